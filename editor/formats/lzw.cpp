// The LZW decoder core (any bit order, root size and width rule), TIFF's
// strip decoder on top of it, and TIFF's LZW encoder.
#include "lzw.h"

#include <algorithm>
#include <cstring>

namespace fotrel {

namespace {

void LzwReset(LzwDecoder& dec) noexcept
{
    dec.width = WORD(dec.params.rootBits + 1);
    dec.nextFree = dec.firstFree;
    dec.previous = LZW_NO_CODE;
}

// Writes the string of code into out, last character first. The lengths in
// the table are exact, so the chain ends at a single character.
inline void LzwWriteString(const LzwEntry* table, WORD code, WORD length, BYTE* out) noexcept
{
    for (WORD i = length; i > 1; --i) {
        out[i - 1] = table[code].suffix;
        code = table[code].prefix;
    }
    out[0] = BYTE(code);
}

// Hands out what is left of a string that did not fit the last output span.
size_t LzwFlushPending(LzwDecoder& dec, std::span<BYTE> output) noexcept
{
    const size_t n = std::min<size_t>(dec.pendingEnd - dec.pendingStart, output.size());
    std::memcpy(output.data(), dec.pending + dec.pendingStart, n);
    dec.pendingStart = WORD(dec.pendingStart + n);
    if (dec.pendingStart == dec.pendingEnd)
        dec.pendingStart = dec.pendingEnd = 0;
    return n;
}

} // namespace

int16_t LzwDecodeBegin(LzwDecoder& dec, const LzwParams& params) noexcept
{
    if (params.rootBits < 2 || params.rootBits > 11 || params.earlyChange > 1 || params.maxString == 0 ||
        params.maxString > LZW_MAX_CODES)
        return ERR_LZW_PARAMS;
    dec.params = params;
    dec.clearCode = WORD(1u << params.rootBits);
    dec.endCode = WORD(dec.clearCode + 1);
    dec.firstFree = WORD(dec.clearCode + 2);
    for (WORD c = 0; c < dec.clearCode; ++c)
        dec.table[c] = LzwEntry{LZW_NO_CODE, BYTE(c), BYTE(c), 1};
    LzwReset(dec);
    dec.bits = 0;
    dec.bitCount = 0;
    dec.pendingStart = dec.pendingEnd = 0;
    dec.ended = false;
    dec.error = 0;
    return 1;
}

int16_t LzwDecode(LzwDecoder& dec, std::span<const BYTE> input, size_t& inputUsed, std::span<BYTE> output,
                  size_t& outputUsed, LzwStop& stop) noexcept
{
    inputUsed = 0;
    outputUsed = 0;
    stop = LzwStop::OutputFull;
    if (dec.error != 0)
        return dec.error;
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
    LzwEntry* const table = dec.table;
    const bool msbFirst = dec.params.order == LzwBitOrder::MsbFirst;
    const WORD clearCode = dec.clearCode, endCode = dec.endCode, maxString = dec.params.maxString;
    const WORD early = dec.params.earlyChange;
    WORD width = dec.width, nextFree = dec.nextFree, previous = dec.previous;
    uint64_t bits = dec.bits;
    unsigned bitCount = dec.bitCount;
    const BYTE* const in = input.data();
    const size_t inSize = input.size();
    BYTE* const op = output.data();
    const size_t outSize = output.size();
    size_t pos = 0;
    int16_t result = 1;

    for (;;) {
        if (out == outSize) {
            stop = LzwStop::OutputFull;
            break;
        }
        // Whole bytes are taken only as a code needs them, so inputUsed is
        // exact and a code may straddle two input pieces.
        if (bitCount < width) {
            if (msbFirst) {
                while (bitCount < width && pos < inSize) {
                    bits = (bits << 8) | in[pos++];
                    bitCount += 8;
                }
            } else {
                while (bitCount < width && pos < inSize) {
                    bits |= uint64_t(in[pos++]) << bitCount;
                    bitCount += 8;
                }
            }
            if (bitCount < width) {
                stop = LzwStop::InputEnd;
                break;
            }
        }
        const WORD mask = WORD((1u << width) - 1);
        WORD code;
        if (msbFirst) {
            code = WORD((bits >> (bitCount - width)) & mask);
        } else {
            code = WORD(bits & mask);
            bits >>= width;
        }
        bitCount -= width;

        if (code == clearCode) {
            width = WORD(dec.params.rootBits + 1);
            nextFree = dec.firstFree;
            previous = LZW_NO_CODE;
            continue;
        }
        if (code == endCode) {
            dec.ended = true;
            stop = LzwStop::EndOfData;
            break;
        }
        bool added = false;
        if (code >= nextFree) {
            // The string not yet in the table: the previous string plus its
            // own first character. It needs a previous code, and a code
            // beyond the next free one names nothing at all.
            if (code != nextFree || previous == LZW_NO_CODE) {
                result = ERR_LZW_BAD_CODE;
                break;
            }
            const LzwEntry& p = table[previous];
            table[nextFree] = LzwEntry{previous, p.first, p.first, WORD(p.length + 1)};
            added = true;
        }
        const LzwEntry& e = table[code];
        if (e.length > maxString) {
            result = ERR_LZW_BAD_CODE;
            break;
        }
        if (e.length <= outSize - out) {
            LzwWriteString(table, code, e.length, op + out);
            out += e.length;
        } else {
            LzwWriteString(table, code, e.length, dec.pending);
            dec.pendingStart = 0;
            dec.pendingEnd = e.length;
            out += LzwFlushPending(dec, output.subspan(out));
        }
        if (!added && previous != LZW_NO_CODE && nextFree < LZW_MAX_CODES) {
            const LzwEntry& p = table[previous];
            table[nextFree] = LzwEntry{previous, e.first, p.first, WORD(p.length + 1)};
            added = true;
        }
        if (added) {
            ++nextFree;
            if (nextFree + early == (1u << width) && width < LZW_MAX_WIDTH)
                ++width;
        }
        previous = code;
    }

    dec.width = width;
    dec.nextFree = nextFree;
    dec.previous = previous;
    dec.bits = bitCount == 0 ? 0 : bits & ((uint64_t(1) << bitCount) - 1);
    dec.bitCount = WORD(bitCount);
    if (result != 1)
        dec.error = result;
    inputUsed = pos;
    outputUsed = out;
    return result;
}

int16_t LzwDecodeStrip(std::span<const BYTE> strip, std::span<BYTE> rows, size_t rowBytes,
                       BYTE predictorStride) noexcept
{
    if (rowBytes == 0 || rows.size() % rowBytes != 0 ||
        (predictorStride != 0 && predictorStride != 1 && predictorStride != 3))
        return ERR_CODEC_UNSUPPORTED;
    LzwDecoder dec;
    LzwDecodeBegin(dec, LZW_TIFF);
    size_t used = 0, produced = 0;
    LzwStop stop = LzwStop::OutputFull;
    const int16_t result = LzwDecode(dec, strip, used, rows, produced, stop);
    if (predictorStride != 0) {
        for (size_t r = 0; r + rowBytes <= produced; r += rowBytes)
            PredictorDecodeRow(rows.subspan(r, rowBytes), predictorStride);
    }
    if (result != 1)
        return result;
    return produced == rows.size() ? 1 : ERR_CODEC_SHORT_INPUT;
}

// ===========================================================================
// The encoder

namespace {

constexpr WORD LZW_CLEAR = 256, LZW_END = 257, LZW_FIRST_FREE = 258;
constexpr WORD LZW_ENCODE_LIMIT = 4094;   // the table is emptied when the next free code reaches this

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

inline unsigned LzwHash(WORD prefix, BYTE c) noexcept { return ((unsigned(c) << 5) ^ prefix) & 8191u; }

void LzwEncodeReset(LzwEncoder& enc) noexcept { std::fill(std::begin(enc.heads), std::end(enc.heads), LZW_NO_CODE); }

} // namespace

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
            const unsigned h = LzwHash(prefix, c);
            WORD e = enc.heads[h];
            while (e != LZW_NO_CODE && (enc.prefix[e] != prefix || enc.character[e] != c))
                e = enc.next[e];
            if (e != LZW_NO_CODE) {
                prefix = e;
                continue;
            }
            w.Put(prefix, width);
            if (nextFree == limit) {
                ++width;
                limit = 2 * limit + 1;
            }
            enc.prefix[nextFree] = prefix;
            enc.character[nextFree] = c;
            enc.next[nextFree] = enc.heads[h];
            enc.heads[h] = nextFree;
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
        if (nextFree == limit)
            ++width;
    }
    w.Put(LZW_END, width);
    w.Put(0, width);   // pushes out the last bits; only whole bytes count
    if (w.full)
        return ERR_CODEC_OUTPUT_FULL;
    outputBytes = w.pos;
    return 0;
}

} // namespace fotrel
