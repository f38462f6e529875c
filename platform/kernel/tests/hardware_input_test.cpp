// The hardware input queue: arrival order and times, key state, thread-safe pushes, and routed input in the retrieval order.
#include <thread>
#include <vector>

#include "desktop_fixture.h"

namespace {

// Pushes hardware events and checks when they leave the queue, what state they change on leaving,
// and how they reach a task as messages. Events wait until the clock reaches their time, and key
// and cursor state change on the pop, not on the push. For the message test a small router,
// installed for the length of a scope, turns queued keys into WM_KEYDOWN or WM_KEYUP for one
// window of one task.
class HardwareInputTest : public DesktopTest {};

// The default time of 0 makes an event due at once, as the clock starts at 0.
HardwareEvent Key(WORD vk, bool down, uint64_t time = 0)
{
    HardwareEvent e{};
    e.kind = HardwareKind::Key;
    e.vk = vk;
    e.down = down;
    e.time = time;
    return e;
}

TEST_F(HardwareInputTest, EventsLeaveInTimeOrderOnlyWhenDue)
{
    HardwareInputPush(Key('B', true, 200));
    HardwareInputPush(Key('A', true, 100));
    HardwareInputPush(Key('C', true, 200));   // same time: after B
    EXPECT_EQ(HardwareInputCount(), 3u);
    HardwareEvent e{};
    EXPECT_FALSE(HardwareInputPop(&e));       // none is due at 0
    uint64_t next = 0;
    ASSERT_TRUE(HardwareInputNextTime(&next));
    EXPECT_EQ(next, 100u);
    AdvanceClock(200);
    std::vector<WORD> order;
    while (HardwareInputPop(&e)) order.push_back(e.vk);
    EXPECT_EQ(order, (std::vector<WORD>{'A', 'B', 'C'}));
    EXPECT_TRUE(HardwareInputKeyDown('A'));
    EXPECT_TRUE(HardwareInputKeyToggled('A'));
}

TEST_F(HardwareInputTest, KeyStateAndCursorFollowEventsAsTheyLeave)
{
    HardwareInputPush(Key(0x14, true));   // Caps Lock pressed and released twice
    HardwareInputPush(Key(0x14, false));
    HardwareEvent move{};
    move.kind = HardwareKind::MouseMove;
    move.x = 40;
    move.y = 50;
    HardwareInputPush(move);
    EXPECT_FALSE(HardwareInputKeyToggled(0x14));   // not taken yet
    // A null pointer drops the event's data, but the pop still applies its effect on key state and
    // cursor.
    while (HardwareInputPop(nullptr)) {
    }
    // The press switches the toggle on, and the release clears only the down state.
    EXPECT_TRUE(HardwareInputKeyToggled(0x14));
    EXPECT_FALSE(HardwareInputKeyDown(0x14));
    EXPECT_EQ(HardwareInputCursor().x, 40);
    EXPECT_EQ(HardwareInputCursor().y, 50);
}

TEST_F(HardwareInputTest, PushesFromManyThreadsAreAllKept)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 250; ++i) HardwareInputPush(Key('X', i % 2 == 0));
        });
    for (auto& t : threads) t.join();
    // Four threads push 250 events each, so a push lost to a race would leave fewer than 1000.
    EXPECT_EQ(HardwareInputCount(), 1000u);
    HardwareInputClear();
    EXPECT_EQ(HardwareInputCount(), 0u);
}

// A router that gives every key to one window of the test task.
HWND keyTarget;
HTASK keyTask;
bool RouterHas(HTASK task, HWND filter, UINT msgMin, UINT msgMax) noexcept
{
    HardwareEvent e{};
    // Both limits 0 mean no filter; otherwise the range must span both key messages, so a filter
    // for WM_KEYDOWN alone finds nothing here.
    const bool range = (msgMin == 0 && msgMax == 0) || (msgMin <= WM_KEYDOWN && WM_KEYUP <= msgMax);
    return task == keyTask && (!filter || filter == keyTarget) && range && HardwareInputPeek(&e);
}
bool RouterTake(HTASK task, HWND filter, UINT msgMin, UINT msgMax, bool remove, MSG* out) noexcept
{
    HardwareEvent e{};
    if (!RouterHas(task, filter, msgMin, msgMax)) return false;
    // Only a removing call pops; a plain peek leaves the event queued and the key state unchanged.
    if (!(remove ? HardwareInputPop(&e) : HardwareInputPeek(&e))) return false;
    *out = MSG{keyTarget, UINT(e.down ? WM_KEYDOWN : WM_KEYUP), e.vk, 0, DWORD(e.time), POINT{}};
    return true;
}
const HardwareInputRouter keyRouter{RouterHas, RouterTake};

struct RouterScope {
    RouterScope() { HardwareInputSetRouter(&keyRouter); }
    // The destructor takes the router out even when a failed ASSERT leaves the test early, so
    // later tests do not inherit it.
    ~RouterScope() { HardwareInputSetRouter(nullptr); }
};

LRESULT PlainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept
{
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

TEST_F(HardwareInputTest, RoutedInputComesAfterPostedMessagesAndScheduledInputMovesTheClock)
{
    WNDCLASS wc{};
    wc.lpfnWndProc = PlainProc;
    wc.lpszClassName = "Plain";
    UserRegisterSystemClass(&wc);
    keyTarget = CreateWindow("Plain", "", WS_OVERLAPPED, 0, 0, 10, 10, HWND{}, HMENU{}, HINSTANCE{}, nullptr);
    keyTask = TestTask();
    RouterScope scope;

    // The key is pushed before the message is posted but retrieved after it, which shows that the
    // kind of input decides the order, not its arrival.
    HardwareInputPush(Key('K', true));
    PostMessage(keyTarget, WM_USER, 0, 0);
    MSG msg;
    ASSERT_TRUE(PeekMessage(&msg, HWND{}, 0, 0, PM_REMOVE | PM_NOYIELD));
    EXPECT_EQ(msg.message, UINT(WM_USER));
    ASSERT_TRUE(PeekMessage(&msg, HWND{}, 0, 0, PM_REMOVE | PM_NOYIELD));
    EXPECT_EQ(msg.message, UINT(WM_KEYDOWN));
    EXPECT_EQ(msg.wParam, 'K');

    // A key scheduled for later wakes a task waiting in GetMessage then, and not before.
    DWORD gotAt = 0;
    bool got = false;
    const HWND target = keyTarget;
    // From here the router serves the reader's task instead of the test's own, so only the reader
    // can take the next key.
    keyTask = StartTask("READER", [&]() -> int {
        keyTarget = target;
        MSG m;
        if (GetMessage(&m, HWND{}, 0, 0)) {
            got = m.message == WM_KEYDOWN;
            gotAt = GetTickCount();
        }
        return 0;
    });
    HardwareInputPush(Key('L', true, 750));
    ASSERT_TRUE(RunUntil([&] { return got; }, 5000));
    // The reader notes the tick count as soon as GetMessage returns, so exactly 750 shows that the
    // clock moved to the event's time and no further.
    EXPECT_EQ(gotAt, 750u);
}

}  // namespace
