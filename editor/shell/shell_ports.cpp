// What the shell lends the rooms below it at start-up: the store's wait
// cursor, status-line texts, warning beep, the swap-out of minimised
// documents, the settings file, the working-directory dialog and the error
// box; the undo record's frame menu; the view layer's share of the shell
// state; and the documents' fixed palettes from the display room.
#include "editor/display/display.h"
#include "editor/settings/settings.h"
#include "kernel/resource.h"
#include "shell.h"

namespace fotrel {

namespace {

constexpr int16_t FIRST_PAINT_TOOL = 33;  // tools from this id on paint into the image

HCURSOR StoreWaitBegin() noexcept
{
    const ShellState& s = Shell();
    return SetCursor(s.waitCursor ? s.waitCursor : LoadCursor(HINSTANCE{}, MAKEINTRESOURCE(IDC_WAIT)));
}

void StoreWaitEnd(HCURSOR previous) noexcept
{
    SetCursor(previous);
}

BOOL StorePaintStroke() noexcept
{
    const ShellState& s = Shell();
    return s.toolDragActive && s.currentTool >= FIRST_PAINT_TOOL;
}

void StoreStatus(WORD stringId) noexcept
{
    StatusMessage(stringId);
}

void StoreWarningBeep() noexcept
{
    MessageBeep(0);
}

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

const char* StoreSettingsPath() noexcept
{
    return Shell().iniPath;
}

void StoreErrorBox(int16_t code) noexcept
{
    ShowErrorCode(HWND{}, code, DWORD(0), DWORD(0));
}

HMENU UndoFrameMenu() noexcept
{
    const HWND frame = Shell().frameWindow;
    return frame && IsWindow(frame) ? GetMenu(frame) : HMENU{};
}

ViewShell ViewState() noexcept
{
    const ShellState& s = Shell();
    return ViewShell{s.mdiClient, s.activeView,  s.destroying, s.fullScreenCanvas,
                     s.unit,      s.bandedPaint, s.helperBusy};
}

void ViewSetBandedPaint(bool banded) noexcept
{
    Shell().bandedPaint = banded;
}

}  // namespace

void ShellConnectRooms() noexcept
{
    StorePort() = StoreShellPort{StoreWaitBegin,    StoreWaitEnd,     StorePaintStroke,
                                 StoreStatus,       StoreWarningBeep, StoreSwapOutNextIconic,
                                 StoreSettingsPath, WorkDirDialogRun, StoreErrorBox};
    UndoMenu().frameMenu = UndoFrameMenu;
    ViewPort() = ViewShellPort{ViewState, ViewSetBandedPaint};
    DocPalettes() = DocPalettePort{PaletteCopy, PaletteBlackWhite, PaletteStd8, PaletteStd16};
}

}  // namespace fotrel
