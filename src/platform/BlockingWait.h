#pragma once
// The long blocking calls of a connection (a TCP connect, a dial, a hang-up)
// call Pump() every few tens of milliseconds while they wait. A front end
// installs what happens meanwhile: the windows repaint and watch for the
// operator abandoning the call; the command line watches for Ctrl-C. Without
// a hook the calls simply wait. The hook is set and runs on the main thread
// only: a call waiting on any other thread simply waits.

#include <functional>

namespace BlockingWait {

// Returns false when the wait is to be abandoned.
using Hook = std::function<bool()>;

void SetHook(Hook hook);   // an empty hook removes it
Hook CurrentHook();        // so that a hook can put back the one it replaced
// True: keep waiting. False: the front end abandoned the call.
bool Pump();
// How often, at most, a waiting call should pump.
constexpr int PUMP_INTERVAL_MS = 30;

} // namespace BlockingWait
