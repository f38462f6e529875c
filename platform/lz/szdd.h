// The LZSS decoder of compressed files, resumable over pieces of input and output.
#pragma once

#include "lz/lz.h"

struct SzddDecoder {
    BYTE window[SZDD_WINDOW];
    WORD windowPos;            // where the next byte goes
    BYTE flags, flagBits;      // the flag byte in use and how many of its bits are left
    WORD matchPos, matchLeft;  // a match not yet written out
    DWORD produced, size;      // bytes written so far, and the header's expanded size
};

void SzddDecodeBegin(SzddDecoder& dec, DWORD expandedSize) noexcept;
// Decodes from in into out until out is full, the expanded size is reached,
// or in has too little left for the next item (which then waits for the
// next piece). inputUsed and outputUsed return what was taken and written.
void SzddDecode(SzddDecoder& dec, std::span<const BYTE> in, size_t& inputUsed, std::span<BYTE> out,
                size_t& outputUsed) noexcept;
