#pragma once
// Codes that g_nRasError takes after a failed dial step, and that the
// phonebook and the entry editor give for a refused entry. 601-699 are the
// service's own; 700 + n is pppd's exit status n (see pppd(8), EXIT STATUS).

#include <cstdint>

constexpr std::int32_t RASERR_ENTRY_NOT_FOUND = 601;
constexpr std::int32_t RASERR_PHONEBOOK_READ = 602;
constexpr std::int32_t RASERR_PHONEBOOK_WRITE = 603;
constexpr std::int32_t RASERR_ENTRY_EXISTS = 604;
constexpr std::int32_t RASERR_NAME_EMPTY = 605;
constexpr std::int32_t RASERR_NAME_TOO_LONG = 606;
constexpr std::int32_t RASERR_NAME_INVALID = 607;
constexpr std::int32_t RASERR_BAD_DEVICE_TYPE = 608;
constexpr std::int32_t RASERR_BAD_DEVICE = 609;
constexpr std::int32_t RASERR_BAD_USER = 610;
constexpr std::int32_t RASERR_BAD_PEER = 611;
constexpr std::int32_t RASERR_NUMBER_TOO_LONG = 612;
constexpr std::int32_t RASERR_INVALID_NUMBER = 613;
constexpr std::int32_t RASERR_NUMBER_MISSING = 614;
constexpr std::int32_t RASERR_INVALID_SERVICE = 615;
constexpr std::int32_t RASERR_ALREADY_CONNECTED = 616;
constexpr std::int32_t RASERR_PPPD_MISSING = 617;
constexpr std::int32_t RASERR_PPPD_NOT_EXECUTABLE = 618;
constexpr std::int32_t RASERR_PPPD_CRASHED = 619;
constexpr std::int32_t RASERR_TIMEOUT = 620;
constexpr std::int32_t RASERR_NO_REMOTE_ADDRESS = 621;
constexpr std::int32_t RASERR_CANCELLED = 622;   // the operator abandoned the dial
// The entry's file in /etc/ppp/peers, which root writes once.
constexpr std::int32_t RASERR_PEERS_MISSING = 623;
constexpr std::int32_t RASERR_PEERS_OUTDATED = 624;
constexpr std::int32_t RASERR_PEERS_WRITE = 625;

// pppd's exit status n is reported as RASERR_PPPD_EXIT + n (n from 1 to 255).
constexpr std::int32_t RASERR_PPPD_EXIT = 700;

// Longest values the phonebook holds (the fields of the original phonebook
// for name and number); longer values are refused, never cut.
constexpr int RAS_MAX_ENTRY_NAME = 256;
constexpr int RAS_MAX_PHONE_NUMBER = 128;
constexpr int RAS_MAX_USER_NAME = 256;
constexpr int RAS_MAX_DEVICE = 128;
constexpr int RAS_MAX_PEER = 128;

// How long a dial may take until pppd reports the far end's address.
constexpr int RAS_DIAL_TIME_LIMIT_MS = 90000;
