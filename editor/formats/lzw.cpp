// The LZW decoder core (any bit order, root size and width rule), TIFF's
// strip decoder on top of it, and TIFF's LZW encoder.
#include "lzw.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace fotrel {

namespace {

// Writes the string of code into out, last byte first. The lengths in the
// table are exact, so the chain ends at a single character.
inline void LzwWriteString(const LzwDecoder& dec, WORD code, WORD length, BYTE* out) noexcept
{
    for (WORD i = length; i > 1; --i) {
        out[i - 1] = dec.suffix[code];
        code = dec.prefix[code];
    }
    out[0] = BYTE(code);
}

// Hands out what is left of a string that did not fit the last output span.
size_t LzwFlushPending(LzwDecoder& dec, std::span<BYTE> output) noexcept
{
    const size_t n = std::min<size_t>(dec.pendingEnd - dec.pendingStart, output.size());
    std::memcpy(output.data(), dec.pending + dec.pendingStart, n);
    dec.pendingStart = WORD(dec.pendingStart + n);
    if (dec.pendingStart == dec.pendingEnd) dec.pendingStart = dec.pendingEnd = 0;
    return n;
}

inline void LzwStore8(BYTE* out, uint64_t v) noexcept
{
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, &v, 8);
    } else {
        for (int k = 0; k < 8; ++k) out[k] = BYTE(v >> (8 * k));
    }
}

}  // namespace

int16_t LzwDecodeBegin(LzwDecoder& dec, const LzwParams& params) noexcept
{
    if (params.rootBits < 2 || params.rootBits > 11 || params.earlyChange > 1 || params.maxString == 0 ||
        params.maxString > LZW_MAX_CODES)
        return ERR_LZW_PARAMS;
    dec.params = params;
    dec.clearCode = WORD(1u << params.rootBits);
    dec.endCode = WORD(dec.clearCode + 1);
    dec.firstFree = WORD(dec.clearCode + 2);
    for (WORD c = 0; c < dec.clearCode; ++c) {
        dec.prefix[c] = LZW_NO_CODE;
        dec.suffix[c] = BYTE(c);
        dec.length[c] = 1;
        dec.head[c] = BYTE(c);
        dec.where[c] = LZW_NOWHERE;
    }
    // The reserved codes are never output; a zero length keeps them harmless.
    for (WORD c = dec.clearCode; c < dec.firstFree; ++c) {
        dec.prefix[c] = LZW_NO_CODE;
        dec.suffix[c] = 0;
        dec.length[c] = 0;
        dec.head[c] = 0;
        dec.where[c] = LZW_NOWHERE;
    }
    dec.width = WORD(params.rootBits + 1);
    dec.nextFree = dec.firstFree;
    dec.previous = LZW_NO_CODE;
    dec.bits = 0;
    dec.bitCount = 0;
    dec.pendingStart = dec.pendingEnd = 0;
    dec.ended = false;
    dec.error = 0;
    return 1;
}

namespace {

// The decoding loop, made once per bit order so the order costs no branch.
template <bool msbFirst>
int16_t LzwDecodeCodes(LzwDecoder& dec, std::span<const BYTE> input, size_t& inputUsed,
                       std::span<BYTE> output, size_t& outputUsed, LzwStop& stop) noexcept
{
    inputUsed = 0;
    outputUsed = 0;
    stop = LzwStop::OutputFull;
    if (dec.error != 0) return dec.error;
    size_t out = 0;
    if (dec.pendingEnd != 0) {
        out = LzwFlushPending(dec, output);
        if (dec.pendingEnd != 0) {
            outputUsed = out;
            return 1;
        }
    }
    if (dec.ended) {
        outputUsed = out;
        stop = LzwStop::EndOfData;
        return 1;
    }

    // The loop works on locals; they go back into the record on every way out.
    WORD* const prefix = dec.prefix;
    BYTE* const suffix = dec.suffix;
    WORD* const length = dec.length;
    uint64_t* const head = dec.head;
    uint32_t* const where = dec.where;
    const unsigned clearCode = dec.clearCode;
    const unsigned maxString = dec.params.maxString;
    const unsigned shortString = std::min(8u, maxString);  // written from the head without more checks
    const unsigned early = dec.params.earlyChange;
    unsigned width = dec.width, nextFree = dec.nextFree;
    WORD previous = dec.previous;
    uint64_t bits = dec.bits;
    unsigned bitCount = dec.bitCount;
    const BYTE* const in = input.data();
    const size_t inSize = input.size();
    BYTE* const op = output.data();
    const size_t outSize = output.size();
    // Offsets into the output are kept in 32 bits; a larger output only
    // loses the copying shortcut.
    const bool copying = outSize < LZW_NOWHERE;
    // Entries made before this call point into an earlier output, and the
    // first one made now extends a string written then.
    unsigned validFrom = nextFree + 1;
    uint32_t previousAt = LZW_NOWHERE;  // where the previous code's string starts in this output
    size_t pos = 0;
    int16_t result = 1;

    for (;;) {
        if (out == outSize) {
            stop = LzwStop::OutputFull;
            break;
        }
        if (bitCount < width) {
            // Eight bytes at a time where the input has them; whole bytes
            // not used are handed back at the end, so inputUsed is exact and
            // a code may straddle two input pieces.
            if (inSize - pos >= 8) {
                uint64_t v = 0;
                std::memcpy(&v, in + pos, 8);
                if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
                const unsigned k = (63 - bitCount) / 8;
                if constexpr (msbFirst) {
                    v = __builtin_bswap64(v);
                    bits = (bits << (8 * k)) | (v >> (64 - 8 * k));
                } else {
                    bits |= (v & ((uint64_t(1) << (8 * k)) - 1)) << bitCount;
                }
                pos += k;
                bitCount += 8 * k;
            } else {
                while (bitCount < width && pos < inSize) {
                    if constexpr (msbFirst)
                        bits = (bits << 8) | in[pos];
                    else
                        bits |= uint64_t(in[pos]) << bitCount;
                    ++pos;
                    bitCount += 8;
                }
                if (bitCount < width) {
                    stop = LzwStop::InputEnd;
                    break;
                }
            }
        }
        unsigned code;
        if constexpr (msbFirst) {
            code = unsigned(bits >> (bitCount - width)) & ((1u << width) - 1);
        } else {
            code = unsigned(bits) & ((1u << width) - 1);
            bits >>= width;
        }
        bitCount -= width;

        bool added = false;
        if (code - clearCode < 2 || code >= nextFree) {
            if (code == clearCode) {
                width = dec.params.rootBits + 1u;
                nextFree = dec.firstFree;
                previous = LZW_NO_CODE;
                validFrom = dec.firstFree;
                continue;
            }
            if (code == clearCode + 1) {
                dec.ended = true;
                stop = LzwStop::EndOfData;
                break;
            }
            // The string not yet in the table: the previous string plus its
            // own first byte. It needs a previous code, and a code beyond the
            // next free one names nothing at all.
            if (code != nextFree || previous == LZW_NO_CODE) {
                result = ERR_LZW_CODE;
                break;
            }
            const unsigned lp = length[previous];
            const BYTE first = BYTE(head[previous]);
            prefix[nextFree] = previous;
            suffix[nextFree] = first;
            length[nextFree] = WORD(lp + 1);
            head[nextFree] = lp < 8 ? head[previous] | uint64_t(first) << (8 * lp) : head[previous];
            where[nextFree] = previousAt;
            added = true;
        }

        const unsigned len = length[code];
        const size_t at = out;
        if (len <= shortString && outSize - out >= 8) {
            LzwStore8(op + out, head[code]);  // bytes past the string are rewritten by what follows
            out += len;
        } else {
            if (len > maxString) {
                result = ERR_LZW_CODE;
                break;
            }
            if (len <= outSize - out) {
                const uint32_t from = code >= validFrom ? where[code] : LZW_NOWHERE;
                if (from != LZW_NOWHERE) {
                    // The string stands earlier in this output: copy it
                    // forward. Source and target may overlap (a string made
                    // of the previous one and its own first byte), so whole
                    // words are copied only where they are 8 bytes apart and
                    // the output has room past the string.
                    const BYTE* src = op + from;
                    BYTE* dst = op + out;
                    if (dst - src >= 8 && outSize - out >= size_t(len) + 8) {
                        for (size_t k = 0; k < len; k += 8) std::memcpy(dst + k, src + k, 8);
                    } else {
                        for (size_t k = 0; k < len; ++k) dst[k] = src[k];
                    }
                } else {
                    LzwWriteString(dec, WORD(code), WORD(len), op + out);
                }
                out += len;
            } else {
                LzwWriteString(dec, WORD(code), WORD(len), dec.pending);
                dec.pendingStart = 0;
                dec.pendingEnd = WORD(len);
                out += LzwFlushPending(dec, output.subspan(out));
            }
        }
        if (!added && previous != LZW_NO_CODE && nextFree < LZW_MAX_CODES) {
            const unsigned lp = length[previous];
            const BYTE first = BYTE(head[code]);
            prefix[nextFree] = previous;
            suffix[nextFree] = first;
            length[nextFree] = WORD(lp + 1);
            head[nextFree] = lp < 8 ? head[previous] | uint64_t(first) << (8 * lp) : head[previous];
            where[nextFree] = previousAt;
            added = true;
        }
        if (added) {
            ++nextFree;
            if (nextFree + early == (1u << width) && width < LZW_MAX_WIDTH) ++width;
        }
        previousAt = copying ? uint32_t(at) : LZW_NOWHERE;
        previous = WORD(code);
    }

    // Whole bytes taken ahead and not used go back to the input. When the
    // input ran out its last bits stay here (up to 11), for the next piece.
    const unsigned unused = stop == LzwStop::InputEnd ? 0 : unsigned(std::min<size_t>(bitCount / 8, pos));
    pos -= unused;
    bitCount -= 8 * unused;
    if constexpr (msbFirst) bits >>= 8 * unused;
    dec.width = WORD(width);
    dec.nextFree = WORD(nextFree);
    dec.previous = previous;
    dec.bits = bitCount == 0 ? 0 : bits & ((uint64_t(1) << bitCount) - 1);
    dec.bitCount = WORD(bitCount);
    if (result != 1) dec.error = result;
    inputUsed = pos;
    outputUsed = out;
    return result;
}

}  // namespace

int16_t LzwDecode(LzwDecoder& dec, std::span<const BYTE> input, size_t& inputUsed, std::span<BYTE> output,
                  size_t& outputUsed, LzwStop& stop) noexcept
{
    return dec.params.order == LzwBitOrder::MsbFirst
               ? LzwDecodeCodes<true>(dec, input, inputUsed, output, outputUsed, stop)
               : LzwDecodeCodes<false>(dec, input, inputUsed, output, outputUsed, stop);
}

int16_t LzwDecodeStrip(std::span<const BYTE> strip, std::span<BYTE> rows, size_t rowBytes,
                       BYTE predictorStride) noexcept
{
    LzwDecoder dec;
    return LzwDecodeStrip(dec, strip, rows, rowBytes, predictorStride);
}

int16_t LzwDecodeStrip(LzwDecoder& dec, std::span<const BYTE> strip, std::span<BYTE> rows, size_t rowBytes,
                       BYTE predictorStride) noexcept
{
    if (rowBytes == 0 || rows.size() % rowBytes != 0 ||
        (predictorStride != 0 && predictorStride != 1 && predictorStride != 3))
        return ERR_CODEC_UNSUPPORTED;
    LzwDecodeBegin(dec, LZW_TIFF);
    size_t used = 0, produced = 0;
    LzwStop stop = LzwStop::OutputFull;
    const int16_t result = LzwDecode(dec, strip, used, rows, produced, stop);
    if (predictorStride != 0) {
        for (size_t r = 0; r + rowBytes <= produced; r += rowBytes)
            PredictorDecodeRow(rows.subspan(r, rowBytes), predictorStride);
    }
    if (result != 1) return result;
    return produced == rows.size() ? 1 : ERR_CODEC_SHORT_INPUT;
}

// ===========================================================================
// The encoder

namespace {

constexpr WORD LZW_CLEAR = 256, LZW_END = 257, LZW_FIRST_FREE = 258;
constexpr WORD LZW_ENCODE_LIMIT = 4094;  // the table is emptied when the next free code reaches this

// Packs codes most significant bit first into a span it never leaves.
struct LzwBitWriter {
    BYTE* out;
    size_t size;
    size_t pos = 0;
    uint32_t acc = 0;
    unsigned count = 0;
    bool full = false;

    void Put(WORD code, unsigned width) noexcept
    {
        acc = (acc << width) | code;
        count += width;
        while (count >= 8) {
            count -= 8;
            if (pos == size) {
                full = true;
                return;
            }
            out[pos++] = BYTE(acc >> count);
        }
    }
};

// The slot a pair is looked for first; a taken slot passes on to the next.
inline unsigned LzwHash(uint32_t pair) noexcept
{
    return (pair * 2654435761u) >> 19;
}

void LzwEncodeReset(LzwEncoder& enc) noexcept
{
    std::fill(std::begin(enc.slots), std::end(enc.slots), LZW_ENCODE_EMPTY);
}

}  // namespace

int16_t LzwEncodeStrip(LzwEncoder& enc, std::span<const BYTE> input, std::span<BYTE> output,
                       size_t& outputBytes) noexcept
{
    outputBytes = 0;
    LzwBitWriter w{output.data(), output.size()};
    unsigned width = 9, limit = 511;
    WORD nextFree = LZW_FIRST_FREE;
    LzwEncodeReset(enc);
    w.Put(LZW_CLEAR, width);

    if (!input.empty()) {
        WORD prefix = input[0];
        for (size_t i = 1; i < input.size() && !w.full; ++i) {
            const BYTE c = input[i];
            const uint32_t pair = uint32_t(prefix) << 8 | c;
            unsigned h = LzwHash(pair);
            uint32_t slot;
            while ((slot = enc.slots[h]) != LZW_ENCODE_EMPTY && slot >> 12 != pair) h = (h + 1) & 8191u;
            if (slot != LZW_ENCODE_EMPTY) {
                prefix = WORD(slot & 0xFFF);
                continue;
            }
            w.Put(prefix, width);
            if (nextFree == limit) {
                ++width;
                limit = 2 * limit + 1;
            }
            enc.slots[h] = pair << 12 | nextFree;
            ++nextFree;
            if (nextFree == LZW_ENCODE_LIMIT) {
                w.Put(LZW_CLEAR, width);
                LzwEncodeReset(enc);
                width = 9;
                limit = 511;
                nextFree = LZW_FIRST_FREE;
            }
            prefix = c;
        }
        w.Put(prefix, width);
        // The decoder adds an entry for this last code before it reads
        // EndOfInformation, and widens its codes when that entry reaches the
        // limit: EndOfInformation must come at that width.
        if (nextFree == limit) ++width;
    }
    w.Put(LZW_END, width);
    w.Put(0, width);  // pushes out the last bits; only whole bytes count
    if (w.full) return ERR_CODEC_OUTPUT_FULL;
    outputBytes = w.pos;
    return 0;
}

}  // namespace fotrel
