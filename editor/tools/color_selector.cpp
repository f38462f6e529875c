// The Color Selector (dialog 113): one colour set with three scroll bars as
// red, green and blue or as hue, saturation and brightness, the other form
// shown beside, and the new colour next to the old one. It edits the
// foreground paint colour, or in cell mode a colour the caller hands in.
#include <algorithm>
#include <cstdio>

#include "editor/processing/colour/colour.h"
#include "editor/selection/selection.h"
#include "tools.h"
#include "windows.h"

namespace fotrel {

namespace {

enum SelectorControl : int16_t {
    ID_RGB = 31, ID_HSB = 32, ID_LABEL_FIRST = 121, ID_UNIT_FIRST = 124, ID_OTHER_LABEL_FIRST = 127,
    ID_OTHER_FIELD_FIRST = 130, ID_OTHER_UNIT_FIRST = 133, ID_FIELD_FIRST = 136, ID_BAR_FIRST = 151,
    ID_PREVIEW = 352,
};
constexpr WORD IDS_FOREGROUND_TITLE = 748, IDS_CELL_TITLE = 752;

thread_local ColorSelectorState selector{};

int16_t Maximum(int16_t bar) noexcept
{
    return selector.model == 1 ? (bar == 0 ? 359 : 100) : 255;
}

int16_t Component(int16_t bar) noexcept
{
    const ColorSelectorState& s = selector;
    if (s.model == 1) return bar == 0 ? s.hue : bar == 1 ? s.saturation : s.brightness;
    return bar == 0 ? s.red : bar == 1 ? s.green : s.blue;
}

void SetComponent(int16_t bar, int16_t v) noexcept
{
    ColorSelectorState& s = selector;
    if (s.model == 1) (bar == 0 ? s.hue : bar == 1 ? s.saturation : s.brightness) = v;
    else (bar == 0 ? s.red : bar == 1 ? s.green : s.blue) = v;
}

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
        SetScrollRange(bar, SB_CTL, 0, Maximum(i), FALSE);
        SetScrollPos(bar, SB_CTL, Component(i), TRUE);
        SetDlgItemInt(dialog, int16_t(ID_FIELD_FIRST + i), WORD(Component(i)), FALSE);
    }
    const ColorSelectorState& s = selector;
    const int16_t other[3] = {hsb ? s.red : s.hue, hsb ? s.green : s.saturation, hsb ? s.blue : s.brightness};
    for (int16_t i = 0; i < 3; ++i) SetDlgItemInt(dialog, int16_t(ID_OTHER_FIELD_FIRST + i), WORD(other[i]), FALSE);
}

void PreviewRects(HWND dialog, RECT* fresh, RECT* old) noexcept
{
    RECT r{};
    GetWindowRect(GetDlgItem(dialog, ID_PREVIEW), &r);
    ScreenToClient(dialog, reinterpret_cast<POINT*>(&r.left));
    ScreenToClient(dialog, reinterpret_cast<POINT*>(&r.right));
    InflateRect(&r, -1, -1);
    const int16_t middle = int16_t((r.left + r.right) / 2);
    *fresh = RECT{r.left, r.top, middle, r.bottom};
    *old = RECT{middle, r.top, r.right, r.bottom};
}

}  // namespace

ColorSelectorState& ColorSelector() noexcept
{
    return selector;
}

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

void ColorSelectorFromHsb() noexcept
{
    ColorSelectorState& s = selector;
    const HsbColor h{WORD(s.hue), WORD((s.saturation * 255 + 50) / 100), WORD((s.brightness * 255 + 50) / 100)};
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
            s.openedModel = s.model;
            char title[64] = {};
            const WORD id = s.cellMode ? IDS_CELL_TITLE : IDS_FOREGROUND_TITLE;
            if (LoadString(HINSTANCE(WORD(GetWindowWord(dialog, GWW_HINSTANCE))), id, title, int16_t(sizeof title)) > 0)
                SetWindowText(dialog, title);
            if (!s.cellMode) {
                const COLORREF c = PaintColors().foreground;
                ColorSelectorSetRgb(GetRValue(c), GetGValue(c), GetBValue(c));
            }
            s.old = RGB(s.red, s.green, s.blue);
            Layout(dialog);
            if (SelectionPort().placeWindow) SelectionPort().placeWindow(dialog, 5);
            return TRUE;
        }
        case WM_PAINT: {
            PAINTSTRUCT ps{};
            const HDC dc = BeginPaint(dialog, &ps);
            RECT fresh{}, old{};
            PreviewRects(dialog, &fresh, &old);
            const HBRUSH a = CreateSolidBrush(RGB(s.red, s.green, s.blue)), b = CreateSolidBrush(s.old);
            FillRect(dc, &fresh, a);
            FillRect(dc, &old, b);
            DeleteObject(a);
            DeleteObject(b);
            EndPaint(dialog, &ps);
            return TRUE;
        }
        case WM_HSCROLL: {
            const int16_t bar = int16_t(GetDlgCtrlID(HWND(WORD(HIWORD(lParam)))) - ID_BAR_FIRST);
            if (bar < 0 || bar > 2) return FALSE;
            int16_t v = Component(bar);
            switch (WORD(wParam)) {
                case SB_LINEUP: --v; break;
                case SB_LINEDOWN: ++v; break;
                case SB_PAGEUP: v = int16_t(v - 10); break;
                case SB_PAGEDOWN: v = int16_t(v + 10); break;
                case SB_THUMBPOSITION:
                case SB_THUMBTRACK: v = int16_t(LOWORD(lParam)); break;
                case SB_TOP: v = 0; break;
                case SB_BOTTOM: v = Maximum(bar); break;
                default: return TRUE;
            }
            SetComponent(bar, std::clamp<int16_t>(v, 0, Maximum(bar)));
            if (s.model == 1) ColorSelectorFromHsb();
            else ColorSelectorSetRgb(BYTE(s.red), BYTE(s.green), BYTE(s.blue));
            Layout(dialog);
            RECT fresh{}, old{};
            PreviewRects(dialog, &fresh, &old);
            InvalidateRect(dialog, &fresh, FALSE);
            return TRUE;
        }
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case ID_RGB:
                case ID_HSB:
                    s.model = LOWORD(wParam) == ID_HSB ? 1 : 0;
                    Layout(dialog);
                    return TRUE;
                case IDOK:
                    if (!s.cellMode) PaintColorSet(PAINT_FOREGROUND, RGB(s.red, s.green, s.blue));
                    EndDialog(dialog, 1);
                    return TRUE;
                case IDCANCEL:
                    s.model = s.openedModel;
                    EndDialog(dialog, 0);
                    return TRUE;
                default:
                    return FALSE;
            }
        default:
            return FALSE;
    }
}

int16_t ColorSelectorRun() noexcept
{
    return SelectionPort().runDialog ? SelectionPort().runDialog(113, DLGPROCCOLORPICKER) : int16_t(0);
}

}  // namespace fotrel
