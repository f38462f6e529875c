// FGCONV's insides shared by its sources: the library's one data record,
// temporary blocks, and the internal conversions and reducers.
#pragma once

#include <cstdint>
#include <type_traits>

#include "convert.h"
#include "frame.h"
#include "outside/outside.h"

namespace fgconv {

// One record of the octree's node pool. An inner node holds eight child
// record numbers (0 = none); a leaf the colour sums of its pixels and its
// palette index. The sums are kept in 64 bits, so that even a frame of
// 32767 x 32767 pixels of one colour sums without wrapping.
#pragma pack(push, 2)
struct OctreeNode {
    WORD inUse;   // 1 while allocated
    WORD leaf;    // 1 for a leaf
    WORD next;    // next node of the level's list of reducible nodes, 0 at the end
    DWORD count;  // pixels whose path passed through this node
    union {
        WORD children[8];
        struct {
            uint64_t red, green, blue;
            WORD index;
        } colour;
    };
};
#pragma pack(pop)

constexpr WORD OCTREE_POOL_FIRST = 512;   // records at first
constexpr WORD OCTREE_POOL_GROWTH = 32;   // records added when all are in use
constexpr WORD OCTREE_POOL_LIMIT = 2048;  // never more records than this
constexpr WORD OCTREE_ROOT = 1;           // record 0's child slots head the level lists
constexpr WORD OCTREE_DEPTH_EXACT = 8;
constexpr WORD OCTREE_DEPTH_REDUCED = 5;
constexpr WORD OCTREE_COLOURS = 235;  // leaves a palette takes
constexpr WORD OCTREE_SLACK = 64;     // leaves a reduced build may run over while inserting
constexpr WORD OCTREE_PALETTE = 236;  // black, the leaves, white for the rest

// The octree workspace: it exists only during one octree reduction.
struct OctreeWorkspace {
    HGLOBAL pool;       // the node records, movable
    OctreeNode* nodes;  // the pool, locked while it exists
    WORD capacity;      // records the pool holds
    WORD inUse;         // records allocated, 0 and 1 included
    WORD leafCount;
    WORD maxDepth;
    WORD hint;  // the lowest record that may be free
};

// The library's one data record: every task that loads FGCONV sees it.
struct LibraryData {
    HINSTANCE instance;  // from LIBMAIN; effect names come from its strings
    int16_t quality;     // FGSETQUALITY: non-zero selects the octree reducers
    BYTE key[3];         // FGSETKEYCOLOR: blue, green, red
    OctreeWorkspace octree;
    bool defaultFormatReady;  // the default sound format is filled on first need
    PCMWAVEFORMAT defaultFormat;
    HINSTANCE nmisc;                 // NMISC.DLL, loaded from LIBMAIN to WEP
    outside::NmFarFillProc farFill;  // its ordinal 22
};
// The module layer hands out the record zeroed, without running constructors.
static_assert(std::is_trivially_copyable_v<LibraryData>);

// The loaded library's record; null when FGCONV is not loaded.
LibraryData* Shared() noexcept;

// A zero-filled movable global block, locked for the life of the scope and
// freed at its end. Sizes past 32 bits are refused as missing memory; a
// size of 0 asks for no block.
class TempBlock {
public:
    TempBlock() noexcept = default;
    explicit TempBlock(uint64_t bytes) noexcept { Allocate(bytes); }
    ~TempBlock();
    TempBlock(const TempBlock&) = delete;
    TempBlock& operator=(const TempBlock&) = delete;
    // Allocates the block once; false when it could not be had.
    bool Allocate(uint64_t bytes) noexcept;
    bool Ok() const noexcept { return bytes_ != nullptr; }
    BYTE* Bytes() const noexcept { return bytes_; }
    template <class T>
    T* As() const noexcept
    {
        return reinterpret_cast<T*>(bytes_);
    }

private:
    HGLOBAL handle_{};
    BYTE* bytes_ = nullptr;
};

// Fills count elements of elementSize bytes at dst with the pattern's bytes,
// through NMISC's fill.
void ConvFill(void* dst, const void* pattern, WORD elementSize, DWORD count) noexcept;

// ---- Frame conversion -----------------------------------------------------------

// FGCONVERT with the library's record: the depth pairs and their results.
int16_t ConvConvert(LibraryData& lib, const BYTE* srcBits, const BITMAPINFOHEADER* srcHeader, BYTE* dstBits,
                    BITMAPINFOHEADER* dstHeader) noexcept;
// Rows of width pixels, height rows, from src to dst.
void Conv24To16(const BYTE* src, BYTE* dst, int width, int height) noexcept;
void Conv16To24(const BYTE* src, BYTE* dst, int width, int height) noexcept;
void Conv8To24(const BYTE* src, BYTE* dst, int width, int height, const RGBQUAD* colours,
               DWORD used) noexcept;
void Conv8To16(const BYTE* src, BYTE* dst, int width, int height, const RGBQUAD* colours) noexcept;

// ---- Colour reduction to 8 bits -----------------------------------------------------

// The reduction of a 24-bit frame: 1 done, 0 cube palette memory missing,
// -1 cube work memory missing.
int16_t Conv24To8(LibraryData& lib, const BYTE* srcBits, const BITMAPINFOHEADER* srcHeader, BYTE* dstBits,
                  BITMAPINFOHEADER* dstHeader) noexcept;
int16_t ConvOctreeExact(LibraryData& lib, const BYTE* srcBits, const BITMAPINFOHEADER* srcHeader,
                        BYTE* dstBits, BITMAPINFOHEADER* dstHeader) noexcept;
int16_t ConvOctreeDither(LibraryData& lib, const BYTE* srcBits, const BITMAPINFOHEADER* srcHeader,
                         BYTE* dstBits, BITMAPINFOHEADER* dstHeader) noexcept;
int16_t ConvCubeDither(const BYTE* srcBits, const BITMAPINFOHEADER* srcHeader, BYTE* dstBits,
                       BITMAPINFOHEADER* dstHeader) noexcept;

// The octree operations of both octree reducers.
BOOL OctreeInit(OctreeWorkspace& ws, WORD maxDepth) noexcept;
void OctreeFree(OctreeWorkspace& ws) noexcept;
BOOL OctreeInsert(OctreeWorkspace& ws, BYTE blue, BYTE green, BYTE red) noexcept;
BOOL OctreeBuildExact(OctreeWorkspace& ws, const BYTE* bits, int width, int height, WORD limit) noexcept;
BOOL OctreeBuildReduced(OctreeWorkspace& ws, const BYTE* bits, int width, int height, WORD limit) noexcept;
BOOL OctreeReduce(OctreeWorkspace& ws) noexcept;
// The leaf the colour leads to, 0 when none.
WORD OctreeLookup(const OctreeWorkspace& ws, BYTE blue, BYTE green, BYTE red) noexcept;
// Numbers the leaves from firstIndex in tree order and writes their colours
// into palette at their indices. Returns the index after the last leaf.
WORD OctreeMakePalette(OctreeWorkspace& ws, RGBQUAD* palette, WORD firstIndex) noexcept;

}  // namespace fgconv
