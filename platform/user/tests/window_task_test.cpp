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

// A program whose first instance registers the class that every instance
// uses, as programs skip RegisterClass when a previous instance exists.
int classWindows = 0;

LRESULT SharedProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProc(hwnd, message, wParam, lParam);
}

int SharedMain(HINSTANCE instance, HINSTANCE prevInstance, LPSTR, int) noexcept
{
    if (!prevInstance) {
        WNDCLASS wc{};
        wc.lpfnWndProc = SharedProc;
        wc.hInstance = instance;
        wc.lpszClassName = "SharedCls";
        if (!RegisterClass(&wc)) return 1;
    }
    if (!CreateWindow("SharedCls", "Shared", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, HWND{}, HMENU{}, instance,
                      nullptr))
        return 2;
    ++classWindows;
    MSG msg;
    while (GetMessage(&msg, HWND{}, 0, 0)) DispatchMessage(&msg);
    return 0;
}

const ModuleDesc SHARED_MODULE{"WCLASS.EXE", "WCLASS", MODULE_PROGRAM, SharedMain, nullptr, nullptr, {}, nullptr, 0};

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

TEST_F(WindowTaskTest, ClassesBelongToTheModuleAndOutliveTheFirstInstance)
{
    ASSERT_TRUE(ModuleRegisterBuiltin(SHARED_MODULE));
    classWindows = 0;
    const HINSTANCE first = StartModule("WCLASS.EXE");
    ASSERT_GE(WORD(first), 32);
    const HWND firstWindow = FindWindow("SharedCls", nullptr);
    ASSERT_TRUE(firstWindow);
    const HINSTANCE second = StartModule("WCLASS.EXE");
    ASSERT_GE(WORD(second), 32);
    EXPECT_EQ(classWindows, 2);   // the second instance found the first one's class

    // The first instance ends; its class stays for the second.
    PostMessage(firstWindow, WM_CLOSE, 0, 0);
    RunUntilIdle();
    EXPECT_FALSE(IsWindow(firstWindow));
    WNDCLASS info{};
    EXPECT_TRUE(GetClassInfo(second, "SharedCls", &info));
    EXPECT_EQ(info.hInstance, second);

    // With the last instance the class goes.
    const HWND secondWindow = FindWindow("SharedCls", nullptr);
    ASSERT_TRUE(secondWindow);
    PostMessage(secondWindow, WM_CLOSE, 0, 0);
    RunUntilIdle();
    EXPECT_FALSE(GetClassInfo(second, "SharedCls", &info));
}

namespace {

std::vector<UINT> hostSeen;

LRESULT HostProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    if (message == WM_PARENTNOTIFY) hostSeen.push_back(wParam);
    return DefWindowProc(hwnd, message, wParam, lParam);
}

}  // namespace

TEST_F(WindowTaskTest, ChildInAnotherTasksWindowGoesWithItsTask)
{
    WNDCLASS wc{};
    wc.lpfnWndProc = HostProc;
    wc.hInstance = HINSTANCE(WORD(0x0400));
    wc.lpszClassName = "Host";
    ASSERT_TRUE(RegisterClass(&wc));
    const HWND host = CreateWindow("Host", "Host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, HWND{},
                                   HMENU{}, wc.hInstance, nullptr);
    ASSERT_TRUE(host);
    hostSeen.clear();
    static HWND guest;
    static HWND parentForGuest;
    parentForGuest = host;
    guest = HWND{};
    const HTASK worker = StartTask("GUEST", [] {
        WNDCLASS gc{};
        gc.lpfnWndProc = WorkerProc;
        gc.hInstance = WORKER_INSTANCE;
        gc.lpszClassName = "Guest";
        if (!RegisterClass(&gc)) return 1;
        guest = CreateWindow("Guest", "", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, parentForGuest, HMENU(WORD(9)),
                             WORKER_INSTANCE, nullptr);
        // Runs until told to end, then ends with its child still in the host.
        MSG msg;
        while (GetMessage(&msg, HWND{}, 0, 0) && msg.message != WM_USER + 5) DispatchMessage(&msg);
        return 0;
    });
    ASSERT_TRUE(worker);
    RunUntilIdle();   // the creation waits for the host to hear of it
    ASSERT_TRUE(guest);
    EXPECT_EQ(GetParent(guest), host);
    EXPECT_EQ(GetWindowTask(guest), worker);
    PostAppMessage(worker, WM_USER + 5, 0, 0);
    RunUntilIdle();
    EXPECT_FALSE(IsTask(worker));
    EXPECT_FALSE(IsWindow(guest));
    EXPECT_TRUE(IsWindow(host));
    EXPECT_FALSE(GetWindow(host, GW_CHILD));
    // The host heard of the child's birth and of its end.
    EXPECT_EQ(hostSeen, (std::vector<UINT>{WM_CREATE, WM_DESTROY}));
}
