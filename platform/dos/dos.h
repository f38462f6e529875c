// The emulated DOS machine: drives and paths, the Windows file API, the C
// run-time file calls, int 21h/67h/31h/10h/2Fh services and the VGA ports.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "kernel/wintypes.h"

// ---------------------------------------------------------------------------
// DOS error codes (int 21h AX after a carry, OFSTRUCT.nErrCode).
constexpr WORD DOSERR_NONE = 0;
constexpr WORD DOSERR_INVALID_FUNCTION = 1;
constexpr WORD DOSERR_FILE_NOT_FOUND = 2;
constexpr WORD DOSERR_PATH_NOT_FOUND = 3;
constexpr WORD DOSERR_TOO_MANY_OPEN_FILES = 4;
constexpr WORD DOSERR_ACCESS_DENIED = 5;
constexpr WORD DOSERR_INVALID_HANDLE = 6;
constexpr WORD DOSERR_INVALID_ACCESS = 12;
constexpr WORD DOSERR_INVALID_DRIVE = 15;
constexpr WORD DOSERR_CURRENT_DIRECTORY = 16;  // rmdir of a current directory
constexpr WORD DOSERR_NOT_SAME_DEVICE = 17;
constexpr WORD DOSERR_NO_MORE_FILES = 18;
constexpr WORD DOSERR_WRITE_PROTECT = 19;
constexpr WORD DOSERR_NOT_READY = 21;
constexpr WORD DOSERR_WRITE_FAULT = 29;
constexpr WORD DOSERR_READ_FAULT = 30;
constexpr WORD DOSERR_SHARING_VIOLATION = 32;
constexpr WORD DOSERR_DISK_FULL = 39;  // DosReplaceFile only: writes come back short instead
constexpr WORD DOSERR_FILE_EXISTS = 80;
constexpr WORD DOSERR_CANNOT_MAKE = 82;

// The last DOS error of the calling task (set by every call of this header
// that fails; the C run-time calls return -1 and leave the reason here).
WORD DosLastError() noexcept;

// ---------------------------------------------------------------------------
// The Windows file API.

#pragma pack(push, 1)
struct OFSTRUCT {
    BYTE cBytes;           // size of the record: 136
    BYTE fFixedDisk;       // non-zero on a fixed disk
    WORD nErrCode;         // DOS error of the last failure
    BYTE reserved[4];      // the file's DOS date and time after OF_EXIST/OF_READ
    char szPathName[128];  // full path, OEM, upper case
};
#pragma pack(pop)
static_assert(sizeof(OFSTRUCT) == 136);
using LPOFSTRUCT = OFSTRUCT*;

constexpr UINT OF_READ = 0x0000;
constexpr UINT OF_WRITE = 0x0001;
constexpr UINT OF_READWRITE = 0x0002;
constexpr UINT OF_SHARE_COMPAT = 0x0000;
constexpr UINT OF_SHARE_EXCLUSIVE = 0x0010;
constexpr UINT OF_SHARE_DENY_WRITE = 0x0020;
constexpr UINT OF_SHARE_DENY_READ = 0x0030;
constexpr UINT OF_SHARE_DENY_NONE = 0x0040;
constexpr UINT OF_PARSE = 0x0100;
constexpr UINT OF_DELETE = 0x0200;
constexpr UINT OF_VERIFY = 0x0400;
constexpr UINT OF_CANCEL = 0x0800;
constexpr UINT OF_CREATE = 0x1000;
constexpr UINT OF_PROMPT = 0x2000;  // accepted; no prompt is shown
constexpr UINT OF_EXIST = 0x4000;
constexpr UINT OF_REOPEN = 0x8000;

// _lopen modes.
constexpr int16_t READ = 0;
constexpr int16_t WRITE = 1;
constexpr int16_t READ_WRITE = 2;

// Opens, creates, deletes, tests or parses a file. A bare name is searched
// for in the current directory, the Windows directory, the system directory
// and the PATH of the emulated machine. Returns a handle, or HFILE_ERROR with
// the DOS error in ofs->nErrCode. OF_EXIST closes the file again and returns
// a positive value; OF_PARSE only fills szPathName; OF_DELETE returns 1.
HFILE OpenFile(LPCSTR fileName, LPOFSTRUCT ofs, UINT style) noexcept;
HFILE _lopen(LPCSTR path, int16_t mode) noexcept;  // mode: READ.. | OF_SHARE_*
HFILE _lcreat(LPCSTR path,
              int16_t attribute) noexcept;  // create or truncate; 1 read-only, 2 hidden, 4 system
UINT _lread(HFILE file, LPVOID buffer, UINT count) noexcept;  // bytes read, or 0xFFFF on error
UINT _lwrite(
    HFILE file, const void* buffer,
    UINT count) noexcept;  // bytes written (short when full), 0xFFFF on error; 0 bytes sets the end of file
LONG _llseek(HFILE file, LONG offset,
             int16_t origin) noexcept;  // origin 0 start, 1 current, 2 end; new position or -1
HFILE _lclose(HFILE file) noexcept;     // 0, or HFILE_ERROR
LONG _hread(HFILE file, LPVOID buffer, LONG count) noexcept;        // bytes read, or -1
LONG _hwrite(HFILE file, const void* buffer, LONG count) noexcept;  // bytes written, or -1

// Drive types (GetDriveType, drive 0 = A:).
constexpr UINT DRIVE_REMOVABLE = 2;
constexpr UINT DRIVE_FIXED = 3;
constexpr UINT DRIVE_REMOTE = 4;
UINT GetDriveType(int16_t drive) noexcept;  // 0 for an absent drive

// Bit 0x80 of GetTempDrive's result is never set: the temporary drive is a hard disk.
BYTE GetTempDrive(char driveLetter) noexcept;
// Makes "~PPPXXXX.TMP" in the TEMP directory (drive 0 or with TF_FORCEDRIVE
// cleared) and returns the number used. unique 0 creates the file
// exclusively, taking the next free number; a non-zero unique only names it.
// Returns 0 when no name could be made (the buffer then holds "").
constexpr BYTE TF_FORCEDRIVE = 0x80;
UINT GetTempFileName(BYTE driveLetter, LPCSTR prefix, UINT unique, LPSTR tempFileName) noexcept;

// "C:\WINDOWS" and "C:\WINDOWS\SYSTEM"; the length copied, or the length
// needed when size is too small (then nothing is copied).
UINT GetWindowsDirectory(LPSTR buffer, UINT size) noexcept;
UINT GetSystemDirectory(LPSTR buffer, UINT size) noexcept;

// ---------------------------------------------------------------------------
// The C run-time calls. Each returns 0 (or a non-null pointer) on success
// and -1 (or null) on failure, with the DOS error in DosLastError().
// OEM names throughout. remove and rename are dos_remove and dos_rename so
// that they do not clash with the host's C library.

constexpr BYTE _A_NORMAL = 0x00;
constexpr BYTE _A_RDONLY = 0x01;
constexpr BYTE _A_HIDDEN = 0x02;
constexpr BYTE _A_SYSTEM = 0x04;
constexpr BYTE _A_VOLID = 0x08;
constexpr BYTE _A_SUBDIR = 0x10;
constexpr BYTE _A_ARCH = 0x20;

// The 43-byte find record of int 21h 4Eh/4Fh (the disk transfer area).
#pragma pack(push, 1)
struct find_t {
    char reserved[21];  // the search's state; 4Fh continues from it
    char attrib;
    WORD wr_time;  // DOS packed time: seconds/2 bits 0-4, minutes 5-10, hours 11-15
    WORD wr_date;  // DOS packed date: day 0-4, month 5-8, year-1980 9-15
    DWORD size;
    char name[13];  // 8.3 name in upper case
};
#pragma pack(pop)
static_assert(sizeof(find_t) == 43);

struct diskfree_t {
    WORD total_clusters;
    WORD avail_clusters;
    WORD sectors_per_cluster;
    WORD bytes_per_sector;
};

// Entries come sorted by DOS name; "." and ".." first in a directory other
// than a root, when _A_SUBDIR is asked for. Returns 0, or the DOS error
// (DOSERR_NO_MORE_FILES at the end, DOSERR_FILE_NOT_FOUND when nothing matches).
WORD _dos_findfirst(const char* path, WORD attributes, find_t* record) noexcept;
WORD _dos_findnext(find_t* record) noexcept;
// drive 0 = current, 1 = A:. Returns 0, or DOSERR_INVALID_DRIVE.
WORD _dos_getdiskfree(WORD drive, diskfree_t* info) noexcept;
WORD _dos_getfileattr(const char* path, WORD* attributes) noexcept;
WORD _dos_setfileattr(const char* path, WORD attributes) noexcept;
WORD _dos_getftime(HFILE file, WORD* date, WORD* time) noexcept;
WORD _dos_setftime(HFILE file, WORD date, WORD time) noexcept;
void _dos_getdrive(WORD* drive) noexcept;                   // 1 = A:
void _dos_setdrive(WORD drive, WORD* driveCount) noexcept;  // 1 = A:; driveCount = 26

// The full path of path (relative to the current drive and directory) into
// buffer, or null when it does not fit in maxLength or names no valid drive.
char* _fullpath(char* buffer, const char* path, size_t maxLength) noexcept;
// "D:\DIR" of drive (0 = current, 1 = A:), or null.
char* _getdcwd(int16_t drive, char* buffer, int16_t maxLength) noexcept;
char* _getcwd(char* buffer, int16_t maxLength) noexcept;
int16_t _chdrive(int16_t drive) noexcept;  // 1 = A:
int16_t _getdrive() noexcept;              // 1 = A:
int16_t _chdir(const char* path) noexcept;
int16_t _mkdir(const char* path) noexcept;
int16_t _rmdir(const char* path) noexcept;
int16_t dos_remove(const char* path) noexcept;
int16_t dos_rename(const char* oldPath, const char* newPath) noexcept;

// ---------------------------------------------------------------------------
// Interrupt services, called with a register record. Where a call passes a
// far pointer, the record carries a native pointer: dsPtr for DS:DX or DS:SI,
// esPtr for ES:DI, ES:DX or ES:BX. A carry reports an error (AX the DOS
// error) for the calls that use it.

struct DOSREGS {
    WORD ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0, ds = 0, es = 0;
    WORD flags = 0;  // bit 0 is the carry
    void* dsPtr = nullptr;
    void* esPtr = nullptr;

    BYTE ah() const noexcept { return HIBYTE(ax); }
    BYTE al() const noexcept { return LOBYTE(ax); }
    BYTE bh() const noexcept { return HIBYTE(bx); }
    BYTE bl() const noexcept { return LOBYTE(bx); }
    BYTE dl() const noexcept { return LOBYTE(dx); }
    bool Carry() const noexcept { return (flags & 1) != 0; }
};

// int 21h: 0Eh, 19h, 1Ah, 2Ah, 2Ch, 2Fh, 35h, 36h, 39h, 3Ah, 3Bh, 3Ch, 3Dh,
// 3Eh, 3Fh, 40h, 41h, 42h, 43h, 44h (00h, 02h, 03h, 07h, 08h), 47h, 4Eh,
// 4Fh, 56h, 57h, 5Bh. Unknown functions set the carry with error 1.
void DOS3Call(DOSREGS& regs) noexcept;
inline void Int21(DOSREGS& regs) noexcept
{
    DOS3Call(regs);
}
// int 67h, the expanded-memory manager: 40h-46h. AH returns the status.
void Int67(DOSREGS& regs) noexcept;
// int 31h, DPMI: 0500h (48 bytes at buffer, or at esPtr), 0604h.
void Int31(DOSREGS& regs, void* buffer = nullptr) noexcept;
// int 10h, the video BIOS: 1A00h, 1009h (17 bytes at buffer, or at esPtr), 1013h, 101Ah.
void Int10(DOSREGS& regs, void* buffer = nullptr) noexcept;
// int 2Fh: 4A10h, the disk cache.
void Int2F(DOSREGS& regs) noexcept;

// A native pointer for an emulated segment and offset: the expanded-memory
// manager's segment (from 35h for vector 67h) and the EMS page frame (41h).
// Null for any other segment, or when the offset leaves the segment.
void* MK_FP(WORD segment, WORD offset) noexcept;

// The VGA DAC ports: 0x3C8 write index, 0x3C7 read index, 0x3C9 data
// (6-bit red, green, blue in turn, the index moving on after blue).
void outp(WORD port, BYTE value) noexcept;
BYTE inp(WORD port) noexcept;

// ---------------------------------------------------------------------------
// Observation and test controls. The figures of the services (EMS present
// and its pages, DPMI, display code, disk cache kind, TEMP) are desktop
// settings (Desktop().ems ...), read when the DOS machine first starts after
// a reset.

struct VgaColor {
    BYTE red, green, blue;
};  // 6-bit values
VgaColor VgaDacEntry(BYTE index) noexcept;
BYTE VgaAttribute(BYTE index) noexcept;  // 0-15, 16 = overscan
BYTE VgaColorPage() noexcept;
BYTE VgaPagingMode() noexcept;  // 0: 4 pages of 64, 1: 16 pages of 16
// The colour that device colour c (0-15) shows on a 16-colour VGA: the DAC
// entry selected by the attribute register and the colour page, as 8-bit RGB.
COLORREF VgaVisibleColor(BYTE c) noexcept;

// Expanded memory the way the tests see it.
WORD EmsPagesAllocated() noexcept;
WORD EmsHandlesOpen() noexcept;

// The free-byte figure behind DPMI 0500h: the global heap's GetFreeSpace,
// unless a test registers a source of its own (null restores the heap's).
using DpmiFreeBytesSource = DWORD (*)() noexcept;
void DpmiSetFreeBytesSource(DpmiFreeBytesSource source) noexcept;
// Whether 0500h reports the lockable pages at byte 8 (else -1, "not
// reported", as some hosts answer). Reported until the next desktop reset.
void DpmiSetLockableReported(bool reported) noexcept;

// Disk cache state of a drive (0 = A:): cached and write-behind.
struct DiskCacheState {
    bool cached;
    bool writeBehind;
};
DiskCacheState DiskCacheDrive(BYTE drive) noexcept;

// Per-drive controls, kept until the next desktop reset.
struct DriveControls {
    bool absent = false;        // the drive does not exist
    bool notReady = false;      // a removable drive without a disk: error 21
    bool readOnly = false;      // write-protected: error 19
    int64_t quota = -1;         // bytes the drive may still take; -1 = the host's free space
    int64_t shortWriteAt = -1;  // writes stop (short count) once this many bytes were written; -1 off
    int64_t readFailAt = -1;    // a read reaching this file offset fails; -1 off
};
DriveControls& DosDriveControls(char driveLetter) noexcept;

// Directory listings the machine has read from the host since the last
// desktop reset. A listing is read again only after its directory changed,
// so tests read the count to see a cached listing kept or dropped.
DWORD DosListingReads() noexcept;
// Whether the machine has the host report changes to the directories it
// lists (on by default, where the host can). Off, a listing goes by its
// directory's modification time alone, and one read within a moment of the
// directory's last change is read again each time. Kept until the next reset.
void DosWatchHostChanges(bool on) noexcept;
// A drive mapped to several host folders (--drive A=DISK1 --drive A=DISK2)
// is a set of disks with one in the drive, the first at start: this puts
// the next one in (after the last, the first again). The folder now in the
// drive, or an empty path for a drive that has no set. Safe from any thread.
std::filesystem::path DosChangeDisk(char driveLetter) noexcept;

// Drives and paths for other rooms of the platform.
// The host folder of a drive letter, or an empty path for an absent drive.
std::filesystem::path DosDriveRoot(char driveLetter) noexcept;
// Resolves a DOS path (OEM, relative to the task's current drive and
// directory) to its full DOS form and host path. Returns 0 or the DOS error.
// The host path of a name that does not exist yet ends in the name as given.
WORD DosResolve(const char* dosPath, std::string& fullDos, std::filesystem::path& host) noexcept;

// A whole file read into bytes (at most limit of them) and a whole file
// replaced: the new bytes go to a hidden file beside the target, are flushed,
// and then renamed over it, so an interrupted write leaves the old file.
// Both honour the drive's controls, quota and read-only attribute. Return 0
// or the DOS error (DOSERR_DISK_FULL when the quota cannot take the growth).
WORD DosReadWholeFile(const char* dosPath, std::string& bytes, size_t limit = 16u << 20) noexcept;
WORD DosReplaceFile(const char* dosPath, const std::string& bytes) noexcept;

// What tells, without reading it, whether a file still holds what it held:
// the host file itself (device and inode, which a replacement changes), its
// size, and the host's times of its last status change (which every write,
// rename and time change moves, and which no program can set) and of its
// last write, in nanoseconds since 1970.
struct DosFileIdentity {
    uint64_t device = 0, inode = 0, size = 0;
    int64_t changedNs = 0, modifiedNs = 0;
    bool operator==(const DosFileIdentity&) const = default;
};
// The identity of the regular file a DOS path names, with the path's full
// DOS form. 0, or the DOS error that DosReadWholeFile would give; a device
// name gives DOSERR_ACCESS_DENIED (it has no contents to keep).
WORD DosFileIdentityOf(const char* dosPath, std::string& fullDos, DosFileIdentity& identity) noexcept;

// Lays out the default desktop when the root folder is empty (or missing):
// Windows and the installed suite, or Windows alone when the desktop setting
// firstStartSuite is off (the installer's machine);
// an existing root is left alone. Runs by itself on the first DOS call after
// a reset. Returns false when the root could not be written.
bool DosFirstStart() noexcept;
// The current drive (0 = A:) and the directory of each drive are per task.
BYTE DosCurrentDrive() noexcept;
// A new task starts on C:\ unless the one that starts it hands down its
// current drive and directories, as DOS hands them to a child (WinExec).
void DosInheritTaskState(HTASK child, HTASK parent) noexcept;
