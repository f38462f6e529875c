// Tests of the LZW decoder core, TIFF's strip decoder and TIFF's LZW encoder.
#include "lzw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>

#include "tiff_strips.h"

using namespace fotrel;
using codectest::Bytes;

namespace {

// Writes codes most significant bit first, at the width a TIFF decoder
// expects: 9 bits after a Clear, one more once the next free code reaches
// 511, 1023 and 2047. Each code but the first after a Clear adds an entry.
class CodeWriter {
public:
    void Code(unsigned code)
    {
        // The width in use was settled by the code before this one. The code that brings nextFree_
        // to 511 is therefore still written with 9 bits, and the code after it is the first with
        // 10.
        Put(code, width_);
        if (code == 256) {
            // These are also the members' starting values, so a stream without a leading Clear is
            // written at the same widths as one that has it.
            nextFree_ = 258;
            first_ = true;
        } else if (code != 257) {
            // The first code after a Clear has no previous string to extend, so it adds nothing:
            // 254 literals after a Clear add 253 entries and bring nextFree_ from 258 to 511. The
            // count stops at 4096 because codes of 12 bits end at 4095.
            if (!first_ && nextFree_ < 4096) ++nextFree_;
            first_ = false;
        }
        width_ = nextFree_ >= 2047 ? 12 : nextFree_ >= 1023 ? 11 : nextFree_ >= 511 ? 10 : 9;
    }
    void Put(unsigned code, unsigned width)
    {
        // Takes the bits from the highest down. Bits of bytes already pushed fall off the top of
        // the 8-bit acc_, so it needs no reset between bytes.
        for (unsigned b = width; b-- > 0;) {
            acc_ = uint8_t(acc_ << 1 | ((code >> b) & 1));
            if (++count_ == 8) {
                bytes.push_back(acc_);
                count_ = 0;
            }
        }
    }
    // Fills the last partial byte with zero bits at its low end. Two 9-bit codes make 18 bits, so
    // the third byte holds 2 bits of code and 6 of padding.
    Bytes Finish()
    {
        if (count_ != 0) bytes.push_back(uint8_t(acc_ << (8 - count_)));
        // Without this a second call would append the partial byte again.
        count_ = 0;
        return bytes;
    }
    // Tests read width_ and nextFree_ to confirm that their stream really reached the widening
    // point or the full table they are about.
    unsigned width_ = 9, nextFree_ = 258;
    bool first_ = true;
    Bytes bytes;
    uint8_t acc_ = 0;
    unsigned count_ = 0;
};

// What one decoder call left behind. out is cut to the bytes produced, so after a refused code it
// holds what was written before it.
struct Decoded {
    int16_t result;
    Bytes out;
    LzwStop stop;
};

// Decodes with the core into a buffer of outSize, all input in one piece.
Decoded DecodeCore(const Bytes& in, size_t outSize)
{
    auto dec = std::make_unique<LzwDecoder>();
    EXPECT_EQ(LzwDecodeBegin(*dec, LZW_TIFF), 1);
    // out starts at its full size because the decoder writes into the room it is given; the resize
    // below trims it to the count reported.
    Decoded d{0, Bytes(outSize), LzwStop::OutputFull};
    size_t used = 0, produced = 0;
    d.result = LzwDecode(*dec, in, used, d.out, produced, d.stop);
    d.out.resize(produced);
    return d;
}

// Each call makes its own encoder, so streams made one after another share no table. The output
// gets the full LzwEncodeBound, and success is 0 here, where the decoder reports 1.
Bytes Encode(const Bytes& in)
{
    auto enc = std::make_unique<LzwEncoder>();
    Bytes out(LzwEncodeBound(in.size()));
    size_t n = 0;
    EXPECT_EQ(LzwEncodeStrip(*enc, in, out, n), 0);
    out.resize(n);
    return out;
}

// mt19937's sequence is fixed by the C++ standard, so a seed gives the same bytes on every
// platform. A small range such as 3 limits the values to 0, 1 and 2, which makes strings repeat
// often.
Bytes Random(size_t n, uint32_t seed, unsigned range = 256)
{
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& v : b) v = uint8_t(rng() % range);
    return b;
}

// Clear, 'A', then codes 258, 259, ... each the code not yet in the table, so
// code 256 + k stands for k + 1 times 'A'.
Bytes GrowingRun(unsigned lastCode)
{
    CodeWriter w;
    w.Code(256);
    w.Code('A');
    for (unsigned c = 258; c <= lastCode; ++c) w.Code(c);
    w.Code(257);
    return w.Finish();
}

}  // namespace

TEST(LzwDecoderTest, DecodesThePinnedSequences)
{
    struct Case {
        const char* name;
        std::vector<unsigned> codes;
        Bytes expected;
    };
    // In the last case 'a', 'b' adds 258 = "ab", and reading 258 adds 259 = "ba". Code 260 is then
    // the next free one, so it stands for "ab" plus its first byte, "aba".
    const Case cases[] = {
        {"code not yet in the table after a Clear", {256, 65, 258, 257}, {65, 65, 65}},
        {"no Clear at the start", {65, 258, 257}, {65, 65, 65}},
        {"a Clear in the middle resets the table", {256, 1, 2, 258, 256, 7, 258, 257}, {1, 2, 1, 2, 7, 7, 7}},
        {"entries chain", {256, 'a', 'b', 258, 260, 257}, {'a', 'b', 'a', 'b', 'a', 'b', 'a'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CodeWriter w;
        for (unsigned code : c.codes) w.Code(code);
        // 64 bytes are more than any case yields, so the decoder has to stop at code 257 and not
        // at a full buffer.
        const Decoded d = DecodeCore(w.Finish(), 64);
        EXPECT_EQ(d.result, 1);
        EXPECT_EQ(d.out, c.expected);
        EXPECT_EQ(d.stop, LzwStop::EndOfData);
    }
}

TEST(LzwDecoderTest, WidensOnTheCodeAfterEntry510)
{
    // 254 single characters add entries 258 to 510; the 255th code is then
    // read with 10 bits. A decoder that widens one code late reads garbage.
    CodeWriter w;
    w.Code(256);
    Bytes expected;
    for (unsigned c = 0; c < 254; ++c) {
        w.Code(c);
        expected.push_back(uint8_t(c));
    }
    // Checks the writer itself: if it had not widened here, the codes below would not test the
    // switch to 10 bits.
    EXPECT_EQ(w.width_, 10u);
    w.Code(300);  // entry 300 = {42, 43}
    expected.push_back(42);
    expected.push_back(43);
    w.Code(257);
    const Decoded d = DecodeCore(w.Finish(), 1024);
    EXPECT_EQ(d.result, 1);
    EXPECT_EQ(d.out, expected);
}

TEST(LzwDecoderTest, FullTableKeepsDecodingAtTwelveBits)
{
    // 4000 literals fill the table to 4096 and go on: no entry past 4095,
    // the width stays 12, and a late code still names its old entry.
    CodeWriter w;
    w.Code(256);
    Bytes expected;
    for (unsigned k = 0; k < 4000; ++k) {
        w.Code(k % 251);
        expected.push_back(uint8_t(k % 251));
    }
    // Literal k = 1 adds entry 258, so literal 3838 adds entry 4095 and the remaining 161 find the
    // table full.
    ASSERT_EQ(w.nextFree_, 4096u);
    w.Code(4095);  // the last entry: {k=3837 char, k=3838 char}
    expected.push_back(uint8_t(3837 % 251));
    expected.push_back(uint8_t(3838 % 251));
    w.Code(257);
    const Decoded d = DecodeCore(w.Finish(), 8192);
    EXPECT_EQ(d.result, 1);
    EXPECT_EQ(d.out, expected);
}

TEST(LzwDecoderTest, RefusesCodesThatNameNothing)
{
    struct Case {
        const char* name;
        std::vector<unsigned> codes;
        size_t goodBytes;  // output written before the bad code
    };
    // The first and last cases fail because 258 is the next free code after the single literal,
    // below 260 and 259. The two middle cases name the next free code itself, but have no previous
    // string it could be built from. The last case keeps 4 bytes: 1, 2, 3 from before the second
    // Clear and 3 after it.
    const Case cases[] = {
        {"above the next free code", {256, 65, 260}, 1},
        {"the next free code right after a Clear", {256, 258}, 0},
        {"the next free code at the very start", {258}, 0},
        {"a table entry cleared away", {256, 1, 2, 3, 256, 3, 259}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CodeWriter w;
        for (unsigned code : c.codes) w.Code(code);
        // Bits follow the bad code, so a refusal comes from the code itself and not from the input
        // running out.
        w.Code(257);
        const Decoded d = DecodeCore(w.Finish(), 64);
        EXPECT_EQ(d.result, ERR_LZW_CODE);
        EXPECT_EQ(d.out.size(), c.goodBytes);
    }
}

TEST(LzwDecoderTest, StringsLongerThan2048AreRefused)
{
    // Code 256 + k decodes to k bytes: 2304 gives 2048 bytes, 2305 gives 2049.
    for (const auto& [last, result] : {std::pair{2304u, int16_t(1)}, std::pair{2305u, ERR_LZW_CODE}}) {
        SCOPED_TRACE(last);
        // The output has to hold the whole run: lengths 1 to 2048 add up to 2048 * 2049 / 2 =
        // 2098176 bytes, about half of the 4 MiB given here.
        const Decoded d = DecodeCore(GrowingRun(last), 4 << 20);
        EXPECT_EQ(d.result, result);
        // 1 counts the leading 'A'; code c then adds c - 256 bytes.
        size_t total = 1;
        for (unsigned c = 258; c <= last; ++c) total += c - 256;
        // A refused string leaves no part of itself in the output, so the total for 2305 loses its
        // full 2049 bytes and is 2098176 again.
        EXPECT_EQ(d.out.size(), result == 1 ? total : total - (last - 256));
        EXPECT_TRUE(std::all_of(d.out.begin(), d.out.end(), [](uint8_t v) { return v == 'A'; }));
    }
}

TEST(LzwDecoderTest, ErrorsArePermanent)
{
    auto dec = std::make_unique<LzwDecoder>();
    LzwDecodeBegin(*dec, LZW_TIFF);
    CodeWriter w;
    w.Code(256);
    // Right after a Clear the table holds no entry 300, so this code puts the decoder into its
    // error state.
    w.Code(300);
    const Bytes bad = w.Finish();
    Bytes out(16);
    size_t used = 0, produced = 0;
    LzwStop stop;
    EXPECT_EQ(LzwDecode(*dec, bad, used, out, produced, stop), ERR_LZW_CODE);
    // A valid stream, passed to the same decoder without a new LzwDecodeBegin. It must get the
    // earlier error back and produce nothing.
    const Bytes good = Encode({1, 2, 3});
    EXPECT_EQ(LzwDecode(*dec, good, used, out, produced, stop), ERR_LZW_CODE);
    EXPECT_EQ(produced, 0u);
}

TEST(LzwDecoderTest, RefusesParametersOutsideTheLimits)
{
    auto dec = std::make_unique<LzwDecoder>();
    // Each set differs in one value from {8, MsbFirst, 1, 2048}, so each refusal can be traced to
    // that value.
    const LzwParams bad[] = {
        {1, LzwBitOrder::MsbFirst, 1, 2048}, {12, LzwBitOrder::MsbFirst, 1, 2048},
        {8, LzwBitOrder::MsbFirst, 2, 2048}, {8, LzwBitOrder::MsbFirst, 1, 0},
        {8, LzwBitOrder::MsbFirst, 1, 4097},
    };
    for (const LzwParams& p : bad) EXPECT_EQ(LzwDecodeBegin(*dec, p), ERR_LZW_PARAMS);
    // The same decoder accepts good parameters after five refusals, so a failed LzwDecodeBegin
    // does not spoil it. 4096 passes where 4097 was refused, which pins the upper limit.
    EXPECT_EQ(LzwDecodeBegin(*dec, LzwParams{2, LzwBitOrder::LsbFirst, 0, 4096}), 1);
}

TEST(LzwDecoderTest, LsbFirstWithoutEarlyChangeDecodes)
{
    // A GIF-style stream with 2-bit roots: Clear 4, End 5, first free 6, 3-bit
    // codes until the next free code reaches 8. 1 gives "1"; 6 (not yet in the
    // table) "11"; 6 again "11" and adds 7, so the width becomes 4; 2 gives
    // "2" and adds 8 = "112"; 8 gives "112".
    const unsigned codes[] = {4, 1, 6, 6, 2, 8, 5};
    // Written out by hand because CodeWriter packs from the top bit down and widens one code
    // earlier. The widths add up to 24 bits, exactly 3 bytes.
    const unsigned widths[] = {3, 3, 3, 3, 4, 4, 4};
    Bytes in;
    uint32_t acc = 0;
    unsigned count = 0;
    for (size_t k = 0; k < std::size(codes); ++k) {
        // A new code goes above the bits still waiting, and whole bytes leave from the low end.
        // Codes 4, 1 and 6 make 4 + 8 + 384 = 396; its low byte 0x8C goes out and one bit, 1,
        // stays for the next code.
        acc |= codes[k] << count;
        count += widths[k];
        while (count >= 8) {
            in.push_back(uint8_t(acc));
            acc >>= 8;
            count -= 8;
        }
    }
    if (count) in.push_back(uint8_t(acc));
    auto dec = std::make_unique<LzwDecoder>();
    ASSERT_EQ(LzwDecodeBegin(*dec, LzwParams{2, LzwBitOrder::LsbFirst, 0, 4096}), 1);
    Bytes out(32);
    size_t used = 0, produced = 0;
    LzwStop stop;
    EXPECT_EQ(LzwDecode(*dec, in, used, out, produced, stop), 1);
    out.resize(produced);
    EXPECT_EQ(out, (Bytes{1, 1, 1, 1, 1, 2, 1, 1, 2}));
    EXPECT_EQ(stop, LzwStop::EndOfData);
}

TEST(LzwDecoderTest, PiecewiseInputAndOutputGiveTheSameBytes)
{
    const Bytes data = codectest::TestPicture(97, 61, 3, 5);
    const Bytes stream = Encode(data);
    // Pieces of one byte split codes across calls, since a code has at least 9 bits, and one byte
    // of output splits strings. The decoder must carry both from call to call.
    for (size_t inPiece : {size_t(1), size_t(7), size_t(16384)}) {
        for (size_t outPiece : {size_t(1), size_t(13), size_t(100000)}) {
            SCOPED_TRACE(testing::Message() << "input pieces " << inPiece << ", output pieces " << outPiece);
            auto dec = std::make_unique<LzwDecoder>();
            LzwDecodeBegin(*dec, LZW_TIFF);
            Bytes out;
            size_t at = 0;
            // Any value but EndOfData would do; it lets the loop start.
            LzwStop stop = LzwStop::OutputFull;
            Bytes chunk(outPiece);
            while (stop != LzwStop::EndOfData) {
                // Becomes 0 once all input is used. The loop still goes on, because a string may
                // be waiting for output room.
                const size_t n = std::min(inPiece, stream.size() - at);
                size_t used = 0, produced = 0;
                ASSERT_EQ(LzwDecode(*dec, std::span(stream).subspan(at, n), used, chunk, produced, stop), 1);
                out.insert(out.end(), chunk.begin(), chunk.begin() + produced);
                // Advances by what was taken, not by what was offered: with the output full, the
                // decoder may leave input that has to be offered again.
                at += used;
                // A call that neither takes nor produces anything would repeat forever, so it
                // fails the test instead.
                ASSERT_TRUE(used > 0 || produced > 0 || stop == LzwStop::EndOfData);
            }
            EXPECT_EQ(out, data);
        }
    }
}

TEST(LzwStripTest, RoundTripsEveryKindOfData)
{
    struct Case {
        const char* name;
        Bytes data;
    };
    // The random bytes seldom repeat a pair and need far more codes than the table has entries,
    // which takes the stream past a full table. The single value does the opposite and grows long
    // strings.
    const Case cases[] = {
        {"one byte", {42}},
        {"random", Random(50000, 1)},
        {"few values", Random(70000, 2, 3)},
        {"one value, long", Bytes(100000, 7)},
        {"picture", codectest::TestPicture(300, 200, 3, 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes stream = Encode(c.data);
        EXPECT_LE(stream.size(), LzwEncodeBound(c.data.size()));
        Bytes rows(c.data.size());
        // A row length of 1 divides every data size, and stride 0 means no predictor, so the data
        // passes through as one plain run of bytes.
        EXPECT_EQ(LzwDecodeStrip(stream, rows, 1, 0), 1);
        EXPECT_EQ(rows, c.data);
    }
}

TEST(LzwStripTest, EndOfInformationComesAtTheDecodersWidth)
{
    // Every length up to 6000 random bytes ends the code stream once at each
    // widening point; the core must see EndOfInformation right after the data.
    const Bytes data = Random(6000, 9);
    for (size_t n = 1; n <= data.size(); ++n) {
        const Bytes in(data.begin(), data.begin() + n);
        // The decoder counts an entry for the last data code, though no string follows it, and the
        // encoder has to allow for that when it writes the end code: after a Clear and 254
        // single-byte codes it needs 10 bits. The 64 spare bytes keep a full output from ending
        // the decoding first.
        const Decoded d = DecodeCore(Encode(in), n + 64);
        ASSERT_EQ(d.result, 1) << n;
        ASSERT_EQ(d.stop, LzwStop::EndOfData) << n;
        ASSERT_EQ(d.out, in) << n;
    }
}

TEST(LzwStripTest, PredictorUndoesDifferencing)
{
    // 120 bytes a row divide by both strides. Stride 1 takes differences between neighbouring
    // bytes, stride 3 between the same sample of neighbouring pixels.
    for (BYTE stride : {BYTE(1), BYTE(3)}) {
        SCOPED_TRACE(int(stride));
        const size_t rowBytes = 3 * 40;
        const Bytes picture = codectest::TestPicture(40, 30, 3, 4);
        Bytes diffed = picture;
        // Differences start afresh in each row, as the decoder undoes them row by row.
        for (size_t r = 0; r < diffed.size(); r += rowBytes)
            PredictorEncodeRow(std::span(diffed).subspan(r, rowBytes), stride);
        // If differencing changed nothing, a decoder that ignored the stride would pass as well.
        EXPECT_NE(diffed, picture);
        Bytes rows(picture.size());
        EXPECT_EQ(LzwDecodeStrip(Encode(diffed), rows, rowBytes, stride), 1);
        EXPECT_EQ(rows, picture);
    }
}

TEST(LzwStripTest, TruncatedAndOverlongStripsStayInsideTheRows)
{
    const Bytes data = codectest::TestPicture(64, 64, 1, 8);
    const Bytes stream = Encode(data);
    // Cut: the rows decoded so far are kept and the strip is refused.
    {
        const Bytes cut(stream.begin(), stream.begin() + stream.size() / 2);
        Bytes rows(data.size(), 0xEE);
        EXPECT_EQ(LzwDecodeStrip(cut, rows, 64, 0), ERR_CODEC_SHORT_INPUT);
        EXPECT_TRUE(std::equal(rows.begin(), rows.begin() + 64, data.begin()));
    }
    // More data than rows: decoding stops at the rows' end, the guard bytes
    // after them in the same block stay untouched.
    {
        // Leaves out the last 8 of 64 rows: 4096 - 512 = 3584 bytes are offered and 512 guard
        // bytes follow.
        const size_t part = data.size() - 64 * 8;
        Bytes block(data.size(), 0xEE);
        EXPECT_EQ(LzwDecodeStrip(stream, std::span(block).first(part), 64, 0), 1);
        EXPECT_TRUE(std::equal(block.begin(), block.begin() + part, data.begin()));
        EXPECT_TRUE(std::all_of(block.begin() + part, block.end(), [](uint8_t v) { return v == 0xEE; }));
    }
    // A stream that ends with EndOfInformation too early is short as well.
    {
        CodeWriter w;
        w.Code(256);
        w.Code(1);
        w.Code(257);
        Bytes rows(4);
        EXPECT_EQ(LzwDecodeStrip(w.Finish(), rows, 4, 0), ERR_CODEC_SHORT_INPUT);
        EXPECT_EQ(rows[0], 1);
    }
}

TEST(LzwStripTest, RefusesLayoutsItCannotFinish)
{
    Bytes rows(12);
    // Decodes to exactly the 12 bytes of rows, so the refusals below can only come from the row
    // length or the stride.
    const Bytes stream = Encode(Bytes(12, 1));
    EXPECT_EQ(LzwDecodeStrip(stream, rows, 5, 0), ERR_CODEC_UNSUPPORTED);  // not whole rows
    EXPECT_EQ(LzwDecodeStrip(stream, rows, 0, 0), ERR_CODEC_UNSUPPORTED);
    EXPECT_EQ(LzwDecodeStrip(stream, rows, 6, 2), ERR_CODEC_UNSUPPORTED);  // stride 2
}

TEST(LzwEncoderTest, NeverWritesPastItsOutput)
{
    const Bytes data = Random(20000, 11);
    const Bytes stream = Encode(data);
    auto enc = std::make_unique<LzwEncoder>();
    Bytes out(stream.size() + 8, 0xEE);
    size_t n = 0;
    // Room for exactly the stream is enough; the encoder does not insist on LzwEncodeBound.
    EXPECT_EQ(LzwEncodeStrip(*enc, data, std::span(out).first(stream.size()), n), 0);
    EXPECT_EQ(n, stream.size());
    // One byte less must fail, and n, still holding the size from the call before, must go back to
    // 0.
    EXPECT_EQ(LzwEncodeStrip(*enc, data, std::span(out).first(stream.size() - 1), n), ERR_CODEC_OUTPUT_FULL);
    EXPECT_EQ(n, 0u);
    EXPECT_TRUE(std::all_of(out.end() - 8, out.end(), [](uint8_t v) { return v == 0xEE; }));
}

TEST(LzwEncoderTest, StartsWithClearAndEndsWithEndOfInformation)
{
    // "AB": Clear (9 bits), 'A', 'B', End, then a 0 code to push the bits out:
    // 100000000 001000001 001000010 100000001 000000000 -> whole bytes only.
    const Bytes stream = Encode({'A', 'B'});
    EXPECT_EQ(stream, (Bytes{0x80, 0x10, 0x48, 0x50, 0x10}));
}

// ---------------------------------------------------------------------------
// Against the field's own tools.

namespace {

struct ToolCase {
    const char* name;
    uint32_t samples;
    const char* options;  // tiffcp options
};

// Makes a picture, has ImageMagick and tiffcp store it, and returns the file.
std::string MakeWithTools(const std::string& dir, const Bytes& picture, uint32_t w, uint32_t h,
                          uint32_t samples, const char* options)
{
    // The names are fixed, so a later call in the same folder replaces the earlier files. The raw
    // file has no header, which is why convert is told size, depth and kind.
    const std::string raw = dir + "/picture.raw", plain = dir + "/plain.tif", out = dir + "/out.tif";
    codectest::FileWrite(raw, picture);
    const std::string kind = samples == 3 ? "rgb" : "gray";
    if (!codectest::Run("convert -size " + std::to_string(w) + "x" + std::to_string(h) + " -depth 8 " + kind +
                        ":" + raw + " -compress none " + plain))
        return "";
    // An empty name reports that a tool failed; the caller checks for it before reading.
    if (!codectest::Run(std::string("tiffcp ") + options + " " + plain + " " + out)) return "";
    return out;
}

}  // namespace

TEST(LzwToolsTest, DecodesStripsTheToolsWrote)
{
    if (!codectest::ToolsPresent({"convert", "tiffcp"})) GTEST_SKIP() << "ImageMagick or tiffcp missing";
    // A strip height of 1000 is more than the picture's 203 rows and gives a single strip.
    const ToolCase cases[] = {
        {"gray, strips of 8 rows", 1, "-c lzw -r 8"},
        {"gray, one strip", 1, "-c lzw -r 1000"},
        {"RGB with the predictor, strips of 5 rows", 3, "-c lzw:2 -r 5"},
        {"RGB with the predictor, one strip", 3, "-c lzw:2 -r 1000"},
        {"gray with the predictor", 1, "-c lzw:2 -r 16"},
    };
    const codectest::TempFolder temp("lzw-tools");
    const std::string& dir = temp.Path();
    const uint32_t w = 301, h = 203;
    for (const ToolCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes picture = codectest::TestPicture(w, h, c.samples, 21);
        const std::string file = MakeWithTools(dir, picture, w, h, c.samples, c.options);
        ASSERT_FALSE(file.empty());
        const codectest::TiffStrips t = codectest::TiffReadStrips(file);
        ASSERT_TRUE(t.ok);
        // 5 is TIFF's number for LZW. The check makes sure that tiffcp did compress, as the test
        // would otherwise decode something else.
        ASSERT_EQ(t.compression, 5u);
        const size_t rowBytes = size_t(w) * c.samples;
        Bytes image;
        for (size_t s = 0; s < t.strips.size(); ++s) {
            // The last strip may be shorter: with 8 rows a strip, 25 strips cover 200 rows and the
            // last holds 3.
            const size_t rows = std::min<size_t>(t.rowsPerStrip, h - s * t.rowsPerStrip);
            Bytes out(rows * rowBytes);
            // TIFF's predictor 2 takes differences between pixels, so the stride is the number of
            // samples; 0 turns the step off.
            ASSERT_EQ(LzwDecodeStrip(t.strips[s], out, rowBytes, t.predictor == 2 ? BYTE(c.samples) : 0), 1)
                << s;
            image.insert(image.end(), out.begin(), out.end());
        }
        EXPECT_EQ(image, picture);
    }
}

TEST(LzwToolsTest, ToolsReadStripsWeWrote)
{
    if (!codectest::ToolsPresent({"convert", "tiffcp"})) GTEST_SKIP() << "ImageMagick or tiffcp missing";
    const codectest::TempFolder temp("lzw-ours");
    const std::string& dir = temp.Path();
    const uint32_t w = 257, h = 150;
    for (uint32_t samples : {1u, 3u}) {
        for (uint32_t predictor : {1u, 2u}) {
            // 7 does not divide 150, so the last of 22 strips has 3 rows; 150 puts the whole
            // picture into one.
            for (uint32_t rowsPerStrip : {7u, 150u}) {
                SCOPED_TRACE(testing::Message() << samples << " samples, predictor " << predictor << ", "
                                                << rowsPerStrip << " rows a strip");
                const Bytes picture = codectest::TestPicture(w, h, samples, 31);
                const size_t rowBytes = size_t(w) * samples;
                std::vector<Bytes> strips;
                for (uint32_t y = 0; y < h; y += rowsPerStrip) {
                    const size_t rows = std::min(rowsPerStrip, h - y);
                    Bytes strip(picture.begin() + y * rowBytes, picture.begin() + (y + rows) * rowBytes);
                    // Differencing has to come before the encoding, and works on the strip's own
                    // copy, so picture stays as the reference.
                    if (predictor == 2)
                        for (size_t r = 0; r < strip.size(); r += rowBytes)
                            PredictorEncodeRow(std::span(strip).subspan(r, rowBytes), samples);
                    strips.push_back(Encode(strip));
                }
                const std::string ours = dir + "/ours.tif", plain = dir + "/plain.tif";
                ASSERT_TRUE(
                    codectest::TiffWriteStrips(ours, w, h, samples, 5, predictor, rowsPerStrip, strips));
                // tiffcp undoes both the LZW and the predictor and writes one uncompressed strip,
                // whose bytes can be compared with the picture directly.
                ASSERT_TRUE(codectest::Run("tiffcp -c none -r 1000 " + ours + " " + plain));
                const codectest::TiffStrips t = codectest::TiffReadStrips(plain);
                ASSERT_TRUE(t.ok);
                ASSERT_EQ(t.strips.size(), 1u);
                EXPECT_EQ(t.strips[0], picture);
            }
        }
    }
}
