// The kernel frame the conversions share: the working image, the new
// document, the rows with the progress meter, the clean-up; the error rows
// of the diffusion kernels; a global block held for a scope.
#pragma once

#include <cstring>
#include <span>

#include "convert.h"
#include "editor/document/document.h"
#include "editor/shell/shell.h"
#include "editor/store/store.h"
#include "gdi/gdi.h"
#include "kernel/memory.h"

namespace fotrel::convert_detail {

// A zero-filled moveable global block, locked while the scope lives.
class GlobalBlock {
public:
    explicit GlobalBlock(DWORD bytes) noexcept
        : h_(GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes)), p_(h_ ? GlobalLock(h_) : nullptr)
    {
    }
    // Takes over a block made elsewhere (DitherTablesCreate).
    explicit GlobalBlock(HGLOBAL h) noexcept : h_(h), p_(h ? GlobalLock(h) : nullptr) {}
    ~GlobalBlock()
    {
        if (p_) GlobalUnlock(h_);
        if (h_) GlobalFree(h_);
    }
    GlobalBlock(const GlobalBlock&) = delete;
    GlobalBlock& operator=(const GlobalBlock&) = delete;
    template <class T>
    T* As() const noexcept
    {
        return static_cast<T*>(p_);
    }
    explicit operator bool() const noexcept { return p_ != nullptr; }

private:
    HGLOBAL h_;
    void* p_;
};

// The palette entries of a paletted source, copied once; an index at or
// beyond the palette's count reads as black.
class PaletteEntries {
public:
    explicit PaletteEntries(HPALETTE palette) noexcept : h_(PalGetEntries(palette, &count_))
    {
        if (h_) std::memcpy(e_, LocalLock(h_), size_t(count_) * 4), LocalUnlock(h_);
    }
    ~PaletteEntries()
    {
        if (h_) LocalFree(h_);
    }
    PaletteEntries(const PaletteEntries&) = delete;
    PaletteEntries& operator=(const PaletteEntries&) = delete;
    explicit operator bool() const noexcept { return h_ != HLOCAL{}; }
    PALETTEENTRY operator[](BYTE index) const noexcept
    {
        return index < count_ ? e_[index] : PALETTEENTRY{0, 0, 0, 0};
    }

private:
    WORD count_ = 0;
    HLOCAL h_;
    PALETTEENTRY e_[256]{};
};

// One conversion's frame: the source document, its working image and the
// new document.
struct KernelFrame {
    int16_t source = 0;
    int16_t work = 0;      // the working image
    int16_t workCopy = 0;  // 1: the working image is a copy to free
    WORD width = 0, height = 0, bytesPerPixel = 0;
    int16_t xResolution = 0, yResolution = 0;
    HPALETTE sourcePalette{};
    int16_t newDoc = 0;
    int16_t newImage = 0;
};

// The working image and the source's size and resolution: 1 or an error.
int16_t FrameOpen(int16_t doc, KernelFrame& f) noexcept;
// The new document (raw type, depth, size, alignment, resolution): 1 or its error.
int16_t FrameNewDoc(KernelFrame& f, WORD rawType, int16_t bits, WORD width, WORD height, int16_t alignment,
                    int16_t xResolution, int16_t yResolution) noexcept;
// Releases the working copy; on failure frees the new document and deletes
// the palette, else marks the image modified and stores palette and
// subtype. The new document, or the failure.
int16_t FrameClose(KernelFrame& f, int16_t result, HPALETTE palette, WORD subtype) noexcept;

// Starts the abortable progress meter; ProgressRowStep gives -10 on Esc.
inline void ProgressRows(WORD stringId, DWORD total) noexcept
{
    ProgressBegin(stringId, nullptr, total, TRUE);
}
inline int16_t ProgressRowStep(DWORD position) noexcept
{
    return ProgressStep(position) ? ERR_ESCAPE : 1;
}

// Reads every row of the working image and writes the same row of the new
// image: fn(source row, destination row, y). 1 or the failure.
template <class Fn>
int16_t FrameMapRows(KernelFrame& f, WORD progressString, Fn&& fn) noexcept
{
    RowScope in(f.work, 0, ROW_READ);
    RowScope out(f.newImage, 0, ROW_WRITE);
    if (in.Result() != 1) return in.Result() < 0 ? in.Result() : ERR_ROW_UNREACHABLE;
    if (out.Result() != 1) return out.Result() < 0 ? out.Result() : ERR_ROW_UNREACHABLE;
    ProgressRows(progressString, f.height);
    int16_t result = 1;
    const size_t sourceBytes = size_t(f.width) * f.bytesPerPixel;
    for (WORD y = 0; y < f.height; ++y) {
        const std::span<BYTE> s = in.Next();
        const std::span<BYTE> d = out.Next();
        if (s.size() < sourceBytes || d.empty()) {
            result = ERR_ROW_UNREACHABLE;
            break;
        }
        fn(std::span<const BYTE>(s.data(), sourceBytes), d, y);
        if ((result = ProgressRowStep(DWORD(y) + 1)) != 1) break;
    }
    ProgressEnd();
    if (result == 1) {
        const int16_t end = out.End();
        if (end < 0) result = end;
    }
    return result;
}

// A whole same-size conversion: frame, new document of the raw type and
// depth, rows through fn, clean-up. The palette (owned) and subtype go to
// the result. A source whose pixels are not sourceBytes wide is refused:
// the row functions size their output by it.
template <class Fn>
int16_t KernelSameSize(int16_t doc, WORD sourceBytes, WORD rawType, int16_t bits, WORD progressString,
                       HPALETTE palette, WORD subtype, Fn&& fn) noexcept
{
    KernelFrame f{};
    int16_t r = FrameOpen(doc, f);
    if (r == 1 && f.bytesPerPixel != sourceBytes) r = ERR_INVALID_PARAMETER;
    if (r == 1) r = FrameNewDoc(f, rawType, bits, f.width, f.height, 4, f.xResolution, f.yResolution);
    if (r == 1) r = FrameMapRows(f, progressString, fn);
    return FrameClose(f, r, palette, subtype);
}

// Two rows of signed error values for serpentine diffusion, with guard
// values at both ends (channels per pixel on each side). The row that was
// next becomes current after each image row, and the other is cleared.
class ErrorRows {
public:
    ErrorRows(WORD width, WORD channels) noexcept
        : channels_(channels), length_(DWORD(width + 2) * channels), block_(4 * length_)
    {
        if (block_) current_ = block_.As<int16_t>(), next_ = current_ + length_;
    }
    explicit operator bool() const noexcept { return bool(block_); }
    // The error of pixel x, channel c, in the current row, and the cells it passes shares to.
    int16_t* Current(int x) noexcept { return current_ + (x + 1) * channels_; }
    int16_t* Next(int x) noexcept { return next_ + (x + 1) * channels_; }
    void Advance() noexcept
    {
        std::swap(current_, next_);
        std::memset(next_, 0, size_t(length_) * 2);
    }

private:
    WORD channels_;
    DWORD length_;
    GlobalBlock block_;
    int16_t* current_ = nullptr;
    int16_t* next_ = nullptr;
};

// Walks row y in serpentine order: even rows left to right, odd rows right
// to left; fn(x, dir) for each pixel, dir the step to "next".
template <class Fn>
inline void Serpentine(WORD width, WORD y, Fn&& fn) noexcept
{
    if ((y & 1) == 0)
        for (int x = 0; x < int(width); ++x) fn(x, 1);
    else
        for (int x = int(width) - 1; x >= 0; --x) fn(x, -1);
}

inline int16_t Clamp255(int v) noexcept
{
    return int16_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

}  // namespace fotrel::convert_detail
