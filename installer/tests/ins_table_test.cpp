// Tests of the installer's growable tables.
#include "ins_fixture.h"
#include "kernel/memory.h"

using namespace nxins;

// Checks that a table of fixed-size elements grows by the given step, keeps its content when its
// memory block moves or a grow is refused, and has a bounded capacity. The tests share table_,
// which TearDown frees before the base class shuts down.
class InsTableTest : public InsTest {
protected:
    void TearDown() override
    {
        InsTableFree(table_);
        InsTest::TearDown();
    }
    InsTable table_{};
};

TEST_F(InsTableTest, GrowingKeepsTheElementsAndZeroesTheNewOnes)
{
    ASSERT_TRUE(InsTableGrow(table_, 4, 10));
    EXPECT_EQ(table_.capacity, 4);
    EXPECT_EQ(table_.count, 0);
    for (int i = 0; i < 4; ++i) static_cast<BYTE*>(InsTableAppend(table_, 4, 10))[0] = BYTE(i + 1);
    MemorySetMoveUnlocked(true);  // other blocks move about; the table's pointer follows its block
    // The table is full at 4, so this append grows it to 8 elements of 10 bytes: bytes 0 to 39
    // must survive and 40 to 79 must be zero.
    BYTE* fifth = static_cast<BYTE*>(InsTableAppend(table_, 4, 10));
    ASSERT_NE(fifth, nullptr);
    EXPECT_EQ(table_.capacity, 8);
    EXPECT_EQ(table_.count, 5);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(static_cast<BYTE*>(table_.pointer)[i * 10], i + 1);
    for (int i = 40; i < 80; ++i) EXPECT_EQ(static_cast<BYTE*>(table_.pointer)[i], 0) << i;
    EXPECT_GE(GlobalSize(table_.handle), 80u);
    MemorySetMoveUnlocked(false);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(InsTableTest, TheCapacityStaysBelow65535)
{
    ASSERT_TRUE(InsTableGrow(table_, 65534, 1));
    // One more would make 65535, so the grow is refused and the capacity stays.
    EXPECT_FALSE(InsTableGrow(table_, 1, 1));
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "Fatal error: Memory allocation failed while d-array exceeds 64K");
    EXPECT_EQ(table_.capacity, 65534);
    EXPECT_TRUE(Posted(WM_CLOSE));
}

TEST_F(InsTableTest, ARefusedGrowKeepsTheTable)
{
    ASSERT_TRUE(InsTableGrow(table_, 2, 160));
    static_cast<BYTE*>(InsTableAppend(table_, 2, 160))[0] = 0x5A;
    // Makes the next allocation fail, which is the one the grow below needs.
    MemoryFailNthAllocation(1);
    EXPECT_FALSE(InsTableGrow(table_, 16, 160));
    MemoryClearFaults();
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "Fatal error: Memory allocation failed while extending d-array");
    EXPECT_EQ(table_.capacity, 2);
    ASSERT_NE(table_.pointer, nullptr);
    EXPECT_EQ(static_cast<BYTE*>(table_.pointer)[0], 0x5A);
}
