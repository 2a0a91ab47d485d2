/*
 * Starts the simulator as a child process on system-chosen ports, reads its standard output into
 * whole lines, and learns the ports from the lines it prints once it is listening. start blocks
 * until those lines appear or a wait runs out. Later waits scan the same collected lines, and the
 * destructor stops the process.
 */
#include "UnitSim.h"

#include <QDeadlineTimer>
#include <QtDebug>

namespace {

// Takes the number after the last colon of the first line that begins with prefix, so a line
// ending ":40123" gives 40123. If there is no such line, or the number cannot be read, the result
// is 0.
std::uint16_t portOf(const QStringList &lines, const QString &prefix)
{
    for (const QString &line : lines) {
        if (line.startsWith(prefix))
            return static_cast<std::uint16_t>(line.section(QLatin1Char(':'), -1).toUInt());
    }
    return 0;
}

// CTest names the simulator of the build being tested; a test run by hand
// takes the one built beside it.
QString simProgram()
{
    const QString named = qEnvironmentVariable("ORMA_UNIT_SIM");
    return named.isEmpty() ? QStringLiteral(ORMA_UNIT_SIM_BUILT) : named;
}

} // namespace

UnitSim::~UnitSim()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        m_process.waitForFinished(3000);
    }
}

bool UnitSim::start(const QStringList &options, bool withGateway)
{
    QStringList arguments = options;
    // Port 0 lets the system pick a free port, which the simulator then reports in its output.
    arguments << QStringLiteral("--port") << QStringLiteral("0");
    if (withGateway)
        arguments << QStringLiteral("--gateway-port") << QStringLiteral("0");
    // Only standard output is read here, while error output goes straight to the test's own
    // stderr.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(simProgram(), arguments);
    const bool listening = m_process.waitForStarted(5000) && waitForLine(QStringLiteral("listening programming"))
                           && (!withGateway || waitForLine(QStringLiteral("listening gateway")));
    if (listening) {
        m_port = portOf(m_lines, QStringLiteral("listening programming"));
        m_gatewayPort = portOf(m_lines, QStringLiteral("listening gateway"));
        // A zero port means the line held no readable number, so the start counts as failed.
        if (m_port != 0 && (!withGateway || m_gatewayPort != 0))
            return true;
    }
    // Say why, so a failed start is not a bare "returned FALSE".
    qWarning().noquote() << "orma-unit-sim" << m_process.program() << arguments.join(QLatin1Char(' '))
                         << "did not come up:" << m_process.errorString() << "state" << m_process.state()
                         << "exit" << m_process.exitCode() << "lines" << m_lines;
    return false;
}

void UnitSim::readLines()
{
    // Bytes after the last newline stay in m_partial until the rest of their line arrives.
    m_partial += m_process.readAllStandardOutput();
    int end;
    while ((end = m_partial.indexOf('\n')) >= 0) {
        m_lines << QString::fromUtf8(m_partial.left(end)).trimmed();
        m_partial.remove(0, end + 1);
    }
}

bool UnitSim::waitForLine(const QString &line, int timeoutMs)
{
    return waitForLines(line, 1, timeoutMs);
}

bool UnitSim::waitForLines(const QString &line, int count, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        readLines();
        // Each pass counts over every line collected since start, so lines seen before this call
        // count too.
        int seenCount = 0;
        for (const QString &seen : std::as_const(m_lines)) {
            if (seen.startsWith(line) && ++seenCount >= count)
                return true;
        }
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
            return false;
        // Wakes on new output or at the deadline, and a process that has exited ends the loop on
        // the next pass.
        m_process.waitForReadyRead(static_cast<int>(deadline.remainingTime()));
    }
}

QStringList UnitSim::lines()
{
    readLines();
    return m_lines;
}
