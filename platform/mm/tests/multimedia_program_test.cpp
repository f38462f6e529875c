// A program on the desktop uses the multimedia interfaces as FILMGRAB does:
// it opens the capture driver named by SYSTEM.INI and streams 100 frames,
// records a second of wave input, and plays a movie made by FFmpeg through
// MCI into its window, all on the virtual clock; a screenshot shows the end.
#include <cstdlib>
#include <vector>

#include "desktop_fixture.h"

namespace {

// What the program found; it fails with a code naming the first step that failed.
struct ProgramReport {
    DWORD frames = 0, dropped = 0;
    DWORD waveBytes = 0;
    uint64_t streamMs = 0, waveMs = 0, playMs = 0;
    DWORD position = 0;
};
// Shared by the program and the test, which run in one process; the test clears it before the
// start and reads it while the program is still open.
ProgramReport report;

// Leaves everything to the default, so WM_CLOSE destroys the window but nothing posts WM_QUIT.
LRESULT CALLBACK HostProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept
{
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

// Polls until the flag is set, yielding as a program's loop does.
bool PollUntil(const DWORD* flags, DWORD bit, DWORD maxMs) noexcept
{
    const DWORD start = GetTickCount();
    MSG msg;
    while (!(*flags & bit)) {
        // The unsigned difference stays right when the tick count wraps around.
        if (GetTickCount() - start > maxMs) return false;
        // Taking messages lets other tasks run and keeps the window answering while the buffer
        // fills.
        if (PeekMessage(&msg, HWND{}, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    }
    return true;
}

// Talks to the driver through its DriverProc alone, in the order load, enable, open, stream, and
// then back out again. Returns 0, or 1 to 4 for the step that failed.
int StreamFrames() noexcept
{
    char name[128];
    GetPrivateProfileString("drivers", "msvideo", "", name, sizeof name, "system.ini");
    const HINSTANCE lib = LoadLibrary(name);
    // LoadLibrary reports errors as values below 32.
    if (WORD(lib) < 32) return 1;
    const auto proc = reinterpret_cast<DRIVERPROC>(GetProcAddress(lib, "DriverProc"));
    if (!proc || !proc(0, HDRVR(WORD(12)), DRV_LOAD, 0, 0) || !proc(0, HDRVR(WORD(12)), DRV_ENABLE, 0, 0)) return 2;
    VIDEO_OPEN_PARMS open{sizeof open, CAPDRV_FCCTYPE, 0, 0, VIDEO_IN, 0};
    // The result of DRV_OPEN is the driver's identifier for this channel; the later calls pass it
    // first, while load, enable, disable and free pass 0.
    const DWORD in = DWORD(proc(0, HDRVR(WORD(12)), DRV_OPEN, 0, PtrToLParam(&open)));
    if (!in) return 3;
    BITMAPINFOHEADER fmt{};
    DWORD got = 0;
    VIDEOCONFIGPARMS cfg{&got, &fmt, sizeof fmt, nullptr, 0};
    // Asks for the current format, since biSizeImage sets the size of the buffers below.
    proc(in, HDRVR(WORD(12)), DVM_FORMAT, VIDEO_CONFIGURE_GET | VIDEO_CONFIGURE_CURRENT, PtrToLParam(&cfg));
    // 66667 microseconds per frame is about 15 frames a second. No callback is given, so the loop
    // polls the headers.
    VIDEO_STREAM_INIT_PARMS init{66667, 0, 0, 0, in};
    proc(in, HDRVR(WORD(12)), DVM_STREAM_INIT, PtrToLParam(&init), sizeof init);
    constexpr int RING = 6;
    HGLOBAL blocks[RING];
    VIDEOHDR hdr[RING]{};
    for (int i = 0; i < RING; ++i) {
        blocks[i] = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE | GMEM_ZEROINIT, fmt.biSizeImage + 10);
        // A movable block has an address to hand out only while it is locked, and the driver
        // writes there between the calls, so the locks stay until the stream has ended.
        hdr[i].lpData = static_cast<BYTE*>(GlobalLock(blocks[i]));
        GlobalPageLock(blocks[i]);
        hdr[i].dwBufferLength = fmt.biSizeImage;
        // A header is prepared before it is queued. The whole ring is queued before the start, so
        // the first frames find room.
        proc(in, HDRVR(WORD(12)), DVM_STREAM_PREPAREHEADER, PtrToLParam(&hdr[i]), sizeof hdr[i]);
        proc(in, HDRVR(WORD(12)), DVM_STREAM_ADDBUFFER, PtrToLParam(&hdr[i]), sizeof hdr[i]);
    }
    const DWORD start = GetTickCount();
    proc(in, HDRVR(WORD(12)), DVM_STREAM_START, 0, 0);
    for (int k = 0; k < 100; ++k) {
        // Buffers come back in the order they were queued, so frame k is in header k % 6; frame 7,
        // for instance, is in header 1.
        VIDEOHDR& h = hdr[k % RING];
        if (!PollUntil(&h.dwFlags, VHDR_DONE, 2000)) return 4;
        ++report.frames;
        // With the old flag left set, the next poll of this header would take the last frame for a
        // new one.
        h.dwFlags &= ~DWORD(VHDR_DONE);
        proc(in, HDRVR(WORD(12)), DVM_STREAM_ADDBUFFER, PtrToLParam(&h), sizeof h);
    }
    proc(in, HDRVR(WORD(12)), DVM_STREAM_STOP, 0, 0);
    report.streamMs = GetTickCount() - start;
    report.dropped = CaptureDriverDroppedFrames();
    // The reset gives back the buffers still queued; memory may be freed only after that.
    proc(in, HDRVR(WORD(12)), DVM_STREAM_RESET, 0, 0);
    proc(in, HDRVR(WORD(12)), DVM_STREAM_FINI, 0, 0);
    proc(in, HDRVR(WORD(12)), DRV_CLOSE, 0, 0);
    proc(0, HDRVR(WORD(12)), DRV_DISABLE, 0, 0);
    proc(0, HDRVR(WORD(12)), DRV_FREE, 0, 0);
    FreeLibrary(lib);
    for (HGLOBAL b : blocks) {
        GlobalPageUnlock(b);
        GlobalUnlock(b);
        GlobalFree(b);
    }
    return 0;
}

// Records ten buffers of 4410 bytes through a ring of four, 44100 bytes or one second at 22050 Hz,
// 16 bit mono. Returns 0, or 10 to 12 for the step that failed.
int RecordSecond() noexcept
{
    const WAVEFORMATEX f{WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
    HWAVEIN w{};
    // First asks whether the format is taken, then opens; any nonzero result is a failure.
    if (waveInOpen(nullptr, 0, &f, 0, 0, WAVE_FORMAT_QUERY) || waveInOpen(&w, 0, &f, 0, 0, 0)) return 10;
    constexpr int RING = 4;
    std::vector<char> data(RING * 4410);
    WAVEHDR hdr[RING]{};
    for (int i = 0; i < RING; ++i) {
        hdr[i].lpData = data.data() + i * 4410;
        hdr[i].dwBufferLength = 4410;   // a tenth of a second
        waveInPrepareHeader(w, &hdr[i], sizeof hdr[i]);
        waveInAddBuffer(w, &hdr[i], sizeof hdr[i]);
    }
    const DWORD start = GetTickCount();
    waveInStart(w);
    for (int k = 0; k < 10; ++k) {
        WAVEHDR& h = hdr[k % RING];
        if (!PollUntil(&h.dwFlags, WHDR_DONE, 2000)) return 11;
        report.waveBytes += h.dwBytesRecorded;
        h.dwFlags &= ~DWORD(WHDR_DONE);
        waveInAddBuffer(w, &h, sizeof h);
    }
    // Taken before the reset, so that it covers just the ten buffers.
    report.waveMs = GetTickCount() - start;
    // The ring still has queued buffers, and neither unprepare nor close accepts those.
    waveInReset(w);
    for (WAVEHDR& h : hdr) waveInUnprepareHeader(w, &h, sizeof h);
    return waveInClose(w) ? 12 : 0;
}

int PlayMovie(HWND host) noexcept
{
    MCI_ANIM_OPEN_PARMS open{};
    open.lpstrElementName = "C:\\DEMO.AVI";
    open.dwStyle = WS_CHILD;
    open.hWndParent = host;
    // No device type is named; MCI picks it by the file's extension.
    if (mciSendCommand(0, MCI_OPEN, MCI_OPEN_ELEMENT | MCI_ANIM_OPEN_WS | MCI_ANIM_OPEN_PARENT, PtrToLParam(&open)))
        return 20;
    MCI_ANIM_WINDOW_PARMS win{};
    win.nCmdShow = SW_SHOW;
    mciSendCommand(open.wDeviceID, MCI_WINDOW, MCI_ANIM_WINDOW_STATE, PtrToLParam(&win));
    const DWORD start = GetTickCount();
    MCI_PLAY_PARMS play{0, 0, 0};
    // MCI_WAIT holds the call until the movie has ended, so the ticks around it are the playing
    // time.
    if (mciSendCommand(open.wDeviceID, MCI_PLAY, MCI_WAIT | MCI_MCIAVI_PLAY_WINDOW, PtrToLParam(&play))) return 21;
    report.playMs = GetTickCount() - start;
    MCI_STATUS_PARMS st{};
    st.dwItem = MCI_STATUS_POSITION;
    mciSendCommand(open.wDeviceID, MCI_STATUS, MCI_STATUS_ITEM, PtrToLParam(&st));
    // Written last, because the test waits for this value and then reads the other fields.
    report.position = st.dwReturn;
    return 0;   // the device stays open, so that the last frame shows in the screenshot
}

// Runs the three parts in turn and ends with the code of the first that fails, which the test
// reads as the task's exit code. The ranges are apart: 1 to 4 streaming, 10 to 12 recording, 20
// and 21 the movie, 30 and 31 the window.
int PASCAL DemoMain(HINSTANCE instance, HINSTANCE, LPSTR, int) noexcept
{
    WNDCLASS wc{};
    wc.lpfnWndProc = HostProc;
    wc.hInstance = instance;
    wc.hbrBackground = HBRUSH(GetStockObject(GRAY_BRUSH));
    wc.lpszClassName = "MMDemo";
    if (!RegisterClass(&wc)) return 30;
    const HWND host = CreateWindow("MMDemo", "Multimedia", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 240, 180, HWND{},
                                   HMENU{}, instance, nullptr);
    if (!host) return 31;
    VideoRegisterModules();
    if (int r = StreamFrames()) return r;
    if (int r = RecordSecond()) return r;
    if (int r = PlayMovie(host)) return r;
    MSG msg;
    // Keeps the window and the last frame on the screen until the test posts WM_QUIT.
    while (GetMessage(&msg, HWND{}, 0, 0)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    return 0;
}

// Ties the file name to DemoMain, so StartModule runs code of this test as a program.
const ModuleDesc DEMO_MODULE{"MMDEMO.EXE", "MMDEMO", MODULE_PROGRAM, DemoMain, nullptr, nullptr, {}, nullptr, 0};

class MultimediaProgramTest : public DesktopTest {};

TEST_F(MultimediaProgramTest, StreamsRecordsAndPlaysOnTheVirtualClock)
{
    ASSERT_TRUE(DosFirstStart());
    if (std::system("ffmpeg -version > /dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed (make setup)";
    const std::string avi = (Root() / "C" / "DEMO.AVI").string();
    // Twenty frames at 10 a second, numbered 0 to 19, in a size small enough for the host window.
    ASSERT_EQ(std::system(("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=64x48:rate=10 -frames:v 20 -c:v "
                           "rawvideo -pix_fmt bgr24 '" + avi + "'").c_str()),
              0);
    // Default settings, so that nothing another test has set changes the tone, the source or the
    // frames.
    CaptureDriverDevice() = CaptureDriverSetting{};
    WaveInDevice() = WaveInSetting{};
    ModuleRegisterBuiltin(DEMO_MODULE);
    report = ProgramReport{};
    const HINSTANCE inst = StartModule("MMDEMO.EXE");
    ASSERT_GE(WORD(inst), 32);
    const HTASK task = TaskFromInstance(inst);
    // Waits for the last frame's number, or for the program's end, which at this point means that
    // a step failed.
    ASSERT_TRUE(RunUntil([&] { return report.position == 19 || !IsTask(task); }, 60000));
    int code = -1;
    if (!IsTask(task)) {
        ASSERT_TRUE(TaskGetExitCode(task, &code));
        FAIL() << "the program ended with " << code;
    }
    EXPECT_EQ(report.frames, 100u);
    EXPECT_EQ(report.dropped, 0u);
    EXPECT_NEAR(double(report.streamMs), 100 * 66.667, 70.0);   // the last frame of a ring of six, give or take
    EXPECT_EQ(report.waveBytes, 44100u);
    EXPECT_NEAR(double(report.waveMs), 1000.0, 1.0);
    // Frame 19 is due 19 tenths of a second after frame 0.
    EXPECT_NEAR(double(report.playMs), 1900.0, 2.0);
    const HWND host = FindWindow("MMDemo", nullptr);
    ASSERT_TRUE(host);
    RECT r;
    GetWindowRect(host, &r);
    ASSERT_TRUE(ScreenWritePng(std::filesystem::path(SUITE_BINARY_DIR) / "multimedia_program.png", r));
    // The movie's last frame sits at the top left of the client area, and is no background.
    RECT client;
    GetClientRect(host, &client);
    POINT origin{0, 0};
    // ScreenPixel takes screen coordinates, so the client corner is converted first.
    ClientToScreen(host, &origin);
    int coloured = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            if (ScreenPixel(int16_t(origin.x + x), int16_t(origin.y + y)) != RGB(128, 128, 128)) ++coloured;
    // More than 1536 of the 3072 pixels must differ from the grey brush; the picture may hold some
    // grey of its own.
    EXPECT_GT(coloured, 64 * 48 / 2);
    PostMessage(host, WM_CLOSE, 0, 0);
    // HostProc posts no quit when its window goes, so the program's loop needs this one to end.
    PostMessage(host, WM_QUIT, 0, 0);
    RunUntilIdle();
}

}  // namespace
