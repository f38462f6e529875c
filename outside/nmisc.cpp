// NMISC.DLL, the maker's utility library: free disk space, the current drive and directory,
// copies and pattern fills of any length, and the last-error record its libraries leave.
#include <algorithm>
#include <cstring>

#include "dos/dos.h"
#include "kernel/module.h"
#include "kernel/task_hooks.h"
#include "outside.h"

namespace outside {
namespace {

constexpr char MODULE_NAME[] = "NMISC";

// The error record every client shares. It outlives the library's loads:
// one library leaves it as it unloads NMISC, and its caller reads it afterwards.
struct ErrorState {
    bool set = false;
    NmiscErrorRecord record{};
};
ErrorState& Error() noexcept
{
    static ErrorState error;
    return error;
}
void OnReset() noexcept { Error() = ErrorState{}; }
const DesktopResetHookRegistration resetHook(OnReset, HOOK_ORDER_MODULES);

DWORD GETDISKFREE(WORD drive) noexcept
{
    diskfree_t info{};
    if (drive == 0 || _dos_getdiskfree(drive, &info) != 0) return 0;
    // The DOS figures multiply past 32 bits on large host drives; DOS reports at most 2 GB - 1.
    const uint64_t bytes =
        uint64_t(info.avail_clusters) * info.sectors_per_cluster * info.bytes_per_sector;
    return DWORD(std::min<uint64_t>(bytes, 0x7FFFFFFF));
}

BOOL SETCURDIR(WORD drive, LPCSTR directory) noexcept
{
    if (drive < 1 || drive > 26 || _chdrive(int16_t(drive)) != 0) return FALSE;
    if (directory && *directory && _chdir(directory) != 0) return FALSE;
    return TRUE;
}

int16_t GETCURDIR(LPSTR buffer) noexcept
{
    if (!buffer) return 0;
    buffer[0] = '\0';
    if (!_getcwd(buffer, int16_t(NMISC_PATH_BYTES))) return 0;
    return int16_t(std::strlen(buffer));
}

void FARCOPY(void* destination, const void* source, DWORD length) noexcept
{
    if (destination && source && length) std::memmove(destination, source, length);
}

void FARFILL(void* destination, const void* pattern, WORD elementSize, DWORD count) noexcept
{
    if (!destination || !pattern || elementSize == 0) return;
    BYTE* out = static_cast<BYTE*>(destination);
    for (DWORD i = 0; i < count; ++i, out += elementSize) std::memcpy(out, pattern, elementSize);
}

BOOL GETERROR(NmiscErrorRecord* out) noexcept
{
    if (!out) return FALSE;
    *out = Error().set ? Error().record : NmiscErrorRecord{};
    return Error().set ? TRUE : FALSE;
}

void SETERROR(WORD module, WORD function, WORD place, WORD stringId, LPCSTR text) noexcept
{
    ErrorState& e = Error();
    e.record = NmiscErrorRecord{};
    e.record.module = module;
    e.record.function = function;
    e.record.place = place;
    e.record.stringId = stringId;
    if (text) {
        const size_t n = strnlen(text, NMISC_ERROR_TEXT_MAX);
        std::memcpy(e.record.text, text, n);
        e.record.text[n] = '\0';
    }
    e.set = true;
}

int LibMain(HINSTANCE, WORD, WORD, LPSTR) noexcept { return 1; }
int WEP(int16_t) noexcept { return 1; }

const ModuleExport EXPORTS[] = {
    {"WEP", 1, ModuleExportProc(WEP)},
    {"NMGETDISKFREE", NMISC_ORD_DISKFREE, ModuleExportProc(GETDISKFREE)},
    {"NMSETCURDIR", NMISC_ORD_SETCURDIR, ModuleExportProc(SETCURDIR)},
    {"NMGETCURDIR", NMISC_ORD_GETCURDIR, ModuleExportProc(GETCURDIR)},
    {"NMFARCOPY", NMISC_ORD_FARCOPY, ModuleExportProc(FARCOPY)},
    {"NMFARFILL", NMISC_ORD_FARFILL, ModuleExportProc(FARFILL)},
    {"NMGETERROR", NMISC_ORD_GETERROR, ModuleExportProc(GETERROR)},
    {"NMSETERROR", NMISC_ORD_SETERROR, ModuleExportProc(SETERROR)},
};

const ModuleDesc NMISC_MODULE{"NMISC.DLL", MODULE_NAME, MODULE_LIBRARY, nullptr, LibMain, WEP, EXPORTS, nullptr, 0};
const ModuleRegistration registration(NMISC_MODULE);

}  // namespace

void RegisterNmisc() noexcept { ModuleRegisterBuiltin(NMISC_MODULE); }

}  // namespace outside
