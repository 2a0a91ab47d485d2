#pragma once
// The application object: prepares the platform, then runs the main window
// modally; when it ends, the program ends.

class COrmaNivarelApp final
{
public:
    COrmaNivarelApp() = default;
    // Runs the program; returns the process exit code.
    int InitInstance();
};
