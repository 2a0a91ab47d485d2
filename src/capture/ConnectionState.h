#pragma once
// The process-wide connection state. User-interface thread only; changed only
// by the connection operations.

#include "ConnMode.h"

#include <cstdint>

struct UnitLink;

extern ConnMode g_nConnMode;      // CONN_NONE when not connected
extern UnitLink *g_pProgLink;     // programming link to the unit, owned here
extern UnitLink *g_pConfLink;     // configuration link to the PPPoE gateway, owned here

// Saved link errors for the report, 0 when nothing is saved.
extern std::int32_t g_nProgLinkError;
extern std::int32_t g_nConfLinkError;
