// What the TARGA, BMP, EPS, PCX and GIF modules share: a locked global
// block, the file read through a large window, the file written through a
// buffer, little-endian fields, the saving meter, palettes and the writers'
// common start.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "dos/dos.h"
#include "formats.h"
#include "gdi/gdi.h"
#include "kernel/memory.h"

namespace fotrel {

// The end of every reader: on a failure the buffer and palette it made are
// freed and the code goes up; else the result block takes the probe's facts,
// the palette and the buffer, which then belong to the caller. Header is the
// reader's own record with its FormatInfo, buffer and palette.
template <class Header>
int16_t FormatFinishRead(Header& h, int16_t r, ReadResult* result, int16_t success) noexcept
{
    if (r < 0) {
        if (h.buffer > 0) BufFree(h.buffer);
        if (h.palette) DeleteObject(h.palette);
        return r;
    }
    const FormatInfo& f = h.info;
    *result = ReadResult{f.imageType,    f.subtype, f.compression, f.bitsPerPixel, f.planes,      f.width,
                         f.rowAlignment, f.height,  f.formatId,    f.xResolution,  f.yResolution, f.fileSizeLow,
                         f.fileSizeHigh, f.readable, result->fileName, h.palette,  h.buffer,      0};
    return success;
}

// The reader's image buffer of the probe's size at the given depth, one
// plane: 0 with h.buffer set, or the store's code (no memory when it gave
// none) with h.buffer 0.
template <class Header>
int16_t FormatCreateBuffer(Header& h, WORD bitsPerPixel) noexcept
{
    h.buffer = BufCreate(int16_t(bitsPerPixel), int16_t(h.info.width), int16_t(h.info.height), 1,
                         int16_t(h.info.rowAlignment), BUF_ANY);
    if (h.buffer > 0) return 0;
    const int16_t failure = h.buffer < 0 ? h.buffer : int16_t(ERR_NO_MEMORY);
    h.buffer = 0;
    return failure;
}

// One global block locked for the life of a scope; empty when it could not
// be had (a zero size asks for nothing).
class FormatBlock {
public:
    explicit FormatBlock(DWORD bytes, UINT flags = GMEM_MOVEABLE) noexcept
        : h_(bytes ? GlobalAlloc(flags, bytes) : HGLOBAL{}),
          p_(h_ ? static_cast<BYTE*>(GlobalLock(h_)) : nullptr),
          size_(p_ ? bytes : 0)
    {
    }
    ~FormatBlock()
    {
        if (p_) GlobalUnlock(h_);
        if (h_) GlobalFree(h_);
    }
    FormatBlock(const FormatBlock&) = delete;
    FormatBlock& operator=(const FormatBlock&) = delete;
    BYTE* Get() const noexcept { return p_; }
    DWORD Size() const noexcept { return size_; }
    std::span<BYTE> Span() const noexcept { return {p_, size_}; }

private:
    HGLOBAL h_;
    BYTE* p_;
    DWORD size_;
};

// The file's length, or -1 when it cannot be told.
inline LONG FileLength(HFILE file) noexcept
{
    return _llseek(file, 0, 2);
}

// Reads exactly n bytes at offset: false for a short or failed read.
inline bool FileReadAt(HFILE file, DWORD offset, void* dst, DWORD n) noexcept
{
    if (_llseek(file, LONG(offset), 0) != LONG(offset)) return false;
    return n == 0 || _hread(file, dst, LONG(n)) == LONG(n);
}

// The file's size in kilobytes, rounded up, into the information head.
inline void SetFileSize(FormatInfo& info, DWORD length) noexcept
{
    const DWORD kb = DWORD((uint64_t(length) + 1023) / 1024);
    info.fileSizeLow = WORD(kb);
    info.fileSizeHigh = WORD(kb >> 16);
}

// A file read front to back through a window of the file in a global block:
// one call into the file layer fills many rows. Every request is checked
// against what the file holds; after one failure every read fails.
class FileWindow {
public:
    FileWindow(HFILE file, DWORD length, DWORD windowBytes) noexcept
        : file_(file), length_(length), block_(std::max<DWORD>(windowBytes, 16))
    {
    }
    bool Ok() const noexcept { return ok_ && block_.Get(); }
    DWORD Length() const noexcept { return length_; }
    // The file position of the next byte Take hands out.
    DWORD Position() const noexcept { return base_ + DWORD(pos_); }
    DWORD Left() const noexcept { return length_ - Position(); }
    // Moves to offset; false when it lies past the end.
    bool Seek(DWORD offset) noexcept
    {
        if (!Ok() || offset > length_) return Fail();
        if (offset >= base_ && offset <= base_ + fill_) {
            pos_ = offset - base_;
        } else {
            base_ = offset;
            pos_ = fill_ = 0;
        }
        return true;
    }
    // The next n bytes, valid until the next call; null when the file holds
    // fewer. n is at most the window's size.
    const BYTE* Take(DWORD n) noexcept
    {
        if (!Ok() || n > block_.Size() || n > Left()) {
            Fail();
            return nullptr;
        }
        if (fill_ - pos_ < n && !Refill(n)) return nullptr;
        const BYTE* p = block_.Get() + pos_;
        pos_ += n;
        return p;
    }
    // Up to n bytes that the window holds now (at least one while the file
    // has any), valid until the next call; the count in got.
    const BYTE* TakeSome(DWORD n, DWORD& got) noexcept
    {
        got = 0;
        if (!Ok() || n == 0 || Left() == 0) return nullptr;
        if (fill_ == pos_ && !Refill(1)) return nullptr;
        got = std::min<DWORD>(n, fill_ - pos_);
        const BYTE* p = block_.Get() + pos_;
        pos_ += got;
        return p;
    }
    // Copies n bytes, of any size, into dst.
    bool Read(BYTE* dst, DWORD n) noexcept
    {
        while (n > 0) {
            DWORD got = 0;
            const BYTE* p = TakeSome(n, got);
            if (!p) return Fail();
            std::memcpy(dst, p, got);
            dst += got;
            n -= got;
        }
        return true;
    }
    bool Skip(DWORD n) noexcept
    {
        if (n > Left()) return Fail();
        return Seek(Position() + n);
    }

private:
    bool Fail() noexcept
    {
        ok_ = false;
        return false;
    }
    // Moves the unread tail to the front and reads behind it.
    bool Refill(DWORD need) noexcept
    {
        const DWORD tail = fill_ - pos_;
        if (tail) std::memmove(block_.Get(), block_.Get() + pos_, tail);
        base_ += pos_;
        pos_ = 0;
        fill_ = tail;
        const DWORD want = std::min<DWORD>(block_.Size() - tail, length_ - (base_ + tail));
        if (want && !FileReadAt(file_, base_ + tail, block_.Get() + tail, want)) return Fail();
        fill_ += want;
        return fill_ >= need || Fail();
    }
    HFILE file_;
    DWORD length_;
    FormatBlock block_;
    DWORD base_ = 0;  // the file offset of the window's first byte
    DWORD pos_ = 0, fill_ = 0;
    bool ok_ = true;
};

// The file written through a buffer; one short write makes every later call
// fail, so the caller checks at the end (and wherever it stops early).
class FileSink {
public:
    FileSink(HFILE file, DWORD bufferBytes) noexcept : file_(file), block_(std::max<DWORD>(bufferBytes, 64)) {}
    ~FileSink() = default;
    bool Ok() const noexcept { return ok_ && block_.Get(); }
    // Room for n bytes at the end of the buffer (n at most its size), which
    // the caller fills; null after a failure.
    BYTE* Reserve(DWORD n) noexcept
    {
        if (!Ok() || n > block_.Size()) {
            ok_ = false;
            return nullptr;
        }
        if (block_.Size() - used_ < n && !Flush()) return nullptr;
        BYTE* p = block_.Get() + used_;
        used_ += n;
        return p;
    }
    // Gives back the last n bytes of a reservation that were not filled.
    void Unreserve(DWORD n) noexcept { used_ -= std::min(n, used_); }
    bool Put(const void* bytes, DWORD n) noexcept
    {
        const BYTE* b = static_cast<const BYTE*>(bytes);
        while (n > 0 && Ok()) {
            if (used_ == block_.Size() && !Flush()) return false;
            const DWORD k = std::min(n, block_.Size() - used_);
            std::memcpy(block_.Get() + used_, b, k);
            used_ += k;
            b += k;
            n -= k;
        }
        return Ok();
    }
    bool Put8(BYTE v) noexcept { return Put(&v, 1); }
    bool Put16(WORD v) noexcept
    {
        BYTE b[2];
        PutLe16(b, v);
        return Put(b, 2);
    }
    bool Put32(DWORD v) noexcept
    {
        BYTE b[4];
        PutLe32(b, v);
        return Put(b, 4);
    }
    bool Flush() noexcept
    {
        if (!Ok()) return false;
        if (used_ && _hwrite(file_, block_.Get(), LONG(used_)) != LONG(used_)) ok_ = false;
        used_ = 0;
        return ok_;
    }

private:
    HFILE file_;
    FormatBlock block_;
    DWORD used_ = 0;
    bool ok_ = true;
};

// The saving meter for the life of a scope; Step is false once Esc was pressed.
class WriterProgress {
public:
    WriterProgress(WORD stringId, DWORD total) noexcept
    {
        if (FormatProgress().begin) FormatProgress().begin(stringId, total, TRUE);
    }
    ~WriterProgress()
    {
        if (FormatProgress().end) FormatProgress().end(1);
    }
    WriterProgress(const WriterProgress&) = delete;
    WriterProgress& operator=(const WriterProgress&) = delete;
    bool Step(DWORD by = 1) noexcept
    {
        position_ += by;
        return !(FormatProgress().step && FormatProgress().step(position_) != 0);
    }

private:
    DWORD position_ = 0;
};

// A palette of count colours from triples in the file's order (R, G, B, or
// B, G, R with bgr set) spaced stride bytes apart; entries up to padTo
// that the file does not give are black, so that every index below padTo
// has a colour. Null when the palette cannot be made.
HPALETTE FormatPaletteFromBytes(const BYTE* bytes, WORD count, WORD stride, bool bgr, WORD padTo) noexcept;

// The colours of a palette as R, G, B triples; entries the palette lacks
// are black. A null palette gives the gray ramp i, i, i.
void FormatPaletteColours(HPALETTE palette, WORD count, BYTE (*rgb)[3]) noexcept;

// What a writer learns of the document before it writes: checked handle,
// request and document, the image buffer's header, the effective image
// type, the palette and the resolution.
struct WriterDoc {
    int16_t image;
    BufHeader header;
    int16_t type;  // ImageType: 1 RGB .. 7
    HPALETTE palette;
    int16_t xDpi, yDpi;
};
// 0 with doc filled, or ERR_INVALID_PARAMETER (no request), ERR_INVALID_HANDLE
// (a bad file handle or document), ERR_FORMAT_UNSUPPORTED (a buffer that is
// not 8 or 24 bits, or whose depth does not fit its type).
int16_t WriterBegin(HFILE file, int16_t document, const SaveRequest* request, WriterDoc& doc) noexcept;

// The display's size in pixels (HORZRES, VERTRES), for the logical screen
// fields of PCX and GIF; 640 x 480 when the display cannot be asked.
void DisplaySize(WORD& width, WORD& height) noexcept;

// Rows of an image buffer read top-down or bottom-up through a read
// cursor; an empty span after the last or on a failure (Error then tells).
class WriterRows {
public:
    WriterRows(int16_t image, WORD height, bool bottomUp) noexcept
        : rows_(image, bottomUp ? int16_t(height - 1) : int16_t(0), ROW_READ), bottomUp_(bottomUp)
    {
    }
    int16_t Result() const noexcept { return rows_.Result(); }
    std::span<BYTE> Next() noexcept { return bottomUp_ ? rows_.Prev() : rows_.Next(); }
    static int16_t Error() noexcept { return RowLastError() < 0 ? RowLastError() : int16_t(ERR_READ); }

private:
    RowScope rows_;
    bool bottomUp_;
};

}  // namespace fotrel

namespace fotrel {

// B, G, R triples to R, G, B (or back): count pixels from src to dst, which
// may be the same row but must not overlap otherwise.
void FormatSwapRgb(BYTE* dst, const BYTE* src, size_t count) noexcept;
// Three planes of count bytes into R, G, B triples.
void FormatInterleaveRgb(BYTE* dst, const BYTE* red, const BYTE* green, const BYTE* blue, size_t count) noexcept;

}  // namespace fotrel
