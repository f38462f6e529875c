// Tests of the PCX reader and writer: files made by netpbm and ImageMagick
// in every variant read to the tools' pixels, hand-built version 3 and gray
// files, runs across lines, the line coder, round trips read back by
// ImageMagick, and a table of damaged files.
#include <gtest/gtest.h>

#include "format_files.h"

using namespace fotrel;
using namespace formattest;

namespace {

// The odd width leaves a part-filled last byte in 1-bit rows: 37 bits take 5 bytes, or 6 once
// rounded up to an even count. The convert commands below spell the size out as 37x23, so a change
// here has to be made there too.
constexpr WORD W = 37, H = 23;

// A PCX file: the 128-byte header, the coded data and an optional tail.
Bytes Pcx(BYTE version, BYTE bits, BYTE planes, WORD width, WORD height, WORD bpl, WORD paletteInfo,
          const Bytes& headerPalette, const Bytes& data, const Bytes& tail = {})
{
    // Fields are appended in file order, so each one's offset depends on those before it: version
    // at 1, bits at 3, the window at 4 to 11, the palette at 16 to 63, planes at 65, bytes per
    // line at 66, palette information at 68. Other tests poke and check bytes at these offsets.
    Bytes b{10, version, 1, bits};
    // The window's corners are inclusive, hence the minus one: a 4 x 1 picture stores xmax 3 and
    // ymax 0.
    Put16(b, 0), Put16(b, 0), Put16(b, WORD(width - 1)), Put16(b, WORD(height - 1));
    Put16(b, 72), Put16(b, 72);
    // A short palette is padded with zeros to 16 entries of 3 bytes, so passing {} gives 16 black
    // entries.
    Bytes pal = headerPalette;
    pal.resize(48, 0);
    b.insert(b.end(), pal.begin(), pal.end());
    b.push_back(0);
    b.push_back(planes);
    Put16(b, bpl), Put16(b, paletteInfo);
    b.resize(128, 0);
    b.insert(b.end(), data.begin(), data.end());
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

// A picture of colours entries, as an R, G, B raw file for the tools.
Bytes IndexedRaw(int colours, uint32_t seed)
{
    // One byte a pixel is drawn and reduced to an entry number. The two-colour picture uses exact
    // black and white, because the file made from it must read back as IMAGE_BLACK_WHITE.
    Bytes p = codectest::TestPicture(W, H, 1, seed), out;
    for (uint8_t v : p) {
        const PALETTEENTRY e = colours == 2 ? (v & 1 ? PALETTEENTRY{255, 255, 255, 0} : PALETTEENTRY{})
                                            : PaletteColour(v % colours);
        out.insert(out.end(), {e.peRed, e.peGreen, e.peBlue});
    }
    return out;
}

class PcxTest : public FormatFilesTest {
protected:
    // What netpbm's reader decodes, as R, G, B bytes. ImageMagick shows the
    // pixels of a one-plane black and white file the other way round, and
    // is asked about the other variants only.
    Bytes PcxToolRgb(const std::string& host)
    {
        // The decoded picture is written beside the source as bare samples without a header, so it
        // can be compared byte for byte. A failed command gives an empty result.
        const std::string out = host + ".nb.rgb";
        if (!codectest::Run("(pcxtoppm '" + host + "' | convert ppm:- -depth 8 rgb:'" + out + "')")) return {};
        return codectest::FileRead(out);
    }
};

TEST_F(PcxTest, ToolFilesInEveryVariantReadToTheToolsPixels)
{
    if (!RequireTools({"convert", "ppmtopcx", "pcxtoppm"})) return;
    Put("rgb.raw", codectest::TestPicture(W, H, 3, 5));
    Put("c2.raw", IndexedRaw(2, 3));
    Put("c8.raw", IndexedRaw(8, 4));
    Put("c16.raw", IndexedRaw(16, 6));
    // Raw input has no header, so convert must be told the size and sample depth.
    auto in = [&](const char* raw) { return "convert -size 37x23 -depth 8 rgb:'" + Host(raw) + "'"; };
    auto nb = [&](const char* raw, const char* options, const char* out) {
        return "(" + in(raw) + " ppm:- | ppmtopcx " + options + " > '" + Host(out) + "')";
    };
    struct Case {
        const char* name;
        std::string make;
        int16_t subtype;
        WORD bits, planes;
    };
    // The same 16-colour picture is written as four 1-bit planes, as packed 4-bit pixels and as
    // 8-bit pixels. The last must read as IMAGE_INDEXED, so the subtype follows the stored depth
    // and not the number of colours in use.
    const Case cases[] = {
        {"nb_bw.pcx", nb("c2.raw", "", "nb_bw.pcx"), IMAGE_BLACK_WHITE, 1, 1},
        {"nb_8.pcx", nb("c8.raw", "-planes 3", "nb_8.pcx"), IMAGE_INDEXED8, 1, 3},
        {"nb_16.pcx", nb("c16.raw", "", "nb_16.pcx"), IMAGE_INDEXED16, 1, 4},
        {"nb_16p.pcx", nb("c16.raw", "-packed", "nb_16p.pcx"), IMAGE_INDEXED16, 4, 1},
        {"nb_256.pcx", nb("c16.raw", "-8bit", "nb_256.pcx"), IMAGE_INDEXED, 8, 1},
        {"nb_rgb.pcx", nb("rgb.raw", "-24bit", "nb_rgb.pcx"), IMAGE_RGB, 8, 3},
        {"im_rgb.pcx", in("rgb.raw") + " '" + Host("im_rgb.pcx") + "'", IMAGE_RGB, 8, 3},
        {"im_256.pcx", in("rgb.raw") + " -colors 200 '" + Host("im_256.pcx") + "'", IMAGE_INDEXED, 8, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Stops the test when a tool fails, since reading a file that was not made would only hide
        // the cause.
        ASSERT_TRUE(codectest::Run(c.make));
        ReadResult r;
        ASSERT_EQ(Read(PcxRead, c.name, r), 0);
        EXPECT_EQ(r.subtype, c.subtype);
        EXPECT_EQ(r.bitsPerPixel, c.bits);
        EXPECT_EQ(r.planes, c.planes);
        EXPECT_EQ(r.compression, PCX_COMPRESSION_RLE);
        // RLE loses nothing and both sides expand the same palette, so the difference must be
        // exactly 0.
        EXPECT_EQ(MaxDiff(ResultRgb(r), PcxToolRgb(Host(c.name))), 0);
        if (c.subtype != IMAGE_BLACK_WHITE) {
            EXPECT_EQ(MaxDiff(ResultRgb(r), ToolRgb(Host(c.name))), 0);
        }
        ReadResultRelease(&r);
    }
}

TEST_F(PcxTest, HandBuiltVariantsRead)
{
    // 4 x 1 pictures, one byte a plane line (bytes per line 2, the second byte 0).
    const Bytes bios16 = {0, 0, 0, 0, 0, 128, 0, 128, 0, 0, 128, 128, 128, 0, 0, 128, 0, 128,
                          128, 128, 0, 128, 128, 128, 192, 192, 192, 0, 0, 255, 0, 255, 0, 0, 255, 255,
                          255, 0, 0, 255, 0, 255, 255, 255, 0, 255, 255, 255};
    Bytes grayTail{12};
    // A falling red ramp, nothing like a gray scale: the case that carries it must still come back
    // as IMAGE_GRAY, which shows that palette information 2 outweighs the colours at the file's
    // end.
    for (int i = 0; i < 256; ++i) grayTail.insert(grayTail.end(), {BYTE(255 - i), 0, 0});
    struct Case {
        const char* what;
        Bytes file;
        int16_t type, subtype;
        Bytes pixels;  // the buffer bytes of the row
    };
    // Data bytes of 192 or more need a run of one, so 0xE0 is written 0xC1, 0xE0. With four planes
    // the first gives bit 0: 0xE0, 0xC0, 0x80, 0x80 make pixel 0 = 1+2+4+8 = 15, pixel 1 = 1+2 = 3
    // and pixel 2 = 1. With three planes the order turns round: a set bit in the first plane is
    // worth 4, in the second 2, in the third 1.
    const Case cases[] = {
        // Planes of bits 0..3: pixel 0 has every bit, pixel 3 none.
        {"version 3, four planes: the BIOS colours",
         Pcx(3, 1, 4, 4, 1, 2, 1, {}, {0xC1, 0xE0, 0, 0xC1, 0xC0, 0, 0x80, 0, 0x80, 0}),
         IMAGE_INDEXED, IMAGE_INDEXED16, {15, 3, 1, 0}},
        // Three planes: the first gives bit 2.
        {"version 3, three planes", Pcx(3, 1, 3, 4, 1, 2, 1, {}, {0x80, 0, 0x40, 0, 0x20, 0}), IMAGE_INDEXED,
         IMAGE_INDEXED8, {4, 2, 1, 0}},
        {"version 3, 8 bits: gray", Pcx(3, 8, 1, 4, 1, 4, 1, {}, {1, 2, 0xC1, 200, 0xC1, 250}), IMAGE_GRAY, IMAGE_GRAY,
         {1, 2, 200, 250}},
        {"version 5, 8 bits with palette information 2: gray",
         Pcx(5, 8, 1, 4, 1, 4, 2, {}, {0xC4, 9}, grayTail), IMAGE_GRAY, IMAGE_GRAY, {9, 9, 9, 9}},
        {"version 2, one plane", Pcx(2, 1, 1, 4, 1, 2, 1, {}, {0xA0, 0}), IMAGE_INDEXED, IMAGE_BLACK_WHITE,
         {1, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Put("h.pcx", c.file);
        ReadResult r;
        ASSERT_EQ(Read(PcxRead, "h.pcx", r), 0);
        EXPECT_EQ(r.imageType, c.type);
        EXPECT_EQ(r.subtype, c.subtype);
        EXPECT_EQ(Pixels(r.buffer, 4), c.pixels);
        // The header palette of this file is all zeros, so colours other than black can only come
        // from the reader's own version 3 table.
        if (c.subtype == IMAGE_INDEXED16) {
            PALETTEENTRY e[16]{};
            ASSERT_EQ(GetPaletteEntries(r.palette, 0, 16, e), 16u);
            for (int i = 0; i < 16; ++i)
                EXPECT_EQ((Bytes{e[i].peRed, e[i].peGreen, e[i].peBlue}),
                          (Bytes{bios16[3 * i], bios16[3 * i + 1], bios16[3 * i + 2]})) << i;
        }
        ReadResultRelease(&r);
    }
}

TEST_F(PcxTest, RunsCrossLinesAndTheFileEndingEarlyIsAShortRead)
{
    // Two rows of 4 gray bytes: a run of 6 fills the first row and half the second.
    Put("run.pcx", Pcx(3, 8, 1, 4, 2, 4, 1, {}, {0xC6, 7, 1, 2}));
    ReadResult r;
    ASSERT_EQ(Read(PcxRead, "run.pcx", r), 0);
    // 0xC6 repeats 7 six times, and the literals 1 and 2 complete the 8 bytes of two 4-byte rows.
    // A decoder that ended runs at the line's end would lose two of the sevens.
    EXPECT_EQ(Pixels(r.buffer, 4), (Bytes{7, 7, 7, 7, 7, 7, 1, 2}));
    ReadResultRelease(&r);
    // Without the final literal only 7 of the 8 bytes can be decoded. The read must fail as a
    // whole and hand back no buffer, not a part-filled picture.
    Put("short.pcx", Pcx(3, 8, 1, 4, 2, 4, 1, {}, {0xC6, 7, 1}));
    EXPECT_EQ(Read(PcxRead, "short.pcx", r), ERR_READ);
    EXPECT_EQ(r.buffer, 0);
}

// A coded stream of random tokens (literals, single runs of bytes of 192 or
// more, empty runs, long runs) and what it decodes to, at least out bytes.
struct Coded {
    // The two grow together token by token, so plain is the expected output for data without
    // calling any decoder.
    Bytes data, plain;
};
// The percentages split 0 to 99 into single runs, then long runs, and literals for what is left:
// 30 and 0 give 70 percent literals. The same seed gives the same stream, so a failure can be
// repeated.
Coded RandomTokens(size_t out, uint32_t seed, int singlesPercent, int longRunsPercent)
{
    Coded c;
    uint32_t s = seed;
    // A linear congruential generator in 32-bit wrapping arithmetic. The low 8 bits are dropped
    // because they repeat with short periods; the comma makes the lambda return the shifted value,
    // not s itself.
    auto next = [&s] { return s = s * 1664525u + 1013904223u, s >> 8; };
    // The last token may be a long run, so plain can end up to 62 bytes past out; callers must not
    // expect an exact length.
    while (c.plain.size() < out) {
        const int kind = int(next() % 100);
        const BYTE value = BYTE(next());
        // Values below 192 come here too. A run of one is longer than needed for them but still
        // valid, and the decoder has to take it.
        if (kind < singlesPercent) {
            c.data.insert(c.data.end(), {0xC1, value});
            c.plain.push_back(value);
        } else if (kind < singlesPercent + longRunsPercent) {
            // With n = 0 the token uses up two input bytes and yields nothing, so a decoder must
            // move on in the input without moving in the output.
            const BYTE n = BYTE(next() % 64);  // 0 is an empty run
            c.data.insert(c.data.end(), {BYTE(0xC0 | n), value});
            c.plain.insert(c.plain.end(), n, value);
        } else {
            // Literals must stay below 0xC0, as the top two bits mark a run count. A drawn 200
            // becomes 200 - 192 = 8, in both the data and the expected bytes.
            c.data.push_back(BYTE(value % 0xC0));
            c.plain.push_back(BYTE(value % 0xC0));
        }
    }
    return c;
}

TEST_F(PcxTest, VectorAndByteDecodingReadTheSamePixels)
{
    // Odd widths leave every vector path a tail; the files pass the input
    // window, and the long runs cross line ends.
    constexpr WORD GW = 1001, GH = 70, BPL = 1002;
    Bytes grayTail{12};
    grayTail.resize(769, 0);
    struct Case {
        const char* what;
        BYTE planes;
        int singles, longRuns;
    };
    // Each mix stresses another path: mainly literals, mainly single runs, and many runs of up to
    // 63 bytes mixed with empty ones. The last one adds lines of three planes.
    const Case cases[] = {
        {"gray, literals and single runs", 1, 30, 0},
        {"gray, mostly single runs", 1, 85, 2},
        {"gray, long and empty runs", 1, 10, 30},
        {"RGB, literals and single runs", 3, 25, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One row holds a full line for each plane, padding included: 1002 bytes for gray and 3006
        // for RGB.
        const size_t lineBytes = size_t(BPL) * c.planes;
        const Coded coded = RandomTokens(lineBytes * GH, 7u + c.singles, c.singles, c.longRuns);
        Bytes want;
        // Builds the expected pixels from the plain bytes: padding byte 1001 of each plane line is
        // skipped, and separate planes become R, G, B triples. Pixel 2 of an RGB row comes from
        // bytes 2, 1004 and 2006 of its line.
        for (size_t r = 0; r < GH; ++r) {
            const BYTE* line = &coded.plain[r * lineBytes];
            for (size_t x = 0; x < GW; ++x)
                for (size_t p = 0; p < c.planes; ++p) want.push_back(line[p * BPL + x]);
        }
        // Only the one-plane file gets the 769-byte tail; three planes of 8 bits carry their
        // colours directly.
        Put("v.pcx", Pcx(5, 8, c.planes, GW, GH, BPL, 2, {}, coded.data, c.planes == 1 ? grayTail : Bytes{}));
        for (int16_t widest : {2, 1, 0}) {
            SCOPED_TRACE(widest);
            const int16_t was = PcxDecodeWidest(widest);
            ReadResult r;
            const int16_t read = Read(PcxRead, "v.pcx", r);
            // The old setting goes back before the assertion, because a failing ASSERT returns at
            // once and would leave the changed setting to later tests.
            PcxDecodeWidest(was);
            ASSERT_EQ(read, 0);
            EXPECT_EQ(Pixels(r.buffer, size_t(GW) * c.planes), want);
            ReadResultRelease(&r);
        }
    }
    // A line of 63 literals fills up just as the count of a single run ends
    // the first 64 input bytes: that run starts the next line.
    Bytes data, want;
    // Row 0 is 63 literals, input bytes 0 to 62. Row 1 opens with 200, coded as 0xC1 at byte 63
    // and the value at byte 64, so count and value fall on either side of the 64-byte border.
    // Modulo 190 keeps the other values below 192, so this stays the only run.
    for (int row = 0; row < 3; ++row) {
        for (int x = 0; x < 63; ++x) {
            const BYTE v = BYTE(row == 1 && x == 0 ? 200 : (x * 3 + row) % 190);
            if (v >= 0xC0)
                data.insert(data.end(), {0xC1, v});
            else
                data.push_back(v);
            want.push_back(v);
        }
    }
    // Here a line is exactly as long as the row is wide, with no padding, so an odd line length of
    // 63 has to be accepted.
    Put("edge.pcx", Pcx(3, 8, 1, 63, 3, 63, 1, {}, data));
    for (int16_t widest : {2, 1, 0}) {
        SCOPED_TRACE(widest);
        const int16_t was = PcxDecodeWidest(widest);
        ReadResult r;
        const int16_t read = Read(PcxRead, "edge.pcx", r);
        PcxDecodeWidest(was);
        ASSERT_EQ(read, 0);
        EXPECT_EQ(Pixels(r.buffer, 63), want);
        ReadResultRelease(&r);
    }
}

TEST_F(PcxTest, LineCoderRunsAndSingleBytes)
{
    struct Case {
        Bytes line, coded;
    };
    // A count has six bits, so 0xFF (0xC0 with 63) is the longest run and 100 equal bytes need
    // two. A pair already becomes a run, and 191 is the highest value that can stand as a literal.
    const Case cases[] = {
        {Bytes(100, 5), {0xFF, 5, 0xC0 | 37, 5}},        // 63 and 37
        {{200}, {0xC1, 200}},                          // a single byte of 192 or more
        {{1, 2, 2, 191}, {1, 0xC2, 2, 191}},
        {Bytes(63, 0xC0), {0xFF, 0xC0}},
    };
    for (const Case& c : cases) {
        // At worst each byte doubles, as a lone value of 192 or more does; the longest line here
        // is 100 bytes, so 256 are enough.
        BYTE out[256];
        const size_t n = PcxEncodeLine(c.line, out);
        EXPECT_EQ(Bytes(out, out + n), c.coded);
    }
}

TEST_F(PcxTest, RoundTripsKeepIndicesAndLayout)
{
    // Missing tools only skip the outside comparison; the header checks and our own read still
    // run.
    const bool tools = RequireTools({"convert", "pcxtoppm"});
    struct Case {
        int16_t type;
        BYTE version, bits, planes;
        bool tail;
    };
    const Case cases[] = {
        {IMAGE_RGB, 5, 8, 3, false},        {IMAGE_GRAY, 5, 8, 1, true},        {IMAGE_INDEXED, 5, 8, 1, true},
        {IMAGE_BLACK_WHITE, 5, 1, 1, false}, {IMAGE_INDEXED16, 5, 1, 4, false}, {IMAGE_SCREEN16, 5, 1, 4, false},
        {IMAGE_INDEXED8, 3, 1, 3, false},
    };
    for (const Case& c : cases) {
        // At 1 bit a pixel these widths need 2, 3 and 5 bytes, stored as 2, 4 and 6, so both even
        // and odd byte counts meet the rounding.
        for (WORD width : {WORD(13), WORD(17), W}) {
            SCOPED_TRACE(std::to_string(c.type) + " width " + std::to_string(width));
            // Unequal resolutions, 120 and 60, would show up a swap of x and y.
            const int16_t doc = MakeDoc(c.type, width, H, 120, 60);
            ASSERT_EQ(Write(PcxWrite, "rt.pcx", doc), 0);
            const Bytes f = Get("rt.pcx");
            ASSERT_GT(f.size(), 128u);
            EXPECT_EQ(f[1], c.version);
            EXPECT_EQ(f[3], c.bits);
            EXPECT_EQ(f[65], c.planes);
            const WORD bpl = WORD(f[66] | f[67] << 8);
            EXPECT_EQ(bpl % 2, 0);
            if (c.bits == 1) {
                EXPECT_EQ(bpl, width == 13 ? 2 : width == 17 ? 4 : 6);
            }
            EXPECT_EQ(f[68], c.type == IMAGE_GRAY ? 2 : 1);
            // The tail is the mark 12 and 256 entries of 3 bytes, so the mark sits 1 + 768 = 769
            // bytes from the end.
            if (c.tail) {
                EXPECT_EQ(f[f.size() - 769], 12);
            }
            ReadResult r;
            ASSERT_EQ(Read(PcxRead, "rt.pcx", r), 0);
            EXPECT_EQ(r.xResolution, 120);
            EXPECT_EQ(r.yResolution, 60);
            // Version 3 files take the standard 8 colours: the indices stay.
            DocScope d(doc);
            EXPECT_EQ(Pixels(r.buffer, size_t(width) * (c.type == IMAGE_RGB ? 3 : 1)),
                      Pixels(d->image, size_t(width) * (c.type == IMAGE_RGB ? 3 : 1)));
            // The reader gives 8-colour files its own palette, so only their indices can be
            // compared, not their colours.
            if (c.type != IMAGE_INDEXED8) {
                EXPECT_EQ(ResultRgb(r), DocRgb(doc));
            }
            ReadResultRelease(&r);
            // The tools see the document's colours, the 8-colour file's too.
            if (tools) {
                EXPECT_EQ(MaxDiff(PcxToolRgb(Host("rt.pcx")), DocRgb(doc)), 0);
                if (c.type != IMAGE_BLACK_WHITE) {
                    EXPECT_EQ(MaxDiff(ToolRgb(Host("rt.pcx")), DocRgb(doc)), 0);
                }
            }
            DocFree(doc);
        }
    }
}

TEST_F(PcxTest, DamagedFilesGiveTheirCodesAndLeaveNothing)
{
    // Of the right length for a palette tail, but starting with 0 where the mark 12 belongs.
    Bytes badTail(769, 0);
    struct Case {
        const char* what;
        Bytes file;
        int16_t result;
    };
    // Cases aimed at the header carry enough data for that to be the only fault: 0xFF, 0, 0xC6, 0
    // decodes to 63 + 6 = 69 bytes, the full overlong line. Setting byte 4 or 6 to 9 puts xmin
    // past xmax 3, or ymin past ymax 0. The cut data gives 8 of the 24 bytes needed.
    const Case cases[] = {
        {"another maker", [] { Bytes b = Pcx(5, 8, 1, 4, 1, 4, 1, {}, {1, 2, 3, 4}); b[0] = 11; return b; }(),
         ERR_NOT_THIS_FORMAT},
        {"version 4", Pcx(4, 8, 1, 4, 1, 4, 1, {}, {1, 2, 3, 4}), ERR_NOT_THIS_FORMAT},
        {"2 bits a pixel", Pcx(5, 2, 1, 4, 1, 2, 1, {}, {1, 2}), ERR_NOT_THIS_FORMAT},
        {"a header cut short", Bytes{10, 5, 1, 8, 0, 0}, ERR_READ},
        {"xmax below xmin", [] { Bytes b = Pcx(5, 8, 1, 4, 1, 4, 1, {}, {1}); b[4] = 9; return b; }(), ERR_ILLEGAL_FILE},
        {"ymax below ymin", [] { Bytes b = Pcx(5, 8, 1, 4, 1, 4, 1, {}, {1}); b[6] = 9; return b; }(), ERR_ILLEGAL_FILE},
        {"lines too short", Pcx(3, 8, 1, 4, 1, 3, 1, {}, {1, 2, 3}), ERR_ILLEGAL_FILE},
        {"lines far too long", Pcx(3, 8, 1, 4, 1, 69, 1, {}, {0xFF, 0, 0xC6, 0}), ERR_ILLEGAL_FILE},
        {"256 colours without the mark", Pcx(5, 8, 1, 4, 1, 4, 1, {}, {1, 2, 3, 4}, badTail), ERR_NOT_THIS_FORMAT},
        {"data cut short", Pcx(5, 8, 3, 4, 2, 4, 1, {}, {0xC8, 1}), ERR_READ},
        {"wider than the store", Pcx(3, 8, 1, 32001, 1, 32002, 1, {}, {0xC1, 0}), ERR_WIDTH_TOO_LARGE},
    };
    // Taken before the first read and compared after each one, so the first case to fail names the
    // path that kept a buffer or a GDI object.
    const int16_t firstFree = NextBufferId();
    const WORD objects = GdiObjectCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Put("bad.pcx", c.file);
        ReadResult r;
        EXPECT_EQ(Read(PcxRead, "bad.pcx", r), c.result);
        EXPECT_EQ(r.buffer, 0);
        EXPECT_EQ(NextBufferId(), firstFree);
        EXPECT_EQ(GdiObjectCount(), objects);
    }
}

TEST_F(PcxTest, ProbeReportsThePlanesAndTheLineSize)
{
    // 30 pixels of 1 bit fill 4 bytes, and 2 rows of 4 planes make the 32 data bytes.
    Put("p.pcx", Pcx(5, 1, 4, 30, 2, 4, 1, Bytes(48, 1), Bytes(32, 0)));
    PcxHeader h{};
    WORD bpl = 0;
    ASSERT_EQ(WithFile("p.pcx", [&](HFILE f) { return PcxProbe(f, &h, &bpl); }), 0);
    EXPECT_EQ(bpl, 4);
    EXPECT_EQ(h.info.bitsPerPixel, 1);
    EXPECT_EQ(h.info.planes, 4);
    EXPECT_EQ(h.info.compression, 42);
    // Sixteen entries starting at byte 16 are the header's own palette, not a tail at the file's
    // end.
    EXPECT_EQ(h.paletteEntries, 16);
    EXPECT_EQ(h.paletteOffset, 16);
    EXPECT_EQ(h.info.readable, 1);
    EXPECT_FALSE(h.palette);  // the probe makes none
}

}  // namespace
