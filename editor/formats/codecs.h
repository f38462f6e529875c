// The strip codecs of the TIFF reader and writer: results, PackBits, Modified
// Huffman, horizontal differencing and the row widening helpers. The LZW core is in lzw.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "kernel/resource.h"
#include "kernel/wintypes.h"

// The Modified Huffman code tables, compiled into this room from
// resources/MHCODES/MHCODES.rc.
DECLARE_RESOURCE_SET(MHCODES);

namespace fotrel {

// ===========================================================================
// Results
//
// Decoders return 1 on success, encoders 0 or a byte count; failures are these.

constexpr int16_t ERR_CODEC_OUTPUT_FULL = -1;   // an encoder's output buffer is too small
constexpr int16_t ERR_CODEC_SHORT_INPUT = -3;   // the strip ends before its rows are full
constexpr int16_t ERR_LZW_CODE = -14;  // "Error happened during reading LZW code.": a code naming no string, or too long a string
constexpr int16_t ERR_CODEC_UNSUPPORTED = -40;  // a layout or parameter the codecs refuse
constexpr int16_t ERR_LZW_PARAMS = -40;         // decoder parameters outside the limits
constexpr int16_t ERR_CCITT_CODE = -66;  // "Error happened during reading CCITT code.": no code, runs past the width, or the data end inside the row
constexpr int16_t ERR_TIFF_STRIP_TOO_LARGE = -67;  // "TIFF strip is too Large.": larger than the reader's buffer
constexpr int16_t ERR_CCITT_NO_TABLES = -1;         // the code table resources are missing or damaged

// ===========================================================================
// LZW strips of TIFF (the core is in lzw.h)

// Decodes a whole LZW strip held in memory into rows (rows x rowBytes bytes).
// With a predictor stride of 1 (gray, palette) or 3 (RGB) each row is then
// summed left to right; 0 leaves the rows as decoded. Decoding stops once the
// rows are full: codes after them are not read. 1, ERR_LZW_CODE,
// ERR_CODEC_SHORT_INPUT when the strip ends first (the rows decoded so far
// stay written), or ERR_CODEC_UNSUPPORTED for a stride other than 0, 1 or 3
// or rows that are not a whole number of rowBytes.
// The decoder's tables (about 72 KB) live on the stack for the call; the
// form with a decoder record uses the caller's, such as one in a global block.
struct LzwDecoder;
int16_t LzwDecodeStrip(std::span<const BYTE> strip, std::span<BYTE> rows, size_t rowBytes,
                       BYTE predictorStride) noexcept;
int16_t LzwDecodeStrip(LzwDecoder& dec, std::span<const BYTE> strip, std::span<BYTE> rows, size_t rowBytes,
                       BYTE predictorStride) noexcept;

// ===========================================================================
// PackBits

// Decodes one row from input, starting at inputPos, continuing a row from
// rowPos (0 for a new row). A run or literal block that passes the row's end
// is cut there and its other bytes are passed over. Returns 1 when the row is
// full. When the input ends first: with moreInput set, PACKBITS_NEED_INPUT,
// with inputPos at the first code that is not whole in the input, so the
// caller moves the unread tail to the front, tops the window up and calls
// again; without it, ERR_CODEC_SHORT_INPUT.
constexpr int16_t PACKBITS_NEED_INPUT = 0;
int16_t PackBitsDecodeRow(std::span<const BYTE> input, size_t& inputPos, std::span<BYTE> row, size_t& rowPos,
                          bool moreInput) noexcept;

// The output size that no row of rowBytes can exceed. Runs of two cost no
// more than they hold, but a single byte between two runs costs two, so the
// worst row (x x y, x x y, ...) grows by a third.
constexpr size_t PackBitsEncodeBound(size_t rowBytes) noexcept
{
    return rowBytes + rowBytes / 3 + 2;
}

// Encodes one row: runs of 2 to 128 equal bytes as 1 - length and the byte,
// other bytes in literal blocks of up to 128 as length - 1 and the bytes.
// Returns the bytes written, or ERR_CODEC_OUTPUT_FULL when output is smaller
// than the row needs (nothing is written past its end).
int32_t PackBitsEncodeRow(std::span<BYTE> output, std::span<const BYTE> row) noexcept;

// ===========================================================================
// Modified Huffman (TIFF compression 2)

constexpr WORD CCITT_CODES = 104;    // 64 terminating, 27 make-up, 13 extended make-up
constexpr WORD CCITT_LOOKUP = 8192;  // decode tables are indexed by the next 13 bits
constexpr BYTE CCITT_NO_CODE = 255;
constexpr WORD CCITT_MAX_RUN = 2560;  // the longest single make-up code

enum CcittColour : BYTE { CCITT_WHITE = 0, CCITT_BLACK = 1 };

// Both colours' decode tables and code lengths.
struct CcittTables {
    BYTE white[CCITT_LOOKUP];
    BYTE black[CCITT_LOOKUP];
    BYTE whiteLengths[CCITT_CODES];
    BYTE blackLengths[CCITT_CODES];
};

// Builds one colour's decode table from its 104 code values and lengths: the
// table is filled with CCITT_NO_CODE, then entry i is written into the 2^(13 -
// length) positions that begin with its code. 1, or ERR_CCITT_NO_TABLES when
// the spans are short, a length is outside 1 to 13, a value does not fit its
// length, or two codes overlap (the tables would not decode).
int16_t CcittTablesBuild(std::span<const BYTE> codes, std::span<const BYTE> lengths, std::span<BYTE> decode,
                         std::span<BYTE> lengthsOut) noexcept;

// Loads one colour from the BDATA resources WHITESTR/WHITELEN or
// BLACKSTR/BLACKLEN of a resource set. 1 or ERR_CCITT_NO_TABLES.
int16_t CcittTablesLoad(const ResourceSet* resources, CcittColour colour, CcittTables& tables) noexcept;

// Decodes one row of width pixels into row (one byte a pixel: white 1 when
// whiteIsZero, else 0, black the other value) from input, which holds the
// rest of the strip. consumed returns the bytes the row took, rounded up to
// a whole byte: the next row begins there. 1, ERR_CCITT_CODE, or
// ERR_CODEC_UNSUPPORTED for a width of 0 or a row shorter than the width.
int16_t CcittDecodeRow(std::span<const BYTE> input, std::span<BYTE> row, size_t& consumed, bool whiteIsZero,
                       WORD width, const CcittTables& tables) noexcept;

// ===========================================================================
// Horizontal differencing and row widening

// Undoes differencing in place: each byte plus the byte stride places to its
// left, left to right (the first stride bytes stay).
void PredictorDecodeRow(std::span<BYTE> row, size_t stride) noexcept;
// Differences in place: each byte minus the byte stride places to its left,
// right to left (the first stride bytes stay).
void PredictorEncodeRow(std::span<BYTE> row, size_t stride) noexcept;

// Widens pixelCount 1-bit pixels (most significant bit first) to one byte
// each: 1 for a set bit, 0 for a clear one, the other way round when
// whiteIsZero. Stops at the end of either span.
void BitsToBytes(std::span<const BYTE> packed, std::span<BYTE> out, size_t pixelCount,
                 bool whiteIsZero) noexcept;

// Widens byteCount bytes to two pixels each, high nibble first: indices 0 to
// 15, or nibble x 16 for gray; then, when asked, sums left to right and
// inverts (255 - v). Writes at most 2 x byteCount bytes and never past out.
void NibblesToBytes(std::span<const BYTE> packed, std::span<BYTE> out, bool gray, size_t byteCount,
                    bool accumulate, bool invert) noexcept;

// Packs bytes to 1 bit a pixel (any non-zero value sets the bit, most
// significant bit first, padding bits 0), and two indices to one byte (the
// first in the high nibble). Each writes what fits in out.
void PackRow1Bit(std::span<const BYTE> row, std::span<BYTE> out) noexcept;
void PackRowNibbles(std::span<const BYTE> row, std::span<BYTE> out) noexcept;

// Reverses the bytes of every 16-bit or 32-bit word of a block; a partial
// word at the end stays as it is.
void Swap16(std::span<BYTE> block) noexcept;
void Swap32(std::span<BYTE> block) noexcept;

}  // namespace fotrel
