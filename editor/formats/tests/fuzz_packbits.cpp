// Fuzz target: PackBits strips decoded row by row, whole and through a window, and the encoder's round trip.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codecs.h"

using namespace fotrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    // A window holds at least the longest code (a header and 128 bytes).
    const size_t rowBytes = 1 + (data[0] | data[1] << 8) % 400, window = 129 + data[1] % 200;
    const std::span<const BYTE> strip(data + 2, size - 2);

    // Whole, then through a window that starts at the first unread byte
    // and is topped up whenever the next code is not whole in it.
    std::vector<BYTE> whole, windowed;
    std::vector<BYTE> row(rowBytes);
    size_t inputPos = 0;
    for (;;) {
        size_t rowPos = 0;
        const int16_t r = PackBitsDecodeRow(strip, inputPos, row, rowPos, false);
        if ((r != 1 && r != ERR_CODEC_SHORT_INPUT) || inputPos > strip.size() || rowPos > row.size())
            std::abort();
        if (r == 1) whole.insert(whole.end(), row.begin(), row.end());
        if (r != 1 || inputPos == strip.size()) break;
    }
    size_t pos = 0;
    for (;;) {
        size_t rowPos = 0;
        int16_t r;
        for (;;) {
            const size_t end = std::min(strip.size(), pos + window);
            size_t rel = 0;
            r = PackBitsDecodeRow(strip.subspan(pos, end - pos), rel, row, rowPos, end < strip.size());
            pos += rel;
            if (r != PACKBITS_NEED_INPUT) break;
        }
        if (r == 1) windowed.insert(windowed.end(), row.begin(), row.end());
        if (r != 1 || pos >= strip.size()) break;
    }
    if (windowed != whole) std::abort();

    // Any row encodes within the bound and decodes back.
    std::vector<BYTE> packed(PackBitsEncodeBound(strip.size()));
    const int32_t n = PackBitsEncodeRow(packed, strip);
    if (n < 0 || size_t(n) > packed.size()) std::abort();
    std::vector<BYTE> back(strip.size());
    size_t at = 0, rowPos = 0;
    if (PackBitsDecodeRow(std::span<const BYTE>(packed.data(), size_t(n)), at, back, rowPos, false) != 1 ||
        at != size_t(n) || (!strip.empty() && std::memcmp(back.data(), strip.data(), strip.size()) != 0))
        std::abort();
    return 0;
}
