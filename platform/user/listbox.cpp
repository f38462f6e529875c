// The ListBox control: single, multiple and extended selection, sorting, owner-drawn items, tab stops and
// LB_DIR.
#include <algorithm>
#include <cstring>

#include "user/controls_internal.h"

namespace {

// One row of the list. In a box with strings the caller's lParam goes to text, and data stays 0
// until LB_SETITEMDATA; in an owner-drawn box without strings the lParam itself becomes data and
// text stays empty.
struct ListItem {
    std::string text;
    LPARAM data = 0;
    // Read only in multiple and extended boxes; a single-selection box keeps its choice in
    // ListState::cur and leaves this flag alone.
    bool selected = false;
    int16_t height = 0;  // variable owner-draw items only
};

// Everything one list box window remembers, looked up by its handle through States(). Positions
// are 16-bit signed numbers, so that -1 can mean no item.
struct ListState {
    std::vector<ListItem> items;
    // -1 while nothing is selected.
    int16_t cur = -1;    // the selection of a single-selection box
    int16_t caret = 0;   // the item with the focus rectangle
    // A plain or Ctrl choice moves it, a Shift choice leaves it, so repeated Shift choices pivot
    // round the same item.
    int16_t anchor = 0;  // where an extended selection started
    // The item drawn at y = 0. Painting, hit testing and item rectangles all add up heights from
    // here.
    int16_t top = 0;
    int16_t itemHeight = 0;
    int16_t horizontalExtent = 0;
    std::vector<int16_t> tabStops;  // in dialog units
    // Each item counts its text length plus one for the terminator, so an empty text still costs
    // 1. Insert and Delete must use the same sum or the total drifts.
    size_t textBytes = 0;
    size_t capacity = 65535;  // bytes of text the box holds
    bool focus = false;
    // Set together with the mouse capture, so that the button-up handler knows there is a capture
    // of ours to release.
    bool mouseDown = false;
    bool scrollBar = false;  // made with WS_VSCROLL: the bar comes and goes with the items
};

CtlStates<ListState>& States() noexcept
{
    static CtlStates<ListState> states;
    return states;
}

DWORD Style(HWND hwnd) noexcept
{
    return CtlStyle(hwnd);
}
bool IsMultiple(HWND hwnd) noexcept
{
    return Style(hwnd) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL);
}
bool IsOwnerDraw(HWND hwnd) noexcept
{
    return Style(hwnd) & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE);
}
// Items carry texts unless they are owner-drawn without LBS_HASSTRINGS.
bool HasStrings(HWND hwnd) noexcept
{
    return !IsOwnerDraw(hwnd) || (Style(hwnd) & LBS_HASSTRINGS);
}
// The cast loses nothing because Insert refuses a new item once the count is 0x7FFF.
int16_t Count(const ListState& s) noexcept
{
    return int16_t(s.items.size());
}

// No background erase is asked for, since Paint fills the whole client area itself.
void Redraw(HWND hwnd) noexcept
{
    InvalidateRect(hwnd, nullptr, FALSE);
}

// The optional notifications go through here. LBN_ERRSPACE doesn't: Insert sends it with CtlNotify
// whatever the style.
void Notify(HWND hwnd, WORD code) noexcept
{
    if (Style(hwnd) & LBS_NOTIFY) CtlNotify(hwnd, code);
}

// An item's own height counts only in a variable owner-drawn box and only when it is positive. In
// every other case, a bad index included, the box-wide height is the answer.
int16_t ItemHeight(HWND hwnd, const ListState& s, int16_t index) noexcept
{
    if ((Style(hwnd) & LBS_OWNERDRAWVARIABLE) && index >= 0 && index < Count(s) &&
        s.items[size_t(index)].height > 0)
        return s.items[size_t(index)].height;
    return s.itemHeight;
}

// Counts the whole items that fit from top downwards. With a client height of 100 and items of 16,
// six end at 96 and the seventh would end at 112, so the result is 6. If none is counted, because
// the box is empty or the first item is too tall, it estimates from the box-wide height. The
// result is at least 1, which callers rely on when they page.
int16_t VisibleCount(HWND hwnd, const ListState& s) noexcept
{
    RECT client;
    GetClientRect(hwnd, &client);
    int16_t y = 0, n = 0;
    for (int16_t i = s.top; i < Count(s); ++i) {
        y = int16_t(y + ItemHeight(hwnd, s, i));
        if (y > client.bottom) break;
        ++n;
    }
    return std::max<int16_t>(1, n ? n : int16_t(client.bottom / std::max<int16_t>(1, s.itemHeight)));
}

// The vertical scroll bar follows the items: it goes when all of them fit.
void UpdateScroll(HWND hwnd, ListState* s) noexcept
{
    if (!s->scrollBar) return;
    const int16_t visible = VisibleCount(hwnd, *s);
    // The highest allowed top: 10 items with room for 6 give 4. It is 0 when everything fits.
    const int16_t last = int16_t(std::max(0, Count(*s) - visible));
    // Pulls the view back after items have gone or the window has grown.
    if (s->top > last) s->top = last;
    // An equal minimum and maximum hides the bar. No redraw is asked for here because SetScrollPos
    // does it once the thumb is in place.
    SetScrollRange(hwnd, SB_VERT, 0, last, FALSE);
    if (last > 0) SetScrollPos(hwnd, SB_VERT, s->top, TRUE);
}

// Scrolls as little as needed. Going up, the item becomes the first one; going down, the last:
// with top 0, six visible and index 7, top becomes 2 and items 2 to 7 show. A negative index
// changes nothing. Redrawing is left to the caller.
void EnsureVisible(HWND hwnd, ListState* s, int16_t index) noexcept
{
    if (index < 0) return;
    if (index < s->top) s->top = index;
    // Measured after top may have moved up, since the count starts at top.
    const int16_t visible = VisibleCount(hwnd, *s);
    if (index >= s->top + visible) s->top = int16_t(index - visible + 1);
    UpdateScroll(hwnd, s);
}

LRESULT OnVScroll(HWND hwnd, ListState* s, WPARAM code, LPARAM lParam) noexcept
{
    // A page is one item short of the view, so one item stays on screen as a landmark.
    const int16_t page = std::max<int16_t>(1, int16_t(VisibleCount(hwnd, *s) - 1));
    int16_t top = s->top;
    switch (code) {
        case SB_LINEUP:
            --top;
            break;
        case SB_LINEDOWN:
            ++top;
            break;
        case SB_PAGEUP:
            top = int16_t(top - page);
            break;
        case SB_PAGEDOWN:
            top = int16_t(top + page);
            break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK:
            // The thumb position travels in the low word of lParam.
            top = int16_t(LOWORD(lParam));
            break;
        case SB_TOP:
            top = 0;
            break;
        case SB_BOTTOM:
            // One past the last item on purpose; the clamp below brings it back into range.
            top = Count(*s);
            break;
        // Other codes, such as the end of scrolling, move nothing and cause no repaint.
        default:
            return 0;
    }
    // Keeps top on an existing item, or at 0 in an empty box. UpdateScroll may then pull it back
    // further in a box with a scroll bar.
    s->top = std::clamp<int16_t>(top, 0, int16_t(std::max(0, Count(*s) - 1)));
    UpdateScroll(hwnd, s);
    Redraw(hwnd);
    return 0;
}

// ---------------------------------------------------------------------------
// Owner-drawn items talk to the parent.

void FillOwnerStruct(HWND hwnd, UINT& type, UINT& id) noexcept
{
    type = ODT_LISTBOX;
    id = UINT(CtlId(hwnd));
}

// Asks the parent for a height through WM_MEASUREITEM. The structure lives on the stack, which
// works because SendMessage returns only after the parent has handled it.
int16_t MeasureItem(HWND hwnd, int16_t index, LPARAM data) noexcept
{
    MEASUREITEMSTRUCT mis{};
    FillOwnerStruct(hwnd, mis.CtlType, mis.CtlID);
    mis.itemID = UINT(index);
    // The font's line height is filled in first, so it remains the answer if there is no parent or
    // the parent doesn't change it.
    mis.itemHeight = UINT(CtlLineHeight(hwnd));
    mis.itemData = DWORD(data);
    if (const HWND parent = CtlParent(hwnd))
        SendMessage(parent, WM_MEASUREITEM, WPARAM(mis.CtlID), PtrToLParam(&mis));
    // At least 1, because heights are used as divisors.
    return int16_t(std::max<UINT>(1, mis.itemHeight));
}

// Tells the parent that an owner-drawn item is going, so it can release what itemData stands for.
// Callers do this while the item is still in the list.
void DeleteItem(HWND hwnd, int16_t index, const ListItem& item) noexcept
{
    if (!IsOwnerDraw(hwnd)) return;
    DELETEITEMSTRUCT dis{};
    FillOwnerStruct(hwnd, dis.CtlType, dis.CtlID);
    dis.itemID = UINT(index);
    dis.hwndItem = hwnd;
    dis.itemData = DWORD(item.data);
    if (const HWND parent = CtlParent(hwnd))
        SendMessage(parent, WM_DELETEITEM, WPARAM(dis.CtlID), PtrToLParam(&dis));
}

// Where a new item goes in a sorted box: by text ignoring case, or by the
// parent's WM_COMPAREITEM for owner-drawn items without texts.
int16_t SortedPosition(HWND hwnd, const ListState& s, const ListItem& item) noexcept
{
    // A binary search for the position after the last item not greater than the new one; the items
    // must already be in order. Adding "b" to "a", "b", "b", "c" looks at index 2 (equal, lo
    // becomes 3), then at 3 (greater, hi becomes 3), and returns 3.
    int16_t lo = 0, hi = Count(s);
    while (lo < hi) {
        const int16_t mid = int16_t((lo + hi) / 2);
        int16_t order;
        if (HasStrings(hwnd)) {
            order = CtlCompareNoCase(s.items[size_t(mid)].text, item.text);
        } else {
            COMPAREITEMSTRUCT cis{};
            FillOwnerStruct(hwnd, cis.CtlType, cis.CtlID);
            cis.hwndItem = hwnd;
            cis.itemID1 = UINT(mid);
            cis.itemData1 = DWORD(s.items[size_t(mid)].data);
            // The new item has no index yet.
            cis.itemID2 = UINT(-1);
            cis.itemData2 = DWORD(item.data);
            const HWND parent = CtlParent(hwnd);
            // Without a parent all items compare as equal, so the new one goes to the end.
            order = parent
                        ? int16_t(SendMessage(parent, WM_COMPAREITEM, WPARAM(cis.CtlID), PtrToLParam(&cis)))
                        : 0;
        }
        // Equal items send the search to the right, which keeps duplicates in the order they were
        // added.
        if (order <= 0)
            lo = int16_t(mid + 1);
        else
            hi = mid;
    }
    return lo;
}

// ---------------------------------------------------------------------------
// Adding and removing

LRESULT Insert(HWND hwnd, ListState* s, int16_t index, LPARAM lParam, bool sorted) noexcept
{
    ListItem item;
    if (HasStrings(hwnd)) {
        const char* text = LParamToPtr<const char>(lParam);
        item.text = text ? text : "";
    } else {
        item.data = lParam;
    }
    // The box holds a fixed amount of text; past it the item is refused.
    if (Count(*s) >= 0x7FFF || s->textBytes + item.text.size() + 1 > s->capacity) {
        // Nothing has been changed at this point, so a refused item leaves the box as it was.
        CtlNotify(hwnd, LBN_ERRSPACE);
        return LB_ERRSPACE;
    }
    // A sorted insertion ignores the index it was given.
    if (sorted)
        index = SortedPosition(hwnd, *s, item);
    else if (index < 0 || index > Count(*s)) {
        // Only -1 means the end of the list; other positions out of range are errors.
        if (index != -1) return LB_ERR;
        index = Count(*s);
    }
    // Measured once the final index is known, and before the item joins the list.
    if (Style(hwnd) & LBS_OWNERDRAWVARIABLE) item.height = MeasureItem(hwnd, index, item.data);
    s->textBytes += item.text.size() + 1;
    // The text was already counted above, because the move empties the local item.
    s->items.insert(s->items.begin() + index, std::move(item));
    // Selection and caret stay with their items: with cur 2, inserting at 1 makes it 3. A cur of
    // -1 is never moved, as index is at least 0 here.
    if (s->cur >= index) ++s->cur;
    // The count already includes the new item, so the first item of an empty box leaves the caret
    // at 0.
    if (s->caret >= index && Count(*s) > 1) ++s->caret;
    UpdateScroll(hwnd, s);
    Redraw(hwnd);
    return index;
}

// Removes one item and returns how many are left, or LB_ERR for a bad index. The parent's notice
// and the byte count both read the item, so they come before the erase.
LRESULT Delete(HWND hwnd, ListState* s, int16_t index) noexcept
{
    if (index < 0 || index >= Count(*s)) return LB_ERR;
    DeleteItem(hwnd, index, s->items[size_t(index)]);
    s->textBytes -= s->items[size_t(index)].text.size() + 1;
    s->items.erase(s->items.begin() + index);
    // Deleting the selected item leaves no selection; deleting one above it moves the index down,
    // as from 5 to 4.
    if (s->cur == index)
        s->cur = -1;
    else if (s->cur > index)
        --s->cur;
    if (s->caret >= Count(*s)) s->caret = int16_t(std::max(0, Count(*s) - 1));
    if (s->top >= Count(*s)) s->top = int16_t(std::max(0, Count(*s) - 1));
    UpdateScroll(hwnd, s);
    Redraw(hwnd);
    return Count(*s);
}

// Empties the box. It also runs on WM_DESTROY, so the parent hears of each remaining owner-drawn
// item before the window goes.
void Reset(HWND hwnd, ListState* s) noexcept
{
    for (int16_t i = 0; i < Count(*s); ++i) DeleteItem(hwnd, i, s->items[size_t(i)]);
    s->items.clear();
    s->textBytes = 0;
    s->cur = -1;
    s->caret = s->top = s->anchor = 0;
    UpdateScroll(hwnd, s);
    Redraw(hwnd);
}

// ---------------------------------------------------------------------------
// Finding

LRESULT Find(HWND hwnd, const ListState& s, WPARAM start, LPARAM lParam, bool exact) noexcept
{
    const int16_t n = Count(s);
    if (n == 0) return LB_ERR;
    // Narrowing to 16 bits turns a WPARAM of 0xFFFF into -1.
    const int16_t from = int16_t(start);
    // Runs to n inclusive, so the starting item itself is tried last. With 5 items and start 3 the
    // order is 4, 0, 1, 2, 3.
    for (int16_t k = 1; k <= n; ++k) {
        // The search starts after the given item and wraps round; -1 starts at the top.
        const int16_t i = int16_t(((from < 0 || from >= n ? -1 : from) + k) % n);
        const ListItem& item = s.items[size_t(i)];
        // Items without texts are matched by value, and the exact flag makes no difference.
        if (!HasStrings(hwnd)) {
            if (item.data == lParam) return i;
            continue;
        }
        const char* text = LParamToPtr<const char>(lParam);
        const std::string wanted = text ? text : "";
        if (exact ? CtlCompareNoCase(item.text, wanted) == 0 : CtlPrefixNoCase(item.text, wanted)) return i;
    }
    return LB_ERR;
}

// ---------------------------------------------------------------------------
// Selection

void SelectSingle(HWND hwnd, ListState* s, int16_t index) noexcept
{
    // Selection by message rather than by the user, so no LBN_SELCHANGE is sent. An index of -1
    // clears the selection but leaves the caret where it was.
    s->cur = index;
    if (index >= 0) s->caret = index;
    EnsureVisible(hwnd, s, index);
    Redraw(hwnd);
}

LRESULT SetSel(HWND hwnd, ListState* s, bool select, int16_t index) noexcept
{
    if (!IsMultiple(hwnd)) return LB_ERR;
    // -1 means all items; the caret then stays put.
    if (index == -1) {
        for (ListItem& item : s->items) item.selected = select;
    } else {
        if (index < 0 || index >= Count(*s)) return LB_ERR;
        s->items[size_t(index)].selected = select;
        s->caret = index;
    }
    Redraw(hwnd);
    return LB_OKAY;
}

// Writes the selected indexes in ascending order, at most max of them, and returns how many were
// written.
LRESULT GetSelItems(const ListState& s, WPARAM max, LPARAM lParam) noexcept
{
    int16_t* out = LParamToPtr<int16_t>(lParam);
    if (!out) return LB_ERR;
    int16_t n = 0;
    for (int16_t i = 0; i < Count(s) && n < int16_t(max); ++i)
        if (s.items[size_t(i)].selected) out[n++] = i;
    return n;
}

// A user's choice of an item: the mouse or a key.
void UserSelect(HWND hwnd, ListState* s, int16_t index, bool shift, bool control) noexcept
{
    // Filters out the -1 that stands for no item.
    if (index < 0 || index >= Count(*s)) return;
    const DWORD style = Style(hwnd);
    if (style & LBS_EXTENDEDSEL) {
        if (shift) {
            // The range runs either way from the anchor: with the anchor at 3, Shift on 6 selects
            // 3 to 6, and Shift on 1 afterwards selects 1 to 3.
            const int16_t lo = std::min(s->anchor, index), hi = std::max(s->anchor, index);
            // With Ctrl held as well, the range is added to what is already selected.
            if (!control)
                for (ListItem& item : s->items) item.selected = false;
            for (int16_t i = lo; i <= hi; ++i) s->items[size_t(i)].selected = true;
        } else if (control) {
            s->items[size_t(index)].selected = !s->items[size_t(index)].selected;
            s->anchor = index;
        } else {
            for (ListItem& item : s->items) item.selected = false;
            s->items[size_t(index)].selected = true;
            s->anchor = index;
        }
        s->caret = index;
    } else if (style & LBS_MULTIPLESEL) {
        // In a multiple-selection box each choice toggles its item, and the modifier keys play no
        // part.
        s->items[size_t(index)].selected = !s->items[size_t(index)].selected;
        s->caret = index;
    } else {
        // Choosing the selected item again is no change, so nothing is redrawn and the parent
        // isn't told.
        if (s->cur == index) return;
        s->cur = index;
        s->caret = index;
    }
    EnsureVisible(hwnd, s, index);
    Redraw(hwnd);
    // Sent last, so a parent that queries the box from its handler gets the new selection.
    Notify(hwnd, LBN_SELCHANGE);
}

// Maps a client y to an item by walking the heights as Paint does. With top 4 and heights of 16, y
// = 40 falls in 32 to 47 and gives item 6. Below the last item the result is -1.
int16_t ItemAt(HWND hwnd, const ListState& s, int16_t y) noexcept
{
    int16_t top = 0;
    for (int16_t i = s.top; i < Count(s); ++i) {
        const int16_t h = ItemHeight(hwnd, s, i);
        if (y >= top && y < top + h) return i;
        top = int16_t(top + h);
    }
    return -1;
}

LRESULT OnKeyDown(HWND hwnd, ListState* s, WPARAM key) noexcept
{
    if (Count(*s) == 0) return 0;
    // Multiple boxes move from the caret, single ones from the selection. With nothing selected
    // the start is -1, so Down goes to item 0.
    const int16_t at = IsMultiple(hwnd) ? s->caret : (s->cur < 0 ? int16_t(-1) : s->cur);
    int16_t to = at;
    const int16_t page = VisibleCount(hwnd, *s);
    switch (key) {
        case VK_UP:
            to = int16_t(at - 1);
            break;
        case VK_DOWN:
            to = int16_t(at + 1);
            break;
        case VK_PRIOR:
            to = int16_t(at - page + 1);
            break;
        case VK_NEXT:
            // Moves by one less than a page, so the old edge item stays in view: with 6 visible,
            // item 0 leads to 5, then to 10.
            to = int16_t(at + page - 1);
            break;
        case VK_HOME:
            to = 0;
            break;
        case VK_END:
            to = int16_t(Count(*s) - 1);
            break;
        case VK_SPACE:
            // Passing Ctrl as held makes Space toggle the caret item in an extended box without
            // clearing the others.
            if (IsMultiple(hwnd)) UserSelect(hwnd, s, s->caret, false, true);
            return 0;
        default:
            return 0;
    }
    // Steps past either end stop at the first or last item.
    to = std::clamp<int16_t>(to, 0, int16_t(Count(*s) - 1));
    // Here the keys move only the caret; Space does the selecting.
    if (Style(hwnd) & LBS_MULTIPLESEL) {
        s->caret = to;
        EnsureVisible(hwnd, s, to);
        Redraw(hwnd);
        return 0;
    }
    // In an extended box Shift with a movement key stretches the selection from the anchor.
    UserSelect(hwnd, s, to, CtlKeyDown(VK_SHIFT), false);
    return 0;
}

// A typed character selects the next item starting with it.
LRESULT OnChar(HWND hwnd, ListState* s, WPARAM ch) noexcept
{
    // Control characters such as Enter and Backspace are not searched for.
    if (!HasStrings(hwnd) || ch < 0x20) return 0;
    const char prefix[2] = {char(ch), '\0'};
    // The search begins after the current item, so typing the same letter again steps through all
    // items that start with it.
    const LRESULT found =
        Find(hwnd, *s, WPARAM(IsMultiple(hwnd) ? s->caret : s->cur), PtrToLParam(prefix), false);
    if (found >= 0) UserSelect(hwnd, s, int16_t(found), false, false);
    return 0;
}

// ---------------------------------------------------------------------------
// Painting

// Draws text whose tabs jump to the stops (pixels from x); past the last
// stop each tab moves on by the last stop's distance.
void DrawTabbed(HDC dc, int16_t x, int16_t y, const std::string& text,
                const std::vector<int16_t>& stops) noexcept
{
    // The list of stops must not be empty, as the last one is read once the others are used up.
    // DrawItem sees to that.
    int16_t at = x;
    size_t from = 0, stop = 0;
    for (;;) {
        const size_t tab = text.find('\t', from);
        const std::string part = text.substr(from, tab == std::string::npos ? std::string::npos : tab - from);
        TextOut(dc, at, y, part.c_str(), int16_t(part.size()));
        if (tab == std::string::npos) return;
        // The tab goes to the first stop strictly beyond the end of the drawn part. The stop index
        // never goes back, since the end only moves right.
        const int16_t end = int16_t(at + LOWORD(GetTextExtent(dc, part.c_str(), int16_t(part.size()))));
        while (stop < stops.size() && x + stops[stop] <= end) ++stop;
        if (stop < stops.size()) {
            at = int16_t(x + stops[stop]);
        } else {
            // At least 1, to keep the division below valid. With a single stop of 32 and text
            // ending 40 pixels from x, (40 / 32 + 1) * 32 puts the next part at x + 64.
            const int16_t step = std::max<int16_t>(1, stops.back());
            at = int16_t(x + ((end - x) / step + 1) * step);
        }
        from = tab + 1;
    }
}

void DrawItem(HWND hwnd, HDC dc, const ListState& s, int16_t index, RECT r) noexcept
{
    const ListItem& item = s.items[size_t(index)];
    // The two kinds of box keep their selection in different places.
    const bool selected = IsMultiple(hwnd) ? item.selected : index == s.cur;
    const bool focusItem = s.focus && index == s.caret;
    // The parent draws the whole item, highlight and focus rectangle included, guided by the state
    // flags.
    if (IsOwnerDraw(hwnd)) {
        DRAWITEMSTRUCT dis{};
        FillOwnerStruct(hwnd, dis.CtlType, dis.CtlID);
        dis.itemID = UINT(index);
        dis.itemAction = ODA_DRAWENTIRE;
        dis.itemState = (selected ? ODS_SELECTED : 0) | (focusItem ? ODS_FOCUS : 0) |
                        (IsWindowEnabled(hwnd) ? 0 : ODS_DISABLED);
        dis.hwndItem = hwnd;
        dis.hDC = dc;
        dis.rcItem = r;
        dis.itemData = DWORD(item.data);
        if (const HWND parent = CtlParent(hwnd))
            SendMessage(parent, WM_DRAWITEM, WPARAM(dis.CtlID), PtrToLParam(&dis));
        return;
    }
    // Unselected items need no fill because Paint has already covered the client area.
    if (selected) CtlFill(dc, r, GetSysColor(COLOR_HIGHLIGHT));
    SetTextColor(dc, selected                ? GetSysColor(COLOR_HIGHLIGHTTEXT)
                     : IsWindowEnabled(hwnd) ? GetSysColor(COLOR_WINDOWTEXT)
                                             : GetSysColor(COLOR_GRAYTEXT));
    // Keeps the text's background from painting over the highlight.
    SetBkMode(dc, TRANSPARENT);
    const int16_t x = int16_t(r.left + 2);
    if (Style(hwnd) & LBS_USETABSTOPS) {
        // Tab stops come in dialog units: a quarter of the base width each.
        const WORD baseX = LOWORD(GetDialogBaseUnits());
        std::vector<int16_t> stops;
        // With a base width of 8, a stop at 20 units lies at 20 * 8 / 4 = 40 pixels.
        for (int16_t t : s.tabStops) stops.push_back(int16_t(t * baseX / 4));
        // Without set stops there is one every 8 units; this also gives DrawTabbed the entry it
        // needs.
        if (stops.empty()) stops.push_back(int16_t(8 * baseX / 4));
        DrawTabbed(dc, x, r.top, item.text, stops);
    } else {
        TextOut(dc, x, r.top, item.text.c_str(), int16_t(item.text.size()));
    }
    if (focusItem) DrawFocusRect(dc, &r);
}

void Paint(HWND hwnd, WPARAM wParam, const ListState& s) noexcept
{
    CtlPaintDC paint(hwnd, wParam);
    const HDC dc = paint.Dc();
    if (!dc) return;
    RECT client;
    GetClientRect(hwnd, &client);
    const HBRUSH brush = CtlColor(hwnd, dc, CTLCOLOR_LISTBOX);
    // Covers the space below the last item too, which no item would repaint.
    FillRect(dc, &client, brush);
    const HFONT old = CtlSelectFont(hwnd, dc);
    int16_t y = 0;
    // Stops at the first item starting below the client area, so the last one drawn may be cut
    // off.
    for (int16_t i = s.top; i < Count(s) && y < client.bottom; ++i) {
        const int16_t h = ItemHeight(hwnd, s, i);
        DrawItem(hwnd, dc, s, i, RECT{0, y, client.right, int16_t(y + h)});
        y = int16_t(y + h);
    }
    // An empty box shows its focus where the first item would be.
    if (s.focus && Count(s) == 0) {
        RECT r{0, 0, client.right, s.itemHeight};
        DrawFocusRect(dc, &r);
    }
    SelectObject(dc, old);
}

// ---------------------------------------------------------------------------
// Messages

LRESULT GetText(HWND hwnd, const ListState& s, WPARAM index, LPARAM lParam) noexcept
{
    // The index is tested as a signed 16-bit number, so -1 is rejected rather than taken as a huge
    // index.
    if (int16_t(index) < 0 || int16_t(index) >= Count(s)) return LB_ERR;
    const ListItem& item = s.items[index];
    if (!HasStrings(hwnd)) {
        // Items without texts give their data, a doubleword.
        if (DWORD* out = LParamToPtr<DWORD>(lParam)) *out = DWORD(item.data);
        return 4;
    }
    char* out = LParamToPtr<char>(lParam);
    if (!out) return LB_ERR;
    // The terminator is copied as well, so the caller's buffer needs one byte more than
    // LB_GETTEXTLEN reports.
    std::memcpy(out, item.text.c_str(), item.text.size() + 1);
    return LRESULT(item.text.size());
}

LRESULT Dir(HWND hwnd, ListState* s, WPARAM attributes, LPARAM lParam) noexcept
{
    const char* pattern = LParamToPtr<const char>(lParam);
    std::vector<std::string> names;
    if (!CtlDirListing(pattern && *pattern ? pattern : "*.*", UINT(attributes), names)) return LB_ERR;
    // Stays LB_ERR if the listing gives no names; otherwise it ends as the index of the last name
    // added.
    LRESULT last = LB_ERR;
    for (const std::string& name : names) {
        const bool sorted = Style(hwnd) & LBS_SORT;
        last = Insert(hwnd, s, -1, PtrToLParam(name.c_str()), sorted);
        // A full box ends the listing, and the names added before that stay.
        if (last < 0) return last;
    }
    return last;
}

LRESULT GetItemRect(HWND hwnd, const ListState& s, WPARAM index, LPARAM lParam) noexcept
{
    RECT* out = LParamToPtr<RECT>(lParam);
    if (!out || int16_t(index) < 0 || int16_t(index) >= Count(s)) return LB_ERR;
    RECT client;
    GetClientRect(hwnd, &client);
    int16_t y = 0;
    // Items above top get negative coordinates: with top 5 and heights of 16, item 3 starts at -32
    // and ends at -16.
    if (int16_t(index) >= s.top)
        for (int16_t i = s.top; i < int16_t(index); ++i) y = int16_t(y + ItemHeight(hwnd, s, i));
    else
        for (int16_t i = int16_t(index); i < s.top; ++i) y = int16_t(y - ItemHeight(hwnd, s, i));
    *out = RECT{0, y, client.right, int16_t(y + ItemHeight(hwnd, s, int16_t(index)))};
    return LB_OKAY;
}

// Without LBS_NOINTEGRALHEIGHT the list shows whole items only: its window
// is shortened until the client height is a multiple of the item height.
void FitIntegralHeight(HWND hwnd, const ListState& s) noexcept
{
    // Variable items have no common height to round to.
    if (Style(hwnd) & (LBS_NOINTEGRALHEIGHT | LBS_OWNERDRAWVARIABLE)) return;
    if (IsIconic(hwnd) || s.itemHeight < 1) return;
    RECT client, win;
    GetClientRect(hwnd, &client);
    // A client height of 100 with items of 16 leaves 4, so the window loses 4 and the client area
    // becomes 96.
    const int16_t remaining = int16_t(client.bottom % s.itemHeight);
    // A box no taller than one item is left alone. The test for 0 also ends the recursion, since
    // SetWindowPos brings another WM_SIZE and with it another call.
    if (client.bottom <= s.itemHeight || remaining == 0) return;
    GetWindowRect(hwnd, &win);
    // Sizes are given for the whole window, borders included, so the excess is taken from the
    // window height. The zero position is ignored because of SWP_NOMOVE.
    SetWindowPos(hwnd, HWND{}, 0, 0, int16_t(win.right - win.left), int16_t(win.bottom - win.top - remaining),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void OnCreate(HWND hwnd, ListState* s) noexcept
{
    // Noted once at creation, so UpdateScroll doesn't depend on the style bit while the bar is
    // hidden and shown.
    s->scrollBar = Style(hwnd) & WS_VSCROLL;
    s->itemHeight = CtlLineHeight(hwnd);
    // There are no items yet, so index and data are 0. Variable items are measured one by one in
    // Insert instead. The height must be known before the two calls below use it.
    if (Style(hwnd) & LBS_OWNERDRAWFIXED) s->itemHeight = MeasureItem(hwnd, 0, 0);
    FitIntegralHeight(hwnd, *s);
    UpdateScroll(hwnd, s);
}

LRESULT OnButtonDown(HWND hwnd, ListState* s, LPARAM lParam, bool doubleClick) noexcept
{
    // Must come before mouseDown is set, because the WM_SETFOCUS handler clears that flag and the
    // button-up would then leave the capture in place.
    if (GetFocus() != hwnd) SetFocus(hwnd);
    const int16_t index = ItemAt(hwnd, *s, int16_t(HIWORD(lParam)));
    if (index < 0) return 0;
    // The first click of the pair has already selected the item, so only the notification is left
    // to send.
    if (doubleClick) {
        Notify(hwnd, LBN_DBLCLK);
        return 0;
    }
    s->mouseDown = true;
    // Brings the button-up here even if the mouse has left the window.
    SetCapture(hwnd);
    UserSelect(hwnd, s, index, CtlKeyDown(VK_SHIFT), CtlKeyDown(VK_CONTROL));
    return 0;
}

}  // namespace

LRESULT ListBoxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    ListState* s = States().Find(hwnd);
    // State is made by whichever message arrives first. WM_NCDESTROY is left out, so s may be null
    // there and its case must not use it.
    if (!s && message != WM_NCDESTROY) s = States().Make(hwnd);
    switch (message) {
        case WM_CREATE:
            OnCreate(hwnd, s);
            return 0;
        case WM_DESTROY:
            Reset(hwnd, s);
            return 0;
        case WM_NCDESTROY:
            // After this s is no longer valid; nothing below may touch it.
            States().Drop(hwnd);
            CtlSetFont(hwnd, HFONT{});
            return DefWindowProc(hwnd, message, wParam, lParam);
        case WM_PAINT:
            Paint(hwnd, wParam, *s);
            return 0;
        case WM_ERASEBKGND:
            // Reports the background as done, because Paint fills it.
            return TRUE;
        case WM_GETDLGCODE:
            // Makes a dialog pass arrow keys and characters to the box instead of using them for
            // navigation.
            return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case WM_SETFONT:
            CtlSetFont(hwnd, HFONT(wParam));
            // Owner-drawn boxes keep the height their parent gave them.
            if (!IsOwnerDraw(hwnd)) s->itemHeight = CtlLineHeight(hwnd);
            FitIntegralHeight(hwnd, *s);
            if (lParam) Redraw(hwnd);
            return 0;
        case WM_GETFONT:
            return WORD(CtlGetFont(hwnd));
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            s->focus = message == WM_SETFOCUS;
            s->mouseDown = false;
            Redraw(hwnd);
            Notify(hwnd, s->focus ? LBN_SETFOCUS : LBN_KILLFOCUS);
            return 0;
        case WM_ENABLE:
            Redraw(hwnd);
            return 0;
        case WM_LBUTTONDOWN:
            return OnButtonDown(hwnd, s, lParam, false);
        case WM_LBUTTONDBLCLK:
            return OnButtonDown(hwnd, s, lParam, true);
        case WM_LBUTTONUP:
            // The capture may have gone to another window meanwhile, and then it isn't ours to
            // release.
            if (s->mouseDown && GetCapture() == hwnd) ReleaseCapture();
            s->mouseDown = false;
            return 0;
        case WM_VSCROLL:
            return OnVScroll(hwnd, s, wParam, lParam);
        case WM_SIZE:
            // Fitting comes first, since the scroll range depends on the final height.
            FitIntegralHeight(hwnd, *s);
            UpdateScroll(hwnd, s);
            return 0;
        case WM_KEYDOWN:
            return OnKeyDown(hwnd, s, wParam);
        case WM_CHAR:
            return OnChar(hwnd, s, wParam);
        case LB_ADDSTRING:
            return Insert(hwnd, s, -1, lParam, Style(hwnd) & LBS_SORT);
        case LB_INSERTSTRING:
            // Places the item where asked even in a box with LBS_SORT.
            return Insert(hwnd, s, int16_t(wParam), lParam, false);
        case LB_DELETESTRING:
            return Delete(hwnd, s, int16_t(wParam));
        case LB_RESETCONTENT:
            Reset(hwnd, s);
            return 0;
        case LB_SETSEL:
            return SetSel(hwnd, s, wParam != 0, int16_t(LOWORD(lParam)));
        case LB_SETCURSEL:
            if (IsMultiple(hwnd)) return LB_ERR;
            // An index out of range clears the selection as well as reporting an error.
            if (int16_t(wParam) < -1 || int16_t(wParam) >= Count(*s)) {
                SelectSingle(hwnd, s, -1);
                return LB_ERR;
            }
            SelectSingle(hwnd, s, int16_t(wParam));
            // Clearing with -1 also returns LB_ERR, though it did what was asked.
            return int16_t(wParam) == -1 ? LRESULT(LB_ERR) : LRESULT(int16_t(wParam));
        case LB_GETSEL:
            if (int16_t(wParam) < 0 || int16_t(wParam) >= Count(*s)) return LB_ERR;
            return LRESULT(IsMultiple(hwnd) ? s->items[wParam].selected : int16_t(wParam) == s->cur);
        case LB_GETCURSEL:
            // Multiple boxes have no single selection, so the caret item is reported instead.
            if (IsMultiple(hwnd)) return Count(*s) ? LRESULT(s->caret) : LRESULT(LB_ERR);
            return s->cur;
        case LB_GETTEXT:
            return GetText(hwnd, *s, wParam, lParam);
        case LB_GETTEXTLEN:
            if (int16_t(wParam) < 0 || int16_t(wParam) >= Count(*s)) return LB_ERR;
            return HasStrings(hwnd) ? LRESULT(s->items[wParam].text.size()) : 4;
        case LB_GETCOUNT:
            return Count(*s);
        case LB_SELECTSTRING: {
            if (IsMultiple(hwnd)) return LB_ERR;
            const LRESULT found = Find(hwnd, *s, wParam, lParam, false);
            if (found >= 0) SelectSingle(hwnd, s, int16_t(found));
            return found;
        }
        case LB_DIR:
            return Dir(hwnd, s, wParam, lParam);
        case LB_GETTOPINDEX:
            return s->top;
        case LB_SETTOPINDEX:
            // The lower limit of 1 lets an empty box accept index 0.
            if (int16_t(wParam) < 0 || int16_t(wParam) >= std::max<int16_t>(1, Count(*s))) return LB_ERR;
            s->top = int16_t(wParam);
            UpdateScroll(hwnd, s);
            Redraw(hwnd);
            return LB_OKAY;
        case LB_FINDSTRING:
            return Find(hwnd, *s, wParam, lParam, false);
        case LB_FINDSTRINGEXACT:
            return Find(hwnd, *s, wParam, lParam, true);
        case LB_GETSELCOUNT:
            if (!IsMultiple(hwnd)) return LB_ERR;
            return std::count_if(s->items.begin(), s->items.end(),
                                 [](const ListItem& i) { return i.selected; });
        case LB_GETSELITEMS:
            if (!IsMultiple(hwnd)) return LB_ERR;
            return GetSelItems(*s, wParam, lParam);
        case LB_SELITEMRANGE: {
            if (!IsMultiple(hwnd)) return LB_ERR;
            const int16_t first = std::max<int16_t>(0, int16_t(LOWORD(lParam)));
            // The range is cut to existing items. In an empty box last is -1 and the loop doesn't
            // run.
            const int16_t last = std::min<int16_t>(int16_t(HIWORD(lParam)), int16_t(Count(*s) - 1));
            for (int16_t i = first; i <= last; ++i) s->items[size_t(i)].selected = wParam != 0;
            Redraw(hwnd);
            return LB_OKAY;
        }
        case LB_SETTABSTOPS: {
            const int16_t* stops = LParamToPtr<const int16_t>(lParam);
            // Cleared in every case, so a call without stops brings back the default spacing in
            // DrawItem.
            s->tabStops.clear();
            // A value of 300 gives 300, 600 and so on to 1800, six stops in all. A value of 0 or
            // less gives none, as the loop's first test fails.
            if (wParam == 1 && stops) {
                // One value: a stop every that many units.
                for (int16_t t = stops[0]; t > 0 && t < 2000 && s->tabStops.size() < 64;
                     t = int16_t(t + stops[0]))
                    s->tabStops.push_back(t);
            } else if (stops) {
                s->tabStops.assign(stops, stops + std::min<WPARAM>(wParam, 64));
            }
            return TRUE;
        }
        case LB_GETHORIZONTALEXTENT:
            return s->horizontalExtent;
        case LB_SETHORIZONTALEXTENT:
            // Only stored for LB_GETHORIZONTALEXTENT; painting doesn't use it.
            s->horizontalExtent = int16_t(wParam);
            return 0;
        case LB_SETCOLUMNWIDTH:
            return 0;
        case LB_GETITEMRECT:
            return GetItemRect(hwnd, *s, wParam, lParam);
        case LB_GETITEMDATA:
            if (int16_t(wParam) < 0 || int16_t(wParam) >= Count(*s)) return LB_ERR;
            return s->items[wParam].data;
        case LB_SETITEMDATA:
            if (int16_t(wParam) < 0 || int16_t(wParam) >= Count(*s)) return LB_ERR;
            s->items[wParam].data = lParam;
            return LB_OKAY;
        case LB_SETCARETINDEX:
            if (int16_t(wParam) < 0 || int16_t(wParam) >= Count(*s)) return LB_ERR;
            // Moves the focus rectangle without changing the selection.
            s->caret = int16_t(wParam);
            EnsureVisible(hwnd, s, s->caret);
            Redraw(hwnd);
            return LB_OKAY;
        case LB_GETCARETINDEX:
            return s->caret;
        case LB_SETITEMHEIGHT:
            if (int16_t(LOWORD(lParam)) <= 0 || LOWORD(lParam) > 255) return LB_ERR;
            // Only a variable box with a valid index changes a single item; otherwise the height
            // applies to the whole box.
            if ((Style(hwnd) & LBS_OWNERDRAWVARIABLE) && int16_t(wParam) >= 0 && int16_t(wParam) < Count(*s))
                s->items[wParam].height = int16_t(LOWORD(lParam));
            else
                s->itemHeight = int16_t(LOWORD(lParam));
            Redraw(hwnd);
            return LB_OKAY;
        case LB_GETITEMHEIGHT:
            return ItemHeight(hwnd, *s, int16_t(wParam));
        default:
            return DefWindowProc(hwnd, message, wParam, lParam);
    }
}
