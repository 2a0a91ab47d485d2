// The main window's reply handling fed arbitrary frames in every state. The
// input picks a starting state (idle, a capture command sent, a download
// begun, records being requested), then a series of events: frames of any
// content as the link would post them, well-formed records, timeouts, the
// operator's cancel and new downloads, and the window's own posted messages.
// Checked after each event: the state is one the window can be in, an idle
// window holds no file and no progress dialog and has its buttons back, no
// download ends without a message, and the capture file of every download
// that ended is a valid libpcap file holding exactly the records counted.

#include "COrmaNivarelDlg.h"
#include "ConnectionState.h"
#include "DialogUnits.h"
#include "FuzzCheck.h"
#include "ProgressDlg.h"
#include "Prompt.h"
#include "UnitFrames.h"
#include "UnitLink.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>

#include <fuzzer/FuzzedDataProvider.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

QString g_strCapturePath;
int g_nMessages = 0;
COrmaNivarelDlg *g_pWindow = nullptr;

// A strict reading of the capture file: the header as written, then whole
// records whose captured length is exactly the bytes that follow.
bool ReadCaptureFile(const QString &path, std::uint32_t &records, std::uint64_t &recordBytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    static const std::uint32_t header[] = {0xA1B2C3D4, 0x00040002, 0, 0, 65535, 1};
    if (bytes.size() < 24 || std::memcmp(bytes.constData(), header, 24) != 0)
        return false;
    records = 0;
    recordBytes = 0;
    qsizetype offset = 24;
    while (offset < bytes.size()) {
        if (bytes.size() - offset < 16)
            return false;
        std::uint32_t fields[4];
        std::memcpy(fields, bytes.constData() + offset, sizeof fields);
        if (fields[2] > 65535 || static_cast<std::uint64_t>(bytes.size() - offset - 16) < fields[2])
            return false;
        offset += 16 + static_cast<qsizetype>(fields[2]);
        recordBytes += 16 + fields[2];
        ++records;
    }
    return true;
}

QPushButton *Button(int id)
{
    return GetDlgItemAs<QPushButton>(g_pWindow, id);
}

// What the event loop does between two of the operator's actions.
void Drain()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

Frame RecordFrame(FuzzedDataProvider &input)
{
    const std::size_t packet = input.ConsumeIntegralInRange<std::size_t>(0, 200);
    const std::size_t length = 16 + packet;
    Frame frame = {FRAME_START, 0, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
    for (int i = 0; i < 8; ++i)
        frame.push_back(input.ConsumeIntegral<std::uint8_t>());
    frame.insert(frame.end(), {0, 0, static_cast<std::uint8_t>(packet >> 8), static_cast<std::uint8_t>(packet)});
    frame.insert(frame.end(), {0, 0, static_cast<std::uint8_t>(packet >> 8), static_cast<std::uint8_t>(packet)});
    frame.resize(4 + length, 0x5A);
    return frame;
}

// Follows one run of events and checks the window after each.
class Checker final
{
public:
    void StartDownload()
    {
        Drain();
        if (g_pWindow->m_nBusy != COrmaNivarelDlg::BUSY_IDLE)
            return;
        Button(COrmaNivarelDlg::IDC_CAPTURE)->click();
        REQUIRE(g_pWindow->m_nBusy == COrmaNivarelDlg::BUSY_DOWNLOAD);
        m_bDownloading = true;
        m_bGotTotal = false;
        Check();
    }

    void Check(bool quietEnd = false)
    {
        COrmaNivarelDlg &window = *g_pWindow;
        const int busy = window.m_nBusy;
        REQUIRE(busy == COrmaNivarelDlg::BUSY_IDLE || busy == COrmaNivarelDlg::BUSY_DOWNLOAD
                || busy == COrmaNivarelDlg::BUSY_COMMAND);
        const bool idle = busy == COrmaNivarelDlg::BUSY_IDLE;
        for (int id : {COrmaNivarelDlg::IDC_CAPTURE, COrmaNivarelDlg::IDC_START, COrmaNivarelDlg::IDC_START_SIP,
                       COrmaNivarelDlg::IDC_STOP, COrmaNivarelDlg::IDCANCEL})
            REQUIRE(Button(id)->isEnabled() == idle);
        if (busy == COrmaNivarelDlg::BUSY_COMMAND)
            REQUIRE(window.m_nPhase == COrmaNivarelDlg::PHASE_START || window.m_nPhase == COrmaNivarelDlg::PHASE_STOP);
        if (busy == COrmaNivarelDlg::BUSY_DOWNLOAD) {
            REQUIRE(window.m_nPhase == COrmaNivarelDlg::PHASE_BEGIN || window.m_nPhase == COrmaNivarelDlg::PHASE_NEXT);
            REQUIRE(window.m_pCaptureFile != nullptr);
            m_bGotTotal = m_bGotTotal || window.m_nPhase == COrmaNivarelDlg::PHASE_NEXT;
        }
        if (!idle)
            return;
        REQUIRE(window.m_pCaptureFile == nullptr);
        REQUIRE(window.m_pProgressDlg.isNull());
        if (!m_bDownloading)
            return;
        // The download has just ended.
        m_bDownloading = false;
        REQUIRE(quietEnd || g_nMessages > m_nMessagesSeen);
        std::uint32_t records = 0;
        std::uint64_t bytes = 0;
        REQUIRE(ReadCaptureFile(g_strCapturePath, records, bytes));
        const std::uint32_t counted = m_bGotTotal ? static_cast<std::uint32_t>(window.m_nRecords) : 0;
        REQUIRE(records == counted);
        REQUIRE(!m_bGotTotal || static_cast<std::uint32_t>(bytes) == window.m_dwReceived);
    }

    void Seen() { m_nMessagesSeen = g_nMessages; }

private:
    bool m_bDownloading = false;
    bool m_bGotTotal = false;
    int m_nMessagesSeen = 0;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_NO_GLIB", "1");
    new QApplication(*argc, *argv);

    char folder[] = "/tmp/fuzz_replies.XXXXXX";
    REQUIRE(::mkdtemp(folder) != nullptr);
    g_strCapturePath = QDir(QString::fromLocal8Bit(folder)).filePath(QStringLiteral("capture.pcap"));
    static const QString s_folder = QString::fromLocal8Bit(folder);
    std::atexit([] { QDir(s_folder).removeRecursively(); });

    static Prompt::Script script;
    script.onFile = [](const Prompt::FileRequest &) { return g_strCapturePath; };
    script.onMessage = [](const Prompt::MessageRequest &request) {
        ++g_nMessages;
        return request.buttons == Prompt::Buttons::YesNo ? Prompt::Answer::Yes : Prompt::Answer::Ok;
    };
    Prompt::SetScript(&script);

    // Connected, with no link: the commands go nowhere, as if the unit got them.
    g_nConnMode = CONN_LAN;
    g_pWindow = new COrmaNivarelDlg();
    g_pWindow->UpdateControls();
    // Fonts and platform windows are set up once, on first showing, and kept:
    // done here so that no run is charged with them.
    g_pWindow->show();
    CProgressDlg(g_pWindow).show();
    QCoreApplication::processEvents();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    COrmaNivarelDlg &window = *g_pWindow;

    // Every run starts from the same idle window.
    window.EndOperation();
    Drain();
    window.m_nPhase = COrmaNivarelDlg::PHASE_NONE;
    window.m_dwTotal = window.m_dwReceived = 0;
    window.m_nRecords = 0;

    Checker checker;
    checker.Seen();
    switch (input.ConsumeIntegralInRange(0, 5)) {
    case 1:
        Button(COrmaNivarelDlg::IDC_START)->click();
        break;
    case 2:
        Button(COrmaNivarelDlg::IDC_START_SIP)->click();
        break;
    case 3:
        Button(COrmaNivarelDlg::IDC_STOP)->click();
        break;
    case 4:
        checker.StartDownload();
        break;
    case 5: {
        checker.StartDownload();
        const std::uint32_t total = input.ConsumeIntegralInRange<std::uint32_t>(1, 0xFFFFFFFF);
        window.SendMessage(WM_UNIT_DATA, 0,
                           {FRAME_START, 0, 0, 4, static_cast<std::uint8_t>(total >> 24),
                            static_cast<std::uint8_t>(total >> 16), static_cast<std::uint8_t>(total >> 8),
                            static_cast<std::uint8_t>(total)});
        Drain();
        break;
    }
    default:
        break;
    }
    checker.Check();

    while (input.remaining_bytes() > 0) {
        checker.Seen();
        bool quiet = false;
        switch (input.ConsumeIntegralInRange(0, 9)) {
        case 0:
        case 1:
        case 2: {
            // Any bytes, as long as a frame the link can deliver and then some.
            const auto length = input.ConsumeIntegralInRange<std::size_t>(0, LINK_BUFFER_SIZE + 64);
            window.SendMessage(WM_UNIT_DATA, 0, input.ConsumeBytes<std::uint8_t>(length));
            break;
        }
        case 3:
        case 4:
            window.SendMessage(WM_UNIT_DATA, 0, RecordFrame(input));
            break;
        case 5:
            window.SendMessage(WM_UNIT_TIMEOUT);
            break;
        case 6:
            // The operator answers Yes to the cancel question: no further word.
            Drain();
            quiet = true;
            if (window.m_pProgressDlg)
                window.m_pProgressDlg->reject();
            break;
        case 7:
            checker.StartDownload();
            break;
        case 8: {
            Drain();
            const int id = input.PickValueInArray(
                {COrmaNivarelDlg::IDC_START, COrmaNivarelDlg::IDC_START_SIP, COrmaNivarelDlg::IDC_STOP});
            Button(id)->click();
            break;
        }
        default:
            Drain();
            break;
        }
        checker.Check(quiet);
    }

    // A unit that never answers: the link's timeout ends what is pending.
    Drain();
    if (window.m_nBusy != COrmaNivarelDlg::BUSY_IDLE) {
        checker.Seen();
        window.SendMessage(WM_UNIT_TIMEOUT);
        checker.Check();
    }
    // Nothing of this run is left behind.
    Drain();
    REQUIRE(window.findChildren<CProgressDlg *>().isEmpty());
    return 0;
}
