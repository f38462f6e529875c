// Fuzz target: TIFF LZW strips and the decoder core in pieces, and the encoder's round trip.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "lzw.h"

using namespace fotrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4) return 0;
    // Four bytes of set-up: row bytes, rows, predictor and the core's form.
    const size_t rowBytes = 1 + data[0] % 97, rows = 1 + data[1] % 61;
    const BYTE stride = BYTE(data[2] % 3 == 0 ? 0 : data[2] % 3 == 1 ? 1 : 3);
    const BYTE form = data[3];
    const std::span<const BYTE> stream(data + 4, size - 4);

    std::vector<BYTE> out(rowBytes * rows);
    const int16_t r = LzwDecodeStrip(stream, out, rowBytes, stride);
    if (r != 1 && r != ERR_LZW_CODE && r != ERR_CODEC_SHORT_INPUT && r != ERR_CODEC_UNSUPPORTED)
        std::abort();

    // The core in another form, fed and drained in small pieces.
    auto dec = std::make_unique<LzwDecoder>();
    const LzwParams params{BYTE(2 + form % 10), form & 0x10 ? LzwBitOrder::LsbFirst : LzwBitOrder::MsbFirst,
                           BYTE(form >> 5 & 1), WORD(1 + (form >> 6) * 1000)};
    if (LzwDecodeBegin(*dec, params) != 1) std::abort();
    std::vector<BYTE> piece(1 + form % 13);
    size_t at = 0, total = 0;
    LzwStop stop = LzwStop::OutputFull;
    for (int guard = 0; guard < 1 << 20 && total < (1u << 22); ++guard) {
        const size_t n = std::min<size_t>(1 + at % 7, stream.size() - at);
        size_t used = 0, produced = 0;
        if (LzwDecode(*dec, stream.subspan(at, n), used, piece, produced, stop) != 1) break;
        if (used > n || produced > piece.size()) std::abort();
        at += used;
        total += produced;
        if (stop == LzwStop::EndOfData || (stop == LzwStop::InputEnd && at == stream.size())) break;
    }

    // Whatever the bytes, the encoder's stream decodes back to them.
    auto enc = std::make_unique<LzwEncoder>();
    std::vector<BYTE> packed(LzwEncodeBound(stream.size()));
    size_t bytes = 0;
    if (LzwEncodeStrip(*enc, stream, packed, bytes) != 0) std::abort();
    std::vector<BYTE> back(stream.size());
    packed.resize(bytes);
    if (LzwDecodeStrip(packed, back, back.empty() ? 1 : back.size(), 0) != 1 ||
        (!stream.empty() && std::memcmp(back.data(), stream.data(), stream.size()) != 0))
        std::abort();
    return 0;
}
