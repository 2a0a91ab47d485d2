/*
 * Defines the connection globals, all starting disconnected with nothing saved.
 */
#include "ConnectionState.h"

ConnMode g_nConnMode = CONN_NONE;
UnitLink *g_pProgLink = nullptr;
UnitLink *g_pConfLink = nullptr;

std::int32_t g_nProgLinkError = 0;
std::int32_t g_nConfLinkError = 0;
