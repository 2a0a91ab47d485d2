#pragma once
// The command-line front ends speak Italian on stderr, and only of what
// matters: Qt's own remarks (an unset runtime folder, say) would reach a
// script's error log, or Wireshark's error box. Critical ones still go out,
// prefixed with the program's name.

void KeepQtMessagesQuiet(const char *program);
