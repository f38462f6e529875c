// Regions as banded rectangle lists: set operations, ellipses, polygons and the region API.
#include <algorithm>
#include <cmath>
#include <map>

#include "gdi_internal.h"

namespace gdi {

// Keeps a region as rectangles sorted into horizontal bands: those of one band share top and
// bottom and run left to right without touching. Set operations cut both operands at their top and
// bottom edges, combine the x intervals of each strip and let FromBands join equal neighbours.
// Ellipses, rounded rectangles and polygons produce one-pixel rows, which RegionFromSpans passes
// through the same step. The handle functions at the end look up a RegionObj and work on its
// Region. Contains, BandWalker and EqualRgn depend on the banded order.
Rect32 Region::Box() const noexcept
{
    if (rects.empty()) return {0, 0, 0, 0};
    // Starts from a real rectangle, since starting from zeros would stretch the box to the origin.
    Rect32 b = rects[0];
    for (const Rect32& r : rects) {
        b.l = std::min(b.l, r.l);
        b.t = std::min(b.t, r.t);
        b.r = std::max(b.r, r.r);
        b.b = std::max(b.b, r.b);
    }
    return b;
}

bool Region::Contains(int x, int y) const noexcept
{
    // Bands are sorted from the top and do not overlap: find the first
    // rectangle that reaches below y, then look along its band.
    auto it = std::partition_point(rects.begin(), rects.end(), [y](const Rect32& r) { return r.b <= y; });
    // If y falls in a gap between bands, the rectangle found starts below y and the loop does not
    // run at all.
    for (; it != rects.end() && it->t <= y; ++it)
        if (x >= it->l && x < it->r) return true;
    return false;
}

int16_t Region::Kind() const noexcept
{
    // The count alone decides the kind, which works because FromBands merges a plain rectangle
    // back into a single entry.
    return rects.empty() ? NULLREGION : rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// Accepts corners in either order and replaces the old content; zero width or height leaves the
// region empty.
void Region::SetRect(int l, int t, int r, int b) noexcept
{
    rects.clear();
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
    if (l < r && t < b) rects.push_back({l, t, r, b});
}

// Moving all rectangles by the same amount keeps the band order, so nothing needs rebuilding.
void Region::Offset(int dx, int dy) noexcept
{
    for (Rect32& r : rects) {
        r.l += dx;
        r.r += dx;
        r.t += dy;
        r.b += dy;
    }
}

namespace {

using Intervals = std::vector<std::pair<int, int>>;

// Walks a region's bands from the top; each call asks for a band [y0, y1)
// that lies inside one band of the region (or in none), below the last one asked.
class BandWalker {
public:
    // Holds a reference to the region's list, so the region must outlive the walker and stay
    // unchanged while it is in use.
    explicit BandWalker(const Region& rg) noexcept : rects_(rg.rects) {}
    // The index moves only past bands that end at or above y0. It stays on the current band
    // because the next strip may lie in the same one, and it never moves back, hence the top-down
    // order of calls.
    Intervals At(int y0, int y1)
    {
        while (i_ < rects_.size() && rects_[i_].b <= y0) ++i_;
        Intervals out;
        for (size_t k = i_; k < rects_.size() && rects_[k].t <= y0; ++k)
            if (rects_[k].b >= y1) out.push_back({rects_[k].l, rects_[k].r});
        return out;
    }

private:
    const std::vector<Rect32>& rects_;
    size_t i_ = 0;
};

bool InSet(const Intervals& iv, int x)
{
    for (const auto& [l, r] : iv)
        if (x >= l && x < r) return true;
    return false;
}

// Cuts the x axis at the interval ends of both operands and decides each piece separately. For a =
// [0, 10) and b = [5, 15) the cuts are 0, 5, 10, 15; Xor keeps [0, 5) and [10, 15), And keeps [5,
// 10).
Intervals Combine(const Intervals& a, const Intervals& b, RgnOp op)
{
    std::vector<int> xs;
    for (const auto& [l, r] : a) xs.insert(xs.end(), {l, r});
    for (const auto& [l, r] : b) xs.insert(xs.end(), {l, r});
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    Intervals out;
    for (size_t i = 0; i + 1 < xs.size(); ++i) {
        const int x = xs[i];
        // Membership cannot change between two neighbouring cuts, so testing the left end settles
        // the whole piece.
        const bool ia = InSet(a, x), ib = InSet(b, x);
        bool in = false;
        switch (op) {
            case RgnOp::And:
                in = ia && ib;
                break;
            case RgnOp::Or:
                in = ia || ib;
                break;
            case RgnOp::Xor:
                in = ia != ib;
                break;
            case RgnOp::Diff:
                in = ia && !ib;
                break;
        }
        if (!in) continue;
        // Pieces that touch are joined, so equal coverage gives equal interval lists; FromBands
        // compares those lists to merge bands.
        if (!out.empty() && out.back().second == x)
            out.back().second = xs[i + 1];
        else
            out.push_back({x, xs[i + 1]});
    }
    return out;
}

// Builds the banded form from bands of intervals, merging equal neighbours.
Region FromBands(const std::vector<std::pair<std::pair<int, int>, Intervals>>& bands)
{
    Region out;
    std::vector<std::pair<std::pair<int, int>, Intervals>> merged;
    for (const auto& band : bands) {
        // Rows with nothing in them are not stored; the gap shows only as a jump from one band's
        // bottom to the next one's top.
        if (band.second.empty()) continue;
        // Bands merge only if they touch and have the same intervals. Without the first test, two
        // equal bands with a gap between them would become one and fill the gap.
        if (!merged.empty() && merged.back().first.second == band.first.first &&
            merged.back().second == band.second)
            merged.back().first.second = band.first.second;
        else
            merged.push_back(band);
    }
    for (const auto& [ys, iv] : merged)
        for (const auto& [l, r] : iv) out.rects.push_back({l, ys.first, r, ys.second});
    return out;
}

}  // namespace

// Returns a new region and leaves both operands alone, so a caller may assign the result over one
// of them.
Region RegionCombine(const Region& a, const Region& b, RgnOp op)
{
    // Clipping one rectangle by another, the usual case of every DC and
    // paint, needs no band walk: the result is their intersection.
    if (op == RgnOp::And && a.rects.size() <= 1 && b.rects.size() <= 1) {
        Region r;
        if (a.Empty() || b.Empty()) return r;
        const Rect32 &p = a.rects[0], &q = b.rects[0];
        const Rect32 both{std::max(p.l, q.l), std::max(p.t, q.t), std::min(p.r, q.r), std::min(p.b, q.b)};
        if (both.l < both.r && both.t < both.b) r.rects.push_back(both);
        return r;
    }
    // With a null operand the other one is the result as it stands.
    if (b.Empty() && op != RgnOp::And) return a;
    if (a.Empty() && (op == RgnOp::Or || op == RgnOp::Xor)) return b;
    // Only And and Diff get this far with an empty a, and both then give nothing.
    if (a.Empty()) return Region{};
    // The sorted edges cut the plane into strips inside which neither operand changes. Rows 0-10
    // against rows 5-15 give the strips 0-5, 5-10 and 10-15, and each lies within one band of an
    // operand or outside it, as BandWalker::At requires.
    std::vector<int> ys;
    for (const Rect32& r : a.rects) ys.insert(ys.end(), {r.t, r.b});
    for (const Rect32& r : b.rects) ys.insert(ys.end(), {r.t, r.b});
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    std::vector<std::pair<std::pair<int, int>, Intervals>> bands;
    BandWalker wa(a), wb(b);
    for (size_t i = 0; i + 1 < ys.size(); ++i) {
        const int y0 = ys[i], y1 = ys[i + 1];
        bands.push_back({{y0, y1}, Combine(wa.At(y0, y1), wb.At(y0, y1), op)});
    }
    return FromBands(bands);
}

// Takes spans in any order, overlapping or not. Only the top of each is read, so a taller
// rectangle would count as its first row.
Region RegionFromSpans(std::vector<Rect32> rows)
{
    // Rows are one pixel high; group them by row and let FromBands merge.
    std::map<int, Intervals> byRow;
    for (const Rect32& r : rows)
        if (r.l < r.r) byRow[r.t].push_back({r.l, r.r});
    std::vector<std::pair<std::pair<int, int>, Intervals>> bands;
    for (auto& [y, iv] : byRow) {
        // Joining looks only at the last interval, so the spans must be in order of their left
        // ends.
        std::sort(iv.begin(), iv.end());
        Intervals joined;
        for (const auto& p : iv) {
            // Touching spans join as well as overlapping ones: [0, 3) and [3, 5) become [0, 5).
            // The max keeps a longer span from being cut by a shorter one inside it.
            if (!joined.empty() && p.first <= joined.back().second)
                joined.back().second = std::max(joined.back().second, p.second);
            else
                joined.push_back(p);
        }
        if (!bands.empty() && bands.back().first.second != y)
            bands.push_back({{bands.back().first.second, y}, {}});
        bands.push_back({{y, y + 1}, joined});
    }
    return FromBands(bands);
}

// The ellipse inscribed in [l, r) x [t, b): pixels whose centres lie inside it.
Region RegionEllipse(int l, int t, int r, int b, int yMin, int yMax)
{
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
    std::vector<Rect32> rows;
    const double a = (r - l) / 2.0, bb = (b - t) / 2.0, cx = l + a, cy = t + bb;
    if (a <= 0 || bb <= 0) return {};
    // Rows outside [yMin, yMax) are skipped, so a caller needing only some rows avoids the work
    // for the others.
    for (int y = std::max(t, yMin); y < std::min(b, yMax); ++y) {
        const double dy = (y + 0.5 - cy) / bb;
        const double q = 1.0 - dy * dy;
        if (q < 0) continue;
        const double half = a * std::sqrt(q);
        // Finds the first and last pixel centres within half of the middle. In a 4 x 4 box at the
        // origin, row 0 has half = 1.32, so x0 = ceil(0.18) = 1 and x1 = floor(2.82) + 1 = 3; row
        // 1 covers the full [0, 4).
        const int x0 = int(std::ceil(cx - half - 0.5)), x1 = int(std::floor(cx + half - 0.5)) + 1;
        if (x0 < x1) rows.push_back({std::max(x0, l), y, std::min(x1, r), y + 1});
    }
    return RegionFromSpans(rows);
}

Region RegionRoundRect(int l, int t, int r, int b, int w, int h, int yMin, int yMax)
{
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
    // A corner ellipse larger than the rectangle is cut down to it, so at the limit the shape is a
    // full ellipse.
    w = std::clamp(w, 0, r - l);
    h = std::clamp(h, 0, b - t);
    // Below two pixels, half the width or height is zero and there is no corner to round.
    if (w < 2 || h < 2) {
        Region rg;
        rg.SetRect(l, t, r, b);
        return rg;
    }
    // One w x h ellipse serves all four corners; it is built once, and rows of the shape look up
    // their inset in it.
    const Region corners = RegionEllipse(l, t, l + w, t + h);
    std::vector<Rect32> rows;
    const int rw = w / 2, rh = h / 2;
    for (int y = std::max(t, yMin); y < std::min(b, yMax); ++y) {
        int inset = 0;
        const int cy = y < t + rh ? y : y >= b - rh ? t + h - 1 - (b - 1 - y) : -1;
        if (cy >= 0) {
            // The corner ellipse's leftmost pixel in this row gives the inset.
            int x = l;
            while (x < l + rw && !corners.Contains(x, cy)) ++x;
            inset = x - l;
        }
        // The left inset is used on the right too, since the ellipse is symmetric.
        rows.push_back({l + inset, y, r - inset, y + 1});
    }
    return RegionFromSpans(rows);
}

// Pixels whose centres lie inside the polygon, by the even-odd or winding rule.
Region RegionPolygon(const POINT* pts, int n, int mode, int yMin, int yMax)
{
    if (!pts || n < 3) return {};
    int minY = pts[0].y, maxY = pts[0].y;
    for (int i = 1; i < n; ++i) {
        minY = std::min<int>(minY, pts[i].y);
        maxY = std::max<int>(maxY, pts[i].y);
    }
    std::vector<Rect32> rows;
    std::vector<std::pair<double, int>> xs;
    // Scans at pixel centres, at y + 0.5. Vertices have whole coordinates, so a scan line never
    // runs through one and no crossing is counted twice.
    for (int y = std::max(minY, yMin); y < std::min(maxY, yMax); ++y) {
        const double sy = y + 0.5;
        xs.clear();
        for (int i = 0; i < n; ++i) {
            const POINT a = pts[i], b = pts[(i + 1) % n];
            // A horizontal edge crosses no scan line and would divide by zero below.
            if (a.y == b.y) continue;
            const bool up = a.y < b.y;
            const double y0 = up ? a.y : b.y, y1 = up ? b.y : a.y;
            if (sy < y0 || sy >= y1) continue;
            const double x = a.x + (sy - a.y) * double(b.x - a.x) / double(b.y - a.y);
            xs.push_back({x, up ? 1 : -1});
        }
        std::sort(xs.begin(), xs.end());
        int wind = 0;
        for (size_t k = 0; k + 1 < xs.size(); ++k) {
            wind += xs[k].second;
            // Crossings come sorted from the left. Winding adds 1 for a downward edge (y growing)
            // and -1 for an upward one and fills while the sum is not zero; any mode other than
            // WINDING fills every other gap.
            const bool inside = mode == WINDING ? wind != 0 : (k % 2) == 0;
            if (!inside) continue;
            // Both ends round alike, so polygons sharing an edge neither overlap nor leave a gap.
            // A crossing at 3.5 as right end gives x1 = 3: the pixel centred exactly on the edge
            // is left out, and as a left end it would be taken in.
            const int x0 = int(std::ceil(xs[k].first - 0.5)), x1 = int(std::ceil(xs[k + 1].first - 0.5));
            if (x0 < x1) rows.push_back({x0, y, x1, y + 1});
        }
    }
    return RegionFromSpans(rows);
}

}  // namespace gdi

using namespace gdi;

// Moves the region into a new object and hands its ownership to Insert, whose result becomes the
// handle.
static HRGN NewRegion(Region r) noexcept
{
    auto o = std::make_unique<RegionObj>();
    o->rgn = std::move(r);
    return HRGN(Insert(std::move(o)));
}

static RegionObj* FindRgn(HRGN h) noexcept
{
    return Find<RegionObj>(h, Kind::Region);
}

HRGN CreateRectRgn(int16_t left, int16_t top, int16_t right, int16_t bottom) noexcept
{
    Region r;
    r.SetRect(left, top, right, bottom);
    return NewRegion(std::move(r));
}

HRGN CreateRectRgnIndirect(const RECT* rect) noexcept
{
    return rect ? CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom) : HRGN{};
}

HRGN CreateEllipticRgn(int16_t left, int16_t top, int16_t right, int16_t bottom) noexcept
{
    return NewRegion(RegionEllipse(left, top, right, bottom));
}

HRGN CreateEllipticRgnIndirect(const RECT* rect) noexcept
{
    return rect ? CreateEllipticRgn(rect->left, rect->top, rect->right, rect->bottom) : HRGN{};
}

HRGN CreatePolygonRgn(const POINT* points, int16_t count, int16_t fillMode) noexcept
{
    // Two points pass this test, but RegionPolygon needs three, so they give a handle to an empty
    // region rather than a null handle.
    if (!points || count < 2) return HRGN{};
    return NewRegion(RegionPolygon(points, count, fillMode));
}

HRGN CreateRoundRectRgn(int16_t left, int16_t top, int16_t right, int16_t bottom, int16_t w,
                        int16_t h) noexcept
{
    return NewRegion(RegionRoundRect(left, top, right, bottom, w, h));
}

void SetRectRgn(HRGN rgn, int16_t left, int16_t top, int16_t right, int16_t bottom) noexcept
{
    if (RegionObj* r = FindRgn(rgn)) r->rgn.SetRect(left, top, right, bottom);
}

// Writes into an existing dest region, which may also be one of the sources, and returns the kind
// of the result. On ERROR dest keeps its content.
int16_t CombineRgn(HRGN dest, HRGN src1, HRGN src2, int16_t mode) noexcept
{
    RegionObj* d = FindRgn(dest);
    const RegionObj* a = FindRgn(src1);
    if (!d || !a) return ERROR;
    // Copying is settled before src2 is looked up, so src2 may be anything in this mode.
    if (mode == RGN_COPY) {
        d->rgn = a->rgn;
        return d->rgn.Kind();
    }
    const RegionObj* b = FindRgn(src2);
    if (!b) return ERROR;
    RgnOp op;
    switch (mode) {
        case RGN_AND:
            op = RgnOp::And;
            break;
        case RGN_OR:
            op = RgnOp::Or;
            break;
        case RGN_XOR:
            op = RgnOp::Xor;
            break;
        case RGN_DIFF:
            op = RgnOp::Diff;
            break;
        default:
            return ERROR;
    }
    d->rgn = RegionCombine(a->rgn, b->rgn, op);
    return d->rgn.Kind();
}

int16_t OffsetRgn(HRGN rgn, int16_t dx, int16_t dy) noexcept
{
    RegionObj* r = FindRgn(rgn);
    if (!r) return ERROR;
    r->rgn.Offset(dx, dy);
    return r->rgn.Kind();
}

BOOL EqualRgn(HRGN a, HRGN b) noexcept
{
    const RegionObj *ra = FindRgn(a), *rb = FindRgn(b);
    if (!ra || !rb) return ERROR;
    if (ra->rgn.rects.size() != rb->rgn.rects.size()) return FALSE;
    // Comparing the lists entry by entry is enough because the builders above merge bands and
    // intervals as far as they go, giving each set of pixels one form.
    for (size_t i = 0; i < ra->rgn.rects.size(); ++i) {
        const Rect32 &x = ra->rgn.rects[i], &y = rb->rgn.rects[i];
        if (x.l != y.l || x.t != y.t || x.r != y.r || x.b != y.b) return FALSE;
    }
    return TRUE;
}

int16_t GetRgnBox(HRGN rgn, RECT* box) noexcept
{
    const RegionObj* r = FindRgn(rgn);
    // An empty region is no error: the box becomes all zeros and NULLREGION is returned.
    if (!r || !box) return ERROR;
    const Rect32 b = r->rgn.Box();
    *box = RECT{int16_t(b.l), int16_t(b.t), int16_t(b.r), int16_t(b.b)};
    return r->rgn.Kind();
}

BOOL PtInRegion(HRGN rgn, int16_t x, int16_t y) noexcept
{
    const RegionObj* r = FindRgn(rgn);
    return r && r->rgn.Contains(x, y) ? TRUE : FALSE;
}

BOOL RectInRegion(HRGN rgn, const RECT* rect) noexcept
{
    const RegionObj* r = FindRgn(rgn);
    if (!r || !rect) return FALSE;
    // Edges are exclusive on both sides, so a rectangle starting at 10 does not meet one that ends
    // at 10.
    for (const Rect32& q : r->rgn.rects)
        if (q.l < rect->right && rect->left < q.r && q.t < rect->bottom && rect->top < q.b) return TRUE;
    return FALSE;
}

// Copies at most max rectangles but returns the region's full count, so a call with null rects
// tells how large an array is needed.
int16_t GdiGetRgnRects(HRGN rgn, RECT* rects, int16_t max) noexcept
{
    const RegionObj* r = FindRgn(rgn);
    if (!r) return 0;
    const size_t n = r->rgn.rects.size();
    for (size_t i = 0; i < n && rects && int(i) < max; ++i) {
        const Rect32& q = r->rgn.rects[i];
        rects[i] = RECT{int16_t(q.l), int16_t(q.t), int16_t(q.r), int16_t(q.b)};
    }
    // Keeps the count within the positive range of the 16-bit result.
    return int16_t(std::min<size_t>(n, 32767));
}
