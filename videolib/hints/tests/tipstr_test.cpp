// TIPSTR: hints by command id with the shared ranges and the buffer-size
// guard, and the two timer callbacks posting from the timer thread.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "desktop_fixture.h"
#include "hints.h"

using namespace tipstr;

namespace {

// Checks the TIPSTR exports from two sides: by direct calls with a buffer, and from a second task
// that plays the video editor and finds them by ordinal. The fixture loads the library before each
// test and frees it afterwards. The editor task leaves its window, hint and received ticks in a
// shared record, which a test resets before starting the task and reads once the desktop is idle.
// Closing the window ends that task.
class TipstrTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        RegisterModule();
        library_ = LoadLibrary("TIPSTR");
        // LoadLibrary reports failure as a value below 32, so a null check alone would let an
        // error code through as a handle.
        ASSERT_GE(WORD(library_), 32);
    }
    void TearDown() override
    {
        // A test that frees the library itself clears the handle, which keeps this from releasing
        // it twice.
        if (library_) FreeLibrary(library_);
        DesktopTest::TearDown();
    }
    HINSTANCE library_{};
};

struct HintCase {
    WORD id;
    const char* hint;  // "" for none
};
const HintCase HINTS[] = {
    {1, " File management and display setting commands."},
    {7, " Access to Quipa on-line help."},
    {4112, " Reopen a file you were working with recently."},
    {4120, " Reopen a file you were working with recently."},  // a recent file
    {4127, " Reopen a file you were working with recently."},
    {4134, " Switch to Video Capture."},
    {4135, " Switch to Fotrel Pro."},
    {4628, " Duplicate the frames from a selected area and place them into Fotrel Pro."},
    {5140, " Make the selected video window active."},
    {5150, " Make the selected video window active."},  // a window-list entry
    {6160, " Silence audio output."},
    {6170, " Maximum volume."},
    {0, ""},
    {2, ""},     // an id of the menus whose text is not known
    {4128, ""},  // past the recent files
    {5151, ""},  // past the window list
    {9999, ""},
};

TEST_F(TipstrTest, HintsByCommandId)
{
    for (const HintCase& h : HINTS) {
        SCOPED_TRACE(h.id);
        char buffer[256];
        // With no zero byte left in the buffer, a missing terminator shows up, and an id without a
        // hint must really write its empty string.
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(GETMENUTIPSTR(h.id, buffer, int16_t(sizeof buffer)), int16_t(std::strlen(h.hint)));
        EXPECT_STREQ(buffer, h.hint);
    }
}

TEST_F(TipstrTest, ShortBuffersTakeTheHintsStartAndTheFullLengthComesBack)
{
    const std::string hint = " Switch to Video Capture.";
    const int16_t length = int16_t(hint.size());
    struct SizeCase {
        int16_t size;
        size_t copied;  // characters; the buffer is left alone for none
        bool written;
    };
    // The hint has 25 characters: size 25 keeps 24 of them and the terminator, and size 26 is the
    // first that holds it whole.
    const SizeCase sizes[] = {
        {10, 9, true},
        {1, 0, true},
        {int16_t(length), size_t(length - 1), true},
        {int16_t(length + 1), size_t(length), true},
        {0, 0, false},
        {-5, 0, false},
    };
    for (const SizeCase& s : sizes) {
        SCOPED_TRACE(s.size);
        char buffer[64];
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(GETMENUTIPSTR(4134, buffer, s.size), length);
        if (!s.written) {
            EXPECT_EQ(buffer[0], 'x');
            continue;
        }
        EXPECT_EQ(std::string(buffer), hint.substr(0, s.copied));
        // The terminator sits at index copied, so the next byte is the first that must stay
        // untouched: for size 10 that is index 10, after nine characters and the zero at index 9.
        EXPECT_EQ(buffer[s.copied + 1], 'x') << "nothing past the terminator";
    }
    // An id without a hint writes nothing into a buffer of size 0 either.
    char none[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(GETMENUTIPSTR(0, none, 0), 0);
    EXPECT_EQ(GETMENUTIPSTR(5151, none, 0), 0);
    EXPECT_EQ(none[0], 'x');
    // A null buffer still gives the full length, even with a positive size.
    EXPECT_EQ(GETMENUTIPSTR(4134, nullptr, 10), length);
}

TEST_F(TipstrTest, NoHintsWhileTheLibraryIsNotLoaded)
{
    FreeLibrary(library_);
    library_ = HINSTANCE{};
    char buffer[16] = "old";
    EXPECT_EQ(GETMENUTIPSTR(4134, buffer, 16), 0);
    // This id has a hint when the library is loaded; without it the old text is replaced by an
    // empty string, not left in place.
    EXPECT_STREQ(buffer, "");
}

// The video editor's side: it loads TIPSTR by name, reads a hint through
// ordinal 2 and starts the two callbacks of ordinals 3 and 4 on its window.
struct EditorSide {
    HWND window{};
    std::string hint;
    UINT audioTimer = 0, videoTimer = 0;
    struct Tick {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        DWORD time;
    };
    std::vector<Tick> ticks;
};
// Global because the window procedure and the task's entry take no pointer to the test's own data.
EditorSide side;

LRESULT EditorProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept
{
    if (msg == TIPMSG_AUDIO_TICK || msg == TIPMSG_VIDEO_TICK) {
        // GetMessageTime is the time the message was posted, not when it is handled here, so ticks
        // dispatched late still show their deadlines.
        side.ticks.push_back({msg, wParam, lParam, DWORD(GetMessageTime())});
        return 0;
    }
    if (msg == WM_DESTROY) {
        // WM_CLOSE reaches this through DefWindowProc, which destroys the window; the quit message
        // then ends the loop in EditorMain.
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

int EditorMain() noexcept
{
    const HINSTANCE self = HINSTANCE(WORD(0x310));
    if (!RegisterTestClass(self, EditorProc, "SPFrame")) return 1;
    side.window =
        CreateWindow("SPFrame", "editor", WS_OVERLAPPEDWINDOW, 0, 0, 100, 80, HWND{}, HMENU{}, self, nullptr);
    const HINSTANCE tip = LoadLibrary("TIPSTR");
    auto hintProc =
        reinterpret_cast<GetMenuTipStrProc>(GetProcAddress(tip, MAKEINTRESOURCE(ORD_GETMENUTIPSTR)));
    auto audio =
        reinterpret_cast<LPTIMECALLBACK>(GetProcAddress(tip, MAKEINTRESOURCE(ORD_AUDIOTIMERCALLBACK)));
    auto video =
        reinterpret_cast<LPTIMECALLBACK>(GetProcAddress(tip, MAKEINTRESOURCE(ORD_VIDEOTIMERCALLBACK)));
    if (!hintProc || !audio || !video) return 2;
    char buffer[64];
    hintProc(4135, buffer, int16_t(sizeof buffer));
    side.hint = buffer;
    // The window handle travels as the timer's user data, and its low word is what the callback
    // posts to.
    side.audioTimer = timeSetEvent(40, 1, audio, DWORD(WORD(side.window)), TIME_PERIODIC);
    side.videoTimer = timeSetEvent(25, 1, video, DWORD(WORD(side.window)), TIME_PERIODIC);
    MSG m{};
    while (GetMessage(&m, HWND{}, 0, 0)) DispatchMessage(&m);
    // Both timers stop before the library goes, since their callbacks live in it.
    timeKillEvent(side.audioTimer);
    timeKillEvent(side.videoTimer);
    FreeLibrary(tip);
    return 0;
}

TEST_F(TipstrTest, TimerCallbacksPostToTheWindowInTheirUserData)
{
    side = EditorSide{};
    StartTask("SPLICON", [] { return EditorMain(); });
    // Runs the editor until it waits in GetMessage, so its window, hint and timer ids are filled
    // in by now.
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(side.hint, " Switch to Fotrel Pro.");
    ASSERT_NE(side.audioTimer, 0);
    ASSERT_NE(side.videoTimer, 0);
    const uint64_t start = Now();
    AdvanceClock(100);
    // Each posted at its deadline, from the timer thread, with both parameters 0.
    std::vector<std::pair<UINT, DWORD>> seen;
    for (const EditorSide::Tick& t : side.ticks) {
        EXPECT_EQ(t.wParam, 0);
        EXPECT_EQ(t.lParam, 0);
        seen.push_back({t.message, DWORD(t.time - start)});
    }
    // In 100 ms the 25 ms timer fires four times and the 40 ms timer twice; the tick due exactly
    // at 100 counts, while the next audio tick would come at 120.
    const std::vector<std::pair<UINT, DWORD>> want = {{TIPMSG_VIDEO_TICK, 25}, {TIPMSG_AUDIO_TICK, 40},
                                                      {TIPMSG_VIDEO_TICK, 50}, {TIPMSG_VIDEO_TICK, 75},
                                                      {TIPMSG_AUDIO_TICK, 80}, {TIPMSG_VIDEO_TICK, 100}};
    EXPECT_EQ(seen, want);
    PostMessage(side.window, WM_CLOSE, 0, 0);
    ASSERT_TRUE(RunUntilIdle());
}

TEST_F(TipstrTest, CallbacksPostOnlyToTheLowWordOfTheirUserData)
{
    side = EditorSide{};
    StartTask("SPLICON", [] { return EditorMain(); });
    ASSERT_TRUE(RunUntilIdle());
    // A high word in the user data does not change the target.
    AUDIOTIMERCALLBACK(7, 0, DWORD(0xABCD0000u | WORD(side.window)), 0, 0);
    VIDEOTIMERCALLBACK(7, 0, DWORD(0xABCD0000u | WORD(side.window)), 0, 0);
    ASSERT_TRUE(RunUntilIdle());
    // The clock is not advanced in this test, so the editor's own timers add nothing and just the
    // two direct calls are counted, in the order they were made.
    ASSERT_EQ(side.ticks.size(), 2u);
    EXPECT_EQ(side.ticks[0].message, WM_USER + 21);
    EXPECT_EQ(side.ticks[1].message, WM_USER + 20);
    PostMessage(side.window, WM_CLOSE, 0, 0);
    ASSERT_TRUE(RunUntilIdle());
}

}  // namespace
