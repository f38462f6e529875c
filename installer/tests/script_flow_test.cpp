// Tests of conditions and control flow: a table of small scripts with the
// variables and the error they end with, the nesting limits, EXIT, and the
// path check and free space that conditions use.
#include <string>
#include <utility>
#include <vector>

#include "dos/dos.h"
#include "ins_fixture.h"
#include "kernel/desktop.h"

using namespace nxins;

namespace {

// Runs small scripts through the compiler and the interpreter and compares the variables, message
// boxes and posted messages they leave behind. Three generators write scripts with a chosen
// nesting depth, so that the same text can be tried at a limit and one step beyond it. The fixture
// makes two files that differ in their date, and the table of scripts is run row by row from a
// freshly reset installer. The later tests build script images directly, run one line at a time,
// or call the path check and the free space function without a script.
struct FlowRow {
    const char* name;
    std::string script;
    std::vector<std::pair<const char*, const char*>> vars;  // expected at the end
    // The number of the message text, looked up with NoTextMessage. With 0 the script must end
    // without a message box.
    UINT error;                                              // 0: none
};

// Scripts of n nested blocks (IF, SWITCH) or calls (GOSUB).
std::string NestedIfs(int n)
{
    // The assignment stands in the innermost block, so R becomes "in" only if every IF was
    // entered. The condition holds at all levels, which leaves the depth as the one thing that can
    // fail.
    std::string s;
    for (int i = 0; i < n; ++i) s += "IF \"a\" == \"a\"\n";
    s += "R = \"in\"\n";
    for (int i = 0; i < n; ++i) s += "ENDIF\n";
    return s;
}

// All levels switch over the same V. Its first character is 1, so CASE 1 is entered each time and
// the assignment in the middle is reached. The closing lines must come in pairs, ENDCASE before
// ENDSWITCH, to unwind one level at a time.
std::string NestedSwitches(int n)
{
    std::string s = "V = \"1\"\n";
    for (int i = 0; i < n; ++i) s += "SWITCH V\nCASE 1\n";
    s += "R = \"in\"\n";
    for (int i = 0; i < n; ++i) s += "ENDCASE\nENDSWITCH\n";
    return s;
}

// Subroutine L1 calls L2 and so on down to Ln, so n returns are pending at the deepest point. For
// n = 2 the text is GOSUB L1, R = "back", EXIT, then :L1 with GOSUB L2 and RETURN, then :L2 with
// RETURN. The EXIT keeps the main part from running on into L1, and R is set only after all the
// calls have come back.
std::string NestedGosubs(int n)
{
    std::string s = "GOSUB L1\nR = \"back\"\nEXIT\n";
    for (int i = 1; i <= n; ++i) {
        s += ":L" + std::to_string(i) + "\n";
        // The last subroutine calls nothing, since there is no label L(n+1) to go to.
        if (i < n) s += "GOSUB L" + std::to_string(i + 1) + "\n";
        s += "RETURN\n";
    }
    return s;
}

}  // namespace

class ScriptFlowTest : public InsTest {
protected:
    // The files are made once for each test, while the table test resets the installer before each
    // row. Its rows on dates and on existing files therefore rely on ResetInstaller leaving the
    // drive as it is.
    void SetUp() override
    {
        InsTest::SetUp();
        ASSERT_EQ(_mkdir("C:\\DATA"), 0);
        WriteDosFile("C:\\DATA\\OLD.TXT", {'o'});
        WriteDosFile("C:\\DATA\\NEW.TXT", {'n'});
        // A DOS date holds the year since 1980 in bits 9 to 15, the month in bits 5 to 8 and the
        // day in bits 0 to 4: 0x1E21 is 15, 1, 1. The hour is in the top five bits of the time, so
        // 0x6000 is 12. Both files get the same time, which leaves the date to decide the DN rows.
        SetStamp("C:\\DATA\\OLD.TXT", 0x1E21, 0x6000);  // 1995-01-01 12:00
        SetStamp("C:\\DATA\\NEW.TXT", 0x1E41, 0x6000);  // 1995-02-01 12:00
    }
    // Stamps a file that already has its contents. Nothing is written between the open and the
    // close, because DOS puts the current time on a file that was written to.
    void SetStamp(const char* path, WORD date, WORD time)
    {
        const HFILE f = _lopen(path, WRITE);
        ASSERT_NE(f, HFILE_ERROR);
        _dos_setftime(f, date, time);
        _lclose(f);
    }
    // The placeholder avoids back() on an empty list, and it lets a failing check print something
    // when no box was shown.
    std::string LastBox() const { return Boxes().empty() ? "<none>" : Boxes().back().text; }
};

// Most rows that test a condition share one shape: a true condition jumps to T and sets R to "t";
// a false one falls through, sets R to "f" and exits before it can reach T.
TEST_F(ScriptFlowTest, ConditionsAndBranchesEndWithTheirVariablesOrTheirError)
{
    // Items and cases count characters from 1. With V = "101", CASE 1 and CASE 3 run and append to
    // R, giving "13", and DEFAULT is passed over because a case has run; with "000" only DEFAULT
    // runs. In the row with V = "01" the outer CASE 1 is skipped, and the ENDCASE and ENDSWITCH of
    // the SWITCH inside it must not be taken for the outer ones, or CASE 2 would not set R to "2".
    // The nesting rows come in pairs: eight levels work, the ninth is an error.
    const FlowRow cases[] = {
        // The ten operators, byte-wise and case-sensitive.
        {"less", "IF \"a\" < \"b\" GOTO T\nR = \"f\"\nEXIT\n:T\nR = \"t\"\n", {{"R", "t"}}, 0},
        {"upper before lower", "IF \"B\" < \"a\" GOTO T\nR = \"f\"\nEXIT\n:T\nR = \"t\"\n", {{"R", "t"}}, 0},
        {"greater", "IF \"a\" > \"b\" GOTO T\nR = \"f\"\nEXIT\n:T\nR = \"t\"\n", {{"R", "f"}}, 0},
        {"at most", "IF \"a\" <= \"a\" GOTO T\nR = \"f\"\nEXIT\n:T\nR = \"t\"\n", {{"R", "t"}}, 0},
        {"at least", "IF \"a\" >= \"b\" GOTO T\nR = \"f\"\nEXIT\n:T\nR = \"t\"\n", {{"R", "f"}}, 0},
        {"equal variables", "A = \"x\"\nB = \"x\"\nIF A == B GOTO T\nR = \"f\"\nEXIT\n:T\nR = \"t\"\n",
         {{"R", "t"}}, 0},
        {"not equal, case counts", "IF \"x\" != \"X\" GOTO T\nR = \"f\"\nEXIT\n:T\nR = \"t\"\n", {{"R", "t"}}, 0},
        {"has", "IF \"C:\\FOTREL\" HAS \"TREL\" GOTO T\nR = \"f\"\nEXIT\n:T\nR = \"t\"\n", {{"R", "t"}}, 0},
        {"intersects", "IF \"abc\" INTERSECTS \"xyc\" GOTO T\nR = \"f\"\nEXIT\n:T\nR = \"t\"\n", {{"R", "t"}}, 0},
        {"no intersection", "IF \"abc\" INTERSECTS \"xyz\" GOTO T\nR = \"f\"\nEXIT\n:T\nR = \"t\"\n", {{"R", "f"}}, 0},
        {"newer date", "IF \"C:\\DATA\\NEW.TXT\" DN \"C:\\DATA\\OLD.TXT\" GOTO T\nR = \"f\"\nEXIT\n:T\nR = \"t\"\n",
         {{"R", "t"}}, 0},
        {"older date", "IF \"C:\\DATA\\OLD.TXT\" DN \"C:\\DATA\\NEW.TXT\" GOTO T\nR = \"f\"\nEXIT\n:T\nR = \"t\"\n",
         {{"R", "f"}}, 0},
        {"a missing file has no date", "IF \"C:\\DATA\\NONE.TXT\" DN \"C:\\DATA\\OLD.TXT\" GOTO T\nR = \"f\"\nEXIT\n:T\n",
         {{"R", "f"}}, 0},
        {"VN is always true", "IF \"1.0\" VN \"2.0\" GOTO T\nR = \"f\"\nEXIT\n:T\nR = \"t\"\n", {{"R", "t"}}, 0},
        {"an unknown operator", "IF \"a\" LIKE \"b\" GOTO T\n:T\n", {}, 6015},
        {"no right operand", "IF \"a\" ==\n", {}, 6002},
        // The system's tests by name.
        {"Windows version", "IF WINVER == \"3.1\" GOTO T\nR = \"f\"\nEXIT\n:T\nR = \"t\"\n", {{"R", "t"}}, 0},
        {"double-byte", "IF DBCSENABLED == \"N\" GOTO T\nR = \"f\"\nEXIT\n:T\nR = \"t\"\n", {{"R", "t"}}, 0},
        {"last result", "IF LASTRESULT == \"F\" GOTO T\nR = \"f\"\nEXIT\n:T\nR = \"t\"\n", {{"R", "t"}}, 0},
        // The other conditions.
        {"free space", "IF DISK \"C:\\\" HAS 100 GOTO T\nR = \"f\"\nEXIT\n:T\nR = \"t\"\n", {{"R", "t"}}, 0},
        {"no such drive has 0 K", "IF DISK \"Q:\" HAS 1 GOTO T\nR = \"f\"\nEXIT\n:T\nR = \"t\"\n", {{"R", "f"}}, 0},
        {"item set", "S = \"0110\"\nIF ITEM 2 OF S GOTO T\nR = \"f\"\nEXIT\n:T\nR = \"t\"\n", {{"R", "t"}}, 0},
        {"item beyond the value is 0", "S = \"01\"\nIF NOT ITEM 7 OF S GOTO T\nR = \"f\"\nEXIT\n:T\nR = \"t\"\n",
         {{"R", "t"}}, 0},
        {"NOT without ITEM", "IF NOT \"a\"\n", {}, 6011},
        {"directory exists", "IF DIR \"C:\\DATA\\\" EXIST GOTO T\nR = \"f\"\nEXIT\n:T\nR = \"t\"\n", {{"R", "t"}}, 0},
        {"a root exists", "IF DIR \"C:\\\" EXIST GOTO T\nR = \"f\"\nEXIT\n:T\nR = \"t\"\n", {{"R", "t"}}, 0},
        {"directory does not", "IF DIR \"C:\\NONE\" NOT EXIST GOTO T\nR = \"f\"\nEXIT\n:T\nR = \"t\"\n",
         {{"R", "t"}}, 0},
        {"a valid path", "IF DIR \"C:\\FOTREL\\PLUG_IN\" VALID GOTO T\nR = \"f\"\nEXIT\n:T\nR = \"t\"\n",
         {{"R", "t"}}, 0},
        {"another DIR test", "IF DIR \"C:\\\" THERE GOTO T\n:T\n", {}, 6015},
        {"a missing file, NOT EXIST", "IF FILE \"C:\\NONE.TXT\" NOT EXIST GOTO T\nR = \"f\"\nEXIT\n:T\nR = \"t\"\n",
         {{"R", "t"}}, 0},
        {"a file, any word", "IF FILE \"C:\\DATA\\OLD.TXT\" THERE GOTO T\nR = \"f\"\nEXIT\n:T\nR = \"t\"\n",
         {{"R", "t"}}, 0},
        {"a directory is no file", "IF FILE \"C:\\DATA\" EXIST GOTO T\nR = \"f\"\nEXIT\n:T\nR = \"t\"\n",
         {{"R", "f"}}, 0},
        // Block IF with ELSE, nested; a jump IF in a skipped branch does not jump.
        {"block true", "IF \"a\" == \"a\"\nR = \"then\"\nELSE\nR = \"else\"\nENDIF\n", {{"R", "then"}}, 0},
        {"block false", "IF \"a\" == \"b\"\nR = \"then\"\nELSE\nR = \"else\"\nENDIF\n", {{"R", "else"}}, 0},
        {"nested in a skipped branch",
         "IF \"a\" == \"b\"\nIF \"a\" == \"a\"\nR = \"inner\"\nELSE\nR = \"inner else\"\nENDIF\nELSE\nR = \"outer else\"\n"
         "ENDIF\nQ = \"after\"\n",
         {{"R", "outer else"}, {"Q", "after"}}, 0},
        {"a jump in a skipped branch",
         "IF \"a\" == \"b\"\nIF \"a\" == \"a\" GOTO T\nENDIF\nR = \"stayed\"\nEXIT\n:T\nR = \"jumped\"\n",
         {{"R", "stayed"}}, 0},
        {"eight nested blocks", NestedIfs(8), {{"R", "in"}}, 0},
        {"a ninth", NestedIfs(9), {}, 6038},
        {"ENDIF without IF", "ENDIF\n", {}, 6038},
        // SWITCH over "0" and "1".
        {"cases 1 and 3 of 101",
         "V = \"101\"\nR = \"\"\nSWITCH V\nCASE 1\nR = R + \"1\"\nENDCASE\nCASE 2\nR = R + \"2\"\nENDCASE\nCASE 3\n"
         "R = R + \"3\"\nENDCASE\nDEFAULT\nR = R + \"d\"\nENDSWITCH\n",
         {{"R", "13"}}, 0},
        {"only the default of 000",
         "V = \"000\"\nR = \"\"\nSWITCH V\nCASE 1\nR = R + \"1\"\nENDCASE\nCASE 2\nR = R + \"2\"\nENDCASE\nDEFAULT\n"
         "R = R + \"d\"\nENDSWITCH\n",
         {{"R", "d"}}, 0},
        {"a SWITCH in a skipped case",
         "V = \"01\"\nW = \"1\"\nR = \"\"\nSWITCH V\nCASE 1\nSWITCH W\nCASE 1\nR = \"inner\"\nENDCASE\nENDSWITCH\nENDCASE\n"
         "CASE 2\nR = R + \"2\"\nENDCASE\nENDSWITCH\n",
         {{"R", "2"}}, 0},
        {"a variable that does not exist", "SWITCH NONE\n", {}, 6019},
        {"a value of other characters", "V = \"12\"\nSWITCH V\n", {}, 6015},
        {"a CASE beyond the value", "V = \"1\"\nSWITCH V\nCASE 2\n", {}, 6039},
        {"eight nested SWITCHes", NestedSwitches(8), {{"R", "in"}}, 0},
        {"a ninth SWITCH", NestedSwitches(9), {}, 6037},
        {"ENDSWITCH without SWITCH", "ENDSWITCH\n", {}, 6037},
        // GOTO, GOSUB and RETURN.
        {"GOTO", "GOTO L\nR = \"skipped\"\n:L\nQ = \"here\"\n", {{"Q", "here"}, {"R", "<none>"}}, 0},
        {"GOSUB comes back", "GOSUB SUB\nR = R + \"back\"\nEXIT\n:SUB\nR = \"sub \"\nRETURN\n", {{"R", "sub back"}}, 0},
        {"eight GOSUBs deep", NestedGosubs(8), {{"R", "back"}}, 0},
        {"a ninth GOSUB", NestedGosubs(9), {}, 6028},
        {"RETURN without GOSUB", "RETURN\n", {}, 6027},
        {"EXIT ends the script", "R = \"1\"\nEXIT\nR = \"2\"\n", {{"R", "1"}}, 0},
    };
    for (const FlowRow& c : cases) {
        SCOPED_TRACE(c.name);
        // Variables and boxes of the row before must be gone: a row without an error expects no
        // boxes at all, and several rows use the same R.
        ResetInstaller();
        Ins().runFlags |= RUN_NOT_COMPLETE;
        Load(c.script);
        RunAll();
        if (c.error) {
            EXPECT_EQ(LastBox().substr(LastBox().find(':') + 2), NoTextMessage(c.error));
            // With start position 0, rfind can match at the very beginning only, so this tests for
            // a prefix.
            EXPECT_EQ(LastBox().rfind("Line(", 0), 0u);
        } else {
            EXPECT_TRUE(Boxes().empty()) << LastBox();
        }
        for (const auto& [name, value] : c.vars) EXPECT_EQ(Var(name), value) << name;
        // Holds for all rows: an error, an EXIT and running off the end of the script each ask the
        // window to close.
        EXPECT_TRUE(Posted(WM_CLOSE));
    }
}

TEST_F(ScriptFlowTest, AJumpToALabelGoesPastEveryStatementOfItsLine)
{
    // A label on the last line leaves nothing to run: the script ends, complete.
    ScriptCompiled script;
    std::vector<ScriptCompileError> errors;
    // Compiled here and not through Load, so that the image can be built and loaded step by step,
    // as is done below with a script made by hand.
    ASSERT_TRUE(ScriptCompileSource("GOTO END\nR = \"not run\"\n:END\n", script, errors));
    Ins().runFlags |= RUN_NOT_COMPLETE;
    // ScriptLoadImage is given no key, so the image has to be scrambled with the one the installer
    // holds.
    ASSERT_EQ(ScriptLoadImage(ScriptImageBuild(script, Ins().scrambleKey), "t"), 1);
    RunAll();
    EXPECT_FALSE(HasVar("R"));
    // The flag was set before the run, so finding it clear shows that reaching the end of the
    // script counts as completing it.
    EXPECT_FALSE(Ins().runFlags & RUN_NOT_COMPLETE);
    // A script without labels (the compiler would not make one): every GOTO fails with 6017.
    ResetInstaller();
    ScriptCompiled bare;
    const std::string text = "GOTO NOWHERE";
    bare.pool.assign(text.begin(), text.end());
    // The texts in the pool end in NUL, and ScriptImageDecode refuses a pool whose last byte is
    // not NUL.
    bare.pool.push_back(0);
    bare.statements.push_back({1, 0});
    ASSERT_EQ(ScriptLoadImage(ScriptImageBuild(bare, Ins().scrambleKey), "t"), 1);
    RunAll();
    EXPECT_EQ(LastBox(), "Line(1): " + NoTextMessage(6017));
}

TEST_F(ScriptFlowTest, ExitWinEndsTheSessionAndEveryExitCompletes)
{
    Ins().runFlags |= RUN_NOT_COMPLETE;
    Load("EXIT WIN\nR = \"no\"\n");
    // 0 means that the script has ended; a line after which the script goes on gives 1.
    EXPECT_EQ(ScriptRunLine(TRUE, nullptr), 0);
    EXPECT_TRUE(DesktopSessionEnded());
    EXPECT_FALSE(Ins().runFlags & RUN_NOT_COMPLETE);
    // Compares the whole list, so a second WM_CLOSE or another message would fail as well.
    EXPECT_EQ(Posts(), std::vector<UINT>({WM_CLOSE}));
    EXPECT_FALSE(HasVar("R"));
}

// PathCheck takes a path and whether it must be a full one, returns 1 or 0, and shows its own
// warning when it refuses.
TEST_F(ScriptFlowTest, ThePathCheckRefusesWithItsWarning)
{
    struct Case {
        const char* path;
        BOOL full;
        const char* warning;  // null: valid
    };
    // There are two messages. A path without a drive, or with a drive but no backslash after it,
    // is "not a legal full pathname" when a full one is asked for; "FOTREL\PLUG_IN" passes because
    // it is not. The other refusals say "invalid pathname". Names follow the 8.3 rule: "12345678"
    // and "ABCDEFGH.XYZ" just fit, while nine characters, a four-letter extension, an empty name
    // or a second dot do not.
    const Case cases[] = {
        {"C:\\FOTREL\\PLUG_IN", TRUE, nullptr},
        {"c:\\readme.txt", TRUE, nullptr},
        {"C:\\12345678\\ABCDEFGH.XYZ", TRUE, nullptr},
        {"FOTREL\\PLUG_IN", FALSE, nullptr},
        {"FOTREL", TRUE, "'FOTREL' is not a legal full pathname."},
        {"C:FOTREL", TRUE, "'C:FOTREL' is not a legal full pathname."},
        {"C:\\MY DIR", TRUE, "'C:\\MY DIR', invalid pathname."},
        {"C:\\A$B", FALSE, "'C:\\A$B', invalid pathname."},
        {"C:\\A/B", FALSE, "'C:\\A/B', invalid pathname."},
        {"C:\\A\\\\B", FALSE, "'C:\\A\\\\B', invalid pathname."},
        {"C:\\123456789", FALSE, "'C:\\123456789', invalid pathname."},
        {"C:\\NAME.ABCD", FALSE, "'C:\\NAME.ABCD', invalid pathname."},
        {"C:\\.EXT", FALSE, "'C:\\.EXT', invalid pathname."},
        {"C:\\A.B.C", FALSE, "'C:\\A.B.C', invalid pathname."},
        {"Q:\\DIR", TRUE, "'Q:\\DIR', invalid pathname."},
        {"1:\\DIR", FALSE, "'1:\\DIR', invalid pathname."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The installer is not reset between these rows, so the last warning has to go before the
        // boxes are counted.
        Boxes().clear();
        EXPECT_EQ(PathCheck(c.path, c.full), c.warning ? 0 : 1);
        if (c.warning) {
            ASSERT_EQ(Boxes().size(), 1u);
            EXPECT_EQ(Boxes()[0].text, c.warning);
            EXPECT_EQ(Boxes()[0].style, INS_MB_ICONEXCLAMATION);
        } else {
            EXPECT_TRUE(Boxes().empty()) << LastBox();
        }
        EXPECT_FALSE(Posted(WM_CLOSE));  // a warning: the script goes on
    }
}

TEST_F(ScriptFlowTest, FreeSpaceIsInKAndClampedAsTheDriveReportsIt)
{
    diskfree_t info{};
    // Drives count from 1 for A here, so 3 is C; 0 would be the current drive.
    ASSERT_EQ(_dos_getdiskfree(3, &info), 0);
    // The first factor is widened so that the whole product is computed in 64 bits; a large drive
    // would overflow 32.
    const uint64_t bytes = uint64_t(info.avail_clusters) * info.sectors_per_cluster * info.bytes_per_sector;
    EXPECT_EQ(DriveFreeK('C'), DWORD(bytes / 1024));
    EXPECT_EQ(DriveFreeK('c'), DriveFreeK('C'));
    // In K, 2 GB is 2 * 1024 * 1024 = 2097152, and the result must stay below that.
    EXPECT_LT(DriveFreeK('C'), 2u * 1024 * 1024);  // never 2 GB or more
    // A missing drive and a character that is no drive letter both report 0 K, so a script's DISK
    // test for 1 K or more is false for them.
    EXPECT_EQ(DriveFreeK('Q'), 0u);
    EXPECT_EQ(DriveFreeK('?'), 0u);
}
