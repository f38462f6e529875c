// The tone room's public header: the Image menu's tone commands and Invert,
// the dialog utilities the adjustment dialogs share, the tone engine
// (adjustment target, histogram, lookup tables, their application and the
// previews), the tone adjustment dialog, and brightness and contrast, hue
// and saturation and the level adjustment with their colour helpers.
#pragma once

#include <cstdint>

#include "editor/document/document.h"
#include "editor/processing/colour/colour.h"
#include "gdi/gdi.h"
#include "kernel/wintypes.h"
#include "user/user.h"

namespace fotrel {

// ===========================================================================
// Tone commands, Invert and the dialog utilities

enum ToneCommand : WORD {
    CMD_INVERT = 16405,
    CMD_TONE_ADJUST = 16416,
    CMD_BRIGHT_CONTRAST = 16448,
    CMD_HUE_SATURATION = 16464,
    CMD_POSTERIZE = 16512,
};

void ToneOnCommand(WORD id) noexcept;
void CmdInvert() noexcept;
HPALETTE PalInvert(HPALETTE palette) noexcept;

// The control's window rectangle in the dialog's client coordinates, less
// one pixel on every side: the drawing area of a frame control.
void DlgItemInnerRect(HWND dialog, int16_t id, RECT* rect) noexcept;
// The scroll step rule of the sliders, DlgScrollValue, is the tools room's.

// ===========================================================================
// Tone engine

// Which buffer an adjustment reads, and the image's palette and type.
struct AdjustTarget {
    int16_t image;
    int16_t mask;  // 0: the whole image
    int16_t left, top, right, bottom;
    HPALETTE palette;
    int16_t type;  // effective type: 1, 2, 3, 5 or 7
};
AdjustTarget& Target() noexcept;

// The histogram block: per channel 256 counts, then the lowest level of the
// largest count and the lowest level of the smallest count.
constexpr WORD HIST_ENTRIES = 258;
constexpr WORD HIST_MOST = 256, HIST_LEAST = 257;
enum HistChannel : int16_t { HIST_MASTER = 0, HIST_RED = 1, HIST_GREEN = 2, HIST_BLUE = 3 };

// Lookup tables: gray one table; colour red, green, blue, master.
enum LutTable : int16_t { LUT_RED = 0, LUT_GREEN = 1, LUT_BLUE = 2, LUT_MASTER = 3, LUT_GRAY = 0 };

// The engine's program-wide state.
struct ToneEngine {
    HGLOBAL histogram;  // DWORD[channels][258], kept locked while it exists
    DWORD* histogramData;
    WORD histogramChannels;  // 1 or 4
    HGLOBAL lut;             // BYTE[tables][256], kept locked while it exists
    BYTE* lutData;
    bool lutGray;
    HGLOBAL lutPreview;  // ToneLutPreview: one table (gray) or three
    bool previewOn;      // TonePreviewOn
    int16_t previewDoc;  // TonePreviewDoc
    HPALETTE savedViewPalette;
    HPALETTE animationPalette;
    HGLOBAL animationCopy;  // LOGPALETTE with the starting entries
    HGLOBAL animationWork;  // PALETTEENTRY[n]
    WORD animationCount;    // n, 0 while there is no animation
    HPALETTE previewPalette;
    bool animationGone;  // the colour panel repaints at the next palette change
};
ToneEngine& Tone() noexcept;

int16_t PrepareAdjustTarget(HWND view, AdjustTarget* target) noexcept;
int16_t HistogramCompute(AdjustTarget* target) noexcept;
void HistogramFree() noexcept;
WORD HistogramRange(int16_t channel) noexcept;
// The counts of one channel (258 entries) while the histogram exists, else
// null. The pointer lives until the next HistogramCompute or HistogramFree.
const DWORD* HistogramChannel(int16_t channel) noexcept;
int16_t ToneLutAlloc(bool gray) noexcept;
void ToneLutCompose() noexcept;
void ToneLutFree() noexcept;
// One table of the engine (256 bytes), null without tables.
BYTE* ToneLutTable(int16_t table) noexcept;
void ApplyLutToImage(WORD progressText, WORD label) noexcept;
HPALETTE PalApplyLut(HPALETTE palette) noexcept;
HPALETTE DocSetPalette(HPALETTE palette) noexcept;
void PaletteInstall(HPALETTE palette, WORD label) noexcept;
int16_t PaletteUndoProc(int16_t type, UndoRecord* record, int16_t, int16_t) noexcept;
void PreviewPaletteBegin() noexcept;
void PreviewPaletteAnimate() noexcept;
void PreviewPaletteRestore() noexcept;
void PreviewPaletteEnd() noexcept;
void PreviewShow() noexcept;
void PreviewHide() noexcept;
void ViewsSetPalette(HPALETTE palette) noexcept;

// The pixel work of the engine, on plain arrays.
// Counts one row into the histogram channels (4 x 258, or 1 x 258 for gray).
void HistogramCountRgb(DWORD* channels, const BYTE* row, const BYTE* mask, WORD width) noexcept;
void HistogramCountGray(DWORD* channels, const BYTE* row, const BYTE* mask, WORD width) noexcept;
void HistogramCountIndexed(DWORD* channels, const BYTE* row, const BYTE* mask, WORD width,
                           const PALETTEENTRY* entries, WORD entryCount) noexcept;
// The master sums (colour) and the two extreme entries of every channel.
void HistogramFinish(DWORD* channels, WORD channelCount) noexcept;
WORD HistogramRangeOf(const DWORD* channel) noexcept;
void LutApplyGray(BYTE* dst, const BYTE* src, WORD width, const BYTE* table) noexcept;
void LutApplyRgb(BYTE* dst, const BYTE* src, WORD width, const BYTE* red, const BYTE* green,
                 const BYTE* blue) noexcept;

// ===========================================================================
// Tone adjustment dialog

struct ToneChannel {
    BYTE inLow, inHigh, outLow, outHigh;
    int16_t highlight, midtone, shadow;
    WORD midtoneLevel;
    double gamma;
    double builtGamma;
};

struct ToneDialogState {
    ToneChannel channels[4];
    int16_t channel;  // shared with the dialogs of brightness and level
    WORD scale;       // 1, 2, 4, 8 or 16
    HWND curveWindow;
    int16_t width, height;
    HGLOBAL curves;  // ToneCurves
    bool curvesGray;
    int16_t autoToneMidtone;  // AutoToneMidtone
    bool classRegistered;
};
ToneDialogState& ToneDialog() noexcept;

void CmdToneAdjust() noexcept;
BOOL DLGPROCHMS(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
LRESULT WNDPROCLINEARMAP(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
void ToneAutoAfterScan() noexcept;
BOOL DLGPROCAUTOTONE(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
// Runs dialog 505 over the frame: 1 after OK (AutoToneMidtone set), else 0.
int16_t ToneAutoToneDialog() noexcept;
// kind: 1/11 automatic limits, 2/12 given limits, above 9 with curves.
// 1, or ERR_INVALID_PARAMETER for a gamma value of 0 or less or given
// limits with low above high.
int16_t ToneLutFromStep(WORD kind, const WORD* gammas, const BYTE* highs, const BYTE* lows) noexcept;

void BuildGammaCurve(double gamma, BYTE* out) noexcept;
void MidtoneToGamma(WORD level, double* gamma) noexcept;
void BuildToneTable(BYTE inLow, BYTE inHigh, BYTE outLow, BYTE outHigh, const BYTE* curve,
                    BYTE* table) noexcept;
int16_t ToneCurvesAlloc(bool gray) noexcept;
void ToneCurvesFree() noexcept;
void ToneCurvesToLut(bool gray) noexcept;
// A channel's state back to its start.
void ToneChannelReset(ToneChannel& channel) noexcept;
// The sliders of a channel to its limits and back.
void ToneHighlightToLimits(ToneChannel& c) noexcept;
void ToneShadowToLimits(ToneChannel& c) noexcept;
void ToneMidtoneToLevel(ToneChannel& c) noexcept;
void ToneLimitsToSliders(ToneChannel& c) noexcept;
// Rebuilds channel c's curve (when its gamma changed) and table, and the engine's tables.
void ToneChannelRebuild(int16_t c) noexcept;
// The histogram bar heights and curve points of the curve window, on plain arrays.
void ToneHistogramBars(const DWORD* counts, WORD scale, int16_t width, int16_t height,
                       int16_t* bars) noexcept;

// ===========================================================================
// Brightness and contrast, hue and saturation, level

void CmdBrightContrast() noexcept;
BOOL DLGPROCADJUSTBRIGHT(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
void CmdHueSaturation(int16_t mode, HWND view) noexcept;
BOOL DLGPROCADJUSTHUE(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
void CmdPosterize() noexcept;
BOOL DLGPROCPOSTERIZE(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
int16_t HueSatApplyRgb(HWND window, int16_t source, int16_t hue, int16_t saturation) noexcept;
HPALETTE HueSatPalette(HPALETTE palette, int16_t hue, int16_t saturation) noexcept;

// The tables of the adjustments, on plain arrays.
void BrightContrastTable(int16_t brightness, int16_t contrast, BYTE* table) noexcept;
void LevelTable(WORD levels, BYTE* table) noexcept;
// One colour through a hue and saturation shift.
void HueSatColor(BYTE* red, BYTE* green, BYTE* blue, int16_t hue, int16_t saturation) noexcept;
void HueSatRow(BYTE* dst, const BYTE* src, WORD width, int16_t hue, int16_t saturation) noexcept;

}  // namespace fotrel
