#pragma once
// The peers file of a phonebook entry. pppd trusts options only from root's
// files: the device, the connect command, the PPPoE plugin and noauth go into
// /etc/ppp/peers/NAME, written once by root (tessnap-phonebook peers), and the
// dial runs "pppd call NAME" with unprivileged options only.

#include "RasEntry.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

#include <sys/types.h>

// The environment variable through which the dial hands the number to the
// connect command of the peers file, so that one file serves every number.
constexpr char kRasDialNumberVariable[] = "TESSNAP_DIAL_NUMBER";

// /etc/ppp/peers, or the folder in TESSNAP_PPP_PEERS_DIR (tests).
QString RasPeersFolder();
// The file name for the entry of the given user: "tessnap-UID-" with the
// name's letters and digits and a hash of the whole name, so that it is
// stable, unique and never leaves the folder.
QString RasPeerName(const RasEntry &entry, uid_t owner);
QString RasPeersPath(const RasEntry &entry, uid_t owner);
// What the peers file of a valid entry holds.
QByteArray RasPeersText(const RasEntry &entry, uid_t owner);

// 0, or RASERR_PEERS_MISSING / RASERR_PEERS_OUTDATED when the file is not
// what RasPeersText gives now.
std::int32_t CheckRasPeersFile(const RasEntry &entry, uid_t owner);
// Replaces the file at once (no reader sees half of it), mode 0644; 0 or
// RASERR_PEERS_WRITE with errno's text in detail.
std::int32_t WriteRasPeersFile(const RasEntry &entry, uid_t owner, QString *detail = nullptr);
// 0 also when there was none; RASERR_PEERS_WRITE when it stays.
std::int32_t RemoveRasPeersFile(const RasEntry &entry, uid_t owner, QString *detail = nullptr);
