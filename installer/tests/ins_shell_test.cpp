// Tests of the installer's shell: command line, directory check, centring,
// and the program on the desktop, started from a fixed and from a removable disk.
#include <fstream>
#include <iterator>
#include <mutex>

#include "dos/dos.h"
#include "gdi/gdi.h"
#include "ins_fixture.h"
#include "kernel/module.h"
#include "kernel/task.h"
#include "user/user.h"

using namespace nxins;

// Checks the installer's shell in two ways. Tests on InsShellTest call its helper functions
// directly with tables of cases; tests on InsProgramTest put a stub program and a compiled script
// on the emulated disks, start it with WinExec and let the desktop run until idle. There an
// observer copies the installer's state into SeenEvents() when the script is about to start and
// when the installer ends, and the test judges these copies afterwards. The observer and the
// scripted answers must therefore be in place before WinExec.
class InsShellTest : public InsTest {};

TEST_F(InsShellTest, CommandLineSwitchesAndTheRelaunchForm)
{
    struct Case {
        const char* line;
        bool relaunch;
        const char* selfName;
        const char* srcDir;
        const char* rest;
        BYTE options;
    };
    // Switches count in either case and unknown ones such as "/x" are passed over. In the relaunch
    // form the copy's path and the source directory come first and what follows them is kept in
    // rest; an ordinary start leaves rest empty even when it has switches.
    const Case cases[] = {
        {"", false, "", "", "", 0},
        {"/t", false, "", "", "", OPT_NO_PICTURES},
        {"-D", false, "", "", "", OPT_LOG},
        {"  /x -T /d", false, "", "", "", OPT_NO_PICTURES | OPT_LOG},
        {"/dt", false, "", "", "", OPT_LOG},  // a letter right after "/" or "-" only
        {"C:\\TEMP\\~nxins.tmp A:\\ /t -d", true, "C:\\TEMP\\~nxins.tmp", "A:\\", "/t -d",
         OPT_NO_PICTURES | OPT_LOG},
        {"C:\\T-D\\~nxins.tmp A:\\", true, "C:\\T-D\\~nxins.tmp", "A:\\", "", 0},  // not in the paths
        {"C:\\TEMP\\~nxins.tmp", true, "C:\\TEMP\\~nxins.tmp", "", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        InsCommandLine out;
        InsParseCommandLine(c.line, out);
        EXPECT_EQ(out.relaunch, c.relaunch);
        EXPECT_STREQ(out.selfName, c.selfName);
        EXPECT_STREQ(out.srcDir, c.srcDir);
        EXPECT_STREQ(out.rest, c.rest);
        EXPECT_EQ(out.options, c.options);
    }
}

TEST_F(InsShellTest, TheDirectoryPromptChecksWhatWasTyped)
{
    struct Case {
        const char* entry;
        const char* stored;  // null: refused with message
        const char* message;
    };
    // An accepted entry is stored as typed, with its case kept, and ends in exactly one backslash:
    // "C:" gains one, "c:\" stays. A name without a drive and a root is refused before the disk
    // matters; a file in place of a directory counts as not existing.
    const Case cases[] = {
        {"C:", "C:\\", nullptr},
        {"c:\\", "c:\\", nullptr},
        {"C:\\WINDOWS", "C:\\WINDOWS\\", nullptr},
        {"C:\\WINDOWS\\", "C:\\WINDOWS\\", nullptr},
        {"WINDOWS", nullptr, "'WINDOWS' is not a legal full pathname."},
        {"C:WINDOWS", nullptr, "'C:WINDOWS' is not a legal full pathname."},
        {"", nullptr, "'' is not a legal full pathname."},
        {"C:\\NONE", nullptr, "Directory C:\\NONE does not exist"},
        {"C:\\WINDOWS\\WIN.INI", nullptr, "Directory C:\\WINDOWS\\WIN.INI does not exist"},
        {"Q:\\", nullptr, "Directory Q:\\ does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        Boxes().clear();
        // A known content shows that a refused entry leaves the caller's buffer alone.
        char dir[128] = "unchanged";
        const int16_t ok = InsCheckDirectory(HWND{}, c.entry, dir, sizeof dir);
        if (c.stored) {
            EXPECT_EQ(ok, 1);
            EXPECT_STREQ(dir, c.stored);
            EXPECT_TRUE(Boxes().empty());
        } else {
            EXPECT_EQ(ok, 0);
            EXPECT_STREQ(dir, "unchanged");
            ASSERT_EQ(Boxes().size(), 1u);
            EXPECT_EQ(Boxes()[0].text, c.message);
            EXPECT_EQ(Boxes()[0].style, INS_MB_ICONEXCLAMATION);
            EXPECT_FALSE(Posted(WM_CLOSE));
        }
    }
}

TEST_F(InsShellTest, PromptTextsByMode)
{
    char caption[48], text[256];
    InsAskTexts(ASK_TEMPDIR, 37, caption, sizeof caption, text, sizeof text);
    EXPECT_STREQ(caption, "Temporary Directory");
    EXPECT_STREQ(text,
                 "Installation needs 37K temporary space, please specify a directory with enough space.");
    InsAskTexts(ASK_WINDIR, 0, caption, sizeof caption, text, sizeof text);
    EXPECT_STREQ(caption, "Windows Directory");
    // A mode without a prompt must empty the caption, which still holds "Windows Directory" from
    // the call before.
    InsAskTexts(4, 0, caption, sizeof caption, text, sizeof text);
    EXPECT_STREQ(caption, "");
}

TEST_F(InsShellTest, WindowsAreCentredAndKeptOnTheScreen)
{
    struct Case {
        RECT window, over;
        RECT expected;
    };
    // The first case gives left (640 - 100) / 2 = 270 and top (480 - 50) / 2 = 215. In the second
    // the centre is (600, 450), so left would be 550 and the right edge 650; the window moves back
    // by 10 to end at 640. Its size is kept in each case, even when it is larger than the screen.
    const Case cases[] = {
        {{0, 0, 100, 50}, {0, 0, 640, 480}, {270, 215, 370, 265}},
        {{0, 0, 100, 50}, {500, 400, 700, 500}, {540, 425, 640, 475}},  // held at the right
        {{0, 0, 100, 50}, {-100, -50, 0, 0}, {0, 0, 100, 50}},          // and at the left and top
        {{10, 10, 710, 510}, {0, 0, 640, 480}, {0, 0, 700, 500}},       // too large: at the origin
    };
    for (const Case& c : cases) {
        RECT r = c.window;
        InsCenterRect(r, c.over, 640, 480);
        EXPECT_EQ(r.left, c.expected.left);
        EXPECT_EQ(r.top, c.expected.top);
        EXPECT_EQ(r.right, c.expected.right);
        EXPECT_EQ(r.bottom, c.expected.bottom);
    }
}

TEST_F(InsShellTest, TheSelfCopyCountsTheScriptAndTheProgram)
{
    EXPECT_EQ(InsSelfCopySpaceK(0, 0), 2u);
    EXPECT_EQ(InsSelfCopySpaceK(1023, 1024), 1u + 2u);
    // 10240 and 2047 bytes make 11 whole K, and the fixed 2K on top more than covers the bytes
    // dropped in rounding down.
    EXPECT_EQ(InsSelfCopySpaceK(10 * 1024, 2047), 11u + 2u);
}

// The program itself, as tasks of the desktop.
namespace {

// Holds values, not references, because the tests read it after the program and its state are
// gone.
struct Seen {
    InsEvent event;
    std::string srcDir, selfName, startDir, greeting, rest;
    BYTE options, runFlags, waitFlags;
    BYTE u;
    WORD lineUnit, itemHeight, textHeight;
    bool labelFont, grayPen;
};

// Held while an event is added. The tests read the list without it, which is why they do so only
// once RunUntilIdle has returned.
std::mutex seenLock;
std::vector<Seen>& SeenEvents()
{
    static std::vector<Seen> seen;
    return seen;
}

void Observe(InsEvent event, const InstallerState& s) noexcept
{
    auto var = [](const char* name) {
        const LPCSTR v = ScriptGetString(name);
        return std::string(v ? v : "<none>");
    };
    std::lock_guard lock(seenLock);
    // The values are matched to the members of Seen by position. Several neighbours have the same
    // type, so a changed order in one place must be followed in the other.
    SeenEvents().push_back({event, var("SRCDIR"), var("SELFNAME"), var("STARTDIR"), var("GREETING"),
                            s.commandRest, s.optionFlags, s.runFlags, s.waitFlags, s.u, s.lineUnit,
                            s.itemHeight, s.textHeight, bool(s.labelFont), bool(s.grayPen)});
}

}  // namespace

// Runs the installer as a program of the desktop. SetUp registers its module and the observer and
// empties the event list, which is static and would otherwise carry events over from the test
// before.
class InsProgramTest : public InsTest {
protected:
    // The desktop's log, kept for looking into a failure.
    void Configure(DesktopConfig& config) override { config.log = LogPath(); }
    // The log lies beside the test's root directory, not inside it, so TearDown has to delete it
    // separately.
    std::filesystem::path LogPath() const { return Root().string() + ".log"; }
    std::string DesktopLogText()
    {
        std::ifstream in(LogPath());
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    void SetUp() override
    {
        InsTest::SetUp();
        InsRegisterModule();
        InsSetObserver(Observe);
        SeenEvents().clear();
    }
    void TearDown() override
    {
        // The observer goes first, so that nothing is recorded while the base class shuts down.
        InsSetObserver(nullptr);
        InsTest::TearDown();
        // With an error code, a log that was never written does not throw here.
        std::error_code ec;
        std::filesystem::remove(LogPath(), ec);
    }
    void WriteText(const char* path, const std::string& text)
    {
        WriteDosFile(path, std::vector<BYTE>(text.begin(), text.end()));
    }
    // Compiles the source and writes it as the image the installer loads, built with the default
    // key. A source that does not compile fails the test and leaves no file.
    void WriteScript(const char* path, std::string_view source)
    {
        ScriptCompiled compiled;
        std::vector<ScriptCompileError> errors;
        ASSERT_TRUE(ScriptCompileSource(source, compiled, errors));
        WriteDosFile(path, ScriptImageBuild(compiled, SCRIPT_KEY_DEFAULT));
    }
    // GREETING is built from PRODNAME, so "Hello Suite" at the end proves that both statements
    // ran, and in this order.
    static constexpr const char* SCRIPT = "PRODNAME = \"Suite\"\nGREETING = \"Hello \" + PRODNAME\n";
};

TEST_F(InsProgramTest, RunsTheScriptBesideItToTheEnd)
{
    ASSERT_EQ(_mkdir("C:\\SRC"), 0);
    WriteText("C:\\SRC\\NXINS.EXE", ModuleStubText("NXINS"));
    WriteScript("C:\\SRC\\INSTALL.INF", SCRIPT);
    MsgBoxScriptClear();
    // The switch "/d" turns the log on, and the installer announces it in a box. The answer is
    // queued beforehand because nobody is there to press OK.
    MsgBoxScriptPush(
        {"Installation log file C:\\TEMP\\INSTALL.LOG is initialized.", "Norix Installer", -1, IDOK});
    // WinExec reports failure with values below 32.
    ASSERT_GE(WinExec("C:\\SRC\\NXINS.EXE /d", 1), 32u);
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(MsgBoxScriptPending(), 0u);
    MsgBoxScriptClear();
    // One event for the start and one for the end; a second installer running the script would add
    // more.
    ASSERT_EQ(SeenEvents().size(), 2u);
    const Seen& start = SeenEvents()[0];
    EXPECT_EQ(start.event, INS_EVENT_STARTED);
    EXPECT_EQ(start.srcDir, "C:\\SRC\\");
    EXPECT_EQ(start.startDir, "C:\\SRC\\");
    EXPECT_EQ(start.selfName, "");
    EXPECT_TRUE(start.options & OPT_LOG);
    EXPECT_FALSE(start.options & OPT_SOURCE_REMOVABLE);
    EXPECT_TRUE(start.runFlags & RUN_NOT_COMPLETE);
    EXPECT_TRUE(start.runFlags & RUN_PROGMAN_SHELL);  // the default SYSTEM.INI names Program Manager
    EXPECT_FALSE(start.waitFlags & WAIT_WIN30);
    EXPECT_FALSE(start.options & OPT_DBCS);
    // The layout's units follow the system font: dialog base units 8 x 16.
    const DWORD base = GetDialogBaseUnits();
    // With a height of 16 this is 16 * 3 / 2 = 24 for a line, and 16 * 9 / 8 = 18 for an item
    // below.
    EXPECT_EQ(start.lineUnit, HIWORD(base) * 3 / 2);
    EXPECT_EQ(start.itemHeight, HIWORD(base) * 9 / 8);
    EXPECT_GT(start.u, 0);
    EXPECT_GT(start.textHeight, 0);
    EXPECT_TRUE(start.labelFont);
    EXPECT_TRUE(start.grayPen);
    const Seen& end = SeenEvents()[1];
    EXPECT_EQ(end.event, INS_EVENT_ENDING);
    EXPECT_EQ(end.greeting, "Hello Suite");
    EXPECT_FALSE(end.runFlags & RUN_NOT_COMPLETE);  // the script ran past its last statement
    EXPECT_FALSE(FindWindow(INS_CLASS, nullptr));
}

TEST_F(InsProgramTest, WithoutItsScriptTheInstallerEnds)
{
    ASSERT_EQ(_mkdir("C:\\SRC"), 0);
    WriteText("C:\\SRC\\NXINS.EXE", ModuleStubText("NXINS"));
    MsgBoxScriptClear();
    MsgBoxScriptPush({"Fatal error: Open file 'C:\\SRC\\install.inf' failed", "Norix Installer",
                      int32_t(MB_OK | MB_ICONSTOP), IDOK});
    ASSERT_GE(WinExec("C:\\SRC\\NXINS.EXE", 1), 32u);
    EXPECT_TRUE(RunUntilIdle());
    // Only a start is ruled out, not an ending event: the script could not be opened, so it must
    // never be about to run.
    for (const Seen& seen : SeenEvents()) EXPECT_NE(seen.event, INS_EVENT_STARTED);
    EXPECT_FALSE(FindWindow(INS_CLASS, nullptr));
    // The loader's message was the one box, answered by the script.
    EXPECT_EQ(MsgBoxScriptPending(), 0u);
    const std::vector<MsgBoxRecord> boxes = MsgBoxRecords();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].scripted);
    MsgBoxScriptClear();
}

TEST_F(InsProgramTest, StartedFromAFloppyItRunsAgainFromTheTemporaryDirectory)
{
    ASSERT_TRUE(DosFirstStart());  // the default disks first: a root with A: alone stays as it is
    // This directory under the root serves as the disk in drive A:.
    std::filesystem::create_directories(Root() / "A");
    WriteText("A:\\NXINS.EXE", ModuleStubText("NXINS"));
    WriteScript("A:\\INSTALL.INF", SCRIPT);
    ASSERT_GE(WinExec("A:\\NXINS.EXE /t", 1), 32u);
    ASSERT_TRUE(RunUntilIdle()) << DesktopLogText();

    // The copy stays in the temporary directory.
    const std::vector<BYTE> copy = ReadDosFile("C:\\TEMP\\~NXINS.TMP");
    const std::string stub = ModuleStubText("NXINS");
    EXPECT_EQ(std::string(copy.begin(), copy.end()), stub);

    // Two events, though the program starts twice: the first start only copies itself and hands
    // over, and the copy alone runs the script.
    ASSERT_EQ(SeenEvents().size(), 2u) << DesktopLogText();
    const Seen& start = SeenEvents()[0];
    // The copy runs from C:\TEMP, yet both directories name the floppy, since the relaunch line
    // passes the source directory on.
    EXPECT_EQ(start.srcDir, "A:\\");
    EXPECT_EQ(start.startDir, "A:\\");
    EXPECT_EQ(start.selfName, "C:\\TEMP\\~nxins.tmp");
    EXPECT_EQ(start.rest, "/t");
    EXPECT_TRUE(start.options & OPT_NO_PICTURES);  // the switches of the first start hold
    EXPECT_FALSE(start.options & OPT_LOG);
    EXPECT_EQ(SeenEvents()[1].greeting, "Hello Suite");
}

TEST_F(InsProgramTest, ASecondStartBringsTheRunningOneForwardAndEnds)
{
    // A window of the installer's class stands for an installer waiting for the user.
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = INS_CLASS;
    wc.hInstance = HINSTANCE(WORD(0x4242));  // the test task has no instance of its own
    ASSERT_TRUE(RegisterClass(&wc));
    const HWND running = CreateWindow(INS_CLASS, "Norix Installer", WS_OVERLAPPED, 0, 0, 100, 100, HWND{},
                                      HMENU{}, wc.hInstance, nullptr);
    ASSERT_TRUE(running);
    ASSERT_EQ(_mkdir("C:\\SRC"), 0);
    WriteText("C:\\SRC\\NXINS.EXE", ModuleStubText("NXINS"));
    WriteScript("C:\\SRC\\INSTALL.INF", SCRIPT);
    ASSERT_GE(WinExec("C:\\SRC\\NXINS.EXE", 1), 32u);
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_TRUE(SeenEvents().empty());  // the script never started
    EXPECT_TRUE(IsWindow(running));
    // The window found by its class must have been raised to the top, even though the second start
    // itself ended.
    EXPECT_EQ(GetTopWindow(HWND{}), running);
    // The window goes before its class, because a class with a living window cannot be
    // unregistered.
    DestroyWindow(running);
    UnregisterClass(INS_CLASS, wc.hInstance);
}

namespace {

// Starts a second installer while the first is about to run its script.
UINT secondStart = 0;
void StartSecondWhenStarted(InsEvent event, const InstallerState& s) noexcept
{
    Observe(event, s);
    // Observe has recorded the event by now. The test on secondStart keeps a second installer,
    // should it wrongly get this far, from starting a third and so on without end.
    if (event == INS_EVENT_STARTED && !secondStart) secondStart = WinExec("C:\\SRC\\NXINS.EXE", 1);
}

}  // namespace

TEST_F(InsProgramTest, ASecondStartWhileTheFirstRunsEndsAtOnce)
{
    ASSERT_EQ(_mkdir("C:\\SRC"), 0);
    WriteText("C:\\SRC\\NXINS.EXE", ModuleStubText("NXINS"));
    WriteScript("C:\\SRC\\INSTALL.INF", SCRIPT);
    // This is global and keeps its value between runs; left set, it would stop the second start
    // from happening.
    secondStart = 0;
    // Takes the place of the observer from SetUp, and still records through Observe.
    InsSetObserver(StartSecondWhenStarted);
    ASSERT_GE(WinExec("C:\\SRC\\NXINS.EXE", 1), 32u);
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_GE(secondStart, 32u);
    // The first ran its script to the end; the second never started one.
    ASSERT_EQ(SeenEvents().size(), 2u);
    EXPECT_EQ(SeenEvents()[0].event, INS_EVENT_STARTED);
    EXPECT_EQ(SeenEvents()[1].event, INS_EVENT_ENDING);
    EXPECT_EQ(SeenEvents()[1].greeting, "Hello Suite");
}
