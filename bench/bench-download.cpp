// Download benchmark, run by hand: the same download through the program's
// own path (main window, link, handlers, capture file) and through the plain
// client, against orma-unit-sim on loopback; and the program's peak memory
// for a small and a large download.
//
// Usage: bench-download            the whole comparison
//        bench-download --one N S  one download of N records of S bytes through
//                                  the program; prints records/s and peak memory

#include "COrmaNivarelDlg.h"
#include "ConnectionState.h"
#include "Prompt.h"
#include "DialogUnits.h"
#include "UnitLink.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>

namespace {

struct Result
{
    double recordsPerSecond = 0;
    long peakKiB = 0;
};

// Starts the simulator serving N generated records of S bytes; returns its port.
quint16 startSim(QProcess &sim, int records, int size)
{
    sim.start(QStringLiteral(ORMA_UNIT_SIM),
              {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--generate"), QString::number(records),
               QStringLiteral("--size"), QString::number(size)});
    while (sim.waitForReadyRead(10000)) {
        const QString line = QString::fromUtf8(sim.readLine()).trimmed();
        if (line.startsWith(QStringLiteral("listening programming")))
            return static_cast<quint16>(line.section(QLatin1Char(':'), -1).toUInt());
    }
    return 0;
}

void stopSim(QProcess &sim)
{
    sim.terminate();
    sim.waitForFinished(5000);
}

// One download through the main window, in this process.
int runOne(int records, int size)
{
    QTemporaryDir dir;
    QProcess sim;
    const quint16 port = startSim(sim, records, size);
    if (port == 0)
        return 1;

    COrmaNivarelDlg window;
    g_pProgLink = new UnitLink(0);
    if (OpenUnitLink(g_pProgLink, 0x7F000001, port, window.GetSafeHwnd(), WM_UNIT_DATA, WM_UNIT_TIMEOUT) != 0)
        return 1;
    g_nConnMode = CONN_LAN;
    window.UpdateControls();

    QEventLoop done;
    Prompt::Script script;
    script.onFile = [&dir](const Prompt::FileRequest &) { return dir.filePath(QStringLiteral("bench.pcap")); };
    script.onMessage = [&done](const Prompt::MessageRequest &request) {
        std::fprintf(stderr, "%s\n", qPrintable(request.text));
        done.quit();
        return Prompt::Answer::Ok;
    };
    Prompt::SetScript(&script);

    QElapsedTimer timer;
    timer.start();
    GetDlgItemAs<QPushButton>(&window, COrmaNivarelDlg::IDC_CAPTURE)->click();
    done.exec();
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%d records in %.3f s: %.0f records/s, peak %ld KiB\n", window.m_nRecords, seconds,
                window.m_nRecords / seconds, usage.ru_maxrss);
    Prompt::SetScript(nullptr);
    CloseUnitLink(g_pProgLink);
    delete g_pProgLink;
    g_pProgLink = nullptr;
    stopSim(sim);
    return window.m_nRecords == records ? 0 : 1;
}

Result parse(const QString &output)
{
    Result result;
    const QRegularExpressionMatch rate = QRegularExpression(QStringLiteral("([0-9.]+) records/s")).match(output);
    const QRegularExpressionMatch peak = QRegularExpression(QStringLiteral("peak ([0-9]+) KiB")).match(output);
    result.recordsPerSecond = rate.captured(1).toDouble();
    result.peakKiB = peak.captured(1).toLong();
    return result;
}

Result runProgram(int records, int size)
{
    QProcess self;
    self.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    self.start(QCoreApplication::applicationFilePath(),
               {QStringLiteral("--one"), QString::number(records), QString::number(size)});
    self.waitForFinished(-1);
    return parse(QString::fromUtf8(self.readAllStandardOutput()));
}

Result runPlainClient(int records, int size)
{
    QTemporaryDir dir;
    QProcess sim;
    const quint16 port = startSim(sim, records, size);
    QProcess client;
    client.start(QStringLiteral(PLAIN_CLIENT),
                 {QStringLiteral("127.0.0.1"), QString::number(port), dir.filePath(QStringLiteral("plain.pcap"))});
    client.waitForFinished(-1);
    stopSim(sim);
    return parse(QString::fromUtf8(client.readAllStandardOutput()));
}

int compare()
{
    for (int size : {64, 1500}) {
        const Result plain = runPlainClient(100000, size);
        const Result program = runProgram(100000, size);
        std::printf("100000 records of %d bytes: program %.0f records/s, plain client %.0f records/s, ratio %.2f\n",
                    size, program.recordsPerSecond, plain.recordsPerSecond,
                    plain.recordsPerSecond > 0 ? program.recordsPerSecond / plain.recordsPerSecond : 0.0);
    }
    const Result small = runProgram(10000, 64);
    const Result large = runProgram(1000000, 64);
    std::printf("peak memory: %ld KiB for 10000 records, %ld KiB for 1000000 records (difference %ld KiB)\n",
                small.peakKiB, large.peakKiB, large.peakKiB - small.peakKiB);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    std::signal(SIGPIPE, SIG_IGN);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // As the program does.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    QApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() == 4 && arguments[1] == QStringLiteral("--one"))
        return runOne(arguments[2].toInt(), arguments[3].toInt());
    return compare();
}
