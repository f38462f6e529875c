// Tests of loading and saving compiled scripts and of label jumps.
#include <fstream>
#include <iterator>

#include "dos/dos.h"
#include "ins_fixture.h"
#include "kernel/memory.h"

using namespace nxins;

namespace {

// Loads compiled scripts from files on the DOS drive, saves them again, and moves through them by
// label. Image compiles a source into the bytes of such a file; the tests write these bytes whole,
// cut or altered and then check the return value, the message box and the posted WM_CLOSE. The
// fixture sets SRCDIR, which the loader puts in front of a name when its second argument is TRUE.
// A refused file must leave the script that is already loaded able to run. The jump tests load
// their scripts without a file and look at which statement runs next.
std::vector<BYTE> Image(std::string_view source)
{
    ScriptCompiled compiled;
    std::vector<ScriptCompileError> errors;
    EXPECT_TRUE(ScriptCompileSource(source, compiled, errors));
    return ScriptImageBuild(compiled, SCRIPT_KEY_DEFAULT);
}

// Reads from the file system of the machine that runs the tests, not from the DOS drive. A file
// that cannot be opened gives an empty vector, so the caller has to check for that.
std::vector<BYTE> HostFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

class ScriptFormatTest : public InsTest {
protected:
    void SetUp() override
    {
        InsTest::SetUp();
        ASSERT_EQ(_mkdir("C:\\SRC"), 0);
        // The trailing backslash is needed because the name is appended directly: "C:\SRC\" and
        // "none" become "C:\SRC\none.inf".
        ScriptSetString("SRCDIR", "C:\\SRC\\");
    }
    std::string LastBox() const { return Boxes().empty() ? "<none>" : Boxes().back().text; }
};

TEST_F(ScriptFormatTest, AScriptFromTheBuildLoadsAndRuns)
{
    // SAMPLE.INF is made at build time by the script compiler from tests/data/sample.txt.
    const std::vector<BYTE> built = HostFile(SUITE_BINARY_DIR "/installer/tests/SAMPLE.INF");
    ASSERT_FALSE(built.empty());
    WriteDosFile("C:\\SRC\\INSTALL.INF", built);
    ASSERT_EQ(ScriptLoadCompiled("install", TRUE), 1);
    // -1 stands before the first statement: loading runs nothing by itself.
    EXPECT_EQ(Ins().current, -1);
    // Labels have a table of their own and are not counted among the statements.
    EXPECT_EQ(Ins().statements.count, 4);
    EXPECT_EQ(Ins().labels.count, 2);
    RunAll();
    EXPECT_TRUE(Boxes().empty()) << LastBox();
    EXPECT_EQ(Var("GREETING"), "Hello, Sample Suite");
    EXPECT_EQ(Var("TARGETDIR"), "C:\\SAMPLE\\");
    EXPECT_EQ(Number("COUNT#"), 20);
    EXPECT_TRUE(Posted(WM_CLOSE));
}

TEST_F(ScriptFormatTest, PathsAreBuiltFromTheName)
{
    const std::vector<BYTE> image = Image("A = \"1\"\n");
    WriteDosFile("C:\\SRC\\SETUP.INF", image);
    WriteDosFile("C:\\SRC\\NEXT.SCR", image);
    EXPECT_EQ(ScriptLoadCompiled("setup", TRUE), 1);               // SRCDIR in front, ".inf" added
    EXPECT_EQ(ScriptLoadCompiled("C:\\SRC\\NEXT.SCR", FALSE), 1);  // as given, a dot: no ".inf"
    EXPECT_TRUE(Boxes().empty()) << LastBox();

    // The message shows the finished path, with SRCDIR and the extension added and the case of the
    // name kept.
    EXPECT_EQ(ScriptLoadCompiled("none", TRUE), 0);
    EXPECT_EQ(LastBox(), "Fatal error: Open file 'C:\\SRC\\none.inf' failed");
    EXPECT_EQ(Boxes().back().style, INS_MB_ICONSTOP);
    EXPECT_TRUE(Posted(WM_CLOSE));

    // The message holds the 130 characters alone, without SRCDIR or ".inf": a name this long is
    // refused before a path is built from it.
    const std::string longName(130, 'N');
    EXPECT_EQ(ScriptLoadCompiled(longName.c_str(), TRUE), 0);
    EXPECT_EQ(LastBox(), "Fatal error: Open file '" + longName + "' failed");
}

TEST_F(ScriptFormatTest, AFileShorterThanItsTagOrWithADamagedTagIsNamedInAMessage)
{
    const std::vector<BYTE> tagged = Image("A = \"1\"\n");
    std::vector<BYTE> damaged = tagged;
    damaged[5] ^= 0x20;  // "NorixcWT"
    // The first file is longer than the eight-byte tag but holds other text, the next two are too
    // short to hold a tag, and the last differs from a good script in a single bit. All four must
    // give the same message.
    const std::vector<std::vector<BYTE>> files = {
        {'n', 'o', 't', ' ', 'a', ' ', 's', 'c', 'r', 'i', 'p', 't'},
        {'N', 'o', 'r', 'i', 'x'},  // shorter than the tag
        {},
        damaged,
    };
    for (const std::vector<BYTE>& file : files) {
        SCOPED_TRACE(file.size());
        Boxes().clear();
        // Without this, the WM_CLOSE of the file before would satisfy the check for the next one.
        Posts().clear();
        WriteDosFile("C:\\SRC\\INSTALL.INF", file);
        EXPECT_EQ(ScriptLoadCompiled("install", TRUE), 0);
        EXPECT_EQ(LastBox(),
                  "Fatal error: 'C:\\SRC\\install.inf' is damaged: it is not a compiled installation script.");
        EXPECT_EQ(Boxes().back().style, INS_MB_ICONSTOP);
        EXPECT_TRUE(Posted(WM_CLOSE));
    }
}

// Both files have a good tag, so they get past the tag check and fail on their contents, with the
// reading message and not the one about a damaged file.
TEST_F(ScriptFormatTest, ADamagedFileIsRefusedAndTheLoadedScriptStays)
{
    Load("KEPT = \"yes\"\n");
    std::vector<BYTE> cut = Image("A = \"1\"\nB = \"2\"\n");
    // The pool is the last part of the file, so its count now promises three bytes more than there
    // are.
    cut.resize(cut.size() - 3);
    std::vector<BYTE> badOffset = Image("A = \"1\"\n");
    badOffset[12] ^= 0x40;  // the statement's pool offset, now far beyond the pool
    const std::vector<BYTE> empty;

    for (const std::vector<BYTE>* file : {&cut, &badOffset}) {
        Boxes().clear();
        WriteDosFile("C:\\SRC\\BAD.INF", *file);
        EXPECT_EQ(ScriptLoadCompiled("BAD", TRUE), 0);
        EXPECT_EQ(LastBox(), "Fatal error: Reading 'load data' failed");
        EXPECT_TRUE(Posted(WM_CLOSE));
    }
    // Still the one statement of the script with KEPT: a load that fails must not replace the
    // tables.
    EXPECT_EQ(Ins().statements.count, 1);
    RunAll();
    EXPECT_EQ(Var("KEPT"), "yes");
}

// The file itself is good, so the message can come only from the fault set on the drive.
TEST_F(ScriptFormatTest, AShortReadIsReported)
{
    WriteDosFile("C:\\SRC\\INSTALL.INF", Image("A = \"1\"\n"));
    DosDriveControls('C').readFailAt = 10;
    EXPECT_EQ(ScriptLoadCompiled("install", TRUE), 0);
    EXPECT_EQ(LastBox(), "Fatal error: Reading 'load data' failed");
}

TEST_F(ScriptFormatTest, NoMemoryForTheTablesIsReported)
{
    WriteDosFile("C:\\SRC\\INSTALL.INF", Image("A = \"1\"\n:L\n"));
    MemoryFailNthAllocation(2);  // the file buffer succeeds, the statement table does not
    EXPECT_EQ(ScriptLoadCompiled("install", TRUE), 0);
    // Cleared before the checks so that the fault cannot reach later allocations.
    MemoryClearFaults();
    EXPECT_EQ(LastBox(), "Fatal error: Memory allocation failed while load data");
}

TEST_F(ScriptFormatTest, LaterInstallScriptsMustKeepTheFirstSize)
{
    const std::vector<BYTE> first = Image("A = \"1\"\n");
    // One character more in the text makes the file one byte longer, which is all that the size
    // test needs.
    const std::vector<BYTE> other = Image("A = \"12\"\n");
    WriteDosFile("C:\\SRC\\INSTALL.INF", first);
    ASSERT_EQ(ScriptLoadCompiled("install", TRUE), 1);

    // A relative path that begins with "install" is held to the first size.
    ASSERT_EQ(_chdir("C:\\SRC"), 0);
    WriteDosFile("C:\\SRC\\INSTALL2.INF", other);
    // Refused on its size alone, as the contents are a good script; the same file loads below
    // under names that the test does not cover.
    EXPECT_EQ(ScriptLoadCompiled("install2", FALSE), 0);
    EXPECT_EQ(LastBox(), NoTextMessage(6041));
    EXPECT_EQ(Boxes().back().style, INS_MB_ICONSTOP);
    // The check at the end is then about the accepted loads alone.
    Boxes().clear();
    WriteDosFile("C:\\SRC\\INSTALL3.INF", first);
    EXPECT_EQ(ScriptLoadCompiled("install3", FALSE), 1);  // the same size loads
    EXPECT_EQ(ScriptLoadCompiled("INSTALL2", FALSE), 1);  // the test is case-sensitive
    EXPECT_EQ(ScriptLoadCompiled("install2", TRUE), 1);   // SRCDIR in front: another path
    EXPECT_TRUE(Boxes().empty()) << LastBox();
}

// Image scrambles with SCRIPT_KEY_DEFAULT, so equal bytes also show that the save used that key.
// The texts take 8, 5 and 10 bytes with their NULs, 23 in all, so the odd last byte that
// scrambling leaves alone is covered too.
TEST_F(ScriptFormatTest, SavedScriptsLoadBackByteForByte)
{
    const std::vector<BYTE> image = Image("A = \"1\"\n:HERE\nB = \"odd\"\n");
    Load("A = \"1\"\n:HERE\nB = \"odd\"\n");
    ASSERT_EQ(ScriptSaveCompiled("C:\\SAVE.INF"), 1);
    EXPECT_EQ(ReadDosFile("C:\\SAVE.INF"), image);
    // The tables in memory are still plain after the save.
    EXPECT_STREQ(ScriptStatementText(1), "B = \"odd\"");
    // The result is the row in the label table, not a line number.
    EXPECT_EQ(ScriptFindLabel("HERE"), 0);

    // A read-only old file is replaced.
    ASSERT_EQ(_dos_setfileattr("C:\\SAVE.INF", _A_RDONLY), 0);
    EXPECT_EQ(ScriptSaveCompiled("C:\\SAVE.INF"), 1);
    EXPECT_TRUE(Boxes().empty()) << LastBox();
}

TEST_F(ScriptFormatTest, SaveFailuresAreFatal)
{
    Load("A = \"1\"\n");
    EXPECT_EQ(ScriptSaveCompiled("C:\\NODIR\\SAVE.INF"), 0);
    EXPECT_EQ(LastBox(), "Fatal error: Open file 'C:\\NODIR\\SAVE.INF' failed");
    // The path is good this time, so the open succeeds and the failure comes from the write, with
    // a message of its own.
    DosDriveControls('C').shortWriteAt = 12;
    EXPECT_EQ(ScriptSaveCompiled("C:\\SAVE.INF"), 0);
    EXPECT_EQ(LastBox(), "Fatal error: Writing 'C:\\SAVE.INF' failed");
}

TEST_F(ScriptFormatTest, JumpsGoToTheFirstStatementAfterTheLabel)
{
    Load(
        "A = \"1\"\n"  // line 1
        ":MIDDLE\n"    // line 2
        "B = \"2\"\n"  // line 3
        "C = \"3\"\n"  // line 4
        ":LAST\n");    // line 5
    const int16_t middle = ScriptFindLabel("MIDDLE");
    // An ASSERT, because the row is cast to WORD below, where -1 for a missing label would become
    // 65535.
    ASSERT_EQ(middle, 0);
    EXPECT_EQ(ScriptFindLabel("middle"), -1);  // exact, case-sensitive
    EXPECT_EQ(ScriptFindLabel("NONE"), -1);
    ScriptJumpToLabel(WORD(middle));
    // The jump itself runs nothing; it sets the position so that the next call runs B. The 1 says
    // that the script goes on.
    EXPECT_EQ(ScriptRunLine(TRUE, nullptr), 1);
    EXPECT_EQ(Var("B"), "2");
    EXPECT_FALSE(HasVar("A"));

    // A label on the last line leaves nothing after it: the script ends.
    ScriptJumpToLabel(WORD(ScriptFindLabel("LAST")));
    // Emptied so that the comparison below sees only what running off the end posts.
    Posts().clear();
    EXPECT_EQ(ScriptRunLine(TRUE, nullptr), 0);
    EXPECT_EQ(Posts(), std::vector<UINT>({WM_CLOSE}));
}

TEST_F(ScriptFormatTest, AJumpPassesOverEveryStatementOfTheLabelsLine)
{
    // Two statements on line 2 and a label on line 2, written by hand: the
    // compiler makes one statement per line.
    ScriptCompiled c;
    // The length is given because the text holds NULs and would otherwise end at the first. Three
    // statements of 8 bytes and "L" with its NUL make 26.
    const std::string pool = std::string("A = \"1\"\0B = \"2\"\0C = \"3\"\0L\0", 26);
    c.pool.assign(pool.begin(), pool.end());
    c.statements = {{2, 0}, {2, 8}, {3, 16}};
    // Labels are written offset first and then line, the other way round from the statements
    // above.
    c.labels = {{24, 2}};
    const std::vector<BYTE> image = ScriptImageBuild(c, Ins().scrambleKey);
    ASSERT_EQ(ScriptLoadImage(image, "hand"), 1);
    ScriptJumpToLabel(WORD(ScriptFindLabel("L")));
    RunAll();
    EXPECT_FALSE(HasVar("A"));
    EXPECT_FALSE(HasVar("B"));
    EXPECT_EQ(Var("C"), "3");
}

TEST_F(ScriptFormatTest, AScriptWithoutLabelsFindsNone)
{
    Load("A = \"1\"\n");
    EXPECT_EQ(Ins().labels.count, 0);
    EXPECT_EQ(ScriptFindLabel("ANY"), -1);
    ScriptJumpToLabel(0);  // no such row: nothing moves
    // Still before the first statement, so the script would run from its start.
    EXPECT_EQ(Ins().current, -1);
}
