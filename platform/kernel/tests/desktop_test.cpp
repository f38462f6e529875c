// Session end: the questions to every top-level window, a refusal, and the end of every task.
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
