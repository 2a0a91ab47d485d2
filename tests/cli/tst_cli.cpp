// tessnap-cli run as a program against orma-unit-sim: downloads to a file and
// to standard output read back with libpcap, an interrupted download, the
// exit statuses of the failures, the book taken from the settings.

#include "CaptureReader.h"
#include "UnitSim.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

// Reference capture, located through a path fixed at build time; the simulator replays it and
// every download is compared against what ReadCapture gets from it.
const QString SOURCE = QStringLiteral(TESSNAP_SOURCE_DIR "/res/demo/sample.pcap");

// Result of one finished CLI run. status stays -1 when the process did not finish normally within
// the wait, so any QCOMPARE on an expected status fails.
struct Run
{
    int status = -1;
    QByteArray out;
    QByteArray err;
};

} // namespace

// QtTest runs the private slots in declaration order, with initTestCase first. Every test shares
// m_dir, so files such as book.csv are rewritten by each test that needs them.
class CliTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void downloadToFileAndStandardOutput();
    void interruptKeepsWholeRecordsAndReleases_data();
    void interruptKeepsWholeRecordsAndReleases();
    void existingFileNeedsForce();
    void badCommandLine_data();
    void badCommandLine();
    void failureStatuses_data();
    void failureStatuses();
    void listTakesTheBookFromTheSettings();
    void pppoeGatewayRefusesOrIsInterrupted();

private:
    void writeSettings(const QByteArray &lines);
    QString writeBook(const QString &name, std::uint16_t programmingPort);
    void startCli(QProcess &process, const QStringList &arguments);
    Run runCli(const QStringList &arguments);

    // Serves as HOME, working directory and XDG root for every CLI run, so the program never
    // touches the real user's settings.
    QTemporaryDir m_dir;
    // Packets of the reference capture, read once and used as the expected result of complete and
    // interrupted downloads.
    QList<CapturedPacket> m_source;
};

void CliTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("runtime")));
    // The XDG base directory rules expect the runtime directory to be reachable only by its owner
    // (mode 0700).
    QVERIFY(QFile::setPermissions(m_dir.filePath(QStringLiteral("runtime")),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    bool ok = false;
    m_source = ReadCapture(SOURCE, &ok);
    QVERIFY(ok);
    // The interrupt test keeps four records and then stops the unit, so the capture must hold more
    // records than that for the interruption to come before the end.
    QVERIFY(m_source.size() > 5);
}

// A book with "Demo" on the simulator's port (LAN base port + 2) and a
// second unit reached by WAN or dial-up.
QString CliTest::writeBook(const QString &name, std::uint16_t programmingPort)
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    // Returns an empty path when the file cannot be opened; the callers pass the result on
    // unchecked.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    file.write(QStringLiteral("Demo;127.0.0.1;%1;;;;;1;1;;;0;;0;0;0\r\n"
                              "Altro Sito;127.0.0.1;9;10.0.0.1;7;0123;;2;1;;;0;;0;0;0\r\n")
                   .arg(programmingPort - 2)
                   .toLatin1());
    return path;
}

void CliTest::startCli(QProcess &process, const QStringList &arguments)
{
    // Starts from the inherited environment and redirects only the home and XDG folders into
    // m_dir. writeSettings writes under the config folder set here.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), m_dir.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("runtime")));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(m_dir.path());
    // Starts the program asynchronously; callers either wait for it (runCli) or signal it while it
    // runs.
    process.start(QStringLiteral(TESSNAP_CLI), arguments);
}

Run CliTest::runCli(const QStringList &arguments)
{
    QProcess process;
    startCli(process, arguments);
    Run run;
    // A 30-second wait covers the 10-second reply timeout exercised by the "unit silent" row. A
    // crash or a hang leaves status at -1.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.status = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

void CliTest::downloadToFileAndStandardOutput()
{
    UnitSim sim;
    QVERIFY(sim.start({QStringLiteral("--pcap"), SOURCE}));
    const QString book = writeBook(QStringLiteral("book.csv"), sim.port());
    const QString target = m_dir.filePath(QStringLiteral("file.pcap"));

    // Global option after the command and unit after the options: argument order is free.
    Run run = runCli({QStringLiteral("download"), QStringLiteral("-w"), target, QStringLiteral("--book"), book,
                      QStringLiteral("Demo")});
    QCOMPARE(run.status, 0);
    QVERIFY2(run.err.isEmpty(), run.err.constData());   // quiet off a terminal
    bool ok = false;
    // CapturedPacket lists compare equal only when every record matches the reference, so this
    // checks a full, unaltered download.
    QCOMPARE(ReadCapture(target, &ok), m_source);
    QVERIFY(ok);

    // Same download with --book before the command and "-w -" sending the capture to standard
    // output.
    run = runCli({QStringLiteral("--book"), book, QStringLiteral("download"), QStringLiteral("Demo"),
                  QStringLiteral("-w"), QStringLiteral("-")});
    QCOMPARE(run.status, 0);
    // The standard pcap magic number as stored in little-endian order, showing the stream starts
    // with a pcap file header.
    QVERIFY(run.out.startsWith(QByteArray::fromHex("d4c3b2a1")));
    const QString piped = m_dir.filePath(QStringLiteral("piped.pcap"));
    QFile file(piped);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(run.out);
    file.close();
    QCOMPARE(ReadCapture(piped, &ok), m_source);
    QVERIFY(ok);
    // Each run released the unit before it closed the link.
    QVERIFY(sim.waitForLines(QStringLiteral("release programming"), 2));
}

void CliTest::interruptKeepsWholeRecordsAndReleases_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("Ctrl-C") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
}

void CliTest::interruptKeepsWholeRecordsAndReleases()
{
    QFETCH(int, signal);
    // The begin and four records are answered, then the unit falls silent.
    UnitSim sim;
    QVERIFY(sim.start({QStringLiteral("--pcap"), SOURCE, QStringLiteral("--trace"), QStringLiteral("--stall-before"),
                       QStringLiteral("--fault-after"), QStringLiteral("5")}));
    const QString book = writeBook(QStringLiteral("book.csv"), sim.port());
    const QString target = m_dir.filePath(QStringLiteral("interrupted.pcap"));
    // Removes the file left by the previous data row, because an existing target without --force
    // is refused with status 6.
    QFile::remove(target);

    QProcess cli;
    startCli(cli, {QStringLiteral("download"), QStringLiteral("-w"), target, QStringLiteral("--book"), book,
                   QStringLiteral("Demo")});
    QVERIFY(cli.waitForStarted());
    // The fifth record request is the unanswered one: four records are in.
    QVERIFY(sim.waitForLines(QStringLiteral("request programming A1"), 5));
    ::kill(static_cast<pid_t>(cli.processId()), signal);
    QVERIFY(cli.waitForFinished(10000));
    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    // Both Ctrl-C and SIGTERM are expected to end in a normal exit with status 130, not death by
    // signal.
    QCOMPARE(cli.exitCode(), 130);
    QVERIFY(sim.waitForLine(QStringLiteral("release programming")));

    bool ok = false;
    // Exactly the four answered records, with no partial record after them, and the file must
    // still parse.
    QCOMPARE(ReadCapture(target, &ok), m_source.mid(0, 4));
    QVERIFY(ok);
}

void CliTest::existingFileNeedsForce()
{
    UnitSim sim;
    // --trace makes the simulator log its events, which sim.lines() reads below.
    QVERIFY(sim.start({QStringLiteral("--pcap"), SOURCE, QStringLiteral("--trace")}));
    const QString book = writeBook(QStringLiteral("book.csv"), sim.port());
    const QString target = m_dir.filePath(QStringLiteral("precious.pcap"));
    QFile file(target);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("not to be lost");
    file.close();

    const QStringList arguments = {QStringLiteral("download"), QStringLiteral("-w"), target, QStringLiteral("--book"),
                                   book, QStringLiteral("Demo")};
    Run run = runCli(arguments);
    // An existing target without --force gives status 6, the same status as an unreadable book or
    // an uncreatable file, and the message names --force.
    QCOMPARE(run.status, 6);
    QVERIFY(run.err.contains("--force"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("not to be lost"));
    file.close();
    // Refused before anything was connected.
    QVERIFY(!sim.lines().join(QLatin1Char('\n')).contains(QStringLiteral("connect programming")));

    // --force goes before the command and lets the same download overwrite the file.
    run = runCli(QStringList{QStringLiteral("--force")} + arguments);
    QCOMPARE(run.status, 0);
    bool ok = false;
    QCOMPARE(ReadCapture(target, &ok), m_source);
}

void CliTest::badCommandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("nothing") << QStringList{};
    QTest::newRow("unknown command") << QStringList{QStringLiteral("capture"), QStringLiteral("Demo")};
    QTest::newRow("unknown option") << QStringList{QStringLiteral("start"), QStringLiteral("--fast"),
                                                   QStringLiteral("Demo")};
    // Each row is an error caught before connecting. The "nothing" row gets only the --book option
    // appended.
    QTest::newRow("no unit") << QStringList{QStringLiteral("start")};
    QTest::newRow("two units") << QStringList{QStringLiteral("stop"), QStringLiteral("Demo"), QStringLiteral("Demo")};
    QTest::newRow("download without -w") << QStringList{QStringLiteral("download"), QStringLiteral("Demo")};
    QTest::newRow("-w without a name") << QStringList{QStringLiteral("download"), QStringLiteral("Demo"),
                                                      QStringLiteral("-w")};
    QTest::newRow("-w with start") << QStringList{QStringLiteral("start"), QStringLiteral("-w"),
                                                  QStringLiteral("x.pcap"), QStringLiteral("Demo")};
    QTest::newRow("two ways") << QStringList{QStringLiteral("start"), QStringLiteral("--lan"), QStringLiteral("--wan"),
                                             QStringLiteral("Demo")};
    QTest::newRow("unit not in the book") << QStringList{QStringLiteral("start"), QStringLiteral("Nessuno")};
    QTest::newRow("way the unit lacks") << QStringList{QStringLiteral("start"), QStringLiteral("--isdn"),
                                                       QStringLiteral("Demo")};
    QTest::newRow("list with a unit") << QStringList{QStringLiteral("list"), QStringLiteral("Demo")};
}

void CliTest::badCommandLine()
{
    QFETCH(QStringList, arguments);
    UnitSim sim;
    QVERIFY(sim.start({QStringLiteral("--trace")}));
    const QString book = writeBook(QStringLiteral("book.csv"), sim.port());
    // --book is appended to every row, so the rows fail for their own reason and not for a missing
    // book.
    const Run run = runCli(arguments + QStringList{QStringLiteral("--book"), book});
    // Every command-line error must give status 2 and a message prefixed with the program name.
    QCOMPARE(run.status, 2);
    QVERIFY(run.err.startsWith("tessnap-cli: "));
    QVERIFY(!sim.lines().join(QLatin1Char('\n')).contains(QStringLiteral("connect programming")));
}

void CliTest::failureStatuses_data()
{
    QTest::addColumn<QStringList>("simOptions");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    // The simulator answers that command with status 5; a refusal by the unit gives exit status 4.
    QTest::newRow("unit refuses") << QStringList{QStringLiteral("--status"), QStringLiteral("A2=5")}
                                  << QStringList{QStringLiteral("start"), QStringLiteral("Demo")} << 4
                                  << QStringLiteral("Errore 5 nell'esecuzione del comando");
    // A status of 0xAB is expected in the message in lowercase hex, "ab", not as decimal.
    QTest::newRow("refusal with a high status")
        << QStringList{QStringLiteral("--status"), QStringLiteral("A4=0xAB")}
        << QStringList{QStringLiteral("stop"), QStringLiteral("Demo")} << 4
        << QStringLiteral("Errore ab nell'esecuzione del comando");
    // Waits out the command's 10-second reply timeout.
    QTest::newRow("unit silent") << QStringList{QStringLiteral("--stall-before")}
                                 << QStringList{QStringLiteral("stop"), QStringLiteral("Demo")} << 5
                                 << QStringLiteral("Timeout scaduto: operazione interrotta");
    // Altro Sito's LAN line does not use the simulator's port, so the connection fails with status
    // 3. The empty message matches any standard error, since QString::contains of an empty string
    // is true.
    QTest::newRow("no unit there") << QStringList{}
                                   << QStringList{QStringLiteral("start"), QStringLiteral("--lan"),
                                                  QStringLiteral("Altro Sito")}
                                   << 3 << QString();
    // The row's own --book comes after the one failureStatuses prepends, and the unreadable file
    // is the one expected to be used.
    QTest::newRow("book missing") << QStringList{}
                                  << QStringList{QStringLiteral("list"), QStringLiteral("--book"),
                                                 QStringLiteral("/nonexistent/book.csv")}
                                  << 6 << QStringLiteral("Impossibile leggere l'agenda");
    QTest::newRow("file cannot be created")
        << QStringList{QStringLiteral("--pcap"), SOURCE}
        << QStringList{QStringLiteral("download"), QStringLiteral("-w"), QStringLiteral("/nonexistent/x.pcap"),
                       QStringLiteral("Demo")}
        << 6 << QStringLiteral("Errore apertura file");
    // Control row: a command the simulator accepts exits with 0.
    QTest::newRow("command carried out")
        << QStringList{} << QStringList{QStringLiteral("start-sip"), QStringLiteral("Demo")} << 0 << QString();
}

void CliTest::failureStatuses()
{
    QFETCH(QStringList, simOptions);
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, message);
    UnitSim sim;
    QVERIFY(sim.start(simOptions));
    const QString book = writeBook(QStringLiteral("book.csv"), sim.port());
    const Run run = runCli(QStringList{QStringLiteral("--book"), book} + arguments);
    QCOMPARE(run.status, status);
    // Standard error is decoded as UTF-8 because the expected messages contain non-ASCII-safe text
    // such as apostrophes in Italian. On failure, the captured output is shown.
    QVERIFY2(QString::fromUtf8(run.err).contains(message), run.err.constData());
}

void CliTest::writeSettings(const QByteArray &lines)
{
    // Lies under the XDG_CONFIG_HOME that startCli sets, so the CLI reads this file instead of any
    // real settings.
    const QString folder = m_dir.filePath(QStringLiteral("config/Brenvol Applications"));
    QVERIFY(QDir().mkpath(folder));
    QFile settings(folder + QStringLiteral("/OrmaConnection.conf"));
    QVERIFY(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Written as a QSettings INI file: keys go under [General]. In that format a space inside a
    // key is stored as %20.
    settings.write("[General]\n" + lines);
}

void CliTest::listTakesTheBookFromTheSettings()
{
    // No simulator is needed because list does not connect; 40002 only fills in Demo's port, which
    // becomes 40000 in the book.
    const QString book = writeBook(QStringLiteral("settings-book.csv"), 40002);
    writeSettings("File=" + book.toUtf8() + "\n");

    // No --book option, so the book can come only from the File key in the settings.
    const Run run = runCli({QStringLiteral("list")});
    QCOMPARE(run.status, 0);
    // Tab-separated name and ways per unit. Demo lists only lan, and Altro Sito lists four ways,
    // with the starred way differing between the two units.
    QCOMPARE(QString::fromUtf8(run.out),
             QStringLiteral("Demo\t*lan\nAltro Sito\tlan *wan pppoe isdn\n"));
}

// The PPPoE way waits for the gateway's answer in the event loop: a refusal
// is a connection failure, and Ctrl-C meanwhile releases the gateway.
void CliTest::pppoeGatewayRefusesOrIsInterrupted()
{
    const QString book = writeBook(QStringLiteral("book.csv"), 40002);
    const QStringList arguments = {QStringLiteral("start"), QStringLiteral("--pppoe"), QStringLiteral("--book"), book,
                                   QStringLiteral("Altro Sito")};
    // The gateway address is stored with its bytes the other way round.
    const auto settingsFor = [](std::uint16_t port) {
        // PPPoE settings for the gateway: connection name, address and port. The port is the one
        // the simulator reports for its gateway.
        return QByteArray("PPPoE%20connection=Rete\nPPPoE%20ip=1.0.0.127\nPPPoE%20port=")
               + QByteArray::number(port) + "\n";
    };
    {
        UnitSim sim;
        QVERIFY(sim.start({QStringLiteral("--pppoe-result"), QStringLiteral("7")}, true));
        writeSettings(settingsFor(sim.gatewayPort()));
        const Run run = runCli(arguments);
        // A gateway refusal (result 7) gives status 3, the same as a failed LAN connection. The
        // number dialled comes from Altro Sito's book line.
        QCOMPARE(run.status, 3);
        QVERIFY(sim.waitForLine(QStringLiteral("pppoe-call 0123")));
        QVERIFY(sim.waitForLine(QStringLiteral("release gateway")));
    }
    {
        UnitSim sim;
        QVERIFY(sim.start({QStringLiteral("--gateway-silent")}, true));
        writeSettings(settingsFor(sim.gatewayPort()));
        QProcess cli;
        startCli(cli, arguments);
        // The signal is sent only once the call has reached the silent gateway, so the CLI is
        // still waiting for its answer.
        QVERIFY(sim.waitForLine(QStringLiteral("pppoe-call 0123")));
        ::kill(static_cast<pid_t>(cli.processId()), SIGINT);
        QVERIFY(cli.waitForFinished(10000));
        QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
        QCOMPARE(cli.exitCode(), 130);
        // The gateway must still be released after the interruption, and the exit must be normal
        // with status 130.
        QVERIFY(sim.waitForLine(QStringLiteral("release gateway")));
    }
}

// Provides main() with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(CliTest)
#include "tst_cli.moc"
