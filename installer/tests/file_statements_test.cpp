// Tests of MKDIR, RMDIR, DELETE and RENAME with LASTRESULT, and of REGISTER
// writing the plug-in entries once.
#include <string>

#include "dos/dos.h"
#include "ins_fixture.h"
#include "kernel/profile.h"

using namespace nxins;

// Runs the file statements against the emulated disk and checks what each leaves behind: files,
// directories or entries in C:\REG.INI. Run() gives 1 here even when the operation fails, so the
// outcome is read from the RUN_LASTRESULT flag through Succeeded(), and failures also show as
// recorded boxes. Each test builds on the disk state its earlier statements left, so the order of
// the steps matters.
class FileStatementsTest : public InsTest {
protected:
    bool IsDir(const char* path)
    {
        WORD attributes = 0;
        // A missing path makes the call return nonzero, so it counts as no directory.
        return _dos_getfileattr(path, &attributes) == 0 && (attributes & _A_SUBDIR);
    }
    bool Exists(const char* path)
    {
        WORD attributes = 0;
        return _dos_getfileattr(path, &attributes) == 0;
    }
    // Later statements can change this flag, so check it before the next Run().
    bool Succeeded() const { return (Ins().runFlags & RUN_LASTRESULT) != 0; }
    void Touch(const char* path, const char* text = "x")
    {
        // The length comes from strlen, so no terminating zero reaches the file; the default text
        // makes a file of one byte.
        WriteDosFile(path, std::vector<BYTE>(text, text + std::strlen(text)));
    }
    std::string Ini(const char* key)
    {
        char v[128] = {};
        // With the empty default, a missing key and an empty value both read as "".
        GetPrivateProfileString("Norix", key, "", v, sizeof v, "C:\\REG.INI");
        return v;
    }
};

TEST_F(FileStatementsTest, DirectoriesAreMadeWholeAndRemoved)
{
    // One statement makes A, B and C; the leading blanks and the closing backslash are tolerated.
    EXPECT_EQ(Run("MKDIR \"  C:\\A\\B\\C\\\""), 1);
    EXPECT_TRUE(Succeeded());
    EXPECT_TRUE(IsDir("C:\\A\\B\\C"));
    EXPECT_EQ(Run("MKDIR \"C:\\A\\B\""), 1);  // there already
    EXPECT_TRUE(Succeeded());
    // The root has nothing to create, yet it counts as success.
    EXPECT_EQ(Run("MKDIR \"C:\\\""), 1);
    EXPECT_TRUE(Succeeded());
    EXPECT_EQ(Run("RMDIR \"C:\\A\\B\\C\\\""), 1);
    EXPECT_TRUE(Succeeded());
    EXPECT_FALSE(IsDir("C:\\A\\B\\C"));
    EXPECT_EQ(Run("RMDIR \"C:\\NOT\\THERE\""), 1);  // nothing to remove
    EXPECT_TRUE(Succeeded());
    EXPECT_TRUE(Boxes().empty()) << Boxes().front().text;
    // Failures are warnings that clear LASTRESULT; the script goes on.
    Touch("C:\\A\\B\\FILE.TXT");
    // FILE.TXT keeps the directory from being empty, so the removal fails.
    EXPECT_EQ(Run("RMDIR \"C:\\A\\B\""), 1);
    EXPECT_FALSE(Succeeded());
    EXPECT_EQ(Boxes().back().text, "Can't remove directory or file 'C:\\A\\B'");
    // FILE.TXT is a file and cannot be the parent of D.
    EXPECT_EQ(Run("MKDIR \"C:\\A\\B\\FILE.TXT\\D\""), 1);
    EXPECT_FALSE(Succeeded());
    EXPECT_EQ(Boxes().back().text, "Can't create directory 'C:\\A\\B\\FILE.TXT\\D'");
    // Cleared so that the count and the indexes below cover the next statement's boxes only.
    Boxes().clear();
    // TOOLONGNAME has 11 characters where a DOS name allows 8, so the path is refused before any
    // part of it is made.
    EXPECT_EQ(Run("MKDIR \"C:\\TOOLONGNAME\\X\""), 1);
    ASSERT_EQ(Boxes().size(), 2u);  // the path check's warning, then the statement's
    EXPECT_EQ(Boxes()[0].text, "'C:\\TOOLONGNAME\\X', invalid pathname.");
    EXPECT_EQ(Boxes()[1].text, "Can't create directory 'C:\\TOOLONGNAME\\X'");
    EXPECT_FALSE(IsDir("C:\\TOOLONGNAME"));
    EXPECT_FALSE(Posted(WM_CLOSE));
}

TEST_F(FileStatementsTest, DeleteTakesPatternsFilesAndSections)
{
    ASSERT_EQ(_mkdir("C:\\D"), 0);
    for (const char* f : {"C:\\D\\A.TMP", "C:\\D\\B.TMP", "C:\\D\\KEEP.TXT", "C:\\D\\R.TMP"}) Touch(f);
    // The pattern must match a hidden file and the delete must get past the read-only attribute.
    ASSERT_EQ(_dos_setfileattr("C:\\D\\R.TMP", _A_RDONLY | _A_HIDDEN), 0);
    EXPECT_EQ(Run("DELETE \"C:\\D\\*.TMP\""), 1);
    EXPECT_TRUE(Succeeded());
    for (const char* f : {"C:\\D\\A.TMP", "C:\\D\\B.TMP", "C:\\D\\R.TMP"}) EXPECT_FALSE(Exists(f)) << f;
    EXPECT_TRUE(Exists("C:\\D\\KEEP.TXT"));
    // Unlike RMDIR of a missing directory, a pattern without a match clears LASTRESULT.
    EXPECT_EQ(Run("DELETE \"C:\\D\\*.TMP\""), 1);  // nothing matched
    EXPECT_FALSE(Succeeded());
    // A bare word names a FILE or a SECTION; any other word deletes nothing.
    for (const char* f : {"C:\\D\\ONE.DLL", "C:\\D\\TWO.DLL", "C:\\D\\OLD.EXE"}) Touch(f);
    // A file of a section is found under the section's directory: "C:\D\" and "ONE.DLL" give
    // C:\D\ONE.DLL.
    Load(
        "OLD FILE \"C:\\D\\OLD.EXE\"\nLIBS SECTION \"C:\\D\\\"\nFILE \"ONE.DLL\"\nFILE \"TWO.DLL\"\nENDSEC\n"
        "DELETE OLD\nR1 = LASTRESULT\nDELETE LIBS\nDELETE NOTHING\n");
    RunAll();
    EXPECT_FALSE(Exists("C:\\D\\OLD.EXE"));
    EXPECT_FALSE(Exists("C:\\D\\ONE.DLL"));
    EXPECT_FALSE(Exists("C:\\D\\TWO.DLL"));
    // The flag is read after DELETE NOTHING, so an unknown word does not leave it cleared.
    EXPECT_TRUE(Succeeded());
    EXPECT_TRUE(Exists("C:\\D\\KEEP.TXT"));
    EXPECT_TRUE(Boxes().empty()) << Boxes().front().text;
}

TEST_F(FileStatementsTest, RenameWithDelexistReplacesTheFileOfTheNewName)
{
    Touch("C:\\NEW.TXT", "new");
    Touch("C:\\OLD.TXT", "old");
    EXPECT_EQ(Run("RENAME \"c:\\new.txt\" \"c:\\old.txt\""), 1);  // the name is taken
    EXPECT_FALSE(Succeeded());
    // DELEXIST has to remove the old file even when it is read-only.
    ASSERT_EQ(_dos_setfileattr("C:\\OLD.TXT", _A_RDONLY), 0);
    EXPECT_EQ(Run("RENAME \"c:\\new.txt\" \"c:\\old.txt\" DELEXIST"), 1);
    EXPECT_TRUE(Succeeded());
    EXPECT_FALSE(Exists("C:\\NEW.TXT"));
    // The name exists either way; only the content tells which file now holds it.
    const std::vector<BYTE> b = ReadDosFile("C:\\OLD.TXT");
    EXPECT_EQ(std::string(b.begin(), b.end()), "new");
    // Without the old file the other one stays.
    EXPECT_EQ(Run("RENAME \"C:\\GONE.TXT\" \"C:\\OLD.TXT\" DELEXIST"), 1);
    EXPECT_FALSE(Succeeded());
    // Deleting the target before knowing that the source exists would lose this file.
    EXPECT_TRUE(Exists("C:\\OLD.TXT"));
}

TEST_F(FileStatementsTest, RegisterAddsAnEntryOnce)
{
    const char* statement =
        "REGISTER IMPORT \"Screen capture...;frgrab.exe;FRGRAB;1\" IN \"C:\\REG.INI\" SECTION \"Norix\"";
    EXPECT_EQ(Run(statement), 1);
    EXPECT_EQ(Run(statement), 1);
    EXPECT_EQ(Ini("ImportModules"), "1");
    EXPECT_EQ(Ini("IM1"), "Screen capture...;FRGRAB.EXE;FRGRAB;1");  // upper case from the first ";"
    // Another menu text for the same program is the same entry; another program is not.
    EXPECT_EQ(Run("REGISTER IMPORT \"Grab...;FRGRAB.EXE;frgrab;1\" IN \"C:\\REG.INI\" SECTION \"Norix\""), 1);
    // The menu text is left out of the comparison and case is ignored, so "FRGRAB.EXE;frgrab;1"
    // equals the stored "FRGRAB.EXE;FRGRAB;1".
    EXPECT_EQ(Ini("ImportModules"), "1");
    EXPECT_EQ(
        Run("REGISTER IMPORT \"Acquire...;FRTWAIN.EXE;TWAINFR;2\" IN \"C:\\REG.INI\" SECTION \"Norix\""), 1);
    EXPECT_EQ(Ini("ImportModules"), "2");
    EXPECT_EQ(Ini("IM2"), "Acquire...;FRTWAIN.EXE;TWAINFR;2");
    EXPECT_EQ(Run("REGISTER EXPORT \"Print...;FRPRINT.EXE;FRPRINT;1\" IN \"C:\\REG.INI\" SECTION \"Norix\""),
              1);
    // Exports have their own count and the prefix EM, so two imports do not push the first export
    // to EM2.
    EXPECT_EQ(Ini("ExportModules"), "1");
    EXPECT_EQ(Ini("EM1"), "Print...;FRPRINT.EXE;FRPRINT;1");
    EXPECT_EQ(Run("REGISTER OTHER \"x;y\" IN \"C:\\REG.INI\" SECTION \"Norix\""), 1);  // no effect
    EXPECT_EQ(Ini("IM3"), "");
    // An entry the count does not cover is found too: the scan goes to count + 1.
    WritePrivateProfileString("Norix", "IM3", "Old;OLD.EXE;OLD;1", "C:\\REG.INI");
    // The count is 2, so the scan reaches IM3, finds OLD.EXE;OLD;1 there and adds nothing.
    EXPECT_EQ(Run("REGISTER IMPORT \"New;old.exe;old;1\" IN \"C:\\REG.INI\" SECTION \"Norix\""), 1);
    EXPECT_EQ(Ini("ImportModules"), "2");
    EXPECT_TRUE(Boxes().empty()) << Boxes().front().text;
}
