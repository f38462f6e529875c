// The Rotate commands on a whole image: the fixed turns and any angle typed
// into the Rotate Image dialog. The rotated image replaces the document's
// with the undo of the command, and every view of the document is refitted
// to the new size.
#include <cstdlib>
#include <cstring>

#include "editor/document/document.h"
#include "editor/display/display.h"
#include "editor/edit/edit.h"
#include "editor/processing/convert/convert.h"
#include "editor/selection/selection.h"
#include "editor/shell/shell.h"
#include "editor/store/store.h"
#include "geometry.h"
#include "kernel/desktop.h"
#include "user/user.h"
#include "windows.h"

namespace fotrel {

namespace {

constexpr WORD DLG_ROTATE = 420;
constexpr int16_t ID_DEGREE = 21, ID_CLOCKWISE = 22, ID_COUNTER = 23;
constexpr WORD IDS_BAD_NUMBER = 2003, IDS_OUT_OF_RANGE = 2004;
constexpr WORD IDS_ROTATING = 1078;

struct RotateDialogState {
    int16_t degree = 90, direction = ID_CLOCKWISE;   // kept for the run
    int16_t workDirection = ID_CLOCKWISE;
};
RotateDialogState& RotateState() noexcept
{
    static RotateDialogState s;
    return s;
}

HWND ActiveView() noexcept
{
    const HWND v = Shell().activeView;
    return v && IsWindow(v) ? v : HWND{};
}

}  // namespace

// Every window of the document: zoom limits for the new size, scroll back
// to the origin, scroll ranges and a full repaint.
void ViewsRefitToImage(HWND view) noexcept
{
    int16_t doc = 0, image = 0, floating = 0, mask = 0;
    ViewGetBuffers(view, &doc, &image, &floating, &mask);
    WORD width = 0, height = 0;
    if (BufGetDims(image, &width, &height, nullptr) != 1) return;
    HWND windows[16]{};
    const int16_t n = DocCountViews(view, windows);
    WORD enlarge = 1, reduce = 1;
    ZoomGetLimits(width, height, &enlarge, &reduce);
    for (int16_t i = 0; i < n && i < 16; ++i) {
        {
            ViewScope v(windows[i]);
            if (!v) continue;
            v->zoomInLimit = enlarge;
            v->zoomOutLimit = reduce;
            v->scrollX = v->scrollY = 0;
        }
        ViewUpdateScrollRanges(windows[i]);
        InvalidateRect(windows[i], nullptr, TRUE);
    }
    StatusShowImageInfo(view);
}

int16_t RotateWholeImage(HWND view, POINT bottomRight, POINT topLeft, int16_t angle, WORD commandId) noexcept
{
    int16_t doc = 0, image = 0, floating = 0, mask = 0;
    ViewGetBuffers(view, &doc, &image, &floating, &mask);
    BufHeader h{};
    if (BufGetHeader(image, reinterpret_cast<WORD*>(&h)) != 1) return ERR_INVALID_PARAMETER;
    const bool bilinear = DocGetInfo(doc, DI_IMAGE_TYPE) == IMAGE_RGB || DocGetInfo(doc, DI_IMAGE_TYPE) == IMAGE_GRAY;
    HCURSOR saved = SetCursor(LoadCursor(HINSTANCE{}, MAKEINTRESOURCE(IDC_WAIT)));
    const bool quarter = angle == 90 || angle == -90, half = angle == 180 || angle == -180;
    int16_t fresh = 0;
    if (quarter || half) {
        fresh = BufCreate(int16_t(h.bitsPerPixel), int16_t(quarter ? h.height : h.width),
                          int16_t(quarter ? h.width : h.height), int16_t(h.planes), int16_t(h.rowAlignment),
                          int16_t(h.option));
    } else {
        const bool meter = Shell().progressEnabled;
        Shell().progressEnabled = false;
        fresh = BufFillColor(2, image, FALSE,
                             MAKELONG(WORD(bottomRight.y - topLeft.y), WORD(bottomRight.x - topLeft.x)));
        Shell().progressEnabled = meter;
    }
    int16_t r = fresh;
    if (fresh > 0) {
        RECT touched{};
        if (quarter || half) {
            ProgressBegin(IDS_ROTATING, nullptr, quarter ? h.width : h.height, TRUE);
            r = quarter ? RotateQuarterTurn(fresh, image, angle == 90, reinterpret_cast<WORD*>(&h))
                        : RotateHalfTurn(fresh, image, reinterpret_cast<WORD*>(&h));
            ProgressEnd();
        } else {
            r = RotateKernel(fresh, image, -1, -1, angle, bilinear, 0, &touched);
        }
    }
    if (r > 0) {
        r = DocInstallResult(fresh, commandId);
        if (r > 0) {
            ViewsRefitToImage(view);
            r = 1;
        }
    } else if (fresh > 0) {
        BufFree(fresh);
    }
    if (r < 0 && r != ERR_ESCAPE) ShowErrorCode(view, r, DWORD(0), DWORD(0));
    SetCursor(saved);
    return r;
}

BOOL DLGPROCROTATE(HWND dialog, UINT message, WPARAM wParam, LPARAM) noexcept
{
    RotateDialogState& s = RotateState();
    switch (message) {
        case WM_INITDIALOG:
            s.workDirection = s.direction;
            SetDlgItemInt(dialog, ID_DEGREE, UINT(s.degree), FALSE);
            CheckRadioButton(dialog, ID_CLOCKWISE, ID_COUNTER, s.workDirection);
            PlaceWindow(dialog, 1);
            return TRUE;
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case ID_DEGREE: {
                    char text[12];
                    EnableWindow(GetDlgItem(dialog, IDOK), GetDlgItemText(dialog, ID_DEGREE, text, 11) > 0);
                    return TRUE;
                }
                case ID_CLOCKWISE:
                case ID_COUNTER:
                    s.workDirection = int16_t(LOWORD(wParam));
                    CheckRadioButton(dialog, ID_CLOCKWISE, ID_COUNTER, s.workDirection);
                    return TRUE;
                case IDOK: {
                    BOOL ok = FALSE;
                    const int v = int16_t(GetDlgItemInt(dialog, ID_DEGREE, &ok, TRUE));
                    if (!ok) {
                        ShowMessage(dialog, IDS_BAD_NUMBER, 0, 0);
                        DlgFocusEdit(dialog, ID_DEGREE);
                        return TRUE;
                    }
                    if (v < 1 || v > 359) {
                        ShowMessage(dialog, IDS_OUT_OF_RANGE, 1, 359);
                        DlgFocusEdit(dialog, ID_DEGREE);
                        return TRUE;
                    }
                    s.degree = int16_t(v);
                    s.direction = s.workDirection;
                    EndDialog(dialog, 1);
                    return TRUE;
                }
                case IDCANCEL:
                    EndDialog(dialog, 0);
                    return TRUE;
                default:
                    return FALSE;
            }
        default:
            return FALSE;
    }
}

int16_t RotateAngleFor(WORD id, int16_t degree, int16_t direction, int16_t straighten) noexcept
{
    int a = 180;
    if (id == 8293) {
        a = direction == ID_COUNTER ? -degree : degree;
        if (a >= 180) a -= 360;
        if (a < -180) a += 360;
    } else if (id == 8295) {
        a = straighten;
    } else if (id == 8289) {
        a = -90;
    } else if (id == 8290) {
        a = 90;
    }
    return int16_t(a);
}

int16_t CmdRotate(WORD id) noexcept
{
    const HWND view = ActiveView();
    if (!view) return 1;
    if (id == 8293) {
        Outline().hold = true;
        const int16_t ok = RunDialog(Shell().instance, DLG_ROTATE, Shell().frameWindow, DLGPROCROTATE);
        Outline().hold = false;
        if (ok != 1) return 1;
    }
    const RotateDialogState& s = RotateState();
    const int16_t angle = RotateAngleFor(id, s.degree, s.direction, StraightenAngle());
    const int16_t doc = ViewGetDoc(view);
    if (DocGetInfo(doc, DI_MASK) > 0) {
        // Turning a selection needs the transform frame of the selection
        // tools; until it is part of the editor the command is refused.
        DesktopLog("command %u: rotating a selection is not part of the editor yet", unsigned(id));
        MessageBeep(0);
        return 1;
    }
    int16_t image = 0, floating = 0, mask = 0, d = 0;
    ViewGetBuffers(view, &d, &image, &floating, &mask);
    const int16_t W = BufGetInfo(image, BI_WIDTH), H = BufGetInfo(image, BI_HEIGHT);
    const RECT source{0, 0, W, H};
    POINT corners[4];
    RECT frame{};
    RotateCorners(source, corners, int16_t(W / 2), int16_t(H / 2), angle);
    RotatedBounds(source, corners, &frame, angle);
    RotateWholeImage(view, POINT{frame.right, frame.bottom}, POINT{frame.left, frame.top}, angle, id);
    return 1;
}

int16_t& StraightenAngle() noexcept
{
    static int16_t angle = 0;
    return angle;
}

}  // namespace fotrel
