/*
 * Sorts every message the window receives into a frame copy, a timeout arrival time, or the count
 * of anything else.
 */
#include "LinkInbox.h"

LinkInbox::LinkInbox() : m_window([this](WindowMessage &message) { Record(message); })
{
    m_clock.start();
}

void LinkInbox::Record(const WindowMessage &message)
{
    // A nonzero wParam counts as unexpected whatever the message id.
    if (message.wParam != 0) {
        ++m_nOthers;
    } else if (message.message == WM_UNIT_DATA) {
        m_frames.append(QByteArray(reinterpret_cast<const char *>(message.payload.data()),
                                   static_cast<qsizetype>(message.payload.size())));
        if (onFrame)
            onFrame();
    } else if (message.message == WM_UNIT_TIMEOUT && message.payload.empty()) {
        m_timeoutTimes.append(m_clock.elapsed());
    } else {
        ++m_nOthers;
    }
}
