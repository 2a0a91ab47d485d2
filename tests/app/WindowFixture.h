#pragma once
// A main window with scripted prompts, connected (as a LAN connection would
// connect it) to a simulated unit; everything is closed when it goes.

#include "COrmaNivarelDlg.h"
#include "PromptRecorder.h"
#include "UnitSim.h"

#include <QStringList>

class WindowFixture final
{
public:
    WindowFixture();
    ~WindowFixture();
    WindowFixture(const WindowFixture &) = delete;
    WindowFixture &operator=(const WindowFixture &) = delete;

    // Starts the simulator with the options and opens the programming link.
    bool connect(const QStringList &simOptions);

    PromptRecorder prompts;
    COrmaNivarelDlg window;
    UnitSim sim;
};
