// Tests of the buffer operations: rectangle copy and paste, copy and fill,
// gray and RGB conversion, moving storage and the Paste Into clip.
#include <cstring>

#include "kernel/memory.h"
#include "store_fixture.h"

using namespace fotrel;

namespace {

// Small 8-bit and 24-bit buffers go through one buffer operation at a time, and pixels read back
// show which source byte landed where. Pattern derives its bytes from the coordinates, so a test
// computes the expected value from x and y instead of keeping a second copy. Pixel reads one byte
// through a fresh read cursor. The fill type, allocation limits, drive faults, port log and
// command id are shared state outside the buffers, so a test that changes one of them puts it back
// before a step that needs normal behaviour.
class BufOpsTest : public StoreTest {
protected:
    // A gray buffer whose pixel (x, y) is (x + 7 * y) & 0xFF.
    int16_t Pattern(int16_t w, int16_t h, int16_t option = 0)
    {
        // Values wrap at 256 and can repeat: (7, 0) and (0, 1) both hold 7. A shift by one row or
        // one column still changes the value.
        const int16_t b = BufCreate(8, w, h, 1, 4, option);
        EXPECT_GE(b, 1);
        RowScope out(b, 0, ROW_WRITE);
        for (int y = 0; y < h; ++y) {
            auto row = out.Next();
            for (int x = 0; x < w; ++x) row[x] = BYTE(x + 7 * y);
        }
        // End can report a write that failed late, so it is checked here and not discovered as
        // wrong pixels later. EXPECT is used because a fatal ASSERT cannot return from a function
        // that has a result.
        EXPECT_EQ(out.End(), 1);
        return b;
    }
    BYTE Pixel(int16_t b, int x, int y)
    {
        // The cursor starts at row y, so the first Next gives that row. A cursor without a row
        // yields 0, the same as a black pixel.
        RowScope in(b, int16_t(y), ROW_READ);
        auto row = in.Next();
        return row.empty() ? 0 : row[x];
    }
};

TEST_F(BufOpsTest, CopyRectOverTheTopLeftCornerFillsWithWhite)
{
    const int16_t src = Pattern(100, 100);
    const int16_t dst = BufCopyRect(src, 0, -10, -10, 20, 20);
    ASSERT_GE(dst, 1);
    EXPECT_EQ(BufGetInfo(dst, BI_WIDTH), 20);
    EXPECT_EQ(BufGetInfo(dst, BI_HEIGHT), 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            // The rectangle starts ten pixels left of and above the source, so destination (x, y)
            // shows source (x - 10, y - 10). Destination (19, 19) is source (9, 9), 9 + 63 = 72,
            // while x = 9 lies outside and is 255.
            const BYTE want = x >= 10 && y >= 10 ? BYTE(x - 10 + 7 * (y - 10)) : 255;
            ASSERT_EQ(Pixel(dst, x, y), want) << x << "," << y;
        }
}

TEST_F(BufOpsTest, CopyRectFillValueFollowsTheIndexedType)
{
    const int16_t src = Pattern(10, 10);
    struct Case { int16_t type; BYTE fill; };
    // The rectangle at (50, 50) misses the 10 x 10 source, so the pixel read can only be the fill
    // value chosen by the type.
    for (const Case c : {Case{4, 1}, Case{5, 15}, Case{7, 15}, Case{6, 7}, Case{3, 255}, Case{1, 255}}) {
        SCOPED_TRACE(c.type);
        BufSetFillImageType(c.type);
        const int16_t dst = BufCopyRect(src, 0, 50, 50, 4, 4);   // wholly outside
        ASSERT_GE(dst, 1);
        EXPECT_EQ(Pixel(dst, 3, 3), c.fill);
        BufFree(dst);
    }
    // The type is a setting of the store, not an argument of the copy, and would carry over to
    // later copies.
    BufSetFillImageType(0);
    EXPECT_EQ(BufCopyRect(0, 0, 0, 0, 4, 4), ERR_BAD_INDEX);
}

TEST_F(BufOpsTest, CopyRectOf24BitInsideTheSource)
{
    const int16_t src = BufCreate(24, 8, 8, 1, 4, 0);
    {
        RowScope out(src, 0, ROW_WRITE);
        for (int y = 0; y < 8; ++y) {
            auto row = out.Next();
            // Bytes run from 0 to 191 without repeating, so a value names exactly one source byte.
            for (int x = 0; x < 24; ++x) row[x] = BYTE(y * 24 + x);
        }
    }
    // Column 2 starts at byte 6 because a pixel has three bytes. The first copied byte is 3 * 24 +
    // 6 = 78, and byte 8 ends the third pixel at 86.
    const int16_t dst = BufCopyRect(src, 0, 2, 3, 3, 2);
    ASSERT_GE(dst, 1);
    RowScope in(dst, 0, ROW_READ);
    auto row = in.Next();
    EXPECT_EQ(row[0], 3 * 24 + 6);
    EXPECT_EQ(row[8], 3 * 24 + 14);
    EXPECT_EQ(in.Next()[0], 4 * 24 + 6);
}

TEST_F(BufOpsTest, PasteRectClipsBothSides)
{
    const int16_t src = Pattern(30, 30);
    const int16_t dst = BufCreate(8, 20, 20, 1, 4, 0);
    ASSERT_EQ(BufFill(dst, 0), 1);
    // Five columns fall left of the destination, so columns 0 to 4 take source columns 8 to 12,
    // and rows 2 to 11 take source rows 4 to 13.
    EXPECT_EQ(BufPasteRect(dst, -5, 2, src, 3, 4, 10, 10), 1);
    // The source from srcX + 5 lands at destination x 0.
    EXPECT_EQ(Pixel(dst, 0, 2), BYTE(8 + 7 * 4));
    EXPECT_EQ(Pixel(dst, 4, 2), BYTE(12 + 7 * 4));
    EXPECT_EQ(Pixel(dst, 5, 2), 0);
    EXPECT_EQ(Pixel(dst, 0, 11), BYTE(8 + 7 * 13));
    EXPECT_EQ(Pixel(dst, 0, 12), 0);
    // Nothing to do, still 1.
    EXPECT_EQ(BufPasteRect(dst, 20, 0, src, 0, 0, 5, 5), 1);
    EXPECT_EQ(BufPasteRect(dst, 0, 0, src, -1, 0, 5, 5), 1);
    EXPECT_EQ(BufPasteRect(dst, 0, 0, src, 30, 0, 5, 5), 1);
    // Only 5 x 5 pixels fit from (15, 15), so the last one comes from source (4, 4) and is 32.
    EXPECT_EQ(BufPasteRect(dst, 15, 15, src, 0, 0, 100, 100), 1);
    EXPECT_EQ(Pixel(dst, 19, 19), BYTE(4 + 7 * 4));
}

TEST_F(BufOpsTest, CopyTakesTheCommonRowsAndBytes)
{
    const int16_t src = Pattern(50, 40);
    const int16_t dst = BufCreate(8, 60, 20, 1, 4, BUF_SWAP_ONLY);
    ASSERT_GE(dst, 1);
    ASSERT_EQ(BufFill(dst, 9), 1);
    // The destination comes first. Twenty rows are common to both. Source rows are padded from 50
    // to 52 bytes, so the unchanged byte is looked for at 55, well clear of the padding.
    EXPECT_EQ(BufCopy(dst, src), 1);
    EXPECT_EQ(Pixel(dst, 49, 19), BYTE(49 + 7 * 19));
    EXPECT_EQ(Pixel(dst, 55, 19), 9);   // bytes beyond the source's rows stay
    EXPECT_EQ(BufCopy(0, src), ERR_BAD_INDEX);
    EXPECT_EQ(BufFill(0, 1), ERR_BAD_INDEX);
}

TEST_F(BufOpsTest, GrayAndRgbConversions)
{
    const int16_t rgb = BufCreate(24, 4, 1, 1, 4, 0);
    {
        RowScope out(rgb, 0, ROW_WRITE);
        const BYTE px[] = {255, 255, 255, 1, 1, 1, 0, 0, 3, 100, 50, 25};
        std::memcpy(out.Next().data(), px, sizeof(px));
    }
    // A nonzero second argument frees the source once the conversion has succeeded.
    const int16_t gray = BufRgbToGray(rgb, 1);
    ASSERT_GE(gray, 1);
    EXPECT_EQ(BufGetInfo(rgb, BI_WIDTH), ERR_INVALID_PARAMETER);   // the source was freed
    EXPECT_EQ(BufGetInfo(gray, BI_BITS), 8);
    RowScope in(gray, 0, ROW_READ);
    auto g = in.Next();
    EXPECT_EQ(g[0], 255);
    EXPECT_EQ(g[1], 1);
    EXPECT_EQ(g[2], 0);
    // The weights add up to 100, so equal channels keep their value. Here 3000 + 2950 + 275 = 6225
    // gives 62, the fraction being dropped.
    EXPECT_EQ(g[3], (30 * 100 + 59 * 50 + 11 * 25) / 100);
    in.End();
    const int16_t back = BufGrayToRgb(gray, 0);
    ASSERT_GE(back, 1);
    RowScope in2(back, 0, ROW_READ);
    auto c = in2.Next();
    EXPECT_EQ(c[3], 1);
    EXPECT_EQ(c[4], 1);
    EXPECT_EQ(c[5], 1);
    EXPECT_GE(BufGetInfo(gray, BI_WIDTH), 1);   // kept when not asked to free
}

TEST_F(BufOpsTest, ConversionFailureKeepsTheSource)
{
    // 100,000 bytes need several blocks. A buffer of one block would stay in memory and never meet
    // the read fault.
    const int16_t src = Pattern(100, 1000, BUF_SWAP_ONLY);
    DosDriveControls('C').readFailAt = 0;
    EXPECT_LT(BufRgbToGray(src, 1), 0);
    DosDriveControls('C').readFailAt = -1;
    EXPECT_EQ(Pixel(src, 3, 999), BYTE(3 + 7 * 999));
}

TEST_F(BufOpsTest, MoveStorageBetweenMemoryAndDisk)
{
    const int16_t mem = Pattern(100, 1000);
    ASSERT_EQ(BufGetInfo(mem, BI_STORAGE), STORAGE_MEMORY);
    // Set before the move to show that the new buffer inherits the flag.
    BufSetModified(mem, 11, 1);
    EXPECT_EQ(BufMoveStorage(mem, 2, 0), mem);
    // A real move makes a new buffer and returns its index; a move with nothing to do returns the
    // index it was given. The last argument asks for the old buffer to be freed.
    const int16_t disk = BufMoveStorage(mem, 1, 1);
    ASSERT_NE(disk, mem);
    EXPECT_EQ(BufGetInfo(disk, BI_STORAGE), STORAGE_SWAP);
    EXPECT_EQ(BufGetInfo(disk, BI_MODIFIED), 1);
    EXPECT_EQ(BufGetInfo(mem, BI_WIDTH), ERR_INVALID_PARAMETER);
    EXPECT_EQ(Pixel(disk, 99, 999), BYTE(99 + 7 * 999));
    EXPECT_EQ(BufMoveStorage(disk, 1, 0), disk);
    BufSetShareMark(disk, SHARE_MARK);
    EXPECT_EQ(BufMoveStorage(disk, 2, 1), disk);   // a helper holds row pointers
    BufSetShareMark(disk, 0);
    const int16_t back = BufEnsureMemory(HWND{}, disk, 1);
    ASSERT_NE(back, disk);
    EXPECT_EQ(BufGetInfo(back, BI_STORAGE), STORAGE_MEMORY);
    EXPECT_EQ(Pixel(back, 50, 500), BYTE(50 + 7 * 500));
    EXPECT_EQ(BufEnsureMemory(HWND{}, back, 1), back);
    EXPECT_EQ(BufSetShareMark(0, 1), ERR_BAD_INDEX);
}

TEST_F(BufOpsTest, EnsureMemoryWithNoMemoryKeepsTheBuffer)
{
    const int16_t disk = Pattern(100, 1000, BUF_SWAP_ONLY);
    // The limit is below the 100,000 bytes of pixels. The caller gets its old index back and the
    // buffer survives, although freeing was requested.
    MemoryFailAllocationsAbove(60000);
    EXPECT_EQ(BufEnsureMemory(HWND{}, disk, 1), disk);
    MemoryClearFaults();
    EXPECT_EQ(Pixel(disk, 1, 1), 8);
    EXPECT_FALSE(Store().swapCancelled);
}

TEST_F(BufOpsTest, TheWaitCursorShowsForNewBuffersAndLoopsOverMoreThan128By128)
{
    RecordStorePort();
    StorePortLog& log = PortLog();
    struct Case {
        const char* what;
        int16_t width, height;
        bool stroke;
        int shown;
    } const cases[] = {
        {"129 rows of 129 bytes", 129, 129, false, 1},
        {"rows of 128 bytes", 128, 400, false, 0},
        {"128 rows", 400, 128, false, 0},
        {"during a paint stroke", 400, 400, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int16_t b = BufCreate(8, c.width, c.height, 1, 1, 0);
        ASSERT_GE(b, 1);
        log.paintStroke = c.stroke;
        // Creating the buffer showed a wait of its own, so the counts restart here.
        log.waitsShown = log.waitsEnded = 0;
        EXPECT_EQ(BufFill(b, 9), 1);
        EXPECT_EQ(log.waitsShown, c.shown) << "fill";
        log.waitsShown = 0;
        const int16_t part = BufCopyRect(b, 0, 0, 0, c.width, c.height);
        ASSERT_GE(part, 1);
        // The copy makes its buffer under the wait cursor too.
        EXPECT_EQ(log.waitsShown, 1 + c.shown) << "rectangle copy";
        // waitsShown was cleared after the fill but waitsEnded was not, so the fill's end is still
        // counted: 129 x 129 gives 2 shown and 3 ended.
        EXPECT_EQ(log.waitsEnded, log.waitsShown + c.shown) << "every wait ends";
        BufFree(part);
        BufFree(b);
        log.paintStroke = false;
    }
    // Storage is chosen under the wait cursor; each swap-file candidate shows it as well.
    log.waitsShown = log.waitsEnded = 0;
    const int16_t row = BufCreate(8, 400, 1, 1, 4, BUF_WHITE_ROW);
    EXPECT_EQ(log.waitsShown, 0) << "a one-row buffer is made at once";
    const int16_t disk = BufCreate(8, 400, 400, 1, 4, BUF_SWAP_ONLY);
    ASSERT_EQ(BufGetInfo(disk, BI_STORAGE), STORAGE_SWAP);
    EXPECT_EQ(log.waitsShown, 2);
    EXPECT_EQ(log.waitsEnded, 2);
    BufFree(row);
    BufFree(disk);
    EXPECT_TRUE(log.status.empty());
}

TEST_F(BufOpsTest, EnsureMemorySwapsOutMinimisedDocumentsWhileTheMoveFails)
{
    RecordStorePort();
    StorePortLog& log = PortLog();
    struct Case {
        const char* what;
        int windows;  // minimised document windows the shell finds
        // A plain function pointer takes only lambdas without captures, so they reach their state
        // through PortLog() and Store().
        void (*onSwapOut)() noexcept;
        bool moved;
        int swapOuts;
    } const cases[] = {
        {"the second swap-out makes room", 3,
         []() noexcept {
             // Lifting the limit during the second swap-out lets the next attempt at the move
             // succeed, so the third window is left alone.
             if (PortLog().swapOuts == 2) MemoryClearFaults();
         },
         true, 2},
        {"no window gives room", 3, nullptr, false, 3},
        {"the working-directory dialog is cancelled", 3, []() noexcept { Store().swapCancelled = true; },
         false, 1},
        {"no minimised window", 0, nullptr, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int16_t disk = Pattern(100, 1000, BUF_SWAP_ONLY);
        log.status.clear();
        log.swapOuts = 0;
        log.swapOutsLeft = c.windows;
        log.onSwapOut = c.onSwapOut;
        log.waitsShown = log.waitsEnded = 0;
        MemoryFailAllocationsAbove(60000);
        const int16_t result = BufEnsureMemory(HWND{}, disk, 1);
        MemoryClearFaults();
        EXPECT_EQ(log.swapOuts, c.swapOuts);
        EXPECT_EQ(result != disk, c.moved);
        EXPECT_EQ(BufGetInfo(result, BI_STORAGE), c.moved ? STORAGE_MEMORY : STORAGE_SWAP);
        EXPECT_EQ(Pixel(result, 99, 999), BYTE(99 + 7 * 999));
        EXPECT_EQ(log.status, (std::vector<WORD>{1104, 1001})) << "swapping, then the memory display";
        EXPECT_GE(log.waitsShown, 1);
        EXPECT_EQ(log.waitsEnded, log.waitsShown);
        // One case sets this flag during the swap-out and the test never clears it, so
        // BufEnsureMemory must do so before returning.
        EXPECT_FALSE(Store().swapCancelled);
        BufFree(result);
    }
    // A buffer in memory already needs nothing.
    const int16_t mem = Pattern(10, 10);
    log.status.clear();
    EXPECT_EQ(BufEnsureMemory(HWND{}, mem, 1), mem);
    EXPECT_TRUE(log.status.empty());
}

TEST_F(BufOpsTest, FreeingABufferOfThePasteIntoClipEndsIt)
{
    const int16_t image = Pattern(10, 10), pasted = Pattern(4, 4), mask = Pattern(4, 4), other = Pattern(3, 3);
    PasteClip() = PasteInsideClip{};
    PasteClip().targetImage = image;
    PasteClip().pastedBuffer = pasted;
    PasteClip().clipMask = mask;
    PasteClip().rowState = 2;
    // The clip holds an open cursor on its mask when the pasted buffer is freed below.
    ASSERT_EQ(RowBegin(mask, 0, ROW_READ, &PasteClip().maskCursor), 1);
    EXPECT_EQ(PasteInsideForget(other), 0);
    CurrentCommandId() = CMD_UNDO;
    EXPECT_EQ(PasteInsideForget(pasted), 0);   // never during Undo
    // With Undo still current, the free below would leave the clip in place.
    CurrentCommandId() = 0;
    // Freeing one member ends the clip and takes the mask along, but the target image stays.
    EXPECT_EQ(BufFree(pasted), 1);
    EXPECT_EQ(PasteClip().clipMask, 0);
    EXPECT_EQ(BufGetInfo(mask, BI_WIDTH), ERR_INVALID_PARAMETER);   // the clip mask went with it
    EXPECT_GE(BufGetInfo(image, BI_WIDTH), 1);
}

}  // namespace
