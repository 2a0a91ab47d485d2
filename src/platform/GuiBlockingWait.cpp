#include "GuiBlockingWait.h"

#include "WaitCursor.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>

namespace {

const QEvent::Type kReleaseEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// What the operator does; everything else (paint, expose, resize, timers,
// the window manager's pings) goes through while a call waits.
bool IsOperatorInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::Close:
        return true;
    default:
        return false;
    }
}

} // namespace

GuiBlockingWait *GuiBlockingWait::s_pCurrent = nullptr;

GuiBlockingWait::GuiBlockingWait(QWidget *abandonWindow)
    : m_pAbandonWindow(abandonWindow), m_pPrevious(s_pCurrent), m_previousHook(BlockingWait::CurrentHook())
{
    s_pCurrent = this;
    BlockingWait::SetHook([this] { return Pump(); });
}

GuiBlockingWait::~GuiBlockingWait()
{
    BlockingWait::SetHook(m_previousHook);
    s_pCurrent = m_pPrevious;
    Release();
}

void GuiBlockingWait::AbandonCurrent()
{
    if (s_pCurrent)
        s_pCurrent->m_bAbandoned = true;
}

bool GuiBlockingWait::Pump()
{
    // A call made by something the pump runs (a timer) just waits.
    if (m_bPumping)
        return true;
    if (!m_bHolding) {
        m_bHolding = true;
        WaitCursor::Show();
    }
    m_bPumping = true;
    QCoreApplication::instance()->installEventFilter(this);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::instance()->removeEventFilter(this);
    m_bPumping = false;
    // What was held goes at the first event processing after the call has
    // returned; the next pump of a call still waiting passes this by.
    QCoreApplication::postEvent(this, new QEvent(kReleaseEvent));
    const bool keepWaiting = !m_bAbandoned;
    m_bAbandoned = false;
    return keepWaiting;
}

bool GuiBlockingWait::eventFilter(QObject *watched, QEvent *event)
{
    HeldMessage message;
    if (TakePostedMessage(watched, event, message)) {
        m_held.push_back({nullptr, nullptr, std::move(message)});
        return true;
    }
    if (event->type() == QEvent::ShortcutOverride) {
        // Taken as the focus widget's own key, so no shortcut fires now; the
        // key itself is held below.
        event->accept();
        return true;
    }
    if (!IsOperatorInput(event->type()))
        return false;
    // A close that went through would hide the window.
    if (event->type() == QEvent::Close)
        event->ignore();
    if (IsAbandonRequest(watched, event)) {
        m_bAbandoned = true;
        return true;
    }
    m_held.push_back({watched, std::unique_ptr<QEvent>(event->clone()), {}});
    return true;
}

bool GuiBlockingWait::IsAbandonRequest(QObject *watched, QEvent *event) const
{
    if (!m_pAbandonWindow)
        return false;
    const bool inWindow = watched == m_pAbandonWindow->windowHandle()
                          || (watched->isWidgetType() && static_cast<QWidget *>(watched)->window() == m_pAbandonWindow);
    if (!inWindow)
        return false;
    if (event->type() == QEvent::Close)
        return true;
    return event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape;
}

void GuiBlockingWait::customEvent(QEvent *event)
{
    if (event->type() != kReleaseEvent)
        return QObject::customEvent(event);
    if (!m_bPumping)
        Release();
}

void GuiBlockingWait::Release()
{
    if (!m_bHolding)
        return;
    m_bHolding = false;
    // Posted ahead of anything newer, in the order they came.
    std::vector<Held> held;
    held.swap(m_held);
    for (Held &item : held) {
        if (!item.event)
            RepostMessage(std::move(item.message));
        else if (item.receiver)
            QCoreApplication::postEvent(item.receiver, item.event.release(), Qt::HighEventPriority);
    }
    WaitCursor::Remove();
}
