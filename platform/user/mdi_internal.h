// What the MDI client and the frame's and children's default procedures share:
// the client's record and the calls that keep the frame's menu and title.
#pragma once

#include <string>
#include <vector>

#include "gdi/gdi.h"
#include "kernel/kernel.h"
#include "user/user.h"
#include "user/window_internal.h"

// The class of the windows that show a minimised child's title under its icon.
extern const char MDI_ICONTITLE_CLASS[];  // "#32772"

// One MDI client.
struct MdiClientState {
    HWND client{};
    HWND frame{};                // the client's parent
    HMENU windowMenu{};          // the popup that lists the children, or 0
    UINT firstChildId = 0;       // the id of children[0]; the others follow
    HWND active{};               // the active child, or 0
    std::vector<HWND> children;  // in id order: children[i] has firstChildId + i
    int16_t listed = 0;          // items of the list now in windowMenu
    HMENU barMenu{};             // the frame menu holding a child's control menu
    HWND barChild{};             // the maximised child whose control menu it holds
    HMENU barPopup{};            // that control menu, at position 0 of barMenu
    HBITMAP sysBitmap{};         // the control-menu box and the restore button
    HBITMAP restoreBitmap{};
    std::string frameTitle;    // the frame's own title, without the child's
    bool titleJoined = false;  // the frame shows "Frame - [Child]"
    int16_t cascadeNext = 0;   // where the next default-placed child goes
    DWORD scrollStyle = 0;     // WS_HSCROLL / WS_VSCROLL asked for at creation
    bool calcingScroll = false;
};

// The record of a client, or of the client a child lives in; null for none.
MdiClientState* MdiFind(HWND client) noexcept;
MdiClientState* MdiOfChild(HWND child) noexcept;

// Activates a child of the client (0: none): WM_NCACTIVATE and
// WM_MDIACTIVATE to both children, the list's check mark, the focus, and a
// maximised state carried over to the new child.
void MdiActivate(MdiClientState& s, HWND child) noexcept;
// The child's state changed (WM_SIZE): the frame's menu bar, its title and
// the icon title follow.
void MdiChildSized(MdiClientState& s, HWND child, WORD kind) noexcept;
// The child moved: its icon title follows it.
void MdiChildMoved(MdiClientState& s, HWND child) noexcept;
// The child's text changed: the list and the frame's title follow.
void MdiChildRetitled(MdiClientState& s, HWND child) noexcept;
// The child is being destroyed: it leaves the list, another becomes active.
void MdiChildGone(MdiClientState& s, HWND child) noexcept;
// Shows the client's scroll bars only while a child lies partly outside
// its client area, with a range that reaches every child.
void MdiCalcChildScroll(MdiClientState& s) noexcept;
// The frame's own title changed.
void MdiFrameRetitled(MdiClientState& s, LPCSTR title) noexcept;
// True while the client sets the frame's text itself.
bool MdiSettingFrameTitle() noexcept;
