// Local memory: a 64 KB heap per program instance and per library, with
// moveable, fixed and discardable blocks.
#include "memory.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>

#include "handle_space.h"
#include "module.h"
#include "task_hooks.h"

namespace {

// Local handles take the values above the global ones (see global_memory.cpp).
constexpr WORD LOCAL_HANDLE_FIRST = 0xE000;
constexpr WORD LOCAL_HANDLE_LAST = 0xFFFE;
constexpr DWORD LOCAL_ROOM_GRANULE = 16;
constexpr BYTE POISON = 0xDD;

// The record outlives its bytes: a handle stays valid while Relocate swaps data for another buffer
// or Discard drops it. A discarded block keeps its handle, with size and room at 0, until
// LocalReAlloc gives it bytes again.
struct LocalBlock {
    std::unique_ptr<BYTE[]> data;   // null while discarded
    DWORD size = 0;                 // as LocalSize reports it, and what it costs its heap
    // Bytes really allocated, which is size rounded up to the granule. A locked block can grow
    // only this far, because its pointers must stay good.
    DWORD room = 0;
    UINT flags = 0;
    WORD lockCount = 0;
    WORD heap = 0;                  // the owning instance (0: code outside any task)
    // The useClock value at allocation or at the latest lock; MakeRoom discards the lowest first.
    DWORD lastUse = 0;
    bool discarded = false;
};

// The heaps share one handle range and one mutex; a heap is no more than the number in each block
// and its total in used. The helpers that take a LocalHeaps& expect the mutex to be held already
// and must not lock it again.
struct LocalHeaps {
    std::mutex mutex;
    HandleSpace<LocalBlock> blocks{LOCAL_HANDLE_FIRST, LOCAL_HANDLE_LAST};
    // Start of each buffer to its handle, sorted so that LocalHandle can find the block around an
    // inner pointer. Discarded blocks have no entry.
    std::map<const BYTE*, WORD> byAddress;
    // One bit for each WORD value, set when a handle dies and cleared when the value is given out
    // again. It tells a double free from the free of a value that was not in use before.
    std::vector<bool> freed = std::vector<bool>(0x10000);
    std::unordered_map<WORD, DWORD> used;   // instance -> bytes in use
    DWORD useClock = 0;
};

LocalHeaps& Heaps() noexcept
{
    static LocalHeaps heaps;
    return heaps;
}

// Rounds up to a multiple of 4: 5 becomes 8, and 65533 becomes 65536, a whole heap.
DWORD RoundSize(UINT bytes) noexcept { return (DWORD(bytes) + 3) & ~DWORD(3); }
// Rounds up to the granule: a size of 20 gets a room of 32, so it can grow by 12 bytes in place.
DWORD RoomFor(DWORD size) noexcept { return (size + LOCAL_ROOM_GRANULE - 1) / LOCAL_ROOM_GRANULE * LOCAL_ROOM_GRANULE; }

void Record(MemoryEventKind kind, WORD handle, DWORD size = 0) noexcept
{
    MemoryLedgerRecord({kind, handle, TaskCurrent(), size, true});
}

// Finds the block or logs why it can't; a null handle gives null without an event. isFree only
// picks which event a dead handle is logged as.
LocalBlock* Live(LocalHeaps& heaps, HLOCAL mem, bool isFree = false) noexcept
{
    if (!mem) return nullptr;
    LocalBlock* block = heaps.blocks.Find(mem);
    if (!block) {
        if (!isFree)
            Record(MemoryEventKind::UseOfDeadHandle, mem);
        else
            Record(heaps.freed[mem] ? MemoryEventKind::DoubleFree : MemoryEventKind::FreeOfDeadHandle, mem);
    }
    return block;
}

bool CanMove(const LocalBlock& b) noexcept { return (b.flags & LMEM_MOVEABLE) && b.lockCount == 0 && !b.discarded; }

// The test before the subtraction keeps the unsigned result from wrapping round to a huge amount
// of free space.
DWORD FreeBytes(LocalHeaps& heaps, WORD heap) noexcept
{
    const DWORD used = heaps.used[heap];
    return used >= LOCAL_HEAP_BYTES ? 0 : LOCAL_HEAP_BYTES - used;
}

void DropData(LocalHeaps& heaps, LocalBlock& b) noexcept
{
    if (!b.data) return;
    // The entry is keyed by the buffer's address, so it has to go while the buffer still exists.
    heaps.byAddress.erase(b.data.get());
    std::memset(b.data.get(), POISON, b.room);
    b.data.reset();
}

// Copies the block into a new buffer and leaves size and the heap's total to the caller. The new
// buffer is obtained before the old one is dropped, so a failure leaves the block as it was.
bool Relocate(LocalHeaps& heaps, WORD handle, LocalBlock& b, DWORD newSize) noexcept
{
    const DWORD room = RoomFor(newSize ? newSize : 1);
    std::unique_ptr<BYTE[]> fresh(new (std::nothrow) BYTE[room]);
    if (!fresh) return false;
    // Copies only what both sizes hold. This reads the old b.size, so callers set the new size
    // after the call; a discarded block has nothing to copy.
    if (b.data) std::memcpy(fresh.get(), b.data.get(), std::min(b.size, newSize));
    DropData(heaps, b);
    b.data = std::move(fresh);
    b.room = room;
    heaps.byAddress[b.data.get()] = handle;
    return true;
}

// The block being reallocated (skip) moves in its own step.
void MoveEveryUnlocked(LocalHeaps& heaps, WORD heap, WORD skip = 0) noexcept
{
    // A block whose relocation fails just stays where it is. Only data changes, so LocalBlock
    // pointers held by callers remain good.
    for (WORD h : heaps.blocks.Values()) {
        LocalBlock* b = heaps.blocks.Find(h);
        if (b && h != skip && b->heap == heap && CanMove(*b)) Relocate(heaps, h, *b, b->size);
    }
}

void Discard(LocalHeaps& heaps, LocalBlock& b) noexcept
{
    DropData(heaps, b);
    // The total is lowered before size is cleared, since size is the amount to give back. A second
    // discard subtracts 0.
    heaps.used[b.heap] -= b.size;
    b.size = 0;
    b.room = 0;
    b.discarded = true;
}

// Discards the heap's unlocked discardable blocks, least recently locked
// first, until need bytes are free; keep is the block being grown.
bool MakeRoom(LocalHeaps& heaps, WORD heap, DWORD need, WORD keep = 0) noexcept
{
    if (FreeBytes(heaps, heap) >= need) return true;
    // Pairs sort by lastUse first and by handle after that. With 500 bytes free, 1000 needed and
    // candidates of 300, 400 and 200 bytes, the first two go (800, then 1200 free) and the third
    // stays. If the need can't be met, all candidates are gone and the result is false.
    std::vector<std::pair<DWORD, WORD>> candidates;
    for (WORD h : heaps.blocks.Values()) {
        const LocalBlock* b = heaps.blocks.Find(h);
        if (b && h != keep && b->heap == heap && (b->flags & LMEM_DISCARDABLE) && CanMove(*b) && b->size)
            candidates.emplace_back(b->lastUse, h);
    }
    std::sort(candidates.begin(), candidates.end());
    for (auto& [use, h] : candidates) {
        if (FreeBytes(heaps, heap) >= need) break;
        Discard(heaps, *heaps.blocks.Find(h));
    }
    return FreeBytes(heaps, heap) >= need;
}

void FreeBlock(LocalHeaps& heaps, WORD handle) noexcept
{
    std::unique_ptr<LocalBlock> b = heaps.blocks.Remove(handle);
    if (!b) return;
    DropData(heaps, *b);
    heaps.used[b->heap] -= b->size;
    heaps.freed[handle] = true;
}

// Gives a block a new handle value; the old value dies.
WORD Renumber(LocalHeaps& heaps, WORD handle) noexcept
{
    std::unique_ptr<LocalBlock> b = heaps.blocks.Remove(handle);
    if (!b) return 0;
    // The address is read before the move, which leaves b null; the buffer itself doesn't move, so
    // its map entry only needs the new handle.
    BYTE* base = b->data.get();
    const WORD fresh = heaps.blocks.Insert(std::move(b));
    if (!fresh) return 0;
    heaps.freed[handle] = true;
    heaps.freed[fresh] = false;
    if (base) heaps.byAddress[base] = fresh;
    return fresh;
}

// Resizes, discards or changes the flags of one live block. Until the new size is known to be
// possible the block itself is untouched, so the caller may go on using the old handle after a
// null result; blocks that MakeRoom discarded on the way stay discarded.
HLOCAL ReAllocLocked(LocalHeaps& heaps, WORD mem, LocalBlock& b, UINT bytes, UINT flags) noexcept
{
    // With LMEM_MODIFY the size is ignored and only the discardable bits are replaced. A fixed
    // block keeps its flags, yet the call still returns its handle.
    if (flags & LMEM_MODIFY) {
        if (b.flags & LMEM_MOVEABLE) b.flags = (b.flags & ~LMEM_DISCARDABLE) | (flags & LMEM_DISCARDABLE);
        return HLOCAL(mem);
    }
    if (bytes == 0) {
        // Discarding needs LMEM_MOVEABLE in both the call and the block, and no lock.
        if (!(flags & LMEM_MOVEABLE) || !(b.flags & LMEM_MOVEABLE) || b.lockCount) return HLOCAL{};
        Discard(heaps, b);
        return HLOCAL(mem);
    }
    const DWORD newSize = RoundSize(bytes);
    const DWORD oldSize = b.size;
    if (newSize > oldSize) {
        // Only the growth has to be found. Passing mem as keep stops MakeRoom from discarding the
        // very block being grown.
        if (!MemoryAllocationAllowed(bytes) || !MakeRoom(heaps, b.heap, newSize - oldSize, mem))
            return HLOCAL{};
    }
    // LMEM_MOVEABLE in the call lets even a fixed block move this once. A discarded block has no
    // bytes to keep in place, so it may get new ones too.
    const bool movable = b.lockCount == 0 && ((b.flags & LMEM_MOVEABLE) || (flags & LMEM_MOVEABLE) || b.discarded);
    const bool fits = !b.discarded && newSize <= b.room;
    const bool renumber = MemoryLocalReAllocNewHandle() && movable;
    // For a block of size 20 and room 32, a request for 30 rounds to 32 and fits, while 33 rounds
    // to 36 and needs a move, which fails if the block is locked. The test switches force a move
    // even when it fits.
    if (!fits || (movable && (MemoryMoveUnlocked() || renumber))) {
        if (!movable) {
            Record(MemoryEventKind::LockedReAllocFailed, mem, newSize);
            return HLOCAL{};
        }
        if (!Relocate(heaps, mem, b, newSize)) return HLOCAL{};
    }
    if (b.discarded) b.discarded = false;
    // Clears only the added bytes, from the old size on; for a discarded block the old size is 0,
    // so the whole block is cleared.
    if ((flags & LMEM_ZEROINIT) && newSize > oldSize) std::memset(b.data.get() + oldSize, 0, newSize - oldSize);
    b.size = newSize;
    heaps.used[b.heap] = heaps.used[b.heap] - oldSize + newSize;
    if (!renumber) return HLOCAL(mem);
    const WORD fresh = Renumber(heaps, mem);
    return HLOCAL(fresh);
}

void ResetLocalMemory() noexcept
{
    LocalHeaps& heaps = Heaps();
    std::lock_guard lock(heaps.mutex);
    // Buffers and address entries must go together, or byAddress would keep pointers to released
    // memory.
    heaps.blocks.Clear();
    heaps.byAddress.clear();
    heaps.freed.assign(heaps.freed.size(), false);
    heaps.used.clear();
    heaps.useClock = 0;
}

const DesktopResetHookRegistration resetHook(ResetLocalMemory, HOOK_ORDER_MEMORY + 1);

}  // namespace

HLOCAL LocalAlloc(UINT flags, UINT bytes) noexcept
{
    const WORD heap = ModuleCurrentData();
    LocalHeaps& heaps = Heaps();
    std::lock_guard lock(heaps.mutex);
    if (MemoryMoveUnlocked()) MoveEveryUnlocked(heaps, heap);
    auto block = std::make_unique<LocalBlock>();
    // These two flags are requests to a call rather than properties of the block, so they aren't
    // kept.
    block->flags = flags & ~(LMEM_ZEROINIT | LMEM_MODIFY);
    block->heap = heap;
    block->lastUse = ++heaps.useClock;
    if (bytes == 0) {
        // A moveable block of 0 bytes is a valid handle that starts out discarded; a fixed one
        // would have no address to give, so it fails.
        if (!(flags & LMEM_MOVEABLE)) return HLOCAL{};
        block->discarded = true;
    } else {
        const DWORD size = RoundSize(bytes);
        if (!MemoryAllocationAllowed(bytes) || !MakeRoom(heaps, heap, size)) return HLOCAL{};
        block->size = size;
        block->room = RoomFor(size);
        block->data.reset(new (std::nothrow) BYTE[block->room]);
        if (!block->data) return HLOCAL{};
        if (flags & LMEM_ZEROINIT) std::memset(block->data.get(), 0, size);
    }
    BYTE* base = block->data.get();
    const DWORD cost = block->size;
    // The map, the freed bit and the total are touched only once a handle exists, so a full handle
    // range leaves no trace in the accounts.
    const WORD h = heaps.blocks.Insert(std::move(block));
    if (!h) return HLOCAL{};
    heaps.freed[h] = false;
    if (base) heaps.byAddress[base] = h;
    heaps.used[heap] += cost;
    return HLOCAL(h);
}

HLOCAL LocalReAlloc(HLOCAL mem, UINT bytes, UINT flags) noexcept
{
    LocalHeaps& heaps = Heaps();
    std::lock_guard lock(heaps.mutex);
    LocalBlock* b = Live(heaps, mem);
    if (!b) return HLOCAL{};
    if (MemoryMoveUnlocked()) MoveEveryUnlocked(heaps, b->heap, mem);
    return ReAllocLocked(heaps, mem, *b, bytes, flags);
}

HLOCAL LocalFree(HLOCAL mem) noexcept
{
    if (!mem) return HLOCAL{};
    LocalHeaps& heaps = Heaps();
    std::lock_guard lock(heaps.mutex);
    LocalBlock* b = Live(heaps, mem, true);
    if (!b) return mem;
    if (b->lockCount > 0) {
        Record(MemoryEventKind::FreeOfLockedBlock, mem, b->size);
        // A locked moveable block survives the call; a locked fixed block is logged and freed all
        // the same.
        if (b->flags & LMEM_MOVEABLE) return mem;   // its pointers are in use
    }
    FreeBlock(heaps, mem);
    return HLOCAL{};
}

void* LocalLock(HLOCAL mem) noexcept
{
    LocalHeaps& heaps = Heaps();
    std::lock_guard lock(heaps.mutex);
    LocalBlock* b = Live(heaps, mem);
    if (!b || b->discarded) return nullptr;
    // The count stops at 0xFFFF, because wrapping to 0 would make a locked block look free to
    // move.
    if (b->lockCount < 0xFFFF) ++b->lockCount;
    b->lastUse = ++heaps.useClock;
    return b->data.get();
}

BOOL LocalUnlock(HLOCAL mem) noexcept
{
    LocalHeaps& heaps = Heaps();
    std::lock_guard lock(heaps.mutex);
    LocalBlock* b = Live(heaps, mem);
    if (!b || b->lockCount == 0) return 0;
    --b->lockCount;
    // Capped so that a large count can't turn negative in a 16-bit BOOL.
    return BOOL(std::min<WORD>(b->lockCount, 0x7FFF));
}

UINT LocalSize(HLOCAL mem) noexcept
{
    LocalHeaps& heaps = Heaps();
    std::lock_guard lock(heaps.mutex);
    LocalBlock* b = Live(heaps, mem);
    // A block that fills the heap has 65536 bytes, reported as 65535.
    return b ? UINT(std::min<DWORD>(b->size, 0xFFFF)) : 0;
}

UINT LocalFlags(HLOCAL mem) noexcept
{
    LocalHeaps& heaps = Heaps();
    std::lock_guard lock(heaps.mutex);
    LocalBlock* b = Live(heaps, mem);
    if (!b) return 0;
    // The cap at 255 keeps a larger lock count from spilling into the flag bits above the low
    // byte.
    UINT flags = UINT(std::min<WORD>(b->lockCount, LMEM_LOCKCOUNT)) | (b->flags & LMEM_DISCARDABLE);
    if (b->discarded) flags |= LMEM_DISCARDED;
    return flags;
}

// Returns null for a fixed, locked or dead block.
HLOCAL LocalDiscard(HLOCAL mem) noexcept { return LocalReAlloc(mem, 0, LMEM_MOVEABLE); }

HLOCAL LocalHandle(const void* address) noexcept
{
    if (!address) return HLOCAL{};
    LocalHeaps& heaps = Heaps();
    std::lock_guard lock(heaps.mutex);
    const BYTE* p = static_cast<const BYTE*>(address);
    // The first start above p, less one step, is the last start at or below p. The offset is then
    // checked against size, not room: in a block of 20 bytes offset 19 is found, and offset 20 is
    // not, though its room is 32.
    auto it = heaps.byAddress.upper_bound(p);
    if (it == heaps.byAddress.begin()) return HLOCAL{};
    --it;
    const LocalBlock* b = heaps.blocks.Find(it->second);
    if (!b || uint64_t(p - it->first) >= b->size) return HLOCAL{};
    return HLOCAL(it->second);
}

UINT LocalCompact(UINT minFree) noexcept
{
    const WORD heap = ModuleCurrentData();
    LocalHeaps& heaps = Heaps();
    std::lock_guard lock(heaps.mutex);
    if (MemoryMoveUnlocked()) MoveEveryUnlocked(heaps, heap);
    MakeRoom(heaps, heap, minFree);
    return UINT(std::min<DWORD>(FreeBytes(heaps, heap), 0xFFFF));
}

void LocalHeapDestroy(HINSTANCE instance) noexcept
{
    LocalHeaps& heaps = Heaps();
    std::lock_guard lock(heaps.mutex);
    for (WORD h : heaps.blocks.Values()) {
        const LocalBlock* b = heaps.blocks.Find(h);
        // Locked blocks go too, and no event is logged; their handles are marked freed, so a later
        // LocalFree counts as a double free.
        if (b && b->heap == instance) FreeBlock(heaps, h);
    }
    heaps.used.erase(instance);
}

DWORD LocalHeapUsed(HINSTANCE instance) noexcept
{
    LocalHeaps& heaps = Heaps();
    std::lock_guard lock(heaps.mutex);
    // Looks up without operator[], which would add an entry for an unknown instance.
    auto it = heaps.used.find(instance);
    return it == heaps.used.end() ? 0 : it->second;
}

size_t MemoryLedgerLocalCount(HINSTANCE instance) noexcept
{
    LocalHeaps& heaps = Heaps();
    std::lock_guard lock(heaps.mutex);
    size_t n = 0;
    for (WORD h : heaps.blocks.Values()) {
        const LocalBlock* b = heaps.blocks.Find(h);
        if (b && b->heap == instance) ++n;
    }
    return n;
}
