// The Preferences dialog driven through FILMGRAB as a user does: the
// preferences round trip through NORIX.INI, the recent files trimmed, the
// new background and panel place at once, the custom colour, the refused
// numbers, and Cancel.
#include <string>

#include "dialog_steps.h"
#include "shell_fixture.h"

using namespace shelltest;

namespace {

// Drives the dialog with posted commands and mouse clicks, then checks the outcome in three
// places: NORIX.INI, the running program's State() and the pixels on the screen. SetUp writes the
// INI before a test calls Start, so the program comes up with those values. Open must succeed
// before Click, Checked or Text can use the dialog handle it gives.
class PreferencesTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // tested here before the INI is touched.
        if (HasFatalFailure()) return;
        SetIni(SECTION_MAIN, "Source", "16");  // playback mode
        // Writes Kept1 to Kept5 as c:\clip1.avi to c:\clip5.avi, the five entries that the tests
        // count and trim.
        for (int n = 1; n <= 5; ++n)
            SetIni(SECTION_OPEN, ("Kept" + std::to_string(n)).c_str(),
                   ("c:\\clip" + std::to_string(n) + ".avi").c_str());
    }
    // Opens the dialog from the menu; the dialog, or 0.
    HWND Open()
    {
        // A posted command returns at once; the dialog comes up while RunUntilIdle runs, and can
        // then be found by its title.
        PostMessage(Frame(), WM_COMMAND, CMD_PREFERENCES, 0);
        RunUntilIdle();
        return FindWindow(nullptr, "Preferences");
    }
    void Click(HWND dialog, int16_t id)
    {
        RECT r{};
        GetWindowRect(GetDlgItem(dialog, id), &r);
        // Aims four pixels in from the left edge at half height, in screen coordinates.
        dialog_steps::ClickAt(int16_t(r.left + 4), int16_t((r.top + r.bottom) / 2));
        RunUntilIdle();
    }
    static bool Checked(HWND dialog, int16_t id)
    {
        // BM_GETCHECK gives 0 only for an unchecked button, so a third, indeterminate state would
        // count as checked too.
        return SendDlgItemMessage(dialog, id, BM_GETCHECK, 0, 0) != 0;
    }
    static std::string Text(HWND dialog, int16_t id)
    {
        char text[32] = {};
        GetDlgItemText(dialog, id, text, sizeof text);
        return text;
    }
    WORD RecentItems() const
    {
        const HMENU file = GetSubMenu(GetMenu(Frame()), MENU_FILE);
        WORD n = 0;
        // GetMenuState gives -1 for an id the menu lacks. Asking id by id leaves the other items
        // of the File menu out of the count, while a grayed recent file would still be in it.
        for (WORD id = CMD_RECENT_FIRST; id <= CMD_RECENT_LAST; ++id)
            n += GetMenuState(file, id, MF_BYCOMMAND) != UINT(-1) ? 1 : 0;
        return n;
    }
    // The colour of the view's background, away from the picture.
    COLORREF ViewColor() const
    {
        // Three pixels in from the view's corner, converted because ScreenPixel takes screen
        // coordinates.
        POINT p{3, 3};
        ClientToScreen(State()->viewWindow, &p);
        return ScreenPixel(p.x, p.y);
    }
};

}  // namespace

// Runs the program twice over one INI: the first run changes the choices and closes, the second
// has to show them again from what was saved.
TEST_F(PreferencesTest, TheChoicesRoundTripThroughNorixIniAndTakeEffectAtOnce)
{
    Start();
    ASSERT_EQ(RecentItems(), 5);
    EXPECT_EQ(ViewColor(), RGB(64, 64, 64)) << "dark gray at first";
    HWND dialog = Open();
    ASSERT_TRUE(dialog);
    // What the defaults show; without the video editor its check is off and grayed.
    EXPECT_TRUE(Checked(dialog, IDC_PREF_TOOLTOP));
    EXPECT_FALSE(Checked(dialog, IDC_PREF_AUTOPLAY));
    EXPECT_FALSE(Checked(dialog, IDC_PREF_BACK));
    EXPECT_TRUE(Checked(dialog, IDC_PREF_DISPFRAMES));
    EXPECT_TRUE(Checked(dialog, IDC_PREF_SETTING));
    EXPECT_FALSE(Checked(dialog, IDC_PREF_SPLICON));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDC_PREF_SPLICON)));
    EXPECT_EQ(Text(dialog, IDC_PREF_FILENAMES), "5");
    EXPECT_TRUE(Checked(dialog, IDC_PREF_DKGRAY));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDC_PREF_PICK)));
    EXPECT_EQ(GetFocus(), GetDlgItem(dialog, IDC_PREF_TOOLTOP));

    // A click toggles a check box, so the result depends on the defaults checked above: AutoPlay
    // and Back go from 0 to 1, ToolTop from 1 to 0.
    Click(dialog, IDC_PREF_AUTOPLAY);
    Click(dialog, IDC_PREF_BACK);
    Click(dialog, IDC_PREF_TOOLTOP);
    Click(dialog, IDC_PREF_GRAY);
    Click(dialog, IDC_PREF_FILENAMES);
    // The low word is the start and the high word the end of the selection, so 0 to 0xFFFF covers
    // the whole text. The typed 2 then replaces the 5 instead of joining it, which would make a
    // two-digit number and be refused.
    SendDlgItemMessage(dialog, IDC_PREF_FILENAMES, EM_SETSEL, 0, MAKELPARAM(0, 0xFFFF));
    dialog_steps::Type("2");
    RunUntilIdle();
    Click(dialog, IDOK);
    ASSERT_FALSE(FindWindow(nullptr, "Preferences"));

    // OK writes the untouched choices as well, such as DispFrames and Setting. BackgroundColor
    // holds the id of the chosen button, not a colour: 609 for gray here, 611 for custom in the
    // next test.
    const std::pair<const char*, const char*> keys[] = {
        {"AutoPlay", "1"},  {"DispFrames", "1"},        {"ToolTop", "0"},
        {"Back", "1"},      {"Setting", "1"},           {"Splicon", "0"},
        {"FileNames", "2"}, {"BackgroundColor", "609"}, {"CustomColor", "0"},
    };
    for (const auto& [key, value] : keys) EXPECT_EQ(Ini(SECTION_PREF, key), value) << key;
    EXPECT_EQ(State()->prefs.fileNames, 2);
    // Two recent files kept, in the menu and in the INI.
    EXPECT_EQ(RecentItems(), 2);
    EXPECT_EQ(Ini(SECTION_OPEN, "Kept2"), "c:\\clip2.avi");
    // The entries past the new limit of two read back empty, so they are gone from the INI and not
    // merely hidden in the menu.
    EXPECT_EQ(Ini(SECTION_OPEN, "Kept3"), "");
    EXPECT_EQ(Ini(SECTION_OPEN, "Kept5"), "");
    // The gray background, and the panel under the view.
    EXPECT_EQ(GetClassWord(Frame(), GCW_HBRBACKGROUND), WORD(GetStockObject(GRAY_BRUSH)));
    EXPECT_EQ(ViewColor(), RGB(128, 128, 128));
    RECT client{}, panel{};
    GetClientRect(Frame(), &client);
    GetWindowRect(State()->panelWindow, &panel);
    POINT at{panel.left, panel.top};
    // GetWindowRect answers in screen coordinates; the panel's corner must be in the frame's
    // client coordinates before it is compared with the client height less the status line and the
    // panel.
    ScreenToClient(Frame(), &at);
    EXPECT_EQ(at.y, client.bottom - CapStatusHeight() - SHELL_PANEL_HEIGHT);
    RECT stop{};
    GetWindowRect(GetDlgItem(State()->panelWindow, PANEL_STOP), &stop);
    EXPECT_EQ(stop.top - panel.top, 2) << "below the view the buttons sit two pixels down";

    // The next start shows what was chosen.
    PostMessage(Frame(), WM_CLOSE, 0, 0);
    RunUntilIdle();
    // The first run must have ended before Start is called again, or the values could come from
    // memory instead of the INI.
    ASSERT_FALSE(Running());
    Start();
    EXPECT_EQ(RecentItems(), 2);
    dialog = Open();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(Checked(dialog, IDC_PREF_AUTOPLAY));
    EXPECT_TRUE(Checked(dialog, IDC_PREF_BACK));
    EXPECT_FALSE(Checked(dialog, IDC_PREF_TOOLTOP));
    EXPECT_TRUE(Checked(dialog, IDC_PREF_GRAY));
    EXPECT_EQ(Text(dialog, IDC_PREF_FILENAMES), "2");
    Click(dialog, IDCANCEL);
}

// Follows a custom colour from the sample through the Color dialog to the view, then checks that a
// cancelled second visit changes nothing.
TEST_F(PreferencesTest, ACustomColourFromTheColourDialog)
{
    Start();
    HWND dialog = Open();
    ASSERT_TRUE(dialog);
    // A click on a colour sample chooses its button.
    Click(dialog, IDC_PREF_SAMPLE_FIRST + 2);
    EXPECT_TRUE(Checked(dialog, IDC_PREF_GRAY));
    EXPECT_FALSE(Checked(dialog, IDC_PREF_DKGRAY));
    // The samples count in the order of their buttons: offset 2 chose gray above, offset 4 chooses
    // custom, which also enables the Pick button.
    Click(dialog, IDC_PREF_SAMPLE_FIRST + 4);
    EXPECT_TRUE(Checked(dialog, IDC_PREF_CUSTOM));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDC_PREF_PICK)));
    Click(dialog, IDC_PREF_PICK);
    const HWND colour = FindWindow(nullptr, "Color");
    ASSERT_TRUE(colour);
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(colour, COLORDLG_RED))) << "the dialog opens in full";
    SetDlgItemText(colour, COLORDLG_RED, "255");
    SetDlgItemText(colour, COLORDLG_GREEN, "0");
    SetDlgItemText(colour, COLORDLG_BLUE, "0");
    RunUntilIdle();
    Click(colour, IDOK);
    ASSERT_FALSE(FindWindow(nullptr, "Color"));
    // The custom sample shows the new colour.
    RECT sample{};
    GetWindowRect(GetDlgItem(dialog, IDC_PREF_SAMPLE_FIRST + 4), &sample);
    EXPECT_EQ(
        ScreenPixel(int16_t((sample.left + sample.right) / 2), int16_t((sample.top + sample.bottom) / 2)),
        RGB(255, 0, 0));
    Click(dialog, IDOK);
    EXPECT_EQ(Ini(SECTION_PREF, "BackgroundColor"), "611");
    // The colour is stored as a decimal COLORREF. Red is the low byte, so pure red is saved as
    // 255.
    EXPECT_EQ(Ini(SECTION_PREF, "CustomColor"), std::to_string(RGB(255, 0, 0)));
    EXPECT_EQ(ViewColor(), RGB(255, 0, 0));
    // The window class refers to the brush kept in the state, so that brush has to live as long as
    // the class uses it.
    EXPECT_EQ(GetClassWord(Frame(), GCW_HBRBACKGROUND), WORD(State()->customBrush));

    // Cancel leaves everything as it was, even a colour picked on the way.
    dialog = Open();
    ASSERT_TRUE(dialog);
    Click(dialog, IDC_PREF_BLACK);
    Click(dialog, IDC_PREF_AUTOPLAY);
    Click(dialog, IDCANCEL);
    ASSERT_FALSE(FindWindow(nullptr, "Preferences"));
    EXPECT_EQ(Ini(SECTION_PREF, "BackgroundColor"), "611");
    EXPECT_EQ(State()->prefs.backgroundColor, IDC_PREF_CUSTOM);
    EXPECT_EQ(State()->prefs.autoPlay, 0);
    EXPECT_EQ(ViewColor(), RGB(255, 0, 0));
}

// One dialog serves all three bad texts: below the range, above it, and no number at all. Each
// refusal must therefore leave it open for the next.
TEST_F(PreferencesTest, ANumberOutsideOneToNineIsRefusedAtOk)
{
    Start();
    const HWND dialog = Open();
    ASSERT_TRUE(dialog);
    for (const char* text : {"0", "10", ""}) {
        SCOPED_TRACE(text);
        SetDlgItemText(dialog, IDC_PREF_FILENAMES, text);
        // The expected box is queued before the click, because it appears while Click is still
        // running. A pending count of 0 afterwards proves that it was shown.
        MsgBoxScriptPush({"Invalid number, (or outside the value range). (1..9)", "Video Capture", -1, IDOK});
        Click(dialog, IDOK);
        EXPECT_EQ(MsgBoxScriptPending(), 0u) << "the range box shows";
        EXPECT_TRUE(FindWindow(nullptr, "Preferences")) << "the dialog stays";
        EXPECT_EQ(GetFocus(), GetDlgItem(dialog, IDC_PREF_FILENAMES));
    }
    SetDlgItemText(dialog, IDC_PREF_FILENAMES, "9");
    Click(dialog, IDOK);
    EXPECT_FALSE(FindWindow(nullptr, "Preferences"));
    EXPECT_EQ(Ini(SECTION_PREF, "FileNames"), "9");
    // The limit rises to nine, but only five files were ever listed, so the menu still has five.
    EXPECT_EQ(RecentItems(), 5);
}
