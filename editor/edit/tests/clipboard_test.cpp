// The clipboard image through the frame: the packed DIB as written, DIBs of
// every depth read back, the header check, Copy and the two pastes with
// their conversions and clip, delayed rendering to another task and at the
// editor's end, and the image a helper hands in.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "editor/display/display.h"
#include "editor/tools/tools.h"
#include "editor/edit/tests/edit_fixture.h"

using namespace fotrel;

namespace {

// A file that cannot be opened gives an empty vector rather than an error, so a caller has to
// check for that itself.
std::vector<BYTE> ReadFile(const std::string& name)
{
    std::ifstream in(std::string(SUITE_TEST_DATA) + "/clipboard/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The pixels of a binary PPM (RGB, row by row).
std::vector<BYTE> PpmPixels(const std::string& name)
{
    // The header is counted in tokens split by white space, so the test images must not carry
    // comment lines in it.
    const std::vector<BYTE> file = ReadFile(name);
    // "P6 w h 255\n": the pixels follow the fourth token.
    size_t pos = 0;
    for (int tokens = 0; tokens < 4 && pos < file.size(); ++tokens) {
        while (pos < file.size() && std::isspace(file[pos])) ++pos;
        while (pos < file.size() && !std::isspace(file[pos])) ++pos;
    }
    // Exactly one byte is skipped after "255": a pixel byte can have the value of a space or
    // newline, so skipping all white space could eat pixels.
    return {file.begin() + long(pos + 1), file.end()};
}

// Copies the four bytes because the offset into the block need not be aligned for a LONG.
LONG Long(const std::vector<BYTE>& b, size_t at)
{
    LONG v;
    std::memcpy(&v, &b[at], 4);
    return v;
}
WORD Word(const std::vector<BYTE>& b, size_t at)
{
    return WORD(b[at] | b[at + 1] << 8);
}

// A packed DIB header of 40 bytes with the given fields, followed by extra zero bytes.
std::vector<BYTE> Dib(LONG width, LONG height, WORD bits, DWORD clrUsed, size_t extra, DWORD compression = 0,
                      WORD planes = 1, DWORD size = 40)
{
    // The block holds 40 + extra bytes whatever size says; size only goes into biSize. Fields that
    // are not set, such as the resolution, stay 0.
    std::vector<BYTE> d(40 + extra, 0);
    BITMAPINFOHEADER h{};
    h.biSize = size, h.biWidth = width, h.biHeight = height, h.biPlanes = planes, h.biBitCount = bits;
    h.biCompression = compression, h.biClrUsed = clrUsed;
    std::memcpy(d.data(), &h, sizeof h);
    return d;
}

// The caller owns the block until it frees it or hands it to the clipboard or the editor.
HGLOBAL Block(const std::vector<BYTE>& bytes)
{
    const HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, DWORD(bytes.size()));
    std::memcpy(GlobalLock(h), bytes.data(), bytes.size());
    GlobalUnlock(h);
    return h;
}

// GlobalSize can be larger than the size asked for, so the tests compare lengths with "at least"
// and look at fixed offsets.
std::vector<BYTE> BlockBytes(HGLOBAL h)
{
    const auto* p = static_cast<const BYTE*>(GlobalLock(h));
    std::vector<BYTE> out(p, p + GlobalSize(h));
    GlobalUnlock(h);
    return out;
}

// The clipboard image and the pending paste clip live outside the fixture, so both are cleared
// before and after each test; otherwise one test's copy would show up in the next.
class ClipboardTest : public EditTest {
protected:
    void SetUp() override
    {
        EditTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be asked
        // for here.
        if (HasFatalFailure()) return;
        Clip() = ClipboardState{};
        PasteInsideReset();
    }
    void TearDown() override
    {
        PasteInsideReset();
        Clip() = ClipboardState{};
        EditTest::TearDown();
    }
    static int16_t ClipDoc() { return Clip().image; }
};

}  // namespace

// ---------------------------------------------------------------------------
// The packed DIB as written

TEST_F(ClipboardTest, GrayImageWritesAn8BitDibWithAGrayRampBottomUp)
{
    // Three 8-bit pixels are padded to a row of 4 bytes. The pixels start at 40 + 256 x 4 = 1064,
    // behind the header and the full colour table.
    const int16_t doc = MakeDoc(IMAGE_GRAY, 3, 2, {1, 2, 3, 4, 5, 6});
    {
        DocScope d(doc);
        d->xResolution = 72, d->yResolution = 300;
    }
    const HGLOBAL dib = BufferToPackedDib(Record(doc));
    ASSERT_TRUE(dib);
    const std::vector<BYTE> b = BlockBytes(dib);
    GlobalFree(dib);
    ASSERT_GE(b.size(), 40u + 1024 + 3 * 4u);   // (height + 1) x row bytes + 40 + 1024
    EXPECT_EQ(Long(b, 0), 40);
    EXPECT_EQ(Long(b, 4), 3);
    EXPECT_EQ(Long(b, 8), 2);
    EXPECT_EQ(Word(b, 12), 1);
    EXPECT_EQ(Word(b, 14), 8);
    EXPECT_EQ(Long(b, 16), 0);
    EXPECT_EQ(Long(b, 20), 4 * 2);      // row bytes x height
    // 72 / 0.0254 is 2834.65, so the value is rounded and not cut off; 300 / 0.0254 is 11811.02.
    EXPECT_EQ(Long(b, 24), 2835);       // 72 ppi
    EXPECT_EQ(Long(b, 28), 11811);      // 300 ppi
    // A colour count of 0 stands for the full table, 256 entries at 8 bits.
    EXPECT_EQ(Long(b, 32), 0);
    EXPECT_EQ(Long(b, 36), 0);
    // Entry i lies at 40 + 4 x i as blue, green, red and a zero byte; the ends and the middle of
    // the ramp are sampled.
    for (int i : {0, 1, 128, 255})
        EXPECT_EQ((std::vector<BYTE>(b.begin() + 40 + i * 4, b.begin() + 44 + i * 4)),
                  (std::vector<BYTE>{BYTE(i), BYTE(i), BYTE(i), 0}));
    // The bottom row comes first.
    EXPECT_EQ((std::vector<BYTE>(b.begin() + 1064, b.begin() + 1072)), (std::vector<BYTE>{4, 5, 6, 0, 1, 2, 3, 0}));
}

TEST_F(ClipboardTest, RgbImageOfWidth5WritesBgrRowsOf16Bytes)
{
    std::vector<BYTE> pixels;
    // The bytes run from 1 to 30, so each expected value tells which pixel and channel it came
    // from.
    for (int i = 0; i < 5 * 2 * 3; ++i) pixels.push_back(BYTE(i + 1));
    const int16_t doc = MakeDoc(IMAGE_RGB, 5, 2, pixels);
    const HGLOBAL dib = BufferToPackedDib(Record(doc));
    ASSERT_TRUE(dib);
    const std::vector<BYTE> b = BlockBytes(dib);
    GlobalFree(dib);
    EXPECT_EQ(Word(b, 14), 24);
    // Five pixels of 3 bytes make 15, padded to 16. A 24-bit DIB has no colour table here, so the
    // rows start at 40 and the second at 56.
    EXPECT_EQ(Long(b, 20), 16 * 2);
    ASSERT_GE(b.size(), 40u + 16 * 3);
    // Row 1 of the image (pixels 16..30) first, as blue, green, red; byte 16 belongs to no pixel.
    EXPECT_EQ((std::vector<BYTE>(b.begin() + 40, b.begin() + 46)), (std::vector<BYTE>{18, 17, 16, 21, 20, 19}));
    EXPECT_EQ(b[40 + 15], 0);
    EXPECT_EQ((std::vector<BYTE>(b.begin() + 56, b.begin() + 59)), (std::vector<BYTE>{3, 2, 1}));
}

TEST_F(ClipboardTest, IndexedImageWritesItsPaletteAndZeroesTheRestOfTheTable)
{
    const int16_t doc = MakeDoc(IMAGE_INDEXED, 2, 1, {0, 1}, 8);
    {
        DocScope d(doc);
        d->palette = PaletteBlackWhite();
    }
    const HGLOBAL dib = BufferToPackedDib(Record(doc));
    ASSERT_TRUE(dib);
    const std::vector<BYTE> b = BlockBytes(dib);
    GlobalFree(dib);
    EXPECT_EQ((std::vector<BYTE>(b.begin() + 40, b.begin() + 48)), (std::vector<BYTE>{0, 0, 0, 0, 255, 255, 255, 0}));
    // Two entries take the bytes 40 to 47; the other 254 x 4 = 1016 bytes up to the pixels at 1064
    // must all be zero.
    EXPECT_EQ(std::count(b.begin() + 48, b.begin() + 1064, BYTE(0)), 1016);
}

// ---------------------------------------------------------------------------
// DIBs read back

TEST_F(ClipboardTest, DibsOfEveryDepthReadToTheirPixels)
{
    struct Case {
        const char* name;
        int16_t width, height;
        bool bilevel;
    };
    for (const Case& c : {Case{"rgb24", 5, 3, false}, Case{"pal4", 5, 3, false}, Case{"pal8", 5, 4, false},
                          Case{"bw", 5, 3, true}}) {
        SCOPED_TRACE(c.name);
        const std::vector<BYTE> dib = ReadFile(std::string(c.name) + ".dib");
        ASSERT_FALSE(dib.empty());
        // Cleared before each read, so that a true flag can only come from the DIB being read.
        Clip().isBilevel = false;
        const int16_t doc = DocFromPackedDib(dib.data(), DWORD(dib.size()));
        ASSERT_GE(doc, 1);
        EXPECT_EQ(Record(doc).imageType, IMAGE_RGB);
        EXPECT_EQ(BufGetInfo(Record(doc).image, BI_WIDTH), c.width);
        EXPECT_EQ(BufGetInfo(Record(doc).image, BI_HEIGHT), c.height);
        // Whatever the depth of the DIB, the document is RGB, so one PPM of the same name can
        // serve as the expected result.
        EXPECT_EQ(Image(doc), PpmPixels(std::string(c.name) + ".ppm"));
        EXPECT_EQ(Clip().isBilevel, c.bilevel);
        DocFree(doc);
    }
    // 2834 pixels per metre read as 72 ppi.
    const std::vector<BYTE> dib = ReadFile("pal8.dib");
    const int16_t doc = DocFromPackedDib(dib.data(), DWORD(dib.size()));
    // 2834 x 0.0254 is 71.98: cutting off the fraction would give 71.
    EXPECT_EQ(Record(doc).xResolution, 72);
}

TEST_F(ClipboardTest, HeaderCheckRefusesWhatItCannotReadInsideTheBlock)
{
    struct Case {
        const char* what;
        std::vector<BYTE> dib;
        int16_t result;
    };
    // Each bad block breaks one rule. The compressed one has its full 1024 + 4 bytes after the
    // header, and the one 40000 wide has its whole row, so size cannot be the reason there. Four
    // rows of 4 x 3 bytes need 48: 47 is refused and 48 passes. At 8 bits with a count of 0 the
    // table alone needs 1024 bytes, more than the 1000 given.
    const Case cases[] = {
        {"core header", Dib(1, 1, 24, 0, 16, 0, 1, 12), ERR_BAD_DIB_HEADER},
        {"short block", std::vector<BYTE>(39, 0), ERR_BAD_DIB_HEADER},
        {"compressed", Dib(1, 1, 8, 0, 1028, 1), ERR_COMPRESSED_DIB},
        {"two planes", Dib(1, 1, 24, 0, 4, 0, 2), ERR_BAD_DIB_HEADER},
        {"3 bits", Dib(1, 1, 3, 0, 64), ERR_BAD_DIB_HEADER},
        {"table above the depth", Dib(1, 1, 1, 3, 64), ERR_BAD_DIB_HEADER},
        {"table above 256", Dib(1, 1, 24, 257, 2000), ERR_BAD_DIB_HEADER},
        {"width 0", Dib(0, 1, 24, 0, 4), ERR_BAD_DIB_HEADER},
        {"height 0", Dib(1, 0, 24, 0, 4), ERR_BAD_DIB_HEADER},
        {"width past 16 bits", Dib(40000, 1, 8, 0, 1024 + 40000), ERR_BAD_DIB_HEADER},
        {"rows past the block", Dib(4, 4, 24, 0, 47), ERR_BAD_DIB_HEADER},
        {"table past the block", Dib(1, 1, 8, 0, 1000), ERR_BAD_DIB_HEADER},
        {"exactly the rows", Dib(4, 4, 24, 0, 48), 1},
        {"top-down rows", Dib(4, -4, 24, 0, 48), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The check and the reader must agree: DocFromPackedDib gives a document number from 1 up
        // on success and otherwise the same error code as DibCheck.
        EXPECT_EQ(DibCheck(c.dib.data(), DWORD(c.dib.size()), nullptr), c.result);
        const int16_t doc = DocFromPackedDib(c.dib.data(), DWORD(c.dib.size()));
        if (c.result == 1) {
            EXPECT_GE(doc, 1);
            DocFree(doc);
        } else {
            EXPECT_EQ(doc, c.result);
        }
    }
}

TEST_F(ClipboardTest, DeeperAndOddDibsDecodeAsWhatTheyAre)
{
    // 16 bits 5-5-5: pure red and a mid blue; 32 bits: blue, green, red, x.
    std::vector<BYTE> d16 = Dib(2, 1, 16, 0, 4);
    // Low byte first, the words are 0x7C00 and 0x0010. Red 31 becomes 255, and blue 16 becomes 16
    // x 255 / 31 = 131.6, read as 132.
    d16[40] = 0x00, d16[41] = 0x7C, d16[42] = 0x10, d16[43] = 0x00;
    int16_t doc = DocFromPackedDib(d16.data(), DWORD(d16.size()));
    ASSERT_GE(doc, 1);
    EXPECT_EQ(Image(doc), (std::vector<BYTE>{255, 0, 0, 0, 0, 132}));
    DocFree(doc);

    std::vector<BYTE> d32 = Dib(1, 1, 32, 0, 4);
    // The fourth byte of a 32-bit pixel is left out of the result.
    d32[40] = 1, d32[41] = 2, d32[42] = 3;
    doc = DocFromPackedDib(d32.data(), DWORD(d32.size()));
    EXPECT_EQ(Image(doc), (std::vector<BYTE>{3, 2, 1}));
    DocFree(doc);

    // An 8-bit DIB with a 2-entry table: index 5 lies past it and reads as black.
    std::vector<BYTE> d8 = Dib(2, 1, 8, 2, 8 + 4);
    d8[40] = 10, d8[41] = 20, d8[42] = 30;   // entry 0: blue 10, green 20, red 30
    // With two table entries the pixels start at 40 + 2 x 4 = 48, not behind a full table of 256.
    d8[48] = 0, d8[49] = 5;
    doc = DocFromPackedDib(d8.data(), DWORD(d8.size()));
    EXPECT_EQ(Image(doc), (std::vector<BYTE>{30, 20, 10, 0, 0, 0}));
    DocFree(doc);

    // Pixels per metre that give no usable resolution take the default.
    std::vector<BYTE> oddPels = Dib(1, 1, 24, 0, 4);
    const LONG bigPels = 0x7FFFFFFF;
    // Offsets 24 and 28 are the horizontal and vertical pixels per metre. The value would mean
    // over 54 million ppi, far past a 16-bit field.
    std::memcpy(&oddPels[24], &bigPels, 4);
    std::memcpy(&oddPels[28], &bigPels, 4);
    doc = DocFromPackedDib(oddPels.data(), DWORD(oddPels.size()));
    const std::vector<BYTE> none = Dib(1, 1, 24, 0, 4);
    const int16_t plain = DocFromPackedDib(none.data(), DWORD(none.size()));
    // The default is not spelled out; the document must get the same resolution as one read from a
    // DIB whose fields are 0.
    EXPECT_EQ(Record(doc).xResolution, Record(plain).xResolution);
    EXPECT_GE(Record(plain).xResolution, 1);
    DocFree(doc);
    DocFree(plain);
}

// ---------------------------------------------------------------------------
// Copy and paste

TEST_F(ClipboardTest, CopyOfAnEllipseKeepsTheMaskOverTheBackground)
{
    PaintColors().background = RGB(200, 200, 200);
    const HWND view = Open(IMAGE_GRAY, 4, 3, {10, 11, 12, 13, 20, 21, 22, 23, 30, 31, 32, 33});
    const int16_t doc = DocOf(view);
    // The 2 x 2 area at (1, 0) covers 11, 12 and 21, 22. The mask lets 11 and 22 through, and the
    // other two take the background 200.
    Select(doc, 1, 0, 2, 2, {255, 0, 0, 255});
    Command(CMD_EDIT_COPY);
    ASSERT_GE(ClipDoc(), 1);
    const DocRecord c = Record(ClipDoc());
    EXPECT_EQ(c.selectionKind, SELKIND_OTHER);
    EXPECT_EQ(ReadBuffer(c.mask), (std::vector<BYTE>{255, 0, 0, 255}));
    EXPECT_EQ(ReadBuffer(c.image), (std::vector<BYTE>{11, 200, 200, 22}));
    EXPECT_LE(c.floating, 0);
    // The clipboard is announced for delayed rendering, with the frame as owner.
    EXPECT_EQ(GetClipboardOwner(), frame_);
    // Asking whether a format is available does not make the owner render it, so this sees the
    // announcement alone.
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_DIB));

    // Without a selection the whole image is copied, and the old clipboard image goes.
    const int16_t first = ClipDoc();
    SelectNone();
    {
        DocScope d(doc);
        // With the selection, its mask and its floating pixels all cleared, the next Copy has only
        // the whole image to take.
        d->selectionKind = 0, d->mask = DOC_NONE, d->floating = DOC_NONE;
    }
    Command(CMD_EDIT_COPY);
    EXPECT_NE(ClipDoc(), first);
    EXPECT_EQ(Image(ClipDoc()), Image(doc));
    EXPECT_LE(Record(ClipDoc()).mask, 0);
}

TEST_F(ClipboardTest, PasteAsConvertsToTheTargetTypeAndFloatsDetached)
{
    const HWND source = Open(IMAGE_RGB, 2, 1, {100, 0, 0, 0, 0, 100});
    Command(CMD_EDIT_COPY);
    ASSERT_GE(ClipDoc(), 1);
    // The target is opened after the copy, so that it is the active view when the paste command
    // comes. A pixel list shorter than the image is repeated: {0} fills all 16 pixels.
    const HWND target = Open(IMAGE_GRAY, 4, 4, {0});
    (void)source;
    Command(CMD_EDIT_PASTE_AS);
    const DocRecord t = Record(DocOf(target));
    EXPECT_EQ(t.selectionKind, SELKIND_RECTANGLE);
    EXPECT_EQ(t.floatingDetached, 1);
    EXPECT_EQ(t.selX, 0);
    EXPECT_EQ(ReadBuffer(t.floating), (std::vector<BYTE>{30, 11}));   // (30 R + 59 G + 11 B) / 100
    EXPECT_EQ(ReadBuffer(t.mask), (std::vector<BYTE>{255, 255}));
    EXPECT_EQ(Undo().state, UNDO_AVAILABLE);
    // Undo puts the target back as it was.
    Command(CMD_UNDO);
    EXPECT_EQ(Record(DocOf(target)).selectionKind, 0);
    // The paste was still floating, so after Undo the image must hold nothing but its first zeros.
    EXPECT_EQ(Image(DocOf(target)), std::vector<BYTE>(16, 0));
}

TEST_F(ClipboardTest, PasteFromAnIndexedCopyMapsThroughItsPalette)
{
    const int16_t indexed = MakeDoc(IMAGE_INDEXED, 2, 1, {1, 0}, 8);
    {
        DocScope d(indexed);
        d->palette = PaletteBlackWhite();
    }
    ASSERT_EQ(CopySelectionToClipboardImage(indexed), 1);
    const HWND target = Open(IMAGE_RGB, 2, 1, {0});
    // The indices 1 and 0 must come out as white and black through the palette of the copied
    // image, not as the grey levels 1 and 0.
    ASSERT_EQ(PasteClipboardImage(target, CMD_EDIT_PASTE_AS), 1);
    EXPECT_EQ(Floating(DocOf(target)), (std::vector<BYTE>{255, 255, 255, 0, 0, 0}));
}

TEST_F(ClipboardTest, PastePositionKeepsTheFarEdgeInside16Bits)
{
    // 900 + 31900 passes 32759: the paste moves left to 32760 - 31900.
    Open(IMAGE_GRAY, 31900, 1, {5});
    Command(CMD_EDIT_COPY);
    const HWND target = Open(IMAGE_GRAY, 1000, 4, {0});
    {
        DocScope d(DocOf(target));
        // The selection supplies the position the paste starts from, here (900, 2), before the
        // limit on the far edge is applied.
        d->selectionKind = SELKIND_RECTANGLE, d->selX = 900, d->selY = 2, d->selWidth = 1, d->selHeight = 1;
    }
    ASSERT_EQ(PasteClipboardImage(target, CMD_EDIT_PASTE_AS), 1);
    EXPECT_EQ(Record(DocOf(target)).selX, 860);
    EXPECT_EQ(Record(DocOf(target)).selY, 2);
}

TEST_F(ClipboardTest, PasteIntoLetsThePixelsThroughOnlyWhereTheSelectionWas)
{
    // A 3 x 3 pasted block of 9s into a 5 x 5 image of 0s whose selection is
    // a ring at (1, 1); each row says where the pasted block lies when merged.
    struct Case {
        const char* what;
        int16_t moveX, moveY;
        std::vector<BYTE> image;
    };
    const std::vector<BYTE> ring = {255, 255, 255, 255, 0, 255, 255, 255, 255};
    const Case cases[] = {
        {"in place", 0, 0,
         {0, 0, 0, 0, 0, 0, 9, 9, 9, 0, 0, 9, 0, 9, 0, 0, 9, 9, 9, 0, 0, 0, 0, 0, 0}},
        {"moved right", 1, 0,
         {0, 0, 0, 0, 0, 0, 0, 9, 9, 0, 0, 0, 0, 9, 0, 0, 0, 9, 9, 0, 0, 0, 0, 0, 0}},
        {"moved up and left", -1, -1,
         {0, 0, 0, 0, 0, 0, 9, 9, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"moved off the clip", 3, 3, std::vector<BYTE>(25, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops the clip of the case before, so each case starts without a pending paste.
        PasteInsideReset();
        const HWND source = Open(IMAGE_GRAY, 3, 3, {9});
        Command(CMD_EDIT_COPY);
        const HWND target = Open(IMAGE_GRAY, 5, 5, {0});
        const int16_t doc = DocOf(target);
        Select(doc, 1, 1, 3, 3, ring);
        ASSERT_EQ(PasteClipboardImage(target, CMD_EDIT_PASTE_INTO), 1);
        EXPECT_GT(PasteClip().clipMask, 0);
        {
            DocScope d(doc);
            // Only the floating block moves; the clip stays where the selection was. Moved right
            // by 1, the block covers columns 2 to 4, and of these the ring lets through 2 and 3 in
            // its outer rows and only 3 in its middle row.
            d->selX = int16_t(d->selX + c.moveX), d->selY = int16_t(d->selY + c.moveY);
        }
        // The merge is where the clip takes effect. Moved by (3, 3), the block has just the pixel
        // (4, 4) left in the image, which lies outside the ring, so nothing changes.
        ASSERT_EQ(DocMergeFloating(doc), 1);
        EXPECT_EQ(Image(doc), c.image);
        (void)source;
    }
}

TEST_F(ClipboardTest, APaintToolOrCommandEndsTheClipClippedToTheImage)
{
    Open(IMAGE_GRAY, 3, 3, {9});
    Command(CMD_EDIT_COPY);
    const HWND target = Open(IMAGE_GRAY, 4, 4, {0});
    const int16_t doc = DocOf(target);
    Select(doc, 2, 2, 2, 2, {255});
    ASSERT_EQ(PasteClipboardImage(target, CMD_EDIT_PASTE_INTO), 1);
    // A tool that paints nothing, and a command off the list, leave it pending.
    Shell().currentTool = 3;
    // A result of 0 means that the message did not end the pending paste; the clip mask checked
    // below must still be there.
    EXPECT_EQ(PasteInsideFinish(WM_LBUTTONDOWN, 0), 0);
    EXPECT_EQ(PasteInsideFinish(WM_COMMAND, CMD_EDIT_DUPLICATE), 0);
    EXPECT_GT(PasteClip().clipMask, 0);
    // The 3 x 3 paste at (2, 2) hangs over the 4 x 4 image: the result is the
    // merged 2 x 2 corner, now an ordinary floating selection.
    EXPECT_EQ(PasteInsideFinish(WM_COMMAND, CMD_EDIT_FLIP_H), 1);
    EXPECT_LE(PasteClip().clipMask, 0);
    const DocRecord d = Record(doc);
    EXPECT_EQ(d.selX, 2);
    // Of the 3 columns pasted at x = 2, only 4 - 2 = 2 lie inside the image, and the rows are cut
    // in the same way.
    EXPECT_EQ(d.selWidth, 2);
    EXPECT_EQ(d.selHeight, 2);
    EXPECT_EQ(ReadBuffer(d.floating), std::vector<BYTE>(4, 9));
    EXPECT_EQ(ReadBuffer(d.mask), std::vector<BYTE>(4, 255));
    // The four pixels are in the image as well as in the floating selection: the paste was merged
    // first and the corner then lifted.
    EXPECT_EQ(Image(doc), (std::vector<BYTE>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 9, 0, 0, 9, 9}));
}

TEST_F(ClipboardTest, PasteIntoWithoutASelectionIsRefusedAndChangesNothing)
{
    Open(IMAGE_GRAY, 2, 2, {9});
    Command(CMD_EDIT_COPY);
    const HWND target = Open(IMAGE_GRAY, 4, 4, {0});
    // Counted after the copy and the opening of the target, so that any buffer the refused paste
    // leaves behind shows as a difference.
    const int16_t buffers = BufferCount();
    EXPECT_EQ(PasteClipboardImage(target, CMD_EDIT_PASTE_INTO), ERR_NO_SELECTION);
    EXPECT_EQ(Record(DocOf(target)).selectionKind, 0);
    EXPECT_EQ(BufferCount(), buffers);
}

// ---------------------------------------------------------------------------
// Other programs

TEST_F(ClipboardTest, AnotherTaskReadsTheDelayedDibAndItOutlivesTheEditor)
{
    Open(IMAGE_GRAY, 3, 2, {1, 2, 3, 4, 5, 6});
    Command(CMD_EDIT_COPY);
    std::vector<BYTE> seen;
    const HTASK reader = StartTask("READER", [&seen]() noexcept {
        if (OpenClipboard(HWND{})) {
            const HGLOBAL dib = HGLOBAL(GetClipboardData(CF_DIB));
            // The handle belongs to the clipboard, so the bytes are copied out before it is
            // closed.
            if (dib) seen = BlockBytes(dib);
            CloseClipboard();
        }
        return 0;
    });
    // The reader's request is answered by the frame in this task, so messages must keep running
    // here. The wait also ensures that seen is no longer being written when it is read below.
    ASSERT_TRUE(RunUntil([&] { return !IsTask(reader); }, 60000));
    ASSERT_GE(seen.size(), 1064u + 8);
    EXPECT_EQ(Word(seen, 14), 8);
    EXPECT_EQ((std::vector<BYTE>(seen.begin() + 1064, seen.begin() + 1072)),
              (std::vector<BYTE>{4, 5, 6, 0, 1, 2, 3, 0}));

    // A fresh copy is announced again; when the frame goes, it renders what it promised.
    Command(CMD_EDIT_COPY);
    // Windows asks a clipboard owner to render all the formats it has promised before its window
    // is destroyed.
    DestroyWindow(frame_);
    ASSERT_FALSE(IsWindow(frame_));
    ASSERT_TRUE(OpenClipboard(HWND{}));
    const HGLOBAL dib = HGLOBAL(GetClipboardData(CF_DIB));
    ASSERT_TRUE(dib);
    EXPECT_EQ(Word(BlockBytes(dib), 14), 8);
    EXPECT_TRUE(GetClipboardData(CF_BITMAP));
    CloseClipboard();
}

TEST_F(ClipboardTest, AnotherProgramTakingTheClipboardFreesTheClipboardImage)
{
    Open(IMAGE_GRAY, 2, 2, {1});
    Command(CMD_EDIT_COPY);
    const int16_t image = ClipDoc();
    ASSERT_GE(image, 1);
    const HWND other = SideWindow(0, 0, 10, 10);
    ASSERT_TRUE(OpenClipboard(other));
    // EmptyClipboard tells the old owner, the frame, that its contents are gone, and that is the
    // moment at which the editor has to free its image.
    EmptyClipboard();
    CloseClipboard();
    EXPECT_EQ(ClipDoc(), 0);
    EXPECT_FALSE(DocLock(image));
}

TEST_F(ClipboardTest, PasteImportsADibAnotherProgramPut)
{
    const std::vector<BYTE> dib = ReadFile("bw.dib");
    const HWND other = SideWindow(0, 0, 10, 10);
    ASSERT_TRUE(OpenClipboard(other));
    EmptyClipboard();
    // After this call the block belongs to the clipboard, so the test does not free it.
    SetClipboardData(CF_DIB, HANDLE(Block(dib)));
    CloseClipboard();
    // The target is filled with 7, a value not to be confused with the black and white of the
    // pasted pixels.
    const HWND target = Open(IMAGE_RGB, 5, 3, {7});
    Command(CMD_EDIT_PASTE_AS);
    ASSERT_GE(ClipDoc(), 1);
    EXPECT_TRUE(Clip().isBilevel);
    EXPECT_EQ(Floating(DocOf(target)), PpmPixels("bw.ppm"));
}

TEST_F(ClipboardTest, HandedInDibOpensAWindowAndOnlyAGoodBlockIsFreed)
{
    const int16_t windows = Shell().docWindowCount;
    const HGLOBAL good = Block(ReadFile("rgb24.dib"));
    // The low word 1 says that the high word is a DIB block; the bitmap test below passes 0 for a
    // bitmap handle.
    Command(CMD_EDIT_TAKE_DIB, MAKELONG(1, WORD(good)));
    EXPECT_EQ(Shell().docWindowCount, windows + 1);
    // GlobalSize gives 0 for a handle that has been freed.
    EXPECT_EQ(GlobalSize(good), 0u) << "the editor frees the DIB it read";
    EXPECT_EQ(Image(DocOf(Shell().activeView)), PpmPixels("rgb24.ppm"));

    // A block that is no DIB is refused with the header message and stays the sender's.
    MsgBoxScriptPush({"DIB header is incorrect.", "", -1, IDOK});
    // Four rows of 12 bytes need 48 bytes after the header, and the block has 2.
    const HGLOBAL bad = Block(Dib(4, 4, 24, 0, 2));
    Command(CMD_EDIT_TAKE_DIB, MAKELONG(1, WORD(bad)));
    EXPECT_EQ(Shell().docWindowCount, windows + 1);
    EXPECT_GT(GlobalSize(bad), 0u);
    GlobalFree(bad);
}

TEST_F(ClipboardTest, IndexedCopyIsRenderedAtOnceAndBlackAndWhiteAsAMonochromeBitmap)
{
    const int16_t doc = MakeDoc(IMAGE_INDEXED, 9, 2, {0, 1}, IMAGE_BLACK_WHITE);
    {
        DocScope d(doc);
        d->palette = PaletteBlackWhite();
    }
    OpenView(doc);
    Command(CMD_EDIT_COPY);
    ASSERT_GE(ClipDoc(), 1);
    EXPECT_TRUE(Clip().isBilevel);
    ASSERT_TRUE(OpenClipboard(frame_));
    EXPECT_TRUE(GetClipboardData(CF_PALETTE));
    const HBITMAP bitmap = HBITMAP(GetClipboardData(CF_BITMAP));
    ASSERT_TRUE(bitmap);
    BITMAP bm{};
    GetObject(bitmap, int16_t(sizeof bm), &bm);
    EXPECT_EQ(bm.bmPlanes * bm.bmBitsPixel, 1);
    EXPECT_EQ(bm.bmWidth, 9);
    // Rows of (9 + 15) / 16 x 2 bytes, a set bit for each white pixel.
    std::vector<BYTE> bits(size_t(bm.bmWidthBytes) * 2);
    GetBitmapBits(bitmap, LONG(bits.size()), bits.data());
    // The leftmost pixel is the top bit, so the alternating 0, 1, 0, 1 reads 01010101, or 0x55.
    EXPECT_EQ(bits[0], 0x55);
    // The ninth pixel is 0 again. Only its bit is tested, because the other seven bits belong to
    // no pixel.
    EXPECT_EQ(bits[1] & 0x80, 0x00);
    const HGLOBAL dib = HGLOBAL(GetClipboardData(CF_DIB));
    ASSERT_TRUE(dib);
    // The DIB keeps 8 bits per pixel even though the bitmap beside it has one.
    EXPECT_EQ(Word(BlockBytes(dib), 14), 8);
    CloseClipboard();

    // Pasted back into a black-and-white image the pixels stay 0 and 1.
    const int16_t target = MakeDoc(IMAGE_INDEXED, 9, 2, {0}, IMAGE_BLACK_WHITE);
    {
        DocScope d(target);
        d->palette = PaletteBlackWhite();
    }
    const HWND view = OpenView(target);
    Command(CMD_EDIT_PASTE_AS);
    EXPECT_EQ(Floating(DocOf(view)), Image(doc));
}

TEST_F(ClipboardTest, AOneBitDibFromAnotherProgramPastesIntoABlackAndWhiteImage)
{
    const HWND other = SideWindow(0, 0, 10, 10);
    ASSERT_TRUE(OpenClipboard(other));
    EmptyClipboard();
    SetClipboardData(CF_DIB, HANDLE(Block(ReadFile("bw.dib"))));
    CloseClipboard();
    const int16_t target = MakeDoc(IMAGE_INDEXED, 5, 3, {0}, IMAGE_BLACK_WHITE);
    {
        DocScope d(target);
        d->palette = PaletteBlackWhite();
    }
    const HWND view = OpenView(target);
    // The Edit menu's state marks the clipboard black and white.
    SendMessage(frame_, WM_INITMENUPOPUP, WPARAM(WORD(GetSubMenu(GetMenu(frame_), 1))), MAKELONG(1, 0));
    Command(CMD_EDIT_PASTE_AS);
    std::vector<BYTE> expected;
    // Takes the first of every three bytes: white, 255, becomes index 1 and black becomes 0.
    for (size_t i = 0; i < PpmPixels("bw.ppm").size(); i += 3) expected.push_back(PpmPixels("bw.ppm")[i] == 255);
    EXPECT_EQ(Floating(DocOf(view)), expected);
}

TEST_F(ClipboardTest, ABitmapAloneOnTheClipboardOrHandedInReadsThroughItsDib)
{
    // A monochrome bitmap 8 x 2: the first row alternates, the second is white.
    const BYTE rows[] = {0xAA, 0x00, 0xFF, 0x00};
    const HBITMAP bitmap = CreateBitmap(8, 2, 1, 1, rows);
    ASSERT_TRUE(bitmap);
    const HWND other = SideWindow(0, 0, 10, 10);
    ASSERT_TRUE(OpenClipboard(other));
    EmptyClipboard();
    SetClipboardData(CF_BITMAP, HANDLE(bitmap));
    CloseClipboard();
    EXPECT_EQ(ClipboardHasImage(), 1);
    ASSERT_EQ(ClipboardImport(), 1);
    std::vector<BYTE> expected;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 8; ++x) {
            // The leftmost pixel is bit 7: 0xAA starts with 255, 0, 255, and 0xFF gives 255 all
            // the way.
            const BYTE v = (rows[y * 2] >> (7 - x)) & 1 ? 255 : 0;
            expected.insert(expected.end(), {v, v, v});
        }
    EXPECT_EQ(Image(ClipDoc()), expected);
    EXPECT_TRUE(Clip().isBilevel);

    // The same bitmap handed in by a helper opens a window; the bitmap stays the sender's.
    const HBITMAP own = CreateBitmap(8, 2, 1, 1, rows);
    const int16_t windows = Shell().docWindowCount;
    Command(CMD_EDIT_TAKE_DIB, MAKELONG(0, WORD(own)));
    EXPECT_EQ(Shell().docWindowCount, windows + 1);
    EXPECT_EQ(Image(DocOf(Shell().activeView)), expected);
    EXPECT_TRUE(IsGDIObject(own));
    DeleteObject(own);
    // A handle that is no bitmap is refused and nothing opens.
    MsgBoxScriptPush({"", "", -1, IDOK});
    Command(CMD_EDIT_TAKE_DIB, MAKELONG(0, 0x1234));
    EXPECT_EQ(Shell().docWindowCount, windows + 1);
}

TEST_F(ClipboardTest, ACopyThatCannotBePublishedKeepsTheOldClipboardImage)
{
    const int16_t source = MakeDoc(IMAGE_GRAY, 2, 2, {1});
    OpenView(source);
    Command(CMD_EDIT_COPY);
    const int16_t old = ClipDoc();
    ASSERT_GE(old, 1);
    // Another task holds the clipboard open until its timer fires.
    const HTASK holder = StartTask("HOLDER", []() noexcept {
        if (!OpenClipboard(HWND{})) return 1;
        // A timer without a window posts WM_TIMER to the task's own queue. The loop below waits
        // for it with the clipboard still open.
        SetTimer(HWND{}, 0, 5000, nullptr);
        MSG msg;
        while (GetMessage(&msg, HWND{}, 0, 0) && msg.message != WM_TIMER) {}
        CloseClipboard();
        return 0;
    });
    ASSERT_EQ(GetOpenClipboardWindow(), HWND{});
    // The count already includes the old clipboard image, so a copy that fails and leaves its new
    // image behind would raise it.
    const int16_t docs = DocList(nullptr);
    // Delayed (gray) and immediate (indexed) publishing both give up.
    Command(CMD_EDIT_COPY);
    EXPECT_EQ(ClipDoc(), old);
    const int16_t indexed = MakeDoc(IMAGE_INDEXED, 2, 2, {1}, 8);
    {
        DocScope d(indexed);
        d->palette = PaletteBlackWhite();
    }
    OpenView(indexed);
    Command(CMD_EDIT_COPY);
    EXPECT_EQ(ClipDoc(), old);
    EXPECT_EQ(DocList(nullptr), docs + 1) << "only the indexed source was added: no clipboard image is left over";
    // Waits until the holder has closed the clipboard and ended, so that it does not reach into
    // the next test.
    ASSERT_TRUE(RunUntil([&] { return !IsTask(holder); }, 60000));
}
