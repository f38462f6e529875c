// Geometry of images and selections: whole-degree trigonometry, the quarter
// and half turns, rotation by any angle through inverse mapping, the resize
// kernels (with and without a mask), and the unit layer that converts sizes
// between pixels, inches, centimetres and percent.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/wintypes.h"

namespace fotrel {

// ---------------------------------------------------------------------------
// Trigonometry in 2.14 fixed point (16384 = 1.0), whole degrees, screen
// orientation (y grows downward; a positive angle turns clockwise).

extern const int16_t SinTable[91];   // round(16384 x sin k), k = 0..90
extern const int16_t TanTable[46];   // round(16384 x tan k), k = 0..45

int16_t SinDeg(int16_t angle) noexcept;
int16_t CosDeg(int16_t angle) noexcept;
// Whole degrees 0..45 for t = 16384 x (smaller leg / larger leg).
int16_t AtanTableLookup(int32_t t) noexcept;
// The angle of p seen from (cx, cy): -180..180.
int16_t RotateVectorAngle(int16_t cx, int16_t cy, POINT p) noexcept;
// The corners (left, top), (right, top), (right, bottom), (left, bottom) of
// rect turned about (cx, cy) by angle.
void RotateCorners(const RECT& rect, POINT* out, int16_t cx, int16_t cy, int16_t angle) noexcept;
// The bounding rectangle of rect turned into corners.
void RotatedBounds(const RECT& rect, const POINT* corners, RECT* out, int16_t angle) noexcept;
// 0..3: the sizing cursor for a handle at this angle (north-south,
// west-east, north-east/south-west, north-west/south-east).
int16_t RotateCursorIndex(int16_t angle) noexcept;

// ---------------------------------------------------------------------------
// Pixel kernels. Each returns 1, ERR_NO_MEMORY, -10 when Esc was pressed, or
// a row-cursor error.

// The destination must already have the swapped size. Steps the progress
// meter once per destination row but neither begins nor ends it.
int16_t RotateQuarterTurn(int16_t destination, int16_t source, int16_t clockwise,
                          const WORD* sourceHeader) noexcept;
int16_t RotateHalfTurn(int16_t destination, int16_t source, const WORD* sourceHeader) noexcept;
// Inverse mapping in 16.16 about both centres; bilinear (RGB, gray) or
// nearest (paletted). Masks are -1 when there are none; touched receives
// the rectangle of source pixels read. Runs its own progress meter.
int16_t RotateKernel(int16_t destination, int16_t source, int16_t destinationMask, int16_t sourceMask,
                     int16_t angle, int16_t bilinear, int16_t reserved, RECT* touched) noexcept;

// 2-D interpolation of source (and its mask) into the destination's size.
// rawType 1 RGB, 3 paletted (nearest), else 8-bit interpolated. progressString
// is the meter's text (1079 resizing, 1080 slanting).
int16_t XformResizeKernel(int16_t source, int16_t destination, int16_t sourceMask, int16_t destinationMask,
                          int16_t rawType, WORD progressString = 1079) noexcept;
// The slants: source rows (horizontal) or columns (vertical) stretched onto
// spans between the transform frame's corner handles, the destination's 0
// being the frame's left (top) edge; the destination mask must be cleared.
// rawType as above; 1, -1 out of memory, -10 Esc or a row error.
int16_t XformSlantHorizontal(int16_t source, int16_t destination, int16_t sourceMask, int16_t destinationMask,
                             int16_t rawType) noexcept;
int16_t XformSlantVertical(int16_t source, int16_t destination, int16_t sourceMask, int16_t destinationMask,
                           int16_t rawType) noexcept;
// The maskless twin for whole images: type 1 RGB, 3 paletted, else 8-bit.
// progressString is the meter's text (1083 resampling).
int16_t ResampleKernel(int16_t source, int16_t destination, int16_t type, WORD progressString = 1083) noexcept;

// The sampling of the resize kernels, one destination row at a time, for
// kernels that go on with the values (the conversions' resampling). Steps
// of 24.8 from (0, 0); bilinear by the halved and quartered differences,
// nearest (the next column or row past the half), or the top-left pixel.
class ResampleRows {
public:
    enum Rule : int16_t { BILINEAR, NEAREST, TOP_LEFT };
    // source is 8 or 24 bits (bytes 1 or 3) and is resampled to width x height.
    ResampleRows(int16_t source, WORD width, WORD height, size_t bytes, Rule rule) noexcept;
    ~ResampleRows();
    ResampleRows(const ResampleRows&) = delete;
    ResampleRows& operator=(const ResampleRows&) = delete;
    // 1, ERR_INVALID_PARAMETER, ERR_NO_MEMORY or a row-cursor error.
    int16_t Result() const noexcept { return result_; }
    // Destination row j (width x bytes values) into out; zero, when given,
    // receives 1 for every value whose unclamped result is 0. 1 or an error.
    int16_t Row(WORD j, BYTE* out, BYTE* zero = nullptr) noexcept;

private:
    struct State;
    State* s_ = nullptr;
    int16_t result_ = 1;
};

// ---------------------------------------------------------------------------
// Commands.

// The Edit > Rotate commands 8289 (left 90), 8290 (right 90), 8291 (180),
// 8293 (the Rotate Image dialog) and 8295 (by StraightenAngle): 1, also
// after Cancel or a failure already shown.
int16_t CmdRotate(WORD id) noexcept;
// The angle of a rotate command: -180..179.
int16_t RotateAngleFor(WORD id, int16_t degree, int16_t direction, int16_t straighten) noexcept;
// Replaces the view's image by its turn; the frame is the turned bounds
// (exclusive). 1 or an ErrorCode (shown unless -10).
int16_t RotateWholeImage(HWND view, POINT bottomRight, POINT topLeft, int16_t angle, WORD commandId) noexcept;
// Fits every window of the view's document to its image's size (zoom
// limits, scroll position and ranges) and repaints them: after a command
// or an undo that changed the size.
void ViewsRefitToImage(HWND view) noexcept;
BOOL DLGPROCROTATE(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
// The transform frame's interactive modes, started from their Edit
// commands; each installs its handler as the canvas's mouse override.
struct MouseOverrideRecord;
int16_t CmdFreeResize() noexcept;
void FreeResizeDrag(HWND canvas, POINT point, bool keep) noexcept;
int16_t FreeResizeMouseProc(const MouseOverrideRecord& record) noexcept;
int16_t CmdSlant() noexcept;
int16_t SlantBegin() noexcept;
void SlantDrag(HWND canvas, POINT point, WPARAM wParam) noexcept;
int16_t SlantMouseProc(const MouseOverrideRecord& record) noexcept;
// 8294 straightens by a horizontal line, 8295 by a vertical one.
int16_t CmdStraighten(WORD id) noexcept;
// Edit > Rotate > Freely: the selection's corners turn about its centre.
int16_t CmdRotateFree() noexcept;
int16_t FreeRotateMouseProc(const MouseOverrideRecord& record) noexcept;
void StraightenDrag(HWND canvas, POINT point, WPARAM wParam) noexcept;
int16_t StraightenMouseProc(const MouseOverrideRecord& record) noexcept;
// The frame modes' view of the left button: a double click counts as one
// only when the mode had its first click; otherwise it is the press it
// is. The modes reset this when they start.
MouseOverrideRecord XformModeMessage(const MouseOverrideRecord& record) noexcept;
void XformModeClicksReset() noexcept;
// One move of a frame drag to an image point: the mode's clamp, its drag
// function and the status text.
using XformDragStep = void (*)(HWND canvas, POINT image, WPARAM wParam) noexcept;
// A frame drag whose pointer is beyond the canvas of a view with scroll
// bars: takes the frame off, scrolls toward the pointer, moves the drag to
// the pointer's new image point and draws the frame again, until a mouse
// message waits, the pointer is back inside or the view scrolls no
// further. false, doing nothing, when the pointer is inside or the view
// does not scroll.
bool XformDragAutoScroll(HWND canvas, WPARAM wParam, XformDragStep step) noexcept;
// The angle the straighten mode hands to CmdRotate (8295).
int16_t& StraightenAngle() noexcept;

// File > New's dialog 302: 1 with the request filled after a valid OK, 0
// on Cancel.
struct NewImageRequestRecord {
    int16_t width = 640, height = 480;
    int16_t xResolution = 0, yResolution = 0;   // pixels per inch
    int16_t dataType = 1;   // 1 RGB, 2 gray, 3 indexed 256, 4 black and white, 5 indexed 16
};
int16_t NewImageDialog(HWND frame, NewImageRequestRecord* request) noexcept;
BOOL DLGPROCNEW(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept;

// Edit > Resample: dialog 422 and a new untitled document of the chosen
// size. 1 on Cancel or success, else an ErrorCode (shown unless -10, -64).
struct ResampleSettingsRecord {
    int32_t width = 1, height = 1;   // the new size in pixels, reset at each opening
    int16_t lastUnit = 0;            // 3 when percent was used last
    int16_t keepAspect = 0;
    int16_t sameSize = 1;            // 2: the new size is the current size
};
ResampleSettingsRecord& ResampleSettings() noexcept;
int16_t CmdResample() noexcept;
BOOL DLGPROCRESAMPLE(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
// A new document for a resampled result: the source's type and palette.
int16_t ResampleNewDoc(int16_t doc, int32_t width, int32_t height, int16_t resolution) noexcept;
// A new buffer with source resampled to width x height in the unit (0-2)
// at the resolution, or an ErrorCode (shown unless -10, -64).
int16_t ResampleToUnits(int16_t source, int32_t width, int32_t height, int16_t resolution, int16_t unit) noexcept;

// Lets a whole-document command see the floating selection as part of the
// image. A detached selection is merged after the image pixels under it are
// saved (*restore 1: SelRestoreFloating puts everything back); one that is
// not detached is merged and lifted again (*restore 0). 1 or an ErrorCode.
int16_t SelMergeFloatingTemp(int16_t doc, HWND view, int16_t* floating, int16_t* saved, int16_t* restore) noexcept;
// The floating buffer floats detached again and the saved pixels go back
// under it; the saved buffer is freed. The paste's result.
int16_t SelRestoreFloating(int16_t doc, int16_t floating, int16_t saved) noexcept;

// Edit > Resolution: dialog 421 (display, printer or a typed value) sets
// the document's resolution; no pixel changes.
struct ResolutionSettingsRecord {
    int16_t user = 72;         // the user-defined value last typed
    int16_t radio = 40;        // 40 display, 41 printer, 42 user defined
};
ResolutionSettingsRecord& ResolutionSettings() noexcept;
void CmdResolution() noexcept;
// EndDialog with the new resolution in pixels per inch, or 0.
BOOL DLGPROCRESOLUTION(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept;

// View > Image Information (500) and System Information (501).
void CmdImageInfo() noexcept;
void CmdSystemInfo() noexcept;
BOOL DLGPROCIMAGEINFO(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
BOOL DLGPROCSYSTEMINFO(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
// Adds a buffer's storage to the disk total (a swap file's length) or the
// memory total (its blocks).
void BufAddStorageSize(int16_t buffer, DWORD* disk, DWORD* memory) noexcept;
// Writes a size in the preference's unit into two controls.
void ShowSizeInUnit(HWND dialog, int32_t width, int32_t height, int16_t resolution, int16_t id1,
                    int16_t id2) noexcept;

// ---------------------------------------------------------------------------
// Units: 0 pixels, 1 inches, 2 centimetres (both in hundredths), 3 percent.
// Resolution units: 0 per inch, 1 per centimetre.

enum Unit : int16_t { UNIT_PIXELS = 0, UNIT_INCHES = 1, UNIT_CM = 2, UNIT_PERCENT = 3 };

struct UnitState {
    BOOL msgEnabled = 0;    // checks show messages and move the focus (at OK)
    BOOL editLive = 1;      // 0 while the program writes an edit
    BOOL isSigned = 0;      // integer edits signed; results below 1 kept
    int32_t sourceWidth = 1, sourceHeight = 1;   // the reference size of percent
    char decimal = '.';     // the [intl] sDecimal character
};
UnitState& Units() noexcept;

void UnitFromPixels(int16_t unit, int16_t resolutionUnit, int16_t resolution, int32_t width, int32_t height,
                    int32_t* outWidth, int32_t* outHeight) noexcept;
void PixelsFromUnit(int16_t unit, int16_t resolutionUnit, int16_t resolution, int32_t width, int32_t height,
                    int32_t* outWidth, int32_t* outHeight) noexcept;
// Two decimals with the local separator: 1234 gives "12.34". out holds 16.
void HundredthsFormat(int32_t value, char* out) noexcept;
// The value in hundredths; 0 for a malformed text.
int32_t HundredthsParse(const char* text) noexcept;
// kind 1 digits only, 2 digits and at most one separator: 1 valid, else 0.
int16_t NumberTextValid(const char* text, int16_t kind) noexcept;

// ---------------------------------------------------------------------------
// Information texts.

// Inserts a comma before every group of three digits from the right.
void ThousandsGroup(char* digits) noexcept;
// A grouped count with " bytes" below 100000, else kilobytes with " KB".
void ByteCountFormat(DWORD bytes, char* out) noexcept;

}  // namespace fotrel
