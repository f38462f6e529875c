// The row renderers: the common band frame (clip, zoom, compose, convert,
// hand to GDI), the nine renderers, the renderer table and the display state.
#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "display.h"
#include "editor/document/document.h"
#include "kernel/memory.h"
#include "renderers_fast.h"
#include "user/user.h"

namespace fotrel {

namespace {

thread_local DisplayState g_display{};

// Dib16 is the 5-5-5 form of the high-colour rows, for a screen of that form.
enum class OutKind { Mono, Planar, Dib8, Dib16, Dib24 };

WORD DibBits(OutKind kind) noexcept
{
    return kind == OutKind::Dib8 ? 8 : kind == OutKind::Dib16 ? 16 : 24;
}

// What the frame knows of one band once the view and document are read.
struct Band {
    HDC hdc;
    int16_t x, y, width, rows;
    HWND view;
    int16_t sourceX, sourceY;
    int16_t doc, image;
    int16_t floating, mask;     // the document's floating selection and its mask
    WORD imageType;
    bool reduce;
    WORD factor;
    HPALETTE viewPalette, docPalette;
    bool toolView;
    WORD sourceBytes;           // bytes per image pixel: 1 or 3
    WORD imageWidth, imageHeight;
};

// One output row from a zoomed source row: out, the zoomed row starting at
// the band's first pixel, the width, and the pixel's zoomed x and y.
struct Converter {
    OutKind kind;
    WORD rowBytes;              // one device row in the band (planar: the planes handed over)
    WORD scratchBytes;          // the conversion's own row (planar: four planes)
    const void* context;
    void (*convert)(const void* context, BYTE* out, const BYTE* zoomed, WORD width, WORD x, WORD y) noexcept;
};

// A global block locked for a scope.
class LockedBlock {
public:
    explicit LockedBlock(DWORD bytes, bool zero = true) noexcept
        : h_(bytes ? GlobalAlloc(GMEM_MOVEABLE | (zero ? GMEM_ZEROINIT : 0), bytes) : HGLOBAL{}),
          p_(h_ ? static_cast<BYTE*>(GlobalLock(h_)) : nullptr)
    {
    }
    ~LockedBlock()
    {
        if (p_) GlobalUnlock(h_);
        if (h_) GlobalFree(h_);
    }
    LockedBlock(const LockedBlock&) = delete;
    LockedBlock& operator=(const LockedBlock&) = delete;
    BYTE* Get() const noexcept { return p_; }

private:
    HGLOBAL h_;
    BYTE* p_;
};

// The band's device rows. Bands come one after another, so one block kept
// by the thread serves them all rather than a global block made and freed
// for each; a band drawn while another is open (never in practice), or
// when the block cannot grow, makes its own.
class BandScratch {
public:
    explicit BandScratch(DWORD bytes) noexcept
    {
        if (!bytes) return;
        Store& s = Kept();
        if (!s.busy && s.bytes.size() < bytes) {
            try {
                s.bytes.resize(bytes);
            } catch (const std::bad_alloc&) {
                s.bytes = {};
            }
        }
        if (!s.busy && s.bytes.size() >= bytes) {
            s.busy = true;
            kept_ = true;
            p_ = s.bytes.data();
            return;
        }
        own_.emplace(bytes, false);
        p_ = own_->Get();
    }
    ~BandScratch()
    {
        if (kept_) Kept().busy = false;
    }
    BandScratch(const BandScratch&) = delete;
    BandScratch& operator=(const BandScratch&) = delete;
    BYTE* Get() const noexcept { return p_; }

private:
    struct Store {
        std::vector<BYTE> bytes;
        bool busy = false;
    };
    static Store& Kept() noexcept
    {
        thread_local Store s;
        return s;
    }
    std::optional<LockedBlock> own_;
    BYTE* p_ = nullptr;
    bool kept_ = false;
};

bool IsPalette(HPALETTE palette) noexcept
{
    return palette && GdiGetObjectType(HGDIOBJ(palette)) == OBJ_PAL;
}

// Step 1 and 2 of every band: the view and document, then the clip against
// the zoomed image. 1 to draw, 0 when something is missing, -1 nothing to draw.
int16_t BandOpen(Band& b) noexcept
{
    {
        ViewScope v(b.view);
        if (!v) return 0;
        b.doc = v->document;
        b.reduce = v->zoomMode == ZOOM_REDUCE;
        b.factor = v->zoomFactor ? v->zoomFactor : 1;
        b.viewPalette = v->viewPalette;
        b.toolView = v->toolWindowView != 0;
    }
    if (b.doc <= 0) return 0;
    {
        DocScope d(b.doc);
        if (!d) return 0;
        b.image = d->image;
        b.floating = d->floating;
        b.mask = d->mask;
        b.imageType = d->imageType;
        b.docPalette = d->palette;
    }
    if (b.image <= 0) return 0;
    WORD header[14];
    if (BufGetHeader(b.image, header) != 1) return 0;
    const WORD bits = header[BI_BITS];
    b.sourceBytes = bits == 24 ? 3 : 1;
    b.imageWidth = header[BI_WIDTH];
    b.imageHeight = header[BI_HEIGHT];
    if (bits != 8 && bits != 24) return 0;

    // A view scrolled past the image's top or left edge starts at its first pixel.
    int32_t x = b.x, y = b.y, w = b.width, h = b.rows, sx = b.sourceX, sy = b.sourceY;
    if (sx < 0) w += sx, x -= sx, sx = 0;
    if (sy < 0) h += sy, y -= sy, sy = 0;
    const int64_t zw = b.reduce ? b.imageWidth / b.factor : int64_t(b.imageWidth) * b.factor;
    const int64_t zh = b.reduce ? b.imageHeight / b.factor : int64_t(b.imageHeight) * b.factor;
    w = int32_t(std::min<int64_t>(w, zw - sx));
    h = int32_t(std::min<int64_t>(h, zh - sy));
    if (w <= 0 || h <= 0) return -1;
    b.x = int16_t(x), b.y = int16_t(y), b.width = int16_t(w), b.rows = int16_t(h);
    b.sourceX = int16_t(sx), b.sourceY = int16_t(sy);
    return 1;
}

// While a paint tool redraws its stroke, the band is cut to the stroke block.
void StrokeCut(Band& b) noexcept
{
    const DirectStrokeSource& s = g_display.stroke;
    if (!s.active) return;
    const int32_t f = b.factor;
    if (b.reduce) {
        if (int32_t(b.width) * f > s.width) b.width = int16_t((s.width + f - 1) / f);
        if (int32_t(b.rows) * f > s.rowCount) b.rows = int16_t((s.rowCount + f - 1) / f);
    } else {
        if (b.width / f > s.width) b.width = int16_t(f * s.width);
        if (b.rows / f > s.rowCount) b.rows = int16_t(f * s.rowCount);
    }
}

// The rows a band reads: the image through a row cursor with compositing,
// or the paint tool's stroke block. Next gives the row's first needed pixel.
class SourceRows {
public:
    SourceRows(const Band& b, int16_t firstColumn, int16_t firstRow, WORD pixels, bool strokeAllowed) noexcept
        : b_(b), store_(Store()), firstColumn_(firstColumn)
    {
        DirectStrokeSource& s = g_display.stroke;
        if (strokeAllowed && s.active && firstColumn == s.firstColumn && firstRow == s.firstRow &&
            (b.reduce || pixels == WORD(s.width)) && s.firstRowPointer) {
            stroke_ = true;
            s.rowPointer = s.firstRowPointer;
            s.rowsLeft = s.rowCount;
            ok_ = true;
            return;
        }
        // Most bands have nothing floating and no preview: no pass is opened.
        if (SelComposeHasWork(b.doc, b.floating, b.mask, b.imageType)) {
            SelComposeBegin(b.doc, firstRow, ROW_READ, &compose_);
            composing_ = true;
        }
        const bool changes = compose_.status != ComposeStatus::Nothing || compose_.preview;
        // Compositing writes into the rows, so it gets private copies.
        ok_ = RowBegin(b.image, firstRow, changes ? int16_t(ROW_PRIVATE) : int16_t(ROW_READ), &cursor_) == 1;
    }
    ~SourceRows()
    {
        if (!stroke_ && ok_) RowEnd(&cursor_);
        if (composing_) SelComposeEnd(&compose_);
        store_.lastRowError = 0;
    }
    SourceRows(const SourceRows&) = delete;
    SourceRows& operator=(const SourceRows&) = delete;
    bool Ok() const noexcept { return ok_; }

    const BYTE* Next() noexcept
    {
        if (!ok_) return nullptr;
        if (stroke_) {
            DirectStrokeSource& s = g_display.stroke;
            if (s.rowsLeft <= 0) return nullptr;
            const BYTE* row = s.rowPointer;
            s.rowPointer += s.stride;
            --s.rowsLeft;
            return row;
        }
        BYTE* row = RowNext(&cursor_);
        if (!row || store_.lastRowError) return nullptr;
        if (composing_) SelComposeRow(&compose_, row);
        return row + size_t(firstColumn_) * b_.sourceBytes;
    }
    // Passes a row that is not shown (reduction) through without converting it.
    bool Skip() noexcept
    {
        if (!ok_) return false;
        if (stroke_) {
            DirectStrokeSource& s = g_display.stroke;
            if (s.rowsLeft <= 0) return false;
            s.rowPointer += s.stride;
            --s.rowsLeft;
            return true;
        }
        if (!RowNext(&cursor_) || store_.lastRowError) return false;
        if (composing_) SelComposeRow(&compose_, nullptr);
        return true;
    }

private:
    const Band& b_;
    StoreState& store_;         // the thread's store, whose row error each row checks
    int16_t firstColumn_;
    bool stroke_ = false, ok_ = false, composing_ = false;
    RowCursor cursor_{};
    ComposeState compose_{};
};

// Hands count finished device rows to GDI. Bitmap kinds hold rows top-down
// from rows; DIB kinds bottom-up, rows pointing at the first output row's
// slot minus (count - 1) rows.
bool DrawRows(const Band& b, const Converter& c, const BYTE* rows, int16_t y, int16_t count,
              WORD colourCount) noexcept
{
    if (count <= 0) return true;
    if (c.kind == OutKind::Mono || c.kind == OutKind::Planar) {
        const HBITMAP bitmap = c.kind == OutKind::Mono ? CreateBitmap(b.width, count, 1, 1, nullptr)
                                                       : CreateCompatibleBitmap(b.hdc, b.width, count);
        if (!bitmap) return false;
        SetBitmapBits(bitmap, DWORD(c.rowBytes) * count, rows);
        const HDC memory = CreateCompatibleDC(b.hdc);
        if (!memory) {
            DeleteObject(bitmap);
            return false;
        }
        const HGDIOBJ old = SelectObject(memory, bitmap);
        BitBlt(b.hdc, b.x, y, b.width, count, memory, 0, 0, SRCCOPY);
        SelectObject(memory, old);
        DeleteDC(memory);
        DeleteObject(bitmap);
        return true;
    }
    if (!g_display.dibHeader) return false;
    if (c.kind != OutKind::Dib8) {
        // RGB rows need no colour table, so their header lives on the stack
        // rather than in the shared block, which stays unlocked.
        BITMAPINFO rgb{};
        rgb.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        rgb.bmiHeader.biWidth = b.width;
        rgb.bmiHeader.biHeight = count;
        rgb.bmiHeader.biPlanes = 1;
        rgb.bmiHeader.biBitCount = DibBits(c.kind);
        rgb.bmiHeader.biCompression = BI_RGB;
        SetDIBitsToDevice(b.hdc, b.x, y, b.width, count, 0, 0, 0, UINT(count), rows, &rgb, DIB_RGB_COLORS);
        return true;
    }
    auto* info = static_cast<BITMAPINFO*>(GlobalLock(g_display.dibHeader));
    if (!info) return false;
    info->bmiHeader.biWidth = b.width;
    info->bmiHeader.biHeight = count;
    info->bmiHeader.biBitCount = 8;
    info->bmiHeader.biClrUsed = colourCount;
    SetDIBitsToDevice(b.hdc, b.x, y, b.width, count, 0, 0, 0, UINT(count), rows, info, DIB_PAL_COLORS);
    info->bmiHeader.biHeight = 1;
    GlobalUnlock(g_display.dibHeader);
    return true;
}

// Steps 3 and 5-10: source geometry, rows, zoom, convert, draw.
int16_t CacheBuffer(int16_t doc) noexcept
{
    DocScope d(doc);
    return d ? d->iconCache : int16_t(0);
}

// iconBits and iconPlanes name the icon cache's device form; 0 keeps none.
int16_t BandRun(Band& b, const Converter& c, bool strokeAllowed, WORD colourCount, WORD iconBits,
                WORD iconPlanes) noexcept
{
    const WORD f = b.factor;
    const WORD bpp = b.sourceBytes;
    int32_t firstColumn, firstRow, pixels, subPixel = 0;
    if (b.reduce) {
        firstColumn = int32_t(b.sourceX) * f;
        firstRow = int32_t(b.sourceY) * f;
        pixels = int32_t(b.width);
    } else {
        firstColumn = b.sourceX / f;
        subPixel = b.sourceX % f;
        firstRow = b.sourceY / f;
        pixels = (b.width + f - 1) / f;
        if (pixels < b.width) ++pixels;
        // The extra pixel for the sub-pixel offset never reads past the row's end.
        pixels = std::min<int32_t>(pixels, int32_t(b.imageWidth) - firstColumn);
    }
    // Minimised windows replay their stored device rows, or record them.
    const int16_t cache = iconBits ? RenderIconCache(b.view, b.doc, b.y, iconBits, iconPlanes, b.width, b.rows) : 0;
    if (cache < 0) return 1;
    struct CacheClose {
        ~CacheClose() { RenderIconCacheEnd(); }
    } cacheClose;
    if (cache == 2) {
        const WORD cacheBytes = WORD(BufGetInfo(CacheBuffer(b.doc), BI_ROW_BYTES));
        LockedBlock row(std::max<WORD>(c.rowBytes, cacheBytes));
        if (!row.Get()) return 1;
        for (int16_t r = 0; r < b.rows; ++r) {
            const BYTE* stored = RenderIconCacheRow();
            if (!stored) break;
            std::memcpy(row.Get(), stored, std::min<WORD>(c.rowBytes, cacheBytes));
            if (!DrawRows(b, c, row.Get(), int16_t(b.y + r), 1, colourCount)) break;
        }
        return 1;
    }
    const WORD cacheBytes = cache == 1 ? WORD(BufGetInfo(CacheBuffer(b.doc), BI_ROW_BYTES)) : 0;

    SourceRows source(b, int16_t(firstColumn), int16_t(firstRow), WORD(pixels), strokeAllowed);
    if (!source.Ok()) return 1;

    // At actual size the source rows are the zoomed rows; DIB rows convert
    // straight into their band slot. Only the buffers in use are made.
    const bool zooming = b.reduce || f != 1;
    const DWORD zoomBytes = b.reduce ? DWORD(b.width) * bpp : DWORD(pixels) * f * bpp;
    LockedBlock zoom(zooming ? zoomBytes : 0);
    if (zooming && !zoom.Get()) return 1;
    const DWORD bandBytes = DWORD(c.rowBytes) * WORD(b.rows);
    // Every slot drawn is written first, so the band needs no clearing.
    BandScratch band(bandBytes < 65536 ? bandBytes : 0);
    BYTE* const slots = band.Get();
    const bool dib = c.kind != OutKind::Mono && c.kind != OutKind::Planar;
    const bool direct = dib && slots;
    LockedBlock device(direct ? 0 : c.scratchBytes);
    if (!direct && !device.Get()) return 1;
    const WORD padFrom = WORD(std::min<DWORD>(c.rowBytes, DWORD(b.width) * (dib ? DibBits(c.kind) / 8 : 3)));

    const BYTE* sourceRow = nullptr;
    int16_t done = 0;
    for (int16_t r = 0; r < b.rows; ++r) {
        const WORD zy = WORD(b.sourceY + r);
        const BYTE* zoomed;
        if (b.reduce) {
            sourceRow = source.Next();
            if (!sourceRow) break;
            if (bpp == 3) RowZoomOut24(zoom.Get(), sourceRow, WORD(b.width), f);
            else RowZoomOut8(zoom.Get(), sourceRow, WORD(b.width), f);
            zoomed = zoom.Get();
        } else {
            if (!sourceRow || zy % f == 0) {
                sourceRow = source.Next();
                if (!sourceRow) break;
                if (f == 1) {
                    // At actual size the source row is the zoomed row.
                } else if (bpp == 3) {
                    RowZoomIn24(zoom.Get(), sourceRow, WORD(pixels), f);
                } else {
                    RowZoomIn8(zoom.Get(), sourceRow, WORD(pixels), f);
                }
            }
            zoomed = f == 1 ? sourceRow : zoom.Get() + size_t(subPixel) * bpp;
        }
        BYTE* slot = !slots ? nullptr : dib ? slots + size_t(b.rows - 1 - r) * c.rowBytes
                                            : slots + size_t(r) * c.rowBytes;
        BYTE* out = direct ? slot : device.Get();
        c.convert(c.context, out, zoomed, WORD(b.width), WORD(b.sourceX), zy);
        // A slot is not cleared beforehand: the row's padding is set here.
        if (direct && c.rowBytes > padFrom) std::memset(out + padFrom, 0, c.rowBytes - padFrom);
        if (slot && !direct) std::memcpy(slot, out, c.rowBytes);
        if (cache == 1)
            if (BYTE* stored = RenderIconCacheRow()) std::memcpy(stored, out, std::min<WORD>(c.rowBytes, cacheBytes));
        if (!slots && !DrawRows(b, c, out, int16_t(b.y + r), 1, colourCount)) break;
        ++done;
        if (b.reduce)
            for (WORD k = 1; k < f; ++k)
                if (!source.Skip()) break;
    }
    if (slots) {
        const BYTE* first = dib ? slots + size_t(b.rows - done) * c.rowBytes : slots;
        if (!DrawRows(b, c, first, b.y, done, colourCount)) return 0;
    }
    return 1;
}

WORD BitmapRowBytes(int16_t width) noexcept { return WORD((DWORD(width) + 15) / 16 * 2); }
WORD DibRowBytes(int16_t width, WORD bits) noexcept { return WORD((DWORD(width) * bits + 31) / 32 * 4); }

const BYTE* MatrixRow(const BYTE* table, WORD y) noexcept { return table + (y & 7) * 8; }

// The renderers' own conversions.
struct PlanesContext {
    const BYTE* thresholds;
    WORD planeBytes;
    const BYTE* entries;        // indexed: 256 R, G, B triples; null for RGB rows
};

void ConvertMono(const void* ctx, BYTE* out, const BYTE* zoomed, WORD width, WORD x, WORD y) noexcept
{
    const auto* p = static_cast<const PlanesContext*>(ctx);
    std::memset(out, 0, p->planeBytes);
    RenderMonoRow(out, zoomed, width, MatrixRow(p->thresholds, y), x);
}

void ConvertPlanes(const void* ctx, BYTE* out, const BYTE* zoomed, WORD width, WORD x, WORD y) noexcept
{
    const auto* p = static_cast<const PlanesContext*>(ctx);
    if (!p->entries) {
        RenderPlanesRow(out, p->planeBytes, zoomed, width, MatrixRow(p->thresholds, y), x);
        return;
    }
    // Expands the indices through the palette in short runs on the stack.
    BYTE rgb[3 * 64];
    const BYTE* t = MatrixRow(p->thresholds, y);
    BYTE planes[4][8];
    std::memset(out, 0, size_t(p->planeBytes) * 4);
    for (WORD i = 0; i < width; i += 64) {
        const WORD n = std::min<WORD>(64, WORD(width - i));
        for (WORD k = 0; k < n; ++k) std::memcpy(rgb + 3 * k, p->entries + 3 * size_t(zoomed[i + k]), 3);
        RenderPlanesRow(&planes[0][0], 8, rgb, n, t, WORD(x + i));
        for (WORD q = 0; q < 4; ++q)
            std::memcpy(out + size_t(q) * p->planeBytes + i / 8, planes[q], (n + 7) / 8);
    }
}

struct RampContext {
    const BYTE* levels;
    const BYTE* thresholds;
    WORD planeBytes;
};

void ConvertRamp(const void* ctx, BYTE* out, const BYTE* zoomed, WORD width, WORD x, WORD y) noexcept
{
    const auto* p = static_cast<const RampContext*>(ctx);
    RenderVgaRampRow(out, p->planeBytes, zoomed, width, p->levels, MatrixRow(p->thresholds, y), x);
}

struct DibContext {
    bool gray;
    bool sixteenSteps;          // gray: the 16-step ramp, else the 128-step one
    const BYTE* entries;        // indexed to cube: 256 R, G, B triples
    bool hiDither;
    bool fast = false;          // the standard cube tables, or the plain high-colour scale
    const HiDitherTables* hiTables = nullptr;   // high colour with dither: the folded tables
};

// The high-colour tables with the dither folded in, rebuilt only when the
// output tables changed (a new monitor gamma).
const HiDitherTables& HiTablesFor(const DisplayTables& t) noexcept
{
    struct Cache {
        bool made = false;
        BYTE red[256], green[256], blue[256];
        HiDitherTables tables;
    };
    thread_local Cache cache;
    if (!cache.made || std::memcmp(cache.red, t.hiRed, 256) != 0 || std::memcmp(cache.green, t.hiGreen, 256) != 0 ||
        std::memcmp(cache.blue, t.hiBlue, 256) != 0) {
        RenderHiDitherTablesBuild(cache.tables, t);
        std::memcpy(cache.red, t.hiRed, 256);
        std::memcpy(cache.green, t.hiGreen, 256);
        std::memcpy(cache.blue, t.hiBlue, 256);
        cache.made = true;
    }
    return cache.tables;
}

void ConvertPaletteDib(const void* ctx, BYTE* out, const BYTE* zoomed, WORD width, WORD, WORD) noexcept
{
    const auto* p = static_cast<const DibContext*>(ctx);
    if (!p->gray) {
        std::memcpy(out, zoomed, width);
        return;
    }
    const int shift = p->sixteenSteps ? 4 : 1;
    for (WORD i = 0; i < width; ++i) out[i] = BYTE(zoomed[i] >> shift);
}

void ConvertCube(const void* ctx, BYTE* out, const BYTE* zoomed, WORD width, WORD x, WORD y) noexcept
{
    const auto* p = static_cast<const DibContext*>(ctx);
    const DisplayTables& t = g_display.tables;
    if (p->entries && p->fast)
        RenderCubeIndexedFastRow(out, zoomed, width, p->entries, MatrixRow(t.cubeThresholds, y), x);
    else if (p->entries)
        RenderCubeIndexedRow(t, out, zoomed, width, p->entries, MatrixRow(t.cubeThresholds, y), x);
    else if (p->fast)
        RenderCubeFastRow(out, zoomed, width, MatrixRow(t.cubeThresholds, y), x);
    else
        RenderCubeRow(t, out, zoomed, width, MatrixRow(t.cubeThresholds, y), x);
}

void ConvertTrue(const void* ctx, BYTE* out, const BYTE* zoomed, WORD width, WORD, WORD) noexcept
{
    const auto* p = static_cast<const DibContext*>(ctx);
    const GammaTables& g = g_display.gamma;
    if (g_display.gammaIdentity && !p->gray) {
        RenderSwapRow(out, zoomed, width);
        return;
    }
    if (p->gray) RenderGammaRow(out, zoomed, width, true, g.red, g.green, g.blue);
    else RenderTablesRow(out, zoomed, width, g.red, g.green, g.blue);
}

void ConvertHi555(const void* ctx, BYTE* out, const BYTE* zoomed, WORD width, WORD x, WORD y) noexcept
{
    const auto* p = static_cast<const DibContext*>(ctx);
    RenderHiPlain555Row(out, zoomed, width, g_display.tables.hiThresholds + (y & 3) * 4, x, p->hiDither);
}

void ConvertHi(const void* ctx, BYTE* out, const BYTE* zoomed, WORD width, WORD x, WORD y) noexcept
{
    const auto* p = static_cast<const DibContext*>(ctx);
    const DisplayTables& t = g_display.tables;
    const BYTE* thresholds = t.hiThresholds + (y & 3) * 4;
    if (p->fast) {
        RenderHiPlainRow(out, zoomed, width, thresholds, x, p->hiDither);
        return;
    }
    if (p->hiTables) {
        RenderHiTableRow(out, zoomed, width, p->gray, *p->hiTables, thresholds, x);
        return;
    }
    if (p->gray) RenderGammaRow(out, zoomed, width, true, t.hiRed, t.hiGreen, t.hiBlue);
    else RenderTablesRow(out, zoomed, width, t.hiRed, t.hiGreen, t.hiBlue);
}

// 256 R, G, B triples of a palette; entries past its count are black.
bool PaletteTriples(HPALETTE palette, BYTE* triples) noexcept
{
    PALETTEENTRY e[256]{};
    const UINT n = GetPaletteEntries(palette, 0, 256, e);
    if (n == 0) return false;
    for (UINT i = 0; i < 256; ++i) {
        triples[3 * i] = i < n ? e[i].peRed : 0;
        triples[3 * i + 1] = i < n ? e[i].peGreen : 0;
        triples[3 * i + 2] = i < n ? e[i].peBlue : 0;
    }
    return true;
}

// Selects an 8-bit renderer's palette for a band and puts the old one back.
class BandPalette {
public:
    BandPalette(HDC hdc, HPALETTE palette, bool foreground) noexcept : hdc_(hdc)
    {
        old_ = SelectPalette(hdc, palette, foreground ? FALSE : TRUE);
        RealizePalette(hdc);
    }
    ~BandPalette()
    {
        if (old_) SelectPalette(hdc_, old_, TRUE);
    }
    BandPalette(const BandPalette&) = delete;
    BandPalette& operator=(const BandPalette&) = delete;

private:
    HDC hdc_;
    HPALETTE old_;
};

// Whether the band's view takes the foreground: the active document view,
// or a tool-window view while the active view shows an image of activeType.
bool InForeground(const Band& b, int16_t activeType) noexcept
{
    const HWND active = ViewShellState().activeView;
    if (b.view == active) return true;
    return b.toolView && active && ViewImageType(active) == activeType;
}

Band MakeBand(HDC hdc, int16_t x, int16_t y, int16_t w, int16_t h, HWND view, int16_t sx, int16_t sy) noexcept
{
    Band b{};
    b.hdc = hdc, b.x = x, b.y = y, b.width = w, b.rows = h, b.view = view, b.sourceX = sx, b.sourceY = sy;
    return b;
}

thread_local RowCursor g_cacheCursor{};
thread_local bool g_cacheOpen = false;

}  // namespace

DisplayState& DispState() noexcept { return g_display; }

// ---------------------------------------------------------------------------
// The icon cache

int16_t RenderIconCache(HWND view, int16_t doc, int16_t firstRow, WORD bits, WORD planes, int16_t width,
                        int16_t rows) noexcept
{
    if (!IsIconic(view)) return 0;
    const bool dibForm = bits == 8 || bits == 24;
    int16_t state = 0;
    int16_t cache = 0;
    {
        DocScope d(doc);
        if (!d) return 0;
        if (d->iconCache > 0) {
            state = 2;
            const WORD setting = g_display.systemPalette ? 1 : 0;
            // Indexed pixels map through the system palette setting: a change re-records.
            if (dibForm && d->imageType == IMAGE_INDEXED && d->iconCacheSetting != setting) {
                state = 1;
                d->iconCacheSetting = setting;
            }
            cache = d->iconCache;
        }
    }
    if (state == 0) {
        RECT client{};
        GetClientRect(view, &client);
        // Only a paint of the whole icon is cached.
        if (width != client.right - client.left || rows != client.bottom - client.top) return 0;
        cache = BufCreate(int16_t(bits), width, rows, int16_t(planes ? planes : 1), dibForm ? 4 : 2, 0);
        if (cache < 1) return 0;
        DocScope d(doc);
        if (!d) {
            BufFree(cache);
            return 0;
        }
        d->iconCache = cache;
        if (dibForm) d->iconCacheSetting = g_display.systemPalette ? 1 : 0;
        state = 1;
    }
    RenderIconCacheEnd();
    g_cacheCursor = RowCursor{};
    if (RowBegin(cache, firstRow, ROW_READWRITE, &g_cacheCursor) != 1) {
        Store().lastRowError = 0;
        if (state == 2) return -1;
        BufFree(cache);
        DocScope d(doc);
        if (d) d->iconCache = 0;
        return 0;
    }
    g_cacheOpen = true;
    return state;
}

BYTE* RenderIconCacheRow() noexcept
{
    if (!g_cacheOpen) return nullptr;
    BYTE* row = RowNext(&g_cacheCursor);
    if (Store().lastRowError) {
        Store().lastRowError = 0;
        return nullptr;
    }
    return row;
}

void RenderIconCacheEnd() noexcept
{
    if (!g_cacheOpen) return;
    RowEnd(&g_cacheCursor);
    g_cacheOpen = false;
}

// ---------------------------------------------------------------------------
// The renderers

int16_t RenderGrayToMono(HDC hdc, int16_t x, int16_t y, int16_t w, int16_t h, HWND view, int16_t sx,
                         int16_t sy) noexcept
{
    Band b = MakeBand(hdc, x, y, w, h, view, sx, sy);
    const int16_t open = BandOpen(b);
    if (open <= 0) return open < 0 ? 1 : 0;
    const PlanesContext ctx{g_display.tables.bilevel, BitmapRowBytes(b.width), nullptr};
    const Converter c{OutKind::Mono, ctx.planeBytes, ctx.planeBytes, &ctx, ConvertMono};
    return BandRun(b, c, false, 0, 1, 1);
}

namespace {

int16_t PlanesBand(Band& b, const BYTE* entries) noexcept
{
    const int16_t planes = std::clamp<int16_t>(GetDeviceCaps(b.hdc, PLANES), 1, 4);
    const PlanesContext ctx{g_display.tables.bilevel, BitmapRowBytes(b.width), entries};
    const Converter c{OutKind::Planar, WORD(ctx.planeBytes * planes), WORD(ctx.planeBytes * 4), &ctx,
                      ConvertPlanes};
    return BandRun(b, c, false, 0, 1, WORD(planes));
}

}  // namespace

int16_t RenderRgbToPlanes(HDC hdc, int16_t x, int16_t y, int16_t w, int16_t h, HWND view, int16_t sx,
                          int16_t sy) noexcept
{
    Band b = MakeBand(hdc, x, y, w, h, view, sx, sy);
    const int16_t open = BandOpen(b);
    if (open <= 0) return open < 0 ? 1 : 0;
    return PlanesBand(b, nullptr);
}

int16_t RenderIndexedToPlanes(HDC hdc, int16_t x, int16_t y, int16_t w, int16_t h, HWND view, int16_t sx,
                              int16_t sy) noexcept
{
    Band b = MakeBand(hdc, x, y, w, h, view, sx, sy);
    const int16_t open = BandOpen(b);
    if (open <= 0) return open < 0 ? 1 : 0;
    BYTE entries[768]{};
    if (b.viewPalette) {
        if (!PaletteTriples(b.viewPalette, entries)) return 0;
    } else {
        PALETTEENTRY e[256]{};
        GetSystemPaletteEntries(hdc, 0, 256, e);
        for (int i = 0; i < 256; ++i)
            entries[3 * i] = e[i].peRed, entries[3 * i + 1] = e[i].peGreen, entries[3 * i + 2] = e[i].peBlue;
    }
    return PlanesBand(b, entries);
}

int16_t RenderGrayVgaRamp(HDC hdc, int16_t x, int16_t y, int16_t w, int16_t h, HWND view, int16_t sx,
                          int16_t sy) noexcept
{
    Band b = MakeBand(hdc, x, y, w, h, view, sx, sy);
    const int16_t open = BandOpen(b);
    if (open <= 0) return open < 0 ? 1 : 0;
    StrokeCut(b);
    HLOCAL levels{}, thresholds{};
    Gray16DitherTables(g_display.tables, &levels, &thresholds);
    if (!levels) return 1;
    const auto* l = static_cast<const BYTE*>(LocalLock(levels));
    const auto* t = static_cast<const BYTE*>(LocalLock(thresholds));
    int16_t result = 1;
    if (l && t) {
        const int16_t planes = std::clamp<int16_t>(GetDeviceCaps(hdc, PLANES), 1, 4);
        const RampContext ctx{l, t, BitmapRowBytes(b.width)};
        const Converter c{OutKind::Planar, WORD(ctx.planeBytes * planes), WORD(ctx.planeBytes * 4), &ctx,
                          ConvertRamp};
        result = BandRun(b, c, true, 0, 0, 0);   // the ramp keeps no icon cache
    }
    LocalUnlock(levels);
    LocalUnlock(thresholds);
    LocalFree(levels);
    LocalFree(thresholds);
    return result;
}

int16_t RenderIndexedToCube(HDC hdc, int16_t x, int16_t y, int16_t w, int16_t h, HWND view, int16_t sx,
                            int16_t sy) noexcept
{
    Band b = MakeBand(hdc, x, y, w, h, view, sx, sy);
    const int16_t open = BandOpen(b);
    if (open <= 0) return open < 0 ? 1 : 0;
    const HPALETTE palette = b.toolView ? g_display.tables.cube : b.viewPalette;
    if (!IsPalette(palette) || !IsPalette(b.docPalette)) return 0;
    LockedBlock entries(768);
    if (!entries.Get()) return 1;
    if (!PaletteTriples(b.docPalette, entries.Get())) return 0;
    BandPalette selected(hdc, palette, InForeground(b, IMAGE_RGB));
    DibContext ctx{false, false, entries.Get(), false};
    ctx.fast = RenderCubeTablesStandard(g_display.tables);
    const Converter c{OutKind::Dib8, DibRowBytes(b.width, 8), DibRowBytes(b.width, 8), &ctx, ConvertCube};
    return BandRun(b, c, false, 0, 8, 1);
}

int16_t RenderPaletteDib(HDC hdc, int16_t x, int16_t y, int16_t w, int16_t h, HWND view, int16_t sx,
                         int16_t sy) noexcept
{
    Band b = MakeBand(hdc, x, y, w, h, view, sx, sy);
    const int16_t open = BandOpen(b);
    if (open <= 0) return open < 0 ? 1 : 0;
    const bool gray = b.imageType == IMAGE_GRAY;
    if (!gray && g_display.systemPalette) return RenderIndexedToCube(hdc, x, y, w, h, view, sx, sy);
    if (!IsPalette(b.viewPalette)) return 0;
    HPALETTE palette = b.viewPalette;
    if (!gray && palette != g_display.previewPalette) palette = DocGetGammaPalette(view, palette);
    const UINT count = GetPaletteEntries(palette, 0, 0, nullptr);
    StrokeCut(b);
    BandPalette selected(hdc, palette, InForeground(b, IMAGE_GRAY));
    const DibContext ctx{gray, g_display.systemPalette, nullptr, false};
    const Converter c{OutKind::Dib8, DibRowBytes(b.width, 8), DibRowBytes(b.width, 8), &ctx, ConvertPaletteDib};
    return BandRun(b, c, true, WORD(count), 8, 1);
}

int16_t RenderRgbToCube(HDC hdc, int16_t x, int16_t y, int16_t w, int16_t h, HWND view, int16_t sx,
                        int16_t sy) noexcept
{
    Band b = MakeBand(hdc, x, y, w, h, view, sx, sy);
    const int16_t open = BandOpen(b);
    if (open <= 0) return open < 0 ? 1 : 0;
    const HPALETTE palette = b.toolView || !b.viewPalette ? g_display.tables.cube : b.viewPalette;
    if (!IsPalette(palette)) return 0;
    StrokeCut(b);
    BandPalette selected(hdc, palette, InForeground(b, IMAGE_RGB));
    DibContext ctx{false, false, nullptr, false};
    ctx.fast = RenderCubeTablesStandard(g_display.tables);
    const Converter c{OutKind::Dib8, DibRowBytes(b.width, 8), DibRowBytes(b.width, 8), &ctx, ConvertCube};
    return BandRun(b, c, true, 0, 8, 1);
}

int16_t RenderTrueColor(HDC hdc, int16_t x, int16_t y, int16_t w, int16_t h, HWND view, int16_t sx,
                        int16_t sy) noexcept
{
    Band b = MakeBand(hdc, x, y, w, h, view, sx, sy);
    const int16_t open = BandOpen(b);
    if (open <= 0) return open < 0 ? 1 : 0;
    StrokeCut(b);
    const DibContext ctx{b.imageType == IMAGE_GRAY, false, nullptr, false};
    const Converter c{OutKind::Dib24, DibRowBytes(b.width, 24), DibRowBytes(b.width, 24), &ctx, ConvertTrue};
    return BandRun(b, c, true, 0, 24, 1);
}

int16_t RenderHiColor(HDC hdc, int16_t x, int16_t y, int16_t w, int16_t h, HWND view, int16_t sx,
                      int16_t sy) noexcept
{
    Band b = MakeBand(hdc, x, y, w, h, view, sx, sy);
    const int16_t open = BandOpen(b);
    if (open <= 0) return open < 0 ? 1 : 0;
    StrokeCut(b);
    DibContext ctx{b.imageType == IMAGE_GRAY, false, nullptr, g_display.highColorDither};
    ctx.fast = !ctx.gray && RenderHiTablesPlain(g_display.tables);
    if (!ctx.fast && ctx.hiDither) ctx.hiTables = &HiTablesFor(g_display.tables);
    // On a 5-5-5 screen the plain scale's rows go as the screen's own words,
    // which GDI copies, rather than as 24-bit rows it packs: the same pixels
    // for one pass less. A minimised window keeps its 24-bit icon rows.
    if (ctx.fast && !IsIconic(view) && GetDeviceCaps(hdc, BITSPIXEL) == 16 && GetDeviceCaps(hdc, PLANES) == 1) {
        const Converter c{OutKind::Dib16, DibRowBytes(b.width, 16), DibRowBytes(b.width, 16), &ctx, ConvertHi555};
        return BandRun(b, c, true, 0, 0, 0);
    }
    const Converter c{OutKind::Dib24, DibRowBytes(b.width, 24), DibRowBytes(b.width, 24), &ctx, ConvertHi};
    return BandRun(b, c, true, 0, 24, 1);
}

// ---------------------------------------------------------------------------
// The renderer table

RendererProc RendererFor(WORD displayClass, WORD imageType, bool onVga) noexcept
{
    if (imageType < 1 || imageType > 3) return nullptr;
    static constexpr RendererProc TABLE[6][3] = {
        {RenderRgbToCube, RenderGrayToMono, RenderPaletteDib},
        {RenderRgbToPlanes, RenderGrayToMono, RenderIndexedToPlanes},
        {RenderRgbToPlanes, RenderGrayToMono, RenderIndexedToPlanes},
        {RenderRgbToCube, RenderPaletteDib, RenderPaletteDib},
        {RenderTrueColor, RenderTrueColor, RenderPaletteDib},
        {RenderHiColor, RenderHiColor, RenderPaletteDib},
    };
    if (displayClass > 5) return nullptr;
    if (displayClass == DISPLAY_16 && imageType == IMAGE_GRAY && onVga) return RenderGrayVgaRamp;
    return TABLE[displayClass][imageType - 1];
}

WORD RendererBandBits(WORD displayClass) noexcept
{
    static constexpr WORD BITS[6] = {1, 3, 4, 8, 24, 24};
    return displayClass <= 5 ? BITS[displayClass] : 24;
}

}  // namespace fotrel
