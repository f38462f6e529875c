// The bitmap buttons on their own, in a task of their own: the image each
// state shows, the press and release notifications, auto-repeat on the
// virtual clock, simulated clicks, and the private messages.
#include <vector>

#include "capture.h"
#include "desktop_fixture.h"
#include "kernel/hardware_input.h"

using namespace filmgrab;

namespace {

// Exercises the nx3d_sbutton control from outside, through mouse input, messages and screen
// pixels. SetUp starts a task that registers the control, creates a host window and runs its
// message loop. Make asks the host for a button of a given style, and HostProc builds it there
// with a striped bitmap. Press, MoveTo and Release push hardware events and run the desktop until
// idle; the button's WM_COMMAND notifications then lie in notes, and Shown reads from the screen
// which stripe is painted. The globals notes and bitmap are shared by the host and the tests, so
// SetUp resets both.
constexpr HINSTANCE INSTANCE{WORD(0x0420)};
constexpr UINT HOST_MAKE = WM_USER + 100;  // wParam the style: makes a button, returns it
constexpr int16_t HOST_X = 100, HOST_Y = 100, BUTTON_X = 10, BUTTON_Y = 10;
constexpr int16_t IMAGE_W = 26, IMAGE_H = 28;
constexpr WORD BUTTON_ID = 77;

// Each image of a test bitmap is one colour, so the screen tells which one shows.
constexpr COLORREF SLICES[] = {RGB(255, 0, 0),   RGB(0, 255, 0),   RGB(0, 0, 255),
                               RGB(255, 255, 0), RGB(0, 255, 255), RGB(255, 0, 255)};

// One WM_COMMAND from the button: its id from wParam, its state from the low word of lParam and
// the notification code from the high word, stamped with the virtual clock.
struct Note {
    WORD id, state, code;
    DWORD time;
};
std::vector<Note> notes;
// The bitmap of the current button. The host owns it and deletes it when the next button is made.
HBITMAP bitmap{};

// Three images for a plain button (up, pressed, disabled), two more for the up and pressed images
// of a second state, and one for the extra disabled image. With both styles that is 3 + 2 + 1 = 6,
// as many as there are colours in SLICES.
WORD Images(DWORD style)
{
    return WORD(3 + (style & SBS_TWO_STATE ? 2 : 0) + (style & SBS_EXTRA_IMAGE ? 1 : 0));
}

// Stacks the images from top to bottom, 28 rows each, so image 2 fills rows 56 to 83. The caller
// owns the returned bitmap.
HBITMAP MakeBitmap(WORD images)
{
    const HDC screen = GetDC(HWND{});
    const HBITMAP b = CreateCompatibleBitmap(screen, IMAGE_W, int16_t(IMAGE_H * images));
    const HDC dc = CreateCompatibleDC(screen);
    const HGDIOBJ old = SelectObject(dc, b);
    for (WORD i = 0; i < images; ++i) {
        const HBRUSH brush = CreateSolidBrush(SLICES[i]);
        const RECT r{0, int16_t(i * IMAGE_H), IMAGE_W, int16_t((i + 1) * IMAGE_H)};
        FillRect(dc, &r, brush);
        DeleteObject(brush);
    }
    // The bitmap must leave this DC before the button can use it, as GDI allows a bitmap in only
    // one memory DC at a time.
    SelectObject(dc, old);
    DeleteDC(dc);
    ReleaseDC(HWND{}, screen);
    return b;
}

LRESULT CALLBACK HostProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept
{
    switch (msg) {
        case WM_COMMAND:
            notes.push_back({WORD(wParam), LOWORD(lParam), HIWORD(lParam), GetTickCount()});
            return 0;
        case HOST_MAKE: {
            // The old button goes before its bitmap, so no living button is left with a deleted
            // handle.
            if (const HWND old = GetDlgItem(hwnd, BUTTON_ID)) DestroyWindow(old);
            if (bitmap) DeleteObject(bitmap);
            const DWORD style = DWORD(wParam);
            bitmap = MakeBitmap(Images(style));
            const HWND b = CreateWindow("nx3d_sbutton", "", WS_CHILD | WS_VISIBLE | style, BUTTON_X, BUTTON_Y,
                                        32, 28, hwnd, HMENU(BUTTON_ID), INSTANCE, nullptr);
            // The button is created 32 wide but takes the image's width of 26 once it has the
            // bitmap.
            SendMessage(b, SBM_SETBITMAP, WORD(bitmap), 0);
            SendMessage(b, SBM_SETFONT, 0, 0);
            return WORD(b);
        }
        default:
            return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

class SButtonTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        notes.clear();
        // Clears the handle without deleting it, so the first HOST_MAKE of this test does not
        // touch one left by the test before.
        bitmap = HBITMAP{};
        HWND made{};
        // The task writes made through a reference to a local of SetUp, so the window has to exist
        // by the time StartTask returns; the assert below checks that.
        StartTask("BUTTONS", [&made]() -> int {
            CapButtonRegister(INSTANCE);
            WNDCLASS wc{};
            wc.lpfnWndProc = HostProc;
            wc.hInstance = INSTANCE;
            wc.hbrBackground = HBRUSH(GetStockObject(LTGRAY_BRUSH));
            wc.lpszClassName = "SBHost";
            RegisterClass(&wc);
            made = CreateWindow("SBHost", "", WS_POPUP | WS_VISIBLE, HOST_X, HOST_Y, 200, 100, HWND{},
                                HMENU{}, INSTANCE, nullptr);
            MSG msg;
            while (GetMessage(&msg, HWND{}, 0, 0)) {
                TranslateMessage(&msg);
                DispatchMessage(&msg);
            }
            return 0;
        });
        host_ = made;
        ASSERT_TRUE(host_);
    }
    HWND Make(DWORD style)
    {
        // Sent to the host and not created here, so that the button belongs to the host's task and
        // its message loop.
        const HWND b = HWND(WORD(SendMessage(host_, HOST_MAKE, WPARAM(style), 0)));
        RunUntilIdle();
        return b;
    }
    // The image the button shows: the test bitmap's slice at its middle.
    static int Shown()
    {
        // Reads the pixel at (123, 124), which is the image's middle only while the button has no
        // caption. The answer is -1 when the colour is none of the test's own.
        const COLORREF c = ScreenPixel(HOST_X + BUTTON_X + IMAGE_W / 2, HOST_Y + BUTTON_Y + IMAGE_H / 2);
        for (int i = 0; i < int(std::size(SLICES)); ++i)
            if (c == SLICES[i]) return i;
        return -1;
    }
    // x and y count from the button's top left corner; buttons tells which buttons are held after
    // the event.
    static void Mouse(HardwareKind kind, int16_t x, int16_t y, bool down, WORD buttons)
    {
        HardwareEvent e;
        e.kind = kind;
        e.x = int16_t(HOST_X + BUTTON_X + x);
        e.y = int16_t(HOST_Y + BUTTON_Y + y);
        e.button = HW_BUTTON_LEFT;
        e.down = down;
        e.buttons = buttons;
        HardwareInputPush(e);
    }
    void Press(int16_t x = 13, int16_t y = 14)
    {
        Mouse(HardwareKind::MouseButton, x, y, true, MK_LBUTTON);
        RunUntilIdle();
    }
    // Moves with the left button held, as a drag does.
    void MoveTo(int16_t x, int16_t y)
    {
        Mouse(HardwareKind::MouseMove, x, y, false, MK_LBUTTON);
        RunUntilIdle();
    }
    void Release(int16_t x = 13, int16_t y = 14)
    {
        Mouse(HardwareKind::MouseButton, x, y, false, 0);
        RunUntilIdle();
    }
    // Auto-repeats arrive with the same code as the first press, so this counts both.
    static size_t Presses()
    {
        size_t n = 0;
        for (const Note& note : notes) n += note.code == SBN_PRESSED ? 1 : 0;
        return n;
    }

    HWND host_{};
};

}  // namespace

TEST_F(SButtonTest, TheImageShownFollowsTheStateThePressAndTheDisabledFlag)
{
    constexpr DWORD PLAIN = 0, TWO = SBS_TWO_STATE, EXTRA = SBS_EXTRA_IMAGE;
    enum Step { UP, PRESSED, PRESSED_OUTSIDE, DISABLED, DISABLED_EXTRA };
    struct Row {
        const char* what;
        DWORD style;
        WORD state;
        Step step;
        int shown;
    };
    const Row rows[] = {
        {"up", PLAIN, 0, UP, 0},
        {"pressed", PLAIN, 0, PRESSED, 1},
        {"pressed, the pointer gone outside", PLAIN, 0, PRESSED_OUTSIDE, 0},
        {"disabled", PLAIN, 0, DISABLED, 2},
        {"disabled with its extra image", EXTRA, 0, DISABLED_EXTRA, 3},
        {"two-state, second state", TWO, 1, UP, 2},
        {"two-state, second state pressed", TWO, 1, PRESSED, 3},
        {"two-state disabled", TWO, 1, DISABLED, 4},
        {"two-state disabled with its extra image", TWO | EXTRA, 0, DISABLED_EXTRA, 5},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const HWND b = Make(r.style);
        ASSERT_TRUE(b);
        RECT rect{};
        GetWindowRect(b, &rect);
        EXPECT_EQ(rect.right - rect.left, IMAGE_W);
        EXPECT_EQ(rect.bottom - rect.top, IMAGE_H) << "the image is the bitmap's height over its count";
        EXPECT_EQ(SendMessage(b, SBM_SETSTATE, r.state, 0), 1);
        switch (r.step) {
            case UP:
                break;
            case PRESSED:
                Press();
                break;
            case PRESSED_OUTSIDE:
                Press();
                // x = 40 lies beyond the 26-pixel image while the button is still held.
                MoveTo(40, 14);
                break;
            case DISABLED:
                EnableWindow(b, FALSE);
                break;
            case DISABLED_EXTRA:
                EXPECT_EQ(SendMessage(b, SBM_SETEXTRA, 1, 0), 1);
                EnableWindow(b, FALSE);
                break;
        }
        RunUntilIdle();
        EXPECT_EQ(Shown(), r.shown);
        // Ends the press before the next row replaces the button.
        if (r.step == PRESSED || r.step == PRESSED_OUTSIDE) Release(40, 14);
    }
}

TEST_F(SButtonTest, HoldingAnAutoRepeatButtonRepeatsAfter400ThenEvery50Milliseconds)
{
    ASSERT_TRUE(Make(SBS_AUTO_REPEAT));
    Press();
    // Pressing does not advance the clock on purpose, so the delays below are counted from here.
    const DWORD start = GetTickCount();
    ASSERT_EQ(Presses(), 1u);
    EXPECT_EQ(notes[0].id, BUTTON_ID);
    AdvanceClock(399);
    EXPECT_EQ(Presses(), 1u);
    AdvanceClock(1);
    EXPECT_EQ(Presses(), 2u);
    AdvanceClock(50);
    EXPECT_EQ(Presses(), 3u);
    AdvanceClock(100);
    // The initial press and the repeats at 400, 450, 500 and 550 ms make five.
    ASSERT_EQ(Presses(), 5u);
    EXPECT_EQ(notes[1].time - start, 400u);
    EXPECT_EQ(notes[4].time - start, 550u);
    // Outside the image the repeats pause; back inside they go on.
    MoveTo(40, 14);
    AdvanceClock(200);
    EXPECT_EQ(Presses(), 5u);
    MoveTo(13, 14);
    AdvanceClock(50);
    EXPECT_EQ(Presses(), 6u);
    Release();
    ASSERT_EQ(notes.back().code, SBN_RELEASED);
    // Longer than the 400 ms first delay, so a repeat that had merely started over would show up
    // too.
    AdvanceClock(500);
    EXPECT_EQ(Presses(), 6u) << "the release stops the repeats";

    // A button without auto-repeat reports its press once, however long it is held.
    notes.clear();
    ASSERT_TRUE(Make(0));
    Press();
    AdvanceClock(1000);
    Release();
    EXPECT_EQ(Presses(), 1u);
}

TEST_F(SButtonTest, ReleasesFlipTwoStateButtonsAndSimulatedClicksTellNothing)
{
    const HWND b = Make(SBS_TWO_STATE);
    // A click: the press in state 0, the release in the state it flipped to.
    Press();
    Release();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].code, SBN_PRESSED);
    // The press carries the state before the flip and the release the state after it.
    EXPECT_EQ(notes[0].state, 0);
    EXPECT_EQ(notes[1].code, SBN_RELEASED);
    EXPECT_EQ(notes[1].state, 1);
    EXPECT_EQ(SendMessage(b, SBM_GETSTATE, 0, 0), 1);
    // Released outside: the state stays, the release is still told.
    Press();
    MoveTo(40, 14);
    Release(40, 14);
    ASSERT_EQ(notes.size(), 4u);
    EXPECT_EQ(notes[3].code, SBN_RELEASED);
    // Still 1 from the first click, since only a release over the image flips the state.
    EXPECT_EQ(SendMessage(b, SBM_GETSTATE, 0, 0), 1);
    // A press outside the image does nothing.
    Press(28, 14);
    // x = 28 is past the image but within the 32 pixels the button was created with, so this also
    // shows that the window shrank.
    EXPECT_EQ(notes.size(), 4u);
    Release(28, 14);
    // The program's own click flips the state and tells the parent nothing.
    SendMessage(b, WM_LBUTTONDOWN, SBUTTON_SIMULATED, MAKELPARAM(13, 14));
    SendMessage(b, WM_LBUTTONUP, SBUTTON_SIMULATED, MAKELPARAM(13, 14));
    RunUntilIdle();
    EXPECT_EQ(notes.size(), 4u);
    // The state was 1 before the simulated click, so one flip brings it back to 0.
    EXPECT_EQ(SendMessage(b, SBM_GETSTATE, 0, 0), 0);
    EXPECT_EQ(Shown(), 0);

    // The private messages: the Button class's requests answer 1 and do nothing.
    for (const UINT m : {BM_GETCHECK, BM_SETCHECK, BM_GETSTATE, BM_SETSTATE, UINT(WM_USER + 10)})
        EXPECT_EQ(SendMessage(b, m, 1, 0), 1) << m;
    for (const UINT m : {UINT(WM_USER + 4), UINT(WM_USER + 6), UINT(WM_USER + 8), UINT(WM_USER + 40)})
        EXPECT_EQ(SendMessage(b, m, 1, 0), 0) << m;
    // All those messages carried wParam 1, yet none of them, BM_SETSTATE included, moved the
    // button's own state.
    EXPECT_EQ(SendMessage(b, SBM_GETSTATE, 0, 0), 0);
    // A new bitmap resets the state.
    EXPECT_EQ(SendMessage(b, SBM_SETSTATE, 1, 0), 1);
    // Handing over the same bitmap again is enough for the reset.
    EXPECT_EQ(SendMessage(b, SBM_SETBITMAP, WORD(bitmap), 0), 0);
    EXPECT_EQ(SendMessage(b, SBM_GETSTATE, 0, 0), 0);
}

TEST_F(SButtonTest, ACaptionSitsAboveTheImageAndWidensTheButton)
{
    const HWND b = Make(0);
    SetWindowText(b, "A long caption");
    const HFONT font = HFONT(GetStockObject(SYSTEM_FONT));
    EXPECT_EQ(SendMessage(b, SBM_SETFONT, WORD(font), 0), 0);
    RunUntilIdle();
    const HDC dc = GetDC(HWND{});
    const HGDIOBJ old = SelectObject(dc, font);
    // Measures the 14 characters with the button's font on a separate DC, which gives the expected
    // size independently of the control. The low word is the width, the high word the height.
    const DWORD extent = GetTextExtent(dc, "A long caption", 14);
    SelectObject(dc, old);
    ReleaseDC(HWND{}, dc);
    RECT r{};
    GetWindowRect(b, &r);
    // A caption narrower than the image would not widen the button, and the width check would
    // prove nothing.
    ASSERT_GT(LOWORD(extent), IMAGE_W);
    EXPECT_EQ(r.right - r.left, LOWORD(extent));
    EXPECT_EQ(r.bottom - r.top, HIWORD(extent) + IMAGE_H);
    // The image, centred below the caption.
    const int16_t x = int16_t(r.left + (LOWORD(extent) - IMAGE_W) / 2 + IMAGE_W / 2);
    // For a caption 100 pixels wide, x is 37 + 13 = 50 from the left edge. Shown cannot be used
    // here, because the caption has moved the image down.
    EXPECT_EQ(ScreenPixel(x, int16_t(r.top + HIWORD(extent) + IMAGE_H / 2)), SLICES[0]);
}
