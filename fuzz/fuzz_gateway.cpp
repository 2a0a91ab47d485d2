// The connection core's connect command and its PPPoE gateway wait, fed
// arbitrary requests, frames and timeouts. The input chooses the header
// variant, then a series of events: a connect command with the entry, the
// way and the settings it is made with and what each step answers; a frame
// of any content as the configuration link delivers it; the link's timeout.
//
// Opening a TCP link and dialling cannot run thousands of times a second, so
// the steps that would are stand-ins: they give the result the input chose
// and leave the connection state as the real ones do. Their links are never
// opened, so the real DisconnectAll releases, closes and deletes them without
// a socket. The stand-in for CompletePppoe is the dial: with it an accepted
// call can complete. The settings are not written (only counted).
//
// Checked after each event: while the answer is awaited the configuration
// link is open, nothing is connected and the front end is busy; a completed
// attempt leaves the programming link open in its mode (the configuration
// link too for PPPoE); a failed one leaves nothing open, the front end idle
// and told why before it went idle; nothing that nobody awaits says a word.

#include "ConnectSession.h"
#include "ConnectionEntry.h"
#include "ConnectionState.h"
#include "FuzzCheck.h"
#include "RasService.h"
#include "UnitFrames.h"
#include "UnitLink.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace {

// Reads the input from its front, and zeros once it is used up.
class Input final
{
public:
    Input(const std::uint8_t *data, std::size_t size) : m_data(data), m_size(size) {}
    bool empty() const { return m_used >= m_size; }
    std::uint8_t Byte() { return empty() ? 0 : m_data[m_used++]; }
    Frame Bytes(std::size_t count)
    {
        const std::size_t take = std::min(count, m_size - std::min(m_used, m_size));
        Frame bytes(m_data + m_used, m_data + m_used + take);
        m_used += take;
        return bytes;
    }

private:
    const std::uint8_t *m_data;
    std::size_t m_size;
    std::size_t m_used = 0;
};

const ConnResult kSocketResults[] = {0, CONNERR_SOCKET_OPEN, CONNERR_SOCKET_CONNECT, CONNERR_THREAD,
                                     CONNERR_EVENT_SELECT};
const ConnResult kDialResults[] = {0, CONNERR_RAS_DIALPARAMS, CONNERR_RAS_PROPERTIES, CONNERR_RAS_DIAL,
                                   CONNERR_RAS_PROJECTION, CONNERR_SOCKET_CONNECT};

// What the stand-in steps answer next; chosen with each connect command.
ConnResult g_nStepResult = 0;
ConnResult g_nCompleteResult = 0;
int g_nSettingsWritten = 0;

class View final : public ConnectView
{
public:
    void OnConnectBusy(bool busy) override
    {
        // Idle again only once the operator has been told why.
        if (!busy)
            REQUIRE(!m_bBusy || m_nNotices > m_nNoticesWhenBusy);
        if (busy && !m_bBusy)
            m_nNoticesWhenBusy = m_nNotices;
        m_bBusy = busy;
    }
    void OnConnectNotice(const Notice &notice) override
    {
        REQUIRE(!notice.text.isEmpty());
        ++m_nNotices;
    }
    void OnConnected() override
    {
        REQUIRE(m_bBusy);
        m_bConnected = true;
    }

    bool m_bBusy = false;
    bool m_bConnected = false;
    int m_nNotices = 0;
    int m_nNoticesWhenBusy = 0;
};

void SaveDetail(ConnResult code, std::int32_t &socketDetail)
{
    if (code & CONNERR_CAT_SOCKET)
        socketDetail = 111;
    else if (code & CONNERR_CAT_RAS)
        g_nRasError = 620;
}

ConnResult OpenProgramming(ConnResult code, ConnMode mode, std::int32_t headerVariant)
{
    REQUIRE(g_pProgLink == nullptr && g_nConnMode == CONN_NONE);
    if (code != 0) {
        SaveDetail(code, g_nProgLinkError);
        return code;
    }
    g_pProgLink = new UnitLink(headerVariant);
    g_nConnMode = mode;
    return 0;
}

ConnResult StandInLan(const CConnectionEntry &, HWND, std::uint32_t, std::uint32_t, std::int32_t,
                      std::int32_t headerVariant)
{
    return OpenProgramming(g_nStepResult, CONN_LAN, headerVariant);
}

ConnResult StandInWan(const CConnectionEntry &, HWND, std::uint32_t, std::uint32_t, std::int32_t,
                      std::int32_t headerVariant)
{
    return OpenProgramming(g_nStepResult, CONN_WAN, headerVariant);
}

ConnResult StandInIsdn(const CConnectionEntry &, HWND, std::uint32_t, std::uint32_t, const QString &rasEntry,
                       std::int32_t, std::int32_t headerVariant)
{
    REQUIRE(!rasEntry.isEmpty());
    return OpenProgramming(g_nStepResult, CONN_ISDN, headerVariant);
}

ConnResult StandInAnalog(const CConnectionEntry &, HWND, std::uint32_t, std::uint32_t, const QString &rasEntry,
                         std::int32_t, std::int32_t headerVariant)
{
    REQUIRE(!rasEntry.isEmpty());
    return OpenProgramming(g_nStepResult, CONN_ANALOG, headerVariant);
}

ConnResult StandInRequestPppoe(const CConnectionEntry &entry, HWND, std::uint32_t, std::uint32_t,
                               std::uint32_t gatewayAddress, std::uint16_t, std::int32_t headerVariant)
{
    REQUIRE(gatewayAddress != 0xFFFFFFFF);
    REQUIRE(static_cast<std::size_t>(entry.m_pszIsdnNumber.toLatin1().size()) <= PPPOE_NUMBER_MAX);
    REQUIRE(g_pConfLink == nullptr && g_pProgLink == nullptr);
    if (g_nStepResult != 0) {
        SaveDetail(g_nStepResult, g_nConfLinkError);
        return g_nStepResult;
    }
    g_pConfLink = new UnitLink(headerVariant);
    return 0;
}

// The dial of the PPPoE entry: a stand-in, the phonebook and pppd cannot run here at speed.
ConnResult StandInCompletePppoe(HWND, std::uint32_t, std::uint32_t, const QString &rasEntry, std::int32_t,
                                std::int32_t headerVariant)
{
    REQUIRE(!rasEntry.isEmpty());
    REQUIRE(g_pConfLink != nullptr);
    const ConnResult code = OpenProgramming(g_nCompleteResult, CONN_PPPOE, headerVariant);
    if (code != 0) {
        delete g_pConfLink;
        g_pConfLink = nullptr;
    }
    return code;
}

bool CountSetting(const QString &, const char *)
{
    ++g_nSettingsWritten;
    return true;
}

ConnectSteps StandIns()
{
    ConnectSteps steps;
    steps.connectLan = StandInLan;
    steps.connectWan = StandInWan;
    steps.connectIsdn = StandInIsdn;
    steps.connectAnalog = StandInAnalog;
    steps.requestPppoe = StandInRequestPppoe;
    steps.completePppoe = StandInCompletePppoe;
    steps.writeSetting = CountSetting;
    return steps;
}

void Connect(ConnectSession &session, CConnectionEntry &entry, Input &input)
{
    const std::uint8_t flags = input.Byte();
    ConnectRequest request;
    request.entry = flags & 0x01 ? &entry : nullptr;
    request.mode = input.Byte() % 8 - 1;   // -1 (none chosen) to 6, 0 and 6 no way at all
    const int isdnLength = input.Byte() * 2;   // up to 510, beyond what a call can carry
    entry.m_pszIsdnNumber = isdnLength == 0 ? QString() : QString(isdnLength, QLatin1Char('7'));
    entry.m_pszAnalogNumber = flags & 0x20 ? QStringLiteral("055123") : QString();
    if (flags & 0x02)
        request.pppoeRasEntry = QStringLiteral("pppoe");
    if (flags & 0x04)
        request.gatewayAddress = 0x7F000001;
    request.gatewayPortText = QString::number(input.Byte() * 257);
    if (flags & 0x08)
        request.isdnRasEntry = QStringLiteral("isdn");
    if (flags & 0x10)
        request.analogRasEntry = QStringLiteral("analog");
    const bool dialUp = request.mode == CONN_ISDN || request.mode == CONN_ANALOG;
    const std::uint8_t step = input.Byte();
    g_nStepResult = dialUp ? kDialResults[step % std::size(kDialResults)]
                           : kSocketResults[step % std::size(kSocketResults)];
    g_nCompleteResult = kDialResults[input.Byte() % std::size(kDialResults)];

    // A call in progress keeps its attempt: nothing is stored or said.
    const bool busy = session.IsAwaitingPppoeAnswer();
    const int written = g_nSettingsWritten;
    session.Connect(request);
    // "LastName" and "LastType" are stored once an entry and a way are chosen.
    REQUIRE(g_nSettingsWritten - written == (!busy && request.entry && request.mode != -1 ? 2 : 0));
}

void Check(ConnectSession &session, View &view, bool waitEnded, int noticesBefore)
{
    if (session.IsAwaitingPppoeAnswer()) {
        REQUIRE(g_pConfLink != nullptr && g_pProgLink == nullptr && g_nConnMode == CONN_NONE);
        REQUIRE(view.m_bBusy && !view.m_bConnected);
        return;
    }
    if (view.m_bConnected) {
        REQUIRE(g_pProgLink != nullptr && g_nConnMode >= CONN_LAN && g_nConnMode <= CONN_ANALOG);
        REQUIRE((g_pConfLink != nullptr) == (g_nConnMode == CONN_PPPOE));
        // The front end would end here; tear down for the next attempt.
        DisconnectAll();
        view.m_bConnected = false;
        view.m_bBusy = false;
    } else {
        REQUIRE(!view.m_bBusy);
        REQUIRE(!waitEnded || view.m_nNotices > noticesBefore);
    }
    REQUIRE(g_pConfLink == nullptr && g_pProgLink == nullptr && g_nConnMode == CONN_NONE);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // One session for every input, as one connect dialog serves many attempts.
    static View view;
    static ConnectSession session(view, NULL_HWND, WM_UNIT_DATA, WM_UNIT_TIMEOUT, 2, 0, StandIns());
    static CConnectionEntry entry;
    entry.m_pszName = QStringLiteral("unit");

    Input input(data, size);
    session.SetLinkParameters(NULL_HWND, WM_UNIT_DATA, WM_UNIT_TIMEOUT, 2, input.Byte() % 5);

    while (!input.empty()) {
        const bool awaiting = session.IsAwaitingPppoeAnswer();
        const int notices = view.m_nNotices;
        const std::uint8_t event = input.Byte();
        switch (event % 4) {
        case 0:
            Connect(session, entry, input);
            break;
        case 1:
            session.OnPppoeTimeout();
            break;
        default:
            session.OnPppoeAnswer(input.Bytes(input.Byte() % 64));
            break;
        }
        if (event % 4 != 0 && !awaiting)
            REQUIRE(view.m_nNotices == notices && !view.m_bBusy);   // nobody waits: nothing to say
        Check(session, view, awaiting && event % 4 != 0, notices);
    }
    // The next input starts from an idle session with nothing open.
    if (session.IsAwaitingPppoeAnswer())
        session.OnPppoeTimeout();
    Check(session, view, false, view.m_nNotices);
    g_nProgLinkError = g_nConfLinkError = g_nRasError = 0;
    return 0;
}
