// The link channel against a real loopback peer: framing, the reply timeout,
// and opening, closing and sending.

#include "OpenLink.h"
#include "UnitLink.h"

#include <QtTest>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace {


QByteArray Hex(const char *hex)
{
    return QByteArray::fromHex(hex);
}

QByteArray Repeat(char byte, int count)
{
    return QByteArray(count, byte);
}

QList<QByteArray> Bytewise(const QByteArray &bytes)
{
    QList<QByteArray> chunks;
    for (const char byte : bytes)
        chunks.append(QByteArray(1, byte));
    return chunks;
}

// A zero-length frame that ends each stream, so a test knows when all came.
QByteArray EndMarker(std::int32_t variant)
{
    return variant >= 1 && variant <= 3 ? Hex("02 0000 0000 7e7e") : Hex("02 7e 0000");
}

qint64 CpuTimeMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000
           + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

int OpenFdCount()
{
    return static_cast<int>(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

int ThreadCount()
{
    return static_cast<int>(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// The descriptor number that the (n + 1)-th new descriptor would get.
int NthFreeFd(int n)
{
    QList<int> taken;
    for (int i = 0; i <= n; ++i)
        taken.append(::fcntl(0, F_DUPFD_CLOEXEC, 0));
    for (const int fd : taken)
        ::close(fd);
    return taken.last();
}

// Lets the process open only the given number of further descriptors while it lives.
class FdLimit final
{
public:
    explicit FdLimit(int further)
    {
        getrlimit(RLIMIT_NOFILE, &m_saved);
        rlimit lowered = m_saved;
        lowered.rlim_cur = static_cast<rlim_t>(NthFreeFd(further));
        setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~FdLimit() { setrlimit(RLIMIT_NOFILE, &m_saved); }
    FdLimit(const FdLimit &) = delete;
    FdLimit &operator=(const FdLimit &) = delete;

private:
    rlimit m_saved{};
};

// Absence of a message can only be shown by letting time pass.
void LetTimePass(int ms)
{
    QTest::qWait(ms);
}

constexpr int kTimeoutMs = 200;

} // namespace

class TestUnitLink final : public QObject
{
    Q_OBJECT

private slots:
    void framing_data();
    void framing();
    void timeoutWithoutReply();
    void timeoutStillCountsAfter_data();
    void timeoutStillCountsAfter();
    void completeReplyDisarms_data();
    void completeReplyDisarms();
    void rearmingRestartsWithNewValue();
    void idleLinkAfterPeerCloseUsesNoCpu();
    void longerTimeoutAfterReplyWaitsWithoutCpu();
    void openOnOpenLinkChangesNothing();
    void closeEndsLinkOnce();
    void destructorClosesOpenLink();
    void sendsNothingWhenClosedOrEmpty();
    void refusedConnect();
    void failedOpenReleasesEverything_data();
    void failedOpenReleasesEverything();
    void sendAfterPeerResetKeepsRunning();
    void repliesDuringAHandlersWaitKeepTheirOrder();
    void handlerMayCloseAndDeleteTheLink_data();
    void handlerMayCloseAndDeleteTheLink();
};

void TestUnitLink::framing_data()
{
    QTest::addColumn<int>("variant");
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QList<QByteArray>>("frames");

    const QByteArray largest = Hex("02 00 0ffc") + Repeat('A', 4092);
    const QByteArray oneTooMany = Hex("02 00 0ffd") + Repeat('A', 4093);

    QTest::newRow("junk before the start byte")
        << 0 << QList<QByteArray>{Hex("41 00 ff"), Hex("7f 02 00 0001 55")}
        << QList<QByteArray>{Hex("02 00 0001 55")};
    QTest::newRow("two frames in one receive, junk between")
        << 0 << QList<QByteArray>{Hex("02 00 0001 aa 41 42 02 05 0000")}
        << QList<QByteArray>{Hex("02 00 0001 aa"), Hex("02 05 0000")};
    QTest::newRow("frame split byte by byte")
        << 0 << Bytewise(Hex("02 00 0003 01 02 03")) << QList<QByteArray>{Hex("02 00 0003 01 02 03")};
    QTest::newRow("start byte inside a frame is data")
        << 0 << QList<QByteArray>{Hex("02 00 0003 02"), Hex("02 02")}
        << QList<QByteArray>{Hex("02 00 0003 02 02 02")};
    QTest::newRow("zero length frame")
        << 0 << QList<QByteArray>{Hex("02 a3 0000")} << QList<QByteArray>{Hex("02 a3 0000")};
    QTest::newRow("largest frame that fits the buffer")
        << 0 << QList<QByteArray>{largest.left(1000), largest.mid(1000)} << QList<QByteArray>{largest};
    QTest::newRow("oversized frame dropped, next frame kept")
        << 0 << QList<QByteArray>{oneTooMany, Hex("02 00 0001 55")}
        << QList<QByteArray>{Hex("02 00 0001 55")};
    QTest::newRow("oversized header hiding a start byte")
        << 0 << QList<QByteArray>{Hex("02 41 1002 00 0001 5a")} << QList<QByteArray>{Hex("02 00 0001 5a")};
    QTest::newRow("variant outside 1-3 reads the short header")
        << 4 << QList<QByteArray>{Hex("02 00 0001 55")} << QList<QByteArray>{Hex("02 00 0001 55")};
    QTest::newRow("long header split, two frames")
        << 1 << QList<QByteArray>{Hex("02 0002 00"), Hex("00 ff4b 41 42 02 0000 0500 0001")}
        << QList<QByteArray>{Hex("02 0002 0000 ff4b 41 42"), Hex("02 0000 0500 0001")};
    QTest::newRow("long header oversized, next frame kept")
        << 3 << QList<QByteArray>{Hex("02 1000 0000 0000"), Hex("02 0001 0000 ff4b 07")}
        << QList<QByteArray>{Hex("02 0001 0000 ff4b 07")};
}

void TestUnitLink::framing()
{
    QFETCH(int, variant);
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QList<QByteArray>, frames);

    OpenLink open(variant);
    QVERIFY(open.Open());
    for (const QByteArray &chunk : chunks)
        QVERIFY(open.peer.Send(chunk));
    QVERIFY(open.peer.Send(EndMarker(variant)));

    QTRY_COMPARE(open.inbox.Frames(), frames + QList<QByteArray>{EndMarker(variant)});
    QCOMPARE(open.inbox.Timeouts(), 0);
    QCOMPARE(open.inbox.Others(), 0);
}

void TestUnitLink::timeoutWithoutReply()
{
    OpenLink open;
    QVERIFY(open.Open());
    LetTimePass(kTimeoutMs * 2);
    QCOMPARE(open.inbox.Timeouts(), 0);   // off until armed

    open.inbox.RestartClock();
    ArmReplyTimeout(&open.link, kTimeoutMs);
    QTRY_COMPARE(open.inbox.Timeouts(), 1);
    QVERIFY(open.inbox.FirstTimeoutAt() >= kTimeoutMs);
    LetTimePass(kTimeoutMs * 2);
    QCOMPARE(open.inbox.Timeouts(), 1);   // off again after it fired
    QCOMPARE(open.inbox.Others(), 0);
}

// Only a complete frame answers a request: partial bytes, the peer's close or
// a reset leave the timeout counting from its arming.
void TestUnitLink::timeoutStillCountsAfter_data()
{
    QTest::addColumn<QByteArray>("partial");
    QTest::addColumn<int>("end");   // 0 stays open, 1 closes, 2 resets

    QTest::newRow("first bytes of a reply") << Hex("02 00") << 0;
    QTest::newRow("junk only") << Hex("41 42 43") << 0;
    QTest::newRow("peer closes") << QByteArray() << 1;
    QTest::newRow("partial reply, then peer closes") << Hex("02 00 0004 00") << 1;
    QTest::newRow("peer resets") << QByteArray() << 2;
}

void TestUnitLink::timeoutStillCountsAfter()
{
    QFETCH(QByteArray, partial);
    QFETCH(int, end);

    constexpr int armMs = 450;
    OpenLink open;
    QVERIFY(open.Open());
    open.inbox.RestartClock();
    ArmReplyTimeout(&open.link, armMs);
    LetTimePass(armMs * 2 / 3);
    const qint64 eventAt = open.inbox.Now();
    if (!partial.isEmpty())
        QVERIFY(open.peer.Send(partial));
    if (end == 1)
        open.peer.Close();
    else if (end == 2)
        open.peer.Reset();

    QTRY_COMPARE(open.inbox.Timeouts(), 1);
    QVERIFY(open.inbox.FirstTimeoutAt() >= armMs);
    // Not restarted by what happened meanwhile.
    QVERIFY2(open.inbox.FirstTimeoutAt() < eventAt + armMs,
             qPrintable(QString::number(open.inbox.FirstTimeoutAt())));
    LetTimePass(kTimeoutMs * 2);
    QCOMPARE(open.inbox.Timeouts(), 1);
    QCOMPARE(open.inbox.Frames(), QList<QByteArray>{});
}

void TestUnitLink::completeReplyDisarms_data()
{
    QTest::addColumn<QList<QByteArray>>("reply");
    QTest::newRow("in one receive") << QList<QByteArray>{Hex("02 00 0001 41")};
    QTest::newRow("in two receives") << QList<QByteArray>{Hex("02 00"), Hex("0001 41")};
}

void TestUnitLink::completeReplyDisarms()
{
    QFETCH(QList<QByteArray>, reply);

    OpenLink open;
    QVERIFY(open.Open());
    ArmReplyTimeout(&open.link, kTimeoutMs);
    for (const QByteArray &chunk : reply)
        QVERIFY(open.peer.Send(chunk));
    QTRY_COMPARE(open.inbox.Frames().size(), 1);
    LetTimePass(kTimeoutMs * 2);
    QCOMPARE(open.inbox.Timeouts(), 0);
}

void TestUnitLink::rearmingRestartsWithNewValue()
{
    OpenLink open;
    QVERIFY(open.Open());

    // Armed again before it expires: counts from the second arming. The
    // first arming is long, so that a slow run (a sanitizer, a busy machine)
    // cannot see it expire before the second.
    constexpr int firstMs = 8000;
    open.inbox.RestartClock();
    ArmReplyTimeout(&open.link, firstMs);
    LetTimePass(200);
    const qint64 rearmedAt = open.inbox.Now();
    ArmReplyTimeout(&open.link, 300);
    QTRY_COMPARE(open.inbox.Timeouts(), 1);
    QVERIFY2(open.inbox.FirstTimeoutAt() >= rearmedAt + 300 && open.inbox.FirstTimeoutAt() < firstMs,
             qPrintable(QStringLiteral("%1 ms, armed again at %2 ms").arg(open.inbox.FirstTimeoutAt()).arg(rearmedAt)));
    LetTimePass(kTimeoutMs * 2);
    QCOMPARE(open.inbox.Timeouts(), 1);

    // The second value is the one taken up.
    OpenLink second;
    QVERIFY(second.Open());
    second.inbox.RestartClock();
    ArmReplyTimeout(&second.link, 4000);
    ArmReplyTimeout(&second.link, kTimeoutMs);
    QTRY_COMPARE(second.inbox.Timeouts(), 1);
    QVERIFY(second.inbox.FirstTimeoutAt() < 4000);
}

void TestUnitLink::idleLinkAfterPeerCloseUsesNoCpu()
{
    constexpr int armMs = 600;
    OpenLink open;
    QVERIFY(open.Open());
    open.peer.Close();

    // The armed timeout is the clock: a thread spinning on the closed socket
    // would burn about a core until it fires.
    const qint64 cpuBefore = CpuTimeMs();
    open.inbox.RestartClock();
    ArmReplyTimeout(&open.link, armMs);
    QTRY_COMPARE(open.inbox.Timeouts(), 1);
    const qint64 wall = open.inbox.Now();
    const qint64 cpu = CpuTimeMs() - cpuBefore;
    QVERIFY2(cpu < wall / 4, qPrintable(QStringLiteral("%1 ms CPU in %2 ms").arg(cpu).arg(wall)));
}

// A reply, then a request armed with a longer timeout than the one before
// (a download's begin after a command) and only part of an answer: the thread
// sleeps on past the old timeout's length without spinning, and the new one
// counts from its arming.
void TestUnitLink::longerTimeoutAfterReplyWaitsWithoutCpu()
{
    constexpr int firstMs = 300;
    constexpr int secondMs = 1200;
    OpenLink open;
    QVERIFY(open.Open());
    ArmReplyTimeout(&open.link, firstMs);
    QVERIFY(open.peer.Send(Hex("02 00 0000")));
    QTRY_COMPARE(open.inbox.Frames().size(), 1);

    const qint64 cpuBefore = CpuTimeMs();
    open.inbox.RestartClock();
    ArmReplyTimeout(&open.link, secondMs);
    QVERIFY(open.peer.Send(Hex("02 00")));   // wakes the thread while armed, answers nothing
    QTRY_COMPARE_WITH_TIMEOUT(open.inbox.Timeouts(), 1, 5000);
    QVERIFY(open.inbox.FirstTimeoutAt() >= secondMs);
    const qint64 wall = open.inbox.Now();
    const qint64 cpu = CpuTimeMs() - cpuBefore;
    QVERIFY2(cpu < wall / 4, qPrintable(QStringLiteral("%1 ms CPU in %2 ms").arg(cpu).arg(wall)));
}

void TestUnitLink::openOnOpenLinkChangesNothing()
{
    OpenLink open;
    QVERIFY(open.Open());
    const auto thread = open.link.m_hThread;
    const int socket = open.link.m_socket;

    LinkInbox other;
    QCOMPARE(OpenUnitLink(&open.link, 0x0A000001, 1, other.Handle(), 1, 2), ConnResult(0));
    QCOMPARE(open.link.m_dwAddress, std::uint32_t(INADDR_LOOPBACK));
    QCOMPARE(open.link.m_socket, socket);
    QVERIFY(open.link.m_hThread == thread);
    QCOMPARE(open.link.m_hNotifyWnd, open.inbox.Handle());
    QCOMPARE(open.link.m_nDataMsg, WM_UNIT_DATA);
    QCOMPARE(open.link.m_nTimeoutMsg, WM_UNIT_TIMEOUT);

    // Still the same connection, still posting to the first window.
    QVERIFY(open.peer.Send(Hex("02 00 0000")));
    QTRY_COMPARE(open.inbox.Frames().size(), 1);
    QCOMPARE(other.Frames().size(), 0);
}

void TestUnitLink::closeEndsLinkOnce()
{
    UnitLink fresh(0);
    CloseUnitLink(&fresh);
    ArmReplyTimeout(&fresh, kTimeoutMs);
    QCOMPARE(fresh.m_socket, -1);
    QCOMPARE(fresh.m_nLastError, 0);

    OpenLink open;
    const int fdsBefore = OpenFdCount();
    const int threadsBefore = ThreadCount();
    QVERIFY(open.Open());
    const int fdsOpen = OpenFdCount();
    ArmReplyTimeout(&open.link, kTimeoutMs);
    CloseUnitLink(&open.link);
    QCOMPARE(OpenFdCount(), fdsBefore + 1);   // only the peer's end is left
    QVERIFY(fdsOpen > fdsBefore + 1);
    QCOMPARE(open.link.m_socket, -1);
    QVERIFY(!open.link.m_hThread);
    QVERIFY(open.peer.WaitForEnd());
    CloseUnitLink(&open.link);
    // The thread ended with the close, so whatever it posted is queued
    // already, and the armed timeout can never come.
    QCOMPARE(ThreadCount(), threadsBefore);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(open.inbox.Timeouts(), 0);
}

void TestUnitLink::destructorClosesOpenLink()
{
    LoopbackPeer peer;
    LinkInbox inbox;
    {
        UnitLink link(0);
        QCOMPARE(OpenUnitLink(&link, INADDR_LOOPBACK, peer.Port(), inbox.Handle(), WM_UNIT_DATA,
                              WM_UNIT_TIMEOUT),
                 ConnResult(0));
        QVERIFY(peer.Accept());
    }
    QVERIFY(peer.WaitForEnd());
}

void TestUnitLink::sendsNothingWhenClosedOrEmpty()
{
    const std::uint8_t bytes[] = {0x02, 0x7e, 0x00, 0x00};

    UnitLink closed(0);
    SendToUnit(&closed, bytes, 4);
    QCOMPARE(closed.m_nLastError, 0);

    OpenLink open;
    QVERIFY(open.Open());
    SendToUnit(&open.link, bytes, 0);
    SendToUnit(&open.link, bytes, -1);
    QCOMPARE(open.link.m_nLastError, 0);
    SendToUnit(&open.link, bytes + 1, 1);
    QCOMPARE(open.peer.Receive(1), Hex("7e"));
}

void TestUnitLink::refusedConnect()
{
    // A port bound but not listening refuses every connection.
    const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    QCOMPARE(::bind(holder, reinterpret_cast<const sockaddr *>(&address), size), 0);
    QCOMPARE(::getsockname(holder, reinterpret_cast<sockaddr *>(&address), &size), 0);

    LinkInbox inbox;
    UnitLink link(0);
    const int fdsBefore = OpenFdCount();
    const ConnResult result =
        OpenUnitLink(&link, INADDR_LOOPBACK, ntohs(address.sin_port), inbox.Handle(), WM_UNIT_DATA, WM_UNIT_TIMEOUT);
    QCOMPARE(OpenFdCount(), fdsBefore);
    ::close(holder);
    QCOMPARE(result, CONNERR_SOCKET_CONNECT);
    QCOMPARE(link.m_nLastError, ECONNREFUSED);
    QCOMPARE(link.m_socket, -1);
    QVERIFY(!link.m_hThread);
}

void TestUnitLink::failedOpenReleasesEverything_data()
{
    QTest::addColumn<int>("further");   // descriptors the open may still get
    QTest::addColumn<ConnResult>("result");

    QTest::newRow("no socket") << 0 << CONNERR_SOCKET_OPEN;
    QTest::newRow("no stop event") << 1 << CONNERR_EVENT_SELECT;
    QTest::newRow("no re-arm event") << 2 << CONNERR_EVENT_SELECT;
}

void TestUnitLink::failedOpenReleasesEverything()
{
    QFETCH(int, further);
    QFETCH(ConnResult, result);

    LoopbackPeer peer;
    LinkInbox inbox;
    UnitLink link(0);
    const int fdsBefore = OpenFdCount();
    ConnResult got = 0;
    {
        FdLimit limit(further);
        got = OpenUnitLink(&link, INADDR_LOOPBACK, peer.Port(), inbox.Handle(), WM_UNIT_DATA, WM_UNIT_TIMEOUT);
    }
    QCOMPARE(got, result);
    QCOMPARE(link.m_nLastError, EMFILE);
    QCOMPARE(link.m_socket, -1);
    QVERIFY(!link.m_hThread);
    QCOMPARE(OpenFdCount(), fdsBefore);
}

void TestUnitLink::sendAfterPeerResetKeepsRunning()
{
    OpenLink open;
    QVERIFY(open.Open());
    open.peer.Reset();

    const std::uint8_t command[] = {0x02, 0xa0, 0x00, 0x00};
    for (int i = 0; i < 3; ++i)
        SendToUnit(&open.link, command, 4);
    QVERIFY2(open.link.m_nLastError == EPIPE || open.link.m_nLastError == ECONNRESET,
             qPrintable(QString::number(open.link.m_nLastError)));
}

// A handler that waits in an event loop of its own (a message box) still gets
// the replies that come meanwhile, inside that wait and in the order sent.
void TestUnitLink::repliesDuringAHandlersWaitKeepTheirOrder()
{
    const QList<QByteArray> replies{Hex("02 00 0001 41"), Hex("02 00 0001 42"), Hex("02 00 0001 43")};
    OpenLink open;
    QVERIFY(open.Open());
    int depth = 0;
    int deepest = 0;
    open.inbox.onFrame = [&] {
        ++depth;
        deepest = std::max(deepest, depth);
        if (open.inbox.Frames().size() == 1) {
            QVERIFY(open.peer.Send(replies[1]));
            QVERIFY(open.peer.Send(replies[2]));
            QEventLoop box;
            QTimer::singleShot(10000, &box, &QEventLoop::quit);
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, [&] {
                if (open.inbox.Frames().size() == replies.size())
                    box.quit();
            });
            poll.start(1);
            box.exec();
        }
        --depth;
    };
    QVERIFY(open.peer.Send(replies[0]));
    QTRY_COMPARE(open.inbox.Frames(), replies);
    QCOMPARE(deepest, 2);
}

// The connect dialog closes and deletes the gateway's link in the handler of
// its answer; the link must not be touched after that, whether the handler
// closes it at once or from a message box it opens.
void TestUnitLink::handlerMayCloseAndDeleteTheLink_data()
{
    QTest::addColumn<bool>("fromMessageBox");
    QTest::newRow("at once") << false;
    QTest::newRow("from a message box") << true;
}

void TestUnitLink::handlerMayCloseAndDeleteTheLink()
{
    QFETCH(bool, fromMessageBox);
    LoopbackPeer peer;
    LinkInbox inbox;
    const int fdsBefore = OpenFdCount();
    auto *link = new UnitLink(0);
    QCOMPARE(OpenUnitLink(link, INADDR_LOOPBACK, peer.Port(), inbox.Handle(), WM_UNIT_DATA, WM_UNIT_TIMEOUT),
             ConnResult(0));
    QVERIFY(peer.Accept());
    const auto closeLink = [&link] {
        delete link;   // closes it
        link = nullptr;
    };
    inbox.onFrame = [&] {
        if (!link)
            return;
        if (!fromMessageBox)
            return closeLink();
        QEventLoop box;
        QTimer::singleShot(0, &box, [&] {
            closeLink();
            box.quit();
        });
        box.exec();
    };
    QVERIFY(peer.Send(Hex("02 00 0001 41")));
    QTRY_VERIFY(!link);
    QVERIFY(peer.WaitForEnd());
    LetTimePass(50);   // the deferred clean-up, if any, runs
    QCOMPARE(inbox.Frames().size(), 1);
    QCOMPARE(OpenFdCount(), fdsBefore + 1);   // only the peer's end is left
}

QTEST_GUILESS_MAIN(TestUnitLink)
#include "TestUnitLink.moc"
