// Tests of the caret and of icons: the caret inverts its rectangle while
// shown, hides for BeginPaint and goes with its window; icons draw their
// picture and leave their transparent parts alone.
#include "look_support.h"

namespace {

class CaretTest : public LookTest {
protected:
    void SetUp() override
    {
        LookTest::SetUp();
        h_ = Make("Look", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
        UpdateWindow(h_);
    }
    HWND h_{};
};

constexpr COLORREF WHITE = RGB(255, 255, 255), BLACK = RGB(0, 0, 0);

TEST_F(CaretTest, ShownCaretInvertsItsRectangleAndHidingRestoresIt)
{
    ASSERT_TRUE(CreateCaret(h_, HBITMAP{}, 2, 10));
    SetCaretPos(10, 20);
    EXPECT_EQ(ScreenPixel(10, 20), WHITE);   // created hidden
    ShowCaret(h_);
    EXPECT_EQ(ScreenPixel(10, 20), BLACK);
    EXPECT_EQ(ScreenPixel(11, 29), BLACK);
    EXPECT_EQ(ScreenPixel(12, 20), WHITE);
    SetCaretPos(50, 50);
    EXPECT_EQ(ScreenPixel(10, 20), WHITE);
    EXPECT_EQ(ScreenPixel(50, 50), BLACK);
    POINT p;
    GetCaretPos(&p);
    EXPECT_EQ(p.x, 50);
    // Hides nest: two hides need two shows.
    HideCaret(h_);
    HideCaret(h_);
    EXPECT_EQ(ScreenPixel(50, 50), WHITE);
    ShowCaret(h_);
    EXPECT_EQ(ScreenPixel(50, 50), WHITE);
    ShowCaret(h_);
    EXPECT_EQ(ScreenPixel(50, 50), BLACK);
    // BeginPaint hides it while the window paints; EndPaint brings it back.
    InvalidateRect(h_, nullptr, TRUE);
    bool hiddenDuringPaint = false;
    LookReply() = [&](HWND h, UINT m, WPARAM, LPARAM, LRESULT* r) {
        if (m != WM_PAINT) return false;
        PAINTSTRUCT ps;
        BeginPaint(h, &ps);
        hiddenDuringPaint = ScreenPixel(50, 50) == WHITE;
        EndPaint(h, &ps);
        *r = 0;
        return true;
    };
    UpdateWindow(h_);
    EXPECT_TRUE(hiddenDuringPaint);
    EXPECT_EQ(ScreenPixel(50, 50), BLACK);
    DestroyCaret();
    EXPECT_EQ(ScreenPixel(50, 50), WHITE);
    ShowCaret(h_);   // no caret: nothing happens
    EXPECT_EQ(ScreenPixel(50, 50), WHITE);
}

TEST_F(CaretTest, AnotherWindowCannotShowTheCaretAndItDiesWithItsWindow)
{
    const HWND other = Make("Look", WS_POPUP | WS_VISIBLE, 200, 0, 50, 50);
    ASSERT_TRUE(CreateCaret(h_, HBITMAP{}, 0, 0));   // the border's width and height
    ShowCaret(other);
    EXPECT_EQ(ScreenPixel(0, 0), WHITE);
    ShowCaret(HWND{});
    EXPECT_EQ(ScreenPixel(0, 0), BLACK);
    EXPECT_EQ(ScreenPixel(1, 0), WHITE);
    DestroyWindow(h_);
    SetCaretPos(5, 5);   // the caret went with the window: nothing to move
    GetCaretPos(nullptr);
    EXPECT_FALSE(CreateCaret(h_, HBITMAP{}, 1, 1));
}

TEST_F(CaretTest, SystemIconsDrawOpaquePartsOnly)
{
    const HICON hand = LoadIcon(HINSTANCE{}, MAKEINTRESOURCE(IDI_HAND));
    ASSERT_TRUE(hand);
    EXPECT_EQ(LoadIcon(HINSTANCE{}, MAKEINTRESOURCE(IDI_HAND)), hand);
    EXPECT_FALSE(LoadIcon(HINSTANCE{}, MAKEINTRESOURCE(1)));
    const HDC dc = GetDC(h_);
    EXPECT_TRUE(DrawIcon(dc, 10, 10, hand));
    EXPECT_FALSE(DrawIcon(dc, 10, 10, HICON{}));
    ReleaseDC(h_, dc);
    EXPECT_EQ(ScreenPixel(10 + 15, 10 + 5), RGB(255, 0, 0));   // inside the disc
    EXPECT_EQ(ScreenPixel(10, 10), WHITE);                      // the corner is transparent
    EXPECT_TRUE(DestroyIcon(hand));                             // system icons stay
    EXPECT_EQ(LoadIcon(HINSTANCE{}, MAKEINTRESOURCE(IDI_HAND)), hand);
}

}  // namespace
