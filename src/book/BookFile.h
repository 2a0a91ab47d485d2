#pragma once
// The address book file: 16 semicolon-separated fields per line.
//
// Character set: the file is bytes, and each line is decoded on its own. A line
// that is valid UTF-8 and holds a non-ASCII character is read as UTF-8; any
// other line as Windows-1252, the code page of address books written on
// Windows (a line of plain ASCII reads the same either way and counts as
// Windows-1252). An entry remembers the character set of its line. On save an
// entry read as UTF-8 is written as UTF-8; any other entry, a new one
// included, is written as Windows-1252 when all its text fits that code page
// and the bytes cannot be mistaken for UTF-8 on the next load, otherwise as
// UTF-8. So a file written on Windows saves back byte for byte, and text typed
// here comes back unchanged. A UTF-8 byte order mark at the start of the file
// is skipped.

#include "ConnectionBook.h"

#include <QByteArray>
#include <QString>

class QIODevice;

// Empties the book, then loads it. 0 when read to the end or the file cannot
// be opened; else the 1-based line at which a read error stopped the load.
int LoadConnectionBook(CConnectionBook &book, const QString &path, const QString *selectName);
// The same from a device already open for reading.
int LoadConnectionBook(CConnectionBook &book, QIODevice &device, const QString *selectName);
// True when every line was written. The book goes to a new file that replaces
// the old one only when complete, so a failure leaves the old file untouched;
// in a folder where no new file can be made the file is rewritten in place.
// A missing folder is created.
bool SaveConnectionBook(const CConnectionBook &book, const QString &path);
// One line without its break; true when an entry was appended.
bool ParseBookLine(const QByteArray &line, CConnectionBook &book, const QString *selectName);
// The name an entry typed with this name has once the book is read again:
// apostrophes and double quotes dropped. Names are compared in this form.
QString BookNameAsLoaded(const QString &name);
// Orders the book by name as the bytes the next save writes for each name,
// A to Z taken as a to z, unsigned; equal names keep their order.
void SortBookByName(CConnectionBook &book);
// Spaces and quotes dropped, "+" becomes "00"; null when nothing is left.
QString NormalizePhoneNumber(const QString &text);
QString JoinExtraItems(const QStringList &items);
