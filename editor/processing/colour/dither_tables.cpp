// The ordered-dither matrices and tables that the screen output and the
// conversions share, and the tables of the fixed palettes' levels: level
// counts, ramps, nearest levels and index contributions.
#include <cstring>

#include "colour.h"
#include "kernel/memory.h"

namespace fotrel {

// The buffer must hold 4, 16, 64 or 256 bytes for types 1 to 4. Each value from 0 to n x n - 1
// occurs once, so the largest matrix just fits a BYTE.
void DitherMatrixBuild(BYTE* buffer, int16_t type) noexcept
{
    if (!buffer || type < 1 || type > 4) return;
    static constexpr BYTE M2[2][2] = {{0, 3}, {2, 1}};
    // Grow by recursive subdivision: M2n[y][x] = n^2 M2[y%2][x%2] + Mn[y/2][x/2].
    BYTE current[256] = {0, 3, 2, 1};
    int n = 2;
    while (n < (1 << type)) {
        BYTE next[256];
        const int m = n * 2;
        // The first row of the 4x4 matrix comes out as 0, 12, 3, 15. A separate buffer is needed
        // because current is still read with the old row length n.
        for (int y = 0; y < m; ++y)
            for (int x = 0; x < m; ++x)
                next[y * m + x] = BYTE(n * n * M2[y % 2][x % 2] + current[(y / 2) * n + x / 2]);
        std::memcpy(current, next, size_t(m) * m);
        n = m;
    }
    std::memcpy(buffer, current, size_t(n) * n);
}

int16_t DitherThresholds(WORD levels, WORD count, const BYTE* matrix, BYTE* output) noexcept
{
    if (!matrix || !output || count == 0) return 0;
    WORD a = levels;
    const WORD n = count;
    if (a == 256 && n == 256) {
        for (WORD i = 0; i < n; ++i) output[i] = matrix[i] == 255 ? 255 : BYTE(matrix[i] + 1);
        return 0;
    }
    if (a == 256) a = 255;
    // Thresholds run from 1 to a. For step 17 and 64 cells, entry 0 gives 1 and entry 63 gives 17,
    // above the largest remainder of 16. As none is 0, a value exactly on a level is not raised.
    if (a < n) {
        for (WORD i = 0; i < n; ++i) output[i] = BYTE(WORD(WORD(a * matrix[i]) / n + 1));
        return 0;
    }
    for (WORD i = 0; i < n; ++i) output[i] = BYTE(WORD(WORD(n / 2 + WORD(a * WORD(matrix[i] + 1))) / n));
    // The result is the lowest threshold less 1: for 255 and 64 cells the thresholds run from 4 to
    // 255 and it is 3.
    return int16_t(WORD((a + n / 2) / n) - 1);
}

void DitherLevelTable(WORD step, WORD offset, BYTE* level, BYTE* remainder, BOOL dither) noexcept
{
    if (!level || !remainder || step == 0) return;
    for (WORD v = 0; v < 256; ++v) {
        WORD w = v;
        // Squeezes 0..255 into 0..255 - offset. For seven levels, step 42 and offset 3 take 255 to
        // 252, level 6 with remainder 0; unscaled, the remainder of 3 could raise it to a level 7
        // that does not exist.
        if (dither && offset != 0) w = WORD((DWORD(v) * WORD(255 - offset) + 127) / 255);
        level[v] = BYTE(w / step);
        remainder[v] = dither ? BYTE(w % step) : 0;
    }
}

void FixedLevelCounts(int16_t kind, WORD* red, WORD* green, WORD* blue) noexcept
{
    // Any kind not listed below, the bilevel one included, gets the 3-3-2 counts.
    WORD r = 8, g = 8, b = 4;
    switch (kind) {
        case FIXED_676:
            r = 6, g = 7, b = 6;
            break;
        case FIXED_666:
            r = g = b = 6;
            break;
        case FIXED_GRAY16:
            r = 16, g = b = 0;
            break;
        default:
            break;
    }
    if (red) *red = r;
    if (green) *green = g;
    if (blue) *blue = b;
}

void CubeIndexMultipliers(int16_t kind, WORD* red, WORD* green, WORD* blue) noexcept
{
    WORD nr = 0, ng = 0, nb = 0;
    FixedLevelCounts(kind, &nr, &ng, &nb);
    // The 16 grays have no cube, so the arrays are left as they were.
    if (kind == FIXED_GRAY16) return;
    for (WORD k = 0; k < nr; ++k)
        if (red) red[k] = WORD(k * ng * nb);
    for (WORD k = 0; k < ng; ++k)
        if (green) green[k] = WORD(k * nb);
    for (WORD k = 0; k < nb; ++k)
        if (blue) blue[k] = k;
}

void FixedLevelValues(int16_t kind, BYTE* red, BYTE* green, BYTE* blue) noexcept
{
    WORD nr = 0, ng = 0, nb = 0;
    FixedLevelCounts(kind, &nr, &ng, &nb);
    if (red) LevelRamp(nr, red);
    if (kind == FIXED_GRAY16) return;
    if (green) LevelRamp(ng, green);
    if (blue) LevelRamp(nb, blue);
}

void NearestLevelTable(WORD n, BYTE* out) noexcept
{
    // n must lie in 2..256: 1 would divide by zero here, and above 256 the spacing c would become
    // 0.
    if (!out || n < 2) return;
    const WORD c = WORD(255 / (n - 1));
    const WORD b = WORD(255 % (n - 1));
    // Adding half a spacing rounds to the nearest level. For n = 7, c is 42 and b is 3: 20 still
    // gives level 0, 21 gives level 1 and 255 gives level 6.
    for (WORD v = 0; v < 256; ++v) out[v] = BYTE((c / 2 + (DWORD(v) * (255 - b) + 127) / 255) / c);
}

// out needs 768 bytes, or 256 for the 16 grays.
void FixedNearestTables(int16_t kind, BYTE* out) noexcept
{
    if (!out) return;
    WORD nr = 0, ng = 0, nb = 0;
    FixedLevelCounts(kind, &nr, &ng, &nb);
    NearestLevelTable(nr, out);
    if (kind == FIXED_GRAY16) return;
    NearestLevelTable(ng, out + 256);
    NearestLevelTable(nb, out + 512);
}

namespace {

// The level tables of a channel with L levels: with the matrix, step
// 255 / (L - 1) and its thresholds, the offset spreading the values so that
// 255 lands on the top level; without, the plain steps of each kind.
void ChannelTables(DitherTables& t, int c, WORD levels, WORD plainStep, bool dither) noexcept
{
    // No thresholds are built here and they stay 0, so level must be read directly: DitherLevel
    // would find 0 >= 0 and add 1.
    if (!dither) {
        DitherLevelTable(plainStep, 0, t.level[c], t.remainder[c], FALSE);
        return;
    }
    const WORD step = WORD(255 / (levels - 1));
    const int16_t thresholdOffset = DitherThresholds(step, 64, t.matrix, t.threshold[c]);
    // The offset is what the steps leave over from 255: 3 for seven or eight levels, 0 for four,
    // six or sixteen.
    const int16_t a = int16_t(255 - step * (levels - 1) - thresholdOffset);
    DitherLevelTable(step, WORD(a), t.level[c], t.remainder[c], TRUE);
}

}  // namespace

// The caller owns the block, which comes back unlocked and must be locked before use.
HGLOBAL DitherTablesCreate(int16_t kind, int16_t order) noexcept
{
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DitherTables));
    if (!block) return HGLOBAL{};
    auto* t = static_cast<DitherTables*>(GlobalLock(block));
    if (!t) {
        GlobalFree(block);
        return HGLOBAL{};
    }
    const bool dither = order == ORDER_8X8;
    // The matrix must exist before the switch, since every threshold is scaled from it. ORDER_8X8
    // also serves as the matrix type, both being 3.
    if (dither) DitherMatrixBuild(t->matrix, ORDER_8X8);
    switch (kind) {
        case DITHER_BILEVEL:
            if (dither) DitherThresholds(256, 64, t->matrix, t->threshold[0]);
            break;
        case FIXED_GRAY16:
            ChannelTables(*t, 0, 16, 16, dither);
            break;
        default: {
            // Plain steps: 3-3-2 32, 32, 64; 6-7-6 43, 37, 43; 6-6-6 43.
            WORD nr = 0, ng = 0, nb = 0;
            FixedLevelCounts(kind, &nr, &ng, &nb);
            const WORD plain[3][3] = {{32, 32, 64}, {43, 37, 43}, {43, 43, 43}};
            // The fallback to row 0 must match the default in FixedLevelCounts, or steps and level
            // counts would disagree.
            const int k = kind == FIXED_676 ? 1 : kind == FIXED_666 ? 2 : 0;
            ChannelTables(*t, 0, nr, plain[k][0], dither);
            ChannelTables(*t, 1, ng, plain[k][1], dither);
            ChannelTables(*t, 2, nb, plain[k][2], dither);
            break;
        }
    }
    GlobalUnlock(block);
    return block;
}

}  // namespace fotrel
