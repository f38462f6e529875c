// Handle kinds and the handle table.
#include <gtest/gtest.h>

#include "handle_space.h"

namespace {

// Checks that handle types are distinct 16-bit values, and that HandleSpace numbers its entries by
// a counter that passes over freed values until it wraps. The table tests depend on call order:
// each expected value follows from the inserts and removals before it.
TEST(HandleTypes, PackAndConvertAsSixteenBitValues)
{
    HWND w{WORD(0x1234)};
    HDC dc{WORD(0xBEEF)};
    // The first argument is the low word: 0x1234 below 0xBEEF gives 0xBEEF1234.
    EXPECT_EQ(MAKELONG(w, dc), 0xBEEF1234u);
    EXPECT_EQ(HWND(LOWORD(MAKELPARAM(w, dc))), w);
    HBRUSH brush{WORD(7)};
    HGDIOBJ any = brush;  // a brush is a GDI object
    EXPECT_EQ(HBRUSH(any), brush);
    HWND none = 0;
    EXPECT_FALSE(none);
    static_assert(!std::is_convertible_v<HWND, HDC>);
    static_assert(!std::is_convertible_v<WORD, HWND>);
    static_assert(std::is_convertible_v<HPEN, HGDIOBJ>);
    static_assert(sizeof(HWND) == 2 && sizeof(UINT) == 2 && sizeof(LPARAM) == 8);
}

TEST(HandleSpace, FreedValuesAreNotReusedUntilTheCounterWraps)
{
    HandleSpace<int> table(1, 4);
    const WORD a = table.Insert(std::make_unique<int>(1));
    const WORD b = table.Insert(std::make_unique<int>(2));
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    ASSERT_TRUE(table.Remove(a));
    EXPECT_EQ(table.Find(a), nullptr);         // stale handle finds nothing
    EXPECT_FALSE(table.Remove(a));             // and cannot be freed twice
    // The last value given was 2, so the counter goes on to 3 although 1 is free.
    EXPECT_EQ(table.Insert(std::make_unique<int>(3)), 3);
    EXPECT_EQ(table.Insert(std::make_unique<int>(4)), 4);
    EXPECT_EQ(table.Insert(std::make_unique<int>(5)), 1);  // wrapped: 1 is free again
    // A full table answers 0, which is outside the range 1 to 4 and so cannot be mistaken for an
    // entry.
    EXPECT_EQ(table.Insert(std::make_unique<int>(6)), 0);  // all four taken
    EXPECT_EQ(table.Count(), 4u);
    EXPECT_EQ(*table.Find(2), 2);
    EXPECT_EQ(table.Find(0), nullptr);
    EXPECT_EQ(table.Find(0xFFFF), nullptr);
}

TEST(HandleSpace, ValuesListTheLiveOnesInOrder)
{
    HandleSpace<int> table(5, 9);
    for (int i = 0; i < 5; ++i) table.Insert(std::make_unique<int>(i));  // 5 to 9
    table.Remove(6);
    table.Remove(9);
    EXPECT_EQ(table.Values(), (std::vector<WORD>{5, 7, 8}));
    EXPECT_EQ(table.Insert(std::make_unique<int>(10)), 6);  // wrapped to the first free value
    EXPECT_EQ(table.Values(), (std::vector<WORD>{5, 6, 7, 8}));
    EXPECT_EQ(table.Count(), 4u);
    table.Clear();
    EXPECT_TRUE(table.Values().empty());
    // Clear also restarts the numbering: the last value given was 6, yet the next is 5, not 7.
    EXPECT_EQ(table.Insert(std::make_unique<int>(11)), 5);
    EXPECT_EQ(table.Values(), std::vector<WORD>{5});
}

}  // namespace
