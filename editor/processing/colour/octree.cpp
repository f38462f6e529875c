// The colour octree of the optimised palettes: a block of 32-byte nodes that
// grows by 32 nodes up to 2048, insertion, reduction of the smallest node of
// the deepest level, the palette of its leaves and the lookup of a colour.
#include <cstring>

#include "colour.h"
#include "gdi/gdi.h"
#include "kernel/memory.h"

namespace fotrel {

namespace {

// Packs one bit of each channel into a child number: red in bit 0, green in bit 1, blue in bit 2.
// Level 0 reads the top bits, so red 200, green 100, blue 255 give 1 + 0 + 4 = 5. A level above 7
// would make the shift negative.
WORD ChildIndex(BYTE red, BYTE green, BYTE blue, WORD level) noexcept
{
    const int bit = 7 - level;
    return WORD(((red >> bit) & 1) | (((green >> bit) & 1) << 1) | (((blue >> bit) & 1) << 2));
}

// The block grows by 32 zero-filled nodes; the pointer is fetched again.
bool Grow(Octree& t) noexcept
{
    // The block may move once unlocked, so pointers and references into the nodes are void after
    // this call.
    GlobalUnlock(t.block);
    t.nodes = nullptr;
    const WORD capacity = WORD(t.capacity + OCTREE_GROWTH);
    const HGLOBAL grown =
        GlobalReAlloc(t.block, DWORD(capacity) * sizeof(OctreeNode), GMEM_MOVEABLE | GMEM_ZEROINIT);
    if (grown) {
        t.block = grown;
        t.capacity = capacity;
    }
    // Runs on failure too: GlobalReAlloc then leaves the old block valid, so the existing nodes
    // stay reachable while the caller gets false.
    t.nodes = static_cast<OctreeNode*>(GlobalLock(t.block));
    return grown && t.nodes;
}

}  // namespace

int16_t OctreeCreate(Octree& tree, WORD depth) noexcept
{
    OctreeFree(tree);
    tree.block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, DWORD(OCTREE_INITIAL_NODES) * sizeof(OctreeNode));
    if (!tree.block) return -1;
    tree.capacity = OCTREE_INITIAL_NODES;
    // Leaves are made at this level, so the cap keeps OctreeInsert within the eight bits of a
    // channel.
    tree.depth = depth > 7 ? 7 : depth;
    return 1;
}

int16_t OctreeBegin(Octree& tree) noexcept
{
    if (!tree.block) return -1;
    if (!tree.nodes) tree.nodes = static_cast<OctreeNode*>(GlobalLock(tree.block));
    if (!tree.nodes) return -1;
    std::memset(tree.nodes, 0, size_t(tree.capacity) * sizeof(OctreeNode));
    // Node 0 is no part of the tree: its children hold the heads of the per-level lists of inner
    // nodes. Node 1 is the root. Marking both as used keeps them from being handed out, which lets
    // 0 mean no child, no next node and no allocation.
    tree.nodes[0].inUse = tree.nodes[1].inUse = 1;
    tree.used = 2;
    tree.lowestFree = 2;
    tree.leaves = 0;
    return 1;
}

void OctreeFree(Octree& tree) noexcept
{
    if (tree.block) {
        if (tree.nodes) GlobalUnlock(tree.block);
        GlobalFree(tree.block);
    }
    const WORD depth = tree.depth;
    tree = Octree{};
    tree.depth = depth;
}

// Relies on lowestFree being the smallest unused node, or the capacity when the block is full; the
// closing scan restores that. Returns 0 at the node limit or when the block cannot grow.
WORD OctreeNodeAlloc(Octree& t) noexcept
{
    if (!t.nodes || t.used >= OCTREE_MAX_NODES) return 0;
    if (t.lowestFree >= t.capacity && !Grow(t)) return 0;
    const WORD node = t.lowestFree;
    t.nodes[node] = OctreeNode{};
    t.nodes[node].inUse = 1;
    ++t.used;
    while (t.lowestFree < t.capacity && t.nodes[t.lowestFree].inUse) ++t.lowestFree;
    return node;
}

// Leaves the parent's link, the level's list and the leaf count alone; OctreeReduce sees to those.
void OctreeNodeRelease(Octree& t, WORD node) noexcept
{
    if (!t.nodes || node < 2 || node >= t.capacity || !t.nodes[node].inUse) return;
    t.nodes[node] = OctreeNode{};
    --t.used;
    if (node < t.lowestFree) t.lowestFree = node;
}

int16_t OctreeInsert(Octree& t, BYTE red, BYTE green, BYTE blue) noexcept
{
    if (!t.nodes) return -1;
    WORD node = 1;
    for (WORD level = 0;; ++level) {
        const WORD index = ChildIndex(red, green, blue, level);
        WORD child = t.nodes[node].children[index];
        if (child == 0) {
            child = OctreeNodeAlloc(t);  // may move the block
            if (child == 0) return -1;
            OctreeNode& c = t.nodes[child];
            // With depth 7 the leaf is the eighth node below the root, with depth 0 a direct child
            // of it. Inner nodes go to the front of their level's list for OctreeReduce.
            if (level >= t.depth) {
                c.leaf = 1;
                ++t.leaves;
            } else {
                c.next = t.nodes[0].children[level];
                t.nodes[0].children[level] = child;
            }
            t.nodes[node].children[index] = child;
        }
        OctreeNode& c = t.nodes[child];
        ++c.count;
        // Also true of an inner node that OctreeReduce has turned into a leaf, so later colours
        // under it stop here and join its sums.
        if (c.leaf) {
            c.colour.sums[0] += red;
            c.colour.sums[1] += green;
            c.colour.sums[2] += blue;
            return 1;
        }
        node = child;
    }
}

int16_t OctreeReduce(Octree& t) noexcept
{
    if (!t.nodes || t.depth == 0) return 0;
    // No deeper level has a listed inner node when one is picked, so its children are all leaves
    // and their sums are complete.
    for (int level = t.depth - 1; level >= 0; --level) {
        WORD head = t.nodes[0].children[level];
        if (head == 0) continue;
        // The smallest count; the first in list order (the newest) on ties.
        WORD best = head, bestPrev = 0;
        for (WORD prev = head, n = t.nodes[head].next; n; prev = n, n = t.nodes[n].next)
            if (t.nodes[n].count < t.nodes[best].count) best = n, bestPrev = prev;
        OctreeNode& node = t.nodes[best];
        DWORD sums[3] = {0, 0, 0};
        WORD children[8];
        std::memcpy(children, node.children, sizeof children);
        for (WORD c : children) {
            if (!c) continue;
            for (int k = 0; k < 3; ++k) sums[k] += t.nodes[c].colour.sums[k];
            OctreeNodeRelease(t, c);
            --t.leaves;
        }
        if (bestPrev)
            t.nodes[bestPrev].next = node.next;
        else
            t.nodes[0].children[level] = node.next;
        std::memset(node.children, 0, sizeof node.children);
        node.next = 0;
        node.leaf = 1;
        for (int k = 0; k < 3; ++k) node.colour.sums[k] = sums[k];
        // Five merged children lower the total by four, but a single child leaves it unchanged, so
        // one call may not reduce the leaves. The node's count already covers its children's
        // colours and stays the divisor of the average.
        ++t.leaves;
        return 1;
    }
    return 0;
}

namespace {

// Gives the leaves below node their indices and average colours, depth first.
void NumberLeaves(Octree& t, WORD node, WORD& next, WORD n, PALETTEENTRY* entries) noexcept
{
    OctreeNode& x = t.nodes[node];
    if (x.leaf) {
        BYTE rgb[3];
        for (int k = 0; k < 3; ++k) {
            // Rounds to nearest: a sum of 301 over 2 colours gives 302 / 2 = 151. The average
            // replaces the sum, so a tree yields its palette once, until OctreeBegin clears it.
            const DWORD avg = x.count ? DWORD((uint64_t(x.colour.sums[k]) + x.count / 2) / x.count) : 0;
            x.colour.sums[k] = avg;
            rgb[k] = BYTE(avg > 255 ? 255 : avg);
        }
        // More leaves than entries cannot happen with the targets used; the
        // last entry takes any excess rather than writing past the palette.
        x.colour.index = next < n ? next : WORD(n - 1);
        entries[x.colour.index] = PALETTEENTRY{rgb[0], rgb[1], rgb[2], 0};
        if (next < n) ++next;
        return;
    }
    for (int i = 0; i < 8; ++i) {
        const WORD c = t.nodes[node].children[i];
        if (c) NumberLeaves(t, c, next, n, entries);
    }
}

}  // namespace

HPALETTE OctreePalette(Octree& t, int16_t reserve, WORD n) noexcept
{
    if (!t.nodes || n == 0 || n > 256) return HPALETTE{};
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 4 * DWORD(n) + 8);
    if (!block) return HPALETTE{};
    auto* log = static_cast<LOGPALETTE*>(GlobalLock(block));
    if (!log) {
        GlobalFree(block);
        return HPALETTE{};
    }
    log->palVersion = 0x300;
    log->palNumEntries = n;
    PALETTEENTRY* e = log->palPalEntry;
    for (WORD i = 0; i < n; ++i) e[i] = PALETTEENTRY{255, 255, 255, 0};
    WORD next = 0;
    if (reserve == 8) {
        for (WORD i = 0; i < 7 && i < n; ++i)
            e[i] = PALETTEENTRY{BYTE(i & 1 ? 255 : 0), BYTE(i & 2 ? 255 : 0), BYTE(i & 4 ? 255 : 0), 0};
        next = 7;
    } else if (reserve == 2) {
        e[0] = PALETTEENTRY{0, 0, 0, 0};
        next = 1;
    }
    // Reserved colours can fill a small palette; numbering a leaf would then overwrite its last
    // entry.
    if (next < n) NumberLeaves(t, 1, next, n, e);
    const HPALETTE palette = CreatePalette(log);
    GlobalUnlock(block);
    GlobalFree(block);
    return palette;
}

// Returns the leaf's node number, not its palette index, which OctreePalette puts in colour.index;
// 0 means no leaf covers the colour.
WORD OctreeLookup(const Octree& t, BYTE red, BYTE green, BYTE blue) noexcept
{
    if (!t.nodes) return 0;
    WORD node = 1;
    for (WORD level = 0; level < 8; ++level) {
        node = t.nodes[node].children[ChildIndex(red, green, blue, level)];
        if (node == 0) return 0;
        if (t.nodes[node].leaf) return node;
    }
    return 0;
}

}  // namespace fotrel
