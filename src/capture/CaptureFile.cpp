/*
 * Writes libpcap capture files through a raw descriptor. Create opens a path, and Adopt takes a
 * descriptor that is already open and decides whether it can be truncated. WriteHeader and
 * WriteRecord both go through writeWhole, which adds each completed write to m_size. A failed
 * write on a file is therefore truncated back to m_nStart plus m_size.
 */
#include "CaptureFile.h"

#include <QFile>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct PcapHeader
{
    std::uint32_t magic = 0xA1B2C3D4;
    std::uint16_t versionMajor = 2;
    std::uint16_t versionMinor = 4;
    std::int32_t thisZone = 0;
    std::uint32_t sigFigs = 0;
    std::uint32_t snapLen = 65535;
    std::uint32_t linkType = 1;   // Ethernet
};
// The header is written as raw bytes, so its in-memory layout must be exactly 24 bytes, and the
// assert catches any padding.
static_assert(sizeof(PcapHeader) == CaptureFile::HEADER_SIZE, "pcap header is 24 bytes");

} // namespace

std::unique_ptr<CaptureFile> CaptureFile::Create(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return nullptr;
    return std::unique_ptr<CaptureFile>(new CaptureFile(fd, false, 0));
}

std::unique_ptr<CaptureFile> CaptureFile::Adopt(int fd)
{
    if (fd < 0)
        return nullptr;
    struct stat info{};
    // Only a regular file whose position can be read can be truncated later. A pipe, a terminal or
    // a failed lseek makes it a stream starting at 0.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        const off_t position = ::lseek(fd, 0, SEEK_CUR);
        if (position >= 0)
            return std::unique_ptr<CaptureFile>(new CaptureFile(fd, false, position));
    }
    return std::unique_ptr<CaptureFile>(new CaptureFile(fd, true, 0));
}

CaptureFile::~CaptureFile()
{
    ::close(m_fd);
}

bool CaptureFile::WriteHeader()
{
    const PcapHeader header;
    return writeWhole(&header, sizeof header);
}

bool CaptureFile::WriteRecord(std::uint8_t *payload, std::size_t length)
{
    // Converts a field only while both the header and the payload hold another full word. For
    // example, a 10-byte payload converts just two fields.
    for (std::size_t offset = 0; offset + 4 <= RECORD_HEADER_SIZE && offset + 4 <= length; offset += 4) {
        std::uint32_t field;
        std::memcpy(&field, payload + offset, 4);
        field = ntohl(field);
        std::memcpy(payload + offset, &field, 4);
    }
    return writeWhole(payload, length);
}

bool CaptureFile::writeWhole(const void *data, std::size_t length)
{
    const auto *bytes = static_cast<const std::uint8_t *>(data);
    std::size_t done = 0;
    for (;;) {
        const ssize_t written = ::write(m_fd, bytes + done, length - done);
        // A signal interrupted the write before any byte went out, so the same slice is retried.
        if (written < 0 && errno == EINTR)
            continue;
        if (written > 0)
            done += static_cast<std::size_t>(written);
        if (done == length) {
            m_size += length;
            return true;
        }
        // A stream's reader already has the first part: finish the record
        // there while the stream takes bytes; a file is cut back instead.
        if (m_bStream && written > 0)
            continue;
        break;
    }
    // Never leave part of a record behind.
    if (!m_bStream && done > 0) {
        // This is the end of the last whole record. For example, a file adopted at offset 100 with
        // only its 24-byte header written truncates to 124.
        const auto end = static_cast<off_t>(m_nStart + static_cast<std::int64_t>(m_size));
        if (::ftruncate(m_fd, end) == 0)
            ::lseek(m_fd, end, SEEK_SET);
    }
    return false;
}
