#pragma once
// Cuts the byte stream of a link into frames: the link's reader feeds it
// each receive, and the fuzz target feeds it whatever it likes, so both run
// the same code.

#include "UnitLink.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

class FrameAssembler final
{
public:
    // Variants 1 to 3 read the long header, every other the short one.
    explicit FrameAssembler(std::int32_t variant);
    FrameAssembler(const FrameAssembler &) = delete;
    FrameAssembler &operator=(const FrameAssembler &) = delete;

    // Appends each frame the bytes complete to frames, in arrival order; a
    // frame may span any number of calls. A frame must fit the buffer whole.
    void Feed(const std::uint8_t *bytes, std::size_t count, std::vector<Frame> &frames);

private:
    const std::uint8_t *Take(const std::uint8_t *next, const std::uint8_t *end, std::size_t size);
    std::size_t LengthField() const;
    void Resynchronise();

    const std::size_t m_nHeaderSize;
    const std::size_t m_nLengthOffset;
    std::array<std::uint8_t, LINK_BUFFER_SIZE> m_frame{};
    std::size_t m_nPosition = 0;   // 0 while hunting for a start byte
};
