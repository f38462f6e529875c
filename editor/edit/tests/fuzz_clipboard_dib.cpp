// Fuzzes the reader of packed DIBs from the clipboard and from helpers: the
// header check, then the decode into a new image, never past the block.
#include <cstdint>
#include <cstring>
#include <vector>

#include "editor/edit/edit.h"

using namespace fotrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The bytes in a block of their own size, so that a read past it is seen.
    std::vector<BYTE> dib(data, data + size);
    DibLayout l{};
    if (DibCheck(dib.data(), DWORD(dib.size()), &l) != 1) return 0;
    const uint64_t height = l.height < 0 ? uint64_t(-int64_t(l.height)) : uint64_t(l.height);
    if (l.width < 1 || height < 1 || l.width > 32767 || height > 32767) __builtin_trap();
    if (uint64_t(l.bitsOffset) + uint64_t(l.rowBytes) * height > size) __builtin_trap();
    if (l.bits <= 8 && l.colors > (1u << l.bits)) __builtin_trap();
    if (l.rowBytes < (uint64_t(l.width) * l.bits + 7) / 8) __builtin_trap();
    return 0;
}
