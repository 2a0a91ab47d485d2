/*
 * Runs connection attempts to a unit. RequestFromSettings gathers the stored PPPoE, ISDN and
 * analog entries, the gateway and its port. Connect validates the request and calls the step for
 * the chosen mode through ConnectSteps, telling the view about busy state, notices and success.
 * LAN, WAN, ISDN and analog attempts finish inside Connect. PPPoE sends a call request and, with
 * m_bAwaitingPppoeAnswer set, waits for WM_UNIT_DATA or WM_UNIT_TIMEOUT on the session's own
 * window. The answer then completes the connection or tears it down.
 */
#include "ConnectSession.h"

#include "ConnErrorReport.h"
#include "ConnectionEntry.h"
#include "ConnectionState.h"
#include "SettingsStore.h"
#include "UnitFrames.h"
#include "UnitLink.h"

#include <QtEndian>

#include <arpa/inet.h>

#include <cstdlib>

namespace {

QString SettingOrEmpty(const char *name)
{
    // An absent or too-long setting yields a null string, which Connect's isEmpty checks treat as
    // not set.
    QString value;
    if (!ReadSetting(value, name))
        return QString();
    return value;
}

} // namespace

long LeadingInteger(const QString &text)
{
    // strtol stops at the first non-digit and gives 0 when there is none. For example, "8080x"
    // gives 8080 and "" gives 0.
    const QByteArray bytes = text.toLatin1();
    return std::strtol(bytes.constData(), nullptr, 10);
}

// The value inet_addr gives is handed on unchanged, so on the little-endian
// machines the value was first stored from, the bytes in memory read back as
// the address.
std::uint32_t StoredGatewayAddress(const QString &text)
{
    const QByteArray bytes = text.toLatin1();
    // An unparsable text gives INADDR_NONE, with all bits set, which both swaps leave unchanged;
    // that is the value Connect rejects.
    return qbswap(static_cast<std::uint32_t>(ntohl(inet_addr(bytes.constData()))));
}

ConnectRequest RequestFromSettings(const CConnectionEntry &entry, int mode)
{
    ConnectRequest request;
    request.entry = &entry;
    request.mode = mode;
    request.pppoeRasEntry = SettingOrEmpty("PPPoE connection");
    QString gateway;
    if (ReadSetting(gateway, "PPPoE ip"))
        request.gatewayAddress = StoredGatewayAddress(gateway);
    // A missing or too-long port is replaced by the default and written back, so the next read
    // finds it.
    if (!ReadSetting(request.gatewayPortText, "PPPoE port")) {
        request.gatewayPortText = QString::number(PPPOE_PORT_DEFAULT);
        WriteSetting(request.gatewayPortText, "PPPoE port");
    }
    request.isdnRasEntry = SettingOrEmpty("Isdn Ras connection");
    request.analogRasEntry = SettingOrEmpty("Analog Ras connection");
    return request;
}

// The session owns its message window, and the PPPoE request is given that window's handle, so the
// gateway's answer arrives at OnWindowMessage.
ConnectSession::ConnectSession(ConnectView &view, HWND notifyWnd, std::uint32_t dataMsg, std::uint32_t timeoutMsg,
                               std::int32_t portOffset, std::int32_t headerVariant, const ConnectSteps &steps)
    : m_view(view),
      m_hNotifyWnd(notifyWnd),
      m_nDataMsg(dataMsg),
      m_nTimeoutMsg(timeoutMsg),
      m_nPortOffset(portOffset),
      m_nHeaderVariant(headerVariant),
      m_steps(steps),
      m_window(std::make_unique<MessageWindow>([this](WindowMessage &message) { OnWindowMessage(message); }))
{
}

ConnectSession::~ConnectSession() = default;

// These take effect for the next step that reads them, including the completion of a PPPoE call
// that is already waiting.
void ConnectSession::SetLinkParameters(HWND notifyWnd, std::uint32_t dataMsg, std::uint32_t timeoutMsg,
                                       std::int32_t portOffset, std::int32_t headerVariant)
{
    m_hNotifyWnd = notifyWnd;
    m_nDataMsg = dataMsg;
    m_nTimeoutMsg = timeoutMsg;
    m_nPortOffset = portOffset;
    m_nHeaderVariant = headerVariant;
}

HWND ConnectSession::handle() const
{
    return m_window->handle();
}

bool ConnectSession::IsAwaitingPppoeAnswer() const
{
    return m_bAwaitingPppoeAnswer;
}

Notice ConnectSession::ConnErrorNotice(ConnResult code)
{
    // m_nPppoeCode is passed by reference so the report can clear it after a gateway refusal.
    return {ComposeConnErrorReport(code, m_nPppoeCode), NoticeIcon::Stop};
}

void ConnectSession::Fail(const QString &text)
{
    m_view.OnConnectNotice({text, NoticeIcon::Stop});
}

void ConnectSession::Remember(const QString &text, const char *name)
{
    // A value that cannot be stored does not stop the attempt.
    if (m_steps.writeSetting)
        m_steps.writeSetting(text, name);
    else
        WriteSetting(text, name);
}

void ConnectSession::Connect(const ConnectRequest &request)
{
    // The PPPoE call in progress keeps its own attempt.
    if (m_bAwaitingPppoeAnswer)
        return;
    const CConnectionEntry *entry = request.entry;
    if (!entry) {
        Fail(QStringLiteral("Prego selezionare un destinatario"));
        return;
    }
    // -1 means no mode was chosen. Any other unknown value falls to the default branch and is
    // reported as CONNERR_BAD_MODE.
    const int mode = request.mode;
    if (mode == -1) {
        Fail(QStringLiteral("Prego selezionare una modalità di collegamento"));
        return;
    }
    // Remembered whatever the outcome.
    Remember(entry->m_pszName, "LastName");
    Remember(QString::number(mode), "LastType");

    // Every step returns 0 on success.
    ConnResult code = 0;
    switch (mode) {
    case CONN_LAN:
    case CONN_WAN:
        m_view.OnConnectBusy(true);
        code = (mode == CONN_LAN ? m_steps.connectLan : m_steps.connectWan)(
            *entry, m_hNotifyWnd, m_nDataMsg, m_nTimeoutMsg, m_nPortOffset, m_nHeaderVariant);
        break;
    case CONN_PPPOE: {
        // The entry name is cut to at most SETTING_MAX_BYTES characters.
        const QString rasEntry = request.pppoeRasEntry.left(SETTING_MAX_BYTES);
        if (rasEntry.isEmpty()) {
            Fail(QStringLiteral("Modem di connessione PPPoE non impostato"));
            return;
        }
        // The cast keeps only the low 16 bits, so a typed 70000 becomes port 4464.
        const auto port = static_cast<std::uint16_t>(LeadingInteger(request.gatewayPortText));
        if (request.gatewayAddress == 0xFFFFFFFF) {
            Fail(QStringLiteral("Indirizzo IP per la connessione PPPoE non impostato"));
            return;
        }
        // The call request cannot carry a longer number: say so instead of
        // waiting for an answer to a call that was never sent.
        if (static_cast<std::size_t>(entry->m_pszIsdnNumber.toLatin1().size()) > PPPOE_NUMBER_MAX) {
            Fail(QStringLiteral("Numero ISDN troppo lungo per la chiamata PPPoE (al massimo %1 caratteri)")
                     .arg(PPPOE_NUMBER_MAX));
            return;
        }
        // Set before the request, so that OnPppoeAnswer and OnPppoeTimeout accept what follows. It
        // is cleared again if the request itself fails. The RAS entry is kept for completePppoe.
        m_bAwaitingPppoeAnswer = true;
        m_strPppoeRasEntry = rasEntry;
        m_view.OnConnectBusy(true);
        // The request names the session's own window, not m_hNotifyWnd, so the answer is read by
        // OnPppoeAnswer.
        code = m_steps.requestPppoe(*entry, handle(), m_nDataMsg, m_nTimeoutMsg, request.gatewayAddress, port,
                                    m_nHeaderVariant);
        if (code == 0)
            return;   // busy until the answer or its timeout
        m_bAwaitingPppoeAnswer = false;
        break;
    }
    case CONN_ISDN:
    case CONN_ANALOG: {
        const bool isdn = mode == CONN_ISDN;
        const QString rasEntry = (isdn ? request.isdnRasEntry : request.analogRasEntry).left(SETTING_MAX_BYTES);
        if (rasEntry.isEmpty()) {
            Fail(isdn ? QStringLiteral("Modem di connessione ISDN non impostato")
                      : QStringLiteral("Modem di connessione analogica non impostato"));
            return;
        }
        m_view.OnConnectBusy(true);
        code = (isdn ? m_steps.connectIsdn : m_steps.connectAnalog)(*entry, m_hNotifyWnd, m_nDataMsg, m_nTimeoutMsg,
                                                                    rasEntry, m_nPortOffset, m_nHeaderVariant);
        break;
    }
    default:
        // The unknown mode is stored as the detail that the error report prints.
        m_nPppoeCode = mode;
        code = CONNERR_BAD_MODE;
        break;
    }

    // On failure the view gets the report before the busy state is dropped.
    if (code != 0) {
        m_view.OnConnectNotice(ConnErrorNotice(code));
        m_view.OnConnectBusy(false);
        return;
    }
    if (mode != CONN_PPPOE)
        m_view.OnConnected();
}

void ConnectSession::OnWindowMessage(WindowMessage &message)
{
    // Fixed numbers, as in the connect dialog's message map.
    if (message.message == WM_UNIT_DATA)
        OnPppoeAnswer(message.payload);
    else if (message.message == WM_UNIT_TIMEOUT)
        OnPppoeTimeout();
}

void ConnectSession::OnPppoeAnswer(const Frame &frame)
{
    // The frame is freed with the message, on every path.
    if (!m_bAwaitingPppoeAnswer)
        return;
    bool isAnswer = false;
    std::uint32_t result = 0;
    // Header variant 0 uses the short reply, whose status alone is the result. Otherwise the long
    // reply must also carry CFG_PPPOE_ANSWER.
    if (m_nHeaderVariant == 0) {
        ShortReply reply;
        isAnswer = ReadShortReply(frame, reply);
        result = reply.status;
    } else {
        LongReply reply;
        isAnswer = ReadLongReply(frame, reply) && reply.code == CFG_PPPOE_ANSWER;
        result = reply.result;
    }
    if (!isAnswer) {
        // The link disarms its timeout on every delivered frame: arm it again
        // so the wait for the real answer stays bounded.
        if (g_pConfLink)
            ArmReplyTimeout(g_pConfLink, PPPOE_CALL_TIMEOUT_MS);
        return;
    }

    // Cleared before any further step, so a late timeout is dropped.
    m_bAwaitingPppoeAnswer = false;
    if (result != 0) {
        m_nPppoeCode = static_cast<std::int32_t>(result);
        m_view.OnConnectNotice(ConnErrorNotice(CONNERR_PPPOE));
        // A refused call tears down whatever the request opened before busy is released.
        m_steps.disconnectAll();
        m_view.OnConnectBusy(false);
        return;
    }
    // Completion uses the RAS entry remembered at request time, with the notify window and message
    // numbers in force now.
    const ConnResult code = m_steps.completePppoe(m_hNotifyWnd, m_nDataMsg, m_nTimeoutMsg, m_strPppoeRasEntry,
                                                  m_nPortOffset, m_nHeaderVariant);
    if (code == 0) {
        m_view.OnConnected();
        return;
    }
    m_view.OnConnectNotice(ConnErrorNotice(code));
    m_steps.disconnectAll();
    // After the detailed report, a second plain notice names the PPPoE failure.
    m_view.OnConnectNotice({QStringLiteral("Errore nella connessione PPPoE"), NoticeIcon::None});
    m_view.OnConnectBusy(false);
}

void ConnectSession::OnPppoeTimeout()
{
    // A timeout that crossed the answer, or one nobody waits for, is dropped.
    if (!m_bAwaitingPppoeAnswer)
        return;
    // Cleared first, so an answer arriving after the timeout is ignored.
    m_bAwaitingPppoeAnswer = false;
    m_steps.disconnectAll();
    Fail(QStringLiteral("Timeout scaduto"));
    m_view.OnConnectBusy(false);
}
