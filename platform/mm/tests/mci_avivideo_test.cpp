// The MCI "avivideo" player on movies written by FFmpeg: open by extension
// into a child window, seek, step, play on the desktop clock with and without
// waiting, notifications, and the picture compared with FFmpeg's own decode.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "desktop_fixture.h"

namespace {

// Runs the MCI movie player against a generated movie of ten numbered frames and compares the
// screen with reference pixels. SetUp creates the movie, its decoded frames and a host window;
// OpenChild opens the movie into a child of that window and stores the device and window the
// helpers use. The tests send MCI commands, then check the position or mode with Status and the
// picture with Mismatches, while Pump runs the message loop and collects notifications. TearDown
// closes the device in device_ and expects no open device to remain.
constexpr int W = 32, H = 24, FRAMES = 10;

class MciTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so the failure is
        // asked for before going on.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(DosFirstStart());
        if (std::system("ffmpeg -version > /dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed (make setup)";
        std::filesystem::create_directories(Root() / "C");
        const std::string avi = (Root() / "C" / "MOVIE.AVI").string();
        const std::string rgb = (Root() / "frames.rgb").string();
        // Two runs: the first writes the movie as uncompressed 24-bit frames, the second decodes
        // that file to plain RGB bytes, the reference for the pixel checks.
        const std::string make = "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=32x24:rate=10 -frames:v 10 "
                                 "-c:v rawvideo -pix_fmt bgr24 '" + avi + "' && ffmpeg -loglevel error -y -i '" + avi +
                                 "' -f rawvideo -pix_fmt rgb24 '" + rgb + "'";
        ASSERT_EQ(std::system(make.c_str()), 0);
        std::ifstream in(rgb, std::ios::binary);
        reference_.assign(std::istreambuf_iterator<char>(in), {});
        // 32 * 24 * 3 * 10 = 23040 bytes; another size would throw off the frame offsets in
        // Mismatches.
        ASSERT_EQ(reference_.size(), size_t(W * H * 3 * FRAMES));

        static const ModuleDesc TEST_MODULE{"MCITEST.EXE", "MCITEST", MODULE_PROGRAM, nullptr, nullptr, nullptr, {},
                                            nullptr, 0};
        ModuleRegisterBuiltin(TEST_MODULE);
        instance_ = ModuleCreateInstance(TEST_MODULE, TestTask());
        ASSERT_TRUE(RegisterTestClass(instance_, DefWindowProc, "MciHost", 0, HBRUSH(GetStockObject(GRAY_BRUSH))));
        host_ = CreateWindow("MciHost", "Host", WS_POPUP | WS_VISIBLE, 40, 30, 120, 90, HWND{}, HMENU{}, instance_,
                             nullptr);
        ASSERT_TRUE(host_);
    }
    void TearDown() override
    {
        // device_ is 0 when SetUp stopped early, no open succeeded, or a test closed the device
        // itself.
        if (device_) mciSendCommand(device_, MCI_CLOSE, MCI_WAIT, 0);
        EXPECT_EQ(MciOpenCount(), 0u);
        DesktopTest::TearDown();
    }
    // Opens the movie with no device type, so the file's extension has to select the player. Its
    // assertions return only from this helper, not from the test that calls it.
    void OpenChild()
    {
        MCI_ANIM_OPEN_PARMS open{};
        open.lpstrElementName = "C:\\MOVIE.AVI";
        open.dwStyle = WS_CHILD;
        open.hWndParent = host_;
        ASSERT_EQ(mciSendCommand(0, MCI_OPEN, MCI_OPEN_ELEMENT | MCI_ANIM_OPEN_WS | MCI_ANIM_OPEN_PARENT,
                                 PtrToLParam(&open)),
                  0u);
        // Stored before the checks that follow, so TearDown closes the device even if one of them
        // fails.
        device_ = open.wDeviceID;
        MCI_ANIM_WINDOW_PARMS win{};
        win.nCmdShow = SW_SHOW;
        ASSERT_EQ(mciSendCommand(device_, MCI_WINDOW, MCI_ANIM_WINDOW_STATE, PtrToLParam(&win)), 0u);
        MCI_STATUS_PARMS st{};
        st.dwItem = MCI_ANIM_STATUS_HWND;
        ASSERT_EQ(mciSendCommand(device_, MCI_STATUS, MCI_STATUS_ITEM, PtrToLParam(&st)), 0u);
        // The window handle comes back in the low word of the status result.
        player_ = HWND(WORD(st.dwReturn));
        ASSERT_TRUE(IsWindow(player_));
        EXPECT_EQ(GetParent(player_), host_);
    }
    DWORD Status(DWORD item)
    {
        MCI_STATUS_PARMS st{};
        st.dwItem = item;
        EXPECT_EQ(mciSendCommand(device_, MCI_STATUS, MCI_STATUS_ITEM, PtrToLParam(&st)), 0u);
        return st.dwReturn;
    }
    // How many pixels of the player's window differ from FFmpeg's frame n.
    int Mismatches(int n)
    {
        RECT r;
        GetWindowRect(player_, &r);
        int bad = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                // Frames follow one another with the top row first: frame 3, x 9, y 7 is pixel (3
                // * 24 + 7) * 32 + 9 = 2537, byte 7611.
                const BYTE* p = &reference_[size_t(((n * H + y) * W + x) * 3)];
                if (ScreenPixel(int16_t(r.left + x), int16_t(r.top + y)) != RGB(p[0], p[1], p[2])) ++bad;
            }
        return bad;
    }
    // Dispatches messages until done() holds or maxMs have passed on the desktop clock. It does
    // not say which, so callers check the outcome afterwards.
    void Pump(const std::function<bool()>& done, DWORD maxMs)
    {
        const uint64_t limit = Now() + maxMs;
        MSG msg;
        while (!done() && Now() < limit) {
            if (PeekMessage(&msg, HWND{}, 0, 0, PM_REMOVE)) {
                // wParam carries the notification code; it is recorded before the message goes on
                // to its window.
                if (msg.message == MM_MCINOTIFY) notes_.push_back(msg.wParam);
                TranslateMessage(&msg);
                DispatchMessage(&msg);
            }
        }
    }

    std::vector<BYTE> reference_;
    HINSTANCE instance_{};
    HWND host_{}, player_{};
    MCIDEVICEID device_ = 0;
    std::vector<WPARAM> notes_;
};

TEST_F(MciTest, SeeksAndStepsShowTheFramesFfmpegDecodes)
{
    OpenChild();
    EXPECT_EQ(Status(MCI_STATUS_LENGTH), DWORD(FRAMES));
    MCI_ANIM_RECT_PARMS where{};
    ASSERT_EQ(mciSendCommand(device_, MCI_WHERE, MCI_ANIM_WHERE_DESTINATION, PtrToLParam(&where)), 0u);
    EXPECT_EQ(where.rc.right, W);
    EXPECT_EQ(where.rc.bottom, H);

    struct Move {
        UINT command;
        DWORD flags;
        DWORD value;
        DWORD position;
    };
    // The rows run in order on one device, each starting where the last ended: 5, then 5 + 2 = 7,
    // then 7 - 3 = 4. A step without a frame count moves by one, so its value of 0 is not used.
    const Move MOVES[] = {
        {MCI_SEEK, MCI_TO | MCI_WAIT, 5, 5},
        {MCI_STEP, MCI_ANIM_STEP_FRAMES | MCI_WAIT, 2, 7},
        {MCI_STEP, MCI_ANIM_STEP_FRAMES | MCI_ANIM_STEP_REVERSE | MCI_WAIT, 3, 4},
        {MCI_STEP, MCI_WAIT, 0, 5},
        {MCI_SEEK, MCI_SEEK_TO_END | MCI_WAIT, 0, 9},
        {MCI_STEP, MCI_ANIM_STEP_FRAMES | MCI_WAIT, 4, 9},                           // held at the end
        {MCI_SEEK, MCI_SEEK_TO_START | MCI_WAIT, 0, 0},
        {MCI_STEP, MCI_ANIM_STEP_FRAMES | MCI_ANIM_STEP_REVERSE | MCI_WAIT, 2, 0},   // held at the start
    };
    for (const Move& m : MOVES) {
        SCOPED_TRACE(testing::Message() << "to " << m.position);
        MCI_SEEK_PARMS seek{0, m.value};
        MCI_ANIM_STEP_PARMS step{0, m.value};
        // Both parameter blocks are filled, and the command decides which is passed.
        const LPARAM p = m.command == MCI_SEEK ? PtrToLParam(&seek) : PtrToLParam(&step);
        ASSERT_EQ(mciSendCommand(device_, m.command, m.flags, p), 0u);
        EXPECT_EQ(Status(MCI_STATUS_POSITION), m.position);
        EXPECT_EQ(Mismatches(int(m.position)), 0);
    }
    // Frames are numbered 0 to 9, so 10 is refused as a seek target although it equals the length.
    MCI_SEEK_PARMS beyond{0, FRAMES};
    EXPECT_EQ(mciSendCommand(device_, MCI_SEEK, MCI_TO | MCI_WAIT, PtrToLParam(&beyond)), MCIERR_OUTOFRANGE);
}

TEST_F(MciTest, PlayWaitsForTheMovieOnTheClock)
{
    OpenChild();
    const uint64_t start = Now();
    MCI_PLAY_PARMS play{0, 0, 0};
    // MCI_WAIT holds the call until playing ends, so the time on the clock afterwards is the
    // playing time.
    ASSERT_EQ(mciSendCommand(device_, MCI_PLAY, MCI_WAIT | MCI_MCIAVI_PLAY_WINDOW, PtrToLParam(&play)), 0u);
    // Ten frames at ten a second: the last one shows 900 ms after the first.
    EXPECT_NEAR(double(Now() - start), 900.0, 2.0);
    EXPECT_EQ(Status(MCI_STATUS_POSITION), DWORD(FRAMES - 1));
    EXPECT_EQ(Status(MCI_STATUS_MODE), DWORD(MCI_MODE_STOP));
    EXPECT_EQ(Mismatches(FRAMES - 1), 0);
    ASSERT_TRUE(ScreenWritePng(std::filesystem::path(SUITE_BINARY_DIR) / "mci_play.png"));
}

TEST_F(MciTest, NotifyReportsTheEndOrTheAbort)
{
    OpenChild();
    // The window to notify, then the first and last positions: frames 2 to 6.
    MCI_PLAY_PARMS play{WORD(host_), 2, 6};
    ASSERT_EQ(mciSendCommand(device_, MCI_PLAY, MCI_NOTIFY | MCI_FROM | MCI_TO, PtrToLParam(&play)), 0u);
    // Without MCI_WAIT the command returns at once, so the device still reports that it is
    // playing.
    EXPECT_EQ(Status(MCI_STATUS_MODE), DWORD(MCI_MODE_PLAY));
    // Four frame steps take about 400 ms; the 3000 is only a limit for a notification that does
    // not come.
    Pump([&] { return !notes_.empty(); }, 3000);
    ASSERT_EQ(notes_.size(), 1u);
    EXPECT_EQ(notes_[0], MCI_NOTIFY_SUCCESSFUL);
    EXPECT_EQ(Status(MCI_STATUS_POSITION), 6u);
    EXPECT_EQ(Mismatches(6), 0);

    // Playing to the length, where the last frame ends, plays through it;
    // beyond that is out of range.
    notes_.clear();
    play = MCI_PLAY_PARMS{WORD(host_), 8, FRAMES};
    ASSERT_EQ(mciSendCommand(device_, MCI_PLAY, MCI_NOTIFY | MCI_FROM | MCI_TO, PtrToLParam(&play)), 0u);
    Pump([&] { return !notes_.empty(); }, 3000);
    ASSERT_EQ(notes_.size(), 1u);
    EXPECT_EQ(Status(MCI_STATUS_POSITION), DWORD(FRAMES - 1));
    play.dwTo = FRAMES + 1;
    EXPECT_EQ(mciSendCommand(device_, MCI_PLAY, MCI_FROM | MCI_TO, PtrToLParam(&play)), MCIERR_OUTOFRANGE);

    notes_.clear();
    // With no MCI_TO the play runs to the end, about 900 ms, so the pause below comes in the
    // middle.
    play = MCI_PLAY_PARMS{WORD(host_), 0, 0};
    ASSERT_EQ(mciSendCommand(device_, MCI_PLAY, MCI_NOTIFY | MCI_FROM, PtrToLParam(&play)), 0u);
    // The predicate stays false, so this runs the full 350 ms: at 100 ms a frame, frame 3 is due,
    // and the check allows 4 as well.
    Pump([] { return false; }, 350);
    MCI_GENERIC_PARMS generic{};
    ASSERT_EQ(mciSendCommand(device_, MCI_PAUSE, 0, PtrToLParam(&generic)), 0u);
    const DWORD paused = Status(MCI_STATUS_POSITION);
    EXPECT_GE(paused, 3u);
    EXPECT_LE(paused, 4u);
    // The pause ends the play early; its notification arrives as a message, so the queue has to be
    // pumped once more.
    Pump([&] { return !notes_.empty(); }, 100);
    ASSERT_EQ(notes_.size(), 1u);
    EXPECT_EQ(notes_[0], MCI_NOTIFY_ABORTED);
    EXPECT_EQ(Status(MCI_STATUS_MODE), DWORD(MCI_MODE_PAUSE));
}

// The Open dialog's preview: an alias, a window of the caller's, a destination
// inside it, and the picture drawn into the caller's DC on update.
TEST_F(MciTest, AnAliasedDevicePlaysIntoAGivenWindowAndDestination)
{
    MCI_OPEN_PARMS open{};
    open.lpstrElementName = "C:\\MOVIE.AVI";
    open.lpstrAlias = "mov";
    ASSERT_EQ(mciSendCommand(0, MCI_OPEN, MCI_OPEN_ELEMENT | MCI_OPEN_ALIAS, PtrToLParam(&open)), 0u);
    device_ = open.wDeviceID;
    // Found under other letter case than it was opened with, so alias lookup ignores case.
    EXPECT_EQ(mciGetDeviceID("MOV"), device_);
    // The alias is in use, so the second open is refused; the first device's id is already stored
    // in device_.
    EXPECT_EQ(mciSendCommand(0, MCI_OPEN, MCI_OPEN_ELEMENT | MCI_OPEN_ALIAS, PtrToLParam(&open)), MCIERR_DUPLICATE_ALIAS);
    MCI_DGV_WINDOW_PARMS win{};
    win.hWnd = host_;
    ASSERT_EQ(mciSendCommand(device_, MCI_WINDOW, MCI_DGV_WINDOW_HWND, PtrToLParam(&win)), 0u);
    MCI_DGV_RECT_PARMS put{};
    // A 64 x 48 destination for a 32 x 24 movie doubles each pixel both ways.
    put.rc = RECT{10, 5, W * 2, H * 2};   // x, y, width, height
    ASSERT_EQ(mciSendCommand(device_, MCI_PUT, MCI_DGV_PUT_DESTINATION | MCI_DGV_RECT, PtrToLParam(&put)), 0u);
    player_ = host_;
    MCI_SEEK_PARMS seek{0, 3};
    ASSERT_EQ(mciSendCommand(device_, MCI_SEEK, MCI_TO | MCI_WAIT, PtrToLParam(&seek)), 0u);
    MCI_DGV_UPDATE_PARMS update{};
    RECT client;
    GetClientRect(host_, &client);
    update.rc = client;
    update.hDC = GetDC(host_);
    ASSERT_EQ(mciSendCommand(device_, MCI_UPDATE, MCI_DGV_UPDATE_HDC | MCI_DGV_RECT, PtrToLParam(&update)), 0u);
    ReleaseDC(host_, update.hDC);
    // Frame 3 doubled at (10, 5) of the host's client area.
    RECT r;
    GetWindowRect(host_, &r);
    // Source pixel (9, 7) of frame 3. Doubled, it starts at (18, 14) in the destination and so at
    // (28, 19) in the host.
    const BYTE* p = &reference_[size_t((3 * H * W + 7 * W + 9) * 3)];
    // The host is a popup without a border, so its window corner is also the origin of its client
    // area.
    EXPECT_EQ(ScreenPixel(int16_t(r.left + 10 + 2 * 9), int16_t(r.top + 5 + 2 * 7)), RGB(p[0], p[1], p[2]));
    MCI_SET_PARMS set{};
    EXPECT_EQ(mciSendCommand(device_, MCI_SET, MCI_SET_AUDIO | MCI_SET_OFF, PtrToLParam(&set)), 0u);
    EXPECT_EQ(mciSendCommand(device_, MCI_SETVIDEO, MCI_SET_ON | 0x10000, 0), 0u);
    EXPECT_EQ(mciSendCommand(device_, MCI_CLOSE, MCI_WAIT, 0), 0u);
    // Keeps TearDown from closing the device a second time.
    device_ = 0;
    EXPECT_EQ(mciGetDeviceID("mov"), 0u);
}

TEST_F(MciTest, OpenRefusesWhatItCannotPlay)
{
    MCI_ANIM_OPEN_PARMS open{};
    open.lpstrElementName = "C:\\NOTHERE.AVI";
    EXPECT_EQ(mciSendCommand(0, MCI_OPEN, MCI_OPEN_ELEMENT, PtrToLParam(&open)), MCIERR_FILE_NOT_FOUND);
    open.lpstrElementName = "C:\\MOVIE.XYZ";
    // No such file exists either, yet the expected error is about the extension, which has to be
    // resolved to a device first.
    EXPECT_EQ(mciSendCommand(0, MCI_OPEN, MCI_OPEN_ELEMENT, PtrToLParam(&open)), MCIERR_EXTENSION_NOT_FOUND);
    std::ofstream(Root() / "C" / "JUNK.AVI") << "RIFF\x04\0\0\0AVI junk";
    open.lpstrElementName = "C:\\JUNK.AVI";
    // Here the file exists and its extension is known, so the refusal comes from its contents.
    EXPECT_EQ(mciSendCommand(0, MCI_OPEN, MCI_OPEN_ELEMENT, PtrToLParam(&open)), MCIERR_INVALID_FILE);
    // The type alone opens a device without a movie, found again by its name.
    open = MCI_ANIM_OPEN_PARMS{};
    open.lpstrDeviceType = "AVIVideo";
    ASSERT_EQ(mciSendCommand(0, MCI_OPEN, MCI_OPEN_TYPE, PtrToLParam(&open)), 0u);
    EXPECT_EQ(mciGetDeviceID("avivideo"), open.wDeviceID);
    // A device opened by type alone has no movie to play, and the command is refused rather than
    // ignored.
    EXPECT_EQ(mciSendCommand(open.wDeviceID, MCI_PLAY, 0, 0), MCIERR_UNSUPPORTED_FUNCTION);
    char text[128];
    EXPECT_TRUE(mciGetErrorString(MCIERR_UNSUPPORTED_FUNCTION, text, sizeof text));
    EXPECT_NE(std::string(text).find("does not support"), std::string::npos);
    // This id is not kept in device_, so the test closes it itself; the second close shows that
    // the id is no longer valid.
    EXPECT_EQ(mciSendCommand(open.wDeviceID, MCI_CLOSE, MCI_WAIT, 0), 0u);
    EXPECT_EQ(mciSendCommand(open.wDeviceID, MCI_CLOSE, MCI_WAIT, 0), MCIERR_INVALID_DEVICE_ID);
    // Without its driver in SYSTEM.INI [mci] the device is not installed.
    WritePrivateProfileString("mci", "AVIVideo", nullptr, "system.ini");
    open = MCI_ANIM_OPEN_PARMS{};
    open.lpstrDeviceType = "avivideo";
    EXPECT_EQ(mciSendCommand(0, MCI_OPEN, MCI_OPEN_TYPE, PtrToLParam(&open)), MCIERR_INVALID_DEVICE_NAME);
}

}  // namespace
