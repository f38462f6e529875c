// Open files: the desktop-wide handle table, sharing, quotas and injected
// faults, and the Windows file API (OpenFile, _lopen ... _hwrite, GetTempFileName).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>

#include "dos_internal.h"
#include "kernel/codepage.h"
#include "kernel/desktop_config.h"
#include "kernel/handle_space.h"
#include "kernel/module.h"
#include "kernel/task_hooks.h"

namespace dosm {

namespace {

// Keeps one table of open files for the whole desktop and builds the Windows file calls on it.
// Public calls take the lock, turn ANSI names into OEM and pass them to Resolve; the inner
// functions then check device, drive, attributes and sharing before touching the host, and store a
// record under a handle. Later reads, writes and seeks find that record by handle and move its own
// position. Inner functions return an error code, which the public calls record for the current
// task with Fail. Whole-file reads and replacements at the end go to the host directly, without a
// handle.
constexpr size_t MAX_OPEN_FILES = 255;

// The record has no destructor that closes fd, so it must leave the table through FileClose, or be
// refused by Insert, which closes fd itself. Device records keep fd at -1 and an empty host path,
// which is why code that compares host paths skips them first.
struct OpenFileRec {
    int fd = -1;
    bool device = false;
    std::string deviceName;  // "NUL", "SMARTAAR" ...
    fs::path host;
    std::string dos;
    int drive = 2;
    WORD access = 0;  // 0 read, 1 write, 2 read/write
    WORD share = 0;   // 0x00-0x40
    WORD owner = 0;   // the opening task
    // The position lives here and not in the host descriptor: reads and writes use pread and
    // pwrite with explicit offsets, so a failed call leaves it where it was.
    int64_t pos = 0;
    bool written = false;
    // Set by FileSetTime. The date and time below then win over the closing time in FinishClose,
    // and FileGetTime reports them while the file is still open.
    bool timeSet = false;
    WORD date = 0, time = 0;
};

HandleSpace<OpenFileRec>& Files() noexcept
{
    static HandleSpace<OpenFileRec> files(5, 0x7FFF);  // 0-4 are the standard devices
    return files;
}

bool CanRead(WORD access) noexcept
{
    return access == 0 || access == 2;
}
bool CanWrite(WORD access) noexcept
{
    return access == 1 || access == 2;
}

// Share modes among the desktop's open handles of one file. Compatibility
// mode behaves as deny-none.
bool Conflicts(const OpenFileRec& old, WORD access, WORD share) noexcept
{
    if (old.share == OF_SHARE_EXCLUSIVE || share == OF_SHARE_EXCLUSIVE) return true;
    if (old.share == OF_SHARE_DENY_WRITE && CanWrite(access)) return true;
    if (old.share == OF_SHARE_DENY_READ && CanRead(access)) return true;
    if (share == OF_SHARE_DENY_WRITE && CanWrite(old.access)) return true;
    return share == OF_SHARE_DENY_READ && CanRead(old.access);
}

// Compares resolved host paths, so two DOS spellings of one file meet here. It must run before the
// new record is inserted, or an exclusive open would conflict with itself.
WORD CheckSharing(const fs::path& host, WORD access, WORD share) noexcept
{
    for (WORD h : Files().Values()) {
        const OpenFileRec* f = Files().Find(h);
        if (f && !f->device && f->host == host && Conflicts(*f, access, share))
            return DOSERR_SHARING_VIOLATION;
    }
    return 0;
}

// Takes over the record and its descriptor. On failure the descriptor is closed here, so callers
// have nothing to clean up and only pass the error on.
HFILE Insert(std::unique_ptr<OpenFileRec> rec, WORD& err) noexcept
{
    if (Files().Count() >= MAX_OPEN_FILES) {
        if (rec->fd >= 0) ::close(rec->fd);
        err = DOSERR_TOO_MANY_OPEN_FILES;
        return HFILE_ERROR;
    }
    // Copied before the move, because rec is empty afterwards and the descriptor must still be
    // closed if the table gives no handle (0).
    const int fd = rec->fd;
    const WORD h = Files().Insert(std::move(rec));
    if (h == 0) {
        if (fd >= 0) ::close(fd);
        err = DOSERR_TOO_MANY_OPEN_FILES;
        return HFILE_ERROR;
    }
    return HFILE(h);
}

int64_t HostSize(int fd) noexcept
{
    struct stat st {};
    return fstat(fd, &st) == 0 ? int64_t(st.st_size) : 0;
}

// Does nothing for devices, whose fd is -1. A file that was only read is closed without changing
// its time; one that was written or given a time is stamped by path after the close, replacing the
// time the host recorded for the writes.
void FinishClose(OpenFileRec& f) noexcept
{
    if (f.fd < 0) return;
    if (f.written || f.timeSet) {
        // A file written through the machine takes the time of its closing.
        WORD date = f.date, time = f.time;
        if (!f.timeSet) DosNow(date, time);
        std::error_code ec;
        ::close(f.fd);
        f.fd = -1;
        fs::last_write_time(f.host, HostTimeOf(date, time), ec);
        if (f.written) MetaMarkArchive(f.drive, f.host);
        return;
    }
    ::close(f.fd);
    f.fd = -1;
}

std::unique_ptr<OpenFileRec> DeviceRec(const Resolved& r, WORD access) noexcept
{
    auto rec = std::make_unique<OpenFileRec>();
    rec->device = true;
    // A device name counts with any extension, so "NUL.TXT" is stored as "NUL", the form that
    // FileIsDevice and FileDeviceInfo compare with.
    rec->deviceName = r.leaf.substr(0, r.leaf.find('.'));
    rec->dos = rec->deviceName;
    rec->access = access;
    rec->owner = WORD(TaskCurrent());
    return rec;
}

}  // namespace

HFILE FileOpen(const char* oemPath, WORD mode, WORD& err) noexcept
{
    Resolved r;
    // Access value 3 is not resolved at all: the overload below rejects it as invalid access, so
    // that error comes before any complaint about the path.
    if ((mode & 3) <= 2 && (err = Resolve(oemPath, r)) != 0) return HFILE_ERROR;
    return FileOpen(r, mode, err);
}

HFILE FileOpen(const Resolved& r, WORD mode, WORD& err) noexcept
{
    err = 0;
    const WORD access = mode & 3;
    const WORD share = mode & 0x70;
    if (access > 2) {
        err = DOSERR_INVALID_ACCESS;
        return HFILE_ERROR;
    }
    if (r.isDevice) return Insert(DeviceRec(r, access), err);
    if (!r.exists) {
        err = DOSERR_FILE_NOT_FOUND;
        return HFILE_ERROR;
    }
    if (r.isDir) {
        err = DOSERR_ACCESS_DENIED;
        return HFILE_ERROR;
    }
    // The drive is tested before the file's attributes, so a write to a protected disk reports
    // write protection even when the file is read-only too. Reading skips both tests.
    if (CanWrite(access) && (err = DriveUsable(r.drive, true)) != 0) return HFILE_ERROR;
    // Checked here, not left to the host, which lets its superuser write anything.
    if (CanWrite(access) && (AttributesOf(r.drive, r.host, false) & _A_RDONLY)) {
        err = DOSERR_ACCESS_DENIED;
        return HFILE_ERROR;
    }
    if ((err = CheckSharing(r.host, access, share)) != 0) return HFILE_ERROR;
    const int flags = access == 0 ? O_RDONLY : access == 1 ? O_WRONLY : O_RDWR;
    const int fd = ::open(r.host.c_str(), flags | O_CLOEXEC);
    if (fd < 0) {
        err = errno == EACCES || errno == EROFS ? DOSERR_ACCESS_DENIED : DOSERR_FILE_NOT_FOUND;
        return HFILE_ERROR;
    }
    auto rec = std::make_unique<OpenFileRec>();
    rec->fd = fd;
    rec->host = r.host;
    rec->dos = r.dos;
    rec->drive = r.drive;
    rec->access = access;
    rec->share = share;
    rec->owner = WORD(TaskCurrent());
    return Insert(std::move(rec), err);
}

HFILE FileCreate(const char* oemPath, WORD attributes, bool exclusive, WORD& err, WORD share) noexcept
{
    Resolved r;
    if ((err = Resolve(oemPath, r)) != 0) return HFILE_ERROR;
    return FileCreate(r, attributes, exclusive, err, share);
}

// Creates or empties a file and opens it for reading and writing. The read-only and sharing checks
// on an existing file must come before the host open, since O_TRUNC destroys the old content at
// once.
HFILE FileCreate(const Resolved& r, WORD attributes, bool exclusive, WORD& err, WORD share) noexcept
{
    err = 0;
    if (r.isDevice) return Insert(DeviceRec(r, 2), err);
    if (r.leaf.empty() || r.isDir) {
        err = DOSERR_ACCESS_DENIED;
        return HFILE_ERROR;
    }
    if ((err = DriveUsable(r.drive, true)) != 0) return HFILE_ERROR;
    if (r.exists && exclusive) {
        err = DOSERR_FILE_EXISTS;
        return HFILE_ERROR;
    }
    if (r.exists) {
        if (AttributesOf(r.drive, r.host, false) & _A_RDONLY) {
            err = DOSERR_ACCESS_DENIED;
            return HFILE_ERROR;
        }
        if ((err = CheckSharing(r.host, 2, share)) != 0) return HFILE_ERROR;
    }
    std::error_code ec;
    // Read before the open, which cuts the file to nothing. The old bytes are then given back by
    // taking a negative amount: with a quota of 500 and an old file of 200, the quota becomes 700.
    const int64_t oldSize = r.exists ? int64_t(fs::file_size(r.host, ec)) : 0;
    const int fd =
        ::open(r.host.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | (exclusive ? O_EXCL : 0), 0666);
    if (fd < 0) {
        err = errno == EEXIST ? DOSERR_FILE_EXISTS : DOSERR_ACCESS_DENIED;
        return HFILE_ERROR;
    }
    if (oldSize > 0) QuotaTake(r.drive, -oldSize);
    if (!r.exists) TouchDir(r.hostParent);
    MetaForget(r.drive, r.host);
    if (attributes & (_A_RDONLY | _A_HIDDEN | _A_SYSTEM))
        SetAttributes(r.drive, r.host, false, BYTE(attributes | _A_ARCH));
    auto rec = std::make_unique<OpenFileRec>();
    rec->fd = fd;
    rec->host = r.host;
    rec->dos = r.dos;
    rec->drive = r.drive;
    // The handle stays writable even when the file was just given the read-only attribute, because
    // attributes are checked at opening and not at each write.
    rec->access = 2;
    rec->share = share;
    rec->owner = WORD(TaskCurrent());
    // Counts as written from the start, so even a file that is created and closed empty gets the
    // desktop's time and its archive mark.
    rec->written = true;
    return Insert(std::move(rec), err);
}

int64_t FileRead(HFILE file, void* buffer, int64_t count, WORD& err) noexcept
{
    err = 0;
    OpenFileRec* f = Files().Find(WORD(file));
    // The lookup uses the handle cast to an unsigned word, so a negative handle such as
    // HFILE_ERROR is refused by its own test.
    if (!f || file < 0) {
        err = DOSERR_INVALID_HANDLE;
        return -1;
    }
    if (!CanRead(f->access)) {
        err = DOSERR_ACCESS_DENIED;
        return -1;
    }
    if (count <= 0) return 0;
    if (!buffer) {
        err = DOSERR_INVALID_ACCESS;
        return -1;
    }
    if (f->device) return 0;  // NUL and the others give end of file at once
    const DriveControls& c = Controls(f->drive);
    if (c.notReady) {
        err = DOSERR_NOT_READY;
        return -1;
    }
    // The file's size matters only to an injected read fault; otherwise the
    // read itself stops at the end of the file.
    int64_t avail = count;
    // The fault strikes when the read would cover the byte at readFailAt. With readFailAt 100,
    // position 90 and count 20, a file of 200 bytes fails, as 100 is below 110; a file of 95 bytes
    // has only 5 left to read and succeeds.
    if (c.readFailAt >= 0) {
        avail = std::max<int64_t>(0, std::min<int64_t>(count, HostSize(f->fd) - f->pos));
        if (c.readFailAt >= f->pos && c.readFailAt < f->pos + avail) {
            err = DOSERR_READ_FAULT;
            return -1;
        }
    }
    int64_t done = 0;
    while (done < avail) {
        const ssize_t n =
            ::pread(f->fd, static_cast<char*>(buffer) + done, size_t(avail - done), f->pos + done);
        // An interrupted call is repeated. Any other host error fails the whole read, even after
        // some bytes arrived, and the position stays put.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            err = DOSERR_READ_FAULT;
            return -1;
        }
        if (n == 0) break;
        done += n;
    }
    f->pos += done;
    return done;
}

int64_t FileWrite(HFILE file, const void* buffer, int64_t count, WORD& err) noexcept
{
    err = 0;
    OpenFileRec* f = Files().Find(WORD(file));
    if (!f || file < 0) {
        err = DOSERR_INVALID_HANDLE;
        return -1;
    }
    if (!CanWrite(f->access)) {
        err = DOSERR_ACCESS_DENIED;
        return -1;
    }
    if (f->device) return std::max<int64_t>(0, count);  // devices take everything
    if ((err = DriveUsable(f->drive, true)) != 0) return -1;
    DriveControls& c = Controls(f->drive);
    const int64_t size = HostSize(f->fd);
    // The position becomes the new size. With size 100 and position 40 the file is cut and 60
    // bytes go back to a quota; with position 130 it grows by 30, if the drive has that much free.
    if (count <= 0) {
        // A write of nothing sets the end of the file here.
        if (f->pos > size && f->pos - size > FreeBytes(f->drive)) {
            err = DOSERR_ACCESS_DENIED;
            return -1;
        }
        if (::ftruncate(f->fd, f->pos) != 0) {
            err = DOSERR_WRITE_FAULT;
            return -1;
        }
        QuotaTake(f->drive, f->pos - size);
        f->written = true;
        return 0;
    }
    if (!buffer) {
        err = DOSERR_INVALID_ACCESS;
        return -1;
    }
    // What fits: the injected short write first, then the free space for growth.
    int64_t n = count;
    // The limit is a running total for the drive, not an offset in this file. With shortWriteAt
    // 1000 and 990 bytes already written, this call can write at most 10, and later ones nothing.
    if (c.shortWriteAt >= 0)
        n = std::min(n, std::max<int64_t>(0, c.shortWriteAt - DriveBytesWritten(f->drive)));
    const int64_t room = FreeBytes(f->drive);
    // Only growth needs room: overwrite is what already exists past the position, gap the hole
    // between the old end and a position beyond it. With size 100, position 90, count 50 and room
    // 20, overwrite is 10, growth would be 40, and n becomes 30. With position 130 and room 50,
    // the gap of 30 leaves 20 bytes to write.
    const int64_t overwrite = std::max<int64_t>(0, size - f->pos);
    const int64_t gap = std::max<int64_t>(0, f->pos - size);
    if (n > overwrite && n - overwrite + gap > room) n = std::max<int64_t>(0, overwrite + room - gap);
    n = std::min(n, count);
    int64_t done = 0;
    while (done < n) {
        const ssize_t w =
            ::pwrite(f->fd, static_cast<const char*>(buffer) + done, size_t(n - done), f->pos + done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;  // the host disk is full: a short count, as DOS reports it
        done += w;
    }
    const int64_t newSize = std::max(size, f->pos + done);
    QuotaTake(f->drive, newSize - size);
    DriveBytesWritten(f->drive) += done;
    f->pos += done;
    f->written = true;
    return done;
}

int64_t FileSeek(HFILE file, int64_t offset, int origin, WORD& err) noexcept
{
    err = 0;
    OpenFileRec* f = Files().Find(WORD(file));
    if (!f || file < 0) {
        err = DOSERR_INVALID_HANDLE;
        return -1;
    }
    if (f->device) return 0;
    int64_t base = 0;
    switch (origin) {
        case 0:
            base = 0;
            break;
        case 1:
            base = f->pos;
            break;
        case 2:
            base = HostSize(f->fd);
            break;
        default:
            err = DOSERR_INVALID_FUNCTION;
            return -1;
    }
    const int64_t pos = base + offset;
    // The upper limit keeps each position within the signed 32-bit result of _llseek. A position
    // past the end is allowed and changes nothing on disk until a write.
    if (pos < 0 || pos > 0x7FFFFFFF) {
        err = DOSERR_INVALID_FUNCTION;
        return -1;
    }
    f->pos = pos;
    return pos;
}

WORD FileClose(HFILE file) noexcept
{
    // Remove hands the record over, so the handle is already invalid while FinishClose runs, and a
    // second close of it reports an invalid handle.
    auto rec = file < 0 ? nullptr : Files().Remove(WORD(file));
    if (!rec) return DOSERR_INVALID_HANDLE;
    FinishClose(*rec);
    return 0;
}

WORD FileGetTime(HFILE file, WORD& date, WORD& time) noexcept
{
    OpenFileRec* f = Files().Find(WORD(file));
    if (!f || file < 0) return DOSERR_INVALID_HANDLE;
    if (f->timeSet) {
        date = f->date;
        time = f->time;
        return 0;
    }
    if (f->device) {
        DosNow(date, time);
        return 0;
    }
    std::error_code ec;
    DosTimeOf(fs::last_write_time(f->host, ec), date, time);
    return 0;
}

WORD FileSetTime(HFILE file, WORD date, WORD time) noexcept
{
    OpenFileRec* f = Files().Find(WORD(file));
    if (!f || file < 0) return DOSERR_INVALID_HANDLE;
    if (f->device) return 0;
    f->timeSet = true;
    f->date = date;
    f->time = time;
    return 0;
}

WORD FileDeviceInfo(HFILE file) noexcept
{
    // Answered before the lookup, because the table starts at 5 and has no records for these
    // handles.
    if (file >= 0 && file <= 4) return 0x80D3;  // the standard devices
    OpenFileRec* f = Files().Find(WORD(file));
    if (!f || file < 0) return 0xFFFF;
    if (f->device) return f->deviceName == "NUL" ? 0x8084 : 0x80C0;
    // The low bits carry the drive and 0x40 means not yet written: a file on C: (drive 2) gives
    // 0x42 until the first write and 0x02 after it.
    return WORD(f->drive & 0x3F) | (f->written ? 0 : 0x40);
}

bool FileIsDevice(HFILE file, const char* name) noexcept
{
    OpenFileRec* f = file < 0 ? nullptr : Files().Find(WORD(file));
    return f && f->device && f->deviceName == name;
}

bool AnyOpenOn(const fs::path& host) noexcept
{
    for (WORD h : Files().Values()) {
        const OpenFileRec* f = Files().Find(h);
        if (f && !f->device && f->host == host) return true;
    }
    return false;
}

void CloseTaskFiles(WORD task) noexcept
{
    for (WORD h : Files().Values()) {
        const OpenFileRec* f = Files().Find(h);
        if (f && f->owner == task) FileClose(HFILE(h));
    }
}

// Each file goes through FileClose first, so pending times and archive marks are still applied.
// The desktop reset calls this before it resets the metadata for that reason.
void CloseAllFiles() noexcept
{
    for (WORD h : Files().Values()) FileClose(HFILE(h));
    Files().Clear();
}

}  // namespace dosm

// ---------------------------------------------------------------------------
// The Windows file API. Windows calls take ANSI names; the disk sees OEM.

using namespace dosm;

namespace {

std::string ToOem(LPCSTR ansi) noexcept
{
    std::string s(ansi ? ansi : "");
    // Converted in place, which works because each ANSI byte becomes exactly one OEM byte. A null
    // name becomes an empty string, which Resolve reports as file not found.
    AnsiToOemBuff(s.data(), s.data(), UINT(s.size()));
    return s;
}

// The directories of the PATH line in C:\AUTOEXEC.BAT ("PATH x;y" or "SET PATH=x;y").
std::vector<std::string> ReadAutoexecPath(const fs::path& host) noexcept
{
    std::vector<std::string> dirs;
    std::ifstream in(host, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        std::string u = UpperOem(line);
        while (!u.empty() && (u.back() == '\r' || u.back() == ' ')) u.pop_back();
        size_t at = u.find_first_not_of(' ');
        if (at == std::string::npos) continue;
        u = u.substr(at);
        // The trailing spaces are already gone, so a line that starts with "SET " has another
        // character after them and the search cannot come back empty-handed.
        if (u.rfind("SET ", 0) == 0) u = u.substr(u.find_first_not_of(' ', 4));
        // The fifth character must be a space or "=", which keeps out names that only begin the
        // same way: "PATHEXT=x" has an "E" there. A bare "PATH" is ignored, while "PATH=" is
        // accepted and empties the list.
        if (u.rfind("PATH", 0) != 0 || u.size() < 5 || (u[4] != ' ' && u[4] != '=')) continue;
        std::string list = u.substr(5);
        dirs.clear();  // the last PATH line counts
        size_t start = 0;
        while (start <= list.size()) {
            const size_t semi = list.find(';', start);
            std::string d = list.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
            while (!d.empty() && d.front() == ' ') d.erase(d.begin());
            while (!d.empty() && d.back() == ' ') d.pop_back();
            if (!d.empty()) dirs.push_back(d);
            if (semi == std::string::npos) break;
            start = semi + 1;
        }
    }
    return dirs;
}

// The PATH directories as last read, with what the file was then.
struct KeptAutoexec {
    std::string host;
    dev_t device = 0;
    ino_t inode = 0;
    // No real file has this size, so the first comparison in AutoexecPath fails and the file is
    // read.
    off_t size = -1;
    int64_t changedNs = 0, modifiedNs = 0;
    std::vector<std::string> dirs;
};

KeptAutoexec& Autoexec() noexcept
{
    static KeptAutoexec kept;
    return kept;
}

void ResetAutoexec() noexcept
{
    Autoexec() = {};
}
const DesktopResetHookRegistration autoexecReset(ResetAutoexec, HOOK_ORDER_FILES);

// The PATH directories, read again only when the file changed: every bare
// name not found at once looks through them.
const std::vector<std::string>& AutoexecPath() noexcept
{
    KeptAutoexec& kept = Autoexec();
    static const std::vector<std::string> none;
    Resolved r;
    struct stat st {};
    if (Resolve("C:\\AUTOEXEC.BAT", r) != 0 || !r.exists || r.isDir || ::stat(r.host.c_str(), &st) != 0 ||
        st.st_size > 65536)
        return none;
    const int64_t changedNs = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    const int64_t modifiedNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    // Path, device, inode, size and both times must all match for the kept list to be used. This
    // catches a file replaced by rename as well as one edited in place.
    if (kept.host != r.host.native() || kept.device != st.st_dev || kept.inode != st.st_ino ||
        kept.size != st.st_size || kept.changedNs != changedNs || kept.modifiedNs != modifiedNs) {
        kept = {r.host.native(),         st.st_dev, st.st_ino, st.st_size, changedNs, modifiedNs,
                ReadAutoexecPath(r.host)};
    }
    return kept.dirs;
}

// A bare name (no drive, no directory) is looked for in the current
// directory, the Windows and system directories, the program's directory,
// then the directories of the PATH.
WORD SearchBareName(const std::string& oem, const std::string& programDir, Resolved& found) noexcept
{
    WORD err = Resolve(oem.c_str(), found);
    // Stops for a bad name, a hit in the current directory, or any name with a drive or directory.
    // Otherwise found still describes the current directory's candidate, and it stays the result
    // when the search fails, so the caller reports the missing file under that path.
    if (err || found.exists || oem.find_first_of(":\\/") != std::string::npos) return err;
    Resolved r;
    std::string path;
    auto foundIn = [&](const std::string& dir) {
        path = dir;
        if (path.empty() || path.back() != '\\') path += '\\';
        path += oem;
        return Resolve(path.c_str(), r) == 0 && r.exists && !r.isDir;
    };
    static const std::string WINDOWS = "C:\\WINDOWS", SYSTEM = "C:\\WINDOWS\\SYSTEM";
    bool hit = foundIn(WINDOWS) || foundIn(SYSTEM) || (!programDir.empty() && foundIn(programDir));
    // This walks the kept list by reference, so nothing inside the loop may cause AutoexecPath to
    // read the file again.
    for (const std::string& d : AutoexecPath()) {
        if (hit) break;
        hit = foundIn(d);
    }
    if (hit) found = std::move(r);
    return 0;
}

// The directory of the running task's program, read before the machine is
// locked (the module registry calls into the machine under its own lock).
std::string ProgramDirectory(LPCSTR fileName) noexcept
{
    if (!fileName || std::strpbrk(fileName, ":\\/")) return {};
    const HINSTANCE instance = ModuleTaskInstance(TaskCurrent());
    if (!instance) return {};
    char path[128] = {};
    if (GetModuleFileName(instance, path, sizeof path) <= 0) return {};
    std::string dir(path);
    const size_t slash = dir.rfind('\\');
    // The slash is dropped, so "C:\APP\X.EXE" gives "C:\APP" and "C:\X.EXE" gives "C:". The search
    // adds a backslash when one is missing, which makes the second a root path again.
    return slash == std::string::npos ? std::string() : dir.substr(0, slash);
}

void FillOfs(LPOFSTRUCT ofs, const Resolved& r, WORD err) noexcept
{
    ofs->cBytes = BYTE(sizeof(OFSTRUCT));
    ofs->fFixedDisk = DriveRemovable(r.drive) ? 0 : 1;
    ofs->nErrCode = err;
    std::memset(ofs->reserved, 0, sizeof ofs->reserved);
    // A path resolved only lexically has passed no length check, so it is cut to fit the record,
    // with one byte kept for the terminator.
    const size_t n = std::min(r.dos.size(), sizeof ofs->szPathName - 1);
    std::memcpy(ofs->szPathName, r.dos.data(), n);
    ofs->szPathName[n] = '\0';
}

HFILE OpenFileLocked(LPCSTR fileName, LPOFSTRUCT ofs, UINT style, const std::string& programDir) noexcept
{
    OFSTRUCT scratch{};
    // With no record given, the rest can fill one in without testing for null each time.
    if (!ofs) ofs = &scratch;
    // OF_REOPEN takes the name kept in the record (already OEM).
    std::string oem =
        (style & OF_REOPEN) ? std::string(ofs->szPathName, strnlen(ofs->szPathName, 128)) : ToOem(fileName);
    Resolved r;
    // Creating and parsing name exactly the path given, so they do not search; otherwise a create
    // could empty a file of the same name in the Windows directory.
    WORD err =
        (style & (OF_CREATE | OF_PARSE)) ? Resolve(oem.c_str(), r) : SearchBareName(oem, programDir, r);
    if (err) {
        // Resolved again without looking at the disk, so the record holds a full path even for a
        // failed open. The first error is the one reported; this call's result is ignored.
        Resolve(oem.c_str(), r, RESOLVE_LEXICAL);
        FillOfs(ofs, r, err);
        Fail(err);
        return HFILE_ERROR;
    }
    FillOfs(ofs, r, 0);
    if (style & OF_PARSE) return 0;
    if (style & OF_DELETE) {
        err = FileDelete(r);
        ofs->nErrCode = err;
        if (err) {
            Fail(err);
            return HFILE_ERROR;
        }
        return 1;
    }
    HFILE h = HFILE_ERROR;
    if (style & OF_CREATE) {
        // A create always opens for reading and writing; its share mode holds.
        h = FileCreate(r, 0, false, err, WORD(style & 0x70));
    } else {
        // The mask keeps the access bits (0x03) and share bits (0x70) and drops the OF_ action
        // flags: read/write with deny-write passes as 0x22.
        h = FileOpen(r, WORD(style & 0x73), err);
    }
    if (h == HFILE_ERROR) {
        ofs->nErrCode = err;
        Fail(err);
        return HFILE_ERROR;
    }
    WORD date = 0, time = 0;
    FileGetTime(h, date, time);
    // The first two reserved bytes hold the file's DOS date and the next two its time, overwriting
    // the zeros from FillOfs.
    std::memcpy(ofs->reserved, &date, 2);
    std::memcpy(ofs->reserved + 2, &time, 2);
    if (style & OF_EXIST) {
        FileClose(h);
        return 1;
    }
    return h;
}

}  // namespace

HFILE OpenFile(LPCSTR fileName, LPOFSTRUCT ofs, UINT style) noexcept
{
    // Must stay above the lock, because it asks the module registry. The styles listed here never
    // use the program's directory in their search, so they skip the question.
    const std::string programDir =
        (style & (OF_CREATE | OF_PARSE | OF_REOPEN)) ? std::string() : ProgramDirectory(fileName);
    std::lock_guard lock(Lock());
    EnsureStarted();
    return OpenFileLocked(fileName, ofs, style, programDir);
}

HFILE _lopen(LPCSTR path, int16_t mode) noexcept
{
    std::lock_guard lock(Lock());
    EnsureStarted();
    WORD err = 0;
    // Goes straight to the path given, with no search of the Windows, program or PATH directories
    // as OpenFile does.
    const HFILE h = FileOpen(ToOem(path).c_str(), WORD(mode) & 0x73, err);
    if (h == HFILE_ERROR) Fail(err);
    return h;
}

HFILE _lcreat(LPCSTR path, int16_t attribute) noexcept
{
    std::lock_guard lock(Lock());
    EnsureStarted();
    WORD err = 0;
    const HFILE h = FileCreate(ToOem(path).c_str(), WORD(attribute) & 7, false, err);
    if (h == HFILE_ERROR) Fail(err);
    return h;
}

UINT _lread(HFILE file, LPVOID buffer, UINT count) noexcept
{
    const LONG n = _hread(file, buffer, LONG(count));
    // The failure value -1 becomes 0xFFFF; short counts pass unchanged. _hread has already taken
    // the lock and recorded the error.
    return n < 0 ? UINT(0xFFFF) : UINT(n);
}

UINT _lwrite(HFILE file, const void* buffer, UINT count) noexcept
{
    const LONG n = _hwrite(file, buffer, LONG(count));
    return n < 0 ? UINT(0xFFFF) : UINT(n);
}

LONG _hread(HFILE file, LPVOID buffer, LONG count) noexcept
{
    std::lock_guard lock(Lock());
    WORD err = 0;
    const int64_t n = FileRead(file, buffer, count, err);
    if (n < 0) Fail(err);
    return LONG(n);
}

LONG _hwrite(HFILE file, const void* buffer, LONG count) noexcept
{
    std::lock_guard lock(Lock());
    WORD err = 0;
    const int64_t n = FileWrite(file, buffer, count, err);
    if (n < 0) Fail(err);
    return LONG(n);
}

LONG _llseek(HFILE file, LONG offset, int16_t origin) noexcept
{
    std::lock_guard lock(Lock());
    WORD err = 0;
    const int64_t pos = FileSeek(file, offset, origin, err);
    if (pos < 0) Fail(err);
    return LONG(pos);
}

HFILE _lclose(HFILE file) noexcept
{
    std::lock_guard lock(Lock());
    const WORD err = FileClose(file);
    if (err) {
        Fail(err);
        return HFILE_ERROR;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Temporary files and the system directories.

namespace {

WORD& TempCounter() noexcept
{
    static WORD counter = 0;
    return counter;
}

void ResetTempCounter() noexcept
{
    TempCounter() = 0;
}
const DesktopResetHookRegistration tempReset(ResetTempCounter, HOOK_ORDER_FILES);

UINT CopyOut(const char* text, LPSTR buffer, UINT size) noexcept
{
    const UINT length = UINT(std::strlen(text));
    // A buffer that is too small is left untouched and the size needed, terminator included, is
    // returned. "C:\WINDOWS" has 10 characters: size 10 returns 11 and copies nothing, size 11
    // copies it and returns 10.
    if (!buffer || size <= length) return UINT(length + 1);
    std::memcpy(buffer, text, length + 1);
    return length;
}

}  // namespace

BYTE GetTempDrive(char) noexcept
{
    std::lock_guard lock(Lock());
    const std::string& temp = Desktop().temp;
    if (temp.size() >= 2 && temp[1] == ':') return BYTE(temp[0] & ~0x20);
    return 'C';
}

UINT GetTempFileName(BYTE driveLetter, LPCSTR prefix, UINT unique, LPSTR tempFileName) noexcept
{
    std::lock_guard lock(Lock());
    EnsureStarted();
    if (!tempFileName) return 0;
    tempFileName[0] = '\0';
    // The TEMP directory unless a drive is forced; a TEMP that names no
    // directory falls back to the root of C:.
    std::string dir;
    // The low seven bits carry the drive letter: 0xE4 is the flag plus "d", which gives "D:\". The
    // flag with no letter falls through to the TEMP directory.
    if ((driveLetter & TF_FORCEDRIVE) && (driveLetter & 0x7F) != 0) {
        dir = std::string(1, char((driveLetter & 0x7F) & ~0x20)) + ":\\";
    } else {
        std::string temp = Desktop().temp;
        while (temp.size() > 3 && (temp.back() == '\\' || temp.back() == '/')) temp.pop_back();
        Resolved r;
        if (Resolve(temp.c_str(), r) == 0 && r.exists && r.isDir)
            dir = r.dos.back() == '\\' ? r.dos : r.dos + "\\";
        else
            dir = "C:\\";
    }
    std::string pre = ToOem(prefix);
    pre = UpperOem(pre.substr(0, 3));
    // "~", up to three prefix characters and four hex digits fill the eight characters of a DOS
    // name: prefix "abc" and number 0x1A2B give "~ABC1A2B.TMP".
    auto nameFor = [&](WORD number) {
        char hex[5];
        static const char DIGITS[] = "0123456789ABCDEF";
        for (int i = 0; i < 4; ++i) hex[i] = DIGITS[(number >> (12 - 4 * i)) & 15];
        hex[4] = '\0';
        return dir + "~" + pre + hex + ".TMP";
    };
    // A number chosen by the caller only builds the name. No file is created and none is looked
    // for, so the name may already be in use.
    if (unique != 0) {
        const std::string name = nameFor(WORD(unique));
        if (name.size() > DOS_PATH_MAX) return 0;
        std::memcpy(tempFileName, name.c_str(), name.size() + 1);
        return unique;
    }
    for (unsigned tries = 0; tries < 0xFFFF; ++tries) {
        WORD& counter = TempCounter();
        counter = WORD(counter + 1);
        // Zero is skipped because it is the failure result. The loop's 65535 tries therefore cover
        // each other 16-bit number once.
        if (counter == 0) counter = 1;
        const std::string name = nameFor(counter);
        WORD err = 0;
        // The exclusive create both tests and claims the name in one step. Only an existing file
        // leads to the next number; any other error would repeat for every name, so it ends the
        // search.
        const HFILE h = FileCreate(name.c_str(), 0, true, err);
        if (h != HFILE_ERROR) {
            FileClose(h);
            std::memcpy(tempFileName, name.c_str(), name.size() + 1);
            return counter;
        }
        if (err != DOSERR_FILE_EXISTS) {
            Fail(err);
            return 0;
        }
    }
    Fail(DOSERR_CANNOT_MAKE);
    return 0;
}

UINT GetWindowsDirectory(LPSTR buffer, UINT size) noexcept
{
    return CopyOut("C:\\WINDOWS", buffer, size);
}
UINT GetSystemDirectory(LPSTR buffer, UINT size) noexcept
{
    return CopyOut("C:\\WINDOWS\\SYSTEM", buffer, size);
}

// ---------------------------------------------------------------------------
// Whole-file reads and atomic replacement, for profiles and saves.

WORD DosReadWholeFile(const char* dosPath, std::string& bytes, size_t limit) noexcept
{
    std::lock_guard lock(Lock());
    EnsureStarted();
    bytes.clear();
    Resolved r;
    if (const WORD err = Resolve(dosPath, r)) return Fail(err);
    if (r.isDevice) return 0;
    if (!r.exists) return Fail(DOSERR_FILE_NOT_FOUND);
    if (r.isDir) return Fail(DOSERR_ACCESS_DENIED);
    const int fd = ::open(r.host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Fail(DOSERR_ACCESS_DENIED);
    char chunk[8192];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return Fail(DOSERR_READ_FAULT);
        }
        if (n == 0) break;
        // The length never exceeds limit, so the subtraction cannot wrap. With limit 10000, the
        // first full chunk adds 8192 bytes and a second adds only 1808; the cut is reported as
        // success.
        if (size_t(n) > limit - bytes.size()) {
            bytes.append(chunk, limit - bytes.size());
            break;
        }
        bytes.append(chunk, size_t(n));
    }
    ::close(fd);
    return 0;
}

WORD DosFileIdentityOf(const char* dosPath, std::string& fullDos, DosFileIdentity& identity) noexcept
{
    std::lock_guard lock(Lock());
    EnsureStarted();
    identity = DosFileIdentity{};
    Resolved r;
    if (const WORD err = Resolve(dosPath, r)) return Fail(err);
    // Set before the checks below, so the caller learns the full name even of a file that does not
    // exist.
    fullDos = r.dos;
    if (r.isDevice || r.isDir) return Fail(DOSERR_ACCESS_DENIED);
    if (!r.exists) return Fail(DOSERR_FILE_NOT_FOUND);
    struct stat st {};
    if (::stat(r.host.c_str(), &st) != 0) return Fail(DOSERR_FILE_NOT_FOUND);
    if (!S_ISREG(st.st_mode)) return Fail(DOSERR_ACCESS_DENIED);
    identity.device = uint64_t(st.st_dev);
    identity.inode = uint64_t(st.st_ino);
    identity.size = uint64_t(st.st_size);
    identity.changedNs = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    identity.modifiedNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return 0;
}

// Writes the new content to a hidden file beside the target and renames it over the old one, so a
// failure before the rename leaves the old file and the quota as they were.
WORD DosReplaceFile(const char* dosPath, const std::string& bytes) noexcept
{
    std::lock_guard lock(Lock());
    EnsureStarted();
    Resolved r;
    if (const WORD err = Resolve(dosPath, r)) return Fail(err);
    if (r.isDevice || r.isDir || r.leaf.empty()) return Fail(DOSERR_ACCESS_DENIED);
    if (const WORD err = DriveUsable(r.drive, true)) return Fail(err);
    std::error_code ec;
    int64_t oldSize = 0;
    if (r.exists) {
        if (AttributesOf(r.drive, r.host, false) & _A_RDONLY) return Fail(DOSERR_ACCESS_DENIED);
        if (CheckSharing(r.host, 1, 0)) return Fail(DOSERR_SHARING_VIOLATION);
        oldSize = int64_t(fs::file_size(r.host, ec));
    }
    // Only the difference is charged: replacing 300 bytes with 500 needs 200 free, and replacing
    // 500 with 300 later gives 200 back to a quota.
    const int64_t growth = int64_t(bytes.size()) - oldSize;
    if (growth > 0 && growth > FreeBytes(r.drive)) return Fail(DOSERR_DISK_FULL);
    // The aside file's name starts with "." so that no listing shows it.
    const fs::path aside = r.hostParent / ("." + r.host.filename().string() + ".new");
    // It lies in the target's own directory because a rename cannot cross file systems. O_TRUNC
    // clears whatever an interrupted earlier replacement left there.
    const int fd = ::open(aside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return Fail(DOSERR_ACCESS_DENIED);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    // The data must reach the disk before the rename, or a crash could leave the real name on an
    // incomplete file.
    const bool ok = done == bytes.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok) {
        fs::remove(aside, ec);
        return Fail(DOSERR_WRITE_FAULT);
    }
    WORD date = 0, time = 0;
    DosNow(date, time);
    // Stamped before the rename, so the file never appears under its real name with the host's
    // time.
    fs::last_write_time(aside, HostTimeOf(date, time), ec);
    fs::rename(aside, r.host, ec);
    if (ec) {
        fs::remove(aside, ec);
        return Fail(DOSERR_ACCESS_DENIED);
    }
    QuotaTake(r.drive, growth);
    MetaMarkArchive(r.drive, r.host);
    if (!r.exists) TouchDir(r.hostParent);
    return 0;
}
