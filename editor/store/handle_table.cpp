// Handle tables: fixed-size records packed in one moveable global block and
// named by stable slot indices through a slot map in the local heap.
#include <array>
#include <cstring>

#include "kernel/memory.h"
#include "store.h"

namespace fotrel {

namespace {

constexpr WORD SLOT_GROWTH = 10;

int16_t* SlotMap(TableHeader* header) noexcept
{
    return reinterpret_cast<int16_t*>(reinterpret_cast<BYTE*>(header) + sizeof(TableHeader));
}

size_t TableBytes(WORD slotCount) noexcept
{
    return sizeof(TableHeader) + size_t(slotCount) * sizeof(int16_t);
}

// The table's local block, locked for one call.
class LocalLockGuard {
public:
    explicit LocalLockGuard(HLOCAL h) noexcept
        : h_(h), p_(h ? static_cast<TableHeader*>(LocalLock(h)) : nullptr) {}
    ~LocalLockGuard() { Release(); }
    LocalLockGuard(const LocalLockGuard&) = delete;
    LocalLockGuard& operator=(const LocalLockGuard&) = delete;
    TableHeader* Get() const noexcept { return p_; }
    void Release() noexcept {
        if (p_) LocalUnlock(h_);
        p_ = nullptr;
    }

private:
    HLOCAL h_;
    TableHeader* p_;
};

// While a table holds its record block locked (TableLock calls not yet
// matched), it also keeps its own local block locked, and this thread
// remembers where that block is: TableLock and TableUnlock of such a table
// then read and write the header without a call into the heaps. A locked
// local block does not move. Every other table call lets go of this hold
// first, so that growing the slot map and freeing work as before.
struct HeldTable {
    HandleTable table;
    TableHeader* header;
};
thread_local std::array<HeldTable, 4> held{};

HeldTable* FindHeld(HandleTable table) noexcept
{
    if (!table) return nullptr;
    for (HeldTable& h : held)
        if (h.table == table) return &h;
    return nullptr;
}

// Lets go of the hold on a table's local block, if there is one; the lock
// count and the record lock stay as they are.
void Unhold(HandleTable table) noexcept
{
    if (HeldTable* h = FindHeld(table)) {
        LocalUnlock(table);
        *h = HeldTable{};
    }
}

// Drops the table's own system lock on the record block.
void DropRecordLock(TableHeader* t) noexcept
{
    if (t->cachedPointer) {
        GlobalUnlock(t->recordBlock);
        t->cachedPointer = nullptr;
    }
}

// Grows the slot map by ten free entries; the local block may get a new handle.
bool GrowSlotMap(HandleTable* table, LocalLockGuard& lock) noexcept
{
    const WORD oldCount = lock.Get()->slotCount;
    const size_t bytes = TableBytes(WORD(oldCount + SLOT_GROWTH));
    if (bytes > 0xFFFF) return false;
    lock.Release();
    const HLOCAL grown = LocalReAlloc(*table, UINT(bytes), LMEM_MOVEABLE | LMEM_ZEROINIT);
    if (!grown) return false;
    *table = grown;
    LocalLockGuard relock(grown);
    TableHeader* t = relock.Get();
    if (!t) return false;
    int16_t* map = SlotMap(t);
    for (WORD i = oldCount; i < oldCount + SLOT_GROWTH; ++i)
        map[i] = -1;
    t->slotCount = WORD(oldCount + SLOT_GROWTH);
    return true;
}

}  // namespace

HandleTable TableCreate(WORD /*identifier*/, WORD recordSize, WORD slotCount) noexcept
{
    const size_t bytes = TableBytes(slotCount);
    if (recordSize == 0 || bytes > 0xFFFF) return HandleTable{};
    const HLOCAL h = LocalAlloc(LMEM_MOVEABLE | LMEM_ZEROINIT, UINT(bytes));
    if (!h) return HandleTable{};
    // A hold left on a handle that is now new belonged to a block that went
    // with its heap.
    if (HeldTable* stale = FindHeld(h)) *stale = HeldTable{};
    LocalLockGuard lock(h);
    TableHeader* t = lock.Get();
    if (!t) {
        LocalFree(h);
        return HandleTable{};
    }
    t->lockCount = 0;
    t->recordSize = recordSize;
    t->usedCount = 0;
    t->slotCount = slotCount;
    t->recordBlock = HGLOBAL{};
    t->cachedPointer = nullptr;
    int16_t* map = SlotMap(t);
    for (WORD i = 0; i < slotCount; ++i)
        map[i] = -1;
    return h;
}

int16_t TableAlloc(HandleTable* table) noexcept
{
    if (!table || !*table) return -1;
    Unhold(*table);
    LocalLockGuard lock(*table);
    if (!lock.Get()) return -1;
    if (lock.Get()->usedCount == lock.Get()->slotCount) {
        if (!GrowSlotMap(table, lock)) return -1;
        // The grown map stays; the guard follows the new handle.
    }
    LocalLockGuard current(*table);
    lock.Release();
    TableHeader* t = current.Get();
    if (!t) return -1;

    const DWORD newBytes = DWORD(t->usedCount + 1) * t->recordSize;
    if (t->recordBlock) {
        DropRecordLock(t);
        const HGLOBAL grown = GlobalReAlloc(t->recordBlock, newBytes, GMEM_MOVEABLE | GMEM_ZEROINIT);
        if (!grown) return -1;
        t->recordBlock = grown;
    } else {
        const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, t->recordSize);
        if (!block) return -1;
        t->recordBlock = block;
    }

    int16_t* map = SlotMap(t);
    int16_t slot = -1;
    for (WORD i = 0; i < t->slotCount; ++i)
        if (map[i] == -1) {
            slot = int16_t(i);
            break;
        }
    if (slot < 0) return -1;
    const WORD position = t->usedCount;
    map[slot] = int16_t(position);
    ++t->usedCount;

    BYTE* records = static_cast<BYTE*>(GlobalLock(t->recordBlock));
    if (records) {
        std::memset(records + size_t(position) * t->recordSize, 0, t->recordSize);
        GlobalUnlock(t->recordBlock);
    }
    return slot;
}

int16_t TableRelease(HandleTable table, int16_t slot) noexcept
{
    Unhold(table);
    LocalLockGuard lock(table);
    TableHeader* t = lock.Get();
    if (!t || slot < 1 || slot >= int16_t(t->slotCount) || t->usedCount == 0) return 0;
    int16_t* map = SlotMap(t);
    const int16_t position = map[slot];
    if (position < 0) return 0;

    BYTE* records = t->cachedPointer;
    bool lockedHere = false;
    if (!records) {
        records = static_cast<BYTE*>(GlobalLock(t->recordBlock));
        lockedHere = records != nullptr;
    }
    if (records) {
        const size_t size = t->recordSize;
        const size_t after = size_t(t->usedCount - position - 1) * size;
        std::memmove(records + size_t(position) * size, records + size_t(position + 1) * size, after);
    }
    for (WORD i = 0; i < t->slotCount; ++i)
        if (map[i] > position) --map[i];

    // The system lock goes whatever the lock count: the block shrinks now.
    if (lockedHere || t->cachedPointer) GlobalUnlock(t->recordBlock);
    t->cachedPointer = nullptr;
    --t->usedCount;
    if (t->usedCount == 0) {
        // A block of no bytes cannot stay; the next TableAlloc makes a new one.
        GlobalFree(t->recordBlock);
        t->recordBlock = HGLOBAL{};
    } else {
        const HGLOBAL shrunk = GlobalReAlloc(t->recordBlock, DWORD(t->usedCount) * t->recordSize, GMEM_MOVEABLE);
        if (shrunk) t->recordBlock = shrunk;
    }
    map[slot] = -1;
    return 1;
}

BYTE* TableLock(HandleTable table, int16_t slot) noexcept
{
    if (HeldTable* h = FindHeld(table)) {
        TableHeader* t = h->header;
        if (slot < 0 || slot >= int16_t(t->slotCount) || !t->cachedPointer) return nullptr;
        const int16_t position = SlotMap(t)[slot];
        if (position < 0) return nullptr;
        ++t->lockCount;
        return t->cachedPointer + size_t(position) * t->recordSize;
    }
    LocalLockGuard lock(table);
    TableHeader* t = lock.Get();
    if (!t || slot < 0 || slot >= int16_t(t->slotCount) || !t->recordBlock) return nullptr;
    const int16_t position = SlotMap(t)[slot];
    if (position < 0) return nullptr;
    if (!t->cachedPointer) {
        t->cachedPointer = static_cast<BYTE*>(GlobalLock(t->recordBlock));
        if (!t->cachedPointer) return nullptr;
    }
    ++t->lockCount;
    // Keep the local block locked while the record block is; without a free
    // entry the table works through the heaps as before.
    for (HeldTable& free : held)
        if (!free.table) {
            free = HeldTable{table, t};
            LocalLock(table);
            break;
        }
    return t->cachedPointer + size_t(position) * t->recordSize;
}

int16_t TableUnlock(HandleTable table) noexcept
{
    if (HeldTable* h = FindHeld(table)) {
        TableHeader* t = h->header;
        if (!t->cachedPointer) {
            t->lockCount = 0;
            Unhold(table);
            return 0;
        }
        if (--t->lockCount <= 0) {
            GlobalUnlock(t->recordBlock);
            t->lockCount = 0;
            t->cachedPointer = nullptr;
            Unhold(table);
        }
        return 1;
    }
    LocalLockGuard lock(table);
    TableHeader* t = lock.Get();
    if (!t) return 0;
    if (!t->cachedPointer) {
        t->lockCount = 0;
        return 0;
    }
    if (--t->lockCount <= 0) {
        GlobalUnlock(t->recordBlock);
        t->lockCount = 0;
        t->cachedPointer = nullptr;
    }
    return 1;
}

int16_t TableList(HandleTable table, int16_t* indices) noexcept
{
    if (!table) return -1;
    LocalLockGuard lock(table);
    TableHeader* t = lock.Get();
    if (!t) return -1;
    const int16_t* map = SlotMap(t);
    int16_t count = 0;
    for (WORD i = 1; i < t->slotCount; ++i)
        if (map[i] != -1) {
            if (indices) indices[count] = int16_t(i);
            ++count;
        }
    return count;
}

void TableDestroy(HandleTable table) noexcept
{
    if (!table) return;
    Unhold(table);
    {
        LocalLockGuard lock(table);
        if (TableHeader* t = lock.Get()) {
            DropRecordLock(t);
            if (t->recordBlock) GlobalFree(t->recordBlock);
            t->recordBlock = HGLOBAL{};
        }
    }
    LocalFree(table);
}

}  // namespace fotrel
