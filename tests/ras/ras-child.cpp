// Dials a phonebook entry as the program does, so that a test can see what
// pppd made of it, or end or kill a program that is connected.
// Usage: ras-child PPPD ENTRY [stay]
// Prints "failed RESULT RAS_ERROR" or "connected PPPD_PID"; with "stay" it
// then runs the main window until the program is ended, and exits with
// 128 + the signal that ended it.

#include "COrmaNivarelApp.h"
#include "COrmaNivarelDlg.h"
#include "ConnectionState.h"
#include "RasConnection.h"
#include "RasService.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 3)
        return 2;
    const bool stay = arguments.size() > 3 && arguments.at(3) == QLatin1String("stay");
    COrmaNivarelApp::CatchEndSignals();
    SetPppdProgram(arguments.at(1));

    std::uint32_t address = 0;
    const ConnResult result = DialRasEntry(arguments.at(2), nullptr, address);
    if (result != 0) {
        std::printf("failed %u %d\n", unsigned(result), int(g_nRasError));
        return 1;
    }
    std::printf("connected %lld\n", static_cast<long long>(g_hRasConn->processId()));
    std::fflush(stdout);
    if (!stay) {
        HangUpRas();
        return 0;
    }
    g_nConnMode = CONN_ISDN;
    COrmaNivarelDlg window;
    window.UpdateControls();
    window.exec();
    COrmaNivarelApp::EndSession(window);
    return 128 + COrmaNivarelApp::EndSignal();
}
