// Tests of the installer's three-dimensional controls: registration, the
// button messages, clicks by mouse and space bar with capture, automatic
// radio groups, dialog codes, captions and their drawing.
#include <string>
#include <vector>

#include "desktop_fixture.h"
#include "installer/controls/controls.h"
#include "installer/controls/ctl_internal.h"
#include "installer/installer.h"
#include "kernel/module.h"
#include "screen/screen.h"

using namespace nxins;

namespace {

// Drives the controls by sending window messages and judges them by their answers, by the pixels
// on the screen and by the WM_COMMAND notices their parent gets. SetUp registers the classes and
// opens one popup parent, Make puts painted children on it, and ParentProc records what they
// report in the shared notices list. SetUp empties that list, so a test can count its clicks from
// zero. Each registration of the classes has to be matched by an unregistration, which ties the
// first test to TearDown.
struct Notice {
    WORD id;
    HWND control;
    WORD code;
};
// Global because a window procedure gets no pointer to the fixture; it outlives a single test,
// hence the clearing in SetUp.
std::vector<Notice> notices;

// Unpacks the 16-bit form of WM_COMMAND: the id in wParam, the control's handle in the low word of
// lParam and the notification code in its high word.
LRESULT ParentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    if (message == WM_COMMAND) {
        notices.push_back({WORD(wParam), HWND(LOWORD(lParam)), HIWORD(lParam)});
        return 0;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

// Compared with == against screen pixels, so the drawing has to give these exact values.
constexpr COLORREF WHITE = RGB(255, 255, 255), GRAY = RGB(128, 128, 128), LTGRAY = RGB(192, 192, 192),
                   BLACK = RGB(0, 0, 0);

}  // namespace

// Owns the program instance, one registration of the control classes and the parent window. The
// parent is a borderless popup at 0,0, so a child's position is also its position on the screen
// and the pixel tests can use the numbers given to Make.
class ControlsTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        // The classes take their bitmaps from the running program's resources: the installer's.
        InsRegisterModule();
        instance_ = ModuleCreateInstance(InsModule(), TestTask());
        ASSERT_TRUE(instance_);
        // The first registration must report success here; the one in the unregistration test
        // comes on top of it.
        ASSERT_EQ(ControlsRegister(), 1);
        ASSERT_TRUE(RegisterTestClass(instance_, ParentProc, "CtlParent", 0, HBRUSH(GetStockObject(LTGRAY_BRUSH))));
        parent_ = CreateWindow("CtlParent", "", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, HWND{}, HMENU{}, instance_,
                               nullptr);
        ASSERT_TRUE(parent_);
        notices.clear();
    }
    void TearDown() override
    {
        // The windows go before their classes, because a class cannot be unregistered while a
        // window of it exists. Destroying the parent takes the remaining children with it.
        DestroyWindow(parent_);
        UnregisterClass("CtlParent", instance_);
        ControlsUnregister();
        DesktopTest::TearDown();
    }
    // Creates a visible child and has it painted before returning, so a test can read its pixels
    // at once. The parent is updated first, then the control on top of it.
    HWND Make(LPCSTR cls, DWORD style, LPCSTR text, WORD id, int16_t x = 10, int16_t y = 10, int16_t w = 100,
              int16_t h = 24)
    {
        // For a child window the menu parameter carries the control's id, which comes back in
        // Notice::id.
        const HWND hwnd = CreateWindow(cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent_, HMENU(id),
                                       instance_, nullptr);
        EXPECT_TRUE(hwnd) << cls;
        UpdateWindow(parent_);
        UpdateWindow(hwnd);
        return hwnd;
    }
    // Sent straight to the button's procedure, so neither the message queue nor hit testing takes
    // part. The coordinates are relative to the button's client area.
    static void Press(HWND b, int16_t x, int16_t y) { SendMessage(b, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y)); }
    static void Release(HWND b, int16_t x, int16_t y) { SendMessage(b, WM_LBUTTONUP, 0, MAKELPARAM(x, y)); }
    // The count of pixels of a colour in a rectangle of the screen.
    static int Count(const RECT& r, COLORREF c)
    {
        int n = 0;
        // The right and bottom edges are left out, as usual for a RECT: 20,20,33,33 covers 13 by
        // 13 pixels. Each comparison adds 0 or 1.
        for (int16_t y = r.top; y < r.bottom; ++y)
            for (int16_t x = r.left; x < r.right; ++x) n += ScreenPixel(x, y) == c;
        return n;
    }
    HINSTANCE instance_{};
    HWND parent_{};
};

// Follows the registration count: SetUp makes it 1 and this test 2. The first unregistration
// leaves 1, so classes and bitmaps stay; the second reaches 0 and frees them. The last
// registration gives TearDown something to undo.
TEST_F(ControlsTest, TheClassesGoOnlyAtTheLastUnregistration)
{
    WNDCLASS wc{};
    ASSERT_EQ(ControlsRegister(), 1);  // a second registration only counts
    for (const char* name : {F_PUSHBUTTON, F_CHECKBOX, F_RADIOBUTTON, F_GROUPBOX, F_STATIC}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(GetClassInfo(instance_, name, &wc));
        EXPECT_TRUE(wc.style & CS_GLOBALCLASS);
        EXPECT_EQ(wc.hbrBackground, HBRUSH(GetStockObject(LTGRAY_BRUSH)));
    }
    // wc still holds the answer for F_STATIC, the last name in the loop above.
    EXPECT_EQ(wc.cbWndExtra, F_STATIC_WINDOW_EXTRA);
    ASSERT_TRUE(GetClassInfo(instance_, F_CHECKBOX, &wc));
    EXPECT_EQ(wc.cbWndExtra, 28);
    EXPECT_EQ(wc.cbClsExtra, 2);
    EXPECT_EQ(ControlsUnregister(), 1);
    EXPECT_TRUE(GetClassInfo(instance_, F_PUSHBUTTON, &wc));
    // The bitmaps belong to the classes as a whole, so they must survive while one registration is
    // left.
    for (HBITMAP b : CtlShared().bitmaps) EXPECT_TRUE(b);
    EXPECT_EQ(ControlsUnregister(), 1);  // the fixture's own: now they go
    EXPECT_FALSE(GetClassInfo(instance_, F_PUSHBUTTON, &wc));
    EXPECT_FALSE(CtlShared().grayPen);
    ASSERT_EQ(ControlsRegister(), 1);  // and come back for the fixture's end
}

TEST_F(ControlsTest, ButtonMessagesKeepStatesAndStylesAndAnswerDialogCodes)
{
    struct Case {
        const char* cls;
        DWORD style;
        LRESULT code;
    };
    // Only push buttons tell the dialog whether they are the default one, and only radio buttons
    // add DLGC_RADIOBUTTON; a check box answers plain DLGC_BUTTON.
    const Case cases[] = {
        {F_PUSHBUTTON, FBS_PUSH, DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON},
        {F_PUSHBUTTON, FBS_DEFPUSH, DLGC_BUTTON | DLGC_DEFPUSHBUTTON},
        {F_CHECKBOX, FBS_CHECKBOX, DLGC_BUTTON},
        {F_RADIOBUTTON, FBS_AUTORADIO, DLGC_BUTTON | DLGC_RADIOBUTTON},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cls);
        const HWND b = Make(c.cls, c.style, "&Go", 5);
        EXPECT_EQ(SendMessage(b, WM_GETDLGCODE, 0, 0), c.code);
        EXPECT_EQ(GetWindowWord(b, FBW_STYLE), c.style);
        // Sent to push buttons too: the check value is stored and returned whatever the kind of
        // button.
        SendMessage(b, BM_SETCHECK, 1, 0);
        EXPECT_EQ(SendMessage(b, BM_GETCHECK, 0, 0), 1);
        // The pressed state is kept apart from the check mark set above and is switched on and off
        // by itself.
        SendMessage(b, BM_SETSTATE, 1, 0);
        EXPECT_EQ(SendMessage(b, BM_GETSTATE, 0, 0), 1);
        SendMessage(b, BM_SETSTATE, 0, 0);
        EXPECT_EQ(SendMessage(b, BM_GETSTATE, 0, 0), 0);
        DestroyWindow(b);
    }
    // BM_SETSTYLE turns a push button into the default one and back, with its dialog code.
    const HWND b = Make(F_PUSHBUTTON, FBS_PUSH, "OK", 1);
    SendMessage(b, BM_SETSTYLE, FBS_DEFPUSH, TRUE);
    EXPECT_EQ(SendMessage(b, WM_GETDLGCODE, 0, 0), DLGC_BUTTON | DLGC_DEFPUSHBUTTON);
    // The low four bits of the window style hold the button kind. They must change along with the
    // control's own style word, since other code may read either.
    EXPECT_EQ(GetWindowLong(b, GWL_STYLE) & 0x0F, LONG(FBS_DEFPUSH));
    SendMessage(b, BM_SETSTYLE, FBS_PUSH, FALSE);
    EXPECT_EQ(SendMessage(b, WM_GETDLGCODE, 0, 0), DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON);
    // A static and a group box are statics; clicks go through a group box.
    const HWND s = Make(F_STATIC, 0, "Text", 6, 10, 40);
    const HWND g = Make(F_GROUPBOX, 0, "Group", 7, 10, 70, 200, 100);
    EXPECT_EQ(SendMessage(s, WM_GETDLGCODE, 0, 0), DLGC_STATIC);
    EXPECT_EQ(SendMessage(g, WM_GETDLGCODE, 0, 0), DLGC_STATIC);
    // The point 50,100 lies inside the group box, which spans 10 to 210 across and 70 to 170 down.
    EXPECT_EQ(SendMessage(g, WM_NCHITTEST, 0, MAKELPARAM(50, 100)), LRESULT(HTTRANSPARENT));
}

TEST_F(ControlsTest, AClickNeedsThePressAndTheReleaseInsideAndHoldsTheMouseMeanwhile)
{
    // The button is 80 pixels wide, so x = 5 lies inside it and x = 200 outside.
    const HWND b = Make(F_PUSHBUTTON, FBS_PUSH, "Go", 42, 10, 10, 80, 24);
    Press(b, 5, 5);
    EXPECT_EQ(GetCapture(), b);
    EXPECT_EQ(GetFocus(), b);
    EXPECT_EQ(SendMessage(b, BM_GETSTATE, 0, 0), 1);
    SendMessage(b, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(200, 5));  // out: no longer pressed
    EXPECT_EQ(SendMessage(b, BM_GETSTATE, 0, 0), 0);
    // A release outside still has to free the capture, but it must not notify the parent.
    Release(b, 200, 5);
    EXPECT_EQ(GetCapture(), HWND{});
    EXPECT_TRUE(notices.empty());

    Press(b, 5, 5);
    Release(b, 6, 6);
    // An assertion, because the lines below index the first notice.
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].id, 42);
    EXPECT_EQ(notices[0].control, b);
    EXPECT_EQ(notices[0].code, BN_CLICKED);
    EXPECT_EQ(SendMessage(b, BM_GETSTATE, 0, 0), 0);

    // The space bar clicks too, and so does the click message.
    SendMessage(b, WM_KEYDOWN, VK_SPACE, 0);
    EXPECT_EQ(SendMessage(b, BM_GETSTATE, 0, 0), 1);
    SendMessage(b, WM_KEYUP, VK_SPACE, 0);
    SendMessage(b, FBM_CLICK, 0, 0);
    // One notice from the mouse, one from the space bar and one from FBM_CLICK make three.
    EXPECT_EQ(notices.size(), 3u);

    // Losing the focus during a click gives the mouse back and un-presses.
    Press(b, 5, 5);
    SetFocus(parent_);
    EXPECT_EQ(GetCapture(), HWND{});
    EXPECT_EQ(SendMessage(b, BM_GETSTATE, 0, 0), 0);
    // The press was already cancelled by the loss of focus, so this release finds nothing to
    // complete and the count stays at three.
    Release(b, 5, 5);
    EXPECT_EQ(notices.size(), 3u);
}

TEST_F(ControlsTest, AutomaticBoxesChangeThemselvesAndRadioButtonsClearTheirGroupOnly)
{
    const HWND check = Make(F_CHECKBOX, FBS_AUTOCHECKBOX | WS_GROUP, "Check", 1, 10, 10);
    const HWND plain = Make(F_CHECKBOX, FBS_CHECKBOX, "Plain", 2, 10, 35);
    SendMessage(check, FBM_CLICK, 0, 0);
    EXPECT_EQ(SendMessage(check, BM_GETCHECK, 0, 0), 1);
    // An automatic box toggles with each click: 0, 1 and back to 0.
    SendMessage(check, FBM_CLICK, 0, 0);
    EXPECT_EQ(SendMessage(check, BM_GETCHECK, 0, 0), 0);
    SendMessage(plain, FBM_CLICK, 0, 0);  // the program checks a plain box itself
    EXPECT_EQ(SendMessage(plain, BM_GETCHECK, 0, 0), 0);

    // Two groups of automatic radio buttons.
    const HWND a1 = Make(F_RADIOBUTTON, FBS_AUTORADIO | WS_GROUP, "A1", 10, 10, 60);
    // Without WS_GROUP a button joins the group opened before it. The groups are therefore A1 with
    // A2, and B1 with B2.
    const HWND a2 = Make(F_RADIOBUTTON, FBS_AUTORADIO, "A2", 11, 10, 85);
    const HWND b1 = Make(F_RADIOBUTTON, FBS_AUTORADIO | WS_GROUP, "B1", 12, 150, 60);
    const HWND b2 = Make(F_RADIOBUTTON, FBS_AUTORADIO, "B2", 13, 150, 85);
    SendMessage(a1, BM_SETCHECK, 1, 0);
    SendMessage(b1, BM_SETCHECK, 1, 0);
    SendMessage(a2, FBM_CLICK, 0, 0);
    EXPECT_EQ(SendMessage(a1, BM_GETCHECK, 0, 0), 0);
    EXPECT_EQ(SendMessage(a2, BM_GETCHECK, 0, 0), 1);
    EXPECT_EQ(SendMessage(b1, BM_GETCHECK, 0, 0), 1);  // the other group keeps its choice
    EXPECT_EQ(SendMessage(b2, BM_GETCHECK, 0, 0), 0);
    SendMessage(a2, FBM_CLICK, 0, 0);  // clicking the checked one keeps it
    EXPECT_EQ(SendMessage(a2, BM_GETCHECK, 0, 0), 1);
}

TEST_F(ControlsTest, TheMnemonicIsTheCharacterAfterTheLastSingleAmpersand)
{
    struct Case {
        const char* raw;
        const char* shown;
        int16_t mnemonic;
    };
    // The index counts in the shown text, not in the raw one. "A&&B&C" becomes "A&BC", where the
    // doubled ampersand gives one character and C stands at 3. A single ampersand at the very end
    // is dropped, and -1 means no mnemonic.
    const Case cases[] = {
        {"E&xit", "Exit", 1},      {"&&Co", "&Co", -1},     {"A&&B&C", "A&BC", 3}, {"&A&B", "AB", 1},
        {"End&", "End", -1},       {"", "", -1},            {"&&", "&", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        CtlCaption caption;
        CtlCaptionParse(c.raw, caption);
        EXPECT_STREQ(caption.text, c.shown);
        EXPECT_EQ(caption.mnemonic, c.mnemonic);
    }
}

TEST_F(ControlsTest, PushButtonsAreRaisedAndSinkWhenPressed)
{
    // The button covers x 20 to 99 and y 20 to 43, so the pixels tested below lie on its outermost
    // lines.
    const HWND b = Make(F_PUSHBUTTON, FBS_PUSH, "Go", 1, 20, 20, 80, 24);
    // White on the left and top, gray on the right and bottom; pressed the other way round.
    EXPECT_EQ(ScreenPixel(20, 30), WHITE);
    EXPECT_EQ(ScreenPixel(50, 20), WHITE);
    EXPECT_EQ(ScreenPixel(99, 30), GRAY);
    EXPECT_EQ(ScreenPixel(50, 43), GRAY);
    EXPECT_EQ(ScreenPixel(21, 30), LTGRAY);  // one line only
    // No UpdateWindow follows, so the new state must be on the screen when SendMessage returns.
    SendMessage(b, BM_SETSTATE, 1, 0);
    EXPECT_EQ(ScreenPixel(20, 30), GRAY);
    EXPECT_EQ(ScreenPixel(99, 30), WHITE);
    SendMessage(b, BM_SETSTATE, 0, 0);
    SendMessage(b, BM_SETSTYLE, FBS_DEFPUSH, TRUE);
    // The style change may only mark the button for repainting; this forces the paint before the
    // pixels are read.
    UpdateWindow(b);
    EXPECT_EQ(ScreenPixel(21, 30), WHITE);  // the default button has two
    EXPECT_EQ(ScreenPixel(98, 30), GRAY);
    const RECT caption{30, 24, 90, 40};
    EXPECT_GT(Count(caption, BLACK), 10);
}

TEST_F(ControlsTest, CheckBoxesShowTheirStateBitmapAndDisabledCaptionsAreGrayed)
{
    const HWND box = Make(F_CHECKBOX, FBS_CHECKBOX, "Check me", 1, 20, 20, 120, 20);
    const RECT bitmap{20, 20, 33, 33}, caption{37, 20, 140, 40};
    // Counted first as a baseline, so the test holds however much black the empty box already has.
    const int uncheckedBlack = Count(bitmap, BLACK);
    SendMessage(box, BM_SETCHECK, 1, 0);
    EXPECT_GT(Count(bitmap, BLACK), uncheckedBlack + 10);  // the check mark
    EXPECT_GT(Count(caption, BLACK), 20);
    // The caption is counted right after this call, so the control has to repaint itself when it
    // is disabled.
    EnableWindow(box, FALSE);
    EXPECT_EQ(Count(caption, BLACK), 0);
    EXPECT_GT(Count(caption, WHITE), 5);  // grayed with the white brush
    // A radio button's checked bitmap holds red.
    const HWND radio = Make(F_RADIOBUTTON, FBS_RADIO, "Pick", 2, 20, 60, 120, 20);
    const RECT dot{20, 60, 33, 73};
    EXPECT_EQ(Count(dot, RGB(255, 0, 0)), 0);
    SendMessage(radio, BM_SETCHECK, 1, 0);
    EXPECT_GT(Count(dot, RGB(255, 0, 0)), 5);
}

TEST_F(ControlsTest, ADisabledPushButtonStillShowsItsBorder)
{
    const HWND b = Make(F_PUSHBUTTON, FBS_PUSH, "OK", 1, 20, 20, 80, 24);
    EnableWindow(b, FALSE);
    EXPECT_EQ(ScreenPixel(20, 30), WHITE);
    EXPECT_EQ(ScreenPixel(99, 30), GRAY);
    // The rectangle stays inside the border, so only the caption is judged, and none of it may be
    // left black.
    EXPECT_EQ(Count(RECT{30, 24, 90, 40}, BLACK), 0);
}
