// Row conversions of the renderers for the common cases, many pixels at a
// time: 24-bit rows reordered for the true-colour screen, high-colour rows
// through the plain scale, cube indices from the standard cube tables, and
// high-colour rows through tables that fold in the dither. Each gives the
// same bytes as the per-pixel conversions of display.h.
#pragma once

#include "display.h"

namespace fotrel {

// R, G, B triples to B, G, R.
void RenderSwapRow(BYTE* out, const BYTE* rgb, WORD count) noexcept;

// Whether the high-colour output tables are the plain scale (v * 248 + 127) / 255
// of all three channels, as they are under the identity gamma.
bool RenderHiTablesPlain(const DisplayTables& tables) noexcept;
// An RGB row to B, G, R through the plain scale, dithered with the four
// thresholds of the output row when dither is set.
void RenderHiPlainRow(BYTE* out, const BYTE* rgb, WORD count, const BYTE* thresholds, WORD x,
                      bool dither) noexcept;

// The same row as 5-5-5 words (red highest, low byte first), as a 16-bit
// DIB for a 5-5-5 screen: the top five bits of each value RenderHiPlainRow gives.
void RenderHiPlain555Row(BYTE* out, const BYTE* rgb, WORD count, const BYTE* thresholds, WORD x,
                         bool dither) noexcept;

// The high-colour output tables with the dither folded in: entry [t][v] is
// the dithered value of v for threshold t (8 and above never rounds up);
// plain holds the output tables themselves, blue, green, red, and bounded
// whether they stay within 0..248 as the scale keeps them.
struct HiDitherTables {
    BYTE blue[9][256], green[9][256], red[9][256];
    BYTE plain[3][256];
    bool bounded;
};
void RenderHiDitherTablesBuild(HiDitherTables& out, const DisplayTables& tables) noexcept;
// An RGB row (gray: one byte a pixel) to dithered B, G, R.
void RenderHiTableRow(BYTE* out, const BYTE* source, WORD count, bool gray, const HiDitherTables& tables,
                      const BYTE* thresholds, WORD x) noexcept;

// An RGB row to B, G, R through three tables, as RenderGammaRow does.
void RenderTablesRow(BYTE* out, const BYTE* rgb, WORD count, const BYTE* red, const BYTE* green,
                     const BYTE* blue) noexcept;

// Whether the cube level, remainder and multiplier tables are the standard
// ones (v / 51, v mod 51; 36 k, 6 k, k) and every cube threshold is 51 or less.
bool RenderCubeTablesStandard(const DisplayTables& tables) noexcept;
// An RGB row to cube indices with standard tables; thresholds is the matrix row.
void RenderCubeFastRow(BYTE* out, const BYTE* rgb, WORD count, const BYTE* thresholds, WORD x) noexcept;

// An index row to cube indices through 256 R, G, B entries, with standard tables.
void RenderCubeIndexedFastRow(BYTE* out, const BYTE* indices, WORD count, const BYTE* entries,
                              const BYTE* thresholds, WORD x) noexcept;

// The widest instructions the conversions may use: tests step down through
// the levels (AVX-512 with byte permutes where present, AVX2, SSSE3, none)
// so that every form is checked on one machine.
enum class RenderFastLevel { Widest, Avx2, Ssse3, Plain };
void RenderFastLimit(RenderFastLevel level) noexcept;

}  // namespace fotrel
