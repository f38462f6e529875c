// FILMGRAB's entry point: the command line, the hand-over to a running
// instance, the start-up order (DOS write buffer, capture driver, settings,
// window classes, windows, logo, the command-line file), the main loop and
// the shut-down.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "capture.h"
#include "outside/outside.h"

const ResourceSet* ResourceSet_FILMGRAB() noexcept;

namespace filmgrab {
namespace {

constexpr WORD SOURCE_DEFAULT = MODE_OVERLAY | MODE_CAPTURE;  // 9
constexpr int16_t WINDOW_EXTRA = 10;
constexpr int16_t POSITION_DEFAULT = int16_t(0x8000);  // Windows chooses
// The sizes tried are 32768, 16384, 8192 and 4096 bytes, halved after each refusal.
constexpr DWORD DOS_BUFFER_FIRST = 32768, DOS_BUFFER_LAST = 4096;
// A working size for filling the block; LoadStringBlock cuts it down to what the texts used.
constexpr DWORD STRING_BLOCK_START = 65535;
using outside::NXUI_ORD_REGISTER;
using outside::NXUI_ORD_UNREGISTER;

// The texts the block holds, in this order.
constexpr int16_t BLOCK_STRINGS[] = {18,  0,   6,   7,  20,  21,   100,  101, 205, 206, 208,
                                     207, 210, 226, 11, 225, 1001, 1002, 212, 213, 224, 5019};

// FILMGRAB1_PREF keys and their defaults.
struct PrefKey {
    const char* key;
    // A pointer to the member lets one loop in ReadPreferences fill fields of different names.
    WORD ShellPrefs::*field;
    int16_t fallback;
};
constexpr PrefKey PREF_KEYS[] = {
    {"AutoPlay", &ShellPrefs::autoPlay, 0},
    {"Display", &ShellPrefs::display, 0},
    {"DispFrames", &ShellPrefs::dispFrames, 1},
    {"ToolTop", &ShellPrefs::toolTop, 1},
    {"Back", &ShellPrefs::back, 0},
    {"Setting", &ShellPrefs::setting, 1},
    {"Splicon", &ShellPrefs::splicon, 0},
    {"FileNames", &ShellPrefs::fileNames, 5},
    {"BackgroundColor", &ShellPrefs::backgroundColor, 608},
};

// A second instance's path to hand over: the first instance reads it from
// this shared block while the SendMessage runs.
HGLOBAL PathBlock(LPCSTR path) noexcept
{
    // The count includes the closing zero, since the receiver gets a bare pointer and no length.
    // The caller frees the block.
    const size_t n = std::strlen(path) + 1;
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, DWORD(n));
    if (char* p = block ? static_cast<char*>(GlobalLock(block)) : nullptr) {
        std::memcpy(p, path, n);
        GlobalUnlock(block);
    }
    return block;
}

// The full path of a name, as the first instance must see it: a relative
// name means this task's current directory. Unchanged when it cannot be parsed.
void Qualify(char (&path)[SHELL_PATH_CHARS]) noexcept
{
    OFSTRUCT ofs{};
    // OF_PARSE works out the full path without opening the file, so a name that does not exist is
    // qualified as well.
    if (OpenFile(path, &ofs, OF_PARSE) == HFILE_ERROR) return;
    char full[sizeof ofs.szPathName];
    // OpenFile gives the path in the OEM character set, while the rest of the program works with
    // ANSI names.
    OemToAnsi(ofs.szPathName, full);
    AnsiLower(full);
    // A full path that does not fit leaves the given name in place, as a path cut short would name
    // another file.
    if (std::strlen(full) < sizeof path) lstrcpyn(path, full, int16_t(sizeof path));
}

// Passes the command-line file to the first instance and brings its window forward. It returns 1,
// which ends this instance before it has made any windows or buffers.
int SecondInstance(HINSTANCE prevInstance, LPCSTR cmdLine) noexcept
{
    ShellState& s = Cap();
    // Both instances lay out their data alike, so the first one's window handle is found at the
    // address it has here.
    GetInstanceData(prevInstance, reinterpret_cast<BYTE*>(&s.frameWindow), int16_t(sizeof s.frameWindow));
    const HWND frame = s.frameWindow;
    s.frameWindow = HWND{};  // this instance never has a window of its own
    if (!frame || !IsWindow(frame)) return 1;
    char name[SHELL_PATH_CHARS];
    // With no file, or with a name that is too long, nothing is sent, but the first instance still
    // comes to the front.
    if (CapAppCmdLineFile(cmdLine, name) == 1) {
        Qualify(name);
        if (const HGLOBAL block = PathBlock(name)) {
            const char* p = static_cast<const char*>(GlobalLock(block));
            // SendMessage returns after the other instance has dealt with the command, so the
            // block can be freed right behind it. The path travels in lParam; the program's own
            // command line sends 0 there instead.
            SendMessage(frame, WM_COMMAND, CMD_OPEN_NAMED_FILE, PtrToLParam(p));
            GlobalUnlock(block);
            GlobalFree(block);
        }
    }
    SetActiveWindow(frame);
    if (IsIconic(frame)) ShowWindow(frame, SW_SHOWNORMAL);
    return 1;
}

// Running out of DOS memory is not an error here: if the smallest size is refused too, dosSelector
// stays 0 and start-up goes on.
void AllocDosBuffer() noexcept
{
    ShellState& s = Cap();
    for (DWORD size = DOS_BUFFER_FIRST; size >= DOS_BUFFER_LAST; size /= 2) {
        const DWORD r = GlobalDosAlloc(size);
        if (!r) continue;
        // The low word of the result is the protected-mode selector; the high word, the real-mode
        // segment, is not kept.
        s.dosSelector = LOWORD(r);
        s.dosBuffer = static_cast<BYTE*>(GlobalLock(HGLOBAL(s.dosSelector)));
        s.dosBufferSize = WORD(size);
        return;
    }
}

void FreeDosBuffer() noexcept
{
    ShellState& s = Cap();
    // A zero selector means there is no buffer. The fields are cleared below, so this may be
    // called again from ReleaseResources.
    if (!s.dosSelector) return;
    GlobalUnlock(HGLOBAL(s.dosSelector));
    GlobalDosFree(s.dosSelector);
    s.dosSelector = 0;
    s.dosBuffer = nullptr;
    s.dosBufferSize = 0;
}

void TakeProgramDir() noexcept
{
    ShellState& s = Cap();
    char path[SHELL_DIR_CHARS] = {};
    GetModuleFileName(s.instance, path, int16_t(sizeof path));
    if (!std::strchr(path, '\\')) {
        // A program started by its bare name is found as DOS finds one.
        OFSTRUCT ofs{};
        if (OpenFile(path, &ofs, OF_EXIST) != HFILE_ERROR) OemToAnsi(ofs.szPathName, path);
    }
    // The cut falls on the last backslash, so the directory is kept without one: C:\APPS\X.EXE
    // gives C:\APPS. A path with no backslash gives an empty directory.
    char* cut = std::strrchr(path, '\\');
    if (cut)
        *cut = 0;
    else
        path[0] = 0;
    lstrcpyn(s.programDir, path, int16_t(sizeof s.programDir));
}

// The preferences, each brought into its range: a value the program cannot
// use takes its default.
void ReadPreferences() noexcept
{
    ShellPrefs& p = Cap().prefs;
    for (const PrefKey& k : PREF_KEYS)
        p.*k.field = WORD(GetPrivateProfileInt(SECTION_PREF, k.key, k.fallback, SHELL_INI));
    // This limits the length of the recent-file list to 1 up to RECENT_LIMIT; a stored 0 becomes
    // 5.
    if (p.fileNames < 1 || p.fileNames > RECENT_LIMIT) p.fileNames = 5;
    if (p.backgroundColor < 607 || p.backgroundColor > 611) p.backgroundColor = 608;
    char text[16] = {};
    // A colour such as 16777215 does not fit the 16-bit result of GetPrivateProfileInt, so it is
    // read as text and converted. A missing entry gives 0.
    GetPrivateProfileString(SECTION_PREF, "CustomColor", "", text, sizeof text, SHELL_INI);
    p.customColor = DWORD(std::strtoul(text, nullptr, 10));
    if (!CapHasSplicon()) p.splicon = 0;
}

// The MCI probe: the device type opened alone, closed at shut-down.
bool ProbeMci() noexcept
{
    // The device stays open for the whole run, and its nonzero number tells ReleaseResources that
    // there is one to close. If it cannot be opened, CapAppInit fails.
    MCI_OPEN_PARMS open{};
    open.lpstrDeviceType = "avivideo";
    if (mciSendCommand(0, MCI_OPEN, MCI_OPEN_TYPE, PtrToLParam(&open)) != 0) return false;
    Cap().probeDevice = open.wDeviceID;
    return true;
}

// The instance and the arrow cursor come from the shared state, so CapAppInit must have set the
// cursor before a class is registered.
bool RegisterOne(UINT style, WNDPROC proc, HBRUSH background, LPCSTR name, HICON icon, LPCSTR menu) noexcept
{
    WNDCLASS wc{};
    wc.style = style;
    wc.lpfnWndProc = proc;
    wc.cbClsExtra = WINDOW_EXTRA;
    wc.cbWndExtra = WINDOW_EXTRA;
    wc.hInstance = Cap().instance;
    wc.hIcon = icon;
    wc.hCursor = Cap().arrowCursor;
    wc.hbrBackground = background;
    wc.lpszMenuName = menu;
    wc.lpszClassName = name;
    return RegisterClass(&wc) != 0;
}

// The order must match the array in CapAppRegisterClasses, because classes are unregistered by
// their index here.
constexpr const char* CLASS_ORDER[] = {CLASS_FRAME, CLASS_STATUS, CLASS_PANEL, CLASS_VIEW, CLASS_MOVIE};

// The string block: each text ended by a zero, in the order of BLOCK_STRINGS.
bool LoadStringBlock() noexcept
{
    ShellState& s = Cap();
    // The memory starts as zeros, so a text that cannot be loaded reads as an empty one.
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, STRING_BLOCK_START);
    char* p = block ? static_cast<char*>(GlobalLock(block)) : nullptr;
    if (!p) {
        if (block) GlobalFree(block);
        return false;
    }
    DWORD used = 0;
    for (int16_t id : BLOCK_STRINGS) {
        const int16_t n =
            LoadString(s.instance, id, p + used, int16_t(std::min<DWORD>(256, STRING_BLOCK_START - used)));
        // A text of 5 characters takes 6 bytes, and a missing one still takes 1. CapText finds
        // texts by counting zeros, so an entry must not drop out.
        used += DWORD(std::max<int16_t>(n, 0)) + 1;
    }
    GlobalUnlock(block);
    const HGLOBAL shrunk = GlobalReAlloc(block, used + 32, GMEM_MOVEABLE);
    // If shrinking fails, the old block is still valid and is kept at its full size.
    s.stringBlock = shrunk ? shrunk : block;
    return true;
}

void FreeStringBlock() noexcept
{
    if (Cap().stringBlock) GlobalFree(Cap().stringBlock);
    Cap().stringBlock = HGLOBAL{};
}

// The window position from the INI: reset to Windows's choice when it
// would leave the window off the screen.
void ReadPlacement(int16_t& x, int16_t& y, int16_t& w, int16_t& h) noexcept
{
    const ShellState& s = Cap();
    x = GetPrivateProfileInt(SECTION_MAIN, "WinX", POSITION_DEFAULT, SHELL_INI);
    y = GetPrivateProfileInt(SECTION_MAIN, "WinY", POSITION_DEFAULT, SHELL_INI);
    w = GetPrivateProfileInt(SECTION_MAIN, "Width", 480, SHELL_INI);
    h = GetPrivateProfileInt(SECTION_MAIN, "Height", 300, SHELL_INI);
    // A width or height too small to use is replaced before the position tests, which depend on
    // it.
    if (w < 120) w = 480;
    if (h < 75) h = 300;
    // On a screen 640 wide, an x above 632 is refused, and so is -475 with a width of 480, as just
    // 5 pixels would show. The sum is made in 32 bits because two 16-bit values could overflow.
    if (x > s.screenWidth - 8 || int32_t(x) + w < 8) x = POSITION_DEFAULT;
    if (y > s.screenHeight - 8 || int32_t(y) + h < 8) y = POSITION_DEFAULT;
    // Windows places a window itself only by its x; a y of its own choice
    // alone would put the window far above the screen.
    if (y == POSITION_DEFAULT) x = POSITION_DEFAULT;
}

// Builds the tree under the frame: status, panel and view are its children, and the video window
// sits inside the view. It stops at the first failure and leaves the finished windows to
// DestroyMade.
bool CreateChildren(HWND frame) noexcept
{
    ShellState& s = Cap();
    RECT c{};
    GetClientRect(frame, &c);
    // The size of one pixel is a placeholder until CapShellLayout runs.
    s.statusWindow =
        CreateWindow(CLASS_STATUS, "", WS_CHILD | WS_CLIPSIBLINGS | (s.statusShown ? WS_VISIBLE : 0), 0, 0, 1,
                     1, frame, HMENU{}, s.instance, nullptr);
    if (!s.statusWindow) return false;
    s.panelWindow =
        CreateWindow(CLASS_PANEL, CapText(CAP_CAPTION_STRING), WS_CHILD | (s.panelShown ? WS_VISIBLE : 0), 0,
                     0, c.right, SHELL_PANEL_HEIGHT, frame, HMENU{}, s.instance, nullptr);
    if (!s.panelWindow) return false;
    // The view starts below the panel only when the panel is at the top. Its height is reduced in
    // both cases, since the panel takes its strip at one end or the other.
    const int16_t top = s.prefs.toolTop == 1 ? int16_t(c.top + SHELL_PANEL_HEIGHT) : c.top;
    s.viewWindow =
        CreateWindow(CLASS_VIEW, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, top,
                     c.right, int16_t(c.bottom - SHELL_PANEL_HEIGHT), frame, HMENU{}, s.instance, nullptr);
    if (!s.viewWindow) return false;
    RECT v{};
    GetClientRect(s.viewWindow, &v);
    // The idle picture is centred in the view, and x is then rounded down to a multiple of 4, so
    // 157 becomes 156.
    const int16_t x = int16_t(((v.right - v.left - int16_t(SHELL_IDLE_WIDTH)) / 2 + v.left) & ~3);
    const int16_t y = int16_t((v.bottom - v.top - int16_t(SHELL_IDLE_HEIGHT)) / 2);
    s.videoWindow = CreateWindow(CLASS_MOVIE, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, x, y, 0, 0,
                                 s.viewWindow, HMENU{}, s.instance, nullptr);
    s.pictureWidth = SHELL_IDLE_WIDTH;
    s.pictureHeight = SHELL_IDLE_HEIGHT;
    return s.videoWindow != HWND{};
}

void DestroyMade() noexcept
{
    ShellState& s = Cap();
    // Children come before their parents. Handles are tested first, as a failed start may have
    // made just some of them, and cleared afterwards.
    for (HWND* w : {&s.videoWindow, &s.viewWindow, &s.panelWindow, &s.statusWindow, &s.frameWindow}) {
        if (*w && IsWindow(*w)) DestroyWindow(*w);
        *w = HWND{};
    }
}

void NxuiCall(WORD ordinal) noexcept
{
    HINSTANCE& nxuiLibrary = Cap().nxuiLibrary;
    // The library is loaded by the register call alone. If it is not there, the handle stays null
    // and both calls do nothing, so the program runs without it.
    if (ordinal == NXUI_ORD_REGISTER && !nxuiLibrary) {
        const HINSTANCE lib = LoadLibrary("NXUI.DLL");
        // On 16-bit Windows, LoadLibrary reports an error as a value below 32 and not as null.
        if (WORD(lib) < 32) return;
        nxuiLibrary = lib;
    }
    if (!nxuiLibrary) return;
    if (const auto proc =
            reinterpret_cast<outside::NxRegisterProc>(GetProcAddress(nxuiLibrary, MAKEINTRESOURCE(ordinal))))
        proc(Cap().instance);
    // The library is freed after its procedure has run, because the code called lies inside it.
    if (ordinal == NXUI_ORD_UNREGISTER) {
        FreeLibrary(nxuiLibrary);
        nxuiLibrary = HINSTANCE{};
    }
}

// Everything the start-up made, released without writing settings: a
// failed start leaves NORIX.INI as it found it.
void ReleaseResources() noexcept
{
    ShellState& s = Cap();
    // Only pens made with CreatePen are deleted; the black and white ones are stock objects that
    // belong to the system.
    for (HPEN* pen : {&s.lightPen, &s.grayPen, &s.darkPen}) {
        if (*pen) DeleteObject(*pen);
        *pen = HPEN{};
    }
    if (s.customBrush) DeleteObject(s.customBrush);
    s.customBrush = HBRUSH{};
    FreeDosBuffer();
    FreeStringBlock();
    if (s.drawDib) DrawDibClose(s.drawDib);
    s.drawDib = HDRAWDIB{};
    CapPaletteRingFree();
    if (s.probeDevice) {
        // The number is asked for again by name, and the stored one serves if that gives 0.
        const MCIDEVICEID probe = mciGetDeviceID("avivideo");
        MCI_GENERIC_PARMS none{};
        mciSendCommand(probe ? probe : s.probeDevice, MCI_CLOSE, 0, PtrToLParam(&none));
        s.probeDevice = 0;
    }
}

// Runs until WM_QUIT and returns the exit code it carries. A message passes the accelerators
// first, then CapPlayFilter, and reaches its window if neither takes it.
int MessageLoop() noexcept
{
    ShellState& s = Cap();
    MSG msg{};
    while (GetMessage(&msg, HWND{}, 0, 0)) {
        // While a popup runs, its messages go straight to their windows, so neither accelerators
        // nor the play filter can take its keys.
        if (s.popupRunning) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
            continue;
        }
        // The window test leaves out moves over child windows; the status text changes only when
        // the mouse is on the frame itself.
        if (msg.message == WM_MOUSEMOVE && msg.hwnd == s.frameWindow && s.statusShown)
            CapStatusSetText(MAKEINTRESOURCE(210));
        // In fit mode Esc is kept from the accelerator table, so it reaches the play filter and
        // the window as a plain key.
        const bool fitEscape = s.fitMode && msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE;
        if (!fitEscape && s.accelerators && TranslateAccelerator(s.frameWindow, s.accelerators, &msg))
            continue;
        TranslateMessage(&msg);
        if (CapPlayFilter(msg)) continue;
        DispatchMessage(&msg);
    }
    return int(msg.wParam);
}

}  // namespace

// ---------------------------------------------------------------------------
// Command line

void CapAppParseCmdLine(LPCSTR cmdLine, char (&driverNumber)[SHELL_DRIVER_NUMBER_CHARS]) noexcept
{
    ShellState& s = Cap();
    s.logoFlag = 1;
    size_t digits = 0;
    bool inOption = false, expectLetter = false, inDriver = false, noLogo = false;
    const char* p = cmdLine ? cmdLine : "";
    for (;; ++p) {
        const char c = *p;
        if (c == ' ' || c == 0) {
            // A blank or the line's end ends the option; a pending N takes effect.
            if (noLogo) s.logoFlag = 0;
            noLogo = inOption = expectLetter = inDriver = false;
            if (c == 0) break;
            continue;
        }
        if (c == '/' || c == '-') {
            // A second mark within the same word ends the option and does not start another. In
            // "/D2/N" the N is therefore ignored and the logo stays on.
            expectLetter = !inOption;
            if (inOption) inDriver = false;
            inOption = !inOption;
            continue;
        }
        if (expectLetter) {
            expectLetter = false;
            if (c == 'D' || c == 'd') {
                inDriver = true;
                continue;
            }
            if (c == 'N' || c == 'n') {
                noLogo = true;
                continue;
            }
        }
        // Digits are gathered across the whole line, so "/D1 /D2" gives "12". Those beyond the
        // room are dropped, with one place kept for the closing zero.
        if (inDriver && std::isdigit(BYTE(c)) && digits < SHELL_DRIVER_NUMBER_CHARS - 1)
            driverNumber[digits++] = c;
    }
    driverNumber[digits] = 0;
}

// Finds the first word that does not start with an option mark: "/N A.AVI /D1" gives A.AVI. It
// returns 1 with a name, 0 when there is none and -1 when it is too long; in the last two cases
// name is empty.
int16_t CapAppCmdLineFile(LPCSTR cmdLine, char (&name)[SHELL_PATH_CHARS]) noexcept
{
    name[0] = 0;
    const char* p = cmdLine ? cmdLine : "";
    for (;;) {
        while (*p == ' ') ++p;
        if (*p != '-' && *p != '/') break;
        while (*p && *p != ' ') ++p;
    }
    const char* end = p;
    while (*end && *end != ' ') ++end;
    const size_t n = size_t(end - p);
    if (n == 0) return 0;
    if (n >= sizeof name) return -1;  // no DOS path is this long: nothing is cut to fit
    std::memcpy(name, p, n);
    name[n] = 0;
    return 1;
}

// ---------------------------------------------------------------------------
// Start-up steps

int16_t CapAppInit() noexcept
{
    ShellState& s = Cap();
    s.blackPen = HPEN(GetStockObject(BLACK_PEN));
    s.whitePen = HPEN(GetStockObject(WHITE_PEN));
    s.lightPen = CreatePen(PS_SOLID, 1, RGB(192, 192, 192));
    s.grayPen = CreatePen(PS_SOLID, 1, RGB(128, 128, 128));
    s.darkPen = CreatePen(PS_SOLID, 1, RGB(64, 64, 64));
    s.ltgrayBrush = HBRUSH(GetStockObject(LTGRAY_BRUSH));
    s.grayBrush = HBRUSH(GetStockObject(GRAY_BRUSH));
    s.dkgrayBrush = HBRUSH(GetStockObject(DKGRAY_BRUSH));
    s.whiteBrush = HBRUSH(GetStockObject(WHITE_BRUSH));
    s.blackBrush = HBRUSH(GetStockObject(BLACK_BRUSH));
    s.arrowCursor = LoadCursor(HINSTANCE{}, MAKEINTRESOURCE(IDC_ARROW));
    s.waitCursor = LoadCursor(HINSTANCE{}, MAKEINTRESOURCE(IDC_WAIT));
    s.currentCursor = s.arrowCursor;
    // The mode is stored by CapAppExit. The two flags masked out describe something running or
    // open, which cannot be true yet at the start.
    s.mode = WORD(GetPrivateProfileInt(SECTION_MAIN, "Source", SOURCE_DEFAULT, SHELL_INI)) &
             WORD(~(MODE_LIVE_READY | MODE_FILE_OPEN));
    s.repeat = 0;
    TakeProgramDir();
    ReadPreferences();
    s.backgroundBrush = CapBackgroundBrush();
    s.prefs.captureTuning = 1000;
    s.statusShown = GetPrivateProfileInt(SECTION_MAIN, "ShowStatus", 1, SHELL_INI) ? 1 : 0;
    s.panelShown = GetPrivateProfileInt(SECTION_MAIN, "ShowCtlBar", 1, SHELL_INI) ? 1 : 0;
    s.waveOutDevices = WORD(waveOutGetNumDevs());
    s.frozen = 0;
    // ReadPlacement tests the saved window position against these sizes, so they are needed before
    // the windows are created.
    s.screenWidth = WORD(GetSystemMetrics(SM_CXSCREEN));
    s.screenHeight = WORD(GetSystemMetrics(SM_CYSCREEN));
    if (!ProbeMci()) {
        s.errorCode = CAPERR_NO_MCI;
        return 0;
    }
    s.drawDib = DrawDibOpen();
    if (!s.drawDib) {
        s.errorCode = CAPERR_NO_MCI;
        return 0;
    }
    return 1;
}

int16_t CapAppRegisterClasses() noexcept
{
    ShellState& s = Cap();
    const HBRUSH background = s.backgroundBrush;
    const HICON icon = LoadIcon(s.instance, "ShellIcon");
    // The five classes are tried before the results are looked at, so later ones may exist even
    // when an earlier one failed.
    const bool ok[] = {
        RegisterOne(0, SHELLWNDPROC, background, CLASS_FRAME, icon, "Shell"),
        RegisterOne(CS_CLASSDC, STATUSWNDPROC, s.ltgrayBrush, CLASS_STATUS, HICON{}, nullptr),
        RegisterOne(CS_CLASSDC, TOOLBARWNDPROC, s.ltgrayBrush, CLASS_PANEL, HICON{}, nullptr),
        RegisterOne(CS_CLASSDC, WNDPROCVIEW, background, CLASS_VIEW, HICON{}, nullptr),
        RegisterOne(CS_CLASSDC | CS_DBLCLKS, MOVIEWNDPROC, HBRUSH{}, CLASS_MOVIE, HICON{}, nullptr),
    };
    for (WORD i = 0; i < std::size(ok); ++i) {
        if (ok[i]) continue;
        // Undo the ones made before, last first.
        for (WORD j = i; j-- > 0;) UnregisterClass(CLASS_ORDER[j], s.instance);
        // If the third class fails, the loop above removes the second and first, and this one the
        // fourth and fifth where they were made.
        for (WORD j = WORD(i + 1); j < std::size(ok); ++j)
            if (ok[j]) UnregisterClass(CLASS_ORDER[j], s.instance);
        s.errorCode = CAPERR_NO_CLASS;
        return 0;
    }
    // The count is set only after complete success, so after a failure CapAppUnregisterClasses has
    // nothing to remove.
    s.classesRegistered = WORD(std::size(ok));
    return 1;
}

void CapAppUnregisterClasses() noexcept
{
    ShellState& s = Cap();
    for (WORD j = s.classesRegistered; j-- > 0;) UnregisterClass(CLASS_ORDER[j], s.instance);
    s.classesRegistered = 0;
}

// The returned text lives in one of four buffers for the calling thread and is overwritten by the
// fourth call after this one. A caller that needs it longer must copy it.
LPCSTR CapText(int16_t stringId) noexcept
{
    // The block is read while it is unlocked again at once: it is moveable,
    // so the text is copied into one of a few rotating buffers.
    static thread_local char copies[4][256];
    static thread_local int next = 0;
    char* out = copies[next++ & 3];
    out[0] = 0;
    const HGLOBAL block = Cap().stringBlock;
    const char* p = block ? static_cast<const char*>(GlobalLock(block)) : nullptr;
    // Without a block, before LoadStringBlock or after FreeStringBlock, the text comes from the
    // resources directly.
    if (!p) {
        LoadString(Cap().instance, stringId, out, 256);
        return out;
    }
    const DWORD size = GlobalSize(block);
    DWORD at = 0;
    bool found = false;
    for (int16_t id : BLOCK_STRINGS) {
        // The search is bounded by what is left of the block, so it cannot run past the end if a
        // closing zero is missing.
        const size_t n = strnlen(p + at, size - at);
        if (id == stringId) {
            lstrcpyn(out, p + at, int16_t(std::min<size_t>(n + 1, 256)));
            found = true;
            break;
        }
        // Moves past the text and its zero. For string 6, third in the list, two texts are skipped
        // this way.
        at += DWORD(n) + 1;
        if (at >= size) break;
    }
    GlobalUnlock(block);
    // The texts the block does not hold come from the string table.
    if (!found) LoadString(Cap().instance, stringId, out, 256);
    return out;
}

int16_t CapAppCreateWindows(int show) noexcept
{
    ShellState& s = Cap();
    (void)show;
    // The block comes first because the captions of the frame and panel are taken from it.
    if (!LoadStringBlock()) {
        s.errorCode = CAPERR_UNIDENTIFIED;
        CapMsgShowError(GetDesktopWindow(), IDS_INIT_FAILED);
        return 0;
    }
    int16_t x = 0, y = 0, w = 0, h = 0;
    ReadPlacement(x, y, w, h);
    // With a default x, y must be CW_USEDEFAULT as well, since Windows would otherwise take it for
    // a show command.
    s.frameWindow =
        CreateWindow(CLASS_FRAME, CapText(CAP_CAPTION_STRING), WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, x,
                     x == POSITION_DEFAULT ? CW_USEDEFAULT : y, w, h, HWND{}, HMENU{}, s.instance, nullptr);
    // The frame may exist while one of its children is missing, so a failure goes through
    // DestroyMade, which copes with a partial set.
    if (!s.frameWindow || !CreateChildren(s.frameWindow)) {
        s.errorCode = CAPERR_NO_WINDOW;
        CapMsgShowError(GetDesktopWindow(), IDS_INIT_FAILED);
        DestroyMade();
        return 0;
    }
    // The layout needs the whole set of windows, as it gives them their real places.
    CapShellLayout(s.frameWindow);
    CapRecentLoad();
    return 1;
}

void CapAppExit() noexcept
{
    ShellState& s = Cap();
    // The loop can end without a close: when the desktop stops after the
    // session's end, a file named on the command line may have opened in
    // between. Its device and blocks go here, before the task ends.
    if (s.mode & MODE_FILE_OPEN) CapMovieClose();
    MovieClose(&s.openMovie);
    char number[16];
    // The mode goes into the INI with its passing flags still set; CapAppInit strips them at the
    // next start.
    wsprintf(number, "%d", int(s.mode));
    WritePrivateProfileString(SECTION_MAIN, "Source", number, SHELL_INI);
    wsprintf(number, "%d", int(s.prefs.display));
    WritePrivateProfileString(SECTION_PREF, "Display", number, SHELL_INI);
    ReleaseResources();
    CapButtonUnregister(s.instance);
    NxuiCall(NXUI_ORD_UNREGISTER);
}

int CapAppWinMain(HINSTANCE instance, HINSTANCE prevInstance, LPSTR cmdLine, int show) noexcept
{
    ShellState& s = Cap();
    // The state is reset before the command line is read, since the driver number and the logo
    // flag are stored in it.
    s = ShellState{};
    CapAppParseCmdLine(cmdLine, s.driverNumber);
    // A second instance leaves before a buffer, driver or class has been acquired, so it has
    // nothing to release.
    if (prevInstance) return SecondInstance(prevInstance, cmdLine);

    s.instance = instance;
    AllocDosBuffer();
    if (!CapDrvLoad()) {
        // A missing driver need not end the program, so its error is cleared before it can be
        // reported for something else. If the dialog returns 0, the DOS buffer is the one thing to
        // give back.
        s.errorCode = 0;
        if (!CapDlgNoDriver()) {
            FreeDosBuffer();
            return 0;
        }
    }
    s.driverPresent = s.driverReady;
    // The order matters: the classes use the brushes and the cursor that CapAppInit makes. If it
    // fails, no classes are registered.
    if (CapAppInit() != 1 || CapAppRegisterClasses() != 1) {
        CapMsgShowError(HWND{}, IDS_INIT_FAILED);
        CapDrvUnload();
        ReleaseResources();
        return 0;
    }
    NxuiCall(NXUI_ORD_REGISTER);
    CapButtonRegister(instance);
    if (!CapAppCreateWindows(show)) {
        CapButtonUnregister(instance);
        CapDrvUnload();
        CapAppExit();
        return 0;
    }
    ShowWindow(s.frameWindow, show);
    UpdateWindow(s.frameWindow);
    CapLogoShow();

    const int16_t named = CapAppCmdLineFile(cmdLine, s.openRequest.fileName);
    if (named == 1) {
        // The name was stored directly in the open request, so the command is sent with 0 in
        // lParam and not with a pointer, as a second instance does.
        Qualify(s.openRequest.fileName);
        SendMessage(s.frameWindow, WM_COMMAND, CMD_OPEN_NAMED_FILE, 0);
    } else if (named < 0) {
        s.errorCode = CAPERR_NO_FILE;
        CapMsgShowError(s.frameWindow, IDS_OPEN_FAILED);
    }
    // The table is loaded after the command-line file has been dealt with. MessageLoop tests the
    // handle, so without a table the program runs with no shortcut keys.
    s.accelerators = LoadAccelerators(instance, "FILMGRAB");
    const int result = MessageLoop();
    CapAppExit();
    return result;
}

// ---------------------------------------------------------------------------
// The module

namespace {

// Binds the window and dialog procedures to fixed names and to ordinals 1 to 16, so a new entry
// must not renumber the old ones.
const ModuleExport FILMGRAB_EXPORTS[] = {
    {"SHELLWNDPROC", 1, ModuleExportProc(&SHELLWNDPROC)},
    {"STATUSWNDPROC", 2, ModuleExportProc(&STATUSWNDPROC)},
    {"TOOLBARWNDPROC", 3, ModuleExportProc(&TOOLBARWNDPROC)},
    {"WNDPROCVIEW", 4, ModuleExportProc(&WNDPROCVIEW)},
    {"MOVIEWNDPROC", 5, ModuleExportProc(&MOVIEWNDPROC)},
    {"WNDPROCFIRST", 6, ModuleExportProc(&WNDPROCFIRST)},
    {"ABOUTDLGPROC", 7, ModuleExportProc(&ABOUTDLGPROC)},
    {"VOLUMEDLGPROC", 8, ModuleExportProc(&VOLUMEDLGPROC)},
    {"NOCAPTUREDLGPROC", 9, ModuleExportProc(&NOCAPTUREDLGPROC)},
    {"INITCAPTUREDLGPROC", 10, ModuleExportProc(&INITCAPTUREDLGPROC)},
    {"NX3D_SBUTTONPROC", 11, ModuleExportProc(&NX3D_SBUTTONPROC)},
    {"NX3D_2SBUTTONPROC", 12, ModuleExportProc(&NX3D_2SBUTTONPROC)},
    {"WNDPROCSTATUSPOPUP", 13, ModuleExportProc(&WNDPROCSTATUSPOPUP)},
    {"DLGPROCSTATUSAVIINFO", 14, ModuleExportProc(&DLGPROCSTATUSAVIINFO)},
    {"DLGPROCSTATUSSYSTEMINFO", 15, ModuleExportProc(&DLGPROCSTATUSSYSTEMINFO)},
    {"PREFERENCEDLGPROC", 16, ModuleExportProc(&PREFERENCEDLGPROC)},
};

int FilmgrabWinMain(HINSTANCE instance, HINSTANCE prevInstance, LPSTR cmdLine, int show) noexcept
{
    return CapAppWinMain(instance, prevInstance, cmdLine, show);
}

}  // namespace

void RegisterModule() noexcept
{
    // The description is static, so it stays in place after this call returns, and it is built
    // once however often the call is made.
    static const ModuleDesc FILMGRAB_MODULE{"FILMGRAB.EXE",
                                            "FILMGRAB",
                                            MODULE_PROGRAM,
                                            FilmgrabWinMain,
                                            nullptr,
                                            nullptr,
                                            FILMGRAB_EXPORTS,
                                            ResourceSet_FILMGRAB(),
                                            0};
    ModuleRegisterBuiltin(FILMGRAB_MODULE);
}

}  // namespace filmgrab
