// What the shell lends the rooms below it at start-up: the store's wait
// cursor, status-line texts, warning beep, the swap-out of minimised
// documents, the settings file, the working-directory dialog and the error
// box; the undo record's frame menu; the view layer's share of the shell
// state; the documents' fixed palettes from the display room; and what the
// views, the full-screen view and the tools ask of the shell.
#include "editor/display/display.h"
#include "editor/edit/edit.h"
#include "editor/selection/selection.h"
#include "editor/settings/settings.h"
#include "editor/tools/tools.h"
#include "frame_internal.h"
#include "kernel/resource.h"
#include "shell.h"
#include "status_internal.h"

namespace fotrel {

namespace {

// Lends shell state and shell functions to the lower rooms as plain function pointers. The small
// adapters read or write shared records such as the one behind Shell(), or pass a call on with
// some arguments already filled in, and they hold no state of their own. ShellConnectRooms at the
// end puts them into the port tables of the store, the undo menu, the views, the documents, the
// selection room and the display room, next to functions that fit a table as they are. A room can
// call through its table only after that, so start-up connects the tables before its first memory
// check.
HCURSOR StoreWaitBegin() noexcept
{
    const ShellState& s = Shell();
    // Until LoadCursors has run there is no stored wait cursor, so the system's own is loaded.
    // SetCursor returns the cursor it replaced, which the caller hands back to StoreWaitEnd.
    return SetCursor(s.waitCursor ? s.waitCursor : LoadCursor(HINSTANCE{}, MAKEINTRESOURCE(IDC_WAIT)));
}

void StoreWaitEnd(HCURSOR previous) noexcept
{
    SetCursor(previous);
}

// A position in the status bar's position area (string 1069).
void StatusPosition(int16_t x, int16_t y) noexcept
{
    StatusText(x, y, 0, 0);
}

// PaintBusy: a stroke runs or the brush mask is being built.
BOOL StorePaintStroke() noexcept
{
    return Stroke().paintBusy ? TRUE : FALSE;
}

void StoreStatus(WORD stringId) noexcept
{
    StatusMessage(stringId);
}

void StoreWarningBeep() noexcept
{
    MessageBeep(0);
}

// Finds one minimised document window per call and leaves it in *after, so repeated calls walk the
// MDI client's children in Z order. The walk starts at the first child when *after is null or its
// window is gone. FALSE means no further window was found, and *after then keeps its old value.
// TRUE means only that a window was found, since DocSwapOut's result is not passed on.
BOOL StoreSwapOutNextIconic(HWND skip, HWND* after) noexcept
{
    const ShellState& s = Shell();
    if (!after || !s.mdiClient) return FALSE;
    HWND w = *after && IsWindow(*after) ? GetWindow(*after, GW_HWNDNEXT) : GetWindow(s.mdiClient, GW_CHILD);
    for (; w; w = GetWindow(w, GW_HWNDNEXT)) {
        // Owned windows are the icons' titles, not document windows.
        if (GetWindow(w, GW_OWNER) || w == skip || w == s.activeView || !IsIconic(w)) continue;
        *after = w;
        const int16_t doc = ViewGetDoc(w);
        if (doc > 0) DocSwapOut(doc, STORAGE_SWAP);
        return TRUE;
    }
    return FALSE;
}

// Returns the shell's own buffer and not a copy, so a path set later shows through a pointer
// fetched earlier.
const char* StoreSettingsPath() noexcept
{
    return Shell().iniPath;
}

void StoreErrorBox(int16_t code) noexcept
{
    ShowErrorCode(HWND{}, code, DWORD(0), DWORD(0));
}

// The Undo item's texts come from the editor's own strings, whichever task asks.
int16_t UndoLoadString(UINT id, char* buffer, int16_t size) noexcept
{
    return int16_t(LoadString(Shell().instance, id, buffer, size));
}

// Gives a null menu before the frame exists and after it is destroyed, so callers have to test the
// result.
HMENU UndoFrameMenu() noexcept
{
    const HWND frame = Shell().frameWindow;
    return frame && IsWindow(frame) ? GetMenu(frame) : HMENU{};
}

ViewShell ViewState() noexcept
{
    const ShellState& s = Shell();
    // The braces fill ViewShell by position. A field added or moved there must be matched here, or
    // neighbours of the same type trade values without a compile error.
    return ViewShell{s.mdiClient, s.activeView,  s.destroying, s.fullScreenCanvas,
                     s.unit,      s.bandedPaint, s.helperBusy};
}

void ViewSetBandedPaint(bool banded) noexcept
{
    Shell().bandedPaint = banded;
}

// ---------------------------------------------------------------------------
// The views, the full-screen view and the tools

DisplayShell DisplayShellNow() noexcept
{
    const ShellState& s = Shell();
    // Cleared first, so a field not set below reads as zero or false. The result is a snapshot:
    // later changes in the shell show only in a new call.
    DisplayShell d{};
    d.instance = s.instance;
    d.frameWindow = s.frameWindow;
    d.mdiClient = s.mdiClient;
    d.statusBar = s.statusBar;
    d.colorPanel = s.colorPanel;
    d.activeView = s.activeView;
    d.backgroundBrush = s.backgroundBrush;
    d.toolDragActive = s.toolDragActive;
    d.fullScreenActive = s.fullScreenActive;
    d.helperBusy = s.helperBusy;
    d.stitchMode = s.stitchMode;
    d.menuOpen = s.menuOpen;
    d.outlinePaused = s.outlinePaused;
    // The preference is turned into a flag: 0 gives true and other values give false.
    d.backgroundCare = Settings().preferences.background == 0;
    return d;
}

void SetActiveView(HWND window) noexcept
{
    Shell().activeView = window;
}

void SetFullScreen(bool active, HWND canvas) noexcept
{
    Shell().fullScreenActive = active;
    // Leaving full screen drops the canvas whatever the caller passed, so no old window handle
    // stays behind.
    Shell().fullScreenCanvas = active ? canvas : HWND{};
}

void SetToolDrag(bool active) noexcept
{
    Shell().toolDragActive = active;
}

void SetCurrentTool(int16_t id, ToolMouseProc proc) noexcept
{
    Shell().currentTool = id;
    Shell().toolMouseProc = proc;
}

void SetToolWindows(HWND toolWindow, HWND toolBox) noexcept
{
    Shell().toolWindow = toolWindow;
    Shell().toolBox = toolBox;
}

void SetHelpContext(WORD id) noexcept
{
    Shell().lastCommandId = id;
}

// Returns the former setting so that a caller can switch progress off, work, and put back what it
// found; nested uses then restore correctly.
bool SetProgressEnabled(bool enabled) noexcept
{
    const bool previous = Shell().progressEnabled;
    Shell().progressEnabled = enabled;
    return previous;
}

void ShowToolWindowsNext() noexcept
{
    Frame().fullScreenSeen = true;
}

void StatusPixelReadout(WORD value, BYTE red, BYTE green, BYTE blue, WORD colorMode, WORD imageType, int16_t x,
                        int16_t y) noexcept
{
    // StatusPixel takes y before x, the reverse of the parameters above. Both are int16_t, so an
    // exchange would compile and show the wrong coordinates.
    StatusShowPixel(StatusPixel{value, red, green, blue, colorMode, imageType, y, x});
}

void ShowErrorBox(HWND owner, int16_t code) noexcept
{
    ShowErrorCode(owner, code, DWORD(0), DWORD(0));
}

// Both arrays need room for three bytes, because the parameters are bare pointers and the 3 is not
// checked.
void SavedColors(BYTE foreground[3], BYTE background[3]) noexcept
{
    const SettingsState& s = Settings();
    for (int c = 0; c < 3; ++c) {
        foreground[c] = s.foreground[c];
        background[c] = s.background[c];
    }
}

void ViewPaintPort(HWND window, int16_t kind) noexcept
{
    ViewPaint(window, kind);
}

// What the selection room asks of the shell and the edit room.
int16_t SelCommitPort(HWND view, WORD flags) noexcept
{
    return SelCommitFloating(view, flags);
}

int16_t SelRunDialog(WORD templateId, DLGPROC proc) noexcept
{
    const ShellState& s = Shell();
    return RunDialog(s.instance, templateId, s.frameWindow, proc);
}

void SelProgressBegin(WORD stringId, DWORD total, BOOL abortable) noexcept
{
    ProgressBegin(stringId, nullptr, total, abortable);
}

int16_t SelProgressStep(DWORD position) noexcept
{
    return ProgressStep(position);
}

void SelProgressEnd() noexcept
{
    ProgressEnd();
}

void SelShowMessage(HWND owner, WORD stringId, DWORD a, DWORD b) noexcept
{
    ShowMessage(owner, stringId, a, b);
}

void SelStatusShape(int16_t left, int16_t top, int16_t right, int16_t bottom) noexcept
{
    // The last argument packs two values: 2 in the low word and the bottom edge in the high word.
    // A bottom of 100 gives 0x00640002, and -1 gives 0xFFFF0002.
    StatusText(left, top, right, MAKELONG(2, WORD(bottom)));
}

HBRUSH SelOutlineBrush() noexcept
{
    return Shell().outlineBrush;
}

void SelSetLassoActive(bool active) noexcept
{
    Shell().lassoActive = active;
}

}  // namespace

// A first instance runs this twice, from FotrelWinMain and again from InitInstance. It only
// assigns the same pointers, so the repeat changes nothing.
void ShellConnectRooms() noexcept
{
    // This table and the store's below are filled by position, so the order here must follow the
    // fields of the port types.
    SelectionPort() = SelectionShellPort{SelCommitPort,   SelRunDialog,  SelProgressBegin, SelProgressStep,
                                         SelProgressEnd,  ShowErrorBox,  SelShowMessage,   SelStatusShape,
                                         PlaceWindow,     SelOutlineBrush, SelLift,          SelStateChanged,
                                         SelSetLassoActive};
    StorePort() = StoreShellPort{StoreWaitBegin,    StoreWaitEnd,     StorePaintStroke,
                                 StoreStatus,       StoreWarningBeep, StoreSwapOutNextIconic,
                                 StoreSettingsPath, WorkDirDialogRun, StoreErrorBox};
    UndoMenu().frameMenu = UndoFrameMenu;
    UndoMenu().loadString = UndoLoadString;
    ViewPort() = ViewShellPort{ViewState, ViewSetBandedPaint};
    DocPalettes() = DocPalettePort{PaletteCopy, PaletteBlackWhite, PaletteStd8, PaletteStd16};
    // This table is filled by name instead, so the order of these lines is free, but a member not
    // named here keeps what it held before.
    DisplayShellPort& d = DisplayPort();
    d.state = DisplayShellNow;
    d.setActiveView = SetActiveView;
    d.setFullScreen = SetFullScreen;
    d.setToolDrag = SetToolDrag;
    d.setCurrentTool = SetCurrentTool;
    d.setToolWindows = SetToolWindows;
    d.setHelpContext = SetHelpContext;
    d.setProgressEnabled = SetProgressEnabled;
    d.updateTitle = ViewUpdateTitle;
    d.viewPaint = ViewPaintPort;
    d.paintRulers = ViewPaintRulers;
    d.fillMargins = ViewFillMargins;
    d.eraseWhite = WindowEraseWhite;
    d.fitInWindow = FitViewInWindow;
    d.toolDispatch = ToolDispatchMessage;
    d.toolKeySwitch = ToolKeySwitch;
    d.toolKeySwitchReset = ToolKeySwitchReset;
    d.toolBoxDrawBitmap = ToolBoxDrawBitmap;
    d.showToolWindowsNext = ShowToolWindowsNext;
    d.statusMessage = StoreStatus;
    d.statusClearPosition = StatusClearPosition;
    d.statusPosition = StatusPosition;
    d.paintPointInImage = PaintPointInImage;
    d.statusShowPixel = StatusPixelReadout;
    d.showError = ShowErrorBox;
    // The lambda captures nothing, which is what lets it convert to a plain function pointer.
    d.setInternalErrorCode = [](int16_t subCode) noexcept { Shell().internalErrorCode = subCode; };
    d.checkFreeMemory = CheckFreeMemory;
    d.keepInParent = KeepWindowInParent;
    d.savedColors = SavedColors;
}

}  // namespace fotrel
