// The editor's printing: the printer probe with its calibration file and
// Printer Setup, the Print command with its dialog and the page layout,
// halftone screens and the print rasterisation kernels.
#pragma once

#include <cstdint>

#include "editor/document/document.h"
#include "editor/store/store.h"
#include "editor/shell/shell.h"
#include "kernel/wintypes.h"

namespace fotrel {

// ===========================================================================
// Printer probe, Printer Setup and the calibration file

enum PrinterCapsBit : WORD {
    PRINTER_CAN_PRINT = 0x01,   // an information context could be created
    PRINTER_COLOR = 0x02,       // PLANES 3, BITSPIXEL above 8 or NUMCOLORS above 2
    PRINTER_DIB = 0x08,         // RASTERCAPS has RC_DIBTODEV
    PRINTER_POSTSCRIPT = 0x10,  // GETTECHNOLOGY says "PostScript"
    PRINTER_COLOR_POSTSCRIPT = 0x20,
};

enum PrinterTypeCode : int16_t { PRINTER_TYPE_MONO = 1045, PRINTER_TYPE_COLOR = 1046 };

enum ScreenShapeCode : int16_t {
    SCREEN_THRESHOLD = 0,
    SCREEN_DIFFUSION = 1,
    SCREEN_ORDERED = 2,
    SCREEN_ROUND = 3,
    SCREEN_ELLIPSE = 4,
    SCREEN_DIAMOND = 5,
    SCREEN_LINE = 6,
    SCREEN_SQUARE = 7,
    SCREEN_CROSS = 8,
};

// Plates in their order: the screens' frequencies and angles, the colour
// curves of the CMYK kernels.
enum PlateIndex : int16_t { PLATE_C = 0, PLATE_M = 1, PLATE_Y = 2, PLATE_K = 3 };

struct CalibrationSettings {
    int16_t screenShape;
    int16_t screenFreq[4];   // C, M, Y, K: tenths of a line per inch
    int16_t screenAngle[4];  // C, M, Y, K: tenths of a degree
    int16_t printerType;     // 1045 or 1046
    int16_t sepByPrinter, sepDefault, scnByPrinter, scnDefault, calOverwrite;
    int16_t blackGeneration, underColorRemoval, totalInkLimit;  // percent
};

// One line of the Printer Setup list, as the dialog keeps it.
struct PrinterListEntry {
    char device[128];
    char driver[20];
    char port[20];
};
static_assert(sizeof(PrinterListEntry) == 168);
constexpr int16_t PRINTER_LIST_ENTRIES = 20;

constexpr WORD DLG_PRINTER_SETUP = 310;
constexpr int16_t ID_PRINTER_LIST = 1001, ID_PRINTER_SETUP_BUTTON = 1002;
constexpr int16_t ERR_NO_PRINTER = -15;  // "No printer selected or printer driver is not found"

// The program's printing state (per instance).
struct PrinterState {
    WORD printerCaps = 0;             // PrinterCaps: 0 before a probe and when the printer cannot be opened
    int16_t printerResolution = 300;  // LOGPIXELSX after a probe, 300 before
    CalibrationSettings calibration{};
};
PrinterState& Printer() noexcept;

void PrinterProbe() noexcept;
int16_t PrinterRunSetup(HWND owner) noexcept;
BOOL DLGPROCPRINTSETUP(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
int16_t PrinterListBuild(HGLOBAL list) noexcept;
int16_t PrinterDeviceMode(HWND owner, const char* device, const char* driver, const char* port) noexcept;

// The calibration file of the selected printer: the program directory, a
// backslash, the driver name and ".PXD"; false when it does not fit.
bool CalPath(char (&path)[128]) noexcept;
int16_t CalReadScreens(const char* path) noexcept;      // 0: a valid group was taken
int16_t CalReadPrinterType(const char* path) noexcept;  // 0: the group was taken
int16_t CalReadInk(const char* path) noexcept;          // 0: the group was taken
void CalReadCurves(const char* path) noexcept;
void CalDefaultScreens() noexcept;
BYTE HexPairToByte(char high, char low) noexcept;

// ===========================================================================
// The Print command and the page layout

struct PrintSettings {
    int16_t copies = 1;  // 1..32767
    bool scaleToFit = false;
    bool centerHorizontally = false;
    bool centerVertically = false;
    float topMargin = 0.0f;  // in the current unit: centimetres when it is 2, else inches
    float leftMargin = 0.0f;
};

// All values in printer pixels.
struct PrintPageLayout {
    int16_t outputWidth, outputHeight, outputResolution;
    RECT imageRect, captionRect, pageRect;
    int16_t captionGap;
};

constexpr WORD CMD_PRINT_IMAGE = 4176;
constexpr WORD DLG_PRINT = 309;
enum PrintDialogItem : int16_t {
    ID_PRINT_COPIES = 71,
    ID_PRINT_TOP = 72,
    ID_PRINT_LEFT = 73,
    ID_PRINT_TOP_LABEL = 121,
    ID_PRINT_LEFT_LABEL = 122,
    ID_PRINT_TOP_UNIT = 123,
    ID_PRINT_LEFT_UNIT = 124,
    ID_PRINT_COPIES_LABEL = 125,
    ID_PRINT_CORNER_GROUP = 141,
    ID_PRINT_FIT = 1012,
    ID_PRINT_PRINTER = 1013,
    ID_PRINT_CENTER_H = 1053,
    ID_PRINT_CENTER_V = 1054,
};
constexpr int16_t ERR_INVALID_HANDLE = -51;
constexpr int16_t ERR_NOTHING_TO_PRINT = -70;
constexpr int16_t PRINT_CAPTION_CHARS = 100;

struct PrintCommandState {
    PrintSettings settings;
    PrintPageLayout layout;
    char caption[PRINT_CAPTION_CHARS + 1];
};
PrintCommandState& PrintState() noexcept;

int16_t PrintRunCommand(HWND window) noexcept;
BOOL DLGPROCPRINT(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
void PrintCaptionBuild() noexcept;
void WindowTitleBase(char* buffer, int16_t size) noexcept;
int16_t PrintLayout(int16_t imageType, int16_t document, int16_t* outputWidth, int16_t* outputHeight,
                    int16_t* outputResolution) noexcept;
// The print path after the dialog: the layout, the preparation by image
// type and printer, the job, the clean-up. 0 or above on success (also when
// the user declines the resolution question), a negative error otherwise.
int16_t PrintImage(HWND window) noexcept;
// The route PrintImage takes for an effective image type on the selected
// printer (its PrinterCaps and calibration).
enum PrintRoute : int16_t {
    ROUTE_BILEVEL,           // packed 1-bit copy, GDI bit blocks
    ROUTE_GRAY_POSTSCRIPT,   // the gray document as PostScript image data
    ROUTE_GRAY_DIB,          // resampled gray, a DIB the driver screens
    ROUTE_GRAY_SCREENED,     // screened by the editor, GDI bit blocks
    ROUTE_CMYK_POSTSCRIPT,   // CMYK plates, 8-bit and scaled by the printer
    ROUTE_CMYK_BITS,         // CMYK plates screened by the editor, PostScript
    ROUTE_RGB_POSTSCRIPT,    // the RGB document as PostScript image data
    ROUTE_RGB_DIB,           // resampled RGB, a DIB the driver screens
    ROUTE_RGB_PS_PLANES,     // three screened planes in PostScript
    ROUTE_RGB_PLANES,        // three screened planes through GDI
};
struct PrintRouteChoice {
    PrintRoute route;
    int16_t convert;  // 0, or the image type to convert to first (gray or RGB)
};
PrintRouteChoice PrintChooseRoute(int16_t imageType) noexcept;

// ===========================================================================
// Print jobs through the printer driver

constexpr WORD DLG_PRINT_ABORT = 126;
constexpr int16_t ERR_PRINT_DISK = -2;    // "Insufficient disk space!"
constexpr int16_t ERR_START_JOB = -16;    // "Cannot start print job"
constexpr int16_t ERR_PRINTING = -17;     // "Error occurred during printing"

int16_t PrintJobStart(HDC dc) noexcept;
void PrintJobEnd(HDC dc, int16_t result) noexcept;
BOOL PRTABORTPROC(HDC dc, int16_t code) noexcept;
BOOL DLGPROCABORT(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
int16_t PrintEscapeResult(int16_t r) noexcept;
// The running job's cancel flag and its meter: the pixels it will send, and
// one row sent (the meter goes to sent x 256 / total).
bool PrintJobCancelled() noexcept;
void PrintJobSetTotal(DWORD pixels) noexcept;
void PrintJobRowSent(int16_t width) noexcept;
int16_t PrintJobBilevel(int16_t document) noexcept;
int16_t PrintJobPlanes(int16_t document, bool deviceBitmaps) noexcept;
int16_t PrintJobDib(int16_t document, bool rgb) noexcept;
// Each sends the band (x, y, w, h on the page) from the image's rows at
// (xOffset, yOffset); on failure it sends ABORTDOC and returns the error.
int16_t PrintBandBilevel(HDC dc, int16_t x, int16_t y, int16_t w, int16_t h, RowCursor* cursors,
                         int16_t xOffset, int16_t yOffset) noexcept;
int16_t PrintBandPlanes3(HDC dc, int16_t x, int16_t y, int16_t w, int16_t h, RowCursor* cursors,
                         int16_t xOffset, int16_t yOffset) noexcept;
int16_t PrintBandPlanesDib(HDC dc, int16_t x, int16_t y, int16_t w, int16_t h, RowCursor* cursors,
                           int16_t xOffset, int16_t yOffset) noexcept;
int16_t PrintBandDib(HDC dc, int16_t x, int16_t y, int16_t w, int16_t h, RowCursor* cursors,
                     int16_t xOffset, int16_t yOffset) noexcept;

// What the layout arithmetic needs of the printer and the image.
struct PrintLayoutInput {
    int16_t imageType;
    int32_t imageWidth, imageHeight;
    int16_t xResolution;
    int16_t rx, ry, pageWidth, pageHeight;
    int16_t captionWidth, captionHeight;  // 0, 0 without a caption
    WORD unit;
    PrintSettings settings;
};
// The questions the layout asks: each returns true to go on.
struct PrintLayoutQuestions {
    bool (*anisotropic)(int16_t rx, int16_t ry) noexcept;
    bool (*forcedFit)() noexcept;
};
int16_t PrintLayoutCompute(const PrintLayoutInput& in, const PrintLayoutQuestions& ask,
                           PrintPageLayout* out) noexcept;

// ===========================================================================
// PostScript output through PASSTHROUGH

int16_t PsSend(HDC dc, int16_t count, const void* buffer) noexcept;
int16_t PsSendText(HDC dc, const char* text) noexcept;
int16_t PsSendProlog(HDC dc, bool colour) noexcept;
int16_t PsJobImage(int16_t document, bool colour, int16_t outputWidth, int16_t outputHeight) noexcept;
int16_t PsJobPlanes(int16_t document) noexcept;
int16_t PsJobCmyk(int16_t document, int16_t outputWidth, int16_t outputHeight) noexcept;
int16_t PsJobCmykBits(int16_t document) noexcept;
// Sends one curve as 8 data lines of 32 entries.
int16_t PsSendCurve(HDC dc, const BYTE* curve) noexcept;
// 0 for the identity.
int16_t CurveIsIdentity(const BYTE* curve) noexcept;
// The byte as two upper-case hexadecimal digits, the high nibble first.
void PsHexByte(BYTE value, char* out) noexcept;

// ===========================================================================
// Halftone screens

struct ScreenCandidate {
    int16_t x, y;
    double angle, length;
    int16_t used;
};
constexpr int16_t SCREEN_CANDIDATES = 19;

struct ScreenCell {
    int16_t a, b;       // the cell vector in device pixels, after mirroring
    int16_t F;          // candidate vectors per screen cell edge
    int16_t d;          // the subdivision: the supercell is d x d screen cells
    int16_t e;          // F x d
    int16_t L;          // matrix side (a*a + b*b) x e
    int16_t T;          // tile side (a + b) x e
    int16_t c;          // a*a + b*b
    int32_t A;          // supercell area c x e x e
    int16_t doublings;  // log2 d
    int16_t quadrant;   // multiples of 90 degrees the matrix is turned by
    int16_t candidate;  // the candidate row chosen
};

// One pixel of the supercell in the record buffer (30-byte rows).
#pragma pack(push, 2)
struct ScreenPixelRecord {
    int16_t x, y;
    double spot;
    int16_t rank;  // later the threshold
    double u, v;
};
#pragma pack(pop)
static_assert(sizeof(ScreenPixelRecord) == 30);

constexpr int16_t ERR_HALFTONE_CELL_TOO_LARGE = -12;
constexpr int16_t ERR_HALFTONE_INCONSISTENT = -53;

int16_t HalftoneBuildScreen(int16_t angle, int16_t frequency, int16_t resolution, int16_t shape) noexcept;
void ScreenCellReset() noexcept;
int16_t ScreenCellSelect(ScreenCell* cell, int16_t angle, int16_t frequency, int16_t resolution) noexcept;
int16_t ScreenCellGeometry(ScreenCell* cell) noexcept;
double SpotFunction(double x, double y, int16_t shape) noexcept;
// The candidates with their used marks (this instance's copy).
ScreenCandidate* ScreenCandidates() noexcept;
// Sorts record indices by spot value; -12 when the stack overflows.
int16_t SpotOrderSort(ScreenPixelRecord* records, int32_t n) noexcept;

// ===========================================================================
// Print rasterisation kernels

enum PrintRawType : WORD {
    IMG_BW = 4,               // one packed 1-bit buffer
    IMG_CMYK_PLANES = 11,     // four 8-bit plates
    IMG_RGB_BITPLANES = 12,   // three packed 1-bit planes R, G, B
    IMG_CMYK_BITPLANES = 13,  // four packed 1-bit plates
};

// The bilinear 8.8 fixed-point interpolation of one output pixel: p the
// current source row, q the next, x the source column, fx and fy the
// fractions. Exposed for the kernels' tests.
BYTE HalftoneInterpolate(const BYTE* p, const BYTE* q, int32_t x, int32_t lastColumn, int32_t stride, int fx,
                         int fy) noexcept;

// The widest form the screening loop of the halftone kernels may use where
// the processor has it: 1 (32 pixels a step), 0 (one at a time); the bits
// are the same with each. Returns the previous setting.
int16_t HalftoneScreenWidest(int16_t widest) noexcept;

// Column and row phases of up to four plates.
void ScreenPlatePhases(int16_t resolution, int16_t* columnPhases, int16_t* rowPhases,
                       bool fourPlates) noexcept;

// Halftones rows of a gray source through a threshold matrix into packed
// 1-bit rows: the screening loop the gray kernel runs, on plain arrays.
struct HalftoneTarget {
    const BYTE* matrix;  // L x L thresholds, rows of matrixStride bytes
    int16_t side;
    int32_t matrixStride;
    int16_t columnPhase, rowPhase;
    const BYTE* curve;  // 256 entries
};

int16_t HalftoneResampleGray(int16_t document, int16_t outputWidth, int16_t outputHeight, int16_t resolution,
                             int16_t frequency, int16_t angle, int16_t shape, int16_t columnPhase,
                             int16_t rowPhase) noexcept;
int16_t HalftoneResampleRgb(int16_t document, int16_t outputWidth, int16_t outputHeight,
                            int16_t resolution) noexcept;
int16_t SplitCmyk(int16_t document) noexcept;
int16_t PrintCmykPlates(int16_t document, int16_t outputWidth, int16_t outputHeight,
                        int16_t resolution) noexcept;
// mode: 0 threshold, 3 8 x 8 ordered dither, -1 error diffusion.
constexpr int16_t PRINT_MODE_DIFFUSION = -1;
int16_t PrintCmykPlatesSimple(int16_t document, int16_t outputWidth, int16_t outputHeight, int16_t resolution,
                              int16_t mode) noexcept;
int16_t PrintScreenGray(int16_t document, int16_t outputWidth, int16_t outputHeight,
                        int16_t resolution) noexcept;
int16_t PrintScreenRgb(int16_t document, int16_t outputWidth, int16_t outputHeight,
                       int16_t resolution) noexcept;
int16_t PrintScreenCmyk(int16_t document, int16_t outputWidth, int16_t outputHeight,
                        int16_t resolution) noexcept;

}  // namespace fotrel
