// The edit room's public header: the Edit menu's command handler, undo and
// redo, installing a computed result with its undo, merging floating pixels
// into their image, the flips and Duplicate.
#pragma once

#include <cstdint>

#include "editor/document/document.h"
#include "gdi/gdi.h"
#include "kernel/wintypes.h"

namespace fotrel {

// ===========================================================================
// Edit commands

enum EditCommandId : WORD {
    CMD_EDIT_CUT = 8224, CMD_EDIT_COPY = 8240, CMD_EDIT_TAKE_DIB = 8255, CMD_EDIT_PASTE_AS = 8256,
    CMD_EDIT_PASTE_INTO = 8257, CMD_EDIT_CLIP_LOAD = 8261, CMD_EDIT_CLIP_SAVE = 8262,
    CMD_EDIT_CLIP_DISPLAY = 8263, CMD_EDIT_CLEAR = 8272, CMD_EDIT_FILL = 8273, CMD_EDIT_STITCH = 8274,
    CMD_EDIT_CROP = 8275, CMD_EDIT_RESOLUTION = 8276, CMD_EDIT_RESAMPLE = 8277, CMD_EDIT_DUPLICATE = 8279,
    CMD_EDIT_FLIP_H = 8280, CMD_EDIT_FLIP_V = 8281, CMD_EDIT_ROTATE_LEFT = 8289, CMD_EDIT_ROTATE_RIGHT = 8290,
    CMD_EDIT_ROTATE_180 = 8291, CMD_EDIT_ROTATE_FREE = 8292, CMD_EDIT_ROTATE_DEGREE = 8293,
    CMD_EDIT_STRAIGHTEN_H = 8294, CMD_EDIT_STRAIGHTEN_V = 8295, CMD_EDIT_FREE_RESIZE = 8296,
    CMD_EDIT_SLANT = 8297, CMD_EDIT_SELECT_NONE = 8304, CMD_EDIT_SELECT_INVERT = 8305,
    CMD_EDIT_SELECT_BORDER = 8306, CMD_EDIT_DISCARD_FLOATING = 8307,
};

constexpr int16_t ERR_TOO_LARGE_TO_OPERATE = -29;   // "Image width or height is too large to operate."
constexpr int16_t ERR_NO_PALETTE = -53;
constexpr int16_t ERR_NO_WINDOW = -64;

// Runs an Edit menu command (8208-8320) or the private image hand-in (8255)
// on the active document; errors are shown, refusals beep.
void EditCommand(HWND frame, WORD id, LPARAM parameter) noexcept;

// The program-wide words of the edit commands.
struct EditState {
    bool replaying;       // an undo callback re-runs an Edit command: no undo, no merge, no abort
    bool liftedCopy;      // this command lifted a copy of the selected rectangle as floating pixels
    WORD flipWasDetached; // the detached flag of the selection when the last flip was recorded
};
EditState& Edit() noexcept;

// ===========================================================================
// Undo, results and the floating merge

// Undo or redo of the last recorded action (the argument is not used).
int16_t UndoSwap(HWND window) noexcept;
// Puts buffer in place of the active document's floating pixels (when it
// has them) or its image, with the undo of commandId; repaints its views.
int16_t DocInstallResult(int16_t buffer, WORD commandId) noexcept;

enum CommitFlags : WORD {
    COMMIT_FREE_FLOATING = 1,      // the floating buffer is freed (undo off) and forgotten
    COMMIT_DROP_SELECTION = 2,     // the whole selection goes
    COMMIT_RELIFT = 4,             // the merged rectangle floats again, detached flag as before
    COMMIT_NO_REPAINT = 0x8000,
};
// Merges the floating pixels of the view's document into its image through
// the mask: 1 merged, 0 nothing to merge, or a negative ErrorCode.
int16_t SelCommitFloating(HWND view, WORD flags) noexcept;

// Makes the view's selection floating and detached: the selected rectangle
// is copied out when nothing floats yet and, unless PreserveImage is on,
// the image under the mask takes the background colour. 1 or an ErrorCode.
int16_t SelLift(HWND view) noexcept;

// ===========================================================================
// Crop and the refit of a document's windows

// Crops the active document to its selection (the document argument is
// replaced by the active view's); failures are shown. 1 cropped.
int16_t CmdCrop(int16_t doc) noexcept;
// The document the last crop worked on.
int16_t& CropDocument() noexcept;
// Prepares the crop's callback undo (1), or nothing (undo off, no memory: 0).
int16_t CropUndoBegin(int16_t doc) noexcept;
int16_t CropUndoProc(int16_t type, UndoRecord* record, int16_t, int16_t) noexcept;
// Refits every window of the document to an image of width x height with
// the zoom limits; ViewRefit refits one (kind 0 document window, 1
// minimised, 2 full-screen window).
void DocRefitViews(int16_t doc, WORD enlarge, WORD reduce, int16_t width, int16_t height) noexcept;
void ViewRefit(HWND window, WORD enlarge, WORD reduce, int16_t width, int16_t height, int16_t kind,
               BOOL force) noexcept;

// ===========================================================================
// The transform frame shared by the geometric commands

enum XformMode : int16_t {
    XFORM_ROTATE = 0, XFORM_ROTATE_FREE = 1, XFORM_STRAIGHTEN_V = 2, XFORM_STRAIGHTEN_H = 3,
    XFORM_FREE_RESIZE = 4, XFORM_SLANT = 5, XFORM_STITCH = 6, XFORM_RESAMPLE = 7,
};
constexpr int16_t XFORM_NO_HANDLE = 8;
constexpr int16_t XFORM_UNBOUNDED = 32760;   // a limit that means no bound

struct XformFrameRecord {
    POINT handles[8];        // 0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left, 4-7 the middles
    POINT savedHandles[8];
    WORD enabled[8];
    HCURSOR cursors[8];
    RECT frame;              // inclusive
    RECT limit;
    int16_t mode;
    WORD sourceSaved;
    int16_t document;
    HWND view;
    int16_t savedX, savedY, savedWidth, savedHeight;
    int16_t imageWidth, imageHeight;
    int16_t savedMask, savedFloating, savedImage;
    RECT savedOutline;
    RECT base;
    WORD savedDetached;
    WORD axis, savedAxis;    // slant axis: 0 not chosen, 1 horizontal, 2 vertical
    int16_t angle, savedAngle;
    int16_t handleAngles[4], savedHandleAngles[4];
    POINT centre;
    WORD savedZoomIn, savedZoomOut;
    int16_t savedScrollX, savedScrollY;
    RECT touched;            // what the rotation kernels read of the source
    WORD savedKind;
    // Beside the record: undo was off when the transform's undo was
    // prepared; the drag state; the mouse override is installed.
    WORD undoWasOff;
    bool dragging, suppressErase, suppressRedraw, overrideActive;
    RECT dragClient;
    WORD scrollBars;
};
XformFrameRecord& XformFrame() noexcept;

void XformSetHandlesFromRect(int16_t left, int16_t top, int16_t right, int16_t bottom) noexcept;
void XformCornerBounds() noexcept;
int16_t XformHitHandle(POINT image) noexcept;
void XformDragBegin(HWND canvas, POINT handle, int16_t index) noexcept;
void XformResizeLimit(POINT handle, int16_t index) noexcept;
void XformAxisLimit(POINT handle) noexcept;
void XformClampPoint(POINT point, POINT* out) noexcept;
void DrawTransformFrame(HWND view, HDC dc) noexcept;
void XformRedraw(HWND canvas, const RECT& rect, BOOL take) noexcept;
void XformRepaint(HWND canvas, HDC dc, const RECT& painted) noexcept;
int16_t XformSaveSource() noexcept;
void XformUndoBegin(int16_t doc, int16_t mode) noexcept;
int16_t XformUndoProc(int16_t type, UndoRecord* record, int16_t, int16_t) noexcept;
void XformRestoreSource(HWND view) noexcept;
void XformUpdatePreview(HWND canvas) noexcept;
// Renders the source into the frame's rectangle (top-left .. bottom-right,
// inclusive) by the resize or slant kernel; 1 or an ErrorCode.
int16_t XformApply(HWND view, POINT bottomRight, POINT topLeft) noexcept;
// Ends the active transform unless the message (high word) with its wParam
// (low word) may run beside it; the pass-through answer, or 0.
int16_t XformFinish(DWORD messageAndWParam) noexcept;
int16_t XformPassThrough(UINT message, WPARAM wParam) noexcept;
// The resize and slant kernels live in the geometry room
// (editor/processing/geometry/geometry.h).

// ===========================================================================
// Flips and Duplicate

int16_t FlipImage(WORD id, int16_t bytesPerPixel) noexcept;
int16_t FlipUndoBegin(HWND view, WORD id, int16_t savedPixels, WORD detached) noexcept;
int16_t FlipUndoProc(int16_t type, UndoRecord* record, int16_t, int16_t) noexcept;
int16_t DuplicateDocument() noexcept;
// A new document with a copy of doc's image (and palette): its id or an ErrorCode.
int16_t DocDuplicate(int16_t doc) noexcept;

// A buffer of the template's format, width x height, filled with a paint
// colour (which: 1 foreground, 2 background); inPlace fills the template.
// The id, -10 on Esc, or an ErrorCode.
int16_t BufFillColor(int16_t which, int16_t templ, BOOL inPlace, DWORD size) noexcept;

// ===========================================================================
// The clipboard image, copy and paste

// The program-wide words of the clipboard.
struct ClipboardState {
    int16_t image;              // the clipboard image's document, 0 or less none
    bool isBilevel;             // the clipboard image is black and white
    bool renderDelayed = true;  // ClipboardRender answers a WM_RENDERFORMAT
    bool selfEmpty = true;      // cleared while the editor itself empties the clipboard
    bool handedIn;              // ReadClipboardImage reads the three words below, not the clipboard
    HGLOBAL handedDib;
    HPALETTE handedPalette;
    HBITMAP handedBitmap;
};
ClipboardState& Clip() noexcept;

// Non-zero when the Windows clipboard offers CF_DIB, or CF_BITMAP (then 1).
int16_t ClipboardHasImage() noexcept;
// 1 with a new clipboard image read from the Windows clipboard, or the reader's result.
int16_t ClipboardImport() noexcept;
// Copies doc's selection (or image) into a new clipboard image: 1, 0 when
// the document record cannot be made, or an ErrorCode. The old clipboard
// image is the caller's to free.
int16_t CopySelectionToClipboardImage(int16_t doc) noexcept;
// Paste As (8256) or Paste Into (8257) of the clipboard image into view's document.
int16_t PasteClipboardImage(HWND view, WORD id) noexcept;
// Ends a pending Paste Into before a pixel-changing command (WM_COMMAND) or
// a paint tool's press (WM_LBUTTONDOWN): 1 finished, 0 nothing, or an ErrorCode.
int16_t PasteInsideFinish(UINT message, WORD id) noexcept;
// A new buffer of buffer's pixels in image type to (1 RGB, 2 gray); palette
// serves an indexed source.
int16_t PasteConvertType(int16_t buffer, int16_t from, int16_t to, HPALETTE palette) noexcept;
int16_t PalIndexedToRgb(int16_t buffer, HPALETTE palette) noexcept;
int16_t PalIndexedToGray(int16_t buffer, HPALETTE palette) noexcept;
// An 8-bit buffer of 1 where the 24-bit pixel's red is 255, else 0.
int16_t BilevelFromRgb(int16_t buffer) noexcept;
// Composites doc's floating pixels into its image over all rows: 1, 0 nothing floating, or an ErrorCode.
int16_t DocMergeFloating(int16_t doc) noexcept;

// ===========================================================================
// Packed DIBs, clipboard rendering and the image hand-in

constexpr int16_t ERR_COMPRESSED_DIB = -13;   // "This version supports only non-compressed ..."
constexpr int16_t ERR_BAD_DIB_HEADER = -68;   // "DIB header is incorrect."

// What the header check found in a packed DIB.
struct DibLayout {
    int32_t width, height;      // height negative: rows top-down
    WORD bits;
    WORD colors;                // colour-table entries
    DWORD tableBytes;
    DWORD rowBytes;
    DWORD bitsOffset;
};
// The number of colour-table entries and the table's bytes of a header.
WORD DibColorCount(const BITMAPINFOHEADER& header) noexcept;
DWORD DibColorTableSize(const BITMAPINFOHEADER& header) noexcept;
// Checks a packed DIB of size bytes before anything is read from it: 1 with
// the layout, or -68 / -13.
int16_t DibCheck(const BYTE* dib, DWORD size, DibLayout* layout) noexcept;
// A new RGB document from a packed DIB of size bytes (it is only read), or an ErrorCode.
int16_t DocFromPackedDib(const BYTE* dib, DWORD size) noexcept;

HGLOBAL BufferToPackedDib(const DocRecord& record) noexcept;
HBITMAP PackedDibToBitmap(HGLOBAL dib, HPALETTE palette) noexcept;
HGLOBAL BitmapToPackedDib(HBITMAP bitmap, DWORD compression, WORD bits, HPALETTE palette) noexcept;
// Renders the clipboard image (CF_BITMAP also makes the bitmap): 1, 0, or -1.
int16_t ClipboardRender(UINT format) noexcept;
// Puts the new clipboard image on the Windows clipboard after Cut, Copy or
// Load from File; old is the image it replaces. 1 published, else the new
// image is freed and old restored.
int16_t ClipboardPublish(HWND frame, int16_t old) noexcept;
int16_t ReadClipboardImage(HWND owner) noexcept;
int16_t OpenHandedImage(HGLOBAL dib, HPALETTE palette, HBITMAP bitmap) noexcept;
int16_t ClipboardLoadFromFile(HWND frame) noexcept;
int16_t ShowClipboardImage(HWND frame, WORD id) noexcept;
// 1 when the last component of path contains c.
int16_t PathNameHasChar(const char* path, char c) noexcept;

// Dialog 123, the file name of the colour table's Load and Save: WM_INITDIALOG's
// lParam points to the parameters; it ends with 1 and the full path in
// LoadSavePath, or 0 on Cancel.
constexpr WORD DLG_LOAD_SAVE = 123;
struct LoadSaveParams {
    WORD titleId;      // 127 "Load Color Table File", 128 "Save Color Table File"
    WORD patternId;    // 126 "*.PAL"
    WORD okTextId;     // 123 "&Load", 124 "&Save"
    WORD save;         // 1 Save, 0 Load
};
BOOL DLGPROCLOADSAVE(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
const char* LoadSavePath() noexcept;

// The frame's clipboard messages.
void ClipboardOnRenderFormat(UINT format) noexcept;
void ClipboardOnRenderAllFormats(HWND frame) noexcept;
void ClipboardOnDestroyClipboard() noexcept;
void ClipboardOnDrawClipboard(HWND frame) noexcept;

// ===========================================================================
// Fill and Clear

enum FillChoice : WORD { FILL_FOREGROUND = 101, FILL_BACKGROUND = 102, FILL_BLACK = 103, FILL_WHITE = 104,
                         FILL_CLIPBOARD = 105 };
constexpr WORD FILL_STARTED_FROM_SELECTION = 106;
constexpr WORD DLG_FILL = 125;

struct FillSettingsRecord {
    WORD choice = FILL_FOREGROUND;
    WORD imageType;
    WORD subtype;
    WORD fillIndex;
    int16_t blackIndex, whiteIndex;
    BYTE startedFromSelection;
};
FillSettingsRecord& FillSettings() noexcept;

// The progress text BufFillColor shows (0: string 1005, abortable).
struct FillProgressOverride {
    WORD stringId;
    BOOL abortable;
};
FillProgressOverride& FillProgress() noexcept;

int16_t PaletteFindExact(HPALETTE palette, BYTE red, BYTE green, BYTE blue) noexcept;
int16_t BufFillBackground(int16_t templ, BOOL inPlace, int16_t width, int16_t height) noexcept;
int16_t ClearSelection(WORD id, int16_t bytesPerPixel) noexcept;
int16_t CmdFill(bool liftedCopy) noexcept;
BOOL DLGPROCFILL(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
int16_t FillUndoBegin(int16_t doc, int16_t replaced) noexcept;
int16_t FillUndoProc(int16_t type, UndoRecord* record, int16_t, int16_t) noexcept;
// Fills dst (the area at areaX, areaY of the image) with tile repeated;
// fromArea puts the tile's top-left at the area's, else tiles align to the
// image origin. 1 or an ErrorCode.
int16_t FillWithTile(int16_t dst, int16_t tile, int16_t areaX, int16_t areaY, bool fromArea) noexcept;

}  // namespace fotrel
