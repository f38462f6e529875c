// Global and local memory: moving, locking, budget, faults and the ledger.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "kernel/desktop_config.h"
#include "kernel/memory.h"
#include "kernel/module.h"
#include "kernel/task_hooks.h"

namespace {

// Checks the global and local memory calls against exact sizes, lock counts, handles, free-space
// figures and logged events. Each test works on shared process state: the settings returned by
// Desktop(), the allocator's switches and faults, and the ledger that records live blocks and
// misuse. SetUp therefore resets that state before saving the settings and choosing a 1 MB budget
// in enhanced mode, and TearDown puts the settings back. Within a test the order of calls matters,
// because a lock, a lookup of a dead handle or an allocation changes what later lines expect.
class MemoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Tests compare event counts and free space with absolute numbers, so blocks or events
        // left by an earlier test would make them fail.
        DesktopRunResetHooks();
        saved_ = Desktop();
        Desktop().memoryBudget = 1024 * 1024;
        Desktop().mode = WindowsMode::Enhanced;
    }
    void TearDown() override
    {
        // A test that binds a task and then stops at a failed ASSERT never reaches its own
        // unbinding; TearDown still runs, so the next test starts with no task bound.
        TaskBindThread(HTASK{});
        Desktop() = saved_;
        DesktopRunResetHooks();
    }

    // Gives the number of events of one kind logged so far, so an expected count covers the whole
    // test up to that line, not just the call before it.
    static size_t Events(MemoryEventKind kind) { return MemoryLedgerEventCount(kind); }

    DesktopConfig saved_;
};

// ---- Moving and locking -----------------------------------------------------

TEST_F(MemoryTest, MoveableBlockMovesOnlyWhileUnlocked)
{
    MemorySetMoveUnlocked(true);
    const HGLOBAL moveable = GlobalAlloc(GMEM_MOVEABLE, 64);
    const HGLOBAL fixed = GlobalAlloc(GMEM_FIXED, 64);
    ASSERT_TRUE(moveable && fixed);

    BYTE* first = static_cast<BYTE*>(GlobalLock(moveable));
    BYTE* fixedAt = static_cast<BYTE*>(GlobalLock(fixed));
    ASSERT_TRUE(first && fixedAt);
    // 17 bytes are the 16 characters and the terminator, which the string comparisons after each
    // move need.
    std::memcpy(first, "kept over a move", 17);
    GlobalUnlock(fixed);

    GlobalCompact(0);   // locked: stays
    // This is a second lock on the block, so the two unlocks that follow report 1 and then 0 locks
    // remaining. Only after the second may the block move.
    EXPECT_EQ(GlobalLock(moveable), first);
    EXPECT_EQ(GlobalUnlock(moveable), 1);
    EXPECT_EQ(GlobalUnlock(moveable), 0);

    GlobalCompact(0);   // unlocked: moves, keeping its bytes
    BYTE* second = static_cast<BYTE*>(GlobalLock(moveable));
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_STREQ(reinterpret_cast<char*>(second), "kept over a move");
    GlobalUnlock(moveable);

    // A reallocation of the same size moves it too; the fixed block never moves.
    ASSERT_EQ(GlobalReAlloc(moveable, 64, 0), moveable);
    BYTE* third = static_cast<BYTE*>(GlobalLock(moveable));
    // The comparison is with the address just before this move. Comparing with first would prove
    // less, since an allocator may hand an address released earlier out again.
    EXPECT_NE(third, second);
    EXPECT_STREQ(reinterpret_cast<char*>(third), "kept over a move");
    EXPECT_EQ(GlobalLock(fixed), fixedAt);
    GlobalUnlock(fixed);
    GlobalUnlock(moveable);

    // A page lock pins a block as a lock does.
    EXPECT_EQ(GlobalPageLock(moveable), 1u);
    // The lock is taken just to read the address and is dropped at once, so during the compaction
    // the page lock alone holds the block in place.
    BYTE* pinned = static_cast<BYTE*>(GlobalLock(moveable));
    GlobalUnlock(moveable);
    GlobalCompact(0);
    EXPECT_EQ(GlobalLock(moveable), pinned);
    GlobalUnlock(moveable);
    EXPECT_EQ(GlobalPageUnlock(moveable), 0u);
}

TEST_F(MemoryTest, WithoutTheSwitchAnUnlockedBlockStaysUntilItOutgrowsItsRoom)
{
    // Relies on the move switch being off at the start, so a test that turns it on must not leave
    // it on. The block may then be compacted and grown to GLOBAL_ROOM_GRANULE bytes without a new
    // address.
    const HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 100);
    void* at = GlobalLock(h);
    GlobalUnlock(h);
    GlobalCompact(0);
    ASSERT_EQ(GlobalReAlloc(h, GLOBAL_ROOM_GRANULE, 0), h);
    EXPECT_EQ(GlobalLock(h), at);
    GlobalUnlock(h);
    ASSERT_EQ(GlobalReAlloc(h, 4000, 0), h);   // past its room: moves
    EXPECT_NE(GlobalLock(h), at);
    // 4000 is 250 paragraphs of 16 bytes, so rounding leaves it as it is.
    EXPECT_EQ(GlobalSize(h), 4000u);
}

TEST_F(MemoryTest, LockCountsShowInTheFlagsLowByte)
{
    const HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_DISCARDABLE | GMEM_DDESHARE, 10);
    ASSERT_TRUE(h);
    // GMEM_MOVEABLE is not reported back: the result holds just the discardable and share bits,
    // with a zero lock count in the low byte.
    EXPECT_EQ(GlobalFlags(h), UINT(GMEM_DISCARDABLE | GMEM_DDESHARE));
    for (int i = 0; i < 3; ++i) ASSERT_NE(GlobalLock(h), nullptr);
    EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 3u);
    // GlobalUnlock returns the locks that remain, so three locks count down 2, 1, 0.
    EXPECT_EQ(GlobalUnlock(h), 2);
    EXPECT_EQ(GlobalUnlock(h), 1);
    EXPECT_EQ(GlobalUnlock(h), 0);
    EXPECT_EQ(GlobalUnlock(h), 0);   // an extra unlock changes nothing
    EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 0u);

    // The low byte saturates rather than wrapping to a small count.
    for (int i = 0; i < 300; ++i) GlobalLock(h);
    // A count of 300 cut to eight bits would read 44 and look like a lightly locked block; the
    // expected value is the ceiling, 255.
    EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 0xFFu);
    // As many unlocks as locks bring the count back to zero, which the discard below needs because
    // a locked block is not discarded.
    for (int i = 0; i < 300; ++i) GlobalUnlock(h);

    EXPECT_EQ(GlobalDiscard(h), h);
    // Discarding drops the bytes but not the handle: the block keeps its flags, gains
    // GMEM_DISCARDED, has size 0 and cannot be locked.
    EXPECT_EQ(GlobalFlags(h), UINT(GMEM_DISCARDABLE | GMEM_DDESHARE | GMEM_DISCARDED));
    EXPECT_EQ(GlobalSize(h), 0u);
    EXPECT_EQ(GlobalLock(h), nullptr);
    // Reallocating a discarded block brings it back under the same handle.
    ASSERT_EQ(GlobalReAlloc(h, 32, GMEM_MOVEABLE | GMEM_ZEROINIT), h);
    EXPECT_EQ(GlobalSize(h), 32u);
    const BYTE* p = static_cast<BYTE*>(GlobalLock(h));
    ASSERT_NE(p, nullptr);
    // The OR is zero only when both the first and the last byte are zero, so one check covers both
    // ends of the block.
    EXPECT_EQ(p[0] | p[31], 0);
    GlobalUnlock(h);
}

TEST_F(MemoryTest, ModifyChangesOnlyTheFlags)
{
    const HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 48);
    // With GMEM_MODIFY the byte count is ignored: 9999 leaves the size at 48, and just the
    // discardable flag changes.
    ASSERT_EQ(GlobalReAlloc(h, 9999, GMEM_MODIFY | GMEM_DISCARDABLE), h);
    EXPECT_EQ(GlobalSize(h), 48u);
    EXPECT_EQ(GlobalFlags(h), UINT(GMEM_DISCARDABLE));
    // The new flags replace the old ones, so GMEM_MODIFY alone clears the discardable flag. The
    // zero size does not discard the block either.
    ASSERT_EQ(GlobalReAlloc(h, 0, GMEM_MODIFY), h);
    EXPECT_EQ(GlobalFlags(h), 0u);
    // A fixed block is not discarded.
    const HGLOBAL fixed = GlobalAlloc(GMEM_FIXED, 16);
    // The null result reports a refusal, and the size check after it confirms that the fixed block
    // kept its memory.
    EXPECT_FALSE(GlobalDiscard(fixed));
    EXPECT_EQ(GlobalSize(fixed), 16u);
}

TEST_F(MemoryTest, LockedBlockGrowsWithinItsRoomOrFails)
{
    const HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 100);
    BYTE* p = static_cast<BYTE*>(GlobalLock(h));
    ASSERT_NE(p, nullptr);
    // 100 bytes round up to seven paragraphs of 16, or 112 bytes. Filling all of them marks the
    // old contents, so the checks below can find where the growth begins.
    std::memset(p, 0xAB, 112);

    // Within the room: in place, growth zeroed on request.
    ASSERT_EQ(GlobalReAlloc(h, GLOBAL_ROOM_GRANULE, GMEM_ZEROINIT), h);
    // Raises the lock count to 2, and the unlock after it takes it back to 1. The lock behind p
    // stays in force for the refused growth further down.
    EXPECT_EQ(GlobalLock(h), p);
    GlobalUnlock(h);
    EXPECT_EQ(GlobalSize(h), GLOBAL_ROOM_GRANULE);
    EXPECT_EQ(p[111], 0xAB);
    // Zeroing starts at the old rounded size, 112, and not at the 100 bytes first asked for; byte
    // 111 still holds 0xAB.
    EXPECT_EQ(p[112], 0);
    EXPECT_EQ(p[GLOBAL_ROOM_GRANULE - 1], 0);

    // Past it: refused and logged, nothing changed.
    const DWORD freeBefore = GetFreeSpace(0);
    EXPECT_FALSE(GlobalReAlloc(h, GLOBAL_ROOM_GRANULE + 1, GMEM_MOVEABLE));
    EXPECT_EQ(Events(MemoryEventKind::LockedReAllocFailed), 1u);
    EXPECT_EQ(GlobalSize(h), GLOBAL_ROOM_GRANULE);
    // The failed call must not charge the budget, so the free space is compared with the value
    // taken just before it.
    EXPECT_EQ(GetFreeSpace(0), freeBefore);
    EXPECT_EQ(p[0], 0xAB);

    // Unlocked, it moves and keeps its bytes.
    EXPECT_EQ(GlobalUnlock(h), 0);
    ASSERT_EQ(GlobalReAlloc(h, 5000, GMEM_ZEROINIT), h);
    const BYTE* q = static_cast<BYTE*>(GlobalLock(h));
    EXPECT_EQ(q[0], 0xAB);
    // 4999 is the last byte requested; the block itself is rounded up to 5008.
    EXPECT_EQ(q[4999], 0);
    GlobalUnlock(h);

    // Shrinking a locked block is always possible.
    GlobalLock(h);
    // 20 bytes round up to two paragraphs, 32 bytes. The lock taken above survives the call, as
    // the count of 1 shows.
    ASSERT_EQ(GlobalReAlloc(h, 20, 0), h);
    EXPECT_EQ(GlobalSize(h), 32u);
    EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 1u);
}

TEST_F(MemoryTest, FreeingALockedMoveableBlockIsRefused)
{
    const HGLOBAL moveable = GlobalAlloc(GMEM_MOVEABLE, 16);
    const HGLOBAL fixed = GlobalAlloc(GMEM_FIXED, 16);
    GlobalLock(moveable);
    GlobalLock(fixed);
    // GlobalFree returns the handle when it refuses and a null handle when it succeeds, so an
    // EXPECT_FALSE on its result elsewhere means that the block is gone.
    EXPECT_EQ(GlobalFree(moveable), moveable);   // its pointer is in use
    EXPECT_EQ(GlobalSize(moveable), 16u);
    EXPECT_FALSE(GlobalFree(fixed));
    // Both calls are logged, although the fixed block was freed and the moveable one was not: the
    // event tells of the lock, not of a failure.
    EXPECT_EQ(Events(MemoryEventKind::FreeOfLockedBlock), 2u);
    GlobalUnlock(moveable);
    EXPECT_FALSE(GlobalFree(moveable));
}

// ---- Budget and sizes -------------------------------------------------------

TEST_F(MemoryTest, FreeSpaceIsTheBudgetLessWhatIsAllocated)
{
    const DWORD budget = Desktop().memoryBudget;
    EXPECT_EQ(GetFreeSpace(0), budget);
    EXPECT_EQ(GlobalCompact(0), budget);
    // 1000 bytes need 63 paragraphs, 63 x 16 = 1008. The budget is charged with this rounded size,
    // not with the request.
    const HGLOBAL a = GlobalAlloc(GMEM_MOVEABLE, 1000);   // costs 1008
    EXPECT_EQ(GlobalSize(a), 1008u);
    EXPECT_EQ(GetFreeSpace(0), budget - 1008);

    // The rest can be taken exactly, and then not one paragraph more.
    const HGLOBAL rest = GlobalAlloc(GMEM_FIXED, budget - 1008);
    ASSERT_TRUE(rest);
    EXPECT_EQ(GetFreeSpace(0), 0u);
    EXPECT_FALSE(GlobalAlloc(GMEM_FIXED, 1));
    // 1009 rounds to 1024, which is 16 bytes more than the block has, and none are free. The
    // refusal leaves the block at 1008.
    EXPECT_FALSE(GlobalReAlloc(a, 1009, 0));
    EXPECT_EQ(GlobalSize(a), 1008u);

    EXPECT_FALSE(GlobalFree(rest));
    EXPECT_EQ(GetFreeSpace(0), budget - 1008);
    // Going from 1008 to 16 bytes returns 992 to the budget at once, without freeing the block.
    ASSERT_EQ(GlobalReAlloc(a, 16, 0), a);   // shrinking gives back
    EXPECT_EQ(GetFreeSpace(0), budget - 16);
    EXPECT_FALSE(GlobalFree(a));
    EXPECT_EQ(GetFreeSpace(0), budget);
}

// One allocation request and its outcome. A zero size goes with a refused request, but also with a
// moveable block of no bytes, so made tells the two apart.
struct SizeCase {
    const char* what;
    WindowsMode mode;
    UINT flags;
    DWORD bytes;
    bool made;
    DWORD size;   // GlobalSize after
};

// Limits are tested at the last size allowed and one byte beyond. 70000 is 4375 paragraphs and
// stays as it is, while 17 becomes 32. Rounding 0xFFFFFFFF up in 32 bits would wrap to 0, so that
// row expects a refusal rather than an empty block.
constexpr SizeCase SIZE_CASES[] = {
    {"one byte", WindowsMode::Enhanced, GMEM_FIXED, 1, true, 16},
    {"a paragraph", WindowsMode::Enhanced, GMEM_FIXED, 16, true, 16},
    {"past a paragraph", WindowsMode::Enhanced, GMEM_FIXED, 17, true, 32},
    {"past 64 KB", WindowsMode::Enhanced, GMEM_MOVEABLE, 70000, true, 70000},
    {"the largest block", WindowsMode::Enhanced, GMEM_MOVEABLE, GLOBAL_BLOCK_LIMIT, true, GLOBAL_BLOCK_LIMIT},
    {"past the largest", WindowsMode::Enhanced, GMEM_MOVEABLE, GLOBAL_BLOCK_LIMIT + 1, false, 0},
    {"1 MB in real mode", WindowsMode::Real, GMEM_MOVEABLE, GLOBAL_BLOCK_LIMIT_REAL, true, GLOBAL_BLOCK_LIMIT_REAL},
    {"past 1 MB in real mode", WindowsMode::Real, GMEM_MOVEABLE, GLOBAL_BLOCK_LIMIT_REAL + 1, false, 0},
    {"nothing, fixed", WindowsMode::Enhanced, GMEM_FIXED, 0, false, 0},
    {"nothing, moveable: discarded", WindowsMode::Enhanced, GMEM_MOVEABLE, 0, true, 0},
    {"the whole 32-bit range", WindowsMode::Enhanced, GMEM_MOVEABLE, 0xFFFFFFFF, false, 0},
};

TEST_F(MemoryTest, BlockSizesRoundToParagraphsWithinTheModesLimit)
{
    // The largest block must also fit in the budget, or the rows at the limit would be refused for
    // lack of memory instead of showing the limit.
    Desktop().memoryBudget = 32u * 1024 * 1024;
    for (const SizeCase& c : SIZE_CASES) {
        SCOPED_TRACE(c.what);
        Desktop().mode = c.mode;
        const HGLOBAL h = GlobalAlloc(c.flags, c.bytes);
        EXPECT_EQ(bool(h), c.made);
        EXPECT_EQ(GlobalSize(h), c.size);
        // For a refused request c.size is 0, so the same check proves that a failure costs
        // nothing.
        EXPECT_EQ(GetFreeSpace(0), Desktop().memoryBudget - c.size);
        // Returns the memory before the next row, because each row expects to start from the full
        // budget.
        GlobalFree(h);
    }
}

TEST_F(MemoryTest, DiscardableBlocksGiveWayWhenMemoryRunsShort)
{
    // Three blocks of 16 KB leave 16 KB of the 64 KB free. The 32 KB request below is therefore
    // short by exactly one block and must discard one, not two.
    Desktop().memoryBudget = 64 * 1024;
    const HGLOBAL older = GlobalAlloc(GMEM_MOVEABLE | GMEM_DISCARDABLE, 16 * 1024);
    const HGLOBAL newer = GlobalAlloc(GMEM_MOVEABLE | GMEM_DISCARDABLE, 16 * 1024);
    const HGLOBAL held = GlobalAlloc(GMEM_MOVEABLE | GMEM_DISCARDABLE, 16 * 1024);
    GlobalLock(newer);   // the least recently locked goes first
    GlobalUnlock(newer);
    GlobalLock(held);    // a locked block is never discarded

    ASSERT_TRUE(GlobalAlloc(GMEM_FIXED, 32 * 1024));
    // This block was never locked, so it counts as less recently used than newer and is given up
    // first.
    EXPECT_TRUE(GlobalFlags(older) & GMEM_DISCARDED);
    EXPECT_FALSE(GlobalFlags(newer) & GMEM_DISCARDED);
    EXPECT_FALSE(GlobalFlags(held) & GMEM_DISCARDED);

    EXPECT_EQ(GlobalCompact(16 * 1024), 16u * 1024);   // discards newer to find the room
    EXPECT_TRUE(GlobalFlags(newer) & GMEM_DISCARDED);
    // 16 KB are free now and the remaining discardable block is locked, so one paragraph more
    // cannot be found.
    EXPECT_FALSE(GlobalAlloc(GMEM_FIXED, 16 * 1024 + 16));
    EXPECT_FALSE(GlobalFlags(held) & GMEM_DISCARDED);
}

TEST_F(MemoryTest, ConventionalMemoryHasItsOwnBudget)
{
    // Room for exactly two blocks of 32768 bytes, so that a third request fails on this budget
    // while the general one still has plenty left.
    Desktop().dosMemoryBudget = 64 * 1024;
    const DWORD a = GlobalDosAlloc(32768);
    const DWORD b = GlobalDosAlloc(32768);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(GlobalDosAlloc(16), 0u);     // FILMGRAB then falls back to 4096 after a free
    // The high word counts in paragraphs of 16 bytes, so two adjoining 32768-byte blocks lie 2048
    // apart. The low word is the handle, which the lock below uses.
    EXPECT_EQ(HIWORD(b) - HIWORD(a), 32768 / 16);
    // Conventional blocks are charged to the general budget as well as to their own: 2 x 32768 =
    // 65536.
    EXPECT_EQ(GetFreeSpace(0), Desktop().memoryBudget - 65536);

    const BYTE* p = static_cast<BYTE*>(GlobalLock(HGLOBAL(LOWORD(a))));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0] | p[32767], 0);
    GlobalUnlock(HGLOBAL(LOWORD(a)));

    EXPECT_EQ(GlobalDosFree(LOWORD(a)), 0u);
    // GlobalDosFree returns 0 on success and the value passed in on failure, as GlobalFree does
    // with its handle.
    EXPECT_EQ(GlobalDosFree(LOWORD(a)), LOWORD(a));   // already freed
    const DWORD c = GlobalDosAlloc(4096);
    ASSERT_TRUE(c);
    EXPECT_EQ(HIWORD(c), HIWORD(a));                   // first fit reuses the gap
    const HGLOBAL ordinary = GlobalAlloc(GMEM_FIXED, 16);
    EXPECT_EQ(GlobalDosFree(ordinary), UINT(ordinary)); // not conventional memory
}

// ---- Fault injection --------------------------------------------------------

TEST_F(MemoryTest, InjectedFaultsFailTheChosenAllocations)
{
    // Counting starts at this call: the first allocation works, the second fails, and the third
    // works again because the fault strikes once.
    MemoryFailNthAllocation(2);
    const HGLOBAL first = GlobalAlloc(GMEM_MOVEABLE, 16);
    EXPECT_TRUE(first);
    EXPECT_FALSE(GlobalAlloc(GMEM_MOVEABLE, 16));
    EXPECT_TRUE(GlobalAlloc(GMEM_MOVEABLE, 16));

    // The limit applies to the bytes requested, not to the rounded size: 1000 passes although the
    // block takes 1008, and 1001 is refused. It stays in force until MemoryClearFaults.
    MemoryFailAllocationsAbove(1000);
    EXPECT_TRUE(GlobalAlloc(GMEM_MOVEABLE, 1000));
    EXPECT_FALSE(GlobalAlloc(GMEM_MOVEABLE, 1001));
    EXPECT_FALSE(GlobalReAlloc(first, 2000, 0));
    EXPECT_EQ(GlobalSize(first), 16u);                 // the block survives a failed growth
    EXPECT_EQ(GlobalReAlloc(first, 8, 0), first);      // shrinking allocates nothing
    EXPECT_FALSE(LocalAlloc(LMEM_MOVEABLE, 1001));
    EXPECT_FALSE(GlobalDosAlloc(4096));

    MemoryClearFaults();
    EXPECT_TRUE(GlobalAlloc(GMEM_MOVEABLE, 2000));
    MemoryFailNthAllocation(1);
    EXPECT_FALSE(LocalAlloc(LMEM_FIXED, 4));           // local allocations count too
    EXPECT_TRUE(LocalAlloc(LMEM_FIXED, 4));
}

// ---- Handles and the ledger -------------------------------------------------

TEST_F(MemoryTest, FortyThousandBlocksLiveAtOnce)
{
    Desktop().memoryBudget = 16u * 1024 * 1024;
    std::vector<HGLOBAL> blocks;
    // A set keeps one copy of each value, so its size falls below 40000 if two live blocks ever
    // share a handle.
    std::set<WORD> values;
    for (int i = 0; i < 40000; ++i) {
        const HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 16);
        ASSERT_TRUE(h) << i;
        blocks.push_back(h);
        values.insert(h);
    }
    EXPECT_EQ(values.size(), 40000u);
    // No task is bound to the thread here, so the blocks are recorded under the null task.
    EXPECT_EQ(MemoryLedgerCount(HTASK{}), 40000u);
    for (HGLOBAL h : blocks) ASSERT_FALSE(GlobalFree(h));
    EXPECT_EQ(GetFreeSpace(0), Desktop().memoryBudget);
}

TEST_F(MemoryTest, LedgerFindsLeaksDoubleFreesAndStaleHandles)
{
    const HTASK task{WORD(7)};
    // An allocation is recorded under the task bound to the calling thread. The next two blocks
    // belong to this task, and the one made after the unbinding does not.
    TaskBindThread(task);
    const HGLOBAL kept = GlobalAlloc(GMEM_MOVEABLE, 40);
    const HGLOBAL freed = GlobalAlloc(GMEM_MOVEABLE, 24);
    TaskBindThread(HTASK{});
    GlobalAlloc(GMEM_FIXED, 16);   // the system's, not the task's

    ASSERT_FALSE(GlobalFree(freed));
    const auto leaks = MemoryLedgerBlocks(task);
    ASSERT_EQ(leaks.size(), 1u);
    EXPECT_EQ(leaks[0].handle, kept);
    EXPECT_EQ(leaks[0].size, 48u);
    EXPECT_EQ(leaks[0].owner, task);
    // With true the listing is not limited to one owner: it holds kept, which the task owns, and
    // the 16-byte system block.
    EXPECT_EQ(MemoryLedgerBlocks(HTASK{}, true).size(), 2u);

    EXPECT_EQ(GlobalFree(freed), freed);                  // double free: fails, logged
    EXPECT_EQ(GlobalFree(HGLOBAL(WORD(0x5000))), HGLOBAL(WORD(0x5000)));   // never given out
    EXPECT_EQ(GlobalFree(HGLOBAL(WORD(0xE001))), HGLOBAL(WORD(0xE001)));   // a local value
    EXPECT_EQ(GlobalLock(freed), nullptr);                // a stale handle finds nothing
    EXPECT_EQ(GlobalSize(freed), 0u);
    EXPECT_EQ(Events(MemoryEventKind::DoubleFree), 1u);
    // The two come from 0x5000 and 0xE001. The second free of freed is counted apart, as a double
    // free, because that handle was once given out.
    EXPECT_EQ(Events(MemoryEventKind::FreeOfDeadHandle), 2u);
    // One each from GlobalLock and GlobalSize on the freed handle. Another lookup of it above this
    // line would raise the count.
    EXPECT_EQ(Events(MemoryEventKind::UseOfDeadHandle), 2u);
    EXPECT_EQ(GlobalSize(kept), 48u);                     // the live block is untouched

    // The freed value is not given out again soon.
    for (int i = 0; i < 100; ++i) EXPECT_NE(GlobalAlloc(GMEM_MOVEABLE, 16), freed);
}

TEST_F(MemoryTest, TaskExitFreesItsBlocksButNotSharedOrHandedOverOnes)
{
    const HTASK task{WORD(9)};
    TaskBindThread(task);
    const HGLOBAL plain = GlobalAlloc(GMEM_MOVEABLE, 100);
    // GMEM_DDESHARE lets the block outlive its task: at exit it passes to the null owner instead
    // of being freed.
    const HGLOBAL shared = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, 100);
    const HGLOBAL clipboard = GlobalAlloc(GMEM_MOVEABLE, 100);
    GlobalLock(plain);   // even a locked block goes with its task
    // Handing the block to the null task before the exit hooks run is what saves it; it has no
    // share flag.
    ASSERT_TRUE(GlobalSetOwner(clipboard, HTASK{}));
    TaskRunExitHooks(task);
    TaskBindThread(HTASK{});

    EXPECT_EQ(GlobalSize(plain), 0u);
    EXPECT_EQ(GlobalSize(shared), 112u);
    EXPECT_EQ(GlobalSize(clipboard), 112u);
    EXPECT_EQ(GlobalGetOwner(shared), HTASK{});
    EXPECT_EQ(MemoryLedgerCount(task), 0u);
    // Must come after the size check on plain, since that lookup of a dead handle logs the second
    // of the two events expected here.
    const auto events = MemoryLedgerEvents();
    ASSERT_EQ(events.size(), 2u);   // the exit report, then the lookup of the freed handle
    EXPECT_EQ(events[0].kind, MemoryEventKind::FreedAtTaskExit);
    EXPECT_EQ(events[0].handle, plain);
    EXPECT_EQ(events[0].task, task);
    EXPECT_EQ(events[0].size, 112u);
}

TEST_F(MemoryTest, AddressesLeadBackToTheirBlock)
{
    const HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 100);
    const BYTE* p = static_cast<BYTE*>(GlobalLock(h));
    // GlobalHandle returns the handle in both words of its result, and 0 for an address outside
    // the live blocks.
    EXPECT_EQ(GlobalHandle(p), MAKELONG(h, h));
    EXPECT_EQ(LOWORD(GlobalHandle(p + 111)), WORD(h));
    // 100 bytes are rounded to 112, so p + 111 is the last byte of the block and p + 112 is
    // already outside.
    EXPECT_EQ(GlobalHandle(p + 112), 0u);
    // The whole range must lie inside one block: 12 + 100 = 112 ends at its edge, while 12 + 101 =
    // 113 runs over.
    EXPECT_EQ(GlobalFindBlock(p + 12, 100), h);        // exactly to the end
    EXPECT_FALSE(GlobalFindBlock(p + 12, 101));        // one past it
    EXPECT_FALSE(GlobalFindBlock(nullptr, 1));
    const int onStack = 0;
    EXPECT_FALSE(GlobalFindBlock(&onStack, 1));
    GlobalUnlock(h);
    GlobalFree(h);
    EXPECT_FALSE(GlobalFindBlock(p, 1));
}

// ---- Local memory -----------------------------------------------------------

TEST_F(MemoryTest, EachInstanceHasItsOwnSixtyFourKilobyteHeap)
{
    const HINSTANCE a{WORD(100)}, b{WORD(101)};
    HLOCAL big{};
    {
        // While the scope lives, the local calls work on this instance's heap; leaving the block
        // ends it before the next instance gets its turn.
        ModuleDataScope scope(a);
        big = LocalAlloc(LMEM_MOVEABLE, 60000);
        ASSERT_TRUE(big);
        // 60000 + 5536 = 65536 fills the heap to the last byte, so that even one byte more must
        // fail.
        EXPECT_TRUE(LocalAlloc(LMEM_FIXED, 5536));
        EXPECT_FALSE(LocalAlloc(LMEM_FIXED, 1));   // the heap is full
        EXPECT_EQ(LocalCompact(0), 0u);
        EXPECT_EQ(LocalHeapUsed(a), LOCAL_HEAP_BYTES);
    }
    {
        ModuleDataScope scope(b);
        // 65535 rounds up to 65536 and takes the whole heap, which shows that the full heap of the
        // other instance costs this one nothing.
        EXPECT_TRUE(LocalAlloc(LMEM_FIXED, 65535));
        EXPECT_EQ(LocalHeapUsed(b), LOCAL_HEAP_BYTES);
    }
    EXPECT_EQ(MemoryLedgerLocalCount(a), 2u);
    EXPECT_EQ(GetFreeSpace(0), Desktop().memoryBudget);   // local heaps are not global blocks
    LocalHeapDestroy(a);
    EXPECT_EQ(MemoryLedgerLocalCount(a), 0u);
    EXPECT_EQ(LocalSize(big), 0u);
    // Destroying one instance's heap leaves the block of the other in the ledger.
    EXPECT_EQ(MemoryLedgerLocalCount(b), 1u);
}

TEST_F(MemoryTest, LocalBlocksLockMoveAndDiscardAsGlobalOnesDo)
{
    MemorySetMoveUnlocked(true);
    const HLOCAL h = LocalAlloc(LHND | LMEM_DISCARDABLE, 10);
    ASSERT_TRUE(h);
    // Local blocks round to 4 bytes, not to paragraphs: 10 becomes 12. LHND asks for zeroed
    // memory, and the next check finds the added bytes zeroed too.
    EXPECT_EQ(LocalSize(h), 12u);
    BYTE* p = static_cast<BYTE*>(LocalLock(h));
    EXPECT_EQ(p[0] | p[11], 0);
    std::memcpy(p, "local", 6);
    // The lock count sits in the low byte here as well, so one lock adds 1 to the flags.
    EXPECT_EQ(LocalFlags(h), UINT(LMEM_DISCARDABLE | 1));
    EXPECT_EQ(LocalReAlloc(h, 12, 0), h);   // locked: stays
    EXPECT_EQ(LocalLock(h), p);
    EXPECT_EQ(LocalUnlock(h), 1);
    EXPECT_EQ(LocalUnlock(h), 0);
    EXPECT_EQ(LocalUnlock(h), 0);

    EXPECT_EQ(LocalReAlloc(h, 200, LMEM_ZEROINIT), h);   // unlocked: moves
    const BYTE* q = static_cast<BYTE*>(LocalLock(h));
    EXPECT_NE(q, p);
    EXPECT_STREQ(reinterpret_cast<const char*>(q), "local");
    EXPECT_EQ(q[199], 0);
    // An address inside the block leads back to its handle, not just the address of its first
    // byte.
    EXPECT_EQ(LocalHandle(q + 10), h);
    EXPECT_EQ(LocalFree(h), h);   // locked
    LocalUnlock(h);

    EXPECT_EQ(LocalDiscard(h), h);
    EXPECT_EQ(LocalFlags(h), UINT(LMEM_DISCARDABLE | LMEM_DISCARDED));
    EXPECT_EQ(LocalLock(h), nullptr);
    // A discarded block still holds its handle and must be freed like any other. The null result
    // means success; the second call returns the handle because nothing is left to free.
    EXPECT_FALSE(LocalFree(h));
    EXPECT_EQ(LocalFree(h), h);
    EXPECT_EQ(Events(MemoryEventKind::DoubleFree), 1u);
    // With no ModuleDataScope in force, the local calls use the heap of the null instance, and it
    // must be empty again.
    EXPECT_EQ(LocalHeapUsed(HINSTANCE{}), 0u);
}

TEST_F(MemoryTest, LocalReAllocCanBeMadeToReturnANewHandle)
{
    MemorySetLocalReAllocNewHandle(true);
    const HLOCAL h = LocalAlloc(LMEM_MOVEABLE, 8);
    // The lock is kept on purpose: it is what makes the next reallocation return the same handle.
    std::memcpy(LocalLock(h), "handle", 7);
    // A locked block cannot move, so it keeps its handle.
    EXPECT_EQ(LocalReAlloc(h, 8, 0), h);
    LocalUnlock(h);

    const HLOCAL fresh = LocalReAlloc(h, 16, 0);
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh, h);
    EXPECT_EQ(LocalSize(h), 0u);   // the old handle is dead
    EXPECT_EQ(LocalSize(fresh), 16u);
    EXPECT_STREQ(static_cast<const char*>(LocalLock(fresh)), "handle");
    LocalUnlock(fresh);
    // Just the 16 bytes of the new block are charged; the 8 of the old one went back when its
    // handle died.
    EXPECT_EQ(LocalHeapUsed(HINSTANCE{}), 16u);
    EXPECT_EQ(LocalFree(h), h);
    EXPECT_EQ(Events(MemoryEventKind::DoubleFree), 1u);
}

TEST_F(MemoryTest, GlobalAndLocalHandlesDoNotStandForEachOther)
{
    const HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, 16);
    const HLOCAL l = LocalAlloc(LMEM_MOVEABLE, 16);
    EXPECT_EQ(LocalLock(g), nullptr);
    EXPECT_EQ(GlobalLock(l), nullptr);
    // A returned handle means a refusal. The sizes checked below show that neither block was freed
    // through the wrong family of calls.
    EXPECT_EQ(LocalFree(g), g);
    EXPECT_EQ(GlobalFree(l), l);
    EXPECT_EQ(GlobalSize(g), 16u);
    EXPECT_EQ(LocalSize(l), 16u);
}

}  // namespace
