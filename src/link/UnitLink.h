#pragma once
// One TCP connection to a unit or a gateway. The thread that opens the link
// (it must run a Qt event loop) reads the socket, cuts the bytes into frames
// and posts them to a window; a thread of the link keeps the reply timeout
// that a sender arms before each request.

#include "ConnErrors.h"
#include "WindowMessages.h"

#include <cstdint>
#include <memory>

struct LinkThreadState;   // shared by the link and its timeout thread
struct LinkReader;        // reads the socket on the opening thread

struct UnitLink
{
    explicit UnitLink(std::int32_t variant);
    ~UnitLink();   // closes the link if it is still open
    UnitLink(const UnitLink &) = delete;
    UnitLink &operator=(const UnitLink &) = delete;

    std::shared_ptr<LinkThreadState> m_hThread;   // null when no thread runs
    std::shared_ptr<LinkReader> m_pReader;        // null when closed
    std::uint32_t m_dwAddress = 0;                // peer, host order
    HWND m_hNotifyWnd = NULL_HWND;
    int m_socket = -1;                            // -1 when closed
    std::uint32_t m_nDataMsg = 0;
    std::uint32_t m_nTimeoutMsg = 0;
    std::int32_t m_nLastError = 0;                // errno of the last failure
    std::int32_t m_nVariant;                      // 1..3: long header, else short
};

constexpr std::size_t LINK_BUFFER_SIZE = 4096;
constexpr int LINK_CLOSE_WAIT_MS = 3000;
constexpr int LINK_CONNECT_TIMEOUT_MS = 20000;

ConnResult OpenUnitLink(UnitLink *link, std::uint32_t address, std::uint16_t port, HWND notifyWnd,
                        std::uint32_t dataMsg, std::uint32_t timeoutMsg);
void CloseUnitLink(UnitLink *link);
void SendToUnit(UnitLink *link, const std::uint8_t *data, std::int32_t length);
void ArmReplyTimeout(UnitLink *link, std::uint32_t milliseconds);
