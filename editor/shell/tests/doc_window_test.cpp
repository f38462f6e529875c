// Tests of the document windows: placement and cascading, titles with the
// zoom suffix, the queue of windows made while the program is busy, the
// set-up of palettes and zoom limits, fitting to the MDI client, and the
// close path with its save prompt.
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "docs_fixture.h"
#include "editor/settings/settings.h"

using namespace fotrel;

namespace {

int Gradient(int x, int y, int c)
{
    return c == 0 ? x * 4 : c == 1 ? y * 4 : 128;
}

class DocWindowTest : public DocsTest {
protected:
    static RECT InClient(HWND w)
    {
        RECT r{};
        GetWindowRect(w, &r);
        POINT a{r.left, r.top}, b{r.right, r.bottom};
        ScreenToClient(Shell().mdiClient, &a);
        ScreenToClient(Shell().mdiClient, &b);
        return RECT{a.x, a.y, b.x, b.y};
    }
    static void MarkModified(int16_t doc)
    {
        DocScope d(doc);
        ASSERT_TRUE(d);
        BufSetModified(d->image, BI_MODIFIED, 1);
    }
    static size_t DocWindows()
    {
        size_t n = 0;
        for (HWND w = GetWindow(Shell().mdiClient, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT))
            if (!GetWindow(w, GW_OWNER)) ++n;
        return n;
    }
};

TEST_F(DocWindowTest, NewWindowIsCentredAndTheNextCascades)
{
    const int16_t doc = MakeDoc(IMAGE_RGB, 64, 48, Gradient);
    ASSERT_GE(doc, 1);
    const HWND first = Open(doc, "photo.tif");
    ASSERT_TRUE(first);
    EXPECT_EQ(Shell().docWindowCount, 1);
    EXPECT_EQ(ViewGetDoc(first), doc);
    // Canvas child 1 shows the image at actual size.
    const HWND canvas = CanvasOf(first);
    ASSERT_TRUE(canvas);
    EXPECT_EQ(GetDlgCtrlID(canvas), 1);
    RECT cr{};
    GetClientRect(canvas, &cr);
    EXPECT_EQ(cr.right, 64);
    EXPECT_EQ(cr.bottom, 48);

    RECT client{};
    GetClientRect(Shell().mdiClient, &client);
    const RECT a = InClient(first);
    // x centres the image's own width; the window then takes at least the minimum width.
    const int16_t minW = int16_t(3 * GetSystemMetrics(SM_CXICON) + GetSystemMetrics(SM_CXMIN));
    const int16_t width = int16_t(64 + 2 * GetSystemMetrics(SM_CXFRAME));
    EXPECT_EQ(a.right - a.left, std::max(width, minW));
    EXPECT_EQ(a.left, (client.right - width) / 2);

    // A second window of the same document: 32 pixels right and down.
    SendMessage(Shell().mdiClient, WM_MDIACTIVATE, WPARAM(WORD(first)), 0);
    ASSERT_EQ(Shell().activeView, first);
    Shell().pendingNewDoc = doc;
    const HWND second = CreateDocWindow("photo.tif");
    ASSERT_TRUE(second);
    const RECT b = InClient(second);
    EXPECT_EQ(b.left, a.left + 32);
    EXPECT_EQ(b.top, a.top + 32);
    EXPECT_EQ(Shell().docWindowCount, 2);
}

TEST_F(DocWindowTest, ScrollBarsAppearOnlyForTheSideThatDoesNotFit)
{
    const auto bars = [](HWND window) {
        const DWORD style = DWORD(GetWindowLong(window, GWL_STYLE));
        return std::pair<bool, bool>{(style & WS_HSCROLL) != 0, (style & WS_VSCROLL) != 0};
    };
    RECT client{};
    GetClientRect(Shell().mdiClient, &client);
    struct Case {
        int16_t width, height;
        bool horz, vert;
    };
    const Case cases[] = {
        {64, 48, false, false},                                   // fits: the canvas shows it all
        // Too wide: the window is as high as the image, so the horizontal
        // bar takes the room of the last rows and brings the vertical one.
        {int16_t(client.right + 40), 48, true, true},
        // Too tall: the window keeps its minimum width, wide enough for both.
        {64, int16_t(client.bottom + 40), false, true},           // too tall only
        {int16_t(client.right + 40), int16_t(client.bottom + 40), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        const int16_t doc = MakeDoc(IMAGE_RGB, c.width, c.height, Gradient);
        ASSERT_GE(doc, 1);
        const HWND window = Open(doc, "bars.tif");
        ASSERT_TRUE(window);
        EXPECT_EQ(bars(window), std::make_pair(c.horz, c.vert));
        // The canvas fills what the bars leave, no larger than the image.
        RECT wc{}, cc{};
        GetClientRect(window, &wc);
        GetClientRect(CanvasOf(window), &cc);
        EXPECT_EQ(cc.right, std::min<int16_t>(c.width, wc.right));
        EXPECT_EQ(cc.bottom, std::min<int16_t>(c.height, wc.bottom));
        DestroyWindow(window);
    }
}

TEST_F(DocWindowTest, CascadeThatWouldLeaveTheClientIsPulledBack)
{
    // An image nearly as wide as the client: the cascaded window cannot move
    // right by 32 and comes back to within 2 pixels of the first, so to 0.
    RECT client{};
    GetClientRect(Shell().mdiClient, &client);
    const int16_t w = int16_t(client.right - 2 * GetSystemMetrics(SM_CXFRAME) - 2);
    const int16_t doc = MakeDoc(IMAGE_GRAY, w, 40, [](int x, int, int) { return x; });
    const HWND first = Open(doc, "wide");
    ASSERT_TRUE(first);
    SendMessage(Shell().mdiClient, WM_MDIACTIVATE, WPARAM(WORD(first)), 0);
    Shell().pendingNewDoc = doc;
    const HWND second = CreateDocWindow("wide");
    ASSERT_TRUE(second);
    EXPECT_EQ(InClient(first).left, 1);
    EXPECT_EQ(InClient(second).left, 0);
    EXPECT_EQ(InClient(second).top, InClient(first).top + 32);
}

TEST_F(DocWindowTest, TitleCarriesTheZoomSuffixInLowerCase)
{
    const int16_t doc = MakeDoc(IMAGE_RGB, 32, 32, Gradient);
    const HWND w = Open(doc, "C:\\PICS\\PHOTO.TIF   ");
    ASSERT_TRUE(w);
    EXPECT_EQ(TitleOf(w), "c:\\pics\\photo.tif (1x)");
    struct Case {
        WORD mode, factor;
        const char* suffix;
    };
    const Case cases[] = {
        {1, 2, " (2x)"},   {1, 4, " (4x)"},   {1, 8, " (8x)"},   {1, 16, " (8x)"},  {0, 1, " (1x)"},
        {2, 2, " (1/2x)"}, {2, 4, " (1/4x)"}, {2, 8, " (1/8x)"}, {2, 3, " (1/8x)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.suffix);
        {
            ViewScope v(w);
            v->zoomMode = c.mode;
            v->zoomFactor = c.factor;
        }
        ViewUpdateTitle(w);
        EXPECT_EQ(TitleOf(w), std::string("c:\\pics\\photo.tif") + c.suffix);
    }
    char text[32] = "name (1/2x)  ";
    TitleStripZoom(text);
    EXPECT_STREQ(text, "name");
    char blanks[8] = "   ";
    StrTrimRight(blanks);
    EXPECT_STREQ(blanks, "");
}

TEST_F(DocWindowTest, WindowsWaitInTheQueueWhileAMenuIsOpen)
{
    const int16_t doc = MakeDoc(IMAGE_RGB, 32, 32, Gradient);
    const int16_t other = MakeDoc(IMAGE_GRAY, 16, 16, [](int, int, int) { return 9; });
    Shell().menuOpen = true;
    EXPECT_EQ(Open(doc, "a very long file name.tif"), HWND{WORD(1)});
    EXPECT_EQ(Open(other, "second.tif"), HWND{WORD(1)});
    EXPECT_EQ(DocWindows(), 0u);
    // Nothing is made while the menu stays open.
    EXPECT_EQ(CreateQueuedDocWindow(), HWND{});
    Shell().menuOpen = false;

    const HWND a = CreateQueuedDocWindow();
    ASSERT_TRUE(a && a != HWND{WORD(1)});
    EXPECT_EQ(ViewGetDoc(a), doc);
    EXPECT_TRUE(IsIconic(a));                 // a queued window comes minimised
    PaintAll();                               // its icon paints the image reduced
    EXPECT_EQ(TitleOf(a), "a very long fi");  // the queue keeps 14 characters
    EXPECT_FALSE(Shell().queueDraining);
    const HWND b = CreateQueuedDocWindow();
    ASSERT_TRUE(b && b != HWND{WORD(1)});
    EXPECT_EQ(ViewGetDoc(b), other);
    // No live record is left: the queue goes and nothing more is done.
    EXPECT_EQ(CreateQueuedDocWindow(), HWND{});
    EXPECT_EQ(CreateQueuedDocWindow(), HWND{});
    EXPECT_EQ(Shell().docWindowCount, 2);
}

// At the program's end a window still queued (the editor was inactive when
// a plug-in's document came) is never made: its document and the queue go
// with the windows, and nothing is left for the desktop to free.
TEST_F(DocWindowTest, TheEndOfTheProgramFreesTheQueueAndItsDocuments)
{
    const size_t blocks = MemoryLedgerCount(TaskCurrent());
    const int16_t docs = DocList(nullptr);
    Shell().appActive = false;
    EXPECT_EQ(Open(MakeDoc(IMAGE_GRAY, 8, 8, [](int, int, int) { return 1; }), "scan"), HWND{WORD(1)});
    Shell().appActive = true;
    ASSERT_GT(MemoryLedgerCount(TaskCurrent()), blocks);
    CloseAllDocWindows();
    EXPECT_EQ(DocList(nullptr), docs);
    EXPECT_EQ(MemoryLedgerCount(TaskCurrent()), blocks);
    EXPECT_EQ(CreateQueuedDocWindow(), HWND{}) << "nothing is left to make";
}

TEST_F(DocWindowTest, EveryBusyStateQueues)
{
    struct Case {
        const char* name;
        bool ShellState::*flag;
        bool set;
    };
    const Case cases[] = {
        {"tool drag", &ShellState::toolDragActive, true},
        {"stitching", &ShellState::stitchMode, true},
        {"lasso", &ShellState::lassoActive, true},
        {"inactive", &ShellState::appActive, false},
        {"full screen", &ShellState::fullScreenActive, true},
        {"post-processing pending", &ShellState::postProcessPending, true},
        {"post-processing", &ShellState::postProcessRunning, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int16_t doc = MakeDoc(IMAGE_GRAY, 8, 8, [](int, int, int) { return 1; });
        Shell().*c.flag = c.set;
        EXPECT_EQ(Open(doc, "busy"), HWND{WORD(1)});
        EXPECT_EQ(CreateQueuedDocWindow(), HWND{});
        Shell().*c.flag = !c.set;
        const HWND w = CreateQueuedDocWindow();
        ASSERT_TRUE(w && w != HWND{WORD(1)});
        EXPECT_EQ(ViewGetDoc(w), doc);
    }
    Shell().messageBoxCount = 1;
    EXPECT_EQ(Open(MakeDoc(IMAGE_GRAY, 8, 8, [](int, int, int) { return 1; }), "box"), HWND{WORD(1)});
    Shell().messageBoxCount = 0;
    // A helper that holds the program keeps the queue waiting, but does not queue.
    Shell().helperBusy = true;
    EXPECT_EQ(CreateQueuedDocWindow(), HWND{});
    Shell().helperBusy = false;
    EXPECT_TRUE(CreateQueuedDocWindow());
}

TEST_F(DocWindowTest, SetUpGivesPalettesAndZoomLimits)
{
    // An 8-colour document becomes a 16-colour one with its 8 colours repeated.
    const int16_t eight = MakeDoc(
        IMAGE_INDEXED, 20, 10, [](int x, int, int) { return x % 8; }, IMAGE_INDEXED8);
    const HWND w = Open(eight, "eight");
    ASSERT_TRUE(w);
    {
        DocScope d(eight);
        EXPECT_EQ(d->subtype, IMAGE_INDEXED16);
        ASSERT_TRUE(d->palette);
        PALETTEENTRY e[16]{};
        EXPECT_EQ(GetPaletteEntries(d->palette, 0, 16, e), 16);
        for (int i = 0; i < 8; ++i)
            EXPECT_TRUE(e[i].peRed == e[i + 8].peRed && e[i].peGreen == e[i + 8].peGreen &&
                        e[i].peBlue == e[i + 8].peBlue)
                << i;
        EXPECT_EQ(ViewGetInfo(w, VI_VIEW_PALETTE), int16_t(WORD(d->palette)));
    }
    // A black-and-white document without a palette gets two entries.
    const int16_t bw = MakeDoc(
        IMAGE_INDEXED, 8, 8, [](int x, int, int) { return x % 2; }, IMAGE_BLACK_WHITE);
    ASSERT_TRUE(Open(bw, "bw"));
    {
        DocScope d(bw);
        ASSERT_TRUE(d->palette);
        PALETTEENTRY e[4]{};
        EXPECT_EQ(GetPaletteEntries(d->palette, 0, 4, e), 2);
    }

    struct Limits {
        WORD w, h, enlarge, reduce;
    };
    const Limits limits[] = {
        {100, 100, 16, 16}, {2048, 10, 15, 5}, {2049, 2049, 15, 16}, {32000, 3, 1, 1},
        {3, 3, 16, 1},      {4, 4, 16, 2},     {1, 1, 16, 1},
    };
    for (const Limits& l : limits) {
        SCOPED_TRACE(testing::Message() << l.w << "x" << l.h);
        WORD n = 0, m = 0;
        ZoomGetLimits(l.w, l.h, &n, &m);
        EXPECT_EQ(n, l.enlarge);
        EXPECT_EQ(m, l.reduce);
    }
}

class PaletteDisplayTest : public DocWindowTest {
protected:
    PaletteDisplayTest() { displayClass_ = DISPLAY_256; }
};

TEST_F(PaletteDisplayTest, GrayAndRgbShowThroughTheDisplayPalettes)
{
    const DisplayState& ds = DispState();
    const HWND gray = Open(MakeDoc(IMAGE_GRAY, 8, 8, [](int x, int, int) { return x * 30; }), "gray");
    const HWND rgb = Open(MakeDoc(IMAGE_RGB, 8, 8, Gradient), "rgb");
    ASSERT_TRUE(gray && rgb);
    EXPECT_EQ(ViewGetInfo(gray, VI_VIEW_PALETTE), int16_t(WORD(ds.tables.gray128)));
    EXPECT_EQ(ViewGetInfo(rgb, VI_VIEW_PALETTE), int16_t(WORD(ds.tables.cube)));
    DispState().systemPalette = true;
    const HWND gray16 = Open(MakeDoc(IMAGE_GRAY, 8, 8, [](int, int, int) { return 5; }), "gray16");
    EXPECT_EQ(ViewGetInfo(gray16, VI_VIEW_PALETTE), int16_t(WORD(ds.tables.gray16)));
    DispState().systemPalette = false;
}

TEST_F(DocWindowTest, FitInWindowReducesAndRefusesBeyondTheLimit)
{
    RECT client{};
    GetClientRect(Shell().mdiClient, &client);
    // Twice as wide as the client less the frame: reduction 1 does not fit, 2 does.
    const int16_t w = int16_t(2 * (client.right - 2 * GetSystemMetrics(SM_CXFRAME))),
                  h = int16_t(client.bottom / 2);
    const HWND big = Open(MakeDoc(IMAGE_GRAY, w, h, [](int x, int y, int) { return x ^ y; }), "big");
    ASSERT_TRUE(big);
    int16_t first = 0, last = 0;
    ASSERT_EQ(ViewFitZoomRange(big, &first, &last), 1);
    EXPECT_EQ(first, 2);
    EXPECT_GE(last, first);
    // Factor 3 becomes 4: the title says 1/4x.
    ASSERT_EQ(ViewFitInWindow(big, 3), 1);
    {
        ViewScope v(big);
        EXPECT_EQ(v->zoomMode, ZOOM_REDUCE);
        EXPECT_EQ(v->zoomFactor, 4);
    }
    EXPECT_EQ(TitleOf(big), "big (1/4x)");
    // The fitted window shows the reduced image whole: no bars, the canvas as wide as w / 4.
    EXPECT_EQ(DWORD(GetWindowLong(big, GWL_STYLE)) & (WS_HSCROLL | WS_VSCROLL), 0u);
    RECT cc{};
    GetClientRect(CanvasOf(big), &cc);
    EXPECT_EQ(cc.right, w / 4);
    EXPECT_EQ(cc.bottom, h / 4);
    EXPECT_EQ(ViewFitInWindow(big, 1), 0);  // outside the range

    // A view that fits only at reduction 9 or more cannot be fitted.
    const int16_t hw = int16_t(client.right * 9), hh = 20;
    const HWND vast = Open(MakeDoc(IMAGE_GRAY, hw, hh, [](int, int, int) { return 0; }), "huge");
    ASSERT_TRUE(vast);
    {
        ViewScope v(vast);
        v->zoomOutLimit = 16;
    }
    ASSERT_EQ(ViewFitZoomRange(vast, &first, &last), 1);
    EXPECT_GE(first, 9);
    for (int16_t f = 1; f <= 16; ++f) EXPECT_EQ(ViewFitInWindow(vast, f), 0) << f;
}

TEST_F(DocWindowTest, ClosePromptYesNoAndCancel)
{
    // The document was read from C:\SAVED.TIF, which Save replaces.
    const std::filesystem::path saved = Root() / "C" / "SAVED.TIF";
    {
        std::ofstream(saved) << "old";
    }
    const int16_t doc = MakeDoc(IMAGE_RGB, 16, 16, Gradient);
    {
        DocScope d(doc);
        std::strcpy(d->path, "C:\\SAVED.TIF");
        d->fileFormat = 1;
    }
    const HWND w = Open(doc, "c:\\saved.tif");
    ASSERT_TRUE(w);
    SendMessage(Shell().mdiClient, WM_MDIACTIVATE, WPARAM(WORD(w)), 0);

    // Not modified: closes without a prompt.
    const HWND plain = Open(MakeDoc(IMAGE_GRAY, 8, 8, [](int, int, int) { return 0; }), "plain");
    ASSERT_TRUE(plain);
    MsgBoxScriptStrict(true);
    SendMessage(plain, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(plain));
    EXPECT_TRUE(MsgBoxRecords().empty());

    MarkModified(doc);
    // Cancel keeps the window and stops a close of all windows.
    MsgBoxScriptPush({"Save current editing (C:\\SAVED.TIF)?", "", -1, IDCANCEL});
    SendMessage(w, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(w));
    EXPECT_TRUE(Shell().closeCancelled);
    MsgBoxScriptPush({"Save current editing", "", -1, IDCANCEL});
    EXPECT_EQ(QueryCloseDocWindows(), 0);
    EXPECT_TRUE(IsWindow(w));

    // Yes saves and closes.
    MsgBoxScriptPush({"Save current editing (C:\\SAVED.TIF)?", "", -1, IDYES});
    SendMessage(w, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(w));
    ASSERT_TRUE(std::filesystem::exists(saved));
    EXPECT_GT(std::filesystem::file_size(saved), 16 * 16 * 3u);
    EXPECT_EQ(Shell().docWindowCount, 0);
    EXPECT_EQ(DocLock(doc), nullptr);  // the last view took the document with it
    for (const MsgBoxRecord& r : MsgBoxRecords()) EXPECT_FALSE(r.unexpected) << r.text;
}

TEST_F(DocWindowTest, ClosePromptNoClosesAndNamesAnUntitledWindowByItsTitle)
{
    const int16_t doc = MakeDoc(IMAGE_RGB, 16, 16, Gradient);
    const HWND w = Open(doc, "untitled - 3");
    ASSERT_TRUE(w);
    MarkModified(doc);
    MsgBoxScriptStrict(true);
    MsgBoxScriptPush({"Save current editing (untitled - 3)?", "", -1, IDNO});
    EXPECT_EQ(QueryCloseDocWindows(), 1);  // every window agrees
    EXPECT_TRUE(IsWindow(w));
    MsgBoxScriptPush({"Save current editing (untitled - 3)?", "", -1, IDNO});
    SendMessage(w, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(w));
    EXPECT_EQ(MsgBoxScriptPending(), 0u);
    EXPECT_EQ(DocLock(doc), nullptr);
    for (const MsgBoxRecord& r : MsgBoxRecords()) EXPECT_FALSE(r.unexpected) << r.text;
}

TEST_F(DocWindowTest, CloseAllDestroysEveryWindowWithoutAsking)
{
    MsgBoxScriptStrict(true);
    for (int i = 0; i < 3; ++i) {
        const int16_t doc = MakeDoc(IMAGE_RGB, 16, 16, Gradient);
        ASSERT_TRUE(Open(doc, "w"));
        MarkModified(doc);
    }
    EXPECT_EQ(DocWindows(), 3u);
    CloseAllDocWindows();
    EXPECT_EQ(DocWindows(), 0u);
    EXPECT_TRUE(MsgBoxRecords().empty());
    EXPECT_TRUE(IsWindowVisible(Shell().mdiClient));
    EXPECT_EQ(Shell().activeView, HWND{});
}

TEST_F(DocWindowTest, WhileStitchingAWindowRefusesToClose)
{
    const HWND w = Open(MakeDoc(IMAGE_RGB, 16, 16, Gradient), "stitch");
    ASSERT_TRUE(w);
    Shell().stitchMode = true;
    MsgBoxScriptPush({"Please complete", "", -1, IDOK});
    SendMessage(w, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(w));
    EXPECT_EQ(MsgBoxScriptPending(), 0u);
    Shell().stitchMode = false;
}

class VgaDisplayTest : public DocWindowTest {
protected:
    VgaDisplayTest()
    {
        displayClass_ = DISPLAY_16;
        vgaKey_ = true;
    }
};

TEST_F(VgaDisplayTest, ActiveGrayDocumentShowsThroughTheVgaGrayRamp)
{
    ASSERT_TRUE(DispState().onVga);
    const HWND gray = Open(MakeDoc(IMAGE_GRAY, 16, 16, [](int x, int, int) { return x * 16; }), "gray");
    const HWND rgb = Open(MakeDoc(IMAGE_RGB, 16, 16, Gradient), "rgb");
    ASSERT_TRUE(gray && rgb);
    SendMessage(Shell().mdiClient, WM_MDIACTIVATE, WPARAM(WORD(gray)), 0);
    EXPECT_EQ(Shell().activeView, gray);
    EXPECT_TRUE(DispState().vga.rampSelected);
    SendMessage(Shell().mdiClient, WM_MDIACTIVATE, WPARAM(WORD(rgb)), 0);
    EXPECT_EQ(Shell().activeView, rgb);
    EXPECT_FALSE(DispState().vga.rampSelected);
}

class FewWindowsTest : public DocWindowTest {
protected:
    void Configure(DesktopConfig& config) override
    {
        DocWindowTest::Configure(config);
        config.maxWindows = 40;
    }
};

TEST_F(FewWindowsTest, TooFewWindowsLeftRefusesTheWindow)
{
    MsgBoxScriptPush({"", "", -1, IDOK});
    const HWND w = Open(MakeDoc(IMAGE_RGB, 16, 16, Gradient), "refused");
    EXPECT_EQ(w, HWND{});
    EXPECT_EQ(Shell().docWindowCount, 0);
    const std::vector<MsgBoxRecord> boxes = MsgBoxRecords();
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(boxes.back().text.find("resource"), std::string::npos) << boxes.back().text;
}

TEST_F(DocWindowTest, ControlMenuPausesTheOutlineAndDefersPaintsUntilItCloses)
{
    const int16_t doc = MakeDoc(IMAGE_RGB, 40, 30, Gradient);
    const HWND window = Open(doc, "menu.tif");
    ASSERT_TRUE(window);
    ASSERT_EQ(Shell().activeView, window);
    {
        DocScope d(doc);
        d->selectionKind = 1;
    }
    SendMessage(window, WM_INITMENUPOPUP, WPARAM(WORD(GetSystemMenu(window, FALSE))), MAKELONG(0, 1));
    EXPECT_TRUE(Shell().menuOpen);
    EXPECT_TRUE(Shell().outlinePaused);
    // A paint meanwhile waits in the deferred list and comes when the menu closes.
    const HWND canvas = CanvasOf(window);
    PaintAll();
    InvalidateRect(canvas, nullptr, FALSE);
    PaintAll();
    EXPECT_FALSE(GetUpdateRect(canvas, nullptr, FALSE));
    SendMessage(window, WM_MENUSELECT, 0, MAKELONG(0xFFFF, 0));
    EXPECT_FALSE(Shell().menuOpen);
    EXPECT_FALSE(Shell().outlinePaused);
    EXPECT_TRUE(GetUpdateRect(canvas, nullptr, FALSE));
}

// What a test does inside the next modal dialog, from a timer of the test task.
std::function<void(HWND)> g_dialogAction;
void DialogActionTimer(HWND, UINT, UINT id, DWORD) noexcept
{
    KillTimer(HWND{}, id);
    auto action = std::move(g_dialogAction);
    g_dialogAction = nullptr;
    if (action) action(GetActiveWindow());
}

TEST_F(DocWindowTest, ConfirmedGammaRepaintsViewsWithoutAPaletteOnATrueColourDisplay)
{
    // An RGB image on a true-colour display draws through the gamma tables,
    // not through a view palette, and still shows a new gamma at once. The
    // window sits in a corner the dialog does not cover.
    const HWND window = Open(MakeDoc(IMAGE_RGB, 64, 48, Gradient), "gamma.tif");
    ASSERT_TRUE(window);
    ASSERT_EQ(ViewGetInfo(window, VI_VIEW_PALETTE), 0);
    MoveWindow(window, 0, 0, 76, 60, TRUE);
    const HWND canvas = CanvasOf(window);
    const auto blue = [&] {
        PaintAll();
        const HDC dc = GetDC(canvas);
        const COLORREF c = GetPixel(dc, 10, 10);
        ReleaseDC(canvas, dc);
        return GetBValue(c);
    };
    ASSERT_EQ(blue(), 128);
    bool apart = false;
    g_dialogAction = [&](HWND dialog) {
        RECT d{}, w{}, overlap{};
        GetWindowRect(dialog, &d);
        GetWindowRect(window, &w);
        apart = !IntersectRect(&overlap, &d, &w);
        SetDlgItemText(dialog, 1005, "2.00");
        SendMessage(dialog, WM_COMMAND, IDOK, 0);
    };
    SetTimer(HWND{}, 0, 50, DialogActionTimer);
    ASSERT_EQ(CmdPreferences(Shell().frameWindow), 1);
    ASSERT_TRUE(apart);
    // 255 x (128 / 255) ^ (1 / 2) = 180.
    EXPECT_EQ(blue(), 180);
}

}  // namespace
