// DrawDib on every display class: 8-bit frames with their colours, 5-5-5
// and 24-bit frames, a compressed frame through its decompressor, and stretching.
#include <vector>

#include "desktop_fixture.h"

namespace {

// Each test runs once per display depth: GetParam() is the bit count that Configure puts into the
// desktop before it is made.
class DrawDibTest : public DesktopTest, public testing::WithParamInterface<int> {
protected:
    void Configure(DesktopConfig& config) override { config.depth = GetParam(); }
    void SetUp() override
    {
        DesktopTest::SetUp();
        // A fatal assertion in the base SetUp ends only that function, so without this check the
        // rest would run on a half-made desktop.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(DosFirstStart());
        static const ModuleDesc TEST_MODULE{"DDTEST.EXE", "DDTEST", MODULE_PROGRAM, nullptr, nullptr, nullptr, {},
                                            nullptr, 0};
        ModuleRegisterBuiltin(TEST_MODULE);
        instance_ = ModuleCreateInstance(TEST_MODULE, TestTask());
        ASSERT_TRUE(RegisterTestClass(instance_, DefWindowProc, "DDHost"));
        host_ = CreateWindow("DDHost", "", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, HWND{}, HMENU{}, instance_, nullptr);
        ASSERT_TRUE(host_);
        dd_ = DrawDibOpen();
        ASSERT_TRUE(dd_);
    }
    void TearDown() override
    {
        // dd_ is still null when SetUp stopped early. After the close both counts must be zero, so
        // a handle or decompressor kept open by a draw fails the test here.
        if (dd_) {
            EXPECT_TRUE(DrawDibClose(dd_));
        }
        EXPECT_EQ(DrawDibOpenCount(), 0u);
        EXPECT_EQ(ICOpenCount(), 0u);
        DesktopTest::TearDown();
    }
    // Five bars of 4 pixels: red, green, blue, white, black; 2 rows.
    static const COLORREF* Bars()
    {
        static const COLORREF bars[5] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(255, 255, 255), RGB(0, 0, 0)};
        return bars;
    }
    // Returns the header and colour table as one block and puts the pixels into bitsOut. Both rows
    // are alike, so the bottom-up row order of a DIB makes no difference to the checks.
    std::vector<BYTE> Frame(WORD bits, std::vector<BYTE>* bitsOut)
    {
        // 1024 bytes hold a full table of 256 RGBQUADs, though only five entries are filled.
        std::vector<BYTE> fmt(sizeof(BITMAPINFOHEADER) + 1024);
        auto* h = reinterpret_cast<BITMAPINFOHEADER*>(fmt.data());
        *h = BITMAPINFOHEADER{40, 20, 2, 1, bits, BI_RGB, 0, 0, 0, DWORD(bits == 8 ? 5 : 0), 0};
        // Rows are rounded up to four bytes: 20 pixels give 20, 40 and 60 bytes at 8, 16 and 24
        // bits, so none of these frames has padding.
        const size_t stride = size_t((20 * bits / 8 + 3) / 4 * 4);
        h->biSizeImage = DWORD(stride * 2);
        auto* table = reinterpret_cast<RGBQUAD*>(fmt.data() + 40);
        for (int i = 0; i < 5; ++i) table[i] = RGBQUAD{GetBValue(Bars()[i]), GetGValue(Bars()[i]), GetRValue(Bars()[i]), 0};
        bitsOut->assign(h->biSizeImage, 0);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 20; ++x) {
                const COLORREF c = Bars()[x / 4];
                BYTE* p = bitsOut->data() + size_t(y) * stride;
                if (bits == 8) p[x] = BYTE(x / 4);
                else if (bits == 16) {
                    // Five bits for each colour, with red on top: white becomes 0x7FFF and red
                    // 0x7C00. The low byte is stored first.
                    const WORD v = WORD((GetRValue(c) >> 3) << 10 | (GetGValue(c) >> 3) << 5 | (GetBValue(c) >> 3));
                    p[2 * x] = BYTE(v);
                    p[2 * x + 1] = BYTE(v >> 8);
                } else {
                    p[3 * x] = GetBValue(c);
                    p[3 * x + 1] = GetGValue(c);
                    p[3 * x + 2] = GetRValue(c);
                }
            }
        return fmt;
    }
    void ExpectBars(int x0, int y0, int scale)
    {
        for (int bar = 0; bar < 5; ++bar) {
            const COLORREF want = Bars()[bar];
            // A monochrome display has only black and white to show.
            if (GetParam() == 1 && bar < 3) continue;
            SCOPED_TRACE(testing::Message() << "bar " << bar);
            // Samples the second source pixel of the bar in the second source row, away from the
            // left edge. With scale 3, bar 2 covers x0 + 24 to x0 + 35 and is read at x0 + 27.
            EXPECT_EQ(ScreenPixel(int16_t(x0 + (bar * 4 + 1) * scale), int16_t(y0 + scale)), want);
        }
    }

    HINSTANCE instance_{};
    HWND host_{};
    HDRAWDIB dd_{};
};

TEST_P(DrawDibTest, DrawsEveryDepthAndACompressedFrame)
{
    const HDC dc = GetDC(host_);
    int y = 0;
    // The frames are two rows high and drawn four rows apart, at y 0, 4 and 8, so one depth can't
    // pass on pixels left by another.
    for (WORD bits : {WORD(8), WORD(16), WORD(24)}) {
        SCOPED_TRACE(testing::Message() << bits << "-bit frame");
        std::vector<BYTE> data;
        std::vector<BYTE> fmt = Frame(bits, &data);
        // The sizes of -1 ask for the frame's own width and height, which is why ExpectBars is
        // called with scale 1.
        ASSERT_TRUE(DrawDibBegin(dd_, dc, -1, -1, reinterpret_cast<BITMAPINFOHEADER*>(fmt.data()), -1, -1, 0));
        DrawDibRealize(dd_, dc, FALSE);
        ASSERT_TRUE(DrawDibDraw(dd_, dc, 0, int16_t(y), -1, -1, reinterpret_cast<BITMAPINFOHEADER*>(fmt.data()),
                                data.data(), 0, 0, -1, -1, 0));
        ExpectBars(0, y, 1);
        y += 4;
    }
    // The 8-bit frame stretched three times and RLE-compressed, through the decompressor.
    std::vector<BYTE> data;
    std::vector<BYTE> fmt = Frame(8, &data);
    auto* h = reinterpret_cast<BITMAPINFOHEADER*>(fmt.data());
    const HIC enc = ICLocate(ICTYPE_VIDEO, VideoFourCC('r', 'l', 'e', ' '), h, nullptr, ICMODE_COMPRESS);
    ASSERT_TRUE(enc);
    // The raw frame is only 40 bytes, so 1000 leave ample room for the packed one.
    std::vector<BYTE> outFmt(sizeof(BITMAPINFOHEADER) + 1024), packed(1000);
    auto* oh = reinterpret_cast<BITMAPINFOHEADER*>(outFmt.data());
    // The compressor fills in the output header, which ICCompress and the later draw both need, so
    // this comes first.
    ICSendMessage(enc, ICM_COMPRESS_GET_FORMAT, PtrToLParam(h), PtrToLParam(oh));
    DWORD flags = 0;
    ASSERT_EQ(ICCompress(enc, ICCOMPRESS_KEYFRAME, oh, packed.data(), h, data.data(), nullptr, &flags, 0, 0, 10000,
                         nullptr, nullptr),
              DWORD(ICERR_OK));
    // With the compressor closed, only what the draw itself opens can still count in ICOpenCount
    // at TearDown.
    ICClose(enc);
    // No DrawDibBegin precedes this draw, so it has to take up the new format and size by itself.
    // 60 by 6 is the 20 by 2 frame three times over.
    ASSERT_TRUE(DrawDibDraw(dd_, dc, 100, 20, 60, 6, oh, packed.data(), 0, 0, -1, -1, 0));
    ExpectBars(100, 20, 3);
    DrawDibEnd(dd_);
    ReleaseDC(host_, dc);
}

// The depth also names the case, as in "8bit", so a failure shows its display class.
INSTANTIATE_TEST_SUITE_P(DisplayClasses, DrawDibTest, testing::Values(1, 4, 8, 16, 24),
                         [](const testing::TestParamInfo<int>& i) { return std::to_string(i.param) + "bit"; });

}  // namespace
