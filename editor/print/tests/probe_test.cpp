// The printer probe on every emulated printer, the calibration file's
// groups with their fallbacks and clamps, the curve lines, and the printer
// list that WIN.INI [devices] gives.
#include "editor/processing/colour/colour.h"
#include "kernel/profile.h"
#include "print_fixture.h"

namespace {

using namespace fotrel;

// The fields after the driver are compared with the state the probe leaves, so another emulated
// printer needs a row in the table and no change to the test body.
struct ProbeCase {
    const char* device;
    const char* driver;
    WORD caps;
    int16_t resolution, printerType;
    int16_t sepByPrinter, scnByPrinter;
    int16_t frequency;  // every plate's, from the default screens
    int16_t angles[4];  // C, M, Y, K
};

// In these rows printerType is 1046 exactly where caps has bit 0x02, and both ByPrinter switches
// are 1 exactly where it has bit 0x10; keep the columns in step when editing a row.
constexpr ProbeCase PROBE_CASES[] = {
    {"PostScript Printer", "PSCRIPT", 0x19, 300, 1045, 1, 1, 530, {1050, 750, 900, 450}},
    {"Color PostScript", "PSCRIPT", 0x3B, 300, 1046, 1, 1, 530, {1050, 750, 900, 450}},
    {"Laser 300", "LASER", 0x09, 300, 1045, 0, 0, 530, {1050, 750, 900, 450}},
    {"Laser 300 Basic", "LASER", 0x01, 300, 1045, 0, 0, 530, {1050, 750, 900, 450}},
    // One bit on three planes: the editor still screens.
    {"Color Jet", "COLORJET", 0x0B, 180, 1046, 0, 0, 424, {1050, 450, 750, 450}},
    {"24-pin Dot Matrix", "EPSON24", 0x01, 180, 1045, 0, 0, 424, {1050, 750, 900, 450}},
    {"9-pin Dot Matrix", "DOTMTX", 0x01, 120, 1045, 0, 0, 424, {1050, 750, 900, 450}},
};

TEST_F(PrintTest, ProbeReadsEachEmulatedPrinterWithoutAFile)
{
    for (const ProbeCase& c : PROBE_CASES) {
        SCOPED_TRACE(c.device);
        // Start each row from a fresh state, so that a value the probe fails to store cannot pass
        // on what the previous row left behind.
        Printer() = PrinterState{};
        Choose(c.device, c.driver, "LPT1:");
        PrinterProbe();
        const PrinterState& p = Printer();
        EXPECT_EQ(p.printerCaps, c.caps);
        EXPECT_EQ(p.printerResolution, c.resolution);
        const CalibrationSettings& cal = p.calibration;
        EXPECT_EQ(cal.printerType, c.printerType);
        EXPECT_EQ(cal.sepByPrinter, c.sepByPrinter);
        EXPECT_EQ(cal.scnByPrinter, c.scnByPrinter);
        EXPECT_EQ(cal.sepDefault, c.sepByPrinter);
        EXPECT_EQ(cal.scnDefault, c.sepByPrinter);
        EXPECT_EQ(cal.calOverwrite, 0);
        EXPECT_EQ(cal.screenShape, SCREEN_ROUND);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(cal.screenFreq[i], c.frequency) << "plate " << i;
            EXPECT_EQ(cal.screenAngle[i], c.angles[i]) << "plate " << i;
        }
        EXPECT_EQ(cal.blackGeneration, 30);
        EXPECT_EQ(cal.totalInkLimit, 350);
    }
    // No printer, and a driver that does not exist: nothing can print.
    for (const char* driver : {"", "NOSUCH"}) {
        // The state is not reset here: the last row left caps 1 and resolution 120, so the 0 and
        // 300 expected first must come from this probe.
        Choose("Nothing", driver, "LPT1:");
        PrinterProbe();
        EXPECT_EQ(Printer().printerCaps, 0) << driver;
        EXPECT_EQ(Printer().printerResolution, 300) << driver;
    }
}

TEST_F(PrintTest, DefaultScreenFrequencyFollowsTheResolution)
{
    // The expected values fit resolution x 10 x sqrt(2) / n, rounded, with n = 4 at 100, 6 at 150
    // and 299, 8 at 300 and 360, and 10 from 600 up. The step in n is why 299 gives 705 but 300
    // only 530.
    const std::pair<int16_t, int16_t> cases[] = {{300, 530}, {600, 849},   {150, 354}, {100, 354},
                                                 {360, 636}, {1200, 1697}, {299, 705}};
    for (const auto& [resolution, frequency] : cases) {
        Printer().printerResolution = resolution;
        CalDefaultScreens();
        EXPECT_EQ(Printer().calibration.screenFreq[PLATE_K], frequency) << resolution;
    }
}

// A calibration file for LASER, the selected printer's driver.
void WritePxd(const std::string& text)
{
    // A failed ASSERT in a helper returns from the helper alone; the calling test runs on and its
    // later expectations fail too.
    ASSERT_TRUE(dialog_steps::MakeFile("C:\\FOTREL\\LASER.PXD", text));
}

const char SCREENS_DEFAULT[] =
    "[Default]\r\nScreenShape=5\r\nScreenCFreq=600\r\nScreenMFreq=610\r\nScreenYFreq=620\r\nScreenKFreq="
    "630\r\n"
    "ScreenCAngl=150\r\nScreenMAngl=750\r\nScreenYAngl=0\r\nScreenKAngl=-455\r\n";

struct ScreenCase {
    const char* name;
    std::string file;
    // Shape and K frequency together name the source of the group: 4 and 650 for Active, 5 and 630
    // for Default, 3 and 530 for the computed defaults.
    int16_t shape, kFrequency, kAngle;
};

TEST_F(PrintTest, ScreenGroupComesWholeFromActiveOrDefaultOrTheComputedDefaults)
{
    // Left one key short on purpose: the first case completes it by appending ScreenKAngl.
    const std::string active =
        "[Active]\r\nScreenShape=4\r\nScreenCFreq=700\r\nScreenMFreq=700\r\nScreenYFreq=700\r\nScreenKFreq="
        "650\r\n"
        "ScreenCAngl=150\r\nScreenMAngl=750\r\nScreenYAngl=0\r\n";
    // A missing key and a bad value act differently. An incomplete Active falls back to Default,
    // but a complete Active with shape 9 goes straight to the computed defaults although a good
    // Default follows. One zero frequency likewise discards the whole Default group.
    const ScreenCase cases[] = {
        {"complete Active", active + "ScreenKAngl=450\r\n" + SCREENS_DEFAULT, 4, 650, 450},
        {"Active without ScreenYAngl", "[Active]\r\nScreenShape=4\r\n" + std::string(SCREENS_DEFAULT), 5, 630,
         -455},
        {"shape 9 in a complete Active",
         "[Active]\r\nScreenShape=9\r\nScreenCFreq=700\r\nScreenMFreq=700\r\n"
         "ScreenYFreq=700\r\nScreenKFreq=650\r\nScreenCAngl=1\r\nScreenMAngl=1\r\n"
         "ScreenYAngl=1\r\nScreenKAngl=1\r\n" +
             std::string(SCREENS_DEFAULT),
         3, 530, 450},
        {"a frequency of 0 in Default",
         "[Default]\r\nScreenShape=5\r\nScreenCFreq=0\r\nScreenMFreq=1\r\n"
         "ScreenYFreq=1\r\nScreenKFreq=1\r\nScreenCAngl=1\r\nScreenMAngl=1\r\n"
         "ScreenYAngl=1\r\nScreenKAngl=1\r\n",
         3, 530, 450},
        {"no file", "", 3, 530, 450},
    };
    // The resolution of 300 makes the computed frequency 530, and the driver name selects
    // LASER.PXD.
    Choose("Laser 300", "LASER", "LPT1:");
    for (const ScreenCase& c : cases) {
        SCOPED_TRACE(c.name);
        WritePxd(c.file);
        // The state carries over between cases, so the probe must also replace what an earlier
        // file set, such as the second case's angle of -455 with the third's 450.
        PrinterProbe();
        const CalibrationSettings& cal = Printer().calibration;
        EXPECT_EQ(cal.screenShape, c.shape);
        EXPECT_EQ(cal.screenFreq[PLATE_K], c.kFrequency);
        EXPECT_EQ(cal.screenAngle[PLATE_K], c.kAngle);
    }
}

struct InkCase {
    const char* name;
    const char* file;
    int16_t blackGeneration, underColorRemoval, totalInkLimit;
};

// Values outside the range are clamped, so -3 becomes 0 and 450 becomes 400, but -5 counts as a
// missing key. That rejects the whole Active group: underColorRemoval comes out as Default's 5,
// not Active's 20. With no complete group, even a valid BlackGeneration=40 gives way to 30, 10 and
// 350.
constexpr InkCase INK_CASES[] = {
    {"clamped", "[Active]\r\nBlackGeneration=-3\r\nUnderColorRemoval=101\r\nTotalInkLimit=450\r\n", 0, 100,
     400},
    {"low limit", "[Active]\r\nBlackGeneration=40\r\nUnderColorRemoval=20\r\nTotalInkLimit=150\r\n", 40, 20,
     200},
    {"-5 is missing: Default",
     "[Active]\r\nBlackGeneration=-5\r\nUnderColorRemoval=20\r\nTotalInkLimit=300\r\n"
     "[Default]\r\nBlackGeneration=50\r\nUnderColorRemoval=5\r\nTotalInkLimit=380\r\n",
     50, 5, 380},
    {"no group", "[Active]\r\nBlackGeneration=40\r\n", 30, 10, 350},
};

TEST_F(PrintTest, InkGroupIsClampedAndBuildsTheSeparationTables)
{
    Choose("Laser 300", "LASER", "LPT1:");
    for (const InkCase& c : INK_CASES) {
        SCOPED_TRACE(c.name);
        WritePxd(c.file);
        PrinterProbe();
        const CalibrationSettings& cal = Printer().calibration;
        EXPECT_EQ(cal.blackGeneration, c.blackGeneration);
        EXPECT_EQ(cal.underColorRemoval, c.underColorRemoval);
        EXPECT_EQ(cal.totalInkLimit, c.totalInkLimit);
        // The probe must copy the clamped values here as well, because SepBuildTables reads these
        // settings and not the calibration.
        EXPECT_EQ(SepSettings().blackGeneration, c.blackGeneration);
        EXPECT_EQ(SepSettings().totalInkLimit, c.totalInkLimit);
    }
    // The tables are built, no longer empty: full black generation at black.
    EXPECT_GT(SepTables().blackGeneration[255], 0);
}

TEST_F(PrintTest, PrinterTypeGroupDecidesOnlyWhichSwitchesTheDeviceOverrides)
{
    const char* taken =
        "[Active]\r\nPrinterType=2000\r\nSepByPrinter=0\r\nSepDefault=0\r\nScnByPrinter=1\r\n"
        "ScnDefault=0\r\nCalOverwrite=1\r\n";
    // On a mono laser the file's switches stay; the type follows the device.
    Choose("Laser 300", "LASER", "LPT1:");
    WritePxd(taken);
    PrinterProbe();
    // The file's 2000 is discarded. The two switches below are 0 for this printer without a file,
    // so a 1 shows that the group was read.
    EXPECT_EQ(Printer().calibration.printerType, 1045);
    EXPECT_EQ(Printer().calibration.scnByPrinter, 1);
    EXPECT_EQ(Printer().calibration.calOverwrite, 1);
    // On PostScript the taken group keeps its separation switches.
    Choose("PostScript Printer", "PSCRIPT", "LPT1:");
    // The file is looked up by driver name, so the second printer needs its own copy of the same
    // text.
    ASSERT_TRUE(dialog_steps::MakeFile("C:\\FOTREL\\PSCRIPT.PXD", taken));
    PrinterProbe();
    // Without a file this printer gets 1 for both sepByPrinter and scnDefault; the zeros can only
    // come from the group.
    EXPECT_EQ(Printer().calibration.sepByPrinter, 0);
    EXPECT_EQ(Printer().calibration.scnDefault, 0);
    EXPECT_EQ(Printer().calibration.calOverwrite, 1);
}

// Eight lines of 64 hexadecimal digits holding curve[i] = f(i).
template <class F>
std::string CurveLines(const char* key, F f, bool lower = false)
{
    std::string text;
    const char* digits = lower ? "0123456789abcdef" : "0123456789ABCDEF";
    for (int line = 1; line <= 8; ++line) {
        text += std::string(key) + std::to_string(line) + "=";
        for (int i = 0; i < 32; ++i) {
            const int v = f((line - 1) * 32 + i);
            text += digits[v >> 4];
            text += digits[v & 15];
        }
        text += "\r\n";
    }
    return text;
}

TEST_F(PrintTest, CurveLinesLoadEachCurveWholeOrLeaveItTheIdentity)
{
    // i / 2 differs from the identity from entry 1 on, so a partly loaded curve would show: entry
    // 128 would read 64.
    std::string red = CurveLines("RedCurve", [](int i) { return i / 2; });
    red.replace(red.find("RedCurve3=") + 10, 1, "");  // 63 characters
    std::string blue = CurveLines("BlueCurve", [](int i) { return i / 2; });
    blue.insert(blue.find("BlueCurve8=") + 11, "0");  // 65 characters
    // The keys Gray, Red, Green and Blue fill curves 0 to 3. Green is written in lower case to
    // cover both forms of the digits.
    const std::string file = "[Active]\r\n" + CurveLines("GrayCurve", [](int i) { return 255 - i; }) + red +
                             CurveLines(
                                 "GreenCurve", [](int i) { return i ^ 0x5A; }, true) +
                             blue;
    Choose("Laser 300", "LASER", "LPT1:");
    WritePxd(file);
    // Fill the curves with 7 first. Red and blue must then be reset to the identity by the probe,
    // not merely left untouched.
    SetCurves([](int, int) { return BYTE(7); });
    PrinterProbe();
    for (int v : {0, 31, 32, 128, 224, 255}) {
        SCOPED_TRACE(v);
        EXPECT_EQ(Curve(0, v), 255 - v);
        EXPECT_EQ(Curve(1, v), v);
        EXPECT_EQ(Curve(2, v), v ^ 0x5A);
        EXPECT_EQ(Curve(3, v), v);
    }
    EXPECT_EQ(HexPairToByte('a', 'F'), 0xAF);
    // A character that is not a hexadecimal digit counts as 0, leaving only the low digit.
    EXPECT_EQ(HexPairToByte('G', '1'), 0x01);
}

struct ListCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> devices;
    std::vector<std::string> lines;  // device|driver|port
};

TEST_F(PrintTest, PrinterListTakesOneEntryPerPortAndSkipsTheNullPort)
{
    // An entry with the port None, without a comma or with a driver name of 21 characters is
    // skipped and the list goes on. An empty value instead leaves no entries at all, even though
    // Jet was written before it.
    const ListCase cases[] = {
        {"two ports",
         {{"Laser 300", "LASER,LPT1:,FILE:"}, {"Jet", "COLORJET,LPT2:"}},
         {"Laser 300|LASER|LPT1:", "Laser 300|LASER|FILE:", "Jet|COLORJET|LPT2:"}},
        {"null port only", {{"Idle", "PSCRIPT,None"}, {"Jet", "COLORJET,LPT2:"}}, {"Jet|COLORJET|LPT2:"}},
        {"no comma", {{"Bare", "PSCRIPT"}, {"Jet", "COLORJET,LPT2:"}}, {"Jet|COLORJET|LPT2:"}},
        {"an empty value ends the list", {{"Jet", "COLORJET,LPT2:"}, {"Blank", ""}}, {}},
        {"a driver name too long",
         {{"Long", "ABCDEFGHIJKLMNOPQRSTU,LPT1:"}, {"Jet", "COLORJET,LPT2:"}},
         {"Jet|COLORJET|LPT2:"}},
    };
    // Room for twenty entries, the most PrinterListBuild returns; the two numbers must change
    // together.
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 20 * sizeof(PrinterListEntry));
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A null key deletes the whole section, so devices of the previous case cannot leak into
        // this one.
        WriteProfileString("devices", nullptr, nullptr);
        for (const auto& [key, value] : c.devices) WriteProfileString("devices", key.c_str(), value.c_str());
        const int16_t n = PrinterListBuild(block);
        // This must stop the test on a mismatch, since the loop below indexes c.lines up to n.
        ASSERT_EQ(n, int16_t(c.lines.size()));
        const auto* e = static_cast<const PrinterListEntry*>(GlobalLock(block));
        for (int16_t i = 0; i < n; ++i)
            EXPECT_EQ(std::string(e[i].device) + "|" + e[i].driver + "|" + e[i].port, c.lines[size_t(i)]);
        GlobalUnlock(block);
    }
    // At most twenty.
    WriteProfileString("devices", nullptr, nullptr);
    for (int i = 0; i < 25; ++i)
        WriteProfileString("devices", ("P" + std::to_string(i)).c_str(), "LASER,LPT1:");
    EXPECT_EQ(PrinterListBuild(block), 20);
    GlobalFree(block);
}

}  // namespace
