// Tests of the status bar (position texts, colour readouts and their width
// classes, the memory display) and of the progress meter (percentages,
// nesting, Esc through the hardware input queue, keys discarded at the end).
#include <cstring>
#include <string>

#include "docs_fixture.h"
#include "editor/formats/formats.h"
#include "editor/tools/tools.h"
#include "kernel/hardware_input.h"
#include "screen/screen.h"

using namespace fotrel;

namespace {

class StatusBarTest : public DocsTest {
protected:
    static std::string Position() { return Status().positionText; }
    static std::string Message() { return Status().messageText; }
    static int16_t Split(int16_t characters) { return int16_t(characters * Status().charWidth + 5); }

    static void PushKey(WORD vk)
    {
        HardwareEvent e;
        e.kind = HardwareKind::Key;
        e.vk = vk;
        e.down = true;
        HardwareInputPush(e);
        e.down = false;
        HardwareInputPush(e);
    }
};

TEST_F(StatusBarTest, PositionKindsFormatTheirTexts)
{
    struct Case {
        int16_t a, b, c;
        LONG kind;
        const char* text;
    };
    const Case cases[] = {
        {12, 34, 0, 0, "(12, 34)"},
        {1, 2, 200, MAKELONG(1, 11), "(1, 2) 200 Grayscale (8-bit)"},
        {3, 4, 50, MAKELONG(2, 60), "(3, 4)-(50, 60)"},
        {0, 0, 0, 3, "Press F1 for help."},
        {0, 0, 0, -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        StatusText(c.a, c.b, c.c, c.kind);
        EXPECT_EQ(Position(), c.text);
    }
    // While the program is not active every call clears.
    StatusText(5, 6, 0, 0);
    Shell().appActive = false;
    StatusText(7, 8, 0, 0);
    EXPECT_EQ(Position(), "");
}

TEST_F(StatusBarTest, PixelReadoutsAndTheirWidthClasses)
{
    struct Case {
        StatusPixel pixel;
        const char* text;
        int16_t characters;
    };
    const Case cases[] = {
        {{77, 77, 77, 77, 0, IMAGE_GRAY, 2, 1}, "(1, 2)  gray=77", 30},
        {{9, 0, 0, 0, 0, IMAGE_BLACK_WHITE, 0, 0}, "(0, 0)  gray=1", 30},
        {{0, 10, 20, 30, 0, IMAGE_RGB, 5, 4}, "(4, 5)  r=10, g=20, b=30", 41},
        {{5, 255, 0, 0, 0, IMAGE_INDEXED, 1, 1}, "(1, 1)  [5]: r=255, g=0, b=0", 44},
        // Grays have hue 0 in the colour model.
        {{0, 128, 128, 128, 9, IMAGE_RGB, 0, 0}, "(0, 0)  h=0\xB0, s=0%, b=50%", 41},
        {{7, 0, 0, 255, 9, IMAGE_SCREEN16, 3, 2}, "(2, 3)  [7]: h=240\xB0, s=100%, b=100%", 44},
        {{0, 0, 255, 0, 10, IMAGE_RGB, 0, 0}, "(0, 0)  h=120\xB0, l=50%, s=100%", 41},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        StatusShowPixel(c.pixel);
        EXPECT_EQ(Position(), c.text);
        EXPECT_EQ(Status().split, Split(c.characters));
        EXPECT_TRUE(Status().readoutWidened);
    }
    // CMYK readouts are five characters wider.
    StatusShowPixel({0, 255, 0, 0, 11, IMAGE_RGB, 0, 0});
    EXPECT_EQ(Position().rfind("(0, 0)  c=", 0), 0u) << Position();
    EXPECT_EQ(Status().split, Split(46));
}

// HSB values the colour panel's sliders just set are shown once as set, five
// characters wider; the next readout converts the pixel again.
TEST_F(StatusBarTest, TheColourPanelsHsbValuesShowOnce)
{
    ColorPanelState& panel = ColorPanel();
    panel.readoutPending = true;
    panel.readoutHue = 200, panel.readoutSaturation = 0, panel.readoutBrightness = 50;
    const StatusPixel gray{0, 128, 128, 128, 9, IMAGE_RGB, 0, 0};
    StatusShowPixel(gray);
    EXPECT_EQ(Position(), "(0, 0)  h=200\xB0, s=0%, b=50%");
    EXPECT_EQ(Status().split, Split(46));
    StatusShowPixel(gray);
    EXPECT_EQ(Position(), "(0, 0)  h=0\xB0, s=0%, b=50%");
    EXPECT_EQ(Status().split, Split(41));
    // An undefined hue set by the panel takes the text without a hue.
    panel.readoutPending = true;
    panel.readoutHue = HUE_GRAY, panel.readoutSaturation = 0, panel.readoutBrightness = 30;
    StatusShowPixel(gray);
    EXPECT_EQ(Position(), "(0, 0)  h=*, s=0%, b=30%");
    EXPECT_FALSE(panel.readoutPending);
}

TEST_F(StatusBarTest, IndexedReadoutWidensOnceAndAPlainPositionNarrowsAgain)
{
    const StatusPixel indexed{3, 1, 2, 3, 0, IMAGE_INDEXED, 0, 0};
    StatusShowPixel(indexed);
    EXPECT_EQ(Status().split, Split(44));
    // The next readout of the same class draws only the position area.
    Status().positionEnd = 999;
    StatusShowPixel(indexed);
    EXPECT_NE(Status().positionEnd, 0);
    EXPECT_NE(Status().positionEnd, 999);
    // A plain position report brings the normal split back and shows nothing more.
    StatusText(1, 1, 0, 0);
    EXPECT_EQ(Status().split, Split(30));
    EXPECT_FALSE(Status().readoutWidened);
    EXPECT_EQ(Position(), "");
    StatusText(1, 1, 0, 0);
    EXPECT_EQ(Position(), "(1, 1)");
}

TEST_F(StatusBarTest, MemoryDisplayShowsTypeAndWorkingSizeAndYieldsToMessages)
{
    const int16_t doc = MakeDoc(IMAGE_RGB, 100, 100, [](int, int, int) { return 0; });
    ASSERT_GE(doc, 1);
    const HWND w = Open(doc, "memory.tif");
    ASSERT_TRUE(w);
    StatusShowImageInfo(w, IMAGE_RGB);
    const std::string shown = Message();
    EXPECT_EQ(shown.rfind(" Memory Free: ", 0), 0u) << shown;
    // 100 rows of 300 bytes: 30,000 bytes, 30 K rounded up.
    EXPECT_NE(shown.find(";  Type: RGB True Color (24-bit); Working Size: 30 K"), std::string::npos) << shown;
    const DWORD freeKb = GetFreeSpace(0) / 1024;
    EXPECT_NE(shown.find(std::to_string(freeKb) + " K"), std::string::npos) << shown;

    // A message keeps the place until the memory display is asked for again.
    StatusMessage("Rotating...");
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 200 * 1024);
    SendMessage(Shell().statusBar, WM_TIMER, 1, 0);
    EXPECT_EQ(Message(), "Rotating...");
    // Once the memory display is back, the timer refreshes a changed figure.
    StatusMessage(WORD(1001));
    SendMessage(Shell().statusBar, WM_TIMER, 1, 0);
    EXPECT_NE(Message().find(std::to_string(GetFreeSpace(0) / 1024) + " K"), std::string::npos) << Message();
    GlobalFree(block);

    // "Memory swapping..." saves the message and the memory display brings it back.
    StatusMessage("Filtering...");
    StatusMessage(WORD(1104));
    EXPECT_EQ(Message(), " Memory swapping...");
    StatusMessage(WORD(1001));
    EXPECT_EQ(Message(), "Filtering...");

    // Without a window the type goes and the split is normal again.
    StatusShowImageInfo(HWND{}, 0);
    EXPECT_EQ(Message().find("Type"), std::string::npos);
}

TEST_F(StatusBarTest, MemoryDisplayShowsTheFreeMemoryBeforeTheFirstTick)
{
    // No timer tick and no document window yet: the display reads the figures itself.
    StatusMessage(WORD(1001));
    const DWORD freeKb = GetFreeSpace(0) / 1024;
    ASSERT_GT(freeKb, 0u);
    EXPECT_EQ(Message(), " Memory Free: " + std::to_string(freeKb) + " K") << Message();
}

TEST_F(StatusBarTest, MeterShowsPercentagesAndRestoresTheBar)
{
    StatusText(4, 4, 0, 0);
    StatusMessage("Before");
    ProgressBegin(0, "Working", 200, FALSE);
    EXPECT_EQ(Message(), "Working");
    EXPECT_EQ(Status().split, Split(7));
    // The position area is off while the meter runs.
    StatusText(9, 9, 0, 0);
    EXPECT_NE(Position(), "(9, 9)");
    EXPECT_EQ(ProgressStep(100), 0);
    EXPECT_EQ(Meter().percentage, 50);
    const int16_t half = Meter().barEnd;
    EXPECT_EQ(half, (Status().width - Split(7) - 2) * 50 / 100 + Split(7));
    ProgressStep(1000);  // never past the total
    EXPECT_EQ(Meter().done, 200u);
    EXPECT_EQ(Meter().percentage, 100);
    ProgressEnd(TRUE);
    EXPECT_EQ(Message(), "Before");
    EXPECT_EQ(Status().split, Split(30));
    StatusText(9, 9, 0, 0);
    EXPECT_EQ(Position(), "(9, 9)");
}

TEST_F(StatusBarTest, MeterEdgeCases)
{
    // Total 0 shows 100% at the first step.
    ProgressBegin(0, "Nothing", 0, FALSE);
    ProgressStep(0);
    EXPECT_EQ(Meter().percentage, 100);
    ProgressEnd(TRUE);

    // Counts past 42.9 million still give the right percentage.
    ProgressBegin(0, "Large", 100000000, FALSE);
    ProgressStep(50000000);
    EXPECT_EQ(Meter().percentage, 50);
    ProgressEnd(TRUE);

    // Nested meters: the inner one only counts, its steps count one each.
    ProgressBegin(0, "Outer", 10, FALSE);
    ProgressStep(2);
    ProgressBegin(0, "Inner", 1000, FALSE);
    EXPECT_EQ(Message(), "Outer");
    ProgressStep(900);
    EXPECT_EQ(Meter().done, 3u);
    ProgressEnd(TRUE);
    EXPECT_TRUE(Meter().running);
    ProgressEnd(TRUE);
    EXPECT_FALSE(Meter().running);

    // Counting mode: each step counts one whatever it is given.
    Shell().progressCountMode = true;
    ProgressBegin(0, "Counting", 4, FALSE);
    ProgressStep(3);
    ProgressStep(3);
    EXPECT_EQ(Meter().percentage, 50);
    ProgressEnd(TRUE);
    Shell().progressCountMode = false;

    // With the meter switched off nothing runs.
    Shell().progressEnabled = false;
    ProgressBegin(0, "Hidden", 4, TRUE);
    EXPECT_EQ(ProgressStep(1), 0);
    EXPECT_FALSE(Meter().running);
    ProgressEnd(TRUE);
    Shell().progressEnabled = true;
}

// The flags that steer a step are read at every step, not when the meter began.
TEST_F(StatusBarTest, MeterFlagsChangedWhileItRunsTakeEffectAtTheNextStep)
{
    ProgressBegin(0, "Running", 1000, FALSE);
    ProgressStep(500);
    EXPECT_EQ(Meter().percentage, 50);
    Shell().progressEnabled = false;
    EXPECT_EQ(ProgressStep(900), 0);
    EXPECT_EQ(Meter().done, 500u);
    Shell().progressEnabled = true;
    Shell().progressCountMode = true;
    ProgressStep(900);
    EXPECT_EQ(Meter().done, 501u);
    EXPECT_EQ(Meter().percentage, 50);
    Shell().progressCountMode = false;
    ProgressStep(994);
    EXPECT_EQ(Meter().percentage, 99);
    ProgressEnd(TRUE);
    EXPECT_EQ(ProgressStep(10), 0);  // no meter runs
}

TEST_F(StatusBarTest, EscAbortsAnAbortableMeterAtItsNextStep)
{
    SetFocus(Shell().frameWindow);
    ProgressBegin(0, "Saving", 100, TRUE);
    EXPECT_EQ(Message(), "Saving. Press Esc to abort.");
    EXPECT_EQ(GetCapture(), Shell().statusBar);
    EXPECT_EQ(ProgressStep(10), 0);
    PushKey(VK_ESCAPE);
    EXPECT_EQ(ProgressStep(20), 1);
    EXPECT_EQ(ProgressStep(30), 1);  // stays aborted
    const int16_t percentage = Meter().percentage;
    ProgressEnd(TRUE);
    // An aborted meter does not fill to 100%.
    EXPECT_EQ(Meter().percentage, percentage);
    EXPECT_NE(GetCapture(), Shell().statusBar);
}

TEST_F(StatusBarTest, KeysTypedDuringAMeterAreDiscardedAtItsEnd)
{
    SetFocus(Shell().frameWindow);
    ProgressBegin(0, "Printing", 10, FALSE);
    PushKey('A');
    PushKey(VK_ESCAPE);
    EXPECT_EQ(ProgressStep(5), 0);  // not abortable: Esc means nothing
    ProgressEnd(TRUE);
    MSG msg{};
    EXPECT_FALSE(PeekMessage(&msg, HWND{}, WM_KEYFIRST, 264, PM_REMOVE | PM_NOYIELD));
}

TEST_F(StatusBarTest, AMeterEndedWithoutRestoreHandsItsSavedTextToTheNext)
{
    StatusMessage("Original");
    ProgressBegin(0, "First", 10, FALSE);
    ProgressEnd(FALSE);
    ProgressBegin(0, "Second", 10, FALSE);
    ProgressEnd(TRUE);
    EXPECT_EQ(Message(), "Original");
}

TEST_F(StatusBarTest, FormatsReportThroughTheMeter)
{
    const FormatProgressPort& port = FormatProgress();
    ASSERT_TRUE(port.begin && port.step && port.end);
    SetFocus(Shell().frameWindow);
    port.begin(1104, 4, TRUE);
    EXPECT_TRUE(Meter().running);
    PushKey(VK_ESCAPE);
    EXPECT_EQ(port.step(1), 1);
    port.end(1);
    EXPECT_FALSE(Meter().running);
}

TEST_F(StatusBarTest, BarDrawsItsAreasAndTheMeterInvertsTheCoveredPart)
{
    StatusText(10, 20, 0, 0);
    StatusMessage("Ready");
    RECT bar{};
    GetWindowRect(Shell().statusBar, &bar);
    // Black line along the top, white under it, light gray inside.
    EXPECT_EQ(ScreenPixel(int16_t(bar.left + 2), bar.top) & 0xFFFFFF, RGB(0, 0, 0));
    EXPECT_EQ(ScreenPixel(int16_t(bar.left + 2), int16_t(bar.top + 1)) & 0xFFFFFF, RGB(255, 255, 255));
    const int16_t inside = int16_t(bar.right - 20);
    const int16_t y = int16_t(bar.top + Status().barHeight - 4);
    EXPECT_EQ(ScreenPixel(inside, y) & 0xFFFFFF, RGB(192, 192, 192));
    ProgressBegin(0, "", 10, FALSE);
    ProgressStep(10);
    // Inverted light gray is dark gray.
    EXPECT_EQ(ScreenPixel(inside, y) & 0xFFFFFF, RGB(63, 63, 63));
    if (std::getenv("SUITE_SHOW_STATUS"))
        ScreenWritePng(std::filesystem::path(SUITE_BINARY_DIR) / "status_bar_meter.png", bar);
    ProgressEnd(TRUE);
    EXPECT_EQ(ScreenPixel(inside, y) & 0xFFFFFF, RGB(192, 192, 192));
    if (std::getenv("SUITE_SHOW_STATUS"))
        ScreenWritePng(std::filesystem::path(SUITE_BINARY_DIR) / "status_bar.png", bar);
}

}  // namespace
