// Block transfers: PatBlt, BitBlt and StretchBlt with every ternary raster
// operation, and the conversions between monochrome and colour surfaces.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "gdi_internal.h"

namespace gdi {

namespace {

// Turns source device values into destination device values. A mono source
// on a colour destination takes the destination's text colour for 0 bits and
// its background colour for 1 bits; a colour source on a mono destination
// gives 1 where the pixel is the source's background colour.
class Converter {
public:
    Converter(const DcObj& dst, const Surface& ds, const DcObj& src, const Surface& ss) noexcept
        : dst_(dst), ds_(ds), ss_(ss)
    {
        same_ = ds.fmt == ss.fmt && ds.planes == ss.planes;
        if (same_) return;
        if (ss.fmt == Fmt::Mono) {
            mono0_ = ColorToDevice(dst, ds, dst.s.textColor);
            mono1_ = ColorToDevice(dst, ds, dst.s.bkColor);
            monoSrc_ = true;
        } else if (ds.fmt == Fmt::Mono) {
            srcBk_ = ColorToDevice(src, ss, src.s.bkColor);
            monoDst_ = true;
        }
        indexed_ = ss.fmt != Fmt::Rgb555 && ss.fmt != Fmt::Bgr24 && ss.fmt != Fmt::Bgrx32;
        if (indexed_) cache_.assign(256, ~DWORD(0));
    }

    DWORD operator()(DWORD v) noexcept
    {
        if (same_) return v;
        if (monoSrc_) return v & 1 ? mono1_ : mono0_;
        if (monoDst_) return v == srcBk_ ? 1 : 0;
        if (indexed_) {
            DWORD& c = cache_[v & 255];
            if (c == ~DWORD(0)) c = Convert(v);
            return c;
        }
        if (v != lastIn_ || !haveLast_) {
            lastIn_ = v;
            lastOut_ = Convert(v);
            haveLast_ = true;
        }
        return lastOut_;
    }

private:
    DWORD Convert(DWORD v) const noexcept
    {
        const COLORREF rgb = DeviceToColor(ss_, v);
        if (ds_.fmt == Fmt::Pal8) return ColorToDevice(dst_, ds_, 0x02000000u | rgb);
        return ColorToDeviceNoDc(ds_, rgb);
    }

    const DcObj& dst_;
    const Surface& ds_;
    const Surface& ss_;
    bool same_ = false, monoSrc_ = false, monoDst_ = false, indexed_ = false;
    DWORD mono0_ = 0, mono1_ = 0, srcBk_ = 0;
    std::vector<DWORD> cache_;
    DWORD lastIn_ = 0, lastOut_ = 0;
    bool haveLast_ = false;
};

struct BltRect {
    int x, y, w, h;  // device coordinates; w or h negative mirrors
};

BltRect MapRect(const DcObj& dc, int x, int y, int w, int h) noexcept
{
    const POINT a = LpToDp(dc, x, y), b = LpToDp(dc, x + w, y + h);
    return BltRect{a.x, a.y, b.x - a.x, b.y - a.y};
}

// The source pixels that fall on destination column or row i of n, from a
// source run of m (negative m mirrors): [first, first + count).
void SourceSpan(int i, int n, int m, int& first, int& count) noexcept
{
    const int am = std::abs(m);
    int a = int(int64_t(i) * am / n), b = int(int64_t(i + 1) * am / n);
    if (b <= a) {
        a = int((int64_t(i) * 2 + 1) * am / (2 * int64_t(n)));
        b = a + 1;
    }
    if (m < 0) {
        const int na = am - b, nb = am - a;
        a = na;
        b = nb;
    }
    first = a;
    count = b - a;
}

// A plain copy (SRCCOPY, no stretch) between surfaces of one byte-per-
// channel format is a copy of bytes: the visible block is read whole first,
// so that a copy within one surface reads what was there before, and then
// written row by row into each rectangle of the clip. False when the
// surfaces do not allow it (the caller takes the general path).
bool CopyRows(Painter& p, const DcObj& src, int sx0, int sy0, int dx0, int dy0, int vx0, int vy0, int vw,
              int vh) noexcept
{
    const Surface& ds = p.Surf();
    const Surface ss = DcSurface(src);
    if (!ss.bits || ss.fmt != ds.fmt || ss.planes != 1 || ds.planes != 1 || ss.bitsPixel != ds.bitsPixel ||
        (ds.fmt != Fmt::Pal8 && ds.fmt != Fmt::Bgr24))
        return false;
    const size_t bytes = size_t(ds.bitsPixel / 8);
    // The source of destination pixel (x, y) on its surface.
    const int ox = sx0 + src.origin.x - dx0, oy = sy0 + src.origin.y - dy0;
    // The columns and rows that have a source pixel at all.
    const int colLo = std::max(vx0, -ox), colHi = std::min(vx0 + vw, ss.w - ox);
    const int rowLo = std::max(vy0, -oy), rowHi = std::min(vy0 + vh, ss.h - oy);
    if (colLo >= colHi || rowLo >= rowHi) return true;
    const size_t rowBytes = size_t(colHi - colLo) * bytes;
    const std::vector<Rect32>& rects = p.Clip().rects;
    if (ss.bits == ds.bits && rects.size() == 1) {
        // Within one surface through one clip rectangle: each row moves on
        // its own, the rows taken in the order that reads every source row
        // before it is written over.
        const Rect32& r = rects[0];
        const int x0 = std::max(r.l, colLo), x1 = std::min(r.r, colHi);
        const int y0 = std::max(r.t, rowLo), y1 = std::min(r.b, rowHi);
        if (x0 < x1 && y0 < y1) {
            const bool upward = oy > 0;   // the source lies below: go from the top
            for (int n = 0; n < y1 - y0; ++n) {
                const int y = upward ? y0 + n : y1 - 1 - n;
                std::memmove(ds.bits + size_t(y) * ds.widthBytes + size_t(x0) * bytes,
                             ss.bits + size_t(oy + y) * ss.widthBytes + size_t(ox + x0) * bytes,
                             size_t(x1 - x0) * bytes);
            }
        }
        p.Mark();
        return true;
    }
    const auto block = std::make_unique_for_overwrite<BYTE[]>(rowBytes * size_t(rowHi - rowLo));
    for (int y = rowLo; y < rowHi; ++y)
        std::memcpy(block.get() + size_t(y - rowLo) * rowBytes,
                    ss.bits + size_t(oy + y) * ss.widthBytes + size_t(ox + colLo) * bytes, rowBytes);
    for (const Rect32& r : rects) {
        const int x0 = std::max(r.l, colLo), x1 = std::min(r.r, colHi);
        const int y0 = std::max(r.t, rowLo), y1 = std::min(r.b, rowHi);
        if (x0 >= x1) continue;
        for (int y = y0; y < y1; ++y)
            std::memcpy(ds.bits + size_t(y) * ds.widthBytes + size_t(x0) * bytes,
                        block.get() + size_t(y - rowLo) * rowBytes + size_t(x0 - colLo) * bytes,
                        size_t(x1 - x0) * bytes);
    }
    p.Mark();
    return true;
}

BOOL Transfer(HDC hdest, BltRect d, HDC hsrc, BltRect s, DWORD rop) noexcept
{
    DcObj* dst = FindDc(hdest);
    if (!dst || !DcCanDraw(*dst)) return FALSE;
    const BYTE t = BYTE(rop >> 16);
    const bool useSrc = RopUsesSource(t);
    DcObj* src = useSrc ? FindDc(hsrc) : nullptr;
    if (useSrc && (!src || !DcCanDraw(*src))) return FALSE;
    if (d.w == 0 || d.h == 0) return TRUE;
    // A negative extent mirrors: the run covers x + w + 1 .. x, as the
    // idiom StretchBlt(dc, w - 1, 0, -w, ...) expects. The source is read
    // left to right and mirrored when exactly one of the extents is negative.
    const bool mirrorX = (d.w < 0) != (s.w < 0), mirrorY = (d.h < 0) != (s.h < 0);
    if (d.w < 0) {
        d.x += d.w + 1;
        d.w = -d.w;
    }
    if (d.h < 0) {
        d.y += d.h + 1;
        d.h = -d.h;
    }
    if (useSrc && (s.w == 0 || s.h == 0)) return TRUE;
    const int sx0 = s.w < 0 ? s.x + s.w + 1 : s.x, sy0 = s.h < 0 ? s.y + s.h + 1 : s.y;
    s.w = mirrorX ? -std::abs(s.w) : std::abs(s.w);
    s.h = mirrorY ? -std::abs(s.h) : std::abs(s.h);

    Painter p(*dst);
    if (!p.Ok()) return TRUE;
    const Surface& ds = p.Surf();
    const RealBrush brush = RopUsesPattern(t) ? RealizeBrush(*dst, ds, dst->s.brush) : RealBrush{};
    if (RopUsesPattern(t) && brush.null) return TRUE;
    const DWORD mask = FmtMask(ds);
    const int dx0 = p.Sx(d.x), dy0 = p.Sy(d.y);

    // Only the part of the destination that the clip lets through is worked on.
    const Rect32 cb = p.Clip().Box();
    const int vx0 = std::max(cb.l, dx0), vx1 = int(std::min<int64_t>(cb.r, int64_t(dx0) + d.w));
    const int vy0 = std::max(cb.t, dy0), vy1 = int(std::min<int64_t>(cb.b, int64_t(dy0) + d.h));
    if (vx0 >= vx1 || vy0 >= vy1) return TRUE;
    const int vw = vx1 - vx0, vh = vy1 - vy0;

    if (t == 0xCC && !mirrorX && !mirrorY && std::abs(s.w) == d.w && std::abs(s.h) == d.h &&
        CopyRows(p, *src, sx0, sy0, dx0, dy0, vx0, vy0, vw, vh))
        return TRUE;

    // The converted source value of every visible destination pixel, read
    // before anything is written, so that a transfer within one surface
    // reads what was there before it started.
    std::vector<DWORD> block;
    std::vector<bool> valid;
    if (useSrc) {
        const Surface ss = DcSurface(*src);
        block.assign(size_t(vw) * vh, 0);
        valid.assign(size_t(vw) * vh, false);
        if (!ss.bits) return TRUE;
        std::vector<int> colFirst(static_cast<size_t>(vw)), colCount(static_cast<size_t>(vw));
        std::vector<int> rowFirst(static_cast<size_t>(vh)), rowCount(static_cast<size_t>(vh));
        for (int i = 0; i < vw; ++i)
            SourceSpan(vx0 - dx0 + i, d.w, s.w, colFirst[size_t(i)], colCount[size_t(i)]);
        for (int j = 0; j < vh; ++j)
            SourceSpan(vy0 - dy0 + j, d.h, s.h, rowFirst[size_t(j)], rowCount[size_t(j)]);
        // Shrinking in the black-on-white or white-on-black mode keeps the
        // dropped pixels by ANDing or ORing them in.
        const int mode = dst->s.stretchMode;
        const bool combine = (std::abs(s.w) > d.w || std::abs(s.h) > d.h) && mode != COLORONCOLOR;
        const int ox = sx0 + src->origin.x, oy = sy0 + src->origin.y;  // source offset on its surface
        Converter conv(*dst, ds, *src, ss);
        for (int j = 0; j < vh; ++j) {
            const int fy = rowFirst[size_t(j)], ny = combine ? rowCount[size_t(j)] : 1;
            const int yLo = std::max(fy, -oy), yHi = std::min(fy + ny, ss.h - oy);
            for (int i = 0; i < vw; ++i) {
                const int fx = colFirst[size_t(i)], nx = combine ? colCount[size_t(i)] : 1;
                const int xLo = std::max(fx, -ox), xHi = std::min(fx + nx, ss.w - ox);
                DWORD v = 0;
                bool any = false;
                for (int yy = yLo; yy < yHi; ++yy)
                    for (int xx = xLo; xx < xHi; ++xx) {
                        const DWORD sv = SurfGet(ss, ox + xx, oy + yy);
                        v = !any ? sv : mode == WHITEONBLACK ? (v | sv) : (v & sv);
                        any = true;
                    }
                if (!any) continue;
                block[size_t(j) * vw + i] = conv(v);
                valid[size_t(j) * vw + i] = true;
            }
        }
    }

    const Region& clip = p.Clip();
    for (const Rect32& r : clip.rects) {
        const int y0 = std::max(r.t, vy0), y1 = std::min(r.b, vy1);
        const int x0 = std::max(r.l, vx0), x1 = std::min(r.r, vx1);
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                DWORD sv = 0;
                if (useSrc) {
                    const size_t at = size_t(y - vy0) * vw + (x - vx0);
                    if (!valid[at]) continue;
                    sv = block[at];
                }
                const DWORD pv = brush.null ? 0 : brush.At(x, y);
                if (!brush.null && !brush.Draws(x, y)) continue;
                if (t == 0xCC)
                    SurfPut(ds, x, y, sv);
                else if (t == 0xF0)
                    SurfPut(ds, x, y, pv);
                else
                    SurfPut(ds, x, y, Rop3Apply(t, pv, sv, SurfGet(ds, x, y)) & mask);
            }
    }
    p.Mark();
    return TRUE;
}

}  // namespace

}  // namespace gdi

using namespace gdi;

BOOL PatBlt(HDC hdc, int16_t x, int16_t y, int16_t w, int16_t h, DWORD rop) noexcept
{
    const DcObj* dc = FindDc(hdc);
    if (!dc || RopUsesSource(BYTE(rop >> 16))) return FALSE;
    return Transfer(hdc, MapRect(*dc, x, y, w, h), HDC{}, BltRect{0, 0, 0, 0}, rop);
}

BOOL BitBlt(HDC dest, int16_t x, int16_t y, int16_t w, int16_t h, HDC src, int16_t xSrc, int16_t ySrc,
            DWORD rop) noexcept
{
    const DcObj* d = FindDc(dest);
    if (!d) return FALSE;
    const BltRect dr = MapRect(*d, x, y, w, h);
    const DcObj* s = FindDc(src);
    BltRect sr{0, 0, 0, 0};
    if (s) {
        // The source keeps the destination's device size: a plain copy never stretches.
        const POINT a = LpToDp(*s, xSrc, ySrc);
        sr = BltRect{a.x, a.y, dr.w, dr.h};
    }
    return Transfer(dest, dr, src, sr, rop);
}

BOOL StretchBlt(HDC dest, int16_t x, int16_t y, int16_t w, int16_t h, HDC src, int16_t xSrc, int16_t ySrc,
                int16_t wSrc, int16_t hSrc, DWORD rop) noexcept
{
    const DcObj* d = FindDc(dest);
    if (!d) return FALSE;
    const DcObj* s = FindDc(src);
    const BltRect sr = s ? MapRect(*s, xSrc, ySrc, wSrc, hSrc) : BltRect{0, 0, 0, 0};
    return Transfer(dest, MapRect(*d, x, y, w, h), src, sr, rop);
}
