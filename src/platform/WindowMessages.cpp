#include "WindowMessages.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <mutex>
#include <unordered_map>

namespace {

const QEvent::Type kPostedMessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class PostedMessageEvent final : public QEvent
{
public:
    explicit PostedMessageEvent(WindowMessage message)
        : QEvent(kPostedMessageEvent), m_message(std::move(message)) {}
    WindowMessage m_message;
};

// Handles are never reused, so a stale handle can never reach a new window.
struct Registry
{
    std::mutex mutex;
    std::unordered_map<HWND, MessageWindow *> windows;
    HWND next = 1;
};

Registry &registry()
{
    static Registry instance;
    return instance;
}

bool Post(HWND window, WindowMessage message, int priority)
{
    Registry &reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    const auto found = reg.windows.find(window);
    if (found == reg.windows.end())
        return false;
    // Under the lock the window cannot be unregistered; once posted, Qt drops
    // (and frees) the event itself should the window be destroyed first.
    QCoreApplication::postEvent(found->second, new PostedMessageEvent(std::move(message)), priority);
    return true;
}

} // namespace

bool PostMessage(HWND window, std::uint32_t message, std::uintptr_t wParam, Frame payload)
{
    return Post(window, {message, wParam, std::move(payload)}, Qt::NormalEventPriority);
}

bool SendMessage(HWND window, std::uint32_t message, std::uintptr_t wParam, Frame payload)
{
    MessageWindow *target = nullptr;
    {
        Registry &reg = registry();
        std::lock_guard<std::mutex> lock(reg.mutex);
        const auto found = reg.windows.find(window);
        if (found == reg.windows.end())
            return false;
        target = found->second;
        if (target->thread() != QThread::currentThread()) {
            QCoreApplication::postEvent(target, new PostedMessageEvent({message, wParam, std::move(payload)}));
            return true;
        }
    }
    // What was posted before goes first; event filters see this message as
    // they would a posted one, and may hold it back the same way.
    QCoreApplication::sendPostedEvents(target, kPostedMessageEvent);
    PostedMessageEvent event({message, wParam, std::move(payload)});
    QCoreApplication::sendEvent(target, &event);
    return true;
}

bool TakePostedMessage(QObject *receiver, QEvent *event, HeldMessage &held)
{
    auto *window = qobject_cast<MessageWindow *>(receiver);
    if (!window || event->type() != kPostedMessageEvent)
        return false;
    held.window = window->handle();
    held.message = std::move(static_cast<PostedMessageEvent *>(event)->m_message);
    return true;
}

bool RepostMessage(HeldMessage held)
{
    return Post(held.window, std::move(held.message), Qt::HighEventPriority);
}

MessageWindow::MessageWindow(Handler handler, QObject *parent)
    : QObject(parent), m_handler(std::move(handler))
{
    Registry &reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    m_handle = reg.next++;
    reg.windows.emplace(m_handle, this);
}

MessageWindow::~MessageWindow()
{
    Registry &reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    reg.windows.erase(m_handle);
}

void MessageWindow::customEvent(QEvent *event)
{
    if (event->type() != kPostedMessageEvent)
        return QObject::customEvent(event);
    m_handler(static_cast<PostedMessageEvent *>(event)->m_message);
}
