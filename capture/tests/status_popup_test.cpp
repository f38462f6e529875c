// The information cards, opened by clicks on FILMGRAB's status bar: the
// movie's facts with and without sound, the system's with DPMI's figures,
// the card kept on the screen, and its end at the next key or click.
#include <string>

#include "dialog_steps.h"
#include "shell_fixture.h"

using namespace shelltest;

namespace {

class StatusPopupTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        if (HasFatalFailure()) return;
        SetIni(SECTION_MAIN, "Source", "16");  // playback mode
    }
    // A click at the middle of a field of the status bar.
    void ClickField(WORD field)
    {
        const StatusBarState& st = State()->status;
        const int16_t x =
            int16_t((st.fieldStart[field] + std::min<int16_t>(st.fieldStart[field + 1], st.width)) / 2);
        dialog_steps::ClickIn(State()->statusWindow, x, int16_t(st.height / 2));
        RunUntilIdle();
    }
    static HWND Host() { return FindWindow(CLASS_STATUS_CARD, nullptr); }
    static HWND Card() { return Host() ? GetWindow(Host(), GW_CHILD) : HWND{}; }
    static std::string Value(int16_t id)
    {
        char text[128] = {};
        GetDlgItemText(Card(), id, text, sizeof text);
        return text;
    }
    // A key pressed and let go while the card shows.
    void PressKey(WORD vk)
    {
        dialog_steps::Press(vk);
        RunUntilIdle();
    }
};

}  // namespace

TEST_F(StatusPopupTest, TheMovieCardShowsTheMoviesFactsWithAndWithoutSound)
{
    if (!MakeMovie("SOUND.AVI") || !MakeMovie("SILENT.AVI", false)) GTEST_SKIP() << "ffmpeg is not installed";
    Start();
    ASSERT_TRUE(OpenMovie("SOUND.AVI"));
    const MovieRecord& m = State()->openMovie;
    ClickField(4);
    ASSERT_TRUE(Card()) << "the icon field opens the movie's card";
    EXPECT_EQ(State()->popupRunning, 1);
    EXPECT_EQ(State()->memoryTimer, 0) << "the memory timer waits while the card shows";
    EXPECT_EQ(Value(IDC_INFO_RATE), "15.000 frames/sec");
    // Two seconds at 15 frames a second: FFmpeg's index has an entry per
    // sound packet besides, and those are not frames.
    EXPECT_EQ(Value(IDC_INFO_LENGTH), "30 frames");
    EXPECT_EQ(Value(IDC_INFO_DURATION), "2.000 secs");
    EXPECT_EQ(Value(IDC_INFO_VIDEO_FORMAT), "24 bit, [160 x 120]");
    ASSERT_GT(m.videoBytes, 101376u);
    char kb[32] = {};
    CapFormatThousands((m.videoBytes + 512) / 1024, kb, sizeof kb);
    EXPECT_EQ(Value(IDC_INFO_VIDEO_SIZE), std::string(kb) + " KB");
    EXPECT_EQ(Value(IDC_INFO_COMPRESSOR), "None");
    EXPECT_EQ(Value(IDC_INFO_AUDIO_FORMAT), "PCM");
    EXPECT_EQ(Value(IDC_INFO_AUDIO_ATTRIBUTES), "11.025 kHz, 8 Bit, Mono");
    EXPECT_EQ(Value(IDC_INFO_AUDIO_SIZE), "22,050 bytes");
    // Space would play the movie: while the card shows it only closes it.
    PressKey(VK_SPACE);
    EXPECT_FALSE(Host());
    EXPECT_NE(State()->playState, CMD_PLAY);
    EXPECT_EQ(State()->popupRunning, 0);
    EXPECT_EQ(State()->memoryTimer, 1);
    EXPECT_EQ(GetActiveWindow(), Frame());
    WNDCLASS wc{};
    EXPECT_FALSE(GetClassInfo(State()->instance, CLASS_STATUS_CARD, &wc))
        << "the class lives as long as the card";

    ASSERT_TRUE(OpenMovie("SILENT.AVI"));
    ClickField(4);
    ASSERT_TRUE(Card());
    EXPECT_EQ(Value(IDC_INFO_AUDIO_FORMAT), "No Audio");
    EXPECT_EQ(Value(IDC_INFO_AUDIO_ATTRIBUTES), "None");
    EXPECT_EQ(Value(IDC_INFO_AUDIO_SIZE), "0 byte");
    EXPECT_EQ(Value(IDC_INFO_VIDEO_FORMAT), "24 bit, [160 x 120]");
    // A click anywhere closes it too.
    dialog_steps::ClickAt(5, 5);
    RunUntilIdle();
    EXPECT_FALSE(Host());
}

TEST_F(StatusPopupTest, RatesAndDurationsOfLongMoviesShowWhole)
{
    if (!MakeMovie("SOUND.AVI")) GTEST_SKIP() << "ffmpeg is not installed";
    Start();
    ASSERT_TRUE(OpenMovie("SOUND.AVI"));
    struct Row {
        DWORD frames, perFrame;
        const char* rate;
        const char* length;
        const char* duration;
    };
    const Row rows[] = {
        {150, 66667, "15.000 frames/sec", "150 frames", "10.000 secs"},
        {150, 66700, "14.993 frames/sec", "150 frames", "10.005 secs"},
        {100000, 40000, "25.000 frames/sec", "100000 frames", "4000.000 secs"},
        {4000000, 66667, "15.000 frames/sec", "4000000 frames", "266668.000 secs"},  // past 32 bits
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.length);
        State()->openMovie.mainHeader.dwTotalFrames = r.frames;
        State()->openMovie.mainHeader.dwMicroSecPerFrame = r.perFrame;
        ClickField(4);
        ASSERT_TRUE(Card());
        EXPECT_EQ(Value(IDC_INFO_RATE), r.rate);
        EXPECT_EQ(Value(IDC_INFO_LENGTH), r.length);
        EXPECT_EQ(Value(IDC_INFO_DURATION), r.duration);
        PressKey(VK_ESCAPE);
        ASSERT_FALSE(Host());
    }
}

TEST_F(StatusPopupTest, TheSystemCardWithDpmisFiguresStaysOnTheScreen)
{
    Start();
    ASSERT_TRUE(Frame());
    // Without a movie the icon field shows the system's card, as the memory field does.
    DpmiSetFreeBytesSource([]() noexcept -> DWORD { return 1024 * 1024; });
    ClickField(4);
    ASSERT_TRUE(Card());
    EXPECT_EQ(Value(IDC_SYSINFO_WINDOWS), "3.10, 386-Enhanced Mode");
    EXPECT_EQ(Value(IDC_SYSINFO_RESOURCES),
              std::to_string(GetFreeSystemResources(GFSR_SYSTEMRESOURCES)) + "%");
    char virt[32] = {};
    CapFormatSize(GetFreeSpace(0) - 1024 * 1024, virt, sizeof virt);
    EXPECT_EQ(Value(IDC_SYSINFO_MEMORY), std::string("1,024 KB (RAM), ") + virt + " (Virtual)");
    EXPECT_EQ(Value(IDC_SYSINFO_VERSION), "1.1");
    PressKey(VK_ESCAPE);
    DpmiSetFreeBytesSource(nullptr);

    // Near the screen's right edge the card and its shadow stay inside it.
    const int16_t sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    RECT frame{};
    GetWindowRect(Frame(), &frame);
    MoveWindow(Frame(), int16_t(sw - (frame.right - frame.left) + 2),
               int16_t(sh - (frame.bottom - frame.top)), int16_t(frame.right - frame.left),
               int16_t(frame.bottom - frame.top), TRUE);
    RunUntilIdle();
    ClickField(5);
    ASSERT_TRUE(Host());
    RECT host{}, card{};
    GetWindowRect(Host(), &host);
    GetWindowRect(Card(), &card);
    EXPECT_EQ(host.right - host.left, card.right - card.left + CARD_SHADOW);
    EXPECT_EQ(host.bottom - host.top, card.bottom - card.top + CARD_SHADOW);
    EXPECT_LE(host.right, sw);
    EXPECT_LE(host.bottom, sh);
    EXPECT_GE(host.left, 0);
    // The shadow is black, from 8 pixels along each edge.
    EXPECT_EQ(ScreenPixel(int16_t(host.right - 2), int16_t(host.top + 9)), RGB(0, 0, 0));
    EXPECT_EQ(ScreenPixel(int16_t(host.left + 9), int16_t(host.bottom - 2)), RGB(0, 0, 0));
    EXPECT_EQ(ScreenPixel(int16_t(card.left + 2), int16_t(card.top + 2)), CARD_COLOR);
    PressKey(VK_SHIFT);
    EXPECT_FALSE(Host());
}

TEST_F(StatusPopupTest, InStandardModeAllFreeMemoryIsRam)
{
    TearDown();
    Tweak() = [](DesktopConfig& config) { config.mode = WindowsMode::Standard; };
    SetUp();
    Start();
    ASSERT_TRUE(Frame());
    ClickField(5);
    ASSERT_TRUE(Card());
    EXPECT_EQ(Value(IDC_SYSINFO_WINDOWS), "3.10, Standard Mode");
    const std::string memory = Value(IDC_SYSINFO_MEMORY);
    EXPECT_NE(memory.find("(RAM), 0 bytes (Virtual)"), std::string::npos) << memory;
    PressKey(VK_ESCAPE);
}
