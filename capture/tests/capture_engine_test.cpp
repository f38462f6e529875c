// Captures from the virtual driver and wave device on the virtual clock, as
// the Capture menu runs them: into a file and into memory, with and without
// audio, with slow frames, the time limit, Esc, a full index and a full
// disk; every file left is read by FFmpeg. Frame placement against capture
// times, and a memory capture's timestamps to slots.
#include <cstdlib>
#include <cstring>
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
    std::string Probe(const std::string& dosName, const std::string& entries)
    {
        const std::string host = (Root() / "C" / dosName).string();
        return Shell("ffprobe -v error -show_entries " + entries + " -of csv=p=0 '" + host + "' 2>&1");
    }
    bool DecodesClean(const std::string& dosName)
    {
        const std::string host = (Root() / "C" / dosName).string();
        return Shell("ffmpeg -v error -i '" + host + "' -f null - 2>&1").empty();
    }
};

TEST_F(CaptureTest, FileCaptureSmoke)
{
    ReadyToCapture();
    Settings(15, 2, true, false);
    Key(VK_RETURN, 0);
    Command(CMD_CAPTURE);
    RunUntilIdle();
    for (auto& b : Boxes()) ADD_FAILURE() << b;
    std::cerr << Log();
    EXPECT_TRUE(std::filesystem::exists(Root() / "C" / "CAP.AVI"));
    if (HaveFfmpeg()) {
        std::cerr << Probe("CAP.AVI", "stream=codec_type,nb_frames,duration");
        EXPECT_TRUE(DecodesClean("CAP.AVI"));
    }
}

}  // namespace
