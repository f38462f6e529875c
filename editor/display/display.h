// The editor's display and tools: public header. The fixed default palettes
// and the palette copy, the display tables and palettes, the row renderers.
#pragma once

#include "editor/processing/colour/colour.h"
#include "gdi/gdi.h"
#include "kernel/wintypes.h"

namespace fotrel {

// ===========================================================================
// Display palettes

// The fixed default palettes (entry flags 0, no monitor gamma): two entries
// black and white; eight with index bit 0 red, bit 1 green, bit 2 blue; the
// sixteen Windows colours. 0 when the palette cannot be made.
HPALETTE PaletteBlackWhite() noexcept;
HPALETTE PaletteStd8() noexcept;
HPALETTE PaletteStd16() noexcept;
// A new palette with the same entries; 0 for a null or empty palette or
// when memory is short. The caller owns both.
HPALETTE PaletteCopy(HPALETTE palette) noexcept;

// The entries of the fixed palettes, index 0 first (R, G, B).
struct FixedRgb {
    BYTE red, green, blue;
};

}  // namespace fotrel

namespace fotrel {

// ===========================================================================
// Display tables, dither matrices and display palettes

// The screen's monitor gamma: channel value to shown value, per channel.
struct GammaTables {
    BYTE red[256], green[256], blue[256];
};
// The identity tables (no monitor gamma).
GammaTables GammaIdentity() noexcept;

// The display classes of the editor's screen output.
enum DisplayClassCode : WORD {
    DISPLAY_MONO = 0, DISPLAY_8 = 1, DISPLAY_16 = 2, DISPLAY_256 = 3, DISPLAY_TRUE = 4, DISPLAY_HI = 5,
};

// The colour machinery the renderers read. The matrix holds the 8x8 matrix
// (y * 8 + x), or on a high-colour display the 4x4 matrix in its first 16
// bytes (y * 4 + x).
struct DisplayTables {
    BYTE matrix[64];
    BYTE bilevel[64];           // (32 + 255 (m + 1)) / 64: 4..255
    BYTE cubeThresholds[64];    // 51 m / 64 + 1: 1..51
    BYTE redLevel[256], redRemainder[256];
    BYTE greenLevel[256], greenRemainder[256];
    BYTE blueLevel[256], blueRemainder[256];
    WORD redMultiplier[6], greenMultiplier[6], blueMultiplier[6];   // 36 k, 6 k, k
    BYTE hiThresholds[16];      // 8 m / 16 + 1: 1..8
    BYTE hiRed[256], hiGreen[256], hiBlue[256];                     // 0..248
    HPALETTE cube, gray16, gray128;   // the display palettes (classes 0 and 3)
    HGLOBAL vgaRamp;                  // the 48-byte VGA gray-ramp table (class 2 on a VGA)
};

// The 16-colour device colour that shows gray step s.
extern const BYTE VGA_GRAY_ORDER[16];

// DitherMatrixBuild, DitherThresholds and DitherLevelTable come with the
// colour room (editor/processing/colour/colour.h), which the conversions share.
// out[v] = (gamma[v] * 248 + 127) / 255.
void HiColorScaleTable(BYTE* output, const BYTE* gamma) noexcept;
// Two local blocks: 512 bytes of 16-level level and remainder tables
// (level first), and 64 thresholds 17 m / 64 + 1 over the 8x8 matrix of
// tables. Both 0 when memory is short; the caller frees them.
void Gray16DitherTables(const DisplayTables& tables, HLOCAL* levels, HLOCAL* thresholds) noexcept;

// Builds the tables for a display class, the high-colour ones from gamma.
void DispInitDither(DisplayTables& tables, WORD displayClass, const GammaTables& gamma) noexcept;
void DispRebuildHiColorTables(DisplayTables& tables, const GammaTables& gamma) noexcept;

// The display palettes through the monitor gamma. With an existing palette
// its entries are overwritten and the same handle returned; 0 on failure.
HPALETTE PaletteCube(HPALETTE existing, const GammaTables& gamma) noexcept;
HPALETTE PaletteGrayRamp(HPALETTE existing, int16_t steps, const GammaTables& gamma) noexcept;
// A 16-entry palette repeating the first 8 entries twice; the given palette
// is deleted when the new one exists.
HPALETTE PaletteExtend8To16(HPALETTE palette) noexcept;
// Refills the 48-byte VGA gray-ramp table: entry VGA_GRAY_ORDER[s] holds
// gray step s (17 s) through the gamma tables.
void VgaGrayRampTable(HGLOBAL table, const GammaTables& gamma) noexcept;
// Deletes the display palettes and the ramp table (program end).
void DispFreePalettes(DisplayTables& tables) noexcept;

}  // namespace fotrel

namespace fotrel {

// ===========================================================================
// Row renderers

// Draws a band of a view: destination x, y in the window's client area,
// width and rows, the view window, and the band's first pixel in zoomed view
// coordinates. 1 when done or nothing was to draw, 0 when something needed
// (view, document, image, palette, GDI object) is missing.
using RendererProc = int16_t (*)(HDC hdc, int16_t x, int16_t y, int16_t width, int16_t rows, HWND view,
                                 int16_t sourceX, int16_t sourceY) noexcept;

int16_t RenderGrayToMono(HDC, int16_t, int16_t, int16_t, int16_t, HWND, int16_t, int16_t) noexcept;
int16_t RenderRgbToPlanes(HDC, int16_t, int16_t, int16_t, int16_t, HWND, int16_t, int16_t) noexcept;
int16_t RenderIndexedToPlanes(HDC, int16_t, int16_t, int16_t, int16_t, HWND, int16_t, int16_t) noexcept;
int16_t RenderGrayVgaRamp(HDC, int16_t, int16_t, int16_t, int16_t, HWND, int16_t, int16_t) noexcept;
int16_t RenderPaletteDib(HDC, int16_t, int16_t, int16_t, int16_t, HWND, int16_t, int16_t) noexcept;
int16_t RenderRgbToCube(HDC, int16_t, int16_t, int16_t, int16_t, HWND, int16_t, int16_t) noexcept;
int16_t RenderIndexedToCube(HDC, int16_t, int16_t, int16_t, int16_t, HWND, int16_t, int16_t) noexcept;
int16_t RenderTrueColor(HDC, int16_t, int16_t, int16_t, int16_t, HWND, int16_t, int16_t) noexcept;
int16_t RenderHiColor(HDC, int16_t, int16_t, int16_t, int16_t, HWND, int16_t, int16_t) noexcept;

// The icon cache of a minimised window: -1 failure, 0 no cache (draw as
// usual), 1 record (draw and store each device row), 2 replay (draw the
// stored rows only). On 1 and 2 the cache cursor is open at firstRow; the
// renderer closes it with RenderIconCacheEnd. bits and planes name the
// device form: 1 bit (planes 1 or the device's planes) for the bitmap
// renderers, 8 or 24 for the DIB renderers.
int16_t RenderIconCache(HWND view, int16_t doc, int16_t firstRow, WORD bits, WORD planes, int16_t width,
                        int16_t rows) noexcept;
// The next row of the open cache cursor, or null.
BYTE* RenderIconCacheRow() noexcept;
void RenderIconCacheEnd() noexcept;

// The renderer for a display class and raw image type (1 RGB, 2 gray,
// 3 indexed), null for anything else; and the band's bits per pixel.
RendererProc RendererFor(WORD displayClass, WORD imageType, bool onVga) noexcept;
WORD RendererBandBits(WORD displayClass) noexcept;

// The VGA ramp's program-wide state: the attribute palette registers read at
// start-up, the colour-page state saved once (paging mode low byte, page high
// byte), whether it is still to be saved and whether the ramp page is up.
struct VgaRampState {
    BYTE paletteRegs[16];
    WORD savedPage;
    bool toSave;
    bool rampSelected;
};

// The paint tools' stroke block, read instead of the image while active.
struct DirectStrokeSource {
    bool active;
    BYTE* firstRowPointer;
    WORD stride;                // bytes per block row
    int16_t firstColumn;        // image column of the block's first pixel
    int16_t width;              // pixels
    int16_t firstRow;           // image row of the block's first row
    int16_t rowCount;
    BYTE* rowPointer;           // the running row during one band
    int16_t rowsLeft;
};

// The screen output's program-wide state, set up by DisplayOpen.
struct DisplayState {
    WORD displayClass;
    bool onVga;                 // class 2, the VGABIOS key on and a VGA reported
    bool systemPalette;         // the SystemPalette key
    bool highColorDither;       // the HighColorDither key
    bool gammaIdentity;         // gamma holds the identity (kept by DisplaySetGamma)
    GammaTables gamma;
    DisplayTables tables;
    HGLOBAL dibHeader;          // BITMAPINFOHEADER and the identity table 0..255
    HPALETTE previewPalette;    // the palette under live palette animation, 0 none
    VgaRampState vga;
    DirectStrokeSource stroke;
};
DisplayState& DispState() noexcept;

// Sets up the display for a class: tables, display palettes, the shared DIB
// header and the VGA state (vgaKey is the VGABIOS key). 1, or 0 when memory
// is short. DisplayClose frees what it made.
int16_t DisplayOpen(WORD displayClass, bool vgaKey, const GammaTables& gamma) noexcept;
void DisplayClose() noexcept;
// A new monitor gamma: the palettes, ramp and high-colour tables follow.
void DisplaySetGamma(const GammaTables& gamma) noexcept;

// A copy of the palette with every entry through the monitor gamma.
HPALETTE PaletteGammaCopy(HPALETTE palette) noexcept;
// The palette to select for an indexed document's view (its cached gamma copy).
HPALETTE DocGetGammaPalette(HWND view, HPALETTE palette) noexcept;

// One row's conversions, on plain arrays. thresholds is the matrix row of
// the output row (8 entries, 4 for the high-colour matrix) and x the first
// pixel's zoomed column, so the pattern stays anchored to the view.
void RenderMonoRow(BYTE* out, const BYTE* gray, WORD count, const BYTE* thresholds, WORD x) noexcept;
// Planes 0-3 of a planar row, planeBytes each; rgb holds R, G, B triples.
void RenderPlanesRow(BYTE* out, WORD planeBytes, const BYTE* rgb, WORD count, const BYTE* thresholds,
                     WORD x) noexcept;
// Gray to 16 VGA gray steps: levels holds 256 levels then 256 remainders.
void RenderVgaRampRow(BYTE* out, WORD planeBytes, const BYTE* gray, WORD count, const BYTE* levels,
                      const BYTE* thresholds, WORD x) noexcept;
void RenderCubeRow(const DisplayTables& tables, BYTE* out, const BYTE* rgb, WORD count, const BYTE* thresholds,
                   WORD x) noexcept;
// entries: 256 R, G, B triples looked up by index.
void RenderCubeIndexedRow(const DisplayTables& tables, BYTE* out, const BYTE* indices, WORD count,
                          const BYTE* entries, const BYTE* thresholds, WORD x) noexcept;
// R, G, B (or gray when gray is set) to B, G, R through three tables.
void RenderGammaRow(BYTE* out, const BYTE* source, WORD count, bool gray, const BYTE* red, const BYTE* green,
                    const BYTE* blue) noexcept;
// The high-colour form of a B, G, R row in place: low three bits cleared,
// plus 8 where h mod 8 reaches the cell's threshold.
void RenderHiColorDitherRow(BYTE* row, WORD count, const BYTE* thresholds, WORD x) noexcept;

// Switches a VGA to the gray ramp's colour page, and back.
void VgaRampLoad() noexcept;
void VgaRampRestore() noexcept;

}  // namespace fotrel

namespace fotrel {

// ===========================================================================
// What the views, the full-screen view and the tools ask of the shell

// A tool's mouse and key handler: the canvas, the message, its wParam, the
// client point (x low, y high) and the image point (x low, y high).
using ToolMouseProc = LRESULT (*)(HWND canvas, UINT message, WPARAM wParam, LPARAM clientPoint,
                                  DWORD imagePoint) noexcept;

// The shell's state as the rooms below it read it.
struct DisplayShell {
    HINSTANCE instance;
    HWND frameWindow, mdiClient, statusBar, colorPanel;
    HWND activeView;            // the active document window (the full-screen popup while it is up)
    HBRUSH backgroundBrush;     // the document windows' pattern brush
    bool toolDragActive, fullScreenActive, helperBusy, stitchMode, menuOpen, outlinePaused;
    bool backgroundCare;        // the Background preference is off: every view follows palette changes
};

// The shell fills this in at start-up (ShellConnectRooms); an entry left null
// is passed over, and without a state every value reads as none.
struct DisplayShellPort {
    DisplayShell (*state)() noexcept;
    // What the rooms below write of the shell state.
    void (*setActiveView)(HWND window) noexcept;
    void (*setFullScreen)(bool active, HWND canvas) noexcept;
    void (*setToolDrag)(bool active) noexcept;
    void (*setCurrentTool)(int16_t id, ToolMouseProc proc) noexcept;
    void (*setToolWindows)(HWND toolWindow, HWND toolBox) noexcept;
    void (*setHelpContext)(WORD id) noexcept;      // the id F1 asks help for
    // Sets whether long operations show the progress meter; returns the previous setting.
    bool (*setProgressEnabled)(bool enabled) noexcept;
    // The document windows and the paint dispatcher.
    void (*updateTitle)(HWND window) noexcept;
    void (*viewPaint)(HWND window, int16_t kind) noexcept;
    void (*paintRulers)(HWND window, HDC dc) noexcept;
    void (*fillMargins)(HWND window, HDC dc) noexcept;
    void (*eraseWhite)(HWND window, HWND sender) noexcept;
    void (*fitInWindow)(HWND window) noexcept;     // Fit in Window, or its error
    LRESULT (*toolDispatch)(HWND canvas, UINT message, WPARAM wParam, LPARAM lParam, DWORD imagePoint) noexcept;
    int16_t (*toolKeySwitch)(UINT message, WPARAM key, LPARAM lParam) noexcept;
    void (*toolKeySwitchReset)() noexcept;
    void (*toolBoxDrawBitmap)(int16_t y, HWND window, HDC dc) noexcept;
    // The frame shows its tool bar, colour panel and status line again at its next layout.
    void (*showToolWindowsNext)() noexcept;
    // The status bar.
    void (*statusMessage)(WORD stringId) noexcept;
    void (*statusClearPosition)() noexcept;
    void (*statusPosition)(int16_t x, int16_t y) noexcept;     // "(x, y)" in the position area
    // PaintPointInImage: 1 when a paint stroke may touch the image point of buffer.
    int16_t (*paintPointInImage)(int16_t buffer, DWORD imagePoint) noexcept;
    void (*statusShowPixel)(WORD value, BYTE red, BYTE green, BYTE blue, WORD colorMode, WORD imageType,
                            int16_t x, int16_t y) noexcept;
    // Boxes, memory and windows.
    void (*showError)(HWND owner, int16_t code) noexcept;
    // The sub-code that the box of ErrorCode -53 shows ("Internal error. (Error code=%s)").
    void (*setInternalErrorCode)(int16_t subCode) noexcept;
    int16_t (*checkFreeMemory)() noexcept;         // 1 when memory is short (the box was shown)
    int16_t (*keepInParent)(HWND window) noexcept;
    // The paint colours kept in the settings file (R, G, B each).
    void (*savedColors)(BYTE foreground[3], BYTE background[3]) noexcept;
};
DisplayShellPort& DisplayPort() noexcept;
// The shell's state now, through the port.
DisplayShell DisplayShellState() noexcept;

// ===========================================================================
// Scrolling, zoom and pan

constexpr WORD ZOOM_ACTUAL = 0, ZOOM_ENLARGE = 1;   // ZOOM_REDUCE (2) is the documents'
enum ZoomDirection : int16_t { ZOOMSTEP_ENLARGE = 0, ZOOMSTEP_REDUCE = 1, ZOOMSTEP_ACTUAL = 2 };

// The scroll-by request (lParam: dx low, dy high) and the scroll codes that
// scroll by the delta in lParam's low word (11 also repaints the rulers).
constexpr UINT VIEWMSG_SCROLL_BY = 0x0400;   // WM_USER
constexpr WORD SB_BY_DELTA = 10, SB_BY_DELTA_RULERS = 11;

// The View menu's zoom commands.
enum ZoomCommand : WORD {
    CMD_ZOOM_OUT_FIRST = 24594,     // 1/2x; 24592 + F reduces by F
    CMD_ZOOM_OUT_LAST = 24600,      // 1/8x
    CMD_ACTUAL_VIEW = 24608,
    CMD_ZOOM_IN_FIRST = 24610,      // 2x; 24608 + F enlarges by F
    CMD_ZOOM_IN_LAST = 24616,       // 8x
};

// Set when the next step of the moving outline is to start its band walk
// from the top (scrolling with ruler repaint and every canvas layout set it).
bool& OutlineRestart() noexcept;

void ViewUpdateScrollRanges(HWND window) noexcept;
void ViewFullClientRect(HWND window, RECT* rect) noexcept;
void ViewSetScrollPos(HWND window, int16_t x, int16_t y) noexcept;
LRESULT ViewScrollProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
// 1 when the window came back from the minimised state, else 0.
int16_t ViewOnSize(HWND window, WPARAM sizeType) noexcept;
// The ruler thickness of a view (0, 0 without rulers).
void ViewRulerSize(HWND window, int16_t* width, int16_t* height) noexcept;
// The image size as the view shows it.
void ViewZoomedSize(HWND window, int32_t* width, int32_t* height) noexcept;
int16_t ViewZoomStep(POINT* out, int16_t x, int16_t y, HWND canvas, int16_t direction) noexcept;
// The state machine of one step alone: the new mode and factor, false when nothing changes.
bool ZoomStepNext(WORD mode, WORD factor, WORD enlargeLimit, WORD reduceLimit, int16_t direction,
                  WORD* newMode, WORD* newFactor) noexcept;
void ViewZoomCommand(HWND window, WORD id) noexcept;
void ToolBoxTrackScrollBar(WORD previousMax, HWND window) noexcept;
LRESULT ToolZoomProc(HWND canvas, UINT message, WPARAM wParam, LPARAM clientPoint, DWORD imagePoint) noexcept;
LRESULT ToolHandProc(HWND canvas, UINT message, WPARAM wParam, LPARAM clientPoint, DWORD imagePoint) noexcept;

// ===========================================================================
// Full-screen view

enum FullScreenCommandId : WORD {
    CMD_FULLSCREEN_IN = 4608,
    CMD_FULLSCREEN_OUT = 4609,
    CMD_FULLSCREEN_TOOLS = 4610,        // 4610 and 4611 toggle tool window 0
    CMD_FULLSCREEN_TOOLS2 = 4611,
    CMD_FULLSCREEN_RULERS_ON = 4616,
    CMD_FULLSCREEN_RULERS_OFF = 4617,
    CMD_FULLSCREEN_UNDO = 4656,
};
constexpr WORD FULLSCREEN_CANVAS_ID = 999;

// The full-screen view's program-wide state.
struct FullScreenState {
    HWND popup, canvas;
    HWND docWindow;             // the document window that was active
    HWND docCanvas;             // its view's canvas before the popup took the view
    bool wasMaximised;
    bool escDown;               // Esc went down in the popup
    bool registered;            // the two classes are registered
};
FullScreenState& FullScreen() noexcept;

void FullScreenCommand(WORD id) noexcept;
int16_t FullScreenRegister() noexcept;
LRESULT WNDPROCFULLSCREEN(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
LRESULT WNDPROCCFULLSCREEN(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept;

}  // namespace fotrel
