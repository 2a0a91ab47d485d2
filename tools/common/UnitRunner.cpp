/*
 * Run drives one unit through connect, an optional command and an optional download as steps in
 * order, each starting only while the status is still EXIT_OK. Each step waits in waitFor, a
 * nested QEventLoop that every view callback quits through wake. The callbacks store their outcome
 * in members (m_connected, m_end, m_endNotice) that the wait conditions read. The interrupt
 * handler sets m_interrupted and reaches the running operation through m_capture, which points at
 * the session only while that session exists.
 */
#include "UnitRunner.h"

#include "Connection.h"
#include "ConnectionEntry.h"
#include "ConnectionState.h"
#include "Interrupt.h"
#include "RasPppdRecord.h"
#include "UnitFrames.h"

#include <QEventLoop>

#include <cstdio>

namespace {

// Maps how an operation ended to an exit status. Example: Timeout gives EXIT_TIMEOUT (5).
// WriteError gives EXIT_OK when the job treats it as a stop, else EXIT_FILE.
int StatusOf(CaptureEnd end, bool writeErrorIsStop)
{
    switch (end) {
    case CaptureEnd::CommandDone:
    case CaptureEnd::Completed:
    case CaptureEnd::Empty:
        return EXIT_OK;
    case CaptureEnd::Refused:
    case CaptureEnd::InvalidReply:
        return EXIT_REFUSED;
    case CaptureEnd::Timeout:
        return EXIT_TIMEOUT;
    case CaptureEnd::WriteError:
        return writeErrorIsStop ? EXIT_OK : EXIT_FILE;
    case CaptureEnd::Cancelled:
        return EXIT_INTERRUPTED;
    }
    // Reached only by a value outside the listed cases.
    return EXIT_REFUSED;
}

} // namespace

UnitRunner::UnitRunner(QString program, bool progress, bool chatty)
    : m_program(std::move(program)), m_chatty(chatty), m_progress(progress)
{
}

UnitRunner::~UnitRunner() = default;

void UnitRunner::Say(const QString &text) const
{
    const QByteArray line = (m_program + QStringLiteral(": ") + text + QLatin1Char('\n')).toUtf8();
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
    std::fflush(stderr);
}

// Each view callback quits the loop so that done is looked at again; a
// processEvents that waits would, with Qt's own dispatcher, go on waiting
// after it delivered the event that ends the wait.
void UnitRunner::waitFor(const std::function<bool()> &done)
{
    // done is tested before any loop is built, so a condition that already holds returns at once.
    // m_loop is cleared after exec so that a wake between waits does nothing.
    while (!done()) {
        QEventLoop loop;
        m_loop = &loop;
        loop.exec();
        m_loop = nullptr;
    }
}

void UnitRunner::wake()
{
    // Without a running wait there is nothing to quit; the next waitFor tests its condition first
    // anyway.
    if (m_loop)
        m_loop->quit();
}

int UnitRunner::Run(const CConnectionEntry &entry, ConnMode mode, UnitJob &job)
{
    // As the window does at its start: a dial-up line that an earlier run,
    // killed or crashed, left up is hung up before a new one is dialled.
    const QList<qint64> leftBehind = HangUpLeftPppd();
    if (!leftBehind.isEmpty()) {
        QStringList ids;
        for (const qint64 pid : leftBehind)
            ids << QString::number(pid);
        Say(QStringLiteral("Una connessione di accesso remoto era rimasta aperta da un'esecuzione precedente, "
                           "terminata senza chiuderla: è stata chiusa ora (pppd, processo %1).")
                .arg(ids.join(QStringLiteral(", "))));
    }

    Interrupt interrupt;
    interrupt.SetHandler([this]() { onInterrupt(); });

    int status = EXIT_OK;
    {
        // m_capture is set before the first wait so that an interrupt during the connection can
        // already reach the session.
        CaptureSession capture(*this);
        m_capture = &capture;
        ConnectSession connectSession(*this, capture.NotifyWindow(), WM_UNIT_DATA, WM_UNIT_TIMEOUT, 2, 0);

        status = connect(connectSession, entry, mode);
        if (status == EXIT_OK && job.command != 0) {
            const std::uint8_t command = job.command;
            // The command step runs only after a successful connection. Its end status decides
            // whether the download may start.
            status = runOperation(capture, [&capture, command]() { capture.SendCaptureCommand(command); }, job);
        }
        // An interrupt that arrived during the command leaves the capture file unopened.
        if (status == EXIT_OK && job.openCaptureFile && !m_interrupted) {
            QString error;
            std::unique_ptr<CaptureFile> file = job.openCaptureFile(error);
            if (!file) {
                Say(error);
                status = EXIT_FILE;
            } else {
                CaptureFile *raw = file.release();
                status = runOperation(
                    capture, [&capture, raw]() { capture.StartDownload(std::unique_ptr<CaptureFile>(raw)); }, job);
            }
        }
        if (m_interrupted)
            status = EXIT_INTERRUPTED;

        // The release and the hang-up run to their end, a second Ctrl-C
        // notwithstanding: a unit left held or a line left up costs more.
        interrupt.LetWaitsRun();
        // An operation still busy here, for example after an interrupt, is ended before the line
        // is hung up.
        if (capture.m_nBusy != CaptureSession::BUSY_IDLE)
            capture.EndOperation();
        DisconnectAll();
        // Cleared before capture is destroyed at the end of the block, so a later interrupt does
        // not touch it.
        m_capture = nullptr;
    }
    // When the job expects interruption as its way to stop, the status is still 130 but nothing is
    // printed.
    if (status == EXIT_INTERRUPTED && !job.interruptIsStop)
        Say(QStringLiteral("Operazione interrotta"));
    return status;
}

int UnitRunner::connect(ConnectSession &session, const CConnectionEntry &entry, ConnMode mode)
{
    // Reset per call, so notices from an earlier connection are not printed again.
    m_connected = false;
    m_connectNotices.clear();
    if (m_interrupted)
        return EXIT_INTERRUPTED;
    session.Connect(RequestFromSettings(entry, mode));
    // LAN, WAN and the dial-up ways end inside Connect; PPPoE waits for the
    // gateway's answer or its timeout.
    waitFor([&]() { return m_connected || m_interrupted || !session.IsAwaitingPppoeAnswer(); });
    // Interrupt::Raised() is checked together with the flag, and the flag is then set so that
    // later steps see the interruption.
    if (m_interrupted || Interrupt::Raised()) {
        m_interrupted = true;
        return EXIT_INTERRUPTED;
    }
    // Success needs both the OnConnected callback and a programming link present in g_pProgLink.
    if (m_connected && g_pProgLink)
        return EXIT_OK;
    for (const QString &text : std::as_const(m_connectNotices))
        Say(text);
    // A failure that gave no notice still gets one generic line, so the user never sees a silent
    // exit status 3.
    if (m_connectNotices.isEmpty())
        Say(QStringLiteral("Connessione non riuscita"));
    return EXIT_CONNECTION;
}

int UnitRunner::runOperation(CaptureSession &session, const std::function<void()> &begin, const UnitJob &job)
{
    if (m_interrupted)
        return EXIT_INTERRUPTED;
    // Cleared before begin so that the end of an earlier operation is not taken for this one's.
    m_ended = false;
    m_endNotice = Notice();
    begin();
    waitFor([&]() { return m_ended || session.m_nBusy == CaptureSession::BUSY_IDLE; });
    if (!m_ended) {
        // Ended without telling us: only a cancel does that.
        m_ended = true;
        m_end = CaptureEnd::Cancelled;
    }
    const int status = StatusOf(m_end, job.writeErrorIsStop);
    // A reader that went away ends the download quietly with EXIT_OK; its notice is dropped.
    if (m_end == CaptureEnd::WriteError && job.writeErrorIsStop)
        return status;
    // Notices are printed on failure, and on success only when chatty. Example: a Refused end
    // gives EXIT_REFUSED and its text is printed whatever chatty is.
    if (!m_endNotice.text.isEmpty() && (status != EXIT_OK || m_chatty))
        Say(m_endNotice.text);
    return status;
}

void UnitRunner::onInterrupt()
{
    // Waking first lets every wait test its condition again, even on a second Ctrl-C.
    wake();
    if (m_interrupted)
        return;
    m_interrupted = true;
    // A download is cancelled, which keeps the records already written. Any other busy operation
    // is ended instead.
    if (m_capture && m_capture->m_nBusy == CaptureSession::BUSY_DOWNLOAD)
        m_capture->Cancel();
    else if (m_capture && m_capture->m_nBusy != CaptureSession::BUSY_IDLE)
        m_capture->EndOperation();
}

void UnitRunner::OnConnectBusy(bool)
{
    wake();
}

void UnitRunner::OnConnectNotice(const Notice &notice)
{
    if (!notice.text.isEmpty())
        m_connectNotices.append(notice.text);
    wake();
}

void UnitRunner::OnConnected()
{
    m_connected = true;
    wake();
}

void UnitRunner::OnBusyChanged()
{
    wake();
}

void UnitRunner::OnDownloadOpened(std::uint32_t total)
{
    m_progress.Begin(total);
}

void UnitRunner::OnRecordWritten(std::uint32_t received, std::uint32_t total, std::int32_t records)
{
    m_progress.Update(received, total, records);
}

void UnitRunner::OnDownloadClosed()
{
    m_progress.End();
}

void UnitRunner::OnOperationEnded(CaptureEnd end, const Notice &notice)
{
    m_ended = true;
    m_end = end;
    m_endNotice = notice;
    wake();
}
