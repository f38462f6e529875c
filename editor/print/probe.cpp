// The printer probe and the calibration file: what the selected printer
// can do, its screens, separation switches, ink limits and transfer curves.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "editor/processing/colour/colour.h"
#include "gdi/gdi.h"
#include "kernel/memory.h"
#include "kernel/module.h"
#include "kernel/profile.h"
#include "kernel/resource.h"
#include "print.h"
#include "print/print.h"
#include "user/user.h"

namespace fotrel {

namespace {

// Works out what the selected printer can do and how to separate and screen for it. PrinterProbe
// reads the driver's calibration file first, then asks the device through an information context,
// whose answers override the printer type from the file. Results go to the shared Printer()
// record, the separation settings and the transfer curve block that the DIB sender reads. Default
// screens come last, because they depend on the resolution, type and capabilities found before.
constexpr char SECTION_ACTIVE[] = "Active";
constexpr char SECTION_DEFAULT[] = "Default";
constexpr int16_t SCREEN_MISSING = -1;  // the screen group's mark of a missing key
constexpr int16_t GROUP_MISSING = -5;   // the other groups' mark
constexpr int16_t CURVE_LINE_CHARS = 64;
// Longer than a valid line on purpose: with room for only 64 characters, an overlong line would be
// cut to the right length and pass the check in CalReadCurves.
constexpr int16_t CURVE_LINE_BUFFER = 70;

// CalReadScreens picks values by position: the shape, then four frequencies, then four angles,
// both in the order C, M, Y, K.
constexpr const char* SCREEN_KEYS[9] = {"ScreenShape", "ScreenCFreq", "ScreenMFreq",
                                        "ScreenYFreq", "ScreenKFreq", "ScreenCAngl",
                                        "ScreenMAngl", "ScreenYAngl", "ScreenKAngl"};
constexpr const char* TYPE_KEYS[6] = {"PrinterType",  "SepByPrinter", "SepDefault",
                                      "ScnByPrinter", "ScnDefault",   "CalOverwrite"};
constexpr const char* INK_KEYS[3] = {"BlackGeneration", "UnderColorRemoval", "TotalInkLimit"};
// The position selects the 256-byte part of the curve block, so it has to match the offsets in
// PrintBandDib.
constexpr const char* CURVE_KEYS[4] = {"GrayCurve", "RedCurve", "GreenCurve", "BlueCurve"};

// Reads a group of keys from one section; false when any is missing.
template <size_t N>
bool ReadGroup(const char* section, const char* const (&keys)[N], int16_t missing, const char* path,
               int16_t (&values)[N]) noexcept
{
    bool complete = true;
    for (size_t i = 0; i < N; ++i) {
        // The mark doubles as the default value that the profile call returns when a key is not
        // there.
        values[i] = GetPrivateProfileInt(section, keys[i], missing, path);
        complete = complete && values[i] != missing;
    }
    return complete;
}

// The group from Active when it is complete there, else from Default.
template <size_t N>
bool ReadGroupEither(const char* const (&keys)[N], int16_t missing, const char* path,
                     int16_t (&values)[N]) noexcept
{
    // The second call overwrites every value, so an incomplete Active group is never mixed with
    // Default. If both are incomplete, the callers return 1 and leave the settings as they were.
    return ReadGroup(SECTION_ACTIVE, keys, missing, path, values) ||
           ReadGroup(SECTION_DEFAULT, keys, missing, path, values);
}

int16_t Clamp(int16_t v, int16_t lo, int16_t hi) noexcept
{
    return v < lo ? lo : v > hi ? hi : v;
}

int HexDigit(char c) noexcept
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;  // a character that is no hexadecimal digit counts as 0
}

// The caps word, the resolution and the device's colour facts from an
// information context of the selected printer; false when none opens.
struct DeviceFacts {
    int16_t bitsPixel, planes, numColors, logPixelsX, rasterCaps;
    bool postScript;
};

// Uses an information context, which answers queries without being able to draw. f is filled only
// when true is returned.
bool ReadDeviceFacts(const PrinterSelection& sel, DeviceFacts& f) noexcept
{
    const HDC ic = CreateIC(sel.driver, sel.device, sel.port, nullptr);
    if (!ic) return false;
    f.bitsPixel = GetDeviceCaps(ic, BITSPIXEL);
    f.planes = GetDeviceCaps(ic, PLANES);
    f.numColors = GetDeviceCaps(ic, NUMCOLORS);
    f.logPixelsX = GetDeviceCaps(ic, LOGPIXELSX);
    f.rasterCaps = GetDeviceCaps(ic, RASTERCAPS);
    f.postScript = false;
    const int16_t technology = GETTECHNOLOGY;
    // The driver is asked whether it knows GETTECHNOLOGY before the call is made; one that does
    // not counts as not PostScript.
    if (Escape(ic, QUERYESCSUPPORT, sizeof technology, &technology, nullptr) > 0) {
        char text[64] = {};
        Escape(ic, GETTECHNOLOGY, 0, nullptr, text);
        text[sizeof text - 1] = 0;
        f.postScript = std::strcmp(text, "PostScript") == 0;
    }
    DeleteDC(ic);
    return true;
}

}  // namespace

PrinterState& Printer() noexcept
{
    // Code that runs outside an instance of the editor (a test's own task) gets a record of its own.
    static thread_local PrinterState loose;
    PrinterState* state = ModuleInstanceState<PrinterState>();
    return state ? *state : loose;
}

BYTE HexPairToByte(char high, char low) noexcept
{
    // The first digit is the high half: "7F" gives 7 * 16 + 15 = 127.
    return BYTE(HexDigit(high) << 4 | HexDigit(low));
}

bool CalPath(char (&path)[128]) noexcept
{
    const ShellState& s = Shell();
    const int n = std::snprintf(path, sizeof path, "%s\\%s.PXD", s.programDir, s.printer.driver);
    // snprintf returns the length it wanted to write, so 128 or more means the path was cut. It is
    // then emptied, so that no wrong file gets opened.
    if (n < 0 || size_t(n) >= sizeof path) {
        path[0] = 0;
        return false;
    }
    return true;
}

int16_t CalReadScreens(const char* path) noexcept
{
    int16_t v[9];
    if (!ReadGroupEither(SCREEN_KEYS, SCREEN_MISSING, path, v)) return 1;
    // The angles are not tested: any angle reduces to a quadrant and an angle in it.
    if (v[0] < SCREEN_THRESHOLD || v[0] > SCREEN_CROSS) return 1;
    // One frequency of 0 or less rejects the whole group. All tests come before the first store,
    // so a rejected file leaves the old screens in place.
    for (int i = 1; i <= 4; ++i)
        if (v[i] <= 0) return 1;
    CalibrationSettings& c = Printer().calibration;
    c.screenShape = v[0];
    for (int i = 0; i < 4; ++i) {
        c.screenFreq[i] = v[1 + i];
        c.screenAngle[i] = v[5 + i];
    }
    return 0;
}

int16_t CalReadPrinterType(const char* path) noexcept
{
    int16_t v[6];
    if (!ReadGroupEither(TYPE_KEYS, GROUP_MISSING, path, v)) return 1;
    CalibrationSettings& c = Printer().calibration;
    // Only the type is forced into its range; the five switches are stored as read.
    c.printerType = Clamp(v[0], PRINTER_TYPE_MONO, PRINTER_TYPE_COLOR);
    c.sepByPrinter = v[1];
    c.sepDefault = v[2];
    c.scnByPrinter = v[3];
    c.scnDefault = v[4];
    c.calOverwrite = v[5];
    return 0;
}

int16_t CalReadInk(const char* path) noexcept
{
    int16_t v[3];
    if (!ReadGroupEither(INK_KEYS, GROUP_MISSING, path, v)) return 1;
    CalibrationSettings& c = Printer().calibration;
    c.blackGeneration = Clamp(v[0], 0, 100);
    c.underColorRemoval = Clamp(v[1], 0, 100);
    // A value outside the range is moved to the nearest limit, not refused: 150 becomes 200.
    c.totalInkLimit = Clamp(v[2], 200, 400);
    return 0;
}

void CalReadCurves(const char* path) noexcept
{
    const HGLOBAL block = Shell().printTransferCurves;
    BYTE* curves = block ? static_cast<BYTE*>(GlobalLock(block)) : nullptr;
    if (!curves) return;
    for (int k = 0; k < 4; ++k) {
        BYTE curve[256];
        bool whole = true;
        // A curve is 8 lines of 32 hexadecimal pairs under numbered keys, GrayCurve1 to GrayCurve8
        // for the first. Only the Active section is read.
        for (int line = 1; line <= 8 && whole; ++line) {
            char key[16], text[CURVE_LINE_BUFFER];
            std::snprintf(key, sizeof key, "%s%d", CURVE_KEYS[k], line);
            GetPrivateProfileString(SECTION_ACTIVE, key, "", text, CURVE_LINE_BUFFER, path);
            // A missing key gives an empty text and fails here too. One bad line drops the whole
            // curve.
            if (std::strlen(text) != size_t(CURVE_LINE_CHARS)) {
                whole = false;
                break;
            }
            for (int i = 0; i < 32; ++i)
                curve[(line - 1) * 32 + i] = HexPairToByte(text[2 * i], text[2 * i + 1]);
        }
        // A dropped curve becomes a straight one that changes nothing, while the other curves keep
        // what the file gave them.
        for (int i = 0; i < 256; ++i) curves[k * 256 + i] = whole ? curve[i] : BYTE(i);
    }
    GlobalUnlock(block);
}

void CalDefaultScreens() noexcept
{
    PrinterState& p = Printer();
    CalibrationSettings& c = p.calibration;
    const int16_t r = p.printerResolution;
    c.screenShape = SCREEN_ROUND;
    const int k = r >= 600 ? 5 : r >= 300 ? 4 : r >= 150 ? 3 : 2;
    // Adding 0.5 rounds to the nearest whole number. At 300 dots k is 4, and 300 / (4 * 1.4142) *
    // 10 is about 530.3, stored as 530; at 600 dots k is 5 and the result is 849.
    const int16_t frequency = int16_t(double(r) / (k * std::sqrt(2.0)) * 10 + 0.5);
    for (int16_t& f : c.screenFreq) f = frequency;
    c.screenAngle[PLATE_K] = 450;
    c.screenAngle[PLATE_C] = 1050;
    // Reads the type and capabilities from the shared record, so both must be final before this
    // function is called.
    const bool colourNotPostScript =
        c.printerType == PRINTER_TYPE_COLOR && !(p.printerCaps & PRINTER_COLOR_POSTSCRIPT);
    c.screenAngle[PLATE_M] = colourNotPostScript ? 450 : 750;
    c.screenAngle[PLATE_Y] = colourNotPostScript ? 750 : 900;
}

void PrinterProbe() noexcept
{
    // Each return below has to put the previous cursor back.
    const HCURSOR previous = SetCursor(
        Shell().waitCursor ? Shell().waitCursor : LoadCursor(HINSTANCE{}, MAKEINTRESOURCE(IDC_WAIT)));
    PrinterState& p = Printer();
    CalibrationSettings& c = p.calibration;
    // Set first, so that both early returns leave a defined resolution and no capabilities.
    p.printerResolution = 300;
    p.printerCaps = 0;
    const PrinterSelection& sel = Shell().printer;
    if (!sel.driver[0]) {
        SetCursor(previous);
        return;
    }

    char path[128];
    const bool havePath = CalPath(path);
    const bool screensValid = havePath && CalReadScreens(path) == 0;
    const bool typeTaken = havePath && CalReadPrinterType(path) == 0;
    if (!havePath || CalReadInk(path) != 0) {
        c.blackGeneration = 30;
        c.underColorRemoval = 10;
        c.totalInkLimit = 350;
    }
    SepSettings() = SeparationSettings{c.blackGeneration, c.underColorRemoval, c.totalInkLimit};
    SepBuildTables();
    if (havePath) CalReadCurves(path);
    // Fallbacks for a file without a complete type group. typeTaken is kept because PostScript
    // printers get a fuller set of defaults further down.
    if (!typeTaken) {
        c.printerType = PRINTER_TYPE_MONO;
        c.scnByPrinter = 0;
    }

    DeviceFacts f{};
    if (!ReadDeviceFacts(sel, f)) {
        SetCursor(previous);
        return;
    }
    p.printerCaps = PRINTER_CAN_PRINT;
    // Any one sign of colour is enough. From here on the device decides the type, whatever the
    // file said.
    if (f.planes == 3 || f.bitsPixel > 8 || f.numColors > 2) {
        p.printerCaps |= PRINTER_COLOR;
        c.printerType = PRINTER_TYPE_COLOR;
        // Printers with three 1-bit planes keep the file's setting here; other colour devices are
        // made to do their own screening.
        if (!(f.bitsPixel == 1 && f.planes == 3)) c.scnByPrinter = 1;
    } else {
        c.printerType = PRINTER_TYPE_MONO;
    }
    // RC_DIBTODEV means that the device supports SetDIBitsToDevice, the call that sends the DIB
    // bands.
    if (f.rasterCaps & RC_DIBTODEV) p.printerCaps |= PRINTER_DIB;
    if (f.postScript) {
        p.printerCaps |= PRINTER_POSTSCRIPT;
        if (f.numColors > 2 || f.bitsPixel > 1) {
            p.printerCaps |= PRINTER_COLOR_POSTSCRIPT;
            c.printerType = PRINTER_TYPE_COLOR;
        } else {
            c.printerType = PRINTER_TYPE_MONO;
        }
        // Applies only when the file gave no switches, so a calibrated PostScript printer keeps
        // its own.
        if (!typeTaken) {
            c.sepByPrinter = 1;
            c.sepDefault = 1;
            c.scnByPrinter = 1;
            c.scnDefault = 1;
            c.calOverwrite = 0;
        }
    }
    p.printerResolution = f.logPixelsX;
    // Runs after the resolution, type and capabilities are stored, since the default frequency and
    // angles are worked out from them.
    if (!screensValid) CalDefaultScreens();
    SetCursor(previous);
}

}  // namespace fotrel
