/*
 * Turns SIGINT, SIGTERM and SIGHUP into a flag plus a byte on a non-blocking pipe. A notifier on
 * the pipe's read end calls the handler from the event loop, and the blocking-wait hook reads the
 * flag. The constructor resets this file-level state, and the destructor restores default handling
 * and closes the pipe.
 */
#include "Interrupt.h"

#include "BlockingWait.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int s_pipe[2] = {-1, -1};
volatile std::sig_atomic_t s_raised = 0;

constexpr int SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void OnSignal(int)
{
    // write may change errno, and the code the signal interrupted would see that change.
    const int saved = errno;
    s_raised = 1;
    const char byte = 1;
    // A full pipe already holds a wake-up; the flag says the rest.
    [[maybe_unused]] const ssize_t n = ::write(s_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

Interrupt::Interrupt(QObject *parent) : QObject(parent)
{
    // Without a pipe, the flag and the wait hook still work, but no notifier calls the handler.
    if (::pipe2(s_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        s_pipe[0] = s_pipe[1] = -1;
    s_raised = 0;

    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a blocking open of a fifo or a connect returns EINTR.
    action.sa_flags = 0;
    for (int signal : SIGNALS)
        ::sigaction(signal, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    if (s_pipe[0] >= 0) {
        m_notifier = new QSocketNotifier(s_pipe[0], QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this]() { onReadable(); });
    }
    // The hook returns true until a signal arrives.
    BlockingWait::SetHook([]() { return s_raised == 0; });
}

Interrupt::~Interrupt()
{
    BlockingWait::SetHook({});
    for (int signal : SIGNALS)
        std::signal(signal, SIG_DFL);
    delete m_notifier;
    m_notifier = nullptr;
    for (int &fd : s_pipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

bool Interrupt::Raised()
{
    return s_raised != 0;
}

void Interrupt::LetWaitsRun()
{
    BlockingWait::SetHook({});
}

void Interrupt::onReadable()
{
    char buffer[64];
    // Reads until the non-blocking pipe is empty, so bytes from signals that arrived close
    // together are consumed by a single handler call.
    while (::read(s_pipe[0], buffer, sizeof buffer) > 0) {
    }
    if (m_handler)
        m_handler();
}
