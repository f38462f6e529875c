// Conversions between image types at the same size: to gray, to RGB, to the
// standard 16 colours (plain or with serpentine diffusion), and by error
// diffusion to black and white, to the fixed 256-colour cubes and to 16 grays.
#include <algorithm>

#include "frame_internal.h"

namespace fotrel {

using namespace convert_detail;

namespace {

// The standard 16 colours, Windows order.
constexpr BYTE STD16[16][3] = {
    {0, 0, 0},     {128, 0, 0},   {0, 128, 0},     {128, 128, 0},   {0, 0, 128},   {128, 0, 128},
    {0, 128, 128}, {128, 128, 128}, {192, 192, 192}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
    {0, 0, 255},   {255, 0, 255}, {0, 255, 255},   {255, 255, 255},
};

// Bright colours 9-15 from the channels' halves.
BYTE BrightIndex(BYTE r, BYTE g, BYTE b) noexcept
{
    return BYTE(8 + (r >= 128 ? 1 : 0) + (g >= 128 ? 2 : 0) + (b >= 128 ? 4 : 0));
}
BYTE DarkIndex(BYTE r, BYTE g, BYTE b) noexcept
{
    return BYTE((r > 85 ? 1 : 0) + (g > 85 ? 2 : 0) + (b > 85 ? 4 : 0));
}

}  // namespace

BYTE Classify16Plain(BYTE r, BYTE g, BYTE b) noexcept
{
    const BYTE mx = std::max({r, g, b}), mn = std::min({r, g, b});
    if (mx <= 85 && mn > 42) return 7;
    if (mx > 170) return BrightIndex(r, g, b);
    if (mn > 85) return 8;
    return DarkIndex(r, g, b);
}

BYTE Classify16Diffused(BYTE r, BYTE g, BYTE b) noexcept
{
    const BYTE mx = std::max({r, g, b}), mn = std::min({r, g, b});
    if (mx - mn <= 7) {
        const int l = (mx + mn) / 2;
        return l < 43 ? 0 : l < 128 ? 7 : l < 213 ? 8 : 15;
    }
    if (mx > 170) return BrightIndex(r, g, b);
    const BYTE k = DarkIndex(r, g, b);
    return k == 7 ? 8 : k;
}

int16_t ConvertToGray(int16_t imageType, int16_t doc) noexcept
{
    GlobalBlock weights(770);
    if (!weights) return ERR_NO_MEMORY;
    BYTE* w = weights.As<BYTE>();
    BuildGrayWeights(w);
    auto gray = [w](BYTE r, BYTE g, BYTE b) noexcept {
        return r == g && g == b ? r : BYTE(w[r] + w[256 + g] + w[512 + b]);
    };
    if (imageType == IMAGE_RGB)
        return KernelSameSize(doc, IMAGE_GRAY, 8, IDS_CONVERTING_GRAY, HPALETTE{}, 0,
                              [&](std::span<const BYTE> s, std::span<BYTE> d, WORD) noexcept {
                                  for (size_t x = 0, n = s.size() / 3; x < n; ++x)
                                      d[x] = gray(s[3 * x], s[3 * x + 1], s[3 * x + 2]);
                              });
    HPALETTE palette{};
    {
        DocScope d(doc);
        if (!d) return ERR_INVALID_PARAMETER;
        palette = d->palette;
    }
    PaletteEntries entries(palette);
    if (!entries) return ERR_NO_MEMORY;
    BYTE map[256];
    for (int i = 0; i < 256; ++i) {
        const PALETTEENTRY e = entries[BYTE(i)];
        map[i] = gray(e.peRed, e.peGreen, e.peBlue);
    }
    return KernelSameSize(doc, IMAGE_GRAY, 8, IDS_CONVERTING_GRAY, HPALETTE{}, 0,
                          [&](std::span<const BYTE> s, std::span<BYTE> d, WORD) noexcept {
                              for (size_t x = 0; x < s.size(); ++x) d[x] = map[s[x]];
                          });
}

int16_t ConvertToRgb(int16_t doc, int16_t imageType) noexcept
{
    if (imageType == IMAGE_GRAY)
        return KernelSameSize(doc, IMAGE_RGB, 24, IDS_CONVERTING_RGB, HPALETTE{}, 0,
                              [](std::span<const BYTE> s, std::span<BYTE> d, WORD) noexcept {
                                  for (size_t x = 0; x < s.size(); ++x) d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = s[x];
                              });
    HPALETTE palette{};
    {
        DocScope d(doc);
        if (!d) return ERR_INVALID_PARAMETER;
        palette = d->palette;
    }
    PaletteEntries entries(palette);
    if (!entries) return ERR_NO_MEMORY;
    return KernelSameSize(doc, IMAGE_RGB, 24, IDS_CONVERTING_RGB, HPALETTE{}, 0,
                          [&](std::span<const BYTE> s, std::span<BYTE> d, WORD) noexcept {
                              for (size_t x = 0; x < s.size(); ++x) {
                                  const PALETTEENTRY e = entries[s[x]];
                                  d[3 * x] = e.peRed, d[3 * x + 1] = e.peGreen, d[3 * x + 2] = e.peBlue;
                              }
                          });
}

int16_t ConvertToStandard16(int16_t doc, int16_t diffusion) noexcept
{
    WORD width = 0;
    {
        DocScope d(doc);
        if (!d) return ERR_INVALID_PARAMETER;
        BufGetDims(d->image, &width, nullptr, nullptr);
    }
    ErrorRows errors(diffusion ? width : 0, 3);
    if (diffusion && !errors) return ERR_NO_MEMORY;
    const HPALETTE palette = PalCreateFixed(FIXED_332, 16);
    if (!palette) return ERR_NO_MEMORY;
    if (!diffusion)
        return KernelSameSize(doc, IMAGE_INDEXED, 8, IDS_CONVERTING_16, palette, IMAGE_INDEXED16,
                              [](std::span<const BYTE> s, std::span<BYTE> d, WORD) noexcept {
                                  for (size_t x = 0, n = s.size() / 3; x < n; ++x)
                                      d[x] = Classify16Plain(s[3 * x], s[3 * x + 1], s[3 * x + 2]);
                              });
    return KernelSameSize(
        doc, IMAGE_INDEXED, 8, IDS_CONVERTING_16, palette, IMAGE_INDEXED16,
        [&](std::span<const BYTE> s, std::span<BYTE> d, WORD y) noexcept {
            const WORD w = WORD(s.size() / 3);
            Serpentine(w, y, [&](int x, int dir) noexcept {
                int16_t* e = errors.Current(x);
                BYTE c[3];
                for (int k = 0; k < 3; ++k) c[k] = BYTE(Clamp255(s[3 * x + k] + e[k]));
                const BYTE index = Classify16Diffused(c[0], c[1], c[2]);
                d[x] = index;
                int16_t* next = errors.Current(x + dir);
                int16_t* below = errors.Next(x);
                int16_t* belowNext = errors.Next(x + dir);
                for (int k = 0; k < 3; ++k) {
                    const int dd = c[k] - STD16[index][k];
                    next[k] = int16_t(next[k] + ((3 * dd) >> 3));
                    below[k] = int16_t(below[k] + ((3 * dd) >> 3));
                    belowNext[k] = int16_t(belowNext[k] + (dd >> 2));
                }
            });
            errors.Advance();
        });
}

int16_t ConvertToBilevelDiffuse(int16_t doc) noexcept
{
    WORD width = 0;
    {
        DocScope d(doc);
        if (!d) return ERR_INVALID_PARAMETER;
        BufGetDims(d->image, &width, nullptr, nullptr);
    }
    ErrorRows errors(width, 1);
    if (!errors) return ERR_NO_MEMORY;
    const HPALETTE palette = PalCreateFixed(FIXED_332, 2);
    if (!palette) return ERR_NO_MEMORY;
    return KernelSameSize(doc, IMAGE_INDEXED, 8, IDS_CONVERTING_BW, palette, IMAGE_BLACK_WHITE,
                          [&](std::span<const BYTE> s, std::span<BYTE> d, WORD y) noexcept {
                              Serpentine(WORD(s.size()), y, [&](int x, int dir) noexcept {
                                  const int c = s[x] + *errors.Current(x);
                                  int q = c >> 3;
                                  if (c < 128) {
                                      d[x] = 0;
                                  } else {
                                      d[x] = 1;
                                      q -= 31;
                                  }
                                  *errors.Current(x + dir) = int16_t(*errors.Current(x + dir) + 3 * q);
                                  *errors.Next(x) = int16_t(*errors.Next(x) + 3 * q);
                                  *errors.Next(x + dir) = int16_t(*errors.Next(x + dir) + 2 * q);
                              });
                              errors.Advance();
                          });
}

int16_t ConvertToFixed256Diffuse(int16_t doc, int16_t kind) noexcept
{
    if (kind != FIXED_676 && kind != FIXED_666) kind = FIXED_332;
    WORD width = 0;
    {
        DocScope d(doc);
        if (!d) return ERR_INVALID_PARAMETER;
        BufGetDims(d->image, &width, nullptr, nullptr);
    }
    ErrorRows errors(width, 3);
    GlobalBlock tables(768);
    if (!errors || !tables) return ERR_NO_MEMORY;
    BYTE* nearest = tables.As<BYTE>();
    FixedNearestTables(kind, nearest);
    BYTE level[3][8]{};
    WORD contribution[3][8]{};
    FixedLevelValues(kind, level[0], level[1], level[2]);
    CubeIndexMultipliers(kind, contribution[0], contribution[1], contribution[2]);
    const HPALETTE palette = PalCreateFixed(kind, 256);
    if (!palette) return ERR_NO_MEMORY;
    return KernelSameSize(doc, IMAGE_INDEXED, 8, IDS_CONVERTING_256, palette, IMAGE_INDEXED,
                          [&](std::span<const BYTE> s, std::span<BYTE> d, WORD y) noexcept {
                              Serpentine(WORD(s.size() / 3), y, [&](int x, int dir) noexcept {
                                  int16_t* e = errors.Current(x);
                                  int16_t* next = errors.Current(x + dir);
                                  int16_t* below = errors.Next(x);
                                  int16_t* belowNext = errors.Next(x + dir);
                                  WORD index = 0;
                                  for (int k = 0; k < 3; ++k) {
                                      const int c = s[3 * x + k] + (e[k] >> 3);
                                      const BYTE l = nearest[256 * k + Clamp255(c)];
                                      const int dd = c - level[k][l];
                                      index = WORD(index + contribution[k][l]);
                                      next[k] = int16_t(next[k] + 3 * dd);
                                      below[k] = int16_t(below[k] + 3 * dd);
                                      belowNext[k] = int16_t(belowNext[k] + 2 * dd);
                                  }
                                  d[x] = BYTE(index);
                              });
                              errors.Advance();
                          });
}

int16_t GrayTo16Diffuse(int16_t doc) noexcept
{
    WORD width = 0;
    {
        DocScope d(doc);
        if (!d) return ERR_INVALID_PARAMETER;
        BufGetDims(d->image, &width, nullptr, nullptr);
    }
    ErrorRows errors(width, 1);
    GlobalBlock tables(256);
    if (!errors || !tables) return ERR_NO_MEMORY;
    BYTE* nearest = tables.As<BYTE>();
    FixedNearestTables(FIXED_GRAY16, nearest);
    const HPALETTE palette = BuildRampPalette(16, 1);
    if (!palette) return ERR_NO_MEMORY;
    return KernelSameSize(doc, IMAGE_INDEXED, 8, IDS_CONVERTING_16, palette, IMAGE_INDEXED16,
                          [&](std::span<const BYTE> s, std::span<BYTE> d, WORD y) noexcept {
                              Serpentine(WORD(s.size()), y, [&](int x, int dir) noexcept {
                                  const int c = s[x] + (*errors.Current(x) >> 3);
                                  const BYTE k = nearest[Clamp255(c)];
                                  d[x] = k;
                                  const int dd = c - 17 * k;
                                  *errors.Current(x + dir) = int16_t(*errors.Current(x + dir) + 3 * dd);
                                  *errors.Next(x) = int16_t(*errors.Next(x) + 3 * dd);
                                  *errors.Next(x + dir) = int16_t(*errors.Next(x + dir) + 2 * dd);
                              });
                              errors.Advance();
                          });
}

}  // namespace fotrel
