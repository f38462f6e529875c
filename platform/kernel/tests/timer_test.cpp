// Timers on the virtual clock: exact firing, order with posted messages, re-setting, late timers, callbacks, the poll quantum.
#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <thread>
#include <vector>

#include "desktop_fixture.h"

namespace {

// Sets timers, moves the clock and compares which messages came, in what order and with what time.
// StampProc and the two callbacks are plain functions, so they record into globals that the tests
// reset before use. StartPump puts a window into a second task that dispatches while the test task
// moves the clock; a window made in the test task gets its messages only when the test retrieves
// them. The last group runs on the real clock, where only limits can be checked.
struct Stamp {
    UINT msg;
    WPARAM wParam;
    DWORD time;
    // Lets whole lists of stamps be compared, with message, parameter and time all having to
    // match.
    bool operator==(const Stamp&) const = default;
};
std::vector<Stamp> stamps;

LRESULT StampProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept
{
    // Creation and closing messages go on to the default procedure, so the lists hold only timer
    // and posted messages.
    if (msg == WM_TIMER || msg >= WM_USER) {
        // Takes the message's own time stamp, not the time at which it is handled.
        stamps.push_back({msg, wParam, DWORD(GetMessageTime())});
        return 0;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

std::vector<std::pair<UINT, DWORD>> callbacks;
void CALLBACK TimerCallback(HWND, UINT msg, UINT id, DWORD time) noexcept
{
    (void)msg;
    callbacks.emplace_back(id, time);
}

class TimerTest : public DesktopTest {
protected:
    void SetUp() override
    {
        // The base set-up goes first, so the class is registered on a desktop that is already
        // running.
        DesktopTest::SetUp();
        stamps.clear();
        callbacks.clear();
        WNDCLASS wc{};
        wc.lpfnWndProc = StampProc;
        wc.lpszClassName = "Stamper";
        UserRegisterSystemClass(&wc);
    }
    // The window belongs to the task that calls this, which decides who receives its timers.
    static HWND MakeWindow()
    {
        return CreateWindow("Stamper", "", WS_OVERLAPPED, 0, 0, 10, 10, HWND{}, HMENU{}, HINSTANCE{}, nullptr);
    }
    // A task with a stamping window that pumps until WM_QUIT.
    HWND StartPump(UINT timerMs)
    {
        // The task fills this in before its first GetMessage can yield, so it is set when the
        // start returns. The task does not touch the reference after that.
        HWND made{};
        StartTask("PUMP", [&made, timerMs]() -> int {
            made = MakeWindow();
            if (timerMs) SetTimer(made, 1, timerMs, nullptr);
            MSG msg;
            while (GetMessage(&msg, HWND{}, 0, 0)) DispatchMessage(&msg);
            return 0;
        });
        return made;
    }
};

TEST_F(TimerTest, HundredMillisecondTimerFiresTenTimesInAVirtualSecondInOrderWithPosts)
{
    const HWND w = StartPump(100);
    ASSERT_TRUE(w);
    AdvanceClock(150);
    PostMessage(w, WM_USER, 150, 0);
    AdvanceClock(300);
    PostMessage(w, WM_USER, 450, 0);
    AdvanceClock(550);
    EXPECT_EQ(Now(), 1000u);
    std::vector<Stamp> expected;
    // Builds the ten timer stamps and puts each post between its neighbours: 150 after 100 and 450
    // after 400. The posts carry their expected time as parameter.
    for (DWORD t = 100; t <= 1000; t += 100) {
        expected.push_back({WM_TIMER, 1, t});
        if (t == 100) expected.push_back({WM_USER, 150, 150});
        if (t == 400) expected.push_back({WM_USER, 450, 450});
    }
    EXPECT_EQ(stamps, expected);
    PostMessage(w, WM_CLOSE, 0, 0);
    RunUntilIdle();
}

TEST_F(TimerTest, ResettingRestartsAndKillingStops)
{
    const HWND w = StartPump(100);
    AdvanceClock(50);
    // Re-set from another task: the timer belongs to the window's task.
    EXPECT_EQ(SetTimer(w, 1, 100, nullptr), 1);
    // The clock goes from 50 to 170. The re-set timer is due at 150, not at its first date of 100,
    // and the next one would come at 250.
    AdvanceClock(120);
    ASSERT_EQ(stamps.size(), 1u);
    EXPECT_EQ(stamps[0].time, 150u);
    EXPECT_TRUE(KillTimer(w, 1));
    // The first call removed the timer, so the second finds nothing to stop.
    EXPECT_FALSE(KillTimer(w, 1));
    AdvanceClock(500);
    EXPECT_EQ(stamps.size(), 1u);
    PostMessage(w, WM_CLOSE, 0, 0);
    RunUntilIdle();
}

TEST_F(TimerTest, ALateTimerGivesOneMessageAndPeekWithoutRemoveKeepsIt)
{
    const HWND w = MakeWindow();
    ASSERT_EQ(SetTimer(w, 3, 100, nullptr), 3);
    AdvanceClock(1000);   // we retrieve nothing meanwhile
    MSG msg;
    // PM_NOYIELD matters in all these peeks: an empty poll that yields would move the virtual
    // clock and upset the exact times.
    ASSERT_TRUE(PeekMessage(&msg, HWND{}, WM_TIMER, WM_TIMER, PM_NOREMOVE | PM_NOYIELD));
    ASSERT_TRUE(PeekMessage(&msg, HWND{}, WM_TIMER, WM_TIMER, PM_REMOVE | PM_NOYIELD));
    EXPECT_EQ(msg.hwnd, w);
    EXPECT_EQ(msg.wParam, 3);
    // Ten periods have passed, but they do not pile up: one message was due and it has been taken.
    EXPECT_FALSE(PeekMessage(&msg, HWND{}, WM_TIMER, WM_TIMER, PM_REMOVE | PM_NOYIELD));
    // It starts afresh from the moment it was taken.
    AdvanceClock(99);
    EXPECT_FALSE(PeekMessage(&msg, HWND{}, WM_TIMER, WM_TIMER, PM_REMOVE | PM_NOYIELD));
    AdvanceClock(1);
    // Taken at 1000, the timer is next due at 1100: nothing at 1099, a message one millisecond
    // later.
    EXPECT_TRUE(PeekMessage(&msg, HWND{}, WM_TIMER, WM_TIMER, PM_REMOVE | PM_NOYIELD));
}

TEST_F(TimerTest, WindowlessTimersGetNewIdsAndDispatchCallsTheirProcedure)
{
    // Without a window the requested id of 0 is ignored and a new one comes back, which is needed
    // to stop the timer.
    const UINT first = SetTimer(HWND{}, 0, 400, TimerCallback);
    const UINT second = SetTimer(HWND{}, 0, 400, TimerCallback);
    ASSERT_NE(first, 0);
    ASSERT_NE(second, 0);
    EXPECT_NE(first, second);
    EXPECT_EQ(TimerCount(TestTask()), 2u);
    // Leaves only the first timer due at 400, so the message below can be just one of the two.
    EXPECT_TRUE(KillTimer(HWND{}, second));
    AdvanceClock(400);
    MSG msg;
    ASSERT_TRUE(PeekMessage(&msg, HWND{}, 0, 0, PM_REMOVE | PM_NOYIELD));
    EXPECT_EQ(msg.message, WM_TIMER);
    EXPECT_EQ(msg.wParam, first);
    // Retrieving the message does not run the procedure; dispatching it does.
    DispatchMessage(&msg);
    ASSERT_EQ(callbacks.size(), 1u);
    EXPECT_EQ(callbacks[0].first, first);
    EXPECT_EQ(callbacks[0].second, 400u);
    EXPECT_TRUE(KillTimer(HWND{}, first));
    EXPECT_EQ(SetTimer(HWND(WORD(0x4321)), 1, 10, nullptr), 0);   // no such window
}

TEST_F(TimerTest, AForgedTimerMessageNeverCallsItsLParam)
{
    const HWND w = MakeWindow();
    // Any task can post WM_TIMER with a "procedure" of its choosing.
    ASSERT_TRUE(PostMessage(w, WM_TIMER, 5, LPARAM(0x1234)));
    MSG msg;
    ASSERT_TRUE(PeekMessage(&msg, HWND{}, 0, 0, PM_REMOVE | PM_NOYIELD));
    DispatchMessage(&msg);   // goes to the window, as any message
    // A procedure counts only if it was given to SetTimer. This message merely carries a number,
    // so it arrives at the window like other posted messages.
    ASSERT_EQ(stamps.size(), 1u);
    EXPECT_EQ(stamps[0].msg, UINT(WM_TIMER));
    EXPECT_EQ(stamps[0].wParam, 5);
    EXPECT_TRUE(callbacks.empty());
}

TEST_F(TimerTest, TimersDieWithTheirWindow)
{
    const HWND w = MakeWindow();
    SetTimer(w, 1, 100, nullptr);
    SetTimer(w, 2, 200, nullptr);
    EXPECT_EQ(TimerCount(TestTask()), 2u);
    DestroyWindow(w);
    EXPECT_EQ(TimerCount(TestTask()), 0u);
}

TEST_F(TimerTest, EmptyPollsMoveTheVirtualClockOneQuantumEach)
{
    DWORD start = 0, end = 0;
    int polls = 0;
    StartTask("POLLER", [&]() -> int {
        // Wait 100 ms or until a message comes, as an idle turn does.
        start = GetTickCount();
        MSG msg;
        while (GetTickCount() - start < 100) {
            // This peek may yield, and each empty one costs 1 ms of virtual time, so 100 polls
            // fill the 100 ms.
            if (PeekMessage(&msg, HWND{}, 0, 0, PM_REMOVE)) break;
            ++polls;
        }
        end = GetTickCount();
        return 0;
    });
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(end - start, 100u);
    EXPECT_EQ(polls, 100);

    // A message ends the wait early, at the poll after it arrives.
    ClockSetPollQuantum(5);
    DWORD stoppedAt = 0;
    const HTASK waiter = StartTask("WAITER", [&]() -> int {
        const DWORD from = GetTickCount();
        MSG msg;
        while (GetTickCount() - from < 100)
            if (PeekMessage(&msg, HWND{}, 0, 0, PM_REMOVE)) break;
        stoppedAt = GetTickCount() - from;
        return 0;
    });
    // Lets the waiter poll for 20 ms before the message is posted. 20 is a multiple of the 5 ms
    // quantum, so the wait ends exactly there.
    SchedulerWaitUntil(Now() + 20);
    PostAppMessage(waiter, WM_USER, 0, 0);
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(stoppedAt, 20u);
}

// Atomic because the callback runs on another thread than the checks.
std::atomic<int> mmCalls{0};
std::atomic<bool> mmOnTaskThread{false};
std::thread::id testThread;
void CALLBACK MmCallback(UINT, UINT, DWORD user, DWORD, DWORD) noexcept
{
    ++mmCalls;
    if (std::this_thread::get_id() == testThread) mmOnTaskThread = true;
    // The window handle travels in the low word of the user value. The callback only posts, so the
    // stamping is done by the window's own task.
    PostMessage(HWND(LOWORD(user)), WM_USER + 21, WPARAM(mmCalls.load()), 0);
}

TEST_F(TimerTest, InterruptTimersRunOnTheTimerThreadAtTheirDeadline)
{
    testThread = std::this_thread::get_id();
    mmCalls = 0;
    // 0 means no ordinary timer, so each stamp comes from a callback's post.
    const HWND w = StartPump(0);
    const UINT id = timeSetEvent(50, 1, MmCallback, DWORD(WORD(w)), TIME_PERIODIC);
    ASSERT_NE(id, 0);
    AdvanceClock(200);
    // Calls fall at 50, 100, 150 and 200; a deadline on the last millisecond of the advance still
    // counts.
    EXPECT_EQ(mmCalls, 4);
    EXPECT_FALSE(mmOnTaskThread);
    ASSERT_EQ(stamps.size(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(stamps[i].time, DWORD(50 * (i + 1)));
    EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
    EXPECT_EQ(timeKillEvent(id), TIMERR_NOCANDO);
    const UINT once = timeSetEvent(30, 1, MmCallback, DWORD(WORD(w)), TIME_ONESHOT);
    AdvanceClock(200);
    EXPECT_EQ(mmCalls, 5);
    // A one-shot timer is gone once it has fired, so there is nothing left to kill.
    EXPECT_EQ(timeKillEvent(once), TIMERR_NOCANDO);
    PostMessage(w, WM_CLOSE, 0, 0);
    RunUntilIdle();
}

TEST_F(TimerTest, WallClockStartsAtTheSetMoment)
{
    EXPECT_EQ(ClockWallSeconds(), int64_t(Desktop().wallClockStart));
    AdvanceClock(2500);
    // 2500 ms are two whole seconds; the half is dropped.
    EXPECT_EQ(ClockWallSeconds(), int64_t(Desktop().wallClockStart) + 2);
}

}  // namespace

namespace {

class RealClockTest : public DesktopTest {
protected:
    void Configure(DesktopConfig& config) override { config.clock = ClockKind::Real; }
};

// The interactive desktop runs on the real clock: the same waits, in real time.
TEST_F(RealClockTest, TimersFireAfterTheirRealTime)
{
    // Atomic because the timer procedure and the waiting condition run in different tasks.
    static std::atomic<int> ticks{0};
    ticks = 0;
    const uint64_t start = Now();   // before the timer is set, so two periods lie between
    StartTask("REAL", []() -> int {
        SetTimer(HWND{}, 0, 15, [](HWND, UINT, UINT, DWORD) noexcept { ++ticks; });
        MSG msg;
        while (GetMessage(&msg, HWND{}, 0, 0)) DispatchMessage(&msg);
        return 0;
    });
    ASSERT_TRUE(RunUntil([] { return ticks >= 2; }, 5000));
    // Two periods of 15 ms are the least that can have passed. A busy machine may take longer, so
    // there is no upper limit here.
    EXPECT_GE(Now() - start, 30u);
    EXPECT_FALSE(ClockIsVirtual());
}

// The real clock's date is the host's, so a file saved on the desktop
// carries today's date on the host too (the virtual clock keeps its fixed
// start, above).
TEST_F(RealClockTest, TheDateIsTheHostsAndFilesWrittenCarryIt)
{
    const int64_t before = int64_t(std::time(nullptr));
    const int64_t wall = ClockWallSeconds();
    // One second of slack on each side covers two clocks read one after the other in whole
    // seconds.
    EXPECT_GE(wall, before - 1);
    EXPECT_LE(wall, int64_t(std::time(nullptr)) + 1);

    // This directory is what the desktop sees as drive C:.
    std::filesystem::create_directories(Root() / "C");
    const HFILE h = _lcreat("C:\\SAVED.DAT", 0);
    ASSERT_NE(h, HFILE_ERROR);
    _lwrite(h, "x", 1);
    _lclose(h);
    const auto written = std::filesystem::last_write_time(Root() / "C" / "SAVED.DAT");
    // The file clock may count from another epoch than time(), so the value is converted before
    // the comparison.
    const auto sys = std::chrono::file_clock::to_sys(written);
    const int64_t stamp = std::chrono::duration_cast<std::chrono::seconds>(sys.time_since_epoch()).count();
    // DOS times have two-second steps.
    EXPECT_GE(stamp, before - 2);
    EXPECT_LE(stamp, int64_t(std::time(nullptr)) + 2);
}

}  // namespace
