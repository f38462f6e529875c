// The memory test that guards commands, files and tools: two 64 KB blocks
// must be allocatable at the same time.
#include "core.h"
#include "kernel/memory.h"

namespace fotrel {

int16_t CheckMemory(int16_t /*show*/) noexcept
{
    constexpr DWORD PROBE_BYTES = 65536;
    const HGLOBAL a = GlobalAlloc(GMEM_MOVEABLE, PROBE_BYTES);
    const HGLOBAL b = a ? GlobalAlloc(GMEM_MOVEABLE, PROBE_BYTES) : HGLOBAL{};
    if (b) GlobalFree(b);
    if (a) GlobalFree(a);
    // Showing error -1 belongs to the error display, which the caller with
    // show set reaches through its own path.
    return a && b ? 1 : 0;
}

}  // namespace fotrel
