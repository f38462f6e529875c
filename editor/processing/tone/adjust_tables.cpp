// The arithmetic of Brightness & Contrast, Level Adjustment and Hue &
// Saturation: their tables and the hue and saturation pass over a buffer
// or a palette.
#include <algorithm>

#include "editor/formats/formats.h"
#include "editor/processing/tone/tone_internal.h"
#include "editor/shell/shell.h"
#include "editor/store/store.h"

namespace fotrel {

namespace {

// Builds 256-entry lookup tables for brightness with contrast and for posterizing, and shifts the
// hue and saturation of single colours. HueSatColor does the colour work: HueSatRow runs it over
// the pixels of a row, HueSatApplyRgb over the rows of a buffer into a new buffer, and
// HueSatPalette over palette entries. The table builders fill an array of the caller's, which must
// hold 256 bytes.
constexpr WORD IDS_HUESAT_PROGRESS = 1064;  // " Adjusting hue and saturation..."

}  // namespace

// ===========================================================================
// Brightness and contrast, levels

void BrightContrastTable(int16_t brightness, int16_t contrast, BYTE* table) noexcept
{
    int32_t B = int32_t(brightness) * 128 / 100;
    // With -128 and contrast +100 both input limits would end at 255, and even level 255 would
    // come out 0. With -127 they end at 254, so level 255 still maps to 255.
    if (B == -128) B = -127;
    const int32_t C = int32_t(contrast) * 128 / 100;
    const int32_t f = 255 - 2 * C;
    int32_t inLow = 0, inHigh = 255, outLow = 0, outHigh = 255;
    // Contrast from 0 up narrows the input range: +50 alone gives C = 64, so inputs 64..191 spread
    // over 0..255. Negative contrast narrows the output range instead: -50 alone gives outputs
    // 64..191.
    if (C >= 0) {
        inLow = C - B;
        inHigh = 255 - C - B;
        if (inLow < 0) {
            outLow = f ? (-inLow * 255 + f / 2) / f : 0;
            inLow = 0;
        }
        if (inHigh > 255) {
            outHigh = f ? 255 - ((inHigh - 255) * 255 + f / 2) / f : 255;
            inHigh = 255;
        }
    } else {
        outLow = B - C;
        outHigh = 255 + C + B;
        if (outLow < 0) {
            inLow = (-outLow * 255 + f / 2) / f;
            outLow = 0;
        }
        if (outHigh > 255) {
            inHigh = 255 - ((outHigh - 255) * 255 + f / 2) / f;
            outHigh = 255;
        }
    }
    if (inLow > inHigh) inLow = inHigh;
    if (outLow > outHigh) outLow = outHigh;
    inLow = std::max(inLow, 0), outLow = std::max(outLow, 0);
    inHigh = std::min(inHigh, 255), outHigh = std::min(outHigh, 255);
    // With brightness and contrast both high, input high falls below 0:
    // there is no ramp, and every level lies above it.
    const int32_t span = inHigh - inLow;
    const int32_t step = span > 0 ? (outHigh - outLow) / span : 0;
    const int32_t rest = span > 0 ? (outHigh - outLow) % span : 0;
    // The ramp is stepped in whole numbers, with the remainder carried in the accumulator. For
    // inputs 64..191 the span is 127, step 2 and rest 1, so one extra level is added halfway and
    // input 191 reaches exactly 255.
    int32_t value = outLow, accumulator = span / 2;
    for (int32_t i = 0; i < 256; ++i) {
        if (i < inLow) {
            table[i] = BYTE(outLow);
        } else if (i <= inHigh) {
            // A single input level (contrast +100) gets output low, and nothing is divided.
            table[i] = BYTE(std::clamp(value, 0, 255));
            if (span > 0) {
                value += step;
                accumulator += rest;
                if (accumulator > span) {
                    ++value;
                    accumulator -= span;
                }
            }
        } else {
            table[i] = BYTE(outHigh);
        }
    }
}

void LevelTable(WORD levels, BYTE* table) noexcept
{
    // The lower bound of 2 keeps n - 1 from being 0 below. With 4 levels, input 100 falls in band
    // 1 and becomes (255 + 1) / 3 = 85.
    const DWORD n = std::clamp<WORD>(levels, 2, 64);
    for (DWORD i = 0; i < 256; ++i) table[i] = BYTE(((i * n / 256) * 255 + (n - 1) / 2) / (n - 1));
}

void HueSatColor(BYTE* red, BYTE* green, BYTE* blue, int16_t hue, int16_t saturation) noexcept
{
    HsbColor c{};
    RgbToHsv(*red, *green, *blue, &c);
    // A gray has no hue to turn, so its marker must survive. The sum may leave 0..359, even below
    // 0 as a wrapped WORD; HsvToRgb has to bring it back.
    if (c.hue != HUE_UNDEFINED) c.hue = WORD(int16_t(c.hue) + hue);
    const int32_t s = int32_t(c.saturation) + int32_t(saturation) * 255 / 100;
    c.saturation = WORD(std::clamp(s, 0, 255));
    HsvToRgb(&c, red, green, blue);
}

void HueSatRow(BYTE* dst, const BYTE* src, WORD width, int16_t hue, int16_t saturation) noexcept
{
    for (WORD x = 0; x < width; ++x, src += 3, dst += 3) {
        BYTE r = src[0], g = src[1], b = src[2];
        HueSatColor(&r, &g, &b, hue, saturation);
        dst[0] = r, dst[1] = g, dst[2] = b;
    }
}

// Returns a new buffer that the caller must free, or an error code with nothing left allocated.
// The source is only read. A cancelled run shows no message.
int16_t HueSatApplyRgb(HWND window, int16_t source, int16_t hue, int16_t saturation) noexcept
{
    WORD width = 0, height = 0, bpp = 0;
    if (BufGetDims(source, &width, &height, &bpp) != 1 || bpp != 3) return ERR_INVALID_PARAMETER;
    int16_t result = BufCreate(24, int16_t(width), int16_t(height), 1, 4, BUF_ANY);
    if (result < 1) {
        ShowErrorCode(window, result, DWORD(0), DWORD(0));
        return result;
    }
    int16_t failure = 0;
    {
        // This block closes both row cursors before the result can be freed below.
        RowScope in(source, 0, ROW_READ), out(result, 0, ROW_WRITE);
        if (in.Result() != 1 || out.Result() != 1) failure = ERR_READ;
        ProgressBegin(IDS_HUESAT_PROGRESS, nullptr, height, TRUE);
        for (WORD y = 0; !failure && y < height; ++y) {
            const auto s = in.Next();
            const auto d = out.Next();
            if (s.empty() || d.empty()) {
                failure = ERR_READ;
                break;
            }
            HueSatRow(d.data(), s.data(), width, hue, saturation);
            if (ProgressStep(y)) failure = ERR_CANCELLED;
        }
        ProgressEnd(TRUE);
        if (!failure && out.End() != 1) failure = ERR_WRITE;
    }
    if (failure) {
        BufFree(result);
        if (failure != ERR_CANCELLED) ShowErrorCode(window, failure, DWORD(0), DWORD(0));
        return failure;
    }
    return result;
}

HPALETTE HueSatPalette(HPALETTE palette, int16_t hue, int16_t saturation) noexcept
{
    return PaletteMap(palette, [&](PALETTEENTRY& e) noexcept {
        HueSatColor(&e.peRed, &e.peGreen, &e.peBlue, hue, saturation);
    });
}

}  // namespace fotrel
