// The path check that statements and answers share, and the free space of a drive.
#include <cstring>
#include <string_view>

#include "dos/dos.h"
#include "installer/installer.h"

namespace nxins {

namespace {

bool IsLetter(char c) noexcept
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A component of 1 to 8 characters, or a name of 1 to 8, a dot and at most 3.
bool ComponentValid(std::string_view c) noexcept
{
    const size_t dot = c.find('.');
    if (dot == std::string_view::npos) return c.size() <= 8;
    if (c.find('.', dot + 1) != std::string_view::npos) return false;
    return dot >= 1 && dot <= 8 && c.size() - dot - 1 <= 3;
}

int16_t Refuse(UINT id, LPCSTR path, bool quiet) noexcept
{
    if (!quiet) ScriptError(Ins().mainWindow, ERRKIND_PLAIN, FALSE, id, {path});
    return 0;
}

}  // namespace

int16_t PathCheckQuiet(LPCSTR path, BOOL full, bool quiet) noexcept
{
    if (!path) path = "";
    if (std::strpbrk(path, " $^%[]\"<>,?/") || std::strstr(path, "\\\\"))
        return Refuse(ERR_INVALID_PATH, path, quiet);
    if (full && !(IsLetter(path[0]) && path[1] == ':' && path[2] == '\\'))
        return Refuse(ERR_NOT_FULL_PATH, path, quiet);
    const char* rest = path;
    if (path[0] && path[1] == ':') {
        if (!IsLetter(path[0])) return Refuse(ERR_INVALID_PATH, path, quiet);
        const int16_t drive = int16_t((path[0] | 0x20) - 'a');
        const UINT type = GetDriveType(drive);
        if (type == 0 || type == 1) return Refuse(ERR_INVALID_PATH, path, quiet);
        if (type == DRIVE_REMOVABLE && !quiet) LogPrintf("Removeable Dir:%s\r\n", {path});
        rest = path + 2;
    }
    std::string_view components(rest);
    while (!components.empty()) {
        const size_t slash = components.find('\\');
        const std::string_view c = components.substr(0, slash);
        if (!c.empty() && !ComponentValid(c)) return Refuse(ERR_INVALID_PATH, path, quiet);
        if (slash == std::string_view::npos) break;
        components.remove_prefix(slash + 1);
    }
    return 1;
}

int16_t PathCheck(LPCSTR path, BOOL full) noexcept
{
    return PathCheckQuiet(path, full, false);
}

DWORD DriveFreeK(char drive) noexcept
{
    if (!IsLetter(drive)) return 0;
    diskfree_t info{};
    if (_dos_getdiskfree(WORD((drive | 0x20) - 'a' + 1), &info) != 0) return 0;
    // The platform clamps the figures as DOS does, so the product stays below 2 GB;
    // it is still computed in 64 bits.
    const uint64_t bytes = uint64_t(info.avail_clusters) * info.sectors_per_cluster * info.bytes_per_sector;
    return DWORD(bytes / 1024);
}

}  // namespace nxins
