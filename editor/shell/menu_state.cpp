// The menus' enabled states: the three document states of the menu bar,
// the popups' own states when they open, and WM_INITMENU.
#include <cctype>
#include <cstring>
#include <initializer_list>

#include "editor/edit/edit.h"
#include "frame_internal.h"
#include "gdi/gdi.h"
#include "kernel/memory.h"
#include "kernel/profile.h"
#include "kernel/strings.h"

namespace fotrel {

namespace {

// Enables and grays menu items to suit the active document window. UpdateMenuState applies one of
// three broad states to the whole bar and does nothing while the state stays the same.
// FrameOnInitMenuPopup then refines a single popup as it opens, using the fresh snapshot that
// ReadActiveDoc takes. FrameOnInitMenu runs before that, when the menu is entered, and pauses the
// moving outline and defers painting until the menu closes. Positions in the bar count one higher
// while MenuShifted reports a maximised document window.
constexpr UINT ON = MF_BYCOMMAND | MF_ENABLED;
constexpr UINT OFF = MF_BYCOMMAND | MF_GRAYED;

void Enable(HMENU menu, WORD id, bool on) noexcept
{
    EnableMenuItem(menu, id, on ? ON : OFF);
}

void EnableAll(HMENU menu, std::initializer_list<WORD> ids, bool on) noexcept
{
    for (WORD id : ids) Enable(menu, id, on);
}

// Both ends are included, and ids without a menu item are passed over by EnableMenuItem. The last
// id must stay below 65535, or the WORD counter would wrap to 0 and never finish.
void EnableRange(HMENU menu, WORD first, WORD last, bool on) noexcept
{
    for (WORD id = first; id <= last; ++id) Enable(menu, id, on);
}

void EnableAt(HMENU menu, int16_t position, bool on) noexcept
{
    // A negative position is ignored, so the -1 of PopupHolding can be passed in directly.
    if (position >= 0) EnableMenuItem(menu, UINT(position), MF_BYPOSITION | (on ? MF_ENABLED : MF_GRAYED));
}

// The position of the popup of menu that holds the command id directly; -1 when none does.
int16_t PopupHolding(HMENU menu, WORD id) noexcept
{
    // For an invalid menu the count is -1, and the loop simply does not run.
    const int16_t count = GetMenuItemCount(menu);
    for (int16_t i = 0; i < count; ++i) {
        const HMENU sub = GetSubMenu(menu, i);
        if (!sub) continue;
        const int16_t n = GetMenuItemCount(sub);
        for (int16_t j = 0; j < n; ++j)
            if (!GetSubMenu(sub, j) && GetMenuItemID(sub, j) == id) return i;
    }
    return -1;
}

// A popup has no command id of its own, so it is found through a command inside it. The lookup
// still works when items above it are added or removed.
void EnablePopupHolding(HMENU menu, WORD id, bool on) noexcept
{
    EnableAt(menu, PopupHolding(menu, id), on);
}

// Commands in the popups, and items that name a popup by one of its commands.
constexpr WORD EDIT_PASTE_AS_SELECTION = 8256, EDIT_PASTE_INTO = 8257;  // the Paste popup
constexpr WORD EDIT_CLIPBOARD_LOAD = 8261, EDIT_CLIPBOARD_SAVE = 8262, EDIT_CLIPBOARD_DISPLAY = 8263;
constexpr WORD EDIT_STITCH = 8274, EDIT_CROP = 8275;
constexpr WORD EDIT_FLIP_FIRST = 8280;                               // the Flip popup
constexpr WORD EDIT_ROTATE_FIRST = 8289, EDIT_ROTATE_FREELY = 8292;  // the Rotate popup
constexpr WORD EDIT_FREE_RESIZE = 8296, EDIT_SLANT = 8297;
constexpr WORD EDIT_SELECT_NONE = 8304, EDIT_SELECT_INVERT = 8305, EDIT_SELECT_BORDER = 8306,
               EDIT_DISCARD_FLOATING = 8307;  // the Select popup
constexpr WORD IMAGE_INVERT = 16405, IMAGE_TONE = 16416, IMAGE_BRIGHTNESS = 16448, IMAGE_HUE = 16464,
               IMAGE_LEVEL = 16512;
constexpr WORD FILTER_SHARPEN_FIRST = 4378, FILTER_BLUR_FIRST = 4390;
constexpr std::initializer_list<WORD> FILTER_ITEMS = {4378, 4379, 4380, 4386, 4387, 4390,
                                                      4391, 4392, 4393, 4404, 4436};
constexpr WORD VIEW_ACTUAL = 24608;
constexpr int16_t VIEW_ZOOM_IN_POSITION = 1, VIEW_ZOOM_OUT_POSITION = 2;

// What the active document window shows, read once.
struct ActiveDoc {
    // A null window means that no document window is active; the other fields then keep their
    // defaults.
    HWND window{};
    int16_t doc = 0;
    int16_t type = 0;  // effective image type
    bool iconic = false;
    bool selection = false;
    bool mask = false;
    bool floatingDetached = false;
    WORD fileFormat = 0;
    bool hasPath = false;
    bool modified = false;
};

// Callers can tell three results apart: no window; a window whose document could not be reached,
// with type 0 and all flags false; and a full snapshot.
ActiveDoc ReadActiveDoc() noexcept
{
    ActiveDoc a;
    a.window = Shell().activeView;
    // The remembered handle may outlive its window, so it is tested before use.
    if (!a.window || !IsWindow(a.window)) {
        a.window = HWND{};
        return a;
    }
    a.iconic = IsIconic(a.window);
    a.doc = ViewGetDoc(a.window);
    DocScope d(a.doc);
    // The window, its iconic state and the document number are already filled in, so an iconic
    // window is still recognised.
    if (a.doc <= 0 || !d) return a;
    a.type = ImageTypeEffective(d->imageType, d->subtype);
    a.selection = d->selectionKind != 0;
    a.mask = d->mask > 0;
    a.floatingDetached = d->floating > 0 && d->floatingDetached != 0;
    a.fileFormat = d->fileFormat;
    a.hasPath = d->path[0] != '\0';
    // While a floating image exists, its buffer is the one asked about changes, not the document's
    // own.
    const int16_t buffer = d->floating > 0 ? d->floating : d->image;
    a.modified = buffer > 0 && BufGetInfo(buffer, BI_MODIFIED) > 0;
    return a;
}

// IMAGE_INDEXED8 is not included; ViewMenuState, which needs it as well, adds it.
bool IsIndexed(int16_t type) noexcept
{
    return type == IMAGE_INDEXED || type == IMAGE_INDEXED16 || type == IMAGE_SCREEN16;
}

// The Windows clipboard offers an image: a DIB, or a bitmap.
bool ClipboardOffersImage() noexcept
{
    // This test needs no open clipboard and does not fetch the data, so it is cheap enough for
    // each opening of the Edit menu.
    return IsClipboardFormatAvailable(CF_DIB) || IsClipboardFormatAvailable(CF_BITMAP);
}

// The clipboard image has one bit per pixel: its DIB when there is one, else its bitmap.
bool ClipboardImageMonochrome() noexcept
{
    // The editor's own clipboard image knows what it is: no rendering for the question.
    if (Clip().image > 0 && GetClipboardOwner() == Shell().frameWindow) return Clip().isBilevel;
    // When another program holds the clipboard open, the answer is no, and pasting into a
    // black-and-white image stays gray.
    if (!OpenClipboard(Shell().frameWindow)) return false;
    bool mono = false;
    if (IsClipboardFormatAvailable(CF_DIB)) {
        // The handle still belongs to the clipboard: it is locked for reading and must not be
        // freed.
        const HGLOBAL dib = HGLOBAL(GetClipboardData(CF_DIB));
        // The block must be large enough for the header before its fields are read.
        if (dib && GlobalSize(dib) >= sizeof(BITMAPINFOHEADER)) {
            if (const auto* header = static_cast<const BITMAPINFOHEADER*>(GlobalLock(dib))) {
                // Bits and planes are multiplied because colour depth can be spread over planes: 1
                // bit in 4 planes is 16 colours, not monochrome.
                mono = DWORD(header->biBitCount) * header->biPlanes == 1;
                GlobalUnlock(dib);
            }
        }
    } else if (const HBITMAP bitmap = HBITMAP(GetClipboardData(CF_BITMAP))) {
        BITMAP info{};
        if (GetObject(bitmap, int16_t(sizeof info), &info))
            mono = DWORD(info.bmBitsPixel) * info.bmPlanes == 1;
    }
    CloseClipboard();
    // What another program put there is black and white: the paste may go into a black-and-white image.
    if (mono) Clip().isBilevel = true;
    return mono;
}

// ModifyMenu replaces the item's flags along with its text, so a grayed item comes back enabled.
// The id is passed again to keep it. When the string is missing, the item stays as it is.
void SetItemText(HMENU menu, WORD id, WORD stringId) noexcept
{
    char text[64];
    if (FrameLoadString(stringId, text, int16_t(sizeof text)) > 0)
        ModifyMenu(menu, id, MF_BYCOMMAND | MF_STRING, id, text);
}

}  // namespace

bool MenuShifted(HMENU menuBar) noexcept
{
    char file[40];
    char first[40];
    // An unshifted bar starts with the File popup. Any other text at position 0 is taken for the
    // control menu of a maximised document window.
    if (FrameLoadString(IDS_FILE_MENU, file, int16_t(sizeof file)) > 0) {
        GetMenuString(menuBar, 0, first, int16_t(sizeof first), MF_BYPOSITION);
        return std::strcmp(first, file) != 0;
    }
    // Without the text, the maximised child's control menu is known by its bitmap.
    const UINT state = GetMenuState(menuBar, 0, MF_BYPOSITION);
    // A missing item gives -1, which has every bit set and would pass the bitmap test, so it is
    // ruled out first.
    return state != UINT(-1) && (state & MF_BITMAP);
}

bool PrinterOnRealPort() noexcept
{
    char device[128];
    GetProfileString("windows", "device", "", device, int16_t(sizeof device));
    // name,driver,port with blanks and control characters trimmed from each field
    char fields[3][64] = {};
    int field = 0;
    size_t n = 0;
    // Splits at the commas: "Laser, DRV ,LPT1:" ends up as "Laser", "DRV" and "LPT1:". Anything
    // after a third comma is ignored.
    for (const char* p = device; *p && field < 3; ++p) {
        if (*p == ',') {
            ++field;
            n = 0;
            continue;
        }
        // Blanks are skipped only while the field is empty, so those inside a printer name
        // survive; trailing ones are cut in the next loop.
        if (static_cast<unsigned char>(*p) <= ' ' && n == 0) continue;
        // A field keeps at most 63 characters and drops the rest, which leaves room for the
        // terminator.
        if (n + 1 < sizeof fields[0]) fields[field][n++] = *p;
        fields[field][n] = '\0';
    }
    for (auto& f : fields) {
        size_t len = std::strlen(f);
        while (len > 0 && static_cast<unsigned char>(f[len - 1]) <= ' ') f[--len] = '\0';
    }
    if (!fields[0][0]) return false;
    char nullPort[64];
    GetProfileString("windows", "NullPort", "None", nullPort, int16_t(sizeof nullPort));
    // Both names are put in capitals because strcmp is case-sensitive: "none" has to match "None".
    AnsiUpper(fields[2]);
    AnsiUpper(nullPort);
    return std::strcmp(fields[2], nullPort) != 0;
}

void UpdateMenuState(HMENU menuBar) noexcept
{
    if (!menuBar) return;
    const ShellState& s = Shell();
    int16_t state = MENU_STATE_NO_DOC;
    if (s.activeView && IsWindow(s.activeView))
        state = IsIconic(s.activeView) ? MENU_STATE_ICONIC : MENU_STATE_DOC;
    FrameState& f = Frame();
    // The first call gets through because menuState starts at 0, which is none of the states
    // computed here. Later calls return early unless the state differs, which also spares
    // redrawing the bar.
    if (state == f.menuState) return;
    f.menuState = state;

    // An iconic window counts for any but not for open: it can be closed or arranged, but its
    // image cannot be edited.
    const bool any = state != MENU_STATE_NO_DOC;
    const bool open = state == MENU_STATE_DOC;
    // These stay enabled in all three states, since they do not depend on a document.
    EnableAll(menuBar,
              {EDIT_CLIPBOARD_LOAD, CMD_SYSTEM_INFO, CMD_TOOL_BAR, CMD_STATUS_LINE, CMD_COLOR_PALETTE}, true);
    EnableAll(menuBar, {CMD_CLOSE, CMD_IMAGE_INFO, CMD_ADD_VIEW, CMD_TILE, CMD_CASCADE, CMD_ARRANGE_ICONS},
              any);

    EnableAll(menuBar, {CMD_RESTORE, CMD_SAVE, CMD_SAVE_AS, CMD_PRINT}, open);
    EnableAll(menuBar,
              {CMD_UNDO, 8224, 8240, EDIT_PASTE_AS_SELECTION, EDIT_PASTE_INTO, EDIT_CLIPBOARD_SAVE,
               EDIT_CLIPBOARD_DISPLAY},
              open);
    // The ranges reach beyond the named commands; this one includes EDIT_STITCH (8274) and
    // EDIT_CROP (8275). EditMenuState narrows both down when the popup opens.
    EnableRange(menuBar, 8272, 8277, open);
    EnableRange(menuBar, 8279, 8281, open);
    EnableRange(menuBar, 8289, 8297, open);
    EnableRange(menuBar, 8304, 8307, open);
    EnableAll(menuBar, {IMAGE_INVERT, IMAGE_TONE, IMAGE_BRIGHTNESS, IMAGE_HUE}, open);
    // Average and Emboss are left as they are.
    EnableAll(menuBar, {4378, 4379, 4380, 4386, 4387, 4390, 4391, 4392, 4404}, open);
    EnableAll(menuBar, {CMD_CONVERT_BW, CMD_CONVERT_GRAY, CMD_CONVERT_16, CMD_CONVERT_256, CMD_CONVERT_RGB},
              open);
    EnableAll(menuBar, {CMD_FIT_IN_WINDOW, VIEW_ACTUAL, CMD_FULL_SCREEN, CMD_RULERS, CMD_COLOR_TABLE}, open);

    const int16_t shift = MenuShifted(menuBar) ? 1 : 0;
    if (const HMENU file = GetSubMenu(menuBar, int16_t(MENU_FILE + shift))) EnableAt(file, 4, open);
    // Enabling the items of the Flip popup does not enable the popup itself, so it is set
    // separately.
    if (const HMENU edit = GetSubMenu(menuBar, int16_t(MENU_EDIT + shift)))
        EnablePopupHolding(edit, EDIT_FLIP_FIRST, open);
    EnableAt(menuBar, int16_t(MENU_CONVERT + shift), open);
    EnableAt(menuBar, int16_t(MENU_IMAGE + shift), open);
    EnableAt(menuBar, int16_t(MENU_WINDOW + shift), any);
    // Windows does not repaint the bar when its top-level items change, so it is asked to, but
    // only if this bar is the one on the frame.
    if (s.frameWindow && GetMenu(s.frameWindow) == menuBar) DrawMenuBar(s.frameWindow);
}

void FileMenuState(HMENU popup) noexcept
{
    const ActiveDoc a = ReadActiveDoc();
    if (a.doc > 0) {
        constexpr WORD NEVER_SAVED_FORMAT =
            500;  // formats above this were never saved to a file of their own
        // Restoring needs a file to read again and a change to discard. A format of 501 or an
        // empty path keeps it gray even for a changed image.
        Enable(popup, CMD_RESTORE, a.fileFormat <= NEVER_SAVED_FORMAT && a.hasPath && a.modified);
    }
    // This does not depend on the document, and the printer is looked up each time the popup
    // opens, so a changed setting is noticed.
    Enable(popup, CMD_PRINT, PrinterOnRealPort());
}

void EditMenuState(HMENU popup) noexcept
{
    // The editor's own clipboard image joins this test once the clipboard
    // commands are part of the editor.
    const bool clip = ClipboardOffersImage();
    Enable(popup, EDIT_CLIPBOARD_SAVE, clip);
    Enable(popup, EDIT_CLIPBOARD_DISPLAY, clip);

    const ActiveDoc a = ReadActiveDoc();
    if (!a.window) {
        // Each id stands for the popup that holds it: Paste, Select, Flip and Rotate are grayed as
        // a whole.
        for (WORD id : {EDIT_PASTE_AS_SELECTION, EDIT_SELECT_NONE, EDIT_FLIP_FIRST, EDIT_ROTATE_FIRST})
            EnablePopupHolding(popup, id, false);
        return;
    }
    if (a.iconic) {
        UndoUpdateMenu(a.doc, popup, CMD_UNDO);
        // This must follow UndoUpdateMenu so that the item ends up gray whatever state that call
        // gave it.
        Enable(popup, CMD_UNDO, false);
        for (WORD id : {EDIT_PASTE_AS_SELECTION, EDIT_SELECT_NONE, EDIT_FLIP_FIRST, EDIT_ROTATE_FIRST})
            EnablePopupHolding(popup, id, false);
        return;
    }
    // Undoes the graying in the branches above. UpdateMenuState turns the Flip popup back on by
    // itself but does not do so for Rotate.
    EnablePopupHolding(popup, EDIT_ROTATE_FIRST, true);
    UndoUpdateMenu(a.doc, popup, CMD_UNDO);
    const bool rgbOrGray = a.type == IMAGE_RGB || a.type == IMAGE_GRAY;
    Enable(popup, EDIT_STITCH, rgbOrGray);
    // The clipboard data is examined only for a black-and-white document, which accepts nothing
    // but a one-bit image. RGB and gray take any image on offer, and indexed types take none.
    const bool paste = clip && (rgbOrGray || (a.type == IMAGE_BLACK_WHITE && ClipboardImageMonochrome()));
    EnablePopupHolding(popup, EDIT_PASTE_AS_SELECTION, paste);
    Enable(popup, EDIT_PASTE_AS_SELECTION, paste);
    Enable(popup, EDIT_DISCARD_FLOATING, a.floatingDetached);
    EnableAll(popup,
              {EDIT_SELECT_NONE, EDIT_SELECT_INVERT, EDIT_SELECT_BORDER, EDIT_CROP, EDIT_ROTATE_FREELY,
               EDIT_FREE_RESIZE, EDIT_SLANT},
              a.selection);
    EnablePopupHolding(popup, EDIT_SELECT_NONE, a.selection);
    // Pasting into needs a selection to receive the image as well as something to paste. This
    // comes after the popup is set, because the item has a stricter rule than the popup around it.
    Enable(popup, EDIT_PASTE_INTO, paste && a.selection);
}

void ImageMenuState(HMENU popup) noexcept
{
    const ActiveDoc a = ReadActiveDoc();
    // Filters, tone and hue start off and are granted by type; Invert starts on and is withdrawn
    // only for an indexed image with a mask.
    bool filters = false, tone = false, hue = false, invert = true;
    switch (a.type) {
        case IMAGE_RGB:
            filters = tone = hue = true;
            break;
        case IMAGE_GRAY:
            filters = tone = true;
            break;
        case IMAGE_INDEXED:
        case IMAGE_INDEXED16:
        case IMAGE_SCREEN16:
            // With a mask, an indexed image loses all four: tone, brightness, level and hue, and
            // the next line takes Invert too.
            tone = hue = !a.mask;
            invert = !a.mask;
            break;
        case IMAGE_BLACK_WHITE:
        case IMAGE_INDEXED8:  // eight colours never reach the tone engine: only Invert, as for black and
                              // white
            break;
        // A type not listed above, such as the 0 of an unreachable document, gets only Invert; the
        // other items keep their earlier state.
        default:
            Enable(popup, IMAGE_INVERT, true);
            return;
    }
    // This list also covers 4393 and 4436, which UpdateMenuState does not touch.
    EnableAll(popup, FILTER_ITEMS, filters);
    EnablePopupHolding(popup, FILTER_BLUR_FIRST, filters);
    EnablePopupHolding(popup, FILTER_SHARPEN_FIRST, filters);
    EnableAll(popup, {IMAGE_TONE, IMAGE_BRIGHTNESS, IMAGE_LEVEL}, tone);
    Enable(popup, IMAGE_HUE, hue);
    Enable(popup, IMAGE_INVERT, invert);
}

void ConvertMenuState(HMENU popup) noexcept
{
    // Which conversions each document type offers: B&W, gray, 16, 256, RGB.
    struct Row {
        int16_t type;
        bool bw, gray, c16, c256, rgb;
    };
    // Each type has one row, and no row offers a conversion to the type it already has.
    constexpr Row ROWS[] = {
        {IMAGE_RGB, false, true, true, true, false},
        {IMAGE_GRAY, true, false, true, true, true},
        {IMAGE_INDEXED, false, true, false, false, true},
        {IMAGE_INDEXED16, false, true, false, false, true},
        {IMAGE_SCREEN16, false, true, false, false, true},
        {IMAGE_BLACK_WHITE, false, true, false, false, false},
    };
    const ActiveDoc a = ReadActiveDoc();
    for (const Row& r : ROWS) {
        // For a type without a row, such as IMAGE_INDEXED8, nothing is set, and the items stay as
        // UpdateMenuState left them.
        if (r.type != a.type) continue;
        Enable(popup, CMD_CONVERT_BW, r.bw);
        Enable(popup, CMD_CONVERT_GRAY, r.gray);
        Enable(popup, CMD_CONVERT_16, r.c16);
        Enable(popup, CMD_CONVERT_256, r.c256);
        Enable(popup, CMD_CONVERT_RGB, r.rgb);
    }
}

void ViewMenuState(HMENU popup) noexcept
{
    const ShellState& s = Shell();
    // The text names what the command will do next, so a visible tool bar gets the Hide text.
    SetItemText(popup, CMD_TOOL_BAR, s.toolBarShown ? IDS_HIDE_TOOL_BAR : IDS_SHOW_TOOL_BAR);
    SetItemText(popup, CMD_COLOR_PALETTE,
                s.colorPaletteShown ? IDS_HIDE_COLOR_PALETTE : IDS_SHOW_COLOR_PALETTE);
    SetItemText(popup, CMD_STATUS_LINE, s.statusLineShown ? IDS_HIDE_STATUS_LINE : IDS_SHOW_STATUS_LINE);

    const ActiveDoc a = ReadActiveDoc();
    // The return comes before the rulers text is set, because SetItemText would enable that item
    // again without a usable window.
    if (!a.window || a.iconic) {
        EnableAt(popup, VIEW_ZOOM_IN_POSITION, false);
        EnableAt(popup, VIEW_ZOOM_OUT_POSITION, false);
        return;
    }
    SetItemText(popup, CMD_RULERS, ViewGetInfo(a.window, VI_RULERS) > 0 ? IDS_HIDE_RULERS : IDS_SHOW_RULERS);
    EnableAt(popup, VIEW_ZOOM_IN_POSITION, true);
    EnableAt(popup, VIEW_ZOOM_OUT_POSITION, true);
    // The colour table applies only to images that have one, the eight-colour type included.
    Enable(popup, CMD_COLOR_TABLE, IsIndexed(a.type) || a.type == IMAGE_INDEXED8);
}

void FrameOnInitMenu(HWND frame, HMENU menu) noexcept
{
    ShellState& s = Shell();
    // The outline pauses only if the view has a selection; otherwise IdleTurn has nothing to hold
    // back.
    if (s.appActive && s.activeView && IsWindow(s.activeView) &&
        ViewGetInfo(s.activeView, VI_SELECTION_KIND) > 0)
        s.outlinePaused = true;
    // The flag makes PaintDeferStart run once per menu session, however often WM_INITMENU arrives.
    // FrameOnMenuSelect, or an accelerator in MainLoopPreTranslate, clears it and flushes the
    // painting.
    if (!s.menuOpen) {
        s.menuOpen = true;
        PaintDeferStart();
    }
    DefFrameProc(frame, s.mdiClient, WM_INITMENU, WPARAM(WORD(menu)), 0);
    const HMENU bar = GetMenu(frame);
    // The Window popup follows the count of document windows, so it works even when none of them
    // is active.
    if (bar) EnableAt(bar, int16_t(MENU_WINDOW + (MenuShifted(bar) ? 1 : 0)), s.docWindowCount > 0);
}

void FrameOnInitMenuPopup(HWND frame, HMENU popup, int16_t position, bool systemMenu) noexcept
{
    const ShellState& s = Shell();
    if (IsIconic(frame) || systemMenu) return;
    // Only the menu bar's own popups: a nested popup's position counts within its parent.
    const HMENU bar = GetMenu(frame);
    if (!bar || GetSubMenu(bar, position) != popup) return;
    const bool haveDoc = s.activeView && IsWindow(s.activeView);
    // With no document window or an iconic one, only Edit and View need refreshing. The position
    // is used unshifted, since the active window is not maximised here.
    if (!haveDoc || IsIconic(s.activeView)) {
        // An iconic document is left alone while the program is inactive, but with no document at
        // all the two popups are still refreshed.
        if (haveDoc && !s.appActive) return;
        if (position == MENU_EDIT) EditMenuState(popup);
        if (position == MENU_VIEW) ViewMenuState(popup);
        return;
    }
    if (!s.appActive) return;
    // With a maximised document window the Edit popup arrives as position 2, and 2 - 1 gives
    // MENU_EDIT. The control menu at position 0 becomes -1 and falls to the default.
    switch (position - (MenuShifted(bar) ? 1 : 0)) {
        case MENU_FILE:
            FileMenuState(popup);
            break;
        case MENU_EDIT:
            EditMenuState(popup);
            break;
        case MENU_IMAGE:
            ImageMenuState(popup);
            break;
        case MENU_CONVERT:
            ConvertMenuState(popup);
            break;
        case MENU_VIEW:
            ViewMenuState(popup);
            break;
        default:
            break;
    }
}

}  // namespace fotrel
