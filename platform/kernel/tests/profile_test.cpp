// The profile functions: lookup rules, lists, integers, writes and atomic
// replacement, and the kept copy of a file that follows every change to it.
#include "profile.h"

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "dos/tests/dos_fixture.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* SAMPLE =
    "; settings of the editor\r\n"
    "[Editor]\r\n"
    "  Gamma = 120  \r\n"
    "Name=\"Quoted value\"\r\n"
    "empty=\r\n"
    "gamma=999\r\n"  // a second match: the first wins
    ";Hidden=1\r\n"
    "Negative=-5\r\n"
    "Mixed=12abc\r\n"
    "Letters=abc\r\n"
    "Big=70000\r\n"
    "Low=-70000\r\n"
    "Spaced=   -  3\r\n"
    "\r\n"
    "[ Paths ]\n"  // LF alone ends a line too
    "Temp=C:\\TEMP\n"
    "\n"
    "[editor]\r\n"
    "Late=1\r\n";

class ProfileTest : public DosTest {
protected:
    void SetUp() override
    {
        DosTest::SetUp();
        MakeHostFile("C/FOTREL/FOTREL.INI", SAMPLE);
    }
    std::string Get(const char* section, const char* key, const char* def = "dflt")
    {
        char b[256];
        const int16_t n = GetPrivateProfileString(section, key, def, b, sizeof b, INI);
        EXPECT_EQ(n, int16_t(std::strlen(b)));
        return b;
    }
    std::string List(const char* section, int16_t size, int16_t* count = nullptr)
    {
        char b[512];
        std::memset(b, '#', sizeof b);
        const int16_t n = GetPrivateProfileString(section, nullptr, "", b, size, INI);
        if (count) *count = n;
        std::string out;
        for (int i = 0; i < n; ++i) out += b[i] ? b[i] : '|';
        return out;
    }
    static constexpr const char* INI = "C:\\FOTREL\\FOTREL.INI";
};

struct StringCase {
    const char* section;
    const char* key;
    const char* expect;
};

TEST_F(ProfileTest, LookupTrimsIgnoresCaseAndTakesTheFirstMatch)
{
    const StringCase cases[] = {
        {"Editor", "Gamma", "120"},
        {"EDITOR", "gamma", "120"},
        {"Editor", "Name", "\"Quoted value\""},  // quotes as written
        {"Editor", "empty", ""},
        {"Editor", "Hidden", "dflt"},  // commented out
        {"Editor", "Late", "dflt"},    // in the second [editor]: the first section wins
        {"Paths", "temp", "C:\\TEMP"},
        {"Missing", "Gamma", "dflt"},
        {"Editor", "Missing", "dflt"},
    };
    for (const StringCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.section << "/" << c.key);
        EXPECT_EQ(Get(c.section, c.key), c.expect);
    }
    EXPECT_EQ(Get("Editor", "Missing", nullptr), "");
    EXPECT_EQ(GetPrivateProfileString("Editor", "Gamma", "", nullptr, 10, INI), 0);
    // A missing file reads as empty.
    char b[8];
    EXPECT_EQ(GetPrivateProfileString("Editor", "Gamma", "d", b, sizeof b, "C:\\NONE.INI"), 1);
    EXPECT_STREQ(b, "d");
}

TEST_F(ProfileTest, StringsAreCutToTheBuffer)
{
    char b[8];
    std::memset(b, '#', sizeof b);
    EXPECT_EQ(GetPrivateProfileString("Editor", "Name", "", b, 5, INI), 4);
    EXPECT_STREQ(b, "\"Quo");
    EXPECT_EQ(GetPrivateProfileString("Editor", "Name", "", b, 1, INI), 0);
    EXPECT_STREQ(b, "");
    std::memset(b, '#', sizeof b);
    EXPECT_EQ(GetPrivateProfileString("Editor", "Name", "", b, 0, INI), 0);
    EXPECT_EQ(b[0], '#');  // size 0 copies nothing
}

TEST_F(ProfileTest, NullKeyListsKeysAndNullSectionListsSections)
{
    int16_t n = 0;
    EXPECT_EQ(List("editor", 512, &n), "Gamma|Name|empty|gamma|Negative|Mixed|Letters|Big|Low|Spaced|");
    EXPECT_EQ(List(nullptr, 512, &n), "Editor|Paths|editor|");
    // Cut to the buffer: size - 2 characters, double-NUL ended.
    char b[10];
    std::memset(b, '#', sizeof b);
    EXPECT_EQ(GetPrivateProfileString("Editor", nullptr, "", b, 10, INI), 8);
    EXPECT_EQ(std::string(b, 10), std::string("Gamma\0Na\0\0", 10));
    EXPECT_EQ(List("Missing", 512, &n), "");
    EXPECT_EQ(n, 0);
}

TEST_F(ProfileTest, IntegersAreSigned16Bit)
{
    const struct {
        const char* key;
        int16_t def, expect;
    } cases[] = {
        {"Gamma", 0, 120},  {"Negative", 0, -5}, {"Mixed", 0, 12}, {"Letters", 7, 0}, {"Big", 0, 32767},
        {"Low", 0, -32768}, {"Missing", -3, -3}, {"empty", 9, 0},  {"Spaced", 1, 0},  // "-" then a blank: no
                                                                                      // digits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(GetPrivateProfileInt("Editor", c.key, c.def, INI), c.expect);
    }
}

TEST_F(ProfileTest, WritesReplaceAddAndDelete)
{
    EXPECT_TRUE(WritePrivateProfileString("editor", "GAMMA", "150", INI));  // keeps the old key's spelling
    EXPECT_TRUE(WritePrivateProfileString("Editor", "Added", "yes", INI));
    EXPECT_TRUE(WritePrivateProfileString("Editor", "Negative", nullptr, INI));
    EXPECT_TRUE(WritePrivateProfileString("Editor", "Blank", "", INI));
    EXPECT_TRUE(WritePrivateProfileString("New", "Key", " spaced ", INI));
    EXPECT_TRUE(WritePrivateProfileString("Paths", nullptr, nullptr, INI));
    EXPECT_TRUE(WritePrivateProfileString("Gone", "Key", nullptr, INI));  // nothing to delete
    EXPECT_EQ(ReadHostFile("C/FOTREL/FOTREL.INI"),
              "; settings of the editor\r\n"
              "[Editor]\r\n"
              "Gamma=150\r\n"
              "Name=\"Quoted value\"\r\n"
              "empty=\r\n"
              "gamma=999\r\n"
              ";Hidden=1\r\n"
              "Mixed=12abc\r\n"
              "Letters=abc\r\n"
              "Big=70000\r\n"
              "Low=-70000\r\n"
              "Spaced=   -  3\r\n"
              "Added=yes\r\n"
              "Blank=\r\n"
              "\r\n"
              "[editor]\r\n"
              "Late=1\r\n"
              "\r\n"
              "[New]\r\n"
              "Key=spaced\r\n");
    // Another task reads the write at once.
    TaskBindThread(HTASK(WORD(33)));
    EXPECT_EQ(GetPrivateProfileInt("Editor", "Gamma", 0, INI), 150);
    TaskBindThread(HTASK{});
}

TEST_F(ProfileTest, BareNamesLieInTheWindowsDirectoryAndNewFilesAreMade)
{
    EXPECT_TRUE(WritePrivateProfileString("Groups", "Group1", "C:\\WINDOWS\\MAIN.GRP", "progman.ini"));
    EXPECT_EQ(ReadHostFile("C/WINDOWS/progman.ini"), "[Groups]\r\nGroup1=C:\\WINDOWS\\MAIN.GRP\r\n");
    char b[64];
    GetPrivateProfileString("groups", "group1", "", b, sizeof b, "PROGMAN.INI");
    EXPECT_STREQ(b, "C:\\WINDOWS\\MAIN.GRP");
    EXPECT_TRUE(WriteProfileString("Norix", "ImportModules", "2"));
    EXPECT_EQ(GetProfileInt("norix", "importmodules", 0), 2);
    EXPECT_FALSE(WritePrivateProfileString("A", "B", "C", "C:\\NODIR\\X.INI"));
}

TEST_F(ProfileTest, AStrayAsideFileFromAnInterruptedWriteIsHarmless)
{
    // A crash between writing aside and the rename leaves the aside file.
    MakeHostFile("C/FOTREL/.FOTREL.INI.new", "[Editor]\r\nGamma=1");
    EXPECT_EQ(GetPrivateProfileInt("Editor", "Gamma", 0, INI), 120);
    find_t rec{};
    ASSERT_EQ(_dos_findfirst("C:\\FOTREL\\*.*", _A_HIDDEN | _A_SYSTEM, &rec), 0);
    for (WORD e = 0; e == 0; e = _dos_findnext(&rec)) EXPECT_STRNE(rec.name, "FOTREL~1.NEW");
    EXPECT_TRUE(WritePrivateProfileString("Editor", "Gamma", "130", INI));
    EXPECT_EQ(GetPrivateProfileInt("Editor", "Gamma", 0, INI), 130);
    EXPECT_EQ(GetPrivateProfileInt("Editor", "Late", 0, INI), 0);
    EXPECT_FALSE(fs::exists(Host("C/FOTREL/.FOTREL.INI.new")));
}

TEST_F(ProfileTest, RefusedWritesLeaveTheFileWhole)
{
    const std::string before = ReadHostFile("C/FOTREL/FOTREL.INI");
    ASSERT_EQ(_dos_setfileattr(INI, _A_RDONLY), 0);
    EXPECT_FALSE(WritePrivateProfileString("Editor", "Gamma", "1", INI));
    ASSERT_EQ(_dos_setfileattr(INI, 0), 0);
    DosDriveControls('C').readOnly = true;
    EXPECT_FALSE(WritePrivateProfileString("Editor", "Gamma", "1", INI));
    DosDriveControls('C').readOnly = false;
    DosDriveControls('C').quota = 2;  // the growth does not fit
    EXPECT_FALSE(WritePrivateProfileString("Editor", "Longer", "a value that grows the file", INI));
    EXPECT_EQ(ReadHostFile("C/FOTREL/FOTREL.INI"), before);
    EXPECT_TRUE(WritePrivateProfileString("Editor", "Gamma", "1", INI));  // shrinks: fits
}

TEST_F(ProfileTest, NamesAndValuesThatWouldBreakTheFileAreRefused)
{
    const std::string before = ReadHostFile("C/FOTREL/FOTREL.INI");
    const struct {
        const char *section, *key, *value;
    } cases[] = {
        {"Editor", "Gamma", "1\r\n[Injected]\r\nx=1"},
        {"Editor", "Ga\nmma", "1"},
        {"Edi]tor", "Gamma", "1"},
        {"Editor\n", "Gamma", "1"},
        {"Editor", "a=b", "1"},
        {"Editor", ";Gamma", "1"},
        {"Editor", "  ", "1"},
        {"", "Gamma", "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.section << "/" << c.key);
        EXPECT_FALSE(WritePrivateProfileString(c.section, c.key, c.value, INI));
    }
    EXPECT_EQ(ReadHostFile("C/FOTREL/FOTREL.INI"), before);
}

// A file read once is kept parsed; whatever changes it afterwards, the next
// read gives the new value: a write by another task through these
// functions, a program writing it through the file API, or an edit on the
// host, also one of the same size whose modification time is put back, at
// once or after the kept copy has settled.
TEST_F(ProfileTest, AKeptFileFollowsEveryChangeAtOnce)
{
    const std::string rel = "C/FOTREL/KEPT.INI";
    const char* path = "C:\\FOTREL\\KEPT.INI";
    const std::string before = "[Kept]\r\nKey=1\r\n", after = "[Kept]\r\nKey=2\r\n";
    const auto hostEdit = [&](bool keepTime) {
        const auto p = Host(rel);
        const auto time = fs::last_write_time(p);
        std::ofstream(p, std::ios::binary | std::ios::in | std::ios::out) << after;  // in place, same size
        if (keepTime) fs::last_write_time(p, time);
    };
    struct Case {
        const char* name;
        bool settle;  // the kept copy is older than the host's time step
        std::function<void()> change;
    };
    const Case cases[] = {
        {"a write through the profile functions by another task", false,
         [&] {
             TaskBindThread(HTASK(WORD(33)));
             EXPECT_TRUE(WritePrivateProfileString("kept", "KEY", "2", path));
             TaskBindThread(HTASK{});
         }},
        {"a program writing through the file API", false,
         [&] {
             OFSTRUCT ofs{};
             const HFILE f = OpenFile(path, &ofs, OF_WRITE);
             ASSERT_NE(f, HFILE_ERROR);
             EXPECT_EQ(_lwrite(f, after.data(), UINT(after.size())), UINT(after.size()));
             _lclose(f);
         }},
        {"a host edit at once", false, [&] { hostEdit(false); }},
        {"a host edit at once that puts the time back", false, [&] { hostEdit(true); }},
        {"a host edit after the copy settled that puts the time back", true, [&] { hostEdit(true); }},
        {"a host replacement", false,
         [&] {
             MakeHostFile("C/FOTREL/ASIDE", after);
             fs::rename(Host("C/FOTREL/ASIDE"), Host(rel));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeHostFile(rel, before);
        if (c.settle) std::this_thread::sleep_for(std::chrono::milliseconds(150));
        ASSERT_EQ(GetPrivateProfileInt("Kept", "Key", 0, path), 1);
        ASSERT_EQ(GetPrivateProfileInt("Kept", "Key", 0, path), 1);  // from the kept copy
        c.change();
        EXPECT_EQ(GetPrivateProfileInt("Kept", "Key", 0, path), 2);
        char b[16];
        EXPECT_EQ(GetPrivateProfileString("KEPT", "key", "", b, sizeof b, path), 1);
        EXPECT_STREQ(b, "2");
    }
    // A file that goes reads as missing; one that comes back is read again.
    fs::remove(Host(rel));
    EXPECT_EQ(GetPrivateProfileInt("Kept", "Key", 7, path), 7);
    MakeHostFile(rel, before);
    EXPECT_EQ(GetPrivateProfileInt("Kept", "Key", 7, path), 1);
}

// A write that fails leaves the kept copy as the file is: the old values.
TEST_F(ProfileTest, AFailedWriteKeepsTheOldValues)
{
    EXPECT_EQ(GetPrivateProfileInt("Editor", "Gamma", 0, INI), 120);
    DosDriveControls('C').readOnly = true;
    EXPECT_FALSE(WritePrivateProfileString("Editor", "Gamma", "1", INI));
    EXPECT_FALSE(WritePrivateProfileString("Editor", "Added", "1", INI));
    DosDriveControls('C').readOnly = false;
    EXPECT_EQ(GetPrivateProfileInt("Editor", "Gamma", 0, INI), 120);
    EXPECT_EQ(GetPrivateProfileInt("Editor", "Added", -1, INI), -1);
    // The key lists and section lists come from the same copy.
    EXPECT_EQ(List(nullptr, 100), "Editor|Paths|editor|");
    EXPECT_TRUE(WritePrivateProfileString("Paths", nullptr, nullptr, INI));
    EXPECT_EQ(List(nullptr, 100), "Editor|editor|");
}

}  // namespace
