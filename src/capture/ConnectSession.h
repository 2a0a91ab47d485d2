#pragma once
// Establishing a connection to a unit in one of the five ways, without a
// widget: the checks and steps of the connect command, the PPPoE gateway's
// answer or its timeout, and the reports of a failure. The connect dialog and
// the command-line front ends drive it and are told what happens through
// ConnectView. User-interface (main) thread only.

#include "ConnErrors.h"
#include "ConnMode.h"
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

class ConnectView
{
public:
    virtual ~ConnectView() = default;
    // The attempt went busy (controls disabled, wait cursor) or idle again.
    virtual void OnConnectBusy(bool busy) = 0;
    // A message for the operator: a refused request, a failure report.
    virtual void OnConnectNotice(const Notice &notice) = 0;
    // The connection is established: g_nConnMode and g_pProgLink are set.
    virtual void OnConnected() = 0;
};

class ConnectSession final
{
public:
    // The programming link will notify notifyWnd with dataMsg and timeoutMsg.
    ConnectSession(ConnectView &view, HWND notifyWnd, std::uint32_t dataMsg, std::uint32_t timeoutMsg,
                   std::int32_t portOffset, std::int32_t headerVariant);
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

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};
