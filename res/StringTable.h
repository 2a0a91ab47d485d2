#pragma once
// The program's string table.

#include <QString>

constexpr int IDS_ABOUTBOX = 101;
constexpr int IDS_CONNECT = 103;
constexpr int IDS_SOCKET_INIT_FAILED = 104;
constexpr int IDS_DISCONNECT = 105;
constexpr int IDS_EXIT_QUESTION = 106;
constexpr int IDS_DOWNLOAD_DONE = 107;
constexpr int IDS_CANCEL_QUESTION = 108;

// The text of a string id; empty for an unknown id.
QString LoadString(int id);
