// Document windows: creation at once or later from the queue while the
// program is busy, their set-up, titles with the zoom suffix, activation
// bookkeeping, and the close path with its save prompt.
#include <algorithm>
#include <cstring>

#include "editor/display/display.h"
#include "editor/files/files.h"
#include "editor/processing/stitch/stitch.h"
#include "editor/selection/selection.h"
#include "editor/settings/settings.h"
#include "editor/tools/tools.h"
#include "kernel/module.h"
#include "kernel/strings.h"
#include "kernel/task_hooks.h"
#include "status_internal.h"

namespace fotrel {

namespace {

constexpr int16_t ERR_NO_SYSTEM_RESOURCE = -64;
constexpr WORD STR_SAVE_CURRENT = 2002;  // "Save current editing (%ls)?"
constexpr WORD CMD_CLOSE = 4130;
constexpr int16_t RESOURCE_TEST_WINDOWS = 60;
constexpr int16_t CASCADE_STEP = 32;

// A document window waiting to be made.
constexpr size_t QUEUE_TITLE_BYTES = 15;
// One request for a window. The title is copied into the record, so the caller's string need not
// outlive the call. A used record stays in place with document 0; count never goes down while the
// block lives.
struct QueuedWindow {
    char title[QUEUE_TITLE_BYTES];  // at most 14 characters and a zero
    int16_t document;               // 0 once the record is used
};
// Head of the single global block that holds the queue. The records start directly behind it and
// are reached as h + 1, so a field added here moves them without further changes.
struct QueueHeader {
    WORD count;
    WORD capacity;
    // QueuedWindow records[capacity] follow.
};
constexpr WORD QUEUE_FIRST_CAPACITY = 10, QUEUE_GROWTH = 5;

// The queue's handle is all that is kept between calls. The block is moveable, so pointers into it
// hold only between GlobalLock and GlobalUnlock. A null handle means that no queue exists.
struct DocWindowRecords {
    HGLOBAL queue;
};

thread_local DocWindowRecords looseRecords{};
// Clears only the fallback record; one obtained through ModuleInstanceState is not touched here.
void DocWindowReset() noexcept
{
    looseRecords = DocWindowRecords{};
}
const DesktopResetHookRegistration resetDocWindows(DocWindowReset, HOOK_ORDER_MEMORY - 2);

DocWindowRecords& Records() noexcept
{
    DocWindowRecords* r = ModuleInstanceState<DocWindowRecords>();
    return r ? *r : looseRecords;
}

// The busy states under which a new window waits in the queue.
bool MustQueue() noexcept
{
    // An inactive program counts as busy too, so an image that arrives while the user works
    // elsewhere waits. CreateQueuedDocWindow asks the same question before it takes a record out.
    const ShellState& s = Shell();
    return s.messageBoxCount > 0 || s.modalDepth > 0 || s.toolDragActive || s.stitchMode || s.lassoActive ||
           !s.appActive || s.menuOpen || s.fullScreenActive || s.postProcessPending || s.postProcessRunning;
}

// Adds a request behind the existing ones and creates the block on first use. False means that
// memory ran out: nothing was added, and the requests already queued are unchanged. Slots of used
// records are not filled again, so a long-lived queue grows from 10 to 15 to 20 records.
bool QueueAppend(const char* title, int16_t document) noexcept
{
    DocWindowRecords& r = Records();
    if (!r.queue) {
        r.queue = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT,
                              sizeof(QueueHeader) + QUEUE_FIRST_CAPACITY * sizeof(QueuedWindow));
        if (!r.queue) return false;
        auto* h = static_cast<QueueHeader*>(GlobalLock(r.queue));
        // GMEM_ZEROINIT has already made count 0; only the capacity needs a value before the test
        // below compares the two.
        h->capacity = QUEUE_FIRST_CAPACITY;
        GlobalUnlock(r.queue);
    }
    auto* h = static_cast<QueueHeader*>(GlobalLock(r.queue));
    if (h->count == h->capacity) {
        const WORD capacity = WORD(h->capacity + QUEUE_GROWTH);
        // The block is unlocked so that it can move while it grows. From here h is stale until the
        // block is locked again.
        GlobalUnlock(r.queue);
        const HGLOBAL grown = GlobalReAlloc(r.queue, sizeof(QueueHeader) + capacity * sizeof(QueuedWindow),
                                            GMEM_MOVEABLE | GMEM_ZEROINIT);
        // When GlobalReAlloc fails, the old block and its handle remain valid, so r.queue is
        // replaced only after this test.
        if (!grown) return false;
        r.queue = grown;
        h = static_cast<QueueHeader*>(GlobalLock(r.queue));
        h->capacity = capacity;
    }
    QueuedWindow& q = reinterpret_cast<QueuedWindow*>(h + 1)[h->count++];
    // A longer title keeps its first 14 characters.
    std::strncpy(q.title, title ? title : "", QUEUE_TITLE_BYTES - 1);
    q.title[QUEUE_TITLE_BYTES - 1] = 0;
    q.document = document;
    GlobalUnlock(r.queue);
    return true;
}

void QueueFree() noexcept
{
    DocWindowRecords& r = Records();
    if (r.queue) GlobalFree(r.queue);
    r.queue = HGLOBAL{};
}

// The windows still waiting to be made go with the queue, and their documents with them.
void QueueDiscard() noexcept
{
    DocWindowRecords& r = Records();
    if (!r.queue) return;
    if (auto* h = static_cast<QueueHeader*>(GlobalLock(r.queue))) {
        auto* q = reinterpret_cast<QueuedWindow*>(h + 1);
        // A record with document 0 was already taken by CreateQueuedDocWindow, so its document is
        // no longer the queue's to free.
        for (WORD i = 0; i < h->count; ++i)
            if (q[i].document > 0) DocFree(q[i].document);
        GlobalUnlock(r.queue);
    }
    QueueFree();
}

int16_t FrameWidth() noexcept
{
    return GetSystemMetrics(SM_CXFRAME);
}
int16_t FrameHeight() noexcept
{
    return GetSystemMetrics(SM_CYFRAME);
}

// An 8-colour document becomes a 16-colour one: the palette repeats its 8 entries.
void WidenEightColours(int16_t doc) noexcept
{
    // The pixels stay as they are; only the palette and the subtype change. CreateDocWindow runs
    // this before WM_MDICREATE, so DocWindowCreate already sees the 16-colour subtype when it
    // picks a palette.
    DocScope d(doc);
    if (!d || d->imageType != IMAGE_INDEXED || d->subtype != IMAGE_INDEXED8) return;
    if (!d->palette) d->palette = PaletteStd8();
    if (d->palette) {
        const HPALETTE wide = PaletteExtend8To16(d->palette);
        if (wide) d->palette = wide;
    }
    d->subtype = IMAGE_INDEXED16;
}

// Size and place of a new window in the MDI client.
RECT NewWindowPlace(int16_t doc) noexcept
{
    // Words 1 and 2 of the buffer header are the width and height. Without an image they stay 0,
    // and the minimum sizes below decide the window's size.
    WORD header[14] = {};
    int16_t image = -1;
    {
        DocScope d(doc);
        if (d) image = d->image;
    }
    if (image > 0) BufGetHeader(image, header);
    const int32_t w = header[1], h = header[2];
    RECT client{};
    GetClientRect(Shell().mdiClient, &client);
    const int32_t W = client.right, H = client.bottom;
    // The window is the image plus its borders, limited to the client and centred in it. With an
    // 800 by 600 client, a 300 by 200 image, borders of 4 and a caption of 20, width is 308 and x
    // is 246, height is 227 and y is 186.
    int32_t width = w + 2 * FrameWidth(), x = 0;
    if (width > W)
        width = W;
    else
        x = (W - width) / 2;
    int32_t height = h + 2 * FrameHeight() + GetSystemMetrics(SM_CYCAPTION) - 1, y = 0;
    if (height > H)
        height = H;
    else
        y = (H - height) / 2;
    // The minimum comes after the limit to the client and wins over it: in a very small client the
    // window is larger than the client.
    width = std::max<int32_t>(width, 3 * GetSystemMetrics(SM_CXICON) + GetSystemMetrics(SM_CXMIN));
    height = std::max<int32_t>(height, 2 * GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYMIN));
    x = std::max<int32_t>(x, 0);
    y = std::max<int32_t>(y, 0);

    // Cascade from the active window: 32 pixels right and down, kept inside.
    const HWND active = Shell().activeView;
    if (active && IsWindow(active) && !IsIconic(active)) {
        RECT ar{};
        GetWindowRect(active, &ar);
        POINT corner{ar.left, ar.top};
        ScreenToClient(Shell().mdiClient, &corner);
        // Works on one axis. A window that already starts at 0 stays there. Otherwise it goes 32
        // past the active one, or flush with the far edge if it would stick out. If that lands
        // within 2 pixels of the active window it starts again at 0, so it does not cover it
        // exactly. With theirs 490, size 308 and room 800, 522 becomes 492, and then 0.
        const auto cascade = [](int32_t mine, int32_t theirs, int32_t size, int32_t room) {
            if (mine <= 0) return mine;
            int32_t v = theirs + CASCADE_STEP;
            if (v + size > room) v = room - size;
            v = std::max<int32_t>(v, 0);
            if (std::abs(v - theirs) <= 2) v = 0;
            return v;
        };
        x = cascade(x, corner.x, width, W);
        y = cascade(y, corner.y, height, H);
    }
    // The right and bottom fields carry the width and height, not coordinates; CreateDocWindow
    // passes them on as the size.
    return RECT{int16_t(x), int16_t(y), int16_t(width), int16_t(height)};
}

// Whether any open window shows a live scan preview.
bool ScanPreviewOpen() noexcept
{
    for (HWND w = GetWindow(Shell().mdiClient, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) {
        const int16_t image = ViewGetInfo(w, VI_IMAGE);
        if (image > 0 && BufGetInfo(image, BI_STORAGE) == STORAGE_SCAN_ROW) return true;
    }
    return false;
}

bool IsScanPreview(HWND window) noexcept
{
    const int16_t image = ViewGetInfo(window, VI_IMAGE);
    return image > 0 && BufGetInfo(image, BI_STORAGE) == STORAGE_SCAN_ROW;
}

// Picks the string for the title's suffix. A new view has mode 0 and factor 1, which gives 769;
// mode 1 with factor 2 gives 768. Factors other than those tested share 766 in mode 1 and 763
// otherwise.
WORD ZoomSuffixString(WORD mode, WORD factor) noexcept
{
    if (mode == 1) return factor == 2 ? 768 : factor == 4 ? 767 : 766;
    return factor == 1 ? 769 : factor == 2 ? 765 : factor == 4 ? 764 : 763;
}

}  // namespace

namespace {

// WM_CREATE of a document window: the canvas, the view record and its palette.
LRESULT DocWindowCreate(HWND window) noexcept
{
    // The document is not a parameter: it comes from pendingNewDoc, which must be set before
    // WM_MDICREATE is sent. Returning -1 makes Windows give up the window, and CreateDocWindow
    // then reports the failure.
    ShellState& s = Shell();
    SetWindowWord(window, 0, WORD(-1));
    // The canvas is made hidden and with no size. It is shown at the end, once the view record
    // names it and holds its palette and zoom.
    const HWND canvas =
        CreateWindow("Paint", "", WS_CHILD, 0, 0, 0, 0, window, HMENU(WORD(1)), s.instance, nullptr);
    if (!canvas) return -1;
    if (ViewCreate(window) < 1) {
        ShowErrorCode(s.frameWindow, ERR_NO_MEMORY, 0, 0);
        DocFree(s.pendingNewDoc);
        s.pendingNewDoc = 0;
        return -1;
    }
    const int16_t doc = s.pendingNewDoc;
    HPALETTE docPalette{};
    WORD rawType = 0;
    WORD width = 0, height = 0;
    {
        DocScope d(doc);
        if (d) {
            // A document without a path has no file behind it, so a size left in the fields would
            // be meaningless.
            if (!d->path[0]) d->fileSizeLow = d->fileSizeHigh = 0;
            // An indexed document without a palette gets the standard one for its subtype. This
            // has to happen before the view palette is chosen below. A subtype not listed stays
            // without one, and the cube then stands in on mono and 256-colour displays.
            if (d->imageType == IMAGE_INDEXED && !d->palette) {
                switch (d->subtype) {
                    case IMAGE_BLACK_WHITE:
                        d->palette = PaletteBlackWhite();
                        break;
                    case IMAGE_INDEXED16:
                    case IMAGE_SCREEN16:
                        d->palette = PaletteStd16();
                        break;
                    case IMAGE_INDEXED8:
                        d->palette = PaletteStd8();
                        break;
                    case IMAGE_INDEXED:
                        d->palette = PalCreateFixed(FIXED_332, 256);
                        break;
                    default:
                        break;
                }
            }
            // The values needed later are copied out, since d ends with this block.
            docPalette = d->palette;
            rawType = d->imageType;
            if (d->image > 0) {
                width = WORD(BufGetInfo(d->image, BI_WIDTH));
                height = WORD(BufGetInfo(d->image, BI_HEIGHT));
            }
        }
    }
    const DisplayState& display = DispState();
    HPALETTE viewPalette = docPalette;
    // On these two display classes grey and RGB images use shared tables. An indexed image keeps
    // its own palette unless the system palette is in use or it has none. On the other classes the
    // view takes the document's palette, which may be null.
    if (display.displayClass == DISPLAY_MONO || display.displayClass == DISPLAY_256) {
        if (rawType == IMAGE_GRAY)
            viewPalette = display.systemPalette ? display.tables.gray16 : display.tables.gray128;
        else if (rawType == IMAGE_RGB || (rawType == IMAGE_INDEXED && (display.systemPalette || !docPalette)))
            viewPalette = display.tables.cube;
    }
    WORD enlarge = 1, reduce = 1;
    ZoomGetLimits(width, height, &enlarge, &reduce);
    {
        // Storing the document here is what CreateDocWindow checks: a window whose view names no
        // document is destroyed again.
        ViewScope v(window);
        if (v) {
            v->document = doc;
            v->scrollX = v->scrollY = 0;
            v->zoomMode = 0;
            v->zoomFactor = 1;
            v->viewPalette = viewPalette;
            v->canvas = canvas;
            v->zoomInLimit = enlarge;
            v->zoomOutLimit = reduce;
            v->savedZoomMode = v->savedZoomFactor = 0;
            v->rulers = 0;
        }
    }
    ShowWindow(canvas, SW_SHOW);
    return 0;
}

LRESULT DocWindowClose(HWND window) noexcept
{
    // The refusals come first and return 0 without calling DefMDIChildProc, which leaves the
    // window open. After that the order is restore, ask, count, clear the view's state and
    // destroy.
    ShellState& s = Shell();
    if (s.fullScreenActive) {
        MessageBeep(0);
        return 0;
    }
    if (s.stitchMode) {
        // Both stitch windows share a buffer: neither closes while stitching.
        ShowBusyMessage();
        return 0;
    }
    PreCheckCommand(CMD_CLOSE);
    // The window is restored before the question is asked, so it stays restored even if the user
    // then cancels.
    if (IsZoomed(window)) SendMessage(s.mdiClient, WM_MDIRESTORE, WPARAM(WORD(window)), 0);
    if (!QuerySaveView(window)) return 0;
    // The count goes down before the window is destroyed. At 0 there is no view left to follow, so
    // the panels, the status bar and the menus are set to their state without a document.
    if (--s.docWindowCount <= 0) {
        s.docWindowCount = 0;
        // The swatch and the colour panel go back to RGB.
        SwatchUseRgb();
        ColorPanelSetMode(IMAGE_RGB, HWND{});
        PaintColors().palette = HPALETTE{};
        StatusShowImageInfo(HWND{}, 0);
        SwatchRepaint();
        UpdateMenuState(GetMenu(s.frameWindow));
        SelStateChanged();
    }
    // This must precede the destruction: it reads the view record and then deletes it, and needs
    // the window handle to be valid.
    ViewCloseBookkeeping(window);
    SendMessage(s.mdiClient, WM_MDIDESTROY, WPARAM(WORD(window)), 0);
    return 0;
}

LRESULT DocWindowKey(HWND window, UINT message, WPARAM key, LPARAM lParam) noexcept
{
    ShellState& s = Shell();
    // Manual stitching's keys: Shift shows the reference-point cursor, Esc
    // aborts, I and O zoom.
    if (s.stitchMode && message == WM_KEYDOWN) {
        switch (key) {
            case VK_SHIFT:
                SetCursor(s.cursors[4]);
                break;
            case VK_ESCAPE:
                StitchManualAbort();
                return 0;
            case 'I':
            case 'O':
                StitchZoom(int16_t(key));
                return 0;
            default:
                break;
        }
    }
    // The tools get the first chance at a key, but only in the active view; a key they take goes
    // no further.
    if (window == s.activeView && ToolKeySwitch(message, key, lParam)) return 0;
    const HWND canvas{WORD(ViewGetInfo(window, VI_CANVAS))};
    switch (key) {
        case VK_SHIFT:
        case VK_CONTROL:
        case VK_ESCAPE:
        case VK_LEFT:
        case VK_RIGHT:
        case VK_UP:
        case VK_DOWN:
            // The key is delivered to the canvas, because the tools work on the canvas and not on
            // the document window that receives the key. Both the press and the release are passed
            // on.
            if (canvas) ToolDispatchMessage(canvas, message, key, lParam, DWORD(lParam));
            break;
        case VK_PRIOR:
        case VK_NEXT:
        case VK_END:
        case VK_HOME:
            // Scrolling acts on the press alone, so the release does not scroll a second time.
            // During a drag these keys do nothing.
            if (!s.toolDragActive && message == WM_KEYDOWN) ViewScrollProc(window, message, key, lParam);
            break;
        default:
            break;
    }
    return 0;
}

// WM_SIZE: the canvas and the scroll ranges follow; back from the icon the
// bars take the positions from before; the tool box follows a maximised
// window's vertical bar.
LRESULT DocWindowSize(HWND window, WPARAM type, LPARAM lParam) noexcept
{
    ShellState& s = Shell();
    WORD previousMax = 0;
    {
        // The bar's value is read before ViewOnSize and ViewScrollProc can change it;
        // ToolBoxTrackScrollBar at the end needs the earlier one.
        ViewScope v(window);
        if (v) previousMax = v->vScrollBar;
    }
    const bool back = ViewOnSize(window, type) == 1;
    ViewScrollProc(window, WM_SIZE, type, lParam);
    if (back) {
        // The saved positions are set after ViewScrollProc has dealt with the ranges, since a
        // position is held within the range in force when it is set.
        int16_t x = 0, y = 0;
        {
            ViewScope v(window);
            if (v) x = v->scrollX, y = v->scrollY;
        }
        SetScrollPos(window, SB_HORZ, x, TRUE);
        SetScrollPos(window, SB_VERT, y, TRUE);
    }
    // DefMDIChildProc has to see WM_SIZE even though it was handled above: MDI keeps track of
    // maximised children through it.
    const LRESULT r = DefMDIChildProc(window, WM_SIZE, type, lParam);
    if (window == s.activeView) UpdateMenuState(GetMenu(s.frameWindow));
    ToolBoxTrackScrollBar(previousMax, window);
    return r;
}

}  // namespace

// ===========================================================================
// Classes

// The document window, status bar and canvas classes. Their names are
// strings 3, 5 and 27, the same texts as the defaults used before the
// strings are loaded.
BOOL RegisterDocClasses(HINSTANCE instance, HBRUSH background) noexcept
{
    const auto name = [](WORD id, const char* fallback) { return Text(id)[0] ? Text(id) : fallback; };
    WNDCLASS child{};
    child.style = CS_DBLCLKS;
    child.lpfnWndProc = WNDPROCMDICHILD;
    // Reserves the extra bytes that DocWindowCreate's SetWindowWord at offset 0 writes to.
    child.cbWndExtra = 4;
    child.hInstance = instance;
    child.hCursor = LoadCursor(HINSTANCE{}, MAKEINTRESOURCE(IDC_ARROW));
    child.hbrBackground = background;
    child.lpszClassName = name(3, "MDIChild");
    // No background brush is set, so Windows does not erase these windows by default and their
    // procedures must cover the whole area themselves.
    WNDCLASS status{};
    status.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    status.lpfnWndProc = WNDPROCSTATUS;
    status.hInstance = instance;
    status.hCursor = child.hCursor;
    status.lpszClassName = name(5, "Status");
    // Starts as a copy of the status class, so a change to that class's style, cursor or
    // background also reaches the canvas unless it is overridden here.
    WNDCLASS paint = status;
    paint.lpfnWndProc = WNDPROCPAINT;
    paint.lpszClassName = name(27, "Paint");
    // The chain stops at the first failure; classes registered before it stay registered.
    return RegisterClass(&child) && RegisterClass(&status) && RegisterClass(&paint);
}

// ===========================================================================
// Creation

HWND CreateDocWindow(const char* title) noexcept
{
    ShellState& s = Shell();
    const int16_t doc = s.pendingNewDoc;
    if (MustQueue()) {
        if (QueueAppend(title, doc)) return HWND{WORD(1)};
        ShowErrorCode(s.frameWindow, ERR_NO_MEMORY, 0, 0);
        return HWND{};
    }
    if (SysCheckResources(TRUE, FALSE, RESOURCE_TEST_WINDOWS) < 1) return HWND{};
    WidenEightColours(doc);
    // A window for a document other than the active view's discards the undo state. One that comes
    // from the queue leaves it alone, since it opens minimised while the user's work goes on.
    if (Undo().state != UNDO_OFF && !s.queueDraining && ViewGetDoc(s.activeView) != doc)
        UndoReset(UNDO_RESET_DISCARD);
    const RECT place = NewWindowPlace(doc);

    char text[128] = {};
    std::strncpy(text, title ? title : "", sizeof text - 1);
    StrTrimRight(text);
    DWORD style = WS_CLIPCHILDREN | WS_VSCROLL | WS_HSCROLL;
    if (s.queueDraining) {
        // The active view is painted whole first, so no band shows half-done under the new icon.
        if (s.activeView) {
            const HWND canvas{WORD(ViewGetInfo(s.activeView, VI_CANVAS))};
            // Banded painting is switched off only for this one UpdateWindow, and the earlier
            // setting is put back afterwards.
            const bool banded = s.bandedPaint;
            s.bandedPaint = false;
            if (canvas) UpdateWindow(canvas);
            s.bandedPaint = banded;
        }
        style |= WS_MINIMIZE;
    }
    // The class name is written out here, while RegisterDocClasses takes string 3 when it is
    // loaded. The two texts must stay the same or no window can be created.
    MDICREATESTRUCT mcs{"MDIChild",  text,         s.instance,  place.left, place.top,
                        place.right, place.bottom, LONG(style), 0};
    // WM_MDICREATE is sent, not posted, so DocWindowCreate has run completely by the time this
    // returns, and text and mcs can live on the stack.
    const HWND window{WORD(SendMessage(s.mdiClient, WM_MDICREATE, 0, PtrToLParam(&mcs)))};
    if (!window || !IsWindow(window) || ViewGetDoc(window) < 1) {
        if (window && IsWindow(window)) SendMessage(s.mdiClient, WM_MDIDESTROY, WPARAM(WORD(window)), 0);
        ShowErrorCode(s.frameWindow, ERR_NO_SYSTEM_RESOURCE, 0, 0);
        return HWND{};
    }
    SetFocus(window);
    // Counted only after every failure exit; DocWindowClose takes it off again.
    ++s.docWindowCount;
    // An icon skips this. When it is restored, WM_SIZE goes through DocWindowSize, which calls
    // ViewOnSize and ViewScrollProc.
    if (!IsIconic(window)) {
        ViewUpdateScrollRanges(window);
        ViewOnSize(window, SIZE_RESTORED);
    }
    ViewUpdateTitle(window);
    SetScrollPos(window, SB_HORZ, 0, TRUE);
    SetScrollPos(window, SB_VERT, 0, TRUE);
    if (s.docWindowCount == 1) UpdateMenuState(GetMenu(s.frameWindow));
    // Sent directly, so the status bar does its timer work now and does not wait for the next
    // tick.
    if (s.statusBar) SendMessage(s.statusBar, WM_TIMER, 0, 0);
    return window;
}

// Makes at most one window per call, from the oldest unused record, so several waiting windows
// need several calls. Null means that the program is busy or nothing waits. The block is freed by
// the first call that finds no unused record, not when the last one is taken.
HWND CreateQueuedDocWindow() noexcept
{
    ShellState& s = Shell();
    DocWindowRecords& r = Records();
    if (!r.queue) return HWND{};
    // MustQueue has to be false here: otherwise CreateDocWindow would append the same document to
    // the queue again instead of making its window. A busy helper also holds the queue back,
    // though it does not cause queueing itself.
    if (s.messageBoxCount > 0 || s.modalDepth > 0 || s.toolDragActive || s.stitchMode || s.lassoActive ||
        s.menuOpen || s.helperBusy || s.fullScreenActive || s.postProcessRunning || MustQueue())
        return HWND{};
    QueuedWindow next{};
    bool found = false;
    {
        auto* h = static_cast<QueueHeader*>(GlobalLock(r.queue));
        auto* q = reinterpret_cast<QueuedWindow*>(h + 1);
        for (WORD i = 0; i < h->count; ++i) {
            if (q[i].document <= 0) continue;
            // The record is copied and marked while the block is locked. The creation below sends
            // messages, and an append during them could move the block.
            next = q[i];
            q[i].document = 0;  // used, whatever the creation gives
            found = true;
            break;
        }
        GlobalUnlock(r.queue);
    }
    if (!found) {
        QueueFree();
        return HWND{};
    }
    s.pendingNewDoc = next.document;
    // While this is set, CreateDocWindow keeps the undo state, finishes painting the active view
    // and opens the new window minimised.
    s.queueDraining = true;
    HWND window = CreateDocWindow(next.title);
    if (!window) {
        DocFree(next.document);
        ShowErrorCode(s.frameWindow, ERR_NO_SYSTEM_RESOURCE, 0, 0);
    }
    s.queueDraining = false;
    // The caller learns that something was done: the window, or 1 when it failed.
    return window ? window : HWND{WORD(1)};
}

// ===========================================================================
// Titles

void StrTrimRight(char* text) noexcept
{
    if (!text) return;
    size_t n = std::strlen(text);
    while (n > 0 && text[n - 1] == ' ') text[--n] = 0;
}

// Cuts the text at its first opening parenthesis and trims what is left: "SCAN1 (1:2)" becomes
// "SCAN1 " and then "SCAN1". A text without a parenthesis is only trimmed.
void TitleStripZoom(char* text) noexcept
{
    if (!text) return;
    if (char* open = std::strchr(text, '(')) *open = 0;
    StrTrimRight(text);
}

// Rebuilds the title from the window's current text. The old suffix is stripped first, otherwise
// each change of zoom would add another. An icon gets its name without a suffix.
void ViewUpdateTitle(HWND window) noexcept
{
    if (Shell().fullScreenActive || !window) return;
    char title[160] = {};
    GetWindowText(window, title, int16_t(sizeof title));
    TitleStripZoom(title);
    const int16_t type = ViewImageType(window);
    const bool scan = IsScanPreview(window);
    if (!IsIconic(window) && (scan || type == IMAGE_RGB || type == IMAGE_GRAY || type >= IMAGE_INDEXED)) {
        WORD mode = 0, factor = 1;
        {
            ViewScope v(window);
            if (v) {
                mode = v->zoomMode;
                factor = v->zoomFactor;
            }
        }
        char suffix[24];
        StatusLoadString(ZoomSuffixString(mode, factor), suffix, sizeof suffix);
        // The count given to strncat is the room left without the terminator: a title of 10
        // characters in the 160-byte buffer leaves 149.
        std::strncat(title, suffix, sizeof title - 1 - std::strlen(title));
    }
    // One live preview in any window keeps this title's case as it is, not only a preview in this
    // window.
    if (!ScanPreviewOpen()) AnsiLower(title);
    SetWindowText(window, title);
}

// ===========================================================================
// Activation

void ActivateView(HWND window, BOOL activating) noexcept
{
    ShellState& s = Shell();
    if (!activating) {
        // Cleared only if it still names this window, so a late deactivation does not wipe out a
        // view that has become active since.
        if (s.activeView == window) s.activeView = HWND{};
        return;
    }
    s.activeView = window;
    const int16_t type = ViewImageType(window);
    StatusShowImageInfo(window, type);
    BufSetFillImageType(type);
    const HWND canvas{WORD(ViewGetInfo(window, VI_CANVAS))};
    if (canvas) InvalidateRect(canvas, nullptr, TRUE);
    // The tool box's swatch and the colour panel follow the image type.
    SwatchAlignToView(window);
    ColorPanelSetMode(type, window);
    // A new activation ends the time in which ViewInvalidateAll has to skip the window that was
    // closing.
    s.closingView = HWND{};
    SelStateChanged();
}

void ActivateView(HWND window) noexcept
{
    ActivateView(window, TRUE);
}

void ViewSyncIndexedColors() noexcept
{
    const HWND active = Shell().activeView;
    if (!active) return;
    // Only the palette-based types go on; for grey and RGB views there is nothing to snap.
    const int16_t type = ViewImageType(active);
    if (type != IMAGE_INDEXED && type != IMAGE_BLACK_WHITE && type != IMAGE_INDEXED16 &&
        type != IMAGE_INDEXED8 && type != IMAGE_SCREEN16)
        return;
    ColorSnapToActiveDoc();
    Swatch().mode = 0;   // the swatch's type is forgotten: the activation sets it again
    ActivateView(active, TRUE);
}

void ViewInvalidateAll() noexcept
{
    const ShellState& s = Shell();
    for (HWND w = GetWindow(s.mdiClient, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) {
        // Among the MDI client's children, those with an owner are the title windows of minimised
        // documents and have no view. The loops below that query and close windows skip them for
        // the same reason.
        if (GetWindow(w, GW_OWNER) || w == s.closingView) continue;
        if (ViewGetInfo(w, VI_VIEW_PALETTE) == 0) continue;  // a handle, any sign
        const HWND canvas{WORD(ViewGetInfo(w, VI_CANVAS))};
        if (canvas) InvalidateRect(canvas, nullptr, TRUE);
    }
    // The tool box's swatch and the colour panel's image show palettes too.
    if (const HWND swatch = Tools().swatch; swatch && IsWindow(swatch)) InvalidateRect(swatch, nullptr, TRUE);
    const HWND area = ColorPanel().areaPaint;
    if (area && IsWindow(area) && s.colorPanel && IsWindowVisible(s.colorPanel)) InvalidateRect(area, nullptr, TRUE);
}

// ===========================================================================
// Closing

void ViewCloseBookkeeping(HWND window) noexcept
{
    ShellState& s = Shell();
    // The moving outline and the transform frame stop with the selection tools.
    if (DispState().onVga && ViewImageType(window) == IMAGE_GRAY && s.activeView == window) VgaRampRestore();
    // A stroke still running here (the window closed under the mouse, or the
    // session ended) ends first and lets go of what it holds.
    BrushStrokeViewClosing(window);
    ViewDelete(window);
    s.closingView = window;
    if (s.activeView == window) s.activeView = HWND{};
}

// Returns 1 when the window may close and 0 when it must stay. It closes nothing itself. No
// question is asked when prompts are off, or when there is no document, no image, a live scan
// preview or no change.
int16_t QuerySaveView(HWND window) noexcept
{
    ShellState& s = Shell();
    if (!CloseImagesPrompts(window)) return 1;
    const int16_t doc = ViewGetDoc(window);
    int16_t image = -1, floating = -1;
    char name[160] = {};
    {
        DocScope d(doc);
        if (!d) return 1;
        image = d->image;
        floating = d->floating;
        // A path without its terminator in the field counts as none.
        const size_t n = strnlen(d->path, DOC_PATH_BYTES);
        if (n < DOC_PATH_BYTES) std::memcpy(name, d->path, n + 1);
    }
    if (image < 1 || BufGetInfo(image, BI_STORAGE) == STORAGE_SCAN_ROW) return 1;
    // Changes in the floating part count as well, even if the image under it is untouched.
    const bool modified =
        BufGetInfo(image, BI_MODIFIED) > 0 || (floating > 0 && BufGetInfo(floating, BI_MODIFIED) > 0);
    if (!modified) return 1;
    // A document never saved has no path, so the question shows its window title without the zoom
    // suffix.
    if (!name[0]) {
        GetWindowText(window, name, int16_t(sizeof name));
        TitleStripZoom(name);
    }
    switch (ShowMessage(window, STR_SAVE_CURRENT, static_cast<const char*>(name))) {
        case IDYES:
            // Both flags are cleared first, so what they hold after SaveImage comes from this save
            // and not from an earlier one.
            s.closeCancelled = false;
            s.saveFailed = false;
            // A save that was cancelled or failed keeps the window.
            if (SaveImage(doc, 0) < 1 || s.saveFailed) s.closeCancelled = true;
            return s.closeCancelled ? 0 : 1;
        case IDNO:
            return 1;
        // Any answer other than Yes or No keeps the window, and closeCancelled tells the callers
        // so.
        default:
            s.closeCancelled = true;
            return 0;
    }
}

// Asks each document window in turn and stops at the first that refuses; 1 means that all may
// close. No window is closed here, so after a refusal all are still open.
int16_t QueryCloseDocWindows() noexcept
{
    ShellState& s = Shell();
    const HWND active = s.activeView;
    int16_t result = 1;
    for (HWND w = GetWindow(s.mdiClient, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) {
        if (GetWindow(w, GW_OWNER)) continue;
        // Each window counts as the active view while it is asked; the real one is put back after
        // the loop.
        s.activeView = w;
        // The answer is reversed from the Windows convention: WNDPROCMDICHILD returns 0 when the
        // window may close and 1 when it must stay.
        if (SendMessage(w, WM_QUERYENDSESSION, 0, 0) != 0) {
            result = 0;
            break;
        }
    }
    s.activeView = active;
    // The colour panel's cached state is reset here once the panel exists.
    if (s.docWindowCount > 1 && active && IsWindow(active)) ActivateView(active, TRUE);
    return result;
}

// Closes every document window without asking, so QueryCloseDocWindows has to come first if
// changes are to be offered for saving.
void CloseAllDocWindows() noexcept
{
    const HWND client = Shell().mdiClient;
    if (!client) return;
    ShowWindow(client, SW_HIDE);
    for (;;) {
        // The search starts from the first child each time, because destroying a window
        // invalidates its place in the chain.
        HWND w = GetWindow(client, GW_CHILD);
        while (w && GetWindow(w, GW_OWNER)) w = GetWindow(w, GW_HWNDNEXT);
        if (!w) break;
        ViewCloseBookkeeping(w);
        SendMessage(client, WM_MDIDESTROY, WPARAM(WORD(w)), 0);
        if (IsWindow(w)) DestroyWindow(w);  // never loop on a window that stays
    }
    Shell().docWindowCount = 0;
    // The program ends: a window still queued (the program was inactive when
    // its document came) is never made.
    QueueDiscard();
    ShowWindow(client, SW_SHOW);
}

// ===========================================================================
// The document window procedure

LRESULT WNDPROCMDICHILD(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    ShellState& s = Shell();
    switch (message) {
        case WM_CREATE:
            return DocWindowCreate(window);
        case WM_SIZE:
            return DocWindowSize(window, wParam, lParam);
        case WM_HSCROLL:
        case WM_VSCROLL:
        case VIEWMSG_SCROLL_BY:   // a drag's auto-scroll
            return ViewScrollProc(window, message, wParam, lParam);
        case WM_PAINT:
            if (IsIconic(window)) {
                // Marks the whole icon for painting before ViewPaint runs, so it is drawn complete
                // and not just the part uncovered.
                InvalidateRect(window, nullptr, FALSE);
                ViewPaint(window, PAINT_ICON);
                // A minimised document need not keep its buffers in memory.
                DocSwapOutIconic(window);
                return 0;
            }
            ViewPaintRulers(window, HDC{});
            return 0;
        case WM_CLOSE:
            return DocWindowClose(window);
        case WM_QUERYENDSESSION:
            return QuerySaveView(window) ? 0 : 1;
        case WM_NCHITTEST:
            if (!s.toolDragActive) StatusText(0, 0, 0, -1);
            return DefMDIChildProc(window, message, wParam, lParam);
        case WM_KEYDOWN:
        case WM_KEYUP:
            return DocWindowKey(window, message, wParam, lParam);
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            // Focus changes stop here and do not reach DefMDIChildProc. The work of activation is
            // done under WM_MDIACTIVATE, which sets the focus itself.
            return 0;
        case WM_SYSKEYDOWN:
        case WM_SYSKEYUP:
            // With Alt held, Shift and Ctrl arrive as system keys. They are passed to the tool as
            // ordinary presses and releases, so it still follows them, and then go on to the
            // default handling.
            if (wParam == VK_SHIFT || wParam == VK_CONTROL) {
                const HWND canvas{WORD(ViewGetInfo(window, VI_CANVAS))};
                if (canvas)
                    ToolDispatchMessage(canvas, message == WM_SYSKEYDOWN ? WM_KEYDOWN : WM_KEYUP, wParam,
                                        lParam, DWORD(lParam));
            }
            return DefMDIChildProc(window, message, wParam, lParam);
        case WM_INITMENUPOPUP:
            // The control menu opens as the frame's menus do: the moving
            // outline pauses and paints wait for the menu to close.
            if (s.appActive && s.activeView && IsWindow(s.activeView) &&
                ViewGetInfo(s.activeView, VI_SELECTION_KIND) > 0)
                s.outlinePaused = true;
            // If the frame's menu handling has already begun deferring paints, it is not started a
            // second time.
            if (!s.menuOpen) {
                s.menuOpen = true;
                PaintDeferStart();
            }
            return DefMDIChildProc(window, message, wParam, lParam);
        case WM_MENUSELECT:
            // Flags of 0xFFFF are how Windows reports a closed menu; flags and handle both 0 are
            // taken the same way. Only then are the waiting paints let through.
            if (LOWORD(lParam) == 0xFFFF || (LOWORD(lParam) == 0 && HIWORD(lParam) == 0)) {
                s.menuOpen = false;
                s.outlinePaused = false;
                PaintDeferFlush(FALSE);
            }
            return DefMDIChildProc(window, message, wParam, lParam);
        case WM_SYSCOMMAND:
            // A chosen command means that the menu is gone, so the pause and the deferred paints
            // end before the command runs.
            s.menuOpen = false;
            s.outlinePaused = false;
            PaintDeferFlush(FALSE);
            // Windows uses the low four bits of a system command itself, so they are masked off
            // before the comparison.
            if ((wParam & 0xFFF0) == SC_CLOSE && s.stitchMode) {
                ShowBusyMessage();
                return 0;
            }
            return DefMDIChildProc(window, message, wParam, lParam);
        case WM_MDIACTIVATE: {
            // While the program closes down or the full-screen view is up, switches between
            // windows leave the active view and the panels alone.
            if (s.closingDown || s.fullScreenActive) return 0;
            const BOOL activating = wParam != 0;
            ActivateView(window, activating);
            // A parameter dialog in progress keeps the ramp as it is, so a change of activation
            // does not alter the colours under it.
            if (DispState().onVga && ViewImageType(window) == IMAGE_GRAY && !s.paramDialogActive) {
                if (activating)
                    VgaRampLoad();
                else
                    VgaRampRestore();
            }
            SelShowOutline(window, activating);
            if (activating) {
                UpdateMenuState(GetMenu(s.frameWindow));
                SetFocus(window);
            }
            return 0;
        }
        default:
            return DefMDIChildProc(window, message, wParam, lParam);
    }
}

}  // namespace fotrel
