// FRTWAIN's pieces: the program and its window (frtwain.cpp), the source
// manager and the source (source.cpp), capability containers (containers.cpp),
// the transfers (transfer.cpp, memory_transfer.cpp, planar_swap.cpp), the
// row conversions and strip checks (rows.cpp) and its copy of the temp-file
// registry (temp_registry.cpp).
#pragma once

#include <cstdint>
#include <span>

#include "plugins/common/common.h"
#include "twain.h"
#include "twain/twain.h"

namespace frtwain {

// ===========================================================================
// Strings

enum : UINT {
    IDS_APP_NAME = 1,    // "Fotrel Pro", every box's caption
    IDS_NO_MEMORY = 2,   // "Insufficient memory."
    IDS_CLASS = 5,       // "TWAINFR"
    IDS_RECEIVING = 6,   // "Receiving Image from Data Source..."
    IDS_MODE_MAKER = 7,  // the maker whose sources need the source modes
    IDS_NO_STRING = 59,
    IDS_INIT_FAILED = 60,
    IDS_FORCED_CLOSE = 62,
    IDS_ONE_SOURCE = 63,
    IDS_STRIP_RANGE = 66,
    IDS_STRIP_OVERRUN = 67,
    IDS_STRIP_COLUMNS = 68,
    IDS_TWAIN_ERROR = 120,
    IDS_ERROR_BASE = 101,      // + error number
    IDS_CONDITION_BASE = 121,  // + condition code 1..13
    IDS_CONDITION_UNKNOWN = 134,
    IDS_NO_DSM = 135,
    IDS_DSM_FILE = 140,   // "TWAIN.DLL"
    IDS_DSM_ENTRY = 141,  // "DSM_ENTRY"
    IDS_FAMILY = 142,
    IDS_MANUFACTURER = 143,
    IDS_CLOSE_AFTER_MAKER = 144,  // the maker whose sources are closed after a transfer
    IDS_XFER_FAILED = 146,
    IDS_PIXEL_TYPE = 148,
    IDS_COMPRESSED = 149,
    IDS_CHUNKY_ONLY = 150,
    IDS_TOO_WIDE = 151,
};

// TWAIN error numbers of the error box (string 101 + n).
enum : int16_t {
    TWERR_OPEN_DSM = 0,
    TWERR_CLOSE_DSM = 1,
    TWERR_OPEN_DS = 2,
    TWERR_CLOSE_DS = 3,
    TWERR_SELECT = 4,
    TWERR_MEMORY_SETUP = 5,
    TWERR_DISABLE = 6,
    TWERR_ENABLE = 7,
    TWERR_DSM_ENTRY = 11,
};

constexpr UINT TIMER_SOURCE = 1;
constexpr UINT TIMER_SOURCE_MS = 3000;

// ===========================================================================
// State (one record per instance)

struct TwainState {
    HINSTANCE instance;
    HWND window;  // the hidden TWAINFR window
    HWND editor;  // the editor's frame, from HELPERMSG_START
    char className[32];
    char appName[32];
    char noMemory[128];
    int16_t screenWidth, screenHeight;
    HCURSOR arrowCursor, waitCursor;
    HINSTANCE helpLibrary;
    // The source manager and the source
    TW_IDENTITY appIdentity;
    TW_IDENTITY sourceIdentity;
    HINSTANCE dsmLibrary;
    DSMENTRYPROC dsmEntry;
    bool dsmOpen;
    bool sourceOpen;
    bool sourceEnabled;
    HWND sourceWindow;     // the window active right after enabling
    bool busy;             // a source is enabled for the editor
    bool lastTransferOk;   // the last transfer succeeded (until the timer forgets it)
    bool closedOnRequest;  // the source asked to be closed
    int16_t sourceMode;    // 0, 1 or 2 by the source's maker and version
    // Read from the source
    TW_UINT16 xferMech;
    TW_UINT16 pixelFlavor;
};
TwainState& Twain() noexcept;

// ===========================================================================
// Source manager and source (source.cpp)

int16_t LoadTwainDsm() noexcept;
void TwainCloseDsm() noexcept;
int16_t TwainOpenSource() noexcept;
int16_t TwainEnableSource() noexcept;
void TwainDisableSource() noexcept;
void TwainCloseSource() noexcept;
void TwainShutSource() noexcept;
void TwainSelectSource() noexcept;
int16_t TwainInitIdentity() noexcept;
int16_t TwainSetCapability(TW_UINT16 capability, TW_UINT16 value) noexcept;
int16_t TwainGetXferMech() noexcept;
int16_t TwainGetPixelFlavor() noexcept;
// 1 when the source offers planar data (planar out).
int16_t TwainQueryPlanar(bool* planar) noexcept;
int16_t TwainEventFilter(MSG* msg, HWND editor) noexcept;
void TwainReportError(int16_t n) noexcept;
void TwainRunCommand(int16_t command, HWND editor) noexcept;
// A triplet for the open source, or for the source manager itself.
TW_UINT16 TwainToSource(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) noexcept;
TW_UINT16 TwainToManager(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) noexcept;
// The box of a transfer: caption string 1, the source's window as owner.
void TwainMessage(UINT textId) noexcept;
// A box with a text longer than the helper module's boxes keep.
void TwainMessageWhole(HWND owner, UINT textId) noexcept;

// ===========================================================================
// Capability containers from the source (containers.cpp)

enum class ContainerRead : int16_t {
    Current,  // the value of a one-value container, or an enumeration's current item
    Planar,   // whether TWPC_PLANAR is the one value or among a UINT16 enumeration's items
};
// Reads a container block the source filled: 1 with *value set (for
// Planar: 1 or 0), 1 with *value unchanged for an array or a range
// (Current), 0 for a container that is short, of an unknown type or item
// type, or whose current index lies past its items.
int16_t TwainReadContainer(std::span<const BYTE> block, TW_UINT16 conType, ContainerRead read,
                           TW_UINT16* value) noexcept;

// ===========================================================================
// Transfers (transfer.cpp, memory_transfer.cpp, planar_swap.cpp)

int16_t TwainTransferImage(HWND editor) noexcept;
int16_t TwainNativeTransfer(HWND editor) noexcept;
int16_t TwainFileTransfer(HWND editor) noexcept;
int16_t TwainMemoryTransfer(HWND editor, const TW_IMAGEINFO& info) noexcept;
int16_t TwainPlanarTransfer(HWND editor, const TW_IMAGEINFO& info) noexcept;
constexpr int16_t PLANAR_ABORTED = 3;
// Words of the editor's image description that the planar transfer reads.
enum : size_t {
    DESC_WIDTH = 1,
    DESC_HEIGHT = 2,
    DESC_BYTES_PER_BLOCK = 6,
    DESC_BLOCKS = 7,
    DESC_ROWS_PER_BLOCK = 8,
    DESC_ROWS_IN_LAST_BLOCK = 9,
    DESC_ROW_BYTES = 10,
    DESC_STORAGE_KIND = 12,
};
constexpr WORD DESC_STORAGE_SWAP = 1;
constexpr size_t DESC_SWAP_PATH = 36;       // the swap file's path, zero-terminated
constexpr size_t DESC_SWAP_PATH_END = 172;  // where the document words begin
int16_t TwainPlanarToSwapFile(HWND editor, HGLOBAL description, const TW_IMAGEINFO& info, BYTE* buffer,
                              TW_UINT32 bufferSize) noexcept;
HPALETTE TwainGetPalette() noexcept;

// The editor image a source's image becomes: bits 8 or 24 and the
// ImageType, or false when the pixel type and depth are not taken.
struct EditorKind {
    int16_t bits;
    WORD imageType;
};
bool TwainEditorKind(const TW_IMAGEINFO& info, EditorKind* kind) noexcept;

// The transfer buffer: the largest block the source's sizes allow, from
// Preferred down by halves to MinBufSize; false when none could be had.
struct TransferBuffer {
    HGLOBAL block;
    BYTE* memory;
    TW_UINT32 size;  // what the source is told (the block holds 48 more)
};
bool TwainAllocBuffer(const TW_SETUPMEMXFER& setup, bool roundToEven, TransferBuffer* out) noexcept;
void TwainFreeBuffer(TransferBuffer& buffer) noexcept;

// ===========================================================================
// Rows and strips (rows.cpp)

// The bytes a source row of that many pixels takes: one byte per pixel of
// one plane when plane >= 0.
uint64_t TwainRowBytesNeeded(const TW_IMAGEINFO& info, uint64_t columns, int plane) noexcept;
// Converts columns pixels of a source row into the editor's row (one byte
// per pixel for 8-bit images, three for 24-bit ones).
void TwainConvertRow(BYTE* editorRow, const BYTE* sourceRow, const TW_IMAGEINFO& info, WORD columns,
                     TW_UINT16 flavor) noexcept;

// What a strip tells the transfer to do next.
enum class StripAction : int16_t {
    Continue,  // placed; ask for the next strip
    Finish,    // finish the image with the rows that have arrived
    Discard,   // the image is lost
};
struct StripOutcome {
    StripAction action;
    UINT warning;  // the column box, shown once per image before anything else, or 0
    UINT message;  // the box to show then, or 0
};
// The image a strip lands in: its size, the editor's bytes per pixel, the
// plane (-1 chunky) and where its rows are.
struct StripTarget {
    int32_t width, height;
    int16_t bytesPerPixel;
    int plane;
    TW_UINT16 flavor;
    bool columnsWarned;  // the column box was shown for this image
    // The editor's row y (0 <= y < height), or null.
    BYTE* (*row)(void* context, int32_t y) noexcept;
    void* context;
    BYTE* work;  // the row work buffer
    size_t workSize;
};
// Checks one strip the source filled into buffer (its BytesWritten, Columns,
// Compression and coordinates) and places its rows; the rows never reach
// past their editor rows whatever the strip says.
StripOutcome TwainPlaceStrip(StripTarget& target, const TW_IMAGEINFO& info, const TW_IMAGEMEMXFER& strip,
                             std::span<const BYTE> buffer) noexcept;

// ===========================================================================
// The temp-file registry C:\FOTRLTMP.DAT (temp_registry.cpp)

int16_t TempRegAdd(const char* path) noexcept;

}  // namespace frtwain
