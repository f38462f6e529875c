// Tests of declarations and chaining: FILE, SECTION and DISK records, and
// CHAIN and EXITCHAIN through the save file, with the disk prompt.
#include <string>

#include "dos/dos.h"
#include "ins_fixture.h"

using namespace nxins;

namespace {

std::vector<BYTE> Image(std::string_view source)
{
    ScriptCompiled compiled;
    std::vector<ScriptCompileError> errors;
    EXPECT_TRUE(ScriptCompileSource(source, compiled, errors)) << (errors.empty() ? "" : errors[0].message);
    return ScriptImageBuild(compiled, SCRIPT_KEY_DEFAULT);
}

std::string Value(WORD pos)
{
    char value[128];
    DeclReadPoolValue(pos, value, sizeof value);
    return value;
}

}  // namespace

class ScriptDeclTest : public InsTest {
protected:
    void SetUp() override
    {
        InsTest::SetUp();
        ASSERT_EQ(_mkdir("C:\\SRC"), 0);
        ASSERT_GE(ScriptSetString("SRCDIR", "C:\\SRC\\"), 0);
        ASSERT_GE(ScriptSetString("SELFNAME", "C:\\SRC\\~nxins.tmp"), 0);
    }
    std::string LastBox() const { return Boxes().empty() ? "<none>" : Boxes().back().text; }
    bool Exists(const char* path)
    {
        WORD attributes = 0;
        return _dos_getfileattr(path, &attributes) == 0;
    }
};

TEST_F(ScriptDeclTest, FilesSectionsAndDisksAreRecorded)
{
    Load("DIR = \"C:\\FOTREL\\\"\n"
         "EDITOR FILE DIR\n"  // the path is kept as a token, read again with its variable
         "HELP FILE \"FRHELP.DLL\" 2 4 \"the help hook\" 7\n"
         "PLUGINS SECTION \"PLUG_IN\\\" 300 \"Plug-ins\"\n"
         "FILE \"FRTWAIN.EXE\" 1\n"
         "FILE \"FRGRAB.EXE\" 0x3\n"
         "ENDSEC\n"
         "EMPTY SECTION\n"
         "ENDSEC\n"
         "1 DISK \"Program disk\"\n"
         "0x2 DISK LABEL2\n"
         "LABEL2 = \"Second disk\"\n");
    RunAll();
    ASSERT_TRUE(Boxes().empty()) << LastBox();
    ASSERT_EQ(Ins().fileDecls.count, 4);
    const ScriptFileDecl* editor = DeclFileAt(DeclFindFile("EDITOR", false));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(Value(editor->pathPos), "C:\\FOTREL\\");  // the first value of the path
    EXPECT_EQ(editor->firstDisk, 0);
    const ScriptFileDecl* help = DeclFileAt(DeclFindFile("HELP", false));
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(Value(help->pathPos), "FRHELP.DLL");
    EXPECT_EQ(help->firstDisk, 2);
    EXPECT_EQ(help->lastDisk, 4);
    EXPECT_EQ(Value(help->textPos), "the help hook");
    EXPECT_EQ(help->number, 7);

    const ScriptSectionDecl* plugins = DeclSectionAt(DeclFindSection("PLUGINS", false));
    ASSERT_NE(plugins, nullptr);
    EXPECT_EQ(Value(plugins->prefixPos), "PLUG_IN\\");
    EXPECT_EQ(plugins->sizeK, 300);
    EXPECT_EQ(Value(plugins->captionPos), "Plug-ins");
    EXPECT_EQ(plugins->firstMember, 2);
    EXPECT_EQ(plugins->lastMember, 3);
    EXPECT_STREQ(DeclFileAt(2)->name, "");  // the members have no names
    EXPECT_EQ(DeclFileAt(3)->firstDisk, 3);
    EXPECT_EQ(DeclFileAt(3)->lastDisk, 3);
    const ScriptSectionDecl* empty = DeclSectionAt(DeclFindSection("EMPTY", false));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->firstMember, -1);
    EXPECT_EQ(empty->lastMember, -1);

    ASSERT_EQ(Ins().diskDecls.count, 2);
    EXPECT_EQ(Value(DeclDiskAt(DeclFindDisk(1))->labelPos), "Program disk");
    EXPECT_EQ(Value(DeclDiskAt(DeclFindDisk(2))->labelPos), "Second disk");  // read again, with its variable
    EXPECT_EQ(DeclFindDisk(3), -1);
}

TEST_F(ScriptDeclTest, DeclarationErrors)
{
    struct Case {
        const char* script;
        UINT error;
    };
    const Case cases[] = {
        {"FILE \"X.EXE\"\n", 6001},                       // outside a SECTION
        {"A FILE \"X.EXE\" 4 2\n", 6003},                 // last disk before the first
        {"A FILE \"X.EXE\" 2 4\n", 0},
        {"A FILE\n", 6002},
        {"A FILE \"X.EXE\"\nA SECTION\n", 6020},           // a SECTION named like a FILE
        {"ENDSEC\n", 6036},
        {"S SECTION\nENDSEC\nENDSEC\n", 6036},
        {"NAME DISK \"Label\"\n", 6011},                   // a disk is a number
        {"1 DISK\n", 6002},
        {"S SECTION\nS SECTION \"P\\\"\nENDSEC\n", 0},     // the same name: the record again
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        ResetInstaller();
        Load(c.script);
        RunAll();
        if (c.error)
            EXPECT_EQ(LastBox(), "Line(" + LastBox().substr(5, LastBox().find(')') - 5) + "): " + NoTextMessage(c.error));
        else
            EXPECT_TRUE(Boxes().empty()) << LastBox();
    }
    EXPECT_EQ(Ins().sectionDecls.count, 1);  // the last row declared S twice
}

TEST_F(ScriptDeclTest, ChainRunsTheOtherScriptAtItsLabelAndComesBack)
{
    WriteDosFile("C:\\SRC\\NEXT.INF",
                 Image("R = R + \" skipped\"\n:START\nR = R + \" next\"\nOWN FILE \"OWN.EXE\"\nIF OWN2 == \"\"\n"
                       "EXITCHAIN\nR = R + \" never\"\n"));
    Load("R = \"first\"\nBASE FILE \"BASE.EXE\"\n1 DISK \"Disk 1\"\nCHAIN \"NEXT.INF\" FROM \"Disk 1\" AT START\n"
         "R = R + \" back\"\n");
    RunAll();
    ASSERT_TRUE(Boxes().empty()) << LastBox();
    EXPECT_EQ(Var("R"), "first next back");
    EXPECT_FALSE(Ins().runFlags & RUN_CHAIN);
    // The chained script's declarations went with it; the save file too.
    EXPECT_EQ(Ins().fileDecls.count, 1);
    EXPECT_EQ(DeclFindFile("OWN", false), -1);
    EXPECT_EQ(DeclFindFile("BASE", false), 0);
    EXPECT_FALSE(Exists("C:\\SRC\\~NXSCRPT.TMP"));
    EXPECT_EQ(Ins().chain.savePath[0], 0);
}

TEST_F(ScriptDeclTest, AChainedScriptSeesOnlyItsOwnRecordsAsItsOwn)
{
    WriteDosFile("C:\\SRC\\NEXT.INF", Image("OWN FILE \"OWN.EXE\"\n2 DISK \"Disk 2\"\nX = \"stop\"\n"));
    Load("BASE FILE \"BASE.EXE\"\n1 DISK \"Disk 1\"\nCHAIN \"NEXT.INF\" FROM \"Disk 1\"\n");
    for (int i = 0; i < 6; ++i) ScriptRunLine(TRUE, nullptr);  // three statements, then three chained ones
    ASSERT_TRUE(Ins().runFlags & RUN_CHAIN);
    EXPECT_EQ(Var("X"), "stop");
    EXPECT_EQ(DeclFindFile("BASE", false), 0);
    EXPECT_EQ(DeclFindFile("BASE", true), -1);  // the chaining script's: a COPY of it is 6025
    EXPECT_EQ(DeclFindFile("OWN", true), 1);
    EXPECT_EQ(DeclFindDisk(1), -1);
    EXPECT_EQ(DeclFindDisk(2), 1);
    EXPECT_TRUE(Exists("C:\\SRC\\~NXSCRPT.TMP"));
    // A second CHAIN while one is active is refused.
    EXPECT_EQ(Run("CHAIN \"NEXT.INF\" FROM \"Disk 1\""), 0);
    EXPECT_EQ(LastBox().substr(LastBox().find(':') + 2), NoTextMessage(6026));
}

TEST_F(ScriptDeclTest, ChainErrors)
{
    struct Case {
        const char* script;
        UINT error;
    };
    const Case cases[] = {
        {"EXITCHAIN\n", 6015},
        {"CHAIN \"\" FROM \"Disk\"\n", 6019},
        {"CHAIN \"NEXT.INF\"\n", 6002},
        {"CHAIN \"NEXT.INF\" FROM \"Disk\" AT NOLABEL\n", 6017},
        {"CHAIN \"NEXT.INF\" FROM \"Disk\" SKIP BEYOND\n", 6015},
    };
    WriteDosFile("C:\\SRC\\NEXT.INF", Image("X = \"1\"\n"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        ResetInstaller();
        ScriptSetString("SRCDIR", "C:\\SRC\\");
        Load(c.script);
        RunAll();
        EXPECT_EQ(LastBox().substr(LastBox().find(':') + 2), NoTextMessage(c.error));
    }
}

TEST_F(ScriptDeclTest, AMissingScriptAsksForItsDiskAndSkipLeavesTheSourceAsItWas)
{
    // No window to show the prompt in: the prompt's loop ends at once, as when the installer closes.
    Load("CHAIN \"GONE.INF\" FROM \"Disk 2\" SKIP\nR = \"went on\"\n");
    Ins().mainWindow = HWND{};
    PostQuitMessage(0);
    EXPECT_EQ(ScriptRunLine(TRUE, nullptr), 0);  // the prompt was refused: the statement fails
    EXPECT_EQ(Var("SRCDIR"), "C:\\SRC\\");
    EXPECT_FALSE(Ins().runFlags & RUN_CHAIN);
    EXPECT_FALSE(Exists("C:\\SRC\\~NXSCRPT.TMP"));
}
