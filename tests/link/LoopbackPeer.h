#pragma once
// The far end of a link in a test: a listening socket on 127.0.0.1 with an
// ephemeral port, and the one connection it accepts.

#include <QByteArray>

#include <cstdint>

class LoopbackPeer final
{
public:
    LoopbackPeer();
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer &) = delete;
    LoopbackPeer &operator=(const LoopbackPeer &) = delete;

    std::uint16_t Port() const { return m_nPort; }
    bool Accept();
    bool Send(const QByteArray &bytes);
    // Reads until count bytes have come, the link closed or a few seconds passed.
    QByteArray Receive(int count);
    // True once the link has closed its end.
    bool WaitForEnd();
    void Close();
    void Reset();   // closes with a reset instead of an orderly end

private:
    int m_listener = -1;
    int m_connection = -1;
    std::uint16_t m_nPort = 0;
};
