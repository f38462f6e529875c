// Tests of the document hand-over: a helper's whole document arrives with
// HELPERMSG_DONE (buffers copied from records) or HELPERMSG_DONE_KEEP
// (buffer ids of the editor's own taken over).
#include <cstring>
#include <string>

#include "editor/selection/selection.h"
#include "gdi/gdi.h"
#include "host_fixture.h"
#include "kernel/strings.h"
#include "peer.h"

using namespace fotrel;
using peer::Pair;
using peer::Send;

namespace {

// A 184-byte record of a helper's own memory buffer, its pixels y * 16 + x.
HGLOBAL BufferRecord(int16_t bits, int16_t width, int16_t height)
{
    ImageBuffer r{};
    // The header fields computed here size the allocation and the fill below, so this call has to
    // come first.
    BufComputeGeometry(bits, width, height, 1, 4, r.header, r.blocksPerChunk);
    r.header.storageKind = STORAGE_MEMORY;
    // The +1 treats rowsInLastBlock as the index of the last row, and the product covers one
    // block. The small images used in these tests need no more.
    const HGLOBAL pixels =
        GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, DWORD((r.header.rowsInLastBlock + 1) * r.header.rowBytes));
    {
        // The inner scope ends the lock before the handle goes into the record.
        GlobalLockGuard lock(pixels);
        BYTE* p = static_cast<BYTE*>(lock.Get());
        // The fill runs over rowBytes, not width, so padding bytes carry the pattern too. Byte 5
        // of row 3 becomes 3 * 16 + 5 = 53.
        for (int16_t y = 0; y < height; ++y)
            for (WORD x = 0; x < r.header.rowBytes; ++x) p[y * r.header.rowBytes + x] = BYTE(y * 16 + x);
    }
    // The handle travels as a bare 16-bit word in the record. The pixel block is not freed here,
    // because the receiver of the record adopts it.
    r.storageHandle = int16_t(WORD(pixels));
    BYTE wire[BUF_RECORD_WIRE_BYTES];
    BufRecordToWire(r, wire);
    return peer::Block(sizeof wire, wire, sizeof wire);
}

HGLOBAL DocBlock(const DocRecord& d)
{
    return peer::Block(sizeof d, &d, sizeof d);
}

HGLOBAL Record(const HandOverRecord& r)
{
    return peer::Block(sizeof r, &r, sizeof r);
}

// Lowers the caption so that callers can compare it with a lower-case prefix. Captions beyond 63
// characters are cut to fit the buffer.
std::string TitleOf(HWND w)
{
    char text[64] = "";
    GetWindowText(w, text, sizeof text);
    AnsiLower(text);
    return text;
}

}  // namespace

TEST_F(HostTest, HandOverCopiesTheBuffersAndTitlesWithTheFileName)
{
    // 99 is a value the count should not reach by chance. If the peer stops before it counts, the
    // check for 0 fails.
    size_t left = 99;
    RunPeer("HELPER", [&] {
        DocRecord d{};
        d.xResolution = d.yResolution = 300;
        d.imageType = d.subtype = IMAGE_GRAY;
        std::strcpy(d.path, "C:\\IMAGES\\CAT.TIF");
        d.restoreCopy = 9;  // the sender's objects: not taken
        d.plates[0] = 7;
        d.gammaPalette = HPALETTE(WORD(55));
        PasteControl pc{};
        pc.opacity = 40;
        // A stale owner id. The hand-over has to replace it with the id of the new document's
        // image, which is checked further down.
        pc.ownerImage = 3;
        // The fields are positional: document block, image, mask, a zero word, paste control
        // block, palette block.
        const HandOverRecord r{
            DocBlock(d), WORD(BufferRecord(8, 6, 4)), 0, 0, peer::Block(sizeof pc, &pc, sizeof pc),
            HGLOBAL{}};
        // SendMessage returns after the frame has handled the message, so the ledger count on the
        // next line already reflects what the editor freed.
        SendMessage(frame_, HELPERMSG_DONE, WPARAM(WORD(Record(r))), 0);
        left = MemoryLedgerCount(GetCurrentTask());
    });
    EXPECT_EQ(left, 0u) << "the editor frees the record, the blocks it names and the adopted storage";
    int16_t docs[4] = {};
    ASSERT_EQ(DocList(docs), 1);
    DocScope d(docs[0]);
    EXPECT_EQ(d->xResolution, 300);
    EXPECT_EQ(d->restoreCopy, DOC_NONE);
    EXPECT_EQ(d->plates[0], 0);
    EXPECT_FALSE(d->gammaPalette);
    EXPECT_EQ(d->floating, DOC_NONE);
    EXPECT_EQ(d->mask, DOC_NONE);
    ASSERT_GT(d->image, 0);
    {
        // Row 3 is the last of four and byte 5 the last of six, so a wrong row size or a lost row
        // in the copy shows up in this one pixel.
        RowScope rows(d->image, 3, ROW_READ);
        auto row = rows.Next();
        ASSERT_FALSE(row.empty());
        EXPECT_EQ(row[5], 3 * 16 + 5);
    }
    EXPECT_EQ(BufGetInfo(d->image, BI_MODIFIED), 1);
    ASSERT_TRUE(d->pasteControl);
    {
        GlobalLockGuard lock(d->pasteControl);
        const auto* pc = lock.As<PasteControl>();
        ASSERT_TRUE(pc);
        EXPECT_EQ(pc->opacity, 40);
        EXPECT_EQ(pc->ownerImage, d->image);
        EXPECT_EQ(pc->ownerFloating, PASTE_OWNER_ADOPT);
    }
    const HWND window = GetWindow(mdi_, GW_CHILD);
    ASSERT_TRUE(window);
    // rfind with position 0 is a prefix test, so the caption may go on after the file name.
    EXPECT_EQ(TitleOf(window).rfind("cat.tif", 0), 0u) << TitleOf(window);
    EXPECT_EQ(Shell().untitledCount, 0) << "a titled document takes no number";
}

TEST_F(HostTest, HandOverWithoutAPathIsUntitled)
{
    RunPeer("HELPER", [&] {
        // The path stays empty from the zero initialisation, which leads to the numbered title and
        // raises untitledCount to 1.
        DocRecord d{};
        d.imageType = d.subtype = IMAGE_RGB;
        const HandOverRecord r{DocBlock(d), WORD(BufferRecord(24, 3, 3)), 0, 0, HGLOBAL{}, HGLOBAL{}};
        SendMessage(frame_, HELPERMSG_DONE, WPARAM(WORD(Record(r))), 0);
    });
    const HWND window = GetWindow(mdi_, GW_CHILD);
    ASSERT_TRUE(window);
    EXPECT_EQ(TitleOf(window).rfind("untitled - 1", 0), 0u) << TitleOf(window);
    EXPECT_EQ(Shell().untitledCount, 1);
}

TEST_F(HostTest, HandOverKeepTakesThePendingIdsWithTheSelection)
{
    int16_t image = 0, mask = 0;
    RunPeer("HELPER", [&] {
        image = peer::Create(frame_, 8, 8, 8);
        // The mask is 3 by 2 to match selWidth and selHeight below. A mask of another size is
        // refused, as the failure test shows.
        mask = peer::Create(frame_, 8, 3, 2);
        {
            // Two selected pixels in the mask's second row, nothing else (a
            // new image's pixels are not cleared).
            const WORD cursor = WORD(peer::Send(frame_, HOSTCMD_ROWS_BEGIN, peer::Pair(WORD(mask), 0)));
            for (WORD y = 0; y < 2; ++y) {
                auto* row = reinterpret_cast<BYTE*>(peer::Send(frame_, HOSTCMD_ROW_AT, peer::Pair(cursor, y)));
                // A failed assertion here leaves just the lambda. The test body goes on after
                // RunPeer, and its own checks then fail.
                ASSERT_TRUE(row);
                row[0] = row[1] = y == 1 ? 255 : 0;
                row[2] = 0;
            }
            peer::Send(frame_, HOSTCMD_ROWS_END, peer::Pair(cursor, 0));
        }
        DocRecord d{};
        d.imageType = IMAGE_INDEXED;
        d.subtype = IMAGE_BLACK_WHITE;
        d.selX = 1;
        d.selY = 2;
        d.selWidth = 3;
        d.selHeight = 2;
        d.selectionKind = 5;
        // Two RGB triples, 6 bytes, are what a black and white subtype needs: entry 0 black and
        // entry 1 white.
        const BYTE rgb[6] = {0, 0, 0, 255, 255, 255};
        const HandOverRecord r{DocBlock(d), WORD(image), WORD(mask), 0, HGLOBAL{}, peer::Block(6, rgb, 6)};
        SendMessage(frame_, HELPERMSG_DONE_KEEP, WPARAM(WORD(Record(r))), 0);
    });
    // The ids have moved from the host's pending list to the document, which holds the same
    // numbers rather than copies.
    EXPECT_EQ(HostPendingImageCount(), 0);
    int16_t docs[4] = {};
    ASSERT_EQ(DocList(docs), 1);
    DocScope d(docs[0]);
    EXPECT_EQ(d->image, image);
    EXPECT_EQ(d->mask, mask);
    EXPECT_EQ(d->selX, 1);
    EXPECT_EQ(d->selWidth, 3);
    // The selection's outline is built at once, around the selected pixels.
    const RECT& box = Outline().outlineRect;
    // The outline's edges are inclusive: one selected row gives top equal to bottom, and columns 0
    // and 1 give a width difference of 1.
    EXPECT_EQ(box.top, box.bottom) << "one row";
    EXPECT_EQ(box.right - box.left, 1) << "two pixels";
    ASSERT_TRUE(d->palette);
    PALETTEENTRY e[2]{};
    ASSERT_EQ(GetPaletteEntries(d->palette, 0, 2, e), 2);
    EXPECT_EQ(e[1].peRed, 255);
}

TEST_F(HostTest, HandOverFailuresFreeWhatWasTaken)
{
    struct Case {
        const char* what;
        WORD type, subtype;
        int16_t bits;
        bool terminatedPath;
        DWORD paletteBytes;  // 0: no palette block
        int16_t maskWidth;   // 0: no mask
    };
    // Each case breaks one rule. The short palette has 30 bytes where 16 entries need 48, and the
    // mask is 5 wide against a selection width of 2.
    const Case cases[] = {
        {"path without a terminator", IMAGE_GRAY, IMAGE_GRAY, 8, false, 0, 0},
        {"RGB over 8 bits", IMAGE_RGB, IMAGE_RGB, 8, true, 0, 0},
        {"short palette block", IMAGE_INDEXED, IMAGE_INDEXED16, 8, true, 30, 0},
        {"mask of another size", IMAGE_GRAY, IMAGE_GRAY, 8, true, 0, 5},
        {"unknown raw type", 4, 4, 8, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MsgBoxScriptClear();
        MsgBoxScriptStrict(true);
        size_t left = 99;
        RunPeer("HELPER", [&] {
            DocRecord d{};
            d.imageType = c.type;
            d.subtype = c.subtype;
            // The selection is 2 by 2, so the mask of 5 by 2 fails on its width alone.
            d.selWidth = 2;
            d.selHeight = 2;
            if (c.terminatedPath)
                std::strcpy(d.path, "C:\\A.TIF");
            else
                std::memset(d.path, 'A', sizeof d.path);
            const HGLOBAL palette = c.paletteBytes ? peer::Block(c.paletteBytes) : HGLOBAL{};
            const WORD mask = c.maskWidth ? WORD(BufferRecord(8, c.maskWidth, 2)) : WORD(0);
            const HandOverRecord r{DocBlock(d), WORD(BufferRecord(c.bits, 4, 4)), mask, 0, HGLOBAL{},
                                   palette};
            SendMessage(frame_, HELPERMSG_DONE, WPARAM(WORD(Record(r))), 0);
            left = MemoryLedgerCount(GetCurrentTask());
        });
        EXPECT_EQ(BufferCount(), 0) << "the copied buffers are freed again";
        EXPECT_EQ(DocCount(), 0);
        EXPECT_EQ(left, 0u) << "the blocks the record names are freed";
        // One box per case: the failure is reported once, and the text is recognised by the number
        // 52 in it.
        ASSERT_EQ(MsgBoxRecords().size(), 1u);
        EXPECT_NE(MsgBoxRecords()[0].text.find("52"), std::string::npos) << MsgBoxRecords()[0].text;
    }
    EXPECT_EQ(MemoryLedgerEventCount(MemoryEventKind::DoubleFree), 0u);
}

TEST_F(HostTest, HandOverPaletteSizeFollowsTheSubtype)
{
    struct Case {
        WORD type, subtype;
        UINT entries;  // 0: no palette
    };
    const Case cases[] = {
        {IMAGE_INDEXED, IMAGE_BLACK_WHITE, 2}, {IMAGE_INDEXED, IMAGE_INDEXED16, 16},
        {IMAGE_INDEXED, IMAGE_SCREEN16, 16},   {IMAGE_INDEXED, IMAGE_INDEXED8, 8},
        {IMAGE_INDEXED, IMAGE_INDEXED, 256},   {IMAGE_GRAY, IMAGE_GRAY, 0},
    };
    BYTE rgb[768];
    // All three bytes of a triple hold its index, so entry 1 is 1, 1, 1. The block is sized for
    // 256 entries in each case, which means the expected count must come from the subtype, not
    // from the block.
    for (int i = 0; i < 768; ++i) rgb[i] = BYTE(i / 3);
    const HGLOBAL triples = peer::Block(sizeof rgb, rgb, sizeof rgb);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subtype);
        DocRecord d{};
        d.imageType = c.type;
        d.subtype = c.subtype;
        const HPALETTE p = HandOverMakePalette(&d, triples);
        // Asking for 0 entries with no buffer returns the palette's entry count.
        EXPECT_EQ(p ? GetPaletteEntries(p, 0, 0, nullptr) : 0u, c.entries);
        if (p) {
            PALETTEENTRY e{};
            GetPaletteEntries(p, 1, 1, &e);
            EXPECT_EQ(e.peRed, 1);
            DeleteObject(p);
        }
    }
    // The block serves all cases and is freed here, so HandOverMakePalette must leave it to its
    // caller.
    GlobalFree(triples);
}

TEST_F(HostTest, HandOverKeepRefusesIdsTheHostDidNotMake)
{
    const int16_t own = BufCreate(8, 4, 4, 1, 4, 0);  // the editor's, not a helper's
    int16_t image = 0;
    RunPeer("HELPER", [&] {
        image = peer::Create(frame_, 8, 4, 4);
        DocRecord d{};
        d.imageType = d.subtype = IMAGE_GRAY;
        // The selection has the size of the image, so naming that image as its own mask is not
        // refused for a size mismatch.
        d.selWidth = d.selHeight = 4;
        struct Words {
            WORD image, mask;
        };
        // The first record names a valid buffer that is not on the pending list. The second names
        // one pending image twice, which must not lead to it being taken or freed twice.
        for (const Words& w : {Words{WORD(own), 0}, Words{WORD(image), WORD(image)}}) {
            const HandOverRecord r{DocBlock(d), w.image, w.mask, 0, HGLOBAL{}, HGLOBAL{}};
            SendMessage(frame_, HELPERMSG_DONE_KEEP, WPARAM(WORD(Record(r))), 0);
        }
    });
    EXPECT_EQ(DocCount(), 0);
    EXPECT_GT(BufGetInfo(own, BI_WIDTH), 0) << "a buffer the host did not make is left alone";
    // The one buffer left is the editor's own, freed at the end of the test.
    EXPECT_EQ(BufferCount(), 1) << "the helper's image, named twice, was taken once and freed";
    EXPECT_EQ(HostPendingImageCount(), 0);
    BufFree(own);
}
