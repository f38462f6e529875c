// The installer's growable tables, each one moveable global block kept locked.
#include <cstring>

#include "installer/installer.h"
#include "kernel/memory.h"

namespace nxins {

namespace {

// Reallocates (or allocates) the table's block to bytes, zero-filled and
// locked again. False when memory runs out; the table is then unchanged.
bool TableRealloc(InsTable& table, DWORD bytes) noexcept
{
    // A block of 0 bytes cannot be locked; an empty table keeps 16.
    const DWORD size = bytes ? bytes : 16;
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
    GlobalUnlock(table.handle);
    const HGLOBAL h = GlobalReAlloc(table.handle, size, GMEM_MOVEABLE | GMEM_ZEROINIT);
    if (!h) {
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
    const DWORD capacity = DWORD(table.capacity) + n;
    if (capacity >= 0xFFFF) {
        ScriptError(Ins().mainWindow, ERRKIND_FATAL, TRUE, ERR_NO_MEMORY, {"d-array exceeds 64K"});
        return FALSE;
    }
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

BOOL InsTableResize(InsTable& table, WORD n, WORD elementSize) noexcept
{
    const DWORD bytes = DWORD(n) * elementSize;
    if (!TableRealloc(table, bytes)) return FALSE;
    if (bytes) std::memset(table.pointer, 0, bytes);
    table.capacity = n;
    table.count = 0;
    return TRUE;
}

void* InsTableAppend(InsTable& table, WORD grow, WORD elementSize) noexcept
{
    if (table.count >= table.capacity && !InsTableGrow(table, grow ? grow : 1, elementSize)) return nullptr;
    BYTE* element = static_cast<BYTE*>(table.pointer) + size_t(table.count) * elementSize;
    std::memset(element, 0, elementSize);
    ++table.count;
    return element;
}

void InsTableFree(InsTable& table) noexcept
{
    if (table.handle) {
        GlobalUnlock(table.handle);
        GlobalFree(table.handle);
    }
    table = {};
}

}  // namespace nxins
