// Fuzzes the document hand-over: a helper's document record, buffer
// records, paste control and palette, as HELPERMSG_DONE brings them, taken
// straight to the adoption that the frame's handler runs before it opens
// the window.
//
// The input: a flags byte (1 mask, 2 floating pixels, 4 paste control,
// 8 palette of 16 times flags >> 4 entries, 15 meaning 256), a mode byte
// (1 HELPERMSG_DONE_KEEP, 2 with it the mask naming the image's id), the
// 198 bytes of the document record, then for the image and each flagged
// buffer the first 36 bytes of its record (header and chunk words), then
// the paste control and the palette. Short input leaves the rest zero.
// The helper's pixel memory is made here, as large as each record's header
// asks (up to a limit), so that well-formed records reach the adoption and
// not only its refusals; in keep mode the buffers are images made through
// HOSTCMD_CREATE_IMAGE with the bits, width and height of each header.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "editor/helper/helper.h"
#include "editor/helper/protocol.h"
#include "editor/shell/shell.h"
#include "fuzz_desktop.h"
#include "gdi/gdi.h"
#include "kernel/memory.h"

using namespace fotrel;

namespace {

const HTASK HELPER_TASK = HTASK(WORD(0x7777));  // the owner of every block the helper sends
constexpr size_t RECORD_HEAD_BYTES = 36;        // header and chunk words of a buffer record
constexpr uint64_t PIXEL_LIMIT = 4u << 20;      // larger images get no memory: refused

// Takes up to bytes from the input into dst (zero-filled past its end).
void Take(const uint8_t*& data, size_t& size, void* dst, size_t bytes)
{
    if (bytes == 0) return;
    std::memset(dst, 0, bytes);
    const size_t n = std::min(size, bytes);
    if (n) std::memcpy(dst, data, n);
    data += n;
    size -= n;
}

// A block of the helper's holding the bytes.
HGLOBAL HelperBlock(const void* bytes, size_t n)
{
    const HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, DWORD(std::max<size_t>(n, 1)));
    if (!h) return HGLOBAL{};
    if (bytes && n) {
        GlobalLockGuard lock(h);
        std::memcpy(lock.Get(), bytes, n);
    }
    GlobalSetOwner(h, HELPER_TASK);
    return h;
}

WORD Word(const BYTE* p, size_t at)
{
    return WORD(p[at] | p[at + 1] << 8);
}
void PutWord(BYTE* p, size_t at, WORD v)
{
    p[at] = BYTE(v);
    p[at + 1] = BYTE(v >> 8);
}

// The record block of one buffer: its head from the input, its memory made
// here as the head describes it (one block, or chunks of blocksPerChunk).
WORD BufferRecord(const uint8_t*& data, size_t& size)
{
    BYTE wire[BUF_RECORD_WIRE_BYTES] = {};
    Take(data, size, wire, RECORD_HEAD_BYTES);
    const uint64_t blockSize = Word(wire, 10), blockCount = Word(wire, 14), rowsInLast = Word(wire, 18),
                   rowBytes = Word(wire, 20), chunks = Word(wire, 28), perChunk = Word(wire, 32);
    const uint64_t total = blockSize * (blockCount ? blockCount - 1 : 0) + (rowsInLast + 1) * rowBytes;
    if (Word(wire, 24) == STORAGE_MEMORY && total <= PIXEL_LIMIT) {
        if (chunks == 0) {
            PutWord(wire, 34, WORD(HelperBlock(nullptr, size_t(total))));
        } else if (chunks <= BUF_MAX_CHUNKS && perChunk * blockSize * chunks <= PIXEL_LIMIT) {
            for (uint64_t i = 0; i < chunks; ++i)
                PutWord(wire, size_t(36 + 2 * i), WORD(HelperBlock(nullptr, size_t(perChunk * blockSize))));
        }
    }
    return WORD(HelperBlock(wire, sizeof wire));
}

// A pending image made through HOSTCMD_CREATE_IMAGE with the bits, width
// and height of a buffer record's head, as a helper that keeps its ids makes it.
WORD PendingImage(const uint8_t*& data, size_t& size)
{
    BYTE head[RECORD_HEAD_BYTES];
    Take(data, size, head, sizeof head);
    ImageCreateParams p{};
    p.bitsPerPixel = Word(head, 0);
    p.width = Word(head, 2);
    p.height = Word(head, 4);
    const HGLOBAL params = HelperBlock(&p, sizeof p);
    const int16_t image =
        HostHandleCommand(HWND{}, HOSTCMD_CREATE_IMAGE, LPARAM(WORD(params))) ? int16_t(HostReply()) : 0;
    return image > 0 ? WORD(image) : WORD(0);
}

// What an adopted document must hold: an image of its type's bits, and a
// mask and floating pixels of the selection's size.
void CheckAdopted(int16_t doc)
{
    DocRecord d{};
    {
        DocScope rec(doc);
        if (!rec) __builtin_trap();
        d = *rec.Get();
    }
    const int16_t bits = BufGetInfo(d.image, BI_BITS);
    if (bits != (d.imageType == IMAGE_RGB ? 24 : 8)) __builtin_trap();
    if (d.mask != DOC_NONE &&
        (BufGetInfo(d.mask, BI_WIDTH) != d.selWidth || BufGetInfo(d.mask, BI_HEIGHT) != d.selHeight))
        __builtin_trap();
    if (d.floating != DOC_NONE && BufGetInfo(d.floating, BI_BITS) != bits) __builtin_trap();
    if (!std::memchr(d.path, 0, sizeof d.path)) __builtin_trap();
    RowScope rows(d.image, 0, ROW_READ);
    for (auto row = rows.Next(); !row.empty(); row = rows.Next()) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzDesktopStart("hand-over");
    BufStoreInit();
    DocTableInit();
    ViewTableInit();
    // One box stays open for the whole run, so the requests' refusals show
    // none (the editor shows no second box).
    MessageBoxEnter();
    MsgBoxScriptStrict(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3) return 0;
    const BYTE flags = data[0], mode = data[1];
    const int16_t keep = mode & 1;
    data += 2;
    size -= 2;
    const size_t ownBlocks = MemoryLedgerCount(GetCurrentTask());
    const WORD gdiObjects = GdiObjectCount();
    MemoryLedgerClearEvents();

    HandOverRecord r{};
    DocRecord d{};
    Take(data, size, &d, sizeof d);
    r.docRecord = HelperBlock(&d, sizeof d);
    auto buffer = [&] { return keep ? PendingImage(data, size) : BufferRecord(data, size); };
    r.image = buffer();
    if (flags & 1) r.mask = keep && (mode & 2) ? r.image : buffer();
    if (flags & 2) r.floating = buffer();
    if (flags & 4) {
        PasteControl pc{};
        Take(data, size, &pc, sizeof pc);
        r.pasteControl = HelperBlock(&pc, sizeof pc);
    }
    if (flags & 8) {
        std::vector<BYTE> rgb(3 * ((flags >> 4) == 15 ? 256 : size_t(flags >> 4) * 16));
        Take(data, size, rgb.data(), rgb.size());
        r.palette = HelperBlock(rgb.data(), rgb.size());
    }

    const int16_t doc = HandOverAdopt(r, keep);
    if (doc > 0) {
        CheckAdopted(doc);
        DocFree(doc);
    }
    // Whatever the editor did not take is the helper's to free; the editor
    // keeps nothing of a document it freed or refused, and frees no block
    // twice or while it is locked.
    for (const MemoryLedgerBlock& b : MemoryLedgerBlocks(HELPER_TASK)) GlobalFree(b.handle);
    // Images a refused keep did not take stay pending, as with a helper that
    // then discards them.
    for (WORD id : {r.image, r.mask, r.floating})
        if (id && keep) HostHandleCommand(HWND{}, HOSTCMD_DISCARD_IMAGE, LPARAM(id));
    if (HostPendingImageCount() != 0) __builtin_trap();
    if (MemoryLedgerCount(GetCurrentTask()) != ownBlocks || GdiObjectCount() != gdiObjects) __builtin_trap();
    if (MemoryLedgerEventCount(MemoryEventKind::DoubleFree) ||
        MemoryLedgerEventCount(MemoryEventKind::FreeOfLockedBlock))
        __builtin_trap();
    return 0;
}
