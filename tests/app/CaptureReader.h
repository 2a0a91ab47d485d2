#pragma once
// Reads a capture file back with libpcap, for comparing downloads.

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

struct CapturedPacket
{
    std::int64_t seconds = 0;
    std::int64_t microseconds = 0;
    std::uint32_t capturedLength = 0;
    std::uint32_t wireLength = 0;
    QByteArray bytes;

    bool operator==(const CapturedPacket &other) const
    {
        return seconds == other.seconds && microseconds == other.microseconds
               && capturedLength == other.capturedLength && wireLength == other.wireLength
               && bytes == other.bytes;
    }
};

// The packets of a capture file; ok is false when libpcap cannot read it whole.
QList<CapturedPacket> ReadCapture(const QString &path, bool *ok);
