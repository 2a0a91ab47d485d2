// The main window: which buttons work when, the window menu, and the exit.

#include "COrmaNivarelDlg.h"
#include "ConnectionState.h"
#include "DialogUnits.h"
#include "ModalDriver.h"
#include "PromptRecorder.h"
#include "UnitLink.h"
#include "UnitSim.h"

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
    void answeringYesEndsOperationThenDisconnects();
    void disconnectDuringDownloadEndsTheDownload();

private:
    bool connectToSim(const QStringList &options);
    QPushButton *button(int id) const { return GetDlgItemAs<QPushButton>(m_window.get(), id); }

    QTemporaryDir m_dir;
    std::unique_ptr<UnitSim> m_sim;
    std::unique_ptr<PromptRecorder> m_prompts;
    std::unique_ptr<COrmaNivarelDlg> m_window;
};

void MainWindowTest::initTestCase()
{
    std::signal(SIGPIPE, SIG_IGN);
    QVERIFY(m_dir.isValid());
    QStandardPaths::setTestModeEnabled(true);
    for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, m_dir.filePath(QStringLiteral("config")));
}

void MainWindowTest::init()
{
    m_prompts = std::make_unique<PromptRecorder>();
    m_window = std::make_unique<COrmaNivarelDlg>();
    m_window->show();
}

void MainWindowTest::cleanup()
{
    if (g_pProgLink) {
        CloseUnitLink(g_pProgLink);
        delete g_pProgLink;
        g_pProgLink = nullptr;
    }
    g_nConnMode = CONN_NONE;
    m_window.reset();
    m_prompts.reset();
    m_sim.reset();
}

bool MainWindowTest::connectToSim(const QStringList &options)
{
    m_sim = std::make_unique<UnitSim>();
    if (!m_sim->start(options))
        return false;
    g_pProgLink = new UnitLink(0);
    if (OpenUnitLink(g_pProgLink, 0x7F000001, m_sim->port(), m_window->GetSafeHwnd(), WM_UNIT_DATA,
                     WM_UNIT_TIMEOUT)
        != 0)
        return false;
    g_nConnMode = CONN_LAN;
    m_window->SendMessage(WM_CONN_CHANGED, 1);
    return true;
}

void MainWindowTest::buttonsFollowBusyStateAndConnection_data()
{
    QTest::addColumn<int>("busy");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("operations");
    QTest::addColumn<bool>("exit");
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
    g_nConnMode = static_cast<ConnMode>(mode);
    m_window->m_nBusy = busy;
    m_window->UpdateControls();
    for (int id : kOperationButtons)
        QCOMPARE(button(id)->isEnabled(), operations);
    QCOMPARE(button(COrmaNivarelDlg::IDCANCEL)->isEnabled(), exit);
    QVERIFY(m_window->ConnectAction()->isEnabled());
}

void MainWindowTest::tabOrderAndNoDefaultButton()
{
    const QList<int> order{COrmaNivarelDlg::IDCANCEL, COrmaNivarelDlg::IDC_CAPTURE, COrmaNivarelDlg::IDC_START,
                           COrmaNivarelDlg::IDC_STOP, COrmaNivarelDlg::IDC_START_SIP};
    // The order Tab takes: the focus chain without the widgets Tab skips.
    QList<int> tabbed;
    QWidget *widget = button(order[0]);
    do {
        if ((widget->focusPolicy() & Qt::TabFocus) && widget->isVisible())
            tabbed << ControlId(widget);
        widget = widget->nextInFocusChain();
    } while (widget != button(order[0]));
    QCOMPARE(tabbed, order);
    for (int id : order)
        QVERIFY(!button(id)->isDefault() && !button(id)->autoDefault());
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Tessnap Ver. 1.004"));
}

void MainWindowTest::connectionChangeSetsMenuText()
{
    QCOMPARE(m_window->ConnectAction()->text(), QStringLiteral("Connetti"));
    g_nConnMode = CONN_WAN;
    QVERIFY(PostMessage(m_window->GetSafeHwnd(), WM_CONN_CHANGED, 1));
    QTRY_COMPARE(m_window->ConnectAction()->text(), QStringLiteral("Disconnetti"));
    QVERIFY(button(COrmaNivarelDlg::IDC_START)->isEnabled());
    g_nConnMode = CONN_NONE;
    QVERIFY(PostMessage(m_window->GetSafeHwnd(), WM_CONN_CHANGED, 0));
    QTRY_COMPARE(m_window->ConnectAction()->text(), QStringLiteral("Connetti"));
    QVERIFY(!button(COrmaNivarelDlg::IDC_START)->isEnabled());
}

void MainWindowTest::aboutAndConnectCommandsTakeTheirRange()
{
    QString caption;
    OnNextModal([&caption](QDialog *dialog) {
        caption = dialog->windowTitle();
        dialog->accept();
    });
    m_window->OnSysCommand(0x001F);
    QCOMPARE(caption, QStringLiteral("Informazioni su Nivarel"));

    // While connected the connect entry disconnects without asking.
    QVERIFY(connectToSim({}));
    m_window->OnSysCommand(0x002A);
    QCOMPARE(g_nConnMode, CONN_NONE);
    QVERIFY(g_pProgLink == nullptr);
    QVERIFY(m_sim->waitForLine(QStringLiteral("release programming")));
    QVERIFY(m_prompts->messages.isEmpty());
    QTRY_COMPARE(m_window->ConnectAction()->text(), QStringLiteral("Connetti"));
}

void MainWindowTest::answeringNoToExitChangesNothing()
{
    QVERIFY(connectToSim({}));
    m_prompts->answers.push_back(Prompt::Answer::No);
    button(COrmaNivarelDlg::IDCANCEL)->click();
    QCOMPARE(m_prompts->texts(), QStringList{QStringLiteral("Vuoi veramente uscire dall'applicazione?")});
    QCOMPARE(m_prompts->messages.constFirst().icon, Prompt::Icon::Question);
    QVERIFY(m_window->isVisible());
    QCOMPARE(g_nConnMode, CONN_LAN);
    QVERIFY(g_pProgLink != nullptr);
}

void MainWindowTest::answeringYesEndsOperationThenDisconnects()
{
    QVERIFY(connectToSim({QStringLiteral("--generate"), QStringLiteral("1000"), QStringLiteral("--late"),
                  QStringLiteral("20")}));
    m_prompts->files.push_back(m_dir.filePath(QStringLiteral("exit.pcap")));
    button(COrmaNivarelDlg::IDC_CAPTURE)->click();
    QTRY_VERIFY(m_window->m_pProgressDlg);

    m_prompts->answers.push_back(Prompt::Answer::Yes);
    m_window->reject();
    QVERIFY(!m_window->isVisible());
    QCOMPARE(m_window->result(), int(QDialog::Rejected));
    QCOMPARE(m_window->m_nBusy, int(COrmaNivarelDlg::BUSY_IDLE));
    QVERIFY(!m_window->m_pCaptureFile);
    QVERIFY(m_window->m_pProgressDlg.isNull());
    QCOMPARE(g_nConnMode, CONN_NONE);
    QVERIFY(g_pProgLink == nullptr);
    QVERIFY(m_sim->waitForLine(QStringLiteral("release programming")));
}

void MainWindowTest::disconnectDuringDownloadEndsTheDownload()
{
    QVERIFY(connectToSim({QStringLiteral("--generate"), QStringLiteral("1000"), QStringLiteral("--late"),
                  QStringLiteral("20")}));
    m_prompts->files.push_back(m_dir.filePath(QStringLiteral("dropped.pcap")));
    button(COrmaNivarelDlg::IDC_CAPTURE)->click();
    QTRY_VERIFY(m_window->m_nRecords > 0);

    m_window->ToggleConnection();
    QCOMPARE(m_window->m_nBusy, int(COrmaNivarelDlg::BUSY_IDLE));
    QVERIFY(m_window->m_pProgressDlg.isNull());
    QVERIFY(!m_window->m_pCaptureFile);
    QTRY_COMPARE(m_window->ConnectAction()->text(), QStringLiteral("Connetti"));
    QVERIFY(button(COrmaNivarelDlg::IDCANCEL)->isEnabled());
    for (int id : kOperationButtons)
        QVERIFY(!button(id)->isEnabled());
}

QTEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
