// Buffers in expanded memory: one 16 KB logical page per block, mapped into
// one of the four physical pages of the page frame while the buffer holds it.
#include "dos/dos.h"
#include "store_internal.h"

namespace fotrel {

namespace {

constexpr WORD EMS_SLOTS = 4;
constexpr WORD EMS_UNMAP = 0xFFFF;

}  // namespace

BlockPtr EmsLockBlock(ImageBuffer& b, WORD block) noexcept
{
    StoreState& s = Store();
    if (!s.emsFrameSegment) return {nullptr, ERR_NO_EMS_SLOT};
    if (b.emsSlot < 0) {
        for (WORD i = 0; i < EMS_SLOTS; ++i)
            if (!s.emsSlotInUse[i]) {
                s.emsSlotInUse[i] = 1;
                b.emsSlot = int16_t(i);
                break;
            }
        if (b.emsSlot < 0) return {nullptr, ERR_NO_EMS_SLOT};
    }
    if (EmsMapPage(WORD(b.storageHandle), WORD(b.emsSlot), block) != 0) return {nullptr, ERR_NO_EMS_SLOT};
    BYTE* page = static_cast<BYTE*>(MK_FP(WORD(s.emsFrameSegment + b.emsSlot * 1024), 0));
    if (!page) return {nullptr, ERR_NO_EMS_SLOT};
    return {page, 0};
}

void EmsUnlock(ImageBuffer& b) noexcept
{
    if (b.emsSlot < 0) return;
    EmsMapPage(WORD(b.storageHandle), WORD(b.emsSlot), EMS_UNMAP);
    if (b.emsSlot < int16_t(EMS_SLOTS)) Store().emsSlotInUse[b.emsSlot] = 0;
    b.emsSlot = -1;
}

void EmsFree(ImageBuffer& b) noexcept
{
    EmsUnlock(b);
    if (b.storageHandle > 0) EmsRelease(WORD(b.storageHandle));
    b.storageHandle = -1;
}

}  // namespace fotrel
