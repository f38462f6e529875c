// Whole-row DIB conversions: 24-bit pixels to 5-5-5 words and 8-bit indices
// through device tables. Where the processor offers byte shuffles the rows
// go 16 or 64 bytes at a time; the plain loops give the same bytes.
#include "dib_rows.h"

#include <atomic>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// GCC's AVX-512 headers make their "undefined" registers from themselves,
// which its check for uninitialised use reports wherever they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#define GDI_X86_ROWS 1
#endif

namespace gdi {

namespace {

std::atomic<DibRowsLevel> g_limit{DibRowsLevel::Widest};

inline WORD Pack555(const BYTE* bgr) noexcept
{
    return WORD((bgr[2] >> 3) << 10 | (bgr[1] >> 3) << 5 | (bgr[0] >> 3));
}

void Bgr24ToRgb555Plain(BYTE* dst, const BYTE* src, size_t count) noexcept
{
    for (size_t i = 0; i < count; ++i, src += 3, dst += 2) {
        const WORD w = Pack555(src);
        dst[0] = BYTE(w);
        dst[1] = BYTE(w >> 8);
    }
}

void IndexToBytesPlain(BYTE* dst, const BYTE* src, size_t count, const BYTE* table) noexcept
{
    size_t i = 0;
    // Eight pixels a word: one load and one store for eight look-ups.
    for (; i + 8 <= count; i += 8) {
        uint64_t v;
        std::memcpy(&v, src + i, 8);
        uint64_t out = 0;
        for (int k = 0; k < 8; ++k) out |= uint64_t(table[(v >> (8 * k)) & 255]) << (8 * k);
        std::memcpy(dst + i, &out, 8);
    }
    for (; i < count; ++i) dst[i] = table[src[i]];
}

#ifdef GDI_X86_ROWS

bool HasSsse3() noexcept
{
    static const bool yes = __builtin_cpu_supports("ssse3");
    return yes && g_limit.load(std::memory_order_relaxed) != DibRowsLevel::Plain;
}

bool HasVbmi() noexcept
{
    static const bool yes = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vbmi");
    return yes && g_limit.load(std::memory_order_relaxed) == DibRowsLevel::Widest;
}

// Eight pixels a turn: two loads of four pixels each spread into 32-bit
// lanes 0x00RRGGBB, then the three fields shifted into place and packed to
// words. Each load reads 16 bytes for 12, so the loop stops 10 pixels short.
__attribute__((target("ssse3"))) size_t Bgr24ToRgb555Ssse3(BYTE* dst, const BYTE* src, size_t count) noexcept
{
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i maskB = _mm_set1_epi32(0x1F), maskG = _mm_set1_epi32(0x3E0), maskR = _mm_set1_epi32(0x7C00);
    size_t i = 0;
    for (; i + 10 <= count; i += 8) {
        const BYTE* s = src + 3 * i;
        const __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)), spread);
        const __m128i b = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 12)), spread);
        auto pack = [&](__m128i v) {
            return _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_srli_epi32(v, 3), maskB),
                                             _mm_and_si128(_mm_srli_epi32(v, 6), maskG)),
                                _mm_and_si128(_mm_srli_epi32(v, 9), maskR));
        };
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * i), _mm_packs_epi32(pack(a), pack(b)));
    }
    return i;
}

// Lane L of 32 bits takes pixel L's blue, green and red and byte 63, which
// lies past the 48 bytes loaded and is always 0.
struct Spread {
    alignas(64) BYTE bytes[64];
    constexpr Spread() : bytes{}
    {
        for (int lane = 0; lane < 16; ++lane) {
            for (int k = 0; k < 3; ++k) bytes[4 * lane + k] = BYTE(3 * lane + k);
            bytes[4 * lane + 3] = 63;
        }
    }
};
constexpr Spread SPREAD{};

// Sixteen pixels a turn: 48 bytes spread into 32-bit lanes 0x00RRGGBB by one
// byte permute, the fields shifted into place and the lanes narrowed to words.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) size_t Bgr24ToRgb555Vbmi(BYTE* dst, const BYTE* src,
                                                                                size_t count) noexcept
{
    const __m512i spread = _mm512_load_si512(SPREAD.bytes);
    const __m512i maskB = _mm512_set1_epi32(0x1F), maskG = _mm512_set1_epi32(0x3E0),
                  maskR = _mm512_set1_epi32(0x7C00);
    const __mmask64 pixels = (__mmask64(1) << 48) - 1;
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m512i v = _mm512_permutexvar_epi8(spread, _mm512_maskz_loadu_epi8(pixels, src + 3 * i));
        // a | (b & mask) in one ternary-logic step (0xF8: A or (B and C)).
        const __m512i bg = _mm512_ternarylogic_epi32(_mm512_and_si512(_mm512_srli_epi32(v, 3), maskB),
                                                     _mm512_srli_epi32(v, 6), maskG, 0xF8);
        const __m512i w = _mm512_ternarylogic_epi32(bg, _mm512_srli_epi32(v, 9), maskR, 0xF8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 2 * i), _mm512_cvtepi32_epi16(w));
    }
    return i;
}

// Sixty-four indices a turn: two two-register byte permutes cover entries
// 0-127 and 128-255, and the index's top bit picks between them.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) size_t IndexToBytesVbmi(BYTE* dst, const BYTE* src,
                                                                              size_t count,
                                                                              const BYTE* table) noexcept
{
    const __m512i t0 = _mm512_loadu_si512(table), t1 = _mm512_loadu_si512(table + 64),
                  t2 = _mm512_loadu_si512(table + 128), t3 = _mm512_loadu_si512(table + 192);
    size_t i = 0;
    for (; i + 64 <= count; i += 64) {
        const __m512i idx = _mm512_loadu_si512(src + i);
        const __m512i low = _mm512_permutex2var_epi8(t0, idx, t1);
        const __m512i high = _mm512_permutex2var_epi8(t2, idx, t3);
        _mm512_storeu_si512(dst + i, _mm512_mask_blend_epi8(_mm512_movepi8_mask(idx), low, high));
    }
    return i;
}

#endif

}  // namespace

void DibRowsLimit(DibRowsLevel level) noexcept
{
    g_limit.store(level, std::memory_order_relaxed);
}

void DibRowBgr24ToRgb555(BYTE* dst, const BYTE* src, size_t count) noexcept
{
    size_t done = 0;
#ifdef GDI_X86_ROWS
    if (HasVbmi()) done = Bgr24ToRgb555Vbmi(dst, src, count);
    if (HasSsse3()) done += Bgr24ToRgb555Ssse3(dst + 2 * done, src + 3 * done, count - done);
#endif
    Bgr24ToRgb555Plain(dst + 2 * done, src + 3 * done, count - done);
}

void DibRowIndexToBytes(BYTE* dst, const BYTE* src, size_t count, const BYTE* table) noexcept
{
    size_t done = 0;
#ifdef GDI_X86_ROWS
    if (HasVbmi()) done = IndexToBytesVbmi(dst, src, count, table);
#endif
    IndexToBytesPlain(dst + done, src + done, count - done, table);
}

void DibRowIndexToWords(BYTE* dst, const BYTE* src, size_t count, const WORD* table) noexcept
{
    for (size_t i = 0; i < count; ++i, dst += 2) {
        const WORD w = table[src[i]];
        dst[0] = BYTE(w);
        dst[1] = BYTE(w >> 8);
    }
}

void DibRowIndexToBgr24(BYTE* dst, const BYTE* src, size_t count, const DWORD* table) noexcept
{
    for (size_t i = 0; i < count; ++i, dst += 3) {
        const DWORD v = table[src[i]];
        dst[0] = BYTE(v >> 16);
        dst[1] = BYTE(v >> 8);
        dst[2] = BYTE(v);
    }
}

}  // namespace gdi
