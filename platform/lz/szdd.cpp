// The compress tool's file form: its 14-byte header and the LZSS decoder
// (a 4 KB window of blanks, flag bytes read lowest bit first).
#include "lz/szdd.h"

#include <algorithm>
#include <cstring>

int16_t SzddReadHeader(std::span<const BYTE> bytes, SzddHeader& header) noexcept
{
    header = {};
    if (bytes.size() < SZDD_HEADER_BYTES || std::memcmp(bytes.data(), SZDD_MAGIC, sizeof SZDD_MAGIC) != 0)
        return 0;
    header.method = bytes[8];
    header.lastChar = char(bytes[9]);
    header.expandedSize =
        DWORD(bytes[10]) | DWORD(bytes[11]) << 8 | DWORD(bytes[12]) << 16 | DWORD(bytes[13]) << 24;
    return header.method == SZDD_METHOD_A ? 1 : LZERROR_UNKNOWNALG;
}

void SzddDecodeBegin(SzddDecoder& dec, DWORD expandedSize) noexcept
{
    std::memset(dec.window, ' ', sizeof dec.window);
    dec.windowPos = SZDD_WINDOW_START;
    dec.flags = 0;
    dec.flagBits = 0;
    dec.matchPos = 0;
    dec.matchLeft = 0;
    dec.produced = 0;
    dec.size = expandedSize;
}

void SzddDecode(SzddDecoder& dec, std::span<const BYTE> in, size_t& inputUsed, std::span<BYTE> out,
                size_t& outputUsed) noexcept
{
    size_t i = 0, o = 0;
    const auto put = [&](BYTE b) noexcept {
        out[o++] = b;
        dec.window[dec.windowPos] = b;
        dec.windowPos = WORD((dec.windowPos + 1) & (SZDD_WINDOW - 1));
        ++dec.produced;
    };
    while (o < out.size() && dec.produced < dec.size) {
        // A match goes on from where the last piece of output ended it.
        if (dec.matchLeft > 0) {
            const BYTE b = dec.window[dec.matchPos];
            dec.matchPos = WORD((dec.matchPos + 1) & (SZDD_WINDOW - 1));
            --dec.matchLeft;
            put(b);
            continue;
        }
        if (dec.flagBits == 0) {
            if (i == in.size()) break;
            dec.flags = in[i++];
            dec.flagBits = 8;
        }
        if (dec.flags & 1) {
            if (i == in.size()) break;
            put(in[i++]);
        } else {
            // A match is two bytes: the low eight bits of its window
            // position, then its top four bits and its length less three.
            if (in.size() - i < 2) break;
            const BYTE a = in[i], b = in[i + 1];
            i += 2;
            dec.matchPos = WORD(a | (b & 0xF0) << 4);
            dec.matchLeft = WORD((b & 0x0F) + 3);
        }
        dec.flags = BYTE(dec.flags >> 1);
        --dec.flagBits;
    }
    inputUsed = i;
    outputUsed = o;
}

int16_t SzddExpand(std::span<const BYTE> file, std::span<BYTE> out) noexcept
{
    SzddHeader header;
    const int16_t h = SzddReadHeader(file, header);
    if (h != 1) return h == 0 ? int16_t(LZERROR_READ) : h;
    if (out.size() < header.expandedSize) return LZERROR_READ;
    SzddDecoder dec;
    SzddDecodeBegin(dec, header.expandedSize);
    size_t used = 0, produced = 0;
    SzddDecode(dec, file.subspan(SZDD_HEADER_BYTES), used, out.first(header.expandedSize), produced);
    return produced == header.expandedSize ? 1 : int16_t(LZERROR_READ);
}
