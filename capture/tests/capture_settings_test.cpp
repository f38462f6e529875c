// The capture settings: the file-name checks, the time limit and the disk
// frame budget, the NORIX.INI keys brought into their ranges, and the
// CAPTURE dialog as a user fills it from the Capture menu.
#include <cstring>

#include "shell_fixture.h"

using namespace shelltest;

namespace {

// Result 1 means the name is accepted, 0 that it is refused. The rows show that the last dot
// decides, and only when it stands after the last backslash: "clip.avi.bak" is refused, while
// "c:\dir.x\clip" has no extension and gets one.
TEST(CaptureSettingsValues, TheFileExtensionIsAviOrAdded)
{
    struct Case {
        const char* name;
        int16_t result;
        const char* after;
    };
    const Case cases[] = {
        {"c:\\clip", 1, "c:\\clip.avi"},
        {"c:\\clip.avi", 1, "c:\\clip.avi"},
        {"c:\\CLIP.AVI", 1, "c:\\CLIP.AVI"},
        {"c:\\clip.Avi", 1, "c:\\clip.Avi"},
        {"c:\\clip.avx", 0, "c:\\clip.avx"},
        {"c:\\clip.av", 0, "c:\\clip.av"},
        {"c:\\clip.", 0, "c:\\clip."},
        {"c:\\dir.x\\clip", 1, "c:\\dir.x\\clip.avi"},
        {"clip.avi.bak", 0, "clip.avi.bak"},
    };
    for (const Case& c : cases) {
        char path[MOVIE_FILENAME_CHARS];
        // The extension is added in place, so the name needs a writable buffer with room to spare.
        // The refused rows check that the name comes back unchanged.
        std::strcpy(path, c.name);
        EXPECT_EQ(CapFileCheckAviExt(path, sizeof path), c.result) << c.name;
        EXPECT_STREQ(path, c.after);
    }
    // No room for the extension: refused, the name untouched.
    char small[8] = "abcdef";
    // "abcdef.avi" needs 11 bytes with its terminator and the buffer has 8.
    EXPECT_EQ(CapFileCheckAviExt(small, sizeof small), 0);
    EXPECT_STREQ(small, "abcdef");
}

TEST(CaptureSettingsValues, TimeLimitAndDiskFrameBudget)
{
    // Worked rows: 71582788 / 153600 is 466. For 2184 the quotient is 32776, and its low 15 bits
    // leave 8, though the slightly larger 2185 gives 32761 and is cut to 1000. An image size of 0
    // gives the full 1000 instead of a division.
    struct Limit {
        DWORD image;
        WORD seconds;
    };
    // 71582788 / image, its low 15 bits, at most 1000.
    for (const Limit& l : {Limit{153600, 466}, Limit{921600, 77}, Limit{71582, 1000}, Limit{71583, 999},
                           Limit{2185, 1000}, Limit{2184, 8}, Limit{0, 1000}})
        EXPECT_EQ(CapTimeLimit(l.image), l.seconds) << l.image;
    struct Budget {
        LONG free;
        DWORD image;
        WORD frames;
    };
    // The rows fit 1232 bytes taken off the free space once and image + 24 bytes for each frame:
    // (10485760 - 1232) / 153624 is 68, and 1232 + 124 holds exactly one frame of 100. Negative
    // free space gives 0 and the count stops at 1000.
    for (const Budget& b : {Budget{10485760, 153600, 68}, Budget{1231, 100, 0}, Budget{1232, 100, 0},
                            Budget{0x7FFFFFFF, 100, 1000}, Budget{-1, 100, 0}, Budget{1232 + 124, 100, 1}})
        EXPECT_EQ(CapDiskFrameBudget(b.free, b.image), b.frames) << b.free << " " << b.image;
}

// ---------------------------------------------------------------------------
// With the program

class CaptureSettingsTest : public ShellTest {
protected:
    void Ready()
    {
        Start();
        ASSERT_TRUE(Frame());
        Command(CMD_CAPTURE_MODE);
        ASSERT_TRUE(Mode() & MODE_LIVE_READY);
    }
    static void Key(WORD vk)
    {
        // The press goes in before the release. Both wait in the input queue until the test runs
        // the program, so callers follow this with RunUntilIdle.
        for (bool down : {true, false}) {
            HardwareEvent e;
            e.kind = HardwareKind::Key;
            e.vk = vk;
            e.down = down;
            HardwareInputPush(e);
        }
    }
    // The CAPTURE dialog, opened from the menu and left waiting.
    HWND OpenDialog()
    {
        State()->prefs.setting = 1;
        // Posted, not sent: a sent message would return only once the command was handled, and the
        // dialog has to be still open when this method returns.
        PostMessage(Frame(), WM_COMMAND, CMD_CAPTURE, 0);
        RunUntilIdle();
        // Null if the dialog did not come up, so callers assert on the result first.
        return FindWindow(nullptr, "Capture Video");
    }
};

TEST_F(CaptureSettingsTest, KeysOutsideTheirRangesTakeTheirDefaults)
{
    Ready();
    // This local type hides the fixture's Key method inside this test.
    struct Key {
        const char* key;
        const char* value;
    };
    // Each value lies outside what its key accepts, so the checks below see defaults and not the
    // stored numbers.
    for (const Key& k : {Key{"FrameRate", "0"}, Key{"Time", "5000"}, Key{"Mathod", "204"}, Key{"Source", "210"},
                         Key{"Dest", "0"}})
        SetIni(SECTION_CAPTURE, k.key, k.value);
    MovieRecord m{};
    CapReadCaptureKeys(&m);
    EXPECT_EQ(m.capture.frameRate, 15);
    EXPECT_EQ(m.capture.seconds, 10);
    EXPECT_EQ(m.capture.method, CAP_METHOD_AUTO);
    EXPECT_EQ(m.capture.source, CAP_SOURCE_VIDEO);
    EXPECT_EQ(m.capture.dest, CAP_DEST_FILE);
    // The same record is read again, so the new values must replace the defaults. 1000 seconds is
    // still in range.
    SetIni(SECTION_CAPTURE, "FrameRate", "30");
    SetIni(SECTION_CAPTURE, "Time", "1000");
    SetIni(SECTION_CAPTURE, "Mathod", "203");
    CapReadCaptureKeys(&m);
    EXPECT_EQ(m.capture.frameRate, 30);
    EXPECT_EQ(m.capture.seconds, 1000);
    EXPECT_EQ(m.capture.method, CAP_METHOD_MANUAL);

    // A channel count above 3 gives mono, 8 bits, 11025 Hz.
    SetIni(SECTION_AUDIO, "Channel", "4");
    // Size and rate are valid here, which shows that a bad channel count discards them too.
    SetIni(SECTION_AUDIO, "SampleSize", "16");
    SetIni(SECTION_AUDIO, "SamplesPerSec", "44100");
    ASSERT_EQ(CapDlgAudioFormat(HWND{}, &m, FALSE), 1);
    EXPECT_EQ(m.Audio().nChannels, 1);
    EXPECT_EQ(m.Audio().wBitsPerSample, 8);
    EXPECT_EQ(m.Audio().nSamplesPerSec, 11025u);
    // The size and rate keys still hold 16 and 44100, and now they count.
    SetIni(SECTION_AUDIO, "Channel", "2");
    ASSERT_EQ(CapDlgAudioFormat(HWND{}, &m, FALSE), 1);
    // As a signed 16-bit value 44100 would be -21436.
    EXPECT_EQ(m.Audio().nSamplesPerSec, 44100u) << "read as an unsigned 16-bit value";
    // 2 channels of 2 bytes make 4 bytes a sample, and 44100 * 4 is 176400 bytes a second.
    EXPECT_EQ(m.Audio().nBlockAlign, 4);
    EXPECT_EQ(m.Audio().nAvgBytesPerSec, 176400u);
}

TEST_F(CaptureSettingsTest, TheDialogChecksTheFileNameAndCreatesTheFile)
{
    Ready();
    SetIni(SECTION_CAPTURE, "Mathod", "202");
    SetIni(SECTION_CAPTURE, "Dest", "213");
    HWND dialog = OpenDialog();
    ASSERT_TRUE(dialog);
    // Another extension is refused and the dialog stays.
    SetDlgItemText(dialog, IDC_CAP_FILE_NAME, "c:\\clip.avx");
    MsgBoxScriptPush({"The file extension must be ( .avi )"});
    // The expected box is queued before the key, because it comes up while RunUntilIdle runs. A
    // pending count of 0 afterwards proves that it was shown.
    Key(VK_RETURN);
    RunUntilIdle();
    EXPECT_EQ(MsgBoxScriptPending(), 0u);
    ASSERT_TRUE(IsWindow(dialog));
    // An empty name is refused.
    SetDlgItemText(dialog, IDC_CAP_FILE_NAME, "   ");
    MsgBoxScriptPush({"You need to specify a path and filename"});
    Key(VK_RETURN);
    RunUntilIdle();
    EXPECT_EQ(MsgBoxScriptPending(), 0u);
    ASSERT_TRUE(IsWindow(dialog));
    // Blanks around a name without extension: trimmed, .avi added, the full path in lower case.
    SetDlgItemText(dialog, IDC_CAP_FILE_NAME, "  C:\\CLIP  ");
    Key(VK_RETURN);
    RunUntilIdle();
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_EQ(Ini(SECTION_CAPTURE, "File"), "c:\\clip.avi");
    // STARTCAPTURE is next; its Cancel deletes the file the dialog made and frees every buffer.
    const HWND start = FindWindow(nullptr, "Video Capture");
    // The main window's title also begins with "Video Capture", so the test makes sure it found
    // another window.
    ASSERT_TRUE(start && start != Frame());
    Key(VK_ESCAPE);
    RunUntilIdle();
    // The host's file system may tell upper from lower case, so both spellings are looked for.
    EXPECT_FALSE(std::filesystem::exists(Root() / "C" / "CLIP.AVI"));
    EXPECT_FALSE(std::filesystem::exists(Root() / "C" / "clip.avi"));
    EXPECT_EQ(State()->engine.ring, nullptr);
    EXPECT_FALSE(State()->captureMovie.capturing);
    EXPECT_TRUE(Mode() & MODE_CAPTURE);
}

TEST_F(CaptureSettingsTest, ManualForcesFileAndVideoOnly)
{
    Ready();
    SetIni(SECTION_CAPTURE, "Mathod", "202");
    SetIni(SECTION_CAPTURE, "Source", "211");
    SetIni(SECTION_CAPTURE, "Dest", "214");
    const HWND dialog = OpenDialog();
    ASSERT_TRUE(dialog);
    // Turns the BOOL of Windows into a bool that the EXPECT macros take directly.
    auto enabled = [&](int16_t id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; };
    EXPECT_TRUE(IsDlgButtonChecked(dialog, IDC_CAP_AUDIO));
    EXPECT_TRUE(IsDlgButtonChecked(dialog, IDC_CAP_MEMORY));
    EXPECT_FALSE(enabled(IDC_CAP_FILE_NAME));
    EXPECT_TRUE(enabled(IDC_CAP_AUDIO_BUTTON));
    // Sent straight to the dialog, so the controls have changed by the time the call returns and
    // no RunUntilIdle is needed.
    SendMessage(dialog, WM_COMMAND, IDC_CAP_MANUAL, 0);
    EXPECT_FALSE(IsDlgButtonChecked(dialog, IDC_CAP_AUDIO));
    EXPECT_TRUE(IsDlgButtonChecked(dialog, IDC_CAP_FILE));
    EXPECT_FALSE(enabled(IDC_CAP_MEMORY));
    EXPECT_FALSE(enabled(IDC_CAP_AUDIO));
    EXPECT_FALSE(enabled(IDC_CAP_AUDIO_BUTTON));
    EXPECT_FALSE(enabled(IDC_CAP_SECONDS));
    EXPECT_TRUE(enabled(IDC_CAP_FILE_NAME));
    EXPECT_TRUE(enabled(IDC_CAP_BROWSE));
    SendMessage(dialog, WM_COMMAND, IDC_CAP_AUTO, 0);
    EXPECT_TRUE(enabled(IDC_CAP_MEMORY));
    EXPECT_TRUE(enabled(IDC_CAP_AUDIO));
    EXPECT_TRUE(enabled(IDC_CAP_SECONDS));
    // The time limit of the driver's frames bounds the seconds: a value past it is refused.
    const WORD limit = CapTimeLimit(State()->liveView.header.biSizeImage);
    // One second past the limit. The sum is an int, so it cannot wrap as a WORD would.
    SetDlgItemText(dialog, IDC_CAP_SECONDS, std::to_string(limit + 1).c_str());
    // A valid name, so that the seconds are the one thing left to refuse.
    SetDlgItemText(dialog, IDC_CAP_FILE_NAME, "c:\\m.avi");
    MsgBoxScriptPush({"Invalid number"});
    Key(VK_RETURN);
    RunUntilIdle();
    EXPECT_EQ(MsgBoxScriptPending(), 0u);
    EXPECT_TRUE(IsWindow(dialog));
    Key(VK_ESCAPE);
    RunUntilIdle();
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_EQ(Ini(SECTION_CAPTURE, "Mathod"), "202") << "Cancel writes nothing back";
}

}  // namespace
