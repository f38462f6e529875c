// The main message loop, its first idle moment and the idle turn.
#include <algorithm>

#include "editor/selection/selection.h"
#include "editor/settings/settings.h"
#include "editor/tools/tools.h"
#include "kernel/clock.h"
#include "kernel/module.h"
#include "kernel/strings.h"
#include "kernel/task.h"
#include "shell.h"
#include "startup_internal.h"

namespace fotrel {

namespace {

constexpr WORD MENU_ID_EXIT_ITEM = 4208;
constexpr WORD RECENT_FIRST = 4113;

// A window of a peer program counts only when its task runs that program.
bool PeerWindowExists(const char* windowClass, const char* moduleName) noexcept
{
    const HWND window = FindWindow(windowClass, nullptr);
    if (!window) return false;
    if (!moduleName) return true;
    const ModuleDesc* module = ModuleOfTask(GetWindowTask(window));
    return module && module->moduleName && lstrcmpi(module->moduleName, moduleName) == 0;
}

// The first time the queue is empty: focus, logo, the command line's files,
// the tool windows and the recent files.
void FirstIdle(const char* cmdLine) noexcept
{
    ShellState& s = Shell();
    if (s.frameWindow && IsWindow(s.frameWindow)) SetFocus(s.frameWindow);
    if (LogoWanted()) ShowLogo();
    if (cmdLine && *cmdLine) ParseCommandLine(cmdLine, 1);
    // The floating tool window, the colour panel, the tool box and the status bar.
    if (s.toolWindow && IsWindow(s.toolWindow) && s.toolBarShown) ShowWindow(s.toolWindow, SW_SHOWNA);
    if (s.statusBar && IsWindow(s.statusBar) && s.statusLineShown) ShowWindow(s.statusBar, SW_SHOWNA);
    if (s.colorPanel && IsWindow(s.colorPanel) && s.colorPaletteShown) ShowWindow(s.colorPanel, SW_SHOWNA);
    if (s.frameWindow && IsWindow(s.frameWindow)) {
        // The frame lays out the windows it now shows.
        RECT client{};
        GetClientRect(s.frameWindow, &client);
        if (s.toolBox && IsWindow(s.toolBox)) {
            const bool panel = s.colorPanel && IsWindow(s.colorPanel) && IsWindowVisible(s.colorPanel);
            ToolBoxPlace(s.frameWindow, int16_t(client.right - (panel ? ColorPanel().layout->width : 0)));
            ShowWindow(s.toolBox, SW_SHOWNA);
            BringWindowToTop(s.toolBox);
        }
        if (!IsIconic(s.frameWindow))
            SendMessage(s.frameWindow, WM_SIZE, SIZE_RESTORED,
                        MAKELPARAM(WORD(client.right), WORD(client.bottom)));
        LoadRecentFiles(GetMenu(s.frameWindow), RECENT_FIRST, EditorIniPath(), MENU_ID_EXIT_ITEM);
    }
}

// Waits up to ms while the queue stays empty; the first message ends the wait.
constexpr UINT OUTLINE_WAIT_TIMER = 3;   // the frame's timer of the outline's idle wait
constexpr DWORD OUTLINE_SHORTEST_WAIT = 10;

// Waits until a message arrives or ms pass. The wait is a timer on the
// frame and a wait for the next message, so that the desktop (and its
// virtual clock) sees the program waiting; a wait of 0 still waits for the
// shortest step, since a loop that never waits would keep every other
// program of the desktop from its turn.
void WaitWhileEmpty(DWORD ms) noexcept
{
    const HWND frame = Shell().frameWindow;
    MSG msg{};
    if (frame && IsWindow(frame) && SetTimer(frame, OUTLINE_WAIT_TIMER, UINT(std::max(ms, OUTLINE_SHORTEST_WAIT)), nullptr)) {
        WaitMessage();
        KillTimer(frame, OUTLINE_WAIT_TIMER);
        return;
    }
    // Without a frame to time the wait, it polls.
    const uint64_t until = ClockNowMs() + ms;
    while (ClockNowMs() < until)
        if (PeekMessage(&msg, HWND{}, 0, 0, PM_NOREMOVE)) return;
}

// Whether the last click on the empty MDI client is remembered yet.
thread_local bool clientClickSeen = false;

}  // namespace

bool LogoWanted() noexcept
{
    const ShellState& s = Shell();
    if (!s.firstInstance || !s.logoAllowed || s.showCommand == SW_SHOWMINNOACTIVE) return false;
    // FILMGRAB's frame, and the video editor's (a program outside the suite,
    // known only by its window class).
    return !PeerWindowExists("FGFrame", "FILMGRAB") && !PeerWindowExists("SPFrame", nullptr);
}

DWORD OutlineWaitMs(int16_t rows) noexcept
{
    if (rows < 15) return 100;
    if (rows < 30) return 50;
    return 0;
}

bool IdleTurn() noexcept
{
    if (CreateQueuedDocWindow()) return true;
    const ShellState& s = Shell();
    if (!s.appActive || !s.activeView || !IsWindow(s.activeView) || s.toolDragActive || s.outlinePaused)
        return false;
    // One step of the moving outline on the view's canvas; the wait is
    // shorter for taller selections, so that a sweep does not crawl.
    const HWND canvas = HWND(WORD(ViewGetInfo(s.activeView, VI_CANVAS)));
    const int16_t rows = SelAntsStep(canvas);
    if (rows == 0) return false;
    WaitWhileEmpty(OutlineWaitMs(rows));
    return true;
}

bool MainLoopPreTranslate(MSG& msg) noexcept
{
    ShellState& s = Shell();
    if (s.stitchMode) return false;
    const bool onClient = s.mdiClient && msg.hwnd == s.mdiClient;
    if (onClient && msg.message == WM_LBUTTONDOWN) {
        const DWORD time = DWORD(msg.time);
        if (clientClickSeen && time - s.lastClientClick <= s.doubleClickSpeed)
            PostMessage(s.statusBar, WM_LBUTTONDBLCLK, 0, 0);
        s.lastClientClick = time;
        clientClickSeen = true;
    } else if (onClient && msg.message == WM_LBUTTONDBLCLK) {
        PostMessage(s.statusBar, WM_LBUTTONDBLCLK, 0, 0);
    }
    if ((msg.message == WM_NCMOUSEMOVE || (onClient && msg.message == WM_MOUSEMOVE)) && !s.toolDragActive)
        StatusText(-1, "");
    if (s.mdiClient && TranslateMDISysAccel(s.mdiClient, &msg)) return true;
    if (s.frameWindow && s.accelerators && TranslateAccelerator(s.frameWindow, s.accelerators, &msg)) {
        s.menuOpen = false;
        s.outlinePaused = false;
        PaintDeferFlush(FALSE);
        return true;
    }
    return false;
}

int MainLoop(const char* cmdLine) noexcept
{
    clientClickSeen = false;
    MSG msg{};
    // Until the queue is first empty, messages are dispatched plainly.
    for (;;) {
        if (!PeekMessage(&msg, HWND{}, 0, 0, PM_NOREMOVE)) break;
        if (!GetMessage(&msg, HWND{}, 0, 0)) return int(msg.wParam);
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    FirstIdle(cmdLine);

    for (;;) {
        if (!PeekMessage(&msg, HWND{}, 0, 0, PM_NOREMOVE)) {
            // With nothing to create or step, the loop waits for the next
            // message instead of polling.
            if (!IdleTurn()) WaitMessage();
            continue;
        }
        if (!GetMessage(&msg, HWND{}, 0, 0)) break;
        if (MainLoopPreTranslate(msg)) continue;
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    return int(msg.wParam);
}

}  // namespace fotrel
