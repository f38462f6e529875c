// ChooseColor: the Color dialog with its 48 basic and 16 custom colours, and the
// hue, saturation and luminosity fields of its full form.
#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "commdlg_internal.h"
#include "gdi/gdi.h"

namespace commdlg {
namespace {

// Runs the colour dialog from a ColorDialog that lives on ChooseColor's stack for as long as the
// modal call lasts. ColorDlgProc files that state under the window handle at WM_INITDIALOG, and
// later messages look it up there, pass the hook first and then go to painting, mouse or command
// handling. Each change of colour updates the RGB value and its hue, saturation and luminosity
// together, then invalidates the window so that Paint redraws from the state. The caller's
// structure receives the colour and the custom colours only on OK.
constexpr int16_t BASIC_COLUMNS = 8, BASIC_ROWS = 6, CUSTOM_ROWS = 2;
constexpr WORD HLS_MAX = 240;        // hue 0-239, saturation and luminosity 0-240
constexpr WORD RGB_MAX = 255;
constexpr WORD HUE_UNDEFINED = 160;  // the hue shown for greys

constexpr COLORREF BASIC_COLORS[BASIC_ROWS * BASIC_COLUMNS] = {
    RGB(255, 128, 128), RGB(255, 255, 128), RGB(128, 255, 128), RGB(0, 255, 128),
    RGB(128, 255, 255), RGB(0, 128, 255),   RGB(255, 128, 192), RGB(255, 128, 255),
    RGB(255, 0, 0),     RGB(255, 255, 0),   RGB(128, 255, 0),   RGB(0, 255, 64),
    RGB(0, 255, 255),   RGB(0, 128, 192),   RGB(128, 128, 192), RGB(255, 0, 255),
    RGB(128, 64, 64),   RGB(255, 128, 64),  RGB(0, 255, 0),     RGB(0, 128, 128),
    RGB(0, 64, 128),    RGB(128, 128, 255), RGB(128, 0, 64),    RGB(255, 0, 128),
    RGB(128, 0, 0),     RGB(255, 128, 0),   RGB(0, 128, 0),     RGB(0, 128, 64),
    RGB(0, 0, 255),     RGB(0, 0, 160),     RGB(128, 0, 128),   RGB(128, 0, 255),
    RGB(64, 0, 0),      RGB(128, 64, 0),    RGB(0, 64, 0),      RGB(0, 64, 64),
    RGB(0, 0, 128),     RGB(0, 0, 64),      RGB(64, 0, 64),     RGB(64, 0, 128),
    RGB(0, 0, 0),       RGB(128, 128, 0),   RGB(128, 128, 64),  RGB(128, 128, 128),
    RGB(64, 128, 128),  RGB(192, 192, 192), RGB(64, 0, 64),     RGB(255, 255, 255),
};

// The controls of the full form, hidden while the dialog is small.
constexpr int16_t FULL_CONTROLS[] = {COLORDLG_SPECTRUM, COLORDLG_LUMBAR, COLORDLG_SAMPLE, COLORDLG_HUE,
                                     COLORDLG_SAT, COLORDLG_LUM, COLORDLG_RED, COLORDLG_GREEN,
                                     COLORDLG_BLUE, COLORDLG_ADD};

// The color field and the hue, sat and lum fields describe the same colour and must change
// together. The custom array is a working copy, which is why Cancel can drop its changes.
struct ColorDialog {
    CHOOSECOLOR* cc = nullptr;
    HWND dialog{};
    COLORREF color = 0;
    COLORREF custom[CUSTOM_COLOR_COUNT] = {};
    // Index into BASIC_COLORS, or -1 when no basic swatch is marked; only then does the custom
    // field show its mark.
    int16_t basicSel = -1;
    // The marked custom swatch, and also the slot that the next Add overwrites.
    int16_t customSel = 0;
    WORD hue = HUE_UNDEFINED, sat = 0, lum = 0;
    bool full = false;
    bool updating = false;   // the dialog itself is setting the edits
    int16_t dragging = 0;    // the field a held button drags in, or 0
    bool hooked = false;     // the hook has had WM_INITDIALOG and sees what follows
};

// Maps a dialog's handle to its state without owning it. The entry has to go at WM_NCDESTROY,
// because the state ends with ChooseColor's call.
std::unordered_map<WORD, ColorDialog*>& Running() noexcept
{
    static std::unordered_map<WORD, ColorDialog*> running;
    return running;
}

// ---- Colour spaces --------------------------------------------------------------

WORD HueToValue(int n1, int n2, int hue) noexcept
{
    // Callers pass a hue shifted by a third of the circle either way, so it may be negative or too
    // large: -80 becomes 160.
    hue = (hue % HLS_MAX + HLS_MAX) % HLS_MAX;
    int v;
    // The value climbs from n1 to n2 over hues 0 to 39, stays at n2 up to 119, falls back until
    // 159 and is n1 from there. With 0 and 240, hue 20 gives (4800 + 20) / 40 = 120.
    if (hue < HLS_MAX / 6) v = n1 + ((n2 - n1) * hue + HLS_MAX / 12) / (HLS_MAX / 6);
    else if (hue < HLS_MAX / 2) v = n2;
    else if (hue < HLS_MAX * 2 / 3) v = n1 + ((n2 - n1) * (HLS_MAX * 2 / 3 - hue) + HLS_MAX / 12) / (HLS_MAX / 6);
    else v = n1;
    return WORD(v);
}

COLORREF HlsToRgb(WORD hue, WORD lum, WORD sat) noexcept
{
    // Without saturation the hue has no effect. The division truncates, so luminosity 120 gives
    // grey 127.
    if (sat == 0) {
        const BYTE g = BYTE(lum * RGB_MAX / HLS_MAX);
        return RGB(g, g, g);
    }
    // m2 is the highest channel value and m1 the lowest, on the 0 to 240 scale. Pure red, with
    // luminosity 120 and saturation 240, gives m2 = 240 and m1 = 0.
    const int m2 = lum <= HLS_MAX / 2 ? (lum * (HLS_MAX + sat) + HLS_MAX / 2) / HLS_MAX
                                      : lum + sat - (lum * sat + HLS_MAX / 2) / HLS_MAX;
    const int m1 = 2 * lum - m2;
    auto channel = [&](int h) {
        return BYTE((HueToValue(m1, m2, h) * RGB_MAX + HLS_MAX / 2) / HLS_MAX);
    };
    // Red reads the curve a third of the circle ahead and blue a third behind. For hue 0 they read
    // at 80, 0 and -80, which gives 255, 0 and 0.
    return RGB(channel(hue + HLS_MAX / 3), channel(hue), channel(hue - HLS_MAX / 3));
}

void RgbToHls(COLORREF c, WORD& hue, WORD& lum, WORD& sat) noexcept
{
    const int r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
    const int hi = std::max({r, g, b}), lo = std::min({r, g, b});
    // The mean of the highest and lowest channel, rounded to the 240 scale: pure red gives (255 *
    // 240 + 255) / 510 = 120.
    lum = WORD(((hi + lo) * HLS_MAX + RGB_MAX) / (2 * RGB_MAX));
    // Greys must leave here, since the span is a divisor below, and for black and white so would
    // be a zero sum or its complement.
    if (hi == lo) {
        sat = 0;
        hue = HUE_UNDEFINED;
        return;
    }
    const int sum = hi + lo, span = hi - lo;
    sat = WORD(lum <= HLS_MAX / 2 ? (span * HLS_MAX + sum / 2) / sum
                                  : (span * HLS_MAX + (2 * RGB_MAX - sum) / 2) / (2 * RGB_MAX - sum));
    // Each value is the channel's distance from the highest one, in fortieths of the span, so the
    // highest channel gets 0.
    const int rd = ((hi - r) * (HLS_MAX / 6) + span / 2) / span;
    const int gd = ((hi - g) * (HLS_MAX / 6) + span / 2) / span;
    const int bd = ((hi - b) * (HLS_MAX / 6) + span / 2) / span;
    // The highest channel picks the base, 0 for red, 80 for green and 160 for blue, with ties
    // going to red first. Yellow has distances 0, 0 and 40 and gives hue 40; magenta gives -40,
    // which the next line wraps to 200.
    int h = r == hi ? bd - gd : g == hi ? HLS_MAX / 3 + rd - bd : HLS_MAX * 2 / 3 + gd - rd;
    h = (h % HLS_MAX + HLS_MAX) % HLS_MAX;
    hue = WORD(h);
}

// ---- Geometry --------------------------------------------------------------------

RECT FieldRect(const ColorDialog& d, int16_t id) noexcept
{
    RECT r{};
    const HWND frame = GetDlgItem(d.dialog, id);
    // A template without this control gives an empty rectangle, which no point hits.
    if (!frame) return r;
    GetWindowRect(frame, &r);
    POINT a{r.left, r.top}, b{r.right, r.bottom};
    ScreenToClient(d.dialog, &a);
    ScreenToClient(d.dialog, &b);
    return RECT{a.x, a.y, b.x, b.y};
}

RECT SwatchRect(const RECT& field, int16_t rows, int16_t index) noexcept
{
    // Whole pixels only: what the division leaves over stays unused at the right and bottom edges.
    const int16_t w = int16_t((field.right - field.left) / BASIC_COLUMNS);
    const int16_t h = int16_t((field.bottom - field.top) / rows);
    const int16_t x = int16_t(field.left + (index % BASIC_COLUMNS) * w);
    const int16_t y = int16_t(field.top + (index / BASIC_COLUMNS) * h);
    return RECT{x, y, int16_t(x + w), int16_t(y + h)};
}

int16_t SwatchAt(const RECT& field, int16_t rows, POINT p) noexcept
{
    if (!PtInRect(&field, p)) return -1;
    // The minimum of 1 keeps a very small field from causing a division by zero.
    const int16_t w = int16_t(std::max(1, (field.right - field.left) / BASIC_COLUMNS));
    const int16_t h = int16_t(std::max(1, (field.bottom - field.top) / rows));
    const int16_t col = int16_t((p.x - field.left) / w), row = int16_t((p.y - field.top) / h);
    // Points in the leftover strip belong to no swatch: a field 100 wide has cells of 12, so x
    // offsets 96 to 99 give column 8 and return -1.
    return col < BASIC_COLUMNS && row < rows ? int16_t(row * BASIC_COLUMNS + col) : int16_t(-1);
}

// The lum bar's field takes its marker's room to the right as well.
RECT LumHitRect(const ColorDialog& d) noexcept
{
    RECT r = FieldRect(d, COLORDLG_LUMBAR);
    // The 10 pixels match the width of the marker strip that PaintLumBar clears.
    r.right = int16_t(r.right + 10);
    return r;
}

// ---- Painting ----------------------------------------------------------------------

void FillColor(HDC dc, const RECT& r, COLORREF color) noexcept
{
    const HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

void Sunken(HDC dc, RECT r) noexcept
{
    FillColor(dc, RECT{r.left, r.top, r.right, int16_t(r.top + 1)}, RGB(128, 128, 128));
    FillColor(dc, RECT{r.left, r.top, int16_t(r.left + 1), r.bottom}, RGB(128, 128, 128));
    // The white edges come after the grey ones and so own the top right and bottom left corners.
    FillColor(dc, RECT{r.left, int16_t(r.bottom - 1), r.right, r.bottom}, RGB(255, 255, 255));
    FillColor(dc, RECT{int16_t(r.right - 1), r.top, r.right, r.bottom}, RGB(255, 255, 255));
}

void PaintSwatches(HDC dc, const ColorDialog& d, int16_t fieldId, int16_t rows, const COLORREF* colors,
                   int16_t selected) noexcept
{
    const RECT field = FieldRect(d, fieldId);
    // The colors array must hold an entry for each cell, that is rows times 8.
    for (int16_t i = 0; i < rows * BASIC_COLUMNS; ++i) {
        RECT cell = SwatchRect(field, rows, i);
        RECT swatch = cell;
        InflateRect(&swatch, -3, -3);
        Sunken(dc, swatch);
        InflateRect(&swatch, -1, -1);
        FillColor(dc, swatch, colors[i]);
        // The mark is drawn one pixel inside the cell, clear of the swatch, which starts three
        // pixels in. A selected value of -1 matches no cell.
        if (i == selected) {
            InflateRect(&cell, -1, -1);
            const HBRUSH black = HBRUSH(GetStockObject(BLACK_BRUSH));
            FrameRect(dc, &cell, black);
        }
    }
}

void PaintSpectrum(HDC dc, const ColorDialog& d) noexcept
{
    const RECT field = FieldRect(d, COLORDLG_SPECTRUM);
    // The bitmap fills the field inside its one-pixel sunken edge.
    const int16_t w = int16_t(field.right - field.left - 2), h = int16_t(field.bottom - field.top - 2);
    if (w <= 0 || h <= 0) return;
    // DIB rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes and are stored in 16.
    const DWORD stride = DWORD((w * 3 + 3) & ~3);
    // One block holds the header and the pixels. A 24-bit bitmap needs no colour table, so the
    // pixels follow the header directly.
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, DWORD(sizeof(BITMAPINFOHEADER)) + stride * DWORD(h));
    BYTE* p = block ? static_cast<BYTE*>(GlobalLock(block)) : nullptr;
    // If memory runs out only the colours are missing; the edge and the cross hair are still
    // drawn.
    if (p) {
        auto* info = reinterpret_cast<BITMAPINFO*>(p);
        info->bmiHeader = BITMAPINFOHEADER{};
        info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info->bmiHeader.biWidth = w;
        info->bmiHeader.biHeight = h;
        info->bmiHeader.biPlanes = 1;
        info->bmiHeader.biBitCount = 24;
        BYTE* bits = p + sizeof(BITMAPINFOHEADER);
        for (int16_t y = 0; y < h; ++y) {   // bottom-up: row 0 is the lowest saturation
            const WORD sat = WORD(y * HLS_MAX / std::max(1, h - 1));
            BYTE* row = bits + DWORD(y) * stride;
            for (int16_t x = 0; x < w; ++x) {
                // Luminosity is held at 120, so the picture depends on hue and saturation alone
                // and does not change with the current colour.
                const COLORREF c = HlsToRgb(WORD(x * (HLS_MAX - 1) / std::max(1, w - 1)), HLS_MAX / 2, sat);
                // 24-bit DIB pixels are stored blue, green, red.
                row[3 * x] = GetBValue(c);
                row[3 * x + 1] = GetGValue(c);
                row[3 * x + 2] = GetRValue(c);
            }
        }
        SetDIBitsToDevice(dc, int16_t(field.left + 1), int16_t(field.top + 1), w, h, 0, 0, 0, UINT(h), bits,
                          info, DIB_RGB_COLORS);
    }
    if (p) GlobalUnlock(block);
    if (block) GlobalFree(block);
    Sunken(dc, field);
    // The cross hair at the colour's hue and saturation.
    const int16_t cx = int16_t(field.left + 1 + d.hue * (w - 1) / (HLS_MAX - 1));
    // Saturation 240 lies at the top, in line with the bottom-up bitmap and with the way PickAt
    // reads a click.
    const int16_t cy = int16_t(field.top + 1 + (HLS_MAX - d.sat) * (h - 1) / HLS_MAX);
    const HGDIOBJ old = SelectObject(dc, GetStockObject(BLACK_PEN));
    // LineTo leaves out its end point, so each arm is four pixels long, from 3 to 6 pixels away
    // from the centre on every side.
    MoveTo(dc, int16_t(cx - 6), cy);
    LineTo(dc, int16_t(cx - 2), cy);
    MoveTo(dc, int16_t(cx + 3), cy);
    LineTo(dc, int16_t(cx + 7), cy);
    MoveTo(dc, cx, int16_t(cy - 6));
    LineTo(dc, cx, int16_t(cy - 2));
    MoveTo(dc, cx, int16_t(cy + 3));
    LineTo(dc, cx, int16_t(cy + 7));
    SelectObject(dc, old);
}

void PaintLumBar(HDC dc, const ColorDialog& d) noexcept
{
    const RECT field = FieldRect(d, COLORDLG_LUMBAR);
    const int16_t h = int16_t(field.bottom - field.top - 2);
    for (int16_t y = 0; y < h; ++y) {
        const WORD lum = WORD((h - 1 - y) * HLS_MAX / std::max(1, h - 1));
        FillColor(dc, RECT{int16_t(field.left + 1), int16_t(field.top + 1 + y), int16_t(field.right - 1),
                           int16_t(field.top + 2 + y)},
                  HlsToRgb(d.hue, lum, d.sat));
    }
    Sunken(dc, field);
    // The marker beside the bar, cleared first.
    RECT marker{field.right, int16_t(field.top - 4), int16_t(field.right + 10), int16_t(field.bottom + 4)};
    // Asks for the dialog's background through its own window procedure, so a hook can supply the
    // brush. The strip must be refilled because most repaints are requested without erasing, and
    // the old arrow would remain.
    HBRUSH brush = HBRUSH(WORD(SendMessage(d.dialog, WM_CTLCOLOR, WPARAM(dc), MAKELPARAM(WORD(d.dialog), CTLCOLOR_DLG))));
    if (!brush) brush = UserSysColorBrush(COLOR_WINDOW);
    FillRect(dc, &marker, brush);
    const int16_t y = int16_t(field.top + 1 + (HLS_MAX - d.lum) * (h - 1) / HLS_MAX);
    // The tip points left at the bar. Its 4 pixels above and below stay within the extra height of
    // the cleared strip.
    const POINT arrow[] = {{int16_t(field.right + 1), y}, {int16_t(field.right + 7), int16_t(y - 4)},
                           {int16_t(field.right + 7), int16_t(y + 4)}};
    const HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(BLACK_BRUSH));
    Polygon(dc, arrow, 3);
    SelectObject(dc, oldBrush);
}

void Paint(ColorDialog& d) noexcept
{
    PAINTSTRUCT ps;
    const HDC dc = BeginPaint(d.dialog, &ps);
    PaintSwatches(dc, d, COLORDLG_BASIC, BASIC_ROWS, BASIC_COLORS, d.basicSel);
    PaintSwatches(dc, d, COLORDLG_CUSTOM, CUSTOM_ROWS, d.custom, d.basicSel < 0 ? d.customSel : int16_t(-1));
    if (d.full) {
        PaintSpectrum(dc, d);
        PaintLumBar(dc, d);
        RECT sample = FieldRect(d, COLORDLG_SAMPLE);
        Sunken(dc, sample);
        InflateRect(&sample, -1, -1);
        FillColor(dc, sample, d.color);
    }
    EndPaint(d.dialog, &ps);
}

// ---- State -----------------------------------------------------------------------------

void ShowValues(ColorDialog& d) noexcept
{
    // Setting an edit's text sends EN_CHANGE back to this dialog, and the flag makes EditChanged
    // ignore it. Without it each field would be read back as if typed and change the colour.
    d.updating = true;
    SetDlgItemInt(d.dialog, COLORDLG_HUE, d.hue, FALSE);
    SetDlgItemInt(d.dialog, COLORDLG_SAT, d.sat, FALSE);
    SetDlgItemInt(d.dialog, COLORDLG_LUM, d.lum, FALSE);
    SetDlgItemInt(d.dialog, COLORDLG_RED, GetRValue(d.color), FALSE);
    SetDlgItemInt(d.dialog, COLORDLG_GREEN, GetGValue(d.color), FALSE);
    SetDlgItemInt(d.dialog, COLORDLG_BLUE, GetBValue(d.color), FALSE);
    d.updating = false;
    InvalidateRect(d.dialog, nullptr, FALSE);
}

void SetColor(ColorDialog& d, COLORREF color) noexcept
{
    // Dropping the high byte lets the value be compared directly with the BASIC_COLORS entries.
    d.color = color & 0x00FFFFFF;
    // The swatch marks are left alone here, so callers set basicSel after this call.
    RgbToHls(d.color, d.hue, d.lum, d.sat);
    ShowValues(d);
}

void SetHls(ColorDialog& d, WORD hue, WORD lum, WORD sat) noexcept
{
    // Too large a hue is cut to 239, not wrapped to 0. The given values are kept instead of being
    // derived again from the RGB, so a hue survives saturation 0.
    d.hue = std::min<WORD>(hue, HLS_MAX - 1);
    d.lum = std::min<WORD>(lum, HLS_MAX);
    d.sat = std::min<WORD>(sat, HLS_MAX);
    d.color = HlsToRgb(d.hue, d.lum, d.sat);
    d.basicSel = -1;
    ShowValues(d);
}

void SetFull(ColorDialog& d, bool full) noexcept
{
    d.full = full;
    for (const int16_t id : FULL_CONTROLS)
        // The colour fields stay hidden: the dialog paints them itself.
        if (const HWND c = GetDlgItem(d.dialog, id); c && id != COLORDLG_SPECTRUM && id != COLORDLG_LUMBAR &&
                                                     id != COLORDLG_SAMPLE)
            ShowWindow(c, full ? SW_SHOW : SW_HIDE);
    // Labels share the id -1 and can't be fetched by it, so the children are walked and those at
    // or right of the spectrum's left edge count as part of the full form.
    for (HWND c = GetWindow(d.dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        if (GetDlgCtrlID(c) == -1) {
            RECT r;
            GetWindowRect(c, &r);
            POINT p{r.left, r.top};
            ScreenToClient(d.dialog, &p);
            if (p.x >= FieldRect(d, COLORDLG_SPECTRUM).left) ShowWindow(c, full ? SW_SHOW : SW_HIDE);
        }
    // The small form ends a little right of the swatches.
    RECT window, client;
    GetWindowRect(d.dialog, &window);
    GetClientRect(d.dialog, &client);
    // The width of the window's borders, needed because SetWindowPos takes the outer size.
    const int16_t frame = int16_t((window.right - window.left) - client.right);
    const RECT basic = FieldRect(d, COLORDLG_BASIC);
    const RECT lum = FieldRect(d, COLORDLG_LUMBAR);
    // The small form repeats the left margin on the right: swatches from 6 to 150 give a client
    // width of 156.
    const int16_t width = full ? int16_t(lum.right + 14) : int16_t(basic.right + basic.left);
    SetWindowPos(d.dialog, HWND{}, 0, 0, int16_t(width + frame), int16_t(window.bottom - window.top),
                 SWP_NOMOVE | SWP_NOZORDER);
    if (const HWND define = GetDlgItem(d.dialog, COLORDLG_DEFINE))
        EnableWindow(define, !full && !(d.cc->Flags & CC_PREVENTFULLOPEN));
    // The background is erased as well, since the layout itself has changed.
    InvalidateRect(d.dialog, nullptr, TRUE);
}

void EditChanged(ColorDialog& d, int16_t id) noexcept
{
    if (d.updating) return;
    BOOL ok = FALSE;
    const UINT value = GetDlgItemInt(d.dialog, id, &ok, FALSE);
    // An empty field has no number, so the colour stays as it was while the user clears and
    // retypes.
    if (!ok) return;
    if (id == COLORDLG_HUE || id == COLORDLG_SAT || id == COLORDLG_LUM) {
        // Only the edited value is replaced. The edits are limited to three characters, so the
        // number fits a WORD.
        WORD hue = d.hue, sat = d.sat, lum = d.lum;
        (id == COLORDLG_HUE ? hue : id == COLORDLG_SAT ? sat : lum) = WORD(value);
        d.updating = true;   // the edit being typed in keeps its text
        // The limits are those of SetHls, which can't be used here because it rewrites all six
        // edits. Typing 300 as hue leaves 300 on show while 239 is stored.
        d.hue = std::min<WORD>(hue, HLS_MAX - 1);
        d.sat = std::min<WORD>(sat, HLS_MAX);
        d.lum = std::min<WORD>(lum, HLS_MAX);
        d.color = HlsToRgb(d.hue, d.lum, d.sat);
        SetDlgItemInt(d.dialog, COLORDLG_RED, GetRValue(d.color), FALSE);
        SetDlgItemInt(d.dialog, COLORDLG_GREEN, GetGValue(d.color), FALSE);
        SetDlgItemInt(d.dialog, COLORDLG_BLUE, GetBValue(d.color), FALSE);
        d.updating = false;
    } else {
        BYTE r = GetRValue(d.color), g = GetGValue(d.color), b = GetBValue(d.color);
        (id == COLORDLG_RED ? r : id == COLORDLG_GREEN ? g : b) = BYTE(std::min<UINT>(value, RGB_MAX));
        // The typed RGB value is kept exactly and the other three values follow from it, as the
        // conversion back would not always give the same bytes.
        d.color = RGB(r, g, b);
        RgbToHls(d.color, d.hue, d.lum, d.sat);
        d.updating = true;
        SetDlgItemInt(d.dialog, COLORDLG_HUE, d.hue, FALSE);
        SetDlgItemInt(d.dialog, COLORDLG_SAT, d.sat, FALSE);
        SetDlgItemInt(d.dialog, COLORDLG_LUM, d.lum, FALSE);
        d.updating = false;
    }
    d.basicSel = -1;
    InvalidateRect(d.dialog, nullptr, FALSE);
}

void PickAt(ColorDialog& d, POINT p, bool press) noexcept
{
    const RECT spectrum = FieldRect(d, COLORDLG_SPECTRUM);
    const RECT lumBar = LumHitRect(d);
    if (press) {
        // A press starts afresh, while a mouse move comes in with press false and goes on with the
        // field chosen at the press.
        d.dragging = 0;
        const int16_t basic = SwatchAt(FieldRect(d, COLORDLG_BASIC), BASIC_ROWS, p);
        if (basic >= 0) {
            SetColor(d, BASIC_COLORS[basic]);
            // Set after SetColor, which does not touch the mark.
            d.basicSel = basic;
            return;
        }
        const int16_t custom = SwatchAt(FieldRect(d, COLORDLG_CUSTOM), CUSTOM_ROWS, p);
        if (custom >= 0) {
            d.customSel = custom;
            SetColor(d, d.custom[custom]);
            d.basicSel = -1;
            return;
        }
        // In the small form the spectrum and the luminosity bar are not painted, so they must not
        // react either.
        if (!d.full) return;
        if (PtInRect(&spectrum, p)) d.dragging = COLORDLG_SPECTRUM;
        else if (PtInRect(&lumBar, p)) d.dragging = COLORDLG_LUMBAR;
        // With the capture the dialog still gets the moves when the pointer leaves the window,
        // until the button is released.
        if (d.dragging) SetCapture(d.dialog);
    }
    if (d.dragging == COLORDLG_SPECTRUM) {
        // The last inner column is at width - 3, so the ends give exactly hue 0 and 239. Positions
        // outside are clamped to the nearest edge.
        const int w = std::max(1, spectrum.right - spectrum.left - 3), h = std::max(1, spectrum.bottom - spectrum.top - 3);
        const int x = std::clamp(p.x - spectrum.left - 1, 0, w), y = std::clamp(p.y - spectrum.top - 1, 0, h);
        SetHls(d, WORD(x * (HLS_MAX - 1) / w), d.lum, WORD(HLS_MAX - y * HLS_MAX / h));
    } else if (d.dragging == COLORDLG_LUMBAR) {
        // The same mapping in one direction: the top gives luminosity 240, the bottom 0, and hue
        // and saturation stay.
        const int h = std::max(1, lumBar.bottom - lumBar.top - 3);
        const int y = std::clamp(p.y - lumBar.top - 1, 0, h);
        SetHls(d, d.hue, WORD(HLS_MAX - y * HLS_MAX / h), d.sat);
    }
}

void OnCommand(ColorDialog& d, WPARAM id, WORD code) noexcept
{
    switch (int16_t(id)) {
    case IDOK:
        // Only this branch writes to the caller's structure; the custom colours go back only if an
        // array was given.
        d.cc->rgbResult = d.color;
        if (d.cc->lpCustColors) std::memcpy(d.cc->lpCustColors, d.custom, sizeof d.custom);
        EndDialog(d.dialog, 1);
        return;
    case IDCANCEL:
        EndDialog(d.dialog, 0);
        return;
    case IDABORT:
        EndDialog(d.dialog, 0);
        return;
    case COLORDLG_DEFINE:
        if (code == BN_CLICKED && !(d.cc->Flags & CC_PREVENTFULLOPEN)) SetFull(d, true);
        return;
    case COLORDLG_ADD:
        if (code != BN_CLICKED) return;
        d.custom[d.customSel] = d.color;
        // The next Add goes to the following slot and returns to the first after the last.
        d.customSel = int16_t((d.customSel + 1) % CUSTOM_COLOR_COUNT);
        InvalidateRect(d.dialog, nullptr, FALSE);
        return;
    case COLORDLG_HUE:
    case COLORDLG_SAT:
    case COLORDLG_LUM:
    case COLORDLG_RED:
    case COLORDLG_GREEN:
    case COLORDLG_BLUE:
        if (code == EN_CHANGE) EditChanged(d, int16_t(id));
        return;
    default:
        return;
    }
}

UINT CallHook(ColorDialog& d, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    // The hook sees nothing before OnInitDialog sets hooked. A result of 0 means that the dialog
    // handles the message itself.
    if (!d.hooked || !(d.cc->Flags & CC_ENABLEHOOK) || !d.cc->lpfnHook) return 0;
    return d.cc->lpfnHook(d.dialog, message, wParam, lParam);
}

BOOL OnInitDialog(ColorDialog& d, WPARAM wParam) noexcept
{
    CHOOSECOLOR& cc = *d.cc;
    // The caller's colours are copied in; without an array the custom swatches start out black.
    if (cc.lpCustColors) std::memcpy(d.custom, cc.lpCustColors, sizeof d.custom);
    for (const int16_t id : {COLORDLG_HUE, COLORDLG_SAT, COLORDLG_LUM, COLORDLG_RED, COLORDLG_GREEN, COLORDLG_BLUE})
        SendDlgItemMessage(d.dialog, id, EM_LIMITTEXT, 3, 0);
    SetColor(d, (cc.Flags & CC_RGBINIT) ? cc.rgbResult : RGB(0, 0, 0));
    // This must follow SetColor, as it compares the masked colour. The first match wins: RGB(64,
    // 0, 64) is in the table at 38 and 46, and 38 is marked.
    for (int16_t i = 0; i < BASIC_ROWS * BASIC_COLUMNS; ++i)
        if (BASIC_COLORS[i] == d.color) {
            d.basicSel = i;
            break;
        }
    if (!(cc.Flags & CC_SHOWHELP))
        if (const HWND help = GetDlgItem(d.dialog, COLORDLG_HELP)) ShowWindow(help, SW_HIDE);
    // Called for the small form too, since it is what hides the extra controls and narrows the
    // window. CC_PREVENTFULLOPEN outweighs CC_FULLOPEN.
    SetFull(d, (cc.Flags & CC_FULLOPEN) && !(cc.Flags & CC_PREVENTFULLOPEN));
    // Must be set before the call below, or CallHook would swallow WM_INITDIALOG. The hook gets
    // the caller's CHOOSECOLOR as lParam, not the internal state.
    d.hooked = true;
    if ((cc.Flags & CC_ENABLEHOOK) && cc.lpfnHook) return BOOL(CallHook(d, WM_INITDIALOG, wParam, PtrToLParam(d.cc)));
    return TRUE;
}

BOOL ColorDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    if (message == WM_INITDIALOG) {
        ColorDialog* d = LParamToPtr<ColorDialog>(lParam);
        if (!d) return TRUE;
        d->dialog = dialog;
        // Registered before OnInitDialog, so that the messages its control updates send back
        // already find their state.
        Running()[WORD(dialog)] = d;
        return OnInitDialog(*d, wParam);
    }
    const auto it = Running().find(WORD(dialog));
    // Messages that arrive before WM_INITDIALOG have no state yet and get the default handling.
    if (it == Running().end()) return FALSE;
    ColorDialog& d = *it->second;
    if (message == WM_NCDESTROY) {
        // The hook gets this last message while the state is still registered.
        CallHook(d, message, wParam, lParam);
        Running().erase(it);
        return FALSE;
    }
    // A nonzero answer from the hook replaces the dialog's own handling, painting included.
    if (const UINT hooked = CallHook(d, message, wParam, lParam)) return BOOL(hooked);
    switch (message) {
    case WM_PAINT:
        Paint(d);
        return TRUE;
    case WM_LBUTTONDOWN:
        PickAt(d, POINT{int16_t(LOWORD(lParam)), int16_t(HIWORD(lParam))}, true);
        return TRUE;
    case WM_MOUSEMOVE:
        // Coordinates are signed: during a drag left of the window x may be 0xFFFB, which has to
        // be read as -5 for the clamping to work.
        if (d.dragging && (wParam & MK_LBUTTON)) PickAt(d, POINT{int16_t(LOWORD(lParam)), int16_t(HIWORD(lParam))}, false);
        return TRUE;
    case WM_LBUTTONUP:
        if (d.dragging) ReleaseCapture();
        d.dragging = 0;
        return TRUE;
    case WM_COMMAND:
        // In the 16-bit message layout the control's id is wParam and the notification code the
        // high word of lParam.
        OnCommand(d, wParam, HIWORD(lParam));
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace
}  // namespace commdlg

BOOL ChooseColor(CHOOSECOLOR* cc) noexcept
{
    using namespace commdlg;
    // Clears the error of an earlier call, so a FALSE result with error 0 means that the user
    // cancelled.
    SetError(0);
    if (!cc) {
        SetError(CDERR_INITIALIZATION);
        return FALSE;
    }
    if (cc->lStructSize != sizeof(CHOOSECOLOR) && cc->lStructSize != CHOOSECOLOR_SIZE_16) {
        SetError(CDERR_STRUCTSIZE);
        return FALSE;
    }
    if ((cc->Flags & CC_ENABLEHOOK) && !cc->lpfnHook) {
        SetError(CDERR_NOHOOK);
        return FALSE;
    }
    // A template handle needs no name, so the name is required only when no handle is given.
    if ((cc->Flags & CC_ENABLETEMPLATE) && !(cc->Flags & CC_ENABLETEMPLATEHANDLE) && !cc->lpTemplateName) {
        SetError(CDERR_NOTEMPLATE);
        return FALSE;
    }
    ColorDialog d;
    d.cc = cc;
    const bool fromHandle = cc->Flags & CC_ENABLETEMPLATEHANDLE;
    const LPCSTR name = !fromHandle && (cc->Flags & CC_ENABLETEMPLATE) ? cc->lpTemplateName : nullptr;
    const int16_t result =
        RunTemplate(cc->hInstance, name, fromHandle, DLG_COLOR, cc->hwndOwner, ColorDlgProc, PtrToLParam(&d));
    // The handle is filled in at WM_INITDIALOG, so an empty one means the dialog never started. A
    // more exact error that is already set is kept.
    if (!d.dialog) {
        if (CommDlgExtendedError() == 0) SetError(CDERR_DIALOGFAILURE);
        return FALSE;
    }
    return result == 1 ? TRUE : FALSE;
}
