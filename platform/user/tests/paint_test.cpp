// Tests of painting: BeginPaint with WM_NCPAINT and WM_ERASEBKGND, the
// class background, clipping to the update region, ScrollWindow, redraw
// flags, CS_HREDRAW, and what a moving or rising window uncovers.
#include "look_support.h"

namespace {

constexpr COLORREF RED = RGB(255, 0, 0), BLUE = RGB(0, 0, 255), WHITE = RGB(255, 255, 255);

class PaintTest : public LookTest {
protected:
    void SetUp() override
    {
        LookTest::SetUp();
        red_ = CreateSolidBrush(RED);
        Register("LookRed", 0, red_);
        Register("LookBare", 0, HBRUSH{});
        Register("LookRedraw", CS_HREDRAW | CS_VREDRAW, red_);
    }
    // A WM_PAINT that fills the whole client area with blue (only the
    // update region shows it) and records what BeginPaint reported.
    void PaintBlue()
    {
        LookReply() = [this](HWND h, UINT m, WPARAM, LPARAM, LRESULT* r) {
            if (m != WM_PAINT) return false;
            PAINTSTRUCT ps;
            const HDC hdc = BeginPaint(h, &ps);
            last_ = ps;
            RECT all;
            GetClientRect(h, &all);
            HBRUSH blue = CreateSolidBrush(BLUE);
            FillRect(hdc, &all, blue);
            DeleteObject(blue);
            EndPaint(h, &ps);
            *r = 0;
            return true;
        };
    }
    HBRUSH red_{};
    PAINTSTRUCT last_{};
};

TEST_F(PaintTest, BeginPaintPaintsTheFrameThenErasesWithTheClassBrush)
{
    const HWND h = Make("LookRed", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 150);
    PaintBlue();
    LookReply() = nullptr;
    LookLog().clear();
    UpdateWindow(h);
    EXPECT_EQ(Seen(h, {WM_NCPAINT, WM_ERASEBKGND, WM_PAINT}),
              (std::vector<UINT>{WM_NCPAINT, WM_PAINT, WM_ERASEBKGND}));
    POINT c{5, 5};
    ClientToScreen(h, &c);
    EXPECT_EQ(ScreenPixel(c.x, c.y), RED);
    RECT u;
    EXPECT_FALSE(GetUpdateRect(h, &u, FALSE));
    LookLog().clear();
    UpdateWindow(h);   // nothing left to paint
    EXPECT_TRUE(Seen(h, {WM_NCPAINT, WM_PAINT}).empty());
}

TEST_F(PaintTest, EraseFlagAccumulatesAndAWindowWithoutBrushErasesItself)
{
    const HWND h = Make("LookBare", WS_POPUP | WS_VISIBLE, 10, 10, 100, 100);
    PaintBlue();
    UpdateWindow(h);
    EXPECT_TRUE(last_.fErase);   // nobody erased it
    LookLog().clear();
    const RECT a{0, 0, 10, 10};
    InvalidateRect(h, &a, FALSE);
    UpdateWindow(h);
    EXPECT_TRUE(EntriesOf(WM_ERASEBKGND).empty());
    EXPECT_FALSE(last_.fErase);
    EXPECT_EQ(last_.rcPaint.right, 10);

    const HWND r = Make("LookRed", WS_POPUP | WS_VISIBLE, 200, 10, 100, 100);
    UpdateWindow(r);
    LookLog().clear();
    InvalidateRect(r, &a, FALSE);
    const RECT b{20, 20, 30, 40};
    InvalidateRect(r, &b, TRUE);
    UpdateWindow(r);
    EXPECT_EQ(EntriesOf(WM_ERASEBKGND).size(), 1u);
    EXPECT_FALSE(last_.fErase);
    EXPECT_EQ(last_.rcPaint.left, 0);
    EXPECT_EQ(last_.rcPaint.bottom, 40);
}

TEST_F(PaintTest, GetUpdateRectWithEraseErasesOnceAndBeginPaintDoesNotAgain)
{
    const HWND h = Make("LookRed", WS_POPUP | WS_VISIBLE, 10, 10, 100, 100);
    PaintBlue();
    UpdateWindow(h);
    LookLog().clear();
    const RECT a{10, 10, 30, 30};
    InvalidateRect(h, &a, TRUE);
    RECT u{};
    ASSERT_TRUE(GetUpdateRect(h, &u, FALSE));   // only asks
    EXPECT_TRUE(EntriesOf(WM_ERASEBKGND).empty());
    ASSERT_TRUE(GetUpdateRect(h, &u, TRUE));
    EXPECT_EQ(u.left, 10);
    EXPECT_EQ(u.bottom, 30);
    EXPECT_EQ(EntriesOf(WM_ERASEBKGND).size(), 1u);
    // The class brush went only where the update region is.
    POINT in{15, 15}, out{50, 50};
    ClientToScreen(h, &in);
    ClientToScreen(h, &out);
    EXPECT_EQ(ScreenPixel(in.x, in.y), RED);
    EXPECT_EQ(ScreenPixel(out.x, out.y), BLUE);
    ASSERT_TRUE(GetUpdateRect(h, &u, TRUE));   // erased already: no second time
    UpdateWindow(h);
    EXPECT_EQ(EntriesOf(WM_ERASEBKGND).size(), 1u);
    EXPECT_FALSE(last_.fErase);
}

TEST_F(PaintTest, PaintingIsClippedToTheUpdateRegion)
{
    const HWND h = Make("LookRed", WS_POPUP | WS_VISIBLE, 10, 10, 100, 100);
    PaintBlue();
    UpdateWindow(h);
    // Now all blue; paint red then let only a corner come back blue.
    if (HDC dc = GetDC(h)) {
        RECT all{0, 0, 100, 100};
        FillRect(dc, &all, red_);
        ReleaseDC(h, dc);
    }
    const RECT corner{0, 0, 20, 20};
    InvalidateRect(h, &corner, FALSE);
    UpdateWindow(h);
    EXPECT_EQ(ScreenPixel(15, 15), BLUE);
    EXPECT_EQ(ScreenPixel(50, 50), RED);
    EXPECT_EQ(ScreenPixel(35, 15), RED);
}

TEST_F(PaintTest, ScrollWindowMovesThePictureAndInvalidatesWhatIsExposed)
{
    const HWND h = Make("LookRed", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    UpdateWindow(h);
    if (HDC dc = GetDC(h)) {
        HBRUSH blue = CreateSolidBrush(BLUE);
        const RECT bar{40, 0, 50, 100};
        FillRect(dc, &bar, blue);
        DeleteObject(blue);
        ReleaseDC(h, dc);
    }
    const RECT pending{90, 90, 100, 100};
    InvalidateRect(h, &pending, FALSE);
    ScrollWindow(h, -30, 0, nullptr, nullptr);
    EXPECT_EQ(ScreenPixel(15, 50), BLUE);
    EXPECT_EQ(ScreenPixel(45, 50), RED);
    RECT u;
    ASSERT_TRUE(GetUpdateRect(h, &u, FALSE));
    // The exposed strip on the right, and the pending corner moved left with the picture.
    EXPECT_EQ(u.left, 60);
    EXPECT_EQ(u.right, 100);
    EXPECT_EQ(u.top, 0);
    EXPECT_EQ(u.bottom, 100);
    HRGN rgn = CreateRectRgn(0, 0, 0, 0);
    GetUpdateRgn(h, rgn, FALSE);
    EXPECT_TRUE(PtInRegion(rgn, 65, 95));
    EXPECT_TRUE(PtInRegion(rgn, 70, 5));
    EXPECT_FALSE(PtInRegion(rgn, 30, 50));
    DeleteObject(rgn);
}

TEST_F(PaintTest, ScrollDCReportsTheUncoveredPart)
{
    const HWND h = Make("LookRed", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    UpdateWindow(h);
    const HDC dc = GetDC(h);
    const RECT area{0, 0, 100, 50};
    RECT exposed{};
    HRGN rgn = CreateRectRgn(0, 0, 0, 0);
    EXPECT_TRUE(ScrollDC(dc, 0, 20, &area, &area, rgn, &exposed));
    ReleaseDC(h, dc);
    EXPECT_EQ(exposed.top, 0);
    EXPECT_EQ(exposed.bottom, 20);
    EXPECT_EQ(exposed.right, 100);
    EXPECT_TRUE(PtInRegion(rgn, 50, 10));
    EXPECT_FALSE(PtInRegion(rgn, 50, 30));
    DeleteObject(rgn);
}

// A window partly under another: what scrolls in from the covered part is
// not copied from the window above but painted again.
TEST_F(PaintTest, ScrollWindowRepaintsWhatComesFromACoveredPart)
{
    const HWND h = Make("LookRed", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    UpdateWindow(h);
    const HWND above = Make("LookBare", WS_POPUP | WS_VISIBLE, 0, 70, 100, 30);
    if (HDC dc = GetDC(above)) {
        const RECT all{0, 0, 100, 30};
        HBRUSH blue = CreateSolidBrush(BLUE);
        FillRect(dc, &all, blue);
        DeleteObject(blue);
        ReleaseDC(above, dc);
    }
    ValidateRect(above, nullptr);
    // The picture moves up by 40: rows 70..99 of the window (under the
    // window above) would land on rows 30..59.
    ScrollWindow(h, 0, -40, nullptr, nullptr);
    HRGN rgn = CreateRectRgn(0, 0, 0, 0);
    GetUpdateRgn(h, rgn, FALSE);
    EXPECT_TRUE(PtInRegion(rgn, 50, 45));    // from the covered part: painted again
    EXPECT_TRUE(PtInRegion(rgn, 50, 65));    // the exposed strip
    EXPECT_FALSE(PtInRegion(rgn, 50, 20));   // moved from what showed
    DeleteObject(rgn);
    UpdateWindow(h);
    EXPECT_EQ(ScreenPixel(50, 45), RED);
}

TEST_F(PaintTest, SetRedrawFalseStopsPaintingUntilTurnedBackOn)
{
    const HWND h = Make("LookRed", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    UpdateWindow(h);
    SendMessage(h, WM_SETREDRAW, FALSE, 0);
    InvalidateRect(h, nullptr, TRUE);
    LookLog().clear();
    UpdateWindow(h);
    EXPECT_TRUE(Seen(h, {WM_PAINT}).empty());
    SendMessage(h, WM_SETREDRAW, TRUE, 0);
    EXPECT_TRUE(IsWindowVisible(h));
    UpdateWindow(h);
    EXPECT_EQ(Seen(h, {WM_PAINT}).size(), 1u);
}

TEST_F(PaintTest, GrowingRepaintsOnlyTheNewStripWithoutRedrawStyles)
{
    struct Case {
        const char* cls;
        int16_t left;   // where the update region starts after growing from 100 to 150
    };
    for (const Case c : {Case{"LookRed", 100}, Case{"LookRedraw", 0}}) {
        SCOPED_TRACE(c.cls);
        const HWND h = Make(c.cls, WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
        UpdateWindow(h);
        SetWindowPos(h, HWND{}, 0, 0, 150, 100, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        RECT u;
        ASSERT_TRUE(GetUpdateRect(h, &u, FALSE));
        EXPECT_EQ(u.left, c.left);
        EXPECT_EQ(u.right, 150);
        DestroyWindow(h);
    }
}

TEST_F(PaintTest, MovingAWindowRepaintsWhatItUncovers)
{
    const HWND below = Make("LookRed", WS_POPUP | WS_VISIBLE, 0, 0, 300, 300);
    const HWND top = Make("LookBare", WS_POPUP | WS_VISIBLE, 50, 50, 50, 50);
    UpdateWindow(below);
    UpdateWindow(top);
    RECT u;
    ASSERT_FALSE(GetUpdateRect(below, &u, FALSE));
    SetWindowPos(top, HWND{}, 400, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_TRUE(GetUpdateRect(below, &u, FALSE));
    EXPECT_EQ(u.left, 50);
    EXPECT_EQ(u.top, 50);
    EXPECT_EQ(u.right, 100);
    EXPECT_EQ(u.bottom, 100);
    // The moved window paints itself anew at its new place.
    EXPECT_TRUE(GetUpdateRect(top, &u, FALSE));
    // Uncovered desktop is painted at once in the desktop colour.
    SetWindowPos(below, HWND{}, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
    EXPECT_EQ(ScreenPixel(10, 10), COLORREF(GetSysColor(COLOR_BACKGROUND)));
}

// A window that rises without moving repaints, background first, the parts
// that the windows above it covered and no longer cover; its children too.
TEST_F(PaintTest, RaisingAWindowRepaintsWhatTheWindowsAboveItCovered)
{
    struct Case {
        const char* name;
        bool child;  // siblings inside a parent, or top-level windows
    };
    for (const Case c : {Case{"top-level windows", false}, Case{"children", true}}) {
        SCOPED_TRACE(c.name);
        const HWND parent = c.child ? Make("LookBare", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300) : HWND{};
        const DWORD style = (c.child ? WS_CHILD | WS_CLIPSIBLINGS : WS_POPUP) | WS_VISIBLE | WS_CLIPCHILDREN;
        const HWND low = Make("LookRed", style, 0, 0, 200, 200, parent);
        const HWND inner = Make("LookRed", WS_CHILD | WS_VISIBLE, 0, 0, 60, 60, low);
        const HWND cover = Make("LookBare", style, 150, 0, 100, 100, parent);  // over low's top right
        const HWND away = Make("LookBare", style, 300, 200, 50, 50, parent);   // over nothing of low
        const HWND corner = Make("LookBare", style, 0, 0, 50, 50, parent);     // over inner's corner
        // New children go to the bottom: the three are put above low.
        for (HWND h : {cover, away, corner})
            SetWindowPos(h, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        for (HWND h : {low, inner, cover, away, corner}) UpdateWindow(h);
        RECT u;
        ASSERT_FALSE(GetUpdateRect(low, &u, FALSE));

        // Below cover: nothing uncovered, nothing to paint.
        SetWindowPos(away, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        EXPECT_FALSE(GetUpdateRect(low, &u, FALSE));

        // To the top: what cover and corner hid comes back, and nothing else.
        SetWindowPos(low, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        ASSERT_TRUE(GetUpdateRect(low, &u, FALSE));
        EXPECT_EQ(u.left, 0);
        EXPECT_EQ(u.right, 200);
        EXPECT_EQ(u.bottom, 100);
        ASSERT_TRUE(GetUpdateRect(inner, &u, FALSE));
        EXPECT_EQ(u.right, 50);
        EXPECT_EQ(u.bottom, 50);
        UpdateWindow(low);
        UpdateWindow(inner);
        POINT p{175, 50};
        ClientToScreen(low, &p);
        EXPECT_EQ(ScreenPixel(p.x, p.y), RED) << "the class background is back where cover was";
        // Raised again while on top: nothing to do.
        SetWindowPos(low, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        EXPECT_FALSE(GetUpdateRect(low, &u, FALSE));
        for (HWND h : {corner, away, cover, low}) DestroyWindow(h);
        if (parent) DestroyWindow(parent);
    }
}

TEST_F(PaintTest, LockedWindowsShowNothingUntilUnlocked)
{
    const HWND h = Make("LookRed", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    UpdateWindow(h);
    PaintBlue();
    ASSERT_TRUE(LockWindowUpdate(h));
    const HWND other = Make("LookRed", WS_POPUP | WS_VISIBLE, 200, 0, 50, 50);
    EXPECT_FALSE(LockWindowUpdate(other));
    InvalidateRect(h, nullptr, FALSE);
    UpdateWindow(h);
    EXPECT_EQ(ScreenPixel(50, 50), RED);
    ASSERT_TRUE(LockWindowUpdate(HWND{}));
    UpdateWindow(h);
    EXPECT_EQ(ScreenPixel(50, 50), BLUE);
}

// An iconic window's children show nothing, and a WS_CLIPCHILDREN parent's
// icon is not cut by them: the icon is drawn whole, the children not at all.
TEST_F(PaintTest, AnIconsChildrenShowNothingAndCutNothingFromTheIcon)
{
    const HWND top = Make("LookRed", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE, 10, 10, 300, 200);
    const HWND child = Make("LookRed", WS_CHILD | WS_VISIBLE, 0, 0, 400, 300, top);
    auto clip = [](HWND h, RECT* box) {
        const HDC hdc = GetDC(h);
        const int16_t kind = GetClipBox(hdc, box);
        ReleaseDC(h, hdc);
        return kind;
    };
    RECT box;
    EXPECT_EQ(clip(top, &box), NULLREGION) << "restored, the child covers the client area";
    EXPECT_NE(clip(child, &box), NULLREGION);
    ShowWindow(top, SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(top));
    EXPECT_EQ(clip(child, &box), NULLREGION);
    RECT icon;
    GetClientRect(top, &icon);
    ASSERT_EQ(clip(top, &box), SIMPLEREGION);
    EXPECT_EQ(box.right - box.left, icon.right - icon.left);
    EXPECT_EQ(box.bottom - box.top, icon.bottom - icon.top);
}

TEST_F(PaintTest, SystemColoursHaveTheDefaultSchemeAndCanBeChanged)
{
    EXPECT_EQ(GetSysColor(COLOR_ACTIVECAPTION), RGB(0, 0, 128));
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), WHITE);
    EXPECT_EQ(GetSysColor(COLOR_BTNSHADOW), RGB(128, 128, 128));
    EXPECT_EQ(GetSysColor(COLOR_COUNT), 0u);
    const HWND h = Make("Look", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100);
    UpdateWindow(h);
    LookLog().clear();
    const int16_t index = COLOR_WINDOW;
    const COLORREF green = RGB(0, 255, 0);
    SetSysColors(1, &index, &green);
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), green);
    EXPECT_EQ(EntriesOf(WM_SYSCOLORCHANGE).size(), 1u);
    UpdateWindow(h);
    POINT c{10, 10};
    ClientToScreen(h, &c);
    EXPECT_EQ(ScreenPixel(c.x, c.y), green);
}

}  // namespace
