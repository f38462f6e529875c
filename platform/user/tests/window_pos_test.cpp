// Tests of window state and position: ShowWindow, SetWindowPos, frames and
// client areas, coordinates, hit-testing, enabling, texts and update regions.
#include <algorithm>
#include <cstring>

#include "window_fixture.h"

using Strings = std::vector<std::string>;

// Rectangles compare and print field by field (found by lookup from gtest).
static bool operator==(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

static std::ostream& operator<<(std::ostream& os, const RECT& r)
{
    return os << "{" << r.left << "," << r.top << "," << r.right << "," << r.bottom << "}";
}


namespace {

RECT WindowRectOf(HWND h)
{
    // Zeroed first, so a call that writes nothing yields an empty rectangle and not stale stack
    // contents.
    RECT r{};
    GetWindowRect(h, &r);
    return r;
}

RECT ClientRectOf(HWND h)
{
    RECT r{};
    GetClientRect(h, &r);
    return r;
}

// The WM_SIZE messages a window got, as (kind, width, height).
std::vector<std::tuple<WORD, WORD, WORD>> Sizes(HWND h)
{
    std::vector<std::tuple<WORD, WORD, WORD>> out;
    for (const TraceEntry& e : Trace())
        if (e.hwnd == h && e.message == WM_SIZE) out.emplace_back(e.wParam, LOWORD(e.lParam), HIWORD(e.lParam));
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Frames and client areas

struct FrameCase {
    const char* name;
    DWORD style;
    DWORD exStyle;
    // Passed as the menu handle at creation; here it matters only whether it is zero, which
    // decides if a menu row is expected.
    WORD menu;
    RECT client;   // of a 200x100 window at (0, 0), in window coordinates
};

// Creates one window per frame style and compares the client area that results, then runs the same
// styles backwards through AdjustWindowRectEx.
TEST_F(WindowTest, ClientAreaFollowsTheWindows31Frame)
{
    // The insets add up from the metrics: a sizing or dialog frame takes 4 on each side, a plain
    // border 1, a caption 19 more at the top (one less than SM_CYCAPTION), a menu 18, a scroll bar
    // 17. So "with menu" starts at 4 + 19 + 18 = 41, and "scroll bars" ends at 196 - 17 = 179 and
    // 96 - 17 = 79.
    const FrameCase cases[] = {
        {"bare popup", WS_POPUP, 0, 0, {0, 0, 200, 100}},
        {"bordered popup", WS_POPUP | WS_BORDER, 0, 0, {1, 1, 199, 99}},
        {"caption", WS_POPUP | WS_CAPTION, 0, 0, {1, 20, 199, 99}},
        {"dialog frame", WS_POPUP | WS_DLGFRAME, 0, 0, {4, 4, 196, 96}},
        {"modal frame", WS_POPUP | WS_CAPTION, WS_EX_DLGMODALFRAME, 0, {4, 23, 196, 96}},
        {"overlapped", WS_OVERLAPPEDWINDOW, 0, 0, {4, 23, 196, 96}},
        {"with menu", WS_OVERLAPPEDWINDOW, 0, 0x55, {4, 41, 196, 96}},
        {"scroll bars", WS_OVERLAPPEDWINDOW | WS_VSCROLL | WS_HSCROLL, 0, 0, {4, 23, 179, 79}},
    };
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        const HWND h = CreateWindowEx(c.exStyle, TRACED_CLASS, "", c.style, 0, 0, 200, 100, HWND{},
                                      HMENU(c.menu), TEST_INSTANCE, nullptr);
        ASSERT_TRUE(h);
        // GetClientRect starts at (0, 0) and gives only a size, so the place comes from mapping
        // the client origin to the screen. With the window at (0, 0), screen and window
        // coordinates are the same.
        POINT origin{0, 0};
        ClientToScreen(h, &origin);
        const RECT client = ClientRectOf(h);
        EXPECT_EQ((RECT{origin.x, origin.y, int16_t(origin.x + client.right), int16_t(origin.y + client.bottom)}),
                  c.client);
        // AdjustWindowRect gives the window back from the client area (scroll bars aside).
        if (!(c.style & (WS_VSCROLL | WS_HSCROLL))) {
            RECT r = c.client;
            // A window that is not a popup has a caption even if its style does not ask for one,
            // so the bit is added for those rows. For "with menu", {4, 41, 196, 96} grows by 4 at
            // the sides and bottom and by 41 at the top, back to {0, 0, 200, 100}.
            AdjustWindowRectEx(&r, c.style | (c.style & WS_POPUP ? 0 : WS_CAPTION), c.menu != 0, c.exStyle);
            EXPECT_EQ(r, (RECT{0, 0, 200, 100}));
        }
        DestroyWindow(h);
    }
}

TEST_F(WindowTest, ProcedureDecidesTheClientAreaThroughNcCalcSize)
{
    // Returning true with the result left at 0 keeps DefWindowProc away from the message, so the
    // rectangle written here is the procedure's whole answer.
    traceReply = [](HWND, UINT m, WPARAM wParam, LPARAM l, LRESULT*) {
        if (m != WM_NCCALCSIZE) return false;
        // The message has two forms: with a nonzero wParam, lParam points to NCCALCSIZE_PARAMS,
        // whose first rectangle is the proposed window; with zero it points to a single RECT.
        // Reading the wrong form would change the wrong memory.
        RECT* r = wParam ? &LParamToPtr<NCCALCSIZE_PARAMS>(l)->rgrc[0] : LParamToPtr<RECT>(l);
        r->left = int16_t(r->left + 10);
        r->top = int16_t(r->top + 5);
        r->right = int16_t(r->right + 500);   // outside the window: held to it
        return true;
    };
    const HWND h = Make(WS_POPUP | WS_VISIBLE, HWND{}, "", 0, 0, 100, 50);
    // The hook turns {0, 0, 100, 50} into {10, 5, 600, 50}; the right edge is cut back to 100,
    // which leaves 90 by 45.
    EXPECT_EQ(ClientRectOf(h), (RECT{0, 0, 90, 45}));
    Trace().clear();
    MoveWindow(h, 0, 0, 120, 60, TRUE);
    EXPECT_EQ(ClientRectOf(h), (RECT{0, 0, 110, 55}));
    // WM_SIZE reports the client size the procedure chose, 120 - 10 by 60 - 5, and comes once for
    // the one resize.
    EXPECT_EQ(Sizes(h), (std::vector<std::tuple<WORD, WORD, WORD>>{{SIZE_RESTORED, 110, 55}}));
}

TEST_F(WindowTest, SystemMetricsAreThoseOfAVgaDesktop)
{
    // SM_CYFULLSCREEN is the 600 rows of the screen less the 20 of a caption. SM_CMETRICS is the
    // number of metrics and not a metric itself, and as an index it gives 0.
    const std::pair<int16_t, int16_t> cases[] = {
        {SM_CXSCREEN, 800}, {SM_CYSCREEN, 600}, {SM_CYCAPTION, 20}, {SM_CXBORDER, 1},
        {SM_CYBORDER, 1},   {SM_CXFRAME, 4},    {SM_CYFRAME, 4},    {SM_CXDLGFRAME, 4},
        {SM_CYMENU, 18},    {SM_CXVSCROLL, 17}, {SM_CYHSCROLL, 17}, {SM_CXICON, 32},
        {SM_CYICON, 32},    {SM_CYFULLSCREEN, 580}, {SM_CMETRICS, 0},
    };
    for (auto [index, value] : cases) {
        SCOPED_TRACE(index);
        EXPECT_EQ(GetSystemMetrics(index), value);
    }
}

// ---------------------------------------------------------------------------
// Coordinates and windows by point

TEST_F(WindowTest, CoordinatesMapThroughTheParentChain)
{
    // The 4-pixel frame and the 19 extra rows of the caption put the client origin of this window
    // at (100 + 4, 50 + 23) = (104, 73), the base for the sums below.
    const HWND top = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, HWND{}, "", 100, 50, 300, 200);
    const HWND child = Make(WS_CHILD | WS_VISIBLE | WS_BORDER, top, "", 10, 20, 100, 80);
    const HWND inner = Make(WS_CHILD | WS_VISIBLE, child, "", 5, 5, 20, 20);
    EXPECT_EQ(WindowRectOf(child), (RECT{114, 93, 214, 173}));   // client of top at (104, 73)
    POINT p{0, 0};
    ClientToScreen(inner, &p);
    EXPECT_EQ(p.x, 120);   // 104 + 10 + 1 + 5
    EXPECT_EQ(p.y, 99);    // 73 + 20 + 1 + 5
    // Takes the screen point just computed, so this checks that the two mappings undo each other.
    ScreenToClient(inner, &p);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
    POINT pts[2] = {{0, 0}, {3, 4}};
    // Both points go through the screen: (0, 0) of inner is (120, 99), less (104, 73) gives (16,
    // 26), and (3, 4) gives (19, 30).
    MapWindowPoints(inner, top, pts, 2);
    EXPECT_EQ(pts[0].x, 16);
    EXPECT_EQ(pts[1].y, 30);
    // The count of 1 converts just the first point, from 16 back to 104 + 16 = 120.
    MapWindowPoints(top, HWND{}, pts, 1);   // to the screen
    EXPECT_EQ(pts[0].x, 120);

    // On the screen inner covers (120, 99) to (140, 119) and child (114, 93) to (214, 173), so
    // this point lies in both and the innermost window wins.
    EXPECT_EQ(WindowFromPoint(POINT{121, 100}), inner);
    EXPECT_EQ(WindowFromPoint(POINT{150, 150}), child);
    EXPECT_EQ(WindowFromPoint(POINT{101, 51}), top);   // the frame is the top window's
    EXPECT_FALSE(WindowFromPoint(POINT{10, 10}));
    EnableWindow(inner, FALSE);
    EXPECT_EQ(WindowFromPoint(POINT{121, 100}), child);   // disabled children are passed over
    ShowWindow(child, SW_HIDE);
    EXPECT_EQ(WindowFromPoint(POINT{150, 150}), top);

    // ChildWindowFromPoint sees hidden and disabled children too.
    EXPECT_EQ(ChildWindowFromPoint(top, POINT{20, 30}), child);
    // The client area of top is 292 by 173, so (200, 150) is inside it but right of child, and the
    // parent itself is the answer. A point outside the client area gives no window.
    EXPECT_EQ(ChildWindowFromPoint(top, POINT{200, 150}), top);
    EXPECT_FALSE(ChildWindowFromPoint(top, POINT{-50, 0}));
}

struct HitCase {
    int16_t x, y;   // in the window's own coordinates
    int16_t hit;
};

// Asks DefWindowProc directly with WM_NCHITTEST, so no mouse input is needed; the answers follow
// from the window's rectangle, its styles and its state.
TEST_F(WindowTest, HitTestByRectangles)
{
    // An overlapped window 300x200 at (100, 100) with a menu and a vertical scroll bar.
    const HWND h = CreateWindow(TRACED_CLASS, "", WS_OVERLAPPEDWINDOW | WS_VSCROLL | WS_VISIBLE, 100, 100,
                                300, 200, HWND{}, HMENU(WORD(0x77)), TEST_INSTANCE, nullptr);
    // Frame hits come first: the outer 4 pixels are edges, and a corner reaches further along an
    // edge than the frame is thick, so (10, 2) is still the top left. Inside, rows 23 to 40 are
    // the menu, and the vertical bar takes the 17 columns from 279 to 295.
    const HitCase cases[] = {
        {1, 100, HTLEFT},     {298, 100, HTRIGHT},      {150, 1, HTTOP},       {150, 198, HTBOTTOM},
        {1, 1, HTTOPLEFT},    {10, 2, HTTOPLEFT},       {298, 198, HTBOTTOMRIGHT}, {290, 1, HTTOPRIGHT},
        {8, 10, HTSYSMENU},   {290, 10, HTMAXBUTTON},   {270, 10, HTMINBUTTON}, {150, 10, HTCAPTION},
        {150, 30, HTMENU},    {290, 100, HTVSCROLL},    {150, 100, HTCLIENT},  {-1, 100, HTNOWHERE},
    };
    for (const HitCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        // WM_NCHITTEST carries screen coordinates, so the window's origin of 100 is added to both.
        // The case with x = -1 becomes 99, just outside the window.
        EXPECT_EQ(DefWindowProc(h, WM_NCHITTEST, 0, LPARAM(MAKELONG(WORD(100 + c.x), WORD(100 + c.y)))), c.hit);
    }
    const HWND thin = Make(WS_POPUP | WS_BORDER | WS_VISIBLE, HWND{}, "", 0, 0, 50, 50);
    EXPECT_EQ(DefWindowProc(thin, WM_NCHITTEST, 0, LPARAM(MAKELONG(0, 25))), HTBORDER);
    ShowWindow(h, SW_MINIMIZE);
    RECT r = WindowRectOf(h);
    // An icon's client area fills its whole window, yet a point inside it counts as caption, not
    // as client.
    EXPECT_EQ(DefWindowProc(h, WM_NCHITTEST, 0, LPARAM(MAKELONG(WORD(r.left + 5), WORD(r.top + 5)))), HTCAPTION);
}

// ---------------------------------------------------------------------------
// SetWindowPos and MoveWindow

TEST_F(WindowTest, SetWindowPosSendsSizeAndMoveOnlyForWhatChanged)
{
    // The rows run in order on one window and build on each other: "same place" repeats the
    // rectangle that "both" has just set, and that is why it sends neither WM_SIZE nor WM_MOVE.
    // WM_GETMINMAXINFO depends on whether a size is given at all, not on whether it differs, so
    // "same place" still has it while "move" does not.
    struct Case {
        const char* name;
        int16_t x, y, cx, cy;
        UINT flags;
        Strings expected;
    } cases[] = {
        {"move", 30, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER,
         {"WM_WINDOWPOSCHANGING", "WM_NCCALCSIZE", "WM_WINDOWPOSCHANGED", "WM_MOVE"}},
        {"size", 0, 0, 250, 150, SWP_NOMOVE | SWP_NOZORDER,
         {"WM_WINDOWPOSCHANGING", "WM_GETMINMAXINFO", "WM_NCCALCSIZE", "WM_WINDOWPOSCHANGED", "WM_SIZE"}},
        {"both", 5, 5, 100, 100, SWP_NOZORDER,
         {"WM_WINDOWPOSCHANGING", "WM_GETMINMAXINFO", "WM_NCCALCSIZE", "WM_WINDOWPOSCHANGED", "WM_SIZE",
          "WM_MOVE"}},
        {"same place", 5, 5, 100, 100, SWP_NOZORDER,
         {"WM_WINDOWPOSCHANGING", "WM_GETMINMAXINFO", "WM_WINDOWPOSCHANGED"}},
        {"z-order only", 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE, {"WM_WINDOWPOSCHANGING", "WM_WINDOWPOSCHANGED"}},
    };
    const HWND h = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, HWND{}, "", 10, 20, 200, 100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Trace().clear();
        // HWND_TOP is passed for each row, but SWP_NOZORDER makes it count for nothing except in
        // the last one.
        EXPECT_TRUE(SetWindowPos(h, HWND_TOP, c.x, c.y, c.cx, c.cy, c.flags));
        EXPECT_EQ(Names(MessagesOf(h)), c.expected);
    }
    EXPECT_EQ(WindowRectOf(h), (RECT{5, 5, 105, 105}));
    // WM_MOVE carries the client area's origin, WM_SIZE its size.
    Trace().clear();
    MoveWindow(h, 50, 60, 200, 100, TRUE);
    // Must hold before the fixed indexes below are used: the four messages of the change come
    // first, then WM_SIZE at 4 and WM_MOVE at 5.
    ASSERT_EQ(Trace().size(), 6u);
    // The size is 200 - 8 by 100 - 27, that is 192 by 73; the origin in the next line is (50 + 4,
    // 60 + 23) = (54, 83).
    EXPECT_EQ(Trace()[4].lParam, LPARAM(MAKELONG(192, 73)));
    EXPECT_EQ(Trace()[5].lParam, LPARAM(MAKELONG(54, 83)));

    // A sizable window is held to its tracking sizes; a popup without a
    // sizing frame is not.
    MoveWindow(h, 0, 0, 10, 5000, TRUE);
    // The width of 10 is raised to the minimum, and the height of 5000 is cut to 608: the 600 rows
    // of the screen plus a frame of 4 above and below.
    EXPECT_EQ(WindowRectOf(h), (RECT{0, 0, GetSystemMetrics(SM_CXMINTRACK), 608}));
    const HWND popup = Make(WS_POPUP, HWND{}, "", 0, 0, 10, 10);
    MoveWindow(popup, 0, 0, 5, 5000, TRUE);
    EXPECT_EQ(WindowRectOf(popup), (RECT{0, 0, 5, 5000}));
}

TEST_F(WindowTest, FrameChangeResizesTheClientAndSendsWmSize)
{
    // A scroll bar that goes away gives its room to the client area.
    const HWND h = Make(WS_OVERLAPPEDWINDOW | WS_VSCROLL | WS_VISIBLE, HWND{}, "", 0, 0, 300, 200);
    const int16_t before = ClientRectOf(h).right;
    // Changes only the style bits. The stored client rectangle stays until a WM_NCCALCSIZE round
    // works it out again.
    SetWindowLong(h, GWL_STYLE, GetWindowLong(h, GWL_STYLE) & ~LONG(WS_VSCROLL));
    EXPECT_EQ(ClientRectOf(h).right, before);   // nothing moves until the frame is recalculated
    Trace().clear();
    // With move, size and z-order all excluded, SWP_FRAMECHANGED is what forces the WM_NCCALCSIZE.
    // The client goes from 275 to 292 wide, and so WM_SIZE follows although the window kept its
    // size.
    SetWindowPos(h, HWND{}, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
    EXPECT_EQ(ClientRectOf(h).right, before + 17);
    EXPECT_EQ(Names(MessagesOf(h)),
              (Strings{"WM_WINDOWPOSCHANGING", "WM_NCCALCSIZE", "WM_WINDOWPOSCHANGED", "WM_SIZE"}));
    EXPECT_EQ(Sizes(h), (std::vector<std::tuple<WORD, WORD, WORD>>{{SIZE_RESTORED, WORD(before + 17), 173}}));
}

TEST_F(WindowTest, TopmostWindowsStayAboveTheOthers)
{
    const HWND topmost = CreateWindowEx(WS_EX_TOPMOST, TRACED_CLASS, "", WS_POPUP, 0, 0, 10, 10, HWND{},
                                        HMENU{}, TEST_INSTANCE, nullptr);
    // Declared in this order, so a is made first; b then goes on top of a, but both stay below the
    // topmost window.
    const HWND a = Make(WS_POPUP), b = Make(WS_POPUP);
    EXPECT_EQ(WindowTopLevels(), (std::vector<HWND>{topmost, b, a}));
    // Raises a only to the top of the ordinary windows; the topmost group keeps its place above
    // them.
    BringWindowToTop(a);
    EXPECT_EQ(WindowTopLevels(), (std::vector<HWND>{topmost, a, b}));
    // Moves b to the head of the topmost group and sets its WS_EX_TOPMOST bit. HWND_NOTOPMOST
    // below takes it out again and leaves it first among the ordinary windows, ahead of a.
    SetWindowPos(b, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(WindowTopLevels(), (std::vector<HWND>{b, topmost, a}));
    EXPECT_TRUE(GetWindowLong(b, GWL_EXSTYLE) & WS_EX_TOPMOST);
    SetWindowPos(b, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(WindowTopLevels(), (std::vector<HWND>{topmost, b, a}));
}

TEST_F(WindowTest, WindowPosChangingMayRewriteTheMove)
{
    // Edits the WINDOWPOS in place and returns false, so DefWindowProc still gets the message and
    // the change goes on with the edited values.
    traceReply = [](HWND, UINT m, WPARAM, LPARAM l, LRESULT*) {
        if (m == WM_WINDOWPOSCHANGING) {
            auto* pos = LParamToPtr<WINDOWPOS>(l);
            pos->cx = std::min<int16_t>(pos->cx, 150);
            pos->flags |= SWP_NOMOVE;
        }
        return false;
    };
    const HWND h = Make(WS_POPUP, HWND{}, "", 10, 10, 100, 100);
    MoveWindow(h, 300, 300, 400, 120, TRUE);
    // The request was 400 by 120 at (300, 300). The hook cut the width to 150 and cancelled the
    // move, which leaves 150 by 120 at the old (10, 10).
    EXPECT_EQ(WindowRectOf(h), (RECT{10, 10, 160, 130}));
    // The last but one entry: with the move cancelled the sequence ends in WM_WINDOWPOSCHANGED and
    // WM_SIZE.
    const TraceEntry& changed = Trace()[Trace().size() - 2];
    ASSERT_EQ(changed.message, UINT(WM_WINDOWPOSCHANGED));
    EXPECT_EQ(Names(MessagesOf(h)).back(), "WM_SIZE");   // moved nowhere: no WM_MOVE
}

// ---------------------------------------------------------------------------
// ShowWindow and the window states

TEST_F(WindowTest, ShowWindowReturnsThePreviousVisibility)
{
    const HWND h = Make(WS_POPUP);
    // The result tells whether the window was visible before the call, not whether the call
    // worked, so hiding a hidden window and showing it for the first time both give FALSE.
    EXPECT_FALSE(ShowWindow(h, SW_HIDE));
    EXPECT_TRUE(MessagesOf(h).empty());   // hiding a hidden window says nothing
    // SW_SHOWNA shows without activating, so the list below holds no activation or focus messages.
    EXPECT_FALSE(ShowWindow(h, SW_SHOWNA));
    EXPECT_EQ(Names(MessagesOf(h)), (Strings{"WM_SHOWWINDOW", "WM_WINDOWPOSCHANGING", "WM_WINDOWPOSCHANGED"}));
    Trace().clear();
    EXPECT_TRUE(ShowWindow(h, SW_SHOW));
    EXPECT_TRUE(MessagesOf(h).empty());   // already shown
    EXPECT_TRUE(ShowWindow(h, SW_HIDE));
    ASSERT_FALSE(Trace().empty());
    EXPECT_EQ(Trace()[0].message, UINT(WM_SHOWWINDOW));
    EXPECT_EQ(Trace()[0].wParam, FALSE);
    EXPECT_FALSE(IsWindowVisible(h));
    EXPECT_FALSE(ShowWindow(h, 42));   // no such command
}

TEST_F(WindowTest, VisibilityNeedsEveryAncestorVisible)
{
    const HWND top = Make(WS_OVERLAPPEDWINDOW);
    const HWND child = Make(WS_CHILD | WS_VISIBLE, top);
    // The child has its own WS_VISIBLE bit from the start; it is the hidden parent that keeps it
    // from being visible.
    EXPECT_FALSE(IsWindowVisible(child));
    ShowWindow(top, SW_SHOWNORMAL);
    EXPECT_TRUE(IsWindowVisible(child));
    ShowWindow(child, SW_HIDE);
    EXPECT_FALSE(IsWindowVisible(child));
    EXPECT_TRUE(IsWindowVisible(top));
    // A handle that names no window is simply not visible.
    EXPECT_FALSE(IsWindowVisible(HWND(WORD(0x7777))));
}

TEST_F(WindowTest, MinimiseMaximiseAndRestore)
{
    const HWND h = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, HWND{}, "", 50, 60, 300, 200);
    const RECT normal = WindowRectOf(h);

    Trace().clear();
    ShowWindow(h, SW_SHOWMAXIMIZED);
    EXPECT_TRUE(IsZoomed(h));
    EXPECT_FALSE(IsIconic(h));
    // Maximised, the window is 808 by 608: the screen plus a frame of 4 on each side. Less the
    // frames and the 19 rows of the caption, the client is 800 by 581.
    EXPECT_EQ(WindowRectOf(h), (RECT{-4, -4, 804, 604}));   // the frame just off the screen
    EXPECT_EQ(Sizes(h), (std::vector<std::tuple<WORD, WORD, WORD>>{{SIZE_MAXIMIZED, 800, 600 - 19}}));
    EXPECT_EQ(MessagesOf(h).front(), UINT(WM_GETMINMAXINFO));

    Trace().clear();
    ShowWindow(h, SW_MINIMIZE);
    EXPECT_TRUE(IsIconic(h));
    EXPECT_FALSE(IsZoomed(h));
    // Kept for the end of the test, where the placement must still give this icon position after
    // the window has been opened again.
    const RECT icon = WindowRectOf(h);
    EXPECT_EQ(icon.right - icon.left, 32);
    EXPECT_EQ(icon.bottom - icon.top, 32);
    EXPECT_GT(icon.top, 500);   // along the bottom of the screen
    EXPECT_EQ(ClientRectOf(h), (RECT{0, 0, 32, 32}));   // it paints its own icon
    EXPECT_EQ(Sizes(h), (std::vector<std::tuple<WORD, WORD, WORD>>{{SIZE_MINIMIZED, 32, 32}}));

    // Opening an icon asks first, and a maximised window opens maximised.
    BOOL allow = FALSE;
    // Captures allow by reference, so the test can change the answer without setting a new hook.
    // Returning true keeps DefWindowProc from giving its own answer to WM_QUERYOPEN.
    traceReply = [&](HWND, UINT m, WPARAM, LPARAM, LRESULT* r) {
        if (m != WM_QUERYOPEN) return false;
        *r = allow;
        return true;
    };
    // The answer is FALSE here, so the window stays an icon.
    ShowWindow(h, SW_RESTORE);
    EXPECT_TRUE(IsIconic(h));
    allow = TRUE;
    // The window was maximised when it was minimised, so the first restore brings back that state
    // and only the second one the normal rectangle.
    ShowWindow(h, SW_RESTORE);
    EXPECT_TRUE(IsZoomed(h));
    ShowWindow(h, SW_RESTORE);
    EXPECT_FALSE(IsZoomed(h));
    EXPECT_EQ(WindowRectOf(h), normal);

    WINDOWPLACEMENT wp{};
    ASSERT_TRUE(GetWindowPlacement(h, &wp));
    EXPECT_EQ(wp.showCmd, SW_SHOWNORMAL);
    EXPECT_EQ(wp.rcNormalPosition, normal);
    EXPECT_EQ(wp.ptMinPosition.x, icon.left);
}

TEST_F(WindowTest, SecondIconTakesTheNextSlot)
{
    // Both windows are made at the same place, so the distance between the icons can come only
    // from the slots they are given.
    const HWND a = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE), b = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    ShowWindow(a, SW_MINIMIZE);
    ShowWindow(b, SW_MINIMIZE);
    EXPECT_EQ(WindowRectOf(b).left - WindowRectOf(a).left, GetSystemMetrics(SM_CXICONSPACING));
    EXPECT_EQ(WindowRectOf(b).top, WindowRectOf(a).top);
}

TEST_F(WindowTest, OwnedPopupsHideWithTheirMinimisedOwner)
{
    const HWND owner = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    const HWND popup = Make(WS_POPUP | WS_VISIBLE, owner);
    const HWND hidden = Make(WS_POPUP, owner);
    ShowWindow(owner, SW_MINIMIZE);
    EXPECT_FALSE(IsWindowVisible(popup));
    ASSERT_FALSE(MessagesOf(popup).empty());
    EXPECT_EQ(MessagesOf(popup).front(), UINT(WM_SHOWWINDOW));
    // This popup was hidden before its owner was minimised, so it gets no message, and the restore
    // below must leave it hidden.
    EXPECT_TRUE(MessagesOf(hidden).empty());
    ShowWindow(owner, SW_RESTORE);
    EXPECT_TRUE(IsWindowVisible(popup));
    EXPECT_FALSE(IsWindowVisible(hidden));   // only what the owner hid comes back
}

TEST_F(WindowTest, SystemCommandsChangeTheState)
{
    const HWND h = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    DefWindowProc(h, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    EXPECT_TRUE(IsZoomed(h));
    DefWindowProc(h, WM_SYSCOMMAND, SC_MINIMIZE | 0x0002, 0);   // the low bits are the system's
    EXPECT_TRUE(IsIconic(h));
    DefWindowProc(h, WM_SYSCOMMAND, SC_RESTORE, 0);
    // The window was maximised before it became an icon, so SC_RESTORE leads back to that state
    // and not to the normal size.
    EXPECT_TRUE(IsZoomed(h));
}

TEST_F(WindowTest, CreatedMaximisedOrMinimised)
{
    // The trace is kept because the WM_SIZE under test is sent while the window is being created;
    // by default Make would clear it.
    const HWND max = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_MAXIMIZE, HWND{}, "", 10, 10, 100, 100, 0, true);
    EXPECT_TRUE(IsZoomed(max));
    EXPECT_TRUE(IsWindowVisible(max));
    EXPECT_EQ(std::get<0>(Sizes(max).back()), SIZE_MAXIMIZED);
    Trace().clear();
    const HWND min = Make(WS_OVERLAPPEDWINDOW | WS_MINIMIZE, HWND{}, "", 10, 10, 100, 100, 0, true);
    EXPECT_TRUE(IsIconic(min));
    EXPECT_FALSE(IsWindowVisible(min));
    // A copy taken before the window is shown below, which would add messages of its own.
    const std::vector<UINT> got = MessagesOf(min);
    EXPECT_EQ(std::count(got.begin(), got.end(), UINT(WM_SHOWWINDOW)), 0);   // never shown
    EXPECT_EQ(std::get<0>(Sizes(min).back()), SIZE_MINIMIZED);
    // Restored, it takes the rectangle it was made with.
    ShowWindow(min, SW_SHOWNORMAL);
    EXPECT_EQ(WindowRectOf(min), (RECT{10, 10, 110, 110}));
}

// ---------------------------------------------------------------------------
// Enabling, texts, update regions

TEST_F(WindowTest, EnableWindowSendsWmEnableOnChangeOnly)
{
    const HWND h = Make(WS_POPUP);
    // The result tells whether the window was disabled before the call. That is why the first
    // disabling gives FALSE and the repeated one TRUE.
    EXPECT_FALSE(EnableWindow(h, TRUE));   // already enabled: was not disabled
    EXPECT_TRUE(MessagesOf(h).empty());
    EXPECT_FALSE(EnableWindow(h, FALSE));
    EXPECT_FALSE(IsWindowEnabled(h));
    EXPECT_TRUE(EnableWindow(h, FALSE));
    EXPECT_TRUE(EnableWindow(h, TRUE));
    EXPECT_TRUE(IsWindowEnabled(h));
    // Four calls but only two changes: the repeated TRUE at the start and the repeated FALSE send
    // nothing.
    ASSERT_EQ(MessagesOf(h), (std::vector<UINT>{WM_ENABLE, WM_ENABLE}));
    EXPECT_EQ(Trace()[0].wParam, FALSE);
    EXPECT_EQ(Trace()[1].wParam, TRUE);
}

TEST_F(WindowTest, WindowTextsTravelThroughMessages)
{
    const HWND h = Make(WS_POPUP, HWND{}, "Initial");
    EXPECT_EQ(GetWindowTextLength(h), 7);
    SetWindowText(h, "Hello world");
    char buffer[6];
    // Filled with a visible character, so a missing terminator would show in the string
    // comparison.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(GetWindowText(h, buffer, 6), 5);   // cut to the buffer, terminated
    EXPECT_STREQ(buffer, "Hello");
    // A buffer of size 0 has no room even for a terminator, and the procedure is not asked: the
    // list below holds just one WM_GETTEXT, from the call before.
    EXPECT_EQ(GetWindowText(h, buffer, 0), 0);
    EXPECT_EQ(Names(MessagesOf(h)), (Strings{"WM_GETTEXTLENGTH", "WM_SETTEXT", "WM_GETTEXT"}));
    SetWindowText(h, nullptr);
    EXPECT_EQ(GetWindowTextLength(h), 0);

    // A procedure that claims more than the buffer holds is held to it.
    traceReply = [](HWND, UINT m, WPARAM, LPARAM l, LRESULT* r) {
        if (m != WM_GETTEXT) return false;
        // Three letters and the terminator fill the 4-byte buffer exactly. The claimed length of
        // 999 is then cut to 3, the most that a buffer of 4 can hold.
        std::strcpy(LParamToPtr<char>(l), "abc");
        *r = 999;
        return true;
    };
    char small[4];
    EXPECT_EQ(GetWindowText(h, small, 4), 3);
    EXPECT_STREQ(small, "abc");
}

TEST_F(WindowTest, ShownWindowsWaitForPaintUntilValidated)
{
    const HTASK task{WORD(0x41)};
    // Bound before the windows are made, so that they belong to this task and the search for
    // pending paints finds them under it.
    TaskBindThread(task);
    const HWND top = Make(WS_OVERLAPPEDWINDOW);
    const HWND child = Make(WS_CHILD | WS_VISIBLE, top, "", 0, 0, 50, 50);
    EXPECT_FALSE(WindowFindPaintPending(task));   // nothing shown yet
    ShowWindow(top, SW_SHOW);
    EXPECT_EQ(WindowFindPaintPending(task), top);   // parents before children
    // A null rectangle validates the whole client area. Only then does the search get past the
    // parent to the child.
    ValidateRect(top, nullptr);
    EXPECT_EQ(WindowFindPaintPending(task), child);
    RECT r;
    EXPECT_TRUE(GetUpdateRect(child, &r, FALSE));
    EXPECT_EQ(r, (RECT{0, 0, 50, 50}));
    ValidateRect(child, nullptr);
    EXPECT_FALSE(WindowFindPaintPending(task));

    // Part of a rectangle stays after validating another part.
    const RECT part{0, 0, 10, 10};
    InvalidateRect(child, &part, FALSE);
    const RECT left{0, 0, 5, 10};
    ValidateRect(child, &left);
    EXPECT_TRUE(GetUpdateRect(child, &r, FALSE));
    // Taking {0, 0, 5, 10} from {0, 0, 10, 10} leaves the right half.
    EXPECT_EQ(r, (RECT{5, 0, 10, 10}));
    // An invalid area outside the client area is no update.
    ValidateRect(child, nullptr);
    // Lies wholly beyond the child's 50 by 50 client area, so nothing is left of it once it is cut
    // to the client.
    const RECT outside{60, 60, 70, 70};
    InvalidateRect(child, &outside, TRUE);
    EXPECT_FALSE(GetUpdateRect(child, &r, FALSE));
    EXPECT_FALSE(WindowFindPaintPending(HTASK{WORD(0x42)}));

    // Many scattered pieces stay one region that covers them all.
    for (int16_t i = 0; i < 100; ++i) {
        // Single pixels on a 10 by 10 grid with a step of 5: i = 0 gives (0, 0), i = 99 gives (45,
        // 45), and no two of them touch.
        const RECT dot{int16_t(i % 10 * 5), int16_t(i / 10 * 5), int16_t(i % 10 * 5 + 1), int16_t(i / 10 * 5 + 1)};
        InvalidateRect(child, &dot, FALSE);
    }
    EXPECT_TRUE(GetUpdateRect(child, &r, FALSE));
    // GetUpdateRect gives the bounds of the region, so the last pixel at (45, 45) ends it at 46
    // both ways, short of the client's 50.
    EXPECT_EQ(r, (RECT{0, 0, 46, 46}));
    EXPECT_EQ(WindowFindPaintPending(task), child);
}
