// Window DCs on real windows of the window manager: origins, the parent
// chain, windows above, hidden windows and WS_CLIPCHILDREN.
#include "gdi_test_support.h"
#include "user/user.h"

namespace {

constexpr HINSTANCE INSTANCE{WORD(0x0100)};
constexpr const char CLASS[] = "GdiAreaTest";

// The WM_PALETTECHANGED messages the windows received: (window, realiser).
std::vector<std::pair<HWND, WPARAM>> paletteChanges;

// Each palette message is recorded before it goes on to DefWindowProc, so the test can count
// deliveries as well as compare windows and realisers.
LRESULT PlainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    if (message == WM_PALETTECHANGED) paletteChanges.push_back({hwnd, wParam});
    return DefWindowProc(hwnd, message, wParam, lParam);
}

class WindowAreaTest : public GdiTest {
protected:
    void SetUp() override { Start(24); }
    // Kept apart from SetUp so that a test can begin again at another colour depth. The recorded
    // messages are cleared here, so a restarted test counts from zero.
    void Start(int depth)
    {
        OpenDisplay(depth, 120, 100);
        TaskBindThread(HTASK{});
        paletteChanges.clear();
        WNDCLASS wc{};
        wc.lpfnWndProc = PlainProc;
        wc.hInstance = INSTANCE;
        wc.lpszClassName = CLASS;
        ASSERT_NE(RegisterClass(&wc), 0);
    }
    static HWND Make(DWORD style, int16_t x, int16_t y, int16_t cx, int16_t cy, HWND parent = HWND{})
    {
        return CreateWindow(CLASS, "", style, x, y, cx, cy, parent, HMENU{}, INSTANCE, nullptr);
    }
    // Paints the whole of a window's client DC white.
    static void Whiten(HWND hwnd)
    {
        HDC dc = GetDC(hwnd);
        ASSERT_TRUE(dc);
        // The rectangle reaches far past every test window on all sides. What turns white is
        // therefore decided by the DC's clipping alone, which is what the tests measure.
        PatBlt(dc, -200, -200, 1000, 1000, WHITENESS);
        ReleaseDC(hwnd, dc);
    }
    static bool White(int x, int y) { return ScreenPixel(int16_t(x), int16_t(y)) == RGB(255, 255, 255); }
};

// Window a covers x 10 to 49 and y 10 to 39, and b covers x 30 to 69 and y 20 to 59. Point (35,
// 25) lies in both, and (69, 59) is the last pixel of b.
TEST_F(WindowAreaTest, WindowsAboveCoverTheOnesBelow)
{
    const HWND a = Make(WS_POPUP | WS_VISIBLE, 10, 10, 40, 30);
    const HWND b = Make(WS_POPUP | WS_VISIBLE, 30, 20, 40, 40);  // made later: on top
    ASSERT_TRUE(a && b);
    Whiten(a);
    EXPECT_TRUE(White(15, 15));
    EXPECT_FALSE(White(35, 25));  // under b
    EXPECT_FALSE(White(55, 45));  // outside a
    EXPECT_FALSE(White(9, 15));
    Whiten(b);
    EXPECT_TRUE(White(35, 25));
    EXPECT_TRUE(White(69, 59));
}

TEST_F(WindowAreaTest, ChildrenStayInsideTheirParentsClientArea)
{
    const HWND a = Make(WS_POPUP | WS_VISIBLE, 10, 10, 40, 30);
    const HWND c = Make(WS_CHILD | WS_VISIBLE, 5, 5, 100, 100, a);
    ASSERT_TRUE(c);
    HDC dc = GetDC(c);
    // Window a has no border, so its client area starts at (10, 10) and the child's offset of 5
    // gives 15 on both axes.
    EXPECT_EQ(GetDCOrg(dc), MAKELONG(15, 15));
    ReleaseDC(c, dc);
    Whiten(c);
    EXPECT_TRUE(White(15, 15));
    // The child would reach x 114, but its parent ends at x 49 and y 39, so this is the last pixel
    // the child can paint.
    EXPECT_TRUE(White(49, 39));
    EXPECT_FALSE(White(14, 20));  // in a, left of the child
    EXPECT_FALSE(White(50, 20));  // beyond a's client area
    EXPECT_FALSE(White(20, 40));
}

TEST_F(WindowAreaTest, ClipChildrenLeavesTheChildrenOut)
{
    const HWND a = Make(WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 10, 10, 40, 30);
    Make(WS_CHILD | WS_VISIBLE, 5, 5, 10, 10, a);
    Whiten(a);
    EXPECT_TRUE(White(11, 11));
    EXPECT_FALSE(White(16, 16));  // the child's place
    // The whole-window DC is not clipped by children.
    HDC dc = GetWindowDC(a);
    PatBlt(dc, 0, 0, 40, 30, WHITENESS);
    ReleaseDC(a, dc);
    EXPECT_TRUE(White(16, 16));
}

TEST_F(WindowAreaTest, HiddenWindowsShowNothingAndBordersMoveTheClientOrigin)
{
    // Without WS_VISIBLE the window still gets a DC, as Whiten asserts, but painting through it
    // must leave the screen unchanged.
    const HWND hidden = Make(WS_POPUP, 10, 10, 40, 30);
    Whiten(hidden);
    EXPECT_FALSE(White(15, 15));
    const HWND framed = Make(WS_POPUP | WS_BORDER | WS_VISIBLE, 60, 10, 40, 30);
    HDC client = GetDC(framed), whole = GetWindowDC(framed);
    RECT wr{}, cr{};
    GetWindowRect(framed, &wr);
    POINT o{0, 0};
    ClientToScreen(framed, &o);
    EXPECT_EQ(GetDCOrg(whole), MAKELONG(WORD(wr.left), WORD(wr.top)));
    EXPECT_EQ(GetDCOrg(client), MAKELONG(WORD(o.x), WORD(o.y)));
    GetClientRect(framed, &cr);
    PatBlt(client, 0, 0, 1000, 1000, WHITENESS);
    EXPECT_TRUE(White(o.x, o.y));
    // The frame's corner may be white only if the client area starts at that same corner. The test
    // so holds whatever border width the window manager uses.
    EXPECT_FALSE(White(wr.left, wr.top) && (o.x != wr.left || o.y != wr.top));
    ReleaseDC(framed, client);
    ReleaseDC(framed, whole);
    EXPECT_FALSE(GetDC(HWND(WORD(0x7777))));
}

TEST_F(WindowAreaTest, TopLevelWindowsHearOfPaletteChanges)
{
    // SetUp has already opened a 24-bit display. This second start replaces it with an 8-bit one,
    // where realizing a palette can change the device colours.
    Start(8);
    const HWND a = Make(WS_POPUP | WS_VISIBLE, 10, 10, 40, 30);
    const HWND b = Make(WS_POPUP | WS_VISIBLE, 30, 20, 40, 40);
    Make(WS_CHILD | WS_VISIBLE, 1, 1, 5, 5, a);  // children are not told
    // LOGPALETTE already holds one entry, so room for one more makes the two that palNumEntries
    // announces.
    std::vector<BYTE> bytes(sizeof(LOGPALETTE) + sizeof(PALETTEENTRY));
    auto* lp = reinterpret_cast<LOGPALETTE*>(bytes.data());
    lp->palVersion = 0x300;
    lp->palNumEntries = 2;
    lp->palPalEntry[0] = PALETTEENTRY{10, 20, 30, 0};
    lp->palPalEntry[1] = PALETTEENTRY{40, 50, 60, 0};
    HPALETTE pal = CreatePalette(lp);
    HDC dc = GetDC(a);
    SelectPalette(dc, pal, FALSE);
    EXPECT_EQ(RealizePalette(dc), 2u);
    // One message for each top-level window, the realiser included. The loop accepts them in
    // either order.
    ASSERT_EQ(paletteChanges.size(), 2u);
    for (const auto& [w, realiser] : paletteChanges) {
        EXPECT_TRUE(w == a || w == b);
        EXPECT_EQ(realiser, WPARAM(WORD(a)));
    }
    paletteChanges.clear();
    RealizePalette(dc);  // nothing changes: nobody is told
    EXPECT_TRUE(paletteChanges.empty());
    // The palette is taken out of the DC before it is deleted.
    SelectPalette(dc, HPALETTE(WORD(GetStockObject(DEFAULT_PALETTE))), FALSE);
    ReleaseDC(a, dc);
    DeleteObject(pal);
}

}  // namespace
