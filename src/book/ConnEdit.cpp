/*
 * A dialog that creates a new address book entry or edits the one it was given. The constructor
 * builds the controls and then fills them, from the entry in edit mode or with defaults in create
 * mode. On OK, Validate checks the form and StoreInto copies it into an entry; the save-and-reload
 * callback then writes the book and rebuilds it, which destroys every entry. For that reason
 * m_pEntry is cleared around each call. An edit closes the dialog, while a creation appends a
 * selected entry, reports success when saved and clears the form for the next entry.
 */
#include "ConnEdit.h"

#include "BookFile.h"
#include "ConnectionBook.h"
#include "DialogKeys.h"
#include "DialogUnits.h"
#include "IpAddressEdit.h"
#include "Prompt.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

#include <memory>

namespace {

// Validate and StoreInto both cut the texts with left() to these lengths, so the text that is
// checked is the text that is stored.
constexpr int NAME_MAX_CHARS = 259;
constexpr int NUMBER_MAX_CHARS = 260;
constexpr int PORT_MAX_CHARS = 5;
constexpr unsigned PORT_MAX_VALUE = 65534;   // 65535 means "not set" in the book
// ClearForm writes this into both port edits, so a new entry starts with port 40000 unless the
// operator changes it.
constexpr int DEFAULT_BASE_PORT = 40000;

// The mode list: an item's index + 1 is its ConnMode.
const char *const kModeTexts[] = {
    "Ethernet LAN", "Ethernet WAN", "PPPoE ISDN", "Accesso remoto ISDN", "Accesso remoto analogico",
};

// The edits take digits only, so the leading number is the whole text.
unsigned LeadingNumber(const QString &text)
{
    // The validator allows at most five digits, so the result is at most 99999 and fits. An empty
    // text gives 0, and "70000" gives 70000, which Validate rejects.
    unsigned value = 0;
    for (const QChar ch : text) {
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
            break;
        value = value * 10 + static_cast<unsigned>(ch.unicode() - u'0');
    }
    return value;
}

// Typed numbers are stored as typed; an empty one is an empty text, not "not set".
QString AsTyped(const QString &text)
{
    // The entry uses a null text to mean not set, so a field left empty is turned into an empty,
    // non-null text. It is then stored as typed.
    return text.isNull() ? QStringLiteral("") : text;
}

QLineEdit *MakePortEdit(QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setMaxLength(PORT_MAX_CHARS);
    // Zero digits are accepted, so the edit can be emptied; Validate asks for a port only when the
    // chosen mode needs it.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,5}")), edit));
    return edit;
}

} // namespace

CConnEdit::CConnEdit(bool createMode, CConnectionBook *book, CConnectionEntry *entry,
                     SaveAndReload saveAndReload, QWidget *parent)
    : QDialog(parent)
    , m_bCreateMode(createMode)
    , m_pBook(book)
    , m_pEntry(entry)
    , m_saveAndReload(std::move(saveAndReload))
{
    // Create mode appends to the book and edit mode writes into the entry, so each needs its own
    // pointer.
    Q_ASSERT(m_bCreateMode ? m_pBook != nullptr : m_pEntry != nullptr);
    // The controls must exist before OnInitDialog sets their texts and the list items.
    CreateControls();
    OnInitDialog();
}

void CConnEdit::CreateControls()
{
    const DialogUnits du(this);
    du.setDialogSize(this, 350, 220);

    // Created in tab order; the labels and group boxes follow.
    m_editName = new QLineEdit(this);
    du.place(m_editName, IDC_NAME, 23, 24, 130, 14);
    m_cbPreferredMode = new QComboBox(this);
    du.place(m_cbPreferredMode, IDC_MODE, 23, 61, 130, 74);
    // The template's height is that of the open list.
    m_cbPreferredMode->resize(m_cbPreferredMode->width(), m_cbPreferredMode->sizeHint().height());
    m_ipLanAddress = new IpAddressEdit(this);
    du.place(m_ipLanAddress, IDC_LAN_ADDRESS, 232, 28, 100, 12);
    m_editLanBasePort = MakePortEdit(this);
    du.place(m_editLanBasePort, IDC_LAN_PORT, 232, 48, 100, 12);
    m_ipWanAddress = new IpAddressEdit(this);
    du.place(m_ipWanAddress, IDC_WAN_ADDRESS, 231, 89, 100, 12);
    m_editWanBasePort = MakePortEdit(this);
    du.place(m_editWanBasePort, IDC_WAN_PORT, 231, 109, 100, 12);
    m_editIsdnNumber = new QLineEdit(this);
    du.place(m_editIsdnNumber, IDC_ISDN_NUMBER, 231, 149, 100, 13);
    m_editAnalogNumber = new QLineEdit(this);
    du.place(m_editAnalogNumber, IDC_ANALOG_NUMBER, 231, 189, 100, 13);
    m_btnOk = new QPushButton(this);
    du.place(m_btnOk, 1, 7, 194, 50, 14);
    m_btnOk->setDefault(true);
    m_btnCancel = new QPushButton(this);
    du.place(m_btnCancel, 2, 61, 194, 50, 14);

    // Unlike the other controls, labels go through placeText.
    const auto label = [this, &du](const char *text, int x, int y, int width, int height) {
        auto *control = new QLabel(QString::fromUtf8(text), this);
        du.placeText(control, 0, x, y, width, height);
    };
    const auto group = [this, &du](const char *text, int x, int y, int width, int height) {
        auto *box = new QGroupBox(QString::fromUtf8(text), this);
        du.place(box, 0, x, y, width, height);
        box->lower();   // beneath the controls it frames, so they keep their clicks
    };
    label("Nome connessione", 15, 13, 60, 8);
    label("Modalità collegamento preferenziale", 15, 50, 116, 8);
    group("Ethernet LAN", 177, 13, 165, 55);
    label("Indirizzo IP:", 189, 30, 39, 8);
    label("Porta base:", 189, 50, 38, 8);
    group("Ethernet WAN", 177, 73, 165, 55);
    label("Indirizzo IP:", 189, 91, 39, 8);
    label("Porta base:", 189, 110, 38, 8);
    group("Accesso remoto/PPPoE ISDN", 177, 133, 165, 35);
    label("Telefono:", 189, 151, 32, 8);
    group("Accesso remoto analogico", 177, 173, 165, 35);
    label("Telefono:", 189, 192, 32, 8);

    // Cancel closes the dialog without touching the entry or the book.
    connect(m_btnOk, &QPushButton::clicked, this, &CConnEdit::OnOkClicked);
    connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    ApplyDialogKeys(this);
}

void CConnEdit::OnInitDialog()
{
    if (m_bCreateMode) {
        setWindowTitle(QStringLiteral("Crea nuova connessione"));
        m_btnOk->setText(QStringLiteral("Crea"));
        m_btnCancel->setText(QStringLiteral("Esci"));
    } else {
        setWindowTitle(QStringLiteral("Modifica connessione"));
        m_btnOk->setText(QStringLiteral("OK"));
        m_btnCancel->setText(QStringLiteral("Annulla"));
    }
    for (const char *text : kModeTexts)
        m_cbPreferredMode->addItem(QString::fromUtf8(text));

    // In create mode any entry passed in is not shown; the form starts from the defaults.
    if (m_bCreateMode) {
        ClearForm();
        return;
    }

    const CConnectionEntry &entry = *m_pEntry;
    // A mode outside the list, such as CONN_NONE, gives index -1 and leaves the list unselected.
    // Validate then makes the operator pick a mode before OK succeeds.
    const int modeIndex = entry.m_nPreferredMode - 1;
    m_cbPreferredMode->setCurrentIndex(modeIndex >= 0 && modeIndex < m_cbPreferredMode->count() ? modeIndex : -1);
    m_editName->setText(entry.m_pszName);
    // A stored ADDRESS_NOT_SET is shown as an empty field rather than as 255.255.255.255.
    if (entry.m_dwLanAddress == ADDRESS_NOT_SET)
        m_ipLanAddress->clear();
    else
        m_ipLanAddress->setAddress(entry.m_dwLanAddress);
    if (entry.m_dwWanAddress == ADDRESS_NOT_SET)
        m_ipWanAddress->clear();
    else
        m_ipWanAddress->setAddress(entry.m_dwWanAddress);
    // A PORT_NOT_SET port (65535) is shown as empty. An edited entry with no port therefore shows
    // nothing, where create mode shows 40000.
    m_editLanBasePort->setText(entry.m_wLanBasePort == PORT_NOT_SET ? QString() : QString::number(entry.m_wLanBasePort));
    m_editWanBasePort->setText(entry.m_wWanBasePort == PORT_NOT_SET ? QString() : QString::number(entry.m_wWanBasePort));
    m_editIsdnNumber->setText(entry.m_pszIsdnNumber);
    m_editAnalogNumber->setText(entry.m_pszAnalogNumber);
}

// Called at start-up in create mode and after each creation, so the dialog stays open for the next
// entry.
void CConnEdit::ClearForm()
{
    m_editName->clear();
    m_editLanBasePort->setText(QString::number(DEFAULT_BASE_PORT));
    m_editWanBasePort->setText(QString::number(DEFAULT_BASE_PORT));
    m_editIsdnNumber->clear();
    m_editAnalogNumber->clear();
    m_ipLanAddress->clear();
    m_ipWanAddress->clear();
    m_cbPreferredMode->setCurrentIndex(-1);
}

bool CConnEdit::Validate()
{
    const auto fail = [this](const QString &text) {
        Prompt::Message(this, text, Prompt::Icon::Stop);
        return false;
    };

    // The name as the reload will read it: a name of quotes only would be
    // dropped, and so would the later of two entries with one name.
    const QString name = BookNameAsLoaded(m_editName->text().left(NAME_MAX_CHARS));
    if (name.isEmpty())
        return fail(QStringLiteral("Nome connessione non impostato"));
    // In create mode the entry given at construction is only the one shown.
    for (int i = 0; m_pBook && i < m_pBook->count(); ++i) {
        const CConnectionEntry *other = m_pBook->at(i);
        // Both sides are compared in their loaded form. If an entry named Casa exists, typing
        // Ca'sa also fails, because it too loads as Casa.
        if ((m_bCreateMode || other != m_pEntry) && BookNameAsLoaded(other->m_pszName) == name)
            return fail(QStringLiteral("Esiste già una connessione di nome \"%1\": scegliere un altro nome")
                            .arg(name));
    }
    const int modeIndex = m_cbPreferredMode->currentIndex();
    if (modeIndex < 0)
        return fail(QStringLiteral("Prego selezionare una modalità di collegamento preferenziale"));

    const QString analog = m_editAnalogNumber->text().left(NUMBER_MAX_CHARS);
    const QString isdn = m_editIsdnNumber->text().left(NUMBER_MAX_CHARS);
    const QString lanPort = m_editLanBasePort->text().left(PORT_MAX_CHARS);
    const QString wanPort = m_editWanBasePort->text().left(PORT_MAX_CHARS);
    // This check runs for both ports whatever the mode. For example, "65535" gives 65535, which is
    // above 65534, so an unused LAN port can still block OK.
    if (LeadingNumber(lanPort) > PORT_MAX_VALUE)
        return fail(QStringLiteral("Porta base Ethernet LAN non valida"));
    if (LeadingNumber(wanPort) > PORT_MAX_VALUE)
        return fail(QStringLiteral("Porta base Ethernet WAN non valida"));

    // Only the fields of the chosen mode are required. PPPoE and remote ISDN both rely on the ISDN
    // number field.
    switch (static_cast<ConnMode>(modeIndex + 1)) {
    case CONN_LAN:
        if (m_ipLanAddress->isBlank())
            return fail(QStringLiteral("Indirizzo IP Ethernet LAN non impostato"));
        if (lanPort.isEmpty())
            return fail(QStringLiteral("Porta base Ethernet LAN non impostata"));
        break;
    case CONN_WAN:
        if (m_ipWanAddress->isBlank())
            return fail(QStringLiteral("Indirizzo IP Ethernet WAN non impostato"));
        if (wanPort.isEmpty())
            return fail(QStringLiteral("Porta base Ethernet WAN non impostata"));
        break;
    case CONN_PPPOE:
        if (isdn.isEmpty())
            return fail(QStringLiteral("Modem di connessione PPPoE non impostato"));
        break;
    case CONN_ISDN:
        if (isdn.isEmpty())
            return fail(QStringLiteral("Modem di connessione ISDN non impostato"));
        break;
    case CONN_ANALOG:
        if (analog.isEmpty())
            return fail(QStringLiteral("Modem di connessione analogica non impostato"));
        break;
    default:
        break;
    }
    return true;
}

void CConnEdit::StoreInto(CConnectionEntry &entry) const
{
    // Validate has already limited the text to at most 65534, so the cast keeps the number exactly
    // and can never yield PORT_NOT_SET.
    const auto port = [](const QLineEdit *edit, const IpAddressEdit *address) {
        const QString text = edit->text().left(PORT_MAX_CHARS);
        // A port without its address is of no use: it is stored as not set.
        if (text.isEmpty() || address->isBlank())
            return PORT_NOT_SET;
        return static_cast<std::uint16_t>(LeadingNumber(text));
    };

    // Validate has ensured that an item is selected, so the value lies within the list's modes.
    entry.m_nPreferredMode = static_cast<ConnMode>(m_cbPreferredMode->currentIndex() + 1);
    // The name is stored as typed, quotes included. The reload drops the quotes, which is why
    // Validate compares names in their loaded form.
    entry.m_pszName = m_editName->text().left(NAME_MAX_CHARS);
    entry.m_dwLanAddress = m_ipLanAddress->isBlank() ? ADDRESS_NOT_SET : m_ipLanAddress->address();
    entry.m_wLanBasePort = port(m_editLanBasePort, m_ipLanAddress);
    entry.m_dwWanAddress = m_ipWanAddress->isBlank() ? ADDRESS_NOT_SET : m_ipWanAddress->address();
    entry.m_wWanBasePort = port(m_editWanBasePort, m_ipWanAddress);
    // AsTyped keeps an empty number as empty text, which the entry treats as set rather than not
    // set.
    entry.m_pszAnalogNumber = AsTyped(m_editAnalogNumber->text().left(NUMBER_MAX_CHARS));
    entry.m_pszIsdnNumber = AsTyped(m_editIsdnNumber->text().left(NUMBER_MAX_CHARS));
}

void CConnEdit::OnOkClicked()
{
    // On failure Validate has already shown its message, and the dialog stays open with the
    // operator's input intact.
    if (!Validate())
        return;

    if (!m_bCreateMode) {
        StoreInto(*m_pEntry);
        // The name is copied first, because the callback needs it to select the reloaded entry
        // after this entry is gone.
        const QString name = m_pEntry->m_pszName;
        m_pEntry = nullptr;   // the reload destroys it
        m_saveAndReload(name);
        accept();
        return;
    }

    auto entry = std::make_unique<CConnectionEntry>();
    StoreInto(*entry);
    // The new entry is left as the only selected entry when the book is saved.
    for (int i = 0; i < m_pBook->count(); ++i)
        m_pBook->at(i)->m_bSelected = false;
    entry->m_bSelected = true;
    const QString name = entry->m_pszName;
    m_pEntry = m_pBook->append(std::move(entry));
    const bool saved = m_saveAndReload(name);
    m_pEntry = nullptr;   // the reload destroyed it
    // The form is cleared whether or not the save succeeded, so the next entry can be typed at
    // once.
    if (saved)
        Prompt::Message(this, QStringLiteral("Nuova connessione creata con successo"), Prompt::Icon::Information);
    ClearForm();
}
