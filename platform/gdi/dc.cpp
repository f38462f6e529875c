// Device contexts: window, screen, memory and information DCs, their
// attributes, mapping modes, SaveDC/RestoreDC, clipping and GetDeviceCaps.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "gdi_internal.h"

namespace gdi {

namespace {
// Null until GdiSetWindowAreaProc supplies a callback; WindowDc then falls back to
// DefaultWindowArea.
GdiWindowAreaProc windowArea = nullptr;
// Only the pointer is kept, so the table must stay alive while it is installed, and DcObj's
// destructor also calls through it. Null means printer DCs cannot be made.
const GdiPrinterProcs* printerProcs = nullptr;

// Compares without regard to case and needs the whole string to match: "display" passes, while
// "DISPLAY2", "DISP" and a null pointer do not.
bool IsDisplayName(LPCSTR s) noexcept
{
    if (!s) return false;
    const char* want = "DISPLAY";
    size_t i = 0;
    for (; s[i] && want[i]; ++i)
        if (std::toupper(BYTE(s[i])) != want[i]) return false;
    // The loop stops when either string ends, so both must have ended here; otherwise one is just
    // a prefix of the other.
    return !s[i] && !want[i];
}

// Handles are written straight into the state rather than through SelectObject, so this can run
// before the DC has a handle of its own. The bitmap is left to NewDc, as only memory DCs get one.
void DefaultState(DcState& s) noexcept
{
    s = DcState{};
    s.pen = HPEN(WORD(Stock(BLACK_PEN)));
    s.brush = HBRUSH(WORD(Stock(WHITE_BRUSH)));
    s.font = HFONT(WORD(Stock(SYSTEM_FONT)));
    s.palette = HPALETTE(WORD(Stock(DEFAULT_PALETTE)));
}

// Builds the DcObj completely, then hands its ownership to the object table and returns the
// table's handle. Callers needing more than the defaults look the object up again with FindDc, and
// must allow for that failing.
HDC NewDc(DcKind kind) noexcept
{
    auto dc = std::make_unique<DcObj>();
    dc->dcKind = kind;
    // Must come before DefaultState, which reads the stock handles.
    EnsureStock();
    DefaultState(dc->s);
    const ScreenSurface& fb = ScreenFramebuffer();
    if (kind == DcKind::Memory) {
        // A fresh memory DC holds the stock bitmap with index -1, and its visible area is one
        // pixel until another bitmap is selected. RestoreDC falls back to the same bitmap.
        dc->s.bitmap = HBITMAP(WORD(Stock(-1)));
        dc->vis.SetRect(0, 0, 1, 1);
    } else {
        dc->vis.SetRect(0, 0, fb.width, fb.height);
    }
    return HDC(Insert(std::move(dc)));
}

// a * b / c, rounded half away from zero.
int64_t MulDivRound(int64_t a, int64_t b, int64_t c) noexcept
{
    // A zero divisor gives 0 instead of a divide fault, so a scaled coordinate falls back to the
    // origin that the caller adds.
    if (c == 0) return 0;
    const int64_t n = a * b;
    const bool negative = (n < 0) != (c < 0);
    const int64_t an = n < 0 ? -n : n, ac = c < 0 ? -c : c;
    // Works on magnitudes, since integer division truncates toward zero: 5 * 1 / 2 gives (5 + 1) /
    // 2 = 3, and -5 * 1 / 2 gives -3 once the sign is put back.
    const int64_t q = (an + ac / 2) / ac;
    return negative ? -q : q;
}

// Saturates instead of wrapping, so a coordinate that is too large stays at the edge on its own
// side: 40000 becomes 32767, not -25536.
int16_t Clamp16(int64_t v) noexcept
{
    return int16_t(std::clamp<int64_t>(v, -32768, 32767));
}

// x goes in the low word and y in the high word, each as its 16-bit two's complement pattern: (-1,
// 2) packs to 0x0002FFFF.
DWORD PackPoint(POINT p) noexcept
{
    return MAKELONG(WORD(p.x), WORD(p.y));
}

}  // namespace

const GdiPrinterProcs* PrinterProcs() noexcept
{
    return printerProcs;
}

DcObj::~DcObj()
{
    // The DC owns its printer id, so removing the DC from the object table closes the printer. An
    // id of 0 means the DC has none.
    if (printer && printerProcs) printerProcs->close(printer);
}

// A printer DC's page, and the band drawing lands in (surface coordinates).
static bool PrinterPage(const DcObj& dc, Surface& out, Rect32& band) noexcept
{
    GdiPrinterPage page{};
    // The page is asked for afresh on each call, so a change of band or buffer is picked up by the
    // next Painter or DcClip.
    if (!printerProcs || !printerProcs->page(dc.printer, &page) || !page.bits) return false;
    Fmt fmt{};
    if (!FmtFromPlanesBits(page.planes, page.bitsPixel, fmt)) return false;
    out.fmt = fmt;
    out.w = page.width;
    out.h = page.height;
    out.planes = page.planes;
    out.bitsPixel = page.bitsPixel;
    out.widthBytes = page.widthBytes;
    out.bits = page.bits;
    band = Rect32{page.band.left, page.band.top, page.band.right, page.band.bottom};
    return true;
}

// Picks the pixels a DC refers to: the printer's page, the selected bitmap, or the screen for
// screen, window and information DCs. An empty Surface comes back when the page or bitmap cannot
// be had, so callers test bits before drawing.
Surface DcSurface(const DcObj& dc) noexcept
{
    if (dc.dcKind == DcKind::Printer) {
        Surface s{};
        Rect32 band{};
        return PrinterPage(dc, s, band) ? s : Surface{};
    }
    if (dc.dcKind == DcKind::Memory) {
        const BitmapObj* bm = Find<BitmapObj>(dc.s.bitmap, Kind::Bitmap);
        return bm ? bm->surf : Surface{};
    }
    return ScreenAsSurface();
}

bool DcCanDraw(const DcObj& dc) noexcept
{
    return dc.dcKind != DcKind::Info;
}

// Gives the area that may be drawn, in surface coordinates. The visible region, system clip and
// application clip are all relative to the DC's origin, so they are intersected first, then moved
// by the origin and cut to the surface.
Region DcClip(const DcObj& dc)
{
    Surface s = DcSurface(dc);
    if (dc.dcKind == DcKind::Printer) {
        // A printer draws only into its current band.
        Rect32 band{};
        if (!PrinterPage(dc, s, band)) return Region{};
        Region r = dc.vis;
        if (dc.s.hasClip) r = RegionCombine(r, dc.s.clip, RgnOp::And);
        Region bounds;
        bounds.SetRect(std::max(0, band.l), std::max(0, band.t), std::min<int>(s.w, band.r),
                       std::min<int>(s.h, band.b));
        return RegionCombine(r, bounds, RgnOp::And);
    }
    // Most DCs clip to plain rectangles: intersect them without the region machinery.
    auto single = [](const Region& r) { return r.rects.size() == 1; };
    // Each region in force must be exactly one rectangle. An empty region has none, so it takes
    // the general path below and rects[0] is never read from an empty list.
    if (single(dc.vis) && (!dc.hasSysClip || single(dc.sysClip)) && (!dc.s.hasClip || single(dc.s.clip))) {
        Rect32 q = dc.vis.rects[0];
        auto cut = [&q](const Rect32& o) {
            q.l = std::max(q.l, o.l);
            q.t = std::max(q.t, o.t);
            q.r = std::min(q.r, o.r);
            q.b = std::min(q.b, o.b);
        };
        if (dc.hasSysClip) cut(dc.sysClip.rects[0]);
        if (dc.s.hasClip) cut(dc.s.clip.rects[0]);
        q.l += dc.origin.x;
        q.r += dc.origin.x;
        q.t += dc.origin.y;
        q.b += dc.origin.y;
        // The surface bounds are in surface coordinates, so this cut has to follow the shift by
        // the origin.
        cut(Rect32{0, 0, s.w, s.h});
        Region out;
        // Rectangles that do not meet leave the right edge before the left: 0..10 cut by 20..30
        // gives l = 20, r = 10. Raising r to l turns that into zero width.
        out.SetRect(q.l, q.t, std::max(q.l, q.r), std::max(q.t, q.b));
        return out;
    }
    Region r = dc.vis;
    if (dc.hasSysClip) r = RegionCombine(r, dc.sysClip, RgnOp::And);
    if (dc.s.hasClip) r = RegionCombine(r, dc.s.clip, RgnOp::And);
    r.Offset(dc.origin.x, dc.origin.y);
    Region bounds;
    bounds.SetRect(0, 0, s.w, s.h);
    return RegionCombine(r, bounds, RgnOp::And);
}

// Subtracts the window origin, scales by viewport extent over window extent, then adds the
// viewport origin. With window extents 2080, 1560, viewport extents 640, -480 and zero origins,
// (208, 156) becomes (64, -48). The result is relative to the DC, so callers add dc.origin to
// reach the surface.
POINT LpToDp(const DcObj& dc, int x, int y) noexcept
{
    const DcState& s = dc.s;
    if (s.mapMode == MM_TEXT)
        return POINT{Clamp16(int64_t(x) - s.winOrg.x + s.vpOrg.x),
                     Clamp16(int64_t(y) - s.winOrg.y + s.vpOrg.y)};
    return POINT{Clamp16(MulDivRound(int64_t(x) - s.winOrg.x, s.vpExt.x, s.winExt.x) + s.vpOrg.x),
                 Clamp16(MulDivRound(int64_t(y) - s.winOrg.y, s.vpExt.y, s.winExt.y) + s.vpOrg.y)};
}

static POINT DpToLpOne(const DcObj& dc, int x, int y) noexcept
{
    // The inverse of LpToDp, with the extents and origins swapped. Rounding means a round trip
    // need not return the starting value: at 640 device to 2080 logical units, logical 1 maps to
    // device 0 and back to 0.
    const DcState& s = dc.s;
    if (s.mapMode == MM_TEXT)
        return POINT{Clamp16(int64_t(x) - s.vpOrg.x + s.winOrg.x),
                     Clamp16(int64_t(y) - s.vpOrg.y + s.winOrg.y)};
    return POINT{Clamp16(MulDivRound(int64_t(x) - s.vpOrg.x, s.winExt.x, s.vpExt.x) + s.winOrg.x),
                 Clamp16(MulDivRound(int64_t(y) - s.vpOrg.y, s.winExt.y, s.vpExt.y) + s.winOrg.y)};
}

// Scales a length, not a position: origins play no part, the sign is kept and the result is not
// clamped to 16 bits.
int ScaleX(const DcObj& dc, int dx) noexcept
{
    if (dc.s.mapMode == MM_TEXT) return dx;
    return int(MulDivRound(dx, dc.s.vpExt.x, dc.s.winExt.x));
}
int ScaleY(const DcObj& dc, int dy) noexcept
{
    if (dc.s.mapMode == MM_TEXT) return dy;
    return int(MulDivRound(dy, dc.s.vpExt.y, dc.s.winExt.y));
}

// Takes a snapshot of the surface, origin and clip. Later changes to the DC, such as a new clip or
// bitmap, are not seen, so a Painter should be made for each drawing operation and not kept.
Painter::Painter(const DcObj& dc) noexcept
{
    s_ = DcSurface(dc);
    ox_ = dc.origin.x;
    oy_ = dc.origin.y;
    screen_ = dc.dcKind != DcKind::Memory && dc.dcKind != DcKind::Printer;
    // An information DC, or one without pixels, returns before a clip is worked out, so clip_
    // stays empty.
    if (!DcCanDraw(dc) || !s_.bits) return;
    clip_ = DcClip(dc);
    ok_ = !clip_.Empty();
}

bool Painter::Visible(int x, int y) const noexcept
{
    return clip_.Contains(x, y);
}

void Painter::PenPixel(int x, int y, DWORD value, int rop2) noexcept
{
    if (!Visible(x, y)) return;
    const DWORD d = SurfGet(s_, x, y);
    // A raster operation that inverts can set bits above the pixel's depth; the mask cuts the
    // value back to what the format holds.
    SurfPut(s_, x, y, Rop2Apply(rop2, value, d) & FmtMask(s_));
}

// Fills the half-open run x0..x1 on one row, in surface coordinates, through the clip. A plain
// pattern copy on an 8- or 24-bit surface is written straight to memory; everything else goes
// pixel by pixel.
void Painter::BrushSpan(int y, int x0, int x1, const RealBrush& b, BYTE rop) noexcept
{
    // A null brush stops the operation only when the raster operation needs a pattern; one such as
    // inverting the destination still runs.
    if (b.null && RopUsesPattern(rop)) return;
    // A brush copied onto an 8- or 24-bit surface: the bytes of the brush's
    // row, eight pixels of them repeated (what SurfPut would write each time).
    if (rop == 0xF0 && !b.null && s_.planes == 1 && (s_.fmt == Fmt::Pal8 || s_.fmt == Fmt::Bgr24) && y >= 0 &&
        y < s_.h) {
        // The brush is an 8 by 8 tile anchored at its origin, and the & 7 also wraps negative
        // differences: y = 3 with orgY = 5 gives -2 & 7 = 6, so the row starts at entry 48.
        const int row = ((y - b.orgY) & 7) * 8;
        bool whole = true;
        for (int k = 0; k < 8; ++k) whole = whole && b.draw[size_t(row + k)];
        // If any of the eight pixels is not to be drawn, the destination must show through there,
        // so the block copy cannot be used and the general loop takes over.
        if (whole) {
            const size_t bytes = s_.fmt == Fmt::Pal8 ? 1 : 3;
            BYTE pattern[8][3];
            for (int k = 0; k < 8; ++k) {
                const DWORD v = b.tile[size_t(row + k)];
                if (bytes == 1) {
                    pattern[k][0] = BYTE(v);
                } else {
                    // The tile value has its first surface byte in bits 16 to 23, so the bytes are
                    // stored from the high end down.
                    pattern[k][0] = BYTE(v >> 16);
                    pattern[k][1] = BYTE(v >> 8);
                    pattern[k][2] = BYTE(v);
                }
            }
            BYTE* line = s_.bits + size_t(y) * s_.widthBytes;
            for (const Rect32& r : clip_.rects) {
                // Leaving the loop here relies on the clip's rectangles being ordered by their top
                // edge; an unsorted list would lose parts of the span.
                if (y < r.t) break;
                if (y >= r.b) continue;
                // The fast path writes memory without SurfPut, so it keeps the run inside the
                // surface itself; y was checked before entering.
                const int a = std::max({x0, r.l, 0}), e = std::min({x1, r.r, s_.w});
                if (a >= e) continue;
                // The first eight pixels (one period of the pattern) are
                // written one by one; the rest of the run repeats them, in
                // copies that double what is written each time.
                const int head = std::min(e, a + 8);
                for (int x = a; x < head; ++x) {
                    // The phase comes from the brush origin and not from the start of the run, so
                    // neighbouring spans and clip rectangles join without a seam.
                    const BYTE* c = pattern[(x - b.orgX) & 7];
                    BYTE* d = line + size_t(x) * bytes;
                    for (size_t k = 0; k < bytes; ++k) d[k] = c[k];
                }
                BYTE* const start = line + size_t(a) * bytes;
                const size_t total = size_t(e - a) * bytes;
                // Twenty 24-bit pixels make 60 bytes: the head writes 24, then copies of 24 and 12
                // finish. Before each copy the written part is a whole number of periods, which
                // keeps the pattern in step, and n never exceeds done, so source and target do not
                // overlap. Runs of eight pixels or fewer skip the loop.
                for (size_t done = size_t(head - a) * bytes; done < total;) {
                    const size_t n = std::min(done, total - done);
                    std::memcpy(start + done, start, n);
                    done += n;
                }
            }
            return;
        }
    }
    const DWORD mask = FmtMask(s_);
    for (const Rect32& r : clip_.rects) {
        if (y < r.t) break;
        if (y >= r.b) continue;
        const int a = std::max(x0, r.l), e = std::min(x1, r.r);
        for (int x = a; x < e; ++x) {
            if (!b.null && !b.Draws(x, y)) continue;
            // A null brush gets here only when the raster operation ignores the pattern, so the 0
            // has no effect on the result.
            const DWORD p = b.null ? 0 : b.At(x, y);
            if (rop == 0xF0)
                SurfPut(s_, x, y, p);
            else
                SurfPut(s_, x, y, Rop3Apply(rop, p, 0, SurfGet(s_, x, y)) & mask);
        }
    }
}

// The counterpart of BrushSpan for binary raster operations. Here a null brush draws nothing
// whatever the operation, and pixels the brush leaves open keep their old value.
void Painter::BrushSpanRop2(int y, int x0, int x1, const RealBrush& b, int rop2) noexcept
{
    if (b.null) return;
    const DWORD mask = FmtMask(s_);
    for (const Rect32& r : clip_.rects) {
        if (y < r.t) break;
        if (y >= r.b) continue;
        const int a = std::max(x0, r.l), e = std::min(x1, r.r);
        for (int x = a; x < e; ++x)
            if (b.Draws(x, y)) SurfPut(s_, x, y, Rop2Apply(rop2, b.At(x, y), SurfGet(s_, x, y)) & mask);
    }
}

void Painter::Mark() noexcept
{
    // Memory and printer DCs do not touch the framebuffer, so drawing on them reports no screen
    // change.
    if (screen_) ScreenMarkChanged();
}

}  // namespace gdi

using namespace gdi;

// Passing null brings back DefaultWindowArea. DCs that already exist keep the area they were given
// when made.
void GdiSetWindowAreaProc(GdiWindowAreaProc proc) noexcept
{
    windowArea = proc;
}

// A DC on a window's client area or whole window, from what the window
// manager reports; null when there is no such window.
static HDC WindowDc(HWND hwnd, bool whole) noexcept
{
    if (!hwnd) {
        HDC h = NewDc(DcKind::Screen);
        // A null window means the whole screen. The flag lets ReleaseDC accept this DC too, with a
        // null window to match.
        if (DcObj* dc = FindDc(h)) dc->fromGetDC = true;
        return h;
    }
    const GdiWindowAreaProc area = windowArea ? windowArea : DefaultWindowArea;
    HRGN visible = CreateRectRgn(0, 0, 0, 0);
    POINT origin{0, 0};
    const BOOL ok = area(hwnd, whole ? TRUE : FALSE, &origin, visible);
    Region vis;
    // The callback fills a temporary region object; its contents are copied out so that the object
    // can be deleted before the result is checked, on success and failure alike.
    if (const RegionObj* r = Find<RegionObj>(visible, Kind::Region)) vis = r->rgn;
    DeleteObject(visible);
    if (!ok) return HDC{};
    HDC h = NewDc(DcKind::Window);
    DcObj* dc = FindDc(h);
    if (!dc) return HDC{};
    dc->hwnd = hwnd;
    dc->wholeWindow = whole;
    dc->fromGetDC = true;
    dc->origin = origin;
    // Makes the region relative to the DC's origin, which DcClip adds back later. With origin
    // (100, 50), a visible span of x 100..300 is stored as 0..200.
    vis.Offset(-origin.x, -origin.y);
    dc->vis = std::move(vis);
    return h;
}

HDC GetDC(HWND hwnd) noexcept
{
    return WindowDc(hwnd, false);
}
HDC GetWindowDC(HWND hwnd) noexcept
{
    return WindowDc(hwnd, true);
}

// Accepts only a DC marked as coming from GetDC or GetWindowDC, and only with the window it was
// made for; otherwise it returns 0 and the DC lives on. Removal discards the attributes, since
// each GetDC builds a new DC.
int16_t ReleaseDC(HWND hwnd, HDC hdc) noexcept
{
    const DcObj* dc = FindDc(hdc);
    if (!dc || !dc->fromGetDC || dc->hwnd != hwnd) return 0;
    Objects().Remove(hdc);
    return 1;
}

void GdiSetPrinterProcs(const GdiPrinterProcs* procs) noexcept
{
    printerProcs = procs;
}

WORD GdiPrinterOfDC(HDC hdc) noexcept
{
    const DcObj* dc = FindDc(hdc);
    return dc ? dc->printer : WORD(0);
}

// A DC or IC of a printer driver, made on the device the driver opens; its
// visible area is the printable page.
static HDC PrinterDc(LPCSTR driver, LPCSTR device, LPCSTR port, bool information) noexcept
{
    // The driver name is required, while device and port are passed on as they are. An id of 0
    // from open means failure.
    if (!printerProcs || !driver) return HDC{};
    const WORD id = printerProcs->open(driver, device, port, information ? TRUE : FALSE);
    if (!id) return HDC{};
    const HDC h = NewDc(information ? DcKind::Info : DcKind::Printer);
    DcObj* dc = FindDc(h);
    if (!dc) {
        // No DcObj owns the id yet, so it has to be closed by hand. Once dc->printer is set below,
        // the destructor does it.
        printerProcs->close(id);
        return HDC{};
    }
    dc->printer = id;
    dc->vis.SetRect(0, 0, printerProcs->caps(id, HORZRES), printerProcs->caps(id, VERTRES));
    // The defaultFont entry of the table is optional, and so is the font it returns; without one
    // the stock system font stays selected.
    if (const HFONT font = printerProcs->defaultFont ? printerProcs->defaultFont(id) : HFONT{})
        SelectObject(h, font);
    return h;
}

HDC CreateDC(LPCSTR driver, LPCSTR device, LPCSTR port, const void*) noexcept
{
    // The display is chosen when either name is DISPLAY; otherwise the request goes to the printer
    // driver, and fails if none is installed.
    if (!IsDisplayName(driver) && !IsDisplayName(device)) return PrinterDc(driver, device, port, false);
    return NewDc(DcKind::Screen);
}

HDC CreateIC(LPCSTR driver, LPCSTR device, LPCSTR port, const void*) noexcept
{
    if (!IsDisplayName(driver) && !IsDisplayName(device)) return PrinterDc(driver, device, port, true);
    return NewDc(DcKind::Info);
}

// The given DC is only checked for existence, and null is allowed. Nothing is copied from it: the
// new DC starts with the default state.
HDC CreateCompatibleDC(HDC hdc) noexcept
{
    if (hdc && !FindDc(hdc)) return HDC{};
    return NewDc(DcKind::Memory);
}

BOOL DeleteDC(HDC hdc) noexcept
{
    DcObj* dc = FindDc(hdc);
    if (!dc) return FALSE;
    // Frees the bitmap from this DC before the handle goes away, so that it does not stay marked
    // as selected in a DC that no longer exists.
    if (BitmapObj* bm = Find<BitmapObj>(dc->s.bitmap, Kind::Bitmap); bm && bm->selectedIn == hdc)
        bm->selectedIn = HDC{};
    Objects().Remove(hdc);
    return TRUE;
}

HWND WindowFromDC(HDC hdc) noexcept
{
    const DcObj* dc = FindDc(hdc);
    return dc ? dc->hwnd : HWND{};
}

// Pushes a copy of the attribute block, application clip included, and returns the new depth,
// counted from 1. Origin, visible region and system clip lie outside that block and are not saved.
// At 255 levels it returns 0.
int16_t SaveDC(HDC hdc) noexcept
{
    DcObj* dc = FindDc(hdc);
    if (!dc || dc->saved.size() >= 255) return 0;
    dc->saved.push_back(dc->s);
    return int16_t(dc->saved.size());
}

BOOL RestoreDC(HDC hdc, int16_t savedDc) noexcept
{
    DcObj* dc = FindDc(hdc);
    if (!dc || dc->saved.empty()) return FALSE;
    // A negative number counts back from the newest level: with three saved, -1 gives 3 and -3
    // gives 1. -4 gives 0, and anything lower wraps to a huge value; the range check rejects both.
    size_t level = savedDc < 0 ? dc->saved.size() + 1 + savedDc : size_t(savedDc);
    if (level < 1 || level > dc->saved.size()) return FALSE;
    const HBITMAP before = dc->s.bitmap;
    dc->s = dc->saved[level - 1];
    // Drops the restored level and all those above it, so a level can be restored once only.
    dc->saved.resize(level - 1);
    // The restored state may name another bitmap, so the selectedIn marks and the visible area,
    // which are kept outside the state, have to be brought into line.
    if (dc->dcKind == DcKind::Memory && dc->s.bitmap != before) {
        if (BitmapObj* old = Find<BitmapObj>(before, Kind::Bitmap); old && old->selectedIn == hdc)
            old->selectedIn = HDC{};
        BitmapObj* bm = Find<BitmapObj>(dc->s.bitmap, Kind::Bitmap);
        // The saved bitmap may have been deleted since SaveDC; the stock bitmap then takes its
        // place.
        if (!bm) {
            dc->s.bitmap = HBITMAP(WORD(Stock(-1)));
            bm = Find<BitmapObj>(dc->s.bitmap, Kind::Bitmap);
        }
        // Stock bitmaps can sit in many memory DCs at once, so they carry no owner mark.
        if (!bm->stock) bm->selectedIn = hdc;
        dc->vis.SetRect(0, 0, bm->surf.w, bm->surf.h);
    }
    return TRUE;
}

// ---------------------------------------------------------------------------
// Attributes

#define DC_OR(ret)           \
    DcObj* dc = FindDc(hdc); \
    if (!dc) return ret

COLORREF SetBkColor(HDC hdc, COLORREF color) noexcept
{
    // DC_OR declares dc for the rest of the function and returns the given value when the handle
    // is unknown. Here that value has its top bit set, which tells it from an ordinary RGB colour.
    DC_OR(0x80000000u);
    const COLORREF old = dc->s.bkColor;
    dc->s.bkColor = color;
    return old;
}
COLORREF GetBkColor(HDC hdc) noexcept
{
    DC_OR(0);
    return dc->s.bkColor;
}
int16_t SetBkMode(HDC hdc, int16_t mode) noexcept
{
    DC_OR(0);
    // An unknown mode leaves the state alone. The 0 can serve as the failure value because it is
    // not a valid mode.
    if (mode != TRANSPARENT && mode != OPAQUE) return 0;
    const int16_t old = dc->s.bkMode;
    dc->s.bkMode = mode;
    return old;
}
int16_t GetBkMode(HDC hdc) noexcept
{
    DC_OR(0);
    return dc->s.bkMode;
}
COLORREF SetTextColor(HDC hdc, COLORREF color) noexcept
{
    DC_OR(0x80000000u);
    const COLORREF old = dc->s.textColor;
    dc->s.textColor = color;
    return old;
}
COLORREF GetTextColor(HDC hdc) noexcept
{
    DC_OR(0);
    return dc->s.textColor;
}
UINT SetTextAlign(HDC hdc, UINT align) noexcept
{
    DC_OR(0);
    const UINT old = dc->s.textAlign;
    dc->s.textAlign = align;
    return old;
}
UINT GetTextAlign(HDC hdc) noexcept
{
    DC_OR(0);
    return dc->s.textAlign;
}
int16_t SetROP2(HDC hdc, int16_t mode) noexcept
{
    DC_OR(0);
    if (mode < R2_BLACK || mode > R2_WHITE) return 0;
    const int16_t old = dc->s.rop2;
    dc->s.rop2 = mode;
    return old;
}
int16_t GetROP2(HDC hdc) noexcept
{
    DC_OR(0);
    return dc->s.rop2;
}
int16_t SetStretchBltMode(HDC hdc, int16_t mode) noexcept
{
    DC_OR(0);
    if (mode < BLACKONWHITE || mode > COLORONCOLOR) return 0;
    const int16_t old = dc->s.stretchMode;
    dc->s.stretchMode = mode;
    return old;
}
int16_t GetStretchBltMode(HDC hdc) noexcept
{
    DC_OR(0);
    return dc->s.stretchMode;
}
int16_t SetPolyFillMode(HDC hdc, int16_t mode) noexcept
{
    DC_OR(0);
    if (mode != ALTERNATE && mode != WINDING) return 0;
    const int16_t old = dc->s.polyFill;
    dc->s.polyFill = mode;
    return old;
}
int16_t GetPolyFillMode(HDC hdc) noexcept
{
    DC_OR(0);
    return dc->s.polyFill;
}
DWORD SetBrushOrg(HDC hdc, int16_t x, int16_t y) noexcept
{
    DC_OR(0);
    const POINT old = dc->s.brushOrg;
    // Only the place within the 8 by 8 tile matters, so the origin is reduced to 0..7; -3 becomes
    // 5.
    dc->s.brushOrg = POINT{int16_t(x & 7), int16_t(y & 7)};
    return PackPoint(old);
}
DWORD GetBrushOrg(HDC hdc) noexcept
{
    DC_OR(0);
    return PackPoint(dc->s.brushOrg);
}
COLORREF GetNearestColor(HDC hdc, COLORREF color) noexcept
{
    DC_OR(0x80000000u);
    // Converts the colour to the device's pixel value and back, which gives the colour that would
    // really be shown. A DC without pixels is answered as if it were the screen.
    Surface s = DcSurface(*dc);
    if (!s.bits) s = ScreenAsSurface();
    return DeviceToColor(s, ColorToDevice(*dc, s, color));
}
DWORD GetCurrentPosition(HDC hdc) noexcept
{
    DC_OR(0);
    return PackPoint(dc->s.pos);
}
int16_t SetTextCharacterExtra(HDC hdc, int16_t extra) noexcept
{
    DC_OR(0);
    const int16_t old = dc->s.charExtra;
    dc->s.charExtra = extra;
    return old;
}
int16_t GetTextCharacterExtra(HDC hdc) noexcept
{
    DC_OR(0);
    return dc->s.charExtra;
}

// ---------------------------------------------------------------------------
// Mapping modes

static void FixedExtents(DcObj& dc, int16_t mode) noexcept
{
    const ScreenSurface& fb = ScreenFramebuffer();
    // The screen is treated as 208 by 156 mm for each 640 by 480 pixels, the same rule
    // GetDeviceCaps uses for HORZSIZE and VERTSIZE, so the two must change together.
    const int hs = fb.width * 208 / 640, vs = fb.height * 156 / 480;  // millimetres
    int64_t wx = 1, wy = 1;
    switch (mode) {
        // The window extent is the screen's size in logical units and the viewport extent its size
        // in pixels. At 640 by 480 this mode has 2080 by 1560 tenths of a millimetre.
        case MM_LOMETRIC:
            wx = int64_t(hs) * 10;
            wy = int64_t(vs) * 10;
            break;
        case MM_HIMETRIC:
            wx = int64_t(hs) * 100;
            wy = int64_t(vs) * 100;
            break;
        case MM_LOENGLISH:
            // An inch is 25.4 mm, so hundredths of an inch are mm * 1000 / 254: 208 mm gives 818.
            wx = int64_t(hs) * 1000 / 254;
            wy = int64_t(vs) * 1000 / 254;
            break;
        case MM_HIENGLISH:
            wx = int64_t(hs) * 10000 / 254;
            wy = int64_t(vs) * 10000 / 254;
            break;
        case MM_TWIPS:
            wx = int64_t(hs) * 14400 / 254;
            wy = int64_t(vs) * 14400 / 254;
            break;
        default:
            return;
    }
    dc.s.winExt = POINT{Clamp16(wx), Clamp16(wy)};
    // The negative height makes y grow upwards in these modes.
    dc.s.vpExt = POINT{int16_t(fb.width), int16_t(-fb.height)};
}

// Sets the extents that go with the mode but leaves both origins alone. MM_ANISOTROPIC keeps the
// extents already in force, so the result depends on the mode before it.
int16_t SetMapMode(HDC hdc, int16_t mode) noexcept
{
    DC_OR(0);
    if (mode < MM_TEXT || mode > MM_ANISOTROPIC) return 0;
    const int16_t old = dc->s.mapMode;
    dc->s.mapMode = mode;
    if (mode == MM_TEXT) {
        dc->s.winExt = POINT{1, 1};
        dc->s.vpExt = POINT{1, 1};
    } else if (mode == MM_ISOTROPIC) {
        // Isotropic mode starts from the tenth-of-a-millimetre extents, which SetWindowExt and
        // SetViewportExt may then replace.
        FixedExtents(*dc, MM_LOMETRIC);
    } else if (mode != MM_ANISOTROPIC) {
        FixedExtents(*dc, mode);
    }
    return old;
}
int16_t GetMapMode(HDC hdc) noexcept
{
    DC_OR(0);
    return dc->s.mapMode;
}

// In the isotropic mode one logical unit has the same size on both axes:
// the larger viewport extent shrinks to match.
static void Isotropic(DcObj& dc) noexcept
{
    if (dc.s.mapMode != MM_ISOTROPIC) return;
    POINT& w = dc.s.winExt;
    POINT& v = dc.s.vpExt;
    if (!w.x || !w.y || !v.x || !v.y) return;
    // Scales are compared in thousandths of a pixel per unit. With window extents 100, 100 and
    // viewport extents 640, -480 they are 6400 and -4800, so v.x shrinks to 100 * 4800 / 1000 =
    // 480 and the signs stay. The shrunk extent is stored, so later calls start from it.
    const int64_t xs = int64_t(v.x) * 1000 / w.x, ys = int64_t(v.y) * 1000 / w.y;
    const int64_t ax = xs < 0 ? -xs : xs, ay = ys < 0 ? -ys : ys;
    if (ax > ay)
        v.x = Clamp16(MulDivRound(w.x, ay, 1000) * (xs < 0 ? -1 : 1));
    else if (ay > ax)
        v.y = Clamp16(MulDivRound(w.y, ax, 1000) * (ys < 0 ? -1 : 1));
}

DWORD SetWindowOrg(HDC hdc, int16_t x, int16_t y) noexcept
{
    DC_OR(0);
    const POINT old = dc->s.winOrg;
    dc->s.winOrg = POINT{x, y};
    return PackPoint(old);
}
DWORD GetWindowOrg(HDC hdc) noexcept
{
    DC_OR(0);
    return PackPoint(dc->s.winOrg);
}
DWORD SetWindowExt(HDC hdc, int16_t x, int16_t y) noexcept
{
    DC_OR(0);
    const POINT old = dc->s.winExt;
    // Extents can be changed in the two free modes only, and a zero is refused because these
    // values act as divisors. A refused call still returns the current extents.
    if ((dc->s.mapMode == MM_ISOTROPIC || dc->s.mapMode == MM_ANISOTROPIC) && x && y) {
        dc->s.winExt = POINT{x, y};
        Isotropic(*dc);
    }
    return PackPoint(old);
}
DWORD GetWindowExt(HDC hdc) noexcept
{
    DC_OR(0);
    return PackPoint(dc->s.winExt);
}
DWORD SetViewportOrg(HDC hdc, int16_t x, int16_t y) noexcept
{
    DC_OR(0);
    const POINT old = dc->s.vpOrg;
    dc->s.vpOrg = POINT{x, y};
    return PackPoint(old);
}
DWORD GetViewportOrg(HDC hdc) noexcept
{
    DC_OR(0);
    return PackPoint(dc->s.vpOrg);
}
DWORD SetViewportExt(HDC hdc, int16_t x, int16_t y) noexcept
{
    DC_OR(0);
    const POINT old = dc->s.vpExt;
    if ((dc->s.mapMode == MM_ISOTROPIC || dc->s.mapMode == MM_ANISOTROPIC) && x && y) {
        dc->s.vpExt = POINT{x, y};
        Isotropic(*dc);
    }
    return PackPoint(old);
}
DWORD GetViewportExt(HDC hdc) noexcept
{
    DC_OR(0);
    return PackPoint(dc->s.vpExt);
}
DWORD OffsetWindowOrg(HDC hdc, int16_t x, int16_t y) noexcept
{
    DC_OR(0);
    const POINT old = dc->s.winOrg;
    // The sum is made in 64 bits and saturates: 32000 moved by 1000 gives 32767.
    dc->s.winOrg = POINT{Clamp16(int64_t(old.x) + x), Clamp16(int64_t(old.y) + y)};
    return PackPoint(old);
}
DWORD OffsetViewportOrg(HDC hdc, int16_t x, int16_t y) noexcept
{
    DC_OR(0);
    const POINT old = dc->s.vpOrg;
    dc->s.vpOrg = POINT{Clamp16(int64_t(old.x) + x), Clamp16(int64_t(old.y) + y)};
    return PackPoint(old);
}
BOOL DPtoLP(HDC hdc, LPPOINT points, int16_t count) noexcept
{
    DC_OR(FALSE);
    if (!points || count < 0) return FALSE;
    // Converts in place, so the input points are lost. A count of 0 succeeds and changes nothing.
    for (int i = 0; i < count; ++i) points[i] = DpToLpOne(*dc, points[i].x, points[i].y);
    return TRUE;
}
BOOL LPtoDP(HDC hdc, LPPOINT points, int16_t count) noexcept
{
    DC_OR(FALSE);
    if (!points || count < 0) return FALSE;
    for (int i = 0; i < count; ++i) points[i] = LpToDp(*dc, points[i].x, points[i].y);
    return TRUE;
}
DWORD GetDCOrg(HDC hdc) noexcept
{
    DC_OR(0);
    return PackPoint(dc->origin);
}

// ---------------------------------------------------------------------------
// Clipping. The clip region is kept in device coordinates.

static Region LogicalRect(const DcObj& dc, int l, int t, int r, int b) noexcept
{
    const POINT a = LpToDp(dc, l, t), c = LpToDp(dc, r, b);
    Region rg;
    rg.SetRect(a.x, a.y, c.x, c.y);
    return rg;
}

// Gives the region type that the clipping calls return. Unlike DcClip it leaves out the surface
// bounds and the printer band, so GetClipBox can report a different type.
static int16_t EffectiveKind(const DcObj& dc) noexcept
{
    // Rectangles clipped by rectangles, the usual case, meet in a rectangle
    // or in nothing: the kind needs no region made.
    const bool rects = dc.vis.rects.size() <= 1 && (!dc.hasSysClip || dc.sysClip.rects.size() <= 1) &&
                       (!dc.s.hasClip || dc.s.clip.rects.size() <= 1);
    if (rects) {
        // Has to come first, as an empty region has no rects[0] to read.
        if (dc.vis.Empty() || (dc.hasSysClip && dc.sysClip.Empty()) || (dc.s.hasClip && dc.s.clip.Empty()))
            return NULLREGION;
        Rect32 both = dc.vis.rects[0];
        const auto meet = [&both](const Rect32& q) {
            both = Rect32{std::max(both.l, q.l), std::max(both.t, q.t), std::min(both.r, q.r), std::min(both.b, q.b)};
        };
        if (dc.hasSysClip) meet(dc.sysClip.rects[0]);
        if (dc.s.hasClip) meet(dc.s.clip.rects[0]);
        return both.l < both.r && both.t < both.b ? SIMPLEREGION : NULLREGION;
    }
    Region r = dc.vis;
    if (dc.hasSysClip) r = RegionCombine(r, dc.sysClip, RgnOp::And);
    if (dc.s.hasClip) r = RegionCombine(r, dc.s.clip, RgnOp::And);
    return r.Kind();
}

// The DC keeps its own copy, so the caller may change or delete the region afterwards. A null
// region removes the clip; an unknown handle gives ERROR and leaves the clip as it was.
int16_t SelectClipRgn(HDC hdc, HRGN rgn) noexcept
{
    DC_OR(ERROR);
    if (!rgn) {
        dc->s.hasClip = false;
        dc->s.clip = Region{};
        return EffectiveKind(*dc);
    }
    const RegionObj* r = Find<RegionObj>(rgn, Kind::Region);
    if (!r) return ERROR;
    dc->s.clip = r->rgn;
    dc->s.hasClip = true;
    return EffectiveKind(*dc);
}

int16_t IntersectClipRect(HDC hdc, int16_t left, int16_t top, int16_t right, int16_t bottom) noexcept
{
    DC_OR(ERROR);
    const Region rect = LogicalRect(*dc, left, top, right, bottom);
    // With no clip set, the rectangle itself becomes the clip; starting from an empty region would
    // hide everything.
    dc->s.clip = dc->s.hasClip ? RegionCombine(dc->s.clip, rect, RgnOp::And) : rect;
    dc->s.hasClip = true;
    return EffectiveKind(*dc);
}

int16_t ExcludeClipRect(HDC hdc, int16_t left, int16_t top, int16_t right, int16_t bottom) noexcept
{
    DC_OR(ERROR);
    const Region rect = LogicalRect(*dc, left, top, right, bottom);
    // With no clip set, the rectangle is cut out of the visible region, so the new clip is a copy
    // of that region as it is now.
    dc->s.clip = RegionCombine(dc->s.hasClip ? dc->s.clip : dc->vis, rect, RgnOp::Diff);
    dc->s.hasClip = true;
    return EffectiveKind(*dc);
}

int16_t OffsetClipRgn(HDC hdc, int16_t dx, int16_t dy) noexcept
{
    DC_OR(ERROR);
    // The distances are logical units while the clip is held in device units, so they are scaled,
    // without the origins.
    if (dc->s.hasClip) dc->s.clip.Offset(ScaleX(*dc, dx), ScaleY(*dc, dy));
    return EffectiveKind(*dc);
}

int16_t GetClipBox(HDC hdc, RECT* rect) noexcept
{
    DC_OR(ERROR);
    if (!rect) return ERROR;
    Region r = DcClip(*dc);
    // DcClip answers in surface coordinates; taking the origin off again gives the DC's device
    // coordinates, which DPtoLP expects. Where y grows upwards the corners swap on conversion, so
    // they are put in order below.
    r.Offset(-dc->origin.x, -dc->origin.y);
    const Rect32 b = r.Box();
    POINT pts[2] = {POINT{int16_t(b.l), int16_t(b.t)}, POINT{int16_t(b.r), int16_t(b.b)}};
    DPtoLP(hdc, pts, 2);
    *rect = RECT{std::min(pts[0].x, pts[1].x), std::min(pts[0].y, pts[1].y), std::max(pts[0].x, pts[1].x),
                 std::max(pts[0].y, pts[1].y)};
    return r.Kind();
}

BOOL PtVisible(HDC hdc, int16_t x, int16_t y) noexcept
{
    DC_OR(FALSE);
    const POINT p = LpToDp(*dc, x, y);
    // The mapped point is relative to the DC, so the origin is added to match DcClip's surface
    // coordinates.
    return DcClip(*dc).Contains(p.x + dc->origin.x, p.y + dc->origin.y) ? TRUE : FALSE;
}

BOOL RectVisible(HDC hdc, const RECT* rect) noexcept
{
    DC_OR(FALSE);
    if (!rect) return FALSE;
    Region r = LogicalRect(*dc, rect->left, rect->top, rect->right, rect->bottom);
    r.Offset(dc->origin.x, dc->origin.y);
    return RegionCombine(r, DcClip(*dc), RgnOp::And).Empty() ? FALSE : TRUE;
}

// Sets a second clip beside the application's own. It is held outside the saved attributes, so
// SelectClipRgn and RestoreDC do not disturb it. Null removes it.
int16_t GdiSetDCVisRgn(HDC hdc, HRGN rgn) noexcept
{
    DC_OR(ERROR);
    if (!rgn) {
        dc->hasSysClip = false;
        dc->sysClip = Region{};
        return EffectiveKind(*dc);
    }
    const RegionObj* r = Find<RegionObj>(rgn, Kind::Region);
    if (!r) return ERROR;
    dc->hasSysClip = true;
    dc->sysClip = r->rgn;
    return EffectiveKind(*dc);
}

int16_t GdiGetDCVisRgn(HDC hdc, HRGN rgn) noexcept
{
    DC_OR(ERROR);
    RegionObj* r = Find<RegionObj>(rgn, Kind::Region);
    if (!r) return ERROR;
    // Overwrites the caller's region with the visible region alone; neither the system clip nor
    // the application clip is applied.
    r->rgn = dc->vis;
    return r->rgn.Kind();
}

// ---------------------------------------------------------------------------
// GetDeviceCaps: every DC reports its device, the display.

int16_t GetDeviceCaps(HDC hdc, int16_t index) noexcept
{
    DC_OR(0);
    // Printer DCs and printer information DCs are answered by the driver; the rest of the function
    // describes the screen.
    if (dc->printer && printerProcs) return printerProcs->caps(dc->printer, index);
    const ScreenSurface& fb = ScreenFramebuffer();
    const bool pal = fb.format == SCREEN_PAL8;
    // -1 stands for more colours than the count can usefully state, and is kept for formats
    // without a case of their own.
    int16_t colors = -1;
    switch (fb.format) {
        case SCREEN_MONO:
            colors = 2;
            break;
        case SCREEN_PLANAR4:
            colors = 16;
            break;
        case SCREEN_PAL8:
            colors = 20;
            break;
        default:
            colors = -1;
            break;
    }
    switch (index) {
        case DRIVERVERSION:
            return 0x300;
        case TECHNOLOGY:
            return DT_RASDISPLAY;
        case HORZSIZE:
            return int16_t(fb.width * 208 / 640);
        case VERTSIZE:
            return int16_t(fb.height * 156 / 480);
        case HORZRES:
            return fb.width;
        case VERTRES:
            return fb.height;
        case BITSPIXEL:
            return fb.bitsPixel;
        case PLANES:
            return fb.planes;
        case NUMBRUSHES:
            return -1;
        case NUMPENS:
            return colors > 0 ? colors : -1;
        case NUMMARKERS:
            return 0;
        case NUMFONTS:
            return 0;
        case NUMCOLORS:
            return colors;
        case PDEVICESIZE:
            return 32;
        case CURVECAPS:
            return int16_t(SCREEN_CURVECAPS);
        case LINECAPS:
            return int16_t(SCREEN_LINECAPS);
        case POLYGONALCAPS:
            return int16_t(SCREEN_POLYGONALCAPS);
        case TEXTCAPS:
            return int16_t(SCREEN_TEXTCAPS);
        case CLIPCAPS:
            return int16_t(SCREEN_CLIPCAPS);
        case RASTERCAPS:
            // The palette flag is added only for the 8-bit format, in step with SIZEPALETTE,
            // NUMRESERVED and COLORRES, which are 0 otherwise.
            return int16_t(SCREEN_RASTERCAPS | (pal ? RC_PALETTE : 0));
        case ASPECTX:
            return 36;
        case ASPECTY:
            return 36;
        case ASPECTXY:
            // The diagonal of the two aspect values: the square root of 36 * 36 + 36 * 36 is about
            // 50.9.
            return 51;
        case LOGPIXELSX:
        case LOGPIXELSY:
            // The setting is limited to what the 16-bit result can hold, so a large value cannot
            // turn negative.
            return int16_t(std::clamp(Desktop().logPixels, 0, 32767));
        case SIZEPALETTE:
            return pal ? 256 : 0;
        case NUMRESERVED:
            return pal ? 20 : 0;
        case COLORRES:
            return pal ? 18 : 0;
        default:
            return 0;
    }
}
