// Whole-row conversions of DIB pixels to device rows, for transfers whose
// clip is one rectangle (every pixel of the row piece shows). Each gives the
// same device values as mapping the pixels one by one.
#pragma once

#include <cstddef>

#include "gdi/gdi.h"

namespace gdi {

// 24-bit blue, green, red pixels to 5-5-5 words (low byte first).
void DibRowBgr24ToRgb555(BYTE* dst, const BYTE* src, size_t count) noexcept;

// 16-bit 5-5-5 pixels to 5-5-5 words: the top bit, which no colour uses, cleared.
void DibRowRgb555Copy(BYTE* dst, const BYTE* src, size_t count) noexcept;

// A table of device bytes (palette device) made ready once for many rows:
// the table itself, whether it maps every index to itself (the rows are
// then copied), and the form the 32-byte shuffles look it up in.
struct DibByteTable {
    alignas(32) BYTE bytes[256];
    alignas(32) BYTE folded[256];
    bool identity;
};
void DibByteTablePrepare(DibByteTable& out, const BYTE* table) noexcept;

// 8-bit indices through a table of device bytes.
void DibRowIndexToBytes(BYTE* dst, const BYTE* src, size_t count, const DibByteTable& table) noexcept;

// 8-bit indices through a table of 5-5-5 device words.
void DibRowIndexToWords(BYTE* dst, const BYTE* src, size_t count, const WORD* table) noexcept;

// 8-bit indices through a table of device colours 0x00BBGGRR, written blue, green, red.
void DibRowIndexToBgr24(BYTE* dst, const BYTE* src, size_t count, const DWORD* table) noexcept;

// The widest instructions the rows may use: tests step down through the
// levels (AVX-512 with byte permutes where present, AVX2, SSSE3, none) so
// that every form is checked on one machine.
enum class DibRowsLevel { Widest, Avx2, Ssse3, Plain };
void DibRowsLimit(DibRowsLevel level) noexcept;

}  // namespace gdi
