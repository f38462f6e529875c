// Tests of the Color Selector's colour forms: percent conversion both ways,
// grays from a saturation of 0, and Cancel restoring the model.
#include <gtest/gtest.h>

#include "tools_fixture.h"

using namespace fotrel;

TEST(ColorSelectorTest, BothFormsFollowEachOtherInPercent)
{
    ColorSelectorSetRgb(255, 0, 0);
    ColorSelectorState& s = ColorSelector();
    EXPECT_EQ(s.hue, 0);
    EXPECT_EQ(s.saturation, 100);
    EXPECT_EQ(s.brightness, 100);
    // A saturation of 0 is a gray of the brightness converted back.
    s.saturation = 0;
    s.brightness = 37;
    ColorSelectorFromHsb();
    EXPECT_EQ(s.red, (37 * 255 + 50) / 100);
    EXPECT_EQ(s.green, s.red);
    EXPECT_EQ(s.blue, s.red);
}

TEST_F(ToolsTest, CancelRestoresTheModelAndOkTakesTheForeground)
{
    ColorSelectorState& s = ColorSelector();
    s = ColorSelectorState{};
    s.model = 1;
    PaintColors().foreground = RGB(0, 0, 255);
    DLGPROCCOLORPICKER(frame_, WM_INITDIALOG, 0, 0);
    DLGPROCCOLORPICKER(frame_, WM_COMMAND, 31, 0);  // RGB
    EXPECT_EQ(s.model, 0);
    DLGPROCCOLORPICKER(frame_, WM_COMMAND, IDCANCEL, 0);
    EXPECT_EQ(s.model, 1);
    DLGPROCCOLORPICKER(frame_, WM_INITDIALOG, 0, 0);
    s.red = 10;
    s.green = 20;
    s.blue = 30;
    DLGPROCCOLORPICKER(frame_, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(PaintColors().foreground, RGB(10, 20, 30));
    // In cell mode no paint colour changes.
    s.cellMode = true;
    DLGPROCCOLORPICKER(frame_, WM_INITDIALOG, 0, 0);
    s.red = 99;
    DLGPROCCOLORPICKER(frame_, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(PaintColors().foreground, RGB(10, 20, 30));
    s.cellMode = false;
}
