/*
 * Runs the program from start to end. It first hangs up a pppd left by an earlier run, then turns
 * SIGTERM, SIGINT and SIGHUP into bytes on a pipe that the event loop reads, then runs the main
 * window modally, and at the end closes any operation and connection. A caught signal makes every
 * event loop exit with 128 plus the signal number, and InitInstance returns that same value.
 * CatchEndSignals parents its notifier to the QCoreApplication, so it needs that object to exist
 * first.
 */
#include "COrmaNivarelApp.h"

#include "COrmaNivarelDlg.h"
#include "Connection.h"
#include "ConnectionState.h"
#include "Prompt.h"
#include "RasPppdRecord.h"
#include "RasService.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QStringList>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};

int s_signalPipe[2] = {-1, -1};
// Holds the first end signal read from the pipe; later ones do not replace it, and 0 means none.
int s_nEndSignal = 0;

// Only what is safe in a signal handler: the event loop does the rest.
void OnEndSignal(int signal)
{
    const int savedErrno = errno;
    const char byte = char(signal);
    // If the non-blocking pipe is full, this write fails, but the bytes already in it still wake
    // the event loop.
    [[maybe_unused]] const ssize_t written = ::write(s_signalPipe[1], &byte, 1);
    errno = savedErrno;
}

void OnSignalPipe()
{
    char byte = 0;
    // Reads until the empty non-blocking pipe fails the read, so bytes already handled never fire
    // the notifier again.
    while (::read(s_signalPipe[0], &byte, 1) == 1) {
        if (!s_nEndSignal)
            s_nEndSignal = byte;
    }
    // Every loop returns, modal ones too; the window's end does the rest.
    if (s_nEndSignal)
        QCoreApplication::exit(128 + s_nEndSignal);
}

} // namespace

int COrmaNivarelApp::InitInstance()
{
    HangUpLeftBehind();
    CatchEndSignals();
    COrmaNivarelDlg window;
    window.OnInitDialog();
    window.exec();
    EndSession(window);
    // For example, SIGTERM (15) gives 143, the same code the loops exited with.
    return s_nEndSignal ? 128 + s_nEndSignal : 0;
}

void COrmaNivarelApp::HangUpLeftBehind()
{
    const QList<qint64> processes = HangUpLeftPppd();
    if (processes.isEmpty())
        return;
    QStringList ids;
    for (const qint64 pid : processes)
        ids << QString::number(pid);
    Prompt::Message(nullptr,
                    QStringLiteral("Una connessione di accesso remoto era rimasta aperta da un'esecuzione precedente "
                                   "del programma, terminata senza chiuderla: è stata chiusa ora (pppd, processo %1).")
                        .arg(ids.join(QStringLiteral(", "))),
                    Prompt::Icon::Information);
}

bool COrmaNivarelApp::CatchEndSignals()
{
    // A second call keeps the existing pipe and handlers.
    if (s_signalPipe[0] >= 0)
        return true;
    if (::pipe2(s_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    auto *notifier = new QSocketNotifier(s_signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, &OnSignalPipe);
    struct sigaction action = {};
    action.sa_handler = OnEndSignal;
    // SA_RESTART resumes system calls that the signal interrupted, so they do not fail with EINTR.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int signal : kEndSignals)
        sigaction(signal, &action, nullptr);
    return true;
}

int COrmaNivarelApp::EndSignal()
{
    return s_nEndSignal;
}

void COrmaNivarelApp::EndSession(COrmaNivarelDlg &window)
{
    window.EndOperation();
    if (g_nConnMode != CONN_NONE)
        DisconnectAll();
    // Whatever way the window ended, no call stays up.
    HangUpRas();
}
