/*
 * Connects the link to the peer's port, then accepts it there.
 */
#include "OpenLink.h"

#include <netinet/in.h>

bool OpenLink::Open()
{
    return OpenUnitLink(&link, INADDR_LOOPBACK, peer.Port(), inbox.Handle(), WM_UNIT_DATA, WM_UNIT_TIMEOUT) == 0
           && peer.Accept();
}
