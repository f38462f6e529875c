// The host loop: the first program started from the host's own thread, and
// the idle callback that the headless screenshot hangs on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "windows.h"

namespace {

LRESULT HostProgProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept
{
    if (msg == WM_DESTROY) {
        PostQuitMessage(7);
        return 0;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

int HostProgMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) noexcept
{
    WNDCLASS wc{};
    wc.lpfnWndProc = HostProgProc;
    wc.hInstance = instance;
    wc.lpszClassName = "HostProg";
    if (!RegisterClass(&wc)) return 1;
    const HWND w = CreateWindow("HostProg", "Host program", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, HWND{}, HMENU{},
                                instance, nullptr);
    if (!w) return 2;
    ShowWindow(w, int16_t(show));
    MSG msg;
    while (GetMessage(&msg, HWND{}, 0, 0)) DispatchMessage(&msg);
    return int(msg.wParam);
}

const ModuleDesc HOSTPROG{"HOSTPROG.EXE", "HOSTPROG", MODULE_PROGRAM, HostProgMain, nullptr, nullptr, {}, nullptr, 0};

TEST(HostLoop, FirstIdleComesOnlyAfterTheFirstProgramHasRunAndWaits)
{
    const std::filesystem::path root = std::filesystem::temp_directory_path() / "host_loop_test_root";
    std::filesystem::remove_all(root);
    DesktopConfig config;
    config.root = root;
    config.headless = true;
    config.clock = ClockKind::Virtual;
    if (!ModuleFind("HOSTPROG.EXE")) ModuleRegisterBuiltin(HOSTPROG);
    ASSERT_TRUE(DesktopStart(config));
    // The empty desktop has been seen idle before the program is started,
    // as when an executable lays out its disks first.
    for (int i = 0; i < 100000 && !SchedulerIdle(); ++i) std::this_thread::yield();
    ASSERT_TRUE(SchedulerIdle());

    int idleCalls = 0;
    bool windowAtIdle = false;
    DesktopHost host;
    host.onIdle = [&] {
        ++idleCalls;
        const HWND w = FindWindow("HostProg", "Host program");
        windowAtIdle = w && IsWindowVisible(w);
        if (w) PostMessage(w, WM_CLOSE, 0, 0);   // the program then ends by itself
        return false;
    };
    const int code = DesktopRun(&HOSTPROG, "", SW_SHOWNORMAL, host);
    EXPECT_GE(idleCalls, 1);
    EXPECT_TRUE(windowAtIdle) << "the host saw an idle desktop before the program had run";
    EXPECT_EQ(code, 7);
    EXPECT_FALSE(DesktopRunning());
    std::filesystem::remove_all(root);
}

// A program with a 100 ms timer, counting its ticks.
std::atomic<int> ticks{0};

LRESULT TickProgProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept
{
    if (msg == WM_TIMER) {
        ++ticks;
        return 0;
    }
    if (msg == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

int TickProgMain(HINSTANCE instance, HINSTANCE, LPSTR, int) noexcept
{
    WNDCLASS wc{};
    wc.lpfnWndProc = TickProgProc;
    wc.hInstance = instance;
    wc.lpszClassName = "TickProg";
    if (!RegisterClass(&wc)) return 1;
    const HWND w = CreateWindow("TickProg", "Ticks", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, HWND{}, HMENU{}, instance,
                                nullptr);
    if (!w || !SetTimer(w, 1, 100, nullptr)) return 2;
    MSG msg;
    while (GetMessage(&msg, HWND{}, 0, 0)) DispatchMessage(&msg);
    return 5;
}

const ModuleDesc TICKPROG{"TICKPROG.EXE", "TICKPROG", MODULE_PROGRAM, TickProgMain, nullptr, nullptr, {}, nullptr, 0};

// With the virtual clock and nothing to drive it (no script, no screenshot
// to wait for), an idle desktop sleeps: its clock does not race through the
// program's timers while real time passes, and a signal's end still ends it.
TEST(HostLoop, AnIdleVirtualClockDesktopWithNothingToDriveItSleeps)
{
    const std::filesystem::path root = std::filesystem::temp_directory_path() / "host_loop_sleep_root";
    std::filesystem::remove_all(root);
    DesktopConfig config;
    config.root = root;
    config.headless = true;
    config.clock = ClockKind::Virtual;
    if (!ModuleFind("TICKPROG.EXE")) ModuleRegisterBuiltin(TICKPROG);
    ASSERT_TRUE(DesktopStart(config));
    ticks = 0;
    const auto start = std::chrono::steady_clock::now();
    uint64_t clockAtEnd = UINT64_MAX;
    DesktopHost host;
    host.frameMs = 1;
    host.pump = [&] {
        if (clockAtEnd != UINT64_MAX || std::chrono::steady_clock::now() - start < std::chrono::milliseconds(300))
            return;
        clockAtEnd = ClockNowMs();
        DesktopRequestEnd(SessionEnd::Unattended);   // as SIGTERM asks
    };
    EXPECT_EQ(DesktopRun(&TICKPROG, "", SW_SHOWNORMAL, host), 5);
    EXPECT_LT(clockAtEnd, 100u) << "the clock moved while nothing drove it";
    EXPECT_EQ(ticks, 0);
    EXPECT_FALSE(DesktopRunning());
    std::filesystem::remove_all(root);
}

}  // namespace

namespace {

// A program whose window answers the session's questions as a test asks.
struct SessionProgState {
    std::atomic<int> queries{0}, endTrue{0}, endFalse{0};
    std::atomic<int> refuse{0};               // queries still to refuse
    std::atomic<bool> refusalDone{false};     // a refused query has been answered
    std::atomic<bool> boxOnQuery{false};      // asks the user in a box while answering
    std::atomic<bool> asking{false};
    std::atomic<bool> loopOnQuery{false};     // waits in a loop of its own that nothing ends
    int16_t boxAnswer = 0;
};
SessionProgState prog;

constexpr UINT SESSPROG_REFUSED = WM_USER + 5;

LRESULT SessionProgProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept
{
    switch (msg) {
    case WM_QUERYENDSESSION:
        ++prog.queries;
        if (prog.boxOnQuery) {
            prog.asking = true;
            prog.boxAnswer = MessageBox(hwnd, "Save changes?", "SessProg", MB_YESNOCANCEL);
            return prog.boxAnswer != IDCANCEL;
        }
        if (prog.loopOnQuery) {
            MSG m;
            while (GetMessage(&m, HWND{}, 0, 0)) DispatchMessage(&m);
            PostQuitMessage(0);
            return TRUE;
        }
        if (prog.refuse > 0) {
            --prog.refuse;
            PostMessage(hwnd, SESSPROG_REFUSED, 0, 0);
            return FALSE;
        }
        return TRUE;
    case WM_ENDSESSION:
        ++(wParam ? prog.endTrue : prog.endFalse);
        return 0;
    case SESSPROG_REFUSED:
        prog.refusalDone = true;
        return 0;
    default:
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

int SessionProgMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) noexcept
{
    WNDCLASS wc{};
    wc.lpfnWndProc = SessionProgProc;
    wc.hInstance = instance;
    wc.lpszClassName = "SessProg";
    if (!RegisterClass(&wc)) return 1;
    const HWND w =
        CreateWindow("SessProg", "Session program", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, HWND{}, HMENU{}, instance, nullptr);
    if (!w) return 2;
    ShowWindow(w, int16_t(show));
    MSG msg;
    while (GetMessage(&msg, HWND{}, 0, 0)) DispatchMessage(&msg);
    return 7;
}

const ModuleDesc SESSPROG{"SESSPROG.EXE", "SESSPROG", MODULE_PROGRAM, SessionProgMain, nullptr, nullptr, {}, nullptr, 0};

class HostSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = std::filesystem::temp_directory_path() / ("host_session_" + std::to_string(::getpid()));
        std::filesystem::remove_all(root_);
        prog.queries = prog.endTrue = prog.endFalse = prog.refuse = 0;
        prog.refusalDone = prog.boxOnQuery = prog.asking = prog.loopOnQuery = false;
        prog.boxAnswer = 0;
        if (!ModuleFind("SESSPROG.EXE")) ModuleRegisterBuiltin(SESSPROG);
        DesktopConfig config;
        config.root = root_;
        config.headless = true;
        config.clock = ClockKind::Virtual;
        config.log = root_.string() + ".log";
        ASSERT_TRUE(DesktopStart(config));
    }
    void TearDown() override
    {
        DesktopStop();
        std::filesystem::remove_all(root_);
        std::filesystem::remove(root_.string() + ".log");
    }
    // Runs the program on the host loop; its exit code, and the real time taken in ms.
    int Run(const DesktopHost& host, long long* ms = nullptr)
    {
        const auto start = std::chrono::steady_clock::now();
        const int code = DesktopRun(&SESSPROG, "", SW_SHOWNORMAL, host);
        if (ms)
            *ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                      .count();
        return code;
    }
    std::string Log() const
    {
        std::ifstream in(root_.string() + ".log");
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    std::filesystem::path root_;
};

// The end of a headless run (its screenshot taken) ends the session first:
// the program is asked and told before its loop sees WM_QUIT.
TEST_F(HostSessionTest, AnIdleHostThatEndsEndsTheSessionFirst)
{
    DesktopHost host;
    host.frameMs = 1;
    host.onIdle = [] { return true; };
    EXPECT_EQ(Run(host), 7);
    EXPECT_EQ(prog.queries, 1);
    EXPECT_EQ(prog.endTrue, 1);
    EXPECT_TRUE(DesktopSessionEnded());
    const std::string log = Log();
    EXPECT_LT(log.find("session ended"), log.find("desktop stops")) << log;
}

// The window's close button is the user's end: a refusal keeps the desktop
// running, and the next close, agreed to, ends it.
TEST_F(HostSessionTest, AUserCloseThatIsRefusedKeepsTheDesktopAndTheNextOneEndsIt)
{
    prog.refuse = 1;
    std::atomic<int> closes{0};
    bool idle = false;
    DesktopHost host;
    host.frameMs = 1;
    host.onIdle = [&] { return idle = true, false; };
    host.closeRequested = [&] {
        if (!idle) return false;
        if (closes == 0 || (closes == 1 && prog.refusalDone)) return ++closes, true;
        return false;
    };
    EXPECT_EQ(Run(host), 7);
    EXPECT_EQ(closes, 2);
    EXPECT_EQ(prog.queries, 2);
    EXPECT_EQ(prog.endTrue, 1);
    EXPECT_EQ(prog.endFalse, 0);
    const std::string log = Log();
    EXPECT_NE(log.find("session end refused by window"), std::string::npos) << log;
}

// While the program asks the user (its box waits), a second close ends the
// desktop: the box goes unanswered (No), and no session end is done.
TEST_F(HostSessionTest, ASecondCloseWhileTheProgramAsksEndsTheDesktop)
{
    prog.boxOnQuery = true;
    bool idle = false, again = false, first = false;
    DesktopHost host;
    host.frameMs = 1;
    host.onIdle = [&] { return idle = true, false; };
    host.closeRequested = [&] {
        if (!idle) return false;
        if (!first) return first = true;
        if (prog.asking && !again) return again = true;
        return false;
    };
    long long ms = 0;
    EXPECT_EQ(Run(host, &ms), 7);
    EXPECT_TRUE(again);
    EXPECT_EQ(prog.boxAnswer, IDNO);
    EXPECT_EQ(prog.endTrue, 0);
    EXPECT_EQ(DesktopTasksEndedByStop(), 0u);
    EXPECT_LT(ms, 5000);
}

// An unattended end that waits on the program while nothing can run (a
// loop that nobody will end) does not wait for ever: the desktop ends.
TEST_F(HostSessionTest, AnUnattendedEndThatCannotGoOnEndsTheDesktop)
{
    prog.loopOnQuery = true;
    DesktopHost host;
    host.frameMs = 1;
    host.onIdle = [] { return true; };
    long long ms = 0;
    EXPECT_EQ(Run(host, &ms), 7);
    EXPECT_EQ(prog.queries, 1);
    EXPECT_EQ(prog.endTrue, 0);
    EXPECT_LT(ms, 5000);
    const std::string log = Log();
    EXPECT_NE(log.find("nothing can run while it waits"), std::string::npos) << log;
}

}  // namespace
