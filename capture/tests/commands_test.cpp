// The frame's command table: each command in a state, with the menu state
// and the effect it leaves, in capture mode, in playback mode without and
// with a movie; the commands whose owners are not built; the recent-file
// commands' refusals; the video editor's file question.
#include <cstring>

#include "shell_fixture.h"

using namespace shelltest;

namespace {

// The high word of lParam is 1 when an accelerator key gave the command and 0 when the menu did.
// The Space rows send CMD_PLAY with it, and in capture mode that freezes the picture instead of
// playing.
constexpr LPARAM FROM_KEY = MAKELONG(0, 1);

// Declared ahead because Row's callback takes the fixture by reference, while the fixture's Run
// takes rows.
class CommandTest;

// One command given in the state the rows before it left, and what it leaves.
struct Row {
    // Shown with any failure in the row, as the rows share the same checking code.
    const char* what;
    WORD command;
    LPARAM lParam;
    // Bits outside modeMask are not compared. A bit that is in the mask but missing from mode must
    // be clear.
    WORD modeMask, mode;                         // Mode() & modeMask == mode
    WORD playItem;                               // Control position 1, 0 unchecked
    // Items that a row does not list are not checked, so an empty list says nothing about the
    // menu.
    std::vector<std::pair<WORD, bool>> grayed;   // item, grayed
    std::vector<std::pair<WORD, bool>> checked;  // item, checked
    std::function<void(CommandTest&)> more;      // further checks, or null
};

// Used as masks, these catch a wrong bit as well as a missing one: MODES | DISPLAY against
// MODE_CAPTURE | MODE_PREVIEW also demands that playback and overlay are off.
constexpr WORD DISPLAY = MODE_OVERLAY | MODE_PREVIEW;
constexpr WORD MODES = MODE_CAPTURE | MODE_PLAYBACK;

class CommandTest : public ShellTest {
public:
    // Gives the commands in table order without resetting anything between them. A row therefore
    // depends on those before it, and inserting, removing or moving one can change what later rows
    // should expect.
    void Run(const std::vector<Row>& rows)
    {
        for (const Row& r : rows) {
            SCOPED_TRACE(r.what);
            Command(r.command, r.lParam);
            // The menu checks below read the frame's menu, so the table ends here if the command
            // closed the window.
            ASSERT_TRUE(Frame());
            EXPECT_EQ(Mode() & r.modeMask, r.mode);
            if (r.playItem) {
                EXPECT_EQ(PlayItemId(), r.playItem);
            }
            for (const auto& [id, grayed] : r.grayed) EXPECT_EQ(Grayed(id), grayed) << "item " << id;
            for (const auto& [id, checked] : r.checked) EXPECT_EQ(Checked(id), checked) << "item " << id;
            // Runs last, after the common checks. An empty std::function tests false and is
            // skipped.
            if (r.more) r.more(*this);
        }
    }
    std::string ControlMenuText(int16_t position) const
    {
        char text[64] = {};
        GetMenuString(GetSubMenu(GetMenu(Frame()), MENU_CONTROL), position, text, sizeof text, MF_BYPOSITION);
        return text;
    }
    bool ControlGrayed() const
    {
        // A submenu has no command number of its own, so its state is asked by position in the
        // menu bar.
        return GetMenuState(GetMenu(Frame()), MENU_CONTROL, MF_BYPOSITION) & MF_GRAYED;
    }
};

}  // namespace

TEST_F(CommandTest, CaptureAndPlaybackModesWithoutAMovie)
{
    Start();
    ASSERT_TRUE(Frame());
    // The rows go from preview to overlay, freeze and unfreeze, into playback mode and back, then
    // through the window parts, the volume and help. The return to capture mode expects overlay
    // again, the display chosen before playback.
    const std::vector<Row> rows = {
        {"Preview",
         CMD_PREVIEW,
         0,
         MODES | DISPLAY,
         MODE_CAPTURE | MODE_PREVIEW,
         CMD_FREEZE,
         {{CMD_DISPLAY_CAPTURING, false}, {CMD_CENTER, true}},
         {{CMD_PREVIEW, true}, {CMD_OVERLAY, false}},
         [](CommandTest& t) { EXPECT_EQ(t.State()->previewTimer, 1) << "the preview timer runs"; }},
        {"Preview again changes nothing",
         CMD_PREVIEW,
         0,
         MODES | DISPLAY,
         MODE_CAPTURE | MODE_PREVIEW,
         0,
         {},
         {},
         {}},
        {"Overlay",
         CMD_OVERLAY,
         0,
         MODES | DISPLAY,
         MODE_CAPTURE | MODE_OVERLAY,
         CMD_FREEZE,
         {{CMD_DISPLAY_CAPTURING, true}, {CMD_CENTER, false}},
         {{CMD_OVERLAY, true}, {CMD_PREVIEW, false}},
         [](CommandTest& t) { EXPECT_EQ(t.State()->previewTimer, 0); }},
        {"Freeze",
         CMD_FREEZE,
         0,
         MODES,
         MODE_CAPTURE,
         CMD_FREEZE,
         {},
         {},
         [](CommandTest& t) {
             // The one command toggles the state, and the menu text names what the next use will
             // do, so a frozen picture shows "Unfreeze".
             EXPECT_EQ(t.State()->frozen, 1);
             EXPECT_EQ(t.PlayItemText(), "Unfree&ze \tSpace");
         }},
        {"Unfreeze",
         CMD_FREEZE,
         0,
         MODES,
         MODE_CAPTURE,
         CMD_FREEZE,
         {},
         {},
         [](CommandTest& t) {
             EXPECT_EQ(t.State()->frozen, 0);
             EXPECT_EQ(t.PlayItemText(), "Free&ze \tSpace");
         }},
        {"Space in capture mode freezes",
         CMD_PLAY,
         FROM_KEY,
         MODES,
         MODE_CAPTURE,
         CMD_FREEZE,
         {},
         {},
         [](CommandTest& t) { EXPECT_EQ(t.State()->frozen, 1); }},
        {"and unfreezes",
         CMD_PLAY,
         FROM_KEY,
         MODES,
         MODE_CAPTURE,
         CMD_FREEZE,
         {},
         {},
         [](CommandTest& t) { EXPECT_EQ(t.State()->frozen, 0); }},
        {"Center fits the window to the picture",
         CMD_CENTER,
         0,
         MODES,
         MODE_CAPTURE,
         0,
         {},
         {},
         [](CommandTest& t) {
             RECT r{};
             GetWindowRect(t.Frame(), &r);
             // The frame is 360 by 280 on a screen of 800 by 600, which puts its corner at 220,
             // 160.
             EXPECT_EQ(r.right - r.left, 360);
             EXPECT_EQ(r.bottom - r.top, 280);
             EXPECT_EQ(r.left, (800 - 360) / 2);
             EXPECT_EQ(r.top, (600 - 280) / 2);
             EXPECT_EQ(t.State()->fitMode, 0);
         }},
        {"Playback mode",
         CMD_PLAYBACK_MODE,
         0,
         MODES | MODE_FILE_OPEN,
         MODE_PLAYBACK,
         CMD_PLAY,
         {{CMD_PREVIEW, true},
          {CMD_OVERLAY, true},
          {CMD_CENTER, true},
          {CMD_CAPTURE, true},
          {CMD_PALETTE, true},
          {CMD_DISPLAY_CAPTURING, true},
          {CMD_SAVE_AS, true},
          {CMD_INFORMATION, true},
          {CMD_STOP, true}},
         {{CMD_PLAYBACK_MODE, true}, {CMD_CAPTURE_MODE, false}, {CMD_OVERLAY, true}},
         [](CommandTest& t) {
             EXPECT_EQ(t.Title(), "Video Capture - (Untitled)");
             EXPECT_EQ(t.PlayItemText(), "&Play \tSpace");
             EXPECT_TRUE(t.ControlGrayed()) << "no movie to control";
         }},
        {"Center outside capture mode does nothing",
         CMD_CENTER,
         0,
         MODES,
         MODE_PLAYBACK,
         0,
         {},
         {},
         [](CommandTest& t) {
             RECT r{};
             GetWindowRect(t.Frame(), &r);
             // The left edge is still the 220 that Center set in capture mode.
             EXPECT_EQ(r.left, (800 - 360) / 2);
         }},
        {"Space without a movie does nothing",
         CMD_PLAY,
         FROM_KEY,
         MODES,
         MODE_PLAYBACK,
         CMD_PLAY,
         {},
         {},
         [](CommandTest& t) { EXPECT_EQ(t.State()->playState, 0); }},
        {"Capture mode again",
         CMD_CAPTURE_MODE,
         0,
         MODES | DISPLAY | MODE_LIVE_READY,
         MODE_CAPTURE | MODE_OVERLAY | MODE_LIVE_READY,
         CMD_FREEZE,
         {{CMD_PREVIEW, false},
          {CMD_SAVE_AS, true},
          {CMD_INFORMATION, true},
          {CMD_AUDIO_ONLY, true},
          {CMD_AUDIO_VIDEO, true},
          {CMD_CAPTURE, false}},
         {{CMD_CAPTURE_MODE, true}, {CMD_PLAYBACK_MODE, false}},
         [](CommandTest& t) { EXPECT_EQ(t.Title(), "Video Capture - (Capture Mode)"); }},
        {"Hide the status bar",
         CMD_STATUS_BAR,
         0,
         MODES,
         MODE_CAPTURE,
         0,
         {},
         {},
         [](CommandTest& t) {
             EXPECT_FALSE(IsWindowVisible(t.State()->statusWindow));
             // The key is already written when the command returns, not first at exit.
             EXPECT_EQ(t.Ini(SECTION_MAIN, "ShowStatus"), "0");
             char text[32] = {};
             // The item keeps its command number while its text changes, so it is found by
             // command. With the bar hidden the text offers to show it.
             GetMenuString(GetMenu(t.Frame()), CMD_STATUS_BAR, text, sizeof text, MF_BYCOMMAND);
             EXPECT_STREQ(text, "Show Status &Bar");
         }},
        {"Show it",
         CMD_STATUS_BAR,
         0,
         MODES,
         MODE_CAPTURE,
         0,
         {},
         {},
         [](CommandTest& t) {
             EXPECT_TRUE(IsWindowVisible(t.State()->statusWindow));
             EXPECT_EQ(t.Ini(SECTION_MAIN, "ShowStatus"), "1");
         }},
        {"Hide the control panel",
         CMD_CONTROL_PANEL,
         0,
         MODES,
         MODE_CAPTURE,
         0,
         {},
         {},
         [](CommandTest& t) {
             EXPECT_FALSE(IsWindowVisible(t.State()->panelWindow));
             EXPECT_EQ(t.Ini(SECTION_MAIN, "ShowCtlBar"), "0");
             RECT view{};
             GetWindowRect(t.State()->viewWindow, &view);
             POINT origin{0, 0};
             // GetWindowRect answers in screen coordinates, so the corner of the frame's client
             // area is converted before the two are compared.
             ClientToScreen(t.Frame(), &origin);
             EXPECT_EQ(view.top, origin.y) << "the view takes the panel's place";
             char text[32] = {};
             GetMenuString(GetMenu(t.Frame()), CMD_CONTROL_PANEL, text, sizeof text, MF_BYCOMMAND);
             EXPECT_STREQ(text, "Show Cont&rol Panel");
         }},
        {"Show it",
         CMD_CONTROL_PANEL,
         0,
         MODES,
         MODE_CAPTURE,
         0,
         {},
         {},
         [](CommandTest& t) { EXPECT_TRUE(IsWindowVisible(t.State()->panelWindow)); }},
        {"Display when capturing",
         CMD_DISPLAY_CAPTURING,
         0,
         MODES,
         MODE_CAPTURE,
         0,
         {},
         {{CMD_DISPLAY_CAPTURING, true}},
         [](CommandTest& t) { EXPECT_EQ(t.State()->prefs.display, 1); }},
        {"60% sets both channels",
         WORD(CMD_MUTE + 6),
         0,
         MODES,
         MODE_CAPTURE,
         0,
         {},
         {},
         [](CommandTest&) { EXPECT_EQ(WaveOutDevice().volume, MAKELONG(39321, 39321)); }},
        {"Up does nothing while the Volume menu is grayed",
         CMD_VOLUME_UP,
         0,
         MODES,
         MODE_CAPTURE,
         0,
         {},
         {},
         [](CommandTest&) { EXPECT_EQ(WaveOutDevice().volume, MAKELONG(39321, 39321)); }},
        {"Help contents",
         CMD_HELP_CONTENTS,
         0,
         MODES,
         MODE_CAPTURE,
         0,
         {},
         {},
         [](CommandTest& t) {
             const auto requests = outside::WinHelpRequests();
             // Stops this check before back() is called on an empty list.
             ASSERT_FALSE(requests.empty());
             EXPECT_EQ(requests.back().command, UINT(HELP_INDEX));
             EXPECT_EQ(requests.back().file, "QUIPA.HLP");
             // This mark is what the exit below relies on when it closes help.
             EXPECT_EQ(t.State()->helpUsed, 1);
         }},
    };
    // In the volume rows CMD_MUTE + 6 stands for 60%: 65535 * 6 / 10 is 39321, held in both words,
    // one for each channel. Up then expects the same value, because the Volume menu is grayed and
    // the command must be ignored.
    Run(rows);
    // Exit closes the help it used, writes the placement and ends the program.
    const HTASK task = Task();
    Command(CMD_EXIT);
    int code = -1;
    ASSERT_TRUE(TaskGetExitCode(task, &code));
    // The last request must be the one that closes help, after the contents request made by the
    // table.
    EXPECT_EQ(outside::WinHelpRequests().back().command, UINT(HELP_QUIT));
    // (800 - 360) / 2 is 220, the left edge from the Center row, which the later rows left alone.
    EXPECT_EQ(Ini(SECTION_MAIN, "WinX"), "220");
}

TEST_F(CommandTest, FileCommandsNeedTheirMovie)
{
    Start();
    ASSERT_TRUE(Frame());
    // Kept for comparison, as a refused command must leave the mode as it was.
    const WORD mode = Mode();
    // File Information and Save As do nothing without an open movie.
    Command(CMD_INFORMATION);
    EXPECT_FALSE(FindWindow(nullptr, "File Information"));
    EXPECT_EQ(Mode(), mode);
    // The refusal is silent: neither a window nor a message box.
    EXPECT_TRUE(MsgBoxRecords().empty());
    Command(CMD_SAVE_AS);
    // No log line for command 102 means that the command ended before it got that far.
    EXPECT_EQ(Log().find("command 102 reached"), std::string::npos);
}

TEST_F(CommandTest, PlaybackOfAMovieFromTheRecentFiles)
{
    // The movie is made with an outside tool. Without it the test is skipped, not failed.
    if (!MakeMovie("MOVIE.AVI")) GTEST_SKIP() << "ffmpeg is not installed (make setup)";
    // Both keys are written before Start, so the program finds them when it comes up. Kept1 is the
    // file behind CMD_RECENT_FIRST.
    SetIni(SECTION_OPEN, "Kept1", "c:\\movie.avi");
    SetIni(SECTION_MAIN, "Source", "16");  // playback mode
    Start();
    ASSERT_TRUE(Frame());
    // The movie has 30 frames, numbered 0 to 29, and a fast step is a tenth of them, 3. From frame
    // 1 forward gives 4, rewind gives 1, and a second rewind would reach -2 and stops at 0.
    const std::vector<Row> rows = {
        {"the first recent file opens",
         CMD_RECENT_FIRST,
         0,
         MODES | MODE_FILE_OPEN,
         MODE_PLAYBACK | MODE_FILE_OPEN,
         CMD_PLAY,
         {{CMD_AUDIO_ONLY, false}, {CMD_VIDEO_ONLY, false}, {CMD_AUDIO_VIDEO, false}, {CMD_NEXT, false}},
         {{CMD_AUDIO_VIDEO, true}},
         [](CommandTest& t) {
             EXPECT_EQ(t.Title(), "Video Capture - movie.avi");
             // A movie just opened counts as stopped, which differs from the CMD_PAUSE that the
             // Stop command leaves further down.
             EXPECT_EQ(t.State()->playState, CMD_STOP);
             EXPECT_EQ(t.State()->openMovie.frameBudget, 30);
             EXPECT_FALSE(t.ControlGrayed());
         }},
        {"Play",
         CMD_PLAY,
         0,
         MODES,
         MODE_PLAYBACK,
         CMD_PAUSE,
         {{CMD_STOP, false}},
         {},
         [](CommandTest& t) {
             EXPECT_EQ(t.State()->playState, CMD_PLAY);
             EXPECT_EQ(t.PlayItemText(), "&Pause \tSpace");
             // The end of play pauses at the last frame.
             t.RunUntil([&] { return t.State()->playState == CMD_PAUSE; }, 5000);
             // Checked again after the wait, so that running out of the 5000 milliseconds fails
             // the test here.
             EXPECT_EQ(t.State()->playState, CMD_PAUSE);
             // The last of 30 frames, counted from 0.
             EXPECT_EQ(t.State()->openMovie.frameCounter, 29);
         }},
        {"Begin",
         CMD_BEGIN,
         0,
         MODES,
         MODE_PLAYBACK,
         CMD_PLAY,
         {},
         {},
         [](CommandTest& t) { EXPECT_EQ(t.State()->openMovie.frameCounter, 0); }},
        {"Next frame",
         CMD_NEXT,
         0,
         MODES,
         MODE_PLAYBACK,
         0,
         {},
         {},
         [](CommandTest& t) { EXPECT_EQ(t.State()->openMovie.frameCounter, 1); }},
        {"Fast forward steps a tenth",
         CMD_FORWARD,
         0,
         MODES,
         MODE_PLAYBACK,
         0,
         {},
         {},
         [](CommandTest& t) { EXPECT_EQ(t.State()->openMovie.frameCounter, 4); }},
        {"Fast rewind stops at frame 0",
         CMD_REWIND,
         0,
         MODES,
         MODE_PLAYBACK,
         0,
         {},
         {},
         [](CommandTest& t) { EXPECT_EQ(t.State()->openMovie.frameCounter, 1); }},
        {"and again",
         CMD_REWIND,
         0,
         MODES,
         MODE_PLAYBACK,
         0,
         {},
         {},
         [](CommandTest& t) { EXPECT_EQ(t.State()->openMovie.frameCounter, 0); }},
        {"End",
         CMD_END,
         0,
         MODES,
         MODE_PLAYBACK,
         0,
         {},
         {},
         [](CommandTest& t) { EXPECT_EQ(t.State()->openMovie.frameCounter, 29); }},
        {"Repeat",
         CMD_REPEAT,
         0,
         MODES,
         MODE_PLAYBACK,
         0,
         {},
         {{CMD_REPEAT, true}},
         [](CommandTest& t) { EXPECT_EQ(t.State()->repeat, 1); }},
        {"Play at the last frame starts at 0 and repeats",
         CMD_PLAY,
         0,
         MODES,
         MODE_PLAYBACK,
         CMD_PAUSE,
         {},
         {},
         [](CommandTest& t) {
             // The End row left the counter at 29, so a value this low shows that play went back
             // to the start. One frame may already have passed.
             EXPECT_LE(t.State()->openMovie.frameCounter, 1);
             t.AdvanceClock(3000);  // past the end: it plays on
             // In the first Play row, with Repeat off, the end of the movie turned the state into
             // CMD_PAUSE. Here it must still be playing.
             EXPECT_EQ(t.State()->playState, CMD_PLAY);
         }},
        {"Stop",
         CMD_STOP,
         0,
         MODES,
         MODE_PLAYBACK,
         CMD_PLAY,
         {{CMD_STOP, true}},
         {},
         [](CommandTest& t) {
             EXPECT_EQ(t.State()->playState, CMD_PAUSE) << "Stop pauses at the first frame";
             EXPECT_EQ(t.State()->openMovie.frameCounter, 0);
         }},
        {"Video only",
         CMD_VIDEO_ONLY,
         0,
         MODES,
         MODE_PLAYBACK,
         0,
         {},
         {{CMD_VIDEO_ONLY, true}, {CMD_AUDIO_VIDEO, false}},
         [](CommandTest& t) {
             // Video only turns the sound off, and with no sound to set the Volume submenu is
             // grayed.
             EXPECT_EQ(t.State()->openMovie.audioOn, 0);
             EXPECT_EQ(t.State()->openMovie.videoOn, 1);
             EXPECT_EQ(t.State()->track, CMD_VIDEO_ONLY);
             EXPECT_TRUE(GetMenuState(GetSubMenu(GetMenu(t.Frame()), MENU_CONTROL), MENU_CONTROL_VOLUME,
                                      MF_BYPOSITION) &
                         MF_GRAYED);
         }},
        {"Audio and video", CMD_AUDIO_VIDEO, 0, MODES, MODE_PLAYBACK, 0, {}, {{CMD_AUDIO_VIDEO, true}}, {}},
        {"100%",
         CMD_VOLUME_FULL,
         0,
         MODES,
         MODE_PLAYBACK,
         0,
         {},
         {},
         [](CommandTest&) { EXPECT_EQ(WaveOutDevice().volume, MAKELONG(65535, 65535)); }},
        {"Down",
         CMD_VOLUME_DOWN,
         0,
         MODES,
         MODE_PLAYBACK,
         0,
         {},
         {},
         [](CommandTest&) { EXPECT_EQ(WaveOutDevice().volume, MAKELONG(58981, 58981)); }},
    };
    // The last volume rows go from 65535 in both channels to 58981, which is 90% of it with the
    // fraction dropped.
    Run(rows);

    // The video editor's question, in any letter case; the program's own answer.
    SharedPath same("C:\\MOVIE.AVI"), other("c:\\other.avi");
    // The open movie was named in lower case, so a TRUE for the upper-case path shows that case is
    // ignored.
    EXPECT_EQ(SendMessage(Frame(), MSG_QUERY_FILE_OPEN, 0, same.Pointer()), TRUE);
    EXPECT_EQ(SendMessage(Frame(), MSG_QUERY_FILE_OPEN, 0, other.Pointer()), FALSE);
    // The text is that of the open movie, so a FALSE can come only from the pointer and not from
    // the name.
    const char stray[] = "c:\\movie.avi";
    EXPECT_EQ(SendMessage(Frame(), MSG_QUERY_FILE_OPEN, 0, PtrToLParam(stray)), FALSE)
        << "a pointer into no block";
    Command(CMD_PLAYBACK_MODE);
    Command(CMD_CAPTURE_MODE);
    // Changing to capture mode keeps MODE_FILE_OPEN set, so the program is closed below with a
    // movie still open.
    EXPECT_EQ(Mode() & (MODES | MODE_FILE_OPEN), MODE_CAPTURE | MODE_FILE_OPEN) << "the movie stays open";
    SendMessage(Frame(), WM_CLOSE, 0, 0);
    RunUntilIdle();
    EXPECT_FALSE(Running());
    // Closing the window with the movie open must also close its MCI device.
    EXPECT_EQ(MciOpenCount(), 0u);
}

TEST_F(CommandTest, RecentFilesThatCannotOpenSayWhy)
{
    // The unnamed stream is closed at the end of the statement, so the text is on disk before the
    // program starts. The name passes for a movie and the contents do not.
    std::ofstream(Root() / "C" / "TEXT.AVI") << "not a movie";
    // This file is never created, which gives the first reason. The second key names the text file
    // and gives the other.
    SetIni(SECTION_OPEN, "Kept1", "c:\\gone.avi");
    SetIni(SECTION_OPEN, "Kept2", "c:\\text.avi");
    Start();
    ASSERT_TRUE(Frame());
    struct Case {
        WORD command;
        const char* box;
    };
    // The recent-file commands are numbered in a row, so CMD_RECENT_FIRST + 1 opens Kept2.
    constexpr Case cases[] = {
        {CMD_RECENT_FIRST, "Unable to open file with the current DVMCI driver. File does not exist."},
        {WORD(CMD_RECENT_FIRST + 1),
         "Unable to open file with the current DVMCI driver. Incompatible file type."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // Boxes left from the case before would spoil the count of one below.
        MsgBoxScriptClear();
        // The script gives just the start of the text and the answer. The whole text, with its
        // reason, is compared afterwards.
        MsgBoxScriptPush({"Unable to open file", "Video Capture", -1, IDOK});
        Command(c.command);
        ASSERT_EQ(Boxes().size(), 1u);
        EXPECT_EQ(Boxes()[0], c.box);
        EXPECT_FALSE(Mode() & MODE_FILE_OPEN);
    }
}

// A file named by another task or on the command line (WM_COMMAND 150) that
// is missing, or whose frames no installed decompressor can decode (FFmpeg's
// Video 1 and motion JPEG; only four codecs are installed), is refused with
// its reason and leaves nothing open behind it.
TEST_F(CommandTest, NamedFilesThatCannotOpenSayWhyAndLeaveNothingOpen)
{
    // The movies below need particular codecs, so ffmpeg is called directly, and a machine without
    // it skips the test.
    if (std::system("ffmpeg -version > /dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed (make setup)";
    for (const char* codec : {"msvideo1", "mjpeg"}) {
        // Two seconds at 15 frames a second. The quotes keep a path with blanks together in the
        // shell.
        const std::string make = std::string("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=160x120:rate=15 "
                                             "-t 2 -c:v ") +
                                 codec + " '" + (Root() / "C" / (std::string(codec) + ".avi")).string() + "'";
        // A movie that was not made would be refused as missing, with the wrong reason, so the
        // test stops here.
        ASSERT_EQ(std::system(make.c_str()), 0) << codec;
    }
    // The movie that can be opened, needed in the second pass.
    ASSERT_TRUE(MakeMovie("PLAIN.AVI"));
    SetIni(SECTION_MAIN, "Source", "16");  // playback mode
    Start();
    ASSERT_TRUE(Frame());
    struct Case {
        const char* path;
        const char* box;
    };
    // The first path names no file. The other two exist in lower case and are asked for in upper
    // case, and they must fail for their compression and not as missing.
    constexpr Case cases[] = {
        {"C:\\NONE.AVI", "Unable to open file with the current DVMCI driver. File does not exist."},
        {"C:\\MSVIDEO1.AVI", "Unable to display file. Compression scheme driver not found."},
        {"C:\\MJPEG.AVI", "Unable to display file. Compression scheme driver not found."},
    };
    // The first pass starts with nothing open. In the second a movie is already playing, which the
    // failed open has to close.
    for (bool afterAMovie : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.path) + (afterAMovie ? " after a movie" : ""));
            // Counted before the good movie is opened, so the equal counts at the end require that
            // both it and the refused file have gone.
            const size_t blocks = MemoryLedgerBlocks(Task()).size(), devices = MciOpenCount();
            if (afterAMovie) {
                ASSERT_TRUE(OpenMovie("PLAIN.AVI"));
                Command(CMD_PLAY);
            }
            // Cleared after the good movie is opened, so that the single box counted below belongs
            // to the refused file.
            MsgBoxScriptClear();
            // Short enough to fit both "Unable to open" and "Unable to display".
            MsgBoxScriptPush({"Unable to", "Video Capture", -1, IDOK});
            // A named object, so that the path behind the pointer outlives the command.
            const SharedPath path(c.path);
            Command(CMD_OPEN_NAMED_FILE, path.Pointer());
            ASSERT_EQ(Boxes().size(), 1u);
            EXPECT_EQ(Boxes()[0], c.box);
            // Playback mode stays on while the file bit is clear, also when a movie was open
            // before.
            EXPECT_EQ(Mode() & (MODE_FILE_OPEN | MODE_PLAYBACK), MODE_PLAYBACK);
            EXPECT_EQ(Title(), "Video Capture - (Untitled)");
            EXPECT_EQ(State()->mciOpen, 0);
            // Either handle left set would mean that the index of a movie is still held.
            EXPECT_FALSE(State()->openMovie.videoIndexHandle || State()->openMovie.audioIndexHandle);
            // A movie open before goes with its device and blocks; the refused one leaves none.
            EXPECT_EQ(MciOpenCount(), devices);
            EXPECT_EQ(MemoryLedgerBlocks(Task()).size(), blocks);
        }
    }
}
