// tessnap-extcap driven by the real tshark against orma-unit-sim: the book's
// units listed as interfaces, a capture identical to the source, Wireshark's
// stop in the middle of a download, a unit that cannot be reached.
//
// tshark honours WIRESHARK_EXTCAP_DIR only for an unprivileged user, so as
// root it runs as nobody (setpriv), in a folder that user may write, with its
// own copy of the extcap program.

#include "CaptureReader.h"
#include "UnitSim.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString SOURCE = QStringLiteral(TESSNAP_SOURCE_DIR "/res/demo/sample.pcap");

} // namespace

class ExtcapTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void interfacesAndOptions();
    void captureIsTheSourceRecordForRecord();
    void stopMidDownloadKeepsAValidFileAndReleases();
    void unreachableUnitIsReportedInItalian();
    void closedFifoEndsQuietlyAndReleases();

private:
    void writeBook(std::uint16_t programmingPort);
    void startTshark(QProcess &process, const QStringList &arguments);
    QString path(const QString &name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
    QString m_tshark;
    QStringList m_asUser;   // the command that drops root, or nothing
    QList<CapturedPacket> m_source;
};

void ExtcapTest::initTestCase()
{
    m_tshark = QStandardPaths::findExecutable(QStringLiteral("tshark"));
    if (m_tshark.isEmpty())
        QSKIP("tshark is not installed");
    if (::geteuid() == 0) {
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (setpriv.isEmpty())
            QSKIP("running as root without setpriv: tshark would ignore WIRESHARK_EXTCAP_DIR");
        m_asUser = {setpriv, QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                    QStringLiteral("--clear-groups")};
    }
    QVERIFY(m_dir.isValid());
    const QFile::Permissions open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                    | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther
                                    | QFile::ExeOther;
    QVERIFY(QFile::setPermissions(m_dir.path(), open));
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("extcap")));
    QVERIFY(QFile::copy(QStringLiteral(TESSNAP_EXTCAP), path(QStringLiteral("extcap/tessnap-extcap"))));

    // The settings name the book, as the window's settings dialog would.
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("config/Brenvol Applications")));
    QFile settings(path(QStringLiteral("config/Brenvol Applications/OrmaConnection.conf")));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write("[General]\nFile=" + path(QStringLiteral("Agenda.csv")).toUtf8() + "\n");
    settings.close();

    bool ok = false;
    m_source = ReadCapture(SOURCE, &ok);
    QVERIFY(ok);
    QVERIFY(m_source.size() > 5);
}

// "Demo" on the simulator, "Sede Roma" reachable by WAN or ISDN, "Chiuso"
// on a loopback port where nothing listens.
void ExtcapTest::writeBook(std::uint16_t programmingPort)
{
    QFile file(path(QStringLiteral("Agenda.csv")));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QStringLiteral("Demo;127.0.0.1;%1;;;;;1;1;;;0;;0;0;0\r\n"
                              "Sede Roma;;;10.0.0.1;40000;0612345;;2;1;;;0;;0;0;0\r\n"
                              "Chiuso;127.0.0.1;7;;;;;1;1;;;0;;0;0;0\r\n")
                   .arg(programmingPort - 2)
                   .toLatin1());
}

void ExtcapTest::startTshark(QProcess &process, const QStringList &arguments)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), m_dir.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
    env.insert(QStringLiteral("WIRESHARK_EXTCAP_DIR"), path(QStringLiteral("extcap")));
    if (!m_asUser.isEmpty()) {
        // A sanitizer's suppressions must be readable by the other user too.
        QString lsan = env.value(QStringLiteral("LSAN_OPTIONS"));
        const QRegularExpression suppressions(QStringLiteral("suppressions=([^: ]+)"));
        const QRegularExpressionMatch match = suppressions.match(lsan);
        const QString copy = path(QStringLiteral("lsan.supp"));
        if (match.hasMatch() && (QFile::exists(copy) || QFile::copy(match.captured(1), copy))) {
            lsan.replace(match.capturedStart(1), match.capturedLength(1), copy);
            env.insert(QStringLiteral("LSAN_OPTIONS"), lsan);
        }
    }
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(m_dir.path());
    QStringList command = m_asUser;
    command << m_tshark << arguments;
    process.start(command.takeFirst(), command);
}

void ExtcapTest::interfacesAndOptions()
{
    writeBook(40002);
    QProcess tshark;
    startTshark(tshark, {QStringLiteral("-D")});
    QVERIFY(tshark.waitForFinished(30000));
    const QString out = QString::fromUtf8(tshark.readAllStandardOutput());
    QVERIFY2(out.contains(QStringLiteral(". tessnap-Demo (Demo)\n")), qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral(". tessnap-Sede_20Roma (Sede Roma)\n")), qPrintable(out));

    // The options Wireshark's dialog shows: the unit's own ways, the
    // preferred one first choice; never a password.
    QProcess extcap;
    extcap.start(QStringLiteral(TESSNAP_EXTCAP),
                 {QStringLiteral("--extcap-interface"), QStringLiteral("tessnap-Sede_20Roma"),
                  QStringLiteral("--extcap-config"), QStringLiteral("--book"), path(QStringLiteral("Agenda.csv"))});
    QVERIFY(extcap.waitForFinished(10000));
    QCOMPARE(extcap.exitCode(), 0);
    const QString config = QString::fromUtf8(extcap.readAllStandardOutput());
    QVERIFY(config.contains(QStringLiteral("{call=--way}")));
    QVERIFY(config.contains(QStringLiteral("value {arg=0}{value=wan}{display=Ethernet WAN}{default=true}\n")));
    QVERIFY(config.contains(QStringLiteral("{value=isdn}")));
    QVERIFY(!config.contains(QStringLiteral("{value=lan}")));
    QVERIFY(config.contains(QStringLiteral("{call=--book}")));
    QVERIFY(!config.contains(QStringLiteral("password")));
}

void ExtcapTest::captureIsTheSourceRecordForRecord()
{
    UnitSim sim;
    QVERIFY(sim.start({QStringLiteral("--pcap"), SOURCE}));
    writeBook(sim.port());
    const QString target = path(QStringLiteral("whole.pcapng"));

    QProcess tshark;
    startTshark(tshark, {QStringLiteral("-i"), QStringLiteral("tessnap-Demo"), QStringLiteral("-w"), target});
    QVERIFY(tshark.waitForFinished(30000));
    QCOMPARE(tshark.exitCode(), 0);
    bool ok = false;
    QCOMPARE(ReadCapture(target, &ok), m_source);
    QVERIFY(ok);
    QVERIFY(sim.waitForLine(QStringLiteral("release programming")));
}

void ExtcapTest::stopMidDownloadKeepsAValidFileAndReleases()
{
    // The begin and four records are answered, then the unit falls silent.
    UnitSim sim;
    QVERIFY(sim.start({QStringLiteral("--pcap"), SOURCE, QStringLiteral("--trace"), QStringLiteral("--stall-before"),
                       QStringLiteral("--fault-after"), QStringLiteral("5")}));
    writeBook(sim.port());
    const QString target = path(QStringLiteral("stopped.pcapng"));

    QProcess tshark;
    startTshark(tshark, {QStringLiteral("-i"), QStringLiteral("tessnap-Demo"), QStringLiteral("-w"), target});
    QVERIFY(sim.waitForLines(QStringLiteral("request programming A1"), 5, 30000));
    // The records reach the file while the download runs (as Wireshark shows
    // them); tshark's stop then keeps them.
    bool ok = false;
    QTRY_COMPARE_WITH_TIMEOUT(ReadCapture(target, &ok).size(), 4, 20000);
    ::kill(static_cast<pid_t>(tshark.processId()), SIGTERM);
    QVERIFY(tshark.waitForFinished(30000));
    QVERIFY(sim.waitForLine(QStringLiteral("release programming")));
    // Wireshark's stop is no error of ours.
    const QByteArray err = tshark.readAllStandardError();
    QVERIFY2(!err.contains("tessnap-extcap:"), err.constData());

    const QList<CapturedPacket> kept = ReadCapture(target, &ok);
    QVERIFY(ok);
    QCOMPARE(kept, m_source.mid(0, 4));
}

void ExtcapTest::unreachableUnitIsReportedInItalian()
{
    writeBook(40002);
    QProcess tshark;
    startTshark(tshark, {QStringLiteral("-i"), QStringLiteral("tessnap-Chiuso"), QStringLiteral("-w"),
                         path(QStringLiteral("none.pcapng"))});
    QVERIFY(tshark.waitForFinished(30000));
    const QString err = QString::fromUtf8(tshark.readAllStandardError());
    QVERIFY2(err.contains(QStringLiteral("tessnap-extcap: Errore")), qPrintable(err));
}

// The reader goes away mid-download (Wireshark killed): the extcap notices at
// its next write, releases the unit and ends without an error.
void ExtcapTest::closedFifoEndsQuietlyAndReleases()
{
    UnitSim sim;
    QVERIFY(sim.start({QStringLiteral("--generate"), QStringLiteral("3000"), QStringLiteral("--size"),
                       QStringLiteral("1000"), QStringLiteral("--rate"), QStringLiteral("200000")}));
    writeBook(sim.port());
    const QString fifo = path(QStringLiteral("stream.fifo"));
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);

    QProcess extcap;
    extcap.start(QStringLiteral(TESSNAP_EXTCAP),
                 {QStringLiteral("--capture"), QStringLiteral("--extcap-interface"), QStringLiteral("tessnap-Demo"),
                  QStringLiteral("--fifo"), fifo, QStringLiteral("--book"), path(QStringLiteral("Agenda.csv"))});
    QFile reader(fifo);
    QVERIFY(reader.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    QByteArray head;
    while (head.size() < 24 + 16 + 1000) {
        const QByteArray more = reader.read(24 + 16 + 1000 - head.size());
        QVERIFY(!more.isEmpty());
        head += more;
    }
    QVERIFY(head.startsWith(QByteArray::fromHex("d4c3b2a1")));
    reader.close();

    QVERIFY(extcap.waitForFinished(30000));
    QCOMPARE(extcap.exitStatus(), QProcess::NormalExit);
    QCOMPARE(extcap.exitCode(), 0);
    QVERIFY2(extcap.readAllStandardError().isEmpty(), "a closed fifo is no error");
    QVERIFY(sim.waitForLine(QStringLiteral("release programming")));
}

QTEST_GUILESS_MAIN(ExtcapTest)
#include "tst_extcap.moc"
