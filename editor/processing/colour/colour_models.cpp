// The HSB, HLS and CMYK colour models in 16-bit integer arithmetic, and the
// separation tables that the CMYK conversion reads.
#include <cmath>

#include "kernel/task_hooks.h"
#include "colour.h"

namespace fotrel {

namespace {

// One set per thread: SepBuildTables must run on the thread that converts. Until then all tables
// and the ink limit are 0, and black comes out as four zero inks.
thread_local SeparationTables sepTables{};
thread_local SeparationSettings sepSettings{};

// After a reset the settings are back at 30, 10 and 350 but the tables are empty, so they need a
// new SepBuildTables.
void SepReset() noexcept
{
    sepTables = SeparationTables{};
    sepSettings = SeparationSettings{};
}
const DesktopResetHookRegistration resetSeparation(SepReset, HOOK_ORDER_MEMORY);

enum Channel { CH_RED, CH_GREEN, CH_BLUE };

// The three channels sorted the way every conversion sorts them: red and
// blue first (red wins a tie unless redWinsTie is false), then green placed
// below, above or between them.
struct ChannelOrder {
    WORD max, middle, min;
    Channel maxChannel, middleChannel;
};

// The tie rule changes which channel is named largest, not the hue: (200, 0, 200) gives 300 + 0
// with red first and 240 + 60 with blue first.
ChannelOrder SortChannels(BYTE r, BYTE g, BYTE b, bool redWinsTie) noexcept
{
    ChannelOrder o{};
    const bool redLarger = redWinsTie ? r >= b : r > b;
    WORD large = redLarger ? r : b, small = redLarger ? b : r;
    const Channel largeCh = redLarger ? CH_RED : CH_BLUE, smallCh = redLarger ? CH_BLUE : CH_RED;
    // Strict comparisons put a green equal to either neighbour in the middle, so (200, 50, 50)
    // gets the red-green sector and hue 0.
    if (g < small) {
        o = {large, small, g, largeCh, smallCh};
    } else if (g > large) {
        o = {g, large, small, CH_GREEN, largeCh};
    } else {
        o = {large, g, small, largeCh, CH_GREEN};
    }
    return o;
}

// The hue of a sorted colour with d = max - min > 0, before clamping.
WORD HueOf(const ChannelOrder& o) noexcept
{
    const WORD d = WORD(o.max - o.min);
    const WORD rise = WORD(WORD(o.middle - o.min) * 60u / d);   // at most 15300 / 1: fits 16 bits
    const WORD fall = WORD(WORD(o.max - o.middle) * 60u / d);
    switch (o.maxChannel) {
    // With red largest and blue in the middle, the hue runs up to the end of the circle: (255, 0,
    // 1) gives fall 59 and hue 359.
    case CH_RED: return o.middleChannel == CH_GREEN ? rise : WORD(300 + fall);
    case CH_GREEN: return o.middleChannel == CH_RED ? WORD(60 + fall) : WORD(120 + rise);
    case CH_BLUE: return o.middleChannel == CH_GREEN ? WORD(180 + fall) : WORD(240 + rise);
    }
    return 0;
}

WORD ClampHue(WORD hue) noexcept { return hue > 359 ? WORD(359) : hue; }

}  // namespace

SeparationTables& SepTables() noexcept { return sepTables; }
SeparationSettings& SepSettings() noexcept { return sepSettings; }

void ColorRgbToHsb(BYTE red, BYTE green, BYTE blue, HsbColor* out) noexcept
{
    if (!out) return;
    const ChannelOrder o = SortChannels(red, green, blue, true);
    const WORD d = WORD(o.max - o.min);
    out->brightness = o.max;
    // The test for d also keeps black, whose max is 0, from dividing by zero. Example: (200, 100,
    // 50) has d = 150, saturation 191 and hue 20.
    out->saturation = d == 0 ? WORD(0) : WORD(d * 255u / o.max);
    out->hue = d == 0 ? WORD(0) : ClampHue(HueOf(o));
}

void ColorHsbToRgb(const HsbColor& color, BYTE* red, BYTE* green, BYTE* blue) noexcept
{
    const WORD b = color.brightness > 255 ? WORD(255) : color.brightness;
    const WORD s = color.saturation > 255 ? WORD(255) : color.saturation;
    BYTE rgb[3] = {BYTE(b), BYTE(b), BYTE(b)};
    if (color.hue != HUE_GRAY && s != 0) {
        // Read as signed, so a hue that wrapped below zero works: 0xFFFF is -1 and becomes 359.
        int hue = int16_t(color.hue);
        if (hue < 0) hue += 360;
        else if (hue > 360) hue -= 360;
        hue = hue < 0 ? 0 : hue > 360 ? 360 : hue;   // a hue beyond one turn stays in range
        // c is the distance from the largest to the smallest channel, f the part of it covered
        // within the sector. Hue 20, saturation 191, brightness 200 give c = 149, f = 49 and (200,
        // 100, 51); truncation can cost a step on the way back.
        const WORD c = WORD(s * b / 255u);
        const WORD f = WORD(WORD(hue % 60) * c / 60u);
        const BYTE low = BYTE(b - c), rise = BYTE(low + f), fall = BYTE(b - f), top = BYTE(b);
        switch (hue / 60) {
        case 1: rgb[0] = fall, rgb[1] = top, rgb[2] = low; break;
        case 2: rgb[0] = low, rgb[1] = top, rgb[2] = rise; break;
        case 3: rgb[0] = low, rgb[1] = fall, rgb[2] = top; break;
        case 4: rgb[0] = rise, rgb[1] = low, rgb[2] = top; break;
        case 5: rgb[0] = top, rgb[1] = low, rgb[2] = fall; break;
        default: rgb[0] = top, rgb[1] = rise, rgb[2] = low; break;   // sectors 0 and 6
        }
    }
    if (red) *red = rgb[0];
    if (green) *green = rgb[1];
    if (blue) *blue = rgb[2];
}

void ColorRgbToHls(BYTE red, BYTE green, BYTE blue, HlsColor* out) noexcept
{
    if (!out) return;
    const ChannelOrder o = SortChannels(red, green, blue, false);
    const WORD d = WORD(o.max - o.min);
    const WORD sum = WORD(o.max + o.min);
    out->lightness = WORD(sum / 2);
    // Gray must be caught first: black would divide by sum = 0 and white by 510 - 510 = 0.
    // Otherwise d is related to the widest spread possible at that lightness, so (250, 150, 200)
    // gives 100 x 255 / 110 = 231.
    if (d == 0)
        out->saturation = 0;
    else
        out->saturation = sum < 256 ? WORD(d * 255u / sum) : WORD(d * 255u / WORD(510 - sum));
    out->hue = d == 0 ? WORD(0) : ClampHue(HueOf(o));
}

void ColorRgbToCmyk(BYTE red, BYTE green, BYTE blue, CmykColor* out) noexcept
{
    if (!out) return;
    const SeparationTables& t = sepTables;
    int16_t c = int16_t(255 - red), m = int16_t(255 - green), y = int16_t(255 - blue);
    const int16_t smallest = c < m ? (c < y ? c : y) : (m < y ? m : y);
    const int16_t k = t.blackGeneration[smallest];
    // Under-colour removal is looked up by the black amount just found, not by the smallest ink,
    // so without black nothing is removed.
    const int16_t u = t.underColorRemoval[k];
    c = int16_t(c - u), m = int16_t(m - u), y = int16_t(y - u);
    // 1020 is four full inks, which cannot be exceeded. With the default settings, black gives 229
    // x 3 + 255 = 942 against a limit of 893; each colour loses 49 / 3 = 16. The dropped remainder
    // can leave the total up to 2 over, here 894.
    if (t.inkLimit < 1020) {
        const int16_t excess = int16_t(c + m + y + k - int16_t(t.inkLimit));
        if (excess > 0) {
            const int16_t share = int16_t(excess / 3);
            c = int16_t(c - share), m = int16_t(m - share), y = int16_t(y - share);
        }
    }
    *out = {c, m, y, k};
}

// Call this after every change to the settings, because the conversion reads only the tables.
void SepBuildTables() noexcept
{
    SeparationTables& t = sepTables;
    const SeparationSettings& s = sepSettings;
    // Percentages outside their ranges are taken at the nearest limit.
    const int ucr = s.underColorRemoval < 0 ? 0 : s.underColorRemoval > 100 ? 100 : s.underColorRemoval;
    const int bg = s.blackGeneration < 0 ? 0 : s.blackGeneration > 100 ? 100 : s.blackGeneration;
    const int limit = s.totalInkLimit < 200 ? 200 : s.totalInkLimit > 400 ? 400 : s.totalInkLimit;
    for (int i = 0; i < 256; ++i) t.underColorRemoval[i] = BYTE((i * ucr + 50) / 100);
    if (bg == 0) {
        for (BYTE& v : t.blackGeneration) v = 0;
    } else {
        for (int i = 0; i < 255; ++i) t.blackGeneration[i] = BYTE(i);
        t.blackGeneration[255] = 255;
        if (bg < 100) {
            // A lower percentage bends the curve down and keeps its ends: at 50 the exponent is 2
            // and entry 128 becomes 64. Entry 255 stays out of the loop, so it remains exactly
            // 255.
            const double exponent = 100.0 / bg;
            for (int i = 0; i < 255; ++i)
                t.blackGeneration[i] = BYTE(255.0 * std::pow(i / 255.0, exponent));
        }
    }
    // Rescales percent to ink units with rounding, 350 to 893; the product exceeds 16 bits, hence
    // int32_t.
    t.inkLimit = WORD((int32_t(limit) * 1020 + 200) / 400);
    // The colour panel's readouts follow the new tables once the panel exists.
}

}  // namespace fotrel
