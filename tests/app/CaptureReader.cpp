/*
 * Reads every packet of a capture file through libpcap into a list, so a downloaded copy can be
 * compared with its source packet by packet. ok ends true only when reading stopped at the file's
 * end and the file is Ethernet with a 65535-byte snapshot length.
 */
#include "CaptureReader.h"

#include <QFile>

#include <pcap/pcap.h>

QList<CapturedPacket> ReadCapture(const QString &path, bool *ok)
{
    QList<CapturedPacket> packets;
    char error[PCAP_ERRBUF_SIZE] = {};
    pcap_t *capture = pcap_open_offline(QFile::encodeName(path).constData(), error);
    *ok = capture != nullptr;
    if (!capture)
        return packets;
    pcap_pkthdr *header = nullptr;
    const u_char *data = nullptr;
    int result;
    while ((result = pcap_next_ex(capture, &header, &data)) == 1) {
        CapturedPacket packet;
        packet.seconds = header->ts.tv_sec;
        packet.microseconds = header->ts.tv_usec;
        packet.capturedLength = header->caplen;
        packet.wireLength = header->len;
        packet.bytes = QByteArray(reinterpret_cast<const char *>(data), static_cast<int>(header->caplen));
        packets << packet;
    }
    *ok = result == PCAP_ERROR_BREAK;   // the end of the file, not a truncated record
    if (pcap_datalink(capture) != DLT_EN10MB || pcap_snapshot(capture) != 65535)
        *ok = false;
    pcap_close(capture);
    return packets;
}
