// The image buffer store's public header: error codes, handle tables, the
// image buffer store, row cursors and row windows, buffer operations and the
// low-level helpers.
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

// One record of a table, locked for the life of a scope. The pointer dies
// with the scope and at any TableAlloc or TableRelease on the same table.
template <class T>
class TableRecordGuard {
public:
    TableRecordGuard(HandleTable table, int16_t slot) noexcept
        : table_(table), p_(reinterpret_cast<T*>(TableLock(table, slot))) {}
    ~TableRecordGuard() { Release(); }
    TableRecordGuard(const TableRecordGuard&) = delete;
    TableRecordGuard& operator=(const TableRecordGuard&) = delete;
    T* operator->() const noexcept { return p_; }
    T* Get() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    void Release() noexcept {
        if (p_) TableUnlock(table_);
        p_ = nullptr;
    }

private:
    HandleTable table_;
    T* p_;
};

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
// Keeps a memory buffer's chunks locked until BufReleaseMemory, so that the
// row cursors opened meanwhile find them locked and lock nothing themselves.
// 1 when held, 0 for a buffer that is not in memory (nothing to release).
int16_t BufHoldMemory(int16_t buffer) noexcept;
void BufReleaseMemory(int16_t buffer) noexcept;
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

}  // namespace fotrel
