// The filters' kernel procedures: the neighbourhood walk over a sliding row
// window with clamped edges, the weighted sums (byte and word kernels, the
// box average), the emboss, and the mosaic's cells.
#include <algorithm>
#include <cstring>

#include "editor/processing/filters/filters.h"
#include "editor/shell/shell.h"
#include "editor/store/store.h"
#include "editor/tools/tools.h"
#include "kernel/memory.h"

namespace fotrel {

namespace {

constexpr WORD IDS_TOO_SMALL = 2005;  // "Image or selection area is too small for this function!"

// Each running instance of the editor has its own parameters and settings.

thread_local FilterParams params{};
thread_local FilterSettings remembered{};

BYTE Clamp255(int32_t v) noexcept
{
    return BYTE(v < 0 ? 0 : v > 255 ? 255 : v);
}

// A global block locked for the life of a scope.
class ScratchBlock {
public:
    explicit ScratchBlock(DWORD bytes) noexcept
        : h_(GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes)),
          p_(h_ ? static_cast<BYTE*>(GlobalLock(h_)) : nullptr)
    {
    }
    ~ScratchBlock()
    {
        if (p_) GlobalUnlock(h_);
        if (h_) GlobalFree(h_);
    }
    ScratchBlock(const ScratchBlock&) = delete;
    ScratchBlock& operator=(const ScratchBlock&) = delete;
    BYTE* Get() const noexcept { return p_; }

private:
    HGLOBAL h_;
    BYTE* p_;
};

// The source rows of a neighbourhood walk, each fetched once through a row
// window and kept in padded form in a ring of n rows. Row r lives in slot
// r mod n; rows above the top read row 0 and rows below the bottom the last.
class PaddedRows {
public:
    PaddedRows(int16_t target, int16_t n, WORD width, WORD bytesPerPixel, WORD height) noexcept
        : n_(n),
          width_(width),
          bpp_(bytesPerPixel),
          height_(height),
          stride_(DWORD(width + n - 1) * bytesPerPixel),
          ring_(PointersAt(stride_, n) + DWORD(n) * sizeof(BYTE*))
    {
        if (!ring_.Get()) return;
        pointers_ = reinterpret_cast<BYTE**>(ring_.Get() + PointersAt(stride_, n));
        open_ = RowWindowBegin(target, 0, n, ROW_READ, &window_) == 1;
        if (!open_) return;
        if (RowWindowNext(&window_, pointers_) != 1) return;
        for (int16_t r = 0; r < n; ++r) FilterPadRow(Slot(r), pointers_[r], width_, bpp_, n_);
        loaded_ = n - 1;
        ok_ = true;
    }
    ~PaddedRows()
    {
        if (open_) RowWindowEnd(&window_);
    }
    PaddedRows(const PaddedRows&) = delete;
    PaddedRows& operator=(const PaddedRows&) = delete;
    bool Ok() const noexcept { return ok_; }

    // The n padded rows of output row y, top first; false when a source row cannot be had.
    bool Window(int32_t y, const BYTE** rows) noexcept
    {
        const int32_t h = n_ / 2;
        const int32_t last = std::min<int32_t>(y - h + n_ - 1, height_ - 1);
        while (loaded_ < last) {
            if (RowWindowNext(&window_, pointers_) != 1) return false;
            ++loaded_;
            FilterPadRow(Slot(loaded_), pointers_[n_ - 1], width_, bpp_, n_);
        }
        for (int32_t j = 0; j < n_; ++j) {
            const int32_t r = std::clamp<int32_t>(y - h + j, 0, height_ - 1);
            rows[j] = Slot(r);
        }
        return true;
    }

private:
    // The row pointers follow the rows, on a pointer boundary.
    static DWORD PointersAt(DWORD stride, int16_t n) noexcept
    {
        return (stride * DWORD(n) + 15) & ~DWORD(15);
    }
    BYTE* Slot(int32_t row) noexcept { return ring_.Get() + stride_ * DWORD(row % n_); }

    int16_t n_;
    WORD width_, bpp_, height_;
    DWORD stride_;
    ScratchBlock ring_;
    BYTE** pointers_ = nullptr;
    RowWindow window_{};
    bool open_ = false;
    bool ok_ = false;
    int32_t loaded_ = -1;
};

struct TargetGeometry {
    WORD width, height, bytesPerPixel;
};

TargetGeometry GeometryOf(int16_t buffer) noexcept
{
    TargetGeometry g{};
    BufGetDims(buffer, &g.width, &g.height, &g.bytesPerPixel);
    return g;
}

// The size check of the walk: the target must be larger than the window.
bool TooSmall(const TargetGeometry& g, int16_t n) noexcept
{
    if (g.height > WORD(n) && g.width > WORD(n)) return false;
    ShowMessage(Shell().frameWindow, IDS_TOO_SMALL, 0, 0);
    return true;
}

// The walk: every output row from its window of padded source rows.
template <class RowProc>
int16_t NeighbourhoodWalk(int16_t result, int16_t target, int16_t n, int16_t progress, RowProc&& row) noexcept
{
    const TargetGeometry g = GeometryOf(target);
    if (g.width == 0 || g.height == 0 || n < 1) return -1;
    if (TooSmall(g, n)) return 1;
    PaddedRows source(target, n, g.width, g.bytesPerPixel, g.height);
    if (!source.Ok()) return -1;
    RowScope out(result, 0, ROW_WRITE);
    if (out.Result() != 1) return -1;
    const BYTE* rows[64];
    for (WORD y = 0; y < g.height; ++y) {
        if (progress && ProgressStep(DWORD(y) + 1)) return 1;
        const auto dst = out.Next();
        if (dst.empty() || !source.Window(y, rows)) return -1;
        if (!row(rows, g, dst.data())) return -1;
    }
    return out.End() == 1 ? 0 : -1;
}

// A weighted walk with the kernel given as 16-bit weights.
int16_t WeightedWalk(int16_t result, int16_t target, const FilterKernel& kernel, int16_t progress) noexcept
{
    const TargetGeometry g = GeometryOf(target);
    ScratchBlock sums(DWORD(g.width) * g.bytesPerPixel * sizeof(int16_t) + 16);
    if (!sums.Get()) return -1;
    int16_t* acc = reinterpret_cast<int16_t*>(sums.Get());
    return NeighbourhoodWalk(result, target, kernel.n, progress,
                             [&](const BYTE* const* rows, const TargetGeometry& geo, BYTE* out) noexcept {
                                 FilterWeightedRow(kernel, rows, geo.width, geo.bytesPerPixel, acc, out);
                                 return true;
                             });
}

int16_t ByteKernelWalk(int16_t result, int16_t target, int16_t progress) noexcept
{
    const int16_t n = params.kernelRows;
    if (!params.byteKernel || n < 1 || n > 8) return -1;
    int16_t weights[64];
    for (int16_t i = 0; i < n * n; ++i) weights[i] = params.byteKernel[i];
    const FilterKernel kernel{n, weights, params.divisor,
                              params.divisor > 1 ? FilterRounding::Up : FilterRounding::None};
    return WeightedWalk(result, target, kernel, progress);
}

int16_t WordKernelWalk(int16_t result, int16_t target, int16_t progress, FilterRounding rounding) noexcept
{
    const int16_t n = params.kernelRows;
    if (!params.wordKernel || n < 1 || n > 8 || GlobalSize(params.wordKernel) < DWORD(n * n) * 2) return -1;
    int16_t weights[64];
    {
        const auto* w = static_cast<const int16_t*>(GlobalLock(params.wordKernel));
        if (!w) return -1;
        std::memcpy(weights, w, size_t(n * n) * 2);
        GlobalUnlock(params.wordKernel);
    }
    const FilterKernel kernel{n, weights, params.divisor,
                              params.divisor == 1 ? FilterRounding::None : rounding};
    return WeightedWalk(result, target, kernel, progress);
}

int16_t AverageWalk(int16_t result, int16_t target, int16_t progress) noexcept
{
    const int16_t n = params.kernelRows;
    if (n < 1 || n > 8) return -1;
    int16_t weights[64];
    std::fill_n(weights, n * n, int16_t(1));
    const FilterKernel kernel{n, weights, int16_t(n * n), FilterRounding::Truncate};
    return WeightedWalk(result, target, kernel, progress);
}

// The foreground colour's bytes.
void Foreground(BYTE rgb[3]) noexcept
{
    const COLORREF c = PaintColors().foreground;
    rgb[0] = GetRValue(c);
    rgb[1] = GetGValue(c);
    rgb[2] = GetBValue(c);
}

int16_t EmbossWalk(int16_t result, int16_t target, bool rgb) noexcept
{
    const int16_t n = params.kernelRows;
    if (n < 2 || n > 9) return -1;
    const bool positive = params.embossDirection == 1;
    BYTE fg[3];
    Foreground(fg);
    const BYTE base = ColorLuminance(PaintColors().foreground);
    if (!rgb) params.embossBase = base;
    return NeighbourhoodWalk(
        result, target, n, 0, [&](const BYTE* const* rows, const TargetGeometry& geo, BYTE* out) noexcept {
            if (rgb)
                FilterEmbossRowRgb(rows[0], rows[n - 1], geo.width, n, fg, positive, out);
            else
                FilterEmbossRowGray(rows[0], rows[n - 1], geo.width, n, base, positive, out);
            return true;
        });
}

// The mosaic: cells of n x n aligned to the top-left corner, each pixel the
// truncated mean of its cell's pixels inside the image.
int16_t MosaicRun(int16_t result, int16_t target, WORD channels) noexcept
{
    const int32_t n = params.kernelRows;
    const TargetGeometry g = GeometryOf(target);
    if (n < 1 || g.width == 0 || g.height == 0) return -1;
    const int32_t across = (int32_t(g.width) + n - 1) / n;
    if (int32_t(g.height) + n >= 32763 || across >= (channels == 3 ? 5000 : 16374))
        return ERR_TOO_LARGE_TO_OPERATE;
    ScratchBlock sums(DWORD(across) * channels * sizeof(DWORD));
    ScratchBlock counts(DWORD(across) * sizeof(DWORD));
    if (!sums.Get() || !counts.Get()) return -1;
    DWORD* sum = reinterpret_cast<DWORD*>(sums.Get());
    DWORD* count = reinterpret_cast<DWORD*>(counts.Get());
    RowScope in(target, 0, ROW_READ);
    RowScope out(result, 0, ROW_READWRITE);
    if (in.Result() != 1 || out.Result() != 1) return -1;
    for (int32_t top = 0; top < g.height; top += n) {
        if (ProgressStep(DWORD(top) + 1)) return 1;
        const int32_t bottom = std::min<int32_t>(top + n, g.height);
        for (int32_t y = top; y < bottom; ++y) {
            const auto row = in.Seek(int16_t(y));
            if (row.empty()) return -1;
            for (int32_t x = 0; x < g.width; ++x) {
                const int32_t cell = x / n;
                for (WORD c = 0; c < channels; ++c) sum[cell * channels + c] += row[size_t(x) * channels + c];
                ++count[cell];
            }
        }
        for (int32_t cell = 0; cell < across; ++cell)
            for (WORD c = 0; c < channels; ++c) sum[cell * channels + c] /= count[cell];
        for (int32_t y = top; y < bottom; ++y) {
            const auto row = out.Seek(int16_t(y));
            if (row.empty()) return -1;
            for (int32_t x = 0; x < g.width; ++x)
                for (WORD c = 0; c < channels; ++c)
                    row[size_t(x) * channels + c] = BYTE(sum[(x / n) * channels + c]);
        }
        std::memset(sum, 0, size_t(across) * channels * sizeof(DWORD));
        std::memset(count, 0, size_t(across) * sizeof(DWORD));
    }
    return out.End() == 1 ? 0 : -1;
}

}  // namespace

FilterParams& Filter() noexcept
{
    return params;
}

FilterSettings& FilterRemembered() noexcept
{
    return remembered;
}

const int8_t KERNEL_SHARPEN_SLIGHTLY[9] = {0, -1, 0, -1, 8, -1, 0, -1, 0};
const int8_t KERNEL_SHARPEN_MORE[9] = {-1, -1, -1, -1, 16, -1, -1, -1, -1};
const int16_t KERNEL_SHARPEN_STRONGLY[25] = {0,  -1, -2, -1, 0,  -1, -5, -8, -5, -1, -2, -8, 128,
                                             -8, -2, -1, -5, -8, -5, -1, 0,  -1, -2, -1, 0};
const int8_t KERNEL_EMPHASIZE_EDGES[9] = {-1, -1, -1, -1, 9, -1, -1, -1, -1};
const int8_t KERNEL_FIND_EDGES[9] = {-1, -1, -1, -1, 8, -1, -1, -1, -1};
const int8_t KERNEL_BLUR_SLIGHTLY[9] = {0, 1, 0, 1, 4, 1, 0, 1, 0};
const int8_t KERNEL_BLUR_MORE[9] = {1, 2, 1, 2, 2, 2, 1, 2, 1};
const int8_t KERNEL_BLUR_HEAVILY[25] = {1, 1, 2, 1, 1, 1, 2, 3, 2, 1, 2, 3, 5,
                                        3, 2, 1, 2, 3, 2, 1, 1, 1, 2, 1, 1};

void FilterPadRow(BYTE* padded, const BYTE* row, WORD width, WORD bytesPerPixel, int16_t n) noexcept
{
    const int16_t h = n / 2;
    const size_t bpp = bytesPerPixel;
    for (int16_t i = 0; i < h; ++i) std::memcpy(padded + size_t(i) * bpp, row, bpp);
    std::memcpy(padded + size_t(h) * bpp, row, size_t(width) * bpp);
    const BYTE* last = row + size_t(width - 1) * bpp;
    for (int16_t i = 0; i < n - 1 - h; ++i) std::memcpy(padded + (size_t(h) + width + i) * bpp, last, bpp);
}

// Built twice, for processors with AVX2 and for the rest; the loader picks one.
__attribute__((target_clones("avx2", "default"))) void FilterWeightedRow(const FilterKernel& kernel,
                                                                         const BYTE* const* rows, WORD width,
                                                                         WORD bytesPerPixel, int16_t* sums,
                                                                         BYTE* out) noexcept
{
    const size_t count = size_t(width) * bytesPerPixel;
    const size_t b = bytesPerPixel;
    // Sums stay within 16 bits for every kernel of the filters (at most
    // 128 x 255 up, 68 x 255 down). Each kernel row is one pass over the
    // row, with the row's taps at fixed offsets, which the compiler turns
    // into wide 16-bit arithmetic; rows of zero weights are skipped.
    std::fill_n(sums, count, int16_t(0));
    for (int16_t r = 0; r < kernel.n; ++r) {
        const int16_t* w = kernel.weights + r * kernel.n;
        const BYTE* p = rows[r];
        if (kernel.n == 3) {
            const int16_t w0 = w[0], w1 = w[1], w2 = w[2];
            if ((w0 | w1 | w2) == 0) continue;
            for (size_t i = 0; i < count; ++i)
                sums[i] = int16_t(sums[i] + w0 * p[i] + w1 * p[i + b] + w2 * p[i + 2 * b]);
        } else if (kernel.n == 5) {
            const int16_t w0 = w[0], w1 = w[1], w2 = w[2], w3 = w[3], w4 = w[4];
            if ((w0 | w1 | w2 | w3 | w4) == 0) continue;
            for (size_t i = 0; i < count; ++i)
                sums[i] = int16_t(sums[i] + w0 * p[i] + w1 * p[i + b] + w2 * p[i + 2 * b] +
                                  w3 * p[i + 3 * b] + w4 * p[i + 4 * b]);
        } else {
            for (int16_t c = 0; c < kernel.n; ++c) {
                const int16_t wc = w[c];
                if (wc == 0) continue;
                const BYTE* q = p + size_t(c) * b;
                for (size_t i = 0; i < count; ++i) sums[i] = int16_t(sums[i] + wc * q[i]);
            }
        }
    }
    const int32_t d = kernel.divisor;
    if (kernel.rounding == FilterRounding::None || d <= 1) {
        for (size_t i = 0; i < count; ++i) out[i] = BYTE(sums[i] < 0 ? 0 : sums[i] > 255 ? 255 : sums[i]);
        return;
    }
    // A sum that truncates to a negative level or to zero clamps to 0, so
    // only t = s (+ d - 1) from 0 up is divided, and t is capped below
    // 256 x d, where the quotient reaches 255. For those t the quotient is
    // exactly (t x m) >> (16 + k), with m = ceil(2^(16 + k) / d) and
    // 2^(16 + k) > 256 x d x d: the error of m stays below one part in d.
    const int32_t bias = kernel.rounding == FilterRounding::Up ? d - 1 : 0;
    const int32_t top = 256 * d - 1;
    int k = 0;
    while ((int64_t(1) << (16 + k)) <= int64_t(256) * d * d) ++k;
    const uint32_t m = uint32_t(((uint64_t(1) << (16 + k)) + uint64_t(d) - 1) / uint64_t(d));
    const uint16_t multiplier = uint16_t(m);
    const int16_t low = int16_t(-bias), high = int16_t(top - bias);
    for (size_t i = 0; i < count; ++i) {
        const int16_t s = sums[i] < low ? low : sums[i] > high ? high : sums[i];
        const uint16_t t = uint16_t(s + bias);
        out[i] = BYTE(uint16_t((uint32_t(t) * multiplier) >> 16) >> k);
    }
}

void FilterEmbossRowGray(const BYTE* top, const BYTE* bottom, WORD width, int16_t n, BYTE base, bool positive,
                         BYTE* out) noexcept
{
    // Output x reads padded column x (the window's left) of the top row and
    // x + n - 1 of the bottom row.
    for (WORD x = 0; x < width; ++x) {
        const int32_t a = top[x], b = bottom[x + n - 1];
        out[x] = Clamp255(positive ? base + a - b : base + b - a);
    }
}

void FilterEmbossRowRgb(const BYTE* top, const BYTE* bottom, WORD width, int16_t n, const BYTE foreground[3],
                        bool positive, BYTE* out) noexcept
{
    for (WORD x = 0; x < width; ++x) {
        const BYTE* a = top + size_t(x) * 3;
        const BYTE* b = bottom + size_t(x + n - 1) * 3;
        const int32_t meanA = (a[0] + a[1] + a[2] + 2) / 3, meanB = (b[0] + b[1] + b[2] + 2) / 3;
        const int32_t d = positive ? meanA - meanB : meanB - meanA;
        for (int c = 0; c < 3; ++c) out[size_t(x) * 3 + c] = Clamp255(foreground[c] + d);
    }
}

int16_t FilterConvolveGray(int16_t result, int16_t target, int16_t progress) noexcept
{
    return ByteKernelWalk(result, target, progress);
}
int16_t FilterConvolveRgb(int16_t result, int16_t target, int16_t progress) noexcept
{
    return ByteKernelWalk(result, target, progress);
}
int16_t FilterConvolveWordGray(int16_t result, int16_t target, int16_t progress) noexcept
{
    return WordKernelWalk(result, target, progress, FilterRounding::Truncate);
}
int16_t FilterConvolveWordRgb(int16_t result, int16_t target, int16_t progress) noexcept
{
    return WordKernelWalk(result, target, progress, FilterRounding::Up);
}
int16_t FilterAverageGray(int16_t result, int16_t target, int16_t progress) noexcept
{
    return AverageWalk(result, target, progress);
}
int16_t FilterAverageRgb(int16_t result, int16_t target, int16_t progress) noexcept
{
    return AverageWalk(result, target, progress);
}
int16_t FilterMosaicGray(int16_t result, int16_t target) noexcept
{
    return MosaicRun(result, target, 1);
}
int16_t FilterMosaicRgb(int16_t result, int16_t target) noexcept
{
    return MosaicRun(result, target, 3);
}
int16_t FilterEmbossGray(int16_t result, int16_t target) noexcept
{
    return EmbossWalk(result, target, false);
}
int16_t FilterEmbossRgb(int16_t result, int16_t target) noexcept
{
    return EmbossWalk(result, target, true);
}

int16_t FilterKernelRun(int16_t type, int16_t imageType, int16_t result, int16_t target) noexcept
{
    const bool rgb = imageType == 1;
    switch (type) {
        case FILTER_BYTE_KERNEL:
            return rgb ? FilterConvolveRgb(result, target, 1) : FilterConvolveGray(result, target, 1);
        case FILTER_WORD_KERNEL:
            return rgb ? FilterConvolveWordRgb(result, target, 1) : FilterConvolveWordGray(result, target, 1);
        case FILTER_BOX_AVERAGE:
            return rgb ? FilterAverageRgb(result, target, 1) : FilterAverageGray(result, target, 1);
        case FILTER_MOSAIC:
            return rgb ? FilterMosaicRgb(result, target) : FilterMosaicGray(result, target);
        case FILTER_EMBOSS:
            return rgb ? FilterEmbossRgb(result, target) : FilterEmbossGray(result, target);
        default:
            return -1;
    }
}

}  // namespace fotrel
