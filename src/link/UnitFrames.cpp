/*
 * Builds the frames sent to the unit and the PPPoE gateway, sends them after arming the link's
 * reply timeout, and reads header fields out of replies. Commands are four bytes; the PPPoE call
 * and the release share an 11-byte header with a big-endian length at bytes 1 and 2 and the
 * request at bytes 5 and 6.
 */
#include "UnitFrames.h"

#include "UnitLink.h"

#include <algorithm>

namespace {

// The configuration request layout shared by the PPPoE call and the release.
Frame ConfigHeader(std::uint16_t length, std::uint16_t request)
{
    // Bytes 3, 4 and 7 to 10 are left zero.
    Frame frame(CONFIG_HEADER_SIZE, 0);
    frame[0] = FRAME_START;
    frame[1] = static_cast<std::uint8_t>(length >> 8);
    frame[2] = static_cast<std::uint8_t>(length);
    frame[5] = static_cast<std::uint8_t>(request >> 8);
    frame[6] = static_cast<std::uint8_t>(request);
    return frame;
}

void ArmAndSend(UnitLink *link, const Frame &frame, std::uint32_t timeoutMs)
{
    // Arming comes first because a receive answers only arms counted before it; a reply arriving
    // before the arming would leave that timeout pending.
    ArmReplyTimeout(link, timeoutMs);
    SendToUnit(link, frame.data(), static_cast<std::int32_t>(frame.size()));
}

} // namespace

Frame BuildCommandFrame(std::uint8_t code)
{
    // A zero length field: the command carries no payload.
    return {FRAME_START, code, 0x00, 0x00};
}

Frame BuildPppoeCallFrame(const std::string &number)
{
    if (number.size() > PPPOE_NUMBER_MAX)
        return {};
    // The length counts the number and its terminating zero byte, not the header.
    Frame frame = ConfigHeader(static_cast<std::uint16_t>(number.size() + 1), CFG_PPPOE_CALL);
    frame.insert(frame.end(), number.begin(), number.end());
    frame.push_back(0x00);
    return frame;
}

Frame BuildReleaseFrame()
{
    // Here the length is that of the whole frame; the peers expect exactly this.
    return ConfigHeader(static_cast<std::uint16_t>(CONFIG_HEADER_SIZE), CFG_RELEASE);
}

void SendUnitCommand(UnitLink *link, std::uint8_t code, std::uint32_t timeoutMs)
{
    if (!link)
        return;
    ArmAndSend(link, BuildCommandFrame(code), timeoutMs);
}

bool SendPppoeCall(UnitLink *link, const std::string &number)
{
    // The same limit as BuildPppoeCallFrame, so its empty frame is never sent.
    if (!link || number.size() > PPPOE_NUMBER_MAX)
        return false;
    ArmAndSend(link, BuildPppoeCallFrame(number), PPPOE_CALL_TIMEOUT_MS);
    return true;
}

void SendRelease(UnitLink *link)
{
    if (!link)
        return;
    ArmAndSend(link, BuildReleaseFrame(), RELEASE_TIMEOUT_MS);
}

bool ReadShortReply(const Frame &frame, ShortReply &reply)
{
    if (frame.size() < SHORT_HEADER_SIZE)
        return false;
    reply.status = frame[1];
    reply.length = static_cast<std::uint16_t>(frame[2] << 8 | frame[3]);
    reply.payload = frame.data() + SHORT_HEADER_SIZE;
    // A length of 10 in an 8-byte frame gives a payloadSize of 4.
    reply.payloadSize = std::min<std::size_t>(reply.length, frame.size() - SHORT_HEADER_SIZE);
    return true;
}

bool ReadLongReply(const Frame &frame, LongReply &reply)
{
    if (frame.size() < LONG_HEADER_SIZE)
        return false;
    reply.length = static_cast<std::uint16_t>(frame[1] << 8 | frame[2]);
    // Byte 3 = 0x01 and byte 4 = 0x02 give 0x0201.
    reply.result = static_cast<std::uint16_t>(frame[3] | frame[4] << 8);
    reply.code = static_cast<std::uint16_t>(frame[5] << 8 | frame[6]);
    return true;
}

std::uint32_t ReadBigEndian32(const std::uint8_t *bytes)
{
    // Needs four readable bytes; 00 00 01 02 gives 258.
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16
           | static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
}
