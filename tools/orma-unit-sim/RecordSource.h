#pragma once
// The records the simulated unit hands over: read from a capture file, or
// generated on demand so that a benchmark can ask for millions of them.

#include <cstdint>
#include <string>
#include <vector>

class RecordSource final
{
public:
    static constexpr std::uint32_t PACKET_BYTES_MAX = 65535 - 16;

    RecordSource() = default;
    RecordSource(const RecordSource &) = delete;
    RecordSource &operator=(const RecordSource &) = delete;

    bool loadPcap(const std::string &path, std::string &error);
    void generate(std::uint32_t count, std::uint32_t size);

    std::uint64_t count() const;
    // Sum of 16 + captured length over every record.
    std::uint64_t payloadSum() const;
    // The payload of the record reply: 16-byte header in network byte order, then the bytes.
    void payload(std::uint64_t index, std::vector<std::uint8_t> &out) const;

private:
    void generated(std::uint64_t index, std::vector<std::uint8_t> &out) const;

    std::vector<std::vector<std::uint8_t>> m_stored;   // payloads read from a file
    std::uint64_t m_generatedCount = 0;
    std::uint32_t m_generatedSize = 0;
};
