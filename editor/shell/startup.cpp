// The editor's program entry, its initialisation order and its shut-down.
#include <cstring>

#include "dos/dos.h"
#include "editor/display/display.h"
#include "editor/helper/helper.h"
#include "editor/print/print.h"
#include "editor/processing/geometry/geometry.h"
#include "editor/selection/selection.h"
#include "editor/settings/settings.h"
#include "editor/tools/tools.h"
#include "gdi/gdi.h"
#include "kernel/memory.h"
#include "kernel/module.h"
#include "kernel/profile.h"
#include "kernel/resource.h"
#include "kernel/strings.h"
#include "kernel/system_info.h"
#include "kernel/task.h"
#include "plugins/help/help.h"
#include "shell.h"
#include "startup_internal.h"

// Carries the program from its entry point through initialisation and the message loop to
// shut-down. FotrelWinMain connects the ports and checks memory, then either hands its command
// line to a running first instance or goes on to InitInstance, the F1 hook, the JPEG helper and
// MainLoop. The steps share the record behind Shell() and depend on their order, because later
// ones read the screen facts, paths, brushes and window handles that earlier ones stored.
// ExitInstance releases whatever has been reached, so it serves failed starts as well as normal
// ends. RegisterModule makes the entry point known to the module registry.
const ResourceSet* ResourceSet_FOTREL() noexcept;

namespace fotrel {

namespace {

// String-table ids. Where LoadOr loads one of them, the quoted text appears again in that call as
// the fallback, so the two have to be changed together.
enum : WORD {
    IDS_FRAME_CLASS = 2,          // "Frame"
    IDS_STATUS_CLASS = 5,         // "Status"
    IDS_TOOLS_CLASS = 4,          // "Tools"
    IDS_TOOL_WINDOW_CLASS = 314,  // "FR_ONETOOL"
    IDS_SWATCH_CLASS = 326,       // "FR_FBColor"
    IDS_PANEL_CLASS = 315,        // "FR_CPANNEL"
    IDS_PANEL_VIEW_CLASS = 316,   // "FR_MCPANNEL"
    IDS_PANEL_PAINT_CLASS = 317,  // "FR_PMCPANNEL"
    IDS_HELP_FILE = 8,            // "FOTREL.HLP"
    IDS_INI_FILE = 280,           // "FOTREL.INI"
    IDS_TEMP_PREFIX = 329,        // "FR"
    IDS_NO_TEMP_FILE = 167,       // "Cannot create temporary file in the directory."
    IDS_LOW_MEMORY_EXIT = 403,
    IDS_DEVICE_HELP_FILE = 521,  // "NXSCAN.HLP"
    IDS_VERSION = 631,           // "110"
    IDS_JPEG_MISSING = 2014,     // "Fail to load JPEG module."
};

constexpr WORD ACCELERATORS_MAIN = 1;
constexpr WORD MENU_STITCH = 9;
constexpr WORD BITMAP_BACKGROUND = 200;
// The position in this list is the index into s.cursors, so reordering it changes which cursor a
// given index means, and a longer list needs a larger array there.
constexpr WORD CURSOR_IDS[5] = {10, 11, 12, 32, 41};
constexpr int16_t STATUS_CHILD_ID = 3;
constexpr WORD PLUGIN_SHARED_VALUE = 4353;
constexpr int16_t LOGPIXELS_DEFAULT = 72;
constexpr size_t HELP_NAME_ROOM = 13;  // an 8.3 name and its terminator

// The moving outline's brush: diagonal stripes, one byte per row.
constexpr BYTE OUTLINE_ROWS[8] = {0xC3, 0x87, 0x0F, 0x1E, 0x3C, 0x78, 0xF0, 0xE1};

// A string of the module's table into buffer; the fallback when it has none.
void LoadOr(WORD id, char* buffer, int16_t size, const char* fallback) noexcept
{
    // LoadString returns the number of characters copied, so a missing string and an empty one
    // both lead to the fallback. lstrcpyn cuts that to size - 1 characters and ends it with a
    // zero.
    if (LoadString(Shell().instance, id, buffer, size) <= 0) lstrcpyn(buffer, fallback, size);
}

// ---------------------------------------------------------------------------
// FRHELP: the F1 hook and the plug-in window table, reached by ordinal.

void HelpInstallHook() noexcept
{
    ShellState& s = Shell();
    const HINSTANCE library = LoadLibrary("FRHELP.DLL");
    // LoadLibrary reports failure as a value below 32, not only as null. helpLibrary then stays
    // null, which turns the other help functions into no-ops.
    if (WORD(library) < 32) return;
    s.helpLibrary = library;
    const auto setHook = reinterpret_cast<frhelp::SetKbHookProc>(
        GetProcAddress(library, MAKEINTRESOURCE(frhelp::ORD_SETKBHOOK)));
    // Without the export the hook counts as not installed, but the library stays loaded for
    // HelpPxMisc.
    s.keyboardHook = setHook ? WORD(setHook(s.frameWindow)) : 0;
    // HelpPxMisc takes the library from the shell state, so this call works only after helpLibrary
    // has been set above.
    HelpPxMisc(frhelp::PXMISC_SET_VALUE, frhelp::PXMISC_SET_VALUE, PLUGIN_SHARED_VALUE, 0);
}

// Clears keyboardHook afterwards, so a second call does not unhook again. The library itself stays
// loaded.
void HelpRemoveHook() noexcept
{
    ShellState& s = Shell();
    if (!s.helpLibrary) return;
    if (s.keyboardHook) {
        const auto unhook = reinterpret_cast<frhelp::UnhookKbHookProc>(
            GetProcAddress(s.helpLibrary, MAKEINTRESOURCE(frhelp::ORD_UNHOOKKBHOOK)));
        if (unhook) unhook();
        s.keyboardHook = 0;
    }
}

void HelpFreeLibrary() noexcept
{
    ShellState& s = Shell();
    // The hook has to go before the library does: left installed, it would point into unloaded
    // code.
    HelpRemoveHook();
    if (s.helpLibrary) FreeLibrary(s.helpLibrary);
    s.helpLibrary = HINSTANCE{};
}

// ---------------------------------------------------------------------------
// The second instance hands its files to the first and ends.

int SecondInstance(HINSTANCE prevInstance, LPSTR cmdLine) noexcept
{
    ShellState& s = Shell();
    // GetInstanceData reads the other instance's data at the same address it writes here. The
    // destination must therefore be static data laid out alike in both instances; a local variable
    // would not do.
    GetInstanceData(prevInstance, reinterpret_cast<BYTE*>(&s.frameWindow), int16_t(sizeof(s.frameWindow)));
    GetInstanceData(prevInstance, reinterpret_cast<BYTE*>(s.captionText), int16_t(sizeof(s.captionText)));
    GetInstanceData(prevInstance, reinterpret_cast<BYTE*>(&s.messageBoxCount),
                    int16_t(sizeof(s.messageBoxCount)));
    GetInstanceData(prevInstance, reinterpret_cast<BYTE*>(&s.modalDepth), int16_t(sizeof(s.modalDepth)));
    // The bytes came from another instance, so the terminator is set here and not taken for
    // granted.
    s.captionText[sizeof(s.captionText) - 1] = 0;
    const HWND frame = s.frameWindow;
    if (frame && IsWindow(frame)) {
        SetActiveWindow(frame);
        // Only an iconic frame is shown anew; a maximised one keeps its size.
        if (IsIconic(frame)) ShowWindow(frame, SW_SHOWNORMAL);
    }
    if (s.modalDepth > 0 || s.messageBoxCount > 0) {
        // These counts are the first instance's: the box of this instance is
        // not one of them.
        s.messageBoxCount = 0;
        s.modalDepth = 0;
        ShowBusyMessage();
        return 0;
    }
    s.messageBoxCount = 0;
    s.modalDepth = 0;
    // The frame is tested again because its handle belongs to another instance and may name a
    // window that no longer exists.
    if (cmdLine && *cmdLine && frame && IsWindow(frame)) OpenCommandLine(cmdLine);
    return 0;
}

// ---------------------------------------------------------------------------
// InitInstance's steps

// The display's facts from an information context, and the system metrics.
void ReadScreenFacts() noexcept
{
    ShellState& s = Shell();
    const HDC ic = CreateIC("DISPLAY", nullptr, nullptr, nullptr);
    if (ic) {
        s.screenWidth = GetDeviceCaps(ic, HORZRES);
        s.screenHeight = GetDeviceCaps(ic, VERTRES);
        s.bitsPixel = GetDeviceCaps(ic, BITSPIXEL);
        s.planes = GetDeviceCaps(ic, PLANES);
        s.logPixelsX = GetDeviceCaps(ic, LOGPIXELSX);
        s.logPixelsY = GetDeviceCaps(ic, LOGPIXELSY);
        s.aspectX = GetDeviceCaps(ic, ASPECTX);
        s.aspectY = GetDeviceCaps(ic, ASPECTY);
        s.aspectXY = GetDeviceCaps(ic, ASPECTXY);
        s.rasterCaps = GetDeviceCaps(ic, RASTERCAPS);
        DeleteDC(ic);
    }
    // Covers a driver that reports nothing useful and also a failed information context, where the
    // field still holds its starting zero. The documents' default resolution set below is thus
    // positive.
    if (s.logPixelsX <= 0) s.logPixelsX = LOGPIXELS_DEFAULT;
    if (s.logPixelsY <= 0) s.logPixelsY = LOGPIXELS_DEFAULT;
    DocSetDefaultResolution(s.logPixelsX, s.logPixelsY);
    ReadSystemMetrics();
}

void LoadCursors() noexcept
{
    ShellState& s = Shell();
    s.waitCursor = LoadCursor(HINSTANCE{}, MAKEINTRESOURCE(IDC_WAIT));
    // Loaded before the loop, which falls back on it.
    s.arrowCursor = LoadCursor(HINSTANCE{}, MAKEINTRESOURCE(IDC_ARROW));
    // A cursor the resources lack falls back to the arrow.
    for (size_t i = 0; i < std::size(CURSOR_IDS); ++i) {
        s.cursors[i] = LoadCursor(s.instance, MAKEINTRESOURCE(CURSOR_IDS[i]));
        if (!s.cursors[i]) s.cursors[i] = s.arrowCursor;
    }
}

HBRUSH MakeOutlineBrush() noexcept
{
    // Monochrome bitmap rows are word-aligned: each row byte is followed by a pad byte.
    BYTE bits[16] = {};
    // Row i goes to byte 2 * i, so row 3 lands in byte 6 and byte 7 stays zero as its padding.
    for (int i = 0; i < 8; ++i) bits[i * 2] = OUTLINE_ROWS[i];
    const HBITMAP pattern = CreateBitmap(8, 8, 1, 1, bits);
    if (!pattern) return HBRUSH{};
    const HBRUSH brush = CreatePatternBrush(pattern);
    // A pattern brush does not need its bitmap once it has been created, so the bitmap is released
    // here and only the brush is left to its owner.
    DeleteObject(pattern);
    return brush;
}

// The program file's directory with its trailing backslash (or colon).
bool ModuleDirectory(char* buffer, size_t size) noexcept
{
    char path[128];
    if (GetModuleFileName(Shell().instance, path, int16_t(sizeof(path))) <= 0) return false;
    if (!std::strpbrk(path, "\\:")) {
        // A program started without a path is found as DOS finds a bare name.
        OFSTRUCT ofs{};
        if (OpenFile(path, &ofs, OF_EXIST) == HFILE_ERROR) return false;
        lstrcpyn(path, ofs.szPathName, int16_t(sizeof(path)));
    }
    // cut ends one past the last separator: C:\APP\X.EXE gives 7 and keeps C:\APP\, while C:X.EXE
    // gives 2 and keeps C: alone.
    size_t cut = 0;
    for (size_t i = 0; path[i]; ++i)
        if (path[i] == '\\' || path[i] == ':') cut = i + 1;
    // A directory of exactly size characters is refused too, since its terminator would not fit.
    if (cut >= size) return false;
    std::memcpy(buffer, path, cut);
    buffer[cut] = 0;
    return true;
}

void SetHelpPaths() noexcept
{
    ShellState& s = Shell();
    char dir[sizeof(s.helpPath)];
    // With no directory known, the help paths become bare file names.
    if (!ModuleDirectory(dir, sizeof(dir))) dir[0] = 0;
    const size_t used = std::strlen(dir);
    // One test serves both paths, so deviceHelpPath must be at least as large as helpPath, and
    // both help file names must stay within 12 characters.
    if (sizeof(s.helpPath) - used < HELP_NAME_ROOM) {
        // No room for a file name: both help files count as missing.
        lstrcpy(s.helpPath, "?");
        lstrcpy(s.deviceHelpPath, "?");
        return;
    }
    wsprintf(s.helpPath, "%s%s", dir, Text(IDS_HELP_FILE));
    wsprintf(s.deviceHelpPath, "%s%s", dir, Text(IDS_DEVICE_HELP_FILE));
}

// The program file's directory without its trailing backslash.
bool ProgramDirectory(char* dir, size_t size) noexcept
{
    if (!ModuleDirectory(dir, size)) return false;
    size_t n = std::strlen(dir);
    if (n > 0 && dir[n - 1] == '\\') dir[--n] = 0;
    // The limit is the size of programDir, not of the caller's buffer, which lets SetProgramDir
    // copy the result without a test of its own. The buffer has been written even when this
    // returns false.
    return n < sizeof(Shell().programDir);
}

// The settings file beside the program, unless a private one was named.
bool SetDefaultIniPath(const char* dir) noexcept
{
    ShellState& s = Shell();
    // A path already present wins. The call from SetProgramDir therefore changes nothing once
    // FotrelWinMain has set the default or the command line has named another file.
    if (s.iniPath[0]) return true;
    char name[16];
    LoadOr(IDS_INI_FILE, name, int16_t(sizeof(name)), "FOTREL.INI");
    // The 1 is the backslash, and >= keeps a byte for the terminator: a directory of 10 characters
    // with FOTREL.INI makes 21 characters and needs 22 bytes.
    if (std::strlen(dir) + 1 + std::strlen(name) >= sizeof(s.iniPath)) return false;
    wsprintf(s.iniPath, "%s\\%s", dir, name);
    return true;
}

bool SetProgramDir() noexcept
{
    ShellState& s = Shell();
    char dir[128];
    if (!ProgramDirectory(dir, sizeof(dir))) return false;
    std::strcpy(s.programDir, dir);
    return SetDefaultIniPath(s.programDir);
}

bool AllocateTables() noexcept
{
    ShellState& s = Shell();
    SettingsState& settings = Settings();
    // The monitor gamma tables start as the identity until BuildMonitorGamma fills them.
    for (int v = 0; v < 256; ++v)
        settings.gammaRed[v] = settings.gammaGreen[v] = settings.gammaBlue[v] = BYTE(v);
    // Four curves of 256 bytes in one block, with value v of curve c at c * 256 + v; value 10 of
    // curve 2 is byte 522. They start as the identity, so they change nothing until edited.
    const HGLOBAL curves = GlobalAlloc(GMEM_MOVEABLE, 4 * 256);
    if (!curves) return false;
    BYTE* p = static_cast<BYTE*>(GlobalLock(curves));
    if (!p) {
        GlobalFree(curves);
        return false;
    }
    for (int c = 0; c < 4; ++c)
        for (int v = 0; v < 256; ++v) p[c * 256 + v] = BYTE(v);
    GlobalUnlock(curves);
    // Stored only when the block is filled and unlocked. From here on ExitInstance frees it; the
    // failure path above has to free it itself.
    s.printTransferCurves = curves;
    return true;
}

// Returns 0 when the class cannot be registered. extra is the number of bytes kept with each
// window of the class, so it must cover what the window procedure stores there. With withCursor
// false the class has no cursor, and the procedure has to set one itself.
ATOM RegisterOne(const char* name, WNDPROC proc, UINT style, int16_t extra, HBRUSH background, HICON icon,
                 LPCSTR menu, bool withCursor = true) noexcept
{
    WNDCLASS wc{};
    wc.style = style;
    wc.lpfnWndProc = proc;
    wc.cbWndExtra = extra;
    wc.hInstance = Shell().instance;
    wc.hIcon = icon;
    wc.hCursor = withCursor ? LoadCursor(HINSTANCE{}, MAKEINTRESOURCE(IDC_ARROW)) : HCURSOR{};
    wc.hbrBackground = background;
    wc.lpszMenuName = menu;
    wc.lpszClassName = name;
    return RegisterClass(&wc);
}

// A bitmap resource of the module as a device bitmap; 0 when it has none.
HBITMAP LoadBitmapResource(WORD id) noexcept
{
    return LoadBitmap(Shell().instance, MAKEINTRESOURCE(id));
}

// The stitch menu, the background brush and the window classes.
bool RegisterClasses() noexcept
{
    ShellState& s = Shell();
    s.stitchMenu = LoadMenu(s.instance, MAKEINTRESOURCE(MENU_STITCH));
    const HBITMAP pattern = LoadBitmapResource(BITMAP_BACKGROUND);
    if (pattern) {
        s.backgroundBrush = CreatePatternBrush(pattern);
        DeleteObject(pattern);
    }
    // The brush has to exist before the registrations below, because the document classes and the
    // panel view class take it as their background. On failure, whichever of the two was made is
    // left for ExitInstance.
    if (!s.stitchMenu || !s.backgroundBrush) return false;

    char frameClass[20];
    LoadOr(IDS_FRAME_CLASS, frameClass, int16_t(sizeof(frameClass)), "Frame");
    const HICON icon = LoadIcon(s.instance, MAKEINTRESOURCE(1));
    char toolsClass[20], swatchClass[20], toolWindowClass[20], panelClass[20];
    LoadOr(IDS_PANEL_CLASS, panelClass, int16_t(sizeof(panelClass)), "FR_CPANNEL");
    char panelViewClass[20], panelPaintClass[20];
    LoadOr(IDS_PANEL_VIEW_CLASS, panelViewClass, int16_t(sizeof(panelViewClass)), "FR_MCPANNEL");
    LoadOr(IDS_PANEL_PAINT_CLASS, panelPaintClass, int16_t(sizeof(panelPaintClass)), "FR_PMCPANNEL");
    LoadOr(IDS_TOOLS_CLASS, toolsClass, int16_t(sizeof(toolsClass)), "Tools");
    LoadOr(IDS_SWATCH_CLASS, swatchClass, int16_t(sizeof(swatchClass)), "FR_FBColor");
    LoadOr(IDS_TOOL_WINDOW_CLASS, toolWindowClass, int16_t(sizeof(toolWindowClass)), "FR_ONETOOL");
    // The chain stops at the first class that fails. COLOR_APPWORKSPACE + 1 is a system colour
    // number in place of a brush handle; the added 1 keeps colour 0 distinct from a null brush. A
    // null background, as for the tool window class, means that Windows does not erase the window
    // and its procedure must paint it fully.
    return RegisterOne(frameClass, WNDPROCFRAME, CS_BYTEALIGNWINDOW, 0, HBRUSH(WORD(COLOR_APPWORKSPACE + 1)),
                       icon, MAKEINTRESOURCE(1)) &&
           RegisterDocClasses(s.instance, s.backgroundBrush) &&
           RegisterOne(toolsClass, WNDPROCTOOLS, CS_DBLCLKS, 4, HBRUSH(GetStockObject(WHITE_BRUSH)), HICON{},
                       nullptr) &&
           RegisterOne(swatchClass, WNDPROCFBCOLOR, CS_DBLCLKS, 0, HBRUSH(WORD(COLOR_APPWORKSPACE + 1)),
                       HICON{}, nullptr) &&
           RegisterOne(panelClass, WNDPROCCOLORPANNEL, CS_DBLCLKS, 2, HBRUSH(GetStockObject(LTGRAY_BRUSH)),
                       HICON{}, nullptr) &&
           RegisterOne(panelViewClass, WNDPROCMDICOLORPANNEL, CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS, 4,
                       s.backgroundBrush, HICON{}, nullptr) &&
           RegisterOne(panelPaintClass, WNDPROCPAINTCOLORPANNEL, CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS, 4,
                       HBRUSH(GetStockObject(WHITE_BRUSH)), HICON{}, nullptr) &&
           RegisterOne(toolWindowClass, WNDPROCONETOOL, CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS, 2, HBRUSH{},
                       HICON{}, nullptr) &&
           RegisterOne("PXDummy", WNDPROCDUMMY, 0, 4, HBRUSH{}, HICON{}, nullptr, false);
}

void ReadDecimalSeparator() noexcept
{
    char separator[2] = {'.', 0};
    // The buffer holds one character and its terminator, so only the first character of the
    // setting counts. An empty setting gives a point.
    GetProfileString("intl", "sDecimal", ".", separator, int16_t(sizeof(separator)));
    Shell().decimalSeparator = separator[0] ? separator[0] : '.';
    // The separator is kept in three places, the shell, the text code and the units, and they have
    // to be set together to agree.
    TextSetDecimalSeparator(Shell().decimalSeparator);
    Units().decimal = Shell().decimalSeparator;   // the size dialogs' hundredths
}

// The frame (its WM_CREATE makes the MDI client) and the status bar.
bool CreateMainWindows() noexcept
{
    ShellState& s = Shell();
    char frameClass[20], statusClass[20];
    LoadOr(IDS_FRAME_CLASS, frameClass, int16_t(sizeof(frameClass)), "Frame");
    LoadOr(IDS_STATUS_CLASS, statusClass, int16_t(sizeof(statusClass)), "Status");
    const HWND frame = CreateWindow(frameClass, s.captionText, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0,
                                    CW_USEDEFAULT, CW_USEDEFAULT, HWND{}, HMENU{}, s.instance, nullptr);
    if (!frame) return false;
    // CreateWindow sends WM_CREATE before it returns, so the frame's handler runs before this
    // field is set.
    s.frameWindow = frame;
    // The frame's WM_CREATE should have stored the MDI client by now; without it the start fails
    // here.
    if (!s.mdiClient || !IsWindow(s.mdiClient)) return false;
    // The tool box with its colour swatch, hidden until the first idle turn.
    const int16_t button = s.screenHeight < 600 ? 24 : 32;
    // Buttons are 24 pixels on screens under 600 lines and 32 from there on, so 480 lines give 24
    // and 600 give 32.
    ToolBoxInit(button, button, 0, 2);
    if (!ToolBoxCreate(frame)) return false;
    // The colour panel, docked at the right edge; hidden until the first idle turn.
    if (!ColorPanelShow(0)) return false;
    s.colorPanel = ColorPanel().panel;
    ShowWindow(s.colorPanel, SW_HIDE);
    // Created as a 1 by 1 window, so its real size and place have to be set later. InitInstance
    // hides it again before the frame is shown.
    s.statusBar = CreateWindow(statusClass, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 1, 1, frame,
                               HMENU(WORD(STATUS_CHILD_ID)), s.instance, nullptr);
    if (!s.statusBar) return false;
    SetWindowPos(s.statusBar, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------

WORD HelpPxMisc(WORD type, WORD a, WORD value, DWORD flag) noexcept
{
    const HINSTANCE library = Shell().helpLibrary;
    // A missing library, a missing export and a plug-in that answers 0 look the same to the
    // caller.
    if (!library) return 0;
    const auto pxmisc =
        reinterpret_cast<frhelp::PxMiscProc>(GetProcAddress(library, MAKEINTRESOURCE(frhelp::ORD_PXMISC)));
    return pxmisc ? pxmisc(type, a, value, flag) : 0;
}

// Writes x and y only when it returns true, so a caller can preset them with defaults. An
// information context is enough for asking the resolution and starts no print job.
bool PrinterPixelsPerInch(int16_t* x, int16_t* y) noexcept
{
    const PrinterSelection& p = Shell().printer;
    const HDC ic = p.driver[0] ? CreateIC(p.driver, p.device, p.port, nullptr) : HDC{};
    if (!ic) return false;
    const int16_t across = int16_t(GetDeviceCaps(ic, LOGPIXELSX)),
                  down = int16_t(GetDeviceCaps(ic, LOGPIXELSY));
    DeleteDC(ic);
    if (across <= 0 || down <= 0) return false;
    *x = across;
    *y = down;
    return true;
}

// Splits the device entry at its first two commas into device, driver and port. "Printer A, DRV
// ,LPT1:" gives "Printer A", "DRV" and "LPT1:". The third field takes the rest of the text,
// further commas included.
void ReadPrinterDevice() noexcept
{
    PrinterSelection& sel = Shell().printer;
    char value[192];
    GetProfileString("windows", "device", "", value, int16_t(sizeof(value)));
    char* fields[3] = {sel.device, sel.driver, sel.port};
    const size_t sizes[3] = {sizeof sel.device, sizeof sel.driver, sizeof sel.port};
    const char* p = value;
    bool fits = true;
    for (int f = 0; f < 3; ++f) {
        const char* end = p;
        while (*end && (*end != ',' || f == 2)) ++end;
        // Blanks and control characters are trimmed at both ends.
        const char* a = p;
        const char* b = end;
        while (a < b && BYTE(*a) <= ' ') ++a;
        while (b > a && BYTE(b[-1]) <= ' ') --b;
        const size_t n = size_t(b - a);
        fits = fits && n < sizes[f];
        // A field that does not fit is stored empty and not cut, since a shortened name could
        // match another printer. The strict comparison keeps a byte for the terminator.
        const size_t taken = n < sizes[f] ? n : 0;
        std::memcpy(fields[f], a, taken);
        fields[f][taken] = 0;
        // At the end of the text p stays on the terminator, so the remaining fields come out
        // empty.
        p = *end ? end + 1 : end;
    }
    // A field too long for its place names no printer the drivers know.
    if (!fits) sel = PrinterSelection{};
}

void ReadDoubleClickSpeed() noexcept
{
    const int16_t speed = GetProfileInt("windows", "DoubleClickSpeed", 452);
    // A stored 0 or negative number counts as missing and gives 452.
    Shell().doubleClickSpeed = speed > 0 ? WORD(speed) : WORD(452);
}

// Returns 0 when there is enough memory and 1 after showing the error, the reverse of the start-up
// steps where 1 means success. Free memory must exceed the limit, 200 KB in protected mode and 100
// KB otherwise; exactly the limit is too little.
int16_t CheckFreeMemory() noexcept
{
    const bool protectedMode = (GetWinFlags() & WF_PMODE) != 0;
    const DWORD freeBytes = protectedMode ? GetFreeSpace(0) : GlobalCompact(0);
    const DWORD needed = protectedMode ? 200u * 1024 : 100u * 1024;
    if (freeBytes > needed) return 0;
    ShowErrorCode(HWND{}, ERR_NO_MEMORY, DWORD(0), DWORD(0));
    return 1;
}

int16_t CheckTempDir() noexcept
{
    char prefix[8];
    LoadOr(IDS_TEMP_PREFIX, prefix, int16_t(sizeof(prefix)), "FR");
    char name[144];
    name[0] = 0;
    // With the number 0, GetTempFileName creates the file as well as naming it, so finding the
    // file proves that the directory can be written. It is deleted again at once.
    GetTempFileName(0, prefix, 0, name);
    OFSTRUCT ofs{};
    if (name[0] && OpenFile(name, &ofs, OF_EXIST) != HFILE_ERROR) {
        FileDelete(name);
        return 0;
    }
    // The directory: the name up to its last backslash, or its drive colon.
    // When no file could be made, the name the first number would take tells it.
    if (!name[0]) GetTempFileName(0, prefix, 1, name);
    size_t cut = 0;
    for (size_t i = 0; name[i]; ++i)
        if (name[i] == '\\' || name[i] == ':') cut = i + 1;
    name[cut] = 0;
    // Room for at most 159 characters of message, 143 of directory and a terminator, 303 bytes in
    // all. Raising either limit means checking this sum again.
    char text[320];
    LoadOr(IDS_NO_TEMP_FILE, text, 160, "Cannot create temporary file in the directory.");
    lstrcat(text, name);
    char caption[32];
    lstrcpyn(caption, Shell().captionText, int16_t(sizeof(caption)));
    if (!caption[0]) LoadOr(1, caption, int16_t(sizeof(caption)), "Fotrel Pro");
    MessageBoxEnter();
    MessageBox(HWND{}, text, caption, MB_OK | MB_ICONSTOP | MB_SYSTEMMODAL);
    MessageBoxLeave();
    return 1;
}

// Works in two steps: the colour depth suggests a class, then dispType keeps or overrides it. A
// depth of 8 gives DISPLAY_256, but with dispType 4 the answer is DISPLAY_16. Depths not listed
// give DISPLAY_TRUE from 9 up, so 15 and 24 do, and DISPLAY_MONO below. The dispType values 0, 2,
// 5, 6 and 7 keep the suggested class, while unlisted ones such as 24 or -1 force DISPLAY_TRUE.
int16_t DisplayClassFor(int16_t bitsTimesPlanes, int16_t dispType) noexcept
{
    int16_t cls;
    switch (bitsTimesPlanes) {
        case 3:
            cls = DISPLAY_8;
            break;
        case 4:
            cls = DISPLAY_16;
            break;
        case 8:
            cls = DISPLAY_256;
            break;
        case 16:
            cls = DISPLAY_HI;
            break;
        default:
            cls = bitsTimesPlanes >= 9 ? int16_t(DISPLAY_TRUE) : int16_t(DISPLAY_MONO);
            break;
    }
    switch (dispType) {
        case 0:
        case 2:
        case 5:
        case 6:
        case 7:
            return cls;
        case 1:
            return DISPLAY_MONO;
        case 3:
            return DISPLAY_8;
        case 4:
            return DISPLAY_16;
        case 8:
            return DISPLAY_256;
        case 16:
            return DISPLAY_HI;
        default:
            return DISPLAY_TRUE;
    }
}

int16_t ChooseDisplayClass() noexcept
{
    ShellState& s = Shell();
    const int16_t dispType = GetPrivateProfileInt("Internal", "DispType", 0, EditorIniPath());
    // Depth is bits per pixel times planes, so 1 bit on 4 planes counts as 4. ReadScreenFacts must
    // have run before this.
    const int16_t cls = DisplayClassFor(int16_t(s.bitsPixel * s.planes), dispType);
    const bool vgaKey = GetPrivateProfileInt("Internal", "VGABIOS", 1, EditorIniPath()) != 0;
    const SettingsState& settings = Settings();
    GammaTables gamma{};
    std::memcpy(gamma.red, settings.gammaRed, 256);
    std::memcpy(gamma.green, settings.gammaGreen, 256);
    std::memcpy(gamma.blue, settings.gammaBlue, 256);
    if (!DisplayOpen(WORD(cls), vgaKey, gamma)) return 0;
    // Recorded only once the display has opened, so a failed start leaves the field untouched.
    s.displayClass = cls;
    return 1;
}

int16_t StartJpegHelper() noexcept
{
    ShellState& s = Shell();
    // The added text is 18 characters, so with its terminator it fits in the 20 extra bytes even
    // when programDir is full.
    char program[sizeof(s.programDir) + 20];
    wsprintf(program, "%s\\PLUG_IN\\FRICI.EXE", s.programDir);
    const HWND window = HelperStart(program, "FRICI");
    if (window) {
        s.jpegHelperWindow = window;
        s.helperBusy = false;
        s.helperWindow = HWND{};
        return 1;
    }
    DirSetCurrent(s.programDir);
    ShowMessage(HWND{}, IDS_JPEG_MISSING, DWORD(0), DWORD(0));
    return 0;
}

// Returns 1 when the editor is ready and 0 at the first step that fails. It releases nothing on
// failure; the caller runs ExitInstance for that.
int16_t InitInstance(HINSTANCE instance, HINSTANCE prevInstance, LPSTR cmdLine, int16_t show) noexcept
{
    ShellState& s = Shell();
    s.instance = instance;
    ShellConnectRooms();
    if (!LoadTexts(instance)) return 0;

    if (BufStoreInit() != 1 || DocTableInit() != 1 || ViewTableInit() != 1) return 0;
    ReadScreenFacts();
    LoadCursors();
    if (StatusInit() <= 0) return 0;
    s.outlineBrush = MakeOutlineBrush();
    if (!s.outlineBrush) return 0;
    SetHelpPaths();

    // Comes before the gamma, display and interface settings are read, so that a settings file
    // named on the command line is the one they use.
    if (cmdLine && *cmdLine) ParseCommandLine(cmdLine, 0);
    if (!AllocateTables()) return 0;
    ReadPrinterDevice();
    if (!prevInstance && !RegisterClasses()) return 0;
    ReadDecimalSeparator();
    if (!SetProgramDir()) return 0;
    PrinterProbe();
    // Must precede ChooseDisplayClass, which copies the gamma tables and passes them to
    // DisplayOpen.
    ReadGammaSettings();
    if (!ChooseDisplayClass()) return 0;
    if (!UndoInit()) return 0;
    ReadUiSettings();

    if (!CreateMainWindows()) return 0;
    // The floating tool window, the colour panel and the status bar stay
    // hidden until the first idle turn.
    ToolWindowToggle(CMD_TOOL_WINDOW_FIRST);
    if (s.toolWindow) ShowWindow(s.toolWindow, SW_HIDE);
    ShowWindow(s.statusBar, SW_HIDE);
    // Needs the frame's menu, so it follows CreateMainWindows.
    UpdateMenuState(GetMenu(s.frameWindow));

    RECT r{};
    GetWindowRect(s.frameWindow, &r);
    MoveWindow(s.frameWindow, 0, 0, int16_t(r.right - r.left), int16_t(r.bottom - r.top + 12), TRUE);
    ShowWindow(s.frameWindow, show);
    UpdateWindow(s.frameWindow);

    char version[8];
    LoadOr(IDS_VERSION, version, int16_t(sizeof(version)), "110");
    // Written near the end, so a start that failed earlier does not touch the stored version.
    WritePrivateProfileString("UI", "Version", version, EditorIniPath());
    LoadDeviceMenu();
    return 1;
}

void FreeScratchStore() noexcept
{
    // The selection tools' scratch images join the swatch's once they exist.
    SwatchFreeScratch();
    PasteInsideReset();
    TempRegCleanup(1);
}

// Copes with a start that stopped halfway: the handles it releases itself are tested first and
// then cleared, so only what exists is freed.
void ExitInstance() noexcept
{
    ShellState& s = Shell();
    if (s.stitchMenu) DestroyMenu(s.stitchMenu);
    s.stitchMenu = HMENU{};
    DisplayClose();
    UndoReset(UNDO_RESET_DISCARD);
    FreeScratchStore();
    // The frame's close wrote and freed the recent files; a loop that ended
    // without it leaves the list to go here.
    FreeRecentFiles();
    // The documents, views and buffers still open go with the program.
    DocTableFree();
    ViewTableFree();
    BufStoreFree();
    if (s.backgroundBrush) DeleteObject(s.backgroundBrush);
    s.backgroundBrush = HBRUSH{};
    if (s.printTransferCurves) GlobalFree(s.printTransferCurves);
    s.printTransferCurves = HGLOBAL{};
    StatusFree();
    OutlineFree();
    if (s.outlineBrush) DeleteObject(s.outlineBrush);
    s.outlineBrush = HBRUSH{};
    if (s.repaintQueue) RepaintQueueFlush(FALSE);
    // The window is closed only while it is still the JPEG helper's.
    const ModuleDesc* helper = s.jpegHelperWindow && IsWindow(s.jpegHelperWindow)
                                   ? ModuleOfTask(GetWindowTask(s.jpegHelperWindow))
                                   : nullptr;
    // Windows can give the handle of a closed window to another program, so the task's file name
    // is compared too before WM_CLOSE is sent.
    if (helper && helper->fileName && lstrcmpi(helper->fileName, "FRICI.EXE") == 0)
        SendMessage(s.jpegHelperWindow, WM_CLOSE, 0, 0);
    s.jpegHelperWindow = HWND{};
}

int FotrelWinMain(HINSTANCE instance, HINSTANCE prevInstance, LPSTR cmdLine, int show) noexcept
{
    ShellState& s = Shell();
    s.instance = instance;
    // The registry's cleanup below reads the settings file through the store's port.
    ShellConnectRooms();
    s.firstInstance = !prevInstance;
    s.showCommand = int16_t(show);
    s.logoAllowed = true;
    s.doubleClickSpeed = 452;
    s.startupOutOfMemory = false;
    s.toolBarShown = s.statusLineShown = s.colorPaletteShown = true;
    s.showScanning = true;
    // The copy is what MainLoop receives later; a command line too long for it is cut.
    // InitInstance and SecondInstance get the original text.
    if (cmdLine) lstrcpyn(s.commandLine, cmdLine, int16_t(sizeof(s.commandLine)));

    if (!CheckMemory(0)) {
        ShowLowMemoryBox();
        return 0;
    }
    // A second instance leaves here, before the clean-up of temporary files and before
    // InitInstance, so it owns nothing that ExitInstance would have to release.
    if (prevInstance) return SecondInstance(prevInstance, cmdLine);

    // The registry's cleanup reads [Internal] NOTCHK: from the settings
    // file beside the program, which start-up takes unless the command line
    // names a private one, never from a bare name that the search path
    // would find in the Windows directory.
    char dir[128];
    // A failure is passed over at this point, because SetProgramDir repeats the search in
    // InitInstance and ends the start if it fails again.
    if (ProgramDirectory(dir, sizeof(dir))) SetDefaultIniPath(dir);
    TempRegCleanup(0);
    // CheckTempDir returns 1 for trouble and has already shown its message.
    if (CheckTempDir()) return 0;

    s.accelerators = LoadAccelerators(instance, MAKEINTRESOURCE(ACCELERATORS_MAIN));
    if (!s.accelerators) {
        ExitInstance();
        ShowMessage(HWND{}, IDS_LOW_MEMORY_EXIT, DWORD(0), DWORD(0));
        return 0;
    }
    if (!InitInstance(instance, prevInstance, cmdLine, int16_t(show))) {
        ExitInstance();
        return 0;
    }
    // Has to follow InitInstance, because the hook is given the frame window.
    HelpInstallHook();
    // Memory is checked again after initialisation, whose steps may have used it up or raised the
    // flag without failing.
    if (s.startupOutOfMemory || !CheckMemory(0)) {
        HelpFreeLibrary();
        ExitInstance();
        ShowMessage(HWND{}, IDS_LOW_MEMORY_EXIT, DWORD(0), DWORD(0));
        return 0;
    }
    // The helper's path is built from programDir, which InitInstance has set. The editor does not
    // run without the helper: a failed start undoes everything in the same order as a normal end.
    if (!StartJpegHelper()) {
        HelpFreeLibrary();
        ExitInstance();
        return 0;
    }
    // The result is held while the hook library and then the editor's own resources are released.
    const int result = MainLoop(s.commandLine);
    HelpFreeLibrary();
    ExitInstance();
    return result;
}

namespace {

// Pairs the exported names with their ordinals. Callers may look a procedure up by number, so a
// new entry should take a new number and leave the old ones alone.
const ModuleExport FOTREL_EXPORTS[] = {
    {"WNDPROCFRAME", 1, ModuleExportProc(&WNDPROCFRAME)},
    {"WNDPROCMDICHILD", 2, ModuleExportProc(&WNDPROCMDICHILD)},
    {"WNDPROCPAINT", 3, ModuleExportProc(&WNDPROCPAINT)},
    {"WNDPROCSTATUS", 4, ModuleExportProc(&WNDPROCSTATUS)},
    {"DLGPROCSUBCLASS", 5, ModuleExportProc(&DLGPROCSUBCLASS)},
    {"WNDPROCFIRST", 6, ModuleExportProc(&WNDPROCFIRST)},
};

}  // namespace

void RegisterModule() noexcept
{
    // Static, so the descriptor outlives this call. It is built on the first call, and
    // ResourceSet_FOTREL runs then and not while the program is being loaded.
    static const ModuleDesc FOTREL_MODULE{
        "FOTREL.EXE",         "FOTREL", MODULE_PROGRAM, FotrelWinMain, nullptr, nullptr, FOTREL_EXPORTS,
        ResourceSet_FOTREL(), 0};
    ModuleRegisterBuiltin(FOTREL_MODULE);
}

}  // namespace fotrel
