// The bitmap push buttons NX3D_SButton and NX3D_2SButton: superclasses of
// the system Button class that draw stacked images, keep a two-state index,
// repeat while held, show a disabled or extra image, and report presses and
// releases apart.
#include <cstring>

#include "capture.h"

namespace filmgrab {
namespace {

// The button's own word follows the Button class's.
constexpr int16_t BUTTON_WORD = 2;
// The size of the local block, fixed apart from the structure. New fields must keep ButtonData
// within it, which the assertion below checks.
constexpr WORD BUTTON_DATA_BYTES = 54;

// SB_TRACKING and SB_PRESSED are set together by a press and stay set while the pointer is dragged
// off the image; SB_OUTSIDE alone then suspends the pressed look and the repeat.
enum : WORD {
    SB_DISABLED = 0x01,
    SB_HIDDEN = 0x02,
    SB_OUTSIDE = 0x04,  // the pointer left the image while tracking
    SB_TRACKING = 0x08,
    SB_PRESSED = 0x10,
};

// What a button keeps, in its local block.
struct ButtonData {
    HWND parent;
    DWORD style;
    // Borrowed from whoever sent SBM_SETBITMAP: destroying the button frees the local block but
    // not the bitmap, and the same goes for the font.
    HBITMAP bitmap;
    int16_t imageWidth, imageHeight;
    int16_t captionWidth, captionHeight;
    WORD state;
    // Added to the index of the disabled image, so 1 picks the extra image behind it.
    WORD extra;
    WORD flags;
    // In client coordinates. It serves both as the place to paint and as the area that reacts to
    // the mouse, so the caption above it can't be pressed.
    RECT image;
    HFONT font;
};
static_assert(sizeof(ButtonData) <= BUTTON_DATA_BYTES);

// The button's data for the life of a scope.
class ButtonLock {
public:
    // Yields nothing when the window word is 0, as before WM_NCCREATE or after OnNcDestroy, so
    // users test the object before they reach through it.
    explicit ButtonLock(HWND button) noexcept
        : h_(HLOCAL(GetWindowWord(button, BUTTON_WORD))),
          p_(h_ ? static_cast<ButtonData*>(LocalLock(h_)) : nullptr)
    {
    }
    ~ButtonLock()
    {
        if (p_) LocalUnlock(h_);
    }
    ButtonLock(const ButtonLock&) = delete;
    ButtonLock& operator=(const ButtonLock&) = delete;
    ButtonData* operator->() const noexcept { return p_; }
    ButtonData& operator*() const noexcept { return *p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }

private:
    HLOCAL h_;
    ButtonData* p_;
};

// Calls the system Button procedure that CapButtonRegister saved, with the default procedure as a
// fallback while none is saved.
LRESULT Forward(HWND button, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    const WNDPROC base = Cap().buttonProc;
    return base ? CallWindowProc(base, button, message, wParam, lParam)
                : DefWindowProc(button, message, wParam, lParam);
}

WORD ImageCount(DWORD style) noexcept
{
    // The three basic images are up, down and disabled. A second state adds its own up and down
    // images, and the extra image adds one: both styles together make 6.
    return WORD(3 + (style & SBS_TWO_STATE ? 2 : 0) + (style & SBS_EXTRA_IMAGE ? 1 : 0));
}

// Which image of the stack shows now.
WORD ImageIndex(const ButtonData& b) noexcept
{
    // The stack holds up and down for state 0, then for state 1 if there are two states, then
    // disabled, then extra. So disabled is 2, or 4 with two states, and a pressed button in state
    // 1 shows 2 * 1 + 1 = 3.
    if (b.flags & SB_DISABLED) return WORD(b.extra + (b.style & SBS_TWO_STATE ? 4 : 2));
    const bool down = (b.flags & SB_TRACKING) && (b.flags & SB_PRESSED) && !(b.flags & SB_OUTSIDE);
    return WORD(2 * b.state + (down ? 1 : 0));
}

// Sent and not posted, so the parent has handled it before the caller goes on. The low word of
// lParam carries the button's state and not its window handle; the high word carries the code.
void Notify(HWND button, const ButtonData& b, WORD code) noexcept
{
    if (b.parent)
        SendMessage(b.parent, WM_COMMAND, WPARAM(GetWindowWord(button, GWW_ID)), MAKELPARAM(b.state, code));
}

void Repaint(HWND button, const ButtonData& b) noexcept
{
    InvalidateRect(button, &b.image, FALSE);
}

bool InImage(const ButtonData& b, LPARAM lParam) noexcept
{
    // While the mouse is captured, positions left of or above the window are negative, so each
    // half is sign-extended: 0xFFFB is -5 and not 65531.
    const POINT p{int16_t(LOWORD(lParam)), int16_t(HIWORD(lParam))};
    return PtInRect(&b.image, p) != FALSE;
}

void StopTimers(HWND button) noexcept
{
    KillTimer(button, TIMER_REPEAT_FIRST);
    KillTimer(button, TIMER_REPEAT_NEXT);
}

void Paint(HWND button) noexcept
{
    // BeginPaint and EndPaint run even if there is nothing to draw, since otherwise the area would
    // stay invalid and WM_PAINT would keep coming.
    PAINTSTRUCT ps{};
    const HDC dc = BeginPaint(button, &ps);
    ButtonLock b(button);
    if (b && b->bitmap) {
        if (const HDC source = CreateCompatibleDC(dc)) {
            const HGDIOBJ old = SelectObject(source, b->bitmap);
            // The source row is the image index times the height of one image: index 3 at 20
            // pixels starts at row 60.
            BitBlt(dc, b->image.left, b->image.top, b->imageWidth, b->imageHeight, source, 0,
                   int16_t(ImageIndex(*b) * b->imageHeight), SRCCOPY);
            SelectObject(source, old);
            DeleteDC(source);
        }
    }
    char caption[64] = {};
    const int16_t n = GetWindowText(button, caption, sizeof caption);
    if (b && n > 0) {
        RECT r{};
        GetClientRect(button, &r);
        // The text has the strip above the image to itself. Its height is 0 until SetFontAndSize
        // has measured the caption, and until then no text shows.
        r.bottom = b->captionHeight;
        const HGDIOBJ old = b->font ? SelectObject(dc, b->font) : HGDIOBJ{};
        SetTextColor(dc, RGB(255, 255, 255));
        SetBkColor(dc, RGB(128, 128, 128));
        SetBkMode(dc, OPAQUE);
        DrawText(dc, caption, n, &r, DT_CENTER | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        if (old) SelectObject(dc, old);
    }
    EndPaint(button, &ps);
}

LRESULT OnNcCreate(HWND button, WPARAM wParam, LPARAM lParam) noexcept
{
    // The block comes zeroed, so flags, state and sizes need no setting up. Returning FALSE when
    // there is no memory stops the window from being created. The handle is stored before the
    // message is forwarded, so messages sent from inside the Button class find the data.
    const HLOCAL h = LocalAlloc(LPTR, BUTTON_DATA_BYTES);
    if (!h) return FALSE;
    SetWindowWord(button, BUTTON_WORD, WORD(h));
    const CREATESTRUCT* cs = LParamToPtr<CREATESTRUCT>(lParam);
    if (ButtonLock b(button); b && cs) {
        b->parent = cs->hwndParent;
        b->style = DWORD(cs->style);
        if (cs->style & WS_DISABLED) b->flags |= SB_DISABLED;
    }
    return Forward(button, WM_NCCREATE, wParam, lParam);
}

LRESULT OnNcDestroy(HWND button, WPARAM wParam, LPARAM lParam) noexcept
{
    StopTimers(button);
    if (const HLOCAL h = HLOCAL(GetWindowWord(button, BUTTON_WORD))) {
        // Cleared before the block is freed, so a message that still arrives finds no data instead
        // of a stale handle.
        SetWindowWord(button, BUTTON_WORD, 0);
        LocalFree(h);
    }
    return Forward(button, WM_NCDESTROY, wParam, lParam);
}

void SetBitmap(HWND button, HBITMAP bitmap) noexcept
{
    ButtonLock b(button);
    if (!b) return;
    b->bitmap = bitmap;
    BITMAP info{};
    if (bitmap && GetObject(bitmap, sizeof info, &info)) {
        b->imageWidth = info.bmWidth;
        // The bitmap is a vertical stack, so 60 rows with 3 images make 20 rows each. The style
        // must therefore match the bitmap supplied.
        b->imageHeight = int16_t(info.bmHeight / ImageCount(b->style));
    } else {
        b->imageWidth = b->imageHeight = 0;
    }
    // A new bitmap starts in state 0 without the extra image. The image keeps its top left corner
    // and only its size changes; centring and window size follow with SBM_SETFONT, which should
    // come after the bitmap.
    b->state = 0;
    b->extra = 0;
    b->image.right = int16_t(b->image.left + b->imageWidth);
    b->image.bottom = int16_t(b->image.top + b->imageHeight);
}

// The window takes the size of its text above its image.
void SetFontAndSize(HWND button, HFONT font) noexcept
{
    ButtonLock b(button);
    if (!b) return;
    b->font = font;
    char caption[64] = {};
    const int16_t n = GetWindowText(button, caption, sizeof caption);
    b->captionWidth = b->captionHeight = 0;
    if (n > 0) {
        if (const HDC dc = GetDC(button)) {
            // The text is measured in the font it will be drawn with, and the old font goes back
            // before the DC is released.
            const HGDIOBJ old = font ? SelectObject(dc, font) : HGDIOBJ{};
            const DWORD extent = GetTextExtent(dc, caption, n);
            if (old) SelectObject(dc, old);
            ReleaseDC(button, dc);
            b->captionWidth = int16_t(LOWORD(extent));
            b->captionHeight = int16_t(HIWORD(extent));
        }
    }
    // With a 30 by 20 image and a 50 by 12 caption the window becomes 50 by 32, and the image lies
    // at left 10, top 12.
    const int16_t width = std::max(b->imageWidth, b->captionWidth);
    const int16_t height = int16_t(b->captionHeight + b->imageHeight);
    b->image.left = int16_t((width - b->imageWidth) / 2);
    b->image.top = b->captionHeight;
    b->image.right = int16_t(b->image.left + b->imageWidth);
    b->image.bottom = int16_t(b->image.top + b->imageHeight);
    SetWindowPos(button, HWND{}, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void OnPress(HWND button, WPARAM wParam, LPARAM lParam) noexcept
{
    ButtonLock b(button);
    if (!b || !InImage(*b, lParam)) return;
    b->flags = WORD((b->flags & ~SB_OUTSIDE) | SB_TRACKING | SB_PRESSED);
    Repaint(button, *b);
    // A simulated press looks and tracks like a real one, but the parent isn't told.
    if (wParam != SBUTTON_SIMULATED) Notify(button, *b, SBN_PRESSED);
    // The capture brings moves and the release here even when the pointer has left the window;
    // without it a button dragged off would stay pressed.
    SetCapture(button);
    SetTimer(button, TIMER_REPEAT_FIRST, TIMER_REPEAT_FIRST_MS, nullptr);
}

void OnTimer(HWND button, WPARAM id) noexcept
{
    // The first timer serves as the longer delay before repeating and is replaced by the faster
    // one. Its tick also goes on to the notification below, so repeating starts with it.
    if (id == TIMER_REPEAT_FIRST) {
        KillTimer(button, TIMER_REPEAT_FIRST);
        SetTimer(button, TIMER_REPEAT_NEXT, TIMER_REPEAT_NEXT_MS, nullptr);
    } else if (id != TIMER_REPEAT_NEXT) {
        return;
    }
    ButtonLock b(button);
    // The timers run for any held button, but only one with SBS_AUTO_REPEAT reports. Dragging off
    // the image pauses the repeats, and coming back resumes them.
    if (b && (b->style & SBS_AUTO_REPEAT) && (b->flags & SB_TRACKING) && !(b->flags & SB_OUTSIDE))
        Notify(button, *b, SBN_PRESSED);
}

void OnMouseMove(HWND button, LPARAM lParam) noexcept
{
    ButtonLock b(button);
    if (!b || !(b->flags & SB_TRACKING)) return;
    const WORD outside = InImage(*b, lParam) ? 0 : SB_OUTSIDE;
    // Repaints only when the pointer crosses the edge of the image, not on each move.
    if ((b->flags & SB_OUTSIDE) == outside) return;
    b->flags = WORD((b->flags & ~SB_OUTSIDE) | outside);
    Repaint(button, *b);
}

void OnRelease(HWND button, WPARAM wParam, LPARAM lParam) noexcept
{
    StopTimers(button);
    bool notify = false;
    {
        ButtonLock b(button);
        if (!b) return;
        if (b->flags & SB_TRACKING) {
            b->flags &= WORD(~(SB_TRACKING | SB_PRESSED));
            if (InImage(*b, lParam)) {
                // Switched before the parent is told, so SBN_RELEASED carries the new state. A
                // release outside the image leaves the state alone.
                if (b->style & SBS_TWO_STATE) b->state = b->state ? 0 : 1;
                notify = wParam != SBUTTON_SIMULATED;
            } else {
                notify = true;  // a release outside is reported all the same
            }
            b->flags &= WORD(~SB_OUTSIDE);
            Repaint(button, *b);
        }
    }
    if (GetCapture() == button) ReleaseCapture();
    if (notify) {
        // The data is looked up afresh after the first lock has ended and the capture is released,
        // so the notification doesn't rest on the earlier pointer.
        ButtonLock b(button);
        if (b) Notify(button, *b, SBN_RELEASED);
    }
}

void SetFlag(HWND button, WORD flag, bool on) noexcept
{
    ButtonLock b(button);
    if (!b) return;
    b->flags = WORD(on ? b->flags | flag : b->flags & ~flag);
    // Only the disabled flag changes which image shows; the others passed here need no repaint.
    if (flag == SB_DISABLED) Repaint(button, *b);
}

LRESULT OnPrivate(HWND button, UINT message, WPARAM wParam) noexcept
{
    switch (message) {
        case SBM_SETBITMAP:
            SetBitmap(button, HBITMAP(WORD(wParam)));
            InvalidateRect(button, nullptr, FALSE);
            return 0;
        case SBM_SETFONT:
            SetFontAndSize(button, HFONT(WORD(wParam)));
            InvalidateRect(button, nullptr, FALSE);
            return 0;
        case SBM_SETEXTRA: {
            ButtonLock b(button);
            if (b) {
                b->extra = WORD(wParam);
                Repaint(button, *b);
            }
            return 1;
        }
        // Sets the state without a notification, so a parent can call it while handling one and
        // not set off another.
        case SBM_SETSTATE: {
            ButtonLock b(button);
            if (b) {
                b->state = wParam ? 1 : 0;
                Repaint(button, *b);
            }
            return 1;
        }
        case SBM_GETSTATE: {
            ButtonLock b(button);
            return b ? b->state : 0;
        }
        case BM_GETCHECK:
        case BM_SETCHECK:
        case BM_GETSTATE:
        case BM_SETSTATE:
        case WM_USER + 10:
            return 1;  // the Button class's requests do nothing here
        default:
            return 0;
    }
}

}  // namespace

// Handles painting, mouse and timer messages itself and leaves them from the Button class, which
// would otherwise draw its own look and track presses a second time.
LRESULT CALLBACK NX3D_SBUTTONPROC(HWND button, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    switch (message) {
        case WM_NCCREATE:
            return OnNcCreate(button, wParam, lParam);
        case WM_NCDESTROY:
            return OnNcDestroy(button, wParam, lParam);
        case WM_PAINT:
            Paint(button);
            return 0;
        case WM_ERASEBKGND:
            return TRUE;  // the image covers the button
        case WM_ENABLE:
            SetFlag(button, SB_DISABLED, wParam == 0);
            return 0;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            return 0;  // the button never shows the focus
        case WM_SHOWWINDOW:
            SetFlag(button, SB_HIDDEN, wParam == 0);
            return Forward(button, message, wParam, lParam);
        case WM_LBUTTONDOWN:
        // The second press of a quick pair arrives as a double click and must count as a press, or
        // fast clicking would lose every other one.
        case WM_LBUTTONDBLCLK:
            OnPress(button, wParam, lParam);
            return 0;
        case WM_TIMER:
            OnTimer(button, wParam);
            return 0;
        case WM_MOUSEMOVE:
            OnMouseMove(button, lParam);
            return 0;
        case WM_LBUTTONUP:
            OnRelease(button, wParam, lParam);
            return 0;
        // The press is abandoned: the flags go without a notification and the state stays as it
        // was.
        case WM_CANCELMODE: {
            StopTimers(button);
            ButtonLock b(button);
            if (b && (b->flags & SB_TRACKING)) {
                b->flags &= WORD(~(SB_TRACKING | SB_PRESSED | SB_OUTSIDE));
                Repaint(button, *b);
            }
            if (GetCapture() == button) ReleaseCapture();
            return 0;
        }
        default:
            // Private messages stop here even when OnPrivate doesn't know them, because the Button
            // class's own requests share this range.
            if (message >= WM_USER && message < 0x8000) return OnPrivate(button, message, wParam);
            return Forward(button, message, wParam, lParam);
    }
}

// Passes every message to the Button class, so this class has none of the behaviour above.
LRESULT CALLBACK NX3D_2SBUTTONPROC(HWND button, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    return Forward(button, message, wParam, lParam);
}

void CapButtonRegister(HINSTANCE instance) noexcept
{
    WNDCLASS mine{};
    // Makes a repeated call harmless: a class that is already there for this instance is left as
    // it is.
    if (GetClassInfo(instance, CLASS_SBUTTON, &mine)) return;
    WNDCLASS wc{};
    if (!GetClassInfo(HINSTANCE{}, "Button", &wc)) return;
    Cap().buttonProc = wc.lpfnWndProc;
    // Adds the two bytes that hold the data handle; all else in the class is taken over from
    // Button.
    wc.cbWndExtra = int16_t(wc.cbWndExtra + 2);
    wc.hInstance = instance;
    wc.lpfnWndProc = NX3D_SBUTTONPROC;
    wc.lpszClassName = CLASS_SBUTTON;
    RegisterClass(&wc);
    wc.lpfnWndProc = NX3D_2SBUTTONPROC;
    wc.lpszClassName = CLASS_2SBUTTON;
    RegisterClass(&wc);
}

// Windows of both classes must be gone by now, since Windows does not remove a class that still
// has windows.
void CapButtonUnregister(HINSTANCE instance) noexcept
{
    UnregisterClass(CLASS_SBUTTON, instance);
    UnregisterClass(CLASS_2SBUTTON, instance);
}

}  // namespace filmgrab
