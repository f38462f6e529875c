// Tests of CALL into a library with 0, 1 and 16 arguments, EXECUTE and its
// wait, and the small statements: CHDIR, GET, SET, TEST, ESCAPE, COMPLETE,
// MESSAGE, TITLE and VIEWVAR.
#include <string>
#include <vector>

#include "dos/dos.h"
#include "ins_fixture.h"
#include "kernel/module.h"
#include "kernel/profile.h"

using namespace nxins;

namespace {

// A library of the tests, as a script would call one.
int nothingCalls = 0;
std::vector<std::string> seen;  // what SIXTEEN was given, in order

// Counts only calls without arguments. HIDDEN exports this same function, so the counter would
// also show a call that got through by that name.
LONG Nothing(const ModuleCallArg*, int16_t count) noexcept
{
    if (count == 0) ++nothingCalls;
    return 0;
}

// Writes into the caller's text buffer; the test then expects the script's variable to hold the
// new value.
LONG One(const ModuleCallArg* args, int16_t count) noexcept
{
    if (count == 1) lstrcpy(args[0].text, "changed by the library");
    return 0;
}

// Even positions are read as numbers and odd ones as text, which must match the WSWS pattern in
// the export table.
LONG Sixteen(const ModuleCallArg* args, int16_t count) noexcept
{
    seen.clear();
    for (int16_t i = 0; i < count; ++i)
        seen.push_back(i % 2 ? std::string(args[i].text) : std::to_string(args[i].word));
    return 0;
}

// Fills its text past its field: the installer keeps the value terminated.
LONG Overrun(const ModuleCallArg* args, int16_t) noexcept
{
    for (int i = 0; i < 128; ++i) args[0].text[i] = 'x';
    return 0;
}

// Each reachable entry gives its argument count and a letter per argument: W for a number, S for a
// string. CALL compares these with the statement's arguments before it calls. HIDDEN has no count
// or pattern.
const ModuleExport CALL_EXPORTS[] = {
    {"NOTHING", 1, ModuleExportProc(&Nothing), 0},
    {"ONE", 2, ModuleExportProc(&One), 1, "S"},
    {"SIXTEEN", 3, ModuleExportProc(&Sixteen), 16, "WSWSWSWSWSWSWSWS"},
    {"OVERRUN", 4, ModuleExportProc(&Overrun), 1, "S"},
    {"HIDDEN", 5, ModuleExportProc(&Nothing)},  // scripts cannot reach it
};
const ModuleDesc CALL_LIBRARY = {"INSCALL.DLL", "INSCALL", MODULE_LIBRARY, nullptr, nullptr, nullptr,
                                 CALL_EXPORTS, nullptr, 0};

}  // namespace

class ScriptCallsTest : public InsTest {
protected:
    void SetUp() override
    {
        InsTest::SetUp();
        // The library's functions live in this test program. The stub file written below stands
        // for it on disk, where CALL looks for it.
        ModuleRegisterBuiltin(CALL_LIBRARY);
        ASSERT_EQ(_mkdir("C:\\SRC"), 0);
        const std::string stub = ModuleStubText("INSCALL");
        WriteDosFile("C:\\SRC\\INSCALL.DLL", std::vector<BYTE>(stub.begin(), stub.end()));
        ASSERT_GE(ScriptSetString("SRCDIR", "C:\\SRC\\"), 0);
        // These are globals that outlast a single test, so they start afresh here.
        nothingCalls = 0;
        seen.clear();
    }
    std::string LastBox() const { return Boxes().empty() ? "<none>" : Boxes().back().text; }
};

TEST_F(ScriptCallsTest, CallPassesNumbersByValueAndStringsAsTheirValues)
{
    EXPECT_EQ(Run("CALL \"NOTHING\" IN \"INSCALL.DLL\""), 1);
    EXPECT_EQ(nothingCalls, 1);
    // NAME has no value before this statement; the call creates it and brings the library's text
    // back into it.
    EXPECT_EQ(Run("CALL \"one\" IN \"C:\\SRC\\INSCALL.DLL\" NAME"), 1);  // by name, ignoring case
    EXPECT_EQ(Var("NAME"), "changed by the library");

    std::string line = "CALL \"SIXTEEN\" IN \"INSCALL.DLL\"";
    std::vector<std::string> expected;
    // Builds one variable per argument, numbers ending in # and strings without it. For i = 2 the
    // script sets N2# = 102, for i = 3 it sets S3 = "text 3", and the same values go into the
    // expected list.
    for (int i = 0; i < 16; ++i) {
        const std::string n = std::to_string(i);
        if (i % 2 == 0) {
            ASSERT_EQ(Run(("N" + n + "# = " + std::to_string(100 + i)).c_str()), 1);
            line += " N" + n + "#";
            expected.push_back(std::to_string(100 + i));
        } else {
            ASSERT_EQ(Run(("S" + n + " = \"text " + n + "\"").c_str()), 1);
            line += " S" + n;
            expected.push_back("text " + n);
        }
    }
    EXPECT_EQ(Run(line.c_str()), 1);
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(Boxes().empty()) << LastBox();
    // The library is freed again after each call.
    EXPECT_EQ(GetModuleHandle("INSCALL"), HMODULE{});

    EXPECT_EQ(Run("CALL \"OVERRUN\" IN \"INSCALL.DLL\" LONG"), 1);
    // The library filled 128 bytes without a terminator. Only 127 letters come back, because the
    // value's last byte is kept for the terminator.
    EXPECT_EQ(Var("LONG"), std::string(127, 'x'));
}

// Each refusal must show a stop box, post WM_CLOSE and return 0 without entering the library.
// Literals fail as arguments because CALL wants variables. N# was never set, yet its # already
// makes it a number, which does not match the S of ONE.
TEST_F(ScriptCallsTest, CallRefusesWhatItCannotPass)
{
    struct Case {
        const char* statement;
        const char* box;
    };
    // The table keeps bare pointers into this string, so it must live as long as the table does.
    const std::string badArgument = "Line(-1): " + NoTextMessage(6012);
    const Case cases[] = {
        {"CALL \"ONE\" IN \"INSCALL.DLL\" \"literal\"", badArgument.c_str()},
        {"CALL \"ONE\" IN \"INSCALL.DLL\" 5", badArgument.c_str()},
        {"CALL \"\" IN \"INSCALL.DLL\"", nullptr},  // 6019, shown below
        {"CALL \"NONE\" IN \"INSCALL.DLL\"", "Get procedure address fail"},
        {"CALL \"HIDDEN\" IN \"INSCALL.DLL\"", "Get procedure address fail"},
        {"CALL \"ONE\" IN \"INSCALL.DLL\"", "Get procedure address fail"},        // one argument too few
        {"CALL \"ONE\" IN \"INSCALL.DLL\" N#", "Get procedure address fail"},     // a number for a string
        {"CALL \"NOTHING\" IN \"MISSING.DLL\"", "Fatal error: Load module fail, error code:2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        Boxes().clear();
        Posts().clear();
        EXPECT_EQ(Run(c.statement), 0);
        // A null box in the table stands for message 6019.
        EXPECT_EQ(LastBox(), c.box ? std::string(c.box) : "Line(-1): " + NoTextMessage(6019));
        EXPECT_EQ(Boxes().back().style, INS_MB_ICONSTOP);
        EXPECT_TRUE(Posted(WM_CLOSE));
    }
    EXPECT_EQ(nothingCalls, 0);
    // Seventeen arguments are more than a call takes.
    std::string line = "CALL \"NOTHING\" IN \"INSCALL.DLL\"";
    // V0 to V16 make seventeen, one more than the limit of 16.
    for (int i = 0; i < 17; ++i) line += " V" + std::to_string(i);
    EXPECT_EQ(Run(line.c_str()), 0);
}

TEST_F(ScriptCallsTest, ExecuteStartsTheProgramInItsDirectoryAndWaitsUnlessTold)
{
    TestProgramRegister();
    ASSERT_EQ(_mkdir("C:\\PROG"), 0);
    const std::string stub = ModuleStubText("TESTPROG");
    WriteDosFile("C:\\PROG\\TESTPROG.EXE", std::vector<BYTE>(stub.begin(), stub.end()));
    // Two statements on two lines, so that each ScriptRunLine below runs exactly one of them.
    Load("EXECUTE \"C:\\PROG\\TESTPROG.EXE\"\nEXECUTE \"C:\\PROG\\TESTPROG.EXE\" NOWAIT\n");
    // The 0 is no failure here: the script pauses, with the wait flag set and no message posted
    // for the next statement.
    EXPECT_EQ(ScriptRunLine(TRUE, nullptr), 0);  // waits for the installer to be active again
    EXPECT_TRUE(Ins().waitFlags & WAIT_EXECUTE);
    EXPECT_FALSE(Posted(INSMSG_NEXT_STATEMENT));
    char dir[80] = {};
    ASSERT_NE(_getcwd(dir, sizeof dir), nullptr);
    EXPECT_STREQ(dir, "C:\\PROG");
    // Cleared by hand, in place of the installer becoming active again, so that the next line can
    // run.
    Ins().waitFlags = 0;
    EXPECT_EQ(ScriptRunLine(TRUE, nullptr), 1);  // with a word after it: at once
    // None had been posted before, as checked above, so this message comes from the NOWAIT
    // statement.
    EXPECT_TRUE(Posted(INSMSG_NEXT_STATEMENT));
    // Both programs are still running. Each pass closes one window, and the search finds the next
    // until none is left; it ends because SendMessage returns only after the window has handled
    // WM_CLOSE.
    for (HWND w; (w = FindWindow(TESTPROG_CLASS, nullptr)) != HWND{};) SendMessage(w, WM_CLOSE, 0, 0);
    RunUntilIdle();

    // A program that cannot start is a warning; the script goes on.
    Posts().clear();
    // Returns 1 despite the box, unlike the empty name below, which is an error in the script and
    // returns 0.
    EXPECT_EQ(Run("EXECUTE \"C:\\PROG\\NONE.EXE\""), 1);
    EXPECT_EQ(LastBox(), "Can't execute C:\\PROG\\NONE.EXE");
    EXPECT_EQ(Boxes().back().style, INS_MB_ICONEXCLAMATION);
    EXPECT_FALSE(Posted(WM_CLOSE));
    EXPECT_EQ(Run("EXECUTE \"\""), 0);
    // The script loaded above has two lines, and the message names the second; tests that load no
    // script expect -1.
    EXPECT_EQ(LastBox(), "Line(2): " + NoTextMessage(6019));
}

TEST_F(ScriptCallsTest, TheSmallStatements)
{
    // CHDIR takes the path up to its last "\".
    ASSERT_EQ(_mkdir("C:\\SRC\\SUB"), 0);
    EXPECT_EQ(Run("CHDIR \"C:\\SRC\\SUB\\\""), 1);
    char dir[80] = {};
    ASSERT_NE(_getcwd(dir, sizeof dir), nullptr);
    EXPECT_STREQ(dir, "C:\\SRC\\SUB");
    // The root keeps its backslash, while the directory above is reported without one.
    EXPECT_EQ(Run("CHDIR \"C:\\\""), 1);
    ASSERT_NE(_getcwd(dir, sizeof dir), nullptr);
    EXPECT_STREQ(dir, "C:\\");

    // GET from an INI file, a string with or without a default, and a number.
    ASSERT_TRUE(WritePrivateProfileString("Paths", "Home", "C:\\FOTREL", "C:\\SRC\\TEST.INI"));
    ASSERT_TRUE(WritePrivateProfileString("Paths", "Count", "42", "C:\\SRC\\TEST.INI"));
    EXPECT_EQ(Run("GET STRING \"Home\" FROM \"C:\\SRC\\TEST.INI\" \"Paths\" \"none\" 128 INTO HOME"), 1);
    EXPECT_EQ(Var("HOME"), "C:\\FOTREL");
    // The default may be left out; the size then follows the section directly.
    EXPECT_EQ(Run("GET STRING \"Home\" FROM \"C:\\SRC\\TEST.INI\" \"Paths\" 4 INTO SHORT"), 1);
    EXPECT_EQ(Var("SHORT"), "C:\\");  // at most 4 bytes with the terminator
    EXPECT_EQ(Run("GET STRING \"Gone\" FROM \"C:\\SRC\\TEST.INI\" \"Paths\" \"dflt\" 128 INTO GONE"), 1);
    EXPECT_EQ(Var("GONE"), "dflt");
    // A size of 0 is no error: the variable is set to an empty string.
    EXPECT_EQ(Run("GET STRING \"Home\" FROM \"C:\\SRC\\TEST.INI\" \"Paths\" 0 INTO NOTHING"), 1);
    EXPECT_EQ(Var("NOTHING"), "");
    // The 7 is the default, used only when the key is absent, as in the next GET.
    EXPECT_EQ(Run("GET INT \"Count\" FROM \"C:\\SRC\\TEST.INI\" \"Paths\" 7 INTO COUNT#"), 1);
    EXPECT_EQ(Number("COUNT#"), 42);
    EXPECT_EQ(Run("GET INT \"None\" FROM \"C:\\SRC\\TEST.INI\" \"Paths\" 7 INTO NONE#"), 1);
    EXPECT_EQ(Number("NONE#"), 7);

    // SET NEWFONTSIZE switches, TEST ON and off, COMPLETE.
    EXPECT_EQ(Run("SET NEWF"), 1);
    EXPECT_TRUE(Ins().optionFlags & OPT_NEWFONTSIZE);
    EXPECT_EQ(Run("SET NEWFONTSIZE"), 1);
    EXPECT_FALSE(Ins().optionFlags & OPT_NEWFONTSIZE);
    EXPECT_EQ(Run("TEST ON"), 1);
    EXPECT_TRUE(Ins().layoutFlags & LAYOUT_TEST_MODE);
    EXPECT_EQ(Run("TEST"), 1);
    EXPECT_FALSE(Ins().layoutFlags & LAYOUT_TEST_MODE);
    // Set by hand, so that COMPLETE has something to clear.
    Ins().runFlags |= RUN_NOT_COMPLETE;
    EXPECT_EQ(Run("COMPLETE"), 1);
    EXPECT_FALSE(Ins().runFlags & RUN_NOT_COMPLETE);
    EXPECT_TRUE(Boxes().empty()) << LastBox();
    EXPECT_EQ(Run("SET FONT"), 0);
    EXPECT_EQ(LastBox(), "Line(-1): " + NoTextMessage(6015));

    // MESSAGE and VIEWVAR show boxes of the installer.
    Boxes().clear();
    EXPECT_EQ(Run("MESSAGE \"Hello there\""), 1);
    EXPECT_EQ(Run("VIEWVAR HOME"), 1);
    EXPECT_EQ(Run("VIEWVAR COUNT#"), 1);
    ASSERT_EQ(Boxes().size(), 3u);
    EXPECT_EQ(Boxes()[0].text, "Hello there");
    EXPECT_EQ(Boxes()[0].style, INS_MB_OK);
    EXPECT_EQ(Boxes()[0].caption, "Norix Installer");
    EXPECT_EQ(Boxes()[1].text, "HOME: C:\\FOTREL");
    EXPECT_EQ(Boxes()[1].style, INS_MB_ICONINFORMATION);
    EXPECT_EQ(Boxes()[2].text, "COUNT#: 42");
}

TEST_F(ScriptCallsTest, TitleAndEscapeActOnTheMainWindow)
{
    // The class must be registered with the same instance that the windows below are created with.
    ASSERT_TRUE(RegisterTestClass(HINSTANCE(WORD(0x4343)), DefWindowProc, "InsMainStandIn"));
    Ins().mainWindow = CreateWindow("InsMainStandIn", "Norix Installer", WS_OVERLAPPED, 0, 0, 100, 100, HWND{},
                                    HMENU{}, HINSTANCE(WORD(0x4343)), nullptr);
    // A real child window is needed, since ESCAPE shows its effect only in whether this button is
    // enabled.
    Ins().buttonExit = CreateWindow("InsMainStandIn", "Exit", WS_CHILD, 0, 0, 10, 10, Ins().mainWindow, HMENU{},
                                    HINSTANCE(WORD(0x4343)), nullptr);
    EXPECT_EQ(Run("TITLE \"Suite Setup\""), 1);
    char title[64] = {};
    GetWindowText(Ins().mainWindow, title, sizeof title);
    EXPECT_STREQ(title, "Suite Setup");
    EXPECT_EQ(Run("ESCAPE OFF"), 1);
    EXPECT_FALSE(IsWindowEnabled(Ins().buttonExit));
    EXPECT_EQ(Run("ESCAPE ON"), 1);
    EXPECT_TRUE(IsWindowEnabled(Ins().buttonExit));
    // Destroying the main window takes its child button along. Both handles are then emptied, so
    // that no later code uses windows that no longer exist.
    DestroyWindow(Ins().mainWindow);
    Ins().mainWindow = Ins().buttonExit = HWND{};
}
