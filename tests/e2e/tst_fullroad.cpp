// The operator's whole road through the real windows, against the simulated
// unit: start, connect dialog, connect, capture commands, download,
// disconnect, reconnect from the menu, exit.

#include "COrmaNivarelDlg.h"
#include "CaptureReader.h"
#include "ConnectionState.h"
#include "DialogUnits.h"
#include "ModalDriver.h"
#include "PromptRecorder.h"
#include "UnitSim.h"

#include <QAction>
#include <QDialog>
#include <QFile>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

// One test walks the whole session, because each step depends on the connection state and window
// state the step before left behind.
class FullRoadTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void startConnectDownloadDisconnectExit();

private:
    void pressConnectInNextDialog();
    QTemporaryDir m_dir;
};

// Ignoring SIGPIPE turns a write to a socket the simulator has closed into a failed call rather
// than the end of the test process. The settings of both formats are redirected into the temporary
// folder, so the real user's settings are never read or changed.
void FullRoadTest::initTestCase()
{
    std::signal(SIGPIPE, SIG_IGN);
    QVERIFY(m_dir.isValid());
    QStandardPaths::setTestModeEnabled(true);
    for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, m_dir.filePath(QStringLiteral("config")));
}

// Queues an answer for the next modal dialog: it presses button 1, "Connetti" in the connect
// dialog. It must be called before the call that opens that dialog, because that call does not
// return until the dialog's modal loop ends.
void FullRoadTest::pressConnectInNextDialog()
{
    OnNextModal([](QDialog *dialog) { GetDlgItemAs<QPushButton>(dialog, 1)->click(); });
}

void FullRoadTest::startConnectDownloadDisconnectExit()
{
    // The simulator serves the records of this capture, so the downloaded copy can be compared
    // with it packet by packet.
    const QString source = QStringLiteral(TESSNAP_SOURCE_DIR "/res/demo/sample.pcap");
    UnitSim sim;
    QVERIFY(sim.start({QStringLiteral("--pcap"), source}));

    // A "Demo" entry whose programming port (base + 2) is the simulator's.
    const QString book = m_dir.filePath(QStringLiteral("Agenda.csv"));
    QFile file(book);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The book stores the base port, and the program connects to base + 2. With the simulator on
    // 40002 the line reads 40000.
    file.write(QStringLiteral("Demo;127.0.0.1;%1;;;;;1;1;;;0;;0;0;0\r\n").arg(sim.port() - 2).toLatin1());
    file.close();
    {
        // The block ends the QSettings object before the window reads the values it wrote.
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Brenvol Applications"),
                           QStringLiteral("OrmaConnection"));
        settings.setValue(QStringLiteral("File"), book);
        // With "Demo" as the last name used, "Connetti" finds it chosen, with no row to pick.
        settings.setValue(QStringLiteral("LastName"), QStringLiteral("Demo"));
        settings.setValue(QStringLiteral("LastType"), QStringLiteral("1"));
    }

    // Answers the program's prompts from its files and answers queues and records their texts,
    // which are checked at each step.
    PromptRecorder prompts;
    COrmaNivarelDlg window;
    pressConnectInNextDialog();
    window.OnInitDialog();   // the connect dialog comes up before the window
    // The connect dialog has already been answered inside OnInitDialog, so the connection mode is
    // set by the time it returns.
    QCOMPARE(g_nConnMode, CONN_LAN);
    window.show();
    // The action's text is updated later through the event loop, so it is polled.
    QTRY_COMPARE(window.ConnectAction()->text(), QStringLiteral("Disconnetti"));
    auto button = [&window](int id) { return GetDlgItemAs<QPushButton>(&window, id); };
    QVERIFY(button(COrmaNivarelDlg::IDC_START)->isEnabled());

    // Each command must end before the next click, because a pending command leaves the window
    // busy.
    for (int id : {COrmaNivarelDlg::IDC_START, COrmaNivarelDlg::IDC_STOP}) {
        button(id)->click();
        QTRY_COMPARE(window.m_nBusy, int(COrmaNivarelDlg::BUSY_IDLE));
    }

    const QString capture = m_dir.filePath(QStringLiteral("road.pcap"));
    // Queued before the click, since the file prompt comes up inside the click.
    prompts.files.push_back(capture);
    button(COrmaNivarelDlg::IDC_CAPTURE)->click();
    QTRY_COMPARE_WITH_TIMEOUT(window.m_nBusy, int(COrmaNivarelDlg::BUSY_IDLE), 30000);
    bool sourceOk = false;
    bool copyOk = false;
    const QList<CapturedPacket> expected = ReadCapture(source, &sourceOk);
    // Equal lists mean the same records in the same order. copyOk then shows that libpcap read the
    // copy to its end.
    QCOMPARE(ReadCapture(capture, &copyOk), expected);
    QVERIFY(copyOk);
    QCOMPARE(prompts.texts(),
             QStringList{QStringLiteral("Correttamente catturati %1 record. Operazione completata con successo.")
                             .arg(expected.size())});

    // Disconnect from the menu, then connect again the same way.
    window.ConnectAction()->trigger();
    QCOMPARE(g_nConnMode, CONN_NONE);
    // The simulator printing this line shows that the unit saw the release, not only the window.
    QVERIFY(sim.waitForLine(QStringLiteral("release programming")));
    QTRY_COMPARE(window.ConnectAction()->text(), QStringLiteral("Connetti"));
    QVERIFY(!button(COrmaNivarelDlg::IDC_CAPTURE)->isEnabled());
    pressConnectInNextDialog();
    window.ConnectAction()->trigger();
    QCOMPARE(g_nConnMode, CONN_LAN);
    QTRY_COMPARE(window.ConnectAction()->text(), QStringLiteral("Disconnetti"));

    // The Yes answers the exit question that "Esci" asks; with it the window closes and drops the
    // connection, as the next three checks show.
    prompts.answers.push_back(Prompt::Answer::Yes);
    button(COrmaNivarelDlg::IDCANCEL)->click();
    QVERIFY(!window.isVisible());
    QCOMPARE(g_nConnMode, CONN_NONE);
    QVERIFY(g_pProgLink == nullptr);
}

QTEST_MAIN(FullRoadTest)
#include "tst_fullroad.moc"
