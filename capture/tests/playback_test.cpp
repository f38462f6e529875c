// Playback in the running program on the virtual clock: the device's window
// shows the frame that the transport moved to, compared with FFmpeg's own
// decoding of the movie, and the volume dialog sets each channel.
#include <cstdio>
#include <cstdlib>

#include "movie_fixture.h"
#include "shell_fixture.h"

using namespace shelltest;

namespace {

class PlaybackTest : public ShellTest {
protected:
    // How many points of a 16 x 12 grid over the playback window differ from
    // frame n by more than the display's rounding.
    int Mismatches(int n)
    {
        const std::vector<BYTE> want = MovieTest::DecodeFrame(Root() / "C" / "MOVIE.AVI", n);
        if (want.size() != 160u * 120u * 3u) return -1;
        int bad = 0;
        for (int y = 5; y < 120; y += 10)
            for (int x = 5; x < 160; x += 10) {
                POINT p{int16_t(x), int16_t(y)};
                ClientToScreen(State()->mciWindow, &p);
                const COLORREF got = ScreenPixel(int16_t(p.x), int16_t(p.y));
                const BYTE* w = &want[(size_t(y) * 160 + size_t(x)) * 3];
                if (std::abs(GetRValue(got) - w[2]) > 40 || std::abs(GetGValue(got) - w[1]) > 40 ||
                    std::abs(GetBValue(got) - w[0]) > 40)
                    ++bad;
            }
        return bad;
    }
};

}  // namespace

TEST_F(PlaybackTest, TheWindowShowsTheFrameTheTransportMovedTo)
{
    if (!MakeMovie("MOVIE.AVI")) GTEST_SKIP() << "ffmpeg is not installed (make setup)";
    Start();
    ASSERT_TRUE(OpenMovie("MOVIE.AVI"));
    ASSERT_TRUE(State()->mciWindow);
    const struct {
        const char* what;
        WORD command;
        int16_t frame;
    } steps[] = {
        {"Next frame", CMD_NEXT, 1},       {"Fast forward", CMD_FORWARD, 4}, {"End", CMD_END, 29},
        {"Fast rewind", CMD_REWIND, 26},   {"Previous frame", CMD_PREVIOUS, 25},
        {"Fast forward at the end", CMD_FORWARD, 28}, {"and once more", CMD_FORWARD, 29},
        {"Begin", CMD_BEGIN, 0},
    };
    EXPECT_EQ(Mismatches(0), 0) << "the first frame after opening";
    EXPECT_GT(Mismatches(29), 20) << "the frames differ enough to tell apart";
    for (const auto& step : steps) {
        Command(step.command);
        EXPECT_EQ(State()->openMovie.frameCounter, step.frame) << step.what;
        EXPECT_EQ(Mismatches(step.frame), 0) << step.what;
    }

    // Audio only: the last picture stays while the sound plays, and a click
    // on the picture pauses.
    Command(CMD_FORWARD);
    Command(CMD_AUDIO_ONLY);
    Command(CMD_PLAY);
    ASSERT_EQ(State()->playState, CMD_PLAY);
    AdvanceClock(600);
    RunUntilIdle();
    EXPECT_EQ(Mismatches(3), 0) << "the picture of the play start";
    Command(CMD_PAUSE);
    EXPECT_GT(State()->openMovie.frameCounter, 3) << "the sound moved on";
    EXPECT_EQ(Mismatches(State()->openMovie.frameCounter), 0) << "a pause shows where the sound stopped";

    // Both tracks, Repeat on: the end of play starts again from the first frame.
    Command(CMD_AUDIO_VIDEO);
    Command(CMD_REPEAT);
    Command(CMD_PLAY);
    AdvanceClock(2500);
    RunUntilIdle();
    EXPECT_EQ(State()->playState, CMD_PLAY) << "it plays on";
    Command(CMD_PAUSE);
    EXPECT_EQ(Mismatches(State()->openMovie.frameCounter), 0);
}

TEST_F(PlaybackTest, TheVolumeDialogSetsEachChannel)
{
    if (!MakeMovie("MOVIE.AVI")) GTEST_SKIP() << "ffmpeg is not installed (make setup)";
    Start();
    ASSERT_TRUE(OpenMovie("MOVIE.AVI"));
    WaveOutDevice().volume = MAKELONG(65535, 32768);
    PostMessage(Frame(), WM_COMMAND, CMD_VOLUME_DIALOG, 0);
    RunUntilIdle();
    const HWND dialog = FindWindow(nullptr, "Volume");
    ASSERT_TRUE(dialog);
    const HWND left = GetDlgItem(dialog, IDC_VOLUME_LEFT), right = GetDlgItem(dialog, IDC_VOLUME_RIGHT);
    EXPECT_EQ(GetScrollPos(left, SB_CTL), 0) << "loud at the top";
    EXPECT_EQ(GetScrollPos(right, SB_CTL), 50);

    const struct {
        HWND bar;
        WORD code;
        DWORD volume;
    } moves[] = {
        {left, SB_LINEDOWN, MAKELONG(64879, 32767)},  // 99 %; the right channel is taken from its bar
        {left, SB_PAGEDOWN, MAKELONG(58326, 32767)},  // 89 %
        {right, SB_TOP, MAKELONG(58326, 65535)},
        {right, SB_PAGEUP, MAKELONG(58326, 65535)},   // already at the top
        {left, SB_BOTTOM, MAKELONG(0, 65535)},
    };
    for (const auto& m : moves) {
        SendMessage(dialog, WM_VSCROLL, m.code, MAKELPARAM(0, WORD(m.bar)));
        EXPECT_EQ(WaveOutDevice().volume, m.volume) << m.code;
    }
    EXPECT_EQ(GetScrollPos(left, SB_CTL), 100);
    PostMessage(dialog, WM_COMMAND, IDCANCEL, 0);
    RunUntilIdle();
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_EQ(WaveOutDevice().volume, MAKELONG(0, 65535)) << "Cancel keeps what was set";
}
