// Drawing with pens and brushes: lines, rectangles, ellipses, polygons,
// region fills, pixels and flood fills.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "gdi_internal.h"

namespace gdi {

namespace {

// Dash patterns in pixels: on, off, on, off ...
struct DashPattern {
    // How many entries of runs are in use, at most 6. It is even in every pattern below, so a
    // pattern ends on a gap and its repeat starts on a dash.
    int n;
    int runs[6];
};
// DashOn indexes this by style - PS_DASH, so the rows must stay in the order of the style
// constants.
constexpr DashPattern DASHES[] = {
    {2, {18, 6}},             // PS_DASH
    {2, {3, 3}},              // PS_DOT
    {4, {9, 6, 3, 6}},        // PS_DASHDOT
    {6, {9, 3, 3, 3, 3, 3}},  // PS_DASHDOTDOT
};

// Wraps the step into one period, then takes off run after run until it falls inside one; runs
// with an even index are ink. For PS_DASHDOT the period is 24, so step 40 becomes 16, less 9 is 7,
// less 6 is 1, which lies in run 2 (3 pixels): on.
bool DashOn(UINT style, int step) noexcept
{
    // Styles with no pattern, PS_SOLID among them, are on at every step. The test also keeps the
    // table index in range.
    if (style < PS_DASH || style > PS_DASHDOTDOT) return true;
    const DashPattern& d = DASHES[style - PS_DASH];
    int period = 0;
    for (int i = 0; i < d.n; ++i) period += d.runs[i];
    int at = step % period;
    for (int i = 0; i < d.n; ++i) {
        if (at < d.runs[i]) return (i % 2) == 0;
        at -= d.runs[i];
    }
    return true;
}

// A pen worked out for one surface: width in pixels and colours as device values. It starts as
// null, so an early return from PenFor means that nothing is drawn with it.
struct PenInfo {
    bool null = true;
    UINT style = PS_SOLID;
    int width = 1;
    DWORD value = 0, bkValue = 0;
};

// The colours are converted for the given surface, so the result must not be kept for a surface of
// another format.
PenInfo PenFor(const DcObj& dc, const Surface& s) noexcept
{
    PenInfo p;
    const PenObj* pen = Find<PenObj>(dc.s.pen, Kind::Pen);
    if (!pen || pen->lp.lopnStyle == PS_NULL) return p;
    p.null = false;
    p.style = pen->lp.lopnStyle;
    // The width is scaled along x alone, and its sign is dropped because a mapping may flip the
    // axis. A width of 0, or one scaled down to nothing, still gives one pixel.
    p.width = std::max(1, std::abs(ScaleX(dc, pen->lp.lopnWidth.x)));
    p.value = ColorToDevice(dc, s, pen->lp.lopnColor);
    p.bkValue = ColorToDevice(dc, s, dc.s.bkColor);
    if (p.width > 1) p.style = PS_SOLID;  // wide pens are always solid
    return p;
}

// Puts down the pen's mark at one step of a line: a single pixel, or a disc centred on it for a
// wide pen.
void Stamp(Painter& p, int x, int y, const PenInfo& pen, DWORD value, int rop2) noexcept
{
    if (pen.width <= 1) {
        p.PenPixel(x, y, value, rop2);
        return;
    }
    const int r = pen.width / 2;
    // The square of half the width, compared with squared distances so that no root is needed.
    // Width 3 gives r = 1 and a limit of 2.5, so the whole 3 by 3 block is set; width 5 gives r =
    // 2 and a limit of 6.5, which leaves out the four corners at distance 8.
    const double rr = pen.width * pen.width / 4.0;
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx)
            if (dx * dx + dy * dy <= rr + 0.25) p.PenPixel(x + dx, y + dy, value, rop2);
}

// Gives null both for an unknown handle and for a DC that can't be drawn on now, so callers need a
// single test.
DcObj* DrawableDc(HDC hdc) noexcept
{
    DcObj* dc = FindDc(hdc);
    return dc && DcCanDraw(*dc) ? dc : nullptr;
}

}  // namespace

// Steps from start to end with an integer error term (Bresenham). The end pixel is left out, so
// joined segments don't draw their shared point twice, and a line of no length draws nothing.
// Coordinates are device ones; Sx and Sy turn them into surface ones. The caller owns styleStep,
// which lets a dash pattern run on from one segment to the next.
void DrawPenLine(const DcObj& dc, Painter& p, int x0, int y0, int x1, int y1, int& styleStep) noexcept
{
    const PenInfo pen = PenFor(dc, p.Surf());
    if (pen.null) return;
    int x = p.Sx(x0), y = p.Sy(y0);
    const int ex = p.Sx(x1), ey = p.Sy(y1);
    const int dx = std::abs(ex - x), dy = -std::abs(ey - y);
    const int sx = x < ex ? 1 : -1, sy = y < ey ? 1 : -1;
    // dx is held positive and dy negative, so one error term serves every slope. From (0,0) to
    // (3,1) dx is 3, dy is -1 and err starts at 2; the pixels drawn are (0,0), (1,0) and (2,1).
    int err = dx + dy;
    while (x != ex || y != ey) {
        // In the gaps of a dashed pen the background colour is drawn if the mode is OPAQUE;
        // otherwise the picture shows through.
        if (DashOn(pen.style, styleStep))
            Stamp(p, x, y, pen, pen.value, dc.s.rop2);
        else if (dc.s.bkMode == OPAQUE)
            Stamp(p, x, y, pen, pen.bkValue, dc.s.rop2);
        // Gaps count as well as dashes, and a diagonal step counts as one.
        ++styleStep;
        // Taken before either correction, since both tests must see the same error; when both
        // pass, the step is diagonal.
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

// Fills a region given in surface coordinates, combining brush and picture by the DC's rop2. The
// brush is realized once for all the spans, and a null brush leaves the picture alone.
void FillRegionRop2(const DcObj& dc, Painter& p, const Region& r, HBRUSH brush) noexcept
{
    const RealBrush b = RealizeBrush(dc, p.Surf(), brush);
    if (b.null) return;
    for (const Rect32& q : r.rects)
        for (int y = q.t; y < q.b; ++y) p.BrushSpanRop2(y, q.l, q.r, b, dc.s.rop2);
}

// A solid brush copied onto an 8- or 24-bit surface: each rectangle's first
// row is written pixel by pixel and its other rows are copies of it, so that
// a narrow fill (a scroll bar's shaft) is not a call per row. False when the
// brush or the surface is of another kind (the caller fills span by span).
static bool FillSolid(Painter& p, const Region& r, const RealBrush& b) noexcept
{
    const Surface& s = p.Surf();
    // These formats have whole bytes per pixel in one plane, which the direct writes below depend
    // on.
    if (b.null || s.planes != 1 || (s.fmt != Fmt::Pal8 && s.fmt != Fmt::Bgr24)) return false;
    // The brush counts as solid only if every cell of its tile is drawn and holds the same value;
    // a hatch with see-through cells fails here.
    for (size_t k = 0; k < b.tile.size(); ++k)
        if (!b.draw[k] || b.tile[k] != b.tile[0]) return false;
    const size_t bytes = s.fmt == Fmt::Pal8 ? 1 : 3;
    const DWORD v = b.tile[0];
    // An 8-bit pixel is the low byte of the value. A 24-bit value is laid out as 0x00BBGGRR and
    // stored from the top down: 0x00102030 becomes the bytes 10, 20, 30.
    const BYTE pixel[3] = {bytes == 1 ? BYTE(v) : BYTE(v >> 16), BYTE(v >> 8), BYTE(v)};
    for (const Rect32& q : r.rects)
        for (const Rect32& c : p.Clip().rects) {
            // The bytes are written without going through the painter's spans, so clip and surface
            // edges must be applied here. Without the clamp to 0 and to the surface's size, a
            // rectangle reaching outside would write beyond the bitmap.
            const int l = std::max({q.l, c.l, 0}), rr = std::min({q.r, c.r, s.w});
            const int t = std::max({q.t, c.t, 0}), bt = std::min({q.b, c.b, s.h});
            if (l >= rr || t >= bt) continue;
            BYTE* const first = s.bits + size_t(t) * s.widthBytes + size_t(l) * bytes;
            for (int x = 0; x < rr - l; ++x)
                for (size_t k = 0; k < bytes; ++k) first[size_t(x) * bytes + k] = pixel[k];
            const size_t rowBytes = size_t(rr - l) * bytes;
            // Starts at t + 1 because row t is the source; the copied rows never overlap it, as
            // memcpy requires.
            for (int y = t + 1; y < bt; ++y)
                std::memcpy(s.bits + size_t(y) * s.widthBytes + size_t(l) * bytes, first, rowBytes);
        }
    return true;
}

// Fills with a brush through a ternary operation (pattern and destination).
static void FillRegionRop3(const DcObj& dc, Painter& p, const Region& r, HBRUSH brush, BYTE rop) noexcept
{
    // Unlike FillRegionRop2, this doesn't stop at a null brush: the inverting callers pass no
    // brush, and their operation 0x55 uses only the destination.
    const RealBrush b = RealizeBrush(dc, p.Surf(), brush);
    // Only the plain pattern copy, 0xF0, may take the short way, since its result doesn't depend
    // on what is already there.
    if (rop == 0xF0 && FillSolid(p, r, b)) return;
    for (const Rect32& q : r.rects)
        for (int y = q.t; y < q.b; ++y) p.BrushSpan(y, q.l, q.r, b, rop);
}

// A region given in logical coordinates, in surface coordinates.
static Region RegionToSurface(const DcObj& dc, const Region& logical)
{
    Region out;
    for (const Rect32& q : logical.rects) {
        const POINT a = LpToDp(dc, q.l, q.t), c = LpToDp(dc, q.r, q.b);
        Region one;
        one.SetRect(a.x + dc.origin.x, a.y + dc.origin.y, c.x + dc.origin.x, c.y + dc.origin.y);
        // Rectangles that were apart can meet or overlap once scaled, so they are joined with Or
        // and not simply appended. The first one is taken as it is.
        out = out.Empty() ? one : RegionCombine(out, one, RgnOp::Or);
    }
    return out;
}

// A rectangle in logical coordinates, normalised, in surface coordinates.
static Rect32 RectToSurface(const DcObj& dc, int l, int t, int r, int b) noexcept
{
    // The two corners are sorted after mapping, not before, because the mapping itself may flip an
    // axis. Callers can count on l <= r and t <= b, though the rectangle may be empty.
    const POINT a = LpToDp(dc, l, t), c = LpToDp(dc, r, b);
    Rect32 q{std::min<int>(a.x, c.x), std::min<int>(a.y, c.y), std::max<int>(a.x, c.x),
             std::max<int>(a.y, c.y)};
    q.l += dc.origin.x;
    q.r += dc.origin.x;
    q.t += dc.origin.y;
    q.b += dc.origin.y;
    return q;
}

// Pixels of the region with a 4-neighbour outside it: a one-pixel outline.
static Region Outline(const Region& r)
{
    // A pixel survives the four intersections only if all four of its neighbours are in the region
    // too; what is lost is the outline. A 5 by 4 rectangle keeps 3 by 2 inside, leaving 14 outline
    // pixels.
    Region inner = r;
    for (const auto& [dx, dy] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
        Region moved = r;
        moved.Offset(dx, dy);
        inner = RegionCombine(inner, moved, RgnOp::And);
    }
    return RegionCombine(r, inner, RgnOp::Diff);
}

// Draws a closed figure: the interior with the brush, the outline with the pen.
static void DrawFigure(const DcObj& dc, Painter& p, const Region& full, const Region& inner) noexcept
{
    // Without a pen the brush covers the whole of full. With one, full less inner is the outline,
    // so inner must lie within full and its size sets the outline's thickness.
    const PenInfo pen = PenFor(dc, p.Surf());
    if (pen.null) {
        FillRegionRop2(dc, p, full, dc.s.brush);
        return;
    }
    // The brush stays off the outline's pixels, so an operation that reads the destination sees
    // the old picture there and not the brush.
    FillRegionRop2(dc, p, inner, dc.s.brush);
    const Region ring = RegionCombine(full, inner, RgnOp::Diff);
    // Each outline pixel is drawn once and in the pen's colour, with no dash pattern.
    for (const Rect32& q : ring.rects)
        for (int y = q.t; y < q.b; ++y)
            for (int x = q.l; x < q.r; ++x) p.PenPixel(x, y, pen.value, dc.s.rop2);
}

}  // namespace gdi

using namespace gdi;

DWORD MoveTo(HDC hdc, int16_t x, int16_t y) noexcept
{
    // FindDc and not DrawableDc: the position can be moved even while the DC can't be drawn on.
    DcObj* dc = FindDc(hdc);
    if (!dc) return 0;
    const POINT old = dc->s.pos;
    dc->s.pos = POINT{x, y};
    // The old x goes in the low word and the old y in the high one: (5, -1) gives 0xFFFF0005. The
    // 0 for a bad handle looks the same as an old position of (0, 0).
    return MAKELONG(WORD(old.x), WORD(old.y));
}

BOOL LineTo(HDC hdc, int16_t x, int16_t y) noexcept
{
    DcObj* dc = DrawableDc(hdc);
    if (!dc) return FALSE;
    // The start must be read before the next line replaces it. The position is kept in logical
    // units, so a later change of mapping applies to it.
    const POINT a = LpToDp(*dc, dc->s.pos.x, dc->s.pos.y), b = LpToDp(*dc, x, y);
    dc->s.pos = POINT{x, y};
    Painter p(*dc);
    // The position has already moved by now, so a call with nothing to draw on still succeeds and
    // later lines start from the right place.
    if (!p.Ok()) return TRUE;
    int step = 0;
    DrawPenLine(*dc, p, a.x, a.y, b.x, b.y, step);
    p.Mark();
    return TRUE;
}

BOOL Polyline(HDC hdc, const POINT* points, int16_t count) noexcept
{
    DcObj* dc = DrawableDc(hdc);
    if (!dc || !points || count < 2) return FALSE;
    Painter p(*dc);
    if (!p.Ok()) return TRUE;
    // One counter for all the segments carries the dashes round the corners. The current position
    // is neither used nor changed, and the very last point isn't drawn.
    int step = 0;
    for (int i = 0; i + 1 < count; ++i) {
        const POINT a = LpToDp(*dc, points[i].x, points[i].y),
                    b = LpToDp(*dc, points[i + 1].x, points[i + 1].y);
        DrawPenLine(*dc, p, a.x, a.y, b.x, b.y, step);
    }
    p.Mark();
    return TRUE;
}

BOOL Polygon(HDC hdc, const POINT* points, int16_t count) noexcept
{
    DcObj* dc = DrawableDc(hdc);
    if (!dc || !points || count < 2) return FALSE;
    Painter p(*dc);
    if (!p.Ok()) return TRUE;
    // Figures are worked out only over the rows the clip reaches, and one more each side.
    const Rect32 cb = p.Clip().Box();
    std::vector<POINT> dev(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const POINT d = LpToDp(*dc, points[i].x, points[i].y);
        // Kept in surface coordinates for the region code; the origin is taken off again for
        // DrawPenLine, which adds it itself.
        dev[i] = POINT{int16_t(d.x + dc->origin.x), int16_t(d.y + dc->origin.y)};
    }
    // The interior goes first so that the outline is drawn over its edge.
    FillRegionRop2(*dc, p, RegionPolygon(dev.data(), count, dc->s.polyFill, cb.t - 1, cb.b + 1), dc->s.brush);
    int step = 0;
    for (int i = 0; i < count; ++i) {
        // The remainder closes the figure: with 3 points the sides are 0-1, 1-2 and 2-0. As each
        // side leaves out its end, a corner is drawn by the side that starts there.
        const POINT a = dev[i], b = dev[(i + 1) % count];
        DrawPenLine(*dc, p, a.x - dc->origin.x, a.y - dc->origin.y, b.x - dc->origin.x, b.y - dc->origin.y,
                    step);
    }
    p.Mark();
    return TRUE;
}

BOOL Rectangle(HDC hdc, int16_t left, int16_t top, int16_t right, int16_t bottom) noexcept
{
    DcObj* dc = DrawableDc(hdc);
    if (!dc) return FALSE;
    Painter p(*dc);
    if (!p.Ok()) return TRUE;
    const Rect32 q = RectToSurface(*dc, left, top, right, bottom);
    const PenInfo pen = PenFor(*dc, p.Surf());
    // Without a pen the figure is one pixel smaller at the right and bottom: 0, 0, 10, 10 fills 9
    // by 9 pixels, where the outlined form covers 10 by 10.
    if (pen.null) {
        Region fill;
        fill.SetRect(q.l, q.t, q.r - 1, q.b - 1);
        FillRegionRop2(*dc, p, fill, dc->s.brush);
        p.Mark();
        return TRUE;
    }
    Region inner;
    inner.SetRect(q.l + 1, q.t + 1, q.r - 1, q.b - 1);
    FillRegionRop2(*dc, p, inner, dc->s.brush);
    // The right and bottom edges of q lie just outside the figure, so 1 comes off to reach the
    // last pixels. The origin comes off because DrawPenLine takes device coordinates.
    const int l = q.l - dc->origin.x, t = q.t - dc->origin.y, r = q.r - 1 - dc->origin.x,
              b = q.b - 1 - dc->origin.y;
    int step = 0;
    // Four sides would go there and back over the same pixels here, and an XOR pen would wipe out
    // its own line.
    if (r <= l || b <= t) {
        // A rectangle one pixel wide or high is a single run.
        Region line;
        line.SetRect(q.l, q.t, std::max(q.r, q.l + 1), std::max(q.b, q.t + 1));
        for (const Rect32& k : line.rects)
            for (int y = k.t; y < k.b; ++y)
                for (int x = k.l; x < k.r; ++x) p.PenPixel(x, y, pen.value, dc->s.rop2);
    } else {
        // The sides run round in one direction, so each corner is drawn once, and the shared step
        // keeps a dash pattern going round them.
        DrawPenLine(*dc, p, l, t, r, t, step);
        DrawPenLine(*dc, p, r, t, r, b, step);
        DrawPenLine(*dc, p, r, b, l, b, step);
        DrawPenLine(*dc, p, l, b, l, t, step);
    }
    p.Mark();
    return TRUE;
}

BOOL Ellipse(HDC hdc, int16_t left, int16_t top, int16_t right, int16_t bottom) noexcept
{
    DcObj* dc = DrawableDc(hdc);
    if (!dc) return FALSE;
    Painter p(*dc);
    if (!p.Ok()) return TRUE;
    // Figures are worked out only over the rows the clip reaches, and one more each side.
    const Rect32 cb = p.Clip().Box();
    const Rect32 q = RectToSurface(*dc, left, top, right, bottom);
    const PenInfo pen = PenFor(*dc, p.Surf());
    if (pen.null) {
        FillRegionRop2(*dc, p, RegionEllipse(q.l, q.t, q.r - 1, q.b - 1, cb.t - 1, cb.b + 1), dc->s.brush);
    } else {
        // The extra row beyond the clip matters to Outline, which takes a missing row for the
        // figure's edge. That false edge then falls outside the clip, where it doesn't show.
        const Region full = RegionEllipse(q.l, q.t, q.r, q.b, cb.t - 1, cb.b + 1);
        // A one-pixel pen takes the pixels on the figure's rim; a wider one takes the band between
        // the figure and a second ellipse set in by the pen's width on every side.
        const Region inner = pen.width <= 1 ? RegionCombine(full, Outline(full), RgnOp::Diff)
                                            : RegionEllipse(q.l + pen.width, q.t + pen.width, q.r - pen.width,
                                                            q.b - pen.width, cb.t - 1, cb.b + 1);
        DrawFigure(*dc, p, full, inner);
    }
    p.Mark();
    return TRUE;
}

BOOL RoundRect(HDC hdc, int16_t left, int16_t top, int16_t right, int16_t bottom, int16_t w,
               int16_t h) noexcept
{
    DcObj* dc = DrawableDc(hdc);
    if (!dc) return FALSE;
    Painter p(*dc);
    if (!p.Ok()) return TRUE;
    // Figures are worked out only over the rows the clip reaches, and one more each side.
    const Rect32 cb = p.Clip().Box();
    const Rect32 q = RectToSurface(*dc, left, top, right, bottom);
    // Corner sizes are lengths, not positions, so they are scaled without the origin and lose any
    // sign that a flipped axis gives them.
    const int cw = std::abs(ScaleX(*dc, w)), ch = std::abs(ScaleY(*dc, h));
    const PenInfo pen = PenFor(*dc, p.Surf());
    if (pen.null) {
        FillRegionRop2(*dc, p, RegionRoundRect(q.l, q.t, q.r - 1, q.b - 1, cw, ch, cb.t - 1, cb.b + 1),
                       dc->s.brush);
    } else {
        const Region full = RegionRoundRect(q.l, q.t, q.r, q.b, cw, ch, cb.t - 1, cb.b + 1);
        DrawFigure(*dc, p, full, RegionCombine(full, Outline(full), RgnOp::Diff));
    }
    p.Mark();
    return TRUE;
}

int16_t FillRect(HDC hdc, const RECT* rect, HBRUSH brush) noexcept
{
    DcObj* dc = DrawableDc(hdc);
    // The brush handle is checked here because the fill itself reports no failure.
    if (!dc || !rect || !Find<BrushObj>(brush, Kind::Brush)) return 0;
    Painter p(*dc);
    if (!p.Ok()) return 1;
    const Rect32 q = RectToSurface(*dc, rect->left, rect->top, rect->right, rect->bottom);
    Region r;
    r.SetRect(q.l, q.t, q.r, q.b);
    // The given brush is used, not the DC's, and 0xF0 copies it whatever the DC's rop2 is.
    FillRegionRop3(*dc, p, r, brush, 0xF0);
    p.Mark();
    return 1;
}

int16_t FrameRect(HDC hdc, const RECT* rect, HBRUSH brush) noexcept
{
    DcObj* dc = DrawableDc(hdc);
    if (!dc || !rect || !Find<BrushObj>(brush, Kind::Brush)) return 0;
    Painter p(*dc);
    if (!p.Ok()) return 1;
    const Rect32 q = RectToSurface(*dc, rect->left, rect->top, rect->right, rect->bottom);
    if (q.r <= q.l || q.b <= q.t) return 1;
    Region outer, inner;
    outer.SetRect(q.l, q.t, q.r, q.b);
    // One pixel is taken off each side: a 10 by 6 rectangle leaves 8 by 4 inside, so the frame is
    // 28 pixels.
    inner.SetRect(q.l + 1, q.t + 1, q.r - 1, q.b - 1);
    FillRegionRop3(*dc, p, RegionCombine(outer, inner, RgnOp::Diff), brush, 0xF0);
    p.Mark();
    return 1;
}

void InvertRect(HDC hdc, const RECT* rect) noexcept
{
    DcObj* dc = DrawableDc(hdc);
    if (!dc || !rect) return;
    Painter p(*dc);
    if (!p.Ok()) return;
    const Rect32 q = RectToSurface(*dc, rect->left, rect->top, rect->right, rect->bottom);
    Region r;
    r.SetRect(q.l, q.t, q.r, q.b);
    // 0x55 inverts the destination, so a second call with the same rectangle brings the picture
    // back.
    FillRegionRop3(*dc, p, r, HBRUSH{}, 0x55);
    p.Mark();
}

// The focus frame inverts every other pixel of the rectangle's border, so
// drawing it twice restores the picture.
void DrawFocusRect(HDC hdc, const RECT* rect) noexcept
{
    DcObj* dc = DrawableDc(hdc);
    if (!dc || !rect) return;
    Painter p(*dc);
    if (!p.Ok()) return;
    const Rect32 q = RectToSurface(*dc, rect->left, rect->top, rect->right, rect->bottom);
    if (q.r <= q.l || q.b <= q.t) return;
    Region outer, inner;
    outer.SetRect(q.l, q.t, q.r, q.b);
    inner.SetRect(q.l + 1, q.t + 1, q.r - 1, q.b - 1);
    const Region ring = RegionCombine(outer, inner, RgnOp::Diff);
    // The chequer is counted from the rectangle's own corner and not from the surface's, so the
    // pattern moves with the rectangle: with q.l at 10 the top row inverts x = 10, 12, 14. R2_NOT
    // makes no use of the colour, hence the 0.
    for (const Rect32& k : ring.rects)
        for (int y = k.t; y < k.b; ++y)
            for (int x = k.l; x < k.r; ++x)
                if (((x - q.l) + (y - q.t)) % 2 == 0) p.PenPixel(x, y, 0, R2_NOT);
    p.Mark();
}

COLORREF SetPixel(HDC hdc, int16_t x, int16_t y, COLORREF color) noexcept
{
    DcObj* dc = DrawableDc(hdc);
    if (!dc) return 0xFFFFFFFFu;
    Painter p(*dc);
    const POINT d = LpToDp(*dc, x, y);
    const int sx = p.Sx(d.x), sy = p.Sy(d.y);
    // Ok is tested before Visible, and a point outside the clip gives the same failure value as a
    // bad DC.
    if (!p.Ok() || !p.Visible(sx, sy)) return 0xFFFFFFFFu;
    const DWORD v = ColorToDevice(*dc, p.Surf(), color);
    // Stored directly, so the DC's rop2 has no part in it.
    SurfPut(p.Surf(), sx, sy, v);
    p.Mark();
    // The colour handed back is the one the device could store, which may differ from the one
    // asked for.
    return DeviceToColor(p.Surf(), v);
}

COLORREF GetPixel(HDC hdc, int16_t x, int16_t y) noexcept
{
    DcObj* dc = DrawableDc(hdc);
    if (!dc) return 0xFFFFFFFFu;
    Painter p(*dc);
    const POINT d = LpToDp(*dc, x, y);
    const int sx = p.Sx(d.x), sy = p.Sy(d.y);
    // Reading follows the clip just as writing does: a clipped pixel gives the failure value even
    // though it exists in the bitmap.
    if (!p.Ok() || !p.Visible(sx, sy)) return 0xFFFFFFFFu;
    return DeviceToColor(p.Surf(), SurfGet(p.Surf(), sx, sy));
}

// Scan-line flood fill over 4-connected pixels that pass the test, inside the clip.
BOOL ExtFloodFill(HDC hdc, int16_t x, int16_t y, COLORREF color, UINT type) noexcept
{
    DcObj* dc = DrawableDc(hdc);
    if (!dc) return FALSE;
    Painter p(*dc);
    const POINT d = LpToDp(*dc, x, y);
    const int sx = p.Sx(d.x), sy = p.Sy(d.y);
    if (!p.Ok() || !p.Visible(sx, sy)) return FALSE;
    const Surface& s = p.Surf();
    // Pixels are compared as device values, so a colour the device can't show exactly matches the
    // pixels it would be stored as.
    const DWORD ref = ColorToDevice(*dc, s, color);
    auto passes = [&](int px, int py) {
        if (!p.Visible(px, py)) return false;
        const DWORD v = SurfGet(s, px, py);
        // FLOODFILLSURFACE spreads over pixels of the given colour; any other type spreads until
        // it meets that colour.
        return type == FLOODFILLSURFACE ? v == ref : v != ref;
    };
    if (!passes(sx, sy)) return FALSE;
    // One flag for each pixel of the surface. Nothing is painted during the search, so these flags
    // alone stop it from going over the same pixels again.
    std::vector<bool> seen(size_t(s.w) * s.h, false);
    std::vector<Rect32> rows;
    std::vector<std::pair<int, int>> stack{{sx, sy}};
    while (!stack.empty()) {
        auto [px, py] = stack.back();
        stack.pop_back();
        // A pixel can be pushed more than once, or be covered by a run found after it was pushed,
        // so it is tested again when taken off.
        if (seen[size_t(py) * s.w + px] || !passes(px, py)) continue;
        int l = px, r = px;
        while (l > 0 && !seen[size_t(py) * s.w + l - 1] && passes(l - 1, py)) --l;
        while (r + 1 < s.w && !seen[size_t(py) * s.w + r + 1] && passes(r + 1, py)) ++r;
        // The whole run is marked before its neighbours are looked at, so the rows above and below
        // can't lead back into it.
        for (int k = l; k <= r; ++k) seen[size_t(py) * s.w + k] = true;
        // Each run is a rectangle one row high with its right and bottom edges outside. Runs are
        // listed in the order they are found, not from top to bottom.
        rows.push_back({l, py, r + 1, py + 1});
        // Every open pixel next to the run is pushed. The first one taken off claims its whole
        // run, and the others in that run are then skipped.
        for (int ny : {py - 1, py + 1}) {
            if (ny < 0 || ny >= s.h) continue;
            for (int k = l; k <= r; ++k)
                if (!seen[size_t(ny) * s.w + k] && passes(k, ny)) stack.push_back({k, ny});
        }
    }
    // The fill is decided before anything is drawn, so the brush's own colours cannot leak.
    FillRegionRop3(*dc, p, RegionFromSpans(rows), dc->s.brush, 0xF0);
    p.Mark();
    return TRUE;
}

BOOL FloodFill(HDC hdc, int16_t x, int16_t y, COLORREF border) noexcept
{
    return ExtFloodFill(hdc, x, y, border, FLOODFILLBORDER);
}

BOOL FillRgn(HDC hdc, HRGN rgn, HBRUSH brush) noexcept
{
    DcObj* dc = DrawableDc(hdc);
    const RegionObj* r = Find<RegionObj>(rgn, Kind::Region);
    if (!dc || !r || !Find<BrushObj>(brush, Kind::Brush)) return FALSE;
    Painter p(*dc);
    if (!p.Ok()) return TRUE;
    // The region's own data stays in logical coordinates; a converted copy is filled.
    FillRegionRop3(*dc, p, RegionToSurface(*dc, r->rgn), brush, 0xF0);
    p.Mark();
    return TRUE;
}

BOOL PaintRgn(HDC hdc, HRGN rgn) noexcept
{
    // Looked up only to read the DC's current brush; whether it can be drawn on is left to
    // FillRgn.
    const DcObj* dc = FindDc(hdc);
    return dc ? FillRgn(hdc, rgn, dc->s.brush) : FALSE;
}

BOOL InvertRgn(HDC hdc, HRGN rgn) noexcept
{
    DcObj* dc = DrawableDc(hdc);
    const RegionObj* r = Find<RegionObj>(rgn, Kind::Region);
    if (!dc || !r) return FALSE;
    Painter p(*dc);
    if (!p.Ok()) return TRUE;
    FillRegionRop3(*dc, p, RegionToSurface(*dc, r->rgn), HBRUSH{}, 0x55);
    p.Mark();
    return TRUE;
}

BOOL FrameRgn(HDC hdc, HRGN rgn, HBRUSH brush, int16_t width, int16_t height) noexcept
{
    DcObj* dc = DrawableDc(hdc);
    const RegionObj* r = Find<RegionObj>(rgn, Kind::Region);
    if (!dc || !r || !Find<BrushObj>(brush, Kind::Brush) || width < 1 || height < 1) return FALSE;
    Painter p(*dc);
    if (!p.Ok()) return TRUE;
    const Region full = RegionToSurface(*dc, r->rgn);
    // A frame scaled down to nothing still gets one pixel each way.
    const int w = std::max(1, ScaleX(*dc, width)), h = std::max(1, std::abs(ScaleY(*dc, height)));
    // The inside is what stays in the region when it moves by the frame's width either way.
    Region inner = full;
    // A 10 by 10 region with w = 2 and h = 1 keeps 6 by 8 inside, so the frame is 52 pixels. It
    // lies wholly within the region and follows the edges of holes too.
    for (const auto& [dx, dy] : {std::pair{w, 0}, std::pair{-w, 0}, std::pair{0, h}, std::pair{0, -h}}) {
        Region moved = full;
        moved.Offset(dx, dy);
        inner = RegionCombine(inner, moved, RgnOp::And);
    }
    FillRegionRop3(*dc, p, RegionCombine(full, inner, RgnOp::Diff), brush, 0xF0);
    p.Mark();
    return TRUE;
}
