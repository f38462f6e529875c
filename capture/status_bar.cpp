// The status bar along the frame's bottom: its font and field geometry, the
// six fields of its resting mode and the wide text of its text mode, the
// field texts for the mode, the file, the frame counter and the volume, the
// free-memory timer, and the clicks that open the track and volume popups
// and the information cards.
#include "status_bar.h"

#include <cctype>
#include <cstring>

namespace filmgrab {
using namespace statusbar;

namespace {

constexpr int16_t BITMAP_SIZE = 11;  // the field-4 picture
constexpr int16_t BAR_PADDING = 10;
// Field 0 starts at a fixed 7 pixels. The later starts get 5 pixels for each field before them,
// and the 7 is not added to them.
constexpr int16_t FIELD0_START = 7, FIELD_SPACING = 5;
// Pixels taken off the right of a field's box so that it ends short of the next field's start.
// FieldBox applies them; a 0 makes the box run right up to its neighbour.
constexpr int16_t GAP_AFTER[STATUS_FIELDS_COUNT] = {9, 11, 0, 0, 0, 0};
constexpr int16_t POPUP_DRAG = 8;  // pixels the pointer may move before the popup opens
constexpr WORD CMD_READ_VOLUME = 611;

HWND BarWindow() noexcept
{
    return Cap().statusWindow;
}

// Both bits must be set: playback mode without an open file does not count. OnPress uses this to
// decide which fields answer a click.
bool PlaybackWithMovie() noexcept
{
    const WORD mode = Cap().mode;
    return (mode & MODE_PLAYBACK) && (mode & MODE_FILE_OPEN);
}

// Converts 10 points to pixels: at 96 dpi, 96 * 10 / 72 gives 13. It asks the screen's DC, so it
// needs no bar window, and CapStatusHeight and OnCreate get the same value.
int16_t FontHeight() noexcept
{
    const HDC dc = GetDC(HWND{});
    const int16_t logPixels = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(HWND{}, dc);
    return int16_t(logPixels * 10 / 72);
}

// The numbers of a text such as "14,15,15,16,4,10": any non-digit separates them.
WORD ParseNumbers(const char* text, int16_t* out, WORD count) noexcept
{
    WORD n = 0;
    const char* p = text;
    while (*p && n < count) {
        while (*p && !std::isdigit(BYTE(*p))) ++p;
        // The text ended in separators, so no further number is stored.
        if (!*p) break;
        // Capping after each digit keeps a long run of digits from overflowing: "12345" goes 1,
        // 12, 123, 999, 999.
        int v = 0;
        while (std::isdigit(BYTE(*p))) v = std::min(v * 10 + (*p++ - '0'), 999);
        out[n++] = int16_t(v);
    }
    // Entries from n on are left untouched, so callers clear the array first and a missing number
    // reads as 0.
    return n;
}

// Turns the widths given in characters into pixel positions. The font must already exist, because
// the average character width is measured with it.
void MakeGeometry(HWND bar) noexcept
{
    ShellState& s = Cap();
    StatusBarState& st = s.status;
    TEXTMETRIC tm{};
    {
        const HDC dc = GetDC(bar);
        const HGDIOBJ old = st.font ? SelectObject(dc, st.font) : HGDIOBJ{};
        GetTextMetrics(dc, &tm);
        if (old) SelectObject(dc, old);
        ReleaseDC(bar, dc);
    }
    // The metrics start zeroed, so if the call fails the width would be 0; at least 1 keeps the
    // fields from collapsing onto each other.
    st.charWidth = std::max<int16_t>(tm.tmAveCharWidth, 1);
    char text[64] = {};
    LoadString(s.instance, IDS_FIELD_WIDTHS, text, sizeof text);
    int16_t widths[STATUS_FIELDS_COUNT] = {};
    ParseNumbers(text, widths, STATUS_FIELDS_COUNT);
    st.fieldStart[0] = FIELD0_START;
    int32_t chars = 0;
    // Runs one past the last field, so fieldStart needs STATUS_FIELDS_COUNT + 1 entries. With
    // widths 14, 15, 15 and 6-pixel characters, the starts 1 to 3 are 14*6+5 = 89, 29*6+10 = 184
    // and 44*6+15 = 279.
    for (WORD i = 1; i <= STATUS_FIELDS_COUNT; ++i) {
        chars += widths[i - 1];
        // The sum is formed in 32 bits and capped, since a start beyond 0x7FFF would turn negative
        // as int16_t.
        st.fieldStart[i] = int16_t(std::min<int32_t>(chars * st.charWidth + FIELD_SPACING * i, 0x7FFF));
    }
    int16_t percentChars = 0;
    LoadString(s.instance, IDS_PERCENT_CHARS, text, sizeof text);
    ParseNumbers(text, &percentChars, 1);
    st.percentWidth = int16_t(percentChars * st.charWidth + 8);
}

void OnCreate(HWND bar) noexcept
{
    ShellState& s = Cap();
    StatusBarState& st = s.status;
    // Stored first, since BarWindow, and through it BarDC and the redraw functions, find the bar
    // here.
    s.statusWindow = bar;
    LOGFONT lf{};
    lf.lfHeight = FontHeight();
    lf.lfWeight = 400;
    lf.lfQuality = PROOF_QUALITY;
    lf.lfPitchAndFamily = FF_SWISS;
    LoadString(s.instance, IDS_STATUS_FONT, lf.lfFaceName, sizeof lf.lfFaceName);
    st.font = CreateFontIndirect(&lf);
    st.bitmap = LoadBitmap(s.instance, MAKEINTRESOURCE(BITMAP_STATUS_ICON));
    // Must follow the creation of the font, which it measures.
    MakeGeometry(bar);
    st.popupMenu = LoadMenu(s.instance, MAKEINTRESOURCE(STATUS_MENU));
    st.mode = STATUS_FIELDS;
    st.hintShown = HINT_NONE;
    // The first reading gives CheckMemory something to compare with. A result of 0 is taken as no
    // answer, and GlobalCompact is asked instead.
    st.freeMemory = GetFreeSpace(0);
    if (!st.freeMemory) st.freeMemory = DWORD(GlobalCompact(0));
    CapMemoryTimerStart();
}

void OnDestroy() noexcept
{
    StatusBarState& st = Bar();
    if (st.popupMenu) DestroyMenu(st.popupMenu);
    if (st.font) DeleteObject(st.font);
    if (st.bitmap) DeleteObject(st.bitmap);
    // The handles are cleared because the drawing and popup code tests them for null before use; a
    // stale handle would pass that test.
    st.popupMenu = HMENU{};
    st.font = HFONT{};
    st.bitmap = HBITMAP{};
    CapMemoryTimerStop();
}

// LineTo leaves out the end point, so (x1, y1) itself is not drawn; Box counts on this. The old
// pen goes back so that the caller's DC is unchanged.
void Line(HDC dc, HPEN pen, int16_t x0, int16_t y0, int16_t x1, int16_t y1) noexcept
{
    const HGDIOBJ old = SelectObject(dc, pen);
    MoveTo(dc, x0, y0);
    LineTo(dc, x1, y1);
    SelectObject(dc, old);
}

// Falls back to a stock pen when the shell has none of its own. Stock objects need no deleting, so
// the caller need not know which one it got.
HPEN Pen(HPEN own, int stock) noexcept
{
    return own ? own : HPEN(GetStockObject(stock));
}

// A box sunk into the bar (raised: lit from the other side), filled with the face.
void Box(HDC dc, const RECT& r, bool raised) noexcept
{
    const ShellState& s = Cap();
    // Without a gray pen both edges are drawn in white: the box keeps its frame but loses its
    // relief.
    const HPEN white = Pen(s.whitePen, WHITE_PEN), gray = s.grayPen ? s.grayPen : white;
    const HPEN lit = raised ? white : gray, shade = raised ? gray : white;
    const HBRUSH face = s.ltgrayBrush ? s.ltgrayBrush : HBRUSH(GetStockObject(LTGRAY_BRUSH));
    const RECT inside{int16_t(r.left + 1), int16_t(r.top + 1), int16_t(r.right - 1), int16_t(r.bottom - 1)};
    FillRect(dc, &inside, face);
    // The four lines cover the frame without gaps although each omits its end point. For a box
    // 0,0,10,10 the left line covers y 9 to 1, the top x 0 to 9, the right y 1 to 9 and the bottom
    // x 1 to 9.
    Line(dc, lit, r.left, int16_t(r.bottom - 1), r.left, r.top);
    Line(dc, lit, r.left, r.top, r.right, r.top);
    Line(dc, shade, int16_t(r.right - 1), int16_t(r.top + 1), int16_t(r.right - 1), r.bottom);
    Line(dc, shade, int16_t(r.left + 1), int16_t(r.bottom - 1), r.right, int16_t(r.bottom - 1));
}

// One pixel in on each side, so that filling or writing a field leaves the frame drawn by Box
// intact.
RECT Inside(const RECT& r) noexcept
{
    return RECT{int16_t(r.left + 1), int16_t(r.top + 1), int16_t(r.right - 1), int16_t(r.bottom - 1)};
}

// A text within a field's box: what it covered before is filled with the face.
void FieldText(HDC dc, const RECT& box, int16_t x, LPCSTR text) noexcept
{
    const RECT inside = Inside(box);
    SetBkColor(dc, FACE);
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkMode(dc, OPAQUE);
    // ETO_OPAQUE fills the whole rectangle in the same call that draws the text, so a shorter text
    // leaves no rest of a longer one. ETO_CLIPPED keeps a long text off the frame and the next
    // field.
    ExtTextOut(dc, x, TEXT_Y, ETO_OPAQUE | ETO_CLIPPED, &inside, text, UINT(std::strlen(text)), nullptr);
}

// Relies on the track strings following IDS_TRACK_BASE in the same order as the track commands. A
// value outside the command range gives an empty text.
LPCSTR TrackText(WORD track) noexcept
{
    if (track < CMD_AUDIO_ONLY || track > CMD_AUDIO_VIDEO) return "";
    return CapText(int16_t(IDS_TRACK_BASE + (track - CMD_AUDIO_ONLY)));
}

// Null counts as empty, and a text too long for the slot is cut. This changes the stored text
// alone; the caller has to redraw or invalidate.
void CopySlot(WORD slot, LPCSTR text) noexcept
{
    lstrcpyn(Bar().slots[slot], text ? text : "", int16_t(STATUS_SLOT_CHARS));
}

void DrawMemory(HDC dc, const RECT& box) noexcept
{
    char size[32] = {}, text[64] = {};
    // Shows the value CheckMemory last stored instead of asking again, so the text matches what
    // later readings are compared with.
    CapFormatSize(Bar().freeMemory, size, sizeof size);
    wsprintf(text, "%s%s    ", CapText(IDS_STATUS_REST), static_cast<LPCSTR>(size));
    FieldText(dc, box, int16_t(box.left + Bar().height - 4), text);
}

void DrawPicture(HDC dc, const RECT& box) noexcept
{
    const StatusBarState& st = Bar();
    const RECT inside = Inside(box);
    // Filled before the bitmap is tested, so the field is also cleared when there is no picture.
    FillRect(dc, &inside, Cap().ltgrayBrush ? Cap().ltgrayBrush : HBRUSH(GetStockObject(LTGRAY_BRUSH)));
    if (!st.bitmap) return;
    BITMAP info{};
    GetObject(st.bitmap, sizeof info, &info);
    const HDC source = CreateCompatibleDC(dc);
    if (!source) return;
    const HGDIOBJ old = SelectObject(source, st.bitmap);
    // Centres the picture in the box: between 100 and 130, a width of 11 gives (230 - 11) / 2 =
    // 109.
    const int16_t x = int16_t((box.left + box.right - info.bmWidth) / 2);
    const int16_t y = int16_t((box.top + box.bottom - info.bmHeight) / 2);
    BitBlt(dc, x, y, info.bmWidth, info.bmHeight, source, 0, 0, SRCCOPY);
    // The bitmap has to leave the memory DC before that is deleted, so that it can be selected
    // again at the next paint and deleted in OnDestroy.
    SelectObject(source, old);
    DeleteDC(source);
}

void PaintBar(HWND bar) noexcept
{
    const ShellState& s = Cap();
    const StatusBarState& st = s.status;
    PAINTSTRUCT ps{};
    const HDC dc = BeginPaint(bar, &ps);
    const HGDIOBJ oldFont = st.font ? SelectObject(dc, st.font) : HGDIOBJ{};
    Line(dc, Pen(s.blackPen, BLACK_PEN), 0, 0, st.width, 0);
    if (st.mode == STATUS_PROGRESS) {
        PaintMeter(dc);
    } else {
        Line(dc, Pen(s.whitePen, WHITE_PEN), 0, 1, st.width, 1);
        // In text mode field 0 is the only one drawn, and FieldBox stretches it across the bar.
        const WORD fields = st.mode == STATUS_TEXT ? 1 : STATUS_FIELDS_COUNT;
        for (WORD i = 0; i < fields; ++i) DrawField(dc, i);
    }
    if (oldFont) SelectObject(dc, oldFont);
    EndPaint(bar, &ps);
    // Done after EndPaint because a changed value makes RedrawField take a DC of its own. That
    // draws directly and invalidates nothing, so it does not cause another WM_PAINT.
    if (st.mode == STATUS_FIELDS) CheckMemory();
}

// ---------------------------------------------------------------------------
// The popups of the track and volume fields and the information cards

void SetVolumeItem(WORD command) noexcept
{
    // Each item above mute adds 10 percent of 65535. Item 5 gives 5 * 10 * 65535 / 100 = 32767,
    // item 10 the full 65535. The product does not fit a WORD, hence the DWORD. The command must
    // lie in the volume range, which OnCommand checks.
    const WORD v = WORD(DWORD(command - CMD_MUTE) * 10 * 65535 / 100);
    waveOutSetVolume(0, MAKELONG(v, v));
    CapStatusVolume(MAKELONG(v, v));
}

void ReadVolume() noexcept
{
    // Starts at 0, so if the device gives no answer the field shows mute, not a random level.
    DWORD volume = 0;
    waveOutGetVolume(0, &volume);
    CapStatusVolume(volume);
}

// Opens the popup that Ask noted, either on release of the button or once the pointer has moved
// far enough.
void ShowPendingPopup(HWND bar) noexcept
{
    StatusBarState& st = Bar();
    const WORD kind = st.pendingPopup;
    // Cleared before the menu opens: TrackPopupMenu runs its own message loop, and a mouse message
    // arriving then must not open the popup again.
    st.pendingPopup = STATUS_POPUP_NONE;
    if (GetCapture() == bar) ReleaseCapture();
    const HMENU menu = st.popupMenu ? GetSubMenu(st.popupMenu, kind == STATUS_POPUP_TRACK ? 0 : 1) : HMENU{};
    if (!menu) return;
    if (kind == STATUS_POPUP_TRACK) {
        for (WORD id = CMD_AUDIO_ONLY; id <= CMD_AUDIO_VIDEO; ++id)
            CheckMenuItem(menu, id, MF_BYCOMMAND | (id == Cap().track ? MF_CHECKED : MF_UNCHECKED));
    } else {
        for (WORD id = CMD_MUTE; id <= CMD_VOLUME_FULL; ++id)
            CheckMenuItem(menu, id, MF_BYCOMMAND | MF_UNCHECKED);
        // Ticks the item nearest the level shown: 50 gives (50 + 5) / 10 = 5, the fifth item above
        // mute. The cap at 10 keeps the tick within the menu.
        CheckMenuItem(menu, WORD(CMD_MUTE + std::min<WORD>(WORD((st.volumeShown + 5) / 10), 10)),
                      MF_BYCOMMAND | MF_CHECKED);
        st.highlighted = 0;
        st.openedHighlight = HINT_NONE;  // the highlight the popup opens with is taken at its first idle
        st.appliedVolume = 0;
    }
    // The popup hangs from the left end of the clicked field at the bar's lower edge.
    // TrackPopupMenu expects screen coordinates, hence the conversion.
    POINT anchor{st.fieldStart[kind == STATUS_POPUP_TRACK ? 2 : 3], int16_t(st.height - 1)};
    ClientToScreen(bar, &anchor);
    TrackPopupMenu(menu, TPM_LEFTBUTTON, anchor.x, anchor.y, 0, bar, nullptr);
}

// Only notes the request and takes the capture, so that moves and the release still reach the bar
// when the pointer leaves it. WM_CANCELMODE drops the request.
void Ask(HWND bar, WORD kind, LPARAM at) noexcept
{
    StatusBarState& st = Bar();
    st.pendingPopup = kind;
    st.pressAt = POINT{int16_t(LOWORD(at)), int16_t(HIWORD(at))};
    SetCapture(bar);
}

void OnPress(HWND bar, LPARAM lParam) noexcept
{
    const ShellState& s = Cap();
    const StatusBarState& st = s.status;
    // The fields are on view in the resting mode alone; in the text and progress modes a click
    // just beeps.
    if (st.mode != STATUS_FIELDS) {
        MessageBeep(0);
        return;
    }
    const int16_t x = int16_t(LOWORD(lParam));
    const int16_t* start = st.fieldStart;
    // Clicks are matched against the field starts, not the drawn boxes. Fields 0 and 1 match no
    // branch, so a click there does nothing.
    if (x >= start[3] && x < start[4]) {
        // With the video-only track chosen the volume popup stays shut.
        if (PlaybackWithMovie() && s.track != CMD_VIDEO_ONLY) Ask(bar, STATUS_POPUP_VOLUME, lParam);
    } else if (x >= start[2] && x < start[3]) {
        if (PlaybackWithMovie()) Ask(bar, STATUS_POPUP_TRACK, lParam);
    } else if (x >= start[4]) {
        const POINT at{x, int16_t(HIWORD(lParam))};
        // Field 4 shows the movie's card while a movie is open for playback. Otherwise field 4,
        // like field 5, shows the system card.
        if (x < start[5] && PlaybackWithMovie())
            ShowStatusPopup(at, DLGPROCSTATUSAVIINFO, "AVIINFO");
        else
            ShowStatusPopup(at, DLGPROCSTATUSSYSTEMINFO, "SYSTEMINFO");
    }
}

void OnMove(HWND bar, LPARAM lParam) noexcept
{
    const StatusBarState& st = Bar();
    if (st.pendingPopup == STATUS_POPUP_NONE) return;
    // The int16_t casts keep the sign: under capture the pointer can be left of or above the bar,
    // where 0xFFFE means -2. A move of 8 pixels is still tolerated, 9 opens the popup.
    const int dx = int16_t(LOWORD(lParam)) - st.pressAt.x, dy = int16_t(HIWORD(lParam)) - st.pressAt.y;
    if (dx > POPUP_DRAG || dx < -POPUP_DRAG || dy > POPUP_DRAG || dy < -POPUP_DRAG) ShowPendingPopup(bar);
}

// While the volume popup is open, a newly highlighted level applies at once.
void OnPopupIdle(HWND bar) noexcept
{
    StatusBarState& st = Bar();
    // The first idle records the item highlighted at opening, so that opening the popup does not
    // by itself change the volume.
    if (st.openedHighlight == HINT_NONE) {
        st.openedHighlight = st.highlighted;
        return;
    }
    const WORD item = st.highlighted;
    if (item == st.openedHighlight || item < CMD_MUTE || item > CMD_VOLUME_FULL) return;
    // From here on the opening item is an ordinary one: after moving from level 5 to 6, going back
    // to 5 applies 5 again.
    st.openedHighlight = 0;
    // Idle messages repeat while the pointer rests, so a level already applied is not sent to the
    // device again.
    if (item == st.appliedVolume) return;
    st.appliedVolume = item;
    // Takes the same path as a click on the item, through OnCommand to SetVolumeItem, which also
    // updates field 3.
    SendMessage(bar, WM_COMMAND, item, 0);
}

void OnCommand(WORD command) noexcept
{
    StatusBarState& st = Bar();
    if (command >= CMD_AUDIO_ONLY && command <= CMD_AUDIO_VIDEO) {
        // Posted, not sent: the frame window handles the command after this function has returned.
        PostMessage(Cap().frameWindow, WM_COMMAND, command, 0);
        st.trackChosen = command;
        CopySlot(SLOT_TRACK, TrackText(command));
        RedrawField(2);
    } else if (command >= CMD_MUTE && command <= CMD_VOLUME_FULL) {
        SetVolumeItem(command);
    } else if (command == CMD_READ_VOLUME) {
        ReadVolume();
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared with the meter and the hints

namespace statusbar {

// Without a bar window or a DC, dc_ stays null, so users must test Get() before drawing. font_
// holds the font that was selected before, for the destructor to put back.
BarDC::BarDC() noexcept : bar_(BarWindow()), dc_(bar_ ? GetDC(bar_) : HDC{})
{
    if (dc_ && Bar().font) font_ = SelectObject(dc_, Bar().font);
}

BarDC::~BarDC()
{
    if (!dc_) return;
    // The bar's font must be out of the DC before release, or OnDestroy could be deleting a font
    // still selected.
    if (font_) SelectObject(dc_, font_);
    ReleaseDC(bar_, dc_);
}

// With starts 7, 89 and 184, field 0 spans 7 to 80 and field 1 spans 89 to 173, after their gaps
// of 9 and 11. In text mode the field count is 1, so field 0 counts as the last and takes the
// whole width.
RECT FieldBox(WORD field) noexcept
{
    const StatusBarState& st = Bar();
    const WORD fields = st.mode == STATUS_TEXT ? 1 : STATUS_FIELDS_COUNT;
    const int16_t left = st.fieldStart[std::min<WORD>(field, STATUS_FIELDS_COUNT)];
    // The last field runs to the bar's right edge.
    const int16_t right =
        field + 1 >= fields ? int16_t(st.width - 4) : int16_t(st.fieldStart[field + 1] - GAP_AFTER[field]);
    // On a bar too narrow for its fields the right edge would fall left of the left one; the
    // maximum makes such a box empty instead of inverted.
    return RECT{left, BOX_TOP, std::max(left, right), int16_t(st.height - 2)};
}

// Expects a DC with the bar's font already selected, as PaintBar and BarDC provide; the centring
// of field 2 measures its text with that font.
void DrawField(HDC dc, WORD field) noexcept
{
    StatusBarState& st = Bar();
    const RECT box = FieldBox(field);
    Box(dc, box, false);
    switch (field) {
        case 0:
            FieldText(dc, box, int16_t(box.left + TEXT_X),
                      st.mode == STATUS_TEXT ? st.text : st.slots[SLOT_MODE]);
            break;
        case 1:
            FieldText(dc, box, int16_t(box.left + TEXT_X), st.slots[SLOT_COUNTER]);
            break;
        case 2: {
            // A track shown follows the track chosen, from the menu or the bar.
            if (st.slots[SLOT_TRACK][0]) CopySlot(SLOT_TRACK, TrackText(Cap().track));
            const LPCSTR text = st.slots[SLOT_TRACK];
            const DWORD extent = GetTextExtent(dc, text, int16_t(std::strlen(text)));
            // Centres the text between the two starts: 184 and 279 with a text 60 wide give (463 -
            // 60) / 2 = 201.
            const int16_t x = int16_t((st.fieldStart[2] + st.fieldStart[3] - int16_t(LOWORD(extent))) / 2);
            FieldText(dc, box, x, text);
            break;
        }
        case 3:
            FieldText(dc, box, int16_t(box.left + TEXT_X), st.slots[SLOT_VOLUME]);
            break;
        case 4:
            DrawPicture(dc, box);
            break;
        default:
            DrawMemory(dc, box);
            break;
    }
}

void RedrawField(WORD field) noexcept
{
    const StatusBarState& st = Bar();
    // Slots may change while the fields are hidden. The new text then just waits in its slot until
    // the next paint in the resting mode, instead of being drawn over a message or the meter.
    if (st.mode != STATUS_FIELDS && !(st.mode == STATUS_TEXT && field == 0)) return;
    if (!BarWindow() || !IsWindowVisible(BarWindow())) return;
    BarDC dc;
    if (dc.Get()) DrawField(dc.Get(), field);
}

void CheckMemory() noexcept
{
    StatusBarState& st = Bar();
    if (st.mode != STATUS_FIELDS) return;
    DWORD free = GetFreeSpace(0);
    if (!free) free = DWORD(GlobalCompact(0));
    // Drawing only on a change keeps the timer from making the field flicker.
    if (free == st.freeMemory) return;
    st.freeMemory = free;
    RedrawField(5);
}

void ShowText(LPCSTR textOrId, bool meter) noexcept
{
    const ShellState& s = Cap();
    StatusBarState& st = Bar();
    // While the meter runs, texts from CapStatusSetText are dropped; only calls with meter set get
    // through.
    if (!s.statusWindow || (!meter && st.running)) return;
    const bool isId = IS_INTRESOURCE(textOrId);
    WORD id = isId ? WORD(reinterpret_cast<uintptr_t>(textOrId)) : WORD(0);
    // A null pointer also passes as an id, namely 0, and so means the resting state.
    if (isId && id == 0) id = IDS_STATUS_REST;
    // The rest id shows no text of its own here: it brings the six fields back. Memory is read
    // again because CheckMemory does nothing in the other modes.
    if (isId && id == IDS_STATUS_REST && !meter) {
        CapStatusSetMode(STATUS_FIELDS);
        CheckMemory();
        return;
    }
    // The same id is already on view, so nothing is redrawn. Strings passed by pointer are not
    // compared and are drawn again.
    if (isId && id == st.textId && st.mode == STATUS_TEXT && !meter) return;
    char text[STATUS_TEXT_CHARS] = {};
    if (isId)
        LoadString(s.instance, int16_t(id), text, sizeof text);
    else
        lstrcpyn(text, textOrId, int16_t(sizeof text));
    if (st.abortable) {
        const size_t used = std::strlen(text);
        // The suffix gets just the room left in the buffer, so after a long text it is cut or
        // dropped.
        lstrcpyn(text + used, CapText(IDS_ESC_SUFFIX), int16_t(sizeof text - used));
    }
    std::memcpy(st.text, text, sizeof text);
    // For a string passed by pointer this stores 0, so a following id does not match it and is
    // drawn.
    st.textId = id;
    // For the meter the text is merely stored and the whole bar invalidated; the mode is left as
    // it is.
    if (meter) {
        InvalidateRect(s.statusWindow, nullptr, TRUE);
        return;
    }
    // A mode change invalidates everything below the top line, so the text is painted with it. If
    // text mode is already on, redrawing field 0 is enough.
    if (st.mode != STATUS_TEXT)
        CapStatusSetMode(STATUS_TEXT);
    else
        RedrawField(0);
}

}  // namespace statusbar

// ---------------------------------------------------------------------------
// The bar's window

int16_t CapStatusHeight() noexcept
{
    // The taller of text and picture sets the height: at 96 dpi max(13, 11) + 10 = 23.
    return int16_t(std::max(FontHeight(), BITMAP_SIZE) + BAR_PADDING);
}

LRESULT CALLBACK STATUSWNDPROC(HWND bar, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    StatusBarState& st = Bar();
    switch (message) {
        case WM_CREATE:
            OnCreate(bar);
            return 0;
        case WM_DESTROY:
            OnDestroy();
            return 0;
        case WM_SIZE:
            // The boxes and the meter are laid out from these two, so they must be stored before
            // the repaint requested below.
            st.width = int16_t(LOWORD(lParam));
            st.height = int16_t(HIWORD(lParam));
            InvalidateRect(bar, nullptr, TRUE);
            return 0;
        case WM_PAINT:
            PaintBar(bar);
            return 0;
        case WM_TIMER:
            if (wParam == TIMER_MEMORY) CheckMemory();
            return 0;
        case WM_LBUTTONDOWN:
            OnPress(bar, lParam);
            return 0;
        case WM_MOUSEMOVE:
            OnMove(bar, lParam);
            return 0;
        case WM_LBUTTONUP:
            if (st.pendingPopup != STATUS_POPUP_NONE) ShowPendingPopup(bar);
            return 0;
        // Windows is ending captures and menus, so a popup still waiting for the button's release
        // is given up.
        case WM_CANCELMODE:
            st.pendingPopup = STATUS_POPUP_NONE;
            if (GetCapture() == bar) ReleaseCapture();
            return 0;
        case WM_MENUSELECT:
            // 0 stands for no usable item: the flags word is 0xFFFF when the menu closes, and for
            // an item that opens a submenu wParam does not hold a command id. OnPopupIdle reads
            // the result.
            st.highlighted = LOWORD(lParam) == 0xFFFF || (LOWORD(lParam) & MF_POPUP) ? WORD(0) : WORD(wParam);
            return 0;
        case WM_ENTERIDLE:
            // Dialog boxes send WM_ENTERIDLE too, so the test keeps OnPopupIdle to menus.
            if (wParam == MSGF_MENU) OnPopupIdle(bar);
            return 0;
        case WM_COMMAND:
            OnCommand(WORD(wParam));
            return 0;
        default:
            return DefWindowProc(bar, message, wParam, lParam);
    }
}

void CapStatusSetText(LPCSTR textOrId) noexcept
{
    ShowText(textOrId, false);
}

void CapStatusSetMode(WORD mode) noexcept
{
    StatusBarState& st = Bar();
    const HWND bar = BarWindow();
    // Returning early when the mode stays the same avoids a needless erase and repaint.
    if (!bar || st.mode == mode) return;
    st.mode = mode;
    // The top lines stay; every field below them changes.
    const RECT below{0, 1, st.width, st.height};
    InvalidateRect(bar, &below, TRUE);
}

// ---------------------------------------------------------------------------
// Field texts

void CapStatusModeText(WORD command) noexcept
{
    // Preview and overlay put their name in the counter field and leave the mode field as it is.
    // Any other command returns before a slot is touched.
    switch (command) {
        case CMD_PLAYBACK_MODE:
            CopySlot(SLOT_MODE, CapText(IDS_PLAYBACK));
            CopySlot(SLOT_COUNTER, "");
            break;
        case CMD_PREVIEW:
            CopySlot(SLOT_COUNTER, CapText(IDS_PREVIEW));
            break;
        case CMD_OVERLAY:
            CopySlot(SLOT_COUNTER, CapText(IDS_OVERLAY));
            break;
        default:
            return;
    }
    // DrawField refreshes the track text only if it is not empty, so clearing it here keeps the
    // field blank until a new text is set.
    CopySlot(SLOT_TRACK, "");
    CopySlot(SLOT_VOLUME, "");
    if (BarWindow()) InvalidateRect(BarWindow(), nullptr, TRUE);
}

namespace {

// The track popup's items for what the movie holds and the device can play.
void TrackPopupItems(const MovieRecord* movie) noexcept
{
    const HMENU menu = Bar().popupMenu ? GetSubMenu(Bar().popupMenu, 0) : HMENU{};
    if (!menu || !movie) return;
    const bool video = movie->videoIndexCount > 0, audio = movie->audioIndexCount > 0;
    const bool wave = Cap().waveOutDevices != 0;
    // The default, video only, also covers a movie with both streams on a machine without a wave
    // device. Sound without video leaves just the audio item enabled.
    WORD checked = CMD_VIDEO_ONLY;
    bool on[3] = {false, true, false};  // 308, 309, 310
    if (video && audio && wave) {
        checked = CMD_AUDIO_VIDEO;
        on[0] = on[1] = on[2] = true;
    } else if (audio && !video) {
        checked = CMD_AUDIO_ONLY;
        on[0] = true;
        on[1] = false;
    }
    for (WORD id = CMD_AUDIO_ONLY; id <= CMD_AUDIO_VIDEO; ++id) {
        EnableMenuItem(menu, id, MF_BYCOMMAND | (on[id - CMD_AUDIO_ONLY] ? MF_ENABLED : MF_GRAYED));
        // ShowPendingPopup sets the ticks anew from the current track at each opening, whereas the
        // graying set above stays until the next file.
        CheckMenuItem(menu, id, MF_BYCOMMAND | (id == checked ? MF_CHECKED : MF_UNCHECKED));
    }
}

}  // namespace

void CapStatusShowFile(const MovieRecord* movie, BOOL playback) noexcept
{
    const ShellState& s = Cap();
    char title[96 + SHELL_PATH_CHARS];
    if (playback && movie) {
        CopySlot(SLOT_MODE, CapText(IDS_PLAYBACK));
        char counter[STATUS_SLOT_CHARS] = {};
        if (movie->videoStreamCount > 0) {
            // A nonzero frameBudget takes precedence; otherwise the header's total is used, capped
            // to fit a WORD.
            const WORD total = movie->frameBudget
                                   ? movie->frameBudget
                                   : WORD(std::min<DWORD>(movie->mainHeader.dwTotalFrames, 0xFFFF));
            // The counter starts at 0 but is shown from 1: the first of 120 frames reads "1/120".
            // Without a video stream the text stays empty.
            wsprintf(counter, "%u/%u", unsigned(movie->frameCounter + 1), unsigned(total));
        }
        CopySlot(SLOT_COUNTER, counter);
        CopySlot(SLOT_TRACK, (s.mode & MODE_FILE_OPEN) ? TrackText(s.track) : "");
        TrackPopupItems(movie);
        // The title shows the bare file name; a name without a backslash is used whole.
        const char* slash = std::strrchr(movie->fileName, '\\');
        wsprintf(title, "%s%s", CapText(IDS_TITLE_PREFIX), slash ? slash + 1 : movie->fileName);
        // Blanked first, so a movie without sound does not keep the level of the file before;
        // ReadVolume fills it in again.
        CopySlot(SLOT_VOLUME, "");
        if ((s.mode & MODE_FILE_OPEN) && movie->audioStreamCount > 0) ReadVolume();
    } else {
        CopySlot(SLOT_MODE, CapText(IDS_CAPTURE));
        CopySlot(SLOT_TRACK, "");
        CopySlot(SLOT_VOLUME, "");
        wsprintf(title, "%s%s", CapText(IDS_TITLE_PREFIX), CapText(IDS_CAPTURE_MODE_TITLE));
    }
    if (s.frameWindow) SetWindowText(s.frameWindow, title);
    if (BarWindow()) InvalidateRect(BarWindow(), nullptr, TRUE);
}

void CapStatusFrameCounter(MovieRecord* movie) noexcept
{
    if (!movie) return;
    const WORD total = movie->frameBudget ? movie->frameBudget
                                          : WORD(std::min<DWORD>(movie->mainHeader.dwTotalFrames, 0xFFFF));
    // The movie's own counter is corrected, not just the text: with 120 frames, 120 becomes 119
    // and shows as "120/120".
    movie->frameCounter = std::clamp<int16_t>(movie->frameCounter, 0, int16_t(total > 0 ? total - 1 : 0));
    char counter[STATUS_SLOT_CHARS] = {};
    wsprintf(counter, "%u/%u", unsigned(movie->frameCounter + 1), unsigned(total));
    CopySlot(SLOT_COUNTER, counter);
    RedrawField(1);
}

void CapStatusVolume(DWORD volume) noexcept
{
    StatusBarState& st = Bar();
    if (!(Cap().mode & MODE_FILE_OPEN)) {
        CopySlot(SLOT_VOLUME, "");
        st.volumeShown = 0;
    } else {
        // The added 99 makes up for truncation: 6553, the 10 percent step of SetVolumeItem, would
        // give 9 without it and gives 10 with it.
        const DWORD left = (DWORD(LOWORD(volume)) + 99) * 100 / 65535;
        const DWORD right = (DWORD(HIWORD(volume)) + 99) * 100 / 65535;
        // The louder channel counts, rounded to the nearest ten: 47 gives (47 + 5) / 10 * 10 = 50.
        // The popup ticks its item from this value.
        const WORD level = WORD((std::max(left, right) + 5) / 10 * 10);
        st.volumeShown = level;
        char text[STATUS_SLOT_CHARS] = {};
        if (level == 0)
            lstrcpyn(text, CapText(IDS_VOLUME_MUTE), int16_t(sizeof text));
        else
            CapFormatLong(text, sizeof text, CapText(IDS_VOLUME), {WsArg(level)});
        CopySlot(SLOT_VOLUME, text);
    }
    RedrawField(3);
}

}  // namespace filmgrab
