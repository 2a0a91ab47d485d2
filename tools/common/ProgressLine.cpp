/*
 * Keeps the latest byte and record counts and draws them on one stderr line. A carriage return and
 * an erase-to-end-of-line escape make each draw overwrite the last, and updates redraw at most
 * every 200 ms. Begin resets the counters and the clock that rate and time left are measured from.
 * End draws once more and ends the line, but only if something was shown.
 */
#include "ProgressLine.h"

#include <QLocale>
#include <QString>

#include <cstdio>

namespace {

constexpr qint64 REDRAW_MS = 200;

QString Bytes(double bytes)
{
    // The Italian locale writes a decimal comma, so 1536 bytes shows as "1,5 KiB".
    const QLocale italian(QLocale::Italian, QLocale::Italy);
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(static_cast<qint64>(bytes));
    if (bytes < 1024.0 * 1024)
        return QStringLiteral("%1 KiB").arg(italian.toString(bytes / 1024, 'f', 1));
    return QStringLiteral("%1 MiB").arg(italian.toString(bytes / (1024.0 * 1024), 'f', 1));
}

QString Duration(qint64 seconds)
{
    // Minutes are not wrapped into hours, so 3725 seconds shows as "62:05".
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

void ProgressLine::Begin(std::uint32_t total)
{
    m_total = total;
    m_received = 0;
    m_records = 0;
    m_clock.start();
    m_lastDrawMs = 0;
    if (m_enabled)
        draw();
}

void ProgressLine::Update(std::uint32_t received, std::uint32_t total, std::int32_t records)
{
    m_received = received;
    m_total = total;
    m_records = records;
    if (!m_enabled)
        return;
    const qint64 now = m_clock.elapsed();
    if (now - m_lastDrawMs < REDRAW_MS)
        return;
    m_lastDrawMs = now;
    draw();
}

void ProgressLine::End()
{
    if (!m_enabled || !m_shown)
        return;
    draw();
    std::fputs("\n", stderr);
    std::fflush(stderr);
    m_shown = false;
}

void ProgressLine::draw()
{
    const double seconds = static_cast<double>(m_clock.elapsed()) / 1000.0;
    const double rate = seconds > 0 ? m_received / seconds : 0;
    QString left = QStringLiteral("--:--");
    // This is checked first, which also keeps the unsigned subtraction below from running with
    // received larger than total.
    if (m_received >= m_total)
        left = Duration(0);
    else if (rate > 0)
        left = Duration(static_cast<qint64>((m_total - m_received) / rate + 0.5));
    const QString line = QStringLiteral("\r%1 record, %2 di %3, %4/s, %5 rimanenti\x1b[K")
                             .arg(m_records)
                             .arg(Bytes(m_received), Bytes(m_total), Bytes(rate), left);
    std::fputs(line.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
    m_shown = true;
}
