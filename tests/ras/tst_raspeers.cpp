// The peers file of an entry: its name, how it is written, the phonebook
// tool's commands, and the real pppd, run by an ordinary member of dip, as
// the judge of what it holds and of the dial's own options.

#include "RasErrors.h"
#include "RasPeers.h"
#include "RasPhonebook.h"
#include "RasService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

Q_DECLARE_METATYPE(RasEntry)

namespace {

// Fields not given keep RasEntry's defaults; the peer is empty unless passed.
RasEntry Entry(const QString &name, const QString &type, const QString &device, const QString &number,
               const QString &peer = QString())
{
    RasEntry entry;
    entry.name = name;
    entry.deviceType = type;
    entry.device = device;
    entry.phoneNumber = number;
    entry.peer = peer;
    return entry;
}

// The lines pppd reads as options.
QStringList OptionLines(const QByteArray &text)
{
    // Skips empty lines and lines starting with '#', keeping the order, so tests compare only what
    // pppd parses as options.
    QStringList lines;
    for (const QString &line : QString::fromUtf8(text).split('\n', Qt::SkipEmptyParts)) {
        if (!line.startsWith('#'))
            lines << line;
    }
    return lines;
}

// Standard output and standard error are merged into one stream. The result is -1 when the process
// does not finish within 30 s, fails to start, or crashes. Otherwise it is the exit code, and
// output is filled only in that case.
int Run(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment,
        QByteArray *output = nullptr)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(30000))
        return -1;
    if (output)
        *output = process.readAll();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

} // namespace

// These tests check the peers file that root writes for an entry, using the library calls, the
// phonebook tool run as a separate process, and the real pppd.
class TestRasPeers final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void nameStaysInFolder();
    void contents_data();
    void contents();
    void writtenWhole();
    void checkedAgainstEntry();
    void toolCommands();
    void realPppdAcceptsPeersFile_data();
    void realPppdAcceptsPeersFile();

private:
    int tool(const QStringList &arguments, QByteArray *output = nullptr) const;

    QTemporaryDir m_dir;
    // The redirected peers folder that RasPeersPath points into for every test except the one with
    // the real pppd.
    QString m_strPeers;
};

void TestRasPeers::initTestCase()
{
    QVERIFY(m_dir.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("config"))));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.filePath(QStringLiteral("config")));
    m_strPeers = m_dir.filePath(QStringLiteral("peers"));
    qputenv("TESSNAP_PPP_PEERS_DIR", QFile::encodeName(m_strPeers));
}

// Each test starts with an empty peers folder and no phonebook. removeRecursively also returns
// true when the folder is already absent.
void TestRasPeers::init()
{
    QVERIFY(QDir(m_strPeers).removeRecursively());
    QVERIFY(QDir().mkpath(m_strPeers));
    QFile::remove(RasPhonebook::fileName());
}

int TestRasPeers::tool(const QStringList &arguments, QByteArray *output) const
{
    // qputenv changes this process's environment, so the tool inherits the redirected config and
    // peers folders.
    return Run(QStringLiteral(PHONEBOOK_TOOL), arguments, QProcessEnvironment::systemEnvironment(), output);
}

void TestRasPeers::nameStaysInFolder()
{
    // pppd refuses a name that begins with / or holds a .. component; ours
    // hold neither, and never a character a shell or pppd reads.
    static const QRegularExpression safe(QStringLiteral("^tessnap-1000-[A-Za-z0-9_-]{1,32}-[0-9a-f]{8}$"));
    const QStringList names = {"ISDN", "a b", "a_b", "A b", "../../etc/shadow", "/etc/shadow", "..", "-rf",
                               "Milano è", "Milano é", "名前", "名字", QString(256, 'x'), QString(255, 'x') + 'y',
                               "$(id)", "a\\b", "a/b", "a.b"};
    QSet<QString> seen;
    for (const QString &name : names) {
        const RasEntry entry = Entry(name, "isdn", "/dev/ttyS0", "1");
        const QString peer = RasPeerName(entry, 1000);
        QVERIFY2(safe.match(peer).hasMatch(), qPrintable(peer));
        QCOMPARE(RasPeerName(entry, 1000), peer);   // stable
        // The file lies directly in the peers folder, whatever the entry name holds.
        QCOMPARE(QFileInfo(RasPeersPath(entry, 1000)).absolutePath(), QFileInfo(m_strPeers).absoluteFilePath());
        QVERIFY2(!seen.contains(peer), qPrintable(name));
        seen.insert(peer);
        // Another user's entry of the same name has its own file.
        QVERIFY(RasPeerName(entry, 1001) != peer);
    }
}

void TestRasPeers::contents_data()
{
    QTest::addColumn<RasEntry>("entry");
    QTest::addColumn<QStringList>("options");

    // The number is not written into the file. The shell that pppd runs the connect string with
    // reads it from TESSNAP_DIAL_NUMBER, and ":?" makes it fail when the variable is unset or
    // empty. This is why one file serves every number in checkedAgainstEntry.
    const QString connect = QStringLiteral(
        "connect \"/usr/sbin/chat -v ABORT BUSY ABORT 'NO CARRIER' ABORT 'NO DIALTONE' ABORT 'NO ANSWER' '' "
        "\\\"ATDT${TESSNAP_DIAL_NUMBER:?}\\\" CONNECT ''\"");
    QTest::newRow("modem") << Entry("Analogico", "modem", "/dev/ttyS0", "0212345")
                           << QStringList{"/dev/ttyS0", "115200", connect, "noauth", "logfd 1"};
    // The type is matched without regard to case, so "ISDN" and "pppoe" behave like "isdn" and
    // "PPPoE". An entry's own peer comes first as "call <peer>".
    QTest::newRow("isdn with its own peer first")
        << Entry("ISDN", "ISDN", "/dev/ttyUSB0", "0212345", "provider")
        << QStringList{"call provider", "/dev/ttyUSB0", "115200", connect, "noauth", "logfd 1"};
    // Quotes and backslashes in the service are escaped and the whole value is quoted, so pppd
    // reads it as one word.
    QTest::newRow("PPPoE, a service pppd must read as one word")
        << Entry("PPPoE", "PPPoE", "eth0", "orma \"uno\" \\ due")
        << QStringList{"plugin pppoe.so", "nic-eth0", "rp_pppoe_service \"orma \\\"uno\\\" \\\\ due\"", "noauth",
                       "logfd 1"};
    QTest::newRow("PPPoE with its own peer, which loads the plugin")
        << Entry("PPPoE", "PPPoE", "eth0", "", "dsl-provider")
        << QStringList{"call dsl-provider", "nic-eth0", "noauth", "logfd 1"};
    // An interface name that already starts with "nic-" is written as is, while "eth0" gets the
    // prefix. With no service there is no rp_pppoe_service line.
    QTest::newRow("PPPoE, no service") << Entry("PPPoE", "pppoe", "nic-enp3s0", "")
                                       << QStringList{"plugin pppoe.so", "nic-enp3s0", "noauth", "logfd 1"};
}

void TestRasPeers::contents()
{
    QFETCH(RasEntry, entry);
    QFETCH(QStringList, options);
    QCOMPARE(OptionLines(RasPeersText(entry, ::getuid())), options);
}

// Checks that the file replaces whatever stands at its path and is never written through a link.
void TestRasPeers::writtenWhole()
{
    const RasEntry entry = Entry("ISDN", "isdn", "/dev/ttyS0", "1");
    const QString path = RasPeersPath(entry, ::getuid());
    // A link in its place, or in the place of the temporary file, is replaced,
    // never followed to the file it names.
    const QString victim = m_dir.filePath(QStringLiteral("victim"));
    QFile file(victim);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("keep\n");
    file.close();
    // Links are placed both at the final path and at path + ".tmp", and each points to the file
    // that must keep "keep\n".
    QVERIFY(QFile::link(victim, path));
    QVERIFY(QFile::link(victim, path + QStringLiteral(".tmp")));

    // A tight umask is set during the write, yet mode 0644 is expected below, so the file's mode
    // must not come from the umask. The old umask is put back at once.
    const mode_t umask = ::umask(077);
    QString detail;
    QCOMPARE(WriteRasPeersFile(entry, ::getuid(), &detail), 0);
    ::umask(umask);
    QVERIFY(detail.isEmpty());

    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("keep\n"));
    file.close();
    struct stat status = {};
    QCOMPARE(::lstat(QFile::encodeName(path).constData(), &status), 0);
    QVERIFY(S_ISREG(status.st_mode));
    QCOMPARE(status.st_mode & 07777, mode_t(0644));
    // Only the peers file remains, so no ".tmp" name is left behind. QDir::System also lists links
    // whose target is missing.
    QCOMPARE(QDir(m_strPeers).entryList(QDir::Files | QDir::System), QStringList{QFileInfo(path).fileName()});
    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), RasPeersText(entry, ::getuid()));

    QCOMPARE(RemoveRasPeersFile(entry, ::getuid()), 0);
    QVERIFY(!QFile::exists(path));
    // Removing a file that is already gone is not an error.
    QCOMPARE(RemoveRasPeersFile(entry, ::getuid()), 0);

    // A folder that is not there is reported, with the system's reason.
    qputenv("TESSNAP_PPP_PEERS_DIR", QFile::encodeName(victim + QStringLiteral("/peers")));
    QCOMPARE(WriteRasPeersFile(entry, ::getuid(), &detail), RASERR_PEERS_WRITE);
    QCOMPARE(RemoveRasPeersFile(entry, ::getuid(), &detail), RASERR_PEERS_WRITE);
    // The peers folder is put back for the tests that follow.
    qputenv("TESSNAP_PPP_PEERS_DIR", QFile::encodeName(m_strPeers));
    QVERIFY(!detail.isEmpty());
}

void TestRasPeers::checkedAgainstEntry()
{
    const RasEntry entry = Entry("ISDN", "isdn", "/dev/ttyS0", "0212345", "provider");
    // Before any write the file is reported missing, not outdated.
    QCOMPARE(CheckRasPeersFile(entry, ::getuid()), RASERR_PEERS_MISSING);
    QCOMPARE(WriteRasPeersFile(entry, ::getuid()), 0);
    QCOMPARE(CheckRasPeersFile(entry, ::getuid()), 0);

    // One file serves every number and user name, given on the command line.
    RasEntry changed = entry;
    changed.phoneNumber = QStringLiteral("055 123");
    changed.userName = QStringLiteral("operatore");
    changed.remoteDefaultGateway = true;
    QCOMPARE(CheckRasPeersFile(changed, ::getuid()), 0);

    // What the file holds may not change behind root's back.
    const auto outdated = [&](const std::function<void(RasEntry &)> &change) {
        RasEntry other = entry;
        change(other);
        return CheckRasPeersFile(other, ::getuid()) == RASERR_PEERS_OUTDATED;
    };
    QVERIFY(outdated([](RasEntry &e) { e.device = QStringLiteral("/dev/ttyUSB1"); }));
    QVERIFY(outdated([](RasEntry &e) { e.deviceType = QStringLiteral("PPPoE"); }));
    QVERIFY(outdated([](RasEntry &e) { e.peer.clear(); }));
    // For PPPoE the service is written into the file, so unlike a number its change makes the file
    // outdated.
    RasEntry pppoe = Entry("PPPoE", "PPPoE", "eth0", "orma");
    QCOMPARE(WriteRasPeersFile(pppoe, ::getuid()), 0);
    pppoe.phoneNumber = QStringLiteral("altro");
    QCOMPARE(CheckRasPeersFile(pppoe, ::getuid()), RASERR_PEERS_OUTDATED);

    // Nor may anything be added to it.
    QFile file(RasPeersPath(entry, ::getuid()));
    QVERIFY(file.open(QIODevice::Append));
    file.write("defaultroute\n");
    file.close();
    // An extra line makes the file outdated even though every expected line is still there.
    QCOMPARE(CheckRasPeersFile(entry, ::getuid()), RASERR_PEERS_OUTDATED);
}

void TestRasPeers::toolCommands()
{
    // The number's brackets, dots and slash are accepted as characters that make it readable.
    QCOMPARE(tool({"set", "ISDN 1", "--type", "isdn", "--device", "/dev/ttyS0", "--number", "(02) 123.45/6"}), 0);
    RasPhonebook phonebook;
    QVERIFY(phonebook.load());
    const RasEntry entry = *phonebook.find(QStringLiteral("ISDN 1"));
    const QString path = RasPeersPath(entry, ::getuid());

    QByteArray output;
    // "peers NAME" writes the file and prints its path.
    QCOMPARE(tool({"peers", "ISDN 1"}, &output), 0);
    QVERIFY2(output.contains(QFile::encodeName(path)), output.constData());
    QCOMPARE(CheckRasPeersFile(entry, ::getuid()), 0);
    // An unknown entry gives exit 1 and the error text. Options that do not belong to a command
    // give the usage status 2.
    QCOMPARE(tool({"peers", "Nessuna"}, &output), 1);
    QVERIFY(QString::fromUtf8(output).contains(RasErrorText(RASERR_ENTRY_NOT_FOUND)));
    QCOMPARE(tool({"peers", "ISDN 1", "--number", "1"}), 2);
    QCOMPARE(tool({"list", "--remove"}), 2);

    QCOMPARE(tool({"peers", "--remove", "ISDN 1"}), 0);
    QVERIFY(!QFile::exists(path));
    // Asking again after removal writes the file anew, which the delete below relies on.
    QCOMPARE(tool({"peers", "ISDN 1"}), 0);

    // An entry is never deleted while its peers file stays.
    QProcessEnvironment elsewhere = QProcessEnvironment::systemEnvironment();
    // Pointing the peers folder under the phonebook file, a regular file, makes removing the peers
    // file fail. The delete is then refused and the entry kept, and the output gives the command
    // to run with sudo.
    elsewhere.insert(QStringLiteral("TESSNAP_PPP_PEERS_DIR"), RasPhonebook::fileName() + QStringLiteral("/peers"));
    QCOMPARE(Run(QStringLiteral(PHONEBOOK_TOOL), {"delete", "ISDN 1"}, elsewhere, &output), 1);
    QVERIFY2(output.contains("sudo tessnap-phonebook delete \"ISDN 1\""), output.constData());
    QVERIFY(phonebook.load());
    QVERIFY(phonebook.find(QStringLiteral("ISDN 1")));

    // With the real folder, the delete removes the peers file and the entry together.
    QCOMPARE(tool({"delete", "ISDN 1"}), 0);
    QVERIFY(!QFile::exists(path));
    QVERIFY(phonebook.load());
    QVERIFY(!phonebook.find(QStringLiteral("ISDN 1")));
}

void TestRasPeers::realPppdAcceptsPeersFile_data()
{
    // Each row holds the options given to the tool's set command. The PPPoE row uses lo, an
    // interface present on any Linux machine.
    QTest::addColumn<QStringList>("entry");   // the tool's set options
    QTest::newRow("modem") << QStringList{"--type", "modem", "--device", "/dev/ttyS0", "--number", "0212345"};
    QTest::newRow("isdn") << QStringList{"--type", "isdn", "--device", "/dev/ttyS0", "--number", "*31# (02) 123.45",
                                         "--user", "operatore"};
    QTest::newRow("PPPoE") << QStringList{"--type", "PPPoE", "--device", "lo", "--number", "orma \"uno\"", "--user",
                                          "u@isp"};
}

// The README's one-time set-up as a real machine sees it: the operator makes
// the entry, root writes its peers file with sudo, and the operator, an
// ordinary member of dip, dials it with the real pppd. Here no modem and no
// kernel PPP answer, so pppd stops later (status 4 without /dev/ppp, 1 when
// the PPPoE plugin finds no kernel support), but never with 2, its status for
// an option it refuses, privileged ones included.
void TestRasPeers::realPppdAcceptsPeersFile()
{
    QFETCH(QStringList, entry);
    const QString pppd = QStringLiteral("/usr/sbin/pppd");
    if (!QFileInfo(pppd).isExecutable())
        QSKIP("pppd is not installed here");
    if (::geteuid() != 0)
        QSKIP("needs root, to make an ordinary member of dip and to write in /etc/ppp/peers");
    const group *dip = ::getgrnam("dip");
    if (!dip || !QFileInfo(QStringLiteral("/etc/ppp/peers")).isDir())
        QSKIP("no dip group or /etc/ppp/peers here");
    // QTemporaryDir creates its folder for its owner only, so it is opened for the operator,
    // another user, to reach the home made inside it.
    QFile::Permissions open = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
        | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    QVERIFY(QFile::setPermissions(m_dir.path(), open));

    // The operator, with a home of their own.
    // Its own per run, should two runs of the suite meet.
    const QString login = QStringLiteral("tessnap-dip-%1").arg(::getpid());
    const QString home = m_dir.filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(home + QStringLiteral("/.config")));
    QVERIFY(QDir().mkpath(home + QStringLiteral("/run")));
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    if (!::getpwnam(login.toLocal8Bit().constData()))
        QCOMPARE(Run("useradd", {"-M", "-N", "-d", home, "-s", "/usr/sbin/nologin", "-G", "dip", login}, system), 0);
    // The account is deleted however the test ends.
    const auto removeUser = qScopeGuard([&] { Run("userdel", {login}, system); });
    // An account left by an earlier run with the same pid gets this run's home and the dip group
    // again.
    QCOMPARE(Run("usermod", {"-d", home, "-G", "dip", login}, system), 0);
    const passwd *account = ::getpwnam(login.toLocal8Bit().constData());
    QVERIFY(account);
    const uid_t uid = account->pw_uid;
    QCOMPARE(Run("chown", {"-R", login, home}, system), 0);
    // The operator's runtime folder is made owner-only, as the XDG spec asks.
    QVERIFY(QFile::setPermissions(home + QStringLiteral("/run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                                    | QFileDevice::ExeOwner));

    QProcessEnvironment asUser;
    asUser.insert(QStringLiteral("PATH"), QStringLiteral("/usr/sbin:/usr/bin:/sbin:/bin"));
    asUser.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    asUser.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
    asUser.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Only sanitizer options are passed on from the test's environment, so instrumented builds
    // still report under the operator.
    for (const char *name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
        if (system.contains(QLatin1String(name)))
            asUser.insert(QLatin1String(name), system.value(QLatin1String(name)));
    }
    const auto runAsUser = [&](const QString &program, const QStringList &arguments, QByteArray *output) {
        // env -i clears what runuser passes on, so the program sees only the variables in asUser.
        QStringList command{"-u", login, "--", "env", "-i"};
        for (const QString &name : asUser.keys())
            command << name + '=' + asUser.value(name);
        return Run("runuser", command + QStringList{program} + arguments, system, output);
    };
    // The data tag makes the entry name differ for each row.
    const QString name = QStringLiteral("Prova %1").arg(QString::fromLatin1(QTest::currentDataTag()));
    QByteArray output;
    QCOMPARE(runAsUser(PHONEBOOK_TOOL, QStringList{"set", name} + entry, &output), 0);

    // Root, through sudo, for the user who called it.
    QProcessEnvironment asRoot = system;
    asRoot.remove(QStringLiteral("TESSNAP_PPP_PEERS_DIR"));
    asRoot.remove(QStringLiteral("XDG_CONFIG_HOME"));
    asRoot.insert(QStringLiteral("SUDO_UID"), QString::number(uid));
    RasEntry named;
    named.name = name;
    // The override is removed only while the real path is computed, so RasPeersPath gives the
    // /etc/ppp/peers location, and is then restored.
    qunsetenv("TESSNAP_PPP_PEERS_DIR");
    const QString path = RasPeersPath(named, uid);
    qputenv("TESSNAP_PPP_PEERS_DIR", QFile::encodeName(m_strPeers));
    QVERIFY(path.startsWith(QLatin1String("/etc/ppp/peers/tessnap-")));
    const auto removePeers = qScopeGuard([&] { QFile::remove(path); });
    QCOMPARE(Run(PHONEBOOK_TOOL, {"peers", name}, asRoot, &output), 0);
    QFileInfo written(path);
    QVERIFY(written.exists());
    // Root owns the file and neither group nor others may write it.
    QCOMPARE(written.ownerId(), 0u);
    QCOMPARE(written.permissions() & (QFileDevice::WriteGroup | QFileDevice::WriteOther), QFileDevice::Permissions());

    // The dial, as the program makes it.
    runAsUser(RAS_CHILD, {pppd, name}, &output);
    QList<QByteArray> words;
    for (const QByteArray &line : output.split('\n')) {
        if (line.startsWith("failed ") || line.startsWith("connected "))
            words = line.trimmed().split(' ');
    }
    // A failed dial reads as three words, the last being the error code.
    QCOMPARE(words.size(), 3);
    QCOMPARE(words.at(0), QByteArray("failed"));
    const int error = words.at(2).toInt();
    qInfo("pppd as a member of dip: %s", qPrintable(RasErrorText(error)));
    // Any code above RASERR_PPPD_EXIT means pppd ran and ended with status code −
    // RASERR_PPPD_EXIT, so 4 without /dev/ppp passes. Status 2 is excluded because it is pppd's
    // status for a refused option.
    QVERIFY2(error > RASERR_PPPD_EXIT && error != RASERR_PPPD_EXIT + 2, output.constData());

    // Root deletes both; the phonebook stays the operator's own file.
    QCOMPARE(Run(PHONEBOOK_TOOL, {"delete", name}, asRoot, &output), 0);
    QVERIFY(!QFile::exists(path));
    // The operator's phonebook stays owned by the operator after root's delete changed it.
    const QFileInfo phonebook(home + QStringLiteral("/.config/Brenvol Applications/Phonebook.conf"));
    QVERIFY(phonebook.exists());
    QCOMPARE(phonebook.ownerId(), uint(uid));
    QCOMPARE(runAsUser(PHONEBOOK_TOOL, {"list"}, &output), 0);
    QVERIFY(!output.contains(name.toUtf8()));
}

QTEST_MAIN(TestRasPeers)
#include "tst_raspeers.moc"
