// Fuzz target: the check of the start-up logo's file, on arbitrary bytes;
// for a file it passes, every colour and row it names lies inside it.
#include <cstring>
#include <vector>

#include "capture.h"

using namespace filmgrab;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1u << 20) return 0;
    const std::vector<BYTE> bytes(data, data + size);  // exactly the file: nothing past it
    LogoGeometry g{};
    if (!CapLogoCheck(bytes.data(), DWORD(bytes.size()), &g)) return 0;
    const size_t stride = (size_t(g.width) * g.bitCount + 31) / 32 * 4;
    if (14 + 40 + size_t(g.colors) * 4 > size || g.bitsOffset + stride * size_t(g.height) > size)
        __builtin_trap();
    volatile BYTE sum = 0;
    for (size_t i = g.bitsOffset; i < g.bitsOffset + stride * size_t(g.height); ++i)
        sum = BYTE(sum + bytes[i]);
    return 0;
}
