// What the shell lends the rooms below it at start-up: the store's wait
// cursor, status-line texts, warning beep and the swap-out of minimised
// documents, and the undo record's frame menu.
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

HMENU UndoFrameMenu() noexcept
{
    const HWND frame = Shell().frameWindow;
    return frame && IsWindow(frame) ? GetMenu(frame) : HMENU{};
}

}  // namespace

void ShellConnectRooms() noexcept
{
    StorePort() = StoreShellPort{StoreWaitBegin, StoreWaitEnd,     StorePaintStroke,
                                 StoreStatus,    StoreWarningBeep, StoreSwapOutNextIconic};
    UndoMenu().frameMenu = UndoFrameMenu;
}

}  // namespace fotrel
