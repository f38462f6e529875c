// Name and path checks, path splitting and slashes, the directory test, the date, time and size
// texts under WIN.INI [intl] variants, and the find wrappers.
#include <cstring>

#include "browse_fixture.h"

using namespace nbrowse;

namespace {

// Checks the text helpers with tables, and the directory and search calls on the emulated disk.
// Each table row carries its input and the exact answer, and a trace names the row that failed.
// The formatting tests share one more step: WriteIntl stores a row's settings in WIN.INI and has
// the library read them into its own state, which the format calls then use, so it has to come
// first.
struct CheckCase {
    const char* text;
    BOOL wildcards;
    // When set, the text must begin with drive, colon and backslash: "c:clips" fails as "clips"
    // does. An empty path still passes.
    BOOL driveRequired;
    // Chooses what is checked: a bare 8.3 name, a directory path, or a path whose last part must
    // be a valid file name, as in "c:\clips\clip00001.avi", refused for its 9-character base.
    int16_t mode;
    int16_t valid;
};

constexpr CheckCase CHECK_CASES[] = {
    // Bare names.
    {"clip0001.avi", FALSE, FALSE, NAME_CHECK_NAME, 1},
    {"clip00001.avi", FALSE, FALSE, NAME_CHECK_NAME, 0},    // a 9-character base
    {"clip.avi.bak", FALSE, FALSE, NAME_CHECK_NAME, 0},     // two dots
    {"clip.avix", FALSE, FALSE, NAME_CHECK_NAME, 0},        // a 4-character extension
    {"clip+1.avi", FALSE, FALSE, NAME_CHECK_NAME, 0},
    {"clip*.avi", FALSE, FALSE, NAME_CHECK_NAME, 0},
    {"clip*.avi", TRUE, FALSE, NAME_CHECK_NAME, 1},
    {"clip?.avi", TRUE, FALSE, NAME_CHECK_NAME, 1},
    {"notes", FALSE, FALSE, NAME_CHECK_NAME, 1},
    {"notes.", FALSE, FALSE, NAME_CHECK_NAME, 1},
    {".avi", FALSE, FALSE, NAME_CHECK_NAME, 0},             // no base name
    {"", FALSE, FALSE, NAME_CHECK_NAME, 0},
    {"a b.avi", FALSE, FALSE, NAME_CHECK_NAME, 0},
    {"c:clip.avi", FALSE, FALSE, NAME_CHECK_NAME, 0},
    // Paths.
    {"c:\\clips", FALSE, TRUE, NAME_CHECK_PATH, 1},
    {"clips", FALSE, FALSE, NAME_CHECK_PATH, 1},
    {"clips", FALSE, TRUE, NAME_CHECK_PATH, 0},             // no drive where one is required
    {"c:clips", FALSE, TRUE, NAME_CHECK_PATH, 0},           // no backslash after the colon
    {"c:clips", FALSE, FALSE, NAME_CHECK_PATH, 1},
    {"c:\\\\clips", FALSE, FALSE, NAME_CHECK_PATH, 0},      // two backslashes in a row
    {"..\\clips", FALSE, FALSE, NAME_CHECK_PATH, 1},        // the parent component first
    {"c:\\clips\\..\\old", FALSE, TRUE, NAME_CHECK_PATH, 1},
    {"c:\\cl..ips", FALSE, FALSE, NAME_CHECK_PATH, 0},      // two dots inside a component
    {"c:\\clips\\..", FALSE, FALSE, NAME_CHECK_PATH, 0},    // not followed by a backslash
    {"c:\\cl|ips", FALSE, FALSE, NAME_CHECK_PATH, 0},
    {"c:\\a:b", FALSE, FALSE, NAME_CHECK_PATH, 0},          // a second colon
    {"", FALSE, TRUE, NAME_CHECK_PATH, 1},
    // Paths ending in a file name.
    {"c:\\clips\\*.avi", TRUE, FALSE, NAME_CHECK_FILE_PATH, 1},
    {"c:\\clips\\clip00001.avi", TRUE, FALSE, NAME_CHECK_FILE_PATH, 0},
    {"c:\\cl|ips\\a.avi", TRUE, FALSE, NAME_CHECK_FILE_PATH, 0},
    {"c:\\", TRUE, FALSE, NAME_CHECK_FILE_PATH, 0},         // an empty file-name part
    {"c:\\clips\\take1.avi", FALSE, TRUE, NAME_CHECK_FILE_PATH, 1},
    {"c:take1.avi", FALSE, TRUE, NAME_CHECK_FILE_PATH, 0},
    {"take1.avi", FALSE, FALSE, NAME_CHECK_FILE_PATH, 1},
};

TEST_F(BrowseTest, NameCheckTable)
{
    for (const CheckCase& c : CHECK_CASES) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << "\" mode " << c.mode << " wild " << c.wildcards
                                        << " drive " << c.driveRequired);
        EXPECT_EQ(NameCheck(c.text, c.wildcards, c.driveRequired, c.mode), c.valid);
    }
    EXPECT_EQ(NameCheck(std::string(200, 'a').c_str(), TRUE, FALSE, NAME_CHECK_PATH), 0) << "longer than any path";
}

struct SplitCase {
    const char* path;
    const char* name;
    const char* directory;
};

// Joining directory and name gives back the path in every row, because the directory keeps its
// closing backslash or colon.
constexpr SplitCase SPLIT_CASES[] = {
    {"c:\\clips\\take1.avi", "take1.avi", "c:\\clips\\"},
    {"c:take1.avi", "take1.avi", "c:"},
    {"take1.avi", "take1.avi", ""},
    {"c:\\", "", "c:\\"},
    {"c:", "", "c:"},
    {"\\clips\\*.avi", "*.avi", "\\clips\\"},
};

TEST_F(BrowseTest, PathSplitAndSlashes)
{
    for (const SplitCase& c : SPLIT_CASES) {
        SCOPED_TRACE(c.path);
        char name[13], directory[NB_PATH_BYTES];
        PathSplit(c.path, name, directory);
        EXPECT_STREQ(name, c.name);
        EXPECT_STREQ(directory, c.directory);
    }
    struct SlashCase {
        const char* in;
        const char* added;
        const char* stripped;
    };
    // A bare drive gets no backslash, since "c:" is the drive's current directory and "c:\" its
    // root. For the same reason the roots "c:\" and "\" keep theirs when stripping.
    for (const SlashCase& c : {SlashCase{"c:\\clips", "c:\\clips\\", "c:\\clips"},
                               SlashCase{"c:\\clips\\", "c:\\clips\\", "c:\\clips"},
                               SlashCase{"c:", "c:", "c:"}, SlashCase{"c:\\", "c:\\", "c:\\"},
                               SlashCase{"\\", "\\", "\\"}, SlashCase{"", "", ""}}) {
        SCOPED_TRACE(c.in);
        char a[NB_PATH_BYTES], b[NB_PATH_BYTES];
        lstrcpy(a, c.in);
        lstrcpy(b, c.in);
        PathAddSlash(a);
        PathStripSlash(b);
        EXPECT_STREQ(a, c.added);
        EXPECT_STREQ(b, c.stripped);
    }
    char full[8] = "abcdefg";   // no room for the backslash: nothing is cut or overrun
    PathAddSlash(full, sizeof full);
    EXPECT_STREQ(full, "abcdefg");
    char text[] = "   c:\\clips  ";
    TrimBlanks(text);
    EXPECT_STREQ(text, "c:\\clips");
}

TEST_F(BrowseTest, DirExistsLooksWithoutMovingTheCurrentDirectory)
{
    MakeDir("C:\\CLIPS");
    // Moving to a known directory first lets the _getcwd at the end catch a DirExists that tests
    // by changing directory.
    ASSERT_EQ(_chdir("C:\\TEMP"), 0);
    struct DirCase {
        std::string path;
        int16_t exists;
    };
    // Case and a closing backslash do not matter, and "\clips" is taken on the current drive.
    // "c:\cl*" is refused although CLIPS would match it: a pattern is not a directory.
    const DirCase cases[] = {
        {"c:\\clips", 1},       {"C:\\CLIPS\\", 1},    {"\\clips", 1},
        {"x:", 1},              // a drive alone counts for any letter
        {"c:\\cl*", 0},         {"c:\\nowhere", 0},    {"c:\\temp\\..\\clips", 1},
        {"c:\\" + std::string(124, 'a'), 0},   // 127 characters
    };
    for (const DirCase& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(DirExists(c.path.c_str()), c.exists);
    }
    char cwd[80];
    _getcwd(cwd, sizeof cwd);
    EXPECT_STREQ(cwd, "C:\\TEMP");
}

// WIN.INI [intl] values for a row; null leaves the key out (the library's default applies).
struct Intl {
    const char* shortDate = nullptr;
    const char* time = nullptr;
    const char* s1159 = nullptr;
    const char* s2359 = nullptr;
    const char* thousand = nullptr;
    const char* iTime = nullptr;
    const char* iTLzero = nullptr;
};

void WriteIntl(const Intl& intl)
{
    const std::pair<const char*, const char*> keys[] = {{"sShortDate", intl.shortDate}, {"sTime", intl.time},
                                                        {"s1159", intl.s1159},          {"s2359", intl.s2359},
                                                        {"sThousand", intl.thousand},   {"iTime", intl.iTime},
                                                        {"iTLZero", intl.iTLzero}};
    // A null value deletes the key, so a setting from the row before cannot leak into this one. An
    // empty string is different: it is stored as a value.
    for (const auto& [key, value] : keys) WriteProfileString("intl", key, value);
    // The format calls use what was last read, so without this they would follow the previous row.
    IntlRead();
}

struct DateCase {
    Intl intl;
    WORD date;
    const char* text;
};

TEST_F(BrowseTest, FormatDateFollowsThePicture)
{
    // One letter prints the bare number and two pad it to two digits: 1 March is "1.3" with d.M
    // and "03/01" with MM/dd. Four M count as two pairs and print the month twice, and a two-digit
    // year is the year modulo 100, 2003 giving 03.
    const DateCase cases[] = {
        {{}, DosDate(1995, 3, 1), "03/01/95"},                      // the default "MM/dd/yy"
        {{"d.M.yyyy"}, DosDate(1995, 3, 1), "1.3.1995"},
        {{"M/d/yy"}, DosDate(1995, 12, 25), "12/25/95"},
        {{"yy-MM-dd"}, DosDate(2003, 7, 4), "03-07-04"},            // two digits from 2000 on
        {{"dd MMMM yyyy"}, DosDate(1999, 1, 9), "09 0101 1999"},   // MM twice
        {{"dY-M"}, DosDate(1995, 3, 1), "13"},                      // a lone Y takes the "-" with it
    };
    for (const DateCase& c : cases) {
        SCOPED_TRACE(c.intl.shortDate ? c.intl.shortDate : "(default)");
        WriteIntl(c.intl);
        char text[FORMAT_TEXT_BYTES];
        FormatDate(text, c.date);
        EXPECT_STREQ(text, c.text);
    }
}

struct TimeCase {
    Intl intl;
    WORD time;
    const char* text;
};

TEST_F(BrowseTest, FormatTimeFollowsTheClock)
{
    // On the 12-hour clock the hour is taken down by 12 from 13 on, so 13 shows as 1 and 23 as 11,
    // while noon stays 12 and midnight shows 0. The seconds are all even because DOS times count
    // in steps of two.
    const TimeCase cases[] = {
        {{}, DosTime(12, 30, 8), "12:30:08 PM"},
        {{}, DosTime(0, 5, 0), "0:05:00 AM"},
        {{}, DosTime(13, 0, 0), "1:00:00 PM"},
        {{}, DosTime(11, 59, 58), "11:59:58 AM"},
        {{.iTLzero = "1"}, DosTime(9, 7, 6), "09:07:06 AM"},
        {{.time = ".", .s2359 = "pm"}, DosTime(23, 15, 0), "11.15.00 pm"},
        {{.iTime = "1"}, DosTime(13, 0, 0), "13:00:00 "},           // no suffix on the 24-hour clock
    };
    for (const TimeCase& c : cases) {
        SCOPED_TRACE(c.text);
        WriteIntl(c.intl);
        char text[FORMAT_TEXT_BYTES];
        FormatTime(text, c.time);
        EXPECT_STREQ(text, c.text);
    }
    // Date and time together re-read the settings first.
    WriteIntl({});
    // IntlRead is not called after this, so the unpadded "3/1/95" can come only from
    // FormatDateTime reading the settings itself; stale ones would give "03/01/95".
    WriteProfileString("intl", "sShortDate", "M/d/yy");
    char text[FORMAT_TEXT_BYTES];
    FormatDateTime(text, DosDate(1995, 3, 1), DosTime(12, 30, 8));
    EXPECT_STREQ(text, "3/1/95  12:30:08 PM");
}

struct SizeCase {
    const char* thousand;
    DWORD size;
    const char* text;
};

TEST_F(BrowseTest, FormatSizeInBytesOrKilobytes)
{
    // Sizes below 100,000 show bytes. From there on the size is rounded to the nearest KB: 100000
    // / 1024 = 97.7 gives 98, and 1049088 is exactly 1024.5 KB and rounds up to 1,025. Adding half
    // a KB to 0xFFFFFFFF would overflow 32 bits, yet the result must be 4,194,304.
    const SizeCase cases[] = {
        {nullptr, 0, "0 Bytes"},
        {nullptr, 999, "999 Bytes"},
        {nullptr, 99999, "99,999 Bytes"},
        {nullptr, 100000, "98 KB"},
        {nullptr, 1049088, "1,025 KB"},
        {nullptr, 0xFFFFFFFF, "4,194,304 KB"},   // rounding past 32 bits
        {".", 99999, "99.999 Bytes"},
        {"", 1234, "1234 Bytes"},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.text);
        WriteIntl({.thousand = c.thousand});
        char text[FORMAT_TEXT_BYTES];
        FormatSize(c.size, text);
        EXPECT_STREQ(text, c.text);
    }
    // The last row left an empty separator; this restores the default comma that the cut text
    // needs.
    WriteIntl({});
    char small[6];
    FormatSize(1049088, small, sizeof small);
    EXPECT_STREQ(small, "1,025") << "cut at the buffer's end";
}

TEST_F(BrowseTest, TwoSearchesInTurnKeepTheirPlaces)
{
    MakeDir("C:\\A");
    MakeDir("C:\\B");
    for (const char* f : {"C:\\A\\ONE.AVI", "C:\\A\\TWO.AVI", "C:\\B\\THREE.AVI", "C:\\B\\FOUR.AVI"}) MakeFile(f, 10);
    find_t a{}, b{};
    // Both searches are open before either goes on, so a position kept in one shared place would
    // make the FindNext calls below mix up the folders.
    ASSERT_EQ(FindFirst("C:\\A\\*.AVI", _A_NORMAL, &a), 0);
    ASSERT_EQ(FindFirst("C:\\B\\*.AVI", _A_NORMAL, &b), 0);
    EXPECT_STREQ(a.name, "ONE.AVI");
    EXPECT_STREQ(b.name, "FOUR.AVI");
    ASSERT_EQ(FindNext(&a), 0);
    EXPECT_STREQ(a.name, "TWO.AVI");
    ASSERT_EQ(FindNext(&b), 0);
    EXPECT_STREQ(b.name, "THREE.AVI");
    EXPECT_NE(FindNext(&a), 0);
    const DWORD size = a.size;   // the record is packed: a copy, not a reference
    EXPECT_EQ(size, 10u);
}

}  // namespace
