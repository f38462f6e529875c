// Horizontal differencing of TIFF rows, the 1-bit and 4-bit row wideners and
// packers, and byte-order swapping of word blocks.
#include <algorithm>

#include "codecs.h"

namespace fotrel {

// Runs front to back, since each byte adds the already restored byte one stride before it; the
// first stride bytes stay as stored. With stride 1, 10, 5, 250 becomes 10, 15, 9.
void PredictorDecodeRow(std::span<BYTE> row, size_t stride) noexcept
{
    if (stride == 0) return;
    BYTE* p = row.data();
    const size_t n = row.size();
    for (size_t i = stride; i < n; ++i) p[i] = BYTE(p[i] + p[i - stride]);  // sums wrap modulo 256
}

void PredictorEncodeRow(std::span<BYTE> row, size_t stride) noexcept
{
    // A stride of 0 would subtract each byte from itself and wipe the row.
    if (stride == 0) return;
    BYTE* p = row.data();
    // Back to front, so the byte one stride earlier still holds its original value when it is
    // subtracted.
    for (size_t i = row.size(); i > stride; --i) p[i - 1] = BYTE(p[i - 1] - p[i - 1 - stride]);
}

void BitsToBytes(std::span<const BYTE> packed, std::span<BYTE> out, size_t pixelCount,
                 bool whiteIsZero) noexcept
{
    // Stops at the shortest of the three limits; output past n is left untouched.
    const size_t n = std::min({pixelCount, out.size(), packed.size() * 8});
    const BYTE set = whiteIsZero ? 0 : 1;
    for (size_t i = 0; i < n; ++i) out[i] = (packed[i / 8] >> (7 - i % 8)) & 1 ? set : BYTE(1 - set);
}

void NibblesToBytes(std::span<const BYTE> packed, std::span<BYTE> out, bool gray, size_t byteCount,
                    bool accumulate, bool invert) noexcept
{
    const size_t bytes = std::min(byteCount, packed.size());
    const size_t n = std::min(bytes * 2, out.size());
    // Gray nibbles land in the high four bits, so 15 becomes 240, not 255.
    const unsigned scale = gray ? 16 : 1;
    for (size_t i = 0; i < n; ++i) {
        const BYTE b = packed[i / 2];
        out[i] = BYTE((i % 2 == 0 ? b >> 4 : b & 15) * scale);
    }
    if (accumulate) {
        // Sums the widened, already scaled values, modulo 256; inverting must wait until these
        // sums are done.
        for (size_t i = 1; i < n; ++i) out[i] = BYTE(out[i] + out[i - 1]);
    }
    if (invert) {
        for (size_t i = 0; i < n; ++i) out[i] = BYTE(255 - out[i]);
    }
}

void PackRow1Bit(std::span<const BYTE> row, std::span<BYTE> out) noexcept
{
    const size_t bytes = std::min((row.size() + 7) / 8, out.size());
    for (size_t b = 0; b < bytes; ++b) {
        BYTE v = 0;
        // A last group under 8 pixels leaves its low bits 0: 10 pixels fill two bytes, the second
        // using only its top two bits.
        const size_t end = std::min(row.size(), b * 8 + 8);
        for (size_t i = b * 8; i < end; ++i) v = BYTE(v | (row[i] != 0 ? 0x80 >> (i % 8) : 0));
        out[b] = v;
    }
}

void PackRowNibbles(std::span<const BYTE> row, std::span<BYTE> out) noexcept
{
    const size_t bytes = std::min((row.size() + 1) / 2, out.size());
    for (size_t b = 0; b < bytes; ++b) {
        const BYTE hi = BYTE(row[2 * b] & 15);
        // An odd row length pads the final low nibble with 0.
        const BYTE lo = 2 * b + 1 < row.size() ? BYTE(row[2 * b + 1] & 15) : 0;
        out[b] = BYTE(hi << 4 | lo);
    }
}

void Swap16(std::span<BYTE> block) noexcept
{
    for (size_t i = 0; i + 2 <= block.size(); i += 2) std::swap(block[i], block[i + 1]);
}

void Swap32(std::span<BYTE> block) noexcept
{
    // One to three bytes left at the end keep their order.
    for (size_t i = 0; i + 4 <= block.size(); i += 4) {
        std::swap(block[i], block[i + 3]);
        std::swap(block[i + 1], block[i + 2]);
    }
}

}  // namespace fotrel
