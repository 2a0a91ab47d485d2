// What a link holds while it lives and after it is closed: its idle thread
// never wakes, and a thread that cannot be joined in time keeps what it
// uses until it ends, while the record it came from is gone.

#include "BlockingWait.h"
#include "LinkInbox.h"
#include "LoopbackPeer.h"
#include "UnitLink.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

#include <netinet/in.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <memory>

namespace {

// The threads of this process.
QStringList Threads()
{
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

int OpenFdCount()
{
    return static_cast<int>(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

// Opens the link and tells the thread that came with it.
bool OpenWatched(UnitLink &link, LoopbackPeer &peer, const LinkInbox &inbox, QString &thread)
{
    const QStringList before = Threads();
    if (OpenUnitLink(&link, INADDR_LOOPBACK, peer.Port(), inbox.Handle(), WM_UNIT_DATA, WM_UNIT_TIMEOUT) != 0
        || !peer.Accept())
        return false;
    QStringList added = Threads();
    for (const QString &tid : before)
        added.removeAll(tid);
    if (added.size() != 1)
        return false;
    thread = added.constFirst();
    return true;
}

// Times the thread was scheduled out of its own accord, and CPU ticks spent:
// a thread asleep in its wait adds to neither.
struct Activity
{
    qint64 wakeUps = -1;
    qint64 ticks = -1;
};

Activity ActivityOf(const QString &thread)
{
    Activity activity;
    QFile status(QStringLiteral("/proc/self/task/%1/status").arg(thread));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:"))
                activity.wakeUps = line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
        }
    }
    QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(thread));
    if (stat.open(QIODevice::ReadOnly)) {
        // After the command name in parentheses: utime and stime are fields 14 and 15.
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 12)
            activity.ticks = fields.at(11).toLongLong() + fields.at(12).toLongLong();
    }
    return activity;
}

// True when the thread neither woke nor ran for the given time.
bool QuietFor(const QString &thread, int ms)
{
    const Activity before = ActivityOf(thread);
    QTest::qWait(ms);
    const Activity after = ActivityOf(thread);
    return before.wakeUps >= 0 && after.wakeUps == before.wakeUps && after.ticks == before.ticks;
}

// A link's thread held up inside a signal handler until released.
int g_holdPipe[2] = {-1, -1};
int g_heldPipe[2] = {-1, -1};

void HoldThread(int)
{
    const char held = 'h';
    [[maybe_unused]] const ssize_t told = ::write(g_heldPipe[1], &held, 1);
    char release = 0;
    while (::read(g_holdPipe[0], &release, 1) < 0) {
    }
}

} // namespace

class ResourceTest final : public QObject
{
    Q_OBJECT

private slots:
    void idleLinkNeverWakes_data();
    void idleLinkNeverWakes();
    void threadOutlivingCloseKeepsItsOwn();
};

void ResourceTest::idleLinkNeverWakes_data()
{
    QTest::addColumn<int>("peer");   // 0 stays, 1 closes, 2 resets
    QTest::addColumn<bool>("timedOut");
    QTest::newRow("peer connected") << 0 << false;
    QTest::newRow("peer closed") << 1 << false;
    QTest::newRow("peer reset") << 2 << false;
    QTest::newRow("peer closed, reply timed out") << 1 << true;
}

void ResourceTest::idleLinkNeverWakes()
{
    QFETCH(int, peer);
    QFETCH(bool, timedOut);

    LoopbackPeer far;
    LinkInbox inbox;
    UnitLink link(0);
    QString thread;
    QVERIFY(OpenWatched(link, far, inbox, thread));
    if (peer == 1)
        far.Close();
    else if (peer == 2)
        far.Reset();
    if (timedOut) {
        ArmReplyTimeout(&link, 50);
        QTRY_COMPARE(inbox.Timeouts(), 1);
    }
    // Let the thread take in what just happened and settle into its wait,
    // then watch it.
    QTRY_VERIFY_WITH_TIMEOUT(QuietFor(thread, 100), 5000);
    const Activity before = ActivityOf(thread);
    QVERIFY(before.wakeUps >= 0 && before.ticks >= 0);
    // Idleness can only be shown by letting time pass.
    QTest::qWait(500);
    const Activity after = ActivityOf(thread);
    QCOMPARE(after.ticks, before.ticks);
    QVERIFY2(after.wakeUps - before.wakeUps <= 1,
             qPrintable(QStringLiteral("%1 wake-ups").arg(after.wakeUps - before.wakeUps)));
    QCOMPARE(inbox.Frames().size(), 0);
    QCOMPARE(inbox.Timeouts(), timedOut ? 1 : 0);
}

// The close gives up after its wait; the owner then deletes the record. The
// thread, when it goes on, must find its descriptors still open (and not
// someone else's), touch nothing of the record, and close them as it ends.
void ResourceTest::threadOutlivingCloseKeepsItsOwn()
{
    QCOMPARE(::pipe2(g_holdPipe, O_CLOEXEC), 0);
    QCOMPARE(::pipe2(g_heldPipe, O_CLOEXEC), 0);
    struct sigaction hold{};
    hold.sa_handler = HoldThread;
    QCOMPARE(::sigaction(SIGUSR1, &hold, nullptr), 0);

    LoopbackPeer far;
    auto inbox = std::make_unique<LinkInbox>();
    auto link = std::make_unique<UnitLink>(0);
    QString thread;
    QVERIFY(OpenWatched(*link, far, *inbox, thread));
    const int fdsOpen = OpenFdCount();

    QCOMPARE(::syscall(SYS_tgkill, ::getpid(), thread.toInt(), SIGUSR1), 0L);
    pollfd held{g_heldPipe[0], POLLIN, 0};
    QCOMPARE(::poll(&held, 1, 5000), 1);
    // A reply on its way while the link closes: nothing may take it now.
    QVERIFY(far.Send(QByteArray::fromHex("02 00 0001 55")));

    // The front end is pumped all through the wait, which even a front end
    // that abandons its waits does not cut short.
    int pumps = 0;
    BlockingWait::SetHook([&pumps] { return ++pumps < 0; });
    QElapsedTimer clock;
    clock.start();
    CloseUnitLink(link.get());
    BlockingWait::SetHook({});
    QVERIFY(clock.elapsed() >= LINK_CLOSE_WAIT_MS);
    QVERIFY2(pumps >= 10, qPrintable(QString::number(pumps)));
    QCOMPARE(link->m_socket, -1);
    QVERIFY(!link->m_hThread);
    link.reset();
    inbox.reset();
    // The thread still holds its socket and events.
    QVERIFY(Threads().contains(thread));
    QCOMPARE(OpenFdCount(), fdsOpen);

    const char release = 'r';
    QCOMPARE(::write(g_holdPipe[1], &release, 1), ssize_t(1));
    QTRY_VERIFY(!Threads().contains(thread));
    // Its socket, its two events, and nothing else: the listener and the
    // accepted connection go with the peer.
    QTRY_COMPARE(OpenFdCount(), fdsOpen - 3);
    for (int fd : {g_holdPipe[0], g_holdPipe[1], g_heldPipe[0], g_heldPipe[1]})
        ::close(fd);
}

QTEST_GUILESS_MAIN(ResourceTest)
#include "tst_resources.moc"
