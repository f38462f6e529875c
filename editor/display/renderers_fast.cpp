// The renderers' row conversions for the common cases: byte shuffles,
// byte permutes and 16-bit arithmetic on 16, 32 or 64 pixels at a time
// (SSSE3, AVX2, AVX-512 with byte permutes, chosen at run time and compiled
// for their own functions only) where the processor has them, and plain
// loops for the rest of a row and for other processors. The arithmetic
// stands for the standard tables exactly, for
// every byte value: the plain high-colour scale (v * 248 + 127) / 255 is
// ((v << 8 | 132) * 7967) >> 21; a dithered high-colour value h (at most 248)
// is h + 8 - t with its low three bits cleared, for thresholds t of 1..8; and
// a cube level rounded up where the remainder reaches t (0..51) is
// (v + 51 - t) / 51, that is ((v + 51 - t) * 1286) >> 16.
#include "renderers_fast.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// GCC's AVX-512 headers make their "undefined" registers from themselves,
// which its check for uninitialised use reports wherever they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// The wide forms pass registers only between functions of their own target.
#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
#define RENDER_X86_ROWS 1
#endif

namespace fotrel {

namespace {

std::atomic<RenderFastLevel> g_limit{RenderFastLevel::Widest};

inline BYTE HiScale(BYTE v) noexcept
{
    return BYTE((v * 248 + 127) / 255);
}

// The same scale as one 16-bit multiply: for every byte v,
// (v * 248 + 127) / 255 = (((v << 8 | 132) * 7967) >> 16) >> 5.
constexpr unsigned HI_LOW_BYTE = 132, HI_FACTOR = 7967, HI_SHIFT = 5;

inline BYTE HiDither(BYTE h, BYTE t) noexcept
{
    return BYTE((h & 0xF8) + ((h & 7) >= t ? 8 : 0));
}

#ifdef RENDER_X86_ROWS

bool HasSsse3() noexcept
{
    static const bool yes = __builtin_cpu_supports("ssse3");
    return yes && g_limit.load(std::memory_order_relaxed) != RenderFastLevel::Plain;
}

bool HasAvx2() noexcept
{
    static const bool yes = __builtin_cpu_supports("avx2");
    const RenderFastLevel level = g_limit.load(std::memory_order_relaxed);
    return yes && (level == RenderFastLevel::Widest || level == RenderFastLevel::Avx2);
}

// Byte permutes across whole 64-byte registers.
bool HasVbmi() noexcept
{
    static const bool yes = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vbmi");
    return yes && g_limit.load(std::memory_order_relaxed) == RenderFastLevel::Widest;
}

#define RENDER_VBMI __attribute__((target("avx512f,avx512bw,avx512vbmi")))

// The first 48 bytes of a register: 16 pixels.
constexpr __mmask64 PIXELS16 = (__mmask64(1) << 48) - 1;

// Lane j < 48 takes byte 3 (j / 3) + 2 - j mod 3: R, G, B to B, G, R.
RENDER_VBMI __m512i SwapOrder() noexcept
{
    alignas(64) BYTE order[64];
    for (int j = 0; j < 64; ++j) order[j] = BYTE(j < 48 ? 3 * (j / 3) + 2 - j % 3 : j);
    return _mm512_load_si512(order);
}

RENDER_VBMI WORD SwapVbmi(BYTE* out, const BYTE* rgb, WORD count) noexcept
{
    const __m512i order = SwapOrder();
    WORD i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m512i v = _mm512_maskz_loadu_epi8(PIXELS16, rgb + 3 * i);
        _mm512_mask_storeu_epi8(out + 3 * i, PIXELS16, _mm512_permutexvar_epi8(order, v));
    }
    return i;
}

// The byte masks that reorder 16 R, G, B pixels (three registers) to B, G, R:
// output register o, lane L takes input byte 3 (j / 3) + 2 - j mod 3 of
// j = 16 o + L when it lies in input register r.
struct SwapMasks {
    alignas(16) signed char m[3][3][16];
    constexpr SwapMasks() : m{}
    {
        for (int o = 0; o < 3; ++o)
            for (int r = 0; r < 3; ++r)
                for (int lane = 0; lane < 16; ++lane) {
                    const int j = 16 * o + lane, at = 3 * (j / 3) + 2 - j % 3 - 16 * r;
                    m[o][r][lane] = at >= 0 && at < 16 ? static_cast<signed char>(at) : -1;
                }
    }
};
constexpr SwapMasks SWAP_MASKS{};

// Sixteen pixels a turn, three registers in and three out; each output
// register gathers from the input registers it overlaps.
struct SwapSsse3Kernel {
    __m128i m00, m01, m10, m11, m12, m21, m22;
    __attribute__((target("ssse3"))) SwapSsse3Kernel() noexcept
    {
        auto load = [](int o, int r) {
            return _mm_load_si128(reinterpret_cast<const __m128i*>(SWAP_MASKS.m[o][r]));
        };
        m00 = load(0, 0), m01 = load(0, 1), m10 = load(1, 0), m11 = load(1, 1), m12 = load(1, 2);
        m21 = load(2, 1), m22 = load(2, 2);
    }
    __attribute__((target("ssse3"))) void operator()(const BYTE* in, __m128i& o0, __m128i& o1,
                                                     __m128i& o2) const noexcept
    {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 32));
        o0 = _mm_or_si128(_mm_shuffle_epi8(a, m00), _mm_shuffle_epi8(b, m01));
        o1 = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, m10), _mm_shuffle_epi8(b, m11)),
                          _mm_shuffle_epi8(c, m12));
        o2 = _mm_or_si128(_mm_shuffle_epi8(b, m21), _mm_shuffle_epi8(c, m22));
    }
};

__attribute__((target("ssse3"))) WORD SwapSsse3(BYTE* out, const BYTE* rgb, WORD count) noexcept
{
    const SwapSsse3Kernel swap;
    WORD i = 0;
    for (; i + 16 <= count; i += 16) {
        __m128i o0, o1, o2;
        swap(rgb + 3 * i, o0, o1, o2);
        BYTE* to = out + 3 * i;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), o0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16), o1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 32), o2);
    }
    return i;
}

// Sixteen pixels a turn: reordered as in SwapSsse3, then each byte scaled
// and, with dither, rounded to its multiple of 8; round[k] holds 8 - t of
// each byte of output register k (16 pixels are 48 bytes, the pattern's
// period).
__attribute__((target("ssse3"))) WORD HiPlainSsse3(BYTE* out, const BYTE* rgb, WORD count, const BYTE* round,
                                                   bool dither) noexcept
{
    const SwapSsse3Kernel swap;
    const __m128i low = _mm_set1_epi8(char(HI_LOW_BYTE)), factor = _mm_set1_epi16(short(HI_FACTOR)),
                  keep = _mm_set1_epi8(char(0xF8));
    __m128i up[3];
    for (int k = 0; k < 3; ++k) up[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(round + 16 * k));
    auto scale = [&](__m128i v, int k) {
        const __m128i lo = _mm_srli_epi16(_mm_mulhi_epu16(_mm_unpacklo_epi8(low, v), factor), HI_SHIFT);
        const __m128i hi = _mm_srli_epi16(_mm_mulhi_epu16(_mm_unpackhi_epi8(low, v), factor), HI_SHIFT);
        const __m128i h = _mm_packus_epi16(lo, hi);
        return dither ? _mm_and_si128(_mm_add_epi8(h, up[k]), keep) : h;
    };
    WORD i = 0;
    for (; i + 16 <= count; i += 16) {
        __m128i o0, o1, o2;
        swap(rgb + 3 * i, o0, o1, o2);
        BYTE* to = out + 3 * i;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), scale(o0, 0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16), scale(o1, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 32), scale(o2, 2));
    }
    return i;
}

// Eight pixels a turn of an RGB row straight to 5-5-5 words. Each pixel is
// spread into a 32-bit lane as blue, green, red; each byte's scale multiply
// gives M = ((v << 8 | 132) * 7967) >> 16, whose scaled value is M >> 5, and
// the five bits kept of that value raised by u (8 - t with dither, else 0)
// are ((M >> 5) + u) >> 3 = (M + 32 u) >> 8, the high byte of M + 32 u. Two
// multiply-adds weigh the fields into place (blue + 32 green, then + 1024
// red). The second load starts 4 bytes early so that it ends with the eighth
// pixel. raise holds 32 u for the 16-bit lanes of the low and high eight
// bytes of a register (two pixels each).
__attribute__((target("ssse3"))) WORD Hi555Ssse3(BYTE* out, const BYTE* rgb, WORD count,
                                                 const __m128i (&raise)[2]) noexcept
{
    const __m128i first = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    const __m128i second = _mm_setr_epi8(6, 5, 4, -1, 9, 8, 7, -1, 12, 11, 10, -1, 15, 14, 13, -1);
    const __m128i low = _mm_set1_epi8(char(HI_LOW_BYTE)), factor = _mm_set1_epi16(short(HI_FACTOR));
    const __m128i blueGreen = _mm_set1_epi32(0x00012001), redWeight = _mm_set1_epi32(0x04000001);
    auto words = [&](__m128i v) {
        const __m128i lo = _mm_srli_epi16(_mm_add_epi16(_mm_mulhi_epu16(_mm_unpacklo_epi8(low, v), factor), raise[0]), 8);
        const __m128i hi = _mm_srli_epi16(_mm_add_epi16(_mm_mulhi_epu16(_mm_unpackhi_epi8(low, v), factor), raise[1]), 8);
        return _mm_packus_epi16(lo, hi);
    };
    WORD i = 0;
    for (; i + 8 <= count; i += 8) {
        const BYTE* p = rgb + 3 * size_t(i);
        const __m128i a = words(_mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), first));
        const __m128i b = words(_mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8)), second));
        const __m128i wa = _mm_madd_epi16(_mm_maddubs_epi16(a, blueGreen), redWeight);
        const __m128i wb = _mm_madd_epi16(_mm_maddubs_epi16(b, blueGreen), redWeight);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * size_t(i)), _mm_packs_epi32(wa, wb));
    }
    return i;
}

RENDER_VBMI WORD HiPlainVbmi(BYTE* out, const BYTE* rgb, WORD count, const BYTE* round, bool dither) noexcept
{
    const __m512i order = SwapOrder();
    const __m512i low = _mm512_set1_epi8(char(HI_LOW_BYTE)), factor = _mm512_set1_epi16(short(HI_FACTOR)),
                  keep = _mm512_set1_epi8(char(0xF8));
    const __m512i up = _mm512_maskz_loadu_epi8(PIXELS16, round);
    WORD i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m512i v = _mm512_permutexvar_epi8(order, _mm512_maskz_loadu_epi8(PIXELS16, rgb + 3 * i));
        const __m512i lo = _mm512_srli_epi16(_mm512_mulhi_epu16(_mm512_unpacklo_epi8(low, v), factor), HI_SHIFT);
        const __m512i hi = _mm512_srli_epi16(_mm512_mulhi_epu16(_mm512_unpackhi_epi8(low, v), factor), HI_SHIFT);
        __m512i h = _mm512_packus_epi16(lo, hi);
        if (dither) h = _mm512_and_si512(_mm512_add_epi8(h, up), keep);
        _mm512_mask_storeu_epi8(out + 3 * i, PIXELS16, h);
    }
    return i;
}

// A 256-entry byte table in four registers.
struct LutVbmi {
    __m512i t0, t1, t2, t3;
    RENDER_VBMI explicit LutVbmi(const BYTE* table) noexcept
        : t0(_mm512_loadu_si512(table)), t1(_mm512_loadu_si512(table + 64)), t2(_mm512_loadu_si512(table + 128)),
          t3(_mm512_loadu_si512(table + 192))
    {
    }
};

// Every byte of v through the table: two two-register permutes cover
// entries 0-127 and 128-255, and the byte's top bit picks between them.
RENDER_VBMI inline __m512i LookUpVbmi(const LutVbmi& t, __m512i v) noexcept
{
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), _mm512_permutex2var_epi8(t.t0, v, t.t1),
                                  _mm512_permutex2var_epi8(t.t2, v, t.t3));
}

// The bytes of channel c among the 48 bytes of 16 pixels.
constexpr unsigned long long ChannelBytes(int c)
{
    unsigned long long bits = 0;
    for (int j = c; j < 48; j += 3) bits |= 1ull << j;
    return bits;
}
constexpr unsigned long long CHANNEL_BYTES[3] = {ChannelBytes(0), ChannelBytes(1), ChannelBytes(2)};

// Sixteen pixels a turn: reordered to B, G, R, each byte through the table
// of its channel and, with round given, rounded as in HiPlainVbmi.
RENDER_VBMI WORD TablesVbmi(BYTE* out, const BYTE* rgb, WORD count, const BYTE* red, const BYTE* green,
                            const BYTE* blue, const BYTE* round) noexcept
{
    const __m512i order = SwapOrder();
    const LutVbmi r(red), g(green), b(blue);
    const __mmask64 isGreen = __mmask64(CHANNEL_BYTES[1]), isRed = __mmask64(CHANNEL_BYTES[2]);
    const __m512i up = round ? _mm512_maskz_loadu_epi8(PIXELS16, round) : _mm512_setzero_si512();
    const __m512i keep = _mm512_set1_epi8(char(0xF8));
    WORD i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m512i v = _mm512_permutexvar_epi8(order, _mm512_maskz_loadu_epi8(PIXELS16, rgb + 3 * i));
        __m512i h = _mm512_mask_blend_epi8(isRed, _mm512_mask_blend_epi8(isGreen, LookUpVbmi(b, v), LookUpVbmi(g, v)),
                                           LookUpVbmi(r, v));
        if (round) h = _mm512_and_si512(_mm512_add_epi8(h, up), keep);
        _mm512_mask_storeu_epi8(out + 3 * i, PIXELS16, h);
    }
    return i;
}

// Sixty-four pixels a turn: each channel gathered from the three registers
// (two byte permutes), widened to 16 bits in two halves, levels and index as
// in CubeSsse3.
// Where lane L of channel c comes from among the 192 bytes of 64 pixels:
// byte 3 L + c of the first two registers, or of the third from byte 128 on.
struct CubeGather {
    alignas(64) BYTE firstTwo[3][64];
    alignas(64) BYTE third[3][64];
    unsigned long long fromThird[3];
    constexpr CubeGather() : firstTwo{}, third{}, fromThird{}
    {
        for (int c = 0; c < 3; ++c)
            for (int lane = 0; lane < 64; ++lane) {
                const int at = 3 * lane + c;
                firstTwo[c][lane] = BYTE(at & 127);
                third[c][lane] = BYTE(at >= 128 ? at - 128 : 0);
                if (at >= 128) fromThird[c] |= 1ull << lane;
            }
    }
};
constexpr CubeGather CUBE_GATHER{};

// The levels of one channel for pixels 0-31 and 32-63 of a turn.
RENDER_VBMI inline void CubeLevelsVbmi(__m512i a, __m512i b, __m512i c, __m512i first, __m512i rest,
                                       __mmask64 fromThird, __m512i offset, __m512i& low, __m512i& high) noexcept
{
    const __m512i kDiv = _mm512_set1_epi16(1286);
    const __m512i v = _mm512_mask_permutexvar_epi8(_mm512_permutex2var_epi8(a, first, b), fromThird, rest, c);
    low = _mm512_mulhi_epu16(_mm512_add_epi16(_mm512_cvtepu8_epi16(_mm512_castsi512_si256(v)), offset), kDiv);
    high = _mm512_mulhi_epu16(_mm512_add_epi16(_mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(v, 1)), offset), kDiv);
}

RENDER_VBMI WORD CubeVbmi(BYTE* out, const BYTE* rgb, WORD count, const BYTE* thresholds, WORD x) noexcept
{
    alignas(64) short offsets[32];
    for (int lane = 0; lane < 32; ++lane) offsets[lane] = short(51 - thresholds[(x + lane) & 7]);
    const __m512i offset = _mm512_load_si512(offsets),
                  k36 = _mm512_set1_epi16(36), k6 = _mm512_set1_epi16(6);
    __m512i first[3], rest[3];
    __mmask64 fromThird[3];
    for (int c = 0; c < 3; ++c) {
        first[c] = _mm512_load_si512(CUBE_GATHER.firstTwo[c]);
        rest[c] = _mm512_load_si512(CUBE_GATHER.third[c]);
        fromThird[c] = __mmask64(CUBE_GATHER.fromThird[c]);
    }
    WORD i = 0;
    for (; i + 64 <= count; i += 64) {
        const BYTE* p = rgb + 3 * size_t(i);
        const __m512i a = _mm512_loadu_si512(p), b = _mm512_loadu_si512(p + 64), c = _mm512_loadu_si512(p + 128);
        __m512i r0, r1, g0, g1, b0, b1;
        CubeLevelsVbmi(a, b, c, first[0], rest[0], fromThird[0], offset, r0, r1);
        CubeLevelsVbmi(a, b, c, first[1], rest[1], fromThird[1], offset, g0, g1);
        CubeLevelsVbmi(a, b, c, first[2], rest[2], fromThird[2], offset, b0, b1);
        const __m512i index0 = _mm512_add_epi16(_mm512_add_epi16(_mm512_mullo_epi16(r0, k36), _mm512_mullo_epi16(g0, k6)), b0);
        const __m512i index1 = _mm512_add_epi16(_mm512_add_epi16(_mm512_mullo_epi16(r1, k36), _mm512_mullo_epi16(g1, k6)), b1);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm512_cvtepi16_epi8(index0));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 32), _mm512_cvtepi16_epi8(index1));
    }
    return i;
}

// The byte masks that gather channel c of 16 R, G, B pixels from the three
// 16-byte registers holding them: lane L takes byte 3 L + c if it lies in
// register r, else nothing.
struct CubeMasks {
    alignas(16) signed char m[3][3][16];
    constexpr CubeMasks() : m{}
    {
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 3; ++r)
                for (int lane = 0; lane < 16; ++lane) {
                    const int at = 3 * lane + c - 16 * r;
                    m[c][r][lane] = at >= 0 && at < 16 ? static_cast<signed char>(at) : -1;
                }
    }
};
constexpr CubeMasks CUBE_MASKS{};

// Sixteen pixels a turn: the channels gathered into lanes, widened to 16
// bits, the dithered levels found by one multiply each and combined into the
// cube index 36 r + 6 g + b.
__attribute__((target("ssse3"))) WORD CubeSsse3(BYTE* out, const BYTE* rgb, WORD count, const BYTE* thresholds,
                                                WORD x) noexcept
{
    alignas(16) short offsets[8];
    for (int lane = 0; lane < 8; ++lane) offsets[lane] = short(51 - thresholds[(x + lane) & 7]);
    const __m128i offset = _mm_load_si128(reinterpret_cast<const __m128i*>(offsets));
    const __m128i zero = _mm_setzero_si128(), kDiv = _mm_set1_epi16(1286), k36 = _mm_set1_epi16(36),
                  k6 = _mm_set1_epi16(6);
    __m128i mask[3][3];
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) mask[c][r] = _mm_load_si128(reinterpret_cast<const __m128i*>(CUBE_MASKS.m[c][r]));
    WORD i = 0;
    for (; i + 16 <= count; i += 16) {
        const BYTE* p = rgb + 3 * i;
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
        __m128i level[3][2];
        for (int ch = 0; ch < 3; ++ch) {
            const __m128i v = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, mask[ch][0]), _mm_shuffle_epi8(b, mask[ch][1])),
                                           _mm_shuffle_epi8(c, mask[ch][2]));
            level[ch][0] = _mm_mulhi_epu16(_mm_add_epi16(_mm_unpacklo_epi8(v, zero), offset), kDiv);
            level[ch][1] = _mm_mulhi_epu16(_mm_add_epi16(_mm_unpackhi_epi8(v, zero), offset), kDiv);
        }
        const __m128i lo = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(level[0][0], k36), _mm_mullo_epi16(level[1][0], k6)),
                                         level[2][0]);
        const __m128i hi = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(level[0][1], k36), _mm_mullo_epi16(level[1][1], k6)),
                                         level[2][1]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
    }
    return i;
}

// The AVX2 forms take 32 pixels (96 bytes) a turn as two runs of 16, one in
// each 128-bit half, so that the 16-byte shuffles of the SSSE3 forms apply
// unchanged: register k holds bytes 16 k .. 16 k + 15 of the first run and
// of the second. LoadTurn and StoreTurn bring 96 bytes into that order and
// back.
#define RENDER_AVX2 __attribute__((target("avx2")))

struct Turn {
    __m256i r0, r1, r2;
};

RENDER_AVX2 inline Turn LoadTurn(const BYTE* p) noexcept
{
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 64));
    // Bytes 0-15 | 48-63, 16-31 | 64-79, 32-47 | 80-95.
    return {_mm256_blend_epi32(a, b, 0xF0), _mm256_permute2x128_si256(a, c, 0x21), _mm256_blend_epi32(b, c, 0xF0)};
}

RENDER_AVX2 inline void StoreTurn(BYTE* p, const Turn& t) noexcept
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_permute2x128_si256(t.r0, t.r1, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 32), _mm256_blend_epi32(t.r2, t.r0, 0xF0));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 64), _mm256_permute2x128_si256(t.r1, t.r2, 0x31));
}

RENDER_AVX2 inline __m256i Broadcast16(const void* p) noexcept
{
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(static_cast<const __m128i*>(p)));
}

// R, G, B to B, G, R in both runs: the shuffles of SwapSsse3Kernel.
struct SwapAvx2Kernel {
    __m256i m00, m01, m10, m11, m12, m21, m22;
    RENDER_AVX2 SwapAvx2Kernel() noexcept
        : m00(Broadcast16(SWAP_MASKS.m[0][0])), m01(Broadcast16(SWAP_MASKS.m[0][1])),
          m10(Broadcast16(SWAP_MASKS.m[1][0])), m11(Broadcast16(SWAP_MASKS.m[1][1])),
          m12(Broadcast16(SWAP_MASKS.m[1][2])), m21(Broadcast16(SWAP_MASKS.m[2][1])),
          m22(Broadcast16(SWAP_MASKS.m[2][2]))
    {
    }
    RENDER_AVX2 Turn operator()(const Turn& in) const noexcept
    {
        return {_mm256_or_si256(_mm256_shuffle_epi8(in.r0, m00), _mm256_shuffle_epi8(in.r1, m01)),
                _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(in.r0, m10), _mm256_shuffle_epi8(in.r1, m11)),
                                _mm256_shuffle_epi8(in.r2, m12)),
                _mm256_or_si256(_mm256_shuffle_epi8(in.r1, m21), _mm256_shuffle_epi8(in.r2, m22))};
    }
};

RENDER_AVX2 WORD SwapAvx2(BYTE* out, const BYTE* rgb, WORD count) noexcept
{
    const SwapAvx2Kernel swap;
    WORD i = 0;
    for (; i + 32 <= count; i += 32) StoreTurn(out + 3 * size_t(i), swap(LoadTurn(rgb + 3 * size_t(i))));
    return i;
}

// The plain scale of every byte, and with dither the rounding by up (8 - t
// of each byte's pixel).
RENDER_AVX2 inline __m256i HiScaleAvx2(__m256i v, __m256i up, bool dither) noexcept
{
    const __m256i low = _mm256_set1_epi8(char(HI_LOW_BYTE)), factor = _mm256_set1_epi16(short(HI_FACTOR));
    const __m256i lo = _mm256_srli_epi16(_mm256_mulhi_epu16(_mm256_unpacklo_epi8(low, v), factor), HI_SHIFT);
    const __m256i hi = _mm256_srli_epi16(_mm256_mulhi_epu16(_mm256_unpackhi_epi8(low, v), factor), HI_SHIFT);
    const __m256i h = _mm256_packus_epi16(lo, hi);
    return dither ? _mm256_and_si256(_mm256_add_epi8(h, up), _mm256_set1_epi8(char(0xF8))) : h;
}

// As HiPlainSsse3; the pattern repeats every 16 pixels, so register k of
// both runs takes round[16 k ..].
RENDER_AVX2 WORD HiPlainAvx2(BYTE* out, const BYTE* rgb, WORD count, const BYTE* round, bool dither) noexcept
{
    const SwapAvx2Kernel swap;
    const __m256i up0 = Broadcast16(round), up1 = Broadcast16(round + 16), up2 = Broadcast16(round + 32);
    WORD i = 0;
    for (; i + 32 <= count; i += 32) {
        const Turn t = swap(LoadTurn(rgb + 3 * size_t(i)));
        StoreTurn(out + 3 * size_t(i),
                  {HiScaleAvx2(t.r0, up0, dither), HiScaleAvx2(t.r1, up1, dither), HiScaleAvx2(t.r2, up2, dither)});
    }
    return i;
}

// As Hi555Ssse3 with sixteen pixels a turn: the halves of one register take
// pixels 0-3 | 8-11, of the other 4-7 | 12-15, so that the in-lane narrowing
// leaves the words in order. The high halves load 4 bytes early.
RENDER_AVX2 inline __m256i Hi555WordsAvx2(__m256i v, __m256i raiseLow, __m256i raiseHigh) noexcept
{
    const __m256i spread = _mm256_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1,   //
                                            6, 5, 4, -1, 9, 8, 7, -1, 12, 11, 10, -1, 15, 14, 13, -1);
    const __m256i low = _mm256_set1_epi8(char(HI_LOW_BYTE)), factor = _mm256_set1_epi16(short(HI_FACTOR));
    const __m256i blueGreen = _mm256_set1_epi32(0x00012001), redWeight = _mm256_set1_epi32(0x04000001);
    v = _mm256_shuffle_epi8(v, spread);
    const __m256i lo = _mm256_mulhi_epu16(_mm256_unpacklo_epi8(low, v), factor);
    const __m256i hi = _mm256_mulhi_epu16(_mm256_unpackhi_epi8(low, v), factor);
    const __m256i fields = _mm256_packus_epi16(_mm256_srli_epi16(_mm256_add_epi16(lo, raiseLow), 8),
                                               _mm256_srli_epi16(_mm256_add_epi16(hi, raiseHigh), 8));
    return _mm256_madd_epi16(_mm256_maddubs_epi16(fields, blueGreen), redWeight);
}

RENDER_AVX2 inline __m256i LoadPair(const BYTE* low, const BYTE* high) noexcept
{
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
}

RENDER_AVX2 WORD Hi555Avx2(BYTE* out, const BYTE* rgb, WORD count, const __m128i (&raise)[2]) noexcept
{
    const __m256i raiseLow = _mm256_broadcastsi128_si256(raise[0]), raiseHigh = _mm256_broadcastsi128_si256(raise[1]);
    WORD i = 0;
    for (; i + 16 <= count; i += 16) {
        const BYTE* p = rgb + 3 * size_t(i);
        const __m256i a = Hi555WordsAvx2(LoadPair(p, p + 20), raiseLow, raiseHigh);
        const __m256i b = Hi555WordsAvx2(LoadPair(p + 12, p + 32), raiseLow, raiseHigh);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * size_t(i)), _mm256_packus_epi32(a, b));
    }
    return i;
}

// The byte masks that gather channel c of pixels 8 h .. 8 h + 7 of a run of
// 16 R, G, B pixels straight into 16-bit lanes (high bytes 0): lane L takes
// byte 3 (8 h + L) + c if it lies in the run's 16-byte register r. Pixels
// 0-7 lie in registers 0 and 1, pixels 8-15 in 1 and 2.
struct CubeWordMasks {
    alignas(16) signed char m[3][2][3][16];
    constexpr CubeWordMasks() : m{}
    {
        for (int c = 0; c < 3; ++c)
            for (int h = 0; h < 2; ++h)
                for (int r = 0; r < 3; ++r)
                    for (int lane = 0; lane < 8; ++lane) {
                        const int at = 3 * (8 * h + lane) + c - 16 * r;
                        m[c][h][r][2 * lane] = at >= 0 && at < 16 ? static_cast<signed char>(at) : -1;
                        m[c][h][r][2 * lane + 1] = -1;
                    }
    }
};
constexpr CubeWordMasks CUBE_WORD_MASKS{};

// As CubeSsse3 for both runs at once, each channel gathered straight into
// 16-bit lanes: pixels 0-7 of each run in one register, 8-15 in another.
// The in-lane narrowing keeps each run in its half, so the indices come out
// in pixel order; 16-bit lane L of every register holds a pixel L, 8 + L,
// 16 + L or 24 + L columns into the turn, so one set of offsets serves all.
RENDER_AVX2 WORD CubeAvx2(BYTE* out, const BYTE* rgb, WORD count, const BYTE* thresholds, WORD x) noexcept
{
    alignas(16) short offsets[8];
    for (int lane = 0; lane < 8; ++lane) offsets[lane] = short(51 - thresholds[(x + lane) & 7]);
    const __m256i offset = Broadcast16(offsets);
    const __m256i kDiv = _mm256_set1_epi16(1286);
    // 36 r + 6 g as one multiply-add of the byte pair (r, g).
    const __m256i k36k6 = _mm256_set1_epi16(short(6 << 8 | 36));
    __m256i mask[3][2][2];
    for (int c = 0; c < 3; ++c)
        for (int h = 0; h < 2; ++h)
            for (int k = 0; k < 2; ++k) mask[c][h][k] = Broadcast16(CUBE_WORD_MASKS.m[c][h][h + k]);
    WORD i = 0;
    for (; i + 32 <= count; i += 32) {
        const Turn t = LoadTurn(rgb + 3 * size_t(i));
        const __m256i reg[3] = {t.r0, t.r1, t.r2};
        __m256i level[3][2];
        for (int ch = 0; ch < 3; ++ch)
            for (int h = 0; h < 2; ++h) {
                const __m256i v = _mm256_or_si256(_mm256_shuffle_epi8(reg[h], mask[ch][h][0]),
                                                  _mm256_shuffle_epi8(reg[h + 1], mask[ch][h][1]));
                level[ch][h] = _mm256_mulhi_epu16(_mm256_add_epi16(v, offset), kDiv);
            }
        __m256i index[2];
        for (int h = 0; h < 2; ++h) {
            const __m256i redGreen = _mm256_or_si256(level[0][h], _mm256_slli_epi16(level[1][h], 8));
            index[h] = _mm256_add_epi16(_mm256_maddubs_epi16(redGreen, k36k6), level[2][h]);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_packus_epi16(index[0], index[1]));
    }
    return i;
}

#endif

// The plain forms, for the rest of a row.
void SwapPlain(BYTE* out, const BYTE* rgb, WORD count) noexcept
{
    for (WORD i = 0; i < count; ++i, rgb += 3, out += 3) {
        const BYTE r = rgb[0], g = rgb[1], b = rgb[2];
        out[0] = b;
        out[1] = g;
        out[2] = r;
    }
}

inline BYTE CubeLevel(BYTE v, BYTE offset) noexcept
{
    return BYTE(((v + offset) * 1286) >> 16);
}

}  // namespace

void RenderFastLimit(RenderFastLevel level) noexcept
{
    g_limit.store(level, std::memory_order_relaxed);
}

void RenderSwapRow(BYTE* out, const BYTE* rgb, WORD count) noexcept
{
    WORD done = 0;
#ifdef RENDER_X86_ROWS
    if (HasVbmi()) done = SwapVbmi(out, rgb, count);
    else if (HasAvx2()) done = SwapAvx2(out, rgb, count);
    if (count - done >= 16 && HasSsse3())
        done = WORD(done + SwapSsse3(out + 3 * size_t(done), rgb + 3 * size_t(done), WORD(count - done)));
#endif
    SwapPlain(out + 3 * done, rgb + 3 * done, WORD(count - done));
}

bool RenderHiTablesPlain(const DisplayTables& t) noexcept
{
    static const auto plain = [] {
        struct Scale {
            BYTE v[256];
        } s{};
        for (int v = 0; v < 256; ++v) s.v[v] = HiScale(BYTE(v));
        return s;
    }();
    return std::memcmp(t.hiRed, plain.v, 256) == 0 && std::memcmp(t.hiGreen, plain.v, 256) == 0 &&
           std::memcmp(t.hiBlue, plain.v, 256) == 0;
}

void RenderHiPlainRow(BYTE* out, const BYTE* rgb, WORD count, const BYTE* thresholds, WORD x,
                      bool dither) noexcept
{
    // Byte j of the row belongs to pixel j / 3, whose cell is (x + j / 3) mod 4.
    // For thresholds 1..8 a dithered value h is (h + 8 - t) with its low
    // three bits cleared, which the shuffling form uses.
    BYTE pattern[48], round[48];
    [[maybe_unused]] bool rounding = true;
    for (int k = 0; k < 4; ++k) rounding = rounding && thresholds[k] >= 1 && thresholds[k] <= 8;
    for (int p = 0; p < 16; ++p) {
        const BYTE t = thresholds[(x + p) & 3];
        pattern[3 * p] = pattern[3 * p + 1] = pattern[3 * p + 2] = t;
        round[3 * p] = round[3 * p + 1] = round[3 * p + 2] = BYTE(8 - t);
    }
    WORD done = 0;
#ifdef RENDER_X86_ROWS
    if (rounding || !dither) {
        if (HasVbmi()) done = HiPlainVbmi(out, rgb, count, round, dither);
        else if (HasAvx2()) done = HiPlainAvx2(out, rgb, count, round, dither);
        // The pattern repeats every 16 pixels, so the rest starts on it again.
        if (count - done >= 16 && HasSsse3())
            done = WORD(done + HiPlainSsse3(out + 3 * size_t(done), rgb + 3 * size_t(done), WORD(count - done), round,
                                            dither));
    }
#endif
    const BYTE* p = rgb + 3 * size_t(done);
    BYTE* o = out + 3 * size_t(done);
    for (WORD i = done; i < count; ++i, p += 3, o += 3) {
        const BYTE v[3] = {p[2], p[1], p[0]};
        for (int c = 0; c < 3; ++c) {
            const BYTE h = HiScale(v[c]);
            o[c] = dither ? HiDither(h, pattern[(3 * size_t(i) + c) % 48]) : h;
        }
    }
}

void RenderHiPlain555Row(BYTE* out, const BYTE* rgb, WORD count, const BYTE* thresholds, WORD x,
                         bool dither) noexcept
{
    WORD done = 0;
#ifdef RENDER_X86_ROWS
    // The raise of four pixels, 32 (8 - t) with dither or 0, in the 16-bit
    // lanes of their three bytes; the shuffling forms hold four pixels a
    // 16-byte lane, two in its low eight bytes and two in its high eight.
    bool rounding = true;
    for (int k = 0; k < 4; ++k) rounding = rounding && thresholds[k] >= 1 && thresholds[k] <= 8;
    if (rounding || !dither) {
        alignas(16) short lanes[2][8]{};
        for (int p = 0; p < 4; ++p)
            for (int c = 0; c < 3; ++c) lanes[p / 2][4 * (p % 2) + c] = dither ? short(32 * (8 - thresholds[(x + p) & 3])) : 0;
        const __m128i raise[2] = {_mm_load_si128(reinterpret_cast<const __m128i*>(lanes[0])),
                                  _mm_load_si128(reinterpret_cast<const __m128i*>(lanes[1]))};
        if (HasAvx2()) done = Hi555Avx2(out, rgb, count, raise);
        // Both forms go a multiple of 4 pixels, so the raise stays in step.
        if (HasSsse3()) done = WORD(done + Hi555Ssse3(out + 2 * size_t(done), rgb + 3 * size_t(done), WORD(count - done), raise));
    }
#endif
    const BYTE* p = rgb + 3 * size_t(done);
    BYTE* o = out + 2 * size_t(done);
    for (WORD i = done; i < count; ++i, p += 3, o += 2) {
        BYTE v[3];
        for (int c = 0; c < 3; ++c) {
            const BYTE h = HiScale(p[c]);
            v[c] = BYTE((dither ? HiDither(h, thresholds[(x + i) & 3]) : h) >> 3);
        }
        const WORD w = WORD(v[0] << 10 | v[1] << 5 | v[2]);
        o[0] = BYTE(w);
        o[1] = BYTE(w >> 8);
    }
}

void RenderTablesRow(BYTE* out, const BYTE* rgb, WORD count, const BYTE* red, const BYTE* green,
                     const BYTE* blue) noexcept
{
    WORD done = 0;
#ifdef RENDER_X86_ROWS
    if (HasVbmi()) done = TablesVbmi(out, rgb, count, red, green, blue, nullptr);
#endif
    RenderGammaRow(out + 3 * size_t(done), rgb + 3 * size_t(done), WORD(count - done), false, red, green, blue);
}

void RenderHiDitherTablesBuild(HiDitherTables& out, const DisplayTables& t) noexcept
{
    std::memcpy(out.plain[0], t.hiBlue, 256);
    std::memcpy(out.plain[1], t.hiGreen, 256);
    std::memcpy(out.plain[2], t.hiRed, 256);
    out.bounded = true;
    for (const auto& table : out.plain)
        for (BYTE v : table) out.bounded = out.bounded && v <= 248;
    for (int th = 0; th < 9; ++th)
        for (int v = 0; v < 256; ++v) {
            out.blue[th][v] = HiDither(t.hiBlue[v], BYTE(th));
            out.green[th][v] = HiDither(t.hiGreen[v], BYTE(th));
            out.red[th][v] = HiDither(t.hiRed[v], BYTE(th));
        }
}

void RenderHiTableRow(BYTE* out, const BYTE* source, WORD count, bool gray, const HiDitherTables& tables,
                      const BYTE* thresholds, WORD x) noexcept
{
    // A low-three-bits value never reaches a threshold above 7, as with 8.
    const BYTE* blue[4];
    const BYTE* green[4];
    const BYTE* red[4];
    for (int k = 0; k < 4; ++k) {
        const int th = thresholds[(x + k) & 3] < 8 ? thresholds[(x + k) & 3] : 8;
        blue[k] = tables.blue[th], green[k] = tables.green[th], red[k] = tables.red[th];
    }
    WORD done = 0;
#ifdef RENDER_X86_ROWS
    // The tables and the rounding form of the dither, for thresholds 1..8.
    bool rounding = !gray && tables.bounded && HasVbmi();
    for (int k = 0; k < 4; ++k) rounding = rounding && thresholds[k] >= 1 && thresholds[k] <= 8;
    if (rounding) {
        BYTE round[48];
        for (int p = 0; p < 16; ++p) round[3 * p] = round[3 * p + 1] = round[3 * p + 2] = BYTE(8 - thresholds[(x + p) & 3]);
        done = TablesVbmi(out, source, count, tables.plain[2], tables.plain[1], tables.plain[0], round);
        out += 3 * size_t(done);
        source += 3 * size_t(done);
    }
#endif
    if (gray) {
        for (WORD i = 0; i < count; ++i, out += 3) {
            const BYTE v = source[i];
            const int k = i & 3;
            out[0] = blue[k][v];
            out[1] = green[k][v];
            out[2] = red[k][v];
        }
        return;
    }
    WORD i = done;
    for (; i + 4 <= count; i += 4, out += 12, source += 12)
        for (int k = 0; k < 4; ++k) {
            out[3 * k] = blue[k][source[3 * k + 2]];
            out[3 * k + 1] = green[k][source[3 * k + 1]];
            out[3 * k + 2] = red[k][source[3 * k]];
        }
    for (int k = 0; i < count; ++i, ++k, out += 3, source += 3) {
        out[0] = blue[k][source[2]];
        out[1] = green[k][source[1]];
        out[2] = red[k][source[0]];
    }
}

bool RenderCubeTablesStandard(const DisplayTables& t) noexcept
{
    static const auto standard = [] {
        struct Cube {
            BYTE level[256], remainder[256];
        } c{};
        for (int v = 0; v < 256; ++v) c.level[v] = BYTE(v / 51), c.remainder[v] = BYTE(v % 51);
        return c;
    }();
    for (int k = 0; k < 6; ++k)
        if (t.redMultiplier[k] != 36 * k || t.greenMultiplier[k] != 6 * k || t.blueMultiplier[k] != k) return false;
    for (BYTE th : t.cubeThresholds)
        if (th > 51) return false;
    const BYTE* pairs[3][2] = {{t.redLevel, t.redRemainder}, {t.greenLevel, t.greenRemainder},
                               {t.blueLevel, t.blueRemainder}};
    for (const auto& p : pairs)
        if (std::memcmp(p[0], standard.level, 256) != 0 || std::memcmp(p[1], standard.remainder, 256) != 0)
            return false;
    return true;
}

void RenderCubeFastRow(BYTE* out, const BYTE* rgb, WORD count, const BYTE* thresholds, WORD x) noexcept
{
    WORD done = 0;
#ifdef RENDER_X86_ROWS
    if (HasVbmi()) done = CubeVbmi(out, rgb, count, thresholds, x);
    else if (HasAvx2()) done = CubeAvx2(out, rgb, count, thresholds, x);
    if (count - done >= 16 && HasSsse3()) done = WORD(done + CubeSsse3(out + done, rgb + 3 * size_t(done), WORD(count - done), thresholds,
                                                  WORD(x + done)));
#endif
    for (WORD i = done; i < count; ++i) {
        const BYTE offset = BYTE(51 - thresholds[(x + i) & 7]);
        const BYTE* p = rgb + 3 * size_t(i);
        out[i] = BYTE(36 * CubeLevel(p[0], offset) + 6 * CubeLevel(p[1], offset) + CubeLevel(p[2], offset));
    }
}

void RenderCubeIndexedFastRow(BYTE* out, const BYTE* indices, WORD count, const BYTE* entries,
                              const BYTE* thresholds, WORD x) noexcept
{
    // The entries of a run of pixels, then the run as an RGB row.
    constexpr WORD RUN = 256;
    BYTE rgb[3 * RUN];
    for (WORD i = 0; i < count; i += RUN) {
        const WORD n = std::min<WORD>(RUN, WORD(count - i));
        for (WORD k = 0; k < n; ++k) std::memcpy(rgb + 3 * k, entries + 3 * size_t(indices[i + k]), 3);
        RenderCubeFastRow(out + i, rgb, n, thresholds, WORD(x + i));
    }
}

}  // namespace fotrel
