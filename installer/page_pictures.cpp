// The nine picture slots: loading the scrambled picture files with their
// palettes, placement and cutting, drawing, and the statements PUT and NOTIFY.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "dos/dos.h"
#include "installer/page_internal.h"
#include "installer/picture_image.h"
#include "kernel/memory.h"

namespace nxins {

namespace {

// Holds the pictures of the page in numbered slots, each a global memory block with its palette,
// and draws them. PutRun loads a file or shares another slot's block, Place works out position and
// cut, and PictureDraw uses the stored result. An entry's index here is the slot number, so the
// order must match the SLOT_ constants. Several slots may hold the same handle, so blocks are
// released through PictureEmpty, which looks for other users first. NotifyRun puts a system icon
// into a slot, and PICT_ICON keeps its handle from being taken for a memory block.
constexpr const char* SLOT_NAMES[SLOT_COUNT] = {"LEFT_TOP",  "RIGHT_TOP",   "RIGHT_BOTTOM", "LEFT_BOTTOM", "CENTER",
                                               "LOGO_LEFT", "LOGO_CENTER", "LOGO_RIGHT",   "BUFFER"};
constexpr DWORD READ_PIECE = 16384;

HWND Owner() noexcept
{
    return Ins().mainWindow;
}

int16_t Fail(UINT id, LPCSTR argument) noexcept
{
    return ScriptError(Owner(), ERRKIND_LINE, TRUE, id, {argument});
}

PictureSlot* Slot(BYTE i) noexcept
{
    InstallerState& s = Ins();
    // Null while the slot array does not exist or when the index is out of range, so callers test
    // one pointer for both.
    return s.slots && i < SLOT_COUNT ? &s.slots[i] : nullptr;
}

// The checked layout of a slot's picture (never of an icon).
bool LayoutOf(const PictureSlot& slot, PictureLayout& layout, const BYTE*& bytes) noexcept
{
    if (!slot.picture || (slot.flags & PICT_ICON)) return false;
    const HGLOBAL block = HGLOBAL(slot.picture);
    bytes = static_cast<const BYTE*>(GlobalLock(block));
    if (!bytes) return false;
    const bool ok = PictureCheck(std::span<const BYTE>(bytes, GlobalSize(block)), layout);
    // On true the block stays locked and the caller must unlock it once done with bytes; on false
    // nothing is left locked.
    if (!ok) GlobalUnlock(block);
    return ok;
}

RECT SlotRect(const PictureSlot& slot) noexcept
{
    return RECT{slot.x, slot.y, int16_t(slot.x + slot.width), int16_t(slot.y + slot.height)};
}

void Invalidate(const RECT& r) noexcept
{
    PageInvalidateRect(r);
}

// The palette of a picture's colour table; 0 after the fatal 5012.
HPALETTE MakePalette(const BYTE* bytes, const PictureLayout& layout) noexcept
{
    // Has the layout of a LOGPALETTE, whose own declaration ends in a single entry, with room for
    // the 256 colours an 8-bit picture can have.
    struct {
        WORD version, count;
        PALETTEENTRY entries[256];
    } pal{};
    pal.version = 0x300;
    pal.count = layout.colours;
    for (WORD i = 0; i < layout.colours; ++i) {
        const BYTE* q = bytes + layout.coloursAt + size_t(i) * 4;
        // The file stores blue, green, red, and a PALETTEENTRY begins with red: the bytes 10, 20,
        // 30 become the entry {30, 20, 10}.
        pal.entries[i] = PALETTEENTRY{q[2], q[1], q[0], 0};
    }
    const HPALETTE palette = CreatePalette(reinterpret_cast<const LOGPALETTE*>(&pal));
    if (!palette) ScriptError(Owner(), ERRKIND_FATAL, TRUE, ERR_CREATE_OBJECT, {"palette"});
    return palette;
}

// Cuts one axis of a picture of size n to an area of size room: the start
// stays at the near edge, the end at the far edge, the middle when centred.
void Cut(int n, int room, int align, int16_t& source, int16_t& size, int16_t& at, int areaStart) noexcept
{
    source = 0;
    size = int16_t(n);
    // With n = 100 and room = 60 the source starts at 0, 20 or 40 for near, centred or far, and 60
    // are shown. With n = 40, room = 100 and areaStart = 10 nothing is cut, and the picture lands
    // at 10, 40 or 70. A negative room cuts nothing.
    if (n > room && room >= 0) {
        size = int16_t(room);
        source = int16_t(align == 0 ? 0 : align == 2 ? n - room : (n - room) / 2);
    }
    at = int16_t(align == 0 ? areaStart : align == 2 ? areaStart + room - size : areaStart + (room - size) / 2);
}

// Where a slot's picture goes and which part of it shows.
void Place(BYTE i) noexcept
{
    InstallerState& s = Ins();
    PictureSlot* slot = Slot(i);
    PictureLayout layout;
    const BYTE* bytes = nullptr;
    if (!slot || !LayoutOf(*slot, layout, bytes)) return;
    // The layout is a copy, so the block need not stay locked while the position is worked out.
    GlobalUnlock(HGLOBAL(slot->picture));
    const int w = layout.width, h = layout.height < 0 ? -layout.height : layout.height;
    const RECT& page = s.pageRect;
    const RECT& logo = s.logoRect;
    const int u = s.u;
    RECT area{};
    int horizontal = 0, vertical = 0;  // 0 near edge, 1 centred, 2 far edge
    switch (i) {
        case SLOT_LEFT_TOP:
            // The margin u is taken off only at the edges the picture is anchored to; on the other
            // sides it may reach the edge of the page.
            area = {int16_t(page.left + u), int16_t(page.top + u), page.right, page.bottom};
            break;
        case SLOT_RIGHT_TOP:
            area = {page.left, int16_t(page.top + u), int16_t(page.right - u), page.bottom};
            horizontal = 2;
            break;
        case SLOT_RIGHT_BOTTOM:
            area = {page.left, page.top, int16_t(page.right - u), int16_t(page.bottom - u)};
            horizontal = vertical = 2;
            break;
        case SLOT_LEFT_BOTTOM:
            area = {int16_t(page.left + u), page.top, page.right, int16_t(page.bottom - u)};
            vertical = 2;
            break;
        case SLOT_CENTER:
            area = page;
            horizontal = vertical = 1;
            break;
        case SLOT_LOGO_LEFT:
        case SLOT_LOGO_CENTER:
        case SLOT_LOGO_RIGHT:
            area = logo;
            horizontal = i == SLOT_LOGO_LEFT ? 0 : i == SLOT_LOGO_CENTER ? 1 : 2;
            vertical = 1;
            break;
        // BUFFER has no place on the page, so its coordinates stay as they are.
        default:
            return;
    }
    // LOGO_LEFT is never cut in width.
    const int roomX = i == SLOT_LOGO_LEFT ? std::max(w, area.right - area.left) : area.right - area.left;
    Cut(w, roomX, horizontal, slot->sourceX, slot->width, slot->x, area.left);
    Cut(h, area.bottom - area.top, vertical, slot->sourceY, slot->height, slot->y, area.top);
}

// The slot array must exist. Icons are left out because their handles do not name picture blocks.
bool SharedWithAnother(BYTE i) noexcept
{
    InstallerState& s = Ins();
    for (BYTE k = 0; k < SLOT_COUNT; ++k)
        if (k != i && s.slots[k].picture == s.slots[i].picture && !(s.slots[k].flags & PICT_ICON)) return true;
    return false;
}

int16_t SlotArgument(const ScriptToken& t) noexcept
{
    // Only a bare name can mean a slot; other kinds of token give -1, just as an unknown name
    // does.
    return t.kind == TOKEN_NAME ? PictureSlotByName(t.word) : int16_t(-1);
}

// The file of a picture: as named with a drive or a leading "\", else in SRCDIR.
bool PicturePath(LPCSTR name, char (&path)[128]) noexcept
{
    // "\PICS\A.BMP" and "C:A.BMP" are used as given, while "A.BMP" with SRCDIR "A:\" becomes
    // "A:\A.BMP". The test of name[0] comes first so that an empty name is not read past its end.
    const bool absolute = name[0] == '\\' || (name[0] && name[1] == ':');
    const LPCSTR srcDir = absolute ? "" : ScriptGetString("SRCDIR");
    // lstrcpy and lstrcat do not check the size, so the sum is tested before them. At most 127
    // characters pass, which leaves one byte for the terminator. Nothing is put between the two
    // parts, so SRCDIR must bring its own separator.
    if ((srcDir ? std::strlen(srcDir) : 0) + std::strlen(name) >= sizeof path) return false;
    lstrcpy(path, srcDir ? srcDir : "");
    lstrcat(path, name);
    return true;
}

}  // namespace

// The comparison is exact, capitals included. -1 stands for no such slot.
int16_t PictureSlotByName(LPCSTR name) noexcept
{
    if (!name) return -1;
    for (BYTE i = 0; i < SLOT_COUNT; ++i)
        if (std::strcmp(SLOT_NAMES[i], name) == 0) return i;
    return -1;
}

// Returns an unlocked block with the unscrambled, checked file, which the caller then owns. Each
// failure closes the file, frees the block if there is one, reports a fatal error and returns a
// null handle.
HGLOBAL PictureLoadFile(LPCSTR path) noexcept
{
    const HFILE file = _lopen(path, READ);
    if (file == HFILE_ERROR) {
        ScriptError(Owner(), ERRKIND_FATAL, TRUE, ERR_OPEN_FILE, {path});
        return HGLOBAL{};
    }
    const LONG size = _llseek(file, 0, 2);
    // An empty file and a failed seek, which gives -1, end in the same read error.
    if (size <= 0 || _llseek(file, 0, 0) != 0) {
        _lclose(file);
        ScriptError(Owner(), ERRKIND_FATAL, TRUE, ERR_READ_FILE, {path});
        return HGLOBAL{};
    }
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, DWORD(size));
    BYTE* bytes = block ? static_cast<BYTE*>(GlobalLock(block)) : nullptr;
    if (!bytes) {
        if (block) GlobalFree(block);
        _lclose(file);
        ScriptError(Owner(), ERRKIND_FATAL, TRUE, ERR_NO_MEMORY, {"bitmap"});
        return HGLOBAL{};
    }
    bool ok = true;
    for (DWORD done = 0; ok && done < DWORD(size);) {
        // A file of 40000 bytes is read as 16384, 16384 and 7232. A piece that comes back short
        // clears ok and ends the loop.
        const UINT n = UINT(std::min<DWORD>(READ_PIECE, DWORD(size) - done));
        ok = _lread(file, bytes + done, n) == n;
        done += n;
    }
    _lclose(file);
    const std::span<BYTE> data(bytes, size_t(size));
    const WORD key1 = PICTURE_KEY1_DEFAULT, key2 = PICTURE_KEY2_DEFAULT;
    // Must come before PictureCheck, which looks for "BM" in the bytes that are scrambled on disk.
    if (ok) PictureScramble(data, key1, key2);
    PictureLayout layout;
    ok = ok && PictureCheck(data, layout);
    GlobalUnlock(block);
    if (!ok) {
        GlobalFree(block);
        ScriptError(Owner(), ERRKIND_FATAL, TRUE, ERR_READ_FILE, {path});
        return HGLOBAL{};
    }
    return block;
}

void PictureEmpty(BYTE i) noexcept
{
    PictureSlot* slot = Slot(i);
    if (!slot || !slot->picture) return;
    // Block and palette are shared together, so one test decides for both. Icons are skipped
    // because system icons are not ours to free. The slot is reset in either case, so the search
    // for sharers must come before that.
    if (!(slot->flags & PICT_ICON) && !SharedWithAnother(i)) {
        GlobalFree(HGLOBAL(slot->picture));
        if (slot->palette) DeleteObject(HPALETTE(slot->palette));
    }
    *slot = PictureSlot{};
}

void PictureFreeAll() noexcept
{
    InstallerState& s = Ins();
    if (s.slots)
        for (BYTE i = 0; i < SLOT_COUNT; ++i) PictureEmpty(i);
    if (s.slotsHandle) {
        LocalUnlock(s.slotsHandle);
        LocalFree(s.slotsHandle);
    }
    // With handle and pointer cleared, a second call does nothing, and Slot returns null from here
    // on.
    s.slotsHandle = {};
    s.slots = nullptr;
}

void PictureDraw(HDC dc, BYTE i) noexcept
{
    InstallerState& s = Ins();
    const PictureSlot* slot = Slot(i);
    if (!slot || !slot->picture || i == SLOT_BUFFER) return;
    // An icon is drawn even with OPT_NO_PICTURES set, and never gets a frame.
    if (slot->flags & PICT_ICON) {
        DrawIcon(dc, slot->x, slot->y, HICON(slot->picture));
        return;
    }
    if (!(s.optionFlags & OPT_NO_PICTURES)) {
        PictureLayout layout;
        const BYTE* bytes = nullptr;
        if (LayoutOf(*slot, layout, bytes)) {
            const HPALETTE palette = HPALETTE(slot->palette);
            // Logo slots select their palette as a background one, so they do not claim system
            // colours ahead of the pictures on the page.
            const HPALETTE old = palette ? SelectPalette(dc, palette, i >= SLOT_LOGO_LEFT) : HPALETTE{};
            if (palette) RealizePalette(dc);
            const int rows = layout.height < 0 ? -layout.height : layout.height;
            // Rows count from the bottom of the picture.
            const int16_t fromBottom = int16_t(rows - slot->sourceY - slot->height);
            SetDIBitsToDevice(dc, slot->x, slot->y, slot->width, slot->height, slot->sourceX, fromBottom, 0,
                              WORD(rows), bytes + layout.bitsAt,
                              reinterpret_cast<const BITMAPINFO*>(bytes + layout.infoAt), DIB_RGB_COLORS);
            // Takes the slot's palette out of the context again, so that PictureEmpty can delete
            // it later.
            if (palette) SelectPalette(dc, old, TRUE);
            GlobalUnlock(HGLOBAL(slot->picture));
        }
    }
    // Stands outside the test of OPT_NO_PICTURES: the frame appears even when the picture itself
    // is not drawn.
    if (slot->flags & PICT_FRAMED) PageSunkenFrame(dc, SlotRect(*slot));
}

// Realizes the palette of the first slot that has one, in slot order, and stops there. True means
// that system palette entries changed.
bool PictureRealize(HWND window, bool) noexcept
{
    InstallerState& s = Ins();
    if (!s.slots) return false;
    for (BYTE i = 0; i < SLOT_BUFFER; ++i) {
        const PictureSlot& slot = s.slots[i];
        if (!slot.picture || (slot.flags & PICT_ICON) || !slot.palette) continue;
        const HDC dc = GetDC(window);
        if (!dc) return false;
        const HPALETTE old = SelectPalette(dc, HPALETTE(slot.palette), i >= SLOT_LOGO_LEFT);
        const UINT changed = RealizePalette(dc);
        SelectPalette(dc, old, TRUE);
        ReleaseDC(window, dc);
        return changed > 0;
    }
    return false;
}

int16_t PutRun() noexcept
{
    InstallerState& s = Ins();
    if (!s.slots) return 0;
    ScriptToken picture, at, target;
    int16_t source = -1;
    bool null = false;
    char path[128] = {};
    switch (ScriptNextToken(picture, true)) {
        case TOKEN_END:
            return ScriptError(Owner(), ERRKIND_LINE, TRUE, SCRIPTERR_MISSING_ARGUMENT);
        case TOKEN_ERROR:
            return 0;
        case TOKEN_QUOTED:
            if (!PicturePath(picture.text, path)) return Fail(SCRIPTERR_NOT_ALLOWED, picture.text);
            break;
        case TOKEN_NAME: {
            // A name is tried as a slot, then as NULL, then as a script variable that holds the
            // file name. A variable named like a slot therefore cannot be reached here.
            source = SlotArgument(picture);
            null = std::strcmp(picture.word, "NULL") == 0;
            if (source >= 0 || null) break;
            const LPCSTR value = ScriptGetString(picture.word);
            if (!value || !PicturePath(value, path)) return Fail(SCRIPTERR_NOT_ALLOWED, picture.word);
            break;
        }
        default:
            return Fail(SCRIPTERR_NOT_ALLOWED, picture.word[0] ? picture.word : picture.text);
    }
    if (ScriptArgWord(at, true) != 1 || ScriptArgWord(target, true) != 1) return 0;
    const int16_t slotIndex = SlotArgument(target);
    if (slotIndex < 0) return Fail(SCRIPTERR_NOT_ALLOWED, target.word);
    // Text keeps clear of a CENTER picture without being told; in the other slots this takes
    // EXCLUDETEXT.
    BYTE flags = slotIndex == SLOT_CENTER ? PICT_EXCLUDE_TEXT : 0;
    bool now = false;
    for (ScriptToken option; ScriptArgWord(option, false) == 1;) {
        const std::string_view w = option.word;
        if (w == "EXCLUDETEXT")
            flags |= PICT_EXCLUDE_TEXT;
        else if (w == "FRAMED")
            flags |= PICT_FRAMED;
        else if (w == "NOW")
            now = true;
        else
            return Fail(SCRIPTERR_NOT_ALLOWED, option.word);
    }
    // An icon has neither a block nor a palette that another slot could share.
    if (source >= 0 && (s.slots[source].flags & PICT_ICON)) return ScriptError(Owner(), ERRKIND_LINE, TRUE, SCRIPTERR_ICON_SLOT);

    const BYTE i = BYTE(slotIndex);
    PictureSlot& slot = s.slots[i];
    // Reached only after the whole statement has been read, so a wrong word leaves the page as it
    // was. The old rectangle is invalidated first, because PictureEmpty resets the coordinates. If
    // the source slot shares the old picture, PictureEmpty keeps the block alive for the lines
    // below. A slot put onto itself keeps its picture and only gets new flags and a new placement.
    if (slot.picture && source != slotIndex) {
        if (i != SLOT_BUFFER) Invalidate(SlotRect(slot));
        PictureEmpty(i);
    }
    if (null) return 1;
    if (source >= 0) {
        // Shared with the source slot, not read again.
        if (source != slotIndex) {
            slot.picture = s.slots[source].picture;
            slot.palette = s.slots[source].palette;
        }
    } else {
        const HGLOBAL block = PictureLoadFile(path);
        // The old picture has already gone, so after a failed load the slot stays empty.
        if (!block) return 0;
        PictureLayout layout;
        const BYTE* bytes = static_cast<const BYTE*>(GlobalLock(block));
        // PictureLoadFile has passed these bytes already; this call is made to fill in the layout
        // for MakePalette.
        PictureCheck(std::span<const BYTE>(bytes, GlobalSize(block)), layout);
        const HPALETTE palette = MakePalette(bytes, layout);
        GlobalUnlock(block);
        if (!palette) {
            // The slot does not own the block yet, so it must be freed here.
            GlobalFree(block);
            return 0;
        }
        slot.picture = WORD(block);
        slot.palette = WORD(palette);
    }
    slot.flags = flags;
    // BUFFER only holds a picture: a later PUT that names it as the source shows the picture
    // without reading the file again. An empty source slot also ends here, with nothing to show.
    if (!slot.picture || i == SLOT_BUFFER) return 1;
    LogPrintf("  Showing bitmap...");
    // Must come before Invalidate, since SlotRect reads the position and size that Place stores.
    Place(i);
    Invalidate(SlotRect(slot));
    if (now && Owner()) UpdateWindow(Owner());
    LogPrintf(" OK.\r\n");
    return 1;
}

int16_t NotifyRun() noexcept
{
    InstallerState& s = Ins();
    ScriptToken first, second, icon, fourth;
    if (ScriptArgWord(first, true) != 1 || ScriptArgWord(second, true) != 1) return 0;
    if (std::strcmp(second.word, "BEEP") == 0) {
        MessageBeep(0);
        return 1;
    }
    if (ScriptArgWord(icon, true) != 1) return 0;
    const int16_t excludes = ScriptArgWord(fourth, false);
    // 0 is a failed read of the word and stops the statement; 1 means that a fourth word is there,
    // which sets PICT_EXCLUDE_TEXT below.
    if (excludes == 0) return 0;
    if (!s.slots) return 0;
    const std::string_view w = icon.word;
    // Any word other than HAND, QUESTION and STAR gives the exclamation mark.
    const WORD id = w == "HAND" ? IDI_HAND : w == "QUESTION" ? IDI_QUESTION : w == "STAR" ? IDI_ASTERISK : IDI_EXCLAMATION;
    PictureSlot& slot = s.slots[SLOT_LEFT_TOP];
    if (slot.picture) {
        Invalidate(SlotRect(slot));
        PictureEmpty(SLOT_LEFT_TOP);
    }
    // With a null instance LoadIcon returns a shared system icon, which must not be destroyed.
    slot.picture = WORD(LoadIcon(HINSTANCE{}, MAKEINTRESOURCE(id)));
    slot.palette = 0;
    slot.flags = BYTE(PICT_ICON | (excludes == 1 ? PICT_EXCLUDE_TEXT : 0));
    slot.sourceX = slot.sourceY = 0;
    slot.x = int16_t(s.pageRect.left + s.u);
    slot.y = int16_t(2 * s.pageRect.top + s.u);
    slot.width = GetSystemMetrics(SM_CXICON);
    slot.height = GetSystemMetrics(SM_CYICON);
    Invalidate(SlotRect(slot));
    return 1;
}

}  // namespace nxins
