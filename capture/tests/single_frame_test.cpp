// Single frames: the 5-5-5 widening, the frame sender into the editor (a
// test frame that serves the helper protocol as the editor does) and the
// clipboard copy read back.
#include <cstring>
#include <vector>

#include "capture.h"
#include "editor/helper/tests/host_fixture.h"
#include "gdi/gdi.h"
#include "plugins/common/common.h"

namespace {

using namespace filmgrab;
using namespace fotrel;

// A frame of the given depth whose bits live in a global block, as the
// view's grab buffer does. 16-bit pixel (x, y) is the word x * 0x421 + y * 0x1F;
// 8-bit pixel is x + 10 * y.
class Frame {
public:
    Frame(WORD bits, LONG width, LONG height)
    {
        // Rows are padded to 4 bytes: three 16-bit pixels give (48 + 31) / 32 * 4 = 8 bytes. The
        // height given here must be positive, as it sizes the block; a top-down frame is made by
        // changing the header's sign afterwards.
        const DWORD row = DWORD((width * bits + 31) / 32 * 4);
        block_ = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, row * height + 10);
        BYTE* p = static_cast<BYTE*>(GlobalLock(block_));
        for (LONG y = 0; y < height; ++y)
            for (LONG x = 0; x < width; ++x) {
                if (bits == 16) {
                    // The pixel value uses 15 bits, and the unused top bit is set on purpose. Wide
                    // masks it off, so a conversion that lets it leak into red fails the
                    // comparison.
                    const WORD w = WORD((x * 0x421 + y * 0x1F) & 0x7FFF) | 0x8000;
                    p[y * row + 2 * x] = BYTE(w);
                    p[y * row + 2 * x + 1] = BYTE(w >> 8);
                } else {
                    p[y * row + x] = BYTE(x + 10 * y);
                }
            }
        // The block stays locked until the destructor, which keeps this pointer valid for the
        // whole life of the view.
        view.frameBits = p;
        // A 5-5-5 frame has depth 15 here while its header says 16 bits, so the two fields differ
        // for 16-bit frames and agree for 8-bit ones.
        view.frameDepth = bits == 16 ? 15 : bits;
        view.header.biSize = sizeof(BITMAPINFOHEADER);
        view.header.biWidth = width;
        view.header.biHeight = height;
        view.header.biPlanes = 1;
        view.header.biBitCount = bits;
        view.header.biSizeImage = 12345;   // whatever the header says comes back unchanged
        if (bits == 8) {
            // Room for the 4 bytes of version and count plus 256 entries of 4 bytes, 1028 in all.
            // Entry i is (i, 255 - i, 7), so a swapped channel or a shifted index shows up.
            paletteBlock_ = GlobalAlloc(GMEM_MOVEABLE, 1032);
            view.palette = static_cast<LOGPALETTE*>(GlobalLock(paletteBlock_));
            view.palette->palVersion = 0x300;
            view.palette->palNumEntries = 256;
            for (int i = 0; i < 256; ++i) view.palette->palPalEntry[i] = PALETTEENTRY{BYTE(i), BYTE(255 - i), 7, 0};
        }
    }
    ~Frame()
    {
        GlobalUnlock(block_);
        GlobalFree(block_);
        if (paletteBlock_) {
            GlobalUnlock(paletteBlock_);
            GlobalFree(paletteBlock_);
        }
    }
    // The 24-bit bytes of a 16-bit pixel, blue first.
    static void Wide(LONG x, LONG y, BYTE out[3])
    {
        // Each 5-bit field moves to the top of its byte and the low three bits stay 0. For pixel
        // (2, 1) the word is 0x842 + 0x1F = 0x861, with red 2, green 3 and blue 1, so the bytes
        // are 8, 24, 16.
        const unsigned w = unsigned(x * 0x421 + y * 0x1F) & 0x7FFF;
        out[0] = BYTE((w << 3) & 0xF8);
        out[1] = BYTE((w >> 2) & 0xF8);
        out[2] = BYTE((w >> 7) & 0xF8);
    }
    FrameView view{};

private:
    HGLOBAL block_{};
    HGLOBAL paletteBlock_{};
};

class SingleFrameTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        // The state is replaced after the host fixture is up, because the next line needs the
        // frame window, and again before that fixture goes, so no test leaves its handles to the
        // next.
        Cap() = filmgrab::ShellState{};
        Cap().frameWindow = frame_;
    }
    void TearDown() override
    {
        Cap() = filmgrab::ShellState{};
        HostTest::TearDown();
    }
    // Sends the frame from a peer task with the progress around it, as the command does.
    int16_t Send(FrameView* view)
    {
        // The start value is neither of the results the tests expect, 1 and -1, so a peer that
        // never reaches the send is noticed.
        int16_t result = -9;
        RunPeer("FILMGRAB", [&] {
            plugcommon::HostReqProgressBegin(frame_, "Receiving image...", WORD(view->header.biHeight), TRUE);
            result = CapXferSendFrame(frame_, view, nullptr);
            plugcommon::HostReqProgressEnd(frame_);
        });
        return result;
    }
    // Gives 0 unless exactly one document is open, so the callers' check for a value above 0 also
    // catches a transfer that made two.
    static int16_t OnlyDoc()
    {
        int16_t docs[4] = {};
        return DocList(docs) == 1 ? docs[0] : int16_t(0);
    }
};

TEST_F(SingleFrameTest, Rgb555WidensEveryRowAtItsPaddedPlace)
{
    // The widths cover different paddings of a 24-bit row: 3 bytes in 4, 9 in 12, 12 in 12 and 15
    // in 16, which is 1, 3, 0 and 1 bytes of filling.
    for (LONG width : {1L, 3L, 4L, 5L}) {
        SCOPED_TRACE(width);
        Frame f(16, width, 3);
        BYTE* own = f.view.frameBits;
        // The conversion returns a new locked block and points frameBits into it. The test has to
        // unlock and free that block itself; the original one is still held by the Frame and goes
        // with its destructor.
        const HGLOBAL wide = CapXferRgb555To24(&f.view);
        ASSERT_TRUE(wide);
        const DWORD row = DWORD((width * 3 + 3) / 4 * 4);
        EXPECT_GE(GlobalSize(wide), row * 3);
        EXPECT_NE(f.view.frameBits, own);
        for (LONG y = 0; y < 3; ++y) {
            for (LONG x = 0; x < width; ++x) {
                BYTE want[3];
                Frame::Wide(x, y, want);
                EXPECT_EQ(std::memcmp(f.view.frameBits + y * row + 3 * x, want, 3), 0) << x << "," << y;
            }
            for (DWORD b = DWORD(width) * 3; b < row; ++b) EXPECT_EQ(f.view.frameBits[y * row + b], 0);
        }
        GlobalUnlock(wide);
        GlobalFree(wide);
    }
}

TEST_F(SingleFrameTest, SixteenBitFrameArrivesAsRgbWithTheHeaderKept)
{
    Frame f(16, 3, 2);   // odd width: 8-byte 16-bit rows, 12-byte 24-bit rows
    BYTE* own = f.view.frameBits;
    // Taken before the send, because the 24-bit transfer needs other values in the header for a
    // while; the caller must get its own back, including the deliberately odd image size.
    const BITMAPINFOHEADER before = f.view.header;
    ASSERT_EQ(Send(&f.view), 1);
    EXPECT_EQ(std::memcmp(&f.view.header, &before, sizeof before), 0) << "bit count and image size restored";
    EXPECT_EQ(f.view.frameBits, own);
    const int16_t doc = OnlyDoc();
    ASSERT_GT(doc, 0);
    int16_t image = 0;
    {
        // The inner scope lets go of the document before its rows are opened and before DocFree;
        // the image id is carried out in a variable.
        DocScope d(doc);
        EXPECT_EQ(d->imageType, IMAGE_RGB);
        EXPECT_EQ(d->xResolution, 96) << "no pixels per metre: the screen's";
        image = d->image;
    }
    // Editor row 0 is the top: the last stored row.
    for (int16_t editorRow = 0; editorRow < 2; ++editorRow) {
        RowScope rows(image, editorRow, ROW_READ);
        auto row = rows.Next();
        ASSERT_GE(row.size(), 9u);
        for (LONG x = 0; x < 3; ++x) {
            BYTE bgr[3];
            // The picture has two rows, so editor row 0 is stored row 1 and editor row 1 is stored
            // row 0.
            Frame::Wide(x, 1 - editorRow, bgr);
            // The DIB stores blue first and the editor red first, hence the crossed indices.
            EXPECT_EQ(row[3 * x], bgr[2]);
            EXPECT_EQ(row[3 * x + 1], bgr[1]);
            EXPECT_EQ(row[3 * x + 2], bgr[0]);
            for (int c = 0; c < 3; ++c) EXPECT_EQ(row[3 * x + c] & 7, 0);
        }
        rows.End();
    }
    DocFree(doc);
}

TEST_F(SingleFrameTest, EightBitFrameArrivesIndexedWithItsPaletteAndResolution)
{
    // Stored row 0 is the bottom row, or the top one in a top-down frame.
    for (const LONG height : {2L, -2L}) {
        SCOPED_TRACE(height);
        Frame f(8, 5, 2);
        // The stored bytes are the same in both passes; just the sign of the height changes, and
        // with it which row is the top.
        f.view.header.biHeight = height;
        // 10000 pixels per metre times 0.0254 metres per inch is 254 per inch.
        f.view.header.biXPelsPerMeter = 10000;
        ASSERT_EQ(Send(&f.view), 1);
        const int16_t doc = OnlyDoc();
        ASSERT_GT(doc, 0);
        int16_t image = 0;
        {
            DocScope d(doc);
            EXPECT_EQ(d->imageType, IMAGE_INDEXED);
            EXPECT_EQ(d->xResolution, 254);
            ASSERT_TRUE(d->palette);
            PALETTEENTRY e{};
            GetPaletteEntries(d->palette, 3, 1, &e);
            EXPECT_EQ(e.peRed, 3);
            EXPECT_EQ(e.peGreen, 252);
            EXPECT_EQ(e.peBlue, 7);
            image = d->image;
        }
        RowScope rows(image, 0, ROW_READ);
        auto row = rows.Next();
        ASSERT_GE(row.size(), 5u);
        // With height 2 the top is stored row 1, whose pixels start at 10 * 1 = 10; with height -2
        // it is stored row 0, starting at 0.
        const BYTE top = height > 0 ? 10 : 0;
        EXPECT_EQ(std::vector<BYTE>(row.begin(), row.begin() + 5),
                  (std::vector<BYTE>{top, BYTE(top + 1), BYTE(top + 2), BYTE(top + 3), BYTE(top + 4)}));
        rows.End();
        DocFree(doc);
    }
}

TEST_F(SingleFrameTest, EscDuringTheTransferLeavesNoDocument)
{
    Frame f(16, 4, 6);
    const BITMAPINFOHEADER before = f.view.header;
    // The Esc comes while the six rows are still being sent, so a document has to be given up
    // halfway, with result -1 and the header restored all the same.
    FrameLog().stepsBeforeEsc = 2;
    EXPECT_EQ(Send(&f.view), -1);
    EXPECT_EQ(DocCount(), 0);
    EXPECT_EQ(std::memcmp(&f.view.header, &before, sizeof before), 0);
}

TEST_F(SingleFrameTest, ClipboardHoldsA24BitDibOrAnEightBitOneWithItsPalette)
{
    struct Case {
        WORD bits;
        WORD dibBits;
        DWORD tableBytes;
        bool palette;
    };
    for (const Case c : {Case{16, 24, 0, false}, Case{8, 8, 1024, true}}) {
        SCOPED_TRACE(c.bits);
        Frame f(c.bits, 3, 2);
        const BITMAPINFOHEADER before = f.view.header;
        ASSERT_EQ(CapFrameToClipboard(&f.view), 1);
        EXPECT_EQ(std::memcmp(&f.view.header, &before, sizeof before), 0);
        // A second task reads the clipboard back.
        BITMAPINFOHEADER got{};
        std::vector<BYTE> pixels;
        bool hasPalette = false;
        RunPeer("READER", [&] {
            if (!OpenClipboard(HWND{})) return;
            const HANDLE h = GetClipboardData(CF_DIB);
            hasPalette = bool(GetClipboardData(CF_PALETTE));
            if (h) {
                const HGLOBAL g = HGLOBAL(h.value);
                const BYTE* p = static_cast<const BYTE*>(GlobalLock(g));
                std::memcpy(&got, p, sizeof got);
                // The colour table lies between header and pixels: 1024 bytes for the 8-bit DIB,
                // none for the 24-bit one. The length comes from biSizeImage, so the size check
                // below also proves that the 12345 of the source header was not copied along.
                pixels.assign(p + sizeof got + c.tableBytes, p + sizeof got + c.tableBytes + got.biSizeImage);
                GlobalUnlock(g);
            }
            CloseClipboard();
        });
        EXPECT_EQ(got.biBitCount, c.dibBits);
        EXPECT_EQ(got.biWidth, 3);
        EXPECT_EQ(got.biHeight, 2);
        EXPECT_EQ(hasPalette, c.palette);
        // Three pixels take 12 bytes at 24 bits and 4 bytes at 8 bits.
        const DWORD row = DWORD((3 * c.dibBits + 31) / 32 * 4);
        ASSERT_EQ(pixels.size(), row * 2);
        if (c.bits == 16) {
            BYTE want[3];
            // Pixel (2, 1) is checked because it is the last of the last row and so depends on the
            // row length: byte 12 + 6 = 18 of the 24-bit DIB, byte 4 + 2 = 6 of the 8-bit one,
            // where its value is 2 + 10 * 1 = 12.
            Frame::Wide(2, 1, want);
            EXPECT_EQ(std::memcmp(&pixels[row + 6], want, 3), 0);
        } else {
            EXPECT_EQ(pixels[row + 2], 12);
        }
    }
}

}  // namespace
