// Tests of window creation and destruction, the window tree, z-order and task cleanup.
#include <algorithm>

#include "kernel/desktop_config.h"

#include "window_fixture.h"

using Strings = std::vector<std::string>;

// ---------------------------------------------------------------------------
// Creation

struct CreationCase {
    // Goes into SCOPED_TRACE, so a failed check in the loop tells which row it belongs to.
    const char* name;
    DWORD style;
    // True makes the loop create an overlapped parent first, because creation with WS_CHILD fails
    // without a live parent.
    bool child;
    // The complete list of what the new window receives, in order. Messages to the parent are
    // checked separately and do not belong here.
    Strings expected;
};

TEST_F(WindowTest, CreationSendsMessagesInWindowsOrder)
{
    // WM_GETMINMAXINFO comes first in the rows whose style has a sizing frame. WS_OVERLAPPEDWINDOW
    // includes WS_THICKFRAME, while a popup with only WS_BORDER goes without the message. WM_SIZE
    // and WM_MOVE come last even when the window is shown during creation.
    const CreationCase cases[] = {
        {"hidden overlapped", WS_OVERLAPPEDWINDOW, false,
         {"WM_GETMINMAXINFO", "WM_NCCREATE", "WM_NCCALCSIZE", "WM_CREATE", "WM_SIZE", "WM_MOVE"}},
        // Shown at once, a top-level window is activated and takes the focus.
        {"visible overlapped", WS_OVERLAPPEDWINDOW | WS_VISIBLE, false,
         {"WM_GETMINMAXINFO", "WM_NCCREATE", "WM_NCCALCSIZE", "WM_CREATE", "WM_SHOWWINDOW",
          "WM_WINDOWPOSCHANGING", "WM_WINDOWPOSCHANGED", "WM_QUERYNEWPALETTE", "WM_NCACTIVATE",
          "WM_ACTIVATE", "WM_SETFOCUS", "WM_SIZE", "WM_MOVE"}},
        {"hidden popup", WS_POPUP | WS_BORDER, false,
         {"WM_NCCREATE", "WM_NCCALCSIZE", "WM_CREATE", "WM_SIZE", "WM_MOVE"}},
        {"sizable popup", WS_POPUP | WS_THICKFRAME, false,
         {"WM_GETMINMAXINFO", "WM_NCCREATE", "WM_NCCALCSIZE", "WM_CREATE", "WM_SIZE", "WM_MOVE"}},
        {"visible child", WS_CHILD | WS_VISIBLE, true,
         {"WM_NCCREATE", "WM_NCCALCSIZE", "WM_CREATE", "WM_SHOWWINDOW", "WM_WINDOWPOSCHANGING",
          "WM_WINDOWPOSCHANGED", "WM_SIZE", "WM_MOVE"}},
    };
    for (const CreationCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The parent has to exist before the trace is cleared. Otherwise its own creation messages
        // would be found by the search for the notification and break the count of one below.
        const HWND parent = c.child ? Make(WS_OVERLAPPEDWINDOW) : HWND{};
        Trace().clear();
        const HWND h = Make(c.style, parent, "t", 10, 20, 200, 100, 7, true);
        ASSERT_TRUE(h);
        EXPECT_EQ(Names(MessagesOf(h)), c.expected);
        if (c.child) {
            // The parent hears of the child after its WM_CREATE, before it is shown.
            const auto& t = Trace();
            // If WM_CREATE were absent, this would be the end iterator and the position comparison
            // below would fail, so it needs no check of its own.
            auto created = std::find_if(t.begin(), t.end(), [&](auto& e) { return e.hwnd == h && e.message == WM_CREATE; });
            auto notify = std::find_if(t.begin(), t.end(), [&](auto& e) { return e.hwnd == parent; });
            ASSERT_NE(notify, t.end());
            EXPECT_EQ(notify->message, WM_PARENTNOTIFY);
            EXPECT_EQ(notify->wParam, WM_CREATE);
            // The low word is the child's handle and the high word its id, the 7 given to Make
            // above.
            EXPECT_EQ(notify->lParam, LPARAM(MAKELONG(WORD(h), 7)));
            EXPECT_LT(created - t.begin(), notify - t.begin());
            // One message in total: showing the child sends nothing more to the parent.
            EXPECT_EQ(MessagesOf(parent).size(), 1u);
        }
        // Destroying the parent takes the child with it, so the next row starts without leftover
        // windows.
        DestroyWindow(parent ? parent : h);
    }
}

// The structure is looked at from inside WM_CREATE through the traceReply hook, and the copies are
// compared once creation has returned.
TEST_F(WindowTest, CreateStructCarriesTheArguments)
{
    int param = 0;
    CREATESTRUCT seen{};
    std::string title;
    traceReply = [&](HWND, UINT m, WPARAM, LPARAM l, LRESULT*) {
        if (m == WM_CREATE) {
            // The pointer in lParam is good only while the message is being handled, so the
            // structure is copied here. The copy still holds a bare pointer to the title, which is
            // why the text is saved in a string as well.
            seen = *LParamToPtr<CREATESTRUCT>(l);
            title = seen.lpszName;
        }
        // False leaves the message to its normal handling. Returning true would make the hook's
        // own result the answer, as the refusal test does.
        return false;
    };
    const HWND h = CreateWindowEx(WS_EX_TOPMOST, TRACED_CLASS, "Title", WS_POPUP, 5, 6, 70, 80, HWND{},
                                  HMENU{}, TEST_INSTANCE, &param);
    ASSERT_TRUE(h);
    EXPECT_EQ(seen.lpCreateParams, &param);
    EXPECT_EQ(seen.hInstance, TEST_INSTANCE);
    EXPECT_EQ(seen.x, 5);
    EXPECT_EQ(seen.y, 6);
    EXPECT_EQ(seen.cx, 70);
    EXPECT_EQ(seen.cy, 80);
    // The style field is signed and WS_POPUP is the top bit, so the cast makes both sides unsigned
    // before they are compared.
    EXPECT_EQ(DWORD(seen.style), WS_POPUP);
    EXPECT_EQ(seen.dwExStyle, WS_EX_TOPMOST);
    EXPECT_EQ(title, "Title");
    char buffer[16];
    // The returned length leaves out the terminating null: 5 for "Title", though 6 bytes are
    // written.
    EXPECT_EQ(GetWindowText(h, buffer, sizeof buffer), 5);
    EXPECT_STREQ(buffer, "Title");
}

// Each case makes the hook answer one creation message with a refusal, then checks the last
// messages the window received and that nothing of it remains.
TEST_F(WindowTest, RefusedCreationLeavesNoWindow)
{
    // WM_CREATE -1 destroys the window in full; WM_NCCREATE 0 gets only WM_NCDESTROY.
    struct Case {
        UINT refuse;
        LRESULT answer;
        // Only the end of the message list is compared, so what comes before the refusal need not
        // be listed.
        Strings tail;
    } cases[] = {
        {WM_CREATE, -1, {"WM_CREATE", "WM_DESTROY", "WM_NCDESTROY"}},
        {WM_NCCREATE, 0, {"WM_NCCREATE", "WM_NCDESTROY"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(MessageName(c.refuse));
        Trace().clear();
        traceReply = [&](HWND, UINT m, WPARAM, LPARAM, LRESULT* r) {
            if (m != c.refuse) return false;
            *r = c.answer;
            return true;
        };
        EXPECT_FALSE(Make(WS_POPUP, HWND{}, "x", 0, 0, 10, 10, 0, true));
        ASSERT_FALSE(Trace().empty());
        // Creation returned null, so the handle is taken from the trace. The trace was cleared
        // just before and no other window exists, so its first entry belongs to the refused
        // window.
        const HWND h = Trace().front().hwnd;
        Strings got = Names(MessagesOf(h));
        // Stops the test before the subtraction below could step in front of the beginning of a
        // list that is too short.
        ASSERT_GE(got.size(), c.tail.size());
        EXPECT_EQ(Strings(got.end() - c.tail.size(), got.end()), c.tail);
        EXPECT_FALSE(IsWindow(h));
        EXPECT_EQ(WindowCount(), 0u);
    }
}

TEST_F(WindowTest, CreationFailsForBadArguments)
{
    EXPECT_FALSE(CreateWindow("NoSuchClass", "", WS_POPUP, 0, 0, 1, 1, HWND{}, HMENU{}, TEST_INSTANCE, nullptr));
    // A child needs a live parent.
    EXPECT_FALSE(Make(WS_CHILD));
    // A handle that is not null but names no window is refused just like a missing parent.
    EXPECT_FALSE(Make(WS_CHILD, HWND(WORD(0x7777))));
    EXPECT_EQ(WindowCount(), 0u);
}

TEST_F(WindowTest, WindowLimitOfTheDesktopRefusesCreation)
{
    // The limit is shared desktop state, so it has to be put back at the end. The checks in
    // between are EXPECTs, which do not leave the test on failure, so the last line is still
    // reached.
    const WORD saved = Desktop().maxWindows;
    Desktop().maxWindows = 3;
    const HWND top = Make(WS_OVERLAPPEDWINDOW);
    // Children count towards the limit too: top, this child and the popup below make three.
    EXPECT_TRUE(Make(WS_CHILD, top));
    const HWND third = Make(WS_POPUP);
    EXPECT_TRUE(third);
    EXPECT_FALSE(Make(WS_POPUP));   // the fourth
    DestroyWindow(third);
    EXPECT_TRUE(Make(WS_POPUP));   // room again
    Desktop().maxWindows = saved;
}

// Overlapped windows get a place and a size from the desktop for CW_USEDEFAULT, while for a popup
// the same value comes out as zero.
TEST_F(WindowTest, DefaultPositionCascadesOverlappedWindowsOnly)
{
    // The zeros for y and height are not used, since the default in x and in width covers both
    // numbers of each pair. The height becomes 450 all the same.
    const HWND a = Make(WS_OVERLAPPEDWINDOW, HWND{}, "", CW_USEDEFAULT, 0, CW_USEDEFAULT, 0);
    const HWND b = Make(WS_OVERLAPPEDWINDOW, HWND{}, "", CW_USEDEFAULT, 0, CW_USEDEFAULT, 0);
    const HWND p = Make(WS_POPUP, HWND{}, "", CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT);
    RECT ra, rb, rp;
    GetWindowRect(a, &ra);
    GetWindowRect(b, &rb);
    GetWindowRect(p, &rp);
    EXPECT_EQ(ra.left, 0);
    EXPECT_EQ(rb.left, 24);   // one caption and one frame further
    EXPECT_EQ(rb.top, 24);
    EXPECT_EQ(ra.right - ra.left, 600);   // three quarters of 800x600
    EXPECT_EQ(ra.bottom - ra.top, 450);
    EXPECT_EQ(rp.left, 0);
    EXPECT_EQ(rp.right, 0);
}

TEST_F(WindowTest, SizableWindowsAreHeldToTheTrackingSizes)
{
    traceReply = [](HWND, UINT m, WPARAM, LPARAM l, LRESULT*) {
        // The limit is written straight into the structure the window manager passed. Only the
        // maximum is changed, so the small window below is still held to the system minimum.
        if (m == WM_GETMINMAXINFO) LParamToPtr<MINMAXINFO>(l)->ptMaxTrackSize = POINT{300, 200};
        return false;
    };
    // Placed at 0,0, so the right and bottom edges equal the width and height: 1000x1000 is cut to
    // 300x200.
    const HWND big = Make(WS_OVERLAPPEDWINDOW, HWND{}, "", 0, 0, 1000, 1000);
    const HWND tiny = Make(WS_OVERLAPPEDWINDOW, HWND{}, "", 0, 0, 5, 5);
    RECT r;
    GetWindowRect(big, &r);
    EXPECT_EQ(r.right, 300);
    EXPECT_EQ(r.bottom, 200);
    GetWindowRect(tiny, &r);
    EXPECT_EQ(r.right, GetSystemMetrics(SM_CXMINTRACK));
    EXPECT_EQ(r.bottom, GetSystemMetrics(SM_CYMINTRACK));
}

// ---------------------------------------------------------------------------
// Destruction

TEST_F(WindowTest, DestroyOrdersOwnedWindowsChildrenAndNcDestroy)
{
    const HWND top = Make(WS_OVERLAPPEDWINDOW);
    const HWND a = Make(WS_CHILD, top);
    const HWND a1 = Make(WS_CHILD, a);
    const HWND b = Make(WS_CHILD, top);
    const HWND owned = Make(WS_POPUP, top);
    // Neither child nor owned, so it has to survive the destruction of top.
    const HWND other = Make(WS_POPUP);
    ASSERT_TRUE(top && a && a1 && b && owned && other);
    ASSERT_EQ(GetWindow(owned, GW_OWNER), top);
    Trace().clear();

    ASSERT_TRUE(DestroyWindow(top));
    std::vector<std::pair<HWND, UINT>> got;
    // Handle and message are kept together in one list, because the order across windows matters
    // here and a list per window would lose it.
    for (const TraceEntry& e : Trace()) got.emplace_back(e.hwnd, e.message);
    // WM_DESTROY runs down the tree, parent before child, and WM_NCDESTROY runs back up, child
    // before parent. So a gets WM_DESTROY before a1, but a1 gets WM_NCDESTROY before a.
    const std::vector<std::pair<HWND, UINT>> expected = {
        {owned, WM_DESTROY}, {owned, WM_NCDESTROY},                       // owned windows go first
        {top, WM_DESTROY},   {a, WM_DESTROY},     {a1, WM_DESTROY}, {b, WM_DESTROY},
        {a1, WM_NCDESTROY},  {a, WM_NCDESTROY},   {b, WM_NCDESTROY}, {top, WM_NCDESTROY},
    };
    EXPECT_EQ(got, expected);
    for (HWND h : {top, a, a1, b, owned}) EXPECT_FALSE(IsWindow(h));
    EXPECT_TRUE(IsWindow(other));
    // The handle is stale by now, and destroying it again reports failure.
    EXPECT_FALSE(DestroyWindow(top));
}

TEST_F(WindowTest, DestroyingAChildNotifiesTheParentFirst)
{
    const HWND top = Make(WS_OVERLAPPEDWINDOW);
    // The parent is never shown, yet the child's own WS_VISIBLE is enough to bring the hiding
    // messages checked below.
    const HWND child = Make(WS_CHILD | WS_VISIBLE, top, "", 0, 0, 10, 10, 42);
    // Created directly, because the extended style that suppresses WM_PARENTNOTIFY has to be
    // passed.
    const HWND quiet = CreateWindowEx(WS_EX_NOPARENTNOTIFY, TRACED_CLASS, "", WS_CHILD, 0, 0, 1, 1, top,
                                      HMENU{}, TEST_INSTANCE, nullptr);
    Trace().clear();
    DestroyWindow(child);
    // Guards the indexing of the first trace entry.
    ASSERT_GE(Trace().size(), 2u);
    EXPECT_EQ(Trace()[0].hwnd, top);
    EXPECT_EQ(Trace()[0].message, WM_PARENTNOTIFY);
    EXPECT_EQ(Trace()[0].wParam, WM_DESTROY);
    EXPECT_EQ(Trace()[0].lParam, LPARAM(MAKELONG(WORD(child), 42)));
    // A visible window is hidden before WM_DESTROY.
    EXPECT_EQ(Names(MessagesOf(child)),
              (Strings{"WM_WINDOWPOSCHANGING", "WM_WINDOWPOSCHANGED", "WM_DESTROY", "WM_NCDESTROY"}));
    Trace().clear();
    DestroyWindow(quiet);
    EXPECT_TRUE(MessagesOf(top).empty());
}

TEST_F(WindowTest, DestroyInsideWmDestroyIsRefused)
{
    // Starts as TRUE so that the check below also fails if the hook never ran.
    BOOL again = TRUE;
    traceReply = [&](HWND h, UINT m, WPARAM, LPARAM, LRESULT*) {
        if (m == WM_DESTROY) again = DestroyWindow(h);
        return false;
    };
    const HWND h = Make(WS_POPUP);
    EXPECT_TRUE(DestroyWindow(h));
    EXPECT_FALSE(again);
    EXPECT_FALSE(IsWindow(h));
}

TEST_F(WindowTest, CloseDestroysThroughDefWindowProc)
{
    const HWND h = Make(WS_OVERLAPPEDWINDOW);
    // The whole chain runs inside this call: WM_SYSCOMMAND leads to WM_CLOSE, and that to
    // destruction. The window is already gone when it returns.
    EXPECT_EQ(TracedProc(h, WM_SYSCOMMAND, SC_CLOSE, 0), 0);
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(Names(MessagesOf(h)),
              (Strings{"WM_SYSCOMMAND", "WM_CLOSE", "WM_DESTROY", "WM_NCDESTROY"}));
}

// ---------------------------------------------------------------------------
// The tree

TEST_F(WindowTest, ZOrderWalksAndRestacking)
{
    const HWND a = Make(WS_POPUP), b = Make(WS_POPUP), c = Make(WS_POPUP);
    auto order = [] {
        std::vector<HWND> out;
        // The desktop's first child is the topmost window, and GW_HWNDNEXT steps downwards from
        // it, so the list runs from top to bottom.
        for (HWND h = GetWindow(GetDesktopWindow(), GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) out.push_back(h);
        return out;
    };
    EXPECT_EQ(order(), (std::vector<HWND>{c, b, a}));   // the newest on top
    EXPECT_EQ(GetWindow(b, GW_HWNDFIRST), c);
    EXPECT_EQ(GetWindow(b, GW_HWNDLAST), a);
    EXPECT_EQ(GetWindow(b, GW_HWNDPREV), c);
    EXPECT_FALSE(GetWindow(c, GW_HWNDPREV));
    EXPECT_FALSE(GetWindow(a, GW_HWNDNEXT));

    BringWindowToTop(a);
    EXPECT_EQ(order(), (std::vector<HWND>{a, c, b}));
    // With SWP_NOMOVE and SWP_NOSIZE the four zeros are ignored and only the place in the order
    // changes.
    SetWindowPos(a, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(order(), (std::vector<HWND>{c, b, a}));
    // Taking c out of c, b, a leaves b, a; putting it back right below b gives b, c, a.
    SetWindowPos(c, b, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);   // after b
    EXPECT_EQ(order(), (std::vector<HWND>{b, c, a}));
    EXPECT_EQ(WindowTopLevels(), order());
    // A window that is no sibling is no place in the order.
    const HWND child = Make(WS_CHILD, a);
    // The child lives under a, not beside c. The call fails and the order stays as it was.
    EXPECT_FALSE(SetWindowPos(c, child, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
    EXPECT_EQ(order(), (std::vector<HWND>{b, c, a}));
}

TEST_F(WindowTest, ChildrenKeepCreationOrderAndOwnedWindowsRiseWithTheirOwner)
{
    const HWND top = Make(WS_OVERLAPPEDWINDOW);
    // A new child goes behind its existing siblings, whereas a new top-level window goes on top of
    // the others.
    const HWND first = Make(WS_CHILD, top), second = Make(WS_CHILD, top);
    EXPECT_EQ(GetWindow(top, GW_CHILD), first);
    EXPECT_EQ(GetWindow(first, GW_HWNDNEXT), second);

    const HWND owned = Make(WS_POPUP, first);   // owned by the child's top-level window
    EXPECT_EQ(GetWindow(owned, GW_OWNER), top);
    // For an owned popup GetParent gives the owner, for a child the real parent.
    EXPECT_EQ(GetParent(owned), top);
    EXPECT_EQ(GetParent(first), top);
    const HWND later = Make(WS_POPUP);
    // The window made last was on top until now. Raising the owner lifts its owned popup as well,
    // which stays above the owner.
    BringWindowToTop(top);
    EXPECT_EQ(WindowTopLevels(), (std::vector<HWND>{owned, top, later}));
}

TEST_F(WindowTest, RelationsAndSetParent)
{
    const HWND a = Make(WS_OVERLAPPEDWINDOW), b = Make(WS_OVERLAPPEDWINDOW);
    const HWND child = Make(WS_CHILD, a, "", 5, 5, 10, 10);
    const HWND grandchild = Make(WS_CHILD, child);
    EXPECT_TRUE(IsChild(a, child));
    EXPECT_TRUE(IsChild(a, grandchild));
    EXPECT_FALSE(IsChild(b, child));
    EXPECT_FALSE(IsChild(child, a));
    EXPECT_EQ(GetParent(a), HWND{});

    // The return value is the former parent, so null means failure. The grandchild moves along, as
    // its link to child is untouched.
    EXPECT_EQ(SetParent(child, b), a);
    EXPECT_EQ(GetParent(child), b);
    EXPECT_TRUE(IsChild(b, grandchild));
    EXPECT_FALSE(GetWindow(a, GW_CHILD));
    // A window cannot become its own descendant's child.
    EXPECT_FALSE(SetParent(child, grandchild));
    EXPECT_EQ(GetParent(child), b);
    EXPECT_EQ(GetWindowWord(child, GWW_HWNDPARENT), WORD(b));
}

TEST_F(WindowTest, EnumChildWindowsVisitsAllDescendantsInOrder)
{
    const HWND top = Make(WS_OVERLAPPEDWINDOW);
    const HWND a = Make(WS_CHILD, top), a1 = Make(WS_CHILD, a), b = Make(WS_CHILD, top);
    std::vector<HWND> seen;
    // A lambda without captures converts to the plain procedure pointer the call needs, so the
    // vector travels through the LPARAM.
    auto collect = [](HWND h, LPARAM l) noexcept -> BOOL {
        auto* v = LParamToPtr<std::vector<HWND>>(l);
        v->push_back(h);
        // The limit of ten ends the walk if it should ever go round in circles; three windows
        // never reach it.
        return v->size() < 10;
    };
    EXPECT_TRUE(EnumChildWindows(top, collect, PtrToLParam(&seen)));
    // Depth first: a window's own children come before its next sibling, so a1 stands between a
    // and b.
    EXPECT_EQ(seen, (std::vector<HWND>{a, a1, b}));

    auto stopAtFirst = [](HWND h, LPARAM l) noexcept -> BOOL {
        LParamToPtr<std::vector<HWND>>(l)->push_back(h);
        return FALSE;
    };
    seen.clear();
    // A FALSE from the procedure ends the walk and becomes the result of the call.
    EXPECT_FALSE(EnumChildWindows(top, stopAtFirst, PtrToLParam(&seen)));
    EXPECT_EQ(seen.size(), 1u);

    // A procedure that destroys windows is handed no dead one.
    auto destroyer = [](HWND h, LPARAM l) noexcept -> BOOL {
        LParamToPtr<std::vector<HWND>>(l)->push_back(h);
        DestroyWindow(h);
        return TRUE;
    };
    seen.clear();
    // Destroying a takes a1 with it, so the walk has to skip a1 and go on with b.
    EnumChildWindows(top, destroyer, PtrToLParam(&seen));
    EXPECT_EQ(seen, (std::vector<HWND>{a, b}));
    EXPECT_FALSE(GetWindow(top, GW_CHILD));
}

// ---------------------------------------------------------------------------
// Tasks

constexpr HTASK TASK_A{WORD(0x31)}, TASK_B{WORD(0x32)}, TASK_C{WORD(0x33)};

TEST_F(WindowTest, FindWindowLooksAcrossTasksAtTopLevelWindowsOnly)
{
    // One thread plays several tasks in turn: windows created from here on belong to the task
    // bound last.
    TaskBindThread(TASK_A);
    WNDCLASS wc{};
    wc.lpfnWndProc = TracedProc;
    wc.hInstance = OTHER_INSTANCE;
    wc.lpszClassName = "Frame";
    ASSERT_TRUE(RegisterClass(&wc));
    const HWND frame = CreateWindow("Frame", "Fotrel Pro", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, HWND{},
                                    HMENU{}, OTHER_INSTANCE, nullptr);
    const HWND inner = CreateWindow("Frame", "Inner", WS_CHILD, 0, 0, 30, 20, frame, HMENU{},
                                    OTHER_INSTANCE, nullptr);
    TaskBindThread(TASK_B);
    const HWND mine = Make(WS_POPUP, HWND{}, "Mine");

    // This task owns no window, so whatever is found belongs to another task.
    TaskBindThread(TASK_C);
    // Class names and titles match without regard to case.
    EXPECT_EQ(FindWindow("FRAME", nullptr), frame);
    EXPECT_EQ(FindWindow(nullptr, "fotrel pro"), frame);
    EXPECT_EQ(FindWindow("Frame", "Fotrel Pro"), frame);
    EXPECT_EQ(FindWindow(TRACED_CLASS, nullptr), mine);
    EXPECT_FALSE(FindWindow(nullptr, "Inner"));   // a child is not found
    // Both exist, but on different windows, and one window has to match both.
    EXPECT_FALSE(FindWindow("Frame", "Mine"));
    EXPECT_FALSE(FindWindow("NoClass", nullptr));
    // A class atom may stand in for the name: it is passed as a pointer whose value is just the
    // atom, with the upper bits zero.
    const ATOM atom = ATOM(GetClassWord(frame, GCW_ATOM));
    EXPECT_EQ(FindWindow(reinterpret_cast<LPCSTR>(uintptr_t(atom)), nullptr), frame);

    EXPECT_EQ(GetWindowTask(frame), TASK_A);
    EXPECT_EQ(GetWindowTask(inner), TASK_A);
    EXPECT_EQ(WindowOwnerTask(mine), TASK_B);
    EXPECT_FALSE(GetWindowTask(HWND(WORD(0x7777))));
}

TEST_F(WindowTest, EndingTaskLeavesNoWindowAndNoClass)
{
    // The host is made under a different task, so it has to outlive the task that ends below.
    TaskBindThread(TASK_B);
    const HWND host = Make(WS_OVERLAPPEDWINDOW, HWND{}, "host");

    TaskBindThread(TASK_A);
    WNDCLASS wc{};
    wc.lpfnWndProc = TracedProc;
    wc.hInstance = OTHER_INSTANCE;
    wc.lpszClassName = "Private";
    ASSERT_TRUE(RegisterClass(&wc));
    const HWND top = CreateWindow("Private", "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100, HWND{},
                                  HMENU{}, OTHER_INSTANCE, nullptr);
    const HWND child = Make(WS_CHILD, top);
    const HWND guest = Make(WS_CHILD, host);   // a child in another task's window
    ASSERT_TRUE(top && child && guest);
    // The guest counts for the task that created it, not for the owner of its parent.
    EXPECT_EQ(WindowCountOfTask(TASK_A), 3u);

    // Runs the cleanup for the end of a task while the thread goes on, still bound to that task,
    // so the results can be checked afterwards.
    TaskRunExitHooks(TASK_A);
    EXPECT_EQ(WindowCountOfTask(TASK_A), 0u);
    for (HWND h : {top, child, guest}) EXPECT_FALSE(IsWindow(h));
    EXPECT_TRUE(IsWindow(host));
    EXPECT_FALSE(GetWindow(host, GW_CHILD));
    // The guest was destroyed in the regular way, with messages to its procedure, and not just
    // dropped from the tables.
    EXPECT_EQ(MessagesOf(guest).back(), UINT(WM_NCDESTROY));
    WNDCLASS info{};
    EXPECT_FALSE(GetClassInfo(OTHER_INSTANCE, "Private", &info));
    // The classes of tasks still running stay.
    EXPECT_TRUE(GetClassInfo(TEST_INSTANCE, TRACED_CLASS, &info));
}

TEST_F(WindowTest, DesktopResetDropsEverything)
{
    Make(WS_OVERLAPPEDWINDOW);
    const HWND desktop = GetDesktopWindow();
    EXPECT_TRUE(desktop);
    // The desktop window exists by now but is not counted.
    EXPECT_EQ(WindowCount(), 1u);
    DesktopRunResetHooks();
    EXPECT_EQ(WindowCount(), 0u);
    WNDCLASS info{};
    EXPECT_FALSE(GetClassInfo(TEST_INSTANCE, TRACED_CLASS, &info));
    // The desktop window comes back on demand, with the desktop's size.
    RECT r;
    // The handle is fetched anew, since the one taken before the reset belongs to the earlier
    // desktop window.
    GetWindowRect(GetDesktopWindow(), &r);
    EXPECT_EQ(r.right, 800);
    EXPECT_EQ(r.bottom, 600);
}
