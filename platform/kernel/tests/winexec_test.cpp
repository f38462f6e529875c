// WinExec, LoadModule and task starts: the first-yield return, stub files, errors, the tail, and what an ended task leaves.
#include <string>
#include <vector>

#include "desktop_fixture.h"

namespace {

// Starts programs through StartModule, WinExec and LoadModule and checks what comes back: an
// instance of 32 or more, or a smaller error number. A successful start returns once the program
// has yielded, so its window can be looked up at once by class and title. LifecycleProc records
// creation and destruction messages with the task that handled them, which the last two tests use
// to check the clean-up and the message order.
std::vector<std::pair<UINT, HTASK>> lifecycle;

LRESULT LifecycleProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept
{
    // Only these messages are recorded, so the exact lists below are not upset by others.
    switch (msg) {
    case WM_GETMINMAXINFO:
    case WM_NCCREATE:
    case WM_NCCALCSIZE:
    case WM_CREATE:
    case WM_SIZE:
    case WM_MOVE:
    case WM_DESTROY:
    case WM_NCDESTROY:
        lifecycle.emplace_back(msg, GetCurrentTask());
        break;
    default:
        break;
    }
    // The recorded messages still need their default handling; without a true answer to
    // WM_NCCREATE the window would not be made.
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

class WinExecTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        lifecycle.clear();
        WNDCLASS wc{};
        wc.lpfnWndProc = LifecycleProc;
        wc.lpszClassName = "Lifecycle";
        UserRegisterSystemClass(&wc);
    }
    static void WriteFile(const char* dosPath, const std::string& bytes)
    {
        // A failed ASSERT leaves only this helper, and the calling test goes on.
        ASSERT_EQ(DosReplaceFile(dosPath, bytes), 0) << dosPath;
    }
    static std::string Title(HWND w)
    {
        char buffer[256] = {};
        GetWindowText(w, buffer, sizeof buffer);
        return buffer;
    }
};

TEST_F(WinExecTest, StartReturnsAfterTheFirstYieldWithTheWindowMade)
{
    const HINSTANCE first = StartModule("TESTPROG.EXE", "First");
    ASSERT_GE(WORD(first), 32);
    // The window exists as soon as the start returns.
    const HWND w1 = FindWindow(TESTPROG_CLASS, "First");
    ASSERT_TRUE(w1);
    const HTASK t1 = GetWindowTask(w1);
    EXPECT_TRUE(IsTask(t1));
    EXPECT_EQ(TaskGetInstance(t1), first);

    const HINSTANCE second = StartModule("TESTPROG.EXE", "Second");
    ASSERT_GE(WORD(second), 32);
    // Each start of the same program gets an instance of its own.
    EXPECT_NE(second, first);
    const HWND w2 = FindWindow(TESTPROG_CLASS, "Second");
    ASSERT_TRUE(w2);

    // The two programs talk: the first asks the second, 10 x (4 + 1).
    EXPECT_EQ(SendMessage(w1, TESTPROG_ASK, 4, LPARAM(WORD(w2))), 50);
    EXPECT_EQ(TaskCount(), 3u);
    PostMessage(w1, WM_CLOSE, 0, 0);
    PostMessage(w2, WM_CLOSE, 0, 0);
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(TaskCount(), 1u);
    EXPECT_FALSE(IsWindow(w1));
    EXPECT_FALSE(IsTask(t1));
}

TEST_F(WinExecTest, WinExecFindsTheStubFileAndPassesTheTail)
{
    WriteFile("C:\\TESTPROG.EXE", ModuleStubText("TESTPROG"));
    // The name has no extension and two blanks follow it. The file is still found, and the blanks
    // do not become part of the title.
    const UINT result = WinExec("C:\\TESTPROG  hello world", 1);
    ASSERT_GE(result, 32u);
    const HWND w = FindWindow(TESTPROG_CLASS, "hello world");
    ASSERT_TRUE(w);
    char path[128] = {};
    GetModuleFileName(HINSTANCE(WORD(result)), path, sizeof path);
    EXPECT_STREQ(path, "C:\\TESTPROG.EXE");

    // The tail is cut at 127 characters.
    const std::string longTail(200, 'x');
    const UINT cut = WinExec(("C:\\TESTPROG.EXE " + longTail).c_str(), 1);
    ASSERT_GE(cut, 32u);
    const HWND cutWindow = FindWindow(TESTPROG_CLASS, nullptr);
    ASSERT_TRUE(cutWindow);
    std::string title;
    // The first program's window has the same class and is still open, so the walk picks the one
    // whose task belongs to this start.
    for (HWND w = cutWindow; w; w = GetWindow(w, GW_HWNDNEXT))
        if (GetWindowTask(w) == TaskFromInstance(HINSTANCE(WORD(cut)))) title = Title(w);
    EXPECT_EQ(title, longTail.substr(0, 127));

    // The count of 6 covers the leading blank but not the count byte itself, and no terminator is
    // needed. The blank is gone from the title below.
    BYTE tail[] = {6, ' ', 'v', 'i', 'a', ' ', 'L'};   // a counted string
    WORD show[2] = {2, 1};
    LOADPARAMS params{0, reinterpret_cast<LPSTR>(tail), show, nullptr};
    const HINSTANCE loaded = LoadModule("C:\\TESTPROG", &params);
    ASSERT_GE(WORD(loaded), 32);
    EXPECT_TRUE(FindWindow(TESTPROG_CLASS, "via L"));
}

struct ExecError {
    const char* cmdLine;
    UINT expected;
};

TEST_F(WinExecTest, WinExecReportsWhyAProgramDoesNotStart)
{
    WriteFile("C:\\PLAIN.EXE", "just some text\r\n");
    // The stub is well formed but names a module that does not exist, which gives the same 11 as a
    // file that is no program.
    WriteFile("C:\\GHOST.EXE", ModuleStubText("NOSUCHMOD"));
    // 2 means that the file is missing, 3 that its directory is. An empty or blank command line
    // counts as a missing file.
    const ExecError cases[] = {
        {"C:\\MISSING.EXE", 2},
        {"C:\\NODIR\\TESTPROG.EXE", 3},
        {"C:\\PLAIN.EXE", 11},
        {"C:\\GHOST", 11},   // no extension means .EXE
        {"", 2},
        {"   ", 2},
    };
    for (const ExecError& c : cases) {
        SCOPED_TRACE(c.cmdLine);
        EXPECT_EQ(WinExec(c.cmdLine, 1), c.expected);
    }
    EXPECT_EQ(WinExec(nullptr, 1), 2u);
    // No failed start may leave a task behind.
    EXPECT_EQ(TaskCount(), 1u);
}

TEST_F(WinExecTest, AnEndedTaskLeavesNoWindowTimerOrBlock)
{
    // Counted before the start, so that the checks at the end compare with this state and not with
    // zero.
    const size_t windowsBefore = WindowCount();
    const size_t timersBefore = TimerCount(HTASK{});
    const HTASK task = StartTask("LITTER", []() -> int {
        const HWND w = CreateWindow("Lifecycle", "litter", WS_OVERLAPPED, 0, 0, 10, 10, HWND{}, HMENU{},
                                    HINSTANCE{}, nullptr);
        CreateWindow("Lifecycle", "child", WS_CHILD, 0, 0, 5, 5, w, HMENU{}, HINSTANCE{}, nullptr);
        SetTimer(w, 1, 100, nullptr);
        SetTimer(HWND{}, 0, 100, nullptr);
        GlobalAlloc(GMEM_MOVEABLE, 100);
        GlobalAlloc(GMEM_FIXED, 50);
        MSG msg;
        // The yield lets the start return while the windows, timers and blocks all exist. On its
        // next turn the task simply returns.
        PeekMessage(&msg, HWND{}, 0, 0, PM_REMOVE);   // one yield, then leave without cleaning up
        return 0;
    });
    EXPECT_TRUE(IsTask(task));
    // Checked while the task lives; otherwise the zeros below could also mean that nothing was
    // ever counted.
    EXPECT_EQ(LeftoversOf(task).windows, 2u);
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_FALSE(IsTask(task));
    const Leftovers left = LeftoversOf(task);
    EXPECT_EQ(left.windows, 0u);
    EXPECT_EQ(left.timers, 0u);
    EXPECT_EQ(left.blocks, 0u);
    EXPECT_EQ(WindowCount(), windowsBefore);
    EXPECT_EQ(TimerCount(HTASK{}), timersBefore);
    // One movable and one fixed block were allocated, and both were freed by the task's end.
    EXPECT_EQ(MemoryLedgerEventCount(MemoryEventKind::FreedAtTaskExit), 2u);
    // The windows were destroyed on the ending task's own thread.
    ASSERT_FALSE(lifecycle.empty());
    EXPECT_EQ(lifecycle.back().first, UINT(WM_NCDESTROY));
    // The task was still current when its last window went, so the window procedure ran in its own
    // task.
    EXPECT_EQ(lifecycle.back().second, task);
}

TEST_F(WinExecTest, WindowMessagesComeInTheirOrderOnCreationAndDestruction)
{
    const HWND parent =
        CreateWindow("Lifecycle", "parent", WS_OVERLAPPED, 0, 0, 100, 100, HWND{}, HMENU{}, HINSTANCE{}, nullptr);
    ASSERT_TRUE(parent);
    std::vector<UINT> created;
    for (auto& [msg, task] : lifecycle) created.push_back(msg);
    EXPECT_EQ(created, (std::vector<UINT>{WM_GETMINMAXINFO, WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE}));

    const HWND child =
        CreateWindow("Lifecycle", "child", WS_CHILD, 0, 0, 10, 10, parent, HMENU{}, HINSTANCE{}, nullptr);
    ASSERT_TRUE(child);
    // Drops the messages from creating both windows, leaving only those of the destruction.
    lifecycle.clear();
    DestroyWindow(parent);
    std::vector<UINT> destroyed;
    for (auto& [msg, task] : lifecycle) destroyed.push_back(msg);
    // WM_DESTROY parent first, WM_NCDESTROY children first.
    EXPECT_EQ(destroyed, (std::vector<UINT>{WM_DESTROY, WM_DESTROY, WM_NCDESTROY, WM_NCDESTROY}));
    EXPECT_FALSE(IsWindow(child));
}

}  // namespace
