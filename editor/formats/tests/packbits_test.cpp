// Tests of the PackBits row decoder and encoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "codecs.h"
#include "tiff_strips.h"

using namespace fotrel;
using codectest::Bytes;

namespace {

Bytes Repeat(size_t n, uint8_t v)
{
    // The parentheses matter: with braces this would be a list of the two values n and v.
    return Bytes(n, v);
}

Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Encodes into a buffer of the full bound, since the encoder refuses less, and trims it to the
// count returned.
Bytes EncodeRow(const Bytes& row)
{
    Bytes out(PackBitsEncodeBound(row.size()));
    const int32_t n = PackBitsEncodeRow(out, row);
    EXPECT_GE(n, 0);
    // A negative result is an error code. EXPECT_GE records it but goes on, and without max the
    // cast would turn it into a huge size.
    out.resize(size_t(std::max(n, 0)));
    return out;
}

}  // namespace

TEST(PackBitsDecodeTest, DecodesOneRow)
{
    struct Case {
        const char* name;
        Bytes input;
        size_t rowBytes;
        int16_t result;
        Bytes row;        // the row afterwards (0xEE where nothing was written)
        size_t inputPos;  // where the next row begins
    };
    // A header up to 127 announces header + 1 literal bytes, one from 129 up a run of 257 - header
    // copies: 0xFE gives 3, 0xFD gives 4, 0x81 gives 128. A full row counts as success even if its
    // last code was cut, and inputPos then stands behind the whole code or at the end of the
    // input.
    const Case cases[] = {
        {"literal", {2, 'a', 'b', 'c'}, 3, 1, {'a', 'b', 'c'}, 4},
        {"run", {0xFE, 7}, 3, 1, {7, 7, 7}, 2},
        {"128 is a no-op", {0x80, 0x00, 9}, 1, 1, {9}, 3},
        {"run past the row's end is cut", {0x81, 5, 0, 1}, 100, 1, Repeat(100, 5), 2},
        {"literal past the row's end is passed over",
         {4, 'a', 'b', 'c', 'd', 'e', 0, 'z'},
         2,
         1,
         {'a', 'b'},
         6},
        {"literal and run together", {1, 'a', 'b', 0xFD, 'c'}, 6, 1, {'a', 'b', 'c', 'c', 'c', 'c'}, 5},
        {"strip ends inside a literal",
         {5, 'a', 'b'},
         6,
         ERR_CODEC_SHORT_INPUT,
         {'a', 'b', 0xEE, 0xEE, 0xEE, 0xEE},
         3},
        {"strip ends inside a literal that fills the row", {5, 'a', 'b'}, 2, 1, {'a', 'b'}, 3},
        {"run header without its byte", {0xFE}, 3, ERR_CODEC_SHORT_INPUT, {0xEE, 0xEE, 0xEE}, 1},
        {"no input", {}, 1, ERR_CODEC_SHORT_INPUT, {0xEE}, 0},
        {"empty row", {0, 1}, 0, 1, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes row(c.rowBytes, 0xEE);
        size_t inputPos = 0, rowPos = 0;
        // The final false says that no more input will come, so a code that is not whole gives
        // ERR_CODEC_SHORT_INPUT and not PACKBITS_NEED_INPUT.
        EXPECT_EQ(PackBitsDecodeRow(c.input, inputPos, row, rowPos, false), c.result);
        EXPECT_EQ(row, c.row);
        EXPECT_EQ(inputPos, c.inputPos);
    }
}

TEST(PackBitsDecodeTest, RowsFollowEachOther)
{
    // Two rows of 4: a run that spills past the first row is dropped, not
    // carried into the second.
    const Bytes input{0xF9, 1, 3, 'w', 'x', 'y', 'z'};
    // 0xF9 is a run of 257 - 249 = 8 copies, of which the first row takes 4.
    Bytes first(4), second(4);
    size_t inputPos = 0, rowPos = 0;
    ASSERT_EQ(PackBitsDecodeRow(input, inputPos, first, rowPos, false), 1);
    // The caller starts each row at 0, while inputPos carries on: it is 2 here, at the literal's
    // header.
    rowPos = 0;
    ASSERT_EQ(PackBitsDecodeRow(input, inputPos, second, rowPos, false), 1);
    EXPECT_EQ(first, (Bytes{1, 1, 1, 1}));
    EXPECT_EQ(second, (Bytes{'w', 'x', 'y', 'z'}));
}

TEST(PackBitsDecodeTest, WindowTopUpsGiveTheSameRows)
{
    // A strip of 20 rows read through a window that ends at every possible
    // byte: the decoder stops before a code that is not whole, and goes on
    // from there once the window holds the rest.
    const size_t rowBytes = 37;
    const Bytes picture = codectest::TestPicture(rowBytes, 20, 1, 3);
    Bytes strip;
    for (size_t r = 0; r < 20; ++r) {
        // Rows are encoded one by one, so no code reaches from one row into the next.
        const Bytes enc =
            EncodeRow(Bytes(picture.begin() + r * rowBytes, picture.begin() + (r + 1) * rowBytes));
        strip.insert(strip.end(), enc.begin(), enc.end());
    }
    // Includes an empty window at 0 and, at strip.size(), one that needs no top-up.
    for (size_t cut = 0; cut <= strip.size(); ++cut) {
        SCOPED_TRACE(cut);
        Bytes image(picture.size());
        size_t inputPos = 0;
        bool toppedUp = false;
        for (size_t r = 0; r < 20; ++r) {
            std::span<BYTE> row(image.data() + r * rowBytes, rowBytes);
            size_t rowPos = 0;
            // Until the top-up the decoder sees the first cut bytes and is told that more may
            // follow.
            int16_t result = PackBitsDecodeRow(std::span(strip).first(toppedUp ? strip.size() : cut),
                                               inputPos, row, rowPos, !toppedUp);
            if (result == PACKBITS_NEED_INPUT) {
                toppedUp = true;
                // Goes on with the same inputPos and rowPos, so what the first call wrote into the
                // row stays and is not decoded twice. Later rows see the whole strip as well.
                result = PackBitsDecodeRow(strip, inputPos, row, rowPos, false);
            }
            ASSERT_EQ(result, 1) << r;
        }
        EXPECT_EQ(image, picture);
        // The rows together must use up the strip exactly, wherever the window ended.
        EXPECT_EQ(inputPos, strip.size());
    }
}

TEST(PackBitsEncodeTest, WritesThePinnedBytes)
{
    // The values 0 to 128 hold no equal neighbours, so the encoder finds no run and has to split
    // the literal by length alone.
    Bytes distinct129(129);
    for (size_t i = 0; i < distinct129.size(); ++i) distinct129[i] = uint8_t(i);
    struct Case {
        const char* name;
        Bytes row, encoded;
    };
    // A run of n is written as header 257 - n: 2 gives 0xFF, 128 gives 0x81. No code covers more
    // than 128 bytes, so 129 equal bytes leave one over, which becomes a literal with header 0.
    const Case cases[] = {
        {"empty", {}, {}},
        {"one byte", {5}, {0x00, 5}},
        {"a run of two", {5, 5}, {0xFF, 5}},
        {"a run of 128", Repeat(128, 5), {0x81, 5}},
        {"a run of 129: 128 and a literal", Repeat(129, 5), {0x81, 5, 0x00, 5}},
        {"a run of 130: 128 and 2", Repeat(130, 5), {0x81, 5, 0xFF, 5}},
        {"a literal", {1, 2, 3}, {2, 1, 2, 3}},
        {"a literal ends where a pair begins", {1, 2, 2, 3}, {0x00, 1, 0xFF, 2, 0x00, 3}},
        {"literals of 128 at most", distinct129,
         Join({{127}, Bytes(distinct129.begin(), distinct129.end() - 1), {0, 128}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EncodeRow(c.row), c.encoded);
    }
}

TEST(PackBitsEncodeTest, RoundTripsWithinTheBound)
{
    std::mt19937 rng(7);
    Bytes worst;  // x x y, x x y, ...: each single byte between pairs costs two
    // The single bytes stay below 128 and so never equal 0xAA, which would join them to the pairs
    // as a longer run.
    for (size_t i = 0; i < 3000; ++i) worst.push_back(i % 3 == 2 ? uint8_t(i % 128) : uint8_t(0xAA));
    Bytes random(5000), sparse(5000);
    for (auto& v : random) v = uint8_t(rng());
    // About nine bytes in ten are 0, which gives long runs broken by single values.
    for (auto& v : sparse) v = rng() % 10 == 0 ? uint8_t(rng()) : 0;
    for (const Bytes& row : {worst, random, sparse, codectest::TestPicture(999, 1, 1, 2)}) {
        const Bytes enc = EncodeRow(row);
        EXPECT_LE(enc.size(), PackBitsEncodeBound(row.size()));
        Bytes back(row.size());
        size_t inputPos = 0, rowPos = 0;
        EXPECT_EQ(PackBitsDecodeRow(enc, inputPos, back, rowPos, false), 1);
        EXPECT_EQ(back, row);
        // The decoder must end exactly at the end of the code, with no byte left over.
        EXPECT_EQ(inputPos, enc.size());
    }
    // The pattern that costs most lands within a few bytes of the bound.
    EXPECT_GE(EncodeRow(worst).size() + 3, PackBitsEncodeBound(worst.size()));
}

TEST(PackBitsEncodeTest, RefusesAnOutputBelowTheBound)
{
    const Bytes row(300, 1);
    Bytes out(PackBitsEncodeBound(row.size()) + 4, 0xEE);
    // The 300 equal bytes would need just 6 bytes, as runs of 128, 128 and 44. The encoder still
    // refuses, since it compares the room with the bound and not with the real size, and it does
    // so before writing anything.
    EXPECT_EQ(PackBitsEncodeRow(std::span(out).first(PackBitsEncodeBound(row.size()) - 1), row),
              ERR_CODEC_OUTPUT_FULL);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t v) { return v == 0xEE; }));
}

TEST(PackBitsToolsTest, DecodesStripsTheToolsWrote)
{
    if (!codectest::ToolsPresent({"convert", "tiffcp"})) GTEST_SKIP() << "ImageMagick or tiffcp missing";
    const codectest::TempFolder temp("packbits-tools");
    const std::string dir = temp.Path();
    const uint32_t w = 203, h = 97;
    codectest::FileWrite(dir + "/picture.raw", codectest::TestPicture(w, h, 1, 12));
    struct Case {
        const char* name;
        const char* convertOptions;
        const char* tiffcpOptions;
    };
    const Case cases[] = {
        {"gray, one strip", "", "-r 1000"},
        {"gray, strips of 10 rows", "", "-r 10"},
        {"black and white, one strip", "-threshold 50% -type bilevel -depth 1", "-r 1000"},
        {"black and white, strips of 3 rows", "-threshold 50% -type bilevel -depth 1", "-r 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = dir + "/source.tif", packed = dir + "/packed.tif",
                          plain = dir + "/plain.tif";
        ASSERT_TRUE(codectest::Run("convert -size " + std::to_string(w) + "x" + std::to_string(h) +
                                   " -depth 8 gray:" + dir + "/picture.raw " + c.convertOptions +
                                   " -compress none " + source));
        ASSERT_TRUE(codectest::Run(std::string("tiffcp -c packbits ") + c.tiffcpOptions + " " + source + " " +
                                   packed));
        // The reference comes from the same source.tif as the packed file, so what convert did to
        // the pixels, such as the threshold, is in both.
        ASSERT_TRUE(codectest::Run("tiffcp -c none -r 1000 " + source + " " + plain));
        const codectest::TiffStrips t = codectest::TiffReadStrips(packed),
                                    ref = codectest::TiffReadStrips(plain);
        ASSERT_TRUE(t.ok && ref.ok);
        // 32773 is TIFF's number for PackBits.
        ASSERT_EQ(t.compression, 32773u);
        // Rounds up to whole bytes: 203 pixels of 1 bit take (203 + 7) / 8 = 26 bytes, those of 8
        // bits take 203.
        const size_t rowBytes = (size_t(w) * t.bitsPerSample + 7) / 8;
        Bytes image(rowBytes * h);
        size_t inputPos = 0;
        for (uint32_t y = 0; y < h; ++y) {
            const Bytes& strip = t.strips.at(y / t.rowsPerStrip);
            // A new strip is read from its start; inside a strip the position runs on from row to
            // row.
            if (y % t.rowsPerStrip == 0) inputPos = 0;
            size_t rowPos = 0;
            ASSERT_EQ(PackBitsDecodeRow(strip, inputPos, std::span(image).subspan(y * rowBytes, rowBytes),
                                        rowPos, false),
                      1);
        }
        // tiffcp wrote the reference as one strip, because 1000 rows are more than the 97 there
        // are, so strip 0 is the whole image.
        EXPECT_EQ(image, ref.strips.at(0));
    }
}
