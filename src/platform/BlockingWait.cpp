#include "BlockingWait.h"

#include <atomic>
#include <thread>
#include <utility>

namespace BlockingWait {

namespace {
Hook s_hook;
// The thread that installed the hook, the only one it may run on.
std::atomic<std::thread::id> s_hookThread{std::thread::id()};
}

void SetHook(Hook hook)
{
    s_hook = std::move(hook);
    s_hookThread.store(std::this_thread::get_id());
}

Hook CurrentHook()
{
    return s_hook;
}

bool Pump()
{
    // A wait on another thread (a link closed there) just waits, without
    // touching the hook.
    if (s_hookThread.load() != std::this_thread::get_id())
        return true;
    return !s_hook || s_hook();
}

} // namespace BlockingWait
