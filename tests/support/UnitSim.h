#pragma once
// Runs orma-unit-sim for a test: started on ephemeral loopback ports, its
// output lines collected, stopped when the object goes.

#include <QProcess>
#include <QStringList>

#include <cstdint>

class UnitSim final
{
public:
    UnitSim() = default;
    ~UnitSim();
    UnitSim(const UnitSim &) = delete;
    UnitSim &operator=(const UnitSim &) = delete;

    // Starts it with the given options plus "--port 0"; true once it listens.
    bool start(const QStringList &options, bool withGateway = false);
    std::uint16_t port() const { return m_port; }
    std::uint16_t gatewayPort() const { return m_gatewayPort; }
    // Waits (on the process's output, never by sleeping) for a line.
    bool waitForLine(const QString &line, int timeoutMs = 5000);
    // The same, until count lines beginning with line were seen.
    bool waitForLines(const QString &line, int count, int timeoutMs = 5000);
    QStringList lines();

private:
    void readLines();

    QProcess m_process;
    QStringList m_lines;
    QByteArray m_partial;
    std::uint16_t m_port = 0;
    std::uint16_t m_gatewayPort = 0;
};
