// View records: the view table, window word 0, view information, deleting
// views with their documents, the document-wide view operations and the
// swap-out of minimised documents.
#include <algorithm>
#include <cstring>

#include "document.h"
#include "kernel/memory.h"
#include "kernel/system_info.h"
#include "kernel/task.h"
#include "kernel/task_hooks.h"
#include "kernel/winmsg.h"
#include "user/user.h"

namespace fotrel {

namespace {

thread_local HandleTable viewTable{};
thread_local ViewShellPort shellPort{};

void ViewReset() noexcept
{
    viewTable = HandleTable{};
    shellPort = ViewShellPort{};
}
const DesktopResetHookRegistration resetViews(ViewReset, HOOK_ORDER_MEMORY - 2);

constexpr DWORD ICONIC_FREE_LIMIT = 2047ul * 1024;   // bytes free above which nothing is swapped out
constexpr int16_t MAX_DOC_WINDOWS = 64;

int16_t ViewIndex(HWND window) noexcept { return window ? int16_t(GetWindowWord(window, 0)) : int16_t(0); }

// The windows that show the document: children of the MDI client that are
// not owned windows (icon titles).
int16_t DocumentWindows(int16_t doc, HWND* out, int16_t capacity) noexcept
{
    int16_t n = 0;
    for (HWND w = GetWindow(ViewShellState().mdiClient, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) {
        if (GetWindow(w, GW_OWNER)) continue;
        if (doc != 0 && ViewGetDoc(w) != doc) continue;
        if (out && n < capacity) out[n] = w;
        ++n;
    }
    return n;
}

HWND CanvasOf(HWND window) noexcept
{
    const int16_t canvas = ViewGetInfo(window, VI_CANVAS);
    return canvas > 0 ? HWND(WORD(canvas)) : window;
}

// Paints the window's invalid part now, with the banded paint off meanwhile.
void UpdateNow(HWND canvas) noexcept
{
    const bool banded = ViewShellState().bandedPaint;
    if (shellPort.setBandedPaint) shellPort.setBandedPaint(false);
    if (GetUpdateRect(canvas, nullptr, FALSE)) SendMessage(canvas, WM_PAINT, 0, 0);
    if (shellPort.setBandedPaint) shellPort.setBandedPaint(banded);
}

// An image coordinate in the view's client coordinates.
int32_t ImageToClient(int32_t v, WORD zoomMode, WORD factor, int16_t scroll) noexcept
{
    const int32_t f = factor == 0 ? 1 : factor;
    return (zoomMode == ZOOM_REDUCE ? v / f : v * f) - scroll;
}

int16_t Clamp16(int32_t v) noexcept { return int16_t(std::clamp<int32_t>(v, -32768, 32767)); }

// The client rectangle of an image rectangle in one view: widened by one
// pixel right and bottom, converted, widened again, clipped to the canvas.
RECT ViewRectOf(HWND window, HWND canvas, const RECT& image) noexcept
{
    WORD mode = 0, factor = 1;
    int16_t sx = 0, sy = 0;
    {
        ViewScope v(window);
        if (v) mode = v->zoomMode, factor = v->zoomFactor, sx = v->scrollX, sy = v->scrollY;
    }
    RECT r{Clamp16(ImageToClient(image.left, mode, factor, sx)), Clamp16(ImageToClient(image.top, mode, factor, sy)),
           Clamp16(ImageToClient(int32_t(image.right) + 1, mode, factor, sx) + 1),
           Clamp16(ImageToClient(int32_t(image.bottom) + 1, mode, factor, sy) + 1)};
    RECT client{};
    GetClientRect(canvas, &client);
    r.left = std::max(r.left, client.left), r.top = std::max(r.top, client.top);
    r.right = std::min(r.right, client.right), r.bottom = std::min(r.bottom, client.bottom);
    return r;
}

// Exchanges two buffer records wholesale, so that each index names the other's storage.
bool ExchangeBufferRecords(int16_t a, int16_t b) noexcept
{
    ImageBuffer* ra = BufLockRecord(a);
    if (!ra) return false;
    ImageBuffer* rb = BufLockRecord(b);
    if (!rb) {
        BufUnlockRecord(a);
        return false;
    }
    std::swap(*ra, *rb);
    BufUnlockRecord(b);
    BufUnlockRecord(a);
    return true;
}

// A buffer that may go to a swap file now: in memory, with no cursor, lock
// or helper on it.
bool MayMoveToDisk(int16_t b) noexcept
{
    if (b <= 0) return false;
    ImageBuffer* r = BufLockRecord(b);
    if (!r) return false;
    const bool ok = (r->header.storageKind == STORAGE_MEMORY || r->header.storageKind == STORAGE_EMS) &&
                    r->shareMark != SHARE_MARK && r->memoryUsers == 0 && r->blockLockHeld == 0;
    BufUnlockRecord(b);
    return ok;
}

}  // namespace

WORD ImageTypeNameString(int16_t effectiveType) noexcept
{
    switch (effectiveType) {
    case IMAGE_RGB: return 14;
    case IMAGE_GRAY: return 11;
    case IMAGE_INDEXED: return 13;
    case IMAGE_BLACK_WHITE: return 10;
    case IMAGE_INDEXED16: return 12;
    case IMAGE_SCREEN16: return 36;
    default: return 0;
    }
}

int16_t ImageTypeEffective(WORD rawType, WORD subtype) noexcept
{
    return rawType == IMAGE_INDEXED && subtype != 0 ? int16_t(subtype) : int16_t(rawType);
}

ViewShellPort& ViewPort() noexcept
{
    return shellPort;
}

ViewShell ViewShellState() noexcept
{
    return shellPort.state ? shellPort.state() : ViewShell{};
}

int16_t ViewTableInit() noexcept
{
    if (viewTable) return 1;
    HandleTable table = TableCreate(VIEW_TABLE.id, VIEW_TABLE.recordSize, VIEW_TABLE.slots);
    if (!table) return ERR_INITIALISATION;
    if (TableAlloc(&table) != 0) {
        TableDestroy(table);
        return ERR_INITIALISATION;
    }
    viewTable = table;
    return 1;
}

void ViewTableFree() noexcept
{
    if (viewTable) TableDestroy(viewTable);
    viewTable = HandleTable{};
}

int16_t ViewCreate(HWND window) noexcept
{
    if (!viewTable) return ERR_NOT_INITIALISED;
    const int16_t slot = TableAlloc(&viewTable);
    if (slot < 1) return 0;
    {
        TableRecordGuard<ViewRecord> rec(viewTable, slot);
        if (!rec) {
            TableRelease(viewTable, slot);
            return 0;
        }
        *rec.Get() = ViewRecord{};
        rec->document = DOC_NONE;
    }
    SetWindowWord(window, 0, WORD(slot));
    return slot;
}

ViewRecord* ViewLock(HWND window) noexcept
{
    const int16_t index = ViewIndex(window);
    if (!viewTable || index <= 0) return nullptr;
    return reinterpret_cast<ViewRecord*>(TableLock(viewTable, index));
}

int16_t ViewUnlock(HWND /*window*/) noexcept
{
    if (!viewTable) return ERR_NOT_INITIALISED;
    TableUnlock(viewTable);
    return 1;
}

int16_t ViewGetDoc(HWND window) noexcept
{
    if (!viewTable || ViewIndex(window) <= 0) return ERR_NOT_INITIALISED;
    ViewScope v(window);
    return v ? v->document : int16_t(0);
}

int16_t ViewGetInfo(HWND window, int16_t selector) noexcept
{
    ViewRecord view;
    {
        ViewScope v(window);
        if (!v) return ERR_INVALID_PARAMETER;
        view = *v.operator->();
    }
    DocRecord doc;
    {
        DocScope d(view.document);
        if (!d) return ERR_INVALID_PARAMETER;
        doc = *d.Get();
    }
    switch (selector) {
    case VI_WIDTH: return BufGetInfo(doc.image, BI_WIDTH);
    case VI_HEIGHT: return BufGetInfo(doc.image, BI_HEIGHT);
    case VI_DOCUMENT: return view.document;
    case VI_IMAGE: return doc.image;
    case VI_IMAGE_TYPE: return int16_t(doc.imageType);
    case VI_VIEW_PALETTE: return int16_t(WORD(view.viewPalette));
    case VI_CANVAS: return int16_t(WORD(view.canvas));
    case VI_ZOOM_MODE: return int16_t(view.zoomMode);
    case VI_ZOOM_FACTOR: return int16_t(view.zoomFactor);
    case VI_SELECTION_KIND: return int16_t(doc.selectionKind);
    case VI_RULERS: return int16_t(view.rulers);
    case VI_RULER_UNIT:
        return ViewShellState().unit == 1 ? 0 : ViewShellState().unit == 2 ? 1 : 2;
    case VI_HSCROLL: return int16_t(view.hScrollBar);
    case VI_VSCROLL: return int16_t(view.vScrollBar);
    case VI_TOOL_VIEW: return int16_t(view.toolWindowView);
    case VI_DOC_PALETTE: return int16_t(WORD(doc.palette));
    default: return ERR_INVALID_PARAMETER;
    }
}

int16_t ViewGetBuffers(HWND window, int16_t* document, int16_t* image, int16_t* floating, int16_t* mask) noexcept
{
    const int16_t doc = ViewGetDoc(window);
    DocScope d(doc);
    if (doc <= 0 || !d) return ERR_INVALID_PARAMETER;
    if (document) *document = doc;
    if (image) *image = d->image;
    if (floating) *floating = d->floating;
    if (mask) *mask = d->mask;
    return 1;
}

int16_t ViewImageType(HWND window) noexcept
{
    if (!window) return 0;
    const int16_t doc = ViewGetDoc(window);
    DocScope d(doc);
    if (doc <= 0 || !d) return 0;
    return ImageTypeEffective(d->imageType, d->subtype);
}

int16_t ViewSetPalette(HWND window, HPALETTE palette) noexcept
{
    if (!IsWindow(window)) return 0;
    ViewScope v(window);
    if (!v) return 0;
    v->viewPalette = palette;
    return 1;
}

int16_t ViewFree(HWND window) noexcept
{
    const int16_t index = ViewIndex(window);
    if (!viewTable || index <= 0) return ERR_NOT_INITIALISED;
    TableRelease(viewTable, index);
    SetWindowWord(window, 0, 0);
    return 1;
}

int16_t ViewDelete(HWND window) noexcept
{
    const int16_t doc = ViewGetDoc(window);
    if (doc > 0 && DocCountViews(window, nullptr) <= 1) {
        if (Undo().document == doc) UndoReset(UNDO_RESET_DISCARD);
        DocFree(doc);
    }
    return ViewFree(window);
}

int16_t DocCountViews(HWND window, HWND* windows) noexcept
{
    const int16_t doc = ViewGetDoc(window);
    if (doc <= 0) return ERR_NOT_INITIALISED;
    if (!ViewShellState().mdiClient) {
        if (windows) windows[0] = window;
        return 1;
    }
    return DocumentWindows(doc, windows, MAX_DOC_WINDOWS);
}

int16_t ViewClipRectToClient(HWND window, int16_t* rect, int16_t count) noexcept
{
    if (!window || !IsWindow(window) || !IsWindowVisible(window) || !rect || count <= 0) return 0;
    if (std::all_of(rect, rect + count, [](int16_t v) { return v == 0; })) return 0;
    if (count == 4) {
        RECT client{};
        GetClientRect(window, &client);
        rect[2] = std::min(rect[2], client.right);
        rect[3] = std::min(rect[3], client.bottom);
    }
    return 1;
}

int16_t DocInvalidateViews(HWND window, BOOL includeSelf, BOOL erase, const RECT* imageRect,
                           BOOL updateNow) noexcept
{
    WORD toolView = 0;
    {
        ViewScope v(window);
        if (!v) return ERR_NOT_INITIALISED;
        toolView = v->toolWindowView;
    }
    if (toolView || ViewShellState().fullScreenCanvas) {
        const HWND canvas = toolView ? CanvasOf(window) : ViewShellState().fullScreenCanvas;
        InvalidateRect(canvas, nullptr, erase);
        if (updateNow) UpdateNow(canvas);
        return 1;
    }
    HWND list[MAX_DOC_WINDOWS];
    const int16_t n = DocCountViews(window, list);
    if (n < 0) return n;
    const bool whole = !imageRect || imageRect->right <= imageRect->left || imageRect->bottom <= imageRect->top;
    int16_t count = 0;
    for (int16_t i = 0; i < std::min<int16_t>(n, MAX_DOC_WINDOWS); ++i) {
        const HWND w = list[i];
        if (w == ViewShellState().destroying || (w == window && !includeSelf)) continue;
        ++count;
        const HWND canvas = CanvasOf(w);
        if (whole) {
            InvalidateRect(canvas, nullptr, erase);
        } else {
            const RECT r = ViewRectOf(w, canvas, *imageRect);
            if (r.right <= r.left || r.bottom <= r.top) continue;
            InvalidateRect(canvas, &r, erase);
        }
        if (updateNow) UpdateNow(canvas);
    }
    return count;
}

int16_t DocUpdateViews(HWND window) noexcept
{
    WORD toolView = 0;
    {
        ViewScope v(window);
        if (!v) return ERR_NOT_INITIALISED;
        toolView = v->toolWindowView;
    }
    if (toolView || ViewShellState().fullScreenCanvas) {
        UpdateNow(toolView ? CanvasOf(window) : ViewShellState().fullScreenCanvas);
        return 1;
    }
    HWND list[MAX_DOC_WINDOWS];
    const int16_t n = DocCountViews(window, list);
    if (n < 0) return n;
    int16_t count = 0;
    for (int16_t i = 0; i < std::min<int16_t>(n, MAX_DOC_WINDOWS); ++i) {
        if (list[i] == ViewShellState().destroying) continue;
        UpdateNow(CanvasOf(list[i]));
        ++count;
    }
    return count;
}

void ZoomGetLimits(WORD width, WORD height, WORD* maxEnlarge, WORD* maxReduce) noexcept
{
    const DWORD larger = std::max(width, height), smaller = std::min(width, height);
    WORD n = 16;
    while (n > 1 && larger * n > 32767) --n;
    WORD m = 16;
    while (m >= 2 && smaller / m < 2) --m;
    if (maxEnlarge) *maxEnlarge = n;
    if (maxReduce) *maxReduce = m >= 2 ? m : 1;
}

int16_t DocResizeViews(HWND window) noexcept
{
    HWND list[MAX_DOC_WINDOWS];
    const int16_t n = DocCountViews(window, list);
    if (n < 0) return n;
    int16_t count = 0;
    for (int16_t i = 0; i < std::min<int16_t>(n, MAX_DOC_WINDOWS); ++i) {
        const HWND w = list[i];
        const HWND canvas = CanvasOf(w);
        if (canvas != w) {
            RECT client{};
            GetClientRect(w, &client);
            MoveWindow(canvas, 0, 0, client.right, client.bottom, TRUE);
        }
        // The image has a new size: so have the zooms the view may take.
        WORD enlarge = 1, reduce = 1;
        ZoomGetLimits(WORD(ViewGetInfo(w, VI_WIDTH)), WORD(ViewGetInfo(w, VI_HEIGHT)), &enlarge, &reduce);
        ViewScope v(w);
        if (v) {
            v->scrollX = v->scrollY = 0;
            v->zoomInLimit = enlarge;
            v->zoomOutLimit = reduce;
        }
        ++count;
    }
    return count;
}

int16_t DocSwapOutIconic(HWND window) noexcept
{
    if (ViewShellState().helperBusy) return 0;
    if (ViewShellState().mdiClient && DocumentWindows(0, nullptr, 0) == 1) return 0;
    if (DocCountViews(window, nullptr) != 1) return 0;
    if ((GetWinFlags() & WF_PMODE) && GetFreeSpace(0) > ICONIC_FREE_LIMIT) return 0;
    const int16_t doc = ViewGetDoc(window);
    int16_t buffers[4];
    {
        DocScope d(doc);
        if (!d) return 0;
        buffers[0] = d->image, buffers[1] = d->floating, buffers[2] = d->mask, buffers[3] = d->restoreCopy;
    }
    for (int16_t b : buffers) {
        if (!MayMoveToDisk(b)) continue;
        const int16_t copy = BufMoveStorage(b, STORAGE_SWAP, 0);
        if (copy <= 0 || copy == b) continue;
        // The document keeps its indices; the copy's index then holds the
        // memory storage. Either way the copy's index is freed.
        ExchangeBufferRecords(b, copy);
        BufFree(copy);
    }
    return 1;
}

}  // namespace fotrel
