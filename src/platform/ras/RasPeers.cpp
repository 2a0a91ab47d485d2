#include "RasPeers.h"

#include "RasErrors.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kMaxNameLetters = 32;

// pppd's options file syntax: inside double quotes a backslash escapes the
// next character.
QByteArray Quoted(const QString &value)
{
    QByteArray text = value.toUtf8();
    text.replace('\\', "\\\\");
    text.replace('"', "\\\"");
    return '"' + text + '"';
}

// The number comes from the dial's "set" option, unprivileged, and reaches
// the shell only as the value of a quoted variable: it is never read as
// shell text. An empty number ends the script instead of dialling nothing.
QString ChatCommand()
{
    return QStringLiteral("/usr/sbin/chat -v ABORT BUSY ABORT 'NO CARRIER' ABORT 'NO DIALTONE' "
                          "ABORT 'NO ANSWER' '' \"ATDT${%1:?}\" CONNECT ''")
        .arg(QLatin1String(kRasDialNumberVariable));
}

QString ErrnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

QString RasPeersFolder()
{
    const QString folder = qEnvironmentVariable("TESSNAP_PPP_PEERS_DIR");
    return folder.isEmpty() ? QStringLiteral("/etc/ppp/peers") : folder;
}

QString RasPeerName(const RasEntry &entry, uid_t owner)
{
    QString letters;
    for (const QChar c : entry.name) {
        if (letters.size() == kMaxNameLetters)
            break;
        const bool plain = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-');
        letters += plain ? c : QLatin1Char('_');
    }
    const QByteArray hash = QCryptographicHash::hash(entry.name.toUtf8(), QCryptographicHash::Sha256).toHex().left(8);
    return QStringLiteral("tessnap-%1-%2-%3").arg(owner).arg(letters, QString::fromLatin1(hash));
}

QString RasPeersPath(const RasEntry &entry, uid_t owner)
{
    return QDir(RasPeersFolder()).filePath(RasPeerName(entry, owner));
}

QByteArray RasPeersText(const RasEntry &entry, uid_t owner)
{
    QByteArray text;
    text += "# Opzioni privilegiate della voce di accesso remoto " + Quoted(entry.name) + " dell'utente "
        + QByteArray::number(owner) + ",\n# scritte da tessnap-phonebook peers: riscriverle con quel comando.\n";
    // The entry's own peer comes first, so that what follows overrides it.
    if (!entry.peer.isEmpty())
        text += "call " + entry.peer.toUtf8() + '\n';
    if (entry.kind() == RasDeviceKind::Pppoe) {
        // A peer of the entry's own loads the plugin, as PPPoE peers do.
        if (entry.peer.isEmpty())
            text += "plugin pppoe.so\n";
        text += (entry.device.startsWith(QLatin1String("nic-")) ? entry.device : QStringLiteral("nic-") + entry.device)
                    .toUtf8()
            + '\n';
        if (!entry.phoneNumber.isEmpty())
            text += "rp_pppoe_service " + Quoted(entry.phoneNumber) + '\n';
    } else {
        text += entry.device.toUtf8() + "\n115200\n";
        text += "connect " + Quoted(ChatCommand()) + '\n';
    }
    // The unit authenticates nobody; Debian's /etc/ppp/options asks for it.
    text += "noauth\n";
    // The far end's address is read from pppd's log on its standard output.
    text += "logfd 1\n";
    return text;
}

std::int32_t CheckRasPeersFile(const RasEntry &entry, uid_t owner)
{
    QFile file(RasPeersPath(entry, owner));
    if (!file.open(QIODevice::ReadOnly))
        return RASERR_PEERS_MISSING;
    // A file far larger than ours cannot be ours.
    const QByteArray wanted = RasPeersText(entry, owner);
    return file.read(wanted.size() + 1) == wanted ? 0 : RASERR_PEERS_OUTDATED;
}

std::int32_t WriteRasPeersFile(const RasEntry &entry, uid_t owner, QString *detail)
{
    const QString path = RasPeersPath(entry, owner);
    const QByteArray finalName = QFile::encodeName(path);
    const QByteArray tempName = finalName + ".tmp";
    const QByteArray text = RasPeersText(entry, owner);

    auto fail = [&](int error) {
        if (detail)
            *detail = ErrnoText(error);
        return RASERR_PEERS_WRITE;
    };
    // A stale temporary file of ours is replaced; a link there is not followed.
    if (::unlink(tempName.constData()) != 0 && errno != ENOENT)
        return fail(errno);
    const int fd = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return fail(errno);
    qsizetype written = 0;
    int error = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.constData() + written, size_t(text.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        written += n;
    }
    // The umask must not decide who may read it: pppd reads it as root, the
    // dial's check as the operator.
    if (!error && ::fchmod(fd, 0644) != 0)
        error = errno;
    if (!error && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && !error)
        error = errno;
    if (!error && ::rename(tempName.constData(), finalName.constData()) != 0)
        error = errno;
    if (error) {
        ::unlink(tempName.constData());
        return fail(error);
    }
    return 0;
}

std::int32_t RemoveRasPeersFile(const RasEntry &entry, uid_t owner, QString *detail)
{
    if (::unlink(QFile::encodeName(RasPeersPath(entry, owner)).constData()) == 0 || errno == ENOENT)
        return 0;
    if (detail)
        *detail = ErrnoText(errno);
    return RASERR_PEERS_WRITE;
}
