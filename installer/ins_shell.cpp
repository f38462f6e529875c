// The installer's shell: the program's entry, the main window and its
// procedure, window centring, and the built-in module NXINS.EXE.
#include <atomic>
#include <cstring>

#include "dos/dos.h"
#include "gdi/gdi.h"
#include "installer/controls/controls.h"
#include "installer/installer.h"
#include "kernel/codepage.h"
#include "kernel/desktop.h"
#include "kernel/memory.h"
#include "kernel/module.h"
#include "kernel/profile.h"
#include "kernel/resource.h"
#include "kernel/system_info.h"
#include "kernel/task.h"
#include "user/user.h"

DECLARE_RESOURCE_SET(NXINS);

namespace nxins {

namespace {

// The instance record: what a second instance reads from the first.
struct InsInstanceData {
    HWND mainWindow;
};

std::atomic<InsObserver> observer{nullptr};

void Observe(InsEvent event) noexcept
{
    if (const InsObserver hook = observer.load()) hook(event, Ins());
}

// Every message of the installer is a message box of the desktop.
int16_t ShellMessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT style) noexcept
{
    return MessageBox(owner, text, caption, style);
}

void ShellPost(HWND window, UINT message) noexcept
{
    if (window) PostMessage(window, message, 0, 0);
}

// 1. A running installer is brought forward and this one ends.
bool BringRunningForward(HINSTANCE prevInstance) noexcept
{
    HWND running{};
    if (prevInstance) {
        if (InsInstanceData* mine = ModuleInstanceData<InsInstanceData>()) {
            GetInstanceData(prevInstance, reinterpret_cast<BYTE*>(&mine->mainWindow), sizeof(HWND));
            running = mine->mainWindow;
            mine->mainWindow = {};
        }
    }
    if (!running || !IsWindow(running)) running = FindWindow(INS_CLASS, nullptr);
    if (!running || !IsWindow(running)) return false;
    BringWindowToTop(running);
    SetFocus(running);
    return true;
}

// 2. Strings, the copy buffer and the program's own path.
bool LoadBasics(HINSTANCE instance) noexcept
{
    InstallerState& s = Ins();
    InsLoadString(IDS_CAPTION, s.caption, sizeof s.caption);
    InsLoadString(IDS_YES, s.yesText, sizeof s.yesText);
    InsLoadString(IDS_NO, s.noText, sizeof s.noText);
    InsLoadString(IDS_OK, s.okText, sizeof s.okText);
    InsLoadString(IDS_SKIP, s.skipText, sizeof s.skipText);
    InsLoadString(IDS_SPARE_FACE1, s.spareFaces[0], sizeof s.spareFaces[0]);
    InsLoadString(IDS_SPARE_FACE2, s.spareFaces[1], sizeof s.spareFaces[1]);
    s.copyBuffer = GlobalAlloc(GMEM_MOVEABLE, INS_COPY_BUFFER_BYTES);
    if (!s.copyBuffer)
        return ScriptError(s.mainWindow, ERRKIND_FATAL, TRUE, ERR_NO_MEMORY, {"initial memory"});
    GetModuleFileName(instance, s.selfPath, sizeof s.selfPath);
    OemToAnsi(s.selfPath, s.selfPath);
    return true;
}

// 4. The command line, and SRCDIR from it or from the program's directory.
void TakeCommandLine(LPCSTR cmdLine) noexcept
{
    InstallerState& s = Ins();
    InsCommandLine line;
    InsParseCommandLine(cmdLine, line);
    s.optionFlags |= line.options;
    if (line.relaunch) {
        lstrcpyn(s.selfCopyPath, line.selfName, sizeof s.selfCopyPath);
        lstrcpyn(s.srcDir, line.srcDir, sizeof s.srcDir);
        lstrcpyn(s.commandRest, line.rest, sizeof s.commandRest);
        return;
    }
    lstrcpyn(s.srcDir, s.selfPath, sizeof s.srcDir);
    char* slash = std::strrchr(s.srcDir, '\\');
    if (slash) slash[1] = 0;
}

// The screen's planes and bits, which DISPTYPE and the pictures follow.
void MeasureScreen() noexcept
{
    InstallerState& s = Ins();
    const HDC dc = GetDC(HWND{});
    if (!dc) return;
    s.screenPlanes = WORD(GetDeviceCaps(dc, PLANES));
    s.screenBitsPixel = WORD(GetDeviceCaps(dc, BITSPIXEL));
    ReleaseDC(HWND{}, dc);
}

}  // namespace

// The units of the page's layout and the label font, fixed at start-up.
void InsMeasureMetrics() noexcept
{
    InstallerState& s = Ins();
    const HDC dc = GetDC(HWND{});
    if (!dc) return;
    s.u = BYTE(LOWORD(GetTextExtent(dc, "UU", 2)));  // kept in 8 bits
    const WORD baseHeight = HIWORD(GetDialogBaseUnits());
    s.lineUnit = WORD(baseHeight * 3 / 2);
    s.itemHeight = WORD(baseHeight * 9 / 8);
    const int16_t logPixelsY = GetDeviceCaps(dc, LOGPIXELSY);
    s.textHeight = WORD(logPixelsY / 72 * 14);  // the division first, as always
    ReleaseDC(HWND{}, dc);
    s.labelFont = CreateFont(int16_t(logPixelsY * 10 / 72), 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, PROOF_QUALITY, FF_SWISS, "Helv");
    s.labelFontOwned = bool(s.labelFont);
    if (!s.labelFont) s.labelFont = HFONT(GetStockObject(SYSTEM_FONT));
}

namespace {

// The pen of the sunken frames; without it the installer cannot go on.
bool MakePen() noexcept
{
    InstallerState& s = Ins();
    s.grayPen = CreatePen(PS_SOLID, 1, RGB(128, 128, 128));
    if (s.grayPen) return true;
    return ScriptError(s.mainWindow, ERRKIND_FATAL, TRUE, ERR_CREATE_OBJECT, {"pen"});
}

// 5. The tables the interpreter needs from the start.
bool AllocateTables() noexcept
{
    return InsAllocateTables() == 1;
}

// The log, when "/d" asks for it; a log that cannot be kept ends nothing.
bool StartLog() noexcept
{
    if (Ins().optionFlags & OPT_LOG) LogStart();
    return true;
}

// An area of the main window: the frame's rectangle in the window's client
// coordinates; the frame, which only marks it, goes.
RECT TakeArea(HWND window, int16_t id) noexcept
{
    RECT r{};
    const HWND frame = GetDlgItem(window, id);
    if (!frame) return r;
    GetWindowRect(frame, &r);
    POINT topLeft{r.left, r.top}, bottomRight{r.right, r.bottom};
    ScreenToClient(window, &topLeft);
    ScreenToClient(window, &bottomRight);
    DestroyWindow(frame);
    return RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

}  // namespace

// The main window: the modeless dialog 1000 of the installer's own class,
// its answer buttons hidden until a question needs them, centred, with the
// About command in its system menu.
bool InsCreateMainWindow(HINSTANCE instance) noexcept
{
    InstallerState& s = Ins();
    WNDCLASS wc{};
    wc.lpfnWndProc = MAINWNDPROC;
    wc.cbWndExtra = DLGWINDOWEXTRA;
    wc.hInstance = instance;
    wc.hIcon = LoadIcon(instance, INS_ICON);
    wc.hCursor = LoadCursor(HINSTANCE{}, MAKEINTRESOURCE(IDC_ARROW));
    wc.hbrBackground = HBRUSH(GetStockObject(LTGRAY_BRUSH));
    wc.lpszClassName = INS_CLASS;
    if (!RegisterClass(&wc)) return ScriptError(s.mainWindow, ERRKIND_FATAL, TRUE, ERR_INIT_WINDOW);
    if (!ControlsRegister()) {
        UnregisterClass(INS_CLASS, instance);
        return ScriptError(s.mainWindow, ERRKIND_FATAL, TRUE, ERR_INIT_WINDOW);
    }
    const HWND window = InsCreateDialog(INS_DLG_MAIN, HWND{}, nullptr);
    if (!window) return ScriptError(s.mainWindow, ERRKIND_FATAL, TRUE, ERR_INIT_WINDOW);
    s.mainWindow = window;
    s.buttonOk = GetDlgItem(window, INS_ID_OK);
    s.buttonExit = GetDlgItem(window, INS_ID_EXIT);
    s.buttonYes = GetDlgItem(window, INS_ID_YES);
    s.buttonNo = GetDlgItem(window, INS_ID_NO);
    for (const HWND button : {s.buttonYes, s.buttonNo, s.buttonOk}) {
        ShowWindow(button, SW_HIDE);
        EnableWindow(button, FALSE);
    }
    EnableWindow(s.buttonExit, TRUE);
    if (InsInstanceData* mine = ModuleInstanceData<InsInstanceData>()) mine->mainWindow = window;
    InsCenterWindow(window);
    s.pageRect = TakeArea(window, INS_ID_PAGE);
    s.logoRect = TakeArea(window, INS_ID_LOGO);
    s.copyLineRect = TakeArea(window, INS_ID_COPY_LINE);
    s.progressRect = TakeArea(window, INS_ID_PROGRESS);
    if (const HMENU menu = GetSystemMenu(window, FALSE)) {
        AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenu(menu, MF_STRING, INS_CMD_ABOUT, InsString(IDS_ABOUT_MENU).Text());
    }
    return true;
}

namespace {

void ShowMainWindow(int show) noexcept
{
    const HWND window = Ins().mainWindow;
    ShowWindow(window, int16_t(show));
    UpdateWindow(window);
    SetFocus(Ins().buttonExit);
}

// A frame one pixel outside r: dark on the top and left, white on the
// bottom and right (sunken), or the other way round (raised).
void Frame3D(HDC dc, const RECT& r, HPEN dark, bool sunken) noexcept
{
    const HPEN white = HPEN(GetStockObject(WHITE_PEN));
    const int16_t l = int16_t(r.left - 1), t = int16_t(r.top - 1), rr = r.right, b = r.bottom;
    const HGDIOBJ old = SelectObject(dc, sunken ? dark : white);
    MoveTo(dc, l, b);
    LineTo(dc, l, t);
    LineTo(dc, rr, t);
    SelectObject(dc, sunken ? white : dark);
    LineTo(dc, rr, b);
    LineTo(dc, l, b);
    SelectObject(dc, old);
}

// The page with its text, pictures and questions sits sunken in the
// window; a groove runs round the logo area.
void OnPaint(HWND hwnd) noexcept
{
    const InstallerState& s = Ins();
    PAINTSTRUCT ps{};
    const HDC dc = BeginPaint(hwnd, &ps);
    if (dc) PagePaint(dc);
    if (dc) CopyPaint(dc);
    if (dc && s.grayPen) {
        Frame3D(dc, s.pageRect, s.grayPen, true);
        Frame3D(dc, s.logoRect, s.grayPen, true);
        const RECT inner{int16_t(s.logoRect.left + 1), int16_t(s.logoRect.top + 1),
                         int16_t(s.logoRect.right - 1), int16_t(s.logoRect.bottom - 1)};
        Frame3D(dc, inner, s.grayPen, false);
    }
    EndPaint(hwnd, &ps);
}

// 6. What the installer learns of the system.
void ReadSettings() noexcept
{
    InstallerState& s = Ins();
    // No critical-error or open-file boxes: the installer reports failures itself.
    SetErrorMode(0x0001 | 0x8000);  // SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX
    const DWORD version = GetVersion();
    if (LOBYTE(LOWORD(version)) == 3 && HIBYTE(LOWORD(version)) == 0) s.waitFlags |= WAIT_WIN30;
    char shell[80] = {};
    GetPrivateProfileString("boot", "shell", "", shell, sizeof shell, "SYSTEM.INI");
    if (!shell[0] || lstrcmpi(shell, "PROGMAN.EXE") == 0) s.runFlags |= RUN_PROGMAN_SHELL;
    char dbcs[4] = {};
    InsLoadString(IDS_DBCS_TEST, dbcs, sizeof dbcs);
    if (dbcs[0] && AnsiNext(dbcs) == dbcs + 2) s.optionFlags |= OPT_DBCS;
    s.runFlags |= RUN_NOT_COMPLETE;
}

// Back from a program that EXECUTE started, the script goes on; otherwise the pictures are drawn again.
void OnActivateApp(HWND hwnd, bool active) noexcept
{
    InstallerState& s = Ins();
    if (active && (s.waitFlags & WAIT_EXECUTE)) {
        s.waitFlags &= BYTE(~WAIT_EXECUTE);
        PostMessage(hwnd, INSMSG_NEXT_STATEMENT, 0, 0);
        return;
    }
    if (active) {
        InvalidateRect(hwnd, &s.pageRect, FALSE);
        InvalidateRect(hwnd, &s.logoRect, FALSE);
    }
}

void OnClose(HWND hwnd) noexcept
{
    const InstallerState& s = Ins();
    if (s.runFlags & RUN_NOT_COMPLETE)
        ScriptError(hwnd, ERRKIND_PLAIN, FALSE, IDS_NOT_COMPLETE, {s.productName});
    LogAppendIniFiles();
    DestroyWindow(hwnd);
}

void OnDestroy() noexcept
{
    Observe(INS_EVENT_ENDING);
    InstallerState& s = Ins();
    // A chain save file still on record goes with the installer.
    if (s.chain.savePath[0]) {
        char oem[128];
        lstrcpyn(oem, s.chain.savePath, sizeof oem);
        AnsiToOem(oem, oem);
        dos_remove(oem);
        s.chain.savePath[0] = 0;
    }
    DdeEnd();
    for (BYTE i = 0; i < SLOT_COUNT; ++i) PictureEmpty(i);
    DdeDestroyWindow();
    InputDestroyAll();
    if (s.labelFontOwned) DeleteObject(s.labelFont);
    s.labelFont = {};
    s.labelFontOwned = false;
    if (s.grayPen) DeleteObject(s.grayPen);
    s.grayPen = {};
    InsFreeTables();
    s.mainWindow = {};
    if (InsInstanceData* mine = ModuleInstanceData<InsInstanceData>()) mine->mainWindow = {};
    PostQuitMessage(0);
}

const ModuleExport INS_EXPORTS[] = {
    {"MAINWNDPROC", 1, ModuleExportProc(&MAINWNDPROC)}, {"LOADMSGPROC", 2, ModuleExportProc(&LOADMSGPROC)},
    {"DLGABOUT", 3, ModuleExportProc(&DLGABOUT)},       {"DLGASKUSER", 4, ModuleExportProc(&DLGASKUSER)},
    {"DDEWNDPROC", 5, ModuleExportProc(&DDEWNDPROC)},
};

const ModuleDesc INS_MODULE = {
    "NXINS.EXE",
    "NXINS",
    MODULE_PROGRAM,
    InsWinMain,
    nullptr,
    nullptr,
    INS_EXPORTS,
    ResourceSet_NXINS(),
    sizeof(InsInstanceData),
};

}  // namespace

void InsCenterRect(RECT& window, const RECT& over, int16_t width, int16_t height) noexcept
{
    const int32_t w = window.right - window.left, h = window.bottom - window.top;
    int32_t x = (int32_t(over.left) + over.right - w) / 2;
    int32_t y = (int32_t(over.top) + over.bottom - h) / 2;
    if (x + w > width) x = width - w;
    if (y + h > height) y = height - h;
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    window = {int16_t(x), int16_t(y), int16_t(x + w), int16_t(y + h)};
}

LRESULT MAINWNDPROC(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    switch (message) {
        case INSMSG_NEXT_STATEMENT:
            ScriptRunLine(TRUE, nullptr);
            return 0;
        case WM_ACTIVATEAPP:
            OnActivateApp(hwnd, wParam != 0);
            return 0;
        case WM_COMMAND:
            // Exit (and Esc, which presses it), the answer buttons and the page's controls.
            InputOnCommand(hwnd, wParam, lParam);
            return 0;
        case WM_QUERYNEWPALETTE:
            if (!PictureRealize(hwnd, false)) return 0;
            InvalidateRect(hwnd, nullptr, TRUE);
            return 1;
        case WM_PALETTECHANGED:
            if (HWND(WORD(wParam)) != hwnd && PictureRealize(hwnd, true)) InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        case WM_SYSCOMMAND:
            if (wParam == INS_CMD_ABOUT) {
                InsDialogBox(INS_DLG_ABOUT, hwnd, DLGABOUT, 0);
                return 0;
            }
            break;
        case WM_PAINT:
            OnPaint(hwnd);
            return 0;
        case WM_ERASEBKGND:
            return DefWindowProc(hwnd, message, wParam, lParam);
        case WM_CLOSE:
            OnClose(hwnd);
            return 0;
        case WM_DESTROY:
            OnDestroy();
            return 0;
        default:
            break;
    }
    return DefDlgProc(hwnd, message, wParam, lParam);
}

int InsWinMain(HINSTANCE instance, HINSTANCE prevInstance, LPSTR cmdLine, int show) noexcept
{
    InsStateReset();
    InstallerState& s = Ins();
    s.hooks.messageBox = ShellMessageBox;
    s.hooks.post = ShellPost;
    s.instance = instance;
    if (BringRunningForward(prevInstance)) return 0;
    if (!LoadBasics(instance)) {
        InsStateReset();
        return 0;
    }
    if (InsIsRemovablePath(s.selfPath)) {
        // The loading dialog stands on the screen while the copy is made.
        const HWND loading = InsCreateDialog(INS_DLG_LOADING, HWND{}, LOADMSGPROC);
        if (loading) {
            ShowWindow(loading, SW_SHOWNORMAL);
            UpdateWindow(loading);
        }
        InsSelfCopy(cmdLine, int16_t(show));
        if (loading && IsWindow(loading)) DestroyWindow(loading);
        InsStateReset();
        return 0;
    }
    TakeCommandLine(cmdLine);
    MeasureScreen();
    int result = 0;
    DdeCreateWindow(instance);
    const bool ready =
        AllocateTables() && ScriptInitVariables() && StartLog() && InsCreateMainWindow(instance) && MakePen();
    if (ready) {
        ShowMainWindow(show);
        InsMeasureMetrics();
        ReadSettings();
        PageStart();
    }
    // 7. The first script, and one statement for each WM_USER+1 until the window goes.
    if (ready && ScriptLoadCompiled("install", TRUE)) {
        Observe(INS_EVENT_STARTED);
        PostMessage(s.mainWindow, INSMSG_NEXT_STATEMENT, 0, 0);
        MSG msg{};
        while (GetMessage(&msg, HWND{}, 0, 0)) {
            if (s.mainWindow && IsDialogMessage(s.mainWindow, &msg)) continue;
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
        result = int(msg.wParam);
    } else if (s.mainWindow) {
        DestroyWindow(s.mainWindow);
    }
    DdeDestroyWindow();
    UnregisterClass(INS_CLASS, instance);
    ControlsUnregister();
    InsStateReset();
    return result;
}

const ModuleDesc& InsModule() noexcept
{
    return INS_MODULE;
}

void InsRegisterModule() noexcept
{
    ModuleRegisterBuiltin(INS_MODULE);
}

void InsSetObserver(InsObserver hook) noexcept
{
    observer.store(hook);
}

}  // namespace nxins
