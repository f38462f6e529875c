// The requests helper programs send the frame as WM_COMMAND (ids 4336-4373):
// progress, images created and filled row by row, finished into documents
// or discarded, descriptions, titles, the settings path and palettes.
//
// Every request comes from another program, so everything it names is
// checked first: a block must be live and hold its layout, a pointer must
// lie inside a live block, an image id must be one this host made (or the
// active document's), a cursor one this host opened, a window one of the
// editor's document windows. Anything else is ignored with reply 0.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "editor/display/display.h"
#include "editor/files/files.h"
#include "editor/tools/tools.h"
#include "editor/shell/shell.h"
#include "gdi/gdi.h"
#include "helper.h"
#include "host_internal.h"
#include "kernel/memory.h"
#include "kernel/module.h"
#include "kernel/profile.h"
#include "kernel/strings.h"
#include "kernel/task.h"
#include "kernel/task_hooks.h"
#include "protocol.h"
#include "user/user.h"

namespace fotrel {

namespace {

// Turns one command id and its packed parameter into a handler call and leaves the handler's
// answer in a reply slot that the frame reads through HostReply. An image's usual path is
// CreateImage, RowsBegin, repeated RowStep, then FinishImage, which hands the buffer to a
// document, or DiscardImage, which frees it. In between, the buffer's id sits in the pending list
// and its open rows in the cursor table, both held in HostState. Cursors on a pending image are
// closed before that image leaves the list, so nothing still points into a buffer that changes
// owner or is freed.
constexpr WORD IDS_SCAN_DRIVER = 310;  // "NXSCAN.DRV"
constexpr WORD IDS_SCAN_CLASS = 311;   // "NXSCAN"
constexpr size_t PENDING_CAPACITY = 64;
constexpr size_t CURSOR_CAPACITY = 16;

struct HostCursor {
    HLOCAL handle;  // 0: the slot is free
    int16_t buffer;
};

// Zero marks a free slot in both tables, so a value-initialised state is an empty one. Image ids
// are positive, which keeps them distinct from that mark.
struct HostState {
    LRESULT reply = 0;
    int16_t pending[PENDING_CAPACITY] = {};  // 0: the slot is free
    HostCursor cursors[CURSOR_CAPACITY] = {};
    bool progressShown = false;
    bool progressSuppressed = false;
};

// Outside an instance of the editor (a test's own task) the state is kept
// per thread, as the shell state is.
thread_local HostState looseHost{};
void HostReset() noexcept
{
    // Entries are forgotten here, with no cursor closed and no image freed. State that belongs to
    // an editor instance is not touched.
    looseHost = HostState{};
}
const DesktopResetHookRegistration resetHost(HostReset, HOOK_ORDER_MEMORY - 2);

HostState& Host() noexcept
{
    // Callers take the state afresh through this function, since which copy applies depends on the
    // instance that is running.
    HostState* state = ModuleInstanceState<HostState>();
    return state ? *state : looseHost;
}

// Requests pack two 16-bit values into one parameter: 0x00120034 gives 0x34 here and 0x12 from Hi.
WORD Lo(LPARAM l) noexcept
{
    return LOWORD(DWORD(l));
}
WORD Hi(LPARAM l) noexcept
{
    return HIWORD(DWORD(l));
}

// ---------------------------------------------------------------------------
// Images this host made, and its cursors

bool PendingHas(int16_t image) noexcept
{
    // Zero has to be refused before the search, because it would match any free slot.
    if (image <= 0) return false;
    const HostState& h = Host();
    return std::find(std::begin(h.pending), std::end(h.pending), image) != std::end(h.pending);
}

bool PendingAdd(int16_t image) noexcept
{
    HostState& h = Host();
    int16_t* slot = std::find(std::begin(h.pending), std::end(h.pending), int16_t(0));
    // A full list refuses the image and leaves it with the caller, who must then free it or it
    // would have no owner.
    if (slot == std::end(h.pending)) return false;
    *slot = image;
    return true;
}

// The active document's image and floating buffers: helpers may read and
// write them too.
bool ActiveDocBuffer(int16_t image, int16_t* document = nullptr) noexcept
{
    // The view is looked up on each call, so an id accepted for one request can be refused for the
    // next once another document becomes active.
    const HWND view = Shell().activeView;
    if (image <= 0 || !view || !IsWindow(view)) return false;
    int16_t doc = 0, img = 0, floating = 0, mask = 0;
    if (ViewGetBuffers(view, &doc, &img, &floating, &mask) < 1 || doc <= 0) return false;
    // The document is stored before the image is compared, so the output may be set even when the
    // result is false. Use it only after a true result.
    if (document) *document = doc;
    return image == img || image == floating;
}

// This is the wider test, for describing an image and working on its rows. Finishing, discarding
// and post-processing use PendingHas instead, so a helper cannot end the life of the active
// document's buffers.
bool ImageAccepted(int16_t image) noexcept
{
    return PendingHas(image) || ActiveDocBuffer(image);
}

HostCursor* CursorFind(WORD handle) noexcept
{
    // Handle 0 would match a free slot, so it is turned away first.
    if (!handle) return nullptr;
    for (HostCursor& c : Host().cursors)
        if (WORD(c.handle) == handle) return &c;
    return nullptr;
}

// The record comes back locked: a caller that gets a non-null pointer must unlock c.handle when
// done.
RowCursor* CursorRecord(const HostCursor& c) noexcept
{
    return static_cast<RowCursor*>(LocalLock(c.handle));
}

// Several cursors may be open on one buffer. The share mark has to stay until the last one closes,
// and this is the test for that.
bool BufferHasCursor(int16_t buffer) noexcept
{
    for (const HostCursor& c : Host().cursors)
        if (c.handle && c.buffer == buffer) return true;
    return false;
}

// Ends the row access, frees the record and empties the slot, in that order, because RowEnd needs
// the record and LocalFree needs the handle that the slot holds.
void CursorClose(HostCursor& c) noexcept
{
    if (RowCursor* rc = CursorRecord(c)) {
        RowEnd(rc);
        LocalUnlock(c.handle);
    }
    LocalFree(c.handle);
    // The buffer id is saved because the slot is cleared next. Clearing comes before
    // BufferHasCursor so that this cursor does not count itself and keep the share mark set.
    const int16_t buffer = c.buffer;
    c = HostCursor{};
    if (!BufferHasCursor(buffer)) BufSetShareMark(buffer, 0);
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared with the hand-over

bool HostPeerBlock(HGLOBAL block, DWORD bytes) noexcept
{
    // The size is a minimum, so a larger block passes too. A null block fails whatever size is
    // asked for.
    return block && GlobalSize(block) >= bytes;
}

bool HostPeerBlockToFree(HGLOBAL block, DWORD bytes) noexcept
{
    // The editor never frees or fills a block of its own on a peer's word.
    return HostPeerBlock(block, bytes) && GlobalGetOwner(block) != GetCurrentTask();
}

// On success the caller becomes the image's owner and must give it to a document, put it back on
// the list or free it. A false result changes nothing.
bool HostTakePending(int16_t image) noexcept
{
    if (!PendingHas(image)) return false;
    HostState& h = Host();
    // The cursors close while the image is still listed, and its slot is emptied last.
    for (HostCursor& c : h.cursors)
        if (c.handle && c.buffer == image) CursorClose(c);
    *std::find(std::begin(h.pending), std::end(h.pending), image) = 0;
    return true;
}

bool HostPendingHas(int16_t image) noexcept
{
    return PendingHas(image);
}

HWND HostOpenUntitledWindow(int16_t document) noexcept
{
    char title[32];
    // The number is one above the windows counted so far, so a count of 2 gives "untitled - 3".
    // The count rises only when a window results, so a failed attempt does not use up a number.
    std::snprintf(title, sizeof title, "untitled - %d", Shell().untitledCount + 1);
    // CreateDocWindow receives just the title. The document travels in pendingNewDoc, which
    // therefore has to be set before the call.
    Shell().pendingNewDoc = document;
    const HWND window = CreateDocWindow(title);
    if (window) ++Shell().untitledCount;
    return window;
}

int16_t HostPendingImageCount() noexcept
{
    const HostState& h = Host();
    return int16_t(
        std::count_if(std::begin(h.pending), std::end(h.pending), [](int16_t i) { return i > 0; }));
}

int16_t HostOpenCursorCount() noexcept
{
    const HostState& h = Host();
    return int16_t(std::count_if(std::begin(h.cursors), std::end(h.cursors),
                                 [](const HostCursor& c) { return bool(c.handle); }));
}

bool HostProgressShown() noexcept
{
    return Host().progressShown;
}
bool HostProgressSuppressed() noexcept
{
    return Host().progressSuppressed;
}

namespace {

// A text a peer's block holds, terminated inside the block; null otherwise.
const char* PeerText(const GlobalLockGuard& lock, HGLOBAL block) noexcept
{
    const char* p = static_cast<const char*>(lock.Get());
    if (!p) return nullptr;
    // The search for the terminator stops at the block's size, so text that runs to the end
    // without a zero gives null and is not read past the block.
    return std::memchr(p, 0, GlobalSize(block)) ? p : nullptr;
}

// A zero-terminated text at a peer's pointer, inside one live block.
const char* PeerPointerText(LPARAM l) noexcept
{
    const char* p = reinterpret_cast<const char*>(l);
    // The pointer may lie anywhere inside a block, not just at its start, so the block is found
    // from the address.
    const HGLOBAL block = GlobalFindBlock(p, 1);
    if (!block) return nullptr;
    GlobalLockGuard lock(block);
    const BYTE* base = static_cast<const BYTE*>(lock.Get());
    if (!base) return nullptr;
    // Only the bytes from the pointer to the block's end are searched: in a 64-byte block, a text
    // starting at offset 60 must have its zero within the last 4 bytes.
    const size_t left = GlobalSize(block) - size_t(reinterpret_cast<const BYTE*>(p) - base);
    return std::memchr(p, 0, left) ? p : nullptr;
}

// One of the editor's own document windows.
bool OwnDocWindow(HWND window) noexcept
{
    // The parent test applies only when there is an MDI client. Without one, belonging to this
    // task and having a document is enough.
    return window && IsWindow(window) && GetWindowTask(window) == GetCurrentTask() &&
           ViewGetDoc(window) > 0 && (!Shell().mdiClient || GetParent(window) == Shell().mdiClient);
}

// ---------------------------------------------------------------------------
// Scanner device items

void ScanDeviceItem(HWND frame, WORD id) noexcept
{
    // Item 4336 + i names entry MENU<n>, n = MENUS - 1 - i. An item with no
    // device behind it starts nothing, so no busy flag is left set.
    const int16_t known = std::min<int16_t>(GetPrivateProfileInt("SCAN", "MENUS", 0, EditorIniPath()), 10);
    // Items count down from the last device: with lastDeviceIndex 3, the first item gives device 3
    // and the next gives 2. A result below 0 or not below the configured count, itself capped at
    // 10, is dropped.
    const int16_t device = int16_t(Shell().lastDeviceIndex - int16_t(id - HOSTCMD_SCAN_DEVICE));
    if (device < 0 || device >= known) return;
    const char* program = Text(IDS_SCAN_DRIVER);
    const char* windowClass = Text(IDS_SCAN_CLASS);
    const HWND driver = HelperStart(*program ? program : "NXSCAN.DRV", *windowClass ? windowClass : "NXSCAN");
    if (!driver) return;
    PostMessage(driver, WM_COMMAND, SCANCMD_ACQUIRE, MAKELONG(WORD(frame), WORD(device)));
    // A pending mark left by an earlier acquisition is cleared, so that post-processing runs after
    // this one only if FinishImage asks for it again.
    Shell().postProcessPending = false;
    Shell().lastCommandId = id;
}

// ---------------------------------------------------------------------------
// Progress

bool ProgressSuppressedNow() noexcept
{
    // A meter is held back while the user is in the middle of something, such as a drag, menu,
    // dialog or message box, and while the application is inactive.
    const ShellState& s = Shell();
    return s.progressRunning || s.toolDragActive || s.lassoActive || s.modalDepth > 0 || s.menuOpen ||
           s.messageBoxCount > 0 || !s.appActive || s.stitchMode;
}

void ProgressBeginRequest(LPARAM l, BOOL abortable) noexcept
{
    const HGLOBAL block = HGLOBAL(Lo(l));
    const WORD total = Hi(l);
    char caption[256] = "";
    // Block 0 is allowed and gives an empty caption. Any other block must belong to another task
    // and hold terminated text, or the request is dropped with the block left unfreed.
    if (block) {
        if (!HostPeerBlockToFree(block, 1)) return;
        {
            GlobalLockGuard lock(block);
            const char* text = PeerText(lock, block);
            if (!text) return;
            lstrcpyn(caption, text, int16_t(sizeof caption));
        }
        // The caption has been copied by now, so the block is freed even when the meter turns out
        // to be suppressed or already running.
        GlobalFree(block);
    }
    HostState& h = Host();
    if (h.progressShown) return;  // one helper meter at a time
    // Suppression is decided once, at the start. A meter suppressed here does not appear later
    // when the drag or dialog ends, and its steps reply 0.
    h.progressSuppressed = ProgressSuppressedNow();
    if (h.progressSuppressed) return;
    ProgressBegin(0, caption, total, abortable);
    h.progressShown = true;
}

LRESULT ProgressStepRequest(LPARAM l) noexcept
{
    if (!Host().progressShown) return 0;
    return ProgressStep(Hi(l)) ? 1 : 0;
}

void ProgressEndRequest() noexcept
{
    HostState& h = Host();
    // ProgressEnd runs only for a meter this host began, so an end request after a suppressed
    // start does not close a meter started elsewhere.
    if (h.progressShown) ProgressEnd(TRUE);
    h.progressShown = false;
    h.progressSuppressed = false;
}

// ---------------------------------------------------------------------------
// Helper finished

void HelperFinished(HWND frame, LPARAM l) noexcept
{
    ShellState& s = Shell();
    const HWND helper = HWND(Hi(l));
    // The close message goes out only when the named window is the one HelperStart recorded. The
    // busy flag below is cleared in either case, so another helper can be started.
    if (helper && helper == s.helperWindow) {
        PostMessage(helper, WM_CLOSE, 0, 0);
        s.helperWindow = HWND{};
    }
    s.helperBusy = false;
    // The helper may have changed the paint colours.
    ColorPanelRefresh(-1);
    SelStateChanged();
    if (s.postProcessPending) {
        s.postProcessRequested = true;
        // Posted and not called, so post-processing begins after this request has returned to the
        // helper.
        PostMessage(frame, EDITORMSG_POSTPROCESS, 0, 0);
    }
}

// ---------------------------------------------------------------------------
// Files, redraw, records, descriptions

LRESULT OpenFileRequest(HWND frame, LPARAM l) noexcept
{
    const char* path = PeerPointerText(l);
    if (!path || !*path) return 0;
    char copy[128];
    // The terminator needs one of the 128 bytes, so 127 characters pass and 128 are refused. A
    // longer path is not cut short, since that would name another file.
    if (lstrlen(path) >= int16_t(sizeof copy)) return 0;
    lstrcpyn(copy, path, int16_t(sizeof copy));
    // The undo state is discarded only once the path has been accepted, so a refused request
    // leaves it as it was.
    if (Undo().state != UNDO_OFF) UndoReset(UNDO_RESET_DISCARD);
    return LRESULT(WORD(OpenImageUntitled(frame, copy)));
}

void RedrawRequest() noexcept
{
    const HWND view = Shell().activeView;
    if (Shell().toolDragActive || !view || !IsWindow(view)) return;
    DocInvalidateViews(view, TRUE, FALSE, nullptr, TRUE);
}

void NewDocFromRecord(HWND frame, LPARAM l) noexcept
{
    const HGLOBAL block = HGLOBAL(Lo(l));
    if (!HostPeerBlockToFree(block, BUF_RECORD_WIRE_BYTES)) return;
    int16_t doc;
    {
        GlobalLockGuard lock(block);
        const BYTE* record = static_cast<const BYTE*>(lock.Get());
        // A record that cannot be locked takes the same error path as a failed creation: the block
        // is freed and the code shown.
        doc = record ? DocCreateFromRecord(record) : int16_t(ERR_NO_MEMORY);
    }
    GlobalFree(block);
    if (doc < 1) {
        ShowErrorCode(frame, doc, 0, 0);
        return;
    }
    int16_t image = 0;
    {
        // The image id is read in a scope of its own, so the document record is released before a
        // window is opened on it or the document freed.
        DocScope rec(doc);
        if (rec) image = rec->image;
    }
    if (!HostOpenUntitledWindow(doc)) {
        DocFree(doc);
        return;
    }
    BufSetModified(image, BI_MODIFIED, 1);
}

LRESULT GetImageDesc(LPARAM l) noexcept
{
    const int16_t image = int16_t(Lo(l));
    const HGLOBAL block = HGLOBAL(Hi(l));
    if (!ImageAccepted(image) || !HostPeerBlockToFree(block, IMAGE_DESC_BYTES)) return 0;
    BYTE wire[BUF_RECORD_WIRE_BYTES] = {};
    {
        ImageBuffer* rec = BufLockRecord(image);
        if (!rec) return 0;
        BufRecordToWire(*rec, wire);
        BufUnlockRecord(image);
    }
    // Words are stored low byte first: word 5 goes to bytes 10 and 11.
    auto put = [&](size_t word, WORD v) {
        wire[2 * word] = LOBYTE(v);
        wire[2 * word + 1] = HIBYTE(v);
    };
    // These words are cleared first and filled only for the active document's buffers, so a
    // pending image reports zero resolution and no palette.
    for (size_t w = DESC_WORD_X_RESOLUTION; w <= DESC_WORD_PALETTE; ++w) put(w, 0);
    int16_t doc = 0;
    if (ActiveDocBuffer(image, &doc)) {
        DocScope rec(doc);
        if (rec) {
            put(DESC_WORD_X_RESOLUTION, WORD(rec->xResolution));
            put(DESC_WORD_Y_RESOLUTION, WORD(rec->yResolution));
            put(DESC_WORD_PALETTE, WORD(rec->palette));
        }
        put(DESC_WORD_TYPE, WORD(ViewImageType(Shell().activeView)));
    }
    GlobalLockGuard lock(block);
    if (!lock.Get()) return 0;
    std::memcpy(lock.Get(), wire, sizeof wire);
    return 1;
}

void SetTitleRequest(LPARAM l) noexcept
{
    const HWND window = HWND(Lo(l));
    const HGLOBAL block = HGLOBAL(Hi(l));
    if (!OwnDocWindow(window) || !HostPeerBlockToFree(block, 1)) return;
    {
        GlobalLockGuard lock(block);
        const char* text = PeerText(lock, block);
        if (!text) return;
        SetWindowText(window, text);
    }
    GlobalFree(block);
    // Runs after SetWindowText, since it builds on the title just set.
    ViewUpdateTitle(window);  // with its zoom suffix
}

LRESULT GetIniPath(LPARAM l) noexcept
{
    char* buffer = reinterpret_cast<char*>(l);
    if (!buffer ||
        !HostPeerBlockToFree(GlobalFindBlock(buffer, INI_PATH_BUFFER_BYTES), INI_PATH_BUFFER_BYTES))
        return 0;
    const char* path = EditorIniPath();
    if (!path || lstrlen(path) >= int16_t(INI_PATH_BUFFER_BYTES)) return 0;
    lstrcpyn(buffer, path, int16_t(INI_PATH_BUFFER_BYTES));
    return 1;
}

LRESULT SetPaletteRequest(LPARAM l) noexcept
{
    const HWND window = HWND(Lo(l));
    const HPALETTE palette = HPALETTE(Hi(l));
    if (!OwnDocWindow(window) || GdiGetObjectType(palette) != OBJ_PAL) return 0;
    const int16_t doc = ViewGetDoc(window);
    HPALETTE copy{};
    {
        DocScope rec(doc);
        if (!rec || rec->imageType != IMAGE_INDEXED) return 0;
        // The document keeps a copy of its own, so the helper's palette stays the helper's. The
        // old palette is deleted only after the copy succeeded, so a failure leaves the document
        // unchanged.
        copy = PaletteCopy(palette);
        if (!copy) return 0;
        if (rec->palette) DeleteObject(rec->palette);
        rec->palette = copy;
    }
    if (!DispState().systemPalette) ViewSetPalette(window, copy);
    const HWND canvas = HWND(WORD(ViewGetInfo(window, VI_CANVAS)));
    if (canvas && IsWindow(canvas)) {
        RECT r{};
        GetClientRect(canvas, &r);
        const HDC dc = GetDC(canvas);
        if (dc) {
            FillRect(dc, &r, HBRUSH(GetClassWord(canvas, GCW_HBRBACKGROUND)));
            ReleaseDC(canvas, dc);
        }
        ValidateRect(canvas, nullptr);
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Images and rows

LRESULT CreateImage(HWND frame, LPARAM l) noexcept
{
    const HGLOBAL block = HGLOBAL(Lo(l));
    if (!HostPeerBlock(block, sizeof(ImageCreateParams))) return 0;
    ImageCreateParams p{};
    {
        GlobalLockGuard lock(block);
        const auto* q = lock.As<ImageCreateParams>();
        if (!q) return 0;
        // The parameters are copied out so that the lock ends here and later steps do not depend
        // on the helper's block.
        p = *q;
    }
    int16_t image;
    if (p.bitsPerPixel != 8 && p.bitsPerPixel != 24) {
        image = ERR_INVALID_PARAMETER;
    } else {
        // The share mark keeps the new buffer out of expanded memory.
        Store().shareMarkValue = SHARE_MARK;
        image = BufCreate(int16_t(p.bitsPerPixel), int16_t(p.width), int16_t(p.height), 1, 4, BUF_ANY);
        // The value is put back to 0 whether or not the buffer was made, otherwise buffers created
        // later would carry the mark as well.
        Store().shareMarkValue = 0;
    }
    if (image > 0 && !PendingAdd(image)) {
        // An image missing from the list could be neither finished nor discarded by the helper, so
        // it is freed at once and reported as lack of memory.
        BufFree(image);
        image = ERR_NO_MEMORY;
    }
    if (p.freeFlag && HostPeerBlockToFree(block, sizeof(ImageCreateParams))) GlobalFree(block);
    if (image < 1) ShowErrorCode(frame, image, 0, 0);
    // A failure replies with the error code itself, so a helper must test for a value above 0 and
    // not just for nonzero.
    return image;
}

LRESULT RowsBegin(HWND frame, LPARAM l) noexcept
{
    const int16_t image = int16_t(Lo(l));
    const int16_t firstRow = int16_t(Hi(l));
    if (!ImageAccepted(image)) return 0;
    // With no free slot, no record is allocated and the result stays ERR_NO_MEMORY, so a full
    // table goes through the same cleanup as a failed allocation.
    HostCursor* slot = nullptr;
    for (HostCursor& c : Host().cursors)
        if (!c.handle) {
            slot = &c;
            break;
        }
    BufSetShareMark(image, SHARE_MARK);
    int16_t result = ERR_NO_MEMORY;
    HLOCAL handle = slot ? LocalAlloc(LPTR, sizeof(RowCursor)) : HLOCAL{};
    if (handle) {
        RowCursor* rc = static_cast<RowCursor*>(LocalLock(handle));
        result = rc ? RowBegin(image, firstRow, ROW_READWRITE, rc) : int16_t(ERR_NO_MEMORY);
        if (rc) LocalUnlock(handle);
    }
    if (result != 1) {
        // The mark set above is removed only if no earlier cursor is open on this image, because
        // that cursor still needs it.
        if (!BufferHasCursor(image)) BufSetShareMark(image, 0);
        if (handle) LocalFree(handle);
        // RowBegin may fail with a result that is no negative code. That case is shown as lack of
        // memory.
        ShowErrorCode(frame, result < 0 ? result : int16_t(ERR_NO_MEMORY), 0, 0);
        return 0;
    }
    *slot = HostCursor{handle, image};
    return LRESULT(WORD(handle));
}

LRESULT RowsEnd(LPARAM l) noexcept
{
    HostCursor* c = CursorFind(Lo(l));
    if (!c) return 0;
    CursorClose(*c);
    return 1;
}

// One routine serves both requests: with at set, the high word is the row to seek, otherwise the
// cursor moves to its next row. A null row becomes reply 0, and the cursor stays open until
// RowsEnd or until its image leaves the list.
LRESULT RowStep(LPARAM l, bool at) noexcept
{
    HostCursor* c = CursorFind(Lo(l));
    if (!c) return 0;
    RowCursor* rc = CursorRecord(*c);
    if (!rc) return 0;
    BYTE* row = at ? RowSeek(rc, int16_t(Hi(l))) : RowNext(rc);
    LocalUnlock(c->handle);
    return reinterpret_cast<LRESULT>(row);
}

LRESULT RowTable(LPARAM l) noexcept
{
    const int16_t image = int16_t(Lo(l));
    HostCursor* c = CursorFind(Hi(l));
    // The cursor must be open on the same image that the low word names, so a table is not built
    // from a cursor of another buffer.
    if (!ImageAccepted(image) || !c || c->buffer != image) return 0;
    RowCursor* rc = CursorRecord(*c);
    if (!rc) return 0;
    BYTE** table = RowGetTable(image, rc);
    LocalUnlock(c->handle);
    return reinterpret_cast<LRESULT>(table);
}

void DiscardImage(LPARAM l) noexcept
{
    const int16_t image = int16_t(Lo(l));
    // Taking the image off the list closes its cursors first. An id that is not pending, the
    // active document's included, is left alone.
    if (HostTakePending(image)) BufFree(image);
}

// The planar work blocks: a 32 KB conversion block and one flag byte per
// block of the buffer (set: still planar), kept in the buffer record.
int16_t AttachPlanarBlocks(int16_t image) noexcept
{
    const WORD blocks = WORD(BufGetInfo(image, BI_BLOCK_COUNT));
    const HGLOBAL work = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_NOT_BANKED, SWAP_WINDOW_BYTES);
    const HGLOBAL flags = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_NOT_BANKED, DWORD(blocks) + 8);
    // The record is locked only when both allocations succeeded, so a null record covers all three
    // failures and whichever block exists is freed.
    ImageBuffer* rec = work && flags ? BufLockRecord(image) : nullptr;
    if (!rec) {
        if (work) GlobalFree(work);
        if (flags) GlobalFree(flags);
        return ERR_NO_MEMORY;
    }
    {
        GlobalLockGuard lock(flags);
        // For 5 blocks, 13 bytes are allocated: the first 5 are set to 1 and the 8 spare ones stay
        // 0.
        if (lock.Get()) std::memset(lock.Get(), 1, blocks);
    }
    // From here the blocks belong to the buffer record, and this function no longer frees them.
    rec->conversionBlock = work;
    rec->conversionFlags = flags;
    BufUnlockRecord(image);
    return 1;
}

void ActivateEditor() noexcept
{
    const ShellState& s = Shell();
    const HWND active = GetActiveWindow();
    if (s.appActive || (active && IsIconic(active))) return;
    // An open dialog is preferred to the frame, so activation does not go to the window behind it.
    const HWND target = s.currentDialog && IsWindow(s.currentDialog) ? s.currentDialog : s.frameWindow;
    if (target) SetActiveWindow(target);
}

// A type whose pixels the buffer can hold: 24 bits for RGB, 8 for the rest.
bool TypeFitsBits(WORD type, WORD bits) noexcept
{
    if (type < IMAGE_RGB || type > IMAGE_SCREEN16) return false;
    return bits == (type == IMAGE_RGB ? 24 : 8);
}

LRESULT FinishImage(HWND frame, LPARAM l, bool planar) noexcept
{
    const int16_t image = int16_t(Lo(l));
    const HGLOBAL block = HGLOBAL(Hi(l));
    // A refusal here leaves the image on the list, so the helper can still finish or discard it.
    // Past HostTakePending, a failure ends with the image gone.
    if (!PendingHas(image) || !HostPeerBlock(block, sizeof(ImageFinishParams))) return 0;
    ImageFinishParams p{};
    {
        GlobalLockGuard lock(block);
        const auto* q = lock.As<ImageFinishParams>();
        if (!q) return 0;
        p = *q;
    }
    HostTakePending(image);
    ActivateEditor();

    int16_t result =
        TypeFitsBits(p.imageType, WORD(BufGetInfo(image, BI_BITS))) ? 1 : int16_t(ERR_INVALID_PARAMETER);
    DocRecord header{};
    header.xResolution = int16_t(p.xResolution);
    header.yResolution = int16_t(p.yResolution);
    header.fileFormat = 1;
    header.compression = 1;
    if (p.imageType <= IMAGE_GRAY) {
        // RGB and gray keep their own type. The later types are all stored as indexed, with the
        // exact type kept in subtype.
        header.imageType = header.subtype = p.imageType;
    } else {
        header.imageType = IMAGE_INDEXED;
        header.subtype = p.imageType;
    }
    // The planar request matters for RGB alone. Other types finish as they would through the plain
    // request.
    if (result == 1 && planar && p.imageType == IMAGE_RGB) result = AttachPlanarBlocks(image);

    int16_t doc = 0;
    if (result == 1) {
        doc = DocCreate(&header, 0, 0, 0, 0, 0, 0, image);
        if (doc < 1) result = doc;
    }
    if (result != 1) {
        // No document owns the buffer on this path, so it is freed here. After DocCreate succeeds,
        // DocFree is used instead.
        BufSetShareMark(image, 0);
        BufFree(image);
        if (p.freeFlag && HostPeerBlockToFree(block, sizeof(ImageFinishParams))) GlobalFree(block);
        ShowErrorCode(frame, result, 0, 0);
        return 0;
    }
    if (p.palette && GdiGetObjectType(p.palette) == OBJ_PAL) {
        DocScope rec(doc);
        // The copy is made before the parameter block is freed and before the window opens, so the
        // window finds the palette in place.
        if (rec) rec->palette = PaletteCopy(p.palette);
    }
    if (p.freeFlag && HostPeerBlockToFree(block, sizeof(ImageFinishParams))) GlobalFree(block);

    const HWND window = HostOpenUntitledWindow(doc);
    if (!window) {
        DocFree(doc);
        return 0;
    }
    BufSetModified(image, BI_MODIFIED, 1);
    BufSetShareMark(image, 0);
    ShellState& s = Shell();
    s.helperBusy = false;
    // Post-processing acts on this window once the helper has finished. A
    // window that had to wait in the queue (CreateDocWindow's 1) is made
    // later and is no handle yet: post-processing then finds no window.
    s.postProcessWindow = WORD(window) == 1 ? HWND{} : window;
    // This only marks the work as wanted. HelperFinished starts it, once the helper reports that
    // it is done.
    if (p.flags != FINISH_NO_POSTPROCESS && (s.optAutoTone || s.optBrightnessContrast || s.optToneAdjust))
        s.postProcessPending = true;
    return 1;
}

// The pipeline on an image this host made and that is not yet finished. A
// new result takes the source's place on the list of unfinished images
// when the source was freed, and joins it beside the source otherwise.
LRESULT PostProcessRequest(LPARAM l) noexcept
{
    const int16_t image = int16_t(Lo(l));
    const HGLOBAL block = HGLOBAL(Hi(l));
    if (!PendingHas(image) || !HostPeerBlockToFree(block, POSTPROCESS_STEP_BYTES)) return 0;
    bool freesSource = false;
    {
        GlobalLockGuard lock(block);
        const auto* step = lock.As<PostProcessStep>();
        if (!step) return 0;
        // Read before the run, because PostProcessRun may free the block.
        freesSource = step->freeSource != 0;
    }
    // The helper's cursors on the source close first: the run may free it.
    HostTakePending(image);
    const int16_t result = PostProcessRun(image, block);
    // With source 7 and result 9, the list ends with 9 alone if the step frees its source, and
    // with both if not. If the run fails or gives back 7 itself, 7 returns to the list.
    if (result <= 0 || result == image || !freesSource) PendingAdd(image);
    if (result <= 0) return 0;
    if (result != image && !PendingAdd(result)) {
        // The list can be full when the source was kept beside the result. The new image is then
        // dropped and the source stays available to the helper.
        BufFree(result);
        return 0;
    }
    return LRESULT(WORD(result));
}

}  // namespace

// ---------------------------------------------------------------------------

LRESULT& HostReply() noexcept
{
    // A reference is returned, so the caller sees the value of the latest request and can also set
    // it.
    return Host().reply;
}

int16_t HostHandleCommand(HWND frame, WORD id, LPARAM lParam) noexcept
{
    LRESULT& reply = Host().reply;
    // Cleared before the dispatch, so requests without an answer, and ids not handled here, do not
    // show the reply of an earlier one.
    reply = 0;
    switch (id) {
        case CMD_CAPTURE_SCREEN:
            // The three acquisition commands map to the settings entries IM1, IM2 and IM3.
            AcquireStart(1);
            return 1;
        case CMD_ACQUIRE:
            AcquireStart(2);
            return 1;
        case CMD_SELECT_SOURCE:
            AcquireStart(3);
            return 1;
        case HOSTCMD_NEW_DOC_FROM_RECORD:
            NewDocFromRecord(frame, lParam);
            return 1;
        case HOSTCMD_PROGRESS_BEGIN_ABORTABLE:
            ProgressBeginRequest(lParam, TRUE);
            return 1;
        case HOSTCMD_PROGRESS_BEGIN:
            ProgressBeginRequest(lParam, FALSE);
            return 1;
        case HOSTCMD_PROGRESS_STEP:
            // The reply is stored after the handler returns, so a command handled while it was
            // running does not leave its own value behind.
            reply = ProgressStepRequest(lParam);
            return 1;
        case HOSTCMD_PROGRESS_END:
            ProgressEndRequest();
            return 1;
        case HOSTCMD_HELPER_FINISHED:
            HelperFinished(frame, lParam);
            return 1;
        case HOSTCMD_NOP:
            return 1;
        case HOSTCMD_DISCARD_IMAGE:
            DiscardImage(lParam);
            return 1;
        case HOSTCMD_OPEN_FILE:
            reply = OpenFileRequest(frame, lParam);
            return 1;
        case HOSTCMD_REDRAW:
            RedrawRequest();
            return 1;
        case HOSTCMD_GET_IMAGE_DESC:
            reply = GetImageDesc(lParam);
            return 1;
        case HOSTCMD_SCAN_BEGIN:
            reply = ScanPreviewBegin(lParam);
            return 1;
        case HOSTCMD_SCAN_END:
            reply = ScanPreviewEnd(lParam);
            return 1;
        case HOSTCMD_SCAN_ROW:
            ScanPreviewRow(lParam);
            return 1;
        case HOSTCMD_SET_TITLE:
            SetTitleRequest(lParam);
            return 1;
        case HOSTCMD_GET_INI_PATH:
            reply = GetIniPath(lParam);
            return 1;
        case HOSTCMD_CREATE_IMAGE:
            reply = CreateImage(frame, lParam);
            return 1;
        case HOSTCMD_ROWS_BEGIN:
            reply = RowsBegin(frame, lParam);
            return 1;
        case HOSTCMD_ROWS_END:
            reply = RowsEnd(lParam);
            return 1;
        case HOSTCMD_ROW_NEXT:
            reply = RowStep(lParam, false);
            return 1;
        case HOSTCMD_ROW_AT:
            reply = RowStep(lParam, true);
            return 1;
        case HOSTCMD_FINISH_IMAGE:
            reply = FinishImage(frame, lParam, false);
            return 1;
        case HOSTCMD_ROW_TABLE:
            reply = RowTable(lParam);
            return 1;
        case HOSTCMD_FINISH_PLANAR:
            reply = FinishImage(frame, lParam, true);
            return 1;
        case HOSTCMD_POSTPROCESS:
            reply = PostProcessRequest(lParam);
            return 1;
        case HOSTCMD_SET_PALETTE:
            reply = SetPaletteRequest(lParam);
            return 1;
        default:
            // The device items form a range of ids, so they are tested here and not listed as
            // cases. The result 1 means the id belongs to this host, even when the request itself
            // was refused. 0 leaves the command to the caller.
            if (id >= HOSTCMD_SCAN_DEVICE && id <= HOSTCMD_SCAN_DEVICE_LAST) {
                ScanDeviceItem(frame, id);
                return 1;
            }
            return 0;
    }
}

}  // namespace fotrel
