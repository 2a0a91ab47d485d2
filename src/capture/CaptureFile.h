#pragma once
// The libpcap capture file a download writes. Each record goes out in one
// write(2), and a write that fails or falls short is cut back, so the file is
// always a valid capture file holding whole records. A stream (standard
// output, a fifo) cannot be cut back: there a record interrupted part-way is
// finished, and a write that fails ends the stream.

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
    // Takes an open descriptor (standard output, a fifo, a file opened by the
    // caller) and closes it at the end. A regular file is cut back from the
    // position it had when adopted; anything else is a stream.
    static std::unique_ptr<CaptureFile> Adopt(int fd);

    // The 24-byte global header, in host byte order.
    bool WriteHeader();
    // One record reply payload: a 16-byte record header in network byte
    // order (turned in place into host order) and the packet bytes.
    bool WriteRecord(std::uint8_t *payload, std::size_t length);

    static constexpr std::size_t HEADER_SIZE = 24;
    static constexpr std::size_t RECORD_HEADER_SIZE = 16;

private:
    CaptureFile(int fd, bool stream, std::int64_t start) : m_fd(fd), m_bStream(stream), m_nStart(start) {}
    bool writeWhole(const void *data, std::size_t length);

    int m_fd;
    bool m_bStream;             // cannot be cut back
    std::int64_t m_nStart;      // file offset of the header
    std::uint64_t m_size = 0;   // bytes of whole records and header written
};
