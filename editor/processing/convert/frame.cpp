// The working image a whole-image conversion reads (the floating selection
// composited into a copy), the kernel frame around every conversion, and
// the gray weights.
#include "frame_internal.h"

namespace fotrel {

namespace {

// Points the document's image, and its paste control's image reference, at buffer.
void PointImage(int16_t doc, int16_t buffer, int16_t previous) noexcept
{
    DocScope d(doc);
    if (!d) return;
    d->image = buffer;
    if (d->pasteControl) {
        // The size is tested before ownerImage is read, because a smaller block does not hold that
        // field. A reference that does not equal previous is left alone.
        if (auto* pc = static_cast<PasteControl*>(GlobalLock(d->pasteControl))) {
            if (GlobalSize(d->pasteControl) >= sizeof(PasteControl) && pc->ownerImage == previous)
                pc->ownerImage = buffer;
            GlobalUnlock(d->pasteControl);
        }
    }
}

}  // namespace

// Returns 1 when *buffer is a clone the caller must free, 0 when it is the document's own image,
// which must not be freed, or a negative error.
int16_t DocWorkingImage(int16_t doc, int16_t* buffer) noexcept
{
    if (!buffer) return ERR_INVALID_PARAMETER;
    *buffer = 0;
    if (CheckMemory(0) != 1) return ERR_NO_MEMORY;
    DocRecord r{};
    {
        DocScope d(doc);
        if (!d) return ERR_INVALID_PARAMETER;
        // Copying the record lets this document scope end before PointImage opens its own on the
        // same document.
        r = *d.Get();
    }
    if (r.floating <= 0 || r.mask <= 0) {
        *buffer = r.image;
        return 0;
    }
    const int16_t clone = BufClone(r.image, BUF_ANY);
    if (clone < 1) return clone < 0 ? clone : int16_t(ERR_NO_MEMORY);
    // SelComposeBegin is given the document, not a buffer, so the document names the clone while
    // the rows are composed. No path may return between this call and the one that puts r.image
    // back.
    PointImage(doc, clone, r.image);
    // Compositing writes the floating pixels into the clone's rows.
    int16_t y = r.selY, h = r.selHeight;
    // Rows above the image are cut off: selY -3 with height 10 becomes row 0 with height 7. A
    // selection wholly above composes nothing.
    if (y < 0) {
        h = int16_t(h + y);
        y = 0;
    }
    const int16_t imageHeight = BufGetInfo(clone, BI_HEIGHT);
    if (h > 0 && y < imageHeight) {
        RowScope rows(clone, y, ROW_READWRITE);
        ComposeState state{};
        const bool composing = SelComposeBegin(doc, y, ROW_READ, &state) == 1;
        if (rows.Result() == 1 && composing) {
            for (int16_t k = 0; k < h && y + k < imageHeight; ++k) {
                const std::span<BYTE> row = rows.Next();
                if (row.empty() || SelComposeRow(&state, row.data()) == 0) break;
            }
        }
        if (composing) SelComposeEnd(&state);
        rows.End();
    }
    PointImage(doc, r.image, clone);
    *buffer = clone;
    return 1;
}

// Fills 768 bytes, one 256-entry table per channel. The factors 76, 150 and 29 add up to 255, so
// three lookups sum to at most 255: value 128 gives 38 + 75 + 15 = 128.
void BuildGrayWeights(BYTE* weights) noexcept
{
    if (!weights) return;
    for (int i = 0; i < 256; ++i) {
        weights[i] = BYTE((76 * i + 127) / 255);
        weights[256 + i] = BYTE((150 * i + 127) / 255);
        weights[512 + i] = BYTE((29 * i + 127) / 255);
    }
}

namespace convert_detail {

int16_t FrameOpen(int16_t doc, KernelFrame& f) noexcept
{
    f = KernelFrame{};
    f.source = doc;
    {
        DocScope d(doc);
        if (!d) return ERR_INVALID_PARAMETER;
        f.xResolution = d->xResolution;
        f.yResolution = d->yResolution;
        f.sourcePalette = d->palette;
    }
    const int16_t r = DocWorkingImage(doc, &f.work);
    if (r < 0) return r;
    // Stored before the size is read, so that FrameClose frees the clone even when BufGetDims
    // fails.
    f.workCopy = r;
    WORD w = 0, h = 0, bpp = 0;
    const int16_t dims = BufGetDims(f.work, &w, &h, &bpp);
    if (dims < 0) return dims;
    f.width = w;
    f.height = h;
    f.bytesPerPixel = bpp;
    return 1;
}

int16_t FrameNewDoc(KernelFrame& f, WORD rawType, int16_t bits, WORD width, WORD height, int16_t alignment,
                    int16_t xResolution, int16_t yResolution) noexcept
{
    DocRecord header{};
    header.xResolution = xResolution;
    header.yResolution = yResolution;
    header.fileFormat = 1;
    header.compression = 1;
    header.imageType = rawType;
    const int16_t doc = DocNew(&header, bits, int16_t(width), int16_t(height), 1, alignment, BUF_ANY);
    if (doc < 1) return doc < 0 ? doc : int16_t(ERR_NO_MEMORY);
    f.newDoc = doc;
    DocScope d(doc);
    f.newImage = d ? d->image : 0;
    return 1;
}

// Must follow FrameOpen whatever the result was. It takes the palette over in each case: stored in
// an indexed document, otherwise deleted.
int16_t FrameClose(KernelFrame& f, int16_t result, HPALETTE palette, WORD subtype) noexcept
{
    if (f.workCopy == 1 && f.work > 0) BufFree(f.work);
    f.workCopy = 0;
    if (result < 0) {
        if (f.newDoc > 0) DocFree(f.newDoc);
        if (palette) DeleteObject(palette);
        f.newDoc = 0;
        return result;
    }
    if (f.newImage > 0) BufSetModified(f.newImage, BI_MODIFIED, 1);
    DocScope d(f.newDoc);
    if (d && d->imageType == IMAGE_INDEXED) {
        d->palette = palette;
        d->subtype = subtype;
    } else if (palette) {
        DeleteObject(palette);
    }
    return f.newDoc;
}

}  // namespace convert_detail

}  // namespace fotrel
