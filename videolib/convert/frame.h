// The frame every FGCONV export takes: a BITMAPINFOHEADER (for 8 bits
// followed by its colour table) and, apart from it, the bits. Rows are stored
// bottom-up (stored row 0 is the bottom of the picture) and padded to 4
// bytes; 24-bit pixels are blue, green, red; 16-bit pixels are little-endian
// 5-5-5 words (blue in bits 0-4, green 5-9, red 10-14, bit 15 zero).
#pragma once

#include <cstddef>
#include <cstdint>

#include "windows.h"

namespace fgconv {

// Bytes of one stored row: width x bytes per pixel, rounded up to 4. Sizes
// are taken in full width, so no frame the 16-bit sizes allow wraps.
constexpr size_t FrameRowBytes(int width, int bytesPerPixel) noexcept
{
    return width > 0 ? (size_t(width) * size_t(bytesPerPixel) + 3) / 4 * 4 : 0;
}

// Width and height are the low 16 bits of the header's fields, signed; a
// size below 1 is an empty frame, so no loop runs for it.
inline int FrameWidth(const BITMAPINFOHEADER& h) noexcept
{
    const int16_t w = int16_t(DWORD(h.biWidth) & 0xFFFF);
    return w > 0 ? w : 0;
}
inline int FrameHeight(const BITMAPINFOHEADER& h) noexcept
{
    const int16_t v = int16_t(DWORD(h.biHeight) & 0xFFFF);
    return v > 0 ? v : 0;
}

// The colour table that follows an 8-bit header.
inline RGBQUAD* FrameColours(BITMAPINFOHEADER* h) noexcept
{
    return reinterpret_cast<RGBQUAD*>(h + 1);
}
inline const RGBQUAD* FrameColours(const BITMAPINFOHEADER* h) noexcept
{
    return reinterpret_cast<const RGBQUAD*>(h + 1);
}
// Entries the table holds: biClrUsed, with 0 meaning 256.
inline DWORD FrameColourCount(const BITMAPINFOHEADER& h) noexcept
{
    return h.biClrUsed ? h.biClrUsed : 256;
}

constexpr DWORD FRAME_TABLE_ENTRIES = 256;  // a whole colour table
constexpr size_t FRAME_HEADER_WITH_TABLE = sizeof(BITMAPINFOHEADER) + FRAME_TABLE_ENTRIES * sizeof(RGBQUAD);

// The top five bits of each channel into a 5-5-5 word.
constexpr WORD Pack555(BYTE blue, BYTE green, BYTE red) noexcept
{
    return WORD((red >> 3) << 10 | (green >> 3) << 5 | (blue >> 3));
}
// Five bits back to eight: the three low bits are set.
constexpr BYTE Expand5(unsigned field) noexcept
{
    return BYTE((field & 0x1F) << 3 | 7);
}

inline WORD ReadWord(const BYTE* p) noexcept
{
    return WORD(p[0] | p[1] << 8);
}
inline void WriteWord(BYTE* p, WORD w) noexcept
{
    p[0] = BYTE(w);
    p[1] = BYTE(w >> 8);
}

}  // namespace fgconv
