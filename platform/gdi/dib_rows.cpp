// Whole-row DIB conversions: 24-bit pixels to 5-5-5 words, 16-bit pixels to
// 5-5-5 words and 8-bit indices through device tables. Where the processor
// offers byte shuffles the rows go 16, 32 or 64 bytes at a time (SSSE3, AVX2,
// AVX-512 with byte permutes, each chosen at run time and compiled for its
// own functions only); the plain loops give the same bytes.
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
// The wide forms pass registers only between functions of their own target.
#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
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
    // Eight look-ups a turn with their loads and stores independent of each other.
    for (; i + 8 <= count; i += 8) {
        const BYTE a = table[src[i]], b = table[src[i + 1]], c = table[src[i + 2]], d = table[src[i + 3]];
        const BYTE e = table[src[i + 4]], f = table[src[i + 5]], g = table[src[i + 6]], h = table[src[i + 7]];
        dst[i] = a, dst[i + 1] = b, dst[i + 2] = c, dst[i + 3] = d;
        dst[i + 4] = e, dst[i + 5] = f, dst[i + 6] = g, dst[i + 7] = h;
    }
    for (; i < count; ++i) dst[i] = table[src[i]];
}

#ifdef GDI_X86_ROWS

bool HasSsse3() noexcept
{
    static const bool yes = __builtin_cpu_supports("ssse3");
    return yes && g_limit.load(std::memory_order_relaxed) != DibRowsLevel::Plain;
}

bool HasAvx2() noexcept
{
    static const bool yes = __builtin_cpu_supports("avx2");
    const DibRowsLevel level = g_limit.load(std::memory_order_relaxed);
    return yes && (level == DibRowsLevel::Widest || level == DibRowsLevel::Avx2);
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

#define GDI_AVX2 __attribute__((target("avx2")))

// Two 16-byte loads as the halves of one register.
GDI_AVX2 inline __m256i LoadHalves(const BYTE* low, const BYTE* high) noexcept
{
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
}

// Four pixels in each half, spread into 32-bit lanes 0x00RRGGBB, to 5-5-5
// values; the pixels start at byte 0 of the low half and byte 4 of the high.
GDI_AVX2 inline __m256i Pack555Avx2(__m256i v) noexcept
{
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,   //
                                            4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1);
    const __m256i five = _mm256_set1_epi8(0x1F);
    const __m256i blueGreen = _mm256_set1_epi32(0x00012001);   // bytes 1, 32, 1, 0
    const __m256i redWeight = _mm256_set1_epi32(0x04000001);   // words 1, 1024
    const __m256i fields = _mm256_and_si256(_mm256_srli_epi16(_mm256_shuffle_epi8(v, spread), 3), five);
    return _mm256_madd_epi16(_mm256_maddubs_epi16(fields, blueGreen), redWeight);
}

// Sixteen pixels a turn: the fields cut to five bits (a 16-bit shift by 3,
// then a byte mask), weighed into place by two multiply-adds (blue + 32
// green, then + 1024 red) and the lanes narrowed to words. The high halves
// load 4 bytes early, so that no load reaches past the 16 pixels.
GDI_AVX2 size_t Bgr24ToRgb555Avx2(BYTE* dst, const BYTE* src, size_t count) noexcept
{
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const BYTE* s = src + 3 * i;
        // Halves: pixels 0-3 | 8-11 and 4-7 | 12-15, so that the in-lane
        // narrowing leaves the words in pixel order.
        const __m256i a = Pack555Avx2(LoadHalves(s, s + 20)), b = Pack555Avx2(LoadHalves(s + 12, s + 32));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 2 * i), _mm256_packus_epi32(a, b));
    }
    return i;
}

// Thirty-two words a turn, the top bit of each cleared.
GDI_AVX2 size_t Rgb555CopyAvx2(BYTE* dst, const BYTE* src, size_t count) noexcept
{
    const __m256i keep = _mm256_set1_epi16(0x7FFF);
    size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 2 * i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 2 * i + 32));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 2 * i), _mm256_and_si256(a, keep));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 2 * i + 32), _mm256_and_si256(b, keep));
    }
    return i;
}

// Every byte of a register through a 256-entry table held as sixteen
// 16-entry pieces, without blends. A byte shuffle looks up the low four bits
// and gives 0 where the index byte's top bit is set. For piece k of the
// lower half the index is raised by 16 (7 - k) with saturation: its low bits
// stay, and its top bit is clear exactly when the index's high four bits h
// are k or less. So the shuffles of the lower half give nonzero only for
// h <= k, and with piece k stored as T(k) ^ T(k + 1) (piece 7 as T(7): the
// folded form DibByteTablePrepare makes) their exclusive or telescopes to
// T(h) for h < 8 and to 0 for h >= 8. The upper
// half does the same with the index's top bit flipped, which brings h >= 8
// to 0..7 and sends h < 8 past every piece.
GDI_AVX2 inline __m256i LookUpAvx2(const BYTE* folded, __m256i v) noexcept
{
    auto piece = [folded](int k) noexcept { return reinterpret_cast<const __m128i*>(folded + 16 * k); };
    const __m256i step = _mm256_set1_epi8(16);
    __m256i low = v, high = _mm256_xor_si256(v, _mm256_set1_epi8(char(0x80)));
    __m256i r = _mm256_xor_si256(_mm256_shuffle_epi8(_mm256_broadcastsi128_si256(_mm_load_si128(piece(7))), low),
                                 _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(_mm_load_si128(piece(15))), high));
#pragma GCC unroll 7
    for (int k = 6; k >= 0; --k) {
        low = _mm256_adds_epu8(low, step);
        high = _mm256_adds_epu8(high, step);
        const __m256i a = _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(_mm_load_si128(piece(k))), low);
        const __m256i b = _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(_mm_load_si128(piece(8 + k))), high);
        r = _mm256_xor_si256(r, _mm256_xor_si256(a, b));
    }
    return r;
}

// Thirty-two indices a turn through the table in registers.
GDI_AVX2 size_t IndexToBytesAvx2(BYTE* dst, const BYTE* src, size_t count, const BYTE* folded) noexcept
{
    size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        const __m256i idx = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), LookUpAvx2(folded, idx));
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
    if (HasAvx2()) done += Bgr24ToRgb555Avx2(dst + 2 * done, src + 3 * done, count - done);
    if (HasSsse3()) done += Bgr24ToRgb555Ssse3(dst + 2 * done, src + 3 * done, count - done);
#endif
    Bgr24ToRgb555Plain(dst + 2 * done, src + 3 * done, count - done);
}

void DibByteTablePrepare(DibByteTable& out, const BYTE* table) noexcept
{
    std::memcpy(out.bytes, table, 256);
    out.identity = true;
    for (int k = 0; k < 256; ++k) out.identity = out.identity && table[k] == k;
    for (int k = 0; k < 16; ++k)
        for (int j = 0; j < 16; ++j)
            out.folded[16 * k + j] = BYTE(table[16 * k + j] ^ (k % 8 == 7 ? 0 : table[16 * (k + 1) + j]));
}

void DibRowIndexToBytes(BYTE* dst, const BYTE* src, size_t count, const DibByteTable& table) noexcept
{
    if (table.identity) {
        std::memmove(dst, src, count);
        return;
    }
    size_t done = 0;
#ifdef GDI_X86_ROWS
    if (HasVbmi()) done = IndexToBytesVbmi(dst, src, count, table.bytes);
    if (HasAvx2()) done += IndexToBytesAvx2(dst + done, src + done, count - done, table.folded);
#endif
    IndexToBytesPlain(dst + done, src + done, count - done, table.bytes);
}

void DibRowRgb555Copy(BYTE* dst, const BYTE* src, size_t count) noexcept
{
    size_t i = 0;
#ifdef GDI_X86_ROWS
    if (HasAvx2()) i = Rgb555CopyAvx2(dst, src, count);
    // Sixteen words a turn; SSE2 is every x86-64 processor's.
    if (g_limit.load(std::memory_order_relaxed) != DibRowsLevel::Plain) {
        const __m128i keep = _mm_set1_epi16(0x7FFF);
        for (; i + 16 <= count; i += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * i + 16));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * i), _mm_and_si128(a, keep));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * i + 16), _mm_and_si128(b, keep));
        }
    }
#endif
    for (; i < count; ++i) {
        WORD w;
        std::memcpy(&w, src + 2 * i, 2);
        w &= 0x7FFF;
        std::memcpy(dst + 2 * i, &w, 2);
    }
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
