// The editor's executable: the desktop's options, the desktop, and the editor as its first program.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "windows.h"

namespace fotrel {

// Stands in for the editor until it is built: a frame window titled as the
// editor's, which ends the program when it is closed.
LRESULT PlaceholderProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept
{
    switch (msg) {
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

int PlaceholderMain(HINSTANCE instance, HINSTANCE prevInstance, LPSTR cmdLine, int show) noexcept
{
    (void)cmdLine;
    if (!prevInstance) {
        WNDCLASS wc{};
        wc.lpfnWndProc = PlaceholderProc;
        wc.hInstance = instance;
        wc.hbrBackground = HBRUSH(WORD(5 + 1));   // COLOR_WINDOW + 1
        wc.lpszClassName = "FotrelFrame";
        if (!RegisterClass(&wc)) return 1;
    }
    const HWND frame = CreateWindow("FotrelFrame", "Fotrel Pro", WS_OVERLAPPEDWINDOW, 20, 20, 600, 440, HWND{},
                                    HMENU{}, instance, nullptr);
    if (!frame) return 1;
    ShowWindow(frame, int16_t(show));
    MSG msg{};
    while (GetMessage(&msg, HWND{}, 0, 0)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    return int(msg.wParam);
}

const ModuleDesc PLACEHOLDER_MODULE{"FOTREL.EXE", "FOTREL", MODULE_PROGRAM, PlaceholderMain, nullptr, nullptr,
                                    {}, nullptr, 0};

std::filesystem::path DefaultRoot()
{
    if (const char* root = std::getenv("FOTREL_SUITE_ROOT"); root && *root) return root;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : ".") / ".local/share/fotrel-suite";
}

}  // namespace fotrel

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    DesktopConfig config = Desktop();
    std::vector<std::string> rest;
    std::string error;
    if (!ParseDesktopOptions(args, config, rest, error)) {
        std::fprintf(stderr, "fotrel: %s\n", error.c_str());
        return 2;
    }
    if (config.root.empty()) config.root = fotrel::DefaultRoot();
    std::string tail;
    for (const std::string& a : rest) tail += (tail.empty() ? "" : " ") + a;

    // The editor registers FOTREL.EXE once it is built; until then the placeholder does.
    const ModuleDesc* first = ModuleFind("FOTREL.EXE");
    if (!first) {
        ModuleRegisterBuiltin(fotrel::PLACEHOLDER_MODULE);
        first = &fotrel::PLACEHOLDER_MODULE;
    }
    if (!DesktopStart(config)) {
        std::fprintf(stderr, "fotrel: the desktop does not start\n");
        return 1;
    }
#if __has_include("dos/dos.h")
    // A new root gets the default disks at once, so the suite is there to run.
    if (!DosFirstStart()) {
        std::fprintf(stderr, "fotrel: cannot lay out the desktop's disks in %s\n", config.root.c_str());
        DesktopStop();
        return 1;
    }
#endif
    DesktopHost host;
#if __has_include("screen/screen.h")
    if (!ScreenOpen(config)) {
        std::fprintf(stderr, "fotrel: the display does not open\n");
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
#endif
    const int code = DesktopRun(first, tail.c_str(), 1, host);
#if __has_include("screen/screen.h")
    ScreenClose();
    if (shotFailed) {
        std::fprintf(stderr, "fotrel: cannot write %s\n", config.screenshot.c_str());
        return 1;
    }
#endif
    return code < 0 ? 1 : code;
}
