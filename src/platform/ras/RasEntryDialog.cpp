/*
 * Builds a form filled from one phonebook entry. On OK it gathers the fields back into an entry,
 * which the phonebook checks and saves. A refused save shows the error text and leaves the dialog
 * open. The label of the number field follows the device type that is chosen.
 */
#include "RasEntryDialog.h"

#include "Prompt.h"
#include "RasPhonebook.h"
#include "RasService.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLineEdit *NewEdit(QWidget *parent, const QString &objectName, const QString &text)
{
    // No length limit on the field: a longer value is refused on OK with a
    // message rather than cut silently.
    auto *edit = new QLineEdit(text, parent);
    edit->setObjectName(objectName);
    return edit;
}

} // namespace

RasEntryDialog::RasEntryDialog(QWidget *parent, const RasEntry &entry, const QString &oldName)
    : QDialog(parent)
    , m_strOldName(oldName)
    , m_editName(NewEdit(this, QStringLiteral("name"), entry.name))
    , m_cbDeviceType(new QComboBox(this))
    , m_editDevice(NewEdit(this, QStringLiteral("device"), entry.device))
    , m_labelNumber(new QLabel(this))
    , m_editNumber(NewEdit(this, QStringLiteral("phoneNumber"), entry.phoneNumber))
    , m_editUser(NewEdit(this, QStringLiteral("userName"), entry.userName))
    , m_checkGateway(new QCheckBox(QStringLiteral("Usa il gateway predefinito sulla rete remota"), this))
    , m_editPeer(NewEdit(this, QStringLiteral("peer"), entry.peer))
{
    setWindowTitle(oldName.isEmpty() ? QStringLiteral("Nuova voce di accesso remoto")
                                     : QStringLiteral("Voce di accesso remoto"));

    m_cbDeviceType->setObjectName(QStringLiteral("deviceType"));
    m_cbDeviceType->addItems({QStringLiteral("modem"), QStringLiteral("isdn"), QStringLiteral("PPPoE")});
    // A stored type that is none of the three leaves the choice to the operator.
    m_cbDeviceType->setCurrentIndex(
        entry.deviceType.isEmpty() ? 0 : m_cbDeviceType->findText(entry.deviceType, Qt::MatchFixedString));
    m_checkGateway->setObjectName(QStringLiteral("remoteDefaultGateway"));
    m_checkGateway->setChecked(entry.remoteDefaultGateway);
    // The label's text is set later, by OnDeviceTypeChanged.
    m_labelNumber->setBuddy(m_editNumber);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Nome"), m_editName);
    form->addRow(QStringLiteral("Tipo dispositivo"), m_cbDeviceType);
    form->addRow(QStringLiteral("Dispositivo"), m_editDevice);
    form->addRow(m_labelNumber, m_editNumber);
    form->addRow(QStringLiteral("Nome utente"), m_editUser);
    form->addRow(m_checkGateway);
    form->addRow(QStringLiteral("Peer pppd (facoltativo)"), m_editPeer);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Annulla"));
    connect(buttons, &QDialogButtonBox::accepted, this, &RasEntryDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &RasEntryDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    connect(m_cbDeviceType, &QComboBox::currentIndexChanged, this, &RasEntryDialog::OnDeviceTypeChanged);
    // The index was set before this connection was made, so this direct call is what gives the
    // number label its first text.
    OnDeviceTypeChanged();
}

void RasEntryDialog::accept()
{
    const RasEntry entry = EnteredEntry();
    // save reloads the stored file itself, so a fresh phonebook object sees changes made since the
    // dialog opened. m_strOldName lets save replace the stored entry in place, even under a new
    // name.
    RasPhonebook phonebook;
    if (const std::int32_t code = phonebook.save(entry, m_strOldName)) {
        Prompt::Message(this, RasErrorText(code), Prompt::Icon::Stop);
        return;
    }
    QDialog::accept();
}

void RasEntryDialog::OnDeviceTypeChanged()
{
    // Compares case-sensitively with the combo's own item text. With nothing selected the text is
    // empty, and the label shows the phone-number wording.
    const bool pppoe = m_cbDeviceType->currentText() == QLatin1String("PPPoE");
    m_labelNumber->setText(pppoe ? QStringLiteral("Nome servizio") : QStringLiteral("Numero di telefono"));
}

RasEntry RasEntryDialog::EnteredEntry() const
{
    RasEntry entry;
    entry.name = m_editName->text();
    entry.deviceType = m_cbDeviceType->currentText();
    // Device and peer are trimmed because their patterns allow no spaces. Name, number and user
    // are kept as typed, so their own checks see any spaces.
    entry.device = m_editDevice->text().trimmed();
    entry.phoneNumber = m_editNumber->text();
    entry.userName = m_editUser->text();
    entry.remoteDefaultGateway = m_checkGateway->isChecked();
    entry.peer = m_editPeer->text().trimmed();
    return entry;
}
