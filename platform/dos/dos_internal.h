// What the DOS machine's source files share: the machine lock, per-task
// state, drives, path resolution, directory listings and attribute metadata.
#pragma once

#include <array>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "dos.h"

namespace dosm {

namespace fs = std::filesystem;

// One lock over the whole machine: tasks run one at a time, but timer and
// device threads may call in as well.
std::recursive_mutex& Lock() noexcept;
// Runs the first start once after each reset. Called under the lock by every entry point.
void EnsureStarted() noexcept;

// The state each task has of its own.
struct TaskState {
    BYTE drive = 2;                     // 0 = A:
    std::array<std::string, 26> cwd{};  // per drive, without drive and leading "\", upper case
    find_t* dta = nullptr;              // int 21h 1Ah
    WORD lastError = 0;
};
TaskState& Task() noexcept;
void DropTask(WORD task) noexcept;
// True when dirPart (or a directory below it) is some task's current directory on drive.
bool DirInUse(int drive, const std::string& dirPart) noexcept;
// Records err as the task's last error and returns it.
WORD Fail(WORD err) noexcept;

// Drives, 0 = A:.
constexpr int DRIVES = 26;
// The drive's host folder, empty when absent. The reference holds until
// the desktop's configuration changes.
const fs::path& DriveRoot(int drive) noexcept;
bool DriveRemovable(int drive) noexcept;
// 0 when the drive can be used (for writing when forWrite), else 15, 21 or 19.
WORD DriveUsable(int drive, bool forWrite) noexcept;
DriveControls& Controls(int drive) noexcept;
int64_t& DriveBytesWritten(int drive) noexcept;
fs::path RootFolder() noexcept;

// DOS path limits: 63 characters of directory (47h's 64 bytes) and 79 of full path.
constexpr size_t DOS_DIR_MAX = 63;
constexpr size_t DOS_PATH_MAX = 79;

// What a DOS path names.
struct Resolved {
    int drive = 2;
    std::string dos;      // "C:\DIR\NAME.EXT", upper case
    std::string dirPart;  // "DIR" (the parent, without drive and leading "\")
    std::string leaf;     // "NAME.EXT" (upper case), or the pattern; "" for a root
    fs::path host;        // the host path (for a missing leaf: the name as given)
    fs::path hostParent;
    bool exists = false;
    bool isDir = false;
    bool isDevice = false;  // NUL, CON, AUX, PRN, LPT1-3, COM1-4, SMARTAAR
};
enum ResolveFlags : unsigned { RESOLVE_WILDCARDS = 1, RESOLVE_LEXICAL = 2 };
// Resolves an OEM path for the calling task. Returns 0 or the DOS error
// (3 for a bad drive, directory or limit; 2 for a bad final name).
WORD Resolve(const char* path, Resolved& out, unsigned flags = 0) noexcept;

// One entry of a host directory as DOS shows it.
struct DirEntry {
    std::string dosName;   // "HOLIDA~1.TIF"
    std::string hostName;  // UTF-8 host name
    bool isDir = false;
};
// Reads a host directory as DOS shows it (drives.cpp): valid names in upper
// case, the rest numbered aliases in sorted host-name order; links shown
// only while they stay inside driveRoot. Sorted by DOS name.
std::vector<DirEntry> BuildListing(const std::string& hostDir, const fs::path& driveRoot) noexcept;

// The cache of listings (listings.cpp). ListDir gives a directory's
// entries, sorted by DOS name, read again only when the directory changed;
// the reference holds until the next ListDir or change. A change made
// through the machine is reported with TouchDir (the directory a name was
// made in, removed from or renamed in or out of), TouchTree (a directory
// removed or renamed: its listing and every one below it) or TouchAll.
const std::vector<DirEntry>& ListDir(const std::string& hostDir, const fs::path& driveRoot) noexcept;
void TouchDir(const fs::path& hostDir) noexcept;
void TouchTree(const fs::path& hostDir) noexcept;
void TouchAll() noexcept;
// Forgets every listing and stops watching the host (a desktop reset).
void ListingsReset() noexcept;

// Name helpers.
bool IsValid83(const std::string& upperOem) noexcept;
std::string UpperOem(std::string s) noexcept;
bool IsDeviceName(const std::string& upperLeaf) noexcept;
// "NAME.EXT" or a pattern into the 11-byte blank-padded form.
std::string FcbForm(const std::string& name) noexcept;
bool FcbMatch(const std::string& pattern11, const std::string& name11) noexcept;

// Attributes: read-only from the host, hidden, system and archive from the
// drive's metadata file.
BYTE AttributesOf(int drive, const fs::path& host, bool isDir) noexcept;
bool SetAttributes(int drive, const fs::path& host, bool isDir, BYTE attributes) noexcept;
void MetaForget(int drive, const fs::path& host) noexcept;
void MetaMove(int drive, const fs::path& from, const fs::path& to) noexcept;
void MetaMarkArchive(int drive, const fs::path& host) noexcept;
void MetaReset() noexcept;

// DOS packed date and time of a host time, clamped to 1980-2107.
void DosTimeOf(fs::file_time_type t, WORD& date, WORD& time) noexcept;
fs::file_time_type HostTimeOf(WORD date, WORD time) noexcept;
// The wall clock as DOS sees it (local time).
void DosNow(WORD& date, WORD& time) noexcept;

// Files (files.cpp).
bool AnyOpenOn(const fs::path& host) noexcept;
void CloseTaskFiles(WORD task) noexcept;
void CloseAllFiles() noexcept;
// Opens for the int 21h and Windows calls: access 0-2 | share 0x10-0x70.
// The Resolved forms take a path resolved just before, under the same lock.
HFILE FileOpen(const char* oemPath, WORD mode, WORD& err) noexcept;
HFILE FileOpen(const Resolved& r, WORD mode, WORD& err) noexcept;
HFILE FileCreate(const char* oemPath, WORD attributes, bool exclusive, WORD& err, WORD share = 0) noexcept;
HFILE FileCreate(const Resolved& r, WORD attributes, bool exclusive, WORD& err, WORD share = 0) noexcept;
int64_t FileRead(HFILE file, void* buffer, int64_t count, WORD& err) noexcept;
int64_t FileWrite(HFILE file, const void* buffer, int64_t count, WORD& err) noexcept;
int64_t FileSeek(HFILE file, int64_t offset, int origin, WORD& err) noexcept;
WORD FileClose(HFILE file) noexcept;
WORD FileGetTime(HFILE file, WORD& date, WORD& time) noexcept;
WORD FileSetTime(HFILE file, WORD date, WORD time) noexcept;
// Device information word of 44h/00h, or 0xFFFF for a bad handle.
WORD FileDeviceInfo(HFILE file) noexcept;
bool FileIsDevice(HFILE file, const char* name) noexcept;

// Directory operations (paths.cpp), each 0 or the DOS error.
WORD DirMake(const char* oemPath) noexcept;
WORD DirRemove(const char* oemPath) noexcept;
WORD DirChange(const char* oemPath) noexcept;
WORD FileDelete(const char* oemPath) noexcept;
WORD FileDelete(const Resolved& r) noexcept;
WORD FileRename(const char* oldPath, const char* newPath) noexcept;
WORD GetAttr(const char* oemPath, WORD& attributes) noexcept;
WORD SetAttr(const char* oemPath, WORD attributes) noexcept;
WORD FindFirst(const char* oemPath, WORD attributes, find_t* record) noexcept;
WORD FindNext(find_t* record) noexcept;

// Free space (drive 0 = A:): the four figures of 36h, clamped so that their
// product stays below 2 GB. Returns 0 or the DOS error.
WORD FreeSpace(int drive, diskfree_t& info) noexcept;
// Bytes the drive can still take (quota or host free space).
int64_t FreeBytes(int drive) noexcept;
// A quota's account of bytes taken and given back.
void QuotaTake(int drive, int64_t bytes) noexcept;

// Services (services.cpp).
void ServicesReset() noexcept;
bool DiskCacheDevicePresent() noexcept;
WORD DiskCacheIoctlRead(BYTE* buffer, WORD count) noexcept;
WORD DiskCacheIoctlWrite(const BYTE* buffer, WORD count) noexcept;
// The segment interrupt vector 67h points into.
WORD EmmVectorSegment() noexcept;

}  // namespace dosm
