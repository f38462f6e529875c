// The editor's executable: the desktop's options, the desktop, and the editor as its first program.
#include <string>

#include "common/app_host.h"
#include "outside/outside.h"
#include "plugins/help/help.h"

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

}  // namespace fotrel

int main(int argc, char** argv)
{
    // The editor registers FOTREL.EXE once it is built; until then the placeholder does.
    AppSpec app{"fotrel",
                 [] {
                     // The programs and libraries the editor starts and loads.
                     frhelp::RegisterModule();
                     outside::RegisterAll();
                     if (!ModuleFind("FOTREL.EXE")) ModuleRegisterBuiltin(fotrel::PLACEHOLDER_MODULE);
                 },
                 [](std::string& error) -> const ModuleDesc* {
                     const ModuleDesc* first = ModuleFind("FOTREL.EXE");
                     if (!first) error = "no FOTREL.EXE module";
                     return first;
                 }};
    return AppMain(argc, argv, app);
}
