// Fuzz target: the player's AVI reader on arbitrary bytes.
#include <cstring>

#include "avi_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const AviReadProc read = [&](uint64_t at, void* out, size_t n) {
        if (at > size || n > size - at) return false;
        std::memcpy(out, data + at, n);
        return true;
    };
    AviMovie movie;
    AviParse(read, size, movie);
    return 0;
}
