// The slant kernels: every source row (horizontal slant) or column
// (vertical slant) is stretched onto a span of the destination whose start
// and length vary linearly from one edge of the frame to the opposite one.
// When the two edges run in opposite directions the sides cross, and the
// part above the crossing is drawn mirrored in a pass of its own. The
// vertical kernel gathers source columns and scatters destination columns
// in rings of up to 100, so that rows are read and written in batches.
#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "editor/edit/edit.h"
#include "editor/processing/convert/convert.h"
#include "editor/shell/shell.h"
#include "editor/store/store.h"
#include "geometry.h"

namespace fotrel {

namespace {

// Naming the axes by their role lets the same span code serve both kernels; the vertical one
// simply swaps x and y when it builds its corners.
struct Corner {
    long along, across;   // along the lines (x for rows), across them (y for rows)
};

// One line of pixels and its mask, as the span loop reads and writes it.
struct Line {
    // Both pointers are borrowed from the source or destination object and hold only until its
    // next Get.
    BYTE* pixels;
    BYTE* mask;
};

// The spans of the lines first .. first + rows - 1 between the edges
// a0-a1 (first line) and a3-a2 (last line), read from source lines of
// sourceLength pixels and written into destination lines of
// destinationLength pixels whose 0 is `origin`.
template <class Source, class Destination>
int16_t SlantPass(Source& source, Destination& destination, Corner a0, Corner a1, Corner a2, Corner a3, long first,
                  long rows, long origin, long sourceLength, long destinationLength, size_t bytes, bool nearest,
                  long progressBase) noexcept
{
    // A backward edge is straightened by swapping its ends, so the loop always runs upwards; each
    // finished span is then reversed to give the mirrored picture.
    const bool mirrored = a1.along < a0.along || a2.along < a3.along;
    if (mirrored) std::swap(a0, a1), std::swap(a3, a2);
    // Lengths and positions are 16.16 fixed point. Ends are inclusive, so 10 to 19 gives 10
    // pixels, and the minimum of 1 keeps the later division by the length defined.
    long length = std::max<long>(a1.along - a0.along + 1, 1) << 16;
    long start = (a0.along - origin) * 65536;
    // The change of length per line: an edge from 0 to 99 growing to one from 0 to 199 over 50
    // lines gives 131072, or 2 pixels a line. rows must be at least 1, which SlantLines ensures.
    const long grow = (((a2.along - a3.along) - (a1.along - a0.along)) * 65536 + rows / 2) / rows;
    // Positive when the start moves to lower positions, hence subtracted below. From 60 to 10 over
    // 50 lines it is 65536, one pixel a line.
    const long shift = ((a0.along - a3.along) * 65536 + rows / 2) / rows;
    for (long k = 0; k < rows; ++k) {
        const long index = first + k;
        Line s{}, d{};
        if (!source.Get(index, &s) || !destination.Get(index, &d)) return ERR_ROW_UNREACHABLE;
        const long n = length >> 16;
        const long column = (start + 0x8000) >> 16;
        // The source distance per destination pixel: 200 pixels squeezed into 100 give 131072, or
        // 2.0. The unsigned type is needed because a source of 32768 pixels or more, times 65536,
        // does not fit a signed 32-bit long.
        const DWORD step = DWORD((DWORD(sourceLength) * 65536u + DWORD(n / 2)) / DWORD(n));
        DWORD position = 0;
        long written = 0;
        for (long i = 0; i < n; ++i, position += step) {
            const long at = column + i;
            if (at >= destinationLength) break;
            ++written;
            long X = long(position >> 16);
            long fr = long(position & 0xFFFF);
            // The rounded step can carry the position past the end; the last pixel is then
            // repeated.
            if (X >= sourceLength) X = sourceLength - 1, fr = 0;
            const bool last = X + 1 >= sourceLength;
            const long md = last ? 0 : long(s.mask[X + 1]) - s.mask[X];
            const long mv = std::clamp<long>(s.mask[X] + ((md * fr) >> 16), 0, 255);
            // The mask is written even when it is 0, but the pixel under it then keeps its present
            // content.
            d.mask[at] = BYTE(mv);
            if (mv == 0) continue;
            BYTE* o = d.pixels + size_t(at) * bytes;
            const BYTE* p = s.pixels + size_t(X) * bytes;
            // Picks one of the two neighbours without blending; exactly half way keeps the left
            // one. It writes a single byte, which fits because type 3 passes CheckBuffers only
            // with one byte per pixel.
            if (nearest) {
                *o = fr > 32768 && !last ? p[1] : p[0];
            } else {
                for (size_t c = 0; c < bytes; ++c) {
                    // Linear blend of each byte: with 100 here, 200 next to it and a fraction of
                    // 32768, the result is 150. The last pixel has no right neighbour, so its
                    // difference is taken as 0.
                    const long diff = last ? 0 : long(p[c + bytes]) - p[c];
                    o[c] = BYTE(std::clamp<long>(p[c] + ((diff * fr) >> 16), 0, 255));
                }
            }
        }
        // Only the pixels actually written are reversed, and the mask moves with them so that each
        // pixel keeps its own coverage.
        if (mirrored && written > 1) {
            for (long i = 0, j = written - 1; i < j; ++i, --j) {
                std::swap(d.mask[column + i], d.mask[column + j]);
                std::swap_ranges(d.pixels + size_t(column + i) * bytes, d.pixels + size_t(column + i + 1) * bytes,
                                 d.pixels + size_t(column + j) * bytes);
            }
        }
        if (!destination.Put(index, d)) return ERR_ROW_UNREACHABLE;
        // The base lets the second pass continue the meter where the first stopped. On a cancel
        // the lines already drawn stay in the destination.
        if (ProgressStep(DWORD(progressBase + k))) return ERR_ESCAPE;
        length += grow;
        start -= shift;
        // Rounded steps may take the length below one pixel near a crossing, and the next line
        // divides by it. The start is likewise kept from falling before the beginning of the line.
        if ((length >> 16) <= 0) length = 1 << 16;
        if (start < 0) start = 0;
    }
    return 1;
}

// Both passes over `lines` destination lines; the corners are given along
// and across the lines.
template <class Source, class Destination>
int16_t SlantLines(Source& source, Destination& destination, Corner p0, Corner p1, Corner p2, Corner p3, long lines,
                   long origin, long sourceLength, long destinationLength, size_t bytes, bool nearest) noexcept
{
    ProgressBegin(1080, nullptr, DWORD(lines), TRUE);
    int16_t r = 1;
    // Signed lengths of the first and last edge. Opposite signs mean the two sides cross somewhere
    // between them.
    const long top = p1.along - p0.along, bottom = p2.along - p3.along;
    if ((top < 0 && bottom > 0) || (top > 0 && bottom < 0)) {
        const long A = std::labs(top), B = std::labs(bottom);
        const long C = std::max<long>(A * lines / (A + B), 1);
        const long step = ((p0.along - p3.along) * 65536 + lines / 2) / lines;
        // The crossing point follows the side from p0 to p3. With p0 at 10, p3 at 100 and C = 30
        // of 90 lines it lands at 40, and as both corners of an edge it forms the tip of each
        // part.
        const Corner cross{p0.along - ((C * step) >> 16), p0.across + C};
        r = SlantPass(source, destination, p0, p1, cross, cross, 0, C, origin, sourceLength, destinationLength, bytes,
                      nearest, 0);
        // The second pass starts at line C with the crossing as its first edge. It is skipped when
        // the first pass failed or no lines remain, since zero lines would mean a division by
        // zero.
        if (r == 1 && lines > C)
            r = SlantPass(source, destination, cross, cross, p2, p3, C, lines - C, origin, sourceLength,
                          destinationLength, bytes, nearest, C);
    } else {
        r = SlantPass(source, destination, p0, p1, p2, p3, 0, lines, origin, sourceLength, destinationLength, bytes,
                      nearest, 0);
    }
    ProgressEnd();
    return r;
}

// Turns a failed allocation into false. The callers are noexcept, so an exception that got through
// would end the program.
bool Allocate(std::vector<BYTE>& v, size_t n) noexcept
{
    try {
        v.assign(n, 0);
    } catch (...) {
        return false;
    }
    return true;
}

// Source rows, copied with two spare pixels; a missing mask shows all.
class SourceRows {
public:
    bool Init(int16_t buffer, int16_t mask, WORD width, WORD height, size_t bytes) noexcept
    {
        width_ = width, height_ = height, bytes_ = bytes;
        if (!Allocate(pixels_, (size_t(width) + 2) * bytes) || !Allocate(mask_, size_t(width) + 2)) return false;
        if (image_.emplace(buffer, int16_t(0), int16_t(ROW_READ)).Result() != 1) return false;
        if (mask > 0) {
            if (maskRows_.emplace(mask, int16_t(0), int16_t(ROW_READ)).Result() != 1) return false;
        } else {
            std::fill(mask_.begin(), mask_.end(), BYTE(255));
        }
        return true;
    }
    bool Get(long index, Line* line) noexcept
    {
        // A line outside the image reads the nearest edge row, so a destination with more lines
        // than the source repeats the last row.
        const int16_t y = int16_t(std::clamp<long>(index, 0, height_ - 1));
        if (y != current_) {
            std::span<BYTE> s = image_->Seek(y);
            if (s.size() < size_t(width_) * bytes_) return false;
            std::memcpy(pixels_.data(), s.data(), size_t(width_) * bytes_);
            if (maskRows_) {
                s = maskRows_->Seek(y);
                if (s.size() < width_) return false;
                std::memcpy(mask_.data(), s.data(), width_);
            }
            // Set only after pixels and mask have both been copied; a row that failed half way is
            // therefore not taken as loaded on the next call.
            current_ = y;
        }
        *line = Line{pixels_.data(), mask_.data()};
        return true;
    }

private:
    std::optional<RowScope> image_, maskRows_;
    std::vector<BYTE> pixels_, mask_;
    WORD width_ = 0, height_ = 0;
    size_t bytes_ = 1;
    int16_t current_ = -1;
};

// Destination rows written in place.
class DestinationRows {
public:
    bool Init(int16_t buffer, int16_t mask, WORD width) noexcept
    {
        width_ = width;
        return image_.emplace(buffer, int16_t(0), int16_t(ROW_READWRITE)).Result() == 1 &&
               mask_.emplace(mask, int16_t(0), int16_t(ROW_READWRITE)).Result() == 1;
    }
    bool Get(long index, Line* line) noexcept
    {
        // The line points straight into the row storage, so drawing changes the buffer at once and
        // Put has nothing left to do.
        const std::span<BYTE> p = image_->Seek(int16_t(index));
        const std::span<BYTE> m = mask_->Seek(int16_t(index));
        if (p.empty() || m.size() < width_) return false;
        *line = Line{p.data(), m.data()};
        return true;
    }
    bool Put(long, const Line&) noexcept { return true; }

private:
    std::optional<RowScope> image_, mask_;
    WORD width_ = 0;
};

// A ring of up to `size` consecutive columns of a buffer, each `height`
// pixels of `bytes` (with two spare pixels), held column by column.
class ColumnRing {
public:
    bool Init(int16_t buffer, WORD width, WORD height, size_t bytes, long size, int16_t mode) noexcept
    {
        buffer_ = buffer, width_ = width, height_ = height, bytes_ = bytes;
        // The ring never holds more columns than the buffer has, and never fewer than one.
        size_ = std::max<long>(std::min<long>(size, width), 1);
        stride_ = (size_t(height) + 2) * bytes;
        return Allocate(ring_, stride_ * size_t(size_)) && Allocate(column_, stride_) &&
               rows_.emplace(buffer, int16_t(0), mode).Result() == 1;
    }
    // Source side: the column, gathering a batch of columns from it on when
    // it is not in the ring.
    BYTE* Gather(long column) noexcept
    {
        // A column already in the ring costs no row access. A miss reads a whole batch in one run
        // through the rows, instead of one run for each column.
        if (column < first_ || column >= first_ + count_) {
            first_ = column;
            // The last batch may be short: with 250 columns and a ring of 100, the batch from
            // column 200 holds 50.
            count_ = std::min<long>(size_, long(width_) - column);
            for (WORD y = 0; y < height_; ++y) {
                const std::span<BYTE> row = rows_->Seek(int16_t(y));
                if (row.size() < size_t(width_) * bytes_) return nullptr;
                for (long c = 0; c < count_; ++c)
                    std::memcpy(&ring_[size_t(c) * stride_ + y * bytes_], &row[size_t(first_ + c) * bytes_], bytes_);
            }
        }
        // The caller gets a copy in the working column, which the next Gather overwrites.
        std::memcpy(column_.data(), &ring_[size_t(column - first_) * stride_], stride_);
        return column_.data();
    }
    // Destination side: the working column, which starts as the column's
    // present content (columns are built in order).
    BYTE* Column(long column) noexcept
    {
        // Only the upper end is tested, so columns must be asked for in ascending order; one
        // before first_ would point outside the ring.
        if (column >= first_ + count_) {
            // The flush must come before first_ and count_ change, because they tell it which
            // columns of the buffer the ring belongs to.
            if (!Flush()) return nullptr;
            first_ = column;
            count_ = std::min<long>(size_, long(width_) - column);
            for (WORD y = 0; y < height_; ++y) {
                const std::span<BYTE> row = rows_->Seek(int16_t(y));
                if (row.size() < size_t(width_) * bytes_) return nullptr;
                for (long c = 0; c < count_; ++c)
                    std::memcpy(&ring_[size_t(c) * stride_ + y * bytes_], &row[size_t(first_ + c) * bytes_], bytes_);
            }
            // Marked on loading, since the caller writes through the returned pointer and does not
            // report it.
            dirty_ = true;
        }
        return &ring_[size_t(column - first_) * stride_];
    }
    // Writes the ring back into the rows.
    bool Flush() noexcept
    {
        if (!dirty_) return true;
        for (WORD y = 0; y < height_; ++y) {
            const std::span<BYTE> row = rows_->Seek(int16_t(y));
            if (row.size() < size_t(width_) * bytes_) return false;
            for (long c = 0; c < count_; ++c)
                std::memcpy(&row[size_t(first_ + c) * bytes_], &ring_[size_t(c) * stride_ + y * bytes_], bytes_);
        }
        dirty_ = false;
        return true;
    }

private:
    std::optional<RowScope> rows_;
    std::vector<BYTE> ring_, column_;
    int16_t buffer_ = 0;
    WORD width_ = 0, height_ = 0;
    size_t bytes_ = 1, stride_ = 1;
    // A count of 0 makes the ring empty, so the first request for any column loads a batch.
    long size_ = 1, first_ = -1, count_ = 0;
    bool dirty_ = false;
};

class SourceColumns {
public:
    bool Init(int16_t buffer, int16_t mask, WORD width, WORD height, size_t bytes) noexcept
    {
        width_ = width;
        // The ring is sized to stay within 65000 bytes, less a reserve of three columns. With
        // height 998 and 3 bytes a pixel, a column takes 3000 bytes and the ring gets 21 - 3 = 18
        // columns.
        const long ring = std::min<long>(100, 65000 / ((long(height) + 2) * long(bytes)) - 3);
        const long maskRing = std::min<long>(100, 65000 / (long(height) + 2) - 2);
        // Very tall images are refused here: with 3 bytes a pixel, height 5414 still gives a ring
        // of one column and 5415 gives none.
        if (ring < 1 || maskRing < 1) return false;
        if (!image_.Init(buffer, width, height, bytes, ring, ROW_READ)) return false;
        if (mask > 0) return mask_.Init(mask, width, height, 1, maskRing, ROW_READ);
        return Allocate(full_, size_t(height) + 2) && (std::fill(full_.begin(), full_.end(), BYTE(255)), true);
    }
    bool Get(long index, Line* line) noexcept
    {
        const long c = std::clamp<long>(index, 0, width_ - 1);
        BYTE* p = image_.Gather(c);
        // full_ is filled only when there is no source mask, so its being empty also tells that
        // the mask ring was set up.
        BYTE* m = full_.empty() ? mask_.Gather(c) : full_.data();
        if (!p || !m) return false;
        *line = Line{p, m};
        return true;
    }

private:
    ColumnRing image_, mask_;
    std::vector<BYTE> full_;
    WORD width_ = 0;
};

class DestinationColumns {
public:
    bool Init(int16_t buffer, int16_t mask, WORD width, WORD height, size_t bytes) noexcept
    {
        const long ring = std::min<long>(100, 65000 / ((long(height) + 2) * long(bytes)) - 1);
        const long maskRing = std::min<long>(100, 65000 / (long(height) + 2) - 1);
        if (ring < 1 || maskRing < 1) return false;
        return image_.Init(buffer, width, height, bytes, ring, ROW_READWRITE) &&
               mask_.Init(mask, width, height, 1, maskRing, ROW_READWRITE);
    }
    bool Get(long index, Line* line) noexcept
    {
        // The two rings usually differ in size, as the mask takes one byte a pixel, so they load
        // and flush their batches at different columns.
        BYTE* p = image_.Column(index);
        BYTE* m = mask_.Column(index);
        if (!p || !m) return false;
        *line = Line{p, m};
        return true;
    }
    bool Put(long, const Line&) noexcept { return true; }
    // Must be called after the last column, because the final batch is otherwise still in memory;
    // Column writes back only the batches before it.
    bool Flush() noexcept { return image_.Flush() && mask_.Flush(); }

private:
    ColumnRing image_, mask_;
};

// Both buffers must have the pixel size that rawType implies, 3 bytes for type 1 and 1 for the
// rest. The destination mask is required, while the source mask is optional and not looked at
// here. Zero sides are refused, as the passes divide by the number of lines.
int16_t CheckBuffers(int16_t source, int16_t destination, int16_t destinationMask, int16_t rawType, WORD* W, WORD* H,
                     WORD* w, WORD* h, size_t* bytes) noexcept
{
    WORD b = 0, db = 0;
    if (BufGetDims(source, W, H, &b) != 1 || BufGetDims(destination, w, h, &db) != 1 || destinationMask <= 0)
        return ERR_INVALID_PARAMETER;
    *bytes = rawType == 1 ? 3 : 1;
    if (b != *bytes || db != *bytes || !*W || !*H || !*w || !*h) return ERR_INVALID_PARAMETER;
    return 1;
}

}  // namespace

// Handles 0 and 1 form the top edge, 3 and 2 the bottom one. They are image positions, so
// frame.left is passed as the origin that becomes column 0 of the destination.
int16_t XformSlantHorizontal(int16_t source, int16_t destination, int16_t sourceMask, int16_t destinationMask,
                             int16_t rawType) noexcept
{
    WORD W = 0, H = 0, w = 0, h = 0;
    size_t bytes = 1;
    const int16_t ok = CheckBuffers(source, destination, destinationMask, rawType, &W, &H, &w, &h, &bytes);
    if (ok != 1) return ok;
    const XformFrameRecord& f = XformFrame();
    const auto at = [&](int i) { return Corner{f.handles[i].x, f.handles[i].y}; };
    SourceRows in;
    if (!in.Init(source, sourceMask, W, H, bytes)) return ERR_NO_MEMORY;
    DestinationRows out;
    if (!out.Init(destination, destinationMask, w)) return ERR_ROW_UNREACHABLE;
    return SlantLines(in, out, at(0), at(1), at(2), at(3), h, f.frame.left, W, w, bytes, rawType == 3);
}

int16_t XformSlantVertical(int16_t source, int16_t destination, int16_t sourceMask, int16_t destinationMask,
                           int16_t rawType) noexcept
{
    WORD W = 0, H = 0, w = 0, h = 0;
    size_t bytes = 1;
    const int16_t ok = CheckBuffers(source, destination, destinationMask, rawType, &W, &H, &w, &h, &bytes);
    if (ok != 1) return ok;
    const XformFrameRecord& f = XformFrame();
    // Columns take the place of rows: the left edge plays the top edge.
    const auto at = [&](int i) { return Corner{f.handles[i].y, f.handles[i].x}; };
    SourceColumns in;
    if (!in.Init(source, sourceMask, W, H, bytes)) return ERR_NO_MEMORY;
    DestinationColumns out;
    if (!out.Init(destination, destinationMask, w, h, bytes)) return ERR_NO_MEMORY;
    // The order 0, 3, 2, 1 makes the left edge the first line and the right edge the last, each
    // running from top to bottom. Width and height change places in the same way.
    int16_t r = SlantLines(in, out, at(0), at(3), at(2), at(1), w, f.frame.top, H, h, bytes, rawType == 3);
    // The flush is tried even after a cancel or an error, so the columns already drawn reach the
    // buffer. Its own failure is reported only if nothing failed earlier.
    if (!out.Flush() && r == 1) r = ERR_ROW_UNREACHABLE;
    return r;
}

}  // namespace fotrel
