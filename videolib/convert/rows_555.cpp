// 24-bit rows to 5-5-5 words: a plain loop, and where the processor has
// AVX-512 byte permutes, 32 pixels a turn with the row's tail under masks,
// so that no byte before or past the row is read or written.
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

// Up to 32 pixels: the 96 bytes (or fewer, masked) taken from two registers
// by two-register byte permutes into words, the fields cut and shifted in
// place with 16-bit shifts, merged by ternary logic (0xF8: a | (b & c)).
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void RowWide(BYTE* dst, const BYTE* src,
                                                                   size_t count) noexcept
{
    const __m512i gatherBg = _mm512_load_si512(GATHERS.blueGreen);
    const __m512i gatherR = _mm512_load_si512(GATHERS.red);
    const __m512i maskB = _mm512_set1_epi16(0x001F), maskG = _mm512_set1_epi16(0x03E0),
                  maskR = _mm512_set1_epi16(0x7C00);
    constexpr __mmask64 EVEN = 0x5555555555555555ull;
    while (count) {
        const size_t n = count < 32 ? count : 32;
        const size_t in = 3 * n, out = 2 * n;
        const __mmask64 low = in >= 64 ? ~__mmask64(0) : (__mmask64(1) << in) - 1;
        const __mmask64 high = in > 64 ? (__mmask64(1) << (in - 64)) - 1 : 0;
        const __m512i a = _mm512_maskz_loadu_epi8(low, src);
        const __m512i b = _mm512_maskz_loadu_epi8(high, src + 64);
        const __m512i bg = _mm512_permutex2var_epi8(a, gatherBg, b);
        const __m512i r = _mm512_maskz_permutex2var_epi8(EVEN, a, gatherR, b);
        const __m512i blue = _mm512_and_si512(_mm512_srli_epi16(bg, 3), maskB);
        const __m512i blueGreen = _mm512_ternarylogic_epi32(blue, _mm512_srli_epi16(bg, 6), maskG, 0xF8);
        const __m512i word = _mm512_ternarylogic_epi32(blueGreen, _mm512_slli_epi16(r, 7), maskR, 0xF8);
        const __mmask64 store = out >= 64 ? ~__mmask64(0) : (__mmask64(1) << out) - 1;
        _mm512_mask_storeu_epi8(dst, store, word);
        src += in;
        dst += out;
        count -= n;
    }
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

void RowsUsePlainOnly(bool plain) noexcept { g_plainOnly.store(plain, std::memory_order_relaxed); }

}  // namespace fgconv
