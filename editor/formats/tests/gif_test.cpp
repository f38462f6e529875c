// Tests of the GIF reader and writer: files made by ImageMagick and
// giflib's gifbuild read to the tools' pixels, code streams built by hand,
// round trips read back by ImageMagick and giflib, and a table of damaged files.
#include <gtest/gtest.h>

#include "format_files.h"

using namespace fotrel;
using namespace formattest;

namespace {

constexpr WORD W = 37, H = 23;

// Codes packed least significant bit first, each at its width.
Bytes PackCodes(const std::vector<std::pair<WORD, int>>& codes)
{
    Bytes out;
    uint32_t acc = 0;
    int n = 0;
    for (const auto& [code, width] : codes) {
        acc |= uint32_t(code) << n;
        n += width;
        while (n >= 8) out.push_back(uint8_t(acc)), acc >>= 8, n -= 8;
    }
    if (n) out.push_back(uint8_t(acc));
    return out;
}

// A GIF87a file of tableBits colours with one image of the given data
// (already in sub-blocks or not, see blocks); extensions and a local table
// may stand before the data.
struct GifParts {
    const char* signature = "GIF87a";
    BYTE tableBits = 4;
    bool global = true;
    WORD width = 4, height = 1;
    BYTE imagePacked = 0;
    Bytes beforeImage;  // extensions
    Bytes localTable;
    BYTE codeSize = 2;
    Bytes data;  // the code bytes, cut into sub-blocks of 255
    bool terminator = true;
};

Bytes Gif(const GifParts& p)
{
    Bytes b(p.signature, p.signature + 6);
    Put16(b, 320), Put16(b, 200);
    b.push_back(BYTE((p.global ? 0x80 : 0) | (p.tableBits - 1) << 4 | (p.tableBits - 1)));
    b.push_back(0), b.push_back(0);
    if (p.global)
        for (int i = 0; i < (1 << p.tableBits); ++i) {
            const PALETTEENTRY e = PaletteColour(i);
            b.insert(b.end(), {e.peRed, e.peGreen, e.peBlue});
        }
    b.insert(b.end(), p.beforeImage.begin(), p.beforeImage.end());
    b.push_back(0x2C);
    Put16(b, 0), Put16(b, 0), Put16(b, p.width), Put16(b, p.height);
    b.push_back(p.imagePacked);
    b.insert(b.end(), p.localTable.begin(), p.localTable.end());
    b.push_back(p.codeSize);
    for (size_t at = 0; at < p.data.size(); at += 255) {
        const size_t n = std::min<size_t>(255, p.data.size() - at);
        b.push_back(BYTE(n));
        b.insert(b.end(), p.data.begin() + long(at), p.data.begin() + long(at + n));
    }
    if (p.terminator) b.push_back(0), b.push_back(0x3B);
    return b;
}

class GifTest : public FormatFilesTest {
protected:
    // What giflib's gif2rgb decodes, as R, G, B bytes: it paints the image
    // on the logical screen, from whose top left corner it is cut.
    Bytes GiflibRgb(const std::string& host, WORD width, WORD height)
    {
        const std::string out = host + ".gl.rgb";
        if (!codectest::Run("gif2rgb -1 -o '" + out + "' '" + host + "'")) return {};
        const Bytes screen = codectest::FileRead(out), file = codectest::FileRead(host);
        const size_t sw = file[6] | file[7] << 8, sh = file[8] | file[9] << 8;
        if (screen.size() != sw * sh * 3 || sw < width || sh < height) return {};
        Bytes image;
        for (size_t y = 0; y < height; ++y)
            image.insert(image.end(), screen.begin() + long(y * sw * 3), screen.begin() + long((y * sw + width) * 3));
        return image;
    }
    // A result's indices through the file's own global table.
    Bytes ThroughFileTable(const ReadResult& r, const std::string& name)
    {
        const Bytes file = Get(name);
        const Bytes indices = Pixels(r.buffer, r.width);
        Bytes out;
        for (uint8_t i : indices) out.insert(out.end(), file.begin() + 13 + 3 * i, file.begin() + 16 + 3 * i);
        return out;
    }
};

TEST_F(GifTest, ToolFilesReadToTheToolsPixels)
{
    if (!RequireTools({"convert", "gifbuild"})) return;
    Bytes rgb = codectest::TestPicture(W, H, 3, 5);
    Put("src.raw", rgb);
    // A one-colour picture of over two million pixels: its strings grow
    // past 2048 bytes before the table is full.
    Put("flat.raw", Bytes(size_t(1500) * 1500 * 3, 77));
    const std::string in = "convert -size 37x23 -depth 8 rgb:'" + Host("src.raw") + "'";
    struct Case {
        const char* name;
        std::string make;
        int16_t subtype;
    };
    const Case cases[] = {
        {"im256.gif", in + " -colors 256 GIF87:'" + Host("im256.gif") + "'", IMAGE_INDEXED},
        {"im16.gif", in + " -colors 16 GIF87:'" + Host("im16.gif") + "'", IMAGE_INDEXED16},
        {"im8.gif", in + " -colors 8 GIF87:'" + Host("im8.gif") + "'", IMAGE_INDEXED8},
        {"im2.gif", in + " -colorspace gray -threshold 50% -type bilevel GIF87:'" + Host("im2.gif") + "'",
         IMAGE_BLACK_WHITE},
        {"flat.gif", "convert -size 1500x1500 -depth 8 rgb:'" + Host("flat.raw") + "' GIF87:'" + Host("flat.gif") + "'",
         IMAGE_BLACK_WHITE},
        // giftext describes a file and gifbuild makes it again from the description.
        {"gb.gif", "(gifbuild -d '" + Host("im256.gif") + "' > '" + Host("gb.txt") + "' && gifbuild '" +
                       Host("gb.txt") + "' > '" + Host("gb.gif") + "')",
         IMAGE_INDEXED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(codectest::Run(c.make));
        ReadResult r;
        const int16_t got = Read(GifRead, c.name, r);
        ASSERT_EQ(got, 1);
        EXPECT_EQ(r.subtype, c.subtype);
        EXPECT_EQ(r.compression, GIF_COMPRESSION_LZW);
        EXPECT_EQ(r.rowAlignment, 4);
        // Two and eight colours take the fixed palettes; their indices still
        // name the file's colours.
        const bool fixed = c.subtype == IMAGE_BLACK_WHITE || c.subtype == IMAGE_INDEXED8;
        EXPECT_EQ(MaxDiff(fixed ? ThroughFileTable(r, c.name) : ResultRgb(r), ToolRgb(Host(c.name))), 0);
        ReadResultRelease(&r);
    }
}

TEST_F(GifTest, CodeStreamsDecode)
{
    GifParts clearEnd;  // code size 2: Clear 4, End 5, first free 6, 3 bits
    clearEnd.data = PackCodes({{4, 3}, {1, 3}, {1, 3}, {6, 3}, {5, 3}, {0, 3}});  // 1, 1, (1 1)
    GifParts noClear = clearEnd;
    noClear.data = PackCodes({{1, 3}, {2, 3}, {6, 3}, {5, 3}});  // 1, 2, (1 2)
    GifParts codeAtNextFree = clearEnd;
    codeAtNextFree.data = PackCodes({{4, 3}, {3, 3}, {6, 3}, {5, 3}});  // 3, (3 3) with code 6 not made yet
    GifParts localTable = clearEnd;
    localTable.imagePacked = 0x81;  // a local table of 4 entries, passed over
    localTable.localTable = Bytes(12, 0xAB);
    GifParts extension = clearEnd;
    extension.beforeImage = {0x21, 0xFE, 3, 'a', 'b', 'c', 2, 'd', 'e', 0};
    GifParts endsEarly = clearEnd;  // the data end before the row does: the rest is black
    endsEarly.data = PackCodes({{4, 3}, {2, 3}, {5, 3}});
    GifParts wideCodes = clearEnd;  // 8-bit codes with a 2-colour table keep their low bit
    wideCodes.tableBits = 1;
    wideCodes.codeSize = 8;
    wideCodes.data = PackCodes({{256, 9}, {3, 9}, {2, 9}, {255, 9}, {7, 9}, {257, 9}});
    struct Case {
        const char* what;
        GifParts parts;
        Bytes pixels;
    };
    const Case cases[] = {
        {"Clear, codes, End", clearEnd, {1, 1, 1, 1}}, {"no Clear first", noClear, {1, 2, 1, 2}},
        {"the code not yet in the table", codeAtNextFree, {3, 3, 3, 0}}, {"a local table", localTable, {1, 1, 1, 1}},
        {"a comment before the image", extension, {1, 1, 1, 1}}, {"data that end early", endsEarly, {2, 0, 0, 0}},
        {"codes wider than the table", wideCodes, {1, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Put("c.gif", Gif(c.parts));
        ReadResult r;
        ASSERT_EQ(Read(GifRead, "c.gif", r), 1);
        EXPECT_EQ(Pixels(r.buffer, 4), c.pixels);
        ReadResultRelease(&r);
    }
}

TEST_F(GifTest, RoundTripsReadBackByUsImageMagickAndGiflib)
{
    const bool tools = RequireTools({"convert", "gif2rgb", "giftext", "gifbuild"});
    struct Case {
        int16_t type;
        BYTE codeSize, packed;
    };
    const Case cases[] = {{IMAGE_INDEXED, 8, 0xF7},     {IMAGE_GRAY, 8, 0xF7},      {IMAGE_BLACK_WHITE, 2, 0x80},
                          {IMAGE_INDEXED16, 4, 0xB3},   {IMAGE_SCREEN16, 4, 0xB3},  {IMAGE_INDEXED8, 3, 0xA2}};
    for (const Case& c : cases) {
        // 100 x 1000 makes chunks of 81 rows; 4000 x 3 one chunk a row.
        for (const auto& [width, height] : {std::pair<WORD, WORD>{W, H}, {64, 64}, {100, 1000}, {4000, 3}}) {
            SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(width) + " x " + std::to_string(height));
            const int16_t doc = MakeDoc(c.type, width, height);
            ASSERT_EQ(Write(GifWrite, "rt.gif", doc), 1);
            const Bytes f = Get("rt.gif");
            ASSERT_GT(f.size(), 13u);
            EXPECT_EQ(std::string(f.begin(), f.begin() + 6), "GIF87a");
            EXPECT_EQ(f[10], c.packed);
            EXPECT_EQ(f[f.size() - 1], 0x3B);
            const size_t tableBytes = 3u << ((c.packed & 7) + 1);
            EXPECT_EQ(f[13 + tableBytes + 10], c.codeSize);
            ReadResult r;
            ASSERT_EQ(Read(GifRead, "rt.gif", r), 1);
            EXPECT_EQ(Pixels(r.buffer, width), Pixels(DocGetInfo(doc, DI_IMAGE), width));
            // Two and eight colours read back with the fixed palettes, not the document's.
            if (c.type != IMAGE_BLACK_WHITE && c.type != IMAGE_INDEXED8) {
                EXPECT_EQ(ResultRgb(r), DocRgb(doc));
            }
            ReadResultRelease(&r);
            if (tools && DWORD(width) * height <= 20000) {
                EXPECT_EQ(MaxDiff(ToolRgb(Host("rt.gif")), DocRgb(doc)), 0);
                // gif2rgb shows no more than the logical screen, the display's size.
                if (width <= 640) {
                    EXPECT_EQ(MaxDiff(GiflibRgb(Host("rt.gif"), width, height), DocRgb(doc)), 0);
                }
                EXPECT_TRUE(codectest::Run("giftext '" + Host("rt.gif") + "'"));
                // giflib takes the file apart into text and builds it again.
                ASSERT_TRUE(codectest::Run("(gifbuild -d '" + Host("rt.gif") + "' > '" + Host("rt.txt") +
                                           "' && gifbuild '" + Host("rt.txt") + "' > '" + Host("rt2.gif") + "')"));
                EXPECT_EQ(MaxDiff(ToolRgb(Host("rt2.gif")), DocRgb(doc)), 0);
            }
            DocFree(doc);
        }
    }
}

TEST_F(GifTest, EveryChunkStartsWithClear)
{
    // 100 pixels a row: chunks of 81 rows, 8100 codes of root size 8 at most.
    const int16_t doc = MakeDoc(IMAGE_INDEXED, 100, 1000);
    ASSERT_EQ(Write(GifWrite, "ch.gif", doc), 1);
    const Bytes f = Get("ch.gif");
    Bytes data;
    size_t at = 13 + 768 + 10 + 1;
    while (at < f.size() && f[at] != 0) {
        data.insert(data.end(), f.begin() + long(at + 1), f.begin() + long(at + 1 + f[at]));
        at += 1 + f[at];
    }
    // Walk the codes as a decoder would and count the Clear codes.
    size_t bit = 0, clears = 0;
    unsigned width = 9, nextFree = 258;
    bool first = true;
    for (;;) {
        ASSERT_LE(bit + width, data.size() * 8);
        unsigned code = 0;
        for (unsigned k = 0; k < width; ++k, ++bit) code |= unsigned(data[bit / 8] >> (bit % 8) & 1) << k;
        if (code == 256) {
            ++clears;
            width = 9, nextFree = 258, first = true;
            continue;
        }
        if (code == 257) break;
        if (!first && nextFree < 4096 && ++nextFree == (1u << width) && width < 12) ++width;
        first = false;
    }
    EXPECT_GE(clears, 13u);  // 1000 rows in chunks of 81
    DocFree(doc);
}

TEST_F(GifTest, RgbImagesAreRefused)
{
    const int16_t doc = MakeDoc(IMAGE_RGB, 4, 4);
    EXPECT_EQ(Write(GifWrite, "rgb.gif", doc), ERR_GIF_RGB);
    DocFree(doc);
}

TEST_F(GifTest, DamagedAndRefusedFilesGiveTheirCodesAndLeaveNothing)
{
    GifParts ok;
    ok.data = PackCodes({{4, 3}, {1, 3}, {1, 3}, {6, 3}, {5, 3}});
    auto with = [&](auto change) {
        GifParts p = ok;
        change(p);
        return Gif(p);
    };
    struct Case {
        const char* what;
        Bytes file;
        int16_t result;
    };
    const Case cases[] = {
        {"GIF89a", with([](GifParts& p) { p.signature = "GIF89a"; }), ERR_NOT_THIS_FORMAT},
        {"interlaced", with([](GifParts& p) { p.imagePacked = 0x40; }), ERR_GIF_INTERLACED},
        {"no global table", with([](GifParts& p) { p.global = false; }), ERR_NOT_THIS_FORMAT},
        {"a table of 32 colours", with([](GifParts& p) { p.tableBits = 5; p.codeSize = 5; }), ERR_FORMAT_VERSION},
        {"a code size of 12", with([](GifParts& p) { p.codeSize = 12; }), ERR_LZW_CODE},
        {"a code size of 1", with([](GifParts& p) { p.codeSize = 1; }), ERR_LZW_CODE},
        {"a code past the next free one",
         with([](GifParts& p) { p.data = PackCodes({{4, 3}, {1, 3}, {7, 3}, {5, 3}}); }), ERR_LZW_CODE},
        {"the next free code after Clear",
         with([](GifParts& p) { p.data = PackCodes({{4, 3}, {6, 3}, {5, 3}}); }), ERR_LZW_CODE},
        {"an unknown block", [&] { Bytes b = Gif(ok); b[13 + 48] = 0x99; return b; }(), ERR_NOT_THIS_FORMAT},
        {"cut inside the table", [&] { Bytes b = Gif(ok); b.resize(16); return b; }(), ERR_READ},
        {"cut inside the data", [&] { Bytes b = Gif(ok); b.resize(b.size() - 3); return b; }(), ERR_READ},
        {"shorter than the screen", Bytes{'G', 'I', 'F', '8', '7', 'a', 1}, ERR_READ},
        {"wider than the store", with([](GifParts& p) { p.width = 32001; }), ERR_WIDTH_TOO_LARGE},
    };
    const int16_t firstFree = NextBufferId();
    const WORD objects = GdiObjectCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Put("bad.gif", c.file);
        ReadResult r;
        EXPECT_EQ(Read(GifRead, "bad.gif", r), c.result);
        EXPECT_EQ(r.buffer, 0);
        EXPECT_EQ(NextBufferId(), firstFree);
        EXPECT_EQ(GdiObjectCount(), objects);
    }
}

TEST_F(GifTest, ProbeTellsWhatTheInfoDialogShows)
{
    GifParts p;
    p.tableBits = 6;
    p.codeSize = 6;
    p.data = PackCodes({{64, 7}, {1, 7}, {65, 7}});
    Put("p.gif", Gif(p));
    GifHeader h{};
    ASSERT_EQ(WithFile("p.gif", [&](HFILE f) { return GifProbe(f, &h, nullptr); }), 0);
    EXPECT_EQ(h.info.readable, 0);  // 64 colours: not readable, shown as "???"
    EXPECT_EQ(h.info.subtype, 0);
    EXPECT_EQ(h.info.compression, 5);
    EXPECT_GT(h.info.xResolution, 0);  // the display's
}

}  // namespace
