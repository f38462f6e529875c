// Global and local memory of the emulated desktop, with its budget, fault
// injection and the ledger of live blocks that tests read.
#pragma once

#include <vector>

#include "wintypes.h"

// ---- Global memory ----------------------------------------------------------

enum : UINT {
    GMEM_FIXED = 0x0000,
    GMEM_MOVEABLE = 0x0002,
    GMEM_NOCOMPACT = 0x0010,
    GMEM_NODISCARD = 0x0020,
    GMEM_ZEROINIT = 0x0040,
    GMEM_MODIFY = 0x0080,
    GMEM_DISCARDABLE = 0x0100,
    GMEM_NOT_BANKED = 0x1000,
    GMEM_LOWER = 0x1000,
    GMEM_SHARE = 0x2000,
    GMEM_DDESHARE = 0x2000,
    GMEM_NOTIFY = 0x4000,
    GHND = GMEM_MOVEABLE | GMEM_ZEROINIT,
    GPTR = GMEM_FIXED | GMEM_ZEROINIT,
};

// What GlobalFlags reports besides the lock count in its low byte.
enum : UINT {
    GMEM_LOCKCOUNT = 0x00FF,
    GMEM_DISCARDED = 0x4000,
};

// The largest block: 16 MB less 64 KB in protected mode, 1 MB in real mode.
constexpr DWORD GLOBAL_BLOCK_LIMIT = 0x00FF0000;
constexpr DWORD GLOBAL_BLOCK_LIMIT_REAL = 0x00100000;
// A block's room is its size rounded up to this: a locked block grows in
// place within it, and beyond it only an unlocked block can grow (by moving).
constexpr DWORD GLOBAL_ROOM_GRANULE = 256;

HGLOBAL GlobalAlloc(UINT flags, DWORD bytes) noexcept;
// May move an unlocked moveable block; a locked block grows only within the
// room it already has, or the call fails. Size 0 with GMEM_MOVEABLE discards.
HGLOBAL GlobalReAlloc(HGLOBAL mem, DWORD bytes, UINT flags) noexcept;
// Null when freed, else the handle: a dead handle, or a moveable block still
// locked (its pointers are in use). Both are logged.
HGLOBAL GlobalFree(HGLOBAL mem) noexcept;
void* GlobalLock(HGLOBAL mem) noexcept;      // null for a dead or discarded block
BOOL GlobalUnlock(HGLOBAL mem) noexcept;     // the new lock count; 0 when already unlocked
DWORD GlobalSize(HGLOBAL mem) noexcept;      // the size asked, rounded up to 16; 0 when discarded
UINT GlobalFlags(HGLOBAL mem) noexcept;
HGLOBAL GlobalDiscard(HGLOBAL mem) noexcept;
// Low word the block holding the address, high word its selector (the same
// value here); 0 when no live block holds it.
DWORD GlobalHandle(const void* address) noexcept;
// Both give the desktop's budget less what is allocated. GlobalCompact first
// discards unlocked discardable blocks, least recently locked first, until
// minFree bytes are free (GlobalAlloc does the same when short).
DWORD GlobalCompact(DWORD minFree) noexcept;
DWORD GetFreeSpace(UINT flags) noexcept;
UINT GlobalPageLock(HGLOBAL mem) noexcept;    // the new page-lock count, 0 on failure
UINT GlobalPageUnlock(HGLOBAL mem) noexcept;

// LockSegment and UnlockSegment count locks on a global handle, as GlobalLock
// and GlobalUnlock do. 0xFFFF names the caller's data segment, which never
// moves here, so it is always locked: the result is then 0xFFFF. The result
// is otherwise the handle, or 0 for a dead or discarded block.
HGLOBAL LockSegment(UINT segment) noexcept;
void UnlockSegment(UINT segment) noexcept;
inline HGLOBAL LockData(int16_t) noexcept { return LockSegment(0xFFFF); }
inline void UnlockData(int16_t) noexcept { UnlockSegment(0xFFFF); }

// Conventional memory below 1 MB: fixed zeroed blocks from its own budget
// (they count against the global one too). High word the real-mode
// paragraph, low word the selector (a global handle that GlobalLock opens);
// 0 on failure. GlobalDosFree returns 0, or the selector when it fails.
DWORD GlobalDosAlloc(DWORD bytes) noexcept;
UINT GlobalDosFree(UINT selector) noexcept;

// Hands a block to another owner: 0 makes it the system's (the clipboard
// takes blocks so), and a task's ending then leaves it alone.
BOOL GlobalSetOwner(HGLOBAL mem, HTASK owner) noexcept;
HTASK GlobalGetOwner(HGLOBAL mem) noexcept;

// The live block whose bytes [address, address + bytes) lie wholly inside
// it, or null: pointers that other tasks pass are checked with it.
HGLOBAL GlobalFindBlock(const void* address, DWORD bytes) noexcept;

// One lock on a global block for the life of a scope.
class GlobalLockGuard {
public:
    explicit GlobalLockGuard(HGLOBAL h) noexcept : h_(h), p_(h ? GlobalLock(h) : nullptr) {}
    ~GlobalLockGuard() { if (p_) GlobalUnlock(h_); }
    GlobalLockGuard(const GlobalLockGuard&) = delete;
    GlobalLockGuard& operator=(const GlobalLockGuard&) = delete;
    void* Get() const noexcept { return p_; }
    // The block as a T, or null when the block is too small to hold one.
    template <class T>
    T* As() const noexcept
    {
        return p_ && GlobalSize(h_) >= sizeof(T) ? static_cast<T*>(p_) : nullptr;
    }

private:
    HGLOBAL h_;
    void* p_;
};

// ---- Local memory -----------------------------------------------------------

enum : UINT {
    LMEM_FIXED = 0x0000,
    LMEM_MOVEABLE = 0x0002,
    LMEM_NOCOMPACT = 0x0010,
    LMEM_NODISCARD = 0x0020,
    LMEM_ZEROINIT = 0x0040,
    LMEM_MODIFY = 0x0080,
    LMEM_DISCARDABLE = 0x0F00,
    LHND = LMEM_MOVEABLE | LMEM_ZEROINIT,
    LPTR = LMEM_FIXED | LMEM_ZEROINIT,
    NONZEROLHND = LMEM_MOVEABLE,
    NONZEROLPTR = LMEM_FIXED,
    LMEM_LOCKCOUNT = 0x00FF,
    LMEM_DISCARDED = 0x4000,
};

// Each program instance and each library has one local heap of this size
// (its data segment); blocks cost their size rounded up to 4 bytes.
constexpr DWORD LOCAL_HEAP_BYTES = 65536;

HLOCAL LocalAlloc(UINT flags, UINT bytes) noexcept;
HLOCAL LocalReAlloc(HLOCAL mem, UINT bytes, UINT flags) noexcept;
HLOCAL LocalFree(HLOCAL mem) noexcept;      // null when freed, else the handle
void* LocalLock(HLOCAL mem) noexcept;
BOOL LocalUnlock(HLOCAL mem) noexcept;      // the new lock count; 0 when already unlocked
UINT LocalSize(HLOCAL mem) noexcept;
UINT LocalFlags(HLOCAL mem) noexcept;
HLOCAL LocalDiscard(HLOCAL mem) noexcept;
HLOCAL LocalHandle(const void* address) noexcept;
UINT LocalCompact(UINT minFree) noexcept;   // the bytes left in the caller's heap

// The heap an instance owns goes when the instance does.
void LocalHeapDestroy(HINSTANCE instance) noexcept;
// Bytes in use in an instance's heap (0 = the heap of code outside any task).
DWORD LocalHeapUsed(HINSTANCE instance) noexcept;

// ---- Test controls ----------------------------------------------------------

// Moves every unlocked moveable block at each GlobalAlloc, GlobalReAlloc,
// GlobalCompact, LocalAlloc and LocalReAlloc, and poisons the old bytes, so
// that a pointer kept over an unlock shows.
void MemorySetMoveUnlocked(bool on) noexcept;
// Makes every successful LocalReAlloc return a new handle (the old one dies).
void MemorySetLocalReAllocNewHandle(bool on) noexcept;
// Fails the n-th allocation from now (1 = the next one; 0 = none), counting
// GlobalAlloc, growing GlobalReAlloc, GlobalDosAlloc, LocalAlloc and growing LocalReAlloc.
void MemoryFailNthAllocation(DWORD n) noexcept;
// Fails every such allocation that asks for more than bytes (0 = none).
void MemoryFailAllocationsAbove(DWORD bytes) noexcept;
void MemoryClearFaults() noexcept;

// ---- Shared by the allocators ----------------------------------------------

// Counts one allocation of bytes against the injected faults: false when
// this one is to fail.
bool MemoryAllocationAllowed(DWORD bytes) noexcept;
bool MemoryMoveUnlocked() noexcept;
bool MemoryLocalReAllocNewHandle() noexcept;

// ---- The ledger -------------------------------------------------------------

struct MemoryLedgerBlock {
    HGLOBAL handle;
    HTASK owner;
    DWORD size;        // as GlobalSize reports it
    UINT flags;        // the allocation flags
    WORD lockCount;
    DWORD serial;      // allocation order, from 1
};

enum class MemoryEventKind {
    DoubleFree,          // a freed handle freed again
    FreeOfDeadHandle,    // a value never given out, or of another kind
    UseOfDeadHandle,     // lock, size, realloc ... of a freed or unknown handle
    FreeOfLockedBlock,   // freed while locked: the pointers held are now dead
    LockedReAllocFailed, // a locked block asked to grow past its room
    FreedAtTaskExit,     // left behind by a task that ended
};

struct MemoryLedgerEvent {
    MemoryEventKind kind;
    WORD handle;
    HTASK task;          // the task that made the call (or that ended)
    DWORD size;          // for blocks freed at exit and failed reallocations
    bool local;          // a local handle
};

// Live global blocks of a task, in allocation order; all of them for owner
// 0 with all = true, or only the system's for owner 0 with all = false.
std::vector<MemoryLedgerBlock> MemoryLedgerBlocks(HTASK owner, bool all = false) noexcept;
size_t MemoryLedgerCount(HTASK owner) noexcept;
// Live local blocks of an instance's heap.
size_t MemoryLedgerLocalCount(HINSTANCE instance) noexcept;
std::vector<MemoryLedgerEvent> MemoryLedgerEvents() noexcept;
size_t MemoryLedgerEventCount(MemoryEventKind kind) noexcept;
void MemoryLedgerClearEvents() noexcept;
void MemoryLedgerRecord(const MemoryLedgerEvent& event) noexcept;
