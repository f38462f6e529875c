// The scroll-bar step rule, on a window with a scroll bar and a text of its own.
#include <gtest/gtest.h>

#include "desktop_fixture.h"
#include "editor/tools/tools.h"

namespace {

// Drives DlgScrollValue against real windows: a popup with a horizontal scroll bar and a static
// text as children. The fixture builds them before the test body, which feeds a table of scroll
// codes through one loop. Each result is read back from the value, the bar's position and the
// text, and the three must agree.
constexpr int16_t ID_BAR = 151, ID_TEXT = 121;

class DialogScrollTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        if (HasFatalFailure()) return;
        UserRegisterControlClasses();
        UserRegisterScrollBarClass();
        const HINSTANCE instance{WORD(0x0400)};
        dialog_ = CreateWindow("Static", "", WS_POPUP | WS_VISIBLE, 40, 30, 300, 200, HWND{}, HMENU{},
                               instance, nullptr);
        ASSERT_TRUE(dialog_);
        bar_ = CreateWindow("ScrollBar", "", WS_CHILD | WS_VISIBLE | SBS_HORZ, 10, 10, 150, 14, dialog_,
                            HMENU(WORD(ID_BAR)), instance, nullptr);
        ASSERT_TRUE(bar_);
        // SetScrollPos clamps to the bar's range, so the negative results could not be read back
        // without this.
        SetScrollRange(bar_, SB_CTL, -100, 100, FALSE);
        ASSERT_TRUE(CreateWindow("Static", "", WS_CHILD | WS_VISIBLE, 170, 10, 40, 14, dialog_,
                                 HMENU(WORD(ID_TEXT)), instance, nullptr));
    }
    HWND dialog_{}, bar_{};
};

// thumb counts only for the two SB_THUMB codes: the row that passes 99 with SB_ENDSCROLL keeps its
// 30.
struct ScrollCase {
    WORD code;
    int16_t start, thumb, expected;
};

TEST_F(DialogScrollTest, EachCodeStepsAndTheValueIsClampedAndShown)
{
    // A page is 10, so 95 would reach 105 and stops at 100.
    constexpr ScrollCase CASES[] = {
        {SB_LINEUP, 0, 0, -1},
        {SB_LINEDOWN, 0, 0, 1},
        {SB_PAGEUP, 5, 0, -5},
        {SB_PAGEDOWN, 5, 0, 15},
        {SB_THUMBPOSITION, 0, 42, 42},
        {SB_THUMBTRACK, 0, -42, -42},
        {SB_TOP, 17, 0, -100},
        {SB_BOTTOM, 17, 0, 100},
        {SB_PAGEDOWN, 95, 0, 100},
        {SB_PAGEUP, -95, 0, -100},
        {SB_LINEDOWN, 100, 0, 100},
        // SB_ENDSCROLL keeps the value, but a value out of range is still clamped.
        {SB_ENDSCROLL, 30, 99, 30},
        {SB_ENDSCROLL, 300, 0, 100},
        {9, -250, 0, -100},
    };
    for (const ScrollCase& c : CASES) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << " from " << c.start);
        // Cleared for each row, because neighbouring rows can expect the same number and a
        // leftover 100 would pass.
        SetScrollPos(bar_, SB_CTL, 0, FALSE);
        SetDlgItemText(dialog_, ID_TEXT, "");
        int16_t value = c.start;
        fotrel::DlgScrollValue(dialog_, bar_, c.code, c.thumb, &value, ID_TEXT, -100, 100);
        EXPECT_EQ(value, c.expected);
        EXPECT_EQ(GetScrollPos(bar_, SB_CTL), c.expected);
        char text[16] = {};
        GetDlgItemText(dialog_, ID_TEXT, text, sizeof text);
        EXPECT_EQ(std::string(text), std::to_string(c.expected));
    }
}

}  // namespace
