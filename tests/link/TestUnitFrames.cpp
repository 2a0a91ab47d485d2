// The bytes of the unit and gateway frames, the senders that arm and send
// them, and the reading of replies.

#include "OpenLink.h"
#include "UnitFrames.h"
#include "UnitLink.h"

#include <QtTest>

#include <string>

namespace {


// fromHex skips characters that are not hex digits, so spaces can group the fields of a frame.
QByteArray Hex(const char *hex)
{
    return QByteArray::fromHex(hex);
}

QByteArray Bytes(const Frame &frame)
{
    return QByteArray(reinterpret_cast<const char *>(frame.data()), static_cast<qsizetype>(frame.size()));
}

Frame ToFrame(const QByteArray &bytes)
{
    return Frame(bytes.begin(), bytes.end());
}

} // namespace

class TestUnitFrames final : public QObject
{
    Q_OBJECT

private slots:
    void frameBytes_data();
    void frameBytes();
    void sendersArmThenSend();
    void tooLongNumberIsNeitherArmedNorSent();
    void nullLinkSendsNothing();
    void readShortReply_data();
    void readShortReply();
    void readLongReply_data();
    void readLongReply();
};

void TestUnitFrames::frameBytes_data()
{
    QTest::addColumn<QByteArray>("built");
    QTest::addColumn<QByteArray>("expected");

    // Call header: start byte, 16-bit length, zero result, code ff31, four zero bytes; the length
    // counts digits plus the closing zero, so ten give 0x000b.
    const QByteArray callHeader = Hex("02 000b 0000 ff31 00000000");
    const std::string longest(PPPOE_NUMBER_MAX, '9');

    // A command frame is the start byte, the command and a zero 16-bit length.
    QTest::newRow("download begin") << Bytes(BuildCommandFrame(CMD_DOWNLOAD_BEGIN)) << Hex("02 a0 0000");
    QTest::newRow("capture start sip") << Bytes(BuildCommandFrame(CMD_CAPTURE_START_SIP)) << Hex("02 a3 0000");
    QTest::newRow("capture stop") << Bytes(BuildCommandFrame(CMD_CAPTURE_STOP)) << Hex("02 a4 0000");
    QTest::newRow("pppoe call, ten digits")
        << Bytes(BuildPppoeCallFrame("0123456789")) << callHeader + QByteArray("0123456789") + Hex("00");
    // No digits leaves only the closing zero, length 0x0001.
    QTest::newRow("pppoe call, empty number")
        << Bytes(BuildPppoeCallFrame("")) << Hex("02 0001 0000 ff31 00000000 00");
    // The longest accepted number gives length 0x0104, the PPPOE_NUMBER_MAX digits plus the zero.
    QTest::newRow("pppoe call, longest number")
        << Bytes(BuildPppoeCallFrame(longest))
        << Hex("02 0104 0000 ff31 00000000") + QByteArray(PPPOE_NUMBER_MAX, '9') + Hex("00");
    // One digit past the maximum builds an empty frame.
    QTest::newRow("pppoe call, number too long") << Bytes(BuildPppoeCallFrame(longest + '9')) << QByteArray();
    // The release is the same 11-byte header with code ff32 and nothing after it.
    QTest::newRow("release") << Bytes(BuildReleaseFrame()) << Hex("02 000b 0000 ff32 00000000");
}

void TestUnitFrames::frameBytes()
{
    QFETCH(QByteArray, built);
    QFETCH(QByteArray, expected);
    QCOMPARE(built.toHex(' '), expected.toHex(' '));
}

void TestUnitFrames::sendersArmThenSend()
{
    OpenLink open;
    QVERIFY(open.Open());

    // Arms a 200 ms timeout and sends the 4-byte command; the peer never answers, so one timeout
    // arrives.
    SendUnitCommand(&open.link, CMD_CAPTURE_STOP, 200);
    QCOMPARE(open.peer.Receive(4), Hex("02 a4 0000"));
    QTRY_COMPARE(open.inbox.Timeouts(), 1);

    // The call frame is 22 bytes: the 11-byte header, ten digits and the closing zero.
    QVERIFY(SendPppoeCall(&open.link, "0123456789"));
    QCOMPARE(open.peer.Receive(22), Bytes(BuildPppoeCallFrame("0123456789")));
    SendRelease(&open.link);
    QCOMPARE(open.peer.Receive(11), Bytes(BuildReleaseFrame()));
    QCOMPARE(open.link.m_nLastError, 0);
}

void TestUnitFrames::tooLongNumberIsNeitherArmedNorSent()
{
    OpenLink open;
    QVERIFY(open.Open());

    // Had the refused call armed its long timeout, this short one would never fire.
    ArmReplyTimeout(&open.link, 200);
    QVERIFY(!SendPppoeCall(&open.link, std::string(PPPOE_NUMBER_MAX + 1, '1')));
    QTRY_COMPARE(open.inbox.Timeouts(), 1);

    // The link still works after the refusal: the next bytes are the release.
    SendRelease(&open.link);
    QCOMPARE(open.peer.Receive(11), Bytes(BuildReleaseFrame()));
}

void TestUnitFrames::nullLinkSendsNothing()
{
    // Each sender must return at once on a null link, and the call reports false.
    SendUnitCommand(nullptr, CMD_DOWNLOAD_BEGIN, DOWNLOAD_BEGIN_TIMEOUT_MS);
    SendRelease(nullptr);
    QVERIFY(!SendPppoeCall(nullptr, "123"));
}

void TestUnitFrames::readShortReply_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("payloadSize");
    QTest::addColumn<quint32>("first32");   // payload bytes 0-3, when present

    // Short header: start byte, status, 16-bit big-endian length; payload 00000100 reads as 256.
    QTest::newRow("download total of 256") << Hex("02 00 0004 00000100") << true << 0 << 4 << 4 << 256u;
    QTest::newRow("top bit set") << Hex("02 00 0004 80000001") << true << 0 << 4 << 4 << 0x80000001u;
    QTest::newRow("refusal without payload") << Hex("02 05 0000") << true << 5 << 0 << 0 << 0u;
    // The payload size is the smaller of the length field and the bytes present: 16 claimed, 2
    // there.
    QTest::newRow("frame shorter than its length") << Hex("02 00 0010 0102") << true << 0 << 16 << 2 << 0u;
    // Bytes past the length are left out of the payload.
    QTest::newRow("bytes beyond the length") << Hex("02 00 0001 41 42") << true << 0 << 1 << 1 << 0u;
    // Three bytes cannot hold the 4-byte header, so the read fails.
    QTest::newRow("shorter than the header") << Hex("02 00 00") << false << 0 << 0 << 0 << 0u;
}

void TestUnitFrames::readShortReply()
{
    QFETCH(QByteArray, frame);
    QFETCH(bool, ok);
    QFETCH(int, status);
    QFETCH(int, length);
    QFETCH(int, payloadSize);
    QFETCH(quint32, first32);

    const Frame bytes = ToFrame(frame);
    ShortReply reply;
    QCOMPARE(ReadShortReply(bytes, reply), ok);
    if (!ok)
        return;
    QCOMPARE(int(reply.status), status);
    QCOMPARE(int(reply.length), length);
    QCOMPARE(reply.payloadSize, std::size_t(payloadSize));
    // The payload points into the frame right after the 4-byte header rather than at a copy.
    QCOMPARE(reply.payload, bytes.data() + 4);
    if (reply.payloadSize >= 4)
        QCOMPARE(ReadBigEndian32(reply.payload), first32);
}

void TestUnitFrames::readLongReply_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("code");

    // Long header: 16-bit length, result read low byte first (05 01 gives 0x0105), code read high
    // byte first.
    QTest::newRow("pppoe answer, result low byte first")
        << Hex("02 0003 0501 ff4b 414243") << true << 3 << 0x0105 << 0xff4b;
    QTest::newRow("accepted") << Hex("02 0000 0000 ff4b") << true << 0 << 0 << 0xff4b;
    // Six bytes fall short of the 7-byte long header.
    QTest::newRow("shorter than the header") << Hex("02 0000 0000 ff") << false << 0 << 0 << 0;
}

void TestUnitFrames::readLongReply()
{
    QFETCH(QByteArray, frame);
    QFETCH(bool, ok);
    QFETCH(int, length);
    QFETCH(int, result);
    QFETCH(int, code);

    LongReply reply;
    QCOMPARE(ReadLongReply(ToFrame(frame), reply), ok);
    if (!ok)
        return;
    QCOMPARE(int(reply.length), length);
    QCOMPARE(int(reply.result), result);
    QCOMPARE(int(reply.code), code);
}

// The moc include is needed because the Q_OBJECT class is declared in this file.
QTEST_GUILESS_MAIN(TestUnitFrames)
#include "TestUnitFrames.moc"
