#pragma once
// A message for the operator, as the core hands it to a front end: the
// Italian text and how it is to be shown. The windows show it in a message
// box with that icon; the command line prints it.

#include <QString>

enum class NoticeIcon { None, Stop, Exclamation };

struct Notice
{
    QString text;
    NoticeIcon icon = NoticeIcon::None;
};
