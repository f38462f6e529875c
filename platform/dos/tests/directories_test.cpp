// Current drives and directories per task, directory calls, rename and
// remove, and the free-space figures with their clamps.
#include <cstring>

#include "dos_fixture.h"

namespace fs = std::filesystem;

namespace {

// Checks drive and directory calls by two routes, the C run-time names and the INT 21h register
// calls made through DOS3Call, against host folders below the fixture's temporary root. Test
// bodies begin as task HTASK{} on C:\, and those that need D: first make a host folder of that
// name. The run-time calls mostly return -1 or nullptr on failure, with the reason in
// DosLastError, while the register calls mostly set carry and put the reason in AX. Host paths
// confirm that a call really changed the disk.
class DirectoriesTest : public DosTest {};

TEST_F(DirectoriesTest, CurrentDriveAndDirectoriesArePerTask)
{
    // Made on the host side first, since the D: calls below need both the drive and its WORK
    // directory.
    fs::create_directories(Host("D/WORK"));
    ASSERT_EQ(_mkdir("C:\\PROJECT"), 0);
    ASSERT_EQ(_chdir("C:\\PROJECT"), 0);
    ASSERT_EQ(_chdir("D:\\WORK"), 0);  // another drive's directory; the drive stays C:
    // _getdrive counts from 1, so 3 is C: and 4 is D:.
    EXPECT_EQ(_getdrive(), 3);
    char b[80];
    // Drive 0 stands for the current drive, here still C:.
    EXPECT_STREQ(_getdcwd(0, b, sizeof b), "C:\\PROJECT");
    EXPECT_STREQ(_getdcwd(4, b, sizeof b), "D:\\WORK");
    EXPECT_EQ(_chdrive(4), 0);
    // This directory was set while C: was current and takes effect once D: is selected.
    EXPECT_STREQ(_getcwd(b, sizeof b), "D:\\WORK");
    // Relative names use the drive's own directory.
    const HFILE h = _lcreat("C:NOTE.TXT", 0);
    // A drive letter without a backslash is relative: D: is current, yet C:NOTE.TXT lands in
    // C:\PROJECT, the directory kept for C:.
    ASSERT_NE(h, HFILE_ERROR);
    _lclose(h);
    EXPECT_TRUE(fs::exists(Host("C/PROJECT/NOTE.TXT")));

    // Another task starts on C:\ with its own directories.
    TaskBindThread(HTASK(WORD(21)));
    EXPECT_EQ(_getdrive(), 3);
    EXPECT_STREQ(_getdcwd(0, b, sizeof b), "C:\\");
    EXPECT_STREQ(_getdcwd(4, b, sizeof b), "D:\\");
    // ... and cannot remove a directory that the first task stands in.
    EXPECT_EQ(_rmdir("C:\\PROJECT"), -1);
    // PROJECT also holds NOTE.TXT, and a directory that is not empty gives DOSERR_ACCESS_DENIED.
    // The exact code therefore shows that the check on other tasks' directories decided.
    EXPECT_EQ(DosLastError(), DOSERR_CURRENT_DIRECTORY);
    TaskBindThread(HTASK{});
    // Binding back finds D: as the first task left it, so the state belongs to the task and not to
    // the thread.
    EXPECT_EQ(_getdrive(), 4);

    // A child started by the first task inherits its drive and directories.
    DosInheritTaskState(HTASK(WORD(22)), HTASK{});
    TaskBindThread(HTASK(WORD(22)));
    EXPECT_EQ(_getdrive(), 4);
    EXPECT_STREQ(_getdcwd(3, b, sizeof b), "C:\\PROJECT");
    TaskBindThread(HTASK{});

    // A failed change must leave the current drive at D:, which the next line checks.
    EXPECT_EQ(_chdrive(17), -1);  // Q: is absent
    EXPECT_EQ(_getdrive(), 4);
    EXPECT_EQ(_getdcwd(17, b, sizeof b), nullptr);
    // The path takes 8 bytes with its terminator; a buffer of 4 gives nullptr, not a cut path.
    EXPECT_EQ(_getdcwd(4, b, 4), nullptr);  // too small for "D:\WORK"
}

TEST_F(DirectoriesTest, FullPathIsLexical)
{
    ASSERT_EQ(_mkdir("C:\\A"), 0);
    ASSERT_EQ(_chdir("C:\\A"), 0);
    // Without this folder "D:FILE" would fail as "Q:X" does below, because the drive must exist
    // even though the file need not.
    fs::create_directories(Host("D"));
    char b[80];
    // None of the files named here exists, so the result comes from the text and the current
    // directory. From C:\A, "..\y.txt" drops A and becomes C:\Y.TXT; in "\B\..\C\Z" the missing B
    // is cancelled by the dots.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"x.txt", "C:\\A\\X.TXT"},
        {"..\\y.txt", "C:\\Y.TXT"},
        {"\\B\\..\\C\\Z", "C:\\C\\Z"},
        {"D:FILE", "D:\\FILE"},
        {"", "C:\\A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        ASSERT_NE(_fullpath(b, c.in, sizeof b), nullptr);
        EXPECT_STREQ(b, c.out);
    }
    // C:\A\X.TXT needs 11 bytes with its terminator, so 5 are too few.
    EXPECT_EQ(_fullpath(b, "x.txt", 5), nullptr);
    EXPECT_EQ(_fullpath(b, "Q:X", sizeof b), nullptr);  // no such drive
}

TEST_F(DirectoriesTest, MakeAndRemoveDirectories)
{
    EXPECT_EQ(_mkdir("C:\\NEW"), 0);
    // A name already taken gives access denied, while a missing parent gives path not found;
    // callers can tell the two apart by the code.
    EXPECT_EQ(_mkdir("C:\\NEW"), -1);
    EXPECT_EQ(DosLastError(), DOSERR_ACCESS_DENIED);
    EXPECT_EQ(_mkdir("C:\\NONE\\NEW"), -1);
    EXPECT_EQ(DosLastError(), DOSERR_PATH_NOT_FOUND);
    MakeHostFile("C/NEW/FILE.TXT");
    EXPECT_EQ(_rmdir("C:\\NEW"), -1);  // not empty
    EXPECT_EQ(DosLastError(), DOSERR_ACCESS_DENIED);
    EXPECT_EQ(dos_remove("C:\\NEW\\FILE.TXT"), 0);
    EXPECT_EQ(_rmdir("C:\\NEW"), 0);
    EXPECT_FALSE(fs::exists(Host("C/NEW")));
    // The second removal finds no such directory, and the code is path not found, not file not
    // found.
    EXPECT_EQ(_rmdir("C:\\NEW"), -1);
    EXPECT_EQ(DosLastError(), DOSERR_PATH_NOT_FOUND);
    EXPECT_EQ(_rmdir("C:\\"), -1);
}

TEST_F(DirectoriesTest, RenameAndRemove)
{
    MakeHostFile("C/A/ONE.TXT", "1");
    MakeHostFile("C/A/TWO.TXT", "2");
    // B and D are made up front so that the failures below come from the rename rules and not from
    // a missing directory or drive.
    fs::create_directories(Host("C/B"));
    fs::create_directories(Host("D"));
    EXPECT_EQ(dos_rename("C:\\A\\ONE.TXT", "C:\\B\\Uno.txt"), 0);  // moves, keeping the case given
    EXPECT_EQ(ReadHostFile("C/B/Uno.txt"), "1");
    // The host file is Uno.txt and the name asked for is UNO.TXT: they clash because DOS names
    // ignore case, even on a host that tells them apart.
    EXPECT_EQ(dos_rename("C:\\A\\TWO.TXT", "C:\\B\\UNO.TXT"), -1);  // the target exists
    EXPECT_EQ(DosLastError(), DOSERR_ACCESS_DENIED);
    EXPECT_EQ(dos_rename("C:\\A\\TWO.TXT", "D:\\TWO.TXT"), -1);
    EXPECT_EQ(DosLastError(), DOSERR_NOT_SAME_DEVICE);
    EXPECT_EQ(dos_rename("C:\\A\\NONE.TXT", "C:\\A\\X.TXT"), -1);
    EXPECT_EQ(DosLastError(), DOSERR_FILE_NOT_FOUND);
    EXPECT_EQ(dos_rename("C:\\A", "C:\\AA"), 0);  // a directory in place
    EXPECT_TRUE(fs::exists(Host("C/AA/TWO.TXT")));
    EXPECT_EQ(dos_rename("C:\\AA", "C:\\B\\AA"), -1);  // but not moved
    // An open file is neither renamed nor removed.
    const HFILE h = _lopen("C:\\AA\\TWO.TXT", READ);
    // The handle belongs to this same task, so an open file is protected from its own opener too.
    EXPECT_EQ(dos_remove("C:\\AA\\TWO.TXT"), -1);
    EXPECT_EQ(DosLastError(), DOSERR_SHARING_VIOLATION);
    _lclose(h);
    EXPECT_EQ(dos_remove("C:\\AA\\TWO.TXT"), 0);
    EXPECT_EQ(dos_remove("C:\\AA\\TWO.TXT"), -1);
    EXPECT_EQ(DosLastError(), DOSERR_FILE_NOT_FOUND);
    EXPECT_EQ(dos_remove("C:\\AA"), -1);  // a directory is not a file
}

// A quota in bytes and the figures that both free-space calls must report for it.
struct FreeCase {
    int64_t quota;
    WORD sectorsPerCluster, bytesPerSector, availClusters;
};

// Free bytes are clusters times sectors times bytes per sector, and the cluster count must fit a
// WORD. 65536 * 512 bytes would need 65536 clusters of one sector, so the cluster doubles to 1024
// bytes and the count is 32768. At the clamp, 65535 * 64 * 512 is 2147450880, one cluster short of
// 2 GB. For 1000001 the result is 1953 * 512 = 999936.
constexpr FreeCase FREE_CASES[] = {
    {0, 1, 512, 0},
    {100, 1, 4, 25},  // exact: 25 clusters of 4 bytes
    {8192, 1, 512, 16},
    {65535LL * 512, 1, 512, 65535},
    {65536LL * 512, 2, 512, 32768},
    {1LL << 31, 64, 512, 65535},  // 2 GB: clamped below 2 GB
    {3LL << 30, 64, 512, 65535},  // 3 GB: clamped
    {1000001, 1, 512, 1953},      // no exact figures: rounded down
};

TEST_F(DirectoriesTest, FreeSpaceIsExactForQuotasAndClampedBelow2GB)
{
    for (const FreeCase& c : FREE_CASES) {
        SCOPED_TRACE(c.quota);
        // The quota is the room left from here on, not the size of the drive: C: already holds the
        // files of the first start, yet a quota of 100 reports 100 bytes free.
        DosDriveControls('C').quota = c.quota;
        diskfree_t df{};
        ASSERT_EQ(_dos_getdiskfree(3, &df), 0);
        EXPECT_EQ(df.sectors_per_cluster, c.sectorsPerCluster);
        EXPECT_EQ(df.bytes_per_sector, c.bytesPerSector);
        EXPECT_EQ(df.avail_clusters, c.availClusters);
        EXPECT_GE(df.total_clusters, df.avail_clusters);
        // Widened before multiplying, so that a product past the limit fails the comparison
        // instead of wrapping round.
        EXPECT_LE(uint64_t(df.avail_clusters) * df.sectors_per_cluster * df.bytes_per_sector, 0x7FFFFFFFu);
        DOSREGS r;
        // Function 36h takes the drive in DL, counted from 1, and returns the same figures in AX,
        // BX and CX.
        r.ax = 0x3600;
        r.dx = 3;
        DOS3Call(r);
        EXPECT_EQ(r.ax, c.sectorsPerCluster);
        EXPECT_EQ(r.bx, c.availClusters);
        EXPECT_EQ(r.cx, c.bytesPerSector);
    }
    DOSREGS r;
    r.ax = 0x3600;
    r.dx = 17;  // Q:
    DOS3Call(r);
    // This function reports a bad drive by 0xFFFF in AX; _dos_getdiskfree returns the error code
    // itself.
    EXPECT_EQ(r.ax, 0xFFFF);
    diskfree_t df{};
    EXPECT_EQ(_dos_getdiskfree(17, &df), DOSERR_INVALID_DRIVE);
}

TEST_F(DirectoriesTest, Int21DriveAndDirectoryCalls)
{
    fs::create_directories(Host("D/PICS"));
    DOSREGS r;
    r.ax = 0x0E00;
    // Function 0Eh counts drives from 0, so 3 is D: here but C: in the calls of the previous test.
    // AL returns the number of drive letters.
    r.dx = 3;  // D:
    DOS3Call(r);
    EXPECT_EQ(r.al(), 26);
    // The registers are cleared between calls because results stay in them and would otherwise be
    // taken as arguments.
    r = {};
    r.ax = 0x1900;
    DOS3Call(r);
    EXPECT_EQ(r.al(), 3);
    r = {};
    r.ax = 0x3B00;
    r.dsPtr = const_cast<char*>("\\PICS");
    DOS3Call(r);
    EXPECT_FALSE(r.Carry());
    char dir[64] = {};
    r = {};
    r.ax = 0x4700;
    // Function 47h counts from 1 and takes 0 as the current drive. Its answer has no drive letter
    // and no leading backslash, hence "PICS".
    r.dx = 0;
    r.dsPtr = dir;
    DOS3Call(r);
    EXPECT_FALSE(r.Carry());
    EXPECT_STREQ(dir, "PICS");
    r = {};
    r.ax = 0x3B00;
    r.dsPtr = const_cast<char*>("\\NONE");
    DOS3Call(r);
    EXPECT_TRUE(r.Carry());
    EXPECT_EQ(r.ax, DOSERR_PATH_NOT_FOUND);
    r = {};
    r.ax = 0x0E00;
    r.dx = 16;  // Q: is absent: the drive stays
    DOS3Call(r);
    // Function 0Eh gives no error for the absent drive, so the current drive is asked for to show
    // that it is still D:.
    r.ax = 0x1900;
    DOS3Call(r);
    EXPECT_EQ(r.al(), 3);
    r = {};
    r.ax = 0x4408;
    r.bx = 3;  // C:
    DOS3Call(r);
    EXPECT_EQ(r.ax, 1);  // fixed
    r = {};
    // A function number that is not provided must fail with carry set, not pass silently.
    r.ax = 0x7700;
    DOS3Call(r);
    EXPECT_TRUE(r.Carry());
    EXPECT_EQ(r.ax, DOSERR_INVALID_FUNCTION);
}

TEST_F(DirectoriesTest, Int21FileCalls)
{
    char text[] = "hello";
    DOSREGS r;
    r.ax = 0x3C00;
    r.cx = 0;
    r.dsPtr = const_cast<char*>("C:\\H.TXT");
    DOS3Call(r);
    ASSERT_FALSE(r.Carry());
    // Copied out of AX, since the registers are cleared before the next call.
    const WORD h = r.ax;
    r = {};
    r.ax = 0x4000;
    r.bx = h;
    r.cx = 5;
    r.dsPtr = text;
    DOS3Call(r);
    EXPECT_EQ(r.ax, 5);
    r = {};
    // AL holds the origin, 0 for the start, and CX:DX the offset; CX is 0 from the clearing above.
    r.ax = 0x4200;  // seek to 1
    r.bx = h;
    r.dx = 1;
    DOS3Call(r);
    EXPECT_EQ(r.ax, 1);
    char back[8] = {};
    r = {};
    r.ax = 0x3F00;
    r.bx = h;
    // Eight bytes are asked for, but only 4 of the 5 lie after position 1. The zeroed buffer
    // supplies the terminator for the string comparison.
    r.cx = 8;
    r.dsPtr = back;
    DOS3Call(r);
    EXPECT_EQ(r.ax, 4);
    EXPECT_STREQ(back, "ello");
    r = {};
    r.ax = 0x3E00;
    r.bx = h;
    DOS3Call(r);
    EXPECT_FALSE(r.Carry());
    r = {};
    r.ax = 0x5B00;  // create new: exists
    r.dsPtr = const_cast<char*>("C:\\H.TXT");
    DOS3Call(r);
    EXPECT_TRUE(r.Carry());
    EXPECT_EQ(r.ax, DOSERR_FILE_EXISTS);
    r = {};
    r.ax = 0x5600;
    r.dsPtr = const_cast<char*>("C:\\H.TXT");
    // A rename takes two names: the old one through DS and the new one through ES.
    r.esPtr = const_cast<char*>("C:\\G.TXT");
    DOS3Call(r);
    EXPECT_FALSE(r.Carry());
    r = {};
    r.ax = 0x4300;
    r.dsPtr = const_cast<char*>("C:\\G.TXT");
    DOS3Call(r);
    // Function 43h with AL 0 returns the attributes in CX; a file just created and written carries
    // the archive bit.
    EXPECT_EQ(r.cx, _A_ARCH);
    r = {};
    r.ax = 0x4100;
    r.dsPtr = const_cast<char*>("C:\\G.TXT");
    DOS3Call(r);
    EXPECT_FALSE(r.Carry());
    EXPECT_FALSE(fs::exists(Host("C/G.TXT")));
}

}  // namespace
