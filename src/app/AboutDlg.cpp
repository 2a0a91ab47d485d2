/*
 * Builds a fixed-size about box with an icon, two lines of text and an OK button. OK is the
 * default button and accepts the dialog, so Enter closes it as a click does.
 */
#include "AboutDlg.h"

#include "Artwork.h"
#include "DialogKeys.h"
#include "DialogUnits.h"

#include <QLabel>
#include <QPushButton>

CAboutDlg::CAboutDlg(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(QStringLiteral("Informazioni su Nivarel"));
    const DialogUnits units(this);
    // The dialog size and every rectangle below are in dialog units, which DialogUnits turns into
    // pixels for this dialog.
    units.setDialogSize(this, 170, 62);

    auto *icon = new QLabel(this);
    icon->setPixmap(AppIcon().pixmap(32, 32));
    units.place(icon, 0, 14, 14, 21, 20);
    auto *version = new QLabel(QStringLiteral("Tessnap versione 1.004"), this);
    units.place(version, 0, 42, 14, 120, 8);
    auto *notice = new QLabel(QStringLiteral("\u00a9 Brenvol Applications"), this);
    units.place(notice, 0, 42, 26, 120, 8);
    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    units.place(ok, 1, 113, 41, 50, 14);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    ApplyDialogKeys(this);
}
