/*
 * Serves one TCP connection on its own thread. run polls the socket and the shared stop pipe,
 * appends received bytes to m_input, and processInput cuts complete frames out of it. Short frames
 * go to handleCommand; on the gateway port, or when byte 1 is zero, 11-byte config frames go to
 * handleConfig. Both pass their reply through answer, which sends it plainly or, on a faulted port
 * once m_requests exceeds faultAfter, delays, cuts, prefixes or replaces it. Every wait inside
 * deliver and sendAll also watches the stop pipe, so the thread can always exit.
 */
#include "SimSession.h"

#include "Console.h"
#include "RecordSource.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace {

constexpr std::uint8_t START = 0x02;
// A short frame is start byte, code and a two-byte big-endian length; a config header is 11 bytes,
// with its length at bytes 1-2 and its code at bytes 5-6.
constexpr std::size_t SHORT_HEADER = 4;
constexpr std::size_t CONFIG_HEADER = 11;
constexpr std::uint16_t PPPOE_CALL = 0xFF31;
constexpr std::uint16_t RELEASE = 0xFF32;
constexpr std::uint8_t UNKNOWN_COMMAND_STATUS = 0xFF;
// With the 4-byte header the junk frame is 5004 bytes, above the 4096-byte limit the Oversized
// fault is described against.
constexpr std::uint16_t OVERSIZED_LENGTH = 5000;
constexpr std::uint8_t FILLER = 0x55;

// Never 0x02, so a reader that hunts for the start byte skips all of it.
const std::uint8_t GARBAGE[16] = {0x00, 0xFF, 0x55, 0xAA, 0x01, 0x03, 0xA0, 0xA1,
                                  0x7E, 0x0D, 0x0A, 0x20, 0x80, 0x04, 0xFE, 0x00};

// Status-only reply: the status sits in the code slot, and the length is 0 with no payload.
std::vector<std::uint8_t> shortFrame(std::uint8_t status)
{
    return {START, status, 0x00, 0x00};
}

// Uppercase hex padded with zeros, e.g. hex(0xA1, 2) gives "A1"; 16 chars hold any unsigned.
std::string hex(unsigned value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

// The number up to its zero byte, printable on one line.
std::string printableNumber(const std::uint8_t *bytes, std::size_t size)
{
    std::string text;
    // Stops at a zero byte or at size. Non-printable bytes and the backslash become \xNN, so
    // '5','5',0x0A prints as 55\x0A and a literal backslash can't be mistaken for an escape.
    for (std::size_t i = 0; i < size && bytes[i] != 0; ++i) {
        if (bytes[i] < 0x20 || bytes[i] > 0x7E || bytes[i] == '\\')
            text += "\\x" + hex(bytes[i], 2);
        else
            text += static_cast<char>(bytes[i]);
    }
    return text;
}

} // namespace

// m_thread is the last member, so run starts only after the socket and every other member are set.
// options and records are references that must outlive the session.
SimSession::SimSession(UniqueFd socket, PortKind kind, const SimOptions &options,
                       const RecordSource &records, std::uint32_t total, int stopFd)
    : m_socket(std::move(socket)), m_kind(kind), m_options(options), m_records(records),
      m_total(total), m_stopFd(stopFd), m_thread(&SimSession::run, this)
{
}

// Blocks until run returns: when the peer closes, a fault closes, or the stop pipe turns readable.
SimSession::~SimSession()
{
    m_thread.join();
}

const char *SimSession::kindName() const
{
    return m_kind == PortKind::Programming ? "programming" : "gateway";
}

void SimSession::run()
{
    if (m_options.trace)
        sayLine(std::string("connect ") + kindName());
    // Scratch space for one recv; bytes gather in m_input because a frame can span several reads.
    std::vector<std::uint8_t> buffer(65536);
    for (;;) {
        pollfd fds[2] = {{m_stopFd, POLLIN, 0}, {m_socket.get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // Any event on the stop pipe ends the session, even if data is also waiting.
        if (fds[0].revents != 0)
            break;
        if (fds[1].revents == 0)
            continue;
        const ssize_t received = ::recv(m_socket.get(), buffer.data(), buffer.size(), 0);
        // The socket is non-blocking, so a spurious wake gives EAGAIN and is retried. A result of
        // 0 means the peer closed.
        if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            continue;
        if (received <= 0)
            break;
        m_input.insert(m_input.end(), buffer.begin(), buffer.begin() + received);
        if (processInput() == Outcome::Close)
            break;
    }
    m_socket.reset();
    if (m_options.trace)
        sayLine(std::string("disconnect ") + kindName());
    // Set last: main may destroy the session as soon as this reads true, and the join then returns
    // at once.
    m_finished = true;
}

// Takes every complete request out of the input, in order. Bytes before a
// start byte are skipped, as the unit would.
SimSession::Outcome SimSession::processInput()
{
    std::size_t pos = 0;
    Outcome outcome = Outcome::Continue;
    while (outcome == Outcome::Continue) {
        while (pos < m_input.size() && m_input[pos] != START)
            ++pos;
        const std::size_t available = m_input.size() - pos;
        // Byte 1 is needed to tell the two frame kinds apart.
        if (available < 2)
            break;
        const std::uint8_t *frame = m_input.data() + pos;
        // The release reaches the unit too; its byte 1 (length, high byte) is
        // 0, which no command code is.
        if (m_kind == PortKind::Gateway || frame[1] == 0x00) {
            // An incomplete frame breaks out with pos still before it, so its bytes stay in
            // m_input for the next recv.
            if (available < CONFIG_HEADER)
                break;
            const std::uint16_t length = static_cast<std::uint16_t>(frame[1] << 8 | frame[2]);
            const std::uint16_t code = static_cast<std::uint16_t>(frame[5] << 8 | frame[6]);
            // Only a PPPOE_CALL carries a payload, of the header's length. For example, length 12
            // needs 23 bytes in all; for other codes the length is ignored.
            const std::size_t payload = code == PPPOE_CALL ? length : 0;
            if (available < CONFIG_HEADER + payload)
                break;
            // pos moves past the frame before the handler runs, so the frame is dropped even when
            // the handler returns Close.
            pos += CONFIG_HEADER + payload;
            outcome = handleConfig(code, frame + CONFIG_HEADER, payload);
        } else {
            if (available < SHORT_HEADER)
                break;
            // The length bytes are skipped unread by handleCommand; e.g. a bare 4-byte request
            // with length 0 is complete.
            const std::size_t length = static_cast<std::size_t>(frame[2] << 8 | frame[3]);
            if (available < SHORT_HEADER + length)
                break;
            pos += SHORT_HEADER + length;
            outcome = handleCommand(frame[1]);
        }
    }
    // Skipped junk goes too; with no start byte at all the whole buffer is dropped.
    m_input.erase(m_input.begin(), m_input.begin() + static_cast<std::ptrdiff_t>(pos));
    return outcome;
}

SimSession::Outcome SimSession::handleCommand(std::uint8_t code)
{
    // Counted before replying, so with faultAfter 2 the third request is the first faulted one.
    ++m_requests;
    if (m_options.trace)
        sayLine(std::string("request ") + kindName() + " " + hex(code, 2));
    // A --status override beats every built-in reply, so an overridden A0 no longer rewinds
    // m_nextRecord.
    if (m_options.status[code])
        return answer(shortFrame(*m_options.status[code]));

    switch (code) {
    case 0xA0: {
        // A0 rewinds the download and announces m_total as four big-endian bytes.
        m_nextRecord = 0;
        return answer({START, 0x00, 0x00, 0x04, static_cast<std::uint8_t>(m_total >> 24),
                       static_cast<std::uint8_t>(m_total >> 16), static_cast<std::uint8_t>(m_total >> 8),
                       static_cast<std::uint8_t>(m_total)});
    }
    case 0xA1: {
        // Once every record is sent, further A1s get endStatus alone.
        if (m_nextRecord >= m_records.count())
            return answer(shortFrame(m_options.endStatus));
        std::vector<std::uint8_t> payload;
        m_records.payload(m_nextRecord++, payload);
        std::vector<std::uint8_t> reply{START, 0x00, static_cast<std::uint8_t>(payload.size() >> 8),
                                        static_cast<std::uint8_t>(payload.size())};
        reply.insert(reply.end(), payload.begin(), payload.end());
        return answer(std::move(reply));
    }
    case 0xA2:
    case 0xA3:
    case 0xA4:
        return answer(shortFrame(0x00));
    default:
        return answer(shortFrame(UNKNOWN_COMMAND_STATUS));
    }
}

SimSession::Outcome SimSession::handleConfig(std::uint16_t code, const std::uint8_t *payload, std::size_t size)
{
    if (m_options.trace)
        sayLine(std::string("request ") + kindName() + " " + hex(code, 4));
    switch (code) {
    case PPPOE_CALL:
        // Only a PPPOE_CALL counts toward faultAfter and gets a reply; release and unknown codes
        // are logged only.
        ++m_requests;
        sayLine("pppoe-call " + printableNumber(payload, size));
        // The call is logged but nothing is sent back.
        if (m_options.gatewaySilent)
            return Outcome::Continue;
        return answer(shortFrame(m_options.pppoeResult));
    case RELEASE:
        sayLine(std::string("release ") + kindName());
        return Outcome::Continue;
    default:
        sayLine(std::string("unknown ") + kindName() + " " + hex(code, 4));
        return Outcome::Continue;
    }
}

SimSession::Outcome SimSession::answer(std::vector<std::uint8_t> reply)
{
    // After StallInside has cut a reply short, every later reply is dropped while the connection
    // stays open.
    if (m_muted)
        return Outcome::Continue;
    const bool faulty = m_options.faultOn(m_kind) && m_requests > m_options.faultAfter;
    // Unfaulted replies bypass deliver, so lateMs, --split and --rate shape only faulted ones.
    if (!faulty)
        return sendAll(reply.data(), reply.size()) ? Outcome::Continue : Outcome::Close;

    if (m_options.lateMs > 0
        && waitForStop(std::chrono::steady_clock::now() + std::chrono::milliseconds(m_options.lateMs)))
        return Outcome::Close;

    std::vector<std::uint8_t> bytes;
    switch (m_options.fault) {
    // The reply is dropped but the connection is kept.
    case Fault::StallBefore:
        return Outcome::Continue;
    case Fault::StallInside:
        // Half the reply, at least 1 byte: an 8-byte A0 reply sends 4.
        reply.resize(std::max<std::size_t>(1, reply.size() / 2));
        m_muted = true;
        break;
    case Fault::Close:
        return Outcome::Close;
    case Fault::Reset: {
        // SO_LINGER on with a zero timeout makes the socket's close send RST instead of FIN.
        const linger abort{1, 0};
        ::setsockopt(m_socket.get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        return Outcome::Close;
    }
    case Fault::Garbage:
        // The junk goes ahead of the real reply, in the same delivery.
        bytes.assign(GARBAGE, GARBAGE + sizeof GARBAGE);
        break;
    case Fault::Oversized:
        // The header announces OVERSIZED_LENGTH bytes, which are then sent as FILLER, so a reader
        // must consume 5004 bytes before the real reply.
        bytes = {START, 0x00, static_cast<std::uint8_t>(OVERSIZED_LENGTH >> 8),
                 static_cast<std::uint8_t>(OVERSIZED_LENGTH & 0xFF)};
        bytes.resize(SHORT_HEADER + OVERSIZED_LENGTH, FILLER);
        break;
    case Fault::None:
    // None still sends the reply late, split or paced. Refused ports get no session in main, so
    // Refuse only falls through here.
    case Fault::Refuse:
        break;
    }
    bytes.insert(bytes.end(), reply.begin(), reply.end());
    return deliver(bytes) ? Outcome::Continue : Outcome::Close;
}

// Sends in pieces of --split bytes, paced to --rate bytes per second.
bool SimSession::deliver(const std::vector<std::uint8_t> &bytes)
{
    // --split sets the piece size; otherwise rate/100 bytes gives about 100 pieces a second. For
    // example, rate 1000 gives 10 bytes and rate 50 gives 1.
    std::size_t piece = bytes.size();
    if (m_options.splitBytes > 0)
        piece = m_options.splitBytes;
    else if (m_options.rate > 0)
        piece = std::max<std::size_t>(1, m_options.rate / 100);

    const auto start = std::chrono::steady_clock::now();
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        if (m_options.rate > 0 && sent > 0) {
            // Due times count from start, not from the last piece, so delays don't accumulate: at
            // rate 1000, 20 bytes sent are due 20 ms in.
            const auto due = start + std::chrono::microseconds(sent * 1000000ull / m_options.rate);
            if (waitForStop(due))
                return false;
        }
        const std::size_t size = std::min(piece, bytes.size() - sent);
        if (!sendAll(bytes.data() + sent, size))
            return false;
        sent += size;
    }
    return true;
}

bool SimSession::sendAll(const std::uint8_t *data, std::size_t size)
{
    while (size > 0) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE.
        const ssize_t written = ::send(m_socket.get(), data, size, MSG_NOSIGNAL);
        if (written > 0) {
            data += written;
            size -= static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        // Only a full send buffer is waited out; any other error, or 0, fails.
        if (written == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            return false;
        pollfd fds[2] = {{m_stopFd, POLLIN, 0}, {m_socket.get(), POLLOUT, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return false;
        // A stop abandons the rest of the reply.
        if (fds[0].revents != 0)
            return false;
    }
    return true;
}

// True when the program is being stopped; otherwise returns at until.
bool SimSession::waitForStop(std::chrono::steady_clock::time_point until)
{
    for (;;) {
        // Rounded up so the wait never ends before until.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd stop{m_stopFd, POLLIN, 0};
        // Capped so the timeout fits an int; longer waits loop.
        const int ready = ::poll(&stop, 1, static_cast<int>(std::min<long long>(left.count(), 60000)));
        if (ready > 0)
            return true;
        // A poll failure counts as reaching the deadline, not as a stop.
        if (ready < 0 && errno != EINTR)
            return false;
    }
}
