// Tests of document records: creation, helper records, freeing, information, selection drop and swap-out.
#include <gtest/gtest.h>

#include <cstring>

#include "doc_fixture.h"
#include "kernel/memory.h"

using namespace fotrel;

namespace {

// The 184-byte record a helper hands back for an 8-bit or 24-bit picture of
// width x height in one global block of its own, with words 86-89 set.
struct HelperRecord {
    BYTE wire[BUF_RECORD_WIRE_BYTES];
    // Kept beside the wire bytes so that a test can ask afterwards whether the memory was taken
    // over or still belongs to the caller.
    HGLOBAL block;
};

// Lets the store compute the geometry, allocates the pixels as a helper would, converts the record
// to wire form and then sets the document words in it. The pixels are zero.
HelperRecord MakeHelperRecord(int16_t bits, int16_t width, int16_t height, WORD type, HPALETTE palette,
                              int16_t xdpi = 300, int16_t ydpi = 150)
{
    HelperRecord h{};
    ImageBuffer r{};
    EXPECT_EQ(BufComputeGeometry(bits, width, height, 1, 4, r.header, r.blocksPerChunk), 1);
    r.header.storageKind = STORAGE_MEMORY;
    // Only the rows of the last block are counted, so the picture has to be small enough to fit in
    // a single block.
    const DWORD total = DWORD((r.header.rowsInLastBlock + 1) * r.header.rowBytes);
    h.block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, total);
    // The block is given an owner other than the test itself, as memory coming from a helper would
    // have.
    GlobalSetOwner(h.block, HTASK(WORD(0x7777)));
    r.storageHandle = int16_t(WORD(h.block));
    // The conversion comes before the calls of put, which patch single words in the finished
    // bytes.
    BufRecordToWire(r, h.wire);
    // Words are stored low byte first: word 86 occupies bytes 172 and 173 of the record.
    auto put = [&](size_t word, WORD v) {
        h.wire[2 * word] = LOBYTE(v);
        h.wire[2 * word + 1] = HIBYTE(v);
    };
    put(DESC_WORD_X_RESOLUTION, WORD(xdpi));
    put(DESC_WORD_Y_RESOLUTION, WORD(ydpi));
    put(DESC_WORD_TYPE, type);
    put(DESC_WORD_PALETTE, WORD(palette));
    return h;
}

// With no output array, GetPaletteEntries returns the number of entries, and 0 for a handle that
// is no longer a palette. The tests use it both to measure palettes and to see whether they were
// deleted.
UINT PaletteSize(HPALETTE p) { return GetPaletteEntries(p, 0, 0, nullptr); }

}  // namespace

// The descriptive words come from the header, while buffers and selection always start empty. The
// header carries a floating number and a selection kind to show that they are ignored, since
// taking them over would make the document claim a buffer it does not own.
TEST_F(DocTest, CreateTakesTheHeaderWordsAndSetsNone)
{
    DocRecord header{};
    header.xResolution = 200;
    header.yResolution = 100;
    header.fileFormat = 1;
    header.compression = 5;
    std::strcpy(header.path, "C:\\PICS\\A.TIF");
    header.imageType = IMAGE_INDEXED;
    header.subtype = IMAGE_INDEXED16;
    header.fileSizeLow = 77;
    header.floating = 12;          // not taken from the header
    header.selectionKind = 5;
    const int16_t doc = DocNew(&header, 8, 10, 4, 1, 4, 0);
    ASSERT_GE(doc, 1);
    DocScope d(doc);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->xResolution, 200);
    EXPECT_EQ(d->compression, 5);
    EXPECT_STREQ(d->path, "C:\\PICS\\A.TIF");
    EXPECT_EQ(d->subtype, IMAGE_INDEXED16);
    EXPECT_EQ(d->fileSizeLow, 77);
    EXPECT_EQ(d->floating, -1);
    EXPECT_EQ(d->mask, -1);
    EXPECT_EQ(d->restoreCopy, -1);
    EXPECT_EQ(d->selectionKind, 0);
    EXPECT_EQ(BufGetInfo(d->image, BI_WIDTH), 10);
}

// Only indexed images keep the header's subtype; for RGB and gray it is replaced by the type, so
// the 7 given with RGB is dropped.
TEST_F(DocTest, SubtypeFollowsTheTypeAndPathsMustEndInTheirField)
{
    struct Row {
        WORD type, subtype, expect;
    } const rows[] = {{IMAGE_RGB, 7, IMAGE_RGB}, {IMAGE_GRAY, 3, IMAGE_GRAY}, {IMAGE_INDEXED, 6, 6}};
    for (const Row& r : rows) {
        DocRecord header{};
        header.imageType = r.type;
        header.subtype = r.subtype;
        // A path without a terminator is rejected as a whole and becomes empty, rather than being
        // cut to fit.
        std::memset(header.path, 'A', sizeof header.path);   // no terminator in the field
        const int16_t doc = DocNew(&header, r.type == IMAGE_RGB ? 24 : 8, 2, 2, 1, 4, 0);
        ASSERT_GE(doc, 1);
        DocScope d(doc);
        EXPECT_EQ(d->subtype, r.expect) << r.type;
        EXPECT_STREQ(d->path, "");
    }
}

TEST_F(DocTest, CreateFailuresLeaveNothingBehind)
{
    // The width is one that the store refuses. Its error code must come through, with neither a
    // document nor a buffer left over.
    EXPECT_EQ(DocNew(nullptr, 8, 32001, 1, 1, 4, 0), ERR_WIDTH_TOO_LARGE);
    EXPECT_EQ(DocList(nullptr), 0);
    EXPECT_EQ(BufferCount(), 0);
}

TEST_F(DocTest, GetInfoSelectorsAndDefaultResolution)
{
    DocSetDefaultResolution(96, 0);   // a display that reports no vertical resolution: 72
    const int16_t doc = MakeDoc(IMAGE_GRAY, 3, 3, {1});
    {
        DocScope d(doc);
        // Zero means that the picture has no resolution of its own, so the query falls back to the
        // default of 96 set above.
        d->xResolution = 0;
        d->yResolution = 72;
        d->outlineState = 2;
        d->floatingDetached = 1;
    }
    EXPECT_EQ(DocGetInfo(doc, DI_X_RESOLUTION), 96);
    EXPECT_EQ(DocGetInfo(doc, DI_Y_RESOLUTION), 72);
    EXPECT_EQ(DocGetInfo(doc, DI_IMAGE_TYPE), IMAGE_GRAY);
    EXPECT_EQ(DocGetInfo(doc, DI_MASK), -1);
    EXPECT_EQ(DocGetInfo(doc, DI_FLOATING), -1);
    EXPECT_GE(DocGetInfo(doc, DI_IMAGE), 1);
    EXPECT_EQ(DocGetInfo(doc, DI_OUTLINE_STATE), 2);
    EXPECT_EQ(DocGetInfo(doc, DI_FLOATING_DETACHED), 1);
    {
        DocScope d(doc);
        d->xResolution = 300;
        d->yResolution = 150;
    }
    EXPECT_EQ(DocGetInfo(doc, DI_X_RESOLUTION), 300);
    EXPECT_EQ(DocGetInfo(doc, DI_Y_RESOLUTION), 150);
    // The values 0 and 10 lie just outside the selectors; they give an error code instead of a
    // field.
    for (int16_t bad : {0, 10, -1}) EXPECT_EQ(DocGetInfo(doc, bad), ERR_INVALID_PARAMETER) << bad;
    EXPECT_EQ(DocGetInfo(-3, DI_IMAGE), ERR_INVALID_PARAMETER);
    EXPECT_EQ(DocGetInfo(40, DI_IMAGE), ERR_INVALID_PARAMETER);   // a free slot
}

// Types 3 to 7 all become indexed images and live on as the subtype. A palette sent by the helper
// wins over the fixed one: type 5 has 16 entries on its own but 8 when the helper's palette is
// used.
TEST_F(DocTest, HelperRecordTypesAndPalettes)
{
    struct Row {
        WORD type;
        bool helperPalette;
        WORD expectType, expectSubtype;
        UINT paletteEntries;   // 0: no palette
    } const rows[] = {
        {1, false, 1, 1, 0},   {2, false, 2, 2, 0},   {3, true, 3, 3, 8},    {4, false, 3, 4, 2},
        {5, false, 3, 5, 16},  {7, false, 3, 7, 16},  {6, false, 3, 6, 8},   {5, true, 3, 5, 8},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "type " << r.type << (r.helperPalette ? " with palette" : ""));
        const HPALETTE helper = r.helperPalette ? TestPalette(8) : HPALETTE{};
        // Type 1 is the only one with 24-bit pixels; the others have one byte per pixel.
        HelperRecord h = MakeHelperRecord(r.type == 1 ? 24 : 8, 5, 3, r.type, helper);
        const int16_t doc = DocCreateFromRecord(h.wire);
        ASSERT_GE(doc, 1);
        DocScope d(doc);
        EXPECT_EQ(d->imageType, r.expectType);
        EXPECT_EQ(d->subtype, r.expectSubtype);
        EXPECT_EQ(d->xResolution, 300);
        EXPECT_EQ(d->yResolution, 150);
        EXPECT_EQ(d->floating, -1);
        EXPECT_EQ(d->mask, -1);
        EXPECT_EQ(d->floatingDetached, 0);
        if (r.paletteEntries == 0) {
            EXPECT_FALSE(d->palette);
        } else {
            ASSERT_TRUE(d->palette);
            EXPECT_EQ(PaletteSize(d->palette), r.paletteEntries);
        }
        if (helper) {
            EXPECT_NE(WORD(d->palette), WORD(helper)) << "the document owns a copy";
            EXPECT_EQ(PaletteSize(helper), 0u) << "the helper's palette is deleted";
        }
        // GlobalSize returns 0 for a handle that is no longer valid, so this shows that the
        // helper's block is gone once the document exists.
        EXPECT_EQ(GlobalSize(h.block), 0u) << "the helper's memory was taken over";
    }
}

// Type 3 has no fixed palette to fall back on, so a missing helper palette is an error, and the
// partly built document and its buffer must disappear again.
TEST_F(DocTest, HelperRecordWithout256ColourPaletteFails)
{
    HelperRecord h = MakeHelperRecord(8, 4, 4, 3, HPALETTE{});
    EXPECT_EQ(DocCreateFromRecord(h.wire), ERR_CANNOT_CREATE_PALETTE);
    EXPECT_EQ(DocList(nullptr), 0);
    EXPECT_EQ(BufferCount(), 0);

    // A type outside 1-7 is refused before anything is adopted.
    HelperRecord bad = MakeHelperRecord(8, 4, 4, 9, HPALETTE{});
    EXPECT_EQ(DocCreateFromRecord(bad.wire), ERR_INVALID_PARAMETER);
    // Ownership passes only on adoption. After this early refusal the block still belongs to the
    // caller, who has to free it.
    EXPECT_GT(GlobalSize(bad.block), 0u);
    GlobalFree(bad.block);
    EXPECT_EQ(DocCreateFromRecord(nullptr), ERR_INVALID_PARAMETER);
}

// Fills every kind of slot used here, since a buffer that DocFree forgets would stay in the
// store's table.
TEST_F(DocTest, FreeReleasesEveryBufferAndObject)
{
    const int16_t doc = MakeDoc(IMAGE_INDEXED, 4, 4, {3}, IMAGE_INDEXED16);
    {
        DocScope d(doc);
        d->palette = TestPalette(16);
        d->gammaPalette = TestPalette(16);
        d->floating = MakeBuffer(8, 2, 2, {1});
        d->mask = MakeBuffer(8, 2, 2, {255});
        d->restoreCopy = MakeBuffer(8, 4, 4, {});
        d->swatch = MakeBuffer(8, 1, 1, {});
        d->iconCache = MakeBuffer(8, 1, 1, {});
        // Plates 0 and 3 are set with a gap between them, so freeing must not stop at the first
        // empty plate.
        d->plates[0] = MakeBuffer(8, 1, 1, {});
        d->plates[3] = MakeBuffer(8, 1, 1, {});
        d->pasteControl = GlobalAlloc(GMEM_MOVEABLE, sizeof(PasteControl));
    }
    // The image, floating pixels, mask, restore copy, swatch, icon cache and two plates make 8.
    EXPECT_EQ(BufferCount(), 8);
    HPALETTE palette, gamma;
    HGLOBAL paste;
    {
        // The handles are copied out first, because the record can no longer be read after DocFree
        // and they are needed to check that the objects are gone.
        DocScope d(doc);
        palette = d->palette, gamma = d->gammaPalette, paste = d->pasteControl;
    }
    EXPECT_EQ(DocFree(doc), 1);
    EXPECT_EQ(BufferCount(), 0);
    EXPECT_EQ(PaletteSize(palette), 0u);
    EXPECT_EQ(PaletteSize(gamma), 0u);
    EXPECT_EQ(GlobalSize(paste), 0u);
    EXPECT_EQ(DocList(nullptr), 0);
    EXPECT_EQ(DocFree(-1), ERR_INVALID_PARAMETER);
    EXPECT_EQ(DocFree(doc), ERR_INVALID_PARAMETER);   // already gone
}

// Dropping releases the floating pixels, the mask and the paste settings and resets the rectangle
// and flags, but leaves the document and its image in place.
TEST_F(DocTest, DropSelectionClearsTheSelection)
{
    const int16_t doc = MakeDoc(IMAGE_GRAY, 8, 8, {9});
    {
        DocScope d(doc);
        d->floating = MakeBuffer(8, 2, 2, {1});
        d->mask = MakeBuffer(8, 2, 2, {255});
        d->selX = 1, d->selY = 2, d->selWidth = 2, d->selHeight = 2;
        d->selectionKind = 1;
        d->floatingDetached = 1;
        d->pasteControl = GlobalAlloc(GMEM_MOVEABLE, sizeof(PasteControl));
    }
    EXPECT_EQ(DocDropSelection(doc), 1);
    DocScope d(doc);
    EXPECT_EQ(d->floating, -1);
    EXPECT_EQ(d->mask, -1);
    EXPECT_EQ(d->selWidth, 0);
    EXPECT_EQ(d->selectionKind, 0);
    EXPECT_EQ(d->floatingDetached, 0);
    EXPECT_FALSE(d->pasteControl);
    EXPECT_EQ(BufferCount(), 1);   // the image only
}

TEST_F(DocTest, RowsCopiesAndLists)
{
    std::vector<BYTE> pixels(16);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = BYTE(i);
    const int16_t doc = MakeDoc(IMAGE_GRAY, 4, 4, pixels);
    RowCursor c{};
    ASSERT_EQ(DocRowBegin(doc, DOC_ROWS_IMAGE, 2, ROW_READ, &c), 1);
    BYTE* row = RowNext(&c);
    ASSERT_TRUE(row);
    // The cursor was opened at row 2 of a 4-wide image holding its own offsets, so byte 1 is 2 x 4
    // + 1 = 9.
    EXPECT_EQ(row[1], 9);
    RowEnd(&c);
    EXPECT_EQ(DocRowBegin(doc, DOC_ROWS_MASK, 0, ROW_READ, &c), ERR_INVALID_PARAMETER);   // no mask

    const int16_t copy = DocCopyRect(doc, 1, 1, 2, 2);
    ASSERT_GE(copy, 1);
    // The 2 x 2 rectangle at (1, 1) takes offsets 5 and 6 from row 1 and 9 and 10 from row 2.
    EXPECT_EQ(ReadBuffer(copy), (std::vector<BYTE>{5, 6, 9, 10}));
    // The copy is not attached to the document, so the caller has to free it.
    BufFree(copy);

    const int16_t second = MakeDoc(IMAGE_GRAY, 1, 1, {});
    int16_t ids[4] = {};
    // The list call returns the count and fills the array; elsewhere it is called with null to get
    // the count alone.
    EXPECT_EQ(DocList(ids), 2);
    EXPECT_EQ(ids[0], doc);
    EXPECT_EQ(ids[1], second);
}

TEST_F(DocTest, SwapOutMovesBuffersUnlessUndoHoldsTheDocument)
{
    const int16_t doc = MakeDoc(IMAGE_GRAY, 100, 1000, {1, 2, 3});   // several blocks
    const int16_t before = DocGetInfo(doc, DI_IMAGE);
    const std::vector<BYTE> pixels = ReadBuffer(before);

    // Undo holds the document with redo available: nothing moves.
    UndoRecord& u = Undo();
    // The undo record is shared by the whole program. While it holds this document with redo
    // available, the buffers must keep their numbers, so the swap-out reports 0 and changes
    // nothing.
    u.document = doc;
    u.state = UNDO_REDO;
    EXPECT_EQ(DocSwapOut(doc, STORAGE_SWAP), 0);
    EXPECT_EQ(DocGetInfo(doc, DI_IMAGE), before);
    EXPECT_EQ(DocHasDiskBuffers(doc), 0);
    // Undo has to be released before the second attempt, which would otherwise be refused in the
    // same way.
    u.state = UNDO_NOTHING;
    u.document = 0;

    {
        DocScope d(doc);
        // The block starts zeroed, so the owner values checked at the end can only have been
        // written by the swap-out.
        d->pasteControl = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(PasteControl));
    }
    EXPECT_EQ(DocSwapOut(doc, STORAGE_SWAP), 1);
    // The image number has to be read again, because moving the storage can give the document
    // another buffer.
    const int16_t after = DocGetInfo(doc, DI_IMAGE);
    EXPECT_EQ(BufGetInfo(after, BI_STORAGE), STORAGE_SWAP);
    EXPECT_EQ(DocHasDiskBuffers(doc), 1);
    EXPECT_EQ(ReadBuffer(after), pixels);
    // The paste settings follow the new buffers.
    HGLOBAL block;
    {
        DocScope d(doc);
        block = d->pasteControl;
    }
    GlobalLockGuard lock(block);
    EXPECT_EQ(lock.As<PasteControl>()->ownerImage, after);
    // The swap-out does not record a floating buffer number but the adopt marker, which ties the
    // settings to the current floating buffer at the next compositing pass.
    EXPECT_EQ(lock.As<PasteControl>()->ownerFloating, PASTE_OWNER_ADOPT);
}
