// The renderers' row conversions for the common cases: byte shuffles,
// byte permutes and 16-bit arithmetic on 16 or 64 pixels at a time where the
// processor has them, and plain loops for the rest of a row and for other
// processors. The arithmetic stands for the standard tables exactly, for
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
    else if (HasSsse3()) done = SwapSsse3(out, rgb, count);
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
        else if (HasSsse3()) done = HiPlainSsse3(out, rgb, count, round, dither);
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
