// The installer's picture files as bytes: the scrambled first two words and
// the header check. Needs nothing of the desktop, so the picture tool
// (tools/insbmp) and the fuzz target use it as it stands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "kernel/wintypes.h"

#ifndef NXINS_PICTURE_KEY1
#define NXINS_PICTURE_KEY1 0x5A3C
#endif
#ifndef NXINS_PICTURE_KEY2
#define NXINS_PICTURE_KEY2 0xC3A5
#endif

namespace nxins {

// Each of the file's first two words has a key of its own; the build sets
// them for the installer and the picture tool alike.
constexpr WORD PICTURE_KEY1_DEFAULT = WORD(NXINS_PICTURE_KEY1);
constexpr WORD PICTURE_KEY2_DEFAULT = WORD(NXINS_PICTURE_KEY2);

// Exclusive-or of the first two little-endian words with their keys; the
// same call scrambles and unscrambles. Files shorter than 4 bytes stay.
void PictureScramble(std::span<BYTE> file, WORD key1, WORD key2) noexcept;

// Where a checked picture's parts lie.
struct PictureLayout {
    int32_t width = 0, height = 0;  // height as the header gives it (negative: rows top-down)
    WORD bits = 0;                  // 1, 4 or 8
    WORD colours = 0;               // entries of the colour table
    size_t infoAt = 0;              // the 40-byte header
    size_t coloursAt = 0;
    size_t bitsAt = 0;
    size_t stride = 0;  // bytes of a row
};

// Checks an unscrambled picture file before anything is made of it: "BM",
// a 40-byte header, one plane, 1, 4 or 8 bits uncompressed, a colour table
// of biClrUsed entries (2^bits for 0, never more), width and height from 1
// to 32767, and the table and every row inside the file.
bool PictureCheck(std::span<const BYTE> file, PictureLayout& layout) noexcept;

}  // namespace nxins
