#include "BlockingWait.h"

#include <utility>

namespace BlockingWait {

namespace {
Hook s_hook;
}

void SetHook(Hook hook)
{
    s_hook = std::move(hook);
}

Hook CurrentHook()
{
    return s_hook;
}

bool Pump()
{
    return !s_hook || s_hook();
}

} // namespace BlockingWait
