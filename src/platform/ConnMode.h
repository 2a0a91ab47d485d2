#pragma once
// The ways of connecting to a unit. Also an entry's preferred mode, the stored
// "LastType" and the editor's mode list index + 1.

#include <cstdint>

using ConnMode = std::uint8_t;

constexpr ConnMode CONN_LAN = 1;
constexpr ConnMode CONN_WAN = 2;
constexpr ConnMode CONN_PPPOE = 3;
constexpr ConnMode CONN_ISDN = 4;
constexpr ConnMode CONN_ANALOG = 5;
constexpr ConnMode CONN_NONE = 255;
