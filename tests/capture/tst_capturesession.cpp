// The capture core without a window: downloads from the simulated unit into a
// file and into a pipe, and the reply handling fed frame by frame, the way
// the command line and the extcap drive it.

#include "CaptureReader.h"
#include "CaptureSession.h"
#include "ConnectionState.h"
#include "FileSizeLimit.h"
#include "UnitFrames.h"
#include "UnitLink.h"
#include "UnitSim.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>
#include <csignal>
#include <cstring>
#include <functional>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Drives CaptureSession without a window, both through a simulated unit on a loopback link and by
// feeding it reply frames directly, checking what is written to the capture file or pipe and what
// RecordingView is told. Replies are built by Reply and RecordPayload: a four-byte frame head
// (start byte, status, 16-bit big-endian length) around a payload that is either a four-byte total
// or a 16-byte record header plus packet bytes. ScriptedUnit plays the unit on a raw socket, so a
// test can see every request the session sends and choose when each answer arrives. Between
// replies, Drain runs the session's posted events, which is where it sends its next request;
// cleanup closes the global link and resets the connection mode after every test.
const QString kDone = QStringLiteral("Correttamente catturati %1 record. Operazione completata con successo.");
const QString kInvalid = QStringLiteral("Risposta non valida dall'unit\u00e0: operazione interrotta");
constexpr int kWaitMs = 30000;

// Records what the session reports.
class RecordingView final : public CaptureView
{
public:
    // Each override only counts or stores its arguments; onRecord lets a test act in the middle of
    // a record being reported.
    void OnBusyChanged() override { ++busyChanges; }
    void OnDownloadOpened(std::uint32_t total) override { opened << total; }
    void OnRecordWritten(std::uint32_t received, std::uint32_t, std::int32_t records) override
    {
        lastReceived = received;
        lastRecords = records;
        if (onRecord)
            onRecord();
    }
    void OnDownloadClosed() override { ++closed; }
    void OnOperationEnded(CaptureEnd end, const Notice &notice) override
    {
        ends << end;
        notices << notice;
    }

    std::function<void()> onRecord;
    int busyChanges = 0;
    QList<std::uint32_t> opened;
    std::uint32_t lastReceived = 0;
    std::int32_t lastRecords = 0;
    int closed = 0;
    QList<CaptureEnd> ends;
    QList<Notice> notices;
};

// htonl puts the value in network byte order, so the four bytes come out most significant first,
// as the unit sends them.
QByteArray Be32(std::uint32_t value)
{
    const std::uint32_t wire = htonl(value);
    return QByteArray(reinterpret_cast<const char *>(&wire), 4);
}

// Builds start byte, status, then the payload length as two big-endian bytes: a four-byte total
// gives the head FRAME_START, status, 0, 4, and the frame is 8 bytes in all.
Frame Reply(const QByteArray &payload, std::uint8_t status = 0)
{
    Frame frame(4 + static_cast<std::size_t>(payload.size()));
    frame[0] = FRAME_START;
    frame[1] = status;
    frame[2] = static_cast<std::uint8_t>(payload.size() >> 8);
    frame[3] = static_cast<std::uint8_t>(payload.size());
    std::copy(payload.begin(), payload.end(), frame.begin() + 4);
    return frame;
}

// A record reply: seconds, microseconds, captured length, length on the wire, packet bytes.
QByteArray RecordPayload(int bytes, std::uint32_t captured, std::uint32_t wire)
{
    // The payload is 16 header bytes plus `bytes` packet bytes, so a 10-byte record is 26 bytes
    // long; the totals in the tests count these payload bytes.
    return Be32(1700000000) + Be32(250000) + Be32(captured) + Be32(wire) + QByteArray(bytes, 'p');
}

// Opens the programming link to a simulated unit, notifying the session.
bool Connect(UnitSim &sim, const QStringList &options, CaptureSession &session)
{
    if (!sim.start(options))
        return false;
    g_pProgLink = new UnitLink(0);
    if (OpenUnitLink(g_pProgLink, 0x7F000001, sim.port(), session.NotifyWindow(), WM_UNIT_DATA, WM_UNIT_TIMEOUT)
        != 0)
        return false;
    g_nConnMode = CONN_LAN;
    return true;
}

// Returns null when the file cannot be created or its header cannot be written, so a failed setup
// shows up as StartDownload refusing a null file.
std::unique_ptr<CaptureFile> CreateWithHeader(const QString &path)
{
    std::unique_ptr<CaptureFile> file = CaptureFile::Create(path);
    if (file && !file->WriteHeader())
        file.reset();
    return file;
}

// A unit played by the test on a loopback socket: it sees every request.
class ScriptedUnit final
{
public:
    // Binding to port 0 lets the system pick a free loopback port, which getsockname then reads
    // back; listen allows one pending connection, enough for the single link the session opens.
    ScriptedUnit()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), size);
        ::listen(m_listener, 1);
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &size);
        m_port = ntohs(address.sin_port);
    }
    ~ScriptedUnit()
    {
        // Both descriptors start at -1 and are closed only if they were opened.
        for (const int fd : {m_listener, m_peer}) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    ScriptedUnit(const ScriptedUnit &) = delete;
    ScriptedUnit &operator=(const ScriptedUnit &) = delete;

    // The link connects first and the accept follows; this only completes because the listening
    // socket was already set up in the constructor.
    bool connect(CaptureSession &session)
    {
        g_pProgLink = new UnitLink(0);
        if (OpenUnitLink(g_pProgLink, 0x7F000001, m_port, session.NotifyWindow(), WM_UNIT_DATA, WM_UNIT_TIMEOUT) != 0)
            return false;
        m_peer = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        g_nConnMode = CONN_LAN;
        return m_peer >= 0;
    }
    void send(const Frame &frame) { QVERIFY(::send(m_peer, frame.data(), frame.size(), 0) == ssize_t(frame.size())); }
    // Every request the unit has received so far, waiting for at least
    // minimum bytes. A send on loopback is queued at the peer when it returns.
    QByteArray requests(int minimum)
    {
        QByteArray got;
        char buffer[256];
        for (;;) {
            pollfd watch{m_peer, POLLIN, 0};
            // A timeout or poll error ends the read and returns what was gathered so far.
            if (::poll(&watch, 1, got.size() < minimum ? kWaitMs : 0) <= 0)
                return got;
            const ssize_t n = ::recv(m_peer, buffer, sizeof buffer, 0);
            // A closed or failed peer also ends the read.
            if (n <= 0)
                return got;
            got.append(buffer, int(n));
        }
    }

private:
    int m_listener = -1;
    int m_peer = -1;
    std::uint16_t m_port = 0;
};

} // namespace

class CaptureSessionTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void downloadFromUnit_data();
    void downloadFromUnit();
    void downloadToPipe();
    void pipeReaderGoneEndsDownload();
    void cancelKeepsWholeRecords();
    void refusalOfCommand();
    void repliesFedInTurn_data();
    void repliesFedInTurn();
    void shortRecordKeepsFieldsAsCaptured();
    void writeFailureCutsBackToWholeRecords();
    void adoptedFileIsCutBackFromItsOwnStart();
    void lateReplyAfterCancelAnswersNextCommand();
    void secondBeginAnswerAsksOnce();
    void cancelWhileToldOfRecordAsksNoMore();
    void downloadEndedBeforeFirstRequestAsksNothing();

private:
    // QTRY_COMPARE keeps running the event loop until the session is idle or kWaitMs passes.
    void waitIdle(CaptureSession &session)
    {
        QTRY_COMPARE_WITH_TIMEOUT(session.m_nBusy, int(CaptureSession::BUSY_IDLE), kWaitMs);
    }
    // What the event loop does between two replies.
    static void Drain() { QCoreApplication::sendPostedEvents(); }
    QString path(const QString &name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
};

void CaptureSessionTest::initTestCase()
{
    // With SIGPIPE ignored, writing to a pipe with no reader fails with an error instead of ending
    // the process; with SIGXFSZ ignored, a write past the file size limit also fails instead of
    // killing the process.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    QVERIFY(m_dir.isValid());
}

void CaptureSessionTest::cleanup()
{
    // The tests that connect leave a link in the global; it is closed and deleted here so the next
    // test starts with no link and CONN_NONE.
    if (g_pProgLink) {
        CloseUnitLink(g_pProgLink);
        delete g_pProgLink;
        g_pProgLink = nullptr;
    }
    g_nConnMode = CONN_NONE;
}

void CaptureSessionTest::downloadFromUnit_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("captured");   // -1: compare with the source file
    QTest::addColumn<int>("wire");
    const QString sample = QStringLiteral(TESSNAP_SOURCE_DIR "/res/demo/sample.pcap");
    // -1 in the numeric columns means the written file is compared packet by packet with the
    // simulator's source capture, and the record count is taken from that file.
    QTest::newRow("sample capture") << QStringList{QStringLiteral("--pcap"), sample} << -1 << -1 << -1;
    // A unit capturing with a snapshot length: 30 of each 46-byte frame.
    QTest::newRow("captured shorter than wire")
        << QStringList{QStringLiteral("--generate"), QStringLiteral("40"), QStringLiteral("--size"), QStringLiteral("30")}
        << 40 << 30 << 46;
    // 100 records of 1500 bytes each, captured in full.
    QTest::newRow("1500-byte records")
        << QStringList{QStringLiteral("--generate"), QStringLiteral("100"), QStringLiteral("--size"),
                       QStringLiteral("1500")}
        << 100 << 1500 << 1500;
}

void CaptureSessionTest::downloadFromUnit()
{
    QFETCH(QStringList, options);
    QFETCH(int, records);
    QFETCH(int, captured);
    QFETCH(int, wire);
    RecordingView view;
    CaptureSession session(view);
    UnitSim sim;
    QVERIFY(Connect(sim, options, session));
    const QString file = path(QStringLiteral("download.pcap"));
    QVERIFY(session.StartDownload(CreateWithHeader(file)));
    QCOMPARE(session.m_nBusy, int(CaptureSession::BUSY_DOWNLOAD));
    waitIdle(session);

    bool ok = false;
    const QList<CapturedPacket> copy = ReadCapture(file, &ok);
    QVERIFY(ok);
    if (captured < 0) {
        bool sourceOk = false;
        const QList<CapturedPacket> source = ReadCapture(options.at(1), &sourceOk);
        QVERIFY(sourceOk && !source.isEmpty());
        QCOMPARE(copy, source);
        records = int(source.size());
    } else {
        QCOMPARE(copy.size(), records);
        for (const CapturedPacket &packet : copy) {
            QCOMPARE(packet.capturedLength, std::uint32_t(captured));
            QCOMPARE(packet.wireLength, std::uint32_t(wire));
            QCOMPARE(packet.bytes.size(), captured);
        }
    }
    QCOMPARE(view.ends, QList<CaptureEnd>{CaptureEnd::Completed});
    QCOMPARE(view.notices.constFirst().text, kDone.arg(records));
    // A completed download is reported with the Exclamation icon and the record count put into
    // kDone.
    QCOMPARE(view.notices.constFirst().icon, NoticeIcon::Exclamation);
    QCOMPARE(view.opened.size(), 1);
    QCOMPARE(view.closed, 1);
    QCOMPARE(view.lastRecords, records);
    // The last received count equals the session's total, and the file has been released once the
    // download ended.
    QCOMPARE(view.lastReceived, session.m_dwTotal);
    QVERIFY(!session.m_pCaptureFile);
}

// Standard output or a fifo: the same bytes as a file, read as they come.
void CaptureSessionTest::downloadToPipe()
{
    RecordingView view;
    CaptureSession session(view);
    UnitSim sim;
    QVERIFY(Connect(sim, {QStringLiteral("--generate"), QStringLiteral("300"), QStringLiteral("--size"),
                          QStringLiteral("200")},
                    session));
    int ends[2];
    QVERIFY(::pipe2(ends, O_CLOEXEC) == 0);
    QByteArray streamed;
    // The reader thread drains the pipe while the download runs, so the session's writes never
    // block on a full pipe buffer.
    std::thread reader([&streamed, fd = ends[0]] {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
            streamed.append(buffer, int(n));
        ::close(fd);
    });
    std::unique_ptr<CaptureFile> stream = CaptureFile::Adopt(ends[1]);
    QVERIFY(stream && stream->WriteHeader());
    QVERIFY(session.StartDownload(std::move(stream)));
    waitIdle(session);
    // join returns only after the reader sees end of file, which needs the session to have closed
    // the write end.
    reader.join();   // the session closed the write end at the download's end

    QCOMPARE(view.ends, QList<CaptureEnd>{CaptureEnd::Completed});
    // A 24-byte file header plus 300 records of a 16-byte record header and 200 packet bytes each
    // gives 24 + 300 × 216 = 64824 bytes.
    QCOMPARE(streamed.size(), 24 + 300 * (16 + 200));
    QFile copy(path(QStringLiteral("streamed.pcap")));
    QVERIFY(copy.open(QIODevice::WriteOnly));
    copy.write(streamed);
    copy.close();
    bool ok = false;
    QCOMPARE(ReadCapture(copy.fileName(), &ok).size(), 300);
    QVERIFY(ok);
}

void CaptureSessionTest::pipeReaderGoneEndsDownload()
{
    RecordingView view;
    CaptureSession session(view);
    UnitSim sim;
    QVERIFY(Connect(sim, {QStringLiteral("--generate"), QStringLiteral("50")}, session));
    int ends[2];
    QVERIFY(::pipe2(ends, O_CLOEXEC) == 0);
    std::unique_ptr<CaptureFile> stream = CaptureFile::Adopt(ends[1]);
    QVERIFY(stream && stream->WriteHeader());
    ::close(ends[0]);
    QVERIFY(session.StartDownload(std::move(stream)));
    waitIdle(session);
    QCOMPARE(view.ends, QList<CaptureEnd>{CaptureEnd::WriteError});
    QCOMPARE(view.notices.constFirst().text, QStringLiteral("Errore scrittura file"));
    QCOMPARE(view.notices.constFirst().icon, NoticeIcon::Stop);
    // No record counts as written when the very first record write fails.
    QCOMPARE(session.m_nRecords, 0);
}

void CaptureSessionTest::cancelKeepsWholeRecords()
{
    RecordingView view;
    CaptureSession session(view);
    UnitSim sim;
    QVERIFY(Connect(sim, {QStringLiteral("--generate"), QStringLiteral("1000"), QStringLiteral("--late"),
                          QStringLiteral("10")},
                    session));
    const QString file = path(QStringLiteral("cancelled.pcap"));
    QVERIFY(session.StartDownload(CreateWithHeader(file)));
    // Cancels only after at least three records have arrived, so there are whole records to keep.
    QTRY_VERIFY_WITH_TIMEOUT(session.m_nRecords >= 3, kWaitMs);
    session.Cancel();
    // Cancel works at once: the session is idle and has reported Cancelled, with an empty notice,
    // before the call returns.
    QCOMPARE(session.m_nBusy, int(CaptureSession::BUSY_IDLE));
    QCOMPARE(view.ends, QList<CaptureEnd>{CaptureEnd::Cancelled});
    QVERIFY(view.notices.constFirst().text.isEmpty());
    QCOMPARE(view.closed, 1);
    bool ok = false;
    // The file holds exactly the records the session counted and still reads as a valid capture.
    QCOMPARE(ReadCapture(file, &ok).size(), session.m_nRecords);
    QVERIFY(ok);
    session.Cancel();   // nothing pending: nothing more to report
    QCOMPARE(view.ends.size(), 1);
}

void CaptureSessionTest::refusalOfCommand()
{
    RecordingView view;
    CaptureSession session(view);
    UnitSim sim;
    QVERIFY(Connect(sim, {QStringLiteral("--status"), QStringLiteral("A3=171")}, session));
    QVERIFY(session.SendCaptureCommand(CMD_CAPTURE_START_SIP));
    // A second command is turned down while the first is still waiting for its answer, and the
    // phase stays at START.
    QVERIFY(!session.SendCaptureCommand(CMD_CAPTURE_STOP));   // one request at a time
    QCOMPARE(session.m_nPhase, int(CaptureSession::PHASE_START));
    waitIdle(session);
    QCOMPARE(view.ends, QList<CaptureEnd>{CaptureEnd::Refused});
    // The simulator's status is reported in the refusal message; once the session is idle again,
    // the stop command can go out and ends with CommandDone and an empty notice.
    QCOMPARE(view.notices.constFirst().text, QStringLiteral("Errore ab nell'esecuzione del comando"));

    QVERIFY(session.SendCaptureCommand(CMD_CAPTURE_STOP));
    QCOMPARE(session.m_nPhase, int(CaptureSession::PHASE_STOP));
    waitIdle(session);
    QCOMPARE(view.ends.constLast(), CaptureEnd::CommandDone);
    QVERIFY(view.notices.constLast().text.isEmpty());
}

// The unit played by the test, one reply at a time, with the session's own
// posted request run in between. Each step: "total N", "record BYTES CAPTURED",
// "raw HEX", "timeout".
void CaptureSessionTest::repliesFedInTurn_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("end");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("records");   // in the file afterwards

    // A total of 0 ends the download as Empty at once, with no record written.
    QTest::newRow("empty unit") << QStringList{"total 0"} << int(CaptureEnd::Empty)
                                << "Download completato correttamente" << 0;
    // The total counts payload bytes: two 10-byte records are 2 × 26 = 52, so the second record
    // completes the download.
    QTest::newRow("exact total") << QStringList{"total 52", "record 10 10", "record 10 10"}
                                 << int(CaptureEnd::Completed) << kDone.arg(2) << 2;
    // After the first record 26 of 30 bytes have come, the second brings it to 52, past the total,
    // and the download still completes with two records.
    QTest::newRow("overshooting last record") << QStringList{"total 30", "record 10 10", "record 10 10"}
                                              << int(CaptureEnd::Completed) << kDone.arg(2) << 2;
    QTest::newRow("begin answer of 3 bytes") << QStringList{"raw 02000003000001"} << int(CaptureEnd::InvalidReply)
                                             << kInvalid << 0;
    // A record reply must hold at least its 16-byte header; the whole record before the short one
    // stays in the file.
    QTest::newRow("record shorter than its header") << QStringList{"total 500", "record 10 10", "raw 0200000a00"}
                                                    << int(CaptureEnd::InvalidReply) << kInvalid << 1;
    // Captured length 21 with only 20 packet bytes is invalid; so is 19 with 20 bytes in the next
    // row, so the captured length must match the bytes exactly.
    QTest::newRow("captured length past the bytes") << QStringList{"total 500", "record 20 21"}
                                                    << int(CaptureEnd::InvalidReply) << kInvalid << 0;
    QTest::newRow("captured length short of the bytes") << QStringList{"total 500", "record 10 10", "record 20 19"}
                                                        << int(CaptureEnd::InvalidReply) << kInvalid << 1;
    // A non-zero status mid-download ends it as Refused and keeps the record already written.
    QTest::newRow("refused mid-download") << QStringList{"total 500", "record 10 10", "raw 02ab0000"}
                                          << int(CaptureEnd::Refused) << "Errore ab nell'esecuzione del comando" << 1;
    QTest::newRow("timeout mid-download") << QStringList{"total 500", "record 10 10", "timeout"}
                                          << int(CaptureEnd::Timeout) << "Timeout scaduto: operazione interrotta" << 1;
    QTest::newRow("timeout before the total") << QStringList{"timeout"} << int(CaptureEnd::Timeout)
                                              << "Timeout scaduto: operazione interrotta" << 0;
}

void CaptureSessionTest::repliesFedInTurn()
{
    QFETCH(QStringList, steps);
    QFETCH(int, end);
    QFETCH(QString, text);
    QFETCH(int, records);
    RecordingView view;
    CaptureSession session(view);
    // Without a link, sending a request does nothing, so the steps below are the only replies the
    // session ever sees.
    g_nConnMode = CONN_LAN;   // no link: the requests go nowhere
    const QString file = path(QStringLiteral("fed.pcap"));
    QVERIFY(session.StartDownload(CreateWithHeader(file)));
    for (const QString &step : std::as_const(steps)) {
        // Every step except the last must find the download still running; the step text is
        // printed on failure.
        QVERIFY2(session.m_nBusy == CaptureSession::BUSY_DOWNLOAD, qPrintable(step));
        const QStringList word = step.split(QLatin1Char(' '));
        if (word[0] == QLatin1String("total")) {
            Frame frame = Reply(Be32(word[1].toUInt()));
            session.OnUnitData(frame);
        } else if (word[0] == QLatin1String("record")) {
            Frame frame = Reply(RecordPayload(word[1].toInt(), word[2].toUInt(), word[2].toUInt()));
            session.OnUnitData(frame);
        } else if (word[0] == QLatin1String("raw")) {
            // A raw step is hexadecimal frame bytes passed as they are, head included.
            const QByteArray bytes = QByteArray::fromHex(word[1].toLatin1());
            Frame frame(bytes.begin(), bytes.end());
            session.OnUnitData(frame);
        } else {
            session.OnUnitTimeout();
        }
        // Runs the session's posted work, normally its next request, as the event loop would
        // between two replies.
        Drain();
    }
    QCOMPARE(session.m_nBusy, int(CaptureSession::BUSY_IDLE));
    QCOMPARE(view.ends, QList<CaptureEnd>{CaptureEnd(end)});
    QCOMPARE(view.notices.constFirst().text, text);
    // The download counts as closed once only if the total had opened it; a timeout or invalid
    // reply before the total opens and closes nothing.
    QCOMPARE(view.closed, view.opened.isEmpty() ? 0 : 1);
    bool ok = false;
    QCOMPARE(ReadCapture(file, &ok).size(), records);
    QVERIFY(ok);
}

// Captured 10 of 1514 bytes: the record goes into the file exactly, its four
// fields in host order, the captured length and the wire length each in its place.
void CaptureSessionTest::shortRecordKeepsFieldsAsCaptured()
{
    RecordingView view;
    CaptureSession session(view);
    const QString file = path(QStringLiteral("snap.pcap"));
    QVERIFY(session.StartDownload(CreateWithHeader(file)));
    // A total of 26 is exactly one record with 10 packet bytes.
    Frame total = Reply(Be32(26));
    session.OnUnitData(total);
    Drain();
    const QByteArray payload = RecordPayload(10, 10, 1514);
    Frame record = Reply(payload);
    session.OnUnitData(record);
    // No Drain is needed after the record: the total is reached inside OnUnitData, and the
    // completion is reported there.
    QCOMPARE(view.ends, QList<CaptureEnd>{CaptureEnd::Completed});

    QFile written(file);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    QCOMPARE(bytes.size(), 24 + 26);
    // The record header is compared with native uint32 values, so the four fields must be written
    // in host byte order, unlike the big-endian reply.
    const std::uint32_t expected[4] = {1700000000, 250000, 10, 1514};
    QCOMPARE(std::memcmp(bytes.constData() + 24, expected, 16), 0);
    // The packet bytes follow the 16-byte header at offset 24 + 16 = 40 and match the payload's
    // bytes after its own header.
    QCOMPARE(bytes.mid(40), payload.mid(16));
    bool ok = false;
    const QList<CapturedPacket> packets = ReadCapture(file, &ok);
    QVERIFY(ok);
    QCOMPARE(packets.size(), 1);
    QCOMPARE(packets[0].capturedLength, 10u);
    QCOMPARE(packets[0].wireLength, 1514u);
}

void CaptureSessionTest::writeFailureCutsBackToWholeRecords()
{
    RecordingView view;
    CaptureSession session(view);
    UnitSim sim;
    QVERIFY(Connect(sim, {QStringLiteral("--generate"), QStringLiteral("10"), QStringLiteral("--size"),
                          QStringLiteral("100")},
                    session));
    const QString file = path(QStringLiteral("full.pcap"));
    // Each record is 16 + 100 = 116 bytes, so the limit of 24 + 348 + 50 = 422 bytes lets the
    // fourth record write only 50 of its bytes.
    const FileSizeLimit limit(24 + 3 * 116 + 50);   // the header, three records and part of a fourth
    QVERIFY(session.StartDownload(CreateWithHeader(file)));
    waitIdle(session);
    QCOMPARE(view.ends, QList<CaptureEnd>{CaptureEnd::WriteError});
    QCOMPARE(view.notices.constFirst().text, QStringLiteral("Errore scrittura file"));
    // The partial fourth record is cut away, leaving the 24-byte header and three whole records,
    // 372 bytes.
    QCOMPARE(QFileInfo(file).size(), 24 + 3 * 116);
    QCOMPARE(session.m_nRecords, 3);
}

// A file the caller opened and wrote a prefix to: cut back to its own last
// whole record, never into what was there before.
void CaptureSessionTest::adoptedFileIsCutBackFromItsOwnStart()
{
    RecordingView view;
    CaptureSession session(view);
    const QString file = path(QStringLiteral("adopted.bin"));
    // The caller opens the file and writes six bytes of its own before handing the descriptor
    // over.
    const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, "prefix", 6), ssize_t(6));
    std::unique_ptr<CaptureFile> adopted = CaptureFile::Adopt(fd);
    QVERIFY(adopted && adopted->WriteHeader());
    QVERIFY(session.StartDownload(std::move(adopted)));
    Frame total = Reply(Be32(1000));
    session.OnUnitData(total);
    Drain();
    // Each record is 16 + 20 = 36 bytes; the first is written in full before any limit applies.
    Frame first = Reply(RecordPayload(20, 20, 20));
    session.OnUnitData(first);
    {
        // The limit covers the prefix, the header, the first record and 10 bytes of the second, so
        // the second write fails partway.
        const FileSizeLimit limit(6 + 24 + 36 + 10);
        Frame second = Reply(RecordPayload(20, 20, 20));
        session.OnUnitData(second);
    }
    QCOMPARE(view.ends, QList<CaptureEnd>{CaptureEnd::WriteError});
    // The file is cut back to 6 + 24 + 36 = 66 bytes: the prefix and the first whole record stay.
    QCOMPARE(QFileInfo(file).size(), 6 + 24 + 36);
}

// Replies carry no reference: after a cancel, the answer to the last record
// request is taken for the answer to the next command, whose own answer is
// then ignored.
void CaptureSessionTest::lateReplyAfterCancelAnswersNextCommand()
{
    RecordingView view;
    CaptureSession session(view);
    g_nConnMode = CONN_LAN;
    const QString file = path(QStringLiteral("late.pcap"));
    QVERIFY(session.StartDownload(CreateWithHeader(file)));
    Frame total = Reply(Be32(1000));
    session.OnUnitData(total);
    Drain();
    Frame record = Reply(RecordPayload(10, 10, 10));
    session.OnUnitData(record);
    Drain();
    session.Cancel();
    // After the cancel a new command is accepted at once, while the unit's answer to the last
    // record request is still on its way.
    QVERIFY(session.SendCaptureCommand(CMD_CAPTURE_START));
    Frame late = Reply(RecordPayload(10, 10, 10));
    session.OnUnitData(late);
    // The late record reply is taken as the command's answer, ending it as CommandDone, so the
    // session is idle again.
    QCOMPARE(session.m_nBusy, int(CaptureSession::BUSY_IDLE));
    Frame answer = Reply({});
    // The real empty answer arrives after that and adds no further end, as the two-entry list
    // shows.
    session.OnUnitData(answer);
    QCOMPARE(view.ends, (QList<CaptureEnd>{CaptureEnd::Cancelled, CaptureEnd::CommandDone}));
    bool ok = false;
    // The late record is not written: the file keeps only the one record received before the
    // cancel.
    QCOMPARE(ReadCapture(file, &ok).size(), 1);
    QVERIFY(ok);
    // A refusal while idle is still shown.
    Frame refusal = Reply({}, 5);
    // Status 5 with the session idle still reaches the view as a message with the status in it.
    session.OnUnitData(refusal);
    QCOMPARE(view.notices.constLast().text, QStringLiteral("Errore 5 nell'esecuzione del comando"));
}

// The begin request answered twice before the first record is asked for: the
// second total counts, and still only one record request leaves.
void CaptureSessionTest::secondBeginAnswerAsksOnce()
{
    RecordingView view;
    CaptureSession session(view);
    ScriptedUnit unit;
    QVERIFY(unit.connect(session));
    const QString file = path(QStringLiteral("twice.pcap"));
    QVERIFY(session.StartDownload(CreateWithHeader(file)));
    // The first four bytes the unit sees are the request that starts the download.
    QCOMPARE(unit.requests(4), QByteArray::fromHex("02a00000"));
    // Both totals are sent before the session has run its posted events, so both answer the single
    // begin request.
    unit.send(Reply(Be32(5000)));
    unit.send(Reply(Be32(26)));
    QTRY_COMPARE_WITH_TIMEOUT(view.opened.size(), 2, kWaitMs);
    Drain();
    QCOMPARE(view.opened, (QList<std::uint32_t>{5000, 26}));
    // Only the second total, 26, is kept, and after the drain exactly one four-byte record request
    // has arrived.
    QCOMPARE(unit.requests(4), QByteArray::fromHex("02a10000"));
    unit.send(Reply(RecordPayload(10, 10, 10)));
    waitIdle(session);
    QCOMPARE(view.ends, QList<CaptureEnd>{CaptureEnd::Completed});
    QCOMPARE(view.closed, 1);
    // The 10-byte record reaches the total of 26, so the download ends and no further request is
    // sent.
    QCOMPARE(unit.requests(0), QByteArray());
}

// A front end that stops (Ctrl-C in a command line) while it is told of a
// record: that record is kept and no further request leaves.
void CaptureSessionTest::cancelWhileToldOfRecordAsksNoMore()
{
    RecordingView view;
    CaptureSession session(view);
    // Cancels from inside OnRecordWritten, while the session is still handling that record's
    // reply.
    view.onRecord = [&session] { session.Cancel(); };
    ScriptedUnit unit;
    QVERIFY(unit.connect(session));
    const QString file = path(QStringLiteral("stopped.pcap"));
    QVERIFY(session.StartDownload(CreateWithHeader(file)));
    unit.send(Reply(Be32(1000)));
    QTRY_COMPARE_WITH_TIMEOUT(view.opened.size(), 1, kWaitMs);
    Drain();
    // The begin request and the first record request, four bytes each, are all the unit has seen
    // so far.
    QCOMPARE(unit.requests(8), QByteArray::fromHex("02a0000002a10000"));
    unit.send(Reply(RecordPayload(10, 10, 10)));
    waitIdle(session);
    // Runs any work posted while the record was handled, so a request that would have been sent
    // shows up in the check below.
    Drain();
    QCOMPARE(view.ends, QList<CaptureEnd>{CaptureEnd::Cancelled});
    QCOMPARE(unit.requests(0), QByteArray());
    bool ok = false;
    // The record being reported when the cancel came is kept in the file.
    QCOMPARE(ReadCapture(file, &ok).size(), 1);
    QVERIFY(ok);
}

// The total arrives and a refusal right behind it: the first record request,
// still queued, must not leave once the download has ended.
void CaptureSessionTest::downloadEndedBeforeFirstRequestAsksNothing()
{
    RecordingView view;
    CaptureSession session(view);
    ScriptedUnit unit;
    QVERIFY(unit.connect(session));
    QVERIFY(session.StartDownload(CreateWithHeader(path(QStringLiteral("refused.pcap")))));
    QCOMPARE(unit.requests(4), QByteArray::fromHex("02a00000"));
    Frame both = Reply(Be32(1000));
    const Frame refusal = Reply({}, 0x22);
    // The total and the refusal go out in a single send, so the session can get both in one read
    // before it has run its queued record request.
    both.insert(both.end(), refusal.begin(), refusal.end());
    unit.send(both);
    QTRY_COMPARE_WITH_TIMEOUT(view.ends.size(), 1, kWaitMs);
    Drain();
    QCOMPARE(view.ends, QList<CaptureEnd>{CaptureEnd::Refused});
    // The refusal ends the download and resets the phase before the posted record request runs;
    // that request then sends nothing, as the empty read shows.
    QCOMPARE(session.m_nPhase, int(CaptureSession::PHASE_NONE));
    QCOMPARE(unit.requests(0), QByteArray());
}

// A core application with no widgets is enough, since the session reports through RecordingView.
QTEST_GUILESS_MAIN(CaptureSessionTest)
#include "tst_capturesession.moc"
