/*
 * Shows the main window; connect starts the simulator, opens the global programming link to its
 * port and announces a LAN connection, and the destructor frees that link and clears the mode.
 */
#include "WindowFixture.h"

#include "ConnectionState.h"
#include "UnitLink.h"

WindowFixture::WindowFixture()
{
    window.show();
}

WindowFixture::~WindowFixture()
{
    if (g_pProgLink) {
        CloseUnitLink(g_pProgLink);
        delete g_pProgLink;
        g_pProgLink = nullptr;
    }
    g_nConnMode = CONN_NONE;
}

bool WindowFixture::connect(const QStringList &simOptions)
{
    if (!sim.start(simOptions))
        return false;
    g_pProgLink = new UnitLink(0);
    if (OpenUnitLink(g_pProgLink, 0x7F000001, sim.port(), window.GetSafeHwnd(), WM_UNIT_DATA, WM_UNIT_TIMEOUT) != 0)
        return false;
    g_nConnMode = CONN_LAN;
    window.SendMessage(WM_CONN_CHANGED, 1);
    return true;
}
