// Tests of the TIFF reader's rows stored as they are: read in runs of a
// strip, copied to the buffer (with streaming stores for large images),
// across strip ends, with read faults and without memory for the run block.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "desktop_fixture.h"
#include "dos/dos.h"
#include "formats.h"
#include "kernel/memory.h"
#include "tiff_builder.h"
#include "tiff_strips.h"

using namespace fotrel;
using tifftest::Bytes;
using tifftest::TiffBuilder;

namespace {

class TiffRowsTest : public DesktopTest {
protected:
    void Configure(DesktopConfig& config) override { config.memoryBudget = 64u << 20; }
    void SetUp() override
    {
        DesktopTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(DosFirstStart());
        ASSERT_EQ(BufStoreInit(), 1);
        FormatProgress() = FormatProgressPort{};
    }
    void TearDown() override
    {
        FormatProgress() = FormatProgressPort{};
        BufStoreFree();
        DesktopTest::TearDown();
    }

    void Put(const Bytes& bytes)
    {
        ASSERT_TRUE(codectest::FileWrite((Root() / "C" / "ROWS.TIF").string(), bytes));
    }
    int16_t Read(ReadResult& result)
    {
        result = ReadResult{};
        const HFILE file = _lopen("C:\\ROWS.TIF", READ);
        if (file == HFILE_ERROR) return -1000;
        const int16_t r = TiffRead(file, &result);
        _lclose(file);
        return r;
    }
    // The bytes of the buffer's rows without their padding.
    static Bytes Pixels(const ReadResult& r, size_t bytesPerPixel)
    {
        Bytes out;
        RowScope rows(r.buffer, 0, ROW_READ);
        for (auto row = rows.Next(); !row.empty(); row = rows.Next())
            out.insert(out.end(), row.begin(), row.begin() + long(r.width * bytesPerPixel));
        return out;
    }
    int16_t NextBufferId()
    {
        const int16_t b = BufCreate(8, 1, 1, 1, 4, BUF_ANY);
        BufFree(b);
        return b;
    }
};

// A file of width x height samples-per-pixel bytes in strips of rowsPerStrip
// rows (0: one strip); photometric 0 stores gray as white-is-zero. Each
// strip ends in gap bytes of no row, so that a read running on past a
// strip's rows shows.
Bytes MakeFile(const Bytes& pixels, WORD width, WORD height, WORD samples, WORD rowsPerStrip,
               WORD photometric, WORD gap)
{
    const size_t rowBytes = size_t(width) * samples;
    const WORD perStrip = rowsPerStrip ? rowsPerStrip : height;
    std::vector<Bytes> strips;
    for (size_t y = 0; y < height; y += perStrip) {
        const size_t rows = std::min<size_t>(perStrip, height - y);
        strips.emplace_back(pixels.begin() + long(y * rowBytes),
                            pixels.begin() + long((y + rows) * rowBytes));
        strips.back().insert(strips.back().end(), gap, BYTE(0xA5));
    }
    TiffBuilder b;
    b.Short(256, {width}).Short(257, {height});
    if (samples == 3)
        b.Short(258, {8, 8, 8}).Short(262, {2}).Short(277, {3});
    else
        b.Short(258, {8}).Short(262, {photometric});
    if (rowsPerStrip) b.Short(278, {rowsPerStrip});
    b.Strips(strips);
    return b.Build();
}

struct RowsCase {
    const char* what;
    WORD width, height, samples, rowsPerStrip, photometric, gap;
};

TEST_F(TiffRowsTest, RowsArriveIntactAcrossRunsAndStrips)
{
    const RowsCase cases[] = {
        // More than 8 MB: streamed to the buffer. Rows of 5997 bytes end off
        // every 16-byte line; the last strip holds one row.
        {"large RGB, strips of 7 rows", 1999, 1401, 3, 7, 2, 13},
        // Runs end where the run block is full.
        {"large RGB, one strip", 1999, 1401, 3, 0, 2, 0},
        // Strips stored back to back make one run.
        {"RGB, a row to a strip, back to back", 500, 40, 3, 1, 2, 0},
        {"RGB, a row to a strip, apart", 500, 40, 3, 1, 2, 1},
        // The widest rows the buffer takes (31998 bytes): eight to a run.
        {"widest RGB", 10666, 19, 3, 0, 2, 0},
        {"small gray, strips of 5 rows", 301, 57, 1, 5, 1, 13},
        // Inverted in the run block, before the copy.
        {"large white-is-zero gray", 4001, 2100, 1, 64, 0, 13},
        {"small white-is-zero gray", 33, 9, 1, 4, 0, 0},
    };
    for (const RowsCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes pixels = codectest::TestPicture(c.width, c.height, c.samples, 11);
        Put(MakeFile(pixels, c.width, c.height, c.samples, c.rowsPerStrip, c.photometric, c.gap));
        ReadResult r;
        ASSERT_EQ(Read(r), 0);
        ASSERT_EQ(r.width, c.width);
        ASSERT_EQ(r.height, c.height);
        Bytes expected = pixels;
        if (c.photometric == 0)
            for (BYTE& v : expected) v = BYTE(~v);
        EXPECT_TRUE(Pixels(r, c.samples) == expected);
        ReadResultRelease(&r);
    }
}

TEST_F(TiffRowsTest, AReadFaultInsideARunFailsTheRead)
{
    const WORD width = 300, height = 40;
    const Bytes pixels = codectest::TestPicture(width, height, 3, 3);
    const Bytes file = MakeFile(pixels, width, height, 3, 16, 2, 13);
    Put(file);
    // The strips end the file, each with 13 bytes after its rows, the last
    // one holding rows 32-39: the faults hit row 21 (inside the second run),
    // the first byte of the last strip and the last byte of the image.
    const int64_t imageStart = int64_t(file.size()) - int64_t(pixels.size()) - 3 * 13;
    const int64_t lastStrip = imageStart + 2 * (16 * 900 + 13);
    const int16_t firstFree = NextBufferId();
    for (int64_t at : {imageStart + 16 * 900 + 13 + 5 * 900 + 17, lastStrip, lastStrip + 8 * 900 - 1}) {
        SCOPED_TRACE(at);
        DosDriveControls('C').readFailAt = at;
        ReadResult r;
        EXPECT_EQ(Read(r), ERR_READ);
        EXPECT_EQ(r.buffer, 0);
        EXPECT_EQ(NextBufferId(), firstFree);
    }
    DosDriveControls('C').readFailAt = -1;
    ReadResult r;
    ASSERT_EQ(Read(r), 0);
    EXPECT_TRUE(Pixels(r, 3) == pixels);
    ReadResultRelease(&r);
}

TEST_F(TiffRowsTest, WithoutMemoryForTheRunRowsAreReadOneByOne)
{
    // One strip of 200 rows of 1000 bytes: the run block would take all of
    // them, 200 000 bytes. With no block above 100 000 bytes to be had, the
    // buffer still finds its storage, and the rows come one read each.
    const WORD width = 1000, height = 200;
    const Bytes pixels = codectest::TestPicture(width, height, 1, 9);
    Put(MakeFile(pixels, width, height, 1, 0, 1, 0));
    const int16_t firstFree = NextBufferId();
    MemoryFailAllocationsAbove(100000);
    ReadResult r;
    const int16_t result = Read(r);
    MemoryClearFaults();
    ASSERT_EQ(result, 0);
    EXPECT_TRUE(Pixels(r, 1) == pixels);
    ReadResultRelease(&r);
    EXPECT_EQ(NextBufferId(), firstFree);
}

}  // namespace
