#pragma once
// Establishing a connection to a unit in one of the five ways, and tearing
// every connection down. Each operation returns 0 or a connection error code
// and, when it fails, leaves nothing open that it opened itself. User-interface
// thread only.

#include "ConnErrors.h"
#include "WindowMessages.h"

#include <QString>

#include <cstdint>

class CConnectionEntry;

constexpr std::uint16_t PROG_PORT_BASE = 40000;      // programming port after a dial-up
constexpr std::uint16_t PPPOE_PORT_DEFAULT = 40001;  // gateway port when none is set

// (base + offset) modulo 65536.
std::uint16_t ProgrammingPort(std::uint16_t basePort, std::int32_t portOffset);

// Programming link to the entry's LAN (WAN) address and base port + offset.
ConnResult ConnectLan(const CConnectionEntry &entry, HWND notifyWnd, std::uint32_t dataMsg,
                      std::uint32_t timeoutMsg, std::int32_t portOffset, std::int32_t headerVariant);
ConnResult ConnectWan(const CConnectionEntry &entry, HWND notifyWnd, std::uint32_t dataMsg,
                      std::uint32_t timeoutMsg, std::int32_t portOffset, std::int32_t headerVariant);

// Opens the configuration link to the gateway and sends the call request with
// the entry's ISDN number; the answer arrives later at notifyWnd.
ConnResult RequestPppoe(const CConnectionEntry &entry, HWND notifyWnd, std::uint32_t dataMsg,
                        std::uint32_t timeoutMsg, std::uint32_t gatewayAddress, std::uint16_t gatewayPort,
                        std::int32_t headerVariant);
// After the gateway accepted: dials the PPPoE entry and opens the programming
// link to the far end. The configuration link stays open while connected.
ConnResult CompletePppoe(HWND notifyWnd, std::uint32_t dataMsg, std::uint32_t timeoutMsg,
                         const QString &rasEntryName, std::int32_t portOffset, std::int32_t headerVariant);

// Dial the Remote Access entry with the entry's ISDN (analog) number, then
// open the programming link to the far end.
ConnResult ConnectIsdn(const CConnectionEntry &entry, HWND notifyWnd, std::uint32_t dataMsg,
                       std::uint32_t timeoutMsg, const QString &rasEntryName, std::int32_t portOffset,
                       std::int32_t headerVariant);
ConnResult ConnectAnalog(const CConnectionEntry &entry, HWND notifyWnd, std::uint32_t dataMsg,
                         std::uint32_t timeoutMsg, const QString &rasEntryName, std::int32_t portOffset,
                         std::int32_t headerVariant);

// Releases and closes the programming link, hangs up, releases and closes the
// configuration link, in that order; then nothing is connected. It may take
// seconds: a window shows the wait cursor around it.
void DisconnectAll();
