// Tests of the TIFF reader and probe against files made by the field's tools
// and by hand, and of the format table and the reader loop.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "desktop_fixture.h"
#include "dos/dos.h"
#include "formats.h"
#include "gdi/gdi.h"
#include "kernel/memory.h"
#include "lzw.h"
#include "tiff_builder.h"
#include "tiff_strips.h"

using namespace fotrel;
using tifftest::Bytes;
using tifftest::CutStrips;
using tifftest::T_BYTE;
using tifftest::T_LONG;
using tifftest::T_SHORT;
using tifftest::TiffBuilder;

namespace {

// Puts TIFF files into a folder on the emulated C drive, some made by command-line tools and some
// by TiffBuilder, and checks what TiffRead, TiffProbe and FormatReadFile make of them. The fixture
// links the steps: Put stores bytes through the host path, WithFile opens the same file by its DOS
// path, and Pixels or AsRgb copies the decoded buffer out for comparison. The byte-order and
// predictor facts and the progress callbacks live outside the results, so tests query the facts
// after the call they belong to, and the fixture resets the callbacks around each test. A
// successful read hands over a buffer that the test must release; failure tests compare buffer ids
// to find one left behind.
constexpr WORD W = 37, H = 23;  // odd sizes: rows of packed pixels end inside a byte

class TiffReaderTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        // A fatal assertion leaves only the function it stands in, so a failure inside the base
        // SetUp has to be looked for here before the rest of the setup builds on it.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(DosFirstStart());
        ASSERT_EQ(BufStoreInit(), 1);
        std::filesystem::create_directories(Folder());
        // The progress port is shared by the whole process. Clearing it here and again in TearDown
        // keeps a callback installed by one test from running in another.
        FormatProgress() = FormatProgressPort{};
    }
    void TearDown() override
    {
        FormatProgress() = FormatProgressPort{};
        // The buffer store goes down before the desktop environment, in the reverse order of
        // SetUp.
        BufStoreFree();
        DesktopTest::TearDown();
    }

    std::filesystem::path Folder() const { return Root() / "C" / "TIFF"; }
    std::string Host(const std::string& name) const { return (Folder() / name).string(); }

    void Put(const std::string& name, const Bytes& bytes)
    {
        // A failed write ends Put, not the calling test: the failure is recorded and the test
        // carries on to its read.
        ASSERT_TRUE(codectest::FileWrite(Host(name), bytes));
    }

    // Opens the file on the emulated disk and runs fn on it.
    template <class Fn>
    int16_t WithFile(const std::string& name, Fn fn)
    {
        const std::string dos = "C:\\TIFF\\" + name;
        const HFILE file = _lopen(dos.c_str(), READ);
        // When the open fails, fn is never called and there is no handle to close, so -1000 is
        // returned at once.
        if (file == HFILE_ERROR) return -1000;
        const int16_t r = fn(file);
        _lclose(file);
        return r;
    }
    int16_t Read(const std::string& name, ReadResult& result)
    {
        // The whole result is replaced before the file is opened, so a caller that reuses one must
        // have released its buffer and palette first.
        result = ReadResult{};
        return WithFile(name, [&](HFILE f) { return TiffRead(f, &result); });
    }
    int16_t Probe(const std::string& name, TiffHeader& header)
    {
        // Unlike Read, this does not clear the output first. ProbeFillsTheInfoWords depends on
        // that when it checks that a word it set beforehand survives the probe.
        return WithFile(name, [&](HFILE f) { return TiffProbe(f, &header); });
    }

    // The image of a result as R, G, B bytes: gray triplicated, indices through the palette.
    Bytes AsRgb(const ReadResult& r)
    {
        Bytes out;
        PALETTEENTRY entries[256]{};
        UINT count = 0;
        // Without a palette, count stays 0, and the lookup below turns an index at or beyond count
        // into black instead of reading an entry that was never filled.
        if (r.palette) count = GetPaletteEntries(r.palette, 0, 256, entries);
        RowScope rows(r.buffer, 0, ROW_READ);
        EXPECT_EQ(rows.Result(), 1);
        for (WORD y = 0; y < r.height; ++y) {
            const std::span<BYTE> row = rows.Next();
            // A missing row gives an empty picture instead of a short one, which the callers'
            // comparisons of size or content then report.
            if (row.empty()) return {};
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
        }
        return out;
    }
    // The bytes of the buffer's rows without their padding.
    Bytes Pixels(const ReadResult& r, size_t bytesPerPixel)
    {
        Bytes out;
        RowScope rows(r.buffer, 0, ROW_READ);
        // The buffer decides how many rows are taken, not r.height, so a buffer with too few or
        // too many rows shows up as a difference in length. The copy stops at width times
        // bytesPerPixel, which drops the alignment bytes.
        for (auto row = rows.Next(); !row.empty(); row = rows.Next())
            out.insert(out.end(), row.begin(), row.begin() + long(r.width * bytesPerPixel));
        return out;
    }
    // What ImageMagick decodes, as R, G, B bytes.
    Bytes ToolRgb(const std::string& name)
    {
        const std::string ref = Host(name + ".rgb");
        // The reference is written beside the file as raw samples without a header. A failed
        // conversion returns nothing, and the size check in the calling test catches that.
        if (!codectest::Run("convert '" + Host(name) + "' -depth 8 rgb:'" + ref + "'")) return {};
        return codectest::FileRead(ref);
    }
    // The id the next buffer gets: unchanged when a failed read left nothing behind.
    int16_t NextBufferId()
    {
        // The small buffer is freed at once, so that asking for the id does not itself change the
        // answer to the next call.
        const int16_t b = BufCreate(8, 1, 1, 1, 4, BUF_ANY);
        BufFree(b);
        return b;
    }
};

// ---------------------------------------------------------------------------
// Files made by ImageMagick and libtiff's tools, compared pixel for pixel.

struct ToolCase {
    const char* name;
    const char* make;  // {src}: 37 x 23 RGB noise; {out}: the file; {tmp}: a scratch TIFF
    // In the table below, subtype 1 goes with RGB, 2 with 8-bit gray, 3 with 8-bit palette files,
    // 4 with two-colour files and 7 with packed 4-bit pixels, whether gray or palette.
    int16_t type, subtype;
    bool motorola;
    bool sixteenLevels;  // 4-bit gray: the reader keeps nibble x 16 where the tool scales by 17
};

// A row may add its own -compress later in the command, and the later setting wins, as in lzw.tif.
// For the others, no compression here means that tiffcp starts from a plain scratch file.
constexpr const char* RGB_IN = "convert -size 37x23 -depth 8 rgb:{src} -compress none";

// The tiffcp options vary one property at a time: -B writes Motorola order and matches the rows
// marked motorola, -r sets the rows per strip, -p separate stores colour planes apart, and lzw:2
// adds horizontal differencing. Most strip heights do not divide 23, so the last strip is short:
// -r 5 gives four strips of 5 rows and one of 3.
const ToolCase TOOL_CASES[] = {
    {"rgb1.tif", "{in} {out}", IMAGE_RGB, 1, false, false},
    {"rgbs.tif", "{in} -define tiff:rows-per-strip=4 {out}", IMAGE_RGB, 1, false, false},
    {"rgbm.tif", "{in} {tmp} && tiffcp -B -r 5 {tmp} {out}", IMAGE_RGB, 1, true, false},
    {"rgbm1.tif", "{in} {tmp} && tiffcp -B {tmp} {out}", IMAGE_RGB, 1, true, false},
    {"rgbp.tif", "{in} -interlace plane -define tiff:rows-per-strip=4 {out}", IMAGE_RGB, 1, false, false},
    {"rgbpm.tif", "{in} {tmp} && tiffcp -B -p separate -r 3 {tmp} {out}", IMAGE_RGB, 1, true, false},
    {"gray.tif", "{in} -colorspace gray -define tiff:rows-per-strip=6 {out}", IMAGE_GRAY, 2, false, false},
    {"graym.tif", "{in} -colorspace gray {tmp} && tiffcp -B -r 2 {tmp} {out}", IMAGE_GRAY, 2, true, false},
    {"pal8.tif", "{in} -colors 200 -type Palette {tmp} && tiffcp -r 7 {tmp} {out}", IMAGE_INDEXED, 3, false,
     false},
    {"pal8m.tif", "{in} -colors 200 -type Palette {tmp} && tiffcp -B {tmp} {out}", IMAGE_INDEXED, 3, true,
     false},
    {"pal4.tif", "{in} -colors 16 -type Palette {tmp} && tiffcp -r 4 {tmp} {out}", IMAGE_INDEXED, 7, false,
     false},
    {"pal4m.tif", "{in} -colors 16 -type Palette {tmp} && tiffcp -B {tmp} {out}", IMAGE_INDEXED, 7, true,
     false},
    {"gray4.tif", "{in} -colorspace gray -depth 4 {tmp} && tiffcp -r 5 {tmp} {out}", IMAGE_GRAY, 7, false,
     true},
    {"bw.tif", "{in} -threshold 50% -depth 1 {tmp} && tiffcp -r 5 {tmp} {out}", IMAGE_INDEXED, 4, false,
     false},
    {"bw0.tif", "{in} -colorspace gray -threshold 50% -define quantum:polarity=min-is-white -depth 1 {out}",
     IMAGE_INDEXED, 4, false, false},
    {"bw0m.tif",
     "{in} -colorspace gray -threshold 50% -define quantum:polarity=min-is-white -depth 1 {tmp} && "
     "tiffcp -B -r 3 {tmp} {out}",
     IMAGE_INDEXED, 4, true, false},
    // Compressed strips.
    {"lzw.tif", "{in} -compress lzw -define tiff:rows-per-strip=4 {out}", IMAGE_RGB, 1, false, false},
    {"lzwp.tif", "{in} {tmp} && tiffcp -c lzw:2 -r 5 {tmp} {out}", IMAGE_RGB, 1, false, false},
    {"lzwpm1.tif", "{in} {tmp} && tiffcp -B -c lzw:2 {tmp} {out}", IMAGE_RGB, 1, true, false},
    {"lzwgm.tif", "{in} -colorspace gray {tmp} && tiffcp -B -c lzw:2 -r 3 {tmp} {out}", IMAGE_GRAY, 2, true,
     false},
    {"lzwpal8.tif", "{in} -colors 200 -type Palette {tmp} && tiffcp -c lzw -r 6 {tmp} {out}", IMAGE_INDEXED,
     3, false, false},
    {"lzwpal4.tif", "{in} -colors 16 -type Palette {tmp} && tiffcp -c lzw -r 6 {tmp} {out}", IMAGE_INDEXED, 7,
     false, false},
    {"lzwg4.tif", "{in} -colorspace gray -depth 4 {tmp} && tiffcp -c lzw {tmp} {out}", IMAGE_GRAY, 7, false,
     true},
    {"lzwbw.tif", "{in} -threshold 50% -depth 1 {tmp} && tiffcp -c lzw -r 4 {tmp} {out}", IMAGE_INDEXED, 4,
     false, false},
    {"pbbw.tif", "{in} -threshold 50% -depth 1 {tmp} && tiffcp -c packbits -r 5 {tmp} {out}", IMAGE_INDEXED,
     4, false, false},
    {"pbbw0m.tif",
     "{in} -colorspace gray -threshold 50% -define quantum:polarity=min-is-white -depth 1 {tmp} && "
     "tiffcp -B -c packbits {tmp} {out}",
     IMAGE_INDEXED, 4, true, false},
};

std::string Expand(std::string text, const std::string& key, const std::string& value)
{
    // The search resumes behind the inserted text, so a value that happens to contain the key is
    // not expanded again and the loop ends.
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
        text.replace(at, key.size(), value);
    return text;
}

TEST_F(TiffReaderTest, ReadsEveryToolLayoutPixelForPixel)
{
    if (!codectest::ToolsPresent({"convert", "tiffcp"})) GTEST_SKIP() << "convert or tiffcp missing";
    const Bytes noise = codectest::TestPicture(W, H, 3, 7);
    Put("src.raw", noise);
    for (const ToolCase& c : TOOL_CASES) {
        SCOPED_TRACE(c.name);
        // {in} must be expanded first, because its replacement contains {src}, which the next step
        // fills in.
        std::string command = Expand(c.make, "{in}", RGB_IN);
        command = Expand(command, "{src}", "'" + Host("src.raw") + "'");
        // Each case gets a scratch file of its own name, so a file left by an earlier case cannot
        // be taken for this one's input.
        command = Expand(command, "{tmp}", "'" + Host(std::string("tmp_") + c.name) + "'");
        command = Expand(command, "{out}", "'" + Host(c.name) + "'");
        ASSERT_TRUE(codectest::Run(command)) << command;

        ReadResult r;
        ASSERT_EQ(Read(c.name, r), 0);
        EXPECT_EQ(r.imageType, c.type);
        EXPECT_EQ(r.subtype, c.subtype);
        EXPECT_EQ(r.width, W);
        EXPECT_EQ(r.height, H);
        EXPECT_EQ(r.formatId, FORMAT_TIFF);
        const std::string name = c.name;
        EXPECT_EQ(r.compression, name.starts_with("lzw")  ? TIFF_COMPRESSION_LZW
                                 : name.starts_with("pb") ? TIFF_COMPRESSION_PACKBITS
                                                          : TIFF_COMPRESSION_NONE);
        EXPECT_EQ(r.bitsPerPixel, c.type == IMAGE_RGB ? 24 : 8);
        // Among these cases the two-colour and 4-bit files have rows aligned to 2 bytes, the RGB
        // and 8-bit ones to 4.
        EXPECT_EQ(r.rowAlignment, c.subtype >= 4 ? 2 : 4);
        EXPECT_EQ(r.readable, 1);
        EXPECT_EQ(TiffLastWasMotorola(), c.motorola);
        EXPECT_EQ(r.palette != HPALETTE{}, c.type == IMAGE_INDEXED);
        EXPECT_EQ(BufGetInfo(r.buffer, BI_WIDTH), W);

        Bytes expected = ToolRgb(c.name);
        // A failed conversion gives an empty reference; stopping here keeps the loops below from
        // comparing against nothing.
        ASSERT_EQ(expected.size(), size_t(W) * H * 3);
        if (c.sixteenLevels)
            for (BYTE& v : expected) v = BYTE(v / 17 * 16);
        const Bytes got = AsRgb(r);
        ASSERT_EQ(got.size(), expected.size());
        // Colour maps hold 16-bit values, which the reader takes by their high
        // byte where the tool rounds: palette colours may differ by one.
        const int slack = c.type == IMAGE_INDEXED && c.subtype != 4 ? 1 : 0;
        size_t differ = 0;
        // Differences are counted instead of asserted one by one, so a broken layout gives a
        // single message, not thousands. The subtraction is done in int and cannot wrap.
        for (size_t i = 0; i < got.size(); ++i) differ += std::abs(got[i] - expected[i]) > slack;
        EXPECT_EQ(differ, 0u) << "first bytes " << int(got[0]) << " " << int(expected[0]);
        ReadResultRelease(&r);
    }
}

TEST_F(TiffReaderTest, MotorolaAndIntelFilesReadIdentically)
{
    // One SHORT StripOffsets value in both orders.
    Bytes gray(W * H);
    // The byte wraps at 256, and because 7 is odd, any 256 neighbouring pixels have different
    // values. A shifted start or a swapped pair of bytes therefore cannot go unnoticed.
    for (size_t i = 0; i < gray.size(); ++i) gray[i] = BYTE(i * 7);
    for (bool motorola : {false, true}) {
        TiffBuilder b(motorola);
        b.Short(256, {W}).Short(257, {H}).Short(258, {8}).Short(262, {1});
        // Six entries put the strip at 8 + 2 + 72 + 4 = 86. In Motorola order the value field then
        // holds 00 56 00 00, so a reader that took it as a LONG would look at 0x00560000 instead
        // of 86.
        b.Strips({gray}, T_SHORT);
        Put(motorola ? "mm.tif" : "ii.tif", b.Build());
    }
    ReadResult a, m;
    ASSERT_EQ(Read("ii.tif", a), 0);
    EXPECT_FALSE(TiffLastWasMotorola());
    ASSERT_EQ(Read("mm.tif", m), 0);
    EXPECT_TRUE(TiffLastWasMotorola());
    EXPECT_EQ(Pixels(a, 1), gray);
    EXPECT_EQ(Pixels(m, 1), gray);
    ReadResultRelease(&a);
    ReadResultRelease(&m);
}

TEST_F(TiffReaderTest, TwoShortStripOffsetsInsideTheEntry)
{
    // Two SHORT offsets fit the entry's value field: the table is not at an offset.
    Bytes gray(W * H);
    for (size_t i = 0; i < gray.size(); ++i) gray[i] = BYTE(255 - i);
    for (bool motorola : {false, true}) {
        SCOPED_TRACE(motorola);
        TiffBuilder b(motorola);
        b.Short(256, {W}).Short(257, {H}).Short(258, {8}).Short(262, {1}).Short(278, {12});
        // The strips hold 444 and 407 bytes. Seven entries end at 98 and the two LONG byte counts
        // take 8 more bytes, so the offsets are 106 and 550, both stored directly in the four-byte
        // value field.
        b.Strips(CutStrips(gray, W, 12), T_SHORT);
        Put("two.tif", b.Build());
        ReadResult r;
        ASSERT_EQ(Read("two.tif", r), 0);
        EXPECT_EQ(Pixels(r, 1), gray);
        ReadResultRelease(&r);
    }
}

TEST_F(TiffReaderTest, DefaultsAndPhotometric)
{
    // No BitsPerSample and no PhotometricInterpretation: black and white, black is zero.
    const Bytes bits = {0xA0, 0x00, 0x5F, 0xFF};  // 2 rows of 12 pixels
    TiffBuilder b;
    // Only the size and the strips are given. With no RowsPerStrip either, the single strip has to
    // serve for both rows.
    b.Short(256, {12}).Short(257, {2}).Strips({bits});
    Put("bare.tif", b.Build());
    ReadResult r;
    ASSERT_EQ(Read("bare.tif", r), 0);
    EXPECT_EQ(r.imageType, IMAGE_INDEXED);
    EXPECT_EQ(r.subtype, 4);
    // Each row uses 12 of its 16 bits, highest bit first, and the last four are padding. A0 00
    // gives 1 0 1 and nine zeros; 5F FF gives 0 1 0 and nine ones, with the four surplus ones
    // dropped.
    EXPECT_EQ(Pixels(r, 1), (Bytes{1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
    ReadResultRelease(&r);

    // Photometric 0 gives the negative of the same 8-bit file with Photometric 1.
    Bytes gray(W * H);
    for (size_t i = 0; i < gray.size(); ++i) gray[i] = BYTE(i * 3);
    for (WORD photometric : {0, 1}) {
        TiffBuilder g;
        g.Short(256, {W}).Short(257, {H}).Short(258, {8}).Short(262, {photometric}).Strips({gray});
        Put("p" + std::to_string(photometric) + ".tif", g.Build());
    }
    ReadResult zero, one;
    ASSERT_EQ(Read("p0.tif", zero), 0);
    ASSERT_EQ(Read("p1.tif", one), 0);
    Bytes negative = Pixels(one, 1);
    // The byte stored as 3 must come out as 3 with Photometric 1 and as 252 with Photometric 0.
    // Checking the plain file against gray as well rules out that both readings are wrong in the
    // same way.
    for (BYTE& v : negative) v = BYTE(255 - v);
    EXPECT_EQ(Pixels(zero, 1), negative);
    EXPECT_EQ(Pixels(one, 1), gray);
    ReadResultRelease(&zero);
    ReadResultRelease(&one);
}

TEST_F(TiffReaderTest, Resolution)
{
    struct Case {
        const char* what;
        bool withX;
        // The rational as it is stored in tag 282; both numbers are ignored when withX is false.
        uint32_t num, den;
        WORD unit;  // 0: no ResolutionUnit
        WORD x, y;
    };
    // 118 per centimetre is 118 x 2.54 = 299.72 per inch, and the expected 299 means that the
    // fraction is dropped. The huge value does not fit a WORD and has to stop at 0xFFFF instead of
    // wrapping. No case writes a vertical resolution, so y is the default of 300 throughout.
    const Case cases[] = {
        {"118/1 per centimetre", true, 118, 1, 3, 299, 300},
        {"missing", false, 0, 0, 0, 300, 300},
        {"150/1 per inch", true, 150, 1, 2, 150, 300},
        {"no unit means inch", true, 72, 1, 0, 72, 300},
        {"unit 1 taken as inch", true, 96, 1, 1, 96, 300},
        {"denominator 0 counts as 1", true, 200, 0, 2, 200, 300},
        {"600/2", true, 600, 2, 2, 300, 300},
        {"a huge rational in centimetres", true, 0xFFFFFFFFu, 1, 3, 0xFFFF, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TiffBuilder b;
        b.Short(256, {4}).Short(257, {1}).Short(258, {8});
        b.Strips({Bytes(4, 9)});
        // Leaving the entry out is a different case from writing 0/0, which is why withX exists
        // beside the numbers. The same goes for a unit of 0 on the next line.
        if (c.withX) b.Rational(282, c.num, c.den);
        if (c.unit) b.Short(296, {c.unit});
        Put("res.tif", b.Build());
        TiffHeader h{};
        ASSERT_EQ(Probe("res.tif", h), 0);
        EXPECT_EQ(h.info.xResolution, c.x);
        EXPECT_EQ(h.info.yResolution, c.y);
    }
}

// 8- and 16-colour bit planes: one run of strips per plane, plane p gives index bit p.
TEST_F(TiffReaderTest, BitPlanes)
{
    // Ten pixels need two bytes per row in a plane, with six bits of padding at the end, so the
    // reader must start again on a byte for every row.
    constexpr WORD w = 10, h = 4, rowBytes = 2;
    std::vector<Bytes> planes(4, Bytes(rowBytes * h));
    Bytes indices(w * h);
    for (WORD y = 0; y < h; ++y)
        for (WORD x = 0; x < w; ++x) {
            const BYTE index = BYTE((x * 3 + y * 5) % 16);
            indices[y * w + x] = index;
            // Bit p of the index goes into plane p, highest bit of the byte first. Pixel x = 9 of
            // row 0 has index 27 % 16 = 11, binary 1011, so mask 0x40 of the second byte is set in
            // planes 0, 1 and 3.
            for (int p = 0; p < 4; ++p)
                if (index >> p & 1) planes[p][y * rowBytes + x / 8] |= BYTE(0x80 >> (x % 8));
        }
    auto build = [&](int planeCount, bool marker, bool map) {
        TiffBuilder b;
        b.Short(256, {w}).Short(257, {h});
        b.Short(258, std::vector<uint16_t>(planeCount, 1));
        b.Short(262, {WORD(map ? 3 : 2)});
        b.Short(278, {2});
        std::vector<Bytes> strips;
        // Four rows at two per strip give two strips per plane. Both strips of plane 0 come before
        // those of plane 1, so four planes make eight strips in a row.
        for (int p = 0; p < planeCount; ++p)
            for (const Bytes& s : CutStrips(planes[p], rowBytes, 2)) strips.push_back(s);
        b.Strips(strips);
        b.Short(284, {2});
        // This entry is what separates p8r.tif from p8.tif. With it present the test expects the
        // bits of each index in reverse order; its 24 bytes are zeros in any case.
        if (marker) b.Byte(319, Bytes(24, 0));
        if (map) {
            std::vector<uint16_t> values(48);
            // The map holds 16 reds, then 16 greens, then 16 blues. The factor 17 x 257 spreads i
            // over 16 bits: 1 becomes 0x1111 with a high byte of 17, and 15 becomes 0xFFFF with a
            // high byte of 255.
            for (int i = 0; i < 16; ++i) values[i] = values[16 + i] = values[32 + i] = uint16_t(i * 17 * 257);
            b.Short(320, values);
        }
        return b.Build();
    };

    Bytes eight(indices);
    // The three-plane files leave out plane 3, so index 11 (1011) is read back as 3 (011).
    for (BYTE& v : eight) v &= 7;
    Bytes eightReversed(eight);
    // Swaps bits 0 and 2 and keeps bit 1: index 3 (011) becomes 6 (110).
    for (BYTE& v : eightReversed) v = BYTE((v & 1) << 2 | (v & 2) | (v & 4) >> 2);

    Put("p8.tif", build(3, false, false));
    Put("p8r.tif", build(3, true, false));
    Put("p16.tif", build(4, false, true));
    ReadResult r;
    ASSERT_EQ(Read("p8.tif", r), 0);
    EXPECT_EQ(r.subtype, 6);
    EXPECT_EQ(Pixels(r, 1), eight);
    // With a null array and a count of 0, GetPaletteEntries returns the size of the palette, which
    // must be 8 for three planes.
    EXPECT_EQ(GetPaletteEntries(r.palette, 0, 0, nullptr), 8u);
    ReadResultRelease(&r);

    ASSERT_EQ(Read("p8r.tif", r), 0);
    EXPECT_EQ(Pixels(r, 1), eightReversed);
    ReadResultRelease(&r);

    ASSERT_EQ(Read("p16.tif", r), 0);
    EXPECT_EQ(r.subtype, 5);
    EXPECT_EQ(Pixels(r, 1), indices);
    PALETTEENTRY e[16]{};
    ASSERT_EQ(GetPaletteEntries(r.palette, 0, 16, e), 16u);
    EXPECT_EQ(e[15].peRed, 255);  // 16-bit map values give their high byte
    EXPECT_EQ(e[1].peGreen, 17);
    ReadResultRelease(&r);
}

TEST_F(TiffReaderTest, ModifiedHuffmanRows)
{
    // Rows of 8 pixels, white is zero: all white; 3 white 5 black; 0 white 8
    // black; 4 white 4 black. Each row starts on a byte.
    const Bytes rows[] = {{0x98}, {0x83}, {0x35, 0x14}, {0xB6}};
    // White comes out as index 1 here although the files say that white is zero.
    const Bytes expected = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0,
                            0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0};
    Bytes one;
    for (const Bytes& r : rows) one.insert(one.end(), r.begin(), r.end());
    TiffBuilder single(true);
    single.Short(256, {8}).Short(257, {4}).Short(259, {2}).Short(262, {0}).Strips({one});
    Put("mh1.tif", single.Build());
    TiffBuilder two;
    two.Short(256, {8}).Short(257, {4}).Short(259, {2}).Short(262, {0}).Short(278, {2});
    // The same five bytes split after the second row. The result must equal the single strip's, so
    // decoding has to carry on correctly across the strip boundary.
    two.Strips({Bytes{0x98, 0x83}, Bytes{0x35, 0x14, 0xB6}});
    Put("mh2.tif", two.Build());
    for (const char* name : {"mh1.tif", "mh2.tif"}) {
        SCOPED_TRACE(name);
        ReadResult r;
        ASSERT_EQ(Read(name, r), 0);
        EXPECT_EQ(r.compression, TIFF_COMPRESSION_CCITT);
        EXPECT_EQ(r.subtype, 4);
        EXPECT_EQ(Pixels(r, 1), expected);
        ReadResultRelease(&r);
    }
}

TEST_F(TiffReaderTest, LargeSingleLzwStripReadsLikeSmallStrips)
{
    if (!codectest::ToolsPresent({"convert", "tiffcp"})) GTEST_SKIP() << "convert or tiffcp missing";
    Put("big.raw", codectest::TestPicture(200, 100, 3, 11));
    const std::string in = "convert -size 200x100 -depth 8 rgb:'" + Host("big.raw") + "' -compress none '" +
                           Host("bigsrc.tif") + "'";
    ASSERT_TRUE(codectest::Run(in));
    // One strip of all 100 rows against strips of 3 rows, which makes 34 strips with a single row
    // in the last.
    ASSERT_TRUE(
        codectest::Run("tiffcp -c lzw -r 100 '" + Host("bigsrc.tif") + "' '" + Host("one.tif") + "'"));
    ASSERT_TRUE(codectest::Run("tiffcp -c lzw -r 3 '" + Host("bigsrc.tif") + "' '" + Host("many.tif") + "'"));
    // Guards the purpose of the test: should the tools ever pack the picture into 32768 bytes or
    // less, it fails here instead of quietly testing a small strip.
    ASSERT_GT(std::filesystem::file_size(Host("one.tif")), 32768u);
    ReadResult one, many;
    ASSERT_EQ(Read("one.tif", one), 0);
    ASSERT_EQ(Read("many.tif", many), 0);
    const Bytes pixels = Pixels(one, 3);
    EXPECT_EQ(pixels, Pixels(many, 3));
    // Comparing with the source as well shows that the two files do not merely agree on the same
    // wrong pixels.
    EXPECT_EQ(pixels, codectest::FileRead(Host("big.raw")));
    ReadResultRelease(&one);
    ReadResultRelease(&many);
}

TEST_F(TiffReaderTest, ProbeFillsTheInfoWords)
{
    TiffBuilder b(true);
    b.Short(256, {300}).Short(257, {200}).Short(258, {8}).Short(259, {5}).Short(262, {1});
    b.Strips({Bytes(3000, 0)}).Short(317, {2});
    Bytes file = b.Build();
    // This shortens the file, which has 110 bytes up to the end of its directory and 3000 bytes of
    // strip. At 2049 bytes the directory is still whole, so the probe must succeed without the
    // full strip, and the size is one byte over 2 KB, which tests the rounding.
    file.resize(2049, 0);
    Put("lzw.tif", file);
    TiffHeader h{};
    h.info.fileName = 0x1234;
    ASSERT_EQ(Probe("lzw.tif", h), 0);
    EXPECT_EQ(h.info.imageType, IMAGE_GRAY);
    EXPECT_EQ(h.info.subtype, 2);
    EXPECT_EQ(h.info.compression, TIFF_COMPRESSION_LZW);
    EXPECT_EQ(h.info.width, 300);
    EXPECT_EQ(h.info.height, 200);
    EXPECT_EQ(h.info.fileSizeLow, 3);  // 2049 bytes round up to 3 KB
    EXPECT_EQ(h.info.fileSizeHigh, 0);
    EXPECT_EQ(h.info.fileName, 0x1234);  // the caller's word is left alone
    EXPECT_EQ(h.info.readable, 1);
    EXPECT_EQ(h.predictor, 2);
    EXPECT_TRUE(TiffPredictorPresent());
    EXPECT_TRUE(TiffLastWasMotorola());
    EXPECT_STREQ(TiffByteOrderLabel(), " (MAC)");

    // The next probe clears both facts first.
    TiffBuilder plain;
    plain.Short(256, {4}).Short(257, {1}).Short(258, {8}).Strips({Bytes(4, 1)});
    Put("plain.tif", plain.Build());
    // The same header is passed again without clearing, so values from the LZW file have to be
    // overwritten by the probe itself.
    ASSERT_EQ(Probe("plain.tif", h), 0);
    EXPECT_FALSE(TiffPredictorPresent());
    EXPECT_FALSE(TiffLastWasMotorola());
    EXPECT_STREQ(TiffByteOrderLabel(), " (IBM PC)");
    EXPECT_EQ(h.info.readable, 1);
}

// ---------------------------------------------------------------------------
// Damaged, truncated and refused files.

struct BadCase {
    const char* what;
    Bytes file;
    int16_t result;
};

// A valid 8 x 4 gray file with one change made by edit.
template <class Edit>
Bytes GrayWith(Edit edit, bool motorola = false)
{
    // The builder starts empty and edit has to add every field the file needs, which is why cases
    // that want the usual size and depth call base first.
    TiffBuilder b(motorola);
    edit(b);
    return b.Build();
}

// rows of 8 gray bytes cut into strips of rowsPerStrip rows, each strip
// LZW-compressed on its own.
std::vector<Bytes> LzwStrips(const Bytes& rows, size_t rowsPerStrip)
{
    std::vector<Bytes> strips;
    static LzwEncoder enc;
    for (const Bytes& raw : CutStrips(rows, 8, rowsPerStrip)) {
        // The output starts at the encoder's upper bound for this input and is cut to the n bytes
        // really written, so that StripByteCounts gets the true length.
        Bytes out(LzwEncodeBound(raw.size()));
        size_t n = 0;
        // A fatal assertion cannot be used in a function that returns a value, so a failure here
        // is recorded and the strip is still added.
        EXPECT_EQ(LzwEncodeStrip(enc, raw, out, n), 0);
        out.resize(n);
        strips.push_back(out);
    }
    return strips;
}

std::vector<BadCase> BadCases()
{
    const Bytes rows(32, 0x55);
    // Width 8, height 4 and 8 bits per pixel, matching the 32 bytes of rows. Photometric and
    // RowsPerStrip are left out, so cases that do not add them also depend on the reader's
    // defaults.
    auto base = [&](TiffBuilder& b) { b.Short(256, {8}).Short(257, {4}).Short(258, {8}); };
    std::vector<BadCase> cases;
    cases.push_back(
        {"another format", Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0}, ERR_NOT_THIS_FORMAT});
    cases.push_back({"shorter than the header", Bytes{'I', 'I', 42}, ERR_NOT_THIS_FORMAT});
    cases.push_back({"II with a Motorola magic", Bytes{'I', 'I', 0, 42, 8, 0, 0, 0}, ERR_NOT_THIS_FORMAT});
    cases.push_back({"MM with an Intel magic", Bytes{'M', 'M', 42, 0, 0, 0, 0, 8}, ERR_NOT_THIS_FORMAT});
    // The offset bytes 0, 1, 0, 0 read as 256 in Intel order, in a file of eight bytes.
    cases.push_back({"directory past the end", Bytes{'I', 'I', 42, 0, 0, 1, 0, 0}, ERR_READ});
    {
        Bytes f = GrayWith([&](TiffBuilder& b) {
            base(b);
            b.Strips({rows});
        });
        f.resize(8 + 2 + 12 * 2 + 5);  // the directory ends inside its third entry
        cases.push_back({"directory cut short", f, ERR_READ});
    }
    {
        Bytes f = GrayWith([&](TiffBuilder& b) {
            base(b);
            b.Strips({rows});
        });
        f.resize(f.size() - 1);
        cases.push_back({"strip cut short", f, ERR_READ});
    }
    cases.push_back({"width 0", GrayWith([&](TiffBuilder& b) {
                         b.Short(256, {0}).Short(257, {4}).Short(258, {8}).Strips({rows});
                     }),
                     ERR_NOT_THIS_FORMAT});
    cases.push_back({"no ImageLength",
                     GrayWith([&](TiffBuilder& b) { b.Short(256, {8}).Short(258, {8}).Strips({rows}); }),
                     ERR_NOT_THIS_FORMAT});
    // 65536 is one more than a WORD can hold and its low 16 bits are 0, so a reader that merely
    // cut it down would see a width of 0.
    cases.push_back({"LONG width of 65536", GrayWith([&](TiffBuilder& b) {
                         b.Long(256, {65536}).Short(257, {4}).Short(258, {8}).Strips({rows});
                     }),
                     ERR_NOT_THIS_FORMAT});
    cases.push_back({"SubfileType 2", GrayWith([&](TiffBuilder& b) {
                         b.Short(255, {2});
                         base(b);
                         b.Strips({rows});
                     }),
                     ERR_NOT_THIS_FORMAT});
    cases.push_back({"JPEG compression", GrayWith([&](TiffBuilder& b) {
                         base(b);
                         b.Short(259, {7}).Strips({rows});
                     }),
                     ERR_FORMAT_VERSION});
    cases.push_back({"Photometric 5", GrayWith([&](TiffBuilder& b) {
                         base(b);
                         b.Short(262, {5}).Strips({rows});
                     }),
                     ERR_NOT_THIS_FORMAT});
    // The strip has the 64 bytes that 8 x 4 pixels of 16 bits need, so the refusal is about the
    // depth and not about missing data.
    cases.push_back({"16-bit gray", GrayWith([&](TiffBuilder& b) {
                         b.Short(256, {8}).Short(257, {4}).Short(258, {16}).Strips({Bytes(64, 0)});
                     }),
                     ERR_FORMAT_UNSUPPORTED});
    cases.push_back({"two BitsPerSample values", GrayWith([&](TiffBuilder& b) {
                         b.Short(256, {8}).Short(257, {4}).Short(258, {8, 8}).Strips({rows});
                     }),
                     ERR_FORMAT_UNSUPPORTED});
    // Three SHORT values take six bytes and cannot sit in the value field, so the 0 stored there
    // has to be an offset, and it points at the file header.
    cases.push_back({"BitsPerSample values without an offset", GrayWith([&](TiffBuilder& b) {
                         b.Short(256, {8}).Short(257, {4}).Raw(258, T_SHORT, 3, 0).Short(262, {2});
                         b.Strips({Bytes(96, 0)});
                     }),
                     ERR_ILLEGAL_FILE});
    // The map has 3 x 16 = 48 values where 8-bit pixels need 3 x 256 = 768.
    cases.push_back({"256 colours with a 16-colour map", GrayWith([&](TiffBuilder& b) {
                         base(b);
                         b.Short(262, {3}).Strips({rows}).Short(320, std::vector<uint16_t>(48, 0));
                     }),
                     ERR_ILLEGAL_FILE});
    cases.push_back({"ColorMap past the end", GrayWith([&](TiffBuilder& b) {
                         base(b);
                         b.Short(262, {3}).Strips({rows}).Raw(320, T_SHORT, 768, 0x7FFFFFF0);
                     }),
                     ERR_READ});
    cases.push_back({"no StripOffsets", GrayWith([&](TiffBuilder& b) { base(b); }), ERR_ILLEGAL_FILE});
    // The directory holds ImageLength twice, 4 from base and then 5, and the case works because
    // the later one counts. Four one-row strips cannot fill five rows; with the height of 4 they
    // would have been enough.
    cases.push_back({"more rows than strips", GrayWith([&](TiffBuilder& b) {
                         base(b);
                         b.Short(278, {1}).Strips(CutStrips(rows, 8, 1)).Short(257, {5});
                     }),
                     ERR_ILLEGAL_FILE});
    cases.push_back({"a strip offset past the end", GrayWith([&](TiffBuilder& b) {
                         base(b);
                         b.Raw(273, T_LONG, 1, 0xFFFFFF00);
                     }),
                     ERR_READ});
    cases.push_back({"StripOffsets count of 65536", GrayWith([&](TiffBuilder& b) {
                         base(b);
                         b.Raw(273, T_LONG, 65536, 8);
                     }),
                     ERR_NOT_THIS_FORMAT});
    // 16385 LONG offsets take 65540 bytes, four more than 64 KB; 16384 would fit exactly.
    cases.push_back({"a strip table larger than 64 KB", GrayWith([&](TiffBuilder& b) {
                         base(b);
                         b.Short(278, {1}).Raw(273, T_LONG, 16385, 8);
                     }),
                     ERR_ILLEGAL_FILE});
    // Four LONG offsets take 16 bytes, so the value is the position of the table, and 0x10000 lies
    // far behind the end of this small file.
    cases.push_back({"a strip table past the end", GrayWith([&](TiffBuilder& b) {
                         base(b);
                         b.Short(278, {1}).Raw(273, T_LONG, 4, 0x10000);
                     }),
                     ERR_READ});
    cases.push_back({"LONG RowsPerStrip of 65536", GrayWith([&](TiffBuilder& b) {
                         base(b);
                         b.Long(278, {65536}).Strips({rows});
                     }),
                     ERR_NOT_THIS_FORMAT});
    cases.push_back({"PackBits gray", GrayWith([&](TiffBuilder& b) {
                         base(b);
                         b.Short(259, {32773}).Strips({rows});
                     }),
                     ERR_TIFF_PACKBITS_TYPE});
    cases.push_back({"CCITT gray", GrayWith([&](TiffBuilder& b) {
                         base(b);
                         b.Short(259, {2}).Strips({rows});
                     }),
                     ERR_TIFF_CCITT_TYPE});
    cases.push_back(
        {"LZW bit planes", GrayWith([&](TiffBuilder& b) {
             b.Short(256, {8}).Short(257, {4}).Short(258, {1, 1, 1}).Short(259, {5}).Short(262, {2});
             b.Short(278, {2}).Strips(std::vector<Bytes>(6, Bytes(4, 0)));
         }),
         ERR_FORMAT_VERSION});
    // The value holds two SHORT offsets of 8, one in each half. Compressed strips differ in
    // length, and with no byte counts nothing says where each one ends.
    cases.push_back({"several LZW strips without byte counts", GrayWith([&](TiffBuilder& b) {
                         base(b);
                         b.Short(259, {5}).Short(278, {2}).Raw(273, T_SHORT, 2, 8 | 8 << 16);
                     }),
                     ERR_NOT_THIS_FORMAT});
    // Codes are nine bits wide, highest bit first: 80 4B 00 starts with 100000000 (256) and
    // 100101100 (300). Right after a Clear the table ends at 257, so 300 has no meaning yet.
    cases.push_back({"an LZW code past the table", GrayWith([&](TiffBuilder& b) {
                         base(b);
                         b.Short(259, {5}).Strips({Bytes{0x80, 0x4B, 0x00}});  // Clear, then code 300
                     }),
                     ERR_LZW_CODE});
    // Strips that deliver fewer rows than the image has: the rows that do
    // not come are a read that did not happen, never black rows.
    cases.push_back({"an LZW strip of Clear codes only", GrayWith([&](TiffBuilder& b) {
                         base(b);
                         // Clear, Clear, Clear, EndOfInformation: 9 bits each.
                         b.Short(259, {5}).Strips({Bytes{0x80, 0x40, 0x20, 0x10, 0x08}});
                     }),
                     ERR_READ});
    cases.push_back({"an LZW strip that ends after its first row", GrayWith([&](TiffBuilder& b) {
                         base(b);
                         b.Short(259, {5}).Strips(LzwStrips(Bytes(rows.begin(), rows.begin() + 8), 1));
                     }),
                     ERR_READ});
    // The first strip decodes to two of the four rows, and a RowsPerStrip of 0 gives the reader
    // nothing to work out that a second strip holds the rest.
    cases.push_back({"two LZW strips and RowsPerStrip 0", GrayWith([&](TiffBuilder& b) {
                         base(b);
                         b.Short(259, {5}).Short(278, {0}).Strips(LzwStrips(rows, 2));
                     }),
                     ERR_READ});
    cases.push_back({"two LZW strips and RowsPerStrip beyond the height", GrayWith([&](TiffBuilder& b) {
                         base(b);
                         b.Short(259, {5}).Short(278, {9}).Strips(LzwStrips(rows, 2));
                     }),
                     ERR_READ});
    cases.push_back({"two plain strips and no RowsPerStrip", GrayWith([&](TiffBuilder& b) {
                         base(b);
                         b.Strips(CutStrips(rows, 8, 2));
                     }),
                     ERR_READ});
    // The 64 bytes of the second strip follow directly, so 32 bytes could be read from the first
    // offset without reaching the end of the file. The failure has to come from the byte count of
    // 24.
    cases.push_back({"a plain strip shorter than its rows", GrayWith([&](TiffBuilder& b) {
                         base(b);
                         b.Short(278, {4}).Strips({Bytes(rows.begin(), rows.begin() + 24), Bytes(64, 0)});
                     }),
                     ERR_READ});
    // The file is 74 bytes long, so 32 bytes at offset 0 do exist; they are the header and
    // directory and must not be accepted as pixels.
    cases.push_back({"a first strip offset of 0", GrayWith([&](TiffBuilder& b) {
                         base(b);
                         b.Raw(273, T_LONG, 1, 0).Long(279, {32});
                     }),
                     ERR_READ});
    cases.push_back({"an LZW strip at offset 0", GrayWith([&](TiffBuilder& b) {
                         base(b);
                         b.Short(259, {5}).Raw(273, T_LONG, 1, 0).Long(279, {8});
                     }),
                     ERR_READ});
    cases.push_back({"a CCITT row without a code", GrayWith([&](TiffBuilder& b) {
                         b.Short(256, {8}).Short(257, {4}).Short(259, {2}).Strips({Bytes{0, 0, 0, 0}});
                     }),
                     ERR_CCITT_CODE});
    // 0x98 is a complete white row for this width, so the contents would decode and only the
    // length of the strip is at fault. The next case does the same with 16385 bytes, one over 16
    // KB.
    cases.push_back({"a single CCITT strip of 32752 bytes", GrayWith([&](TiffBuilder& b) {
                         b.Short(256, {8}).Short(257, {4}).Short(259, {2}).Strips({Bytes(32752, 0x98)});
                     }),
                     ERR_TIFF_STRIP_TOO_LARGE});
    cases.push_back({"one of several CCITT strips over 16 KB", GrayWith([&](TiffBuilder& b) {
                         b.Short(256, {8}).Short(257, {4}).Short(259, {2}).Short(278, {2});
                         b.Strips({Bytes(2, 0x98), Bytes(16385, 0x98)});
                     }),
                     ERR_TIFF_STRIP_TOO_LARGE});
    // Rows are two bytes long. FF AA repeats AA twice and completes the first row; 00 then
    // announces one literal byte, but the strip ends before it.
    cases.push_back(
        {"a PackBits strip that ends inside a row", GrayWith([&](TiffBuilder& b) {
             b.Short(256, {16}).Short(257, {2}).Short(259, {32773}).Strips({Bytes{0xFF, 0xAA, 0x00}});
         }),
         ERR_READ});
    cases.push_back({"8-colour bit planes in one strip", GrayWith([&](TiffBuilder& b) {
                         b.Short(256, {8}).Short(257, {4}).Short(258, {1, 1, 1}).Short(262, {2});
                         b.Strips({Bytes(12, 0)});
                     }),
                     ERR_FORMAT_UNSUPPORTED});
    cases.push_back({"wider than the store allows", GrayWith([&](TiffBuilder& b) {
                         b.Short(256, {40000}).Short(257, {1}).Short(258, {8}).Strips({Bytes(40000, 0)});
                     }),
                     ERR_WIDTH_TOO_LARGE});
    // 11000 x 3 = 33000 bytes per row. The strip holds the full row, so a short read cannot be the
    // reason for the refusal.
    cases.push_back({"RGB rows over 32000 bytes", GrayWith([&](TiffBuilder& b) {
                         b.Short(256, {11000}).Short(257, {1}).Short(258, {8, 8, 8}).Short(262, {2});
                         b.Strips({Bytes(33000, 0)});
                     }),
                     ERR_WIDTH_TOO_LARGE});
    // The header promises 900,000,000 bytes and the strip holds 32. The expected result is a
    // failed read.
    cases.push_back({"a huge image in a tiny file", GrayWith([&](TiffBuilder& b) {
                         b.Short(256, {30000}).Short(257, {30000}).Short(258, {8}).Strips({rows});
                     }),
                     ERR_READ});
    cases.push_back({"a huge LZW image in a tiny strip", GrayWith([&](TiffBuilder& b) {
                         b.Short(256, {30000}).Short(257, {30000}).Short(258, {8}).Short(259, {5});
                         b.Strips({Bytes(64, 0)});
                     }),
                     ERR_READ});
    return cases;
}

TEST_F(TiffReaderTest, DamagedFilesGiveTheirCodes)
{
    // Taken once before the loop, so a buffer left behind by one case also makes the cases after
    // it fail; the first trace that fails names the culprit.
    const int16_t firstFree = NextBufferId();
    for (const BadCase& c : BadCases()) {
        SCOPED_TRACE(c.what);
        Put("bad.tif", c.file);
        ReadResult r;
        r.buffer = 77;
        EXPECT_EQ(Read("bad.tif", r), c.result);
        EXPECT_EQ(NextBufferId(), firstFree);  // nothing was left behind
    }
}

TEST_F(TiffReaderTest, EveryFailedAllocationLeavesNothingBehind)
{
    if (!codectest::ToolsPresent({"convert", "tiffcp"})) GTEST_SKIP() << "convert or tiffcp missing";
    Put("src.raw", codectest::TestPicture(W, H, 3, 5));
    // A palette image in several LZW strips makes the read need a decoder, strip tables and a
    // colour map, so there are many different allocations to fail.
    ASSERT_TRUE(codectest::Run(std::string(Expand(RGB_IN, "{src}", "'" + Host("src.raw") + "'")) +
                               " -colors 200 -type Palette '" + Host("t.tif") + "' && tiffcp -c lzw -r 4 '" +
                               Host("t.tif") + "' '" + Host("oom.tif") + "'"));
    ReadResult clean;
    ASSERT_EQ(Read("oom.tif", clean), 0);
    const Bytes expected = AsRgb(clean);
    // The reference buffer must be released before the free id is noted, or the id would be one
    // that is only free while this buffer lives.
    ReadResultRelease(&clean);
    const int16_t firstFree = NextBufferId();
    int failures = 0;
    for (DWORD n = 1; n <= 40; ++n) {
        SCOPED_TRACE(n);
        // The fault is armed directly before the read and cleared directly after it, so the
        // allocations made by the checks below cannot be the ones that fail.
        MemoryFailNthAllocation(n);
        ReadResult r;
        const int16_t result = Read("oom.tif", r);
        MemoryClearFaults();
        // Success is allowed, since n may lie beyond the last allocation of the read, but then the
        // picture must be complete. A failure must carry one of the two expected codes.
        if (result == 0) {
            EXPECT_EQ(AsRgb(r), expected);
            ReadResultRelease(&r);
        } else {
            EXPECT_TRUE(result == ERR_NO_MEMORY || result == ERR_CANNOT_CREATE_PALETTE) << result;
            ++failures;
        }
        EXPECT_EQ(NextBufferId(), firstFree);
    }
    EXPECT_GE(failures, 5);  // the header record, tables, decoder, scratch, colour map
}

TEST_F(TiffReaderTest, EscStopsTheReadAndFreesTheBuffer)
{
    // The callbacks are plain function pointers and their lambdas cannot capture, so the counter
    // has to be static. It keeps its value between runs and is therefore set back to 0 first.
    static int steps;
    steps = 0;
    // Returns 0 twice and 1 on the third call, which asks the reader to stop while rows of the
    // six-row image are still to come.
    FormatProgress().step = [](DWORD) noexcept -> int16_t { return int16_t(++steps == 3); };
    Bytes rows(8 * 6, 1);
    TiffBuilder b;
    b.Short(256, {8}).Short(257, {6}).Short(258, {8}).Short(262, {3});
    b.Strips({rows}).Short(320, std::vector<uint16_t>(768, 0));
    Put("esc.tif", b.Build());
    const int16_t firstFree = NextBufferId();
    ReadResult r;
    EXPECT_EQ(Read("esc.tif", r), ERR_CANCELLED);
    // The count proves that the reader stopped at the first request and did not call the meter
    // again.
    EXPECT_EQ(steps, 3);
    EXPECT_EQ(r.buffer, 0);
    EXPECT_EQ(NextBufferId(), firstFree);
}

TEST_F(TiffReaderTest, MeterRunsOncePerRowAndEnds)
{
    static DWORD total, last;
    static int begins, ends;
    // These statics would otherwise carry over when the test is repeated in the same process.
    total = last = 0;
    begins = ends = 0;
    FormatProgress().begin = [](WORD id, DWORD n, BOOL abortable) noexcept {
        EXPECT_EQ(id, IDS_OPENING_FILE);
        EXPECT_TRUE(abortable);
        total = n;
        ++begins;
    };
    FormatProgress().step = [](DWORD p) noexcept -> int16_t {
        last = p;
        return 0;
    };
    FormatProgress().end = [](int16_t) noexcept { ++ends; };
    TiffBuilder b;
    b.Short(256, {8}).Short(257, {6}).Short(258, {8}).Strips({Bytes(48, 2)});
    Put("meter.tif", b.Build());
    ReadResult r;
    ASSERT_EQ(Read("meter.tif", r), 0);
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(total, 6u);
    // The last step must reach the total announced at the start, one per row, so that the meter
    // ends full.
    EXPECT_EQ(last, 6u);
    ReadResultRelease(&r);
}

// ---------------------------------------------------------------------------
// The format table and the reader loop.

std::vector<WORD>& Calls()
{
    static std::vector<WORD> calls;
    return calls;
}
template <WORD Id, int16_t Result>
int16_t FakeRead(HFILE, ReadResult* r) noexcept
{
    Calls().push_back(Id);
    if (Result >= 0) r->formatId = Id;
    return Result;
}

TEST(FormatTable, ListsTheSixFormatsInOrder)
{
    const auto table = FormatTable();
    ASSERT_EQ(table.size(), 6u);
    // The ids run from 1 without gaps, so entry i must carry id i + 1.
    for (size_t i = 0; i < table.size(); ++i) EXPECT_EQ(table[i].id, WORD(i + 1));
    ASSERT_NE(FormatFind(FORMAT_TIFF), nullptr);
    EXPECT_EQ(FormatFind(FORMAT_TIFF)->infoBytes, 72);
    EXPECT_NE(FormatFind(FORMAT_TIFF)->read, nullptr);
    EXPECT_EQ(FormatFind(FORMAT_GIF)->infoBytes, 38);
    EXPECT_EQ(FormatFind(FORMAT_JPEG), nullptr);
}

TEST_F(TiffReaderTest, ReaderLoopOrder)
{
    // Entry 2 has no reader and entry 4 is the one that accepts. Entry 5 reports a real error, so
    // the loop must neither go on after it nor reach it once 4 has accepted.
    const FormatEntry table[] = {
        {1, "A", 72, nullptr, FakeRead<1, ERR_NOT_THIS_FORMAT>},
        {2, "B", 49, nullptr, nullptr},
        {3, "C", 46, nullptr, FakeRead<3, ERR_NOT_THIS_FORMAT>},
        {4, "D", 38, nullptr, FakeRead<4, 0>},
        {5, "E", 46, nullptr, FakeRead<5, ERR_READ>},
    };
    struct Case {
        WORD first;
        int16_t result;
        WORD used;
        std::vector<WORD> calls;
    };
    // Starting at 1, readers 1 and 3 decline, 2 is skipped and 4 accepts, which gives the calls 1,
    // 3, 4. Starting at 5, ERR_READ ends the search after one call and used stays 0.
    const Case cases[] = {
        {1, 0, 4, {1, 3, 4}}, {4, 0, 4, {4}}, {5, ERR_READ, 0, {5}},  // a real failure stops the loop
        {2, 0, 4, {3, 4}},     // a format without a reader is passed over
        {9, 0, 4, {1, 3, 4}},  // an unknown last format starts at the top
    };
    Put("any.bin", Bytes(16, 0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        Calls().clear();
        ReadResult r;
        WORD used = 0;
        EXPECT_EQ(WithFile("any.bin", [&](HFILE f) { return FormatReadFile(f, &r, c.first, &used, table); }),
                  c.result);
        EXPECT_EQ(used, c.used);
        EXPECT_EQ(Calls(), c.calls);
    }
    // When the only reader declines, the loop has to come to an end and pass on that the format
    // was not recognised.
    const FormatEntry none[] = {{1, "A", 72, nullptr, FakeRead<1, ERR_NOT_THIS_FORMAT>}};
    ReadResult r;
    WORD used = 0;
    EXPECT_EQ(WithFile("any.bin", [&](HFILE f) { return FormatReadFile(f, &r, 1, &used, none); }),
              ERR_NOT_THIS_FORMAT);
}

TEST_F(TiffReaderTest, ReaderLoopFindsTiffAfterAnotherFormat)
{
    TiffBuilder b;
    b.Short(256, {8}).Short(257, {2}).Short(258, {8}).Strips({Bytes(16, 5)});
    Put("loop.tif", b.Build());
    ReadResult r;
    WORD used = 0;
    // The search begins at GIF, so the real table has to get past formats that do not recognise
    // the file and leave it readable for the TIFF reader.
    EXPECT_EQ(WithFile("loop.tif",
                       [&](HFILE f) { return FormatReadFile(f, &r, FORMAT_GIF, &used, FormatTable()); }),
              0);
    EXPECT_EQ(used, FORMAT_TIFF);
    EXPECT_GT(r.buffer, 0);
    ReadResultRelease(&r);
    // Releasing sets the id back to 0, so the result no longer names a buffer that has been freed.
    EXPECT_EQ(r.buffer, 0);
}

}  // namespace
