// The desktop test fixture and the tiny test program kept for the tests.
#include "desktop_fixture.h"

#include <unistd.h>

#include <atomic>
#include <string>

#include "kernel/window_link.h"

// Gives each test its own desktop and drives it in virtual time. SetUp makes the root, starts the
// desktop, adopts the test thread and registers the test program, in that order; TearDown stops
// the desktop before deleting the root. The running helpers alternate between letting tasks go
// idle and moving the clock. The small program at the end gives tests a task with a window and a
// message loop to act on.
void DesktopTest::SetUp()
{
    static std::atomic<unsigned> counter{0};
    root_ = std::filesystem::temp_directory_path() /
            ("fotrel-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    // Process ids get reused, so a crashed run may have left a folder of this name; its files must
    // not show up in this test.
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
    std::filesystem::create_directories(root_, ec);
    ASSERT_FALSE(ec) << "cannot make the test root " << root_;

    DesktopConfig config;
    config.root = root_;
    config.headless = true;
    config.clock = ClockKind::Virtual;
    Configure(config);
    ASSERT_TRUE(DesktopStart(config)) << "a desktop is running already";
    testTask_ = TaskAdoptThread("TEST");
    ASSERT_TRUE(testTask_) << "the test thread cannot become a task";
    TestProgramRegister();
}

void DesktopTest::TearDown()
{
    DesktopStop();
    std::error_code ec;
    if (!root_.empty()) std::filesystem::remove_all(root_, ec);
}

HTASK DesktopTest::StartTask(const char* name, TaskEntry entry) { return TaskCreate(name, HINSTANCE{}, std::move(entry)); }

HINSTANCE DesktopTest::StartModule(const char* moduleFile, const char* tail, int show)
{
    const ModuleDesc* module = ModuleFind(moduleFile);
    // 2 is the Windows code for a file that was not found, below 32 like the other start errors.
    if (!module) return HINSTANCE(WORD(2));
    return TaskStart(module, tail, show);
}

bool DesktopTest::RunUntilIdle(DWORD maxMs) { return SchedulerRunUntilIdle(maxMs); }

void DesktopTest::AdvanceClock(DWORD ms)
{
    // The wait stops at the target time; the second call lets tasks finish work that became due
    // right then.
    SchedulerWaitUntil(ClockNowMs() + ms);
    SchedulerRunUntilIdle(60000);
}

bool DesktopTest::RunUntil(const std::function<bool()>& done, DWORD maxMs)
{
    // From 1000 with maxMs 100 the limit is 1100. An event due at 1030 moves the clock there for
    // another round; with none due by 1100, the clock goes straight to the limit. The predicate is
    // tested before the limit, so it still counts when it comes true exactly at 1100.
    const uint64_t limit = ClockNowMs() + maxMs;
    for (;;) {
        const uint64_t now = ClockNowMs();
        SchedulerRunUntilIdle(DWORD(limit > now ? limit - now : 0));
        if (done()) return true;
        if (ClockNowMs() >= limit) return false;
        uint64_t next = 0;
        if (!SchedulerNextEvent(&next) || next > limit) next = limit;
        SchedulerWaitUntil(next);
    }
}

uint64_t DesktopTest::Now() const { return ClockNowMs(); }

DesktopTest::Leftovers DesktopTest::LeftoversOf(HTASK task) const
{
    Leftovers left;
    left.windows = LinkWindowCount(task);
    left.timers = TimerCount(task);
    left.blocks = MemoryLedgerCount(task);
    return left;
}

// ---- The test program -------------------------------------------------------

const char TESTPROG_CLASS[] = "TestProg";

namespace {

LRESULT TestProgWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept
{
    switch (msg) {
    case TESTPROG_PING:
        return LRESULT(wParam) + 1;
    case TESTPROG_ASK:
        // A wParam of 4 comes back from the other window as 5 and is returned as 50.
        return SendMessage(HWND(LOWORD(lParam)), TESTPROG_PING, wParam, 0) * 10;
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_DESTROY:
        // Ends the loop in TestProgramMain; without it the task would outlive its window.
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

int TestProgWinMain(HINSTANCE instance, HINSTANCE, LPSTR cmdLine, int show) noexcept
{
    (void)show;
    return TestProgramMain(instance, cmdLine);
}

const ModuleDesc TESTPROG_MODULE{"TESTPROG.EXE", "TESTPROG", MODULE_PROGRAM, TestProgWinMain, nullptr, nullptr,
                                 {}, nullptr, 0};

}  // namespace

int TestProgramMain(HINSTANCE instance, const char* tail) noexcept
{
    WNDCLASS wc{};
    wc.lpfnWndProc = TestProgWndProc;
    wc.hInstance = instance;
    wc.lpszClassName = TESTPROG_CLASS;
    RegisterClass(&wc);   // a second instance finds the class made by the first
    const HWND window = CreateWindow(TESTPROG_CLASS, tail ? tail : "", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                                     HWND{}, HMENU{}, instance, nullptr);
    // Without a window no WM_DESTROY would ever end the loop below, so the task leaves here.
    if (!window) return 1;
    PostMessage(window, WM_USER, 0, 0);
    MSG msg{};
    while (GetMessage(&msg, HWND{}, 0, 0)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    return int(msg.wParam);
}

void TestProgramRegister() noexcept { ModuleRegisterBuiltin(TESTPROG_MODULE); }

bool RegisterTestClass(HINSTANCE instance, WNDPROC proc, const char* name, int16_t windowExtra,
                       HBRUSH background) noexcept
{
    WNDCLASS wc{};
    wc.lpfnWndProc = proc;
    wc.hInstance = instance;
    wc.cbWndExtra = windowExtra;
    wc.hbrBackground = background;
    wc.lpszClassName = name;
    return RegisterClass(&wc) != 0;
}
