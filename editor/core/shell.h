// The editor's program-wide shell state and the entry points that the
// start-up, the frame, the document windows, the status bar, the file
// commands, the settings and the helper link offer one another.
#pragma once

#include <cstdint>

#include "core.h"
#include "kernel/wintypes.h"
#include "kernel/winmsg.h"
#include "user/user.h"

namespace fotrel {

// ===========================================================================
// Shell state

// One per running instance of the editor (its data segment). The first four
// fields keep their places: a second instance reads them from the first
// with GetInstanceData.
struct ShellState {
    HWND frameWindow;
    char captionText[32];
    int16_t messageBoxCount;
    int16_t modalDepth;

    HINSTANCE instance;
    HACCEL accelerators;
    HWND mdiClient;
    HWND statusBar;
    HWND activeView;            // the active document window
    int16_t docWindowCount;
    bool appActive;
    bool helperBusy;
    bool stitchMode;
    bool toolDragActive;
    bool lassoActive;
    bool menuOpen;
    bool outlinePaused;
    bool fullScreenActive;
    bool postProcessPending;
    bool postProcessRequested;
    bool postProcessRunning;
    bool closingDown;
    WORD lastCommandId;
    int16_t pendingNewDoc;      // the document the next CreateDocWindow shows
    char programDir[80];
    char iniPath[128];
    char helpPath[128];
    char deviceHelpPath[128];
    bool logoAllowed;
    WORD doubleClickSpeed;
    WORD keyboardHook;          // SETKBHOOK's value, 0 without a hook
    HWND jpegHelperWindow;
    HWND helperWindow;          // the helper HelperStart returned, while it runs
    int16_t displayClass;       // DisplayClassCode of the display room
    int16_t lastDeviceIndex;
    int16_t showCommand;
    bool firstInstance;

    // Message boxes and modal dialogs.
    bool systemModal;           // set while the frame answers WM_QUERYENDSESSION
    bool outOfMemoryShown;
    bool startupOutOfMemory;    // latched whenever the out-of-memory box shows
    HWND currentDialog;
    bool paramDialogActive;
    int16_t internalErrorCode;

    // Windows the frame lays out; 0 while their Parts are not built.
    HWND toolWindow;            // the floating tool window
    HWND toolBox;
    HWND colorPanel;
    bool toolBarShown;
    bool statusLineShown;
    bool colorPaletteShown;
    bool helpUsed;
    bool showScanning;
    bool optAutoTone;
    bool optBrightnessContrast;
    bool optToneAdjust;

    // What the view layer reads.
    HWND destroying;            // the window being destroyed
    HWND fullScreenCanvas;      // the full-screen canvas while it is up
    WORD unit;                  // the preferences' unit: 1 inch, 2 cm, else pixels
    bool bandedPaint;           // the paint dispatcher paints in bands
    char decimalSeparator;
};

// The current instance's shell state. Code that runs outside an instance of
// the editor (a test's own task) gets a record of its own task.
ShellState& Shell() noexcept;

// ===========================================================================
// Start-up, main loop and shut-down

int FotrelWinMain(HINSTANCE instance, HINSTANCE prevInstance, LPSTR cmdLine, int show) noexcept;
int16_t InitInstance(HINSTANCE instance, HINSTANCE prevInstance, LPSTR cmdLine, int16_t show) noexcept;
void ExitInstance() noexcept;
void FreeScratchStore() noexcept;
int16_t CheckFreeMemory() noexcept;
int16_t ChooseDisplayClass() noexcept;
int16_t StartJpegHelper() noexcept;
void ShowLogo() noexcept;
int16_t CheckTempDir() noexcept;
void ShowLowMemoryBox() noexcept;
void LoadDeviceMenu() noexcept;
// Registers FOTREL.EXE with the desktop.
void RegisterModule() noexcept;

// ===========================================================================
// Message boxes, error codes and modal dialogs

int16_t ShowMessage(HWND owner, WORD stringId, DWORD a, DWORD b) noexcept;
int16_t ShowErrorCode(HWND owner, int16_t code, DWORD a, DWORD b) noexcept;
void ShowBusyMessage() noexcept;
void MessageBoxEnter() noexcept;
void MessageBoxLeave() noexcept;
int16_t RepaintQueueCreate() noexcept;
void RepaintQueueAdd(HWND window, const RECT& rect, BOOL erase) noexcept;
void RepaintQueueFlush(BOOL keep) noexcept;
bool RepaintQueueActive() noexcept;   // paints go to the queue
int16_t RunDialog(HINSTANCE instance, WORD templateId, HWND owner, DLGPROC proc) noexcept;
int16_t RunDialogParam(HINSTANCE instance, WORD templateId, HWND owner, DLGPROC proc, void* pointer) noexcept;
void PlaceWindow(HWND window, int16_t where) noexcept;
int16_t KeepWindowInParent(HWND window) noexcept;
int16_t DlgFocusEdit(HWND dialog, int16_t id) noexcept;
int16_t LoadTexts(HINSTANCE instance) noexcept;
// A preloaded text; "" for an id that is not preloaded.
const char* Text(WORD stringId) noexcept;
int16_t SelStateChanged() noexcept;
int16_t FileDelete(const char* name) noexcept;
int16_t FileRename(const char* oldName, const char* newName) noexcept;
int16_t DriveLeaveRemovable() noexcept;
int16_t DriveSelectFromPath(const char* path) noexcept;
// Reads a number from a dialog field within a range; on a bad value shows
// "Illegal number." or the range message, refocuses the field and returns false.
bool DlgReadInt(HWND dialog, int16_t id, int32_t low, int32_t high, int32_t* value) noexcept;

// ===========================================================================
// Frame window, menus and command router

constexpr UINT EDITORMSG_POSTPROCESS = 532;
constexpr UINT HELPERMSG_DONE = 1613;
constexpr UINT HELPERMSG_DONE_KEEP = 1614;
constexpr UINT EDITORMSG_OPEN_FORWARDED = 1624;   // WM_USER + 600, a second instance's file

LRESULT WNDPROCFRAME(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
void RouteCommand(HWND frame, WORD id, LPARAM lParam) noexcept;
int16_t PreCheckCommand(WORD id) noexcept;
void UpdateMenuState(HMENU menuBar) noexcept;
DWORD CommandHelpContext(WORD id) noexcept;
void PaletteBroadcast(UINT message, WPARAM wParam, LPARAM lParam) noexcept;
void DestroyToolWindows() noexcept;

// ===========================================================================
// Document windows and paint dispatch

HWND CreateDocWindow(const char* title) noexcept;
HWND CreateQueuedDocWindow() noexcept;
void ActivateView(HWND window) noexcept;
void ViewSyncIndexedColors() noexcept;
int16_t QueryCloseDocWindows() noexcept;
void CloseAllDocWindows() noexcept;
void PaintDeferStart() noexcept;
void PaintDeferFlush(BOOL keep) noexcept;
LRESULT WNDPROCMDICHILD(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
LRESULT WNDPROCPAINT(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept;

// ===========================================================================
// Status bar and progress meter

int16_t StatusInit() noexcept;
void StatusFree() noexcept;
LRESULT WNDPROCSTATUS(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
void StatusText(int16_t type, const char* text) noexcept;
void StatusMessage(const char* text) noexcept;
void StatusShowImageInfo(HWND view) noexcept;
void ProgressBegin(WORD stringId, const char* text, DWORD total, BOOL abortable) noexcept;
int16_t ProgressStep(DWORD position) noexcept;
void ProgressEnd() noexcept;

// ===========================================================================
// Settings, command line, recent files, preferences, resource test

void ReadUiSettings() noexcept;
void SaveUiSettings() noexcept;
int16_t ParseCommandLine(const char* cmdLine, int16_t pass) noexcept;
int16_t OpenCommandLine(const char* cmdLine) noexcept;   // a second instance forwards its files
void LoadRecentFiles() noexcept;
void AddRecentFile(const char* path) noexcept;
int16_t OpenRecentFile(WORD id) noexcept;
void CloseImagesRun() noexcept;
void CmdPreferences() noexcept;
void BuildMonitorGamma() noexcept;
int16_t SysCheckResources(BOOL showErrors, BOOL testMemory, int16_t windows) noexcept;

// ===========================================================================
// New, Open, Restore, Save

// Modes of OpenImage: 0 a titled document with its path, 1 the Open
// dialog, 2 untitled (a helper's file).
HWND OpenImage(HWND frame, int16_t mode, const char* path) noexcept;
int16_t NewImage(HWND frame) noexcept;
int16_t RestoreImage(HWND frame) noexcept;
int16_t SaveImage(int16_t document, int16_t saveAs) noexcept;

// ===========================================================================
// Helper link

int16_t HostHandleCommand(HWND frame, WORD id, LPARAM lParam) noexcept;
LRESULT& HostReply() noexcept;
HWND HelperStart(const char* program, const char* windowClass) noexcept;
int16_t AcquireProgramExists(int16_t n) noexcept;
int16_t DirSetCurrent(const char* path) noexcept;
int16_t HandOverReceive(HGLOBAL block, int16_t keep) noexcept;

}  // namespace fotrel
