/*
 * Declares the about box, which cannot be copied or moved.
 */
#pragma once

#include <QDialog>

class CAboutDlg final : public QDialog
{
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget *parent = nullptr);
    Q_DISABLE_COPY_MOVE(CAboutDlg)
};
