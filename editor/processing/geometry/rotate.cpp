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

private:
    RowScope rows_;
    const BYTE* row_ = nullptr;
    int16_t current_ = -1;
};

// One byte of the bilinear rule: the weights are 16-bit fractions, the sum
// is rounded half up.
inline BYTE Bilinear(int tl, int tr, int bl, int br, int32_t fx, int32_t fy, int32_t fxy) noexcept
{
    int32_t sum = 0;
    if (fx) sum += (tr - tl) * fx;
    if (fy) sum += (bl - tl) * fy;
    if (fxy) sum += (tl - tr - bl + br) * fxy;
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

// The body of RotateKernel, with the meter running around it.
int16_t RotateRows(int16_t destination, int16_t source, int16_t destinationMask, int16_t sourceMask,
                   int16_t angle, bool bilinear, RECT* touched) noexcept
{
    Plane d, s;
    int16_t r = PlaneOf(destination, d);
    if (r == 1) r = PlaneOf(source, s);
    if (r != 1) return r;
    if (d.bytes != s.bytes) return ERR_INVALID_PARAMETER;
    const bool masked = destinationMask > 0 && sourceMask > 0;
    const size_t b = s.bytes;

    RowScope out(destination, 0, ROW_READWRITE);
    if (out.Result() != 1) return CursorError(out.Result());
    RowReader top(source), bottom(source);
    if (top.Result() != 1) return CursorError(top.Result());
    if (bottom.Result() != 1) return CursorError(bottom.Result());
    // The mask cursors exist only with masks; RowScope on buffer 0 fails harmlessly.
    RowScope maskOut(masked ? destinationMask : int16_t(0), 0, int16_t(ROW_READWRITE));
    const int16_t sm = masked ? sourceMask : int16_t(0);
    RowReader maskTop(sm), maskBottom(sm);
    if (masked && (maskOut.Result() != 1 || maskTop.Result() != 1 || maskBottom.Result() != 1))
        return ERR_ROW_UNREACHABLE;

    const int32_t sn = int32_t(SinDeg(angle)) * 4, cs = int32_t(CosDeg(angle)) * 4;
    const int32_t dcx = d.width >> 1, dcy = d.height >> 1, scx = s.width >> 1, scy = s.height >> 1;
    const int32_t sw = s.width, sh = s.height;
    *touched = RECT{32767, 32767, -1, -1};

    // The 2 x 2 neighbourhood of the last produced pixel: tl, tr, bl, br.
    BYTE px[4][3] = {};
    BYTE mk[4] = {};
    int32_t cacheX = -1, cacheY = -1;

    for (int32_t i = 0; i < d.height; ++i) {
        const std::span<BYTE> row = out.Next();
        if (row.size() < size_t(d.width) * b) return ERR_ROW_UNREACHABLE;
        BYTE* mrow = nullptr;
        if (masked) {
            const std::span<BYTE> m = maskOut.Next();
            if (m.size() < d.width) return ERR_ROW_UNREACHABLE;
            mrow = m.data();
            std::memset(row.data(), 255, row.size());
        }
        const int32_t dy = i - dcy;
        int32_t sx = -dcx * cs + dy * sn;
        int32_t sy = dcx * sn + dy * cs;
        for (int32_t j = 0; j < d.width; ++j, sx += cs, sy -= sn) {
            int32_t fx = sx & 0xFFFF, fy = sy & 0xFFFF;
            int32_t X = (sx >> 16) + scx, Y = (sy >> 16) + scy;
            const int32_t Xr = X + (fx >= 32768), Yr = Y + (fy >= 32768);
            if (Xr < 0 || Xr >= sw || Yr < 0 || Yr >= sh) continue;
            if (!bilinear) {
                X = Xr, Y = Yr, fx = fy = 0;
            } else {
                if (X < 0) X = 0, fx = 0;
                if (X >= sw - 1) X = sw - 1, fx = 0;
                if (Y < 0) Y = 0, fy = 0;
                if (Y >= sh - 1) Y = sh - 1, fy = 0;
            }
            if (X != cacheX || Y != cacheY) {
                const int16_t y0 = int16_t(Y), y1 = int16_t(Y + 1 < sh ? Y + 1 : Y);
                const size_t x0 = size_t(X), x1 = size_t(X + 1 < sw ? X + 1 : X);
                if (masked) {
                    const BYTE* a = maskTop.Row(y0);
                    if (!a) continue;
                    const BYTE* c = maskBottom.Row(y1);
                    if (!c) return 0;
                    mk[0] = a[x0], mk[1] = a[x1], mk[2] = c[x0], mk[3] = c[x1];
                }
                const BYTE* a = top.Row(y0);
                if (!a) continue;
                const BYTE* c = bottom.Row(y1);
                if (!c) return 0;
                std::memcpy(px[0], a + x0 * b, b);
                std::memcpy(px[1], a + x1 * b, b);
                std::memcpy(px[2], c + x0 * b, b);
                std::memcpy(px[3], c + x1 * b, b);
                cacheX = X, cacheY = Y;
                touched->left = int16_t(std::min<int32_t>(touched->left, X));
                touched->right = int16_t(std::max<int32_t>(touched->right, X));
                touched->top = int16_t(std::min<int32_t>(touched->top, Y));
                touched->bottom = int16_t(std::max<int32_t>(touched->bottom, Y));
            }
            const int32_t fxy = int32_t((uint32_t(fx) * uint32_t(fy)) >> 16);   // the product reaches 2^32 - 2^17
            if (masked) {
                BYTE m = mk[0];
                if ((fx || fy) && !(mk[0] == mk[1] && mk[0] == mk[2] && mk[0] == mk[3]))
                    m = Bilinear(mk[0], mk[1], mk[2], mk[3], fx, fy, fxy);
                mrow[j] = m;
                if (m == 0) {
                    cacheX = cacheY = -1;
                    continue;
                }
            }
            BYTE* o = row.data() + size_t(j) * b;
            if (!fx && !fy) {
                std::memcpy(o, px[0], b);
            } else {
                for (size_t k = 0; k < b; ++k)
                    o[k] = Bilinear(px[0][k], px[1][k], px[2][k], px[3][k], fx, fy, fxy);
            }
        }
        if (ProgressStep(DWORD(i))) return ERR_ESCAPE;
    }
    return 1;
}

}  // namespace

int16_t RotateKernel(int16_t destination, int16_t source, int16_t destinationMask, int16_t sourceMask,
                     int16_t angle, int16_t bilinear, int16_t /*reserved*/, RECT* touched) noexcept
{
    RECT ignored{};
    WORD height = 0, width = 0, bpp = 0;
    BufGetDims(destination, &width, &height, &bpp);
    ProgressBegin(1078, nullptr, height, TRUE);
    const int16_t r = RotateRows(destination, source, destinationMask, sourceMask, angle, bilinear != 0,
                                 touched ? touched : &ignored);
    ProgressEnd();
    return r;
}

}  // namespace fotrel
