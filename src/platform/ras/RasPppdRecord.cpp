#include "RasPppdRecord.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr int kTerminateWaitMs = 3000;
constexpr int kKillWaitMs = 2000;
const QString kPrefix = QStringLiteral("tessnap-pppd-");

QString Folder()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

QString RecordPath(qint64 owner)
{
    return QDir(Folder()).filePath(kPrefix + QString::number(owner));
}

QByteArray ReadProc(qint64 pid, const char *name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Start time since boot in clock ticks, 0 when there is no such live process
// of this user. With the boot, pid and start time name one process for good.
quint64 StartTime(qint64 pid)
{
    if (pid <= 0)
        return 0;
    // The name in parentheses may hold anything; the fields follow the last ')'.
    const QByteArray stat = ReadProc(pid, "stat");
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return 0;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    if (fields.size() < 20 || fields.at(0) == "Z" || fields.at(0) == "X")
        return 0;
    // A setuid pppd keeps the real user id of the one who ran it.
    for (const QByteArray &line : ReadProc(pid, "status").split('\n')) {
        if (line.startsWith("Uid:")) {
            const QList<QByteArray> ids = line.mid(4).simplified().split(' ');
            if (ids.isEmpty() || ids.at(0).toULongLong() != ::getuid())
                return 0;
        }
    }
    return fields.at(19).toULongLong();
}

QByteArray BootId()
{
    QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
}

// The executable when /proc shows it; a setuid pppd hides it from its user,
// whose program name in the command line then has to do.
bool RunsProgram(qint64 pid, const QByteArray &executable, const QByteArray &program)
{
    const QString link = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
    if (!link.isEmpty())
        return QFile::encodeName(link) == executable;
    const QByteArray commandLine = ReadProc(pid, "cmdline");
    return !commandLine.isEmpty() && commandLine.left(commandLine.indexOf('\0')) == program;
}

struct Record
{
    QByteArray boot;
    qint64 owner = 0;
    quint64 ownerStart = 0;
    qint64 pppd = 0;
    quint64 pppdStart = 0;
    QByteArray program;
    QByteArray executable;
};

bool Parse(const QByteArray &text, Record &record)
{
    for (const QByteArray &line : text.split('\n')) {
        const qsizetype space = line.indexOf(' ');
        const QByteArray key = line.left(space);
        const QByteArray value = space < 0 ? QByteArray() : line.mid(space + 1);
        const QList<QByteArray> numbers = value.split(' ');
        if (key == "boot")
            record.boot = value;
        else if (key == "owner" && numbers.size() == 2) {
            record.owner = numbers.at(0).toLongLong();
            record.ownerStart = numbers.at(1).toULongLong();
        } else if (key == "pppd" && numbers.size() == 2) {
            record.pppd = numbers.at(0).toLongLong();
            record.pppdStart = numbers.at(1).toULongLong();
        }
        else if (key == "program")
            record.program = value;
        else if (key == "executable")
            record.executable = value;
    }
    return record.owner > 0 && record.ownerStart && record.pppd > 0 && record.pppdStart && !record.program.isEmpty();
}

bool WaitGone(int pidfd, int milliseconds)
{
    pollfd watched{pidfd, POLLIN, 0};
    int ready;
    do
        ready = ::poll(&watched, 1, milliseconds);
    while (ready < 0 && errno == EINTR);
    return ready > 0;
}

// Called through syscall: this glibc's header lacks C linkage for C++.
int PidfdOpen(qint64 pid)
{
    return int(::syscall(SYS_pidfd_open, pid_t(pid), 0u));
}

void PidfdSignal(int pidfd, int signal)
{
    ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0u);
}

enum class Outcome { Gone, HungUp, Stays };

// The pidfd names the process itself: checked first, it cannot be another
// process that took over the pid by the time the signal is sent.
Outcome HangUp(const Record &record)
{
    const int pidfd = PidfdOpen(record.pppd);
    if (pidfd < 0)
        return errno == ESRCH ? Outcome::Gone : Outcome::Stays;
    // Another process under that pid means ours has ended.
    Outcome outcome = Outcome::Gone;
    if (StartTime(record.pppd) == record.pppdStart && RunsProgram(record.pppd, record.executable, record.program)) {
        PidfdSignal(pidfd, SIGTERM);
        bool gone = WaitGone(pidfd, kTerminateWaitMs);
        if (!gone) {
            PidfdSignal(pidfd, SIGKILL);
            gone = WaitGone(pidfd, kKillWaitMs);
        }
        outcome = gone ? Outcome::HungUp : Outcome::Stays;
    }
    ::close(pidfd);
    return outcome;
}

} // namespace

bool RecordPppd(qint64 pid, const QString &program)
{
    const quint64 start = StartTime(pid);
    const quint64 ownStart = StartTime(::getpid());
    if (!start || !ownStart || Folder().isEmpty())
        return false;
    QSaveFile file(RecordPath(::getpid()));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("boot " + BootId() + '\n');
    file.write("owner " + QByteArray::number(::getpid()) + ' ' + QByteArray::number(ownStart) + '\n');
    file.write("pppd " + QByteArray::number(pid) + ' ' + QByteArray::number(start) + '\n');
    file.write("program " + QFile::encodeName(program) + '\n');
    file.write("executable " + QFile::encodeName(QFileInfo(program).canonicalFilePath()) + '\n');
    return file.commit();
}

void ForgetPppd(qint64 pid)
{
    QFile file(RecordPath(::getpid()));
    Record record;
    if (file.open(QIODevice::ReadOnly) && Parse(file.readAll(), record) && record.pppd == pid)
        file.remove();
}

QList<qint64> HangUpLeftPppd()
{
    QList<qint64> hungUp;
    const QString folder = Folder();
    if (folder.isEmpty())
        return hungUp;
    const QByteArray boot = BootId();
    const QDir dir(folder);
    for (const QString &name : dir.entryList({kPrefix + QLatin1Char('*')}, QDir::Files)) {
        QFile file(dir.filePath(name));
        Record record;
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const bool valid = Parse(file.read(4096), record);
        file.close();
        if (valid && record.boot == boot) {
            // A run of ours still going keeps its pppd.
            if (StartTime(record.owner) == record.ownerStart)
                continue;
            const Outcome outcome = HangUp(record);
            if (outcome == Outcome::Stays)
                continue;   // the next start tries again
            if (outcome == Outcome::HungUp)
                hungUp.append(record.pppd);
        }
        file.remove();
    }
    return hungUp;
}
