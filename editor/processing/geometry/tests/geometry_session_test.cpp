// Rotation and Resample on the running editor, driven from the Edit menu as a user
// drives them: the fixed turns with Undo, and the Rotate Image dialog with
// its refusals and a typed angle; checked on the screen.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "editor/document/document.h"
#include "editor/edit/edit.h"
#include "editor/processing/geometry/geometry.h"
#include "editor/selection/selection.h"
#include "editor/shell/tests/session_fixture.h"
#include "editor/store/store.h"
#include "editor/tools/tools.h"

namespace {

using namespace fotrel;

constexpr int16_t IMAGE_W = 64, IMAGE_H = 48;

COLORREF ImageColour(int x, int y)
{
    return RGB(BYTE(4 * x), BYTE(4 * y), 128);
}

class GeometrySessionTest : public session::EditorSessionTest {
protected:
    std::vector<BYTE> Picture() override { return session::RgbTiff(IMAGE_W, IMAGE_H, ImageColour); }
    void BeforeStart() override
    {
        if (!decimal_.empty()) WriteProfileString("intl", "sDecimal", decimal_.c_str());
    }
    void SetUp() override
    {
        session::EditorSessionTest::SetUp();
        if (HasFatalFailure()) return;
        Run("advance 600\nwait-idle\n");
    }
    std::string decimal_;   // WIN.INI [intl] sDecimal before the start, when set
};

class GeometryCommaSessionTest : public GeometrySessionTest {
protected:
    GeometryCommaSessionTest() { decimal_ = ","; }
    ~GeometryCommaSessionTest() override { Units().decimal = '.'; }
};

}  // namespace

TEST_F(GeometryCommaSessionTest, TheSizeDialogsUseTheWinIniDecimalSeparator)
{
    char text[16];
    HundredthsFormat(1234, text);
    EXPECT_STREQ(text, "12,34");
    EXPECT_EQ(HundredthsParse("3,5"), 350);
    EXPECT_EQ(NumberTextValid("3,5", 2), 1);
}

TEST_F(GeometrySessionTest, QuarterAndHalfTurnsFromTheMenuWithUndo)
{
    // Rotate > Right 90: the top row is the left column read bottom to top.
    Run("keys %eer\nwait-idle\nadvance 600\nwait-idle\n");
    EXPECT_NE(Shown(50, 10), ImageColour(50, 10)) << "the image is 48 wide now";
    for (int16_t j : {0, 5, 47})
        for (int16_t i : {0, 20, 40}) EXPECT_EQ(Shown(j, i), ImageColour(i, IMAGE_H - 1 - j)) << j << "," << i;
    // Undo gives the image back.
    Run("keys %eu\nwait-idle\nadvance 600\nwait-idle\n");
    EXPECT_EQ(Shown(60, 10), ImageColour(60, 10)) << "64 wide again";
    // Left 90: the top row is the right column read top to bottom.
    Run("keys %eel\nwait-idle\nadvance 600\nwait-idle\n");
    EXPECT_EQ(Shown(7, 0), ImageColour(IMAGE_W - 1, 7));
    // 180 after Left 90 is Right 90.
    Run("keys %ee1\nwait-idle\nadvance 600\nwait-idle\n");
    EXPECT_EQ(Shown(7, 0), ImageColour(0, IMAGE_H - 1 - 7));
}

TEST_F(GeometrySessionTest, RotateDialogRefusesBadAnglesAndTurnsByATypedOne)
{
    MsgBoxScriptPush({"Value must be within range (1 - 359).", "", -1, IDOK});
    MsgBoxScriptPush({"Illegal number.", "", -1, IDOK});
    Run("keys ^r\nwait-idle\nkeys ^a\ntype 360\nkeys {ENTER}\nwait-idle\nadvance 600\nwait-idle\n"
        "keys ^a\ntype abc\nkeys {ENTER}\nwait-idle\nadvance 600\nwait-idle\n");
    EXPECT_EQ(MsgBoxScriptPending(), 0u);
    // 270 counter-clockwise is a quarter turn clockwise.
    Run("keys ^a\ntype 270\nkeys %o\nkeys {ENTER}\nwait-idle\nadvance 600\nwait-idle\n");
    EXPECT_NE(Shown(50, 10), ImageColour(50, 10));
    EXPECT_EQ(Shown(5, 20), ImageColour(20, IMAGE_H - 1 - 5));
    // 17 degrees clockwise: the bounds of the turned rectangle, the middle
    // pixel close to the old middle pixel.
    Run("keys %eu\nwait-idle\nkeys ^r\nwait-idle\nkeys ^a\ntype 17\nkeys %c\nkeys {ENTER}\nwait-idle\nadvance 600\nwait-idle\n");
    // The corners of the new image lie outside the turned picture and show
    // the background colour; the middle pixel stays close to the old middle.
    const COLORREF corner = Shown(0, 0);
    EXPECT_EQ(Shown(1, 0), corner);
    EXPECT_EQ(Shown(0, 1), corner);
    EXPECT_NE(corner, ImageColour(0, 0));
    const int w = int(64 * std::cos(17 * M_PI / 180) + 48 * std::sin(17 * M_PI / 180));
    const int h = int(48 * std::cos(17 * M_PI / 180) + 64 * std::sin(17 * M_PI / 180));
    const COLORREF mid = Shown(int16_t(w / 2), int16_t(h / 2)), old = ImageColour(32, 24);
    EXPECT_NEAR(GetRValue(mid), GetRValue(old), 8);
    EXPECT_NEAR(GetGValue(mid), GetGValue(old), 8);
}

TEST_F(GeometrySessionTest, ResampleMakesANewDocumentOfTheChosenSize)
{
    const HWND source = Editor()->activeView;
    const int16_t windows = Editor()->docWindowCount;
    // Keep aspect ratio on: a width of 32 makes the height 24.
    Run("keys %em\nwait-idle\nkeys %k\nkeys %w\nkeys ^a\ntype 32\nkeys {ENTER}\nwait-idle\nadvance 600\nwait-idle\n");
    ASSERT_EQ(Editor()->docWindowCount, windows + 1);
    ASSERT_NE(Editor()->activeView, source);
    // Halving samples every second pixel with half-way weights: pixel (x, y)
    // lies between source pixels 2x and 2x + 1.
    for (int16_t x : {0, 10, 30})
        for (int16_t y : {0, 11, 23}) {
            const COLORREF c = Shown(x, y), e = ImageColour(2 * x, 2 * y);
            EXPECT_NEAR(GetRValue(c), GetRValue(e), 3) << x << "," << y;
            EXPECT_NEAR(GetGValue(c), GetGValue(e), 3) << x << "," << y;
        }
    EXPECT_NE(Shown(40, 10), ImageColour(40, 10)) << "beyond the new width";
    // Cancel makes nothing.
    Run("keys %em\nwait-idle\nkeys {ESC}\nwait-idle\n");
    EXPECT_EQ(Editor()->docWindowCount, windows + 1);
}

TEST_F(GeometrySessionTest, InformationDialogsDescribeTheImageAndTheSystem)
{
    Run("keys %vm\nwait-idle\n");
    const HWND info = FindWindow("#32770", "Image Information");
    ASSERT_TRUE(info);
    auto text = [](HWND dialog, int16_t id) {
        char t[160] = {};
        GetDlgItemText(dialog, id, t, int16_t(sizeof t));
        return std::string(t);
    };
    EXPECT_EQ(text(info, 134), "c:\\temp\\pic.tif");
    EXPECT_EQ(text(info, 132), "Tagged Image File Format");
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(info, 134)));
    EXPECT_EQ(text(info, 121), "RGB True Color (24-bit)");
    EXPECT_EQ(text(info, 122), "64 Pixels");
    EXPECT_EQ(text(info, 123), "48 Pixels");
    EXPECT_EQ(text(info, 125), "9,216 bytes");   // 64 x 48 x 3
    EXPECT_EQ(text(info, 140), "No");
    Run("keys {ENTER}\nwait-idle\n");
    EXPECT_FALSE(FindWindow("#32770", "Image Information"));

    Run("keys %vy\nwait-idle\n");
    const HWND system = FindWindow("#32770", "System Information");
    ASSERT_TRUE(system);
    EXPECT_EQ(text(system, 122), "Enhanced");
    EXPECT_EQ(text(system, 125).substr(0, 3), "c:\\");
    EXPECT_NE(text(system, 126), "");
    Run("keys {ENTER}\nwait-idle\n");
}

TEST_F(GeometrySessionTest, ResolutionTakesATypedValueAndRefusesOneOutOfRange)
{
    auto text = [](HWND dialog, int16_t id) {
        char t[160] = {};
        GetDlgItemText(dialog, id, t, int16_t(sizeof t));
        return std::string(t);
    };
    MsgBoxScriptPush({"Value must be within range (1 - 4800).", "", -1, IDOK});
    Run("keys %eo\nwait-idle\nkeys %u\nkeys ^a\ntype 5000\nkeys {ENTER}\nwait-idle\n");
    EXPECT_EQ(MsgBoxScriptPending(), 0u);
    ASSERT_TRUE(FindWindow("#32770", "Change Resolution")) << "the dialog stays open";
    Run("keys ^a\ntype 150\nkeys {ENTER}\nwait-idle\n");
    EXPECT_FALSE(FindWindow("#32770", "Change Resolution"));
    Run("keys %vm\nwait-idle\n");
    const HWND info = FindWindow("#32770", "Image Information");
    ASSERT_TRUE(info);
    EXPECT_EQ(text(info, 124), "150 Pixels/inch");
    EXPECT_EQ(text(info, 140), "Yes") << "the resolution counts as a change";
    Run("keys {ENTER}\nwait-idle\n");
    EXPECT_EQ(Shown(20, 20), ImageColour(20, 20)) << "no pixel changed";
}

TEST_F(GeometrySessionTest, NewImageDialogMakesTheChosenTypeAndSize)
{
    auto text = [](HWND dialog, int16_t id) {
        char t[160] = {};
        GetDlgItemText(dialog, id, t, int16_t(sizeof t));
        return std::string(t);
    };
    const int16_t windows = Editor()->docWindowCount;
    // RGB allows at most 10666 pixels in width.
    MsgBoxScriptPush({"Value must be within range (1 - 10666).", "", -1, IDOK});
    Run("keys %fn\nwait-idle\nkeys %u\nkeys %w\nkeys ^a\ntype 20000\nkeys {ENTER}\nwait-idle\n");
    EXPECT_EQ(MsgBoxScriptPending(), 0u);
    const HWND dialog = FindWindow("#32770", "Create New Image");
    ASSERT_TRUE(dialog) << "the dialog stays open";
    // Grayscale, 100 x 50.
    Run("keys %d\nkeys {UP}{UP}{UP}\nkeys %w\nkeys ^a\ntype 100\nkeys %h\nkeys ^a\ntype 50\nkeys {ENTER}\n"
        "wait-idle\nadvance 600\nwait-idle\n");
    ASSERT_EQ(Editor()->docWindowCount, windows + 1);
    EXPECT_EQ(Shown(10, 10), RGB(255, 255, 255));
    Run("keys %vm\nwait-idle\n");
    const HWND info = FindWindow("#32770", "Image Information");
    ASSERT_TRUE(info);
    EXPECT_EQ(text(info, 121), "Grayscale (8-bit)");
    EXPECT_EQ(text(info, 122), "100 Pixels");
    EXPECT_EQ(text(info, 123), "50 Pixels");
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(info, 134))) << "an untitled image has no file";
    Run("keys {ENTER}\nwait-idle\n");
    // The choices are remembered; Cancel makes nothing.
    Run("keys %fn\nwait-idle\n");
    const HWND again = FindWindow("#32770", "Create New Image");
    ASSERT_TRUE(again);
    EXPECT_EQ(text(again, 71), "100");
    EXPECT_EQ(text(again, 72), "50");
    Run("keys {ESC}\nwait-idle\n");
    EXPECT_EQ(Editor()->docWindowCount, windows + 1);
}

TEST_F(GeometrySessionTest, TurningASelectionTurnsItsPixelsAndKeepsTheImageAround)
{
    // The rectangle tool selects (10, 10)-(30, 25); Right 90 turns it about
    // its centre (20, 17) into (12, 7)-(27, 27).
    POINT a{10, 10}, b{30, 25};
    ClientToScreen(Canvas(), &a);
    ClientToScreen(Canvas(), &b);
    Run("drag " + std::to_string(a.x) + " " + std::to_string(a.y) + " " + std::to_string(b.x) + " " +
        std::to_string(b.y) + "\nwait-idle\nadvance 600\nwait-idle\n");
    Run("keys %eer\nwait-idle\nadvance 600\nwait-idle\n");
    for (int16_t j : {3, 8, 12})
        for (int16_t i : {4, 12, 17})
            EXPECT_EQ(Shown(int16_t(12 + j), int16_t(7 + i)), ImageColour(10 + i, 25 - j)) << j << "," << i;
    EXPECT_EQ(Shown(45, 20), ImageColour(45, 20)) << "outside the selection";
    EXPECT_EQ(Shown(5, 40), ImageColour(5, 40));
    // By 30 degrees: the turned centre keeps its pixel, the far corner of the
    // image stays as it was.
    Run("keys ^r\nwait-idle\nkeys ^a\ntype 30\nkeys %c\nkeys {ENTER}\nwait-idle\nadvance 600\nwait-idle\n");
    const COLORREF mid = Shown(20, 17), old = ImageColour(20, 17);
    EXPECT_NEAR(GetRValue(mid), GetRValue(old), 12);
    EXPECT_NEAR(GetGValue(mid), GetGValue(old), 12);
    EXPECT_EQ(Shown(60, 45), ImageColour(60, 45));
}

namespace {

// The frame modes on a selection of (10, 10)-(30, 25), started from their
// Edit commands and driven with the mouse as a user drives them.
class FrameModeSessionTest : public GeometrySessionTest {
protected:
    void SetUp() override
    {
        GeometrySessionTest::SetUp();
        if (HasFatalFailure()) return;
        Run(Drag(10, 10, 30, 25));
    }
    std::string Drag(int x1, int y1, int x2, int y2)
    {
        POINT a{int16_t(x1), int16_t(y1)}, b{int16_t(x2), int16_t(y2)};
        ClientToScreen(Canvas(), &a);
        ClientToScreen(Canvas(), &b);
        return "drag " + std::to_string(a.x) + " " + std::to_string(a.y) + " " + std::to_string(b.x) + " " +
               std::to_string(b.y) + "\nwait-idle\nadvance 600\nwait-idle\n";
    }
    std::string Click(int x, int y)
    {
        POINT a{int16_t(x), int16_t(y)};
        ClientToScreen(Canvas(), &a);
        return "click " + std::to_string(a.x) + " " + std::to_string(a.y) + "\n";
    }
    void Command(WORD id)
    {
        PostMessage(Editor()->frameWindow, WM_COMMAND, id, 0);
        Run("wait-idle\nadvance 600\nwait-idle\n");
    }
};

}  // namespace

TEST_F(FrameModeSessionTest, FreeResizeStretchesTheSelectionByItsCornerAndUndoGivesItBack)
{
    Command(8296);
    ASSERT_TRUE(Editor()->mouseOverride) << "the frame takes the canvas's mouse";
    // The bottom-right handle from (30, 25) to (50, 40): twice the size.
    Run(Drag(30, 25, 50, 40));
    for (int i : {4, 10, 16})
        for (int j : {4, 10}) {
            const COLORREF shown = Shown(int16_t(10 + 2 * i), int16_t(10 + 2 * j)),
                           want = ImageColour(10 + i, 10 + j);
            EXPECT_NEAR(GetRValue(shown), GetRValue(want), 8) << i << "," << j;
            EXPECT_NEAR(GetGValue(shown), GetGValue(want), 8) << i << "," << j;
        }
    EXPECT_EQ(Shown(60, 45), ImageColour(60, 45)) << "outside the frame";
    // Undo puts the image back under the frame.
    Command(CMD_UNDO);
    EXPECT_EQ(Shown(44, 36), ImageColour(44, 36));
    EXPECT_EQ(Shown(20, 15), ImageColour(20, 15));
}

TEST_F(FrameModeSessionTest, SlantShearsOneEdgeAlongTheAxisOfTheFirstMove)
{
    Command(8297);
    // The top-left corner 10 pixels right: the top edge moves, the bottom stays.
    Run(Drag(10, 10, 20, 10));
    // The shift falls from 10 at the top row to 0 at the bottom: 8 at row
    // 13, 2 at row 22 (probed away from the frame's lines and handles).
    EXPECT_NEAR(GetRValue(Shown(30, 13)), GetRValue(ImageColour(22, 13)), 6);
    EXPECT_NEAR(GetRValue(Shown(20, 22)), GetRValue(ImageColour(18, 22)), 6) << "the bottom row stays in place";
    EXPECT_EQ(Shown(60, 45), ImageColour(60, 45)) << "outside the frame";
}

TEST_F(FrameModeSessionTest, AHandleDragRightAfterTheMenuStartsWhereTheSelectionDragDid)
{
    // The selection is dragged from (10, 10), the mode chosen from the menu
    // at once, and handle 0, at that very point, pressed within the double
    // click time: the press starts the drag; it does not end the frame.
    for (const char* keys : {"%ea", "%ez"}) {
        SCOPED_TRACE(keys);
        Run("keys ^n\nwait-idle\nadvance 600\nwait-idle\n");
        std::string select = Drag(10, 10, 30, 25);
        select = select.substr(0, select.find("advance"));
        Run(select + "keys " + keys + "\nwait-idle\n" + Drag(10, 10, 4, 4));
        EXPECT_TRUE(Editor()->mouseOverride) << "the frame still runs";
        EXPECT_NE(Shown(8, 20), ImageColour(8, 20)) << "the drag moved the left edge";
        Run("keys {ESC}\nwait-idle\nadvance 600\nwait-idle\n");
        EXPECT_EQ(Shown(8, 20), ImageColour(8, 20));
    }
}

TEST_F(FrameModeSessionTest, ClickingOutsideTheFrameEndsItAndTheToolGetsTheMouseAgain)
{
    Command(8296);
    Run(Click(55, 40));
    Run("wait-idle\n");
    EXPECT_FALSE(XformFrame().overrideActive);
    EXPECT_FALSE(Editor()->mouseOverride);
}

TEST_F(FrameModeSessionTest, StraightenRotatesAlongTheDrawnLineOnADoubleClickAndEscAbandons)
{
    // Esc abandons: nothing turns.
    Command(8294);
    ASSERT_TRUE(Editor()->mouseOverride);
    Run("keys {ESC}\nwait-idle\n");
    EXPECT_FALSE(Editor()->mouseOverride);
    EXPECT_EQ(Shown(20, 17), ImageColour(20, 17));
    // The line runs from (13, 17) to (26, 17) (a sixth in from each side of
    // the selection); its right end dragged 13 down tilts it by 45 degrees,
    // and a double click on that end turns the selection.
    Command(8294);
    Run(Drag(26, 17, 26, 30));
    Run(Click(26, 30) + Click(26, 30) + "wait-idle\nadvance 600\nwait-idle\n");
    EXPECT_FALSE(Editor()->mouseOverride);
    int changed = 0;
    for (int16_t y = 10; y < 25; ++y)
        for (int16_t x = 10; x < 30; ++x) changed += Shown(x, y) != ImageColour(x, y);
    EXPECT_GT(changed, 100) << "the selection turned";
}

TEST_F(FrameModeSessionTest, EscAbandonsAResizeAndADoubleClickOnAHandleKeepsOne)
{
    Command(8296);
    Run(Drag(30, 25, 50, 40));
    ASSERT_NE(Shown(44, 36), ImageColour(44, 36)) << "the drag rendered";
    Run("keys {ESC}\nwait-idle\nadvance 600\nwait-idle\n");
    EXPECT_FALSE(Editor()->mouseOverride);
    EXPECT_EQ(Shown(44, 36), ImageColour(44, 36));
    EXPECT_EQ(Shown(20, 15), ImageColour(20, 15));

    Command(8296);
    Run(Drag(30, 25, 50, 40));
    Run(Click(50, 40) + Click(50, 40) + "wait-idle\nadvance 600\nwait-idle\n");
    EXPECT_FALSE(Editor()->mouseOverride);
    EXPECT_NE(Shown(44, 36), ImageColour(44, 36)) << "the result stays";
}

TEST_F(FrameModeSessionTest, FreeRotationTurnsTheSelectionByTheCornerDragAndUndoTurnsItBack)
{
    Command(8292);
    ASSERT_TRUE(Editor()->mouseOverride);
    // The corner (30, 25) a quarter turn about the centre (20, 17): the
    // selection's centre keeps its pixel, the rest turns.
    Run(Drag(30, 25, 12, 27));
    int changed = 0;
    for (int16_t y = 10; y < 25; ++y)
        for (int16_t x = 10; x < 30; ++x) changed += Shown(x, y) != ImageColour(x, y);
    EXPECT_GT(changed, 100);
    // Clockwise on the screen, as Right 90 turns it.
    for (const POINT p : {POINT{6, 8}, POINT{9, 14}, POINT{10, 5}}) {
        const COLORREF shown = Shown(int16_t(12 + p.x), int16_t(7 + p.y)), want = ImageColour(10 + p.y, 25 - p.x);
        EXPECT_NEAR(GetRValue(shown), GetRValue(want), 12) << p.x << "," << p.y;
        EXPECT_NEAR(GetGValue(shown), GetGValue(want), 12) << p.x << "," << p.y;
    }
    const COLORREF mid = Shown(20, 17), old = ImageColour(20, 17);
    EXPECT_NEAR(GetRValue(mid), GetRValue(old), 12);
    EXPECT_NEAR(GetGValue(mid), GetGValue(old), 12);
    EXPECT_EQ(Shown(60, 45), ImageColour(60, 45));
    Command(CMD_UNDO);
    EXPECT_EQ(Shown(15, 14), ImageColour(15, 14));
    EXPECT_EQ(Shown(25, 20), ImageColour(25, 20));
}

namespace {

// A 1000 x 900 picture in a window that shows 612 x 479 of it at 1:1, so
// the view has scroll bars, with a selection of (100, 100)-(200, 160) for
// the frame modes. A drag that ends 5 pixels beyond the canvas scrolls once
// by a sixteenth of the canvas (38 across, 29 down) and the handle goes on
// to the image point under the pointer after the scroll; without that
// follow-up move it would stop 38 (29) pixels short, inside the window.
// The picture's blue is 0 in the selection and in (450, 100)-(580, 300),
// 128 elsewhere, so moved selection pixels show where they went.
class FrameAutoScrollSessionTest : public session::EditorSessionTest {
protected:
    static COLORREF Colour(int x, int y)
    {
        const bool marked = (x >= 100 && x < 200 && y >= 100 && y < 160) || (x >= 450 && x < 580 && y >= 100 && y < 300);
        return RGB(BYTE(x / 4), BYTE(y / 4), marked ? 0 : 128);
    }
    std::vector<BYTE> Picture() override { return session::RgbTiff(1000, 900, Colour); }
    void SetUp() override
    {
        session::EditorSessionTest::SetUp();
        if (HasFatalFailure()) return;
        Run("advance 600\nwait-idle\n");
        GetClientRect(Canvas(), &canvas_);
        ASSERT_EQ(canvas_.right, 612);
        ASSERT_EQ(canvas_.bottom, 479);
        ASSERT_EQ(ScrollX(), 0);
        Drag(100, 100, 200, 160);
        Run("wait-idle\n");
    }
    void Command(WORD id)
    {
        PostMessage(Editor()->frameWindow, WM_COMMAND, id, 0);
        Run("wait-idle\nadvance 600\nwait-idle\n");
        ASSERT_TRUE(Editor()->mouseOverride);
    }
    int ScrollX() { return GetScrollPos(Editor()->activeView, SB_HORZ); }
    int ScrollY() { return GetScrollPos(Editor()->activeView, SB_VERT); }
    RECT canvas_{};
};

}  // namespace

TEST_F(FrameAutoScrollSessionTest, AResizeDragBeyondTheCanvasScrollsAndTheCornerFollowsThePointer)
{
    Command(8296);
    Drag(200, 160, int16_t(canvas_.right + 5), int16_t(canvas_.bottom + 5));
    EXPECT_EQ(ScrollX(), 38);
    EXPECT_EQ(ScrollY(), 29);
    // The corner is at (655, 513): image (638, 499), shown at (600, 470),
    // lies inside the stretched selection, which shows the source's
    // (197, 158) there; a corner left at (617, 484) would leave the
    // picture's own pixel showing.
    const COLORREF shown = Shown(600, 470);
    EXPECT_NEAR(GetRValue(shown), 49, 3);
    EXPECT_NEAR(GetGValue(shown), 39, 3);
    EXPECT_EQ(GetBValue(shown), 0);
}

TEST_F(FrameAutoScrollSessionTest, ASlantDragBeyondTheCanvasScrollsSidewaysAndTheEdgeFollows)
{
    // A drag to the right takes the horizontal axis and scrolls sideways
    // only: the bottom edge of (450, 100)-(580, 300) moves 37 + 38 to the
    // right, so row 290 of the selection spans about 521-651, and image
    // column 638 (shown at 600) carries its pixels; 38 short the row would
    // end at 615. Row 200 moved half as far and ends before 638.
    Drag(450, 100, 580, 300);
    Command(8297);
    Drag(580, 300, int16_t(canvas_.right + 5), 300);
    EXPECT_EQ(ScrollX(), 38);
    EXPECT_EQ(ScrollY(), 0);
    EXPECT_EQ(GetBValue(Shown(600, 290)), 0);
    EXPECT_EQ(GetBValue(Shown(600, 200)), 128);
}

TEST_F(FrameAutoScrollSessionTest, AStraightenLineDraggedBelowTheCanvasScrollsAndReachesThePointer)
{
    // The line from (116, 130) has its right end (182, 130) dragged below
    // the canvas; after the scroll it ends at (182, 513), so the inverted
    // line crosses image row 499 (shown at row 470) near column 180. A line
    // ending at 484 would not reach that row.
    Command(8294);
    Drag(182, 130, 182, int16_t(canvas_.bottom + 5));
    EXPECT_EQ(ScrollX(), 0);
    EXPECT_EQ(ScrollY(), 29);
    int inverted = 0;
    for (int16_t x = 176; x <= 184; ++x) inverted += Shown(x, 470) == (~Colour(x, 499) & 0xFFFFFF);
    EXPECT_GE(inverted, 1) << "the line reaches the pointer's row";
    Run("keys {ESC}\nwait-idle\n");
    EXPECT_FALSE(Editor()->mouseOverride);
}

TEST_F(FrameAutoScrollSessionTest, AFreeRotationDragBeyondTheCanvasScrollsAndStillTurnsTheSelection)
{
    Command(8292);
    Drag(200, 160, 300, int16_t(canvas_.bottom + 5));
    EXPECT_EQ(ScrollX(), 0);
    EXPECT_EQ(ScrollY(), 29);
    // The corner turned from 31 degrees to about 69 about the centre
    // (150, 130): pixels of the selection lie outside its old place.
    int moved = 0;
    for (int16_t y = 71; y < 200; ++y)
        for (int16_t x = 60; x < 240; ++x) {
            const int iy = y + 29;
            const bool inside = x >= 100 && x < 200 && iy >= 100 && iy < 160;
            moved += !inside && GetBValue(Shown(x, y)) == 0;
        }
    EXPECT_GT(moved, 500);
}
