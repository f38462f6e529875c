// Frame helpers the codecs and DrawDib share: row sizes, format checks, and
// conversion between 8-bit, 5-5-5 and 24-bit frames.
#include <algorithm>
#include <cstring>

#include "video_internal.h"

// DIB rows are padded to whole 32-bit units. 5 pixels of 24 bits are 120 bits; (120 + 31) / 32
// gives 4 units, so 16 bytes. The sum is done in 64 bits so that a wide row does not overflow.
size_t VideoRowBytes(long width, int bits) noexcept
{
    return size_t((uint64_t(width < 0 ? -width : width) * uint64_t(bits) + 31) / 32 * 4);
}

// A negative height marks a top-down frame and takes the same space as a positive one.
size_t VideoFrameBytes(const BITMAPINFOHEADER& h) noexcept
{
    const long height = h.biHeight < 0 ? -long(h.biHeight) : long(h.biHeight);
    return VideoRowBytes(h.biWidth, h.biBitCount) * size_t(height);
}

// The size limits also keep later arithmetic small: 4096 x 4096 at 24 bits is 50,331,648 bytes.
// Height may have either sign, width may not.
bool VideoIsRgbFormat(const BITMAPINFOHEADER* h) noexcept
{
    if (!h || h->biSize < sizeof(BITMAPINFOHEADER) || h->biCompression != BI_RGB || h->biPlanes != 1) return false;
    if (h->biBitCount != 8 && h->biBitCount != 16 && h->biBitCount != 24) return false;
    const long height = h->biHeight < 0 ? -long(h->biHeight) : long(h->biHeight);
    return h->biWidth >= 1 && h->biWidth <= 4096 && height >= 1 && height <= 4096;
}

int VideoColorCount(const BITMAPINFOHEADER& h) noexcept
{
    if (h.biBitCount != 8) return 0;
    // 0 stands for a full table, and a larger count is held to the 256 entries an 8-bit index can
    // reach.
    return h.biClrUsed == 0 || h.biClrUsed > 256 ? 256 : int(h.biClrUsed);
}

// Steps over biSize rather than sizeof, so longer headers work too. The header must be the one
// inside the caller's block; a copy of the bare struct has no table behind it.
const RGBQUAD* VideoColorTable(const BITMAPINFOHEADER& h) noexcept
{
    return reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const BYTE*>(&h) + h.biSize);
}

void VideoReadPixel(const BITMAPINFOHEADER& h, const BYTE* row, long x, BYTE bgr[3]) noexcept
{
    switch (h.biBitCount) {
    case 8: {
        const BYTE i = row[x];
        if (i < VideoColorCount(h)) {
            const RGBQUAD& q = VideoColorTable(h)[i];
            bgr[0] = q.rgbBlue;
            bgr[1] = q.rgbGreen;
            bgr[2] = q.rgbRed;
        } else {
            bgr[0] = bgr[1] = bgr[2] = 0;   // an index beyond the table stands for black
        }
        break;
    }
    case 16: {
        const WORD v = WORD(row[2 * x] | row[2 * x + 1] << 8);
        const BYTE b = BYTE(v & 31), g = BYTE((v >> 5) & 31), r = BYTE((v >> 10) & 31);
        // The top bits are repeated in the low ones so that the range is filled: 31 becomes 248 |
        // 7 = 255, and 16 becomes 128 | 4 = 132.
        bgr[0] = BYTE(b << 3 | b >> 2);
        bgr[1] = BYTE(g << 3 | g >> 2);
        bgr[2] = BYTE(r << 3 | r >> 2);
        break;
    }
    default:
        std::memcpy(bgr, row + 3 * x, 3);
        break;
    }
}

// 8-bit output holds indices into the table of VideoCubePalette, so the frame must carry that
// table. For 16 bits the low three bits of each colour are cut off.
void VideoWritePixel(int bits, BYTE* row, long x, const BYTE bgr[3], const BYTE*) noexcept
{
    switch (bits) {
    case 8: row[x] = VideoCubeIndex(bgr[2], bgr[1], bgr[0]); break;
    case 16: {
        const WORD v = WORD((bgr[2] >> 3) << 10 | (bgr[1] >> 3) << 5 | (bgr[0] >> 3));
        row[2 * x] = BYTE(v);
        row[2 * x + 1] = BYTE(v >> 8);
        break;
    }
    default: std::memcpy(row + 3 * x, bgr, 3); break;
    }
}

void VideoCubePalette(RGBQUAD out[256]) noexcept
{
    for (int i = 0; i < 256; ++i) {
        // Entries 0 to 215 are a 6 x 6 x 6 cube with blue changing fastest, in steps of 51. The
        // last 40 are greys from 0 to 234.
        if (i < 216)
            out[i] = RGBQUAD{BYTE(i % 6 * 51), BYTE(i / 6 % 6 * 51), BYTE(i / 36 * 51), 0};
        else
            out[i] = RGBQUAD{BYTE((i - 216) * 6), BYTE((i - 216) * 6), BYTE((i - 216) * 6), 0};
    }
}

BYTE VideoCubeIndex(BYTE r, BYTE g, BYTE b) noexcept
{
    // Rounds to the nearest of six levels: 0 to 25 gives 0, 26 to 76 gives 1. Red 255, green 128,
    // blue 0 become 5, 3, 0 and index 198. The largest index is 215, so the greys are not chosen.
    auto level = [](BYTE v) { return (v + 25) / 51; };
    return BYTE(level(r) * 36 + level(g) * 6 + level(b));
}

bool VideoConvertFrame(const BITMAPINFOHEADER& inFormat, const void* in, const BITMAPINFOHEADER& outFormat,
                       void* out) noexcept
{
    if (!VideoIsRgbFormat(&inFormat) || !VideoIsRgbFormat(&outFormat) || !in || !out) return false;
    const long w = inFormat.biWidth;
    const long h = inFormat.biHeight < 0 ? -long(inFormat.biHeight) : long(inFormat.biHeight);
    const long oh = outFormat.biHeight < 0 ? -long(outFormat.biHeight) : long(outFormat.biHeight);
    if (outFormat.biWidth != w || oh != h) return false;
    // Rows run in opposite directions when just one height is negative; then output row 0 of a
    // 48-row frame comes from input row 47.
    const bool flip = (inFormat.biHeight < 0) != (outFormat.biHeight < 0);
    const size_t inRow = VideoRowBytes(w, inFormat.biBitCount), outRow = VideoRowBytes(w, outFormat.biBitCount);
    const BYTE* src = static_cast<const BYTE*>(in);
    BYTE* dst = static_cast<BYTE*>(out);
    for (long y = 0; y < h; ++y) {
        const BYTE* s = src + size_t(flip ? h - 1 - y : y) * inRow;
        BYTE* d = dst + size_t(y) * outRow;
        // Equal depths copy the row with its padding. For 8 bits that copies indices, so the
        // output needs the input's colour table.
        if (inFormat.biBitCount == outFormat.biBitCount) {
            std::memcpy(d, s, outRow);
            continue;
        }
        for (long x = 0; x < w; ++x) {
            BYTE bgr[3];
            VideoReadPixel(inFormat, s, x, bgr);
            VideoWritePixel(outFormat.biBitCount, d, x, bgr, nullptr);
        }
    }
    return true;
}
