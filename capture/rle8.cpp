// The program's own BI_RLE8 decoder: runs, literal stretches, line and
// bitmap ends and deltas into 8-bit DIB rows (bottom-up, padded to 4 bytes).
// It reads nothing past the data's length and writes nothing outside the
// frame; what the data does not reach keeps what it held.
#include <algorithm>
#include <cstring>

#include "capture.h"

namespace filmgrab {
namespace {

// Pixels of a run or stretch of n at x that still fall inside a row of width.
inline size_t Inside(uint64_t x, uint64_t n, uint64_t width) noexcept
{
    return x < width ? size_t(std::min(n, width - x)) : 0;
}

}  // namespace

int16_t RleDecode(const BITMAPINFOHEADER* format, const BYTE* data, DWORD length, BYTE* bits) noexcept
{
    if (!format || !data || !bits || format->biBitCount != 8) return 1;
    if (format->biWidth <= 0 || format->biHeight <= 0) return 1;
    const uint64_t width = uint64_t(format->biWidth), height = uint64_t(format->biHeight);
    const size_t stride = size_t((width + 3) / 4 * 4);
    // i <= length and x, y count pixels and rows from the bottom-left; row is row y while y < height.
    size_t i = 0;
    uint64_t x = 0, y = 0;
    BYTE* row = bits;
    while (y < height && length - i >= 2) {
        const BYTE count = data[i], next = data[i + 1];
        i += 2;
        if (count) {  // a run of one colour
            if (const size_t n = Inside(x, count, width)) std::memset(row + x, next, n);
            x += count;
            continue;
        }
        switch (next) {
            case 0:  // end of line
                x = 0;
                ++y;
                row += stride;
                break;
            case 1:  // end of bitmap
                return 1;
            case 2:  // delta: right, then up
                if (length - i < 2) return 1;
                x += data[i];
                y += data[i + 1];
                i += 2;
                if (y < height) row = bits + size_t(y) * stride;
                break;
            default: {  // a literal stretch, padded to a word in the input
                const size_t avail = std::min<size_t>(next, length - i);
                const size_t n = Inside(x, avail, width);
                if (n) std::memcpy(row + x, data + i, n);
                if (avail < next) return 1;  // the data ends inside it
                x += next;
                i += std::min<size_t>(size_t(next) + (next & 1), length - i);
                break;
            }
        }
    }
    return 1;
}

}  // namespace filmgrab
