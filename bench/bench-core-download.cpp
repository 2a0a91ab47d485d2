// One download through the capture core alone, on a QCoreApplication: the road
// a command-line front end takes, with no widget in the process.
//
// Usage: bench-core-download ORMA_UNIT_SIM RECORDS SIZE
// Prints "N records in T s: R records/s, peak K KiB" on standard output.

#include "CaptureSession.h"
#include "ConnectionState.h"
#include "UnitLink.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>

namespace {

// Every progress callback is ignored; only the end of the operation matters. If the download did
// not complete, the notice text is printed on stderr. Either way the event loop is quit, so that
// exec in main returns and the timing stops.
class QuitView final : public CaptureView
{
public:
    void OnBusyChanged() override {}
    void OnDownloadOpened(std::uint32_t) override {}
    void OnRecordWritten(std::uint32_t, std::uint32_t, std::int32_t) override {}
    void OnDownloadClosed() override {}
    void OnOperationEnded(CaptureEnd end, const Notice &notice) override
    {
        if (end != CaptureEnd::Completed)
            std::fprintf(stderr, "%s\n", qPrintable(notice.text));
        QCoreApplication::quit();
    }
};

// The simulator is asked for port 0 so that it picks a free one. Its output is read line by line
// until a line starts with "listening programming", and the number after the last colon is the
// port; a line ending ":40125" gives 40125. Returns 0 if no read brings data within 10 s or the
// process ends first.
quint16 startSim(QProcess &sim, const QString &program, int records, int size)
{
    sim.start(program, {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--generate"),
                        QString::number(records), QStringLiteral("--size"), QString::number(size)});
    while (sim.waitForReadyRead(10000)) {
        const QString line = QString::fromUtf8(sim.readLine()).trimmed();
        if (line.startsWith(QStringLiteral("listening programming")))
            return static_cast<quint16>(line.section(QLatin1Char(':'), -1).toUInt());
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // A write to a socket the peer has closed then fails with an error instead of killing the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    // QT_NO_GLIB is set only if the caller has not set it, and before the application object
    // exists, so that the object is built with it.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    // The program name plus exactly three arguments; anything else exits with 2.
    if (arguments.size() != 4) {
        std::fprintf(stderr, "Usage: bench-core-download ORMA_UNIT_SIM RECORDS SIZE\n");
        return 2;
    }
    const int records = arguments[2].toInt();
    QTemporaryDir dir;
    QProcess sim;
    const quint16 port = startSim(sim, arguments[1], records, arguments[3].toInt());
    if (port == 0)
        return 1;

    QuitView view;
    CaptureSession session(view);
    UnitLink link(0);
    if (OpenUnitLink(&link, 0x7F000001, port, session.NotifyWindow(), WM_UNIT_DATA, WM_UNIT_TIMEOUT) != 0)
        return 1;
    // g_pProgLink points at a local object, so it is reset to null at the end, before link is
    // destroyed.
    g_pProgLink = &link;
    g_nConnMode = CONN_LAN;

    // The file lives in the temporary directory and goes with it. Its header is written before the
    // download starts.
    std::unique_ptr<CaptureFile> file = CaptureFile::Create(dir.filePath(QStringLiteral("bench.pcap")));
    if (!file || !file->WriteHeader())
        return 1;
    QElapsedTimer timer;
    timer.start();
    session.StartDownload(std::move(file));
    application.exec();
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // bench-download reads this exact format back: it looks for "records/s" and "peak N KiB". On
    // Linux, ru_maxrss is the process's peak resident size in kilobytes.
    std::printf("%d records in %.3f s: %.0f records/s, peak %ld KiB\n", session.m_nRecords, seconds,
                session.m_nRecords / seconds, usage.ru_maxrss);
    CloseUnitLink(&link);
    g_pProgLink = nullptr;
    sim.terminate();
    sim.waitForFinished(5000);
    // Exits 0 only if every requested record arrived; 49999 of 50000 gives 1.
    return session.m_nRecords == records ? 0 : 1;
}
