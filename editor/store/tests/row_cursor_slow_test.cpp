// Large images through the store: 32000 rows, and rows of 32000 bytes, in
// memory and on disk, walked forward, backward and in windows.
#include <cstring>

#include "store_fixture.h"

using namespace fotrel;

namespace {

// Fills images near the size limits with a pattern computed from row and column, so no second copy
// of the image is needed for comparison. Each test creates a buffer and passes it to FillAndCheck,
// which writes it top to bottom, reads it bottom to top and then slides a three-row window down
// it. Only sampled bytes are written and compared.
class LargeImageTest : public StoreTest {
protected:
    void Configure(DesktopConfig& c) override { c.memoryBudget = 64u * 1024 * 1024; }

    // The row >> 8 term separates rows 256 apart, which row * 31 alone would give the same byte:
    // Value(0, 0) is 0, Value(256, 0) is 1.
    static BYTE Value(WORD row, WORD x) { return BYTE(row * 31 + x * 7 + (row >> 8)); }

    void FillAndCheck(int16_t b)
    {
        const WORD h = WORD(BufGetInfo(b, BI_HEIGHT));
        const WORD bytes = WORD(BufGetInfo(b, BI_ROW_BYTES));
        {
            RowScope out(b, 0, ROW_WRITE);
            ASSERT_EQ(out.Result(), 1);
            for (WORD r = 0; r < h; ++r) {
                auto row = out.Next();
                ASSERT_FALSE(row.empty()) << r;
                // A row of 32000 bytes is sampled in steps of 501, which gives 64 bytes; the last
                // byte need not fall on a step, so it is written separately.
                for (WORD x = 0; x < bytes; x = WORD(x + 1 + (bytes >> 6))) row[x] = Value(r, x);
                row[bytes - 1] = Value(r, WORD(bytes - 1));
            }
            ASSERT_EQ(out.End(), 1);
        }
        {
            RowScope in(b, int16_t(h - 1), ROW_READ);
            for (int r = h - 1; r >= 0; --r) {
                auto row = in.Prev();
                ASSERT_FALSE(row.empty()) << r;
                ASSERT_EQ(row[0], Value(WORD(r), 0)) << r;
                ASSERT_EQ(row[bytes - 1], Value(WORD(r), WORD(bytes - 1))) << r;
            }
            EXPECT_TRUE(in.Prev().empty());
        }
        RowWindow w{};
        ASSERT_EQ(RowWindowBegin(b, 0, 3, ROW_READ, &w), 1);
        BYTE* rows[3];
        WORD top = 0;
        while (RowWindowNext(&w, rows) == 1) {
            ASSERT_EQ(rows[2][0], Value(WORD(top + 2), 0)) << top;
            ++top;
        }
        // Any result but 1 ends the loop, so the count proves the walk was complete: 32000 rows
        // give 31998 windows.
        EXPECT_EQ(top, h - 2);
        RowWindowEnd(&w);
    }
};

TEST_F(LargeImageTest, TallImagesInMemoryAndOnDisk)
{
    for (int16_t option : {int16_t(BUF_MEMORY_ONLY), int16_t(BUF_SWAP_ONLY)}) {
        SCOPED_TRACE(option);
        const int16_t b = BufCreate(24, 100, 32000, 1, 4, option);
        ASSERT_GE(b, 1);
        FillAndCheck(b);
        BufFree(b);
    }
    EXPECT_EQ(BufCreate(8, 10, 32001, 1, 4, 0), ERR_HEIGHT_TOO_LARGE);
}

TEST_F(LargeImageTest, WideRowsInMemoryAndOnDisk)
{
    for (int16_t option : {int16_t(BUF_MEMORY_ONLY), int16_t(BUF_SWAP_ONLY)}) {
        SCOPED_TRACE(option);
        const int16_t b = BufCreate(8, 32000, 600, 1, 4, option);
        ASSERT_GE(b, 1);
        // On disk a block is exactly one row here.
        EXPECT_EQ(WORD(BufGetInfo(b, BI_BLOCK_SIZE)), option == BUF_SWAP_ONLY ? 32000 : 32768);
        FillAndCheck(b);
        BufFree(b);
    }
}

TEST_F(LargeImageTest, VeryLargeBufferTakesTenMegabyteChunks)
{
    // 24-bit 5400 x 1100: 17.8 MB of blocks.
    const int16_t b = BufCreate(24, 5400, 1100, 1, 4, BUF_MEMORY_ONLY);
    ASSERT_GE(b, 1);
    const ImageBuffer* rec = BufLockRecord(b);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->blocksPerChunk, 640);
    EXPECT_EQ(rec->chunkCount, 2);
    BufUnlockRecord(b);
    FillAndCheck(b);
}

}  // namespace
