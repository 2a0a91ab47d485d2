#include "CaptureFile.h"

#include <QFile>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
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
static_assert(sizeof(PcapHeader) == CaptureFile::HEADER_SIZE, "pcap header is 24 bytes");

} // namespace

std::unique_ptr<CaptureFile> CaptureFile::Create(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return nullptr;
    return std::unique_ptr<CaptureFile>(new CaptureFile(fd));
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
    ssize_t written;
    do {
        written = ::write(m_fd, data, length);
    } while (written < 0 && errno == EINTR);
    if (written == static_cast<ssize_t>(length)) {
        m_size += length;
        return true;
    }
    // Never leave part of a record behind.
    if (written > 0 && ::ftruncate(m_fd, static_cast<off_t>(m_size)) == 0)
        ::lseek(m_fd, static_cast<off_t>(m_size), SEEK_SET);
    return false;
}
