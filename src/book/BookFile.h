#pragma once
// The address book file: 16 semicolon-separated fields per line.

#include "ConnectionBook.h"

#include <QByteArray>
#include <QString>

// Empties the book, then loads it. 0 when read to the end or the file cannot
// be opened; else the 1-based line at which a read error stopped the load.
int LoadConnectionBook(CConnectionBook &book, const QString &path, const QString *selectName);
// True when every line was written. A failure leaves the old file untouched.
bool SaveConnectionBook(const CConnectionBook &book, const QString &path);
// One line without its break; true when an entry was appended.
bool ParseBookLine(const QByteArray &line, CConnectionBook &book, const QString *selectName);
// Spaces and quotes dropped, "+" becomes "00"; null when nothing is left.
QString NormalizePhoneNumber(const QString &text);
QString JoinExtraItems(const QStringList &items);
