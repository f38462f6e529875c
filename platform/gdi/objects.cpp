// GDI objects: the handle table, stock objects, pens and brushes, selection,
// deletion, GetObject, and cleanup when a task ends or the desktop resets.
#include <algorithm>
#include <cstring>

#include "gdi_internal.h"
#include "kernel/desktop.h"
#include "kernel/task_hooks.h"

namespace gdi {

namespace {

// GDI handles start at 0x100, so that the small values the window manager
// gives for system colours ((HBRUSH)(COLOR_WINDOW + 1)) never name an object.
HandleSpace<Object> objects{GDI_FIRST_HANDLE, 0xFFFE};
// EnsureStock sets this and ObjectsReset clears it. TaskExit reads it too, so that a task's ending
// does not build the stock objects just to look for something to free.
bool stockMade = false;
// Indexed by the stock object's own number, 0 to 16. No object is made for slot 9, so it stays 0,
// as does every slot until EnsureStock runs.
WORD stock[17]{};
WORD defaultBitmap = 0;

// Goes straight to the table and not through Insert, which would call EnsureStock again and make
// the current task the owner. The stock mark is what DeleteObject, TaskExit and GdiSetObjectOwner
// test to leave the object alone.
WORD MakeStockPen(UINT style, COLORREF c)
{
    auto p = std::make_unique<PenObj>();
    p->lp = LOGPEN{style, POINT{1, 0}, c};
    p->stock = true;
    return objects.Insert(std::move(p));
}
WORD MakeStockBrush(UINT style, COLORREF c)
{
    auto b = std::make_unique<BrushObj>();
    b->lb = LOGBRUSH{style, c, 0};
    b->stock = true;
    return objects.Insert(std::move(b));
}
WORD MakeStockFont(const char* face, int16_t height, int16_t weight, BYTE pitch)
{
    auto f = std::make_unique<FontObj>();
    f->lf.lfHeight = height;
    f->lf.lfWeight = weight;
    f->lf.lfPitchAndFamily = pitch;
    // strncpy fills the rest of the copied span with zeros. The longest name given here, "MS Sans
    // Serif", has 13 characters, so it ends in a zero well inside the field.
    std::strncpy(f->lf.lfFaceName, face, LF_FACESIZE - 1);
    f->stock = true;
    return objects.Insert(std::move(f));
}

}  // namespace

HandleSpace<Object>& Objects() noexcept
{
    return objects;
}

// Takes ownership of o and marks it with the running task, which is how TaskExit later finds it.
// The stock objects are in the table before any object that comes this way.
WORD Insert(std::unique_ptr<Object> o) noexcept
{
    EnsureStock();
    o->owner = TaskCurrent();
    return objects.Insert(std::move(o));
}

void EnsureStock() noexcept
{
    if (stockMade) return;
    // Set before the work and not after it, so that a nested call made while the objects are being
    // built returns at once and does not start over.
    stockMade = true;
    SysPalReset();
    stock[WHITE_BRUSH] = MakeStockBrush(BS_SOLID, RGB(255, 255, 255));
    stock[LTGRAY_BRUSH] = MakeStockBrush(BS_SOLID, RGB(192, 192, 192));
    stock[GRAY_BRUSH] = MakeStockBrush(BS_SOLID, RGB(128, 128, 128));
    stock[DKGRAY_BRUSH] = MakeStockBrush(BS_SOLID, RGB(64, 64, 64));
    stock[BLACK_BRUSH] = MakeStockBrush(BS_SOLID, RGB(0, 0, 0));
    stock[NULL_BRUSH] = MakeStockBrush(BS_NULL, 0);
    stock[WHITE_PEN] = MakeStockPen(PS_SOLID, RGB(255, 255, 255));
    stock[BLACK_PEN] = MakeStockPen(PS_SOLID, RGB(0, 0, 0));
    stock[NULL_PEN] = MakeStockPen(PS_NULL, 0);
    stock[OEM_FIXED_FONT] = MakeStockFont("Terminal", 12, FW_NORMAL, FIXED_PITCH | FF_MODERN);
    stock[ANSI_FIXED_FONT] = MakeStockFont("Courier", 13, FW_NORMAL, FIXED_PITCH | FF_MODERN);
    stock[ANSI_VAR_FONT] = MakeStockFont("MS Sans Serif", 13, FW_NORMAL, VARIABLE_PITCH | FF_SWISS);
    stock[SYSTEM_FONT] = MakeStockFont("System", 16, FW_BOLD, VARIABLE_PITCH | FF_SWISS);
    stock[DEVICE_DEFAULT_FONT] = MakeStockFont("System", 16, FW_BOLD, VARIABLE_PITCH | FF_SWISS);
    stock[SYSTEM_FIXED_FONT] = MakeStockFont("Fixedsys", 15, FW_NORMAL, FIXED_PITCH | FF_MODERN);
    {
        auto p = std::make_unique<PaletteObj>();
        for (int i = 0; i < 20; ++i)
            p->entries.push_back(PALETTEENTRY{STATIC20[i][0], STATIC20[i][1], STATIC20[i][2], 0});
        // Matches the layout SysPalReset gives the system palette: entries 0 to 9 map to
        // themselves and 10 to 19 to the top ten, so 10 gives 246 and 19 gives 255.
        for (int i = 0; i < 20; ++i) p->map.push_back(BYTE(i < 10 ? i : 236 + i));
        p->stock = true;
        // With its map already final, the palette counts as realised. PaletteOnSelect and
        // RealizePalette also pass over stock palettes, so this map stays as made.
        p->realized = true;
        stock[DEFAULT_PALETTE] = objects.Insert(std::move(p));
    }
    {
        auto b = std::make_unique<BitmapObj>();
        b->surf.fmt = Fmt::Mono;
        b->surf.w = b->surf.h = 1;
        // Rows of a bitmap are padded to 16 bits, so even a single mono pixel takes 2 bytes, the
        // size given to store below.
        b->surf.widthBytes = 2;
        b->store.assign(2, 0);
        // bits points into store, so store must not be resized without setting bits again. Moving
        // the unique_ptr into the table leaves the object where it is, and the pointer stays good.
        b->surf.bits = b->store.data();
        b->stock = true;
        defaultBitmap = objects.Insert(std::move(b));
    }
}

HGDIOBJ Stock(int index) noexcept
{
    EnsureStock();
    // The 1 x 1 mono bitmap has no public stock number, so -1 stands for it.
    if (index == -1) return HGDIOBJ(defaultBitmap);
    if (index < 0 || index > SYSTEM_FIXED_FONT) return HGDIOBJ{};
    return HGDIOBJ(stock[index]);
}

// Stock objects go with the rest, so handles taken before the reset must not be kept. Clearing
// stockMade lets the next EnsureStock build a new set.
void ObjectsReset() noexcept
{
    objects.Clear();
    stockMade = false;
    std::fill(std::begin(stock), std::end(stock), WORD(0));
    defaultBitmap = 0;
    FontsReset();
}

// True when a DC holds the object now or in a saved state.
static bool IsSelectedAnywhere(WORD h) noexcept
{
    // Walks the whole handle table, as objects carry no count of the DCs that hold them. The typed
    // Find gives null for anything that is not a DC. Regions are not compared.
    for (WORD v : objects.Values()) {
        const DcObj* dc = Find<DcObj>(v, Kind::Dc);
        if (!dc) continue;
        auto holds = [h](const DcState& s) {
            return s.pen == h || s.brush == h || s.font == h || s.bitmap == h || s.palette == h;
        };
        if (holds(dc->s)) return true;
        // A saved state can become current again, so an object named there must still exist.
        for (const DcState& s : dc->saved)
            if (holds(s)) return true;
    }
    return false;
}

// Frees a task's objects: its DCs first, so that what they hold is free to go.
static void TaskExit(HTASK task) noexcept
{
    if (!stockMade) return;
    // A copy of the handles, since the loops below remove objects from the table. Each handle is
    // looked up again before use, so the DCs removed by the first loop are skipped in the second.
    const auto values = objects.Values();
    for (WORD v : values) {
        Object* o = objects.Find(v);
        if (o && o->kind == Kind::Dc && o->owner == task) objects.Remove(v);
    }
    for (WORD v : values) {
        Object* o = objects.Find(v);
        // The task's own DCs are gone by now, so an object still selected is held by a DC with
        // another owner. It stays in the table.
        if (o && !o->stock && o->owner == task && !IsSelectedAnywhere(v)) objects.Remove(v);
    }
}

static void Reset() noexcept
{
    ObjectsReset();
    PaletteForgetAll();
}

static TaskExitHookRegistration exitHook(TaskExit, HOOK_ORDER_GDI);
static DesktopResetHookRegistration resetHook(Reset, HOOK_ORDER_GDI);

}  // namespace gdi

using namespace gdi;

HGDIOBJ GetStockObject(int16_t index) noexcept
{
    if (index == 9) return HGDIOBJ{};  // no stock object has this number
    return Stock(index);
}

WORD GdiObjectCount() noexcept
{
    EnsureStock();
    // Stock objects are counted too. The count is held at 65535 so that it cannot wrap in a WORD.
    return WORD(std::min<size_t>(Objects().Count(), 0xFFFF));
}

BOOL IsGDIObject(HGDIOBJ obj) noexcept
{
    EnsureStock();
    return Objects().Find(obj) ? TRUE : FALSE;
}

HPEN CreatePenIndirect(const LOGPEN* pen) noexcept
{
    if (!pen || pen->lopnStyle > PS_INSIDEFRAME) return HPEN{};
    auto p = std::make_unique<PenObj>();
    p->lp = *pen;
    // A negative width is taken as its size, so -3 becomes 3. The width is in x alone, and y is
    // cleared so that GetObject gives back a uniform LOGPEN.
    if (p->lp.lopnWidth.x < 0) p->lp.lopnWidth.x = int16_t(-p->lp.lopnWidth.x);
    p->lp.lopnWidth.y = 0;
    return HPEN(Insert(std::move(p)));
}

HPEN CreatePen(int16_t style, int16_t width, COLORREF color) noexcept
{
    const LOGPEN lp{UINT(style), POINT{width, 0}, color};
    if (style < 0) return HPEN{};
    return CreatePenIndirect(&lp);
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* brush) noexcept
{
    if (!brush) return HBRUSH{};
    switch (brush->lbStyle) {
        case BS_SOLID:
        case BS_NULL:
            break;
        case BS_HATCHED:
            if (brush->lbHatch < HS_HORIZONTAL || brush->lbHatch > HS_DIAGCROSS) return HBRUSH{};
            break;
        case BS_PATTERN:
            // For this style lbHatch carries a bitmap handle. The WORD cast undoes the sign:
            // handle 0x9000 is stored as -28672 and comes back as 0x9000.
            return CreatePatternBrush(HBITMAP(WORD(brush->lbHatch)));
        default:
            return HBRUSH{};
    }
    auto b = std::make_unique<BrushObj>();
    b->lb = *brush;
    return HBRUSH(Insert(std::move(b)));
}

HBRUSH CreateSolidBrush(COLORREF color) noexcept
{
    const LOGBRUSH lb{BS_SOLID, color, 0};
    return CreateBrushIndirect(&lb);
}

HBRUSH CreateHatchBrush(int16_t hatch, COLORREF color) noexcept
{
    const LOGBRUSH lb{BS_HATCHED, color, hatch};
    return CreateBrushIndirect(&lb);
}

// The brush copies the bitmap's top-left 8 x 8 pixels (tiling a smaller
// one), so the bitmap may be deleted afterwards.
HBRUSH CreatePatternBrush(HBITMAP bitmap) noexcept
{
    const BitmapObj* bm = Find<BitmapObj>(bitmap, Kind::Bitmap);
    // An empty bitmap is refused here, as the loops below take remainders by its width and height.
    if (!bm || bm->surf.w <= 0 || bm->surf.h <= 0) return HBRUSH{};
    auto b = std::make_unique<BrushObj>();
    b->lb = LOGBRUSH{BS_PATTERN, 0, int16_t(WORD(bitmap))};
    b->patMono = bm->surf.fmt == Fmt::Mono;
    b->patFmt = bm->surf.fmt;
    // The remainder repeats a small bitmap: with a width of 3, columns 0 to 7 read source columns
    // 0, 1, 2, 0, 1, 2, 0, 1.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) b->pat[y * 8 + x] = SurfGet(bm->surf, x % bm->surf.w, y % bm->surf.h);
    return HBRUSH(Insert(std::move(b)));
}

BOOL UnrealizeObject(HGDIOBJ obj) noexcept
{
    EnsureStock();
    Object* o = Objects().Find(obj);
    if (!o) return FALSE;
    // A brush follows the DC's brush origin whenever it is drawn, so there is
    // nothing to reset; a palette is mapped afresh at its next realisation.
    if (o->kind == Kind::Palette) static_cast<PaletteObj*>(o)->realized = false;
    // Clearing realized makes RealizationInForce fail, so the next RealizePalette does not stop
    // early. Other live kinds have nothing to unrealise and give FALSE.
    return o->kind == Kind::Brush || o->kind == Kind::Palette ? TRUE : FALSE;
}

BOOL DeleteObject(HGDIOBJ obj) noexcept
{
    EnsureStock();
    Object* o = Objects().Find(obj);
    // DCs are refused here, though they share the handle table with the other objects.
    if (!o || o->kind == Kind::Dc) return FALSE;
    // Stock objects and objects a DC still holds stay.
    if (o->stock) {
        DesktopLog("DeleteObject %04X: a stock object is not deleted", WORD(obj));
        return FALSE;
    }
    // A DC keeps its own copy of a clip region, so a region is never held.
    if (o->kind != Kind::Region && IsSelectedAnywhere(obj)) {
        DesktopLog("DeleteObject %04X: still selected in a DC, not deleted", WORD(obj));
        return FALSE;
    }
    Objects().Remove(obj);
    return TRUE;
}

int16_t GetObject(HGDIOBJ obj, int16_t size, void* out) noexcept
{
    EnsureStock();
    const Object* o = Objects().Find(obj);
    if (!o || size < 0) return 0;
    auto give = [&](const void* data, size_t n) -> int16_t {
        // Without a buffer the caller gets the full size needed, whatever size says. With one, at
        // most size bytes are copied and that number is returned, so a short buffer gets a cut
        // structure.
        if (!out) return int16_t(n);
        const size_t k = std::min<size_t>(n, size_t(size));
        std::memcpy(out, data, k);
        return int16_t(k);
    };
    switch (o->kind) {
        case Kind::Pen:
            return give(&static_cast<const PenObj*>(o)->lp, sizeof(LOGPEN));
        case Kind::Brush:
            return give(&static_cast<const BrushObj*>(o)->lb, sizeof(LOGBRUSH));
        case Kind::Font:
            return give(&static_cast<const FontObj*>(o)->lf, sizeof(LOGFONT));
        case Kind::Bitmap: {
            const Surface& s = static_cast<const BitmapObj*>(o)->surf;
            // Built for the call from the surface. The bits pointer is null, so the caller learns
            // the bitmap's shape but gets no address of its pixels.
            const BITMAP bm{
                0,      int16_t(s.w), int16_t(s.h), int16_t(s.widthBytes), BYTE(s.planes), BYTE(s.bitsPixel),
                nullptr};
            return give(&bm, sizeof(BITMAP));
        }
        case Kind::Palette: {
            // A palette gives its number of entries and not the entries, which GetPaletteEntries
            // reads. CreatePalette and ResizePalette stop at 1024, so a WORD holds it.
            const WORD n = WORD(static_cast<const PaletteObj*>(o)->entries.size());
            return give(&n, sizeof(WORD));
        }
        default:
            return 0;
    }
}

// The kind of obj decides which part of the DC changes. Pens, brushes, fonts and bitmaps return
// the handle they replace, so the caller can put it back. Palettes fall to the default case and
// give null, as SelectPalette handles them.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ obj) noexcept
{
    DcObj* dc = FindDc(hdc);
    Object* o = Objects().Find(obj);
    if (!dc || !o) return HGDIOBJ{};
    HGDIOBJ old{};
    switch (o->kind) {
        case Kind::Pen:
            old = dc->s.pen;
            dc->s.pen = HPEN(WORD(obj));
            return old;
        case Kind::Brush:
            old = dc->s.brush;
            dc->s.brush = HBRUSH(WORD(obj));
            return old;
        case Kind::Font:
            old = dc->s.font;
            dc->s.font = HFONT(WORD(obj));
            return old;
        case Kind::Bitmap: {
            if (dc->dcKind != DcKind::Memory) return HGDIOBJ{};
            auto* bm = static_cast<BitmapObj*>(o);
            // A bitmap is held by one DC at a time; the default bitmap by any.
            if (!bm->stock && bm->selectedIn && bm->selectedIn != hdc && FindDc(bm->selectedIn)) {
                // selectedIn alone does not refuse the bitmap: the DC it names must still exist
                // and still have this bitmap as its current one.
                const DcObj* other = FindDc(bm->selectedIn);
                if (other->s.bitmap == WORD(obj)) return HGDIOBJ{};
            }
            old = dc->s.bitmap;
            // The old bitmap is released before the new one is marked. If both are the same
            // bitmap, the mark is cleared here and set again below, in that order.
            if (BitmapObj* prev = Find<BitmapObj>(old, Kind::Bitmap); prev && prev->selectedIn == hdc)
                prev->selectedIn = HDC{};
            dc->s.bitmap = HBITMAP(WORD(obj));
            if (!bm->stock) bm->selectedIn = hdc;
            // The visible area of a memory DC is its bitmap, so it follows the new size; the
            // default bitmap leaves one pixel.
            dc->vis.SetRect(0, 0, bm->surf.w, bm->surf.h);
            return old;
        }
        case Kind::Region:
            // This result is the region kind that SelectClipRgn returns, cast to a handle. It is
            // not an earlier region to select back.
            return HGDIOBJ(WORD(SelectClipRgn(hdc, HRGN(WORD(obj)))));
        default:
            return HGDIOBJ{};
    }
}
