// Tests of windows on a running desktop: messages to another task's window
// and the cleanup of a task's windows and timers when it ends.
#include "desktop_fixture.h"

namespace {

constexpr HINSTANCE WORKER_INSTANCE{WORD(0x0300)};
constexpr UINT WORKER_TIMER = 5;

struct Seen {
    UINT message;
    HTASK task;   // the task whose thread handled it
};
std::vector<Seen> seen;

LRESULT WorkerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    seen.push_back({message, TaskCurrent()});
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProc(hwnd, message, wParam, lParam);
}

// A worker program: a window with a timer, then a message loop unless
// quitAtOnce, in which case it ends leaving its window behind.
int WorkerMain(bool quitAtOnce) noexcept
{
    WNDCLASS wc{};
    wc.lpfnWndProc = WorkerProc;
    wc.hInstance = WORKER_INSTANCE;
    wc.lpszClassName = "Worker";
    if (!RegisterClass(&wc)) return 1;
    const HWND h = CreateWindow("Worker", "Worker", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 100,
                                HWND{}, HMENU{}, WORKER_INSTANCE, nullptr);
    if (!h || !SetTimer(h, WORKER_TIMER, 100, nullptr)) return 2;
    if (quitAtOnce) {
        Yield();
        return 0;
    }
    MSG msg;
    while (GetMessage(&msg, HWND{}, 0, 0)) DispatchMessage(&msg);
    return 0;
}

bool HandledBy(UINT message, HTASK task)
{
    for (const Seen& s : seen)
        if (s.message == message) return s.task == task;
    return false;
}

}  // namespace

class WindowTaskTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        seen.clear();
    }
};

TEST_F(WindowTaskTest, AnotherTasksWindowHandlesMessagesOnItsOwnTask)
{
    const HTASK worker = StartTask("WORKER", [] { return WorkerMain(false); });
    ASSERT_TRUE(worker);
    const HWND h = FindWindow("worker", nullptr);
    ASSERT_TRUE(h);
    EXPECT_EQ(GetWindowTask(h), worker);

    seen.clear();
    SetWindowText(h, "Renamed");   // a cross-task send: the worker handles it
    char text[16];
    EXPECT_EQ(GetWindowText(h, text, sizeof text), 7);
    EXPECT_STREQ(text, "Renamed");
    EXPECT_TRUE(HandledBy(WM_SETTEXT, worker));
    EXPECT_TRUE(HandledBy(WM_GETTEXT, worker));

    MoveWindow(h, 20, 30, 250, 120, TRUE);
    EXPECT_TRUE(HandledBy(WM_WINDOWPOSCHANGING, worker));
    RECT r;
    GetWindowRect(h, &r);
    EXPECT_EQ(r.right, 270);

    // WM_CLOSE destroys the window in the worker, which then quits.
    PostMessage(h, WM_CLOSE, 0, 0);
    RunUntilIdle();
    EXPECT_FALSE(IsWindow(h));
    EXPECT_TRUE(HandledBy(WM_DESTROY, worker));
    EXPECT_EQ(WindowCountOfTask(worker), 0u);
    EXPECT_EQ(TimerCount(worker), 0u);
}

TEST_F(WindowTaskTest, TaskThatEndsLeavesNoWindowOrTimer)
{
    const HTASK worker = StartTask("WORKER", [] { return WorkerMain(true); });
    ASSERT_TRUE(worker);
    const HWND h = FindWindow("Worker", "Worker");
    ASSERT_TRUE(h);
    RunUntilIdle();
    EXPECT_FALSE(IsTask(worker));
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(WindowCountOfTask(worker), 0u);
    EXPECT_EQ(TimerCount(worker), 0u);
    // Its windows were destroyed on its own thread, in the usual order.
    EXPECT_TRUE(HandledBy(WM_DESTROY, worker));
    EXPECT_TRUE(HandledBy(WM_NCDESTROY, worker));
    // Its class went with it.
    WNDCLASS info{};
    EXPECT_FALSE(GetClassInfo(WORKER_INSTANCE, "Worker", &info));
}
