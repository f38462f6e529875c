// The live scan preview: when it is refused, its palette, the rows it
// paints at its reduction factor, and the colours put back at its end.
#include "editor/tools/tools.h"
#include "host_fixture.h"
#include "peer.h"

using namespace fotrel;

namespace {

class ScanPreviewTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        Shell().showScanning = true;
        ShowWindow(frame_, SW_SHOWNORMAL);
    }
    // HOSTCMD_SCAN_BEGIN from a helper task: the reply.
    WORD Begin(WORD bits, WORD width, WORD height, WORD type, HPALETTE palette = HPALETTE{})
    {
        WORD reply = 0;
        RunPeer("SCANNER", [&] {
            const HGLOBAL block = peer::Block(IMAGE_DESC_BYTES);
            auto* d = static_cast<ImageDescRecord*>(GlobalLock(block));
            d->header.bitsPerPixel = bits;
            d->header.width = width;
            d->header.height = height;
            d->header.planes = 1;
            d->imageType = type;
            d->palette = palette;
            reply = WORD(Request(HOSTCMD_SCAN_BEGIN, reinterpret_cast<LPARAM>(d)));
            GlobalUnlock(block);
            GlobalFree(block);
        });
        return reply;
    }
    void Row(HWND preview, WORD row, BYTE value, WORD bytes)
    {
        RunPeer("SCANNER", [&] {
            const HGLOBAL pixels = peer::Block(bytes);
            auto* p = static_cast<BYTE*>(GlobalLock(pixels));
            std::memset(p, value, bytes);
            const HGLOBAL record = peer::Block(sizeof(ScanRowRecord));
            auto* r = static_cast<ScanRowRecord*>(GlobalLock(record));
            r->rowIndex = row;
            r->pixels = p;
            GlobalUnlock(record);
            Request(HOSTCMD_SCAN_ROW, MAKELONG(WORD(preview), WORD(record)));
            GlobalFree(record);
            GlobalUnlock(pixels);
            GlobalFree(pixels);
        });
    }
    static WORD PaletteSize(HWND window)
    {
        DocScope rec(ViewGetDoc(window));
        return rec && rec->palette ? WORD(GetPaletteEntries(rec->palette, 0, 0, nullptr)) : WORD(0);
    }
};

}  // namespace

TEST_F(ScanPreviewTest, PreviewIsMadeOnlyWhenItCanShowTheImage)
{
    struct Case {
        const char* what;
        bool showScanning;
        WORD bits, type;
        WORD paletteEntries;  // expected in the document; 0 with a refusal
    };
    const Case cases[] = {
        {"RGB", true, 24, IMAGE_RGB, 0},
        {"16 colours without a palette take the standard 16", true, 8, IMAGE_INDEXED16, 16},
        {"black and white takes 2", true, 8, IMAGE_BLACK_WHITE, 2},
        {"256 colours without a palette are refused", true, 8, IMAGE_INDEXED, 0},
        {"Show Scanning off", false, 24, IMAGE_RGB, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Shell().showScanning = c.showScanning;
        const int16_t docsBefore = DocCount();
        const HWND preview = HWND(Begin(c.bits, 40, 30, c.type));
        const bool made = c.showScanning && !(c.type == IMAGE_INDEXED);
        ASSERT_EQ(bool(preview), made);
        if (!made) {
            EXPECT_EQ(DocCount(), docsBefore);
            continue;
        }
        char title[64] = {};
        GetWindowText(preview, title, sizeof title);
        EXPECT_EQ(std::string(title).rfind("untitled - 1", 0), 0u) << title;
        EXPECT_EQ(Shell().untitledCount, 0) << "the untitled number is not consumed";
        EXPECT_EQ(PaletteSize(preview), c.paletteEntries);
        {
            DocScope rec(ViewGetDoc(preview));
            EXPECT_EQ(rec->xResolution, 180);
            EXPECT_EQ(rec->yResolution, 180);
        }
        EXPECT_EQ(ScanPreviewCount(), 1);
        Request(HOSTCMD_SCAN_END, MAKELONG(WORD(preview), 0));
        Pump();
        EXPECT_FALSE(IsWindow(preview));
        EXPECT_EQ(ScanPreviewCount(), 0);
    }
}

TEST_F(ScanPreviewTest, WideScanIsReducedToFitTheWorkspace)
{
    // 1500 pixels across a 600-pixel workspace: a factor of 3; rows of any
    // index are taken (and those between the factor's skipped) without harm.
    const HWND preview = HWND(Begin(8, 1500, 60, IMAGE_GRAY));
    ASSERT_TRUE(preview);
    EXPECT_EQ(ViewGetInfo(preview, VI_ZOOM_FACTOR), 3);
    for (const WORD row : {WORD(0), WORD(3), WORD(4), WORD(59), WORD(60), WORD(65535)})
        Row(preview, row, 0, 1500);
    EXPECT_TRUE(IsWindow(preview));
    Request(HOSTCMD_SCAN_END, MAKELONG(WORD(preview), 0));
    EXPECT_EQ(ScanPreviewCount(), 0);
}

TEST_F(ScanPreviewTest, EndPutsTheColoursBackEvenWhenTheUserClosedThePreview)
{
    PaintColors().foreground = RGB(1, 2, 3);
    PaintColors().background = RGB(4, 5, 6);
    const HWND preview = HWND(Begin(24, 40, 30, IMAGE_RGB));
    ASSERT_TRUE(preview);
    PaintColors().foreground = RGB(9, 9, 9);
    PaintColors().background = RGB(8, 8, 8);
    SendMessage(preview, WM_CLOSE, 0, 0);
    Pump();
    ASSERT_FALSE(IsWindow(preview));
    Request(HOSTCMD_SCAN_END, MAKELONG(WORD(preview), 0));
    EXPECT_EQ(PaintColors().foreground, RGB(1, 2, 3));
    EXPECT_EQ(PaintColors().background, RGB(4, 5, 6));
    EXPECT_EQ(ScanPreviewCount(), 0) << "counted off all the same";
}
