#pragma once
// The simulator's event lines on stdout. Tests read them, so every line is
// written whole and flushed at once, whichever thread writes it.

#include <string>

void sayLine(const std::string &line);
