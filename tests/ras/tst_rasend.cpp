// No pppd outlives the program: every end it sees hangs up, and the next
// start hangs up what a run that ended unseen left, and only that.

#include "COrmaNivarelApp.h"
#include "PromptRecorder.h"
#include "RasEntry.h"
#include "RasPeers.h"
#include "RasPhonebook.h"
#include "RasPppdRecord.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// kill with signal 0 only checks whether the pid exists and sends nothing. ESRCH means no process
// has that pid; EPERM counts as present. A zombie not yet reaped still answers, so "gone" here
// means both exited and reaped.
bool ProcessGone(qint64 pid)
{
    return ::kill(pid_t(pid), 0) == -1 && errno == ESRCH;
}

// A failed test leaves no stand-in pppd behind either.
void EndAfterTest(qint64 pid)
{
    // Pid 0 and negative pids are skipped because kill would then signal a whole process group.
    // waitpid only reaps the process when it is this process's child. A pppd becomes our child
    // through the subreaper setting once the program that started it has died.
    if (pid > 0 && !ProcessGone(pid)) {
        ::kill(pid_t(pid), SIGKILL);
        ::waitpid(pid_t(pid), nullptr, 0);
    }
}

// Reads field 22 of /proc/<pid>/stat, the start time in clock ticks since boot. The command name
// in parentheses may itself hold spaces or ')', so parsing starts after the last ')'. The +2 skips
// ") ", so index 0 is the state field (field 3) and index 19 is field 22. If the file is
// unreadable or too short, the result is empty.
QByteArray StartTime(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray stat = file.readAll();
    return stat.mid(stat.lastIndexOf(')') + 2).split(' ').value(19);
}

// The kernel gives a new id at each boot, so a record written before a reboot can be told apart.
// The result is empty if the file cannot be read.
QByteArray BootId()
{
    QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
}

} // namespace

// Each test runs a program that dials through the pppd named by FAKE_PPPD. It then checks what
// becomes of that pppd and of the tessnap-pppd-* records in the runtime folder.
class TestRasEnd final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void endSignalHangsUp_data();
    void endSignalHangsUp();
    void killedRunsPppdHungUpAtNextStart();
    void onlyThatVeryPppdIsTouched_data();
    void onlyThatVeryPppdIsTouched();

private:
    qint64 startConnected(QProcess &child);
    QStringList records() const;

    // Holds the config, peers and runtime folders, so no test touches the user's own.
    QTemporaryDir m_dir;
    QString m_strRuntime;
};

// Config, peers and runtime folders are all redirected through environment variables. Child
// processes inherit these, so the program under test and the tests agree on every path.
void TestRasEnd::initTestCase()
{
    QVERIFY(m_dir.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("config"))));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.filePath(QStringLiteral("config")));
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("peers")));
    qputenv("TESSNAP_PPP_PEERS_DIR", QFile::encodeName(m_dir.filePath(QStringLiteral("peers"))));
    m_strRuntime = m_dir.filePath(QStringLiteral("runtime"));
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("runtime")));
    // The XDG base directory spec asks for a runtime folder that only its owner can enter, so the
    // folder is made to match.
    QVERIFY(QFile::setPermissions(m_strRuntime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_strRuntime));
    qputenv("FAKE_PPPD_IGNORE_TERM", "0");

    const RasEntry entry = [] {
        RasEntry isdn;
        isdn.name = QStringLiteral("ISDN");
        isdn.deviceType = QStringLiteral("isdn");
        isdn.device = QStringLiteral("/dev/ttyUSB0");
        isdn.phoneNumber = QStringLiteral("0212345");
        return isdn;
    }();
    RasPhonebook phonebook;
    // The dial in startConnected needs both the "ISDN" phonebook entry and its peers file to
    // exist.
    QCOMPARE(phonebook.save(entry), 0);
    QCOMPARE(WriteRasPeersFile(entry, ::getuid()), 0);

    // A pppd whose program is killed comes to us, as it would to init, so
    // that the test sees how it ends.
    QCOMPARE(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
}

// Removes only the record files, so each test starts with none and can compare records() exactly.
void TestRasEnd::cleanup()
{
    QDir runtime(m_strRuntime);
    for (const QString &name : records())
        runtime.remove(name);
}

// Starts the dialling program with FAKE_PPPD as pppd, entry "ISDN" and "stay". It waits until a
// whole line has arrived or 20 s pass without output. The first line must be "connected <pid>":
// for "connected 4242" the result is 4242. Anything else, including a timeout or a "failed" line,
// gives 0, which every caller rejects with pppd > 0.
qint64 TestRasEnd::startConnected(QProcess &child)
{
    child.start(QStringLiteral(RAS_CHILD), {QStringLiteral(FAKE_PPPD), QStringLiteral("ISDN"), QStringLiteral("stay")});
    while (!child.canReadLine() && child.waitForReadyRead(20000)) {
    }
    const QList<QByteArray> words = child.readLine().trimmed().split(' ');
    return words.size() == 2 && words.at(0) == "connected" ? words.at(1).toLongLong() : 0;
}

QStringList TestRasEnd::records() const
{
    // Returns bare file names, not paths.
    return QDir(m_strRuntime).entryList({QStringLiteral("tessnap-pppd-*")}, QDir::Files);
}

// Each signal is one that ends a run which the program sees and can still handle.
void TestRasEnd::endSignalHangsUp_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGHUP") << SIGHUP;
}

void TestRasEnd::endSignalHangsUp()
{
    QFETCH(int, signal);
    QProcess child;
    const qint64 pppd = startConnected(child);
    QVERIFY(pppd > 0);
    const auto guard = qScopeGuard([pppd] { EndAfterTest(pppd); });
    // There is one record while connected, named after the dialling program's own pid rather than
    // pppd's.
    QCOMPARE(records(), QStringList{QStringLiteral("tessnap-pppd-%1").arg(child.processId())});

    // The signal is sent with kill rather than QProcess::terminate, so SIGINT and SIGHUP are tried
    // as well as SIGTERM.
    QCOMPARE(::kill(pid_t(child.processId()), signal), 0);
    QVERIFY(child.waitForFinished(20000));
    // A normal exit with code 128 + signal (143 for SIGTERM's 15) shows the program caught the
    // signal and left by itself. A process killed by the signal would give CrashExit instead.
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 128 + signal);
    // Hung up and reaped by the program itself: an orphan would have come to us.
    QVERIFY(ProcessGone(pppd));
    QCOMPARE(records(), QStringList());
}

// SIGKILL cannot be caught, so the program cannot hang up. Its pppd must outlive it and be found
// through the record at the next start.
void TestRasEnd::killedRunsPppdHungUpAtNextStart()
{
    QProcess child;
    const qint64 pppd = startConnected(child);
    QVERIFY(pppd > 0);
    const auto guard = qScopeGuard([pppd] { EndAfterTest(pppd); });
    child.kill();
    QVERIFY(child.waitForFinished(20000));
    // The pppd is still alive and is now this process's child, through the subreaper.
    QVERIFY(!ProcessGone(pppd));

    PromptRecorder prompts;
    COrmaNivarelApp::HangUpLeftBehind();
    QCOMPARE(prompts.messages.size(), 1);
    // Exactly one prompt is shown, and it names the pid of the pppd that was hung up.
    QVERIFY2(prompts.lastText().contains(QStringLiteral("processo %1").arg(pppd)), qPrintable(prompts.lastText()));
    int status = 0;
    QCOMPARE(::waitpid(pid_t(pppd), &status, 0), pid_t(pppd));
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 5);   // pppd's status for a link ended by a signal
    QCOMPARE(records(), QStringList());

    // The record was removed by the first call, so a second call finds nothing and shows no
    // further prompt.
    COrmaNivarelApp::HangUpLeftBehind();
    QCOMPARE(prompts.messages.size(), 1);
}

// "differs" names the one record field made not to match the running pppd; an empty value means
// all fields match. When the owning program is still running, the record is left alone. For any
// other mismatch the record is dropped but the process is not touched.
void TestRasEnd::onlyThatVeryPppdIsTouched_data()
{
    QTest::addColumn<QString>("differs");
    QTest::addColumn<bool>("hungUp");
    QTest::addColumn<bool>("recordKept");

    QTest::newRow("nothing: its program is gone") << QString() << true << false;
    QTest::newRow("its program still runs") << "owner" << false << true;
    QTest::newRow("start time: another process under that pid") << "start" << false << false;
    QTest::newRow("program") << "program" << false << false;
    QTest::newRow("boot") << "boot" << false << false;
}

void TestRasEnd::onlyThatVeryPppdIsTouched()
{
    QFETCH(QString, differs);
    QFETCH(bool, hungUp);
    QFETCH(bool, recordKept);

    // This pppd is started directly by the test, with nodetach, so the test is its parent and can
    // check its state and exit code.
    QProcess pppd;
    pppd.start(QStringLiteral(FAKE_PPPD), {QStringLiteral("nodetach")});
    // Its first output is taken as the sign that it is running and that its /proc entry is
    // readable.
    QVERIFY(pppd.waitForReadyRead(20000));
    const qint64 pid = pppd.processId();
    const QByteArray start = StartTime(pid);
    QVERIFY(!start.isEmpty());

    const QByteArray program = differs == QLatin1String("program") ? QByteArray("/usr/sbin/pppd") : QByteArray(FAKE_PPPD);
    QByteArray text;
    text += "boot " + (differs == QLatin1String("boot") ? QByteArray("another") : BootId()) + '\n';
    // By default the owner is "999999999 1", a pid above the largest Linux allows, so the owner
    // counts as gone. The "owner" row instead writes the test's own pid and start time, so the
    // owner is still running.
    text += differs == QLatin1String("owner") ? "owner " + QByteArray::number(::getpid()) + ' ' + StartTime(::getpid()) + '\n'
                                              : QByteArray("owner 999999999 1\n");
    text += "pppd " + QByteArray::number(pid) + ' '
        + (differs == QLatin1String("start") ? QByteArray::number(start.toULongLong() + 1) : start) + '\n';
    text += "program " + program + '\n';
    // Records the canonical path of the program. For /usr/sbin/pppd, QFileInfo gives an empty path
    // when it is absent.
    text += "executable " + QFile::encodeName(QFileInfo(QString::fromLocal8Bit(program)).canonicalFilePath()) + '\n';
    // The record file name carries the owner pid, as the records in the tests above carry the
    // dialling program's pid.
    QFile record(QDir(m_strRuntime).filePath(QStringLiteral("tessnap-pppd-999999999")));
    QVERIFY(record.open(QIODevice::WriteOnly));
    record.write(text);
    record.close();

    // The result lists the pids that were hung up: just this one when every field matched,
    // otherwise none.
    QCOMPARE(HangUpLeftPppd(), hungUp ? QList<qint64>{pid} : QList<qint64>());
    QCOMPARE(record.exists(), recordKept);
    if (hungUp) {
        QVERIFY(pppd.waitForFinished(20000));
        // 5 is pppd's status for a link ended by a signal, as killedRunsPppdHungUpAtNextStart also
        // checks.
        QCOMPARE(pppd.exitCode(), 5);
    } else {
        QCOMPARE(pppd.state(), QProcess::Running);
        pppd.kill();
        QVERIFY(pppd.waitForFinished(20000));
    }
}

QTEST_MAIN(TestRasEnd)
#include "tst_rasend.moc"
