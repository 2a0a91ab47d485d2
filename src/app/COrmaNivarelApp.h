#pragma once
// The application object: prepares the platform, then runs the main window
// modally; when it ends, the program ends.

class COrmaNivarelDlg;

class COrmaNivarelApp final
{
public:
    COrmaNivarelApp() = default;
    // Runs the program; returns the process exit code.
    int InitInstance();

    // The steps of InitInstance, also for the tests' child programs.
    // Hangs up the pppd a run of ours left when it ended unseen (killed,
    // crashed), and tells the operator.
    static void HangUpLeftBehind();
    // From now on SIGTERM, SIGINT and SIGHUP end every event loop, so that
    // the program ends as it does after "Esci"; false when they cannot be caught.
    static bool CatchEndSignals();
    // The signal that ended the event loops, 0 when none.
    static int EndSignal();
    // What every end does: nothing pending, nothing connected, no pppd.
    static void EndSession(COrmaNivarelDlg &window);
};
