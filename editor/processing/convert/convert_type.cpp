// Conversions between image types at the same size: to gray, to RGB, to the
// standard 16 colours (plain or with serpentine diffusion), and by error
// diffusion to black and white, to the fixed 256-colour cubes and to 16 grays.
#include <immintrin.h>

#include <algorithm>
#include <array>

#include "frame_internal.h"

namespace fotrel {

using namespace convert_detail;

namespace {

// The standard 16 colours, Windows order.
constexpr BYTE STD16[16][3] = {
    {0, 0, 0},     {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128}, {128, 0, 128},
    {0, 128, 128}, {128, 128, 128}, {192, 192, 192}, {255, 0, 0},     {0, 255, 0}, {255, 255, 0},
    {0, 0, 255},   {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
};

// Bright colours 9-15 from the channels' halves.
BYTE BrightIndex(BYTE r, BYTE g, BYTE b) noexcept
{
    // For example (255, 200, 0) gives 8 + 1 + 2 = 11, yellow. With no channel at 128 the result
    // would be 8, but the callers come here only when one is above 170.
    return BYTE(8 + (r >= 128 ? 1 : 0) + (g >= 128 ? 2 : 0) + (b >= 128 ? 4 : 0));
}
// Colours 0 to 7, with a channel counting as on above 85: (150, 40, 40) gives 1, dark red.
BYTE DarkIndex(BYTE r, BYTE g, BYTE b) noexcept
{
    return BYTE((r > 85 ? 1 : 0) + (g > 85 ? 2 : 0) + (b > 85 ? 4 : 0));
}

}  // namespace

// Picks one of the 16 colours by ranges alone, without measuring distances. The order of the tests
// matters, since each relies on what the earlier ones have ruled out.
BYTE Classify16Plain(BYTE r, BYTE g, BYTE b) noexcept
{
    const BYTE mx = std::max({r, g, b}), mn = std::min({r, g, b});
    // All channels in 43 to 85 make dark gray; DarkIndex would have called this black.
    if (mx <= 85 && mn > 42) return 7;
    if (mx > 170) return BrightIndex(r, g, b);
    // All channels in 86 to 170 make light gray. Past this test one channel is at most 85, so
    // DarkIndex cannot return 7.
    if (mn > 85) return 8;
    return DarkIndex(r, g, b);
}

// The variant for error diffusion sorts near-grays by brightness first, over black, the two grays
// and white. Thus (100, 103, 98) has the middle 100 and gives 7, where Classify16Plain gives 8.
BYTE Classify16Diffused(BYTE r, BYTE g, BYTE b) noexcept
{
    const BYTE mx = std::max({r, g, b}), mn = std::min({r, g, b});
    if (mx - mn <= 7) {
        const int l = (mx + mn) / 2;
        return l < 43 ? 0 : l < 128 ? 7 : l < 213 ? 8 : 15;
    }
    if (mx > 170) return BrightIndex(r, g, b);
    const BYTE k = DarkIndex(r, g, b);
    // Three channels in 86 to 170 with a spread above 7, such as (100, 120, 110), come out of
    // DarkIndex as 7 and are moved to light gray.
    return k == 7 ? 8 : k;
}

namespace {

// The pshufb masks that gather one channel of 16 RGB pixels from the three
// 16-byte thirds of their 48 bytes (-128 leaves a byte 0).
constexpr std::array<int8_t, 16> ChannelMask(int channel, int third)
{
    std::array<int8_t, 16> m{};
    for (int i = 0; i < 16; ++i) {
        // Pixel i has its channel at byte 3 i + channel of the 48. Red of pixel 6 is byte 18, so
        // it is byte 2 of the second third, and the masks for the other two thirds leave that
        // place 0.
        const int at = 3 * i + channel - 16 * third;
        m[i] = int8_t(at >= 0 && at < 16 ? at : -128);
    }
    return m;
}
// Indexed by channel, then by third. Each output byte is filled by exactly one of a channel's
// three masks, so joining the shuffled thirds with OR is enough.
constexpr std::array<int8_t, 16> MASKS[3][3] = {
    {ChannelMask(0, 0), ChannelMask(0, 1), ChannelMask(0, 2)},
    {ChannelMask(1, 0), ChannelMask(1, 1), ChannelMask(1, 2)},
    {ChannelMask(2, 0), ChannelMask(2, 1), ChannelMask(2, 2)},
};

// The gray of 16 pixels at a time: each weight (k v + 127) / 255 computed as
// t = k v + 127, (t + 1 + (t >> 8)) >> 8, which equals the division for every
// value the weights meet; gray pixels keep their value. The pixels done.
#define GRAY_LOAD_MASK(c, k) _mm_loadu_si128(reinterpret_cast<const __m128i*>(MASKS[c][k].data()))

// (k v + 127) / 255 as ((k v + 127) x 0x8081) >> 23, exact for every 16-bit value.
__attribute__((target("ssse3"), always_inline)) inline __m128i GrayShare(__m128i v, __m128i weight) noexcept
{
    // The largest value is 150 x 255 + 127 = 38377. It fits 16 bits only as unsigned, which is why
    // the multiply and the shift that follow are the unsigned kinds.
    const __m128i t = _mm_add_epi16(_mm_mullo_epi16(v, weight), _mm_set1_epi16(127));
    // The high half of the product is already a shift by 16, and 7 more make 23. For 200 with
    // weight 76, t is 15327 and the result is 60, as 15327 / 255 rounded down.
    return _mm_srli_epi16(_mm_mulhi_epu16(t, _mm_set1_epi16(int16_t(0x8081))), 7);
}

__attribute__((target("avx2"), always_inline)) inline __m256i GrayShare256(__m128i v, __m256i weight) noexcept
{
    // Widening the 16 bytes to 16 lanes keeps them in pixel order, so no separate low and high
    // halves are needed.
    const __m256i t =
        _mm256_add_epi16(_mm256_mullo_epi16(_mm256_cvtepu8_epi16(v), weight), _mm256_set1_epi16(127));
    return _mm256_srli_epi16(_mm256_mulhi_epu16(t, _mm256_set1_epi16(int16_t(0x8081))), 7);
}

// The same with the weights on sixteen 16-bit lanes at once.
__attribute__((target("avx2"))) size_t GrayFromRgbAvx2(const BYTE* s, BYTE* d, size_t n) noexcept
{
    const __m128i r0 = GRAY_LOAD_MASK(0, 0), r1 = GRAY_LOAD_MASK(0, 1), r2 = GRAY_LOAD_MASK(0, 2);
    const __m128i g0 = GRAY_LOAD_MASK(1, 0), g1 = GRAY_LOAD_MASK(1, 1), g2 = GRAY_LOAD_MASK(1, 2);
    const __m128i b0 = GRAY_LOAD_MASK(2, 0), b1 = GRAY_LOAD_MASK(2, 1), b2 = GRAY_LOAD_MASK(2, 2);
    const __m256i wr = _mm256_set1_epi16(76), wg = _mm256_set1_epi16(150), wb = _mm256_set1_epi16(29);
    size_t x = 0;
    // Takes whole groups of 16 and reads exactly their 48 bytes, so it does not run past the row.
    // The pixels left over are finished by GrayFromRgbRow.
    for (; x + 16 <= n; x += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3 * x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3 * x + 16));
        const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3 * x + 32));
        const __m128i red = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, r0), _mm_shuffle_epi8(b, r1)),
                                         _mm_shuffle_epi8(e, r2));
        const __m128i green = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, g0), _mm_shuffle_epi8(b, g1)),
                                           _mm_shuffle_epi8(e, g2));
        const __m128i blue = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, b0), _mm_shuffle_epi8(b, b1)),
                                          _mm_shuffle_epi8(e, b2));
        // The weights add up to 255, so the three shares together stay within a byte.
        const __m256i sum = _mm256_add_epi16(_mm256_add_epi16(GrayShare256(red, wr), GrayShare256(green, wg)),
                                             GrayShare256(blue, wb));
        // The two halves are packed as 128-bit registers because the 256-bit pack works within
        // each half and would mix up the pixel order.
        const __m128i weighted =
            _mm_packus_epi16(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
        // Pixels with three equal channels skip the weighting, since the separate roundings can
        // miss: for 4 the shares are 1, 2 and 0, which makes 3.
        const __m128i same = _mm_and_si128(_mm_cmpeq_epi8(red, green), _mm_cmpeq_epi8(green, blue));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm_blendv_epi8(weighted, red, same));
    }
    return x;
}

// Gives the same result as the AVX2 routine, but works on 8 pixels at a time in each half because
// its registers hold eight 16-bit lanes.
__attribute__((target("ssse3"))) size_t GrayFromRgbSsse3(const BYTE* s, BYTE* d, size_t n) noexcept
{
    const __m128i r0 = GRAY_LOAD_MASK(0, 0), r1 = GRAY_LOAD_MASK(0, 1), r2 = GRAY_LOAD_MASK(0, 2);
    const __m128i g0 = GRAY_LOAD_MASK(1, 0), g1 = GRAY_LOAD_MASK(1, 1), g2 = GRAY_LOAD_MASK(1, 2);
    const __m128i b0 = GRAY_LOAD_MASK(2, 0), b1 = GRAY_LOAD_MASK(2, 1), b2 = GRAY_LOAD_MASK(2, 2);
    const __m128i zero = _mm_setzero_si128();
    const __m128i wr = _mm_set1_epi16(76), wg = _mm_set1_epi16(150), wb = _mm_set1_epi16(29);
    size_t x = 0;
    for (; x + 16 <= n; x += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3 * x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3 * x + 16));
        const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3 * x + 32));
        const __m128i red = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, r0), _mm_shuffle_epi8(b, r1)),
                                         _mm_shuffle_epi8(e, r2));
        const __m128i green = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, g0), _mm_shuffle_epi8(b, g1)),
                                           _mm_shuffle_epi8(e, g2));
        const __m128i blue = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, b0), _mm_shuffle_epi8(b, b1)),
                                          _mm_shuffle_epi8(e, b2));
        const __m128i lo = _mm_add_epi16(_mm_add_epi16(GrayShare(_mm_unpacklo_epi8(red, zero), wr),
                                                       GrayShare(_mm_unpacklo_epi8(green, zero), wg)),
                                         GrayShare(_mm_unpacklo_epi8(blue, zero), wb));
        const __m128i hi = _mm_add_epi16(_mm_add_epi16(GrayShare(_mm_unpackhi_epi8(red, zero), wr),
                                                       GrayShare(_mm_unpackhi_epi8(green, zero), wg)),
                                         GrayShare(_mm_unpackhi_epi8(blue, zero), wb));
        // Puts the low and high eight pixels back together in their original order.
        const __m128i weighted = _mm_packus_epi16(lo, hi);
        const __m128i same = _mm_and_si128(_mm_cmpeq_epi8(red, green), _mm_cmpeq_epi8(green, blue));
        // Chooses between red and the weighted value with plain logic, because the byte blend
        // instruction belongs to SSE4.1 and is not available at this level.
        const __m128i out = _mm_or_si128(_mm_and_si128(same, red), _mm_andnot_si128(same, weighted));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), out);
    }
    return x;
}

#undef GRAY_LOAD_MASK

// Where channel c of 64 R, G, B pixels lies in their 192 bytes: bytes 0 to
// 127 through a two-register permute, the rest from the third register.
struct WideChannelMasks {
    // The alignment is required: GrayFromRgbAvx512 loads these rows with the aligned load, which
    // faults on other addresses.
    alignas(64) BYTE low[3][64];
    alignas(64) BYTE high[3][64];
    // Bit j is set where the byte of pixel j comes from the third register.
    uint64_t highLanes[3];
    constexpr WideChannelMasks() : low{}, high{}, highLanes{}
    {
        for (int c = 0; c < 3; ++c)
            for (int j = 0; j < 64; ++j) {
                // For red, pixel 42 is byte 126 and goes to low, while pixel 43 is byte 129 and
                // goes to high as 1. The 0 left in the unused table is a filler whose result the
                // lane mask discards.
                const int at = 3 * j + c;
                low[c][j] = BYTE(at < 128 ? at : 0);
                high[c][j] = BYTE(at >= 128 ? at - 128 : 0);
                if (at >= 128) highLanes[c] |= uint64_t(1) << j;
            }
    }
};
constexpr WideChannelMasks WIDE_CHANNELS{};

// A 256-byte table looked up for 64 bytes: two 128-byte permutes, the
// index's top bit choosing.
struct WideTable {
    __m512i t[4];
};
__attribute__((target("avx512f,avx512bw,avx512vbmi"), always_inline)) inline __m512i WideLookUp(
    const WideTable& w, __m512i index) noexcept
{
    // The permute uses the low seven bits of an index, so both halves are looked up for all 64
    // bytes. Index 200 finds entry 72 here and entry 200 in the second lookup; its top bit then
    // selects the second.
    const __m512i low = _mm512_permutex2var_epi8(w.t[0], index, w.t[1]);
    const __m512i high = _mm512_permutex2var_epi8(w.t[2], index, w.t[3]);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(index), low, high);
}

// 64 pixels at a time straight from the weight tables, held in registers:
// the sum of three weights is at most 76 + 150 + 29 = 255, so byte adds
// give the plain loop's values.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) size_t GrayFromRgbAvx512(const BYTE* s, BYTE* d,
                                                                                size_t n,
                                                                                const BYTE* weights) noexcept
{
    WideTable tables[3];
    __m512i low[3], high[3];
    for (int c = 0; c < 3; ++c) {
        // Each channel's 256 weights fill four registers, so the weights are read from memory once
        // per call and not once per pixel.
        for (int k = 0; k < 4; ++k) tables[c].t[k] = _mm512_loadu_si512(weights + 256 * c + 64 * k);
        low[c] = _mm512_load_si512(WIDE_CHANNELS.low[c]);
        high[c] = _mm512_load_si512(WIDE_CHANNELS.high[c]);
    }
    // The first pixels one by one up to where the output is 64-byte aligned;
    // then whole lines of 64 go out with streaming stores, which do not first
    // read what they replace.
    size_t x = 0;
    // This loop also handles a row that ends before the first aligned address. It applies the same
    // rule as the wide loop, so the seam does not show.
    for (; x < n && (reinterpret_cast<uintptr_t>(d + x) & 63) != 0; ++x) {
        const BYTE r = s[3 * x], g = s[3 * x + 1], b = s[3 * x + 2];
        d[x] = r == g && g == b ? r : BYTE(weights[r] + weights[256 + g] + weights[512 + b]);
    }
    // A turn reads 192 bytes for 64 pixels and needs all 64 to be present; fewer are left to the
    // caller.
    for (; x + 64 <= n; x += 64) {
        const __m512i a = _mm512_loadu_si512(s + 3 * x), b = _mm512_loadu_si512(s + 3 * x + 64),
                      e = _mm512_loadu_si512(s + 3 * x + 128);
        __m512i channel[3];
        // The first two registers supply the low positions, and the masked permute then replaces
        // just the lanes whose byte lies in the third.
        for (int c = 0; c < 3; ++c)
            channel[c] = _mm512_mask_permutexvar_epi8(_mm512_permutex2var_epi8(a, low[c], b),
                                                      __mmask64(WIDE_CHANNELS.highLanes[c]), high[c], e);
        const __m512i weighted = _mm512_add_epi8(
            _mm512_add_epi8(WideLookUp(tables[0], channel[0]), WideLookUp(tables[1], channel[1])),
            WideLookUp(tables[2], channel[2]));
        const __mmask64 same =
            _mm512_cmpeq_epi8_mask(channel[0], channel[1]) & _mm512_cmpeq_epi8_mask(channel[1], channel[2]);
        // The streaming store faults on an address that is not a multiple of 64, so the loop that
        // aligns the output must come first.
        _mm512_stream_si512(reinterpret_cast<__m512i*>(d + x),
                            _mm512_mask_blend_epi8(same, weighted, channel[0]));
    }
    // Streaming stores are weakly ordered. The fence makes them visible before later stores, which
    // matters if another thread is told that the row is finished.
    _mm_sfence();
    // The count includes the pixels done one by one at the start.
    return x;
}

}  // namespace

// Converts one row with the widest routine allowed, then completes it with the plain loop. The two
// narrower routines have the weights 76, 150 and 29 built in, so the table must hold the same
// rounded shares or the last pixels would differ from the rest.
void GrayFromRgbRow(const BYTE* rgb, BYTE* gray, size_t n, const BYTE* weights, int16_t widest) noexcept
{
    // The processor is asked once, on the first call, and the answer is kept for later rows.
    static const int16_t level = __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512bw")
                                     ? 3
                                 : __builtin_cpu_supports("avx2")  ? 2
                                 : __builtin_cpu_supports("ssse3") ? 1
                                                                   : 0;
    // widest can lower the level but not raise it beyond what the processor supports; 0 runs the
    // plain loop alone.
    const int16_t use = std::min(level, widest);
    size_t x = 0;
    if (use == 3)
        x = GrayFromRgbAvx512(rgb, gray, n, weights);
    else if (use == 2)
        x = GrayFromRgbAvx2(rgb, gray, n);
    else if (use == 1)
        x = GrayFromRgbSsse3(rgb, gray, n);
    // x stands where the wide routine stopped. With 100 pixels on the AVX2 path that is 96, and
    // the last four are done here.
    for (; x < n; ++x) {
        const BYTE r = rgb[3 * x], g = rgb[3 * x + 1], b = rgb[3 * x + 2];
        gray[x] = r == g && g == b ? r : BYTE(weights[r] + weights[256 + g] + weights[512 + b]);
    }
}

// Weighs RGB pixels one by one, but for a palette image it works out the gray of the 256 possible
// indices first. Each row is then a plain table lookup.
int16_t ConvertToGray(int16_t imageType, int16_t doc) noexcept
{
    GlobalBlock weights(770);
    if (!weights) return ERR_NO_MEMORY;
    // Three tables of 256 bytes in a row: red at 0, green at 256 and blue at 512.
    BYTE* w = weights.As<BYTE>();
    BuildGrayWeights(w);
    // The same rule as in GrayFromRgbRow, used here on palette entries, so a colour gets the same
    // gray whether it comes from a palette or from an RGB pixel.
    auto gray = [w](BYTE r, BYTE g, BYTE b) noexcept {
        return r == g && g == b ? r : BYTE(w[r] + w[256 + g] + w[512 + b]);
    };
    if (imageType == IMAGE_RGB)
        return KernelSameSize(doc, 3, IMAGE_GRAY, 8, IDS_CONVERTING_GRAY, HPALETTE{}, 0,
                              [&](std::span<const BYTE> s, std::span<BYTE> d, WORD) noexcept {
                                  GrayFromRgbRow(s.data(), d.data(), std::min(s.size() / 3, d.size()), w, 3);
                              });
    HPALETTE palette{};
    {
        // The palette handle is fetched in a short scope, so the document is let go before the
        // conversion opens it again.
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
    return KernelSameSize(doc, 1, IMAGE_GRAY, 8, IDS_CONVERTING_GRAY, HPALETTE{}, 0,
                          [&](std::span<const BYTE> s, std::span<BYTE> d, WORD) noexcept {
                              for (size_t x = 0; x < s.size(); ++x) d[x] = map[s[x]];
                          });
}

// Gray needs no palette, as its value is copied to the three channels. Other types are taken as
// one-byte indices and looked up in the document's palette.
int16_t ConvertToRgb(int16_t doc, int16_t imageType) noexcept
{
    if (imageType == IMAGE_GRAY)
        return KernelSameSize(doc, 1, IMAGE_RGB, 24, IDS_CONVERTING_RGB, HPALETTE{}, 0,
                              [](std::span<const BYTE> s, std::span<BYTE> d, WORD) noexcept {
                                  for (size_t x = 0; x < s.size(); ++x)
                                      d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = s[x];
                              });
    HPALETTE palette{};
    {
        DocScope d(doc);
        if (!d) return ERR_INVALID_PARAMETER;
        palette = d->palette;
    }
    PaletteEntries entries(palette);
    if (!entries) return ERR_NO_MEMORY;
    return KernelSameSize(doc, 1, IMAGE_RGB, 24, IDS_CONVERTING_RGB, HPALETTE{}, 0,
                          [&](std::span<const BYTE> s, std::span<BYTE> d, WORD) noexcept {
                              for (size_t x = 0; x < s.size(); ++x) {
                                  const PALETTEENTRY e = entries[s[x]];
                                  d[3 * x] = e.peRed, d[3 * x + 1] = e.peGreen, d[3 * x + 2] = e.peBlue;
                              }
                          });
}

// Without diffusion each pixel is classified on its own. With it the error of the chosen colour is
// spread over the neighbours not yet visited, and rows must then be handled in order because each
// depends on the one before.
int16_t ConvertToStandard16(int16_t doc, int16_t diffusion) noexcept
{
    WORD width = 0;
    {
        DocScope d(doc);
        if (!d) return ERR_INVALID_PARAMETER;
        BufGetDims(d->image, &width, nullptr, nullptr);
    }
    // The plain path asks for no error storage, so only the diffusion path treats a missing block
    // as a failure.
    ErrorRows errors(diffusion ? width : 0, 3);
    if (diffusion && !errors) return ERR_NO_MEMORY;
    const HPALETTE palette = PalCreateFixed(FIXED_332, 16);
    if (!palette) return ERR_NO_MEMORY;
    if (!diffusion)
        return KernelSameSize(doc, 3, IMAGE_INDEXED, 8, IDS_CONVERTING_16, palette, IMAGE_INDEXED16,
                              [](std::span<const BYTE> s, std::span<BYTE> d, WORD) noexcept {
                                  for (size_t x = 0, n = s.size() / 3; x < n; ++x)
                                      d[x] = Classify16Plain(s[3 * x], s[3 * x + 1], s[3 * x + 2]);
                              });
    return KernelSameSize(doc, 3, IMAGE_INDEXED, 8, IDS_CONVERTING_16, palette, IMAGE_INDEXED16,
                          [&](std::span<const BYTE> s, std::span<BYTE> d, WORD y) noexcept {
                              const WORD w = WORD(s.size() / 3);
                              Serpentine(w, y, [&](int x, int dir) noexcept {
                                  int16_t* e = errors.Current(x);
                                  BYTE c[3];
                                  // The sum is held to 0 to 255 before the colour is chosen and
                                  // before the error is taken. Error beyond the range is therefore
                                  // dropped and cannot build up over an area that no colour
                                  // matches.
                                  for (int k = 0; k < 3; ++k) c[k] = BYTE(Clamp255(s[3 * x + k] + e[k]));
                                  const BYTE index = Classify16Diffused(c[0], c[1], c[2]);
                                  d[x] = index;
                                  // At the end of a row x + dir lies one pixel outside the image,
                                  // so the error rows need room for a pixel on either side.
                                  int16_t* next = errors.Current(x + dir);
                                  int16_t* below = errors.Next(x);
                                  int16_t* belowNext = errors.Next(x + dir);
                                  for (int k = 0; k < 3; ++k) {
                                      // The next pixel and the one below get three eighths each,
                                      // and the one diagonally ahead a quarter. For channel 100
                                      // shown as 128, dd is -28 and the shares are -11, -11 and
                                      // -7; the shifts round down, so they can differ from dd by a
                                      // little.
                                      const int dd = c[k] - STD16[index][k];
                                      next[k] = int16_t(next[k] + ((3 * dd) >> 3));
                                      below[k] = int16_t(below[k] + ((3 * dd) >> 3));
                                      belowNext[k] = int16_t(belowNext[k] + (dd >> 2));
                                  }
                              });
                              // The errors gathered for the row below become the current ones.
                              // This must wait until the whole row is done.
                              errors.Advance();
                          });
}

namespace {

// One serpentine row of the bilevel diffusion: DIR 1 left to right, -1 right
// to left; cur and next point at pixel 0 of the error rows (with a guard
// value on each side), next cleared. The share a pixel passes to the next
// pixel is carried in a register, and since the next row gets shares only
// from this row, each of its values is written once: 3q from the pixel above
// and 2q from the one before it. (c >> 3) - 31 is (c - 248) >> 3.
template <int DIR>
void BilevelDiffuseRow(const BYTE* s, BYTE* d, const int16_t* cur, int16_t* next, int width) noexcept
{
    // carry is what the previous pixel passes along the row; below is what it passes to the place
    // under the current pixel.
    int carry = 0, below = 0;
    for (int i = 0; i < width; ++i) {
        // Counts up in both directions and turns i into a position, so an odd row of width 5
        // visits 4, 3, 2, 1, 0.
        const int x = DIR > 0 ? i : width - 1 - i;
        const int c = s[x] + cur[x] + carry;
        const int on = c >= 128;
        // Black counts as 0 and white as 248. A value of 100 turns black with q = 12 and passes on
        // 36, 36 and 24, which is 96; a value of 200 turns white with q = -6 and passes on -18,
        // -18 and -12.
        const int q = (c - (on ? 248 : 0)) >> 3;
        d[x] = BYTE(on);
        // Uses the share of the previous pixel, so below may be replaced only after this line.
        next[x] = int16_t(3 * q + below);
        carry = 3 * q;
        below = 2 * q;
    }
    // The last pixel's diagonal share falls outside the row and goes to the guard value on that
    // side. The row loop reads positions 0 to width - 1 only, so the share has no effect on later
    // pixels.
    if (width > 0) next[DIR > 0 ? width : -1] = int16_t(below);
}

}  // namespace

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
    return KernelSameSize(
        doc, 1, IMAGE_INDEXED, 8, IDS_CONVERTING_BW, palette, IMAGE_BLACK_WHITE,
        [&](std::span<const BYTE> s, std::span<BYTE> d, WORD y) noexcept {
            // The error rows were sized from the document's width, so a row may not be longer than
            // that.
            const int w = int(std::min(s.size(), d.size()));
            // Even rows run left to right and odd rows back, which keeps the diffused error from
            // drifting to one side.
            if (y & 1)
                BilevelDiffuseRow<-1>(s.data(), d.data(), errors.Current(0), errors.Next(0), w);
            else
                BilevelDiffuseRow<1>(s.data(), d.data(), errors.Current(0), errors.Next(0), w);
            errors.Advance();
        });
}

// Diffuses each channel separately to the nearest level of the chosen cube and adds up the index
// from the three levels. An unknown kind is treated as the 3-3-2 cube.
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
    // For a channel and level, level holds the brightness it stands for, needed for the error, and
    // contribution its part of the palette index.
    BYTE level[3][8]{};
    WORD contribution[3][8]{};
    FixedLevelValues(kind, level[0], level[1], level[2]);
    CubeIndexMultipliers(kind, contribution[0], contribution[1], contribution[2]);
    const HPALETTE palette = PalCreateFixed(kind, 256);
    if (!palette) return ERR_NO_MEMORY;
    return KernelSameSize(doc, 3, IMAGE_INDEXED, 8, IDS_CONVERTING_256, palette, IMAGE_INDEXED,
                          [&](std::span<const BYTE> s, std::span<BYTE> d, WORD y) noexcept {
                              Serpentine(WORD(s.size() / 3), y, [&](int x, int dir) noexcept {
                                  int16_t* e = errors.Current(x);
                                  int16_t* next = errors.Current(x + dir);
                                  int16_t* below = errors.Next(x);
                                  int16_t* belowNext = errors.Next(x + dir);
                                  WORD index = 0;
                                  for (int k = 0; k < 3; ++k) {
                                      // The error rows hold eighths, and the division by 8 comes
                                      // only when a value is used. The shares of several
                                      // neighbours are thus added up before anything is rounded.
                                      const int c = s[3 * x + k] + (e[k] >> 3);
                                      const BYTE l = nearest[256 * k + Clamp255(c)];
                                      // The clamp applies to the lookup alone. The error is taken
                                      // from the unclamped value, so what lies beyond 0 or 255 is
                                      // passed on, unlike in ConvertToStandard16.
                                      const int dd = c - level[k][l];
                                      index = WORD(index + contribution[k][l]);
                                      // An error of 10 is stored as 30, 30 and 20, together 80
                                      // eighths, so nothing is lost in the split.
                                      next[k] = int16_t(next[k] + 3 * dd);
                                      below[k] = int16_t(below[k] + 3 * dd);
                                      belowNext[k] = int16_t(belowNext[k] + 2 * dd);
                                  }
                                  d[x] = BYTE(index);
                              });
                              errors.Advance();
                          });
}

// The one-channel form of the diffusion in ConvertToFixed256Diffuse, with the same shares kept in
// eighths.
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
    return KernelSameSize(doc, 1, IMAGE_INDEXED, 8, IDS_CONVERTING_16, palette, IMAGE_INDEXED16,
                          [&](std::span<const BYTE> s, std::span<BYTE> d, WORD y) noexcept {
                              Serpentine(WORD(s.size()), y, [&](int x, int dir) noexcept {
                                  const int c = s[x] + (*errors.Current(x) >> 3);
                                  const BYTE k = nearest[Clamp255(c)];
                                  d[x] = k;
                                  // Level k stands for the gray 17 k, from 0 to 15 x 17 = 255. If
                                  // 100 is given level 6, which is 102, the error is -2 and the
                                  // neighbours get -6, -6 and -4 eighths.
                                  const int dd = c - 17 * k;
                                  *errors.Current(x + dir) = int16_t(*errors.Current(x + dir) + 3 * dd);
                                  *errors.Next(x) = int16_t(*errors.Next(x) + 3 * dd);
                                  *errors.Next(x + dir) = int16_t(*errors.Next(x + dir) + 2 * dd);
                              });
                              // Without this step the next row would start from the errors already
                              // used by this one.
                              errors.Advance();
                          });
}

}  // namespace fotrel
