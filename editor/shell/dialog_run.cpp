// Modal dialogs: RunDialog, RunDialogParam and the subclass in front of them.
#include "editor/tools/tools.h"
#include "kernel/module.h"
#include "kernel/resource.h"
#include "kernel/strings.h"
#include "kernel/task.h"
#include "kernel/task_hooks.h"
#include "shell.h"
#include "startup_internal.h"

namespace fotrel {

namespace {

constexpr int16_t ERR_NO_RESOURCES = -64;      // "Insufficient system resource. ..."
constexpr WORD DIALOG_WORK_DIRECTORIES = 117;  // runs even while a helper is busy
constexpr int16_t DIALOG_TEST_WINDOWS = 40;
constexpr UINT CANVAS_OUTLINE_TIMER = 2;
constexpr UINT CANVAS_OUTLINE_MS = 100;

// The running RunDialog dialog's own procedure and its first paint.
struct DialogState {
    bool subclassMade;  // the subclass procedure instance, made once and kept
    DLGPROC ownProc;
    bool firstPaint;
    HHOOK pickFilter;   // F5 and F6 while a dialog runs, 0 when none is set
    int16_t pickDepth;  // dialogs that run with the filter set
};

thread_local DialogState looseDialog{};
void DialogReset() noexcept
{
    looseDialog = DialogState{};
}
const DesktopResetHookRegistration resetDialog(DialogReset, HOOK_ORDER_MEMORY - 2);

DialogState& Dialogs() noexcept
{
    DialogState* state = ModuleInstanceState<DialogState>();
    return state ? *state : looseDialog;
}

// F5 and F6 in a dialog's loop pick the colour under the mouse, as the
// eyedropper's click and Shift click do, when the mouse is over an image
// canvas (a document window's or the full-screen view's).
bool PickUnderCursor(bool other) noexcept
{
    POINT at{};
    GetCursorPos(&at);
    const HWND canvas = WindowFromPoint(at);
    char name[16] = {};
    if (!canvas || !GetClassName(canvas, name, int16_t(sizeof name))) return false;
    if (lstrcmpi(name, Text(27)[0] ? Text(27) : "Paint") != 0 && lstrcmpi(name, "FR_CFScreen") != 0) return false;
    const HWND view = GetParent(canvas);
    if (ViewGetDoc(view) <= 0) return false;
    POINT client = at;
    ScreenToClient(canvas, &client);
    const DWORD point = MAKELONG(WORD(client.x), WORD(client.y));
    ToolPickProc(canvas, WM_LBUTTONDOWN, other ? MK_SHIFT : 0, LPARAM(point), ViewClientToImage(view, point));
    return true;
}

LRESULT PickFilter(int16_t code, WPARAM wParam, LPARAM lParam) noexcept
{
    const MSG* msg = LParamToPtr<const MSG>(lParam);
    if (code == MSGF_DIALOGBOX && msg && msg->message == WM_KEYDOWN &&
        (msg->wParam == VK_F5 || msg->wParam == VK_F6) && PickUnderCursor(msg->wParam == VK_F6))
        return 1;
    return CallNextHookEx(Dialogs().pickFilter, code, wParam, lParam);
}

// The filter is set while the outermost dialog runs.
class PickFilterScope {
public:
    PickFilterScope() noexcept
    {
        DialogState& d = Dialogs();
        if (d.pickDepth++ == 0) d.pickFilter = SetWindowsHookEx(WH_MSGFILTER, PickFilter, HINSTANCE{}, TaskCurrent());
    }
    ~PickFilterScope()
    {
        DialogState& d = Dialogs();
        if (--d.pickDepth == 0 && d.pickFilter) {
            UnhookWindowsHookEx(d.pickFilter);
            d.pickFilter = HHOOK{};
        }
    }
    PickFilterScope(const PickFilterScope&) = delete;
    PickFilterScope& operator=(const PickFilterScope&) = delete;
};

bool ResourcesAllow() noexcept
{
    return SysCheckResources(TRUE, TRUE, DIALOG_TEST_WINDOWS) > 0;
}

HWND MainOwner() noexcept
{
    const ShellState& s = Shell();
    if (s.fullScreenActive && s.fullScreenCanvas && IsWindow(s.fullScreenCanvas)) return s.fullScreenCanvas;
    return s.frameWindow;
}

// The canvas whose outline keeps moving on timer 2 while the dialog is up:
// the active view's, when its document's outline runs in the idle turn.
HWND OutlineTimerStart() noexcept
{
    const HWND view = Shell().activeView;
    if (!view || !IsWindow(view)) return HWND{};
    const int16_t doc = ViewGetDoc(view);
    DocScope d(doc);
    if (!d || d->outlineState != 1) return HWND{};
    const HWND canvas = HWND(WORD(ViewGetInfo(view, VI_CANVAS)));
    if (!canvas || !IsWindow(canvas)) return HWND{};
    d->outlineState = 2;
    SetTimer(canvas, CANVAS_OUTLINE_TIMER, CANVAS_OUTLINE_MS, nullptr);
    return canvas;
}

void OutlineTimerStop(HWND canvas) noexcept
{
    if (!canvas) return;
    const HWND view = Shell().activeView;
    // The timer goes even when a command in the dialog restarted the outline.
    KillTimer(canvas, CANVAS_OUTLINE_TIMER);
    DocScope d(view && IsWindow(view) ? ViewGetDoc(view) : int16_t(0));
    if (d && d->outlineState > 1) --d->outlineState;
}

}  // namespace

BOOL DLGPROCSUBCLASS(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    ShellState& s = Shell();
    DialogState& d = Dialogs();
    if (message == WM_PAINT) {
        s.currentDialog = dialog;
        if (d.firstPaint) {
            // Once the dialog is on screen the windows behind it are repainted,
            // and the outline keeps running.
            d.firstPaint = false;
            s.menuOpen = false;
            PaintDeferFlush(TRUE);
            s.outlinePaused = false;
        }
    }
    return d.ownProc ? d.ownProc(dialog, message, wParam, lParam) : FALSE;
}

int16_t RunDialog(HINSTANCE instance, WORD templateId, HWND owner, DLGPROC proc) noexcept
{
    ShellState& s = Shell();
    if (s.helperBusy || !ResourcesAllow()) return 0;
    if (s.modalDepth > 0) return RunDialogParam(instance, templateId, owner, proc, nullptr);

    DialogState& d = Dialogs();
    if (!d.subclassMade) {
        if (!MakeProcInstance(DLGPROCSUBCLASS, instance)) {
            ShowErrorCode(HWND{}, ERR_NO_RESOURCES, DWORD(0), DWORD(0));
            return 0;
        }
        d.subclassMade = true;
    }

    const HWND dialogOwner = MainOwner();
    ++s.modalDepth;
    // The deferred-paint list runs already while a menu is open.
    const bool deferMadeHere = !s.menuOpen;
    s.menuOpen = true;
    s.outlinePaused = true;
    PaintDeferStart();
    d.firstPaint = true;
    const DLGPROC previousProc = d.ownProc;
    d.ownProc = MakeProcInstance(proc, instance);

    const HWND outlineCanvas = OutlineTimerStart();
    s.currentDialog = HWND{};
    int16_t result = 0;
    {
        const PickFilterScope picks;
        result = DialogBox(instance, MAKEINTRESOURCE(templateId), dialogOwner, DLGPROCSUBCLASS);
    }
    s.currentDialog = HWND{};
    OutlineTimerStop(outlineCanvas);

    FreeProcInstance(d.ownProc);
    d.ownProc = previousProc;
    s.menuOpen = false;
    s.outlinePaused = false;
    d.firstPaint = false;
    if (deferMadeHere) PaintDeferFlush(FALSE);
    --s.modalDepth;
    return result;
}

int16_t RunDialogParam(HINSTANCE instance, WORD templateId, HWND /*owner*/, DLGPROC proc,
                       void* pointer) noexcept
{
    ShellState& s = Shell();
    if (s.helperBusy && templateId != DIALOG_WORK_DIRECTORIES) return 0;
    if (!ResourcesAllow()) return 0;
    HWND dialogOwner = s.modalDepth > 0 ? GetActiveWindow() : MainOwner();
    ++s.modalDepth;
    s.paramDialogActive = true;
    const DLGPROC own = MakeProcInstance(proc, instance);
    int16_t result = 0;
    if (!own) {
        ShowErrorCode(HWND{}, ERR_NO_RESOURCES, DWORD(0), DWORD(0));
    } else {
        // The dialog gets the pointer itself as its WM_INITDIALOG parameter.
        const PickFilterScope picks;
        result = DialogBoxParam(instance, MAKEINTRESOURCE(templateId), dialogOwner, own,
                                LPARAM(reinterpret_cast<intptr_t>(pointer)));
        FreeProcInstance(own);
    }
    s.paramDialogActive = false;
    --s.modalDepth;
    return result;
}

}  // namespace fotrel
