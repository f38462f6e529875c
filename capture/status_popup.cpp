// The status bar's information cards: a small yellow dialog in a borderless
// popup with a drop shadow, placed next to the click inside the screen,
// running its own loop until a key or a click; AVIINFO shows the open
// movie's facts and SYSTEMINFO the system's.
#include <cstring>

#include "status_bar.h"

namespace filmgrab {
using namespace statusbar;

namespace {

constexpr int16_t SCREEN_MARGIN = 7;  // the shadow and a pixel to spare
constexpr int16_t SHADOW_INSET = 8;   // the shadow starts this far along each edge
constexpr COLORREF LABEL_COLOR = RGB(0, 0, 0), VALUE_COLOR = RGB(0, 0, 255), RULE_COLOR = RGB(0, 128, 0);
enum : int16_t {
    IDS_ENHANCED_MODE = 2,
    IDS_STANDARD_MODE = 3,
    IDS_FRAME_RATE = 1003,
    IDS_FRAMES = 1004,
    IDS_SECONDS = 1005,
    IDS_VIDEO_FORMAT = 1006,
    IDS_NO_VIDEO = 1007,
    IDS_ZERO_BYTES = 1008,
    IDS_NONE = 1009,
    IDS_NO_AUDIO = 1012,
};

// The font handle is 16 bits wide and travels in the low word of the enumeration's LPARAM.
// Returning TRUE keeps the enumeration going to the next child.
BOOL CALLBACK SetCardFont(HWND child, LPARAM font) noexcept
{
    SendMessage(child, WM_SETFONT, WPARAM(WORD(font)), 0);
    return TRUE;
}

// Without a status font the controls keep the font the dialog gave them. EnumChildWindows returns
// only after the last child was visited, so the procedure instance can be freed straight after it.
void SetFonts(HWND dialog) noexcept
{
    const HFONT font = Bar().font;
    if (!font) return;
    const WNDENUMPROC proc = MakeProcInstance(SetCardFont, Cap().instance);
    EnumChildWindows(dialog, proc, LPARAM(WORD(font)));
    FreeProcInstance(proc);
}

LPCSTR Text(int16_t id) noexcept
{
    return CapText(id);
}

// Fills the card from the open movie's headers and totals. A frame time of 0 leaves the template's
// texts as they are, which also keeps the division below from dividing by zero.
void FillMovie(HWND dialog) noexcept
{
    MovieRecord& m = Cap().openMovie;
    const DWORD perFrame = m.mainHeader.dwMicroSecPerFrame;
    if (perFrame == 0) return;
    // Dividing twice the value, adding 1 and halving rounds to the nearest thousandth. For 66667
    // microseconds, 2000000000 / 66667 gives 29999, and (29999 + 1) / 2 gives 15000: 15 whole
    // frames and 0 thousandths.
    const DWORD rate = (2000000000 / perFrame + 1) / 2;  // frames per 1000 seconds
    CapDlgSetFormatted(dialog, IDC_INFO_RATE, IDS_FRAME_RATE, {WsArg(rate / 1000), WsArg(rate % 1000)});
    const DWORD frames = m.mainHeader.dwTotalFrames;
    CapDlgSetFormatted(dialog, IDC_INFO_LENGTH, IDS_FRAMES, {WsArg(frames)});
    // Long movies: the product is taken in 64 bits.
    const uint64_t ms = (uint64_t(frames) * perFrame + 500) / 1000;
    // The rounded milliseconds are split into seconds and thousandths: 100 frames of 66667
    // microseconds make 6667 ms, passed as 6 and 667.
    CapDlgSetFormatted(dialog, IDC_INFO_DURATION, IDS_SECONDS, {WsArg(ms / 1000), WsArg(ms % 1000)});
    if (m.videoStreamCount > 0) {
        const BITMAPINFOHEADER& f = m.Format();
        // A negative height only marks a bitmap stored top row first, so the sign is dropped for
        // display.
        CapDlgSetFormatted(dialog, IDC_INFO_VIDEO_FORMAT, IDS_VIDEO_FORMAT,
                 {WsArg(f.biBitCount), WsArg(f.biWidth), WsArg(f.biHeight < 0 ? -f.biHeight : f.biHeight)});
        CapDlgSetSize(dialog, IDC_INFO_VIDEO_SIZE, m.videoBytes);
        CapDlgSetCompressor(dialog, IDC_INFO_COMPRESSOR, m);
    } else {
        SetDlgItemText(dialog, IDC_INFO_VIDEO_FORMAT, Text(IDS_NO_VIDEO));
        SetDlgItemText(dialog, IDC_INFO_VIDEO_SIZE, Text(IDS_ZERO_BYTES));
        SetDlgItemText(dialog, IDC_INFO_COMPRESSOR, Text(IDS_NONE));
    }
    if (m.audioStreamCount > 0) {
        CapDlgSetAudioNames(dialog, IDC_INFO_AUDIO_FORMAT, IDC_INFO_AUDIO_ATTRIBUTES, m, false);
        CapDlgSetSize(dialog, IDC_INFO_AUDIO_SIZE, m.audioBytes);
    } else {
        SetDlgItemText(dialog, IDC_INFO_AUDIO_FORMAT, Text(IDS_NO_AUDIO));
        SetDlgItemText(dialog, IDC_INFO_AUDIO_ATTRIBUTES, Text(IDS_NONE));
        SetDlgItemText(dialog, IDC_INFO_AUDIO_SIZE, Text(IDS_ZERO_BYTES));
    }
}

// The free physical memory by DPMI: its free pages times its page size; 0 without DPMI.
DWORD DpmiFreePhysical() noexcept
{
    DOSREGS r{};
    r.ax = 0x0604;
    Int31(r);
    if (r.Carry()) return 0;
    // The page size comes back in two halves, BX the high one. The cast comes before the shift so
    // that the high half is shifted as 32 bits: BX 0 and CX 4096 give 4096.
    const DWORD pageSize = DWORD(r.bx) << 16 | r.cx;
    BYTE info[48] = {};
    // The registers are cleared so that the second call starts with nothing left over from the
    // first.
    r = DOSREGS{};
    r.ax = 0x0500;
    Int31(r, info);
    if (r.Carry()) return 0;
    DWORD pages = 0;
    std::memcpy(&pages, info + 0x14, 4);
    if (pages == 0xFFFFFFFF) return 0;  // not reported
    // The product is taken in 64 bits and capped, since it can pass a DWORD: 0x100000 pages of
    // 4096 bytes would wrap to 0, and give 0xFFFFFFFF here.
    return DWORD(std::min<uint64_t>(uint64_t(pages) * pageSize, 0xFFFFFFFF));
}

// Each control's template text is itself the format: it is read, filled in and written back over
// itself. This works once per dialog, because afterwards the control holds the finished text and
// no longer the format.
void FillSystem(HWND dialog) noexcept
{
    char format[64] = {}, text[128] = {};
    const DWORD version = GetVersion(), flags = GetWinFlags();
    // Enhanced mode is tested first. With neither flag set the mode stays 0 and the text for it
    // stays empty.
    const int16_t mode = flags & WF_ENHANCED   ? IDS_ENHANCED_MODE
                         : flags & WF_STANDARD ? IDS_STANDARD_MODE
                                               : 0;
    char modeText[64] = {};
    if (mode) lstrcpyn(modeText, Text(mode), int16_t(sizeof modeText));
    GetDlgItemText(dialog, IDC_SYSINFO_WINDOWS, format, sizeof format);
    // The low word of the version holds the major number in its low byte and the minor in its high
    // byte: 0x0A03 is shown as 3 and 10.
    CapFormatLong(text, sizeof text, format,
                  {WsArg(LOBYTE(LOWORD(version))), WsArg(HIBYTE(LOWORD(version))),
                   WsArg(static_cast<LPCSTR>(modeText))});
    SetDlgItemText(dialog, IDC_SYSINFO_WINDOWS, text);

    GetDlgItemText(dialog, IDC_SYSINFO_RESOURCES, format, sizeof format);
    CapFormatLong(text, sizeof text, format, {WsArg(GetFreeSystemResources(GFSR_SYSTEMRESOURCES))});
    SetDlgItemText(dialog, IDC_SYSINFO_RESOURCES, text);

    const DWORD total = GetFreeSpace(0);
    DWORD ram = total, virt = 0;
    // Outside standard mode the total is split into physical and virtual memory: 12 MB free with 4
    // MB physical gives 4 and 8. If DPMI reports nothing, or more than the total, all of it counts
    // as RAM; the comparison keeps the unsigned subtraction from wrapping.
    if (!(flags & WF_STANDARD)) {
        const DWORD physical = DpmiFreePhysical();
        if (physical && total >= physical) {
            ram = physical;
            virt = total - physical;
        }
    }
    char ramText[32] = {}, virtText[32] = {};
    CapFormatSize(ram, ramText, sizeof ramText);
    CapFormatSize(virt, virtText, sizeof virtText);
    GetDlgItemText(dialog, IDC_SYSINFO_MEMORY, format, sizeof format);
    CapFormatLong(text, sizeof text, format,
                  {WsArg(static_cast<LPCSTR>(ramText)), WsArg(static_cast<LPCSTR>(virtText))});
    SetDlgItemText(dialog, IDC_SYSINFO_MEMORY, text);
}

// Answers WM_CTLCOLOR for both cards. The result is a brush handle carried in a BOOL, and it stays
// owned by the status bar's state; FALSE leaves the other control types to the default colours.
BOOL CardColor(WPARAM wParam, LPARAM lParam) noexcept
{
    const HDC dc = HDC(WORD(wParam));
    const HBRUSH brush = Bar().cardBrush ? Bar().cardBrush : HBRUSH(GetStockObject(WHITE_BRUSH));
    switch (HIWORD(lParam)) {
        case CTLCOLOR_STATIC: {
            // Labels carry the id -1 in the template, which the word 0xFFFF becomes once cast to a
            // signed 16-bit value; controls with other ids are values and get blue text.
            const int16_t id = int16_t(GetWindowWord(HWND(LOWORD(lParam)), GWW_ID));
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, id == -1 ? LABEL_COLOR : VALUE_COLOR);
            return BOOL(WORD(brush));
        }
        case CTLCOLOR_DLG:
            SetBkColor(dc, CARD_COLOR);
            return BOOL(WORD(brush));
        default:
            return FALSE;
    }
}

// The two separators: green bars over the hidden marks, a pixel taller each way.
void PaintRules(HWND dialog) noexcept
{
    PAINTSTRUCT ps{};
    const HDC dc = BeginPaint(dialog, &ps);
    const HBRUSH green = CreateSolidBrush(RULE_COLOR);
    for (const int16_t id : {IDC_INFO_RULE1, IDC_INFO_RULE2}) {
        const HWND mark = GetDlgItem(dialog, id);
        // A missing mark or brush skips only the drawing. EndPaint must still be reached, or the
        // window would stay in need of painting.
        if (!mark || !green) continue;
        RECT r{};
        GetWindowRect(mark, &r);
        POINT a{r.left, r.top}, b{r.right, r.bottom};
        ScreenToClient(dialog, &a);
        ScreenToClient(dialog, &b);
        // A mark from y 40 to 41 becomes a bar from 39 to 42, three pixels high, as FillRect
        // leaves out the bottom edge.
        const RECT bar{a.x, int16_t(a.y - 1), b.x, int16_t(b.y + 1)};
        FillRect(dc, &bar, green);
    }
    if (green) DeleteObject(green);
    EndPaint(dialog, &ps);
}

}  // namespace

// Shows one card and returns only when it is gone. The click is in client coordinates of the
// status window. There is no early return: a step that fails leaves a null handle, the later steps
// are skipped, and the same cleanup runs.
void ShowStatusPopup(POINT click, DLGPROC procedure, LPCSTR templateName) noexcept
{
    ShellState& s = Cap();
    StatusBarState& st = s.status;
    WNDCLASS wc{};
    wc.style = CS_SAVEBITS | CS_BYTEALIGNWINDOW;
    wc.lpfnWndProc = WNDPROCSTATUSPOPUP;
    wc.hInstance = s.instance;
    wc.hCursor = s.arrowCursor ? s.arrowCursor : LoadCursor(HINSTANCE{}, MAKEINTRESOURCE(IDC_ARROW));
    wc.lpszClassName = CLASS_STATUS_CARD;
    const bool registered = RegisterClass(&wc) != 0;
    s.popupRunning = 1;
    CapMemoryTimerStop();
    const DLGPROC proc = MakeProcInstance(procedure, s.instance);
    st.cardBrush = CreateSolidBrush(CARD_COLOR);
    // The host starts as one pixel because the card's size is known only once the dialog has been
    // created from its template.
    const HWND host = registered && proc && st.cardBrush
                          ? CreateWindow(CLASS_STATUS_CARD, "", WS_POPUP, 0, 0, 1, 1, s.frameWindow, HMENU{},
                                         s.instance, nullptr)
                          : HWND{};
    st.cardHost = host;
    const HWND dialog = host ? CreateDialog(s.instance, templateName, host, proc) : HWND{};
    st.cardDialog = dialog;
    if (dialog) {
        RECT r{};
        GetWindowRect(dialog, &r);
        const int16_t w = int16_t(r.right - r.left), h = int16_t(r.bottom - r.top);
        POINT c = click;
        if (s.statusWindow) ClientToScreen(s.statusWindow, &c);
        const int16_t sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
        // Centres the card on the click, then keeps it on the screen: at x 600 with a width of 200
        // on a 640 pixel screen, 500 is cut to 433. The inner max keeps the upper bound from
        // falling below 0, which clamp requires; a card too large for the screen starts at 0.
        const int16_t x = int16_t(std::clamp(c.x - w / 2, 0, std::max(0, sw - w - SCREEN_MARGIN)));
        const int16_t y = int16_t(std::clamp(c.y - h / 2, 0, std::max(0, sh - h - SCREEN_MARGIN)));
        MoveWindow(host, x, y, int16_t(w + CARD_SHADOW), int16_t(h + CARD_SHADOW), FALSE);
        MoveWindow(dialog, 0, 0, w, h, FALSE);
        // The focus to give back is taken before the card, once shown, takes it.
        st.cardFocus = GetFocus();
        ShowWindow(host, SW_SHOW);
        BringWindowToTop(host);
        // With capture and focus on the host, clicks over the dialog and key presses both reach
        // WNDPROCSTATUSPOPUP, which closes the card.
        SetCapture(host);
        SetFocus(host);
        ShowWindow(dialog, SW_SHOW);
        // The loop ends when the window procedure has destroyed the host. It takes messages for
        // the program's other windows too, so they go on painting meanwhile.
        while (IsWindow(host)) {
            MSG msg{};
            if (!PeekMessage(&msg, HWND{}, 0, 0, PM_REMOVE)) {
                WaitMessage();
                continue;
            }
            if (msg.message == WM_QUIT) {
                PostQuitMessage(int16_t(msg.wParam));  // for the program's own loop
                DestroyWindow(host);
                break;
            }
            if (IsWindow(dialog) && (msg.hwnd == dialog || IsChild(dialog, msg.hwnd)) &&
                IsDialogMessage(dialog, &msg))
                continue;
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    } else if (host) {
        DestroyWindow(host);
    }
    st.cardHost = st.cardDialog = HWND{};
    if (proc) FreeProcInstance(proc);
    CapMemoryTimerStart();
    if (st.cardBrush) DeleteObject(st.cardBrush);
    st.cardBrush = HBRUSH{};
    s.popupRunning = 0;
    // The host is destroyed on every path by now, as a class with a living window cannot be
    // unregistered. The next card registers it again.
    if (registered) UnregisterClass(CLASS_STATUS_CARD, s.instance);
}

LRESULT CALLBACK WNDPROCSTATUSPOPUP(HWND host, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    // The key range also covers key releases and characters, so letting go of a held key closes
    // the card as well.
    if ((message >= WM_KEYFIRST && message <= WM_KEYLAST) || message == WM_LBUTTONDOWN) {
        ReleaseCapture();
        const HWND focus = Bar().cardFocus;
        // The focus goes back before the host is destroyed, and only if the window that had it
        // still exists.
        if (focus && IsWindow(focus)) SetFocus(focus);
        DestroyWindow(host);
        return 0;
    }
    if (message == WM_PAINT) {
        PAINTSTRUCT ps{};
        const HDC dc = BeginPaint(host, &ps);
        RECT c{};
        GetClientRect(host, &c);
        const HBRUSH black = HBRUSH(GetStockObject(BLACK_BRUSH));
        // The two strips start a little way along their edges, which sets the shadow off from the
        // card. The class has no background brush, so the corners left bare are not erased.
        const RECT right{int16_t(c.right - CARD_SHADOW), SHADOW_INSET, c.right, c.bottom};
        const RECT bottom{SHADOW_INSET, int16_t(c.bottom - CARD_SHADOW), c.right, c.bottom};
        FillRect(dc, &right, black);
        FillRect(dc, &bottom, black);
        EndPaint(host, &ps);
        return 0;
    }
    return DefWindowProc(host, message, wParam, lParam);
}

BOOL CALLBACK DLGPROCSTATUSAVIINFO(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    switch (message) {
        case WM_INITDIALOG:
            SetFonts(dialog);
            FillMovie(dialog);
            return TRUE;
        case WM_CTLCOLOR:
            return CardColor(wParam, lParam);
        case WM_PAINT:
            PaintRules(dialog);
            return TRUE;
        default:
            return FALSE;
    }
}

// This card has no separators, so unlike the movie card it leaves WM_PAINT to the dialog's default
// handling.
BOOL CALLBACK DLGPROCSTATUSSYSTEMINFO(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    switch (message) {
        case WM_INITDIALOG:
            SetFonts(dialog);
            FillSystem(dialog);
            return TRUE;
        case WM_CTLCOLOR:
            return CardColor(wParam, lParam);
        default:
            return FALSE;
    }
}

}  // namespace filmgrab
