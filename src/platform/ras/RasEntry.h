#pragma once
// One entry of the Remote Access phonebook. There is no password: pppd takes
// it from its own secrets files.

#include <QString>

#include <cstdint>

enum class RasDeviceKind { Unknown, Modem, Isdn, Pppoe };

struct RasEntry
{
    QString name;
    QString deviceType;     // "modem", "isdn" or "PPPoE", any letter case
    QString device;         // serial port (/dev/...), or network interface for PPPoE
    QString phoneNumber;    // for PPPoE the service name; may be empty
    QString userName;       // may be empty
    bool remoteDefaultGateway = false;
    QString peer;           // file in /etc/ppp/peers applied first; may be empty

    RasDeviceKind kind() const;

    // Each gives 0 or the RASERR_ code of the first fault.
    std::int32_t checkName() const;
    std::int32_t checkProperties() const;   // type, device, user, peer
    std::int32_t checkNumber(const QString &number) const;
    std::int32_t check() const;             // all of the above, with the own number
};
