/*
 * Checks a phonebook entry one field group at a time and turns its device type into a kind. Each
 * check gives 0 or the RASERR_ code of the first fault it meets. check runs them in the order
 * name, properties, number, so the first failing group decides the code. kind picks both the
 * device pattern and how the number is judged.
 */
#include "RasEntry.h"

#include "RasErrors.h"

#include <QRegularExpression>

namespace {

bool HasControlCharacter(const QString &text)
{
    for (const QChar c : text) {
        // Other_Control covers the C0 and C1 controls, such as tab, newline and DEL; format
        // characters and other categories pass.
        if (c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

bool Matches(const QString &text, const QRegularExpression &pattern)
{
    return pattern.match(text).hasMatch();
}

} // namespace

RasDeviceKind RasEntry::kind() const
{
    // The case is ignored, so "Modem" or "PPPOE" are accepted too; an empty or any other type is
    // Unknown.
    if (deviceType.compare(QLatin1String("modem"), Qt::CaseInsensitive) == 0)
        return RasDeviceKind::Modem;
    if (deviceType.compare(QLatin1String("isdn"), Qt::CaseInsensitive) == 0)
        return RasDeviceKind::Isdn;
    if (deviceType.compare(QLatin1String("PPPoE"), Qt::CaseInsensitive) == 0)
        return RasDeviceKind::Pppoe;
    return RasDeviceKind::Unknown;
}

std::int32_t RasEntry::checkName() const
{
    if (name.isEmpty())
        return RASERR_NAME_EMPTY;
    if (name.size() > RAS_MAX_ENTRY_NAME)
        return RASERR_NAME_TOO_LONG;
    if (HasControlCharacter(name))
        return RASERR_NAME_INVALID;
    return 0;
}

std::int32_t RasEntry::checkProperties() const
{
    // Each value becomes one pppd argument of its own; the patterns also keep
    // a value from reading as another pppd option.
    static const QRegularExpression serialPort(QStringLiteral("^/dev/[A-Za-z0-9._/+-]+$"));
    static const QRegularExpression interfaceName(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9._-]{0,14}$"));
    static const QRegularExpression peerName(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9._-]*$"));

    const RasDeviceKind deviceKind = kind();
    if (deviceKind == RasDeviceKind::Unknown)
        return RASERR_BAD_DEVICE_TYPE;
    // For PPPoE the device must be an interface name of 1 to 15 characters; otherwise it must be a
    // path under /dev. "/dev/../etc/x" fits the pattern but fails on the "/../" test.
    if (device.size() > RAS_MAX_DEVICE || device.contains(QLatin1String("/../"))
        || !Matches(device, deviceKind == RasDeviceKind::Pppoe ? interfaceName : serialPort))
        return RASERR_BAD_DEVICE;
    if (userName.size() > RAS_MAX_USER_NAME || HasControlCharacter(userName))
        return RASERR_BAD_USER;
    // An empty peer skips both tests; a non-empty one must not start with "-" or ".".
    if (!peer.isEmpty() && (peer.size() > RAS_MAX_PEER || !Matches(peer, peerName)))
        return RASERR_BAD_PEER;
    return 0;
}

std::int32_t RasEntry::checkNumber(const QString &number) const
{
    // Dialable characters, and the ones people write to make a number
    // readable, which the dial removes; nothing a shell or chat gives meaning
    // to may reach the modem.
    static const QRegularExpression dialable(QStringLiteral("^[0-9*#+,WPTwpt ()./-]*$"));

    if (number.size() > RAS_MAX_PHONE_NUMBER)
        return RASERR_NUMBER_TOO_LONG;
    // The length limit holds for both kinds. A service name only has to be free of control
    // characters, while the dialable pattern also accepts an empty number.
    if (kind() == RasDeviceKind::Pppoe)
        return HasControlCharacter(number) ? RASERR_INVALID_SERVICE : 0;
    return Matches(number, dialable) ? 0 : RASERR_INVALID_NUMBER;
}

std::int32_t RasEntry::check() const
{
    if (const std::int32_t code = checkName())
        return code;
    if (const std::int32_t code = checkProperties())
        return code;
    return checkNumber(phoneNumber);
}
