// FRGRAB's captures at every display depth, compared with the screen they
// were read from: the active window, the whole screen, a window partly off
// the screen; Esc during the transfer.
#include <string>

#include "frgrab_fixture.h"

using namespace fotrel;

namespace {

class CaptureTest : public FrgrabTest, public testing::WithParamInterface<int> {
protected:
    void Configure(DesktopConfig& config) override { config.depth = GetParam(); }

    // The colour the document holds at (x, y), as the screen showed it.
    COLORREF DocPixel(int16_t doc, int32_t x, int32_t y)
    {
        DocScope d(doc);
        const WORD bits = WORD(BufGetInfo(d->image, BI_BITS));
        RowScope rows(d->image, int16_t(y), ROW_READ);
        const auto row = rows.Next();
        if (row.empty()) return 0xFFFFFFFF;
        if (bits == 24) return RGB(row[3 * x], row[3 * x + 1], row[3 * x + 2]);
        const BYTE v = row[x];
        switch (GetParam()) {
            case 1:
                return v ? RGB(255, 255, 255) : RGB(0, 0, 0);
            case 4:
                return ScreenVisibleColor(v);  // the display's own colour numbers
            default: {
                PALETTEENTRY e{};
                if (!d->palette || GetPaletteEntries(d->palette, v, 1, &e) != 1) return 0xFFFFFFFF;
                return RGB(e.peRed, e.peGreen, e.peBlue);
            }
        }
    }

    // Every pixel of the document against the screen's rectangle at (left, top).
    void ExpectScreen(int16_t doc, int16_t left, int16_t top, int32_t width, int32_t height)
    {
        int wrong = 0;
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                const COLORREF want = ScreenPixel(int16_t(left + x), int16_t(top + y));
                const COLORREF got = DocPixel(doc, x, y);
                if (want == got) continue;
                if (++wrong <= 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << got << ", screen "
                                  << want;
            }
        EXPECT_EQ(wrong, 0);
    }

    struct Expect {
        int16_t type, subtype;
    };
    Expect ExpectedType() const
    {
        switch (GetParam()) {
            case 1:
                return {IMAGE_INDEXED, IMAGE_BLACK_WHITE};
            case 4:
                return {IMAGE_INDEXED, IMAGE_SCREEN16};
            case 8:
                return {IMAGE_INDEXED, IMAGE_INDEXED};
            default:
                return {IMAGE_RGB, IMAGE_RGB};
        }
    }
};

}  // namespace

TEST_P(CaptureTest, TheActiveWindowAndTheScreenArriveAsTheyWereShown)
{
    StartFromEditor();
    const HWND target = PatternWindow(120, 90, 210, 130);
    RECT r{};
    GetWindowRect(target, &r);
    HotKey();
    std::vector<int16_t> docs = Docs();
    ASSERT_EQ(docs.size(), 1u) << "region 0: the active window";
    {
        DocScope d(docs[0]);
        EXPECT_EQ(BufGetInfo(d->image, BI_WIDTH), r.right - r.left);
        EXPECT_EQ(BufGetInfo(d->image, BI_HEIGHT), r.bottom - r.top);
        EXPECT_EQ(d->imageType, ExpectedType().type);
        EXPECT_EQ(d->subtype, ExpectedType().subtype);
        EXPECT_EQ(d->xResolution, GetDeviceCaps(GetDC(HWND{}), LOGPIXELSX));
        if (GetParam() == 8) {
            ASSERT_TRUE(d->palette);
            EXPECT_EQ(GetPaletteEntries(d->palette, 0, 0, nullptr), 256u) << "the system palette";
        }
    }
    // The editor came to the front with its new image: the target goes
    // back on top, active as it was when captured.
    SetActiveWindow(target);
    Settle();
    ExpectScreen(docs[0], r.left, r.top, r.right - r.left, r.bottom - r.top);
    EXPECT_TRUE(MsgBoxRecords().empty());

    // The whole screen, as it is now: a screenshot of it.
    ChooseRegion(frgrab::REGION_SCREEN);
    SetActiveWindow(target);
    Settle();
    HotKey();
    docs = Docs();
    ASSERT_EQ(docs.size(), 2u);
    const int16_t w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    {
        DocScope d(docs[1]);
        EXPECT_EQ(BufGetInfo(d->image, BI_WIDTH), w);
        EXPECT_EQ(BufGetInfo(d->image, BI_HEIGHT), h);
    }
    // The editor's new window covers part of the screen since; the target's
    // rectangle is compared where nothing covers it.
    const HWND over = GetWindow(mdi_, GW_CHILD);
    if (over) ShowWindow(over, SW_HIDE);
    ShowWindow(frame_, SW_HIDE);
    Settle();
    ExpectScreen(docs[1], 0, 0, w, 60);
    EXPECT_EQ(HostPendingImageCount(), 0);
    EXPECT_EQ(MemoryLedgerCount(GetWindowTask(Panel())), 0u);
}

INSTANTIATE_TEST_SUITE_P(Depths, CaptureTest, testing::Values(1, 4, 8, 16, 24),
                         [](const testing::TestParamInfo<int>& p) {
                             return std::to_string(p.param) + "bit";
                         });

TEST_F(FrgrabTest, AWindowPartlyOffTheScreenIsCapturedFromTheEdge)
{
    StartFromEditor();
    const HWND target = PatternWindow(-50, -20, 200, 120);
    HotKey();
    const std::vector<int16_t> docs = Docs();
    ASSERT_EQ(docs.size(), 1u);
    RECT r{};
    GetWindowRect(target, &r);
    SetActiveWindow(target);
    Settle();
    DocScope d(docs[0]);
    EXPECT_EQ(BufGetInfo(d->image, BI_WIDTH), r.right);
    EXPECT_EQ(BufGetInfo(d->image, BI_HEIGHT), r.bottom);
    RowScope rows(d->image, 0, ROW_READ);
    const auto row = rows.Next();
    ASSERT_FALSE(row.empty());
    const COLORREF first = ScreenPixel(0, 0);
    EXPECT_EQ(RGB(row[0], row[1], row[2]), first);
}

TEST_F(FrgrabTest, EscDuringTheTransferRemovesTheHalfImage)
{
    StartFromEditor();
    PatternWindow(100, 100, 150, 100);
    FrameLog().stepsBeforeEsc = 5;
    HotKey();
    EXPECT_TRUE(Docs().empty());
    EXPECT_EQ(BufferCount(), 0);
    EXPECT_EQ(HostPendingImageCount(), 0);
    EXPECT_TRUE(MsgBoxRecords().empty()) << "an abort is no failure";
    const auto& seen = FrameLog().commands;
    EXPECT_EQ(std::count(seen.begin(), seen.end(), HOSTCMD_DISCARD_IMAGE), 1);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), HOSTCMD_FINISH_IMAGE), 0);
}

// The capture is the screen as it was when the hot key was pressed: what
// the editor draws while the rows arrive (its progress meter, here a fill
// over the whole target at every request) never gets into the picture.
TEST_F(FrgrabTest, TheCaptureIsTheScreenAsItWasBeforeTheTransfer)
{
    StartFromEditor();
    const HWND target = PatternWindow(60, 40, 160, 110);
    RECT r{};
    GetWindowRect(target, &r);
    const int16_t width = int16_t(r.right - r.left), height = int16_t(r.bottom - r.top);
    std::vector<COLORREF> before;
    for (int16_t y = 0; y < height; ++y)
        for (int16_t x = 0; x < width; ++x) before.push_back(ScreenPixel(int16_t(r.left + x), int16_t(r.top + y)));
    FrameLog().onCommand = [r] {
        const HDC screen = GetDC(HWND{});
        const HBRUSH magenta = CreateSolidBrush(RGB(255, 0, 255));
        FillRect(screen, &r, magenta);
        DeleteObject(magenta);
        ReleaseDC(HWND{}, screen);
    };
    HotKey();
    FrameLog().onCommand = nullptr;
    const std::vector<int16_t> docs = Docs();
    ASSERT_EQ(docs.size(), 1u);
    DocScope d(docs[0]);
    ASSERT_EQ(BufGetInfo(d->image, BI_WIDTH), width);
    ASSERT_EQ(BufGetInfo(d->image, BI_HEIGHT), height);
    int wrong = 0;
    RowScope rows(d->image, 0, ROW_READ);
    for (int16_t y = 0; y < height; ++y) {
        const auto row = rows.Next();
        ASSERT_FALSE(row.empty());
        for (int16_t x = 0; x < width; ++x) {
            const COLORREF got = RGB(row[3 * x], row[3 * x + 1], row[3 * x + 2]);
            if (got != before[size_t(y) * width + x] && ++wrong <= 3)
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << got;
        }
    }
    EXPECT_EQ(wrong, 0);
}
