// Session end: the questions to every top-level window, a refusal, and the end of every task.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "desktop_fixture.h"

namespace {

struct Answer {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
};
std::vector<Answer> answers;
HWND refuser;

LRESULT SessionProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept
{
    switch (msg) {
    case WM_QUERYENDSESSION:
        answers.push_back({hwnd, msg, wParam});
        return hwnd == refuser ? 0 : 1;
    case WM_ENDSESSION:
        answers.push_back({hwnd, msg, wParam});
        return 0;
    default:
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

class SessionTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        answers.clear();
        refuser = HWND{};
        WNDCLASS wc{};
        wc.lpfnWndProc = SessionProc;
        wc.lpszClassName = "Session";
        UserRegisterSystemClass(&wc);
        mine_ = Make();
        StartTask("OTHER", [this]() -> int {
            other_ = Make();
            MSG msg;
            while (GetMessage(&msg, HWND{}, 0, 0)) DispatchMessage(&msg);
            otherQuit_ = true;
            return 0;
        });
    }
    static HWND Make()
    {
        return CreateWindow("Session", "", WS_OVERLAPPED, 0, 0, 10, 10, HWND{}, HMENU{}, HINSTANCE{}, nullptr);
    }
    size_t Count(HWND w, UINT msg, WPARAM wParam) const
    {
        size_t n = 0;
        for (const Answer& a : answers) n += a.hwnd == w && a.msg == msg && a.wParam == wParam;
        return n;
    }
    HWND mine_{}, other_{};
    bool otherQuit_ = false;
};

TEST_F(SessionTest, ARefusalKeepsTheSessionAndTellsThoseWhoAgreed)
{
    // Windows are asked topmost first: the other task's window was made last.
    refuser = mine_;
    EXPECT_FALSE(ExitWindows(0, 0));
    EXPECT_EQ(Count(other_, WM_QUERYENDSESSION, 0), 1u);
    EXPECT_EQ(Count(mine_, WM_QUERYENDSESSION, 0), 1u);
    EXPECT_EQ(Count(other_, WM_ENDSESSION, FALSE), 1u);
    EXPECT_EQ(Count(mine_, WM_ENDSESSION, FALSE), 0u);
    EXPECT_FALSE(DesktopSessionEnded());
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_FALSE(otherQuit_);
}

TEST_F(SessionTest, AnAgreedEndTellsEveryWindowAndEndsEveryTask)
{
    EXPECT_TRUE(ExitWindows(0, 0));
    EXPECT_EQ(Count(mine_, WM_ENDSESSION, TRUE), 1u);
    EXPECT_EQ(Count(other_, WM_ENDSESSION, TRUE), 1u);
    EXPECT_TRUE(DesktopSessionEnded());
    RunUntilIdle();
    EXPECT_TRUE(otherQuit_);
    EXPECT_EQ(TaskCount(), 1u);
    EXPECT_EQ(SetErrorMode(1), 0u);
    EXPECT_EQ(SetErrorMode(0), 1u);
}

}  // namespace

namespace {

// An end with nobody to answer: the refusal is noted and the session ends
// all the same. The window that refused is told too that the session ends,
// so that its program saves its settings before it is ended.
TEST_F(SessionTest, AnUnattendedEndOverridesARefusalAndTellsEveryWindowThatItEnds)
{
    refuser = mine_;
    EXPECT_TRUE(DesktopEndSession(SessionEnd::Unattended));
    EXPECT_EQ(Count(mine_, WM_QUERYENDSESSION, 0), 1u);
    EXPECT_EQ(Count(other_, WM_QUERYENDSESSION, 0), 1u);
    EXPECT_EQ(Count(other_, WM_ENDSESSION, TRUE), 1u);
    EXPECT_EQ(Count(mine_, WM_ENDSESSION, TRUE), 1u);
    EXPECT_EQ(Count(mine_, WM_ENDSESSION, FALSE) + Count(other_, WM_ENDSESSION, FALSE), 0u);
    EXPECT_TRUE(DesktopSessionEnded());
    RunUntilIdle();
    EXPECT_TRUE(otherQuit_);
}

struct DeclineCase {
    UINT style;
    int16_t answer;   // what a box shown while nobody is there answers
};

constexpr DeclineCase DECLINE_CASES[] = {
    {MB_YESNOCANCEL, IDNO},              // "save changes?": not saved, and the end goes on
    {MB_YESNO, IDNO},                    // "overwrite?": not overwritten
    {MB_OKCANCEL, IDCANCEL},
    {MB_RETRYCANCEL, IDCANCEL},
    {MB_OK, IDOK},
    {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, IDIGNORE},   // no way out but the default
};

std::vector<int16_t> declineAnswers;

LRESULT AskingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept
{
    if (msg == WM_QUERYENDSESSION) {
        for (const DeclineCase& c : DECLINE_CASES)
            declineAnswers.push_back(MessageBox(hwnd, "Save changes?", "Asker", c.style));
        return TRUE;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

TEST_F(SessionTest, BoxesShownWhileNobodyIsThereDeclineAtOnce)
{
    declineAnswers.clear();
    MsgBoxScriptClear();
    WNDCLASS wc{};
    wc.lpfnWndProc = AskingProc;
    wc.lpszClassName = "Asker";
    UserRegisterSystemClass(&wc);
    StartTask("ASKER", [] {
        CreateWindow("Asker", "", WS_OVERLAPPED, 0, 0, 10, 10, HWND{}, HMENU{}, HINSTANCE{}, nullptr);
        MSG msg;
        while (GetMessage(&msg, HWND{}, 0, 0)) DispatchMessage(&msg);
        return 0;
    });
    EXPECT_FALSE(DesktopUnattended());
    EXPECT_TRUE(DesktopEndSession(SessionEnd::Unattended));
    ASSERT_EQ(declineAnswers.size(), std::size(DECLINE_CASES));
    for (size_t i = 0; i < declineAnswers.size(); ++i)
        EXPECT_EQ(declineAnswers[i], DECLINE_CASES[i].answer) << "style " << DECLINE_CASES[i].style;
    EXPECT_TRUE(DesktopUnattended());
}

// The stop's patience is short here: each test shows that a task which does
// not end by itself is ended in bounded time, or that one ends by itself.
class StopTest : public DesktopTest {
protected:
    static constexpr DWORD PATIENCE_MS = 300;
    void Configure(DesktopConfig& config) override
    {
        config.stopPatienceMs = PATIENCE_MS;
        config.log = Root().string() + ".log";
    }
    void TearDown() override
    {
        DesktopTest::TearDown();
        std::error_code ec;
        std::filesystem::remove(Root().string() + ".log", ec);
    }
    // Stops the desktop and gives the real milliseconds it took.
    static long long TimedStop()
    {
        const auto start = std::chrono::steady_clock::now();
        DesktopStop();
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    }
};

// Keys drained without yielding, as a progress meter does between rows:
// while the desktop stops, such a peek finds nothing (WM_QUIT is outside
// its range) and the loop ends; a peek over every message finds WM_QUIT.
TEST_F(StopTest, APeekThatDrainsKeysEndsWhileTheDesktopStops)
{
    static std::atomic<int> rows;
    static BOOL wholePeek, filteredGet;
    rows = 0;
    wholePeek = filteredGet = -1;
    const HTASK task = StartTask("READER", [] {
        MSG msg;
        GetMessage(&msg, HWND{}, 0, 0);   // the stop comes while it waits here
        for (int row = 0; row < 50; ++row) {
            while (PeekMessage(&msg, HWND{}, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE | PM_NOYIELD)) {
            }
            ++rows;
            Yield();
        }
        wholePeek = PeekMessage(&msg, HWND{}, 0, 0, PM_NOREMOVE) && msg.message == WM_QUIT;
        filteredGet = GetMessage(&msg, HWND{}, WM_KEYFIRST, WM_KEYLAST);
        return 4;
    });
    EXPECT_LT(TimedStop(), 5000);
    EXPECT_EQ(rows, 50);
    EXPECT_EQ(wholePeek, TRUE);
    EXPECT_EQ(filteredGet, FALSE);   // WM_QUIT, whatever the filter
    EXPECT_EQ(DesktopTasksEndedByStop(), 0u);
    int code = 0;
    EXPECT_TRUE(TaskGetExitCode(task, &code));
    EXPECT_EQ(code, 4);
}

// A program that never takes WM_QUIT is ended after the patience: it never
// runs again, its sender is released, and the next desktop starts afresh.
TEST_F(StopTest, AProgramThatIgnoresTheQuitIsEndedAndNeverRunsAgain)
{
    static std::atomic<int> turns;
    static HWND stubborn;
    turns = 0;
    stubborn = HWND{};
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "Stubborn";
    UserRegisterSystemClass(&wc);
    StartTask("STUBBORN", [] {
        stubborn = CreateWindow("Stubborn", "", WS_OVERLAPPED, 0, 0, 10, 10, HWND{}, HMENU{}, HINSTANCE{}, nullptr);
        for (;;) {
            ++turns;
            Yield();   // never looks at its queue, so never sees WM_QUIT
        }
        return 0;
    });
    // A second task waits on it in SendMessage when the stop comes.
    static LRESULT reply;
    reply = -1;
    StartTask("ASKER", [] {
        reply = SendMessage(stubborn, WM_USER, 0, 0);
        return 0;
    });
    const long long ms = TimedStop();
    EXPECT_GE(ms, PATIENCE_MS);
    EXPECT_LT(ms, 5000);
    EXPECT_EQ(DesktopTasksEndedByStop(), 1u);
    EXPECT_FALSE(DesktopTaskLeftRunning());
    EXPECT_EQ(reply, 0);
    EXPECT_FALSE(DesktopRunning());
    const int seen = turns;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(turns, seen) << "an ended task ran again";
    std::ifstream in(Root().string() + ".log");
    const std::string log((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(log.find("STUBBORN does not end; ended by the desktop"), std::string::npos) << log;

    DesktopConfig config;
    config.root = Root();
    config.headless = true;
    config.clock = ClockKind::Virtual;
    ASSERT_TRUE(DesktopStart(config));
    EXPECT_EQ(TaskCount(), 0u);
    EXPECT_EQ(turns, seen);
    DesktopStop();
}

// A program computing without ever yielding holds the baton and uses the
// desktop's records: the stop ends in bounded time, frees nothing under it,
// and the process must end (the executables do so with _Exit).
TEST(StopWedgedTest, AProgramThatNeverYieldsLeavesTheDesktopAndTheProcessEnds)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            DesktopConfig config;
            config.root = std::filesystem::temp_directory_path() / ("fotrel-wedged-" + std::to_string(::getpid()));
            config.headless = true;
            config.clock = ClockKind::Virtual;
            config.stopPatienceMs = 200;
            if (!DesktopStart(config)) std::_Exit(1);
            static std::atomic<bool> spinning{false};
            TaskCreate("SPINNER", HINSTANCE{}, [] {
                spinning = true;
                for (;;) {
                }
                return 0;
            });
            while (!spinning) std::this_thread::yield();
            const auto start = std::chrono::steady_clock::now();
            DesktopStop();
            const auto ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
            if (!DesktopTaskLeftRunning()) std::_Exit(2);
            if (DesktopStart(config)) std::_Exit(3);   // nothing starts over a running task
            std::_Exit(ms < 5000 ? 7 : 4);
        },
        ::testing::ExitedWithCode(7), "");
}

}  // namespace
