// Tests of MDI: the client's children, their activation and arrangement, the
// Window popup's list, icon titles, and the frame's menu bar and title while
// a child is maximised.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "desktop_fixture.h"
#include "kernel/hardware_input.h"
#include "screen/screen.h"

namespace {

constexpr UINT FIRST_CHILD = 28736;
constexpr WORD CMD_TILE = 28688;
constexpr int16_t CLIENT_W = 600, CLIENT_H = 400;
constexpr HINSTANCE APP{WORD(0x0100)};
constexpr WORD MDIKEY_MINUS_FOR_TEST = 0xBD;  // the main block's minus key

HWND client;        // the frame's MDI client, made in its WM_CREATE
HMENU windowPopup;  // the Window popup the client lists its children in

struct ChildMessage {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
std::vector<ChildMessage> childLog;
std::vector<ChildMessage> frameLog;
bool swallowKeyMenu = false;  // SC_KEYMENU stops at the child, so no menu loop runs
LPARAM createParam = 0;       // the MDICREATESTRUCT's lParam, as the last child's WM_CREATE saw it

LRESULT FrameProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    switch (message) {
        case WM_CREATE: {
            CLIENTCREATESTRUCT ccs{windowPopup, FIRST_CHILD};
            client = CreateWindow("MDIClient", nullptr, WS_CHILD | WS_CLIPCHILDREN | WS_VISIBLE, 0, 0, 0, 0,
                                  hwnd, HMENU(WORD(1)), APP, &ccs);
            return client ? 0 : -1;
        }
        case WM_INITMENU:
        case WM_MENUSELECT:
        case WM_INITMENUPOPUP:
        case WM_COMMAND:
            frameLog.push_back({hwnd, message, wParam, lParam});
            break;
        default:
            break;
    }
    return DefFrameProc(hwnd, client, message, wParam, lParam);
}

LRESULT ChildProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    switch (message) {
        case WM_CREATE: {
            const auto* cs = LParamToPtr<const CREATESTRUCT>(lParam);
            const auto* mcs = cs ? static_cast<const MDICREATESTRUCT*>(cs->lpCreateParams) : nullptr;
            createParam = mcs ? mcs->lParam : 0;
            break;
        }
        case WM_MDIACTIVATE:
        case WM_DESTROY:
            childLog.push_back({hwnd, message, wParam, lParam});
            break;
        case WM_SYSCOMMAND:
            childLog.push_back({hwnd, message, wParam, lParam});
            if ((wParam & 0xFFF0) == SC_KEYMENU && swallowKeyMenu) return 0;
            break;
        default:
            break;
    }
    return DefMDIChildProc(hwnd, message, wParam, lParam);
}

std::string MenuText(HMENU menu, int16_t position)
{
    char text[64] = {};
    GetMenuString(menu, UINT(position), text, int16_t(sizeof text), MF_BYPOSITION);
    return text;
}

std::string WindowTextOf(HWND hwnd)
{
    char text[128] = {};
    GetWindowText(hwnd, text, int16_t(sizeof text));
    return text;
}

// A window's rectangle in the MDI client's coordinates.
RECT InClient(HWND hwnd)
{
    RECT r{};
    GetWindowRect(hwnd, &r);
    POINT a{r.left, r.top}, b{r.right, r.bottom};
    ScreenToClient(client, &a);
    ScreenToClient(client, &b);
    return RECT{a.x, a.y, b.x, b.y};
}

bool SameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string Show(const RECT& r)
{
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + ")";
}

void PushKey(WORD vk, bool down)
{
    HardwareEvent e;
    e.kind = HardwareKind::Key;
    e.vk = vk;
    e.down = down;
    HardwareInputPush(e);
}

void TapKey(WORD vk)
{
    PushKey(vk, true);
    PushKey(vk, false);
}

class MdiTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        childLog.clear();
        frameLog.clear();
        swallowKeyMenu = false;
        client = HWND{};
        WNDCLASS wc{};
        wc.lpfnWndProc = FrameProc;
        wc.hInstance = APP;
        wc.lpszClassName = "Frame";
        ASSERT_TRUE(RegisterClass(&wc));
        wc.lpfnWndProc = ChildProc;
        wc.style = CS_DBLCLKS;
        wc.hbrBackground = HBRUSH(WORD(COLOR_WINDOW + 1));
        wc.lpszClassName = "MDIChild";
        ASSERT_TRUE(RegisterClass(&wc));

        bar = CreateMenu();
        const HMENU file = CreatePopupMenu(), edit = CreatePopupMenu();
        windowPopup = CreatePopupMenu();
        AppendMenu(file, MF_STRING, 100, "E&xit");
        AppendMenu(edit, MF_STRING, 200, "&Undo");
        AppendMenu(windowPopup, MF_STRING, CMD_TILE, "&Tile");
        AppendMenu(bar, MF_POPUP, UINT(WORD(file)), "&File");
        AppendMenu(bar, MF_POPUP, UINT(WORD(edit)), "&Edit");
        AppendMenu(bar, MF_POPUP, UINT(WORD(windowPopup)), "&Window");
        frame = CreateWindow("Frame", "Frame", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, 640, 480, HWND{},
                             bar, APP, nullptr);
        ASSERT_TRUE(frame);
        ASSERT_TRUE(client);
        ShowWindow(frame, SW_SHOWNORMAL);
        // A fixed client size keeps the arrangement figures plain.
        MoveWindow(client, 0, 0, CLIENT_W, CLIENT_H, TRUE);
    }

    HWND NewChild(const char* title, DWORD style = 0, int16_t x = CW_USEDEFAULT, int16_t y = CW_USEDEFAULT,
                  int16_t cx = CW_USEDEFAULT, int16_t cy = CW_USEDEFAULT)
    {
        MDICREATESTRUCT mcs{"MDIChild", title, APP, x, y, cx, cy, LONG(style), 77};
        return HWND(WORD(SendMessage(client, WM_MDICREATE, 0, PtrToLParam(&mcs))));
    }

    HWND Active() const { return HWND(LOWORD(SendMessage(client, WM_MDIGETACTIVE, 0, 0))); }
    bool ActiveMaximised() const { return HIWORD(SendMessage(client, WM_MDIGETACTIVE, 0, 0)) == 1; }

    // The Window popup's list: the texts after the separator, and which is checked.
    std::vector<std::string> Listed() const
    {
        std::vector<std::string> out;
        const int16_t n = GetMenuItemCount(windowPopup);
        for (int16_t i = 2; i < n; ++i) {
            const bool checked = GetMenuState(windowPopup, UINT(i), MF_BYPOSITION) & MF_CHECKED;
            out.push_back(MenuText(windowPopup, i) + (checked ? " *" : ""));
        }
        return out;
    }

    // The documents among the client's children, top first: icon titles
    // are skipped by their owner, as the programs do.
    std::vector<HWND> Documents() const
    {
        std::vector<HWND> out;
        for (HWND h = GetWindow(client, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT))
            if (!GetWindow(h, GW_OWNER)) out.push_back(h);
        return out;
    }

    HWND frame{};
    HMENU bar{};
};

TEST_F(MdiTest, CreateActivatesEachNewChildAndListsIt)
{
    const HWND one = NewChild("One");
    ASSERT_TRUE(one);
    EXPECT_EQ(createParam, 77) << "the child's CREATESTRUCT carries the MDICREATESTRUCT";
    const HWND two = NewChild("Two");
    ASSERT_TRUE(two);

    EXPECT_EQ(GetParent(one), client);
    EXPECT_EQ(GetWindowWord(one, GWW_ID), FIRST_CHILD);
    EXPECT_EQ(GetWindowWord(two, GWW_ID), FIRST_CHILD + 1);
    EXPECT_EQ(Active(), two);
    EXPECT_FALSE(ActiveMaximised());
    EXPECT_TRUE(IsWindowVisible(one) && IsWindowVisible(two));
    EXPECT_EQ(GetWindow(client, GW_CHILD), two) << "the active child is on top";

    EXPECT_EQ(GetMenuItemID(windowPopup, 1), 0u) << "a separator opens the list";
    EXPECT_EQ(MenuText(windowPopup, 1), "");
    EXPECT_EQ(Listed(), (std::vector<std::string>{"&1 One", "&2 Two *"}));
    EXPECT_EQ(GetMenuItemID(windowPopup, 2), FIRST_CHILD);

    // To the children: wParam activating, lParam MAKELONG(activated, deactivated).
    ASSERT_EQ(childLog.size(), 3u);
    EXPECT_EQ(childLog[0].hwnd, one);
    EXPECT_EQ(childLog[0].wParam, TRUE);
    EXPECT_EQ(childLog[0].lParam, LPARAM(MAKELONG(WORD(one), 0)));
    EXPECT_EQ(childLog[1].hwnd, one);
    EXPECT_EQ(childLog[1].wParam, FALSE);
    EXPECT_EQ(childLog[1].lParam, LPARAM(MAKELONG(WORD(two), WORD(one))));
    EXPECT_EQ(childLog[2].hwnd, two);
    EXPECT_EQ(childLog[2].wParam, TRUE);
    EXPECT_EQ(childLog[2].lParam, LPARAM(MAKELONG(WORD(two), WORD(one))));
}

TEST_F(MdiTest, CreateRefusesWhatItCannotMake)
{
    MDICREATESTRUCT mcs{"NoSuchClass", "X", HINSTANCE{}, 0, 0, 100, 100, 0, 0};
    EXPECT_EQ(SendMessage(client, WM_MDICREATE, 0, PtrToLParam(&mcs)), 0);
    EXPECT_EQ(SendMessage(client, WM_MDICREATE, 0, 0), 0);
    EXPECT_EQ(Active(), HWND{});
    EXPECT_EQ(GetMenuItemCount(windowPopup), 1) << "no list without children";
}

TEST_F(MdiTest, ActivateThroughTheClientAndTheWindowMenu)
{
    const HWND one = NewChild("One"), two = NewChild("Two");
    childLog.clear();
    SendMessage(client, WM_MDIACTIVATE, WPARAM(WORD(one)), 0);
    EXPECT_EQ(Active(), one);
    EXPECT_EQ(GetWindow(client, GW_CHILD), one);
    EXPECT_EQ(Listed(), (std::vector<std::string>{"&1 One *", "&2 Two"}));
    ASSERT_EQ(childLog.size(), 2u);
    EXPECT_EQ(childLog[0].hwnd, two);
    EXPECT_EQ(childLog[0].lParam, LPARAM(MAKELONG(WORD(one), WORD(two))));
    EXPECT_EQ(childLog[1].hwnd, one);

    // A window that is not a child of the client changes nothing.
    SendMessage(client, WM_MDIACTIVATE, WPARAM(WORD(frame)), 0);
    EXPECT_EQ(Active(), one);

    // A control's notification with a list id is not a choice from the list.
    SendMessage(frame, WM_COMMAND, FIRST_CHILD + 1, LPARAM(MAKELONG(WORD(one), 0)));
    EXPECT_EQ(Active(), one);
    // The list's command, as the menu sends it to the frame.
    SendMessage(frame, WM_COMMAND, FIRST_CHILD + 1, 0);
    EXPECT_EQ(Active(), two);
}

TEST_F(MdiTest, FocusAndClicksFollowTheActiveChild)
{
    const HWND one = NewChild("One", 0, 10, 10, 200, 150), two = NewChild("Two", 0, 300, 10, 200, 150);
    // The frame passes the focus to the client, the client to its active child.
    SetFocus(frame);
    EXPECT_EQ(GetFocus(), two);
    SendMessage(client, WM_MDIACTIVATE, WPARAM(WORD(one)), 0);
    EXPECT_EQ(GetFocus(), one);

    // A button pressed in the inactive child reaches the client as
    // WM_PARENTNOTIFY, at a point in the client's coordinates.
    const RECT r = InClient(two);
    SendMessage(client, WM_PARENTNOTIFY, WM_LBUTTONDOWN,
                LPARAM(MAKELONG(WORD(r.left + 50), WORD(r.top + 50))));
    EXPECT_EQ(Active(), two);
    EXPECT_EQ(GetFocus(), two);
}

TEST_F(MdiTest, ClickingAnInactiveChildActivatesIt)
{
    const HWND one = NewChild("One", 0, 10, 10, 200, 150), two = NewChild("Two", 0, 300, 10, 200, 150);
    SendMessage(client, WM_MDIACTIVATE, WPARAM(WORD(one)), 0);
    ASSERT_EQ(Active(), one);
    ASSERT_EQ(GetActiveWindow(), frame);   // the frame is active already
    // A real press in the middle of the inactive child's client area.
    RECT r{};
    GetClientRect(two, &r);
    POINT p{int16_t(r.right / 2), int16_t(r.bottom / 2)};
    ClientToScreen(two, &p);
    HardwareEvent e;
    e.kind = HardwareKind::MouseMove;
    e.x = p.x;
    e.y = p.y;
    HardwareInputPush(e);
    e.kind = HardwareKind::MouseButton;
    e.button = HW_BUTTON_LEFT;
    e.down = true;
    e.buttons = MK_LBUTTON;
    HardwareInputPush(e);
    e.down = false;
    e.buttons = 0;
    HardwareInputPush(e);
    MSG msg;
    for (int i = 0; i < 50 && PeekMessage(&msg, HWND{}, 0, 0, PM_REMOVE); ++i) DispatchMessage(&msg);
    EXPECT_EQ(Active(), two);
    EXPECT_EQ(GetFocus(), two);
}

TEST_F(MdiTest, NextWalksEveryChildAndPreviousTakesTheBottomOne)
{
    const HWND one = NewChild("One"), two = NewChild("Two"), three = NewChild("Three");
    struct Step {
        LPARAM previous;
        HWND expected;
    };
    const Step steps[] = {{0, two}, {0, one}, {0, three}, {1, one}, {1, two}};
    for (const Step& step : steps) {
        SendMessage(client, WM_MDINEXT, 0, step.previous);
        EXPECT_EQ(Active(), step.expected) << "previous " << step.previous;
    }
    // The child's system command goes the same way.
    SendMessage(Active(), WM_SYSCOMMAND, SC_NEXTWINDOW, 0);
    EXPECT_NE(Active(), two);
}

TEST_F(MdiTest, MaximiseShiftsTheMenuBarAndJoinsTheTitle)
{
    const HWND one = NewChild("One"), two = NewChild("Two");
    ASSERT_EQ(GetMenuItemCount(bar), 3);
    SendMessage(client, WM_MDIMAXIMIZE, WPARAM(WORD(two)), 0);

    EXPECT_TRUE(IsZoomed(two));
    EXPECT_TRUE(ActiveMaximised());
    EXPECT_EQ(WindowTextOf(frame), "Frame - [Two]");
    // The child's control menu at position 0, a bitmap popup; every popup one place up.
    ASSERT_EQ(GetMenuItemCount(bar), 5);
    EXPECT_EQ(GetSubMenu(bar, 0), GetSystemMenu(two, FALSE));
    EXPECT_EQ(GetMenuState(bar, 0, MF_BYPOSITION) & (MF_BITMAP | MF_POPUP), MF_BITMAP | MF_POPUP);
    EXPECT_NE(MenuText(bar, 0), "&File");
    EXPECT_EQ(MenuText(bar, 1), "&File");
    EXPECT_EQ(GetSubMenu(bar, 3), windowPopup);
    // The restore button at the right end.
    EXPECT_EQ(GetMenuItemID(bar, 4), SC_RESTORE);
    EXPECT_TRUE(GetMenuState(bar, 4, MF_BYPOSITION) & MF_BITMAP);

    // Its caption and frame lie outside the client: its client area is the client's.
    RECT inner{};
    GetClientRect(two, &inner);
    POINT origin{0, 0};
    ClientToScreen(two, &origin);
    ScreenToClient(client, &origin);
    EXPECT_EQ(origin.x, 0);
    EXPECT_EQ(origin.y, 0);
    EXPECT_EQ(inner.right, CLIENT_W);
    EXPECT_EQ(inner.bottom, CLIENT_H);

    // Another child activated takes the maximised state over.
    SendMessage(client, WM_MDIACTIVATE, WPARAM(WORD(one)), 0);
    EXPECT_TRUE(IsZoomed(one));
    EXPECT_FALSE(IsZoomed(two));
    EXPECT_EQ(GetMenuItemCount(bar), 5);
    EXPECT_EQ(GetSubMenu(bar, 0), GetSystemMenu(one, FALSE));
    EXPECT_EQ(WindowTextOf(frame), "Frame - [One]");

    // Retitling either window keeps the joined title right.
    SetWindowText(one, "Uno");
    EXPECT_EQ(WindowTextOf(frame), "Frame - [Uno]");
    SetWindowText(frame, "Editor");
    EXPECT_EQ(WindowTextOf(frame), "Editor - [Uno]");

    SendMessage(client, WM_MDIRESTORE, WPARAM(WORD(one)), 0);
    EXPECT_FALSE(IsZoomed(one));
    EXPECT_FALSE(ActiveMaximised());
    ASSERT_EQ(GetMenuItemCount(bar), 3);
    EXPECT_EQ(MenuText(bar, 0), "&File");
    EXPECT_EQ(WindowTextOf(frame), "Editor");
}

TEST_F(MdiTest, BarCommandsGoToTheMaximisedChild)
{
    const HWND one = NewChild("One");
    ShowWindow(one, SW_SHOWMAXIMIZED);
    ASSERT_EQ(GetMenuItemCount(bar), 5);
    // The restore button, chosen: the frame hands SC_RESTORE to the child.
    SendMessage(frame, WM_COMMAND, SC_RESTORE, 0);
    EXPECT_FALSE(IsZoomed(one));
    EXPECT_EQ(GetMenuItemCount(bar), 3);
    // A frame's own commands reach its procedure untouched.
    frameLog.clear();
    SendMessage(frame, WM_COMMAND, CMD_TILE, 0);
    ASSERT_EQ(frameLog.size(), 1u);
    EXPECT_EQ(frameLog[0].wParam, CMD_TILE);
}

TEST_F(MdiTest, FrameSizeGivesTheClientItsArea)
{
    // A frame that keeps room for its own windows passes the reduced size on.
    DefFrameProc(frame, client, WM_SIZE, SIZE_RESTORED, LPARAM(MAKELONG(500, 300)));
    RECT r{};
    GetClientRect(client, &r);
    EXPECT_EQ(r.right, 500);
    EXPECT_EQ(r.bottom, 300);
    MoveWindow(frame, 0, 0, 400, 300, TRUE);
    RECT frameClient{};
    GetClientRect(frame, &frameClient);
    GetClientRect(client, &r);
    EXPECT_TRUE(SameRect(r, frameClient)) << Show(r);
}

TEST_F(MdiTest, MaximisedChildFollowsTheClientsSize)
{
    const HWND one = NewChild("One", WS_MAXIMIZE);
    ASSERT_TRUE(IsZoomed(one));
    MoveWindow(client, 0, 0, 300, 200, TRUE);
    RECT inner{};
    GetClientRect(one, &inner);
    EXPECT_EQ(inner.right, 300);
    EXPECT_EQ(inner.bottom, 200);
}

TEST_F(MdiTest, DestroyRenumbersTheRestAndPassesTheMaximisedState)
{
    const HWND one = NewChild("One"), two = NewChild("Two"), three = NewChild("Three");
    ShowWindow(three, SW_SHOWMAXIMIZED);
    SendMessage(client, WM_MDIDESTROY, WPARAM(WORD(three)), 0);
    EXPECT_FALSE(IsWindow(three));
    EXPECT_EQ(Active(), two);
    EXPECT_TRUE(IsZoomed(two)) << "the next child takes the maximised state";
    EXPECT_EQ(GetSubMenu(bar, 0), GetSystemMenu(two, FALSE));
    EXPECT_EQ(WindowTextOf(frame), "Frame - [Two]");

    // A child destroyed directly leaves the list too, and the ids close up.
    SendMessage(client, WM_MDIRESTORE, WPARAM(WORD(two)), 0);
    DestroyWindow(one);
    EXPECT_EQ(GetWindowWord(two, GWW_ID), FIRST_CHILD);
    EXPECT_EQ(Listed(), (std::vector<std::string>{"&1 Two *"}));

    // WM_CLOSE on a child goes through the client.
    SendMessage(two, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(two));
    EXPECT_EQ(Active(), HWND{});
    EXPECT_EQ(GetMenuItemCount(windowPopup), 1) << "the separator goes with the last child";
    EXPECT_EQ(GetMenuItemCount(bar), 3);
    EXPECT_EQ(WindowTextOf(frame), "Frame");
}

TEST_F(MdiTest, DestroyingTheLastMaximisedChildGivesTheMenuBack)
{
    const HWND one = NewChild("One", WS_MAXIMIZE);
    ASSERT_EQ(GetMenuItemCount(bar), 5);
    SendMessage(client, WM_MDIDESTROY, WPARAM(WORD(one)), 0);
    EXPECT_EQ(GetMenuItemCount(bar), 3);
    EXPECT_EQ(MenuText(bar, 0), "&File");
    EXPECT_EQ(WindowTextOf(frame), "Frame");
    ASSERT_FALSE(childLog.empty());
    EXPECT_EQ(childLog.back().message, UINT(WM_DESTROY));
}

TEST_F(MdiTest, HiddenClientStillPassesActivationOn)
{
    // Closing every document window behind a hidden client, first child first.
    NewChild("One");
    NewChild("Two", WS_MINIMIZE);
    const HWND three = NewChild("Three");
    ShowWindow(client, SW_HIDE);
    const HWND first = Documents().front();
    ASSERT_EQ(first, three);
    SendMessage(client, WM_MDIDESTROY, WPARAM(WORD(first)), 0);
    EXPECT_NE(Active(), HWND{}) << "the next child became active";
    while (!Documents().empty()) SendMessage(client, WM_MDIDESTROY, WPARAM(WORD(Documents().front())), 0);
    ShowWindow(client, SW_SHOWNORMAL);
    EXPECT_EQ(GetWindow(client, GW_CHILD), HWND{}) << "no icon title is left behind";
    EXPECT_EQ(Active(), HWND{});
    EXPECT_EQ(GetMenuItemCount(windowPopup), 1);
}

TEST_F(MdiTest, WindowListStopsAtNine)
{
    for (int i = 1; i <= 11; ++i) ASSERT_TRUE(NewChild(("Doc" + std::to_string(i)).c_str()));
    const std::vector<std::string> list = Listed();
    ASSERT_EQ(list.size(), size_t(MDI_WINDOW_LIST_MAX));
    EXPECT_EQ(list.front(), "&1 Doc1");
    EXPECT_EQ(list.back(), "&9 Doc9");
}

TEST_F(MdiTest, MinimisedChildGetsAnIconTitleItOwns)
{
    const HWND one = NewChild("One");
    const HWND two = NewChild("Two", WS_MINIMIZE);
    ASSERT_TRUE(two);
    EXPECT_TRUE(IsIconic(two));
    EXPECT_EQ(Documents(), (std::vector<HWND>{two, one}));

    HWND title{};
    for (HWND h = GetWindow(client, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT))
        if (GetWindow(h, GW_OWNER) == two) title = h;
    ASSERT_TRUE(title);
    EXPECT_EQ(GetParent(title), client);
    EXPECT_TRUE(IsWindowVisible(title));
    const RECT icon = InClient(two), under = InClient(title);
    EXPECT_GE(under.top, icon.bottom) << Show(icon) << " " << Show(under);
    EXPECT_EQ((under.left + under.right) / 2, (icon.left + icon.right) / 2);
    // Painted, the title shows its text: two colours at least in its middle row.
    MSG msg;
    for (int i = 0; i < 200 && PeekMessage(&msg, HWND{}, 0, 0, PM_REMOVE); ++i) DispatchMessage(&msg);
    UpdateWindow(title);
    const HDC dc = GetDC(title);
    RECT inside{};
    GetClientRect(title, &inside);
    std::set<COLORREF> colours;
    for (int16_t x = 0; x < inside.right; ++x) colours.insert(GetPixel(dc, x, int16_t(inside.bottom / 2)));
    ReleaseDC(title, dc);
    EXPECT_GE(colours.size(), 2u);

    ShowWindow(two, SW_RESTORE);
    EXPECT_FALSE(IsWindow(title));
    ShowWindow(two, SW_MINIMIZE);
    size_t titles = 0;
    for (HWND h = GetWindow(client, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT))
        if (GetWindow(h, GW_OWNER) == two) ++titles;
    EXPECT_EQ(titles, 1u);
    SendMessage(client, WM_MDIDESTROY, WPARAM(WORD(two)), 0);
    EXPECT_EQ(Documents(), (std::vector<HWND>{one}));
    EXPECT_EQ(GetWindow(one, GW_HWNDNEXT), HWND{}) << "the icon title went with its icon";
}

struct ArrangeCase {
    const char* name;
    UINT message;
    WPARAM flags;
    int children;
    std::vector<RECT> rects;  // topmost child first
};

TEST_F(MdiTest, CascadeAndTileGeometry)
{
    // One step is a caption (20) and a frame (4); tiles share 600 x 400.
    const ArrangeCase cases[] = {
        {"cascade 3", WM_MDICASCADE, 0, 3, {{48, 48, 600, 400}, {24, 24, 576, 376}, {0, 0, 552, 352}}},
        {"tile 2 side by side", WM_MDITILE, MDITILE_VERTICAL, 2, {{0, 0, 300, 400}, {300, 0, 600, 400}}},
        {"tile 2 one above the other",
         WM_MDITILE,
         MDITILE_HORIZONTAL,
         2,
         {{0, 0, 600, 200}, {0, 200, 600, 400}}},
        {"tile 4",
         WM_MDITILE,
         MDITILE_VERTICAL,
         4,
         {{0, 0, 300, 200}, {300, 0, 600, 200}, {0, 200, 300, 400}, {300, 200, 600, 400}}},
        {"tile 5",
         WM_MDITILE,
         MDITILE_VERTICAL,
         5,
         {{0, 0, 300, 200},
          {300, 0, 600, 200},
          {0, 200, 200, 400},
          {200, 200, 400, 400},
          {400, 200, 600, 400}}},
    };
    for (const ArrangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (HWND h : Documents()) SendMessage(client, WM_MDIDESTROY, WPARAM(WORD(h)), 0);
        for (int i = 0; i < c.children; ++i) ASSERT_TRUE(NewChild("Doc", 0, 10, 10, 150, 100));
        const HWND active = Active();
        EXPECT_EQ(SendMessage(client, c.message, c.flags, 0), TRUE);
        const std::vector<HWND> docs = Documents();
        ASSERT_EQ(docs.size(), c.rects.size());
        for (size_t i = 0; i < docs.size(); ++i)
            EXPECT_TRUE(SameRect(InClient(docs[i]), c.rects[i])) << i << ": " << Show(InClient(docs[i]));
        EXPECT_EQ(Active(), active) << "arranging keeps the active child";
    }
}

TEST_F(MdiTest, ArrangingLeavesIconsTheirRowAndRestoresAMaximisedChild)
{
    const HWND one = NewChild("One"), two = NewChild("Two");
    const HWND icon = NewChild("Icon", WS_MINIMIZE);
    ShowWindow(two, SW_SHOWMAXIMIZED);
    SendMessage(client, WM_MDITILE, MDITILE_HORIZONTAL, 0);
    EXPECT_FALSE(IsZoomed(two));
    EXPECT_EQ(GetMenuItemCount(bar), 3);
    // 400 less a row of icons (75) shared by two.
    const RECT a = InClient(two), b = InClient(one);
    EXPECT_TRUE(SameRect(a, RECT{0, 0, 600, 162})) << Show(a);
    EXPECT_TRUE(SameRect(b, RECT{0, 162, 600, 325})) << Show(b);
    EXPECT_TRUE(IsIconic(icon));
}

TEST_F(MdiTest, IconArrangeFillsTheBottomRowInOrder)
{
    const HWND one = NewChild("One", WS_MINIMIZE), two = NewChild("Two", WS_MINIMIZE);
    NewChild("Open");
    // Put the first icon out of place, then arrange.
    SetWindowPos(one, HWND{}, 300, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessage(client, WM_MDIICONARRANGE, 0, 0);
    // Slots of 75 pixels, the 32-pixel icon centred in each, along the bottom.
    EXPECT_TRUE(SameRect(InClient(one), RECT{21, 346, 53, 378})) << Show(InClient(one));
    EXPECT_TRUE(SameRect(InClient(two), RECT{96, 346, 128, 378})) << Show(InClient(two));
    // The icon titles moved with their icons.
    for (HWND h = GetWindow(client, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) {
        const HWND owner = GetWindow(h, GW_OWNER);
        if (!owner) continue;
        EXPECT_GE(InClient(h).top, InClient(owner).bottom);
    }
}

TEST_F(MdiTest, SetMenuMovesTheListAndTheControlMenu)
{
    const HWND one = NewChild("One");
    ShowWindow(one, SW_SHOWMAXIMIZED);
    const HMENU newBar = CreateMenu(), newWindow = CreatePopupMenu();
    AppendMenu(newWindow, MF_STRING, 300, "&Cascade");
    AppendMenu(newBar, MF_POPUP, UINT(WORD(newWindow)), "&Window");
    const HMENU oldWindow = windowPopup;
    const LRESULT old =
        SendMessage(client, WM_MDISETMENU, 0, LPARAM(MAKELONG(WORD(newBar), WORD(newWindow))));
    EXPECT_EQ(HMENU(WORD(old)), bar);
    EXPECT_EQ(GetMenu(frame), newBar);
    EXPECT_EQ(GetMenuItemCount(oldWindow), 1) << "the old popup loses the list";
    EXPECT_EQ(GetMenuItemCount(bar), 3) << "the old bar loses the control menu";
    windowPopup = newWindow;
    EXPECT_EQ(Listed(), (std::vector<std::string>{"&1 One *"}));
    ASSERT_EQ(GetMenuItemCount(newBar), 3);
    EXPECT_EQ(GetSubMenu(newBar, 0), GetSystemMenu(one, FALSE));
    EXPECT_EQ(MenuText(newBar, 1), "&Window");
}

TEST_F(MdiTest, SysAccelKeysGoToTheActiveChild)
{
    const HWND one = NewChild("One");
    childLog.clear();
    swallowKeyMenu = true;
    MSG alt{client, WM_SYSKEYDOWN, 0xBD, LPARAM(0x20000001), 0, {0, 0}};
    EXPECT_TRUE(TranslateMDISysAccel(client, &alt));
    ASSERT_EQ(childLog.size(), 1u);
    EXPECT_EQ(childLog[0].hwnd, one);
    EXPECT_EQ(childLog[0].wParam, SC_KEYMENU);
    EXPECT_EQ(childLog[0].lParam, '-');

    // Without Ctrl, F4 and F6 are the program's own keys.
    MSG f4{client, WM_KEYDOWN, 0x73, 1, 0, {0, 0}};
    EXPECT_FALSE(TranslateMDISysAccel(client, &f4));
    MSG letter{client, WM_KEYDOWN, 'A', 1, 0, {0, 0}};
    EXPECT_FALSE(TranslateMDISysAccel(client, &letter));
    EXPECT_FALSE(TranslateMDISysAccel(frame, &alt)) << "not a client";
}

TEST_F(MdiTest, CtrlF6AndCtrlF4FromTheKeyboard)
{
    const HWND one = NewChild("One"), two = NewChild("Two");
    const auto key = PushKey;
    // Ctrl+F6, then Ctrl+F4, read through the message loop as a program does.
    key(0x11, true);
    key(0x75, true);
    key(0x75, false);
    key(0x73, true);
    key(0x73, false);
    key(0x11, false);
    SetFocus(two);
    std::vector<HWND> activeAfter;
    MSG msg;
    while (PeekMessage(&msg, HWND{}, 0, 0, PM_REMOVE)) {
        if (TranslateMDISysAccel(client, &msg)) {
            activeAfter.push_back(Active());
            continue;
        }
        DispatchMessage(&msg);
    }
    ASSERT_EQ(activeAfter.size(), 2u);
    EXPECT_EQ(activeAfter[0], one);
    EXPECT_FALSE(IsWindow(one)) << "Ctrl+F4 closed the active child";
    EXPECT_EQ(Active(), two);
}

// Opens the bar's first popup of a frame whose child is maximised, from the
// bar or with Alt+-, closes it with Esc, and returns the frame's
// WM_INITMENUPOPUP for that child's control menu (message 0 when none came).
ChildMessage OpenControlMenu(HWND frame, HWND child, bool altMinus)
{
    frameLog.clear();
    SetFocus(child);
    if (altMinus) {
        PushKey(VK_MENU, true);
        TapKey(MDIKEY_MINUS_FOR_TEST);
        PushKey(VK_MENU, false);
    } else {
        TapKey(VK_DOWN);  // opens the highlighted first popup of the bar
    }
    TapKey(VK_ESCAPE);
    TapKey(VK_ESCAPE);
    if (altMinus) {
        MSG msg;
        for (int i = 0; i < 50 && PeekMessage(&msg, HWND{}, 0, 0, PM_REMOVE); ++i) {
            if (TranslateMDISysAccel(client, &msg)) continue;
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    } else {
        SendMessage(frame, WM_SYSCOMMAND, SC_KEYMENU, 0);
    }
    HardwareInputClear();
    const HMENU control = GetSystemMenu(child, FALSE);
    for (const ChildMessage& m : frameLog)
        if (m.message == WM_INITMENUPOPUP && HMENU(WORD(m.wParam)) == control) return m;
    return ChildMessage{};
}

// The popup at position 0 is the child's control menu: the frame hears of
// it with index 0, from the bar or from Alt+-.
TEST_F(MdiTest, ControlMenuInTheBarOpensAtIndexZero)
{
    const HWND one = NewChild("One", WS_MAXIMIZE);
    ASSERT_TRUE(IsZoomed(one));
    for (const bool altMinus : {false, true}) {
        SCOPED_TRACE(altMinus ? "Alt+-" : "the bar");
        const ChildMessage init = OpenControlMenu(frame, one, altMinus);
        ASSERT_EQ(init.message, UINT(WM_INITMENUPOPUP));
        EXPECT_EQ(LOWORD(init.lParam), 0);
        EXPECT_FALSE(MenuLoopActive()) << "the menu closed again";
    }
    EXPECT_TRUE(IsWindow(one));
    EXPECT_TRUE(IsZoomed(one));
}

// A child's control menu closes with Ctrl+F4 and goes to the next child with
// Ctrl+F6; the frame's own keeps Alt+F4 and Switch To.
TEST_F(MdiTest, AChildsControlMenuOffersCtrlF4AndNext)
{
    const HWND one = NewChild("One");
    const HMENU control = GetSystemMenu(one, FALSE);
    ASSERT_EQ(GetMenuItemCount(control), 9);
    EXPECT_EQ(MenuText(control, 6), "&Close\tCtrl+F4");
    EXPECT_EQ(GetMenuItemID(control, 8), UINT(SC_NEXTWINDOW));
    EXPECT_EQ(MenuText(control, 8), "Nex&t\tCtrl+F6");
    const HMENU own = GetSystemMenu(frame, FALSE);
    EXPECT_EQ(MenuText(own, 6), "&Close\tAlt+F4");
    EXPECT_EQ(GetMenuItemID(own, 8), UINT(SC_TASKLIST));
}

// A restored child has no bar: Alt+- drops its own control menu, where a
// mnemonic chooses (Minimize here), as a program's message loop reads the keys.
TEST_F(MdiTest, AltMinusOpensARestoredChildsControlMenu)
{
    const HWND one = NewChild("One");
    ASSERT_FALSE(IsZoomed(one));
    SetFocus(one);
    childLog.clear();
    PushKey(VK_MENU, true);
    TapKey(MDIKEY_MINUS_FOR_TEST);
    PushKey(VK_MENU, false);
    TapKey('N');
    MSG msg;
    for (int i = 0; i < 50 && PeekMessage(&msg, HWND{}, 0, 0, PM_REMOVE); ++i) {
        if (TranslateMDISysAccel(client, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    HardwareInputClear();
    EXPECT_FALSE(MenuLoopActive());
    bool minimise = false;
    for (const ChildMessage& m : childLog)
        minimise = minimise || (m.message == WM_SYSCOMMAND && (m.wParam & 0xFFF0) == SC_MINIMIZE);
    EXPECT_TRUE(minimise) << "Minimize was chosen from the control menu";
    ASSERT_TRUE(IsIconic(one));

    // Iconic, the same keys drop the control menu at the icon: Maximize.
    childLog.clear();
    PushKey(VK_MENU, true);
    TapKey(MDIKEY_MINUS_FOR_TEST);
    PushKey(VK_MENU, false);
    TapKey('X');
    for (int i = 0; i < 50 && PeekMessage(&msg, HWND{}, 0, 0, PM_REMOVE); ++i) {
        if (TranslateMDISysAccel(client, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    HardwareInputClear();
    EXPECT_FALSE(MenuLoopActive());
    EXPECT_TRUE(IsZoomed(one)) << "Maximize was chosen from the icon's control menu";
}

// The same popup carries the system flag, since it is a system menu. The
// menu loop sets the flag only for the window's own system box so far.
TEST_F(MdiTest, ControlMenuInTheBarCarriesTheSystemFlag)
{
    const HWND one = NewChild("One", WS_MAXIMIZE);
    const ChildMessage init = OpenControlMenu(frame, one, false);
    ASSERT_EQ(init.message, UINT(WM_INITMENUPOPUP));
    EXPECT_EQ(HIWORD(init.lParam), 1);
}

TEST_F(MdiTest, ScreenshotOfAFrameWithAMaximisedChild)
{
    // The client takes the frame's whole client area again, as in a program.
    RECT area{};
    GetClientRect(frame, &area);
    MoveWindow(client, 0, 0, area.right, area.bottom, TRUE);
    NewChild("Notes", 0, 20, 20, 300, 200);
    const HWND picture = NewChild("Picture", 0, 60, 60, 300, 200);
    SendMessage(client, WM_MDIMAXIMIZE, WPARAM(WORD(picture)), 0);
    // The test's own queue holds the paints; dispatch them as a message loop would.
    MSG msg;
    for (int i = 0; i < 200 && PeekMessage(&msg, HWND{}, 0, 0, PM_REMOVE); ++i) DispatchMessage(&msg);
    // The child's control-menu box and its restore button show their bitmaps:
    // black marks at the bar's two ends, where the menu's own grey would be plain.
    const RECT strip = MenuBarRect(frame);
    const HDC dc = GetWindowDC(frame);
    auto blackIn = [&](int16_t left, int16_t right) {
        for (int16_t y = strip.top; y < strip.bottom - 1; ++y)
            for (int16_t x = left; x < right; ++x)
                if (GetPixel(dc, x, y) == RGB(0, 0, 0)) return true;
        return false;
    };
    const int16_t box = GetSystemMetrics(SM_CXSIZE);
    EXPECT_TRUE(blackIn(strip.left, int16_t(strip.left + box)));
    EXPECT_TRUE(blackIn(int16_t(strip.right - box), strip.right));
    ReleaseDC(frame, dc);
    const std::filesystem::path png = std::filesystem::path(SUITE_BINARY_DIR) / "mdi_maximised.png";
    ASSERT_TRUE(ScreenWritePng(png, RECT{0, 0, 640, 480}));
    EXPECT_TRUE(std::filesystem::exists(png));
}

}  // namespace

TEST_F(MdiTest, ScrollBarsShowOnlyWhileAChildReachesPastTheEdges)
{
    CLIENTCREATESTRUCT ccs{HMENU{}, FIRST_CHILD};
    const HWND scrolled = CreateWindow("MDIClient", nullptr, WS_CHILD | WS_VISIBLE | WS_HSCROLL | WS_VSCROLL, 0, 0,
                                       300, 200, frame, HMENU(WORD(2)), APP, &ccs);
    ASSERT_TRUE(scrolled);
    const auto bars = [&] {
        const DWORD style = DWORD(GetWindowLong(scrolled, GWL_STYLE));
        return std::pair<bool, bool>{(style & WS_HSCROLL) != 0, (style & WS_VSCROLL) != 0};
    };
    EXPECT_EQ(bars(), std::make_pair(false, false)) << "an empty client shows no bars";

    MDICREATESTRUCT mcs{"MDIChild", "Wide", APP, 10, 10, 100, 80, 0, 0};
    const HWND child = HWND(WORD(SendMessage(scrolled, WM_MDICREATE, 0, PtrToLParam(&mcs))));
    ASSERT_TRUE(child);
    EXPECT_EQ(bars(), std::make_pair(false, false)) << "a child inside the client";

    MoveWindow(child, 250, 10, 100, 80, TRUE);
    EXPECT_EQ(bars(), std::make_pair(true, false)) << "a child past the right edge";
    int16_t low = 0, high = 0;
    GetScrollRange(scrolled, SB_HORZ, &low, &high);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 350 - 300);

    // Scrolling to the end brings the child's right edge to the client's.
    SendMessage(scrolled, WM_HSCROLL, SB_BOTTOM, 0);
    RECT wr{};
    GetWindowRect(child, &wr);
    POINT tl{wr.left, wr.top};
    ScreenToClient(scrolled, &tl);
    EXPECT_EQ(tl.x, 200);

    MoveWindow(child, 10, 150, 100, 80, TRUE);
    EXPECT_EQ(bars(), std::make_pair(false, true)) << "a child past the bottom edge";
    MoveWindow(child, 10, 10, 100, 80, TRUE);
    EXPECT_EQ(bars(), std::make_pair(false, false)) << "the child back inside";
    DestroyWindow(scrolled);
}

namespace {

// The window log names the program's windows: an icon's title window is
// part of the icon and stays out of it.
class LoggedMdiTest : public MdiTest {
protected:
    void Configure(DesktopConfig& config) override
    {
        logFile_ = std::filesystem::temp_directory_path() / ("mdi-log-" + std::to_string(::getpid()) + ".txt");
        std::filesystem::remove(logFile_);
        config.log = logFile_;
    }
    void TearDown() override
    {
        MdiTest::TearDown();
        std::filesystem::remove(logFile_);
    }
    std::string LogText() const
    {
        std::ifstream in(logFile_);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    std::filesystem::path logFile_;
};

TEST_F(LoggedMdiTest, AnIconsTitleIsNotLoggedAsAChild)
{
    const HWND one = NewChild("One");
    ShowWindow(one, SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(one));
    const std::string log = LogText();
    EXPECT_NE(log.find("mdichild created class=\"MDIChild\" title=\"One\""), std::string::npos) << log;
    EXPECT_EQ(log.find("#32772"), std::string::npos) << log;
}

}  // namespace
