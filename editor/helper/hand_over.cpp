// Receiving a whole document from a helper program (HELPERMSG_DONE and
// HELPERMSG_DONE_KEEP with a HandOverRecord): its buffers are copied from
// buffer records (DONE) or taken over as the editor's own ids (DONE_KEEP),
// its document record, palette and paste control adopted, and a document
// window opened for it.
#include <cstring>

#include "editor/selection/selection.h"
#include "editor/shell/shell.h"
#include "gdi/gdi.h"
#include "helper.h"
#include "host_internal.h"
#include "kernel/memory.h"
#include "kernel/resource.h"
#include "protocol.h"
#include "user/user.h"

namespace fotrel {

namespace {

// The palette entries a paletted subtype carries.
WORD PaletteEntriesFor(WORD subtype) noexcept
{
    switch (subtype) {
        case IMAGE_BLACK_WHITE:
            return 2;
        case IMAGE_INDEXED16:
        case IMAGE_SCREEN16:
            return 16;
        case IMAGE_INDEXED8:
            return 8;
        default:
            return 256;
    }
}

// The buffers a hand-over brings, freed again unless the document takes them.
struct Taken {
    int16_t image = 0, mask = 0, floating = 0;
    void Free() noexcept
    {
        for (int16_t b : {image, mask, floating})
            if (b > 0) BufFree(b);
        image = mask = floating = 0;
    }
};

int16_t TakeKept(WORD id) noexcept
{
    if (id == 0) return 0;
    return HostTakePending(int16_t(id)) ? int16_t(id) : int16_t(ERR_INVALID_PARAMETER);
}

// The buffer geometry the document's fields rely on: an RGB image holds 24
// bits, the others 8; floating pixels match the image's bits and the
// selection's size, a mask is 8 bits of the selection's size.
bool BuffersFit(const DocRecord& d, const Taken& t) noexcept
{
    if (d.imageType < IMAGE_RGB || d.imageType > IMAGE_INDEXED) return false;
    if (d.imageType == IMAGE_INDEXED && (d.subtype < IMAGE_INDEXED || d.subtype > IMAGE_SCREEN16))
        return false;
    const int16_t bits = BufGetInfo(t.image, BI_BITS);
    if (bits != (d.imageType == IMAGE_RGB ? 24 : 8)) return false;
    auto sized = [&](int16_t b, int16_t wantBits) {
        return BufGetInfo(b, BI_BITS) == wantBits && BufGetInfo(b, BI_WIDTH) == d.selWidth &&
               BufGetInfo(b, BI_HEIGHT) == d.selHeight;
    };
    if (t.floating > 0 && !sized(t.floating, bits)) return false;
    if (t.mask > 0 && !sized(t.mask, 8)) return false;
    return true;
}

// The title of a handed-over document: the file-name part of its path.
const char* FileNamePart(const char* path) noexcept
{
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == ':') name = p + 1;
    return name;
}

// A new paste-control block holding the sender's, owned by the new image.
HGLOBAL AdoptPasteControl(HGLOBAL sent, int16_t image) noexcept
{
    const HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(PasteControl));
    if (!copy) return HGLOBAL{};
    {
        GlobalLockGuard from(sent), to(copy);
        auto* src = from.As<PasteControl>();
        auto* dst = to.As<PasteControl>();
        if (!src || !dst) {
            GlobalFree(copy);
            return HGLOBAL{};
        }
        *dst = *src;
        dst->ownerImage = image;
        dst->ownerFloating = PASTE_OWNER_ADOPT;
    }
    return copy;
}

void FreeSent(HGLOBAL block) noexcept
{
    if (HostPeerBlockToFree(block, 1)) GlobalFree(block);
}

// Step 2: the image, mask and floating buffers, taken over (keep) or
// copied from the records the words name.
int16_t TakeBuffers(const HandOverRecord& r, int16_t keep, Taken& t) noexcept
{
    const WORD words[3] = {r.image, r.mask, r.floating};
    int16_t* slots[3] = {&t.image, &t.mask, &t.floating};
    if (keep) {
        for (WORD id : words)
            if (id && !HostPendingHas(int16_t(id))) return ERR_INVALID_PARAMETER;
        int16_t result = 1;
        for (int i = 0; i < 3; ++i) {
            *slots[i] = TakeKept(words[i]);  // a word named twice is taken once
            if (*slots[i] < 0) result = ERR_INVALID_PARAMETER;
        }
        return result;
    }
    for (int i = 0; i < 3; ++i) {
        if (!words[i]) continue;
        const int16_t b = HandOverCopyBuffer(HGLOBAL(words[i]));
        if (b < 1) return b;
        *slots[i] = b;
    }
    return 1;
}

// Steps 3 to 5: the new record takes the sender's, without the fields that
// named the sender's own objects.
void InstallRecord(DocRecord& n, const DocRecord& d, const Taken& t, HPALETTE palette, HGLOBAL paste) noexcept
{
    n = d;
    n.palette = palette;
    n.image = t.image;
    n.floating = t.floating > 0 ? t.floating : DOC_NONE;
    n.mask = t.mask > 0 ? t.mask : DOC_NONE;
    n.restoreCopy = DOC_NONE;
    n.pasteControl = paste;
    n.swatch = 0;
    n.outlineState = 0;
    for (int16_t& plate : n.plates) plate = 0;
    n.gammaPalette = HPALETTE{};
    n.gammaSource = HPALETTE{};
    n.iconCache = 0;
    n.iconCacheSetting = 0;
    if (t.mask <= 0 && t.floating <= 0) {
        n.selX = n.selY = n.selWidth = n.selHeight = 0;
        n.selectionKind = 0;
    }
}

// Adopts the document and opens its window: 1, or the refusal.
int16_t Receive(const HandOverRecord& r, int16_t keep) noexcept
{
    const int16_t doc = HandOverAdopt(r, keep);
    if (doc < 1) return doc;
    char path[DOC_PATH_BYTES];
    int16_t image;
    bool hasMask = false;
    {
        DocScope rec(doc);
        std::memcpy(path, rec.Get()->path, sizeof path);
        image = rec.Get()->image;
        hasMask = rec.Get()->mask > 0;
    }

    // Step 6: the window, titled with the file name or "untitled - %d".
    HWND w{};
    if (path[0]) {
        Shell().pendingNewDoc = doc;
        w = CreateDocWindow(FileNamePart(path));
    } else {
        w = HostOpenUntitledWindow(doc);
    }
    if (!w) {
        DocFree(doc);
        return ERR_NO_MEMORY;
    }
    BufSetModified(image, BI_MODIFIED, 1);
    // A handed-over mask shows its selection's moving outline at once.
    if (hasMask && IsWindow(w)) {
        SelBuildOutline(w, 0);
        const HWND canvas = HWND(WORD(ViewGetInfo(w, VI_CANVAS)));
        if (canvas && IsWindow(canvas)) SelAntsStart(canvas);
    }
    return 1;
}

}  // namespace

int16_t HandOverAdopt(const HandOverRecord& r, int16_t keep) noexcept
{
    // Without a readable document record nothing is taken.
    if (!HostPeerBlock(r.docRecord, sizeof(DocRecord))) return ERR_INVALID_PARAMETER;
    if (r.pasteControl && !HostPeerBlock(r.pasteControl, sizeof(PasteControl))) return ERR_INVALID_PARAMETER;
    DocRecord d{};
    {
        GlobalLockGuard lock(r.docRecord);
        const auto* sent = lock.As<DocRecord>();
        if (!sent) return ERR_INVALID_PARAMETER;
        d = *sent;
    }

    // The buffers are taken first, so that a refused document frees them all.
    Taken t;
    int16_t result = TakeBuffers(r, keep, t);
    if (result == 1 && !std::memchr(d.path, 0, sizeof d.path)) result = ERR_INVALID_PARAMETER;
    if (result == 1 && (t.image <= 0 || !BuffersFit(d, t))) result = ERR_INVALID_PARAMETER;
    HPALETTE palette{};
    if (result == 1 && d.imageType == IMAGE_INDEXED && r.palette) {
        palette = HandOverMakePalette(&d, r.palette);
        if (!palette) result = ERR_INVALID_PARAMETER;
    }
    const int16_t doc = result == 1 ? DocAllocSlot() : int16_t(0);
    if (result == 1 && doc < 1) result = doc < 0 ? doc : int16_t(ERR_NO_MEMORY);
    HGLOBAL paste{};
    if (result == 1 && r.pasteControl) {
        paste = AdoptPasteControl(r.pasteControl, t.image);
        if (!paste) result = ERR_NO_MEMORY;
    }
    if (result != 1) {
        t.Free();
        if (palette) DeleteObject(palette);
        if (doc > 0) DocFree(doc);
        return result;
    }
    {
        DocScope rec(doc);
        InstallRecord(*rec.Get(), d, t, palette, paste);
    }
    return doc;
}

int16_t HandOverCopyBuffer(HGLOBAL block) noexcept
{
    if (!HostPeerBlockToFree(block, BUF_RECORD_WIRE_BYTES)) return ERR_INVALID_PARAMETER;
    int16_t b;
    {
        GlobalLockGuard lock(block);
        const BYTE* record = static_cast<const BYTE*>(lock.Get());
        b = record ? BufFromRecord(record) : int16_t(ERR_NO_MEMORY);
    }
    if (b > 0) GlobalFree(block);
    return b;
}

HPALETTE HandOverMakePalette(const DocRecord* document, HGLOBAL triples) noexcept
{
    if (!document || document->imageType != IMAGE_INDEXED || !triples) return HPALETTE{};
    const WORD entries = PaletteEntriesFor(document->subtype);
    if (!HostPeerBlock(triples, DWORD(entries) * 3)) return HPALETTE{};
    GlobalLockGuard lock(triples);
    const BYTE* rgb = static_cast<const BYTE*>(lock.Get());
    if (!rgb) return HPALETTE{};
    struct {
        WORD version, count;
        PALETTEENTRY e[256];
    } lp{0x300, entries, {}};
    for (WORD i = 0; i < entries; ++i) lp.e[i] = PALETTEENTRY{rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2], 0};
    return CreatePalette(reinterpret_cast<const LOGPALETTE*>(&lp));
}

int16_t HandOverReceive(HGLOBAL block, int16_t keep) noexcept
{
    if (!HostPeerBlockToFree(block, sizeof(HandOverRecord))) return 0;
    HandOverRecord r{};
    {
        GlobalLockGuard lock(block);
        const auto* sent = lock.As<HandOverRecord>();
        if (!sent) return 0;
        r = *sent;
    }
    GlobalFree(block);

    const HCURSOR previous = SetCursor(LoadCursor(HINSTANCE{}, MAKEINTRESOURCE(IDC_WAIT)));
    const int16_t result = Receive(r, keep);
    // The blocks the record names are the editor's to free, whatever became of them.
    FreeSent(r.docRecord);
    FreeSent(r.palette);
    FreeSent(r.pasteControl);
    SetCursor(previous);
    if (result != 1) {
        ShowErrorCode(Shell().frameWindow, result, 0, 0);
        return result;
    }
    return 1;
}

}  // namespace fotrel
