// Halftone screens: a rational-tangent cell for the wanted angle and
// frequency, its supercell, the pixels ordered by the dot shape's spot
// function, and the threshold matrix that repeats on the page.
#include <cmath>
#include <cstring>

#include "editor/processing/colour/colour.h"
#include "kernel/memory.h"
#include "kernel/module.h"
#include "print.h"

namespace fotrel {

namespace {

// A build passes one ScreenCell through fixed steps: selection picks a vector and multiplier, the
// geometry derives the sizes, ScreenCellSpots fills a record buffer with ranked pixels, and
// ScreenTileMatrix spreads these over a square matrix, which is turned last for quadrants 1 to 3.
// The geometry must come before the buffers and loops, which take their sizes from it. The
// candidates' used flags outlive a call, so HalftoneBuildScreen clears them first and then relies
// on them to avoid choosing a rejected vector twice. The caller owns the returned buffer; 0 means
// that no screen fits.
constexpr int16_t CANDIDATE_VECTORS[SCREEN_CANDIDATES][2] = {
    {1, 0}, {7, 1}, {6, 1}, {5, 1}, {4, 1}, {7, 2}, {3, 1}, {5, 2}, {7, 3}, {2, 1},
    {7, 4}, {5, 3}, {3, 2}, {7, 5}, {4, 3}, {5, 4}, {6, 5}, {7, 6}, {1, 1},
};
constexpr double DEGREES = 180.0 / 3.14159265358979323846;
constexpr int32_t RECORD_ROW_LIMIT = 32000;  // rows a buffer may have
constexpr int16_t SORT_STACK_PAIRS = 50;
// Row width of a record buffer, one ScreenPixelRecord to a row. Records are copied by sizeof, so
// the struct must not grow past this.
constexpr int16_t RECORD_BYTES = 30;

struct CandidateTable {
    ScreenCandidate rows[SCREEN_CANDIDATES];
    bool made;
};

// The records of a supercell in the rows of a record buffer.
class RecordRows {
public:
    explicit RecordRows(int16_t buffer) noexcept : result_(RowBegin(buffer, 0, ROW_READWRITE, &cursor_)) {}
    ~RecordRows()
    {
        if (result_ >= 0) RowEnd(&cursor_);
    }
    RecordRows(const RecordRows&) = delete;
    RecordRows& operator=(const RecordRows&) = delete;
    // A failed seek is remembered, not reported at once: loops may run on and test Ok at the end.
    bool Ok() const noexcept { return result_ >= 0 && ok_; }
    ScreenPixelRecord Get(int32_t i) noexcept
    {
        // A row that cannot be reached reads as an all-zero record.
        ScreenPixelRecord p{};
        if (const BYTE* row = RowSeek(&cursor_, int16_t(i)))
            std::memcpy(&p, row, sizeof p);
        else
            ok_ = false;
        return p;
    }
    void Put(int32_t i, const ScreenPixelRecord& p) noexcept
    {
        if (BYTE* row = RowSeek(&cursor_, int16_t(i)))
            std::memcpy(row, &p, sizeof p);
        else
            ok_ = false;
    }
    double Key(int32_t i) noexcept { return Get(i).spot; }
    void Swap(int32_t i, int32_t j) noexcept
    {
        // Both records are copied out before either is written, so no row pointer has to survive
        // another seek.
        const ScreenPixelRecord a = Get(i), b = Get(j);
        Put(i, b);
        Put(j, a);
    }

private:
    // Must stay declared before result_: members initialise in this order, and RowBegin fills the
    // cursor while result_ is being set.
    RowCursor cursor_{};
    int16_t result_;
    bool ok_ = true;
};

// Records of a plain array, for SpotOrderSort's callers.
struct ArrayRows {
    ScreenPixelRecord* p;
    bool Ok() const noexcept { return true; }
    double Key(int32_t i) const noexcept { return p[i].spot; }
    void Swap(int32_t i, int32_t j) noexcept { std::swap(p[i], p[j]); }
};

// The quicksort with an explicit stack; it already holds the whole range,
// so the list is sorted a second time once everything else is done.
template <class Rows>
int16_t SortRecords(Rows& rows, int32_t n) noexcept
{
    if (n < 1) return 0;
    int32_t stack[SORT_STACK_PAIRS][2];
    int16_t depth = 0;
    stack[depth][0] = 0;
    stack[depth][1] = n - 1;
    ++depth;
    int32_t lo = 0, hi = n - 1;
    for (;;) {
        if (hi - lo + 1 < 2) {
            // An empty stack ends the sort, and only here does a row failure during the sort
            // become -3.
            if (depth == 0) return rows.Ok() ? 0 : -3;
            --depth;
            lo = stack[depth][0];
            hi = stack[depth][1];
            continue;
        }
        // The last record is the pivot and also stops the upward scan at hi; the downward scan
        // needs its own test against lo. Both scans stop on equal keys and swap them, so ties do
        // not keep their order. Symmetric spot functions give many ties, so another sort algorithm
        // would change the matrix.
        const double pivot = rows.Key(hi);
        int32_t i = lo - 1, j = hi;
        for (;;) {
            --j;
            while (j >= lo && rows.Key(j) > pivot) --j;
            ++i;
            while (rows.Key(i) < pivot) ++i;
            if (i >= j) break;
            rows.Swap(i, j);
        }
        rows.Swap(i, hi);
        if (depth + 1 >= SORT_STACK_PAIRS) return ERR_HALFTONE_CELL_TOO_LARGE;
        // The larger part is stacked and the smaller one sorted first, so each nested range is at
        // most half as long and the depth stays near log2 of n, about 15 for 32000 records.
        if (hi - i < i - lo) {
            stack[depth][0] = lo;
            stack[depth][1] = i - 1;
            lo = i + 1;
        } else {
            stack[depth][0] = i + 1;
            stack[depth][1] = hi;
            hi = i - 1;
        }
        ++depth;
    }
}

// Collects the base cell's pixels, orders them, replicates them over the
// supercell with the Bayer offsets and turns ranks into thresholds.
int16_t ScreenCellSpots(const ScreenCell& cell, int16_t records, const BYTE* bayer, int16_t shape) noexcept
{
    RecordRows rows(records);
    if (!rows.Ok()) return -3;
    // Since e is F times d, this equals 1 / (c * F): it turns the dot products below into
    // fractions of the base cell's side.
    const double scale = double(cell.d) / (double(cell.c) * cell.e);
    int32_t n = 0;
    double largestU = 0;
    for (int32_t s = 0; s < cell.T; ++s)
        for (int32_t k = 0; k < cell.T; ++k) {
            // The search square starts e * b to the left of the cell's corner, because the second
            // edge leans left. Stored x values keep this shift, so replicated pixels do not go
            // negative.
            const int32_t dx = k - int32_t(cell.e) * cell.b;
            const double u = (cell.a * dx + cell.b * s) * scale;
            const double v = (cell.a * s - cell.b * dx) * scale;
            // Half-open limits: a pixel on one edge counts, its twin on the opposite edge belongs
            // to the neighbouring cell.
            if (u < 0 || u >= 1 || v < 0 || v >= 1) continue;
            if (n >= int32_t(cell.T) * cell.T) return ERR_HALFTONE_INCONSISTENT;
            rows.Put(n++, ScreenPixelRecord{int16_t(k), int16_t(s), 0.0, 0, u, v});
            if (u > largestU) largestU = u;
        }
    const int32_t dd = int32_t(cell.d) * cell.d;
    // The base cell must hold exactly c * F * F pixels. For vector (1, 1) and F = 4 that is 32, or
    // A = 128 divided by dd = 4.
    if (n != cell.A / dd) return ERR_HALFTONE_INCONSISTENT;
    // Centres the samples in the cell, which needs the largest u of all pixels and hence a second
    // pass. For vector (1, 1) and F = 4, u runs from 0 to 7/8 and the offset is 1/16.
    const double o = (1 - largestU) / 2;
    for (int32_t i = 0; i < n; ++i) {
        ScreenPixelRecord p = rows.Get(i);
        p.spot = SpotFunction(p.u + o, p.v + o, shape);
        rows.Put(i, p);
    }
    if (const int16_t r = SortRecords(rows, n); r < 0) return r;

    // Replicate: each sorted record stands for one pixel of every screen cell of the supercell.
    const int32_t Fa = int32_t(cell.F) * cell.a, Fb = int32_t(cell.F) * cell.b;
    // Copies are appended behind the n sorted records, so none is overwritten before it is read; n
    // * dd records make A in total.
    int32_t next = n;
    for (int32_t i = 0; i < n; ++i) {
        ScreenPixelRecord p = rows.Get(i);
        const int16_t x = p.x, y = p.y;
        for (int32_t j = 0; j < cell.d; ++j)
            for (int32_t k = 0; k < cell.d; ++k) {
                // Pixels at the same place in different cells get neighbouring ranks, so the dots
                // grow in turn. With d = 2, record 5 gives ranks 20 plus the Bayer entry.
                const int16_t rank = int16_t(dd * i + bayer[j * cell.d + k]);
                if (j == 0 && k == 0) {
                    p.rank = rank;
                    rows.Put(i, p);
                    continue;
                }
                rows.Put(next++, ScreenPixelRecord{int16_t(x + k * Fa - j * Fb), int16_t(y + k * Fb + j * Fa),
                                                   0.0, rank, 0.0, 0.0});
            }
    }
    // Ranks to thresholds 1..255.
    const int32_t A = cell.A;
    for (int32_t i = 0; i < A; ++i) {
        ScreenPixelRecord p = rows.Get(i);
        const int32_t rank = p.rank;
        // Both forms stay within 1 to 255. The rounded one would reach 256 at A = 511, which the
        // later cast to BYTE turns into 0. A = 128 gives 2 to 254, A = 1000 gives 1 to 255.
        p.rank = int16_t(A <= 500 ? ((rank + 1) * 256 + (A + 1) / 2) / (A + 1) : rank * 255 / A + 1);
        rows.Put(i, p);
    }
    return rows.Ok() ? 0 : -3;
}

// Writes each record's threshold at its pixel and at the c - 1 places the
// supercell repeats along its edge vector.
int16_t ScreenTileMatrix(const ScreenCell& cell, int16_t records, int16_t matrix) noexcept
{
    RecordRows rows(records);
    RowCursor out{};
    if (!rows.Ok() || RowBegin(matrix, 0, ROW_READWRITE, &out) < 0) return -3;
    bool ok = true;
    // The matrix has L * L = c * A pixels, so each of the A records fills c of them: 128 records
    // twice for a 16 x 16 matrix.
    const int32_t L = cell.L, ea = int32_t(cell.e) * cell.a, eb = int32_t(cell.e) * cell.b;
    for (int32_t i = 0; i < cell.A && ok; ++i) {
        const ScreenPixelRecord p = rows.Get(i);
        int32_t x = p.x % L, y = p.y % L;
        for (int32_t m = 0; m < cell.c; ++m) {
            BYTE* row = RowSeek(&out, int16_t(y));
            if (!row) {
                ok = false;
                break;
            }
            row[x] = BYTE(p.rank);
            x += ea;
            y += eb;
            // One subtraction is enough, since x and y start below L and neither step exceeds L.
            if (x >= L) x -= L;
            if (y >= L) y -= L;
        }
    }
    RowEnd(&out);
    return ok && rows.Ok() ? 0 : -3;
}

// The matrix turned by the quadrant, into a new buffer.
int16_t ScreenRotateQuadrant(int16_t matrix, int16_t side, int16_t quadrant) noexcept
{
    const int16_t turned = BufCreate(8, side, side, 1, 4, BUF_ANY);
    if (turned <= 0) return turned;
    RowCursor in{}, out{};
    if (RowBegin(matrix, 0, ROW_READ, &in) < 0) {
        BufFree(turned);
        return -3;
    }
    if (RowBegin(turned, 0, ROW_WRITE, &out) < 0) {
        RowEnd(&in);
        BufFree(turned);
        return -3;
    }
    const int16_t last = int16_t(side - 1);
    bool ok = true;
    for (int16_t i = 0; i < side && ok; ++i) {
        for (int16_t j = 0; j < side && ok; ++j) {
            // The source position for output row i, column j. With side 16, output (0, 0) reads
            // row 15, column 0 for quadrant 1, (15, 15) for 2 and (0, 15) for 3.
            int16_t r = 0, c = 0;
            switch (quadrant) {
                case 1:
                    r = int16_t(last - j);
                    c = i;
                    break;
                case 2:
                    r = int16_t(last - i);
                    c = int16_t(last - j);
                    break;
                default:
                    r = j;
                    c = int16_t(last - i);
                    break;
            }
            const BYTE* src = RowSeek(&in, r);
            if (!src) {
                ok = false;
                break;
            }
            const BYTE v = src[c];
            BYTE* dst = RowSeek(&out, i);
            if (!dst)
                ok = false;
            else
                dst[j] = v;
        }
    }
    RowEnd(&out);
    RowEnd(&in);
    if (!ok) {
        BufFree(turned);
        return -3;
    }
    return turned;
}

// One attempt with the chosen cell: the matrix buffer, or a negative code.
int16_t BuildWithCell(const ScreenCell& cell, int16_t shape) noexcept
{
    // Tiles whose records would need more rows than a buffer has are too large.
    if (int32_t(cell.T) * cell.T > RECORD_ROW_LIMIT) return ERR_HALFTONE_CELL_TOO_LARGE;
    const HLOCAL bayerBlock = LocalAlloc(LMEM_MOVEABLE, UINT(cell.d) * UINT(cell.d));
    if (!bayerBlock) return -1;
    BYTE* bayer = static_cast<BYTE*>(LocalLock(bayerBlock));
    if (!bayer) {
        LocalFree(bayerBlock);
        return -1;
    }
    if (cell.d > 1)
        DitherMatrixBuild(bayer, cell.doublings);
    else
        bayer[0] = 0;
    // Each later step runs only while this is 0, so the first failure falls through to the common
    // release code.
    int16_t result = 0;
    // T * T rows are enough for the A records, because (a + b) squared is never less than a * a +
    // b * b.
    const int16_t records = BufCreate(8, RECORD_BYTES, int16_t(int32_t(cell.T) * cell.T), 1, 2, BUF_ANY);
    int16_t matrix = records > 0 ? BufCreate(8, cell.L, cell.L, 1, 4, BUF_ANY) : int16_t(0);
    if (records <= 0)
        result = records;
    else if (matrix <= 0)
        result = matrix;
    if (result == 0) result = ScreenCellSpots(cell, records, bayer, shape);
    if (result == 0) result = ScreenTileMatrix(cell, records, matrix);
    if (result == 0 && cell.quadrant != 0) {
        const int16_t turned = ScreenRotateQuadrant(matrix, cell.L, cell.quadrant);
        BufFree(matrix);
        // The unturned matrix is already freed, so a failed turn must leave 0 here or the error
        // path would free it again.
        matrix = turned > 0 ? turned : int16_t(0);
        if (turned <= 0) result = turned;
    }
    if (records > 0) BufFree(records);
    LocalUnlock(bayerBlock);
    LocalFree(bayerBlock);
    if (result < 0) {
        if (matrix > 0) BufFree(matrix);
        return result;
    }
    BufSetModified(matrix, BI_MODIFIED, 1);
    return matrix;
}

}  // namespace

ScreenCandidate* ScreenCandidates() noexcept
{
    // Used when there is no module instance state; each thread then has its own table and its own
    // used flags.
    static thread_local CandidateTable loose{};
    CandidateTable* t = ModuleInstanceState<CandidateTable>();
    if (!t) t = &loose;
    if (!t->made) {
        for (int16_t i = 0; i < SCREEN_CANDIDATES; ++i) {
            const int16_t x = CANDIDATE_VECTORS[i][0], y = CANDIDATE_VECTORS[i][1];
            t->rows[i] = ScreenCandidate{x, y, std::atan(double(y) / x) * DEGREES,
                                         std::sqrt(double(x * x + y * y)), 0};
        }
        t->made = true;
    }
    return t->rows;
}

// Needed before the first selection of each new screen, otherwise vectors taken for the previous
// one are skipped.
void ScreenCellReset() noexcept
{
    ScreenCandidate* rows = ScreenCandidates();
    for (int16_t i = 0; i < SCREEN_CANDIDATES; ++i) rows[i].used = 0;
}

// Scores each unused vector by how well its cell matches the wanted size and angle, then marks the
// winner as used. Angle and frequency are in tenths. Returns 1 for bad arguments or when only a
// one-pixel cell is left.
int16_t ScreenCellSelect(ScreenCell* cell, int16_t angle, int16_t frequency, int16_t resolution) noexcept
{
    if (!cell || frequency <= 0 || resolution <= 0) return 1;
    // The double modulo brings negative angles into range: -150 becomes 3450, which is quadrant 3
    // with 750 left over.
    const int32_t a = ((int32_t(angle) % 3600) + 3600) % 3600;
    int16_t quadrant = int16_t(a / 900);
    const int32_t n = a % 900;
    // Vectors cover only 0 to 45 degrees, so steeper angles are reflected and a and b exchanged
    // below. 75 degrees looks for 15, and (4, 1) would then serve as (1, 4).
    const bool mirrored = n >= 451;
    const double wanted = mirrored ? 90.0 - n / 10.0 : n / 10.0;
    // The wanted cell side in pixels: resolution 300 at frequency 600 gives 5.
    const double p = double(resolution) * 10 / frequency;

    ScreenCandidate* rows = ScreenCandidates();
    double best = 0;
    int16_t winner = 0, multiplier = 1;
    for (int16_t i = 0; i < SCREEN_CANDIDATES; ++i) {
        if (rows[i].used) continue;
        // The whole multiple of the vector nearest to that side; 0 means the vector is too long
        // even once. For side 5, (1, 1) gets 4.
        const int32_t F = int32_t(p / rows[i].length + 0.5);
        if (F == 0) continue;
        const double P = F * rows[i].length;
        const double D = std::fabs(rows[i].angle - wanted);
        const double closeness = 1 - D / 90;
        // The size ratio and closeness both peak at 1. Squaring closeness makes an angle error
        // cost more than an equal relative size error.
        const double score = (std::min(p, P) / std::max(p, P)) * closeness * closeness;
        if (score > best) {
            best = score;
            winner = i;
            multiplier = int16_t(F > 32767 ? 32767 : F);
        }
    }
    rows[winner].used = 1;
    cell->candidate = winner;
    cell->F = multiplier;
    if (winner != 0) {
        cell->a = mirrored ? rows[winner].y : rows[winner].x;
        cell->b = mirrored ? rows[winner].x : rows[winner].y;
    } else {
        cell->a = 1;
        cell->b = 0;
        // Just below 90 degrees the 0-degree cell serves the next quadrant.
        if (mirrored) quadrant = int16_t((quadrant + 1) % 4);
    }
    cell->quadrant = quadrant;
    return winner == 0 && multiplier == 1 ? 1 : 0;
}

// Derives the supercell's sizes from a, b and F, so selection must have succeeded. On failure it
// returns 1 and leaves the derived fields untouched.
int16_t ScreenCellGeometry(ScreenCell* cell) noexcept
{
    const int32_t c = int32_t(cell->a) * cell->a + int32_t(cell->b) * cell->b;
    int32_t d = 1, e = cell->F;
    int16_t doublings = 0;
    // Doubles the supercell until it has at least 100 pixels, and so enough distinct ranks, unless
    // that would pass 32767. Vector (1, 1) with F = 4 has 32 pixels; one doubling gives d = 2, e =
    // 8, A = 128, L = 16 and T = 16.
    while (c * e * e < 100 && c * (2 * e) * (2 * e) <= 32767) {
        d *= 2;
        e *= 2;
        ++doublings;
    }
    const int64_t A = int64_t(c) * e * e;
    const int64_t L = int64_t(c) * e;
    const int64_t T = int64_t(e) * (cell->a + cell->b);
    // 181 is the largest T whose square still fits int16_t: 32761, against 33124 for 182.
    if (L >= 32768 || T > 181 || A > 0x7FFFFFFF) return 1;
    cell->c = int16_t(c);
    cell->d = int16_t(d);
    cell->e = int16_t(e);
    cell->doublings = doublings;
    cell->A = int32_t(A);
    cell->L = int16_t(L);
    cell->T = int16_t(T);
    return 0;
}

// Takes a position in the cell from 0 to 1 and folds it to distances X and Y from the centre.
// Larger results rank later and get higher thresholds; only their order matters, not their scale.
double SpotFunction(double x, double y, int16_t shape) noexcept
{
    const double X = std::fabs(2 * x - 1), Y = std::fabs(2 * y - 1);
    switch (shape) {
        case SCREEN_ROUND:
            // Corner values stay at or below 1 and centre values at or above 2, so every corner
            // pixel ranks before the centre ones.
            if (X + Y > 1) return (1 - X) * (1 - X) + (1 - Y) * (1 - Y);
            return 3 - (X * X + Y * Y);
        case SCREEN_ELLIPSE: {
            // Splits the cell into three bands whose values cannot overlap: 0.75 to 1 around the
            // centre, -0.5 to 0.5 between, and -1 to -0.75 at the corners.
            const double r = 3 * X + 4 * Y - 3;
            if (r < 0) return 1 - (X * X + (Y / 0.75) * (Y / 0.75)) / 4;
            if (r <= 1) return 0.5 - r;
            return ((1 - X) * (1 - X) + ((1 - Y) / 0.75) * ((1 - Y) / 0.75)) / 4 - 1;
        }
        case SCREEN_DIAMOND:
            return -(X + Y);
        case SCREEN_LINE:
            return -Y;
        case SCREEN_SQUARE:
            return -(X > Y ? X : Y);
        case SCREEN_CROSS:
            return -(X < Y ? X : Y);
        default:
            return 0;
    }
}

// Sorts a plain array by ascending spot with the same code as the record buffers, so ties fall the
// same way in both.
int16_t SpotOrderSort(ScreenPixelRecord* records, int32_t n) noexcept
{
    ArrayRows rows{records};
    return SortRecords(rows, n);
}

int16_t HalftoneBuildScreen(int16_t angle, int16_t frequency, int16_t resolution, int16_t shape) noexcept
{
    ScreenCellReset();
    int16_t result = ERR_HALFTONE_INCONSISTENT;
    for (int attempt = 0; attempt < SCREEN_CANDIDATES; ++attempt) {
        ScreenCell cell{};
        // No usable vector is left or the cell is one pixel; 0 tells the caller to use another
        // method.
        if (ScreenCellSelect(&cell, angle, frequency, resolution) != 0) return 0;
        // Ends the build at once: only a pixel count mismatch leads to another attempt.
        if (ScreenCellGeometry(&cell) != 0) return ERR_HALFTONE_CELL_TOO_LARGE;
        result = BuildWithCell(cell, shape);
        // A cell whose pixels do not add up is dropped; the next best is tried.
        if (result != ERR_HALFTONE_INCONSISTENT) break;
    }
    return result;
}

}  // namespace fotrel
