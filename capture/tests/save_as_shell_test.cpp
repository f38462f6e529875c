// File > Save As in the running program: an FFmpeg movie opened, saved
// under the name given, reopened from there as the first recent file, and
// decoded by FFmpeg to the same frames and sound; a save the disk cannot
// take shows "Unable to save file." and leaves the old file.
#include <fstream>

#include "dialog_steps.h"
#include "movie_fixture.h"
#include "shell_fixture.h"
#include "videolib/convert/convert.h"

namespace {

using namespace shelltest;

// Runs File > Save As in the started program and judges the outcome by the INI, the window title,
// the mode flags, the files on drive C: and FFmpeg's decoding. The first fixture queues a key and
// then sends the command, so the dialog is answered while the command runs. The second posts its
// commands and runs the tasks until idle, which leaves each dialog open for the test to work on.
// Message boxes are scripted ahead, and the records are checked afterwards for boxes nobody
// expected.
class SaveAsShellTest : public ShellTest {
protected:
    static void Key(WORD vk) { dialog_steps::Press(vk); }
    std::string Decoded(const std::string& name, const std::string& args) const
    {
        // Drive C: is the directory "C" under Root(), so FFmpeg can read the file the program
        // wrote by its host path.
        const std::vector<BYTE> out = MovieTest::Decode(Root() / "C" / name, args);
        return std::string(out.begin(), out.end());
    }
};

TEST_F(SaveAsShellTest, SaveAsWritesTheMovieAndReopensIt)
{
    if (!MakeMovie("MOVIE.AVI")) GTEST_SKIP() << "ffmpeg is not installed (make setup)";
    Start();
    ASSERT_TRUE(OpenMovie("MOVIE.AVI"));
    // The save dialog proposes the name the capture settings keep; Enter takes it.
    SetIni(SECTION_CAPTURE, "File", "c:\\saved.avi");
    // Queued before the command, because Command comes back only after the modal dialog has
    // closed. The other way round nothing would press Enter.
    Key(VK_RETURN);
    Command(CMD_SAVE_AS);
    EXPECT_TRUE(MsgBoxRecords().empty());
    EXPECT_EQ(Ini(SECTION_OPEN, "Kept1"), "c:\\saved.avi");
    EXPECT_EQ(Title(), "Video Capture - saved.avi") << "the saved file is open";
    EXPECT_TRUE(Mode() & MODE_FILE_OPEN);
    // The save goes through a temporary file, which must not stay behind after a success or a
    // failure.
    EXPECT_FALSE(std::filesystem::exists(Root() / "C" / "~~QPSAVE.TMP"));
    const std::string frames = Decoded("MOVIE.AVI", "-map 0:v -f rawvideo -pix_fmt bgr24");
    // Two failed decodes would both be empty and compare equal, so the reference must hold
    // something.
    ASSERT_FALSE(frames.empty());
    // Compared inside EXPECT_TRUE, so a mismatch does not print whole frames of raw bytes.
    EXPECT_TRUE(Decoded("SAVED.AVI", "-map 0:v -f rawvideo -pix_fmt bgr24") == frames);
    const std::string sound = Decoded("MOVIE.AVI", "-map 0:a -f u8"), saved = Decoded("SAVED.AVI", "-map 0:a -f u8");
    // The sizes are compared on their own first, since their numbers say more on a failure than
    // the plain true or false below.
    EXPECT_EQ(saved.size(), sound.size());
    EXPECT_TRUE(saved == sound);

    // Over an old file on a disk that cannot take the movie: the box, and the old bytes stay.
    {
        // The inner block closes the stream, so the old bytes are on the disk before the save
        // begins.
        std::ofstream old(Root() / "C" / "OLD.AVI", std::ios::binary);
        old << "old bytes";
    }
    SetIni(SECTION_CAPTURE, "File", "c:\\old.avi");
    // The boxes are answered in the order pushed: Yes to the replace question, then the error that
    // follows from the full disk.
    MsgBoxScriptPush({"Replace existing", "", -1, IDYES});
    MsgBoxScriptPush({"Unable to save file."});
    DosDriveControls('C').quota = 50000;
    Key(VK_RETURN);
    Command(CMD_SAVE_AS);
    // The limit is lifted again before the checks and the next save, which needs the room.
    DosDriveControls('C').quota = -1;
    // Nothing pending means both boxes came up, and the loop below shows that no box came up
    // beyond the script.
    EXPECT_EQ(MsgBoxScriptPending(), 0u);
    for (const MsgBoxRecord& r : MsgBoxRecords()) EXPECT_TRUE(r.scripted) << r.text;
    std::ifstream in(Root() / "C" / "OLD.AVI", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old bytes");
    EXPECT_FALSE(std::filesystem::exists(Root() / "C" / "~~QPSAVE.TMP"));
    EXPECT_EQ(Title(), "Video Capture - saved.avi") << "the movie open stays open";

    // Over the file that is open and playing: its playback closes, the file is replaced and reopens.
    MsgBoxScriptClear();
    SetIni(SECTION_CAPTURE, "File", "c:\\saved.avi");
    MsgBoxScriptPush({"Replace existing", "", -1, IDYES});
    // Playback is started first so that the file to be replaced is in use when the save begins.
    Command(CMD_PLAY);
    // Pressed after the play command has been handled, so the key is still waiting when the save
    // dialog opens.
    Key(VK_RETURN);
    Command(CMD_SAVE_AS);
    EXPECT_EQ(MsgBoxScriptPending(), 0u);
    for (const MsgBoxRecord& r : MsgBoxRecords()) EXPECT_TRUE(r.scripted) << r.text;
    EXPECT_EQ(Title(), "Video Capture - saved.avi");
    EXPECT_TRUE(Mode() & MODE_FILE_OPEN);
    EXPECT_NE(State()->playState, CMD_PLAY) << "paused for the save";
    // The file was saved from itself, so its frames must still be those of the first movie.
    EXPECT_TRUE(Decoded("SAVED.AVI", "-map 0:v -f rawvideo -pix_fmt bgr24") == frames);
    EXPECT_FALSE(std::filesystem::exists(Root() / "C" / "~~QPSAVE.TMP"));
    EXPECT_FALSE(std::filesystem::exists(Root() / "C" / "~~QPSAVE.BAK"));
}

}  // namespace

namespace {

// The whole way a user goes: File > Open with the preview playing, File >
// Save As with Options (RLE8, a new frame rate, 8-bit sound), the saved file
// reopened and its File Information, and FFmpeg reading what was saved.
class SaveAsFlowTest : public SaveAsShellTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first, then the module. The steps below rely on it, because RLE8
        // takes 8-bit frames and the source has 24 bits.
        SaveAsShellTest::SetUp();
        fgconv::RegisterModule();   // the depth change to 8 bits, as the program registers it
    }
    // Clicks with the mouse at the control's left edge, 4 pixels in and at half its height. That
    // point lies on the box of a check box as well as on the face of a button.
    static void Click(HWND dialog, int16_t id)
    {
        RECT r{};
        GetWindowRect(GetDlgItem(dialog, id), &r);
        dialog_steps::ClickAt(int16_t(r.left + 4), int16_t((r.top + r.bottom) / 2));
    }
    // Picks the first item that starts with the prefix, so "8 bit" finds an item whatever words
    // follow the depth.
    static void Choose(HWND dialog, int16_t id, const std::string& prefix)
    {
        const LRESULT n = SendDlgItemMessage(dialog, id, CB_GETCOUNT, 0, 0);
        // Stays -1 until an item matches, which both keeps the loop going and marks a failed
        // search.
        LRESULT row = -1;
        std::string items;
        for (LRESULT i = 0; i < n && row < 0; ++i) {
            char text[80] = {};
            SendDlgItemMessage(dialog, id, CB_GETLBTEXT, WPARAM(i), PtrToLParam(text));
            items += std::string(text) + "; ";
            if (std::string(text).rfind(prefix, 0) == 0) row = i;
        }
        ASSERT_GE(row, 0) << prefix << " is not among " << items;
        SendDlgItemMessage(dialog, id, CB_SETCURSEL, WPARAM(row), 0);
        // CB_SETCURSEL sends no notification, so the dialog is told by hand, with the control's
        // handle in the low word and the code in the high word.
        SendMessage(dialog, WM_COMMAND, WPARAM(id), MAKELPARAM(WORD(GetDlgItem(dialog, id)), CBN_SELCHANGE));
    }
    // Gives 0 when no device of that name is open or the query fails. The MCI modes are not zero,
    // so 0 cannot be taken for one.
    static DWORD MciMode()
    {
        const MCIDEVICEID device = mciGetDeviceID("mov");
        MCI_STATUS_PARMS status{};
        status.dwItem = MCI_STATUS_MODE;
        if (!device || mciSendCommand(device, MCI_STATUS, MCI_STATUS_ITEM, PtrToLParam(&status)) != 0) return 0;
        return status.dwReturn;
    }
};

TEST_F(SaveAsFlowTest, OpenedWithThePreviewSavedAsRle8AtANewRateWithEightBitSoundAndReopened)
{
    if (std::system("ffmpeg -version > /dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed (make setup)";
    // FFmpeg's movie: top-down 24-bit frames, 15 a second, with 16-bit sound at 22050 Hz.
    const std::string source = (Root() / "C" / "MOVIE.AVI").string();
    // Two seconds at 15 frames a second make 30 frames. The lengths checked at the end follow from
    // these two seconds.
    ASSERT_EQ(std::system(("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=160x120:rate=15 -f lavfi -i "
                           "sine=frequency=440:sample_rate=22050 -t 2 -c:v rawvideo -pix_fmt bgr24 -c:a pcm_s16le '" +
                           source + "'").c_str()),
              0);
    // Written before Start, so the program finds both settings as it comes up.
    SetIni(SECTION_MAIN, "Source", "16");   // playback mode
    SetIni(SECTION_OPEN, "AutoPlay", "1");
    Start();

    // Posted, not sent: a send would not return while the modal dialog is open, and the test has
    // to work in it.
    PostMessage(Frame(), WM_COMMAND, CMD_OPEN, 0);
    RunUntilIdle();
    HWND dialog = FindWindow(nullptr, "Open AVI File");
    ASSERT_TRUE(dialog);
    SetDlgItemText(dialog, FILEDLG_NAME, "c:\\movie.avi");
    RunUntilIdle();
    EXPECT_EQ(MciMode(), DWORD(MCI_MODE_PLAY)) << "the preview plays at once";
    Click(dialog, IDOK);
    RunUntilIdle();
    ASSERT_FALSE(FindWindow(nullptr, "Open AVI File"));
    ASSERT_TRUE(Mode() & MODE_FILE_OPEN);

    PostMessage(Frame(), WM_COMMAND, CMD_SAVE_AS, 0);
    RunUntilIdle();
    const HWND save = FindWindow(nullptr, "Save AVI File");
    ASSERT_TRUE(save);
    SetDlgItemText(save, FILEDLG_NAME, "c:\\saved.avi");
    PostMessage(save, WM_COMMAND, IDC_SAVE_OPTIONS, 0);
    RunUntilIdle();
    const HWND options = FindWindow(nullptr, "Save Options");
    ASSERT_TRUE(options);
    // The compressor goes first, because the list of formats depends on it.
    Choose(options, IDC_SAVEOPT_COMPRESSOR, "Run Length Encoding");
    Choose(options, IDC_SAVEOPT_FORMAT, "8 bit");
    // The frame rate controls lie in the part that is hidden and disabled until this button opens
    // it.
    Click(options, IDC_SAVEOPT_ADVANCE);
    RunUntilIdle();
    // Ticking the check enables the rate field that is filled in next.
    Click(options, IDC_SAVEOPT_RATE_CHECK);
    RunUntilIdle();
    SetDlgItemText(options, IDC_SAVEOPT_RATE, "10");
    PostMessage(options, WM_COMMAND, IDC_SAVEOPT_AUDIO, 0);
    RunUntilIdle();
    const HWND audio = FindWindow(nullptr, "Audio Format");
    ASSERT_TRUE(audio);
    Choose(audio, 102, "11.025 kHz, 8 Bit, Mono");
    // The dialogs are nested, so they close from the inside out: Audio Format, Save Options, then
    // Save AVI File.
    PostMessage(audio, WM_COMMAND, IDOK, 0);
    RunUntilIdle();
    PostMessage(options, WM_COMMAND, IDOK, 0);
    RunUntilIdle();
    ASSERT_FALSE(FindWindow(nullptr, "Save Options"));
    Click(save, IDOK);
    RunUntilIdle();
    EXPECT_FALSE(FindWindow(nullptr, "Save AVI File"));
    EXPECT_TRUE(MsgBoxRecords().empty()) << testing::PrintToString(Boxes());
    EXPECT_EQ(Title(), "Video Capture - saved.avi") << "the saved file reopens";
    ASSERT_TRUE(Mode() & MODE_FILE_OPEN);

    PostMessage(Frame(), WM_COMMAND, CMD_INFORMATION, 0);
    RunUntilIdle();
    const HWND info = FindWindow(nullptr, "File Information");
    ASSERT_TRUE(info);
    EXPECT_EQ(dialog_steps::ItemText(info, IDC_INFO_DLG_RATE), "10.000 frames/sec");
    // The length in time is kept and not the number of frames: 2 seconds at 10 a second give 20,
    // down from 30.
    EXPECT_EQ(dialog_steps::ItemText(info, IDC_INFO_DLG_LENGTH), "20 frames");
    EXPECT_EQ(dialog_steps::ItemText(info, IDC_INFO_DLG_VIDEO_FORMAT), "8 bit, [160 x 120]");
    EXPECT_EQ(dialog_steps::ItemText(info, IDC_INFO_DLG_COMPRESSOR), "Run Length Encoding");
    EXPECT_EQ(dialog_steps::ItemText(info, IDC_INFO_DLG_AUDIO_ATTRIBUTES), "11.025 kHz, 8 Bit, Mono");
    PostMessage(info, WM_COMMAND, IDOK, 0);
    RunUntilIdle();
    EXPECT_FALSE(FindWindow(nullptr, "File Information"));

    const std::string file = (Root() / "C" / "SAVED.AVI").string();
    std::string probe;
    // Each stream gives one line of comma-separated values. The frame count is filled in because
    // -count_frames makes ffprobe decode the stream.
    if (FILE* p = popen(("ffprobe -v error -count_frames -show_entries stream=codec_name,r_frame_rate,nb_read_frames,"
                         "sample_rate,channels -of csv=p=0 '" + file + "'").c_str(), "r")) {
        char buf[512];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) probe.append(buf, n);
        pclose(p);
    }
    EXPECT_EQ(probe.substr(0, probe.find('\n')), "msrle,10/1,20") << probe;
    // The comma after the 1 ends the channel field, so a count that merely starts with 1 would not
    // match.
    EXPECT_NE(probe.find("pcm_u8,11025,1,"), std::string::npos) << probe;
    EXPECT_EQ(Decoded("SAVED.AVI", "-map 0:v -f rawvideo -pix_fmt bgr24").size(), 20u * 160 * 120 * 3)
        << "every frame decodes";
    // 11025 samples a second, one byte each, for two seconds make 22050 bytes. The 2 bytes of
    // slack allow for rounding in the rate conversion.
    EXPECT_NEAR(double(Decoded("SAVED.AVI", "-map 0:a -f u8").size()), 22050.0, 2.0) << "two seconds of sound";
}

}  // namespace
