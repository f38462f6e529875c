// The Edit control: single- and multi-line text, selection, scrolling, limits, undo and the clipboard keys.
#include <algorithm>
#include <cstring>

#include "kernel/codepage.h"
#include "user/controls_internal.h"

// The clipboard, kept by the window manager.
BOOL OpenClipboard(HWND hwnd) noexcept;
BOOL CloseClipboard() noexcept;
BOOL EmptyClipboard() noexcept;
HANDLE SetClipboardData(UINT format, HANDLE data) noexcept;
HANDLE GetClipboardData(UINT format) noexcept;

namespace {

constexpr UINT EDIT_CF_TEXT = 1;
constexpr size_t EDIT_DEFAULT_LIMIT = 30000;
// The most text an edit control holds, its 64 KB data segment.
constexpr size_t EDIT_HARD_LIMIT = 65535;
constexpr int16_t EDIT_MARGIN = 2;

struct EditState {
    std::string text;
    size_t anchor = 0;         // where the selection started
    size_t caret = 0;          // where it ends, and the caret sits
    size_t limit = EDIT_DEFAULT_LIMIT;
    bool modified = false;
    bool focus = false;
    bool readOnly = false;
    bool mouseDown = false;
    char passwordChar = 0;
    size_t firstChar = 0;      // single line: the first visible character
    size_t firstLine = 0;      // multi-line: the first visible line
    std::string undoText;
    size_t undoCaret = 0;
    bool canUndo = false;
};

CtlStates<EditState>& States() noexcept
{
    static CtlStates<EditState> states;
    return states;
}

bool IsMulti(HWND hwnd) noexcept { return CtlStyle(hwnd) & ES_MULTILINE; }

size_t SelStart(const EditState& s) noexcept { return std::min(s.anchor, s.caret); }
size_t SelEnd(const EditState& s) noexcept { return std::max(s.anchor, s.caret); }

// ---------------------------------------------------------------------------
// Lines: separated by CR LF (a lone LF ends a line too).

std::vector<size_t> LineStarts(const std::string& text) noexcept
{
    std::vector<size_t> starts{0};
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n') starts.push_back(i + 1);
    return starts;
}

size_t LineEnd(const std::string& text, size_t start) noexcept
{
    size_t end = text.find('\n', start);
    if (end == std::string::npos) return text.size();
    if (end > start && text[end - 1] == '\r') --end;
    return end;
}

size_t LineOf(const std::string& text, size_t index) noexcept
{
    const auto starts = LineStarts(text);
    return size_t(std::upper_bound(starts.begin(), starts.end(), index) - starts.begin()) - 1;
}

// What the control shows of its text: password characters instead of the text.
std::string Shown(const EditState& s, size_t from, size_t to) noexcept
{
    if (s.passwordChar) return std::string(to - from, s.passwordChar);
    return s.text.substr(from, to - from);
}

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

RECT TextArea(HWND hwnd) noexcept
{
    RECT r;
    GetClientRect(hwnd, &r);
    InflateRect(&r, -EDIT_MARGIN, IsMulti(hwnd) ? -EDIT_MARGIN : 0);
    return r;
}

void Redraw(HWND hwnd) noexcept { InvalidateRect(hwnd, nullptr, FALSE); }

// Keeps the caret in view: scrolls a line sideways, or a multi-line control up and down.
void ScrollToCaret(HWND hwnd, EditState* s) noexcept
{
    const RECT area = TextArea(hwnd);
    const int16_t width = int16_t(area.right - area.left);
    if (!IsMulti(hwnd)) {
        if (s->caret < s->firstChar) s->firstChar = s->caret;
        while (s->firstChar < s->caret && Width(hwnd, Shown(*s, s->firstChar, s->caret)) > width)
            ++s->firstChar;
        return;
    }
    const size_t line = LineOf(s->text, s->caret);
    const int16_t lineHeight = CtlLineHeight(hwnd);
    const size_t visible = std::max<size_t>(1, size_t((area.bottom - area.top) / lineHeight));
    if (line < s->firstLine) s->firstLine = line;
    if (line >= s->firstLine + visible) s->firstLine = line - visible + 1;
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
    if (style & ES_UPPERCASE) AnsiUpperBuff(in.data(), UINT(in.size()));
    if (style & ES_LOWERCASE) AnsiLowerBuff(in.data(), UINT(in.size()));
    if (style & ES_OEMCONVERT)
        for (char& c : in) c = char(OemToAnsiChar(AnsiToOemChar(BYTE(c))));
    return in;
}

void SaveUndo(EditState* s) noexcept
{
    s->undoText = s->text;
    s->undoCaret = s->caret;
    s->canUndo = true;
}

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
    const size_t room = s->limit > kept ? s->limit - kept : 0;
    bool full = false;
    if (in.size() > room) {
        in.resize(room);
        // Never half of a CR LF pair.
        if (!in.empty() && in.back() == '\r') in.pop_back();
        full = true;
    }
    if (full && in.empty() && start == end) {
        CtlNotify(hwnd, EN_MAXTEXT);
        return false;
    }
    SaveUndo(s);
    s->text.replace(start, end - start, in);
    s->anchor = s->caret = start + in.size();
    s->modified = true;
    Changed(hwnd, s);
    if (full) CtlNotify(hwnd, EN_MAXTEXT);
    return true;
}

LRESULT SetText(HWND hwnd, EditState* s, const char* text) noexcept
{
    std::string in = text ? text : "";
    if (in.size() > EDIT_HARD_LIMIT) {
        CtlNotify(hwnd, EN_ERRSPACE);
        return FALSE;
    }
    s->text = Filter(hwnd, std::move(in));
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
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, DWORD(end - start + 1));
    if (block) {
        if (char* p = static_cast<char*>(GlobalLock(block))) {
            std::memcpy(p, s.text.data() + start, end - start);
            p[end - start] = '\0';
            GlobalUnlock(block);
            SetClipboardData(EDIT_CF_TEXT, block);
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
    const HANDLE block = GetClipboardData(EDIT_CF_TEXT);
    if (block) {
        // Another task's block: read no further than its size.
        const DWORD size = GlobalSize(block);
        if (const char* p = static_cast<const char*>(GlobalLock(block))) {
            in.assign(p, strnlen(p, size));
            GlobalUnlock(block);
        }
    }
    CloseClipboard();
    if (!in.empty()) ReplaceSel(hwnd, s, in);
}

void Clear(HWND hwnd, EditState* s) noexcept
{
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
        const int16_t offset = int16_t(x - area.left);
        return IndexAtX(hwnd, s, s.firstChar, end, offset < 0 ? 0 : offset);
    }
    const auto starts = LineStarts(s.text);
    const int16_t lineHeight = CtlLineHeight(hwnd);
    size_t line = s.firstLine + size_t(std::max<int>(0, (y - area.top) / lineHeight));
    line = std::min(line, starts.size() - 1);
    const int16_t offset = int16_t(x - area.left);
    return IndexAtX(hwnd, s, starts[line], LineEnd(s.text, starts[line]), offset < 0 ? 0 : offset);
}

void VerticalMove(HWND hwnd, EditState* s, int delta, bool extend) noexcept
{
    const auto starts = LineStarts(s->text);
    const size_t line = LineOf(s->text, s->caret);
    const long target = long(line) + delta;
    if (target < 0 || size_t(target) >= starts.size()) {
        MoveCaret(hwnd, s, target < 0 ? 0 : s->text.size(), extend);
        return;
    }
    const int16_t x = Width(hwnd, Shown(*s, starts[line], s->caret));
    const size_t start = starts[size_t(target)];
    MoveCaret(hwnd, s, IndexAtX(hwnd, *s, start, LineEnd(s->text, start), x), extend);
}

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

LRESULT OnKeyDown(HWND hwnd, EditState* s, WPARAM key) noexcept
{
    const bool shift = CtlKeyDown(CTLKEY_SHIFT), control = CtlKeyDown(CTLKEY_CONTROL);
    const size_t lineStart = IsMulti(hwnd) ? LineStarts(s->text)[LineOf(s->text, s->caret)] : 0;
    switch (key) {
    case CTLKEY_LEFT:
        if (!shift && s->anchor != s->caret) MoveCaret(hwnd, s, SelStart(*s), false);
        else if (s->caret > 0)
            MoveCaret(hwnd, s, s->caret - ((s->caret >= 2 && s->text.compare(s->caret - 2, 2, "\r\n") == 0) ? 2 : 1), shift);
        return 0;
    case CTLKEY_RIGHT:
        if (!shift && s->anchor != s->caret) MoveCaret(hwnd, s, SelEnd(*s), false);
        else if (s->caret < s->text.size())
            MoveCaret(hwnd, s, s->caret + ((s->text.compare(s->caret, 2, "\r\n") == 0) ? 2 : 1), shift);
        return 0;
    case CTLKEY_HOME: MoveCaret(hwnd, s, control ? 0 : lineStart, shift); return 0;
    case CTLKEY_END: MoveCaret(hwnd, s, control ? s->text.size() : LineEnd(s->text, lineStart), shift); return 0;
    case CTLKEY_UP:
        if (IsMulti(hwnd)) VerticalMove(hwnd, s, -1, shift);
        return 0;
    case CTLKEY_DOWN:
        if (IsMulti(hwnd)) VerticalMove(hwnd, s, 1, shift);
        return 0;
    case CTLKEY_DELETE:
        if (shift) SendMessage(hwnd, WM_CUT, 0, 0);
        else DeleteAt(hwnd, s, true);
        return 0;
    case CTLKEY_INSERT:
        if (control) SendMessage(hwnd, WM_COPY, 0, 0);
        else if (shift) SendMessage(hwnd, WM_PASTE, 0, 0);
        return 0;
    default: return 0;
    }
}

LRESULT OnChar(HWND hwnd, EditState* s, WPARAM ch) noexcept
{
    switch (ch) {
    case 3: SendMessage(hwnd, WM_COPY, 0, 0); return 0;     // Ctrl+C
    case 22: SendMessage(hwnd, WM_PASTE, 0, 0); return 0;   // Ctrl+V
    case 24: SendMessage(hwnd, WM_CUT, 0, 0); return 0;     // Ctrl+X
    case 26: SendMessage(hwnd, WM_UNDO, 0, 0); return 0;    // Ctrl+Z
    case CTLKEY_BACK: DeleteAt(hwnd, s, false); return 0;
    default: break;
    }
    if (s->readOnly) {
        MessageBeep(0);
        return 0;
    }
    std::string in;
    if (ch == '\r' || ch == '\n') {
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
    s->mouseDown = true;
    MoveCaret(hwnd, s, IndexAtPoint(hwnd, *s, int16_t(LOWORD(lParam)), int16_t(HIWORD(lParam))),
              CtlKeyDown(CTLKEY_SHIFT));
}

void OnDoubleClick(HWND hwnd, EditState* s) noexcept
{
    // Selects the word under the caret.
    size_t from = s->caret, to = s->caret;
    auto isWord = [](char c) { return c != ' ' && c != '\t' && c != '\r' && c != '\n'; };
    while (from > 0 && isWord(s->text[from - 1])) --from;
    while (to < s->text.size() && isWord(s->text[to])) ++to;
    s->anchor = from;
    MoveCaret(hwnd, s, to, true);
}

// ---------------------------------------------------------------------------
// Painting

void PaintLine(HWND hwnd, HDC dc, const EditState& s, size_t from, size_t to, size_t firstShown, int16_t x,
               int16_t y, int16_t lineHeight) noexcept
{
    const size_t selFrom = std::clamp(SelStart(s), firstShown, to);
    const size_t selTo = std::clamp(SelEnd(s), firstShown, to);
    const bool showSel = (s.focus || (CtlStyle(hwnd) & ES_NOHIDESEL)) && selFrom < selTo;
    (void)from;
    std::string before = Shown(s, firstShown, showSel ? selFrom : to);
    TextOut(dc, x, y, before.c_str(), int16_t(before.size()));
    if (!showSel) return;
    const int16_t selX = int16_t(x + Width(hwnd, before));
    const std::string sel = Shown(s, selFrom, selTo);
    const int16_t selW = Width(hwnd, sel);
    RECT band{selX, y, int16_t(selX + selW), int16_t(y + lineHeight)};
    CtlFill(dc, band, CTL_HIGHLIGHT);
    const COLORREF oldText = SetTextColor(dc, CTL_HIGHLIGHTTEXT);
    TextOut(dc, selX, y, sel.c_str(), int16_t(sel.size()));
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
    if (!IsWindowEnabled(hwnd)) SetTextColor(dc, CTL_GRAYTEXT);
    SetBkMode(dc, TRANSPARENT);
    const HFONT old = CtlSelectFont(hwnd, dc);
    const RECT area = TextArea(hwnd);
    const int16_t lineHeight = CtlLineHeight(hwnd);
    int16_t caretX = -1, caretY = 0;
    if (!IsMulti(hwnd)) {
        const int16_t y = int16_t(area.top + std::max(0, (area.bottom - area.top - lineHeight) / 2));
        PaintLine(hwnd, dc, s, 0, s.text.size(), s.firstChar, area.left, y, lineHeight);
        if (s.caret >= s.firstChar) {
            caretX = int16_t(area.left + Width(hwnd, Shown(s, s.firstChar, s.caret)));
            caretY = y;
        }
    } else {
        const auto starts = LineStarts(s.text);
        int16_t y = area.top;
        for (size_t line = s.firstLine; line < starts.size() && y < area.bottom; ++line) {
            const size_t end = LineEnd(s.text, starts[line]);
            PaintLine(hwnd, dc, s, starts[line], end, starts[line], area.left, y, lineHeight);
            if (s.caret >= starts[line] && s.caret <= end) {
                caretX = int16_t(area.left + Width(hwnd, Shown(s, starts[line], s.caret)));
                caretY = y;
            }
            y = int16_t(y + lineHeight);
        }
    }
    // The caret, a line as high as the text, where the selection ends.
    if (s.focus && caretX >= 0 && caretX < client.right) {
        RECT bar{caretX, caretY, int16_t(caretX + 1), int16_t(caretY + lineHeight)};
        CtlFill(dc, bar, CTL_WINDOWTEXT);
    }
    SelectObject(dc, old);
}

// ---------------------------------------------------------------------------
// Messages

LRESULT OnSetSel(HWND hwnd, EditState* s, LPARAM lParam) noexcept
{
    // 32767 and -1 stand for the end of the text.
    auto clampIndex = [s](WORD v) -> size_t { return v == 0xFFFF || v == 0x7FFF ? s->text.size() : std::min<size_t>(v, s->text.size()); };
    s->anchor = clampIndex(LOWORD(lParam));
    s->caret = clampIndex(HIWORD(lParam));
    ScrollToCaret(hwnd, s);
    Redraw(hwnd);
    return TRUE;
}

LRESULT OnLineIndex(const EditState& s, WPARAM line) noexcept
{
    const auto starts = LineStarts(s.text);
    if (int16_t(line) == -1) return LRESULT(starts[LineOf(s.text, s.caret)]);
    return line < starts.size() ? LRESULT(starts[line]) : -1;
}

LRESULT OnLineLength(HWND hwnd, const EditState& s, WPARAM index) noexcept
{
    if (!IsMulti(hwnd)) return LRESULT(s.text.size());
    if (int16_t(index) == -1) {
        // The characters of the selection's lines that are not selected.
        const auto starts = LineStarts(s.text);
        const size_t first = starts[LineOf(s.text, SelStart(s))];
        const size_t last = LineEnd(s.text, starts[LineOf(s.text, SelEnd(s))]);
        return LRESULT((SelStart(s) - first) + (last - SelEnd(s)));
    }
    const size_t at = std::min<size_t>(index, s.text.size());
    const auto starts = LineStarts(s.text);
    const size_t start = starts[LineOf(s.text, at)];
    return LRESULT(LineEnd(s.text, start) - start);
}

// Copies a line into the buffer whose first word gives its size; no terminator.
LRESULT OnGetLine(HWND hwnd, const EditState& s, WPARAM line, LPARAM lParam) noexcept
{
    char* buffer = LParamToPtr<char>(lParam);
    if (!buffer) return 0;
    WORD size;
    std::memcpy(&size, buffer, sizeof size);
    const auto starts = LineStarts(s.text);
    const size_t index = IsMulti(hwnd) ? line : 0;
    if (index >= starts.size()) return 0;
    const size_t start = starts[index];
    const size_t n = std::min<size_t>(LineEnd(s.text, start) - start, size);
    std::memcpy(buffer, s.text.data() + start, n);
    return LRESULT(n);
}

LRESULT OnGetText(const EditState& s, WPARAM size, LPARAM lParam) noexcept
{
    char* buffer = LParamToPtr<char>(lParam);
    if (!buffer || size == 0) return 0;
    const size_t n = std::min<size_t>(s.text.size(), size - 1u);
    std::memcpy(buffer, s.text.data(), n);
    buffer[n] = '\0';
    return LRESULT(n);
}

LRESULT OnUndo(HWND hwnd, EditState* s) noexcept
{
    if (!s->canUndo) return FALSE;
    std::swap(s->text, s->undoText);
    std::swap(s->caret, s->undoCaret);
    s->caret = std::min(s->caret, s->text.size());
    s->anchor = s->caret;
    s->modified = true;
    Changed(hwnd, s);
    return TRUE;
}

void OnCreate(HWND hwnd, EditState* s, const CREATESTRUCT* cs) noexcept
{
    const DWORD style = CtlStyle(hwnd);
    s->readOnly = style & ES_READONLY;
    if (style & ES_PASSWORD) s->passwordChar = '*';
    if (cs && cs->lpszName && !IsIntResource(cs->lpszName)) s->text = Filter(hwnd, cs->lpszName);
    if (s->text.size() > EDIT_HARD_LIMIT) s->text.resize(EDIT_HARD_LIMIT);
}

LRESULT OnFocus(HWND hwnd, EditState* s, bool gained) noexcept
{
    s->focus = gained;
    s->mouseDown = false;
    Redraw(hwnd);
    CtlNotify(hwnd, gained ? EN_SETFOCUS : EN_KILLFOCUS);
    return 0;
}

LRESULT OnGetDlgCode(HWND hwnd) noexcept
{
    LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
    // Enter reaches a multi-line edit only when it asks for it; elsewhere Enter
    // presses the default button and Ctrl+Enter makes the new line.
    if (IsMulti(hwnd) && (CtlStyle(hwnd) & ES_WANTRETURN)) code |= DLGC_WANTALLKEYS;
    return code;
}

}  // namespace

LRESULT EditWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    EditState* s = States().Find(hwnd);
    if (!s && message != WM_NCDESTROY) s = States().Make(hwnd);
    switch (message) {
    case WM_CREATE: OnCreate(hwnd, s, LParamToPtr<const CREATESTRUCT>(lParam)); return 0;
    case WM_NCDESTROY:
        States().Drop(hwnd);
        CtlSetFont(hwnd, HFONT{});
        return DefWindowProc(hwnd, message, wParam, lParam);
    case WM_PAINT: Paint(hwnd, wParam, *s); return 0;
    case WM_ERASEBKGND: return TRUE;
    case WM_GETDLGCODE: return OnGetDlgCode(hwnd);
    case WM_SETFONT:
        CtlSetFont(hwnd, HFONT(wParam));
        if (lParam) Redraw(hwnd);
        return 0;
    case WM_GETFONT: return WORD(CtlGetFont(hwnd));
    case WM_SETTEXT: return SetText(hwnd, s, LParamToPtr<const char>(lParam));
    case WM_GETTEXT: return OnGetText(*s, wParam, lParam);
    case WM_GETTEXTLENGTH: return LRESULT(s->text.size());
    case WM_ENABLE: Redraw(hwnd); return 0;
    case WM_SETFOCUS: return OnFocus(hwnd, s, true);
    case WM_KILLFOCUS: return OnFocus(hwnd, s, false);
    case WM_LBUTTONDOWN: OnButtonDown(hwnd, s, lParam); return 0;
    case WM_LBUTTONDBLCLK: OnDoubleClick(hwnd, s); return 0;
    case WM_MOUSEMOVE:
        if (s->mouseDown)
            MoveCaret(hwnd, s, IndexAtPoint(hwnd, *s, int16_t(LOWORD(lParam)), int16_t(HIWORD(lParam))), true);
        return 0;
    case WM_LBUTTONUP: s->mouseDown = false; return 0;
    case WM_KEYDOWN: return OnKeyDown(hwnd, s, wParam);
    case WM_CHAR: return OnChar(hwnd, s, wParam);
    case WM_CUT:
        Copy(hwnd, *s);
        Clear(hwnd, s);
        return 0;
    case WM_COPY: Copy(hwnd, *s); return 0;
    case WM_PASTE: Paste(hwnd, s); return 0;
    case WM_CLEAR: Clear(hwnd, s); return 0;
    case WM_UNDO:
    case EM_UNDO: return OnUndo(hwnd, s);
    case EM_GETSEL: return LRESULT(MAKELONG(WORD(SelStart(*s)), WORD(SelEnd(*s))));
    case EM_SETSEL: return OnSetSel(hwnd, s, lParam);
    case EM_GETMODIFY: return s->modified;
    case EM_SETMODIFY: s->modified = wParam != 0; return 0;
    case EM_GETLINECOUNT: return IsMulti(hwnd) ? LRESULT(LineStarts(s->text).size()) : 1;
    case EM_LINEINDEX: return OnLineIndex(*s, wParam);
    case EM_LINELENGTH: return OnLineLength(hwnd, *s, wParam);
    case EM_LINEFROMCHAR:
        return LRESULT(LineOf(s->text, int16_t(wParam) == -1 ? s->caret : std::min<size_t>(wParam, s->text.size())));
    case EM_REPLACESEL: {
        const char* text = LParamToPtr<const char>(lParam);
        ReplaceSel(hwnd, s, text ? text : "");
        return 0;
    }
    case EM_GETLINE: return OnGetLine(hwnd, *s, wParam, lParam);
    case EM_LIMITTEXT:
        // 0 lifts the limit to what the control can hold at all.
        s->limit = wParam ? wParam : EDIT_HARD_LIMIT;
        return 0;
    case EM_CANUNDO: return s->canUndo;
    case EM_EMPTYUNDOBUFFER: s->canUndo = false; return 0;
    case EM_SETPASSWORDCHAR:
        s->passwordChar = char(wParam);
        Redraw(hwnd);
        return 0;
    case EM_GETPASSWORDCHAR: return BYTE(s->passwordChar);
    case EM_SETREADONLY: {
        s->readOnly = wParam != 0;
        const DWORD style = CtlStyle(hwnd);
        SetWindowLong(hwnd, GWL_STYLE, LONG(s->readOnly ? style | ES_READONLY : style & ~ES_READONLY));
        return TRUE;
    }
    case EM_GETFIRSTVISIBLELINE: return IsMulti(hwnd) ? LRESULT(s->firstLine) : 0;
    case EM_GETRECT: {
        if (RECT* r = LParamToPtr<RECT>(lParam)) *r = TextArea(hwnd);
        return 0;
    }
    default: return DefWindowProc(hwnd, message, wParam, lParam);
    }
}
