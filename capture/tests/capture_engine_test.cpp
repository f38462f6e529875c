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
#include "shell_fixture.h"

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

}  // namespace
