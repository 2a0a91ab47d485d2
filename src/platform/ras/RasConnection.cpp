#include "RasConnection.h"

#include "BlockingWait.h"
#include "RasErrors.h"
#include "RasPppdRecord.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace {

constexpr int kTerminateWaitMs = 3000;
constexpr int kKillWaitMs = 2000;

int s_nDialTimeLimitMs = RAS_DIAL_TIME_LIMIT_MS;

// pppd's IPCP notice for the peer's address; anchored so that neither
// "local IP address" nor a message quoted from the peer can pass for it.
bool ParseRemoteAddress(const QByteArray &line, std::uint32_t &address)
{
    static const QRegularExpression pattern(
        QStringLiteral("^remote IP address (\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$"));
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(line.trimmed()));
    if (!match.hasMatch())
        return false;
    std::uint32_t value = 0;
    for (int i = 1; i <= 4; ++i) {
        const uint octet = match.captured(i).toUInt();
        if (octet > 255)
            return false;
        value = (value << 8) | octet;
    }
    address = value;
    return true;
}

// Waits for pppd to end within the bound, pumping the front end meanwhile;
// false when the bound passed or, if it may, the front end abandoned the wait.
bool WaitForEnd(QProcess &process, int milliseconds, bool abandonable = true)
{
    const QDeadlineTimer deadline(milliseconds);
    for (;;) {
        if (process.state() == QProcess::NotRunning)
            return true;
        if (deadline.hasExpired())
            return false;
        const auto slice = std::min<qint64>(deadline.remainingTime(), BlockingWait::PUMP_INTERVAL_MS);
        if (process.waitForFinished(int(slice)))
            return true;
        if (process.state() != QProcess::NotRunning && !BlockingWait::Pump() && abandonable)
            return false;
    }
}

} // namespace

RasConnection::~RasConnection()
{
    hangUp();
}

RasConnection::DialEnd RasConnection::dial(const QString &program, const QStringList &arguments)
{
    const QDeadlineTimer deadline(s_nDialTimeLimitMs);
    m_process.setProgram(program);
    m_process.setArguments(arguments);
    // pppd logs to stdout with nodetach, and its own complaints to stderr.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setStandardInputFile(QProcess::nullDevice());
    m_process.start(QIODevice::ReadOnly);
    if (!m_process.waitForStarted(int(deadline.remainingTime()))) {
        const QFileInfo file(program);
        m_nError = file.exists() ? RASERR_PPPD_NOT_EXECUTABLE : RASERR_PPPD_MISSING;
        return DialEnd::DialFailed;
    }
    // Until it has ended a later run can find it, should we end first.
    const qint64 pid = m_process.processId();
    RecordPppd(pid, program);
    QObject::connect(&m_process, &QProcess::finished, &m_process, [pid] { ForgetPppd(pid); });

    while (m_process.state() == QProcess::Running) {
        if (readRemoteAddress()) {
            // Later log lines are of no use; keep them from piling up.
            QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process,
                             [this] { m_process.readAllStandardOutput(); });
            return DialEnd::Connected;
        }
        if (deadline.hasExpired()) {
            hangUp();
            m_nError = RASERR_TIMEOUT;
            return DialEnd::NoProjection;
        }
        // Short slices, so the front end can keep its windows alive and the
        // operator can abandon the call.
        const auto slice = std::min<qint64>(deadline.remainingTime(), BlockingWait::PUMP_INTERVAL_MS);
        m_process.waitForReadyRead(int(slice));
        if (m_process.state() == QProcess::Running && !m_process.canReadLine() && !BlockingWait::Pump()) {
            hangUp();
            m_nError = RASERR_CANCELLED;
            return DialEnd::DialFailed;
        }
    }

    // pppd has ended: even an address among its last lines is no connection.
    if (m_process.exitStatus() == QProcess::CrashExit) {
        m_nError = RASERR_PPPD_CRASHED;
        return DialEnd::DialFailed;
    }
    if (m_process.exitCode() == 0) {
        m_nError = RASERR_NO_REMOTE_ADDRESS;
        return DialEnd::NoProjection;
    }
    m_nError = RASERR_PPPD_EXIT + m_process.exitCode();
    return DialEnd::DialFailed;
}

void RasConnection::hangUp()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    // Abandoning this wait only cuts it short: pppd is then killed at once.
    if (WaitForEnd(m_process, kTerminateWaitMs))
        return;
    m_process.kill();
    // This wait pumps too, but is never cut short.
    WaitForEnd(m_process, kKillWaitMs, false);
}

void RasConnection::setDialTimeLimit(int milliseconds)
{
    s_nDialTimeLimitMs = milliseconds;
}

bool RasConnection::readRemoteAddress()
{
    while (m_process.canReadLine()) {
        if (ParseRemoteAddress(m_process.readLine(), m_dwRemoteAddress))
            return true;
    }
    return false;
}
