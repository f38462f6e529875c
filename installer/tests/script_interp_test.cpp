// Tests of the script interpreter: running statements, assignments, the
// string functions, the script errors and the built-in variables.
#include <string>

#include "dos/dos.h"
#include "ins_fixture.h"

using namespace nxins;

// Drives the interpreter with whole statements and inspects what it leaves behind: variables,
// recorded message boxes, posted messages and the log. Text reaches it in two ways. Load takes a
// script whose statements run one at a time, each asking for the next with a posted message, while
// Run executes a single generated statement that posts nothing and is reported as line -1. Flags
// and paths are set in the shared Ins() state before the statement runs, because the interpreter
// reads them from there.
class ScriptInterpTest : public InsTest {};

// Each row is a one-line script and the message it ends with.
TEST_F(ScriptInterpTest, ScriptErrorsStopTheScriptWithTheirNumber)
{
    struct Case {
        std::string script;
        // Zero means the script ends without a message box.
        UINT error;
    };
    // Where a row could fail in two ways it also fixes which check comes first: N# = 0x1G is
    // refused as a bad word with 6015, while N# = 1 * 2 has sound tokens and fails on the operator
    // with 6029.
    const Case cases[] = {
        {"WINDIR = \"C:\\\"", 6016},  // reserved words
        {"CONFIG = \"1\"", 0},        // (only CONFIG.SYS is)
        {"STRSTR = \"a\"", 6016},
        {"BUFFER = \"a\"", 6016},
        {"FILE_ = \"a\"", 0},
        {std::string(31, 'V') + " = \"a\"", 6014},  // 30 characters at most
        {std::string(30, 'V') + " = \"a\"", 0},
        {"1X = \"a\"", 6015},  // the token reader refuses the word
        {"_A = \"a\"", 6015},  // a variable begins with a letter
        {"\"A\" = \"a\"", 6015},
        {"\"WINDIR\" = \"a\"", 6015},  // a quoted string is no reserved word either
        {"= \"a\"", 6015},
        {"5 = \"a\"", 6015},
        {"A = \"x\" \"y\"", 6029},  // "+" between values
        {"A = \"x\" - \"y\"", 6029},
        {"A = \"x\" +", 6002},  // a value after "+"
        {"A = 5", 6011},        // a number is no string value
        {"A = N#", 6011},
        {"N# = 1 * 2", 6029},
        {"N# = \"1\"", 6011},
        {"N# = 1 +", 6002},
        {"N# = 0x1G", 6015},
        {"A = STRNCPY \"abc\" MIDDLE 1", 6015},
        {"A = STRNCPY \"abc\" FIRST", 6002},
        {"A = STRNCPY \"abc\" FIRST X", 6011},
        {"A = STRSTR \"abc\"", 6002},
        {"A = STRLWR", 6002},
        {"A = STRUPR 12", 6011},
        {"NEW SHORTCUT \"a\"", 6015},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // Each failing row expects exactly one box, so what the row before left behind has to go
        // first.
        ResetInstaller();
        Load("\n" + c.script + "\n");  // on line 2
        const int16_t result = RunAll();
        if (!c.error) {
            // The streamed text is evaluated only when the expectation fails, so Boxes()[0] is not
            // read from an empty list.
            EXPECT_TRUE(Boxes().empty()) << Boxes()[0].text;
            continue;
        }
        EXPECT_EQ(result, 0);
        // An assertion, because the lines below index the first box.
        ASSERT_EQ(Boxes().size(), 1u);
        EXPECT_EQ(Boxes()[0].text, "Line(2): " + NoTextMessage(c.error));
        EXPECT_EQ(Boxes()[0].caption, "Norix Installer");
        EXPECT_EQ(Boxes()[0].style, INS_MB_ICONSTOP);
        // A script error ends the run by posting WM_CLOSE in place of the request for the next
        // statement.
        EXPECT_TRUE(Posted(WM_CLOSE));
        EXPECT_FALSE(Posted(INSMSG_NEXT_STATEMENT));
    }
}

// One call runs one statement and posts the request for the next. The end is noticed only by the
// call after the last statement, which returns 0, posts WM_CLOSE and clears RUN_NOT_COMPLETE.
TEST_F(ScriptInterpTest, StatementsRunOnePerPostedMessageToTheEnd)
{
    // Set beforehand so that its clearing at the end can be seen.
    Ins().runFlags |= RUN_NOT_COMPLETE;
    Load("A = \"1\"\nB = \"2\"\n");
    EXPECT_EQ(ScriptRunLine(TRUE, nullptr), 1);
    EXPECT_EQ(Posts(), std::vector<UINT>({INSMSG_NEXT_STATEMENT}));
    EXPECT_EQ(Var("A"), "1");
    EXPECT_FALSE(HasVar("B"));
    EXPECT_EQ(ScriptRunLine(TRUE, nullptr), 1);
    EXPECT_EQ(ScriptRunLine(TRUE, nullptr), 0);  // past the last statement
    // The list was not cleared in between, so it shows all three calls. B is the last statement
    // and still asks for another.
    EXPECT_EQ(Posts(), std::vector<UINT>({INSMSG_NEXT_STATEMENT, INSMSG_NEXT_STATEMENT, WM_CLOSE}));
    EXPECT_FALSE(Ins().runFlags & RUN_NOT_COMPLETE);
    EXPECT_EQ(Var("B"), "2");
}

// With WAIT_MODAL set the statement itself still runs and returns 1, but the script does not
// request its next step.
TEST_F(ScriptInterpTest, AModalWaitPostsNothing)
{
    Load("A = \"1\"\n");
    Ins().waitFlags |= WAIT_MODAL;
    EXPECT_EQ(ScriptRunLine(TRUE, nullptr), 1);
    EXPECT_TRUE(Posts().empty());
}

TEST_F(ScriptInterpTest, GeneratedStatementsLeaveTheScriptWhereItWas)
{
    Load("A = \"1\"\nB = \"2\"\n");
    ASSERT_EQ(ScriptRunLine(TRUE, nullptr), 1);
    // Drops the request posted by the loaded statement, so an empty list below speaks for Run
    // alone.
    Posts().clear();
    // Leaves a reader halfway, with X taken and Y still to come. Run reads its own text in between
    // and has to restore this position.
    ScriptReadBegin("X Y");
    ScriptToken t;
    ScriptNextToken(t, true);
    EXPECT_EQ(Run("C = \"3\""), 1);
    EXPECT_TRUE(Posts().empty());
    EXPECT_EQ(Ins().current, 0);
    EXPECT_EQ(Var("C"), "3");
    ScriptNextToken(t, true);  // the interrupted reader goes on where it was
    EXPECT_STREQ(t.text, "Y");
}

TEST_F(ScriptInterpTest, SkippedBranchesCompleteWithoutEffect)
{
    // While a skip flag is set, ordinary statements return 1 without acting, so a branch not taken
    // can hold a GOTO to a label that does not exist.
    Ins().runFlags |= RUN_SKIP_IF;
    EXPECT_EQ(Run("A = \"1\""), 1);
    EXPECT_FALSE(HasVar("A"));
    EXPECT_EQ(Run("GOTO X"), 1);  // passed over too
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(Run("ENDIF"), 0);  // the statements that end a skip do run: no IF is open
    EXPECT_EQ(Boxes().size(), 1u);
    // A plain assignment, which also drops RUN_SKIP_IF, so only the SWITCH skip is in force from
    // here.
    Ins().runFlags = RUN_SKIP_SWITCH;
    EXPECT_EQ(Run("IF A"), 1);
    Boxes().clear();
    EXPECT_EQ(Run("ENDSWITCH"), 0);  // no SWITCH is open
    EXPECT_EQ(Boxes().size(), 1u);
}

TEST_F(ScriptInterpTest, StringAssignmentsConcatenateValues)
{
    EXPECT_EQ(Run("A = B"), 1);
    EXPECT_EQ(Var("A"), "");  // no variable B: the empty text
    EXPECT_EQ(Run("A = \"x\" + B + \"y\""), 1);
    EXPECT_EQ(Var("A"), "xy");
    // The right side is worked out in full before A is stored: both uses of A still read "xy".
    // Clearing the target first would give "-".
    EXPECT_EQ(Run("A = A + \"-\" + A"), 1);
    EXPECT_EQ(Var("A"), "xy-xy");
    EXPECT_EQ(Run("E ="), 1);
    EXPECT_EQ(Var("E"), "");
    EXPECT_EQ(Run("F IS \"any word between\""), 1);
    EXPECT_EQ(Var("F"), "any word between");
    EXPECT_EQ(Run("SRCDIR = \"D:\\SRC\\\""), 1);  // assignable, unlike WINDIR
    EXPECT_EQ(Var("SRCDIR"), "D:\\SRC\\");
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(ScriptInterpTest, ALongValueIsCutTo127WithAWarning)
{
    const std::string a(100, 'a'), b(100, 'b');
    // 100 + 100 + 1 characters are offered and 127 fit: all of a, then 27 of b.
    EXPECT_EQ(Run(("A = \"" + a + "\" + \"" + b + "\" + \"c\"").c_str()), 1);
    EXPECT_EQ(Var("A"), a + std::string(27, 'b'));  // and the "c" is never reached
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "Line(-1): " + NoTextMessage(6009));
    // The warning style and the missing WM_CLOSE set this apart from a script error: the cut value
    // is kept and the script goes on.
    EXPECT_EQ(Boxes()[0].style, INS_MB_ICONEXCLAMATION);
    EXPECT_FALSE(Posted(WM_CLOSE));

    // The token reader cuts a 200-character string to 127 first: no warning.
    Boxes().clear();
    EXPECT_EQ(Run(("L = \"" + std::string(200, 'z') + "\"").c_str()), 1);
    EXPECT_EQ(Var("L"), std::string(127, 'z'));
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(ScriptInterpTest, NumericAssignmentsComputeLeftToRightIn16Bits)
{
    EXPECT_EQ(Run("M# = 3"), 1);
    // 16 + 5 - 3 = 18, taken from left to right.
    EXPECT_EQ(Run("N# = 0x10 + 5 - M#"), 1);
    EXPECT_EQ(Number("N#"), 18);
    EXPECT_EQ(Run("W# = 32767 + 1"), 1);
    EXPECT_EQ(Number("W#"), -32768);
    // 0xFFFF is read as -1, so this is 0 - 1 = -1, then -1 - (-1) = 0.
    EXPECT_EQ(Run("D# = 0 - 1 - 0xFFFF"), 1);
    EXPECT_EQ(Number("D#"), 0);
    EXPECT_EQ(Run("Z# ="), 1);
    EXPECT_EQ(Number("Z#"), 0);
    EXPECT_EQ(Run("U# = UNSET# + 2"), 1);
    EXPECT_EQ(Number("U#"), 2);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(ScriptInterpTest, StringFunctions)
{
    struct Case {
        // Matters for STRNCPY with FIRST, which overwrites the start of the old value: "ab" over
        // "123456" leaves "ab3456". For the other functions the old value has no influence.
        const char* before;  // the variable's old value
        const char* statement;
        const char* after;
    };
    const Case cases[] = {
        // Script text is OEM (0x8E, 0x84: A and a umlaut); the result is ANSI.
        {"", "R = STRLWR \"MiXeD \x8E\"", "mixed \xE4"},
        {"", "R = STRUPR \"MiXeD \x84\"", "MIXED \xC4"},
        {"", "R = STRSTR \"C:\\DIR\\FILE\" \"\\F\"", "\\FILE"},
        {"", "R = STRSTR \"abc\" \"x\"", ""},
        {"", "R = STRPBRK \"name.ext\" \"./\"", ".ext"},
        {"", "R = STRPBRK \"name\" \"./\"", ""},
        {"", "R = STRSPN \"  \\\\x\" \" \\\"", "x"},
        {"", "R = STRSPN \"abc\" \"xyz\"", "abc"},
        {"123456", "R = STRNCPY \"abcdef\" FIRST 2", "ab3456"},
        {"12", "R = STRNCPY \"abcdef\" FIRST 4", "abcd"},
        {"123456", "R = STRNCPY \"ab\" FIRST 4", "ab"},  // a shorter than n gives a
        {"123456", "R = STRNCPY \"abcdef\" FIRST 0", "123456"},
        {"123456", "R = STRNCPY \"abcdef\" FIRST 0xFFFF", ""},  // n < 0: empty
        {"", "R = STRNCPY \"abcdef\" FROM 2", "cdef"},
        {"", "R = STRNCPY \"abcdef\" FROM 6", ""},
        {"old", "R = STRNCPY \"abcdef\" FROM 7", ""},  // beyond the end: empty
        {"old", "R = STRNCPY \"abcdef\" FROM 0xFFFF", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        ScriptSetString("R", c.before);
        EXPECT_EQ(Run(c.statement), 1);
        EXPECT_EQ(Var("R"), c.after);
    }
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(ScriptInterpTest, ProductNameAndRemovableSourceFollowTheirVariables)
{
    EXPECT_EQ(Run("PRODNAME = \"Suite \" + \"1.0\""), 1);
    EXPECT_STREQ(Ins().productName, "Suite 1.0");
    EXPECT_EQ(Run("SRCDIR = \"C:\\\""), 1);
    // The flag is derived from the drive in SRCDIR, here a fixed one.
    EXPECT_FALSE(Ins().optionFlags & OPT_SOURCE_REMOVABLE);
    // Drive A has to exist as a directory under Root before it can count as removable; the
    // assertion below confirms it before the script relies on it.
    std::filesystem::create_directories(Root() / "A");
    ASSERT_EQ(GetDriveType(0), DRIVE_REMOVABLE);
    EXPECT_EQ(Run("SRCDIR = \"A:\\\""), 1);
    EXPECT_TRUE(Ins().optionFlags & OPT_SOURCE_REMOVABLE);
}

TEST_F(ScriptInterpTest, StatementsAreLoggedCutAt63Characters)
{
    WriteDosFile("C:\\INSTALL.LOG", {});
    lstrcpy(Ins().logPath, "C:\\INSTALL.LOG");
    Ins().optionFlags |= OPT_LOG;
    const std::string longValue(70, 'x');
    Load("\n\nA = \"" + longValue + "\"\n");
    EXPECT_EQ(ScriptRunLine(TRUE, nullptr), 1);
    EXPECT_EQ(Run("B = \"generated\""), 1);
    const std::vector<BYTE> log = ReadDosFile("C:\\INSTALL.LOG");
    // The opening A = " takes 5 of the 63 characters, so 58 of the 70 x remain and the closing
    // quote is lost.
    const std::string expected =
        "   3: " + ("A = \"" + longValue).substr(0, 63) + "\r\n" + "****: B = \"generated\"\r\n";
    EXPECT_EQ(std::string(log.begin(), log.end()), expected);
}

// A log path alone is not enough: without OPT_LOG the file is not even created.
TEST_F(ScriptInterpTest, NothingIsLoggedWithoutTheSwitch)
{
    lstrcpy(Ins().logPath, "C:\\INSTALL.LOG");
    EXPECT_EQ(Run("B = \"x\""), 1);
    OFSTRUCT ofs{};
    // OF_EXIST only tests for the file, so HFILE_ERROR means it is missing.
    EXPECT_EQ(OpenFile("C:\\INSTALL.LOG", &ofs, OF_EXIST), HFILE_ERROR);
}

TEST_F(ScriptInterpTest, BuiltInVariablesComeFirstInTheirOrder)
{
    lstrcpy(Ins().srcDir, "A:\\");
    // 4 planes of 1 bit give 2 to the power of 4, the 16 colours expected in DISPTYPE.
    Ins().screenPlanes = 4;
    Ins().screenBitsPixel = 1;
    ASSERT_EQ(ScriptInitVariables(), 1);
    const char* names[] = {"WINDIR",   "WINSYSDIR", "WININI",   "SRCDIR",    "STARTDIR", "SELFNAME",
                           "USERNAME", "COMPNAME",  "DISPTYPE", "TARGETDIR", "BOOTDIR"};
    // Read by index, because a lookup by name would succeed in any order.
    for (int16_t i = 0; i < 11; ++i) EXPECT_STREQ(ScriptStringVarAt(i)->name, names[i]);
    EXPECT_EQ(Var("WINDIR"), "C:\\WINDOWS\\");
    EXPECT_EQ(Var("WINSYSDIR"), "C:\\WINDOWS\\SYSTEM\\");
    EXPECT_EQ(Var("WININI"), "C:\\WINDOWS\\WIN.INI");
    EXPECT_EQ(Var("SRCDIR"), "A:\\");
    EXPECT_EQ(Var("STARTDIR"), "A:\\");
    EXPECT_EQ(Var("SELFNAME"), "");
    EXPECT_EQ(Var("DISPTYPE"), "16");
    EXPECT_EQ(Var("BOOTDIR"), "C:\\");

    InsStateReset();
    ASSERT_EQ(ScriptInitVariables(), 1);
    EXPECT_EQ(Var("DISPTYPE"), "256");
}

TEST_F(ScriptInterpTest, VariablesGrowPastTheirFirstBlock)
{
    for (int i = 0; i < 40; ++i)
        ScriptSetString(("V" + std::to_string(i)).c_str(), std::to_string(i).c_str());
    // Checked again after all 40 are stored, since growing the block must not lose the earlier
    // ones.
    for (int i = 0; i < 40; ++i) EXPECT_EQ(Var(("V" + std::to_string(i)).c_str()), std::to_string(i));
    EXPECT_EQ(Ins().stringVars.capacity, 48);
    EXPECT_EQ(Run("v1 = \"lower\""), 1);  // names are case-sensitive
    EXPECT_EQ(Var("V1"), "1");
}

TEST_F(ScriptInterpTest, TheKeywordTableHasItsOrder)
{
    const auto keywords = ScriptKeywords();
    // Asserted first because fixed positions are indexed below.
    ASSERT_EQ(keywords.size(), 43u);
    EXPECT_STREQ(keywords.front().name, "CALL");
    EXPECT_STREQ(keywords[6].name, "EDIT");
    EXPECT_STREQ(keywords[36].name, "IF");
    EXPECT_STREQ(keywords.back().name, "ENDSWITCH");
    // X stands where "=" would, as IS does in another test. No value follows it, so the variable
    // goto becomes empty.
    EXPECT_EQ(Run("goto X"), 1);  // keywords are exact: this is an assignment
    EXPECT_EQ(Var("goto"), "");
}
