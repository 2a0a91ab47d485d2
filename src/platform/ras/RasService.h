#pragma once
// Remote Access: dial-up and PPPoE connections made by running pppd on the
// entries of our own phonebook.

#include "ConnErrors.h"

#include <QString>

#include <cstdint>

class RasConnection;   // a running pppd and what it reported

using HRASCONN = RasConnection *;

// The connection of the last successful dial, null when none.
extern HRASCONN g_hRasConn;
// The Remote Access error of the last failed dial step, 0 when none.
extern std::int32_t g_nRasError;

// Dials the entry, replacing its number when one is given (the entry keeps
// it). On success address receives the far end's IPv4 address, first octet
// most significant, and g_hRasConn holds the connection.
ConnResult DialRasEntry(const QString &entryName, const QString *phoneNumber, std::uint32_t &address);
// Ends g_hRasConn and waits, within a bound, until it is gone.
void HangUpRas();
// The Italian text for a Remote Access error code.
QString RasErrorText(std::int32_t code);

// The pppd program to run; tests point it at a stand-in.
void SetPppdProgram(const QString &path);
QString PppdProgram();
