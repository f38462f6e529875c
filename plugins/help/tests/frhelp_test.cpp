// FRHELP: F1 through the desktop-wide hook to the editor's frame, the plug-in window table and its close broadcast.
#include <gtest/gtest.h>

#include <vector>

#include "desktop_fixture.h"
#include "help.h"

namespace {

struct Seen {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};
std::vector<Seen> seen;

const char CLASS[] = "FrhTest";
const HINSTANCE WINDOW_INSTANCE = HINSTANCE(WORD(0x300));   // the windows' instance in every task

LRESULT RecordProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept
{
    if (msg == WM_CHAR || msg == WM_COMMAND) seen.push_back({hwnd, msg, wParam, lParam});
    if (msg == WM_CLOSE) {
        DestroyWindow(hwnd);
        return 0;
    }
    if (msg == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

HWND MakeWindow(const char* title = "w") noexcept
{
    WNDCLASS wc{};
    wc.lpfnWndProc = RecordProc;
    wc.hInstance = WINDOW_INSTANCE;
    wc.lpszClassName = CLASS;
    RegisterClass(&wc);
    return CreateWindow(CLASS, title, WS_OVERLAPPEDWINDOW, 0, 0, 100, 80, HWND{}, HMENU{}, WINDOW_INSTANCE, nullptr);
}

constexpr char FRHELP_PATH[] = "C:\\FOTREL\\FRHELP.DLL";
constexpr LPARAM F1_DOWN = 0x003B0001;     // repeat 1, scan code 0x3B
constexpr LPARAM F1_REPEAT = 0x403B0001;   // previous state down
constexpr LPARAM F1_UP = 0xC03B0001;       // released

// What the editor-like task did at start.
struct EditorTask {
    HWND frame{};
    HINSTANCE library{};
    HINSTANCE hookResult{};
    bool unhookOnUser = false;
    BOOL unhookResult = -1;
};
EditorTask editor;

// Loads FRHELP, hooks F1 to its frame through the exports found by name, and
// runs a message loop; WM_USER makes it call UNHOOKKBHOOK.
int EditorMain() noexcept
{
    editor.frame = MakeWindow("Editor");
    editor.library = LoadLibrary(FRHELP_PATH);
    auto setHook = reinterpret_cast<frhelp::SetKbHookProc>(GetProcAddress(editor.library, "SETKBHOOK"));
    auto unhook = reinterpret_cast<frhelp::UnhookKbHookProc>(
        GetProcAddress(editor.library, MAKEINTRESOURCE(frhelp::ORD_UNHOOKKBHOOK)));
    if (!setHook || !unhook) return 1;
    editor.hookResult = setHook(editor.frame);
    MSG m{};
    while (GetMessage(&m, HWND{}, 0, 0)) {
        if (m.message == WM_USER) {
            editor.unhookResult = unhook();
            continue;
        }
        DispatchMessage(&m);
    }
    FreeLibrary(editor.library);
    return 0;
}

class FrhelpTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        frhelp::RegisterModule();
        seen.clear();
        editor = EditorTask{};
    }

    // The test task's own load, so that the library outlives the editor task.
    HINSTANCE LoadHere()
    {
        const HINSTANCE lib = LoadLibrary(FRHELP_PATH);
        EXPECT_GE(WORD(lib), 32);
        return lib;
    }

    HTASK StartEditor()
    {
        const HTASK t = StartTask("EDITOR", [] { return EditorMain(); });
        EXPECT_TRUE(RunUntilIdle());
        EXPECT_GE(WORD(editor.library), 32);
        EXPECT_EQ(editor.hookResult, editor.library);
        return t;
    }

    static std::vector<Seen> Chars()
    {
        std::vector<Seen> out;
        for (const Seen& s : seen)
            if (s.msg == WM_CHAR) out.push_back(s);
        return out;
    }

    // Drains the test task's queue so posted commands reach RecordProc.
    static void Pump()
    {
        MSG m{};
        while (PeekMessage(&m, HWND{}, 0, 0, PM_REMOVE | PM_NOYIELD)) DispatchMessage(&m);
    }
};

TEST_F(FrhelpTest, FirstF1DownReachesTheFrameOfAnotherTaskAsWmChar)
{
    const HTASK task = StartEditor();
    ASSERT_TRUE(task);
    EXPECT_EQ(frhelp::PXMISC(frhelp::PXMISC_GET_WINDOW, 0, 0, 0), WORD(editor.frame));

    // The hook runs on this task's thread, as it does for whichever task takes the key.
    HookRunKeyboard(VK_F1, F1_DOWN);
    ASSERT_EQ(Chars().size(), 1u);
    EXPECT_EQ(Chars()[0].hwnd, editor.frame);
    EXPECT_EQ(Chars()[0].wParam, WPARAM(0x70));
    EXPECT_EQ(Chars()[0].lParam, MAKELPARAM(WORD(editor.library), 0));

    // Held down, released, another key or a negative code: nothing more.
    HookRunKeyboard(VK_F1, F1_REPEAT);
    HookRunKeyboard(VK_F1, F1_UP);
    HookRunKeyboard(VK_F2, F1_DOWN);
    frhelp::F1KEYFILTER(-1, VK_F1, F1_DOWN);
    EXPECT_EQ(Chars().size(), 1u);

    PostMessage(editor.frame, WM_CLOSE, 0, 0);
    ASSERT_TRUE(RunUntilIdle());
}

TEST_F(FrhelpTest, F1TypedIntoAPlugInWindowReachesTheEditorOnceWhileHeld)
{
    StartEditor();
    static HWND pluginWindow{};
    const HTASK plugin = StartTask("PLUGIN", [] {
        pluginWindow = MakeWindow("Plugin");
        ShowWindow(pluginWindow, SW_SHOWNORMAL);
        SetFocus(pluginWindow);
        MSG m{};
        while (GetMessage(&m, HWND{}, 0, 0)) {
            TranslateMessage(&m);
            DispatchMessage(&m);
        }
        return 0;
    });
    ASSERT_TRUE(RunUntilIdle());
    // Pressed, held (a second down is a repeat), released.
    for (bool down : {true, true, false}) {
        HardwareEvent e;
        e.kind = HardwareKind::Key;
        e.vk = VK_F1;
        e.scan = 0x3B;
        e.down = down;
        HardwareInputPush(e);
    }
    ASSERT_TRUE(RunUntilIdle());
    const std::vector<Seen> chars = Chars();
    ASSERT_EQ(chars.size(), 1u);
    EXPECT_EQ(chars[0].hwnd, editor.frame);
    EXPECT_EQ(chars[0].lParam, MAKELPARAM(WORD(editor.library), 0));
    PostMessage(pluginWindow, WM_CLOSE, 0, 0);
    PostMessage(editor.frame, WM_CLOSE, 0, 0);
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(LeftoversOf(plugin).windows, 0u);
}

TEST_F(FrhelpTest, FilterPassesTheKeyOnToTheRestOfTheChain)
{
    static int older = 0;
    older = 0;
    const HHOOK mine = SetWindowsHookEx(
        WH_KEYBOARD, [](int16_t, WPARAM, LPARAM) noexcept -> LRESULT { ++older; return 5; }, HINSTANCE{}, HTASK{});
    ASSERT_TRUE(mine);
    StartEditor();
    // The older hook still sees F1 and its answer comes back through the filter.
    EXPECT_EQ(HookRunKeyboard(VK_F1, F1_DOWN), 5);
    EXPECT_EQ(older, 1);
    EXPECT_EQ(Chars().size(), 1u);
    PostMessage(editor.frame, WM_CLOSE, 0, 0);
    ASSERT_TRUE(RunUntilIdle());
    UnhookWindowsHookEx(mine);
}

TEST_F(FrhelpTest, NoHookIsLeftAfterUnhookOrTaskEnd)
{
    const HINSTANCE lib = LoadHere();
    auto filter = reinterpret_cast<HOOKPROC>(GetProcAddress(lib, "F1KeyFilter"));
    ASSERT_EQ(filter, &frhelp::F1KEYFILTER);   // looked up by name ignoring case

    // Unhooked by the editor: F1 no longer reaches it, and a second unhook finds nothing.
    StartEditor();
    PostMessage(editor.frame, WM_USER, 0, 0);
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(editor.unhookResult, TRUE);
    HookRunKeyboard(VK_F1, F1_DOWN);
    EXPECT_TRUE(Chars().empty());
    EXPECT_FALSE(UnhookWindowsHook(WH_KEYBOARD, filter));
    PostMessage(editor.frame, WM_CLOSE, 0, 0);
    ASSERT_TRUE(RunUntilIdle());

    // An editor that ends without unhooking takes its hook with it.
    editor = EditorTask{};
    StartEditor();
    PostMessage(editor.frame, WM_CLOSE, 0, 0);
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_FALSE(UnhookWindowsHook(WH_KEYBOARD, filter));
    HookRunKeyboard(VK_F1, F1_DOWN);
    EXPECT_TRUE(Chars().empty());

    // Setting the hook twice moves it: one filter in the chain, one WM_CHAR per press.
    const HWND a = MakeWindow(), b = MakeWindow();
    EXPECT_EQ(frhelp::SETKBHOOK(a), lib);
    EXPECT_EQ(frhelp::SETKBHOOK(b), lib);
    HookRunKeyboard(VK_F1, F1_DOWN);
    ASSERT_EQ(Chars().size(), 1u);
    EXPECT_EQ(Chars()[0].hwnd, b);
    EXPECT_TRUE(frhelp::UNHOOKKBHOOK());
    EXPECT_FALSE(frhelp::UNHOOKKBHOOK());
    DestroyWindow(a);
    DestroyWindow(b);
    FreeLibrary(lib);
}

TEST_F(FrhelpTest, SimpleRequestsFollowTheirTable)
{
    // Not loaded: every request is refused.
    EXPECT_EQ(frhelp::PXMISC(frhelp::PXMISC_QUERY, 1, 0, 0), 0);
    EXPECT_FALSE(frhelp::SETKBHOOK(HWND(WORD(1))));

    const HINSTANCE lib = LoadHere();
    struct Case {
        WORD type, a, value;
        WORD result;
    };
    const Case cases[] = {
        {1, 1, 0, 1},       {1, 2, 0, 1},       {1, 3, 0, 1},    {1, 4, 0, 1},          {1, 1000, 0, 1},
        {1, 1001, 0, 1},    {1, 5, 0, 0},       {1, 0, 0, 0},    {3, 0, 0, 0},          // value 0 at load
        {1001, 1000, 7, 0}, {3, 0, 0, 0},       // wrong a: not set
        {1001, 1001, 4353, 1}, {3, 0, 0, 4353}, {2, 0, 0, 0},    {1000, 999, 0, 0},     {6, 0, 0, 0},
        {0, 0, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(frhelp::PXMISC(c.type, c.a, c.value, 0), c.result) << c.type << " " << c.a << " " << c.value;

    // Another loader sees the same value: the data is the library's, not the task's.
    static WORD other = 0;
    StartTask("OTHER", [] {
        const HINSTANCE l = LoadLibrary(FRHELP_PATH);
        auto px = reinterpret_cast<frhelp::PxMiscProc>(GetProcAddress(l, MAKEINTRESOURCE(frhelp::ORD_PXMISC)));
        other = px ? px(3, 0, 0, 0) : 0;
        FreeLibrary(l);
        return 0;
    });
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(other, 4353);
    FreeLibrary(lib);
}

TEST_F(FrhelpTest, RegistrationAddsUpdatesAndRemoves)
{
    const HINSTANCE lib = LoadHere();
    const HWND w = MakeWindow();
    WORD used = 0;
    frhelp::SlotView slots[frhelp::TABLE_SLOTS];

    EXPECT_EQ(frhelp::PXMISC(4, WORD(w), 1018, 0), 0);   // removing what is not there
    EXPECT_EQ(frhelp::PXMISC(4, 0, 1018, 1), 0);         // no window
    EXPECT_EQ(frhelp::PXMISC(4, WORD(w), 1018, 1), 1);
    EXPECT_EQ(frhelp::PXMISC(4, WORD(w), 2000, 0x10000), 1);   // any non-zero 32-bit flag updates
    ASSERT_TRUE(frhelp::TableSnapshot(&used, slots));
    EXPECT_EQ(used, 1);
    EXPECT_EQ(slots[0].window, w);
    EXPECT_EQ(slots[0].command, 2000);
    EXPECT_EQ(frhelp::PXMISC(4, WORD(w), 0, 0), 1);
    ASSERT_TRUE(frhelp::TableSnapshot(&used, slots));
    EXPECT_EQ(used, 0);
    EXPECT_FALSE(slots[0].window);
    EXPECT_EQ(frhelp::PXMISC(4, WORD(w), 0, 0), 0);

    // A dead window, or a window of another task, is not taken.
    const HWND dead = MakeWindow();
    DestroyWindow(dead);
    EXPECT_EQ(frhelp::PXMISC(4, WORD(dead), 1018, 1), 0);
    StartEditor();
    EXPECT_EQ(frhelp::PXMISC(4, WORD(editor.frame), 1018, 1), 0);
    PostMessage(editor.frame, WM_CLOSE, 0, 0);
    ASSERT_TRUE(RunUntilIdle());
    DestroyWindow(w);
    FreeLibrary(lib);
}

TEST_F(FrhelpTest, AFullTableRefusesBothAdditionAndRemovalUntilASlotGoesStale)
{
    const HINSTANCE lib = LoadHere();
    std::vector<HWND> windows;
    for (int i = 0; i < frhelp::TABLE_SLOTS; ++i) {
        windows.push_back(MakeWindow());
        ASSERT_EQ(frhelp::PXMISC(4, WORD(windows.back()), WORD(100 + i), 1), 1) << i;
    }
    const HWND extra = MakeWindow();
    EXPECT_EQ(frhelp::PXMISC(4, WORD(extra), 1018, 1), 0);
    EXPECT_EQ(frhelp::PXMISC(4, WORD(windows[3]), 0, 0), 0);
    EXPECT_EQ(frhelp::PXMISC(4, WORD(windows[3]), 555, 1), 0);

    // A destroyed window's slot is freed by the next request and reused.
    DestroyWindow(windows[5]);
    EXPECT_EQ(frhelp::PXMISC(4, WORD(extra), 1018, 1), 1);
    WORD used = 0;
    frhelp::SlotView slots[frhelp::TABLE_SLOTS];
    ASSERT_TRUE(frhelp::TableSnapshot(&used, slots));
    EXPECT_EQ(used, frhelp::TABLE_SLOTS);
    EXPECT_EQ(slots[5].window, extra);
    EXPECT_EQ(slots[5].command, 1018);
    for (HWND h : windows) DestroyWindow(h);
    DestroyWindow(extra);
    FreeLibrary(lib);
}

TEST_F(FrhelpTest, CloseBroadcastPostsOnceToEachLiveWindowInSlotOrder)
{
    const HINSTANCE lib = LoadHere();
    // A plug-in task registers its window with PLUGCMD_CLOSE and ends when it comes.
    static HWND plugin{};
    static WORD pluginRegistered = 0;
    plugin = HWND{};
    const HTASK pluginTask = StartTask("PLUGIN", [] {
        const HINSTANCE l = LoadLibrary(FRHELP_PATH);
        plugin = MakeWindow("Plugin");
        pluginRegistered = frhelp::PXMISC(4, WORD(plugin), frhelp::PLUGCMD_CLOSE, 1);
        MSG m{};
        while (GetMessage(&m, HWND{}, 0, 0)) {
            if (m.message == WM_COMMAND && m.wParam == frhelp::PLUGCMD_CLOSE) DestroyWindow(plugin);
            else DispatchMessage(&m);
        }
        FreeLibrary(l);
        return 0;
    });
    ASSERT_TRUE(pluginTask);
    ASSERT_TRUE(RunUntilIdle());
    ASSERT_EQ(pluginRegistered, 1);

    const HWND first = MakeWindow(), gone = MakeWindow(), last = MakeWindow();
    ASSERT_EQ(frhelp::PXMISC(4, WORD(first), 77, 1), 1);
    ASSERT_EQ(frhelp::PXMISC(4, WORD(gone), 78, 1), 1);
    ASSERT_EQ(frhelp::PXMISC(4, WORD(last), 79, 1), 1);
    DestroyWindow(gone);

    EXPECT_EQ(frhelp::PXMISC(1000, 999, 0, 0), 0);
    Pump();
    EXPECT_TRUE(seen.empty());

    EXPECT_EQ(frhelp::PXMISC(1000, 1000, 0, 0), 1);
    Pump();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].hwnd, first);
    EXPECT_EQ(seen[0].wParam, WPARAM(77));
    EXPECT_EQ(seen[0].lParam, 0);
    EXPECT_EQ(seen[1].hwnd, last);
    EXPECT_EQ(seen[1].wParam, WPARAM(79));
    // The plug-in got its close command and ended.
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_FALSE(IsWindow(plugin));
    const Leftovers left = LeftoversOf(pluginTask);
    EXPECT_EQ(left.windows, 0u);

    DestroyWindow(first);
    DestroyWindow(last);
    FreeLibrary(lib);
}

}  // namespace
