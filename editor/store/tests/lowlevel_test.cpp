// Tests of the low-level helpers: row, bit and hex routines on plain arrays,
// and the EMS, DPMI and DOS calls on the emulated machine.
#include <algorithm>
#include <cstring>
#include <vector>

#include "store.h"
#include "desktop_fixture.h"
#include "dos/dos.h"

using namespace fotrel;

namespace {

using Bytes = std::vector<BYTE>;

TEST(LowLevelRows, InvertRunsAlternateFromTheFirstOrSecondRun)
{
    struct Case { WORD n, skipFirst, k; Bytes inverted; };
    // The first two numbers are the byte count and whether the first run is skipped, the third is
    // the run length. With 10, 1, 3, bytes 0 to 2 stay, 3 to 5 flip, 6 to 8 stay, and the last run
    // is cut to byte 9.
    const Case cases[] = {
        {10, 0, 3, {0, 1, 2, 6, 7, 8}},
        {10, 1, 3, {3, 4, 5, 9}},
        {5, 0, 10, {0, 1, 2, 3, 4}},
        {4, 1, 1, {1, 3}},
        {6, 0, 0, {}},   // runs of no bytes change nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << "," << c.skipFirst << "," << c.k);
        // The row is longer than the largest n, so the loop also catches a write past the end of
        // the count.
        Bytes row(12, 0x0F);
        RowInvertRuns(row.data(), c.n, c.skipFirst, c.k);
        for (WORD i = 0; i < 12; ++i) {
            const bool inv = std::find(c.inverted.begin(), c.inverted.end(), i) != c.inverted.end();
            EXPECT_EQ(row[i], inv ? 0xF0 : 0x0F) << "byte " << i;
        }
    }
}

TEST(LowLevelRows, ZoomMirrorSwapAndGray)
{
    const Bytes src = {10, 11, 12, 20, 21, 22, 30, 31, 32};
    Bytes out(18, 0);
    // The count is in output pixels: three at factor 2 read source bytes 0, 2 and 4.
    RowZoomOut8(out.data(), src.data(), 3, 2);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 3), (Bytes{10, 12, 21}));
    RowZoomIn8(out.data(), src.data(), 2, 3);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 6), (Bytes{10, 10, 10, 11, 11, 11}));
    RowZoomIn24(out.data(), src.data(), 2, 2);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 12), (Bytes{10, 11, 12, 10, 11, 12, 20, 21, 22, 20, 21, 22}));
    RowZoomOut24(out.data(), src.data(), 2, 2);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 6), (Bytes{10, 11, 12, 30, 31, 32}));
    // Only the first three bytes are written. The 30, 31, 32 behind them are left over from the
    // RowZoomOut24 call above, so these calls depend on their order.
    RowZoomInSwapRgb(out.data(), src.data(), 1, 0);   // a factor below 2 copies once
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 6), (Bytes{12, 11, 10, 30, 31, 32}));
    RowZoomOutSwapRgb(out.data(), src.data(), 2, 2);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 6), (Bytes{12, 11, 10, 32, 31, 30}));
    Bytes inPlace = src;
    // Source and destination are the same row here, so the swap must not read a byte it has
    // already overwritten.
    RowSwapRgb(inPlace.data(), inPlace.data(), 3);
    EXPECT_EQ(inPlace, (Bytes{12, 11, 10, 22, 21, 20, 32, 31, 30}));
    RowMirror24(out.data(), src.data(), 3);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 9), (Bytes{30, 31, 32, 20, 21, 22, 10, 11, 12}));
    RowMirror8(out.data(), src.data(), 4);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 4), (Bytes{20, 12, 11, 10}));
    RowGrayToRgb(out.data(), src.data(), 2);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 6), (Bytes{10, 10, 10, 11, 11, 11}));
}

TEST(LowLevelRows, ByteTransforms)
{
    Bytes p = {0, 1, 0x80, 0xFF};
    RowInvert(p.data(), 4);
    EXPECT_EQ(p, (Bytes{0xFF, 0xFE, 0x7F, 0x00}));
    Bytes q(4);
    RowCopyInverted(q.data(), p.data(), 4);
    EXPECT_EQ(q, (Bytes{0, 1, 0x80, 0xFF}));
    // Each byte is inverted first and masked afterwards: 1 becomes 0xFE, and the mask 0x0F leaves
    // 14.
    RowCopyInvertedMasked(q.data(), Bytes{0, 1, 14, 15}.data(), 4, 0x0F);
    EXPECT_EQ(q, (Bytes{15, 14, 1, 0}));
    Bytes s = {0xFF, 0x10, 0x0F, 0x80};
    RowShiftRight4(s.data(), 4);
    EXPECT_EQ(s, (Bytes{15, 1, 0, 8}));
    RowShiftRight1(s.data(), 4);
    EXPECT_EQ(s, (Bytes{7, 0, 0, 4}));
    // Eight-bit levels drop to six bits by losing the low two: 255 gives 63, 4 gives 1 and 3 gives
    // 0.
    DacScale6(q.data(), Bytes{255, 4, 3, 128}.data(), 4);
    EXPECT_EQ(q, (Bytes{63, 1, 0, 32}));
}

TEST(LowLevelMemory, MoveFillCompare)
{
    Bytes a = {1, 2, 3, 4, 5, 6};
    FarMove(a.data(), a.data() + 2, 4);   // overlapping, destination below
    EXPECT_EQ(a, (Bytes{3, 4, 5, 6, 5, 6}));
    // Only the low byte of the fill value counts, so 0x1AB fills with 0xAB.
    FarFill(a.data(), 0x1AB, 3);
    EXPECT_EQ(a, (Bytes{0xAB, 0xAB, 0xAB, 6, 5, 6}));
    // The count is in words, so 2 covers four bytes, each word stored low byte first.
    FarFillWords(a.data(), 0x1234, 2);
    EXPECT_EQ(a, (Bytes{0x34, 0x12, 0x34, 0x12, 5, 6}));
    FarMoveWords(a.data() + 4, a.data(), 1);
    EXPECT_EQ(a, (Bytes{0x34, 0x12, 0x34, 0x12, 0x34, 0x12}));
    // Equal ranges give 1 and different ones 0, the reverse of what memcmp users expect.
    EXPECT_EQ(FarCompare(a.data(), a.data() + 2, 4), 1);
    EXPECT_EQ(FarCompare(a.data(), a.data() + 1, 2), 0);
}

TEST(LowLevelBits, PackAndUnpack)
{
    const Bytes five = {1, 0, 1, 1, 1};
    BYTE packed[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    // The first value lands in the top bit and unused low bits become zero: 1, 0, 1, 1, 1 gives
    // 10111000, which is 0xB8.
    BitsPack1(packed, five.data(), 5);
    EXPECT_EQ(packed[0], 0xB8);
    EXPECT_EQ(packed[1], 0xEE);   // nothing written past the stream
    Bytes back(5);
    BitsUnpack1(back.data(), packed, 5);
    EXPECT_EQ(back, five);

    const Bytes eight = {0, 1, 2, 3, 4, 5, 6, 7};
    BYTE stream[4] = {};
    BitsPack3(stream, eight.data(), 8);
    // 0 -> 000, 1 -> 100, 2 -> 010, 3 -> 110 ... bit 0 first
    EXPECT_EQ(stream[0], 0b00010001);
    Bytes round(8);
    BitsUnpack3(round.data(), stream, 8);
    EXPECT_EQ(round, eight);
}

TEST(LowLevelBits, AppenderShiftsBitsInFromTheRight)
{
    BYTE out[3] = {};
    BitAppender& a = Bits();
    // The append calls take no arguments and work on this shared state, so it must be set first.
    // Three ones and six zeros make nine bits: eight fill out[0], and the ninth leaves position at
    // 1 in out[1].
    a = BitAppender{3, 0, out};
    BitsAppendOnes();
    a.count = 6;
    BitsAppendZeros();
    EXPECT_EQ(a.position, 1);
    EXPECT_EQ(a.current, out + 1);
    EXPECT_EQ(out[0], 0b11100000);
    a.count = 0;   // counts as one bit
    BitsAppendOnes();
    EXPECT_EQ(a.position, 2);
    EXPECT_EQ(out[1], 0b01);
}

TEST(LowLevelHex, EncodeDecodeAndLowerCaseQuirk)
{
    const BYTE bytes[] = {0x0A, 0xFF};
    char text[5] = {};
    HexEncode(text, bytes, 2);
    EXPECT_STREQ(text, "0AFF");
    BYTE back[2] = {};
    HexDecode(back, "0AFF", 2);
    EXPECT_EQ(back[0], 0x0A);
    EXPECT_EQ(back[1], 0xFF);
    // The buffer still holds the right bytes from the upper-case call, so a decode that wrote
    // nothing would fail here too.
    HexDecode(back, "0aff", 2);
    EXPECT_NE(back[0], 0x0A);
    EXPECT_NE(back[1], 0xFF);
}

TEST(LowLevelPlanes, InterleaveOneBlock)
{
    // Two rows of three pixels: all red bytes, then green, then blue.
    const Bytes planar = {1, 2, 3, 4, 5, 6, 11, 12, 13, 14, 15, 16, 21, 22, 23, 24, 25, 26};
    Bytes out(2 * 12, 0);
    // Each colour plane holds 2 * 3 = 6 bytes, so the second row's first pixel comes from offsets
    // 3, 9 and 15. Output rows start 12 bytes apart though their pixels fill only 9.
    PlanarInterleaveBlock(out.data(), planar.data(), 2, 3, 12);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 9), (Bytes{1, 11, 21, 2, 12, 22, 3, 13, 23}));
    EXPECT_EQ(Bytes(out.begin() + 12, out.begin() + 21), (Bytes{4, 14, 24, 5, 15, 25, 6, 16, 26}));
}

class LowLevelSystemTest : public DesktopTest {};

TEST_F(LowLevelSystemTest, NoExpandedMemoryDriverMeansZero)
{
    EXPECT_EQ(EmsDetect("EMMXXXX0"), 0);
    EXPECT_EQ(EmsPageFrame(), 0);
}

class LowLevelEmsTest : public DesktopTest {
protected:
    void Configure(DesktopConfig& c) override
    {
        // Eight pages make the counts below exact: taking 3 leaves 5, so a request for 6 must fail
        // with handle 0.
        c.ems = true;
        c.emsPages = 8;
    }
};

TEST_F(LowLevelEmsTest, DetectAllocateMapRelease)
{
    EXPECT_EQ(EmsDetect("EMMXXXX1"), 0);
    EXPECT_NE(EmsDetect("EMMXXXX0"), 0);
    const WORD frame = EmsPageFrame();
    ASSERT_NE(frame, 0);
    EXPECT_EQ(EmsFreePages(), 8);
    const WORD h = EmsAllocate(3);
    ASSERT_NE(h, 0);
    EXPECT_EQ(EmsFreePages(), 5);
    EXPECT_EQ(EmsAllocate(6), 0);
    EXPECT_EQ(EmsMapPage(h, 1, 2), 0);
    // The frame is a segment, and 1024 paragraphs of 16 bytes are one 16 KB page, so this points
    // at physical page 1, where the handle's logical page 2 was just mapped.
    BYTE* page = static_cast<BYTE*>(MK_FP(WORD(frame + 1024), 0));
    ASSERT_NE(page, nullptr);
    page[0] = 0x5A;
    // Mapping logical page 0 into the same window hides the 0x5A, and mapping page 2 again must
    // bring it back. The pointer stays valid throughout because only the memory behind it changes.
    EXPECT_EQ(EmsMapPage(h, 1, 0), 0);
    EXPECT_NE(page[0], 0x5A);
    EXPECT_EQ(EmsMapPage(h, 1, 2), 0);
    EXPECT_EQ(page[0], 0x5A);
    EXPECT_NE(EmsMapPage(h, 1, 3), 0);   // past the handle's pages
    EXPECT_EQ(EmsRelease(h), 0);
    EXPECT_EQ(EmsFreePages(), 8);
}

TEST_F(LowLevelSystemTest, DriveAndFreeSpaceCalls)
{
    // Drives count from 1 for A:, so 26 below is Z:, which this machine lacks.
    EXPECT_EQ(DosGetDrive(), 3);   // C:
    EXPECT_EQ(DosFreeSpace(26), -1);
    // A successful call leaves its figures in the shared result that DosFree returns, so it must
    // come before that read.
    ASSERT_EQ(DosFreeSpace(3), 1);
    EXPECT_GT(DosFree().bytesPerSector, 0);
    EXPECT_GT(DriveFreeBytes(3), 0);
    EXPECT_EQ(DriveFreeBytes(26), -1);
    // The result is a DOS error code: 3 means path not found and 0 success.
    EXPECT_EQ(DosChangeDir("C:\\NOSUCH"), 3);
    EXPECT_EQ(DosChangeDir("C:\\WINDOWS"), 0);
    BYTE info[48];
    std::memset(info, 0, sizeof(info));
    EXPECT_EQ(DpmiFreeMemory(info), 1);
    EXPECT_EQ(DpmiPageSize(), 4096u);
}

}  // namespace
