// Preferences and the monitor gamma: the gamma tables, the gamma text in
// both directions, and the dialog's checks and what its OK writes.
#include <string>
#include <vector>

#include "editor/display/display.h"
#include "settings_fixture.h"

using namespace fotrel;

namespace {

// An entry is 255 x (i/255)^(100/gamma), with gamma in hundredths, and the fraction is cut off:
// for 140, entry 128 comes to 155.86 and is stored as 155. The identity at 100 is therefore
// checked for each entry, since a result just below i would be stored as i - 1.
TEST(GammaTable, IdentityDefaultAndZero)
{
    BYTE t[256];
    GammaTable(100, t);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(t[i], i);
    GammaTable(140, t);
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(t[128], 155);   // brighter
    EXPECT_EQ(t[255], 255);
    GammaTable(50, t);
    EXPECT_EQ(t[128], 64);    // 255 x (128/255)^2 = 64.25
    GammaTable(0, t);         // taken as 0.01: everything but white goes dark
    // With 0.01 the exponent is 100, and 255 x (200/255)^100 is far below 1, so it is cut to 0.
    // White stays at 255 because 1 to any power is 1.
    EXPECT_EQ(t[200], 0);
    EXPECT_EQ(t[255], 255);
}

// Fixture that drives the real dialog. RunPreferences queues an action, the command opens the
// dialog, and the action edits fields by control number and presses OK or Cancel. The tests then
// compare the settings in memory, the settings file, and the display, undo and menu state that OK
// updates.
class PreferencesTest : public SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        // A fatal failure in the base set-up returns from that function alone, so it has to be
        // tested here before the frame is built on it.
        if (HasFatalFailure()) return;
        MakeFrame();
        // Confirming the dialog changes the undo state, so the undo record has to exist before any
        // test presses OK.
        ASSERT_NE(UndoInit(), nullptr);
        // A null value deletes the key, so a decimal comma written by another test cannot change
        // how gamma texts are read or shown here.
        WriteProfileString("intl", "sDecimal", nullptr);
    }
    // Runs the dialog; the action gets it once it is up and ends it.
    int16_t RunPreferences(std::function<void(HWND)> action)
    {
        // The action has to be queued first, because the command does not return until the dialog
        // has ended.
        settings_test::WhenDialogUp(std::move(action));
        return CmdPreferences(frame_);
    }
    static std::string FieldText(HWND dialog, int16_t id)
    {
        char text[130];
        GetDlgItemText(dialog, id, text, int16_t(sizeof text));
        return text;
    }
    // Sent, not posted: when this returns, the checks have run and the dialog has either closed or
    // refused, so the caller can look at once.
    static void Ok(HWND dialog) { SendMessage(dialog, WM_COMMAND, IDOK, 0); }
};

struct GammaTextCase {
    const char* text;
    char separator;       // WIN.INI sDecimal
    // In hundredths, and 32 bits wide so that values beyond 16 bits can be told apart. 0 stands
    // for a real zero as well as for text that is no number.
    int32_t gamma;
};

// Digits past the hundredths are dropped (1.456 gives 145), a single decimal is tenths (".5" gives
// 50), and "1." is a whole 100. Anything left over, as in "1.4x", makes the whole text 0. A point
// is accepted even when the separator is a comma, but a comma is refused when it is a point.
const GammaTextCase GAMMA_TEXTS[] = {
    {"1.4", '.', 140},   {"1.456", '.', 145}, {"2", '.', 200},     {" 1.40", '.', 140},
    {"007.99", '.', 799}, {"0.05", '.', 5},   {".5", '.', 50},     {"", '.', 0},
    {"   ", '.', 0},     {"0", '.', 0},       {"1.4x", '.', 0},    {"1,4", '.', 0},
    {"1.", '.', 100},    {"-1", '.', 0},      {"1,4", ',', 140},   {"1.4", ',', 140},
    // Saturated, not wrapped: 65600 would pass as 0.64 in 16 bits.
    {"656", '.', 65600}, {"99999999999", '.', 0x7FFFFFFF},
};

TEST_F(PreferencesTest, TextToGammaReadsWholeUnitsAndHundredths)
{
    for (const GammaTextCase& c : GAMMA_TEXTS) {
        SCOPED_TRACE(testing::Message() << "\"" << c.text << "\" with " << c.separator);
        // Set for each case, as the separator stays in the shell state from one to the next.
        Shell().decimalSeparator = c.separator;
        EXPECT_EQ(TextToGamma(c.text), c.gamma);
    }
}

TEST_F(PreferencesTest, GammaToTextUsesTheDecimalSeparator)
{
    char text[16];
    Shell().decimalSeparator = '.';
    GammaToText(text, 140);
    EXPECT_STREQ(text, " 1.40");
    GammaToText(text, 5);
    EXPECT_STREQ(text, " 0.05");
    // A separator of 0 means not read yet: the next conversion fetches sDecimal from WIN.INI, so
    // the comma written below takes effect.
    Shell().decimalSeparator = 0;
    WriteProfileString("intl", "sDecimal", ",");
    GammaToText(text, 799);
    EXPECT_STREQ(text, " 7,99");
}

TEST_F(PreferencesTest, GammaOutsideItsRangeKeepsTheDialogOpen)
{
    Shell().displayClass = DISPLAY_TRUE;
    // Two refusals are scripted for the two bad values; the third OK must show no box.
    MsgBoxScriptPush({"Value must be within range (0.01 - 7.99).", "", -1, IDOK});
    MsgBoxScriptPush({"Value must be within range (0.01 - 7.99).", "", -1, IDOK});
    std::vector<bool> stillOpen;
    const int16_t result = RunPreferences([&](HWND dialog) {
        SetDlgItemText(dialog, 1005, "8");
        Ok(dialog);
        stillOpen.push_back(IsWindowVisible(dialog) != FALSE);
        // 656 becomes 65600, which cut to 16 bits would be 64 and pass as 0.64. The refusal shows
        // that the range is checked on the wide value.
        SetDlgItemText(dialog, 1005, "656");
        Ok(dialog);
        stillOpen.push_back(IsWindowVisible(dialog) != FALSE);
        // 799 is the highest value in range, so this OK closes the dialog; without it the modal
        // loop would not end.
        SetDlgItemText(dialog, 1005, "7.99");
        Ok(dialog);
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(stillOpen, (std::vector<bool>{true, true}));
    EXPECT_EQ(MsgBoxScriptPending(), 0u);
    // The dialog has one gamma field, and its value goes to the separate colour keys.
    EXPECT_EQ(ReadIni("UI", "GammaR"), "799");
    EXPECT_EQ(ReadIni("UI", "GammaB"), "799");
    EXPECT_EQ(ReadIni("UI", "ScreenGamma"), "1");
    EXPECT_TRUE(Settings().preferencesConfirmed);
}

TEST_F(PreferencesTest, MonitorGammaOffWritesOneAndBuildsIdentityTables)
{
    // The dialog shows preferences.gamma while the tables are built from the three colour values,
    // so both are set to start from a consistent 1.40.
    Settings().gammaR = Settings().gammaG = Settings().gammaB = 140;
    Settings().preferences.screenGamma = 1;
    Settings().preferences.gamma = 140;
    BuildMonitorGamma();
    // Proves that the tables start away from the identity; otherwise the 128 expected at the end
    // would show nothing.
    ASSERT_EQ(Settings().gammaGreen[128], 155);
    std::string shownGamma;
    const int16_t result = RunPreferences([&](HWND dialog) {
        // Read before the switch is clicked, so this is the text the dialog opened with.
        shownGamma = FieldText(dialog, 1005);
        SendMessage(dialog, WM_COMMAND, 1011, 0);   // Monitor gamma off
        Ok(dialog);
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(shownGamma, " 1.40");
    // With the monitor gamma off, 100 is written for the colours in place of the 140 that was
    // shown.
    for (const char* key : {"GammaR", "GammaG", "GammaB"}) EXPECT_EQ(ReadIni("UI", key), "100") << key;
    EXPECT_EQ(ReadIni("UI", "ScreenGamma"), "0");
    EXPECT_EQ(Settings().gammaGreen[128], 128);
    // The display keeps its own tables, so they are checked too: rebuilding the settings' tables
    // alone would leave the screen on the old gamma.
    EXPECT_EQ(DispState().gamma.green[128], 128);
}

TEST_F(PreferencesTest, CountOutsideOneToNineIsRefusedAndOneKeepsTheNewest)
{
    // FMS is the number of files kept and Num the number stored; F1 is the newest.
    WriteIni("ROF", "FMS", "3");
    WriteIni("ROF", "Num", "3");
    WriteIni("ROF", "F1", "C:\\NEW.TIF");
    WriteIni("ROF", "F2", "C:\\MID.TIF");
    WriteIni("ROF", "F3", "C:\\OLD.TIF");
    ASSERT_EQ(LoadRecentFiles(menu_, RECENT_FIRST_ID, EditorIniPath(), MENU_ID_EXIT), 1);
    MsgBoxScriptPush({"Illegal number.", "", -1, IDOK});
    std::string shownCount;
    const int16_t result = RunPreferences([&](HWND dialog) {
        shownCount = FieldText(dialog, 1071);
        // 0 is refused with the scripted box and the dialog stays up, so the same run can go on to
        // 1, the lowest count allowed.
        SetDlgItemText(dialog, 1071, "0");
        Ok(dialog);
        SetDlgItemText(dialog, 1071, "1");
        Ok(dialog);
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(shownCount, "3");
    EXPECT_EQ(MsgBoxScriptPending(), 0u);
    // The menu is cut from three entries to one by OK itself, with no reload: F1 stays, and F2 and
    // F3 go.
    EXPECT_EQ(FileMenuTail(), (std::vector<std::string>{"4113 &1 C:\\NEW.TIF", "-", "4208 E&xit"}));
}

TEST_F(PreferencesTest, DirectoryIsCheckedOnlyWhenEdited)
{
    Shell().displayClass = DISPLAY_TRUE;
    std::strcpy(Settings().preferences.imageDir, "C:\\FOTREL");
    // Untouched, the directory stays as it was.
    EXPECT_EQ(RunPreferences([&](HWND dialog) { Ok(dialog); }), 1);
    EXPECT_STREQ(Settings().preferences.imageDir, "C:\\FOTREL");

    MsgBoxScriptPush({"Specified path is invalid.", "", -1, IDOK});
    MsgBoxScriptPush({"Specified path is invalid.", "", -1, IDOK});
    const int16_t result = RunPreferences([&](HWND dialog) {
        // Three edits in one run: a name without a drive and a directory that does not exist are
        // each refused with a box, then an existing one is taken with its leading spaces removed.
        SetDlgItemText(dialog, 1070, "TEMP");   // no drive
        Ok(dialog);
        SetDlgItemText(dialog, 1070, "C:\\NODIR");
        Ok(dialog);
        SetDlgItemText(dialog, 1070, "   C:\\TEMP");
        Ok(dialog);
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(MsgBoxScriptPending(), 0u);
    EXPECT_STREQ(Settings().preferences.imageDir, "C:\\TEMP");
    // OK changes the directory in memory; the file gets it with this save, unlike the gamma keys,
    // which OK writes itself.
    SaveUiSettings();
    EXPECT_EQ(ReadIni("UI", "ImgDir"), "C:\\TEMP");
}

struct DisplayCase {
    int16_t displayClass;
    // palettes is the expectation for two controls, 1006 and 1007, which are enabled together.
    bool palettes, hiColor;
};

TEST_F(PreferencesTest, DisplayClassDecidesWhichChecksApply)
{
    const DisplayCase cases[] = {
        {DISPLAY_TRUE, false, false},
        {DISPLAY_HI, false, true},
        {DISPLAY_256, true, false},
    };
    for (const DisplayCase& c : cases) {
        SCOPED_TRACE(c.displayClass);
        Shell().displayClass = c.displayClass;
        // okWithoutGamma starts as true, so the test fails if the action never runs.
        bool palettes = false, background = false, hiColor = false, okWithoutGamma = true;
        const int16_t result = RunPreferences([&](HWND dialog) {
            palettes = IsWindowEnabled(GetDlgItem(dialog, 1006)) != FALSE;
            background = IsWindowEnabled(GetDlgItem(dialog, 1007)) != FALSE;
            hiColor = IsWindowEnabled(GetDlgItem(dialog, 1010)) != FALSE;
            // An empty gamma field disables OK right away, so this case needs no message box.
            SetDlgItemText(dialog, 1005, "");
            okWithoutGamma = IsWindowEnabled(GetDlgItem(dialog, IDOK)) != FALSE;
            SendMessage(dialog, WM_COMMAND, IDCANCEL, 0);
        });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(palettes, c.palettes);
        EXPECT_EQ(background, c.palettes);
        EXPECT_EQ(hiColor, c.hiColor);
        EXPECT_FALSE(okWithoutGamma);
    }
    // Each run was cancelled, so none may count as confirmed.
    EXPECT_FALSE(Settings().preferencesConfirmed);
}

TEST_F(PreferencesTest, ConfirmedFlagsReachTheSettingsAndTheUndoRecord)
{
    // The common palette can be switched just on a 256-colour display; on the other classes tested
    // above its control is disabled.
    Shell().displayClass = DISPLAY_256;
    Settings().preferences.unit = 0;
    const int16_t result = RunPreferences([&](HWND dialog) {
        SendDlgItemMessage(dialog, 81, CB_SETCURSEL, 2, 0);
        // CB_SETCURSEL sends no notification, so the selection change a user would cause is sent
        // by hand, with the control in the low word and the code in the high one.
        SendMessage(dialog, WM_COMMAND, 81, MAKELPARAM(WORD(GetDlgItem(dialog, 81)), CBN_SELCHANGE));
        SendMessage(dialog, WM_COMMAND, 1006, 0);   // common palette on
        SendMessage(dialog, WM_COMMAND, 1008, 0);   // undo off
        Ok(dialog);
    });
    EXPECT_EQ(result, 1);
    const Preferences& p = Settings().preferences;
    EXPECT_EQ(p.unit, 2);
    // OK passes the choices on at once: the unit to the shell, the palette to the display, and the
    // undo switch to the undo record. The settings file follows with SaveUiSettings.
    EXPECT_EQ(Shell().unit, 2);
    EXPECT_EQ(p.systemPalette, 1);
    EXPECT_TRUE(DispState().systemPalette);
    EXPECT_EQ(p.undo, 0);
    EXPECT_EQ(Undo().state, WORD(UNDO_OFF));
    SaveUiSettings();
    EXPECT_EQ(ReadIni("UI", "Unit"), "2");
    EXPECT_EQ(ReadIni("UI", "Undo"), "0");
    EXPECT_EQ(ReadIni("UI", "SystemPalette"), "1");
}

}  // namespace
