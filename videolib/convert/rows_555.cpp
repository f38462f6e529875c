// 24-bit rows to 5-5-5 words: a plain loop, and where the processor has
// AVX-512 byte permutes, 32 pixels a turn with the row's tail under masks,
// so that no byte past the row is read or written.
#include "rows_555.h"

#include <atomic>

#include "frame.h"

#if defined(__x86_64__)
#include <immintrin.h>
#if defined(__GNUC__)
// The wide form passes registers only between functions of its own target.
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
#define FGCONV_WIDE_ROWS 1
#endif

namespace fgconv {
namespace {

std::atomic<bool> g_plainOnly{false};

void RowPlain(BYTE* dst, const BYTE* src, size_t count) noexcept
{
    for (size_t i = 0; i < count; ++i, src += 3, dst += 2) WriteWord(dst, Pack555(src[0], src[1], src[2]));
}

#ifdef FGCONV_WIDE_ROWS

bool HasWide() noexcept
{
    static const bool yes = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vbmi");
    return yes && !g_plainOnly.load(std::memory_order_relaxed);
}

// Byte k of word i of the two gathers: blue and green of pixel i into one
// word (blue low), red of pixel i into the low byte of another.
struct Gathers {
    alignas(64) BYTE blueGreen[64];
    alignas(64) BYTE red[64];
    constexpr Gathers() : blueGreen{}, red{}
    {
        for (int i = 0; i < 32; ++i) {
            blueGreen[2 * i] = BYTE(3 * i);
            blueGreen[2 * i + 1] = BYTE(3 * i + 1);
            red[2 * i] = BYTE(3 * i + 2);
        }
    }
};
constexpr Gathers GATHERS{};

// The fields of 32 pixels: blue and green of pixel i gathered into word i of
// one register (blue low), red into the low byte of word i of another, by
// two-register byte permutes over the 96 bytes; the fields cut and shifted
// in place by 16-bit shifts and merged by ternary logic (0xF8: a | (b & c)).
struct Wide555 {
    __m512i gatherBg, gatherR, maskB, maskG, maskR;
};

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline __m512i Pack32(const Wide555& k, __m512i a,
                                                                             __m512i b) noexcept
{
    constexpr __mmask64 EVEN = 0x5555555555555555ull;
    const __m512i bg = _mm512_permutex2var_epi8(a, k.gatherBg, b);
    const __m512i r = _mm512_maskz_permutex2var_epi8(EVEN, a, k.gatherR, b);
    const __m512i blue = _mm512_and_si512(_mm512_srli_epi16(bg, 3), k.maskB);
    const __m512i blueGreen = _mm512_ternarylogic_epi32(blue, _mm512_srli_epi16(bg, 6), k.maskG, 0xF8);
    return _mm512_ternarylogic_epi32(blueGreen, _mm512_slli_epi16(r, 7), k.maskR, 0xF8);
}

// Whole blocks of 32 pixels load exactly their 96 bytes (64 and 32) and
// store their 64; the last block of fewer pixels goes under masks.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void RowWide(BYTE* dst, const BYTE* src,
                                                                    size_t count) noexcept
{
    const Wide555 k{_mm512_load_si512(GATHERS.blueGreen), _mm512_load_si512(GATHERS.red),
                    _mm512_set1_epi16(0x001F), _mm512_set1_epi16(0x03E0), _mm512_set1_epi16(0x7C00)};
    for (; count >= 32; count -= 32, src += 96, dst += 64) {
        const __m512i a = _mm512_loadu_si512(src);
        const __m512i b =
            _mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 64)));
        _mm512_storeu_si512(dst, Pack32(k, a, b));
    }
    if (!count) return;
    const size_t in = 3 * count, out = 2 * count;
    const __mmask64 low = in >= 64 ? ~__mmask64(0) : (__mmask64(1) << in) - 1;
    const __mmask64 high = in > 64 ? (__mmask64(1) << (in - 64)) - 1 : 0;
    const __m512i a = _mm512_maskz_loadu_epi8(low, src);
    const __m512i b = _mm512_maskz_loadu_epi8(high, src + 64);
    _mm512_mask_storeu_epi8(dst, (__mmask64(1) << out) - 1, Pack32(k, a, b));
}

#endif

}  // namespace

void RowBgr24To555(BYTE* dst, const BYTE* src, size_t count) noexcept
{
#ifdef FGCONV_WIDE_ROWS
    if (HasWide()) {
        RowWide(dst, src, count);
        return;
    }
#endif
    RowPlain(dst, src, count);
}

void RowsUsePlainOnly(bool plain) noexcept
{
    g_plainOnly.store(plain, std::memory_order_relaxed);
}

}  // namespace fgconv
