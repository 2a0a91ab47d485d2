// A plain download client: the shortest road from a unit's records to a pcap
// file, with no thread, no window and no event layer. It shows that a capture
// served by orma-unit-sim downloads with nothing of the program, and gives the
// benchmark its baseline.
//
// Usage: plain-download-client HOST PORT OUTPUT.pcap

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// Set as SO_RCVTIMEO below, so a recv that waits longer fails and the exchange reports no reply.
constexpr int REPLY_TIMEOUT_SECONDS = 20;

// Owns one descriptor and closes it when it goes out of scope. A negative value, from a failed
// socket or open, is never closed. Copying is forbidden, so the descriptor cannot be closed twice.
class Fd final
{
public:
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd() { if (m_fd >= 0) ::close(m_fd); }
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Returns 1, so that main can return fail(...) directly.
int fail(const std::string &message)
{
    std::fprintf(stderr, "plain-download-client: %s\n", message.c_str());
    return 1;
}

// Repeats until every byte is out and retries on EINTR. MSG_NOSIGNAL turns a closed peer into an
// error instead of SIGPIPE. Any other error, or 0 bytes sent, gives false.
bool sendAll(int fd, const std::uint8_t *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

// recv returning 0 means the peer closed; a timeout from SO_RCVTIMEO returns -1 without EINTR.
// Both give false.
bool receiveAll(int fd, std::uint8_t *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t got = ::recv(fd, data, size, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        data += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

// One request of 4 bytes, one short-header reply. The payload lands in payload.
bool exchange(int fd, std::uint8_t code, std::uint8_t &status, std::vector<std::uint8_t> &payload,
              std::string &error)
{
    // The request is the start byte 0x02, the command code and two zero bytes. The reply header is
    // 0x02, a status byte and a big-endian 16-bit payload length: bytes 02 00 01 10 give status 0
    // and 272 payload bytes, at most 65535.
    const std::uint8_t request[4] = {0x02, code, 0x00, 0x00};
    std::uint8_t header[4];
    if (!sendAll(fd, request, sizeof request)) {
        error = std::string("send failed: ") + std::strerror(errno);
        return false;
    }
    if (!receiveAll(fd, header, sizeof header)) {
        error = "no reply (timeout or connection closed)";
        return false;
    }
    if (header[0] != 0x02) {
        error = "reply does not start with 0x02";
        return false;
    }
    status = header[1];
    payload.resize(static_cast<std::size_t>(header[2] << 8 | header[3]));
    if (!receiveAll(fd, payload.data(), payload.size())) {
        error = "reply cut short";
        return false;
    }
    return true;
}

// Four bytes, most significant first, into a host-order value.
std::uint32_t readBe32(const std::uint8_t *at)
{
    return static_cast<std::uint32_t>(at[0]) << 24 | static_cast<std::uint32_t>(at[1]) << 16
           | static_cast<std::uint32_t>(at[2]) << 8 | at[3];
}

bool writeAll(int fd, const void *data, std::size_t size)
{
    // One write per record: a short write is a failure, not something to finish.
    return ::write(fd, data, size) == static_cast<ssize_t>(size);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "Usage: plain-download-client HOST PORT OUTPUT.pcap\n"
                             "Downloads every record of a unit (or orma-unit-sim) at HOST:PORT into\n"
                             "OUTPUT.pcap and prints the number of records and records per second.\n");
        return 2;
    }
    sockaddr_in peer = {};
    peer.sin_family = AF_INET;
    char *end = nullptr;
    const unsigned long port = std::strtoul(argv[2], &end, 10);
    // The host must be a dotted IPv4 literal, because no names are resolved. The port must be all
    // decimal digits, in 1 to 65535.
    if (::inet_pton(AF_INET, argv[1], &peer.sin_addr) != 1 || *end != '\0' || port == 0 || port > 65535)
        return fail(std::string("bad address ") + argv[1] + ":" + argv[2]);
    peer.sin_port = htons(static_cast<std::uint16_t>(port));

    // TCP_NODELAY sends each 4-byte request at once. Each exchange waits for its reply, so holding
    // small packets back would stall every record.
    const Fd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int on = 1;
    const timeval timeout{REPLY_TIMEOUT_SECONDS, 0};
    if (socket.get() < 0
        || ::setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0
        || ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0
        || ::connect(socket.get(), reinterpret_cast<const sockaddr *>(&peer), sizeof peer) != 0)
        return fail(std::string("cannot connect: ") + std::strerror(errno));

    // An existing output file is truncated.
    const Fd file(::open(argv[3], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (file.get() < 0)
        return fail(std::string("cannot create ") + argv[3] + ": " + std::strerror(errno));
    // The pcap global header, written in host byte order. Readers tell the byte order from the
    // magic number. Version 2.4, snaplen 65535, link type 1 (Ethernet).
    struct
    {
        std::uint32_t magic = 0xA1B2C3D4;
        std::uint16_t major = 2;
        std::uint16_t minor = 4;
        std::int32_t zone = 0;
        std::uint32_t accuracy = 0;
        std::uint32_t snaplen = 65535;
        std::uint32_t linktype = 1;
    } const header;
    // Guards against padding, which would shift every field after it in the file.
    static_assert(sizeof header == 24, "pcap global header is 24 bytes");
    if (!writeAll(file.get(), &header, sizeof header))
        return fail(std::string("cannot write ") + argv[3]);

    const auto started = std::chrono::steady_clock::now();
    std::string error;
    std::uint8_t status = 0;
    std::vector<std::uint8_t> payload;
    // The begin reply must have status 0 and carry at least 4 bytes; the first four are the total,
    // big-endian.
    if (!exchange(socket.get(), 0xA0, status, payload, error))
        return fail("download begin: " + error);
    if (status != 0 || payload.size() < 4)
        return fail("download begin refused, status " + std::to_string(status));
    const std::uint32_t total = readBe32(payload.data());

    std::uint64_t received = 0;
    std::uint64_t records = 0;
    // The total counts bytes, not records: payload sizes are summed until they reach it. A total
    // of 3200 with 200-byte records takes 16 exchanges.
    while (received < total) {
        if (!exchange(socket.get(), 0xA1, status, payload, error))
            return fail("record " + std::to_string(records + 1) + ": " + error);
        if (status != 0)
            return fail("record " + std::to_string(records + 1) + " refused, status " + std::to_string(status));
        // Each record starts with four 32-bit fields of the pcap record header, sent big-endian.
        // They are rewritten in host order in place, to match the global header, and the record is
        // then written unchanged otherwise.
        if (payload.size() < 16)
            return fail("record " + std::to_string(records + 1) + " shorter than its header");
        for (int field = 0; field < 4; ++field) {
            const std::uint32_t value = readBe32(payload.data() + 4 * field);
            std::memcpy(payload.data() + 4 * field, &value, sizeof value);
        }
        if (!writeAll(file.get(), payload.data(), payload.size()))
            return fail(std::string("cannot write ") + argv[3]);
        received += payload.size();
        ++records;
    }
    // Timed from the first request, so connecting and creating the file are not counted.
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // bench-download parses the number before "records/s" on this line.
    std::printf("%llu records, %llu bytes in %.3f s: %.0f records/s\n",
                static_cast<unsigned long long>(records), static_cast<unsigned long long>(received), seconds,
                seconds > 0 ? static_cast<double>(records) / seconds : 0.0);
    return 0;
}
