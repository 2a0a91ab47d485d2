#pragma once
// A window that records what a link posts to it, with the time of arrival.

#include "WindowMessages.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>

#include <functional>

class LinkInbox final
{
public:
    LinkInbox();
    LinkInbox(const LinkInbox &) = delete;
    LinkInbox &operator=(const LinkInbox &) = delete;

    HWND Handle() const { return m_window.handle(); }
    QList<QByteArray> Frames() const { return m_frames; }
    int Timeouts() const { return static_cast<int>(m_timeoutTimes.size()); }
    int Others() const { return m_nOthers; }
    // Milliseconds from the inbox's creation (or the last RestartClock) to the first timeout.
    qint64 FirstTimeoutAt() const { return m_timeoutTimes.value(0, -1); }
    qint64 Now() const { return m_clock.elapsed(); }
    void RestartClock() { m_clock.restart(); }
    // Runs in the window's handler after each frame is recorded, as a front
    // end's handler would (it may open a message box, or close the link).
    std::function<void()> onFrame;

private:
    void Record(const WindowMessage &message);

    QList<QByteArray> m_frames;
    QList<qint64> m_timeoutTimes;
    int m_nOthers = 0;   // unexpected messages, or a wParam other than 0
    QElapsedTimer m_clock;
    MessageWindow m_window;
};
