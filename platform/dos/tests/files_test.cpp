// The Windows file API on the emulated drives: OpenFile modes, reads and writes,
// quotas and injected faults, sharing, file times and task clean-up.
#include <cstring>

#include "dos_fixture.h"
#include "kernel/clock.h"

namespace fs = std::filesystem;

namespace {

// Drives the Windows file calls on the emulated C: and A: drives and compares return values, DOS
// error codes and the bytes that reach the host. Limits and faults are set through
// DosDriveControls, and another task is played by rebinding the thread with TaskBindThread.
// Handles are closed before a test changes role or checks the host file, because closing also
// settles the share state and the file time. HFILE_ERROR marks a failed open or close, and 0xFFFF
// a failed read or write.
class FilesTest : public DosTest {};

TEST_F(FilesTest, OpenFileModesFillTheRecord)
{
    MakeHostFile("C/WORK/IMAGE.TIF", "0123456789");
    OFSTRUCT ofs{};

    // OF_PARSE opens nothing: it fills the record with the full upper-case path and returns 0.
    EXPECT_EQ(OpenFile("c:\\work\\image.tif", &ofs, OF_PARSE), 0);
    EXPECT_STREQ(ofs.szPathName, "C:\\WORK\\IMAGE.TIF");

    EXPECT_GT(OpenFile("C:\\WORK\\IMAGE.TIF", &ofs, OF_EXIST), 0);
    EXPECT_EQ(ofs.nErrCode, 0);
    EXPECT_EQ(ofs.cBytes, sizeof(OFSTRUCT));
    EXPECT_EQ(ofs.fFixedDisk, 1);

    EXPECT_EQ(OpenFile("C:\\WORK\\MISSING.TIF", &ofs, OF_EXIST), HFILE_ERROR);
    EXPECT_EQ(ofs.nErrCode, DOSERR_FILE_NOT_FOUND);
    // The record holds the full path after a failure too, so a caller can still name the file it
    // looked for.
    EXPECT_STREQ(ofs.szPathName, "C:\\WORK\\MISSING.TIF");
    EXPECT_EQ(OpenFile("C:\\NODIR\\IMAGE.TIF", &ofs, OF_READ), HFILE_ERROR);
    // A missing directory is told apart from a missing file in an existing directory, which gave
    // file not found above.
    EXPECT_EQ(ofs.nErrCode, DOSERR_PATH_NOT_FOUND);

    HFILE h = OpenFile("C:\\WORK\\NEW.DAT", &ofs, OF_CREATE | OF_READWRITE);
    ASSERT_NE(h, HFILE_ERROR);
    EXPECT_EQ(_lwrite(h, "abc", 3), 3u);
    EXPECT_EQ(_lclose(h), 0);
    EXPECT_EQ(ReadHostFile("C/WORK/NEW.DAT"), "abc");
    // OF_CREATE truncates an existing file.
    h = OpenFile("C:\\WORK\\NEW.DAT", &ofs, OF_CREATE | OF_WRITE | OF_PROMPT);
    ASSERT_NE(h, HFILE_ERROR);
    _lclose(h);
    EXPECT_EQ(ReadHostFile("C/WORK/NEW.DAT"), "");

    // Success is 1 here and not a handle, so there is nothing to close.
    EXPECT_EQ(OpenFile("C:\\WORK\\NEW.DAT", &ofs, OF_DELETE), 1);
    EXPECT_FALSE(fs::exists(Host("C/WORK/NEW.DAT")));
    EXPECT_EQ(OpenFile("C:\\WORK\\NEW.DAT", &ofs, OF_DELETE), HFILE_ERROR);
    EXPECT_EQ(ofs.nErrCode, DOSERR_FILE_NOT_FOUND);

    // OF_REOPEN uses the path kept in the record.
    std::strcpy(ofs.szPathName, "C:\\WORK\\IMAGE.TIF");
    h = OpenFile(nullptr, &ofs, OF_REOPEN | OF_READ);
    ASSERT_NE(h, HFILE_ERROR);
    _lclose(h);
}

TEST_F(FilesTest, BareNamesAreFoundInTheWindowsDirectories)
{
    OFSTRUCT ofs{};
    EXPECT_GT(OpenFile("WIN.INI", &ofs, OF_EXIST), 0);
    EXPECT_STREQ(ofs.szPathName, "C:\\WINDOWS\\WIN.INI");
    MakeHostFile("C/WINDOWS/SYSTEM/HELPER.DLL");
    EXPECT_GT(OpenFile("helper.dll", &ofs, OF_EXIST), 0);
    EXPECT_STREQ(ofs.szPathName, "C:\\WINDOWS\\SYSTEM\\HELPER.DLL");
    // Then the PATH of AUTOEXEC.BAT, which the default layout points at C:\FOTREL.
    EXPECT_GT(OpenFile("fotrel.exe", &ofs, OF_EXIST), 0);
    EXPECT_STREQ(ofs.szPathName, "C:\\FOTREL\\FOTREL.EXE");
    // The new file replaces the one from the first start and must count at the next lookup, which
    // is why FOTREL.EXE is no longer found below. The lower-case command, the blanks round the
    // semicolon and the absent C:\TOOLS must all be tolerated.
    MakeHostFile("C/AUTOEXEC.BAT", "@echo off\r\nset path=c:\\tools ; c:\\other\r\n");
    MakeHostFile("C/OTHER/TOOL.EXE");
    EXPECT_GT(OpenFile("TOOL.EXE", &ofs, OF_EXIST), 0);
    EXPECT_STREQ(ofs.szPathName, "C:\\OTHER\\TOOL.EXE");
    EXPECT_EQ(OpenFile("FOTREL.EXE", &ofs, OF_EXIST), HFILE_ERROR);
    EXPECT_EQ(ofs.nErrCode, DOSERR_FILE_NOT_FOUND);
    // The current directory comes first.
    MakeHostFile("C/WIN.INI", "here");
    EXPECT_GT(OpenFile("WIN.INI", &ofs, OF_EXIST), 0);
    EXPECT_STREQ(ofs.szPathName, "C:\\WIN.INI");
}

TEST_F(FilesTest, ANewFileKeepsTheCaseItWasGiven)
{
    // Whichever call makes it; the DOS name is the upper-case one.
    OFSTRUCT ofs{};
    ASSERT_NE(_lclose(OpenFile("C:\\Report.Txt", &ofs, OF_CREATE)), HFILE_ERROR);
    EXPECT_STREQ(ofs.szPathName, "C:\\REPORT.TXT");
    ASSERT_NE(_lclose(_lcreat("C:\\Notes.Txt", 0)), HFILE_ERROR);
    EXPECT_TRUE(fs::exists(Host("C/Report.Txt")));
    EXPECT_TRUE(fs::exists(Host("C/Notes.Txt")));
    // The host name is Report.Txt; a lookup in another case must still find it.
    EXPECT_GT(OpenFile("c:\\report.txt", &ofs, OF_EXIST), 0);
}

TEST_F(FilesTest, ReadWriteSeekAndZeroLengthWriteSetsTheEnd)
{
    const HFILE h = _lcreat("C:\\DATA.BIN", 0);
    ASSERT_NE(h, HFILE_ERROR);
    EXPECT_EQ(_lwrite(h, "0123456789", 10), 10u);
    // Origin 1 is the current position, so an offset of 0 reports where the file pointer stands.
    // Origin 2 is the end: 10 - 3 gives 7.
    EXPECT_EQ(_llseek(h, 0, 1), 10);
    EXPECT_EQ(_llseek(h, -3, 2), 7);
    char b[8] = {};
    // Eight bytes are asked for and 3 remain after position 7; the short count is the normal sign
    // of the end, not an error.
    EXPECT_EQ(_lread(h, b, sizeof b), 3u);
    EXPECT_STREQ(b, "789");
    EXPECT_EQ(_llseek(h, 4, 0), 4);
    EXPECT_EQ(_lwrite(h, "", 0), 0u);  // truncates at 4
    EXPECT_EQ(_llseek(h, 0, 2), 4);
    EXPECT_EQ(_llseek(h, -5, 0), -1);  // before the start
    EXPECT_EQ(_llseek(h, 0, 3), -1);
    // The two failed seeks must leave the pointer at 4, otherwise these bytes would not follow
    // "0123" directly.
    EXPECT_EQ(_hwrite(h, "ABCD", 4), 4);
    EXPECT_EQ(_lclose(h), 0);
    EXPECT_EQ(ReadHostFile("C/DATA.BIN"), "0123ABCD");
    // A closed handle is dead.
    EXPECT_EQ(_lread(h, b, 1), 0xFFFFu);
    EXPECT_EQ(_lclose(h), HFILE_ERROR);
    EXPECT_EQ(DosLastError(), DOSERR_INVALID_HANDLE);
}

TEST_F(FilesTest, AccessModesAreEnforced)
{
    MakeHostFile("C/R.TXT", "abc");
    HFILE h = _lopen("C:\\R.TXT", READ);
    ASSERT_NE(h, HFILE_ERROR);
    // The mode given at opening binds the handle: a read handle cannot write, and the write handle
    // below cannot read.
    EXPECT_EQ(_lwrite(h, "x", 1), 0xFFFFu);
    EXPECT_EQ(DosLastError(), DOSERR_ACCESS_DENIED);
    _lclose(h);
    h = _lopen("C:\\R.TXT", WRITE);
    ASSERT_NE(h, HFILE_ERROR);
    char b[2];
    EXPECT_EQ(_lread(h, b, 1), 0xFFFFu);
    _lclose(h);
    // A read-only file opens for reading only and cannot be deleted.
    ASSERT_EQ(_dos_setfileattr("C:\\R.TXT", _A_RDONLY), 0);
    EXPECT_EQ(_lopen("C:\\R.TXT", READ_WRITE), HFILE_ERROR);
    EXPECT_EQ(DosLastError(), DOSERR_ACCESS_DENIED);
    EXPECT_EQ(dos_remove("C:\\R.TXT"), -1);
    // The refusal must come before the file is truncated, so the old contents are still there on
    // the next line.
    EXPECT_EQ(_lcreat("C:\\R.TXT", 0), HFILE_ERROR);
    EXPECT_EQ(ReadHostFile("C/R.TXT"), "abc");
    // A directory does not open as a file.
    EXPECT_EQ(_lopen("C:\\WINDOWS", READ), HFILE_ERROR);
}

TEST_F(FilesTest, QuotaWritesWhatFitsAndReturnsTheShortCount)
{
    DosDriveControls('C').quota = 100;
    const HFILE h = _lcreat("C:\\BIG.DAT", 0);
    ASSERT_NE(h, HFILE_ERROR);
    char block[64];
    std::memset(block, 'a', sizeof block);
    EXPECT_EQ(_lwrite(h, block, 64), 64u);
    EXPECT_EQ(_lwrite(h, block, 64), 36u);  // 100 - 64
    // A full drive is reported as a count of 0 and not as 0xFFFF, so callers must compare the
    // count with what they asked for.
    EXPECT_EQ(_lwrite(h, block, 64), 0u);
    // Overwriting inside the file needs no room.
    EXPECT_EQ(_llseek(h, 0, 0), 0);
    // The file is already 100 bytes long, so rewriting its first 64 does not make it grow and
    // succeeds on a full drive.
    EXPECT_EQ(_lwrite(h, block, 64), 64u);
    diskfree_t df{};
    ASSERT_EQ(_dos_getdiskfree(3, &df), 0);
    EXPECT_EQ(DWORD(df.avail_clusters) * df.sectors_per_cluster * df.bytes_per_sector, 0u);
    // Truncating gives the room back, exactly.
    EXPECT_EQ(_llseek(h, 40, 0), 40);
    // The zero-length write cuts the file from 100 bytes to 40, and the 60 bytes given up become
    // free again.
    EXPECT_EQ(_lwrite(h, block, 0), 0u);
    ASSERT_EQ(_dos_getdiskfree(3, &df), 0);
    EXPECT_EQ(DWORD(df.avail_clusters) * df.sectors_per_cluster * df.bytes_per_sector, 60u);
    _lclose(h);
    EXPECT_EQ(fs::file_size(Host("C/BIG.DAT")), 40u);
    EXPECT_EQ(dos_remove("C:\\BIG.DAT"), 0);
    // The quota is a setting that use does not alter: what has been written is counted apart from
    // it, and the field still reads 100.
    EXPECT_EQ(DosDriveControls('C').quota, 100);
}

TEST_F(FilesTest, InjectedShortWriteAndReadFailure)
{
    // The limit runs across calls: the first write takes 7 bytes, the second the 3 left up to 10,
    // and the third none. The file therefore ends with "012" from the second write.
    DosDriveControls('C').shortWriteAt = 10;
    HFILE h = _lcreat("C:\\SHORT.DAT", 0);
    ASSERT_NE(h, HFILE_ERROR);
    EXPECT_EQ(_lwrite(h, "0123456", 7), 7u);
    EXPECT_EQ(_lwrite(h, "0123456", 7), 3u);
    EXPECT_EQ(_lwrite(h, "0123456", 7), 0u);
    _lclose(h);
    EXPECT_EQ(ReadHostFile("C/SHORT.DAT"), "0123456012");

    // The fault is tied to a position in the file: reading bytes 0 to 4 works, a read at 5 fails,
    // and after a seek to 6 the remaining 10 - 6 = 4 bytes come back.
    DosDriveControls('C').readFailAt = 5;
    h = _lopen("C:\\SHORT.DAT", READ);
    ASSERT_NE(h, HFILE_ERROR);
    char b[16] = {};
    EXPECT_EQ(_lread(h, b, 5), 5u);       // bytes 0-4 read
    EXPECT_EQ(_lread(h, b, 1), 0xFFFFu);  // byte 5 fails
    EXPECT_EQ(DosLastError(), DOSERR_READ_FAULT);
    EXPECT_EQ(_llseek(h, 6, 0), 6);
    EXPECT_EQ(_lread(h, b, 16), 4u);  // past it reads again
    _lclose(h);
}

TEST_F(FilesTest, ReadOnlyAndNotReadyDrives)
{
    MakeHostFile("C/KEEP.TXT", "keep");
    DosDriveControls('C').readOnly = true;
    EXPECT_EQ(_lcreat("C:\\NEW.TXT", 0), HFILE_ERROR);
    EXPECT_EQ(DosLastError(), DOSERR_WRITE_PROTECT);
    // Opening for writing is already refused, before a byte is written, while opening the same
    // file for reading below still works.
    EXPECT_EQ(_lopen("C:\\KEEP.TXT", WRITE), HFILE_ERROR);
    EXPECT_EQ(dos_remove("C:\\KEEP.TXT"), -1);
    EXPECT_EQ(_mkdir("C:\\NEWDIR"), -1);
    const HFILE h = _lopen("C:\\KEEP.TXT", READ);
    EXPECT_NE(h, HFILE_ERROR);
    _lclose(h);
    DosDriveControls('C').readOnly = false;

    fs::create_directories(Host("A"));
    MakeHostFile("A/DISK.TXT");
    // The host folder and file exist, so the failures below come from this switch alone.
    DosDriveControls('A').notReady = true;
    EXPECT_EQ(_lopen("A:\\DISK.TXT", READ), HFILE_ERROR);
    EXPECT_EQ(DosLastError(), DOSERR_NOT_READY);
    diskfree_t df{};
    EXPECT_EQ(_dos_getdiskfree(1, &df), DOSERR_NOT_READY);
    // GetDriveType counts from 0, so 0 is A:, the drive that _dos_getdiskfree calls 1. The type is
    // known even when the drive is not ready.
    EXPECT_EQ(GetDriveType(0), DRIVE_REMOVABLE);
}

// Two open modes for the same file, used in turn by two tasks, and whether the second open gets
// through.
struct ShareCase {
    int16_t first, second;
    bool secondOpens;
};

// The check works in both directions: what the first open denies is held against the access of the
// second, and what the second denies against the access of the first. In the third row the first
// forbids the writing that the second wants; in the sixth the first is already writing when the
// second forbids it. An exclusive open fails even beside a plain reader.
constexpr ShareCase SHARE_CASES[] = {
    {READ | OF_SHARE_DENY_NONE, READ_WRITE | OF_SHARE_DENY_NONE, true},
    {READ | OF_SHARE_DENY_WRITE, READ | OF_SHARE_DENY_NONE, true},
    {READ | OF_SHARE_DENY_WRITE, WRITE | OF_SHARE_DENY_NONE, false},
    {READ_WRITE | OF_SHARE_EXCLUSIVE, READ | OF_SHARE_DENY_NONE, false},
    {READ | OF_SHARE_DENY_NONE, READ | OF_SHARE_EXCLUSIVE, false},
    {WRITE | OF_SHARE_DENY_NONE, READ | OF_SHARE_DENY_WRITE, false},
    {READ, READ, true},  // compatibility mode
};

TEST_F(FilesTest, ShareModesAreCheckedAcrossTheDesktop)
{
    MakeHostFile("C/SHARED.DAT", "data");
    for (const ShareCase& c : SHARE_CASES) {
        SCOPED_TRACE(testing::Message() << std::hex << c.first << " then " << c.second);
        const HFILE a = _lopen("C:\\SHARED.DAT", c.first);
        ASSERT_NE(a, HFILE_ERROR);
        // The second open is made by a different task, which shows that share modes hold between
        // tasks and not just within one.
        TaskBindThread(HTASK(WORD(7)));  // another task
        const HFILE b = _lopen("C:\\SHARED.DAT", c.second);
        EXPECT_EQ(b != HFILE_ERROR, c.secondOpens);
        if (b == HFILE_ERROR)
            EXPECT_EQ(DosLastError(), DOSERR_SHARING_VIOLATION);
        else
            _lclose(b);
        TaskBindThread(HTASK{});
        // The first handle must be closed in each round, or its share mode would still be in force
        // for the next row.
        _lclose(a);
    }
}

TEST_F(FilesTest, CreateKeepsItsShareMode)
{
    OFSTRUCT ofs{};
    const HFILE h = OpenFile("C:\\CAPTURE.AVI", &ofs, OF_CREATE | OF_WRITE | OF_SHARE_DENY_WRITE);
    ASSERT_NE(h, HFILE_ERROR);
    EXPECT_EQ(_lopen("C:\\CAPTURE.AVI", WRITE | OF_SHARE_DENY_NONE), HFILE_ERROR);
    // A second create would truncate the file while it is being written, so it must be refused as
    // well.
    EXPECT_EQ(OpenFile("C:\\CAPTURE.AVI", &ofs, OF_CREATE | OF_WRITE), HFILE_ERROR);
    EXPECT_EQ(ofs.nErrCode, DOSERR_SHARING_VIOLATION);
    // The reader has to allow others to write, since a writer is already there; the deny-write
    // flag concerns writers, so reading is let through.
    const HFILE reader = _lopen("C:\\CAPTURE.AVI", READ | OF_SHARE_DENY_NONE);
    EXPECT_NE(reader, HFILE_ERROR);
    _lclose(reader);
    _lclose(h);
}

TEST_F(FilesTest, HandlesAreDesktopWideAndClosedWhenTheirTaskEnds)
{
    MakeHostFile("C/OPEN.DAT", "shared");
    TaskBindThread(HTASK(WORD(9)));
    const HFILE h = _lopen("C:\\OPEN.DAT", READ);
    ASSERT_NE(h, HFILE_ERROR);
    TaskBindThread(HTASK(WORD(10)));
    char b[8] = {};
    EXPECT_EQ(_lread(h, b, 6), 6u);  // another task reads the same handle
    EXPECT_STREQ(b, "shared");
    // Ends task 9 while task 10 is bound: the handle is closed because of the task that opened it,
    // whoever is using it at the time.
    TaskRunExitHooks(HTASK(WORD(9)));
    EXPECT_EQ(_lread(h, b, 1), 0xFFFFu);
    EXPECT_EQ(DosLastError(), DOSERR_INVALID_HANDLE);
    TaskBindThread(HTASK{});
}

TEST_F(FilesTest, WrittenFilesTakeTheClockTimeAtCloseOrTheTimeSet)
{
    const HFILE h = _lcreat("C:\\STAMP.DAT", 0);
    ASSERT_NE(h, HFILE_ERROR);
    _lwrite(h, "x", 1);
    _lclose(h);
    find_t rec{};
    ASSERT_EQ(_dos_findfirst("C:\\STAMP.DAT", 0, &rec), 0);
    const std::time_t now = std::time_t(ClockWallSeconds());
    std::tm tm{};
    gmtime_r(&now, &tm);
    // A DOS date packs the year since 1980 above bit 9, the month from bit 5 and the day below.
    // tm_year counts from 1900, hence the 80, and tm_mon from 0, hence the 1.
    EXPECT_EQ(rec.wr_date, WORD(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday));
    // The top five bits hold the hour; minutes and seconds are left out because the clock may have
    // moved on since the file was closed.
    EXPECT_EQ(rec.wr_time >> 11, tm.tm_hour);

    // _dos_setftime wins over the closing time; 1990-06-15 10:20:30.
    const WORD date = WORD((10 << 9) | (6 << 5) | 15), time = WORD((10 << 11) | (20 << 5) | 15);
    const HFILE g = _lopen("C:\\STAMP.DAT", READ_WRITE);
    // The write matters: a written file is stamped with the clock at closing, and the time set
    // next has to survive that.
    _lwrite(g, "y", 1);
    EXPECT_EQ(_dos_setftime(g, date, time), 0);
    WORD d = 0, t = 0;
    EXPECT_EQ(_dos_getftime(g, &d, &t), 0);
    EXPECT_EQ(d, date);
    _lclose(g);
    ASSERT_EQ(_dos_findfirst("C:\\STAMP.DAT", 0, &rec), 0);
    EXPECT_EQ(rec.wr_date, date);
    EXPECT_EQ(rec.wr_time, time);
}

TEST_F(FilesTest, HostTimesClampToTheDosRange)
{
    MakeHostFile("C/OLD.DAT");
    fs::last_write_time(Host("C/OLD.DAT"), std::chrono::file_clock::from_sys(
                                               std::chrono::system_clock::from_time_t(86400)));  // 1970-01-02
    find_t rec{};
    ASSERT_EQ(_dos_findfirst("C:\\OLD.DAT", 0, &rec), 0);
    // DOS dates cannot go back past 1980, so an earlier host time becomes year 0, month 1, day 1,
    // with time 0.
    EXPECT_EQ(rec.wr_date, WORD((1 << 5) | 1));  // 1980-01-01
    EXPECT_EQ(rec.wr_time, 0);
}

TEST_F(FilesTest, TempFileNamesAreUniqueAndCreated)
{
    char a[80], b[80], c[80];
    // Number 0 asks the call to choose a number and create the file, which is what keeps the
    // second call from getting the same name.
    const UINT na = GetTempFileName(0, "img", 0, a);
    const UINT nb = GetTempFileName(0, "img", 0, b);
    ASSERT_NE(na, 0u);
    ASSERT_NE(nb, 0u);
    EXPECT_NE(na, nb);
    EXPECT_STRNE(a, b);
    // The directory takes 8 characters and the tilde with the prefix 4, which makes 12; four
    // digits follow, and the extension starts at 16.
    EXPECT_EQ(std::string(a).substr(0, 12), "C:\\TEMP\\~IMG");
    EXPECT_EQ(std::string(a).substr(16), ".TMP");
    EXPECT_TRUE(fs::exists(Host("C/TEMP") / std::string(a).substr(8)));
    // A taken number is skipped.
    char expect[80];
    // A number other than 0 yields a name without a file, so the test makes that file itself. With
    // nb + 1 taken, the next free number is nb + 2.
    GetTempFileName(0, "img", WORD(nb + 1), expect);
    MakeHostFile("C/TEMP/" + std::string(expect).substr(8));
    const UINT nc = GetTempFileName(0, "img", 0, c);
    EXPECT_EQ(nc, nb + 2);
    // A given number only names the file.
    EXPECT_EQ(GetTempFileName(0, "AB", 0x1234, c), 0x1234u);
    // The number is written as four hexadecimal digits, and a prefix shorter than three letters is
    // not padded.
    EXPECT_STREQ(c, "C:\\TEMP\\~AB1234.TMP");
    EXPECT_FALSE(fs::exists(Host("C/TEMP/~AB1234.TMP")));
}

TEST_F(FilesTest, WindowsDirectoriesAndTheirBuffers)
{
    char b[32];
    EXPECT_EQ(GetWindowsDirectory(b, sizeof b), 10u);
    EXPECT_STREQ(b, "C:\\WINDOWS");
    EXPECT_EQ(GetSystemDirectory(b, sizeof b), 17u);
    EXPECT_STREQ(b, "C:\\WINDOWS\\SYSTEM");
    std::strcpy(b, "untouched");
    // The path has 17 characters and needs 18 bytes with its terminator. On success the return
    // value leaves the terminator out; on a short buffer it counts it, so a result not below the
    // buffer size means failure.
    EXPECT_EQ(GetSystemDirectory(b, 17), 18u);  // too small: the size needed, nothing copied
    EXPECT_STREQ(b, "untouched");
    EXPECT_EQ(GetTempDrive(0), 'C');
}

}  // namespace
