// Optimised palettes of 16 or 256 colours for RGB images: the exact palette
// when the image has few enough colours, the reduced colour octree (plain or
// with serpentine diffusion, with reserved black or prime colours), and the
// largest uniform colour cube that fits, with the 8x8 ordered dither.
#include <cstdlib>

#include "frame_internal.h"

namespace fotrel {

using namespace convert_detail;

namespace {

// The octree for the length of one conversion.
class TreeScope {
public:
    TreeScope(WORD depth) noexcept { ok_ = OctreeCreate(tree_, depth) == 1 && OctreeBegin(tree_) == 1; }
    ~TreeScope() { OctreeFree(tree_); }
    TreeScope(const TreeScope&) = delete;
    TreeScope& operator=(const TreeScope&) = delete;
    bool Ok() const noexcept { return ok_; }
    Octree& Tree() noexcept { return tree_; }

private:
    Octree tree_{};
    bool ok_ = false;
};

WORD ProgressString(int16_t n) noexcept
{
    return n == 16 ? IDS_CONVERTING_16 : IDS_CONVERTING_256;
}
WORD SubtypeFor(int16_t n) noexcept
{
    return n == 16 ? IMAGE_INDEXED16 : IMAGE_INDEXED;
}

// Inserts every pixel; more leaves than limit gives -200. Images of more
// than about 4096 pixels show the meter over the rows after the first 4096.
int16_t OctreeScanExact(Octree& t, WORD limit, int16_t image, WORD width, WORD height) noexcept
{
    RowScope rows(image, 0, ROW_READ);
    if (rows.Result() != 1) return rows.Result() < 0 ? rows.Result() : ERR_ROW_UNREACHABLE;
    // With width 640 this is 4096 / 640 + 1 = 7: the meter opens after row 7, and an image 480
    // rows high gets 473 steps. An image of 7 rows or fewer shows none.
    const DWORD meterFrom = 4096 / (width ? width : 1) + 1;
    bool meter = false;
    int16_t result = 1;
    for (WORD y = 0; y < height && result == 1; ++y) {
        const std::span<BYTE> row = rows.Next();
        if (row.size() < size_t(width) * 3) {
            result = ERR_ROW_UNREACHABLE;
            break;
        }
        for (WORD x = 0; x < width; ++x) {
            if (OctreeInsert(t, row[3 * x], row[3 * x + 1], row[3 * x + 2]) != 1) {
                result = ERR_NO_MEMORY;
                break;
            }
            if (t.leaves > limit) {
                result = ERR_TOO_MANY_COLORS;
                break;
            }
        }
        if (result != 1) break;
        if (DWORD(y) + 1 >= meterFrom) {
            if (!meter && height > meterFrom) {
                ProgressRows(IDS_PROCESSING_IMAGE, height - meterFrom);
                meter = true;
            }
            if (meter) result = ProgressRowStep(y + 1 - meterFrom);
        }
    }
    if (meter) ProgressEnd();
    return result;
}

// Builds the reduced tree of the whole image: reduction as it goes keeps no
// more than target + 64 leaves; the meter steps once a row.
int16_t OctreeBuild(Octree& t, WORD target, int16_t image, WORD width, WORD height) noexcept
{
    // The caller must have opened the meter and must close it, since the returns here skip
    // ProgressEnd.
    RowScope rows(image, 0, ROW_READ);
    if (rows.Result() != 1) return rows.Result() < 0 ? rows.Result() : ERR_ROW_UNREACHABLE;
    for (WORD y = 0; y < height; ++y) {
        const std::span<BYTE> row = rows.Next();
        if (row.size() < size_t(width) * 3) return ERR_ROW_UNREACHABLE;
        for (WORD x = 0; x < width; ++x) {
            if (OctreeInsert(t, row[3 * x], row[3 * x + 1], row[3 * x + 2]) != 1) return ERR_NO_MEMORY;
            // The slack of 64 lets new colours gather before leaves are merged: with target 234,
            // merging starts at leaf 299. The loop after the last row brings the count down to
            // target. Both loops also stop when OctreeReduce does not return 1, so they cannot
            // spin.
            while (t.leaves > target + 64 && OctreeReduce(t) == 1) {
            }
        }
        const int16_t step = ProgressRowStep(DWORD(y) + 1);
        if (step != 1) return step;
    }
    while (t.leaves > target && OctreeReduce(t) == 1) {
    }
    return 1;
}

// The distance of a colour to the nearest corner of the colour cube and that
// corner's prime-colour bits (bit 0 red, 1 green, 2 blue), the corner
// chosen by at-or-above split per channel.
int CornerDistance(const int c[3], int split, int* bits) noexcept
{
    int distance = 0;
    *bits = 0;
    for (int k = 0; k < 3; ++k) {
        if (c[k] >= split) {
            *bits |= 1 << k;
            distance += 255 - c[k];
        } else {
            distance += c[k];
        }
    }
    return distance;
}

int LeafDistance(const int c[3], const OctreeNode& leaf) noexcept
{
    // The sums are compared with 0..255 channel values as they stand, with no division by a pixel
    // count. OctreeMap, the caller, runs after OctreePalette.
    int distance = 0;
    for (int k = 0; k < 3; ++k) distance += std::abs(c[k] - int(leaf.colour.sums[k]));
    return distance;
}

// Maps every pixel to its leaf (or, with snapping, the nearest prime
// colour), plainly or with serpentine diffusion; the meter steps on from
// the height.
int16_t OctreeMap(KernelFrame& f, Octree& t, int16_t n, bool diffusion, bool snap, ErrorRows& errors) noexcept
{
    RowScope in(f.work, 0, ROW_READ);
    RowScope out(f.newImage, 0, ROW_WRITE);
    if (in.Result() != 1 || out.Result() != 1) return ERR_ROW_UNREACHABLE;
    int16_t r = 1;
    // A corner's bits serve as its palette index, except that white, bits 7, takes the last entry.
    const BYTE white = BYTE(n - 1);
    for (WORD y = 0; r == 1 && y < f.height; ++y) {
        const std::span<BYTE> s = in.Next();
        const std::span<BYTE> d = out.Next();
        if (s.size() < size_t(f.width) * 3 || d.size() < f.width) {
            r = ERR_ROW_UNREACHABLE;
            break;
        }
        if (!diffusion) {
            for (WORD x = 0; x < f.width; ++x) {
                const int c[3] = {s[3 * x], s[3 * x + 1], s[3 * x + 2]};
                const WORD leaf = OctreeLookup(t, BYTE(c[0]), BYTE(c[1]), BYTE(c[2]));
                BYTE index = leaf ? BYTE(t.nodes[leaf].colour.index) : 0;
                if (snap && leaf) {
                    int bits = 0;
                    if (CornerDistance(c, 128, &bits) < LeafDistance(c, t.nodes[leaf]))
                        index = bits == 7 ? white : BYTE(bits);
                }
                d[x] = index;
            }
        } else {
            Serpentine(f.width, y, [&](int x, int dir) noexcept {
                const int16_t* e = errors.Current(x);
                int c[3];
                // Errors are stored in eighths, hence the shift by 3. Clamping keeps the result
                // within the BYTE arguments of the lookup.
                for (int k = 0; k < 3; ++k) c[k] = Clamp255(s[3 * x + k] + (e[k] >> 3));
                WORD leaf = OctreeLookup(t, BYTE(c[0]), BYTE(c[1]), BYTE(c[2]));
                bool pass = leaf != 0;
                // The corrected colour may have no leaf, but the source colour was inserted when
                // the tree was built. The pixel then takes that leaf and, unless it snaps to a
                // corner, passes no error on.
                if (!leaf) leaf = OctreeLookup(t, s[3 * x], s[3 * x + 1], s[3 * x + 2]);
                BYTE index = leaf ? BYTE(t.nodes[leaf].colour.index) : 0;
                int colour[3] = {0, 0, 0};
                if (leaf)
                    for (int k = 0; k < 3; ++k) colour[k] = int(t.nodes[leaf].colour.sums[k]);
                // Each channel must be below 64 or at least 192, so the split at 192 picks the end
                // it lies near: 200, 20, 40 gives distance 55 + 20 + 40 = 115 and bits 1.
                const bool nearCorner =
                    (c[0] < 64 || c[0] >= 192) && (c[1] < 64 || c[1] >= 192) && (c[2] < 64 || c[2] >= 192);
                if (snap && nearCorner) {
                    int bits = 0;
                    const int corner = CornerDistance(c, 192, &bits);
                    int leafDistance = 0;
                    for (int k = 0; k < 3; ++k) leafDistance += std::abs(c[k] - colour[k]);
                    if (corner < leafDistance) {
                        index = bits == 7 ? white : BYTE(bits);
                        for (int k = 0; k < 3; ++k) colour[k] = bits & (1 << k) ? 255 : 0;
                        pass = true;
                    }
                }
                d[x] = index;
                if (!pass) return;
                // x + dir can be -1 or the width; ErrorRows keeps guard cells there, so no edge
                // test is needed.
                int16_t* next = errors.Current(x + dir);
                int16_t* below = errors.Next(x);
                int16_t* belowNext = errors.Next(x + dir);
                for (int k = 0; k < 3; ++k) {
                    // The shares 3, 3 and 2 make up eight eighths: an error of 30 adds 90, 90 and
                    // 60, read back from empty cells as 11, 11 and 7. A cell collects at most 8 *
                    // 255 = 2040, well within int16_t.
                    const int dd = c[k] - colour[k];
                    next[k] = int16_t(next[k] + 3 * dd);
                    below[k] = int16_t(below[k] + 3 * dd);
                    belowNext[k] = int16_t(belowNext[k] + 2 * dd);
                }
            });
            // Must follow each row: the shares written below become current, and the cleared row
            // takes the next ones.
            errors.Advance();
        }
        r = ProgressRowStep(DWORD(f.height) + y + 1);
    }
    if (r == 1) {
        const int16_t end = out.End();
        if (end < 0) r = end;
    }
    return r;
}

}  // namespace

// The scan both counts the colours and fills the tree that the mapping pass looks them up in. A
// failure, including too many colours, skips the remaining steps through r, and FrameClose then
// frees what was made.
int16_t ExactPalette(int16_t doc, int16_t n) noexcept
{
    if (n != 16 && n != 256) return ERR_INVALID_PARAMETER;
    const int16_t reserve = n == 16 ? ConvertChoices().reserve : 2;
    const WORD limit = n == 16 ? WORD(16 - ConvertChoices().reserve) : 234;
    KernelFrame f{};
    int16_t r = FrameOpen(doc, f);
    if (r == 1 && f.bytesPerPixel != 3) r = ERR_INVALID_PARAMETER;
    TreeScope tree(7);
    if (r == 1 && !tree.Ok()) r = ERR_NO_MEMORY;
    Octree& t = tree.Tree();
    if (r == 1) r = OctreeScanExact(t, limit, f.work, f.width, f.height);
    HPALETTE palette{};
    if (r == 1 && !(palette = OctreePalette(t, reserve, WORD(n)))) r = ERR_NO_MEMORY;
    if (r == 1) r = FrameNewDoc(f, IMAGE_INDEXED, 8, f.width, f.height, 4, f.xResolution, f.yResolution);
    if (r == 1)
        r = FrameMapRows(f, ProgressString(n),
                         [&](std::span<const BYTE> s, std::span<BYTE> d, WORD) noexcept {
                             for (size_t x = 0, w = s.size() / 3; x < w; ++x) {
                                 const WORD leaf = OctreeLookup(t, s[3 * x], s[3 * x + 1], s[3 * x + 2]);
                                 d[x] = leaf ? BYTE(t.nodes[leaf].colour.index) : 0;
                             }
                         });
    return FrameClose(f, r, palette, SubtypeFor(n));
}

// Reads the working image twice: OctreeBuild gathers and merges the colours, then OctreeMap writes
// the indices. One meter of 2 * height steps covers both, the second pass counting on from the
// height.
int16_t QuantizeOctree(int16_t doc, int16_t n, int16_t diffusion) noexcept
{
    if (n != 16 && n != 256) return ERR_INVALID_PARAMETER;
    const int16_t reserve = ConvertChoices().reserve;
    const WORD depth = n == 16 ? 3 : 5;
    const WORD target = n == 16 ? WORD(16 - reserve) : 234;
    // Snapping needs all eight reserved entries, one for each cube corner: 0 to 6 and 15. That
    // leaves 16 - 8 = 8 leaves for the image's own colours.
    const bool snap = n == 16 && reserve == 8;
    KernelFrame f{};
    int16_t r = FrameOpen(doc, f);
    if (r == 1 && f.bytesPerPixel != 3) r = ERR_INVALID_PARAMETER;
    // Made after FrameOpen, which sets the width. Without diffusion the width is 0, which still
    // allocates (0 + 2) * 3 * 4 = 24 bytes, so the test below does not fail for that reason.
    ErrorRows errors(diffusion ? f.width : 0, 3);
    if (r == 1 && !errors) r = ERR_NO_MEMORY;
    TreeScope tree(depth);
    if (r == 1 && !tree.Ok()) r = ERR_NO_MEMORY;
    Octree& t = tree.Tree();
    HPALETTE palette{};
    if (r == 1) {
        ProgressRows(ProgressString(n), 2 * DWORD(f.height));
        r = OctreeBuild(t, target, f.work, f.width, f.height);
        if (r == 1 && !(palette = OctreePalette(t, reserve, WORD(n)))) r = ERR_NO_MEMORY;
        if (r == 1) r = FrameNewDoc(f, IMAGE_INDEXED, 8, f.width, f.height, 4, f.xResolution, f.yResolution);
        if (r == 1) r = OctreeMap(f, t, n, diffusion != 0, snap, errors);
        ProgressEnd();
    }
    return FrameClose(f, r, palette, SubtypeFor(n));
}

namespace {

// One attempt of the cube pattern with L levels per channel: 1 when every
// occupied cell found an index below d, 0 when they ran out, or a failure.
struct CubeAttempt {
    WORD levels;
    WORD top;     // d: the white index
    BYTE* cube;   // levels^3 bytes
    WORD* table;  // per value: level in the low byte, remainder in the high
    BYTE* matrix;
    BYTE* thresholds;
};

// Prepares one attempt; levels must be at least 2, or the divisor is zero. Value 0 marks a cube
// cell without an index, so the final clearing discards what a failed attempt gave out.
void CubeTables(CubeAttempt& a) noexcept
{
    const WORD s = WORD(255 / (a.levels - 1));
    const WORD rem = WORD(255 % (a.levels - 1));
    const int16_t t = DitherThresholds(s, 64, a.matrix, a.thresholds);
    // The scaling makes value 255 land on (levels - 1) * s + t. With 25 levels s is 10 and rem 15,
    // so 255 becomes 240 + t, which is level 24 with remainder t as long as t is below 10.
    const int offset = int(rem) - t;
    for (int v = 0; v < 256; ++v) {
        const int w = offset == 0 ? v : int((int64_t(v) * (255 - offset) + 127) / 255);
        a.table[v] = WORD((w / s) | ((w % s) << 8));
    }
    std::memset(a.cube, 0, size_t(a.levels) * a.levels * a.levels);
}

}  // namespace

// Tries ever smaller cubes until the cells the dithered image uses fit the palette. Indices are
// given out in order of first use, and the palette is made from the cube of the attempt that
// fitted.
int16_t QuantizeCubePattern(int16_t doc, int16_t n, int16_t) noexcept
{
    if (n != 16 && n != 256) return ERR_INVALID_PARAMETER;
    const WORD firstLevels = n == 16 ? 8 : 25, minimum = n == 16 ? 2 : 6;
    const WORD top = n == 16 ? 15 : WORD(n - 21);
    // Holds the table of 256 WORDs, 64 bytes each for matrix and thresholds, then the cube, sized
    // for the first and largest attempt: 512 or 15625 cells.
    GlobalBlock block(512 + 64 + 64 + DWORD(firstLevels) * firstLevels * firstLevels);
    if (!block) return ERR_NO_MEMORY;
    CubeAttempt a{};
    a.table = block.As<WORD>();
    a.matrix = block.As<BYTE>() + 512;
    a.thresholds = a.matrix + 64;
    a.cube = a.thresholds + 64;
    a.top = top;
    DitherMatrixBuild(a.matrix, ORDER_8X8);
    KernelFrame f{};
    int16_t r = FrameOpen(doc, f);
    if (r == 1 && f.bytesPerPixel != 3) r = ERR_INVALID_PARAMETER;
    if (r == 1) r = FrameNewDoc(f, IMAGE_INDEXED, 8, f.width, f.height, 4, f.xResolution, f.yResolution);
    if (r == 1) {
        RowScope in(f.work, 0, ROW_READ);
        RowScope out(f.newImage, 0, ROW_WRITE);
        if (in.Result() != 1 || out.Result() != 1) r = ERR_ROW_UNREACHABLE;
        const DWORD tenths = f.height / 10;
        const DWORD total = tenths * DWORD(firstLevels - minimum + 1);
        const bool meter = r == 1;
        if (meter) ProgressRows(ProgressString(n), total);
        WORD failed = 0;
        for (a.levels = firstLevels; r == 1; --a.levels, ++failed) {
            CubeTables(a);
            const WORD L = a.levels, last = WORD(L * L * L - 1);
            // White gets top from the start and cell 0 stays index 0 for black, so neither uses up
            // a free index.
            a.cube[last] = BYTE(top);
            WORD nextFree = 1;
            bool fits = true;
            for (WORD y = 0; r == 1 && fits && y < f.height; ++y) {
                // Seek rather than Next, as each attempt starts again at row 0 and overwrites what
                // the failed one wrote.
                const std::span<BYTE> s = in.Seek(int16_t(y));
                const std::span<BYTE> d = out.Seek(int16_t(y));
                if (s.size() < size_t(f.width) * 3 || d.size() < f.width) {
                    r = ERR_ROW_UNREACHABLE;
                    break;
                }
                for (WORD x = 0; x < f.width; ++x) {
                    const BYTE threshold = a.thresholds[DitherCell(x, y)];
                    WORD level[3];
                    for (int k = 0; k < 3; ++k) {
                        const WORD e = a.table[s[3 * x + k]];
                        // A level rises by one when its remainder reaches the threshold: level 2
                        // with remainder 20 becomes 3 at threshold 20 but stays 2 at threshold 21.
                        level[k] = WORD((e & 0xFF) + ((e >> 8) >= threshold ? 1 : 0));
                    }
                    const WORD cell = WORD((level[0] * L + level[1]) * L + level[2]);
                    BYTE index = 0;
                    if (cell != 0) {
                        index = a.cube[cell];
                        if (index == 0) {
                            index = BYTE(nextFree);
                            a.cube[cell] = index;
                            if (++nextFree >= top) {
                                fits = false;
                                break;
                            }
                        }
                    }
                    d[x] = index;
                }
                // One step per ten rows, with each failed attempt moving the start on by tenths.
                // For 480 rows and 16 colours the total is 48 * 7 = 336, and the third attempt
                // starts at 96.
                if ((y + 1) % 10 == 0) r = ProgressRowStep((y + 1) / 10 + DWORD(failed) * tenths);
            }
            // Leaving by break skips the loop's decrement, so a.levels still names the cube that
            // was kept, which the palette below depends on. At the minimum, 2 or 6 levels leave 6
            // or 214 cells between black and white, so nextFree ends at 7 or 215 at most, under
            // top at 15 or 235.
            if (r != 1 || fits || a.levels <= minimum) break;
        }
        if (r == 1) {
            // An image under 10 rows has total 0, and total - 1 would wrap to a huge DWORD.
            ProgressStep(total ? total - 1 : 0);
            const int16_t end = out.End();
            if (end < 0) r = end;
        }
        if (meter) ProgressEnd();
    }
    HPALETTE palette{};
    if (r == 1) {
        GlobalBlock log(4 * DWORD(n) + 8);
        if (auto* p = log.As<LOGPALETTE>()) {
            p->palVersion = 0x300;
            p->palNumEntries = WORD(n);
            for (int i = 0; i < n; ++i) p->palPalEntry[i] = PALETTEENTRY{255, 255, 255, 0};
            p->palPalEntry[0] = PALETTEENTRY{0, 0, 0, 0};
            const WORD L = a.levels;
            // Spreads the levels evenly over 0..255 with rounding. With L = 8, levels 1, 2, 3 were
            // packed as cell (1 * 8 + 2) * 8 + 3 = 83; the divisions below split it again, and the
            // entry becomes 36, 73, 109.
            auto value = [L](WORD k) noexcept { return BYTE((k * 255 + (L - 1) / 2) / (L - 1)); };
            for (WORD cell = 1; cell < L * L * L; ++cell) {
                const BYTE index = a.cube[cell];
                if (index == 0 || index >= n) continue;
                p->palPalEntry[index] = PALETTEENTRY{value(WORD(cell / (L * L))), value(WORD(cell / L % L)),
                                                     value(WORD(cell % L)), 0};
            }
            palette = CreatePalette(p);
        }
        if (!palette) r = ERR_NO_MEMORY;
    }
    return FrameClose(f, r, palette, SubtypeFor(n));
}

}  // namespace fotrel
