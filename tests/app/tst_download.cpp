// Capture commands and downloads through the real main window, against the
// simulated unit on loopback; the capture files are read back with libpcap.

#include "FileSizeLimit.h"
#include "COrmaNivarelDlg.h"
#include "CaptureReader.h"
#include "ConnectionState.h"
#include "ProgressDlg.h"
#include "WindowFixture.h"
#include "DialogUnits.h"

#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QProgressBar>
#include <QtTest>

#include <csignal>
#include <memory>
#include <sys/resource.h>

namespace {

// The completion message, filled with the record count the test expects.
const QString kDone = QStringLiteral("Correttamente catturati %1 record. Operazione completata con successo.");
// Shown both when the unit stops answering and when it closes the connection mid download.
const QString kTimeout = QStringLiteral("Timeout scaduto: operazione interrotta");
// Upper bound for every wait on the window, long enough for the largest simulated download.
constexpr int kDownloadWaitMs = 30000;


// A reply of the unit with status 0 and the given payload.
Frame Reply(const QByteArray &payload)
{
    // Byte 0 is 0x02 and bytes 2 and 3 hold the payload length, high byte first; a 26-byte record
    // payload gives 0x00 0x1A. Byte 1 is not set here.
    Frame frame(4 + static_cast<std::size_t>(payload.size()));
    frame[0] = 0x02;
    frame[2] = static_cast<std::uint8_t>(payload.size() >> 8);
    frame[3] = static_cast<std::uint8_t>(payload.size());
    std::copy(payload.begin(), payload.end(), frame.begin() + 4);
    return frame;
}

QByteArray BigEndian32(std::uint32_t value)
{
    // Through a hex string padded to eight digits: 26 becomes "1a", then "0000001a", then the four
    // bytes 00 00 00 1A.
    return QByteArray::fromHex(QByteArray::number(value, 16).rightJustified(8, '0'));
}

// A record reply: its header (seconds, microseconds, captured length, length
// on the wire) and the packet bytes.
Frame Record(int packetBytes, std::uint32_t capturedLength)
{
    // The wire length is the captured length, so Record(10, 10) is a 26-byte payload: 16 header
    // bytes and 10 bytes of 'p'.
    return Reply(BigEndian32(1700000000) + BigEndian32(0) + BigEndian32(capturedLength)
                 + BigEndian32(capturedLength) + QByteArray(packetBytes, 'p'));
}

} // namespace

// Each test gets a fresh fixture, while the temporary directory lasts for the whole class; tests
// that keep the default name all write the same path in it.
class DownloadTest final : public QObject
{
    Q_OBJECT

private slots:
    // initTestCase runs once; init and cleanup run around each test, so one test's connection
    // never reaches the next.
    void initTestCase();
    void init();
    void cleanup();

    void downloadMatchesSourceCapture();
    void emptyUnitWritesHeaderOnly();
    void overshootingRecordEndsDownload();
    void refusalShowsStatusInHex_data();
    void refusalShowsStatusInHex();
    void commandReplyReenablesButtons();
    void timeoutMidDownloadKeepsRecords();
    void unitClosingMidDownloadEndsWithTimeout();
    void cancelKeepsRecordsAndLateReplyIsIgnored();
    void cancelQuestionAnsweredAfterDownloadEndedDoesNothing();
    void invalidRecordReplyEndsDownload();
    void recordWriteFailureCutsFileAtLastRecord();
    void headerWriteFailureDeletesFile();
    void progressBarScalesTotalsUpTo4GiB();
    void recordLengthsMustAgree_data();
    void recordLengthsMustAgree();
    void secondBeginAnswerKeepsOneProgressDialog();

private:
    void connectWithoutUnit();
    QString startDownload(const QString &name = QStringLiteral("capture.pcap"));
    void waitIdle();
    QPushButton *button(int id) const { return GetDlgItemAs<QPushButton>(&m_fx->window, id); }

    QTemporaryDir m_dir;
    std::unique_ptr<WindowFixture> m_fx;
};

void DownloadTest::initTestCase()
{
    // With SIGXFSZ ignored a write past FileSizeLimit fails with EFBIG instead of ending the test
    // process; with SIGPIPE ignored a write to a socket the simulator has closed fails instead.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    QVERIFY(m_dir.isValid());
}

void DownloadTest::init()
{
    // The previous fixture's destructor has already reset the global link and connection mode.
    m_fx = std::make_unique<WindowFixture>();
}

void DownloadTest::cleanup()
{
    m_fx.reset();
}

QString DownloadTest::startDownload(const QString &name)
{
    const QString path = m_dir.filePath(name);
    // Queued in the recorder before the click, so the path is there when the capture asks for a
    // file.
    m_fx->prompts.files.push_back(path);
    button(COrmaNivarelDlg::IDC_CAPTURE)->click();
    return path;
}

// Connected, but with no link: the requests go nowhere and the test plays
// the unit by handing the window its replies.
void DownloadTest::connectWithoutUnit()
{
    // No g_pProgLink is created, so the fixture's destructor finds no link to close.
    g_nConnMode = CONN_LAN;
    m_fx->window.SendMessage(WM_CONN_CHANGED, 1);
}

void DownloadTest::waitIdle()
{
    // QTRY spins the event loop while it polls, so the window keeps handling the unit's replies
    // during the wait.
    QTRY_COMPARE_WITH_TIMEOUT(m_fx->window.m_nBusy, int(COrmaNivarelDlg::BUSY_IDLE), kDownloadWaitMs);
}

void DownloadTest::downloadMatchesSourceCapture()
{
    const QString source = QStringLiteral(TESSNAP_SOURCE_DIR "/res/demo/sample.pcap");
    QVERIFY(m_fx->connect({QStringLiteral("--pcap"), source}));
    const QString path = startDownload();
    // The click alone puts the window into the download state, before any reply.
    QCOMPARE(m_fx->window.m_nBusy, int(COrmaNivarelDlg::BUSY_DOWNLOAD));
    QVERIFY(!button(COrmaNivarelDlg::IDCANCEL)->isEnabled());
    waitIdle();

    bool sourceOk = false;
    bool copyOk = false;
    // Both files go through the same reader, so timestamps, both lengths and bytes are compared
    // record by record.
    const QList<CapturedPacket> expected = ReadCapture(source, &sourceOk);
    const QList<CapturedPacket> copy = ReadCapture(path, &copyOk);
    QVERIFY(sourceOk);
    QVERIFY(copyOk);
    QVERIFY(!expected.isEmpty());
    QCOMPARE(copy, expected);
    QCOMPARE(m_fx->prompts.lastText(), kDone.arg(expected.size()));
    QCOMPARE(m_fx->prompts.messages.constLast().icon, Prompt::Icon::Exclamation);
    // The progress dialog is gone once the download has ended.
    QVERIFY(m_fx->window.m_pProgressDlg.isNull());
    QVERIFY(button(COrmaNivarelDlg::IDC_CAPTURE)->isEnabled());
}

void DownloadTest::emptyUnitWritesHeaderOnly()
{
    // A total of 0 makes the download end after the begin answer, with the 24-byte file header and
    // no record.
    QVERIFY(m_fx->connect({QStringLiteral("--generate"), QStringLiteral("3"), QStringLiteral("--size"), QStringLiteral("60"),
                   QStringLiteral("--total"), QStringLiteral("0")}));
    bool progressShown = false;
    // Runs when each message is shown, so it notes whether a progress dialog existed at that
    // moment.
    m_fx->prompts.onMessage = [&](const Prompt::MessageRequest &) {
        progressShown = progressShown || !m_fx->window.m_pProgressDlg.isNull();
        return Prompt::Answer::Ok;
    };
    const QString path = startDownload();
    waitIdle();
    QCOMPARE(m_fx->prompts.texts(), QStringList{QStringLiteral("Download completato correttamente")});
    QVERIFY(!progressShown);
    QCOMPARE(QFileInfo(path).size(), 24);
    bool ok = false;
    QVERIFY(ReadCapture(path, &ok).isEmpty());
    QVERIFY(ok);
}

void DownloadTest::overshootingRecordEndsDownload()
{
    // Records of 16 + 100 bytes: the third one passes the announced 300.
    QVERIFY(m_fx->connect({QStringLiteral("--generate"), QStringLiteral("5"), QStringLiteral("--size"), QStringLiteral("100"),
                   QStringLiteral("--total"), QStringLiteral("300")}));
    const QString path = startDownload();
    waitIdle();
    // The record that passes the total is still kept: two records make 232 bytes, short of 300,
    // and three make 348, so three records and the normal completion.
    QCOMPARE(m_fx->prompts.lastText(), kDone.arg(3));
    bool ok = false;
    QCOMPARE(ReadCapture(path, &ok).size(), 3);
    QVERIFY(ok);
}

void DownloadTest::refusalShowsStatusInHex_data()
{
    // The simulator takes the status in decimal and the message shows it in lowercase hex without
    // prefix: 171 becomes ab and 16 becomes 10, while 5 reads the same.
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("message");
    QTest::newRow("Avvia refused with 5") << int(COrmaNivarelDlg::IDC_START) << "A2=5"
                                          << "Errore 5 nell'esecuzione del comando";
    QTest::newRow("Avvia (solo SIP) refused with 0xAB") << int(COrmaNivarelDlg::IDC_START_SIP) << "A3=171"
                                                        << "Errore ab nell'esecuzione del comando";
    QTest::newRow("Termina refused with 0x10") << int(COrmaNivarelDlg::IDC_STOP) << "A4=16"
                                               << "Errore 10 nell'esecuzione del comando";
}

void DownloadTest::refusalShowsStatusInHex()
{
    QFETCH(int, button);
    QFETCH(QString, status);
    QFETCH(QString, message);
    QVERIFY(m_fx->connect({QStringLiteral("--status"), status}));
    this->button(button)->click();
    // The window is busy with the command as soon as the button is clicked.
    QCOMPARE(m_fx->window.m_nBusy, int(COrmaNivarelDlg::BUSY_COMMAND));
    waitIdle();
    QCOMPARE(m_fx->prompts.texts(), QStringList{message});
    QCOMPARE(m_fx->prompts.messages.constFirst().icon, Prompt::Icon::Stop);
}

void DownloadTest::commandReplyReenablesButtons()
{
    QVERIFY(m_fx->connect({}));
    for (int id : {COrmaNivarelDlg::IDC_START, COrmaNivarelDlg::IDC_START_SIP, COrmaNivarelDlg::IDC_STOP}) {
        button(id)->click();
        // While a command waits for its reply, every action button and the close button stay
        // disabled.
        for (int other : {COrmaNivarelDlg::IDC_CAPTURE, COrmaNivarelDlg::IDC_START, COrmaNivarelDlg::IDC_START_SIP,
                          COrmaNivarelDlg::IDC_STOP, COrmaNivarelDlg::IDCANCEL})
            QVERIFY(!button(other)->isEnabled());
        waitIdle();
        QVERIFY(button(COrmaNivarelDlg::IDC_CAPTURE)->isEnabled());
    }
    // An accepted command ends without any message.
    QVERIFY(m_fx->prompts.messages.isEmpty());
}

void DownloadTest::timeoutMidDownloadKeepsRecords()
{
    // The begin request and four record requests are answered, then nothing.
    QVERIFY(m_fx->connect({QStringLiteral("--generate"), QStringLiteral("10"), QStringLiteral("--size"), QStringLiteral("64"),
                   QStringLiteral("--stall-before"), QStringLiteral("--fault-after"), QStringLiteral("5")}));
    const QString path = startDownload();
    waitIdle();
    // Only the timeout message appears, never the completion one.
    QCOMPARE(m_fx->prompts.texts(), QStringList{kTimeout});
    bool ok = false;
    QCOMPARE(ReadCapture(path, &ok).size(), 4);
    QVERIFY(ok);
    QVERIFY(m_fx->window.m_pProgressDlg.isNull());
}

void DownloadTest::unitClosingMidDownloadEndsWithTimeout()
{
    QVERIFY(m_fx->connect({QStringLiteral("--generate"), QStringLiteral("10"), QStringLiteral("--size"), QStringLiteral("64"),
                   QStringLiteral("--close"), QStringLiteral("--fault-after"), QStringLiteral("3")}));
    const QString path = startDownload();
    waitIdle();
    QCOMPARE(m_fx->prompts.texts(), QStringList{kTimeout});
    bool ok = false;
    QCOMPARE(ReadCapture(path, &ok).size(), 2);
    QVERIFY(ok);
}

void DownloadTest::cancelKeepsRecordsAndLateReplyIsIgnored()
{
    QVERIFY(m_fx->connect({QStringLiteral("--generate"), QStringLiteral("1000"), QStringLiteral("--size"),
                   QStringLiteral("64"), QStringLiteral("--late"), QStringLiteral("20")}));
    const QString path = startDownload();
    // At least three records in means the progress dialog exists and the file already holds
    // records.
    QTRY_VERIFY_WITH_TIMEOUT(m_fx->window.m_nRecords >= 3, kDownloadWaitMs);
    QVERIFY(m_fx->window.m_pProgressDlg);
    // The answer Yes is queued for the confirmation question that rejecting the progress dialog
    // raises.
    m_fx->prompts.answers.push_back(Prompt::Answer::Yes);
    m_fx->window.m_pProgressDlg->reject();
    // The cancel takes effect within reject: the window is idle and the dialog gone at once.
    QCOMPARE(m_fx->window.m_nBusy, int(COrmaNivarelDlg::BUSY_IDLE));
    QVERIFY(m_fx->window.m_pProgressDlg.isNull());
    // The file must end up with exactly this many records; the late reply adds none.
    const int records = m_fx->window.m_nRecords;

    // The answer to the last record request still comes: the unit's replies
    // carry no reference, so it is taken as the answer to "Avvia".
    button(COrmaNivarelDlg::IDC_START)->click();
    QCOMPARE(m_fx->window.m_nBusy, int(COrmaNivarelDlg::BUSY_COMMAND));
    waitIdle();
    // Avvia shows nothing of its own: the stale record answer is taken as its reply, and no error
    // message appears.
    QCOMPARE(m_fx->prompts.texts(), QStringList{QStringLiteral("Vuoi veramente interrompere lo scaricamento?")});
    bool ok = false;
    QCOMPARE(ReadCapture(path, &ok).size(), records);
    QVERIFY(ok);
}

void DownloadTest::cancelQuestionAnsweredAfterDownloadEndedDoesNothing()
{
    QVERIFY(m_fx->connect({QStringLiteral("--generate"), QStringLiteral("5"), QStringLiteral("--size"), QStringLiteral("64"),
                   QStringLiteral("--late"), QStringLiteral("20")}));
    const QString path = startDownload();
    QTRY_VERIFY_WITH_TIMEOUT(m_fx->window.m_pProgressDlg, kDownloadWaitMs);
    // The question stays open while the download runs to its end.
    m_fx->prompts.onMessage = [this](const Prompt::MessageRequest &request) {
        if (request.buttons == Prompt::Buttons::YesNo) {
            const bool ended = QTest::qWaitFor(
                [this] { return m_fx->window.m_nBusy == COrmaNivarelDlg::BUSY_IDLE; }, kDownloadWaitMs);
            return ended ? Prompt::Answer::Yes : Prompt::Answer::No;
        }
        return Prompt::Answer::Ok;
    };
    m_fx->window.m_pProgressDlg->reject();
    // The completion message appears while the question is still open, so it is recorded second,
    // and the late Yes stops nothing.
    QCOMPARE(m_fx->prompts.texts(),
             (QStringList{QStringLiteral("Vuoi veramente interrompere lo scaricamento?"), kDone.arg(5)}));
    QCOMPARE(m_fx->window.m_nBusy, int(COrmaNivarelDlg::BUSY_IDLE));
    bool ok = false;
    QCOMPARE(ReadCapture(path, &ok).size(), 5);
    QVERIFY(ok);
}

void DownloadTest::invalidRecordReplyEndsDownload()
{
    // After its one record the unit answers with status 0 and no payload:
    // a record reply shorter than its 16-byte record header.
    QVERIFY(m_fx->connect({QStringLiteral("--generate"), QStringLiteral("1"), QStringLiteral("--size"), QStringLiteral("64"),
                   QStringLiteral("--total"), QStringLiteral("1000"), QStringLiteral("--end-status"),
                   QStringLiteral("0")}));
    const QString path = startDownload();
    waitIdle();
    QCOMPARE(m_fx->prompts.texts(), QStringList{QStringLiteral("Risposta non valida dall'unit\u00e0: operazione interrotta")});
    bool ok = false;
    // The record written before the bad reply is kept.
    QCOMPARE(ReadCapture(path, &ok).size(), 1);
    QVERIFY(ok);
}

void DownloadTest::recordWriteFailureCutsFileAtLastRecord()
{
    QVERIFY(m_fx->connect({QStringLiteral("--generate"), QStringLiteral("10"), QStringLiteral("--size"),
                   QStringLiteral("100")}));
    // Room for the header, three records and part of the fourth.
    const FileSizeLimit limit(24 + 3 * 116 + 50);
    const QString path = startDownload();
    waitIdle();
    QCOMPARE(m_fx->prompts.texts(), QStringList{QStringLiteral("Errore scrittura file")});
    // The file is cut back to the end of the third record: 24 + 348 = 372 bytes, below the
    // 422-byte limit that let part of the fourth be written.
    QCOMPARE(QFileInfo(path).size(), 24 + 3 * 116);
    bool ok = false;
    QCOMPARE(ReadCapture(path, &ok).size(), 3);
    QVERIFY(ok);
}

void DownloadTest::headerWriteFailureDeletesFile()
{
    QVERIFY(m_fx->connect({}));
    // Ten bytes cannot hold the 24-byte file header, so the first write fails.
    const FileSizeLimit limit(10);
    const QString path = startDownload();
    // No waitIdle: the failure is reported and the window back to idle within the click.
    QCOMPARE(m_fx->prompts.texts(), QStringList{QStringLiteral("Errore scrittura file")});
    QVERIFY(!QFile::exists(path));
    QCOMPARE(m_fx->window.m_nBusy, int(COrmaNivarelDlg::BUSY_IDLE));
}

void DownloadTest::progressBarScalesTotalsUpTo4GiB()
{
    CProgressDlg progress(&m_fx->window);
    // A total of 0xFFFFFFFF still gives a positive bar maximum, so totals past the bar's int range
    // are scaled down.
    progress.SetRange(0xFFFFFFFFu);
    QVERIFY(progress.BarMaximum() > 0);
    progress.SetPos(0x80000000u);
    // Half the range lands on half the bar, within one step of rounding.
    QVERIFY(qAbs(progress.BarValue() - progress.BarMaximum() / 2) <= 1);
    progress.SetPos(0xFFFFFFFFu);
    QCOMPARE(progress.BarValue(), progress.BarMaximum());

    progress.SetRange(1000);
    // A small total is used as it is: maximum 1000, position 250 shows 250.
    QCOMPARE(progress.BarMaximum(), 1000);
    progress.SetPos(250);
    QCOMPARE(progress.BarValue(), 250);
    progress.SetPos(2000);   // an overshooting last record
    // A position past the range stops at the bar's maximum.
    QCOMPARE(progress.BarValue(), 1000);

    // Positions set faster than the bar draws: it ends showing the last one.
    progress.SetRange(1000);
    for (std::uint32_t position = 1; position <= 600; ++position)
        progress.SetPos(position);
    const auto *bar = progress.findChild<QProgressBar *>();
    // Right after the loop the bar lags behind the last position; the event loop then brings it to
    // 600.
    QVERIFY(bar->value() < 600);
    QTRY_COMPARE(bar->value(), 600);
}

// A captured length other than the packet bytes that follow would make the
// rest of the file unreadable: such a reply ends the download before it is
// written.
void DownloadTest::recordLengthsMustAgree_data()
{
    QTest::addColumn<int>("packetBytes");
    QTest::addColumn<int>("capturedLength");
    QTest::newRow("captured length past the bytes") << 20 << 21;
    QTest::newRow("captured length short of the bytes") << 20 << 19;
    // A zero captured length with bytes after it is a mismatch too, not an empty packet.
    QTest::newRow("bytes without captured length") << 20 << 0;
}

void DownloadTest::recordLengthsMustAgree()
{
    QFETCH(int, packetBytes);
    QFETCH(int, capturedLength);
    connectWithoutUnit();
    const QString path = startDownload();
    COrmaNivarelDlg &window = m_fx->window;
    // The begin answer announces 1000 bytes, more than any record here sends, so the download
    // never ends by its total.
    window.SendMessage(WM_UNIT_DATA, 0, Reply(BigEndian32(1000)));
    // Waits until the window has moved on to asking for records.
    QTRY_COMPARE(window.m_nPhase, int(COrmaNivarelDlg::PHASE_NEXT));
    window.SendMessage(WM_UNIT_DATA, 0, Record(10, 10));
    // A well-formed 26-byte record reply is written and counted within SendMessage.
    QCOMPARE(window.m_nRecords, 1);
    window.SendMessage(WM_UNIT_DATA, 0, Record(packetBytes, std::uint32_t(capturedLength)));

    // The mismatched reply ends the download within SendMessage.
    QCOMPARE(window.m_nBusy, int(COrmaNivarelDlg::BUSY_IDLE));
    QCOMPARE(m_fx->prompts.texts(), QStringList{QStringLiteral("Risposta non valida dall'unit\u00e0: operazione interrotta")});
    bool ok = false;
    QCOMPARE(ReadCapture(path, &ok).size(), 1);
    QVERIFY(ok);
    // 50 bytes: the file header and the first record's 16-byte header and 10 bytes, nothing of the
    // rejected reply.
    QCOMPARE(QFileInfo(path).size(), 24 + 16 + 10);
}

// The begin request answered twice before the first record is asked for
// (a late reply to an earlier request, then the real answer): the second
// answer counts, and no progress dialog is left behind.
void DownloadTest::secondBeginAnswerKeepsOneProgressDialog()
{
    connectWithoutUnit();
    const QString path = startDownload();
    COrmaNivarelDlg &window = m_fx->window;
    window.SendMessage(WM_UNIT_DATA, 0, Reply(BigEndian32(5000)));
    window.SendMessage(WM_UNIT_DATA, 0, Reply(BigEndian32(26)));
    // Still one progress dialog after two begin answers.
    QCOMPARE(window.findChildren<CProgressDlg *>().size(), 1);
    // The second total, 26, is exactly one 16 + 10 record, so the first record completes the
    // download.
    QCOMPARE(window.m_pProgressDlg->BarMaximum(), 26);

    QTRY_COMPARE(window.m_nPhase, int(COrmaNivarelDlg::PHASE_NEXT));
    window.SendMessage(WM_UNIT_DATA, 0, Record(10, 10));
    QCOMPARE(m_fx->prompts.texts(), QStringList{kDone.arg(1)});
    // The progress dialog's removal is waited for through the event loop rather than checked at
    // once.
    QTRY_VERIFY(window.findChildren<CProgressDlg *>().isEmpty());
    bool ok = false;
    QCOMPARE(ReadCapture(path, &ok).size(), 1);
    QVERIFY(ok);
}

// QTEST_MAIN builds the application object the window needs and runs each private slot as a test.
QTEST_MAIN(DownloadTest)
#include "tst_download.moc"
