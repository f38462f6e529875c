// Tests of EDIT on fixture files compared with the expected text: PATH with
// AS, INS, DEL and REPLACE in AUTOEXEC.BAT and CONFIG.SYS with the ".ORG"
// backup, another output file, text files, INI entries, missing files, TEST
// mode, long lines, and failed writes that keep the old file.
#include <string>

#include "dialog_steps.h"
#include "dos/dos.h"
#include "ins_fixture.h"
#include "kernel/profile.h"

using namespace nxins;

// Runs EDIT statements on prepared files and compares the results byte for byte. A test writes the
// old file, runs one statement, then reads the result and looks for leftovers. TARGETDIR and
// BOOTDIR must be set before AUTOEXEC or CONFIG is edited, because the paths of both are built
// from them: the new version is completed in TARGETDIR and then takes the boot file's place. The
// last fixture covers the case that opens a dialog, a boot file that does not exist.
class TextEditsTest : public InsTest {
protected:
    void SetUp() override
    {
        InsTest::SetUp();
        // The new version of a boot file is first written into this directory, so it must exist.
        ASSERT_EQ(_mkdir("C:\\SUITE"), 0);
        // The final backslash is needed, because directory and file name are simply joined:
        // without it the path would be C:\SUITECONFIG.SYS.
        ASSERT_GE(ScriptSetString("TARGETDIR", "C:\\SUITE\\"), 0);
        ASSERT_GE(ScriptSetString("BOOTDIR", "C:\\"), 0);
    }
    void Write(const char* path, const std::string& text)
    {
        WriteDosFile(path, std::vector<BYTE>(text.begin(), text.end()));
    }
    std::string Read(const char* path)
    {
        const std::vector<BYTE> b = ReadDosFile(path);
        return std::string(b.begin(), b.end());
    }
    // Tests by attributes alone, so a directory counts as existing too.
    bool Exists(const char* path)
    {
        WORD attributes = 0;
        return _dos_getfileattr(path, &attributes) == 0;
    }
    // The PATH line is indented and in lower case: it must be recognised through a trimmed
    // upper-case copy, while the line written back keeps its own spelling.
    static constexpr const char* AUTOEXEC =
        "@ECHO OFF\r\n  path c:\\windows;c:\\dos\r\nSET TEMP=C:\\TEMP\r\n";
    static constexpr const char* CONFIG =
        "FILES=30\r\nDEVICE=C:\\DOS\\HIMEM.SYS\r\ndevice=c:\\dos\\emm386.exe\r\n";
};

TEST_F(TextEditsTest, EveryFormEditsItsLines)
{
    struct Case {
        const char* what;
        const char* statement;
        const char* file;
        const char* before;  // null: the file does not exist
        const char* after;   // null: the file is not made
    };
    // An existing file is rewritten with CR LF after each line and a final Ctrl-Z (0x1A), and
    // whatever followed an old Ctrl-Z is dropped. A file made new gets its one line and no Ctrl-Z.
    // PATHS=no is no PATH line, because the fifth character has to be a blank or "=".
    const Case cases[] = {
        {"AS appends to the PATH line", "EDIT \"C:\\SUITE\" INTO AUTOEXEC AS", "C:\\AUTOEXEC.BAT", AUTOEXEC,
         "@ECHO OFF\r\n  path c:\\windows;c:\\dos;C:\\SUITE\r\nSET TEMP=C:\\TEMP\r\n\x1A"},
        {"AS after a final ;", "EDIT \"C:\\SUITE\" INTO AUTOEXEC AS", "C:\\AUTOEXEC.BAT", "PATH=C:\\DOS;\r\n",
         "PATH=C:\\DOS;C:\\SUITE\r\n\x1A"},
        {"INS with no PATH line adds one", "EDIT INS \"C:\\SUITE\" INTO AUTOEXEC AS", "C:\\AUTOEXEC.BAT",
         "@ECHO OFF\r\nPATHS=no\r\n", "@ECHO OFF\r\nPATHS=no\r\nPATH=C:\\SUITE\r\n\x1A"},
        {"INS adds a line", "EDIT INS \"LH C:\\SUITE\\TSR.EXE\" INTO AUTOEXEC", "C:\\AUTOEXEC.BAT",
         "@ECHO OFF\n", "@ECHO OFF\r\nLH C:\\SUITE\\TSR.EXE\r\n\x1A"},
        {"DEL drops each line with the word in any case", "EDIT DEL \"emm386\" INTO CONFIG", "C:\\CONFIG.SYS",
         "FILES=30\r\nDEVICE=C:\\DOS\\HIMEM.SYS\r\ndevice=c:\\dos\\emm386.exe\r\nDEVICEHIGH=EMM386.EXE\r\n",
         "FILES=30\r\nDEVICE=C:\\DOS\\HIMEM.SYS\r\n\x1A"},
        {"REPLACE each matching line",
         "EDIT REPLACE \"device\" \"dos\" WITH \"DEVICE=C:\\SUITE\\VXD.SYS\" INTO CONFIG", "C:\\CONFIG.SYS",
         CONFIG, "FILES=30\r\nDEVICE=C:\\SUITE\\VXD.SYS\r\nDEVICE=C:\\SUITE\\VXD.SYS\r\n\x1A"},
        {"REPLACE with nothing to replace adds",
         "EDIT REPLACE \"BUFFERS\" \"\" WITH \"BUFFERS=20\" INTO CONFIG", "C:\\CONFIG.SYS", "FILES=30\r\n",
         "FILES=30\r\nBUFFERS=20\r\n\x1A"},
        {"a plain edit keeps the lines", "EDIT \"x\" INTO CONFIG", "C:\\CONFIG.SYS", "FILES=30\r\n\x1A junk",
         "FILES=30\r\n\x1A"},
        {"DEL of a missing file makes none", "EDIT DEL \"x\" INTO \"C:\\SUITE\\NONE.TXT\"",
         "C:\\SUITE\\NONE.TXT", nullptr, nullptr},
        {"a text file", "EDIT INS \"[Added]\" INTO \"C:\\SUITE\\NOTES.TXT\"", "C:\\SUITE\\NOTES.TXT",
         "one\r\ntwo", "one\r\ntwo\r\n[Added]\r\n\x1A"},
        {"a missing text file", "EDIT \"first\" INTO \"C:\\SUITE\\NEW.TXT\"", "C:\\SUITE\\NEW.TXT", nullptr,
         "first\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetInstaller();
        // The reset drops what SetUp stored, so both directories are set again for each row.
        ASSERT_GE(ScriptSetString("TARGETDIR", "C:\\SUITE\\"), 0);
        ASSERT_GE(ScriptSetString("BOOTDIR", "C:\\"), 0);
        // Rows share file names. A row whose old file is null depends on the previous row's result
        // being removed.
        dos_remove(c.file);
        if (c.before) Write(c.file, c.before);
        // The statement returns 1 even where nothing is written, as with DEL on a missing file.
        EXPECT_EQ(Run(c.statement), 1) << (Boxes().empty() ? "" : Boxes().back().text);
        EXPECT_TRUE(Boxes().empty()) << Boxes().front().text;
        if (c.after)
            EXPECT_EQ(Read(c.file), c.after);
        else
            EXPECT_FALSE(Exists(c.file));
        // Nothing of the edit's own is left behind.
        for (const char* left :
             {"C:\\~NXED.TMP", "C:\\~NXED.OLD", "C:\\SUITE\\~NXED.TMP", "C:\\SUITE\\~NXED.OLD",
              "C:\\SUITE\\AUTOEXEC.BAT", "C:\\SUITE\\CONFIG.SYS", "C:\\AUTOEXEC.ORG", "C:\\CONFIG.ORG"})
            EXPECT_FALSE(Exists(left)) << left;
    }
}

TEST_F(TextEditsTest, BackupKeepsTheOldFileAsOrgAndAnotherFileLeavesTheBootFileAlone)
{
    Write("C:\\CONFIG.SYS", CONFIG);
    // An older backup would block the rename, so it has to be removed before the old file can take
    // its name.
    Write("C:\\CONFIG.ORG", "an older backup\r\n");
    // The edit has to clear the read-only attribute itself.
    ASSERT_EQ(_dos_setfileattr("C:\\CONFIG.SYS", _A_RDONLY), 0);
    ASSERT_EQ(Run("EDIT REPLACE \"DEVICE\" \"HIMEM\" WITH \"DEVICE=C:\\DOS\\HIMEM.SYS /TESTMEM:OFF\" INTO "
                  "CONFIG BACKUP"),
              1);
    // Both DEVICE lines match the start, but only the first contains HIMEM, so the EMM386 line
    // stays as it was.
    EXPECT_EQ(Read("C:\\CONFIG.SYS"),
              "FILES=30\r\nDEVICE=C:\\DOS\\HIMEM.SYS /TESTMEM:OFF\r\ndevice=c:\\dos\\emm386.exe\r\n\x1A");
    EXPECT_EQ(Read("C:\\CONFIG.ORG"), CONFIG);
    // The finished copy in TARGETDIR is deleted once the boot file has been replaced.
    EXPECT_FALSE(Exists("C:\\SUITE\\CONFIG.SYS"));

    Write("C:\\AUTOEXEC.BAT", AUTOEXEC);
    // The output file has to come before AS: after AS a further name is refused. The boot file is
    // then only read, so neither it nor a backup may change.
    ASSERT_EQ(Run("EDIT \"C:\\SUITE\" INTO AUTOEXEC \"C:\\SUITE\\NEW.BAT\" AS"), 1);
    EXPECT_EQ(Read("C:\\AUTOEXEC.BAT"), AUTOEXEC);
    EXPECT_EQ(Read("C:\\SUITE\\NEW.BAT"),
              "@ECHO OFF\r\n  path c:\\windows;c:\\dos;C:\\SUITE\r\nSET TEMP=C:\\TEMP\r\n\x1A");
    EXPECT_FALSE(Exists("C:\\AUTOEXEC.ORG"));
}

TEST_F(TextEditsTest, IniEntriesAreWrittenIntoTheirSection)
{
    Write("C:\\SUITE\\SUITE.INI", "; the suite\r\n[Paths]\r\nWork=C:\\TEMP\r\n");
    // EDIT takes the INI file as a value, so the unquoted F below stands for this path.
    ASSERT_EQ(Run("F = \"C:\\SUITE\\SUITE.INI\""), 1);
    EXPECT_EQ(Run("EDIT \"C:\\SUITE\\PICS\" OF \"Pictures\" IN F IN \"Paths\""), 1);
    // A file name without a directory is looked up in the Windows directory, both here and when
    // the entry is read back.
    EXPECT_EQ(Run("EDIT \"vcapdrv.drv\" OF \"msvideo\" IN \"SYSTEM.INI\" IN \"drivers\""), 1);
    char value[128] = {};
    GetPrivateProfileString("Paths", "Pictures", "", value, sizeof value, "C:\\SUITE\\SUITE.INI");
    EXPECT_STREQ(value, "C:\\SUITE\\PICS");
    GetPrivateProfileString("Paths", "Work", "", value, sizeof value, "C:\\SUITE\\SUITE.INI");
    EXPECT_STREQ(value, "C:\\TEMP");
    GetPrivateProfileString("drivers", "msvideo", "", value, sizeof value, "SYSTEM.INI");
    EXPECT_STREQ(value, "vcapdrv.drv");
    EXPECT_NE(Read("C:\\SUITE\\SUITE.INI").find("; the suite"), std::string::npos);
}

TEST_F(TextEditsTest, TestModeChangesNothingAndLongLinesStayWhole)
{
    Write("C:\\AUTOEXEC.BAT", AUTOEXEC);
    Ins().layoutFlags |= LAYOUT_TEST_MODE;
    // In test mode the edit is still worked out in memory and returns 1, but stops before the
    // first write.
    EXPECT_EQ(Run("EDIT INS \"C:\\SUITE\" INTO AUTOEXEC BACKUP AS"), 1);
    EXPECT_EQ(Run("EDIT \"v\" OF \"k\" IN \"C:\\SUITE\\T.INI\" IN \"s\""), 1);
    EXPECT_EQ(Read("C:\\AUTOEXEC.BAT"), AUTOEXEC);
    EXPECT_FALSE(Exists("C:\\AUTOEXEC.ORG"));
    EXPECT_FALSE(Exists("C:\\SUITE\\AUTOEXEC.BAT"));
    EXPECT_FALSE(Exists("C:\\SUITE\\T.INI"));
    // Cleared again so that the second half really writes.
    Ins().layoutFlags &= BYTE(~LAYOUT_TEST_MODE);

    // The PATH line has 605 characters and grows to 614 with ";C:\SUITE". Only the copy of a line
    // sent to the log is cut, at 255, and the file must receive it whole.
    const std::string longPath = "PATH " + std::string(600, 'x');
    Write("C:\\AUTOEXEC.BAT", "REM " + std::string(400, 'r') + "\r\n" + longPath + "\r\n");
    EXPECT_EQ(Run("EDIT \"C:\\SUITE\" INTO AUTOEXEC AS"), 1);
    EXPECT_EQ(Read("C:\\AUTOEXEC.BAT"),
              "REM " + std::string(400, 'r') + "\r\n" + longPath + ";C:\\SUITE\r\n\x1A");
}

TEST_F(TextEditsTest, AFailedWriteKeepsTheOldFile)
{
    Write("C:\\CONFIG.SYS", CONFIG);
    Write("C:\\SUITE\\NOTES.TXT", "old notes\r\n");
    // The drive takes nothing more: the new text cannot be written.
    DosDriveControls('C').shortWriteAt = 0;
    // The write fails at the copy in TARGETDIR, before the boot file is touched. Since the old
    // file exists this is a warning and returns 1, and the absent copy tells the edit to stop
    // there.
    EXPECT_EQ(Run("EDIT INS \"BUFFERS=20\" INTO CONFIG BACKUP"), 1);
    EXPECT_EQ(Run("EDIT INS \"more\" INTO \"C:\\SUITE\\NOTES.TXT\""), 1);
    // Lets the drive take data again.
    DosDriveControls('C').shortWriteAt = -1;
    ASSERT_EQ(Boxes().size(), 2u);
    // The message names the file being made, not the temporary name that could not be written.
    EXPECT_EQ(Boxes()[0].text,
              "Can't write to C:\\SUITE\\CONFIG.SYS, this part of installation is not successful.");
    EXPECT_EQ(Boxes()[1].text,
              "Can't write to C:\\SUITE\\NOTES.TXT, this part of installation is not successful.");
    EXPECT_FALSE(Posted(WM_CLOSE));  // a warning: the script goes on
    EXPECT_EQ(Read("C:\\CONFIG.SYS"), CONFIG);
    EXPECT_FALSE(Exists("C:\\CONFIG.ORG"));
    EXPECT_EQ(Read("C:\\SUITE\\NOTES.TXT"), "old notes\r\n");
    // A temporary file that could not be completed is removed, so a failure leaves no remains
    // either.
    for (const char* left : {"C:\\~NXED.TMP", "C:\\SUITE\\~NXED.TMP", "C:\\SUITE\\CONFIG.SYS"})
        EXPECT_FALSE(Exists(left)) << left;
}

TEST_F(TextEditsTest, TheStatementsOwnErrors)
{
    // AS has been read by the time EXTRA appears, so EXTRA can no longer be the output file and is
    // refused.
    EXPECT_EQ(Run("EDIT INS \"x\" INTO AUTOEXEC BACKUP AS EXTRA"), 0);
    EXPECT_EQ(Boxes().back().text, "Line(-1): " + NoTextMessage(6015));
    // NOFILE is unquoted and so is read as a variable. It has no value, and an empty file name is
    // 6019.
    EXPECT_EQ(Run("EDIT INS \"x\" INTO NOFILE"), 0);
    EXPECT_EQ(Boxes().back().text, "Line(-1): " + NoTextMessage(6019));
    // REPLACE wants two values before WITH. Here WITH itself is taken as the second, and the
    // quoted "b" then stands where a word is required.
    EXPECT_EQ(Run("EDIT REPLACE \"a\" WITH \"b\" INTO CONFIG"), 0);
    EXPECT_EQ(Boxes().back().text, "Line(-1): " + NoTextMessage(6011));
}

class SystemFileEditTest : public InsMainTest {};

// With no boot file the user is asked once for the directory, and the edit goes on although the
// file is still missing afterwards.
TEST_F(SystemFileEditTest, AMissingBootFileIsAskedForOnceThenStartsWithItsLine)
{
    // Used only to form a path here: with no old file the new one is written straight into the
    // boot directory.
    ASSERT_GE(ScriptSetString("TARGETDIR", "C:\\FOTREL\\"), 0);
    ASSERT_GE(ScriptSetString("BOOTDIR", "C:\\"), 0);
    dos_remove("C:\\AUTOEXEC.BAT");
    // The boot directory prompt is confirmed as it stands.
    dialog_steps::RunSteps({[] { PostMessage(GetActiveWindow(), WM_COMMAND, IDOK, 0); }});
    // The prompt opens inside this call, so the step that confirms it had to be queued before.
    EXPECT_EQ(Run("EDIT INS \"C:\\FOTREL\" INTO AUTOEXEC BACKUP AS"), 1);
    EXPECT_TRUE(dialog_steps::StepsDone());
    const std::vector<BYTE> made = ReadDosFile("C:\\AUTOEXEC.BAT");
    // No Ctrl-Z at the end, because the file starts with its one line instead of being edited.
    EXPECT_EQ(std::string(made.begin(), made.end()), "PATH=C:\\FOTREL\r\n");
    WORD attributes = 0;
    EXPECT_NE(_dos_getfileattr("C:\\AUTOEXEC.ORG", &attributes), 0);  // no old file, no backup
}
