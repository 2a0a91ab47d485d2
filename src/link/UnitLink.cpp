#include "UnitLink.h"

#include "BlockingWait.h"
#include "FrameAssembler.h"

#include <QSocketNotifier>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

// What the link, its reader and its timeout thread share. The link and the
// thread both hold it, and whichever lets go last closes the descriptors: a
// thread that outlives the close wait keeps valid descriptors until it has ended.
struct LinkThreadState
{
    LinkThreadState() = default;
    ~LinkThreadState();
    LinkThreadState(const LinkThreadState &) = delete;
    LinkThreadState &operator=(const LinkThreadState &) = delete;

    int m_socket = -1;
    int m_stopEvent = -1;
    int m_rearmEvent = -1;
    HWND m_hNotifyWnd = NULL_HWND;
    std::uint32_t m_nDataMsg = 0;
    std::uint32_t m_nTimeoutMsg = 0;
    std::atomic<std::int64_t> m_nDeadline{0};    // of the last arming, steady clock ns
    std::atomic<std::uint64_t> m_nArmCount{0};   // arms requested so far
    // Arms answered by a complete frame or by a timeout: those are not waited
    // for any more. Raised under m_answerMutex, and a timeout is posted under
    // it too: a reply that loses the race to its timeout reaches the window
    // after it, since a reply is handed over only after what was posted.
    std::atomic<std::uint64_t> m_nAnswered{0};
    std::mutex m_answerMutex;
    // When the thread wakes by itself next (steady clock ns; NEVER: it waits
    // for an event). An arming wakes it only if it would sleep past the deadline.
    std::atomic<std::int64_t> m_nWakeAt{NEVER};

    static constexpr std::int64_t NEVER = INT64_MAX;

    std::thread m_thread;
    std::mutex m_exitMutex;
    std::condition_variable m_exitCondition;
    bool m_bExited = false;
};

// Reads the socket on the thread that opened the link, so a reply reaches the
// window without a hand-off between threads. A window's handler may close the
// link, and delete it, while a reply is being handed over: the reader then
// lives on until the hand-over returns.
struct LinkReader : std::enable_shared_from_this<LinkReader>
{
    LinkReader(std::shared_ptr<LinkThreadState> state, std::int32_t variant);
    LinkReader(const LinkReader &) = delete;
    LinkReader &operator=(const LinkReader &) = delete;

    void Read();
    void Deliver();
    void Stop();

    const std::shared_ptr<LinkThreadState> m_pState;
    FrameAssembler m_assembler;
    std::array<std::uint8_t, LINK_BUFFER_SIZE> m_received{};
    std::vector<Frame> m_frames;
    std::unique_ptr<QSocketNotifier> m_pNotifier;
    int m_nHandOvers = 0;   // replies being handed over, nested ones included
};

LinkThreadState::~LinkThreadState()
{
    for (const int fd : {m_socket, m_stopEvent, m_rearmEvent}) {
        if (fd >= 0)
            ::close(fd);
    }
}

namespace {

using Clock = std::chrono::steady_clock;

void SignalEvent(int eventFd)
{
    const std::uint64_t one = 1;
    while (::write(eventFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void ResetEvent(int eventFd)
{
    std::uint64_t count = 0;
    while (::read(eventFd, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

std::int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Milliseconds left until the deadline, rounded up so poll never wakes early.
int RemainingMs(Clock::time_point deadline)
{
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero())
        return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<decltype(ms)>(ms, INT_MAX));
}

int RemainingMs(std::int64_t deadlineNs)
{
    const std::int64_t left = deadlineNs - NowNs();
    if (left <= 0)
        return 0;
    return static_cast<int>(std::min<std::int64_t>((left + 999999) / 1000000, INT_MAX));
}

// Connects the non-blocking socket, waiting at most timeoutMs; returns 0 or an errno value.
int ConnectWithin(int fd, std::uint32_t address, std::uint16_t port, int timeoutMs)
{
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = htonl(address);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&peer), sizeof peer) == 0)
        return 0;
    if (errno != EINPROGRESS && errno != EINTR)
        return errno;

    // The wait is cut into short slices so the front end can keep its
    // windows alive, and can abandon the connect.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pollfd watch{fd, POLLOUT, 0};
        const int ready = ::poll(&watch, 1, std::min(RemainingMs(deadline), BlockingWait::PUMP_INTERVAL_MS));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return errno;
        if (ready == 0) {
            if (RemainingMs(deadline) == 0)
                return ETIMEDOUT;
            if (!BlockingWait::Pump())
                return ECANCELED;
            continue;
        }
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) < 0)
            return errno;
        return error;
    }
}

// Tells CloseUnitLink that the thread is done, on every way out of it.
class ExitNotice final
{
public:
    explicit ExitNotice(LinkThreadState &state) : m_state(state) {}
    ~ExitNotice()
    {
        std::lock_guard<std::mutex> lock(m_state.m_exitMutex);
        m_state.m_bExited = true;
        m_state.m_exitCondition.notify_all();
    }
    ExitNotice(const ExitNotice &) = delete;
    ExitNotice &operator=(const ExitNotice &) = delete;

private:
    LinkThreadState &m_state;
};

// Posts the timeout if the last arming is still unanswered and due; an
// answer or an arming that came meanwhile is seen under the lock.
void PostTimeoutIfDue(LinkThreadState &state)
{
    std::lock_guard<std::mutex> lock(state.m_answerMutex);
    const std::uint64_t nArms = state.m_nArmCount.load();
    if (state.m_nAnswered.load() == nArms || NowNs() < state.m_nDeadline.load())
        return;
    state.m_nAnswered.store(nArms);
    PostMessage(state.m_hNotifyWnd, state.m_nTimeoutMsg);
}

// The reply timeout counts from the arming: the sender stores the deadline
// and wakes the thread only when it sleeps past it. A reply does not wake the
// thread: it sleeps on to the old deadline, and the next request of a
// download, armed a moment later with the same value, needs no wake-up at all.
void UnitLinkThread(LinkThreadState &state)
{
    ExitNotice notice(state);
    for (;;) {
        const std::uint64_t nArms = state.m_nArmCount.load();
        const bool bArmed = nArms != state.m_nAnswered.load();
        const std::int64_t deadline = bArmed ? state.m_nDeadline.load() : LinkThreadState::NEVER;
        if (bArmed && NowNs() >= deadline) {
            PostTimeoutIfDue(state);
            continue;
        }
        state.m_nWakeAt.store(deadline);
        // An arming made before the wake time was published may not have
        // signalled: it is seen here.
        if (state.m_nArmCount.load() != nArms)
            continue;

        pollfd watch[2] = {{state.m_stopEvent, POLLIN, 0}, {state.m_rearmEvent, POLLIN, 0}};
        const int ready = ::poll(watch, 2, deadline == LinkThreadState::NEVER ? -1 : RemainingMs(deadline));
        if (ready <= 0)
            continue;
        if (watch[0].revents != 0)
            return;
        if (watch[1].revents != 0)
            ResetEvent(state.m_rearmEvent);
    }
}

} // namespace

LinkReader::LinkReader(std::shared_ptr<LinkThreadState> state, std::int32_t variant)
    : m_pState(std::move(state)), m_assembler(variant),
      m_pNotifier(std::make_unique<QSocketNotifier>(m_pState->m_socket, QSocketNotifier::Read))
{
    QObject::connect(m_pNotifier.get(), &QSocketNotifier::activated, [this] { Read(); });
}

void LinkReader::Read()
{
    const std::shared_ptr<LinkReader> keepAlive = shared_from_this();
    // Arms requested before the receive that completes a frame are answered by it.
    const std::uint64_t nArmsBefore = m_pState->m_nArmCount.load();
    const ssize_t got = ::recv(m_pState->m_socket, m_received.data(), m_received.size(), MSG_DONTWAIT);
    if (got > 0) {
        m_assembler.Feed(m_received.data(), static_cast<std::size_t>(got), m_frames);
        if (m_frames.empty())
            return;
        {
            std::lock_guard<std::mutex> lock(m_pState->m_answerMutex);
            if (m_pState->m_nAnswered.load() < nArmsBefore)
                m_pState->m_nAnswered.store(nArmsBefore);
        }
        Deliver();
    } else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        // Once the peer has gone the socket stays readable for ever, so it is
        // no longer watched; the armed timeout then reports the missing reply.
        m_pNotifier->setEnabled(false);
    }
}

// The one reply of a request is handed over at once. Several frames in one
// receive, or a reply that comes while a handler of the last one still runs
// (a message box), are posted, so that none overtakes another.
// m_frames is emptied before a hand-over: a reply read inside it starts afresh.
void LinkReader::Deliver()
{
    if (m_frames.size() == 1 && m_nHandOvers == 0) {
        Frame frame = std::move(m_frames.front());
        m_frames.clear();
        ++m_nHandOvers;
        SendMessage(m_pState->m_hNotifyWnd, m_pState->m_nDataMsg, 0, std::move(frame));
        --m_nHandOvers;
        return;
    }
    for (Frame &frame : m_frames)
        PostMessage(m_pState->m_hNotifyWnd, m_pState->m_nDataMsg, 0, std::move(frame));
    m_frames.clear();
}

void LinkReader::Stop()
{
    m_pNotifier->setEnabled(false);
    // Closed by a handler of a reply, the notifier is still sending its signal.
    if (m_nHandOvers > 0)
        m_pNotifier.release()->deleteLater();
}

UnitLink::UnitLink(std::int32_t variant) : m_nVariant(variant) {}

UnitLink::~UnitLink()
{
    CloseUnitLink(this);
}

ConnResult OpenUnitLink(UnitLink *link, std::uint32_t address, std::uint16_t port, HWND notifyWnd,
                        std::uint32_t dataMsg, std::uint32_t timeoutMsg)
{
    if (link->m_socket >= 0)
        return 0;
    link->m_dwAddress = address;

    // Released with every descriptor in it on each failure below. The socket
    // stays non-blocking: a send never stalls the user interface.
    const auto state = std::make_shared<LinkThreadState>();
    state->m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (state->m_socket < 0) {
        link->m_nLastError = errno;
        return CONNERR_SOCKET_OPEN;
    }
    if (const int error = ConnectWithin(state->m_socket, address, port, LINK_CONNECT_TIMEOUT_MS)) {
        link->m_nLastError = error;
        return CONNERR_SOCKET_CONNECT;
    }
    // Each request is a few bytes that the unit waits for: they leave at once.
    const int on = 1;
    ::setsockopt(state->m_socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

    state->m_stopEvent = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state->m_stopEvent >= 0)
        state->m_rearmEvent = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state->m_rearmEvent < 0) {
        link->m_nLastError = errno;
        return CONNERR_EVENT_SELECT;
    }
    state->m_hNotifyWnd = notifyWnd;
    state->m_nDataMsg = dataMsg;
    state->m_nTimeoutMsg = timeoutMsg;
    link->m_hNotifyWnd = notifyWnd;
    link->m_nDataMsg = dataMsg;
    link->m_nTimeoutMsg = timeoutMsg;

    try {
        state->m_thread = std::thread([state] { UnitLinkThread(*state); });
    } catch (const std::system_error &error) {
        link->m_nLastError = error.code().value();
        return CONNERR_THREAD;
    } catch (const std::bad_alloc &) {
        link->m_nLastError = ENOMEM;
        return CONNERR_THREAD;
    }
    link->m_pReader = std::make_shared<LinkReader>(state, link->m_nVariant);
    link->m_hThread = state;
    link->m_socket = state->m_socket;
    return 0;
}

void CloseUnitLink(UnitLink *link)
{
    if (link->m_socket < 0)
        return;
    link->m_pReader->Stop();
    link->m_pReader.reset();
    const std::shared_ptr<LinkThreadState> state = std::move(link->m_hThread);
    link->m_socket = -1;

    SignalEvent(state->m_stopEvent);
    // Waited in short slices so the front end keeps its windows alive; the
    // link is already closed to anything the pump may run. Nothing cuts the
    // wait short: the thread is given its whole bound.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(LINK_CLOSE_WAIT_MS);
    bool bEnded = false;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(state->m_exitMutex);
            const std::chrono::milliseconds slice(std::min(RemainingMs(deadline), BlockingWait::PUMP_INTERVAL_MS));
            bEnded = state->m_exitCondition.wait_for(lock, slice, [&state] { return state->m_bExited; });
        }
        if (bEnded || RemainingMs(deadline) == 0)
            break;
        BlockingWait::Pump();
    }
    // A thread that has not ended keeps its own share of the state, and with it
    // the descriptors, until it does.
    if (bEnded)
        state->m_thread.join();
    else
        state->m_thread.detach();
}

void SendToUnit(UnitLink *link, const std::uint8_t *data, std::int32_t length)
{
    if (link->m_socket < 0 || length <= 0)
        return;
    auto remaining = static_cast<std::size_t>(length);
    while (remaining > 0) {
        // A peer that has gone must not raise SIGPIPE and end the program.
        const ssize_t sent = ::send(link->m_socket, data, remaining, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            link->m_nLastError = errno;
            return;
        }
        data += sent;
        remaining -= static_cast<std::size_t>(sent);
    }
}

void ArmReplyTimeout(UnitLink *link, std::uint32_t milliseconds)
{
    if (!link->m_hThread)
        return;
    LinkThreadState &state = *link->m_hThread;
    const std::int64_t deadline = NowNs() + std::int64_t(milliseconds) * 1000000;
    state.m_nDeadline.store(deadline);
    state.m_nArmCount.fetch_add(1);
    // The thread publishes its wake time before it re-reads the count, and
    // this reads the wake time after the count: one of the two sees the other.
    if (deadline < state.m_nWakeAt.load())
        SignalEvent(state.m_rearmEvent);
}
