// The rotation kernels: quarter and half turns that move pixels exactly,
// and rotation by any angle through inverse mapping in 16.16 fixed point,
// bilinear for RGB and gray, nearest for paletted pixels, mask first.
#include <algorithm>
#include <cstring>

#include "editor/processing/convert/convert.h"
#include "editor/shell/shell.h"
#include "editor/store/store.h"
#include "geometry.h"

namespace fotrel {

namespace {

int16_t CursorError(int16_t r) noexcept
{
    return r < 0 ? r : ERR_ROW_UNREACHABLE;
}

// A read cursor that seeks only when the row changes.
class RowReader {
public:
    explicit RowReader(int16_t buffer) noexcept : rows_(buffer, 0, ROW_READ) {}
    int16_t Result() const noexcept { return rows_.Result(); }
    const BYTE* Row(int16_t y) noexcept
    {
        if (y != current_) {
            const std::span<BYTE> s = rows_.Seek(y);
            row_ = s.empty() ? nullptr : s.data();
            current_ = row_ ? y : int16_t(-1);
        }
        return row_;
    }
    RowCursor& Cursor() noexcept { return rows_.Cursor(); }

private:
    RowScope rows_;
    const BYTE* row_ = nullptr;
    int16_t current_ = -1;
};

// The rows of a 2 x 2 neighbourhood. A buffer in memory hands out its
// table of row pointers, read directly; otherwise one read cursor, whose
// row is good only until a cursor of the buffer seeks again (a buffer on the
// swap file or in EMS keeps one block in memory for all its cursors), so
// the caller copies what it needs at once.
class RowSource {
public:
    explicit RowSource(int16_t buffer) noexcept : reader_(buffer)
    {
        if (reader_.Result() == 1) table_ = RowGetTable(buffer, &reader_.Cursor());
    }
    int16_t Result() const noexcept { return reader_.Result(); }
    // Rows are read from the table: no read fails and every row stays.
    bool Direct() const noexcept { return table_ != nullptr; }
    BYTE* const* Table() const noexcept { return table_; }
    // Row y of the buffer.
    const BYTE* Row(int16_t y) noexcept { return table_ ? table_[y] : reader_.Row(y); }

private:
    RowReader reader_;
    BYTE* const* table_ = nullptr;
};

int64_t FloorDiv(int64_t a, int64_t b) noexcept  // b > 0
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

int64_t CeilDiv(int64_t a, int64_t b) noexcept  // b > 0
{
    return -FloorDiv(-a, b);
}

// Narrows [lo, hi) to the j for which low <= base + j x step < high.
void NarrowRange(int64_t base, int64_t step, int64_t low, int64_t high, int32_t& lo, int32_t& hi) noexcept
{
    int64_t a = 0, b = 0;
    if (step == 0) {
        if (base < low || base >= high) hi = lo;
        return;
    }
    if (step > 0) {
        a = CeilDiv(low - base, step);
        b = CeilDiv(high - base, step);
    } else {
        a = FloorDiv(base - high, -step) + 1;
        b = FloorDiv(base - low, -step) + 1;
    }
    lo = int32_t(std::max<int64_t>(lo, a));
    hi = int32_t(std::min<int64_t>(hi, b));
    if (hi < lo) hi = lo;
}

// One byte of the bilinear rule: the weights are 16-bit fractions, the sum
// is rounded half up. A zero weight adds nothing, so every term is summed.
inline BYTE Bilinear(int tl, int tr, int bl, int br, int32_t fx, int32_t fy, int32_t fxy) noexcept
{
    const int32_t sum = (tr - tl) * fx + (bl - tl) * fy + (tl - tr - bl + br) * fxy;
    const int32_t v = tl + (sum >> 16) + ((sum >> 15) & 1);
    return BYTE(std::clamp<int32_t>(v, 0, 255));
}

}  // namespace

int16_t RotateQuarterTurn(int16_t destination, int16_t source, int16_t clockwise,
                          const WORD* sourceHeader) noexcept
{
    const BufHeader& h = *reinterpret_cast<const BufHeader*>(sourceHeader);
    const size_t b = h.bitsPerPixel / 8;
    if (b == 0) return ERR_INVALID_PARAMETER;
    const int16_t sw = int16_t(h.width), sh = int16_t(h.height);
    const int16_t dw = sh, dh = sw;
    RowScope out(destination, 0, ROW_WRITE);
    if (out.Result() != 1) return CursorError(out.Result());
    RowScope in(source, 0, ROW_READ);
    if (in.Result() != 1) return CursorError(in.Result());
    for (int16_t i = 0; i < dh; ++i) {
        const std::span<BYTE> d = out.Next();
        if (d.size() < size_t(dw) * b) return ERR_ROW_UNREACHABLE;
        for (int16_t j = 0; j < dw; ++j) {
            const int16_t r = clockwise ? int16_t(sh - 1 - j) : j;
            const size_t c = clockwise ? size_t(i) : size_t(sw - 1 - i);
            const std::span<BYTE> s = in.Seek(r);
            if (s.size() < (c + 1) * b) return ERR_ROW_UNREACHABLE;
            std::memcpy(d.data() + size_t(j) * b, s.data() + c * b, b);
        }
        if (ProgressStep(DWORD(i))) return ERR_ESCAPE;
    }
    return 1;
}

int16_t RotateHalfTurn(int16_t destination, int16_t source, const WORD* sourceHeader) noexcept
{
    const BufHeader& h = *reinterpret_cast<const BufHeader*>(sourceHeader);
    const size_t b = h.bitsPerPixel / 8, w = h.width;
    if (b == 0) return ERR_INVALID_PARAMETER;
    RowScope out(destination, 0, ROW_WRITE);
    if (out.Result() != 1) return CursorError(out.Result());
    RowScope in(source, int16_t(h.height - 1), ROW_READ);
    if (in.Result() != 1) return CursorError(in.Result());
    for (int16_t i = 0; i < int16_t(h.height); ++i) {
        const std::span<BYTE> d = out.Next();
        const std::span<BYTE> s = in.Seek(int16_t(h.height - 1 - i));
        if (d.size() < w * b || s.size() < w * b) return ERR_ROW_UNREACHABLE;
        for (size_t x = 0; x < w; ++x) std::memcpy(d.data() + x * b, s.data() + (w - 1 - x) * b, b);
        if (ProgressStep(DWORD(i))) return ERR_ESCAPE;
    }
    return 1;
}

namespace {

struct Plane {
    WORD width = 0, height = 0, bytes = 0;
};

int16_t PlaneOf(int16_t buffer, Plane& p) noexcept
{
    WORD bpp = 0;
    const int16_t r = BufGetDims(buffer, &p.width, &p.height, &bpp);
    if (r != 1) return r < 0 ? r : int16_t(ERR_INVALID_PARAMETER);
    p.bytes = bpp;
    return p.bytes == 1 || p.bytes == 3 ? int16_t(1) : int16_t(ERR_INVALID_PARAMETER);
}

// The body of RotateKernel for B bytes per pixel, with and without masks
// and interpolation, with the meter running around it.
template <size_t B, bool MASKED, bool BILINEAR>
int16_t RotateRows(int16_t destination, int16_t source, int16_t destinationMask, int16_t sourceMask,
                   const Plane& d, const Plane& s, int16_t angle, RECT* touched) noexcept
{
    RowScope out(destination, 0, ROW_READWRITE);
    if (out.Result() != 1) return CursorError(out.Result());
    RowSource rows(source);
    if (rows.Result() != 1) return CursorError(rows.Result());
    // The mask cursors exist only with masks; RowScope on buffer 0 fails harmlessly.
    RowScope maskOut(MASKED ? destinationMask : int16_t(0), 0, int16_t(ROW_READWRITE));
    const int16_t sm = MASKED ? sourceMask : int16_t(0);
    RowSource maskRows(sm);
    if (MASKED && (maskOut.Result() != 1 || maskRows.Result() != 1)) return ERR_ROW_UNREACHABLE;

    const int32_t sn = int32_t(SinDeg(angle)) * 4, cs = int32_t(CosDeg(angle)) * 4;
    const int32_t dcx = d.width >> 1, dcy = d.height >> 1, scx = s.width >> 1, scy = s.height >> 1;
    const int32_t sw = s.width, sh = s.height;
    // The touched rectangle is kept in registers, stored at the end.
    int32_t tLeft = 32767, tTop = 32767, tRight = -1, tBottom = -1;
    struct TouchedOut {
        RECT* out;
        const int32_t &l, &t, &r, &b;
        ~TouchedOut() { *out = RECT{int16_t(l), int16_t(t), int16_t(r), int16_t(b)}; }
    } touchedOut{touched, tLeft, tTop, tRight, tBottom};

    // The 2 x 2 neighbourhood of the last produced pixel: tl, tr, bl, br,
    // pointers into the table's rows, or into the copies taken from a cursor.
    BYTE copies[4][B] = {};
    const BYTE* px[4] = {copies[0], copies[1], copies[2], copies[3]};
    BYTE mk[4] = {};
    int32_t cacheX = -1, cacheY = -1;

    // A destination in memory is produced in bands of rows, each band in
    // tiles of columns: a tile's pixels read a narrow band of the source,
    // which stays in the processor's caches. Otherwise row by row.
    BYTE* const* outTable = RowGetTable(destination, &out.Cursor());
    BYTE* const* maskTable = MASKED ? RowGetTable(destinationMask, &maskOut.Cursor()) : nullptr;
    const bool tiled = outTable && (!MASKED || maskTable) && out.Cursor().rowBytes >= size_t(d.width) * B &&
                       (!MASKED || maskOut.Cursor().rowBytes >= d.width);
    constexpr int32_t BAND = 32, TILE = 256;
    const int32_t band = tiled ? BAND : 1, tile = tiled ? TILE : int32_t(d.width);
    BYTE* bandRows[BAND] = {};
    BYTE* bandMasks[BAND] = {};
    for (int32_t i0 = 0; i0 < d.height; i0 += band) {
        const int32_t i1 = std::min<int32_t>(d.height, i0 + band);
        for (int32_t i = i0; i < i1; ++i) {
            if (tiled) {
                bandRows[i - i0] = outTable[i];
                if constexpr (MASKED) bandMasks[i - i0] = maskTable[i];
            } else {
                const std::span<BYTE> row = out.Next();
                if (row.size() < size_t(d.width) * B) return ERR_ROW_UNREACHABLE;
                bandRows[0] = row.data();
                if constexpr (MASKED) {
                    const std::span<BYTE> m = maskOut.Next();
                    if (m.size() < d.width) return ERR_ROW_UNREACHABLE;
                    bandMasks[0] = m.data();
                }
            }
            if constexpr (MASKED) std::memset(bandRows[i - i0], 255, out.Cursor().rowBytes);
        }
        for (int32_t j0 = 0; j0 < d.width; j0 += tile) {
            const int32_t j1 = std::min<int32_t>(d.width, j0 + tile);
            for (int32_t i = i0; i < i1; ++i) {
                BYTE* const row = bandRows[i - i0];
                BYTE* const mrow = bandMasks[i - i0];
                const int32_t dy = i - dcy;
                // The pixels whose rounded source position lies in the
                // source: Xr = floor((sx + 32768) / 65536) + scx in
                // [0, width), Yr likewise, both linear in j.
                const int32_t sx0 = -dcx * cs + dy * sn, sy0 = dcx * sn + dy * cs;
                int32_t jlo = j0, jhi = j1;
                NarrowRange(sx0, cs, -int64_t(scx) * 65536 - 32768, int64_t(sw - scx) * 65536 - 32768, jlo,
                            jhi);
                NarrowRange(sy0, -int64_t(sn), -int64_t(scy) * 65536 - 32768,
                            int64_t(sh - scy) * 65536 - 32768, jlo, jhi);
                if (jlo >= jhi) continue;
                const auto position = [&](int32_t sx, int32_t sy, int32_t& X, int32_t& Y, int32_t& fx,
                                          int32_t& fy) {
                    fx = sx & 0xFFFF, fy = sy & 0xFFFF;
                    X = (sx >> 16) + scx, Y = (sy >> 16) + scy;
                    if constexpr (!BILINEAR) {
                        X += fx >= 32768, Y += fy >= 32768, fx = fy = 0;
                    } else {
                        if (X < 0) X = 0, fx = 0;
                        if (X >= sw - 1) X = sw - 1, fx = 0;
                        if (Y < 0) Y = 0, fy = 0;
                        if (Y >= sh - 1) Y = sh - 1, fy = 0;
                    }
                };
                // Reads from the tables never fail: every pixel of the range
                // is produced, and X and Y, monotonic along the row, take
                // their extremes at its ends.
                const bool direct = rows.Direct() && (!MASKED || maskRows.Direct());
                if (direct) {
                    for (const int32_t j : {jlo, jhi - 1}) {
                        int32_t X, Y, fx, fy;
                        position(sx0 + j * cs, sy0 - j * sn, X, Y, fx, fy);
                        tLeft = std::min(tLeft, X), tRight = std::max(tRight, X);
                        tTop = std::min(tTop, Y), tBottom = std::max(tBottom, Y);
                    }
                }
                // The interior of the range, where both neighbours of every
                // pixel lie in the source: no clamps, and with rows read
                // from the table no neighbourhood is kept.
                int32_t ilo = jhi, ihi = jhi;
                if constexpr (BILINEAR && !MASKED) {
                    if (direct) {
                        ilo = jlo, ihi = jhi;
                        NarrowRange(sx0, cs, -int64_t(scx) * 65536, int64_t(sw - 1 - scx) * 65536, ilo, ihi);
                        NarrowRange(sy0, -int64_t(sn), -int64_t(scy) * 65536, int64_t(sh - 1 - scy) * 65536,
                                    ilo, ihi);
                        if (ilo >= ihi) ilo = ihi = jhi;
                    }
                }
                int32_t sx = sx0 + jlo * cs, sy = sy0 - jlo * sn;
                for (int32_t j = jlo; j < jhi; ++j, sx += cs, sy -= sn) {
                    if (j == ilo) {
                        BYTE* const* table = rows.Table();
                        for (; j < ihi; ++j, sx += cs, sy -= sn) {
                            const int32_t fx = sx & 0xFFFF, fy = sy & 0xFFFF;
                            const size_t X = size_t((sx >> 16) + scx) * B;
                            const int32_t Y = (sy >> 16) + scy;
                            const BYTE* a = table[Y] + X;
                            const BYTE* c = table[Y + 1] + X;
                            const int32_t fxy = int32_t((uint32_t(fx) * uint32_t(fy)) >> 16);
                            BYTE* o = row + size_t(j) * B;
                            for (size_t k = 0; k < B; ++k)
                                o[k] = Bilinear(a[k], a[B + k], c[k], c[B + k], fx, fy, fxy);
                        }
                        if (j >= jhi) break;
                    }
                    int32_t X, Y, fx, fy;
                    position(sx, sy, X, Y, fx, fy);
                    if (X != cacheX || Y != cacheY) {
                        const int16_t y0 = int16_t(Y), y1 = int16_t(Y + 1 < sh ? Y + 1 : Y);
                        const size_t x0 = size_t(X), x1 = size_t(X + 1 < sw ? X + 1 : X);
                        // Each row's two pixels are taken before the next seek.
                        if constexpr (MASKED) {
                            const BYTE* a = maskRows.Row(y0);
                            if (!a) continue;
                            mk[0] = a[x0], mk[1] = a[x1];
                            const BYTE* c = maskRows.Row(y1);
                            if (!c) return 0;
                            mk[2] = c[x0], mk[3] = c[x1];
                        }
                        const BYTE* a = rows.Row(y0);
                        if (!a) continue;
                        if (direct) {
                            px[0] = a + x0 * B, px[1] = a + x1 * B;
                        } else {
                            std::memcpy(copies[0], a + x0 * B, B);
                            std::memcpy(copies[1], a + x1 * B, B);
                        }
                        const BYTE* c = rows.Row(y1);
                        if (!c) return 0;
                        if (direct) {
                            px[2] = c + x0 * B, px[3] = c + x1 * B;
                        } else {
                            std::memcpy(copies[2], c + x0 * B, B);
                            std::memcpy(copies[3], c + x1 * B, B);
                        }
                        cacheX = X, cacheY = Y;
                        if (!direct) {
                            tLeft = std::min(tLeft, X), tRight = std::max(tRight, X);
                            tTop = std::min(tTop, Y), tBottom = std::max(tBottom, Y);
                        }
                    }
                    const int32_t fxy =
                        int32_t((uint32_t(fx) * uint32_t(fy)) >> 16);  // the product reaches 2^32 - 2^17
                    if constexpr (MASKED) {
                        BYTE m = mk[0];
                        if ((fx || fy) && !(mk[0] == mk[1] && mk[0] == mk[2] && mk[0] == mk[3]))
                            m = Bilinear(mk[0], mk[1], mk[2], mk[3], fx, fy, fxy);
                        mrow[j] = m;
                        if (m == 0) {
                            cacheX = cacheY = -1;
                            continue;
                        }
                    }
                    BYTE* o = row + size_t(j) * B;
                    if (!BILINEAR || (!fx && !fy)) {
                        std::memcpy(o, px[0], B);
                    } else {
                        for (size_t k = 0; k < B; ++k)
                            o[k] = Bilinear(px[0][k], px[1][k], px[2][k], px[3][k], fx, fy, fxy);
                    }
                }
            }
        }
        for (int32_t i = i0; i < i1; ++i)
            if (ProgressStep(DWORD(i))) return ERR_ESCAPE;
    }
    return 1;
}

template <size_t B>
int16_t RotateRowsFor(int16_t destination, int16_t source, int16_t destinationMask, int16_t sourceMask,
                      const Plane& d, const Plane& s, int16_t angle, bool bilinear, RECT* touched) noexcept
{
    const bool masked = destinationMask > 0 && sourceMask > 0;
    if (masked)
        return bilinear ? RotateRows<B, true, true>(destination, source, destinationMask, sourceMask, d, s,
                                                    angle, touched)
                        : RotateRows<B, true, false>(destination, source, destinationMask, sourceMask, d, s,
                                                     angle, touched);
    return bilinear ? RotateRows<B, false, true>(destination, source, destinationMask, sourceMask, d, s,
                                                 angle, touched)
                    : RotateRows<B, false, false>(destination, source, destinationMask, sourceMask, d, s,
                                                  angle, touched);
}

int16_t RotateAny(int16_t destination, int16_t source, int16_t destinationMask, int16_t sourceMask,
                  int16_t angle, bool bilinear, RECT* touched) noexcept
{
    Plane d, s;
    int16_t r = PlaneOf(destination, d);
    if (r == 1) r = PlaneOf(source, s);
    if (r != 1) return r;
    if (d.bytes != s.bytes) return ERR_INVALID_PARAMETER;
    return s.bytes == 3 ? RotateRowsFor<3>(destination, source, destinationMask, sourceMask, d, s, angle,
                                           bilinear, touched)
                        : RotateRowsFor<1>(destination, source, destinationMask, sourceMask, d, s, angle,
                                           bilinear, touched);
}

}  // namespace

int16_t RotateKernel(int16_t destination, int16_t source, int16_t destinationMask, int16_t sourceMask,
                     int16_t angle, int16_t bilinear, int16_t /*reserved*/, RECT* touched) noexcept
{
    RECT ignored{};
    WORD height = 0, width = 0, bpp = 0;
    BufGetDims(destination, &width, &height, &bpp);
    ProgressBegin(1078, nullptr, height, TRUE);
    const int16_t r = RotateAny(destination, source, destinationMask, sourceMask, angle, bilinear != 0,
                                touched ? touched : &ignored);
    ProgressEnd();
    return r;
}

}  // namespace fotrel
