// The Save AVI File dialog and the Save Options dialog, run in a task of
// their own as the program runs them: the extension check and the replace
// question, Options on a scratch copy whose changes survive re-entering and
// a Cancel, the target drive chosen from the padding and the data rate, and
// the controls that follow the compressor and the data track.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "dialog_steps.h"
#include "shell_fixture.h"

using namespace shelltest;

namespace {

// Runs the two save dialogs in a task of their own while the test body plays the user. RunInTask
// starts the work and returns as soon as the dialog waits for input. Each step then changes a
// control and lets the tasks run until idle, so the next line can check the result. The task's
// return value arrives in result_ once the dialog has closed, which done_ tells. The movie record
// is shared: the dialogs write to its save options and the tests read them there.
class SaveDialogsTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // A fatal failure in the base does not end this function by itself, and the INI cannot be
        // written without the desktop.
        if (HasFatalFailure()) return;
        SetIni(SECTION_MAIN, "Source", "16");   // playback mode
    }
    // Runs work in a task that speaks for the running program, as its dialogs do.
    void RunInTask(std::function<int()> work)
    {
        const HINSTANCE program = instance_;
        // Cleared for each run, as a test may start several. It stays false while a dialog is
        // open, and result_ counts only after it turns true.
        done_ = false;
        result_ = 0;
        // Kept in a member because the task goes on after this function returns. For the same
        // reason, locals a test captures by reference must live until its dialog has closed.
        work_ = std::move(work);
        StartTask("SAVER", [this, program] {
            Cap().instance = program;
            Cap().ltgrayBrush = HBRUSH(GetStockObject(LTGRAY_BRUSH));
            // Held for as long as the work runs and freed before done_ is set.
            Cap().nxuiLibrary = LoadLibrary("NXUI.DLL");
            result_ = work_();
            FreeLibrary(Cap().nxuiLibrary);
            done_ = true;
            return 0;
        });
        // Comes back when the dialog waits for input, not when it closes.
        RunUntilIdle();
    }
    // The movie the dialogs work on, read from drive C:.
    MovieRecord* Movie(const std::string& name)
    {
        // Starts from an empty record, with the file name filled in before the open, which reads
        // it from there. The pointer returned is to the fixture's member and stays good until
        // TearDown.
        movie_ = MovieRecord{};
        std::strcpy(movie_.fileName, ("C:\\" + name).c_str());
        EXPECT_EQ(AviOpenFile(&movie_), 1);
        EXPECT_LT(movie_.Format().biHeight, 0) << "FFmpeg stores its frames top-down";
        return &movie_;
    }
    void TearDown() override
    {
        // The movie is closed while the desktop it was opened on still stands. This also runs
        // after a skipped test, with the record still empty.
        MovieClose(&movie_);
        ShellTest::TearDown();
    }
    void Click(HWND dialog, int16_t id)
    {
        RECT r{};
        // Takes the control's place from the screen at each click, so it still hits after the
        // dialog has moved or grown.
        GetWindowRect(GetDlgItem(dialog, id), &r);
        dialog_steps::ClickAt(int16_t(r.left + 4), int16_t((r.top + r.bottom) / 2));
        RunUntilIdle();
    }
    void Choose(HWND dialog, int16_t id, int16_t row)
    {
        // Setting the selection does not notify the dialog. The WM_COMMAND below does, and that is
        // what makes the dependent controls follow.
        SendDlgItemMessage(dialog, id, CB_SETCURSEL, WPARAM(row), 0);
        SendMessage(dialog, WM_COMMAND, WPARAM(id), MAKELPARAM(WORD(GetDlgItem(dialog, id)), CBN_SELCHANGE));
        RunUntilIdle();
    }
    void Type(HWND dialog, int16_t id, const std::string& text)
    {
        // Replaces the whole text at once, so the dialog sees one change and not a series of key
        // strokes.
        SetDlgItemText(dialog, id, text.c_str());
        RunUntilIdle();
    }
    static std::string Selected(HWND dialog, int16_t id)
    {
        const LRESULT row = SendDlgItemMessage(dialog, id, CB_GETCURSEL, 0, 0);
        char text[64] = {};
        // With nothing selected the row is negative, the text is not fetched, and the result is an
        // empty string.
        if (row >= 0) SendDlgItemMessage(dialog, id, CB_GETLBTEXT, WPARAM(row), PtrToLParam(text));
        return text;
    }
    static std::vector<std::string> Items(HWND dialog, int16_t id)
    {
        std::vector<std::string> items;
        const LRESULT n = SendDlgItemMessage(dialog, id, CB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < n; ++i) {
            char text[64] = {};
            SendDlgItemMessage(dialog, id, CB_GETLBTEXT, WPARAM(i), PtrToLParam(text));
            items.push_back(text);
        }
        return items;
    }
    static bool Enabled(HWND dialog, int16_t id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }
    static bool Checked(HWND dialog, int16_t id) { return IsDlgButtonChecked(dialog, id) != 0; }

    // The work of the current task, held here so it outlives the call that started it.
    std::function<int()> work_;
    int result_ = 0;
    // True once the work has returned and result_ is set.
    bool done_ = false;
    MovieRecord movie_{};
};

}  // namespace

TEST_F(SaveDialogsTest, TheNameIsCheckedAndAnOldFileReplacedOnlyWhenAsked)
{
    if (!MakeMovie("CLIP.AVI")) GTEST_SKIP() << "FFmpeg is missing";
    Start();
    MovieRecord* m = Movie("CLIP.AVI");
    // Both the proposal and the answer: the dialog starts from it and writes the accepted name
    // back.
    char path[MOVIE_FILENAME_CHARS] = "c:\\first.avi";
    bool sameFormat = false;
    RunInTask([&] {
        const int r = CapSaveAsName(HWND{}, path, sizeof path, m);
        // Compared in the task right after the dialog returns. The test body looks at the flag
        // only after done_.
        sameFormat = std::memcmp(SavePlan().targetFormat, m->audioFormat, MOVIE_AUDIO_FORMAT_BYTES) == 0;
        return r;
    });
    HWND dialog = FindWindow(nullptr, "Save AVI File");
    ASSERT_TRUE(dialog);
    // The proposal was a full path, and the box shows it without the directory.
    EXPECT_EQ(dialog_steps::ItemText(dialog, FILEDLG_NAME), "first.avi") << "the caller's proposal";
    // Stays 0 until the Save Options dialog is closed with OK. Opening the save dialog does not
    // set it.
    EXPECT_EQ(m->save.optionsConfirmed, 0);
    EXPECT_EQ(m->save.dataTrack, SAVE_TRACK_BOTH) << "the options are filled from the movie";
    EXPECT_EQ(m->capture.frameRate, 15);

    // An .mov name is refused with a box and the dialog stays open. The answer is pushed before
    // the click, as the box comes up during it.
    Type(dialog, FILEDLG_NAME, "c:\\clip.mov");
    MsgBoxScriptPush({"The file extension must be ( .avi ). ", "Video Capture", -1, IDOK});
    Click(dialog, IDOK);
    EXPECT_EQ(MsgBoxScriptPending(), 0u);
    ASSERT_TRUE(FindWindow(nullptr, "Save AVI File"));

    // Typed in capitals, while the question and the path handed back have it in small letters.
    Type(dialog, FILEDLG_NAME, "C:\\CLIP.AVI");
    MsgBoxScriptPush({"Replace existing [c:\\clip.avi] ?", "Video Capture", -1, IDNO});
    Click(dialog, IDOK);
    EXPECT_EQ(MsgBoxScriptPending(), 0u);
    ASSERT_TRUE(FindWindow(nullptr, "Save AVI File")) << "No stays";
    // The same name again: the earlier No is not remembered, so the question is asked anew.
    MsgBoxScriptPush({"Replace existing [c:\\clip.avi] ?", "Video Capture", -1, IDYES});
    Click(dialog, IDOK);
    EXPECT_EQ(MsgBoxScriptPending(), 0u);
    EXPECT_FALSE(FindWindow(nullptr, "Save AVI File"));
    ASSERT_TRUE(done_);
    EXPECT_EQ(result_, 1);
    EXPECT_STREQ(path, "c:\\clip.avi");
    // The directory of the accepted name is kept for the next save.
    EXPECT_EQ(Ini(SECTION_SAVEAS, "InitDir"), "c:\\");
    EXPECT_TRUE(sameFormat) << "the target audio format starts as the movie's";

    // A new name needs no question; Cancel gives 0.
    RunInTask([&] { return CapSaveAsName(HWND{}, path, sizeof path, m); });
    dialog = FindWindow(nullptr, "Save AVI File");
    ASSERT_TRUE(dialog);
    Click(dialog, IDCANCEL);
    ASSERT_TRUE(done_);
    EXPECT_EQ(result_, 0);
    // The three are the extension box and the replace question asked twice, so the cancelled
    // dialog added none.
    EXPECT_EQ(MsgBoxRecords().size(), 3u) << "no question for a new name";
}

TEST_F(SaveDialogsTest, OptionsWorkOnACopyThatOkHandsOverAndCancelLeaves)
{
    if (!MakeMovie("CLIP.AVI")) GTEST_SKIP() << "FFmpeg is missing";
    Start();
    MovieRecord* m = Movie("CLIP.AVI");
    char path[MOVIE_FILENAME_CHARS] = "c:\\out.avi";
    RunInTask([&] { return CapSaveAsName(HWND{}, path, sizeof path, m); });
    const HWND save = FindWindow(nullptr, "Save AVI File");
    ASSERT_TRUE(save);
    // Posted, because Save Options is modal too and a send would block until it closed.
    PostMessage(save, WM_COMMAND, IDC_SAVE_OPTIONS, 0);
    RunUntilIdle();
    HWND o = FindWindow(nullptr, "Save Options");
    ASSERT_TRUE(o);
    // The dialog opens cut below the separator; Ad&vance>> shows the rest.
    RECT cut{}, full{};
    GetWindowRect(o, &cut);
    EXPECT_EQ(dialog_steps::ItemText(o, IDC_SAVEOPT_ADVANCE), "Ad&vance>>");
    // The controls in the hidden part are disabled as well, so the keyboard cannot reach them.
    EXPECT_FALSE(Enabled(o, IDC_SAVEOPT_RATE_CHECK));
    Click(o, IDC_SAVEOPT_ADVANCE);
    GetWindowRect(o, &full);
    EXPECT_GT(full.bottom - full.top, cut.bottom - cut.top);
    EXPECT_EQ(dialog_steps::ItemText(o, IDC_SAVEOPT_ADVANCE), "<<Ad&vance");
    EXPECT_TRUE(Enabled(o, IDC_SAVEOPT_RATE_CHECK));

    // What the movie gives: both tracks interleaved, no compressor, its depth.
    EXPECT_EQ(Selected(o, IDC_SAVEOPT_TRACK), "Audio and Video");
    EXPECT_TRUE(Checked(o, IDC_SAVEOPT_INTERLEAVE));
    EXPECT_EQ(Selected(o, IDC_SAVEOPT_COMPRESSOR), "None");
    EXPECT_FALSE(Enabled(o, IDC_SAVEOPT_QUALITY)) << "no compressor, no quality";
    EXPECT_EQ(Items(o, IDC_SAVEOPT_FORMAT),
              (std::vector<std::string>{"8 bit RGB", "16 bit RGB", "24 bit RGB"}));
    EXPECT_EQ(Selected(o, IDC_SAVEOPT_FORMAT), "24 bit RGB") << "the source's own depth";

    // "Video Only" turns interleaving and the audio format off.
    Choose(o, IDC_SAVEOPT_TRACK, 1);
    EXPECT_FALSE(Checked(o, IDC_SAVEOPT_INTERLEAVE));
    EXPECT_FALSE(Enabled(o, IDC_SAVEOPT_INTERLEAVE));
    EXPECT_FALSE(Enabled(o, IDC_SAVEOPT_AUDIO));
    // The temporal test codec: quality and key frames come alive with its defaults.
    const std::vector<std::string> codecs = Items(o, IDC_SAVEOPT_COMPRESSOR);
    // The first letter is left out of the search so that "Temporal" and "temporal" both match. The
    // result must be above 0, since row 0 is "None".
    int16_t delt = -1;
    for (size_t i = 0; i < codecs.size(); ++i)
        if (codecs[i].find("emporal") != std::string::npos || codecs[i].find("elta") != std::string::npos)
            delt = int16_t(i);
    ASSERT_GT(delt, 0) << "the temporal codec is listed: " << testing::PrintToString(codecs);
    // RLE8 takes only 8-bit frames: the 24-bit movie is offered them through the depth change.
    const auto rle = std::find(codecs.begin(), codecs.end(), "Run Length Encoding");
    ASSERT_NE(rle, codecs.end());
    Choose(o, IDC_SAVEOPT_COMPRESSOR, int16_t(rle - codecs.begin()));
    EXPECT_EQ(Items(o, IDC_SAVEOPT_FORMAT), std::vector<std::string>{"8 bit compressed RGB"});
    EXPECT_TRUE(Enabled(o, IDOK));
    // A compressor without quality control: no quality, and no data-rate check.
    Choose(o, IDC_SAVEOPT_DRIVE, 6);   // Harddisk 300 KB/sec checks the data rate
    // Shown to be on here, so that finding it off after the next compressor proves the dialog
    // cleared it.
    EXPECT_TRUE(Checked(o, IDC_SAVEOPT_DATA_CHECK));
    // Makes sure row 1 is the codec meant before it is chosen by number.
    ASSERT_EQ(codecs[1], "Full Frames (Uncompressed)");
    Choose(o, IDC_SAVEOPT_COMPRESSOR, 1);
    EXPECT_FALSE(Enabled(o, IDC_SAVEOPT_QUALITY));
    EXPECT_FALSE(Checked(o, IDC_SAVEOPT_DATA_CHECK));
    EXPECT_FALSE(Enabled(o, IDC_SAVEOPT_KEY_CHECK)) << "not temporal";
    // Back to the temporal codec, which must bring back what the uncompressed one turned off.
    Choose(o, IDC_SAVEOPT_COMPRESSOR, delt);
    EXPECT_TRUE(Enabled(o, IDC_SAVEOPT_QUALITY));
    EXPECT_TRUE(Enabled(o, IDC_SAVEOPT_KEY_CHECK));
    EXPECT_NE(Items(o, IDC_SAVEOPT_FORMAT).front().find("compressed"), std::string::npos);
    // Quality by the scroll bar, the frame rate by its check and field, 8-bit output.
    SendMessage(o, WM_HSCROLL, SB_THUMBPOSITION,
                MAKELPARAM(40, WORD(GetDlgItem(o, IDC_SAVEOPT_QUALITY_BAR))));
    RunUntilIdle();
    // The message carried the position 40 in the low word, and the number field has to follow the
    // bar.
    EXPECT_EQ(dialog_steps::ItemText(o, IDC_SAVEOPT_QUALITY), "40");
    // The rate field takes input only while this check is on, so it is clicked before the 10 is
    // typed.
    Click(o, IDC_SAVEOPT_RATE_CHECK);
    EXPECT_TRUE(Enabled(o, IDC_SAVEOPT_RATE));
    Type(o, IDC_SAVEOPT_RATE, "10");
    Choose(o, IDC_SAVEOPT_DRIVE, 9);   // CD-ROM 300 KB/sec
    // Choosing a drive fills in other controls: the CD-ROM row turns padding on and sets the data
    // rate to 300.
    EXPECT_TRUE(Checked(o, IDC_SAVEOPT_PAD));
    EXPECT_EQ(dialog_steps::ItemText(o, IDC_SAVEOPT_DATA), "300");
    Click(o, IDOK);
    EXPECT_FALSE(FindWindow(nullptr, "Save Options"));
    const SaveOptions& s = m->save;
    EXPECT_EQ(s.optionsConfirmed, 1);
    EXPECT_EQ(s.dataTrack, SAVE_TRACK_VIDEO);
    EXPECT_NE(s.compressorIndex, 0);
    // An index of 0 means no compressor, so the codec's own number is one less than
    // compressorIndex.
    EXPECT_EQ(CompressorHandler(int16_t(s.compressorIndex - 1)), mmioFOURCC('d', 'e', 'l', 't'));
    EXPECT_EQ(s.quality, 40);
    EXPECT_EQ(m->capture.frameRate, 10);
    // Masks out two flags and expects just the frame rate. Interleaving started on and was cleared
    // by "Video Only".
    EXPECT_EQ(s.optionFlags & (SAVE_OPTION_FRAME_RATE | SAVE_OPTION_INTERLEAVE), SAVE_OPTION_FRAME_RATE);
    EXPECT_EQ(s.padForCdRom, 1);
    EXPECT_EQ(s.dataRateKB, 300);
    EXPECT_EQ(s.targetDrive, 9);
    // A copy, as s refers to the live options and would follow whatever a later dialog changed.
    const SaveOptions accepted = s;

    // Again: the choices are shown as they were left; Cancel keeps them.
    PostMessage(save, WM_COMMAND, IDC_SAVE_OPTIONS, 0);
    RunUntilIdle();
    o = FindWindow(nullptr, "Save Options");
    ASSERT_TRUE(o);
    EXPECT_EQ(Selected(o, IDC_SAVEOPT_TRACK), "Video Only");
    EXPECT_EQ(Selected(o, IDC_SAVEOPT_COMPRESSOR), codecs[size_t(delt)]);
    EXPECT_EQ(Selected(o, IDC_SAVEOPT_DRIVE), "CD-ROM 300 KB/sec");
    EXPECT_EQ(dialog_steps::ItemText(o, IDC_SAVEOPT_QUALITY), "40");
    // Two choices are changed on this second visit so that Cancel has something to throw away.
    Choose(o, IDC_SAVEOPT_COMPRESSOR, 0);
    Choose(o, IDC_SAVEOPT_TRACK, 0);
    Click(o, IDCANCEL);
    EXPECT_FALSE(FindWindow(nullptr, "Save Options"));
    EXPECT_EQ(std::memcmp(&m->save, &accepted, sizeof accepted), 0) << "Cancel leaves the options";
    // The save dialog has to close as well, or the task would still be running and done_ false.
    Click(save, IDCANCEL);
    ASSERT_TRUE(done_);
}

TEST_F(SaveDialogsTest, TheTargetDriveFollowsThePaddingAndTheDataRate)
{
    if (!MakeMovie("CLIP.AVI")) GTEST_SKIP() << "FFmpeg is missing";
    Start();
    MovieRecord* m = Movie("CLIP.AVI");
    // The drive is not read from the options but found from the pair. 300 is a CD-ROM with padding
    // and a hard disk without it. 450 without padding and 123 with it match no listed drive, which
    // gives "Custom".
    const struct {
        WORD pad, rate;
        const char* drive;
        bool rateChecked;
    } cases[] = {
        {1, 300, "CD-ROM 300 KB/sec", true},
        {0, 300, "Harddisk 300 KB/sec", true},
        {0, 450, "Custom", false},   // no hard disk runs at 450
        {1, 123, "Custom", false},
    };
    for (const auto& c : cases) {
        // Refills the options from the movie in each round, so the pad and rate set next are the
        // only differences between cases.
        SaveOptionsFromMovie(m);
        m->save.padForCdRom = c.pad;
        m->save.dataRateKB = c.rate;
        // Opened directly and without an owner, so no save dialog is needed around it.
        RunInTask([m] { return CapDlgSaveOptions(HWND{}, m); });
        const HWND o = FindWindow(nullptr, "Save Options");
        ASSERT_TRUE(o);
        EXPECT_EQ(Selected(o, IDC_SAVEOPT_DRIVE), c.drive) << c.rate;
        EXPECT_EQ(Checked(o, IDC_SAVEOPT_DATA_CHECK), c.rateChecked) << c.rate;
        // Padding is on for the CD-ROM row alone. The last case asks for padding with a rate of
        // 123, yet as "Custom" it comes up unticked.
        EXPECT_EQ(Checked(o, IDC_SAVEOPT_PAD), std::string(c.drive).rfind("CD", 0) == 0) << c.rate;
        // Ends the task before the next round starts another with the same members.
        Click(o, IDCANCEL);
        ASSERT_TRUE(done_);
        EXPECT_EQ(result_, 0);
    }
}

TEST_F(SaveDialogsTest, TheSoundFormatChosenInOptionsIsTheTargetAndTheMovieKeepsItsOwn)
{
    if (!MakeMovie("CLIP.AVI")) GTEST_SKIP() << "FFmpeg is missing";
    Start();
    MovieRecord* m = Movie("CLIP.AVI");
    // Copied by value before any dialog runs, to compare with the record afterwards.
    const WAVEFORMATEX own = m->Audio();
    char path[MOVIE_FILENAME_CHARS] = "c:\\new.avi";
    WAVEFORMATEX target{};
    RunInTask([&] {
        const int r = CapSaveAsName(HWND{}, path, sizeof path, m);
        // Taken in the task when the save dialog returns, so target is still all zero while the
        // dialogs are open.
        std::memcpy(&target, SavePlan().targetFormat, sizeof target);
        return r;
    });
    const HWND save = FindWindow(nullptr, "Save AVI File");
    ASSERT_TRUE(save);
    // Options, Audio...: the chooser of the program's own look, on the name box.
    const auto chooseSound = [&](const char* attributes, bool ok) {
        // Starts from the save dialog and opens both dialogs below it. A null attributes pointer
        // leaves the sound format as it stands, and ok decides how both dialogs close.
        PostMessage(save, WM_COMMAND, IDC_SAVE_OPTIONS, 0);
        RunUntilIdle();
        const HWND o = FindWindow(nullptr, "Save Options");
        ASSERT_TRUE(o);
        PostMessage(o, WM_COMMAND, IDC_SAVEOPT_AUDIO, 0);
        RunUntilIdle();
        const HWND a = FindWindow(nullptr, "Audio Format");
        ASSERT_TRUE(a);
        EXPECT_EQ(GetFocus(), GetDlgItem(a, 100));
        if (attributes) {
            // A start of -1 searches from the first item. The match is for the whole text, and a
            // negative row means it is not listed.
            const LRESULT row = SendDlgItemMessage(a, 102, CB_FINDSTRINGEXACT, WPARAM(-1), PtrToLParam(attributes));
            ASSERT_GE(row, 0) << attributes;
            // No notification is sent here, so the chooser has to take the row selected at the
            // moment OK arrives.
            SendDlgItemMessage(a, 102, CB_SETCURSEL, WPARAM(row), 0);
        }
        EXPECT_NE(Selected(a, 102), "");
        // The same button closes the chooser and then the options. Both need OK for the choice to
        // reach the save plan.
        PostMessage(a, WM_COMMAND, ok ? IDOK : IDCANCEL, 0);
        RunUntilIdle();
        EXPECT_FALSE(FindWindow(nullptr, "Audio Format"));
        PostMessage(o, WM_COMMAND, ok ? IDOK : IDCANCEL, 0);
        RunUntilIdle();
        EXPECT_FALSE(FindWindow(nullptr, "Save Options"));
    };
    chooseSound("22.050 kHz, 16 Bit, Mono", true);
    EXPECT_EQ(std::memcmp(&m->Audio(), &own, sizeof own), 0) << "the record keeps the movie's own format";
    // Re-entering shows the choice; a Cancel there changes nothing.
    PostMessage(save, WM_COMMAND, IDC_SAVE_OPTIONS, 0);
    RunUntilIdle();
    HWND o = FindWindow(nullptr, "Save Options");
    ASSERT_TRUE(o);
    PostMessage(o, WM_COMMAND, IDC_SAVEOPT_AUDIO, 0);
    RunUntilIdle();
    const HWND a = FindWindow(nullptr, "Audio Format");
    ASSERT_TRUE(a);
    // The choice was accepted in the options dialog but nothing is saved yet, so this shows it was
    // kept between the two visits.
    EXPECT_EQ(Selected(a, 102), "22.050 kHz, 16 Bit, Mono");
    PostMessage(a, WM_COMMAND, IDCANCEL, 0);
    RunUntilIdle();
    PostMessage(o, WM_COMMAND, IDCANCEL, 0);
    RunUntilIdle();
    // Closing the save dialog lets the task go on and copy the target format, so target is looked
    // at only after done_.
    Click(save, IDOK);
    ASSERT_TRUE(done_);
    EXPECT_EQ(result_, 1);
    // 22050 Hz and 16 bits were chosen on the first visit. Finding them here shows that the
    // cancelled second visit did not reset them.
    EXPECT_EQ(target.nSamplesPerSec, 22050u);
    EXPECT_EQ(target.wBitsPerSample, 16);
    EXPECT_EQ(m->save.optionsConfirmed, 1);
    EXPECT_EQ(m->Audio().nSamplesPerSec, own.nSamplesPerSec);
}
