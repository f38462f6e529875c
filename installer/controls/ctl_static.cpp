// F_STATICPROC and F_GROUPBOXPROC: static texts and engraved group boxes
// with the controls' captions.
#include "gdi/gdi.h"
#include "installer/controls/ctl_internal.h"

namespace nxins {

namespace {

// What the static and the group box answer alike; false for a message left to the default.
bool CommonMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) noexcept
{
    result = 0;
    switch (message) {
        case WM_CREATE:
            SetWindowWord(hwnd, FBW_ENABLED, IsWindowEnabled(hwnd) ? 1 : 0);
            CtlSetFont(hwnd, HFONT{});
            return true;
        case WM_SETFONT:
            CtlSetFont(hwnd, HFONT(WORD(wParam)));
            if (lParam) InvalidateRect(hwnd, nullptr, TRUE);
            return true;
        case WM_GETFONT:
            result = LRESULT(GetWindowWord(hwnd, FBW_FONT));
            return true;
        case WM_SETTEXT:
            result = DefWindowProc(hwnd, message, wParam, lParam);
            InvalidateRect(hwnd, nullptr, TRUE);
            return true;
        case WM_ENABLE:
            SetWindowWord(hwnd, FBW_ENABLED, wParam ? 1 : 0);
            InvalidateRect(hwnd, nullptr, TRUE);
            UpdateWindow(hwnd);
            return true;
        case WM_GETDLGCODE:
            result = DLGC_STATIC;
            return true;
        case WM_DESTROY:
            CtlFreeFont(hwnd);
            return true;
        default:
            return false;
    }
}

void PaintStatic(HWND hwnd) noexcept
{
    PAINTSTRUCT ps{};
    const HDC dc = BeginPaint(hwnd, &ps);
    if (!dc) return;
    SetTextColor(dc, RGB(0, 0, 0));
    CtlCaptionDraw(hwnd, dc, 1, 1, true);
    EndPaint(hwnd, &ps);
}

void Line(HDC dc, HPEN pen, int x1, int y1, int x2, int y2) noexcept
{
    const HGDIOBJ old = SelectObject(dc, pen);
    MoveTo(dc, int16_t(x1), int16_t(y1));
    LineTo(dc, int16_t(x2), int16_t(y2));
    SelectObject(dc, old);
}

// The caption centred at the top; the engraved frame's top edge at half its
// height, open from a pixel before to a pixel after it.
void PaintGroupBox(HWND hwnd) noexcept
{
    PAINTSTRUCT ps{};
    const HDC dc = BeginPaint(hwnd, &ps);
    if (!dc) return;
    RECT client{};
    GetClientRect(hwnd, &client);
    const int w = client.right, h = client.bottom;
    const DWORD extent = CtlCaptionDraw(hwnd, dc, 0, 0, false);
    const int captionWidth = LOWORD(extent), captionHeight = HIWORD(extent);
    const int top = captionHeight / 2;
    const int captionX = (w - captionWidth) / 2;
    const int gapFrom = captionX - 1, gapTo = captionX + captionWidth + 1;
    const CtlObjects& o = CtlShared();
    // Gray on the outside, white one pixel inside to the right and below,
    // and a gray line two pixels inside the right and bottom edges.
    for (int pass = 0; pass < 2; ++pass) {
        const HPEN pen = pass == 0 ? o.grayPen : o.whitePen;
        const int d = pass;
        Line(dc, pen, d, top + d, d, h - 2 + d);                 // left
        Line(dc, pen, w - 2 + d, top + d, w - 2 + d, h - 1 + d);  // right
        Line(dc, pen, d, h - 2 + d, w - 1 + d, h - 2 + d);        // bottom
        if (captionWidth > 0) {
            Line(dc, pen, d, top + d, gapFrom, top + d);  // top, left of the caption
            Line(dc, pen, gapTo, top + d, w - 1 + d, top + d);
        } else {
            Line(dc, pen, d, top + d, w - 1 + d, top + d);
        }
    }
    Line(dc, o.grayPen, w - 3, top + 2, w - 3, h - 2);
    Line(dc, o.grayPen, 2, h - 3, w - 2, h - 3);
    SetTextColor(dc, RGB(0, 0, 0));
    CtlCaptionDraw(hwnd, dc, int16_t(captionX), 0, true);
    EndPaint(hwnd, &ps);
}

}  // namespace

LRESULT F_STATICPROC(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    LRESULT result = 0;
    if (message == WM_PAINT) {
        PaintStatic(hwnd);
        return 0;
    }
    if (CommonMessage(hwnd, message, wParam, lParam, result)) return result;
    return DefWindowProc(hwnd, message, wParam, lParam);
}

LRESULT F_GROUPBOXPROC(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    LRESULT result = 0;
    switch (message) {
        case WM_PAINT:
            PaintGroupBox(hwnd);
            return 0;
        case WM_NCHITTEST:
            // Clicks go through to the controls inside.
            return HTTRANSPARENT;
        default:
            break;
    }
    if (CommonMessage(hwnd, message, wParam, lParam, result)) return result;
    return DefWindowProc(hwnd, message, wParam, lParam);
}

}  // namespace nxins
