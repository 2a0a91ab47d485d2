/*
 * Converts between Windows-1252 bytes and QString one unit per byte. Bytes outside 0x80 to 0x9F
 * map straight to the same code point. That range goes through a 32-entry table indexed by byte
 * minus 0x80, which encoding searches linearly.
 */
#include "Windows1252.h"

#include <array>
#include <cstdint>

namespace {

// 0x80 to 0x9F; the rest of the code page equals Latin-1.
constexpr std::array<char16_t, 32> HIGH_CONTROLS = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

} // namespace

QString DecodeWindows1252(const QByteArray &bytes)
{
    // Each byte yields exactly one UTF-16 unit, so the string is sized to the byte count and
    // filled through a raw pointer.
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (const char c : bytes) {
        const auto b = static_cast<std::uint8_t>(c);
        *out++ = (b >= 0x80 && b < 0xA0) ? QChar(HIGH_CONTROLS[b - 0x80u]) : QChar(b);
    }
    return text;
}

bool EncodeWindows1252(const QString &text, QByteArray &bytes)
{
    bytes.resize(text.size());
    char *out = bytes.data();
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            *out++ = static_cast<char>(u);
            continue;
        }
        // Any other character is looked up in the table, and its index i becomes byte 0x80 + i;
        // for example, index 0 gives 0x80.
        std::size_t i = 0;
        while (i < HIGH_CONTROLS.size() && HIGH_CONTROLS[i] != u)
            ++i;
        if (i == HIGH_CONTROLS.size())
            return false;
        *out++ = static_cast<char>(0x80 + i);
    }
    return true;
}
