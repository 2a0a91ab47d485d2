#pragma once
// The operator's address book as the command-line front ends see it: which
// file, which units, the ways each can be reached, and their names on a
// command line.

#include "ConnectionBook.h"

#include <QString>
#include <QStringList>

#include <vector>

// The book the windows use: the "File" setting, else the default path.
QString OperatorBookPath();

// Loads path into book. False with an Italian message when the file is
// missing or unreadable, or a line cannot be read.
bool LoadUnitBook(CConnectionBook &book, const QString &path, QString &error);

// The ways the connect dialog offers for the entry, in mode order.
std::vector<ConnMode> AvailableModes(const CConnectionEntry &entry);
// The entry's preferred way when it is available, else the first available
// one; CONN_NONE when the entry has none.
ConnMode DefaultMode(const CConnectionEntry &entry);

// "lan", "wan", "pppoe", "isdn", "analog"; empty for anything else.
QString ModeKeyword(ConnMode mode);
// The mode of a keyword; CONN_NONE when unknown.
ConnMode ModeFromKeyword(const QString &keyword);
// The way's name as the connect dialog shows it.
QString ModeDisplayName(ConnMode mode);

// The entries in book order, each name once (a later entry with an earlier
// one's name cannot be reached by name).
std::vector<const CConnectionEntry *> ReachableEntries(const CConnectionBook &book);
