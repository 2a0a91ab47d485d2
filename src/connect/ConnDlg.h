#pragma once
// The connect dialog: the address book ordered by name, the chosen entry with
// the ways it can be reached, and the buttons to manage the book and connect.
// It ends with Accepted (1) when a connection has been established.

#include "ConnErrors.h"
#include "ConnMode.h"
#include "ConnectSession.h"
#include "WindowMessages.h"

#include <QDialog>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>

class CConnectionBook;
class CConnectionEntry;
class GuiBlockingWait;
class IpAddressEdit;
class QItemSelection;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

class CConnDlg final : public QDialog, public ConnectView
{
    Q_OBJECT
public:
    explicit CConnDlg(QWidget *parent = nullptr);
    ~CConnDlg() override;
    Q_DISABLE_COPY_MOVE(CConnDlg)

    // Control ids of the template.
    static constexpr int IDC_ENTRY_LIST = 20006;
    static constexpr int IDC_RADIO_LAN = 20010;
    static constexpr int IDC_LAN_ADDRESS = 20015;
    static constexpr int IDC_LAN_PORT = 20016;
    static constexpr int IDC_RADIO_WAN = 20011;
    static constexpr int IDC_WAN_ADDRESS = 20017;
    static constexpr int IDC_WAN_PORT = 20018;
    static constexpr int IDC_RADIO_PPPOE = 20012;
    static constexpr int IDC_PPPOE_NUMBER = 20021;
    static constexpr int IDC_PPPOE_ENTRY = 20019;
    static constexpr int IDC_PPPOE_ADDRESS = 20007;
    static constexpr int IDC_PPPOE_PORT = 20026;
    static constexpr int IDC_RADIO_ISDN = 20013;
    static constexpr int IDC_ISDN_LABEL = 20306;
    static constexpr int IDC_ISDN_NUMBER = 20022;
    static constexpr int IDC_ISDN_ENTRY = 20024;
    static constexpr int IDC_RADIO_ANALOG = 20014;
    static constexpr int IDC_ANALOG_LABEL = 20307;
    static constexpr int IDC_ANALOG_NUMBER = 20023;
    static constexpr int IDC_ANALOG_ENTRY = 20025;
    static constexpr int IDC_ADD = 20001;
    static constexpr int IDC_MODIFY = 20003;
    static constexpr int IDC_DELETE = 20002;
    static constexpr int IDC_SETTINGS = 20000;
    static constexpr int IDC_CONNECT = 1;
    static constexpr int IDC_CANCEL = 2;

    // Set by the creator before exec().
    HWND m_hNotifyWnd = NULL_HWND;      // window the programming link notifies
    std::uint32_t m_nDataMsg = 0;
    std::uint32_t m_nTimeoutMsg = 0;
    std::int32_t m_nPortOffset = 0;     // added to a base port to reach the programming port
    std::int32_t m_nHeaderVariant = 0;  // given to every link the dialog opens

    // The dialog's own window for posted messages: the configuration link
    // notifies it with WM_UNIT_DATA and WM_UNIT_TIMEOUT.
    HWND handle() const;

    CConnectionBook *book() const { return m_pBook.get(); }
    CConnectionEntry *shownEntry() const { return m_pShownEntry; }
    ConnMode requestedMode() const { return m_nRequestedMode; }
    bool isAwaitingPppoeAnswer() const { return m_pSession->IsAwaitingPppoeAnswer(); }

    CConnectionEntry *FindSelectedEntry() const;
    void ShowEntry(CConnectionEntry *entry);
    void FillEntryList();
    // The entry of the selected row, or null (mode then untouched); mode gets
    // the first checked way (1 to 5) or -1.
    CConnectionEntry *GetSelectedEntryAndMode(int &mode) const;
    // 1 when the book was saved (and reloaded selecting name), 0 when not.
    int SaveAndReloadBook(const QString &name);
    void SetBusy(bool busy);
    void ReportConnError(ConnResult code);

    void OnConnect();
    void OnAdd();
    void OnModify();
    void OnListDblClk();
    void OnDelete();
    void OnSettings();
    void OnPppoeAnswer(const Frame &frame);
    void OnPppoeTimeout();

    // What the connection core tells the dialog.
    void OnConnectBusy(bool busy) override;
    void OnConnectNotice(const Notice &notice) override;
    void OnConnected() override;

    void reject() override;

private:
    void CreateControls();
    void OnInitDialog();
    void OnListItemChanged(const QItemSelection &selected);
    void ShowWaitCursor(bool show);
    bool BookIsEditable();
    void SetBookControls(bool hasBook);
    void Fail(const QString &text);

    QString m_pszBookPath;                       // null when none
    std::unique_ptr<CConnectionBook> m_pBook;    // null when none
    QListWidget *m_pEntryList = nullptr;
    QString m_pszLastName;                       // null when none
    ConnMode m_nRequestedMode = CONN_NONE;
    CConnectionEntry *m_pShownEntry = nullptr;
    IpAddressEdit *m_ipLanAddress = nullptr;
    IpAddressEdit *m_ipWanAddress = nullptr;
    IpAddressEdit *m_ipPppoeAddress = nullptr;
    // Line at which the last load stopped, 0 after a complete one.
    int m_nBookLoadError = 0;

    std::array<QRadioButton *, 5> m_radios{};   // in mode order, LAN first
    // The connection attempts, with the PPPoE wait and its detail code.
    std::unique_ptr<ConnectSession> m_pSession;
    // While an attempt runs: the windows answer during its blocking calls.
    std::unique_ptr<GuiBlockingWait> m_pWait;
    bool m_bWaitCursor = false;   // the busy look's wait cursor is shown
};

// The open connect dialog, null when none; the connection editor saves through it.
extern CConnDlg *g_pConnDlg;
