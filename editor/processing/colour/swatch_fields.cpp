// The integer HSV conversion of the tone adjustments and the colour
// panel's two colour fields: the hue field and the grid of fixed colours.
#include <algorithm>

#include "colour.h"
#include "editor/store/store.h"

namespace fotrel {

namespace {

// The 14 rows of three swatch colours of the colour panel's grid.
constexpr BYTE SWATCH_COLOURS[14][3][3] = {
    {{255, 0, 0}, {255, 56, 0}, {255, 107, 0}},    {{255, 115, 0}, {255, 171, 0}, {255, 222, 0}},
    {{255, 230, 0}, {222, 255, 0}, {171, 255, 0}}, {{166, 255, 0}, {107, 255, 0}, {56, 255, 0}},
    {{51, 255, 0}, {0, 255, 5}, {0, 255, 56}},     {{0, 255, 64}, {0, 255, 120}, {0, 255, 171}},
    {{0, 255, 179}, {0, 255, 235}, {0, 222, 255}}, {{0, 217, 255}, {0, 158, 255}, {0, 105, 255}},
    {{0, 100, 255}, {0, 41, 255}, {13, 0, 255}},   {{18, 0, 255}, {77, 0, 255}, {127, 0, 255}},
    {{133, 0, 255}, {191, 0, 255}, {242, 0, 255}}, {{247, 0, 255}, {255, 0, 204}, {255, 0, 153}},
    {{255, 0, 145}, {255, 0, 89}, {255, 0, 38}},   {{255, 255, 255}, {128, 128, 128}, {0, 0, 0}},
};

// A buffer of 24 bits, W x H, made when none was given.
int16_t SwatchBuffer(int16_t buffer, int16_t width, int16_t height, bool* made) noexcept
{
    *made = false;
    // The made flag records ownership: on failure the fill functions free a buffer made here but
    // not one passed in.
    if (buffer > 0) return buffer;
    *made = true;
    return BufCreate(24, width, height, 1, 4, BUF_ANY);
}

}  // namespace

// ===========================================================================
// HSV

void RgbToHsv(BYTE red, BYTE green, BYTE blue, HsbColor* out) noexcept
{
    if (!out) return;
    // R and B first, then G placed among them.
    enum { R, G, B };
    // The strict comparisons settle ties: red equal to blue keeps red as the largest, and green
    // equal to either end becomes the middle. Yellow (255, 255, 0) is thus largest red with middle
    // green, hue 60.
    int maxC = R, minC = B;
    BYTE maxV = red, minV = blue;
    if (red < blue) maxC = B, maxV = blue, minC = R, minV = red;
    int midC = G;
    BYTE midV = green;
    if (green < minV) {
        midC = minC, midV = minV;
        minC = G, minV = green;
    } else if (green > maxV) {
        midC = maxC, midV = maxV;
        maxC = G, maxV = green;
    }
    out->brightness = maxV;
    // Grays have no hue, and leaving here keeps zero divisors out of the divisions below, for
    // black too.
    if (maxV == minV) {
        out->saturation = 0;
        out->hue = HUE_UNDEFINED;
        return;
    }
    out->saturation = WORD(DWORD(maxV - minV) * 255 / maxV);
    const DWORD d = DWORD(maxV - minV);
    // The middle channel's place between the other two gives the degrees within a sector. For
    // (255, 0, 128) down is 127 * 60 / 255 = 29, so the hue is 329. Blue is the middle under red
    // only when green is strictly lower, so down stays below 60 and the hue ends at 359.
    const DWORD up = DWORD(midV - minV) * 60 / d, down = DWORD(maxV - midV) * 60 / d;
    WORD hue = 0;
    if (maxC == R)
        hue = WORD(midC == G ? up : 300 + down);
    else if (maxC == G)
        hue = WORD(midC == R ? 60 + down : 120 + up);
    else
        hue = WORD(midC == G ? 180 + down : 240 + up);
    out->hue = hue;
}

void HsvToRgb(const HsbColor* colour, BYTE* red, BYTE* green, BYTE* blue) noexcept
{
    if (!colour || !red || !green || !blue) return;
    const DWORD v = colour->brightness;
    if (colour->hue == HUE_UNDEFINED || colour->saturation == 0) {
        *red = *green = *blue = BYTE(v);
        return;
    }
    // Read as signed, so WORD(-60) becomes 300. One turn is added or taken off, and what is still
    // outside is clamped: 800 becomes 440, then 360.
    int32_t hue = int16_t(colour->hue);
    if (hue > 360)
        hue -= 360;
    else if (hue < 0)
        hue += 360;
    hue = std::clamp(hue, 0, 360);
    // The spread between largest and smallest channel is c, and f is the part of it covered within
    // the sector. Hue 210, saturation 255, brightness 240 give c = 240, f = 30 * 240 / 60 = 120
    // and, in sector 3, (0, 120, 240). A saturation above 255 would make v - c wrap.
    const DWORD c = DWORD(colour->saturation) * v / 255;
    const DWORD f = DWORD(hue % 60) * c / 60;
    const BYTE low = BYTE(v - c), rise = BYTE(v - c + f), fall = BYTE(v - f), top = BYTE(v);
    switch (hue / 60) {
        case 1:
            *red = fall, *green = top, *blue = low;
            break;
        case 2:
            *red = low, *green = top, *blue = rise;
            break;
        case 3:
            *red = low, *green = fall, *blue = top;
            break;
        case 4:
            *red = rise, *green = low, *blue = top;
            break;
        case 5:
            *red = top, *green = low, *blue = fall;
            break;
        default:
            *red = top, *green = rise, *blue = low;
            break;  // 0, and 6 (hue 360)
    }
}

// ===========================================================================
// The colour panel's swatch images

int16_t SwatchFillHsbField(int16_t buffer, int16_t width, int16_t height) noexcept
{
    if (width < 4 || height < 2) return buffer;  // too small for the field: left as it is
    bool made = false;
    const int16_t b = SwatchBuffer(buffer, width, height, &made);
    if (b < 1) return b;
    const int32_t W = width, H = height;
    // The right part has R + 1 columns, L to W - 1, so R steps take its saturation from 255 to 0.
    // Both parts draw column L, at full saturation and value.
    const int32_t L = (W + 1) / 2, R = W / 2 - 1;
    // The hue runs from 0 in the top row to 359 in the bottom one. With H = 120 each row adds 3,
    // and the remainder of 2 accumulates over 119 steps into the missing 2 degrees.
    const int32_t hueStep = 359 / (H - 1), hueRest = 359 % (H - 1);
    bool failed = false;
    // Left part: saturation 255, value rising from 0; the value's accumulator runs on across rows.
    {
        RowScope rows(b, 0, ROW_READWRITE);
        if (rows.Result() != 1) failed = true;
        int32_t hue = 0, hueAcc = (H - 1) / 2;
        // L steps carry exactly 255 % L, so the value is 255 at column L whatever the accumulator
        // held when the row began.
        int32_t valueAcc = L / 2;
        for (int32_t y = 0; !failed && y < H; ++y) {
            const auto row = rows.Next();
            if (row.empty()) {
                failed = true;
                break;
            }
            int32_t value = 0;
            for (int32_t x = 0; x <= L && x < W; ++x) {
                HsbColor c{WORD(hue), 255, WORD(std::min(value, 255))};
                HsvToRgb(&c, &row[size_t(x) * 3], &row[size_t(x) * 3 + 1], &row[size_t(x) * 3 + 2]);
                value += 255 / L;
                valueAcc += 255 % L;
                if (valueAcc >= L) {
                    ++value;
                    valueAcc -= L;
                }
            }
            hue += hueStep;
            hueAcc += hueRest;
            if (hueAcc >= H - 1) {
                ++hue;
                hueAcc -= H - 1;
            }
        }
        if (!failed && rows.End() != 1) failed = true;
    }
    // Right part: value 255, saturation falling from 255.
    if (!failed && R > 0) {
        // Opened for reading as well, since the rows already hold the left part.
        RowScope rows(b, 0, ROW_READWRITE);
        if (rows.Result() != 1) failed = true;
        int32_t hue = 0, hueAcc = (H - 1) / 2;
        // Counts down and borrows below zero, also running on across rows. R steps borrow exactly
        // 255 % R, so the last column reaches saturation 0, which is white.
        int32_t satAcc = R / 2;
        for (int32_t y = 0; !failed && y < H; ++y) {
            const auto row = rows.Next();
            if (row.empty()) {
                failed = true;
                break;
            }
            int32_t saturation = 255;
            for (int32_t x = L; x < W; ++x) {
                HsbColor c{WORD(hue), WORD(std::max(saturation, 0)), 255};
                HsvToRgb(&c, &row[size_t(x) * 3], &row[size_t(x) * 3 + 1], &row[size_t(x) * 3 + 2]);
                saturation -= 255 / R;
                satAcc -= 255 % R;
                if (satAcc < 0) {
                    --saturation;
                    satAcc += R;
                }
            }
            hue += hueStep;
            hueAcc += hueRest;
            if (hueAcc > H - 1) {
                ++hue;
                hueAcc -= H - 1;
            }
        }
        if (!failed && rows.End() != 1) failed = true;
    }
    if (failed) {
        if (made) BufFree(b);
        return ERR_READ;
    }
    return b;
}

int16_t SwatchFillGrid(int16_t buffer, int16_t width, int16_t height) noexcept
{
    if (width < 3 || height < 14) return buffer;
    bool made = false;
    const int16_t b = SwatchBuffer(buffer, width, height, &made);
    if (b < 1) return b;
    const int32_t W = width, H = height;
    // Three swatches a row, split by one-pixel black lines; the last one is a pixel wider.
    const int32_t swatch = W % 3 == 0 ? W / 3 - 1 : W / 3;
    int32_t starts[3], ends[3];
    // Width 201 gives swatches starting at 0, 67 and 134, two of 66 pixels and a last one of 67.
    // At width 200 all three are 66.
    starts[0] = 0;
    ends[0] = swatch;
    starts[1] = ends[0] + 1;
    ends[1] = starts[1] + swatch;
    starts[2] = ends[1] + 1;
    ends[2] = W;
    // The first bands take the extra rows, so the bands add up to H exactly: 100 rows make two
    // bands of 8 and twelve of 7.
    const int32_t band = H / 14, extra = H % 14;
    // Write access is enough here because each row is cleared across its full width before the
    // swatches go in.
    RowScope rows(b, 0, ROW_WRITE);
    bool failed = rows.Result() != 1;
    for (int32_t k = 0; !failed && k < 14; ++k) {
        const int32_t bandRows = band + (k < extra ? 1 : 0);
        for (int32_t r = 0; r < bandRows; ++r) {
            const auto row = rows.Next();
            if (row.empty()) {
                failed = true;
                break;
            }
            std::fill(row.begin(), row.begin() + size_t(W) * 3, BYTE(0));
            if (r == bandRows - 1) continue;  // the band's black row
            for (int s = 0; s < 3; ++s)
                for (int32_t x = starts[s]; x < ends[s] && x < W; ++x)
                    for (int c = 0; c < 3; ++c) row[size_t(x) * 3 + c] = SWATCH_COLOURS[k][s][c];
        }
    }
    if (!failed && rows.End() != 1) failed = true;
    if (failed) {
        if (made) BufFree(b);
        return ERR_READ;
    }
    return b;
}

}  // namespace fotrel
