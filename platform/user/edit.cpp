// The Edit control: single- and multi-line text, selection, scrolling, limits, undo and the clipboard keys.
#include <algorithm>
#include <cstring>

#include "kernel/codepage.h"
#include "user/controls_internal.h"

namespace {

// Handles the messages of an edit control, starting at EditWndProc, which finds the window's
// EditState and passes it to a handler for the message. Edits to existing text go through
// ReplaceSel, which filters and limits the input, saves the undo copy, drops the cached line table
// and ends in Changed to scroll, notify and repaint. Drawing, caret placement and mouse hits share
// one geometry, built from TextArea, Shown, Width and, for several lines, the table from Lines.
// The table must be marked stale as soon as the text changes, because the scrolling that follows
// reads it.
constexpr size_t EDIT_DEFAULT_LIMIT = 30000;
// The most text an edit control holds, its 64 KB data segment.
constexpr size_t EDIT_HARD_LIMIT = 65535;
// Space kept between the client edge and the text, in pixels; a single line gets it only at the
// left and right.
constexpr int16_t EDIT_MARGIN = 2;

// What one control remembers between messages. Both anchor and caret are byte offsets into text
// and must stay within 0 to text.size(), since they are used as substring bounds without further
// checks. The anchor may lie after the caret when a selection was made backwards, so code that
// needs an ordered range takes SelStart and SelEnd.
struct EditState {
    std::string text;
    size_t anchor = 0;  // where the selection started
    size_t caret = 0;   // where it ends, and the caret sits
    // Applies to text entered through ReplaceSel; SetText and OnCreate test EDIT_HARD_LIMIT
    // instead, so the text can already be longer than this.
    size_t limit = EDIT_DEFAULT_LIMIT;
    bool modified = false;
    bool focus = false;
    bool readOnly = false;
    bool mouseDown = false;
    char passwordChar = 0;
    size_t firstChar = 0;  // single line: the first visible character
    size_t firstLine = 0;  // multi-line: the first visible line
    // One level of undo: the whole text before the last edit, exchanged with text by OnUndo.
    std::string undoText;
    size_t undoCaret = 0;
    bool canUndo = false;
    bool scrollBar = false;  // a multi-line control made with WS_VSCROLL
    // The lines as shown (wrapped when the control wraps), made when first
    // needed after a change of the text, the font or the size.
    std::vector<std::pair<size_t, size_t>> lines;  // start and end of each line's text
    // Must be false after a change of text, before LineOf, LineStarts or LineEnd is called, or
    // they return offsets into the old text.
    bool linesValid = false;
};

// The one table of states, looked up by window handle and shared by the edit windows. Being a
// local static, it is built on the first call.
CtlStates<EditState>& States() noexcept
{
    static CtlStates<EditState> states;
    return states;
}

bool IsMulti(HWND hwnd) noexcept
{
    return CtlStyle(hwnd) & ES_MULTILINE;
}

size_t SelStart(const EditState& s) noexcept
{
    return std::min(s.anchor, s.caret);
}
size_t SelEnd(const EditState& s) noexcept
{
    return std::max(s.anchor, s.caret);
}

// ---------------------------------------------------------------------------
// Lines: separated by CR LF (a lone LF ends a line too); a multi-line control
// without ES_AUTOHSCROLL also breaks them at its width, after a blank when
// the line has one.

// Where the hard line starting at start ends, before its CR LF.
size_t HardLineEnd(const std::string& text, size_t start) noexcept
{
    // For "a\r\nb" and start 0 the line feed is at 2 and the result is 1, the carriage return
    // being left out. The end > start test keeps an empty line from looking at the character
    // before it.
    size_t end = text.find('\n', start);
    if (end == std::string::npos) return text.size();
    if (end > start && text[end - 1] == '\r') --end;
    return end;
}

// Only a multi-line control without ES_AUTOHSCROLL wraps; for the others each hard line is one
// shown line.
bool Wraps(HWND hwnd) noexcept
{
    const DWORD style = CtlStyle(hwnd);
    return (style & ES_MULTILINE) && !(style & ES_AUTOHSCROLL);
}

RECT TextArea(HWND hwnd) noexcept;

// Splits one hard line into pieces that fit the text area, adding up character widths from the
// table. With a width of 80 and characters of 10, "hello world" overflows at index 8; the last
// break was noted at 6, so the pieces are 0 to 6 and 6 to 11. The blank stays on the line it ends.
void WrapLine(HWND hwnd, const EditState& s, size_t from, size_t to, const int16_t* widths,
              std::vector<std::pair<size_t, size_t>>& out) noexcept
{
    const RECT area = TextArea(hwnd);
    // At least 1, so that a window narrower than its margins still gives a usable width.
    const int width = std::max(1, area.right - area.left);
    size_t p = from;
    do {
        int used = 0;
        size_t i = p, lastBreak = std::string::npos;
        for (; i < to; ++i) {
            const BYTE c = BYTE(s.passwordChar ? s.passwordChar : s.text[i]);
            used += widths[c];
            // The i > p test lets a piece take one character even when that alone is too wide.
            // Without it the cut could equal p and the loop would never advance.
            if (used > width && i > p) break;
            if (c == ' ' || c == '\t') lastBreak = i + 1;
        }
        if (i >= to) {
            out.push_back({p, to});
            return;
        }
        // Without a blank in the piece, the word itself is cut at the character that overflowed.
        const size_t cut = lastBreak != std::string::npos && lastBreak > p ? lastBreak : i;
        out.push_back({p, cut});
        p = cut;
    } while (p < to);
}

// Returns the cached table of shown lines, rebuilding it when linesValid is false. The table is
// never empty: empty text gives one line from 0 to 0, and text ending in a line feed gives a last
// empty line. Callers rely on this when they subtract 1 from the line count or index the first
// entry.
const std::vector<std::pair<size_t, size_t>>& Lines(HWND hwnd, const EditState& cs) noexcept
{
    EditState& s = const_cast<EditState&>(cs);  // only the cache changes
    if (s.linesValid) return s.lines;
    s.lines.clear();
    int16_t widths[256] = {};
    const bool wrap = Wraps(hwnd);
    if (wrap) {
        const HDC dc = GetDC(hwnd);
        const HFONT old = CtlSelectFont(hwnd, dc);
        // All 256 widths are fetched in one call, so wrapping needs no text measurement for each
        // character.
        GetCharWidth(dc, 0, 255, widths);
        SelectObject(dc, old);
        ReleaseDC(hwnd, dc);
    }
    size_t start = 0;
    for (;;) {
        const size_t end = HardLineEnd(s.text, start);
        if (wrap && end > start)
            WrapLine(hwnd, s, start, end, widths, s.lines);
        else
            s.lines.push_back({start, end});
        // Searches from start again because end may stand before a CR. The next line begins just
        // after the LF: in "a\r\nb" that is index 3.
        const size_t next = s.text.find('\n', start);
        if (next == std::string::npos) break;
        start = next + 1;
    }
    s.linesValid = true;
    return s.lines;
}

// Returns a fresh copy, so a caller's vector stays valid if the cached table is rebuilt meanwhile.
std::vector<size_t> LineStarts(HWND hwnd, const EditState& s) noexcept
{
    std::vector<size_t> starts;
    for (const auto& line : Lines(hwnd, s)) starts.push_back(line.first);
    return starts;
}

size_t LineOf(HWND hwnd, const EditState& s, size_t index) noexcept
{
    const auto starts = LineStarts(hwnd, s);
    return size_t(std::upper_bound(starts.begin(), starts.end(), index) - starts.begin()) - 1;
}

// Expects start to be the beginning of a shown line, as LineStarts gives it; any other offset
// falls back to the end of the hard line.
size_t LineEnd(HWND hwnd, const EditState& s, size_t start) noexcept
{
    for (const auto& line : Lines(hwnd, s))
        if (line.first == start) return line.second;
    return HardLineEnd(s.text, start);
}

// What the control shows of its text: password characters instead of the text.
std::string Shown(const EditState& s, size_t from, size_t to) noexcept
{
    // One password character for each byte, so offsets into the shown text match offsets into the
    // real one.
    if (s.passwordChar) return std::string(to - from, s.passwordChar);
    return s.text.substr(from, to - from);
}

// Measures in the control's own font, which has to be selected into the DC for this and put back
// before the DC is released. The low word of the extent is the width, the high word the height.
int16_t Width(HWND hwnd, const std::string& text) noexcept
{
    if (text.empty()) return 0;
    const HDC dc = GetDC(hwnd);
    if (!dc) return 0;
    const HFONT old = CtlSelectFont(hwnd, dc);
    const DWORD extent = GetTextExtent(dc, text.c_str(), int16_t(std::min<size_t>(text.size(), 0x7FFF)));
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
    return int16_t(LOWORD(extent));
}

// The client area less the margins, in client coordinates. A single line keeps the full height,
// because it is centred vertically when drawn.
RECT TextArea(HWND hwnd) noexcept
{
    RECT r;
    GetClientRect(hwnd, &r);
    InflateRect(&r, -EDIT_MARGIN, IsMulti(hwnd) ? -EDIT_MARGIN : 0);
    return r;
}

// Where a single line starts: centred or right-aligned text that fits
// moves in from the left edge.
int16_t SingleLineX(HWND hwnd, const EditState& s, const RECT& area) noexcept
{
    const DWORD align = CtlStyle(hwnd) & (ES_CENTER | ES_RIGHT);
    // Once the line is scrolled sideways it starts at the left edge whatever its alignment.
    if (!align || s.firstChar != 0) return area.left;
    // With an area from 2 to 98 and text 40 wide, room is 56: centred text starts at 30 and
    // right-aligned text at 58.
    const int16_t room = int16_t(area.right - area.left - Width(hwnd, Shown(s, 0, s.text.size())));
    if (room <= 0) return area.left;
    return int16_t(area.left + (align == ES_CENTER ? room / 2 : room));
}

// Where the caret stands: after the text up to it, on its line. False when
// that lies outside the view.
bool CaretPoint(HWND hwnd, const EditState& s, POINT& at) noexcept
{
    // This must follow the same placement as Paint, both across and down, or the caret would stand
    // apart from the characters.
    const RECT area = TextArea(hwnd);
    const int16_t lineHeight = CtlLineHeight(hwnd);
    if (!IsMulti(hwnd)) {
        if (s.caret < s.firstChar) return false;
        at.x = int16_t(SingleLineX(hwnd, s, area) + Width(hwnd, Shown(s, s.firstChar, s.caret)));
        at.y = int16_t(area.top + std::max(0, (area.bottom - area.top - lineHeight) / 2));
    } else {
        const size_t line = LineOf(hwnd, s, s.caret);
        if (line < s.firstLine) return false;
        const size_t start = LineStarts(hwnd, s)[line];
        at.x = int16_t(area.left + Width(hwnd, Shown(s, start, s.caret)));
        at.y = int16_t(area.top + (line - s.firstLine) * lineHeight);
    }
    // A caret exactly on the right edge still counts as visible, which is where it stands after
    // text that fills the width.
    return at.x <= area.right && at.y < area.bottom;
}

// Repaints the control and moves the caret after the change.
void Redraw(HWND hwnd) noexcept
{
    // No erasing is asked for, because Paint fills the whole client area itself.
    InvalidateRect(hwnd, nullptr, FALSE);
    const EditState* s = States().Find(hwnd);
    if (!s || !s->focus) return;
    POINT at{};
    // A caret out of view waits outside the client area.
    if (!CaretPoint(hwnd, *s, at)) at = POINT{-100, -100};
    SetCaretPos(at.x, at.y);
}

// Counts whole lines that fit, and at least one, so callers can subtract 1 from the result without
// wrapping round.
size_t VisibleLines(HWND hwnd) noexcept
{
    const RECT area = TextArea(hwnd);
    return std::max<size_t>(1, size_t((area.bottom - area.top) / std::max<int16_t>(1, CtlLineHeight(hwnd))));
}

// The vertical bar of a multi-line control shows the first visible line.
void UpdateScroll(HWND hwnd, const EditState& s) noexcept
{
    if (!s.scrollBar) return;
    const size_t lines = LineStarts(hwnd, s).size();
    // The range runs to the last line's index, so ten lines give 0 to 9. One line still gives 0 to
    // 1, because a range with equal ends would hide the bar. Positions are 16-bit, hence the cap
    // at 0x7FFF.
    const int16_t last = int16_t(std::min<size_t>(std::max<size_t>(lines, 2) - 1, 0x7FFF));
    SetScrollRange(hwnd, SB_VERT, 0, last, FALSE);
    SetScrollPos(hwnd, SB_VERT, int16_t(std::min<size_t>(s.firstLine, 0x7FFF)), TRUE);
}

// Moves the view by delta lines, held between the first line and the last one, so callers may pass
// a delta that is too large. Nothing is repainted when the view is already at that end.
void ScrollLines(HWND hwnd, EditState* s, long delta) noexcept
{
    const long lines = long(LineStarts(hwnd, *s).size());
    const long first = std::clamp<long>(long(s->firstLine) + delta, 0, std::max<long>(0, lines - 1));
    if (size_t(first) == s->firstLine) return;
    s->firstLine = size_t(first);
    UpdateScroll(hwnd, *s);
    InvalidateRect(hwnd, nullptr, FALSE);
}

LRESULT OnVScroll(HWND hwnd, EditState* s, WPARAM code, LPARAM lParam) noexcept
{
    // A page is one line less than the view, so one line stays as context: ten visible lines
    // scroll by nine. The outer maximum keeps a view of one line moving.
    const long page = long(std::max<size_t>(1, VisibleLines(hwnd) - 1));
    switch (code) {
        case SB_LINEUP:
            ScrollLines(hwnd, s, -1);
            break;
        case SB_LINEDOWN:
            ScrollLines(hwnd, s, 1);
            break;
        case SB_PAGEUP:
            ScrollLines(hwnd, s, -page);
            break;
        case SB_PAGEDOWN:
            ScrollLines(hwnd, s, page);
            break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK:
            // The thumb position is absolute, so it is turned into a difference from the current
            // first line.
            ScrollLines(hwnd, s, long(LOWORD(lParam)) - long(s->firstLine));
            break;
        case SB_TOP:
            ScrollLines(hwnd, s, -long(s->firstLine));
            break;
        case SB_BOTTOM:
            // The line count is one more than the last index; ScrollLines cuts it back to the last
            // line.
            ScrollLines(hwnd, s, long(LineStarts(hwnd, *s).size()));
            break;
        default:
            // Codes that do not scroll leave without the EN_VSCROLL notification.
            return 0;
    }
    CtlNotify(hwnd, EN_VSCROLL);
    return 0;
}

// Keeps the caret in view: scrolls a line sideways, or a multi-line control up and down.
void ScrollToCaret(HWND hwnd, EditState* s) noexcept
{
    const RECT area = TextArea(hwnd);
    const int16_t width = int16_t(area.right - area.left);
    if (!IsMulti(hwnd)) {
        // Also pulls the view back when a deletion has left the caret before the first visible
        // character, which keeps firstChar within the text.
        if (s->caret < s->firstChar) s->firstChar = s->caret;
        // Drops characters from the left one by one until the text up to the caret fits the width.
        while (s->firstChar < s->caret && Width(hwnd, Shown(*s, s->firstChar, s->caret)) > width)
            ++s->firstChar;
        return;
    }
    const size_t line = LineOf(hwnd, *s, s->caret);
    const size_t visible = VisibleLines(hwnd);
    if (line < s->firstLine) s->firstLine = line;
    if (line >= s->firstLine + visible) s->firstLine = line - visible + 1;
    // Called even if the first line stayed the same, since an edit may have changed the number of
    // lines and so the range.
    UpdateScroll(hwnd, *s);
}

// ---------------------------------------------------------------------------
// Changing the text

// The text as it may enter: one line in a single-line control, the case
// and OEM conversions of the style.
std::string Filter(HWND hwnd, std::string in) noexcept
{
    const DWORD style = CtlStyle(hwnd);
    if (!(style & ES_MULTILINE)) {
        const size_t cut = in.find_first_of("\r\n");
        if (cut != std::string::npos) in.resize(cut);
    }
    // (A length of 0 would mean 64 KB to the buffer calls.)
    if (in.empty()) return in;
    if (style & ES_UPPERCASE) AnsiUpperBuff(in.data(), UINT(in.size()));
    if (style & ES_LOWERCASE) AnsiLowerBuff(in.data(), UINT(in.size()));
    if (style & ES_OEMCONVERT)
        for (char& c : in) c = char(OemToAnsiChar(AnsiToOemChar(BYTE(c))));
    return in;
}

// Has to run before the text is altered. Each edit overwrites the previous copy, so only the
// latest one can be undone.
void SaveUndo(EditState* s) noexcept
{
    s->undoText = s->text;
    s->undoCaret = s->caret;
    s->canUndo = true;
}

// The last step of an edit; text, caret and linesValid must already be up to date. EN_UPDATE goes
// out before the repaint is requested and EN_CHANGE after it.
void Changed(HWND hwnd, EditState* s) noexcept
{
    ScrollToCaret(hwnd, s);
    CtlNotify(hwnd, EN_UPDATE);
    Redraw(hwnd);
    CtlNotify(hwnd, EN_CHANGE);
}

// Replaces the selection with text, as typing and EM_REPLACESEL do. Text
// beyond the limit is cut and reported with EN_MAXTEXT. False when nothing
// of it could go in.
bool ReplaceSel(HWND hwnd, EditState* s, std::string in) noexcept
{
    in = Filter(hwnd, std::move(in));
    const size_t start = SelStart(*s), end = SelEnd(*s);
    const size_t kept = s->text.size() - (end - start);
    // The selected text is about to go, so its space counts as free: with a limit of 10, 8
    // characters and 3 selected, 5 are kept and 5 more may enter. If the kept text already exceeds
    // the limit, the room is 0 instead of wrapping round.
    const size_t room = s->limit > kept ? s->limit - kept : 0;
    bool full = false;
    if (in.size() > room) {
        in.resize(room);
        // Never half of a CR LF pair.
        if (!in.empty() && in.back() == '\r') in.pop_back();
        full = true;
    }
    // If a selection exists the edit goes on even with no room, and the selection is deleted. With
    // room for 1, a typed CR LF is cut to a lone CR, then to nothing, and ends here.
    if (full && in.empty() && start == end) {
        CtlNotify(hwnd, EN_MAXTEXT);
        return false;
    }
    SaveUndo(s);
    s->text.replace(start, end - start, in);
    s->linesValid = false;
    s->anchor = s->caret = start + in.size();
    s->modified = true;
    Changed(hwnd, s);
    if (full) CtlNotify(hwnd, EN_MAXTEXT);
    return true;
}

// Replaces the whole text and starts afresh: selection and scrolling return to the start, and the
// modified and undo marks are cleared. A null pointer counts as empty text. Text over the hard
// limit is refused before anything changes.
LRESULT SetText(HWND hwnd, EditState* s, const char* text) noexcept
{
    std::string in = text ? text : "";
    if (in.size() > EDIT_HARD_LIMIT) {
        CtlNotify(hwnd, EN_ERRSPACE);
        return FALSE;
    }
    s->text = Filter(hwnd, std::move(in));
    s->linesValid = false;
    s->anchor = s->caret = 0;
    s->firstChar = s->firstLine = 0;
    s->modified = false;
    s->canUndo = false;
    // The window record keeps a copy, for code that reads it directly.
    DefWindowProc(hwnd, WM_SETTEXT, 0, PtrToLParam(s->text.c_str()));
    Changed(hwnd, s);
    return TRUE;
}

// ---------------------------------------------------------------------------
// The clipboard

void Copy(HWND hwnd, const EditState& s) noexcept
{
    const size_t start = SelStart(s), end = SelEnd(s);
    if (start == end || s.passwordChar) return;
    if (!OpenClipboard(hwnd)) return;
    EmptyClipboard();
    // One byte more than the selection, for the terminator that CF_TEXT requires.
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, DWORD(end - start + 1));
    if (block) {
        if (char* p = static_cast<char*>(GlobalLock(block))) {
            std::memcpy(p, s.text.data() + start, end - start);
            p[end - start] = '\0';
            GlobalUnlock(block);
            // From here on the clipboard owns the block, so it must not be freed. It is unlocked
            // first, and only a block that could not be locked is freed here.
            SetClipboardData(CF_TEXT, block);
        } else {
            GlobalFree(block);
        }
    }
    CloseClipboard();
}

void Paste(HWND hwnd, EditState* s) noexcept
{
    if (s->readOnly || !OpenClipboard(hwnd)) return;
    std::string in;
    const HANDLE block = GetClipboardData(CF_TEXT);
    if (block) {
        // Another task's block: read no further than its size.
        const DWORD size = GlobalSize(block);
        if (const char* p = static_cast<const char*>(GlobalLock(block))) {
            in.assign(p, strnlen(p, size));
            GlobalUnlock(block);
        }
    }
    // Closed before the text goes in, because ReplaceSel sends notifications whose handlers may
    // want the clipboard themselves. The block stays the clipboard's, so only a copy is used from
    // here.
    CloseClipboard();
    if (!in.empty()) ReplaceSel(hwnd, s, in);
}

void Clear(HWND hwnd, EditState* s) noexcept
{
    // Returning early for an empty selection also saves the undo copy from being replaced by an
    // edit that changes nothing.
    if (s->readOnly || SelStart(*s) == SelEnd(*s)) return;
    ReplaceSel(hwnd, s, "");
}

// ---------------------------------------------------------------------------
// Keys and the mouse

void MoveCaret(HWND hwnd, EditState* s, size_t to, bool extend) noexcept
{
    s->caret = std::min(to, s->text.size());
    if (!extend) s->anchor = s->caret;
    ScrollToCaret(hwnd, s);
    Redraw(hwnd);
}

// The character index nearest to x on the line starting at start.
size_t IndexAtX(HWND hwnd, const EditState& s, size_t start, size_t end, int16_t x) noexcept
{
    size_t best = start;
    for (size_t i = start; i <= end; ++i) {
        const int16_t w = Width(hwnd, Shown(s, start, i));
        if (w > x) {
            const int16_t before = Width(hwnd, Shown(s, start, i > start ? i - 1 : i));
            return (x - before < w - x && i > start) ? i - 1 : i;
        }
        best = i;
    }
    return best;
}

size_t IndexAtPoint(HWND hwnd, const EditState& s, int16_t x, int16_t y) noexcept
{
    const RECT area = TextArea(hwnd);
    if (!IsMulti(hwnd)) {
        const size_t end = s.text.size();
        // Measured from where the line is drawn, so centred and right-aligned text is hit
        // correctly.
        const int16_t offset = int16_t(x - SingleLineX(hwnd, s, area));
        return IndexAtX(hwnd, s, s.firstChar, end, offset < 0 ? 0 : offset);
    }
    const auto starts = LineStarts(hwnd, s);
    const int16_t lineHeight = CtlLineHeight(hwnd);
    // A point above the text area gives the first visible line, and one below the last line is
    // brought back to that line.
    size_t line = s.firstLine + size_t(std::max<int>(0, (y - area.top) / lineHeight));
    line = std::min(line, starts.size() - 1);
    const int16_t offset = int16_t(x - area.left);
    return IndexAtX(hwnd, s, starts[line], LineEnd(hwnd, s, starts[line]), offset < 0 ? 0 : offset);
}

// Keeps the caret's distance from the left edge in pixels, not its character count, so it moves
// straight up or down in a proportional font. Past the first or last line it goes to the start or
// end of the text.
void VerticalMove(HWND hwnd, EditState* s, int delta, bool extend) noexcept
{
    const auto starts = LineStarts(hwnd, *s);
    const size_t line = LineOf(hwnd, *s, s->caret);
    const long target = long(line) + delta;
    if (target < 0 || size_t(target) >= starts.size()) {
        MoveCaret(hwnd, s, target < 0 ? 0 : s->text.size(), extend);
        return;
    }
    const int16_t x = Width(hwnd, Shown(*s, starts[line], s->caret));
    const size_t start = starts[size_t(target)];
    MoveCaret(hwnd, s, IndexAtX(hwnd, *s, start, LineEnd(hwnd, *s, start), x), extend);
}

// Without a selection it first selects the neighbouring character and then deletes that through
// ReplaceSel. A CR LF pair goes as one: in "ab\r\nc" with the caret at 4, Backspace removes 2 to
// 4. At either end of the text it returns before an undo copy is made.
void DeleteAt(HWND hwnd, EditState* s, bool forward) noexcept
{
    if (s->readOnly) return;
    if (SelStart(*s) == SelEnd(*s)) {
        size_t from = s->caret, to = s->caret;
        if (forward) {
            if (to >= s->text.size()) return;
            to += (s->text.compare(to, 2, "\r\n") == 0) ? 2 : 1;
        } else {
            if (from == 0) return;
            from -= (from >= 2 && s->text.compare(from - 2, 2, "\r\n") == 0) ? 2 : 1;
        }
        s->anchor = from;
        s->caret = to;
    }
    ReplaceSel(hwnd, s, "");
}

// The edit field of a combo box (its id 1001) leaves the list keys to it.
HWND ComboOf(HWND hwnd) noexcept
{
    const HWND parent = GetParent(hwnd);
    char name[16];
    if (!parent || CtlId(hwnd) != 1001 || !GetClassName(parent, name, sizeof name)) return HWND{};
    return lstrcmpi(name, "ComboBox") == 0 ? parent : HWND{};
}

bool IsComboKey(HWND combo, WPARAM key) noexcept
{
    if (key == VK_UP || key == VK_DOWN || key == VK_F4) return true;
    // Enter and Esc belong to the combo box only while its list is down; otherwise the edit field
    // treats them as usual.
    return (key == VK_RETURN || key == VK_ESCAPE) && SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0);
}

LRESULT OnKeyDown(HWND hwnd, EditState* s, WPARAM key) noexcept
{
    // Tested before everything else, so a key meant for the list never moves the caret as well.
    if (const HWND combo = ComboOf(hwnd))
        if (IsComboKey(combo, key)) return SendMessage(combo, WM_KEYDOWN, key, 0);
    const bool shift = CtlKeyDown(VK_SHIFT), control = CtlKeyDown(VK_CONTROL);
    // Home and End both work from this offset. A single line has only one start, so no line table
    // is needed for it.
    const size_t lineStart = IsMulti(hwnd) ? LineStarts(hwnd, *s)[LineOf(hwnd, *s, s->caret)] : 0;
    switch (key) {
        case VK_LEFT:
            // Without Shift the first press only drops the selection, leaving the caret at its
            // near end; it does not step a character further. VK_RIGHT does the same at the other
            // end.
            if (!shift && s->anchor != s->caret)
                MoveCaret(hwnd, s, SelStart(*s), false);
            else if (s->caret > 0)
                MoveCaret(
                    hwnd, s,
                    s->caret - ((s->caret >= 2 && s->text.compare(s->caret - 2, 2, "\r\n") == 0) ? 2 : 1),
                    shift);
            return 0;
        case VK_RIGHT:
            if (!shift && s->anchor != s->caret)
                MoveCaret(hwnd, s, SelEnd(*s), false);
            else if (s->caret < s->text.size())
                MoveCaret(hwnd, s, s->caret + ((s->text.compare(s->caret, 2, "\r\n") == 0) ? 2 : 1), shift);
            return 0;
        case VK_HOME:
            MoveCaret(hwnd, s, control ? 0 : lineStart, shift);
            return 0;
        case VK_END:
            MoveCaret(hwnd, s, control ? s->text.size() : LineEnd(hwnd, *s, lineStart), shift);
            return 0;
        case VK_UP:
            if (IsMulti(hwnd)) VerticalMove(hwnd, s, -1, shift);
            return 0;
        case VK_DOWN:
            if (IsMulti(hwnd)) VerticalMove(hwnd, s, 1, shift);
            return 0;
        case VK_DELETE:
            if (shift)
                SendMessage(hwnd, WM_CUT, 0, 0);
            else
                DeleteAt(hwnd, s, true);
            return 0;
        case VK_INSERT:
            if (control)
                SendMessage(hwnd, WM_COPY, 0, 0);
            else if (shift)
                SendMessage(hwnd, WM_PASTE, 0, 0);
            return 0;
        default:
            return 0;
    }
}

LRESULT OnChar(HWND hwnd, EditState* s, WPARAM ch) noexcept
{
    switch (ch) {
        case 3:
            SendMessage(hwnd, WM_COPY, 0, 0);
            return 0;  // Ctrl+C
        case 22:
            SendMessage(hwnd, WM_PASTE, 0, 0);
            return 0;  // Ctrl+V
        case 24:
            SendMessage(hwnd, WM_CUT, 0, 0);
            return 0;  // Ctrl+X
        case 26:
            SendMessage(hwnd, WM_UNDO, 0, 0);
            return 0;  // Ctrl+Z
        case VK_BACK:
            // Comes before the read-only test below because DeleteAt makes that test itself,
            // without a beep.
            DeleteAt(hwnd, s, false);
            return 0;
        default:
            break;
    }
    if (s->readOnly) {
        MessageBeep(0);
        return 0;
    }
    std::string in;
    if (ch == '\r' || ch == '\n') {
        // A single line ignores Enter and Tab silently; neither beeps.
        if (!IsMulti(hwnd)) return 0;
        in = "\r\n";
    } else if (ch == '\t') {
        if (!IsMulti(hwnd)) return 0;
        in = "\t";
    } else if (ch >= 0x20) {
        in = std::string(1, char(ch));
    } else {
        return 0;
    }
    // Without ES_AUTOHSCROLL a single line takes only what fits its width.
    if (!IsMulti(hwnd) && !(CtlStyle(hwnd) & ES_AUTOHSCROLL)) {
        const RECT area = TextArea(hwnd);
        // Builds the text as it would be after the edit and measures that, so typing over a wide
        // selection is accepted when the result fits. A password field is measured by its password
        // characters.
        std::string next = s->text;
        next.replace(SelStart(*s), SelEnd(*s) - SelStart(*s), in);
        const std::string shown = s->passwordChar ? std::string(next.size(), s->passwordChar) : next;
        if (Width(hwnd, shown) > area.right - area.left) {
            MessageBeep(0);
            return 0;
        }
    }
    if (!ReplaceSel(hwnd, s, in)) MessageBeep(0);
    return 0;
}

void OnButtonDown(HWND hwnd, EditState* s, LPARAM lParam) noexcept
{
    if (GetFocus() != hwnd) SetFocus(hwnd);
    // Set after SetFocus, because OnFocus clears mouseDown when the focus arrives.
    s->mouseDown = true;
    // Capture keeps the moves and the button release coming when a drag leaves the window.
    // Coordinates can then be negative, hence the signed casts.
    SetCapture(hwnd);
    MoveCaret(hwnd, s, IndexAtPoint(hwnd, *s, int16_t(LOWORD(lParam)), int16_t(HIWORD(lParam))),
              CtlKeyDown(VK_SHIFT));
}

void OnDoubleClick(HWND hwnd, EditState* s) noexcept
{
    // Selects the word under the caret.
    size_t from = s->caret, to = s->caret;
    // Only blanks, tabs and line ends separate words, so punctuation is selected with its word. In
    // "one two" with the caret at 5, the selection becomes 4 to 7.
    auto isWord = [](char c) { return c != ' ' && c != '\t' && c != '\r' && c != '\n'; };
    while (from > 0 && isWord(s->text[from - 1])) --from;
    while (to < s->text.size() && isWord(s->text[to])) ++to;
    // The anchor is set directly and MoveCaret then extends to the end of the word, leaving the
    // caret there.
    s->anchor = from;
    MoveCaret(hwnd, s, to, true);
}

// ---------------------------------------------------------------------------
// Painting

void PaintLine(HWND hwnd, HDC dc, const EditState& s, size_t from, size_t to, size_t firstShown, int16_t x,
               int16_t y, int16_t lineHeight) noexcept
{
    // Clamping reduces the selection to this line's visible part: for characters 3 to 10 shown and
    // 1 to 6 selected it is 3 to 6. A line outside the selection gets two equal ends and is drawn
    // in one piece. std::clamp needs firstShown to be no greater than to.
    const size_t selFrom = std::clamp(SelStart(s), firstShown, to);
    const size_t selTo = std::clamp(SelEnd(s), firstShown, to);
    // The selection is hidden without the focus, unless ES_NOHIDESEL is set.
    const bool showSel = (s.focus || (CtlStyle(hwnd) & ES_NOHIDESEL)) && selFrom < selTo;
    (void)from;
    std::string before = Shown(s, firstShown, showSel ? selFrom : to);
    TextOut(dc, x, y, before.c_str(), int16_t(before.size()));
    if (!showSel) return;
    const int16_t selX = int16_t(x + Width(hwnd, before));
    const std::string sel = Shown(s, selFrom, selTo);
    const int16_t selW = Width(hwnd, sel);
    RECT band{selX, y, int16_t(selX + selW), int16_t(y + lineHeight)};
    CtlFill(dc, band, GetSysColor(COLOR_HIGHLIGHT));
    const COLORREF oldText = SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
    TextOut(dc, selX, y, sel.c_str(), int16_t(sel.size()));
    // The colour is put back for the rest of the line and the lines painted after it.
    SetTextColor(dc, oldText);
    const std::string after = Shown(s, selTo, to);
    TextOut(dc, int16_t(selX + selW), y, after.c_str(), int16_t(after.size()));
}

void Paint(HWND hwnd, WPARAM wParam, const EditState& s) noexcept
{
    CtlPaintDC paint(hwnd, wParam);
    const HDC dc = paint.Dc();
    if (!dc) return;
    RECT client;
    GetClientRect(hwnd, &client);
    const HBRUSH brush = CtlColor(hwnd, dc, CTLCOLOR_EDIT);
    FillRect(dc, &client, brush);
    // Set after CtlColor, so that grey replaces whatever text colour was chosen there.
    if (!IsWindowEnabled(hwnd)) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    // Text is drawn without its own background, leaving the brush's fill and the selection band
    // visible behind it.
    SetBkMode(dc, TRANSPARENT);
    const HFONT old = CtlSelectFont(hwnd, dc);
    const RECT area = TextArea(hwnd);
    const int16_t lineHeight = CtlLineHeight(hwnd);
    if (!IsMulti(hwnd)) {
        const int16_t y = int16_t(area.top + std::max(0, (area.bottom - area.top - lineHeight) / 2));
        PaintLine(hwnd, dc, s, 0, s.text.size(), s.firstChar, SingleLineX(hwnd, s, area), y, lineHeight);
    } else {
        const auto starts = LineStarts(hwnd, s);
        int16_t y = area.top;
        // Tests only the top of a line, so a last line that fits partly is drawn too.
        for (size_t line = s.firstLine; line < starts.size() && y < area.bottom; ++line) {
            const size_t end = LineEnd(hwnd, s, starts[line]);
            PaintLine(hwnd, dc, s, starts[line], end, starts[line], area.left, y, lineHeight);
            y = int16_t(y + lineHeight);
        }
    }
    SelectObject(dc, old);
}

// ---------------------------------------------------------------------------
// Messages

LRESULT OnSetSel(HWND hwnd, EditState* s, LPARAM lParam) noexcept
{
    // 32767 and -1 stand for the end of the text.
    auto clampIndex = [s](WORD v) -> size_t {
        return v == 0xFFFF || v == 0x7FFF ? s->text.size() : std::min<size_t>(v, s->text.size());
    };
    s->anchor = clampIndex(LOWORD(lParam));
    s->caret = clampIndex(HIWORD(lParam));
    ScrollToCaret(hwnd, s);
    Redraw(hwnd);
    return TRUE;
}

LRESULT OnLineIndex(HWND hwnd, const EditState& s, WPARAM line) noexcept
{
    const auto starts = LineStarts(hwnd, s);
    // A line number of -1 asks for the line with the caret.
    if (int16_t(line) == -1) return LRESULT(starts[LineOf(hwnd, s, s.caret)]);
    return line < starts.size() ? LRESULT(starts[line]) : -1;
}

// Takes a character index, not a line number, and returns the length of the line holding it.
LRESULT OnLineLength(HWND hwnd, const EditState& s, WPARAM index) noexcept
{
    if (!IsMulti(hwnd)) return LRESULT(s.text.size());
    if (int16_t(index) == -1) {
        // The characters of the selection's lines that are not selected.
        const auto starts = LineStarts(hwnd, s);
        const size_t first = starts[LineOf(hwnd, s, SelStart(s))];
        const size_t last = LineEnd(hwnd, s, starts[LineOf(hwnd, s, SelEnd(s))]);
        // With "hello world" on one line and 2 to 5 selected, this is 2 before and 6 after, so 8.
        return LRESULT((SelStart(s) - first) + (last - SelEnd(s)));
    }
    const size_t at = std::min<size_t>(index, s.text.size());
    const auto starts = LineStarts(hwnd, s);
    const size_t start = starts[LineOf(hwnd, s, at)];
    return LRESULT(LineEnd(hwnd, s, start) - start);
}

// Copies a line into the buffer whose first word gives its size; no terminator.
LRESULT OnGetLine(HWND hwnd, const EditState& s, WPARAM line, LPARAM lParam) noexcept
{
    char* buffer = LParamToPtr<char>(lParam);
    if (!buffer) return 0;
    WORD size;
    // The size has to be read before the text is written, since both use the start of the buffer.
    std::memcpy(&size, buffer, sizeof size);
    const auto starts = LineStarts(hwnd, s);
    const size_t index = IsMulti(hwnd) ? line : 0;
    if (index >= starts.size()) return 0;
    const size_t start = starts[index];
    const size_t n = std::min<size_t>(LineEnd(hwnd, s, start) - start, size);
    std::memcpy(buffer, s.text.data() + start, n);
    return LRESULT(n);
}

LRESULT OnGetText(const EditState& s, WPARAM size, LPARAM lParam) noexcept
{
    char* buffer = LParamToPtr<char>(lParam);
    if (!buffer || size == 0) return 0;
    // The size includes the terminator: a buffer of 10 takes 9 characters of a longer text, and 9
    // is returned. The zero test above keeps this subtraction from wrapping round.
    const size_t n = std::min<size_t>(s.text.size(), size - 1u);
    std::memcpy(buffer, s.text.data(), n);
    buffer[n] = '\0';
    return LRESULT(n);
}

LRESULT OnUndo(HWND hwnd, EditState* s) noexcept
{
    if (!s->canUndo) return FALSE;
    // Swapping instead of copying makes a second undo bring the edit back: after typing c behind
    // "ab", the first gives "ab" and the next "abc". canUndo stays set for that reason.
    std::swap(s->text, s->undoText);
    s->linesValid = false;
    std::swap(s->caret, s->undoCaret);
    s->caret = std::min(s->caret, s->text.size());
    s->anchor = s->caret;
    s->modified = true;
    Changed(hwnd, s);
    return TRUE;
}

void OnCreate(HWND hwnd, EditState* s, const CREATESTRUCT* cs) noexcept
{
    // The class gets its I-beam once a desktop runs to load it from.
    if (!GetClassWord(hwnd, GCW_HCURSOR))
        SetClassWord(hwnd, GCW_HCURSOR, WORD(LoadCursor(HINSTANCE{}, MAKEINTRESOURCE(IDC_IBEAM))));
    const DWORD style = CtlStyle(hwnd);
    s->scrollBar = (style & ES_MULTILINE) && (style & WS_VSCROLL);
    s->readOnly = style & ES_READONLY;
    if (style & ES_PASSWORD) s->passwordChar = '*';
    // A window name may be a resource number instead of a string, and must then not be read as
    // text. The initial text is set without change notifications.
    if (cs && cs->lpszName && !IsIntResource(cs->lpszName)) s->text = Filter(hwnd, cs->lpszName);
    if (s->text.size() > EDIT_HARD_LIMIT) s->text.resize(EDIT_HARD_LIMIT);
    UpdateScroll(hwnd, *s);
}

LRESULT OnFocus(HWND hwnd, EditState* s, bool gained) noexcept
{
    // Redraw reads this flag, so it is set first: for the caret to be placed on gaining focus, and
    // the selection to be hidden on losing it.
    s->focus = gained;
    s->mouseDown = false;
    if (gained) {
        CreateCaret(hwnd, HBITMAP{}, 1, CtlLineHeight(hwnd));
        // The caret must exist before Redraw can move it, and is shown last so that it first
        // appears in the right place.
        Redraw(hwnd);
        ShowCaret(hwnd);
    } else {
        DestroyCaret();
        Redraw(hwnd);
    }
    CtlNotify(hwnd, gained ? EN_SETFOCUS : EN_KILLFOCUS);
    return 0;
}

LRESULT OnGetDlgCode(HWND hwnd) noexcept
{
    // DLGC_HASSETSEL tells the dialog that EM_SETSEL works here, which lets it select the text
    // when the user tabs into the field.
    LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
    // While a combo box's list is down, Enter and Esc close it.
    if (const HWND combo = ComboOf(hwnd))
        if (SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0)) code |= DLGC_WANTALLKEYS;
    // Enter reaches a multi-line edit only when it asks for it; elsewhere Enter
    // presses the default button and Ctrl+Enter makes the new line.
    if (IsMulti(hwnd) && (CtlStyle(hwnd) & ES_WANTRETURN)) code |= DLGC_WANTALLKEYS;
    return code;
}

}  // namespace

LRESULT EditWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    EditState* s = States().Find(hwnd);
    // Any first message creates the state, so the handlers below can use s without a null test.
    // WM_NCDESTROY is left out, or a closing window would get a new state.
    if (!s && message != WM_NCDESTROY) s = States().Make(hwnd);
    switch (message) {
        case WM_CREATE:
            OnCreate(hwnd, s, LParamToPtr<const CREATESTRUCT>(lParam));
            return 0;
        case WM_NCDESTROY:
            // s must not be used after this call, as the state it points to is gone.
            States().Drop(hwnd);
            CtlSetFont(hwnd, HFONT{});
            return DefWindowProc(hwnd, message, wParam, lParam);
        case WM_PAINT:
            Paint(hwnd, wParam, *s);
            return 0;
        case WM_ERASEBKGND:
            // Claims the erasing as done; Paint fills the background with the text, which avoids
            // flicker.
            return TRUE;
        case WM_GETDLGCODE:
            return OnGetDlgCode(hwnd);
        case WM_SETFONT:
            CtlSetFont(hwnd, HFONT(wParam));
            if (lParam) Redraw(hwnd);
            return 0;
        case WM_GETFONT:
            return WORD(CtlGetFont(hwnd));
        case WM_SETTEXT:
            return SetText(hwnd, s, LParamToPtr<const char>(lParam));
        case WM_GETTEXT:
            return OnGetText(*s, wParam, lParam);
        case WM_GETTEXTLENGTH:
            return LRESULT(s->text.size());
        case WM_ENABLE:
            Redraw(hwnd);
            return 0;
        case WM_SETFOCUS:
            return OnFocus(hwnd, s, true);
        case WM_KILLFOCUS:
            return OnFocus(hwnd, s, false);
        case WM_LBUTTONDOWN:
            OnButtonDown(hwnd, s, lParam);
            return 0;
        case WM_LBUTTONDBLCLK:
            OnDoubleClick(hwnd, s);
            return 0;
        case WM_MOUSEMOVE:
            if (s->mouseDown)
                MoveCaret(hwnd, s, IndexAtPoint(hwnd, *s, int16_t(LOWORD(lParam)), int16_t(HIWORD(lParam))),
                          true);
            return 0;
        case WM_LBUTTONUP:
            if (s->mouseDown && GetCapture() == hwnd) ReleaseCapture();
            s->mouseDown = false;
            return 0;
        case WM_KEYDOWN:
            return OnKeyDown(hwnd, s, wParam);
        case WM_SYSKEYDOWN:
            // In a combo box's field Alt+Down and Alt+Up are the combo box's.
            if (wParam == VK_DOWN || wParam == VK_UP)
                if (const HWND combo = ComboOf(hwnd)) return SendMessage(combo, message, wParam, lParam);
            return DefWindowProc(hwnd, message, wParam, lParam);
        case WM_CHAR:
            return OnChar(hwnd, s, wParam);
        case WM_VSCROLL:
            return IsMulti(hwnd) ? OnVScroll(hwnd, s, wParam, lParam) : 0;
        case EM_LINESCROLL:
            // The low word of lParam counts lines down (negative: up).
            if (IsMulti(hwnd)) ScrollLines(hwnd, s, int16_t(LOWORD(lParam)));
            return TRUE;
        case WM_CUT:
            // In a read-only control this still copies, and Clear then leaves the text alone.
            Copy(hwnd, *s);
            Clear(hwnd, s);
            return 0;
        case WM_COPY:
            Copy(hwnd, *s);
            return 0;
        case WM_PASTE:
            Paste(hwnd, s);
            return 0;
        case WM_CLEAR:
            Clear(hwnd, s);
            return 0;
        case WM_UNDO:
        case EM_UNDO:
            return OnUndo(hwnd, s);
        case EM_GETSEL:
            // The two ends come back in ascending order, so the caller cannot tell which one holds
            // the caret. Offsets up to EDIT_HARD_LIMIT fit in a word.
            return LRESULT(MAKELONG(WORD(SelStart(*s)), WORD(SelEnd(*s))));
        case EM_SETSEL:
            return OnSetSel(hwnd, s, lParam);
        case EM_GETMODIFY:
            return s->modified;
        case EM_SETMODIFY:
            s->modified = wParam != 0;
            return 0;
        case EM_GETLINECOUNT:
            return IsMulti(hwnd) ? LRESULT(LineStarts(hwnd, *s).size()) : 1;
        case EM_LINEINDEX:
            return OnLineIndex(hwnd, *s, wParam);
        case EM_LINELENGTH:
            return OnLineLength(hwnd, *s, wParam);
        case EM_LINEFROMCHAR:
            return LRESULT(LineOf(
                hwnd, *s, int16_t(wParam) == -1 ? s->caret : std::min<size_t>(wParam, s->text.size())));
        case EM_REPLACESEL: {
            const char* text = LParamToPtr<const char>(lParam);
            ReplaceSel(hwnd, s, text ? text : "");
            return 0;
        }
        case EM_GETLINE:
            return OnGetLine(hwnd, *s, wParam, lParam);
        case EM_LIMITTEXT:
            // 0 lifts the limit to what the control can hold at all.
            s->limit = wParam ? wParam : EDIT_HARD_LIMIT;
            return 0;
        case EM_CANUNDO:
            return s->canUndo;
        case EM_EMPTYUNDOBUFFER:
            // The saved text stays in memory, but OnUndo refuses to use it until another edit
            // saves a new copy.
            s->canUndo = false;
            return 0;
        case EM_SETPASSWORDCHAR:
            // A character of 0 makes the control show its real text again.
            s->passwordChar = char(wParam);
            Redraw(hwnd);
            return 0;
        case EM_GETPASSWORDCHAR:
            return BYTE(s->passwordChar);
        case EM_SETREADONLY: {
            s->readOnly = wParam != 0;
            const DWORD style = CtlStyle(hwnd);
            // The handlers here test the readOnly flag; the style bit is changed along with it so
            // that code reading the window style gets the same answer.
            SetWindowLong(hwnd, GWL_STYLE, LONG(s->readOnly ? style | ES_READONLY : style & ~ES_READONLY));
            return TRUE;
        }
        case EM_GETFIRSTVISIBLELINE:
            return IsMulti(hwnd) ? LRESULT(s->firstLine) : 0;
        case EM_GETRECT: {
            if (RECT* r = LParamToPtr<RECT>(lParam)) *r = TextArea(hwnd);
            return 0;
        }
        default:
            return DefWindowProc(hwnd, message, wParam, lParam);
    }
}
