// The client stubs of the helper-program protocol: one per request, each
// building its block, sending it to the editor's frame window and freeing
// what the editor does not free itself.
#include <cstring>

#include "common.h"
#include "gdi/gdi.h"
#include "kernel/memory.h"
#include "kernel/module.h"
#include "kernel/task.h"
#include "kernel/task_hooks.h"

namespace plugcommon {

using namespace fotrel;

namespace {

// Turns each editor request into a synchronous WM_COMMAND whose lParam holds two 16-bit words or a
// pointer. Larger arguments travel in a global block that a stub fills under a lock before sending
// its handle or address. Row access has an order: HostReqRowsBegin yields a cursor, the row calls
// use it, and HostReqRowsEnd closes it. The one piece of state is which program is running, kept
// per module instance with a per-thread fallback; Finish uses it to choose its block size and
// flags.
struct ClientState {
    PlugProgram program = PlugProgram::Twain;
};
// Used when the caller has no module instance state; each thread has its own copy.
thread_local ClientState looseClient{};
void ClientReset() noexcept
{
    looseClient = ClientState{};
}
// Constructed during static initialisation, so the reset hook is registered without an explicit
// call.
const DesktopResetHookRegistration resetClient(ClientReset, HOOK_ORDER_MEMORY - 2);

// Returns a reference, so what PlugSetProgram stores is what PlugGetProgram and Finish later read,
// provided they run in the same instance or, without one, on the same thread.
ClientState& Client() noexcept
{
    ClientState* state = ModuleInstanceState<ClientState>();
    return state ? *state : looseClient;
}

// Zero filling is relied on: it supplies the terminator in TextBlock and the value of record
// fields that a stub leaves unset.
constexpr UINT BLOCK_FLAGS = GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_NOT_BANKED;

LRESULT Send(HWND frame, WORD id, LPARAM lParam) noexcept
{
    // SendMessage returns after the window has handled the request, which is why the stubs can
    // free a block or end a lock straight afterwards.
    return SendMessage(frame, WM_COMMAND, id, lParam);
}

LPARAM Pair(WORD lo, WORD hi) noexcept
{
    // The first argument lands in the low word: Pair(3, 5) is 0x00050003. Handles sent this way
    // are cut to 16 bits.
    return LPARAM(MAKELONG(lo, hi));
}

// A block of the text's length + 16 bytes holding the text.
HGLOBAL TextBlock(const char* text) noexcept
{
    // A null text gives a block of zeros, which reads as an empty string.
    const size_t n = text ? std::strlen(text) : 0;
    const HGLOBAL block = GlobalAlloc(BLOCK_FLAGS, DWORD(n + TEXT_BLOCK_EXTRA_BYTES));
    if (!block) return HGLOBAL{};
    GlobalLockGuard lock(block);
    if (!lock.Get()) {
        GlobalFree(block);
        return HGLOBAL{};
    }
    if (n) std::memcpy(lock.Get(), text, n);
    return block;
}

// Shared by both finish requests. A block that cannot be allocated or locked gives 0; otherwise
// the result is the low 16 bits of the editor's reply.
int16_t Finish(HWND frame, WORD id, int16_t image, int16_t resolution, DWORD paletteAndType,
               WORD flags) noexcept
{
    // FilmGrab uses its own block size and sends flags of 0, whatever the caller passed.
    const bool film = Client().program == PlugProgram::FilmGrab;
    const DWORD bytes = film ? IMAGE_FINISH_PARAMS_FILMGRAB_BYTES : DWORD(sizeof(ImageFinishParams));
    const HGLOBAL block = GlobalAlloc(BLOCK_FLAGS, bytes);
    if (!block) return 0;
    {
        GlobalLockGuard lock(block);
        auto* p = lock.As<ImageFinishParams>();
        if (!p) {
            GlobalFree(block);
            return 0;
        }
        // Zero because this stub frees the block itself once the reply is in.
        p->freeFlag = 0;
        p->xResolution = p->yResolution = WORD(resolution);
        p->imageType = HIWORD(paletteAndType);
        p->palette = HPALETTE(LOWORD(paletteAndType));
        p->flags = film ? WORD(0) : flags;
    }
    const LRESULT reply = Send(frame, id, Pair(WORD(image), WORD(block)));
    GlobalFree(block);
    return int16_t(reply);
}

}  // namespace

// Call this before the other helpers: until then the program counts as Twain, which affects the
// finish block here and the owner and text limits of message boxes.
void PlugSetProgram(PlugProgram program) noexcept
{
    Client().program = program;
}
PlugProgram PlugGetProgram() noexcept
{
    return Client().program;
}

int16_t HostReqCreateImage(HWND frame, int16_t bits, int16_t width, int16_t height) noexcept
{
    const HGLOBAL block = GlobalAlloc(BLOCK_FLAGS, sizeof(ImageCreateParams));
    if (!block) return 0;
    {
        GlobalLockGuard lock(block);
        auto* p = lock.As<ImageCreateParams>();
        if (!p) {
            GlobalFree(block);
            return 0;
        }
        p->freeFlag = 0;
        p->bitsPerPixel = WORD(bits);
        p->width = WORD(width);
        p->height = WORD(height);
    }
    const LRESULT reply = Send(frame, HOSTCMD_CREATE_IMAGE, Pair(WORD(block), 0));
    GlobalFree(block);
    return int16_t(reply);
}

// Opens row access and returns the cursor for the row calls. DeliverRows takes 0 to mean that none
// was given; otherwise pair it with HostReqRowsEnd.
WORD HostReqRowsBegin(HWND frame, int16_t image, int16_t firstRow) noexcept
{
    return WORD(Send(frame, HOSTCMD_ROWS_BEGIN, Pair(WORD(image), WORD(firstRow))));
}

BYTE* HostReqRowNext(HWND frame, WORD cursor) noexcept
{
    // The reply is the row's address itself, so LRESULT has to be wide enough for a pointer and
    // both sides must share an address space.
    return reinterpret_cast<BYTE*>(Send(frame, HOSTCMD_ROW_NEXT, Pair(cursor, 0)));
}

BYTE* HostReqRowAt(HWND frame, WORD cursor, int16_t row) noexcept
{
    return reinterpret_cast<BYTE*>(Send(frame, HOSTCMD_ROW_AT, Pair(cursor, WORD(row))));
}

BYTE** HostReqRowTable(HWND frame, int16_t image, WORD cursor) noexcept
{
    // The image goes in the low word and the cursor in the high word; the other calls that take a
    // cursor put it in the low word.
    return reinterpret_cast<BYTE**>(Send(frame, HOSTCMD_ROW_TABLE, Pair(WORD(image), cursor)));
}

void HostReqRowsEnd(HWND frame, WORD cursor) noexcept
{
    Send(frame, HOSTCMD_ROWS_END, Pair(cursor, 0));
}

// On a nonzero reply the filled block belongs to the caller, who must free it. On a zero reply it
// is freed here and the result is a null handle.
HGLOBAL HostReqGetImageDesc(HWND frame, int16_t image) noexcept
{
    const HGLOBAL block = GlobalAlloc(BLOCK_FLAGS, IMAGE_DESC_BYTES);
    if (!block) return HGLOBAL{};
    if (Send(frame, HOSTCMD_GET_IMAGE_DESC, Pair(WORD(image), WORD(block)))) return block;
    GlobalFree(block);
    return HGLOBAL{};
}

void HostReqDiscardImage(HWND frame, int16_t image) noexcept
{
    Send(frame, HOSTCMD_DISCARD_IMAGE, Pair(WORD(image), 0));
}

// Asks for no post-processing, whereas HostReqFinishPlanar passes no flags. For FilmGrab, Finish
// sends 0 for both.
int16_t HostReqFinishImage(HWND frame, int16_t image, int16_t resolution, DWORD paletteAndType) noexcept
{
    return Finish(frame, HOSTCMD_FINISH_IMAGE, image, resolution, paletteAndType, FINISH_NO_POSTPROCESS);
}

int16_t HostReqFinishPlanar(HWND frame, int16_t image, int16_t resolution, DWORD paletteAndType) noexcept
{
    return Finish(frame, HOSTCMD_FINISH_PLANAR, image, resolution, paletteAndType, 0);
}

LRESULT HostReqRedraw(HWND frame) noexcept
{
    return Send(frame, HOSTCMD_REDRAW, 0);
}

HWND HostReqOpenFile(HWND frame, const char* path) noexcept
{
    const HGLOBAL block = TextBlock(path);
    if (!block) return HWND{};
    LRESULT reply = 0;
    {
        GlobalLockGuard lock(block);
        // The address is sent rather than the handle, so the lock has to last until the reply
        // arrives.
        if (lock.Get()) reply = Send(frame, HOSTCMD_OPEN_FILE, reinterpret_cast<LPARAM>(lock.Get()));
    }
    GlobalFree(block);
    return HWND(WORD(reply));
}

void HostReqProgressBegin(HWND frame, const char* text, WORD total, BOOL abortable) noexcept
{
    const HGLOBAL block = TextBlock(text);
    if (!block) return;
    // The text block is not freed here after sending; it passes to the editor.
    Send(frame, abortable ? HOSTCMD_PROGRESS_BEGIN_ABORTABLE : HOSTCMD_PROGRESS_BEGIN,
         Pair(WORD(block), total));
}

int16_t HostReqProgressStep(HWND frame, WORD done) noexcept
{
    // The count goes in the high word with a zero low word, and a nonzero reply of whatever value
    // is reduced to 1.
    return Send(frame, HOSTCMD_PROGRESS_STEP, Pair(0, done)) ? 1 : 0;
}

void HostReqProgressEnd(HWND frame) noexcept
{
    Send(frame, HOSTCMD_PROGRESS_END, 0);
}

HWND HostReqScanBegin(HWND frame, int16_t bits, int16_t width, int16_t height, int16_t resolution,
                      int16_t type, HPALETTE palette) noexcept
{
    const HGLOBAL block = GlobalAlloc(BLOCK_FLAGS, IMAGE_DESC_BYTES);
    if (!block) return HWND{};
    LRESULT reply = 0;
    {
        GlobalLockGuard lock(block);
        // Fields not set below stay zero from the allocation. The record is sent by address, so
        // the send happens inside the lock; if the lock fails, nothing is sent and the result is a
        // null window.
        auto* d = lock.As<ImageDescRecord>();
        if (d) {
            d->header.bitsPerPixel = WORD(bits);
            d->header.width = WORD(width);
            d->header.height = WORD(height);
            d->header.planes = 1;
            d->xResolution = d->yResolution = WORD(resolution);
            d->imageType = WORD(type);
            d->palette = palette;
            reply = Send(frame, HOSTCMD_SCAN_BEGIN, reinterpret_cast<LPARAM>(d));
        }
    }
    GlobalFree(block);
    return HWND(WORD(reply));
}

LRESULT HostReqScanEnd(HWND frame, HWND preview) noexcept
{
    return Send(frame, HOSTCMD_SCAN_END, Pair(WORD(preview), 0));
}

void HostReqScanRow(HWND frame, HWND preview, int16_t row, BYTE* pixels) noexcept
{
    // With no preview window the row is silently dropped, so callers need not check the result of
    // HostReqScanBegin.
    if (!preview) return;
    const HGLOBAL block = GlobalAlloc(BLOCK_FLAGS, sizeof(ScanRowRecord));
    if (!block) return;
    {
        GlobalLockGuard lock(block);
        auto* r = lock.As<ScanRowRecord>();
        if (!r) {
            GlobalFree(block);
            return;
        }
        r->rowIndex = WORD(row);
        // Just the pointer is stored, not the pixels, so the caller's buffer must stay valid until
        // the send returns.
        r->pixels = pixels;
        r->freeFlag = 0;
    }
    Send(frame, HOSTCMD_SCAN_ROW, Pair(WORD(preview), WORD(block)));
    GlobalFree(block);
}

LRESULT HostReqSetTitle(HWND frame, HWND window, const char* text) noexcept
{
    const HGLOBAL block = TextBlock(text);
    if (!block) return 0;
    // As with the progress text, the block is left to the editor and not freed here.
    return Send(frame, HOSTCMD_SET_TITLE, Pair(WORD(window), WORD(block)));
}

LRESULT HostReqSetPalette(HWND frame, HWND window, HPALETTE palette) noexcept
{
    const LRESULT reply = Send(frame, HOSTCMD_SET_PALETTE, Pair(WORD(window), WORD(palette)));
    // The palette is consumed: it is deleted once the editor has replied, whatever the reply, and
    // the caller must not use it again.
    if (palette) DeleteObject(palette);
    return reply;
}

// The buffer should have room for INI_PATH_BUFFER_BYTES. The result is 0 when no block could be
// allocated; if the lock fails it is 1 with the buffer untouched.
int16_t HostReqGetIniPath(HWND frame, char* buffer) noexcept
{
    const HGLOBAL block = GlobalAlloc(BLOCK_FLAGS, INI_PATH_BUFFER_BYTES);
    if (!block) return 0;
    {
        GlobalLockGuard lock(block);
        char* p = static_cast<char*>(lock.Get());
        if (p) {
            Send(frame, HOSTCMD_GET_INI_PATH, reinterpret_cast<LPARAM>(p));
            // Forces an end to the string so that the strlen below stays inside the block.
            p[INI_PATH_BUFFER_BYTES - 1] = 0;
            if (buffer) std::memcpy(buffer, p, std::strlen(p) + 1);
        }
    }
    GlobalFree(block);
    return 1;
}

int16_t HostReqPostProcess(HWND frame, int16_t image, const BYTE* step) noexcept
{
    const HGLOBAL block = GlobalAlloc(BLOCK_FLAGS, POSTPROCESS_CLIENT_BLOCK_BYTES);
    if (!block) return 0;
    {
        GlobalLockGuard lock(block);
        if (!lock.Get()) {
            GlobalFree(block);
            return 0;
        }
        // A null step leaves the block zeroed. Otherwise POSTPROCESS_STEP_BYTES bytes must be
        // readable at step.
        if (step) std::memcpy(lock.Get(), step, POSTPROCESS_STEP_BYTES);
    }
    WORD freeRecord = 0;
    {
        GlobalLockGuard lock(block);
        const BYTE* p = static_cast<const BYTE*>(lock.Get());
        // Read before sending, because the block may be gone afterwards. The low byte comes first:
        // bytes 01 00 give 1.
        if (p) freeRecord = WORD(p[2] | p[3] << 8);  // the step's free-record word
    }
    const LRESULT reply = Send(frame, HOSTCMD_POSTPROCESS, Pair(WORD(image), WORD(block)));
    // With the free-record word set the editor frees the block after the run.
    if (!freeRecord) GlobalFree(block);
    return int16_t(reply);
}

// The DIB handle goes in the high word beside a constant 1. The reply is ignored and the handle is
// not freed here.
int16_t HostReqTakeDib(HWND frame, HGLOBAL dib) noexcept
{
    Send(frame, HOSTCMD_TAKE_DIB, Pair(1, WORD(dib)));
    return 1;
}

}  // namespace plugcommon
