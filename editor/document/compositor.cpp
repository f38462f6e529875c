// The floating-selection compositor: paste settings, the clipped geometry of
// a pass, row fetching, the per-pixel composite modes, the Paste Into clip
// as the compositor consults it, and the mask-row iterator of the paint tools.
#include <algorithm>
#include <cstring>

#include "document.h"
#include "editor/processing/colour/colour.h"
#include "kernel/memory.h"
#include "kernel/task_hooks.h"

namespace fotrel {

namespace {

// One set per thread, shared by every pass on it. SelComposeBegin fills the settings and both
// exclusion flags, so starting a pass on another document replaces what an unfinished pass would
// read.
struct ComposeGlobals {
    PasteControl live;
    bool sourceExclusion, destinationExclusion;
    TonePreview preview;
    StitchBlend stitch;
    // Points into the row held by the clip's mask cursor and is not owned here. It must be cleared
    // when that cursor is closed.
    BYTE* clipRow;          // the Paste Into clip's current mask row
    WORD clipRowBytes;
};
thread_local ComposeGlobals g{};

// All zero bytes are not usable settings, since the opacity would be 0, so the defaults are put in
// after clearing.
void ComposeReset() noexcept
{
    g = ComposeGlobals{};
    PasteCtlDefaults(g.live);
}
const DesktopResetHookRegistration resetCompose(ComposeReset, HOOK_ORDER_MEMORY - 1);

bool AnySet(const BYTE (&table)[256]) noexcept
{
    return std::any_of(std::begin(table), std::end(table), [](BYTE b) { return b != 0; });
}

// The weights add up to 100, so white stays 255 and the result fits a byte. The colour (200, 100,
// 50) gives (6000 + 5900 + 550) / 100 = 124.
inline WORD Luminance(const BYTE* p) noexcept { return WORD((30u * p[0] + 59u * p[1] + 11u * p[2]) / 100u); }

// The table has one entry of flag bits per value 0 to 255. A one-byte pixel is excluded by any
// flag in its entry. A colour pixel needs all three channels flagged when byChannel is set, and
// otherwise the luminance flag at its own luminance.
inline bool Excluded(const BYTE* table, const BYTE* p, WORD bpp, bool byChannel) noexcept
{
    if (bpp != 3) return table[p[0]] != 0;
    if (byChannel)
        return (table[p[0]] & EXCLUDE_RED) && (table[p[1]] & EXCLUDE_GREEN) && (table[p[2]] & EXCLUDE_BLUE);
    return table[Luminance(p)] & EXCLUDE_LUMINANCE;
}

inline WORD ValueOf(const BYTE* p, WORD bpp) noexcept { return bpp == 3 ? Luminance(p) : p[0]; }

// The pixel that modes 3-5 blend: the destination in HSB with the floating
// pixel's hue, hue and saturation, or brightness.
void HsbMix(int16_t mode, const BYTE* f, const BYTE* d, WORD bpp, BYTE* out) noexcept
{
    // A one-byte pixel is treated as a gray with three equal channels, and on the way out only the
    // first byte is copied back.
    const BYTE fr = f[0], fg = bpp == 3 ? f[1] : f[0], fb = bpp == 3 ? f[2] : f[0];
    const BYTE dr = d[0], dg = bpp == 3 ? d[1] : d[0], db = bpp == 3 ? d[2] : d[0];
    HsbColor fh{}, dh{};
    ColorRgbToHsb(fr, fg, fb, &fh);
    ColorRgbToHsb(dr, dg, db, &dh);
    if (mode == COMPOSE_HUE || mode == COMPOSE_HUE_SATURATION) dh.hue = fh.hue;
    if (mode == COMPOSE_HUE_SATURATION) dh.saturation = fh.saturation;
    if (mode == COMPOSE_BRIGHTNESS) dh.brightness = fh.brightness;
    BYTE rgb[3];
    ColorHsbToRgb(dh, &rgb[0], &rgb[1], &rgb[2]);
    std::memcpy(out, rgb, bpp);
}

// Blends a source pixel over the destination with weight m (0..255).
inline void Blend(const BYTE* s, BYTE* d, WORD bpp, WORD m, const bool* enabled) noexcept
{
    const WORD n = WORD(255 - m);
    for (WORD c = 0; c < bpp; ++c) {
        if (enabled && !enabled[c]) continue;
        // The shift divides by 256, not 255, so full weight is copied directly; 255 * 255 >> 8
        // would give 254. With source 200, destination 100 and m 128, the result is (25600 +
        // 12700) >> 8 = 149.
        d[c] = m == 255 ? s[c] : BYTE((s[c] * m + d[c] * n) >> 8);
    }
}

// The common case: normal mode, full opacity, nothing excluded, no clip.
void ComposeNormal(const BYTE* f, const BYTE* mask, BYTE* d, WORD width, WORD bpp) noexcept
{
    if (bpp == 3) {
        for (WORD i = 0; i < width; ++i, f += 3, d += 3) {
            const WORD m = mask[i];
            if (m == 255) {
                d[0] = f[0], d[1] = f[1], d[2] = f[2];
            } else if (m != 0) {
                const WORD n = WORD(255 - m);
                d[0] = BYTE((f[0] * m + d[0] * n) >> 8);
                d[1] = BYTE((f[1] * m + d[1] * n) >> 8);
                d[2] = BYTE((f[2] * m + d[2] * n) >> 8);
            }
        }
        return;
    }
    for (WORD i = 0; i < width; ++i) {
        const WORD m = mask[i];
        if (m == 255) d[i] = f[i];
        else if (m != 0) d[i] = BYTE((f[i] * m + d[i] * (255 - m)) >> 8);
    }
}

// Mixes the whole row evenly and takes no mask. Transparency 0 copies the floating row. At 50, k
// is 127, so floating 200 over destination 100 gives (200 * 128 + 100 * 127) >> 8 = 149.
void ComposeStitched(const StitchBlend& stitch, const BYTE* f, BYTE* d, size_t bytes) noexcept
{
    const WORD t = std::min<WORD>(stitch.transparency, 100);
    if (t == 0) {
        std::memcpy(d, f, bytes);
        return;
    }
    const WORD k = WORD(t * 255u / 100u);
    for (size_t i = 0; i < bytes; ++i) d[i] = BYTE((f[i] * (255u - k) + d[i] * k) >> 8);
}

void MapRow(const TonePreview& p, BYTE* row, size_t pixels, WORD bpp) noexcept
{
    if (bpp == 3) {
        for (size_t i = 0; i < pixels; ++i, row += 3) {
            row[0] = p.red[row[0]];
            row[1] = p.green[row[1]];
            row[2] = p.blue[row[2]];
        }
    } else {
        for (size_t i = 0; i < pixels; ++i) row[i] = p.gray[row[i]];
    }
}

// A copy of the record's fields, taken so that the record need not stay locked during a pass. The
// buffer numbers and the settings handle still belong to the document.
struct DocBuffers {
    int16_t image, floating, mask;
    int16_t x, y, width, height;
    WORD imageType;
    HGLOBAL pasteControl;       // the stored paste settings
};

// Leaves out as it was when there is no record. PasteCtlLoad relies on this: its zeroed copy has
// no settings block, so the defaults are loaded.
bool ReadDoc(int16_t doc, DocBuffers& out) noexcept
{
    DocScope d(doc);
    if (!d) return false;
    out = {d->image, d->floating, d->mask, d->selX, d->selY, d->selWidth, d->selHeight, d->imageType,
           d->pasteControl};
    return true;
}

struct Dims {
    WORD width, height, bits;
};
bool DimsOf(int16_t buffer, Dims& out) noexcept
{
    if (buffer <= 0) return false;
    BufHeader h;
    if (BufGetHeader(buffer, reinterpret_cast<WORD*>(&h)) != 1) return false;
    out = {h.width, h.height, h.bitsPerPixel};
    return true;
}

// The live tone preview shows in the rows of its own document; paletted
// images are never previewed through it.
bool PreviewApplies(int16_t doc, WORD imageType) noexcept
{
    return g.preview.document == doc && doc > 0 && imageType != IMAGE_INDEXED;
}

// Fills the clipped geometry of a pass over the selection rectangle. second
// is the buffer fetched beside the mask (the floating pixels, or the paint
// tools' extra buffer); it must match the image's pixel size when present.
// The document's buffers come from the caller's one read of its record
// (known false when there is no record).
int16_t BeginPass(int16_t doc, bool known, const DocBuffers& b, int16_t firstRow, int16_t mode, int16_t second,
                  bool secondRequired, ComposeState* s) noexcept
{
    if (!s) return 0;
    *s = ComposeState{};
    s->status = ComposeStatus::Nothing;
    s->document = doc;
    if (!known) return 0;
    if (b.imageType != IMAGE_RGB && b.imageType != IMAGE_GRAY && b.imageType != IMAGE_INDEXED &&
        b.imageType != IMAGE_SCAN_ROW)
        return 0;
    Dims image{};
    if (!DimsOf(b.image, image)) return 0;
    s->imageType = int16_t(b.imageType);
    s->bytesPerPixel = WORD(image.bits >= 24 ? 3 : 1);
    s->imageWidth = image.width;
    s->image = b.image;
    // Set before the mask and floating buffer are checked, together with the image's width and
    // pixel size. SelComposeRow needs these to show the tone preview on a document that has no
    // selection.
    s->preview = PreviewApplies(doc, b.imageType);
    if (firstRow < 0) firstRow = 0;
    if (b.mask <= 0 || (secondRequired && second <= 0)) return 0;

    // Both sources must cover what the rectangle asks of them.
    Dims mask{}, other{};
    if (!DimsOf(b.mask, mask) || mask.bits != 8) return 0;
    int32_t srcWidth = mask.width, srcHeight = mask.height;
    if (second > 0) {
        if (!DimsOf(second, other) || other.bits != image.bits) return 0;
        srcWidth = std::min<int32_t>(srcWidth, other.width);
        srcHeight = std::min<int32_t>(srcHeight, other.height);
    }
    srcWidth = std::min<int32_t>(srcWidth, b.width);
    srcHeight = std::min<int32_t>(srcHeight, b.height);

    const int32_t xStart = std::max<int32_t>(b.x, 0), yStart = std::max<int32_t>(b.y, 0);
    // The part of the selection left of or above the image is skipped in the sources. With x =
    // -10, a 50-pixel selection and a 100-pixel image, reading starts at source pixel 10 and 40
    // pixels remain.
    const int32_t xOffset = b.x < 0 ? -int32_t(b.x) : 0, yOffset = b.y < 0 ? -int32_t(b.y) : 0;
    const int32_t width = std::min<int32_t>(srcWidth - xOffset, int32_t(image.width) - xStart);
    const int32_t height = std::min<int32_t>(srcHeight - yOffset, int32_t(image.height) - yStart);
    if (width <= 0 || height <= 0) return 0;
    if (firstRow >= image.height || firstRow >= yStart + height) return 0;

    s->floating = second;
    s->mask = b.mask;
    s->mode = mode;
    s->xStart = int16_t(xStart), s->yStart = int16_t(yStart);
    s->width = int16_t(width), s->height = int16_t(height);
    s->sourceXOffset = int16_t(xOffset);
    // Image row to source row: a pass from row 5 over a selection at y = -3 starts at source row
    // 8. If the selection begins further down, it starts at 0 and FetchRows counts through the
    // rows above.
    s->firstSourceRow = int16_t(std::max<int32_t>(int32_t(firstRow) - b.y, 0));
    s->row = firstRow;
    s->status = ComposeStatus::Ready;
    return 1;
}

// Clears the flags after closing, so a second call finds nothing open. FetchRows uses it when the
// mask cannot be opened, and both End functions use it at the end of a pass.
void ClosePass(ComposeState* s) noexcept
{
    if (s->floatingOpen) RowEnd(&s->floatingCursor);
    if (s->maskOpen) RowEnd(&s->maskCursor);
    s->floatingOpen = s->maskOpen = false;
}

// The next pair of rows: 1 with both rows, 0 above the rectangle (the row
// counter still advances) and at the end.
int16_t FetchRows(ComposeState* s, int16_t secondMode, BYTE** second, BYTE** maskRow) noexcept
{
    if (second) *second = nullptr;
    if (maskRow) *maskRow = nullptr;
    if (!s || s->status != ComposeStatus::Ready) return 0;
    // The caller asks once per image row. Counting here keeps row in step with the image until the
    // rectangle begins.
    if (s->row < s->yStart) {
        ++s->row;
        return 0;
    }
    if (s->row >= s->yStart + s->height) {
        s->status = ComposeStatus::Finished;
        return 0;
    }
    // The cursors are opened on the first row that needs them, the second buffer before the mask.
    // If the mask then fails, ClosePass releases the cursor already opened.
    if (!s->maskOpen) {
        if (s->floating > 0) {
            if (RowBegin(s->floating, s->firstSourceRow, secondMode, &s->floatingCursor) != 1) {
                s->status = ComposeStatus::Finished;
                return 0;
            }
            s->floatingOpen = true;
        }
        if (RowBegin(s->mask, s->firstSourceRow, s->mode, &s->maskCursor) != 1) {
            ClosePass(s);
            s->status = ComposeStatus::Finished;
            return 0;
        }
        s->maskOpen = true;
    }
    BYTE* m = RowNext(&s->maskCursor);
    BYTE* f = s->floatingOpen ? RowNext(&s->floatingCursor) : nullptr;
    // A failed read ends the pass but leaves the cursors open; the End function closes them.
    if (!m || (s->floatingOpen && !f)) {
        s->status = ComposeStatus::Finished;
        return 0;
    }
    ++s->row;
    // The mask has one byte per pixel and the other row has bytesPerPixel. With ten pixels cut off
    // on the left of an RGB selection, the offsets are 10 and 30 bytes.
    if (maskRow) *maskRow = m + s->sourceXOffset;
    if (second) *second = f ? f + size_t(s->sourceXOffset) * s->bytesPerPixel : nullptr;
    return 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Paste settings

void PasteCtlDefaults(PasteControl& c) noexcept
{
    c = PasteControl{};
    c.mode = COMPOSE_NORMAL;
    c.opacity = 100;
    c.redEnable = c.greenEnable = c.blueEnable = 1;
}

void PasteCtlReset() noexcept { PasteCtlDefaults(g.live); }

PasteControl& PasteCtlLive() noexcept { return g.live; }
TonePreview& ComposePreview() noexcept { return g.preview; }
StitchBlend& ComposeStitch() noexcept { return g.stitch; }

namespace {

// The live settings from a document's stored ones (b read from its record).
void LoadPasteControl(const DocBuffers& b) noexcept
{
    const HGLOBAL block = b.pasteControl;
    PasteCtlReset();
    if (!block || GlobalSize(block) < sizeof(PasteControl)) return;
    GlobalLockGuard lock(block);
    PasteControl* stored = lock.As<PasteControl>();
    if (!stored) return;
    // A block marked by PasteCtlMarkStale takes the present floating buffer as its owner. This is
    // written into the stored block, so later loads compare with that number.
    if (stored->ownerFloating == PASTE_OWNER_ADOPT) stored->ownerFloating = b.floating;
    if (stored->ownerFloating == b.floating && stored->ownerImage == b.image) g.live = *stored;
}

}  // namespace

int16_t PasteCtlLoad(HWND window, int16_t doc) noexcept
{
    if (window) doc = ViewGetDoc(window);
    DocBuffers b{};
    ReadDoc(doc, b);
    LoadPasteControl(b);
    return 1;
}

// Used when a document's buffers may have got new numbers, as in DocSwapOut. Without it the stored
// owners would no longer match and the next load would fall back to the defaults.
int16_t PasteCtlMarkStale(int16_t doc) noexcept
{
    HGLOBAL block{};
    int16_t image = 0;
    {
        DocScope d(doc);
        if (!d) return 0;
        block = d->pasteControl;
        image = d->image;
    }
    if (!block || GlobalSize(block) < sizeof(PasteControl)) return 0;
    GlobalLockGuard lock(block);
    PasteControl* stored = lock.As<PasteControl>();
    if (!stored) return 0;
    stored->ownerImage = image;
    stored->ownerFloating = PASTE_OWNER_ADOPT;
    return 1;
}

// ---------------------------------------------------------------------------
// The Paste Into clip

int16_t PasteClipRow(int16_t targetImage, int16_t pastedBuffer, int16_t row) noexcept
{
    PasteInsideClip& c = PasteClip();
    if (c.clipMask <= 0 || c.targetImage != targetImage || c.pastedBuffer != pastedBuffer) return 0;
    const bool inside = row >= 0 && int32_t(row) >= c.y && int32_t(row) < int32_t(c.y) + c.height;
    // Leaving the clip closes the cursor and drops the row pointer with it. SelComposeEnd passes
    // row -1, which is outside any clip, to bring this about.
    if (c.rowState == 2 && !inside) {
        RowEnd(&c.maskCursor);
        c.rowState = 1;
        g.clipRow = nullptr;
        return 1;
    }
    if (!inside) {
        c.rowState = 1;
        return 1;
    }
    const int16_t maskRow = int16_t(row - c.y);
    if (c.rowState != 2) {
        const int16_t r = RowBegin(c.clipMask, maskRow, ROW_READ, &c.maskCursor);
        if (r != 1) return r < 0 ? r : int16_t(ERR_INVALID_PARAMETER);
        c.rowState = 2;
    }
    g.clipRow = RowSeek(&c.maskCursor, maskRow);
    g.clipRowBytes = c.maskCursor.rowBytes;
    return 1;
}

// Returns 1 where the pixel must be left alone and 0 where it may be painted. Outside the clip's
// rows or columns everything is blocked; inside, a mask value above 126 lets the pixel through.
int16_t PasteClipColumn(int16_t column) noexcept
{
    const PasteInsideClip& c = PasteClip();
    if (c.rowState != 2 || !g.clipRow) return 1;
    const int32_t k = int32_t(column) - c.x;
    if (k < 0 || k >= c.width || k >= g.clipRowBytes) return 1;
    return g.clipRow[k] > 126 ? 0 : 1;
}

// ---------------------------------------------------------------------------
// The pixel work

void ComposePixels(const ComposeKernel& k, const BYTE* f, const BYTE* mask, BYTE* d, WORD width) noexcept
{
    const PasteControl& pc = *k.control;
    const WORD bpp = k.bytesPerPixel;
    if (k.paletted) {
        for (WORD i = 0; i < width; ++i) {
            // Any mask value but 0 copies the index whole, since a blend of two palette indices
            // would be an unrelated colour.
            if (mask[i] == 0) continue;
            if (k.clipColumn && k.clipColumn(int16_t(k.clipStart + i))) continue;
            d[i] = f[i];
        }
        return;
    }
    // Stitching replaces the remaining rules: the mask, the clip, the exclusions and the paste
    // mode play no part in it.
    if (k.stitch && k.stitch->active) return ComposeStitched(*k.stitch, f, d, size_t(width) * bpp);
    const int16_t mode = pc.mode;
    const bool excluding = k.sourceExclusion || k.destinationExclusion;
    const bool perChannel = pc.perChannel == 1 && bpp == 3;
    if (mode == COMPOSE_NORMAL && pc.opacity >= 100 && !excluding && !k.clipColumn && !perChannel)
        return ComposeNormal(f, mask, d, width, bpp);

    const bool enabledFlags[3] = {pc.redEnable != 0, pc.greenEnable != 0, pc.blueEnable != 0};
    const bool* enabled = perChannel ? enabledFlags : nullptr;
    const bool byChannel = pc.channelExclusion == 1;
    const WORD opacity = std::min<WORD>(pc.opacity, 100);
    for (WORD i = 0; i < width; ++i, f += bpp, d += bpp) {
        WORD m = mask[i];
        if (m == 0) continue;
        if (k.clipColumn && k.clipColumn(int16_t(k.clipStart + i))) continue;
        if (k.sourceExclusion && Excluded(pc.sourceExclude, f, bpp, byChannel)) continue;
        if (k.destinationExclusion && Excluded(pc.destinationExclude, d, bpp, byChannel)) continue;
        BYTE mixed[3];
        const BYTE* source = f;
        switch (mode) {
        case COMPOSE_DARKER:
            // The whole pixel is compared by one value, the luminance for RGB, and then blended or
            // left. Equal values leave the destination unchanged, here and in the lighter mode.
            if (!(ValueOf(f, bpp) < ValueOf(d, bpp))) continue;
            break;
        case COMPOSE_LIGHTER:
            if (!(ValueOf(d, bpp) < ValueOf(f, bpp))) continue;
            break;
        case COMPOSE_NORMAL: break;
        case COMPOSE_HUE:
        case COMPOSE_HUE_SATURATION:
        case COMPOSE_BRIGHTNESS:
            HsbMix(mode, f, d, bpp, mixed);
            source = mixed;
            break;
        case COMPOSE_ADD:
        case COMPOSE_ADD_MINUS:
            for (WORD c = 0; c < bpp; ++c) {
                const WORD sum = WORD(d[c] + f[c] * opacity / 100u);
                // These modes write the result directly and skip Blend, so the mask only decides
                // whether a pixel takes part. For destination 200, floating 100 and full opacity
                // the sum is 300: COMPOSE_ADD gives 255, COMPOSE_ADD_MINUS gives 45.
                d[c] = mode == COMPOSE_ADD ? BYTE(std::min<WORD>(sum, 255)) : BYTE(sum > 254 ? sum - 255 : 0);
            }
            continue;
        default: continue;
        }
        // Opacity scales the mask weight: a mask of 255 at 50 percent becomes 127.
        if (opacity < 100) m = WORD(m * opacity / 100u);
        Blend(source, d, bpp, m, enabled);
    }
}

// ---------------------------------------------------------------------------
// Compositing passes

bool SelComposeHasWork(int16_t doc, int16_t floating, int16_t mask, WORD imageType) noexcept
{
    return (floating > 0 && mask > 0) || PreviewApplies(doc, imageType);
}

// Must come before SelComposeFetch or SelComposeRow, with SelComposeEnd after them. Even when it
// returns 0 the state can go to SelComposeRow, which then applies just the tone preview.
int16_t SelComposeBegin(int16_t doc, int16_t firstRow, int16_t mode, ComposeState* state) noexcept
{
    DocBuffers b{};
    const bool known = ReadDoc(doc, b);
    if (BeginPass(doc, known, b, firstRow, mode, b.floating, true, state) != 1) return 0;
    // The settings of the record just read: the pass itself changes none of it.
    LoadPasteControl(b);
    g.sourceExclusion = AnySet(g.live.sourceExclude);
    g.destinationExclusion = AnySet(g.live.destinationExclude);
    return 1;
}

int16_t SelComposeFetch(ComposeState* state, BYTE** floatingRow, BYTE** maskRow) noexcept
{
    if (!state) return 0;
    // MapRow changes the floating row in place, so with a preview the row is fetched as
    // ROW_PRIVATE instead of in the pass's own mode.
    const int16_t r = FetchRows(state, state->preview ? int16_t(ROW_PRIVATE) : state->mode, floatingRow, maskRow);
    if (r == 1 && state->preview && floatingRow && *floatingRow)
        MapRow(g.preview, *floatingRow, size_t(state->width), state->bytesPerPixel);
    return r;
}

// Call it once for each image row from firstRow on, with the full destination row. It returns 1
// when there was a pair of rows to lay over it, and 0 otherwise.
int16_t SelComposeRow(ComposeState* state, BYTE* destinationRow) noexcept
{
    if (!state) return 0;
    if (state->status == ComposeStatus::Nothing) {
        if (state->preview && destinationRow)
            MapRow(g.preview, destinationRow, state->imageWidth, state->bytesPerPixel);
        return 0;
    }
    BYTE* f = nullptr;
    BYTE* m = nullptr;
    if (SelComposeFetch(state, &f, &m) != 1) return 0;
    // With no destination the rows are still consumed, which lets a caller skip a row without
    // losing step.
    if (!destinationRow) return 1;
    ComposeKernel k{};
    k.control = &g.live;
    k.bytesPerPixel = state->bytesPerPixel;
    k.paletted = state->imageType == IMAGE_INDEXED;
    k.sourceExclusion = g.sourceExclusion;
    k.destinationExclusion = g.destinationExclusion;
    k.stitch = &g.stitch;
    k.clipStart = state->xStart;
    state->clipChecked = true;
    // FetchRows has already moved on to the next row, hence the minus one. When no clip applies,
    // clipColumn stays null and the pixel loop skips the test.
    if (PasteClipRow(state->image, state->floating, int16_t(state->row - 1)) > 0) k.clipColumn = PasteClipColumn;
    ComposePixels(k, f, m, destinationRow + size_t(state->xStart) * state->bytesPerPixel, WORD(state->width));
    return 1;
}

// Closes the row cursors and, if a row has consulted the Paste Into clip, its cursor too. Returns
// 1 when rows were open, so 0 is normal for a pass that never reached the selection.
int16_t SelComposeEnd(ComposeState* state) noexcept
{
    if (!state) return 0;
    const bool open = state->floatingOpen || state->maskOpen;
    ClosePass(state);
    if (state->clipChecked) PasteClipRow(state->image, state->floating, -1);
    state->clipChecked = false;
    state->status = ComposeStatus::Nothing;
    return open ? 1 : 0;
}

// Sets up the same clipped pass without needing a floating selection and without loading the paste
// settings. An extraBuffer of 0 or less gives the mask rows alone.
int16_t SelMaskRowsBegin(int16_t doc, int16_t firstRow, int16_t mode, int16_t extraBuffer,
                         ComposeState* state) noexcept
{
    DocBuffers b{};
    const bool known = state && ReadDoc(doc, b);
    return BeginPass(doc, known, b, firstRow, mode, extraBuffer > 0 ? extraBuffer : int16_t(0), false, state);
}

int16_t SelMaskRowsNext(ComposeState* state, BYTE** maskRow, BYTE** extraRow) noexcept
{
    // FetchRows takes the second row before the mask row, the reverse of this function's own
    // order.
    return FetchRows(state, state ? state->mode : int16_t(0), extraRow, maskRow);
}

int16_t SelMaskRowsEnd(ComposeState* state) noexcept
{
    if (!state) return 0;
    const bool open = state->floatingOpen || state->maskOpen;
    ClosePass(state);
    state->status = ComposeStatus::Nothing;
    return open ? 1 : 0;
}

}  // namespace fotrel
