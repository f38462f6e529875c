// FGRESAMPLE, FGCROP and FGCONVERT's plain depth pairs, against references
// written from the frame model.
#include <gtest/gtest.h>

#include <random>

#include "conv_fixture.h"
#include "rows_555.h"

using namespace fgconv;

namespace {

// Checks resampling, cropping and depth conversion against results the tests work out themselves,
// mostly on frames of seeded pseudo-random bytes, so that a failure repeats. The plain depth pairs
// are judged by a per-pixel model, 16 to 8 bits by the same conversion made in two steps through
// 24, and the wide 24-to-16-bit row code by the plain one. The tests of refusals and of a failed
// allocation also check that the destination is left as it was.
void Fill(std::vector<BYTE>& bytes, unsigned seed)
{
    std::mt19937 rng(seed);
    for (BYTE& b : bytes) b = BYTE(rng());
}

using FrameConvertTest = ConvTest;

struct ResampleCase {
    int16_t code, srcW, srcH, dstW, dstH;
};
constexpr ResampleCase RESAMPLE_CASES[] = {
    {3, 320, 240, 240, 180},                   // step 341: column 239 reads 318
    {1, 5, 3, 11, 7},                          // growing, odd row sizes
    {2, 7, 7, 3, 2},         {3, 9, 4, 9, 4},  // the same size: steps of exactly 256
    {1, 1, 1, 6, 5},
};

TEST_F(FrameConvertTest, ResampleTakesTheNearestEarlierPixelBySteps)
{
    for (const ResampleCase& c : RESAMPLE_CASES) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << " " << c.srcW << "x" << c.srcH << " -> "
                                        << c.dstW << "x" << c.dstH);
        // The code is also the number of bytes in a pixel, so 8 * p is the depth of both frames.
        const int p = c.code;
        TestFrame src(c.srcW, c.srcH, 8 * p), dst(c.dstW, c.dstH, 8 * p);
        Fill(src.bits, 7);
        ASSERT_EQ(FGRESAMPLE(c.code, src.Bits(), c.srcW, c.srcH, dst.Bits(), c.dstW, c.dstH), 1);
        // Steps are in 256ths of a source pixel, rounded down, so the last column cannot read past
        // the source. From 5 to 11 columns the step is 1280 / 11 = 116, and column 10 reads 1160 /
        // 256 = 4, the last one.
        const int sx = c.srcW * 256 / c.dstW, sy = c.srcH * 256 / c.dstH;
        for (int r = 0; r < c.dstH; ++r)
            for (int col = 0; col < c.dstW; ++col)
                ASSERT_EQ(std::memcmp(dst.At(r, col), src.At(r * sy / 256, col * sx / 256), size_t(p)), 0)
                    << "row " << r << " column " << col;
    }
    // Column numbers up to 319 do not fit one byte, so blue holds the low byte and green the high
    // one: 318 is blue 62, green 1.
    TestFrame src(320, 1, 24), dst(240, 1, 24);
    for (int c = 0; c < 320; ++c) src.SetBgr(0, c, BYTE(c), BYTE(c >> 8), 0);
    ASSERT_EQ(FGRESAMPLE(3, src.Bits(), 320, 1, dst.Bits(), 240, 1), 1);
    EXPECT_EQ(dst.At(0, 239)[0] | dst.At(0, 239)[1] << 8, 318);
}

TEST_F(FrameConvertTest, ResampleAndCropRefuseWhatTheyCannotDo)
{
    TestFrame src(8, 8, 24), dst(8, 8, 24);
    Fill(src.bits, 1);
    const std::vector<BYTE> before = dst.bits;
    EXPECT_EQ(FGRESAMPLE(4, src.Bits(), 8, 8, dst.Bits(), 8, 8), 0);
    EXPECT_EQ(FGRESAMPLE(0, src.Bits(), 8, 8, dst.Bits(), 8, 8), 0);
    EXPECT_EQ(FGRESAMPLE(3, src.Bits(), 8, 8, dst.Bits(), 0, 8), 0);
    EXPECT_EQ(FGRESAMPLE(3, src.Bits(), 8, 8, dst.Bits(), 8, -2), 0);
    EXPECT_EQ(FGRESAMPLE(3, src.Bits(), 0, 8, dst.Bits(), 8, 8), 0);
    struct Rect {
        int16_t x, y, w, h;
    };
    // Each rectangle breaks one bound of the 8 x 8 source: a negative corner, a far edge at 7 + 2
    // = 9, an empty width, or a width of 9.
    for (const Rect r : {Rect{-1, 0, 2, 2}, Rect{0, -1, 2, 2}, Rect{7, 0, 2, 2}, Rect{0, 7, 2, 2},
                         Rect{0, 0, 0, 2}, Rect{0, 0, 9, 1}}) {
        SCOPED_TRACE(testing::Message() << r.x << "," << r.y << " " << r.w << "x" << r.h);
        EXPECT_EQ(FGCROP(3, src.Bits(), 8, 8, dst.Bits(), r.x, r.y, r.w, r.h), 0);
    }
    EXPECT_EQ(FGCROP(5, src.Bits(), 8, 8, dst.Bits(), 0, 0, 2, 2), 0);
    EXPECT_EQ(dst.bits, before);
    // The whole source is a rectangle inside it.
    EXPECT_EQ(FGCROP(3, src.Bits(), 8, 8, dst.Bits(), 0, 0, 8, 8), 1);
    // Rows of 8 pixels at 3 bytes are 24 bytes with no padding, so the buffers can be compared
    // whole.
    EXPECT_EQ(dst.bits, src.bits);
}

TEST_F(FrameConvertTest, CropCountsYFromTheTopOfThePicture)
{
    for (int16_t code : {int16_t(1), int16_t(2), int16_t(3)}) {
        SCOPED_TRACE(code);
        const int p = code;
        TestFrame src(10, 6, 8 * p), dst(3, 2, 8 * p);
        Fill(src.bits, 3);
        std::fill(dst.bits.begin(), dst.bits.end(), 0xAB);
        // y = 0 is the top: the last two stored rows.
        ASSERT_EQ(FGCROP(code, src.Bits(), 10, 6, dst.Bits(), 4, 0, 3, 2), 1);
        // Rows are stored from the bottom, so the crop starts at stored row 6 - y - 2: row 4 for y
        // = 0, and row 0 for y = 4 below.
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(std::memcmp(dst.At(i, 0), src.At(4 + i, 4), size_t(3 * p)), 0) << "row " << i;
        // This rectangle ends exactly at the right and bottom edges (7 + 3 = 10, 4 + 2 = 6), which
        // must still be accepted.
        ASSERT_EQ(FGCROP(code, src.Bits(), 10, 6, dst.Bits(), 7, 4, 3, 2), 1);
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(std::memcmp(dst.At(i, 0), src.At(i, 7), size_t(3 * p)), 0) << "row " << i;
        // The padding of the destination's rows is not written.
        if (3 * p % 4) {
            // Rows of 3, 6 or 9 bytes have strides of 4, 8 or 12, so this is the first padding
            // byte of the bottom row.
            EXPECT_EQ(dst.bits[size_t(3 * p)], 0xAB);
        }
    }
}

// The depth pairs by the frame model, one pixel at a time.
void Reference(const TestFrame& src, TestFrame& dst)
{
    const BITMAPINFOHEADER& h = *src.Header();
    const RGBQUAD* table = reinterpret_cast<const RGBQUAD*>(src.header.data() + sizeof(BITMAPINFOHEADER));
    // A count of 0 stands for the full table of 256 entries.
    const DWORD used = h.biClrUsed ? h.biClrUsed : 256;
    for (int r = 0; r < src.height; ++r)
        for (int c = 0; c < src.width; ++c) {
            BYTE b, g, red;
            if (src.pixel == 3) {
                b = src.At(r, c)[0], g = src.At(r, c)[1], red = src.At(r, c)[2];
            } else if (src.pixel == 2) {
                const WORD w = src.Word(r, c);
                // Five bits widen to eight with the low three set, not by repeating the high bits:
                // 0 becomes 7, 16 becomes 135 and 31 becomes 255.
                b = BYTE((w & 31) << 3 | 7), g = BYTE((w >> 5 & 31) << 3 | 7),
                red = BYTE((w >> 10 & 31) << 3 | 7);
            } else {
                const BYTE i = src.At(r, c)[0];
                // 8 to 16 bits reads the entry whatever the count.
                const bool black = dst.pixel == 3 && i > used - 1;
                // With a count of 16, index 16 turns black on the way to 24 bits but keeps its
                // table colour on the way to 16.
                b = black ? 0 : table[i].rgbBlue, g = black ? 0 : table[i].rgbGreen,
                red = black ? 0 : table[i].rgbRed;
            }
            if (dst.pixel == 3)
                dst.SetBgr(r, c, b, g, red);
            else
                dst.SetWord(r, c, WORD((red >> 3) << 10 | (g >> 3) << 5 | (b >> 3)));
        }
}

struct PairCase {
    int from, to;
    DWORD used;  // biClrUsed of an 8-bit source
};
constexpr PairCase PAIRS[] = {{24, 16, 0}, {16, 24, 0}, {8, 24, 0}, {8, 24, 16}, {8, 16, 0}, {8, 16, 16}};

TEST_F(FrameConvertTest, PlainPairsMatchTheFrameModel)
{
    for (const PairCase& pc : PAIRS)
        for (const int width : {1, 2, 3, 5, 33, 64, 71}) {
            SCOPED_TRACE(testing::Message()
                         << pc.from << " -> " << pc.to << " used " << pc.used << " width " << width);
            TestFrame src(width, 5, pc.from), dst(width, 5, pc.to), want(width, 5, pc.to);
            Fill(src.bits, unsigned(width));
            // This gives the table random colours but also overwrites the fields the constructor
            // set, so it has to come before the size, depth and count are written. Fields not
            // restored, such as biSize and biCompression, stay random, and the result must not
            // depend on them.
            Fill(src.header, 99);
            BITMAPINFOHEADER* h = src.Header();
            h->biWidth = width, h->biHeight = 5, h->biBitCount = WORD(pc.from), h->biClrUsed = pc.used;
            // 16-bit sources carry a set top bit, which is ignored.
            const TestFrame headerBefore = dst;
            ASSERT_EQ(FGCONVERT(src.Bits(), src.Header(), dst.Bits(), dst.Header()), CONV_DONE);
            Reference(src, want);
            // Only the pixels are compared: the row padding is not written.
            for (int r = 0; r < 5; ++r)
                ASSERT_EQ(std::memcmp(dst.At(r, 0), want.At(r, 0), size_t(width) * size_t(dst.pixel)), 0)
                    << "row " << r;
            EXPECT_EQ(dst.header, headerBefore.header) << "the destination header is not touched";
        }
}

TEST_F(FrameConvertTest, EightToTwentyFourTurnsIndicesPastTheTableBlack)
{
    TestFrame src(20, 1, 8), dst(20, 1, 24);
    src.Header()->biClrUsed = 16;
    // The entries from 16 up hold colours too, so black pixels can come only from the check
    // against the count, not from an empty table.
    for (int i = 0; i < 256; ++i) src.Colours()[i] = RGBQUAD{BYTE(i), 200, 100, 0};
    for (int c = 0; c < 20; ++c) src.At(0, c)[0] = BYTE(c);
    ASSERT_EQ(FGCONVERT(src.Bits(), src.Header(), dst.Bits(), dst.Header()), CONV_DONE);
    for (int c = 0; c < 20; ++c) {
        const BYTE* px = dst.At(0, c);
        if (c < 16)
            EXPECT_TRUE(px[0] == c && px[1] == 200 && px[2] == 100) << c;
        else
            EXPECT_TRUE(px[0] == 0 && px[1] == 0 && px[2] == 0) << c;
    }
}

TEST_F(FrameConvertTest, SixteenBitRoundTripSetsTheLowThreeBits)
{
    TestFrame rgb(256, 1, 24), words(256, 1, 16), back(256, 1, 24);
    for (int v = 0; v < 256; ++v) rgb.SetBgr(0, v, BYTE(v), BYTE(255 - v), BYTE(v ^ 0x5A));
    // Replaces the loop's pixel 0 with values worked out by hand: 128 >> 3 is 16, which comes back
    // as 16 * 8 + 7 = 135.
    rgb.SetBgr(0, 0, 0, 128, 255);  // (R, G, B) = (255, 128, 0)
    ASSERT_EQ(FGCONVERT(rgb.Bits(), rgb.Header(), words.Bits(), words.Header()), CONV_DONE);
    ASSERT_EQ(FGCONVERT(words.Bits(), words.Header(), back.Bits(), back.Header()), CONV_DONE);
    EXPECT_EQ(back.At(0, 0)[2], 255);
    EXPECT_EQ(back.At(0, 0)[1], 135);
    EXPECT_EQ(back.At(0, 0)[0], 7);
    // Packing drops the low three bits and expanding sets them, hence v | 7: 100 packs to 12 and
    // returns as 103.
    for (int v = 1; v < 256; ++v)
        for (int ch = 0; ch < 3; ++ch) ASSERT_EQ(back.At(0, v)[ch], rgb.At(0, v)[ch] | 7) << v << " " << ch;
}

TEST_F(FrameConvertTest, UnsupportedPairsWriteNothing)
{
    struct Pair {
        WORD from, to;
    };
    // Equal depths are refused as well, not copied. Only the headers' depths change here; both
    // buffers stay allocated as 24-bit frames.
    for (const Pair p : {Pair{24, 24}, Pair{16, 16}, Pair{8, 8}, Pair{4, 24}, Pair{24, 32}, Pair{1, 8}}) {
        SCOPED_TRACE(testing::Message() << p.from << " -> " << p.to);
        TestFrame src(8, 4, 24), dst(8, 4, 24);
        Fill(src.bits, 5);
        src.Header()->biBitCount = p.from;
        dst.Header()->biBitCount = p.to;
        // Taken after the depth is set, so a difference in the header can only come from the call.
        const TestFrame before = dst;
        EXPECT_EQ(FGCONVERT(src.Bits(), src.Header(), dst.Bits(), dst.Header()), CONV_UNSUPPORTED);
        EXPECT_EQ(dst.bits, before.bits);
        EXPECT_EQ(dst.header, before.header);
    }
}

TEST_F(FrameConvertTest, SixteenToEightKeepsTheSourceHeaderAndFailsCleanWithoutMemory)
{
    TestFrame src(40, 30, 16), dst(40, 30, 8);
    Fill(src.bits, 11);
    const std::vector<BYTE> header = src.header;
    // Counted before the call, so that a temporary block still held afterwards shows as a higher
    // count, on success and on failure alike.
    const size_t blocks = MemoryLedgerCount(TestTask());
    ASSERT_EQ(FGCONVERT(src.Bits(), src.Header(), dst.Bits(), dst.Header()), CONV_DONE);
    EXPECT_EQ(src.header, header);
    EXPECT_EQ(dst.Header()->biClrUsed, 256u);  // the cube, the initial quality
    // The same as expanding to 24 bits first.
    TestFrame rgb(40, 30, 24), want(40, 30, 8);
    ASSERT_EQ(FGCONVERT(src.Bits(), src.Header(), rgb.Bits(), rgb.Header()), CONV_DONE);
    ASSERT_EQ(FGCONVERT(rgb.Bits(), rgb.Header(), want.Bits(), want.Header()), CONV_DONE);
    // Rows of 40 one-byte pixels need no padding, so the whole buffers must agree.
    EXPECT_EQ(dst.bits, want.bits);
    EXPECT_EQ(MemoryLedgerCount(TestTask()), blocks);

    TestFrame untouched(40, 30, 8);
    MemoryFailNthAllocation(1);
    EXPECT_EQ(FGCONVERT(src.Bits(), src.Header(), untouched.Bits(), untouched.Header()), CONV_NO_MEMORY);
    // A new frame is all zeros apart from its header fields, so it serves as the picture of an
    // untouched one.
    EXPECT_EQ(untouched.bits, TestFrame(40, 30, 8).bits);
    EXPECT_EQ(untouched.header, TestFrame(40, 30, 8).header);
    EXPECT_EQ(MemoryLedgerCount(TestTask()), blocks);
}

TEST_F(FrameConvertTest, WideRowsGiveThePlainRowsBytes)
{
    // The 64 spare bytes leave room to notice a store beyond the longest row.
    std::vector<BYTE> src(3 * 200 + 64), wide(2 * 200 + 64), plain(2 * 200 + 64);
    Fill(src, 17);
    // Going through each length from 0 to 200 covers the leftover pixels of a row whatever number
    // a wide step takes at once. Both buffers are refilled each time so that bytes from the
    // previous length cannot hide a difference.
    for (size_t n = 0; n <= 200; ++n) {
        std::fill(wide.begin(), wide.end(), 0xEE);
        std::fill(plain.begin(), plain.end(), 0xEE);
        RowsUsePlainOnly(false);
        RowBgr24To555(wide.data(), src.data(), n);
        RowsUsePlainOnly(true);
        RowBgr24To555(plain.data(), src.data(), n);
        ASSERT_EQ(wide, plain) << n << " pixels";  // nothing past the row is written either
    }
    // The setting outlasts the calls, so it is put back for the tests that run after this one.
    RowsUsePlainOnly(false);
}

TEST_F(FrameConvertTest, ExportsDoNothingWhileTheLibraryIsNotLoaded)
{
    FreeLibrary(library_);
    // Cleared so that TearDown does not free the library a second time.
    library_ = HINSTANCE{};
    TestFrame src(4, 4, 24), dst(4, 4, 16);
    // 24 to 16 bits is a pair that converts while the library is loaded, so the refusal here is
    // due to its absence alone.
    EXPECT_EQ(FGCONVERT(src.Bits(), src.Header(), dst.Bits(), dst.Header()), CONV_UNSUPPORTED);
    EXPECT_EQ(FGSETQUALITY(1), 0);
    ConvEffectInfo info{};
    EXPECT_EQ(FGGETEFFECTINFO(&info), 0);
}

}  // namespace
