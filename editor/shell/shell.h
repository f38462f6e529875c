// The editor's program-wide shell state and the entry points that the
// start-up, the frame, the document windows, the status bar and progress
// meter and the resource test offer one another and the rooms beside them
// (files, settings, the helper link).
#pragma once

#include <cstdint>

#include "editor/document/document.h"
#include "kernel/wintypes.h"
#include "kernel/winmsg.h"
#include "user/user.h"

struct OFSTRUCT;   // dos/dos.h

namespace fotrel {

// ===========================================================================
// Shell state

// The selected printer: WIN.INI [windows] "device" split at its commas, or
// what Printer Setup chose. An empty driver means no printer.
struct PrinterSelection {
    char device[128];
    char driver[20];   // the driver's module name, without ".DRV"
    char port[20];
};

// What the mouse override is handed: the pointer in image pixels, wParam,
// the message and the canvas.
struct MouseOverrideRecord {
    POINT point;
    WPARAM wParam;
    UINT message;
    HWND window;
};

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
    HWND postProcessWindow;     // the document window the last finish request created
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
    int16_t toolWindowHeight;   // the floating tool window's height, set by the frame's layout
    bool toolBarShown;
    bool statusLineShown;
    bool colorPaletteShown;
    bool helpUsed;
    bool showScanning;
    bool optAutoTone;
    bool optBrightnessContrast;
    bool optToneAdjust;

    // What the view layer reads (through its port, with mdiClient, activeView and helperBusy).
    HWND destroying;            // the window being destroyed
    HWND fullScreenCanvas;      // the full-screen canvas while it is up
    WORD unit;                  // the preferences' unit: 1 inch, 2 cm, else pixels
    bool bandedPaint;           // the paint dispatcher paints in bands
    char decimalSeparator;

    // Document windows, paint dispatch and the progress meter.
    HWND closingView;           // the document window being closed, 0 otherwise
    bool closeCancelled;        // the user cancelled a save prompt, or the save failed
    bool queueDraining;         // a queued document window is being created
    bool paintSuspended;        // painting is suspended: only BeginPaint and EndPaint run
    bool progressEnabled = true;   // cleared by loops of many small steps: no meter
    bool progressCountMode;     // each step counts one
    int16_t currentTool;        // the tool box's current tool (0 none)
    // The current tool's mouse and key procedure (set by the tool box; null
    // while there is none).
    LRESULT (*toolMouseProc)(HWND canvas, UINT message, WPARAM wParam, LPARAM lParam, DWORD imagePoint) noexcept;
    // The mouse override: while a transform frame runs, its handler sees the
    // canvas's mouse and key messages before the tool (null when none); a
    // non-zero answer consumes the message.
    int16_t (*mouseOverride)(const struct MouseOverrideRecord& record) noexcept;

    // New, Open, Save.
    int16_t untitledCount;      // untitled windows made so far: the next is "untitled - <count + 1>"
    bool saveFailed;            // cleared by the caller before a save, set when it did not save
    bool sessionEnding;         // the end of the Windows session (as systemModal): Save As offers TIFF only
    bool savingClipboard;       // Save As for "Save Clipboard Image"
    bool openForClipboard;      // the Open dialog for "Load Image File to Clipboard"

    // Helper link.
    bool progressRunning;       // the progress meter runs (ProgressBegin to ProgressEnd)

    // Printing.
    bool printBusy;             // a print runs: the progress meter leaves the mouse free
    int16_t printingBuffer;     // the image buffer a print job reads: its views are not repainted

    // Start-up objects, the screen and the message-box repaint timer.
    HGLOBAL repaintQueue;       // the RepaintQueue block (kept locked while it exists)
    bool repaintTimerRunning;   // the frame's timer 999 runs while a box comes up
    HWND boxActivatedWindow;    // the window activated when the box appeared (the frame records it)
    HGLOBAL printTransferCurves;    // four 256-byte curves: gray, red, green, blue
    HBRUSH backgroundBrush;     // pattern of bitmap 200: document windows, colour panel image
    HBRUSH outlineBrush;        // the moving selection outline's diagonal stripes
    HMENU stitchMenu;           // menu resource 9
    HCURSOR waitCursor, arrowCursor;
    HCURSOR cursors[5];         // the program's cursor resources 10, 11, 12, 32, 41
    int16_t screenWidth, screenHeight, bitsPixel, planes;
    int16_t logPixelsX, logPixelsY;     // 72 when the display reports 0 or less
    int16_t aspectX, aspectY, aspectXY, rasterCaps;
    int16_t cxBorder, cyBorder, cxVScroll, cyHScroll, cyCaption, cxFrame, cyFrame;
    int16_t cxMinWindow, cyMinWindow, cxIcon, cyIcon;
    PrinterSelection printer;   // the printer that printing uses
    char commandLine[128];      // the command line the first idle turn parses
    DWORD lastClientClick;      // message time of the last click on the empty MDI client
    HINSTANCE helpLibrary;      // FRHELP.DLL while loaded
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
// Gives the rooms below the shell what they need of it: the store's wait
// cursor, status texts, warning beep, swap-out of minimised documents,
// settings file, working-directory dialog and error box; the undo record's
// frame menu; the view layer's share of the shell state; the documents'
// fixed palettes. The program entry calls it first, and InitInstance again.
void ShellConnectRooms() noexcept;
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
// The same boxes with a text for the "%s" of the message (a path or a name).
int16_t ShowMessage(HWND owner, WORD stringId, const char* text) noexcept;
int16_t ShowErrorCode(HWND owner, int16_t code, const char* text) noexcept;
// The frame's timer 999: once the window activated for the box exists and is
// visible, stops the timer and flushes the repaint queue (keeping it).
void RepaintTimerCheck() noexcept;
// The lists that dialogs offer in their list boxes, each ending with "".
enum TextListId : int16_t {
    TEXTS_COLOR_TITLES = 0,     // strings 375, 376
    TEXTS_RULER_UNITS = 1,      // 381-383
    TEXTS_CELL_SIZES = 2,       // 237-243
    TEXTS_COMPRESSIONS = 3,     // 515-520
    TEXTS_SIZES = 4,            // 633-635
};
const char* const* TextList(int16_t list) noexcept;
// OpenFile with the returned path made ANSI and lower case (for a non-empty name).
HFILE FileOpenAnsi(const char* name, ::OFSTRUCT* ofs, UINT style) noexcept;
// The rectangle's four sides from its top-left corner round, with the pen.
void DrawRectOutline(HDC dc, const RECT& rect, HPEN pen) noexcept;
// With y non-zero the tool box's swatch band (bitmap 97, or 197 for 32-pixel
// buttons) at row y of the tool box; with y 0 the colour swatch's frame.
void ToolBoxDrawBitmap(int16_t y, HWND window, HDC dc) noexcept;
int16_t IntAbs(int16_t value) noexcept;
// 1 when a paint stroke may touch the image point (x low, y high) of buffer.
int16_t PaintPointInImage(int16_t buffer, DWORD imagePoint) noexcept;
// WIN.INI [windows] device split into the shell state's printer fields.
void ReadPrinterDevice() noexcept;
// The selected printer's pixels per inch across and down (its information
// context's LOGPIXELSX/Y); false, leaving x and y alone, without a printer
// or when its driver gives none.
bool PrinterPixelsPerInch(int16_t* x, int16_t* y) noexcept;
// WIN.INI [windows] DoubleClickSpeed into the shell state (452 for 0 or less).
void ReadDoubleClickSpeed() noexcept;
// FRHELP's plug-in window table (PXMISC); 0 while the library is not loaded.
WORD HelpPxMisc(WORD type, WORD a, WORD value, DWORD flag) noexcept;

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
// Reads the system metrics the frame and the windows use into the shell state.
void ReadSystemMetrics() noexcept;
void FileCommand(HWND frame, WORD id, LPARAM lParam) noexcept;
void ViewCommand(WORD id) noexcept;
void ConvertCommand(WORD id) noexcept;
void CaptureOptionToggle(WORD id) noexcept;
void HelpCommand(WORD id) noexcept;
// The popups' own states, applied when a popup opens.
void FileMenuState(HMENU popup) noexcept;
void EditMenuState(HMENU popup) noexcept;
void ImageMenuState(HMENU popup) noexcept;
void ConvertMenuState(HMENU popup) noexcept;
void ViewMenuState(HMENU popup) noexcept;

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
// Registers the document window, canvas and status bar classes
// ("MDIChild", "Paint", "Status") with the background brush given.
BOOL RegisterDocClasses(HINSTANCE instance, HBRUSH background) noexcept;
void ActivateView(HWND window, BOOL activating) noexcept;
void ViewUpdateTitle(HWND window) noexcept;
// Cuts a title at its first "(" and removes trailing blanks.
void TitleStripZoom(char* text) noexcept;
void StrTrimRight(char* text) noexcept;
void ViewCloseBookkeeping(HWND window) noexcept;
void ViewInvalidateAll() noexcept;
void WindowEraseWhite(HWND window, HWND sender) noexcept;
int16_t QuerySaveView(HWND window) noexcept;
// imagePoint: x in the low word, y in the high word.
LRESULT ToolDispatchMessage(HWND canvas, UINT message, WPARAM wParam, LPARAM lParam, DWORD imagePoint) noexcept;
int16_t ToolArrowKeys(HWND canvas, UINT message, WPARAM key) noexcept;
int16_t ToolKeySwitch(UINT message, WPARAM key, LPARAM lParam) noexcept;
// Forgets a held Z, C or S (the full-screen view comes or goes).
void ToolKeySwitchReset() noexcept;
enum ViewPaintKind : int16_t { PAINT_CANVAS = 0, PAINT_SWATCH = 2, PAINT_ICON = 11 };
void ViewPaint(HWND window, int16_t kind) noexcept;
void ViewPaintRulers(HWND window, HDC dc) noexcept;
void ViewFillMargins(HWND window, HDC dc) noexcept;
int16_t ViewFitZoomRange(HWND window, int16_t* first, int16_t* last) noexcept;
int16_t ViewFitInWindow(HWND window, int16_t factor) noexcept;
void PaintDeferAdd(HWND window, const RECT& rect, BOOL erase) noexcept;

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
// The position area: kind 0 string 1069 with a, b; 1 string 1070 with a,
// b, c and the text of string HIWORD(kind); 2 string 1071 with a, b, c and
// HIWORD(kind); 3 the help prompt; -1 clears. StatusText(type, text) shows a
// text made by the caller (type -1 and 3 as here).
void StatusText(int16_t a, int16_t b, int16_t c, LONG kind) noexcept;
// The colour under the cursor. colorMode: 9 HSB, 10 HLS, 11 CMYK, else RGB.
struct StatusPixel {
    WORD value;                 // palette index or gray level
    BYTE red, green, blue;
    WORD colorMode;
    WORD imageType;             // the effective image type
    int16_t y, x;
};
void StatusShowPixel(const StatusPixel& readout) noexcept;
void StatusShowImageInfo(HWND window, int16_t imageType) noexcept;
void StatusMessage(WORD stringId) noexcept;
// restore 0 keeps the bar area for a meter that follows at once.
void ProgressEnd(BOOL restore) noexcept;
// Makes the meter the progress port of the file formats.
void ProgressInstallPorts() noexcept;

// ===========================================================================
// Resource test

int16_t SysCheckResources(BOOL showErrors, BOOL testMemory, int16_t windows) noexcept;
// show: error boxes; windowsAndRows: low word the test windows (at most 140),
// high word the rows of a trial 8-bit image 1024 pixels wide.
int16_t SysCheckResources(BOOL show, BOOL checkMemory, DWORD bytes, DWORD windowsAndRows) noexcept;
LRESULT WNDPROCDUMMY(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept;

}  // namespace fotrel
