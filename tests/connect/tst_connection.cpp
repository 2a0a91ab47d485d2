// Connecting through the connect dialog against orma-unit-sim on loopback,
// with a stand-in pppd for the dial-up and PPPoE ways.

#include "BlockingWait.h"
#include "COrmaNivarelDlg.h"
#include "ConnDlg.h"
#include "ConnectTestEnv.h"
#include "Connection.h"
#include "ConnectionEntry.h"
#include "ConnectionState.h"
#include "DialogUnits.h"
#include "GuiBlockingWait.h"
#include "ModalDriver.h"
#include "PromptRecorder.h"
#include "RasConnection.h"
#include "RasErrors.h"
#include "RasPeers.h"
#include "RasPhonebook.h"
#include "RasService.h"
#include "SettingsStore.h"
#include "UnitLink.h"
#include "UnitSim.h"
#include "WaitCursor.h"
#include "WindowMessages.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <memory>

namespace {

// The prompt expected when the programming link's TCP connect is refused; the placeholder is
// filled with ECONNREFUSED's numeric value, so the text matches what the dialog reports on the
// platform that runs the test.
const QString kRefused = QStringLiteral("Errore 00001002 (Errore nella creazione del socket) nel socket di "
                                        "programmazione: %1")
                             .arg(ECONNREFUSED);

// A loopback port that refuses connections: bound, never listening.
class RefusingPort final
{
public:
    // Binds to port 0 on loopback so the kernel picks a free port, then reads that port back with
    // getsockname. Because listen is never called, a connect to this port is refused for as long
    // as the object lives. If socket, bind or getsockname fails, m_port stays 0, which the tests
    // catch with their port() > 2 checks.
    RefusingPort()
        : m_fd(socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (m_fd >= 0 && bind(m_fd, reinterpret_cast<sockaddr *>(&address), size) == 0
            && getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &size) == 0)
            m_port = ntohs(address.sin_port);
    }
    // Closing the descriptor frees the port, so it is only known to refuse while this object
    // exists.
    ~RefusingPort()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    // Copying is deleted so the one descriptor is closed exactly once.
    RefusingPort(const RefusingPort &) = delete;
    RefusingPort &operator=(const RefusingPort &) = delete;

    // 0 means the constructor could not set the port up.
    std::uint16_t port() const { return m_port; }

private:
    // Negative when socket() failed; the destructor checks for that before closing.
    int m_fd;
    std::uint16_t m_port = 0;
};

// The offset that turns the fixed dial-up programming port into port.
std::int32_t OffsetTo(std::uint16_t port)
{
    // Adding 65536 before the modulo keeps the result non-negative when port is below
    // PROG_PORT_BASE. For a base B and a port B - 1, it gives (-1 + 65536) % 65536 = 65535. The
    // 16-bit wrap checked in programmingPortWraps then turns B + 65535 back into B - 1.
    return (port - PROG_PORT_BASE + 65536) % 65536;
}

// The decimal text form that book lines and settings take for a port.
QString Port(std::uint16_t port)
{
    return QString::number(port);
}

// Looks the child up by its dialog id and dereferences the result, so id must name an existing
// control.
bool Enabled(const CConnDlg &dlg, int id)
{
    return GetDlgItem(&dlg, id)->isEnabled();
}

// Returns the way chosen in the dialog, or 0 when GetSelectedEntryAndMode reports no selection.
// The tests compare the result with a mode, so 0 stands for nothing chosen.
int CheckedMode(const CConnDlg &dlg)
{
    int mode = 0;
    return dlg.GetSelectedEntryAndMode(mode) ? mode : 0;
}

// The state a failed attempt must leave behind: Connect, Cancel and the entry list are usable
// again, and no PPPoE answer is still awaited.
bool IsIdle(const CConnDlg &dlg)
{
    return Enabled(dlg, CConnDlg::IDC_CONNECT) && Enabled(dlg, CConnDlg::IDC_CANCEL)
           && Enabled(dlg, CConnDlg::IDC_ENTRY_LIST) && !dlg.isAwaitingPppoeAnswer();
}

// Signal 0 only probes whether the process exists. A pid of 0 or less is rejected first because
// kill would then address process groups rather than one process.
bool ProcessRuns(qint64 pid)
{
    return pid > 0 && kill(static_cast<pid_t>(pid), 0) == 0;
}

// Each QCOMPARE here returns from this helper on failure, not from the calling test, so the caller
// keeps running after a failed save.
void SaveRasEntry(const QString &name, const QString &type, const QString &device, const QString &number)
{
    RasEntry entry;
    entry.name = name;
    entry.deviceType = type;
    entry.device = device;
    entry.phoneNumber = number;
    // Set to true so dialUpConnects can show that dialling through the dialog clears it in the
    // stored entry.
    entry.remoteDefaultGateway = true;
    QCOMPARE(RasPhonebook().save(entry), 0);
    // What root does once per entry, in the test's own peers folder.
    QCOMPARE(WriteRasPeersFile(entry, ::getuid()), 0);
}

// A loopback listener whose accept queue is full: a further connect to it
// waits for an answer that never comes.
class FullListener final
{
public:
    // Binds to a kernel-chosen loopback port and listens with a backlog of 0. Any failed step
    // returns early and leaves m_port at 0. The port is recorded only once the filler has
    // connected, so a nonzero port() means the accept queue is already full.
    FullListener()
        : m_listener(socket(AF_INET, SOCK_STREAM, 0)), m_filler(socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (m_listener < 0 || m_filler < 0 || bind(m_listener, reinterpret_cast<sockaddr *>(&address), size) != 0
            || listen(m_listener, 0) != 0
            || getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &size) != 0)
            return;
        // The one connection a backlog of 0 takes; it is never accepted.
        if (::connect(m_filler, reinterpret_cast<sockaddr *>(&address), size) == 0)
            m_port = ntohs(address.sin_port);
    }
    // Closes both sockets and skips any that socket() failed to create.
    ~FullListener()
    {
        for (int fd : {m_filler, m_listener}) {
            if (fd >= 0)
                close(fd);
        }
    }
    FullListener(const FullListener &) = delete;
    FullListener &operator=(const FullListener &) = delete;

    std::uint16_t port() const { return m_port; }

private:
    int m_listener;
    // Connected and never accepted; it keeps the listener's queue full until the destructor closes
    // it.
    int m_filler;
    std::uint16_t m_port = 0;
};

// Counts the paint events a widget gets.
class PaintCounter final : public QObject
{
public:
    // The tests declare the counter after the widget it watches, so the counter is destroyed first
    // and its filter goes with it.
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    // Returns false so every paint still reaches the widget; the filter only counts.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

} // namespace

// Qt Test runs init before and cleanup after every slot, and each _data slot feeds rows to the
// slot of the same name without the suffix.
class TestConnection final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void programmingPortWraps_data();
    void programmingPortWraps();
    void lanConnectsThroughDialog();
    void refusedConnectionReported();
    void checksBeforeOpening_data();
    void checksBeforeOpening();
    void disconnectWithNothingOpen();
    void dialUpConnects_data();
    void dialUpConnects();
    void refusedLinkAfterDialHangsUpFirst();
    void shellMetacharactersNeverRun();
    void pppoeAccepted();
    void pppoeRefused();
    void pppoeDialFails();
    void pppoeGatewaySilent();
    void failedAttemptKeepsChosenWay_data();
    void failedAttemptKeepsChosenWay();
    void windowAnswersUntilAbandoned_data();
    void windowAnswersUntilAbandoned();
    void mainWindowAnswersDuringSlowHangUp_data();
    void mainWindowAnswersDuringSlowHangUp();

private:
    // The connect dialog as the main window sets it up.
    std::unique_ptr<CConnDlg> makeDialog(std::int32_t portOffset = 2);
    // A PPPoE phonebook entry, the gateway settings pointing at the simulator
    // and a book whose remembered entry "unit" prefers PPPoE.
    void preparePppoeUnit(const UnitSim &sim, const QString &serviceName);
    // Reads the file the fake pppd writes, one argument per line; SkipEmptyParts drops the empty
    // piece after the final newline. An empty list means pppd was never started.
    QStringList pppdArguments() const;
    // 0 when no pid file was written, which ProcessRuns treats as not running.
    qint64 pppdPid() const;

    // Recreated for each test, so settings, the address book and the peers folder start empty
    // every time.
    std::unique_ptr<ThrowawayEnv> m_env;
    // Records each message box instead of showing it; tests set onMessage or queue answers to
    // react while a box is up.
    std::unique_ptr<PromptRecorder> m_prompts;
    std::unique_ptr<MessageWindow> m_mainWindow;   // where the programming link reports
};

// The service name is stored as the PPPoE entry's phone number. The book line's number 0212345 is
// the one the gateway is asked to call, as pppoeAccepted's "pppoe-call 0212345" check shows.
void TestConnection::preparePppoeUnit(const UnitSim &sim, const QString &serviceName)
{
    SaveRasEntry(QStringLiteral("pppoe"), QStringLiteral("PPPoE"), QStringLiteral("eth0"), serviceName);
    WriteSetting(QStringLiteral("pppoe"), "PPPoE connection");
    WriteSetting(QStringLiteral("1.0.0.127"), "PPPoE ip");   // shown as 127.0.0.1
    WriteSetting(Port(sim.gatewayPort()), "PPPoE port");
    m_env->writeBook({BookLine("unit", {}, {}, {}, {}, "0212345", {}, 3)});
    WriteSetting(QStringLiteral("unit"), "LastName");
}

// FAKE_PPPD_ARGS and FAKE_PPPD_PID tell the fake pppd where to write its arguments and pid.
// FAKE_PPPD_EXIT and FAKE_PPPD_REMOTE are cleared so one test's failure mode does not carry into
// the next. The dial time limit is reset because windowAnswersUntilAbandoned lowers it.
void TestConnection::init()
{
    m_env = std::make_unique<ThrowawayEnv>();
    QVERIFY(m_env->isValid());
    m_prompts = std::make_unique<PromptRecorder>();
    m_mainWindow = std::make_unique<MessageWindow>([](WindowMessage &) {});
    SetPppdProgram(QStringLiteral(FAKE_PPPD));
    QVERIFY(QDir().mkpath(m_env->filePath(QStringLiteral("peers"))));
    // Points the peers folder into the throwaway environment, so WriteRasPeersFile in SaveRasEntry
    // writes there.
    qputenv("TESSNAP_PPP_PEERS_DIR", QFile::encodeName(m_env->filePath(QStringLiteral("peers"))));
    qputenv("FAKE_PPPD_ARGS", QFile::encodeName(m_env->filePath(QStringLiteral("pppd.args"))));
    qputenv("FAKE_PPPD_PID", QFile::encodeName(m_env->filePath(QStringLiteral("pppd.pid"))));
    qunsetenv("FAKE_PPPD_EXIT");
    qunsetenv("FAKE_PPPD_REMOTE");
    RasConnection::setDialTimeLimit(RAS_DIAL_TIME_LIMIT_MS);
}

// DisconnectAll runs first, while the environment still exists, so links and pppd are closed
// before the folders go. Every test must leave no wait cursor behind. The global error counters
// outlive each test, so they are zeroed here.
void TestConnection::cleanup()
{
    DisconnectAll();
    QCOMPARE(WaitCursor::Count(), 0);
    m_mainWindow.reset();
    m_prompts.reset();
    m_env.reset();
    g_nProgLinkError = 0;
    g_nConfLinkError = 0;
    g_nRasError = 0;
}

// Notifications go to the test's own message window. The default offset of 2 matches book lines
// that store the target port minus 2: a simulator on 40002 is written as 40000, and 40000 + 2
// reaches it again.
std::unique_ptr<CConnDlg> TestConnection::makeDialog(std::int32_t portOffset)
{
    auto dlg = std::make_unique<CConnDlg>();
    dlg->m_hNotifyWnd = m_mainWindow->handle();
    dlg->m_nDataMsg = WM_UNIT_DATA;
    dlg->m_nTimeoutMsg = WM_UNIT_TIMEOUT;
    dlg->m_nPortOffset = portOffset;
    dlg->m_nHeaderVariant = 0;
    return dlg;
}

QStringList TestConnection::pppdArguments() const
{
    QFile file(m_env->filePath(QStringLiteral("pppd.args")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

qint64 TestConnection::pppdPid() const
{
    QFile file(m_env->filePath(QStringLiteral("pppd.pid")));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
}

// Rows cover the 16-bit wrap in both directions: 65535 + 2 gives 1, 65534 + 2 gives 0, 0 - 1 gives
// 65535, and 10 + 65539 gives 13.
void TestConnection::programmingPortWraps_data()
{
    QTest::addColumn<int>("base");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("port");

    QTest::newRow("LAN base + 2") << 40000 << 2 << 40002;
    QTest::newRow("WAN base 65535 + 2") << 65535 << 2 << 1;
    QTest::newRow("wraps to 0") << 65534 << 2 << 0;
    QTest::newRow("negative offset") << 0 << -1 << 65535;
    QTest::newRow("offset beyond 16 bits") << 10 << 65536 + 3 << 13;
}

void TestConnection::programmingPortWraps()
{
    QFETCH(int, base);
    QFETCH(int, offset);
    QFETCH(int, port);
    QCOMPARE(int(ProgrammingPort(static_cast<std::uint16_t>(base), offset)), port);
}

// The full modal path: the dialog runs under ExecWithin, and the Connect click comes from inside
// its event loop.
void TestConnection::lanConnectsThroughDialog()
{
    UnitSim sim;
    QVERIFY(sim.start({QStringLiteral("--trace")}));
    // Port minus 2 makes up for makeDialog's default offset of 2. The last column, 1, is the way
    // that ends as CONN_LAN, remembered as LastType "1".
    m_env->writeBook({BookLine("unit", "127.0.0.1", Port(sim.port() - 2), {}, {}, {}, {}, 1)});
    WriteSetting(QStringLiteral("unit"), "LastName");
    auto dlg = makeDialog();

    // The click has to happen inside the modal loop, since before exec there is no dialog loop to
    // take it.
    OnNextModal([](QDialog *self) { GetDlgItemAs<QPushButton>(self, CConnDlg::IDC_CONNECT)->click(); });
    QCOMPARE(ExecWithin(*dlg), int(QDialog::Accepted));
    QCOMPARE(g_nConnMode, CONN_LAN);
    QVERIFY(g_pProgLink);
    QCOMPARE(g_pProgLink->m_hNotifyWnd, m_mainWindow->handle());
    QVERIFY(!g_pConfLink);
    QCOMPARE(Setting("LastName"), QStringLiteral("unit"));
    QCOMPARE(Setting("LastType"), QStringLiteral("1"));
    // The simulator's trace shows the programming port really was connected, not only that the
    // globals were set.
    QVERIFY(sim.waitForLine(QStringLiteral("connect programming")));
    QVERIFY(m_prompts->messages.isEmpty());

    DisconnectAll();
    QVERIFY(!g_pProgLink);
    QCOMPARE(g_nConnMode, CONN_NONE);
    QVERIFY(sim.waitForLine(QStringLiteral("release programming")));
}

// OnConnect is called directly, without exec, so the dialog's result stays 0 whatever happens.
void TestConnection::refusedConnectionReported()
{
    RefusingPort closed;
    // Fails when the refusing port could not be set up (port 0); it also keeps port - 2 above
    // zero.
    QVERIFY(closed.port() > 2);
    m_env->writeBook({BookLine("unit", "127.0.0.1", Port(closed.port() - 2), {}, {}, "0212", {}, 1)});
    WriteSetting(QStringLiteral("unit"), "LastName");
    auto dlg = makeDialog();

    dlg->OnConnect();
    QCOMPARE(m_prompts->texts(), QStringList{kRefused});
    QCOMPARE(m_prompts->messages.constFirst().icon, Prompt::Icon::Stop);
    QCOMPARE(g_nConnMode, CONN_NONE);
    QVERIFY(!g_pProgLink);
    QCOMPARE(g_nProgLinkError, 0);   // shown, so no longer saved
    QCOMPARE(dlg->result(), 0);
    // Idle again with the same entry and way, ready for another try.
    QVERIFY(IsIdle(*dlg));
    QCOMPARE(CheckedMode(*dlg), 1);
    QCOMPARE(Setting("LastName"), QStringLiteral("unit"));
    QCOMPARE(Setting("LastType"), QStringLiteral("1"));
}

// Each row breaks one precondition. storedType is what LastType holds afterwards: it is null when
// the check fails before the type is saved (no entry or no way chosen), and it is the chosen type
// for the later checks.
void TestConnection::checksBeforeOpening_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("lastType");
    QTest::addColumn<QString>("pppoeEntry");
    QTest::addColumn<QString>("pppoeIp");
    QTest::addColumn<bool>("select");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("storedType");   // null: nothing stored

    // One entry with both an ISDN and an analog number and way 3, which the rows below treat as
    // the PPPoE way.
    const QString all = BookLine("unit", {}, {}, {}, {}, "0212", "055", 3);
    QTest::newRow("no row") << all << "3" << "pppoe" << "1.0.0.127" << false << "Prego selezionare un destinatario"
                            << QString();
    QTest::newRow("no way") << BookLine("unit", {}, {}, {}, {}, {}, {}, 1) << "1" << "pppoe" << "1.0.0.127" << true
                            << "Prego selezionare una modalità di collegamento" << QString();
    QTest::newRow("no PPPoE entry, checked before the address")
        << all << "3" << "" << "gateway" << true << "Modem di connessione PPPoE non impostato" << "3";
    QTest::newRow("PPPoE address not set")
        << all << "3" << "pppoe" << "255.255.255.255" << true << "Indirizzo IP per la connessione PPPoE non impostato"
        << "3";
    // 260 characters, one more than the 259 the message allows.
    QTest::newRow("too long a number for the gateway")
        << BookLine("unit", {}, {}, {}, {}, QString(260, QLatin1Char('1')), {}, 3) << "3" << "pppoe" << "1.0.0.127"
        << true << "Numero ISDN troppo lungo per la chiamata PPPoE (al massimo 259 caratteri)" << "3";
    QTest::newRow("no ISDN entry") << all << "4" << "pppoe" << "1.0.0.127" << true
                                   << "Modem di connessione ISDN non impostato" << "4";
    QTest::newRow("no analog entry") << all << "5" << "pppoe" << "1.0.0.127" << true
                                     << "Modem di connessione analogica non impostato" << "5";
}

void TestConnection::checksBeforeOpening()
{
    QFETCH(QString, line);
    QFETCH(QString, lastType);
    QFETCH(QString, pppoeEntry);
    QFETCH(QString, pppoeIp);
    QFETCH(bool, select);
    QFETCH(QString, message);
    QFETCH(QString, storedType);

    m_env->writeBook({line});
    if (select)
        WriteSetting(QStringLiteral("unit"), "LastName");
    WriteSetting(lastType, "LastType");
    WriteSetting(pppoeEntry, "PPPoE connection");
    WriteSetting(pppoeIp, "PPPoE ip");
    auto dlg = makeDialog();
    // The dialog reads LastType when it is built to preselect the way. Removing the setting
    // afterwards means the later comparison shows only what OnConnect itself stored.
    RemoveSetting("LastType");

    dlg->OnConnect();
    QCOMPARE(m_prompts->texts(), QStringList{message});
    QCOMPARE(m_prompts->messages.constFirst().icon, Prompt::Icon::Stop);
    QCOMPARE(Setting("LastType"), storedType);
    QCOMPARE(g_nConnMode, CONN_NONE);
    QVERIFY(!g_pConfLink);
    QVERIFY(!g_pProgLink);
    QVERIFY(IsIdle(*dlg));
    // None of these failures got as far as starting pppd.
    QVERIFY(pppdArguments().isEmpty());
}

// DisconnectAll must reset the mode even when no link or dial-up connection exists.
void TestConnection::disconnectWithNothingOpen()
{
    g_nConnMode = CONN_WAN;
    DisconnectAll();
    QCOMPARE(g_nConnMode, CONN_NONE);
    QVERIFY(!g_pProgLink);
    QVERIFY(!g_pConfLink);
}

void TestConnection::dialUpConnects_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("setting");

    // The type is the phonebook device type, and the setting is the key that names which RAS entry
    // the way uses.
    QTest::newRow("ISDN") << int(CONN_ISDN) << "isdn" << "Isdn Ras connection";
    QTest::newRow("analog") << int(CONN_ANALOG) << "modem" << "Analog Ras connection";
}

// The ISDN and analog ways dial through the fake pppd, then open the programming link to the
// simulator on the fixed programming port shifted by the dialog's offset.
void TestConnection::dialUpConnects()
{
    QFETCH(int, mode);
    QFETCH(QString, type);
    QFETCH(QString, setting);

    UnitSim sim;
    QVERIFY(sim.start({QStringLiteral("--trace")}));
    SaveRasEntry(QStringLiteral("ras"), type, QStringLiteral("/dev/ttyS0"), QStringLiteral("999"));
    WriteSetting(QStringLiteral("ras"), setting.toLatin1().constData());
    m_env->writeBook({BookLine("unit", {}, {}, {}, {}, "0212345", "055123", mode)});
    WriteSetting(QStringLiteral("unit"), "LastName");
    // The offset moves the fixed dial-up programming port onto the simulator's real port.
    auto dlg = makeDialog(OffsetTo(sim.port()));

    dlg->OnConnect();
    QVERIFY2(m_prompts->messages.isEmpty(), qPrintable(m_prompts->lastText()));
    QCOMPARE(dlg->result(), int(QDialog::Accepted));
    QCOMPARE(int(g_nConnMode), mode);
    QVERIFY(g_hRasConn);
    QVERIFY(g_pProgLink);
    QVERIFY(sim.waitForLine(QStringLiteral("connect programming")));

    // Dialled with the address book's number, which the phonebook keeps.
    const QString number = mode == CONN_ISDN ? QStringLiteral("0212345") : QStringLiteral("055123");
    // The fake pppd records the number it was given; the ISDN way uses the book's first number and
    // the analog way its second.
    QVERIFY2(pppdArguments().contains(QStringLiteral("TESSNAP_DIAL_NUMBER=") + number),
             qPrintable(pppdArguments().join(QLatin1Char(' '))));
    RasPhonebook phonebook;
    QVERIFY(phonebook.load());
    // After dialling, the phonebook entry holds the book's number instead of 999, and its remote
    // default gateway flag has been cleared.
    QCOMPARE(phonebook.find(QStringLiteral("ras"))->phoneNumber, number);
    QVERIFY(!phonebook.find(QStringLiteral("ras"))->remoteDefaultGateway);

    // The pid is read before DisconnectAll, so the test can then check that the hang-up ended that
    // process.
    const qint64 pid = pppdPid();
    QVERIFY(ProcessRuns(pid));
    DisconnectAll();
    QVERIFY(!g_hRasConn);
    QVERIFY(!ProcessRuns(pid));
    QVERIFY(sim.waitForLine(QStringLiteral("release programming")));
}

// Checks the order of steps when the link fails after a successful dial: the callback runs while
// the error is shown, so hungUp proves that the RAS connection and pppd were already gone by then.
void TestConnection::refusedLinkAfterDialHangsUpFirst()
{
    RefusingPort closed;
    SaveRasEntry(QStringLiteral("ras"), QStringLiteral("isdn"), QStringLiteral("/dev/ttyS0"), QStringLiteral("999"));
    WriteSetting(QStringLiteral("ras"), "Isdn Ras connection");
    m_env->writeBook({BookLine("unit", {}, {}, {}, {}, "0212345", {}, 4)});
    WriteSetting(QStringLiteral("unit"), "LastName");
    // The dialled connection's programming port is moved onto the refusing port.
    auto dlg = makeDialog(OffsetTo(closed.port()));

    bool hungUp = false;
    m_prompts->onMessage = [&](const Prompt::MessageRequest &) {
        hungUp = !g_hRasConn && !ProcessRuns(pppdPid());
        return Prompt::Answer::Ok;
    };
    dlg->OnConnect();
    QCOMPARE(m_prompts->texts(), QStringList{kRefused});
    QVERIFY(!pppdArguments().isEmpty());   // the dial did happen
    QVERIFY(hungUp);
    QCOMPARE(g_nConnMode, CONN_NONE);
    QVERIFY(!g_pProgLink);
    QVERIFY(IsIdle(*dlg));
    QCOMPARE(CheckedMode(*dlg), int(CONN_ISDN));
}

// A number full of shell metacharacters is rejected as an invalid number before any pppd starts,
// and the phonebook entry keeps its old number 999.
void TestConnection::shellMetacharactersNeverRun()
{
    SaveRasEntry(QStringLiteral("ras"), QStringLiteral("isdn"), QStringLiteral("/dev/ttyS0"), QStringLiteral("999"));
    WriteSetting(QStringLiteral("ras"), "Isdn Ras connection");
    m_env->writeBook({BookLine("unit", {}, {}, {}, {}, "12$(id)|x&y`z`", {}, 4)});
    WriteSetting(QStringLiteral("unit"), "LastName");
    auto dlg = makeDialog();

    dlg->OnConnect();
    QCOMPARE(m_prompts->texts(),
             QStringList{QStringLiteral("Errore 00002003 (Errore digitazione) in accesso remoto: %1 -%2-")
                             .arg(RASERR_INVALID_NUMBER)
                             .arg(RasErrorText(RASERR_INVALID_NUMBER))});
    QVERIFY(pppdArguments().isEmpty());
    QVERIFY(!QFile::exists(m_env->filePath(QStringLiteral("pppd.pid"))));
    RasPhonebook phonebook;
    QVERIFY(phonebook.load());
    QCOMPARE(phonebook.find(QStringLiteral("ras"))->phoneNumber, QStringLiteral("999"));
    QCOMPARE(g_nConnMode, CONN_NONE);
    QVERIFY(IsIdle(*dlg));
}

void TestConnection::pppoeAccepted()
{
    UnitSim sim;
    QVERIFY(sim.start({QStringLiteral("--trace")}, true));
    preparePppoeUnit(sim, QStringLiteral("svc"));

    // Kept so the link's notify target can be compared after the dialog itself is gone.
    HWND dialogWindow = NULL_HWND;
    {
        auto dlg = makeDialog(OffsetTo(sim.port()));
        dialogWindow = dlg->handle();
        bool busyWhileWaiting = false;
        // Checked right after the click, while the PPPoE answer is pending: Cancel is disabled,
        // the configuration link is open, the mode is still none, and exactly one wait cursor is
        // up.
        OnNextModal([&](QDialog *self) {
            auto *connect = qobject_cast<CConnDlg *>(self);
            GetDlgItemAs<QPushButton>(self, CConnDlg::IDC_CONNECT)->click();
            busyWhileWaiting = connect->isAwaitingPppoeAnswer() && !Enabled(*connect, CConnDlg::IDC_CANCEL)
                               && g_pConfLink && g_nConnMode == CONN_NONE && WaitCursor::Count() == 1;
        });
        QCOMPARE(ExecWithin(*dlg), int(QDialog::Accepted));
        QVERIFY2(m_prompts->messages.isEmpty(), qPrintable(m_prompts->lastText()));
        QVERIFY(busyWhileWaiting);
    }
    QCOMPARE(g_nConnMode, CONN_PPPOE);
    QVERIFY(g_pProgLink);
    QVERIFY(g_pConfLink);
    QVERIFY(g_hRasConn);
    QCOMPARE(WaitCursor::Count(), 0);
    QVERIFY(sim.waitForLine(QStringLiteral("pppoe-call 0212345")));
    QVERIFY(sim.waitForLine(QStringLiteral("connect programming")));
    // The PPPoE entry is dialled with its own service name, from its peers file.
    QFile peers(QDir(RasPeersFolder()).filePath(pppdArguments().value(1)));
    QVERIFY(peers.open(QIODevice::ReadOnly));
    QVERIFY(peers.readAll().contains("\nrp_pppoe_service \"svc\"\n"));
    // The ISDN number goes to the gateway over the configuration link, never to pppd.
    QVERIFY(pppdArguments().filter(QStringLiteral("0212345")).isEmpty());

    // The configuration link still reports to the closed dialog, which takes
    // nothing any more: a frame posted there is freed at once.
    QCOMPARE(g_pConfLink->m_hNotifyWnd, dialogWindow);
    QVERIFY(!PostMessage(dialogWindow, WM_UNIT_DATA, 0, Frame{0x02, 0x00, 0x00, 0x00}));

    const qint64 pid = pppdPid();
    DisconnectAll();
    QVERIFY(!g_pProgLink);
    QVERIFY(!g_pConfLink);
    QVERIFY(!g_hRasConn);
    QVERIFY(!ProcessRuns(pid));
    QCOMPARE(g_nConnMode, CONN_NONE);
    QVERIFY(sim.waitForLine(QStringLiteral("release gateway")));
    // The simulator's trace shows the programming link is released before the gateway.
    const QStringList lines = sim.lines();
    const auto programming = lines.indexOf(QStringLiteral("release programming"));
    QVERIFY(programming >= 0);
    QVERIFY(programming < lines.indexOf(QStringLiteral("release gateway")));
}

// The simulator answers the PPPoE call with result 7. OnConnect returns while the answer is still
// pending, and QTRY_VERIFY spins the event loop until the answer has been handled.
void TestConnection::pppoeRefused()
{
    UnitSim sim;
    QVERIFY(sim.start({QStringLiteral("--pppoe-result"), QStringLiteral("7")}, true));
    preparePppoeUnit(sim, QString());
    auto dlg = makeDialog(OffsetTo(sim.port()));

    dlg->OnConnect();
    QVERIFY(dlg->isAwaitingPppoeAnswer());
    QTRY_VERIFY(!dlg->isAwaitingPppoeAnswer());
    QCOMPARE(m_prompts->texts(),
             QStringList{QStringLiteral("Errore 00004002 (Errore nella connessione PPPoE) in connessione PPPoE: 7")});
    QVERIFY(sim.waitForLine(QStringLiteral("release gateway")));
    QVERIFY(!g_pConfLink);
    QCOMPARE(g_nConnMode, CONN_NONE);
    QVERIFY(pppdArguments().isEmpty());
    QVERIFY(IsIdle(*dlg));
    QCOMPARE(dlg->result(), 0);

    // A frame nobody waits for changes nothing.
    dlg->OnPppoeAnswer(Frame{0x02, 0x00, 0x00, 0x00});
    QCOMPARE(m_prompts->messages.size(), 1);
    QCOMPARE(dlg->result(), 0);
    QCOMPARE(WaitCursor::Count(), 0);
}

// The fake pppd exits with 19, so RAS reports RASERR_PPPD_EXIT + 19. Two boxes follow: that dial
// error, then a PPPoE failure with no icon.
void TestConnection::pppoeDialFails()
{
    UnitSim sim;
    QVERIFY(sim.start({}, true));
    preparePppoeUnit(sim, QString());
    qputenv("FAKE_PPPD_EXIT", "19");   // pppd: authentication failed
    auto dlg = makeDialog(OffsetTo(sim.port()));

    dlg->OnConnect();
    QTRY_COMPARE(m_prompts->messages.size(), 2);
    const std::int32_t code = RASERR_PPPD_EXIT + 19;
    QCOMPARE(m_prompts->texts().constFirst(),
             QStringLiteral("Errore 00002003 (Errore digitazione) in accesso remoto: %1 -%2-")
                 .arg(code)
                 .arg(RasErrorText(code)));
    QCOMPARE(m_prompts->texts().constLast(), QStringLiteral("Errore nella connessione PPPoE"));
    QCOMPARE(m_prompts->messages.constLast().icon, Prompt::Icon::None);
    QVERIFY(sim.waitForLine(QStringLiteral("release gateway")));
    QVERIFY(!g_pConfLink);
    QVERIFY(!g_hRasConn);
    QCOMPARE(g_nConnMode, CONN_NONE);
    QVERIFY(IsIdle(*dlg));
}

void TestConnection::pppoeGatewaySilent()
{
    // The one test that waits out the gateway's 10 s answer timeout.
    UnitSim sim;
    QVERIFY(sim.start({QStringLiteral("--gateway-silent")}, true));
    preparePppoeUnit(sim, QString());
    auto dlg = makeDialog(OffsetTo(sim.port()));

    dlg->OnConnect();
    // 15 s leaves room beyond the gateway's 10 s timeout.
    QTRY_VERIFY_WITH_TIMEOUT(!m_prompts->messages.isEmpty(), 15000);
    QCOMPARE(m_prompts->texts(), QStringList{QStringLiteral("Timeout scaduto")});
    QCOMPARE(m_prompts->messages.constFirst().icon, Prompt::Icon::Stop);
    QVERIFY(sim.waitForLine(QStringLiteral("release gateway")));
    QVERIFY(!g_pConfLink);
    QCOMPARE(g_nConnMode, CONN_NONE);
    QCOMPARE(WaitCursor::Count(), 0);
    QVERIFY(IsIdle(*dlg));
    QVERIFY(dlg->shownEntry());
    QCOMPARE(CheckedMode(*dlg), int(CONN_PPPOE));
}

void TestConnection::failedAttemptKeepsChosenWay_data()
{
    QTest::addColumn<int>("preferred");
    QTest::addColumn<int>("chosen");

    // The ISDN way is preferred; the analog one is chosen and its dial fails.
    QTest::newRow("analog over ISDN") << int(CONN_ISDN) << int(CONN_ANALOG);
    // The LAN way is preferred; the WAN one is chosen and refused.
    QTest::newRow("WAN over LAN") << int(CONN_LAN) << int(CONN_WAN);
}

// Both the LAN and WAN addresses point at the refusing port, and the analog way names a missing
// phonebook entry, so any chosen way fails. The radio id assumes the buttons follow mode order,
// starting at the LAN button for mode 1.
void TestConnection::failedAttemptKeepsChosenWay()
{
    QFETCH(int, preferred);
    QFETCH(int, chosen);

    RefusingPort closed;
    const QString port = Port(closed.port() - 2);
    m_env->writeBook({BookLine("unit", "127.0.0.1", port, "127.0.0.1", port, "0212345", "055123", preferred)});
    WriteSetting(QStringLiteral("unit"), "LastName");
    WriteSetting(QStringLiteral("nowhere"), "Analog Ras connection");   // no such phonebook entry
    auto dlg = makeDialog();
    QCOMPARE(CheckedMode(*dlg), preferred);

    GetDlgItemAs<QRadioButton>(dlg.get(), CConnDlg::IDC_RADIO_LAN + chosen - 1)->click();
    dlg->OnConnect();
    QCOMPARE(m_prompts->messages.size(), 1);
    QVERIFY(IsIdle(*dlg));
    QCOMPARE(dlg->shownEntry()->m_pszName, QStringLiteral("unit"));
    QCOMPARE(CheckedMode(*dlg), chosen);
    // The way requested stays the chosen one after the failure, not the book's preferred way.
    QCOMPARE(int(dlg->requestedMode()), chosen);
}

// Cancelling a dial reports RASERR_CANCELLED with its text; cancelling the TCP connect reports
// ECANCELED through the socket message.
void TestConnection::windowAnswersUntilAbandoned_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("report");

    const QString dial = QStringLiteral("Errore 00002003 (Errore digitazione) in accesso remoto: %1 -%2-")
                             .arg(RASERR_CANCELLED)
                             .arg(RasErrorText(RASERR_CANCELLED));
    QTest::newRow("dial, Esc") << int(CONN_ISDN) << QStringLiteral("Esc") << dial;
    QTest::newRow("dial, close box") << int(CONN_ISDN) << QStringLiteral("close") << dial;
    // SIGTERM, SIGINT or SIGHUP: the program's signal handling gives up the wait.
    QTest::newRow("dial, program ending") << int(CONN_ISDN) << QStringLiteral("ending") << dial;
    QTest::newRow("TCP connect, Esc")
        << int(CONN_LAN) << QStringLiteral("Esc")
        << QStringLiteral("Errore 00001002 (Errore nella creazione del socket) nel socket di programmazione: %1")
               .arg(ECANCELED);
}

// The TCP way hangs on the full listener, and the ISDN way hangs because the fake pppd never
// reports a far end. Since OnConnect blocks, all checks and the abandoning run from a timer. The
// onMessage callback then captures the state at the moment the error shows.
void TestConnection::windowAnswersUntilAbandoned()
{
    QFETCH(int, mode);
    QFETCH(QString, how);
    QFETCH(QString, report);

    FullListener silent;
    QVERIFY(silent.port() > 2);
    SaveRasEntry(QStringLiteral("ras"), QStringLiteral("isdn"), QStringLiteral("/dev/ttyS0"), QStringLiteral("999"));
    WriteSetting(QStringLiteral("ras"), "Isdn Ras connection");
    qputenv("FAKE_PPPD_REMOTE", "none");   // pppd that never reports the far end
    // Should the call not answer, the test fails in seconds rather than minutes.
    RasConnection::setDialTimeLimit(5000);
    m_env->writeBook({BookLine("unit", "127.0.0.1", Port(silent.port() - 2), {}, {}, "0212345", {}, mode)});
    WriteSetting(QStringLiteral("unit"), "LastName");

    // Posted messages and operator input that come during the call.
    QList<std::uintptr_t> delivered;
    // Records what reaches a second window, to show posted messages are held back during the call.
    MessageWindow recorder([&](WindowMessage &message) { delivered << message.wParam; });
    QLineEdit other;
    other.show();

    auto dlg = makeDialog();
    dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
    PaintCounter painted(dlg.get());

    // Everything below runs from a timer, which must keep running during the call.
    int ticks = 0;
    int paintsAtFirstTick = -1;
    QElapsedTimer sinceAbandon;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        ++ticks;
        dlg->update();
        // Only on the first tick: note the paint count, post 1, 2 and 3, and type "ab" into the
        // other widget.
        if (paintsAtFirstTick < 0) {
            paintsAtFirstTick = painted.paints;
            for (std::uintptr_t n : {1, 2, 3})
                PostMessage(recorder.handle(), WM_CONN_CHANGED, n);
            QTest::keyClicks(&other, QStringLiteral("ab"));
        }
        // The TCP connect is in progress as soon as OnConnect runs; the dial counts only once
        // pppd's pid file names a live process.
        const bool calling = mode == CONN_LAN || ProcessRuns(pppdPid());
        // The attempt is abandoned once only, and only after five ticks and two paints past the
        // first tick. This proves the dialog keeps repainting and its timers keep running during
        // the blocking wait.
        if (sinceAbandon.isValid() || !calling || ticks < 5 || painted.paints < paintsAtFirstTick + 2)
            return;
        sinceAbandon.start();
        if (how == QLatin1String("close"))
            dlg->close();
        else if (how == QLatin1String("ending"))
            GuiBlockingWait::AbandonCurrent();
        else
            QTest::keyClick(dlg.get(), Qt::Key_Escape);
    });

    qint64 pid = 0;
    bool pppdGone = false;
    qint64 abandonMs = -1;
    QList<std::uintptr_t> deliveredDuringCall;
    QString typedDuringCall;
    // Runs while the error box is up, so it sees the state right after the attempt ended, before
    // anything held back is delivered.
    m_prompts->onMessage = [&](const Prompt::MessageRequest &) {
        abandonMs = sinceAbandon.isValid() ? sinceAbandon.elapsed() : -1;
        pid = pppdPid();
        pppdGone = !g_hRasConn && !ProcessRuns(pid);
        deliveredDuringCall = delivered;
        typedDuringCall = other.text();
        return Prompt::Answer::Ok;
    };
    ticker.start();
    dlg->OnConnect();
    ticker.stop();

    QCOMPARE(m_prompts->texts(), QStringList{report});
    // The error must appear within a second of the abandon.
    QVERIFY2(abandonMs >= 0 && abandonMs < 1000, qPrintable(QString::number(abandonMs)));
    if (mode == CONN_ISDN) {
        QVERIFY(pid > 0);
        QVERIFY(pppdGone);
    }
    QVERIFY(deliveredDuringCall.isEmpty());
    QVERIFY(typedDuringCall.isEmpty());
    QVERIFY(dlg->isVisible());

    // Idle again with the same entry and way; what waited comes in its order.
    QVERIFY(IsIdle(*dlg));
    QCOMPARE(dlg->shownEntry()->m_pszName, QStringLiteral("unit"));
    QCOMPARE(CheckedMode(*dlg), mode);
    QCOMPARE(g_nConnMode, CONN_NONE);
    QVERIFY(!g_pProgLink);
    // Once the attempt is over, the held-back messages arrive in the order they were posted, and
    // the typing reaches the line edit.
    QTRY_COMPARE(delivered, (QList<std::uintptr_t>{1, 2, 3}));
    QTRY_COMPARE(other.text(), QStringLiteral("ab"));
    QVERIFY(BlockingWait::Pump());   // the hook is gone with the attempt
}

void TestConnection::mainWindowAnswersDuringSlowHangUp_data()
{
    QTest::addColumn<bool>("exit");

    QTest::newRow("disconnect") << false;
    QTest::newRow("exit") << true;
}

// The ISDN connection is hung up from the main window while pppd ignores SIGTERM, so the hang-up
// blocks until its bound runs out. A timer checks that the window repaints and looks busy, but
// handles no posted message or key until the hang-up ends.
void TestConnection::mainWindowAnswersDuringSlowHangUp()
{
    QFETCH(bool, exit);

    UnitSim sim;
    QVERIFY(sim.start({QStringLiteral("--trace")}));
    SaveRasEntry(QStringLiteral("ras"), QStringLiteral("isdn"), QStringLiteral("/dev/ttyS0"), QStringLiteral("999"));
    WriteSetting(QStringLiteral("ras"), "Isdn Ras connection");
    // A pppd deaf to SIGTERM: the hang-up waits out its whole bound, then kills it.
    qputenv("FAKE_PPPD_IGNORE_TERM", "1");
    m_env->writeBook({BookLine("unit", {}, {}, {}, {}, "0212345", {}, CONN_ISDN)});
    WriteSetting(QStringLiteral("unit"), "LastName");

    COrmaNivarelDlg window;
    {
        auto dlg = makeDialog(OffsetTo(sim.port()));
        // The dialog reports to the main window, so the window learns of the new connection.
        dlg->m_hNotifyWnd = window.GetSafeHwnd();
        dlg->OnConnect();
        QVERIFY2(m_prompts->messages.isEmpty(), qPrintable(m_prompts->lastText()));
    }
    QCOMPARE(g_nConnMode, CONN_ISDN);
    QVERIFY(sim.waitForLine(QStringLiteral("connect programming")));
    // SendMessage is handled at once, so the menu text read next is the one for a connected state.
    window.SendMessage(WM_CONN_CHANGED, 1);
    const QString connectedMenu = window.ConnectAction()->text();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const qint64 pid = pppdPid();
    QVERIFY(ProcessRuns(pid));

    // Posted messages and key presses that come during the hang-up.
    QList<std::uintptr_t> delivered;
    QStringList menuOnDelivery;
    MessageWindow recorder([&](WindowMessage &message) {
        delivered << message.wParam;
        menuOnDelivery << window.ConnectAction()->text();
    });
    QLineEdit other;
    other.show();
    PaintCounter painted(&window);

    // Runs only while the window waits: nothing else runs an event loop.
    int ticks = 0;
    int paintsAtFirstTick = -1;
    std::uintptr_t posted = 0;
    bool handledDuringCall = false;
    // Starts true and is ANDed on each tick, so it stays true only if every tick saw a wait
    // cursor.
    bool busyLook = true;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        ++ticks;
        window.update();
        if (paintsAtFirstTick < 0) {
            paintsAtFirstTick = painted.paints;
            QTest::keyClicks(&other, QStringLiteral("ab"));
        }
        // A new message on every tick, numbered from 1, so the expected list afterwards is 1
        // through posted.
        PostMessage(recorder.handle(), WM_CONN_CHANGED, ++posted);
        handledDuringCall = handledDuringCall || !delivered.isEmpty() || !other.text().isEmpty();
        busyLook = busyLook && WaitCursor::Count() > 0;
    });

    // Queues Yes for the prompt that the exit path raises.
    if (exit)
        m_prompts->answers.push_back(Prompt::Answer::Yes);
    ticker.start();
    if (exit)
        window.reject();
    else
        window.ToggleConnection();
    ticker.stop();

    QVERIFY(!g_hRasConn);
    QVERIFY(!ProcessRuns(pid));
    QVERIFY(!g_pProgLink);
    QCOMPARE(g_nConnMode, CONN_NONE);
    QVERIFY(sim.waitForLine(QStringLiteral("release programming")));
    // Only the exit path hides the window.
    QCOMPARE(window.isVisible(), !exit);
    QCOMPARE(WaitCursor::Count(), 0);
    // The window kept painting and its timers ran, looking busy, while
    // nothing posted or typed was handled.
    QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
    QVERIFY(painted.paints >= paintsAtFirstTick + 2);
    QVERIFY(busyLook);
    QVERIFY(!handledDuringCall);

    // Then all of it, in order, ahead of the window's own news of the hang-up.
    QList<std::uintptr_t> expected;
    for (std::uintptr_t n = 1; n <= posted; ++n)
        expected << n;
    QTRY_COMPARE(delivered, expected);
    QTRY_COMPARE(other.text(), QStringLiteral("ab"));
    // Every held-back message was delivered while the menu still showed the connected text, so the
    // window's own hang-up news came after all of them.
    QCOMPARE(menuOnDelivery, QStringList(QList<QString>(expected.size(), connectedMenu)));
    if (!exit)
        QTRY_VERIFY(window.ConnectAction()->text() != connectedMenu);
}

// QTEST_MAIN builds the application object and runs the slots. The moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestConnection)
#include "tst_connection.moc"
