// The cache of directory listings: a change drops the listing of the
// directory it touched and no other, and is seen there at once, whether the
// machine made it or the host did behind its back. Every case runs with the
// host's reports of changes and without them (by the directories' times).
#include <chrono>
#include <functional>

#include "dos_fixture.h"

namespace fs = std::filesystem;

namespace {

class ListingsTest : public DosTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        DosTest::SetUp();
        DosWatchHostChanges(Watched());
        MakeHostFile("C/A/ONE.TXT");
        MakeHostFile("C/A/Long name one.txt");
        MakeHostFile("C/A/SUB/DEEP.TXT");
        MakeHostFile("C/B/TWO.TXT");
        MakeHostFile("C/C/THREE.TXT");
        // Folders changed an hour ago: without reports, a listing read a
        // moment after a change is not trusted, and these are past that.
        for (const char* dir : {"C", "C/A", "C/A/SUB", "C/B", "C/C"}) Age(dir);
    }
    void Age(const char* dir) const
    {
        fs::last_write_time(Host(dir), fs::file_time_type::clock::now() - std::chrono::hours(1));
    }
    static bool Watched() { return GetParam(); }

    static bool Present(const char* path)
    {
        WORD attributes = 0;
        return _dos_getfileattr(path, &attributes) == 0;
    }

    // Looks at every directory once, so that each has a listing in the cache.
    void Warm() const
    {
        for (const char* p : {"C:\\A\\ONE.TXT", "C:\\A\\SUB\\DEEP.TXT", "C:\\B\\TWO.TXT", "C:\\C\\THREE.TXT"})
            ASSERT_TRUE(Present(p)) << p;
    }

    // The listings of B and C are still the ones read before.
    void OthersKept(DWORD readsBefore) const
    {
        EXPECT_TRUE(Present("C:\\B\\TWO.TXT"));
        EXPECT_TRUE(Present("C:\\C\\THREE.TXT"));
        EXPECT_EQ(DosListingReads(), readsBefore);
    }
};

struct MachineChange {
    const char* what;
    std::function<void()> change;
    const char* path;  // what the change made or took away in C:\A
    bool present;
};

TEST_P(ListingsTest, AChangeThroughTheMachineDropsOnlyItsDirectory)
{
    const MachineChange changes[] = {
        {"create", [] { _lclose(_lcreat("C:\\A\\NEW.TXT", 0)); }, "C:\\A\\NEW.TXT", true},
        {"create through OpenFile",
         [] {
             OFSTRUCT ofs{};
             _lclose(OpenFile("C:\\A\\MADE.TXT", &ofs, OF_CREATE));
         },
         "C:\\A\\MADE.TXT", true},
        {"replace of a new name", [] { DosReplaceFile("C:\\A\\SET.INI", "[x]\r\n"); }, "C:\\A\\SET.INI",
         true},
        {"delete", [] { dos_remove("C:\\A\\NEW.TXT"); }, "C:\\A\\NEW.TXT", false},
        {"make directory", [] { _mkdir("C:\\A\\NEWDIR"); }, "C:\\A\\NEWDIR", true},
        {"remove directory", [] { _rmdir("C:\\A\\NEWDIR"); }, "C:\\A\\NEWDIR", false},
        {"rename in place", [] { dos_rename("C:\\A\\MADE.TXT", "C:\\A\\RENAMED.TXT"); }, "C:\\A\\RENAMED.TXT",
         true},
        {"temporary file",
         [] {
             char name[80];
             Desktop().temp = "C:\\A";
             GetTempFileName(0, "TST", 0, name);
         },
         "C:\\A\\~TST0001.TMP", true},
    };
    for (const MachineChange& c : changes) {
        SCOPED_TRACE(c.what);
        Age("C/A");
        Warm();
        const DWORD before = DosListingReads();
        c.change();
        OthersKept(before);
        EXPECT_EQ(Present(c.path), c.present);
        EXPECT_EQ(DosListingReads(), before + 1);  // C:\A alone was read again
    }
}

TEST_P(ListingsTest, WritingFilesAndReplacingThemKeepsTheListing)
{
    ASSERT_EQ(DosReplaceFile("C:\\A\\SET.INI", "[a]\r\n"), 0);
    Age("C/A");
    Warm();
    DWORD before = DosListingReads();
    // A file written changes no name, nor the directory's time.
    const HFILE h = _lopen("C:\\A\\ONE.TXT", WRITE);
    ASSERT_NE(h, HFILE_ERROR);
    EXPECT_EQ(_lwrite(h, "more", 4), 4);
    EXPECT_EQ(_lclose(h), 0);
    EXPECT_TRUE(Present("C:\\A\\LONGNA~1.TXT"));
    EXPECT_EQ(DosListingReads(), before);
    // Files replaced by writing aside and renaming, through the machine and
    // on the host, change no name either. Only the host's reports can tell
    // that: the directory's time moves.
    if (!Watched()) return;
    EXPECT_EQ(DosReplaceFile("C:\\A\\SET.INI", "[b]\r\n"), 0);
    MakeHostFile("C/A/.aside");
    fs::rename(Host("C/A/.aside"), Host("C/A/ONE.TXT"));
    EXPECT_TRUE(Present("C:\\A\\ONE.TXT"));
    EXPECT_TRUE(Present("C:\\A\\LONGNA~1.TXT"));
    EXPECT_EQ(DosListingReads(), before);
    // A link moved over a listed file may show as something else: read again.
    fs::create_directory_symlink(Host("C/B"), Host("C/A/.link"));
    fs::rename(Host("C/A/.link"), Host("C/A/ONE.TXT"));
    WORD attributes = 0;
    ASSERT_EQ(_dos_getfileattr("C:\\A\\ONE.TXT", &attributes), 0);
    EXPECT_TRUE(attributes & _A_SUBDIR);
    EXPECT_EQ(DosListingReads(), before + 1);
}

TEST_P(ListingsTest, ARenameBetweenDirectoriesIsSeenInBoth)
{
    Warm();
    const DWORD before = DosListingReads();
    ASSERT_EQ(dos_rename("C:\\A\\ONE.TXT", "C:\\B\\ONE.TXT"), 0);
    EXPECT_FALSE(Present("C:\\A\\ONE.TXT"));
    EXPECT_TRUE(Present("C:\\B\\ONE.TXT"));
    EXPECT_TRUE(Present("C:\\C\\THREE.TXT"));
    EXPECT_EQ(DosListingReads(), before + 2);  // C:\A and C:\B, not C:\C
}

TEST_P(ListingsTest, ARenamedDirectoryTakesItsListingsAlong)
{
    Warm();
    ASSERT_EQ(dos_rename("C:\\A", "C:\\Z"), 0);
    EXPECT_TRUE(Present("C:\\Z\\SUB\\DEEP.TXT"));
    EXPECT_FALSE(Present("C:\\A\\SUB\\DEEP.TXT"));
    // The host puts a new folder where the old one was: its own names show.
    MakeHostFile("C/A/SUB/OTHER.TXT");
    EXPECT_TRUE(Present("C:\\A\\SUB\\OTHER.TXT"));
    EXPECT_FALSE(Present("C:\\A\\SUB\\DEEP.TXT"));
    // And a host folder renamed away and replaced at once.
    fs::rename(Host("C/B"), Host("C/B.old"));
    MakeHostFile("C/B/FRESH.TXT");
    EXPECT_FALSE(Present("C:\\B\\TWO.TXT"));
    EXPECT_TRUE(Present("C:\\B\\FRESH.TXT"));
}

TEST_P(ListingsTest, HostChangesAreSeenAtOnceInTheirDirectory)
{
    Warm();
    const DWORD before = DosListingReads();
    for (int i = 0; i < 10; ++i) {
        const std::string name = "LATE" + std::to_string(i) + ".TXT";
        SCOPED_TRACE(name);
        EXPECT_FALSE(Present(("C:\\A\\" + name).c_str()));
        MakeHostFile("C/A/" + name);
        EXPECT_TRUE(Present(("C:\\A\\" + name).c_str()));
        fs::remove(Host("C/A/" + name));
        EXPECT_FALSE(Present(("C:\\A\\" + name).c_str()));
    }
    // A new long name sorting first takes ~1 at once, and the old one moves up.
    MakeHostFile("C/A/Long name a.txt");
    std::string full;
    fs::path host;
    ASSERT_EQ(DosResolve("C:\\A\\LONGNA~1.TXT", full, host), 0);
    EXPECT_EQ(host, Host("C/A/Long name a.txt"));
    ASSERT_EQ(DosResolve("C:\\A\\LONGNA~2.TXT", full, host), 0);
    EXPECT_EQ(host, Host("C/A/Long name one.txt"));
    // The other directories kept their listings throughout.
    const DWORD reads = DosListingReads();
    EXPECT_GT(reads, before);
    OthersKept(reads);
}

TEST_P(ListingsTest, AnUnchangedDirectoryIsNotReadAgain)
{
    Warm();
    const DWORD before = DosListingReads();
    for (int i = 0; i < 5; ++i) {
        Warm();
        find_t rec{};
        EXPECT_EQ(_dos_findfirst("C:\\A\\*.TXT", _A_NORMAL, &rec), 0);
        while (_dos_findnext(&rec) == 0) {
        }
    }
    EXPECT_EQ(DosListingReads(), before);
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutReports, ListingsTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Watched" : "ByTimes"; });

}  // namespace
