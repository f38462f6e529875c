// The inner rectangle of a frame control, on a window of its own.
#include <gtest/gtest.h>

#include "desktop_fixture.h"
#include "editor/processing/tone/tone.h"

namespace {

// Creates a borderless popup with a framed child and checks the rectangle that DlgItemInnerRect
// returns for the child.
constexpr int16_t ID_FRAME = 402;

class DialogUtilsTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        if (HasFatalFailure()) return;
        UserRegisterControlClasses();
        const HINSTANCE instance{WORD(0x0400)};
        dialog_ = CreateWindow("Static", "", WS_POPUP | WS_VISIBLE, 40, 30, 300, 200, HWND{}, HMENU{},
                               instance, nullptr);
        ASSERT_TRUE(dialog_);
        ASSERT_TRUE(CreateWindow("Static", "", WS_CHILD | WS_VISIBLE | SS_BLACKFRAME, 20, 40, 100, 80,
                                 dialog_, HMENU(WORD(ID_FRAME)), instance, nullptr));
    }
    HWND dialog_{};
};

TEST_F(DialogUtilsTest, InnerRectIsTheControlInClientCoordinatesLessOnePixel)
{
    RECT r{};
    fotrel::DlgItemInnerRect(dialog_, ID_FRAME, &r);
    // The child covers 20..120 by 40..120 in the popup, and one pixel comes off each side. The
    // popup stands at 40, 30 on the screen, so a missing conversion to client coordinates would
    // give 61 and 71 here.
    EXPECT_EQ(r.left, 21);
    EXPECT_EQ(r.top, 41);
    EXPECT_EQ(r.right, 119);
    EXPECT_EQ(r.bottom, 119);
}

}  // namespace
