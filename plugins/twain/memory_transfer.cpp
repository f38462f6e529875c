// FRTWAIN's buffered memory transfers: strips of interleaved rows into a
// new editor image, and planar 8-8-8 images plane by plane, through the
// editor's rows or straight into its swap file.
#include <algorithm>
#include <cstring>

#include "gdi/gdi.h"
#include "kernel/memory.h"
#include "twain_internal.h"

namespace frtwain {

using namespace plugcommon;
using namespace fotrel;

namespace {

// The editor's rows of one cursor: its table, else one request a row.
struct EditorRows {
    HWND editor;
    WORD cursor;
    BYTE** table;
    int32_t height;
};

// TwainPlaceStrip reaches the rows through this callback. A null result, as for a row outside 0 to
// height - 1, makes it end with Finish and no text, so the rows placed before are kept.
BYTE* EditorRow(void* context, int32_t y) noexcept
{
    auto* r = static_cast<EditorRows*>(context);
    if (y < 0 || y >= r->height) return nullptr;
    return r->table ? r->table[y] : HostReqRowAt(r->editor, r->cursor, int16_t(y));
}

// What a transfer holds while it runs; everything goes however it ends.
class TransferScope {
public:
    TransferScope(HWND editor) noexcept : editor_(editor) {}
    ~TransferScope()
    {
        // The cursor is ended before its image is discarded. Both ids are 0 until they are
        // obtained, and Finished keeps a delivered image from being dropped here.
        if (rows_.cursor) HostReqRowsEnd(editor_, rows_.cursor);
        if (image_ && !finished_) HostReqDiscardImage(editor_, image_);
        if (work_) {
            if (workBytes_) GlobalUnlock(work_);
            GlobalFree(work_);
        }
        TwainFreeBuffer(buffer_);
    }
    TransferScope(const TransferScope&) = delete;
    TransferScope& operator=(const TransferScope&) = delete;

    // The setup and the two buffers: false after the box the failure shows.
    bool Buffers(bool planar, int32_t width) noexcept
    {
        TW_SETUPMEMXFER setup{};
        if (TwainToSource(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup) != TWRC_SUCCESS) {
            TwainReportError(TWERR_MEMORY_SETUP);
            return false;
        }
        if (!TwainAllocBuffer(setup, !planar, &buffer_)) {
            TwainMessage(IDS_XFER_FAILED);
            return false;
        }
        // TwainPlaceStrip clears up to 8 bytes behind each row it copies here, which the 10 spare
        // bytes cover. An interleaved row of 1000 pixels gets 3010 bytes; a planar one needs a
        // byte a pixel, but the buffer is never below 32778 bytes.
        workSize_ = planar ? size_t(std::max<int32_t>(32768, width)) + 10 : size_t(width) * 3 + 10;
        work_ = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, DWORD(workSize_));
        workBytes_ = work_ ? static_cast<BYTE*>(GlobalLock(work_)) : nullptr;
        if (!workBytes_) {
            TwainMessage(IDS_NO_MEMORY);
            return false;
        }
        return true;
    }
    // The image and its rows: false after the box.
    bool Image(int16_t bits, int32_t width, int32_t height) noexcept
    {
        image_ = HostReqCreateImage(editor_, bits, int16_t(width), int16_t(height));
        if (image_ < 0) {
            // Back to 0, or the destructor would discard an image that was never created.
            image_ = 0;
            TwainMessage(IDS_XFER_FAILED);
            return false;
        }
        return OpenRows(height);
    }
    // Makes the 24-bit image without a cursor, because the swap file route does not go through the
    // editor's rows; TwainPlanarTransfer calls OpenRows itself on the other route.
    bool CreateOnly(int32_t width, int32_t height) noexcept
    {
        image_ = HostReqCreateImage(editor_, 24, int16_t(width), int16_t(height));
        if (image_ < 0) {
            image_ = 0;
            TwainMessage(IDS_XFER_FAILED);
            return false;
        }
        return true;
    }
    bool OpenRows(int32_t height) noexcept
    {
        rows_ = EditorRows{editor_, HostReqRowsBegin(editor_, image_, 0), nullptr, height};
        if (!rows_.cursor) {
            TwainMessage(IDS_XFER_FAILED);
            return false;
        }
        rows_.table = HostReqRowTable(editor_, image_, rows_.cursor);
        return true;
    }
    // Clearing the cursor keeps the destructor from ending it a second time.
    void CloseRows() noexcept
    {
        if (rows_.cursor) HostReqRowsEnd(editor_, rows_.cursor);
        rows_.cursor = 0;
    }
    // The image goes to the editor (or is its own concern from here on).
    void Finished() noexcept { finished_ = true; }

    // The target points into this scope, at rows_ and the work buffer, so it must not outlive it,
    // and Buffers must have succeeded first. Plane -1 means interleaved pixels; 0 to 2 name the
    // byte of each 3-byte pixel that a strip fills.
    StripTarget Target(const TW_IMAGEINFO& info, int16_t bytesPerPixel, int plane) noexcept
    {
        StripTarget t{};
        t.width = info.ImageWidth;
        t.height = info.ImageLength;
        t.bytesPerPixel = bytesPerPixel;
        t.plane = plane;
        t.flavor = Twain().pixelFlavor;
        t.row = EditorRow;
        t.context = &rows_;
        t.work = workBytes_;
        t.workSize = workSize_;
        return t;
    }
    int16_t ImageId() const noexcept { return image_; }
    const TransferBuffer& Buffer() const noexcept { return buffer_; }

private:
    HWND editor_;
    TransferBuffer buffer_{};
    HGLOBAL work_{};
    BYTE* workBytes_ = nullptr;
    size_t workSize_ = 0;
    int16_t image_ = 0;
    EditorRows rows_{};
    bool finished_ = false;
};

// The difference shows in planar transfers: Done moves on to the next plane, Finish skips the
// remaining ones but still delivers the image, Discard drops it.
enum class StripsEnd : int16_t { Done, Finish, Discard };

// Fetches strips into the target until the source says the image (or the
// plane) is done: Done, Finish (take what has arrived) or Discard.
StripsEnd FetchStrips(const TransferBuffer& buffer, StripTarget& target, const TW_IMAGEINFO& info) noexcept
{
    // A source that never ends an image cannot keep the transfer going:
    // no image needs more strips than it has pixels.
    const uint64_t limit = uint64_t(target.width) * uint64_t(target.height) + 1;
    for (uint64_t n = 0; n < limit; ++n) {
        // Cleared each time, so no field of the last strip is mistaken for this one's. The same
        // buffer is filled again, so a strip has to be placed before the next is fetched.
        TW_IMAGEMEMXFER strip{};
        strip.Memory = TW_MEMORY{TWMF_APPOWNS | TWMF_POINTER, buffer.size, buffer.memory};
        const TW_UINT16 rc = TwainToSource(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &strip);
        if (rc == TWRC_FAILURE) {
            TwainMessage(IDS_XFER_FAILED);
            return StripsEnd::Discard;
        }
        if (rc != TWRC_SUCCESS && rc != TWRC_XFERDONE) return StripsEnd::Discard;
        const StripOutcome out =
            TwainPlaceStrip(target, info, strip, std::span<const BYTE>(buffer.memory, buffer.size));
        if (out.warning) TwainMessage(out.warning);
        if (out.message) TwainMessage(out.message);
        if (out.action == StripAction::Discard) return StripsEnd::Discard;
        if (out.action == StripAction::Finish) return StripsEnd::Finish;
        // Tested after placing, since the strip that comes with TWRC_XFERDONE carries image data
        // too.
        if (rc == TWRC_XFERDONE) return StripsEnd::Done;
    }
    TwainMessage(IDS_STRIP_RANGE);
    return StripsEnd::Finish;
}

}  // namespace

int16_t TwainMemoryTransfer(HWND editor, const TW_IMAGEINFO& info) noexcept
{
    EditorKind kind{};
    if (!TwainEditorKind(info, &kind)) return 0;
    TransferScope scope(editor);
    if (!scope.Buffers(false, info.ImageWidth)) return 0;
    if (!scope.Image(kind.bits, info.ImageWidth, info.ImageLength)) return 0;
    // The pixel size must match the bits the image was created with, as it turns a strip's XOffset
    // into bytes: offset 10 begins at byte 30 of a 24-bit row and at byte 10 otherwise.
    StripTarget target = scope.Target(info, kind.bits == 24 ? 3 : 1, -1);
    if (FetchStrips(scope.Buffer(), target, info) == StripsEnd::Discard) return 0;
    const HPALETTE stock = HPALETTE(GetStockObject(DEFAULT_PALETTE).value);
    const HPALETTE palette = info.PixelType == TWPT_PALETTE ? TwainGetPalette() : HPALETTE{};
    scope.CloseRows();
    // Set before the call, since from there on the image is the editor's and the scope must not
    // discard it.
    scope.Finished();
    HostReqFinishImage(editor, scope.ImageId(), info.XResolution.Whole,
                       MAKELONG(WORD(palette), kind.imageType));
    // Deleted only after the editor has received the handle in the call above; the stock palette
    // belongs to the system and must stay.
    if (palette && palette != stock) DeleteObject(palette);
    return 1;
}

int16_t TwainPlanarTransfer(HWND editor, const TW_IMAGEINFO& info) noexcept
{
    TransferScope scope(editor);
    if (!scope.Buffers(true, info.ImageWidth)) return 0;
    if (!scope.CreateOnly(info.ImageWidth, info.ImageLength)) return 0;
    const HGLOBAL description = HostReqGetImageDesc(editor, scope.ImageId());
    WORD storage = 0;
    if (description && GlobalSize(description) >= IMAGE_DESC_BYTES) {
        GlobalLockGuard lock(description);
        const BYTE* d = static_cast<const BYTE*>(lock.Get());
        if (d) storage = WORD(d[2 * DESC_STORAGE_KIND] | d[2 * DESC_STORAGE_KIND + 1] << 8);
    }
    if (description && storage == DESC_STORAGE_SWAP) {
        const TransferBuffer& b = scope.Buffer();
        const int16_t r = TwainPlanarToSwapFile(editor, description, info, b.memory, b.size);
        GlobalFree(description);
        // An abort returns 1 like a delivered image, yet Finished has not run, so the scope still
        // discards what was written.
        if (r == PLANAR_ABORTED) return 1;
        if (r != 1) return 0;
        scope.Finished();
        HostReqFinishPlanar(editor, scope.ImageId(), info.XResolution.Whole, MAKELONG(0, IMAGE_RGB));
        return 1;
    }
    if (description) GlobalFree(description);
    if (!scope.OpenRows(info.ImageLength)) return 0;
    // One target serves all three planes, so the warning about too many columns appears at most
    // once an image. Each pass fills every third byte: pixel 5 of plane 1 goes to byte 16 of its
    // row.
    StripTarget target = scope.Target(info, 3, 0);
    for (int plane = 0; plane < 3; ++plane) {
        target.plane = plane;
        const StripsEnd end = FetchStrips(scope.Buffer(), target, info);
        if (end == StripsEnd::Discard) return 0;
        if (end == StripsEnd::Finish) break;
    }
    scope.CloseRows();
    scope.Finished();
    HostReqFinishImage(editor, scope.ImageId(), info.XResolution.Whole, MAKELONG(0, IMAGE_RGB));
    return 1;
}

}  // namespace frtwain
