// What every executable of the suite does around its first program.
#pragma once

#include <functional>
#include <string>

#include "windows.h"

struct AppSpec {
    const char* name;                                  // the executable's name, for its messages
    std::function<void()> registerModules;             // before the desktop starts
    // After the disks are laid out: the program to run first, or null with
    // a message in error.
    std::function<const ModuleDesc*(std::string& error)> firstProgram;
    // An empty root gets Windows alone (the installer's machine), not the installed suite.
    bool windowsOnly = false;
};

// Reads the desktop's options from the front of the command line (the rest
// is the program's), starts the desktop on its root (--root, else
// $FOTREL_SUITE_ROOT, else ~/.local/share/fotrel-suite) with the default
// disks (Windows alone with windowsOnly), opens the display and runs the first program until its last task
// ends or the session ends. Headless with --screenshot, it writes the
// picture once every task is idle and then ends the session as nobody is
// there to answer (1 with a message when the program ends before that
// moment). The window's close button, and SIGINT or SIGTERM headless, end
// the session too. Returns the process exit code; when a program that never
// yields had to be left running, the process ends at once instead.
int AppMain(int argc, char** argv, const AppSpec& app);
