// The helpers the TARGA, BMP, EPS, PCX and GIF modules share: palettes from
// file bytes and back, the writers' common start and the display's size.
#include "format_io.h"

namespace fotrel {

// Converts palettes between file bytes and GDI handles, gathers and checks what a writer needs to
// know of its document, measures the display, and reorders 24-bit pixels. The pixel functions
// choose vector kernels by what the processor supports; each kernel returns how many pixels it
// finished, and a scalar loop completes the rest, so any count works. The shuffle masks are built
// at compile time. On other processors plain loops give the same bytes.
HPALETTE FormatPaletteFromBytes(const BYTE* bytes, WORD count, WORD stride, bool bgr, WORD padTo) noexcept
{
    const WORD n = std::max(count, padTo);
    // The limit holds after padding: count 16 with padTo 256 gives 256 entries, the last 240 of
    // them black.
    if (n == 0 || n > 256) return HPALETTE{};
    // LOGPALETTE already contains one entry, so n more leave room to spare. The block is only
    // scratch space and goes at the end of the scope, after CreatePalette has built its own
    // object.
    FormatBlock block(DWORD(sizeof(LOGPALETTE)) + DWORD(n) * sizeof(PALETTEENTRY), GMEM_MOVEABLE | GMEM_ZEROINIT);
    if (!block.Get()) return HPALETTE{};
    auto* log = reinterpret_cast<LOGPALETTE*>(block.Get());
    log->palVersion = 0x300;
    log->palNumEntries = n;
    for (WORD i = 0; i < n; ++i) {
        if (i >= count) {
            log->palPalEntry[i] = PALETTEENTRY{0, 0, 0, 0};
            continue;
        }
        const BYTE* p = bytes + size_t(i) * stride;
        log->palPalEntry[i] = bgr ? PALETTEENTRY{p[2], p[1], p[0], 0} : PALETTEENTRY{p[0], p[1], p[2], 0};
    }
    return CreatePalette(log);
}

void FormatPaletteColours(HPALETTE palette, WORD count, BYTE (*rgb)[3]) noexcept
{
    // Zeroed first because GetPaletteEntries fills only the entries that exist; the others stay
    // black.
    PALETTEENTRY entries[256] = {};
    // Triples past the 256th are left untouched in the caller's array.
    count = std::min<WORD>(count, 256);
    if (!palette) {
        for (WORD i = 0; i < count; ++i) rgb[i][0] = rgb[i][1] = rgb[i][2] = BYTE(i);
        return;
    }
    GetPaletteEntries(palette, 0, count, entries);
    for (WORD i = 0; i < count; ++i) {
        rgb[i][0] = entries[i].peRed;
        rgb[i][1] = entries[i].peGreen;
        rgb[i][2] = entries[i].peBlue;
    }
}

int16_t WriterBegin(HFILE file, int16_t document, const SaveRequest* request, WriterDoc& doc) noexcept
{
    if (!request) return ERR_INVALID_PARAMETER;
    if (file == HFILE_ERROR || file == HFILE(0) || document < 1) return ERR_INVALID_HANDLE;
    // From here on a failure leaves doc reset or partly filled, so it may be used only after a
    // return of 0.
    doc = WriterDoc{};
    doc.xDpi = DocGetInfo(document, DI_X_RESOLUTION);
    doc.yDpi = DocGetInfo(document, DI_Y_RESOLUTION);
    DocScope d(document);
    if (!d) return ERR_INVALID_HANDLE;
    doc.image = d->image;
    if (doc.image < 1 || BufGetHeader(doc.image, reinterpret_cast<WORD*>(&doc.header)) < 0)
        return ERR_INVALID_HANDLE;
    doc.type = ImageTypeEffective(d->imageType, d->subtype);
    doc.palette = d->palette;
    const WORD bits = doc.header.bitsPerPixel;
    // Depth and type must agree both ways: 24 bits only with IMAGE_RGB, 8 bits only with the other
    // types. Empty images are refused too.
    if (doc.header.width == 0 || doc.header.height == 0 || (bits != 8 && bits != 24) ||
        (bits == 24) != (doc.type == IMAGE_RGB))
        return ERR_FORMAT_UNSUPPORTED;
    return 0;
}

void DisplaySize(WORD& width, WORD& height) noexcept
{
    // The fallback is set first and each dimension is replaced on its own, only by a positive
    // answer.
    width = 640;
    height = 480;
    if (const HDC ic = CreateIC("DISPLAY", nullptr, nullptr, nullptr)) {
        const int16_t w = GetDeviceCaps(ic, HORZRES), h = GetDeviceCaps(ic, VERTRES);
        if (w > 0) width = WORD(w);
        if (h > 0) height = WORD(h);
        DeleteDC(ic);
    }
}

}  // namespace fotrel

// ---------------------------------------------------------------------------
// The byte order of 24-bit pixels, sixteen pixels at a time where the
// processor has byte shuffles.

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace fotrel {

namespace {

// Output register o, lane L takes input byte 3 (j / 3) + 2 - j mod 3 of
// j = 16 o + L when it lies in input register r; -1 gives 0.
struct SwapMasks {
    // Indexed by output register, input register, lane. The alignment is required by
    // _mm_load_si128.
    alignas(16) signed char m[3][3][16];
    constexpr SwapMasks() : m{}
    {
        for (int o = 0; o < 3; ++o)
            for (int r = 0; r < 3; ++r)
                for (int lane = 0; lane < 16; ++lane) {
                    // Triples straddle registers: output byte 15 takes input byte 3 * 5 + 2 - 0 =
                    // 17, so m[0][1][15] is 1 and m[0][0][15] is -1.
                    const int j = 16 * o + lane, at = 3 * (j / 3) + 2 - j % 3 - 16 * r;
                    m[o][r][lane] = at >= 0 && at < 16 ? static_cast<signed char>(at) : -1;
                }
    }
};
constexpr SwapMasks SWAP_MASKS{};

// May run only where SSSE3 is present, which FormatSwapRgb checks. It handles whole groups of 16
// and returns a multiple of 16.
__attribute__((target("ssse3"))) size_t SwapSsse3(BYTE* dst, const BYTE* src, size_t count) noexcept
{
    auto mask = [](int o, int r) { return _mm_load_si128(reinterpret_cast<const __m128i*>(SWAP_MASKS.m[o][r])); };
    // Masks (0, 2) and (2, 0) are left out because they select nothing: the first output register
    // reaches only to input byte 17, and the last starts from byte 30.
    const __m128i m00 = mask(0, 0), m01 = mask(0, 1), m10 = mask(1, 0), m11 = mask(1, 1), m12 = mask(1, 2),
                  m21 = mask(2, 1), m22 = mask(2, 2);
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        // All 48 input bytes are loaded before the first store, which is what lets dst and src be
        // the same row.
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * i + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * i + 32));
        const __m128i o0 = _mm_or_si128(_mm_shuffle_epi8(a, m00), _mm_shuffle_epi8(b, m01));
        const __m128i o1 =
            _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, m10), _mm_shuffle_epi8(b, m11)), _mm_shuffle_epi8(c, m12));
        const __m128i o2 = _mm_or_si128(_mm_shuffle_epi8(b, m21), _mm_shuffle_epi8(c, m22));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * i), o0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * i + 16), o1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * i + 32), o2);
    }
    return i;
}

// Output register o, lane L is byte j = 16 o + L of 16 R, G, B triples:
// plane j mod 3 gives its byte j / 3; the other two planes give 0.
struct InterleaveMasks {
    alignas(16) signed char m[3][3][16];
    constexpr InterleaveMasks() : m{}
    {
        for (int o = 0; o < 3; ++o)
            for (int c = 0; c < 3; ++c)
                for (int lane = 0; lane < 16; ++lane) {
                    const int j = 16 * o + lane;
                    // Byte 16, lane 0 of output register 1, has 16 mod 3 = 1 and 16 / 3 = 5, so it
                    // is green[5]. The -1 in the other two masks gives zeros, and the planes can
                    // be joined with OR.
                    m[o][c][lane] = j % 3 == c ? static_cast<signed char>(j / 3) : -1;
                }
    }
};
constexpr InterleaveMasks INTERLEAVE_MASKS{};

__attribute__((target("ssse3"))) size_t InterleaveSsse3(BYTE* dst, const BYTE* red, const BYTE* green,
                                                        const BYTE* blue, size_t count) noexcept
{
    __m128i m[3][3];
    // All nine masks are needed here, since every output register holds bytes of all three planes.
    for (int o = 0; o < 3; ++o)
        for (int c = 0; c < 3; ++c)
            m[o][c] = _mm_load_si128(reinterpret_cast<const __m128i*>(INTERLEAVE_MASKS.m[o][c]));
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(red + i));
        const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(green + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blue + i));
        for (int o = 0; o < 3; ++o) {
            const __m128i v = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(r, m[o][0]), _mm_shuffle_epi8(g, m[o][1])),
                                           _mm_shuffle_epi8(b, m[o][2]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * i + 16 * o), v);
        }
    }
    return i;
}

// The same for 64 triples with two byte permutes an output register: R and
// G from one two-register permute, B laid over its lanes.
struct WideInterleaveMasks {
    alignas(64) BYTE redGreen[3][64];
    alignas(64) BYTE blue[3][64];
    uint64_t blueLanes[3];
    constexpr WideInterleaveMasks() : redGreen{}, blue{}, blueLanes{}
    {
        for (int o = 0; o < 3; ++o)
            for (int lane = 0; lane < 64; ++lane) {
                const int j = 64 * o + lane, pixel = j / 3;
                // In the two-register permute, indices 0 to 63 pick from red and 64 to 127 from
                // green. Byte 64 belongs to pixel 21 and is green, so its index is 85. Blue lanes
                // get a red byte for the moment, which the second permute replaces.
                redGreen[o][lane] = BYTE(j % 3 == 1 ? 64 + pixel : pixel);
                blue[o][lane] = BYTE(pixel);
                // One bit per lane; for the first register these are lanes 2, 5, 8 and so on up to
                // 62.
                if (j % 3 == 2) blueLanes[o] |= uint64_t(1) << lane;
            }
    }
};
constexpr WideInterleaveMasks WIDE_INTERLEAVE_MASKS{};

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) size_t InterleaveAvx512(BYTE* dst, const BYTE* red,
                                                                               const BYTE* green,
                                                                               const BYTE* blue,
                                                                               size_t count) noexcept
{
    const WideInterleaveMasks& w = WIDE_INTERLEAVE_MASKS;
    __m512i rg[3], b[3];
    for (int o = 0; o < 3; ++o) {
        rg[o] = _mm512_load_si512(w.redGreen[o]);
        b[o] = _mm512_load_si512(w.blue[o]);
    }
    // The first pixels one by one up to where the output is 64-byte aligned
    // (3 i steps through every remainder); then whole lines of 64 bytes go
    // out with streaming stores, which do not first read what they replace.
    size_t i = 0;
    // The streaming stores below fault on an unaligned address. As 3 and 64 share no factor, at
    // most 63 pixels pass before the output is aligned.
    while (i < count && (reinterpret_cast<uintptr_t>(dst + 3 * i) & 63) != 0) {
        dst[3 * i] = red[i];
        dst[3 * i + 1] = green[i];
        dst[3 * i + 2] = blue[i];
        ++i;
    }
    // Each round writes 192 bytes, three full lines, so the alignment reached above holds
    // throughout.
    for (; i + 64 <= count; i += 64) {
        const __m512i r = _mm512_loadu_si512(red + i), g = _mm512_loadu_si512(green + i),
                      bl = _mm512_loadu_si512(blue + i);
        for (int o = 0; o < 3; ++o) {
            // Lanes whose mask bit is clear keep the red and green result; the set ones take blue.
            const __m512i v = _mm512_mask_permutexvar_epi8(_mm512_permutex2var_epi8(r, rg[o], g),
                                                           __mmask64(w.blueLanes[o]), b[o], bl);
            _mm512_stream_si512(reinterpret_cast<__m512i*>(dst + 3 * i + 64 * o), v);
        }
    }
    // Streaming stores are weakly ordered; the fence makes them visible before any later store,
    // such as a flag telling another thread that the row is ready.
    _mm_sfence();
    return i;
}

}  // namespace

void FormatInterleaveRgb(BYTE* dst, const BYTE* red, const BYTE* green, const BYTE* blue, size_t count) noexcept
{
    // The processor is asked once, on the first call, and the answer is kept.
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    static const bool vbmi = __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512bw");
    size_t done = vbmi ? InterleaveAvx512(dst, red, green, blue, count) : 0;
    // Continues where the wide kernel stopped. With 150 pixels and an aligned dst, that kernel
    // does 128, this one 16 and the loop the last 6.
    if (ssse3) done += InterleaveSsse3(dst + 3 * done, red + done, green + done, blue + done, count - done);
    for (size_t i = done; i < count; ++i) {
        dst[3 * i] = red[i];
        dst[3 * i + 1] = green[i];
        dst[3 * i + 2] = blue[i];
    }
}

void FormatSwapRgb(BYTE* dst, const BYTE* src, size_t count) noexcept
{
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    size_t i = ssse3 ? SwapSsse3(dst, src, count) : 0;
    for (; i < count; ++i) {
        // The whole triple is read before any byte is written, so swapping in place works here as
        // well.
        const BYTE a = src[3 * i], b = src[3 * i + 1], c = src[3 * i + 2];
        dst[3 * i] = c;
        dst[3 * i + 1] = b;
        dst[3 * i + 2] = a;
    }
}

}  // namespace fotrel

#else

namespace fotrel {

void FormatSwapRgb(BYTE* dst, const BYTE* src, size_t count) noexcept
{
    for (size_t i = 0; i < count; ++i) {
        // As in the vector build, the copies a, b and c keep an in-place swap correct.
        const BYTE a = src[3 * i], b = src[3 * i + 1], c = src[3 * i + 2];
        dst[3 * i] = c;
        dst[3 * i + 1] = b;
        dst[3 * i + 2] = a;
    }
}

// dst needs room for 3 * count bytes and must not overlap the planes, since writing a triple could
// overwrite plane bytes not yet read.
void FormatInterleaveRgb(BYTE* dst, const BYTE* red, const BYTE* green, const BYTE* blue, size_t count) noexcept
{
    for (size_t i = 0; i < count; ++i) {
        dst[3 * i] = red[i];
        dst[3 * i + 1] = green[i];
        dst[3 * i + 2] = blue[i];
    }
}

}  // namespace fotrel

#endif
