// Fuzzes the profile reader: any bytes as an INI file, read every way the functions allow.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "dos/dos.h"
#include "kernel/desktop_config.h"
#include "kernel/profile.h"
#include "kernel/task_hooks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::filesystem::path root = [] {
        const auto p = std::filesystem::temp_directory_path() / ("fuzz_profile_" + std::to_string(getpid()));
        std::filesystem::create_directories(p / "C");
        Desktop().root = p;
        DesktopRunResetHooks();
        return p;
    }();
    std::ofstream(root / "C" / "FUZZ.INI", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    char buffer[64];
    std::memset(buffer, 0x55, sizeof buffer);
    const int16_t sizes[] = {1, 2, 7, 64};
    for (int16_t n : sizes) {
        const int16_t got[] = {
            GetPrivateProfileString(nullptr, nullptr, "", buffer, n, "C:\\FUZZ.INI"),
            GetPrivateProfileString("a", nullptr, "", buffer, n, "C:\\FUZZ.INI"),
            GetPrivateProfileString("a", "b", "default", buffer, n, "C:\\FUZZ.INI"),
        };
        for (int16_t g : got)
            if (g < 0 || g >= n) __builtin_trap();
    }
    GetPrivateProfileInt("a", "b", -1, "C:\\FUZZ.INI");
    WritePrivateProfileString("a", "b", "c", "C:\\FUZZ.INI");
    return 0;
}
