// The capture core's reply handling fed arbitrary frames in every state, with
// no window. The input picks a series of events: frames of any content as
// the link would post them, well-formed records (the captured length of the
// wire length or less), timeouts, the session's own posted request, capture
// commands and new downloads, the operator's cancel question opened and
// answered later (the download may end meanwhile), and the capture file
// failing at a chosen record: full at once, or after part of the record.
// Checked after each event: the state is one the session can be in, the
// front end was told of every change of it, an idle session holds no file
// and no progress display, every operation ends exactly once with the right
// kind of message, and the capture file of every download that ended is a
// valid libpcap file holding exactly the records counted.

#include "CaptureSession.h"
#include "ConnectionState.h"
#include "FuzzCheck.h"
#include "UnitFrames.h"
#include "UnitLink.h"

#include <QCoreApplication>

#include <fuzzer/FuzzedDataProvider.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

int g_nFile = -1;      // the capture file of every download, in memory
int g_nDevFull = -1;   // writes to it fail with ENOSPC

off_t g_nFileSize = -1;   // as last read back; -1 when not known

// A strict reading of the capture file: the header as written, then whole
// records whose captured length is exactly the bytes that follow.
bool ReadCaptureFile(std::uint32_t &records, std::uint64_t &recordBytes)
{
    // Read in one call: the file is in memory and far smaller than this.
    static std::vector<std::uint8_t> bytes(1 << 22);
    const ssize_t size = ::pread(g_nFile, bytes.data(), bytes.size(), 0);
    REQUIRE(size >= 0 && static_cast<std::size_t>(size) < bytes.size());
    g_nFileSize = size;
    if (size < 24)
        return false;
    static const std::uint32_t header[] = {0xA1B2C3D4, 0x00040002, 0, 0, 65535, 1};
    if (std::memcmp(bytes.data(), header, 24) != 0)
        return false;
    records = 0;
    recordBytes = 0;
    const auto end = static_cast<std::size_t>(size);
    std::size_t offset = 24;
    while (offset < end) {
        if (end - offset < 16)
            return false;
        std::uint32_t fields[4];
        std::memcpy(fields, bytes.data() + offset, sizeof fields);
        if (end - offset - 16 < fields[2])
            return false;
        offset += 16 + fields[2];
        recordBytes += 16 + fields[2];
        ++records;
    }
    return true;
}

// Frames are built in one buffer that keeps its memory from event to event,
// as the runs are short and many.
Frame &RecordFrame(FuzzedDataProvider &input, Frame &frame)
{
    const auto packet = input.ConsumeIntegralInRange<std::uint16_t>(0, 200);
    const std::size_t length = 16 + packet;
    frame.assign(4 + length, 0x5A);
    frame[0] = FRAME_START;
    frame[1] = 0;
    frame[2] = static_cast<std::uint8_t>(length >> 8);
    frame[3] = static_cast<std::uint8_t>(length);
    input.ConsumeData(frame.data() + 4, 8);   // seconds and microseconds
    // Captured length: the packet bytes; on the wire: as many or more.
    const std::uint32_t wire = packet + input.ConsumeIntegralInRange<std::uint32_t>(0, 1500);
    const std::uint8_t fields[8] = {0, 0, std::uint8_t(packet >> 8), std::uint8_t(packet),
                                    std::uint8_t(wire >> 24), std::uint8_t(wire >> 16), std::uint8_t(wire >> 8),
                                    std::uint8_t(wire)};
    std::memcpy(frame.data() + 12, fields, sizeof fields);
    return frame;
}

// The session's own posted request, as the event loop would deliver it.
void Drain()
{
    QCoreApplication::sendPostedEvents();
}

// The front end: follows what the session reports and checks it.
class Checker final : public CaptureView
{
public:
    CaptureSession *session = nullptr;

    // Every run starts from the same idle session, with nothing remembered.
    void Reset()
    {
        session->EndOperation();
        Drain();
        session->m_dwTotal = session->m_dwReceived = 0;
        session->m_nRecords = 0;
        g_nFileSize = -1;
        m_nBusySeen = CaptureSession::BUSY_IDLE;
        m_bProgress = m_bDownloading = m_bGotTotal = m_bQuestion = false;
        m_nDownload = m_nQuestionFor = m_nEnds = m_nEndsBefore = 0;
        m_nFileFd = -1;
    }

    void OnBusyChanged() override { m_nBusySeen = session->m_nBusy; }
    void OnDownloadOpened(std::uint32_t total) override
    {
        REQUIRE(session->m_nBusy == CaptureSession::BUSY_DOWNLOAD);
        REQUIRE(total == session->m_dwTotal && total != 0);
        m_bProgress = true;
        m_bGotTotal = true;
    }
    void OnRecordWritten(std::uint32_t received, std::uint32_t total, std::int32_t records) override
    {
        REQUIRE(m_bProgress && total == session->m_dwTotal);
        REQUIRE(records == session->m_nRecords && received == session->m_dwReceived);
    }
    void OnDownloadClosed() override
    {
        REQUIRE(m_bProgress);
        m_bProgress = false;
        ++m_nDownload;   // an open cancel question now belongs to a download that has ended
    }
    void OnOperationEnded(CaptureEnd end, const Notice &notice) override
    {
        REQUIRE(session->m_nBusy == CaptureSession::BUSY_IDLE && m_nBusySeen == CaptureSession::BUSY_IDLE);
        const bool quiet = end == CaptureEnd::CommandDone || end == CaptureEnd::Cancelled;
        REQUIRE(notice.text.isEmpty() == quiet);
        REQUIRE((notice.icon == NoticeIcon::None) == quiet);
        REQUIRE(notice.icon != NoticeIcon::Exclamation || end == CaptureEnd::Completed || end == CaptureEnd::Empty);
        if (end == CaptureEnd::Completed)
            REQUIRE(session->m_dwReceived >= session->m_dwTotal);
        ++m_nEnds;
    }

    void StartDownload()
    {
        if (session->m_nBusy != CaptureSession::BUSY_IDLE)
            return;
        // The header is written over the last one; only records need cutting off.
        if (g_nFileSize != 24)
            REQUIRE(::ftruncate(g_nFile, 24) == 0);
        REQUIRE(::lseek(g_nFile, 0, SEEK_SET) == 0);
        g_nFileSize = -1;
        m_nFileFd = ::fcntl(g_nFile, F_DUPFD_CLOEXEC, 0);   // the descriptor the capture file writes to
        std::unique_ptr<CaptureFile> file = CaptureFile::Adopt(m_nFileFd);
        REQUIRE(file && file->WriteHeader());
        REQUIRE(session->StartDownload(std::move(file)));
        m_bDownloading = true;
        m_bGotTotal = false;
        m_bDiskFull = false;
        Check();
    }

    // The disk is full from now on.
    void FailWrites()
    {
        if (m_bDownloading && session->m_pCaptureFile && m_nFileFd >= 0 && !m_bDiskFull) {
            REQUIRE(::dup2(g_nDevFull, m_nFileFd) == m_nFileFd);
            m_bDiskFull = true;
        }
    }

    // The operator presses "Annulla"; the question stays open.
    void AskCancel()
    {
        if (m_bProgress && !m_bQuestion) {
            m_bQuestion = true;
            m_nQuestionFor = m_nDownload;
        }
    }
    // The answer: a Yes cancels only the download it was asked about.
    void AnswerCancel(bool yes)
    {
        if (!m_bQuestion)
            return;
        m_bQuestion = false;
        if (yes && m_bProgress && m_nQuestionFor == m_nDownload)
            session->Cancel();
    }

    void Check()
    {
        const CaptureSession &s = *session;
        REQUIRE(m_nBusySeen == s.m_nBusy);
        switch (s.m_nBusy) {
        case CaptureSession::BUSY_IDLE:
            REQUIRE(s.m_nPhase == CaptureSession::PHASE_NONE);
            break;
        case CaptureSession::BUSY_COMMAND:
            REQUIRE(s.m_nPhase == CaptureSession::PHASE_START || s.m_nPhase == CaptureSession::PHASE_STOP);
            break;
        case CaptureSession::BUSY_DOWNLOAD:
            REQUIRE(s.m_nPhase == CaptureSession::PHASE_BEGIN || s.m_nPhase == CaptureSession::PHASE_NEXT);
            REQUIRE(s.m_pCaptureFile != nullptr);
            break;
        default:
            REQUIRE(false);
        }
        if (m_bProgress)
            REQUIRE(s.m_nBusy == CaptureSession::BUSY_DOWNLOAD);
        if (s.m_nBusy != CaptureSession::BUSY_IDLE)
            return;
        REQUIRE(s.m_pCaptureFile == nullptr);
        if (!m_bDownloading)
            return;
        // The download has just ended, once.
        m_bDownloading = false;
        REQUIRE(m_nEnds == m_nEndsBefore + 1);
        std::uint32_t records = 0;
        std::uint64_t bytes = 0;
        REQUIRE(ReadCaptureFile(records, bytes));
        REQUIRE(records == (m_bGotTotal ? static_cast<std::uint32_t>(s.m_nRecords) : 0));
        REQUIRE(!m_bGotTotal || bytes == s.m_dwReceived);
    }

    // Called before each event.
    void Seen() { m_nEndsBefore = m_nEnds; }

private:
    int m_nBusySeen = CaptureSession::BUSY_IDLE;
    bool m_bProgress = false;
    bool m_bDownloading = false;
    bool m_bGotTotal = false;
    bool m_bQuestion = false;
    bool m_bDiskFull = false;   // the file's descriptor now writes to /dev/full
    int m_nDownload = 0;
    int m_nQuestionFor = 0;
    int m_nEnds = 0;
    int m_nEndsBefore = 0;
    int m_nFileFd = -1;
};

Checker *g_pChecker = nullptr;

rlimit g_fileLimit{};   // the process's own, restored after each cut-short write

// Hands a frame to the session with the file limited to `room` more bytes,
// so that the record's write stops part-way. Records are written only while
// the download asks for them; the file then holds the header and every byte
// counted so far (checked when the download ends).
void WithRoom(const CaptureSession &session, std::size_t room, const std::function<void()> &deliver)
{
    if (session.m_nBusy != CaptureSession::BUSY_DOWNLOAD || session.m_nPhase != CaptureSession::PHASE_NEXT)
        return deliver();
    rlimit limit = g_fileLimit;
    limit.rlim_cur = 24 + static_cast<rlim_t>(session.m_dwReceived) + room;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    deliver();
    ::setrlimit(RLIMIT_FSIZE, &g_fileLimit);
}

// libFuzzer reports SIGXFSZ as a failure: here it is the disk filling up, and
// the write that meets the limit fails with EFBIG as the program expects. Set
// once, after libFuzzer has set its own handlers.
void IgnoreFileSizeSignal()
{
    static const bool ignored = [] {
        struct sigaction ignore{};
        ignore.sa_handler = SIG_IGN;
        return ::sigaction(SIGXFSZ, &ignore, nullptr) == 0;
    }();
    REQUIRE(ignored);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    qputenv("QT_NO_GLIB", "1");
    new QCoreApplication(*argc, *argv);
    g_nFile = ::memfd_create("capture.pcap", MFD_CLOEXEC);
    g_nDevFull = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    REQUIRE(g_nFile >= 0 && g_nDevFull >= 0);
    REQUIRE(::getrlimit(RLIMIT_FSIZE, &g_fileLimit) == 0);
    // Connected, with no link: the requests go nowhere, as if the unit got them.
    g_nConnMode = CONN_LAN;
    // One session for every run, as a front end keeps it.
    g_pChecker = new Checker();
    g_pChecker->session = new CaptureSession(*g_pChecker);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    IgnoreFileSizeSignal();
    FuzzedDataProvider input(data, size);
    Checker &checker = *g_pChecker;
    checker.Reset();
    CaptureSession &session = *checker.session;
    static Frame frame;

    while (input.remaining_bytes() > 0) {
        checker.Seen();
        switch (input.ConsumeIntegralInRange(0, 15)) {
        case 0:
        case 1:
        case 2: {
            // Any bytes, up to a frame the link can deliver and then some.
            const auto length = input.ConsumeIntegralInRange<std::size_t>(0, LINK_BUFFER_SIZE + 64);
            frame.resize(length);
            if (length > 0)
                frame.resize(input.ConsumeData(frame.data(), length));
            session.OnUnitData(frame);
            break;
        }
        case 3: {
            // A begin answer with any total.
            const std::uint32_t total = input.ConsumeIntegral<std::uint32_t>();
            frame.assign({FRAME_START, 0, 0, 4, std::uint8_t(total >> 24), std::uint8_t(total >> 16),
                          std::uint8_t(total >> 8), std::uint8_t(total)});
            session.OnUnitData(frame);
            break;
        }
        case 4:
        case 5:
        case 6: {
            RecordFrame(input, frame);
            session.OnUnitData(frame);
            break;
        }
        case 7: {
            // The disk fills during the next record's write.
            RecordFrame(input, frame);
            const std::size_t room = input.ConsumeIntegralInRange<std::size_t>(0, frame.size() - 4);
            WithRoom(session, room, [&] { session.OnUnitData(frame); });
            break;
        }
        case 8:
            session.OnUnitTimeout();
            break;
        case 9:
            checker.AskCancel();
            break;
        case 10:
            checker.AnswerCancel(input.ConsumeBool());
            break;
        case 11:
            checker.StartDownload();
            break;
        case 12:
            if (session.m_nBusy == CaptureSession::BUSY_IDLE)
                session.SendCaptureCommand(
                    input.PickValueInArray({CMD_CAPTURE_START, CMD_CAPTURE_START_SIP, CMD_CAPTURE_STOP}));
            break;
        case 13:
            checker.FailWrites();
            break;
        default:
            Drain();
            break;
        }
        checker.Check();
    }

    // A unit that never answers: the link's timeout ends what is pending.
    checker.Seen();
    Drain();
    checker.AnswerCancel(true);
    checker.Check();
    if (session.m_nBusy != CaptureSession::BUSY_IDLE) {
        checker.Seen();
        session.OnUnitTimeout();
        checker.Check();
    }
    return 0;
}
