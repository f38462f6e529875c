// The conversions between image types: the working image and the kernel
// frame, the conversions to gray, RGB, the standard 16 colours, black and
// white, 16 grays and the fixed 256 colours (with and without error
// diffusion and ordered dither), the optimised palettes, the resampling
// kernels of printing and Convert > Black & White, and the Convert menu's
// commands and dialogs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "editor/processing/colour/colour.h"
#include "kernel/wintypes.h"

namespace fotrel {

// ===========================================================================
// Results

// Kernels return the new document (> 0) or one of these, or a code of the
// store and documents (-1 out of memory, -3 a row not reachable, -10 Esc).
constexpr int16_t ERR_ROW_UNREACHABLE = -3;
constexpr int16_t ERR_ESCAPE = -10;
constexpr int16_t ERR_RESULT_TOO_SMALL = -62;  // "The result image is too small to be generated."
constexpr int16_t ERR_TOO_MANY_COLORS = -200;  // the exact paths: more colours than fit

// Progress texts of the kernels.
enum ConvertString : WORD {
    IDS_PROCESSING_IMAGE = 142,  // " Processing image data..."
    IDS_CONVERTING_BW = 1006,
    IDS_CONVERTING_GRAY = 1007,
    IDS_CONVERTING_16 = 1008,
    IDS_CONVERTING_256 = 1009,
    IDS_CONVERTING_RGB8 = 1010,
    IDS_CONVERTING_RGB = 1011,
    IDS_TITLE_SEPARATOR = 334,  // " - "
    IDS_ILLEGAL_NUMBER = 2003,
    IDS_VALUE_RANGE = 2004,
};

// ===========================================================================
// Working image and kernel frame

// The image a whole-image conversion reads: 0 with the document's own image
// in *buffer (not to be freed), 1 with a copy that has the floating
// selection composited in (the caller frees it with BufFree), or -1 when
// memory is short, or the error of the copy.
int16_t DocWorkingImage(int16_t doc, int16_t* buffer) noexcept;
// Three 256-byte tables at weights: red (76 i + 127) / 255, green
// (150 i + 127) / 255, blue (29 i + 127) / 255.
void BuildGrayWeights(BYTE* weights) noexcept;
// The gray of n RGB pixels by the weights (R = G = B keeps its value), 64
// or 16 pixels at a time in the widest form the processor has up to widest
// (3 AVX-512 byte permutes on the weight tables, 2 AVX2, 1 SSSE3, 0 the
// plain loop only), the rest one by one.
void GrayFromRgbRow(const BYTE* rgb, BYTE* gray, size_t n, const BYTE* weights, int16_t widest) noexcept;

// ===========================================================================
// Type conversions (same size)

int16_t ConvertToGray(int16_t imageType, int16_t doc) noexcept;
int16_t ConvertToRgb(int16_t doc, int16_t imageType) noexcept;
int16_t ConvertToStandard16(int16_t doc, int16_t diffusion) noexcept;
int16_t ConvertToBilevelDiffuse(int16_t doc) noexcept;
int16_t ConvertToFixed256Diffuse(int16_t doc, int16_t kind) noexcept;
int16_t GrayTo16Diffuse(int16_t doc) noexcept;

// The classifications of an RGB pixel into the standard 16 colours.
BYTE Classify16Plain(BYTE red, BYTE green, BYTE blue) noexcept;
BYTE Classify16Diffused(BYTE red, BYTE green, BYTE blue) noexcept;

// Fixed palettes and ordered dither.
int16_t ConvertToFixed256(int16_t doc, int16_t order, int16_t kind) noexcept;
int16_t ConvertToStandard16Pattern(int16_t doc, int16_t order) noexcept;
int16_t GrayTo16(int16_t doc, int16_t order) noexcept;
int16_t GrayTo16Exact(int16_t doc) noexcept;
int16_t GrayTo256(int16_t doc) noexcept;
int16_t ConvertToBilevel(int16_t doc, int16_t order) noexcept;
int16_t BwToGray(int16_t doc, int16_t scaleDown, int16_t cellSize) noexcept;
int16_t BilevelCellCount(int16_t doc, int16_t n) noexcept;
int16_t ResampleGray(int16_t doc, int16_t width, int16_t height, int16_t xResolution,
                     int16_t yResolution) noexcept;
// A new document of raw type 4 (PRINT_PACKED_1BIT): packed 1-bit rows, pixel
// 0 in the top bit, a set bit for a non-zero source value.
int16_t ConvertPackBilevel(int16_t doc) noexcept;

// Optimised palettes.
int16_t ExactPalette(int16_t doc, int16_t n) noexcept;
int16_t QuantizeOctree(int16_t doc, int16_t n, int16_t diffusion) noexcept;
int16_t QuantizeCubePattern(int16_t doc, int16_t n, int16_t order) noexcept;

// ===========================================================================
// Resampling kernels (printing, Convert > Black & White)

// The print kernels map values through the printer's transfer curves (the
// shell's printTransferCurves block: gray, red, green, blue, 256 bytes
// each); without the block the curves are the identity.
int16_t ResampleRgb(int16_t doc, int16_t width, int16_t height, int16_t xResolution,
                    int16_t yResolution) noexcept;
int16_t ResampleToBilevel(int16_t doc, int16_t width, int16_t height, int16_t xResolution,
                          int16_t yResolution, int16_t order) noexcept;
int16_t ResampleToBilevelDiffuse(int16_t doc, int16_t width, int16_t height, int16_t xResolution,
                                 int16_t yResolution) noexcept;
int16_t ResamplePrintBilevel(int16_t doc, int16_t width, int16_t height, int16_t xResolution,
                             int16_t yResolution, int16_t order) noexcept;
int16_t ResamplePrintBilevelDiffuse(int16_t doc, int16_t width, int16_t height, int16_t xResolution,
                                    int16_t yResolution) noexcept;
// Raw type 12 (PRINT_RGB_PLANES_1BIT): the document's image is 0 and
// plates[0..2] hold the red, green and blue 1-bit planes.
int16_t ResamplePrintRgbPlanes(int16_t doc, int16_t width, int16_t height, int16_t xResolution,
                               int16_t yResolution, int16_t order) noexcept;
int16_t ResamplePrintRgbPlanesDiffuse(int16_t doc, int16_t width, int16_t height, int16_t xResolution,
                                      int16_t yResolution) noexcept;

// ===========================================================================
// Convert menu

// The dialogs' remembered choices (radio choices as control ids); they last
// until the program ends and are not saved.
struct ConvertChoicesRecord {
    WORD palette256 = 403;  // 400 3-3-2, 401 6-7-6, 402 6-6-6, 403 Optimized
    WORD dither256 = 412;   // 410 None, 411 Pattern, 412 Diffusion
    WORD palette16 = 402;   // 402 Standard, 403 Optimized
    WORD dither16 = 412;
    int16_t reserve = 0;  // 0, 2 black and white, 8 the prime colours
    WORD grayTo16Dither = 412;
    int16_t bwDither = 0;  // 0 None, 1 Pattern, 2 Diffusion
    int16_t targetX = 0, targetY = 0;
    int16_t cellSize = 1;   // 1..8
    int16_t scaleDown = 1;  // 1..8
};
ConvertChoicesRecord& ConvertChoices() noexcept;

enum ConvertControl : WORD {
    IDC_PALETTE_332 = 400,
    IDC_PALETTE_676 = 401,
    IDC_PALETTE_666 = 402,
    IDC_PALETTE_OPTIMIZED = 403,
    IDC_PALETTE_STANDARD = 402,
    IDC_DITHER_NONE = 410,
    IDC_DITHER_PATTERN = 411,
    IDC_DITHER_DIFFUSION = 412,
    IDC_CELL_SPIN = 420,
    IDC_CELL_SIZE = 421,
    IDC_SCALE_SPIN = 422,
    IDC_SCALE_DOWN = 423,
    IDC_RES_CURRENT = 430,
    IDC_RES_DISPLAY = 431,
    IDC_RES_PRINTER = 432,
    IDC_RES_USER = 433,
    IDC_RES_EDIT = 434,
    IDC_RESERVE_BW = 460,
    IDC_RESERVE_PRIMES = 461,
};
enum ConvertDialog : WORD {
    DLG_GRAY_TO_INDEXED = 430,
    DLG_BW_TO_GRAY = 432,
    DLG_GRAY_TO_BW = 433,
    DLG_RGB_TO_INDEXED4 = 434,
    DLG_RGB_TO_INDEXED8 = 435,
};

void CmdConvertBw() noexcept;
void CmdConvertGray() noexcept;
void CmdConvert16() noexcept;
void CmdConvert256() noexcept;
void CmdConvertRgb() noexcept;
// Opens the pending new document in a window named after the source.
void ConvertOpenResult(int16_t sourceDoc) noexcept;
// The title ConvertOpenResult gives: the source's base name (or the active
// window's title up to its "-" or "("), " - " and the running number, in
// lower case.
void ConvertResultTitle(const char* path, const char* windowTitle, int16_t number, char* title,
                        int16_t size) noexcept;
// The new size of Convert > Black & White at another resolution: 1, or
// -30 / -31 when a side would pass 32000.
int16_t ConvertBwNewSize(int16_t width, int16_t height, int16_t x, int16_t y, int16_t newX, int16_t newY,
                         int16_t* newWidth, int16_t* newHeight) noexcept;
// Dialog 432's spin rule for one scroll code: the new value, 1..8.
int16_t BwToGraySpin(int16_t value, WORD code, int16_t thumb) noexcept;

BOOL DLGPROCGRAYTOINDEXED(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
BOOL DLGPROCBWTOGRAY(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
BOOL DLGPROCGRAYTOBW(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
BOOL DLGPROCRGB24TOINDEXED4(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
BOOL DLGPROCRGB24TOINDEXED8(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept;

}  // namespace fotrel
