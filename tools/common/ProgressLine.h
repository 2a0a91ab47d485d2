#pragma once
// The progress of a download on a terminal: records, bytes, rate and time
// left on one line of stderr, redrawn a few times a second so that it costs
// the download nothing.

#include <QElapsedTimer>

#include <cstdint>

class ProgressLine final
{
public:
    explicit ProgressLine(bool enabled) : m_enabled(enabled) {}

    void Begin(std::uint32_t total);
    void Update(std::uint32_t received, std::uint32_t total, std::int32_t records);
    // Draws the last state and ends the line.
    void End();

private:
    void draw();

    bool m_enabled;
    bool m_shown = false;
    QElapsedTimer m_clock;
    qint64 m_lastDrawMs = 0;
    std::uint32_t m_received = 0;
    std::uint32_t m_total = 0;
    std::int32_t m_records = 0;
};
