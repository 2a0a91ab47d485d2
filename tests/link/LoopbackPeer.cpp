/*
 * Plays the remote end of a link over loopback TCP: the constructor listens, Accept takes one
 * connection, and Send, Receive and WaitForEnd work on it with each wait bounded by poll.
 */
#include "LoopbackPeer.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Bounds each wait to five seconds, so a silent link fails a test instead of hanging it.
constexpr int kWaitMs = 5000;

bool WaitReadable(int fd)
{
    pollfd watch{fd, POLLIN, 0};
    int ready;
    while ((ready = ::poll(&watch, 1, kWaitMs)) < 0 && errno == EINTR) {
    }
    return ready > 0;
}

} // namespace

LoopbackPeer::LoopbackPeer()
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // Port 0 from the zeroed address lets the kernel choose; getsockname reads it back, and any
    // failure leaves the port 0.
    if (::bind(m_listener, reinterpret_cast<const sockaddr *>(&address), size) == 0
        && ::listen(m_listener, 1) == 0
        && ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &size) == 0)
        m_nPort = ntohs(address.sin_port);
}

LoopbackPeer::~LoopbackPeer()
{
    Close();
    if (m_listener >= 0)
        ::close(m_listener);
}

bool LoopbackPeer::Accept()
{
    if (!WaitReadable(m_listener))
        return false;
    m_connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    const int one = 1;
    ::setsockopt(m_connection, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return m_connection >= 0;
}

bool LoopbackPeer::Send(const QByteArray &bytes)
{
    // MSG_NOSIGNAL makes sending to a reset peer fail instead of raising SIGPIPE; partial sends
    // count as failures.
    return ::send(m_connection, bytes.constData(), static_cast<std::size_t>(bytes.size()), MSG_NOSIGNAL)
           == bytes.size();
}

QByteArray LoopbackPeer::Receive(int count)
{
    QByteArray received;
    char buffer[4096];
    while (received.size() < count && WaitReadable(m_connection)) {
        const ssize_t got = ::recv(m_connection, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        received.append(buffer, static_cast<qsizetype>(got));
    }
    return received;
}

bool LoopbackPeer::WaitForEnd()
{
    char buffer[4096];
    while (WaitReadable(m_connection)) {
        const ssize_t got = ::recv(m_connection, buffer, sizeof buffer, 0);
        // Zero means the link ended in order; an error such as a reset returns false.
        if (got <= 0)
            return got == 0;
    }
    return false;
}

void LoopbackPeer::Close()
{
    if (m_connection >= 0)
        ::close(m_connection);
    m_connection = -1;
}

void LoopbackPeer::Reset()
{
    // Linger on with a zero timeout makes close send a reset.
    const linger abort{1, 0};
    ::setsockopt(m_connection, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    Close();
}
