// MessageBox in the Windows 3.1 look with its own modal loop and push buttons, MessageBeep, and scripted answers.
#include <algorithm>
#include <cctype>
#include <deque>
#include <map>
#include <mutex>

#include "gdi/gdi.h"
#include "user/menu_internal.h"

namespace {

// Shows a message box and returns the id of the chosen button, or 0 when no box could be run.
// MessageBox builds a BoxState on its stack, registers it by window handle in the shared Script,
// and spins in RunLoop; keys go from the loop straight to OnKey and OnChar, while mouse, paint and
// command messages reach BoxProc through dispatch. These routes end in Press, which only sets a
// flag that the loop tests. Script, guarded by its mutex, also holds queued answers that can press
// a button without a user, and a record of the boxes answered. The state must be registered before
// the box is shown and erased before MessageBox returns, since the map holds a bare pointer to a
// local variable.
constexpr char MSGBOX_CLASS[] = "#MessageBox";

constexpr int16_t BUTTON_WIDTH = 72, BUTTON_HEIGHT = 24, BUTTON_GAP = 12;
constexpr int16_t MARGIN = 14, ICON_SIZE = 32;
constexpr int16_t TEXT_MAX_WIDTH = 400;

// The rectangle is in client coordinates and stays empty until Layout fills it; painting and hit
// testing both read it.
struct Button {
    int16_t id = 0;
    const char* label = "";
    RECT rect{};
};

// One box's whole state, owned by the MessageBox call that runs it. Nested boxes each have their
// own.
struct BoxState {
    std::string text, caption;
    UINT style = 0;
    std::vector<Button> buttons;
    size_t focus = 0;          // the focused button, which Enter presses
    int pressed = -1;          // the button the mouse holds down
    RECT textRect{};
    // Stays 0 until a button is accepted, so a box whose window is destroyed from outside returns
    // 0.
    int16_t result = 0;
    bool done = false;
};

// State shared by all boxes and the scripting functions; take the mutex before touching a field.
struct Script {
    std::mutex mutex;
    std::deque<MsgBoxAnswer> answers;
    std::vector<MsgBoxRecord> records;
    bool strict = false;
    std::vector<HWND> open;    // boxes on the screen, newest last
    // Keyed by the handle's low word. The pointers are not owned: they point into running
    // MessageBox calls.
    std::map<WORD, BoxState*> states;
};

Script& S() noexcept
{
    // A function-local static is built on first use, so it is ready even when another static
    // object's constructor calls in early.
    static Script s;
    return s;
}

// The lock covers only the lookup, not the use of the result. Null is normal for messages sent
// while the window is being created or after its entry is erased, and BoxProc then falls back to
// DefWindowProc.
BoxState* StateOf(HWND hwnd) noexcept
{
    std::lock_guard lock(S().mutex);
    const auto it = S().states.find(WORD(hwnd));
    return it == S().states.end() ? nullptr : it->second;
}

const char* Label(int16_t id) noexcept
{
    switch (id) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDABORT: return "&Abort";
    case IDRETRY: return "&Retry";
    case IDIGNORE: return "&Ignore";
    case IDYES: return "&Yes";
    case IDNO: return "&No";
    default: return "";
    }
}

// The buttons of a box type, left to right; empty for a type that is none.
std::vector<int16_t> ButtonIds(UINT style) noexcept
{
    // The type is a number in the low bits of the style, so it is masked out and compared whole. A
    // value outside the six yields an empty list, which makes MessageBox return 0.
    switch (style & MB_TYPEMASK) {
    case MB_OK: return {IDOK};
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    default: return {};
    }
}

// Drops the mnemonic marks for log lines: "&Retry" becomes "Retry".
std::string Plain(const char* label) noexcept
{
    std::string s;
    for (const char* p = label; *p; ++p)
        if (*p != '&') s += *p;
    return s;
}

// What Esc presses: Cancel where the box has it, OK in a box of OK alone.
int16_t EscapeButton(const BoxState& b) noexcept
{
    for (const Button& btn : b.buttons)
        if (btn.id == IDCANCEL) return IDCANCEL;
    return (b.style & MB_TYPEMASK) == MB_OK ? IDOK : 0;
}

bool HasButton(const BoxState& b, int16_t id) noexcept
{
    return std::any_of(b.buttons.begin(), b.buttons.end(), [&](const Button& x) { return x.id == id; });
}

// The answer of a box that nobody answers: the one that declines, so that
// nothing is written or agreed to (No, else Cancel or the OK of a lone OK,
// else the default button).
int16_t DecliningButton(const BoxState& b) noexcept
{
    if (HasButton(b, IDNO)) return IDNO;
    if (const int16_t escape = EscapeButton(b)) return escape;
    // Reached by Abort/Retry/Ignore, which has neither No nor an Esc button. MB_DEFBUTTON2 is
    // 0x100, so the shift gives index 1, Retry. The clamp keeps an index past the last button
    // inside the list.
    return b.buttons[std::min<size_t>((b.style & MB_DEFMASK) >> 8, b.buttons.size() - 1)].id;
}

// Keeps a logged text on one line and inside its quotes: a CR LF pair comes out as a backslash and
// an n, because the CR is dropped.
std::string Escaped(const std::string& s)
{
    std::string out;
    for (char c : s) {
        if (c == '\n') out += "\\n";
        else if (c == '\r') continue;
        else if (c == '"') out += "\\\"";
        else out += c;
    }
    return out;
}

// ---------------------------------------------------------------------------
// Drawing

void Fill(HDC hdc, const RECT& r, COLORREF color) noexcept
{
    const HBRUSH brush = CreateSolidBrush(color);
    FillRect(hdc, &r, brush);
    DeleteObject(brush);
}

void Line(HDC hdc, int x1, int y1, int x2, int y2, COLORREF color) noexcept
{
    const HPEN pen = CreatePen(PS_SOLID, 1, color);
    const HGDIOBJ old = SelectObject(hdc, pen);
    MoveTo(hdc, int16_t(x1), int16_t(y1));
    LineTo(hdc, int16_t(x2), int16_t(y2));
    // The old pen goes back first, because a GDI object must not be deleted while it is selected
    // into a device context.
    SelectObject(hdc, old);
    DeleteObject(pen);
}

// The system icon of the box's style; a plain sign when no icon loads.
void DrawIconShape(HDC hdc, UINT icon, int16_t x, int16_t y) noexcept
{
    // The icon field is a number, not a set of flags: MB_ICONEXCLAMATION (0x30) equals MB_ICONHAND
    // (0x10) plus MB_ICONQUESTION (0x20), so bit tests would confuse them.
    const WORD id = icon == MB_ICONHAND          ? IDI_HAND
                    : icon == MB_ICONQUESTION    ? IDI_QUESTION
                    : icon == MB_ICONEXCLAMATION ? IDI_EXCLAMATION
                    : icon == MB_ICONASTERISK    ? IDI_ASTERISK
                                                 : 0;
    if (!id) return;
    // An empty instance handle asks for the system's own icons. The drawing below runs only if
    // loading or drawing fails.
    if (const HICON h = LoadIcon(HINSTANCE{}, MAKEINTRESOURCE(id)); h && DrawIcon(hdc, x, y, h)) return;
    COLORREF back = RGB(255, 255, 255), mark = RGB(0, 0, 0);
    const char* symbol = "";
    switch (icon) {
    case MB_ICONHAND: back = RGB(255, 0, 0), mark = RGB(255, 255, 255), symbol = "X"; break;
    case MB_ICONQUESTION: back = RGB(255, 255, 255), mark = RGB(0, 128, 0), symbol = "?"; break;
    case MB_ICONEXCLAMATION: back = RGB(255, 255, 0), mark = RGB(0, 0, 0), symbol = "!"; break;
    case MB_ICONASTERISK: back = RGB(0, 0, 255), mark = RGB(255, 255, 255), symbol = "i"; break;
    default: return;
    }
    const HBRUSH brush = CreateSolidBrush(back);
    const HGDIOBJ oldBrush = SelectObject(hdc, brush);
    const HGDIOBJ oldPen = SelectObject(hdc, GetStockObject(BLACK_PEN));
    Ellipse(hdc, x, y, int16_t(x + ICON_SIZE), int16_t(y + ICON_SIZE));
    SelectObject(hdc, oldPen);
    SelectObject(hdc, oldBrush);
    DeleteObject(brush);
    RECT r{x, y, int16_t(x + ICON_SIZE), int16_t(y + ICON_SIZE)};
    // This changes the text colour of the caller's context, so Paint sets its own colour after the
    // icon is drawn. The symbol relies on the transparent background mode that Paint has already
    // set.
    SetTextColor(hdc, mark);
    DrawText(hdc, symbol, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

// A push button of the 3.1 look: a black outline (two pixels for the
// default button), a grey face with white and dark grey bevels, and the
// focus shown by a dotted frame around the label.
void DrawButton(HDC hdc, const Button& b, bool isDefault, bool focused, bool pressed) noexcept
{
    const RECT& r = b.rect;
    Fill(hdc, r, GetSysColor(COLOR_BTNFACE));
    const HBRUSH black = CreateSolidBrush(GetSysColor(COLOR_WINDOWFRAME));
    FrameRect(hdc, &r, black);
    RECT inner = r;
    InflateRect(&inner, -1, -1);
    // The second frame takes one more pixel per side: a 72 by 24 button leaves 70 by 22 inside a
    // plain outline and 68 by 20 inside the default one.
    if (isDefault) {
        FrameRect(hdc, &inner, black);
        InflateRect(&inner, -1, -1);
    }
    DeleteObject(black);
    const COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT), dark = GetSysColor(COLOR_BTNSHADOW);
    if (pressed) {
        Line(hdc, inner.left, inner.top, inner.right, inner.top, dark);
        Line(hdc, inner.left, inner.top, inner.left, inner.bottom, dark);
    } else {
        // Two nested one-pixel passes make the raised edge. The light lines stop one pixel further
        // back on the second pass, which mitres the corners where light meets dark.
        for (int i = 0; i < 2; ++i) {
            Line(hdc, inner.left, inner.top + i, inner.right - 1 - i, inner.top + i, light);
            Line(hdc, inner.left + i, inner.top, inner.left + i, inner.bottom - 1 - i, light);
            Line(hdc, inner.left + i, inner.bottom - 1 - i, inner.right, inner.bottom - 1 - i, dark);
            Line(hdc, inner.right - 1 - i, inner.top + i, inner.right - 1 - i, inner.bottom, dark);
        }
    }
    RECT text = inner;
    // The label moves one pixel right and down with the sunken face; the focus frame is centred on
    // the same rectangle and follows it.
    if (pressed) OffsetRect(&text, 1, 1);
    SetTextColor(hdc, GetSysColor(COLOR_BTNTEXT));
    DrawText(hdc, b.label, -1, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    if (focused) {
        RECT extent{0, 0, 0, 0};
        DrawText(hdc, b.label, -1, &extent, DT_SINGLELINE | DT_CALCRECT);
        // Leaves two pixels beside the label and one above and below. A label 16 wide in a face
        // from 2 to 70 gets w = 20, left = (72 - 20) / 2 = 26 and right = 46.
        const int16_t w = int16_t(extent.right - extent.left + 4), h = int16_t(extent.bottom - extent.top + 2);
        RECT focus{int16_t((text.left + text.right - w) / 2), int16_t((text.top + text.bottom - h) / 2), 0, 0};
        focus.right = int16_t(focus.left + w);
        focus.bottom = int16_t(focus.top + h);
        DrawFocusRect(hdc, &focus);
    }
}

// Draws through GetDC, so it can be called at any time to show a state change at once, not only
// for WM_PAINT. It does not validate the window; BoxProc does that for WM_PAINT.
void Paint(HWND hwnd, BoxState& b) noexcept
{
    const HDC hdc = GetDC(hwnd);
    if (!hdc) return;
    RECT client;
    GetClientRect(hwnd, &client);
    Fill(hdc, client, GetSysColor(COLOR_WINDOW));
    const HGDIOBJ oldFont = SelectObject(hdc, GetStockObject(SYSTEM_FONT));
    SetBkMode(hdc, TRANSPARENT);
    DrawIconShape(hdc, b.style & MB_ICONMASK, MARGIN, MARGIN);
    SetTextColor(hdc, GetSysColor(COLOR_WINDOWTEXT));
    RECT text = b.textRect;
    // The count is a 16-bit signed value here, so longer texts are cut at 32767 characters rather
    // than wrapping to a negative count. The flags must match those in Layout, or lines would
    // break differently from the measured rectangle.
    DrawText(hdc, b.text.c_str(), int16_t(std::min<size_t>(b.text.size(), 0x7FFF)), &text,
             DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
    // The focused button is also drawn as the default one, so the heavy outline moves with the
    // focus and marks what Enter will press.
    for (size_t i = 0; i < b.buttons.size(); ++i)
        DrawButton(hdc, b.buttons[i], i == b.focus, i == b.focus,
                   int(i) == b.pressed);
    SelectObject(hdc, oldFont);
    ReleaseDC(hwnd, hdc);
}

// Records the choice without destroying the window; RunLoop leaves on the flag and MessageBox
// cleans up. An id the box does not have is ignored, and so is the 0 from EscapeButton.
void Press(HWND hwnd, BoxState& b, int16_t id) noexcept
{
    if (!id || !HasButton(b, id)) return;
    b.result = id;
    b.done = true;
    (void)hwnd;
}

void MoveFocus(HWND hwnd, BoxState& b, int delta) noexcept
{
    const int n = int(b.buttons.size());
    // Adding n keeps the dividend non-negative, since % keeps the sign in C++: from button 0 of 3
    // with delta -1 it gives (0 - 1 + 3) % 3 = 2, the last button.
    b.focus = size_t((int(b.focus) + delta + n) % n);
    Paint(hwnd, b);
}

void OnKey(HWND hwnd, BoxState& b, WORD vk) noexcept
{
    using namespace menukeys;
    switch (vk) {
    case RETURN: Press(hwnd, b, b.buttons[b.focus].id); break;
    case ESCAPE: Press(hwnd, b, EscapeButton(b)); break;
    case TAB: MoveFocus(hwnd, b, HardwareInputKeyDown(SHIFT) ? -1 : 1); break;
    case LEFT:
    case UP: MoveFocus(hwnd, b, -1); break;
    case RIGHT:
    case DOWN: MoveFocus(hwnd, b, 1); break;
    default: break;
    }
}

void OnChar(HWND hwnd, BoxState& b, char c) noexcept
{
    if (c == ' ') {
        Press(hwnd, b, b.buttons[b.focus].id);
        return;
    }
    // The cast matters: toupper is undefined for negative values, which characters above 127 have
    // where char is signed.
    const char up = char(std::toupper(static_cast<unsigned char>(c)));
    for (const Button& btn : b.buttons)
        if (MenuMnemonic(btn.label) == up) Press(hwnd, b, btn.id);
}

int HitButton(const BoxState& b, LPARAM lParam) noexcept
{
    // The halves are read as signed, so a point left of or above the client area becomes a small
    // negative number instead of one near 65535.
    const POINT pt{int16_t(LOWORD(lParam)), int16_t(HIWORD(lParam))};
    for (size_t i = 0; i < b.buttons.size(); ++i)
        if (PtInRect(&b.buttons[i].rect, pt)) return int(i);
    return -1;
}

LRESULT BoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    BoxState* b = StateOf(hwnd);
    if (!b) return DefWindowProc(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_PAINT:
        Paint(hwnd, *b);
        // Paint does not use BeginPaint, so the update region must be cleared here or WM_PAINT
        // would keep coming back.
        ValidateRect(hwnd, nullptr);
        return 0;
    // Claims the background as erased, because Paint fills the whole client area itself; erasing
    // as well would only add flicker.
    case WM_ERASEBKGND: return 1;
    // Scripted answers arrive here as posted messages and take the same path as a user's press.
    case WM_COMMAND: Press(hwnd, *b, int16_t(wParam)); return 0;
    case WM_LBUTTONDOWN:
        b->pressed = HitButton(*b, lParam);
        // A click also moves the focus, which stays on that button even if the mouse is released
        // elsewhere and nothing is pressed.
        if (b->pressed >= 0) b->focus = size_t(b->pressed);
        Paint(hwnd, *b);
        return 0;
    case WM_LBUTTONUP: {
        const int hit = HitButton(*b, lParam);
        // The held button is saved before it is cleared, since the repaint must show it raised
        // while the test below still needs it. Only a release over the button that was pressed
        // counts, so dragging off cancels the click.
        const int was = b->pressed;
        b->pressed = -1;
        Paint(hwnd, *b);
        if (hit >= 0 && hit == was) Press(hwnd, *b, b->buttons[size_t(hit)].id);
        return 0;
    }
    case WM_CLOSE: Press(hwnd, *b, EscapeButton(*b)); return 0;
    case WM_SYSCOMMAND:
        // The system uses the low four bits of wParam in WM_SYSCOMMAND, so they are masked off
        // before comparing.
        if ((wParam & 0xFFF0) == SC_CLOSE) {
            Press(hwnd, *b, EscapeButton(*b));
            return 0;
        }
        return DefWindowProc(hwnd, message, wParam, lParam);
    default: return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

void RegisterBoxClass() noexcept
{
    WNDCLASS wc{};
    // Makes the call repeatable: each box asks for the class, but only the first registers it.
    if (GetClassInfo(HINSTANCE{}, MSGBOX_CLASS, &wc)) return;
    wc.lpfnWndProc = BoxProc;
    wc.lpszClassName = MSGBOX_CLASS;
    wc.hbrBackground = HBRUSH{};
    UserRegisterSystemClass(&wc);
}

// Places the text, the icon and the buttons; returns the client size.
SIZE Layout(BoxState& b) noexcept
{
    RECT text{0, 0, TEXT_MAX_WIDTH, 0};
    // The box does not exist yet, so the text is measured on the screen's context, in the same
    // font that Paint selects.
    if (const HDC hdc = GetDC(HWND{})) {
        const HGDIOBJ old = SelectObject(hdc, GetStockObject(SYSTEM_FONT));
        DrawText(hdc, b.text.empty() ? " " : b.text.c_str(), int16_t(std::min<size_t>(b.text.size(), 0x7FFF)),
                 &text, DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS | DT_CALCRECT);
        SelectObject(hdc, old);
        ReleaseDC(HWND{}, hdc);
    }
    const bool icon = (b.style & MB_ICONMASK) != 0;
    const int16_t textLeft = int16_t(MARGIN + (icon ? ICON_SIZE + MARGIN : 0));
    const int16_t textW = int16_t(text.right - text.left), textH = int16_t(text.bottom - text.top);
    const int16_t bodyH = std::max<int16_t>(textH, icon ? ICON_SIZE : 0);
    const int16_t textTop = int16_t(MARGIN + (bodyH - textH) / 2);
    b.textRect = RECT{textLeft, textTop, int16_t(textLeft + textW), int16_t(textTop + textH)};
    const int16_t n = int16_t(b.buttons.size());
    const int16_t rowW = int16_t(n * BUTTON_WIDTH + (n - 1) * BUTTON_GAP);
    const int16_t width = std::max<int16_t>(int16_t(textLeft + textW + MARGIN), int16_t(rowW + 2 * MARGIN));
    const int16_t top = int16_t(MARGIN + bodyH + MARGIN);
    int16_t x = int16_t((width - rowW) / 2);
    for (Button& btn : b.buttons) {
        btn.rect = RECT{x, top, int16_t(x + BUTTON_WIDTH), int16_t(top + BUTTON_HEIGHT)};
        x = int16_t(x + BUTTON_WIDTH + BUTTON_GAP);
    }
    return SIZE{width, int16_t(top + BUTTON_HEIGHT + MARGIN)};
}

// The first waiting answer that fits the box is taken. When none fits, a
// box shown while nobody is there to answer declines, and with strict
// answers it is cancelled and marked.
bool TakeAnswer(const BoxState& b, int16_t* button, bool* unexpected) noexcept
{
    const bool nobodyThere = DesktopUnattended();
    std::lock_guard lock(S().mutex);
    *unexpected = false;
    for (auto it = S().answers.begin(); it != S().answers.end(); ++it) {
        // Empty text or caption and a negative style match anything. Text needs only to occur in
        // the box's text, but the caption must be equal and the style must match in full, icon and
        // default-button bits included.
        if (!it->text.empty() && b.text.find(it->text) == std::string::npos) continue;
        if (!it->caption.empty() && it->caption != b.caption) continue;
        if (it->style >= 0 && UINT(it->style) != b.style) continue;
        *button = it->button;
        // A fitting answer is used up even if it names a button the box lacks. Then the Esc button
        // stands in, or the first button if there is none: IDOK for a Yes/No box ends as Yes,
        // marked unexpected.
        S().answers.erase(it);
        if (!HasButton(b, *button)) {
            *unexpected = true;
            *button = EscapeButton(b) ? EscapeButton(b) : b.buttons.front().id;
        }
        return true;
    }
    if (nobodyThere) {
        // The session ends with nobody to answer: the box takes the answer
        // that declines (nothing written, nothing agreed to) at once.
        *button = DecliningButton(b);
        DesktopLog("messagebox: nobody to answer; %s", Plain(Label(*button)).c_str());
        return true;
    }
    // Without strict answers, false means that the box waits for a real user.
    if (!S().strict) return false;
    *unexpected = true;
    *button = EscapeButton(b) ? EscapeButton(b) : b.buttons[std::min<size_t>((b.style & MB_DEFMASK) >> 8,
                                                                              b.buttons.size() - 1)].id;
    return true;
}

// The windows a box disables while it runs: its owner's top-level window,
// or with MB_TASKMODAL and no owner every top-level window of the task.
std::vector<HWND> Disable(HWND owner, UINT style) noexcept
{
    std::vector<HWND> out;
    auto off = [&](HWND w) {
        // Only windows that were enabled are listed, so one that was already disabled, for
        // instance by an outer box, stays disabled when this box ends.
        if (IsWindow(w) && IsWindowEnabled(w)) {
            EnableWindow(w, FALSE);
            out.push_back(w);
        }
    };
    if (owner) {
        while (owner && (GetWindowLong(owner, GWL_STYLE) & WS_CHILD)) owner = GetParent(owner);
        off(owner);
    } else if (style & MB_TASKMODAL) {
        for (HWND w : WindowTopLevels())
            if (GetWindowTask(w) == TaskCurrent()) off(w);
    }
    return out;
}

void RunLoop(HWND box, BoxState& b, HWND owner) noexcept
{
    while (!b.done && IsWindow(box)) {
        MSG msg{};
        // Peeks without removing, so an empty queue can be noticed before GetMessage would block.
        if (!PeekMessage(&msg, HWND{}, 0, 0, PM_NOREMOVE)) {
            if (owner && IsWindow(owner)) SendMessage(owner, WM_ENTERIDLE, MSGF_DIALOGBOX, LPARAM(WORD(box)));
            // Looks again because the owner's WM_ENTERIDLE handler may have posted something;
            // sleeping is right only if the queue is still empty.
            if (!PeekMessage(&msg, HWND{}, 0, 0, PM_NOREMOVE)) WaitMessage();
            continue;
        }
        if (!GetMessage(&msg, HWND{}, 0, 0)) {
            // The program is ending: its question goes unanswered, which
            // must not read as a Yes ("overwrite?") on the way out.
            PostQuitMessage(int16_t(msg.wParam));
            if (!b.result) b.result = DecliningButton(b);
            break;
        }
        // A true result means a message filter hook has handled the message, so the box must not
        // act on it too.
        if (CallMsgFilter(&msg, MSGF_MESSAGEBOX)) continue;
        // The box is modal: every key of the task is its own.
        if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) {
            // Translation comes first because Space and the mnemonic letters work through the
            // WM_CHAR it posts, which OnChar receives on a later turn.
            TranslateMessage(&msg);
            if (msg.message == WM_KEYDOWN) OnKey(box, b, WORD(msg.wParam));
            continue;
        }
        if (msg.message == WM_CHAR) {
            OnChar(box, b, char(msg.wParam));
            continue;
        }
        // Swallowed so that no other window of the task receives half of a keystroke meant for the
        // box.
        if (msg.message == WM_KEYUP || msg.message == WM_SYSKEYUP || msg.message == WM_SYSCHAR) continue;
        DispatchMessage(&msg);
    }
}

std::string ButtonNames(const BoxState& b)
{
    std::string s;
    for (const Button& btn : b.buttons) s += (s.empty() ? "" : ",") + Plain(btn.label);
    return s;
}

// Unlike MsgBoxScriptClear, this also turns strict off and forgets the open boxes. It drops the
// state pointers without freeing them, since they are not owned here.
void OnReset() noexcept
{
    std::lock_guard lock(S().mutex);
    S().answers.clear();
    S().records.clear();
    S().strict = false;
    S().open.clear();
    S().states.clear();
}

const DesktopResetHookRegistration resetHook(OnReset, HOOK_ORDER_WINDOWS + 30);

}  // namespace

int16_t MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT style) noexcept
{
    BoxState b;
    b.text = text ? text : "";
    b.caption = caption ? caption : "Error";
    b.style = style;
    for (int16_t id : ButtonIds(style)) b.buttons.push_back(Button{id, Label(id), RECT{}});
    // An unknown box type or a dead owner gives 0 before anything is logged, recorded or disabled.
    // Later code relies on there being at least one button.
    if (b.buttons.empty() || (owner && !IsWindow(owner))) return 0;
    // MB_DEFBUTTON3 (0x200) gives index 2, which a two-button box lowers to 1.
    b.focus = std::min<size_t>((style & MB_DEFMASK) >> 8, b.buttons.size() - 1);
    DesktopLog("messagebox caption=\"%s\" text=\"%s\" buttons=%s style=%04X", Escaped(b.caption).c_str(),
               Escaped(b.text).c_str(), ButtonNames(b).c_str(), unsigned(style));
    if (DesktopStopping()) {
        // The program is being ended: the box would meet WM_QUIT at once, so
        // it is not made at all and declines, as an unanswered box does.
        b.result = DecliningButton(b);
        std::lock_guard lock(S().mutex);
        S().records.push_back(MsgBoxRecord{b.text, b.caption, style, b.result, false, false});
        DesktopLog("messagebox answered %s (the desktop ends)", Plain(Label(b.result)).c_str());
        return b.result;
    }

    RegisterBoxClass();
    const SIZE client = Layout(b);
    RECT frame{0, 0, client.cx, client.cy};
    const DWORD wstyle = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    const DWORD exStyle = WS_EX_DLGMODALFRAME | ((style & MB_SYSTEMMODAL) ? WS_EX_TOPMOST : 0);
    // Layout gives the client size, so the frame and caption are added here; otherwise they would
    // cut into the button row.
    AdjustWindowRectEx(&frame, wstyle, FALSE, exStyle);
    const int16_t w = int16_t(frame.right - frame.left), h = int16_t(frame.bottom - frame.top);
    // A box larger than the screen starts at 0, which keeps its top left corner, and so its
    // caption, visible.
    const int16_t x = int16_t(std::max(0, (GetSystemMetrics(SM_CXSCREEN) - w) / 2));
    const int16_t y = int16_t(std::max(0, (GetSystemMetrics(SM_CYSCREEN) - h) / 2));
    // Done before the box is created, or MB_TASKMODAL would find the box among the task's
    // top-level windows and disable it as well.
    const std::vector<HWND> disabled = Disable(owner, style);
    const HWND box = CreateWindowEx(exStyle, MSGBOX_CLASS, b.caption.c_str(), wstyle, x, y, w, h, owner,
                                    HMENU{}, HINSTANCE{}, nullptr);
    if (!box) {
        // Every exit after Disable must undo it, or the owner would stay dead to input.
        for (HWND d : disabled) EnableWindow(d, TRUE);
        return 0;
    }
    {
        std::lock_guard lock(S().mutex);
        S().states[WORD(box)] = &b;
        S().open.push_back(box);
    }
    // A system-modal box holds every task's input while it is up.
    const HWND sysModalBefore = (style & MB_SYSTEMMODAL) ? SetSysModalWindow(box) : HWND{};
    ShowWindow(box, SW_SHOW);
    // Drawn directly, because a posted answer is fetched ahead of WM_PAINT and could close the box
    // before it was ever painted.
    Paint(box, b);

    int16_t answer = 0;
    bool unexpected = false;
    const bool scripted = TakeAnswer(b, &answer, &unexpected);
    // Posted rather than applied at once, so that a scripted box still runs through the loop like
    // one answered by hand.
    if (scripted) PostMessage(box, WM_COMMAND, WPARAM(answer), 0);
    RunLoop(box, b, owner);

    {
        std::lock_guard lock(S().mutex);
        S().states.erase(WORD(box));
        std::erase(S().open, box);
        // The scripted flag is also true for a box that declined because nobody was there, as
        // TakeAnswer returns true for both.
        S().records.push_back(MsgBoxRecord{b.text, b.caption, style, b.result, scripted, unexpected});
    }
    // The owner is enabled before the box is destroyed; the system would otherwise pass activation
    // to some other window, since a disabled one cannot take it.
    for (HWND d : disabled) EnableWindow(d, TRUE);
    // Restores the previous system-modal window only if this box still holds the role, so a later
    // change is not overwritten.
    if ((style & MB_SYSTEMMODAL) && GetSysModalWindow() == box) SetSysModalWindow(sysModalBefore);
    // The loop also ends when the window is already gone, hence the check.
    if (IsWindow(box)) DestroyWindow(box);
    DesktopLog("messagebox answered %s", Plain(Label(b.result)).c_str());
    return b.result;
}

void MessageBeep(UINT type) noexcept { DesktopLog("beep %u", unsigned(type)); }

// Order matters, since the first fitting answer wins: a catch-all pushed before a specific one is
// used up by the next box, even if the specific one fits it too.
void MsgBoxScriptPush(const MsgBoxAnswer& answer) noexcept
{
    std::lock_guard lock(S().mutex);
    S().answers.push_back(answer);
}

void MsgBoxScriptStrict(bool strict) noexcept
{
    std::lock_guard lock(S().mutex);
    S().strict = strict;
}

// Leaves the strict setting and any boxes on the screen as they are.
void MsgBoxScriptClear() noexcept
{
    std::lock_guard lock(S().mutex);
    S().answers.clear();
    S().records.clear();
}

size_t MsgBoxScriptPending() noexcept
{
    std::lock_guard lock(S().mutex);
    return S().answers.size();
}

// Returns a copy made under the lock, so the caller can read it while further boxes add records.
std::vector<MsgBoxRecord> MsgBoxRecords() noexcept
{
    std::lock_guard lock(S().mutex);
    return S().records;
}

// With nested boxes this is the innermost one, as handles are appended when a box opens; an empty
// handle means none is open.
HWND MsgBoxWindow() noexcept
{
    std::lock_guard lock(S().mutex);
    return S().open.empty() ? HWND{} : S().open.back();
}
