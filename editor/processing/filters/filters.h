// The filters room's public header: the neighbourhood filters of the Image
// menu (sharpen, blur, edges, average, mosaic, emboss), the command entry
// and the run that installs a result, the kernel procedures and their
// dialogs, and the row kernels on plain arrays that the procedures use.
#pragma once

#include <cstdint>

#include "editor/edit/edit.h"  // ERR_TOO_LARGE_TO_OPERATE
#include "kernel/wintypes.h"
#include "user/user.h"

namespace fotrel {

// ===========================================================================
// Parameters and kernels

enum FilterType : int16_t {
    FILTER_BYTE_KERNEL = 0,
    FILTER_WORD_KERNEL = 2,
    FILTER_BOX_AVERAGE = -1,
    FILTER_MOSAIC = 1,
    FILTER_EMBOSS = -3,
};

enum FilterCommand : WORD {
    CMD_SHARPEN_SLIGHTLY = 4378,
    CMD_SHARPEN_MORE = 4379,
    CMD_SHARPEN_STRONGLY = 4380,
    CMD_SMOOTH = 4384,
    CMD_EMPHASIZE_EDGES = 4386,
    CMD_FIND_EDGES = 4387,
    CMD_BLUR_SLIGHTLY = 4390,
    CMD_BLUR_MORE = 4391,
    CMD_BLUR_HEAVILY = 4392,
    CMD_AVERAGE = 4393,
    CMD_MOSAIC = 4404,
    CMD_EMBOSS = 4436,
};

// The run's parameters, rewritten by every filter command.
struct FilterParams {
    int16_t kernelRows;
    int16_t kernelColumns;
    const int8_t* byteKernel;  // n x n, row by row (type 0)
    HGLOBAL wordKernel;        // n x n int16_t (type 2), only during a Sharpen Strongly run
    WORD progressText;
    int16_t divisor;       // weighted sum (0, 2), cell area (-1, 1)
    WORD embossBase;       // set by the one-channel emboss
    WORD embossDirection;  // 1: positive depth
};
FilterParams& Filter() noexcept;

// The constant kernels.
extern const int8_t KERNEL_SHARPEN_SLIGHTLY[9];
extern const int8_t KERNEL_SHARPEN_MORE[9];
extern const int16_t KERNEL_SHARPEN_STRONGLY[25];
extern const int8_t KERNEL_EMPHASIZE_EDGES[9];
extern const int8_t KERNEL_FIND_EDGES[9];
extern const int8_t KERNEL_BLUR_SLIGHTLY[9];
extern const int8_t KERNEL_BLUR_MORE[9];
extern const int8_t KERNEL_BLUR_HEAVILY[25];

// The settings the dialogs remember during the run of the program.
struct FilterSettings {
    int16_t averageChoice = 0;  // 0 = 2 x 2
    int16_t mosaicSize = 7;
    int16_t embossDepth = 2;
};
FilterSettings& FilterRemembered() noexcept;

constexpr WORD DIALOG_MOSAIC = 350, DIALOG_AVERAGE = 351, DIALOG_EMBOSS = 361;
constexpr WORD UNDO_LABEL_AVERAGING = 235;  // string 235 "Averaging"

// ===========================================================================
// Commands and the run

void FilterOnCommand(WORD id) noexcept;
int16_t FilterRun(int16_t type) noexcept;

// Kernel procedures: 0 every row written, 1 Esc or too small (shown), -1
// memory or a row that cannot be had.
int16_t FilterConvolveGray(int16_t result, int16_t target, int16_t progress) noexcept;
int16_t FilterConvolveRgb(int16_t result, int16_t target, int16_t progress) noexcept;
int16_t FilterConvolveWordGray(int16_t result, int16_t target, int16_t progress) noexcept;
int16_t FilterConvolveWordRgb(int16_t result, int16_t target, int16_t progress) noexcept;
int16_t FilterAverageGray(int16_t result, int16_t target, int16_t progress) noexcept;
int16_t FilterAverageRgb(int16_t result, int16_t target, int16_t progress) noexcept;
int16_t FilterMosaicGray(int16_t result, int16_t target) noexcept;
int16_t FilterMosaicRgb(int16_t result, int16_t target) noexcept;
int16_t FilterEmbossGray(int16_t result, int16_t target) noexcept;
int16_t FilterEmbossRgb(int16_t result, int16_t target) noexcept;
// The procedure of a filter type for an image type (1 RGB, else one channel).
int16_t FilterKernelRun(int16_t type, int16_t imageType, int16_t result, int16_t target) noexcept;

BOOL DLGPROCAVERAGE(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
BOOL DLGPROCMOSAIC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
BOOL DLGPROCEMBOSS(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept;

// ===========================================================================
// Row kernels on plain arrays

// How a weighted sum becomes a level.
enum class FilterRounding : int16_t {
    None,      // divisor 1
    Up,        // (s + d - 1) / d, truncated toward zero
    Truncate,  // s / d, truncated toward zero
};

// A square window of n x n weights, the divisor and the rounding.
struct FilterKernel {
    int16_t n;
    const int16_t* weights;  // n x n
    int16_t divisor;
    FilterRounding rounding;
};

// One output row of a weighted window. rows holds n padded source rows, top
// first: each starts h = n / 2 pixels left of column 0 and runs n - 1 - h
// pixels past the last column, the edge pixels repeated. sums is scratch of
// width x bpp 16-bit words; the divisor is at most 127.
void FilterWeightedRow(const FilterKernel& kernel, const BYTE* const* rows, WORD width, WORD bytesPerPixel,
                       int16_t* sums, BYTE* out) noexcept;
// Copies a row into its padded form (see above).
void FilterPadRow(BYTE* padded, const BYTE* row, WORD width, WORD bytesPerPixel, int16_t n) noexcept;
// One emboss row from the padded rows of the window's top and bottom.
void FilterEmbossRowGray(const BYTE* top, const BYTE* bottom, WORD width, int16_t n, BYTE base, bool positive,
                         BYTE* out) noexcept;
void FilterEmbossRowRgb(const BYTE* top, const BYTE* bottom, WORD width, int16_t n, const BYTE foreground[3],
                        bool positive, BYTE* out) noexcept;

}  // namespace fotrel
