// Fuzzes DOS path resolution: any bytes as a path, through resolution, find and _fullpath.
#include <cstring>
#include <filesystem>
#include <string>

#include "dos/dos.h"
#include "fuzz_desktop.h"
#include "kernel/desktop_config.h"
#include "kernel/task_hooks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::filesystem::path root = [] {
        const auto p = FuzzRoot("paths");
        Desktop().root = p;
        DesktopRunResetHooks();
        DosFirstStart();
        return p;
    }();
    const std::string path(reinterpret_cast<const char*>(data),
                           strnlen(reinterpret_cast<const char*>(data), size));
    std::string full;
    std::filesystem::path host;
    if (DosResolve(path.c_str(), full, host) == 0) {
        // Whatever resolves is a DOS path within the limits, on a host path
        // inside the root (a device has no host path).
        if (full.size() > 79 || full.size() < 3 || full[1] != ':') __builtin_trap();
        const auto rel = host.lexically_relative(root);
        if (!host.empty() && (rel.empty() || *rel.begin() == "..")) __builtin_trap();
    }
    find_t rec{};
    for (WORD e = _dos_findfirst(path.c_str(), _A_SUBDIR | _A_HIDDEN, &rec), n = 0; e == 0 && n < 64;
         e = _dos_findnext(&rec), ++n)
        if (strnlen(rec.name, sizeof rec.name) >= sizeof rec.name) __builtin_trap();
    char buffer[80];
    if (_fullpath(buffer, path.c_str(), sizeof buffer) && std::strlen(buffer) >= sizeof buffer)
        __builtin_trap();
    return 0;
}
