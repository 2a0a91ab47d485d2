#pragma once
// The libpcap capture file a download writes. Each record goes out in one
// write(2), and a write that fails or falls short is cut back, so the file is
// always a valid capture file holding whole records.

#include <QString>

#include <cstdint>
#include <memory>

class CaptureFile final
{
public:
    ~CaptureFile();
    CaptureFile(const CaptureFile &) = delete;
    CaptureFile &operator=(const CaptureFile &) = delete;

    // Creates or empties the file; null on failure (errno set).
    static std::unique_ptr<CaptureFile> Create(const QString &path);
    // Takes an open descriptor (standard output, a fifo) and closes it at the
    // end. A stream cannot be cut back: a short write there ends the stream.
    static std::unique_ptr<CaptureFile> Adopt(int fd);

    // The 24-byte global header, in host byte order.
    bool WriteHeader();
    // One record reply payload: a 16-byte record header in network byte
    // order (turned in place into host order) and the packet bytes.
    bool WriteRecord(std::uint8_t *payload, std::size_t length);

    static constexpr std::size_t HEADER_SIZE = 24;
    static constexpr std::size_t RECORD_HEADER_SIZE = 16;

private:
    explicit CaptureFile(int fd) : m_fd(fd) {}
    bool writeWhole(const void *data, std::size_t length);

    int m_fd;
    std::uint64_t m_size = 0;   // bytes of whole records and header written
};
