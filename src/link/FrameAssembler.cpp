#include "FrameAssembler.h"

#include "UnitFrames.h"

#include <algorithm>

namespace {

bool IsLongHeader(std::int32_t variant)
{
    return variant >= 1 && variant <= 3;
}

} // namespace

FrameAssembler::FrameAssembler(std::int32_t variant)
    : m_nHeaderSize(IsLongHeader(variant) ? LONG_HEADER_SIZE : SHORT_HEADER_SIZE),
      m_nLengthOffset(IsLongHeader(variant) ? 1 : 2)
{
}

// Copies whole runs of bytes, not one byte at a time: a record of a download
// is read with a handful of copies.
void FrameAssembler::Feed(const std::uint8_t *bytes, std::size_t count, std::vector<Frame> &frames)
{
    const std::uint8_t *next = bytes;
    const std::uint8_t *const end = bytes + count;
    while (next != end) {
        if (m_nPosition == 0) {
            next = std::find(next, end, FRAME_START);
            if (next == end)
                return;
        }
        if (m_nPosition < m_nHeaderSize) {
            next = Take(next, end, m_nHeaderSize);
            if (m_nPosition < m_nHeaderSize)
                return;
            if (m_nHeaderSize + LengthField() > m_frame.size()) {
                Resynchronise();
                continue;
            }
        }
        const std::size_t total = m_nHeaderSize + LengthField();
        next = Take(next, end, total);
        if (m_nPosition < total)
            return;
        frames.emplace_back(m_frame.begin(), m_frame.begin() + static_cast<std::ptrdiff_t>(total));
        m_nPosition = 0;
    }
}

// Copies bytes until the frame holds size bytes or the input runs out.
const std::uint8_t *FrameAssembler::Take(const std::uint8_t *next, const std::uint8_t *end, std::size_t size)
{
    const auto count = std::min(size - m_nPosition, static_cast<std::size_t>(end - next));
    std::copy(next, next + count, m_frame.begin() + static_cast<std::ptrdiff_t>(m_nPosition));
    m_nPosition += count;
    return next + count;
}

std::size_t FrameAssembler::LengthField() const
{
    return static_cast<std::size_t>(m_frame[m_nLengthOffset]) << 8 | m_frame[m_nLengthOffset + 1];
}

// A header announcing a frame that cannot fit is dropped; the hunt for the
// next start byte resumes at the byte after its own start byte.
void FrameAssembler::Resynchronise()
{
    const auto begin = m_frame.begin();
    const auto end = begin + static_cast<std::ptrdiff_t>(m_nPosition);
    const auto next = std::find(begin + 1, end, FRAME_START);
    std::copy(next, end, begin);
    m_nPosition = static_cast<std::size_t>(end - next);
}
