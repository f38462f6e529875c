// The baton: one task at a time, round-robin hand-over, first-yield start, task end and desktop stop.
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "desktop_fixture.h"

namespace {

// Runs small tasks, written as lambdas, that leave marks in captured variables, and checks the
// marks once the test task has the baton back. StartTask lets the new task run first, so its marks
// up to the first yield can be read right after the call; RunUntilIdle then lets the remaining
// work run. The DesktopLifecycle tests start and stop the desktop by hand instead of through the
// fixture, and the FixtureTest group checks the clock helpers and the log.
class SchedulerTest : public DesktopTest {};

// Counts the tasks inside a stretch of code at once; more than one breaks the baton.
struct Overlap {
    // Atomic, so the count stays right even if the baton fails and two tasks really are in here
    // together.
    std::atomic<int> inside{0};
    std::atomic<int> worst{0};
    void Enter()
    {
        const int now = ++inside;
        int w = worst;
        // Raises the maximum without a lock. A failed exchange reloads w with the present worst,
        // so the loop ends when now is stored or when another task has stored at least as much.
        while (now > w && !worst.compare_exchange_weak(w, now)) {
        }
    }
    void Leave() { --inside; }
};

TEST_F(SchedulerTest, TasksTakeTurnsInCreationOrderAndNeverOverlap)
{
    std::vector<std::string> trace;   // only written with the baton held
    Overlap overlap;
    auto worker = [&](const char* name) {
        // The name is captured by value because the outer call is over when the task runs. The
        // trace and the overlap counter go by reference and must outlive the tasks, which
        // RunUntilIdle sees to.
        return [&, name]() -> int {
            for (int i = 0; i < 3; ++i) {
                overlap.Enter();
                trace.push_back(std::string(name) + std::to_string(i));
                // Work without yielding: no other task may run meanwhile.
                std::atomic<int> spin{0};
                while (spin.fetch_add(1, std::memory_order_relaxed) < 20000) {
                }
                overlap.Leave();
                // Yield comes after Leave. Yielding inside the counted stretch would let the next
                // task enter as the second, and worst would become 2 with a working baton.
                Yield();
            }
            return 0;
        };
    };
    StartTask("A", worker("A"));
    StartTask("B", worker("B"));
    StartTask("C", worker("C"));
    // Each start ran the new task up to its first Yield.
    EXPECT_EQ(trace, (std::vector<std::string>{"A0", "B0", "C0"}));
    ASSERT_TRUE(RunUntilIdle());
    // The starts left A, B and C waiting in that order, so one round gives A1 B1 C1 and the next
    // A2 B2 C2.
    EXPECT_EQ(trace, (std::vector<std::string>{"A0", "B0", "C0", "A1", "B1", "C1", "A2", "B2", "C2"}));
    EXPECT_EQ(overlap.worst, 1);
    EXPECT_EQ(TaskCount(), 1u);   // only the test task is left
}

TEST_F(SchedulerTest, StartReturnsAtTheFirstYieldOrAtTheEnd)
{
    int stage = 0;
    const HTASK task = StartTask("STAGES", [&]() -> int {
        stage = 1;
        MSG msg;
        PeekMessage(&msg, HWND{}, 0, 0, PM_NOREMOVE | PM_NOYIELD);   // does not yield
        stage = 2;
        GetMessage(&msg, HWND{}, 0, 0);                              // yields: the queue is empty
        stage = 3;
        return 7;
    });
    // 2 shows that the start returned from inside GetMessage; a yield in the peek would have left
    // 1.
    EXPECT_EQ(stage, 2);
    EXPECT_TRUE(IsTask(task));
    // Gives the waiting GetMessage something to return with, so the task can reach its end.
    PostAppMessage(task, WM_USER, 0, 0);
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(stage, 3);
    EXPECT_FALSE(IsTask(task));
    int code = 0;
    // The exit code can still be read after the handle has stopped naming a live task.
    ASSERT_TRUE(TaskGetExitCode(task, &code));
    EXPECT_EQ(code, 7);

    // A task that never yields has ended when the start returns.
    bool ran = false;
    const HTASK quick = StartTask("QUICK", [&]() -> int {
        ran = true;
        return 0;
    });
    EXPECT_TRUE(ran);
    EXPECT_FALSE(IsTask(quick));
}

TEST_F(SchedulerTest, CurrentTaskIsTheRunningOne)
{
    HTASK seen{};
    const HTASK task = StartTask("SELF", [&]() -> int {
        seen = GetCurrentTask();
        return 0;
    });
    EXPECT_EQ(seen, task);
    EXPECT_EQ(GetCurrentTask(), TestTask());
    EXPECT_TRUE(IsTask(TestTask()));
    EXPECT_FALSE(IsTask(HTASK{}));
    EXPECT_FALSE(IsTask(HTASK(WORD(0x1234))));
}

TEST_F(SchedulerTest, IdleReportsATaskThatPollsForEver)
{
    std::atomic<bool> stop{false};
    StartTask("POLLER", [&]() -> int {
        MSG msg;
        while (!stop) PeekMessage(&msg, HWND{}, 0, 0, PM_REMOVE);
        return 0;
    });
    const uint64_t before = Now();
    EXPECT_FALSE(RunUntilIdle(250));
    // Each empty poll moved the virtual clock by one quantum.
    EXPECT_EQ(Now() - before, 250u);
    // Set before the second wait, since the poller refers to this local and has to end before the
    // test returns.
    stop = true;
    EXPECT_TRUE(RunUntilIdle());
}

TEST_F(SchedulerTest, ExitHooksRunOnTheEndingTasksThread)
{
    // Static because the hook captures nothing and so can only reach statics. The flag keeps a
    // repeated run in the same process from adding the hook again.
    static std::vector<HTASK> ended;
    static std::vector<HTASK> current;
    static bool registered = false;
    if (!registered) {
        TaskAddExitHook(
            [](HTASK task) noexcept {
                ended.push_back(task);
                current.push_back(TaskCurrent());
            },
            HOOK_ORDER_TIMERS + 1);
        registered = true;
    }
    // Endings recorded before this point would spoil the count of one.
    ended.clear();
    current.clear();
    const HTASK task = StartTask("HOOKED", []() -> int { return 0; });
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0], task);
    // The hook runs while the ending task is still the current one.
    EXPECT_EQ(current[0], task);
}

TEST(DesktopLifecycle, StopEndsEveryTaskAndAllowsAFreshStart)
{
    DesktopConfig config;
    config.clock = ClockKind::Virtual;
    config.headless = true;
    ASSERT_TRUE(DesktopStart(config));
    EXPECT_FALSE(DesktopStart(config));
    // Makes this thread a task too, which is why the count below is 2 with LOOP.
    ASSERT_TRUE(TaskAdoptThread("TEST"));
    bool quit = false;

    TaskCreate("LOOP", HINSTANCE{}, [&]() -> int {
        MSG msg;
        while (GetMessage(&msg, HWND{}, 0, 0)) {
        }
        // Reached only when GetMessage returns 0, so a true flag shows that the stop let the task
        // leave through its own loop.
        quit = true;
        return 0;
    });
    EXPECT_EQ(TaskCount(), 2u);
    DesktopStop();
    EXPECT_TRUE(quit);
    EXPECT_FALSE(DesktopRunning());
    EXPECT_EQ(TaskCurrent(), HTASK{});
    ASSERT_TRUE(DesktopStart(config));
    // A fresh start begins again at virtual time 0.
    EXPECT_EQ(ClockNowMs(), 0u);
    DesktopStop();
}

TEST(DesktopLifecycle, HostLoopEndsWithTheLastTaskAndReportsIdle)
{
    DesktopConfig config;
    config.clock = ClockKind::Virtual;
    config.headless = true;
    ASSERT_TRUE(DesktopStart(config));
    int idleCalls = 0;
    DesktopHost host;
    host.frameMs = 1;
    // The task's loop has no end of its own, so the true result is what brings the run to its
    // stop.
    host.onIdle = [&] {
        ++idleCalls;
        return true;
    };
    const int code = DesktopRunEntry("IDLER", []() -> int {
        SetTimer(HWND{}, 0, 500, nullptr);
        MSG msg;
        while (GetMessage(&msg, HWND{}, 0, 0)) {
        }
        return 3;
    }, host);
    // Idle came before the virtual clock moved to the timer; the stop then
    // ended the task's message loop, and its exit code is the desktop's.
    EXPECT_EQ(idleCalls, 1);
    EXPECT_EQ(code, 3);
    EXPECT_FALSE(DesktopRunning());

    // The run above left the desktop stopped, so the next one needs its own start. With no idle
    // handler it ends when its only task does.
    ASSERT_TRUE(DesktopStart(config));
    DesktopHost plain;
    plain.frameMs = 1;
    EXPECT_EQ(DesktopRunEntry("SHORT", []() -> int { return 5; }, plain), 5);
}

}  // namespace

namespace {

class FixtureTest : public DesktopTest {
protected:
    void Configure(DesktopConfig& config) override { config.log = Root() / "desktop.log"; }
};

TEST_F(FixtureTest, RunUntilStepsFromEventToEventUntilTheConditionHolds)
{
    // Static because the timer procedure and the condition are lambdas without captures.
    static int ticks;
    ticks = 0;
    StartTask("TICKER", []() -> int {
        SetTimer(HWND{}, 0, 300, [](HWND, UINT, UINT, DWORD) noexcept { ++ticks; });
        MSG msg;
        while (GetMessage(&msg, HWND{}, 0, 0)) DispatchMessage(&msg);
        return 0;
    });
    const uint64_t start = Now();
    EXPECT_TRUE(RunUntil([] { return ticks == 3; }, 5000));
    EXPECT_EQ(Now() - start, 900u);
    EXPECT_FALSE(RunUntil([] { return false; }, 500));
    // Ticks fall at 300, 600 and 900, where the first wait ends. The failed wait uses its full 500
    // ms, to 1400, and takes in the tick at 1200 but not the one at 1500.
    EXPECT_EQ(Now() - start, 1400u);
    EXPECT_EQ(ticks, 4);
}

TEST_F(FixtureTest, TheLogRecordsTasksWithTheirClockTime)
{
    AdvanceClock(40);
    StartTask("LOGGED", []() -> int { return 9; });
    DesktopLog("note %d", 12);
    // The desktop is still running here, so the log lines must already have reached the file.
    FILE* f = std::fopen((Root() / "desktop.log").c_str(), "r");
    ASSERT_TRUE(f);
    std::string text;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, f)) text += buffer;
    std::fclose(f);
    EXPECT_NE(text.find("desktop starts (virtual clock)"), std::string::npos) << text;
    EXPECT_NE(text.find("[        40] task"), std::string::npos) << text;
    EXPECT_NE(text.find("LOGGED ends with 9"), std::string::npos) << text;
    EXPECT_NE(text.find("note 12"), std::string::npos) << text;
}

}  // namespace
