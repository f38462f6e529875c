// FRTWAIN.EXE: the single-instance program with its hidden TWAINFR window,
// its 3-second timer and its message loop, in which every message passes
// the TWAIN event filter first; the editor starts its commands with
// HELPERMSG_START and ends it with PLUGCMD_CLOSE.
#include <cstring>

#include "kernel/memory.h"
#include "kernel/module.h"
#include "kernel/resource.h"
#include "plugins/help/help.h"
#include "twain_internal.h"
#include "user/user.h"

DECLARE_RESOURCE_SET(FRTWAIN);

namespace frtwain {

using namespace plugcommon;
using namespace fotrel;

namespace {

constexpr char HELP_LIBRARY[] = "FRHELP.DLL";
constexpr DWORD START_BLOCK_BYTES = sizeof(AcquireStartBlock);

TwainState looseState{};

// HELPERMSG_START: the editor's frame in the low word of lParam, the start
// block in the high word.
void OnStart(HWND window, WPARAM wParam, LPARAM lParam) noexcept
{
    TwainState& t = Twain();
    const HWND editor = HWND(LOWORD(DWORD(lParam)));
    const HGLOBAL block = HGLOBAL(HIWORD(DWORD(lParam)));
    // The start block is the receiver's to free; only a block of its size is taken for one.
    if (block && GlobalSize(block) >= START_BLOCK_BYTES) GlobalFree(block);
    if (!editor || !IsWindow(editor)) return;
    t.editor = editor;
    SendMessage(editor, HELPERMSG_DONE, 0, MAKELONG(0, WORD(window)));
    TwainRunCommand(int16_t((wParam & 0xFF) - '1'), editor);
}

void OnClose(HWND window) noexcept
{
    TwainShutSource();
    TwainCloseDsm();
    KillTimer(window, TIMER_SOURCE);
    DestroyWindow(window);
}

WORD PxMisc(WORD type, WORD a, WORD value, DWORD flag) noexcept
{
    const HINSTANCE library = Twain().helpLibrary;
    if (!library) return 0;
    const auto pxmisc =
        reinterpret_cast<frhelp::PxMiscProc>(GetProcAddress(library, MAKEINTRESOURCE(frhelp::ORD_PXMISC)));
    return pxmisc ? pxmisc(type, a, value, flag) : 0;
}

bool LoadTexts(TwainState& t) noexcept
{
    return LoadString(t.instance, IDS_CLASS, t.className, sizeof t.className) > 0 &&
           LoadString(t.instance, IDS_APP_NAME, t.appName, sizeof t.appName) > 0 &&
           LoadString(t.instance, IDS_NO_MEMORY, t.noMemory, sizeof t.noMemory) > 0;
}

// Step 1 of the start: texts, screen, cursors, the class and the window.
bool CreateFrame(TwainState& t) noexcept
{
    if (!LoadTexts(t)) return false;
    t.screenWidth = GetSystemMetrics(SM_CXSCREEN);
    t.screenHeight = GetSystemMetrics(SM_CYSCREEN);
    t.arrowCursor = LoadCursor(HINSTANCE{}, MAKEINTRESOURCE(IDC_ARROW));
    t.waitCursor = LoadCursor(HINSTANCE{}, MAKEINTRESOURCE(IDC_WAIT));
    WNDCLASS wc{};
    wc.lpfnWndProc = WNDPROCFRAME;
    wc.hInstance = t.instance;
    wc.hCursor = t.arrowCursor;
    wc.lpszClassName = t.className;
    if (!RegisterClass(&wc)) return false;
    t.window = CreateWindow(t.className, t.className, WS_OVERLAPPEDWINDOW, 0, 0, 100, 50, HWND{}, HMENU{},
                            t.instance, nullptr);
    return t.window != HWND{};
}

int FrtwainWinMain(HINSTANCE instance, HINSTANCE previous, LPSTR, int) noexcept
{
    if (previous) return 0;
    PlugSetProgram(PlugProgram::Twain);
    TwainState& t = Twain();
    t.instance = instance;
    if (!CreateFrame(t)) {
        PlugMessage(HWND{}, IDS_APP_NAME, IDS_INIT_FAILED);
        return 0;
    }
    if (!TwainInitIdentity()) {
        PlugMessage(HWND{}, IDS_APP_NAME, IDS_NO_STRING);
        DestroyWindow(t.window);
        return 0;
    }
    LoadTwainDsm();
    const HINSTANCE help = LoadLibrary(HELP_LIBRARY);
    if (WORD(help) >= 32) t.helpLibrary = help;
    PxMisc(frhelp::PXMISC_REGISTER, WORD(t.window), PLUGCMD_CLOSE, 1);
    MSG msg{};
    while (GetMessage(&msg, HWND{}, 0, 0)) {
        if (TwainEventFilter(&msg, t.editor)) continue;
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    // Ended with the source still open (the session's end): it is closed, so
    // that it frees what it keeps, and the manager after it.
    TwainShutSource();
    TwainCloseDsm();
    if (t.helpLibrary) FreeLibrary(t.helpLibrary);
    t.helpLibrary = HINSTANCE{};
    return int(msg.wParam);
}

const ModuleExport EXPORTS[] = {
    {"WNDPROCFRAME", 1, ModuleExportProc(WNDPROCFRAME)},
};

}  // namespace

TwainState& Twain() noexcept
{
    TwainState* state = ModuleInstanceState<TwainState>();
    return state ? *state : looseState;
}

LRESULT WNDPROCFRAME(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    switch (message) {
        case WM_CREATE:
            SetTimer(window, TIMER_SOURCE, TIMER_SOURCE_MS, nullptr);
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        case WM_CLOSE:
            return 0;  // the editor posts it after each start; the plug-in keeps running
        case WM_COMMAND:
            if (wParam == PLUGCMD_CLOSE) OnClose(window);
            return 0;
        case HELPERMSG_START:
            OnStart(window, wParam, lParam);
            return 0;
        default:
            return DefWindowProc(window, message, wParam, lParam);
    }
}

void RegisterModule() noexcept
{
    static const ModuleDesc FRTWAIN_MODULE{
        FRTWAIN_FILE,          "FRTWAIN", MODULE_PROGRAM, FrtwainWinMain, nullptr, nullptr, EXPORTS,
        ResourceSet_FRTWAIN(), 0};
    ModuleRegisterBuiltin(FRTWAIN_MODULE);
}

}  // namespace frtwain
