// Fuzzes the header check of the start-up logo file.
#include <cstdint>
#include <cstring>

#include "startup_internal.h"

using namespace fotrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    LogoGeometry g{};
    if (!LogoHeaderCheck(data, DWORD(size), &g)) return 0;
    // What the check passes must lie inside the bytes: every row of the bits.
    const uint64_t stride = (uint64_t(g.width) * g.bitCount + 31) / 32 * 4;
    if (g.width < 1 || g.height < 1 || g.colors < 1 || g.colors > (1u << g.bitCount)) __builtin_trap();
    if (g.bitsOffset > size || stride * uint64_t(g.height) > size - g.bitsOffset) __builtin_trap();
    if (14 + 40 + uint64_t(g.colors) * 4 > g.bitsOffset) __builtin_trap();
    return 0;
}
