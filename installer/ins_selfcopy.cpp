// Started from a removable disk, the installer copies itself to the
// temporary directory and runs the copy, so that the disk can be changed.
#include <cstring>

#include "dos/dos.h"
#include "installer/installer.h"
#include "kernel/codepage.h"
#include "kernel/memory.h"
#include "kernel/task.h"

namespace nxins {

namespace {

HWND Owner() noexcept
{
    return Ins().mainWindow;
}

// The length of a path's directory part, its final "\" included.
size_t DirectoryLength(LPCSTR path) noexcept
{
    const char* slash = std::strrchr(path, '\\');
    const char* colon = std::strchr(path, ':');
    const char* end = slash ? slash + 1 : colon ? colon + 1 : path;
    return size_t(end - path);
}

// A file's size through the DOS file API, or 0 when it cannot be opened.
DWORD FileBytes(LPCSTR oemPath) noexcept
{
    const HFILE f = _lopen(oemPath, READ);
    if (f == HFILE_ERROR) return 0;
    const LONG size = _llseek(f, 0, 2);
    _lclose(f);
    return size > 0 ? DWORD(size) : 0;
}

// Free K on the drive of a full path; 0 for a drive that does not answer.
uint64_t DriveFreeK(LPCSTR path) noexcept
{
    diskfree_t info{};
    const WORD drive = WORD((path[0] | 0x20) - 'a' + 1);
    if (_dos_getdiskfree(drive, &info) != 0) return 0;
    return uint64_t(info.avail_clusters) * info.sectors_per_cluster * info.bytes_per_sector / 1024;
}

// Copies the program in pieces of the copy buffer. 1, or 0 after the fatal
// message; a half-written copy is removed.
int16_t CopyProgram(LPCSTR source, LPCSTR target, BYTE* buffer) noexcept
{
    char oemSource[128], oemTarget[128];
    AnsiToOem(source, oemSource);
    AnsiToOem(target, oemTarget);
    const HFILE in = _lopen(oemSource, READ);
    if (in == HFILE_ERROR) return ScriptError(Owner(), ERRKIND_FATAL, TRUE, ERR_OPEN_FILE, {source});
    const HFILE out = _lcreat(oemTarget, 0);
    if (out == HFILE_ERROR) {
        _lclose(in);
        return ScriptError(Owner(), ERRKIND_FATAL, TRUE, ERR_OPEN_FILE, {target});
    }
    UINT failed = 0;
    for (;;) {
        const UINT n = _lread(in, buffer, UINT(INS_COPY_BUFFER_BYTES));
        if (n == 0xFFFF) {
            failed = ERR_READ_FILE;
            break;
        }
        if (n == 0) break;
        if (_lwrite(out, buffer, n) != n) {
            failed = ERR_WRITE_FILE;
            break;
        }
    }
    _lclose(in);
    if (_lclose(out) != 0 && !failed) failed = ERR_WRITE_FILE;
    if (!failed) return 1;
    dos_remove(oemTarget);
    return ScriptError(Owner(), ERRKIND_FATAL, TRUE, failed, {failed == ERR_READ_FILE ? source : target});
}

}  // namespace

DWORD InsSelfCopySpaceK(DWORD infBytes, DWORD programBytes) noexcept
{
    return (infBytes / 1024 + 1) + (programBytes / 1024 + 1);
}

int16_t InsSelfCopy(LPCSTR cmdLine, int16_t show) noexcept
{
    InstallerState& s = Ins();

    // 1. The copy's path: the system's temporary directory and the fixed name.
    char temp[128] = {};
    if (!GetTempFileName(0, "NXI", 0, temp)) return 0;
    dos_remove(temp);
    char copyPath[128] = {};
    const size_t dir = DirectoryLength(temp);
    if (dir + sizeof INS_SELF_COPY_NAME > sizeof copyPath) return 0;
    std::memcpy(copyPath, temp, dir);
    lstrcat(copyPath, INS_SELF_COPY_NAME);
    OemToAnsi(copyPath, copyPath);

    // 2. The space: the script beside the program and the program itself.
    char oemSelf[128], inf[128];
    AnsiToOem(s.selfPath, oemSelf);
    const size_t selfDir = DirectoryLength(oemSelf);
    std::memcpy(inf, oemSelf, selfDir);
    inf[selfDir] = 0;
    if (selfDir + 12 > sizeof inf) return 0;
    lstrcat(inf, "install.inf");
    const DWORD neededK = InsSelfCopySpaceK(FileBytes(inf), FileBytes(oemSelf));
    while (DriveFreeK(copyPath) < neededK) {
        // Another directory, or the attempt is given up without a copy.
        if (!InsAskUser(Owner(), ASK_TEMPDIR, neededK, copyPath, sizeof copyPath)) return 0;
    }

    // 3. The copy, through the 16 KB copy buffer.
    BYTE* buffer = s.copyBuffer ? static_cast<BYTE*>(GlobalLock(s.copyBuffer)) : nullptr;
    if (!buffer) return ScriptError(Owner(), ERRKIND_FATAL, TRUE, ERR_NO_MEMORY, {"initial memory"});
    const int16_t copied = CopyProgram(s.selfPath, copyPath, buffer);
    GlobalUnlock(s.copyBuffer);
    if (!copied) return 0;

    // 4. The copy runs with its own path twice, the source directory and our command line.
    s.selfPath[DirectoryLength(s.selfPath)] = 0;
    GlobalFree(s.copyBuffer);
    s.copyBuffer = {};
    char line[512];
    const WsArg args[] = {WsArg(copyPath), WsArg(copyPath), WsArg(s.selfPath), WsArg(cmdLine ? cmdLine : "")};
    wvsprintfn(line, sizeof line, "%s %s %s %s", args);
    char oemLine[512];
    AnsiToOem(line, oemLine);
    const UINT result = WinExec(oemLine, UINT(show));
    if (result < 32) {
        char number[8];
        const WsArg r[] = {WsArg(result)};
        wvsprintfn(number, sizeof number, "%u", r);
        return ScriptError(Owner(), ERRKIND_FATAL, TRUE, ERR_EXECUTE, {number});
    }
    return 1;
}

}  // namespace nxins
