#pragma once
// Runs an action on the next modal dialog that comes up, from inside its own
// event loop, so a test can drive a real exec().

#include <functional>

class QDialog;

// Calls action once with the first modal dialog that differs from the one
// active now. The check runs on the event loop, never by sleeping.
void OnNextModal(std::function<void(QDialog *)> action);
