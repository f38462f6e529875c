// Palette capture: frames sampled from the live video as RGB555, timed or
// by click, up to 236 distinct colours between the 20 static ones, the
// 32768-entry table that maps every RGB555 value to its nearest palette
// entry, and both handed to the driver; and the progress dialogs that the
// manual video capture shares.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "capture.h"

namespace filmgrab {
namespace {

constexpr WORD STATIC_HALF = 10;
// Slots 0 to 9 and the last ten are static, and samples fill 10 to 245: 10 + 236 + 10 makes 256.
constexpr WORD SAMPLED_FIRST = 10;
constexpr WORD SAMPLED_LIMIT = 246;   // c stops here: 236 sampled colours
constexpr WORD RGB555_COUNT = 32768;
constexpr WORD GRAB_TRIES = 100;
constexpr DWORD SAMPLE_HEADER_BYTES = 1068;

// The first ten rows go to the bottom of the palette and the last ten to the top.
constexpr BYTE FIXED_STATIC[20][3] = {
    {0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
    {128, 0, 128},   {0, 128, 128},   {192, 192, 192}, {192, 220, 192}, {164, 200, 240},
    {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0},
    {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
};

// Each 5-bit channel is multiplied by 8, so it runs from 0 to 248: 0x7C00 becomes 248, 0, 0.
// PalHasColor relies on this, as it compares exact values.
PALETTEENTRY ColorOf(WORD v) noexcept
{
    return PALETTEENTRY{BYTE((v >> 10 & 31) * 8), BYTE((v >> 5 & 31) * 8), BYTE((v & 31) * 8), 0};
}

CaptureEngineState& Eng() noexcept { return Cap().engine; }

BOOL LightGray(WPARAM wParam, LPARAM lParam) noexcept
{
    const WORD kind = HIWORD(lParam);
    if (kind != CTLCOLOR_DLG && kind != CTLCOLOR_BTN && kind != CTLCOLOR_STATIC) return FALSE;
    // The text background gets the same gray as the brush, so labels do not stand out as boxes on
    // the dialog. Other control kinds return FALSE and keep their default colours.
    SetBkColor(HDC(WORD(wParam)), RGB(192, 192, 192));
    return BOOL(WORD(GetStockObject(LTGRAY_BRUSH)));
}

LRESULT Format(DWORD flags, BITMAPINFOHEADER* header) noexcept
{
    DWORD returned = 0;
    VIDEOCONFIGPARMS parms{&returned, header, sizeof(BITMAPINFOHEADER), nullptr, 0};
    return CapDrvSend(Cap().videoIn, DVM_FORMAT, LPARAM(flags), PtrToLParam(&parms));
}

// The settings dialog works on this shared copy, and the caller's settings change only after OK.
// CapDlgPaletteSettings fills it before each run of the dialog, so the defaults here are replaced.
struct PaletteDialog {
    LONG every = 1, count = 3;
    WORD method = CAP_METHOD_AUTO;
};
PaletteDialog paletteState;

}  // namespace

// The distance is the sum of the three channel differences; both ends of the range are included.
// For 0x7C00, an entry of 255, 0, 0 is 7 away and 128, 0, 0 is 120 away. On a tie the lower index
// stays.
WORD PalNearest(WORD first, WORD last, const PALETTEENTRY* entries, WORD v) noexcept
{
    const PALETTEENTRY c = ColorOf(v);
    // Larger than any possible distance, which is at most 3 * 255 = 765, so the first entry is
    // accepted.
    int best = 32768;
    WORD index = first;
    for (WORD i = first; i <= last; ++i) {
        const PALETTEENTRY& e = entries[i];
        const int red = std::abs(int(e.peRed) - c.peRed);
        // The partial sum can only grow, so an entry is given up as soon as it reaches the best so
        // far.
        if (red >= best) continue;
        const int rg = red + std::abs(int(e.peGreen) - c.peGreen);
        if (rg >= best) continue;
        const int sum = rg + std::abs(int(e.peBlue) - c.peBlue);
        if (sum < best) {
            best = sum;
            index = i;
        }
        // A WORD counter would wrap from 65535 to 0 and the loop would not end.
        if (i == 0xFFFF) break;
    }
    return index;
}

// The last index is included, so the list must hold at least one entry; CapPalSampleFrame tests
// for c > 0 before it passes c - 1.
int16_t PalHasColor(WORD v, const PALETTEENTRY* entries, WORD last) noexcept
{
    const PALETTEENTRY c = ColorOf(v);
    for (WORD i = 0; i <= last; ++i)
        if (entries[i].peRed == c.peRed && entries[i].peGreen == c.peGreen && entries[i].peBlue == c.peBlue) return 1;
    return 0;
}

// Writes the first ten and last ten entries as placed by palNumEntries, which must therefore be
// set beforehand: with 30 entries these are 0 to 9 and 20 to 29. Fewer than 20 entries are left
// unchanged, since the halves would overlap.
void PalAddStaticColors(LOGPALETTE* palette) noexcept
{
    const WORD count = palette->palNumEntries;
    if (count < 2 * STATIC_HALF) return;
    PALETTEENTRY* e = palette->palPalEntry;
    const HDC dc = GetDC(HWND{});
    const bool device = dc && (GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE);
    if (device) {
        const int size = GetDeviceCaps(dc, SIZEPALETTE), reserved = GetDeviceCaps(dc, NUMRESERVED) / 2;
        PALETTEENTRY system[256]{};
        // The system's own static colours are taken only if the display reports a usable palette
        // and reads back in full. Otherwise control falls through to the fixed table.
        if (size > 0 && size <= 256 && reserved >= STATIC_HALF &&
            GetSystemPaletteEntries(dc, 0, UINT(size), system) == UINT(size)) {
            for (WORD i = 0; i < STATIC_HALF; ++i) {
                e[i] = system[i];
                // The upper static colours sit at the end of the system palette: with 256 entries
                // and 10 reserved per half, copying starts at 246.
                e[count - STATIC_HALF + i] = system[size - reserved + i];
                e[i].peFlags = e[count - STATIC_HALF + i].peFlags = 0;
            }
            ReleaseDC(HWND{}, dc);
            return;
        }
    }
    if (dc) ReleaseDC(HWND{}, dc);
    for (WORD i = 0; i < STATIC_HALF; ++i) {
        e[i] = PALETTEENTRY{FIXED_STATIC[i][0], FIXED_STATIC[i][1], FIXED_STATIC[i][2], 0};
        const BYTE* last = FIXED_STATIC[STATIC_HALF + i];
        e[count - STATIC_HALF + i] = PALETTEENTRY{last[0], last[1], last[2], 0};
    }
}

void CapPalSampleFrame(const BYTE* frame, WORD* count, WORD w, WORD h, LOGPALETTE* palette) noexcept
{
    WORD c = *count;
    if (c > 244) c = PAL_SAMPLED_LAST;
    PALETTEENTRY* e = palette->palPalEntry;
    // Rows are padded to a multiple of 4 bytes: a width of 161 takes 322 bytes and is stored in
    // 324.
    const DWORD stride = (DWORD(w) * 2 + 3) / 4 * 4;
    // Samples a coarse grid rather than every pixel: 320 by 240 gives steps of 10 and 6, so 32
    // columns by 40 rows. The minimum of 1 keeps a small picture from giving a step of 0 and an
    // endless loop.
    const WORD rowStep = std::max<WORD>(1, h / 40), columnStep = std::max<WORD>(1, w / 30);
    for (DWORD y = 0; y < h; y += rowStep)
        for (DWORD x = 0; x < w; x += columnStep) {
            WORD v = 0;
            std::memcpy(&v, frame + y * stride + x * 2, 2);
            // RGB555 leaves the top bit unused; clearing it keeps stray data there out of the
            // value.
            v &= 0x7FFF;
            // Only the entries below c are searched. The static colours that the previous frame
            // left from c upward are about to move and must not count as matches.
            if (c > 0 && PalHasColor(v, e, WORD(c - 1))) continue;
            if (c < SAMPLED_LIMIT) {
                e[c++] = ColorOf(v);
            } else {
                // Once the sampled range is full, a new colour replaces its nearest sampled
                // neighbour, so later frames keep influencing the palette while the static slots
                // stay out of reach.
                e[PalNearest(SAMPLED_FIRST, PAL_SAMPLED_LAST, e, v)] = ColorOf(v);
            }
        }
    *count = c;
    palette->palVersion = 0x300;
    // Must come before PalAddStaticColors, which finds the upper ten from this count. With c at 50
    // the palette has 60 entries and the static ones land in 50 to 59; the next frame writes over
    // them and they are put back higher up. At most 256 entries are needed.
    palette->palNumEntries = WORD(c + STATIC_HALF);
    PalAddStaticColors(palette);
}

// Searches the whole palette for each of the 32768 values, hence the progress display. The map
// must have room for one byte per value.
void BuildPaletteMapTable(BYTE* map, const LOGPALETTE* palette) noexcept
{
    CapStatusProgressBegin(MAKEINTRESOURCE(IDS_GENERATE_TABLE), RGB555_COUNT - 1, FALSE);
    // An empty palette is treated as having one entry, because 0 - 1 would become 65535 as a WORD.
    const WORD last = WORD(std::max<WORD>(palette->palNumEntries, 1) - 1);
    for (WORD red = 0; red < 32; ++red)
        for (WORD green = 0; green < 32; ++green)
            for (WORD blue = 0; blue < 32; ++blue) {
                // Red is in the high bits, so the loops run through the table in ascending order:
                // red 31, green 0, blue 1 is index 31745.
                const WORD v = WORD(red << 10 | green << 5 | blue);
                // Progress is reported for one value in a hundred, plus one close to the end, as
                // the last multiple of 100 is 32700.
                if (v % 100 == 0 || v == 32765) CapStatusProgressStep(v);
                map[v] = BYTE(PalNearest(0, last, palette->palPalEntry, v));
            }
    CapStatusProgressEnd(TRUE);
}

// ---------------------------------------------------------------------------
// The dialogs

BOOL CALLBACK CAPTUREPALETTEDLGPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    PaletteDialog& d = paletteState;
    // The two number fields see each message before the switch does; a zero result means the
    // message has been dealt with.
    if (!CapDlgNumberField(dialog, message, wParam, lParam, 1, 100, FALSE, 0, IDC_CAPPAL_COUNT, &d.count))
        return TRUE;
    if (!CapDlgNumberField(dialog, message, wParam, lParam, 1, 100, FALSE, 0, IDC_CAPPAL_EVERY, &d.every))
        return TRUE;
    switch (message) {
        case WM_INITDIALOG:
            CapWindowPlace(dialog, PLACE_CENTRE);
            CheckRadioButton(dialog, CAP_METHOD_AUTO, CAP_METHOD_MANUAL, d.method);
            // The interval applies only to timed sampling, so its field is disabled for the manual
            // method.
            EnableWindow(GetDlgItem(dialog, IDC_CAPPAL_EVERY), d.method == CAP_METHOD_AUTO);
            SetFocus(GetDlgItem(dialog, IDC_CAPPAL_COUNT));
            SendDlgItemMessage(dialog, IDC_CAPPAL_COUNT, EM_SETSEL, 0, MAKELPARAM(0, -1));
            // FALSE tells the dialog manager that the focus has been set here; TRUE would let it
            // move the focus to its default control.
            return FALSE;
        case WM_CTLCOLOR:
            return LightGray(wParam, lParam);
        case WM_COMMAND:
            switch (WORD(wParam)) {
                case IDOK:
                    EndDialog(dialog, 1);
                    return TRUE;
                case IDCANCEL:
                    EndDialog(dialog, 0);
                    return TRUE;
                case CAP_METHOD_AUTO:
                case CAP_METHOD_MANUAL:
                    // The radio buttons' control ids serve as the method values and are also
                    // written to the settings file, so renumbering them changes what saved
                    // settings mean.
                    d.method = WORD(wParam);
                    CheckRadioButton(dialog, CAP_METHOD_AUTO, CAP_METHOD_MANUAL, d.method);
                    EnableWindow(GetDlgItem(dialog, IDC_CAPPAL_EVERY), d.method == CAP_METHOD_AUTO);
                    return TRUE;
                default:
                    return FALSE;
            }
        default:
            return FALSE;
    }
}

// Returns 1 after OK. Cancel, or a dialog that could not be created, returns 0 and leaves both the
// caller's settings and the saved ones alone.
int16_t CapDlgPaletteSettings(CaptureSettings* settings) noexcept
{
    ShellState& s = Cap();
    PaletteDialog& d = paletteState;
    d.every = settings->frameRate;
    d.count = settings->seconds;
    d.method = settings->method;
    const int r = DialogBox(s.instance, "CAPTURE_PALETTE", s.frameWindow, CAPTUREPALETTEDLGPROC);
    if (r != 1) return 0;
    // In these settings frameRate holds the seconds between two samples and seconds holds the
    // number of frames to take; CapPaletteRun uses them that way.
    settings->frameRate = WORD(d.every);
    settings->seconds = WORD(d.count);
    settings->method = d.method;
    char text[16];
    wsprintf(text, "%d", int(d.every));
    WritePrivateProfileString(SECTION_CAPPAL, "FrameRate", text, SHELL_INI);
    wsprintf(text, "%d", int(d.method));
    // CapPaletteRun reads the key with this exact spelling, so the two must change together or the
    // saved method is no longer found.
    WritePrivateProfileString(SECTION_CAPPAL, "Mathod", text, SHELL_INI);
    wsprintf(text, "%d", int(d.count));
    WritePrivateProfileString(SECTION_CAPPAL, "Time", text, SHELL_INI);
    return 1;
}

// Serves both the timed and the manual progress dialog. It does no sampling itself: it only raises
// tick or stop, and the loop in CapPaletteRun acts on them.
BOOL CALLBACK AUTOPALDLGPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    CaptureEngineState& e = Eng();
    switch (message) {
        case WM_INITDIALOG:
            CapWindowPlace(dialog, PLACE_BOTTOM_LEFT);
            ShowWindow(GetDlgItem(dialog, 2), SW_HIDE);
            return TRUE;
        case WM_CTLCOLOR:
            return LightGray(wParam, lParam);
        case WM_TIMER:
            e.tick = 1;
            return TRUE;
        case WM_COMMAND:
            switch (WORD(wParam)) {
                case 1:
                    // The first click on button 1 swaps button 3 for button 2, which was hidden at
                    // the start. Either of them ends the run.
                    ShowWindow(GetDlgItem(dialog, 2), SW_SHOW);
                    ShowWindow(GetDlgItem(dialog, 3), SW_HIDE);
                    InvalidateRect(GetDlgItem(dialog, 2), nullptr, TRUE);
                    e.tick = 1;
                    return TRUE;
                case 2:
                case 3:
                    e.stop = 1;
                    return TRUE;
                // Sent by CapPaletteRun rather than by a control, with the frame number in lParam.
                case IDC_PROGRESS_TEXT: {
                    char format[32] = {}, text[48] = {};
                    LoadString(Cap().instance, IDS_FRAME_N, format, sizeof format);
                    // The built-in text is used if the string resource cannot be loaded. The
                    // resource has to contain exactly one integer conversion.
                    std::snprintf(text, sizeof text, format[0] ? format : "Frame %d", int(lParam));
                    SetDlgItemText(dialog, IDC_PROGRESS_TEXT, text);
                    return TRUE;
                }
                default:
                    return FALSE;
            }
        default:
            return FALSE;
    }
}

// ---------------------------------------------------------------------------
// The run

int16_t CapPaletteRun(FrameView* live) noexcept
{
    ShellState& s = Cap();
    CaptureEngineState& e = Eng();
    // The caller supplies both buffers: a palette with room for 256 entries and a map of 32768
    // bytes. The result is 0 on failure and 1 otherwise, which includes a cancelled or stopped
    // run.
    if (!live || !live->palette || !live->colorMap) {
        s.errorCode = CAPERR_NO_MEMORY;
        return 0;
    }
    // Sampling starts above the lower static slots. The count carries over from frame to frame, so
    // the colours of all frames collect in one palette.
    WORD c = SAMPLED_FIRST;
    CaptureSettings settings{};
    settings.frameRate = WORD(GetPrivateProfileInt(SECTION_CAPPAL, "FrameRate", 1, SHELL_INI));
    settings.method = WORD(GetPrivateProfileInt(SECTION_CAPPAL, "Mathod", CAP_METHOD_AUTO, SHELL_INI));
    settings.seconds = WORD(GetPrivateProfileInt(SECTION_CAPPAL, "Time", 3, SHELL_INI));
    // The settings file can hold anything, so values out of range fall back to the defaults before
    // the dialog shows them.
    if (settings.frameRate < 1 || settings.frameRate > 100) settings.frameRate = 1;
    if (settings.method != CAP_METHOD_AUTO && settings.method != CAP_METHOD_MANUAL) settings.method = CAP_METHOD_AUTO;
    if (settings.seconds < 1 || settings.seconds > 100) settings.seconds = 3;
    if (!CapDlgPaletteSettings(&settings)) return 1;

    const WORD w = WORD(live->header.biWidth);
    // A negative height marks a top-down bitmap; only the number of rows matters here.
    const WORD h = WORD(live->header.biHeight < 0 ? -live->header.biHeight : live->header.biHeight);
    const HLOCAL local = LocalAlloc(LMEM_MOVEABLE | LMEM_ZEROINIT, SAMPLE_HEADER_BYTES);
    auto* header = local ? static_cast<BITMAPINFOHEADER*>(LocalLock(local)) : nullptr;
    if (!header) {
        if (local) LocalFree(local);
        s.errorCode = CAPERR_LOCAL_MEMORY;
        return 0;
    }
    header->biSize = sizeof(BITMAPINFOHEADER);
    header->biWidth = w;
    header->biHeight = h;
    header->biPlanes = 1;
    header->biBitCount = 16;
    header->biCompression = BI_RGB;
    // The stride must be computed as in CapPalSampleFrame, which reads this buffer: 320 by 240
    // takes 640 * 240 = 153600 bytes.
    header->biSizeImage = (DWORD(w) * 2 + 3) / 4 * 4 * h;
    const HGLOBAL frameBlock = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, header->biSizeImage + 10);
    BYTE* frame = frameBlock ? static_cast<BYTE*>(GlobalLock(frameBlock)) : nullptr;
    if (!frame) {
        if (frameBlock) GlobalFree(frameBlock);
        LocalUnlock(local);
        LocalFree(local);
        s.errorCode = CAPERR_NO_MEMORY;
        return 0;
    }

    const bool manual = settings.method == CAP_METHOD_MANUAL;
    CapMenuSetState(MENUSTATE_CAPTURE_STARTED, &s.captureMovie);
    e.progressDialog = CreateDialog(s.instance, manual ? "MANU_PAL" : "AUTO_PAL", HWND{}, AUTOPALDLGPROC);
    // The interval is in seconds and the timer wants milliseconds, so 2 becomes 2000. The manual
    // dialog gets no timer and advances by clicks.
    if (!manual && e.progressDialog) SetTimer(e.progressDialog, TIMER_PALETTE, UINT(settings.frameRate) * 1000, nullptr);
    e.tick = e.stop = 0;
    // The loop below pumps messages, so the main window is disabled to keep the user from starting
    // another command in the middle of a run.
    if (s.frameWindow) EnableWindow(s.frameWindow, FALSE);
    bool sampled = false;
    for (WORD i = 0; i < settings.seconds && e.progressDialog; ++i) {
        // The manual dialog shows how many frames have been taken, starting at 0; the timed one
        // shows the number of the frame being waited for, starting at 1.
        SendMessage(e.progressDialog, WM_COMMAND, IDC_PROGRESS_TEXT, LPARAM(manual ? i : i + 1));
        while (!e.stop && !e.tick) CapPumpMessages();
        // Uses up one tick per frame, so the next pass waits for a new timer message or click.
        e.tick = 0;
        if (e.stop) break;
        sampled = true;
        if (s.frameWindow) SendMessage(s.frameWindow, WM_TIMER, TIMER_PREVIEW, 0);
        if (manual) CapCursorWait();
        // The driver is switched to 16-bit RGB just for this grab and gets the movie's format back
        // below, so the preview between samples runs in its usual format.
        Format(VIDEO_CONFIGURE_SET, header);
        VIDEOHDR grab{};
        grab.lpData = frame;
        grab.dwBufferLength = header->biSizeImage;
        // The driver may not have a frame ready at once, so the request is repeated up to 100
        // times until it succeeds.
        for (WORD k = 0; k < GRAB_TRIES; ++k)
            if (CapDrvSend(s.videoIn, DVM_FRAME, PtrToLParam(&grab), sizeof grab) == DV_ERR_OK) break;
        CapPalSampleFrame(frame, &c, w, h, live->palette);
        // A copy, so that setting biSize does not alter the movie record.
        BITMAPINFOHEADER back = s.captureMovie.Format();
        back.biSize = sizeof(BITMAPINFOHEADER);
        Format(VIDEO_CONFIGURE_SET, &back);
        if (manual) CapCursorArrow();
    }
    // Enabled again before the dialog is destroyed; otherwise Windows could not activate this
    // window and might bring another program to the front.
    if (s.frameWindow) EnableWindow(s.frameWindow, TRUE);
    if (e.progressDialog) {
        if (!manual) KillTimer(e.progressDialog, TIMER_PALETTE);
        DestroyWindow(e.progressDialog);
    }
    e.progressDialog = HWND{};
    e.stop = 0;
    GlobalUnlock(frameBlock);
    GlobalFree(frameBlock);
    LocalUnlock(local);
    LocalFree(local);

    // A run stopped before its first frame leaves the palette, the map and the driver as they
    // were.
    if (sampled) {
        CapCursorWait();
        std::memset(live->colorMap, 0, RGB555_COUNT);
        // Built once after the last frame, because each added or replaced colour can change which
        // entry is nearest.
        BuildPaletteMapTable(live->colorMap, live->palette);
        VIDEOCONFIGPARMS parms{nullptr, live->palette, CAPDRV_PALETTE_BYTES, live->colorMap, CAPDRV_RGB555_BYTES};
        CapDrvSend(s.videoIn, DVM_PALETTERGB555, LPARAM(VIDEO_CONFIGURE_SET), PtrToLParam(&parms));
        CapLiveSetFormat(live, nullptr);
        CapCursorArrow();
    }
    CapMenuSetState(MENUSTATE_CAPTURE_FINISHED, &s.captureMovie);
    if (s.frameWindow) {
        // Posted rather than sent, so the preview is refreshed from the message loop after this
        // function has returned.
        PostMessage(s.frameWindow, WM_TIMER, TIMER_PREVIEW, 0);
        SetFocus(s.frameWindow);
    }
    return 1;
}

}  // namespace filmgrab
