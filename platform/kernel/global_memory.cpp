// Global memory: moveable, fixed and discardable blocks, the desktop budget,
// conventional memory, fault injection and the ledger of blocks and misuse.
#include "memory.h"

#include <malloc.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>

#include "desktop.h"
#include "desktop_config.h"
#include "handle_space.h"
#include "task_hooks.h"

namespace {

// Memory freed on the emulated machine stays with it, as it stays in a real
// global heap: blocks of up to 32 MB come from the process heap and freed
// pages are kept for the next allocation instead of being handed back and
// faulted in afresh (opening one large image after another would otherwise
// spend most of its time clearing new pages).
const bool heapKeepsPages = [] {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    return true;
}();

// Global handles take the values below the local ones, so that a local
// handle passed to a global call (or the reverse) finds nothing.
constexpr WORD GLOBAL_HANDLE_FIRST = 0x0001;
constexpr WORD GLOBAL_HANDLE_LAST = 0xDFFF;

// Conventional memory: paragraphs from this segment up, within the DOS budget.
constexpr DWORD DOS_ARENA_SEGMENT = 0x1000;
constexpr DWORD DOS_ARENA_LIMIT = 0xF0000;   // the arena ends below the 1 MB line

constexpr BYTE POISON = 0xDD;   // written over bytes a block leaves behind
constexpr size_t EVENT_LIMIT = 65536;

struct GlobalBlock {
    std::unique_ptr<BYTE[]> data;   // null while discarded
    DWORD size = 0;                 // as GlobalSize reports it
    DWORD room = 0;                 // bytes data holds
    UINT flags = 0;
    WORD lockCount = 0;
    WORD pageLockCount = 0;
    HTASK owner{};
    DWORD serial = 0;
    DWORD lastUse = 0;              // for discarding the least recently locked first
    bool discarded = false;
    DWORD dosParagraph = 0;         // conventional memory: first paragraph of its range, else 0
};

struct GlobalHeap {
    std::mutex mutex;
    HandleSpace<GlobalBlock> blocks{GLOBAL_HANDLE_FIRST, GLOBAL_HANDLE_LAST};
    std::map<const BYTE*, WORD> byAddress;     // base address -> handle, for GlobalHandle
    std::vector<bool> freed = std::vector<bool>(0x10000);   // freed and not given out again
    uint64_t allocated = 0;
    DWORD serial = 0;
    DWORD useClock = 0;
    std::map<DWORD, DWORD> dosRanges;          // paragraph offset into the arena -> paragraphs
    DWORD dosUsed = 0;                         // bytes
};

GlobalHeap& Heap() noexcept
{
    static GlobalHeap heap;
    return heap;
}

struct SharedControls {
    std::mutex mutex;
    bool moveUnlocked = false;
    bool localNewHandle = false;
    DWORD failCountdown = 0;
    DWORD failAbove = 0;
    std::vector<MemoryLedgerEvent> events;
};

SharedControls& Controls() noexcept
{
    static SharedControls controls;
    return controls;
}

uint64_t RoundSize(DWORD bytes) noexcept { return (uint64_t(bytes) + 15) & ~uint64_t(15); }
DWORD RoomFor(DWORD size) noexcept
{
    return DWORD((uint64_t(size) + GLOBAL_ROOM_GRANULE - 1) / GLOBAL_ROOM_GRANULE * GLOBAL_ROOM_GRANULE);
}
DWORD BlockLimit() noexcept
{
    return Desktop().mode == WindowsMode::Real ? GLOBAL_BLOCK_LIMIT_REAL : GLOBAL_BLOCK_LIMIT;
}

void Record(MemoryEventKind kind, WORD handle, DWORD size = 0) noexcept
{
    MemoryLedgerRecord({kind, handle, TaskCurrent(), size, false});
}

// A use of a value that names no live block: logged as a double free when
// the value was freed and not given out again.
void RecordDead(GlobalHeap& heap, WORD handle, bool isFree) noexcept
{
    if (!isFree)
        Record(MemoryEventKind::UseOfDeadHandle, handle);
    else
        Record(heap.freed[handle] ? MemoryEventKind::DoubleFree : MemoryEventKind::FreeOfDeadHandle, handle);
}

GlobalBlock* Live(GlobalHeap& heap, HGLOBAL mem, bool isFree = false) noexcept
{
    if (!mem) return nullptr;
    GlobalBlock* block = heap.blocks.Find(mem);
    if (!block) RecordDead(heap, mem, isFree);
    return block;
}

bool Pinned(const GlobalBlock& b) noexcept { return b.lockCount > 0 || b.pageLockCount > 0; }
bool CanMove(const GlobalBlock& b) noexcept
{
    return (b.flags & GMEM_MOVEABLE) && !Pinned(b) && !b.dosParagraph && !b.discarded;
}

DWORD FreeBytes(const GlobalHeap& heap) noexcept
{
    const uint64_t budget = Desktop().memoryBudget;
    return heap.allocated >= budget ? 0 : DWORD(budget - heap.allocated);
}

BYTE* NewBytes(DWORD room) noexcept { return new (std::nothrow) BYTE[room ? room : 1]; }

void DropData(GlobalHeap& heap, GlobalBlock& b) noexcept
{
    if (!b.data) return;
    heap.byAddress.erase(b.data.get());
    // Debug builds poison every byte the block leaves behind; optimised
    // builds only its first page, which is where a kept pointer most often
    // reads (large image blocks are freed and made again all the time).
#ifdef NDEBUG
    std::memset(b.data.get(), POISON, std::min<DWORD>(b.room, 4096));
#else
    std::memset(b.data.get(), POISON, b.room);
#endif
    b.data.reset();
}

// Gives the block fresh bytes of the room its new size needs, keeping what
// fits; the old bytes are poisoned so that a pointer kept to them shows.
bool Relocate(GlobalHeap& heap, WORD handle, GlobalBlock& b, DWORD newSize) noexcept
{
    const DWORD room = RoomFor(newSize);
    std::unique_ptr<BYTE[]> fresh(NewBytes(room));
    if (!fresh) return false;
    if (b.data) std::memcpy(fresh.get(), b.data.get(), std::min(b.size, newSize));
    DropData(heap, b);
    b.data = std::move(fresh);
    b.room = room;
    heap.byAddress[b.data.get()] = handle;
    return true;
}

// The block being reallocated (skip) moves in its own step.
void MoveEveryUnlocked(GlobalHeap& heap, WORD skip = 0) noexcept
{
    for (WORD h : heap.blocks.Values()) {
        GlobalBlock* b = heap.blocks.Find(h);
        if (b && h != skip && CanMove(*b)) Relocate(heap, h, *b, b->size);
    }
}

void Discard(GlobalHeap& heap, GlobalBlock& b) noexcept
{
    DropData(heap, b);
    heap.allocated -= b.size;
    b.size = 0;
    b.room = 0;
    b.discarded = true;
}

// Discards unlocked discardable blocks, least recently locked first, until
// need bytes are free. The block being grown (keep) stays. Returns whether they are.
bool MakeRoom(GlobalHeap& heap, DWORD need, WORD keep = 0) noexcept
{
    if (FreeBytes(heap) >= need) return true;
    std::vector<std::pair<DWORD, WORD>> candidates;
    for (WORD h : heap.blocks.Values()) {
        const GlobalBlock* b = heap.blocks.Find(h);
        if (b && h != keep && (b->flags & GMEM_DISCARDABLE) && CanMove(*b) && b->size > 0)
            candidates.emplace_back(b->lastUse, h);
    }
    std::sort(candidates.begin(), candidates.end());
    for (auto& [use, h] : candidates) {
        if (FreeBytes(heap) >= need) break;
        Discard(heap, *heap.blocks.Find(h));
    }
    return FreeBytes(heap) >= need;
}

// Checks one allocation of bytes asked (newSize once rounded) that needs
// growth more bytes of the budget: the limits, the injected faults, then the budget.
bool MayAllocate(GlobalHeap& heap, DWORD bytes, uint64_t newSize, DWORD growth, WORD keep = 0) noexcept
{
    if (newSize > BlockLimit()) return false;
    if (!MemoryAllocationAllowed(bytes)) return false;
    return MakeRoom(heap, growth, keep);
}

void FreeDosRange(GlobalHeap& heap, GlobalBlock& b) noexcept
{
    if (!b.dosParagraph) return;
    auto it = heap.dosRanges.find(b.dosParagraph - DOS_ARENA_SEGMENT);
    if (it != heap.dosRanges.end()) {
        heap.dosUsed -= it->second * 16;
        heap.dosRanges.erase(it);
    }
    b.dosParagraph = 0;
}

void FreeBlock(GlobalHeap& heap, WORD handle) noexcept
{
    std::unique_ptr<GlobalBlock> b = heap.blocks.Remove(handle);
    if (!b) return;
    FreeDosRange(heap, *b);
    DropData(heap, *b);
    heap.allocated -= b->size;
    heap.freed[handle] = true;
}

WORD InsertBlock(GlobalHeap& heap, std::unique_ptr<GlobalBlock> block) noexcept
{
    BYTE* base = block->data.get();
    const WORD h = heap.blocks.Insert(std::move(block));
    if (!h) return 0;
    heap.freed[h] = false;
    if (base) heap.byAddress[base] = h;
    return h;
}

HGLOBAL AllocLocked(GlobalHeap& heap, UINT flags, DWORD bytes) noexcept
{
    const uint64_t size = RoundSize(bytes);
    auto block = std::make_unique<GlobalBlock>();
    block->flags = flags & ~(GMEM_ZEROINIT | GMEM_MODIFY);
    block->owner = TaskCurrent();
    if (bytes == 0) {
        // A moveable block of no size starts discarded, to be filled by a
        // later GlobalReAlloc; a fixed one would be useless.
        if (!(flags & GMEM_MOVEABLE)) return HGLOBAL{};
        block->discarded = true;
    } else {
        if (!MayAllocate(heap, bytes, size, DWORD(std::min<uint64_t>(size, 0xFFFFFFFF)))) return HGLOBAL{};
        block->size = DWORD(size);
        block->room = RoomFor(block->size);
        block->data.reset(NewBytes(block->room));
        if (!block->data) return HGLOBAL{};
        if (flags & GMEM_ZEROINIT) std::memset(block->data.get(), 0, block->size);
    }
    block->serial = ++heap.serial;
    block->lastUse = ++heap.useClock;
    const DWORD cost = block->size;
    const WORD h = InsertBlock(heap, std::move(block));
    if (!h) return HGLOBAL{};
    heap.allocated += cost;
    return HGLOBAL(h);
}

// GMEM_MODIFY: a fixed block may become moveable; a moveable one becomes
// discardable or stops being so.
HGLOBAL ModifyFlags(GlobalBlock& b, HGLOBAL mem, UINT flags) noexcept
{
    if (flags & GMEM_MOVEABLE) b.flags |= GMEM_MOVEABLE;
    if (b.flags & GMEM_MOVEABLE) b.flags = (b.flags & ~GMEM_DISCARDABLE) | (flags & GMEM_DISCARDABLE);
    return mem;
}

HGLOBAL ReAllocLocked(GlobalHeap& heap, HGLOBAL mem, GlobalBlock& b, DWORD bytes, UINT flags) noexcept
{
    if (flags & GMEM_MODIFY) return ModifyFlags(b, mem, flags);
    if (bytes == 0) {
        if (!(flags & GMEM_MOVEABLE) || !(b.flags & GMEM_MOVEABLE) || Pinned(b) || b.dosParagraph)
            return HGLOBAL{};
        Discard(heap, b);
        return mem;
    }
    const uint64_t newSize = RoundSize(bytes);
    const DWORD oldSize = b.size;
    const DWORD growth = newSize > oldSize ? DWORD(newSize - oldSize) : 0;
    if (growth > 0 && !MayAllocate(heap, bytes, newSize, growth, mem)) return HGLOBAL{};
    const bool movable = !Pinned(b) && !b.dosParagraph &&
                         ((b.flags & GMEM_MOVEABLE) || (flags & GMEM_MOVEABLE) || b.discarded);
    const bool fits = !b.discarded && newSize <= b.room;
    if (!fits || (MemoryMoveUnlocked() && movable)) {
        if (!movable) {
            Record(MemoryEventKind::LockedReAllocFailed, mem, DWORD(newSize));
            return HGLOBAL{};
        }
        if (!Relocate(heap, mem, b, DWORD(newSize))) return HGLOBAL{};
    }
    if (b.discarded) {
        b.discarded = false;
        b.lastUse = ++heap.useClock;
    }
    if ((flags & GMEM_ZEROINIT) && newSize > oldSize) std::memset(b.data.get() + oldSize, 0, newSize - oldSize);
    b.size = DWORD(newSize);
    heap.allocated = heap.allocated - oldSize + b.size;
    return mem;
}

// A task's ending frees its blocks, except those shared for DDE, which pass
// to the system, and those already handed to the system (the clipboard's).
void FreeTaskBlocks(HTASK task) noexcept
{
    if (!task) return;
    GlobalHeap& heap = Heap();
    std::lock_guard lock(heap.mutex);
    for (WORD h : heap.blocks.Values()) {
        GlobalBlock* b = heap.blocks.Find(h);
        if (!b || b->owner != task) continue;
        if (b->flags & GMEM_DDESHARE) {
            b->owner = HTASK{};
            continue;
        }
        MemoryLedgerRecord({MemoryEventKind::FreedAtTaskExit, h, task, b->size, false});
        FreeBlock(heap, h);
    }
}

void ResetGlobalMemory() noexcept
{
    GlobalHeap& heap = Heap();
    {
        std::lock_guard lock(heap.mutex);
        heap.blocks.Clear();
        heap.byAddress.clear();
        heap.freed.assign(heap.freed.size(), false);
        heap.allocated = 0;
        heap.serial = 0;
        heap.useClock = 0;
        heap.dosRanges.clear();
        heap.dosUsed = 0;
    }
    SharedControls& c = Controls();
    std::lock_guard lock(c.mutex);
    c.moveUnlocked = false;
    c.localNewHandle = false;
    c.failCountdown = 0;
    c.failAbove = 0;
    c.events.clear();
}

const TaskExitHookRegistration exitHook(FreeTaskBlocks, HOOK_ORDER_MEMORY);
const DesktopResetHookRegistration resetHook(ResetGlobalMemory, HOOK_ORDER_MEMORY);

}  // namespace

// ---- The API ----------------------------------------------------------------

HGLOBAL GlobalAlloc(UINT flags, DWORD bytes) noexcept
{
    GlobalHeap& heap = Heap();
    std::lock_guard lock(heap.mutex);
    if (MemoryMoveUnlocked()) MoveEveryUnlocked(heap);
    return AllocLocked(heap, flags, bytes);
}

HGLOBAL GlobalReAlloc(HGLOBAL mem, DWORD bytes, UINT flags) noexcept
{
    GlobalHeap& heap = Heap();
    std::lock_guard lock(heap.mutex);
    GlobalBlock* b = Live(heap, mem);
    if (!b) return HGLOBAL{};
    if (MemoryMoveUnlocked()) MoveEveryUnlocked(heap, mem);
    return ReAllocLocked(heap, mem, *b, bytes, flags);
}

HGLOBAL GlobalFree(HGLOBAL mem) noexcept
{
    if (!mem) return HGLOBAL{};
    GlobalHeap& heap = Heap();
    std::lock_guard lock(heap.mutex);
    GlobalBlock* b = Live(heap, mem, true);
    if (!b) return mem;
    if (b->lockCount > 0) {
        Record(MemoryEventKind::FreeOfLockedBlock, mem, b->size);
        // A locked moveable block stays: its pointers are in use. A fixed
        // block's lock count means nothing to its owner, so it goes.
        if (b->flags & GMEM_MOVEABLE) return mem;
    }
    FreeBlock(heap, mem);
    return HGLOBAL{};
}

void* GlobalLock(HGLOBAL mem) noexcept
{
    GlobalHeap& heap = Heap();
    std::lock_guard lock(heap.mutex);
    GlobalBlock* b = Live(heap, mem);
    if (!b || b->discarded) return nullptr;
    if (b->lockCount < 0xFFFF) ++b->lockCount;
    b->lastUse = ++heap.useClock;
    return b->data.get();
}

BOOL GlobalUnlock(HGLOBAL mem) noexcept
{
    GlobalHeap& heap = Heap();
    std::lock_guard lock(heap.mutex);
    GlobalBlock* b = Live(heap, mem);
    if (!b || b->lockCount == 0) return 0;
    --b->lockCount;
    return BOOL(std::min<WORD>(b->lockCount, 0x7FFF));
}

DWORD GlobalSize(HGLOBAL mem) noexcept
{
    GlobalHeap& heap = Heap();
    std::lock_guard lock(heap.mutex);
    GlobalBlock* b = Live(heap, mem);
    return b ? b->size : 0;
}

UINT GlobalFlags(HGLOBAL mem) noexcept
{
    GlobalHeap& heap = Heap();
    std::lock_guard lock(heap.mutex);
    GlobalBlock* b = Live(heap, mem);
    if (!b) return 0;
    UINT flags = UINT(std::min<WORD>(b->lockCount, GMEM_LOCKCOUNT));
    flags |= b->flags & (GMEM_DISCARDABLE | GMEM_DDESHARE | GMEM_NOT_BANKED);
    if (b->discarded) flags |= GMEM_DISCARDED;
    return flags;
}

HGLOBAL GlobalDiscard(HGLOBAL mem) noexcept { return GlobalReAlloc(mem, 0, GMEM_MOVEABLE); }

DWORD GlobalHandle(const void* address) noexcept
{
    const HGLOBAL h = GlobalFindBlock(address, 0);
    return h ? MAKELONG(h, h) : 0;
}

HGLOBAL GlobalFindBlock(const void* address, DWORD bytes) noexcept
{
    if (!address) return HGLOBAL{};
    GlobalHeap& heap = Heap();
    std::lock_guard lock(heap.mutex);
    const BYTE* p = static_cast<const BYTE*>(address);
    auto it = heap.byAddress.upper_bound(p);
    if (it == heap.byAddress.begin()) return HGLOBAL{};
    --it;
    const GlobalBlock* b = heap.blocks.Find(it->second);
    if (!b || !b->data) return HGLOBAL{};
    const uint64_t offset = uint64_t(p - it->first);
    // An address at the very end holds nothing; with bytes 0 it is outside.
    if (offset >= b->size || bytes > b->size - offset) return HGLOBAL{};
    return HGLOBAL(it->second);
}

DWORD GlobalCompact(DWORD minFree) noexcept
{
    GlobalHeap& heap = Heap();
    std::lock_guard lock(heap.mutex);
    if (MemoryMoveUnlocked()) MoveEveryUnlocked(heap);
    MakeRoom(heap, minFree);
    return FreeBytes(heap);
}

DWORD GetFreeSpace(UINT) noexcept
{
    GlobalHeap& heap = Heap();
    std::lock_guard lock(heap.mutex);
    return FreeBytes(heap);
}

UINT GlobalPageLock(HGLOBAL mem) noexcept
{
    GlobalHeap& heap = Heap();
    std::lock_guard lock(heap.mutex);
    GlobalBlock* b = Live(heap, mem);
    if (!b || b->discarded || b->pageLockCount == 0xFFFF) return 0;
    return ++b->pageLockCount;
}

UINT GlobalPageUnlock(HGLOBAL mem) noexcept
{
    GlobalHeap& heap = Heap();
    std::lock_guard lock(heap.mutex);
    GlobalBlock* b = Live(heap, mem);
    if (!b || b->pageLockCount == 0) return 0;
    return --b->pageLockCount;
}

HGLOBAL LockSegment(UINT segment) noexcept
{
    if (segment == 0xFFFF) return HGLOBAL(WORD(0xFFFF));
    return GlobalLock(HGLOBAL(WORD(segment))) ? HGLOBAL(WORD(segment)) : HGLOBAL{};
}

void UnlockSegment(UINT segment) noexcept
{
    if (segment != 0xFFFF) GlobalUnlock(HGLOBAL(WORD(segment)));
}

DWORD GlobalDosAlloc(DWORD bytes) noexcept
{
    GlobalHeap& heap = Heap();
    std::lock_guard lock(heap.mutex);
    const uint64_t size = RoundSize(bytes);
    const DWORD arena = std::min<DWORD>(Desktop().dosMemoryBudget, DOS_ARENA_LIMIT) / 16;
    if (bytes == 0 || size > GLOBAL_BLOCK_LIMIT_REAL) return 0;
    // First fit among the gaps of the arena.
    const DWORD paragraphs = DWORD(size / 16);
    DWORD at = 0;
    for (auto& [first, count] : heap.dosRanges) {
        if (first - at >= paragraphs) break;
        at = first + count;
    }
    if (at > arena || arena - at < paragraphs) return 0;
    const HGLOBAL h = AllocLocked(heap, GMEM_FIXED | GMEM_ZEROINIT, bytes);
    if (!h) return 0;
    GlobalBlock* b = heap.blocks.Find(h);
    b->dosParagraph = DOS_ARENA_SEGMENT + at;
    heap.dosRanges[b->dosParagraph - DOS_ARENA_SEGMENT] = paragraphs;
    heap.dosUsed += paragraphs * 16;
    return MAKELONG(h, WORD(b->dosParagraph));
}

UINT GlobalDosFree(UINT selector) noexcept
{
    GlobalHeap& heap = Heap();
    std::lock_guard lock(heap.mutex);
    GlobalBlock* b = Live(heap, HGLOBAL(WORD(selector)), true);
    if (!b || !b->dosParagraph) return selector;
    FreeBlock(heap, WORD(selector));
    return 0;
}

BOOL GlobalSetOwner(HGLOBAL mem, HTASK owner) noexcept
{
    GlobalHeap& heap = Heap();
    std::lock_guard lock(heap.mutex);
    GlobalBlock* b = Live(heap, mem);
    if (!b) return FALSE;
    b->owner = owner;
    return TRUE;
}

HTASK GlobalGetOwner(HGLOBAL mem) noexcept
{
    GlobalHeap& heap = Heap();
    std::lock_guard lock(heap.mutex);
    GlobalBlock* b = Live(heap, mem);
    return b ? b->owner : HTASK{};
}

// ---- Controls shared with the local heaps -----------------------------------

bool MemoryAllocationAllowed(DWORD bytes) noexcept
{
    SharedControls& c = Controls();
    std::lock_guard lock(c.mutex);
    if (c.failAbove && bytes > c.failAbove) return false;
    if (c.failCountdown && --c.failCountdown == 0) return false;
    return true;
}

bool MemoryMoveUnlocked() noexcept
{
    SharedControls& c = Controls();
    std::lock_guard lock(c.mutex);
    return c.moveUnlocked;
}

bool MemoryLocalReAllocNewHandle() noexcept
{
    SharedControls& c = Controls();
    std::lock_guard lock(c.mutex);
    return c.localNewHandle;
}

void MemorySetMoveUnlocked(bool on) noexcept
{
    SharedControls& c = Controls();
    std::lock_guard lock(c.mutex);
    c.moveUnlocked = on;
}

void MemorySetLocalReAllocNewHandle(bool on) noexcept
{
    SharedControls& c = Controls();
    std::lock_guard lock(c.mutex);
    c.localNewHandle = on;
}

void MemoryFailNthAllocation(DWORD n) noexcept
{
    SharedControls& c = Controls();
    std::lock_guard lock(c.mutex);
    c.failCountdown = n;
}

void MemoryFailAllocationsAbove(DWORD bytes) noexcept
{
    SharedControls& c = Controls();
    std::lock_guard lock(c.mutex);
    c.failAbove = bytes;
}

void MemoryClearFaults() noexcept
{
    SharedControls& c = Controls();
    std::lock_guard lock(c.mutex);
    c.failCountdown = 0;
    c.failAbove = 0;
}

// ---- The ledger -------------------------------------------------------------

std::vector<MemoryLedgerBlock> MemoryLedgerBlocks(HTASK owner, bool all) noexcept
{
    GlobalHeap& heap = Heap();
    std::lock_guard lock(heap.mutex);
    std::vector<MemoryLedgerBlock> out;
    for (WORD h : heap.blocks.Values()) {
        const GlobalBlock* b = heap.blocks.Find(h);
        if (!b || (!(all && !owner) && b->owner != owner)) continue;
        out.push_back({HGLOBAL(h), b->owner, b->size, b->flags, b->lockCount, b->serial});
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.serial < b.serial; });
    return out;
}

size_t MemoryLedgerCount(HTASK owner) noexcept
{
    GlobalHeap& heap = Heap();
    std::lock_guard lock(heap.mutex);
    size_t n = 0;
    for (WORD h : heap.blocks.Values()) {
        const GlobalBlock* b = heap.blocks.Find(h);
        if (b && b->owner == owner) ++n;
    }
    return n;
}

std::vector<MemoryLedgerEvent> MemoryLedgerEvents() noexcept
{
    SharedControls& c = Controls();
    std::lock_guard lock(c.mutex);
    return c.events;
}

size_t MemoryLedgerEventCount(MemoryEventKind kind) noexcept
{
    SharedControls& c = Controls();
    std::lock_guard lock(c.mutex);
    return size_t(std::count_if(c.events.begin(), c.events.end(), [kind](const auto& e) { return e.kind == kind; }));
}

void MemoryLedgerClearEvents() noexcept
{
    SharedControls& c = Controls();
    std::lock_guard lock(c.mutex);
    c.events.clear();
}

void MemoryLedgerRecord(const MemoryLedgerEvent& event) noexcept
{
    {
        SharedControls& c = Controls();
        std::lock_guard lock(c.mutex);
        // The ledger keeps its first entries: the first misuse is the telling one.
        if (c.events.size() < EVENT_LIMIT) c.events.push_back(event);
    }
    // Lookups of dead handles are common and harmless; the rest goes to the log.
    const char* what = nullptr;
    switch (event.kind) {
    case MemoryEventKind::DoubleFree: what = "double free of"; break;
    case MemoryEventKind::FreeOfDeadHandle: what = "free of a dead handle"; break;
    case MemoryEventKind::UseOfDeadHandle: break;
    case MemoryEventKind::FreeOfLockedBlock: what = "free of a locked block"; break;
    case MemoryEventKind::LockedReAllocFailed: what = "locked block cannot grow:"; break;
    case MemoryEventKind::FreedAtTaskExit: what = "freed at task exit:"; break;
    }
    if (what)
        DesktopLog("memory: %s %s handle %04X (task %04X, %lu bytes)", what, event.local ? "local" : "global",
                   unsigned(event.handle), unsigned(WORD(event.task)), static_cast<unsigned long>(event.size));
}
