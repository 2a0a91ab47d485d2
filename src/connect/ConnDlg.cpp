/*
 * The connection dialog: it lists the entries of the connection book, shows the chosen entry's
 * addresses, ports, numbers and Remote Access entries, and offers the ways it can be reached as
 * five radio buttons. "Connetti" gathers the shown values into a ConnectRequest and hands it to a
 * ConnectSession, which reports back through the dialog's ConnectView methods (busy, notices,
 * connected). Add, Modify and Delete change the book in memory and write it through
 * SaveAndReloadBook, which reloads the file; Settings may swap the book file. The chosen entry is
 * the one whose m_bSelected flag is set, and list rows carry raw pointers to entries that are
 * checked against the book before use.
 */
#include "ConnDlg.h"

#include "BookFile.h"
#include "ConnEdit.h"
#include "Connection.h"
#include "ConnectionBook.h"
#include "ConnectionState.h"
#include "ConnsetDlg.h"
#include "DialogKeys.h"
#include "DialogUnits.h"
#include "GuiBlockingWait.h"
#include "IpAddressEdit.h"
#include "ModalDialog.h"
#include "Prompt.h"
#include "SettingsStore.h"
#include "WaitCursor.h"

#include <QItemSelection>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

// Set in OnInitDialog and cleared by the destructor only while it still points at this dialog.
CConnDlg *g_pConnDlg = nullptr;

namespace {

// Picks the widget CreateControls makes for a template row and how it starts out.
enum class Kind { List, Radio, Address, DisabledEdit, ReadOnlyEdit, Label, Button, DefaultButton };

struct ControlTemplate
{
    int id;
    Kind kind;
    const char *caption;
    int x, y, width, height;
};

// Template order is tab order.
const ControlTemplate kControls[] = {
    {CConnDlg::IDC_ENTRY_LIST, Kind::List, "", 7, 7, 101, 238},
    {CConnDlg::IDC_RADIO_LAN, Kind::Radio, "Ethernet LAN", 126, 18, 59, 10},
    {CConnDlg::IDC_LAN_ADDRESS, Kind::Address, "", 193, 16, 100, 12},
    {CConnDlg::IDC_LAN_PORT, Kind::DisabledEdit, "", 310, 16, 40, 12},
    {CConnDlg::IDC_RADIO_WAN, Kind::Radio, "Ethernet WAN", 126, 51, 62, 10},
    {CConnDlg::IDC_WAN_ADDRESS, Kind::Address, "", 193, 49, 100, 12},
    {CConnDlg::IDC_WAN_PORT, Kind::DisabledEdit, "", 310, 49, 40, 12},
    {CConnDlg::IDC_RADIO_PPPOE, Kind::Radio, "PPPoE ISDN", 126, 85, 54, 10},
    {CConnDlg::IDC_PPPOE_NUMBER, Kind::ReadOnlyEdit, "", 193, 83, 157, 13},
    {CConnDlg::IDC_PPPOE_ENTRY, Kind::ReadOnlyEdit, "", 193, 101, 157, 13},
    {CConnDlg::IDC_PPPOE_ADDRESS, Kind::Address, "", 193, 118, 100, 12},
    {CConnDlg::IDC_PPPOE_PORT, Kind::ReadOnlyEdit, "", 310, 118, 40, 13},
    {CConnDlg::IDC_RADIO_ISDN, Kind::Radio, "Accesso remoto", 126, 154, 67, 10},
    {CConnDlg::IDC_ISDN_LABEL, Kind::Label, "ISDN", 139, 164, 17, 8},
    {CConnDlg::IDC_ISDN_NUMBER, Kind::ReadOnlyEdit, "", 193, 152, 157, 13},
    {CConnDlg::IDC_ISDN_ENTRY, Kind::ReadOnlyEdit, "", 193, 170, 157, 13},
    {CConnDlg::IDC_RADIO_ANALOG, Kind::Radio, "Accesso remoto", 126, 206, 67, 10},
    {CConnDlg::IDC_ANALOG_LABEL, Kind::Label, "analogico", 139, 216, 31, 8},
    {CConnDlg::IDC_ANALOG_NUMBER, Kind::ReadOnlyEdit, "", 193, 204, 157, 13},
    {CConnDlg::IDC_ANALOG_ENTRY, Kind::ReadOnlyEdit, "", 193, 222, 157, 13},
    {CConnDlg::IDC_ADD, Kind::Button, "Aggiungi", 7, 249, 50, 14},
    {CConnDlg::IDC_MODIFY, Kind::Button, "Modifica", 60, 249, 50, 14},
    {CConnDlg::IDC_DELETE, Kind::Button, "Elimina", 113, 249, 50, 14},
    {CConnDlg::IDC_SETTINGS, Kind::Button, "Impostazioni", 193, 249, 50, 14},
    {CConnDlg::IDC_CONNECT, Kind::DefaultButton, "Connetti", 246, 249, 50, 14},
    {CConnDlg::IDC_CANCEL, Kind::Button, "Annulla", 300, 249, 50, 14},
};

// Index i is mode i + 1, in the order LAN, WAN, PPPoE, ISDN, analog; ShowEntry and
// GetSelectedEntryAndMode both rely on this order.
const int kRadioIds[] = {CConnDlg::IDC_RADIO_LAN, CConnDlg::IDC_RADIO_WAN, CConnDlg::IDC_RADIO_PPPOE,
                         CConnDlg::IDC_RADIO_ISDN, CConnDlg::IDC_RADIO_ANALOG};

const QString kDeleteQuestion = QStringLiteral("Confermi la cancellazione della connessione selezionata?");
const QString kSaveFailed = QStringLiteral("Errore aggiornamento file .csv di agenda connessioni");

// An unreadable setting gives an empty text, so the field shows nothing.
QString SettingOrEmpty(const char *name)
{
    QString value;
    if (!ReadSetting(value, name))
        return QString();
    return value;
}

// ADDRESS_NOT_SET clears the field instead of showing an address.
void ShowAddress(IpAddressEdit *field, std::uint32_t address)
{
    if (address == ADDRESS_NOT_SET)
        field->clear();
    else
        field->setAddress(address);
}

// PORT_NOT_SET gives an empty text.
QString PortText(std::uint16_t port)
{
    return port == PORT_NOT_SET ? QString() : QString::number(port);
}

} // namespace

CConnDlg::CConnDlg(QWidget *parent)
    : QDialog(parent)
{
    // The dialog is its own view. The session gets the link values the members hold now; OnConnect
    // passes them again before each attempt.
    m_pSession = std::make_unique<ConnectSession>(*this, m_hNotifyWnd, m_nDataMsg, m_nTimeoutMsg, m_nPortOffset,
                                                  m_nHeaderVariant);
    setWindowTitle(QStringLiteral("Connessione a sistema remoto"));
    // The controls must exist before OnInitDialog fills them.
    CreateControls();
    ApplyDialogKeys(this);
    OnInitDialog();
}

CConnDlg::~CConnDlg()
{
    // The list goes after the members: it must not report to a half-gone dialog.
    m_pEntryList->selectionModel()->disconnect(this);
    if (g_pConnDlg == this)
        g_pConnDlg = nullptr;
    // Removes the wait cursor if the dialog goes away while it is shown.
    ShowWaitCursor(false);
}

HWND CConnDlg::handle() const
{
    return m_pSession->handle();
}

void CConnDlg::CreateControls()
{
    // Template coordinates are in dialog units, converted by DialogUnits; the dialog is 357 by 270
    // of them.
    const DialogUnits units(this);
    units.setDialogSize(this, 357, 270);
    // Each row makes one widget, parented to the dialog and placed under its id; since they are
    // made in template order, that is the tab order.
    for (const ControlTemplate &control : kControls) {
        const QString caption = QString::fromUtf8(control.caption);
        QWidget *widget = nullptr;
        switch (control.kind) {
        case Kind::List:
            m_pEntryList = new QListWidget(this);
            m_pEntryList->setSelectionMode(QAbstractItemView::SingleSelection);
            widget = m_pEntryList;
            break;
        case Kind::Radio:
            widget = new QRadioButton(caption, this);
            break;
        case Kind::Address: {
            auto *field = new IpAddressEdit(this);
            // Addresses are shown only, never typed here.
            field->setEnabled(false);
            widget = field;
            break;
        }
        case Kind::DisabledEdit:
        case Kind::ReadOnlyEdit: {
            auto *edit = new QLineEdit(this);
            if (control.kind == Kind::DisabledEdit)
                edit->setEnabled(false);
            else
                edit->setReadOnly(true);
            widget = edit;
            break;
        }
        case Kind::Label:
            widget = new QLabel(caption, this);
            break;
        case Kind::Button:
        case Kind::DefaultButton: {
            auto *button = new QPushButton(caption, this);
            button->setDefault(control.kind == Kind::DefaultButton);
            widget = button;
            break;
        }
        }
        // Labels are placed with placeText, every other control with place.
        if (control.kind == Kind::Label)
            units.placeText(widget, control.id, control.x, control.y, control.width, control.height);
        else
            units.place(widget, control.id, control.x, control.y, control.width, control.height);
    }

    // The fields are looked up by id once, after all controls exist.
    m_ipLanAddress = GetDlgItemAs<IpAddressEdit>(this, IDC_LAN_ADDRESS);
    m_ipWanAddress = GetDlgItemAs<IpAddressEdit>(this, IDC_WAN_ADDRESS);
    m_ipPppoeAddress = GetDlgItemAs<IpAddressEdit>(this, IDC_PPPOE_ADDRESS);
    // m_radios follows kRadioIds, so m_radios[i] is the button for mode i + 1.
    for (std::size_t i = 0; i < m_radios.size(); ++i)
        m_radios[i] = GetDlgItemAs<QRadioButton>(this, kRadioIds[i]);
    // Modify and Delete wait for a row to be selected, which OnListItemChanged enables.
    GetDlgItem(this, IDC_MODIFY)->setEnabled(false);
    GetDlgItem(this, IDC_DELETE)->setEnabled(false);

    // Also fires when FillEntryList selects the flagged row, so loading behaves like the
    // operator's click.
    connect(m_pEntryList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection &selected) { OnListItemChanged(selected); });
    connect(m_pEntryList, &QListWidget::itemDoubleClicked, this, [this]() { OnListDblClk(); });
    // Connects a button's click, found by id, to a member handler.
    const auto onClick = [this](int id, void (CConnDlg::*handler)()) {
        connect(GetDlgItemAs<QPushButton>(this, id), &QPushButton::clicked, this, handler);
    };
    onClick(IDC_CONNECT, &CConnDlg::OnConnect);
    onClick(IDC_CANCEL, &CConnDlg::reject);
    onClick(IDC_ADD, &CConnDlg::OnAdd);
    onClick(IDC_MODIFY, &CConnDlg::OnModify);
    onClick(IDC_DELETE, &CConnDlg::OnDelete);
    onClick(IDC_SETTINGS, &CConnDlg::OnSettings);
}

void CConnDlg::OnInitDialog()
{
    // Published for as long as the dialog lives.
    g_pConnDlg = this;

    QString path;
    // The book path comes from "File"; "LastName" is read only then. An empty or unreadable path
    // falls back to the default path, which is stored.
    if (ReadSetting(path, "File") && !path.isEmpty()) {
        m_pszBookPath = path;
        QString lastName;
        if (ReadSetting(lastName, "LastName"))
            m_pszLastName = lastName.isNull() ? QStringLiteral("") : lastName;
    } else {
        m_pszBookPath = DefaultBookPath();
        WriteSetting(m_pszBookPath, "File");
    }

    m_pBook = std::make_unique<CConnectionBook>();
    // 0 means the whole file was read; otherwise BookIsEditable reports it as the line where
    // reading stopped.
    m_nBookLoadError = LoadConnectionBook(*m_pBook, m_pszBookPath, m_pszLastName.isNull() ? nullptr : &m_pszLastName);
    CConnectionEntry *toShow = nullptr;
    // Only a full load fills the list and restores the mode; after a partial load the list stays
    // empty and no entry is shown.
    if (m_nBookLoadError == 0) {
        FillEntryList();
        QString lastType;
        if (ReadSetting(lastType, "LastType"))
            m_nRequestedMode = static_cast<ConnMode>(LeadingInteger(lastType));
        toShow = FindSelectedEntry();
    }
    ShowEntry(toShow);
    if (m_pBook->isEmpty()) {
        GetDlgItem(this, IDC_DELETE)->setEnabled(false);
        GetDlgItem(this, IDC_MODIFY)->setEnabled(false);
    }
}

// Returns the first flagged entry, or null when there is no book or no flag.
CConnectionEntry *CConnDlg::FindSelectedEntry() const
{
    if (!m_pBook)
        return nullptr;
    for (int i = 0; i < m_pBook->count(); ++i) {
        if (m_pBook->at(i)->m_bSelected)
            return m_pBook->at(i);
    }
    return nullptr;
}

void CConnDlg::ShowEntry(CConnectionEntry *entry)
{
    // m_pShownEntry is the entry Modify edits and Add is given.
    m_pShownEntry = entry;
    const auto setText = [this](int id, const QString &text) { GetDlgItemAs<QLineEdit>(this, id)->setText(text); };

    // With a null entry every field below is cleared and every radio disabled.
    ShowAddress(m_ipLanAddress, entry ? entry->m_dwLanAddress : ADDRESS_NOT_SET);
    setText(IDC_LAN_PORT, PortText(entry ? entry->m_wLanBasePort : PORT_NOT_SET));
    ShowAddress(m_ipWanAddress, entry ? entry->m_dwWanAddress : ADDRESS_NOT_SET);
    setText(IDC_WAN_PORT, PortText(entry ? entry->m_wWanBasePort : PORT_NOT_SET));

    const QString isdn = entry ? entry->m_pszIsdnNumber : QString();
    const QString analog = entry ? entry->m_pszAnalogNumber : QString();
    setText(IDC_PPPOE_NUMBER, isdn);
    setText(IDC_PPPOE_ENTRY, entry ? SettingOrEmpty("PPPoE connection") : QString());
    QString gateway;
    if (entry && ReadSetting(gateway, "PPPoE ip"))
        m_ipPppoeAddress->setAddress(StoredGatewayAddress(gateway));
    else
        m_ipPppoeAddress->clear();
    QString gatewayPort;
    // Only when an entry is shown: a missing port setting is stored as 40001, so the field shows
    // 40001 from then on.
    if (entry && !ReadSetting(gatewayPort, "PPPoE port")) {
        gatewayPort = QString::number(PPPOE_PORT_DEFAULT);
        WriteSetting(gatewayPort, "PPPoE port");
    }
    setText(IDC_PPPOE_PORT, entry ? gatewayPort : QString());
    setText(IDC_ISDN_NUMBER, isdn);
    setText(IDC_ISDN_ENTRY, entry ? SettingOrEmpty("Isdn Ras connection") : QString());
    setText(IDC_ANALOG_NUMBER, analog);
    setText(IDC_ANALOG_ENTRY, entry ? SettingOrEmpty("Analog Ras connection") : QString());

    // LAN and WAN need both address and base port set; PPPoE and ISDN both need the ISDN number;
    // analog needs the analog number.
    const bool available[5] = {
        entry && entry->m_dwLanAddress != ADDRESS_NOT_SET && entry->m_wLanBasePort != PORT_NOT_SET,
        entry && entry->m_dwWanAddress != ADDRESS_NOT_SET && entry->m_wWanBasePort != PORT_NOT_SET,
        !isdn.isEmpty(),
        !isdn.isEmpty(),
        !analog.isEmpty(),
    };
    // Auto-exclusive radio buttons cannot be unchecked one by one.
    for (QRadioButton *radio : m_radios)
        radio->setAutoExclusive(false);
    bool anyChecked = false;
    for (std::size_t i = 0; i < m_radios.size(); ++i) {
        const ConnMode mode = static_cast<ConnMode>(i + 1);
        // A radio is checked when its way is available and either it is the requested mode or,
        // with no mode requested, it is the entry's preferred mode. With no request, preferred
        // mode 4 and an ISDN number set, the fourth radio is checked.
        const bool check = available[i]
                           && (m_nRequestedMode == mode
                               || (m_nRequestedMode == CONN_NONE && entry->m_nPreferredMode == mode));
        m_radios[i]->setEnabled(available[i]);
        m_radios[i]->setChecked(check);
        anyChecked = anyChecked || check;
    }
    // With nothing checked yet, the first available way is checked; when none is available no
    // radio is checked and GetSelectedEntryAndMode gives mode -1.
    for (std::size_t i = 0; i < m_radios.size() && !anyChecked; ++i) {
        if (available[i]) {
            m_radios[i]->setChecked(true);
            anyChecked = true;
        }
    }
    // Exclusivity comes back only once every state is set, so the checks above cannot uncheck one
    // another.
    for (QRadioButton *radio : m_radios)
        radio->setAutoExclusive(true);
    // The labels follow the ISDN and analog radios.
    GetDlgItem(this, IDC_ISDN_LABEL)->setEnabled(available[3]);
    GetDlgItem(this, IDC_ANALOG_LABEL)->setEnabled(available[4]);
}

void CConnDlg::FillEntryList()
{
    // Sorted first so the rows come out in name order.
    if (m_pBook)
        SortBookByName(*m_pBook);
    m_pEntryList->clear();
    if (!m_pBook)
        return;
    for (int i = 0; i < m_pBook->count(); ++i) {
        CConnectionEntry *entry = m_pBook->at(i);
        auto *item = new QListWidgetItem(entry->m_pszName);
        // The row keeps a raw pointer to the entry; it is valid only while the book holds the
        // entry, which is why readers check indexOf.
        item->setData(Qt::UserRole, QVariant::fromValue(static_cast<void *>(entry)));
        m_pEntryList->addItem(item);
        if (entry->m_bSelected) {
            // Selecting the row reports it like the operator's choice would.
            m_pEntryList->setCurrentItem(item);
            m_pEntryList->scrollToItem(item);
        }
    }
}

// Returns null, leaving mode untouched, when no row is selected or the row's entry is no longer in
// the book; otherwise mode is the checked radio's mode or -1.
CConnectionEntry *CConnDlg::GetSelectedEntryAndMode(int &mode) const
{
    const QList<QListWidgetItem *> rows = m_pEntryList->selectedItems();
    if (rows.isEmpty())
        return nullptr;
    auto *entry = static_cast<CConnectionEntry *>(rows.constFirst()->data(Qt::UserRole).value<void *>());
    if (!m_pBook || m_pBook->indexOf(entry) < 0)
        return nullptr;
    mode = -1;
    for (std::size_t i = 0; i < m_radios.size(); ++i) {
        if (m_radios[i]->isChecked()) {
            mode = static_cast<int>(i + 1);
            break;
        }
    }
    return entry;
}

void CConnDlg::OnListItemChanged(const QItemSelection &selected)
{
    // A selection that only went away changes nothing, not even the flags.
    if (selected.isEmpty())
        return;
    // At most one entry carries the flag: the old one is cleared before the new one is set.
    if (CConnectionEntry *current = FindSelectedEntry())
        current->m_bSelected = false;
    auto *entry = static_cast<CConnectionEntry *>(selected.indexes().constFirst().data(Qt::UserRole).value<void *>());
    if (m_pBook && m_pBook->indexOf(entry) >= 0) {
        entry->m_bSelected = true;
        // A newly chosen entry drops the requested mode so its own preferred mode picks the radio.
        m_nRequestedMode = CONN_NONE;
        ShowEntry(entry);
    }
    // Delete and Modify are enabled for any non-empty selection.
    GetDlgItem(this, IDC_DELETE)->setEnabled(true);
    GetDlgItem(this, IDC_MODIFY)->setEnabled(true);
}

int CConnDlg::SaveAndReloadBook(const QString &name)
{
    // A copy first: the name usually belongs to an entry the reload discards.
    const QString selectName = name.isNull() ? QStringLiteral("") : name;
    // Without a book nothing is written and the editor is told it failed.
    if (!m_pBook)
        return 0;
    // A book read only in part is never written: the rest of the file would
    // be lost. (The editor in create mode can get here after such a reload.)
    const bool editable = BookIsEditable();
    // When the book is not editable BookIsEditable has already warned the operator, so the save
    // error is shown only when a save was tried and failed.
    if (!editable || !SaveConnectionBook(*m_pBook, m_pszBookPath)) {
        // The rows must follow the book in memory, which may have lost an entry.
        FillEntryList();
        ShowEntry(FindSelectedEntry());
        if (editable)
            Fail(kSaveFailed);
        return 0;
    }
    // The reload is given the copied name to select.
    m_nBookLoadError = LoadConnectionBook(*m_pBook, m_pszBookPath, &selectName);
    // Refilled even after a load that stopped early: the old rows are gone.
    FillEntryList();
    ShowEntry(FindSelectedEntry());
    // 1 tells the editor's callback the save went through.
    return 1;
}

void CConnDlg::SetBusy(bool busy)
{
    // Busy disables every control the operator could act on; idle enables them all again, Delete
    // and Modify included.
    for (int id : {IDC_ENTRY_LIST, IDC_ADD, IDC_DELETE, IDC_MODIFY, IDC_CONNECT, IDC_CANCEL, IDC_SETTINGS})
        GetDlgItem(this, id)->setEnabled(!busy);
    if (busy) {
        // On idle ShowEntry, below, enables the radios and labels again by what the shown entry
        // allows.
        for (QRadioButton *radio : m_radios)
            radio->setEnabled(false);
        GetDlgItem(this, IDC_ISDN_LABEL)->setEnabled(false);
        GetDlgItem(this, IDC_ANALOG_LABEL)->setEnabled(false);
        return;
    }
    GetDlgItem(this, IDC_CANCEL)->setFocus();
    ShowEntry(FindSelectedEntry());
}

void CConnDlg::ReportConnError(ConnResult code)
{
    // ConnErrorNotice uses up the saved details, so each failure is reported through it once.
    OnConnectNotice(m_pSession->ConnErrorNotice(code));
}

void CConnDlg::Fail(const QString &text)
{
    Prompt::Message(this, text, Prompt::Icon::Stop);
}

void CConnDlg::OnConnect()
{
    // With no selected row the entry stays null and the mode -1; the session decides whether to
    // refuse.
    int mode = -1;
    ConnectRequest request;
    request.entry = GetSelectedEntryAndMode(mode);
    request.mode = mode;
    // After a failed attempt the dialog shows the way it was made with.
    if (request.entry && mode != -1)
        m_nRequestedMode = static_cast<ConnMode>(mode);
    const auto text = [this](int id) { return GetDlgItemAs<QLineEdit>(this, id)->text(); };
    request.pppoeRasEntry = text(IDC_PPPOE_ENTRY);
    request.gatewayAddress = m_ipPppoeAddress->address();
    request.gatewayPortText = text(IDC_PPPOE_PORT);
    request.isdnRasEntry = text(IDC_ISDN_ENTRY);
    request.analogRasEntry = text(IDC_ANALOG_ENTRY);
    // The link values may have been set after construction, so the session gets the current ones
    // before each attempt.
    m_pSession->SetLinkParameters(m_hNotifyWnd, m_nDataMsg, m_nTimeoutMsg, m_nPortOffset, m_nHeaderVariant);
    // PPPoE is still in progress when this returns; its result comes through OnPppoeAnswer or
    // OnPppoeTimeout.
    m_pSession->Connect(request);
}

void CConnDlg::OnPppoeAnswer(const Frame &frame)
{
    m_pSession->OnPppoeAnswer(frame);
}

void CConnDlg::OnPppoeTimeout()
{
    m_pSession->OnPppoeTimeout();
}

void CConnDlg::OnConnectBusy(bool busy)
{
    if (busy) {
        // One GuiBlockingWait lives from the first busy report until idle or connected.
        if (!m_pWait)
            m_pWait = std::make_unique<GuiBlockingWait>(this);
        ShowWaitCursor(true);
        SetBusy(true);
        return;
    }
    ShowWaitCursor(false);
    SetBusy(false);
    m_pWait.reset();
}

void CConnDlg::OnConnectNotice(const Notice &notice)
{
    // The operator reads it without the hourglass.
    ShowWaitCursor(false);
    // Maps NoticeIcon onto the prompt's icon; anything else shows none.
    const Prompt::Icon icon = notice.icon == NoticeIcon::Stop          ? Prompt::Icon::Stop
                              : notice.icon == NoticeIcon::Exclamation ? Prompt::Icon::Exclamation
                                                                       : Prompt::Icon::None;
    Prompt::Message(this, notice.text, icon);
}

void CConnDlg::OnConnected()
{
    // The wait ends before accept closes the dialog with success.
    ShowWaitCursor(false);
    m_pWait.reset();
    accept();
}

void CConnDlg::ShowWaitCursor(bool show)
{
    // m_bWaitCursor keeps Show and Remove paired: two busy reports in a row show the cursor once.
    if (show == m_bWaitCursor)
        return;
    m_bWaitCursor = show;
    if (show)
        WaitCursor::Show();
    else
        WaitCursor::Remove();
}

void CConnDlg::reject()
{
    // While busy "Annulla" is disabled, and so are Escape and the close box.
    if (GetDlgItem(this, IDC_CANCEL)->isEnabled())
        QDialog::reject();
}

bool CConnDlg::BookIsEditable()
{
    if (!m_pBook)
        return false;
    // A partial load is refused with a message naming the line where reading stopped.
    if (m_nBookLoadError == 0)
        return true;
    Fail(QStringLiteral("Agenda connessioni letta solo in parte (errore alla riga %1): "
                        "modifiche non consentite per non perdere dati.")
             .arg(m_nBookLoadError));
    return false;
}

void CConnDlg::OnAdd()
{
    if (!BookIsEditable())
        return;
    // Create mode: the editor gets the book, the shown entry and a callback that saves and
    // reloads.
    ModalDialog<CConnEdit> editor(true, m_pBook.get(), m_pShownEntry,
                                  [this](const QString &name) { return SaveAndReloadBook(name) != 0; }, this);
    editor.exec();
}

void CConnDlg::OnModify()
{
    // Modify needs a shown entry to edit.
    if (!m_pShownEntry || !BookIsEditable())
        return;
    ModalDialog<CConnEdit> editor(false, m_pBook.get(), m_pShownEntry,
                                  [this](const QString &name) { return SaveAndReloadBook(name) != 0; }, this);
    editor.exec();
}

void CConnDlg::OnListDblClk()
{
    OnModify();
}

void CConnDlg::OnDelete()
{
    if (!BookIsEditable())
        return;
    Prompt::MessageRequest question;
    question.parent = this;
    question.text = kDeleteQuestion;
    question.icon = Prompt::Icon::Question;
    question.buttons = Prompt::Buttons::YesNo;
    question.defaultNo = true;
    // The question defaults to No; any answer but Yes leaves the book untouched.
    if (Prompt::Message(question) != Prompt::Answer::Yes)
        return;
    // Removes the flagged entry; with none flagged the book is written back unchanged.
    if (CConnectionEntry *selected = FindSelectedEntry())
        m_pBook->remove(selected);
    SaveAndReloadBook(QStringLiteral(""));
    // An emptied book leaves nothing to modify or delete.
    if (m_pBook->isEmpty()) {
        GetDlgItem(this, IDC_DELETE)->setEnabled(false);
        GetDlgItem(this, IDC_MODIFY)->setEnabled(false);
    }
}

void CConnDlg::OnSettings()
{
    ModalDialog<CConnsetDlg> settings(this);
    if (settings.exec() != QDialog::Accepted)
        return;

    QString path;
    const bool read = ReadSetting(path, "File") && !path.isEmpty();
    // The current book is kept only when "File" still reads as the same path and the settings
    // dialog did not create a book file.
    const bool keep = read && !m_pszBookPath.isNull() && path == m_pszBookPath && !settings->m_bBookCreated;
    if (!keep) {
        // Nothing may point into the book once it is dropped.
        ShowEntry(nullptr);
        m_pEntryList->clear();
        m_pBook.reset();
        m_pszBookPath = QString();
        m_nBookLoadError = 0;
        // When the path cannot be read no book is left, and SetBookControls disables the book
        // controls.
        if (read) {
            m_pszBookPath = path;
            m_pBook = std::make_unique<CConnectionBook>();
            m_nBookLoadError =
                LoadConnectionBook(*m_pBook, m_pszBookPath, m_pszLastName.isNull() ? nullptr : &m_pszLastName);
            FillEntryList();
        }
    }
    SetBookControls(m_pBook != nullptr);
    ShowEntry(FindSelectedEntry());
}

void CConnDlg::SetBookControls(bool hasBook)
{
    // Without a book only the settings and "Annulla" have anything to act on.
    for (int id : {IDC_ENTRY_LIST, IDC_ADD, IDC_CONNECT})
        GetDlgItem(this, id)->setEnabled(hasBook);
    // An empty book keeps Delete and Modify off even when the other controls are on.
    if (!hasBook || m_pBook->isEmpty()) {
        GetDlgItem(this, IDC_DELETE)->setEnabled(false);
        GetDlgItem(this, IDC_MODIFY)->setEnabled(false);
    }
}
