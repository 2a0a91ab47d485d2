#pragma once
// Establishing a connection to a unit in one of the five ways, without a
// widget: the checks and steps of the connect command, the PPPoE gateway's
// answer or its timeout, and the reports of a failure. The connect dialog and
// the command-line front ends drive it and are told what happens through
// ConnectView. User-interface (main) thread only.

#include "ConnErrors.h"
#include "ConnMode.h"
#include "Connection.h"
#include "Notice.h"
#include "WindowMessages.h"

#include <QString>

#include <cstdint>
#include <memory>

class CConnectionEntry;

// What a connect command needs beyond the entry and the mode: the texts and
// values the connect dialog shows for the entry, which come from the settings.
struct ConnectRequest
{
    const CConnectionEntry *entry = nullptr;
    int mode = -1;                      // 1 to 5, -1 when none was chosen
    QString pppoeRasEntry;              // "PPPoE connection"
    std::uint32_t gatewayAddress = 0xFFFFFFFF;   // "PPPoE ip", 0xFFFFFFFF when not set
    QString gatewayPortText;            // "PPPoE port" as shown (its leading integer is the port)
    QString isdnRasEntry;               // "Isdn Ras connection"
    QString analogRasEntry;             // "Analog Ras connection"
};

// The request as the connect dialog would show it for this entry and mode,
// read from the settings (the PPPoE port gets its default stored when unset).
ConnectRequest RequestFromSettings(const CConnectionEntry &entry, int mode);

// "PPPoE ip" holds the dotted text of the gateway's address with its octets
// reversed; a text that does not parse gives 255.255.255.255.
std::uint32_t StoredGatewayAddress(const QString &text);

// The leading decimal integer of a text, 0 when there is none.
long LeadingInteger(const QString &text);

class ConnectView
{
public:
    virtual ~ConnectView() = default;
    // The attempt went busy (controls disabled, wait cursor) or idle again.
    // Idle comes after the notice that tells why the attempt failed.
    virtual void OnConnectBusy(bool busy) = 0;
    // A message for the operator: a refused request, a failure report.
    virtual void OnConnectNotice(const Notice &notice) = 0;
    // The connection is established: g_nConnMode and g_pProgLink are set.
    // The attempt ends here, still busy.
    virtual void OnConnected() = 0;
};

// The operations a session calls, the real ones unless replaced; the fuzz
// target puts stand-ins here for what it cannot run at speed.
struct ConnectSteps
{
    decltype(&ConnectLan) connectLan = ConnectLan;
    decltype(&ConnectWan) connectWan = ConnectWan;
    decltype(&RequestPppoe) requestPppoe = RequestPppoe;
    decltype(&CompletePppoe) completePppoe = CompletePppoe;
    decltype(&ConnectIsdn) connectIsdn = ConnectIsdn;
    decltype(&ConnectAnalog) connectAnalog = ConnectAnalog;
    decltype(&DisconnectAll) disconnectAll = DisconnectAll;
    bool (*writeSetting)(const QString &text, const char *name) = nullptr;   // null: the settings store
};

class ConnectSession final
{
public:
    // The programming link will notify notifyWnd with dataMsg and timeoutMsg.
    ConnectSession(ConnectView &view, HWND notifyWnd, std::uint32_t dataMsg, std::uint32_t timeoutMsg,
                   std::int32_t portOffset, std::int32_t headerVariant, const ConnectSteps &steps = {});
    ~ConnectSession();
    ConnectSession(const ConnectSession &) = delete;
    ConnectSession &operator=(const ConnectSession &) = delete;

    // The connect command. LAN, WAN, ISDN and analog end before it returns
    // (OnConnected or a notice); PPPoE ends later, when the gateway answers
    // or its timeout passes. The request's entry must outlive the attempt.
    void Connect(const ConnectRequest &request);
    bool IsAwaitingPppoeAnswer() const;

    // The window the configuration link notifies, and its two handlers.
    HWND handle() const;
    void OnPppoeAnswer(const Frame &frame);
    void OnPppoeTimeout();

    // The report of a failed attempt (ComposeConnErrorReport), which uses up
    // the saved details.
    Notice ConnErrorNotice(ConnResult code);

    // The values given at construction, for the attempts from now on (the
    // connect dialog is given them after it is made).
    void SetLinkParameters(HWND notifyWnd, std::uint32_t dataMsg, std::uint32_t timeoutMsg, std::int32_t portOffset,
                           std::int32_t headerVariant);

private:
    void Fail(const QString &text);
    void Remember(const QString &text, const char *name);
    void OnWindowMessage(WindowMessage &message);

    ConnectView &m_view;
    HWND m_hNotifyWnd;
    std::uint32_t m_nDataMsg;
    std::uint32_t m_nTimeoutMsg;
    std::int32_t m_nPortOffset;
    std::int32_t m_nHeaderVariant;
    ConnectSteps m_steps;
    QString m_strPppoeRasEntry;          // the PPPoE entry of the call in progress
    bool m_bAwaitingPppoeAnswer = false;
    std::int32_t m_nPppoeCode = 0;       // detail of the last connection-category error
    std::unique_ptr<MessageWindow> m_window;
};
