// Tests of the TIFF writer: files read back by libtiff's tools, ImageMagick
// and our own reader, the byte layout of the directory, the LZW strip plan,
// the EPS preview, and writes that fail part way.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "desktop_fixture.h"
#include "dos/dos.h"
#include "formats.h"
#include "gdi/gdi.h"
#include "tiff_strips.h"

using namespace fotrel;
using codectest::Bytes;

namespace {

constexpr WORD W = 151, H = 61;  // odd: packed rows end inside a byte; LZW makes several strips

uint32_t Le32(const Bytes& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint32_t Be32(const Bytes& b, size_t at)
{
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | uint32_t(b[at + 3]);
}
uint16_t Le16(const Bytes& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
uint16_t Be16(const Bytes& b, size_t at) { return uint16_t(b[at] << 8 | b[at + 1]); }

// Colours of the test palettes: distinct, with 0 and 255 among the values.
PALETTEENTRY PaletteColour(int i)
{
    return PALETTEENTRY{BYTE(i * 37 + 11), BYTE(255 - i * 5), BYTE(i * 91), 0};
}

class TiffWriterTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(DosFirstStart());
        ASSERT_EQ(BufStoreInit(), 1);
        ASSERT_EQ(DocTableInit(), 1);
        std::filesystem::create_directories(Folder());
        FormatProgress() = FormatProgressPort{};
        TiffWriteSettings() = TiffWriterSettings{};
    }
    void TearDown() override
    {
        FormatProgress() = FormatProgressPort{};
        TiffWriteSettings() = TiffWriterSettings{};
        DocTableFree();
        BufStoreFree();
        DesktopTest::TearDown();
    }

    std::filesystem::path Folder() const { return Root() / "C" / "TIFFW"; }
    std::string Host(const std::string& name) const { return (Folder() / name).string(); }
    static std::string Dos(const std::string& name) { return "C:\\TIFFW\\" + name; }

    // A document of the effective image type with test pixels and, for
    // indexed types, a palette of colours entries (8 for the 8-colour set).
    int16_t MakeDoc(int16_t type, WORD width, WORD height, int16_t xDpi = 150, int16_t yDpi = 75)
    {
        DocRecord header{};
        header.xResolution = xDpi;
        header.yResolution = yDpi;
        header.imageType = type <= IMAGE_GRAY ? WORD(type) : WORD(IMAGE_INDEXED);
        header.subtype = WORD(type);
        const int16_t bits = type == IMAGE_RGB ? 24 : 8;
        const int16_t doc = DocNew(&header, bits, int16_t(width), int16_t(height), 1, 4, BUF_ANY);
        EXPECT_GT(doc, 0);
        if (doc < 1) return doc;
        const WORD samples = type == IMAGE_RGB ? 3 : 1;
        const Bytes noise = codectest::TestPicture(width, height, samples, 11);
        const int levels = Levels(type);
        DocScope d(doc);
        {
            RowScope rows(d->image, 0, ROW_WRITE);
            EXPECT_EQ(rows.Result(), 1);
            size_t at = 0;
            for (auto row = rows.Next(); !row.empty(); row = rows.Next())
                for (size_t x = 0; x < size_t(width) * samples; ++x)
                    row[x] = levels ? BYTE(noise[at++] % levels) : noise[at++];
        }
        if (levels > 2) {
            std::vector<BYTE> block(sizeof(LOGPALETTE) + 256 * sizeof(PALETTEENTRY));
            auto* lp = reinterpret_cast<LOGPALETTE*>(block.data());
            lp->palVersion = 0x300;
            lp->palNumEntries = WORD(levels);
            for (int i = 0; i < levels; ++i)
                lp->palPalEntry[i] = PaletteColour(i);
            d->palette = CreatePalette(lp);
            EXPECT_TRUE(d->palette);
        }
        return doc;
    }
    // The index range of a type's pixels (0: any byte).
    static int Levels(int16_t type)
    {
        switch (type) {
        case IMAGE_INDEXED: return 256;
        case IMAGE_BLACK_WHITE: return 2;
        case IMAGE_INDEXED8: return 8;
        case IMAGE_INDEXED16:
        case IMAGE_SCREEN16: return 16;
        default: return 0;
        }
    }

    // The document as R, G, B bytes, as a reader of the file should see it.
    Bytes ExpectedRgb(int16_t doc)
    {
        DocScope d(doc);
        const int16_t type = ImageTypeEffective(d->imageType, d->subtype);
        const WORD width = WORD(BufGetInfo(d->image, BI_WIDTH));
        Bytes out;
        RowScope rows(d->image, 0, ROW_READ);
        for (auto row = rows.Next(); !row.empty(); row = rows.Next())
            for (WORD x = 0; x < width; ++x) {
                if (type == IMAGE_RGB) {
                    out.insert(out.end(), row.begin() + 3 * x, row.begin() + 3 * x + 3);
                } else if (type == IMAGE_GRAY) {
                    out.insert(out.end(), 3, row[x]);
                } else if (type == IMAGE_BLACK_WHITE) {
                    out.insert(out.end(), 3, row[x] ? 255 : 0);
                } else {
                    const PALETTEENTRY e = PaletteColour(row[x]);
                    out.insert(out.end(), {e.peRed, e.peGreen, e.peBlue});
                }
            }
        return out;
    }

    // Writes doc to a new file; returns TiffWrite's result and the compression it used.
    int16_t Save(const std::string& name, int16_t doc, WORD compression, WORD* used = nullptr,
                 const void* header = nullptr)
    {
        SaveRequest request{};
        std::strncpy(request.name, Dos(name).c_str(), sizeof(request.name) - 1);
        request.formatId = FORMAT_TIFF;
        request.compression = compression;
        const HFILE file = _lcreat(Dos(name).c_str(), 0);
        if (file == HFILE_ERROR) return -1000;
        const BYTE plain[4] = {'P', 'L', 'N', 0};
        const int16_t r = TiffWrite(file, doc, &request, header ? header : plain);
        _lclose(file);
        if (used) *used = request.compression;
        return r;
    }

    // What ImageMagick decodes, as R, G, B bytes.
    Bytes ToolRgb(const std::string& hostPath)
    {
        const std::string ref = hostPath + ".rgb";
        if (!codectest::Run("convert '" + hostPath + "' -depth 8 rgb:'" + ref + "'")) return {};
        return codectest::FileRead(ref);
    }

    // Reads a file with our reader; the pixels as R, G, B bytes.
    Bytes OurRgb(const std::string& name, ReadResult& r)
    {
        r = ReadResult{};
        const HFILE file = _lopen(Dos(name).c_str(), READ);
        if (file == HFILE_ERROR) return {};
        const int16_t got = TiffRead(file, &r);
        _lclose(file);
        EXPECT_EQ(got, 0) << name;
        if (got < 0) return {};
        PALETTEENTRY entries[256]{};
        const UINT count = r.palette ? GetPaletteEntries(r.palette, 0, 256, entries) : 0;
        Bytes out;
        RowScope rows(r.buffer, 0, ROW_READ);
        for (auto row = rows.Next(); !row.empty(); row = rows.Next())
            for (WORD x = 0; x < r.width; ++x) {
                if (r.imageType == IMAGE_RGB) {
                    out.insert(out.end(), row.begin() + 3 * x, row.begin() + 3 * x + 3);
                } else if (r.imageType == IMAGE_GRAY) {
                    out.insert(out.end(), 3, row[x]);
                } else {
                    const PALETTEENTRY e = row[x] < count ? entries[row[x]] : PALETTEENTRY{};
                    out.insert(out.end(), {e.peRed, e.peGreen, e.peBlue});
                }
            }
        return out;
    }
};

// Largest difference between two pictures of equal size (256 when the sizes differ).
int MaxDiff(const Bytes& a, const Bytes& b)
{
    if (a.size() != b.size() || a.empty()) return 256;
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i)
        worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

// ---------------------------------------------------------------------------
// Every image type in every compression and both byte orders, read by the
// field's tools and by our reader to the same pixels.

struct WriteCase {
    int16_t type;
    WORD requested, stored;
    bool motorola, predictor;
    WORD stripCode;
};

const WriteCase WRITE_CASES[] = {
    {IMAGE_RGB, 1, 1, false, false, 8},
    {IMAGE_RGB, 1, 1, true, false, 8},
    {IMAGE_RGB, 5, 5, false, false, 4},
    {IMAGE_RGB, 5, 5, true, true, 4},
    {IMAGE_RGB, 5, 5, false, true, 16},
    {IMAGE_RGB, 32773, 5, false, false, 8},
    {IMAGE_GRAY, 1, 1, true, false, 8},
    {IMAGE_GRAY, 5, 5, false, true, 8},
    {IMAGE_GRAY, 5, 5, true, false, 4},
    {IMAGE_GRAY, 32773, 5, false, false, 8},
    {IMAGE_INDEXED, 1, 1, false, false, 8},
    {IMAGE_INDEXED, 5, 5, true, true, 4},  // no predictor for a palette image
    {IMAGE_INDEXED, 32773, 5, false, false, 8},
    {IMAGE_BLACK_WHITE, 1, 1, false, false, 8},
    {IMAGE_BLACK_WHITE, 32773, 32773, true, false, 8},
    {IMAGE_BLACK_WHITE, 5, 32773, false, false, 8},
    {IMAGE_INDEXED16, 5, 1, false, false, 8},
    {IMAGE_INDEXED16, 32773, 1, true, false, 8},
    {IMAGE_INDEXED8, 1, 1, false, false, 8},
    {IMAGE_SCREEN16, 5, 1, true, false, 8},
};

TEST_F(TiffWriterTest, EveryTypeAndCompressionReadsBackToTheSamePixels)
{
    const bool tools = codectest::ToolsPresent({"convert", "tiffcp", "tiffinfo"});
    if (!tools) std::fprintf(stderr, "convert, tiffcp or tiffinfo missing: only our reader checks\n");
    int n = 0;
    for (const WriteCase& c : WRITE_CASES) {
        const std::string name = "w" + std::to_string(n++) + ".tif";
        SCOPED_TRACE(name + " type " + std::to_string(c.type) + " compression " + std::to_string(c.requested) +
                     (c.motorola ? " MM" : " II") + (c.predictor ? " predictor" : ""));
        TiffWriteSettings() = TiffWriterSettings{c.motorola, c.predictor, c.stripCode};
        const int16_t doc = MakeDoc(c.type, W, H);
        WORD used = 0;
        ASSERT_EQ(Save(name, doc, c.requested, &used), 0);
        EXPECT_EQ(used, c.stored);
        const Bytes expected = ExpectedRgb(doc);

        const codectest::TiffStrips strips = codectest::TiffReadStrips(Host(name));
        ASSERT_TRUE(strips.ok);
        EXPECT_EQ(strips.compression, c.stored);
        EXPECT_EQ(strips.predictor, c.predictor && c.stored == 5 && c.type != IMAGE_INDEXED ? 2u : 1u);
        EXPECT_GE(strips.rowsPerStrip, 1u);

        ReadResult r{};
        EXPECT_LE(MaxDiff(OurRgb(name, r), expected), 0);
        EXPECT_EQ(r.xResolution, 150);
        EXPECT_EQ(r.yResolution, 75);
        EXPECT_EQ(r.compression, c.stored);
        ReadResultRelease(&r);
        EXPECT_EQ(TiffLastWasMotorola(), c.motorola);

        if (!tools) {
            DocFree(doc);
            continue;
        }
        EXPECT_TRUE(codectest::Run("tiffinfo -D '" + Host(name) + "' > '" + Host(name) + ".info' 2>&1"));
        const Bytes info = codectest::FileRead(Host(name) + ".info");
        const std::string infoText(info.begin(), info.end());
        EXPECT_EQ(infoText.find("rror"), std::string::npos) << infoText;
        EXPECT_EQ(infoText.find("arning"), std::string::npos) << infoText;
        EXPECT_EQ(MaxDiff(ToolRgb(Host(name)), expected), 0) << "the colour map spreads 8-bit values over 16 bits";
        // libtiff decodes every strip when it rewrites the file uncompressed.
        ASSERT_TRUE(codectest::Run("tiffcp -c none '" + Host(name) + "' '" + Host(name) + ".plain.tif'"));
        EXPECT_EQ(MaxDiff(ToolRgb(Host(name) + ".plain.tif"), expected), 0);
        DocFree(doc);
    }
}

TEST_F(TiffWriterTest, BuffersOfSeveralBlocksAreWrittenWhole)
{
    // Large enough that the image buffer holds its rows in several blocks,
    // each written on its own; the last block is a part block.
    TiffWriteSettings().stripCode = 16;
    const std::pair<int16_t, WORD> cases[] = {{IMAGE_GRAY, 1}, {IMAGE_BLACK_WHITE, 32773}, {IMAGE_RGB, 5},
                                              {IMAGE_SCREEN16, 1}};
    int n = 0;
    for (const auto& [type, compression] : cases) {
        const std::string name = "big" + std::to_string(n++) + ".tif";
        SCOPED_TRACE(name);
        const int16_t doc = MakeDoc(type, 1999, 301);
        {
            DocScope d(doc);
            EXPECT_GT(BufGetInfo(d->image, BI_BLOCK_COUNT), 1);
        }
        ASSERT_EQ(Save(name, doc, compression), 0);
        ReadResult r{};
        EXPECT_EQ(MaxDiff(OurRgb(name, r), ExpectedRgb(doc)), 0);
        ReadResultRelease(&r);
        DocFree(doc);
    }
}

// ---------------------------------------------------------------------------
// Byte layout

TEST_F(TiffWriterTest, UncompressedRgbLayoutHoldsByteForByte)
{
    const int16_t doc = MakeDoc(IMAGE_RGB, 300, 200, 300, 96);
    ASSERT_EQ(Save("l.tif", doc, 1), 0);
    const Bytes f = codectest::FileRead(Host("l.tif"));
    const Bytes head = {'I', 'I', 42, 0, 8, 0, 0, 0};
    ASSERT_EQ(Bytes(f.begin(), f.begin() + 8), head);
    EXPECT_EQ(Le16(f, 8), 15);
    // tag, type, count, value of each entry in turn.
    const uint32_t entries[15][4] = {
        {254, 4, 1, 0},      {256, 4, 1, 300},    {257, 4, 1, 200},      {258, 3, 3, 194},
        {259, 3, 1, 1},      {262, 3, 1, 2},      {273, 4, 1, 200},      {277, 3, 1, 3},
        {278, 4, 1, 200},    {279, 4, 1, 180000}, {282, 5, 1, 180200},   {283, 5, 1, 180208},
        {284, 3, 1, 1},      {296, 3, 1, 2},      {317, 3, 1, 1},
    };
    for (int i = 0; i < 15; ++i) {
        const size_t at = 10 + 12 * size_t(i);
        EXPECT_EQ(Le16(f, at), entries[i][0]) << i;
        EXPECT_EQ(Le16(f, at + 2), entries[i][1]) << i;
        EXPECT_EQ(Le32(f, at + 4), entries[i][2]) << i;
        EXPECT_EQ(Le32(f, at + 8), entries[i][3]) << i;
    }
    EXPECT_EQ(Le32(f, 190), 0u);  // no next directory
    EXPECT_EQ(Bytes(f.begin() + 194, f.begin() + 200), (Bytes{8, 0, 8, 0, 8, 0}));
    const Bytes pixels = ExpectedRgb(doc);
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), f.begin() + 200));
    ASSERT_EQ(f.size(), 180216u);
    EXPECT_EQ(Le32(f, 180200), 300u);
    EXPECT_EQ(Le32(f, 180204), 1u);
    EXPECT_EQ(Le32(f, 180208), 96u);
    EXPECT_EQ(Le32(f, 180212), 1u);
}

TEST_F(TiffWriterTest, MotorolaOrderSwapsEveryFieldButThePixels)
{
    TiffWriteSettings().motorola = true;
    const int16_t doc = MakeDoc(IMAGE_INDEXED8, 5, 3, 72, 72);
    ASSERT_EQ(Save("m.tif", doc, 1), 0);
    const Bytes f = codectest::FileRead(Host("m.tif"));
    ASSERT_EQ(Bytes(f.begin(), f.begin() + 8), (Bytes{'M', 'M', 0, 42, 0, 0, 0, 8}));
    EXPECT_EQ(Be16(f, 8), 16);
    // Compression: a SHORT stands in the first two bytes of the value field.
    const size_t compression = 10 + 12 * 4;
    EXPECT_EQ(Bytes(f.begin() + compression, f.begin() + compression + 12),
              (Bytes{1, 3, 0, 3, 0, 0, 0, 1, 0, 1, 0, 0}));
    // 4-bit pixels: the strip sits right behind the directory (no BitsPerSample values).
    const uint32_t strip = 14 + 12 * 16;
    EXPECT_EQ(Be32(f, 10 + 12 * 6 + 8), strip);
    EXPECT_EQ(Be32(f, 10 + 12 * 9 + 8), 9u);  // 3 rows of 3 bytes
    const uint32_t colourMap = Be32(f, 10 + 12 * 15 + 8);
    EXPECT_EQ(Be16(f, 10 + 12 * 15), 320);
    EXPECT_EQ(Be32(f, 10 + 12 * 15 + 4), 48u);
    EXPECT_EQ(colourMap, strip + 9 + 16);
    ASSERT_EQ(f.size(), colourMap + 96);
    // Pixels stay bytes: two indices a byte, the first in the high nibble, padding 0.
    DocScope d(doc);
    RowScope rows(d->image, 0, ROW_READ);
    const std::span<BYTE> row = rows.Next();
    EXPECT_EQ(f[strip], BYTE(row[0] << 4 | row[1]));
    EXPECT_EQ(f[strip + 2], BYTE(row[4] << 4));
    // Map entries 8 to 15 of an 8-colour image are black; others the 8-bit value
    // over the 16-bit range (x 257: 255 is 65535), its high byte the value itself.
    for (int i = 0; i < 16; ++i) {
        const PALETTEENTRY e = i < 8 ? PaletteColour(i) : PALETTEENTRY{};
        EXPECT_EQ(Be16(f, colourMap + 2 * i), e.peRed * 257) << i;
        EXPECT_EQ(Be16(f, colourMap + 32 + 2 * i), e.peGreen * 257) << i;
        EXPECT_EQ(Be16(f, colourMap + 64 + 2 * i), e.peBlue * 257) << i;
    }
}

// ---------------------------------------------------------------------------
// LZW strip plan

TEST(TiffStripPlan, RowsPerStripNeverZero)
{
    struct Case {
        DWORD rowBytes;
        WORD height, code;
        DWORD target;
        WORD rowsPerStrip, strips;
    };
    const Case cases[] = {
        {5000, 10, 8, 8192, 1, 10},      // a 5000-byte row raises nothing past 8192: one row a strip
        {1024, 8, 8, 8192, 8, 1},        // exactly S bytes: one strip
        {1024, 9, 8, 8192, 8, 2},        // one row more: two
        {1000, 16, 4, 4096, 4, 4},       // the last strip would be empty: the count drops
        {1000, 17, 4, 4096, 4, 5},       // the last strip holds one row
        {8192, 5, 8, 8192, 1, 5},        // rows of exactly S bytes
        {16384, 3, 4, 16384, 1, 3},      // rows of exactly 16384 bytes
        {16385, 3, 8, 32768, 1, 3},
        {60000, 4, 8, 32768, 1, 4},      // longer than the largest target: still one row
        {3000, 100, 16, 16384, 5, 20},
        {3000, 100, 7, 16384, 5, 20},    // an unknown code means 16 KB
        {6000, 100, 16, 16384, 2, 50},   // the target is raised, never lowered
    };
    for (const Case& c : cases) {
        const TiffStripPlan p = TiffPlanLzwStrips(c.rowBytes, c.height, c.code);
        EXPECT_EQ(p.target, c.target) << c.rowBytes << " x " << c.height;
        EXPECT_EQ(p.rowsPerStrip, c.rowsPerStrip) << c.rowBytes << " x " << c.height;
        EXPECT_EQ(p.strips, c.strips) << c.rowBytes << " x " << c.height;
    }
}

TEST_F(TiffWriterTest, LzwStripTablesSitAroundTheStrips)
{
    // 151 x 61 RGB at 4 KB strips: 9 rows a strip, 7 strips, the last of 7 rows.
    TiffWriteSettings().stripCode = 4;
    const int16_t doc = MakeDoc(IMAGE_RGB, W, H);
    ASSERT_EQ(Save("t.tif", doc, 5), 0);
    const Bytes f = codectest::FileRead(Host("t.tif"));
    EXPECT_EQ(Le32(f, 10 + 12 * 8 + 8), 9u);        // RowsPerStrip
    EXPECT_EQ(Le32(f, 10 + 12 * 6 + 4), 7u);        // StripOffsets count
    const uint32_t offsets = Le32(f, 10 + 12 * 6 + 8);
    EXPECT_EQ(offsets, 14u + 15 * 12 + 6);
    const uint32_t counts = Le32(f, 10 + 12 * 9 + 8);
    uint32_t expect = offsets + 7 * 4;  // the first strip follows the offsets table
    for (int s = 0; s < 7; ++s) {
        EXPECT_EQ(Le32(f, offsets + 4 * s), expect) << s;
        expect += Le32(f, counts + 4 * s);
    }
    EXPECT_EQ(counts, expect);  // the counts table follows the last strip
    EXPECT_EQ(Le32(f, 10 + 12 * 10 + 8), counts + 28);  // XResolution after the table
    EXPECT_EQ(f.size(), counts + 28 + 16);
    const codectest::TiffStrips strips = codectest::TiffReadStrips(Host("t.tif"));
    ASSERT_EQ(strips.strips.size(), 7u);
}

// ---------------------------------------------------------------------------
// The EPS preview

TEST(TiffPreview, SizeKeepsTheLongerSideAt256)
{
    struct Case {
        WORD w, h, pw, ph;
    };
    const Case cases[] = {
        {1000, 250, 256, 64}, {250, 1000, 64, 256}, {200, 100, 200, 100}, {256, 256, 256, 256},
        {300, 300, 256, 256}, {2000, 1, 256, 1},    {1, 2000, 1, 256},
    };
    for (const Case& c : cases) {
        const TiffPreviewDims d = TiffPreviewSize(c.w, c.h);
        EXPECT_EQ(d.width, c.pw) << c.w << " x " << c.h;
        EXPECT_EQ(d.height, c.ph) << c.w << " x " << c.h;
    }
}

TEST_F(TiffWriterTest, PreviewIsWrittenAtTheEpsTiffOffsetWithRelativeOffsets)
{
    struct Case {
        int16_t type;
        WORD w, h;
    };
    const Case cases[] = {{IMAGE_RGB, 600, 150}, {IMAGE_BLACK_WHITE, 101, 517}, {IMAGE_INDEXED16, 77, 40}};
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "p" + std::to_string(n) + ".eps";
        const std::string section = "s" + std::to_string(n++) + ".tif";  // the TIFF cut out of it
        SCOPED_TRACE(name);
        const int16_t doc = MakeDoc(c.type, c.w, c.h);
        constexpr DWORD TIFF_AT = 1234;
        BYTE eps[EPS_HEADER_BYTES] = {0xC5, 0xD0, 0xD3, 0xC6};
        eps[20] = BYTE(TIFF_AT), eps[21] = BYTE(TIFF_AT >> 8);
        WORD used = 0;
        ASSERT_EQ(Save(name, doc, 5, &used, eps), 0);
        EXPECT_EQ(used, 5);  // the EPS writer's request is left alone
        const Bytes f = codectest::FileRead(Host(name));
        ASSERT_GT(f.size(), TIFF_AT + 8);
        ASSERT_TRUE(codectest::FileWrite(Host(section), Bytes(f.begin() + TIFF_AT, f.end())));
        const codectest::TiffStrips strips = codectest::TiffReadStrips(Host(section));
        ASSERT_TRUE(strips.ok);
        const TiffPreviewDims dims = TiffPreviewSize(c.w, c.h);
        EXPECT_EQ(strips.width, dims.width);
        EXPECT_EQ(strips.height, dims.height);
        EXPECT_EQ(strips.compression, 1u);

        // Nearest neighbour in hundredths of a pixel.
        const Bytes full = ExpectedRgb(doc);
        const DWORD hStep = DWORD(c.w) * 100 / dims.width, vStep = DWORD(c.h) * 100 / dims.height;
        Bytes expected;
        for (DWORD i = 0; i < dims.height; ++i)
            for (DWORD j = 0; j < dims.width; ++j) {
                const size_t at = 3 * (size_t(i * vStep / 100) * c.w + j * hStep / 100);
                expected.insert(expected.end(), full.begin() + long(at), full.begin() + long(at) + 3);
            }
        ReadResult r{};
        EXPECT_EQ(MaxDiff(OurRgb(section, r), expected), 0);
        ReadResultRelease(&r);
        if (codectest::ToolsPresent({"convert"})) {
            EXPECT_LE(MaxDiff(ToolRgb(Host(section)), expected), Levels(c.type) > 2 ? 1 : 0);
        }
        DocFree(doc);
    }
}

// ---------------------------------------------------------------------------
// Failures

TEST_F(TiffWriterTest, ShortWriteAnywhereReportsDiskFull)
{
    struct Case {
        int16_t type;
        WORD compression;
        int64_t stopAt;
    };
    const Case cases[] = {
        {IMAGE_RGB, 1, 4},          // inside the header
        {IMAGE_RGB, 1, 5000},       // inside the strip
        {IMAGE_RGB, 5, 3000},       // inside an LZW strip
        {IMAGE_INDEXED, 1, 9211 + 206 + 16 + 100},  // inside the colour map after the strip
        {IMAGE_BLACK_WHITE, 32773, 300},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        const int16_t doc = MakeDoc(c.type, W, H);
        const std::string name = "full" + std::to_string(n++) + ".tif";
        const HFILE file = _lcreat(Dos(name).c_str(), 0);
        ASSERT_NE(file, HFILE_ERROR);
        DosDriveControls('C').quota = c.stopAt;  // the file may grow by this much
        SaveRequest request{};
        request.compression = c.compression;
        EXPECT_EQ(TiffWrite(file, doc, &request, nullptr), ERR_WRITE);
        DosDriveControls('C').quota = -1;
        _lclose(file);
        DocFree(doc);
    }
}

int16_t escAfter = 0;
int16_t StepWithEsc(DWORD position) noexcept { return position >= DWORD(escAfter) ? 1 : 0; }
void NoBegin(WORD, DWORD, BOOL) noexcept {}
void NoEnd(int16_t) noexcept {}

TEST_F(TiffWriterTest, EscStopsTheWriteAndBadArgumentsAreRefused)
{
    const int16_t doc = MakeDoc(IMAGE_GRAY, W, H);
    FormatProgress() = FormatProgressPort{NoBegin, StepWithEsc, NoEnd};
    escAfter = 1;
    for (WORD compression : {WORD(1), WORD(5)}) {
        TiffWriteSettings().stripCode = 4;
        EXPECT_EQ(Save("esc.tif", doc, compression), ERR_CANCELLED) << compression;
    }
    FormatProgress() = FormatProgressPort{};

    const HFILE file = _lcreat(Dos("bad.tif").c_str(), 0);
    ASSERT_NE(file, HFILE_ERROR);
    SaveRequest request{};
    request.compression = 1;
    EXPECT_EQ(TiffWrite(file, doc, nullptr, nullptr), ERR_INVALID_PARAMETER);
    EXPECT_EQ(TiffWrite(file, 0, &request, nullptr), ERR_INVALID_HANDLE);
    EXPECT_EQ(TiffWrite(file, doc + 5, &request, nullptr), ERR_INVALID_HANDLE);
    EXPECT_EQ(TiffWrite(HFILE_ERROR, doc, &request, nullptr), ERR_INVALID_HANDLE);
    _lclose(file);
}

TEST_F(TiffWriterTest, FormatTableNamesTheWriter)
{
    const FormatEntry* tiff = FormatFind(FORMAT_TIFF);
    ASSERT_NE(tiff, nullptr);
    ASSERT_NE(tiff->write, nullptr);
    const int16_t doc = MakeDoc(IMAGE_GRAY, 9, 4);
    const HFILE file = _lcreat(Dos("table.tif").c_str(), 0);
    ASSERT_NE(file, HFILE_ERROR);
    SaveRequest request{};
    request.compression = TIFF_COMPRESSION_PACKBITS;
    EXPECT_EQ(tiff->write(file, doc, &request, nullptr), 0);
    EXPECT_EQ(request.compression, TIFF_COMPRESSION_LZW);
    _lclose(file);
    ReadResult r{};
    EXPECT_EQ(MaxDiff(OurRgb("table.tif", r), ExpectedRgb(doc)), 0);
    ReadResultRelease(&r);
}

}  // namespace
