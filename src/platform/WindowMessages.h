#pragma once
// Window handles and posted messages: the way the links and the windows talk
// to each other. Any thread may post; the message arrives on the window's
// (user-interface) thread, in the order it was posted.

#include <cstdint>
#include <functional>
#include <vector>

#include <QObject>

using HWND = std::uint32_t;   // 0 = no window
using Frame = std::vector<std::uint8_t>;

constexpr HWND NULL_HWND = 0;

constexpr std::uint32_t WM_USER = 0x0400;
constexpr std::uint32_t WM_CONN_CHANGED = WM_USER + 1;    // 1025
constexpr std::uint32_t WM_DOWNLOAD_BEGIN = WM_USER + 2;  // 1026
constexpr std::uint32_t WM_DOWNLOAD_NEXT = WM_USER + 3;   // 1027
constexpr std::uint32_t WM_DOWNLOAD_CANCEL = WM_USER + 4; // 1028
constexpr std::uint32_t WM_UNIT_DATA = 2024;
constexpr std::uint32_t WM_UNIT_TIMEOUT = 2025;

struct WindowMessage
{
    std::uint32_t message = 0;
    std::uintptr_t wParam = 0;
    Frame payload;   // owned by whoever handles the message
};

// Posts a message to a window. A window that is gone, or never was, takes
// nothing: the payload is freed and false is returned. Safe from any thread.
bool PostMessage(HWND window, std::uint32_t message, std::uintptr_t wParam = 0, Frame payload = {});

// Hands a message to a window at once when called on the window's thread,
// after the messages already posted to it, so they keep their order; from any
// other thread it posts. A window that is gone takes nothing and false is returned.
bool SendMessage(HWND window, std::uint32_t message, std::uintptr_t wParam = 0, Frame payload = {});

// A posted message that a wait holds back until its call has returned.
struct HeldMessage
{
    HWND window = NULL_HWND;
    WindowMessage message;
};
// For an event filter: when event is a posted message on its way to
// receiver, moves the message into held and returns true.
bool TakePostedMessage(QObject *receiver, QEvent *event, HeldMessage &held);
// Posts a held message again, ahead of the messages posted normally since;
// messages posted again keep their order among themselves.
bool RepostMessage(HeldMessage held);

// Gives a window a handle for as long as this object lives. The handler runs
// on the thread that created the object, once per posted message.
class MessageWindow final : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<void(WindowMessage &message)>;

    explicit MessageWindow(Handler handler, QObject *parent = nullptr);
    ~MessageWindow() override;
    Q_DISABLE_COPY_MOVE(MessageWindow)

    HWND handle() const { return m_handle; }

protected:
    void customEvent(QEvent *event) override;

private:
    Handler m_handler;
    HWND m_handle;
};
