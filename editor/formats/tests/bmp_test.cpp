// Tests of the BMP reader and writer: files made by ImageMagick and netpbm
// read to the tools' pixels, core headers, resolutions both ways, round
// trips read back by ImageMagick, and a table of damaged files.
#include <gtest/gtest.h>

#include "format_files.h"

using namespace fotrel;
using namespace formattest;

namespace {

// Exercises BmpRead, BmpWrite and BmpProbe on files that Bmp assembles byte by byte, that outside
// tools produce, or that BmpWrite saves from a document. Pixels are compared as R, G, B bytes
// against hand-written arrays, the source document or a tool's own reading of the file. A
// successful read must be given back with ReadResultRelease, and a document from MakeDoc with
// DocFree. The last two tests compare the next buffer id and the GDI object count with values
// taken beforehand, so a resource kept by a failed read shows up.
constexpr WORD W = 37, H = 23;

// A bitmap with an info header of headerSize bytes (40 or more) or a core
// header (12); the table and the rows as given.
Bytes Bmp(DWORD headerSize, int32_t width, int32_t height, WORD bits, DWORD compression, DWORD perMetre,
          DWORD colorsUsed, const Bytes& table, const Bytes& rows, WORD planes = 1)
{
    Bytes b{'B', 'M'};
    // The rows start after the 14-byte file header, the info header and the table: a 40-byte
    // header with three 4-byte entries gives 14 + 40 + 12 = 66.
    const DWORD offset = 14 + headerSize + DWORD(table.size());
    Put32(b, offset + DWORD(rows.size()));
    Put32(b, 0);
    Put32(b, offset);
    Put32(b, headerSize);
    if (headerSize == 12) {
        // The core form ends here: 4 size bytes and four 16-bit fields make its 12 bytes, so
        // compression, perMetre and colorsUsed are ignored for it.
        Put16(b, WORD(width)), Put16(b, WORD(height)), Put16(b, planes), Put16(b, bits);
    } else {
        // The casts keep the bits of a negative height: -1 is stored as 0xFFFFFFFF, which the
        // top-down case relies on.
        Put32(b, DWORD(width)), Put32(b, DWORD(height)), Put16(b, planes), Put16(b, bits);
        Put32(b, compression), Put32(b, DWORD(rows.size())), Put32(b, perMetre), Put32(b, perMetre);
        Put32(b, colorsUsed), Put32(b, 0);
        // The fields above fill exactly 40 bytes, so this changes nothing for a 40-byte header and
        // zero-fills longer ones, up to byte 122 for the 108-byte form. A size below 40 would cut
        // fields off.
        b.resize(14 + headerSize, 0);
    }
    b.insert(b.end(), table.begin(), table.end());
    b.insert(b.end(), rows.begin(), rows.end());
    return b;
}

using BmpTest = FormatFilesTest;

TEST_F(BmpTest, ToolFilesReadToTheToolsPixels)
{
    if (!RequireTools({"convert", "ppmtobmp"})) return;
    Put("src.raw", codectest::TestPicture(W, H, 3, 5));
    // Raw pixels carry no header, so size and depth must be spelled out; 37x23 repeats W and H and
    // has to change with them.
    const std::string in = "convert -size 37x23 -depth 8 rgb:'" + Host("src.raw") + "'";
    struct Case {
        const char* name;
        std::string make;
        int16_t subtype;
    };
    const Case cases[] = {
        // ImageMagick's default header is the 124-byte form; BMP3: writes the 40-byte one.
        {"im24.bmp", in + " '" + Host("im24.bmp") + "'", IMAGE_RGB},
        {"im24v3.bmp", in + " BMP3:'" + Host("im24v3.bmp") + "'", IMAGE_RGB},
        {"im8.bmp", in + " -colors 200 -type palette -compress none BMP3:'" + Host("im8.bmp") + "'", IMAGE_INDEXED},
        {"im4.bmp", in + " -colors 12 -type palette '" + Host("im4.bmp") + "'", IMAGE_INDEXED16},
        {"im1.bmp", in + " -colorspace gray -threshold 50% -type bilevel '" + Host("im1.bmp") + "'",
         IMAGE_BLACK_WHITE},
        {"nb24.bmp", "(" + in + " ppm:- | ppmtobmp > '" + Host("nb24.bmp") + "')", IMAGE_RGB},
        {"nb_os2.bmp", "(" + in + " ppm:- | ppmtobmp -os2 > '" + Host("nb_os2.bmp") + "')", IMAGE_RGB},
        {"nb8_os2.bmp",
         "(" + in + " -colors 40 ppm:- | ppmtobmp -os2 -bpp 8 > '" + Host("nb8_os2.bmp") + "')", IMAGE_INDEXED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(codectest::Run(c.make));
        ReadResult r;
        ASSERT_EQ(Read(BmpRead, c.name, r), 0);
        EXPECT_EQ(r.subtype, c.subtype);
        EXPECT_EQ(r.formatId, FORMAT_BMP);
        // Comparing colours rather than indexes leaves the tool free to order its palette as it
        // likes.
        EXPECT_EQ(MaxDiff(ResultRgb(r), ToolRgb(Host(c.name))), 0);
        ReadResultRelease(&r);
    }
}

TEST_F(BmpTest, HandBuiltLayoutsRead)
{
    // 2 x 2 pictures, bottom row first in the file; 24-bit rows padded to 8 bytes.
    const Bytes rgbRows = {0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 9, 9, 9, 0, 0};  // B, G, R
    // The top row comes first here although it is last in the file: blue and gray 9, then red and
    // green, with the two padding bytes of each row dropped.
    const Bytes expectRgb = {0, 0, 255, 9, 9, 9, 255, 0, 0, 0, 255, 0};
    // Table entries are B, G, R and a spare byte, so entry 0 must come out as 30, 20, 10.
    const Bytes quads = {10, 20, 30, 0, 40, 50, 60, 0, 70, 80, 90, 0};
    const Bytes triples = {10, 20, 30, 40, 50, 60, 70, 80, 90};
    const Bytes idx8 = {2, 1, 0, 0, 0, 2, 0, 0};
    const Bytes expect8 = {30, 20, 10, 90, 80, 70, 90, 80, 70, 60, 50, 40};
    const Bytes idx4 = {0x21, 0, 0, 0, 0x02, 0, 0, 0};  // 2 then 1 below, 0 then 2 at the top
    const Bytes expect4 = {30, 20, 10, 90, 80, 70, 90, 80, 70, 60, 50, 40};
    // A 1-bit file whose table says white, black still opens with index 0 black.
    const Bytes whiteBlack = {255, 255, 255, 0, 0, 0, 0, 0};
    // The leftmost pixel is the highest bit: 0x40 gives indexes 0, 1 for the bottom row and 0x80
    // gives 1, 0 for the top. The expected top row is white then black, so index 1 counts as
    // white.
    const Bytes bits = {0x40, 0, 0, 0, 0x80, 0, 0, 0};
    const Bytes expect1 = {255, 255, 255, 0, 0, 0, 0, 0, 0, 255, 255, 255};
    struct Case {
        const char* what;
        Bytes file;
        Bytes expect;
    };
    const Case cases[] = {
        {"24-bit", Bmp(40, 2, 2, 24, 0, 0, 0, {}, rgbRows), expectRgb},
        {"24-bit, core header", Bmp(12, 2, 2, 24, 0, 0, 0, {}, rgbRows), expectRgb},
        {"24-bit, 108-byte header", Bmp(108, 2, 2, 24, 0, 0, 0, {}, rgbRows), expectRgb},
        {"8-bit, three colours used", Bmp(40, 2, 2, 8, 0, 0, 3, quads, idx8), expect8},
        {"8-bit, core header", Bmp(12, 2, 2, 8, 0, 0, 0, [&] {
             Bytes t = triples;
             // A core header has no colour count, so an 8-bit file needs the full table: 256
             // entries of 3 bytes, 768 in all.
             t.resize(768, 0);
             return t;
         }(), idx8), expect8},
        {"4-bit", Bmp(40, 2, 2, 4, 0, 0, 3, quads, idx4), expect4},
        {"1-bit, table white then black", Bmp(40, 2, 2, 1, 0, 0, 2, whiteBlack, bits), expect1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Put("h.bmp", c.file);
        ReadResult r;
        ASSERT_EQ(Read(BmpRead, "h.bmp", r), 0);
        EXPECT_EQ(ResultRgb(r), c.expect);
        ReadResultRelease(&r);
    }
}

TEST_F(BmpTest, ResolutionConvertsBothWays)
{
    // Dots per inch are perMetre times 0.0254, rounded to nearest: 11811 gives 299.9994 and must
    // read as 300, not 299. The largest value would be about 109 million, too big for a WORD, and
    // is expected as 0.
    const std::pair<DWORD, WORD> reads[] = {{2835, 72}, {3780, 96}, {11811, 300}, {0, 0}, {0xFFFFFFFF, 0}};
    for (const auto& [perMetre, dpi] : reads) {
        SCOPED_TRACE(perMetre);
        Put("r.bmp", Bmp(40, 1, 1, 24, 0, perMetre, 0, {}, Bytes(4, 0)));
        ReadResult r;
        ASSERT_EQ(Read(BmpRead, "r.bmp", r), 0);
        EXPECT_EQ(r.xResolution, dpi);
        EXPECT_EQ(r.yResolution, dpi);
        ReadResultRelease(&r);
    }
    const std::pair<int16_t, DWORD> writes[] = {{72, 2835}, {96, 3780}, {300, 11811}, {1, 39}};
    for (const auto& [dpi, perMetre] : writes) {
        SCOPED_TRACE(dpi);
        // The vertical resolution of 7 would be stored as 276, so taking it by mistake cannot pass
        // for any expected value.
        const int16_t doc = MakeDoc(IMAGE_RGB, 3, 2, dpi, 7);
        ASSERT_EQ(Write(BmpWrite, "w.bmp", doc), 0);
        const Bytes f = Get("w.bmp");
        ASSERT_GE(f.size(), 54u);
        // Byte 38 is the horizontal resolution, 24 bytes into the info header. Three bytes are
        // enough to hold the values expected here.
        EXPECT_EQ(f[38] | f[39] << 8 | f[40] << 16, int(perMetre));
        EXPECT_EQ(f[42] | f[43] << 8 | f[44] << 16, int(perMetre));  // both from the x resolution
        DocFree(doc);
    }
}

TEST_F(BmpTest, RoundTripsKeepPixelsAndLayout)
{
    // Without convert the test still runs; only the comparison with ImageMagick's reading is left
    // out.
    const bool tools = RequireTools({"convert"});
    struct Case {
        int16_t type;
        WORD bits, colours;
    };
    const Case cases[] = {{IMAGE_RGB, 24, 0},        {IMAGE_GRAY, 8, 256},     {IMAGE_INDEXED, 8, 256},
                          {IMAGE_BLACK_WHITE, 1, 2}, {IMAGE_INDEXED16, 4, 16}, {IMAGE_SCREEN16, 4, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        for (WORD width : {WORD(13), W}) {
            const int16_t doc = MakeDoc(c.type, width, H);
            ASSERT_EQ(Write(BmpWrite, "rt.bmp", doc), 0);
            const Bytes f = Get("rt.bmp");
            // Bits are rounded up to bytes, then to a multiple of four: 13 pixels of 4 bits are 52
            // bits, 7 bytes, padded to 8.
            const DWORD rowBytes = ((DWORD(c.bits) * width + 7) / 8 + 3) / 4 * 4;
            // Headers, 4-byte table entries and padded rows must account for the whole file: gray
            // at width 13 is 54 + 1024 + 16 * 23 = 1446 bytes.
            EXPECT_EQ(f.size(), 54 + 4 * c.colours + rowBytes * H);
            EXPECT_EQ(f[28], c.bits);
            // The row formula is the test's own, so literal sizes anchor it: 13 bits take 2 bytes
            // padded to 4, and below, 39 bytes are padded to 40.
            if (width == 13 && c.bits == 1) {
                EXPECT_EQ(rowBytes, 4u);
            }
            if (width == 13 && c.bits == 24) {
                EXPECT_EQ(rowBytes, 40u);
            }
            ReadResult r;
            ASSERT_EQ(Read(BmpRead, "rt.bmp", r), 0);
            EXPECT_EQ(ResultRgb(r), DocRgb(doc));
            ReadResultRelease(&r);
            if (tools) {
                EXPECT_EQ(MaxDiff(ToolRgb(Host("rt.bmp")), DocRgb(doc)), 0);
            }
            DocFree(doc);
        }
    }
}

TEST_F(BmpTest, EightColourImagesAreRefused)
{
    const int16_t doc = MakeDoc(IMAGE_INDEXED8, 4, 4);
    EXPECT_EQ(Write(BmpWrite, "e.bmp", doc), ERR_BMP_COMPRESSED);
    DocFree(doc);
}

TEST_F(BmpTest, RunLengthFilesAreRefusedAndTheProbeSaysSo)
{
    // The rows are run-length data: two pixels of index 1, an end of line, then the end of the
    // bitmap.
    Put("rle.bmp", Bmp(40, 2, 2, 8, 1, 0, 2, Bytes(8, 0), {2, 1, 0, 0, 0, 1}));
    ReadResult r;
    EXPECT_EQ(Read(BmpRead, "rle.bmp", r), ERR_BMP_COMPRESSED);
    BmpHeader h{};
    // The probe succeeds on the file the reader refuses, so a caller must look at info.readable
    // and not just at the result.
    EXPECT_EQ(WithFile("rle.bmp", [&](HFILE f) { return BmpProbe(f, &h); }), 0);
    EXPECT_EQ(h.info.compression, BMP_COMPRESSION_RLE);
    EXPECT_EQ(h.info.readable, 0);
}

TEST_F(BmpTest, DamagedFilesGiveTheirCodesAndLeaveNothing)
{
    const Bytes row4(4, 0);
    struct Case {
        const char* what;
        Bytes file;
        int16_t result;
    };
    // Where sizes matter, they are chosen to miss: 4 x 4 pixels of 24 bits need 48 row bytes and
    // get 40, and an 8-bit file with 0 colours used needs a 1024-byte table. The 32001-pixel row
    // is complete at 32004 bytes, leaving its width as the only objection.
    const Case cases[] = {
        {"not BM", [] { Bytes b = Bmp(40, 1, 1, 24, 0, 0, 0, {}, Bytes(4, 0)); b[0] = 'X'; return b; }(),
         ERR_NOT_THIS_FORMAT},
        {"shorter than a file header", Bytes{'B', 'M', 0, 0, 0}, ERR_READ},
        {"an info header cut short", Bytes{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 1, 0},
         ERR_READ},
        {"a header size of 20", [&] { Bytes b = Bmp(40, 1, 1, 24, 0, 0, 0, {}, row4); b[14] = 20; return b; }(),
         ERR_FORMAT_UNSUPPORTED},
        {"16 bits a pixel", Bmp(40, 1, 1, 16, 0, 0, 0, {}, row4), ERR_FORMAT_UNSUPPORTED},
        {"32 bits with bit fields", Bmp(40, 1, 1, 32, 3, 0, 0, {}, row4), ERR_FORMAT_UNSUPPORTED},
        {"two planes", Bmp(40, 1, 1, 24, 0, 0, 0, {}, row4, 2), ERR_FORMAT_UNSUPPORTED},
        {"no width", Bmp(40, 0, 1, 24, 0, 0, 0, {}, row4), ERR_FORMAT_UNSUPPORTED},
        {"rows top-down", Bmp(40, 1, -1, 24, 0, 0, 0, {}, row4), ERR_FORMAT_UNSUPPORTED},
        {"a width of 65536", Bmp(40, 65536, 1, 24, 0, 0, 0, {}, row4), ERR_FORMAT_UNSUPPORTED},
        {"300 colours for 8 bits", Bmp(40, 1, 1, 8, 0, 0, 300, Bytes(1200, 0), row4), ERR_FORMAT_UNSUPPORTED},
        {"rows past the end", Bmp(40, 4, 4, 24, 0, 0, 0, {}, Bytes(40, 0)), ERR_FORMAT_UNSUPPORTED},
        {"a table past the end", Bmp(40, 1, 1, 8, 0, 0, 0, {}, row4), ERR_FORMAT_UNSUPPORTED},
        {"wider than the store", Bmp(40, 32001, 1, 8, 0, 0, 2, Bytes(8, 0), Bytes(32004, 0)), ERR_WIDTH_TOO_LARGE},
    };
    const int16_t firstFree = NextBufferId();
    const WORD objects = GdiObjectCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Put("bad.bmp", c.file);
        ReadResult r;
        EXPECT_EQ(Read(BmpRead, "bad.bmp", r), c.result);
        EXPECT_EQ(r.buffer, 0);
        EXPECT_EQ(NextBufferId(), firstFree);
        EXPECT_EQ(GdiObjectCount(), objects);
    }
}

TEST_F(BmpTest, EveryFailedAllocationLeavesNothingBehind)
{
    // Each row of 37 index bytes is padded to 40, and 0 colours used calls for all 256 table
    // entries, 1024 bytes.
    Put("oom.bmp", Bmp(40, W, H, 8, 0, 2835, 0, Bytes(1024, 3), Bytes(40 * size_t(H), 1)));
    const int16_t firstFree = NextBufferId();
    const WORD objects = GdiObjectCount();
    int failures = 0;
    for (DWORD n = 1; n <= 12; ++n) {
        SCOPED_TRACE(n);
        MemoryFailNthAllocation(n);
        ReadResult r;
        const int16_t result = Read(BmpRead, "oom.bmp", r);
        // Faults are cleared before anything else runs, so an n beyond the reader's allocations
        // cannot strike the release or the next round.
        MemoryClearFaults();
        if (result == 0) {
            ReadResultRelease(&r);
        } else {
            ++failures;
            EXPECT_TRUE(result == ERR_NO_MEMORY || result == ERR_CANNOT_CREATE_PALETTE) << result;
        }
        EXPECT_EQ(NextBufferId(), firstFree);
        EXPECT_EQ(GdiObjectCount(), objects);
    }
    // Without a minimum, the loop would also pass if no fault ever reached the reader.
    EXPECT_GE(failures, 3);
}

}  // namespace
