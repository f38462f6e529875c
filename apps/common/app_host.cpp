// The executables' common start: options, root, disks, display and the host loop.
#include "app_host.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

std::filesystem::path DefaultRoot()
{
    if (const char* root = std::getenv("FOTREL_SUITE_ROOT"); root && *root) return root;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : ".") / ".local/share/fotrel-suite";
}

// SIGINT or SIGTERM asks for the session's end, as nobody may be there to
// answer; a second one ends the process at once, as the default does.
volatile std::sig_atomic_t signalled = 0;

extern "C" void OnEndSignal(int sig)
{
    signalled = 1;
    std::signal(sig, SIG_DFL);
}

// Ends the process. When the desktop's stop left a task running on its
// records (a program computing without ever yielding), nothing may be
// destroyed under it, not even at exit: the process ends at once.
int Finish(int code)
{
    if (DesktopTaskLeftRunning()) {
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}

}  // namespace

int AppMain(int argc, char** argv, const AppSpec& app)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    DesktopConfig config = Desktop();
    std::vector<std::string> rest;
    std::string error;
    if (!ParseDesktopOptions(args, config, rest, error)) {
        std::fprintf(stderr, "%s: %s\n", app.name, error.c_str());
        return 2;
    }
    if (config.root.empty()) config.root = DefaultRoot();
    if (app.windowsOnly) config.firstStartSuite = false;
    std::string tail;
    for (const std::string& a : rest) tail += (tail.empty() ? "" : " ") + a;

    if (app.registerModules) app.registerModules();
    if (!DesktopStart(config)) {
        std::fprintf(stderr, "%s: the desktop does not start\n", app.name);
        return 1;
    }
    // A new root gets the default disks at once, so the suite is there to run.
    if (!DosFirstStart()) {
        std::fprintf(stderr, "%s: cannot lay out the desktop's disks in %s\n", app.name, config.root.c_str());
        DesktopStop();
        return 1;
    }
    const ModuleDesc* first = app.firstProgram(error);
    if (!first) {
        std::fprintf(stderr, "%s: %s\n", app.name, error.c_str());
        DesktopStop();
        return 1;
    }
    if (!ScreenOpen(config)) {
        std::fprintf(stderr, "%s: the display does not open\n", app.name);
        DesktopStop();
        return 1;
    }
    if (!config.headless && !ScreenHasWindow())
        std::fprintf(stderr, "%s: no display; running headless\n", app.name);
    DesktopHost host;
    host.pump = [] {
        ScreenPump();
        if (signalled) {
            signalled = 0;
            DesktopRequestEnd(SessionEnd::Unattended);
        }
    };
    // The window manager's close button ends the session as the user's:
    // the programs may ask and refuse, and a second close ends them all.
    host.closeRequested = [] { return ScreenTakeCloseRequest(); };
    if (!ScreenHasWindow()) {
        // SDL turns the signals into close requests while its window is open.
        std::signal(SIGINT, OnEndSignal);
        std::signal(SIGTERM, OnEndSignal);
    }
    bool shotFailed = false;
    // With a script, the script's end takes the screenshot instead.
    if (config.headless && !config.screenshot.empty() && config.script.empty()) {
        host.onIdle = [&] {
            shotFailed = !ScreenWritePng(config.screenshot);
            return true;
        };
    }
    // A --script runs once the desktop is first idle, after the screenshot hook.
    if (!AutomationAttach(host, error)) {
        std::fprintf(stderr, "%s: %s\n", app.name, error.c_str());
        ScreenClose();
        DesktopStop();
        return 2;
    }
    // Whether the desktop was ever idle: the screenshot and the script wait for it.
    bool sawIdle = false;
    if (host.onIdle) {
        host.onIdle = [&sawIdle, onIdle = host.onIdle] {
            sawIdle = true;
            return onIdle();
        };
    }
    const int code = DesktopRun(first, tail.c_str(), 1, host);
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    ScreenClose();
    if (DesktopTaskLeftRunning())
        std::fprintf(stderr, "%s: a program did not end and was left running\n", app.name);
    if (shotFailed) {
        std::fprintf(stderr, "%s: cannot write %s\n", app.name, config.screenshot.c_str());
        return Finish(1);
    }
    if (!sawIdle && host.onIdle) {
        const std::string what = !config.script.empty() ? "the script did not run"
                                                        : "no screenshot written to " + config.screenshot.string();
        std::fprintf(stderr, "%s: the program ended before the desktop was first idle; %s\n", app.name,
                     what.c_str());
        return Finish(1);
    }
    if (AutomationExitCode() != 0) return Finish(1);
    return Finish(code < 0 ? 1 : code);
}
