// The live display in the test's own task against a driver of the test's
// own: the display format and palette for every frame depth on every
// display depth, the ring that keeps the last seven palettes, the preview
// tick that purges queued ticks only after a good grab, and the three-pass
// scroll ranges of the view; and in the running program, clicks on the live
// picture that freeze it and double clicks that let it run again, a large
// picture scrolled by lines, pages and the thumb, and a YUV driver format
// shown through the live decompressor.
#include <cstring>
#include <string>
#include <vector>

#include "capture.h"
#include "desktop_fixture.h"
#include "kernel/module.h"
#include "shell_fixture.h"

// Two fixtures split the work. LiveDisplayTest stays in the test's own task: its SetUp resets the
// state behind Cap(), enters TestDriver as the driver and opens DrawDib, and the tests then call
// the display functions directly and read the results from that state. LiveClickTest starts the
// program, steers it with messages, scripts and steps of the clock, and judges by pixels and
// state. TestDriver counts grabs in frameRequests and refuses them while failGrabs is set; SetUp
// resets both.
const ResourceSet* ResourceSet_FILMGRAB() noexcept;

using namespace filmgrab;

namespace {

constexpr DWORD VIDEO_IN_ID = 0x104;
int frameRequests = 0;
bool failGrabs = false;

// The driver's current palette: an entry no other source gives.
PALETTEENTRY DriverEntry(int i)
{
    return PALETTEENTRY{BYTE(i), BYTE(255 - i), BYTE(i ^ 0x55), 0};
}
// The movie's colour table.
RGBQUAD MovieEntry(int i)
{
    return RGBQUAD{BYTE(i * 3), BYTE(i * 5), BYTE(i * 7), 0};
}

// Does work for two requests: reading the palette and grabbing a frame. Other messages, a palette
// request without the GET flag among them, get DV_ERR_OK and change nothing.
LRESULT CALLBACK TestDriver(DWORD, HDRVR, UINT message, LPARAM p1, LPARAM p2) noexcept
{
    if (message == DVM_PALETTE && (DWORD(p1) & VIDEO_CONFIGURE_GET)) {
        auto* parms = LParamToPtr<VIDEOCONFIGPARMS>(p2);
        // The loop below writes 256 entries without looking at the size again, so a block that is
        // too short is refused before it is touched.
        if (!parms || parms->dwSize1 < CAPDRV_PALETTE_BYTES) return DV_ERR_SIZEFIELD;
        auto* pal = static_cast<LOGPALETTE*>(parms->lpData1);
        pal->palVersion = 0x300;
        pal->palNumEntries = 256;
        for (int i = 0; i < 256; ++i) pal->palPalEntry[i] = DriverEntry(i);
        return DV_ERR_OK;
    }
    if (message == DVM_FRAME) {
        // Counted before the refusal, so a failed grab shows in the count too: the preview test
        // expects 2 after one good and one failed tick.
        ++frameRequests;
        if (failGrabs) return DV_ERR_NOTSUPPORTED;
        auto* header = LParamToPtr<VIDEOHDR>(p1);
        // The preview test looks for this 0x11 in frameBits[0] to tell that a grabbed frame
        // reached the view.
        std::memset(header->lpData, 0x11, header->dwBufferLength);
        header->dwBytesUsed = header->dwBufferLength;
        return DV_ERR_OK;
    }
    return DV_ERR_OK;
}

LRESULT CALLBACK PlainProc(HWND w, UINT m, WPARAM wp, LPARAM lp) noexcept
{
    return DefWindowProc(w, m, wp, lp);
}

class LiveDisplayTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so it has to be
        // asked for here before anything is built on the desktop.
        if (HasFatalFailure()) return;
        static const ModuleDesc TEST_MODULE{"FGLIVE.EXE", "FGLIVE", MODULE_PROGRAM, nullptr, nullptr, nullptr, {},
                                            ResourceSet_FILMGRAB(), 0};
        ModuleRegisterBuiltin(TEST_MODULE);
        const HINSTANCE instance = ModuleCreateInstance(TEST_MODULE, TestTask());
        ASSERT_TRUE(instance);
        // This assignment clears every field, so it must come before the lines that fill in the
        // instance, the driver and DrawDib.
        Cap() = ShellState{};
        Cap().instance = instance;
        Cap().driverEntry = TestDriver;
        Cap().videoIn = VIDEO_IN_ID;
        Cap().drawDib = DrawDibOpen();
        frameRequests = 0;
        failGrabs = false;
        ASSERT_TRUE(RegisterTestClass(instance, PlainProc, "LiveTestWnd"));
    }
    void TearDown() override
    {
        // Everything is released through handles kept in the state, so the state is cleared after
        // the frees; clearing it first would lose them. The desktop goes last, after the windows
        // and palettes made on it.
        ShellState& s = Cap();
        CapLiveFreeBuffers(&s.liveView);
        MovieClose(&s.openMovie);
        CapPaletteRingFree();
        if (s.drawDib) DrawDibClose(s.drawDib);
        if (s.viewWindow) DestroyWindow(s.viewWindow);
        if (s.frameWindow) DestroyWindow(s.frameWindow);
        Cap() = ShellState{};
        DesktopTest::TearDown();
    }
    static HWND Window(DWORD style, int16_t w, int16_t h)
    {
        const HWND made =
            CreateWindow("LiveTestWnd", "", style, 0, 0, w, h, HWND{}, HMENU{}, Cap().instance, nullptr);
        EXPECT_TRUE(made);
        return made;
    }
    // Live buffers for a frame of the depth, as if on a display of the other.
    static FrameView& Buffers(WORD depth, WORD display)
    {
        FrameView& v = Cap().liveView;
        // Tests call this once per case. The old blocks are freed first because the assignment
        // below would overwrite the pointers to them.
        CapLiveFreeBuffers(&v);
        v = FrameView{};
        v.header = BITMAPINFOHEADER{40, 64, 48, 1, depth, BI_RGB, 0, 0, 0, 0, 0};
        // Rows are padded to whole 4-byte units: 64 pixels of 24 bits are 1536 bits, (1536 + 31) /
        // 32 * 4 = 192 bytes, and 48 rows make 9216.
        v.header.biSizeImage = DWORD((64 * depth + 31) / 32 * 4 * 48);
        EXPECT_EQ(CapLiveAllocBuffers(&v), 1);
        // Set after the allocation, so the case's depth stands whatever the allocation stored
        // there.
        v.displayDepth = display;
        return v;
    }
};

// A 16-colour movie whose colour table block holds more than its count.
void MakeMovie(MovieRecord* m)
{
    m->Format() = BITMAPINFOHEADER{40, 64, 48, 1, 8, BI_RGB, 64 * 48, 0, 0, 16, 0};
    m->colorTable = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 256 * sizeof(RGBQUAD));
    auto* t = static_cast<RGBQUAD*>(GlobalLock(m->colorTable));
    // Entries past the count of 16 get real colours too, so copying too many would show: entry 16
    // is blue 48, green 80, red 112, where the test expects zeros.
    for (int i = 0; i < 256; ++i) t[i] = MovieEntry(i);
    GlobalUnlock(m->colorTable);
}

// One call of CapLiveSetFormat per case must leave the palette block and the display format's
// colour table with the same colours. In the table, 8-bit frames take them from the movie when
// there is one, else from the driver; deeper frames take the fixed 3-3-2 palette on 4-bit and
// 8-bit displays and zeros elsewhere. Displays of 16 bits and more also get a GDI palette through
// the ring, which DrawDib must then hold.
TEST_F(LiveDisplayTest, DisplayFormatAndPaletteByFrameDepthAndDisplayDepth)
{
    ShellState& s = Cap();
    MakeMovie(&s.openMovie);
    enum Source { NONE, MOVIE, DRIVER, FIXED };
    struct Case {
        WORD depth;
        bool withMovie;
        WORD display;
        Source palette;   // what fills the palette block
        bool colours256;  // the formats' colour counts become 256
        bool gdiPalette;  // handed to DrawDib through the ring; else DrawDibBegin
    };
    const Case cases[] = {
        {8, true, 4, MOVIE, true, false},     {8, true, 8, MOVIE, true, false},
        {8, true, 16, MOVIE, true, true},     {8, true, 24, MOVIE, true, true},
        {8, false, 1, DRIVER, true, false},   {8, false, 8, DRIVER, true, false},
        {8, false, 24, DRIVER, true, true},   {16, false, 1, NONE, false, false},
        {16, false, 4, FIXED, false, false},  {16, false, 8, FIXED, false, false},
        {16, false, 16, NONE, true, true},    {16, false, 24, NONE, true, true},
        {24, false, 4, FIXED, false, false},  {24, false, 8, FIXED, false, false},
        {24, false, 16, NONE, true, true},    {24, false, 24, NONE, true, true},
    };
    // LOGPALETTE declares a single entry, so room for all 256 is allocated by size. These are the
    // colours expected in the FIXED cases.
    LOGPALETTE* fixed = static_cast<LOGPALETTE*>(std::calloc(1, CAPDRV_PALETTE_BYTES));
    PalDefault332(fixed, nullptr);
    for (const Case& c : cases) {
        const std::string what =
            std::to_string(c.depth) + "-bit frame" + (c.withMovie ? " of a movie" : "") + " on a " +
            std::to_string(c.display) + "-bit display";
        // Each case begins with an empty ring and no palette in DrawDib. A handle left by the case
        // before could otherwise pass for this one's result, and paletteNext would not start from
        // 0.
        CapPaletteRingFree();
        DrawDibSetPalette(s.drawDib, HPALETTE{});
        FrameView& v = Buffers(c.depth, c.display);
        // Copied before the call, because CapLiveSetFormat writes to v.header: in the colours256
        // cases its biClrUsed goes from 0 to 256.
        const BITMAPINFOHEADER frame = v.header;
        CapLiveSetFormat(&v, c.withMovie ? &s.openMovie : nullptr);

        EXPECT_EQ(v.palette->palVersion, 0x300) << what;
        EXPECT_EQ(v.palette->palNumEntries, 256) << what;
        for (int i = 0; i < 256; ++i) {
            // Stays zero where no source gives a colour, which covers the NONE cases and entries
            // 16 to 255 of the movie.
            PALETTEENTRY want{};
            if (c.palette == MOVIE && i < 16) want = {MovieEntry(i).rgbRed, MovieEntry(i).rgbGreen, MovieEntry(i).rgbBlue, 0};
            if (c.palette == DRIVER) want = DriverEntry(i);
            if (c.palette == FIXED) want = fixed->palPalEntry[i];
            const PALETTEENTRY& e = v.palette->palPalEntry[i];
            ASSERT_TRUE(e.peRed == want.peRed && e.peGreen == want.peGreen && e.peBlue == want.peBlue)
                << what << ": palette entry " << i;
            // A colour-table entry stores blue first and a palette entry red first, so the two are
            // compared field by field.
            const RGBQUAD& q = v.displayFormat->bmiColors[i];
            ASSERT_TRUE(q.rgbBlue == want.peBlue && q.rgbGreen == want.peGreen && q.rgbRed == want.peRed &&
                        q.rgbReserved == 0)
                << what << ": colour-table entry " << i;
        }
        if (c.palette == FIXED) {
            // Index 32767 is white in 5-5-5, with 31 in each channel. Its top bits give 7, 7 and
            // 3, and 7 * 32 + 7 * 4 + 3 = 255, the last palette entry.
            EXPECT_EQ(v.colorMap[32767], 255) << what << ": the 3-3-2 table";
        }
        const BITMAPINFOHEADER& d = v.displayFormat->bmiHeader;
        EXPECT_EQ(d.biSize, 40u) << what;
        EXPECT_EQ(d.biCompression, DWORD(BI_RGB)) << what;
        EXPECT_EQ(d.biWidth, frame.biWidth) << what;
        EXPECT_EQ(d.biHeight, frame.biHeight) << what;
        EXPECT_EQ(d.biBitCount, c.depth) << what;
        EXPECT_EQ(d.biClrUsed, c.colours256 ? 256u : 0u) << what << ": the display format's colour count";
        EXPECT_EQ(v.header.biClrUsed, c.colours256 ? 256u : 0u) << what << ": the frame header's colour count";
        const HPALETTE drawing = DrawDibGetPalette(s.drawDib);
        if (c.gdiPalette) {
            EXPECT_EQ(s.paletteNext, 1) << what;
            ASSERT_TRUE(s.paletteRing[0]) << what;
            EXPECT_EQ(drawing, s.paletteRing[0]) << what;
            PALETTEENTRY e[256]{};
            EXPECT_EQ(GetPaletteEntries(drawing, 0, 256, e), 256u) << what;
            // Compares whole entries, so the flags byte that the checks above leave out must match
            // as well.
            EXPECT_EQ(std::memcmp(e, v.palette->palPalEntry, sizeof e), 0) << what;
        } else {
            EXPECT_EQ(s.paletteNext, 0) << what << ": no GDI palette made";
            EXPECT_FALSE(drawing) << what;
        }
    }
    std::free(fixed);
}

TEST_F(LiveDisplayTest, TheRingKeepsTheLastSevenPalettes)
{
    ShellState& s = Cap();
    // A 24-bit frame on a 24-bit display is a case that makes a GDI palette, so each call below
    // adds one to the ring.
    FrameView& v = Buffers(24, 24);
    std::vector<HPALETTE> made;
    for (int i = 0; i < 9; ++i) {
        CapLiveSetFormat(&v, nullptr);
        made.push_back(DrawDibGetPalette(s.drawDib));
    }
    // Nine palettes go through seven slots: the eighth and ninth take the places of the first two,
    // so indexes 0 and 1 are deleted and 2 to 8 still exist. The next slot is then 9 - 7 = 2.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(IsGDIObject(made[size_t(i)]) != FALSE, i >= 2) << "palette " << i << " of 9";
    EXPECT_EQ(s.paletteNext, 2);
    CapPaletteRingFree();
    for (HPALETTE p : made) EXPECT_FALSE(IsGDIObject(p)) << "freed at shut-down";
}

// Three ticks are queued before each call, and the number left afterwards tells whether
// CapLiveTimerTick purged them. The bad round follows the good one, so the 0x11 check cannot
// depend on a failed grab.
TEST_F(LiveDisplayTest, APreviewTickPurgesQueuedTicksOnlyAfterAGoodGrab)
{
    ShellState& s = Cap();
    s.frameWindow = Window(WS_OVERLAPPEDWINDOW, 200, 150);
    Buffers(24, 24);
    s.liveView.drawWindow = s.frameWindow;
    CapLiveSetFormat(&s.liveView, nullptr);
    auto queueTicks = [&] {
        for (int i = 0; i < 3; ++i) PostMessage(s.frameWindow, WM_TIMER, TIMER_PREVIEW, 0);
    };
    // Counts by removing, so the next round starts with an empty queue. PM_NOYIELD keeps other
    // tasks from running in the middle of the count.
    auto queued = [&] {
        int n = 0;
        MSG msg{};
        while (PeekMessage(&msg, s.frameWindow, WM_TIMER, WM_TIMER, PM_REMOVE | PM_NOYIELD)) ++n;
        return n;
    };
    s.mode = MODE_CAPTURE | MODE_LIVE_READY | MODE_PREVIEW;

    queueTicks();
    CapLiveTimerTick();
    EXPECT_EQ(frameRequests, 1);
    EXPECT_EQ(queued(), 0) << "queued ticks removed";
    EXPECT_EQ(s.liveView.frameBits[0], 0x11) << "the grabbed frame is what is drawn";

    failGrabs = true;
    queueTicks();
    CapLiveTimerTick();
    EXPECT_EQ(frameRequests, 2);
    EXPECT_EQ(queued(), 3) << "a failed grab skips its tick and leaves the others";

    // Grabs would succeed again from here, and each mode in the loop differs from the working one
    // in a single condition. If the tick ignored that condition, the count would rise above 2.
    failGrabs = false;
    for (WORD mode : {WORD(MODE_CAPTURE | MODE_LIVE_READY | MODE_OVERLAY), WORD(MODE_CAPTURE | MODE_PREVIEW),
                      WORD(MODE_PLAYBACK | MODE_LIVE_READY | MODE_PREVIEW)}) {
        s.mode = mode;
        CapLiveTimerTick();
    }
    EXPECT_EQ(frameRequests, 2) << "no grab without preview, live buffers or capture mode";
}

TEST_F(LiveDisplayTest, ScrollRangesTakeEachBarIntoAccount)
{
    ShellState& s = Cap();
    s.viewWindow = Window(WS_OVERLAPPED, 300, 200);
    RECT c{};
    GetClientRect(s.viewWindow, &c);
    // Measured while the window has no scroll bars, so the sizes below are relative to the full
    // client area.
    const int cw = c.right, ch = c.bottom;
    const int vbar = GetSystemMetrics(SM_CXVSCROLL), hbar = GetSystemMetrics(SM_CYHSCROLL);
    struct Case {
        const char* what;
        int w, h;
        int hmax, vmax;
    };
    // A bar takes room from the other direction. With the width cw + 40 and the height ch - hbar +
    // 5, the horizontal bar leaves ch - hbar rows, so the picture is 5 too high; the vertical bar
    // this brings takes vbar columns, and the width is over by 40 + vbar. The greatest position is
    // the excess less one, hence 39 + vbar and 4. An excess of one pixel gives 1 and not 0,
    // because an empty range would hide the bar.
    const Case cases[] = {
        {"a picture that fits", cw, ch, 0, 0},
        {"one pixel too wide: the bar stays", cw + 1, 10, 1, 0},
        {"too wide, and the bar makes it too high", cw + 40, ch - hbar + 5, 39 + vbar, 4},
        {"too high, and the bar makes it too wide", cw - vbar + 5, ch + 40, 4, 39 + hbar},
        {"too wide only", cw + 100, ch - hbar, 99, 0},
        {"too high only", cw - vbar, ch + 100, 0, 99},
        {"larger both ways", cw + 50, ch + 60, 50 - 1 + vbar, 60 - 1 + hbar},
    };
    for (const Case& k : cases) {
        // Each case starts from the bars the last one left.
        CapViewSetScrollRanges(WORD(k.w), WORD(k.h));
        int16_t low = 0, high = 0;
        GetScrollRange(s.viewWindow, SB_HORZ, &low, &high);
        EXPECT_EQ(low, 0) << k.what;
        EXPECT_EQ(high, k.hmax) << k.what << ": horizontal";
        GetScrollRange(s.viewWindow, SB_VERT, &low, &high);
        EXPECT_EQ(high, k.vmax) << k.what << ": vertical";
        // The style bits show whether a bar is really there, which must agree with a range that is
        // not empty.
        const DWORD style = DWORD(GetWindowLong(s.viewWindow, GWL_STYLE));
        EXPECT_EQ((style & WS_HSCROLL) != 0, k.hmax > 0) << k.what;
        EXPECT_EQ((style & WS_VSCROLL) != 0, k.vmax > 0) << k.what;
    }
}

class LiveClickTest : public shelltest::ShellTest {
protected:
    // A row across the middle of the video rectangle as the screen shows it.
    std::vector<COLORREF> Picture() const
    {
        const HWND video = State()->videoWindow;
        const HDC dc = GetDC(video);
        std::vector<COLORREF> row;
        // One row of pixels is enough to tell a moving picture from a still one and is much
        // cheaper to read than the whole.
        for (int16_t x = 0; x < int16_t(State()->pictureWidth); ++x)
            row.push_back(GetPixel(dc, x, int16_t(State()->pictureHeight / 2)));
        ReleaseDC(video, dc);
        return row;
    }
    // Script lines run as --script runs them.
    static void Run(const std::string& script)
    {
        std::vector<AutomationStep> steps;
        std::string error;
        ASSERT_TRUE(AutomationParse(script, "session", steps, error)) << error;
        bool quit = false;
        // A failed ASSERT leaves this helper and not the test, so the tests check the state the
        // script should have led to before they go on.
        ASSERT_TRUE(AutomationRun(steps, error, &quit)) << error;
    }
    void Click(UINT message)
    {
        // The message goes straight to the window procedure, and the program then runs until it is
        // idle, so the state can be read as soon as this returns.
        SendMessage(State()->videoWindow, message, MK_LBUTTON, MAKELONG(20, 20));
        RunUntilIdle();
    }
};

TEST_F(LiveClickTest, AClickFreezesTheLivePictureAndADoubleClickLetsItRun)
{
    Start();
    ASSERT_TRUE(Frame());
    Command(CMD_PREVIEW);
    ASSERT_EQ(Mode() & (MODE_CAPTURE | MODE_PREVIEW | MODE_LIVE_READY),
              MODE_CAPTURE | MODE_PREVIEW | MODE_LIVE_READY);
    const std::vector<COLORREF> first = Picture();
    // The preview runs on timer ticks, so the clock has to move before a new frame can appear.
    AdvanceClock(500);
    EXPECT_NE(Picture(), first) << "the preview moves";

    Click(WM_LBUTTONDOWN);
    EXPECT_EQ(State()->frozen, 1);
    EXPECT_EQ(State()->previewTimer, 0) << "a frozen picture takes no ticks";
    const std::vector<COLORREF> frozen = Picture();
    AdvanceClock(500);
    EXPECT_EQ(Picture(), frozen) << "the frozen picture stays";
    Click(WM_LBUTTONDOWN);
    EXPECT_EQ(State()->frozen, 1) << "a second click leaves it frozen";

    // Sent alone, without the button-down message that comes before a real double click, so the
    // change can be put down to this message.
    Click(WM_LBUTTONDBLCLK);
    EXPECT_EQ(State()->frozen, 0);
    AdvanceClock(500);
    EXPECT_NE(Picture(), frozen) << "the picture runs again";
    Click(WM_LBUTTONDBLCLK);
    EXPECT_EQ(State()->frozen, 0) << "a double click on a running picture changes nothing";

    // While the panel's Freeze button is disabled a click freezes nothing.
    const HWND freeze = GetDlgItem(State()->panelWindow, PANEL_FREEZE);
    ASSERT_TRUE(freeze);
    EnableWindow(freeze, FALSE);
    Click(WM_LBUTTONDOWN);
    EXPECT_EQ(State()->frozen, 0);
    EnableWindow(freeze, TRUE);
}

TEST_F(LiveClickTest, TheViewScrollsThePictureByLinesPagesAndTheThumb)
{
    Start();
    ASSERT_TRUE(Frame());
    Command(CMD_PREVIEW);
    ASSERT_TRUE(Mode() & MODE_LIVE_READY);
    // A 640 x 480 picture chosen in the driver's dialog needs both bars.
    Run("keys %sf\nwait-idle\nkeys {DOWN}{DOWN}{ENTER}\nwait-idle\n");
    ASSERT_EQ(State()->pictureWidth, 640);
    const HWND view = State()->viewWindow, video = State()->videoWindow;
    const DWORD style = DWORD(GetWindowLong(view, GWL_STYLE));
    ASSERT_TRUE((style & WS_HSCROLL) && (style & WS_VSCROLL));
    RECT c{};
    GetClientRect(view, &c);
    // One line is a quarter of the view's width, and at least 1 so that a very narrow view still
    // scrolls.
    const int16_t line = int16_t(std::max(1, c.right / 4));
    int16_t low = 0, high = 0;
    GetScrollRange(view, SB_HORZ, &low, &high);
    // With a shorter range the first key press would stop at the end and not at one full line.
    ASSERT_GT(high, line);
    // The picture's corner in the view's client coordinates: 0 when not scrolled, and -n at scroll
    // position n.
    auto videoX = [&] {
        RECT r{};
        GetWindowRect(video, &r);
        POINT p{r.left, r.top};
        ScreenToClient(view, &p);
        return p.x;
    };
    auto videoY = [&] {
        RECT r{};
        GetWindowRect(video, &r);
        POINT p{r.left, r.top};
        ScreenToClient(view, &p);
        return p.y;
    };
    EXPECT_EQ(videoX(), 0);
    SendMessage(view, WM_KEYDOWN, VK_RIGHT, 0);
    RunUntilIdle();
    EXPECT_EQ(GetScrollPos(view, SB_HORZ), line);
    EXPECT_EQ(videoX(), -line) << "the rectangle moves with the view";
    SendMessage(view, WM_HSCROLL, SB_PAGEDOWN, 0);
    SendMessage(view, WM_HSCROLL, SB_PAGEDOWN, 0);
    SendMessage(view, WM_HSCROLL, SB_PAGEDOWN, 0);
    RunUntilIdle();
    EXPECT_EQ(GetScrollPos(view, SB_HORZ), high) << "limited to the range";
    EXPECT_EQ(videoX(), -high);
    // In the 16-bit message layout the code is in wParam and the thumb's position in the low word
    // of lParam.
    SendMessage(view, WM_HSCROLL, SB_THUMBPOSITION, MAKELONG(3, 0));
    RunUntilIdle();
    EXPECT_EQ(GetScrollPos(view, SB_HORZ), 3);
    EXPECT_EQ(videoX(), -3);
    // The 50 stands where a thumb position would, so reading it for this code would move the
    // picture.
    SendMessage(view, WM_HSCROLL, SB_ENDSCROLL, MAKELONG(50, 0));
    EXPECT_EQ(GetScrollPos(view, SB_HORZ), 3) << "other codes move nothing";
    SendMessage(view, WM_KEYDOWN, VK_NUMPAD0 + 3, 0);
    RunUntilIdle();
    GetScrollRange(view, SB_VERT, &low, &high);
    // A page down is one client height, cut to the range when the picture is less than a page
    // taller than the view.
    EXPECT_EQ(GetScrollPos(view, SB_VERT), std::min<int16_t>(high, c.bottom)) << "keypad 3: a page down";
    EXPECT_EQ(videoY(), -GetScrollPos(view, SB_VERT));
    // The position is at most one page down, so a line up and then a page up would pass the top
    // and must stop at 0.
    SendMessage(view, WM_KEYDOWN, VK_UP, 0);
    SendMessage(view, WM_KEYDOWN, VK_NUMPAD0 + 9, 0);
    RunUntilIdle();
    EXPECT_EQ(GetScrollPos(view, SB_VERT), 0);
    EXPECT_EQ(videoY(), 0);
}

TEST_F(LiveClickTest, AYuvDriverFormatShowsThroughTheLiveDecompressorUntilTheFormatChanges)
{
    Start();
    ASSERT_TRUE(Frame());
    Command(CMD_PREVIEW);
    // Format: the fourth kind, 16-bit YUV.
    Run("keys %sf\nwait-idle\nkeys {TAB}{DOWN}{DOWN}{DOWN}{ENTER}\nwait-idle\n");
    ShellState& s = *State();
    ASSERT_TRUE(Mode() & MODE_LIVE_READY);
    ASSERT_EQ(s.captureMovie.Format().biCompression, BI_YUVU) << "the driver's format";
    ASSERT_TRUE(s.liveDecompressor);
    ASSERT_TRUE(s.captureMovie.grabBuffer) << "the decompressor's output buffer";
    // The view's header describes the decompressor's output, while the capture movie keeps the
    // driver's YUV format.
    EXPECT_EQ(s.liveView.header.biCompression, DWORD(BI_RGB));
    EXPECT_EQ(s.liveView.header.biBitCount, 16);
    AdvanceClock(300);
    EXPECT_EQ(s.liveView.frameBits, s.captureMovie.grabBuffer) << "the view draws the decoded frame";

    // Frozen, the screen shows the decoded 5-5-5 frame.
    Click(WM_LBUTTONDOWN);
    ASSERT_EQ(s.frozen, 1);
    const std::vector<COLORREF> shown = Picture();
    const LONG w = s.liveView.header.biWidth, h = s.liveView.header.biHeight;
    // Rows are stored bottom up, so the screen's row h / 2 is row h - 1 - h / 2 in memory: 119 for
    // a height of 240. A row is two bytes a pixel, padded to 4: a width of 5 would take (10 + 3) /
    // 4 * 4 = 12 bytes.
    const BYTE* row = s.liveView.frameBits + size_t(h - 1 - h / 2) * size_t((w * 2 + 3) / 4 * 4);
    ASSERT_EQ(shown.size(), size_t(w));
    int bars = 0;
    for (LONG x = 0; x < w; ++x) {
        const unsigned v = unsigned(row[2 * x]) | unsigned(row[2 * x + 1]) << 8;
        const int want[3] = {int((v >> 10 & 31) << 3), int((v >> 5 & 31) << 3), int((v & 31) << 3)};
        const int got[3] = {GetRValue(shown[size_t(x)]), GetGValue(shown[size_t(x)]), GetBValue(shown[size_t(x)])};
        // A channel of 31 gives 31 << 3 = 248 here, while stretching it to the full range gives
        // 255; the tolerance of 7 accepts both.
        for (int k = 0; k < 3; ++k) ASSERT_NEAR(got[k], want[k], 7) << "pixel " << x << ", channel " << k;
        if (x > 0 && shown[size_t(x)] != shown[size_t(x - 1)]) ++bars;
    }
    // Without this a picture of one colour would pass the comparison above. Six changes along the
    // row mean at least seven areas.
    EXPECT_GE(bars, 6) << "the colour bars show";

    // Back to 24 bits: the decompressor and its buffer go.
    Click(WM_LBUTTONDBLCLK);
    Run("keys %sf\nwait-idle\nkeys {TAB}{UP}{ENTER}\nwait-idle\n");
    ASSERT_TRUE(Mode() & MODE_LIVE_READY);
    EXPECT_EQ(s.liveView.header.biBitCount, 24);
    EXPECT_FALSE(s.liveDecompressor);
    EXPECT_FALSE(s.captureMovie.grabBuffer);
    EXPECT_EQ(s.liveView.frameBits, s.liveView.grabPointer);
}

}  // namespace
