#pragma once
// The Windows-1252 code page, the one address books written on Windows use on
// Italian and Western systems.

#include <QByteArray>
#include <QString>

// Every byte has a character: the five bytes the code page leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) become U+0081 and so on, so any line decodes
// and encodes back to the same bytes.
QString DecodeWindows1252(const QByteArray &bytes);
// False when a character has no byte in the code page; bytes is then unusable.
bool EncodeWindows1252(const QString &text, QByteArray &bytes);
