// The Open AVI File and Save AVI File dialogs driven in the running
// program: the preview of an FFmpeg movie with auto-play and mute, its
// facts, the rename offer for a misnamed AVI file, the refusals, InitDir;
// the Save dialog's extension check, replace question and Options on a
// scratch copy; and the name routines as tables.
#include <filesystem>
#include <fstream>
#include <string>

#include "dialog_steps.h"
#include "shell_fixture.h"
#include "videolib/browse/browse.h"

using namespace shelltest;

namespace {

// Three table tests call the name, path and depth routines directly and need no window. The
// fixture after them serves the other tests: they put files on the host side of drive C:, start
// the program, post the Open command and work the dialog through its control numbers. What the
// preview does is judged from outside, by the MCI device "mov", the enabled buttons and the
// rectangle of the preview control. Message boxes are scripted before the click that raises them.
TEST(FileDlgNames, TheTypedNameIsCheckedAndCompleted)
{
    // A result of 0 accepts the name, -2 reports an extension other than the pattern's and -1 a
    // wildcard in the name. With -2 the completed path is still handed back; with -1 the typed
    // text comes back without a directory.
    struct Case {
        const char* typed;
        const char* dir;
        const char* pattern;
        int16_t result;
        const char* full;
    };
    // The typed name is completed only as far as it needs: "clip" takes the directory, a backslash
    // and the pattern's extension, "\movies\a.avi" takes just the drive "d:" from the directory,
    // and "e:\b.avi" takes nothing.
    const Case cases[] = {
        {"clip", "c:\\video", "*.avi", 0, "c:\\video\\clip.avi"},           // the extension is added
        {"CLIP.AVI", "C:\\VIDEO", "*.avi", 0, "c:\\video\\clip.avi"},       // all lower case
        {"clip.avi", "c:\\", "*.avi", 0, "c:\\clip.avi"},                   // the root keeps one backslash
        {"\\movies\\a.avi", "d:\\x", "*.avi", 0, "d:\\movies\\a.avi"},      // the current drive
        {"e:\\b.avi", "c:\\video", "*.avi", 0, "e:\\b.avi"},
        {"clip.mov", "c:\\video", "*.avi", -2, "c:\\video\\clip.mov"},      // another extension
        {"c:\\a.dir\\clip", "c:\\", "*.avi", 0, "c:\\a.dir\\clip.avi"},     // a dot in a directory counts not
        {"clip.mov", "c:\\video", "*.*", 0, "c:\\video\\clip.mov"},         // a filter of every file
        {"*.avi", "c:\\video", "*.avi", -1, "*.avi"},
        {"clip?.avi", "c:\\video", "*.avi", -1, "clip?.avi"},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so a call that wrote nothing would show as an empty string and
        // not as the previous case's path.
        char full[MOVIE_FILENAME_CHARS] = {};
        EXPECT_EQ(FileDlgCheckName(c.typed, c.dir, c.pattern, full, sizeof full), c.result) << c.typed;
        EXPECT_STREQ(full, c.full) << c.typed;
    }
    // Only a dot in the last part of the path starts an extension: ".mov" is replaced, while
    // "c:\v.1\clip" keeps its directory and gets ".avi" at the end.
    const std::pair<const char*, const char*> renames[] = {
        {"c:\\video\\clip.mov", "c:\\video\\clip.avi"},
        {"c:\\video\\clip", "c:\\video\\clip.avi"},
        {"c:\\v.1\\clip", "c:\\v.1\\clip.avi"},
    };
    for (const auto& [name, renamed] : renames) {
        char out[MOVIE_FILENAME_CHARS] = {};
        FileNameWithAviExt(name, out, sizeof out);
        EXPECT_STREQ(out, renamed);
    }
}

TEST(FileDlgNames, PathsAreShortenedFromTheirFirstBackslashAfterTheCut)
{
    // The first path has 38 characters, over its limit of 30. Its last 21 begin at "\capture", so
    // "c:\..." and that tail make 27. In the third the last 21 begin inside the long directory
    // name, so the tail moves on to the next backslash and the result has 19.
    const struct {
        const char* path;
        size_t limit;
        const char* shown;
    } cases[] = {
        {"c:\\video\\projects\\capture\\clip0001.avi", 30, "c:\\...\\capture\\clip0001.avi"},
        {"c:\\video\\capture\\clip0001.avi", 30, "c:\\video\\capture\\clip0001.avi"},   // 29 characters
        {"c:\\abcdefghijklmnopqrstuvwxyz\\clip0001.avi", 30, "c:\\...\\clip0001.avi"},
        // No backslash after the cut: the tail from the cut itself.
        {"c:\\a\\abcdefghijklmnopqrstuvwxyz0123456789.avi", 24, "c:\\...z0123456789.avi"},
    };
    for (const auto& c : cases) {
        char path[MOVIE_FILENAME_CHARS] = {};
        // The path is shortened in place, so the literal is first copied into a writable buffer.
        std::strcpy(path, c.path);
        PathAbbreviate(path, c.limit);
        EXPECT_STREQ(path, c.shown);
        if (std::strlen(c.path) > c.limit) {
            // The six characters of "c:\..." and a tail of at most limit - 9 make limit - 3. The
            // last case reaches it: 6 + 15 = 21 for a limit of 24.
            EXPECT_LE(std::strlen(path), c.limit - 3) << c.path;
        }
    }
}

TEST(FileDlgNames, TheDataFormatNamesTheDepthHandedOn)
{
    // Outputs 8 and 24 bits; the compressor makes its 8-bit output from 24-bit input only.
    const BYTE fromTwentyFour[OUTPUT_TABLE_BYTES] = {SOURCE_FORMAT_RGB24, 0, SOURCE_FORMAT_RGB24, 0};
    // The item counts the set bits of the mask and is not a bit number. In 0x05 item 0 is bit 0
    // and item 1 is bit 2, so the second call depends on entry 2 of the table.
    EXPECT_EQ(SaveOptionsDlgFormatToDepth(0x05, fromTwentyFour, TRUE, 0), OUTPUT_RGB24);
    EXPECT_EQ(SaveOptionsDlgFormatToDepth(0x05, fromTwentyFour, TRUE, 1), OUTPUT_RGB24);
    // An output its own depth makes keeps that depth.
    const BYTE own[OUTPUT_TABLE_BYTES] = {SOURCE_FORMAT_RGB8 | SOURCE_FORMAT_RGB24, SOURCE_FORMAT_RGB16, 0, 0};
    // Entry 0 accepts both 8 and 24 bits as input; the output's own depth wins over the larger
    // one.
    EXPECT_EQ(SaveOptionsDlgFormatToDepth(0x03, own, TRUE, 0), OUTPUT_RGB8);
    EXPECT_EQ(SaveOptionsDlgFormatToDepth(0x03, own, TRUE, 1), OUTPUT_RGB16);
    // Without a compressor the item is the depth, and YUV is no item.
    EXPECT_EQ(SaveOptionsDlgFormatToDepth(0x0F, nullptr, FALSE, 0), OUTPUT_RGB8);
    EXPECT_EQ(SaveOptionsDlgFormatToDepth(0x0F, nullptr, FALSE, 2), OUTPUT_RGB24);
    // Item 3 would be bit 3 of the mask, the YUV format; the answer falls back to 24 bits.
    EXPECT_EQ(SaveOptionsDlgFormatToDepth(0x0F, nullptr, FALSE, 3), OUTPUT_RGB24);
    // 0x06 lacks the 8-bit format, so the list starts at 16 bits and item 0 means that depth.
    EXPECT_EQ(SaveOptionsDlgFormatToDepth(0x06, nullptr, FALSE, 0), OUTPUT_RGB16);
}

// Each helper that gives input runs the tasks until idle before it returns, so a check on the next
// line sees the dialog after it has handled that input.
class FileDialogsTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // A fatal failure in the base SetUp leaves only that function; without this test the lines
        // below would run on a desktop that was not set up.
        if (HasFatalFailure()) return;
        SetIni(SECTION_MAIN, "Source", "16");   // playback mode
        nbrowse::RegisterModule();
    }
    // File > Open...: the dialog, or 0.
    HWND OpenDialog()
    {
        // Posted and not sent: the command opens a modal dialog, and a sent message would not
        // return until that dialog had closed.
        PostMessage(Frame(), WM_COMMAND, CMD_OPEN, 0);
        RunUntilIdle();
        return FindWindow(nullptr, "Open AVI File");
    }
    void Click(HWND dialog, int16_t id)
    {
        // The click goes to the centre of the control on the screen, as a mouse would: edges at
        // 100 and 140 give x = 120. A disabled or hidden control therefore does not react, which a
        // posted WM_COMMAND would not show.
        RECT r{};
        GetWindowRect(GetDlgItem(dialog, id), &r);
        dialog_steps::ClickAt(int16_t((r.left + r.right) / 2), int16_t((r.top + r.bottom) / 2));
        RunUntilIdle();
    }
    void Name(HWND dialog, const std::string& name)
    {
        // Setting the text of an edit control notifies the dialog of the change as typing does,
        // and the preview follows from that without OK.
        SetDlgItemText(dialog, FILEDLG_NAME, name.c_str());
        RunUntilIdle();
    }
    static bool Enabled(HWND dialog, int16_t id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }
    // Returns 0 when no device "mov" is open or the query fails, which is no MCI mode. A check
    // that the mode is not PLAY thus also passes with the device closed, so the preview test
    // asserts the open device first.
    static DWORD MciMode()
    {
        const MCIDEVICEID device = mciGetDeviceID("mov");
        if (!device) return 0;
        MCI_STATUS_PARMS status{};
        status.dwItem = MCI_STATUS_MODE;
        if (mciSendCommand(device, MCI_STATUS, MCI_STATUS_ITEM, PtrToLParam(&status)) != 0) return 0;
        return status.dwReturn;
    }
    // The rectangle in the dialog's client coordinates, so that two readings can be compared even
    // if the dialog has moved on the screen between them.
    static RECT ChildRect(HWND dialog, int16_t id)
    {
        RECT r{};
        GetWindowRect(GetDlgItem(dialog, id), &r);
        POINT a{r.left, r.top}, b{r.right, r.bottom};
        ScreenToClient(dialog, &a);
        ScreenToClient(dialog, &b);
        return RECT{a.x, a.y, b.x, b.y};
    }
    // Drive C: is the directory C under the test's root. Names are given in upper case here, also
    // for a file the program itself has renamed.
    std::filesystem::path Host(const std::string& name) const { return Root() / "C" / name; }
};

}  // namespace

TEST_F(FileDialogsTest, TheOpenDialogPreviewsPlaysAndOpensAMovie)
{
    if (!MakeMovie("CLIP.AVI")) GTEST_SKIP() << "FFmpeg is missing";
    Start();
    HWND dialog = OpenDialog();
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(Enabled(dialog, IDC_OPEN_INFO)) << "nothing previewed yet";
    const HWND play = GetDlgItem(dialog, IDC_OPEN_PLAY);
    ASSERT_TRUE(play) << "the hook made the play button";
    EXPECT_FALSE(IsWindowEnabled(play));
    // Measured before the first preview, because the preview resizes this control; the fitted and
    // the restored rectangles are both compared with it.
    const RECT area = ChildRect(dialog, IDC_OPEN_PREVIEW);
    const LONG aw = area.right - area.left, ah = area.bottom - area.top;
    ASSERT_LT(aw, 160) << "the movie is wider than the area";

    Name(dialog, "c:\\clip.avi");
    EXPECT_TRUE(Enabled(dialog, IDC_OPEN_INFO));
    EXPECT_TRUE(IsWindowEnabled(play));
    ASSERT_NE(mciGetDeviceID("mov"), 0u) << "the preview device is open";
    EXPECT_NE(MciMode(), DWORD(MCI_MODE_PLAY)) << "still until Play or auto play";
    // A larger movie is scaled down to fit, keeps its aspect ratio and is centred.
    const bool byHeight = 160 * ah < 120 * aw;
    // Comparing cross products finds the limiting side without a division. An area of 140 x 90
    // gives 14400 < 16800, so the height limits: the movie becomes 120 x 90, 10 from the left. At
    // 140 x 110 the width limits: 140 x 105, 2 from the top.
    const LONG w = byHeight ? 160 * ah / 120 : aw, h = byHeight ? ah : 120 * aw / 160;
    const RECT fitted = ChildRect(dialog, IDC_OPEN_PREVIEW);
    EXPECT_EQ(fitted.right - fitted.left, w);
    EXPECT_EQ(fitted.bottom - fitted.top, h);
    EXPECT_EQ(fitted.left - area.left, (aw - w) / 2);
    EXPECT_EQ(fitted.top - area.top, (ah - h) / 2);

    // Play, then the end of the movie rewinds it and leaves it still.
    Click(dialog, IDC_OPEN_PLAY);
    EXPECT_EQ(MciMode(), DWORD(MCI_MODE_PLAY));
    // The button's own state must follow the device: 1 while the movie plays and 0 once it has
    // stopped by itself.
    EXPECT_EQ(SendMessage(play, SBM_GETSTATE, 0, 0), 1);
    // The test's clock is moved on instead of waiting; three seconds take this movie past its end.
    AdvanceClock(3000);
    EXPECT_NE(MciMode(), DWORD(MCI_MODE_PLAY));
    EXPECT_EQ(SendMessage(play, SBM_GETSTATE, 0, 0), 0);
    MCI_STATUS_PARMS at{};
    at.dwItem = MCI_STATUS_POSITION;
    ASSERT_EQ(mciSendCommand(mciGetDeviceID("mov"), MCI_STATUS, MCI_STATUS_ITEM, PtrToLParam(&at)), 0u);
    EXPECT_EQ(at.dwReturn, 0u) << "rewound to the start";

    // A name that is no AVI closes the preview and restores the area.
    std::ofstream(Host("NOTES.TXT")) << "not a movie";
    Name(dialog, "c:\\notes.txt");
    EXPECT_EQ(mciGetDeviceID("mov"), 0u);
    EXPECT_FALSE(Enabled(dialog, IDC_OPEN_INFO));
    EXPECT_FALSE(IsWindowEnabled(play));
    const RECT restored = ChildRect(dialog, IDC_OPEN_PREVIEW);
    EXPECT_EQ(restored.right - restored.left, aw);
    EXPECT_EQ(restored.bottom - restored.top, ah);
    // Scripted before the click, since the box is modal and needs its answer while the click is
    // still being handled. An entry still pending afterwards would mean that the box never came.
    MsgBoxScriptPush({"Unable to open file with the current DVMCI driver. Incompatible file type.", "Video Capture", -1,
                      IDOK});
    Click(dialog, IDOK);
    EXPECT_EQ(MsgBoxScriptPending(), 0u);
    ASSERT_TRUE(FindWindow(nullptr, "Open AVI File")) << "the dialog stays";

    // Auto play and mute: the next preview plays at once, and both are kept.
    Click(dialog, IDC_OPEN_AUTOPLAY);
    Click(dialog, IDC_OPEN_MUTE);
    Name(dialog, "c:\\clip.avi");
    EXPECT_EQ(MciMode(), DWORD(MCI_MODE_PLAY)) << "auto play";
    // OK must close the preview device before the dialog goes away, even though the movie is still
    // playing here.
    Click(dialog, IDOK);
    EXPECT_FALSE(FindWindow(nullptr, "Open AVI File"));
    EXPECT_EQ(mciGetDeviceID("mov"), 0u) << "the preview device is closed";
    EXPECT_EQ(Ini(SECTION_OPEN, "AutoPlay"), "1");
    EXPECT_EQ(Ini(SECTION_OPEN, "Mute"), "1");
    EXPECT_EQ(Ini(SECTION_OPEN, "InitDir"), "c:\\") << "the root keeps its backslash";
    EXPECT_TRUE(Mode() & MODE_FILE_OPEN);
    EXPECT_STRCASEEQ(State()->openMovie.fileName, "c:\\clip.avi");

    // The next Open starts with both boxes checked.
    dialog = OpenDialog();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(IsDlgButtonChecked(dialog, IDC_OPEN_AUTOPLAY));
    EXPECT_TRUE(IsDlgButtonChecked(dialog, IDC_OPEN_MUTE));
    Click(dialog, IDCANCEL);
    EXPECT_FALSE(FindWindow(nullptr, "Open AVI File"));
    EXPECT_STRCASEEQ(State()->openMovie.fileName, "c:\\clip.avi") << "Cancel keeps the open movie";
}

TEST_F(FileDialogsTest, InfoShowsTheFactsOfThePreviewedFile)
{
    if (!MakeMovie("CLIP.AVI")) GTEST_SKIP() << "FFmpeg is missing";
    Start();
    const HWND dialog = OpenDialog();
    ASSERT_TRUE(dialog);
    Name(dialog, "c:\\clip.avi");
    // The information dialog is modal over the Open dialog, so its command is posted and the test
    // keeps control to read the texts.
    PostMessage(dialog, WM_COMMAND, IDC_OPEN_INFO, 0);
    RunUntilIdle();
    const HWND info = FindWindow(nullptr, "File Information");
    ASSERT_TRUE(info);
    char text[64] = {};
    GetDlgItemText(info, IDC_INFO_DLG_FILENAME, text, sizeof text);
    EXPECT_STREQ(text, "c:\\clip.avi");
    GetDlgItemText(info, IDC_INFO_DLG_LENGTH, text, sizeof text);
    EXPECT_STREQ(text, "30 frames");
    GetDlgItemText(info, IDC_INFO_DLG_VIDEO_FORMAT, text, sizeof text);
    EXPECT_STREQ(text, "24 bit, [160 x 120]");
    Click(info, IDOK);
    EXPECT_FALSE(FindWindow(nullptr, "File Information"));
    EXPECT_EQ(State()->openRequest.fileHandle, HMMIO{}) << "the record is closed again";
    EXPECT_TRUE(Enabled(dialog, IDC_OPEN_INFO));
    Click(dialog, IDCANCEL);
}

TEST_F(FileDialogsTest, AMisnamedAviIsOfferedItsExtension)
{
    if (!MakeMovie("CLIP.AVI")) GTEST_SKIP() << "FFmpeg is missing";
    // Only the name changes; the content is still an AVI file, which is why the program offers to
    // rename it.
    std::filesystem::rename(Host("CLIP.AVI"), Host("CLIP.MOV"));
    std::filesystem::copy_file(Host("CLIP.MOV"), Host("TAKEN.MOV"));
    // The content does not matter: that a file of this name exists is enough to refuse the rename.
    std::ofstream(Host("TAKEN.AVI")) << "in the way";
    Start();
    HWND dialog = OpenDialog();
    ASSERT_TRUE(dialog);
    // The playback device has no driver for the extension: no preview, but Info works.
    Name(dialog, "c:\\clip.mov");
    EXPECT_TRUE(Enabled(dialog, IDC_OPEN_INFO));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDC_OPEN_PLAY)));
    // No keeps the dialog and the file.
    MsgBoxScriptPush({"File [c:\\clip.mov] is invalid. Rename it with an AVI extension and re-open?", "Video Capture",
                      -1, IDNO});
    Click(dialog, IDOK);
    EXPECT_EQ(MsgBoxScriptPending(), 0u);
    ASSERT_TRUE(FindWindow(nullptr, "Open AVI File"));
    EXPECT_TRUE(std::filesystem::exists(Host("CLIP.MOV")));
    // A name already taken is refused.
    Name(dialog, "c:\\taken.mov");
    MsgBoxScriptPush({"File [c:\\taken.mov] is invalid. Rename it with an AVI extension and re-open?",
                      "Video Capture", -1, IDYES});
    // The scripted boxes are used in the order they were pushed: Yes to the rename comes first,
    // then the refusal it leads to.
    MsgBoxScriptPush({"File already exists.", "Video Capture", -1, IDOK});
    Click(dialog, IDOK);
    EXPECT_EQ(MsgBoxScriptPending(), 0u);
    ASSERT_TRUE(FindWindow(nullptr, "Open AVI File"));
    EXPECT_TRUE(std::filesystem::exists(Host("TAKEN.MOV")));
    // Yes renames it and opens it.
    Name(dialog, "c:\\clip.mov");
    // The name field still held taken.mov after the refusal, so clip.mov was entered again before
    // this offer.
    MsgBoxScriptPush({"File [c:\\clip.mov] is invalid. Rename it with an AVI extension and re-open?", "Video Capture",
                      -1, IDYES});
    Click(dialog, IDOK);
    EXPECT_EQ(MsgBoxScriptPending(), 0u);
    EXPECT_FALSE(FindWindow(nullptr, "Open AVI File"));
    EXPECT_FALSE(std::filesystem::exists(Host("CLIP.MOV")));
    EXPECT_TRUE(std::filesystem::exists(Host("CLIP.AVI")));
    EXPECT_TRUE(Mode() & MODE_FILE_OPEN);
    EXPECT_STRCASEEQ(State()->openMovie.fileName, "c:\\clip.avi");
}

TEST_F(FileDialogsTest, AMissingFileIsRefusedInTheDialog)
{
    // No movie is made, so this test also runs where FFmpeg is missing.
    Start();
    const HWND dialog = OpenDialog();
    ASSERT_TRUE(dialog);
    Name(dialog, "c:\\nothere.avi");
    MsgBoxScriptPush({"Unable to open file with the current DVMCI driver. File does not exist.", "Video Capture", -1,
                      IDOK});
    Click(dialog, IDOK);
    EXPECT_EQ(MsgBoxScriptPending(), 0u);
    EXPECT_TRUE(FindWindow(nullptr, "Open AVI File"));
    Click(dialog, IDCANCEL);
    EXPECT_FALSE(Mode() & MODE_FILE_OPEN);
}

TEST_F(FileDialogsTest, BrowseFindsAMovieForTheNameField)
{
    if (!MakeMovie("CLIP.AVI")) GTEST_SKIP() << "FFmpeg is missing";
    // Written before the program starts, so that the dialog works from the root, where CLIP.AVI
    // lies.
    SetIni(SECTION_OPEN, "InitDir", "c:\\");
    Start();
    const HWND dialog = OpenDialog();
    ASSERT_TRUE(dialog);
    PostMessage(dialog, WM_COMMAND, IDC_OPEN_BROWSE, 0);
    RunUntilIdle();
    const HWND browse = FindWindow(nullptr, "Browse");
    ASSERT_TRUE(browse) << "NBROWSE's dialog; boxes: " << testing::PrintToString(Boxes());
    constexpr int16_t FOUND_LIST = 201;
    ASSERT_GE(SendDlgItemMessage(browse, FOUND_LIST, LB_GETCOUNT, 0, 0), 1);
    SendDlgItemMessage(browse, FOUND_LIST, LB_SETCURSEL, 0, 0);
    // LB_SETCURSEL selects without notifying the dialog, so the test sends the notification
    // itself. In the 16-bit form the low word of lParam is the control's window and the high word
    // the code.
    SendMessage(browse, WM_COMMAND, FOUND_LIST, MAKELPARAM(WORD(GetDlgItem(browse, FOUND_LIST)), LBN_SELCHANGE));
    // Posted because the double click ends the dialog; the selection before it was sent, and so is
    // already handled.
    PostMessage(browse, WM_COMMAND, FOUND_LIST, MAKELPARAM(WORD(GetDlgItem(browse, FOUND_LIST)), LBN_DBLCLK));
    RunUntilIdle();
    EXPECT_FALSE(FindWindow(nullptr, "Browse"));
    EXPECT_EQ(dialog_steps::ItemText(dialog, FILEDLG_NAME), "c:\\clip.avi");
    EXPECT_TRUE(Enabled(dialog, IDC_OPEN_INFO)) << "the found movie is previewed";
    EXPECT_NE(mciGetDeviceID("mov"), 0u);
    EXPECT_STREQ(State()->openRequest.fileName, "") << "the record's name was only borrowed";
    Click(dialog, IDCANCEL);
}
