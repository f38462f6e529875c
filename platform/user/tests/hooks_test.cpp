// Hook chains: keyboard hooks of two tasks in one chain, discarding keys, the older calls, message filters and cleanup.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop_fixture.h"

namespace {

std::vector<std::string> calls;

HHOOK hookA = 0, hookB = 0;

// Task A's hook sees every key and passes it on; F1 it swallows.
LRESULT HookA(int16_t code, WPARAM vk, LPARAM data) noexcept
{
    calls.push_back("A " + std::to_string(vk) + " " + std::to_string(GetCurrentTask() ? 1 : 0));
    if (code == HC_ACTION && vk == VK_F1) return 1;
    return CallNextHookEx(hookA, code, vk, data);
}

LRESULT HookB(int16_t code, WPARAM vk, LPARAM data) noexcept
{
    calls.push_back("B " + std::to_string(vk));
    return CallNextHookEx(hookB, code, vk, data) + (vk == VK_F2 ? 10 : 0);
}

// A task that installs a hook and then waits for messages until told to quit.
int HookTask(HOOKPROC proc, HHOOK* out) noexcept
{
    *out = SetWindowsHookEx(WH_KEYBOARD, proc, HINSTANCE{}, HTASK{});
    MSG m{};
    while (GetMessage(&m, HWND{}, 0, 0)) DispatchMessage(&m);
    return 0;
}

class HooksTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        calls.clear();
        hookA = hookB = 0;
    }
};

TEST_F(HooksTest, KeyboardHooksOfTwoTasksFormOneChainNewestFirst)
{
    const HTASK a = StartTask("HOOKA", [] { return HookTask(HookA, &hookA); });
    const HTASK b = StartTask("HOOKB", [] { return HookTask(HookB, &hookB); });
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(RunUntilIdle());
    ASSERT_TRUE(hookA && hookB);
    EXPECT_NE(hookA, hookB);

    // Run here, on the test task's thread, as the input routing does for
    // the task that takes the key.
    EXPECT_EQ(HookRunKeyboard(VK_F2, 1), 10);
    EXPECT_EQ(calls, (std::vector<std::string>{"B 113", "A 113 1"}));
    calls.clear();
    // A discards F1; B still sees it first and passes A's answer on.
    EXPECT_NE(HookRunKeyboard(VK_F1, 1), 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"B 112", "A 112 1"}));

    // When B's task ends its hook leaves the chain; A's stays.
    PostAppMessage(b, WM_QUIT, 0, 0);
    ASSERT_TRUE(RunUntilIdle());
    calls.clear();
    EXPECT_EQ(HookRunKeyboard(VK_F3, 1), 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"A 114 1"}));
    EXPECT_FALSE(UnhookWindowsHookEx(hookB));
    EXPECT_TRUE(UnhookWindowsHookEx(hookA));
    calls.clear();
    EXPECT_EQ(HookRunKeyboard(VK_F3, 1), 0);
    EXPECT_TRUE(calls.empty());
    PostAppMessage(a, WM_QUIT, 0, 0);
    ASSERT_TRUE(RunUntilIdle());
}

HOOKPROC oldNext = nullptr;
LRESULT OldStyle(int16_t code, WPARAM vk, LPARAM data) noexcept
{
    calls.push_back("old " + std::to_string(vk));
    return DefHookProc(code, vk, data, &oldNext);
}

// A window of another task that counts the key-downs it receives.
int keysSeen = 0;
HTASK hookRanIn{};
LRESULT CountKeys(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    if (message == WM_KEYDOWN) ++keysSeen;
    return DefWindowProc(hwnd, message, wParam, lParam);
}
LRESULT SwallowF1(int16_t code, WPARAM vk, LPARAM data) noexcept
{
    hookRanIn = GetCurrentTask();
    if (code == HC_ACTION && vk == VK_F1) return 1;
    return CallNextHookEx(hookA, code, vk, data);
}

TEST_F(HooksTest, KeysLeavingTheHardwareQueuePassTheHookOnTheTakingTasksThread)
{
    keysSeen = 0;
    hookRanIn = HTASK{};
    hookA = SetWindowsHookEx(WH_KEYBOARD, SwallowF1, HINSTANCE{}, HTASK{});
    static HWND target;
    const HTASK reader = StartTask("READER", [] {
        WNDCLASS wc{};
        wc.lpfnWndProc = CountKeys;
        wc.hInstance = HINSTANCE(WORD(0x300));
        wc.lpszClassName = "KeyCounter";
        RegisterClass(&wc);
        target = CreateWindow("KeyCounter", "Keys", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, HWND{},
                              HMENU{}, HINSTANCE(WORD(0x300)), nullptr);
        SetFocus(target);
        MSG m{};
        while (GetMessage(&m, HWND{}, 0, 0)) DispatchMessage(&m);
        return 0;
    });
    ASSERT_TRUE(RunUntilIdle());
    for (WORD vk : {WORD(VK_F1), WORD(VK_F2)}) {
        HardwareEvent e;
        e.kind = HardwareKind::Key;
        e.vk = vk;
        e.down = true;
        HardwareInputPush(e);
        e.down = false;
        HardwareInputPush(e);
    }
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(hookRanIn, reader);
    EXPECT_EQ(keysSeen, 1);   // F1 was discarded
    UnhookWindowsHookEx(hookA);
    PostAppMessage(reader, WM_QUIT, 0, 0);
    ASSERT_TRUE(RunUntilIdle());
}

TEST_F(HooksTest, TheOlderCallsChainThroughTheProcedureTheyReturn)
{
    hookA = SetWindowsHookEx(WH_KEYBOARD, HookA, HINSTANCE{}, HTASK{});
    oldNext = SetWindowsHook(WH_KEYBOARD, OldStyle);
    EXPECT_EQ(oldNext, HookA);
    EXPECT_NE(HookRunKeyboard(VK_F1, 1), 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"old 112", "A 112 1"}));
    EXPECT_TRUE(UnhookWindowsHook(WH_KEYBOARD, OldStyle));
    EXPECT_FALSE(UnhookWindowsHook(WH_KEYBOARD, OldStyle));
    // A procedure no longer hooked is not called through DefHookProc.
    UnhookWindowsHookEx(hookA);
    calls.clear();
    EXPECT_EQ(DefHookProc(HC_ACTION, VK_F1, 0, &oldNext), 0);
    EXPECT_TRUE(calls.empty());
}

int filtered = 0;
LRESULT Filter(int16_t code, WPARAM, LPARAM lParam) noexcept
{
    const MSG* m = LParamToPtr<const MSG>(lParam);
    if (code == MSGF_MENU && m && m->message == WM_USER + 5) {
        ++filtered;
        return 1;
    }
    return 0;
}

TEST_F(HooksTest, MessageFiltersSeeTheirTasksModalLoopsOnly)
{
    filtered = 0;
    const HHOOK h = SetWindowsHookEx(WH_MSGFILTER, Filter, HINSTANCE{}, HTASK{});
    ASSERT_TRUE(h);
    MSG m{};
    m.message = WM_USER + 5;
    EXPECT_TRUE(CallMsgFilter(&m, MSGF_MENU));
    m.message = WM_USER + 6;
    EXPECT_FALSE(CallMsgFilter(&m, MSGF_MENU));
    // Another task's loops do not reach this task's filter.
    static BOOL otherResult;
    otherResult = TRUE;
    StartTask("OTHER", [] {
        MSG x{};
        x.message = WM_USER + 5;
        otherResult = CallMsgFilter(&x, MSGF_MENU);
        return 0;
    });
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_FALSE(otherResult);
    EXPECT_EQ(filtered, 1);
    EXPECT_TRUE(UnhookWindowsHookEx(h));
}

TEST_F(HooksTest, HookTypesThatDoNotExistHereAreRefused)
{
    for (int16_t type : std::initializer_list<int16_t>{WH_JOURNALRECORD, WH_JOURNALPLAYBACK, WH_CBT, WH_MOUSE, 42}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(SetWindowsHookEx(type, HookA, HINSTANCE{}, HTASK{}), 0u);
    }
    EXPECT_EQ(SetWindowsHookEx(WH_KEYBOARD, nullptr, HINSTANCE{}, HTASK{}), 0u);
    EXPECT_EQ(CallNextHookEx(0x1234, HC_ACTION, 0, 0), 0);
}

}  // namespace
