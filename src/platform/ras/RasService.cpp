#include "RasService.h"

#include "RasConnection.h"
#include "RasErrors.h"
#include "RasPeers.h"
#include "RasPhonebook.h"

#include <QFileInfo>

#include <memory>

#include <unistd.h>

HRASCONN g_hRasConn = nullptr;
std::int32_t g_nRasError = 0;

namespace {

QString s_strPppdProgram = QStringLiteral("/usr/sbin/pppd");

// What the modem is sent: the other characters only make a number readable.
QString DialDigits(const QString &number)
{
    QString digits;
    for (const QChar c : number) {
        if (!QStringView(u" -/.()").contains(c))
            digits += c;
    }
    return digits;
}

// Only unprivileged options: the privileged ones are in the entry's peers
// file, which comes first so that ours override what it leaves open.
QStringList PppdArguments(const RasEntry &entry)
{
    QStringList arguments{QStringLiteral("call"), RasPeerName(entry, ::getuid())};
    // The remote default gateway option is cleared on every dial.
    arguments << QStringLiteral("nodetach") << QStringLiteral("noipdefault") << QStringLiteral("nodefaultroute");
    if (!entry.userName.isEmpty())
        arguments << QStringLiteral("user") << entry.userName;
    if (entry.kind() != RasDeviceKind::Pppoe)
        arguments << QStringLiteral("set")
                  << QStringLiteral("%1=%2").arg(QLatin1String(kRasDialNumberVariable), DialDigits(entry.phoneNumber));
    return arguments;
}

ConnResult Fail(ConnResult result, std::int32_t error)
{
    g_nRasError = error;
    return result;
}

} // namespace

ConnResult DialRasEntry(const QString &entryName, const QString *phoneNumber, std::uint32_t &address)
{
    // The dial parameters: the entry itself.
    if (entryName.size() > RAS_MAX_ENTRY_NAME)
        return Fail(CONNERR_RAS_DIALPARAMS, RASERR_NAME_TOO_LONG);
    RasPhonebook phonebook;
    if (!phonebook.load())
        return Fail(CONNERR_RAS_DIALPARAMS, RASERR_PHONEBOOK_READ);
    const RasEntry *found = phonebook.find(entryName);
    if (!found)
        return Fail(CONNERR_RAS_DIALPARAMS, RASERR_ENTRY_NOT_FOUND);
    RasEntry entry = *found;

    // Its properties.
    if (const std::int32_t code = entry.checkProperties())
        return Fail(CONNERR_RAS_PROPERTIES, code);

    // The entry keeps the number given and loses the default gateway
    // option. An empty number replaces nothing, and a number that could not
    // be dialled is refused before it is stored.
    if (phoneNumber && !phoneNumber->isEmpty()) {
        if (const std::int32_t code = entry.checkNumber(*phoneNumber))
            return Fail(CONNERR_RAS_DIAL, code);
        entry.phoneNumber = *phoneNumber;
    }
    entry.remoteDefaultGateway = false;
    phonebook.save(entry, entry.name);   // a failed write does not stop the dial

    if (const std::int32_t code = entry.checkNumber(entry.phoneNumber))
        return Fail(CONNERR_RAS_DIAL, code);
    if (entry.kind() != RasDeviceKind::Pppoe && DialDigits(entry.phoneNumber).isEmpty())
        return Fail(CONNERR_RAS_DIAL, RASERR_NUMBER_MISSING);
    if (g_hRasConn)
        return Fail(CONNERR_RAS_DIAL, RASERR_ALREADY_CONNECTED);
    // One outside group dip can read no peers file either: tell them what
    // they lack first.
    const QFileInfo pppd(s_strPppdProgram);
    if (!pppd.exists())
        return Fail(CONNERR_RAS_DIAL, RASERR_PPPD_MISSING);
    if (!pppd.isExecutable())
        return Fail(CONNERR_RAS_DIAL, RASERR_PPPD_NOT_EXECUTABLE);
    // pppd would refuse the privileged options anyway; say what to do instead.
    if (const std::int32_t code = CheckRasPeersFile(entry, ::getuid()))
        return Fail(CONNERR_RAS_DIAL, code);
    auto connection = std::make_unique<RasConnection>();
    switch (connection->dial(s_strPppdProgram, PppdArguments(entry))) {
    case RasConnection::DialEnd::DialFailed:
        return Fail(CONNERR_RAS_DIAL, connection->error());
    case RasConnection::DialEnd::NoProjection:   // the far end's address never came
        return Fail(CONNERR_RAS_PROJECTION, connection->error());
    case RasConnection::DialEnd::Connected:
        break;
    }

    address = connection->remoteAddress();
    g_hRasConn = connection.release();
    return 0;
}

void HangUpRas()
{
    if (!g_hRasConn)
        return;
    const std::unique_ptr<RasConnection> connection(g_hRasConn);
    connection->hangUp();
    g_hRasConn = nullptr;
}

void SetPppdProgram(const QString &path)
{
    s_strPppdProgram = path;
}

QString PppdProgram()
{
    return s_strPppdProgram;
}
