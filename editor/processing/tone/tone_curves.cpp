// The tone adjustment's arithmetic: gamma curves, the midtone's gamma, the
// tone table between limits, the sliders and the limits of a channel, the
// curve set, the post-processing steps' tables and the histogram bars.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "editor/processing/tone/tone_internal.h"
#include "editor/shell/shell.h"
#include "editor/store/store.h"
#include "kernel/system_info.h"

namespace fotrel {

namespace {

// Holds the tone dialog's state and turns slider values into lookup tables. A slider first becomes
// limits or a gamma; ToneChannelRebuild then makes the channel's curve, bends it between the
// limits into the channel's table, and ToneCurvesToLut copies the tables to the engine.
// ToneCurvesAlloc has to come first, because a rebuild without the curve set does nothing.
// ToneLutFromStep goes round the curve set and writes the engine's tables directly.
thread_local ToneDialogState dialogState{};

// The curve set stays locked while it exists.
thread_local BYTE* curvesData = nullptr;

BYTE* CurvesBlock() noexcept
{
    return dialogState.curves ? curvesData : nullptr;
}

// Tables first, then curves: gray one of each, colour four (master, red, green, blue).
BYTE* ChannelTable(int16_t c) noexcept
{
    BYTE* p = CurvesBlock();
    return p ? p + 256 * c : nullptr;
}

// The curves start behind the tables: at byte 256 for gray, at byte 1024 for colour. Green,
// channel 2, has its curve at 256 * (4 + 2) = 1536.
BYTE* ChannelCurve(int16_t c) noexcept
{
    BYTE* p = CurvesBlock();
    return p ? p + 256 * ((dialogState.curvesGray ? 1 : 4) + c) : nullptr;
}

}  // namespace

// A gray set accepts only channel 0, since index 1 would already point at the gray curve instead
// of a table.
BYTE* ToneChannelTableOf(int16_t c) noexcept
{
    return c >= 0 && c < (dialogState.curvesGray ? 1 : 4) ? ChannelTable(c) : nullptr;
}

ToneDialogState& ToneDialog() noexcept
{
    return dialogState;
}

void BuildGammaCurve(double gamma, BYTE* out) noexcept
{
    // The identity is written directly, because a power that came out just below a whole number
    // would lose a level when cut to an integer.
    if (gamma == 1.0) {
        for (int i = 0; i < 256; ++i) out[i] = BYTE(i);
        return;
    }
    // A gamma above 1 darkens: with gamma 2, level 128 gives 255 * (128 / 255)^2 = 64.25, stored
    // as 64.
    for (int i = 0; i < 256; ++i) {
        const double v = 255.0 * std::pow(i / 255.0, gamma);
        // Curves from outside values (post-processing steps) are kept in range.
        out[i] = BYTE(v < 0.0 ? 0 : v > 255.0 ? 255 : int(v));
    }
}

// Solves ((255 - level) / 255)^gamma = 0.5, so that input 255 - level comes out at half
// brightness. Level 64 gives a gamma of about 2.4 (darker), level 192 about 0.5 (brighter).
void MidtoneToGamma(WORD level, double* gamma) noexcept
{
    if (!gamma) return;
    // The middle level is set to exactly 1.0, as the formula would give about 0.994. Level 255
    // would take the logarithm of 0.
    if (level == 128 || level >= 255) {
        *gamma = 1.0;
        return;
    }
    *gamma = std::log(0.5) / std::log((255.0 - level) / 255.0);
}

// Levels below inLow become outLow, levels from inHigh up become outHigh, and those between run
// through the curve. Callers keep outLow at or below outHigh, since the difference is taken as an
// unsigned WORD.
void BuildToneTable(BYTE inLow, BYTE inHigh, BYTE outLow, BYTE outHigh, const BYTE* curve,
                    BYTE* table) noexcept
{
    for (int k = 0; k < inLow; ++k) table[k] = outLow;
    // Spreads curve positions 0 to 255 over d input levels in whole numbers; the start at d / 2
    // rounds to the nearest position. Limits 50 and 150 give d = 100, step 2 and rest 55, so
    // levels 50, 51 and 52 read positions 0, 3 and 5. Equal limits give d = 0 and a hard step from
    // outLow to outHigh.
    const WORD d = WORD(inHigh - inLow);
    const WORD step = d ? WORD(255 / d) : WORD(0);
    const WORD rest = d ? WORD(255 % d) : WORD(0);
    WORD g = 0;
    WORD accumulator = WORD(d / 2);
    for (int k = inLow; k < inHigh; ++k) {
        table[k] = BYTE(outLow + (WORD(outHigh - outLow) * curve[g & 0xFF] + 127) / 255);
        g = WORD(g + step);
        accumulator = WORD(accumulator + rest);
        if (accumulator > d) {
            ++g;
            accumulator = WORD(accumulator - d);
        }
    }
    for (int k = inHigh; k < 256; ++k) table[k] = outHigh;
}

int16_t ToneCurvesAlloc(bool gray) noexcept
{
    // Any earlier set goes first, so a second call doesn't leak it.
    ToneCurvesFree();
    const WORD count = gray ? 2 : 8;
    dialogState.curves = GlobalAlloc(GMEM_MOVEABLE, DWORD(count) * 256);
    if (!dialogState.curves) {
        ShowErrorCode(Shell().frameWindow, ERR_NO_MEMORY, DWORD(0), DWORD(0));
        return 0;
    }
    dialogState.curvesGray = gray;
    curvesData = static_cast<BYTE*>(GlobalLock(dialogState.curves));
    BYTE* p = curvesData;
    if (!p) {
        // The lock failed, so curvesData is null and ToneCurvesFree skips the unlock but still
        // releases the block.
        ToneCurvesFree();
        ShowErrorCode(Shell().frameWindow, ERR_NO_MEMORY, DWORD(0), DWORD(0));
        return 0;
    }
    // Tables and curves all start as the identity, so they can be drawn or copied before the first
    // rebuild.
    for (WORD t = 0; t < count; ++t)
        for (int v = 0; v < 256; ++v) p[t * 256 + v] = BYTE(v);
    return 1;
}

void ToneCurvesFree() noexcept
{
    if (dialogState.curves && curvesData) GlobalUnlock(dialogState.curves);
    curvesData = nullptr;
    if (dialogState.curves) GlobalFree(dialogState.curves);
    dialogState.curves = HGLOBAL{};
}

void ToneCurvesToLut(bool gray) noexcept
{
    if (!CurvesBlock() || !ToneLutTable(0)) return;
    if (gray) {
        std::memcpy(ToneLutTable(LUT_GRAY), ChannelTable(0), 256);
        return;
    }
    // The curve set has master first, the engine has it last, hence the shifted indices.
    std::memcpy(ToneLutTable(LUT_MASTER), ChannelTable(0), 256);
    std::memcpy(ToneLutTable(LUT_RED), ChannelTable(1), 256);
    std::memcpy(ToneLutTable(LUT_GREEN), ChannelTable(2), 256);
    std::memcpy(ToneLutTable(LUT_BLUE), ChannelTable(3), 256);
    ToneLutCompose();
}

void ToneChannelReset(ToneChannel& c) noexcept
{
    // builtGamma starts at -1.0, which differs from the gamma of 1.0, so the next rebuild makes
    // the curve even if the midtone hasn't moved.
    c = ToneChannel{0, 255, 0, 255, 0, 0, 0, 128, 1.0, -1.0};
}

// Positive values pull the input limit down and brighten; negative ones pull the output limit down
// and darken. 20 gives inHigh 255 - 51 = 204, and -20 gives outHigh 204.
void ToneHighlightToLimits(ToneChannel& c) noexcept
{
    const int32_t h = c.highlight;
    if (h > 0) {
        c.outHigh = 255;
        c.inHigh = BYTE(255 - h * 255 / 100);
    } else {
        c.inHigh = 255;
        c.outHigh = BYTE(255 + h * 255 / 100);
    }
    // The highlight stops at the shadow's limits, so neither range handed to BuildToneTable turns
    // negative.
    if (c.inHigh < c.inLow) c.inHigh = c.inLow;
    if (c.outHigh < c.outLow) c.outHigh = c.outLow;
}

// Mirrors the highlight at the dark end: 20 lifts outLow to 51, while -20 raises inLow to 51 and
// sends everything below it to black.
void ToneShadowToLimits(ToneChannel& c) noexcept
{
    const int32_t s = c.shadow;
    if (s > 0) {
        c.inLow = 0;
        c.outLow = BYTE(s * 255 / 100);
    } else {
        c.outLow = 0;
        c.inLow = BYTE(-s * 255 / 100);
    }
    if (c.inLow > c.inHigh) c.inLow = c.inHigh;
    if (c.outLow > c.outHigh) c.outLow = c.outHigh;
}

void ToneMidtoneToLevel(ToneChannel& c) noexcept
{
    const int32_t m = c.midtone;
    // The slider's -100 to 100 becomes level 1 to 254, for example 50 gives 191. Level 0, where
    // MidtoneToGamma would divide by log(1) = 0, is never reached.
    c.midtoneLevel = WORD(128 + (m > 0 ? m * 126 / 100 : m * 127 / 100));
    MidtoneToGamma(c.midtoneLevel, &c.gamma);
}

void ToneLimitsToSliders(ToneChannel& c) noexcept
{
    // An input limit that has moved takes precedence over the output limit: inHigh 204 gives 100 -
    // 80 = 20, while inHigh 255 with outHigh 204 gives 80 - 100 = -20.
    c.highlight = c.inHigh < 255 ? int16_t(100 - c.inHigh * 100 / 255) : int16_t(c.outHigh * 100 / 255 - 100);
    c.shadow = c.inLow > 0 ? int16_t(-(c.inLow * 100 / 255)) : int16_t(c.outLow * 100 / 255);
}

void ToneChannelRebuild(int16_t index) noexcept
{
    if (index < 0 || index > 3) return;
    ToneChannel& c = dialogState.channels[index];
    BYTE* curve = ChannelCurve(index);
    BYTE* table = ChannelTable(index);
    if (!curve || !table) return;
    // Moving only the limits keeps the curve and saves the 256 powers; the table is rebuilt either
    // way.
    if (c.gamma != c.builtGamma) {
        c.builtGamma = c.gamma;
        // Without a coprocessor the 256 powers take a while.
        const bool slow = (GetWinFlags() & WF_80x87) == 0;
        const HCURSOR previous = slow ? SetCursor(Shell().waitCursor) : HCURSOR{};
        BuildGammaCurve(c.gamma, curve);
        if (slow) SetCursor(previous);
    }
    BuildToneTable(c.inLow, c.inHigh, c.outLow, c.outHigh, curve, table);
    ToneCurvesToLut(dialogState.curvesGray);
}

int16_t ToneLutFromStep(WORD kind, const WORD* gammas, const BYTE* highs, const BYTE* lows) noexcept
{
    const bool automatic = kind == 1 || kind == 11;
    const bool given = kind == 2 || kind == 12;
    const bool curves = kind > 9;
    if (!automatic && !given) return 1;  // other kinds keep the identity
    const bool gray = Target().type == IMAGE_GRAY;
    // Values from outside: a gamma of 0 or less, or limits the wrong way round, are refused.
    if (curves)
        for (int c = 0; c < (gray ? 1 : 3); ++c)
            if (!gammas || int16_t(gammas[c]) <= 0) return ERR_INVALID_PARAMETER;
    if (given && !gray)
        for (int c = 0; c < 3; ++c)
            if (!highs || !lows || lows[c] > highs[c]) return ERR_INVALID_PARAMETER;
    BYTE identity[256], curve[256];
    for (int v = 0; v < 256; ++v) identity[v] = BYTE(v);
    if (!gray && (curves || given)) {
        for (int16_t c = 0; c < 3; ++c) {
            const BYTE* shape = identity;
            if (curves) {
                // Gammas arrive in hundredths and are inverted: 220 gives the exponent 0.45, which
                // brightens.
                BuildGammaCurve(100.0 / int16_t(gammas[c]), curve);
                shape = curve;
            }
            BuildToneTable(given ? lows[c] : 0, given ? highs[c] : 255, 0, 255, shape, ToneLutTable(c));
        }
    }
    // In a colour image the gamma is already in the channel tables, so the master table keeps a
    // straight shape and adds only the automatic limits.
    const BYTE* shape = identity;
    if (gray && curves) {
        BuildGammaCurve(100.0 / int16_t(gammas[0]), curve);
        shape = curve;
    }
    BYTE low = 0, high = 255;
    if (automatic) {
        // The range packs the low level above the high one: 0x14E6 means 20 to 230.
        const WORD range = HistogramRange(0);
        low = BYTE(range >> 8);
        high = BYTE(range & 0xFF);
        if (low > high) low = 0, high = 255;  // an empty channel keeps the full range
    }
    BYTE* table = ToneLutTable(gray ? LUT_GRAY : LUT_MASTER);
    if (!table) return ERR_NO_MEMORY;
    BuildToneTable(low, high, 0, 255, shape, table);
    if (!gray) ToneLutCompose();
    return 1;
}

void ToneHistogramBars(const DWORD* counts, WORD scale, int16_t width, int16_t height, int16_t* bars) noexcept
{
    // bars[x]: the height of the histogram's line at column x (0 .. width - 1).
    for (int16_t x = 0; x < width; ++x) bars[x] = 0;
    if (!counts || width < 1 || height < 1 || scale < 1) return;
    // The scale factor shifts the largest count right by (factor - 1) bits.
    uint64_t m = uint64_t(counts[counts[HIST_MOST] & 0xFF]) >> (scale - 1);
    // An empty channel, or a small largest count shifted away by the scale, would otherwise divide
    // by zero.
    if (m < 1) m = 1;
    // Spreads 256 levels over the columns without a division per level. With 511 columns the step
    // is 2, so level 1 fills columns 1 and 2; with 128 columns the step is 0 and levels 0 and 1
    // share column 0.
    const int32_t step = (width - 1) / 255, rest = (width - 1) % 255;
    int32_t x = 0, accumulator = 127, drawn = -1;
    for (int v = 0; v < 256; ++v) {
        // 64-bit products: the master channel counts each pixel three times.
        const uint64_t bar = std::min<uint64_t>(uint64_t(counts[v]) * uint64_t(height) / m, uint64_t(height));
        // Columns skipped since the last level take this level's bar; levels
        // that share a column draw over one another.
        for (int32_t c = drawn + 1; c < x && c < width; ++c) bars[c] = int16_t(bar);
        if (x < width) bars[x] = std::max<int16_t>(bars[x], int16_t(bar));
        drawn = x;
        x += step;
        accumulator += rest;
        if (accumulator > 254) {
            ++x;
            accumulator -= 255;
        }
    }
}

}  // namespace fotrel
