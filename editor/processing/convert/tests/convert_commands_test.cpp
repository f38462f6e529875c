// Tests of the Convert menu on a frame with real document windows: each
// command's dialog and kernel, the result window's title, the remembered
// choices, refusals and the dialogs' checks.
#include <functional>

#include "convert_fixture.h"
#include "editor/shell/tests/frame_fixture.h"

using namespace fotrel;

namespace {

// The dialog action of the next modal loop, run from a timer once it is up.
std::function<void(HWND)>& DialogAction()
{
    // A timer callback gets no user pointer, so the action waits in this one shared slot, which
    // Convert fills and DialogTimer empties.
    static std::function<void(HWND)> action;
    return action;
}
void CALLBACK DialogTimer(HWND, UINT, UINT id, DWORD) noexcept
{
    // A timer set without a window keeps firing, so it is killed before the action runs; the
    // action may itself wait in a message box's loop, where a second tick could come.
    KillTimer(HWND{}, id);
    // The slot is emptied before the call, so an action is run at most once. The explicit null is
    // needed because a moved-from std::function is left in an unspecified state.
    std::function<void(HWND)> action = std::move(DialogAction());
    DialogAction() = nullptr;
    // The tick is delivered by the dialog's own message loop, so the active window is taken to be
    // the dialog.
    if (action) action(GetActiveWindow());
}

void Click(HWND dialog, int16_t id)
{
    // Sent rather than posted: the dialog has dealt with the click when this returns, and the next
    // check in an action already sees its effect.
    SendMessage(dialog, WM_COMMAND, WPARAM(id), 0);
}
bool Checked(HWND dialog, int16_t id)
{
    return IsDlgButtonChecked(dialog, id) != 0;
}
bool Live(HWND dialog, int16_t id)
{
    return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE;
}
std::string FieldText(HWND dialog, int16_t id)
{
    char text[64] = {};
    GetDlgItemText(dialog, id, text, int16_t(sizeof text));
    return text;
}
std::string Caption(HWND w)
{
    char text[128] = {};
    GetWindowText(w, text, int16_t(sizeof text));
    return text;
}

}  // namespace

class ConvertCommandTest : public FrameTest {
protected:
    void TearDown() override
    {
        // The choices outlive a test's frame, since the commands remember them. Without this
        // reset, a palette or dither picked in one test would be the starting choice of the next.
        ConvertChoices() = ConvertChoicesRecord{};
        FrameTest::TearDown();
    }
    // A document window over a document of the effective type with a path.
    HWND Open(int16_t type, int16_t w, int16_t h, const std::vector<BYTE>& pixels, HPALETTE palette = {},
              const char* path = "C:\\SCANS\\PHOTO.TIF", const char* title = "photo.tif")
    {
        // All paletted kinds share one raw type in the buffer; which of them it is goes into the
        // subtype set below.
        const WORD raw = type >= IMAGE_INDEXED ? WORD(IMAGE_INDEXED) : WORD(type);
        const int16_t doc = MakeDoc(raw, w, h, pixels, WORD(type));
        {
            // The inner block ends this scope before OpenView is given the document.
            DocScope d(doc);
            d->xResolution = d->yResolution = 300;
            d->palette = palette;
            d->subtype = WORD(type);
            std::strcpy(d->path, path);
        }
        return OpenView(doc, title);
    }
    // Runs a Convert command; action gets its dialog. The new document
    // window, or 0 when none came.
    HWND Convert(WORD id, std::function<void(HWND)> action = nullptr)
    {
        // The view and the window count are read before the command, because a new window is only
        // recognised by comparing against them.
        const HWND before = Shell().activeView;
        const int16_t windows = Shell().docWindowCount;
        if (action) {
            // The timer has to be running before the command, since the dialog's modal loop does
            // not give control back until the action has closed the dialog.
            DialogAction() = std::move(action);
            SetTimer(HWND{}, 0, 30, DialogTimer);
        }
        Command(id);
        Pump();
        // Drops an action that no timer tick took, so that it cannot run in the dialog of a later
        // command.
        DialogAction() = nullptr;
        // An unchanged count means that the command was refused, cancelled or failed. Otherwise
        // the result is the active view, provided it is not the one that was active before.
        if (Shell().docWindowCount == windows) return HWND{};
        return Shell().activeView != before ? Shell().activeView : HWND{};
    }
    static std::vector<BYTE> PixelsOf(int16_t doc)
    {
        DocScope d(doc);
        return d ? ReadBuffer(d->image) : std::vector<BYTE>{};
    }
    // The pixels of what a kernel makes of doc, freed again.
    static std::vector<BYTE> KernelPixels(int16_t made)
    {
        // EXPECT and not ASSERT, because the fatal form can only be used in functions returning
        // void. An error code from a kernel is reported here and the reading goes on.
        EXPECT_GT(made, 0);
        std::vector<BYTE> p = PixelsOf(made);
        DocFree(made);
        return p;
    }
};

// Every conversion path the menu offers, from the dialog's choice to the
// kernel's pixels, and the result window's name.
TEST_F(ConvertCommandTest, EachPathMakesTheKernelsDocumentInANamedWindow)
{
    const std::vector<BYTE> rgb = Noise(12 * 9 * 3, 21);
    const HWND photo = Open(IMAGE_RGB, 12, 9, rgb);
    const int16_t src = DocOf(photo);
    // Results are numbered from the count plus one, so the first window below is number 7.
    Shell().untitledCount = 6;
    // The kernel of a case is called directly on the same source, with the arguments the dialog's
    // clicks should lead to; the window's pixels must equal what it makes.
    struct Case {
        const char* name;
        WORD command;
        std::function<void(HWND)> dialog;
        std::function<int16_t(int16_t)> kernel;
        WORD subtype;
    };
    // The order matters a little, because choices are remembered between cases: the third one
    // clicks only the pattern button and relies on palette 402 still being chosen. The last one
    // gets the exact palette because 12 x 9 = 108 pixels cannot hold more than 256 colours, while
    // the optimized 16 colours need the octree.
    const Case cases[] = {
        {"gray", 4898, nullptr, [](int16_t d) { return ConvertToGray(IMAGE_RGB, d); }, IMAGE_GRAY},
        {"16 standard, none", 4899, [](HWND d) { Click(d, 402), Click(d, 410), Click(d, IDOK); },
         [](int16_t d) { return ConvertToStandard16(d, 0); }, IMAGE_INDEXED16},
        {"16 standard, pattern", 4899, [](HWND d) { Click(d, 411), Click(d, IDOK); },
         [](int16_t d) { return ConvertToStandard16Pattern(d, 3); }, IMAGE_INDEXED16},
        {"16 optimized, diffusion", 4899, [](HWND d) { Click(d, 403), Click(d, 412), Click(d, IDOK); },
         [](int16_t d) { return QuantizeOctree(d, 16, 1); }, IMAGE_INDEXED16},
        {"256 6-6-6, pattern", 4900, [](HWND d) { Click(d, 402), Click(d, 411), Click(d, IDOK); },
         [](int16_t d) { return ConvertToFixed256(d, 3, 3); }, IMAGE_INDEXED},
        {"256 3-3-2, diffusion", 4900, [](HWND d) { Click(d, 400), Click(d, 412), Click(d, IDOK); },
         [](int16_t d) { return ConvertToFixed256Diffuse(d, 1); }, IMAGE_INDEXED},
        {"256 optimized, exact", 4900, [](HWND d) { Click(d, 403), Click(d, IDOK); },
         [](int16_t d) { return ExactPalette(d, 256); }, IMAGE_INDEXED},
    };
    int number = 7;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous round left its result window active. Without going back to the photo, the
        // command would convert that result instead of the source.
        ActivateView(photo);
        Shell().activeView = photo;
        const HWND w = Convert(c.command, c.dialog);
        ASSERT_TRUE(w);
        // Only the part before the bracketed suffix is compared. The number is stepped here, so
        // the count on the next line is compared with number - 1.
        EXPECT_EQ(Caption(w).substr(0, Caption(w).find(" (")), "photo - " + std::to_string(number++));
        EXPECT_EQ(Shell().untitledCount, number - 1);
        const int16_t out = DocOf(w);
        EXPECT_EQ(ConvertTest::Info(out, 1), c.subtype);
        EXPECT_EQ(PixelsOf(out), KernelPixels(c.kernel(src)));
    }
    EXPECT_EQ(PixelsOf(src), rgb) << "the source stays as it was";
    EXPECT_TRUE(MsgBoxRecords().empty());
}

TEST_F(ConvertCommandTest, GrayPathsAndBackToRgb)
{
    const std::vector<BYTE> gray = Noise(16 * 8, 2);
    // With an empty path the result's name comes from the window title: "untitled - 3" loses its
    // old number and takes the next one, 8.
    const HWND g = Open(IMAGE_GRAY, 16, 8, gray, {}, "", "untitled - 3");
    Shell().untitledCount = 7;
    // Black and white by pattern at the image's resolution.
    HWND bw = Convert(4897, [](HWND d) { Click(d, 411), Click(d, IDOK); });
    ASSERT_TRUE(bw);
    // Twelve characters are exactly the length of "untitled - 8", so whatever follows the name in
    // the caption is ignored.
    EXPECT_EQ(Caption(bw).substr(0, 12), "untitled - 8");
    EXPECT_EQ(PixelsOf(DocOf(bw)), KernelPixels(ConvertToBilevel(DocOf(g), 3)));
    EXPECT_EQ(ConvertChoices().bwDither, 1);
    // At another resolution, through the resampling kernel.
    Shell().activeView = g;
    bw = Convert(4897, [](HWND d) {
        // Button 433 opens field 434 for typing. Half of the 300 ppi source halves both sides, so
        // 16 x 8 becomes 8 x 4 at 150.
        Click(d, 433);
        SetDlgItemText(d, 434, "150");
        Click(d, 412);
        Click(d, IDOK);
    });
    ASSERT_TRUE(bw);
    EXPECT_EQ(ConvertTest::Info(DocOf(bw), 2), 8);
    EXPECT_EQ(ConvertTest::Info(DocOf(bw), 4), 150);
    EXPECT_EQ(PixelsOf(DocOf(bw)), KernelPixels(ResampleToBilevelDiffuse(DocOf(g), 8, 4, 150, 150)));
    // 16 colours: the exact path fails on 128 values and diffusion takes over.
    Shell().activeView = g;
    const HWND c16 = Convert(4899, [](HWND d) { Click(d, 412), Click(d, IDOK); });
    ASSERT_TRUE(c16);
    EXPECT_EQ(PixelsOf(DocOf(c16)), KernelPixels(GrayTo16Diffuse(DocOf(g))));
    // 256 grays without a dialog, then back to RGB.
    Shell().activeView = g;
    const HWND c256 = Convert(4900);
    ASSERT_TRUE(c256);
    EXPECT_EQ(PixelsOf(DocOf(c256)), gray);
    // The active view is deliberately not set back to the gray picture here: the source is the
    // 256-colour window just made, so this goes back through its palette.
    const HWND rgb = Convert(4902);
    ASSERT_TRUE(rgb);
    std::vector<BYTE> want;
    for (BYTE v : gray) want.insert(want.end(), {v, v, v});
    EXPECT_EQ(PixelsOf(DocOf(rgb)), want);
    EXPECT_TRUE(MsgBoxRecords().empty());
}

TEST_F(ConvertCommandTest, BlackAndWhiteToGrayThroughItsSpins)
{
    Open(IMAGE_BLACK_WHITE, 16, 16, Noise(256, 3), PaletteOf({{0, 0, 0}, {255, 255, 255}}));
    // Queues the answer to the box that the value 9 brings up further down. That nothing is
    // pending at the end shows that the box really came.
    MsgBoxScriptPush({"Value must be within range (1 - 8).", "", -1, IDOK});
    std::vector<std::string> shown;
    const HWND out = Convert(4898, [&](HWND d) {
        // The scroll message carries the bar's window handle in the high word of lParam, which is
        // how the two spins are told apart: bar 420 drives field 421 and bar 422 drives field 423.
        const LPARAM cellBar = MAKELPARAM(0, WORD(GetDlgItem(d, 420)));
        SendMessage(d, WM_VSCROLL, SB_BOTTOM, cellBar);
        shown.push_back(FieldText(d, 421));
        SendMessage(d, WM_VSCROLL, SB_TOP, cellBar);
        shown.push_back(FieldText(d, 421));
        // Line up raises the value, so the second field goes from its starting 1 to 2, which later
        // shows up as a scale of 2.
        SendMessage(d, WM_VSCROLL, SB_LINEUP, MAKELPARAM(0, WORD(GetDlgItem(d, 422))));
        shown.push_back(FieldText(d, 423));
        // Typed text bypasses the spin's limits, so 9 reaches the check made on OK; the dialog
        // must stay open and accept the corrected 4 afterwards.
        SetDlgItemText(d, 421, "9");
        Click(d, IDOK);
        shown.push_back(IsWindowVisible(d) ? "open" : "closed");
        SetDlgItemText(d, 421, "4");
        Click(d, IDOK);
    });
    EXPECT_EQ(shown, (std::vector<std::string>{"8", "1", "2", "open"}));
    EXPECT_EQ(MsgBoxScriptPending(), 0u);
    ASSERT_TRUE(out);
    EXPECT_EQ(ConvertChoices().cellSize, 4);
    EXPECT_EQ(ConvertChoices().scaleDown, 2);
    EXPECT_EQ(ConvertTest::Info(DocOf(out), 2), 8);  // scaled down by 2
}

TEST(ConvertRulesTest, SpinSizesAndTitles)
{
    struct Spin {
        int16_t value;
        WORD code;
        int16_t thumb, result;
    };
    // Line and page steps both move by one, and the result stays within 1 to 8. The thumb value
    // counts only for the two thumb codes: 12 is cut to 8, while the end of scrolling ignores its
    // 7 and keeps 3.
    constexpr Spin SPINS[] = {
        {3, SB_LINEUP, 0, 4},         {3, SB_PAGEUP, 0, 4},    {8, SB_LINEUP, 0, 8}, {1, SB_LINEDOWN, 0, 1},
        {3, SB_PAGEDOWN, 0, 2},       {3, SB_TOP, 0, 1},       {3, SB_BOTTOM, 0, 8}, {3, SB_THUMBTRACK, 6, 6},
        {3, SB_THUMBPOSITION, 12, 8}, {3, SB_ENDSCROLL, 7, 3},
    };
    for (const Spin& s : SPINS) EXPECT_EQ(BwToGraySpin(s.value, s.code, s.thumb), s.result) << s.code;

    struct Size {
        int16_t width, height, x, newX;
        int16_t result, newWidth, newHeight;
    };
    // A side is scaled by new over old resolution: 2400 x 4800 / 300 = 38400 and 3000 x 3600 / 300
    // = 36000 are more than an int16_t holds. At the other end, 20 x 10 / 300 is below one pixel
    // and still gives 1.
    constexpr Size SIZES[] = {
        {2400, 100, 300, 4800, ERR_WIDTH_TOO_LARGE, 0, 0},
        {20, 20, 300, 10, 1, 1, 1},
        {100, 3000, 300, 3600, ERR_HEIGHT_TOO_LARGE, 0, 0},
        {300, 150, 300, 600, 1, 600, 300},
    };
    for (const Size& s : SIZES) {
        int16_t w = 0, h = 0;
        EXPECT_EQ(ConvertBwNewSize(s.width, s.height, s.x, s.x, s.newX, s.newX, &w, &h), s.result) << s.width;
        // After a refusal the two outputs are not looked at, so nothing is promised about them.
        if (s.result == 1) {
            EXPECT_EQ((std::pair{w, h}), (std::pair{s.newWidth, s.newHeight}));
        }
    }

    struct Title {
        const char* path;
        const char* window;
        int16_t number;
        const char* title;
    };
    // The name is the path's last part without drive, folders and extension, in lower case. If
    // that leaves nothing, as for "C:\.TIF", the window title is used, cut at a dash or bracket:
    // "My Scan (1:2)" gives "my scan" and "Gray-Copy" gives "gray".
    const Title TITLES[] = {
        {"C:\\SCANS\\PHOTO.TIF", "photo.tif", 7, "photo - 7"},
        {"", "untitled - 3", 8, "untitled - 8"},
        {"A:LOGO.BMP", "x", 2, "logo - 2"},
        {"C:\\.TIF", "My Scan (1:2)", 4, "my scan - 4"},
        {"C:\\NOEXT", "x", 5, "noext - 5"},
        {"", "Gray-Copy", 9, "gray - 9"},
    };
    for (const Title& t : TITLES) {
        char title[160];
        ConvertResultTitle(t.path, t.window, t.number, title, int16_t(sizeof title));
        EXPECT_STREQ(title, t.title) << t.path << " " << t.window;
    }
}

TEST_F(ConvertCommandTest, ResolutionDialogChecksItsField)
{
    const HWND g = Open(IMAGE_GRAY, 2400, 2, {128});
    // The two boxes are queued in the order they must come: first for the 5 typed into the field,
    // then for the size that 4800 leads to.
    MsgBoxScriptPush({"Value must be within range (10 - 4800).", "", -1, IDOK});
    MsgBoxScriptPush({"Image width is too large to operate.", "", -1, IDOK});
    bool emptyDisablesOk = false, printerIsOwn = false, stayed = false;
    const HWND out = Convert(4897, [&](HWND d) {
        // At the start the image's own resolution is chosen, and the field shows it but cannot be
        // edited.
        EXPECT_TRUE(Checked(d, 430));
        EXPECT_FALSE(Live(d, 434));
        EXPECT_EQ(FieldText(d, 434), "300");
        Click(d, 432);  // no usable printer: the image's own
        printerIsOwn = FieldText(d, 434) == "300" && Checked(d, 432);
        Click(d, 433);
        EXPECT_TRUE(Live(d, 434));
        SetFocus(GetDlgItem(d, 434));
        SetDlgItemText(d, 434, "");
        emptyDisablesOk = !Live(d, IDOK);
        SetDlgItemText(d, 434, "5");
        Click(d, IDOK);
        stayed = IsWindowVisible(d) != FALSE;
        // The field accepts 4800 as the top of its range, but 2400 x 4800 / 300 = 38400 pixels is
        // too wide. The command therefore ends without a window and leaves the error in
        // pendingNewDoc.
        SetDlgItemText(d, 434, "4800");
        Click(d, IDOK);
    });
    EXPECT_FALSE(out);
    EXPECT_TRUE(emptyDisablesOk);
    EXPECT_TRUE(printerIsOwn);
    EXPECT_TRUE(stayed);
    EXPECT_EQ(MsgBoxScriptPending(), 0u);
    EXPECT_EQ(Shell().pendingNewDoc, ERR_WIDTH_TOO_LARGE);
    (void)g;
}

TEST_F(ConvertCommandTest, ReserveBoxesAndCancel)
{
    Open(IMAGE_RGB, 4, 4, {10, 20, 30});
    const int16_t docs = ConvertTest::DocCount();
    // Toggling the prime colours and cancelling keeps the reserve.
    const HWND none = Convert(4899, [](HWND d) {
        EXPECT_FALSE(Live(d, 460));  // Standard at start
        // The reserve boxes are only live for the optimized palette, so 403 has to come before any
        // click on them.
        Click(d, 403);
        EXPECT_TRUE(Live(d, 460));
        Click(d, 411);
        EXPECT_FALSE(Live(d, 461));  // Pattern
        Click(d, 410);
        Click(d, 461);
        EXPECT_TRUE(Checked(d, 461));
        // The two boxes exclude each other: turning 460 on turns 461 off, and a second click on
        // 460 leaves both off. The last click before the cancel turns 461 on again.
        Click(d, 460);
        EXPECT_TRUE(Checked(d, 460));
        EXPECT_FALSE(Checked(d, 461));
        Click(d, 460);
        EXPECT_FALSE(Checked(d, 460));
        Click(d, 461);
        Click(d, IDCANCEL);
    });
    EXPECT_FALSE(none);
    EXPECT_EQ(ConvertTest::DocCount(), docs);
    EXPECT_EQ(ConvertChoices().reserve, 8);
    EXPECT_EQ(ConvertChoices().palette16, 402) << "cancel keeps the palette";
    // The next optimised conversion to 256 colours puts the prime colours first.
    const HWND out = Convert(4900, [](HWND d) { Click(d, 403), Click(d, 410), Click(d, IDOK); });
    ASSERT_TRUE(out);
    // One colour is exact with black at 0 for 256 colours.
    EXPECT_EQ(ConvertTest::Colours(DocOf(out))[1], (Rgb{10, 20, 30}));
    EXPECT_TRUE(MsgBoxRecords().empty());
}

TEST_F(ConvertCommandTest, TypesThatDoNotQualifyDoNothing)
{
    Open(IMAGE_BLACK_WHITE, 4, 4, {1}, PaletteOf({{0, 0, 0}, {255, 255, 255}}));
    const int16_t docs = ConvertTest::DocCount();
    // Command 4898 is missing from the list because black and white does convert to gray.
    for (WORD id : {4897, 4899, 4900, 4902}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(Convert(id));
        EXPECT_EQ(ConvertTest::DocCount(), docs);
        // A refused type ends with the same code as a cancel, which is why no message box is
        // expected.
        EXPECT_EQ(Shell().pendingNewDoc, ERR_ESCAPE);
    }
    EXPECT_TRUE(MsgBoxRecords().empty());
}
