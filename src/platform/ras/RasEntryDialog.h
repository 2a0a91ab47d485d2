#pragma once
// The editor of one Remote Access phonebook entry. OK saves the entry to the
// phonebook and closes; a value the phonebook refuses is reported and the
// dialog stays open.

#include "RasEntry.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

class RasEntryDialog final : public QDialog
{
    Q_OBJECT

public:
    // oldName: the name the entry is stored under, empty for a new entry.
    RasEntryDialog(QWidget *parent, const RasEntry &entry, const QString &oldName);

    void accept() override;

private:
    void OnDeviceTypeChanged();
    RasEntry EnteredEntry() const;

    QString m_strOldName;
    QLineEdit *m_editName;
    QComboBox *m_cbDeviceType;
    QLineEdit *m_editDevice;
    QLabel *m_labelNumber;
    QLineEdit *m_editNumber;
    QLineEdit *m_editUser;
    QCheckBox *m_checkGateway;
    QLineEdit *m_editPeer;
};
