// Find first/next: order, patterns, attributes and the dot entries; attribute get and set.
#include <cstring>

#include "dos_fixture.h"

namespace fs = std::filesystem;

namespace {

// Searches directories with _dos_findfirst and _dos_findnext, then with the matching INT 21h
// calls, and checks that attributes last. SetUp fills C:\PICS with host files whose names and
// contents differ in case, length, extension and size, and List runs one search to its end and
// collects the names in the order they come. That order is part of what is tested: the lists are
// sorted by DOS name, not by host name. The search position goes with the find_t record, so two
// records can be used in turn.
class FindTest : public DosTest {
protected:
    void SetUp() override
    {
        // The base must run first, because it empties the root and lays out the drive these files
        // go on.
        DosTest::SetUp();
        MakeHostFile("C/PICS/ZEBRA.TIF", "12345");
        MakeHostFile("C/PICS/apple.bmp", "12");
        MakeHostFile("C/PICS/Long picture name.tif", "1");
        MakeHostFile("C/PICS/NOEXT", "");
        MakeHostFile("C/PICS/HIDDEN.TIF");
        // Appears in none of the expected lists below, so a search must leave this host name out.
        MakeHostFile("C/PICS/.hostonly");
        fs::create_directories(Host("C/PICS/SUB"));
        // Set through the DOS call because a file made on the host has no hidden attribute to
        // give.
        ASSERT_EQ(_dos_setfileattr("C:\\PICS\\HIDDEN.TIF", _A_HIDDEN), 0);
    }

    std::vector<std::string> List(const char* pattern, WORD attributes)
    {
        std::vector<std::string> names;
        find_t rec{};
        // The loop stops at the first code other than 0, so an empty list can mean no match or a
        // failed search; the codes themselves are checked in another test.
        for (WORD e = _dos_findfirst(pattern, attributes, &rec); e == 0; e = _dos_findnext(&rec))
            names.push_back(rec.name);
        return names;
    }
};

using Names = std::vector<std::string>;

struct FindCase {
    const char* pattern;
    WORD attributes;
    Names names;
};

TEST_F(FindTest, ListsSortedByDosNameWithAttributesAsked)
{
    // Attributes add to the plain files and do not filter them out: asking for hidden files lists
    // HIDDEN.TIF among the usual ones. "Long picture name.tif" appears as LONGPI~1.TIF, six
    // letters without the blanks and a number. Five question marks take names of up to five
    // characters, so that eight-character name drops out.
    const FindCase cases[] = {
        {"C:\\PICS\\*.*", _A_NORMAL, {"APPLE.BMP", "LONGPI~1.TIF", "NOEXT", "ZEBRA.TIF"}},
        {"C:\\PICS\\*.*", _A_HIDDEN, {"APPLE.BMP", "HIDDEN.TIF", "LONGPI~1.TIF", "NOEXT", "ZEBRA.TIF"}},
        {"C:\\PICS\\*.*", _A_SUBDIR, {".", "..", "APPLE.BMP", "LONGPI~1.TIF", "NOEXT", "SUB", "ZEBRA.TIF"}},
        {"C:\\PICS\\*.TIF", _A_NORMAL, {"LONGPI~1.TIF", "ZEBRA.TIF"}},
        {"c:\\pics\\z*.t?f", _A_NORMAL, {"ZEBRA.TIF"}},
        {"C:\\PICS\\*", _A_NORMAL, {"NOEXT"}},  // "*" alone matches names without an extension
        {"C:\\PICS\\?????.*", _A_NORMAL, {"APPLE.BMP", "NOEXT", "ZEBRA.TIF"}},
        {"C:\\PICS\\ZEBRA.TIF", _A_NORMAL, {"ZEBRA.TIF"}},
        {"C:\\*.*",
         _A_SUBDIR,
         {"AUTOEXEC.BAT", "CONFIG.SYS", "FOTREL", "PICS", "TEMP", "WINDOWS"}},  // no dots at a root
        {"C:\\PICS\\*.GIF", _A_NORMAL, {}},
    };
    for (const FindCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pattern << " attributes " << c.attributes);
        EXPECT_EQ(List(c.pattern, c.attributes), c.names);
    }
}

TEST_F(FindTest, RecordCarriesSizeAttributesAndErrors)
{
    find_t rec{};
    ASSERT_EQ(_dos_findfirst("C:\\PICS\\ZEBRA.TIF", 0, &rec), 0);
    EXPECT_EQ(DWORD(rec.size), 5u);
    EXPECT_EQ(rec.attrib, char(_A_ARCH));
    ASSERT_EQ(_dos_findfirst("C:\\PICS\\SUB", _A_SUBDIR, &rec), 0);
    EXPECT_EQ(rec.attrib, char(_A_SUBDIR));
    EXPECT_EQ(DWORD(rec.size), 0u);
    // A first search without a match gives file not found, while running out later gives no more
    // files. Asking again after the end repeats that answer.
    EXPECT_EQ(_dos_findfirst("C:\\PICS\\*.GIF", 0, &rec), DOSERR_FILE_NOT_FOUND);
    EXPECT_EQ(_dos_findfirst("C:\\NODIR\\*.*", 0, &rec), DOSERR_PATH_NOT_FOUND);
    ASSERT_EQ(_dos_findfirst("C:\\PICS\\ZEBRA.TIF", 0, &rec), 0);
    EXPECT_EQ(_dos_findnext(&rec), DOSERR_NO_MORE_FILES);
    EXPECT_EQ(_dos_findnext(&rec), DOSERR_NO_MORE_FILES);
    // A record that no search filled finds nothing.
    find_t blank{};
    EXPECT_EQ(_dos_findnext(&blank), DOSERR_NO_MORE_FILES);
}

TEST_F(FindTest, TwoSearchesRunSideBySide)
{
    find_t a{}, b{};
    ASSERT_EQ(_dos_findfirst("C:\\PICS\\*.TIF", 0, &a), 0);
    // Started while the first search is still open; the next step of that one must go on to
    // ZEBRA.TIF, unaffected by this one.
    ASSERT_EQ(_dos_findfirst("C:\\*.*", 0, &b), 0);
    EXPECT_STREQ(a.name, "LONGPI~1.TIF");
    EXPECT_STREQ(b.name, "AUTOEXEC.BAT");
    ASSERT_EQ(_dos_findnext(&a), 0);
    EXPECT_STREQ(a.name, "ZEBRA.TIF");
    ASSERT_EQ(_dos_findnext(&b), 0);
    EXPECT_STREQ(b.name, "CONFIG.SYS");
}

TEST_F(FindTest, AttributesRoundTripThroughTheMetadataFile)
{
    WORD a = 0;
    ASSERT_EQ(_dos_getfileattr("C:\\PICS\\HIDDEN.TIF", &a), 0);
    // Setting attributes replaces the old ones: the archive bit is gone because it was not passed.
    EXPECT_EQ(a, _A_HIDDEN);
    ASSERT_EQ(_dos_setfileattr("C:\\PICS\\ZEBRA.TIF", _A_RDONLY | _A_SYSTEM | _A_ARCH), 0);
    ASSERT_EQ(_dos_getfileattr("C:\\PICS\\ZEBRA.TIF", &a), 0);
    EXPECT_EQ(a, _A_RDONLY | _A_SYSTEM | _A_ARCH);
    // The read-only attribute also takes the owner's write permission from the host file, so both
    // sides agree.
    EXPECT_EQ(fs::status(Host("C/PICS/ZEBRA.TIF")).permissions() & fs::perms::owner_write, fs::perms::none);
    // A fresh machine reads them back from the drive.
    DesktopRunResetHooks();
    ASSERT_EQ(_dos_getfileattr("C:\\PICS\\ZEBRA.TIF", &a), 0);
    EXPECT_EQ(a, _A_RDONLY | _A_SYSTEM | _A_ARCH);
    // A rename carries them; the metadata file itself is never listed.
    ASSERT_EQ(_dos_setfileattr("C:\\PICS\\ZEBRA.TIF", _A_SYSTEM), 0);
    ASSERT_EQ(dos_rename("C:\\PICS\\ZEBRA.TIF", "C:\\PICS\\HORSE.TIF"), 0);
    ASSERT_EQ(_dos_getfileattr("C:\\PICS\\HORSE.TIF", &a), 0);
    EXPECT_EQ(a, _A_SYSTEM);
    EXPECT_EQ(List("C:\\*.*", _A_HIDDEN | _A_SYSTEM), (Names{"AUTOEXEC.BAT", "CONFIG.SYS"}));
    // The directory bit says what an entry is and cannot be given to a file.
    EXPECT_EQ(_dos_setfileattr("C:\\PICS\\HORSE.TIF", _A_SUBDIR), DOSERR_ACCESS_DENIED);
    EXPECT_EQ(_dos_getfileattr("C:\\PICS\\NONE.TIF", &a), DOSERR_FILE_NOT_FOUND);
}

TEST_F(FindTest, Int21FindUsesTheTransferArea)
{
    find_t dta{};
    DOSREGS r;
    // Function 1Ah names the transfer area. The two find functions receive no record of their own
    // and write their results there, so dta must outlive the searches.
    r.ax = 0x1A00;
    r.dsPtr = &dta;
    DOS3Call(r);
    r = {};
    r.ax = 0x4E00;
    r.cx = 0;
    r.dsPtr = const_cast<char*>("C:\\PICS\\*.TIF");
    DOS3Call(r);
    ASSERT_FALSE(r.Carry());
    EXPECT_STREQ(dta.name, "LONGPI~1.TIF");
    r = {};
    // Passes just the function number: the search goes on from what the transfer area holds.
    r.ax = 0x4F00;
    DOS3Call(r);
    ASSERT_FALSE(r.Carry());
    EXPECT_STREQ(dta.name, "ZEBRA.TIF");
    r = {};
    r.ax = 0x4F00;
    DOS3Call(r);
    EXPECT_TRUE(r.Carry());
    EXPECT_EQ(r.ax, DOSERR_NO_MORE_FILES);
}

}  // namespace
