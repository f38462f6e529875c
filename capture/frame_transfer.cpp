// The frame sender: one frame of a FrameView into the image editor as a new
// untitled image through the helper-program protocol, and the widening of
// 5-5-5 frames to 24 bits that the sender and the clipboard copy share.
#include <algorithm>
#include <cstring>

#include "capture.h"
#include "editor/document/document.h"
#include "plugins/common/common.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define SUITE_XFER_VECTOR 1
#else
#define SUITE_XFER_VECTOR 0
#endif

namespace filmgrab {
namespace {

using namespace plugcommon;

DWORD PaddedRow(uint64_t width, WORD bits) noexcept
{
    return DWORD((width * bits + 31) / 32 * 4);
}

bool SixteenBit(const FrameView& v) noexcept
{
    return v.frameDepth == 15 || v.frameDepth == 16 || v.header.biBitCount == 16;
}

// Dots per inch of the frame; the editor screen's when the header has none.
int16_t FrameResolution(HWND editor, LONG pelsPerMeter) noexcept
{
    const int64_t dpi = pelsPerMeter > 0 ? int64_t(pelsPerMeter) * 254 / 10000 : 0;
    if (dpi >= 1 && dpi <= 32767) return int16_t(dpi);
    const HDC dc = GetDC(editor);
    const int16_t logPixels = dc ? GetDeviceCaps(dc, LOGPIXELSX) : int16_t(0);
    if (dc) ReleaseDC(editor, dc);
    return logPixels;
}

// B, G, R of every 5-5-5 word in the low three bytes.
const uint32_t* Wide555() noexcept
{
    static const auto table = [] {
        static uint32_t t[32768];
        for (uint32_t w = 0; w < 32768; ++w)
            t[w] = ((w << 3) & 0xF8) | ((w << 6) & 0xF800) | ((w << 9) & 0xF80000);
        return t;
    }();
    return table;
}

// One row of 5-5-5 words widened to B, G, R bytes through the word table.
// Each pixel is stored as four bytes whose last one the next pixel
// overwrites; the row's last pixel gets its three bytes alone.
void WidenRowScalar(const BYTE* in, BYTE* out, LONG width) noexcept
{
    if (width <= 0) return;
    const uint32_t* table = Wide555();
    LONG x = 0;
    for (; x + 1 < width; ++x) {
        uint16_t w;
        std::memcpy(&w, in + 2 * x, 2);
        std::memcpy(out + 3 * x, &table[w & 0x7FFF], 4);
    }
    uint16_t w;
    std::memcpy(&w, in + 2 * x, 2);
    const uint32_t v = table[w & 0x7FFF];
    out[3 * x] = BYTE(v);
    out[3 * x + 1] = BYTE(v >> 8);
    out[3 * x + 2] = BYTE(v >> 16);
}

#if SUITE_XFER_VECTOR
// Sixteen pixels at a time: the three channels are cut out of the words,
// packed to bytes and interleaved into 48 bytes by three shuffles each; the
// last pixels of a row take the scalar path, so nothing is read or written
// past the row.
__attribute__((target("ssse3"))) void WidenRowSsse3(const BYTE* in, BYTE* out, LONG width) noexcept
{
    const __m128i mask = _mm_set1_epi16(0xF8);
    // Output byte i of each 16-byte store takes channel i % 3 of pixel i / 3,
    // counted from the store's first byte (0, 16 or 32 of the 48).
    static const auto SHUFFLES = [] {
        struct Table {
            int8_t m[3][3][16];   // [store][channel][byte]
        } t{};
        for (int store = 0; store < 3; ++store)
            for (int channel = 0; channel < 3; ++channel)
                for (int i = 0; i < 16; ++i) {
                    const int j = store * 16 + i;
                    t.m[store][channel][i] = j % 3 == channel ? int8_t(j / 3) : int8_t(-128);
                }
        return t;
    }();
    LONG x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m128i w0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * x));
        const __m128i w1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * x + 16));
        const __m128i b = _mm_packus_epi16(_mm_and_si128(_mm_slli_epi16(w0, 3), mask),
                                           _mm_and_si128(_mm_slli_epi16(w1, 3), mask));
        const __m128i g = _mm_packus_epi16(_mm_and_si128(_mm_srli_epi16(w0, 2), mask),
                                           _mm_and_si128(_mm_srli_epi16(w1, 2), mask));
        const __m128i r = _mm_packus_epi16(_mm_and_si128(_mm_srli_epi16(w0, 7), mask),
                                           _mm_and_si128(_mm_srli_epi16(w1, 7), mask));
        for (int store = 0; store < 3; ++store) {
            const auto* m = SHUFFLES.m[store];
            const __m128i v = _mm_or_si128(
                _mm_or_si128(_mm_shuffle_epi8(b, _mm_loadu_si128(reinterpret_cast<const __m128i*>(m[0]))),
                             _mm_shuffle_epi8(g, _mm_loadu_si128(reinterpret_cast<const __m128i*>(m[1])))),
                _mm_shuffle_epi8(r, _mm_loadu_si128(reinterpret_cast<const __m128i*>(m[2]))));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * x + 16 * store), v);
        }
    }
    WidenRowScalar(in + 2 * x, out + 3 * x, width - x);
}
#endif

using WidenRow = void (*)(const BYTE*, BYTE*, LONG) noexcept;

// The fastest row widening this processor runs; the scalar one when asked.
bool& VectorAllowed() noexcept
{
    static bool allowed = true;
    return allowed;
}

WidenRow ChooseWidenRow() noexcept
{
#if SUITE_XFER_VECTOR
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3 && VectorAllowed()) return WidenRowSsse3;
#endif
    return WidenRowScalar;
}

}  // namespace

bool CapXferVectorWidening(bool allowed) noexcept
{
    const bool was = VectorAllowed();
    VectorAllowed() = allowed;
    return was;
}

HGLOBAL CapXferRgb555To24(FrameView* view) noexcept
{
    if (!view || !view->frameBits) return HGLOBAL{};
    const LONG width = view->header.biWidth;
    const LONG height = view->header.biHeight < 0 ? -view->header.biHeight : view->header.biHeight;
    if (width <= 0 || height <= 0) return HGLOBAL{};
    const DWORD outRow = PaddedRow(uint64_t(width), 24), inRow = PaddedRow(uint64_t(width), 16);
    const uint64_t bytes = uint64_t(outRow) * uint64_t(height);
    if (bytes > 0x7FFFFFFF) return HGLOBAL{};
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, DWORD(bytes));
    BYTE* out = block ? static_cast<BYTE*>(GlobalLock(block)) : nullptr;
    if (!out) {
        if (block) GlobalFree(block);
        return HGLOBAL{};
    }
    const BYTE* in = view->frameBits;
    const WidenRow widen = ChooseWidenRow();
    const DWORD pad = outRow - DWORD(width) * 3;
    for (LONG y = 0; y < height; ++y) {
        BYTE* d = out + size_t(y) * outRow;
        widen(in + size_t(y) * inRow, d, width);
        if (pad) std::memset(d + size_t(width) * 3, 0, pad);
    }
    view->frameBits = out;   // the block stays locked while the record points into it
    return block;
}

int16_t CapXferSendFrame(HWND editor, FrameView* view, const BYTE* step) noexcept
{
    if (!view || !view->frameBits) return 0;
    BITMAPINFOHEADER& h = view->header;
    // The header is put back exactly as it was, whatever the frame's size.
    const WORD savedBits = h.biBitCount;
    const DWORD savedSize = h.biSizeImage;
    BYTE* const savedFrame = view->frameBits;
    HGLOBAL converted{};
    const auto restore = [&] {
        if (!converted) return;
        h.biBitCount = savedBits;
        h.biSizeImage = savedSize;
        view->frameBits = savedFrame;
        GlobalUnlock(converted);
        GlobalFree(converted);
        converted = HGLOBAL{};
    };
    if (SixteenBit(*view)) {
        converted = CapXferRgb555To24(view);
        if (!converted) {
            view->frameBits = savedFrame;
            return 0;
        }
        h.biBitCount = 24;
        h.biSizeImage = PaddedRow(uint64_t(h.biWidth), 24) * DWORD(h.biHeight < 0 ? -h.biHeight : h.biHeight);
    }
    const WORD bits = h.biBitCount;
    const int16_t width = int16_t(h.biWidth);
    const int16_t height = int16_t(h.biHeight < 0 ? -h.biHeight : h.biHeight);
    if ((bits != 8 && bits != 24) || width <= 0 || height <= 0) {
        restore();
        return 1;
    }
    int16_t image = HostReqCreateImage(editor, int16_t(bits), width, height);
    if (image < 0 || image == 0) {
        restore();
        return 1;
    }
    const WORD cursor = HostReqRowsBegin(editor, image, 0);
    if (!cursor) {
        HostReqDiscardImage(editor, image);
        restore();
        return 1;
    }
    BYTE** table = HostReqRowTable(editor, image, cursor);
    // Stored rows run bottom-up, or top-down when the height is negative.
    const bool topDown = h.biHeight < 0;
    const std::ptrdiff_t stride = std::ptrdiff_t(PaddedRow(uint64_t(width), bits)) * (topDown ? -1 : 1);
    const BYTE* row = view->frameBits + (topDown ? -stride * (height - 1) : 0);
    for (int16_t i = int16_t(height - 1); i >= 0; --i, row += stride) {
        if (HostReqProgressStep(editor, WORD(height - i))) {
            HostReqRowsEnd(editor, cursor);
            HostReqDiscardImage(editor, image);
            restore();
            return -1;
        }
        BYTE* target = table ? table[i] : HostReqRowAt(editor, cursor, i);
        if (!target) break;
        if (bits == 8) {
            std::memcpy(target, row, size_t(width));
        } else {
            for (int16_t x = 0; x < width; ++x) {
                target[3 * x] = row[3 * x + 2];
                target[3 * x + 1] = row[3 * x + 1];
                target[3 * x + 2] = row[3 * x];
            }
        }
    }
    HostReqRowsEnd(editor, cursor);
    const int16_t resolution = FrameResolution(editor, h.biXPelsPerMeter);
    if (step) {
        image = HostReqPostProcess(editor, image, step);
        if (!image) {
            restore();
            return 1;
        }
    }
    HPALETTE palette{};
    bool made = false;
    if (bits == 8) {
        if (view->palette) palette = CreatePalette(view->palette);
        made = bool(palette);
        if (!made) palette = HPALETTE(GetStockObject(DEFAULT_PALETTE).value);
    }
    const WORD type = bits == 24 ? WORD(fotrel::IMAGE_RGB) : WORD(fotrel::IMAGE_INDEXED);
    const PlugProgram before = PlugGetProgram();
    PlugSetProgram(PlugProgram::FilmGrab);
    HostReqFinishImage(editor, image, resolution, MAKELONG(WORD(palette), type));
    PlugSetProgram(before);
    if (made) DeleteObject(palette);
    restore();
    return 1;
}

}  // namespace filmgrab
