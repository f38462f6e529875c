// Tests of the Modified Huffman code tables and row decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "codecs.h"
#include "tiff_strips.h"

using namespace fotrel;
using codectest::Bytes;

namespace {

std::unique_ptr<CcittTables> LoadTables()
{
    auto t = std::make_unique<CcittTables>();
    EXPECT_EQ(CcittTablesLoad(ResourceSet_MHCODES(), CCITT_WHITE, *t), 1);
    EXPECT_EQ(CcittTablesLoad(ResourceSet_MHCODES(), CCITT_BLACK, *t), 1);
    return t;
}

// Writes rows of runs with the codes of the resource tables, each row
// starting on a byte boundary.
class RowWriter {
public:
    RowWriter()
    {
        for (const char* name : {"WHITESTR", "WHITELEN", "BLACKSTR", "BLACKLEN"})
            tables_.push_back(ResourceSetBytes(ResourceSet_MHCODES(), name, "BDATA"));
    }
    // Emits code entry i of a colour.
    void Code(bool black, unsigned i)
    {
        const auto codes = tables_[black ? 2 : 0], lengths = tables_[black ? 3 : 1];
        Bits(codes[i], lengths[i]);
    }
    // A run: make-up codes of at most 2560, then the terminating code.
    void Run(bool black, unsigned r)
    {
        while (r >= 64) {
            const unsigned m = std::min(r / 64 * 64, 2560u);
            Code(black, 63 + m / 64);
            r -= m;
        }
        Code(black, r);
    }
    // A row from alternating runs, white first.
    void Row(std::initializer_list<unsigned> runs)
    {
        bool black = false;
        for (unsigned r : runs) {
            Run(black, r);
            black = !black;
        }
        Align();
    }
    void Bits(unsigned value, unsigned length)
    {
        for (unsigned b = length; b-- > 0;) {
            acc_ = uint8_t(acc_ << 1 | ((value >> b) & 1));
            if (++count_ == 8) {
                bytes.push_back(acc_);
                count_ = 0;
            }
        }
    }
    void Align()
    {
        if (count_ != 0) bytes.push_back(uint8_t(acc_ << (8 - count_)));
        count_ = 0;
    }
    Bytes bytes;

private:
    std::vector<std::span<const BYTE>> tables_;
    uint8_t acc_ = 0;
    unsigned count_ = 0;
};

// The row a list of runs stands for: white 0 and black 1 (black-is-zero files).
Bytes Pixels(std::initializer_list<unsigned> runs)
{
    Bytes out;
    uint8_t v = 0;
    for (unsigned r : runs) {
        out.insert(out.end(), r, v);
        v ^= 1;
    }
    return out;
}

}  // namespace

TEST(CcittTablesTest, EveryCodeDecodesToItsOwnEntry)
{
    const auto t = LoadTables();
    for (bool black : {false, true}) {
        const auto codes = ResourceSetBytes(ResourceSet_MHCODES(), black ? "BLACKSTR" : "WHITESTR", "BDATA");
        const auto lengths =
            ResourceSetBytes(ResourceSet_MHCODES(), black ? "BLACKLEN" : "WHITELEN", "BDATA");
        ASSERT_EQ(codes.size(), CCITT_CODES);
        ASSERT_EQ(lengths.size(), CCITT_CODES);
        const BYTE* decode = black ? t->black : t->white;
        for (unsigned i = 0; i < CCITT_CODES; ++i) {
            SCOPED_TRACE(testing::Message() << (black ? "black " : "white ") << i);
            EXPECT_EQ(decode[unsigned(codes[i]) << (13 - lengths[i])], i);
            EXPECT_EQ((black ? t->blackLengths : t->whiteLengths)[i], lengths[i]);
        }
        // An end-of-line code (eleven zeros and a one) begins no code.
        EXPECT_EQ(decode[1 << 1], CCITT_NO_CODE);
    }
}

TEST(CcittTablesTest, RefusesDamagedTables)
{
    const auto codes = ResourceSetBytes(ResourceSet_MHCODES(), "WHITESTR", "BDATA");
    const auto lengths = ResourceSetBytes(ResourceSet_MHCODES(), "WHITELEN", "BDATA");
    Bytes decode(CCITT_LOOKUP), lengthsOut(CCITT_CODES);
    EXPECT_EQ(CcittTablesBuild(codes, lengths, decode, lengthsOut), 1);
    Bytes overlap(codes.begin(), codes.end());
    overlap[1] = 0x1C;  // 011100: run 1 would begin with run 2's code 0111
    Bytes wide(codes.begin(), codes.end());
    wide[2] = 0x17;  // 5 bits in a 4-bit code
    Bytes zero(lengths.begin(), lengths.end());
    zero[5] = 0;
    Bytes tooLong(lengths.begin(), lengths.end());
    tooLong[5] = 14;
    EXPECT_EQ(CcittTablesBuild(overlap, lengths, decode, lengthsOut), ERR_CCITT_NO_TABLES);
    EXPECT_EQ(CcittTablesBuild(wide, lengths, decode, lengthsOut), ERR_CCITT_NO_TABLES);
    EXPECT_EQ(CcittTablesBuild(codes, zero, decode, lengthsOut), ERR_CCITT_NO_TABLES);
    EXPECT_EQ(CcittTablesBuild(codes, tooLong, decode, lengthsOut), ERR_CCITT_NO_TABLES);
    EXPECT_EQ(CcittTablesBuild(codes.first(103), lengths, decode, lengthsOut), ERR_CCITT_NO_TABLES);
    auto t = std::make_unique<CcittTables>();
    EXPECT_EQ(CcittTablesLoad(nullptr, CCITT_WHITE, *t), ERR_CCITT_NO_TABLES);
}

TEST(CcittDecodeTest, DecodesRowsOfRuns)
{
    const auto t = LoadTables();
    struct Case {
        const char* name;
        std::initializer_list<unsigned> runs;
    };
    const Case cases[] = {
        {"one white run of 1728: make-up 1728 then 0", {1728}},
        {"white 0 first, then black", {0, 5, 3}},
        {"short runs", {1, 1, 2, 3, 5, 8, 13, 21, 34, 55, 63}},
        {"make-up and terminating runs", {64, 128, 700, 1, 1000}},
        {"extended make-up codes", {1792, 2560, 2561, 5000}},
        {"a row ending in a black run", {10, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes expected = Pixels(c.runs);
        RowWriter w;
        w.Row(c.runs);
        w.Row(c.runs);  // a second row follows on the next byte
        Bytes row(expected.size() + 4, 0xEE);
        size_t consumed = 0;
        ASSERT_EQ(CcittDecodeRow(w.bytes, row, consumed, false, WORD(expected.size()), *t), 1);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), row.begin()));
        EXPECT_TRUE(
            std::all_of(row.begin() + expected.size(), row.end(), [](uint8_t v) { return v == 0xEE; }));
        ASSERT_EQ(consumed * 2, w.bytes.size());
        size_t second = 0;
        ASSERT_EQ(CcittDecodeRow(std::span(w.bytes).subspan(consumed), row, second, false,
                                 WORD(expected.size()), *t),
                  1);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), row.begin()));
        EXPECT_EQ(second, consumed);
    }
}

TEST(CcittDecodeTest, WhiteIsZeroSwapsTheValues)
{
    const auto t = LoadTables();
    RowWriter w;
    w.Row({2, 3});
    Bytes row(5);
    size_t consumed = 0;
    ASSERT_EQ(CcittDecodeRow(w.bytes, row, consumed, true, 5, *t), 1);
    EXPECT_EQ(row, (Bytes{1, 1, 0, 0, 0}));
}

TEST(CcittDecodeTest, RefusesDamagedRows)
{
    const auto t = LoadTables();
    struct Case {
        const char* name;
        Bytes input;
        WORD width;
        int16_t result;
    };
    RowWriter over;
    over.Row({60, 10});  // 70 pixels in a row of 64
    RowWriter afterMakeUp;
    afterMakeUp.Code(false, 64);  // the width is reached by a make-up code ...
    afterMakeUp.Code(false, 1);   // ... and a terminating code adds one more
    afterMakeUp.Align();
    RowWriter eol;
    eol.Bits(1, 12);
    eol.Row({8});
    RowWriter cut;
    cut.Row({30, 30, 4});
    cut.bytes.pop_back();  // the last code loses its bits
    RowWriter zeros;       // only terminating 0 runs: adds nothing, must not read on
    for (int k = 0; k < 6; ++k) {
        zeros.Code(false, 0);
        zeros.Code(true, 0);
    }
    zeros.Align();
    Bytes longRow(2, 0);  // no code begins with so many zeros
    const Case cases[] = {
        {"runs past the width", over.bytes, 64, ERR_CCITT_CODE},
        {"a terminating code after the width is reached", afterMakeUp.bytes, 64, ERR_CCITT_CODE},
        {"end-of-line codes are not codes", eol.bytes, 8, ERR_CCITT_CODE},
        {"data ending inside the row", cut.bytes, 64, ERR_CCITT_CODE},
        {"zero runs up to the end of the data", zeros.bytes, 8, ERR_CCITT_CODE},
        {"nothing decodes", longRow, 8, ERR_CCITT_CODE},
        {"no data at all", {}, 8, ERR_CCITT_CODE},
        {"width 0", over.bytes, 0, ERR_CODEC_UNSUPPORTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes row(std::max<size_t>(c.width, 1), 0xEE);
        size_t consumed = 99;
        EXPECT_EQ(CcittDecodeRow(c.input, row, consumed, false, c.width, *t), c.result);
        EXPECT_EQ(consumed, 0u);
    }
    Bytes shortRow(7);
    size_t consumed = 0;
    EXPECT_EQ(CcittDecodeRow(over.bytes, shortRow, consumed, false, 8, *t), ERR_CODEC_UNSUPPORTED);
}

TEST(CcittToolsTest, DecodesRowsTheToolsWrote)
{
    // The tools write one-dimensional fax rows with byte-aligned end-of-line
    // codes before each row; the bytes after each end-of-line code are one
    // Modified Huffman row.
    if (!codectest::ToolsPresent({"convert", "tiffcp"})) GTEST_SKIP() << "ImageMagick or tiffcp missing";
    const codectest::TempFolder temp("ccitt-tools");
    const std::string dir = temp.Path();
    const uint32_t w = 1850, h = 128;
    Bytes picture = codectest::TestPicture(w, h, 1, 17);
    for (uint32_t y = 64; y < h; ++y) {
        // Two runs a row, the first of every make-up length of either colour.
        const uint32_t first = 64 * (1 + y % 27) + (y * 7) % 64;
        const uint8_t v = y % 2 ? 0 : 255;
        std::fill_n(picture.begin() + size_t(y) * w, first, v);
        std::fill_n(picture.begin() + size_t(y) * w + first, w - first, uint8_t(255 - v));
    }
    for (uint32_t y = 0; y < h; y += 23)  // whole black rows, and whole white ones
        std::fill_n(picture.begin() + size_t(y) * w, w, y % 2 ? 0 : 255);
    codectest::FileWrite(dir + "/picture.raw", picture);
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    ASSERT_TRUE(codectest::Run("convert -size " + size + " -depth 8 gray:" + dir +
                               "/picture.raw -threshold 50% -type bilevel -depth 1 -compress none " + dir +
                               "/source.tif"));
    ASSERT_TRUE(codectest::Run("tiffcp -c g3:1d:fill -r 1000 " + dir + "/source.tif " + dir + "/fax.tif"));
    ASSERT_TRUE(codectest::Run("tiffcp -c none -r 1000 " + dir + "/source.tif " + dir + "/plain.tif"));
    const codectest::TiffStrips fax = codectest::TiffReadStrips(dir + "/fax.tif");
    const codectest::TiffStrips plain = codectest::TiffReadStrips(dir + "/plain.tif");
    ASSERT_TRUE(fax.ok && plain.ok);
    ASSERT_EQ(fax.compression, 3u);
    const Bytes& s = fax.strips.at(0);

    // Row starts: the byte after eleven or more zero bits and a one that ends a byte.
    std::vector<size_t> starts;
    unsigned zeros = 0;
    for (size_t bit = 0; bit < s.size() * 8; ++bit) {
        if ((s[bit / 8] >> (7 - bit % 8)) & 1) {
            if (zeros >= 11 && bit % 8 == 7) starts.push_back(bit / 8 + 1);
            zeros = 0;
        } else {
            ++zeros;
        }
    }
    ASSERT_GE(starts.size(), size_t(h));

    const auto t = LoadTables();
    const size_t rowBytes = (w + 7) / 8;
    const bool whiteIsZero = plain.photometric == 0;
    for (uint32_t y = 0; y < h; ++y) {
        SCOPED_TRACE(y);
        Bytes expected(w), row(w);
        BitsToBytes(std::span(plain.strips[0]).subspan(y * rowBytes, rowBytes), expected, w, whiteIsZero);
        size_t consumed = 0;
        ASSERT_EQ(CcittDecodeRow(std::span(s).subspan(starts[y]), row, consumed, whiteIsZero, WORD(w), *t),
                  1);
        ASSERT_EQ(row, expected);
        if (y + 1 < starts.size()) {
            EXPECT_LT(starts[y] + consumed, starts[y + 1]);
        }
    }
}
