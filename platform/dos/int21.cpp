// DOS3Call: interrupt 21h on the emulated machine, one case per function.
#include <algorithm>
#include <cstring>
#include <ctime>

#include "dos_internal.h"
#include "kernel/clock.h"

using namespace dosm;

namespace {

// Serves interrupt 21h requests from one register block that carries the arguments in and the
// results out. DOS3Call holds the machine lock, starts the machine if need be and hands the
// registers to Dispatch, which picks a case by AH; function 44h goes on to Ioctl, which picks by
// AL. A case ends either through Ok, Error or Status, which settle the carry flag, or with a plain
// return that leaves the flags as the caller had them. The current drive, the current directories
// and the disk transfer area live in the task state, so one call's setting is seen by the next.
void Ok(DOSREGS& regs) noexcept
{
    regs.flags &= ~1;
}

// Reports a failure twice: to the caller in AX with carry set, and to the machine through Fail. AX
// is overwritten, so a case must not put a result there before it fails.
void Error(DOSREGS& regs, WORD err) noexcept
{
    regs.ax = err;
    regs.flags |= 1;
    Fail(err);
}

// Ends a case whose helper returns just an error code. On zero AX keeps the value it came in with,
// because Ok touches nothing but the carry flag.
void Status(DOSREGS& regs, WORD err) noexcept
{
    if (err)
        Error(regs, err);
    else
        Ok(regs);
}

const char* PathIn(const DOSREGS& regs) noexcept
{
    return static_cast<const char*>(regs.dsPtr);
}

// 0 = current drive, 1 = A: into 0 = A:.
int DriveOf(BYTE dl) noexcept
{
    return dl == 0 ? Task().drive : int(dl) - 1;
}

void Ioctl(DOSREGS& regs) noexcept
{
    const HFILE file = HFILE(regs.bx);
    switch (regs.al()) {
        case 0x00: {  // device information
            // 0xFFFF stands for a bad handle here, so it can't be passed on as a device word.
            const WORD info = FileDeviceInfo(file);
            if (info == 0xFFFF) return Error(regs, DOSERR_INVALID_HANDLE);
            regs.dx = info;
            return Ok(regs);
        }
        case 0x02:  // read control data from a character device
            if (!FileIsDevice(file, "SMARTAAR")) return Error(regs, DOSERR_INVALID_FUNCTION);
            regs.ax = DiskCacheIoctlRead(static_cast<BYTE*>(regs.dsPtr), regs.cx);
            return Ok(regs);
        case 0x03:  // write control data to a character device
            if (!FileIsDevice(file, "SMARTAAR")) return Error(regs, DOSERR_INVALID_FUNCTION);
            regs.ax = DiskCacheIoctlWrite(static_cast<const BYTE*>(regs.dsPtr), regs.cx);
            return Ok(regs);
        case 0x07:  // output status: always ready
            if (FileDeviceInfo(file) == 0xFFFF) return Error(regs, DOSERR_INVALID_HANDLE);
            // AL alone carries the answer and AH stays: AX 4407h comes back as 44FFh.
            regs.ax = WORD((regs.ax & 0xFF00) | 0xFF);
            return Ok(regs);
        case 0x08: {  // removable media?
            // BL 0 takes the task's drive and BL 3 becomes 2, drive C:. The range test has to come
            // before DriveRoot and DriveRemovable see the number.
            const int drive = DriveOf(regs.bl());
            if (drive < 0 || drive >= DRIVES || DriveRoot(drive).empty())
                return Error(regs, DOSERR_INVALID_DRIVE);
            // The sense is inverted: 0 means removable and 1 means fixed.
            regs.ax = DriveRemovable(drive) ? 0 : 1;
            return Ok(regs);
        }
        default:
            return Error(regs, DOSERR_INVALID_FUNCTION);
    }
}

void Dispatch(DOSREGS& regs) noexcept
{
    TaskState& task = Task();
    switch (regs.ah()) {
        case 0x0E: {  // select drive
            const BYTE drive = regs.dl();
            // A drive that is out of range or has no root leaves the current one in place. No
            // error is raised; a caller finds out by asking for the current drive with function
            // 19h.
            if (drive < DRIVES && !DriveRoot(drive).empty()) task.drive = drive;
            regs.ax = WORD((regs.ax & 0xFF00) | DRIVES);
            return;
        }
        case 0x19:  // current drive
            regs.ax = WORD((regs.ax & 0xFF00) | task.drive);
            return;
        case 0x1A:  // set the disk transfer area
            task.dta = static_cast<find_t*>(regs.dsPtr);
            return;
        case 0x2F:  // get the disk transfer area
            regs.esPtr = task.dta;
            return;
        case 0x2A: {  // date
            const std::time_t now = std::time_t(ClockWallSeconds());
            // gmtime_r applies no time zone, so the seconds are split just as the clock gives
            // them.
            std::tm tm{};
            gmtime_r(&now, &tm);
            regs.cx = WORD(tm.tm_year + 1900);
            // The month goes in DH and the day in DL. tm_mon counts from 0, so 25 December is (11
            // + 1) << 8 | 25, or 0C19h.
            regs.dx = WORD(((tm.tm_mon + 1) << 8) | tm.tm_mday);
            regs.ax = WORD((regs.ax & 0xFF00) | tm.tm_wday);
            return;
        }
        case 0x2C: {  // time
            const std::time_t now = std::time_t(ClockWallSeconds());
            std::tm tm{};
            gmtime_r(&now, &tm);
            regs.cx = WORD((tm.tm_hour << 8) | tm.tm_min);
            // Seconds go in DH, and DL, the hundredths, stays 0: 45 seconds give 2D00h.
            regs.dx = WORD(tm.tm_sec << 8);
            return;
        }
        case 0x35:  // get interrupt vector
            // Vector 67h, the expanded memory manager's, gets a segment of its own, while other
            // vectors share F000h. The offset is 0 in both cases.
            regs.es = regs.al() == 0x67 ? EmmVectorSegment() : WORD(0xF000);
            regs.bx = 0;
            return;
        case 0x36: {  // free space
            diskfree_t info{};
            if (FreeSpace(DriveOf(regs.dl()), info) != 0) {
                // This function signals failure by AX alone; the carry flag is not touched.
                regs.ax = 0xFFFF;
                return;
            }
            regs.ax = info.sectors_per_cluster;
            regs.bx = info.avail_clusters;
            regs.cx = info.bytes_per_sector;
            regs.dx = info.total_clusters;
            return;
        }
        case 0x39:
            return Status(regs, DirMake(PathIn(regs)));
        case 0x3A:
            return Status(regs, DirRemove(PathIn(regs)));
        case 0x3B:
            return Status(regs, DirChange(PathIn(regs)));
        case 0x3C:    // create or truncate
        case 0x5B: {  // create new
            WORD err = 0;
            // AH tells the two functions apart: 5Bh passes true to ask for a new file. The mask
            // keeps the read-only, hidden and system bits of CX.
            const HFILE h = FileCreate(PathIn(regs), regs.cx & 7, regs.ah() == 0x5B, err);
            if (h == HFILE_ERROR) return Error(regs, err);
            regs.ax = WORD(h);
            return Ok(regs);
        }
        case 0x3D: {  // open
            WORD err = 0;
            // The mask keeps the access mode in bits 0 and 1 and the sharing mode in bits 4 to 6.
            // The inheritance bit 7 is dropped: C2h becomes 42h.
            const HFILE h = FileOpen(PathIn(regs), regs.al() & 0x73, err);
            if (h == HFILE_ERROR) return Error(regs, err);
            regs.ax = WORD(h);
            return Ok(regs);
        }
        case 0x3E:
            return Status(regs, FileClose(HFILE(regs.bx)));
        case 0x3F:    // read
        case 0x40: {  // write
            WORD err = 0;
            // The count is signed and 64 bits wide so that a negative failure stays distinct from
            // a full transfer of 65535 bytes, which as a 16-bit value would look like -1.
            const int64_t n = regs.ah() == 0x3F ? FileRead(HFILE(regs.bx), regs.dsPtr, regs.cx, err)
                                                : FileWrite(HFILE(regs.bx), regs.dsPtr, regs.cx, err);
            if (n < 0) return Error(regs, err);
            regs.ax = WORD(n);
            return Ok(regs);
        }
        case 0x41:
            return Status(regs, FileDelete(PathIn(regs)));
        case 0x42: {  // seek; CX:DX is the signed offset
            WORD err = 0;
            // CX is the high half. CX FFFFh with DX FFFEh makes FFFFFFFEh, which the cast to
            // int32_t turns into -2 before it is widened.
            const int64_t offset = int32_t(MAKELONG(regs.dx, regs.cx));
            const int64_t pos = FileSeek(HFILE(regs.bx), offset, regs.al(), err);
            if (pos < 0) return Error(regs, err);
            // The new position goes back in DX:AX: 12345h gives DX 1 and AX 2345h.
            regs.ax = LOWORD(pos);
            regs.dx = HIWORD(pos);
            return Ok(regs);
        }
        case 0x43: {  // attributes
            if (regs.al() == 0) {
                WORD attributes = 0;
                const WORD err = GetAttr(PathIn(regs), attributes);
                if (err) return Error(regs, err);
                regs.cx = attributes;
                return Ok(regs);
            }
            if (regs.al() == 1) return Status(regs, SetAttr(PathIn(regs), regs.cx));
            return Error(regs, DOSERR_INVALID_FUNCTION);
        }
        case 0x44:
            return Ioctl(regs);
        case 0x47: {  // current directory into 64 bytes at DS:SI
            const int drive = DriveOf(regs.dl());
            // The checks guard the index into cwd below as well as the drive itself.
            if (drive < 0 || drive >= DRIVES || DriveRoot(drive).empty())
                return Error(regs, DOSERR_INVALID_DRIVE);
            char* out = static_cast<char*>(regs.dsPtr);
            if (!out) return Error(regs, DOSERR_INVALID_ACCESS);
            const std::string& dir = task.cwd[size_t(drive)];
            // At most 63 characters are copied, which leaves the last of the 64 bytes for the
            // terminator. The text has no drive and no leading backslash, so the root gives an
            // empty string.
            const size_t n = std::min<size_t>(dir.size(), 63);
            std::memcpy(out, dir.data(), n);
            out[n] = '\0';
            regs.ax = 0x0100;
            return Ok(regs);
        }
        case 0x4E:  // find first into the disk transfer area
            if (!task.dta) return Error(regs, DOSERR_INVALID_ACCESS);
            return Status(regs, FindFirst(PathIn(regs), regs.cx, task.dta));
        case 0x4F:  // find next
            // With no transfer area there is no search to go on with, so the answer is that of a
            // finished one.
            if (!task.dta) return Error(regs, DOSERR_NO_MORE_FILES);
            return Status(regs, FindNext(task.dta));
        case 0x56:  // rename DS:DX to ES:DI
            return Status(regs, FileRename(PathIn(regs), static_cast<const char*>(regs.esPtr)));
        case 0x57: {  // file date and time
            if (regs.al() == 0) {
                WORD date = 0, time = 0;
                const WORD err = FileGetTime(HFILE(regs.bx), date, time);
                if (err) return Error(regs, err);
                // Time travels in CX and date in DX, while the helpers take the date first; the
                // setting call below swaps them the same way.
                regs.cx = time;
                regs.dx = date;
                return Ok(regs);
            }
            if (regs.al() == 1) return Status(regs, FileSetTime(HFILE(regs.bx), regs.dx, regs.cx));
            return Error(regs, DOSERR_INVALID_FUNCTION);
        }
        default:
            return Error(regs, DOSERR_INVALID_FUNCTION);
    }
}

}  // namespace

void DOS3Call(DOSREGS& regs) noexcept
{
    // The lock is held until Dispatch returns, so the task state and the directory caches can't
    // change under a function halfway through.
    std::lock_guard lock(Lock());
    EnsureStarted();
    Dispatch(regs);
}
