// Tests of the packed-DIB sender and its header check.
#include <cstring>
#include <vector>

#include "editor/helper/tests/host_fixture.h"
#include "gdi/gdi.h"
#include "plugins/common/common.h"

using namespace fotrel;
using namespace plugcommon;

namespace {

// A packed DIB: header, colour table, bottom-up rows of rowBytes each
// (row r of the file filled with r * 16 + byte).
struct DibShape {
    // The test tables fill these fields by position, so their order matters: {8, 4, 3, 0, 256, 0,
    // 4} sets sizeImage to 4. A new field belongs at the end.
    WORD bits = 8;
    LONG width = 4, height = 3;
    // Goes into biClrUsed as given and is independent of tableEntries, so a test can claim more or
    // fewer colours than it writes.
    DWORD clrUsed = 0;
    DWORD tableEntries = 256;  // entries actually written
    LONG pelsPerMeter = 0;
    DWORD sizeImage = 0;
    DWORD compression = BI_RGB;
    // Changes just the biSize field; 40 header bytes are written whatever its value.
    DWORD headerSize = 40;
    DWORD cutBytes = 0;  // bytes missing from the end
};

std::vector<BYTE> MakeDib(const DibShape& s)
{
    BITMAPINFOHEADER h{};
    h.biSize = s.headerSize;
    h.biWidth = s.width;
    h.biHeight = s.height;
    h.biPlanes = 1;
    h.biBitCount = s.bits;
    h.biCompression = s.compression;
    h.biSizeImage = s.sizeImage;
    h.biXPelsPerMeter = s.pelsPerMeter;
    h.biClrUsed = s.clrUsed;
    // The same rounding to 32-bit units as in DibCheckHeader: 4 pixels of 8 bits take 4 bytes, 5
    // pixels of 4 bits also take 4.
    const DWORD rowBytes = (DWORD(s.bits) * DWORD(s.width) + 31) / 32 * 4;
    std::vector<BYTE> dib(sizeof h + 4 * s.tableEntries + rowBytes * DWORD(s.height));
    std::memcpy(dib.data(), &h, sizeof h);
    for (DWORD i = 0; i < s.tableEntries; ++i) {
        // Entry 1 is blue 1, green 254, red 0. The three differ, so a swapped channel shows up in
        // the palette check.
        RGBQUAD q{BYTE(i), BYTE(255 - i), BYTE(i / 2), 0};  // blue, green, red
        std::memcpy(&dib[sizeof h + 4 * i], &q, 4);
    }
    BYTE* pixels = dib.data() + sizeof h + 4 * s.tableEntries;
    // Byte 1 of stored row 2 is 2 * 16 + 1 = 0x21, so a value tells which row and byte it came
    // from.
    for (LONG r = 0; r < s.height; ++r)
        for (DWORD b = 0; b < rowBytes; ++b) pixels[r * rowBytes + b] = BYTE(r * 16 + b);
    // Cut after everything is written, leaving a header that promises more than the block holds.
    dib.resize(dib.size() - s.cutBytes);
    return dib;
}

HGLOBAL DibBlock(const std::vector<BYTE>& bytes)
{
    // The handle is not freed here: it is handed to DibSendToHost, which releases it.
    const HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, DWORD(bytes.size()));
    GlobalLockGuard lock(h);
    std::memcpy(lock.Get(), bytes.data(), bytes.size());
    return h;
}

class DibSendTest : public HostTest {
protected:
    // Sends the DIB from a peer; the resulting document, or 0.
    int16_t Send(const std::vector<BYTE>& dib, const DibSourceInfo* info = nullptr)
    {
        // Neither starting value can pass the checks below, so a peer that never ran is noticed.
        int16_t result = -1;
        size_t left = 99;
        // Runs in a task of its own, so the ledger count covers just the sender's blocks. It is
        // taken inside the peer, while GetCurrentTask still names that task.
        RunPeer("TWAIN", [&] {
            result = DibSendToHost(frame_, DibBlock(dib), info);
            left = MemoryLedgerCount(GetCurrentTask());
        });
        // Holds for refused DIBs too, since the sender returns 1 once it has dealt with the block.
        EXPECT_EQ(result, 1);
        EXPECT_EQ(left, 0u) << "the DIB is freed in every case";
        int16_t docs[4] = {};
        // Gives 0 unless exactly one document is open, so a test that sends several DIBs must free
        // each document before the next.
        return DocList(docs) == 1 ? docs[0] : int16_t(0);
    }
};

}  // namespace

TEST_F(DibSendTest, DepthsArriveAsTheirImageTypes)
{
    const DibSourceInfo gray{PLUG_PIXEL_GRAY};
    struct Case {
        const char* what;
        DibShape shape;
        const DibSourceInfo* info;
        // The raw type describes the stored pixels and the subtype the original depth. Depths 1
        // and 4 arrive expanded to 8-bit indexes, so both have the raw type IMAGE_INDEXED.
        WORD rawType, subtype;
        UINT paletteEntries;
    };
    const Case cases[] = {
        {"1 bit", {1, 9, 2, 0, 2}, nullptr, IMAGE_INDEXED, IMAGE_BLACK_WHITE, 2},
        {"4 bits", {4, 5, 2, 0, 16}, nullptr, IMAGE_INDEXED, IMAGE_INDEXED16, 16},
        {"8 bits", {8, 4, 3, 0, 256}, nullptr, IMAGE_INDEXED, IMAGE_INDEXED, 256},
        {"8 bits gray", {8, 4, 3, 0, 256}, &gray, IMAGE_GRAY, IMAGE_GRAY, 0},
        {"24 bits", {24, 3, 2, 0, 0}, nullptr, IMAGE_RGB, IMAGE_RGB, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int16_t doc = Send(MakeDib(c.shape), c.info);
        ASSERT_GT(doc, 0);
        DocScope d(doc);
        EXPECT_EQ(d->imageType, c.rawType);
        EXPECT_EQ(d->subtype, c.subtype);
        // Asking for zero entries with a null buffer returns the palette's size.
        EXPECT_EQ(d->palette ? GetPaletteEntries(d->palette, 0, 0, nullptr) : 0u, c.paletteEntries);
        if (c.paletteEntries) {
            PALETTEENTRY e{};
            // Entry 1 was written as blue 1, green 254, red 0 by MakeDib; reading it back checks
            // the channel order in DibPalette.
            GetPaletteEntries(d->palette, 1, 1, &e);
            EXPECT_EQ(e.peRed, 0) << "the table's blue, green, red become red, green, blue";
            EXPECT_EQ(e.peGreen, 254);
            EXPECT_EQ(e.peBlue, 1);
        }
        DocFree(doc);
    }
}

TEST_F(DibSendTest, RowsAreTurnedTopDownAndConverted)
{
    // The expected bytes follow from MakeDib. At 24 bits stored row 2 begins 0x20, 0x21, 0x22 and
    // is reversed to 0x22, 0x21, 0x20. At 4 bits stored row 1 is 0x10, 0x11, giving 1, 0, 1, 1. At
    // 1 bit 0x10 sets pixel 3 alone.
    struct Case {
        const char* what;
        DibShape shape;
        int16_t editorRow;
        std::vector<BYTE> expected;  // the start of that editor row
    };
    // Stored row r holds bytes r * 16 + b; the last stored row is editor row 0.
    const Case cases[] = {
        {"24 bits swap to R, G, B", {24, 2, 3, 0, 0}, 0, {0x22, 0x21, 0x20, 0x25, 0x24, 0x23}},
        {"8 bits copied", {8, 4, 3}, 2, {0x00, 0x01, 0x02, 0x03}},
        {"4 bits high nibble first", {4, 4, 2, 0, 16}, 0, {0x1, 0x0, 0x1, 0x1}},
        {"1 bit most significant first", {1, 8, 2, 0, 2}, 1, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"1 bit of row 1", {1, 8, 2, 0, 2}, 0, {0, 0, 0, 1, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int16_t doc = Send(MakeDib(c.shape));
        ASSERT_GT(doc, 0);
        int16_t image = 0;
        {
            // Just the image number is taken, so the document scope closes before the rows are
            // opened.
            DocScope d(doc);
            image = d->image;
        }
        RowScope rows(image, c.editorRow, ROW_READ);
        auto row = rows.Next();
        ASSERT_FALSE(row.empty());
        // Compares the start of the row alone, since the editor's row may be longer than the
        // listed bytes.
        EXPECT_EQ(std::vector<BYTE>(row.begin(), row.begin() + c.expected.size()), c.expected);
        // Ended explicitly because the scope object lives on past the DocFree below.
        rows.End();
        DocFree(doc);
    }
}

TEST_F(DibSendTest, ResolutionFromPixelsPerMetre)
{
    // 10000 * 254 / 10000 is 254, and 11811 gives 299.9994, cut to 299. A value of 30 comes out as
    // 0 and 2000000000 as 50800000, both out of range, so the test screen's 96 is used.
    struct Case {
        LONG pelsPerMeter;
        int16_t dpi;
    };
    // 0, and values whose dpi falls outside 1..32767, take the screen's.
    const Case cases[] = {{10000, 254}, {11811, 299}, {0, 96}, {30, 96}, {2000000000, 96}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pelsPerMeter);
        DibShape s;
        s.pelsPerMeter = c.pelsPerMeter;
        const int16_t doc = Send(MakeDib(s));
        ASSERT_GT(doc, 0);
        {
            DocScope d(doc);
            EXPECT_EQ(d->xResolution, c.dpi);
        }
        DocFree(doc);
    }
}

TEST_F(DibSendTest, BadHeadersShowString64AndMakeNothing)
{
    struct Case {
        const char* what;
        DibShape shape;
    };
    // Each shape breaks one rule of DibCheckHeader: 12 image bytes are needed but 4 declared, 17
    // colours exceed the 16 of a 4-bit DIB, and a table of 16 entries leaves 116 bytes where the
    // pixels should start at 1064. The cut block has 1056 bytes of the 1076 needed.
    const Case cases[] = {
        {"size image too small", {8, 4, 3, 0, 256, 0, 4}},
        {"compressed", {8, 4, 3, 0, 256, 0, 0, BI_RLE8}},
        {"16 bits", {16, 4, 3, 0, 0}},
        {"more colours than bits", {4, 4, 3, 17, 17}},
        {"core header", {8, 4, 3, 0, 256, 0, 0, BI_RGB, 12}},
        {"data beyond the block", {8, 4, 3, 0, 256, 0, 0, BI_RGB, 40, 20}},  // past the 16-byte rounding
        {"no room for the table", {8, 4, 3, 0, 16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case so that the count of one box below refers to this case alone.
        MsgBoxScriptClear();
        MsgBoxScriptStrict(true);
        EXPECT_EQ(Send(MakeDib(c.shape)), 0);
        EXPECT_EQ(BufferCount(), 0);
        EXPECT_EQ(MsgBoxRecords().size(), 1u);
        // The check comes before the create request, so a refused header must leave the frame's
        // log empty.
        EXPECT_TRUE(FrameLog().commands.empty()) << "nothing is asked of the editor";
        FrameLog().commands.clear();
    }
}

TEST(DibHeader, PixelsOfAnEightBitDibStart1024BytesAfterTheHeader)
{
    // The default shape has clrUsed 0 at 8 bits, so the check must supply the full 256 entries of
    // 4 bytes itself.
    const std::vector<BYTE> dib = MakeDib(DibShape{});
    DibLayout d{};
    ASSERT_TRUE(DibCheckHeader(dib.data(), DWORD(dib.size()), &d));
    EXPECT_EQ(d.pixelOffset, 40u + 1024u);
    EXPECT_EQ(d.colors, 256);
    EXPECT_EQ(d.rowBytes, 4u);
    // One byte short of a header, so the size is refused before any field is read.
    EXPECT_FALSE(DibCheckHeader(dib.data(), 39, &d));
}
