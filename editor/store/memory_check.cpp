// The memory test that guards commands, files and tools: two 64 KB blocks
// must be allocatable at the same time.
#include "kernel/memory.h"
#include "store_internal.h"

namespace fotrel {

int16_t CheckMemory(int16_t show) noexcept
{
    constexpr DWORD PROBE_BYTES = 65536;
    const HGLOBAL a = GlobalAlloc(GMEM_MOVEABLE, PROBE_BYTES);
    const HGLOBAL b = a ? GlobalAlloc(GMEM_MOVEABLE, PROBE_BYTES) : HGLOBAL{};
    if (b) GlobalFree(b);
    if (a) GlobalFree(a);
    if (a && b) return 1;
    if (show) StoreShowError(ERR_NO_MEMORY);
    return 0;
}

}  // namespace fotrel
