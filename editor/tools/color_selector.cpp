// The Color Selector (dialog 113): one colour set with three scroll bars as
// red, green and blue or as hue, saturation and brightness, the other form
// shown beside, and the new colour next to the old one in a preview that is
// an ordinary view of a small 24-bit document, painted by the row renderers
// through two windows of class FR_CP. It edits the paint colour of the
// colour panel's active swatch, or in cell mode a colour the caller hands in.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <span>

#include "editor/display/display.h"
#include "editor/document/document.h"
#include "editor/processing/colour/colour.h"
#include "editor/selection/selection.h"
#include "editor/store/store.h"
#include "tools.h"
#include "windows.h"

namespace fotrel {

namespace {

// Identifiers ending in _FIRST start runs of three, one per component, and code adds 0 to 2 to
// them. Bar 152 is thus the second component, with its value in field 137 and its label in 122.
enum SelectorControl : int16_t {
    ID_RGB = 31,
    ID_HSB = 32,
    ID_LABEL_FIRST = 121,
    ID_UNIT_FIRST = 124,
    ID_OTHER_LABEL_FIRST = 127,
    ID_OTHER_FIELD_FIRST = 130,
    ID_OTHER_UNIT_FIRST = 133,
    ID_FIELD_FIRST = 136,
    ID_BAR_FIRST = 151,
    ID_PREVIEW = 352,
    ID_PREVIEW_OUTER = 355,
};
constexpr WORD IDS_FOREGROUND_TITLE = 748, IDS_BACKGROUND_TITLE = 749, IDS_CELL_TITLE = 752;
constexpr const char* PICKER_CLASS = "FR_CP";
// The window words of FR_CP: word 0 holds the view record of the outer
// window; word 1 is 1 for the window that paints through the view (the
// canvas); word 2 is the window's kind.
constexpr int16_t CP_WORD_CANVAS = 2, CP_WORD_KIND = 4, CP_WINDOW_BYTES = 6;
constexpr int16_t CP_CREATE_CANVAS = 10;  // word 1 = 1, kind 0
constexpr int16_t ERR_NO_WINDOW_CLASS = -64;
constexpr int16_t PREVIEW_RESOLUTION = 180;

// The preview: its document and the outer window that holds the view.
struct PreviewState {
    int16_t document;
    HWND outer, inner;
    // Tells whether the window class is registered. It describes the class and not the windows, so
    // ColorSelectorCleanup carries it over.
    bool registered;
};

// The state belongs to the thread and outlives the dialog, so the colour model chosen with OK is
// the one the next run opens with.
thread_local ColorSelectorState selector{};
thread_local PreviewState preview{};

// Hue runs from 0 to 359 degrees, saturation and brightness from 0 to 100 percent, and red, green
// and blue from 0 to 255.
int16_t Maximum(int16_t bar) noexcept
{
    return selector.model == 1 ? (bar == 0 ? 359 : 100) : 255;
}

// Reads the component the bar stands for under the current model. Numbers other than 0 and 1 fall
// through to the third component, so callers keep to 0 to 2.
int16_t Component(int16_t bar) noexcept
{
    const ColorSelectorState& s = selector;
    if (s.model == 1) return bar == 0 ? s.hue : bar == 1 ? s.saturation : s.brightness;
    return bar == 0 ? s.red : bar == 1 ? s.green : s.blue;
}

// Changes one form of the colour and leaves the other out of step. The caller must follow with
// ColorSelectorFromHsb or ColorSelectorSetRgb, as the scroll handler does.
void SetComponent(int16_t bar, int16_t v) noexcept
{
    ColorSelectorState& s = selector;
    if (s.model == 1)
        (bar == 0 ? s.hue : bar == 1 ? s.saturation : s.brightness) = v;
    else
        (bar == 0 ? s.red : bar == 1 ? s.green : s.blue) = v;
}

// Rewrites the labels, ranges and values for the current model. Both forms of the colour are kept
// in step elsewhere, so changing the model converts nothing here.
void Layout(HWND dialog) noexcept
{
    const bool hsb = selector.model == 1;
    static const char* const rgb[3] = {"R", "G", "B"};
    static const char* const hsbNames[3] = {"H", "S", "B"};
    static const char* const units[3] = {"\xB0", "%", "%"};
    CheckRadioButton(dialog, ID_RGB, ID_HSB, hsb ? ID_HSB : ID_RGB);
    for (int16_t i = 0; i < 3; ++i) {
        SetDlgItemText(dialog, int16_t(ID_LABEL_FIRST + i), hsb ? hsbNames[i] : rgb[i]);
        SetDlgItemText(dialog, int16_t(ID_UNIT_FIRST + i), hsb ? units[i] : "");
        SetDlgItemText(dialog, int16_t(ID_OTHER_LABEL_FIRST + i), hsb ? rgb[i] : hsbNames[i]);
        SetDlgItemText(dialog, int16_t(ID_OTHER_UNIT_FIRST + i), hsb ? "" : units[i]);
        const HWND bar = GetDlgItem(dialog, int16_t(ID_BAR_FIRST + i));
        // The range goes first because Windows keeps a scroll position inside the current range: a
        // hue of 300 would stop at 255 if the RGB range were still set. The bar is redrawn once,
        // by the second call.
        SetScrollRange(bar, SB_CTL, 0, Maximum(i), FALSE);
        SetScrollPos(bar, SB_CTL, Component(i), TRUE);
        SetDlgItemInt(dialog, int16_t(ID_FIELD_FIRST + i), WORD(Component(i)), FALSE);
    }
    const ColorSelectorState& s = selector;
    const int16_t other[3] = {hsb ? s.red : s.hue, hsb ? s.green : s.saturation, hsb ? s.blue : s.brightness};
    for (int16_t i = 0; i < 3; ++i)
        SetDlgItemInt(dialog, int16_t(ID_OTHER_FIELD_FIRST + i), WORD(other[i]), FALSE);
}

// Fills columns [from, to) of every row of the preview document with the colour.
int16_t PreviewFill(int16_t from, int16_t to, COLORREF colour) noexcept
{
    // Stays 0 if the document can't be reached. The image number is copied out so that the
    // document's record is released before its rows are written.
    int16_t image = 0;
    {
        DocScope d(preview.document);
        if (!d) return 0;
        image = d->image;
    }
    const int16_t width = BufGetInfo(image, BI_WIDTH);
    from = std::clamp<int16_t>(from, 0, width);
    // Clamping the end to at least the start turns a reversed range into an empty one, so no
    // column is written.
    to = std::clamp<int16_t>(to, from, width);
    RowScope rows(image, 0, ROW_WRITE);
    if (rows.Result() != 1) return rows.Result();
    const BYTE rgb[3] = {GetRValue(colour), GetGValue(colour), GetBValue(colour)};
    // An empty row ends the loop. The test on 3 * x + 2 keeps all three bytes of a pixel inside
    // the row: in a row of 240 bytes, x = 79 reaches byte 239 and is the last to fit.
    for (std::span<BYTE> row = rows.Next(); !row.empty(); row = rows.Next())
        for (size_t x = size_t(from); x < size_t(to) && 3 * x + 2 < row.size(); ++x)
            std::copy(rgb, rgb + 3, row.begin() + std::ptrdiff_t(3 * x));
    return rows.End();
}

void PreviewWindows(HWND dialog) noexcept
{
    const HWND frame = GetDlgItem(dialog, ID_PREVIEW);
    if (!frame || !ColorSelectorRegister()) return;
    RECT r{};
    GetClientRect(frame, &r);
    // Leaves one pixel free on each side of the frame: a client of 82 x 42 holds a window of 80 x
    // 40 at (1, 1). A frame too small for that still gets a window of size 1.
    const int16_t w = int16_t(std::max<int>(r.right - 2, 1)), h = int16_t(std::max<int>(r.bottom - 2, 1));
    const HINSTANCE instance = DisplayShellState().instance;
    preview.outer = CreateWindow(PICKER_CLASS, "", WS_CHILD | WS_VISIBLE, 1, 1, w, h, frame,
                                 HMENU(WORD(ID_PREVIEW_OUTER)), instance, nullptr);
    // Without the windows ColorSelectorPreview returns 0, and the dialog works on with no preview.
    if (!preview.outer) return;
    // The creation parameter carries the number 10 itself, not an address, and WM_CREATE splits it
    // into the window words. The outer window passes null, which marks it as the one that isn't
    // the canvas.
    preview.inner = CreateWindow(PICKER_CLASS, "", WS_CHILD | WS_VISIBLE, 0, 0, w, h, preview.outer, HMENU{},
                                 instance, reinterpret_cast<void*>(intptr_t(CP_CREATE_CANVAS)));
}

}  // namespace

// Returns 1 at once when the class is already registered, because Windows refuses a second
// registration of the same name.
int16_t ColorSelectorRegister() noexcept
{
    if (preview.registered) return 1;
    WNDCLASS wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    wc.lpfnWndProc = WNDPROCCOLORPICKER;
    // Reserves the room that SetWindowWord writes to in WM_CREATE.
    wc.cbWndExtra = CP_WINDOW_BYTES;
    wc.hInstance = DisplayShellState().instance;
    wc.hCursor = LoadCursor(HINSTANCE{}, MAKEINTRESOURCE(IDC_ARROW));
    wc.hbrBackground = DisplayShellState().backgroundBrush;
    wc.lpszClassName = PICKER_CLASS;
    if (!RegisterClass(&wc)) {
        if (DisplayPort().showError)
            DisplayPort().showError(DisplayShellState().frameWindow, ERR_NO_WINDOW_CLASS);
        return 0;
    }
    preview.registered = true;
    return 1;
}

// With update 0 it makes the document, fills it whole with the current colour and attaches the
// view, for which PreviewWindows must have run. With any other value it refills the left half
// alone, so the right half keeps the colour the dialog opened with. In a canvas 81 wide, columns 0
// to 39 change and 40 to 80 stay.
int16_t ColorSelectorPreview(int16_t update) noexcept
{
    const COLORREF colour = RGB(selector.red, selector.green, selector.blue);
    if (update) {
        if (preview.document <= 0 || !preview.inner) return 0;
        RECT r{};
        GetClientRect(preview.inner, &r);
        const int16_t result = PreviewFill(0, int16_t(r.right / 2), colour);
        InvalidateRect(preview.inner, nullptr, FALSE);
        return result;
    }
    if (!preview.outer || !preview.inner) return 0;
    RECT r{};
    GetClientRect(preview.inner, &r);
    DocRecord header{};
    header.xResolution = header.yResolution = PREVIEW_RESOLUTION;
    header.imageType = header.subtype = IMAGE_RGB;
    const int16_t width = int16_t(std::max<int>(r.right, 1)), height = int16_t(std::max<int>(r.bottom, 1));
    // Without a document the preview stays empty.
    const int16_t doc = DocNew(&header, 24, width, height, 1, 4, 0);
    if (doc < 1) return doc < 0 ? doc : int16_t(ERR_NO_MEMORY);
    // Recorded before the steps that can still fail, so that ColorSelectorCleanup frees the
    // document after an early return.
    preview.document = doc;
    if (const int16_t filled = PreviewFill(0, width, colour); filled != 1) return filled;
    if (ViewCreate(preview.outer) < 1) return ERR_NO_MEMORY;
    WORD maxEnlarge = 1, maxReduce = 1;
    ZoomGetLimits(WORD(width), WORD(height), &maxEnlarge, &maxReduce);
    ViewScope v(preview.outer);
    if (!v) return ERR_NO_MEMORY;
    v->document = doc;
    v->zoomMode = 0;
    v->zoomFactor = 1;
    v->viewPalette = DispState().tables.cube;
    v->canvas = preview.inner;
    v->zoomInLimit = maxEnlarge;
    v->zoomOutLimit = maxReduce;
    v->rulers = 0;
    v->toolWindowView = 0;
    return 1;
}

void ColorSelectorCleanup() noexcept
{
    // The outer window's WM_DESTROY frees the view record; the document is
    // freed here, its undo first when the undo record names it.
    if (preview.outer && IsWindow(preview.outer)) DestroyWindow(preview.outer);
    if (preview.document > 0) {
        if (Undo().document == preview.document) UndoReset(UNDO_RESET_DISCARD);
        DocFree(preview.document);
    }
    const bool registered = preview.registered;
    // Clearing the numbers makes a repeated call harmless, which matters because OK and Cancel
    // clean up and WM_DESTROY then does it again.
    preview = PreviewState{};
    preview.registered = registered;
}

// The canvas word is zero until WM_CREATE has stored it, so earlier messages are handled as for
// the outer window.
LRESULT WNDPROCCOLORPICKER(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    const bool canvas = GetWindowWord(window, CP_WORD_CANVAS) == 1;
    switch (message) {
        case WM_CREATE: {
            const auto* cs = reinterpret_cast<const CREATESTRUCT*>(lParam);
            const intptr_t param = cs ? reinterpret_cast<intptr_t>(cs->lpCreateParams) : 0;
            // A parameter of 10 gives 10 / 10 = 1 and 10 % 10 = 0, and a null parameter gives 0
            // for both.
            SetWindowWord(window, CP_WORD_CANVAS, WORD(param / 10));
            SetWindowWord(window, CP_WORD_KIND, WORD(param % 10));
            return 0;
        }
        case WM_DESTROY:
            // ViewCreate was called for the outer window, so the canvas has no record of its own
            // to free.
            if (!canvas) ViewFree(window);
            return 0;
        case WM_PAINT:
            if (canvas && DisplayPort().viewPaint) {
                DisplayPort().viewPaint(window, 0);
                return 0;
            }
            // The outer window, or a canvas with no painter set, goes to DefWindowProc, which
            // validates the region and so ends the paint request.
            break;
        case WM_PALETTECHANGED:
            if (canvas && HWND(WORD(wParam)) != window) InvalidateRect(window, nullptr, FALSE);
            return 0;
        case WM_SIZE:
        case WM_HSCROLL:
        case WM_VSCROLL:
            return 0;
        default:
            // The preview is for looking at only, so mouse messages stop here.
            if (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) return 0;
            break;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

ColorSelectorState& ColorSelector() noexcept
{
    return selector;
}

// Stores the colour and derives its other form. Saturation and brightness go from 0 to 255 to
// rounded percent: 128 gives (12800 + 127) / 255 = 50 and 255 gives 100. A gray has no hue, so
// HUE_GRAY becomes 0, a position the bar can show.
void ColorSelectorSetRgb(BYTE red, BYTE green, BYTE blue) noexcept
{
    ColorSelectorState& s = selector;
    s.red = red;
    s.green = green;
    s.blue = blue;
    HsbColor h{};
    ColorRgbToHsb(red, green, blue, &h);
    s.hue = h.hue == HUE_GRAY ? 0 : int16_t(h.hue);
    s.saturation = int16_t((h.saturation * 100 + 127) / 255);
    s.brightness = int16_t((h.brightness * 100 + 127) / 255);
}

// Converts the other way: 50 percent gives (12750 + 50) / 100 = 128 and 100 percent gives 255.
// Hue, saturation and brightness are not written back, so rounding can't shift the bar being
// dragged.
void ColorSelectorFromHsb() noexcept
{
    ColorSelectorState& s = selector;
    const HsbColor h{WORD(s.hue), WORD((s.saturation * 255 + 50) / 100),
                     WORD((s.brightness * 255 + 50) / 100)};
    BYTE r = 0, g = 0, b = 0;
    ColorHsbToRgb(h, &r, &g, &b);
    s.red = r;
    s.green = g;
    s.blue = b;
}

BOOL DLGPROCCOLORPICKER(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    ColorSelectorState& s = selector;
    switch (message) {
        case WM_INITDIALOG: {
            // Kept so that Cancel can undo a change of model made in the dialog.
            s.openedModel = s.model;
            char title[64] = {};
            const bool background = ColorPanel().activeSwatch == 1;
            const WORD id = s.cellMode     ? IDS_CELL_TITLE
                            : background ? IDS_BACKGROUND_TITLE
                                         : IDS_FOREGROUND_TITLE;
            if (LoadString(HINSTANCE(WORD(GetWindowWord(dialog, GWW_HINSTANCE))), id, title,
                           int16_t(sizeof title)) > 0)
                SetWindowText(dialog, title);
            // In cell mode the colour already in the selector's state is left as the caller set
            // it.
            if (!s.cellMode) {
                // The colour panel's current colour; without a panel, the
                // paint colour of the swatch it would have active.
                const ColorPanelState& p = ColorPanel();
                if (p.state == 1) {
                    ColorSelectorSetRgb(p.red, p.green, p.blue);
                } else {
                    const COLORREF c = background ? PaintColors().background : PaintColors().foreground;
                    ColorSelectorSetRgb(GetRValue(c), GetGValue(c), GetBValue(c));
                }
            }
            s.old = RGB(s.red, s.green, s.blue);
            PreviewWindows(dialog);
            // Must follow both the colour and the windows: it fills the whole preview with the
            // opening colour, and its right half then stays as the old one.
            ColorSelectorPreview(0);
            Layout(dialog);
            if (SelectionPort().placeWindow) SelectionPort().placeWindow(dialog, 5);
            return TRUE;
        }
        case WM_HSCROLL: {
            const HWND bar{WORD(HIWORD(lParam))};
            const int16_t index = int16_t(GetDlgCtrlID(bar) - ID_BAR_FIRST);
            // Filters out scroll messages from controls that are not one of the three bars.
            if (index < 0 || index > 2) return FALSE;
            int16_t v = Component(index);
            DlgScrollValue(dialog, bar, WORD(wParam), int16_t(LOWORD(lParam)), &v,
                           int16_t(ID_FIELD_FIRST + index), 0, Maximum(index));
            SetComponent(index, v);
            // The model in use is the source and the other form is derived from it, which brings
            // the two back in step after SetComponent.
            if (s.model == 1)
                ColorSelectorFromHsb();
            else
                ColorSelectorSetRgb(BYTE(s.red), BYTE(s.green), BYTE(s.blue));
            const bool hsb = s.model == 1;
            const int16_t other[3] = {hsb ? s.red : s.hue, hsb ? s.green : s.saturation,
                                      hsb ? s.blue : s.brightness};
            for (int16_t i = 0; i < 3; ++i)
                SetDlgItemInt(dialog, int16_t(ID_OTHER_FIELD_FIRST + i), WORD(other[i]), FALSE);
            ColorSelectorPreview(1);
            return TRUE;
        }
        case WM_DESTROY:
            // A dialog ended without OK or Cancel (the session ends) still
            // leaves no preview behind.
            ColorSelectorCleanup();
            ColorSelectorUnregister();
            return FALSE;
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case ID_RGB:
                case ID_HSB:
                    s.model = LOWORD(wParam) == ID_HSB ? 1 : 0;
                    Layout(dialog);
                    return TRUE;
                case IDOK:
                    // This clears the preview alone. The colour in the selector's state survives
                    // and is read below.
                    ColorSelectorCleanup();
                    // EndDialog marks the dialog to close and returns, so the lines after it still
                    // run.
                    EndDialog(dialog, 1);
                    if (!s.cellMode) {
                        // The colour goes to the swatch the colour panel has active,
                        // and the panel's sliders take the model the dialog was left
                        // in, whichever way the dialog was opened.
                        ColorPanelState& p = ColorPanel();
                        p.model = s.model == 1 ? PANEL_MODEL_HSB : PANEL_MODEL_RGB;
                        p.red = BYTE(s.red);
                        p.green = BYTE(s.green);
                        p.blue = BYTE(s.blue);
                        PaintColorSet(p.activeSwatch == 1 ? PAINT_BACKGROUND : PAINT_FOREGROUND,
                                      RGB(p.red, p.green, p.blue));
                        ColorPanelRefresh(-1);
                    }
                    // Comes after the cleanup because Windows won't unregister a class while one
                    // of its windows exists.
                    ColorSelectorUnregister();
                    return TRUE;
                case IDCANCEL:
                    ColorSelectorCleanup();
                    // Just the model goes back; the changed colour stays in the selector's state,
                    // and the paint colours are not touched.
                    s.model = s.openedModel;
                    EndDialog(dialog, 0);
                    ColorSelectorUnregister();
                    return TRUE;
                default:
                    return FALSE;
            }
        default:
            return FALSE;
    }
}

void ColorSelectorUnregister() noexcept
{
    if (!preview.registered) return;
    UnregisterClass(PICKER_CLASS, DisplayShellState().instance);
    preview.registered = false;
}

// Returns 1 for OK and 0 for Cancel. With no dialog runner set it is 0 as well, so callers treat
// that as a cancel.
int16_t ColorSelectorRun() noexcept
{
    return SelectionPort().runDialog ? SelectionPort().runDialog(113, DLGPROCCOLORPICKER) : int16_t(0);
}

}  // namespace fotrel
