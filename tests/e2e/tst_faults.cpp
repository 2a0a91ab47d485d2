// A unit that misbehaves during a download, through the real windows against
// orma-unit-sim: connected from the connect dialog, the download started from
// "Cattura...". In every case the operator is told, no window is left busy,
// the capture file is a valid libpcap file holding exactly the records
// counted, byte for byte those the unit served, and the next download works
// without restarting the program.

#include "FileSizeLimit.h"
#include "COrmaNivarelDlg.h"
#include "CaptureReader.h"
#include "ConnectionState.h"
#include "Connection.h"
#include "DialogUnits.h"
#include "ModalDriver.h"
#include "PromptRecorder.h"
#include "UnitSim.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <memory>
#include <sys/resource.h>

namespace {

const QString kDone = QStringLiteral("Correttamente catturati %1 record. Operazione completata con successo.");
const QString kTimeout = QStringLiteral("Timeout scaduto: operazione interrotta");
constexpr int kRecords = 8;
constexpr int kRecordBytes = 16 + 100;
// The longest wait of the program is the 20 s of the begin request.
constexpr int kDownloadWaitMs = 30000;

QStringList Generated(int records = kRecords)
{
    return {QStringLiteral("--generate"), QString::number(records), QStringLiteral("--size"),
            QString::number(kRecordBytes - 16)};
}


// Every real message box that shows, with its text, in order.
class ShownBoxes final : public QObject
{
public:
    ShownBoxes() { qApp->installEventFilter(this); }
    ~ShownBoxes() override { qApp->removeEventFilter(this); }
    Q_DISABLE_COPY_MOVE(ShownBoxes)

    QStringList texts;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto *box = qobject_cast<QMessageBox *>(watched))
                texts << box->text();
        }
        return false;
    }
};

QWidget *VisibleWindowTitled(const QString &title)
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->windowTitle() == title)
            return window;
    }
    return nullptr;
}

} // namespace

// Runs a checking helper and stops the test when it failed.
#define CHECKED(call)                       \
    do {                                    \
        call;                               \
        if (QTest::currentTestFailed())     \
            return;                         \
    } while (false)

class FaultTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void faultEndsDownload_data();
    void faultEndsDownload();
    void faultAbsorbed_data();
    void faultAbsorbed();
    void diskFullMidDownload();
    void killedMidDownload();
    void downloadEndsWhileCancelQuestionIsOpen_data();
    void downloadEndsWhileCancelQuestionIsOpen();

private:
    void writeBook(std::uint16_t faultyPort, std::uint16_t healthyPort = 0);
    void connectTo(const QString &name);
    void disconnectFromMenu();
    QString path(const QString &name) const { return m_dir.filePath(name); }
    void download(const QString &name);
    void checkIdle();
    void readWhole(const QString &name, QList<CapturedPacket> &packets);
    QPushButton *button(int id) const { return GetDlgItemAs<QPushButton>(m_window.get(), id); }

    QTemporaryDir m_dir;
    std::unique_ptr<PromptRecorder> m_prompts;
    std::unique_ptr<COrmaNivarelDlg> m_window;
};

void FaultTest::initTestCase()
{
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    QVERIFY(m_dir.isValid());
    QStandardPaths::setTestModeEnabled(true);
    for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, m_dir.filePath(QStringLiteral("config")));
}

void FaultTest::init()
{
    m_prompts = std::make_unique<PromptRecorder>();
    m_window = std::make_unique<COrmaNivarelDlg>();
    m_window->show();
}

void FaultTest::cleanup()
{
    if (g_nConnMode != CONN_NONE)
        DisconnectAll();
    m_window.reset();
    m_prompts.reset();
}

// "Guasta" is the misbehaving unit, "Sana" a healthy one; the programming
// port is the base port + 2.
void FaultTest::writeBook(std::uint16_t faultyPort, std::uint16_t healthyPort)
{
    const QString book = m_dir.filePath(QStringLiteral("Agenda.csv"));
    QFile file(book);
    QVERIFY(file.open(QIODevice::WriteOnly));
    const QString line = QStringLiteral("%1;127.0.0.1;%2;;;;;1;1;;;0;;0;0;0\r\n");
    file.write(line.arg(QStringLiteral("Guasta")).arg(faultyPort - 2).toLatin1());
    if (healthyPort != 0)
        file.write(line.arg(QStringLiteral("Sana")).arg(healthyPort - 2).toLatin1());
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Brenvol Applications"),
                       QStringLiteral("OrmaConnection"));
    settings.setValue(QStringLiteral("File"), book);
    settings.setValue(QStringLiteral("LastType"), QStringLiteral("1"));
}

// As the operator does: the connect dialog with the unit chosen, "Connetti".
void FaultTest::connectTo(const QString &name)
{
    {
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Brenvol Applications"),
                           QStringLiteral("OrmaConnection"));
        settings.setValue(QStringLiteral("LastName"), name);
    }
    OnNextModal([](QDialog *dialog) {
        GetDlgItemAs<QPushButton>(dialog, 1)->click();
        // Still open: the connection failed; end it rather than hang.
        if (dialog->isVisible())
            dialog->reject();
    });
    m_window->ToggleConnection();
    QCOMPARE(g_nConnMode, CONN_LAN);
    QTRY_VERIFY(button(COrmaNivarelDlg::IDC_CAPTURE)->isEnabled());
}

void FaultTest::disconnectFromMenu()
{
    m_window->ConnectAction()->trigger();
    QCOMPARE(g_nConnMode, CONN_NONE);
    QVERIFY(g_pProgLink == nullptr);
    QTRY_VERIFY(!button(COrmaNivarelDlg::IDC_CAPTURE)->isEnabled());
}

// "Cattura..." into the named file; returns once the window is idle again.
void FaultTest::download(const QString &name)
{
    m_prompts->files.push_back(path(name));
    button(COrmaNivarelDlg::IDC_CAPTURE)->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_window->m_nBusy, int(COrmaNivarelDlg::BUSY_IDLE), kDownloadWaitMs);
}

// Idle, usable, and nothing else on the screen.
void FaultTest::checkIdle()
{
    QCOMPARE(m_window->m_nBusy, int(COrmaNivarelDlg::BUSY_IDLE));
    QVERIFY(m_window->m_pProgressDlg.isNull());
    QVERIFY(m_window->m_pCaptureFile == nullptr);
    for (int id : {COrmaNivarelDlg::IDC_CAPTURE, COrmaNivarelDlg::IDC_START, COrmaNivarelDlg::IDC_STOP,
                   COrmaNivarelDlg::IDCANCEL})
        QVERIFY(button(id)->isEnabled());
    const auto visible = [] {
        const QWidgetList windows = QApplication::topLevelWidgets();
        return std::count_if(windows.begin(), windows.end(), [](const QWidget *window) { return window->isVisible(); });
    };
    QTRY_COMPARE(visible(), std::ptrdiff_t(1));
}

// The file's records; fails the test unless libpcap reads it to its end and
// it holds whole records only.
void FaultTest::readWhole(const QString &name, QList<CapturedPacket> &packets)
{
    bool ok = false;
    packets = ReadCapture(path(name), &ok);
    QVERIFY2(ok, qPrintable(name));
    QCOMPARE(QFileInfo(path(name)).size(), 24 + packets.size() * kRecordBytes);
}

// Faults after which no reply comes: the request's timeout ends the download.
// The first three requests (the begin and two records) are answered.
void FaultTest::faultEndsDownload_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("reset") << QStringLiteral("--reset");
    QTest::newRow("close") << QStringLiteral("--close");
    QTest::newRow("stall-before") << QStringLiteral("--stall-before");
    QTest::newRow("stall-inside") << QStringLiteral("--stall-inside");
}

void FaultTest::faultEndsDownload()
{
    QFETCH(QString, fault);
    UnitSim faulty;
    UnitSim healthy;
    QVERIFY(faulty.start(Generated() << fault << QStringLiteral("--fault-after") << QStringLiteral("3")));
    QVERIFY(healthy.start(Generated()));
    CHECKED(writeBook(faulty.port(), healthy.port()));

    CHECKED(connectTo(QStringLiteral("Guasta")));
    CHECKED(download(QStringLiteral("faulty.pcap")));
    QCOMPARE(m_prompts->texts(), QStringList{kTimeout});
    QCOMPARE(m_prompts->messages.constLast().icon, Prompt::Icon::Stop);
    CHECKED(checkIdle());
    QList<CapturedPacket> kept;
    CHECKED(readWhole(QStringLiteral("faulty.pcap"), kept));
    QCOMPARE(kept.size(), 2);
    QCOMPARE(m_window->m_nRecords, 2);

    // The operator connects to a unit that works, in the same window.
    CHECKED(disconnectFromMenu());
    CHECKED(connectTo(QStringLiteral("Sana")));
    CHECKED(download(QStringLiteral("healthy.pcap")));
    QCOMPARE(m_prompts->texts(), (QStringList{kTimeout, kDone.arg(kRecords)}));
    CHECKED(checkIdle());
    QList<CapturedPacket> all;
    CHECKED(readWhole(QStringLiteral("healthy.pcap"), all));
    QCOMPARE(all.size(), kRecords);
    QCOMPARE(kept, all.mid(0, kept.size()));
}

// Faults the link sees through: from the third request on every reply comes
// late, slowly, in pieces, or behind junk or a frame too large to build.
void FaultTest::faultAbsorbed_data()
{
    QTest::addColumn<QStringList>("fault");
    QTest::newRow("garbage") << QStringList{QStringLiteral("--garbage")};
    QTest::newRow("oversized") << QStringList{QStringLiteral("--oversized")};
    QTest::newRow("late") << QStringList{QStringLiteral("--late"), QStringLiteral("150")};
    QTest::newRow("slow") << QStringList{QStringLiteral("--rate"), QStringLiteral("2000")};
    QTest::newRow("in pieces") << QStringList{QStringLiteral("--split"), QStringLiteral("3")};
}

void FaultTest::faultAbsorbed()
{
    QFETCH(QStringList, fault);
    UnitSim sim;
    QVERIFY(sim.start(Generated() << fault << QStringLiteral("--fault-after") << QStringLiteral("2")));
    CHECKED(writeBook(sim.port()));
    CHECKED(connectTo(QStringLiteral("Guasta")));

    CHECKED(download(QStringLiteral("first.pcap")));
    QCOMPARE(m_prompts->texts(), QStringList{kDone.arg(kRecords)});
    CHECKED(checkIdle());
    QList<CapturedPacket> first;
    CHECKED(readWhole(QStringLiteral("first.pcap"), first));
    QCOMPARE(first.size(), kRecords);

    CHECKED(download(QStringLiteral("second.pcap")));
    QCOMPARE(m_prompts->texts(), (QStringList{kDone.arg(kRecords), kDone.arg(kRecords)}));
    CHECKED(checkIdle());
    QList<CapturedPacket> second;
    CHECKED(readWhole(QStringLiteral("second.pcap"), second));
    QCOMPARE(second, first);
}

void FaultTest::diskFullMidDownload()
{
    UnitSim sim;
    QVERIFY(sim.start(Generated()));
    CHECKED(writeBook(sim.port()));
    CHECKED(connectTo(QStringLiteral("Guasta")));

    {
        // Room for the header, three records and part of the fourth.
        const FileSizeLimit limit(24 + 3 * kRecordBytes + 50);
        CHECKED(download(QStringLiteral("full.pcap")));
    }
    QCOMPARE(m_prompts->texts(), QStringList{QStringLiteral("Errore scrittura file")});
    CHECKED(checkIdle());
    QList<CapturedPacket> kept;
    CHECKED(readWhole(QStringLiteral("full.pcap"), kept));
    QCOMPARE(kept.size(), 3);
    QCOMPARE(m_window->m_nRecords, 3);

    // Room again: the next download on the same connection.
    CHECKED(download(QStringLiteral("room.pcap")));
    QCOMPARE(m_prompts->texts(), (QStringList{QStringLiteral("Errore scrittura file"), kDone.arg(kRecords)}));
    CHECKED(checkIdle());
    QList<CapturedPacket> all;
    CHECKED(readWhole(QStringLiteral("room.pcap"), all));
    QCOMPARE(all.size(), kRecords);
    QCOMPARE(kept, all.mid(0, kept.size()));
}

// The program killed outright in the middle of a download (a helper process
// that downloads through the main window as the program does): the file
// holds whole records only, the first ones the unit served.
void FaultTest::killedMidDownload()
{
    constexpr int records = 150;
    UnitSim sim;
    QVERIFY(sim.start(Generated(records) << QStringLiteral("--late") << QStringLiteral("10")));
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QStringLiteral(DOWNLOAD_CHILD), {QString::number(sim.port()), path(QStringLiteral("killed.pcap"))});
    QVERIFY(child.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(path(QStringLiteral("killed.pcap"))).size() >= 24 + 5 * kRecordBytes,
                             kDownloadWaitMs);
    child.kill();
    QVERIFY(child.waitForFinished(5000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    QList<CapturedPacket> kept;
    CHECKED(readWhole(QStringLiteral("killed.pcap"), kept));
    QVERIFY(kept.size() >= 5 && kept.size() < records);

    // Started again, the program downloads the same records whole.
    CHECKED(writeBook(sim.port()));
    CHECKED(connectTo(QStringLiteral("Guasta")));
    CHECKED(download(QStringLiteral("again.pcap")));
    QCOMPARE(m_prompts->texts(), QStringList{kDone.arg(records)});
    QList<CapturedPacket> all;
    CHECKED(readWhole(QStringLiteral("again.pcap"), all));
    QCOMPARE(all.size(), records);
    QCOMPARE(kept, all.mid(0, kept.size()));
}

// The operator asks to cancel, and while the real question box is open the
// download ends by itself. The question goes with its progress dialog, or
// its later answer does nothing; the end message shows once and the file
// holds the whole records received.
void FaultTest::downloadEndsWhileCancelQuestionIsOpen_data()
{
    QTest::addColumn<QStringList>("fault");
    QTest::addColumn<int>("fileLimit");
    QTest::addColumn<QString>("endText");
    QTest::addColumn<int>("records");

    const QStringList slow{QStringLiteral("--late"), QStringLiteral("150")};
    QTest::newRow("last record") << slow << 0 << kDone.arg(kRecords) << kRecords;
    QTest::newRow("unit error") << (slow + QStringList{QStringLiteral("--total"), QStringLiteral("100000"),
                                                       QStringLiteral("--end-status"), QStringLiteral("5")})
                                << 0 << QStringLiteral("Errore 5 nell'esecuzione del comando") << kRecords;
    QTest::newRow("write error") << slow << 24 + 3 * kRecordBytes + 50 << QStringLiteral("Errore scrittura file") << 3;
    QTest::newRow("timeout") << QStringList{QStringLiteral("--stall-before"), QStringLiteral("--fault-after"),
                                            QStringLiteral("4")}
                             << 0 << kTimeout << 3;
    QTest::newRow("unit disconnects") << QStringList{QStringLiteral("--close"), QStringLiteral("--fault-after"),
                                                     QStringLiteral("4")}
                                      << 0 << kTimeout << 3;
}

void FaultTest::downloadEndsWhileCancelQuestionIsOpen()
{
    QFETCH(QStringList, fault);
    QFETCH(int, fileLimit);
    QFETCH(QString, endText);
    QFETCH(int, records);
    const QString question = QStringLiteral("Vuoi veramente interrompere lo scaricamento?");

    UnitSim faulty;
    UnitSim healthy;
    QVERIFY(faulty.start(Generated() << fault));
    QVERIFY(healthy.start(Generated()));
    CHECKED(writeBook(faulty.port(), healthy.port()));
    CHECKED(connectTo(QStringLiteral("Guasta")));

    // The real boxes from here on; only the file name is given.
    Prompt::Script fileOnly;
    fileOnly.onFile = [this](const Prompt::FileRequest &) { return path(QStringLiteral("race.pcap")); };
    Prompt::SetScript(&fileOnly);
    ShownBoxes boxes;
    std::unique_ptr<FileSizeLimit> limit;
    if (fileLimit != 0)
        limit = std::make_unique<FileSizeLimit>(rlim_t(fileLimit));

    button(COrmaNivarelDlg::IDC_CAPTURE)->click();
    const QString progressTitle = QStringLiteral("Scaricamento record in corso...");
    QTRY_VERIFY_WITH_TIMEOUT(VisibleWindowTitled(progressTitle), kDownloadWaitMs);
    const QPointer<QWidget> progress = VisibleWindowTitled(progressTitle);

    QPointer<QDialog> questionBox;
    bool endCameOverQuestion = false;
    bool endConfirmed = false;
    OnNextModal([&](QDialog *box) {
        questionBox = box;
        // The next box is the end message: read, then confirmed.
        OnNextModal([&](QDialog *end) {
            endCameOverQuestion = !questionBox.isNull() && questionBox->isVisible();
            QTest::keyClick(end, Qt::Key_Enter);
            endConfirmed = true;
        });
    });
    // Should the question outlive its dialog, its Yes must do nothing.
    QTimer answerLeftQuestion;
    answerLeftQuestion.setInterval(5);
    connect(&answerLeftQuestion, &QTimer::timeout, this, [&] {
        if (!endConfirmed || questionBox.isNull() || QApplication::activeModalWidget() != questionBox)
            return;
        if (auto *box = qobject_cast<QMessageBox *>(questionBox.data()))
            box->button(QMessageBox::Yes)->click();
    });
    answerLeftQuestion.start();
    // Esc asks the question; it returns once the question has gone.
    QVERIFY(progress);
    QTest::keyClick(progress.data(), Qt::Key_Escape);
    answerLeftQuestion.stop();
    limit.reset();

    QVERIFY(endCameOverQuestion);
    QCOMPARE(boxes.texts, (QStringList{question, endText}));
    CHECKED(checkIdle());
    QList<CapturedPacket> kept;
    CHECKED(readWhole(QStringLiteral("race.pcap"), kept));
    QCOMPARE(kept.size(), records);

    // The next download, from a unit that works, in the same window.
    Prompt::SetScript(nullptr);
    m_prompts.reset();
    m_prompts = std::make_unique<PromptRecorder>();
    CHECKED(disconnectFromMenu());
    CHECKED(connectTo(QStringLiteral("Sana")));
    CHECKED(download(QStringLiteral("next.pcap")));
    QCOMPARE(m_prompts->texts(), QStringList{kDone.arg(kRecords)});
    QList<CapturedPacket> all;
    CHECKED(readWhole(QStringLiteral("next.pcap"), all));
    QCOMPARE(all.size(), kRecords);
    QCOMPARE(kept, all.mid(0, kept.size()));
}

QTEST_MAIN(FaultTest)
#include "tst_faults.moc"
