// Tests of COPY: the disk logic with its prompts and the miss limit, quiet
// copies, the progress and the billboards, TEST mode, the "Copying" line,
// stamps and attributes, packed, plain and compressed sources, and damaged
// sources and failed writes that leave nothing half written.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "dos/dos.h"
#include "ins_fixture.h"
#include "installer/pack_format.h"
#include "lz/lz.h"

using namespace nxins;

namespace {

// The prompts the copy shows are answered from a timer of the test's task,
// inside the prompt's own message loop: each answer types a directory into
// the entry and presses OK (an empty directory presses Exit instead).
struct PromptLog {
    std::vector<std::string> answers;
    size_t next = 0;
    std::vector<std::string> seen;  // the text of each prompt shown
    UINT timer = 0;
};
PromptLog prompts;

std::string PageText()
{
    std::string text;
    const InstallerState& s = Ins();
    for (WORD i = 0; i < s.page.runs.count; ++i) text += PageRunText(*InsTableAt<PageRun>(s.page.runs, i));
    return text;
}

void CALLBACK AnswerPrompt(HWND, UINT, UINT, DWORD) noexcept
{
    InstallerState& s = Ins();
    if (!(s.waitFlags & WAIT_MODAL) || s.input.count == 0 || !IsWindowVisible(s.buttonOk)) return;
    const HWND entry = s.inputs[0].window;
    const std::string text = PageText();
    prompts.seen.push_back(text.substr(text.find("Insert")));
    if (prompts.next >= prompts.answers.size()) {
        PostMessage(s.mainWindow, WM_COMMAND, INS_ID_EXIT, 0);
        return;
    }
    const std::string& answer = prompts.answers[prompts.next++];
    SetWindowText(entry, answer.c_str());
    PostMessage(s.mainWindow, WM_COMMAND, INS_ID_OK, 0);
}

std::vector<BYTE> Noise(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<BYTE> out(n);
    for (BYTE& b : out) b = BYTE(rng());
    return out;
}

std::vector<BYTE> Lines(size_t n)
{
    std::vector<BYTE> out;
    const std::string line = "The suite installs from its disks, block by block.\r\n";
    while (out.size() < n) out.insert(out.end(), line.begin(), line.end());
    out.resize(n);
    return out;
}

std::vector<BYTE> Packed(const std::vector<BYTE>& file, const char* name, bool lzw = true)
{
    std::vector<BYTE> out;
    EXPECT_TRUE(PackBuild(file, name, lzw, out));
    return out;
}

}  // namespace

class CopyFilesTest : public InsMainTest {
protected:
    void SetUp() override
    {
        InsMainTest::SetUp();
        for (const char* dir : {"C:\\D1", "C:\\D2", "C:\\EMPTY", "C:\\OUT"}) ASSERT_EQ(_mkdir(dir), 0);
        ASSERT_GE(ScriptSetString("SRCDIR", "C:\\D1\\"), 0);
        ASSERT_GE(ScriptSetString("TARGETDIR", "C:\\OUT\\"), 0);
        prompts = PromptLog{};
        prompts.timer = SetTimer(HWND{}, 0, 20, AnswerPrompt);
    }
    void TearDown() override
    {
        if (prompts.timer) KillTimer(HWND{}, prompts.timer);
        InsMainTest::TearDown();
    }
    void Answer(std::initializer_list<const char*> answers)
    {
        prompts.answers.assign(answers.begin(), answers.end());
        prompts.next = 0;
        prompts.seen.clear();
    }
    // Runs a script to its end; the last statement's result.
    int16_t Script(std::string_view source)
    {
        Load(source);
        return RunAll();
    }
    std::string Read(const char* path)
    {
        const std::vector<BYTE> b = ReadDosFile(path);
        return std::string(b.begin(), b.end());
    }
    bool Exists(const char* path)
    {
        WORD attributes = 0;
        return _dos_getfileattr(path, &attributes) == 0;
    }
    void StartLog()
    {
        WriteDosFile("C:\\OUT.LOG", {});
        Ins().optionFlags |= OPT_LOG;
        lstrcpy(Ins().logPath, "C:\\OUT.LOG");
    }
    std::string LogText() { return Read("C:\\OUT.LOG"); }
};

TEST_F(CopyFilesTest, TheDiskOfEachFileIsAskedForUntilItsFileIsThere)
{
    WriteDosFile("C:\\D1\\ONE.TXT", Lines(100));
    WriteDosFile("C:\\D2\\TWO.TXT", Lines(200));
    Answer({"C:\\D2", "C:\\EMPTY\\", "C:\\D1\\"});
    const int16_t result = Script(
        "1 DISK \"Disk One\"\n2 DISK \"Disk Two\"\n"
        "F1 FILE \"ONE.TXT\" 1\nF2 FILE \"TWO.TXT\" 2\n"
        "COPY F1 TO TARGETDIR\n"  // the file is there: no prompt
        "COPY F2 TO TARGETDIR\n"  // not in SRCDIR: disk 2 is asked for
        "COPY F1 TO TARGETDIR\n"  // disk 1 again; the first answer is wrong
        "DONE = \"yes\"\n");
    EXPECT_EQ(Var("DONE"), "yes") << LastBox();
    EXPECT_EQ(result, 0);  // the script ran past its end
    ASSERT_EQ(prompts.seen.size(), 3u);
    EXPECT_EQ(prompts.seen[0], "Insert the disk Disk Two in the drive:");
    EXPECT_EQ(prompts.seen[1], "Insert the disk Disk One in the drive:");
    EXPECT_EQ(prompts.seen[2], "Insert the disk Disk One in the drive:");
    EXPECT_EQ(Var("SRCDIR"), "C:\\D1\\");  // "\" added to what was typed
    EXPECT_EQ(ReadDosFile("C:\\OUT\\ONE.TXT"), Lines(100));
    EXPECT_EQ(ReadDosFile("C:\\OUT\\TWO.TXT"), Lines(200));
    EXPECT_TRUE(Exists("C:\\D1\\ONE.TXT"));  // sources are never deleted
    EXPECT_TRUE(Exists("C:\\D2\\TWO.TXT"));
    EXPECT_TRUE(Boxes().empty()) << LastBox();
    // The prompts left nothing on the page.
    EXPECT_EQ(Ins().input.count, 0u);
    EXPECT_EQ(PageText().find("Insert"), std::string::npos);
}

TEST_F(CopyFilesTest, TheEleventhMissOfOneCopyEndsTheInstallation)
{
    Answer({"C:\\EMPTY", "C:\\EMPTY", "C:\\EMPTY", "C:\\EMPTY", "C:\\EMPTY", "C:\\EMPTY", "C:\\EMPTY",
            "C:\\EMPTY", "C:\\EMPTY", "C:\\EMPTY", "C:\\EMPTY", "C:\\EMPTY"});
    Script("3 DISK \"Disk Three\"\nF FILE \"GONE.TXT\" 3\nCOPY F TO TARGETDIR\n");
    EXPECT_EQ(prompts.seen.size(), 11u);
    ASSERT_FALSE(Boxes().empty());
    EXPECT_EQ(LastBox(), "Fatal error: Open file 'c:\\empty\\gone.txt' failed");
    EXPECT_TRUE(Posted(WM_CLOSE));
    // Exit confirmed in a prompt ends the copy and the script.
    ResetInstaller();
    ASSERT_GE(ScriptSetString("SRCDIR", "C:\\EMPTY\\"), 0);
    ASSERT_GE(ScriptSetString("TARGETDIR", "C:\\OUT\\"), 0);
    Answer({});
    BoxAnswer() = INS_IDYES;
    EXPECT_EQ(Script("1 DISK \"Disk One\"\nF FILE \"GONE.TXT\" 1\nCOPY F TO TARGETDIR\nAFTER = \"ran\"\n"),
              0);
    EXPECT_EQ(Var("AFTER"), "<none>");
    EXPECT_TRUE(Posted(WM_CLOSE));
}

TEST_F(CopyFilesTest, QuotedPathsAndVariablesCopyQuietly)
{
    WriteDosFile("C:\\EMPTY\\Q.TXT", Lines(10));
    WriteDosFile("C:\\D1\\V.TXT", Lines(20));
    Answer({});
    Script(
        "1 DISK \"Disk One\"\n"
        "COPY \"C:\\EMPTY\\Q.TXT\" TO TARGETDIR\n"
        "P = \"V.TXT\"\nCOPY P TO \"C:\\OUT\"\n"
        "DONE = \"yes\"\n");
    EXPECT_EQ(Var("DONE"), "yes") << LastBox();
    EXPECT_TRUE(prompts.seen.empty());
    EXPECT_EQ(ReadDosFile("C:\\OUT\\Q.TXT"), Lines(10));
    EXPECT_EQ(ReadDosFile("C:\\OUT\\V.TXT"), Lines(20));
    EXPECT_EQ(Ins().copy.shownPercent, 0xFFFF);  // no progress was drawn
    // A name with no value is refused; an empty target means STARTDIR.
    ResetInstaller();
    Load("COPY NOTHING TO TARGETDIR\n");
    EXPECT_EQ(RunAll(), 0);
    EXPECT_EQ(LastBox(), "Line(1): " + NoTextMessage(6019));
    ResetInstaller();
    ASSERT_GE(ScriptSetString("STARTDIR", "C:\\D2\\"), 0);
    EXPECT_EQ(Run("COPY \"C:\\EMPTY\\Q.TXT\" TO NOWHERE"), 1);
    EXPECT_EQ(ReadDosFile("C:\\D2\\Q.TXT"), Lines(10));
}

TEST_F(CopyFilesTest, TheProgressCountsToTheSectionAndRunsTheBillboardsAtTheirMarks)
{
    for (const char* name : {"A.DAT", "B.DAT", "C.DAT"})
        WriteDosFile((std::string("C:\\D1\\") + name).c_str(), Noise(20000, 1));
    StartLog();
    Answer({});
    Script(
        "1 DISK \"Disk One\"\n"
        "S SECTION 60 \"the data\"\nFILE \"A.DAT\" 1\nFILE \"B.DAT\" 1\nFILE \"C.DAT\" 1\nENDSEC\n"
        "COPY S TO TARGETDIR FIRST SECOND\n"
        "DONE = \"yes\"\nEXIT\n"
        ":FIRST\nMARK1 = \"1\"\nRETURN\n"
        ":SECOND\nMARK2 = \"2\"\nRETURN\n");
    EXPECT_EQ(Var("DONE"), "yes") << LastBox();
    EXPECT_EQ(Var("MARK1"), "1");
    EXPECT_EQ(Var("MARK2"), "2");
    // Two blocks a file of 20000 bytes out of 60000: a third after the first
    // file, two thirds after the second.
    const std::string log = LogText();
    const size_t first = log.find("****: GOSUB FIRST"), second = log.find("****: GOSUB SECOND");
    const size_t b = log.find("Opening c:\\d1\\b.dat"), c = log.find("Opening c:\\d1\\c.dat");
    ASSERT_NE(first, std::string::npos) << log;
    ASSERT_NE(second, std::string::npos);
    EXPECT_LT(first, b);
    EXPECT_LT(b, second);
    EXPECT_LT(second, c);
    EXPECT_EQ(Ins().copy.shownPercent, 100);
    EXPECT_TRUE(Boxes().empty()) << LastBox();

    // A section of size 0 counts its files as they come and ends at 100 %.
    ResetInstaller();
    ASSERT_GE(ScriptSetString("SRCDIR", "C:\\D1\\"), 0);
    Script("S SECTION\nFILE \"A.DAT\"\nFILE \"B.DAT\"\nENDSEC\nCOPY S TO \"C:\\OUT\\\"\n");
    EXPECT_EQ(Ins().copy.total, 40000u);
    EXPECT_EQ(Ins().copy.shownPercent, 100);
}

TEST_F(CopyFilesTest, TestModeOpensSourcesButWritesNothing)
{
    WriteDosFile("C:\\D2\\TWO.TXT", Lines(50));
    Answer({"C:\\D2\\"});
    Script("2 DISK \"Disk Two\"\nF FILE \"TWO.TXT\" 2\nTEST ON\nCOPY F TO TARGETDIR\nTEST\nDONE = \"yes\"\n");
    EXPECT_EQ(Var("DONE"), "yes") << LastBox();
    EXPECT_EQ(prompts.seen.size(), 1u);  // the prompt still appears
    EXPECT_FALSE(Exists("C:\\OUT\\TWO.TXT"));
    EXPECT_FALSE(Exists("C:\\OUT\\~NXCOPY.TMP"));
    EXPECT_EQ(Ins().copy.done, 0u);
}

TEST_F(CopyFilesTest, TheCopyingLineShortensALongTarget)
{
    WriteDosFile("C:\\D1\\A.TXT", Lines(30));
    ASSERT_EQ(Run("MKDIR \"C:\\OUT\\SUITE\\PROGRAMS\\PICTURE\\EDITOR\\PLUG_IN\""), 1);
    Load(
        "1 DISK \"Disk One\"\nF FILE \"A.TXT\" 1\nCOPY F TO "
        "\"C:\\OUT\\SUITE\\PROGRAMS\\PICTURE\\EDITOR\\PLUG_IN\"\n");
    RunAll();
    EXPECT_STREQ(Ins().copy.lineText, "a.txt to ......\\PLUG_IN...");
    ResetInstaller();
    ASSERT_GE(ScriptSetString("SRCDIR", "C:\\D1\\"), 0);
    Load("1 DISK \"Disk One\"\nF FILE \"A.TXT\" 1\nCOPY F TO \"C:\\OUT\"\n");
    RunAll();
    EXPECT_STREQ(Ins().copy.lineText, "a.txt to C:\\OUT...");
}

TEST_F(CopyFilesTest, TheCopyKeepsTheStampAndAttributesAndTakesTheStoredName)
{
    WriteDosFile("C:\\D1\\FOTREL.EX_", Packed(Lines(40000), "FOTREL.EXE"));
    const HFILE f = _lopen("C:\\D1\\FOTREL.EX_", READ_WRITE);
    ASSERT_NE(f, HFILE_ERROR);
    ASSERT_EQ(_dos_setftime(f, WORD((14 << 9) | (3 << 5) | 9), WORD((10 << 11) | (30 << 5))), 0);
    _lclose(f);
    ASSERT_EQ(_dos_setfileattr("C:\\D1\\FOTREL.EX_", _A_RDONLY), 0);
    // An old copy of the target, read-only, is replaced.
    WriteDosFile("C:\\OUT\\FOTREL.EXE", Lines(3));
    ASSERT_EQ(_dos_setfileattr("C:\\OUT\\FOTREL.EXE", _A_RDONLY), 0);
    Script("F FILE \"FOTREL.EX_\"\nCOPY F TO TARGETDIR\nDONE = \"yes\"\n");
    EXPECT_EQ(Var("DONE"), "yes") << LastBox();
    EXPECT_EQ(ReadDosFile("C:\\OUT\\FOTREL.EXE"), Lines(40000));
    find_t found{};
    ASSERT_EQ(_dos_findfirst("C:\\OUT\\FOTREL.EXE", _A_RDONLY | _A_HIDDEN, &found), 0);
    EXPECT_STREQ(found.name, "FOTREL.EXE");
    EXPECT_EQ(found.wr_date, WORD((14 << 9) | (3 << 5) | 9));
    EXPECT_EQ(found.wr_time, WORD((10 << 11) | (30 << 5)));
    EXPECT_TRUE(found.attrib & _A_RDONLY);
    EXPECT_FALSE(Exists("C:\\OUT\\~NXCOPY.TMP"));
    EXPECT_FALSE(Exists("C:\\OUT\\~NXCOPY.OLD"));
    EXPECT_TRUE(Exists("C:\\D1\\FOTREL.EX_"));
}

TEST_F(CopyFilesTest, PackedPlainAndCompressedSourcesExpandByteForByte)
{
    // Two full blocks and a remainder, LZW-coded; a stored block of exactly
    // 16384 bytes; noise that does not compress; a name whose signature
    // differs in case is a plain file; a compressed file installs under
    // the name it expands to.
    const std::vector<BYTE> text = Lines(2 * 16384 + 1000), block = Noise(16384, 2), noise = Noise(50000, 3);
    std::vector<BYTE> almost = Packed(Lines(100), "ALMOST.TXT");
    almost[4] = 'n';
    WriteDosFile("C:\\D1\\TEXT.TX_", Packed(text, "TEXT.TXT"));
    WriteDosFile("C:\\D1\\BLOCK.BI_", Packed(block, "BLOCK.BIN", false));
    WriteDosFile("C:\\D1\\NOISE.BI_", Packed(noise, "NOISE.BIN"));
    WriteDosFile("C:\\D1\\ALMOST.TX_", almost);
    // Literals only: flag bytes of ones before every eight bytes.
    std::vector<BYTE> szdd(SZDD_MAGIC, SZDD_MAGIC + 8);
    szdd.insert(szdd.end(), {'A', 'L', 0x50, 0, 0, 0});
    const std::vector<BYTE> plain = Lines(80);
    for (size_t i = 0; i < plain.size(); ++i) {
        if (i % 8 == 0) szdd.push_back(0xFF);
        szdd.push_back(plain[i]);
    }
    WriteDosFile("C:\\D1\\SETUP.DL_", szdd);
    Script(
        "COPY \"TEXT.TX_\" TO TARGETDIR\nCOPY \"BLOCK.BI_\" TO TARGETDIR\nCOPY \"NOISE.BI_\" TO TARGETDIR\n"
        "COPY \"ALMOST.TX_\" TO TARGETDIR\nCOPY \"SETUP.DL_\" TO TARGETDIR\nDONE = \"yes\"\n");
    EXPECT_EQ(Var("DONE"), "yes") << LastBox();
    EXPECT_EQ(ReadDosFile("C:\\OUT\\TEXT.TXT"), text);
    EXPECT_EQ(ReadDosFile("C:\\OUT\\BLOCK.BIN"), block);
    EXPECT_EQ(ReadDosFile("C:\\OUT\\NOISE.BIN"), noise);
    EXPECT_EQ(ReadDosFile("C:\\OUT\\ALMOST.TX_"), almost);
    EXPECT_EQ(ReadDosFile("C:\\OUT\\SETUP.DLL"), plain);
}

TEST_F(CopyFilesTest, FilesOfTheDosCompressToolInstallExpanded)
{
    if (std::system("command -v mscompress >/dev/null 2>&1") != 0) GTEST_SKIP() << "mscompress missing";
    const std::vector<BYTE> plain = Lines(30000);
    const std::filesystem::path host = Root() / "C/D2";
    {
        std::ofstream out(host / "readme.txt", std::ios::binary);
        out.write(reinterpret_cast<const char*>(plain.data()), std::streamsize(plain.size()));
    }
    ASSERT_EQ(std::system(("cd '" + host.string() + "' && mscompress readme.txt >/dev/null").c_str()), 0);
    std::filesystem::rename(host / "readme.txt_", host / "README.TX_");
    std::filesystem::remove(host / "readme.txt");
    Script("COPY \"C:\\D2\\README.TX_\" TO TARGETDIR\nDONE = \"yes\"\n");
    EXPECT_EQ(Var("DONE"), "yes") << LastBox();
    // The tool records no last character: the name stays as it was.
    EXPECT_EQ(ReadDosFile("C:\\OUT\\README.TX_"), plain);
}

TEST_F(CopyFilesTest, DamagedSourcesAreFatalAndLeaveNothingBehind)
{
    const std::vector<BYTE> good = Packed(Lines(20000), "GOOD.TXT");
    const size_t table = PACK_HEAD_BYTES + PACK_COUNTS_BYTES;
    const auto with = [&](size_t at, std::initializer_list<BYTE> bytes) {
        std::vector<BYTE> f = good;
        size_t k = at;
        for (BYTE b : bytes) f[k++] = b;
        return f;
    };
    const size_t firstBlock = table + 4;
    struct Case {
        const char* what;
        std::vector<BYTE> file;
    };
    const Case cases[] = {
        {"a code beyond the next free one", with(firstBlock, {0x80, 0x4B, 0x00})},  // Clear, then 300
        {"a stored size beyond a block", with(table, {0x01, 0x41})},
        {"a last block of 0 bytes", with(PACK_HEAD_BYTES + 2, {0, 0})},
        {"a last block beyond a block", with(PACK_HEAD_BYTES + 2, {0x01, 0x41})},
        {"a block table that ends early", std::vector<BYTE>(good.begin(), good.begin() + table + 1)},
        {"a block that ends early", std::vector<BYTE>(good.begin(), good.end() - 3)},
        {"a block stored larger than it expands", with(table + 2, {0xFF, 0x3F})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetInstaller();
        ASSERT_GE(ScriptSetString("SRCDIR", "C:\\D1\\"), 0);
        WriteDosFile("C:\\OUT\\GOOD.TXT", Lines(7));  // a good old copy stays
        WriteDosFile("C:\\D1\\GOOD.TX_", c.file);
        Load("COPY \"GOOD.TX_\" TO \"C:\\OUT\"\nAFTER = \"ran\"\n");
        EXPECT_EQ(RunAll(), 0);
        EXPECT_EQ(Var("AFTER"), "<none>");
        EXPECT_EQ(LastBox(), "Fatal error: Reading 'c:\\d1\\good.tx_' failed");
        EXPECT_EQ(ReadDosFile("C:\\OUT\\GOOD.TXT"), Lines(7));
        EXPECT_FALSE(Exists("C:\\OUT\\~NXCOPY.TMP"));
    }
    // A compressed file of a method the library does not know is damaged, not missing.
    ResetInstaller();
    ASSERT_GE(ScriptSetString("SRCDIR", "C:\\D1\\"), 0);
    std::vector<BYTE> method(SZDD_MAGIC, SZDD_MAGIC + 8);
    method.insert(method.end(), {'Q', 0, 4, 0, 0, 0, 1, 2, 3});
    WriteDosFile("C:\\D1\\ODD.DL_", method);
    Load("COPY \"ODD.DL_\" TO \"C:\\OUT\"\n");
    RunAll();
    EXPECT_EQ(LastBox(), "Fatal error: Reading 'c:\\d1\\odd.dl_' failed");
}

TEST_F(CopyFilesTest, AFailedWriteKeepsTheOldTarget)
{
    WriteDosFile("C:\\D1\\BIG.BI_", Packed(Noise(40000, 9), "BIG.BIN"));
    WriteDosFile("C:\\OUT\\BIG.BIN", Lines(11));
    DosDriveControls('C').shortWriteAt = 20000;
    Load("COPY \"BIG.BI_\" TO TARGETDIR\n");
    EXPECT_EQ(RunAll(), 0);
    DosDriveControls('C').shortWriteAt = -1;
    EXPECT_EQ(LastBox(), "Fatal error: Writing 'c:\\out\\big.bin' failed");
    EXPECT_EQ(ReadDosFile("C:\\OUT\\BIG.BIN"), Lines(11));
    EXPECT_FALSE(Exists("C:\\OUT\\~NXCOPY.TMP"));
    // A target directory that is not there cannot take the file: 5022.
    ResetInstaller();
    ASSERT_GE(ScriptSetString("SRCDIR", "C:\\D1\\"), 0);
    Load("COPY \"BIG.BI_\" TO \"C:\\NODIR\"\n");
    RunAll();
    EXPECT_EQ(LastBox(), "Fatal error: Can't write file on C:\\NODIR\\, installation is not complete.");
    EXPECT_TRUE(Posted(WM_CLOSE));
}
