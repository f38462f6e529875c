// Modified Huffman rows of TIFF compression 2: the decode tables built from
// the code resources, and the row decoder.
#include <algorithm>
#include <cstring>

#include "codecs.h"

namespace fotrel {

namespace {

constexpr unsigned CCITT_LOOKAHEAD_BITS = 13;

// The next 13 bits from bit position bit, most significant first. Bits past
// the input read as 0, as if the strip carried padding; the caller decides
// whether a code may use them.
inline unsigned CcittPeek(const BYTE* in, size_t size, size_t bit) noexcept
{
    const size_t at = bit / 8;
    uint32_t v = 0;
    for (size_t k = 0; k < 3; ++k) v = v << 8 | (at + k < size ? in[at + k] : 0);
    return (v >> (11 - bit % 8)) & (CCITT_LOOKUP - 1);
}

inline unsigned CcittRunLength(unsigned entry) noexcept
{
    return entry < 64 ? entry : 64 * (entry - 63);
}

}  // namespace

int16_t CcittTablesBuild(std::span<const BYTE> codes, std::span<const BYTE> lengths, std::span<BYTE> decode,
                         std::span<BYTE> lengthsOut) noexcept
{
    if (codes.size() < CCITT_CODES || lengths.size() < CCITT_CODES || decode.size() < CCITT_LOOKUP ||
        lengthsOut.size() < CCITT_CODES)
        return ERR_CCITT_NO_TABLES;
    std::fill_n(decode.begin(), CCITT_LOOKUP, CCITT_NO_CODE);
    for (unsigned i = 0; i < CCITT_CODES; ++i) {
        const unsigned length = lengths[i];
        if (length == 0 || length > CCITT_LOOKAHEAD_BITS || codes[i] >> std::min(length, 8u) != 0)
            return ERR_CCITT_NO_TABLES;
        const unsigned span = 1u << (CCITT_LOOKAHEAD_BITS - length);
        const unsigned start = unsigned(codes[i]) * span;
        for (unsigned k = start; k < start + span; ++k) {
            if (decode[k] != CCITT_NO_CODE) return ERR_CCITT_NO_TABLES;  // one code is a prefix of another
            decode[k] = BYTE(i);
        }
        lengthsOut[i] = BYTE(length);
    }
    return 1;
}

int16_t CcittTablesLoad(const ResourceSet* resources, CcittColour colour, CcittTables& tables) noexcept
{
    if (resources == nullptr) return ERR_CCITT_NO_TABLES;
    const bool white = colour == CCITT_WHITE;
    const std::span<const BYTE> codes = ResourceSetBytes(resources, white ? "WHITESTR" : "BLACKSTR", "BDATA");
    const std::span<const BYTE> lengths =
        ResourceSetBytes(resources, white ? "WHITELEN" : "BLACKLEN", "BDATA");
    return CcittTablesBuild(
        codes, lengths, white ? std::span<BYTE>(tables.white) : std::span<BYTE>(tables.black),
        white ? std::span<BYTE>(tables.whiteLengths) : std::span<BYTE>(tables.blackLengths));
}

int16_t CcittDecodeRow(std::span<const BYTE> input, std::span<BYTE> row, size_t& consumed, bool whiteIsZero,
                       WORD width, const CcittTables& tables) noexcept
{
    consumed = 0;
    if (width == 0 || row.size() < width) return ERR_CODEC_UNSUPPORTED;
    const BYTE* in = input.data();
    const size_t size = input.size();
    const uint64_t totalBits = uint64_t(size) * 8;
    const BYTE whiteValue = whiteIsZero ? 1 : 0;
    size_t bit = 0;
    unsigned pixels = 0;
    bool black = false;
    for (;;) {
        const unsigned entry = (black ? tables.black : tables.white)[CcittPeek(in, size, bit)];
        if (entry == CCITT_NO_CODE) return ERR_CCITT_CODE;
        const unsigned length = (black ? tables.blackLengths : tables.whiteLengths)[entry];
        // A code that needs bits past the strip's end: the row is cut short.
        if (length > totalBits - bit) return ERR_CCITT_CODE;
        const unsigned run = CcittRunLength(entry);
        if (run > width - pixels) return ERR_CCITT_CODE;
        std::memset(row.data() + pixels, black ? 1 - whiteValue : whiteValue, run);
        pixels += run;
        bit += length;
        if (entry < 64) {
            if (pixels == width) break;
            black = !black;
        }
    }
    consumed = (bit + 7) / 8;
    return 1;
}

}  // namespace fotrel
