// The platform stand-ins: posted messages, control ids, the address field and
// the wait cursor.

#include "DialogUnits.h"
#include "IpAddressEdit.h"
#include "WaitCursor.h"
#include "WindowMessages.h"

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QtTest>

#include <memory>
#include <thread>

// Qt Test runs each private slot as a test case in the order declared, and a slot ending in _data
// supplies the rows for the slot of the same name without that suffix.
class PlatformTest final : public QObject
{
    Q_OBJECT

private slots:
    void postedMessagesArriveOnTheWindowThreadInOrder();
    void postingToAGoneWindowDoesNothing();
    void sentMessageComesAfterThosePostedBefore();
    void controlsAreFoundByIdInTheirOwnDialogOnly();
    void addressFieldReadsBlankAndPartlyFilledAddresses_data();
    void addressFieldReadsBlankAndPartlyFilledAddresses();
    void waitCursorCountNeverGoesBelowZero();
};

void PlatformTest::postedMessagesArriveOnTheWindowThreadInOrder()
{
    // Only the handler writes these lists; QTRY_COMPARE runs the event loop, which is where the
    // handler is called.
    QList<std::uintptr_t> received;
    QList<Frame> payloads;
    bool onWindowThread = true;
    // Every call checks the current thread, and the && keeps a single call off the application
    // thread false to the end.
    MessageWindow window([&](WindowMessage &message) {
        onWindowThread = onWindowThread && QThread::currentThread() == qApp->thread();
        received << message.wParam;
        payloads << std::move(message.payload);
    });
    const HWND handle = window.handle();
    // Posting from a std::thread checks that messages cross threads and keep the order they were
    // posted in; joining first means all 100 are queued before the count is awaited.
    std::thread sender([handle] {
        for (std::uintptr_t i = 0; i < 100; ++i)
            PostMessage(handle, WM_UNIT_DATA, i, Frame{0x02, static_cast<std::uint8_t>(i)});
    });
    sender.join();
    // QTRY_COMPARE keeps processing events until the count reaches 100 or its timeout runs out.
    QTRY_COMPARE(received.size(), 100);
    QVERIFY(onWindowThread);
    for (std::uintptr_t i = 0; i < 100; ++i) {
        QCOMPARE(received[int(i)], i);
        // The frame's second byte carries i, which fits in a uint8 below 256, so each payload is
        // matched to its own wParam and not just to its position in the list.
        QCOMPARE(payloads[int(i)], (Frame{0x02, static_cast<std::uint8_t>(i)}));
    }
}

void PlatformTest::postingToAGoneWindowDoesNothing()
{
    int handled = 0;
    auto window = std::make_unique<MessageWindow>([&handled](WindowMessage &) { ++handled; });
    const HWND handle = window->handle();
    // Posted while the window lives, but it goes before the message arrives.
    QVERIFY(PostMessage(handle, WM_UNIT_DATA, 0, Frame(4096, 0x02)));
    window.reset();
    QVERIFY(!PostMessage(handle, WM_UNIT_DATA, 0, Frame(4096, 0x02)));
    QVERIFY(!PostMessage(NULL_HWND, WM_UNIT_TIMEOUT));

    // Handles are never reused, so a stale one cannot reach a new window.
    MessageWindow next([&handled](WindowMessage &) { ++handled; });
    QVERIFY(next.handle() != handle);
    QVERIFY(!PostMessage(handle, WM_UNIT_TIMEOUT));
    // processEvents lets anything still queued arrive; handled staying 0 shows that neither the
    // dropped message nor the post to the stale handle reached the new window.
    QCoreApplication::processEvents();
    QCOMPARE(handled, 0);
}

// Sent on the window's thread, a message is handled before the call returns,
// and only after the messages posted to the window earlier; sent from another
// thread it is posted.
void PlatformTest::sentMessageComesAfterThosePostedBefore()
{
    QList<std::uintptr_t> received;
    auto window = std::make_unique<MessageWindow>([&](WindowMessage &message) { received << message.wParam; });
    const HWND handle = window->handle();
    QVERIFY(PostMessage(handle, WM_UNIT_TIMEOUT, 1));
    QVERIFY(PostMessage(handle, WM_UNIT_DATA, 2));
    // By the time SendMessage returns, messages 1 and 2 have already been handled and then 3, with
    // no event loop run in between.
    QVERIFY(SendMessage(handle, WM_UNIT_DATA, 3, Frame{0x02}));
    QCOMPARE(received, (QList<std::uintptr_t>{1, 2, 3}));

    // Sent from another thread, the message waits in the queue, so the list stays at 3 until the
    // main thread's loop runs.
    std::thread sender([handle] { SendMessage(handle, WM_UNIT_DATA, 4); });
    sender.join();
    QCOMPARE(received.size(), 3);
    QTRY_COMPARE(received, (QList<std::uintptr_t>{1, 2, 3, 4}));

    window.reset();
    QVERIFY(!SendMessage(handle, WM_UNIT_DATA, 5));
}

void PlatformTest::controlsAreFoundByIdInTheirOwnDialogOnly()
{
    QDialog outer;
    auto *outerButton = new QPushButton(&outer);
    // Both buttons get id 2; the lookup must look only at the given dialog's own controls, even
    // though the inner button is also a Qt descendant of the outer dialog.
    SetControlId(outerButton, 2);
    auto *inner = new QDialog(&outer);
    auto *innerButton = new QPushButton(inner);
    SetControlId(innerButton, 2);
    QCOMPARE(GetDlgItem(&outer, 2), outerButton);
    QCOMPARE(GetDlgItem(inner, 2), innerButton);
    QCOMPARE(GetDlgItem(&outer, 1), nullptr);
    QCOMPARE(ControlId(innerButton), 2);
}

void PlatformTest::addressFieldReadsBlankAndPartlyFilledAddresses_data()
{
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<bool>("blank");
    QTest::addColumn<uint>("address");
    QTest::newRow("blank") << QStringList{"", "", "", ""} << true << 0u;
    QTest::newRow("full") << QStringList{"192", "168", "1", "10"} << false << 0xC0A8010Au;
    // Empty fields read as 0, and the first field goes in the high byte: 10, "", "", 7 gives
    // 0x0A000007.
    QTest::newRow("partly filled") << QStringList{"10", "", "", "7"} << false << 0x0A000007u;
    // A field holding "0" makes the edit not blank, although its address equals that of the blank
    // row, so blankness comes from the text and not from the value.
    QTest::newRow("last field only") << QStringList{"", "", "", "0"} << false << 0u;
}

void PlatformTest::addressFieldReadsBlankAndPartlyFilledAddresses()
{
    QFETCH(QStringList, fields);
    QFETCH(bool, blank);
    QFETCH(uint, address);
    IpAddressEdit edit;
    for (int i = 0; i < 4; ++i)
        edit.field(i)->setText(fields[i]);
    QCOMPARE(edit.isBlank(), blank);
    QCOMPARE(edit.address(), address);

    // Every bit set checks that the top field survives a round trip through setAddress and
    // address.
    edit.setAddress(0xFFFFFFFF);
    QCOMPARE(edit.address(), 0xFFFFFFFFu);
    QVERIFY(!edit.isBlank());
    edit.clear();
    QVERIFY(edit.isBlank());
}

void PlatformTest::waitCursorCountNeverGoesBelowZero()
{
    // The count is shared static state, so this first Remove clears anything left from earlier and
    // also checks that a removal at zero stays at zero.
    WaitCursor::Remove();
    QCOMPARE(WaitCursor::Count(), 0);
    WaitCursor::Show();
    WaitCursor::Show();
    QCOMPARE(WaitCursor::Count(), 2);
    // The override cursor is set while the count is above zero and goes away when the last Remove
    // brings it back to zero.
    QVERIFY(QGuiApplication::overrideCursor());
    WaitCursor::Remove();
    WaitCursor::Remove();
    WaitCursor::Remove();
    QCOMPARE(WaitCursor::Count(), 0);
    QVERIFY(!QGuiApplication::overrideCursor());
}

QTEST_MAIN(PlatformTest)
#include "tst_platform.moc"
