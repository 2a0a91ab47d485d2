// Dial and hang-up against a stand-in pppd (and once against the real one).

#include "RasConnection.h"
#include "RasErrors.h"
#include "RasPeers.h"
#include "RasPhonebook.h"
#include "RasService.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>

#include <sys/types.h>
#include <unistd.h>

// Registering RasEntry lets QTest data columns hold it, as dialConnects_data and dialFails_data
// do.
Q_DECLARE_METATYPE(RasEntry)

namespace {

// remoteDefaultGateway starts true so that a test can see a dial clear it on the stored entry;
// user and peer default to empty strings.
RasEntry Entry(const QString &name, const QString &type, const QString &device, const QString &number,
               const QString &user = QString(), const QString &peer = QString())
{
    RasEntry entry;
    entry.name = name;
    entry.deviceType = type;
    entry.device = device;
    entry.phoneNumber = number;
    entry.userName = user;
    entry.remoteDefaultGateway = true;
    entry.peer = peer;
    return entry;
}

// Gone means reaped: a zombie would still answer signal 0.
bool ProcessGone(qint64 pid)
{
    // Signal 0 only tests whether the process exists; ESRCH means it does not, while EPERM would
    // mean it exists under another user, so -1 alone is not enough.
    return ::kill(pid_t(pid), 0) == -1 && errno == ESRCH;
}

} // namespace

class TestRasDial final : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls initTestCase once, and init and cleanup around every test function and every
    // data row.
    void initTestCase();
    void init();
    void cleanup();

    void dialConnects_data();
    void dialConnects();
    void dialFails_data();
    void dialFails();
    void numberNeverReadAsShellText();
    void hangUpEndsPppdThatIgnoresTerm();
    void realPppdFailureReachesCaller();

private:
    void store(const RasEntry &entry) const;
    void enable(const RasEntry &entry) const;
    const RasEntry *stored(RasPhonebook &phonebook, const QString &name) const;
    qint64 recordedPid() const;

    // Holds the config, peers and runtime folders and the argument and pid files of the fake pppd;
    // all of it is removed when the test object goes away.
    QTemporaryDir m_dir;
    QString m_strArgs;
    QString m_strPid;
    // A script without execute permission, used to make the dial report that pppd cannot be run.
    QString m_strNotExecutable;
};

void TestRasDial::initTestCase()
{
    // Never the user's own phonebook.
    QVERIFY(m_dir.isValid());
    // XDG_CONFIG_HOME and the QSettings user path both point into the temporary folder, and the
    // check below confirms the phonebook resolves there before any test writes to it.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("config"))));
    // Nor the machine's peers files or runtime folder.
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("peers")));
    qputenv("TESSNAP_PPP_PEERS_DIR", QFile::encodeName(m_dir.filePath(QStringLiteral("peers"))));
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("runtime")));
    // The runtime folder gets owner-only permissions, 0700, as the XDG base directory rules expect
    // of XDG_RUNTIME_DIR.
    QVERIFY(QFile::setPermissions(m_dir.filePath(QStringLiteral("runtime")),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir.filePath(QStringLiteral("runtime"))));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.filePath(QStringLiteral("config")));
    QVERIFY(RasPhonebook::fileName().startsWith(m_dir.path()));

    m_strArgs = m_dir.filePath(QStringLiteral("pppd-args"));
    m_strPid = m_dir.filePath(QStringLiteral("pppd-pid"));
    // The fake pppd writes its arguments and its process id to these files, and the tests read
    // them back to see what it was given and whether it ran.
    qputenv("FAKE_PPPD_ARGS", QFile::encodeName(m_strArgs));
    qputenv("FAKE_PPPD_PID", QFile::encodeName(m_strPid));

    m_strNotExecutable = m_dir.filePath(QStringLiteral("pppd-not-executable"));
    QFile notExecutable(m_strNotExecutable);
    QVERIFY(notExecutable.open(QIODevice::WriteOnly));
    notExecutable.write("#!/bin/sh\nexit 0\n");
    notExecutable.close();
    // Readable but not executable, so the dial finds the file yet cannot start it.
    QVERIFY(notExecutable.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
}

void TestRasDial::init()
{
    // Each test function and data row starts with no phonebook, no peers files and no leftover
    // output or behaviour variables from the fake pppd, so rows do not see each other's state.
    QFile::remove(RasPhonebook::fileName());
    QDir peers(RasPeersFolder());
    for (const QString &name : peers.entryList(QDir::Files))
        QVERIFY(peers.remove(name));
    QFile::remove(m_strArgs);
    QFile::remove(m_strPid);
    for (const char *name :
         {"FAKE_PPPD_REMOTE", "FAKE_PPPD_EXIT", "FAKE_PPPD_DELAY_MS", "FAKE_PPPD_IGNORE_TERM", "FAKE_PPPD_CHAT"})
        qunsetenv(name);
    // Rows that swap the pppd program or shorten the time limit get the defaults back here.
    SetPppdProgram(QStringLiteral(FAKE_PPPD));
    RasConnection::setDialTimeLimit(RAS_DIAL_TIME_LIMIT_MS);
    g_nRasError = 0;
}

void TestRasDial::cleanup()
{
    // Runs even after a failed check, so a connected pppd is not left running into the next test.
    HangUpRas();
    QCOMPARE(g_hRasConn, nullptr);
    // Nothing runs, so nothing is recorded for the next start to hang up.
    QCOMPARE(QDir(m_dir.filePath(QStringLiteral("runtime"))).entryList({"tessnap-pppd-*"}, QDir::Files), QStringList());
}

// Appended as a hand edit would, so that entries the phonebook refuses can
// be dialled too.
void TestRasDial::store(const RasEntry &entry) const
{
    QSettings settings(QSettings::UserScope, QStringLiteral("Brenvol Applications"), QStringLiteral("Phonebook"));
    // beginReadArray returns the number of entries already stored, which becomes the index of the
    // new one, so earlier entries keep their order and this one goes last.
    const int index = settings.beginReadArray(QStringLiteral("Entries"));
    settings.endArray();
    settings.beginWriteArray(QStringLiteral("Entries"));
    settings.setArrayIndex(index);
    settings.setValue(QStringLiteral("Name"), entry.name);
    settings.setValue(QStringLiteral("DeviceType"), entry.deviceType);
    settings.setValue(QStringLiteral("Device"), entry.device);
    settings.setValue(QStringLiteral("PhoneNumber"), entry.phoneNumber);
    settings.setValue(QStringLiteral("UserName"), entry.userName);
    settings.setValue(QStringLiteral("RemoteDefaultGateway"), entry.remoteDefaultGateway);
    settings.setValue(QStringLiteral("Peer"), entry.peer);
    settings.endArray();
}

// What root does once per entry.
void TestRasDial::enable(const RasEntry &entry) const
{
    // Zero means the peers file was written; its name depends on the entry and on the current
    // user's id.
    QCOMPARE(WriteRasPeersFile(entry, ::getuid()), 0);
}

const RasEntry *TestRasDial::stored(RasPhonebook &phonebook, const QString &name) const
{
    // Null when the phonebook does not load or has no entry by that name.
    return phonebook.load() ? phonebook.find(name) : nullptr;
}

qint64 TestRasDial::recordedPid() const
{
    QFile file(m_strPid);
    // Zero when the fake pppd never ran and so left no pid file.
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
}

void TestRasDial::dialConnects_data()
{
    QTest::addColumn<RasEntry>("entry");
    QTest::addColumn<bool>("giveNumber");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("storedNumber");
    QTest::addColumn<QStringList>("chatArguments");   // what chat gets from the shell

    // "PEER" stands for the name of the entry's peers file.
    const QStringList head = {"call", "PEER", "nodetach", "noipdefault", "nodefaultroute"};
    // The chat arguments every dial script shares before the dial string; each empty string is an
    // empty expect or send string that the shell passes as an argument of its own.
    const QStringList chat = {"-v", "ABORT", "BUSY", "ABORT", "NO CARRIER", "ABORT", "NO DIALTONE",
                              "ABORT", "NO ANSWER", ""};

    // A number from the address book replaces the stored one, and only digits, * and # reach
    // TESSNAP_DIAL_NUMBER: "*31# (02) 123.45-6/7" becomes "*31#021234567".
    QTest::newRow("isdn, number from the address book")
        << Entry("ISDN Milano", "isdn", "/dev/ttyUSB0", "0000", "operatore", "tessnap-isdn") << true
        << "*31# (02) 123.45-6/7"
        << (head + QStringList{"user", "operatore", "set", "TESSNAP_DIAL_NUMBER=*31#021234567"})
        << "*31# (02) 123.45-6/7" << (chat + QStringList{"ATDT*31#021234567", "CONNECT", ""});
    // The modem dial characters W, the comma and P pass through unchanged.
    QTest::newRow("modem, own number")
        << Entry("Analogico", "modem", "/dev/ttyS0", "W0,123P4") << false << QString()
        << (head + QStringList{"set", "TESSNAP_DIAL_NUMBER=W0,123P4"}) << "W0,123P4"
        << (chat + QStringList{"ATDTW0,123P4", "CONNECT", ""});
    // The device type matches whatever its case, and an empty given number leaves the stored 555
    // in use.
    QTest::newRow("modem, empty number replaces nothing")
        << Entry("Analogico", "MODEM", "/dev/ttyS0", "555") << true << ""
        << (head + QStringList{"set", "TESSNAP_DIAL_NUMBER=555"}) << "555"
        << (chat + QStringList{"ATDT555", "CONNECT", ""});
    // PPPoE gets no set option and runs no chat, so the chat file is not checked; with no user
    // name there is no user option either.
    QTest::newRow("PPPoE, no service, no peer")
        << Entry("PPPoE", "PPPoE", "eth0", "") << false << QString() << head << "" << QStringList();
    QTest::newRow("PPPoE, service and peer")
        << Entry("PPPoE ufficio", "pppoe", "enp3s0", "orma", "u@isp", "dsl-provider") << false << QString()
        << (head + QStringList{"user", "u@isp"}) << "orma" << QStringList();
}

void TestRasDial::dialConnects()
{
    QFETCH(RasEntry, entry);
    QFETCH(bool, giveNumber);
    QFETCH(QString, number);
    QFETCH(QStringList, arguments);
    QFETCH(QString, storedNumber);
    QFETCH(QStringList, chatArguments);

    // Storing another entry first lets the checks below confirm that the dial rewrites only its
    // own entry and keeps the order.
    store(Entry("Altra", "isdn", "/dev/ttyUSB1", "1"));
    store(entry);
    enable(entry);
    // pppd logs our own address first; only the far end's counts.
    qputenv("FAKE_PPPD_REMOTE", "192.0.2.7");
    const QString chatFile = m_dir.filePath(QStringLiteral("chat-args"));
    QFile::remove(chatFile);
    // With FAKE_PPPD_CHAT set, the fake pppd runs the peers file's connect line through the shell,
    // so the chat file shows the number as chat would get it after the shell.
    qputenv("FAKE_PPPD_CHAT", QFile::encodeName(chatFile));

    std::uint32_t address = 0;
    QCOMPARE(DialRasEntry(entry.name, giveNumber ? &number : nullptr, address), ConnResult(0));
    QCOMPARE(address, 0xC0000207u);
    QVERIFY(g_hRasConn);
    QCOMPARE(g_nRasError, 0);

    QFile recorded(m_strArgs);
    QVERIFY(recorded.open(QIODevice::ReadOnly));
    const QStringList given = QString::fromUtf8(recorded.readAll()).split('\n', Qt::SkipEmptyParts);
    // The peer pppd is told to call is the file root wrote for the entry.
    QVERIFY(given.size() > 1);
    QVERIFY2(QFile::exists(QDir(RasPeersFolder()).filePath(given.at(1))), qPrintable(given.at(1)));
    // The peer name at index 1 depends on the user id, so it is checked by its file existing and
    // the rest is compared with it cut out.
    QCOMPARE(given.mid(0, 1) + given.mid(2), arguments.mid(0, 1) + arguments.mid(2));
    QFile chat(chatFile);
    if (!chatArguments.isEmpty()) {
        QVERIFY(chat.open(QIODevice::ReadOnly));
        // printf ends each argument with a newline, so splitting leaves one trailing empty string.
        QCOMPARE(QString::fromUtf8(chat.readAll()).split('\n'), chatArguments + QStringList{""});
    }

    // The entry keeps the number and loses the default gateway option; the
    // other entry is untouched, and the order stays.
    RasPhonebook phonebook;
    QVERIFY(phonebook.load());
    QCOMPARE(phonebook.entries().size(), 2);
    QCOMPARE(phonebook.entries().at(0).name, QStringLiteral("Altra"));
    QVERIFY(phonebook.entries().at(0).remoteDefaultGateway);
    const RasEntry *after = phonebook.find(entry.name);
    QVERIFY(after);
    QCOMPARE(after->phoneNumber, storedNumber);
    QVERIFY(!after->remoteDefaultGateway);

    const qint64 pid = g_hRasConn->processId();
    QVERIFY(!ProcessGone(pid));
    QFile record(m_dir.filePath(QStringLiteral("runtime/tessnap-pppd-%1").arg(::getpid())));
    QVERIFY(record.open(QIODevice::ReadOnly));
    // The dial keeps a record of the running pppd in a runtime file named after this test's
    // process id; the newline before and the space after make the match take the whole pid at the
    // start of a line.
    QVERIFY(record.readAll().contains("\npppd " + QByteArray::number(pid) + ' '));
    HangUpRas();
    QCOMPARE(g_hRasConn, nullptr);
    // HangUpRas returns only once pppd has been reaped, not merely signalled.
    QVERIFY(ProcessGone(pid));
}

void TestRasDial::dialFails_data()
{
    QTest::addColumn<RasEntry>("entry");
    QTest::addColumn<QString>("dialName");
    QTest::addColumn<bool>("giveNumber");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("program");        // empty: the stand-in
    QTest::addColumn<QStringList>("behaviour");  // NAME=value for the stand-in
    QTest::addColumn<int>("timeLimitMs");
    QTest::addColumn<ConnResult>("result");
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("pppdRuns");
    QTest::addColumn<QString>("storedNumber");
    QTest::addColumn<QString>("peersFile");      // empty: written for the entry

    // Most rows store this entry; storedNumber checks that a failed dial leaves its number at 0000
    // unless the row says otherwise.
    const RasEntry isdn = Entry("ISDN", "isdn", "/dev/ttyUSB0", "0000");
    const QString none;
    const QStringList plain;
    const int limit = RAS_DIAL_TIME_LIMIT_MS;

    // Lookup failures come before pppd is started, so pppdRuns is false and no arguments file
    // appears.
    QTest::newRow("unknown entry")
        << isdn << "Sconosciuta" << false << none << none << plain << limit
        << CONNERR_RAS_DIALPARAMS << RASERR_ENTRY_NOT_FOUND << false << "0000" << "";
    // Entry names are matched with their case.
    QTest::newRow("name differs in case")
        << isdn << "isdn" << false << none << none << plain << limit
        << CONNERR_RAS_DIALPARAMS << RASERR_ENTRY_NOT_FOUND << false << "0000" << "";
    // One character over RAS_MAX_ENTRY_NAME.
    QTest::newRow("name too long")
        << isdn << QString(RAS_MAX_ENTRY_NAME + 1, 'x') << false << none << none << plain << limit
        << CONNERR_RAS_DIALPARAMS << RASERR_NAME_TOO_LONG << false << "0000" << "";
    QTest::newRow("unknown device type")
        << Entry("ISDN", "x25", "/dev/ttyUSB0", "0000") << "ISDN" << false << none << none << plain << limit
        << CONNERR_RAS_PROPERTIES << RASERR_BAD_DEVICE_TYPE << false << "0000" << "";
    // A device that reads as a pppd option is refused before it could reach pppd's command line.
    QTest::newRow("serial device that reads as an option")
        << Entry("ISDN", "isdn", "defaultroute", "0000") << "ISDN" << false << none << none << plain << limit
        << CONNERR_RAS_PROPERTIES << RASERR_BAD_DEVICE << false << "0000" << "";
    // No stored number and none given fails before pppd starts.
    QTest::newRow("no number at all")
        << Entry("ISDN", "isdn", "/dev/ttyUSB0", "") << "ISDN" << false << none << none << plain << limit
        << CONNERR_RAS_DIAL << RASERR_NUMBER_MISSING << false << "" << "";
    QTest::newRow("number too long")
        << isdn << "ISDN" << true << QString(RAS_MAX_PHONE_NUMBER + 1, '1') << none << plain << limit
        << CONNERR_RAS_DIAL << RASERR_NUMBER_TOO_LONG << false << "0000" << "";

    // pppd hands its connect option to /bin/sh: none of these may get there,
    // nor into the phonebook.
    const QString touch = m_dir.filePath(QStringLiteral("pwned"));
    // Each holds a character outside the accepted dial set; several would create the marker file
    // if a shell ever ran them, and the row checks that it is never there.
    const QStringList hostile = {"123; touch " + touch, "$(touch " + touch + ")", "`touch " + touch + "`",
                                 "12|touch " + touch, "12' 'x", "12\ntouch " + touch, "12&3", "12>3", "0\\x41",
                                 "12\"3", "1${HOME}", "12:3"};
    for (const QString &number : hostile) {
        // Newlines show as \n in the row name so the test output keeps each row on one line.
        QTest::addRow("number %s", qPrintable(QString(number).replace('\n', QLatin1String("\\n"))))
            << isdn << "ISDN" << true << number << none << plain << limit
            << CONNERR_RAS_DIAL << RASERR_INVALID_NUMBER << false << "0000" << "";
    }

    // The given number is stored even though the dial then fails for want of a peers file.
    QTest::newRow("peers file missing, number kept")
        << isdn << "ISDN" << true << "0299" << none << plain << limit
        << CONNERR_RAS_DIAL << RASERR_PEERS_MISSING << false << "0299" << "missing";
    // A peers file written for an earlier device no longer matches the entry, so it is refused.
    QTest::newRow("peers file of the entry before its device changed")
        << isdn << "ISDN" << false << none << none << plain << limit
        << CONNERR_RAS_DIAL << RASERR_PEERS_OUTDATED << false << "0000" << "outdated";
    // With both faults present the pppd check is reported ahead of the missing peers file.
    QTest::newRow("pppd not executable, no peers file either")
        << isdn << "ISDN" << false << none << m_strNotExecutable << plain << limit
        << CONNERR_RAS_DIAL << RASERR_PPPD_NOT_EXECUTABLE << false << "0000" << "missing";
    QTest::newRow("pppd missing")
        << isdn << "ISDN" << false << none << m_dir.filePath(QStringLiteral("no-pppd")) << plain << limit
        << CONNERR_RAS_DIAL << RASERR_PPPD_MISSING << false << "0000" << "";
    QTest::newRow("pppd not executable")
        << isdn << "ISDN" << false << none << m_strNotExecutable << plain << limit
        << CONNERR_RAS_DIAL << RASERR_PPPD_NOT_EXECUTABLE << false << "0000" << "";
    // A nonzero exit of pppd is reported as RASERR_PPPD_EXIT plus its status, here
    // RASERR_PPPD_EXIT + 8.
    QTest::newRow("connect script failed, number kept")
        << isdn << "ISDN" << true << "0299" << none << QStringList{"FAKE_PPPD_EXIT=8"} << limit
        << CONNERR_RAS_DIAL << RASERR_PPPD_EXIT + 8 << true << "0299" << "";
    QTest::newRow("authentication to the peer failed")
        << isdn << "ISDN" << false << none << none << QStringList{"FAKE_PPPD_EXIT=19"} << limit
        << CONNERR_RAS_DIAL << RASERR_PPPD_EXIT + 19 << true << "0000" << "";
    // Exit status 0 before any far-end address still fails, at the projection stage.
    QTest::newRow("pppd ends without the far end's address")
        << isdn << "ISDN" << false << none << none << QStringList{"FAKE_PPPD_EXIT=0"} << limit
        << CONNERR_RAS_PROJECTION << RASERR_NO_REMOTE_ADDRESS << true << "0000" << "";
    // With no far-end address and no exit, the 300 ms limit ends the wait, and the dial must still
    // leave pppd ended and reaped.
    QTest::newRow("no far end's address within the time limit")
        << isdn << "ISDN" << false << none << none << QStringList{"FAKE_PPPD_REMOTE=none"} << 300
        << CONNERR_RAS_PROJECTION << RASERR_TIMEOUT << true << "0000" << "";
    QTest::newRow("far end's address after the time limit")
        << isdn << "ISDN" << false << none << none << QStringList{"FAKE_PPPD_DELAY_MS=5000"} << 300
        << CONNERR_RAS_PROJECTION << RASERR_TIMEOUT << true << "0000" << "";
    // 300 is not a valid octet, so that line is not taken as an address and the wait runs into the
    // time limit.
    QTest::newRow("far end's address not an address")
        << isdn << "ISDN" << false << none << none << QStringList{"FAKE_PPPD_REMOTE=300.1.2.3"} << 300
        << CONNERR_RAS_PROJECTION << RASERR_TIMEOUT << true << "0000" << "";
}

void TestRasDial::dialFails()
{
    QFETCH(RasEntry, entry);
    QFETCH(QString, dialName);
    QFETCH(bool, giveNumber);
    QFETCH(QString, number);
    QFETCH(QString, program);
    QFETCH(QStringList, behaviour);
    QFETCH(int, timeLimitMs);
    QFETCH(ConnResult, result);
    QFETCH(int, error);
    QFETCH(bool, pppdRuns);
    QFETCH(QString, storedNumber);
    QFETCH(QString, peersFile);

    store(entry);
    // Empty writes the right peers file, "outdated" writes one for another device, and "missing"
    // writes none.
    if (peersFile.isEmpty()) {
        enable(entry);
    } else if (peersFile == QLatin1String("outdated")) {
        RasEntry before = entry;
        before.device = QStringLiteral("/dev/ttyUSB9");
        enable(before);
    }
    if (!program.isEmpty())
        SetPppdProgram(program);
    for (const QString &setting : behaviour)
        qputenv(qPrintable(setting.section('=', 0, 0)), setting.section('=', 1).toUtf8());
    RasConnection::setDialTimeLimit(timeLimitMs);

    // A nonzero starting value shows that a failed dial leaves the output address untouched.
    std::uint32_t address = 0x01020304;
    QCOMPARE(DialRasEntry(dialName, giveNumber ? &number : nullptr, address), result);
    QCOMPARE(g_nRasError, error);
    QCOMPARE(g_hRasConn, nullptr);
    QCOMPARE(address, 0x01020304u);
    // Every error code used here must have a message of its own rather than the text for an
    // unknown error.
    QVERIFY(!RasErrorText(error).startsWith(QLatin1String("Errore di accesso remoto sconosciuto")));

    // The fake pppd writes its arguments file as soon as it starts, so the file's presence tells
    // whether pppd was started.
    QCOMPARE(QFile::exists(m_strArgs), pppdRuns);
    QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("pwned"))));
    // A pppd started for a failed dial must be reaped as well.
    if (pppdRuns)
        QVERIFY(ProcessGone(recordedPid()));

    RasPhonebook phonebook;
    const RasEntry *after = stored(phonebook, entry.name);
    QVERIFY(after);
    QCOMPARE(after->phoneNumber, storedNumber);
}

// pppd gives the number to the shell as the value of a variable: even a
// number the dial would refuse is only sent to the modem.
void TestRasDial::numberNeverReadAsShellText()
{
    const RasEntry entry = Entry("ISDN", "isdn", "/dev/ttyUSB0", "0000");
    enable(entry);
    const QString touch = m_dir.filePath(QStringLiteral("pwned"));
    // The number mixes $(), backticks, a semicolon and quotes, so any shell reading of it would
    // create the marker file.
    const QString number = "1$(touch " + touch + ")`touch " + touch + "`;touch " + touch + " '\"";
    const QString chatFile = m_dir.filePath(QStringLiteral("chat-args"));
    QFile::remove(chatFile);
    qputenv("FAKE_PPPD_CHAT", QFile::encodeName(chatFile));
    qputenv("FAKE_PPPD_EXIT", "8");
    QProcess pppd;
    // The fake pppd is run directly, skipping the dial's own number checks, with the peers file
    // written for the entry; exit status 8 comes after the chat step.
    pppd.start(QStringLiteral(FAKE_PPPD), {"call", RasPeerName(entry, ::getuid()), "set", "TESSNAP_DIAL_NUMBER=" + number});
    QVERIFY(pppd.waitForFinished());
    QCOMPARE(pppd.exitCode(), 8);
    QFile chat(chatFile);
    QVERIFY(chat.open(QIODevice::ReadOnly));
    // chat gets the number literally, right after ATDT.
    QVERIFY(QString::fromUtf8(chat.readAll()).split('\n').contains("ATDT" + number));
    QVERIFY(!QFile::exists(touch));
}

void TestRasDial::hangUpEndsPppdThatIgnoresTerm()
{
    store(Entry("ISDN", "isdn", "/dev/ttyUSB0", "0000"));
    enable(Entry("ISDN", "isdn", "/dev/ttyUSB0", "0000"));
    qputenv("FAKE_PPPD_IGNORE_TERM", "1");
    std::uint32_t address = 0;
    QCOMPARE(DialRasEntry(QStringLiteral("ISDN"), nullptr, address), ConnResult(0));
    QCOMPARE(address, 0x7F000001u);
    const HRASCONN connection = g_hRasConn;
    QVERIFY(connection);
    const qint64 pid = connection->processId();

    // One connection at a time: a second dial leaves the first alone.
    QCOMPARE(DialRasEntry(QStringLiteral("ISDN"), nullptr, address), CONNERR_RAS_DIAL);
    QCOMPARE(g_nRasError, RASERR_ALREADY_CONNECTED);
    QCOMPARE(g_hRasConn, connection);
    QVERIFY(!ProcessGone(pid));

    QElapsedTimer timer;
    timer.start();
    HangUpRas();
    // The fake pppd ignores TERM, INT and HUP, so it can only be gone through another signal; the
    // 6000 ms bound checks that the hang-up does not wait without end.
    QVERIFY2(timer.elapsed() < 6000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(g_hRasConn, nullptr);
    QVERIFY(ProcessGone(pid));

    // Nothing left to hang up: a second call changes nothing.
    HangUpRas();
    QCOMPARE(g_hRasConn, nullptr);
}

void TestRasDial::realPppdFailureReachesCaller()
{
    const QString pppd = QStringLiteral("/usr/sbin/pppd");
    if (!QFileInfo(pppd).isExecutable())
        QSKIP("pppd is not installed or not executable here");
    const QString device = QStringLiteral("/dev/ttyTESSNAP0");
    // The device must not exist, so pppd cannot open a real line.
    QVERIFY(!QFile::exists(device));
    SetPppdProgram(pppd);
    store(Entry("Reale", "modem", device, "0"));
    enable(Entry("Reale", "modem", device, "0"));

    QElapsedTimer timer;
    timer.start();
    std::uint32_t address = 0;
    QCOMPARE(DialRasEntry(QStringLiteral("Reale"), nullptr, address), CONNERR_RAS_DIAL);
    QVERIFY(timer.elapsed() < 10000);
    QCOMPARE(g_hRasConn, nullptr);
    // The test's peers file is not in /etc/ppp/peers, where pppd looks for
    // it, and pppd exits with 2; an ordinary user outside the dip group
    // cannot run it at all.
    if (geteuid() == 0) {
        QCOMPARE(g_nRasError, RASERR_PPPD_EXIT + 2);
        QCOMPARE(RasErrorText(g_nRasError),
                 QStringLiteral("pppd è terminato con lo stato 2: errore nelle opzioni (opzione sconosciuta, "
                                "dispositivo inesistente o non permessa)"));
    } else {
        // Otherwise pppd could not be run at all, or it exited with a nonzero status, which gives
        // a code above RASERR_PPPD_EXIT.
        QVERIFY2(g_nRasError == RASERR_PPPD_NOT_EXECUTABLE || g_nRasError > RASERR_PPPD_EXIT,
                 qPrintable(QString::number(g_nRasError)));
    }
}

QTEST_MAIN(TestRasDial)
#include "tst_rasdial.moc"
