// The editor core's public header: handle tables, the image buffer store,
// row cursors and row windows, buffer operations and the low-level helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "kernel/wintypes.h"

namespace fotrel {

// ===========================================================================
// Error codes

// The failures the functions below return (the full table and its texts
// belong to the error display).
enum ErrorCode : int16_t {
    ERR_NO_MEMORY = -1,
    ERR_NO_DISK_SPACE = -2,        // "Insufficient disk space!": the working-directory dialog was cancelled
    ERR_READ = -3,                 // a swap-file read came short
    ERR_WRITE = -4,                // a swap-file write came short
    ERR_SWAP_OPEN = -8,            // the swap file cannot be opened
    ERR_WIDTH_TOO_LARGE = -30,
    ERR_HEIGHT_TOO_LARGE = -31,
    ERR_NOT_INITIALISED = -50,     // "No initialization."
    ERR_BAD_INDEX = -51,
    ERR_INVALID_PARAMETER = -52,   // "Invalid parameter."
    ERR_INITIALISATION = -54,      // "Error in initialization."
    ERR_NO_EMS_SLOT = -55,         // "No mapping EMS space."
};

// ===========================================================================
// Handle tables

// A table of fixed-size records in one moveable global block, named by slot
// index through a slot map in the local heap. The table is the local block.
using HandleTable = HLOCAL;

// The header at the start of the table's local block; the slot map follows it.
struct TableHeader {
    int16_t lockCount;      // TableLock calls not yet matched by TableUnlock
    WORD recordSize;
    WORD usedCount;         // records in the record block
    WORD slotCount;         // entries of the slot map
    HGLOBAL recordBlock;    // 0 until the first record
    BYTE* cachedPointer;    // non-null exactly while the table holds the record block locked
    // int16_t slotMap[slotCount] follows: a record's position, or -1 for a free slot.
};

struct TableSpec { WORD id; WORD recordSize; WORD slots; };

// The editor's three tables: identifier and initial slot count. Each holds
// the native record of its module (the buffer table's layout is below).
constexpr WORD TABLE_ID_BUFFERS = 4097, TABLE_SLOTS_BUFFERS = 64;
constexpr WORD TABLE_ID_DOCUMENTS = 4098, TABLE_SLOTS_DOCUMENTS = 64;
constexpr WORD TABLE_ID_VIEWS = 4099, TABLE_SLOTS_VIEWS = 80;

HandleTable TableCreate(WORD identifier, WORD recordSize, WORD slotCount) noexcept;
int16_t TableAlloc(HandleTable* table) noexcept;
int16_t TableRelease(HandleTable table, int16_t slot) noexcept;
BYTE* TableLock(HandleTable table, int16_t slot) noexcept;
int16_t TableUnlock(HandleTable table) noexcept;
int16_t TableList(HandleTable table, int16_t* indices) noexcept;
// Frees the table and its record block (program end, desktop reset).
void TableDestroy(HandleTable table) noexcept;

// ===========================================================================
// Image buffer store

enum StorageKind : WORD {
    STORAGE_SWAP = 1,
    STORAGE_MEMORY = 2,
    STORAGE_EMS = 3,
    STORAGE_SCAN_ROW = 99,
    STORAGE_WHITE_ROW = 100,
};

enum StorageOption : int16_t {
    BUF_ANY = 0,
    BUF_SWAP_ONLY = -1,
    BUF_MEMORY_ONLY = -2,
    BUF_SCAN_ROW = -99,
    BUF_WHITE_ROW = -100,
};

// Indices of the public header words (BufGetInfo).
enum BufInfo : WORD {
    BI_BITS = 0, BI_WIDTH = 1, BI_HEIGHT = 2, BI_PLANES = 3, BI_ALIGNMENT = 4,
    BI_BLOCK_SIZE = 5, BI_BYTES_PER_BLOCK = 6, BI_BLOCK_COUNT = 7, BI_ROWS_PER_BLOCK = 8,
    BI_ROWS_IN_LAST_BLOCK = 9, BI_ROW_BYTES = 10, BI_MODIFIED = 11, BI_STORAGE = 12,
    BI_OPTION = 13,
};

constexpr WORD SHARE_MARK = 2748;           // a helper program holds row pointers
constexpr WORD BUF_MAX_CHUNKS = 20;
constexpr DWORD SWAP_WINDOW_BYTES = 32768;
constexpr size_t BUF_RECORD_WIRE_BYTES = 184;   // the record as it crosses programs
constexpr size_t BUF_SWAP_PATH_BYTES = 120;

// The public header: fourteen words, in this order.
struct BufHeader {
    WORD bitsPerPixel, width, height, planes, rowAlignment, blockSize, bytesPerBlock,
        blockCount, rowsPerBlock, rowsInLastBlock, rowBytes, modified, storageKind, option;
};
static_assert(sizeof(BufHeader) == 28);

// One buffer record as the store keeps it (native pointers); its 184-byte
// wire image is made by BufRecordToWire.
struct ImageBuffer {
    BufHeader header;
    WORD chunkCount;            // 0 = one global block
    WORD smallFlag;             // one block of at most 1024 bytes: never moved between kinds
    WORD blocksPerChunk;
    int16_t storageHandle;      // global block, EMS handle, or swap file (-1 closed)
    char swapPath[BUF_SWAP_PATH_BYTES];
    HGLOBAL chunkHandles[BUF_MAX_CHUNKS];
    BYTE* chunkPointers[BUF_MAX_CHUNKS];   // chunk 0 also serves the single block
    HGLOBAL windowHandle;       // the 32 KB swap window; the row block of kinds 99, 100
    BYTE* windowPointer;        // that block, kept locked
    BYTE* residentPointer;
    int16_t lockMode;
    int16_t emsSlot;
    int16_t residentBlock;
    DWORD filePosition;
    WORD shareMark;
    HGLOBAL conversionBlock;    // 32 KB block for interleaving planar swap blocks
    HGLOBAL conversionFlags;    // one byte per block: non-zero = still planar
    // Private to this store: who needs the memory chunks locked.
    WORD memoryUsers;           // open table-mode and block-mode cursors and windows
    WORD blockLockHeld;         // a BufLockBlock not yet matched by BufUnlockBlock
};

constexpr TableSpec BUFFER_TABLE = {TABLE_ID_BUFFERS, WORD(sizeof(ImageBuffer)), TABLE_SLOTS_BUFFERS};

// A lock result: the block, or null with the failure code.
struct BlockPtr {
    BYTE* ptr;
    int16_t error;
    explicit operator bool() const noexcept { return ptr != nullptr; }
};

int16_t BufStoreInit() noexcept;
// Frees every buffer and the table (program end, desktop reset).
void BufStoreFree() noexcept;
int16_t BufCreate(int16_t bitsPerPixel, int16_t width, int16_t height, int16_t planes,
                  int16_t rowAlignment, int16_t option) noexcept;
int16_t BufFree(int16_t buffer) noexcept;
BlockPtr BufLockBlock(int16_t buffer, int16_t block, int16_t mode) noexcept;
int16_t BufUnlockBlock(int16_t buffer) noexcept;
int16_t BufGetInfo(int16_t buffer, int16_t index) noexcept;
int16_t BufGetHeader(int16_t buffer, WORD* header) noexcept;
int16_t BufSetModified(int16_t buffer, int16_t index, WORD value) noexcept;
int16_t BufGetDims(int16_t buffer, WORD* width, WORD* height, WORD* bytesPerPixel) noexcept;
int16_t BufClone(int16_t buffer, int16_t option) noexcept;
int16_t BufNewRecord() noexcept;
ImageBuffer* BufLockRecord(int16_t buffer) noexcept;
int16_t BufUnlockRecord(int16_t buffer) noexcept;
int16_t BufFromRecord(const BYTE* record) noexcept;
int16_t BufSetShareMark(int16_t buffer, WORD value) noexcept;
int16_t BufInterleavePlanes(int16_t buffer) noexcept;

// The wire image of a record: pointer fields become 0, the swap path or the
// chunk handles fill bytes 36-155 by storage kind.
void BufRecordToWire(const ImageBuffer& record, BYTE* wire) noexcept;
void BufRecordFromWire(const BYTE* wire, ImageBuffer& record) noexcept;

// The geometry BufCreate gives (filled into header and blocksPerChunk), or
// its refusal: 1, ERR_WIDTH_TOO_LARGE or ERR_HEIGHT_TOO_LARGE.
int16_t BufComputeGeometry(int16_t bitsPerPixel, int16_t width, int16_t height, int16_t planes,
                           int16_t rowAlignment, BufHeader& header, WORD& blocksPerChunk) noexcept;
// Re-cuts a header's blocks for a swap file.
void BufRecutForDisk(BufHeader& header, WORD& blocksPerChunk) noexcept;

// What decides where a buffer lives, gathered so that the decision can be
// tested as a table.
struct StorageFacts {
    WORD request;              // 0 any, 1 disk, 2 memory
    WORD blockCount, blockSize, bytesPerBlock;
    DWORD total;               // bytes of memory the buffer needs
    bool emsFrame;             // an EMS page frame exists
    WORD shareMarkValue;
    WORD emsFreePages;
    bool enhanced, standard, realMode;
    bool dpmiAvailable;
    uint64_t dpmiLockableBytes; // maximum locked pages x page size
    DWORD freeSpace;           // GetFreeSpace(0)
};
enum class StoragePlan {
    SingleBlock,     // one global block, no free-space test (a one-block buffer)
    Ems,
    SilentSwapThenMemory,  // try a swap file without the dialog, then the memory tests
    Memory,          // the free-space test passed: single allocation, then chunks
    VeryLargeChunks, // chunks of 10 MB and less
    Disk,
    Fail,            // ERR_NO_MEMORY
};
StoragePlan BufPlanStorage(const StorageFacts& facts) noexcept;

// Store-wide values.
struct StoreState {
    HandleTable table;
    DWORD winFlags;
    bool realMode;
    WORD emsFrameSegment;        // 0 = no EMS
    WORD emsSlotInUse[4];
    BYTE dpmiInfo[48];
    DWORD dpmiPageSize;
    WORD shareMarkValue;         // 2748 while the host protocol creates a buffer for a helper
    bool swapDialogAllowed;
    bool swapCancelled;
    WORD swapNameCounter;        // 1 .. 9999
    WORD paintBandBudget;        // KB per paint band
    BYTE* scanOverrideRow;       // the scanned row a one-row scan buffer shows
    int16_t lastRowError;
};
StoreState& Store() noexcept;

// What the store asks of the program around it: the wait cursor, the status
// line, the warning beep, room made by swapping out minimised documents, the
// settings file, the working-directory dialog and the error box. The store
// knows nothing of windows or the status bar, so that it stays below the
// documents and the shell; the shell fills this in at start-up. An entry left
// null is passed over (no cursor, no text, no beep, no room made, no dialog,
// no box).
struct StoreShellPort {
    // Shows the wait cursor; what it returns goes back to waitEnd.
    HCURSOR (*waitBegin)() noexcept;
    void (*waitEnd)(HCURSOR previous) noexcept;
    // True while a paint stroke runs: the buffer loops then leave the cursor as it is.
    BOOL (*paintStroke)() noexcept;
    // A status-line text by string id: 1104 "Memory swapping...", 1001 the memory display.
    void (*statusMessage)(WORD stringId) noexcept;
    // The warning beep of a swap-file write that came short.
    void (*beep)() noexcept;
    // Moves the document of the next minimised document window after *after
    // (0: from the first) in the window order to swap files, passing over
    // skip and the active window, and leaves that window in *after; FALSE
    // when no such window is left.
    BOOL (*swapOutNextIconic)(HWND skip, HWND* after) noexcept;
    // The settings file the editor reads (its [WorkDir] and [Internal] keys);
    // null or "" reads "FOTREL.INI".
    const char* (*settingsPath)() noexcept;
    // Dialog 117 "Set Working Drives and Directories" when no working
    // directory takes a swap file: 1 after OK, else 0 (as Cancel).
    int16_t (*workDirDialog)() noexcept;
    // Shows an error code to the user once (the memory test's box).
    void (*showError)(int16_t code) noexcept;
};
StoreShellPort& StorePort() noexcept;

// Swap files.
int16_t BufCreateSwapFile(char* path, DWORD size) noexcept;
int16_t SwapNameInDir(char* directory, size_t capacity) noexcept;
LONG DriveFreeBytes(BYTE drive) noexcept;

// [WorkDir] of the editor's settings file: W2, W3, W4 (n = 2..4) into buffer.
int16_t WorkDirGet(int16_t n, char* buffer, int16_t size) noexcept;
BOOL WorkDirSet(int16_t n, const char* value) noexcept;
// The settings file the editor reads (FOTREL.INI in its directory, or the
// one named on the command line), through the port; "FOTREL.INI" without one.
const char* EditorIniPath() noexcept;

// Dialog 117 "Set Working Drives and Directories". Its OK button stores the
// three texts and tests each non-empty one; the result is 0 when all are
// usable, else the number (1..3) of the first that is not.
int16_t WorkDirDialogApply(const char* const texts[3]) noexcept;
// The Windows temporary directory the dialog shows.
int16_t WorkDirTempDirectory(char* buffer, int16_t size) noexcept;

// The temp-file registry C:\FOTRLTMP.DAT.
int16_t TempRegCleanup(int16_t reuse) noexcept;
int16_t TempRegAdd(const char* path) noexcept;
int16_t TempRegRemove(const char* path) noexcept;
bool& RegistryDisabled() noexcept;

// The memory test before commands: two 64 KB blocks at once.
int16_t CheckMemory(int16_t show) noexcept;

// ===========================================================================
// Row cursors and row windows

enum RowMode : int16_t {
    ROW_READ = 0,
    ROW_READWRITE = 1,
    ROW_WRITE = 2,
    ROW_TABLE = 4223,       // marks a cursor in table mode
    ROW_PRIVATE = -32768,
};

constexpr WORD ROW_TABLE_LIMIT = 16384;     // memory buffers below this many rows use a table
constexpr WORD ROW_PRIVATE_MARK = 0x8000;

struct RowCursor {
    int16_t buffer;
    WORD rowBytes;
    WORD blockCount;        // table mode: rows
    WORD rowsPerBlock;
    WORD rowsInLastBlock;   // table mode: 0, or 0x8000 with private copies
    int16_t currentBlock;   // table mode: next row; one-row buffers: row counter
    WORD rowsLeft;          // table mode with private copies: the private row's handle; one-row: height
    BYTE* rowPointer;
    int16_t mode;
    HGLOBAL handle;         // row table (table mode) or private copy (block mode)
    void* handlePointer;
};

struct RowWindow {
    int16_t buffer;
    WORD rowBytes;
    WORD blockCount;        // table mode: rows
    WORD rowsPerBlock;
    WORD rowsInLastBlock;
    int16_t currentBlock;   // table mode: current first row
    WORD rowsLeftFirst;     // rows from the window's first row to the end of the first scratch block
    BYTE* firstRow;
    int16_t mode;
    WORD rowsSecond;        // rows held in the scratch blocks after the first
    WORD blockSize;
    WORD bytesPerBlock;
    HGLOBAL handle;         // scratch area or row table
    void* handlePointer;
    WORD n;
    WORD scratchBlocks;     // blocks the scratch area holds (two, or more for tall windows)
};

int16_t RowBegin(int16_t buffer, int16_t firstRow, int16_t mode, RowCursor* cursor) noexcept;
BYTE* RowNext(RowCursor* cursor) noexcept;
BYTE* RowPrev(RowCursor* cursor) noexcept;
BYTE* RowSeek(RowCursor* cursor, int16_t row) noexcept;
BYTE** RowGetTable(int16_t buffer, const RowCursor* cursor) noexcept;
int16_t RowEnd(RowCursor* cursor) noexcept;
int16_t RowWindowBegin(int16_t buffer, int16_t firstRow, int16_t n, int16_t mode,
                       RowWindow* window) noexcept;
int16_t RowWindowNext(RowWindow* window, BYTE** rows) noexcept;
int16_t RowWindowEnd(RowWindow* window) noexcept;
int16_t RowLastError() noexcept;
// The scanned row that one-row scan buffers show while it is set (null: none).
void RowSetScanOverride(BYTE* row) noexcept;

// Walks a buffer's rows; RowEnd runs however the walk ends.
class RowScope {
public:
    RowScope(int16_t buffer, int16_t firstRow, int16_t mode) noexcept
        : result_(RowBegin(buffer, firstRow, mode, &cursor_)) {}
    ~RowScope() { if (result_ == 1) RowEnd(&cursor_); }
    RowScope(const RowScope&) = delete;
    RowScope& operator=(const RowScope&) = delete;
    int16_t Result() const noexcept { return result_; }
    // The next row, or an empty span after the last one.
    std::span<BYTE> Next() noexcept {
        BYTE* row = RowNext(&cursor_);
        return row ? std::span<BYTE>(row, cursor_.rowBytes) : std::span<BYTE>();
    }
    std::span<BYTE> Prev() noexcept {
        BYTE* row = RowPrev(&cursor_);
        return row ? std::span<BYTE>(row, cursor_.rowBytes) : std::span<BYTE>();
    }
    std::span<BYTE> Seek(int16_t row) noexcept {
        BYTE* p = RowSeek(&cursor_, row);
        return p ? std::span<BYTE>(p, cursor_.rowBytes) : std::span<BYTE>();
    }
    // Closes the walk now and returns RowEnd's result (a short write-back shows here).
    int16_t End() noexcept {
        if (result_ != 1) return result_;
        result_ = 0;
        return RowEnd(&cursor_);
    }
    RowCursor& Cursor() noexcept { return cursor_; }

private:
    RowCursor cursor_{};   // declared first: RowBegin fills it
    int16_t result_;
};

// ===========================================================================
// Buffer operations

int16_t BufCopyRect(int16_t src, int16_t dst, int16_t left, int16_t top, int16_t width,
                    int16_t height) noexcept;
int16_t BufPasteRect(int16_t dst, int16_t dstX, int16_t dstY, int16_t src, int16_t srcX,
                     int16_t srcY, int16_t width, int16_t height) noexcept;
int16_t BufCopy(int16_t dst, int16_t src) noexcept;
int16_t BufFill(int16_t buffer, BYTE value) noexcept;
int16_t BufRgbToGray(int16_t src, int16_t freeSource) noexcept;
int16_t BufGrayToRgb(int16_t src, int16_t freeSource) noexcept;
int16_t BufMoveStorage(int16_t buffer, int16_t kind, int16_t freeOld) noexcept;
int16_t BufEnsureMemory(HWND window, int16_t buffer, int16_t freeOld) noexcept;

// The pending Paste Into.
struct PasteInsideClip {
    int16_t targetDocument;
    int16_t targetImage;
    int16_t clipMask;       // 0 or less: no clip pending
    int16_t x, y, width, height;
    int16_t pastedBuffer;
    HWND targetView;
    int16_t rowState;       // 0 idle, 1 outside the clip rows, 2 inside (mask cursor open)
    RowCursor maskCursor;
};
PasteInsideClip& PasteClip() noexcept;
void PasteInsideReset() noexcept;
int16_t PasteInsideForget(int16_t buffer) noexcept;

// The command being carried out (0 when none); Undo is 8208.
WORD& CurrentCommandId() noexcept;
constexpr WORD CMD_UNDO = 8208;

// The fill value of rectangle copies for the image type the active window
// shows (set by the view layer; 255 when no indexed image is active).
void BufSetFillImageType(int16_t imageType) noexcept;
BYTE BufFillValueForType(int16_t imageType) noexcept;

// ===========================================================================
// Low-level helpers

// Expanded memory.
WORD EmsDetect(const char* name) noexcept;
WORD EmsPageFrame() noexcept;
WORD EmsFreePages() noexcept;
WORD EmsAllocate(WORD pages) noexcept;
WORD EmsMapPage(WORD handle, WORD physicalPage, WORD logicalPage) noexcept;
WORD EmsRelease(WORD handle) noexcept;
// DPMI free memory into a 48-byte block; the page size is kept.
int16_t DpmiFreeMemory(BYTE* info) noexcept;
DWORD DpmiPageSize() noexcept;

// DOS drives and directories.
struct DosFreeFigures {
    WORD availableClusters, totalClusters, sectorsPerCluster, bytesPerSector;
};
DosFreeFigures& DosFree() noexcept;
WORD DosSelectDrive(WORD drive) noexcept;
WORD DosChangeDir(const char* path) noexcept;
WORD DosGetDrive() noexcept;
WORD DosGetCurDir(WORD drive, char* buffer) noexcept;
int16_t DosFreeSpace(WORD drive) noexcept;
int16_t DosFreeSpaceInfo(WORD drive) noexcept;

// Video BIOS and VGA DAC.
WORD VgaGetDisplayCode() noexcept;
void VgaGetPaletteRegs(BYTE* buffer) noexcept;
void VgaSelectColorPage(BYTE page) noexcept;
WORD VgaGetColorPage() noexcept;
void VgaSetDac(BYTE index, BYTE red, BYTE green, BYTE blue) noexcept;

// Memory and row routines.
void FarMove(void* dst, const void* src, WORD n) noexcept;
void FarMoveWords(void* dst, const void* src, WORD n) noexcept;
void FarFill(void* dst, WORD value, WORD n) noexcept;
void FarFillWords(void* dst, WORD value, WORD n) noexcept;
int16_t FarCompare(const void* a, const void* b, WORD n) noexcept;
void RowZoomIn8(BYTE* dst, const BYTE* src, WORD n, WORD f) noexcept;
void RowZoomIn24(BYTE* dst, const BYTE* src, WORD n, WORD f) noexcept;
void RowZoomOut8(BYTE* dst, const BYTE* src, WORD n, WORD f) noexcept;
void RowZoomOut24(BYTE* dst, const BYTE* src, WORD n, WORD f) noexcept;
void RowZoomInSwapRgb(BYTE* dst, const BYTE* src, WORD n, WORD f) noexcept;
void RowZoomOutSwapRgb(BYTE* dst, const BYTE* src, WORD n, WORD f) noexcept;
void RowSwapRgb(BYTE* dst, const BYTE* src, WORD n) noexcept;
void RowGrayToRgb(BYTE* dst, const BYTE* src, WORD n) noexcept;
void RowMirror8(BYTE* dst, const BYTE* src, WORD n) noexcept;
void RowMirror24(BYTE* dst, const BYTE* src, WORD n) noexcept;
void RowInvert(BYTE* p, WORD n) noexcept;
void RowInvertRuns(BYTE* p, WORD n, WORD skipFirst, WORD k) noexcept;
void RowCopyInverted(BYTE* dst, const BYTE* src, WORD n) noexcept;
void RowCopyInvertedMasked(BYTE* dst, const BYTE* src, WORD n, BYTE mask) noexcept;
void RowShiftRight4(BYTE* p, WORD n) noexcept;
void RowShiftRight1(BYTE* p, WORD n) noexcept;
void DacScale6(BYTE* dst, const BYTE* src, WORD n) noexcept;

// The bit appender: count bits appended at the current byte and bit position.
struct BitAppender {
    WORD count;
    WORD position;   // 0-7
    BYTE* current;
};
BitAppender& Bits() noexcept;
void BitsAppendZeros() noexcept;
void BitsAppendOnes() noexcept;
void BitsPack1(BYTE* dst, const BYTE* src, WORD n) noexcept;
void BitsUnpack1(BYTE* dst, const BYTE* src, WORD n) noexcept;
void BitsPack3(BYTE* dst, const BYTE* src, WORD n) noexcept;
void BitsUnpack3(BYTE* dst, const BYTE* src, WORD n) noexcept;
void HexEncode(char* dst, const BYTE* src, WORD n) noexcept;
void HexDecode(BYTE* dst, const char* src, WORD n) noexcept;

// Interleaves one block of n rows of a three-plane buffer (all red bytes of
// the rows, then green, then blue) into R, G, B rows at dst.
void PlanarInterleaveBlock(BYTE* dst, const BYTE* src, WORD rows, WORD width, WORD rowBytes) noexcept;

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
    WORD reserved[15];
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
