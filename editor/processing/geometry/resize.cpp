// Resizing by 2-D interpolation carried in halved and quartered
// differences. The sampling is the same for every row: the source columns
// a destination row reads (and the right-hand neighbours) are gathered
// once from each source row that is met, so a destination row works on
// contiguous values. The selection kernel interpolates the mask first and
// skips the pixels it hides; the resample kernel is its maskless twin for
// whole images.
#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "editor/processing/convert/convert.h"
#include "editor/shell/shell.h"
#include "editor/store/store.h"
#include "geometry.h"

namespace fotrel {

namespace {

// The source position of destination index k along an axis: k x step in
// 24.8, or, for enlargements beyond 256 times where the step is 0,
// k x 256 x source / destination in 64 bits.
DWORD AxisPosition(DWORD k, DWORD step, DWORD source, DWORD destination) noexcept
{
    if (step) return k * step;
    return DWORD(uint64_t(k) * 256 * source / destination);
}

}  // namespace

struct ResampleRows::State {
    std::optional<RowScope> reader;
    WORD W = 0, H = 0, w = 0, h = 0;
    size_t bytes = 1, n = 0;  // n: bytes of a destination row
    Rule rule = BILINEAR;
    DWORD ystep = 0;
    // Per destination pixel: the byte offsets of source column X and of
    // the column sampled beside it (X + 1, at most W - 1; for nearest the
    // chosen column); per destination byte the x fraction.
    std::vector<uint32_t> left, right;
    std::vector<BYTE> fx;
    // Two gathered source rows: the values at the left and right columns.
    struct Slot {
        int32_t row = -1;
        std::vector<BYTE> l, r;
    } slot[2];
    int next = 0;  // the slot a new row replaces

    // The slot holding source row y, gathered when it is not there yet.
    const Slot* Gathered(int16_t y, int16_t keep) noexcept
    {
        for (const Slot& s : slot)
            if (s.row == y) return &s;
        // Replace the slot that does not hold the row still needed.
        int i = next;
        if (slot[i].row == keep) i ^= 1;
        next = i ^ 1;
        Slot& s = slot[i];
        const std::span<BYTE> src = reader->Seek(y);
        if (src.size() < size_t(W) * bytes) return nullptr;
        const BYTE* p = src.data();
        const size_t pixels = w, size = src.size();
        BYTE* l = s.l.data();
        BYTE* r = s.r.data();
        const uint32_t *L = left.data(), *R = right.data();
        if (rule != BILINEAR) {
            const uint32_t* columns = rule == NEAREST ? R : L;
            for (size_t k = 0; k < pixels; ++k) std::memcpy(l + k * bytes, p + columns[k], bytes);
        } else if (bytes == 3) {
            // Both neighbours of a pixel in one 8-byte read while the right
            // one is the next pixel and the read stays in the row; the
            // 4-byte stores spill into the next pixel, which follows.
            size_t fast = pixels;
            while (fast && (R[fast - 1] != L[fast - 1] + 3 || L[fast - 1] + 8 > size)) --fast;
            for (size_t k = 0; k < fast; ++k) {
                uint64_t v;
                std::memcpy(&v, p + L[k], 8);
                const uint32_t a = uint32_t(v), b = uint32_t(v >> 24);
                std::memcpy(l + 3 * k, &a, 4);
                std::memcpy(r + 3 * k, &b, 4);
            }
            for (size_t k = fast; k < pixels; ++k) {
                std::memcpy(l + 3 * k, p + L[k], 3);
                std::memcpy(r + 3 * k, p + R[k], 3);
            }
        } else {
            for (size_t k = 0; k < pixels; ++k) {
                l[k] = p[L[k]];
                r[k] = p[R[k]];
            }
        }
        s.row = y;
        return &s;
    }
};

ResampleRows::ResampleRows(int16_t source, WORD width, WORD height, size_t bytes, Rule rule) noexcept
{
    WORD W = 0, H = 0, b = 0;
    if (BufGetDims(source, &W, &H, &b) != 1 || b != bytes || !W || !H || !width || !height ||
        (bytes != 1 && bytes != 3)) {
        result_ = ERR_INVALID_PARAMETER;
        return;
    }
    s_ = new (std::nothrow) State;
    if (!s_) {
        result_ = ERR_NO_MEMORY;
        return;
    }
    State& s = *s_;
    s.W = W, s.H = H, s.w = width, s.h = height, s.bytes = bytes, s.rule = rule;
    s.n = size_t(width) * bytes;
    s.ystep = (DWORD(H) * 256) / height;
    const DWORD xstep = (DWORD(W) * 256) / width;
    try {
        s.left.resize(width), s.right.resize(width), s.fx.resize(s.n);
        // One spare byte for the 4-byte stores of the last pixel.
        for (State::Slot& slot : s.slot)
            slot.l.resize(s.n + 1), slot.r.resize(rule == BILINEAR ? s.n + 1 : 0);
    } catch (...) {
        result_ = ERR_NO_MEMORY;
        return;
    }
    for (DWORD k = 0; k < width; ++k) {
        const DWORD x = AxisPosition(k, xstep, W, width);
        const DWORD X = std::min<DWORD>(x >> 8, W - 1u), f = x & 255;
        const DWORD X1 = std::min<DWORD>(X + 1, W - 1u);
        s.left[k] = uint32_t(X * bytes);
        s.right[k] = uint32_t((rule == NEAREST && f <= 128 ? X : X1) * bytes);
        for (size_t c = 0; c < bytes; ++c) s.fx[k * bytes + c] = BYTE(f);
    }
    result_ = s.reader.emplace(source, int16_t(0), int16_t(ROW_READ)).Result();
    if (result_ != 1 && result_ >= 0) result_ = ERR_ROW_UNREACHABLE;
}

ResampleRows::~ResampleRows()
{
    delete s_;
}

int16_t ResampleRows::Row(WORD j, BYTE* out, BYTE* zero) noexcept
{
    if (result_ != 1) return result_;
    State& s = *s_;
    const DWORD y = AxisPosition(j, s.ystep, s.H, s.h);
    const int16_t Y = int16_t(std::min<DWORD>(y >> 8, s.H - 1u));
    const int16_t Y1 = int16_t(std::min<int>(Y + 1, s.H - 1));
    const int fy = int(y & 255);
    const size_t n = s.n;
    if (s.rule != BILINEAR) {
        // Nearest takes the lower row past the half; top-left never does.
        const int16_t row = s.rule == NEAREST && fy > 128 ? Y1 : Y;
        const State::Slot* g = s.Gathered(row, row);
        if (!g) return ERR_ROW_UNREACHABLE;
        std::memcpy(out, g->l.data(), n);
        if (zero)
            for (size_t i = 0; i < n; ++i) zero[i] = out[i] == 0;
        return 1;
    }
    const State::Slot* top = s.Gathered(Y, Y1);
    if (!top) return ERR_ROW_UNREACHABLE;
    const State::Slot* bottom = s.Gathered(Y1, Y);
    if (!bottom) return ERR_ROW_UNREACHABLE;
    const BYTE *tl = top->l.data(), *tr = top->r.data(), *bl = bottom->l.data(), *br = bottom->r.data();
    const BYTE* fx = s.fx.data();
    // The terms ex = (tr - tl) >> 1, ey = (bl - tl) >> 1 and
    // exy = (tl - tr - bl + br) >> 2 (0 at the last column, where the right
    // neighbours are the pixels themselves), weighted by the fractions.
    const auto value = [&](size_t i) {
        const int a = tl[i], b = tr[i], c = bl[i], d = br[i], x = fx[i];
        const int ex = (b - a) >> 1, ey = (c - a) >> 1, exy = (a - b - c + d) >> 2;
        return a + ((ey * fy) >> 7) + ((ex * x) >> 7) + ((exy * ((x * fy) >> 8)) >> 6);
    };
    if (zero) {
        for (size_t i = 0; i < n; ++i) {
            const int v = value(i);
            zero[i] = v == 0;
            out[i] = BYTE(std::clamp(v, 0, 255));
        }
    } else {
        for (size_t i = 0; i < n; ++i) out[i] = BYTE(std::clamp(value(i), 0, 255));
    }
    return 1;
}

namespace {

int16_t ResizeRows(int16_t source, int16_t destination, int16_t sourceMask, int16_t destinationMask,
                   int16_t type, WORD progressString) noexcept
{
    WORD W = 0, H = 0, b = 0, w = 0, h = 0, db = 0;
    if (BufGetDims(source, &W, &H, &b) != 1 || BufGetDims(destination, &w, &h, &db) != 1)
        return ERR_INVALID_PARAMETER;
    const size_t bytes = type == 1 ? 3 : 1;
    if (b != bytes || db != bytes || !W || !H || !w || !h) return ERR_INVALID_PARAMETER;
    const bool masked = sourceMask > 0 && destinationMask > 0;
    const bool nearest = type == 3;
    // Without a source mask every pixel of the result shows.
    if (!masked && destinationMask > 0) {
        const int16_t filled = BufFill(destinationMask, 255);
        if (filled != 1) return filled < 0 ? filled : int16_t(ERR_ROW_UNREACHABLE);
    }

    ResampleRows image(source, w, h, bytes, nearest ? ResampleRows::NEAREST : ResampleRows::BILINEAR);
    if (image.Result() != 1) return image.Result();
    // A paletted image's mask is never interpolated: it takes the pixel at (X, Y).
    std::optional<ResampleRows> mask;
    if (masked) {
        mask.emplace(sourceMask, w, h, 1, nearest ? ResampleRows::TOP_LEFT : ResampleRows::BILINEAR);
        if (mask->Result() != 1) return mask->Result();
    }
    std::vector<BYTE> values, hidden;
    try {
        if (masked) values.resize(size_t(w) * bytes), hidden.resize(w);
    } catch (...) {
        return ERR_NO_MEMORY;
    }
    RowScope out(destination, 0, masked ? ROW_READWRITE : ROW_WRITE);
    if (out.Result() != 1) return out.Result() < 0 ? out.Result() : ERR_ROW_UNREACHABLE;
    std::optional<RowScope> maskOut;
    if (masked && maskOut.emplace(destinationMask, int16_t(0), int16_t(ROW_WRITE)).Result() != 1)
        return ERR_ROW_UNREACHABLE;

    ProgressBegin(progressString, nullptr, h, TRUE);
    int16_t result = 1;
    for (WORD i = 0; i < h && result == 1; ++i) {
        const std::span<BYTE> d = out.Next();
        if (d.size() < size_t(w) * bytes) {
            result = ERR_ROW_UNREACHABLE;
            break;
        }
        if (!masked) {
            result = image.Row(i, d.data());
        } else {
            const std::span<BYTE> m = maskOut->Next();
            if (m.size() < w) {
                result = ERR_ROW_UNREACHABLE;
                break;
            }
            // Mask first: where its unclamped value is 0 the destination
            // keeps the pixel it held.
            result = mask->Row(i, m.data(), hidden.data());
            if (result == 1) result = image.Row(i, values.data());
            if (result == 1)
                for (WORD j = 0; j < w; ++j)
                    if (!hidden[j])
                        std::memcpy(d.data() + size_t(j) * bytes, values.data() + size_t(j) * bytes, bytes);
        }
        if (result == 1 && ProgressStep(i)) result = ERR_ESCAPE;
    }
    ProgressEnd();
    // A short write-back of the last rows shows when the walk is closed.
    if (result == 1) {
        const int16_t end = out.End();
        if (end < 0) result = end;
    }
    if (result == 1 && maskOut) {
        const int16_t end = maskOut->End();
        if (end < 0) result = end;
    }
    return result;
}

}  // namespace

int16_t XformResizeKernel(int16_t source, int16_t destination, int16_t sourceMask, int16_t destinationMask,
                          int16_t rawType, WORD progressString) noexcept
{
    return ResizeRows(source, destination, sourceMask, destinationMask, rawType, progressString);
}

int16_t ResampleKernel(int16_t source, int16_t destination, int16_t type, WORD progressString) noexcept
{
    return ResizeRows(source, destination, -1, -1, type, progressString);
}

}  // namespace fotrel
