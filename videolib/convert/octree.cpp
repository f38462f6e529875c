// The octree of the two octree reducers: a pool of node records in one
// movable global block, insertion, the exact and the reduced builds, the
// reduction of the deepest level, look-up and the palette in tree order.
#include <cassert>

#include "conv_library.h"

namespace fgconv {
namespace {

// Child number of a colour at level L (0 for the root's children): one bit
// of each channel, blue highest. At level 8 the mask is 0: child 0.
inline int ChildOf(BYTE blue, BYTE green, BYTE red, WORD level) noexcept
{
    const unsigned mask = level < 8 ? 128u >> level : 0u;
    return ((blue & mask) ? 4 : 0) | ((green & mask) ? 2 : 0) | ((red & mask) ? 1 : 0);
}

// The pool grows by OCTREE_POOL_GROWTH zero-filled records. A locked block
// cannot move, so it is unlocked for the reallocation and locked again.
bool Grow(OctreeWorkspace& ws) noexcept
{
    if (ws.capacity >= OCTREE_POOL_LIMIT) return false;
    const WORD wanted = WORD(ws.capacity + OCTREE_POOL_GROWTH);
    GlobalUnlock(ws.pool);
    ws.nodes = nullptr;
    const HGLOBAL grown =
        GlobalReAlloc(ws.pool, DWORD(wanted) * sizeof(OctreeNode), GMEM_MOVEABLE | GMEM_ZEROINIT);
    if (grown) ws.pool = grown;
    ws.nodes = static_cast<OctreeNode*>(GlobalLock(ws.pool));
    if (!grown || !ws.nodes) return false;
    ws.capacity = wanted;
    return true;
}

// Takes the record at the hint and moves the hint to the next record not in
// use. 0 when the pool holds its limit or cannot grow.
WORD Allocate(OctreeWorkspace& ws) noexcept
{
    if (ws.inUse >= OCTREE_POOL_LIMIT) return 0;
    while (ws.hint < ws.capacity && ws.nodes[ws.hint].inUse) ++ws.hint;
    if (ws.hint >= ws.capacity && !Grow(ws)) return 0;
    const WORD r = ws.hint;
    ws.nodes[r].inUse = 1;
    ++ws.inUse;
    do ++ws.hint;
    while (ws.hint < ws.capacity && ws.nodes[ws.hint].inUse);
    return r;
}

void Release(OctreeWorkspace& ws, WORD r) noexcept
{
    const BYTE zero = 0;
    ConvFill(&ws.nodes[r], &zero, 1, sizeof(OctreeNode));
    --ws.inUse;
    if (r < ws.hint) ws.hint = r;
}

// The list heads of the levels are the child slots of record 0.
WORD& ListHead(OctreeWorkspace& ws, WORD level) noexcept
{
    return ws.nodes[0].children[level];
}

WORD Paint(OctreeWorkspace& ws, WORD node, RGBQUAD* palette, WORD index) noexcept
{
    OctreeNode& n = ws.nodes[node];
    if (n.leaf) {
        const uint64_t count = n.count ? n.count : 1;
        n.colour.index = index;
        palette[index].rgbRed = BYTE((n.colour.red + count / 2) / count);
        palette[index].rgbGreen = BYTE((n.colour.green + count / 2) / count);
        palette[index].rgbBlue = BYTE((n.colour.blue + count / 2) / count);
        palette[index].rgbReserved = 0;
        return WORD(index + 1);
    }
    for (int c = 0; c < 8; ++c)
        if (ws.nodes[node].children[c]) index = Paint(ws, ws.nodes[node].children[c], palette, index);
    return index;
}

}  // namespace

BOOL OctreeInit(OctreeWorkspace& ws, WORD maxDepth) noexcept
{
    OctreeFree(ws);
    ws.pool = GlobalAlloc(GHND, DWORD(OCTREE_POOL_FIRST) * sizeof(OctreeNode));
    if (!ws.pool) return FALSE;
    ws.nodes = static_cast<OctreeNode*>(GlobalLock(ws.pool));
    if (!ws.nodes) {
        OctreeFree(ws);
        return FALSE;
    }
    ws.capacity = OCTREE_POOL_FIRST;
    ws.nodes[0].inUse = 1;
    ws.nodes[OCTREE_ROOT].inUse = 1;
    ws.hint = 2;
    ws.inUse = 2;
    ws.leafCount = 0;
    ws.maxDepth = maxDepth;
    return TRUE;
}

void OctreeFree(OctreeWorkspace& ws) noexcept
{
    if (ws.pool) {
        if (ws.nodes) GlobalUnlock(ws.pool);
        GlobalFree(ws.pool);
    }
    ws = OctreeWorkspace{};
}

BOOL OctreeInsert(OctreeWorkspace& ws, BYTE blue, BYTE green, BYTE red) noexcept
{
    WORD node = OCTREE_ROOT;
    for (WORD level = 0;; ++level) {
        const int c = ChildOf(blue, green, red, level);
        WORD child = ws.nodes[node].children[c];
        if (!child) {
            child = Allocate(ws);
            if (!child) return FALSE;
            ws.nodes[node].children[c] = child;
            OctreeNode& made = ws.nodes[child];
            if (level == ws.maxDepth) {
                made.leaf = 1;
                ++ws.leafCount;
            } else {
                made.next = ListHead(ws, level);
                ListHead(ws, level) = child;
            }
        }
        OctreeNode& n = ws.nodes[child];
        ++n.count;
        node = child;
        if (n.leaf) {
            n.colour.red += red;
            n.colour.green += green;
            n.colour.blue += blue;
            return TRUE;
        }
    }
}

BOOL OctreeBuildExact(OctreeWorkspace& ws, const BYTE* bits, int width, int height, WORD limit) noexcept
{
    const size_t rowBytes = FrameRowBytes(width, 3);
    for (int r = 0; r < height; ++r) {
        const BYTE* p = bits + size_t(r) * rowBytes;
        for (int c = 0; c < width; ++c, p += 3)
            if (!OctreeInsert(ws, p[0], p[1], p[2]) || ws.leafCount > limit) return FALSE;
    }
    return TRUE;
}

BOOL OctreeBuildReduced(OctreeWorkspace& ws, const BYTE* bits, int width, int height, WORD limit) noexcept
{
    const size_t rowBytes = FrameRowBytes(width, 3);
    const WORD loose = WORD(limit + OCTREE_SLACK);
    for (int r = 0; r < height; ++r) {
        const BYTE* p = bits + size_t(r) * rowBytes;
        for (int c = 0; c < width; ++c, p += 3) {
            if (!OctreeInsert(ws, p[0], p[1], p[2])) return FALSE;
            while (ws.leafCount > loose)
                if (!OctreeReduce(ws)) return FALSE;
        }
    }
    while (ws.leafCount > limit)
        if (!OctreeReduce(ws)) return FALSE;
    return TRUE;
}

BOOL OctreeReduce(OctreeWorkspace& ws) noexcept
{
    // The deepest level with a reducible node: its children are all leaves.
    int level = int(ws.maxDepth) - 1;
    while (level >= 0 && !ListHead(ws, WORD(level))) --level;
    if (level < 0) return FALSE;
    // The smallest count; among equal counts the first in the list (the newest).
    WORD& head = ListHead(ws, WORD(level));
    WORD best = head, bestPrev = 0;
    for (WORD prev = head, n = ws.nodes[head].next; n; prev = n, n = ws.nodes[n].next)
        if (ws.nodes[n].count < ws.nodes[best].count) {
            best = n;
            bestPrev = prev;
        }
    if (bestPrev)
        ws.nodes[bestPrev].next = ws.nodes[best].next;
    else
        head = ws.nodes[best].next;

    uint64_t red = 0, green = 0, blue = 0;
    for (int c = 0; c < 8; ++c) {
        const WORD child = ws.nodes[best].children[c];
        if (!child) continue;
        assert(ws.nodes[child].leaf);
        red += ws.nodes[child].colour.red;
        green += ws.nodes[child].colour.green;
        blue += ws.nodes[child].colour.blue;
        Release(ws, child);
        --ws.leafCount;
    }
    OctreeNode& n = ws.nodes[best];
    n.leaf = 1;
    n.next = 0;
    n.colour = {};
    n.colour.red = red;
    n.colour.green = green;
    n.colour.blue = blue;
    ++ws.leafCount;
    return TRUE;
}

WORD OctreeLookup(const OctreeWorkspace& ws, BYTE blue, BYTE green, BYTE red) noexcept
{
    WORD node = OCTREE_ROOT;
    for (WORD level = 0; level <= 8; ++level) {
        node = ws.nodes[node].children[ChildOf(blue, green, red, level)];
        if (!node) return 0;
        if (ws.nodes[node].leaf) return node;
    }
    return 0;
}

WORD OctreeMakePalette(OctreeWorkspace& ws, RGBQUAD* palette, WORD firstIndex) noexcept
{
    return Paint(ws, OCTREE_ROOT, palette, firstIndex);
}

}  // namespace fgconv
