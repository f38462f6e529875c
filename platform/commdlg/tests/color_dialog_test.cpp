// Tests of ChooseColor: the first colour, picking swatches, the full form's fields and the custom colours.
#include <cstdlib>

#include "dialog_steps.h"
#include "screen/screen.h"

using namespace dialog_steps;

namespace {

// Each test queues its steps before calling ChooseColor, which returns only when the dialog
// closes; the steps drive the dialog while it is open.
class ColorDialogTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        HardwareInputClear();
        for (int i = 0; i < CUSTOM_COLOR_COUNT; ++i) {
            // The first entries come out as 16 * 255 / 16 = 255 and 15 * 255 / 16 = 239; the first
            // test checks that the second is still 239.
            const BYTE g = BYTE((17 - (i + 1)) * 255 / 16);   // a grey ramp, as a caller may give
            custom_[i] = RGB(g, g, g);
        }
        cc_.lStructSize = CHOOSECOLOR_SIZE_16;
        cc_.rgbResult = RGB(10, 20, 30);
        cc_.lpCustColors = custom_;
        cc_.Flags = CC_RGBINIT | CC_FULLOPEN;
    }
    void TearDown() override
    {
        // Steps left over when a test stops early must not reach the next test's dialog.
        steps.clear();
        DesktopTest::TearDown();
    }
    // The centre of a field of the dialog (a hidden frame it paints into).
    static POINT FieldPoint(HWND dialog, int16_t id, int16_t fx, int16_t fy, int16_t of)
    {
        RECT r;
        GetWindowRect(GetDlgItem(dialog, id), &r);
        // The middle of column fx when the width is split into "of" columns: with a width of 160,
        // column 0 of 8 gives 160 * 1 / 16 = 10.
        POINT p{int16_t(r.left + (r.right - r.left) * (2 * fx + 1) / (2 * of)),
                int16_t(r.top + (r.bottom - r.top) * fy)};
        return p;
    }

    CHOOSECOLOR cc_{};
    COLORREF custom_[CUSTOM_COLOR_COUNT] = {};
};

TEST_F(ColorDialogTest, TheFullFormStartsFromTheGivenColourAndTakesTypedValues)
{
    RunSteps({
        [&] {
            const HWND dialog = DialogCaptioned("Color");
            ASSERT_TRUE(dialog);
            EXPECT_EQ(GetDlgItemInt(dialog, COLORDLG_RED, nullptr, FALSE), 10u);
            EXPECT_EQ(GetDlgItemInt(dialog, COLORDLG_GREEN, nullptr, FALSE), 20u);
            EXPECT_EQ(GetDlgItemInt(dialog, COLORDLG_BLUE, nullptr, FALSE), 30u);
            EXPECT_TRUE(IsWindowVisible(GetDlgItem(dialog, COLORDLG_ADD)));
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, COLORDLG_DEFINE)));
            if (std::getenv("SUITE_SHOW_DIALOGS")) ScreenWritePng("commdlg_color.png");
            // Typing only the red value keeps green and blue, so the result expected below is 200,
            // 20, 30.
            SetDlgItemText(dialog, COLORDLG_RED, "200");
            EXPECT_NE(GetDlgItemInt(dialog, COLORDLG_LUM, nullptr, FALSE), 0u);
            // Into the first custom slot, then OK.
            SendMessage(dialog, WM_COMMAND, COLORDLG_ADD, MAKELPARAM(WORD(GetDlgItem(dialog, COLORDLG_ADD)), BN_CLICKED));
            // Posted, so this step returns before the dialog handles OK; Add was sent and has
            // already filled the slot.
            PostMessage(dialog, WM_COMMAND, IDOK, 0);
        },
    });
    ASSERT_EQ(ChooseColor(&cc_), TRUE);
    EXPECT_EQ(cc_.rgbResult, RGB(200, 20, 30));
    EXPECT_EQ(custom_[0], RGB(200, 20, 30));
    EXPECT_EQ(custom_[1], RGB(239, 239, 239)) << "the other custom colours stay";
}

TEST_F(ColorDialogTest, TheSmallFormPicksASwatchAndCancelChangesNothing)
{
    cc_.Flags = CC_RGBINIT;
    RunSteps({
        [&] {
            const HWND dialog = DialogCaptioned("Color");
            ASSERT_TRUE(dialog);
            EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog, COLORDLG_ADD)));
            // The first basic colour of the second row.
            const POINT p = FieldPoint(dialog, COLORDLG_BASIC, 0, 0, 8);
            RECT r;
            GetWindowRect(GetDlgItem(dialog, COLORDLG_BASIC), &r);
            // The height is split as for six rows: the middle of the second is 3 / 12 of the way
            // down.
            ClickAt(p.x, int16_t(r.top + (r.bottom - r.top) * 3 / 12));
        },
        [&] {
            const HWND dialog = DialogCaptioned("Color");
            PostMessage(dialog, WM_COMMAND, IDOK, 0);
        },
    });
    ASSERT_EQ(ChooseColor(&cc_), TRUE);
    EXPECT_EQ(cc_.rgbResult, RGB(255, 0, 0));

    // The same request, now cancelled after an edit: the typed blue must not reach rgbResult, and
    // error 0 tells a cancel from a failure.
    cc_.rgbResult = RGB(1, 2, 3);
    RunSteps({
        [&] {
            const HWND dialog = DialogCaptioned("Color");
            ASSERT_TRUE(dialog);
            // The Define button opens the full form.
            SendMessage(dialog, WM_COMMAND, COLORDLG_DEFINE, MAKELPARAM(WORD(GetDlgItem(dialog, COLORDLG_DEFINE)), BN_CLICKED));
            EXPECT_TRUE(IsWindowVisible(GetDlgItem(dialog, COLORDLG_RED)));
            SetDlgItemText(dialog, COLORDLG_BLUE, "99");
            PostMessage(dialog, WM_COMMAND, IDCANCEL, 0);
        },
    });
    EXPECT_EQ(ChooseColor(&cc_), FALSE);
    EXPECT_EQ(cc_.rgbResult, RGB(1, 2, 3));
    EXPECT_EQ(CommDlgExtendedError(), 0u);
}

// No steps are queued, because both calls must fail before a dialog opens.
TEST_F(ColorDialogTest, ABadRequestFails)
{
    cc_.lStructSize = 7;
    EXPECT_EQ(ChooseColor(&cc_), FALSE);
    EXPECT_EQ(CommDlgExtendedError(), DWORD(CDERR_STRUCTSIZE));
    // A valid size gets the call past the first check; the hook flag is then set while the hook
    // pointer is still null from cc_{}.
    cc_.lStructSize = sizeof(CHOOSECOLOR);
    cc_.Flags |= CC_ENABLEHOOK;
    EXPECT_EQ(ChooseColor(&cc_), FALSE);
    EXPECT_EQ(CommDlgExtendedError(), DWORD(CDERR_NOHOOK));
}

}  // namespace
