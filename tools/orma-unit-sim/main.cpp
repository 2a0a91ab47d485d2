// orma-unit-sim: a simulated Orma capture unit and PPPoE gateway on TCP.

#include "Console.h"
#include "RecordSource.h"
#include "SimOptions.h"
#include "SimSession.h"
#include "UniqueFd.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <list>
#include <memory>

namespace {

// Set before the handlers are installed, so onStopSignal never writes to -1.
int g_stopWriteFd = -1;

void onStopSignal(int)
{
    // Only write() is called, which is async-signal-safe; the byte's value is not read.
    const char byte = 0;
    // Nobody reads the pipe: it stays readable and wakes every poll for good.
    [[maybe_unused]] const ssize_t ignored = ::write(g_stopWriteFd, &byte, 1);
}

bool installSignals(std::string &error)
{
    // SIGTERM and SIGINT write to the stop pipe. SIGPIPE is ignored, so writing to a closed peer
    // fails instead of killing the process.
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    if (::sigaction(SIGTERM, &action, nullptr) != 0 || ::sigaction(SIGINT, &action, nullptr) != 0
        || ::sigaction(SIGPIPE, &ignore, nullptr) != 0) {
        error = std::string("cannot install signal handlers: ") + std::strerror(errno);
        return false;
    }
    return true;
}

struct Listener
{
    PortKind kind;
    UniqueFd socket;
    std::string where;   // address:port actually bound
};

bool openListener(const in_addr &address, std::uint16_t port, const char *name, Listener &listener,
                  std::string &error)
{
    // Non-blocking, so accept4 can't hang when a pending connection vanishes between poll and
    // accept.
    UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    const int on = 1;
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    local.sin_addr = address;
    local.sin_port = htons(port);
    socklen_t localSize = sizeof local;
    // The first failing call leaves errno for the message; getsockname reads the bound address
    // back.
    if (!socket.valid()
        || ::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0
        || ::bind(socket.get(), reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0
        || ::listen(socket.get(), 8) != 0
        || ::getsockname(socket.get(), reinterpret_cast<sockaddr *>(&local), &localSize) != 0) {
        error = std::string("cannot listen on the ") + name + " port " + std::to_string(port) + ": "
                + std::strerror(errno);
        return false;
    }
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text);
    // Built from the read-back address, so with port 0 this shows the port the system chose.
    listener.where = std::string(text) + ":" + std::to_string(ntohs(local.sin_port));
    listener.socket = std::move(socket);
    return true;
}

const char *kindName(PortKind kind)
{
    return kind == PortKind::Programming ? "programming" : "gateway";
}

int fail(const std::string &message, int status)
{
    std::fprintf(stderr, "orma-unit-sim: %s\n", message.c_str());
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    SimOptions options;
    std::string error;
    switch (parseOptions(argc, argv, options, error)) {
    case ParseResult::Help:
        printHelp(stdout);
        return 0;
    case ParseResult::Error:
        return fail(error + "\nTry 'orma-unit-sim --help'.", 2);
    case ParseResult::Run:
        break;
    }

    in_addr address = {};
    ::inet_pton(AF_INET, options.address.c_str(), &address);   // checked by parseOptions

    RecordSource records;
    // A pcap load and --generate both run when both options are given.
    if (!options.pcapPath.empty() && !records.loadPcap(options.pcapPath, error))
        return fail(error, 1);
    if (options.generateCount)
        records.generate(*options.generateCount, options.generateSize);
    const std::uint64_t sum = records.payloadSum();
    // Without --total the announced total is the payload sum, which must fit the four bytes of the
    // A0 reply.
    if (!options.total && sum > 0xFFFFFFFFu)
        return fail("the records hold " + std::to_string(sum)
                        + " bytes, more than a 32-bit total can announce; use --total", 2);
    const std::uint32_t total = options.total ? *options.total : static_cast<std::uint32_t>(sum);

    // The main loop and every session poll the read end; signals write to the other.
    int stopPipe[2];
    if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return fail(std::string("cannot create a pipe: ") + std::strerror(errno), 1);
    const UniqueFd stopRead(stopPipe[0]);
    const UniqueFd stopWrite(stopPipe[1]);
    g_stopWriteFd = stopWrite.get();
    if (!installSignals(error))
        return fail(error, 1);

    std::vector<Listener> listeners;
    const auto addListener = [&](PortKind kind, std::uint16_t port) {
        Listener listener{kind, UniqueFd(), std::string()};
        if (!openListener(address, port, kindName(kind), listener, error))
            return false;
        listeners.push_back(std::move(listener));
        return true;
    };
    if (!addListener(PortKind::Programming, options.port))
        return fail(error, 1);
    if (options.gatewayPort && !addListener(PortKind::Gateway, *options.gatewayPort))
        return fail(error, 1);
    // Only once every port listens, so a reader of these lines can connect at once.
    for (const Listener &listener : listeners)
        sayLine(std::string("listening ") + kindName(listener.kind) + " " + listener.where);

    std::list<std::unique_ptr<SimSession>> sessions;
    std::vector<pollfd> fds;
    for (;;) {
        // Rebuilt each pass: the stop pipe comes first and listeners follow in order, so fds[i +
        // 1] belongs to listeners[i].
        fds.assign(1, pollfd{stopRead.get(), POLLIN, 0});
        for (const Listener &listener : listeners)
            fds.push_back(pollfd{listener.socket.get(), POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            return fail(std::string("poll failed: ") + std::strerror(errno), 1);
        }
        if (fds[0].revents != 0)
            break;

        // Runs only when a poll wakes, so finished sessions wait for the next connection or for
        // shutdown. Their threads have returned, so the joins are immediate.
        sessions.remove_if([](const std::unique_ptr<SimSession> &session) { return session->finished(); });
        for (std::size_t i = 0; i < listeners.size(); ++i) {
            if (fds[i + 1].revents == 0)
                continue;
            const PortKind kind = listeners[i].kind;
            // A failed accept, such as a client that already left, is skipped.
            UniqueFd socket(::accept4(listeners[i].socket.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
            if (!socket.valid())
                continue;
            // A refused connection gets no session; its socket is dropped at continue.
            if (options.fault == Fault::Refuse && options.faultOn(kind)) {
                if (options.trace)
                    sayLine(std::string("refused ") + kindName(kind));
                continue;
            }
            const int on = 1;
            ::setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            sessions.push_back(std::make_unique<SimSession>(std::move(socket), kind, options, records, total,
                                                            stopRead.get()));
        }
    }
    // Each session's thread sees the stop pipe too; the destructors join them.
    sessions.clear();
    return 0;
}
