#pragma once
// The texts of the connection error codes and the one-line report of a failed
// connection attempt.

#include "ConnErrors.h"

#include <QString>

#include <cstdint>

// The code's text; "Errore inatteso" for anything outside the table, 0 included.
QString ConnErrorText(ConnResult code);

// Composes the report of code from the detail saved by the failing step, and
// sets back to 0 the details the report consumes (the link errors, the Remote
// Access error, and pppoeCode after a gateway refusal).
QString ComposeConnErrorReport(ConnResult code, std::int32_t &pppoeCode);
