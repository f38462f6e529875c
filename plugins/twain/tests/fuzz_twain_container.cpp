// Fuzzes the reading of the capability containers a source fills: the
// container type, the kind of read and the block's bytes come from the input.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "twain_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const TW_UINT16 types[] = {TWON_ONEVALUE, TWON_ENUMERATION, TWON_ARRAY, TWON_RANGE, 0};
    const TW_UINT16 conType = types[data[0] % 5];
    const auto read = data[1] & 1 ? frtwain::ContainerRead::Planar : frtwain::ContainerRead::Current;
    // The block is exactly as long as the rest of the input.
    const std::vector<BYTE> block(data + 2, data + size);
    TW_UINT16 value = 0x1234;
    const int16_t r = frtwain::TwainReadContainer(std::span<const BYTE>(block), conType, read, &value);
    if (r == 1 && read == frtwain::ContainerRead::Planar && value > 1) __builtin_trap();
    return 0;
}
