// Fuzzes the header check that runs before a source's packed DIB is sent.
#include <cstddef>
#include <cstdint>

#include "plugins/common/common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    plugcommon::DibLayout d{};
    if (size > 0xFFFFFF) return 0;
    if (plugcommon::DibCheckHeader(data, DWORD(size), &d)) {
        // An accepted header leaves every row inside the input.
        const uint64_t end = uint64_t(d.pixelOffset) + uint64_t(d.rowBytes) * uint64_t(d.height);
        if (end > size || d.width < 1 || d.height < 1) __builtin_trap();
        volatile uint8_t last = data[end - 1];
        (void)last;
    }
    return 0;
}
