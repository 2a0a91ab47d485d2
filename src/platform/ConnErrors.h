/*
 * Each code's high hex digit is its category bit and the low digits number the failure within it,
 * so a mask test sorts a code: 0x2003 & CONNERR_CAT_RAS is nonzero, 0x2003 & CONNERR_CAT_SOCKET is
 * zero.
 */
#pragma once
// Connection results: 0 for success, else a code with exactly one category bit.

#include <cstdint>

using ConnResult = std::uint32_t;

constexpr ConnResult CONNERR_CAT_SOCKET = 0x1000;
constexpr ConnResult CONNERR_CAT_RAS = 0x2000;
constexpr ConnResult CONNERR_CAT_CONNECT = 0x4000;

// Socket failures of the link's connect and its thread start share the socket category.
constexpr ConnResult CONNERR_SOCKET_OPEN = 0x1001;
constexpr ConnResult CONNERR_SOCKET_CONNECT = 0x1002;
constexpr ConnResult CONNERR_THREAD = 0x1003;
constexpr ConnResult CONNERR_EVENT_SELECT = 0x1004;

constexpr ConnResult CONNERR_RAS_DIALPARAMS = 0x2001;
constexpr ConnResult CONNERR_RAS_PROPERTIES = 0x2002;
constexpr ConnResult CONNERR_RAS_DIAL = 0x2003;
constexpr ConnResult CONNERR_RAS_PROJECTION = 0x2004;

constexpr ConnResult CONNERR_BAD_MODE = 0x4001;
constexpr ConnResult CONNERR_PPPOE = 0x4002;
