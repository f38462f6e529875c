// Captures from the virtual driver and wave device on the virtual clock, as
// the Capture menu runs them: into a file and into memory, with and without
// audio, with slow frames, the time limit, Esc, a full index and a full
// disk; every file left is read by FFmpeg. Frame placement against capture
// times, and a memory capture's timestamps to slots.
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <cctype>
#include <fstream>

#include "avi_reader.h"
#include "kernel/module.h"

const ResourceSet* ResourceSet_FILMGRAB() noexcept;
#include "shell_fixture.h"
#include "videolib/convert/convert.h"

using namespace shelltest;

namespace {

std::string Shell(const std::string& command)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[512];
        while (size_t n = fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
        pclose(p);
    }
    return out;
}

bool HaveFfmpeg() { return std::system("ffprobe -version > /dev/null 2>&1") == 0; }

class CaptureTest : public ShellTest {
protected:
    // Capture mode with the live picture ready, and the settings a test gives.
    void ReadyToCapture()
    {
        Start();
        ASSERT_TRUE(Frame());
        Command(CMD_CAPTURE_MODE);
        ASSERT_TRUE(Mode() & MODE_LIVE_READY);
        State()->prefs.setting = 0;   // no CAPTURE dialog: the INI keys hold
    }
    void Settings(int rate, int seconds, bool audio, bool memory, const char* file = "C:\\CAP.AVI")
    {
        SetIni(SECTION_CAPTURE, "FrameRate", std::to_string(rate).c_str());
        SetIni(SECTION_CAPTURE, "Time", std::to_string(seconds).c_str());
        SetIni(SECTION_CAPTURE, "Mathod", "202");
        SetIni(SECTION_CAPTURE, "Source", audio ? "211" : "209");
        SetIni(SECTION_CAPTURE, "Dest", memory ? "214" : "213");
        SetIni(SECTION_CAPTURE, "File", file);
    }
    // A key pressed and released at a time from now.
    static void Key(WORD vk, uint64_t at)
    {
        HardwareEvent e;
        e.kind = HardwareKind::Key;
        e.vk = vk;
        e.down = true;
        e.time = at;
        HardwareInputPush(e);
        e.down = false;
        e.time = at ? at + 1 : 0;
        HardwareInputPush(e);
    }
    // The host file of a name on drive C:, whatever case the DOS layer gave it.
    std::filesystem::path HostFile(const std::string& dosName) const
    {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(Root() / "C", ec)) {
            std::string n = entry.path().filename().string();
            for (char& ch : n) ch = char(std::toupper(BYTE(ch)));
            if (n == dosName) return entry.path();
        }
        return {};
    }
    std::string Probe(const std::string& dosName, const std::string& entries) const
    {
        return Shell("ffprobe -v error -show_entries " + entries + " -of csv=p=0 '" + HostFile(dosName).string() +
                     "' 2>&1");
    }
    bool DecodesClean(const std::string& dosName) const
    {
        return Shell("ffmpeg -v error -i '" + HostFile(dosName).string() + "' -f null - 2>&1").empty();
    }
    // The audio FFmpeg decodes, as 8-bit mono samples at 11025 Hz.
    std::string Sound(const std::string& dosName) const
    {
        return Shell("ffmpeg -v error -i '" + HostFile(dosName).string() + "' -map 0:a -ac 1 -ar 11025 -f u8 - 2>/dev/null");
    }
};

// One capture through the Capture menu (the INI's settings, STARTCAPTURE
// answered with Enter) and what it must leave.
struct CaptureCase {
    const char* what;
    int rate, seconds;
    bool audio, memory;
    DWORD slowMs = 0;             // the driver's frames come this much later than their period
    DWORD escAtMs = 0;            // Esc pressed this long after the start; 0 none
    int64_t quota = -1;           // bytes drive C: may still take
    bool refuseStart = false;     // the driver refuses to stream
    bool display = false;         // preview with "Display when capturing"
    // Expected: a file, its frames (within tolerance), audio seconds, and a box text part.
    bool file = true;
    int frames = 0, tolerance = 0;
    double audioSeconds = 0;
    const char* box = nullptr;
};

TEST_F(CaptureTest, CapturesOnTheVirtualClock)
{
    const bool ffmpeg = HaveFfmpeg();
    const CaptureCase cases[] = {
        {.what = "file, video only", .rate = 15, .seconds = 2, .audio = false, .memory = false, .frames = 30},
        {.what = "file with audio", .rate = 15, .seconds = 2, .audio = true, .memory = false, .frames = 30,
         .audioSeconds = 2},
        {.what = "file at 5 seconds and 10 frames a second", .rate = 10, .seconds = 5, .audio = true,
         .memory = false, .frames = 50, .audioSeconds = 5},
        {.what = "memory, video only", .rate = 15, .seconds = 2, .audio = false, .memory = true, .frames = 30},
        {.what = "memory with audio", .rate = 10, .seconds = 2, .audio = true, .memory = true, .frames = 20,
         .audioSeconds = 2},
        {.what = "slow frames leave empty slots", .rate = 15, .seconds = 2, .audio = true, .memory = false,
         .slowMs = 50, .frames = 28, .tolerance = 1, .audioSeconds = 2, .box = "are dropped frames"},
        {.what = "slow frames in memory", .rate = 15, .seconds = 2, .audio = false, .memory = true, .slowMs = 50,
         .frames = 28, .tolerance = 1, .box = "are dropped frames"},
        {.what = "Esc ends it early and keeps the frames", .rate = 15, .seconds = 10, .audio = true,
         .memory = false, .escAtMs = 1500, .frames = 30, .tolerance = 8, .audioSeconds = 2},
        {.what = "preview shows the frames while capturing", .rate = 15, .seconds = 2, .audio = true,
         .memory = false, .display = true, .frames = 30, .audioSeconds = 2},
        {.what = "preview while capturing into memory", .rate = 15, .seconds = 2, .audio = false, .memory = true,
         .display = true, .frames = 30},
        {.what = "a full disk leaves no file", .rate = 15, .seconds = 3, .audio = false, .memory = false,
         .quota = 400000, .file = false, .box = "Unable to write to disk"},
        {.what = "a driver that refuses to stream leaves no file", .rate = 15, .seconds = 2, .audio = false,
         .memory = false, .refuseStart = true, .file = false, .box = "Please check your capture driver."},
    };
    for (const CaptureCase& c : cases) {
        SCOPED_TRACE(c.what);
        ReadyToCapture();
        if (HasFatalFailure()) return;
        const std::string name = "CAP.AVI";
        Settings(c.rate, c.seconds, c.audio, c.memory, "C:\\CAP.AVI");
        CaptureDriverDevice().slowFrameMs = c.slowMs;
        if (c.display) {
            Command(CMD_PREVIEW);
            ASSERT_TRUE(Mode() & MODE_PREVIEW);
            State()->prefs.display = 1;
        }
        CaptureDriverDevice().refuseStreamStart = c.refuseStart;
        DosDriveControls('C').quota = c.quota;
        MsgBoxScriptClear();
        if (c.box) MsgBoxScriptPush({c.box});
        Key(VK_RETURN, 0);   // STARTCAPTURE
        const uint64_t start = Now();
        if (c.escAtMs) Key(VK_ESCAPE, start + c.escAtMs);
        if (c.memory) Key(VK_RETURN, start + DWORD(c.seconds) * 1000 + 500);   // Save As under the INI's name
        Command(CMD_CAPTURE);
        RunUntilIdle();
        DosDriveControls('C').quota = -1;
        EXPECT_EQ(MsgBoxScriptPending(), 0u) << "the expected box was shown";
        const std::filesystem::path host = HostFile(name);
        EXPECT_EQ(!host.empty(), c.file);
        EXPECT_FALSE(State()->captureMovie.capturing);
        EXPECT_EQ(State()->engine.ring, nullptr) << "the frame buffers are freed";
        EXPECT_EQ(State()->engine.waveRing, nullptr) << "the wave buffers are freed";
        if (c.display) {
            // The live picture is back in the view's own buffer.
            const FrameView& live = State()->liveView;
            BYTE* own = static_cast<BYTE*>(GlobalLock(live.grabBuffer));
            EXPECT_EQ(live.grabPointer, own);
            GlobalUnlock(live.grabBuffer);
        }
        if (c.file) {
            // The capture opens for playback as the first recent file.
            EXPECT_TRUE(Mode() & MODE_PLAYBACK);
            EXPECT_TRUE(Mode() & MODE_FILE_OPEN);
            EXPECT_EQ(Ini("FILMGRAB1_OPEN", "Kept1").empty(), false);
        } else {
            EXPECT_TRUE(Mode() & MODE_CAPTURE);
        }
        if (c.file && ffmpeg) {
            const std::string video = Probe(name, "stream=codec_type,nb_frames");
            int frames = -1;
            const size_t at = video.find("video,");
            if (at != std::string::npos) frames = std::atoi(video.c_str() + at + 6);
            EXPECT_NEAR(frames, c.frames, c.tolerance) << video;
            EXPECT_TRUE(DecodesClean(name)) << c.what;
            const std::string sound = Sound(name);
            if (c.audioSeconds > 0) {
                EXPECT_NEAR(double(sound.size()) / 11025, c.audioSeconds, 0.6);
                // The tone, not silence.
                BYTE low = 255, high = 0;
                for (char ch : sound) {
                    low = std::min(low, BYTE(ch));
                    high = std::max(high, BYTE(ch));
                }
                EXPECT_GT(high - low, 100) << "the tone is recorded";
            } else {
                EXPECT_TRUE(sound.empty()) << video;
            }
        }
        // The next case starts on a fresh program.
        PostMessage(Frame(), WM_CLOSE, 0, 0);
        RunUntilIdle();
        std::error_code ec;
        if (!host.empty()) std::filesystem::remove(host, ec);
        CaptureDriverDevice() = CaptureDriverSetting{};
    }
}

// A memory capture whose save fails asks again; its Cancel discards the
// capture and the old file of that name is left as it was.
TEST_F(CaptureTest, AFailedSaveOfAMemoryCaptureKeepsTheOldFile)
{
    ReadyToCapture();
    Settings(15, 2, false, true, "C:\\OLD.AVI");
    const std::string old = "an old movie's bytes";
    {
        std::ofstream out(Root() / "C" / "OLD.AVI", std::ios::binary);
        out << old;
    }
    DosDriveControls('C').quota = 100000;
    MsgBoxScriptPush({"Replace existing [c:\\old.avi] ?", "", -1, IDYES});   // Save As: replace it
    MsgBoxScriptPush({"Unable to save file."});
    Key(VK_RETURN, 0);
    const uint64_t start = Now();
    Key(VK_RETURN, start + 2500);    // Save As: the INI's name
    Key(VK_ESCAPE, start + 3500);    // Save As again: Cancel
    Command(CMD_CAPTURE);
    RunUntilIdle();
    DosDriveControls('C').quota = -1;
    EXPECT_EQ(MsgBoxScriptPending(), 0u);
    for (const MsgBoxRecord& r : MsgBoxRecords()) EXPECT_TRUE(r.scripted) << r.text;
    std::ifstream in(HostFile("OLD.AVI"), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), old);
    EXPECT_TRUE(HostFile("~~QPSAVE.TMP").empty());
    EXPECT_TRUE(HostFile("~~QPSAVE.BAK").empty());
    EXPECT_EQ(State()->engine.ring, nullptr);
    EXPECT_TRUE(Mode() & MODE_CAPTURE);
    EXPECT_FALSE(Mode() & MODE_FILE_OPEN);
}

// A memory capture's Save AVI File dialog has Options like any other save:
// what is chosen there (RLE8 at another frame rate, 8-bit sound) is what the
// save engine writes.
TEST_F(CaptureTest, AMemoryCaptureIsSavedWithTheOptionsChosenInSaveAs)
{
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed (make setup)";
    fgconv::RegisterModule();   // the depth change to 8 bits, as the program registers it
    ReadyToCapture();
    Settings(15, 2, true, true, "C:\\MEM.AVI");
    Key(VK_RETURN, 0);   // STARTCAPTURE
    PostMessage(Frame(), WM_COMMAND, CMD_CAPTURE, 0);
    RunUntilIdle();
    const HWND save = FindWindow(nullptr, "Save AVI File");
    ASSERT_TRUE(save) << "the capture ends in the Save dialog";
    PostMessage(save, WM_COMMAND, IDC_SAVE_OPTIONS, 0);
    RunUntilIdle();
    const HWND options = FindWindow(nullptr, "Save Options");
    ASSERT_TRUE(options);
    const auto choose = [](HWND dialog, int16_t id, const char* prefix) {
        const LRESULT n = SendDlgItemMessage(dialog, id, CB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < n; ++i) {
            char text[80] = {};
            SendDlgItemMessage(dialog, id, CB_GETLBTEXT, WPARAM(i), PtrToLParam(text));
            if (std::string(text).rfind(prefix, 0) != 0) continue;
            SendDlgItemMessage(dialog, id, CB_SETCURSEL, WPARAM(i), 0);
            SendMessage(dialog, WM_COMMAND, WPARAM(id), MAKELPARAM(WORD(GetDlgItem(dialog, id)), CBN_SELCHANGE));
            return true;
        }
        return false;
    };
    ASSERT_TRUE(choose(options, IDC_SAVEOPT_COMPRESSOR, "Run Length Encoding"));
    ASSERT_TRUE(choose(options, IDC_SAVEOPT_FORMAT, "8 bit"));
    CheckDlgButton(options, IDC_SAVEOPT_RATE_CHECK, 1);
    SendMessage(options, WM_COMMAND, IDC_SAVEOPT_RATE_CHECK,
                MAKELPARAM(WORD(GetDlgItem(options, IDC_SAVEOPT_RATE_CHECK)), BN_CLICKED));
    SetDlgItemText(options, IDC_SAVEOPT_RATE, "10");
    PostMessage(options, WM_COMMAND, IDC_SAVEOPT_AUDIO, 0);
    RunUntilIdle();
    const HWND audio = FindWindow(nullptr, "Audio Format");
    ASSERT_TRUE(audio);
    ASSERT_TRUE(choose(audio, 102, "11.025 kHz, 8 Bit, Mono"));
    PostMessage(audio, WM_COMMAND, IDOK, 0);
    RunUntilIdle();
    PostMessage(options, WM_COMMAND, IDOK, 0);
    RunUntilIdle();
    ASSERT_FALSE(FindWindow(nullptr, "Save Options"));
    PostMessage(save, WM_COMMAND, IDOK, 0);
    RunUntilIdle();
    EXPECT_FALSE(FindWindow(nullptr, "Save AVI File"));
    EXPECT_TRUE(MsgBoxRecords().empty()) << testing::PrintToString(Boxes());
    ASSERT_FALSE(HostFile("MEM.AVI").empty());
    EXPECT_EQ(Probe("MEM.AVI", "stream=codec_name,r_frame_rate,sample_rate,channels"),
              "msrle,10/1\npcm_u8,11025,1,0/0\n");
    EXPECT_EQ(Probe("MEM.AVI", "stream=nb_frames").substr(0, 3), "20\n") << "two seconds at 10 frames a second";
    EXPECT_TRUE(DecodesClean("MEM.AVI"));
    EXPECT_NEAR(double(Sound("MEM.AVI").size()) / 11025, 2.0, 0.2);
}

// The manual method: a frame per Next, Cancel ends, the frames taken make the movie.
TEST_F(CaptureTest, ManualCaptureTakesAFramePerClick)
{
    ReadyToCapture();
    Settings(15, 2, true, false, "C:\\MANUAL.AVI");
    SetIni(SECTION_CAPTURE, "Mathod", "203");
    Key(VK_RETURN, 0);   // Next
    Key(VK_RETURN, 0);   // Next
    Key(VK_RETURN, 0);   // Next
    Key(VK_ESCAPE, 0);   // the dialog's Cancel
    Command(CMD_CAPTURE);
    RunUntilIdle();
    EXPECT_TRUE(MsgBoxRecords().empty());
    ASSERT_FALSE(HostFile("MANUAL.AVI").empty());
    EXPECT_TRUE(Mode() & MODE_PLAYBACK);
    EXPECT_EQ(State()->engine.progressDialog, HWND{});
    EXPECT_TRUE(IsWindowEnabled(Frame()));
    if (HaveFfmpeg()) {
        EXPECT_EQ(Probe("MANUAL.AVI", "stream=codec_type,nb_frames"), "video,3\n") << "video only, three frames";
        EXPECT_TRUE(DecodesClean("MANUAL.AVI"));
    }
}


// ---------------------------------------------------------------------------
// Frame placement and timestamps on a capture movie of the test's own

class PlacementTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(DosFirstStart());
        static const ModuleDesc TEST_MODULE{"FGPLACE.EXE", "FGPLACE", MODULE_PROGRAM, nullptr, nullptr, nullptr, {},
                                            ResourceSet_FILMGRAB(), 0};
        ModuleRegisterBuiltin(TEST_MODULE);
        ASSERT_TRUE(ModuleCreateInstance(TEST_MODULE, TestTask()));
        Cap() = ShellState{};
    }
    void TearDown() override
    {
        if (movie_.fileHandle) mmioClose(movie_.fileHandle, 0);
        movie_.fileHandle = HMMIO{};
        MovieClose(&movie_);
        Cap() = ShellState{};
        DesktopTest::TearDown();
    }
    // A 24-bit 8 x 6 capture into a file at rate frames a second, set up and
    // its headers written, the slot clock at its start.
    MovieRecord* FileMovie(WORD rate, WORD budget)
    {
        MovieRecord& m = movie_;
        BITMAPINFOHEADER& f = m.Format();
        f = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 8, 6, 1, 24, 0, 144, 0, 0, 0, 0};
        live_.header = f;
        m.capture = CaptureSettings{rate, CAP_METHOD_AUTO, WORD(budget / rate), CAP_SOURCE_VIDEO, CAP_DEST_FILE, 3};
        m.frameBudget = budget;
        m.duration = DWORD(budget) * 1000 / rate;
        m.frameInterval = 1000 / rate;
        std::strcpy(m.fileName, "C:\\PLACE.AVI");
        EXPECT_EQ(AviCaptureSetup(&live_, &m), 1);
        EXPECT_EQ(AviWriteHeaders(&m), 1);
        CaptureEngineState& e = Cap().engine;
        e.nextSlotTime = m.frameInterval * 3 / 2;
        e.secondCounter = 0;
        e.dropped = 0;
        return &m;
    }
    // Places a frame captured at time t as the capture loop (or the drain) does.
    int16_t Place(MovieRecord* m, DWORD t, bool loop = true)
    {
        std::memset(buffer_, 0x55, sizeof buffer_);
        VIDEOHDR h{};
        h.lpData = buffer_ + 8;
        h.dwBufferLength = 144;
        h.dwBytesUsed = 144;
        h.dwTimeCaptured = t;
        h.dwFlags = VHDR_DONE | VHDR_KEYFRAME;
        return CapPlaceFrame(m, &h, m->frameCounter > 1, loop);
    }
    // The slots so far: 'F' a frame, '-' an empty slot.
    std::string Slots(const MovieRecord* m) const
    {
        std::string out;
        for (int16_t i = 0; i < m->frameCounter; ++i) out += m->videoIndex[i].length ? 'F' : '-';
        return out;
    }

    MovieRecord movie_{};
    FrameView live_{};
    BYTE buffer_[8 + 144];
};

TEST_F(PlacementTest, FramesGoToTheSlotsOfTheirCaptureTimes)
{
    struct Case {
        const char* what;
        WORD rate;
        std::vector<DWORD> times;
        std::string slots;
        WORD dropped;
    };
    const Case cases[] = {
        {"on time", 10, {0, 100, 200, 300}, "FFFF", 0},
        // Padding starts with the third frame: a late second frame keeps its slot.
        {"a late second frame", 10, {0, 400, 500}, "FF--F", 2},
        {"two intervals past the next slot", 10, {0, 100, 200, 650, 740}, "FFF--FF", 2},
        {"early frames are not held back", 10, {0, 10, 20, 30}, "FFFF", 0},
        // 66 ms slots drift 10 ms a second; the whole second brings the clock
        // back, so a frame at 1095 ms still takes slot 15.
        {"the whole second resynchronises", 15,
         {0, 67, 133, 200, 267, 333, 400, 467, 533, 600, 667, 733, 800, 867, 933, 1095}, std::string(16, 'F'), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MovieRecord* m = FileMovie(c.rate, 30);
        for (DWORD t : c.times) ASSERT_EQ(Place(m, t), 1) << t;
        EXPECT_EQ(Slots(m), c.slots);
        EXPECT_EQ(Cap().engine.dropped, c.dropped);
        for (int16_t i = 0; i < m->frameCounter; ++i)
            EXPECT_EQ((m->videoIndex[i].flags & AVIIF_KEYFRAME) != 0, m->videoIndex[i].length != 0) << i;
        mmioClose(m->fileHandle, 0);
        m->fileHandle = HMMIO{};
        MovieClose(m);
        *m = MovieRecord{};
    }
}

TEST_F(PlacementTest, TheIndexCapacityEndsThePadding)
{
    // A budget of 5 frames gives 2 x (5 + 10) = 30 entries.
    MovieRecord* m = FileMovie(10, 5);
    EXPECT_EQ(Cap().engine.indexCapacity, 30u);
    ASSERT_EQ(Place(m, 0), 1);
    ASSERT_EQ(Place(m, 100), 1);
    // The loop stops at the capacity with no frame written.
    EXPECT_EQ(Place(m, 100000), 0);
    EXPECT_EQ(m->frameCounter, 30);
    EXPECT_EQ(m->videoIndex[29].length, 0u);
    EXPECT_EQ(Place(m, 100100), 0) << "nothing more goes in";

    // The drain keeps the last entry for the frame itself.
    mmioClose(m->fileHandle, 0);
    m->fileHandle = HMMIO{};
    MovieClose(m);
    *m = MovieRecord{};
    m = FileMovie(10, 5);
    ASSERT_EQ(Place(m, 0, false), 1);
    ASSERT_EQ(Place(m, 100, false), 1);
    EXPECT_EQ(Place(m, 100000, false), 1);
    EXPECT_EQ(m->frameCounter, 30);
    EXPECT_EQ(m->videoIndex[29].length, 144u);
    EXPECT_EQ(m->videoIndex[28].length, 0u);
}

TEST_F(PlacementTest, AMemoryCaptureMovesItsFramesFromTimesToSlots)
{
    struct Case {
        const char* what;
        WORD rate;
        std::vector<DWORD> times;   // of frames 1 on; frame 0 is the first
        std::string slots;
    };
    const Case cases[] = {
        {"0, 120 and 380 ms at 10 a second", 10, {120, 380}, "FF-F"},
        {"on time", 10, {100, 200, 300}, "FFFF"},
        {"a gap of two", 10, {100, 520}, "FF--F"},
        {"past a whole second", 5, {200, 400, 600, 800, 1000, 1650}, "FFFFFF-F"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MovieRecord m{};
        const DWORD entries = 64;
        ASSERT_TRUE(MovieIndexReserve(&m.videoIndexHandle, &m.videoIndex, entries));
        m.videoStreamCount = 1;
        m.capture.frameRate = c.rate;
        m.frameInterval = 1000 / c.rate;
        m.mainHeader.dwMicroSecPerFrame = (2000000 / c.rate + 1) / 2;
        static BYTE frames[8][4];
        const FOURCC id = mmioFOURCC('0', '0', 'd', 'b');
        m.videoIndex[0] = MovieIndexEntry{id, AVIIF_KEYFRAME | MOVIE_MARK_MEMORY, 0, 4, frames[0]};
        for (size_t i = 0; i < c.times.size(); ++i)
            m.videoIndex[i + 1] =
                MovieIndexEntry{c.times[i], AVIIF_KEYFRAME | MOVIE_MARK_MEMORY, 0, 4, frames[i + 1]};
        m.frameCounter = int16_t(c.times.size() + 1);
        MovieMapTimestamps(&m);
        std::string slots;
        for (int16_t i = 0; i < m.frameCounter; ++i) slots += m.videoIndex[i].length ? 'F' : '-';
        EXPECT_EQ(slots, c.slots);
        // Every slot carries the stream's chunk identifier; an empty slot is
        // a copy of the frame after it.
        int frame = int(c.times.size());
        for (int16_t i = int16_t(m.frameCounter - 1); i >= 0; --i) {
            EXPECT_EQ(m.videoIndex[i].chunkId, id) << i;
            if (m.videoIndex[i].length) {
                EXPECT_EQ(m.videoIndex[i].data, frames[frame]) << i;
                --frame;
            } else {
                EXPECT_EQ(m.videoIndex[i].data, frames[frame + 1]) << i;
            }
        }
        EXPECT_EQ(frame, -1) << "every frame kept";
        MovieClose(&m);
    }
}

}  // namespace
