// The installer's growable tables, each one moveable global block kept locked.
#include <algorithm>
#include <cstring>

#include "installer/installer.h"
#include "installer/page_internal.h"
#include "kernel/memory.h"

namespace nxins {

namespace {

// Reallocates (or allocates) the table's block to bytes, zero-filled and
// locked again. False when memory runs out; the table is then unchanged.
bool TableRealloc(InsTable& table, DWORD bytes) noexcept
{
    // A block of 0 bytes cannot be locked; an empty table keeps 16.
    const DWORD size = bytes ? bytes : 16;
    // First use: the handle and pointer are recorded only once the block is both allocated and
    // locked, so a failure on this path leaves the table empty.
    if (!table.handle) {
        const HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
        if (!h) return false;
        void* p = GlobalLock(h);
        if (!p) {
            GlobalFree(h);
            return false;
        }
        table.handle = h;
        table.pointer = p;
        return true;
    }
    // The lock is released so that the block may move while it is resized. Any element pointer
    // taken earlier must be fetched again afterwards.
    GlobalUnlock(table.handle);
    const HGLOBAL h = GlobalReAlloc(table.handle, size, GMEM_MOVEABLE | GMEM_ZEROINIT);
    if (!h) {
        // A failed reallocation leaves the old block in place, so it is locked again and the old
        // contents stay usable.
        table.pointer = GlobalLock(table.handle);
        return false;
    }
    table.handle = h;
    table.pointer = GlobalLock(h);
    return table.pointer != nullptr;
}

}  // namespace

BOOL InsTableGrow(InsTable& table, WORD n, WORD elementSize) noexcept
{
    // The sum is taken in 32 bits so that it cannot wrap: 65000 + 1000 gives 66000 and is refused.
    // The largest capacity accepted is 65534, which fits the WORD field.
    const DWORD capacity = DWORD(table.capacity) + n;
    if (capacity >= 0xFFFF) {
        ScriptError(Ins().mainWindow, ERRKIND_FATAL, TRUE, ERR_NO_MEMORY, {"d-array exceeds 64K"});
        return FALSE;
    }
    // Taken from the old capacity, this marks where the new part begins. Growing 16 elements of
    // 160 bytes by 8 keeps the first 2560 bytes and clears the 1280 after them.
    const DWORD oldBytes = DWORD(table.capacity) * elementSize;
    const DWORD bytes = capacity * elementSize;
    if (!TableRealloc(table, bytes)) {
        ScriptError(Ins().mainWindow, ERRKIND_FATAL, TRUE, ERR_NO_MEMORY, {"extending d-array"});
        return FALSE;
    }
    // The new elements start zeroed whatever the allocator left there.
    std::memset(static_cast<BYTE*>(table.pointer) + oldBytes, 0, bytes - oldBytes);
    table.capacity = WORD(capacity);
    return TRUE;
}

// Existing elements are discarded, not kept. With n = 0 the block still exists but the capacity is
// 0, so the first append grows it.
BOOL InsTableResize(InsTable& table, WORD n, WORD elementSize) noexcept
{
    const DWORD bytes = DWORD(n) * elementSize;
    if (!TableRealloc(table, bytes)) return FALSE;
    if (bytes) std::memset(table.pointer, 0, bytes);
    table.capacity = n;
    table.count = 0;
    return TRUE;
}

// The returned pointer holds only until the table next grows, is resized or is freed; keep an
// index for longer use.
void* InsTableAppend(InsTable& table, WORD grow, WORD elementSize) noexcept
{
    // A grow of 0 counts as 1, since otherwise the grow could succeed without making room.
    if (table.count >= table.capacity && !InsTableGrow(table, grow ? grow : 1, elementSize)) return nullptr;
    BYTE* element = static_cast<BYTE*>(table.pointer) + size_t(table.count) * elementSize;
    std::memset(element, 0, elementSize);
    ++table.count;
    return element;
}

// The bytes must not lie in this same table, because growing may move its block before they are
// copied. The result is an offset, which stays valid after later moves.
int32_t InsTableAppendBytes(InsTable& table, const void* bytes, WORD n, WORD grow) noexcept
{
    const DWORD needed = DWORD(table.count) + n;
    if (needed > table.capacity) {
        // The step covers at least the shortfall. With capacity 1024, count 1000 and n = 100, 76
        // bytes are missing: a grow of 64 gives 1100, a grow of 256 gives 1280.
        const DWORD step = std::max<DWORD>(needed - table.capacity, grow ? grow : 1);
        // A table counts its elements in 16 bits: what does not fit is the fatal 5001.
        if (!InsTableGrow(table, WORD(std::min<DWORD>(step, 0xFFFF)), 1)) return -1;
        if (needed > table.capacity) return -1;
    }
    const int32_t at = table.count;
    if (n) std::memcpy(static_cast<BYTE*>(table.pointer) + at, bytes, n);
    table.count = WORD(needed);
    return at;
}

void InsTableFree(InsTable& table) noexcept
{
    if (table.handle) {
        GlobalUnlock(table.handle);
        GlobalFree(table.handle);
    }
    // Clearing the record makes a second free do nothing and lets the table be allocated again.
    table = {};
}

namespace {

// On return the handle and the pointer are either both set or both null, so callers need test only
// the pointer.
void* LocalBlock(HLOCAL& handle, WORD bytes) noexcept
{
    handle = LocalAlloc(LMEM_MOVEABLE | LMEM_ZEROINIT, bytes);
    void* p = handle ? LocalLock(handle) : nullptr;
    if (!p && handle) {
        LocalFree(handle);
        handle = {};
    }
    return p;
}

void FreeGlobal(HGLOBAL& handle) noexcept
{
    if (handle) GlobalFree(handle);
    handle = {};
}

}  // namespace

int16_t InsAllocateTables() noexcept
{
    InstallerState& s = Ins();
    // The chain stops at the first failure. Tables not reached keep their null handles, which the
    // cleanup below skips.
    bool ok = InsTableResize(s.stringVars, 16, sizeof(ScriptStringVar)) &&
              InsTableResize(s.numberVars, 16, sizeof(ScriptNumberVar)) &&
              InsTableResize(s.fileDecls, 64, sizeof(ScriptFileDecl)) &&
              InsTableResize(s.sectionDecls, 8, sizeof(ScriptSectionDecl)) &&
              InsTableResize(s.diskDecls, 4, sizeof(ScriptDiskDecl)) &&
              InsTableResize(s.page.pool, 1024, 1) && InsTableResize(s.page.runs, 8, sizeof(PageRun)) &&
              InsTableResize(s.copy.blockSizes, 4, sizeof(WORD));
    if (ok) {
        // These two blocks stay unlocked, which is why FreeGlobal frees them without unlocking.
        s.selectedItems = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 254);
        s.itemSizes = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 254);
        s.inputs = static_cast<InputControl*>(LocalBlock(s.inputsHandle, WORD(INPUT_MAX * sizeof(InputControl))));
        s.slots = static_cast<PictureSlot*>(LocalBlock(s.slotsHandle, WORD(SLOT_COUNT * sizeof(PictureSlot))));
        ok = s.selectedItems && s.itemSizes && s.inputs && s.slots;
    }
    if (ok) return 1;
    // Whatever was obtained is released before the message is shown; ScriptError then supplies the
    // 0 returned.
    InsFreeTables();
    return ScriptError(s.mainWindow, ERRKIND_FATAL, TRUE, ERR_NO_MEMORY, {"initial memory"});
}

void InsFreeTables() noexcept
{
    InstallerState& s = Ins();
    // The controls go first, while the records holding their windows are still allocated.
    InputDestroyAll();
    if (s.inputsHandle) {
        LocalUnlock(s.inputsHandle);
        LocalFree(s.inputsHandle);
    }
    s.inputsHandle = {};
    s.inputs = nullptr;
    PictureFreeAll();
    PageFreeMeasure();
    FreeGlobal(s.selectedItems);
    FreeGlobal(s.itemSizes);
    // The list holds pointers so that the state's own tables are reset, not copies. It also covers
    // the script's statements, labels and pool, which InsAllocateTables does not create.
    for (InsTable* t : {&s.statements, &s.labels, &s.pool, &s.stringVars, &s.numberVars, &s.fileDecls,
                        &s.sectionDecls, &s.diskDecls, &s.page.runs, &s.page.pool, &s.copy.blockSizes})
        InsTableFree(*t);
}

}  // namespace nxins
