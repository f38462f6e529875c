// Tests of horizontal differencing, the 1-bit and 4-bit row wideners and packers, and word swapping.
#include <gtest/gtest.h>

#include <algorithm>

#include "codecs.h"
#include "tiff_strips.h"

using namespace fotrel;
using codectest::Bytes;

TEST(PredictorTest, DifferencingRoundTripsAndWraps)
{
    // Stride is the distance to the byte subtracted: 1 for single samples, 3 so that R, G and B
    // are each compared with their own kind in the pixel before.
    for (size_t stride : {size_t(1), size_t(3)}) {
        SCOPED_TRACE(stride);
        const Bytes row = codectest::TestPicture(50, 1, 3, 1);
        Bytes d = row;
        PredictorEncodeRow(d, stride);
        EXPECT_TRUE(std::equal(d.begin(), d.begin() + stride, row.begin()));  // the first pixel stays
        PredictorDecodeRow(d, stride);
        EXPECT_EQ(d, row);
    }
    // 5 - 250 wraps to 11 and 0 - 5 to 251. The second difference needs the original 5:
    // subtracting the 11 already stored in its place would give 245.
    Bytes wraps{250, 5, 0};  // differences and sums modulo 256
    PredictorEncodeRow(wraps, 1);
    EXPECT_EQ(wraps, (Bytes{250, 11, 251}));
    Bytes shortRow{7, 8};
    PredictorDecodeRow(shortRow, 3);  // shorter than the stride: unchanged
    EXPECT_EQ(shortRow, (Bytes{7, 8}));
}

TEST(RowWideningTest, BitsToBytesStoresExactlyThePixelCount)
{
    // Bits are read from the highest down, so 0b10110000 opens with 1, 0, 1, 1.
    const Bytes packed{0b10110000, 0b11111111};
    // The filler 0xEE is neither 0 nor 1, so a write past the pixel count shows.
    Bytes out(12, 0xEE);
    BitsToBytes(packed, out, 10, false);
    EXPECT_EQ(out, (Bytes{1, 0, 1, 1, 0, 0, 0, 0, 1, 1, 0xEE, 0xEE}));  // padding bits never land
    // Inverts four pixels over the earlier result. The fifth byte is still the 0 written before;
    // inverting one pixel too many would make it 1.
    BitsToBytes(packed, out, 4, true);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 5), (Bytes{0, 1, 0, 0, 0}));
    Bytes small(3, 0xEE);
    BitsToBytes(packed, small, 16, false);  // stops at the output's end
    EXPECT_EQ(small, (Bytes{1, 0, 1}));
}

TEST(RowWideningTest, NibblesToBytesStaysWithinTwiceTheCount)
{
    // The count is in packed bytes, each giving two pixels, high nibble first.
    const Bytes packed{0x12, 0xF0, 0x77};
    struct Case {
        const char* name;
        bool gray, accumulate, invert;
        size_t count, outSize;
        Bytes expected;
    };
    // Gray multiplies by 16, so 15 becomes 240. Accumulation keeps a running sum that is not cut
    // to 4 bits: 1, 1+2 = 3, 3+15 = 18. Inversion comes after the sum: 16 and 48 turn into 239 and
    // 207.
    const Case cases[] = {
        {"indices", false, false, false, 2, 6, {1, 2, 15, 0, 0xEE, 0xEE}},
        {"gray", true, false, false, 2, 4, {16, 32, 240, 0}},
        {"accumulated", false, true, false, 2, 6, {1, 3, 18, 18, 0xEE, 0xEE}},
        {"gray, accumulated and inverted", true, true, true, 1, 3, {255 - 16, 255 - 48, 0xEE}},
        {"output shorter than the count", false, true, false, 3, 3, {1, 3, 18}},
        {"count beyond the input", false, false, false, 9, 8, {1, 2, 15, 0, 7, 7, 0xEE, 0xEE}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out(c.outSize, 0xEE);
        NibblesToBytes(packed, out, c.gray, c.count, c.accumulate, c.invert);
        EXPECT_EQ(out, c.expected);
    }
}

TEST(RowPackingTest, PackersRoundTripThroughTheWideners)
{
    // Eleven pixels fill one byte and three bits of the next. The five spare bits must come out as
    // 0 although the buffer held 0xEE.
    const Bytes bits{1, 0, 0, 5, 1, 1, 0, 1, 1, 0, 1};  // any non-zero value sets the bit
    Bytes packed(2, 0xEE);
    PackRow1Bit(bits, packed);
    EXPECT_EQ(packed, (Bytes{0b10011101, 0b10100000}));
    Bytes back(bits.size());
    BitsToBytes(packed, back, bits.size(), false);
    for (size_t i = 0; i < bits.size(); ++i) EXPECT_EQ(back[i], bits[i] != 0) << i;

    // The odd fifth index lands in a high nibble with 0 below it: 9 becomes 0x90.
    const Bytes indices{3, 15, 0, 8, 9};
    Bytes nibbles(3, 0xEE);
    PackRowNibbles(indices, nibbles);
    EXPECT_EQ(nibbles, (Bytes{0x3F, 0x08, 0x90}));
    Bytes small(1, 0xEE);
    PackRowNibbles(indices, small);  // writes what fits
    EXPECT_EQ(small, (Bytes{0x3F}));
}

TEST(WordSwapTest, SwapsWholeWordsOnly)
{
    // Seven bytes hold three pairs or one group of four, so the leftover 7, or 5, 6, 7, must keep
    // its place.
    Bytes b{1, 2, 3, 4, 5, 6, 7};
    Swap16(b);
    EXPECT_EQ(b, (Bytes{2, 1, 4, 3, 6, 5, 7}));
    Bytes c{1, 2, 3, 4, 5, 6, 7};
    Swap32(c);
    EXPECT_EQ(c, (Bytes{4, 3, 2, 1, 5, 6, 7}));
}
