// FRGRAB.EXE: the command line ("H" shows the panel, "U" waits for the
// editor, anything else registers the plug-in in WIN.INI), the hidden
// FRGRAB frame window and the message loop, in which the panel's messages
// pass IsDialogMessage first.
#include <cstring>

#include "editor/helper/helper.h"
#include "kernel/memory.h"
#include "kernel/module.h"
#include "kernel/resource.h"
#include "plugins/help/help.h"
#include "screen_internal.h"
#include "user/user.h"

// Runs the plug-in as a program: the command line decides between a short registration run and a
// message loop that serves the editor and the panel. The editor reaches the loop through
// HELPERMSG_START to the frame window, upon which OnStart notes the editor, shows the panel and
// answers. State lives in one GrabState, which code here and in the panel gets through Grab().
// Destroying the frame or the panel posts the quit message that ends the loop, after which the
// libraries are freed.
DECLARE_RESOURCE_SET(FRGRAB);

namespace frgrab {

using namespace plugcommon;
using namespace fotrel;

namespace {

constexpr char REGISTRATION_SECTION[] = "Norix";
constexpr char REGISTRATION_TAIL[] = "FRGRAB.EXE;FRGRAB;1";
constexpr DWORD START_BLOCK_BYTES = sizeof(AcquireStartBlock);

// Stands in when ModuleInstanceData gives no block, so that Grab() can return a reference in every
// case.
GrabState looseState{};

// Registers FRGRAB in WIN.INI [Norix] as an import module, once.
void RegisterSelfAsPlugin(HINSTANCE instance) noexcept
{
    char entry[128] = "";
    if (LoadString(instance, IDS_REGISTRATION, entry, sizeof entry) <= 0) return;
    // sizeof counts the tail's closing zero: 19 characters make 20 bytes, so a loaded text of up
    // to 108 characters still fits the 128.
    if (std::strlen(entry) + sizeof REGISTRATION_TAIL > sizeof entry) return;
    std::strcat(entry, REGISTRATION_TAIL);
    RegistrationAdd(nullptr, REGISTRATION_SECTION, "ImportModules", "IM", entry, RegisterMatch::Contains,
                    "FRGRAB");
}

// lParam carries the editor's window in its low word and a global memory block in its high word.
void OnStart(HWND frame, LPARAM lParam) noexcept
{
    GrabState& g = Grab();
    const HWND editor = HWND(LOWORD(DWORD(lParam)));
    const HGLOBAL block = HGLOBAL(HIWORD(DWORD(lParam)));
    // The block's contents are not read. It is freed before the editor is checked, so a bad window
    // handle does not leak it; a block smaller than the start block is left alone.
    if (block && GlobalSize(block) >= START_BLOCK_BYTES) GlobalFree(block);
    if (!editor || !IsWindow(editor)) return;
    g.editor = editor;
    PanelShow(frame);
    // The answer carries the frame in its high word and goes out after PanelShow has returned.
    SendMessage(editor, HELPERMSG_DONE, 0, MAKELONG(0, WORD(frame)));
}

bool CreateFrame(GrabState& g) noexcept
{
    // The application name is loaded here just to prove that it exists; the text itself is
    // dropped.
    char probe[84];
    if (LoadString(g.instance, IDS_CLASS, g.className, sizeof g.className) <= 0 ||
        LoadString(g.instance, IDS_NO_MEMORY, g.noMemory, sizeof g.noMemory) <= 0 ||
        LoadString(g.instance, IDS_IMPORTING, g.importing, sizeof g.importing) <= 0 ||
        LoadString(g.instance, IDS_APP_NAME, probe, sizeof probe) <= 0)
        return false;
    g.arrowCursor = LoadCursor(HINSTANCE{}, MAKEINTRESOURCE(IDC_ARROW));
    g.waitCursor = LoadCursor(HINSTANCE{}, MAKEINTRESOURCE(IDC_WAIT));
    g.screenWidth = GetSystemMetrics(SM_CXSCREEN);
    g.screenHeight = GetSystemMetrics(SM_CYSCREEN);
    WNDCLASS wc{};
    wc.lpfnWndProc = WNDPROCFRAME;
    wc.hInstance = g.instance;
    wc.hCursor = g.arrowCursor;
    wc.lpszClassName = g.className;
    if (!RegisterClass(&wc)) return false;
    // Created without WS_VISIBLE and not shown later: the frame is there to receive messages.
    g.frame = CreateWindow(g.className, g.className, WS_OVERLAPPEDWINDOW, 0, 0, 100, 50, HWND{}, HMENU{},
                           g.instance, nullptr);
    return g.frame != HWND{};
}

// The first character of the command line, blanks before it skipped.
char CommandOf(const char* line) noexcept
{
    if (!line) return 0;
    while (*line == ' ' || *line == '\t') ++line;
    const char c = *line;
    // Lower-case letters are raised, so "  h" gives 'H'. An empty line gives 0, which the caller
    // treats as a request to register.
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

int FrgrabWinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int) noexcept
{
    PlugSetProgram(PlugProgram::Grab);
    GrabState& g = Grab();
    g.instance = instance;
    // This test comes before the command is looked at, so a second start does not register either.
    if (previous) {
        // The running instance's panel comes to the front; this one ends.
        GetInstanceData(previous, reinterpret_cast<BYTE*>(&g.panel), int16_t(sizeof g.panel));
        const HWND panel = g.panel;
        // The handle belongs to the other instance and must not stay in this one's state.
        g.panel = HWND{};
        if (panel && IsWindow(panel)) {
            ShowWindow(panel, SW_SHOWNORMAL);
            SetActiveWindow(panel);
        }
        return 0;
    }
    const char command = CommandOf(commandLine);
    if (command != 'H' && command != 'U') {
        RegisterSelfAsPlugin(instance);
        return 0;
    }
    if (!CreateFrame(g)) {
        PlugMessage(HWND{}, IDS_APP_NAME, IDS_INIT_FAILED);
        return 0;
    }
    const HINSTANCE help = LoadLibrary("FRHELP.DLL");
    // Values below 32 are LoadLibrary's error codes. The library is optional: without it g.help
    // stays null and GrabPxMisc returns 0.
    if (WORD(help) >= 32) g.help = help;
    // "H": the panel at once, owned by the desktop.
    if (command == 'H') PanelShow(HWND{});
    MSG msg{};
    while (GetMessage(&msg, HWND{}, 0, 0)) {
        // A message that IsDialogMessage has handled is already dispatched and must not be
        // dispatched again.
        if (g.panel && IsWindow(g.panel) && IsDialogMessage(g.panel, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    // The loop may also end through the panel's WM_DESTROY, with the frame still standing.
    if (g.frame && IsWindow(g.frame)) DestroyWindow(g.frame);
    if (g.kbtrap) FreeLibrary(g.kbtrap);
    if (g.help) FreeLibrary(g.help);
    g.kbtrap = g.help = HINSTANCE{};
    return int(msg.wParam);
}

const ModuleExport EXPORTS[] = {
    {"WNDPROCFRAME", 1, ModuleExportProc(WNDPROCFRAME)},
    {"SHOWDLGPROC", 3, ModuleExportProc(SHOWDLGPROC)},
    {"ABOUTDLGPROC", 4, ModuleExportProc(ABOUTDLGPROC)},
    {"ENUMCHILDS", 5, ModuleExportProc(ENUMCHILDS)},
};

}  // namespace

GrabState& Grab() noexcept
{
    GrabState* state = ModuleInstanceData<GrabState>();
    return state ? *state : looseState;
}

// Looks the entry up by ordinal at each call. A result of 0 may come from the library or mean that
// the library or its entry is absent.
WORD GrabPxMisc(WORD type, WORD a, WORD value, DWORD flag) noexcept
{
    const HINSTANCE library = Grab().help;
    if (!library) return 0;
    const auto pxmisc =
        reinterpret_cast<frhelp::PxMiscProc>(GetProcAddress(library, MAKEINTRESOURCE(frhelp::ORD_PXMISC)));
    return pxmisc ? pxmisc(type, a, value, flag) : 0;
}

LRESULT WNDPROCFRAME(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    switch (message) {
        case WM_DESTROY:
            // Clearing the handle keeps the clean-up after the loop from destroying the frame
            // twice.
            if (Grab().frame == window) Grab().frame = HWND{};
            PostQuitMessage(0);
            return 0;
        case WM_CLOSE:
            return 0;  // the editor posts it after each start; the plug-in keeps running
        case HELPERMSG_START:
            OnStart(window, lParam);
            return 0;
        default:
            return DefWindowProc(window, message, wParam, lParam);
    }
}

void RegisterModule() noexcept
{
    static const ModuleDesc FRGRAB_MODULE{FRGRAB_FILE,      "FRGRAB", MODULE_PROGRAM, FrgrabWinMain,
                                          nullptr,          nullptr,  EXPORTS,        ResourceSet_FRGRAB(),
                                          sizeof(GrabState)};
    ModuleRegisterBuiltin(FRGRAB_MODULE);
}

}  // namespace frgrab
