// The modal menu loop: the bar, the system menu and popups driven by keys and the mouse; TrackPopupMenu.
#include <algorithm>
#include <atomic>
#include <cctype>

#include "gdi/gdi.h"
#include "user/menu_internal.h"
#include "user/window_internal.h"

// Runs menus modally, from the bar, the system box, an icon or a free popup, and turns the user's
// choice into one posted command. MenuDefWindowProc turns Alt, F10, Alt with a letter and bar
// clicks into WM_SYSCOMMAND, and from that builds a MenuLoop; TrackPopupMenu builds one directly.
// A run goes through Init, a first selection or popup, Loop and Finish, in that order. Key and
// mouse handlers work on a stack of open popups and only record a choice, which Finish posts once
// everything is closed. The atomics let frame painting and new menu requests see the running loop
// from outside the object.
const char MENU_POPUP_CLASS[] = "#32768";

namespace {

// Raised in Init and lowered in Finish, so a path that has called Init must reach Finish, or
// MenuLoopActive would refuse later menus.
std::atomic<int> loopsRunning{0};

// The window whose bar the running loop highlights, and the item.
std::atomic<WORD> barOwner{0};
// May also hold BAR_SYSBOX; MenuLoopBarHilite reports that as -1, since the box is not an item of
// the bar.
std::atomic<int> barItem{-1};

// Window words of a popup window: its menu and its highlighted item.
constexpr int16_t POPUP_WORD_MENU = 0;
// These are byte offsets of two 16-bit words, which is why the class asks for 4 extra bytes.
constexpr int16_t POPUP_WORD_HILITE = 2;

// The system menu box of the bar: a position before the first item.
constexpr int BAR_SYSBOX = -1;
// Kept apart from -1 so that BarMove can step from item 0 to the system box by plain subtraction.
constexpr int BAR_NONE = -2;

// Paints from the window's own words and not from a MenuLoop, so a WM_PAINT that Loop dispatches
// needs no access to the loop object.
LRESULT PopupProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    switch (message) {
    case WM_PAINT: {
        MenuRecord* m = MenuFind(HMENU(GetWindowWord(hwnd, POPUP_WORD_MENU)));
        const HDC hdc = GetDC(hwnd);
        if (m && hdc) {
            RECT client;
            GetClientRect(hwnd, &client);
            // The word holds 0xFFFF when nothing is highlighted; the cast to int16_t makes it -1
            // again, which matches no item.
            MenuDrawPopupItems(m, hdc, client, int16_t(GetWindowWord(hwnd, POPUP_WORD_HILITE)),
                               GetWindow(hwnd, GW_OWNER));
        }
        if (hdc) ReleaseDC(hwnd, hdc);
        // The DC came from GetDC, which leaves the update region alone; without this call WM_PAINT
        // would keep coming back.
        ValidateRect(hwnd, nullptr);
        return 0;
    }
    // MenuDrawPopupItems fills the whole client area itself, so erasing first would only flicker.
    case WM_ERASEBKGND: return 1;
    case WM_MOUSEACTIVATE: return 3;   // MA_NOACTIVATE: the owner keeps the focus
    default: return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

// One open popup; its index in levels_ is its depth. `system` makes a choice go out as
// WM_SYSCOMMAND and is handed down to the popups opened from this one.
struct Level {
    HMENU menu{};
    HWND window{};
    int hilite = -1;
    bool system = false;
};

enum class Start { Keyboard, Mnemonic, Mouse, Track };

// An object serves a single run: done_ and the recorded command are never reset. Handles are kept
// instead of MenuRecord pointers, and records are looked up again when needed, because messages
// sent to the owner may change or destroy a menu.
class MenuLoop {
public:
    MenuLoop(HWND owner, bool track) noexcept : owner_(owner), track_(track) {}

    // Runs from the bar (or the system box of a window without a bar).
    void RunBar(Start start, WPARAM key, POINT pt) noexcept;
    // Runs a popup at a screen point.
    void RunTrack(HMENU menu, UINT flags, POINT pt) noexcept;
    // An iconic window's control menu, dropped at its icon.
    void RunIcon() noexcept;

private:
    bool HasBar() const noexcept { return MenuFind(bar_) != nullptr; }
    int BarCount() const noexcept
    {
        const MenuRecord* m = MenuFind(bar_);
        return m ? int(m->items.size()) : 0;
    }
    void Init(HMENU first) noexcept;
    void Loop() noexcept;
    void Finish() noexcept;

    // The bar
    void BarSelect(int position, bool mouse) noexcept;
    void BarDraw() noexcept;
    void BarMove(int delta) noexcept;
    bool BarOpen(bool selectFirst) noexcept;
    int BarHitTest(POINT screen) noexcept;
    bool BarMnemonic(char c) noexcept;

    // Popups
    bool PopupOpen(HMENU popup, int indexInParent, bool system, POINT at, bool selectFirst) noexcept;
    void PopupCloseFrom(size_t level) noexcept;
    void PopupSelect(size_t level, int index, bool mouse) noexcept;
    void PopupMove(int delta) noexcept;
    void PopupDraw(size_t level) noexcept;
    void Choose(size_t level, int index) noexcept;
    bool PopupMnemonic(char c) noexcept;
    int PopupHitTest(POINT screen, size_t* level) noexcept;

    void OnKey(WORD vk) noexcept;
    void OnChar(char c) noexcept;
    void OnMouse(UINT message, POINT pt) noexcept;
    void MenuChar(char c, HMENU menu, bool popup) noexcept;
    void Select(HMENU menu, const MenuItem* item, bool system, bool mouse) noexcept;

    HWND owner_;
    // True for a popup without a bar, which includes an icon's control menu. Left and right then
    // have no bar to move along, Escape in the last popup ends the run, and Finish repaints no
    // bar.
    bool track_;
    HMENU bar_{};
    // Stays 0 when the window has no system menu; BarMove then starts its range at item 0.
    HMENU sys_{};
    int barHilite_ = BAR_NONE;
    // InvertRect toggles, so the current state must be remembered; a second BarDraw would
    // otherwise undo the highlight.
    bool sysBoxInverted_ = false;
    // The last entry is the deepest popup and the one the keyboard drives. Empty means that the
    // input is at the bar.
    std::vector<Level> levels_;
    bool done_ = false;
    WORD command_ = 0;
    bool commandSystem_ = false;
    // Separate from command_, because an item may have the id 0 and is still posted.
    bool haveCommand_ = false;
    // Set by a press, including the one that started the loop. Only while it holds does moving
    // along the bar open other items.
    bool mouseDown_ = false;
    bool greyedDropped_ = false;  // the highlighted bar popup would be open but is greyed
};

void MenuLoop::Init(HMENU first) noexcept
{
    loopsRunning++;
    // The loop sees every mouse message, wherever on the screen it falls.
    SetCapture(owner_);
    // The capture is already set when the owner hears of the menu. The owner may alter its menus
    // in answer, so records found before this call can be out of date.
    SendMessage(owner_, WM_INITMENU, WORD(first), 0);
}

// Reports a highlight to the owner. A popup item is named by its menu handle, any other by its id;
// the low word of lParam carries the flags and the high word the menu that holds the item.
void MenuLoop::Select(HMENU menu, const MenuItem* item, bool system, bool mouse) noexcept
{
    // Only the low byte of the item's own flags goes out; the bits added below describe this
    // selection.
    UINT flags = (item->flags & 0xFF) | MF_HILITE;
    if (system) flags |= MF_SYSMENU;
    if (mouse) flags |= MF_MOUSESELECT;
    WPARAM w = item->id;
    if (item->popup) {
        flags |= MF_POPUP;
        w = WORD(item->popup);
    }
    SendMessage(owner_, WM_MENUSELECT, w, LPARAM(MAKELONG(WORD(flags), WORD(menu))));
}

// ---------------------------------------------------------------------------
// The bar

void MenuLoop::BarDraw() noexcept
{
    // The bar lies outside the client area, so a window DC is needed.
    const HDC hdc = GetWindowDC(owner_);
    if (!hdc) return;
    const RECT bar = MenuBarRect(owner_);
    // Drawing also lays the items out again, which refreshes the rectangles BarOpen and BarHitTest
    // use. BAR_SYSBOX and BAR_NONE both go in as -1, so no item is highlighted for them.
    if (MenuRecord* m = MenuFind(bar_); m && bar.right > bar.left)
        MenuDrawBarItems(m, hdc, bar, barHilite_ >= 0 ? barHilite_ : -1, owner_);
    const bool wantInverted = barHilite_ == BAR_SYSBOX;
    if (wantInverted != sysBoxInverted_) {
        const RECT box = MenuSysBoxRect(owner_);
        InvertRect(hdc, &box);
        sysBoxInverted_ = wantInverted;
    }
    ReleaseDC(owner_, hdc);
}

void MenuLoop::BarSelect(int position, bool mouse) noexcept
{
    barHilite_ = position;
    // Published before drawing and before the owner is told, so a frame repaint caused by either
    // shows the same highlight.
    barOwner = WORD(owner_);
    barItem = position;
    BarDraw();
    if (position == BAR_SYSBOX) {
        if (MenuRecord* s = MenuFind(sys_)) {
            // The system box has no item record, so a temporary one carrying the system menu as
            // its popup is built for the report.
            MenuItem box;
            box.popup = s->self;
            Select(sys_, &box, true, mouse);
        }
    } else if (MenuRecord* m = MenuFind(bar_); m && position >= 0 && position < int(m->items.size())) {
        // A copy, because the owner may change the menu while it handles WM_MENUSELECT.
        const MenuItem item = m->items[size_t(position)];
        Select(bar_, &item, false, mouse);
    }
}

// Moves the highlight along the bar and wraps at both ends, counting the system box as the
// position before item 0. With a system menu and three items the range is -1 to 2: right from 2
// gives 3 and wraps to -1, left from -1 gives -2 and wraps to 2.
void MenuLoop::BarMove(int delta) noexcept
{
    const int first = sys_ ? BAR_SYSBOX : 0;
    const int last = BarCount() - 1;
    // True for an empty bar without a system menu, where last is -1 and first is 0.
    if (last < first) return;
    int p = barHilite_ == BAR_NONE ? first : barHilite_ + delta;
    if (p > last) p = first;
    if (p < first) p = last;
    // Read before the popups are closed, since closing empties levels_. A greyed item counts as
    // open, so passing over it does not stop later popups from dropping.
    const bool wasOpen = !levels_.empty() || greyedDropped_;
    PopupCloseFrom(0);
    BarSelect(p, false);
    if (wasOpen) BarOpen(true);
}

// Opens the popup of the highlighted bar position.
bool MenuLoop::BarOpen(bool selectFirst) noexcept
{
    PopupCloseFrom(0);
    greyedDropped_ = false;
    POINT origin{0, 0};
    ClientToScreen(owner_, &origin);
    RECT win;
    GetWindowRect(owner_, &win);
    if (barHilite_ == BAR_SYSBOX) {
        const RECT box = MenuSysBoxRect(owner_);
        // The box is in window coordinates; adding the window's corner gives the screen point just
        // below it.
        return PopupOpen(sys_, 0, true, POINT{int16_t(win.left + box.left), int16_t(win.top + box.bottom)},
                         selectFirst);
    }
    MenuRecord* m = MenuFind(bar_);
    if (!m || barHilite_ < 0 || barHilite_ >= int(m->items.size())) return false;
    const MenuItem& item = m->items[size_t(barHilite_)];
    if (!item.popup) return false;
    // A greyed or disabled popup is highlighted but does not drop down; the
    // arrow keys still open the next popup they reach.
    if (item.flags & (MF_GRAYED | MF_DISABLED)) return greyedDropped_ = true, false;
    // Layout ends an item one pixel above the bar's bottom, leaving the line under the bar. With
    // the bar's bottom at 38 the item ends at 37, and adding 1 puts the popup at 38, clear of that
    // line.
    return PopupOpen(item.popup, barHilite_, false,
                     POINT{int16_t(win.left + item.rect.left), int16_t(win.top + item.rect.bottom + 1)}, selectFirst);
}

// Works in window coordinates, on the rectangles of the last layout. The system box is tried
// before the items.
int MenuLoop::BarHitTest(POINT pt) noexcept
{
    RECT win;
    GetWindowRect(owner_, &win);
    const POINT local{int16_t(pt.x - win.left), int16_t(pt.y - win.top)};
    const RECT box = MenuSysBoxRect(owner_);
    if (sys_ && PtInRect(&box, local)) return BAR_SYSBOX;
    if (MenuRecord* m = MenuFind(bar_)) {
        const RECT bar = MenuBarRect(owner_);
        // Items that do not fit still have rectangles beyond the bar's right end; testing the bar
        // first keeps them from being hit.
        if (!PtInRect(&bar, local)) return BAR_NONE;
        for (size_t i = 0; i < m->items.size(); ++i)
            if (PtInRect(&m->items[i].rect, local)) return int(i);
    }
    return BAR_NONE;
}

// A letter at the bar: the item whose mnemonic it is opens (or, when it
// has no popup, is chosen); a space opens the system menu.
bool MenuLoop::BarMnemonic(char c) noexcept
{
    if (c == ' ' && sys_) {
        BarSelect(BAR_SYSBOX, false);
        return BarOpen(true);
    }
    MenuRecord* m = MenuFind(bar_);
    if (!m) return false;
    // The cast matters for characters above 127: where char is signed they are negative, and
    // toupper is not defined for them.
    const char up = char(std::toupper(static_cast<unsigned char>(c)));
    for (size_t i = 0; i < m->items.size(); ++i) {
        if (MenuMnemonic(m->items[i].text) != up) continue;
        BarSelect(int(i), false);
        if (m->items[i].popup)
            BarOpen(true);
        else
            Choose(SIZE_MAX, int(i));
        // A matched letter counts as handled even when its item is greyed, so the owner gets no
        // WM_MENUCHAR. The first match wins when two items share a mnemonic.
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Popups

bool MenuLoop::PopupOpen(HMENU popup, int indexInParent, bool system, POINT at, bool selectFirst) noexcept
{
    // A window's system menu hung in a bar (a maximised MDI child's) is
    // announced as a system menu, though its commands go as WM_COMMAND.
    const MenuRecord* record = MenuFind(popup);
    const bool systemPopup = system || (record && record->system);
    // Done before WM_INITMENUPOPUP, so the owner can still change the greying in its answer.
    if (systemPopup) MenuSystemMenuInit(popup);
    SendMessage(owner_, WM_INITMENUPOPUP, WORD(popup),
                LPARAM(MAKELONG(WORD(indexInParent), systemPopup ? 1 : 0)));
    // Looked up again because the owner may have destroyed the menu while answering. The item's
    // final state is also known only now, so measuring has to come after the message.
    MenuRecord* m = MenuFind(popup);
    if (!m || done_) return false;
    SIZE size{0, 0};
    // The window does not exist yet and needs this size to be created, so the screen's DC serves
    // for measuring.
    if (const HDC hdc = GetDC(HWND{})) {
        size = MenuLayoutPopup(m, hdc, owner_);
        ReleaseDC(HWND{}, hdc);
    }
    // The popup stays on the screen: it moves left or up when it would leave it.
    const int16_t sx = GetSystemMetrics(SM_CXSCREEN), sy = GetSystemMetrics(SM_CYSCREEN);
    // On a screen 640 wide, a popup of width 120 at 600 would end at 720, so it moves to 520. One
    // wider than the screen starts at 0.
    if (at.x + size.cx > sx) at.x = int16_t(std::max(0, sx - size.cx));
    if (at.y + size.cy > sy) at.y = int16_t(std::max(0, sy - size.cy));
    MenuRegisterPopupClass();
    const HWND window = CreateWindowEx(WS_EX_TOPMOST, MENU_POPUP_CLASS, "", WS_POPUP, at.x, at.y, size.cx,
                                       size.cy, owner_, HMENU{}, HINSTANCE{}, nullptr);
    if (!window) return false;
    // Both words are set while the window is still hidden, so the first WM_PAINT finds its menu
    // and no highlight.
    SetWindowWord(window, POPUP_WORD_MENU, WORD(popup));
    SetWindowWord(window, POPUP_WORD_HILITE, WORD(-1));
    SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    levels_.push_back(Level{popup, window, -1, system});
    // Drawn at once, without waiting for a WM_PAINT to reach the loop.
    PopupDraw(levels_.size() - 1);
    if (selectFirst) {
        // Takes the first item that is not a separator, even a greyed one; a popup of separators
        // alone opens with nothing highlighted.
        for (size_t i = 0; i < m->items.size(); ++i) {
            if (m->items[i].flags & MF_SEPARATOR) continue;
            PopupSelect(levels_.size() - 1, int(i), false);
            break;
        }
    }
    return true;
}

// Closes the popups at this depth and deeper, deepest first: with three open, level 1 closes 2 and
// then 1. Each leaves the stack before its window is destroyed, so messages sent by the
// destruction do not find a dead entry.
void MenuLoop::PopupCloseFrom(size_t level) noexcept
{
    while (levels_.size() > level) {
        const HWND w = levels_.back().window;
        levels_.pop_back();
        if (IsWindow(w)) DestroyWindow(w);
    }
}

void MenuLoop::PopupDraw(size_t level) noexcept
{
    if (level >= levels_.size()) return;
    const Level& l = levels_[level];
    MenuRecord* m = MenuFind(l.menu);
    const HDC hdc = m ? GetDC(l.window) : HDC{};
    if (!hdc) return;
    RECT client;
    GetClientRect(l.window, &client);
    MenuDrawPopupItems(m, hdc, client, l.hilite, owner_);
    ReleaseDC(l.window, hdc);
}

// Highlights an item of an open popup; level must be within levels_. The reference stays valid
// while deeper popups close, because only entries behind it are removed.
void MenuLoop::PopupSelect(size_t level, int index, bool mouse) noexcept
{
    Level& l = levels_[level];
    MenuRecord* m = MenuFind(l.menu);
    if (!m || index < 0 || index >= int(m->items.size())) return;
    // Comes before the test for an unchanged item, so returning to a parent's highlighted item
    // still closes the popup below it.
    PopupCloseFrom(level + 1);
    if (l.hilite == index) return;
    l.hilite = index;
    // Keeps the window's word equal to l.hilite, so PopupProc repaints what the loop shows.
    SetWindowWord(l.window, POPUP_WORD_HILITE, WORD(index));
    PopupDraw(level);
    const MenuItem item = m->items[size_t(index)];
    Select(l.menu, &item, l.system, mouse);
}

// Up and down skip separators; greyed items are highlighted like others.
void MenuLoop::PopupMove(int delta) noexcept
{
    // Needs at least one open popup.
    Level& l = levels_.back();
    MenuRecord* m = MenuFind(l.menu);
    if (!m || m->items.empty()) return;
    const int n = int(m->items.size());
    int i = l.hilite;
    // The bound of n tries ends the search in a popup made up of separators alone.
    for (int tries = 0; tries < n; ++tries) {
        // Adding n keeps the remainder from going negative: up from 0 of 5 items gives (0 - 1 + 5)
        // % 5 = 4. With no highlight, down starts at the first item and up at the last.
        i = i < 0 ? (delta > 0 ? 0 : n - 1) : (i + delta + n) % n;
        if (!(m->items[size_t(i)].flags & MF_SEPARATOR)) break;
    }
    PopupSelect(levels_.size() - 1, i, false);
}

// Chooses item index of the popup at level (SIZE_MAX: of the bar). A popup
// item opens its popup; a greyed or disabled item does nothing.
void MenuLoop::Choose(size_t level, int index) noexcept
{
    const bool fromBar = level == SIZE_MAX;
    MenuRecord* m = MenuFind(fromBar ? bar_ : levels_[level].menu);
    if (!m || index < 0 || index >= int(m->items.size())) return;
    const MenuItem item = m->items[size_t(index)];
    if (item.flags & MF_SEPARATOR) return;
    if (item.popup) {
        if (item.flags & (MF_GRAYED | MF_DISABLED)) return;
        if (fromBar) {
            // BarOpen goes by barHilite_, not by index.
            BarOpen(true);
            return;
        }
        Level& l = levels_[level];
        RECT win;
        GetWindowRect(l.window, &win);
        // Item rectangles start at the popup window's corner, so adding its top gives the screen
        // row; the 4 pixels make the new popup overlap its parent. PopupOpen may grow levels_,
        // after which l must not be used.
        PopupOpen(item.popup, index, l.system, POINT{int16_t(win.right - 4), int16_t(win.top + item.rect.top)}, true);
        return;
    }
    if (item.flags & (MF_GRAYED | MF_DISABLED)) return;
    // Only recorded here; setting done_ ends Loop, and Finish posts the command after the popups
    // are gone.
    command_ = item.id;
    // fromBar is tested first, so SIZE_MAX is never used as an index.
    commandSystem_ = !fromBar && levels_[level].system;
    haveCommand_ = true;
    done_ = true;
}

bool MenuLoop::PopupMnemonic(char c) noexcept
{
    // Needs an open popup. Only the deepest one is searched; its parents' mnemonics do not count.
    const size_t level = levels_.size() - 1;
    MenuRecord* m = MenuFind(levels_[level].menu);
    if (!m) return false;
    const char up = char(std::toupper(static_cast<unsigned char>(c)));
    for (size_t i = 0; i < m->items.size(); ++i) {
        if (MenuMnemonic(m->items[i].text) != up) continue;
        PopupSelect(level, int(i), false);
        Choose(level, int(i));
        return true;
    }
    return false;
}

// Returns the item's index, -1 for a point inside a popup but on no item, such as its frame, or -2
// outside them all. *level is set except for -2.
int MenuLoop::PopupHitTest(POINT pt, size_t* level) noexcept
{
    // Deepest first, because a popup overlaps the right edge of its parent and lies above it.
    for (size_t k = levels_.size(); k-- > 0;) {
        RECT win;
        GetWindowRect(levels_[k].window, &win);
        if (!PtInRect(&win, pt)) continue;
        *level = k;
        const POINT local{int16_t(pt.x - win.left), int16_t(pt.y - win.top)};
        if (MenuRecord* m = MenuFind(levels_[k].menu))
            for (size_t i = 0; i < m->items.size(); ++i)
                if (PtInRect(&m->items[i].rect, local)) return int(i);
        return -1;
    }
    return -2;
}

// ---------------------------------------------------------------------------
// Input

// A letter no mnemonic matched: the owner may pick an item (2 in the high
// word, its index in the low), close the menu (1) or let it beep (0).
void MenuLoop::MenuChar(char c, HMENU menu, bool popup) noexcept
{
    const LRESULT r = SendMessage(owner_, WM_MENUCHAR, BYTE(c), LPARAM(MAKELONG(popup ? MF_POPUP : 0, WORD(menu))));
    switch (HIWORD(r)) {
    case 1: done_ = true; break;
    case 2:
        // The owner's index has no bar to refer to here, so it is not used.
        if (levels_.empty() && !HasBar() && sys_) {
            // A window with no menu bar (an MDI child) has only its control menu to open.
            BarSelect(BAR_SYSBOX, false);
            BarOpen(true);
        } else if (levels_.empty()) {
            BarSelect(LOWORD(r), false);
            Choose(SIZE_MAX, LOWORD(r));
        } else {
            PopupSelect(levels_.size() - 1, LOWORD(r), false);
            Choose(levels_.size() - 1, LOWORD(r));
        }
        break;
    default: MessageBeep(0); break;
    }
}

void MenuLoop::OnChar(char c) noexcept
{
    // TranslateMessage also makes characters for Enter and Escape. OnKey has already acted on
    // those keys, and passing them on would send the owner a needless WM_MENUCHAR.
    if (c == '\r' || c == 0x1B) return;   // handled as keys
    if (levels_.empty()) {
        if (track_) return;
        if (!BarMnemonic(c)) MenuChar(c, bar_ ? bar_ : sys_, false);
        return;
    }
    if (!PopupMnemonic(c)) MenuChar(c, levels_.back().menu, true);
}

void MenuLoop::OnKey(WORD vk) noexcept
{
    using namespace menukeys;
    const bool open = !levels_.empty();
    switch (vk) {
    case MENU:
    case F10: done_ = true; return;
    case ESCAPE:
        if (!open) {
            done_ = true;
        } else {
            // Escape takes back one level at a time.
            PopupCloseFrom(levels_.size() - 1);
            if (levels_.empty() && track_) done_ = true;
            // Back at the bar, its item stays highlighted.
            if (levels_.empty() && !track_) BarSelect(barHilite_, false);
        }
        return;
    case LEFT:
        // Inside a nested popup, left only returns to the parent; from the first popup it moves
        // along the bar.
        if (levels_.size() > 1) {
            PopupCloseFrom(levels_.size() - 1);
        } else if (!track_) {
            BarMove(-1);
        }
        return;
    case RIGHT:
        if (open) {
            const Level& l = levels_.back();
            const MenuRecord* m = MenuFind(l.menu);
            // Right opens the highlighted item's popup if it can drop. Otherwise it falls through
            // to the next bar position.
            if (m && l.hilite >= 0 && m->items[size_t(l.hilite)].popup &&
                !(m->items[size_t(l.hilite)].flags & (MF_GRAYED | MF_DISABLED))) {
                Choose(levels_.size() - 1, l.hilite);
                return;
            }
        }
        if (!track_) BarMove(+1);
        return;
    case UP:
    case DOWN:
        if (open) {
            PopupMove(vk == DOWN ? 1 : -1);
        } else if (!track_ && barHilite_ != BAR_NONE) {
            BarOpen(true);
        }
        return;
    case RETURN:
        if (open) {
            // With nothing highlighted the index is -1, and Choose ignores it.
            Choose(levels_.size() - 1, levels_.back().hilite);
        } else if (!track_ && barHilite_ != BAR_NONE) {
            if (barHilite_ == BAR_SYSBOX)
                BarOpen(true);
            else
                Choose(SIZE_MAX, barHilite_);
        }
        return;
    default: return;
    }
}

// Takes pt in screen coordinates and tries the popups, then the bar, then the outside. Both
// buttons work alike, and non-client messages count as well as client ones.
void MenuLoop::OnMouse(UINT message, POINT pt) noexcept
{
    const bool down = message == WM_LBUTTONDOWN || message == WM_NCLBUTTONDOWN || message == WM_RBUTTONDOWN ||
                      message == WM_NCRBUTTONDOWN;
    const bool up = message == WM_LBUTTONUP || message == WM_NCLBUTTONUP || message == WM_RBUTTONUP ||
                    message == WM_NCRBUTTONUP;
    if (down) mouseDown_ = true;
    size_t level = 0;
    const int item = PopupHitTest(pt, &level);
    // A point on a popup's frame gives -1 and is used up here, so a click there does not end the
    // menu.
    if (item >= -1) {
        if (item >= 0) {
            PopupSelect(level, item, true);
            // A press only highlights; the choice is made when the button goes up.
            if (up) Choose(level, item);
        }
        if (up) mouseDown_ = false;
        return;
    }
    const int bar = track_ ? BAR_NONE : BarHitTest(pt);
    if (bar != BAR_NONE) {
        if (down) {
            if (bar == barHilite_ && !levels_.empty()) {
                PopupCloseFrom(0);
                BarDraw();
            } else {
                PopupCloseFrom(0);
                BarSelect(bar, true);
                // A bar item without a popup is chosen when the button goes up on it.
                BarOpen(false);
            }
        } else if (up) {
            if (bar >= 0 && levels_.empty()) Choose(SIZE_MAX, bar);
        } else if (mouseDown_ && bar != barHilite_) {
            PopupCloseFrom(0);
            BarSelect(bar, true);
            BarOpen(false);
        }
        if (up) mouseDown_ = false;
        return;
    }
    // A click outside every part of the menu ends it.
    if (down) done_ = true;
    if (up) {
        // A release outside ends the menu only if no popup is open; with one dropped, the user can
        // let go and carry on with separate clicks.
        if (mouseDown_ && levels_.empty()) done_ = true;
        mouseDown_ = false;
    }
}

bool IsKeyboardMessage(UINT m) noexcept { return m >= WM_KEYFIRST && m <= WM_KEYLAST; }
bool IsMouseMessage(UINT m) noexcept
{
    return (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST) || (m >= WM_NCMOUSEMOVE && m <= WM_NCMBUTTONDBLCLK);
}

void MenuLoop::Loop() noexcept
{
    while (!done_ && IsWindow(owner_)) {
        MSG msg{};
        // Looks without removing, so WM_ENTERIDLE is sent only when the queue is empty.
        if (!PeekMessage(&msg, HWND{}, 0, 0, PM_NOREMOVE)) {
            const HWND top = levels_.empty() ? owner_ : levels_.back().window;
            SendMessage(owner_, WM_ENTERIDLE, MSGF_MENU, LPARAM(WORD(top)));
            // The owner may have posted something while idle, so the queue is checked again before
            // waiting. The loop's conditions are then tested anew.
            if (!PeekMessage(&msg, HWND{}, 0, 0, PM_NOREMOVE)) WaitMessage();
            continue;
        }
        if (!GetMessage(&msg, HWND{}, 0, 0)) {
            // WM_QUIT ends the menu and goes back for the program's own loop.
            PostQuitMessage(int16_t(msg.wParam));
            break;
        }
        // A message filter that returns nonzero has used up the message.
        if (CallMsgFilter(&msg, MSGF_MENU)) continue;
        if (IsKeyboardMessage(msg.message)) {
            if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) {
                // A letter key comes back as WM_CHAR on a later pass, where OnChar matches
                // mnemonics.
                TranslateMessage(&msg);
                OnKey(WORD(msg.wParam));
            } else if (msg.message == WM_CHAR || msg.message == WM_SYSCHAR) {
                OnChar(char(msg.wParam));
            }
            // Keyboard messages, key releases included, stop here and never reach a window.
            continue;
        }
        if (IsMouseMessage(msg.message)) {
            OnMouse(msg.message, msg.pt);
            continue;
        }
        // Everything else, such as paints and timers, still goes to its window while the menu is
        // up.
        DispatchMessage(&msg);
    }
}

void MenuLoop::Finish() noexcept
{
    PopupCloseFrom(0);
    barOwner = 0;
    barItem = -1;
    if (!track_ && IsWindow(owner_)) {
        // Set to none before drawing, so BarDraw clears the item's highlight and turns an inverted
        // system box back.
        barHilite_ = BAR_NONE;
        BarDraw();
    }
    // Flags of 0xFFFF with a null menu are the standard sign that the menu has closed.
    if (IsWindow(owner_)) SendMessage(owner_, WM_MENUSELECT, 0, LPARAM(MAKELONG(0xFFFF, 0)));
    if (GetCapture() == owner_) ReleaseCapture();
    loopsRunning--;
    // Posted, not sent, and only after the count is lowered: the owner handles the command once
    // this loop has returned, so its handler can open another menu.
    if (haveCommand_ && IsWindow(owner_))
        PostMessage(owner_, commandSystem_ ? WM_SYSCOMMAND : WM_COMMAND, command_, 0);
}

void MenuLoop::RunBar(Start start, WPARAM key, POINT pt) noexcept
{
    bar_ = GetMenu(owner_);
    // What GetMenu returns may name no menu record; that counts as having no bar.
    if (!MenuFind(bar_)) bar_ = HMENU{};
    if (GetWindowLong(owner_, GWL_STYLE) & WS_SYSMENU) sys_ = MenuSystemMenu(owner_);
    // Leaves before Init, so there is nothing for Finish to undo.
    if (!bar_ && !sys_) return;
    Init(bar_ ? bar_ : sys_);
    switch (start) {
    case Start::Keyboard: BarSelect(bar_ && BarCount() > 0 ? 0 : BAR_SYSBOX, false); break;
    case Start::Mnemonic:
        if (!BarMnemonic(char(key))) {
            MenuChar(char(key), bar_ ? bar_ : sys_, false);
            // Neither the bar nor the owner found a use for the letter, so the menu does not stay
            // up.
            if (!haveCommand_ && levels_.empty()) done_ = true;
        }
        break;
    case Start::Mouse:
    default: {
        const int p = BarHitTest(pt);
        if (p == BAR_NONE) {
            done_ = true;
            break;
        }
        // The press that started the loop was handled before it ran, so OnMouse will not see it.
        mouseDown_ = true;
        BarSelect(p, true);
        BarOpen(false);
        break;
    }
    }
    Loop();
    Finish();
}

void MenuLoop::RunTrack(HMENU menu, UINT flags, POINT pt) noexcept
{
    Init(menu);
    // Looked up after Init, as WM_INITMENU may have changed the menu. If it is gone, the size
    // stays 0, PopupOpen fails and Loop ends at once, but Finish still runs.
    MenuRecord* m = MenuFind(menu);
    SIZE size{0, 0};
    if (const HDC hdc = m ? GetDC(HWND{}) : HDC{}) {
        size = MenuLayoutPopup(m, hdc, owner_);
        ReleaseDC(HWND{}, hdc);
    }
    // With x at 300 and a width of 120, right alignment starts the popup at 180 and centring at
    // 240.
    if (flags & TPM_RIGHTALIGN) pt.x = int16_t(pt.x - size.cx);
    else if (flags & TPM_CENTERALIGN) pt.x = int16_t(pt.x - size.cx / 2);
    // PopupOpen corrects only the right and bottom edges, so a left overrun is caught here.
    if (pt.x < 0) pt.x = 0;
    if (!PopupOpen(menu, 0, false, pt, false)) done_ = true;
    Loop();
    Finish();
}

void MenuLoop::RunIcon() noexcept
{
    sys_ = MenuSystemMenu(owner_);
    MenuRecord* m = MenuFind(sys_);
    if (!m) return;
    Init(sys_);
    SIZE size{0, 0};
    if (const HDC hdc = GetDC(HWND{})) {
        size = MenuLayoutPopup(m, hdc, owner_);
        ReleaseDC(HWND{}, hdc);
    }
    // Above the icon when there is room, else below it.
    RECT icon;
    GetWindowRect(owner_, &icon);
    // An icon at 400 with a popup 150 high opens it at 250. At 100 the result would be -50, so the
    // popup goes to the icon's bottom edge.
    const int16_t y = icon.top - size.cy >= 0 ? int16_t(icon.top - size.cy) : icon.bottom;
    if (!PopupOpen(sys_, 0, true, POINT{icon.left, y}, true)) done_ = true;
    Loop();
    Finish();
}

HWND TopLevelOf(HWND hwnd) noexcept
{
    while (hwnd && (GetWindowLong(hwnd, GWL_STYLE) & WS_CHILD)) hwnd = GetParent(hwnd);
    return hwnd;
}

// Carries the state from key press to release. It is per thread, so keys in one thread cannot
// complete an Alt press of another.
thread_local bool altAlone = false;

}  // namespace

void MenuRegisterPopupClass() noexcept
{
    WNDCLASS wc{};
    // An existing class is left alone, so this can be called before each popup is created.
    if (GetClassInfo(HINSTANCE{}, MENU_POPUP_CLASS, &wc)) return;
    // CS_SAVEBITS lets the system restore what the popup covered without repainting the windows
    // below.
    wc.style = CS_SAVEBITS;
    wc.lpfnWndProc = PopupProc;
    wc.cbWndExtra = 4;
    wc.lpszClassName = MENU_POPUP_CLASS;
    UserRegisterSystemClass(&wc);
}

bool MenuLoopActive() noexcept { return loopsRunning.load() > 0; }

int MenuLoopBarHilite(HWND hwnd) noexcept
{
    // The test for a null handle is needed because barOwner is 0 while no bar is highlighted.
    return hwnd && barOwner.load() == WORD(hwnd) && barItem.load() >= 0 ? barItem.load() : -1;
}

// Returns once the menu has closed. TRUE means that it ran, not that something was chosen; the
// choice arrives as a posted WM_COMMAND.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int16_t x, int16_t y, int16_t reserved, HWND owner,
                    const RECT* rect) noexcept
{
    (void)reserved;
    (void)rect;
    if (!MenuFind(menu) || !IsWindow(owner) || GetWindowTask(owner) != TaskCurrent()) return FALSE;
    if (MenuLoopActive()) return FALSE;
    MenuLoop loop(owner, true);
    loop.RunTrack(menu, flags, POINT{x, y});
    return TRUE;
}

// Returns true when the message is used up, with its answer in *result, and false to leave it to
// the default handling.
bool MenuDefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) noexcept
{
    using namespace menukeys;
    LRESULT dummy = 0;
    if (!result) result = &dummy;
    switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        // Alt pressed and let go with no other key between opens the menu.
        altAlone = wParam == MENU && !(lParam & 0x40000000);
        if (wParam == F10) altAlone = true;
        return false;
    case WM_KEYUP:
    case WM_SYSKEYUP:
        if ((wParam == MENU || wParam == F10) && altAlone) {
            // Cleared before the send, which returns only when the menu has ended. An Alt press
            // that closes the menu is taken by Loop and does not set the flag, so its release does
            // not open the menu again.
            altAlone = false;
            // Keys go to the focused window, often a child, while the menu belongs to the
            // top-level window above it.
            const HWND top = TopLevelOf(hwnd);
            if (top) SendMessage(top, WM_SYSCOMMAND, SC_KEYMENU, 0);
            *result = 0;
            return true;
        }
        altAlone = false;
        return false;
    // Bit 29 of lParam tells that Alt was held; without it, and for Enter and Escape, the
    // character is left to the default handling.
    case WM_SYSCHAR: {
        altAlone = false;
        // Alt with a letter opens the menu at the item of that mnemonic.
        if (wParam == '\r' || wParam == 0x1B || !(lParam & 0x20000000)) return false;
        const HWND top = TopLevelOf(hwnd);
        if (top) SendMessage(top, WM_SYSCOMMAND, SC_KEYMENU, LPARAM(wParam));
        *result = 0;
        return true;
    }
    case WM_NCLBUTTONDOWN:
        if (wParam != HTMENU && wParam != HTSYSMENU) return false;
        // The hit-test code goes into the low four bits of the command: SC_MOUSEMENU 0xF090 with
        // HTMENU 5 gives 0xF095. The mask 0xFFF0 under WM_SYSCOMMAND takes it off again.
        SendMessage(hwnd, WM_SYSCOMMAND, SC_MOUSEMENU | (wParam & 0x0F), lParam);
        *result = 0;
        return true;
    case WM_SYSCOMMAND: {
        const WPARAM command = wParam & 0xFFF0;
        if (command != SC_KEYMENU && command != SC_MOUSEMENU) return false;
        *result = 0;
        // Used up without effect when a menu already runs or the window belongs to another task,
        // since the loop reads the current task's messages.
        if (MenuLoopActive() || GetWindowTask(hwnd) != TaskCurrent()) return true;
        if (IsIconic(hwnd)) {
            // An icon has no bar: Alt, Alt+Space and Alt+- open its control menu.
            const bool key = command == SC_KEYMENU && (lParam == 0 || lParam == ' ' || lParam == '-');
            if (key && (GetWindowLong(hwnd, GWL_STYLE) & WS_SYSMENU)) MenuLoop(hwnd, true).RunIcon();
            return true;
        }
        // For SC_KEYMENU, a zero lParam means Alt or F10 alone and starts at the first position;
        // any other value is the letter to look up.
        MenuLoop loop(hwnd, false);
        if (command == SC_MOUSEMENU)
            loop.RunBar(Start::Mouse, 0, POINT{int16_t(LOWORD(lParam)), int16_t(HIWORD(lParam))});
        else if (lParam)
            loop.RunBar(Start::Mnemonic, WPARAM(lParam), POINT{0, 0});
        else
            loop.RunBar(Start::Keyboard, 0, POINT{0, 0});
        return true;
    }
    default: return false;
    }
}
