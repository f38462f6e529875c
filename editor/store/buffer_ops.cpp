// Whole-buffer and rectangle operations on row cursors: copy, paste, fill,
// gray and RGB conversion, moving between memory and swap file, and the
// pending Paste Into that a freed buffer ends.
#include <algorithm>
#include <cstring>

#include "store_internal.h"

namespace fotrel {

namespace {

// Status-line texts of the memory recovery.
constexpr WORD STATUS_MEMORY_SWAPPING = 1104;  // " Memory swapping..."
constexpr WORD STATUS_MEMORY_DISPLAY = 1001;   // the memory display

// Each thread has its own pending paste, command id and fill type. A clipMask above 0 marks a
// paste as pending; PasteInsideForget does nothing without one.
thread_local PasteInsideClip pasteClip{};
thread_local WORD currentCommandId = 0;
thread_local int16_t fillImageType = 0;

bool Header(int16_t buffer, BufHeader& h) noexcept
{
    // The copy into the struct relies on BufHeader filling no more than these 28 bytes, with its
    // fields in word order.
    WORD words[14];
    if (BufGetHeader(buffer, words) != 1) return false;
    std::memcpy(&h, words, sizeof(h));
    return true;
}

// A row that did not come although the walk had not ended: the block could
// not be made resident.
constexpr int16_t ERR_ROW_ACCESS = ERR_READ;

// Copies rows rows of bytes bytes from (srcRow, srcByte) to (dstRow, dstByte).
int16_t CopyRows(int16_t src, int16_t srcRow, size_t srcByte, int16_t dst, int16_t dstRow, size_t dstByte,
                 int16_t rows, size_t bytes, int16_t dstMode) noexcept
{
    // An empty area counts as success, so callers may pass a clipped size of zero without testing
    // for it.
    if (rows <= 0 || bytes == 0) return 1;
    StoreWaitCursor wait(StoreWaitCursor::BigLoop(size_t(rows), bytes));
    RowScope out(dst, dstRow, dstMode);
    if (out.Result() != 1) return out.Result();
    RowScope in(src, srcRow, ROW_READ);
    if (in.Result() != 1) return in.Result();
    for (int16_t r = 0; r < rows; ++r) {
        const std::span<BYTE> s = in.Next();
        const std::span<BYTE> d = out.Next();
        // The destination may hold part of the copy at this point, so a caller that created it has
        // to free it on an error.
        if (s.empty() || d.empty()) return ERR_ROW_ACCESS;
        // Callers work out their offsets from headers, so the range is tested against the real row
        // lengths on both sides before the memcpy.
        if (srcByte + bytes > s.size() || dstByte + bytes > d.size()) return ERR_INVALID_PARAMETER;
        std::memcpy(d.data() + dstByte, s.data() + srcByte, bytes);
    }
    in.End();
    // Closing the destination gives the result of the whole copy, so an error reported while
    // finishing its last rows reaches the caller.
    return out.End();
}

// Converts every row of src into a new buffer of bits per pixel with convert.
template <class Convert>
int16_t ConvertBuffer(int16_t src, int16_t freeSource, int16_t bits, Convert convert) noexcept
{
    BufHeader h;
    if (src <= 0) return ERR_BAD_INDEX;
    if (!Header(src, h)) return ERR_INVALID_PARAMETER;
    // The new buffer always has one plane and rows aligned to 4 bytes. Its rows can therefore
    // differ in length from the source's, which is why convert gets both spans and the width.
    const int16_t dst = BufCreate(bits, int16_t(h.width), int16_t(h.height), 1, 4, 0);
    if (dst < 1) return dst;
    int16_t result = 1;
    {
        // The cursors live in this inner block so that they are gone before either buffer is freed
        // below.
        StoreWaitCursor wait(StoreWaitCursor::BigLoop(h.height, h.width));
        RowScope in(src, 0, ROW_READ);
        RowScope out(dst, 0, ROW_WRITE);
        result = in.Result() != 1 ? in.Result() : out.Result();
        for (WORD r = 0; result == 1 && r < h.height; ++r) {
            const std::span<BYTE> s = in.Next();
            const std::span<BYTE> d = out.Next();
            if (s.empty() || d.empty()) {
                result = ERR_ROW_ACCESS;
                break;
            }
            convert(s, d, h.width);
        }
        if (result == 1) {
            in.End();
            result = out.End();
        }
    }
    // On failure the partly written new buffer is dropped, and src is kept even when freeSource is
    // set.
    if (result != 1) {
        BufFree(dst);
        return result;
    }
    // The source goes only once its pixels are safe in the new buffer.
    if (freeSource) BufFree(src);
    return dst;
}

}  // namespace

WORD& CurrentCommandId() noexcept { return currentCommandId; }
PasteInsideClip& PasteClip() noexcept { return pasteClip; }

void BufSetFillImageType(int16_t imageType) noexcept { fillImageType = imageType; }

// Types without a case of their own, the initial 0 among them, get 255, which is white in gray and
// RGB bytes.
BYTE BufFillValueForType(int16_t imageType) noexcept
{
    // White in the black-and-white, 16-colour and 8-colour palettes.
    switch (imageType) {
    case 4: return 1;
    case 5:
    case 7: return 15;
    case 6: return 7;
    default: return 255;
    }
}

// Copies raw bytes from the top left corner, as far as both buffers reach. Nothing is converted,
// so a copy between different pixel formats moves bytes, not colours.
int16_t BufCopy(int16_t dst, int16_t src) noexcept
{
    if (dst <= 0 || src <= 0) return ERR_BAD_INDEX;
    BufHeader d, s;
    if (!Header(dst, d) || !Header(src, s)) return ERR_INVALID_PARAMETER;
    if (dst == src) return 1;
    const int16_t rows = int16_t(std::min(d.height, s.height));
    const size_t bytes = std::min(d.rowBytes, s.rowBytes);
    // Rows the copy does not cover must survive a swap-file write-back.
    const bool covers = d.height <= s.height && d.rowBytes <= s.rowBytes;
    // With equal row lengths, 80 source rows into 100 destination rows leave covers false and
    // select ROW_READWRITE; 100 into 80 select ROW_WRITE.
    return CopyRows(src, 0, 0, dst, 0, 0, rows, bytes, covers ? ROW_WRITE : ROW_READWRITE);
}

int16_t BufFill(int16_t buffer, BYTE value) noexcept
{
    if (buffer <= 0) return ERR_BAD_INDEX;
    BufHeader h;
    if (!Header(buffer, h)) return ERR_INVALID_PARAMETER;
    StoreWaitCursor wait(StoreWaitCursor::BigLoop(h.height, h.rowBytes));
    RowScope out(buffer, 0, ROW_WRITE);
    if (out.Result() != 1) return out.Result();
    for (WORD r = 0; r < h.height; ++r) {
        const std::span<BYTE> d = out.Next();
        if (d.empty()) return ERR_ROW_ACCESS;
        // The value goes into the full span of the row, not just into width pixels.
        std::memset(d.data(), value, d.size());
    }
    return out.End();
}

// Copies the area at (left, top) of src to the top left corner of dst, or to a new buffer when dst
// is 0 or less. The result is the destination's index or an error, so the caller must take the
// index from it. The area may stick out of the source.
int16_t BufCopyRect(int16_t src, int16_t dst, int16_t left, int16_t top, int16_t width,
                    int16_t height) noexcept
{
    if (src <= 0) return ERR_BAD_INDEX;
    BufHeader s;
    if (!Header(src, s)) return ERR_INVALID_PARAMETER;
    const BYTE fill = BufFillValueForType(fillImageType);
    bool created = false;
    if (dst <= 0) {
        dst = BufCreate(int16_t(s.bitsPerPixel), width, height, int16_t(s.planes), 4, 0);
        if (dst < 1) return dst;
        created = true;
    }
    BufHeader d;
    if (!Header(dst, d)) return ERR_INVALID_PARAMETER;
    // Only a destination created here is freed on failure; a buffer the caller passed in stays the
    // caller's.
    auto fail = [&](int16_t code) noexcept {
        if (created) BufFree(dst);
        return code;
    };

    // Clipping is done in long because left + width can pass the int16_t range. With left -10,
    // width 50 and a source 100 wide, x0 is 0 and x1 is 40.
    const long x0 = std::max<long>(left, 0), y0 = std::max<long>(top, 0);
    const long x1 = std::min<long>(long(left) + width, s.width), y1 = std::min<long>(long(top) + height, s.height);
    if (x1 <= x0 || y1 <= y0) {
        const int16_t r = BufFill(dst, fill);
        return r == 1 ? dst : fail(r);
    }
    // One clipped side is enough to fill the whole destination; the copy then overwrites the part
    // that has pixels. An area fully inside the source skips this, so a larger existing
    // destination keeps what lies outside the area.
    if (x0 != left || y0 != top || x1 != long(left) + width || y1 != long(top) + height) {
        const int16_t r = BufFill(dst, fill);
        if (r != 1) return fail(r);
    }
    const size_t bpp = s.bitsPerPixel >> 3;
    // What was cut off at the top or left becomes an offset in the destination. For left -10 at 24
    // bits dstByte is 30, and the 40 remaining pixels land in columns 10 to 49.
    const long dstRow = top < 0 ? -long(top) : 0;
    const size_t dstByte = left < 0 ? size_t(-long(left)) * bpp : 0;
    // An existing destination can be smaller than the offset. Returning here also keeps the two
    // subtractions below from going under zero.
    if (dstRow >= d.height || dstByte >= d.rowBytes) return dst;
    const long rows = std::min<long>(y1 - y0, long(d.height) - dstRow);
    size_t bytes = size_t(x1 - x0) * bpp;
    bytes = std::min(bytes, size_t(d.rowBytes) - dstByte);
    const int16_t r = CopyRows(src, int16_t(y0), size_t(x0) * bpp, dst, int16_t(dstRow), dstByte,
                               int16_t(rows), bytes, ROW_READWRITE);
    return r == 1 ? dst : fail(r);
}

// Clips the rectangle against both buffers and copies what remains. One that misses either buffer
// returns 1, since pasting nothing is no error.
int16_t BufPasteRect(int16_t dst, int16_t dstX, int16_t dstY, int16_t src, int16_t srcX, int16_t srcY,
                     int16_t width, int16_t height) noexcept
{
    BufHeader d, s;
    if (!Header(dst, d) || !Header(src, s)) return ERR_INVALID_PARAMETER;
    if (dstX >= long(d.width) || dstY >= long(d.height) || srcX < 0 || srcY < 0 || srcX >= long(s.width) ||
        srcY >= long(s.height))
        return 1;
    long sx = srcX, sy = srcY, dx = dstX, dy = dstY;
    // The size is cut to the source before a negative dstX or dstY moves the source start. With a
    // source 60 wide, width 100 and dstX -20, w goes from 60 to 40 and sx from 0 to 20, so the
    // copy ends exactly at the source's edge.
    long w = std::min<long>(width, long(s.width) - sx);
    long h = std::min<long>(height, long(s.height) - sy);
    if (dx < 0) {
        sx -= dx;
        w += dx;
        dx = 0;
    }
    if (dy < 0) {
        sy -= dy;
        h += dy;
        dy = 0;
    }
    w = std::min<long>(w, long(d.width) - dx);
    h = std::min<long>(h, long(d.height) - dy);
    if (w <= 0 || h <= 0 || sx >= long(s.width) || sy >= long(s.height)) return 1;
    const size_t bpp = s.bitsPerPixel >> 3;
    size_t bytes = size_t(w) * bpp;
    bytes = std::min({bytes, size_t(d.rowBytes) - size_t(dx) * bpp, size_t(s.rowBytes) - size_t(sx) * bpp});
    return CopyRows(src, int16_t(sy), size_t(sx) * bpp, dst, int16_t(dy), size_t(dx) * bpp, int16_t(h), bytes,
                    ROW_READWRITE);
}

int16_t BufRgbToGray(int16_t src, int16_t freeSource) noexcept
{
    return ConvertBuffer(src, freeSource, 8, [](std::span<BYTE> s, std::span<BYTE> d, WORD width) noexcept {
        // The width keeps row padding out of the result, and the two span sizes keep the loop
        // inside both rows.
        const size_t n = std::min<size_t>({width, s.size() / 3, d.size()});
        // The weights add up to 100, so 255, 255, 255 stays 255. The bytes 200, 100, 50 give 12450
        // / 100 = 124, with the fraction dropped.
        for (size_t i = 0; i < n; ++i)
            d[i] = BYTE((30 * s[3 * i] + 59 * s[3 * i + 1] + 11 * s[3 * i + 2]) / 100);
    });
}

int16_t BufGrayToRgb(int16_t src, int16_t freeSource) noexcept
{
    return ConvertBuffer(src, freeSource, 24, [](std::span<BYTE> s, std::span<BYTE> d, WORD width) noexcept {
        const size_t n = std::min<size_t>({width, s.size(), d.size() / 3});
        RowGrayToRgb(d.data(), s.data(), WORD(n));
    });
}

// Kind 1 asks for a swap file and kind 2 for memory, where expanded memory counts as memory. A
// refusal or failure returns the old index with the old buffer kept, so callers recognise a move
// by a changed index. Without freeOld both buffers exist afterwards.
int16_t BufMoveStorage(int16_t buffer, int16_t kind, int16_t freeOld) noexcept
{
    if (buffer <= 0 || (kind != 1 && kind != 2)) return buffer;
    WORD small = 0, share = 0;
    BufHeader h;
    {
        // The fields are copied out under a guard that ends before BufCreate, which takes a new
        // slot in the same table.
        BufRecordGuard rec(Store().table, buffer);
        if (!rec) return buffer;
        h = rec->header;
        small = rec->smallFlag;
        share = rec->shareMark;
    }
    // A helper's row pointers must keep pointing at the pixels.
    if (small || share == SHARE_MARK) return buffer;
    const bool inMemory = h.storageKind == STORAGE_MEMORY || h.storageKind == STORAGE_EMS;
    if ((kind == 2 && inMemory) || (kind == 1 && !inMemory)) return buffer;
    const int16_t moved = BufCreate(int16_t(h.bitsPerPixel), int16_t(h.width), int16_t(h.height),
                                    int16_t(h.planes), int16_t(h.rowAlignment), int16_t(-kind));
    if (moved < 1) return buffer;
    int16_t copied = 0;
    {
        StoreWaitCursor wait;
        copied = BufCopy(moved, buffer);
    }
    if (copied != 1) {
        BufFree(moved);
        return buffer;
    }
    // A new record starts with modified at 0, so the value must be carried over before the old
    // buffer goes.
    if (h.modified) BufSetModified(moved, BI_MODIFIED, h.modified);
    if (freeOld) BufFree(buffer);
    return moved;
}

namespace {

// A buffer that BufMoveStorage can bring into memory: one in a swap file
// that no helper holds row pointers into.
bool MayMoveToMemory(int16_t buffer) noexcept
{
    // Without this test BufEnsureMemory would swap out one minimised document after another for a
    // buffer that BufMoveStorage refuses to move, such as one in expanded memory.
    BufRecordGuard rec(Store().table, buffer);
    return rec && rec->header.storageKind == STORAGE_SWAP && rec->shareMark != SHARE_MARK;
}

}  // namespace

// The caller must go on with the returned index, because with freeOld set a successful move frees
// the old one. An unchanged index means the buffer stayed where it was.
int16_t BufEnsureMemory(HWND window, int16_t buffer, int16_t freeOld) noexcept
{
    if (BufGetInfo(buffer, BI_STORAGE) == STORAGE_MEMORY) return buffer;
    StoreState& s = Store();
    s.swapCancelled = false;
    int16_t result = buffer;
    {
        StoreWaitCursor wait;
        StoreStatusMessage(STATUS_MEMORY_SWAPPING);
        result = BufMoveStorage(buffer, 2, freeOld);
        // While the move fails, minimised documents go to swap files one
        // after another to make room, until the user cancels the
        // working-directory dialog or no such document is left.
        const StoreShellPort& port = StorePort();
        HWND after{};
        // swapOutNextIconic stands last in the condition because it does the swapping: a
        // successful move or a cancel ends the loop before another document is touched. The
        // variable after outlives the rounds, so the port can keep its place in it.
        while (result == buffer && MayMoveToMemory(buffer) && !s.swapCancelled && port.swapOutNextIconic &&
               port.swapOutNextIconic(window, &after))
            result = BufMoveStorage(buffer, 2, freeOld);
        s.swapCancelled = false;
        StoreStatusMessage(STATUS_MEMORY_DISPLAY);
    }
    return result;
}

void PasteInsideReset() noexcept
{
    // The state is cleared first: freeing the mask asks PasteInsideForget again.
    PasteInsideClip old = pasteClip;
    pasteClip = PasteInsideClip{};
    // The cursor works on the mask's rows, so it is ended before the mask is freed.
    if (old.rowState == 2) RowEnd(&old.maskCursor);
    if (old.clipMask > 0) BufFree(old.clipMask);
}

int16_t PasteInsideForget(int16_t buffer) noexcept
{
    // During CMD_UNDO a freed buffer leaves the pending paste alone. Otherwise freeing the pasted
    // buffer, the target or the mask ends the paste, which would else keep an index whose buffer
    // is gone.
    if (currentCommandId == CMD_UNDO || buffer <= 0 || pasteClip.clipMask <= 0) return 0;
    if (buffer != pasteClip.pastedBuffer && buffer != pasteClip.targetImage && buffer != pasteClip.clipMask)
        return 0;
    PasteInsideReset();
    return 1;
}

}  // namespace fotrel
