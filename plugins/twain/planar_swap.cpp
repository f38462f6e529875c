// FRTWAIN's planar transfer into the editor's swap file: the three colour
// planes of each block of rows are written where the editor, told with
// HOSTCMD_FINISH_PLANAR, interleaves them block by block on first reading.
#include <algorithm>
#include <cstring>

#include "kernel/memory.h"
#include "kernel/resource.h"
#include "twain_internal.h"

namespace frtwain {

using namespace plugcommon;

namespace {

// The swap file's blocks as the description gives them.
struct SwapLayout {
    int32_t width, height;
    DWORD bytesPerBlock;
    WORD blocks, rowsPerBlock, rowsInLastBlock;
    char path[DESC_SWAP_PATH_END - DESC_SWAP_PATH];
};

WORD DescWord(const BYTE* d, size_t word) noexcept
{
    return WORD(d[2 * word] | d[2 * word + 1] << 8);
}

// The layout, checked against the image and against itself, so that every
// plane row written stays inside its own block.
bool ReadLayout(HGLOBAL description, const TW_IMAGEINFO& info, SwapLayout* l) noexcept
{
    if (GlobalSize(description) < fotrel::IMAGE_DESC_BYTES) return false;
    GlobalLockGuard lock(description);
    const BYTE* d = static_cast<const BYTE*>(lock.Get());
    if (!d) return false;
    *l = SwapLayout{};
    l->width = DescWord(d, DESC_WIDTH);
    l->height = DescWord(d, DESC_HEIGHT);
    l->bytesPerBlock = DescWord(d, DESC_BYTES_PER_BLOCK);
    l->blocks = DescWord(d, DESC_BLOCKS);
    l->rowsPerBlock = DescWord(d, DESC_ROWS_PER_BLOCK);
    l->rowsInLastBlock = DescWord(d, DESC_ROWS_IN_LAST_BLOCK);
    const DWORD rowBytes = DescWord(d, DESC_ROW_BYTES);
    if (l->width != info.ImageWidth || l->height != info.ImageLength || l->width < 1) return false;
    if (l->blocks < 1 || l->rowsPerBlock < 1 || l->rowsInLastBlock < 1 ||
        l->rowsInLastBlock > l->rowsPerBlock)
        return false;
    if (int64_t(l->blocks - 1) * l->rowsPerBlock + l->rowsInLastBlock != l->height) return false;
    if (rowBytes < DWORD(l->width) * 3 || uint64_t(l->rowsPerBlock) * rowBytes > l->bytesPerBlock)
        return false;
    const BYTE* path = d + DESC_SWAP_PATH;
    const BYTE* end = static_cast<const BYTE*>(std::memchr(path, 0, sizeof l->path));
    if (!end || end == path) return false;
    std::memcpy(l->path, path, size_t(end - path) + 1);
    return true;
}

class SwapWriter {
public:
    SwapWriter(HWND editor, const SwapLayout& layout) noexcept : editor_(editor), l_(layout)
    {
        OFSTRUCT ofs{};
        f_ = OpenFile(l_.path, &ofs, OF_WRITE);
        // The meter's words are 16 bits: large images count in halves or quarters.
        const uint64_t total = uint64_t(l_.height) * 3;
        while ((total >> shift_) > 0xFFFF) ++shift_;
    }
    ~SwapWriter()
    {
        if (f_ != HFILE_ERROR) _lclose(f_);
    }
    SwapWriter(const SwapWriter&) = delete;
    SwapWriter& operator=(const SwapWriter&) = delete;

    bool Open() const noexcept { return f_ != HFILE_ERROR; }
    WORD Total() const noexcept { return WORD((uint64_t(l_.height) * 3) >> shift_); }

    // Writes count rows of one plane starting at image row y, columns bytes
    // each at x, from src (rows stride bytes apart): 1, 0 on a failed
    // write, PLANAR_ABORTED when the user pressed Esc.
    int16_t Rows(int plane, int32_t y, int32_t count, int32_t x, int32_t columns, const BYTE* src,
                 uint64_t stride, bool rowsComplete) noexcept
    {
        int32_t j = 0;
        while (j < count) {
            const int32_t row = y + j;
            const WORD block = WORD(row / l_.rowsPerBlock);
            const int32_t t = row % l_.rowsPerBlock;
            const int32_t r = block == l_.blocks - 1 ? l_.rowsInLastBlock : l_.rowsPerBlock;
            // Whole rows that follow each other in the source and in the
            // block's plane go in one run.
            int32_t run = 1;
            if (x == 0 && columns == l_.width && stride == uint64_t(l_.width))
                run = std::min<int32_t>(count - j, r - t);
            const uint64_t at = uint64_t(block) * l_.bytesPerBlock + (uint64_t(plane) * r + t) * l_.width + x;
            const uint64_t bytes = uint64_t(run - 1) * l_.width + columns;
            if (at > 0x7FFFFFFF || _llseek(f_, LONG(at), 0) != LONG(at)) return 0;
            const BYTE* p = src + size_t(uint64_t(j) * stride);
            if (_lwrite(f_, p, UINT(bytes)) != UINT(bytes)) return 0;
            j += run;
            if (rowsComplete) done_ += uint64_t(run);
            if (HostReqProgressStep(editor_, WORD(done_ >> shift_))) return PLANAR_ABORTED;
        }
        return 1;
    }

private:
    HWND editor_;
    const SwapLayout& l_;
    HFILE f_ = HFILE_ERROR;
    int shift_ = 0;
    uint64_t done_ = 0;
};

// The strips of one plane: 1 when the plane is complete, 2 when the image
// is to be finished with what has arrived, 0 on failure, PLANAR_ABORTED.
constexpr int16_t PLANE_FINISH = 2;
int16_t Plane(SwapWriter& w, const SwapLayout& l, int plane, BYTE* buffer, TW_UINT32 bufferSize,
              bool* warned) noexcept
{
    const uint64_t limit = uint64_t(l.width) * uint64_t(l.height) + 1;
    for (uint64_t n = 0; n < limit; ++n) {
        TW_IMAGEMEMXFER strip{};
        strip.Memory = TW_MEMORY{TWMF_APPOWNS | TWMF_POINTER, bufferSize, buffer};
        const TW_UINT16 rc = TwainToSource(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &strip);
        if (rc == TWRC_CANCEL) return PLANAR_ABORTED;
        if (rc != TWRC_SUCCESS && rc != TWRC_XFERDONE) {
            TwainMessage(IDS_XFER_FAILED);
            return 0;
        }
        if (strip.BytesWritten > bufferSize) {
            TwainMessage(IDS_STRIP_OVERRUN);
            return 0;
        }
        uint64_t columns = strip.Columns;
        if (columns > uint64_t(l.width)) {
            if (!*warned) TwainMessage(IDS_STRIP_COLUMNS);
            *warned = true;
            columns = uint64_t(l.width);
        }
        if (strip.Compression != TWCP_NONE) {
            TwainMessage(IDS_COMPRESSED);
            return 0;
        }
        if (strip.Rows > 0) {
            if (strip.XOffset >= TW_UINT32(l.width)) {
                TwainMessage(IDS_STRIP_RANGE);
                return PLANE_FINISH;
            }
            columns = std::min<uint64_t>(columns, uint64_t(l.width) - strip.XOffset);
            // The rows inside the image are written; one below it ends the image.
            const uint64_t inside = strip.YOffset >= TW_UINT32(l.height)
                                        ? 0
                                        : std::min<uint64_t>(strip.Rows, l.height - strip.YOffset);
            const uint64_t stride = strip.BytesPerRow;
            const uint64_t last = inside ? (inside - 1) * stride : 0;
            if (inside && (last > strip.BytesWritten || columns > strip.BytesWritten - last)) {
                TwainMessage(IDS_STRIP_OVERRUN);
                return 0;
            }
            const bool complete = strip.XOffset + columns >= uint64_t(l.width);
            const int16_t r = inside
                                  ? w.Rows(plane, int32_t(strip.YOffset), int32_t(inside),
                                           int32_t(strip.XOffset), int32_t(columns), buffer, stride, complete)
                                  : int16_t(1);
            if (r == PLANAR_ABORTED) return PLANAR_ABORTED;
            if (r != 1) {
                TwainMessage(IDS_XFER_FAILED);
                return 0;
            }
            if (inside < strip.Rows) {
                TwainMessage(IDS_STRIP_RANGE);
                return PLANE_FINISH;
            }
        }
        if (rc == TWRC_XFERDONE) return 1;
    }
    TwainMessage(IDS_STRIP_RANGE);
    return PLANE_FINISH;
}

}  // namespace

int16_t TwainPlanarToSwapFile(HWND editor, HGLOBAL description, const TW_IMAGEINFO& info, BYTE* buffer,
                              TW_UINT32 bufferSize) noexcept
{
    SwapLayout layout{};
    if (!ReadLayout(description, info, &layout)) return 0;
    SwapWriter writer(editor, layout);
    if (!writer.Open()) return 0;
    char text[64] = "";
    LoadString(Twain().instance, IDS_RECEIVING, text, sizeof text);
    HostReqProgressBegin(editor, text, writer.Total(), TRUE);
    int16_t result = 1;
    bool warned = false;
    for (int plane = 0; plane < 3; ++plane) {
        const int16_t r = Plane(writer, layout, plane, buffer, bufferSize, &warned);
        if (r == 1) continue;
        result = r == PLANE_FINISH ? int16_t(1) : r;
        break;
    }
    HostReqProgressEnd(editor);
    return result;
}

}  // namespace frtwain
