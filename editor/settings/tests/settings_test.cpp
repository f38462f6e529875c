// The settings file: the [UI] keys read through their rules, written back
// at exit, the one-time delete, the private settings file, and the file
// length and copy utilities.
#include <string>

#include "dos/dos.h"
#include "editor/display/display.h"
#include "kernel/strings.h"
#include "settings_fixture.h"

using namespace fotrel;

namespace {

// One [UI] or WIN.INI value and what the preferences hold after ReadUiSettings.
struct UiKeyCase {
    // Goes to SCOPED_TRACE, so a failing row names itself in the test output.
    const char* what;
    const char* key;          // [UI] key, or "sUnit" for WIN.INI [intl]
    const char* value;        // null: the key is missing
    // Copied to Shell().displayClass before the read; the rows treat 3 as the 256-colour display.
    int16_t displayClass;
    int expected;
    // Picks the one member of the settings that the row checks.
    int (*field)(const SettingsState&);
};

// These accessors widen their member to int, so that one table and one comparison serve fields of
// different types.
int Unit(const SettingsState& s) { return s.preferences.unit; }
int ScreenGamma(const SettingsState& s) { return s.preferences.screenGamma; }
int SystemPalette(const SettingsState& s) { return s.preferences.systemPalette; }
int Background(const SettingsState& s) { return s.preferences.background; }
int Preserve(const SettingsState& s) { return s.preferences.preserveImage; }
int HiColor(const SettingsState& s) { return s.preferences.highColorDither; }
int UndoFlag(const SettingsState& s) { return s.preferences.undo; }
int Red(const SettingsState& s) { return s.foreground[0]; }
int Blue(const SettingsState& s) { return s.foreground[2]; }
int BackGreen(const SettingsState& s) { return s.background[1]; }

// Rows cover missing, valid and out-of-range values. A bad value does not always fall back the
// same way: ScreenGamma 2 reads as the default 1, while F1 256 leaves the colour as it was before
// the read.
const UiKeyCase UI_KEYS[] = {
    {"unit missing, sUnit missing", "Unit", nullptr, 4, 0, Unit},
    {"unit 5 takes sUnit", "sUnit", "2", 4, 2, Unit},
    {"unit 1 inch", "Unit", "1", 4, 1, Unit},
    {"unit 4 is pixel", "Unit", "4", 4, 0, Unit},
    {"unit not a number is 5", "Unit", "inch", 4, 0, Unit},
    {"screen gamma default", "ScreenGamma", nullptr, 4, 1, ScreenGamma},
    {"screen gamma 0", "ScreenGamma", "0", 4, 0, ScreenGamma},
    {"screen gamma 2 is the default", "ScreenGamma", "2", 4, 1, ScreenGamma},
    {"system palette on a 256-colour display", "SystemPalette", "1", 3, 1, SystemPalette},
    {"system palette elsewhere is 0", "SystemPalette", "1", 4, 0, SystemPalette},
    {"background 0 on a 256-colour display", "Background", "0", 3, 0, Background},
    {"background elsewhere is 1", "Background", "0", 5, 1, Background},
    {"background -1 is the default", "Background", "-1", 3, 1, Background},
    {"preserve 0", "PreserveImage", "0", 4, 0, Preserve},
    {"hicolor 7 is the default", "HighColorDither", "7", 4, 1, HiColor},
    {"undo 0", "Undo", "0", 4, 0, UndoFlag},
    {"F1 200", "F1", "200", 4, 200, Red},
    {"F1 256 keeps the current value", "F1", "256", 4, 0, Red},
    {"F3 missing keeps 255", "F3", nullptr, 4, 255, Blue},
    {"F3 -1 keeps 255", "F3", "-1", 4, 255, Blue},
    {"B2 0", "B2", "0", 4, 0, BackGreen},
};

// Runs each row from a clean start, so the rows can be reordered or extended without affecting
// each other.
TEST_F(SettingsTest, UiKeysFollowTheirRules)
{
    for (const UiKeyCase& c : UI_KEYS) {
        SCOPED_TRACE(c.what);
        // A refused colour keeps the current value, so the state must be fresh: without this the
        // row F1 200 would leave 200 behind, and the next row, F1 256, expects 0.
        Settings() = SettingsState{};
        WritePrivateProfileString("UI", nullptr, nullptr, EditorIniPath());   // the whole section
        // A null value removes the key. Otherwise the 2 from the sUnit row would still be there
        // for the later row with Unit=inch, which expects 0.
        WriteProfileString("intl", "sUnit", nullptr);
        // An sUnit row writes only WIN.INI and leaves [UI] Unit missing, which is what makes the
        // read fall back to sUnit.
        if (std::strcmp(c.key, "sUnit") == 0) {
            WriteProfileString("intl", "sUnit", c.value);
        } else if (c.value) {
            WriteIni("UI", c.key, c.value);
        }
        // Has to be set before the read, because the class decides whether some keys count:
        // SystemPalette=1 gives 1 with class 3 but 0 with class 4.
        Shell().displayClass = c.displayClass;
        ReadUiSettings();
        EXPECT_EQ(c.field(Settings()), c.expected);
    }
}

TEST_F(SettingsTest, UndoZeroSwitchesTheUndoRecordOff)
{
    // The undo record is set up first, so the state checked below is the one that ReadUiSettings
    // left in it.
    ASSERT_NE(UndoInit(), nullptr);
    WriteIni("UI", "Undo", "0");
    ReadUiSettings();
    EXPECT_EQ(Undo().state, WORD(UNDO_OFF));
}

TEST_F(SettingsTest, GammaValuesOutsideTheirRangeReadAsOne)
{
    // Values are in hundredths, so 100 is a gamma of one. 800 is the first value refused at the
    // top and 799 the last one accepted.
    WriteIni("UI", "GammaR", "800");
    WriteIni("UI", "GammaG", "-1");
    WriteIni("UI", "GammaB", "799");
    ReadGammaSettings();
    EXPECT_EQ(Settings().gammaR, 100);
    EXPECT_EQ(Settings().gammaG, 100);
    EXPECT_EQ(Settings().gammaB, 799);
    // Removing the key is not the same as a bad value: a missing GammaR reads as 140, an
    // out-of-range one as 100.
    WriteIni("UI", "GammaR", nullptr);
    ReadGammaSettings();
    EXPECT_EQ(Settings().gammaR, 140);
    EXPECT_EQ(Settings().gammaRed[128], 155);   // the default brightens mid-gray
    EXPECT_EQ(DispState().gamma.red[128], 155);  // and the screen output has the tables
}

TEST_F(SettingsTest, ImageDirectoryDefaultsToTheProgramDirectory)
{
    // No ImgDir key exists yet, so the directory comes from Shell().programDir, which the fixture
    // sets.
    ReadUiSettings();
    EXPECT_STREQ(Settings().preferences.imageDir, "C:\\FOTREL");
    // A directory longer than the key holds is not cut to another one.
    const std::string fits = "C:\\" + std::string(77, 'A');   // 80 characters
    // This directory is never created on the disk, yet it is accepted: the read does not check
    // that the path exists.
    WriteIni("UI", "ImgDir", fits.c_str());
    ReadUiSettings();
    EXPECT_EQ(std::string(Settings().preferences.imageDir), fits);
    // At 81 characters the value is refused whole. The result is the program directory, not the
    // 80-character path from the read before, so here a bad value does not keep the current one.
    WriteIni("UI", "ImgDir", (fits + "A").c_str());
    ReadUiSettings();
    EXPECT_STREQ(Settings().preferences.imageDir, "C:\\FOTREL");
    WriteIni("UI", "ImgDir", "C:\\TEMP");
    ReadUiSettings();
    EXPECT_STREQ(Settings().preferences.imageDir, "C:\\TEMP");
}

TEST_F(SettingsTest, Del1DeletesItsFileOnceAndIsEmptied)
{
    // WriteFile takes a path relative to the test root, while the key holds the DOS path of the
    // same file.
    WriteFile("C/TEMP/OLD.TIF", "old");
    WriteIni("Internal", "Del1", "C:\\TEMP\\OLD.TIF");
    ReadUiSettings();
    EXPECT_FALSE(Exists("C/TEMP/OLD.TIF"));
    // ReadIni returns \x01 for a missing key, so an empty string means that Del1 is still there
    // but has no value.
    EXPECT_EQ(ReadIni("Internal", "Del1"), "");
}

TEST_F(SettingsTest, ExitWritesColoursAlwaysAndTheRestOnlyAfterPreferences)
{
    SettingsState& s = Settings();
    s.foreground[0] = 10;
    s.background[2] = 20;
    s.preferences.unit = 2;
    s.preferences.systemPalette = 1;
    std::strcpy(s.preferences.imageDir, "C:\\TEMP");
    SaveUiSettings();
    EXPECT_EQ(ReadIni("UI", "F1"), "10");
    // F2 and F3 were not changed above; their defaults 0 and 255 are written all the same.
    EXPECT_EQ(ReadIni("UI", "F2"), "0");
    EXPECT_EQ(ReadIni("UI", "F3"), "255");
    EXPECT_EQ(ReadIni("UI", "B3"), "20");
    for (const char* key : {"Unit", "SystemPalette", "Background", "Undo", "PreserveImage", "HighColorDither",
                            "ImgDir"}) {
        SCOPED_TRACE(key);
        // \x01 is ReadIni's default, so these keys are absent from the file, not merely empty.
        EXPECT_EQ(ReadIni("UI", key), "\x01");
    }

    // The flag alone makes the difference between the two saves; the preference values have been
    // in memory since before the first.
    s.preferencesConfirmed = true;
    SaveUiSettings();
    EXPECT_EQ(ReadIni("UI", "Unit"), "2");
    EXPECT_EQ(ReadIni("UI", "SystemPalette"), "1");
    EXPECT_EQ(ReadIni("UI", "ImgDir"), "C:\\TEMP");

    // What was written reads back the same.
    const SettingsState written = s;
    // s refers to this same state and is reset with it, which is why the expected values were
    // copied to written first.
    Settings() = SettingsState{};
    // With another display class the stored SystemPalette=1 would read back as 0.
    Shell().displayClass = 3;
    ReadUiSettings();
    EXPECT_EQ(Settings().foreground[0], 10);
    EXPECT_EQ(Settings().background[2], 20);
    EXPECT_EQ(Settings().preferences.unit, written.preferences.unit);
    EXPECT_EQ(Settings().preferences.systemPalette, 1);
    EXPECT_STREQ(Settings().preferences.imageDir, "C:\\TEMP");
}

// ---------------------------------------------------------------------------
// The private settings file

TEST_F(SettingsTest, PrivateIniStartsAsACopyWithoutSwapDirectories)
{
    // Both writes go to FOTREL.INI, since EditorIniPath() still names it until UsePrivateIni
    // succeeds.
    WriteIni("WorkDir", "W2", "C:\\SWAP");
    WriteIni("UI", "F1", "77");
    ASSERT_EQ(UsePrivateIni("C:\\TEMP\\MINE.INI"), 1);
    // The path is kept in lower case, however it was given.
    EXPECT_STREQ(Shell().iniPath, "c:\\temp\\mine.ini");
    EXPECT_STREQ(EditorIniPath(), Shell().iniPath);
    EXPECT_EQ(ReadIni("UI", "F1"), "77");
    // The copy still has the W2 key, but with an empty value; a removed key would read as \x01.
    EXPECT_EQ(ReadIni("WorkDir", "W2"), "");
    EXPECT_EQ(ReadIni("WorkDir", "W2", "C:\\FOTREL\\FOTREL.INI"), "C:\\SWAP");   // the original is untouched
    // An existing private file is taken as it is.
    WriteIni("UI", "F1", "5");
    // The 5 was written to the private file while FOTREL.INI still holds 77, so a second copy
    // would bring 77 back.
    ASSERT_EQ(UsePrivateIni("C:\\TEMP\\MINE.INI"), 1);
    EXPECT_EQ(ReadIni("UI", "F1"), "5");
}

TEST_F(SettingsTest, PrivateIniIsCreatedEmptyWithoutFotrelIni)
{
    // Leaves no FOTREL.INI to copy from. remove only returns false for a file that is not there,
    // so not every directory needs to have one.
    for (const char* dir : {"C/FOTREL", "C/WINDOWS", "C/WINDOWS/SYSTEM", "C/TEMP"})
        std::filesystem::remove(Root() / dir / "FOTREL.INI");
    ASSERT_EQ(UsePrivateIni("C:\\TEMP\\NEW.INI"), 1);
    // Needed besides the next check, because ReadFile also returns an empty string for a missing
    // file.
    EXPECT_TRUE(Exists("C/TEMP/NEW.INI"));
    EXPECT_EQ(ReadFile("C/TEMP/NEW.INI"), "");
}

TEST_F(SettingsTest, PrivateIniThatCannotBeMadeIsRefused)
{
    MsgBoxScriptPush({"Illegal private INI path name - C:\\NODIR\\X.INI", "", -1, IDOK});
    EXPECT_EQ(UsePrivateIni("C:\\NODIR\\X.INI"), 0);
    // Nothing left in the script means that the message box really came up.
    EXPECT_EQ(MsgBoxScriptPending(), 0u);
    // A refused path leaves the previous settings file in use.
    EXPECT_STREQ(Shell().iniPath, "C:\\FOTREL\\FOTREL.INI");
}

// ---------------------------------------------------------------------------
// File length and copy

TEST_F(SettingsTest, FileCopyCopiesEveryBlock)
{
    // With blocks of 16384 bytes, 40000 bytes make two full blocks and a last one of 7232.
    std::string bytes(40000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7);
    WriteFile("C/TEMP/SRC.BIN", bytes);
    EXPECT_EQ(FileGetLength("C:\\TEMP\\SRC.BIN"), 40000);
    EXPECT_EQ(FileGetLength("C:\\TEMP\\NONE.BIN"), -1);
    // The destination comes first and the source second; 0 is success.
    ASSERT_EQ(FileCopy("C:\\TEMP\\DST.BIN", "C:\\TEMP\\SRC.BIN"), 0);
    EXPECT_EQ(ReadFile("C/TEMP/DST.BIN"), bytes);
    // A length of exactly one block ends at the empty read after it.
    WriteFile("C/TEMP/ONE.BIN", std::string(16384, 'x'));
    ASSERT_EQ(FileCopy("C:\\TEMP\\ONE2.BIN", "C:\\TEMP\\ONE.BIN"), 0);
    EXPECT_EQ(ReadFile("C/TEMP/ONE2.BIN").size(), 16384u);
}

TEST_F(SettingsTest, FileCopyFailuresLeaveNoDestination)
{
    WriteFile("C/TEMP/SRC.BIN", std::string(40000, 'y'));
    // Each failure has its own code: -8 for a missing source, -7 for a destination that cannot be
    // created, -2 for a short write and -3 for a failed read.
    EXPECT_EQ(FileCopy("C:\\TEMP\\DST.BIN", "C:\\TEMP\\NONE.BIN"), -8);
    EXPECT_EQ(FileCopy("C:\\NODIR\\DST.BIN", "C:\\TEMP\\SRC.BIN"), -7);

    // Offset 20000 lies in the second block (16384 to 32767), so the destination already holds
    // data when the write fails and has to be removed again.
    DosDriveControls('C').shortWriteAt = 20000;
    EXPECT_EQ(FileCopy("C:\\TEMP\\DST.BIN", "C:\\TEMP\\SRC.BIN"), -2);
    // -1 switches the fault off; left on, it would also affect the next copy.
    DosDriveControls('C').shortWriteAt = -1;
    EXPECT_FALSE(Exists("C/TEMP/DST.BIN"));

    // A failed read is not the end of the file: no short copy passes as done.
    DosDriveControls('C').readFailAt = 16384;
    // The read fails at the start of the second block, after one full block was copied.
    EXPECT_EQ(FileCopy("C:\\TEMP\\DST.BIN", "C:\\TEMP\\SRC.BIN"), -3);
    DosDriveControls('C').readFailAt = -1;
    EXPECT_FALSE(Exists("C/TEMP/DST.BIN"));
}

// ---------------------------------------------------------------------------
// The resource test

// With room for 30 windows besides the desktop; the frame takes two of them.
class ResourceTestTest : public SettingsTest {
protected:
    // The frame leaves 28 of the 30 places, so a probe for 20 windows fits and one for 40 does
    // not.
    void Configure(DesktopConfig& config) override { config.maxWindows = 30; }
    void SetUp() override
    {
        SettingsTest::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so it has to be
        // checked here before the frame is built.
        if (HasFatalFailure()) return;
        MakeFrame();
    }
};

TEST_F(ResourceTestTest, EachProbeRefusesWithItsCode)
{
    // In the last argument the low word is a number of windows and the high word the rows of a
    // trial image; the argument before it is an amount of memory in bytes.
    EXPECT_EQ(SysCheckResources(FALSE, TRUE, 0, 20), 1);                          // 20 windows fit
    EXPECT_EQ(SysCheckResources(FALSE, FALSE, 0, 40), -64);                       // 40 do not
    EXPECT_EQ(SysCheckResources(FALSE, TRUE, 0, 40), -64);
    // Windows left over from the two refused probes would take up the 28 free places and make this
    // one fail.
    EXPECT_EQ(SysCheckResources(FALSE, FALSE, 0, 20), 1);                         // every test window went again
    EXPECT_EQ(SysCheckResources(FALSE, FALSE, 64 * 1024, 0), 1);
    EXPECT_EQ(SysCheckResources(FALSE, FALSE, 64u * 1024 * 1024, 0), -1);         // beyond the memory budget
    EXPECT_EQ(SysCheckResources(FALSE, FALSE, 0, MAKELONG(0, 240)), 1);            // a trial image
    EXPECT_EQ(SysCheckResources(FALSE, FALSE, 0, MAKELONG(0, 32001)), -31);        // too many rows
    EXPECT_EQ(SysCheckResources(FALSE, TRUE, int16_t(20)), 1);
    // The trial image must not leave a buffer behind.
    EXPECT_EQ(BufferCount(), 0);
}

TEST_F(ResourceTestTest, ShownRefusalNamesTheResource)
{
    MsgBoxScriptPush({"Insufficient system resource", "", -1, IDOK});
    // TRUE as the first argument shows the message; the code returned is the same as without it.
    EXPECT_EQ(SysCheckResources(TRUE, FALSE, 0, 40), -64);
    EXPECT_EQ(MsgBoxScriptPending(), 0u);
}

// ---------------------------------------------------------------------------
// Dialog 117, the working directories

TEST_F(SettingsTest, WorkDirDialogShowsAndChecksTheDirectories)
{
    // The dialog is opened with Shell().frameWindow as its owner.
    MakeFrame();
    // C:\SWAP has to exist to pass the check on OK; C:\NODIR is left out so that it fails. C:\OLD
    // does not exist either, but is only displayed.
    std::filesystem::create_directories(Root() / "C" / "SWAP");
    WriteIni("WorkDir", "W3", "C:\\OLD");
    std::string tempShown, w3Shown;
    bool openAfterBadPath = false;
    MsgBoxScriptPush({"Illegal full path name - C:\\NODIR", "", -1, IDOK});
    // Runs inside WorkDirDialogRun's modal loop, so the locals captured by reference are still
    // alive and are filled in by the time the call returns.
    settings_test::WhenDialogUp([&](HWND dialog) {
        char text[130];
        GetDlgItemText(dialog, 121, text, int16_t(sizeof text));
        tempShown = text;
        GetDlgItemText(dialog, 73, text, int16_t(sizeof text));
        w3Shown = text;
        SetDlgItemText(dialog, 72, "C:\\SWAP");
        SetDlgItemText(dialog, 73, "C:\\NODIR");
        // SendMessage returns only after the OK has been handled. The second of the three paths is
        // bad, so the dialog names texts[1] in the message, puts the focus on control 72 + 2 - 1 =
        // 73 and stays open.
        SendMessage(dialog, WM_COMMAND, IDOK, 0);
        openAfterBadPath = IsWindowVisible(dialog) != FALSE;
        // An empty field is accepted and means no directory, so the second OK closes the dialog.
        SetDlgItemText(dialog, 73, "");
        SendMessage(dialog, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(WorkDirDialogRun(), 1);
    EXPECT_EQ(tempShown, "C:\\TEMP");
    EXPECT_EQ(w3Shown, "C:\\OLD");
    EXPECT_TRUE(openAfterBadPath);
    EXPECT_EQ(MsgBoxScriptPending(), 0u);
    EXPECT_EQ(ReadIni("WorkDir", "W2"), "C:\\SWAP");
    // Clearing the field overwrites the old C:\OLD with an empty value.
    EXPECT_EQ(ReadIni("WorkDir", "W3"), "");

    // An action serves one dialog only, as the timer clears it when it fires, so the second run
    // needs its own.
    settings_test::WhenDialogUp([](HWND dialog) { SendMessage(dialog, WM_COMMAND, IDCANCEL, 0); });
    EXPECT_EQ(WorkDirDialogRun(), 0);
}

}  // namespace
