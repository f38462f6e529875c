// Frame operations: nearest-neighbour resampling, cropping and conversion
// between 24-, 16- and 8-bit frames.
#include <cstring>

#include "conv_library.h"
#include "rows_555.h"

namespace fgconv {
namespace {

// Bytes per pixel of a FGRESAMPLE or FGCROP code; 0 for another code.
int CodeBytes(int16_t code) noexcept
{
    return code >= CONV_BPP_8 && code <= CONV_BPP_24 ? code : 0;
}

}  // namespace

int16_t FGRESAMPLE(int16_t code, const BYTE* srcBits, int16_t srcWidth, int16_t srcHeight, BYTE* dstBits,
                   int16_t dstWidth, int16_t dstHeight) noexcept
{
    const int p = CodeBytes(code);
    if (!p) return 0;
    // The steps divide by the destination's size, and an empty source has
    // no pixel to take: nothing is written for either.
    if (srcWidth < 1 || srcHeight < 1 || dstWidth < 1 || dstHeight < 1 || !srcBits || !dstBits) return 0;
    // 8.8 fixed-point steps; the products are taken in 64 bits, which keeps
    // every size exact where 32-bit accumulators would wrap.
    const uint64_t sx = uint64_t(srcWidth) * 256 / uint64_t(dstWidth);
    const uint64_t sy = uint64_t(srcHeight) * 256 / uint64_t(dstHeight);
    const size_t srcRow = FrameRowBytes(srcWidth, p), dstRow = FrameRowBytes(dstWidth, p);
    uint64_t rowAcc = 0;
    for (int r = 0; r < dstHeight; ++r, rowAcc += sy) {
        const BYTE* s = srcBits + size_t(rowAcc >> 8) * srcRow;
        BYTE* d = dstBits + size_t(r) * dstRow;
        if (sx == 256) {
            std::memcpy(d, s, size_t(dstWidth) * size_t(p));
            continue;
        }
        uint64_t colAcc = 0;
        for (int c = 0; c < dstWidth; ++c, colAcc += sx, d += p) {
            const BYTE* from = s + size_t(colAcc >> 8) * size_t(p);
            d[0] = from[0];
            if (p > 1) d[1] = from[1];
            if (p > 2) d[2] = from[2];
        }
    }
    return 1;
}

int16_t FGCROP(int16_t code, const BYTE* srcBits, int16_t srcWidth, int16_t srcHeight, BYTE* dstBits,
               int16_t x, int16_t y, int16_t width, int16_t height) noexcept
{
    const int p = CodeBytes(code);
    if (!p) return 0;
    // The rectangle must lie inside the source; otherwise nothing is written.
    if (x < 0 || y < 0 || width < 1 || height < 1 || int(x) + width > srcWidth ||
        int(y) + height > srcHeight || !srcBits || !dstBits)
        return 0;
    const size_t srcRow = FrameRowBytes(srcWidth, p), dstRow = FrameRowBytes(width, p);
    // y counts from the top; rows are stored from the bottom.
    const int first = srcHeight - height - y;
    for (int i = 0; i < height; ++i)
        std::memcpy(dstBits + size_t(i) * dstRow,
                    srcBits + size_t(first + i) * srcRow + size_t(x) * size_t(p), size_t(width) * size_t(p));
    return 1;
}

void Conv24To16(const BYTE* src, BYTE* dst, int width, int height) noexcept
{
    const size_t srcRow = FrameRowBytes(width, 3), dstRow = FrameRowBytes(width, 2);
    for (int r = 0; r < height; ++r)
        RowBgr24To555(dst + size_t(r) * dstRow, src + size_t(r) * srcRow, size_t(width));
}

void Conv16To24(const BYTE* src, BYTE* dst, int width, int height) noexcept
{
    const size_t srcRow = FrameRowBytes(width, 2), dstRow = FrameRowBytes(width, 3);
    for (int r = 0; r < height; ++r) {
        const BYTE* s = src + size_t(r) * srcRow;
        BYTE* d = dst + size_t(r) * dstRow;
        for (int c = 0; c < width; ++c, s += 2, d += 3) {
            const WORD w = ReadWord(s);
            d[0] = Expand5(w);
            d[1] = Expand5(w >> 5);
            d[2] = Expand5(w >> 10);
        }
    }
}

void Conv8To24(const BYTE* src, BYTE* dst, int width, int height, const RGBQUAD* colours, DWORD used) noexcept
{
    // Indices at or past the table's count are black.
    RGBQUAD table[FRAME_TABLE_ENTRIES] = {};
    const DWORD n = used < FRAME_TABLE_ENTRIES ? used : FRAME_TABLE_ENTRIES;
    for (DWORD i = 0; i < n; ++i) table[i] = colours[i];
    const size_t srcRow = FrameRowBytes(width, 1), dstRow = FrameRowBytes(width, 3);
    for (int r = 0; r < height; ++r) {
        const BYTE* s = src + size_t(r) * srcRow;
        BYTE* d = dst + size_t(r) * dstRow;
        for (int c = 0; c < width; ++c, d += 3) {
            const RGBQUAD& q = table[s[c]];
            d[0] = q.rgbBlue;
            d[1] = q.rgbGreen;
            d[2] = q.rgbRed;
        }
    }
}

void Conv8To16(const BYTE* src, BYTE* dst, int width, int height, const RGBQUAD* colours) noexcept
{
    // The index is not tested: each pixel reads its own entry of the table,
    // which the caller keeps as long as its indices reach.
    const size_t srcRow = FrameRowBytes(width, 1), dstRow = FrameRowBytes(width, 2);
    for (int r = 0; r < height; ++r) {
        const BYTE* s = src + size_t(r) * srcRow;
        BYTE* d = dst + size_t(r) * dstRow;
        for (int c = 0; c < width; ++c, d += 2) {
            const RGBQUAD& q = colours[s[c]];
            WriteWord(d, Pack555(q.rgbBlue, q.rgbGreen, q.rgbRed));
        }
    }
}

int16_t ConvConvert(LibraryData& lib, const BYTE* srcBits, const BITMAPINFOHEADER* srcHeader, BYTE* dstBits,
                    BITMAPINFOHEADER* dstHeader) noexcept
{
    if (!srcBits || !srcHeader || !dstBits || !dstHeader) return CONV_UNSUPPORTED;
    const int width = FrameWidth(*srcHeader), height = FrameHeight(*srcHeader);
    const WORD from = srcHeader->biBitCount, to = dstHeader->biBitCount;
    if (from == 24 && to == 16) {
        Conv24To16(srcBits, dstBits, width, height);
        return CONV_DONE;
    }
    if (from == 16 && to == 24) {
        Conv16To24(srcBits, dstBits, width, height);
        return CONV_DONE;
    }
    if (from == 8 && to == 24) {
        Conv8To24(srcBits, dstBits, width, height, FrameColours(srcHeader), FrameColourCount(*srcHeader));
        return CONV_DONE;
    }
    if (from == 8 && to == 16) {
        Conv8To16(srcBits, dstBits, width, height, FrameColours(srcHeader));
        return CONV_DONE;
    }
    if (from == 24 && to == 8) return Conv24To8(lib, srcBits, srcHeader, dstBits, dstHeader);
    if (from == 16 && to == 8) {
        // Through a 24-bit temporary described by a 24-bit copy of the
        // source header; the caller's header stays as it was.
        TempBlock temp(uint64_t(FrameRowBytes(width, 3)) * uint64_t(height) + 8);
        if (!temp.Ok()) return CONV_NO_MEMORY;
        Conv16To24(srcBits, temp.Bytes(), width, height);
        BITMAPINFOHEADER header24 = *srcHeader;
        header24.biBitCount = 24;
        return Conv24To8(lib, temp.Bytes(), &header24, dstBits, dstHeader);
    }
    return CONV_UNSUPPORTED;
}

int16_t FGCONVERT(const BYTE* srcBits, const BITMAPINFOHEADER* srcHeader, BYTE* dstBits,
                  BITMAPINFOHEADER* dstHeader) noexcept
{
    LibraryData* lib = Shared();
    if (!lib) return CONV_UNSUPPORTED;
    return ConvConvert(*lib, srcBits, srcHeader, dstBits, dstHeader);
}

}  // namespace fgconv
