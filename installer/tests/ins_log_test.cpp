// Tests of INSTALL.LOG: its start and header, too little space, the lines of
// the run, the INI files appended at the end, and a failed write shown once.
#include <string>

#include "dos/dos.h"
#include "ins_fixture.h"

using namespace nxins;

class InsLogTest : public InsTest {
protected:
    std::string Log()
    {
        const std::vector<BYTE> b = ReadDosFile("C:\\TEMP\\INSTALL.LOG");
        return std::string(b.begin(), b.end());
    }
    bool Has(const std::string& text, const std::string& part)
    {
        return text.find(part) != std::string::npos;
    }
};

TEST_F(InsLogTest, TheLogStartsWithItsHeader)
{
    ASSERT_GE(ScriptSetString("SRCDIR", "A:\\"), 0);
    _mkdir("C:\\WINDOWS\\TWAIN");   // the first start lays it out with the test source
    WriteDosFile("C:\\WINDOWS\\TWAIN\\A.DS", {'x'});
    WriteDosFile("C:\\WINDOWS\\TWAIN\\SOURCE.DS", {'y', 'z'});
    ASSERT_EQ(_dos_setfileattr("C:\\WINDOWS\\TWAIN\\SOURCE.DS", _A_RDONLY | _A_HIDDEN), 0);
    WriteDosFile("C:\\TEMP\\INSTALL.LOG", std::vector<BYTE>(5000, 'o'));  // an old log is replaced
    LogStart();
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "Installation log file C:\\TEMP\\INSTALL.LOG is initialized.");
    EXPECT_STREQ(Ins().logPath, "C:\\TEMP\\INSTALL.LOG");
    const std::string log = Log();
    EXPECT_EQ(log.rfind("Installer v1.8\r\nWin 3.1\r\nDevice Capability:\r\n", 0), 0u) << log;
    // Twenty capabilities on one line, the last without its blank.
    const size_t caps = log.find("Device Capability:\r\n") + 20;
    const std::string line = log.substr(caps, log.find("\r\n", caps) - caps);
    EXPECT_EQ(std::count(line.begin(), line.end(), ' '), 19) << line;
    EXPECT_NE(line.back(), ' ');
    EXPECT_TRUE(Has(log, "\r\nRaster, Curve, Line, Polygon, Text: 0x"));
    EXPECT_TRUE(Has(log, "\r\n\r\nDisk space:\r\nC: "));
    EXPECT_FALSE(Has(log, "\r\nA: "));  // removable drives are left out
    EXPECT_TRUE(Has(log, "\r\n\r\nInstalled from : A:\\\r\n"));
    EXPECT_TRUE(Has(log, "Files in Windows:\r\n"));
    EXPECT_TRUE(Has(log, "Files in Windows System:\r\n"));
    EXPECT_TRUE(Has(log, "  SYSTEM\t       0 "));
    EXPECT_TRUE(Has(log, "  TWAIN\t\t       0 "));  // a name shorter than 6 gets a second tab
    EXPECT_TRUE(Has(log, "  <DIR>\r\n"));
    EXPECT_TRUE(Has(log, "Files in TWAIN:\r\n"));
    EXPECT_TRUE(Has(log, "  A.DS\t\t       1 "));
    EXPECT_TRUE(Has(log, "  SOURCE.DS\t       2 "));
    EXPECT_TRUE(Has(log, "  RH\r\n"));
    EXPECT_TRUE(Has(log, "  __\r\n"));
    EXPECT_TRUE(Has(log, "\r\n--------- Run time information ---------\r\n"));
    EXPECT_FALSE(Has(log, "ooooo"));

    // The run's lines follow: statements by their line, generated ones with "****".
    Ins().optionFlags |= OPT_LOG;
    Load("A = \"1\"\n\nB = \"2\"\n");
    RunAll();
    Run("SELECT STYLE PARA3");
    const std::string after = Log();
    EXPECT_TRUE(Has(after, "   1: A = \"1\"\r\n   3: B = \"2\"\r\n****: SELECT STYLE PARA3\r\n")) << after;
    // Events of the statements: a directory made, a file deleted.
    Run("MKDIR \"C:\\LOGGED\"");
    WriteDosFile("C:\\LOGGED\\X.TMP", {'x'});
    Run("DELETE \"C:\\LOGGED\\*.TMP\"");
    EXPECT_TRUE(Has(Log(), "****: DELETE \"C:\\LOGGED\\*.TMP\"\r\n  Delete C:\\LOGGED\\X.TMP OK\r\n")) << Log();
}

TEST_F(InsLogTest, TooLittleSpaceKeepsNoLog)
{
    DosDriveControls('C').quota = 1000;
    LogStart();
    DosDriveControls('C').quota = -1;
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "Space of user's temp directory is not enough to keep log file.");
    EXPECT_STREQ(Ins().logPath, "");
    LogPrintf("nothing\r\n");
    EXPECT_EQ(Boxes().size(), 1u);
    EXPECT_TRUE(ReadDosFile("C:\\TEMP\\INSTALL.LOG").empty());
}

TEST_F(InsLogTest, AFailedWriteIsShownOnceAndEndsTheLog)
{
    LogStart();
    ASSERT_EQ(_dos_setfileattr("C:\\TEMP\\INSTALL.LOG", _A_RDONLY), 0);
    Boxes().clear();
    LogPrintf("one\r\n");
    LogPrintf("two\r\n");
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "Write log file failed.");
    EXPECT_STREQ(Ins().logPath, "");
}

TEST_F(InsLogTest, TheEndAppendsTheInstallationsIniFiles)
{
    ASSERT_GE(ScriptSetString("TARGETDIR", "C:\\FOTREL\\"), 0);
    const std::string ini = "[IMPORT]\r\nIM1=Screen...;PLUG_IN\\FRGRAB.EXE;FRGRAB;1\r\nLast=ab";
    WriteDosFile("C:\\FOTREL\\FOTREL.INI", std::vector<BYTE>(ini.begin(), ini.end()));
    WriteDosFile("C:\\WINDOWS\\PIXORA.INI", {'[', 'P', ']', '\r', '\n'});
    LogStart();
    LogAppendIniFiles();
    const std::string log = Log();
    EXPECT_TRUE(Has(log,
                    "\r\n\r\n------- C:\\FOTREL\\FOTREL.INI ------- \r\n  [IMPORT]\r\n"
                    "  IM1=Screen...;PLUG_IN\\FRGRAB.EXE;FRGRAB;1\r\n  Last=a\r\n"))
        << log;  // each line loses its last character: the line end, or the text's own at the end
    EXPECT_FALSE(Has(log, "GALLEX.INI"));  // a file that cannot be opened is left out
    EXPECT_TRUE(Has(log, "------- C:\\WINDOWS\\PIXORA.INI ------- \r\n  [P]\r\n"));
    // Without "/d" nothing is written at all.
    ResetInstaller();
    dos_remove("C:\\TEMP\\INSTALL.LOG");
    LogAppendIniFiles();
    LogPrintf("nothing\r\n");
    EXPECT_TRUE(ReadDosFile("C:\\TEMP\\INSTALL.LOG").empty());
    EXPECT_TRUE(Boxes().empty());
}
