// FRGRAB's panel "Capture Screen": the capture region, the hot key Ctrl+F8
// through KBTRAP, the window each region picks, and the About dialog.
#include <cstring>

#include "outside/outside.h"
#include "screen_internal.h"
#include "user/user.h"

namespace frgrab {

using namespace plugcommon;

namespace {

// Keeps one panel on the screen and turns its hot key into a capture: the message picks a window
// by the chosen region and the cursor, and CaptureToEditor does the rest. PanelShow must load the
// texts and register the window class before it creates the dialog. The region, the panel, the
// texts and the hot key's state are kept in GrabState between messages. Closing the panel takes
// the frame window with it, which ends the program's message loop.
constexpr char KBTRAP_LIBRARY[] = "KBTRAP.DLL";
constexpr WORD HOT_KEY = VK_F8;

void Box(HWND owner, UINT textId) noexcept
{
    PlugMessage(owner, IDS_APP_NAME, textId);
}

// The panel texts: the application name and the four region names.
bool LoadPanelTexts(GrabState& g, HWND owner) noexcept
{
    // The block is kept when a string fails to load, and the next attempt uses it again. It holds
    // the application name first, then four slots of REGION_NAME_BYTES each, so region k starts at
    // APP_NAME_BYTES + k * REGION_NAME_BYTES.
    if (!g.texts) g.texts = LocalAlloc(LMEM_MOVEABLE | LMEM_ZEROINIT, PANEL_TEXT_BYTES);
    if (!g.texts) {
        Box(owner, IDS_NO_MEMORY);
        return false;
    }
    char* t = static_cast<char*>(LocalLock(g.texts));
    if (!t) {
        Box(owner, IDS_NO_LOCK);
        return false;
    }
    bool ok = LoadString(g.instance, IDS_APP_NAME, t, int16_t(APP_NAME_BYTES)) > 0;
    for (UINT k = 0; k < 4 && ok; ++k)
        ok = LoadString(g.instance, IDS_REGION_FIRST + k, t + APP_NAME_BYTES + k * REGION_NAME_BYTES,
                        int16_t(REGION_NAME_BYTES)) > 0;
    LocalUnlock(g.texts);
    if (!ok) Box(owner, IDS_NO_STRING);
    return ok;
}

void FillRegions(GrabState& g, HWND panel) noexcept
{
    const HWND list = GetDlgItem(panel, PANEL_REGION);
    const char* t = g.texts ? static_cast<const char*>(LocalLock(g.texts)) : nullptr;
    if (!t) return;
    // The position in the list serves as the region number, both in CB_SETCURSEL below and when
    // OnCommand reads the selection back, so the order of the strings must match the REGION_
    // values.
    for (size_t k = 0; k < 4; ++k)
        SendMessage(list, CB_ADDSTRING, 0, PtrToLParam(t + APP_NAME_BYTES + k * REGION_NAME_BYTES));
    LocalUnlock(g.texts);
    SendMessage(list, CB_SETCURSEL, WPARAM(g.region), 0);
}

bool RegisterPanelClass(GrabState& g) noexcept
{
    if (g.classRegistered) return true;
    WNDCLASS wc{};
    // A private dialog class needs DefDlgProc together with DLGWINDOWEXTRA, the extra bytes in
    // which the dialog manager keeps its own data.
    wc.lpfnWndProc = DefDlgProc;
    wc.cbWndExtra = DLGWINDOWEXTRA;
    wc.hInstance = g.instance;
    wc.hIcon = LoadIcon(g.instance, "PlugPanel");
    wc.hCursor = g.arrowCursor;
    wc.hbrBackground = HBRUSH(GetStockObject(WHITE_BRUSH).value);
    wc.lpszClassName = PANEL_CLASS;
    g.classRegistered = RegisterClass(&wc) != 0;
    return g.classRegistered;
}

// Failure is silent: without the library or its entry the panel still opens, with g.hotKey false.
// The library stays loaded until the message loop has ended.
void InstallHotKey(GrabState& g, HWND panel) noexcept
{
    if (!g.kbtrap) {
        const HINSTANCE library = LoadLibrary(KBTRAP_LIBRARY);
        if (WORD(library) < 32) return;
        g.kbtrap = library;
    }
    const auto set = reinterpret_cast<outside::KbTrapSetProc>(
        GetProcAddress(g.kbtrap, MAKEINTRESOURCE(outside::KBTRAP_ORD_SET)));
    g.hotKey = set && set(panel, outside::KBTRAP_CONTROL, 0, HOT_KEY);
}

void RemoveHotKey(GrabState& g, HWND panel) noexcept
{
    if (!g.kbtrap || !g.hotKey) return;
    const auto remove = reinterpret_cast<outside::KbTrapRemoveProc>(
        GetProcAddress(g.kbtrap, MAKEINTRESOURCE(outside::KBTRAP_ORD_REMOVE)));
    if (remove) remove(panel);
    // EndPanel and the WM_CLOSE it posts both come here; the cleared flag turns the second call
    // into a no-op.
    g.hotKey = false;
}

// PLUGCMD_CLOSE: the hot key and the texts go, and the panel closes.
void EndPanel(GrabState& g, HWND panel) noexcept
{
    RemoveHotKey(g, panel);
    if (g.texts) LocalFree(g.texts);
    g.texts = HLOCAL{};
    // Posted rather than sent, so the panel is destroyed after the WM_COMMAND in progress has
    // returned.
    PostMessage(panel, WM_CLOSE, 0, 0);
}

// The window the region asks for, at the cursor's position.
HWND ChooseWindow(int16_t region, POINT cursor) noexcept
{
    const HWND desktop = GetDesktopWindow();
    switch (region) {
        case REGION_ACTIVE_WINDOW: {
            const HWND active = GetActiveWindow();
            return active ? active : desktop;
        }
        case REGION_APPLICATION: {
            HWND w = WindowFromPoint(cursor);
            // Climbs from the window under the cursor for as long as the parent also contains the
            // cursor. GetParent gives an owned popup's owner too: with the cursor at (500, 400) in
            // a popup whose owner ends at x = 300, the climb stops at the popup.
            while (w) {
                const HWND parent = GetParent(w);
                if (!parent) break;
                RECT r{};
                GetWindowRect(parent, &r);
                if (!PtInRect(&r, cursor)) break;
                w = parent;
            }
            return w && IsWindowVisible(w) ? w : desktop;
        }
        case REGION_WINDOW:
            return GrabSmallestChildAt(cursor);
        default:
            return desktop;
    }
}

void OnHotKey(HWND panel) noexcept
{
    POINT cursor{};
    GetCursorPos(&cursor);
    const HWND window = ChooseWindow(Grab().region, cursor);
    // Just -1 brings up the message. A capture stopped from the progress step returns -2 and ends
    // quietly.
    if (CaptureToEditor(panel, window) == -1) Box(panel, IDS_NO_CAPTURE);
}

void OnCommand(HWND panel, WPARAM id, LPARAM lParam) noexcept
{
    GrabState& g = Grab();
    switch (id) {
        case PANEL_END:
            // The one difference from PLUGCMD_CLOSE, which goes straight to EndPanel.
            GrabPxMisc(4, WORD(panel), PLUGCMD_REMOVE, 0);
            EndPanel(g, panel);
            return;
        case fotrel::PLUGCMD_CLOSE:
            EndPanel(g, panel);
            return;
        case PANEL_REGION:
            // The notification code is in the high word of lParam, as 16-bit Windows packs
            // WM_COMMAND.
            if (HIWORD(DWORD(lParam)) == CBN_SELCHANGE) {
                const LRESULT at = SendDlgItemMessage(panel, PANEL_REGION, CB_GETCURSEL, 0, 0);
                // With nothing selected the list returns CB_ERR; the range check then keeps the
                // previous region.
                if (at >= REGION_ACTIVE_WINDOW && at <= REGION_SCREEN) g.region = int16_t(at);
            }
            return;
        case PANEL_ABOUT:
            DialogBox(g.instance, MAKEINTRESOURCE(ABOUT_DIALOG), panel, ABOUTDLGPROC);
            return;
        default:
            return;
    }
}

// Passed through EnumChildWindows by address, so it must outlive the enumeration. bestRect has no
// meaning until best is set.
struct ChildSearch {
    POINT point;
    HWND best;
    RECT bestRect;
};

}  // namespace

void PanelShow(HWND owner) noexcept
{
    GrabState& g = Grab();
    if (g.panel && IsWindow(g.panel)) {
        ShowWindow(g.panel, SW_SHOWNORMAL);
        SetActiveWindow(g.panel);
        return;
    }
    g.owner = owner;
    if (!LoadPanelTexts(g, owner)) return;
    if (!RegisterPanelClass(g)) {
        Box(owner, IDS_INIT_FAILED);
        return;
    }
    const HWND panel = CreateDialog(g.instance, MAKEINTRESOURCE(PANEL_DIALOG), HWND{}, SHOWDLGPROC);
    if (!panel) {
        Box(owner, IDS_NO_MEMORY);
        return;
    }
    // Until here g.panel is unset, so handlers that run during CreateDialog must use the window
    // handle they are given.
    g.panel = panel;
    FillRegions(g, panel);
    ShowWindow(panel, SW_SHOWNORMAL);
    SetActiveWindow(panel);
}

BOOL SHOWDLGPROC(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    GrabState& g = Grab();
    switch (message) {
        case WM_CREATE:
            PlugPlaceWindow(panel, PLACE_BOTTOM_LEFT);
            InstallHotKey(g, panel);
            GrabPxMisc(4, WORD(panel), fotrel::PLUGCMD_CLOSE, 1);
            return FALSE;
        case WM_INITDIALOG:
            return TRUE;
        case WM_COMMAND:
            OnCommand(panel, wParam, lParam);
            return TRUE;
        case GRAB_HOTKEY_MESSAGE:
            OnHotKey(panel);
            return TRUE;
        case WM_CLOSE: {
            // The panel goes with its owner, the frame window (never the desktop).
            RemoveHotKey(g, panel);
            const HWND frame = g.frame;
            DestroyWindow(panel);
            if (frame && IsWindow(frame)) DestroyWindow(frame);
            // Windows refuses to unregister a class that still has a window, hence after
            // DestroyWindow. If it fails, the flag stays set and the next PanelShow does not
            // register the class twice.
            if (g.classRegistered && UnregisterClass(PANEL_CLASS, g.instance)) g.classRegistered = false;
            return TRUE;
        }
        case WM_DESTROY:
            if (g.panel == panel) g.panel = HWND{};
            PostQuitMessage(0);
            return FALSE;
        default:
            return FALSE;
    }
}

BOOL ABOUTDLGPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM) noexcept
{
    switch (message) {
        case WM_INITDIALOG:
            PlugPlaceWindow(dialog, PLACE_CENTRE);
            return TRUE;
        case WM_COMMAND:
            if (wParam == IDOK || wParam == IDCANCEL) EndDialog(dialog, 1);
            return TRUE;
        default:
            return FALSE;
    }
}

// Narrows the search to the innermost visible rectangle around the point, and returns TRUE
// throughout so that the enumeration goes on to the end.
BOOL ENUMCHILDS(HWND child, LPARAM search) noexcept
{
    auto* s = reinterpret_cast<ChildSearch*>(search);
    if (!s || !IsWindowVisible(child)) return TRUE;
    RECT r{};
    GetWindowRect(child, &r);
    if (!PtInRect(&r, s->point)) return TRUE;
    const bool inside = r.left >= s->bestRect.left && r.top >= s->bestRect.top &&
                        r.right <= s->bestRect.right && r.bottom <= s->bestRect.bottom;
    // The first hit is taken as it is; later ones must lie within the best so far. After
    // (10,10)-(50,50), a child at (20,20)-(80,80) is passed over because 80 exceeds 50. An equal
    // rectangle counts as inside, so the later of two equals wins.
    if (!s->best || inside) {
        s->best = child;
        s->bestRect = r;
    }
    return TRUE;
}

HWND GrabSmallestChildAt(POINT point) noexcept
{
    const HWND desktop = GetDesktopWindow();
    HWND w = WindowFromPoint(point);
    if (!w) return desktop;
    if (IsIconic(w) || w == desktop) return w;
    HWND candidate = w;
    // Goes up one parent at most: the second pass takes the parent as candidate and stops.
    // Starting from the parent lets the search cover siblings that overlap the window hit. A
    // window with either style bit, or whose parent does not contain the point, is itself the
    // start.
    for (int steps = 0;; ++steps) {
        candidate = w;
        const DWORD style = DWORD(GetWindowLong(candidate, GWL_STYLE));
        if ((style & (WS_CLIPSIBLINGS | WS_SYSMENU)) || steps >= 1) break;
        const HWND parent = GetParent(candidate);
        if (!parent) break;
        RECT r{};
        GetWindowRect(parent, &r);
        if (!PtInRect(&r, point)) break;
        w = parent;
    }
    if (!IsWindowVisible(candidate)) return desktop;
    ChildSearch search{point, HWND{}, RECT{}};
    EnumChildWindows(candidate, ENUMCHILDS, reinterpret_cast<LPARAM>(&search));
    // With no visible child under the point, the start window itself is the answer.
    return search.best ? search.best : candidate;
}

}  // namespace frgrab
