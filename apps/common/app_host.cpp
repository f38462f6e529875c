// The executables' common start: options, root, disks, display and the host loop.
#include "app_host.h"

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
    host.pump = [] { ScreenPump(); };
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
    const int code = DesktopRun(first, tail.c_str(), 1, host);
    ScreenClose();
    if (shotFailed) {
        std::fprintf(stderr, "%s: cannot write %s\n", app.name, config.screenshot.c_str());
        return 1;
    }
    if (AutomationExitCode() != 0) return 1;
    return code < 0 ? 1 : code;
}
