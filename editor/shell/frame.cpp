// The frame window: its procedure, the layout of its children, closing the
// program, the session end, activation, palettes, the clipboard-viewer
// chain and the messages of the helper programs.
#include <cstring>

#include "editor/display/display.h"
#include "editor/files/files.h"
#include "editor/helper/helper.h"
#include "editor/processing/stitch/stitch.h"
#include "editor/processing/tone/tone.h"
#include "editor/settings/settings.h"
#include "editor/print/print.h"
#include "editor/tools/tools.h"
#include "editor/edit/edit.h"
#include "frame_internal.h"
#include "gdi/gdi.h"
#include "kernel/memory.h"
#include "kernel/module.h"
#include "kernel/task.h"
#include "kernel/task_hooks.h"
#include "outside/outside.h"
#include "status_internal.h"

namespace fotrel {

namespace {

// Fallback state for code that runs without a module instance: Frame() hands it out when
// ModuleInstanceState has none. Being thread_local, each thread has its own copy.
thread_local FrameState looseFrame{};

// Resets only the calling thread's fallback copy; state that belongs to a module instance is not
// touched here.
void FrameReset() noexcept
{
    looseFrame = FrameState{};
}
const DesktopResetHookRegistration resetFrame(FrameReset, HOOK_ORDER_MEMORY - 2);

constexpr DWORD MDI_CLIENT_STYLE =
    WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_VSCROLL | WS_HSCROLL;
constexpr WORD PXMISC_CLOSE_ALL = 1000;
constexpr size_t FORWARDED_PATH_BYTES = 256;

// IsWindowVisible also fails when a parent is hidden, so a bar whose own style says visible still
// counts as not shown then, and FrameLayout reserves no room for it.
bool Shown(HWND window) noexcept
{
    return window && IsWindow(window) && IsWindowVisible(window);
}

// The outer width, borders included, which is what MoveWindow expects back. The rectangle is in
// screen coordinates, but the difference does not depend on the position. If the call fails, the
// zeroed rectangle gives 0.
int16_t WindowWidth(HWND window) noexcept
{
    RECT r{};
    GetWindowRect(window, &r);
    return int16_t(r.right - r.left);
}

int16_t WindowHeight(HWND window) noexcept
{
    RECT r{};
    GetWindowRect(window, &r);
    return int16_t(r.bottom - r.top);
}

// The one condition for both loading and restoring the VGA ramp, so activation, deactivation and
// the end of a helper run agree on when the ramp matters.
bool ActiveViewIsGrayOnVga() noexcept
{
    const HWND view = Shell().activeView;
    return view && IsWindow(view) && DispState().onVga && ViewImageType(view) == IMAGE_GRAY;
}

// DefFrameProc needs a live MDI client. Messages that come before FrameOnCreate has made it, or
// after FrameOnClose has cleared the handle, go to DefWindowProc instead.
LRESULT Default(HWND frame, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    const HWND client = Shell().mdiClient;
    if (!client || !IsWindow(client)) return DefWindowProc(frame, message, wParam, lParam);
    return DefFrameProc(frame, client, message, wParam, lParam);
}

// Returning -1 makes the creation of the frame fail. The clipboard chain is joined only once the
// MDI client exists, so on that path inViewerChain stays false and FrameOnDestroy has no chain to
// leave.
LRESULT FrameOnCreate(HWND frame) noexcept
{
    ShellState& s = Shell();
    // Stored here because messages reach the frame before CreateWindow returns its handle to the
    // caller. A handle that is already set is kept.
    if (!s.frameWindow) s.frameWindow = frame;
    CLIENTCREATESTRUCT client{};
    // The MDI client appends the titles of the open documents to this menu and numbers them
    // upwards from idFirstChild.
    client.hWindowMenu = GetSubMenu(GetMenu(frame), MENU_WINDOW);
    client.idFirstChild = CMD_FIRST_CHILD;
    s.mdiClient = CreateWindow("MDIClient", nullptr, MDI_CLIENT_STYLE, 0, 0, 0, 0, frame,
                               HMENU(MDI_CLIENT_ID), s.instance, &client);
    if (!s.mdiClient) return -1;
    FrameState& f = Frame();
    f.nextViewer = SetClipboardViewer(frame);
    // A flag of its own is needed because a null nextViewer is a valid answer: it means the frame
    // is the last viewer in the chain.
    f.inViewerChain = true;
    return 0;
}

// The colour panel at the right, the floating tool window at the left, the
// status bar along the bottom and the MDI client in what is left.
void FrameLayout(HWND frame, WPARAM type, int16_t width, int16_t height) noexcept
{
    ShellState& s = Shell();
    FrameState& f = Frame();
    // fullScreenSeen is a latch: it is set by a layout during full screen, and the first layout
    // afterwards clears it and shows or hides the bars as the user's switches say. This must come
    // before the Shown() tests below, or the bars would be measured in their full-screen state.
    if (s.fullScreenActive) {
        f.fullScreenSeen = true;
    } else if (f.fullScreenSeen) {
        f.fullScreenSeen = false;
        for (auto [window, shown] :
             {std::pair{s.toolWindow, s.toolBarShown}, std::pair{s.colorPanel, s.colorPaletteShown},
              std::pair{s.statusBar, s.statusLineShown}})
            if (window && IsWindow(window)) ShowWindow(window, shown ? SW_SHOW : SW_HIDE);
    }

    // left, right and bottom shrink as each bar takes its strip. In a 640 by 480 frame with a 100
    // wide colour panel, a 60 wide tool window and a 20 high status bar they end as 60, 540 and
    // 460, so the client gets 480 by 460 at x = 60.
    int16_t left = 0, right = width, bottom = height;
    if (Shown(s.colorPanel)) {
        const int16_t w = WindowWidth(s.colorPanel);
        MoveWindow(s.colorPanel, int16_t(width - w), 0, w, height, TRUE);
        right = int16_t(width - w);
    }
    const bool toolShown = Shown(s.toolWindow);
    if (toolShown) {
        const int16_t w = WindowWidth(s.toolWindow);
        MoveWindow(s.toolWindow, 0, 0, w, height, TRUE);
        s.toolWindowHeight = height;
        left = w;
    }
    if (Shown(s.statusBar)) {
        // The bar is made 1 pixel high; its own height comes from its font.
        const int16_t h = Status().barHeight > 0 ? Status().barHeight : WindowHeight(s.statusBar);
        MoveWindow(s.statusBar, 0, int16_t(height - h), width, h, TRUE);
        // The side windows were given the full height and overlap the bar's strip at the bottom,
        // so the bar is raised above them.
        SetWindowPos(s.statusBar, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        bottom = int16_t(height - h);
    }
    if (!s.mdiClient || !IsWindow(s.mdiClient)) return;
    // Clamped because the bars can be wider than a small frame. With width 200, a panel of 150 and
    // a tool window of 80, right is 50 and left is 80; the -30 would turn into 65506 when packed
    // as a WORD below.
    const int16_t clientWidth = int16_t(right > left ? right - left : 0);
    const int16_t clientHeight = int16_t(bottom > 0 ? bottom : 0);
    // DefFrameProc places the client at the frame's origin with the size in lParam, which fits
    // only while nothing stands at the left. With the tool window shown the client needs an x
    // offset, so it is moved directly.
    if (toolShown)
        MoveWindow(s.mdiClient, left, 0, clientWidth, clientHeight, TRUE);
    else
        DefFrameProc(frame, s.mdiClient, WM_SIZE, type, MAKELPARAM(WORD(clientWidth), WORD(clientHeight)));
}

// Shared by FrameOnClose and FrameOnQueryEndSession, so a stitch in progress, a modal dialog or an
// open message box holds up both ways out.
bool BusyForClosing() noexcept
{
    const ShellState& s = Shell();
    return s.stitchMode || s.modalDepth > 0 || s.messageBoxCount > 0;
}

// A refusal works by returning without DestroyWindow; WM_CLOSE is not passed to the default
// procedure, which would destroy the frame. The tests and the question to the user come first, and
// nothing is torn down until they have passed.
LRESULT FrameOnClose(HWND frame) noexcept
{
    ShellState& s = Shell();
    if (s.fullScreenActive) {
        MessageBeep(0);
        return 1;
    }
    if (BusyForClosing()) {
        ShowBusyMessage();
        return 1;
    }
    // The document and the frame go back to normal size before the user is asked and before
    // SaveUiSettings runs. If the user then cancels, they stay restored.
    if (s.activeView && IsWindow(s.activeView) && IsZoomed(s.activeView))
        SendMessage(s.mdiClient, WM_MDIRESTORE, WPARAM(WORD(s.activeView)), 0);
    if (IsZoomed(frame)) ShowWindow(frame, SW_RESTORE);
    // The last point at which closing can be called off: a result of 0 leaves all documents open.
    if (s.docWindowCount > 0 && !QueryCloseDocWindows()) return 1;

    // Set before the first window goes, because destroying windows brings activation and palette
    // messages. FrameOnActivateApp and the WM_PALETTECHANGED case check it and leave the
    // half-closed documents alone.
    s.closingDown = true;
    CloseAllDocWindows();
    SaveUiSettings();
    HelpPxMisc(PXMISC_CLOSE_ALL, PXMISC_CLOSE_ALL, 0, 0);
    if (s.mdiClient && IsWindow(s.mdiClient)) DestroyWindow(s.mdiClient);
    // Cleared before the frame is destroyed, so that the frame's last messages take the
    // DefWindowProc branch in Default(). DestroyWindow sends WM_DESTROY at once, and
    // FrameOnDestroy runs inside that call.
    s.mdiClient = HWND{};
    DestroyWindow(frame);
    // The tool box shows no buttons, so it has no button brushes to delete.
    return 0;
}

void FrameOnDestroy(HWND frame) noexcept
{
    ShellState& s = Shell();
    FrameState& f = Frame();
    // The frame must unlink itself while its handle is still valid; otherwise the viewer before it
    // would go on forwarding to a window that no longer exists.
    if (f.inViewerChain) {
        ChangeClipboardChain(frame, f.nextViewer);
        f.inViewerChain = false;
        f.nextViewer = HWND{};
    }
    if (s.helpUsed) WinHelp(frame, s.helpPath, HELP_QUIT, 0);
    PostQuitMessage(0);
}

// Here 0 refuses and 1 agrees, unlike FrameOnClose, which returns 1 when it refuses. This step
// only asks: another program may still veto the session end, so closing and saving wait for
// FrameOnEndSession.
LRESULT FrameOnQueryEndSession() noexcept
{
    ShellState& s = Shell();
    if (s.fullScreenActive) {
        MessageBeep(0);
        return 0;
    }
    if (BusyForClosing()) {
        ShowBusyMessage();
        return 0;
    }
    // Covers just the time of the questions, and is cleared whatever the answer.
    s.systemModal = true;
    const int16_t agreed = QueryCloseDocWindows();
    s.systemModal = false;
    return agreed ? 1 : 0;
}

// A zero argument means the session goes on after all, so nothing may be touched. Otherwise the
// program can be ended as soon as this message returns, so settings are saved and memory is
// released here without counting on WM_CLOSE or WM_DESTROY to follow.
void FrameOnEndSession(WPARAM ending) noexcept
{
    if (!ending) return;
    // A session that ends while stitching by hand: the stitch document lets
    // go of the upper image it shares before the documents are freed.
    if (Shell().stitchMode) StitchManualAbort();
    Shell().closingDown = true;
    CloseAllDocWindows();
    SaveUiSettings();
    DestroyToolWindows();
    FreeScratchStore();
}


// The two branches mirror each other: the status bar's memory timer and the VGA ramp are taken up
// on activation and given back on deactivation. A document window queued in the meantime is
// created on the way in.
void FrameOnActivateApp(BOOL active) noexcept
{
    ShellState& s = Shell();
    if (s.closingDown) return;
    if (active) {
        s.appActive = true;
        if (s.statusBar && IsWindow(s.statusBar))
            SetTimer(s.statusBar, STATUS_MEMORY_TIMER, STATUS_MEMORY_MS, nullptr);
        CreateQueuedDocWindow();
        if (ActiveViewIsGrayOnVga()) VgaRampLoad();
    } else {
        if (s.statusBar && IsWindow(s.statusBar)) KillTimer(s.statusBar, STATUS_MEMORY_TIMER);
        s.appActive = false;
        if (ActiveViewIsGrayOnVga()) VgaRampRestore();
    }
}

// Tries the active view's palette first, replaced by its gamma version for the indexed image types
// unless the system palette is preferred, and then the swatch palette. The result is 1 only when a
// palette was realized; 0 reports that nothing changed.
LRESULT FrameOnQueryNewPalette(HWND frame) noexcept
{
    const ShellState& s = Shell();
    constexpr int16_t DISPLAY_PALETTE_DEVICE = 3;
    if (s.displayClass != DISPLAY_PALETTE_DEVICE) return 0;
    HPALETTE palette{};
    if (s.activeView && IsWindow(s.activeView)) {
        palette = HPALETTE(WORD(ViewGetInfo(s.activeView, VI_VIEW_PALETTE)));
        const int16_t type = ViewImageType(s.activeView);
        const bool indexed = type == IMAGE_INDEXED || type == IMAGE_BLACK_WHITE || type == IMAGE_INDEXED16 ||
                             type == IMAGE_INDEXED8 || type == IMAGE_SCREEN16;
        if (palette && indexed && !Settings().preferences.systemPalette)
            palette = DocGetGammaPalette(s.activeView, palette);
    }
    // The tool box's palette serves when no document shows one.
    if (!palette) palette = SwatchViewPalette();
    if (!palette) return 0;
    const HDC dc = GetDC(frame);
    // FALSE selects it as a foreground palette, so it may claim entries of the system palette. The
    // old palette goes back before the DC is released, while the realized colours stay in effect.
    const HPALETTE old = SelectPalette(dc, palette, FALSE);
    RealizePalette(dc);
    SelectPalette(dc, old, FALSE);
    ReleaseDC(frame, dc);
    return 1;
}

// The low word of lParam is the window that followed the removed one. If the removed window is the
// frame's own neighbour, the frame links to that successor and the message ends here; otherwise it
// is passed on until it reaches the viewer concerned.
void FrameOnChangeCbChain(WPARAM removed, LPARAM lParam) noexcept
{
    FrameState& f = Frame();
    if (HWND(WORD(removed)) == f.nextViewer)
        f.nextViewer = HWND(LOWORD(lParam));
    else if (f.nextViewer)
        SendMessage(f.nextViewer, WM_CHANGECBCHAIN, removed, lParam);
}

// Serves both completion messages; keep is 0 for HELPERMSG_DONE and 1 for HELPERMSG_DONE_KEEP. A
// null block skips only the delivery, and the clean-up below still runs.
void FrameOnHelperDone(WPARAM block, LPARAM lParam, int16_t keep) noexcept
{
    ShellState& s = Shell();
    if (block) HandOverReceive(HGLOBAL(WORD(block)), keep);
    // Only the helper the editor started is closed; the busy flag goes in any case.
    const HWND helper = HWND(HIWORD(lParam));
    if (helper && helper == s.helperWindow && IsWindow(helper)) {
        // Posted rather than sent, so this handler does not wait for the helper to shut down.
        PostMessage(helper, WM_CLOSE, 0, 0);
        s.helperWindow = HWND{};
    }
    // Until this is cleared, the WM_NCHITTEST case answers HTNOWHERE and the frame takes no mouse
    // clicks.
    s.helperBusy = false;
    SelStateChanged();
    if (ActiveViewIsGrayOnVga()) VgaRampLoad();
}

// The adjustments checked under Capture > Post Processing, on the image a
// helper has just delivered.
void FrameOnPostProcess(HWND frame) noexcept
{
    ShellState& s = Shell();
    if (!s.postProcessRequested && !s.postProcessPending) return;
    // Both flags are cleared before the checks, so a request is used up even when it is refused
    // below and a repeated message does not adjust the image twice.
    s.postProcessPending = false;
    s.postProcessRequested = false;
    const HWND window = s.postProcessWindow;
    // The tone commands get no window argument, so the image meant must still be the active one
    // and not be minimised.
    if (!window || !IsWindow(window) || IsIconic(window) || window != s.activeView) {
        ShowMessage(frame, IDS_BUSY, 0, 0);
        return;
    }
    const bool anyChecked = s.optAutoTone || s.optBrightnessContrast || s.optToneAdjust;
    // Black-and-white images are left unadjusted; the user is told so only if an adjustment was
    // actually checked.
    if (ViewImageType(window) == IMAGE_BLACK_WHITE) {
        if (anyChecked) ShowMessage(frame, IDS_POST_BW, 0, 0);
        return;
    }
    SetActiveWindow(frame);
    s.postProcessRunning = true;
    if (s.optAutoTone) ToneAutoAfterScan();
    if (s.optBrightnessContrast) ToneOnCommand(CMD_BRIGHT_CONTRAST);
    if (s.optToneAdjust) ToneOnCommand(CMD_TONE_ADJUST);
    s.postProcessRunning = false;
    // The colour panel's image shows the adjusted colours.
    if (s.colorPanel && IsWindow(s.colorPanel) && IsWindowVisible(s.colorPanel) && ColorPanel().areaPaint)
        InvalidateRect(ColorPanel().areaPaint, nullptr, FALSE);
}

// A second instance's file, opened as if named on the command line; the
// reply is the new window or 0.
LRESULT FrameOnOpenForwarded(HWND frame, LPARAM lParam) noexcept
{
    const HGLOBAL block = HGLOBAL(LOWORD(lParam));
    if (!block) return 0;
    const DWORD size = GlobalSize(block);
    if (size == 0) return 0;
    char path[FORWARDED_PATH_BYTES];
    {
        const char* text = static_cast<const char*>(GlobalLock(block));
        if (!text) return 0;
        // The search stops at the smaller of block and buffer. A 64-byte block holding a
        // 20-character path gives n = 20 and 21 bytes are copied. With a 256-byte buffer the
        // longest path accepted has 255 characters; a longer one gives n == limit and is refused,
        // not cut short.
        const size_t limit = size < sizeof path ? size : sizeof path;
        const size_t n = strnlen(text, limit);
        if (n == limit) {
            GlobalUnlock(block);
            return 0;  // no terminator inside the block
        }
        // Working from a copy lets the block be unlocked before OpenImage runs. The block is not
        // freed here.
        std::memcpy(path, text, n + 1);
        GlobalUnlock(block);
    }
    if (!path[0] || !CheckMemory(1)) return 0;
    return LRESULT(WORD(OpenImage(frame, OPEN_IN_WINDOW, path)));
}

}  // namespace

// The window sizes of the system the layout and the windows use; read at
// start-up and again when WIN.INI changes.
void ReadSystemMetrics() noexcept
{
    ShellState& s = Shell();
    s.cxBorder = GetSystemMetrics(SM_CXBORDER);
    s.cyBorder = GetSystemMetrics(SM_CYBORDER);
    s.cxVScroll = GetSystemMetrics(SM_CXVSCROLL);
    s.cyHScroll = GetSystemMetrics(SM_CYHSCROLL);
    s.cyCaption = GetSystemMetrics(SM_CYCAPTION);
    s.cxFrame = GetSystemMetrics(SM_CXFRAME);
    s.cyFrame = GetSystemMetrics(SM_CYFRAME);
    s.cxMinWindow = GetSystemMetrics(SM_CXMIN);
    s.cyMinWindow = GetSystemMetrics(SM_CYMIN);
    s.cxIcon = GetSystemMetrics(SM_CXICON);
    s.cyIcon = GetSystemMetrics(SM_CYICON);
}

// Callers get a reference to live state, so changes made through it last from one message to the
// next.
FrameState& Frame() noexcept
{
    FrameState* state = ModuleInstanceState<FrameState>();
    return state ? *state : looseFrame;
}

// Messages handled completely return their own result; where Windows or MDI must also act, the
// case ends in or begins with Default(). Calling DefWindowProc directly here would bypass the MDI
// handling of menus, activation and child windows.
LRESULT WNDPROCFRAME(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    ShellState& s = Shell();
    switch (message) {
        case WM_CREATE:
            return FrameOnCreate(window);
        case WM_COMMAND:
            return FrameOnCommand(window, WORD(wParam), lParam);
        case WM_SIZE:
            // A minimised frame has no useful area to share out, and SIZE_MAXHIDE concerns another
            // window being maximised. The message is not passed to Default(), because DefFrameProc
            // would stretch the client over the bars.
            if (wParam != SIZE_MINIMIZED && wParam != SIZE_MAXHIDE)
                FrameLayout(window, wParam, int16_t(LOWORD(lParam)), int16_t(HIWORD(lParam)));
            return 0;
        case WM_CLOSE:
            return FrameOnClose(window);
        case WM_DESTROY:
            FrameOnDestroy(window);
            return 0;
        case WM_QUERYENDSESSION:
            return FrameOnQueryEndSession();
        case WM_ENDSESSION:
            FrameOnEndSession(wParam);
            return 0;
        case WM_WININICHANGE:
            ReadSystemMetrics();
            // The default printer and the double-click speed are WIN.INI entries too, so they are
            // read again with the metrics.
            ReadPrinterDevice();
            PrinterProbe();
            ReadDoubleClickSpeed();
            return 0;
        case WM_DEVMODECHANGE:
            ReadPrinterDevice();
            PrinterProbe();
            return 0;
        case WM_ACTIVATEAPP:
            FrameOnActivateApp(BOOL(wParam));
            return Default(window, message, wParam, lParam);
        case WM_ACTIVATE:
            // When the frame loses activation, lParam names the window that gains it; it is noted
            // only while the repaint timer runs.
            if (LOWORD(wParam) == WA_INACTIVE && s.repaintTimerRunning)
                s.boxActivatedWindow = HWND(LOWORD(lParam));
            return Default(window, message, wParam, lParam);
        case WM_TIMER:
            if (wParam == FRAME_REPAINT_TIMER) {
                RepaintTimerCheck();
                return 0;
            }
            return Default(window, message, wParam, lParam);
        case WM_NCHITTEST:
            if (s.helperBusy) return HTNOWHERE;
            return Default(window, message, wParam, lParam);
        case WM_SYSCOMMAND:
            s.menuOpen = false;
            s.outlinePaused = false;
            // Deferred painting is flushed before the default handling, which may stay in its own
            // move, size or menu loop for a long time.
            PaintDeferFlush(FALSE);
            return Default(window, message, wParam, lParam);
        case WM_INITMENU:
            FrameOnInitMenu(window, HMENU(WORD(wParam)));
            return 0;
        case WM_INITMENUPOPUP: {
            // The default handling goes first, so the item states set by FrameOnInitMenuPopup are
            // the ones the user sees.
            const LRESULT r = Default(window, message, wParam, lParam);
            FrameOnInitMenuPopup(window, HMENU(WORD(wParam)), int16_t(LOWORD(lParam)), HIWORD(lParam) != 0);
            return r;
        }
        case WM_MENUSELECT:
            FrameOnMenuSelect(WORD(wParam), LOWORD(lParam), HMENU(HIWORD(lParam)));
            return Default(window, message, wParam, lParam);
        case WM_ENTERIDLE: {
            const LRESULT r = Default(window, message, wParam, lParam);
            // WM_ENTERIDLE also arrives for dialogs; only the menu case matters here.
            if (wParam == MSGF_MENU) FrameOnMenuIdle(window);
            return r;
        }
        case WM_CHAR:
            if (FrameOnHookF1(window, wParam, lParam)) return 0;
            return Default(window, message, wParam, lParam);
        case WM_QUERYNEWPALETTE:
            return FrameOnQueryNewPalette(window);
        case WM_PALETTECHANGED:
            if (!s.closingDown) PaletteBroadcast(message, wParam, lParam);
            return 0;
        case WM_RENDERFORMAT:
            ClipboardOnRenderFormat(UINT(wParam));
            return 0;
        case WM_RENDERALLFORMATS:
            ClipboardOnRenderAllFormats(window);
            return 0;
        case WM_DESTROYCLIPBOARD:
            ClipboardOnDestroyClipboard();
            return 0;
        case WM_DRAWCLIPBOARD:
            ClipboardOnDrawClipboard(window);
            // Each viewer must pass this message on, or the viewers after it would not learn of
            // the change.
            if (Frame().nextViewer) SendMessage(Frame().nextViewer, message, wParam, lParam);
            return 0;
        case WM_CHANGECBCHAIN:
            FrameOnChangeCbChain(wParam, lParam);
            return 0;
        case HELPERMSG_DONE:
            FrameOnHelperDone(wParam, lParam, 0);
            return 0;
        case HELPERMSG_DONE_KEEP:
            FrameOnHelperDone(wParam, lParam, 1);
            return 0;
        case EDITORMSG_POSTPROCESS:
            FrameOnPostProcess(window);
            return 0;
        case EDITORMSG_OPEN_FORWARDED:
            return FrameOnOpenForwarded(window, lParam);
        default:
            return Default(window, message, wParam, lParam);
    }
}

// Sends to the canvas inside each document window, not to the document window itself. With the
// background preference set, only the active view is told; the swatch and the colour panel's image
// get the message either way.
void PaletteBroadcast(UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    const ShellState& s = Shell();
    if (!s.mdiClient || !IsWindow(s.mdiClient)) return;
    const bool activeOnly = Settings().preferences.background != 0;
    for (HWND w = GetWindow(s.mdiClient, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) {
        if (GetWindow(w, GW_OWNER) || w == s.destroying) continue;  // icon titles, the closing window
        if (activeOnly && w != s.activeView) continue;
        // Children without a document have no colours to refresh.
        if (ViewGetDoc(w) <= 0) continue;
        const HWND canvas = HWND(WORD(ViewGetInfo(w, VI_CANVAS)));
        if (canvas && IsWindow(canvas)) SendMessage(canvas, message, wParam, lParam);
    }
    if (const HWND swatch = Tools().swatch; swatch && IsWindow(swatch)) SendMessage(swatch, message, wParam, lParam);
    // The colour panel's image window while it shows its colour field; the
    // Color Selector joins the broadcast once it is part of the editor.
    if (const ColorPanelState& panel = ColorPanel(); panel.areaMode == 1 && panel.areaPaint && IsWindow(panel.areaPaint))
        SendMessage(panel.areaPaint, message, wParam, lParam);
}

void DestroyToolWindows() noexcept
{
    ShellState& s = Shell();
    // The loop goes over the addresses of the fields so that the handles in ShellState are
    // cleared, even for a window that is already gone. A second call then does nothing.
    for (HWND* window : {&s.toolBox, &s.colorPanel}) {
        if (*window && IsWindow(*window)) DestroyWindow(*window);
        *window = HWND{};
    }
}

}  // namespace fotrel
