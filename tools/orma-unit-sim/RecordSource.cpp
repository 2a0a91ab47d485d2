/*
 * Supplies the simulated unit's record payloads, either loaded all at once from a capture file
 * with libpcap or built on demand from a count and a size. Every payload is a 16-byte big-endian
 * header (seconds, microseconds, captured length, length on the wire) followed by the captured
 * bytes. count, payloadSum and payload use the loaded records whenever there are any, and fall
 * back to the generated ones only when none are stored.
 */
#include "RecordSource.h"

#include <pcap/pcap.h>

#include <algorithm>
#include <memory>

namespace {

// Writes the low 16 bits of value, high byte first.
void putBe16(std::uint8_t *at, std::uint32_t value)
{
    at[0] = static_cast<std::uint8_t>(value >> 8);
    at[1] = static_cast<std::uint8_t>(value);
}

void putBe32(std::uint8_t *at, std::uint32_t value)
{
    at[0] = static_cast<std::uint8_t>(value >> 24);
    at[1] = static_cast<std::uint8_t>(value >> 16);
    at[2] = static_cast<std::uint8_t>(value >> 8);
    at[3] = static_cast<std::uint8_t>(value);
}

void putRecordHeader(std::uint8_t *at, std::uint32_t sec, std::uint32_t usec,
                     std::uint32_t caplen, std::uint32_t origlen)
{
    putBe32(at, sec);
    putBe32(at + 4, usec);
    putBe32(at + 8, caplen);
    putBe32(at + 12, origlen);
}

// Ones' complement sum of 16-bit big-endian words. Carries are folded back until the sum fits in
// 16 bits, and the result is inverted.
std::uint16_t ipChecksum(const std::uint8_t *header, std::size_t size)
{
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        sum += static_cast<std::uint32_t>(header[i] << 8 | header[i + 1]);
    while (sum > 0xFFFF)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

// Closes the pcap handle on every return path of loadPcap.
struct PcapCloser
{
    void operator()(pcap_t *handle) const { pcap_close(handle); }
};

constexpr std::uint32_t GENERATED_EPOCH = 1700000000;
constexpr std::size_t ETHERNET_BYTES = 14;
constexpr std::size_t IP_BYTES = 20;
constexpr std::size_t UDP_BYTES = 8;
// 14 + 20 + 8 = 42 header bytes come before the UDP payload.
constexpr std::size_t FRAME_HEADERS = ETHERNET_BYTES + IP_BYTES + UDP_BYTES;

} // namespace

bool RecordSource::loadPcap(const std::string &path, std::string &error)
{
    char pcapError[PCAP_ERRBUF_SIZE] = {};
    const std::unique_ptr<pcap_t, PcapCloser> handle(pcap_open_offline(path.c_str(), pcapError));
    if (!handle) {
        // libpcap names the file in some messages only.
        const std::string text(pcapError);
        // The message is used as is when it already starts with the path; otherwise the path is
        // put in front.
        error = text.compare(0, path.size(), path) == 0 ? text : path + ": " + text;
        return false;
    }
    for (;;) {
        pcap_pkthdr *header = nullptr;
        const u_char *bytes = nullptr;
        const int result = pcap_next_ex(handle.get(), &header, &bytes);
        // pcap_next_ex returns PCAP_ERROR_BREAK at the end of a savefile, so reaching the end is
        // success, even for a file without records.
        if (result == PCAP_ERROR_BREAK)
            return true;
        if (result != 1) {
            error = path + ": " + pcap_geterr(handle.get());
            return false;
        }
        // The limit keeps header plus bytes within 65535 (65519 + 16).
        if (header->caplen > PACKET_BYTES_MAX) {
            // Records are numbered from 1 in the message.
            error = path + ": record " + std::to_string(m_stored.size() + 1) + " has "
                    + std::to_string(header->caplen) + " captured bytes; at most "
                    + std::to_string(PACKET_BYTES_MAX) + " fit in a reply";
            return false;
        }
        // Timestamps are cut to 32 bits. header->len is the length on the wire, which may exceed
        // caplen.
        std::vector<std::uint8_t> payload(16 + header->caplen);
        putRecordHeader(payload.data(), static_cast<std::uint32_t>(header->ts.tv_sec),
                        static_cast<std::uint32_t>(header->ts.tv_usec), header->caplen, header->len);
        std::copy(bytes, bytes + header->caplen, payload.begin() + 16);
        m_stored.push_back(std::move(payload));
    }
}

// Only the parameters are kept; each frame is built when payload asks for it, so millions of
// records cost no memory.
void RecordSource::generate(std::uint32_t count, std::uint32_t size)
{
    m_generatedCount = count;
    m_generatedSize = size;
}

std::uint64_t RecordSource::count() const
{
    return m_stored.empty() ? m_generatedCount : m_stored.size();
}

std::uint64_t RecordSource::payloadSum() const
{
    if (m_stored.empty())
        return m_generatedCount * (16 + static_cast<std::uint64_t>(m_generatedSize));
    std::uint64_t sum = 0;
    for (const auto &payload : m_stored)
        sum += payload.size();
    return sum;
}

void RecordSource::payload(std::uint64_t index, std::vector<std::uint8_t> &out) const
{
    // Stored records are indexed without a bound check, so index must be below count(). Generated
    // records accept any index.
    if (m_stored.empty())
        generated(index, out);
    else
        out = m_stored[index];
}

// An Ethernet/IPv4/UDP frame from 10.0.0.2:40000 to 10.0.0.1:5004 whose payload
// starts with the record number. Below 46 bytes the record holds only the
// start of a 46-byte frame, like a capture with a small snapshot length.
void RecordSource::generated(std::uint64_t index, std::vector<std::uint8_t> &out) const
{
    // Record numbers start at 0, from the index, and are cut to 32 bits.
    const std::uint32_t number = static_cast<std::uint32_t>(index);
    const std::size_t size = m_generatedSize;
    // The frame is at least 46 bytes so that the headers and the 4-byte number always fit.
    // Example: size 20 gives a 46-byte frame, of which only the first 20 bytes are copied.
    std::vector<std::uint8_t> frame(std::max(size, FRAME_HEADERS + 4));
    static const std::uint8_t ADDRESSES[12] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55,
                                               0x00, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e};
    std::copy(ADDRESSES, ADDRESSES + 12, frame.begin());
    putBe16(&frame[12], 0x0800);

    std::uint8_t *ip = &frame[ETHERNET_BYTES];
    // IP and UDP lengths follow the whole frame, not the captured size. Example: size 60 gives an
    // IP length of 46 and a UDP length of 26.
    const std::size_t ipLength = frame.size() - ETHERNET_BYTES;
    ip[0] = 0x45;
    putBe16(ip + 2, static_cast<std::uint32_t>(ipLength));
    // The identification field takes the low 16 bits of the record number.
    putBe16(ip + 4, number & 0xFFFF);
    ip[8] = 64;
    ip[9] = 17;
    putBe32(ip + 12, 0x0A000002);
    putBe32(ip + 16, 0x0A000001);
    // Computed last, over a header whose checksum field is still zero from the vector's
    // initialisation.
    putBe16(ip + 10, ipChecksum(ip, IP_BYTES));

    std::uint8_t *udp = ip + IP_BYTES;
    putBe16(udp, 40000);
    putBe16(udp + 2, 5004);
    putBe16(udp + 4, static_cast<std::uint32_t>(ipLength - IP_BYTES));   // checksum 0: none
    putBe32(udp + UDP_BYTES, number);
    // Filler bytes vary with the record and the position, wrapping modulo 256.
    for (std::size_t i = FRAME_HEADERS + 4; i < frame.size(); ++i)
        frame[i] = static_cast<std::uint8_t>(number + i);

    out.resize(16 + size);
    // Timestamps are 1 ms apart. Example: record 1500 gets GENERATED_EPOCH + 1 seconds and 500000
    // microseconds.
    putRecordHeader(out.data(), GENERATED_EPOCH + number / 1000, (number % 1000) * 1000,
                    static_cast<std::uint32_t>(size), static_cast<std::uint32_t>(frame.size()));
    // The captured length is size and the wire length is frame.size(), so small sizes look like a
    // capture with a short snapshot length.
    std::copy(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(size), out.begin() + 16);
}
