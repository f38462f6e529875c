// Resizing by 2-D interpolation carried in halved and quartered
// differences: the terms of a source row pair are computed once and read
// by every destination row that falls into the pair. The selection kernel
// interpolates the mask first and skips the pixels it hides; the resample
// kernel is its maskless twin for whole images.
#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "editor/processing/convert/convert.h"
#include "editor/shell/shell.h"
#include "editor/store/store.h"
#include "geometry.h"

namespace fotrel {

namespace {

// The rows of one plane (image or mask) with their term caches.
class TermRows {
public:
    bool Init(int16_t buffer, WORD width, WORD height, size_t bytes, bool terms) noexcept
    {
        width_ = width, height_ = height, bytes_ = bytes, terms_ = terms;
        const size_t n = size_t(width) * bytes + 4;
        try {
            row_.assign(n, 0);
            ex_.assign(n, 0), ey_.assign(n, 0), exy_.assign(n, 0);
        } catch (...) {
            return false;
        }
        return reader_.emplace(buffer, int16_t(0), int16_t(ROW_READ)).Result() == 1;
    }
    // Loads source row y and the row below it; computes the terms.
    bool Load(int16_t y) noexcept
    {
        if (y == current_) return true;
        const size_t n = size_t(width_) * bytes_;
        std::span<BYTE> s = reader_->Seek(y);
        if (s.size() < n) return false;
        std::memcpy(row_.data(), s.data(), n);
        s = reader_->Seek(int16_t(std::min<int>(y + 1, height_ - 1)));
        if (s.size() < n) return false;
        next_ = s.data();
        current_ = y;
        if (!terms_) return true;
        const size_t last = size_t(width_ - 1) * bytes_;
        for (size_t i = 0; i < n; ++i) {
            const int tl = row_[i], bl = next_[i];
            ey_[i] = int8_t((bl - tl) >> 1);
            if (i >= last) {
                ex_[i] = exy_[i] = 0;
            } else {
                const int tr = row_[i + bytes_], br = next_[i + bytes_];
                ex_[i] = int8_t((tr - tl) >> 1);
                exy_[i] = int8_t((tl - tr - bl + br) >> 2);
            }
        }
        return true;
    }
    int Value(size_t i, int fx, int fy, int fxy) const noexcept
    {
        return row_[i] + ((ey_[i] * fy) >> 7) + ((ex_[i] * fx) >> 7) + ((exy_[i] * fxy) >> 6);
    }
    // The four neighbours are one value.
    bool Flat(size_t x) const noexcept
    {
        const BYTE tl = row_[x];
        const size_t r = x + 1 < width_ ? x + 1 : x;
        return row_[r] == tl && next_[x] == tl && next_[r] == tl;
    }
    BYTE Nearest(size_t x, int fx, int fy) const noexcept
    {
        const size_t c = fx > 128 && x + 1 < width_ ? x + 1 : x;
        const BYTE* src = fy > 128 ? next_ : row_.data();
        return src[c * bytes_];
    }
    BYTE At(size_t i) const noexcept { return row_[i]; }

private:
    std::optional<RowScope> reader_;
    WORD width_ = 0, height_ = 0;
    size_t bytes_ = 1;
    bool terms_ = true;
    std::vector<BYTE> row_;
    std::vector<int8_t> ex_, ey_, exy_;
    const BYTE* next_ = nullptr;
    int16_t current_ = -1;
};

int16_t ResizeRows(int16_t source, int16_t destination, int16_t sourceMask, int16_t destinationMask, int16_t type,
                   WORD progressString) noexcept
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

    TermRows image, mask;
    if (!image.Init(source, W, H, bytes, !nearest)) return ERR_NO_MEMORY;
    if (masked && !mask.Init(sourceMask, W, H, 1, !nearest)) return ERR_NO_MEMORY;
    RowScope out(destination, 0, ROW_READWRITE);
    if (out.Result() != 1) return out.Result() < 0 ? out.Result() : ERR_ROW_UNREACHABLE;
    std::optional<RowScope> maskOut;
    if (masked && maskOut.emplace(destinationMask, int16_t(0), int16_t(ROW_WRITE)).Result() != 1)
        return ERR_ROW_UNREACHABLE;

    // Steps in 24.8; the column positions are the same for every row.
    const DWORD sx = (DWORD(W) * 256) / w, sy = (DWORD(H) * 256) / h;
    std::vector<DWORD> columns;
    try {
        columns.resize(w);
    } catch (...) {
        return ERR_NO_MEMORY;
    }
    for (DWORD j = 0, acc = 0; j < w; ++j, acc += sx) columns[j] = acc;

    ProgressBegin(progressString, nullptr, h, TRUE);
    int16_t result = 1;
    DWORD ay = 0;
    for (WORD i = 0; i < h && result == 1; ++i, ay += sy) {
        const int16_t Y = int16_t(std::min<DWORD>(ay >> 8, H - 1u));
        const int fy = int(ay & 255);
        if (!image.Load(Y) || (masked && !mask.Load(Y))) {
            result = ERR_ROW_UNREACHABLE;
            break;
        }
        const std::span<BYTE> d = out.Next();
        BYTE* m = nullptr;
        if (masked) {
            const std::span<BYTE> ms = maskOut->Next();
            m = ms.empty() ? nullptr : ms.data();
        }
        if (d.size() < size_t(w) * bytes || (masked && !m)) {
            result = ERR_ROW_UNREACHABLE;
            break;
        }
        for (WORD j = 0; j < w; ++j) {
            const size_t X = std::min<size_t>(columns[j] >> 8, W - 1u);
            const int fx = int(columns[j] & 255), fxy = (fx * fy) >> 8;
            if (masked) {
                const int v = nearest || mask.Flat(X) ? mask.At(X) : mask.Value(X, fx, fy, fxy);
                m[j] = BYTE(std::clamp(v, 0, 255));
                if (v == 0) continue;
            }
            BYTE* o = d.data() + size_t(j) * bytes;
            if (nearest) {
                *o = image.Nearest(X, fx, fy);
            } else {
                for (size_t k = 0; k < bytes; ++k)
                    o[k] = BYTE(std::clamp(image.Value(X * bytes + k, fx, fy, fxy), 0, 255));
            }
        }
        if (ProgressStep(i)) result = ERR_ESCAPE;
    }
    ProgressEnd();
    return result;
}

}  // namespace

int16_t XformResizeKernel(int16_t source, int16_t destination, int16_t sourceMask, int16_t destinationMask,
                          int16_t rawType, WORD progressString) noexcept
{
    return ResizeRows(source, destination, sourceMask, destinationMask, rawType, progressString);
}

int16_t ResampleKernel(int16_t source, int16_t destination, int16_t type) noexcept
{
    return ResizeRows(source, destination, -1, -1, type, 1083);
}

}  // namespace fotrel
