/*
 * Opens links to a unit in each of the connection ways and tears them down, keeping the
 * process-wide link globals consistent. LAN and WAN go through ConnectEthernet, and ISDN and
 * analog dial-up go through ConnectDialUp; both end in OpenProgrammingLink, which creates
 * g_pProgLink and sets g_nConnMode only when the open succeeds. PPPoE takes two calls:
 * RequestPppoe opens g_pConfLink and sends the call request, and CompletePppoe, called once the
 * gateway has accepted, dials and opens the programming link, releasing the configuration link if
 * that fails. DisconnectAll undoes all of it and resets the mode.
 */
#include "Connection.h"

#include "ConnectionEntry.h"
#include "ConnectionState.h"
#include "RasService.h"
#include "UnitFrames.h"
#include "UnitLink.h"

namespace {

// The link globals own their records: they are made here and deleted here.

ConnResult OpenProgrammingLink(std::uint32_t address, std::uint16_t port, ConnMode mode, HWND notifyWnd,
                               std::uint32_t dataMsg, std::uint32_t timeoutMsg, std::int32_t headerVariant,
                               bool dialUp)
{
    // The record is stored in the global before it is opened, so a failed open must clear the
    // global again below.
    g_pProgLink = new UnitLink(headerVariant);
    const ConnResult code = OpenUnitLink(g_pProgLink, address, port, notifyWnd, dataMsg, timeoutMsg);
    if (code == 0) {
        g_nConnMode = mode;
        return 0;
    }
    // The link's last error is copied to g_nProgLinkError for the failure report before the record
    // is deleted.
    g_nProgLinkError = g_pProgLink->m_nLastError;
    // Only a dial-up attempt has a Remote Access call up; hanging it up here means a failed open
    // leaves no line connected. LAN and WAN pass false.
    if (dialUp)
        HangUpRas();
    delete g_pProgLink;
    g_pProgLink = nullptr;
    return code;
}

// Takes the pointer by reference so the global it names ends up null. A null link is a no-op, so
// DisconnectAll can call it whatever is open.
void ReleaseAndClose(UnitLink *&link)
{
    if (!link)
        return;
    // The release is sent while the link is still open; closing comes after.
    SendRelease(link);
    CloseUnitLink(link);
    delete link;
    link = nullptr;
}

ConnResult ConnectEthernet(std::uint32_t address, std::uint16_t basePort, ConnMode mode, HWND notifyWnd,
                           std::uint32_t dataMsg, std::uint32_t timeoutMsg, std::int32_t portOffset,
                           std::int32_t headerVariant)
{
    return OpenProgrammingLink(address, ProgrammingPort(basePort, portOffset), mode, notifyWnd, dataMsg,
                               timeoutMsg, headerVariant, false);
}

ConnResult ConnectDialUp(const QString &rasEntryName, const QString &number, ConnMode mode, HWND notifyWnd,
                         std::uint32_t dataMsg, std::uint32_t timeoutMsg, std::int32_t portOffset,
                         std::int32_t headerVariant)
{
    // DialRasEntry fills farEnd with the address of the far end; when the dial fails nothing was
    // opened, so the code is returned as it is.
    std::uint32_t farEnd = 0;
    const ConnResult code = DialRasEntry(rasEntryName, &number, farEnd);
    if (code != 0)
        return code;
    // After a dial-up the port is PROG_PORT_BASE plus the offset, not an entry's base port: an
    // offset of 3 gives 40003.
    return OpenProgrammingLink(farEnd, ProgrammingPort(PROG_PORT_BASE, portOffset), mode, notifyWnd, dataMsg,
                               timeoutMsg, headerVariant, true);
}

} // namespace

std::uint16_t ProgrammingPort(std::uint16_t basePort, std::int32_t portOffset)
{
    // The sum is taken in 32 bits and cut to 16: base 65535 with offset 2 gives 1, and base 40000
    // with offset -1 gives 39999.
    return static_cast<std::uint16_t>(basePort + static_cast<std::uint32_t>(portOffset));
}

ConnResult ConnectLan(const CConnectionEntry &entry, HWND notifyWnd, std::uint32_t dataMsg,
                      std::uint32_t timeoutMsg, std::int32_t portOffset, std::int32_t headerVariant)
{
    return ConnectEthernet(entry.m_dwLanAddress, entry.m_wLanBasePort, CONN_LAN, notifyWnd, dataMsg, timeoutMsg,
                           portOffset, headerVariant);
}

ConnResult ConnectWan(const CConnectionEntry &entry, HWND notifyWnd, std::uint32_t dataMsg,
                      std::uint32_t timeoutMsg, std::int32_t portOffset, std::int32_t headerVariant)
{
    return ConnectEthernet(entry.m_dwWanAddress, entry.m_wWanBasePort, CONN_WAN, notifyWnd, dataMsg, timeoutMsg,
                           portOffset, headerVariant);
}

ConnResult RequestPppoe(const CConnectionEntry &entry, HWND notifyWnd, std::uint32_t dataMsg,
                        std::uint32_t timeoutMsg, std::uint32_t gatewayAddress, std::uint16_t gatewayPort,
                        std::int32_t headerVariant)
{
    // Same pattern as the programming link: stored first, and on failure its error goes to
    // g_nConfLinkError and the global is cleared.
    g_pConfLink = new UnitLink(headerVariant);
    const ConnResult code = OpenUnitLink(g_pConfLink, gatewayAddress, gatewayPort, notifyWnd, dataMsg, timeoutMsg);
    if (code != 0) {
        g_nConfLinkError = g_pConfLink->m_nLastError;
        delete g_pConfLink;
        g_pConfLink = nullptr;
        return code;
    }
    // A number the request cannot carry must not leave us waiting for an
    // answer to a call that was never sent.
    if (!SendPppoeCall(g_pConfLink, entry.m_pszIsdnNumber.toLatin1().toStdString())) {
        // The link was opened, so it is closed before the record is deleted.
        CloseUnitLink(g_pConfLink);
        delete g_pConfLink;
        g_pConfLink = nullptr;
        return CONNERR_PPPOE;
    }
    // On success the configuration link stays open in g_pConfLink and the gateway's answer comes
    // later at notifyWnd.
    return 0;
}

ConnResult CompletePppoe(HWND notifyWnd, std::uint32_t dataMsg, std::uint32_t timeoutMsg,
                         const QString &rasEntryName, std::int32_t portOffset, std::int32_t headerVariant)
{
    std::uint32_t farEnd = 0;
    // No number is passed here, unlike the ISDN and analog dial-up.
    ConnResult code = DialRasEntry(rasEntryName, nullptr, farEnd);
    if (code == 0)
        code = OpenProgrammingLink(farEnd, ProgrammingPort(PROG_PORT_BASE, portOffset), CONN_PPPOE, notifyWnd,
                                   dataMsg, timeoutMsg, headerVariant, true);
    // Either failure drops the configuration link; OpenProgrammingLink has already hung up its own
    // dial. On success both links stay open.
    if (code != 0)
        ReleaseAndClose(g_pConfLink);
    return code;
}

ConnResult ConnectIsdn(const CConnectionEntry &entry, HWND notifyWnd, std::uint32_t dataMsg,
                       std::uint32_t timeoutMsg, const QString &rasEntryName, std::int32_t portOffset,
                       std::int32_t headerVariant)
{
    return ConnectDialUp(rasEntryName, entry.m_pszIsdnNumber, CONN_ISDN, notifyWnd, dataMsg, timeoutMsg,
                         portOffset, headerVariant);
}

ConnResult ConnectAnalog(const CConnectionEntry &entry, HWND notifyWnd, std::uint32_t dataMsg,
                         std::uint32_t timeoutMsg, const QString &rasEntryName, std::int32_t portOffset,
                         std::int32_t headerVariant)
{
    return ConnectDialUp(rasEntryName, entry.m_pszAnalogNumber, CONN_ANALOG, notifyWnd, dataMsg, timeoutMsg,
                         portOffset, headerVariant);
}

void DisconnectAll()
{
    ReleaseAndClose(g_pProgLink);
    HangUpRas();
    ReleaseAndClose(g_pConfLink);
    // Only after every link is gone is the mode back to none.
    g_nConnMode = CONN_NONE;
}
