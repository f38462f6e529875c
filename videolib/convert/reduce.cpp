// Colour reduction of 24-bit frames to 8 bits: the exact octree palette, the
// reduced octree palette with 3/3/2 error diffusion, and the fixed 6 x 7 x 6
// colour cube with 7/5/3/1 diffusion, each scanning rows in serpentine order.
#include <algorithm>
#include <cstring>

#include "conv_library.h"

namespace fgconv {
namespace {

// The cube's levels: red and blue in six, green in seven.
constexpr BYTE RB_LEVELS[6] = {0, 51, 102, 153, 204, 255};
constexpr BYTE G_LEVELS[7] = {0, 43, 85, 128, 170, 213, 255};
constexpr DWORD CUBE_ENTRIES = 252;  // 6 x 7 x 6; entries 252 to 255 are white

// Error rows: three signed entries (blue, green, red) per pixel and three of
// padding at each end, so the neighbours of the first and last pixel exist.
constexpr size_t ErrorEntries(int width) noexcept
{
    return (size_t(width) + 2) * 3;
}

inline int Clamp255(int v) noexcept
{
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

// The two error rows of one scan, the current and the next; they swap
// every row, and the next is cleared before each row.
struct ErrorRows {
    int16_t* current;
    int16_t* next;
    size_t entries;
    void Start() noexcept
    {
        const int16_t zero = 0;
        ConvFill(next, &zero, sizeof zero, DWORD(entries));
    }
    void Swap() noexcept { std::swap(current, next); }
};

// Both octree reducers rewrite the destination header as an 8-bit copy of
// the source's.
void OctreeHeader(const BITMAPINFOHEADER* src, BITMAPINFOHEADER* dst, int width, int height) noexcept
{
    std::memmove(dst, src, sizeof(BITMAPINFOHEADER));
    dst->biBitCount = 8;
    dst->biClrUsed = 0;
    dst->biSizeImage = DWORD(FrameRowBytes(width, 1) * size_t(height));
}

// The 236-entry palette: black, the leaves in tree order, white for the rest.
void OctreePalette(OctreeWorkspace& ws, RGBQUAD (&palette)[OCTREE_PALETTE]) noexcept
{
    palette[0] = RGBQUAD{0, 0, 0, 0};
    const WORD end = OctreeMakePalette(ws, palette, 1);
    for (WORD i = end; i < OCTREE_PALETTE; ++i) palette[i] = RGBQUAD{255, 255, 255, 0};
}

void WriteOctreeTable(BITMAPINFOHEADER* dst, const RGBQUAD (&palette)[OCTREE_PALETTE]) noexcept
{
    std::memcpy(FrameColours(dst), palette, sizeof palette);
    dst->biClrUsed = OCTREE_PALETTE;
}

// Every pixel to the palette index of its own leaf.
void MapExact(const OctreeWorkspace& ws, const BYTE* src, BYTE* dst, int width, int height) noexcept
{
    const size_t srcRow = FrameRowBytes(width, 3), dstRow = FrameRowBytes(width, 1);
    for (int r = 0; r < height; ++r) {
        const BYTE* s = src + size_t(r) * srcRow;
        BYTE* d = dst + size_t(r) * dstRow;
        DWORD lastColour = 0xFFFFFFFF;
        BYTE lastIndex = 0;
        for (int c = 0; c < width; ++c, s += 3) {
            const DWORD colour = DWORD(s[0]) | DWORD(s[1]) << 8 | DWORD(s[2]) << 16;
            if (colour != lastColour) {
                const WORD leaf = OctreeLookup(ws, s[0], s[1], s[2]);
                lastIndex = leaf ? BYTE(ws.nodes[leaf].colour.index) : 0;
                lastColour = colour;
            }
            d[c] = lastIndex;
        }
    }
}

// One row of the reduced palette's diffusion: 3/8 ahead in the row, 3/8
// below, 2/8 below and ahead. False when neither the adjusted nor the source
// colour leads to a leaf.
bool DitherOctreeRow(const OctreeWorkspace& ws, const RGBQUAD* palette, const BYTE* src, BYTE* dst, int width,
                     int dir, ErrorRows& rows) noexcept
{
    int16_t* cur = rows.current;
    int16_t* next = rows.next;
    for (int i = 0; i < width; ++i) {
        const int x = dir > 0 ? i : width - 1 - i;
        const BYTE* s = src + size_t(x) * 3;
        const size_t here = size_t(x + 1) * 3, ahead = size_t(x + 1 + dir) * 3;
        int adjusted[3];
        for (int ch = 0; ch < 3; ++ch) adjusted[ch] = Clamp255(s[ch] + (cur[here + ch] >> 3));
        WORD leaf = OctreeLookup(ws, BYTE(adjusted[0]), BYTE(adjusted[1]), BYTE(adjusted[2]));
        if (!leaf) {
            // The source colour itself always has a leaf; this pixel passes no error on.
            leaf = OctreeLookup(ws, s[0], s[1], s[2]);
            if (!leaf) return false;
            dst[x] = BYTE(ws.nodes[leaf].colour.index);
            continue;
        }
        const WORD index = ws.nodes[leaf].colour.index;
        dst[x] = BYTE(index);
        const RGBQUAD& q = palette[index];
        const int e[3] = {adjusted[0] - q.rgbBlue, adjusted[1] - q.rgbGreen, adjusted[2] - q.rgbRed};
        for (int ch = 0; ch < 3; ++ch) {
            cur[ahead + ch] = int16_t(cur[ahead + ch] + 3 * e[ch]);
            next[here + ch] = int16_t(next[here + ch] + 3 * e[ch]);
            next[ahead + ch] = int16_t(next[ahead + ch] + 2 * e[ch]);
        }
    }
    return true;
}

// The cube's level tables: red, green and blue values to their levels.
struct CubeTables {
    BYTE red[256], green[256], blue[256];
};
static_assert(sizeof(CubeTables) == 768);

void FillCubeTables(CubeTables& t) noexcept
{
    for (int v = 0; v < 256; ++v) {
        t.red[v] = t.blue[v] = BYTE((v + 25) / 51);
        t.green[v] = BYTE(((252 * v + 127) / 255 + 21) / 42);
    }
}

// One row of the cube's diffusion: 7/16 ahead in the row, 5/16 below, 3/16
// below and ahead, 1/16 below and behind. The look-up takes the clamped
// value, the error the unclamped one.
void DitherCubeRow(const CubeTables& t, const BYTE* src, BYTE* dst, int width, int dir,
                   ErrorRows& rows) noexcept
{
    int16_t* cur = rows.current;
    int16_t* next = rows.next;
    const BYTE* tables[3] = {t.blue, t.green, t.red};
    const BYTE* values[3] = {RB_LEVELS, G_LEVELS, RB_LEVELS};
    for (int i = 0; i < width; ++i) {
        const int x = dir > 0 ? i : width - 1 - i;
        const BYTE* s = src + size_t(x) * 3;
        const size_t here = size_t(x + 1) * 3, ahead = size_t(x + 1 + dir) * 3,
                     behind = size_t(x + 1 - dir) * 3;
        int level[3];
        for (int ch = 0; ch < 3; ++ch) {
            const int adjusted = s[ch] + (cur[here + ch] >> 4);
            level[ch] = tables[ch][Clamp255(adjusted)];
            const int e = adjusted - values[ch][level[ch]];
            cur[ahead + ch] = int16_t(cur[ahead + ch] + 7 * e);
            next[here + ch] = int16_t(next[here + ch] + 5 * e);
            next[ahead + ch] = int16_t(next[ahead + ch] + 3 * e);
            next[behind + ch] = int16_t(next[behind + ch] + e);
        }
        dst[x] = BYTE(42 * level[2] + 6 * level[1] + level[0]);
    }
}

}  // namespace

int16_t FGSETQUALITY(int16_t flag) noexcept
{
    LibraryData* lib = Shared();
    if (!lib) return 0;
    lib->quality = flag;
    return flag;
}

int16_t Conv24To8(LibraryData& lib, const BYTE* srcBits, const BITMAPINFOHEADER* srcHeader, BYTE* dstBits,
                  BITMAPINFOHEADER* dstHeader) noexcept
{
    if (ConvOctreeExact(lib, srcBits, srcHeader, dstBits, dstHeader) == 1) return 1;
    return ConvCubeDither(srcBits, srcHeader, dstBits, dstHeader);
}

int16_t ConvOctreeExact(LibraryData& lib, const BYTE* srcBits, const BITMAPINFOHEADER* srcHeader,
                        BYTE* dstBits, BITMAPINFOHEADER* dstHeader) noexcept
{
    if (!lib.quality) return 0;
    const int width = FrameWidth(*srcHeader), height = FrameHeight(*srcHeader);
    OctreeHeader(srcHeader, dstHeader, width, height);
    OctreeWorkspace& ws = lib.octree;
    // More than 235 colours, a full node pool or missing memory: the
    // reduced palette with diffusion takes over.
    if (!OctreeInit(ws, OCTREE_DEPTH_EXACT) ||
        !OctreeBuildExact(ws, srcBits, width, height, OCTREE_COLOURS)) {
        OctreeFree(ws);
        return ConvOctreeDither(lib, srcBits, srcHeader, dstBits, dstHeader);
    }
    RGBQUAD palette[OCTREE_PALETTE];
    OctreePalette(ws, palette);
    MapExact(ws, srcBits, dstBits, width, height);
    WriteOctreeTable(dstHeader, palette);
    OctreeFree(ws);
    return 1;
}

int16_t ConvOctreeDither(LibraryData& lib, const BYTE* srcBits, const BITMAPINFOHEADER* srcHeader,
                         BYTE* dstBits, BITMAPINFOHEADER* dstHeader) noexcept
{
    const int width = FrameWidth(*srcHeader), height = FrameHeight(*srcHeader);
    OctreeHeader(srcHeader, dstHeader, width, height);
    // Both error rows in one block where it fits in 64 KB, else one block each.
    const size_t entries = ErrorEntries(width);
    const uint64_t oneBlock = (uint64_t(entries) + 1) * 4;
    const bool split = oneBlock > 65536;
    TempBlock first(split ? (uint64_t(entries) + 2) * 2 : oneBlock);
    TempBlock second(split ? (uint64_t(entries) + 2) * 2 : 0);
    if (!first.Ok() || (split && !second.Ok())) return 0;
    ErrorRows rows{first.As<int16_t>(), split ? second.As<int16_t>() : first.As<int16_t>() + entries + 1,
                   entries};

    OctreeWorkspace& ws = lib.octree;
    if (!OctreeInit(ws, OCTREE_DEPTH_REDUCED) ||
        !OctreeBuildReduced(ws, srcBits, width, height, OCTREE_COLOURS)) {
        OctreeFree(ws);
        return 0;
    }
    RGBQUAD palette[OCTREE_PALETTE];
    OctreePalette(ws, palette);
    const size_t srcRow = FrameRowBytes(width, 3), dstRow = FrameRowBytes(width, 1);
    for (int r = 0; r < height; ++r) {
        rows.Start();
        const int dir = r % 2 == 0 ? 1 : -1;
        if (!DitherOctreeRow(ws, palette, srcBits + size_t(r) * srcRow, dstBits + size_t(r) * dstRow, width,
                             dir, rows)) {
            OctreeFree(ws);
            return 0;
        }
        rows.Swap();
    }
    WriteOctreeTable(dstHeader, palette);
    OctreeFree(ws);
    return 1;
}

int16_t ConvCubeDither(const BYTE* srcBits, const BITMAPINFOHEADER* srcHeader, BYTE* dstBits,
                       BITMAPINFOHEADER* dstHeader) noexcept
{
    const int width = FrameWidth(*srcHeader), height = FrameHeight(*srcHeader);
    {
        // The cube's colour table, built in a block of its own and copied in.
        TempBlock table(FRAME_TABLE_ENTRIES * sizeof(RGBQUAD));
        if (!table.Ok()) return 0;
        RGBQUAD* q = table.As<RGBQUAD>();
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 7; ++g)
                for (int b = 0; b < 6; ++b)
                    q[42 * r + 6 * g + b] = RGBQUAD{RB_LEVELS[b], G_LEVELS[g], RB_LEVELS[r], 0};
        for (DWORD i = CUBE_ENTRIES; i < FRAME_TABLE_ENTRIES; ++i) q[i] = RGBQUAD{255, 255, 255, 0};
        std::memcpy(FrameColours(dstHeader), q, FRAME_TABLE_ENTRIES * sizeof(RGBQUAD));
        dstHeader->biClrUsed = FRAME_TABLE_ENTRIES;
    }
    // One work block: the three level tables, then the two error rows.
    const size_t entries = ErrorEntries(width);
    TempBlock work(sizeof(CubeTables) + uint64_t(entries) * 2 * sizeof(int16_t));
    if (!work.Ok()) return -1;
    CubeTables& tables = *work.As<CubeTables>();
    FillCubeTables(tables);
    int16_t* errors = reinterpret_cast<int16_t*>(work.Bytes() + sizeof(CubeTables));
    ErrorRows rows{errors, errors + entries, entries};
    const size_t srcRow = FrameRowBytes(width, 3), dstRow = FrameRowBytes(width, 1);
    for (int r = 0; r < height; ++r) {
        rows.Start();
        DitherCubeRow(tables, srcBits + size_t(r) * srcRow, dstBits + size_t(r) * dstRow, width,
                      r % 2 == 0 ? 1 : -1, rows);
        rows.Swap();
    }
    return 1;
}

}  // namespace fgconv
