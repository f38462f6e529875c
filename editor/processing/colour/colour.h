// Colour arithmetic shared by the editor: the HSB, HLS and CMYK
// colour models with the separation tables, and the fixed palette builders.
#pragma once

#include <cstdint>

#include "kernel/wintypes.h"

namespace fotrel {

// ===========================================================================
// Colour models

// Hue 0..359, saturation and brightness 0..255. A hue of HUE_GRAY stands for
// a gray in the conversions back to RGB.
struct HsbColor {
    WORD hue, saturation, brightness;
};
struct HlsColor {
    WORD hue, lightness, saturation;
};
// Inks 0..255; the ink limit can push cyan, magenta or yellow below 0.
struct CmykColor {
    int16_t cyan, magenta, yellow, black;
};
static_assert(sizeof(HsbColor) == 6 && sizeof(HlsColor) == 6 && sizeof(CmykColor) == 8);

constexpr WORD HUE_GRAY = 0x7FFF;

// Black generation (black amount for the smallest of C, M, Y), under-colour
// removal (amount taken from C, M and Y for a black amount) and the total
// ink limit on a 0..1020 scale. Zero-filled until the first build.
struct SeparationTables {
    BYTE blackGeneration[256];
    BYTE underColorRemoval[256];
    WORD inkLimit;
};

// The printer's calibration values the tables are built from (the printer
// probe stores them): percentages, defaults 30, 10 and 350.
struct SeparationSettings {
    int16_t blackGeneration = 30;    // 0..100, 0 switches black generation off
    int16_t underColorRemoval = 10;  // 0..100
    int16_t totalInkLimit = 350;     // 200..400
};

void ColorRgbToHsb(BYTE red, BYTE green, BYTE blue, HsbColor* out) noexcept;
void ColorHsbToRgb(const HsbColor& color, BYTE* red, BYTE* green, BYTE* blue) noexcept;
void ColorRgbToHls(BYTE red, BYTE green, BYTE blue, HlsColor* out) noexcept;
void ColorRgbToCmyk(BYTE red, BYTE green, BYTE blue, CmykColor* out) noexcept;

// The tone adjustments' integer HSV: RgbToHsv and HsvToRgb fill an HsbColor
// with hue 0..359, or HUE_UNDEFINED for gray, saturation 0..255 and the
// value in its brightness word.
constexpr WORD HUE_UNDEFINED = 0x7FFF;
void RgbToHsv(BYTE red, BYTE green, BYTE blue, HsbColor* out) noexcept;
void HsvToRgb(const HsbColor* colour, BYTE* red, BYTE* green, BYTE* blue) noexcept;

// The colour panel's colour fields, W x H at 24 bits, into a buffer (0: a
// new one is made): the hue field, hue down the rows, value rising to the
// middle and saturation falling to the right; and the grid of 14 rows of
// three fixed colours. The buffer, the given one unchanged when W or H is
// too small, or an ErrorCode.
int16_t SwatchFillHsbField(int16_t buffer, int16_t width, int16_t height) noexcept;
int16_t SwatchFillGrid(int16_t buffer, int16_t width, int16_t height) noexcept;
void SepBuildTables() noexcept;

// The program's tables and the settings SepBuildTables reads.
SeparationTables& SepTables() noexcept;
SeparationSettings& SepSettings() noexcept;

// ===========================================================================
// Fixed palettes, level ramps and palette entries

// The fixed 256-colour kinds: levels per channel and index red x 32 + green
// x 4 + blue (3-3-2), 42r + 6g + b (6-7-6) or 36r + 6g + b (6-6-6).
enum FixedKind : int16_t { FIXED_332 = 1, FIXED_676 = 2, FIXED_666 = 3, FIXED_GRAY16 = 11 };
// The dither-table kind of the bilevel threshold matrix.
constexpr int16_t DITHER_BILEVEL = 0;
// Dither orders: none, or the 8x8 matrix.
constexpr int16_t ORDER_NONE = 0, ORDER_8X8 = 3;

// A fixed palette of n entries: 2 black and white, 8 the eight prime colours
// (index bit 0 red, bit 1 green, bit 2 blue), 256 or more the fixed kind (2
// 6-7-6, 3 6-6-6, any other 3-3-2; unused entries white), any other n the
// standard sixteen colours in Windows order. Null when it cannot be made.
HPALETTE PalCreateFixed(int16_t kind, WORD n) noexcept;
// The standard sixteen colours in the order of the video BIOS.
HPALETTE PalCreateBios16() noexcept;
// n values spread evenly over 0..255: (255 i + (n - 1) / 2) / (n - 1).
void LevelRamp(WORD n, BYTE* out) noexcept;
// A palette of n gray steps (256: entry i is gray i; otherwise the level
// ramp); null on failure. Kind 1 is the only kind.
HPALETTE BuildRampPalette(WORD n, int16_t kind) noexcept;
// All entries of a palette in a fixed local block (red, green, blue, flags
// each), or 0; the caller frees it with LocalFree. *count gets the number
// of entries when count is not null.
HLOCAL PalGetEntries(HPALETTE palette, WORD* count = nullptr) noexcept;

// ===========================================================================
// Ordered-dither tables

// Fills an n x n ordered-dither matrix (type 1: 2x2, 2: 4x4, 3: 8x8, 4: 16x16)
// at y * n + x; any other type leaves the buffer as it was.
void DitherMatrixBuild(BYTE* buffer, int16_t type) noexcept;
// Scales count matrix entries to thresholds for levels a; the offset result.
int16_t DitherThresholds(WORD levels, WORD count, const BYTE* matrix, BYTE* output) noexcept;
// The level and remainder of every channel value for step s.
void DitherLevelTable(WORD step, WORD offset, BYTE* level, BYTE* remainder, BOOL dither) noexcept;

// What DitherTablesCreate's block holds. Kinds 1-3: level and remainder of
// red, green and blue and each channel's thresholds; kind 11 (16 grays):
// channel 0 only; kind 0 (bilevel): threshold[0] only. With order 0 the
// remainders are 0 and no thresholds are built.
struct DitherTables {
    BYTE level[3][256];
    BYTE remainder[3][256];
    BYTE threshold[3][64];
    BYTE matrix[64];
};
// The cell of pixel (x, y) in the 8x8 matrix.
inline WORD DitherCell(WORD x, WORD y) noexcept
{
    return WORD((y & 7) * 8 + (x & 7));
}
// A channel's level by the ordered-dither rule.
inline BYTE DitherLevel(const DitherTables& t, int c, BYTE v, WORD cell) noexcept
{
    return BYTE(t.level[c][v] + (t.remainder[c][v] >= t.threshold[c][cell] ? 1 : 0));
}
// A moveable global block holding a DitherTables, or 0.
HGLOBAL DitherTablesCreate(int16_t kind, int16_t order) noexcept;
// The index contribution of each level of red, green and blue.
void CubeIndexMultipliers(int16_t kind, WORD* red, WORD* green, WORD* blue) noexcept;
// The level ramps of the kind's channels (kind 11: the 16 gray levels 17 k in red).
void FixedLevelValues(int16_t kind, BYTE* red, BYTE* green, BYTE* blue) noexcept;
// out[v]: the index of the nearest of n levels.
void NearestLevelTable(WORD n, BYTE* out) noexcept;
// Red at out, green at out + 256, blue at out + 512 (kind 11: one table).
void FixedNearestTables(int16_t kind, BYTE* out) noexcept;
// The kind's level counts of red, green and blue.
void FixedLevelCounts(int16_t kind, WORD* red, WORD* green, WORD* blue) noexcept;

// ===========================================================================
// Colour octree

// A 32-byte node. Inner nodes hold their eight children; leaves the sums of
// red, green and blue (after OctreePalette their averages) and the palette
// index. Node 0 is reserved: its child words head the reducible lists of
// levels 0-7. Node 1 is the root.
struct OctreeNode {
    WORD inUse;
    WORD leaf;
    WORD next;
    WORD reserved;
    DWORD count;
    union {
        WORD children[8];
        struct {
            DWORD sums[3];
            WORD index;
        } colour;
    };
    WORD pad[2];
};
static_assert(sizeof(OctreeNode) == 32);

constexpr WORD OCTREE_INITIAL_NODES = 512, OCTREE_GROWTH = 32, OCTREE_MAX_NODES = 2048;

struct Octree {
    HGLOBAL block;
    OctreeNode* nodes;  // the block, locked between begin and free
    WORD capacity;      // nodes the block holds
    WORD used;
    WORD lowestFree;
    WORD leaves;
    WORD depth;  // the level leaves are made at
};

// Creates the node block (a previous one is freed first): 1, or -1.
int16_t OctreeCreate(Octree& tree, WORD depth) noexcept;
// Locks the block and starts an empty tree: 1, or -1.
int16_t OctreeBegin(Octree& tree) noexcept;
void OctreeFree(Octree& tree) noexcept;
WORD OctreeNodeAlloc(Octree& tree) noexcept;
void OctreeNodeRelease(Octree& tree, WORD node) noexcept;
// Adds one pixel: 1, or -1 when a node cannot be had.
int16_t OctreeInsert(Octree& tree, BYTE red, BYTE green, BYTE blue) noexcept;
// Merges the children of the smallest reducible node of the deepest level:
// 1, or 0 when nothing is left to reduce.
int16_t OctreeReduce(Octree& tree) noexcept;
// The palette of n entries: reserve 8 puts seven prime colours first,
// reserve 2 black; the leaves follow in tree order, the rest is white.
HPALETTE OctreePalette(Octree& tree, int16_t reserve, WORD n) noexcept;
// The leaf a colour ends in, or 0.
WORD OctreeLookup(const Octree& tree, BYTE red, BYTE green, BYTE blue) noexcept;

}  // namespace fotrel
