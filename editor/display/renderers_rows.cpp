// The per-row conversions of the renderers: ordered dithers to one bit,
// planes, VGA gray steps and cube indices, and the gamma and high-colour rows.
// Every decision is a table look-up and one threshold compare.
#include <cstring>

#include "display.h"

namespace fotrel {

// Turns rows of gray or R, G, B bytes into what each kind of screen takes. The dithering loops
// keep a running cell that starts at x and wraps within the matrix row (eight thresholds, four for
// high colour), so a row begun at another x still lines up with the pattern. Nothing is kept
// between calls: tables, thresholds and buffers come from the caller. A dithered high-colour row
// takes two passes, RenderGammaRow to fill B, G, R and then RenderHiColorDitherRow over the same
// bytes.
void RenderMonoRow(BYTE* out, const BYTE* gray, WORD count, const BYTE* thresholds, WORD x) noexcept
{
    WORD cell = x & 7;
    BYTE acc = 0, bit = 0x80;
    for (WORD i = 0; i < count; ++i) {
        if (gray[i] >= thresholds[cell]) acc |= bit;
        cell = (cell + 1) & 7;
        bit >>= 1;
        if (!bit) {
            *out++ = acc;
            acc = 0;
            bit = 0x80;
        }
    }
    // Bits are pending only when count is not a multiple of 8: ten pixels end with a second byte
    // whose top two bits are used. For 8 or 0 pixels nothing past the row is touched.
    if (bit != 0x80) *out = acc;
}

void RenderPlanesRow(BYTE* out, WORD planeBytes, const BYTE* rgb, WORD count, const BYTE* thresholds,
                     WORD x) noexcept
{
    // The loop only sets bits, so all four planes must start clear.
    std::memset(out, 0, size_t(planeBytes) * 4);
    BYTE* p1 = out + planeBytes;
    BYTE* p2 = p1 + planeBytes;
    BYTE* p3 = p2 + planeBytes;
    WORD cell = x & 7;
    for (WORD i = 0; i < count; ++i, rgb += 3) {
        const BYTE t = thresholds[cell];
        cell = (cell + 1) & 7;
        const BYTE bit = BYTE(0x80 >> (i & 7));
        const WORD k = i >> 3;
        bool any = false;
        if (rgb[0] >= t) out[k] |= bit, any = true;
        if (rgb[1] >= t) p1[k] |= bit, any = true;
        if (rgb[2] >= t) p2[k] |= bit, any = true;
        // The fourth plane marks every pixel with some colour lit: red alone sets planes 0 and 3,
        // black sets none.
        if (any) p3[k] |= bit;
    }
}

void RenderVgaRampRow(BYTE* out, WORD planeBytes, const BYTE* gray, WORD count, const BYTE* levels,
                      const BYTE* thresholds, WORD x) noexcept
{
    std::memset(out, 0, size_t(planeBytes) * 4);
    const BYTE* remainders = levels + 256;
    WORD cell = x & 7;
    for (WORD i = 0; i < count; ++i) {
        const BYTE v = gray[i];
        WORD s = WORD(levels[v] + (remainders[v] >= thresholds[cell] ? 1 : 0));
        if (s > 15) s = 15;   // only a foreign level table could go past the last step
        cell = (cell + 1) & 7;
        const BYTE c = VGA_GRAY_ORDER[s];
        const BYTE bit = BYTE(0x80 >> (i & 7));
        const WORD k = i >> 3;
        for (WORD p = 0; p < 4; ++p)
            if (c & (1 << p)) out[size_t(p) * planeBytes + k] |= bit;
    }
}

void RenderCubeRow(const DisplayTables& t, BYTE* out, const BYTE* rgb, WORD count, const BYTE* thresholds,
                   WORD x) noexcept
{
    WORD cell = x & 7;
    for (WORD i = 0; i < count; ++i, rgb += 3) {
        const BYTE th = thresholds[cell];
        cell = (cell + 1) & 7;
        const BYTE r = rgb[0], g = rgb[1], b = rgb[2];
        // Each compare adds 0 or 1 to the level. With the standard tables a red of 130 has level 2
        // and remainder 28: threshold 20 lifts it to 3 (108), threshold 40 leaves it at 2 (72).
        out[i] = BYTE(t.redMultiplier[t.redLevel[r] + (t.redRemainder[r] >= th)] +
                      t.greenMultiplier[t.greenLevel[g] + (t.greenRemainder[g] >= th)] +
                      t.blueMultiplier[t.blueLevel[b] + (t.blueRemainder[b] >= th)]);
    }
}

void RenderCubeIndexedRow(const DisplayTables& t, BYTE* out, const BYTE* indices, WORD count,
                          const BYTE* entries, const BYTE* thresholds, WORD x) noexcept
{
    WORD cell = x & 7;
    for (WORD i = 0; i < count; ++i) {
        const BYTE* e = entries + 3 * size_t(indices[i]);
        const BYTE th = thresholds[cell];
        cell = (cell + 1) & 7;
        out[i] = BYTE(t.redMultiplier[t.redLevel[e[0]] + (t.redRemainder[e[0]] >= th)] +
                      t.greenMultiplier[t.greenLevel[e[1]] + (t.greenRemainder[e[1]] >= th)] +
                      t.blueMultiplier[t.blueLevel[e[2]] + (t.blueRemainder[e[2]] >= th)]);
    }
}

void RenderGammaRow(BYTE* out, const BYTE* source, WORD count, bool gray, const BYTE* red, const BYTE* green,
                    const BYTE* blue) noexcept
{
    if (gray) {
        for (WORD i = 0; i < count; ++i, out += 3) {
            const BYTE v = source[i];
            out[0] = blue[v];
            out[1] = green[v];
            out[2] = red[v];
        }
        return;
    }
    // The rows must not overlap: out[0] is written before source[0] is read.
    for (WORD i = 0; i < count; ++i, out += 3, source += 3) {
        out[0] = blue[source[2]];
        out[1] = green[source[1]];
        out[2] = red[source[0]];
    }
}

void RenderHiColorDitherRow(BYTE* row, WORD count, const BYTE* thresholds, WORD x) noexcept
{
    WORD cell = x & 3;
    for (WORD i = 0; i < count; ++i, row += 3) {
        const BYTE th = thresholds[cell];
        cell = (cell + 1) & 3;
        for (int c = 0; c < 3; ++c) {
            const BYTE h = row[c];
            // 77 is 72 with remainder 5, so threshold 5 gives 80 and threshold 6 gives 72. Input
            // must stay within 248, since 250 at threshold 2 would reach 256 and wrap to 0.
            row[c] = BYTE((h & 0xF8) + ((h & 7) >= th ? 8 : 0));
        }
    }
}

}  // namespace fotrel
