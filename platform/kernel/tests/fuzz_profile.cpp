// Fuzzes the profile reader: any bytes as an INI file, read every way the
// functions allow and written to, on the file's bytes in memory (what the
// profile functions do once they have read the file).
#include <cstring>
#include <string>

#include "profile_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    char buffer[64];
    const int16_t sizes[] = {1, 2, 7, 64};
    for (int16_t n : sizes) {
        std::memset(buffer, 0x55, sizeof buffer);
        const int16_t got[] = {
            ProfileTextGetString(bytes, nullptr, nullptr, "", buffer, n),
            ProfileTextGetString(bytes, "a", nullptr, "", buffer, n),
            ProfileTextGetString(bytes, "a", "b", "default", buffer, n),
        };
        for (int16_t g : got)
            if (g < 0 || g >= n) __builtin_trap();
        // The last string ends inside the buffer, and nothing past it is touched.
        if (buffer[got[2]] != '\0' || (n < int16_t(sizeof buffer) && buffer[n] != 0x55)) __builtin_trap();
    }
    ProfileTextGetInt(bytes, "a", "b", -1);
    // A value written reads back as written.
    std::string edited = bytes;
    if (ProfileTextWrite(edited, "a", "b", "c") == PROFILE_EDIT_REFUSED) __builtin_trap();
    if (ProfileTextGetString(edited, "a", "b", "", buffer, int16_t(sizeof buffer)) != 1 || buffer[0] != 'c')
        __builtin_trap();
    std::string removed = bytes;
    ProfileTextWrite(removed, "a", nullptr, nullptr);
    return 0;
}
