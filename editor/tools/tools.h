// The editor's tools: public header. The tool tables and the current tool,
// the floating tool windows, the tool box with its colour swatch, the paint
// colours with their colour rows, the eyedropper and the general tool
// options.
#pragma once

#include <cstdint>
#include <string>

#include "editor/display/display.h"
#include "editor/document/document.h"
#include "kernel/wintypes.h"
#include "windows.h"

namespace fotrel {

// ===========================================================================
// Tool tables and the current tool

constexpr int16_t TOOL_PANELS = 4, TOOL_SLOTS = 16;
constexpr int16_t TOOL_WINDOWS = 3;  // tool window n shows panel n + 1

// The tool ids the editor treats apart.
enum ToolId : int16_t {
    TOOL_NONE = 0,
    TOOL_RECT_SELECT = 1,
    TOOL_ELLIPSE_SELECT = 3,
    TOOL_LASSO = 6,
    TOOL_MAGIC_WAND = 7,
    TOOL_MOVE = 8,
    TOOL_EYEDROPPER = 17,
    TOOL_ZOOM = 18,
    TOOL_HAND = 19,
    TOOL_TRANSFORM = 20,
    TOOL_BRUSH = 33,
    TOOL_LINE = 34,
    TOOL_AIRBRUSH = 36,
    TOOL_PAINT_SKIP = 38,  // no paint tool
    TOOL_ERASER = 49,
    TOOL_PAINT_LAST = 54,
    TOOL_TEXT = 55,
};

// What an option handler is told. The numbers equal window messages (513,
// 515, 771) but mean something else here.
enum ToolOptionCode : WORD {
    TOOLOPT_SELECTED = 513,  // the tool has become current (argument: its slot)
    TOOLOPT_OPTIONS = 515,   // open the tool's options (argument: the slot, or the tool id)
    TOOLOPT_LEAVING = 771,   // tool 20 is being left (argument: the new slot)
};

using ToolOptionProc = int16_t (*)(WORD message, WORD argument) noexcept;

extern const WORD ToolIdTable[TOOL_PANELS][TOOL_SLOTS];
extern const WORD ToolCountTable[TOOL_PANELS];
extern const ToolMouseProc ToolHandlerTable[TOOL_PANELS][TOOL_SLOTS];
extern const ToolOptionProc ToolOptionTable[TOOL_PANELS][TOOL_SLOTS];
extern const WORD ToolCursorTable[TOOL_PANELS][TOOL_SLOTS];
extern const BYTE ToolKeyTable[TOOL_PANELS][TOOL_SLOTS];

// The empty handlers: every message gives 0, and no options.
LRESULT ToolNullProc(HWND canvas, UINT message, WPARAM wParam, LPARAM clientPoint, DWORD imagePoint) noexcept;
int16_t ToolNoOptions(WORD message, WORD argument) noexcept;
// Tool 20's handlers: they accept every message and do nothing (1).
LRESULT ToolVoidProc(HWND canvas, UINT message, WPARAM wParam, LPARAM clientPoint, DWORD imagePoint) noexcept;
int16_t ToolVoidOptions(WORD message, WORD argument) noexcept;

// A tool window's record.
struct ToolWindowRecord {
    int16_t state;  // 0 not created, 1 shown, 2 hidden
    HWND window;
    int16_t width, height;
    int16_t buttonCount;
};

// The tools' program-wide state.
struct ToolState {
    int16_t panel, slot;  // the current tool
    ToolMouseProc mouseProc;
    ToolOptionProc optionProc;
    int16_t buttonWidth, buttonHeight;
    // The tool box's geometry.
    int16_t boxWidth, boxHeight, swatchGap, swatchTop, buttonAreaHeight;
    int16_t swatchX, swatchY, swatchWidth, swatchHeight;
    ToolWindowRecord windows[TOOL_WINDOWS];
    int16_t clientWidth[TOOL_WINDOWS], clientHeight[TOOL_WINDOWS];
    bool clickIgnored[TOOL_WINDOWS];  // the last button-down was swallowed: so is its double click
    HWND toolBox, swatch;
    bool initialised;  // ToolBoxInit ran
};
ToolState& Tools() noexcept;

void ToolBoxInit(int16_t buttonWidth, int16_t buttonHeight, int16_t panel, int16_t slot) noexcept;
int16_t ToolGetCurrent() noexcept;
int16_t ToolSelect(int16_t toolId) noexcept;
// The current tool's cursor resource (0: the tool sets its own) and whether
// the tool keeps a cursor of its own at all (an empty handler does not).
WORD ToolCurrentCursor() noexcept;
bool ToolHasOwnCursor() noexcept;
// Sets the current tool's cursor over a canvas: 1 when the tool gave one.
int16_t ToolSetCanvasCursor() noexcept;
// Whether the current tool takes the arrow keys itself during a drag.
bool ToolArrowKeysFirst() noexcept;
// Makes (panel, slot) current with its handlers from the tables; the option
// handler is not called.
void ToolMakeCurrent(int16_t panel, int16_t slot) noexcept;

// ===========================================================================
// Tool windows and the tool box

constexpr WORD CMD_TOOL_WINDOW_FIRST = 28689;  // 28689 + n toggles tool window n
constexpr WORD TOOLWINDOWS_TO_FULLSCREEN = 0, TOOLWINDOWS_TO_FRAME = 1;
constexpr WORD TOOLBOX_CHILD_ID = 2, SWATCH_CHILD_ID = 4, TOOL_WINDOW_FIRST_ID = 5;

void ToolWindowToggle(WORD argument) noexcept;
int16_t ToolBoxPlace(HWND parent, int16_t parentWidth) noexcept;
void ToolButtonInvert(HDC dc) noexcept;
HWND ToolWindowHandle(int16_t n) noexcept;
// The tool box with its swatch, made disabled and hidden in the frame.
HWND ToolBoxCreate(HWND frame) noexcept;

LRESULT WNDPROCONETOOL(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
LRESULT WNDPROCTOOLS(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
LRESULT WNDPROCFBCOLOR(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept;

// ===========================================================================
// The colour swatch

enum SwatchMode : int16_t { SWATCH_RGB = 1, SWATCH_GRAY = 2, SWATCH_INDEXED = 3 };

struct SwatchState {
    int16_t document;              // owned by the tool box's view
    int16_t twoColour, gray, rgb;  // the three images of the swatch size
    int16_t mode;                  // SwatchMode
    HPALETTE palette;              // entry 0 background, entry 1 foreground
};
SwatchState& Swatch() noexcept;

void SwatchCreate(HWND swatch) noexcept;
int16_t SwatchBuildImages() noexcept;
void SwatchUseRgb() noexcept;
// The swatch follows the image type of the view just activated: the image
// of that type and the view palette that shows it.
void SwatchAlignToView(HWND window) noexcept;
// The swatch's window is painted again.
void SwatchRepaint() noexcept;
// The palette the frame realises when no document shows one.
HPALETTE SwatchViewPalette() noexcept;
// Frees the swatch's gray and RGB images (the program end's scratch store).
void SwatchFreeScratch() noexcept;

// ===========================================================================
// Paint colours

// The two paint colours (packed RGB, red in the low byte), the palette
// indices chosen for painting an indexed document, and that palette.
struct PaintColorRecord {
    COLORREF foreground = RGB(0, 0, 255);  // blue on white until the settings are read
    COLORREF background = RGB(255, 255, 255);
    WORD foregroundIndex = 0, backgroundIndex = 0;
    HPALETTE palette{};     // the active indexed document's palette, 0 otherwise
    bool grayFill = false;  // a new gray image is being filled: colour rows are gray
};
PaintColorRecord& PaintColors() noexcept;

enum PaintWhich : int16_t { PAINT_FOREGROUND = 0, PAINT_BACKGROUND = 1 };
enum ColorRowWhich : int16_t { COLORROW_FOREGROUND = 1, COLORROW_BACKGROUND = 2 };

// One row of count pixels in a paint colour.
struct ColorRow {
    WORD bytesPerPixel;  // 1 or 3
    WORD count;
    HGLOBAL block;
    BYTE* pointer;
};

void PaintColorSet(int16_t which, COLORREF colour) noexcept;
int16_t SwatchUpdate() noexcept;
int16_t ColorSnapToPalette(HPALETTE palette) noexcept;
int16_t ColorSnapToActiveDoc() noexcept;
int16_t ColorRowBegin(int16_t which, WORD count, ColorRow* row) noexcept;
void ColorRowCopy(BYTE* destination, const ColorRow* row) noexcept;
void ColorRowEnd(ColorRow* row) noexcept;
// The gray value (299 R + 587 G + 114 B) / 1000.
BYTE ColorLuminance(COLORREF colour) noexcept;
void PaletteEntryFromRgb(PALETTEENTRY* entry, COLORREF colour) noexcept;
// The paint colours as the settings file keeps them; false before ToolBoxInit ran.
bool PaintColorsBytes(BYTE foreground[3], BYTE background[3]) noexcept;

// ===========================================================================
// The eyedropper

int16_t ViewClientToImage(HWND view, POINT client, POINT* image) noexcept;
// The same with points packed as x low, y high.
DWORD ViewClientToImage(HWND view, DWORD client) noexcept;
int16_t PickCompositeColor(HWND view, int16_t x, int16_t y, COLORREF* colour) noexcept;
void PickColorAt(HWND view, int16_t buffer, int16_t imageType, int16_t x, int16_t y, int16_t which,
                 int16_t bufferX, int16_t bufferY) noexcept;
void PickColorReadout(HWND view, int16_t buffer, int16_t imageType, HPALETTE palette, int16_t x, int16_t y,
                      int16_t bufferX, int16_t bufferY) noexcept;
LRESULT ToolPickProc(HWND canvas, UINT message, WPARAM wParam, LPARAM clientPoint, DWORD imagePoint) noexcept;
// Who drives the eyedropper besides the canvas: the swatch, the Color
// Selector's field and the colour panel (their moves are always read out).
bool& PickFromSwatch() noexcept;

// ===========================================================================
// General tool options

int16_t ToolOptionsGeneral(WORD message, WORD argument) noexcept;
int16_t ViewRestoreActive() noexcept;

// ===========================================================================
// The paint tools: brush, eraser, airbrush and line

constexpr int16_t ERR_MEMORY_TO_CONTINUE = -65;  // "Insufficient memory to continue!"
constexpr int16_t BRUSH_SIZE_MAX = 24;
constexpr UINT BRUSH_TIMER_ID = 220;
// The line tool's synthetic stroke messages to the brush and airbrush.
constexpr UINT BRUSHMSG_DOWN = 1124, BRUSHMSG_MOVE = 1125, BRUSHMSG_UP = 1126;

// A paint tool's settings: dab spacing (0 a dab at every mouse position),
// airbrush dabs per 20 seconds (0 or less: no timer), and for the line tool
// which handler paints (non-zero the airbrush).
struct BrushRecord {
    int16_t spacing, repeatRate, lineEngine;
};

// The brush mask: shape 0 square, 1 circle, 2 horizontal bar, 3 vertical
// bar, 4 and 5 the two diagonals; size 1..24; the mask buffer (0 none).
struct BrushShapeState {
    BYTE shape = 1, size = 12;
    int16_t mask = 0;
};

// What a stroke shows to the rest of the editor.
struct StrokeFlags {
    bool paintBusy = false;      // a stroke runs or the mask is being built
    bool strokeAbort = false;    // Esc ended a line-tool stroke
    bool interpolating = false;  // a segment is being walked
    bool lineStroke = false;     // the line tool's synthetic messages run
    int16_t stepCount = 0;       // 0 mouse strokes; 1.. the line tool's progress steps
    int16_t eraserMode = 0;      // 0 erase every colour, 1 only the foreground
    bool moveCheck = true;       // PaintMoveCheck: the dispatcher tests memory before a drag's moves
};

// What the paint tools set for the shell's PaintPointInImage: the paint area
// on the screen, and the floating selection's origin while painting into it.
// While a segment is interpolated (Stroke().interpolating) every point counts.
struct PaintArea {
    RECT screenArea;
    bool intoFloating;
    int16_t floatingX, floatingY;
};
PaintArea& PaintAreaState() noexcept;

BrushShapeState& BrushShape() noexcept;
StrokeFlags& Stroke() noexcept;
BrushRecord& BrushCurrent() noexcept;
BrushRecord& BrushRecordOf(int16_t tool) noexcept;
// Copies a paint tool's record into the current one and builds its mask.
void BrushSelectTool(int16_t tool) noexcept;
// Rebuilds the mask from the shape and size: the mask id or an ErrorCode.
int16_t BrushMaskBuild() noexcept;
// The current mask's bytes (255 painted, 0 not), row after row.
const BYTE* BrushMaskBytes(int16_t* width, int16_t* height) noexcept;

LRESULT ToolBrushProc(HWND canvas, UINT message, WPARAM wParam, LPARAM clientPoint, DWORD imagePoint) noexcept;
LRESULT ToolEraserProc(HWND canvas, UINT message, WPARAM wParam, LPARAM clientPoint, DWORD imagePoint) noexcept;
LRESULT ToolAirbrushProc(HWND canvas, UINT message, WPARAM wParam, LPARAM clientPoint, DWORD imagePoint) noexcept;
LRESULT ToolLineProc(HWND canvas, UINT message, WPARAM wParam, LPARAM clientPoint, DWORD imagePoint) noexcept;
// Ends a paint stroke running in view before the view and its document go,
// so that the records and memory it holds are let go while they still exist.
void BrushStrokeViewClosing(HWND view) noexcept;
void PAINTTIMER(HWND window, UINT message, UINT id, DWORD time) noexcept;
// Dialog 115, Eraser Options: which colours the eraser takes.
BOOL EraserOptionsProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
int16_t StrokeUndoProc(int16_t type, UndoRecord* record, int16_t, int16_t) noexcept;
// The text tool. Colours are string ids 610 "Foreground" .. 616 "White".
constexpr WORD TEXT_COLOR_FOREGROUND = 610, TEXT_COLOR_BACKGROUND = 611;
struct TextToolStyle {
    WORD bold = 0, italic = 0, underline = 0, strikeout = 0, outline = 0;
    int16_t userSize = 0;  // 0..500
    int16_t shadowX = 0, shadowY = 0;
    WORD textColor = TEXT_COLOR_FOREGROUND, shadowColor = TEXT_COLOR_BACKGROUND;
};
// A rendered line: the line bitmap (glyphs black, or with outline or shadow
// the ring and smear black), the plain glyphs with a shadow, the size, and
// where the glyphs' origin lies in it.
struct TextLineBitmaps {
    HBITMAP body, plain;
    int16_t width, height;
    int16_t originX, originY;
};
TextToolStyle& TextStyle() noexcept;
LOGFONT& TextFont() noexcept;
std::string& TextToolText() noexcept;  // the remembered text; empty: none
HFONT TextFontCreate(const LOGFONT& font, const TextToolStyle& style) noexcept;
// Where the glyphs go in a line bitmap and its size, for glyphs of w x h.
void TextLineGeometry(const TextToolStyle& style, int16_t w, int16_t h, POINT* origin, SIZE* size) noexcept;
int16_t TextRenderLine(HDC dc, HFONT font, const TextToolStyle& style, const char* line, int16_t length,
                       TextLineBitmaps* out) noexcept;
// The remembered text as a new 8-bit mask (255 marked, 128 the glyph body
// under a shadow), or an ErrorCode (-53 internal, -1 memory).
int16_t TextRasterise(HWND frame) noexcept;
COLORREF TextColorRef(WORD id) noexcept;
void MaskExpandRow(BYTE* destination, const BYTE* bits, int16_t pixels) noexcept;
void MaskMarkRow(BYTE* destination, const BYTE* bits, int16_t pixels) noexcept;
// Places the mask's text at the image point as a detached floating selection.
int16_t TextPlace(HWND view, DWORD imagePoint, int16_t mask) noexcept;
LRESULT ToolTextProc(HWND canvas, UINT message, WPARAM wParam, LPARAM clientPoint, DWORD imagePoint) noexcept;
BOOL DLGPROCFONTSET(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
int16_t ENUMALLFACES(const LOGFONT* font, const TEXTMETRIC* metrics, int16_t type, LPARAM dialog) noexcept;
int16_t ENUMALLSIZE(const LOGFONT* font, const TEXTMETRIC* metrics, int16_t type, LPARAM data) noexcept;

// Dialog 503, Select Shape: the brush size and shape.
BOOL DLGPROCBRUSHSHAPE(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept;

// One scroll code applied to *value: line -1/+1, page -10/+10, the thumb
// codes take position, top and bottom the limits, codes above 7 keep the
// value. The value is then clamped, the scroll bar set (redrawn) and the
// text control textId shows it signed.
void DlgScrollValue(HWND dialog, HWND scrollBar, WORD code, int16_t position, int16_t* value, int16_t textId,
                    int16_t minimum, int16_t maximum) noexcept;

// The Color Selector: the colour in both forms (hue 0..359, saturation and
// brightness in percent), the model (0 RGB, 1 HSB; kept for the run), and
// cell mode, in which the caller hands the colour in and reads it back.
struct ColorSelectorState {
    int16_t red, green, blue;
    int16_t hue, saturation, brightness;
    int16_t model, openedModel;
    bool cellMode;
    COLORREF old;
};
ColorSelectorState& ColorSelector() noexcept;
void ColorSelectorSetRgb(BYTE red, BYTE green, BYTE blue) noexcept;
// The RGB form from the HSB form.
void ColorSelectorFromHsb() noexcept;
BOOL DLGPROCCOLORPICKER(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
// The preview's window class FR_CP: registered while the dialog is open
// (1, or 0 after showing -64), its window procedure, the preview document
// and view (update 0 makes them, 1 repaints the New half: 1 or a negative
// code), and their end.
int16_t ColorSelectorRegister() noexcept;
void ColorSelectorUnregister() noexcept;
LRESULT WNDPROCCOLORPICKER(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
int16_t ColorSelectorPreview(int16_t update) noexcept;
void ColorSelectorCleanup() noexcept;
// Runs dialog 113: 1 after OK, 0 after Cancel.
int16_t ColorSelectorRun() noexcept;

// The end point of a Shift-constrained line: horizontal, vertical or 45 degrees.
POINT LineConstrain(POINT start, POINT point) noexcept;

}  // namespace fotrel

namespace fotrel {

// ===========================================================================
// The colour panel: the brush-size slider with the shape preview, the colour
// area, its strip, the swatch and three colour sliders, docked at the right
// edge of the frame. Two layouts: large on displays at least 600 pixels high.

struct ColorPanelLayout {
    int16_t width;
    WORD backgroundBitmap;
    int16_t backgroundWidth, backgroundHeight;
    int16_t areaX, areaY, areaWidth, areaHeight;
    int16_t stripHeight;
    WORD stripHueBitmap, stripGridBitmap;
    int16_t swatchX, swatchY, swatchWidth, swatchHeight;
    int16_t squareSize, squareClick, squareX, squareY;  // the upper-left square
    RECT preview;                                       // the brush-shape preview
    int16_t previewInset;
    int16_t sliderX[4];  // red/hue, green/saturation, blue/brightness, brush size
    int16_t colourTop, colourTrack, sizeTop, sizeTrack;
    int16_t markerWidth, markerHeight;
    int16_t swatchPaintHeight;
    WORD firstGlyph;  // the digits 0-9, then R, G, B, H, S, B
};
const ColorPanelLayout& ColorPanelLayoutFor(bool large) noexcept;
// Whether the panel takes the large layout in a parent of that client
// height: on screens at least 600 pixels high, while the large panel fits
// above the status bar.
bool ColorPanelWantsLarge(int16_t parentHeight) noexcept;

constexpr int16_t PANEL_SLIDER_SIZE = 3, PANEL_SLIDER_NONE = -1;
constexpr int16_t PANEL_MODEL_RGB = 0, PANEL_MODEL_HSB = 1;

struct ColorPanelState {
    int16_t state = 0;  // 0 not created, 1 created
    HWND panel{};
    const ColorPanelLayout* layout = nullptr;
    int16_t areaMode = 1;          // 1 colour field, 2 gray levels, 3 palette
    bool gridField = false;        // the colour field shows the fixed-colour grid
    int16_t activeSwatch = 0;      // 0 foreground, 1 background
    BYTE red = 0, green = 0, blue = 0;  // the current colour
    int16_t model = PANEL_MODEL_RGB;
    int16_t dragging = PANEL_SLIDER_NONE;
    int16_t dragValue = 0;
    RECT markers[4]{};
    bool stripPressed = false, previewPressed = false, stripInverted = false, previewInverted = false;
    POINT down{};
    // The colour area's view window and paint child, the swatch's, and the
    // panel's two documents with their buffers.
    HWND areaView{}, areaPaint{}, swatchView{}, swatchPaint{};
    int16_t areaDocument = 0, fieldBuffer = 0, grayBuffer = 0;
    int16_t swatchDocument = 0, swatchRgb = 0, swatchGray = 0;
    int16_t paletteSource = 0;   // the indexed document whose grid the area shows (mode 3)
    HBITMAP glyphs[16]{};        // the digits 0-9, then R, G, B, H, S, B
    // HSB values the panel's sliders just set, shown once by the status bar.
    bool readoutPending = false;
    WORD readoutHue = 0, readoutSaturation = 0, readoutBrightness = 0;   // percent for the last two
};
ColorPanelState& ColorPanel() noexcept;
constexpr int16_t PANEL_AREA_VIEW_ID = 1, PANEL_SWATCH_VIEW_ID = 2, PANEL_PAINT_CHILD_ID = 3;

// The largest value of a slider in a model (the brush size's is 24).
int16_t PanelSliderMaximum(int16_t slider, int16_t model) noexcept;
// Where a slider's marker sits for a value, and the value under a pointer's y.
int16_t PanelMarkerY(const ColorPanelLayout& layout, int16_t slider, int16_t value, int16_t model) noexcept;
int16_t PanelSliderValueAt(const ColorPanelLayout& layout, int16_t slider, int16_t y, int16_t model) noexcept;
// The three colour sliders' values for a colour: R, G, B, or hue 0..359 with
// saturation and brightness 0..100.
void PanelSliderValues(int16_t model, BYTE red, BYTE green, BYTE blue, int16_t values[3]) noexcept;
// The colour with one slider's channel replaced by a value.
void PanelApplySlider(int16_t model, int16_t slider, int16_t value, BYTE* red, BYTE* green, BYTE* blue) noexcept;

// The columns and rows of a palette grid for n entries.
void PaletteGridShape(int16_t entries, int16_t* columns, int16_t* rows) noexcept;
// Fills an 8-bit image of w x h with the cell index of each pixel, limited to 0..n-1.
void GridImageBuild(BYTE* pixels, int16_t stride, int16_t width, int16_t height, int16_t columns, int16_t rows,
                    int16_t entries) noexcept;
// An 8-bit image of palette indices laid out as a grid: its buffer, or an ErrorCode.
int16_t PaletteGridImage(int16_t width, int16_t height, int16_t entries) noexcept;

// Draws the panel's swatch into pixels of width x height (bytes per pixel 1
// or 3): the gray ground, the background square of size s at (3, 1), the
// foreground square in the lower-right corner, 3 from the right and 1 from
// the bottom, and a checkered ring inside the active square. The colours
// are one pixel each in the pixels' form.
void SwatchImageFill(BYTE* pixels, int32_t stride, int16_t width, int16_t height, int16_t bytesPerPixel,
                     int16_t squareSize, const BYTE* ground, const BYTE* foreground, const BYTE* background,
                     bool backgroundActive) noexcept;

// Creates the panel (any parameter but 100 and 101), or moves it into the
// full-screen window (100) and back into the frame (101).
int16_t ColorPanelShow(WORD parameter) noexcept;
// The panel follows a paint colour's change: which 1 the foreground, 2 the
// background, -1 the active colour; -3 leaves the sliders as they are. 0 when
// the colour that changed is not the active one, or before the panel exists.
int16_t ColorPanelRefresh(int16_t which) noexcept;
// Sets the colour area for an image type (1 RGB: the colour field; 2 gray:
// the gray levels; 3 indexed: the view's palette as a grid).
int16_t ColorPanelSetMode(int16_t imageType, HWND view) noexcept;
// The strip's toggle: the hue field and the fixed-colour grid alternate in
// the colour field; in the other modes the gray levels become a 16 x 16 grid.
int16_t ColorPanelToggleField() noexcept;
// Draws the two swatch squares into the swatch buffer (in place, or into a
// new buffer of the given size packed as width low, height high): the
// buffer, or an ErrorCode.
int16_t SwatchImageBuild(int16_t buffer, BOOL inPlace, DWORD size) noexcept;
// The panel's views take a gray palette while the area shows gray levels,
// and choose their palette again while it shows an indexed palette.
void ColorPanelApplyGrayPalette(HPALETTE palette) noexcept;
// The sliders' HSB values, when the panel has just set them: true once.
bool ColorPanelTakeReadout(WORD* hue, WORD* saturation, WORD* brightness) noexcept;
// The colour-area and swatch documents and their windows (WM_CREATE of the
// panel), and their end (WM_DESTROY).
int16_t ColorPanelCreateViews(HWND panel) noexcept;
void ColorPanelDestroyViews() noexcept;
LRESULT WNDPROCCOLORPANNEL(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
LRESULT WNDPROCMDICOLORPANNEL(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
LRESULT WNDPROCPAINTCOLORPANNEL(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept;

}  // namespace fotrel
