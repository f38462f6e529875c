// PackBits: the row decoder of TIFF compression 32773 and the row encoder of the TIFF writer.
#include <algorithm>
#include <cstring>

#include "codecs.h"

namespace fotrel {

int16_t PackBitsDecodeRow(std::span<const BYTE> input, size_t& inputPos, std::span<BYTE> row, size_t& rowPos,
                          bool moreInput) noexcept
{
    if (inputPos > input.size() || rowPos > row.size()) return ERR_CODEC_UNSUPPORTED;
    const BYTE* const in = input.data();
    BYTE* const out = row.data();
    const size_t inSize = input.size(), rowSize = row.size();
    size_t ip = inputPos, rp = rowPos;
    // Where both the input and the row have room for the longest code, a
    // code is copied as a fixed 128-byte block and only its own bytes count.
    while (rp < rowSize && rowSize - rp >= 128 && inSize - ip >= 130) {
        const BYTE n = in[ip];
        if (n < 128) {
            std::memcpy(out + rp, in + ip + 1, 128);
            rp += size_t(n) + 1;
            ip += size_t(n) + 2;
        } else if (n > 128) {
            std::memset(out + rp, in[ip + 1], 128);
            rp += 257 - size_t(n);
            ip += 2;
        } else {
            ip += 1;
        }
    }
    inputPos = ip;
    rowPos = rp;
    while (rowPos < row.size()) {
        const size_t left = input.size() - inputPos;
        if (left == 0) return moreInput ? PACKBITS_NEED_INPUT : ERR_CODEC_SHORT_INPUT;
        const BYTE n = input[inputPos];
        // The header byte and the bytes it governs: 1 for the no-op 128, 2
        // for a run, n + 2 for n + 1 literals.
        const size_t need = n == 128 ? 1 : n < 128 ? size_t(n) + 2 : 2;
        const size_t rowLeft = row.size() - rowPos;
        if (need > left) {
            if (moreInput) return PACKBITS_NEED_INPUT;
            // The strip ends inside this code: what it holds still counts,
            // and the row is short only if it is not full.
            if (n < 128) {
                const size_t k = std::min(left - 1, rowLeft);
                std::memcpy(row.data() + rowPos, input.data() + inputPos + 1, k);
                rowPos += k;
            }
            inputPos = input.size();
            return rowPos == row.size() ? 1 : ERR_CODEC_SHORT_INPUT;
        }
        if (n < 128) {
            const size_t k = std::min(size_t(n) + 1, rowLeft);
            std::memcpy(row.data() + rowPos, input.data() + inputPos + 1, k);
            rowPos += k;
        } else if (n > 128) {
            const size_t k = std::min(size_t(257 - n), rowLeft);
            std::memset(row.data() + rowPos, input[inputPos + 1], k);
            rowPos += k;
        }
        inputPos += need;
    }
    return 1;
}

int32_t PackBitsEncodeRow(std::span<BYTE> output, std::span<const BYTE> row) noexcept
{
    const size_t n = row.size();
    if (output.size() < PackBitsEncodeBound(n) || n > 0x7FFFFFFF / 2) return ERR_CODEC_OUTPUT_FULL;
    const BYTE* in = row.data();
    BYTE* out = output.data();
    size_t i = 0, o = 0;
    while (i < n) {
        size_t j = i + 1;
        while (j < n && j - i < 128 && in[j] == in[i]) ++j;
        if (j - i >= 2) {
            out[o++] = BYTE(1 - int(j - i));  // 257 - length as a byte
            out[o++] = in[i];
            i = j;
            continue;
        }
        // A literal block ends where a run of two begins, or at 128 bytes.
        const size_t start = i;
        while (i < n && i - start < 128 && !(i + 1 < n && in[i] == in[i + 1])) ++i;
        out[o++] = BYTE(i - start - 1);
        std::memcpy(out + o, in + start, i - start);
        o += i - start;
    }
    return int32_t(o);
}

}  // namespace fotrel
