// Frame building fed arbitrary receive chunks. Input: one byte choosing the
// header variant, one byte seeding the cut into receives, then the stream.
// Checks that the frames do not depend on how the stream was cut, that they
// match a plain reading of the framing rule, and that each is well formed.

#include "FrameAssembler.h"
#include "FuzzCheck.h"
#include "UnitFrames.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

std::size_t HeaderSize(std::int32_t variant)
{
    return variant >= 1 && variant <= 3 ? LONG_HEADER_SIZE : SHORT_HEADER_SIZE;
}

std::size_t LengthAt(const std::uint8_t *header, std::int32_t variant)
{
    const std::size_t offset = variant >= 1 && variant <= 3 ? 1 : 2;
    return static_cast<std::size_t>(header[offset]) << 8 | header[offset + 1];
}

// The rule read straight off the whole stream: a frame starts at a start
// byte; one announced larger than the buffer is skipped and the hunt goes on
// at the byte after its start byte; a frame still incomplete at the end of
// the stream is not delivered.
std::vector<Frame> Reference(const std::uint8_t *data, std::size_t size, std::int32_t variant)
{
    std::vector<Frame> frames;
    const std::size_t header = HeaderSize(variant);
    std::size_t i = 0;
    while (i < size) {
        if (data[i] != FRAME_START) {
            ++i;
            continue;
        }
        if (size - i < header)
            break;
        const std::size_t total = header + LengthAt(data + i, variant);
        if (total > LINK_BUFFER_SIZE) {
            ++i;
            continue;
        }
        if (size - i < total)
            break;
        frames.emplace_back(data + i, data + i + total);
        i += total;
    }
    return frames;
}

std::vector<Frame> FeedInPieces(const std::uint8_t *data, std::size_t size, std::int32_t variant,
                                std::uint32_t seed)
{
    FrameAssembler assembler(variant);
    std::vector<Frame> frames;
    std::size_t offset = 0;
    while (offset < size) {
        // Mostly small receives, now and then a full one.
        seed = seed * 1103515245u + 12345u;
        const std::uint32_t pick = seed >> 16;
        const std::size_t piece = pick % 8 == 0 ? LINK_BUFFER_SIZE : 1 + pick % 13;
        const std::size_t count = piece < size - offset ? piece : size - offset;
        assembler.Feed(data + offset, count, frames);
        offset += count;
    }
    return frames;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::int32_t variant = data[0] % 5;   // 0 and 4: short header; 1 to 3: long
    const std::uint32_t seed = data[1];
    data += 2;
    size -= 2;

    std::vector<Frame> whole;
    FrameAssembler assembler(variant);
    for (std::size_t offset = 0; offset < size; offset += LINK_BUFFER_SIZE) {
        const std::size_t count = size - offset < LINK_BUFFER_SIZE ? size - offset : LINK_BUFFER_SIZE;
        assembler.Feed(data + offset, count, whole);
    }

    REQUIRE(whole == FeedInPieces(data, size, variant, seed));
    REQUIRE(whole == Reference(data, size, variant));
    const std::size_t header = HeaderSize(variant);
    for (const Frame &frame : whole) {
        REQUIRE(frame.size() >= header && frame.size() <= LINK_BUFFER_SIZE);
        REQUIRE(frame[0] == FRAME_START);
        REQUIRE(frame.size() == header + LengthAt(frame.data(), variant));
    }
    return 0;
}
