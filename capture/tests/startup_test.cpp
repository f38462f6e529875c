// FILMGRAB's start: the command line, the start-up order on the desktop with
// its failure paths (no capture driver, no MCI device), the DOS write
// buffer, the window placement from NORIX.INI, the shut-down, and a second
// instance handing its file to the first.
#include <cstring>

#include "shell_fixture.h"

using namespace shelltest;

namespace {

// The capture driver can be opened again: the program closed its channels.
void ExpectDriverReleased()
{
    // The check loads the driver and opens it as the program would. A result under 32 is an error
    // code in 16-bit Windows, not a module. A failing ASSERT here leaves this helper alone; the
    // calling test goes on.
    const HINSTANCE lib = LoadLibrary("VCAPDRV.DRV");
    ASSERT_GE(WORD(lib), 32);
    const auto entry = reinterpret_cast<DRIVERPROC>(GetProcAddress(lib, "DriverProc"));
    ASSERT_TRUE(entry);
    // The driver protocol wants DRV_LOAD before the open and DRV_FREE after the close, so the
    // calls below undo these in reverse order.
    ASSERT_NE(entry(0, HDRVR{}, DRV_LOAD, 0, 0), 0);
    VIDEO_OPEN_PARMS open{sizeof open, CAPDRV_FCCTYPE, 0, 0, VIDEO_IN, 0};
    const DWORD channel = DWORD(entry(0, HDRVR{}, DRV_OPEN, 0, PtrToLParam(&open)));
    EXPECT_NE(channel, 0u) << "the video-in channel is still open";
    if (channel) entry(channel, HDRVR{}, DRV_CLOSE, 0, 0);
    entry(0, HDRVR{}, DRV_FREE, 0, 0);
    FreeLibrary(lib);
}

// Counts the blocks the system had to free because the task ended without freeing them. Zero
// therefore means that the program cleaned up after itself.
size_t FreedAtExit(HTASK task)
{
    size_t n = 0;
    for (const MemoryLedgerEvent& e : MemoryLedgerEvents())
        if (e.kind == MemoryEventKind::FreedAtTaskExit && e.task == task) ++n;
    return n;
}

// Must be called while the program still runs, since an ended task is no longer listed; callers
// keep the handle to search the ledger later. A null handle means that no such task exists.
HTASK FilmgrabTask()
{
    for (HTASK t : TaskList())
        if (TaskGetName(t) == "FILMGRAB.EXE") return t;
    return HTASK{};
}

}  // namespace

TEST(ShellCommandLine, OptionsAndTheFileName)
{
    struct Case {
        const char* line;
        WORD logo;
        const char* driver;
        int16_t named;
        const char* file;
    };
    // As many characters as the field holds, so the closing zero no longer fits: one more than the
    // longest acceptable name.
    const std::string longName(SHELL_PATH_CHARS, 'a');
    const Case cases[] = {
        {"", 1, "", 0, ""},
        {"/N", 0, "", 0, ""},
        {"/n", 0, "", 0, ""},
        {"-N", 0, "", 0, ""},
        {"N", 1, "", 1, "N"},  // a letter N without an option character is a name
        {"/D2 c:\\cap1.avi", 1, "2", 1, "c:\\cap1.avi"},
        {"/D", 1, "", 0, ""},
        {"/D123", 1, "12", 0, ""},  // two digits at most
        {"/D1 3", 1, "1", 1, "3"},  // later digits elsewhere are not part of it
        {"/N file.avi", 0, "", 1, "file.avi"},
        {"file.avi /N", 0, "", 1, "file.avi"},
        {"  -d4 /n  movie.avi  ", 0, "4", 1, "movie.avi"},
        {longName.c_str(), 1, "", -1, ""},  // no DOS path is that long: nothing is cut to fit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Filled with x beforehand, so a line without a driver number passes only if the parser
        // itself writes the empty string.
        char driver[SHELL_DRIVER_NUMBER_CHARS] = {'x', 'x', 0};
        CapAppParseCmdLine(c.line, driver);
        EXPECT_EQ(Cap().logoFlag, c.logo);
        EXPECT_STREQ(driver, c.driver);
        char name[SHELL_PATH_CHARS];
        // The result is 1 for a name found, 0 for none and -1 for one too long; in the last two
        // cases the buffer must still come back as an empty string.
        EXPECT_EQ(CapAppCmdLineFile(c.line, name), c.named);
        EXPECT_STREQ(name, c.file);
    }
}

TEST_F(ShellTest, StartsInTheSavedCaptureModeAndShutsDownWritingItsSettings)
{
    ASSERT_GE(WORD(Start()), 32);
    const ShellState* s = State();
    ASSERT_TRUE(s && IsWindow(s->frameWindow));
    EXPECT_EQ(Title(), "Video Capture - (Capture Mode)");
    EXPECT_EQ(Mode(), MODE_CAPTURE | MODE_OVERLAY | MODE_LIVE_READY);
    EXPECT_EQ(s->driverPresent, 1);
    EXPECT_EQ(s->dosBufferSize, 32768);
    for (HWND w : {s->statusWindow, s->panelWindow, s->viewWindow, s->videoWindow}) EXPECT_TRUE(IsWindow(w));
    RECT video{};
    GetClientRect(s->videoWindow, &video);
    EXPECT_EQ(video.right, 160);
    EXPECT_EQ(video.bottom, 120);
    EXPECT_TRUE(Checked(CMD_CAPTURE_MODE));
    EXPECT_EQ(PlayItemId(), CMD_FREEZE);

    // Taken before the close, because the exit code and the ledger are looked up by this handle
    // after the window and its state are gone.
    const HTASK task = Task();
    // The saved value is overwritten while the program runs, so the 9 read later can come from
    // nothing but the shut-down.
    SetIni(SECTION_MAIN, "Source", "0");
    PostMessage(Frame(), WM_CLOSE, 0, 0);
    RunUntilIdle();
    int code = -1;
    ASSERT_TRUE(TaskGetExitCode(task, &code)) << "FILMGRAB still runs";
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Ini(SECTION_MAIN, "Source"), "9") << "the mode word is written at shut-down";
    EXPECT_EQ(Ini(SECTION_PREF, "Display"), "0");
    EXPECT_EQ(Ini(SECTION_MAIN, "Width"), "480");
    EXPECT_EQ(Ini(SECTION_MAIN, "Height"), "300");
    EXPECT_EQ(FreedAtExit(task), 0u) << "everything the program made, it freed";
    // Zero leaked memory blocks says nothing about driver channels, so these are tested separately
    // by opening one.
    ExpectDriverReleased();
}

// The session can end while the logo still shows, before the file named on
// the command line opens; the desktop then stops the program's loop without
// a close. The movie's blocks and device go with the program all the same.
TEST_F(ShellTest, AMovieStillOpenWhenTheLoopEndsIsFreedByTheProgram)
{
    if (!MakeMovie("MOVIE.AVI")) GTEST_SKIP() << "ffmpeg is not installed (make setup)";
    Start();
    ASSERT_TRUE(Frame());
    const HTASK task = Task();
    const size_t devices = MciOpenCount();
    // The session end comes first and the movie is opened after it, so the movie cannot have been
    // closed by the handling of WM_ENDSESSION.
    SendMessage(Frame(), WM_ENDSESSION, TRUE, 0);
    RunUntilIdle();
    ASSERT_TRUE(OpenMovie("MOVIE.AVI"));
    ASSERT_TRUE(State()->openMovie.videoIndexHandle && State()->openMovie.audioIndexHandle);
    // WM_QUIT ends the message loop without a WM_CLOSE to the frame, so whatever the program frees
    // on closing its window is not enough here; the code after the loop has to do it.
    PostMessage(Frame(), WM_QUIT, 0, 0);
    RunUntilIdle();
    int code = -1;
    ASSERT_TRUE(TaskGetExitCode(task, &code)) << "FILMGRAB still runs";
    EXPECT_EQ(FreedAtExit(task), 0u) << "the movie's index tables are freed by the program";
    // Compared with 0 and not with the count taken before the movie, because the device opened at
    // the start has to be closed too.
    EXPECT_EQ(MciOpenCount(), 0u) << "the movie's device is closed, as is the probe (" << devices << " before)";
}

TEST_F(ShellTest, WithoutACaptureDriverTheUserChoosesPlaybackOrExit)
{
    struct Case {
        const char* name;
        std::function<void()> breakDriver;
        int16_t answer;
    };
    const Case cases[] = {
        {"no msvideo key", [] { WritePrivateProfileString("drivers", "msvideo", nullptr, "system.ini"); },
         IDCANCEL},
        {"no hardware", [] { CaptureDriverDevice().absent = true; }, IDOK},
        {"a source that does not stream", [] { CaptureDriverDevice().refuseSourceStream = true; }, IDOK},
        {"a driver number without its key", [] {}, IDCANCEL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fault has to be in place before the program starts, since the driver is looked for
        // during start-up. The last case breaks nothing: the driver number 7 on its command line
        // names a key that is not set up.
        c.breakDriver();
        const bool numbered = std::strcmp(c.name, "a driver number without its key") == 0;
        instance_ = StartModule("C:\\FOTREL\\FILMGRAB.EXE", numbered ? "/N /D7" : "/N");
        RunUntilIdle();
        // The frame's titles begin with the same words but go on after them, so this exact title
        // finds the question; the check for a missing menu confirms that it is no frame.
        const HWND dialog = FindWindow(nullptr, "Video Capture");
        ASSERT_TRUE(dialog) << "the NO_CAPTURE_DRIVER question";
        ASSERT_FALSE(GetMenu(dialog));
        // After Cancel the task is gone and could not be found by name any more.
        const HTASK task = FilmgrabTask();
        // The answer is posted as the button's command, so the dialog takes it from its own
        // message loop.
        PostMessage(dialog, WM_COMMAND, WORD(c.answer), 0);
        RunUntilIdle();
        if (c.answer == IDCANCEL) {
            EXPECT_FALSE(Running()) << "Cancel ends the program";
            EXPECT_EQ(FreedAtExit(task), 0u) << "the DOS buffer is freed";
        } else {
            ASSERT_TRUE(Frame());
            EXPECT_EQ(Mode() & (MODE_CAPTURE | MODE_PLAYBACK), MODE_PLAYBACK);
            EXPECT_EQ(Title(), "Video Capture - (Untitled)");
            EXPECT_TRUE(Grayed(CMD_CAPTURE_MODE));
            EXPECT_TRUE(GetMenuState(GetMenu(Frame()), MENU_SETUP, MF_BYPOSITION) & MF_GRAYED);
            PostMessage(Frame(), WM_CLOSE, 0, 0);
            RunUntilIdle();
            EXPECT_FALSE(Running());
        }
        // Both sources of failure are put back after every case, or the next one would start with
        // two faults and could pass for the wrong reason.
        CaptureDriverDevice() = CaptureDriverSetting{};
        WritePrivateProfileString("drivers", "msvideo", "vcapdrv.drv", "system.ini");
    }
}

TEST_F(ShellTest, WithoutTheMciDeviceTheStartFailsWithItsReason)
{
    WritePrivateProfileString("mci", "AVIVideo", nullptr, "system.ini");
    // The script matches the beginning of the text and answers OK; without an answer the box would
    // wait and the start would never finish.
    MsgBoxScriptPush({"Error in initialization.", "Video Capture", -1, IDOK});
    Start();
    EXPECT_FALSE(Running());
    ASSERT_EQ(Boxes().size(), 1u);
    // The detail follows the text, cut at the message buffer's end.
    EXPECT_EQ(Boxes()[0].rfind("Error in initialization. Please close application and try again. "
                               "Unable to initialize DVMCI driver",
                               0),
              0u)
        << Boxes()[0];
    EXPECT_FALSE(FindWindow(CLASS_FRAME, nullptr));
    // The failure comes from the playback device, and the program must not keep a capture channel
    // on this way out either.
    ExpectDriverReleased();
}

TEST_F(ShellTest, TheDosBufferHalvesUntilItFits)
{
    struct Case {
        DWORD budget;
        WORD size;
    };
    // The size starts at 32768 and is halved while it does not fit: 20000 bytes allow 16384 and
    // 5000 allow 4096. With 3000 even 4096 fails, and the program runs on without a buffer: size 0
    // and a null pointer.
    constexpr Case cases[] = {{65536, 32768}, {20000, 16384}, {9000, 8192}, {5000, 4096}, {3000, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.budget);
        Desktop().dosMemoryBudget = c.budget;
        ASSERT_GE(WORD(Start()), 32);
        ASSERT_TRUE(State());
        EXPECT_EQ(State()->dosBufferSize, c.size);
        EXPECT_EQ(State()->dosBuffer != nullptr, c.size != 0);
        // The program has to be gone before the next case, because a start beside a running copy
        // hands over to that copy and would not allocate with the new budget.
        PostMessage(Frame(), WM_CLOSE, 0, 0);
        RunUntilIdle();
        ASSERT_FALSE(Running());
    }
}

TEST_F(ShellTest, ThePlacementFromTheIniKeepsTheWindowOnTheScreen)
{
    struct Case {
        const char *x, *y, *w, *h;
        int16_t width, height;
        bool ownPlace;  // the window stands where the INI says
    };
    // The left edge decides in one case and the right edge in another: at -600 with a width of 480
    // the window would end at -120. A size that is too small is replaced by 480 by 300 while the
    // position is still kept.
    const Case cases[] = {
        {"40", "30", "500", "320", 500, 320, true},
        {"2000", "30", "480", "300", 480, 300, false},  // beyond the screen: Windows places it
        {"40", "30", "100", "50", 480, 300, true},      // too small: the defaults
        {"-600", "30", "480", "300", 480, 300, false},  // its right edge would lie off the screen
        {"40", "700", "480", "300", 480, 300, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.x) + "," + c.y + " " + c.w + "x" + c.h);
        SetIni(SECTION_MAIN, "WinX", c.x);
        SetIni(SECTION_MAIN, "WinY", c.y);
        SetIni(SECTION_MAIN, "Width", c.w);
        SetIni(SECTION_MAIN, "Height", c.h);
        Start();
        ASSERT_TRUE(Frame());
        RECT r{};
        GetWindowRect(Frame(), &r);
        EXPECT_EQ(r.right - r.left, c.width);
        EXPECT_EQ(r.bottom - r.top, c.height);
        // Compared both ways: a position that was refused must not turn up at 40, 30 either, and
        // the two checks below keep it from being negative.
        EXPECT_EQ(r.left == 40 && r.top == 30, c.ownPlace);
        EXPECT_GE(r.left, 0);
        EXPECT_GE(r.top, 0);
        PostMessage(Frame(), WM_CLOSE, 0, 0);
        RunUntilIdle();
    }
}

TEST_F(ShellTest, ASecondInstanceHandsItsFileToTheFirst)
{
    if (!MakeMovie("MOVIE.AVI")) GTEST_SKIP() << "ffmpeg is not installed (make setup)";
    Start();
    ASSERT_TRUE(Frame());
    // Minimised beforehand, so that the restore by the second instance can be seen.
    ShowWindow(Frame(), SW_MINIMIZE);
    RunUntilIdle();
    // The program is started directly and not through Start, because the window and state looked
    // at below must stay those of the first instance.
    StartModule("C:\\FOTREL\\FILMGRAB.EXE", "/N C:\\MOVIE.AVI");
    RunUntilIdle();
    EXPECT_NE(Log().find("FILMGRAB.EXE ends with 1"), std::string::npos)
        << "a second instance that hands over ends with 1";
    size_t frames = 0;
    EnumWindows(
        [](HWND w, LPARAM count) noexcept {
            // The class name picks out FILMGRAB's frames among all top-level windows. The callback
            // captures nothing, so the counter travels as a pointer in the parameter, and it
            // returns TRUE because FALSE would end the enumeration early.
            char name[32];
            GetClassName(w, name, sizeof name);
            if (std::strcmp(name, CLASS_FRAME) == 0) ++*LParamToPtr<size_t>(count);
            return TRUE;
        },
        PtrToLParam(&frames));
    EXPECT_EQ(frames, 1u);
    EXPECT_FALSE(IsIconic(Frame())) << "the first window is restored";
    // The state read here belongs to the first instance, so the name in it, in lower case, shows
    // that the path really crossed from one task to the other.
    EXPECT_TRUE(Mode() & MODE_FILE_OPEN);
    EXPECT_STREQ(State()->openMovie.fileName, "c:\\movie.avi");
    EXPECT_EQ(Ini(SECTION_OPEN, "Kept1"), "c:\\movie.avi");
    EXPECT_EQ(Title(), "Video Capture - movie.avi");

    // Without a file the second instance only activates the first.
    const HWND other = CreateWindow("Button", "other", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, HWND{}, HMENU{},
                                    HINSTANCE{}, nullptr);
    // Another window is made active first; otherwise the frame would be active already and the
    // check below would prove nothing.
    SetActiveWindow(other);
    StartModule("C:\\FOTREL\\FILMGRAB.EXE", "/N");
    RunUntilIdle();
    EXPECT_EQ(GetActiveWindow(), Frame());
    EXPECT_STREQ(State()->openMovie.fileName, "c:\\movie.avi");
    DestroyWindow(other);
}

TEST_F(ShellTest, AFileOnTheCommandLineOpensBeforeTheSavedModeReturns)
{
    if (!MakeMovie("MOVIE.AVI")) GTEST_SKIP() << "ffmpeg is not installed (make setup)";
    // The file name stands on the command line of the first instance, so it opens the movie itself
    // and nothing is handed over.
    Start("/N C:\\MOVIE.AVI");
    ASSERT_TRUE(Frame());
    // The open ends in playback mode; the capture mode posted at creation
    // follows, with the file still open.
    EXPECT_EQ(Mode() & (MODE_CAPTURE | MODE_PLAYBACK | MODE_FILE_OPEN), MODE_CAPTURE | MODE_FILE_OPEN);
    EXPECT_EQ(Ini(SECTION_OPEN, "Kept1"), "c:\\movie.avi");
    // Going back to playback shows that the open movie survived the capture mode: title and
    // stopped state return without a second open.
    Command(CMD_PLAYBACK_MODE);
    EXPECT_EQ(Mode() & (MODE_CAPTURE | MODE_PLAYBACK | MODE_FILE_OPEN), MODE_PLAYBACK | MODE_FILE_OPEN);
    EXPECT_EQ(Title(), "Video Capture - movie.avi");
    EXPECT_EQ(State()->playState, CMD_STOP);
}

TEST_F(ShellTest, HandedPathsAreReadOnlyFromSharedMemoryAndWithinTheirField)
{
    Start();
    ASSERT_TRUE(Frame());
    struct Case {
        const char* name;
        std::function<LRESULT()> send;
    };
    // An array on the test's stack: a valid address, but not the start of a shared block.
    const char local[] = "C:\\MOVIE.AVI";
    const Case cases[] = {
        {"a pointer into no global block",
         [&] { return SendMessage(Frame(), WM_COMMAND, CMD_OPEN_NAMED_FILE, PtrToLParam(local)); }},
        {"a path longer than the field",
         [&] {
             // Three characters of drive and root plus a full field of letters, so the path is too
             // long by more than its closing zero. SendMessage returns after the handling is done,
             // so the shared block may be freed when this lambda ends.
             SharedPath path("C:\\" + std::string(SHELL_PATH_CHARS, 'A'));
             return SendMessage(Frame(), WM_COMMAND, CMD_OPEN_NAMED_FILE, path.Pointer());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so the count of one box below does not include the box of the
        // case before.
        MsgBoxScriptClear();
        MsgBoxScriptPush({"Unable to open file", "Video Capture", -1, IDOK});
        c.send();
        RunUntilIdle();
        ASSERT_EQ(Boxes().size(), 1u);
        EXPECT_EQ(Boxes()[0], "Unable to open file with the current DVMCI driver. File does not exist.");
        EXPECT_FALSE(Mode() & MODE_FILE_OPEN);
        // A refused path must leave nothing behind in the request, not even a part that would have
        // fitted.
        EXPECT_EQ(State()->openRequest.fileName[0], 0);
    }
}
