// The dialog manager: dialogs from templates, DefDlgProc, the modal loop, EndDialog and dialog units.
#include <algorithm>
#include <cstring>
#include <span>

#include "kernel/resource.h"
#include "kernel/task_hooks.h"
#include "user/controls_internal.h"

namespace {

// The state of one dialog. Records() shares ownership with the creating function and the modal
// loop, so they can still read ended and result after WM_NCDESTROY has removed the entry.
struct DialogRecord {
    HFONT font{};  // made from the template; freed with the dialog
    // Pixels per 4 horizontal and per 8 vertical dialog units. BaseUnitsOf replaces both before
    // the template is measured.
    int16_t baseX = 8, baseY = 16;
    // Zero means that the dialog has no default button.
    WORD defId = 0;
    HWND focusSave{};  // the control that had the focus when the dialog lost it
    bool modal = false;
    bool sysModal = false;  // made system-modal by DS_SYSMODAL
    HWND sysModalBefore{};  // the system-modal window it replaced
    // Set by EndDialog. It stops the modal loop, and set during WM_INITDIALOG it also keeps the
    // dialog from being shown.
    bool ended = false;
    // Has a meaning only once ended is set; until then the modal loop reports -1.
    int16_t result = 0;
};

std::unordered_map<WORD, std::shared_ptr<DialogRecord>>& Records() noexcept
{
    static std::unordered_map<WORD, std::shared_ptr<DialogRecord>> records;
    return records;
}

// May name a window that is gone by now, so read it through GetSysModalWindow, which checks.
HWND sysModalWindow{};

// The record a dialog being created takes at its first message.
thread_local std::shared_ptr<DialogRecord> pendingRecord;
// Set and cleared together with pendingRecord around CreateWindowEx.
thread_local DLGPROC pendingProc = nullptr;

// The pointer does not own the record and dies with the map entry. After a call that may destroy
// the dialog, look it up again.
DialogRecord* Find(HWND hwnd) noexcept
{
    auto it = Records().find(WORD(hwnd));
    return it == Records().end() ? nullptr : it->second.get();
}

// Ties the waiting record to the window on its first message to DefDlgProc, which arrives while
// CreateWindowEx is still running and the creator has no handle yet. A window that already has a
// record returns it first, so it cannot take one meant for another dialog.
DialogRecord* Bind(HWND hwnd) noexcept
{
    if (DialogRecord* r = Find(hwnd)) return r;
    if (!pendingRecord) return nullptr;
    Records()[WORD(hwnd)] = pendingRecord;
    DialogRecord* r = pendingRecord.get();
    // Cleared at once, so a dialog created from inside the following messages does not find this
    // record waiting.
    pendingRecord.reset();
    SetWindowLong(hwnd, DWL_DLGPROC,
                  WndProcToLong(reinterpret_cast<WNDPROC>(reinterpret_cast<void (*)()>(pendingProc))));
    pendingProc = nullptr;
    return r;
}

DLGPROC ProcOf(HWND hwnd) noexcept
{
    // The procedure travels in the window word as a token, through the generic
    // function type that any procedure converts to and back.
    return reinterpret_cast<DLGPROC>(
        reinterpret_cast<void (*)()>(WndProcFromLong(GetWindowLong(hwnd, DWL_DLGPROC))));
}

// ---------------------------------------------------------------------------
// Fonts and dialog units

// The base units of a font: the average width of the letters and the height.
void BaseUnitsOf(HFONT font, int16_t& baseX, int16_t& baseY) noexcept
{
    const DWORD system = GetDialogBaseUnits();
    baseX = int16_t(LOWORD(system));
    baseY = int16_t(HIWORD(system));
    // Without a font, or without a DC below, the system's base units set above remain.
    if (!font) return;
    const HDC dc = GetDC(HWND{});
    if (!dc) return;
    const HGDIOBJ old = SelectObject(dc, font);
    static const char LETTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    const DWORD extent = GetTextExtent(dc, LETTERS, 52);
    TEXTMETRIC tm{};
    GetTextMetrics(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(HWND{}, dc);
    // The 52 letters give twice the sum for 26, so the average is rounded by adding one before
    // halving. An extent of 390 gives 15, then 16, then 8, for a true average of 7.5.
    if (LOWORD(extent) > 0) baseX = int16_t((LOWORD(extent) / 26 + 1) / 2);
    if (tm.tmHeight > 0) baseY = tm.tmHeight;
}

// Returns null when the template names no usable font; the dialog then measures with the system
// units and sends no WM_SETFONT. The 36 rounds to the nearest pixel: 8 points give 768 + 36 = 804,
// divided by 72 is 11. The negative height asks for the character height rather than the cell
// height.
HFONT TemplateFont(const DialogTemplate& t) noexcept
{
    if (!(t.style & DS_SETFONT) || t.faceName.empty() || t.pointSize == 0) return HFONT{};
    // Points at the display's 96 pixels per inch.
    const int16_t height = int16_t(-(int(t.pointSize) * 96 + 36) / 72);
    return CreateFont(height, 0, 0, 0, 700, 0, 0, 0, 0, 0, 0, 0, 0, t.faceName.c_str());
}

// Position and size are scaled apart and then added, so controls of equal template size get equal
// pixel size wherever they stand. With a base of 7, x 1 and cx 1 give 1 + 1 = 2, where scaling the
// sum would give 3.
RECT ToPixels(const DialogRecord& r, int16_t x, int16_t y, int16_t cx, int16_t cy) noexcept
{
    const auto px = [&](int v) { return int16_t(v * r.baseX / 4); };
    const auto py = [&](int v) { return int16_t(v * r.baseY / 8); };
    return RECT{px(x), py(y), int16_t(px(x) + px(cx)), int16_t(py(y) + py(cy))};
}

// ---------------------------------------------------------------------------
// Default buttons and focus

bool IsPushButton(HWND hwnd) noexcept
{
    // The control itself says whether it is a push button, so a class of the program's own takes
    // part if it answers with either flag.
    return hwnd && (SendMessage(hwnd, WM_GETDLGCODE, 0, 0) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON));
}

void SetDefaultLook(HWND button, bool isDefault) noexcept
{
    if (!button) return;
    const LRESULT code = SendMessage(button, WM_GETDLGCODE, 0, 0);
    // The style is changed only when the button reports the opposite state. Controls that report
    // neither flag, such as check boxes, keep their style, and a button that already looks right
    // is not redrawn.
    if (isDefault && (code & DLGC_UNDEFPUSHBUTTON)) SendMessage(button, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
    if (!isDefault && (code & DLGC_DEFPUSHBUTTON)) SendMessage(button, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
}

}  // namespace

// Moves the focus to a control of the dialog: an edit gets its text
// selected, and the default look follows a push button that takes the focus.
void DlgSetFocus(HWND dialog, HWND control) noexcept
{
    if (!control) return;
    DialogRecord* r = Find(dialog);
    const HWND old = GetFocus();
    // The stored default id stays as it is while the look moves. With OK as default, tabbing to
    // Cancel moves the thick frame there; tabbing on to an edit field takes it off Cancel and
    // gives it back to OK.
    const HWND oldDefault = r && r->defId ? GetDlgItem(dialog, int16_t(r->defId)) : HWND{};
    if (IsPushButton(control)) {
        if (old != control && IsPushButton(old)) SetDefaultLook(old, false);
        if (oldDefault && oldDefault != control) SetDefaultLook(oldDefault, false);
        SetDefaultLook(control, true);
    } else if (IsPushButton(old)) {
        SetDefaultLook(old, false);
        SetDefaultLook(oldDefault, true);
    }
    if (SendMessage(control, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL)
        SendMessage(control, EM_SETSEL, 0, MAKELPARAM(0, 0xFFFF));
    // The focus moves last, after the looks and the selection are set, because the focus messages
    // may run code that changes the dialog.
    SetFocus(control);
}

bool DlgIsDialog(HWND hwnd) noexcept
{
    return Find(hwnd) != nullptr;
}

namespace {

void SetDefId(HWND dialog, DialogRecord* r, WORD id) noexcept
{
    if (r->defId == id) return;
    // The old button loses its look before the id changes, as it is found through that id. A new
    // id of zero leaves the dialog without a default.
    SetDefaultLook(r->defId ? GetDlgItem(dialog, int16_t(r->defId)) : HWND{}, false);
    r->defId = id;
    SetDefaultLook(id ? GetDlgItem(dialog, int16_t(id)) : HWND{}, true);
}

LRESULT OnNextDlgCtl(HWND dialog, WPARAM wParam, LPARAM lParam) noexcept
{
    HWND target;
    // A non-zero low word means that wParam is the control itself; otherwise wParam gives the
    // direction, non-zero for the previous tab stop.
    if (LOWORD(lParam))
        target = HWND(wParam);
    else
        target = GetNextDlgTabItem(dialog, GetFocus(), wParam != 0);
    // A window outside the dialog is refused, whichever way it was chosen.
    if (target && IsChild(dialog, target)) DlgSetFocus(dialog, target);
    return 0;
}

void RestoreFocus(HWND dialog, DialogRecord* r) noexcept
{
    // A control that has the focus already keeps it.
    const HWND focus = GetFocus();
    if (focus && focus != dialog && IsChild(dialog, focus)) return;
    HWND target = r->focusSave;
    // The saved control may have been destroyed or moved to another parent in the meantime; the
    // first tab stop then takes over.
    if (!target || !IsWindow(target) || !IsChild(dialog, target))
        target = GetNextDlgTabItem(dialog, HWND{}, FALSE);
    if (target) DlgSetFocus(dialog, target);
}

LRESULT OnEraseBackground(HWND dialog, HDC dc) noexcept
{
    // The dialog asks itself for its brush, as controls ask their parent.
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    SetBkColor(dc, GetSysColor(COLOR_WINDOW));
    HBRUSH brush =
        HBRUSH(WORD(SendMessage(dialog, WM_CTLCOLOR, WPARAM(dc), MAKELPARAM(WORD(dialog), CTLCOLOR_DLG))));
    if (!brush || !IsGDIObject(brush)) brush = CtlDefaultBrush(CTLCOLOR_DLG);
    RECT client;
    GetClientRect(dialog, &client);
    FillRect(dc, &client, brush);
    return TRUE;
}

// The answer when the dialog procedure gives no brush of its own. CtlColor sends its request to
// the parent, so for a control in a dialog it ends up here.
LRESULT OnCtlColor(HWND, WPARAM wParam, LPARAM lParam) noexcept
{
    const HDC dc = HDC(wParam);
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    SetBkColor(dc, GetSysColor(COLOR_WINDOW));
    return WORD(CtlDefaultBrush(HIWORD(lParam)));
}

// Messages whose answer is the dialog procedure's own value, not DWL_MSGRESULT.
bool AnswersDirectly(UINT message) noexcept
{
    switch (message) {
        case WM_CTLCOLOR:
        case WM_COMPAREITEM:
        case WM_VKEYTOITEM:
        case WM_CHARTOITEM:
        case WM_QUERYDRAGICON:
        case WM_INITDIALOG:
            return true;
        default:
            return false;
    }
}

// The record may be null, for a window that calls DefDlgProc without having been made from a
// template here, so every use of it is guarded.
LRESULT DefaultDialog(HWND dialog, DialogRecord* r, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    switch (message) {
        case WM_ERASEBKGND:
            return OnEraseBackground(dialog, HDC(wParam));
        case WM_PAINT: {
            CtlPaintDC paint(dialog, wParam);
            if (paint.Dc()) OnEraseBackground(dialog, paint.Dc());
            return 0;
        }
        case WM_CTLCOLOR:
            return OnCtlColor(dialog, wParam, lParam);
        case WM_CLOSE: {
            // Closing is Cancel, when the dialog has an enabled Cancel button or none at all.
            const HWND cancel = GetDlgItem(dialog, IDCANCEL);
            if (!cancel || IsWindowEnabled(cancel))
                PostMessage(dialog, WM_COMMAND, IDCANCEL, MAKELPARAM(WORD(cancel), BN_CLICKED));
            return 0;
        }
        case WM_SHOWWINDOW:
            // Each dialog that comes on the screen has its line in the desktop's log.
            if (wParam) UserLogDialogShown(dialog);
            return DefWindowProc(dialog, message, wParam, lParam);
        case WM_GETFONT:
            return r ? WORD(r->font) : 0;
        case DM_GETDEFID:
            // The id is in the low word and the marker in the high word, so zero clearly means no
            // default button.
            return r && r->defId ? LRESULT(MAKELONG(r->defId, DC_HASDEFID)) : 0;
        case DM_SETDEFID:
            if (r) SetDefId(dialog, r, WORD(wParam));
            return TRUE;
        case WM_NEXTDLGCTL:
            return OnNextDlgCtl(dialog, wParam, lParam);
        case WM_SETFOCUS:
            // The dialog does not keep the focus for itself but hands it to one of its controls.
            if (r) RestoreFocus(dialog, r);
            return 0;
        case WM_ACTIVATE:
            if (!r) return 0;
            // Zero means the dialog is being deactivated. The control with the focus is remembered
            // now, because RestoreFocus can no longer find it out later.
            if (LOWORD(wParam) == 0) {
                const HWND focus = GetFocus();
                if (focus && IsChild(dialog, focus)) r->focusSave = focus;
            } else {
                RestoreFocus(dialog, r);
            }
            return 0;
        case WM_NCDESTROY: {
            // The child windows are gone by the time of this message, so no control is still
            // drawing with the font.
            if (r && r->font) DeleteObject(r->font);
            // A system-modal dialog hands the state back to the window it replaced.
            if (r && r->sysModal && GetSysModalWindow() == dialog) SetSysModalWindow(r->sysModalBefore);
            // After this the record lives on only if a creator or modal loop still holds it, so r
            // must not be used below. DefWindowProc comes last, as it makes the input code forget
            // the window.
            Records().erase(WORD(dialog));
            return DefWindowProc(dialog, message, wParam, lParam);
        }
        default:
            return DefWindowProc(dialog, message, wParam, lParam);
    }
}

// ---------------------------------------------------------------------------
// Creation

// The owner of a dialog is a top-level window: a child's top-level ancestor.
HWND TopLevelOf(HWND hwnd) noexcept
{
    while (hwnd && (CtlStyle(hwnd) & WS_CHILD)) hwnd = GetParent(hwnd);
    return hwnd;
}

bool CreateControls(HWND dialog, const DialogRecord& r, const DialogTemplate& t, HINSTANCE instance) noexcept
{
    for (const DialogControlTemplate& c : t.controls) {
        const RECT px = ToPixels(r, c.x, c.y, c.cx, c.cy);
        LPCSTR text = c.text.isId ? MAKEINTRESOURCE(c.text.id) : c.text.text.c_str();
        // Whatever the template says, a control is a child window; WS_POPUP would contradict that
        // and is taken out.
        const DWORD style = (c.style | WS_CHILD) & ~WS_POPUP;
        const HWND control =
            CreateWindowEx(WS_EX_NOPARENTNOTIFY, c.className.c_str(), text, style, px.left, px.top,
                           int16_t(px.right - px.left), int16_t(px.bottom - px.top), dialog, HMENU(c.id),
                           instance, c.extra.empty() ? nullptr : const_cast<BYTE*>(c.extra.data()));
        if (!control) return false;
        // No redraw is asked for, since the dialog is still hidden while its controls are made.
        if (r.font) SendMessage(control, WM_SETFONT, WPARAM(r.font), FALSE);
    }
    return true;
}

// Takes the first child in window order that reports itself as a default push button; zero when
// there is none.
WORD FirstDefaultId(HWND dialog) noexcept
{
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        if (SendMessage(c, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON) return WORD(CtlId(c));
    return 0;
}

// Builds the dialog hidden, in a fixed order: font, base units, window, controls, default id,
// WM_INITDIALOG, focus, and showing last. The units depend on the font, and the dialog procedure
// may rely on the controls and the default id being there.
HWND CreateFromTemplate(HINSTANCE instance, const DialogTemplate& t, HWND owner, DLGPROC proc, LPARAM param,
                        bool modal) noexcept
{
    UserRegisterControlClasses();
    auto record = std::make_shared<DialogRecord>();
    record->modal = modal;
    record->font = TemplateFont(t);
    BaseUnitsOf(record->font, record->baseX, record->baseY);

    // The template places the client area, in the owner's client coordinates.
    const DWORD exStyle = (t.style & DS_MODALFRAME) ? WS_EX_DLGMODALFRAME : 0;
    // WS_VISIBLE is held back until the end, so the user does not see the dialog fill up and the
    // procedure can still change it.
    DWORD style = t.style & ~(WS_VISIBLE | DS_SETFONT);
    RECT rect = ToPixels(*record, t.x, t.y, t.cx, t.cy);
    AdjustWindowRectEx(&rect, style, t.menu.present, exStyle);
    // A child dialog is already placed relative to its parent, and DS_ABSALIGN means screen
    // coordinates, so neither is moved by the owner's origin.
    if (owner && !(t.style & DS_ABSALIGN) && !(style & WS_CHILD)) {
        POINT origin{0, 0};
        ClientToScreen(owner, &origin);
        OffsetRect(&rect, origin.x, origin.y);
    }
    HMENU menu{};
    if (t.menu.present && !(style & WS_CHILD))
        menu = LoadMenu(instance, t.menu.isId ? MAKEINTRESOURCE(t.menu.id) : t.menu.text.c_str());
    const char* className = t.className.empty() ? "#32770" : t.className.c_str();

    // Both must be set before CreateWindowEx, whose first messages claim them through Bind.
    pendingRecord = record;
    pendingProc = proc;
    const HWND dialog = CreateWindowEx(exStyle, className, t.caption.c_str(), style, rect.left, rect.top,
                                       int16_t(rect.right - rect.left), int16_t(rect.bottom - rect.top),
                                       owner, menu, instance, nullptr);
    // A class whose procedure never called DefDlgProc leaves the record unclaimed.
    if (dialog && !Find(dialog)) Bind(dialog);
    // If creation failed before any message claimed them, they would otherwise go to the next
    // window that calls DefDlgProc.
    pendingRecord.reset();
    pendingProc = nullptr;
    if (!dialog) return HWND{};
    if (!CreateControls(dialog, *record, t, instance)) {
        // Destroying the window sends WM_NCDESTROY, which frees the font and removes the record.
        DestroyWindow(dialog);
        return HWND{};
    }
    record->defId = FirstDefaultId(dialog);
    if (t.style & DS_SYSMODAL) {
        record->sysModal = true;
        // The window replaced here is kept, so nested system-modal dialogs give the state back one
        // by one.
        record->sysModalBefore = SetSysModalWindow(dialog);
    }
    if (record->font) SendMessage(dialog, WM_SETFONT, WPARAM(record->font), FALSE);
    const HWND first = GetNextDlgTabItem(dialog, HWND{}, FALSE);
    const LRESULT focus = SendMessage(dialog, WM_INITDIALOG, WPARAM(first), param);
    // The procedure may have destroyed the dialog during WM_INITDIALOG.
    if (!IsWindow(dialog)) return HWND{};
    // A non-zero answer leaves the focus to the dialog manager. Zero means that the procedure has
    // placed it, and it must not be moved again.
    if (focus && first && IsWindow(first)) DlgSetFocus(dialog, first);
    // A dialog that was ended during WM_INITDIALOG stays hidden, but its handle is still returned,
    // so RunModal can deliver the result and destroy it.
    if ((t.style & WS_VISIBLE) && !record->ended) ShowWindow(dialog, SW_SHOWNORMAL);
    return dialog;
}

HWND CreateFromBytes(HINSTANCE instance, std::span<const BYTE> bytes, HWND owner, DLGPROC proc, LPARAM param,
                     bool modal) noexcept
{
    DialogTemplate t;
    // A resource that was not found arrives as empty bytes and fails here, before any window
    // exists.
    if (bytes.empty() || !DialogTemplateParse(bytes, t)) return HWND{};
    return CreateFromTemplate(instance, t, owner, proc, param, modal);
}

// The bytes a template pointer may be read from: to the end of the global
// block that holds it, or the largest template for the program's own data.
std::span<const BYTE> TemplateBytes(const void* p) noexcept
{
    if (!p) return {};
    const BYTE* bytes = static_cast<const BYTE*>(p);
    if (const HGLOBAL block = GlobalFindBlock(p, 1)) {
        const BYTE* base = static_cast<const BYTE*>(GlobalLock(block));
        const DWORD size = GlobalSize(block);
        GlobalUnlock(block);
        // A pointer into the middle of a block gets the rest of it: at offset 40 of 200 bytes, 160
        // remain. A pointer beyond the end gets nothing, and the creation fails.
        if (base && bytes >= base && bytes < base + size) return {bytes, size_t(base + size - bytes)};
        return {};
    }
    return {bytes, DIALOG_TEMPLATE_MAX};
}

// ---------------------------------------------------------------------------
// The modal loop

int16_t RunModal(HWND dialog, HWND owner) noexcept
{
    // The shared pointer keeps the record alive past the dialog's destruction, so the result can
    // be read at the end. The count test comes first because operator[] would add an empty entry
    // for an unknown window.
    const std::shared_ptr<DialogRecord> record =
        Records().count(WORD(dialog)) ? Records()[WORD(dialog)] : nullptr;
    if (!record) return -1;
    // An owner that was disabled already, for instance by an outer dialog, must still be disabled
    // afterwards.
    const bool ownerWasEnabled = owner && IsWindowEnabled(owner);
    if (ownerWasEnabled) EnableWindow(owner, FALSE);
    if (!record->ended && IsWindow(dialog)) {
        ShowWindow(dialog, SW_SHOWNORMAL);
        SetActiveWindow(dialog);
    }
    const bool idleMessages = !(CtlStyle(dialog) & DS_NOIDLEMSG);
    bool idleSent = false;
    while (!record->ended && IsWindow(dialog)) {
        MSG msg{};
        // PeekMessage does not wait, which shows when the queue has run dry; GetMessage below does
        // the waiting.
        if (!PeekMessage(&msg, HWND{}, 0, 0, PM_REMOVE)) {
            // Once each time the queue runs dry, the owner hears that the dialog waits.
            if (owner && idleMessages && !idleSent) {
                idleSent = true;
                SendMessage(owner, WM_ENTERIDLE, MSGF_DIALOGBOX, LPARAM(WORD(dialog)));
                // The owner's handler may have posted messages or ended the dialog, so the loop
                // looks again before it blocks.
                continue;
            }
            if (!GetMessage(&msg, HWND{}, 0, 0)) {
                // WM_QUIT is meant for the program's main loop. It is posted again with its exit
                // code, so the loop outside this one ends as well.
                PostQuitMessage(int16_t(msg.wParam));
                break;
            }
        }
        idleSent = false;
        if (msg.message == WM_QUIT) {
            PostQuitMessage(int16_t(msg.wParam));
            break;
        }
        // A message that a filter hook has taken goes neither to the dialog's keyboard handling
        // nor to a window.
        if (CallMsgFilter(&msg, MSGF_DIALOGBOX)) continue;
        if (!IsDialogMessage(dialog, &msg)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    }
    // The owner is enabled before the dialog disappears. While it was disabled it could not be
    // activated, and the activation would pass to some other window.
    if (ownerWasEnabled) EnableWindow(owner, TRUE);
    if (IsWindow(dialog)) {
        ShowWindow(dialog, SW_HIDE);
        DestroyWindow(dialog);
    }
    if (owner && IsWindow(owner)) SetActiveWindow(owner);
    // A loop left through WM_QUIT or by destroying the dialog without EndDialog yields -1, the
    // same value as a failed creation.
    return record->ended ? record->result : -1;
}

int16_t ModalFromBytes(HINSTANCE instance, std::span<const BYTE> bytes, HWND owner, DLGPROC proc,
                       LPARAM param) noexcept
{
    // The same top-level window must serve for creation and for disabling, so it is settled before
    // both.
    owner = TopLevelOf(owner);
    const HWND dialog = CreateFromBytes(instance, bytes, owner, proc, param, true);
    if (!dialog) return -1;
    return RunModal(dialog, owner);
}

}  // namespace

// ---------------------------------------------------------------------------
// The API

LRESULT DefDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    DialogRecord* r = Bind(dialog);
    if (r) {
        if (DLGPROC proc = ProcOf(dialog)) {
            // Cleared for each message, so a procedure that handles one without setting a result
            // returns zero and not an older answer. A message sent to the dialog from inside the
            // procedure clears it too, so the procedure must set its result last.
            SetWindowLong(dialog, DWL_MSGRESULT, 0);
            const BOOL handled = proc(dialog, message, wParam, lParam);
            if (handled) {
                // Cut to a word, so a brush handle with its top bit set is not widened to a
                // negative number.
                if (message == WM_CTLCOLOR) return WORD(handled);
                if (AnswersDirectly(message)) return handled;
                return GetWindowLong(dialog, DWL_MSGRESULT);
            }
            // The procedure's zero is passed on as it is: CreateFromTemplate reads it as a request
            // to leave the focus alone.
            if (message == WM_INITDIALOG) return FALSE;
            r = Find(dialog);  // the procedure may have destroyed the dialog
            // With the record gone the dialog defaults have nothing to work on. WM_NCDESTROY goes
            // on regardless, as its cleanup must still be completed.
            if (!r && message != WM_NCDESTROY) return DefWindowProc(dialog, message, wParam, lParam);
        }
    }
    // Without a dialog procedure the answer is TRUE, so the first tab stop gets the focus.
    if (message == WM_INITDIALOG) return TRUE;
    return DefaultDialog(dialog, r, message, wParam, lParam);
}

LRESULT DialogWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    return DefDlgProc(hwnd, message, wParam, lParam);
}

// Does not destroy anything. For a modal dialog RunModal notices the flag after the current
// message, hides and destroys the window and returns the result; a second call before then
// replaces the first result.
void EndDialog(HWND dialog, int16_t result) noexcept
{
    DialogRecord* r = Find(dialog);
    if (!r) return;
    r->ended = true;
    r->result = result;
    // A modeless dialog just goes away; a modal one ends when its loop sees the flag.
    if (!r->modal) ShowWindow(dialog, SW_HIDE);
}

// Makes a modeless dialog: the call returns at once, and the program's own loop must pass messages
// to IsDialogMessage for the keyboard handling.
HWND CreateDialogParam(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc,
                       LPARAM param) noexcept
{
    return CreateFromBytes(instance, ResourceBytes(instance, templateName, RT_DIALOG), owner, proc, param,
                           false);
}

HWND CreateDialog(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc) noexcept
{
    return CreateDialogParam(instance, templateName, owner, proc, 0);
}

HWND CreateDialogIndirectParam(HINSTANCE instance, const void* dialogTemplate, HWND owner, DLGPROC proc,
                               LPARAM param) noexcept
{
    return CreateFromBytes(instance, TemplateBytes(dialogTemplate), owner, proc, param, false);
}

HWND CreateDialogIndirect(HINSTANCE instance, const void* dialogTemplate, HWND owner, DLGPROC proc) noexcept
{
    return CreateDialogIndirectParam(instance, dialogTemplate, owner, proc, 0);
}

int16_t DialogBoxParam(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc,
                       LPARAM param) noexcept
{
    return ModalFromBytes(instance, ResourceBytes(instance, templateName, RT_DIALOG), owner, proc, param);
}

int16_t DialogBox(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc) noexcept
{
    return DialogBoxParam(instance, templateName, owner, proc, 0);
}

// Takes a memory handle, unlike CreateDialogIndirectParam, which takes a pointer. A block that
// cannot be locked, a template that does not parse and a window that cannot be made all give -1.
int16_t DialogBoxIndirectParam(HINSTANCE instance, HGLOBAL dialogTemplate, HWND owner, DLGPROC proc,
                               LPARAM param) noexcept
{
    const BYTE* p = static_cast<const BYTE*>(GlobalLock(dialogTemplate));
    if (!p) return -1;
    // The template is read whole before the block is unlocked.
    DialogTemplate t;
    const bool ok = DialogTemplateParse(std::span<const BYTE>(p, GlobalSize(dialogTemplate)), t);
    GlobalUnlock(dialogTemplate);
    if (!ok) return -1;
    owner = TopLevelOf(owner);
    const HWND dialog = CreateFromTemplate(instance, t, owner, proc, param, true);
    if (!dialog) return -1;
    return RunModal(dialog, owner);
}

int16_t DialogBoxIndirect(HINSTANCE instance, HGLOBAL dialogTemplate, HWND owner, DLGPROC proc) noexcept
{
    return DialogBoxIndirectParam(instance, dialogTemplate, owner, proc, 0);
}

// Converts with the dialog's own units, or the system's for a window that is no dialog. With units
// of 8 and 16, a right edge of 40 becomes 80 and a bottom edge of 20 becomes 40. Each edge is
// scaled by itself, unlike in ToPixels.
void MapDialogRect(HWND dialog, RECT* rect) noexcept
{
    if (!rect) return;
    int16_t baseX, baseY;
    if (const DialogRecord* r = Find(dialog)) {
        baseX = r->baseX;
        baseY = r->baseY;
    } else {
        BaseUnitsOf(HFONT{}, baseX, baseY);
    }
    rect->left = int16_t(rect->left * baseX / 4);
    rect->right = int16_t(rect->right * baseX / 4);
    rect->top = int16_t(rect->top * baseY / 8);
    rect->bottom = int16_t(rect->bottom * baseY / 8);
}

HWND SetSysModalWindow(HWND hwnd) noexcept
{
    const HWND old = GetSysModalWindow();
    // Null or a dead handle ends the system-modal state. That lets WM_NCDESTROY pass the
    // remembered window on without checking that it still exists.
    sysModalWindow = IsWindow(hwnd) ? hwnd : HWND{};
    return old;
}

HWND GetSysModalWindow() noexcept
{
    return IsWindow(sysModalWindow) ? sysModalWindow : HWND{};
}

namespace {

// Drops the state of dialogs whose windows have gone with the desktop. Records left behind would
// be found again by new windows that happen to get the same handles.
void DialogsOnReset() noexcept
{
    sysModalWindow = HWND{};
    Records().clear();
    pendingRecord.reset();
    pendingProc = nullptr;
}

const DesktopResetHookRegistration resetHook(DialogsOnReset, HOOK_ORDER_WINDOWS + 2);

}  // namespace
