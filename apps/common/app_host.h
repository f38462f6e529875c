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
};

// Reads the desktop's options from the front of the command line (the rest
// is the program's), starts the desktop on its root (--root, else
// $FOTREL_SUITE_ROOT, else ~/.local/share/fotrel-suite) with the default
// disks, opens the display and runs the first program until its last task
// ends. Headless with --screenshot, it writes the picture once every task is
// idle and ends. Returns the process exit code.
int AppMain(int argc, char** argv, const AppSpec& app);
