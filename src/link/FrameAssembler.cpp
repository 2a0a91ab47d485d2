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

void FrameAssembler::Feed(const std::uint8_t *bytes, std::size_t count, std::vector<Frame> &frames)
{
    for (std::size_t i = 0; i < count; ++i) {
        if (m_nPosition == 0 && bytes[i] != FRAME_START)
            continue;
        m_frame[m_nPosition++] = bytes[i];
        if (m_nPosition < m_nHeaderSize)
            continue;
        const std::size_t total = m_nHeaderSize + LengthField();
        if (total > m_frame.size()) {
            Resynchronise();
            continue;
        }
        if (m_nPosition < total)
            continue;
        frames.emplace_back(m_frame.begin(), m_frame.begin() + static_cast<std::ptrdiff_t>(m_nPosition));
        m_nPosition = 0;
    }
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
