// The documents' public header: document records and the undo record, the
// floating-selection compositor, view records and image types.
#pragma once

#include <cstddef>
#include <cstdint>

#include "editor/store/store.h"
#include "kernel/wintypes.h"

namespace fotrel {

// ===========================================================================
// Documents and the undo record

constexpr int16_t ERR_CANNOT_CREATE_PALETTE = -58;   // "Cannot create palette."

constexpr size_t DOC_PATH_BYTES = 122;
constexpr int16_t DOC_NONE = -1;                     // no floating pixels, mask or restore copy
constexpr WORD DOC_BYTE_ORDER_MOTOROLA = 0x4D4D;     // "MM" in word 95

// One open image: 99 words in this order (helpers send copies of it).
struct DocRecord {
    int16_t xResolution, yResolution;      // 0, 1: pixels per inch; 0 or less: the program default
    WORD fileFormat;                       // 2
    WORD compression;                      // 3
    char path[DOC_PATH_BYTES];             // 4-64
    WORD imageType;                        // 65: raw type 1 RGB, 2 gray, 3 paletted
    HPALETTE palette;                      // 66
    int16_t image;                         // 67
    int16_t floating;                      // 68: -1 none
    int16_t selX, selY, selWidth, selHeight;   // 69-72
    int16_t mask;                          // 73: -1 none
    WORD selectionKind;                    // 74: 0 none, 1 rectangle, 5 other
    int16_t restoreCopy;                   // 75: -1 none
    WORD subtype;                          // 76
    WORD reserved77[3];                    // 77-79
    WORD floatingDetached;                 // 80
    HGLOBAL pasteControl;                  // 81
    int16_t swatch;                        // 82
    WORD outlineState;                     // 83
    int16_t plates[4];                     // 84-87: C, M, Y, K
    HPALETTE gammaPalette;                 // 88
    int16_t iconCache;                     // 89
    WORD iconCacheSetting;                 // 90
    HPALETTE gammaSource;                  // 91
    WORD tiffDetails;                      // 92: byte 0 predictor, byte 1 strip code
    WORD fileSizeLow, fileSizeHigh;        // 93-94: KB
    WORD tiffByteOrder;                    // 95
    WORD reserved96[3];                    // 96-98
};
static_assert(sizeof(DocRecord) == 198);

constexpr TableSpec DOCUMENT_TABLE = {TABLE_ID_DOCUMENTS, WORD(sizeof(DocRecord)), TABLE_SLOTS_DOCUMENTS};

// The words of the ImageDescRecord a helper hands back that the document takes.
constexpr size_t DESC_WORD_X_RESOLUTION = 86, DESC_WORD_Y_RESOLUTION = 87, DESC_WORD_TYPE = 88,
                 DESC_WORD_PALETTE = 89;

enum DocWhich : int16_t { DOC_ROWS_IMAGE = 1, DOC_ROWS_FLOATING = 2, DOC_ROWS_MASK = 3 };

enum DocInfo : int16_t {
    DI_SELECTION_KIND = 1, DI_IMAGE_TYPE = 2, DI_MASK = 3, DI_IMAGE = 4, DI_FLOATING = 5,
    DI_X_RESOLUTION = 6, DI_Y_RESOLUTION = 7, DI_OUTLINE_STATE = 8, DI_FLOATING_DETACHED = 9,
};

// The fixed default palettes of the 2-, 8- and 16-colour types and the
// palette copy, which a helper's record asks for; they belong to the display
// room above the documents, and the shell fills this in at start-up. An
// entry left null gives no palette.
struct DocPalettePort {
    HPALETTE (*copy)(HPALETTE palette) noexcept;
    HPALETTE (*blackWhite)() noexcept;
    HPALETTE (*std8)() noexcept;
    HPALETTE (*std16)() noexcept;
};
DocPalettePort& DocPalettes() noexcept;

int16_t DocTableInit() noexcept;
// Frees every document and the table (program end, desktop reset).
void DocTableFree() noexcept;
// The resolution that applies when a document has none (the display's, 72 when it reports none).
void DocSetDefaultResolution(int16_t x, int16_t y) noexcept;
int16_t DocNew(const DocRecord* header, int16_t bitsPerPixel, int16_t width, int16_t height,
               int16_t planes, int16_t rowAlignment, int16_t option) noexcept;
int16_t DocCreate(const DocRecord* header, int16_t bitsPerPixel, int16_t width, int16_t height,
                  int16_t planes, int16_t rowAlignment, int16_t option, int16_t buffer) noexcept;
// record: the 184-byte wire image of a buffer record with words 86-89 filled.
int16_t DocCreateFromRecord(const BYTE* record) noexcept;
int16_t DocAllocSlot() noexcept;
int16_t DocFree(int16_t doc) noexcept;
// The record, or null (no table, an index of 0 or less, a free slot). Each
// successful lock is matched by DocUnlock.
DocRecord* DocLock(int16_t doc) noexcept;
int16_t DocUnlock(int16_t doc) noexcept;
int16_t DocRowBegin(int16_t doc, int16_t which, int16_t firstRow, int16_t mode, RowCursor* cursor) noexcept;
int16_t DocCopyRect(int16_t doc, int16_t x, int16_t y, int16_t width, int16_t height) noexcept;
int16_t DocDropSelection(int16_t doc) noexcept;
int16_t DocGetInfo(int16_t doc, int16_t selector) noexcept;
int16_t DocSwapOut(int16_t doc, int16_t storageKind) noexcept;
int16_t DocHasDiskBuffers(int16_t doc) noexcept;
int16_t DocList(int16_t* indices) noexcept;

// One document record locked for the life of a scope.
class DocScope {
public:
    explicit DocScope(int16_t doc) noexcept : doc_(doc), p_(DocLock(doc)) {}
    ~DocScope() { if (p_) DocUnlock(doc_); }
    DocScope(const DocScope&) = delete;
    DocScope& operator=(const DocScope&) = delete;
    DocRecord* operator->() const noexcept { return p_; }
    DocRecord* Get() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }

private:
    int16_t doc_;
    DocRecord* p_;
};

enum UndoState : WORD { UNDO_OFF = 1, UNDO_NOTHING = 2, UNDO_AVAILABLE = 3, UNDO_REDO = 4 };
enum UndoKind : WORD { UNDO_KIND_NONE = 0, UNDO_KIND_BUFFER = 1, UNDO_KIND_CALLBACK = 2 };
enum UndoResetHow : int16_t { UNDO_RESET_DISCARD = 1, UNDO_RESET_OFF = 2, UNDO_RESET_ON = 3 };
enum UndoCallbackType : int16_t { UNDO_CALLBACK_DISCARD = 1, UNDO_CALLBACK_SWAP = 2 };

constexpr WORD UNDO_LABEL_STRING = 0x8000;         // label = 0x8000 + string id
constexpr WORD UNDO_LABEL_EDIT_COLOR_TABLE = 54;   // string 54 "Edit Color Table"
constexpr WORD MENU_CONTEXT_UNDO = 4656;           // the context menu: text only
constexpr WORD MENU_PANEL_UNDO = 4869;             // the colour panel: text only, no accelerator

enum UndoString : WORD {
    IDS_UNDO = 19, IDS_REDO = 20, IDS_UNDO_DISABLED = 21, IDS_CANT_UNDO = 22, IDS_UNDO_BLANK = 23,
    IDS_UNDO_ACCEL = 24, IDS_UNDO_TAB = 25, IDS_EDIT_COLOR_TABLE = 54,
};

struct UndoRecord;
using UndoCallback = int16_t (*)(int16_t type, UndoRecord* record, int16_t, int16_t) noexcept;

// The program's one level of undo.
struct UndoRecord {
    int16_t document;           // 0 none
    WORD state;                 // UndoState
    WORD label;                 // command id, 0x8000 + string id, or 54
    WORD kind;                  // UndoKind
    int16_t saved;              // kind 1: the saved buffer; kind 2: non-zero while the callback holds data
    int16_t x, y, width, height;
    int16_t extra;              // a second saved buffer of some edits
    UndoCallback callback;      // kind 2
};

UndoRecord* UndoInit() noexcept;
UndoRecord& Undo() noexcept;
int16_t UndoReset(int16_t how) noexcept;
// Rewrites the Undo item of menu (8208 of the frame's Edit menu).
int16_t UndoUpdateMenu(int16_t doc, HMENU menu, WORD item) noexcept;
// The text form for the context menu (4656) and the colour panel (4869):
// 1 with the text in buffer, 0 when nothing is written.
int16_t UndoUpdateMenu(int16_t doc, char* buffer, int16_t size, WORD item) noexcept;

// What the Undo item is to show: its text ("" when it is only greyed) and
// whether it is enabled. Used by both forms above; 0 when nothing applies.
struct UndoMenuItem {
    char text[128];
    BOOL enabled;
    BOOL hasText;
};
UndoMenuItem UndoMenuCompose(int16_t doc, WORD item) noexcept;

// Where the undo text comes from and goes to. frameMenu is the frame's menu
// (null until the frame exists: nothing is rewritten). The others may stay
// null: strings then come from the current task's string table, command
// texts from GetMenuString on the frame menu, and items are written with
// ModifyMenu and EnableMenuItem.
struct UndoMenuPort {
    int16_t (*loadString)(UINT id, char* buffer, int16_t size) noexcept;
    int16_t (*commandText)(WORD id, char* buffer, int16_t size) noexcept;
    // Writes an item: a text (null keeps the text) and enabled or greyed.
    BOOL (*setItem)(HMENU menu, WORD item, const char* text, BOOL enabled) noexcept;
    HMENU (*frameMenu)() noexcept;
};
UndoMenuPort& UndoMenu() noexcept;

// ===========================================================================
// Floating-selection compositor

enum ComposeMode : int16_t {
    COMPOSE_DARKER = 0, COMPOSE_LIGHTER = 1, COMPOSE_NORMAL = 2, COMPOSE_HUE = 3,
    COMPOSE_HUE_SATURATION = 4, COMPOSE_BRIGHTNESS = 5, COMPOSE_ADD = 6, COMPOSE_ADD_MINUS = 7,
};
constexpr int16_t PASTE_OWNER_ADOPT = -2;   // adopt the next floating buffer
constexpr BYTE EXCLUDE_LUMINANCE = 1, EXCLUDE_RED = 2, EXCLUDE_GREEN = 4, EXCLUDE_BLUE = 8;

// A document's paste settings (532 bytes).
struct PasteControl {
    WORD perChannel;            // 1: RGB blending only in the enabled channels
    BYTE sourceExclude[256];
    BYTE destinationExclude[256];
    int16_t mode;               // ComposeMode
    WORD opacity;               // percent; 100 = the mask alone
    int16_t ownerFloating;
    int16_t ownerImage;
    WORD zero;
    WORD redEnable, greenEnable, blueEnable;
    WORD channelExclusion;      // 1: excluded when all three channel bits are marked
};
static_assert(sizeof(PasteControl) == 532);

// The live tone preview of a tone dialog, which the compositor maps rows
// through (the tone engine sets it; document 0 means none).
struct TonePreview {
    int16_t document;
    BYTE gray[256];             // gray images
    BYTE red[256], green[256], blue[256];
};
TonePreview& ComposePreview() noexcept;
// Manual stitching: while active the mask is ignored and the floating
// pixels are blended with the transparency (percent, 0 = opaque).
struct StitchBlend {
    bool active;
    WORD transparency;
};
StitchBlend& ComposeStitch() noexcept;

enum class ComposeStatus : int16_t { Nothing, Ready, Finished };

struct ComposeState {
    RowCursor floatingCursor;   // also the second buffer of the mask rows
    RowCursor maskCursor;
    ComposeStatus status;
    int16_t row;                // the current destination row
    int16_t mode;               // cursor mode
    int16_t imageType;
    WORD bytesPerPixel;
    int16_t image, floating, mask;
    int16_t xStart, yStart;
    int16_t width, height;      // clipped
    int16_t sourceXOffset;
    int16_t firstSourceRow;
    // Kept by the compositor itself.
    int16_t document;
    WORD imageWidth;
    bool preview;               // the live tone preview applies
    bool floatingOpen, maskOpen;
    bool clipChecked;           // the Paste Into clip was consulted for this pass
};

void PasteCtlReset() noexcept;
int16_t PasteCtlLoad(HWND window, int16_t doc) noexcept;
PasteControl& PasteCtlLive() noexcept;
void PasteCtlDefaults(PasteControl& control) noexcept;
int16_t PasteCtlMarkStale(int16_t doc) noexcept;

int16_t SelComposeBegin(int16_t doc, int16_t firstRow, int16_t mode, ComposeState* state) noexcept;
// Whether a pass over doc can change its rows: it has floating pixels with
// a mask, or the live tone preview is on it. Without either SelComposeBegin
// gives "nothing", so a caller that reads the record anyway may skip the pass.
bool SelComposeHasWork(int16_t doc, int16_t floating, int16_t mask, WORD imageType) noexcept;
int16_t SelComposeFetch(ComposeState* state, BYTE** floatingRow, BYTE** maskRow) noexcept;
int16_t SelComposeRow(ComposeState* state, BYTE* destinationRow) noexcept;
int16_t SelComposeEnd(ComposeState* state) noexcept;
int16_t SelMaskRowsBegin(int16_t doc, int16_t firstRow, int16_t mode, int16_t extraBuffer,
                         ComposeState* state) noexcept;
int16_t SelMaskRowsNext(ComposeState* state, BYTE** maskRow, BYTE** extraRow) noexcept;
int16_t SelMaskRowsEnd(ComposeState* state) noexcept;

// The pending Paste Into clip as the compositor asks it: row r of the target
// (-1 ends a pass) and then each column. PasteClipRow gives 0 when no clip
// applies to the pair, 1 when it does (or a row-cursor error); PasteClipColumn
// gives 1 for a column the clip excludes.
int16_t PasteClipRow(int16_t targetImage, int16_t pastedBuffer, int16_t row) noexcept;
int16_t PasteClipColumn(int16_t column) noexcept;

// One row's pixel work, on plain arrays: what SelComposeRow does once the
// rows are fetched. clipStart is the first image column (for the clip);
// clip null means no clip.
struct ComposeKernel {
    const PasteControl* control;
    WORD bytesPerPixel;         // 3 or 1
    bool paletted;
    bool sourceExclusion, destinationExclusion;
    const StitchBlend* stitch;  // null or inactive: the mask applies
    int16_t (*clipColumn)(int16_t column) noexcept;   // null: no clip
    int16_t clipStart;
};
void ComposePixels(const ComposeKernel& kernel, const BYTE* floating, const BYTE* mask, BYTE* destination,
                   WORD width) noexcept;

// ===========================================================================
// View records and image types

enum ImageType : int16_t {
    IMAGE_RGB = 1, IMAGE_GRAY = 2, IMAGE_INDEXED = 3, IMAGE_BLACK_WHITE = 4, IMAGE_INDEXED16 = 5,
    IMAGE_INDEXED8 = 6, IMAGE_SCREEN16 = 7,
    IMAGE_SCAN_ROW = 99,        // a document over a one-row scan buffer
};
// The print path's own raw types (never a document's).
enum PrintImageType : int16_t { PRINT_PACKED_1BIT = 4, PRINT_CMYK_PLANES = 11, PRINT_RGB_PLANES_1BIT = 12 };
// The string naming an effective type (0 for 6, which has none).
WORD ImageTypeNameString(int16_t effectiveType) noexcept;
// The effective type of a raw type and subtype.
int16_t ImageTypeEffective(WORD rawType, WORD subtype) noexcept;

// One image window's view (60 bytes).
struct ViewRecord {
    int16_t document;           // -1 none
    WORD zoomMode;              // 2 reduce, else enlarge
    WORD zoomFactor;            // 1..16
    HPALETTE viewPalette;
    HWND canvas;
    int16_t scrollX, scrollY;
    WORD zoomInLimit, zoomOutLimit;
    WORD savedZoomMode, savedZoomFactor;
    WORD rulers;
    WORD hScrollBar, vScrollBar;
    WORD toolWindowView;
    int16_t savedScrollX, savedScrollY;   // the scroll positions parked while minimised
    WORD reserved[13];
};
static_assert(sizeof(ViewRecord) == 60);

constexpr TableSpec VIEW_TABLE = {TABLE_ID_VIEWS, WORD(sizeof(ViewRecord)), TABLE_SLOTS_VIEWS};
constexpr WORD ZOOM_REDUCE = 2;

enum ViewInfo : int16_t {
    VI_WIDTH = 1, VI_HEIGHT = 2, VI_DOCUMENT = 3, VI_IMAGE = 4, VI_IMAGE_TYPE = 5, VI_VIEW_PALETTE = 6,
    VI_CANVAS = 7, VI_ZOOM_MODE = 8, VI_ZOOM_FACTOR = 9, VI_SELECTION_KIND = 10, VI_RULERS = 12,
    VI_RULER_UNIT = 13, VI_HSCROLL = 14, VI_VSCROLL = 15, VI_TOOL_VIEW = 16, VI_DOC_PALETTE = 17,
};

// What the view layer reads of the frame, the shell and the settings. The
// shell keeps these values (the frame, the document windows and Preferences
// keep them current); the view layer sits below it and asks through a port
// that the shell fills in at start-up. Without a port every value reads as
// none and the banded paint is left as it is.
struct ViewShell {
    HWND mdiClient;         // the document windows' parent
    HWND activeView;        // the active document window
    HWND destroying;        // the window being destroyed
    HWND fullScreenCanvas;  // the full-screen canvas while it is up
    WORD unit;              // the preferences' unit: 1 inch, 2 cm, else pixels
    bool bandedPaint;       // the paint dispatcher paints in bands
    bool helperBusy;        // a helper program is at work
};
struct ViewShellPort {
    ViewShell (*state)() noexcept;
    // Turns the paint dispatcher's banded paint on or off.
    void (*setBandedPaint)(bool banded) noexcept;
};
ViewShellPort& ViewPort() noexcept;
// The shell's values now, through the port.
ViewShell ViewShellState() noexcept;
// The zooms an image of width x height allows: enlarge up to 16 while the
// larger side stays within 32767 pixels, reduce up to 16 while the smaller
// keeps at least 2.
void ZoomGetLimits(WORD width, WORD height, WORD* maxEnlarge, WORD* maxReduce) noexcept;

int16_t ViewTableInit() noexcept;
// Frees the table (program end, desktop reset).
void ViewTableFree() noexcept;
int16_t ViewCreate(HWND window) noexcept;
ViewRecord* ViewLock(HWND window) noexcept;
int16_t ViewUnlock(HWND window) noexcept;
int16_t ViewGetDoc(HWND window) noexcept;
int16_t ViewGetInfo(HWND window, int16_t selector) noexcept;
int16_t ViewGetBuffers(HWND window, int16_t* document, int16_t* image, int16_t* floating,
                       int16_t* mask) noexcept;
int16_t ViewImageType(HWND window) noexcept;
int16_t ViewSetPalette(HWND window, HPALETTE palette) noexcept;
int16_t ViewFree(HWND window) noexcept;
int16_t ViewDelete(HWND window) noexcept;
int16_t DocCountViews(HWND window, HWND* windows) noexcept;
int16_t ViewClipRectToClient(HWND window, int16_t* rect, int16_t count) noexcept;
int16_t DocInvalidateViews(HWND window, BOOL includeSelf, BOOL erase, const RECT* imageRect,
                           BOOL updateNow) noexcept;
int16_t DocUpdateViews(HWND window) noexcept;
int16_t DocResizeViews(HWND window) noexcept;
int16_t DocSwapOutIconic(HWND window) noexcept;

// One view record locked for the life of a scope.
class ViewScope {
public:
    explicit ViewScope(HWND window) noexcept : window_(window), p_(ViewLock(window)) {}
    ~ViewScope() { if (p_) ViewUnlock(window_); }
    ViewScope(const ViewScope&) = delete;
    ViewScope& operator=(const ViewScope&) = delete;
    ViewRecord* operator->() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }

private:
    HWND window_;
    ViewRecord* p_;
};

}  // namespace fotrel

