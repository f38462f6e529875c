// FILMGRAB's small services: its message boxes (through NXUI's box when the
// frame window exists and NXUI can be loaded, else MessageBox), the numeric
// and scroll-bar field checks of its dialogs, window placement, the two
// cursors, the About and volume dialogs, and the far-memory routines.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "capture.h"
#include "outside/outside.h"

namespace filmgrab {
namespace {

// Copies text into a field of size bytes, cut and terminated.
void CopyField(char* field, size_t size, LPCSTR text) noexcept
{
    if (size == 0) return;
    std::snprintf(field, size, "%s", text ? text : "");
}

// Reads a number with blanks around it and an optional sign; false for
// anything else, and for a number beyond 32 bits.
bool ParseNumber(const char* text, LONG* out, bool* blank) noexcept
{
    while (*text == ' ' || *text == '\t') ++text;
    *blank = *text == 0;
    if (*blank) return false;
    bool negative = false;
    // One sign at most is taken, so "--5", "- 5" and a lone "-" all fail the digit test that
    // follows.
    if (*text == '-' || *text == '+') negative = *text++ == '-';
    // The cast to BYTE matters: isdigit is undefined for the negative values that characters above
    // 127 can have in a signed char.
    if (!std::isdigit(BYTE(*text))) return false;
    int64_t v = 0;
    while (std::isdigit(BYTE(*text))) {
        v = v * 10 + (*text++ - '0');
        // Testing after each digit stops a long row of digits before v can overflow. 2147483648
        // itself is let through here because it is valid after a minus sign; the check below the
        // sign step then refuses it as a positive number, while "-2147483648" passes.
        if (v > int64_t(0x80000000)) return false;
    }
    while (*text == ' ' || *text == '\t') ++text;
    if (*text) return false;
    v = negative ? -v : v;
    if (v > 0x7FFFFFFF || v < -int64_t(0x80000000)) return false;
    *out = LONG(v);
    return true;
}

// The range box of a number field, then the focus back on the field with its text selected.
void RefuseField(HWND dialog, int16_t field, LONG minimum, LONG maximum, BOOL own, int16_t ownMessage) noexcept
{
    // The caller's own message needs both the flag and a non-zero id; otherwise the general
    // message is shown with the range appended, such as " (1..30)" for limits 1 and 30.
    if (own && ownMessage) {
        CapMsgBox(dialog, ownMessage, nullptr);
    } else {
        char format[64] = {}, range[64] = {};
        LoadString(Cap().instance, CAP_STRING_RANGE, format, sizeof format);
        const WsArg args[2] = {WsArg(minimum), WsArg(maximum)};
        wvsprintfn(range, sizeof range, format, std::span<const WsArg>(args, 2));
        CapMsgBox(dialog, CAP_STRING_BAD_NUMBER, range);
    }
    // This comes after the box, which takes the focus while it is up. The selection from 0 to
    // 0xFFFF covers the whole text, so that typing replaces the refused entry.
    const HWND edit = GetDlgItem(dialog, field);
    SetFocus(edit);
    SendMessage(edit, EM_SETSEL, 0, MAKELPARAM(0, 0xFFFF));
}

// The length of v as text, with a minus sign counted: -100 gives 4. The longest 32-bit value,
// "-2147483648", has 11 characters and fits the buffer.
int Digits(LONG v) noexcept
{
    char text[16];
    return std::snprintf(text, sizeof text, "%ld", long(v));
}

// Both cursor functions go through here, so that currentCursor stays in step with the cursor last
// set.
void SetCursorRemembered(HCURSOR cursor) noexcept
{
    Cap().currentCursor = cursor;
    SetCursor(cursor);
}

}  // namespace

// The state belongs to the current program instance, so two running instances do not share it. On
// a thread without an instance the caller gets that thread's own record, which starts zeroed and
// ends with the thread; a reference to it must not be handed to another thread.
ShellState& Cap() noexcept
{
    if (ShellState* s = ModuleInstanceState<ShellState>(ModuleCurrentInstance())) return *s;
    static thread_local ShellState outside;   // code running on a thread with no program instance
    return outside;
}

// Fields are copied to fixed byte offsets rather than through a struct, so no alignment or padding
// enters the layout. The caption keeps at most 31 characters and the text 255, each with its
// terminator; bytes between the fields stay zero from the initial fill.
void CapMsgBoxRequest(BYTE (&request)[NXUI_BOX_REQUEST_BYTES], LPCSTR text, LPCSTR caption, UINT style) noexcept
{
    std::memset(request, 0, sizeof request);
    const WORD inSend = InSendMessage() || !IsWindow(Cap().frameWindow) ? 1 : 0;
    // The style word is split into its icon and button digits: MB_YESNO with MB_ICONQUESTION is
    // 0x24, which gives icon 0x20 and buttons 4. Higher style bits are not passed on.
    const WORD icon = WORD(style & 0xF0), buttons = WORD(style & 0x0F), mark = 0xFFFF;
    std::memcpy(request + NXUI_BOX_IN_SEND, &inSend, 2);
    std::memcpy(request + NXUI_BOX_ICON, &icon, 2);
    std::memcpy(request + NXUI_BOX_BUTTONS, &buttons, 2);
    CopyField(reinterpret_cast<char*>(request + NXUI_BOX_CAPTION), NXUI_BOX_CAPTION_BYTES, caption);
    CopyField(reinterpret_cast<char*>(request + NXUI_BOX_TEXT), NXUI_BOX_TEXT_BYTES, text);
    std::memcpy(request + NXUI_BOX_MARK, &mark, 2);
}

int16_t CapMsgBoxRaw(HWND owner, LPCSTR text, LPCSTR caption, UINT style) noexcept
{
    if (IsWindow(Cap().frameWindow)) {
        // NXUI is loaded by name when it is needed; without it the system's box serves.
        const HINSTANCE nxui = LoadLibrary("NXUI.DLL");
        // LoadLibrary reports failure with a value below 32, which is no module handle and must
        // not be freed.
        if (WORD(nxui) >= 32) {
            const auto box = reinterpret_cast<NxuiMessageBoxProc>(GetProcAddress(nxui, MAKEINTRESOURCE(NXUI_ORD_MESSAGEBOX)));
            int16_t pressed = 0;
            if (box) {
                BYTE request[NXUI_BOX_REQUEST_BYTES];
                CapMsgBoxRequest(request, text, caption, style);
                pressed = box(Cap().instance, owner, request);
            }
            // The library is released only after the box has returned, since its code runs until
            // then. When the entry point was not found, control falls through to the system's box.
            FreeLibrary(nxui);
            if (box) return pressed;
        }
    }
    // This box has no owner window; MB_TASKMODAL makes it block the task's other top-level windows
    // instead.
    return MessageBox(HWND{}, text, caption, style | MB_TASKMODAL);
}

int16_t CapMsgBox(HWND owner, int16_t stringId, LPCSTR extra) noexcept
{
    char text[CAP_MESSAGE_CHARS] = {}, caption[64] = {};
    LoadString(Cap().instance, stringId, text, sizeof text);
    if (extra) {
        // The extra text is joined on without a separator, so it must bring its own leading blank,
        // as the range text does. The loaded string leaves room for at least its terminator, so
        // the remaining size is never zero.
        const size_t used = std::strlen(text);
        CopyField(text + used, sizeof text - used, extra);   // cut at the buffer's end
    }
    LoadString(Cap().instance, CAP_CAPTION_STRING, caption, sizeof caption);
    const UINT style = stringId == CAP_STRING_DATA_RATE ? (MB_YESNO | MB_ICONQUESTION) : (MB_OK | MB_ICONEXCLAMATION);
    return CapMsgBoxRaw(owner, text, caption, style);
}

int16_t CapMsgShowError(HWND owner, int16_t stringId) noexcept
{
    char detail[CAP_DETAIL_CHARS] = {};
    const int16_t code = Cap().errorCode;
    // Error codes are negative, so their texts lie below the base: -315 gives string 9685. With
    // code 0, or with no such string, the box shows the main message alone.
    const bool have = code != 0 && LoadString(Cap().instance, int16_t(CAP_STRING_DETAIL_BASE + code), detail,
                                              sizeof detail) > 0;
    const int16_t r = CapMsgBox(owner, stringId, have ? detail : nullptr);
    // Cleared once reported, so that a later message does not show this detail again.
    Cap().errorCode = 0;
    return r;
}

// Meant to be called for the dialog's messages as they arrive. The result is 0 only when OK was
// pressed and the entry was refused; the caller must then keep the dialog open. In a refusal
// *value keeps what it had.
int16_t CapDlgNumberField(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, LONG minimum, LONG maximum,
                          BOOL useOwnMessage, int16_t ownMessage, int16_t field, LONG* value) noexcept
{
    if (!value) return 1;
    const HWND edit = GetDlgItem(dialog, field);
    switch (message) {
    case WM_INITDIALOG: {
        // The entry is limited to the longer of the two limits as text: 1 to 30 allows two
        // characters.
        SendMessage(edit, EM_LIMITTEXT, WPARAM(std::max(Digits(minimum), Digits(maximum))), 0);
        char text[16];
        std::snprintf(text, sizeof text, "%ld", long(*value));
        SetWindowText(edit, text);
        return 1;
    }
    case WM_COMMAND: {
        const bool change = wParam == WPARAM(field) && HIWORD(lParam) == EN_CHANGE;
        const bool ok = wParam == IDOK;
        if (!change && !ok) return 1;
        char text[32] = {};
        GetWindowText(edit, text, sizeof text);
        LONG v = 0;
        bool blank = false;
        const bool number = ParseNumber(text, &v, &blank);
        // While the user types, the range is not checked, because a valid number can pass through
        // an invalid one: with a minimum of 10, "30" begins as "3". So *value can lie outside the
        // range until OK is handled. A blank field leaves it unchanged.
        if (change && (number || blank)) {
            if (number) *value = v;
            return 1;
        }
        if (ok && number && v >= minimum && v <= maximum) {
            *value = v;
            return 1;
        }
        // Reached while typing for text that is no number, and on OK for a blank, malformed or
        // out-of-range entry. The user could not correct a disabled field, so refusing it would
        // keep the dialog from closing.
        if (!IsWindowEnabled(edit)) {   // a disabled field takes its minimum
            *value = minimum;
            return 1;
        }
        RefuseField(dialog, field, minimum, maximum, useOwnMessage, ownMessage);
        return change ? 1 : 0;
    }
    default:
        return 1;
    }
}

// Returns 0 when nothing changed, else a long with 1 in the low word and the bar's handle in the
// high word. Messages for another bar are ignored, so a dialog can offer each scroll message to
// all its fields in turn.
DWORD CapDlgScrollField(HWND, UINT message, WPARAM code, HWND scrollWindow, int16_t position, int16_t minimum,
                        int16_t maximum, int16_t page, HWND scrollBar, int16_t* value) noexcept
{
    if (!value) return 0;
    if (message == WM_INITDIALOG) {
        SetScrollRange(scrollBar, SB_CTL, minimum, maximum, FALSE);
        SetScrollPos(scrollBar, SB_CTL, *value, TRUE);
        return 0;
    }
    if ((message != WM_HSCROLL && message != WM_VSCROLL) || scrollWindow != scrollBar) return 0;
    // Worked out in 32 bits so that adding a page near the 16-bit limit cannot wrap before the
    // clamp.
    int32_t v = *value;
    switch (code) {
    case SB_LINEUP: v -= 1; break;
    case SB_LINEDOWN: v += 1; break;
    case SB_PAGEUP: v -= page; break;
    case SB_PAGEDOWN: v += page; break;
    case SB_TOP: v = minimum; break;
    case SB_BOTTOM: v = maximum; break;
    // The position argument counts only for these two codes; the others step from the stored
    // value.
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: v = position; break;
    default: return 0;
    }
    // Needs minimum not above maximum. With a range of 0 to 100 and a page of 10, paging down from
    // 95 gives 105, then 100.
    v = std::clamp<int32_t>(v, minimum, maximum);
    // A step against the end of the range, or a thumb release where tracking already left it,
    // reports no change and spares the caller the work of applying it.
    if (v == *value) return 0;
    *value = int16_t(v);
    SetScrollPos(scrollBar, SB_CTL, *value, TRUE);
    return MAKELONG(1, WORD(scrollBar));
}

void CapWindowPlace(HWND window, int16_t placement) noexcept
{
    const int16_t sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    HWND parent = GetParent(window);
    RECT area{}, self{};
    // For an owned dialog GetParent gives the owner; a window without either is placed against the
    // whole desktop.
    GetWindowRect(parent ? parent : GetDesktopWindow(), &area);
    // The area is cut to the screen, so a window is centred on the visible part of its parent. A
    // parent from -100 to 300 counts as 0 to 300, and a dialog 200 wide goes to x = 50.
    area.left = std::max<int16_t>(area.left, 0);
    area.top = std::max<int16_t>(area.top, 0);
    area.right = std::min(area.right, sw);
    area.bottom = std::min(area.bottom, sh);
    GetWindowRect(window, &self);
    const int w = self.right - self.left, h = self.bottom - self.top;
    int x = 0, y = 0;
    switch (placement) {
    case PLACE_TOP_LEFT: x = area.left; y = area.top; break;
    case PLACE_BOTTOM_LEFT: x = area.left; y = area.bottom - h; break;
    case PLACE_TOP_RIGHT: x = area.right - w; y = area.top; break;
    case PLACE_BOTTOM_RIGHT: x = area.right - w; y = area.bottom - h; break;
    default:
        x = (area.left + area.right - w) / 2;
        y = (area.top + area.bottom - h) / 2;
        if (placement == PLACE_CENTRE_BELOW_CAPTION)
            y = std::max(y, area.top + GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYDLGFRAME));
        break;
    }
    // The inner max keeps the upper bound from falling below 0, which clamp does not allow. A
    // window larger than the screen thus starts at 0, with its top left corner visible.
    x = std::clamp(x, 0, std::max(0, sw - w));
    y = std::clamp(y, 0, std::max(0, sh - h));
    MoveWindow(window, int16_t(x), int16_t(y), int16_t(w), int16_t(h), FALSE);
}

void CapCursorWait() noexcept
{
    // Loaded on first use and then kept. A null instance names a system cursor, which is shared
    // and must not be destroyed.
    if (!Cap().waitCursor) Cap().waitCursor = LoadCursor(HINSTANCE{}, MAKEINTRESOURCE(IDC_WAIT));
    SetCursorRemembered(Cap().waitCursor);
}

void CapCursorArrow() noexcept
{
    if (!Cap().arrowCursor) Cap().arrowCursor = LoadCursor(HINSTANCE{}, MAKEINTRESOURCE(IDC_ARROW));
    SetCursorRemembered(Cap().arrowCursor);
}

BOOL CALLBACK ABOUTDLGPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    switch (message) {
    case WM_INITDIALOG:
        CapWindowPlace(dialog, PLACE_CENTRE);
        return TRUE;
    case WM_CTLCOLOR: {
        const HDC dc = HDC(WORD(wParam));
        const WORD kind = HIWORD(lParam);
        if (kind == CTLCOLOR_DLG || kind == CTLCOLOR_BTN || kind == CTLCOLOR_STATIC) {
            // The text background must match the brush returned below, or each label would stand
            // in a box of another colour. Edit fields and lists are not handled and keep their
            // default colours.
            SetBkColor(dc, RGB(192, 192, 192));
            // For WM_CTLCOLOR the dialog procedure's result is the brush itself rather than TRUE.
            // A stock brush needs no deletion.
            return BOOL(WORD(GetStockObject(LTGRAY_BRUSH)));
        }
        return FALSE;
    }
    case WM_COMMAND:
        if (wParam == IDOK || wParam == IDCANCEL) {
            EndDialog(dialog, int16_t(wParam));
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

BOOL CALLBACK VOLUMEDLGPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    // Static because the values must last from one message to the next. A vertical bar has its
    // minimum at the top, so the scale is the reverse of the volume.
    static int16_t left = 0, right = 0;   // 0 loudest at the top, 100 silent
    const HWND leftBar = GetDlgItem(dialog, IDC_VOLUME_LEFT), rightBar = GetDlgItem(dialog, IDC_VOLUME_RIGHT);
    switch (message) {
    case WM_INITDIALOG: {
        // Preset to full volume on both channels, so that a failed query shows both bars at the
        // top.
        DWORD volume = 0xFFFFFFFF;
        waveOutGetVolume(0, &volume);
        // The low word is the left channel and the high word the right. A level of 32768 is 50
        // percent, giving position 50; the DWORD cast keeps the product from being cut to 16 bits.
        left = int16_t(100 - DWORD(LOWORD(volume)) * 100 / 65535);
        right = int16_t(100 - DWORD(HIWORD(volume)) * 100 / 65535);
        CapDlgScrollField(dialog, message, 0, leftBar, 0, 0, 100, 10, leftBar, &left);
        CapDlgScrollField(dialog, message, 0, rightBar, 0, 0, 100, 10, rightBar, &right);
        return TRUE;
    }
    case WM_VSCROLL: {
        const HWND bar = HWND(HIWORD(lParam));
        const int16_t pos = int16_t(LOWORD(lParam));
        // Joined with | rather than || so that both fields see the message. At most one bar
        // matches, and the other call adds 0.
        const DWORD changed = CapDlgScrollField(dialog, message, wParam, bar, pos, 0, 100, 10, leftBar, &left) |
                              CapDlgScrollField(dialog, message, wParam, bar, pos, 0, 100, 10, rightBar, &right);
        if (LOWORD(changed)) {
            // The reverse of the conversion at start-up: position 0 gives 65535, 50 gives 32767
            // and 100 gives 0. Both channels are sent together even when one bar moved.
            const DWORD volume = MAKELONG(WORD((100 - left) * 65535 / 100), WORD((100 - right) * 65535 / 100));
            waveOutSetVolume(0, volume);
            CapStatusVolume(volume);
        }
        return TRUE;
    }
    case WM_CTLCOLOR: {
        const WORD kind = HIWORD(lParam);
        if (kind == CTLCOLOR_DLG || kind == CTLCOLOR_BTN || kind == CTLCOLOR_STATIC) {
            SetBkColor(HDC(WORD(wParam)), RGB(192, 192, 192));
            return BOOL(WORD(GetStockObject(LTGRAY_BRUSH)));
        }
        return FALSE;
    }
    case WM_COMMAND:
        if (wParam == IDOK || wParam == IDCANCEL) {
            // The volume is applied while the bars move, so OK and Cancel do the same here: they
            // close the dialog.
            EndDialog(dialog, 1);
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

int16_t CapDlgAbout(HWND owner) noexcept
{
    return DialogBox(Cap().instance, "ABOUT", owner, ABOUTDLGPROC);
}

int16_t CapDlgVolume(HWND owner) noexcept
{
    return DialogBox(Cap().instance, "VOLUME_CONTROL", owner, VOLUMEDLGPROC);
}

void FarCopy(void* dest, const void* source, DWORD length) noexcept
{
    // memmove lets the two ranges overlap. A zero length touches neither pointer.
    if (length) std::memmove(dest, source, length);
}

void FarFill(void* dest, BYTE value, DWORD length) noexcept
{
    if (length) std::memset(dest, value, length);
}

void FarCopySwapRB(BYTE* dest, const BYTE* source, DWORD pixels) noexcept
{
    // Pixels are packed three bytes each with no row padding, so padded rows need one call per
    // row. All three bytes are read before any is written, which lets dest equal source; ranges
    // shifted against each other would not work.
    for (DWORD i = 0; i < pixels; ++i) {
        const BYTE b = source[3 * i], g = source[3 * i + 1], r = source[3 * i + 2];
        dest[3 * i] = r;
        dest[3 * i + 1] = g;
        dest[3 * i + 2] = b;
    }
}

// ---- A movie's facts in dialogs ------------------------------------------------------

void CapDlgSetFormatted(HWND dialog, int16_t control, int16_t formatId, std::initializer_list<WsArg> args) noexcept
{
    char format[64] = {}, text[96] = {};
    // Both the format and the finished text are bounded by these local buffers: 63 characters of
    // format and 95 of result.
    lstrcpyn(format, CapText(formatId), int16_t(sizeof format));
    CapFormatLong(text, sizeof text, format, args);
    SetDlgItemText(dialog, control, text);
}

void CapDlgSetSize(HWND dialog, int16_t control, DWORD bytes) noexcept
{
    constexpr DWORD SHOWN_AS_BYTES = 101376;   // larger sizes show in KB
    char number[24] = {};
    const bool kb = bytes > SHOWN_AS_BYTES;
    // Rounded to the nearest KB, in 64 bits because adding 512 to a size near 4 GB would wrap. The
    // limit is exactly 99 KB, so 101377 bytes shows as 99 KB.
    CapFormatThousands(kb ? DWORD((uint64_t(bytes) + 512) / 1024) : bytes, number, sizeof number);
    // The number goes in as text because its separators are already in place; the buffer has to
    // live only until this call returns.
    CapDlgSetFormatted(dialog, control, kb ? IDS_INFO_KB : IDS_INFO_BYTES, {WsArg(static_cast<LPCSTR>(number))});
}

void CapDlgSetCompressor(HWND dialog, int16_t control, const MovieRecord& m) noexcept
{
    const DWORD handler = m.videoHeader.fccHandler, compression = m.Format().biCompression;
    // Compression 0 means uncompressed frames and shows "none" whatever the handler says;
    // compressed frames without a handler show the default text.
    if (handler == 0 || compression == 0) {
        SetDlgItemText(dialog, control, CapText(compression ? IDS_INFO_DEFAULT : IDS_INFO_NONE));
        return;
    }
    char name[COMPRESSOR_NAME_CHARS] = {};
    if (CompressorName(name, handler) == 1 && name[0]) SetDlgItemText(dialog, control, name);
    else SetDlgItemText(dialog, control, CapText(IDS_INFO_NOT_ACCESSIBLE));
}

void CapDlgSetAudioNames(HWND dialog, int16_t formatControl, int16_t attributesControl, MovieRecord& m,
                         bool markMissing) noexcept
{
    constexpr WORD PCM_TAG = 1;
    WAVEFORMATEX& wf = m.Audio();
    ACMFORMATTAGDETAILS tag{};
    // ACM requires the structure's size to be set before the call, here and for the format details
    // below.
    tag.cbStruct = sizeof tag;
    tag.dwFormatTag = wf.wFormatTag;
    if (acmFormatTagDetails(HACMDRIVER{}, &tag, ACM_FORMATTAGDETAILSF_FORMATTAG) == 0) {
        tag.szFormatTag[sizeof tag.szFormatTag - 1] = 0;
        SetDlgItemText(dialog, formatControl, tag.szFormatTag);
    } else if (markMissing) {
        SetDlgItemText(dialog, formatControl, CapText(IDS_INFO_NOT_ACCESSIBLE));
    }
    // Asked separately from the tag, so one field can show a name while the other cannot. Plain
    // PCM is passed as 16 bytes, without the cbSize field; other formats take 18 plus their extra
    // bytes, at most 128, so cbSize 32 gives 50.
    ACMFORMATDETAILS details{};
    details.cbStruct = sizeof details;
    details.dwFormatTag = wf.wFormatTag;
    details.pwfx = &wf;
    // The reader keeps cbSize within the record's field.
    details.cbwfx = wf.wFormatTag == PCM_TAG ? 16 : DWORD(18 + std::min<DWORD>(wf.cbSize, MOVIE_AUDIO_FORMAT_BYTES - 18));
    if (acmFormatDetails(HACMDRIVER{}, &details, ACM_FORMATDETAILSF_FORMAT) == 0) {
        details.szFormat[sizeof details.szFormat - 1] = 0;
        SetDlgItemText(dialog, attributesControl, details.szFormat);
    } else if (markMissing) {
        SetDlgItemText(dialog, attributesControl, CapText(IDS_INFO_NOT_ACCESSIBLE));
    }
}

void CapShowBrowseError(HWND dialog, int16_t focusControl, UINT icon) noexcept
{
    outside::NmiscErrorRecord record{};
    bool have = false;
    const HINSTANCE nmisc = LoadLibrary("NMISC.DLL");
    if (WORD(nmisc) >= 32) {
        if (const auto get = reinterpret_cast<outside::NmGetErrorProc>(
                GetProcAddress(nmisc, MAKEINTRESOURCE(outside::NMISC_ORD_GETERROR))))
            have = get(&record) != FALSE;
        // Safe to release before the box, because the text was fetched into the local record.
        FreeLibrary(nmisc);
    }
    // The record's text alone: the strings it may name are not the program's.
    record.text[sizeof record.text - 1] = 0;
    // The fixed text serves when the library does not load, lacks the entry point, reports no
    // error or leaves the text empty.
    CapMsgBoxRaw(dialog, have && record.text[0] ? record.text : "Unable to browse.", CapText(CAP_CAPTION_STRING),
                 MB_OK | icon);
    SetFocus(GetDlgItem(dialog, focusControl));
}

}  // namespace filmgrab
