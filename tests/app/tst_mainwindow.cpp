// The main window: which buttons work when, the window menu, and the exit.

#include "COrmaNivarelDlg.h"
#include "ConnectionState.h"
#include "DialogUnits.h"
#include "ModalDriver.h"
#include "WindowFixture.h"

#include <QAction>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>

namespace {

const QList<int> kOperationButtons{COrmaNivarelDlg::IDC_CAPTURE, COrmaNivarelDlg::IDC_START,
                                   COrmaNivarelDlg::IDC_START_SIP, COrmaNivarelDlg::IDC_STOP};

} // namespace

class MainWindowTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void buttonsFollowBusyStateAndConnection_data();
    void buttonsFollowBusyStateAndConnection();
    void tabOrderAndNoDefaultButton();
    void connectionChangeSetsMenuText();
    void aboutAndConnectCommandsTakeTheirRange();
    void answeringNoToExitChangesNothing();
    void exitRefusedWhileBusyThenDisconnects();
    void disconnectDuringDownloadEndsTheDownload();

private:
    // Looks up the window's child button by control id through GetDlgItemAs; m_fx must be set, so
    // this is only usable between init and cleanup.
    QPushButton *button(int id) const { return GetDlgItemAs<QPushButton>(&m_fx->window, id); }

    // Lives for the whole run and holds the redirected settings and the capture files the tests
    // name; it is removed when the test object goes away.
    QTemporaryDir m_dir;
    std::unique_ptr<WindowFixture> m_fx;
};

void MainWindowTest::initTestCase()
{
    // Ignore SIGPIPE, so a write to a peer that has gone away returns an error instead of ending
    // the whole test process.
    std::signal(SIGPIPE, SIG_IGN);
    QVERIFY(m_dir.isValid());
    QStandardPaths::setTestModeEnabled(true);
    // Both the native and the INI user settings are pointed into the temporary folder, so no test
    // reads or changes the settings of the user running it.
    for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, m_dir.filePath(QStringLiteral("config")));
}

void MainWindowTest::init()
{
    // A fresh fixture per test keeps the window, the queued prompt answers and the simulator of
    // one test from reaching the next.
    m_fx = std::make_unique<WindowFixture>();
}

void MainWindowTest::cleanup()
{
    m_fx.reset();
}

void MainWindowTest::buttonsFollowBusyStateAndConnection_data()
{
    // busy is the raw m_nBusy value (0 idle, and by the row names 1 a download and 2 a command),
    // and mode is a ConnMode passed as int.
    QTest::addColumn<int>("busy");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("operations");
    QTest::addColumn<bool>("exit");
    // The rule these rows encode is that operations need both idle and a connection of any kind,
    // while Exit needs only idle. Any busy value disables both, even when not connected.
    QTest::newRow("idle, not connected") << 0 << int(CONN_NONE) << false << true;
    QTest::newRow("idle, LAN") << 0 << int(CONN_LAN) << true << true;
    QTest::newRow("idle, analog") << 0 << int(CONN_ANALOG) << true << true;
    QTest::newRow("download, LAN") << 1 << int(CONN_LAN) << false << false;
    QTest::newRow("command, PPPoE") << 2 << int(CONN_PPPOE) << false << false;
    QTest::newRow("command, not connected") << 2 << int(CONN_NONE) << false << false;
}

void MainWindowTest::buttonsFollowBusyStateAndConnection()
{
    QFETCH(int, busy);
    QFETCH(int, mode);
    QFETCH(bool, operations);
    QFETCH(bool, exit);
    // The global mode and the busy value are set directly, and UpdateControls is then called by
    // hand; nothing else here triggers a recomputation of the enable states.
    g_nConnMode = static_cast<ConnMode>(mode);
    m_fx->window.m_nBusy = busy;
    m_fx->window.UpdateControls();
    for (int id : kOperationButtons)
        QCOMPARE(button(id)->isEnabled(), operations);
    QCOMPARE(button(COrmaNivarelDlg::IDCANCEL)->isEnabled(), exit);
    // The connect action stays enabled in every row, busy or not.
    QVERIFY(m_fx->window.ConnectAction()->isEnabled());
}

void MainWindowTest::tabOrderAndNoDefaultButton()
{
    // Stop comes before Start SIP here, unlike the order of kOperationButtons.
    const QList<int> order{COrmaNivarelDlg::IDCANCEL, COrmaNivarelDlg::IDC_CAPTURE, COrmaNivarelDlg::IDC_START,
                           COrmaNivarelDlg::IDC_STOP, COrmaNivarelDlg::IDC_START_SIP};
    // The order Tab takes: the focus chain without the widgets Tab skips.
    QList<int> tabbed;
    QWidget *widget = button(order[0]);
    // The do-while counts the starting button before walking, and the loop ends only when the
    // focus chain comes back round to it.
    do {
        if ((widget->focusPolicy() & Qt::TabFocus) && widget->isVisible())
            tabbed << ControlId(widget);
        widget = widget->nextInFocusChain();
    } while (widget != button(order[0]));
    QCOMPARE(tabbed, order);
    for (int id : order)
        QVERIFY(button(id)->autoDefault());   // Enter presses the focused button
    QCOMPARE(m_fx->window.windowTitle(), QStringLiteral("Tessnap Ver. 1.004"));
}

void MainWindowTest::connectionChangeSetsMenuText()
{
    QCOMPARE(m_fx->window.ConnectAction()->text(), QStringLiteral("Connetti"));
    g_nConnMode = CONN_WAN;
    // The message is queued, not sent, so the menu text changes only once the event loop runs;
    // QTRY_COMPARE spins it until the text matches or the wait times out.
    QVERIFY(PostMessage(m_fx->window.GetSafeHwnd(), WM_CONN_CHANGED, 1));
    QTRY_COMPARE(m_fx->window.ConnectAction()->text(), QStringLiteral("Disconnetti"));
    // Start follows the connection: enabled once connected, disabled again after the disconnect
    // message.
    QVERIFY(button(COrmaNivarelDlg::IDC_START)->isEnabled());
    g_nConnMode = CONN_NONE;
    QVERIFY(PostMessage(m_fx->window.GetSafeHwnd(), WM_CONN_CHANGED, 0));
    QTRY_COMPARE(m_fx->window.ConnectAction()->text(), QStringLiteral("Connetti"));
    QVERIFY(!button(COrmaNivarelDlg::IDC_START)->isEnabled());
}

void MainWindowTest::aboutAndConnectCommandsTakeTheirRange()
{
    QString caption;
    // The handler is registered before the command runs, so the modal dialog is answered at once
    // and OnSysCommand does not wait for a user; the recorded caption shows which dialog opened.
    OnNextModal([&caption](QDialog *dialog) {
        caption = dialog->windowTitle();
        dialog->accept();
    });
    m_fx->window.OnSysCommand(0x001F);
    QCOMPARE(caption, QStringLiteral("Informazioni su Nivarel"));

    // While connected the connect entry disconnects without asking.
    QVERIFY(m_fx->connect({}));
    // A second command value, sent while connected: the checks show it tears the connection down
    // with no prompt, clears g_pProgLink and makes the simulator report the release.
    m_fx->window.OnSysCommand(0x002A);
    QCOMPARE(g_nConnMode, CONN_NONE);
    QVERIFY(g_pProgLink == nullptr);
    QVERIFY(m_fx->sim.waitForLine(QStringLiteral("release programming")));
    QVERIFY(m_fx->prompts.messages.isEmpty());
    QTRY_COMPARE(m_fx->window.ConnectAction()->text(), QStringLiteral("Connetti"));
}

void MainWindowTest::answeringNoToExitChangesNothing()
{
    QVERIFY(m_fx->connect({}));
    // The No answer is queued before the click, because the click asks the question while it runs.
    m_fx->prompts.answers.push_back(Prompt::Answer::No);
    button(COrmaNivarelDlg::IDCANCEL)->click();
    // Exactly one prompt was shown, with this text and the question icon. After the No, the
    // window, the LAN mode and the link are all left as they were.
    QCOMPARE(m_fx->prompts.texts(), QStringList{QStringLiteral("Vuoi veramente uscire dall'applicazione?")});
    QCOMPARE(m_fx->prompts.messages.constFirst().icon, Prompt::Icon::Question);
    QVERIFY(m_fx->window.isVisible());
    QCOMPARE(g_nConnMode, CONN_LAN);
    QVERIFY(g_pProgLink != nullptr);
}

void MainWindowTest::exitRefusedWhileBusyThenDisconnects()
{
    // These simulator arguments are used so that a download is still pending when the checks below
    // run.
    QVERIFY(m_fx->connect({QStringLiteral("--generate"), QStringLiteral("1000"), QStringLiteral("--late"),
                  QStringLiteral("20")}));
    // The queued file path answers the save dialog that Capture opens.
    m_fx->prompts.files.push_back(m_dir.filePath(QStringLiteral("exit.pcap")));
    button(COrmaNivarelDlg::IDC_CAPTURE)->click();
    // The progress dialog existing shows the download has started.
    QTRY_VERIFY(m_fx->window.m_pProgressDlg);

    // While the download is pending "Esci" is disabled, and so are Esc and
    // the close box: nothing is asked, nothing changes.
    m_fx->window.reject();
    QVERIFY(m_fx->prompts.messages.isEmpty());
    QVERIFY(m_fx->window.isVisible());
    // The refused exit left the download running.
    QCOMPARE(m_fx->window.m_nBusy, int(COrmaNivarelDlg::BUSY_DOWNLOAD));

    // Each Yes is queued just before the step expected to ask: first the cancel of the download,
    // then the exit question.
    m_fx->prompts.answers.push_back(Prompt::Answer::Yes);
    m_fx->window.m_pProgressDlg->reject();
    m_fx->prompts.answers.push_back(Prompt::Answer::Yes);
    m_fx->window.reject();
    // After the exit the window is hidden with a Rejected result, the download state is fully
    // cleared, and the connection is released.
    QVERIFY(!m_fx->window.isVisible());
    QCOMPARE(m_fx->window.result(), int(QDialog::Rejected));
    QCOMPARE(m_fx->window.m_nBusy, int(COrmaNivarelDlg::BUSY_IDLE));
    QVERIFY(!m_fx->window.m_pCaptureFile);
    QVERIFY(m_fx->window.m_pProgressDlg.isNull());
    QCOMPARE(g_nConnMode, CONN_NONE);
    QVERIFY(g_pProgLink == nullptr);
    QVERIFY(m_fx->sim.waitForLine(QStringLiteral("release programming")));
}

void MainWindowTest::disconnectDuringDownloadEndsTheDownload()
{
    QVERIFY(m_fx->connect({QStringLiteral("--generate"), QStringLiteral("1000"), QStringLiteral("--late"),
                  QStringLiteral("20")}));
    m_fx->prompts.files.push_back(m_dir.filePath(QStringLiteral("dropped.pcap")));
    button(COrmaNivarelDlg::IDC_CAPTURE)->click();
    // Waiting for a first record makes the disconnect hit a download that is already receiving
    // data.
    QTRY_VERIFY(m_fx->window.m_nRecords > 0);

    // The download state is checked straight after ToggleConnection, without QTRY, so it must
    // already be cleared when the call returns; only the menu text is waited for.
    m_fx->window.ToggleConnection();
    QCOMPARE(m_fx->window.m_nBusy, int(COrmaNivarelDlg::BUSY_IDLE));
    QVERIFY(m_fx->window.m_pProgressDlg.isNull());
    QVERIFY(!m_fx->window.m_pCaptureFile);
    QTRY_COMPARE(m_fx->window.ConnectAction()->text(), QStringLiteral("Connetti"));
    // Exit is enabled again because the window is idle, while the operations stay off because
    // there is no connection.
    QVERIFY(button(COrmaNivarelDlg::IDCANCEL)->isEnabled());
    for (int id : kOperationButtons)
        QVERIFY(!button(id)->isEnabled());
}

QTEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
