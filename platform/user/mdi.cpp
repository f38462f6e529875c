// The MDI client ("MDIClient"): creating, activating, arranging and destroying
// its children, the Window popup's list of them, and the icon-title windows.
#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>

#include "kernel/task_hooks.h"
#include "user/mdi_internal.h"

// Runs the window that holds an application's document windows. MdiClientWndProc turns messages
// into work on one MdiClientState per client, found by handle through MdiFind, while the exported
// Mdi functions take in what happens to children and the frame. MdiActivate is the centre: it
// hands activity, and a maximised state, from one child to another and rebuilds the Window popup's
// list. Showing, moving or messaging a window can run application code that destroys the client,
// so long operations look the state up again before using it further. The frame's menu and title
// are borrowed while a child is maximised and must be given back before the child or client goes.
const char MDI_ICONTITLE_CLASS[] = "#32772";

namespace {

constexpr char MDICLIENT_CLASS[] = "MDIClient";

// The table is built on first use, so code that runs during static initialisation or a reset can
// reach it. Each state sits behind a unique_ptr, so references held by running functions stay
// valid when another client's entry makes the map rehash.
std::unordered_map<WORD, std::unique_ptr<MdiClientState>>& Clients() noexcept
{
    static std::unordered_map<WORD, std::unique_ptr<MdiClientState>> clients;
    return clients;
}

// Leaves room for the terminating zero, then trims to what was really copied: "Doc1" gets a buffer
// of 5 and ends as a string of 4. Negative results count as 0 and give an empty string.
std::string TextOf(HWND hwnd) noexcept
{
    std::string text(size_t(std::max<int16_t>(GetWindowTextLength(hwnd), 0)) + 1, '\0');
    const int16_t n = GetWindowText(hwnd, text.data(), int16_t(text.size()));
    text.resize(size_t(std::max<int16_t>(n, 0)));
    return text;
}

// Tells document windows from the client's other children, such as icon titles. A null handle is
// never listed.
bool IsListed(const MdiClientState& s, HWND child) noexcept
{
    return child && std::find(s.children.begin(), s.children.end(), child) != s.children.end();
}

// A child's own visibility: a hidden client still arranges and activates
// its children.
bool Shown(HWND hwnd) noexcept
{
    return (DWORD(GetWindowLong(hwnd, GWL_STYLE)) & WS_VISIBLE) != 0;
}

// The client's size as children see it.
RECT ClientArea(const MdiClientState& s) noexcept
{
    RECT r{};
    GetClientRect(s.client, &r);
    return r;
}

// The listed children in z-order, topmost first.
std::vector<HWND> ZOrder(const MdiClientState& s) noexcept
{
    // The result is a snapshot, so callers can restack or move the windows while they loop over
    // it.
    std::vector<HWND> out;
    for (HWND h = GetWindow(s.client, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT))
        if (IsListed(s, h)) out.push_back(h);
    return out;
}

// ---------------------------------------------------------------------------
// The Window popup's list

bool IsSeparator(HMENU menu, int16_t position) noexcept
{
    const UINT state = GetMenuState(menu, UINT(position), MF_BYPOSITION);
    // A popup's state holds its item count in the high byte, which may look like MF_SEPARATOR.
    return state != UINT(-1) && !(state & MF_POPUP) && (state & MF_SEPARATOR);
}

// Takes out exactly what RefreshList put in. It counts by s.listed and not by s.children, because
// the children may have changed since the list was built.
void RemoveList(MdiClientState& s) noexcept
{
    if (!s.windowMenu || s.listed == 0) {
        s.listed = 0;
        return;
    }
    for (int16_t i = 0; i < s.listed; ++i) DeleteMenu(s.windowMenu, UINT(s.firstChildId + i), MF_BYCOMMAND);
    // The separator that opened the list is the popup's last item again.
    const int16_t count = GetMenuItemCount(s.windowMenu);
    // The last item goes only if it really is a separator, so an item the application appended
    // after the list stays.
    if (count > 0 && IsSeparator(s.windowMenu, int16_t(count - 1)))
        DeleteMenu(s.windowMenu, UINT(count - 1), MF_BYPOSITION);
    s.listed = 0;
}

// Rebuilds the whole list instead of patching it. The old one must go first, or its items would
// stand there twice under the same ids.
void RefreshList(MdiClientState& s) noexcept
{
    RemoveList(s);
    // Without children the popup gets no separator either, which is why RemoveList can take a
    // count of 0 to mean that nothing was added.
    if (!s.windowMenu || s.children.empty()) return;
    AppendMenu(s.windowMenu, MF_SEPARATOR, 0, nullptr);
    // Children past MDI_WINDOW_LIST_MAX get no menu item, though they keep their place and id in
    // s.children.
    const size_t n = std::min(s.children.size(), size_t(MDI_WINDOW_LIST_MAX));
    for (size_t i = 0; i < n; ++i) {
        // The ampersand makes the number the item's access key: a second child titled "Report"
        // gives "&2 Report".
        const std::string text = "&" + std::to_string(i + 1) + " " + TextOf(s.children[i]);
        const UINT check = s.children[i] == s.active ? MF_CHECKED : MF_UNCHECKED;
        AppendMenu(s.windowMenu, MF_STRING | check, UINT(s.firstChildId + i), text.c_str());
        ++s.listed;
    }
}

// Children keep ids in list order, so the list's commands name them.
void Renumber(MdiClientState& s) noexcept
{
    // The child at index i has the same id as the menu item at index i. With a first id of 100 and
    // children A, B and C, losing B moves C from 102 to 101, so RefreshList must follow for the
    // menu to agree.
    for (size_t i = 0; i < s.children.size(); ++i)
        SetWindowWord(s.children[i], GWW_ID, WORD(s.firstChildId + i));
}

// ---------------------------------------------------------------------------
// The frame's menu bar and title while a child is maximised

void FillBox(HDC dc, int16_t l, int16_t t, int16_t r, int16_t b, COLORREF color) noexcept
{
    // The right and bottom edges are not painted, as FillRect leaves them out; the boxes in
    // MakeBitmaps count on that.
    const HBRUSH brush = CreateSolidBrush(color);
    const RECT rect{l, t, r, b};
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

// The control-menu box of a document window and the restore button, in the
// 3.1 look, as bitmaps for the frame's menu bar.
void MakeBitmaps(MdiClientState& s) noexcept
{
    // The pair is made once per client and kept until OnClientDestroy deletes it.
    if (s.sysBitmap && s.restoreBitmap) return;
    const int16_t cx = GetSystemMetrics(SM_CXSIZE), cy = GetSystemMetrics(SM_CYSIZE);
    // The bitmaps are made compatible with the screen and not with the memory DC, which starts
    // with a monochrome bitmap and would give monochrome ones.
    const HDC screen = GetDC(HWND{});
    const HDC dc = CreateCompatibleDC(screen);
    if (!s.sysBitmap) {
        s.sysBitmap = CreateCompatibleBitmap(screen, cx, cy);
        const HGDIOBJ old = SelectObject(dc, s.sysBitmap);
        FillBox(dc, 0, 0, cx, cy, RGB(192, 192, 192));
        // A short bar with its shadow: the document's box, smaller than the program's.
        const int16_t y = int16_t(cy / 2 - 1);
        // With cy at 18, y is 8: black covers rows 8 to 10 and the white fill row 9, which leaves
        // a black outline one pixel wide.
        FillBox(dc, 4, y, int16_t(cx - 4), int16_t(y + 3), RGB(0, 0, 0));
        FillBox(dc, 5, int16_t(y + 1), int16_t(cx - 5), int16_t(y + 2), RGB(255, 255, 255));
        // A bitmap can be selected into only one DC at a time, so it has to leave this one before
        // a menu can draw it.
        SelectObject(dc, old);
    }
    if (!s.restoreBitmap) {
        s.restoreBitmap = CreateCompatibleBitmap(screen, cx, cy);
        const HGDIOBJ old = SelectObject(dc, s.restoreBitmap);
        // Each fill covers all but an edge of the one before: a black frame remains, then grey at
        // the right and bottom, white at the top and left, and the face in the middle.
        FillBox(dc, 0, 0, cx, cy, RGB(0, 0, 0));
        FillBox(dc, 1, 1, int16_t(cx - 1), int16_t(cy - 1), RGB(128, 128, 128));
        FillBox(dc, 1, 1, int16_t(cx - 2), int16_t(cy - 2), RGB(255, 255, 255));
        FillBox(dc, 2, 2, int16_t(cx - 2), int16_t(cy - 2), RGB(192, 192, 192));
        // An arrow up over an arrow down.
        const int16_t mid = int16_t(cx / 2);
        // Each pass draws one row of both arrows, 2 * i + 1 pixels wide: 1, 3, 5 and 7. The upper
        // arrow widens downwards from row 3, the lower one upwards from its tip near the bottom.
        for (int16_t i = 0; i < 4; ++i) {
            FillBox(dc, int16_t(mid - i - 1), int16_t(3 + i), int16_t(mid + i), int16_t(4 + i), RGB(0, 0, 0));
            FillBox(dc, int16_t(mid - i - 1), int16_t(cy - 4 - i), int16_t(mid + i), int16_t(cy - 3 - i),
                    RGB(0, 0, 0));
        }
        SelectObject(dc, old);
    }
    DeleteDC(dc);
    ReleaseDC(HWND{}, screen);
}

// Undoes ShowBar on the menu remembered in barMenu, not on the frame's present one, and does
// nothing when no child's items are on a bar.
void HideBar(MdiClientState& s) noexcept
{
    if (!s.barMenu) return;
    // RemoveMenu only detaches the popup, where DeleteMenu would destroy it; it is the child's own
    // control menu and the child still needs it. The comparison leaves slot 0 alone if something
    // else stands there.
    if (GetSubMenu(s.barMenu, 0) == s.barPopup) RemoveMenu(s.barMenu, 0, MF_BYPOSITION);
    // The restore button was appended, so the search starts at the right end and stops at the
    // first plain SC_RESTORE item.
    for (int16_t i = int16_t(GetMenuItemCount(s.barMenu) - 1); i >= 0; --i)
        if (GetMenuItemID(s.barMenu, i) == SC_RESTORE && !GetSubMenu(s.barMenu, i)) {
            RemoveMenu(s.barMenu, UINT(i), MF_BYPOSITION);
            break;
        }
    s.barMenu = HMENU{};
    s.barPopup = HMENU{};
    s.barChild = HWND{};
    if (IsWindow(s.frame)) DrawMenuBar(s.frame);
}

// The maximised child's control menu goes in front of the frame's popups,
// and its restore button to the right end of the bar.
void ShowBar(MdiClientState& s, HWND child) noexcept
{
    const HMENU bar = GetMenu(s.frame);
    // Nothing to do when this child's items are already on the frame's current menu. A frame that
    // has switched menus fails the comparison and gets them anew.
    if (s.barChild == child && s.barMenu == bar && bar) return;
    // Another child's items come off first, so the bar carries one control menu and one restore
    // button at most.
    HideBar(s);
    if (!bar) return;
    const HMENU sys = GetSystemMenu(child, FALSE);
    if (!sys) return;
    MakeBitmaps(s);
    // With MF_BITMAP the menu functions expect the bitmap handle where the text pointer would be.
    const auto bitmap = [](HBITMAP b) { return reinterpret_cast<LPCSTR>(uintptr_t(WORD(b))); };
    // On failure nothing is recorded in barMenu, so HideBar will not try to undo an insertion that
    // never took place.
    if (!InsertMenu(bar, 0, MF_BYPOSITION | MF_POPUP | MF_BITMAP, UINT(WORD(sys)), bitmap(s.sysBitmap)))
        return;
    AppendMenu(bar, MF_BITMAP | MF_HELP, SC_RESTORE, bitmap(s.restoreBitmap));
    s.barMenu = bar;
    s.barPopup = sys;
    s.barChild = child;
    DrawMenuBar(s.frame);
}

// Raised only while SetFrameText writes the caption. MdiSettingFrameTitle reports it, so that a
// handler of the frame's text can tell the client's joined title from a new title given by the
// application.
thread_local bool settingFrameTitle = false;

void SetFrameText(MdiClientState& s, const std::string& text) noexcept
{
    if (!IsWindow(s.frame)) return;
    settingFrameTitle = true;
    SetWindowText(s.frame, text.c_str());
    settingFrameTitle = false;
}

// Builds from the stored frameTitle and never from the caption on screen, so repeated calls do not
// pile up: "Editor" and "a.txt" always give "Editor - [a.txt]". A child without text shows the
// plain title but still counts as joined.
void JoinTitle(MdiClientState& s, HWND child) noexcept
{
    const std::string childText = TextOf(child);
    SetFrameText(s, childText.empty() ? s.frameTitle : s.frameTitle + " - [" + childText + "]");
    s.titleJoined = true;
}

// The flag keeps the caption from being rewritten when no child's text was ever joined to it.
void UnjoinTitle(MdiClientState& s) noexcept
{
    if (!s.titleJoined) return;
    s.titleJoined = false;
    SetFrameText(s, s.frameTitle);
}

// ---------------------------------------------------------------------------
// Icon titles

HWND IconTitleOf(const MdiClientState& s, HWND child) noexcept
{
    // No title handle is kept in the state; the owner link set by PlaceIconTitle is the only tie.
    // The class is checked too, because a child may own other windows in the client.
    for (HWND h = GetWindow(s.client, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT))
        if (GetWindow(h, GW_OWNER) == child) {
            char name[16] = {};
            GetClassName(h, name, int16_t(sizeof name));
            if (UserNameEquals(MDI_ICONTITLE_CLASS, name)) return h;
        }
    return HWND{};
}

void DestroyIconTitle(const MdiClientState& s, HWND child) noexcept
{
    if (const HWND title = IconTitleOf(s, child)) DestroyWindow(title);
}

// The title sits centred under the icon, as wide as its text.
RECT IconTitleRect(HWND child) noexcept
{
    // The window rectangle is in screen coordinates, but the title is a child of the client, so
    // the corner is converted to the parent's client coordinates.
    RECT icon{};
    GetWindowRect(child, &icon);
    POINT origin{icon.left, icon.top};
    ScreenToClient(GetParent(child), &origin);
    const std::string text = TextOf(child);
    int16_t width = 0, height = 0;
    if (const HDC dc = GetDC(HWND{})) {
        const HGDIOBJ old = SelectObject(dc, GetStockObject(ANSI_VAR_FONT));
        const DWORD extent = GetTextExtent(dc, text.c_str(), int16_t(std::min<size_t>(text.size(), 255)));
        width = int16_t(LOWORD(extent) + 4);
        height = int16_t(HIWORD(extent) + 2);
        SelectObject(dc, old);
        ReleaseDC(HWND{}, dc);
    }
    const int16_t iconWidth = int16_t(icon.right - icon.left);
    // At least as wide as the icon and at most one icon slot, so that titles of neighbouring slots
    // do not overlap.
    width = std::clamp<int16_t>(width, iconWidth, GetSystemMetrics(SM_CXICONSPACING));
    // An icon 32 wide at x 100 with a title 60 wide puts the title at 100 + (32 - 60) / 2 = 86.
    const int16_t x = int16_t(origin.x + (iconWidth - width) / 2);
    const int16_t y = int16_t(origin.y + (icon.bottom - icon.top) + 2);
    return RECT{x, y, int16_t(x + width), int16_t(y + std::max<int16_t>(height, 1))};
}

// Creates the title or moves the existing one, so it serves a new icon, a moved icon and a changed
// text alike. A child that is not minimised gets none.
void PlaceIconTitle(MdiClientState& s, HWND child) noexcept
{
    if (!IsIconic(child)) return;
    const RECT r = IconTitleRect(child);
    HWND title = IconTitleOf(s, child);
    if (!title) {
        // Created with empty text: painting reads the text from the owner each time, so there is
        // no copy to keep up to date.
        title = CreateWindow(MDI_ICONTITLE_CLASS, "", WS_CHILD | WS_CLIPSIBLINGS, r.left, r.top,
                             int16_t(r.right - r.left), int16_t(r.bottom - r.top), s.client, HMENU{},
                             HINSTANCE{}, nullptr);
        if (!title) return;
        // Owned by its icon, so walks over the client's children can skip it.
        if (WindowRecord* w = WndFind(title)) w->owner = child;
        // Shown only after the owner is set, since painting finds its child through the owner.
        // SW_SHOWNA leaves the activation where it is.
        ShowWindow(title, SW_SHOWNA);
    } else {
        SetWindowPos(title, HWND{}, r.left, r.top, int16_t(r.right - r.left), int16_t(r.bottom - r.top),
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // Needed even when the rectangle is unchanged, because the text or the colours may differ.
    InvalidateRect(title, nullptr, TRUE);
}

LRESULT IconTitleWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    switch (message) {
        case WM_ERASEBKGND:
            // Claims the background as erased, since WM_PAINT fills the whole rectangle itself;
            // erasing first would only flicker.
            return 1;
        case WM_PAINT: {
            // The active icon's title shows in the caption colours, the others
            // in the text colour on the workspace.
            const HWND child = GetWindow(hwnd, GW_OWNER);
            const MdiClientState* s = MdiOfChild(child);
            const bool active = s && s->active == child;
            PAINTSTRUCT ps{};
            if (const HDC dc = BeginPaint(hwnd, &ps)) {
                RECT r{};
                GetClientRect(hwnd, &r);
                FillBox(dc, r.left, r.top, r.right, r.bottom,
                        GetSysColor(active ? COLOR_ACTIVECAPTION : COLOR_APPWORKSPACE));
                const HGDIOBJ old = SelectObject(dc, GetStockObject(ANSI_VAR_FONT));
                SetBkMode(dc, TRANSPARENT);
                SetTextColor(dc, GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_WINDOWTEXT));
                const std::string text = TextOf(child);
                DrawText(dc, text.c_str(), int16_t(std::min<size_t>(text.size(), 255)), &r,
                         DT_CENTER | DT_SINGLELINE | DT_NOPREFIX);
                SelectObject(dc, old);
                EndPaint(hwnd, &ps);
            } else {
                // Without a DC the window must still be marked as painted, or WM_PAINT would keep
                // coming back.
                ValidateRect(hwnd, nullptr);
            }
            return 0;
        }
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            // A click on the title counts as a click on the icon.
            const HWND child = GetWindow(hwnd, GW_OWNER);
            if (MdiClientState* s = MdiOfChild(child)) {
                MdiActivate(*s, child);
                // The first press has already activated the child through WM_LBUTTONDOWN; the
                // double click also opens it.
                if (message == WM_LBUTTONDBLCLK) ShowWindow(child, SW_RESTORE);
            }
            return 0;
        }
        default:
            return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

// ---------------------------------------------------------------------------
// Children

// The child after (or, for previous, the bottom one before) from in z-order.
HWND NextChild(const MdiClientState& s, HWND from, bool previous) noexcept
{
    std::vector<HWND> z = ZOrder(s);
    // The starting child stays in the list even when hidden or disabled, because its position is
    // what the next one is counted from.
    std::erase_if(z, [&](HWND h) { return h != from && (!Shown(h) || !IsWindowEnabled(h)); });
    if (z.size() < 2) return HWND{};
    // For a z-order of A, B, C: from A the next is B and the previous C; from C the next wraps
    // round to A and the previous is B.
    if (previous) return z.back() == from ? z[z.size() - 2] : z.back();
    const auto it = std::find(z.begin(), z.end(), from);
    if (it == z.end()) return z.front();
    return std::next(it) == z.end() ? z.front() : *std::next(it);
}

HWND OnCreateChild(MdiClientState& s, const MDICREATESTRUCT* mcs) noexcept
{
    if (!mcs || !mcs->szClass) return HWND{};
    const DWORD asked = DWORD(mcs->style);
    DWORD style;
    // With MDIS_ALLCHILDSTYLES the caller's style is taken as it is, plus WS_CHILD. Otherwise
    // every child gets the standard document frame and only the five bits named below survive from
    // the request.
    if (DWORD(GetWindowLong(s.client, GWL_STYLE)) & MDIS_ALLCHILDSTYLES)
        style = asked | WS_CHILD;
    else
        style = WS_CHILD | WS_CLIPSIBLINGS | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX |
                WS_MAXIMIZEBOX |
                (asked & (WS_MINIMIZE | WS_MAXIMIZE | WS_HSCROLL | WS_VSCROLL | WS_CLIPCHILDREN));
    // The state comes after creation, through ShowWindow, so that WM_SIZE reports it.
    const DWORD createStyle = style & ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE | WS_POPUP);

    // A default place steps down the client like a cascade; a default size
    // takes three quarters of the client.
    const RECT area = ClientArea(s);
    const int16_t w = int16_t(area.right - area.left), h = int16_t(area.bottom - area.top);
    const int16_t delta = int16_t(GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYFRAME));
    int16_t x = mcs->x, y = mcs->y, cx = mcs->cx, cy = mcs->cy;
    // CW_USEDEFAULT in x decides for both coordinates, and in cx for both sizes; y and cy are then
    // ignored.
    if (x == CW_USEDEFAULT) {
        // In a client of 400 by 300 with a delta of 23 the limit is 150: places run 0, 23 and so
        // on to 138, and as 161 would pass the limit, the next child starts at 0 again.
        if (s.cascadeNext * delta > std::min(w, h) / 2) s.cascadeNext = 0;
        x = y = int16_t(s.cascadeNext * delta);
        ++s.cascadeNext;
    }
    if (cx == CW_USEDEFAULT) {
        cx = int16_t(w * 3 / 4);
        cy = int16_t(h * 3 / 4);
    }

    // The id that Renumber will give this child as the last in the list, so it is right from the
    // child's first message on.
    const UINT id = UINT(s.firstChildId + s.children.size());
    const HWND child = CreateWindow(mcs->szClass, mcs->szTitle, createStyle, x, y, cx, cy, s.client,
                                    HMENU(WORD(id)), mcs->hOwner, const_cast<MDICREATESTRUCT*>(mcs));
    if (!child) return HWND{};
    // Listed only once it exists. Messages sent during CreateWindow find it unlisted, and
    // MdiOfChild returns null for it until here.
    s.children.push_back(child);
    Renumber(s);

    // A new icon does not take the place of a maximised active child; any
    // other new child becomes active, maximised when the old one was.
    const bool behindMax = s.active && IsZoomed(s.active);
    ShowWindow(child, (style & WS_MINIMIZE) ? SW_SHOWMINNOACTIVE : SW_SHOWNORMAL);
    // The child's own procedure can destroy it while it is being shown, so its handle is tested
    // again here and before the return.
    if (!IsWindow(child)) return HWND{};
    if (!((style & WS_MINIMIZE) && behindMax)) MdiActivate(s, child);
    if ((style & WS_MAXIMIZE) && IsWindow(child) && !IsZoomed(child)) ShowWindow(child, SW_SHOWMAXIMIZED);
    if (MdiClientState* now = MdiFind(s.client)) {
        RefreshList(*now);
        MdiCalcChildScroll(*now);
    }
    return IsWindow(child) ? child : HWND{};
}

// Passes the activation on while the child still exists, gives back what it has on the frame, and
// only then destroys it.
void OnDestroyChild(MdiClientState& s, HWND child) noexcept
{
    if (!IsListed(s, child)) return;
    if (s.active == child) {
        const HWND next = NextChild(s, child, false);
        if (next) {
            MdiActivate(s, next);
        } else {
            // With no successor there is no MdiActivate call, so the child is told here. The low
            // word of 0 says that no other child becomes active, and the high word names the one
            // that loses its place.
            WndSend(child, WM_NCACTIVATE, FALSE, 0);
            WndSend(child, WM_MDIACTIVATE, FALSE, LPARAM(MAKELONG(0, WORD(child))));
            // Cleared so that MdiChildGone, running during or after DestroyWindow, does not choose
            // a successor for this child a second time.
            s.active = HWND{};
        }
    }
    // The control menu and the icon title go before the window does.
    if (s.barChild == child) {
        HideBar(s);
        UnjoinTitle(s);
    }
    DestroyIconTitle(s, child);
    DestroyWindow(child);
    // A child procedure that keeps WM_DESTROY to itself still leaves the list.
    if (MdiClientState* again = MdiFind(s.client)) MdiChildGone(*again, child);
}

// ---------------------------------------------------------------------------
// Arranging

// The area children are arranged in: the client less a row of icons at its
// bottom while any child is minimised.
RECT ArrangeArea(const MdiClientState& s) noexcept
{
    // One visible icon is enough to reserve the row: with a client 300 high and a spacing of 75,
    // children get the upper 225. The bottom never rises above the top.
    RECT r = ClientArea(s);
    for (HWND h : s.children)
        if (IsIconic(h) && Shown(h)) {
            r.bottom = int16_t(std::max<int>(r.top, r.bottom - GetSystemMetrics(SM_CYICONSPACING)));
            break;
        }
    return r;
}

// The children to arrange, topmost first; a maximised active child is restored first.
std::vector<HWND> Arrangeable(MdiClientState& s, WPARAM flags) noexcept
{
    if (s.active && IsZoomed(s.active)) ShowWindow(s.active, SW_RESTORE);
    std::vector<HWND> list = ZOrder(s);
    // Icons keep to their own slots, which OnIconArrange hands out, and hidden children are left
    // where they are.
    std::erase_if(list, [&](HWND h) {
        return IsIconic(h) || !Shown(h) || ((flags & MDITILE_SKIPDISABLED) && !IsWindowEnabled(h));
    });
    return list;
}

// The arranging code computes in int; values are narrowed to 16 bits only here, and a size that
// division or small clients brought to 0 or less becomes 1.
void Place(HWND h, int x, int y, int cx, int cy) noexcept
{
    SetWindowPos(h, HWND{}, int16_t(x), int16_t(y), int16_t(std::max(cx, 1)), int16_t(std::max(cy, 1)),
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

// Steps of one caption and frame from the top-left corner, the topmost
// child in front at the deepest step; as many steps as fit while each child
// keeps at least half the area, then the steps start again.
LRESULT OnCascade(MdiClientState& s, WPARAM flags) noexcept
{
    const std::vector<HWND> list = Arrangeable(s, flags);
    if (list.empty()) return FALSE;
    const RECT r = ArrangeArea(s);
    const int w = r.right - r.left, h = r.bottom - r.top;
    const int delta = GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYFRAME);
    // In an area of 400 by 300 with a delta of 23, fit is 300 / 2 / 23 + 1 = 7. Three children
    // then use 3 steps at 0, 23 and 46, each sized 354 by 254.
    const int fit = std::max(1, std::min(w, h) / 2 / delta + 1);
    const int steps = std::min<int>(int(list.size()), fit);
    const int cx = w - delta * (steps - 1), cy = h - delta * (steps - 1);
    const int n = int(list.size());
    for (int k = 0; k < n; ++k) {
        const HWND child = list[size_t(n - 1 - k)];  // bottom first
        // With 7 steps the eighth child from the bottom has k at 7 and starts again in the corner.
        const int step = k % steps;
        Place(child, r.left + step * delta, r.top + step * delta, cx, cy);
    }
    return TRUE;
}

// A grid of floor(sqrt(n)) rows (side by side, MDITILE_VERTICAL) or columns
// (one above the other, MDITILE_HORIZONTAL); the last lines take the
// windows left over, one more each.
LRESULT OnTile(MdiClientState& s, WPARAM flags) noexcept
{
    const std::vector<HWND> list = Arrangeable(s, flags);
    if (list.empty()) return FALSE;
    const RECT r = ArrangeArea(s);
    const int w = r.right - r.left, h = r.bottom - r.top;
    const int n = int(list.size());
    const int lines = std::max(1, int(std::sqrt(double(n))));
    const bool horizontal = flags & MDITILE_HORIZONTAL;
    size_t next = 0;
    for (int line = 0; line < lines; ++line) {
        // Five windows make 2 lines: the first takes 5 / 2 = 2 and the last, which absorbs the
        // remainder, 3.
        const int inLine = n / lines + (line >= lines - n % lines ? 1 : 0);
        for (int k = 0; k < inLine && next < list.size(); ++k, ++next) {
            // Along a line the windows share its length; the lines share the other way.
            const int across = horizontal ? w : h, along = horizontal ? h : w;
            // Both edges come from the index and not from a rounded width, so neighbours meet
            // exactly: 301 over 2 lines gives 0 to 150 and 150 to 301.
            const int a0 = line * across / lines, a1 = (line + 1) * across / lines;
            const int b0 = k * along / inLine, b1 = (k + 1) * along / inLine;
            if (horizontal)
                Place(list[next], r.left + a0, r.top + b0, a1 - a0, b1 - b0);
            else
                Place(list[next], r.left + b0, r.top + a0, b1 - b0, a1 - a0);
        }
    }
    return TRUE;
}

// Icons in the slots along the client's bottom, in list order, rows
// climbing upwards when one row is full.
LRESULT OnIconArrange(MdiClientState& s) noexcept
{
    const RECT r = ClientArea(s);
    const int16_t sx = GetSystemMetrics(SM_CXICONSPACING), sy = GetSystemMetrics(SM_CYICONSPACING);
    const int16_t icon = GetSystemMetrics(SM_CXICON);
    // At least 1, since a client narrower than one slot would otherwise lead to a division by zero
    // below.
    const int perRow = std::max(1, (r.right - r.left) / sx);
    int slot = 0;
    // Works on a copy, because moving a window sends messages whose handlers may change
    // s.children.
    for (HWND child : std::vector<HWND>(s.children)) {
        if (!IsIconic(child)) continue;
        // With a spacing of 75, an icon of 32 and a client 300 wide there are 4 slots to a row,
        // and each icon sits 21 into its slot. The fifth icon, slot 4, goes to the first column of
        // the second row from the bottom.
        const int16_t x = int16_t(r.left + (slot % perRow) * sx + (sx - icon) / 2);
        const int16_t y = int16_t(r.bottom - (slot / perRow + 1) * sy + (sy - icon) / 2);
        ++slot;
        if (WindowRecord* w = WndFind(child)) w->iconPos = POINT{x, y};
        SetWindowPos(child, HWND{}, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        if (MdiClientState* again = MdiFind(s.client)) PlaceIconTitle(*again, child);
    }
    return 0;
}

// A nonzero refresh only rebuilds the list. Otherwise the low word of lParam is the new frame menu
// and the high word the popup for the list; a null in either keeps the present one. The frame's
// former menu is returned.
LRESULT OnSetMenu(MdiClientState& s, WPARAM refresh, LPARAM lParam) noexcept
{
    const HMENU oldFrame = GetMenu(s.frame);
    const HMENU frameMenu = HMENU(LOWORD(lParam));
    const HMENU windowMenu = HMENU(HIWORD(lParam));
    if (!refresh) {
        // Remembered first, because HideBar clears barChild.
        const HWND maxChild = s.barChild;
        HideBar(s);
        // The list and the child's items must leave the old menus before the switch; once
        // s.windowMenu is replaced, RemoveList could no longer find the items it added.
        RemoveList(s);
        if (frameMenu && frameMenu != oldFrame) SetMenu(s.frame, frameMenu);
        if (windowMenu) s.windowMenu = windowMenu;
        if (maxChild && IsZoomed(maxChild)) ShowBar(s, maxChild);
    }
    RefreshList(s);
    DrawMenuBar(s.frame);
    return LRESULT(WORD(oldFrame));
}

// A maximised child follows the client's size.
void OnClientSize(MdiClientState& s) noexcept
{
    // The bars are settled first, since showing or hiding one changes the area a maximised child
    // has to fill.
    MdiCalcChildScroll(s);
    const HWND child = s.active;
    if (!child || !IsZoomed(child)) return;
    MINMAXINFO mmi{};
    if (!WndGetMinMax(child, &mmi)) return;
    SetWindowPos(child, HWND{}, mmi.ptMaxPosition.x, mmi.ptMaxPosition.y, mmi.ptMaxSize.x, mmi.ptMaxSize.y,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

// A button pressed in a child, or in any window inside it, activates that
// child; a child going away leaves the list even when its procedure keeps
// WM_DESTROY to itself.
void OnParentNotify(MdiClientState& s, WPARAM event, LPARAM lParam) noexcept
{
    switch (LOWORD(event)) {
        case WM_DESTROY:
            // For WM_DESTROY the low word of lParam is the child's handle; for the button messages
            // below, lParam is a point in the client.
            MdiChildGone(s, HWND(LOWORD(lParam)));
            break;
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN: {
            const POINT pt{int16_t(LOWORD(lParam)), int16_t(HIWORD(lParam))};
            // Yields the client's direct child even when a control deep inside it was clicked. An
            // icon title found here is not listed and is passed over.
            const HWND child = ChildWindowFromPoint(s.client, pt);
            if (IsListed(s, child) && child != s.active) MdiActivate(s, child);
            break;
        }
        default:
            break;
    }
}

// Scrolling moves every child the other way; the range follows.
void OnClientScroll(MdiClientState& s, int16_t bar, WPARAM code, LPARAM lParam) noexcept
{
    int16_t low = 0, high = 0;
    GetScrollRange(s.client, bar, &low, &high);
    const int16_t pos = GetScrollPos(s.client, bar);
    RECT rc{};
    GetClientRect(s.client, &rc);
    // A page is the whole visible width or height.
    const int16_t page = int16_t(bar == SB_HORZ ? rc.right : rc.bottom);
    int32_t to = pos;
    switch (code) {
        case SB_LINEUP: to -= 8; break;
        case SB_LINEDOWN: to += 8; break;
        case SB_PAGEUP: to -= page; break;
        case SB_PAGEDOWN: to += page; break;
        case SB_THUMBPOSITION: to = int16_t(LOWORD(lParam)); break;
        case SB_TOP: to = low; break;
        case SB_BOTTOM: to = high; break;
        // Codes such as SB_THUMBTRACK are ignored, so dragging moves the children only when the
        // thumb is let go.
        default: return;
    }
    to = std::clamp<int32_t>(to, low, high);
    const int32_t delta = to - pos;
    if (delta == 0) return;
    // While this is set, MdiCalcChildScroll returns at once; otherwise moves reported through
    // MdiChildMoved would recompute the range with only some children shifted.
    s.calcingScroll = true;
    for (HWND child : std::vector<HWND>(s.children)) {
        if (!IsWindow(child)) continue;
        RECT wr{};
        GetWindowRect(child, &wr);
        POINT tl{wr.left, wr.top};
        ScreenToClient(s.client, &tl);
        // One line down from position 0 gives a delta of 8, so a child at 20 goes to 12.
        const int32_t x = bar == SB_HORZ ? tl.x - delta : tl.x;
        const int32_t y = bar == SB_VERT ? tl.y - delta : tl.y;
        SetWindowPos(child, HWND{}, int16_t(x), int16_t(y), 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    s.calcingScroll = false;
    // The children now hold the scrolled positions themselves, so the range is measured afresh and
    // the thumb returns to 0.
    MdiCalcChildScroll(s);
}

LRESULT OnClientCreate(HWND hwnd, const CREATESTRUCT* cs) noexcept
{
    auto state = std::make_unique<MdiClientState>();
    state->client = hwnd;
    state->frame = GetParent(hwnd);
    if (cs && cs->lpCreateParams) {
        const auto* ccs = static_cast<const CLIENTCREATESTRUCT*>(cs->lpCreateParams);
        state->windowMenu = ccs->hWindowMenu;
        state->firstChildId = ccs->idFirstChild;
    }
    // The plain title is saved now, before any child's text can be joined to it.
    state->frameTitle = TextOf(state->frame);
    // Records which bars the application allows. The live style cannot serve for that, as
    // ShowScrollBar switches the same bits on and off.
    state->scrollStyle = DWORD(GetWindowLong(hwnd, GWL_STYLE)) & (WS_HSCROLL | WS_VSCROLL);
    Clients()[WORD(hwnd)] = std::move(state);
    // The bars appear only once a child reaches past the client's edges.
    if (MdiFind(hwnd)->scrollStyle) ShowScrollBar(hwnd, SB_BOTH, FALSE);
    return 0;
}

void OnClientDestroy(HWND hwnd) noexcept
{
    MdiClientState* s = MdiFind(hwnd);
    if (!s) return;
    // The bar items go before the bitmaps they draw with are deleted. Erasing the table entry
    // comes last, as it frees the state that s points to.
    HideBar(*s);
    UnjoinTitle(*s);
    RemoveList(*s);
    if (s->sysBitmap) DeleteObject(s->sysBitmap);
    if (s->restoreBitmap) DeleteObject(s->restoreBitmap);
    Clients().erase(WORD(hwnd));
}

LRESULT MdiClientWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    // Handled before the lookup, because this message is what creates the state. Messages that
    // arrive earlier, or after WM_DESTROY has erased it, go to DefWindowProc.
    if (message == WM_CREATE) return OnClientCreate(hwnd, LParamToPtr<const CREATESTRUCT>(lParam));
    MdiClientState* s = MdiFind(hwnd);
    if (!s) return DefWindowProc(hwnd, message, wParam, lParam);
    switch (message) {
        case WM_DESTROY:
            OnClientDestroy(hwnd);
            return 0;
        case WM_MDICREATE:
            return LRESULT(WORD(OnCreateChild(*s, LParamToPtr<const MDICREATESTRUCT>(lParam))));
        case WM_MDIDESTROY:
            OnDestroyChild(*s, HWND(WORD(wParam)));
            return 0;
        case WM_MDIACTIVATE:
            if (IsListed(*s, HWND(WORD(wParam)))) MdiActivate(*s, HWND(WORD(wParam)));
            return 0;
        case WM_MDIGETACTIVE:
            // The low word is the active child, the high word 1 when it is maximised.
            return LRESULT(MAKELONG(WORD(s->active), s->active && IsZoomed(s->active) ? 1 : 0));
        case WM_MDIMAXIMIZE:
            if (IsListed(*s, HWND(WORD(wParam)))) ShowWindow(HWND(WORD(wParam)), SW_SHOWMAXIMIZED);
            return 0;
        case WM_MDIRESTORE:
            if (IsListed(*s, HWND(WORD(wParam)))) ShowWindow(HWND(WORD(wParam)), SW_RESTORE);
            return 0;
        case WM_MDINEXT: {
            const HWND from = wParam ? HWND(WORD(wParam)) : s->active;
            if (!IsListed(*s, from)) return 0;
            const HWND to = NextChild(*s, from, lParam != 0);
            if (!to) return 0;
            MdiActivate(*s, to);
            // The window left behind goes to the back, so that repeated steps visit every child.
            if (lParam == 0 && IsWindow(from))
                SetWindowPos(from, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
            return 0;
        }
        case WM_MDICASCADE:
            return OnCascade(*s, wParam);
        case WM_MDITILE:
            return OnTile(*s, wParam);
        case WM_MDIICONARRANGE:
            return OnIconArrange(*s);
        case WM_MDISETMENU:
            return OnSetMenu(*s, wParam, lParam);
        case WM_SIZE:
            DefWindowProc(hwnd, message, wParam, lParam);
            OnClientSize(*s);
            return 0;
        case WM_SETFOCUS:
            // The client does not keep the focus when an open child is active; an icon does not
            // take it.
            if (s->active && !IsIconic(s->active)) SetFocus(s->active);
            return 0;
        case WM_HSCROLL:
        case WM_VSCROLL:
            OnClientScroll(*s, message == WM_HSCROLL ? SB_HORZ : SB_VERT, wParam, lParam);
            return 0;
        case WM_PARENTNOTIFY:
            OnParentNotify(*s, wParam, lParam);
            return 0;
        default:
            return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

// ---------------------------------------------------------------------------
// Registration

void RegisterAll() noexcept
{
    // Each class is registered only if it is not there yet, so startup, a reset and
    // UserRegisterMdiClasses may all call this in any order.
    if (!ClassFind(MDICLIENT_CLASS, HINSTANCE{})) {
        WNDCLASS wc{};
        wc.lpfnWndProc = MdiClientWndProc;
        // A class background given as a system colour is the colour's index plus 1, so that index
        // 0 differs from no brush.
        wc.hbrBackground = HBRUSH(WORD(COLOR_APPWORKSPACE + 1));
        wc.lpszClassName = MDICLIENT_CLASS;
        UserRegisterSystemClass(&wc);
    }
    if (!ClassFind(MDI_ICONTITLE_CLASS, HINSTANCE{})) {
        WNDCLASS wc{};
        // Without this style the title would never get WM_LBUTTONDBLCLK, which IconTitleWndProc
        // uses to restore the child.
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = IconTitleWndProc;
        wc.lpszClassName = MDI_ICONTITLE_CLASS;
        UserRegisterSystemClass(&wc);
    }
}

void MdiOnReset() noexcept
{
    Clients().clear();
    // The window manager's reset has dropped every class; the next desktop has these again.
    RegisterAll();
}

// The order is set relative to the window manager's reset, which drops every class; classes
// registered before it would be lost again.
const DesktopResetHookRegistration resetHook(MdiOnReset, HOOK_ORDER_WINDOWS + 2);

// Registers the classes during static initialisation, so the first desktop has them without any
// reset.
struct StartRegistration {
    StartRegistration() noexcept { RegisterAll(); }
} startRegistration;

}  // namespace

void UserRegisterMdiClasses() noexcept
{
    RegisterAll();
}

// Returns null once the window is gone, even if an entry remains. Callers use this after sending
// messages to learn whether the client survived, and must not keep the pointer across another such
// call.
MdiClientState* MdiFind(HWND client) noexcept
{
    auto it = Clients().find(WORD(client));
    if (it == Clients().end() || !IsWindow(client)) return nullptr;
    return it->second.get();
}

// Null for anything not in the list: icon titles, a child still being created and one already
// removed.
MdiClientState* MdiOfChild(HWND child) noexcept
{
    if (!child) return nullptr;
    MdiClientState* s = MdiFind(GetParent(child));
    return s && IsListed(*s, child) ? s : nullptr;
}

bool MdiSettingFrameTitle() noexcept
{
    return settingFrameTitle;
}

void MdiActivate(MdiClientState& s, HWND child) noexcept
{
    // A null child is allowed and leaves no child active; a handle that is dead or not listed
    // changes nothing.
    if (child && (!IsWindow(child) || !IsListed(s, child))) return;
    const HWND old = s.active;
    if (old == child) {
        // The active child has not changed, but its title may have, so the list is still rebuilt.
        RefreshList(s);
        return;
    }
    // Copied because s may be freed by what the messages below set off; from there on the state is
    // reached through now.
    const HWND client = s.client;
    // Decided before any message is sent, while the old child is still maximised. An icon does not
    // inherit the state.
    const bool carryMax = old && IsWindow(old) && IsZoomed(old) && child && !IsIconic(child);
    if (old && IsWindow(old)) {
        // The old child hears first, while s.active still names it, so WM_MDIGETACTIVE asked from
        // its handler returns the old child. In both WM_MDIACTIVATE messages the low word is the
        // new child and the high word the old one.
        WndSend(old, WM_NCACTIVATE, FALSE, 0);
        WndSend(old, WM_MDIACTIVATE, FALSE, LPARAM(MAKELONG(WORD(child), WORD(old))));
    }
    MdiClientState* now = MdiFind(client);
    if (!now) return;
    now->active = child;
    if (old) {
        // A minimised child's title changes colour with the activation, so the old one is
        // repainted here and the new one further down.
        if (const HWND title = IconTitleOf(*now, old)) InvalidateRect(title, nullptr, TRUE);
    }
    if (child) {
        SetWindowPos(child, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        WndSend(child, WM_NCACTIVATE, TRUE, 0);
        WndSend(child, WM_MDIACTIVATE, TRUE, LPARAM(MAKELONG(WORD(child), WORD(old))));
        // A maximised state passes from the old active child to the new one.
        if (carryMax && IsWindow(child) && !IsZoomed(child)) {
            // The new child is maximised before the old one is restored. ShowBar has then moved
            // the frame's items to the new child, and MdiChildSized for the old one finds barChild
            // no longer its own and leaves the bar alone.
            ShowWindow(child, SW_SHOWMAXIMIZED);
            if (IsWindow(old) && IsZoomed(old)) ShowWindow(old, SW_RESTORE);
        }
        if ((now = MdiFind(client)) && IsWindow(child)) {
            if (const HWND title = IconTitleOf(*now, child)) InvalidateRect(title, nullptr, TRUE);
            // The focus follows when it is within the frame.
            const HWND focus = GetFocus();
            // Focus in another application's window, or none at all, is left as it is, so
            // activating a child does not pull the user away.
            if (focus && (focus == now->frame || IsChild(now->frame, focus)) && !IsIconic(child))
                SetFocus(child);
        }
    }
    if ((now = MdiFind(client))) RefreshList(*now);
}

void MdiChildSized(MdiClientState& s, HWND child, WORD kind) noexcept
{
    const HWND client = s.client;
    switch (kind) {
        case SIZE_MAXIMIZED:
            DestroyIconTitle(s, child);
            // Only the active child may own the frame's bar, so a child maximised while inactive
            // is activated first.
            if (s.active != child) MdiActivate(s, child);
            // Activation sends messages, so both the client and the child's state are checked
            // again before the frame is changed.
            if (MdiClientState* now = MdiFind(client); now && IsZoomed(child)) {
                ShowBar(*now, child);
                JoinTitle(*now, child);
            }
            break;
        case SIZE_MINIMIZED:
            if (s.barChild == child) {
                HideBar(s);
                UnjoinTitle(s);
            }
            PlaceIconTitle(s, child);
            break;
        default:
            // This branch also runs for ordinary resizing, where the child has neither bar nor
            // icon title and both steps do nothing.
            if (s.barChild == child) {
                HideBar(s);
                UnjoinTitle(s);
            }
            DestroyIconTitle(s, child);
            break;
    }
    if (MdiClientState* now = MdiFind(client)) MdiCalcChildScroll(*now);
}

void MdiChildMoved(MdiClientState& s, HWND child) noexcept
{
    // Only moves a title that exists; the first one is created through MdiChildSized when the
    // child is minimised.
    if (IsIconic(child) && IconTitleOf(s, child)) PlaceIconTitle(s, child);
    MdiCalcChildScroll(s);
}

void MdiCalcChildScroll(MdiClientState& s) noexcept
{
    // Changing a bar resizes the client, whose WM_SIZE leads back here through OnClientSize. The
    // flag ends that circle.
    if (!s.scrollStyle || s.calcingScroll) return;
    s.calcingScroll = true;
    // The client area as it would be without bars.
    RECT rc{};
    GetClientRect(s.client, &rc);
    const DWORD style = DWORD(GetWindowLong(s.client, GWL_STYLE));
    // GetClientRect leaves out bars now showing, so their room is added back; the need for bars is
    // then judged the same whether they show or not.
    if (style & WS_VSCROLL) rc.right = int16_t(rc.right + GetSystemMetrics(SM_CXVSCROLL));
    if (style & WS_HSCROLL) rc.bottom = int16_t(rc.bottom + GetSystemMetrics(SM_CYHSCROLL));
    // The children's extent; an empty one when there are none.
    RECT all{rc.left, rc.top, rc.left, rc.top};
    // A maximised child fills the client, so the extent stays empty and both bars go.
    const bool maximised = s.active && IsZoomed(s.active);
    if (!maximised) {
        for (HWND child : s.children) {
            if (!IsWindow(child) || !IsWindowVisible(child)) continue;
            RECT wr{};
            GetWindowRect(child, &wr);
            POINT tl{wr.left, wr.top}, br{wr.right, wr.bottom};
            ScreenToClient(s.client, &tl);
            ScreenToClient(s.client, &br);
            all.left = std::min(all.left, tl.x);
            all.top = std::min(all.top, tl.y);
            all.right = std::max(all.right, br.x);
            all.bottom = std::max(all.bottom, br.y);
        }
    }
    const bool canH = (s.scrollStyle & WS_HSCROLL) != 0, canV = (s.scrollStyle & WS_VSCROLL) != 0;
    const auto needH = [&](int32_t width) { return canH && (all.left < 0 || all.right > width); };
    const auto needV = [&](int32_t height) { return canV && (all.top < 0 || all.bottom > height); };
    bool horz = needH(rc.right), vert = needV(rc.bottom);
    // A bar takes room from the other direction.
    if (horz && !vert) vert = needV(rc.bottom - GetSystemMetrics(SM_CYHSCROLL));
    if (vert && !horz) horz = needH(rc.right - GetSystemMetrics(SM_CXVSCROLL));
    // Position 0 stands for the present view, so the range has to include it even when all
    // children lie to the right or below.
    all.left = std::min<int16_t>(all.left, 0);
    all.top = std::min<int16_t>(all.top, 0);
    const int16_t width = int16_t(rc.right - (vert ? GetSystemMetrics(SM_CXVSCROLL) : 0));
    const int16_t height = int16_t(rc.bottom - (horz ? GetSystemMetrics(SM_CYHSCROLL) : 0));
    ShowScrollBar(s.client, SB_HORZ, horz);
    ShowScrollBar(s.client, SB_VERT, vert);
    if (horz) {
        // With a width of 400 and children from -30 to 500 the range is -30 to 100: 30 back to the
        // leftmost edge, 100 on to the rightmost.
        SetScrollRange(s.client, SB_HORZ, all.left, int16_t(std::max<int32_t>(0, all.right - width)), FALSE);
        // The position is always 0, because scrolling moves the children themselves and keeps no
        // offset. The redraw is left to this call, which is why the range is set without one.
        SetScrollPos(s.client, SB_HORZ, 0, TRUE);
    }
    if (vert) {
        SetScrollRange(s.client, SB_VERT, all.top, int16_t(std::max<int32_t>(0, all.bottom - height)), FALSE);
        SetScrollPos(s.client, SB_VERT, 0, TRUE);
    }
    s.calcingScroll = false;
}

// The text appears in up to three places: the Window popup, the frame's caption while this child
// has the bar, and its icon title, whose width depends on the text.
void MdiChildRetitled(MdiClientState& s, HWND child) noexcept
{
    RefreshList(s);
    if (s.barChild == child) JoinTitle(s, child);
    if (IconTitleOf(s, child)) PlaceIconTitle(s, child);
}

// Takes a child off the list and repairs all that refers to it. A second report for the same child
// ends at the first test, so the different routes here may overlap.
void MdiChildGone(MdiClientState& s, HWND child) noexcept
{
    if (!IsListed(s, child)) return;
    // Read before HideBar clears barChild.
    const bool wasMax = s.barChild == child || IsZoomed(child);
    if (s.barChild == child) {
        HideBar(s);
        UnjoinTitle(s);
    }
    DestroyIconTitle(s, child);
    std::erase(s.children, child);
    // Ids must close up before RefreshList gives its items the same numbers.
    Renumber(s);
    if (s.active == child) {
        // Cleared first, so that MdiActivate has no old child and sends nothing to the window that
        // is going.
        s.active = HWND{};
        const std::vector<HWND> z = ZOrder(s);
        const auto next = std::find_if(z.begin(), z.end(), Shown);
        if (next != z.end()) {
            const HWND n = *next;
            MdiActivate(s, n);
            // With no old child MdiActivate cannot carry the maximised state over, so it is passed
            // on here.
            if (wasMax && IsWindow(n)) ShowWindow(n, SW_SHOWMAXIMIZED);
        }
    }
    if (MdiClientState* now = MdiFind(s.client)) RefreshList(*now);
    if (MdiClientState* now = MdiFind(s.client)) MdiCalcChildScroll(*now);
}

void MdiFrameRetitled(MdiClientState& s, LPCSTR title) noexcept
{
    // A null title, or a number passed in place of a pointer, counts as an empty one.
    s.frameTitle = title && !IsIntResource(title) ? title : "";
    // While a child's text is joined, the new title has to be joined again: "Editor" changed to
    // "Writer" shows "Writer - [a.txt]".
    if (s.titleJoined && s.barChild) JoinTitle(s, s.barChild);
}
