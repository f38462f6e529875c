// The test source's own interface: the image kind, the transfer the source
// offers, a preview of its picture, and Scan and Cancel, which post the
// events the application's loop hands back through MSG_PROCESSEVENT.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "gdi/gdi.h"
#include "kernel/memory.h"
#include "test_source_internal.h"
#include "user/user.h"

namespace twain {
namespace {

// Runs the source's modeless dialog over the shared SourceData. SourceShowUi creates the window,
// SourceHideUi destroys it, and SourceUpdateUi brings its controls in line with the source's
// state. In between, SourceDialogProc turns clicks into changes of pixelType, depth and mechanism,
// taken only while the state is SOURCE_ENABLED, and paints the preview from the same data. Scan,
// Cancel and closing the window transfer nothing themselves; they post an event and leave the rest
// to its receiver.
constexpr WORD UI_DIALOG = 1;
// The preview's place in dialog units.
constexpr RECT PREVIEW_UNITS{110, 8, 222, 70};

struct KindButton {
    int16_t id;
    TW_UINT16 type;
};
constexpr KindButton KINDS[] = {{TESTSRC_KIND_BW, TWPT_BW},
                                {TESTSRC_KIND_GRAY, TWPT_GRAY},
                                {TESTSRC_KIND_RGB, TWPT_RGB},
                                {TESTSRC_KIND_PALETTE, TWPT_PALETTE}};

struct MechanismItem {
    TW_UINT16 mechanism;
    const char* text;
};
constexpr MechanismItem MECHANISMS[] = {
    {TWSX_MEMORY, "Memory"}, {TWSX_FILE, "File"}, {TWSX_NATIVE, "Native"}};

RECT PreviewRect(HWND dialog) noexcept
{
    RECT r = PREVIEW_UNITS;
    MapDialogRect(dialog, &r);
    return r;
}

void ShowKind(HWND dialog, const SourceData& s) noexcept
{
    for (const KindButton& k : KINDS) CheckDlgButton(dialog, k.id, k.type == s.pixelType ? 1 : 0);
    char text[64];
    const PictureSpec p = SourceImageSpec(s);
    std::snprintf(text, sizeof text, "%ld x %ld, %d bits, %d dpi", long(p.width), long(p.height),
                  int(p.depth), int(s.script.Resolution));
    SetDlgItemText(dialog, TESTSRC_SIZE, text);
    const RECT r = PreviewRect(dialog);
    InvalidateRect(dialog, &r, FALSE);
}

// Rebuilds the list from the mechanisms the script allows. Each entry carries its mechanism as
// item data, so ChooseTransfer depends on neither the text nor the position. If the current
// mechanism is not allowed, nothing gets selected.
void FillTransfers(HWND dialog, const SourceData& s) noexcept
{
    const HWND list = GetDlgItem(dialog, TESTSRC_TRANSFER);
    SendMessage(list, CB_RESETCONTENT, 0, 0);
    for (const MechanismItem& m : MECHANISMS) {
        if (!s.script.Mechanisms[m.mechanism]) continue;
        const LRESULT at = SendMessage(list, CB_ADDSTRING, 0, PtrToLParam(m.text));
        // CB_ADDSTRING answers with the new index, or with a negative value on failure; such an
        // entry is left out.
        if (at < 0) continue;
        SendMessage(list, CB_SETITEMDATA, WPARAM(at), LPARAM(m.mechanism));
        if (m.mechanism == s.mechanism) SendMessage(list, CB_SETCURSEL, WPARAM(at), 0);
    }
}

// A new kind is taken only while the source waits for Scan. PlanarNow reads kind and depth again
// for every strip, so a change during a transfer could alter the row layout halfway through a
// picture.
void ChooseKind(HWND dialog, SourceData& s, TW_UINT16 type) noexcept
{
    if (s.state != SOURCE_ENABLED) return;
    s.pixelType = type;
    // The script's own depth stays with its own kind; the others take their usual one.
    s.depth = PictureDepth(type, type == s.script.PixelType ? s.script.BitDepth : 0);
    ShowKind(dialog, s);
}

void ChooseTransfer(HWND dialog, SourceData& s) noexcept
{
    const HWND list = GetDlgItem(dialog, TESTSRC_TRANSFER);
    const LRESULT at = SendMessage(list, CB_GETCURSEL, 0, 0);
    if (at < 0 || s.state != SOURCE_ENABLED) return;
    const LRESULT m = SendMessage(list, CB_GETITEMDATA, WPARAM(at), 0);
    // The range test comes before the array access, so a negative CB_ERR never becomes an index.
    if (m >= TWSX_NATIVE && m <= TWSX_MEMORY && s.script.Mechanisms[m]) s.mechanism = TW_UINT16(m);
}

// The picture, scaled into the preview, with a frame around it.
void PaintPreview(HWND dialog, HDC dc, const SourceData& s) noexcept
{
    const RECT r = PreviewRect(dialog);
    // Two pixels come off each dimension for the one-pixel frame on either side.
    const int16_t w = int16_t(r.right - r.left - 2), h = int16_t(r.bottom - r.top - 2);
    if (w < 1 || h < 1) return;
    const PictureSpec p = SourceImageSpec(s);
    // Keep the picture's proportions inside the box.
    int16_t pw = w, ph = int16_t(int64_t(w) * p.height / std::max<int32_t>(1, p.width));
    // Width is fitted first, and height takes over if the result is too tall: in a 100 x 60 box an
    // 850 x 1100 picture first gives 129 rows, so it ends as 46 x 60.
    if (ph > h) {
        ph = h;
        pw = int16_t(int64_t(h) * p.width / std::max<int32_t>(1, p.height));
    }
    // An extreme shape can round to zero here, and both values are divisors below.
    pw = std::max<int16_t>(pw, 1);
    ph = std::max<int16_t>(ph, 1);
    // DIB rows fill whole groups of four bytes: 46 pixels need 138 bytes and occupy 140.
    const DWORD rowBytes = (DWORD(pw) * 3 + 3) & ~DWORD(3);
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, DWORD(sizeof(BITMAPINFOHEADER)) + rowBytes * DWORD(ph));
    if (!block) return;
    {
        GlobalLockGuard lock(block);
        BYTE* base = static_cast<BYTE*>(lock.Get());
        if (base) {
            BITMAPINFOHEADER bh{};
            bh.biSize = sizeof bh;
            bh.biWidth = pw;
            bh.biHeight = ph;
            bh.biPlanes = 1;
            bh.biBitCount = 24;
            std::memcpy(base, &bh, sizeof bh);
            BYTE* bits = base + sizeof bh;
            for (int16_t y = 0; y < ph; ++y) {
                // A positive biHeight means the bottom row is stored first, so y = 0 goes to the
                // end of the block.
                BYTE* row = bits + DWORD(ph - 1 - y) * rowBytes;
                const int32_t sy = int32_t(int64_t(y) * p.height / ph);
                for (int16_t x = 0; x < pw; ++x) {
                    const TestSourceRgb c = PictureColour(p, int32_t(int64_t(x) * p.width / pw), sy);
                    row[3 * x] = c.blue;
                    row[3 * x + 1] = c.green;
                    row[3 * x + 2] = c.red;
                }
            }
            const int16_t x0 = int16_t(r.left + 1 + (w - pw) / 2), y0 = int16_t(r.top + 1 + (h - ph) / 2);
            SetDIBitsToDevice(dc, x0, y0, pw, ph, 0, 0, 0, UINT(ph), bits,
                              reinterpret_cast<const BITMAPINFO*>(base), DIB_RGB_COLORS);
            RECT frame{int16_t(x0 - 1), int16_t(y0 - 1), int16_t(x0 + pw + 1), int16_t(y0 + ph + 1)};
            FrameRect(dc, &frame, HBRUSH(GetStockObject(BLACK_BRUSH).value));
        }
    }
    GlobalFree(block);
}

BOOL SourceDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    SourceData* s = Source();
    if (!s) return FALSE;
    switch (message) {
        case WM_INITDIALOG: {
            SetWindowText(dialog, s->script.ProductName);
            FillTransfers(dialog, *s);
            ShowKind(dialog, *s);
            RECT r{};
            GetWindowRect(dialog, &r);
            // Centred across, with a third of the free height above: a 300 x 240 dialog on a 640 x
            // 480 screen lands at 170, 80.
            SetWindowPos(dialog, HWND{}, int16_t((GetSystemMetrics(SM_CXSCREEN) - (r.right - r.left)) / 2),
                         int16_t((GetSystemMetrics(SM_CYSCREEN) - (r.bottom - r.top)) / 3), 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER);
            SetFocus(GetDlgItem(dialog, TESTSRC_SCAN));
            // FALSE keeps the dialog manager from replacing the focus that was just set.
            return FALSE;
        }
        case WM_PAINT: {
            PAINTSTRUCT ps{};
            // BeginPaint also validates the update region; without it WM_PAINT would keep coming.
            const HDC dc = BeginPaint(dialog, &ps);
            if (dc) PaintPreview(dialog, dc, *s);
            EndPaint(dialog, &ps);
            return TRUE;
        }
        case WM_COMMAND:
            for (const KindButton& k : KINDS)
                if (wParam == WPARAM(k.id)) {
                    // The control's id arrives in wParam and its notification code in the high
                    // word of lParam.
                    if (HIWORD(DWORD(lParam)) == BN_CLICKED) ChooseKind(dialog, *s, k.type);
                    return TRUE;
                }
            switch (wParam) {
                case TESTSRC_TRANSFER:
                    if (HIWORD(DWORD(lParam)) == CBN_SELCHANGE) ChooseTransfer(dialog, *s);
                    return TRUE;
                case TESTSRC_SCAN:
                    // In any other state the command is swallowed, so a scan under way gets no
                    // second MSG_XFERREADY.
                    if (s->state == SOURCE_ENABLED) SourcePostEvent(*s, MSG_XFERREADY);
                    return TRUE;
                case TESTSRC_CANCEL:
                    SourcePostEvent(*s, MSG_CLOSEDSREQ);
                    return TRUE;
                default:
                    return FALSE;
            }
        case WM_CLOSE:
            // Closing only asks, just as Cancel does; the window stays until SourceHideUi destroys
            // it.
            SourcePostEvent(*s, MSG_CLOSEDSREQ);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

HWND SourceShowUi(SourceData& s, HWND parent) noexcept
{
    if (s.ui && IsWindow(s.ui)) return s.ui;
    // WM_INITDIALOG runs inside this call, before s.ui is set, which is why the dialog procedure
    // takes its data from Source().
    s.ui = CreateDialog(s.instance, MAKEINTRESOURCE(UI_DIALOG), parent, SourceDialogProc);
    if (s.ui) {
        ShowWindow(s.ui, SW_SHOWNORMAL);
        SetActiveWindow(s.ui);
    }
    return s.ui;
}

void SourceHideUi(SourceData& s) noexcept
{
    const HWND ui = s.ui;
    // Cleared before the window goes, so that a SourceUpdateUi call made during destruction
    // returns at once.
    s.ui = HWND{};
    if (ui && IsWindow(ui)) DestroyWindow(ui);
}

void SourceUpdateUi(SourceData& s) noexcept
{
    if (!s.ui || !IsWindow(s.ui)) return;
    const BOOL idle = s.state == SOURCE_ENABLED;
    // The keys go where the focus is, and a control that is disabled drops
    // it: for a scan under way Cancel takes it from the control, and once the
    // source is idle again Scan takes it back (also when it went nowhere
    // meanwhile), so that Enter scans and Esc cancels as before.
    const HWND focus = GetFocus();
    const HWND scan = GetDlgItem(s.ui, TESTSRC_SCAN), cancel = GetDlgItem(s.ui, TESTSRC_CANCEL);
    // This has to precede the EnableWindow calls, while the focused control still holds the focus.
    if (!idle && focus && focus != cancel && IsChild(s.ui, focus)) {
        SetFocus(cancel);
        s.cancelHasFocus = true;
    }
    for (const KindButton& k : KINDS) EnableWindow(GetDlgItem(s.ui, k.id), idle);
    EnableWindow(GetDlgItem(s.ui, TESTSRC_TRANSFER), idle);
    EnableWindow(scan, idle);
    // Scan was enabled just above, so it can take the focus. The test uses the focus read on
    // entry.
    if (idle && ((s.cancelHasFocus && focus == cancel) || (!focus && GetActiveWindow() == s.ui))) SetFocus(scan);
    if (idle) s.cancelHasFocus = false;
    FillTransfers(s.ui, s);
    ShowKind(s.ui, s);
}

}  // namespace twain
