// Tests of the EPS writer and reader: the exact PostScript lines, the
// binary header with its TIFF preview, Ghostscript's rendering against the
// image, round trips through our reader, and the files it refuses.
#include <gtest/gtest.h>

#include "editor/processing/colour/colour.h"
#include "format_files.h"

using namespace fotrel;
using namespace formattest;

namespace {

// Saves documents with EpsWrite and checks the result as text, as a framed binary file, as a
// picture drawn by Ghostscript and as input to EpsRead. WriteEps creates and closes the file, and
// PostScript then cuts the text section out of it, so the text checks work with or without the
// binary header. The refusal cases are mostly edits of a file the writer produced itself, each
// aimed at one check in the reader. EpsTemplateSource is state shared by all writes, so the test
// that changes it has to set it back.
constexpr WORD W = 37, H = 23;

uint32_t Le32At(const Bytes& b, size_t at)
{
    // Low byte first. Each byte is widened before its shift, since a high byte of 0x80 or more
    // would not fit a signed int at 24 bits. The caller must make sure that at + 3 lies inside b.
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// A document with the given rows (one byte a pixel, three for RGB).
class EpsTest : public FormatFilesTest {
protected:
    int16_t DocWithRows(int16_t type, WORD width, WORD height, int16_t dpi, const Bytes& pixels)
    {
        const int16_t doc = MakeDoc(type, width, height, dpi, dpi);
        DocScope d(doc);
        // Declared after the document scope, so the row access ends first when both go out of
        // scope.
        RowScope rows(d->image, 0, ROW_WRITE);
        const size_t n = size_t(width) * (type == IMAGE_RGB ? 3 : 1);
        size_t at = 0;
        // An empty row ends the loop. The source advances by n bytes a row without padding, so
        // pixels must hold at least height * n bytes.
        for (auto row = rows.Next(); !row.empty(); row = rows.Next(), at += n)
            std::copy(pixels.begin() + long(at), pixels.begin() + long(at + n), row.begin());
        return doc;
    }
    int16_t WriteEps(const std::string& name, int16_t doc, WORD hex, WORD* compression = nullptr)
    {
        SaveRequest request{};
        // A starting value that EpsWrite has to replace: callers passing a compression pointer
        // expect 1 afterwards.
        request.compression = 5;
        const HFILE file = _lcreat(Dos(name).c_str(), 0);
        // Negative, so that a file that cannot be created fails the callers' checks for a result
        // of 0 or more.
        if (file == HFILE_ERROR) return -1000;
        const int16_t r = EpsWrite(file, doc, &request, hex);
        _lclose(file);
        if (compression) *compression = request.compression;
        return r;
    }
    // The PostScript section of a file, binary header or not.
    std::string PostScript(const std::string& name)
    {
        const Bytes f = Get(name);
        // The first byte tells a binary header from plain text. The header gives the section's
        // start at byte 4 and its length at byte 8.
        if (f.size() >= 30 && f[0] == 0xC5)
            return std::string(f.begin() + long(Le32At(f, 4)), f.begin() + long(Le32At(f, 4) + Le32At(f, 8)));
        return std::string(f.begin(), f.end());
    }
    // What Ghostscript draws of a file at dpi, as R, G, B bytes.
    Bytes GhostscriptRgb(const std::string& name, int dpi)
    {
        // EPSCrop makes the page the size of the bounding box, so the output holds the image
        // without a surrounding sheet.
        const std::string out = Host(name) + ".ppm";
        if (!codectest::Run("gs -q -dSAFER -dBATCH -dNOPAUSE -dEPSCrop -sDEVICE=ppmraw -r" + std::to_string(dpi) +
                            " -sOutputFile='" + out + "' '" + Host(name) + "'"))
            return {};
        return ToolRgb(out);
    }
};

TEST_F(EpsTest, GrayImageGivesTheExactLines)
{
    // 3 x 2 gray pixels at 300 dpi: a bounding box of 1 by 1 point.
    const int16_t doc = DocWithRows(IMAGE_GRAY, 3, 2, 300, {0x00, 0x7F, 0xFF, 0x10, 0xAB, 0xCD});
    WORD compression = 0;
    ASSERT_GE(WriteEps("g.eps", doc, 1, &compression), 0);
    EXPECT_EQ(compression, 1);
    // The box is rounded up: 3 pixels at 300 dpi are 0.72 points and 2 are 0.48, both giving 1.
    // The negative height in the image matrix puts the first hex row at the top. The mix of lone
    // carriage returns and full line ends is part of what is compared.
    const std::string expected =
        "%!PS-Adobe-2.0 EPSF-1.2\r\n"
        "%%BoundingBox: 0 0 1 1\r\n"
        "%%Creator: FotrelPro\r\n"
        "%%EndComments\r"
        "%FotrelPro Entity:     3     2 8 1  300     3 1 \r"
        "/width     3 def\r\n"
        "/height     2 def\r\n"
        "/glevel 8 def\r\n"
        "/dpi 300 def\r\n"
        "/istr    3 string def\r\n"
        "/nheight height neg def\r\n"
        "/dot {72.0 dpi div mul} def\r"
        "/imageturkey\r\n"
        "{ width height glevel [width 0 0 nheight 0 height]\r\n"
        "  { currentfile istr readhexstring pop } image\r\n"
        "} def\r\n"
        "gsave\r\n"
        "0 0 translate\r\n"
        "width dot height dot scale\r\n"
        "imageturkey\r\n"
        "007FFF\r\n"
        "10ABCD\r\n"
        "grestore\r\n"
        "showpage\r\n";
    EXPECT_EQ(PostScript("g.eps"), expected);
    DocFree(doc);
}

TEST_F(EpsTest, EntityBoxAndHexLinesFollowTheImage)
{
    struct Case {
        int16_t type;
        WORD width, height;
        int16_t dpi;
        const char* box;
        const char* entity;
        const char* op;
    };
    // Box sizes are pixels * 72 / dpi rounded up: 13 and 3 pixels at 96 dpi are 9.75 and 2.25
    // points, giving 10 and 3. The entity's row bytes follow the packed bits: 13 eight-colour
    // pixels take 39 bits, so 5 bytes. One component is drawn with image, three with colorimage.
    const Case cases[] = {
        {IMAGE_RGB, 640, 480, 72, "%%BoundingBox: 0 0 640 480\r\n",
         "%FotrelPro Entity:   640   480 8 3   72  1920 1 \r", "} false 3 colorimage\r\n"},
        {IMAGE_RGB, 1000, 10, 72, "%%BoundingBox: 0 0 1000 10\r\n",
         "%FotrelPro Entity:  1000    10 8 3   72  3000 1 \r", "} false 3 colorimage\r\n"},
        {IMAGE_GRAY, 100, 50, 300, "%%BoundingBox: 0 0 24 12\r\n",
         "%FotrelPro Entity:   100    50 8 1  300   100 1 \r", "} image\r\n"},
        {IMAGE_BLACK_WHITE, 13, 3, 96, "%%BoundingBox: 0 0 10 3\r\n",
         "%FotrelPro Entity:    13     3 1 1   96     2 1 \r", "} image\r\n"},
        {IMAGE_INDEXED8, 13, 3, 96, "%%BoundingBox: 0 0 10 3\r\n",
         "%FotrelPro Entity:    13     3 1 3   96     5 1 \r", "} false 3 colorimage\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entity);
        const int16_t doc = MakeDoc(c.type, c.width, c.height, c.dpi, c.dpi);
        ASSERT_GE(WriteEps("e.eps", doc, 1), 0);
        const std::string ps = PostScript("e.eps");
        EXPECT_NE(ps.find(c.box), std::string::npos);
        EXPECT_NE(ps.find(c.entity), std::string::npos);
        EXPECT_NE(ps.find(c.op), std::string::npos);
        // Every row starts a line; the lines hold 128 digits but a row's last.
        const size_t data = ps.find("\r\nimageturkey\r\n") + 15, end = ps.find("grestore");
        // The 15 skipped characters are the marker with its two line ends. The leading line end in
        // the search keeps it from matching the definition, where a slash precedes the name.
        const std::string digits = ps.substr(data, end - data);
        // Two digits a byte: 13 black-and-white pixels pack into 2 bytes and 4 digits, 13
        // eight-colour pixels into 5 bytes and 10 digits.
        const size_t rowDigits = 2 * size_t(c.type == IMAGE_RGB ? 3 * c.width
                                            : c.type == IMAGE_GRAY ? c.width
                                            : c.type == IMAGE_BLACK_WHITE ? (c.width + 7) / 8 : (3 * c.width + 7) / 8);
        // Each row is split on its own: 100 gray pixels give 200 digits, a line of 128 and one of
        // 72. The 3840 digits of a 640-pixel RGB row fill exactly 30 lines, with no empty line
        // after them.
        std::string expectShape;
        for (WORD r = 0; r < c.height; ++r)
            for (size_t left = rowDigits; left > 0; left -= std::min<size_t>(128, left))
                expectShape += std::string(std::min<size_t>(128, left), 'x') + "\r\n";
        std::string shape = digits;
        // Masking the digits leaves only the line layout to compare, whatever picture MakeDoc
        // drew.
        for (char& ch : shape)
            if (ch != '\r' && ch != '\n') ch = 'x';
        EXPECT_EQ(shape, expectShape);
        DocFree(doc);
    }
}

TEST_F(EpsTest, BinaryHeaderFramesThePostScriptAndTheTiffPreview)
{
    // The last two numbers are the preview size. The longer side is brought down to 256 and the
    // other follows, 250 * 256 / 1000 = 64, while 200 x 100 already fits and keeps its size.
    for (const auto& [type, width, height, pw, ph] :
         {std::tuple<int16_t, WORD, WORD, WORD, WORD>{IMAGE_RGB, 1000, 250, 256, 64},
          {IMAGE_GRAY, 250, 1000, 64, 256}, {IMAGE_BLACK_WHITE, 200, 100, 200, 100}}) {
        SCOPED_TRACE(type);
        const int16_t doc = MakeDoc(type, width, height);
        ASSERT_GE(WriteEps("b.eps", doc, 1), 0);
        const Bytes f = Get("b.eps");
        ASSERT_GE(f.size(), 30u);
        EXPECT_EQ(Bytes(f.begin(), f.begin() + 4), (Bytes{0xC5, 0xD0, 0xD3, 0xC6}));
        EXPECT_EQ(Le32At(f, 4), 30u);
        const uint32_t tiffAt = Le32At(f, 20), tiffLength = Le32At(f, 24);
        // The text starts right behind the 30-byte header and the preview right behind the text,
        // so no gap is allowed. Further down, the preview must also end exactly at the end of the
        // file.
        EXPECT_EQ(Le32At(f, 8), tiffAt - 30);
        // These two fields are the start and length of a Windows metafile preview, zero because
        // the preview is a TIFF.
        EXPECT_EQ(Le32At(f, 12), 0u);
        EXPECT_EQ(Le32At(f, 16), 0u);
        // A checksum field of 0xFFFF means that the header carries no checksum.
        EXPECT_EQ(f[28], 0xFF);
        EXPECT_EQ(f[29], 0xFF);
        EXPECT_EQ(tiffAt + tiffLength, f.size());
        EXPECT_EQ(std::string(f.begin() + 30, f.begin() + 53), "%!PS-Adobe-2.0 EPSF-1.2");
        // The preview is a TIFF file of its own, its offsets counted from its start.
        Put("preview.tif", Bytes(f.begin() + tiffAt, f.end()));
        TiffHeader t{};
        ASSERT_EQ(WithFile("preview.tif", [&](HFILE file) { return TiffProbe(file, &t); }), 0);
        EXPECT_EQ(t.info.width, pw);
        EXPECT_EQ(t.info.height, ph);
        EXPECT_EQ(t.info.compression, 1);
        DocFree(doc);
    }
    // Eight colours: plain PostScript from the first byte.
    const int16_t doc = MakeDoc(IMAGE_INDEXED8, 10, 4);
    ASSERT_GE(WriteEps("p.eps", doc, 1), 0);
    const Bytes f = Get("p.eps");
    EXPECT_EQ(std::string(f.begin(), f.begin() + 23), "%!PS-Adobe-2.0 EPSF-1.2");
    DocFree(doc);
}

TEST_F(EpsTest, GhostscriptDrawsTheImage)
{
    if (!RequireTools({"gs", "convert"})) return;
    for (int16_t type : {IMAGE_RGB, IMAGE_GRAY, IMAGE_BLACK_WHITE, IMAGE_INDEXED8}) {
        SCOPED_TRACE(type);
        // At 72 dpi a pixel is one point, so rendering at 72 gives one output pixel for each image
        // pixel and the two can be compared directly.
        const int16_t doc = MakeDoc(type, W, H, 72, 72);
        if (type == IMAGE_INDEXED8) {
            // The PostScript draws the eight prime colours of the index bits.
            DocScope d(doc);
            // The old palette is deleted before the field is overwritten, as its handle would be
            // lost afterwards.
            DeleteObject(d->palette);
            d->palette = PalCreateFixed(1, 8);
        }
        ASSERT_GE(WriteEps("gs.eps", doc, 1), 0);
        // One step a channel is allowed for rounding in the renderer.
        EXPECT_LE(MaxDiff(GhostscriptRgb("gs.eps", 72), DocRgb(doc)), 1);
        DocFree(doc);
    }
}

TEST_F(EpsTest, OwnFilesReadBackHexAndBinary)
{
    for (int16_t type : {IMAGE_RGB, IMAGE_GRAY, IMAGE_BLACK_WHITE, IMAGE_INDEXED8}) {
        for (WORD hex : {WORD(1), WORD(0)}) {
            SCOPED_TRACE(std::to_string(type) + (hex ? " hex" : " binary"));
            // A width of 70 does not fill whole bytes: 70 bits take 9 bytes and 210 bits take 27,
            // so the reader must drop the spare bits. As RGB, a row's 420 hex digits run over
            // several lines.
            const int16_t doc = MakeDoc(type, 70, H, 150, 150);
            ASSERT_GE(WriteEps("rt.eps", doc, hex), 0);
            ReadResult r;
            // Success is 1 here, where BmpRead returns 0.
            ASSERT_EQ(Read(EpsRead, "rt.eps", r), 1);
            EXPECT_EQ(r.formatId, FORMAT_EPS);
            EXPECT_EQ(r.xResolution, 150);
            EXPECT_EQ(r.compression, 1);
            const size_t rowBytes = size_t(70) * (type == IMAGE_RGB ? 3 : 1);
            // The stored pixel bytes are compared, not colours, so a differing palette would not
            // show here.
            EXPECT_EQ(Pixels(r.buffer, rowBytes), Pixels(DocGetInfo(doc, DI_IMAGE), rowBytes));
            EXPECT_EQ(r.subtype, type);
            ReadResultRelease(&r);
            DocFree(doc);
        }
    }
}

TEST_F(EpsTest, IndexedImagesAreRefused)
{
    for (int16_t type : {IMAGE_INDEXED, IMAGE_INDEXED16, IMAGE_SCREEN16}) {
        const int16_t doc = MakeDoc(type, 4, 4);
        EXPECT_EQ(WriteEps("i.eps", doc, 1), ERR_EPS_INDEXED);
        DocFree(doc);
    }
}

TEST_F(EpsTest, ForeignAndDamagedFilesAreRefusedAndLeaveNothing)
{
    const int16_t doc = MakeDoc(IMAGE_GRAY, 8, 4, 72, 72);
    ASSERT_GE(WriteEps("own.eps", doc, 1), 0);
    DocFree(doc);
    const std::string own = PostScript("own.eps");
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string s = own;
        // The text in from must occur in the file: if find fails, replace throws. Only the first
        // occurrence is changed.
        s.replace(s.find(from), from.size(), to);
        return Bytes(s.begin(), s.end());
    };
    std::string moved = own;
    // The percent sign directly before the name picks out the entity line; the creator line has
    // the name after a space. The cut takes in the closing carriage return.
    const size_t entityAt = moved.find("%FotrelPro"), entityEnd = moved.find('\r', entityAt) + 1;
    const std::string entity = moved.substr(entityAt, entityEnd - entityAt);
    moved.erase(entityAt, entity.size());
    moved.insert(moved.find("gsave"), entity + "\n");
    struct Case {
        const char* what;
        Bytes file;
        int16_t result;
    };
    // The edits keep the field widths, so only the value is wrong. The last case stops 12
    // characters before grestore: a row is 16 digits and a line end, so the fourth row is left
    // with 6 digits, 3 of its 8 bytes.
    const Case cases[] = {
        {"another program's EPS",
         [] { std::string s = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n0 0 moveto\nshowpage\n";
              return Bytes(s.begin(), s.end()); }(), ERR_EPS_EXTERNAL},
        {"PostScript without a box", [] { std::string s = "%!PS\n1 2 add\n"; return Bytes(s.begin(), s.end()); }(),
         ERR_NOT_THIS_FORMAT},
        {"no line breaks at all", Bytes(400, 'a'), ERR_NOT_THIS_FORMAT},
        {"the entity below line 12", Bytes(moved.begin(), moved.end()), ERR_EPS_EXTERNAL},
        {"2 bits a component", replaced(" 8 1   72", " 2 1   72"), ERR_FORMAT_UNSUPPORTED},
        {"row bytes that do not fit the width", replaced("    8 1 \r", "    9 1 \r"), ERR_ILLEGAL_FILE},
        {"no data marker", replaced("\r\nimageturkey\r\n", "\r\nimage\r\n"), ERR_EPS_EXTERNAL},
        {"rows cut short", Bytes(own.begin(), own.begin() + long(own.find("grestore") - 12)), ERR_READ},
    };
    // Taken after the source document is freed, so the counts below reflect the reads alone.
    const int16_t firstFree = NextBufferId();
    const WORD objects = GdiObjectCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Put("bad.eps", c.file);
        ReadResult r;
        EXPECT_EQ(Read(EpsRead, "bad.eps", r), c.result);
        EXPECT_EQ(r.buffer, 0);
        EXPECT_EQ(NextBufferId(), firstFree);
        EXPECT_EQ(GdiObjectCount(), objects);
    }
}

TEST_F(EpsTest, MissingTemplatesAreAMemoryFailure)
{
    const int16_t doc = MakeDoc(IMAGE_GRAY, 4, 4);
    EpsTemplateSource() = ResourceSet_MHCODES();  // a set without the templates
    // A check that does not end the test, so the template source is restored below even if this
    // one fails.
    EXPECT_EQ(WriteEps("t.eps", doc, 1), ERR_NO_MEMORY);
    EpsTemplateSource() = nullptr;
    // The same document saves once the source is back, so the failed attempt left it usable.
    EXPECT_GE(WriteEps("t.eps", doc, 1), 0);
    DocFree(doc);
}

}  // namespace
