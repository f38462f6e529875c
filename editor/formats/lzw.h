// The LZW decoder core shared by every reader of LZW data, and TIFF's LZW encoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "codecs.h"
#include "kernel/wintypes.h"

namespace fotrel {

// ===========================================================================
// Limits and results

constexpr WORD LZW_MAX_CODES = 4096;  // table entries; codes are never wider than 12 bits
constexpr BYTE LZW_MAX_WIDTH = 12;
constexpr WORD LZW_NO_CODE = 0xFFFF;  // "no previous code" and "no prefix"
constexpr uint32_t LZW_NOWHERE = 0xFFFFFFFF;

// What a decoding run stopped on.
enum class LzwStop : BYTE {
    OutputFull,  // the output span is full; more may follow
    InputEnd,    // fewer bits than a code are left in the input
    EndOfData,   // the EndOfInformation code was read
};

// ===========================================================================
// The decoder core
//
// One decoder serves TIFF, GIF and the installer's packed files; they differ
// only in the parameters below. Every form keeps the same limits: the width
// never passes 12 bits, no entry is added once the next free code is 4096,
// and a code above the next free code (or equal to it with no previous code)
// is a damaged stream.

enum class LzwBitOrder : BYTE { MsbFirst, LsbFirst };

struct LzwParams {
    BYTE rootBits;      // codes below 2^rootBits are single characters; Clear is 2^rootBits
    LzwBitOrder order;  // how codes are packed into bytes
    BYTE earlyChange;   // 1: the width grows one code early (TIFF), 0: when the code no longer fits (GIF)
    WORD maxString;     // the longest string the reader accepts (at most 4096)
};

// TIFF compression 5: 8-bit characters, most significant bit first, early
// change, strings unwound through a 2048-byte stack.
constexpr LzwParams LZW_TIFF{8, LzwBitOrder::MsbFirst, 1, 2048};

// The decoder's whole state. It holds no pointers into the caller's data, so
// it may be fed the input in pieces (a code may straddle two pieces) and the
// output in pieces (a string may be split between two output spans).
//
// The string of a code is its prefix's string plus its suffix. Besides the
// chain, each entry keeps the string's first 8 bytes, so short strings are
// written with one store, and where the string was last written in the
// current output, so long ones are copied rather than unwound.
struct LzwDecoder {
    LzwParams params;
    WORD clearCode, endCode, firstFree;
    WORD width;         // bits of the next code
    WORD nextFree;      // the code the next entry gets
    WORD previous;      // the code read last, or LZW_NO_CODE after a Clear
    uint64_t bits;      // bits taken from the input and not yet used
    WORD bitCount;      // how many of them
    WORD pendingStart;  // pending[pendingStart, pendingEnd) still waits for output
    WORD pendingEnd;
    bool ended;                     // EndOfInformation was read
    int16_t error;                  // 0, or the error that stopped the decoder for good
    WORD prefix[LZW_MAX_CODES];     // LZW_NO_CODE for a single character
    BYTE suffix[LZW_MAX_CODES];     // the string's last byte
    WORD length[LZW_MAX_CODES];     // the string's length in bytes
    uint64_t head[LZW_MAX_CODES];   // the string's first 8 bytes, first byte lowest, zeros past the end
    uint32_t where[LZW_MAX_CODES];  // offset in the current call's output, or LZW_NOWHERE
    BYTE pending[LZW_MAX_CODES];
};

// Sets up a decoder in the state a Clear code sets. 1, or ERR_LZW_PARAMS for
// parameters outside the limits (root bits 2 to 11, a string limit of 1 to 4096).
int16_t LzwDecodeBegin(LzwDecoder& dec, const LzwParams& params) noexcept;

// Decodes codes from input into output until the output is full, the input
// has fewer bits left than a code, or EndOfInformation is read. inputUsed and
// outputUsed return the bytes taken and written; bits of a code that the input
// ends in the middle of are kept, so the next call continues with the next
// piece. Bytes of output past outputUsed may be overwritten (the decoder
// writes short strings as whole words). Returns 1, or ERR_LZW_CODE; an
// error is permanent.
int16_t LzwDecode(LzwDecoder& dec, std::span<const BYTE> input, size_t& inputUsed, std::span<BYTE> output,
                  size_t& outputUsed, LzwStop& stop) noexcept;

// ===========================================================================
// TIFF's LZW encoder

// The encoder's table: 8192 slots, found by hashing {prefix, character}.
// Each used slot holds the pair and its code in one word: prefix << 20 |
// character << 12 | code; LZW_ENCODE_EMPTY marks a free slot. At most 4094
// codes are made before the table is emptied, so it is never half full.
constexpr uint32_t LZW_ENCODE_EMPTY = 0xFFFFFFFF;
struct LzwEncoder {
    uint32_t slots[8192];
};

// The output size that no strip of inputBytes can exceed.
constexpr size_t LzwEncodeBound(size_t inputBytes) noexcept
{
    return inputBytes + inputBytes / 2 + 16;
}

// Compresses one strip: Clear, the codes, EndOfInformation, padded to a whole
// byte. 0 with outputBytes set, or ERR_LZW_OUTPUT_FULL when output cannot hold
// the codes (nothing is written past its end). The encoder record is scratch
// space the caller provides, so the call allocates nothing.
int16_t LzwEncodeStrip(LzwEncoder& enc, std::span<const BYTE> input, std::span<BYTE> output,
                       size_t& outputBytes) noexcept;

}  // namespace fotrel
