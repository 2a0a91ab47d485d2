#pragma once
// The frames exchanged with the unit (programming link) and the PPPoE gateway
// (configuration link), and the three senders that arm the reply timeout and
// send them.

#include "WindowMessages.h"

#include <cstdint>
#include <string>

struct UnitLink;

constexpr std::uint8_t FRAME_START = 0x02;

constexpr std::uint8_t CMD_DOWNLOAD_BEGIN = 0xA0;
constexpr std::uint8_t CMD_DOWNLOAD_NEXT = 0xA1;
constexpr std::uint8_t CMD_CAPTURE_START = 0xA2;
constexpr std::uint8_t CMD_CAPTURE_START_SIP = 0xA3;
constexpr std::uint8_t CMD_CAPTURE_STOP = 0xA4;

constexpr std::uint16_t CFG_PPPOE_CALL = 0xFF31;
constexpr std::uint16_t CFG_RELEASE = 0xFF32;
constexpr std::uint16_t CFG_PPPOE_ANSWER = 0xFF4B;

constexpr std::uint32_t DOWNLOAD_BEGIN_TIMEOUT_MS = 20000;
constexpr std::uint32_t COMMAND_TIMEOUT_MS = 10000;
constexpr std::uint32_t PPPOE_CALL_TIMEOUT_MS = 10000;
constexpr std::uint32_t RELEASE_TIMEOUT_MS = 2000;

constexpr std::size_t SHORT_HEADER_SIZE = 4;
constexpr std::size_t LONG_HEADER_SIZE = 7;
constexpr std::size_t CONFIG_HEADER_SIZE = 11;
constexpr std::size_t PPPOE_NUMBER_MAX = 259;

Frame BuildCommandFrame(std::uint8_t code);
Frame BuildPppoeCallFrame(const std::string &number);   // number of at most 259 bytes
Frame BuildReleaseFrame();

// Arms the link's reply timeout, then sends. A null link sends nothing.
void SendUnitCommand(UnitLink *link, std::uint8_t code, std::uint32_t timeoutMs);
// Returns false, and sends nothing, for a number over 259 bytes.
bool SendPppoeCall(UnitLink *link, const std::string &number);
void SendRelease(UnitLink *link);

// A reply with the short header; the payload points into the frame.
struct ShortReply
{
    std::uint8_t status = 0;
    std::uint16_t length = 0;
    const std::uint8_t *payload = nullptr;
    std::size_t payloadSize = 0;   // bytes actually present after the header
};
// False when the frame is shorter than its header.
bool ReadShortReply(const Frame &frame, ShortReply &reply);

// A reply with the long header: code big-endian, result with byte 3 low.
struct LongReply
{
    std::uint16_t length = 0;
    std::uint16_t result = 0;
    std::uint16_t code = 0;
};
bool ReadLongReply(const Frame &frame, LongReply &reply);

std::uint32_t ReadBigEndian32(const std::uint8_t *bytes);
