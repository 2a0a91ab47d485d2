// Downloads a unit's records into a file through the main window, as the
// program does, so that a test can kill it midway.
// Usage: download-child PORT FILE (the unit on 127.0.0.1)

#include "COrmaNivarelDlg.h"
#include "ConnectionState.h"
#include "DialogUnits.h"
#include "Prompt.h"
#include "UnitLink.h"

#include <QApplication>
#include <QPushButton>

#include <csignal>

int main(int argc, char *argv[])
{
    std::signal(SIGPIPE, SIG_IGN);
    QApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3)
        return 2;
    const QString path = arguments.at(2);

    COrmaNivarelDlg window;
    UnitLink link(0);
    if (OpenUnitLink(&link, 0x7F000001, static_cast<std::uint16_t>(arguments.at(1).toUInt()), window.GetSafeHwnd(),
                     WM_UNIT_DATA, WM_UNIT_TIMEOUT)
        != 0)
        return 1;
    g_pProgLink = &link;
    g_nConnMode = CONN_LAN;
    window.UpdateControls();

    // The download's closing message ends the program.
    Prompt::Script script;
    script.onFile = [&path](const Prompt::FileRequest &) { return path; };
    script.onMessage = [](const Prompt::MessageRequest &) {
        QCoreApplication::quit();
        return Prompt::Answer::Ok;
    };
    Prompt::SetScript(&script);
    GetDlgItemAs<QPushButton>(&window, COrmaNivarelDlg::IDC_CAPTURE)->click();
    const int result = application.exec();
    g_pProgLink = nullptr;
    return result;
}
