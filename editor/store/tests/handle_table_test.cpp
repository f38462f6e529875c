// Tests of the handle tables: slot numbering, records moving on release,
// slot-map growth and the shared lock with its count.
#include <cstring>

#include "desktop_fixture.h"
#include "store.h"
#include "kernel/memory.h"

using namespace fotrel;

namespace {

class HandleTableTest : public DesktopTest {
protected:
    void TearDown() override
    {
        if (table_) TableDestroy(table_);
        DesktopTest::TearDown();
    }
    HandleTable Make(WORD recordSize, WORD slots)
    {
        table_ = TableCreate(4097, recordSize, slots);
        return table_;
    }
    // Writes a tag into the record of slot.
    void Tag(int16_t slot, DWORD value)
    {
        BYTE* p = TableLock(table_, slot);
        ASSERT_NE(p, nullptr) << "slot " << slot;
        std::memcpy(p, &value, sizeof(value));
        TableUnlock(table_);
    }
    DWORD TagOf(int16_t slot)
    {
        BYTE* p = TableLock(table_, slot);
        if (!p) return 0xDEADDEAD;
        DWORD v;
        std::memcpy(&v, p, sizeof(v));
        TableUnlock(table_);
        return v;
    }
    TableHeader Header()
    {
        TableHeader h{};
        if (void* p = LocalLock(table_)) {
            std::memcpy(&h, p, sizeof(h));
            LocalUnlock(table_);
        }
        return h;
    }
    HandleTable table_{};
};

TEST_F(HandleTableTest, FirstAllocIsReservedSlotZeroThenOne)
{
    HandleTable t = Make(184, 64);
    ASSERT_TRUE(t);
    EXPECT_EQ(TableList(t, nullptr), 0);
    EXPECT_EQ(TableAlloc(&table_), 0);
    EXPECT_EQ(TableList(table_, nullptr), 0);   // slot 0 is never listed
    EXPECT_EQ(TableAlloc(&table_), 1);
    EXPECT_EQ(TableRelease(table_, 0), 0);      // the reserved slot stays taken
    EXPECT_EQ(TableAlloc(&table_), 2);
}

TEST_F(HandleTableTest, ReleaseMovesLaterRecordsDownAndKeepsTheirIndices)
{
    Make(60, 80);
    ASSERT_EQ(TableAlloc(&table_), 0);
    for (int16_t s = 1; s <= 3; ++s) {
        ASSERT_EQ(TableAlloc(&table_), s);
        Tag(s, 1000u + s);
    }
    EXPECT_EQ(TableRelease(table_, 2), 1);
    EXPECT_EQ(TableRelease(table_, 2), 0);      // already free
    EXPECT_EQ(TagOf(3), 1003u);
    EXPECT_EQ(TagOf(1), 1001u);
    EXPECT_EQ(TableLock(table_, 2), nullptr);
    EXPECT_EQ(Header().usedCount, 3);           // slot 0, 1 and 3
    int16_t ids[8] = {};
    ASSERT_EQ(TableList(table_, ids), 2);
    EXPECT_EQ(ids[0], 1);
    EXPECT_EQ(ids[1], 3);
    // The lowest free slot comes back, zero-filled.
    EXPECT_EQ(TableAlloc(&table_), 2);
    EXPECT_EQ(TagOf(2), 0u);
    EXPECT_EQ(TagOf(3), 1003u);
}

TEST_F(HandleTableTest, SlotMapGrowsByTenWhenFull)
{
    MemorySetLocalReAllocNewHandle(true);
    Make(184, 64);
    for (int16_t s = 0; s < 64; ++s) ASSERT_EQ(TableAlloc(&table_), s);
    const HandleTable before = table_;
    ASSERT_EQ(TableAlloc(&table_), 64);
    EXPECT_NE(table_, before);                  // the grown map has a new handle, stored back
    EXPECT_EQ(Header().slotCount, 74);
    for (int16_t s = 1; s <= 64; ++s) Tag(s, DWORD(s));
    for (int16_t s = 1; s <= 64; ++s) EXPECT_EQ(TagOf(s), DWORD(s));
    MemorySetLocalReAllocNewHandle(false);
}

TEST_F(HandleTableTest, NestedLocksShareOneSystemLock)
{
    Make(198, 64);
    ASSERT_EQ(TableAlloc(&table_), 0);
    ASSERT_EQ(TableAlloc(&table_), 1);
    BYTE* a = TableLock(table_, 1);
    BYTE* b = TableLock(table_, 1);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(Header().lockCount, 2);
    EXPECT_EQ(GlobalFlags(Header().recordBlock) & GMEM_LOCKCOUNT, 1u);
    EXPECT_EQ(TableUnlock(table_), 1);
    EXPECT_NE(Header().cachedPointer, nullptr);   // still locked for the outer user
    EXPECT_EQ(TableUnlock(table_), 1);
    EXPECT_EQ(Header().lockCount, 0);
    EXPECT_EQ(Header().cachedPointer, nullptr);
    EXPECT_EQ(GlobalFlags(Header().recordBlock) & GMEM_LOCKCOUNT, 0u);
    EXPECT_EQ(TableUnlock(table_), 0);            // one unlock too many
    EXPECT_EQ(Header().lockCount, 0);
}

// While a record is locked the table keeps its own local block locked too,
// so that nested locks cost no heap calls. Every other call lets go of that
// first: a slot map that grows may move, a release or a destroy works as
// without the lock, and the counts come back to zero.
TEST_F(HandleTableTest, AllocReleaseAndDestroyWhileARecordIsLockedKeepTheCountsRight)
{
    MemorySetMoveUnlocked(true);
    Make(184, 4);
    ASSERT_EQ(TableAlloc(&table_), 0);
    for (int16_t s = 1; s <= 3; ++s) {
        ASSERT_EQ(TableAlloc(&table_), s);
        Tag(s, DWORD(s * 11));
    }
    const auto localLocks = [&] { return LocalFlags(table_) & LMEM_LOCKCOUNT; };
    const auto recordLocks = [&] { return GlobalFlags(Header().recordBlock) & GMEM_LOCKCOUNT; };
    EXPECT_EQ(localLocks(), 0u);

    BYTE* outer = TableLock(table_, 1);
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(localLocks(), 1u) << "the header is held while the record is locked";
    EXPECT_EQ(TableLock(table_, 1), outer);
    EXPECT_EQ(TableLock(table_, 9), nullptr) << "a bad slot is refused on the held path too";
    EXPECT_EQ(Header().lockCount, 2);
    EXPECT_EQ(TableUnlock(table_), 1);

    // The map is full: it grows, its block may move and get a new handle.
    ASSERT_EQ(TableAlloc(&table_), 4);
    EXPECT_EQ(localLocks(), 0u);
    EXPECT_EQ(TagOf(3), 33u);
    EXPECT_EQ(Header().lockCount, 1) << "the outer lock still counts";
    BYTE* again = TableLock(table_, 2);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(TableRelease(table_, 1), 1);
    EXPECT_EQ(localLocks(), 0u);
    EXPECT_EQ(TagOf(2), 22u);
    EXPECT_EQ(TagOf(3), 33u);
    TableUnlock(table_);
    TableUnlock(table_);
    EXPECT_EQ(Header().lockCount, 0);
    EXPECT_EQ(Header().cachedPointer, nullptr);
    EXPECT_EQ(recordLocks(), 0u);
    EXPECT_EQ(localLocks(), 0u);

    // A table destroyed while locked leaves nothing behind for the next one.
    ASSERT_NE(TableLock(table_, 2), nullptr);
    TableDestroy(table_);
    Make(184, 4);
    ASSERT_EQ(TableAlloc(&table_), 0);
    ASSERT_EQ(TableAlloc(&table_), 1);
    Tag(1, 5);
    EXPECT_EQ(TagOf(1), 5u);
    EXPECT_EQ(Header().lockCount, 0);
    EXPECT_EQ(localLocks(), 0u);
    MemorySetMoveUnlocked(false);
}

TEST_F(HandleTableTest, BadSlotsAndFailedAllocations)
{
    Make(184, 4);
    ASSERT_EQ(TableAlloc(&table_), 0);
    EXPECT_EQ(TableLock(table_, 0) != nullptr, true);   // slot 0 may be locked
    TableUnlock(table_);
    for (int16_t bad : {int16_t(-1), int16_t(1), int16_t(4), int16_t(100)}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(TableLock(table_, bad), nullptr);
        EXPECT_EQ(TableRelease(table_, bad), 0);
    }
    EXPECT_EQ(TableList(HandleTable{}, nullptr), -1);
    MemoryFailNthAllocation(1);
    EXPECT_EQ(TableAlloc(&table_), -1);
    MemoryClearFaults();
    EXPECT_EQ(TableAlloc(&table_), 1);
}

TEST_F(HandleTableTest, RecordsSurviveBlockMovesBetweenLocks)
{
    MemorySetMoveUnlocked(true);
    Make(184, 8);
    ASSERT_EQ(TableAlloc(&table_), 0);
    for (int16_t s = 1; s <= 20; ++s) {
        ASSERT_EQ(TableAlloc(&table_), s);
        Tag(s, DWORD(s * 7));
    }
    for (int16_t s = 2; s <= 20; s = int16_t(s + 3)) ASSERT_EQ(TableRelease(table_, s), 1);
    for (int16_t s = 1; s <= 20; ++s) {
        SCOPED_TRACE(s);
        if ((s - 2) % 3 == 0 && s >= 2) EXPECT_EQ(TableLock(table_, s), nullptr);
        else EXPECT_EQ(TagOf(s), DWORD(s * 7));
    }
    MemorySetMoveUnlocked(false);
}

}  // namespace
