// The installer's executable: the desktop's options, the desktop, and NXINS as its first program.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "installer/installer.h"
#include "windows.h"

namespace {

constexpr char INSTALLER_FILE[] = "A:\\NXINS.EXE";

std::filesystem::path DefaultRoot()
{
    if (const char* root = std::getenv("FOTREL_SUITE_ROOT"); root && *root) return root;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : ".") / ".local/share/fotrel-suite";
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    DesktopConfig config = Desktop();
    std::vector<std::string> rest;
    std::string error;
    if (!ParseDesktopOptions(args, config, rest, error)) {
        std::fprintf(stderr, "nxins: %s\n", error.c_str());
        return 2;
    }
    if (config.root.empty()) config.root = DefaultRoot();
    std::string tail;
    for (const std::string& a : rest) tail += (tail.empty() ? "" : " ") + a;

    nxins::InsRegisterModule();
    if (!DesktopStart(config)) {
        std::fprintf(stderr, "nxins: the desktop does not start\n");
        return 1;
    }
    // A new root gets the default disks at once, with the distribution disk in A:.
    if (!DosFirstStart()) {
        std::fprintf(stderr, "nxins: cannot lay out the desktop's disks in %s\n", config.root.c_str());
        DesktopStop();
        return 1;
    }
    // The installer runs from its distribution disk, so that it knows where
    // its script and files are (and copies itself off the removable disk).
    const ModuleDesc* module = nullptr;
    if (ModuleFromFile(INSTALLER_FILE, &module) != 0 || module != &nxins::InsModule()) {
        std::fprintf(stderr, "nxins: no installer disk in drive A: (%s)\n", INSTALLER_FILE);
        DesktopStop();
        return 1;
    }
    DesktopHost host;
    if (!ScreenOpen(config)) {
        std::fprintf(stderr, "nxins: the display does not open\n");
        DesktopStop();
        return 1;
    }
    host.pump = [] { ScreenPump(); };
    bool shotFailed = false;
    if (config.headless && !config.screenshot.empty()) {
        host.onIdle = [&] {
            shotFailed = !ScreenWritePng(config.screenshot);
            return true;
        };
    }
    const int code = DesktopRun(module, tail.c_str(), 1, host);
    ScreenClose();
    if (shotFailed) {
        std::fprintf(stderr, "nxins: cannot write %s\n", config.screenshot.c_str());
        return 1;
    }
    return code < 0 ? 1 : code;
}
