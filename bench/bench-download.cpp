// Download benchmark, run by hand: the same download through the plain
// client, the capture core alone (bench-core-download), tessnap-cli (timed as
// a whole process, start-up included) and the main window, side by side
// against orma-unit-sim on loopback; how late a timer of the window's event
// loop fires meanwhile; and peak memory for a small and a large download.
//
// Usage: bench-download            the whole comparison
//        bench-download --one N S  one download of N records of S bytes through
//                                  the window; prints records/s, peak memory
//                                  and the timer's lateness

#include "COrmaNivarelDlg.h"
#include "ConnectionState.h"
#include "Prompt.h"
#include "DialogUnits.h"
#include "UnitLink.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

namespace {

// What one run reports. A field a path cannot measure stays 0; for example, runCli fills only
// recordsPerSecond.
struct Result
{
    double recordsPerSecond = 0;
    long peakKiB = 0;
    double lateP99Ms = 0;
    double lateMaxMs = 0;
};

constexpr int TICK_MS = 5;

// How late each tick of a timer comes, while the window downloads.
class StallWatch final
{
public:
    // Each tick records how far the gap since the previous tick exceeds TICK_MS, in nanoseconds,
    // clamped at 0 so that an early tick counts as on time. Ticks 12 ms apart record 7000000.
    // m_last is 0 when the clock starts, so the first gap is measured from construction.
    StallWatch()
    {
        // A precise timer keeps the timer's own coarseness out of the samples, so lateness shows
        // time the event loop spent busy elsewhere.
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(TICK_MS);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_late.push_back(std::max<qint64>(0, now - m_last - TICK_MS * 1000000LL));
            m_last = now;
        });
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    // Sorts the samples and takes index fraction × (n − 1), rounded down. With 1001 samples, 0.99
    // picks index 990 and 1.0 the largest. The result is in milliseconds, and 0 when nothing was
    // sampled.
    double percentileMs(double fraction)
    {
        if (m_late.empty())
            return 0;
        std::sort(m_late.begin(), m_late.end());
        const auto index = static_cast<std::size_t>(fraction * static_cast<double>(m_late.size() - 1));
        return static_cast<double>(m_late[index]) / 1e6;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    std::vector<qint64> m_late;
};

// Starts the simulator serving N generated records of S bytes; returns its port.
quint16 startSim(QProcess &sim, int records, int size)
{
    // ORMA_UNIT_SIM, like CORE_CLIENT, TESSNAP_CLI and PLAIN_CLIENT below, is a macro naming the
    // program to run.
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

// Asks the simulator to end, then waits up to 5 s for it.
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
    // The link delivers its messages to the window's handle, as a real connection would, before
    // the window's controls are updated for the LAN mode.
    g_pProgLink = new UnitLink(0);
    if (OpenUnitLink(g_pProgLink, 0x7F000001, port, window.GetSafeHwnd(), WM_UNIT_DATA, WM_UNIT_TIMEOUT) != 0)
        return 1;
    g_nConnMode = CONN_LAN;
    window.UpdateControls();

    // The script answers the window's prompts: the file request gets a path in the temporary
    // directory, and the first message of any kind is taken as the end of the download. That
    // message is printed and quits this nested loop.
    QEventLoop done;
    Prompt::Script script;
    script.onFile = [&dir](const Prompt::FileRequest &) { return dir.filePath(QStringLiteral("bench.pcap")); };
    script.onMessage = [&done](const Prompt::MessageRequest &request) {
        std::fprintf(stderr, "%s\n", qPrintable(request.text));
        done.quit();
        return Prompt::Answer::Ok;
    };
    // The script must be in place before the click, because the click asks for the file.
    Prompt::SetScript(&script);

    QElapsedTimer timer;
    timer.start();
    // Ticking starts just before the click. The ticks run on the same thread as the window, so a
    // long step in the window's handlers delays them.
    StallWatch stalls;
    GetDlgItemAs<QPushButton>(&window, COrmaNivarelDlg::IDC_CAPTURE)->click();
    done.exec();
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    stalls.stop();

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // The same fields bench-core-download prints, plus the lateness that parse reads with its
    // third pattern.
    std::printf("%d records in %.3f s: %.0f records/s, peak %ld KiB, timer late p99 %.2f ms max %.2f ms\n",
                window.m_nRecords, seconds, window.m_nRecords / seconds, usage.ru_maxrss,
                stalls.percentileMs(0.99), stalls.percentileMs(1.0));
    // Teardown order: the script is cleared, the link is closed before its object is deleted, and
    // only then is the global cleared.
    Prompt::SetScript(nullptr);
    CloseUnitLink(g_pProgLink);
    delete g_pProgLink;
    g_pProgLink = nullptr;
    stopSim(sim);
    return window.m_nRecords == records ? 0 : 1;
}

// Each field comes from the first match of its pattern. A missing match captures an empty string,
// which converts to 0, so a run that failed or printed nothing gives an all-zero Result that never
// wins in best.
Result parse(const QString &output)
{
    Result result;
    const QRegularExpressionMatch rate = QRegularExpression(QStringLiteral("([0-9.]+) records/s")).match(output);
    const QRegularExpressionMatch peak = QRegularExpression(QStringLiteral("peak ([0-9]+) KiB")).match(output);
    const QRegularExpressionMatch late =
        QRegularExpression(QStringLiteral("late p99 ([0-9.]+) ms max ([0-9.]+) ms")).match(output);
    result.recordsPerSecond = rate.captured(1).toDouble();
    result.peakKiB = peak.captured(1).toLong();
    result.lateP99Ms = late.captured(1).toDouble();
    result.lateMaxMs = late.captured(2).toDouble();
    return result;
}

// bench-core-download runs as its own process, with the simulator's path as its first argument.
// Its stderr passes through and its stdout is parsed. There is no time limit.
Result runCore(int records, int size)
{
    QProcess core;
    core.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    core.start(QStringLiteral(CORE_CLIENT),
               {QStringLiteral(ORMA_UNIT_SIM), QString::number(records), QString::number(size)});
    core.waitForFinished(-1);
    return parse(QString::fromUtf8(core.readAllStandardOutput()));
}

// tessnap-cli download from a book that holds the simulator as "Bench".
Result runCli(int records, int size)
{
    QTemporaryDir dir;
    QProcess sim;
    const quint16 port = startSim(sim, records, size);
    const QString book = dir.filePath(QStringLiteral("book.csv"));
    QFile file(book);
    if (port == 0 || !file.open(QIODevice::WriteOnly))
        return {};
    // The programming port is the LAN base port + 2.
    file.write(QStringLiteral("Bench;127.0.0.1;%1;;;;;1;1;;;0;;0;0;0\r\n").arg(port - 2).toLatin1());
    file.close();

    QProcess cli;
    cli.setProcessChannelMode(QProcess::ForwardedChannels);
    // The clock spans the whole process, start-up and reading the book included. The rate assumes
    // every record arrived and is kept only on a normal exit with code 0; otherwise it stays 0.
    QElapsedTimer timer;
    timer.start();
    cli.start(QStringLiteral(TESSNAP_CLI), {QStringLiteral("download"), QStringLiteral("--book"), book,
                                            QStringLiteral("-w"), dir.filePath(QStringLiteral("cli.pcap")),
                                            QStringLiteral("Bench")});
    cli.waitForFinished(-1);
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    stopSim(sim);
    Result result;
    if (cli.exitStatus() == QProcess::NormalExit && cli.exitCode() == 0)
        result.recordsPerSecond = records / seconds;
    return result;
}

// This same executable is run with --one, so each window download has a fresh process and its own
// peak memory figure.
Result runWindow(int records, int size)
{
    QProcess self;
    self.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    self.start(QCoreApplication::applicationFilePath(),
               {QStringLiteral("--one"), QString::number(records), QString::number(size)});
    self.waitForFinished(-1);
    return parse(QString::fromUtf8(self.readAllStandardOutput()));
}

// The client prints records/s but no peak or lateness, so those fields stay 0.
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

double ratio(const Result &path, const Result &plain)
{
    // Gives 0 when the baseline failed, instead of dividing by zero.
    return plain.recordsPerSecond > 0 ? path.recordsPerSecond / plain.recordsPerSecond : 0.0;
}

// The machine is shared: each path runs five times, interleaved with the
// others, and its best run counts.
Result best(const Result &a, const Result &b)
{
    // A tie keeps a.
    return b.recordsPerSecond > a.recordsPerSecond ? b : a;
}

int compare()
{
    // In each round all four paths run once, in the same order, so a burst of outside load hits
    // every path alike. Lateness is the worst over every window run, not the lateness of the
    // fastest one.
    constexpr int RECORDS = 50000;
    constexpr int ROUNDS = 5;
    double worstLate = 0;
    double worstLateMax = 0;
    for (int size : {64, 1500}) {
        Result plain, core, cli, window;
        for (int round = 0; round < ROUNDS; ++round) {
            plain = best(plain, runPlainClient(RECORDS, size));
            core = best(core, runCore(RECORDS, size));
            cli = best(cli, runCli(RECORDS, size));
            const Result viaWindow = runWindow(RECORDS, size);
            worstLate = std::max(worstLate, viaWindow.lateP99Ms);
            worstLateMax = std::max(worstLateMax, viaWindow.lateMaxMs);
            window = best(window, viaWindow);
        }
        std::printf("%d records of %d bytes, best of %d: plain client %.0f records/s, core %.0f records/s "
                    "(ratio %.3f), tessnap-cli %.0f records/s (ratio %.3f), window %.0f records/s (ratio %.3f)\n",
                    RECORDS, size, ROUNDS, plain.recordsPerSecond, core.recordsPerSecond, ratio(core, plain),
                    cli.recordsPerSecond, ratio(cli, plain), window.recordsPerSecond, ratio(window, plain));
    }
    std::printf("stall: a %d ms timer of the window's event loop late by p99 %.2f ms at worst over the window "
                "downloads, at most %.2f ms once (target: never over 20 ms)\n",
                TICK_MS, worstLate, worstLateMax);
    // Single runs, not the best of several. The difference between 10000 and 1000000 records of 64
    // bytes shows whether memory grows with the length of the download.
    const Result coreSmall = runCore(10000, 64);
    const Result coreLarge = runCore(1000000, 64);
    std::printf("core peak memory: %ld KiB for 10000 records, %ld KiB for 1000000 records (difference %ld KiB)\n",
                coreSmall.peakKiB, coreLarge.peakKiB, coreLarge.peakKiB - coreSmall.peakKiB);
    const Result windowSmall = runWindow(10000, 64);
    const Result windowLarge = runWindow(1000000, 64);
    std::printf("window peak memory: %ld KiB for 10000 records, %ld KiB for 1000000 records (difference %ld KiB)\n",
                windowSmall.peakKiB, windowLarge.peakKiB, windowLarge.peakKiB - windowSmall.peakKiB);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    std::signal(SIGPIPE, SIG_IGN);
    // The offscreen platform lets the window be built without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // As the program does.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    QApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    // This is the child started by runWindow.
    if (arguments.size() == 4 && arguments[1] == QStringLiteral("--one"))
        return runOne(arguments[2].toInt(), arguments[3].toInt());
    return compare();
}
