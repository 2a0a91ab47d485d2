#pragma once
// One run of pppd: the dial that starts it and, once the far end's address
// is known, the connection that g_hRasConn owns until it is hung up.

#include <QProcess>
#include <QStringList>

#include <cstdint>

class RasConnection final
{
public:
    enum class DialEnd { Connected, DialFailed, NoProjection };

    RasConnection() = default;
    ~RasConnection();   // hangs up a pppd that still runs
    Q_DISABLE_COPY_MOVE(RasConnection)

    // Runs pppd and blocks, as a dial does, until it reports the far end's
    // address, exits, or the time limit passes (then it is stopped).
    DialEnd dial(const QString &program, const QStringList &arguments);
    // When not connected: the RASERR_ code or RASERR_PPPD_EXIT + pppd's status.
    std::int32_t error() const { return m_nError; }
    // The far end's IPv4 address, first octet most significant.
    std::uint32_t remoteAddress() const { return m_dwRemoteAddress; }
    qint64 processId() const { return m_process.processId(); }

    // SIGTERM, then SIGKILL when pppd has not ended within the bound; returns
    // when it has ended or the second bound has passed too.
    void hangUp();

    // The dial's time limit; only tests change it.
    static void setDialTimeLimit(int milliseconds);

private:
    bool readRemoteAddress();

    QProcess m_process;
    std::int32_t m_nError = 0;
    std::uint32_t m_dwRemoteAddress = 0;
};
