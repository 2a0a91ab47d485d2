#pragma once
// Every message box and file dialog of the program goes through here, so that
// tests can answer them. Without a script the real Qt dialogs are shown.

#include <QString>

#include <functional>

class QWidget;

namespace Prompt {

enum class Icon { None, Stop, Exclamation, Information, Question };
enum class Buttons { Ok, YesNo };
enum class Answer { Ok, Yes, No, Cancel };

struct MessageRequest
{
    QWidget *parent = nullptr;
    QString text;
    Icon icon = Icon::None;
    Buttons buttons = Buttons::Ok;
    bool defaultNo = false;   // No is the default button of a YesNo box
};

struct FileRequest
{
    QWidget *parent = nullptr;
    bool save = true;               // save dialog, else open dialog
    QString title;                  // empty: the platform's own
    QString filter;                 // Qt notation, e.g. "Winpcap (*.pcap)"
    QString defaultSuffix;          // added when the name has none
    QString initialPath;            // folder, or folder/name
    bool confirmOverwrite = true;   // save dialog: ask before replacing
};

// Shows a message box and returns the answer (Ok for an Ok box).
Answer Message(const MessageRequest &request);
Answer Message(QWidget *parent, const QString &text, Icon icon, Buttons buttons = Buttons::Ok);

// Shows a file dialog; returns the chosen path, or an empty string.
QString ChooseFile(const FileRequest &request);

// The application's title, the caption of every message box.
QString Title();

// A script answers instead of the real dialogs while it is installed.
struct Script
{
    std::function<Answer(const MessageRequest &)> onMessage;
    std::function<QString(const FileRequest &)> onFile;
};
void SetScript(Script *script);   // nullptr: back to the real dialogs

} // namespace Prompt
