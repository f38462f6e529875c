// Row cursors and row windows: rows of a buffer handed out one at a time
// (forward, backward or by seeking) or n at a time for neighbourhood filters.
#include <algorithm>
#include <cstring>
#include <vector>

#include "store_internal.h"

namespace fotrel {

namespace {

constexpr size_t TABLE_SLACK = 16;
constexpr size_t PRIVATE_TABLE_SLACK = 16;
constexpr size_t PRIVATE_BLOCK_SLACK = 32;

bool IsOneRow(WORD kind) noexcept { return kind == STORAGE_SCAN_ROW || kind == STORAGE_WHITE_ROW; }

WORD RowsIn(WORD block, WORD blockCount, WORD rowsPerBlock, WORD rowsInLast) noexcept
{
    return block + 1 == blockCount ? rowsInLast : rowsPerBlock;
}

WORD CursorRowsIn(const RowCursor& c, int16_t block) noexcept
{
    return RowsIn(WORD(block), c.blockCount, c.rowsPerBlock, c.rowsInLastBlock);
}

// A moveable block, locked and zero-filled unless the caller fills it all;
// null handle on failure.
HGLOBAL AllocLocked(size_t bytes, void** pointer, bool zero = true) noexcept
{
    *pointer = nullptr;
    if (bytes > 0xFFFFFFFFu) return HGLOBAL{};
    const HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | (zero ? GMEM_ZEROINIT : 0), DWORD(bytes));
    if (!h) return HGLOBAL{};
    *pointer = GlobalLock(h);
    if (!*pointer) {
        GlobalFree(h);
        return HGLOBAL{};
    }
    return h;
}

void FreeLocked(HGLOBAL h) noexcept
{
    if (!h) return;
    GlobalUnlock(h);
    GlobalFree(h);
}

// The layout a memory buffer's row table follows from: its geometry and the
// addresses its chunks are locked at. Equal layouts give equal tables.
struct TableLayout {
    WORD height, blockSize, blockCount, rowsPerBlock, rowsInLastBlock, rowBytes, chunkCount, blocksPerChunk;
    BYTE* chunkPointers[BUF_MAX_CHUNKS];
    bool operator==(const TableLayout&) const noexcept = default;
};

TableLayout LayoutOf(const ImageBuffer& b) noexcept
{
    TableLayout l{};
    const BufHeader& h = b.header;
    l.height = h.height, l.blockSize = h.blockSize, l.blockCount = h.blockCount;
    l.rowsPerBlock = h.rowsPerBlock, l.rowsInLastBlock = h.rowsInLastBlock, l.rowBytes = h.rowBytes;
    l.chunkCount = b.chunkCount, l.blocksPerChunk = b.blocksPerChunk;
    const WORD chunks = b.chunkCount == 0 ? 1 : std::min<WORD>(b.chunkCount, BUF_MAX_CHUNKS);
    for (WORD i = 0; i < chunks; ++i) l.chunkPointers[i] = b.chunkPointers[i];
    return l;
}

// The last table filled on this thread. A screen paint opens a cursor per
// band on the same image, whose chunks mostly lock at the same addresses
// again: a cursor that finds it free and of its layout reads it in place
// (it is lent), and one that finds it in use copies it instead of
// rebuilding the table block by block.
struct LastTable {
    bool valid = false;         // rows holds the table of layout
    bool lent = false;          // rows is an open cursor's table
    TableLayout layout{};
    std::vector<BYTE*> rows;    // the rows, then the table slack (null)
};

constexpr size_t SLACK_ENTRIES = (TABLE_SLACK + sizeof(BYTE*) - 1) / sizeof(BYTE*);

LastTable& LastFilled() noexcept
{
    thread_local LastTable last;
    return last;
}

// Points table[0..height) at the buffer's rows (past its blocks: null).
// The rows set, or -1 when a block has no address.
long BuildRowTable(ImageBuffer& b, BYTE** table) noexcept
{
    const BufHeader& h = b.header;
    size_t row = 0;
    for (WORD k = 0; k < h.blockCount; ++k) {
        BYTE* base = MemBlockAddress(b, k);
        if (!base) return -1;
        const WORD rows = RowsIn(k, h.blockCount, h.rowsPerBlock, h.rowsInLastBlock);
        for (WORD r = 0; r < rows && row < h.height; ++r) table[row++] = base + size_t(r) * h.rowBytes;
    }
    std::fill(table + row, table + h.height, nullptr);
    return long(row);
}

// Undoes a failed start of a user of the record's memory.
void DropMemoryUser(ImageBuffer& b) noexcept
{
    if (b.memoryUsers) --b.memoryUsers;
    MemUnlockIfUnused(b);
}

// Counts the caller as a user of a memory buffer's chunks, so that they
// stay locked, and fills a table of height entries (plus slack) with a
// pointer to every row. On failure the caller is no user.
bool FillRowTable(int16_t buffer, BYTE** table) noexcept
{
    BufRecordGuard rec(Store().table, buffer);
    if (!rec) return false;
    ImageBuffer& b = *rec.Get();
    if (b.header.storageKind == STORAGE_MEMORY) ++b.memoryUsers;
    const BufHeader& h = b.header;
    std::memset(table + h.height, 0, TABLE_SLACK);
    if (!MemLockAll(b)) {
        rec.Release();
        MemUserRemove(buffer);
        return false;
    }
    const TableLayout layout = LayoutOf(b);
    LastTable& last = LastFilled();
    if (last.valid && last.layout == layout) {
        std::memcpy(table, last.rows.data(), size_t(h.height) * sizeof(BYTE*));
        return true;
    }
    const long row = BuildRowTable(b, table);
    if (row < 0) {
        rec.Release();
        MemUserRemove(buffer);
        return false;
    }
    // The kept table of an open cursor stays as it is. A short memory for
    // the copy only costs the next cursor a rebuild.
    if (last.lent) return true;
    last.valid = false;
    if (row == h.height) {
        try {
            last.rows.assign(table, table + row);
            last.rows.resize(size_t(row) + SLACK_ENTRIES, nullptr);
            last.layout = layout;
            last.valid = true;
        } catch (...) {
        }
    }
    return true;
}

// A table-mode start on the thread's kept table, under the caller's lock of
// the record: 1 with the table lent (the caller a user of the chunks), 0 when
// the kept table is in use or cannot be made (nothing changed: the caller
// makes a table of its own), or an error.
int16_t LendRowTable(ImageBuffer& b, BYTE*** table) noexcept
{
    LastTable& last = LastFilled();
    if (last.lent) return 0;
    ++b.memoryUsers;
    if (!MemLockAll(b)) {
        DropMemoryUser(b);
        return ERR_NO_MEMORY;
    }
    const TableLayout layout = LayoutOf(b);
    if (!last.valid || !(last.layout == layout)) {
        last.valid = false;
        const WORD height = b.header.height;
        try {
            last.rows.assign(size_t(height) + SLACK_ENTRIES, nullptr);
        } catch (...) {
            last.rows = {};
            DropMemoryUser(b);
            return 0;
        }
        const long row = BuildRowTable(b, last.rows.data());
        if (row < 0) {
            DropMemoryUser(b);
            return ERR_NO_MEMORY;
        }
        if (row == height) {
            last.layout = layout;
            last.valid = true;
        }
    }
    last.lent = true;
    *table = last.rows.data();
    return 1;
}

// A table-mode cursor's table goes back: the kept one is free again, its
// own block is freed.
void ReturnRowTable(const RowCursor* c) noexcept
{
    if (c->handle) {
        FreeLocked(c->handle);
        return;
    }
    LastTable& last = LastFilled();
    if (last.lent && c->handlePointer == last.rows.data()) last.lent = false;
}

bool ReadRecordHeader(int16_t buffer, BufHeader& header, BYTE*& singleRow) noexcept
{
    BufRecordGuard rec(Store().table, buffer);
    if (!rec) return false;
    header = rec->header;
    singleRow = rec->windowPointer;
    return true;
}

int16_t Fail(int16_t code) noexcept
{
    Store().lastRowError = code;
    return code;
}

// The row handed out: the row itself, or its private copy.
BYTE* HandOut(RowCursor* c, BYTE* row, BYTE* copy) noexcept
{
    if (!row) return nullptr;
    if (!copy) return row;
    std::memcpy(copy, row, c->rowBytes);
    return copy;
}

BYTE* TablePrivateRow(const RowCursor* c) noexcept
{
    return c->rowsInLastBlock == ROW_PRIVATE_MARK ? c->rowPointer : nullptr;
}

BYTE* BlockPrivateRow(const RowCursor* c) noexcept
{
    return c->handle ? static_cast<BYTE*>(c->handlePointer) : nullptr;
}

// Fills a table-mode cursor from row firstRow: its table is its own block
// (table) or the thread's kept one (no handle); a private cursor has its row.
void SetTableCursor(RowCursor& c, int16_t buffer, const BufHeader& h, int16_t firstRow, HGLOBAL privateRow,
                    void* privatePtr, HGLOBAL table, void* tablePtr) noexcept
{
    c.buffer = buffer;
    c.rowBytes = h.rowBytes;
    c.rowsPerBlock = h.rowsPerBlock;
    c.blockCount = h.height;
    c.rowsInLastBlock = privateRow ? ROW_PRIVATE_MARK : 0;
    c.currentBlock = firstRow;
    c.rowsLeft = WORD(privateRow);
    c.rowPointer = static_cast<BYTE*>(privatePtr);
    c.mode = ROW_TABLE;
    c.handle = table;
    c.handlePointer = tablePtr;
}

// Opens a table-mode cursor; 0 when the table cannot be had (the caller
// then goes on in block mode), 1, or an error. A private cursor's row may
// come made (privateRow, privatePtr); it is the cursor's or freed.
int16_t BeginTable(int16_t buffer, int16_t firstRow, bool isPrivate, const BufHeader& h, RowCursor* c,
                   HGLOBAL privateRow = HGLOBAL{}, void* privatePtr = nullptr) noexcept
{
    if (isPrivate && !privateRow) {
        privateRow = AllocLocked(size_t(h.rowBytes) + PRIVATE_TABLE_SLACK, &privatePtr);
        if (!privateRow) return ERR_NO_MEMORY;
    }
    void* tablePtr = nullptr;
    const HGLOBAL table = AllocLocked(size_t(h.height) * sizeof(BYTE*) + TABLE_SLACK, &tablePtr, false);
    if (!table) {
        FreeLocked(privateRow);
        return 0;
    }
    if (!FillRowTable(buffer, static_cast<BYTE**>(tablePtr))) {
        FreeLocked(table);
        FreeLocked(privateRow);
        return ERR_NO_MEMORY;
    }
    SetTableCursor(*c, buffer, h, firstRow, privateRow, privatePtr, table, tablePtr);
    return 1;
}

}  // namespace

int16_t RowLastError() noexcept { return Store().lastRowError; }

void RowSetScanOverride(BYTE* row) noexcept { Store().scanOverrideRow = row; }

int16_t RowBegin(int16_t buffer, int16_t firstRow, int16_t mode, RowCursor* cursor) noexcept
{
    StoreState& s = Store();
    s.lastRowError = 0;
    if (!cursor) return Fail(ERR_INVALID_PARAMETER);
    *cursor = RowCursor{};
    if (!s.table) return Fail(ERR_NOT_INITIALISED);
    if (buffer <= 0) return Fail(ERR_INVALID_PARAMETER);
    BufHeader h;
    BYTE* singleRow = nullptr;
    RowCursor& c = *cursor;
    bool tableMode = false, lent = false;
    BYTE** table = nullptr;
    {
        // The header and, for a table cursor, the kept table under one lock.
        BufRecordGuard rec(s.table, buffer);
        if (!rec) return Fail(ERR_INVALID_PARAMETER);
        h = rec->header;
        singleRow = rec->windowPointer;
        if (firstRow < 0) firstRow = 0;
        if (WORD(firstRow) >= h.height) return Fail(ERR_INVALID_PARAMETER);
        tableMode = h.storageKind == STORAGE_MEMORY && h.height < ROW_TABLE_LIMIT && h.blockCount != 0 &&
                    h.rowsPerBlock != 0;
        if (tableMode && mode != ROW_PRIVATE) {
            const int16_t r = LendRowTable(*rec.Get(), &table);
            if (r < 0) return Fail(r);
            lent = r == 1;
        }
    }
    void* privatePtr = nullptr;
    HGLOBAL privateRow{};
    if (tableMode && mode == ROW_PRIVATE) {
        // The private row first, as for a table of the cursor's own; then
        // the kept table under a second lock.
        privateRow = AllocLocked(size_t(h.rowBytes) + PRIVATE_TABLE_SLACK, &privatePtr);
        if (!privateRow) return Fail(ERR_NO_MEMORY);
        BufRecordGuard rec(s.table, buffer);
        const int16_t r = rec ? LendRowTable(*rec.Get(), &table) : int16_t(ERR_INVALID_PARAMETER);
        if (r < 0) {
            FreeLocked(privateRow);
            return Fail(r);
        }
        lent = r == 1;
    }
    if (lent) {
        SetTableCursor(c, buffer, h, firstRow, privateRow, privatePtr, HGLOBAL{}, table);
        return 1;
    }

    c.buffer = buffer;
    c.rowBytes = h.rowBytes;
    if (IsOneRow(h.storageKind)) {
        c.rowPointer = singleRow;
        c.mode = int16_t(h.storageKind);
        c.currentBlock = firstRow;
        c.rowsLeft = h.height;
        return 1;
    }
    if (h.blockCount == 0 || h.rowsPerBlock == 0) return Fail(ERR_INVALID_PARAMETER);
    c.blockCount = h.blockCount;
    c.rowsPerBlock = h.rowsPerBlock;
    c.rowsInLastBlock = h.rowsInLastBlock;
    const bool isPrivate = mode == ROW_PRIVATE;

    if (h.storageKind == STORAGE_MEMORY && h.height < ROW_TABLE_LIMIT) {
        const int16_t r = BeginTable(buffer, firstRow, isPrivate, h, &c, privateRow, privatePtr);
        if (r < 0) {
            *cursor = RowCursor{};
            return Fail(r);
        }
        if (r == 1) return 1;
        c.blockCount = h.blockCount;
        c.rowsInLastBlock = h.rowsInLastBlock;
    }

    // Block mode.
    const int16_t lockMode = isPrivate ? int16_t(ROW_READ) : mode;
    if (isPrivate) {
        c.handle = AllocLocked(size_t(h.rowBytes) + PRIVATE_BLOCK_SLACK, &c.handlePointer);
        if (!c.handle) {
            *cursor = RowCursor{};
            return Fail(ERR_NO_MEMORY);
        }
    }
    const int16_t block = int16_t(firstRow / h.rowsPerBlock);
    const WORD d = WORD(firstRow % h.rowsPerBlock);
    MemUserAdd(buffer);
    const BlockPtr p = StoreLockBlock(buffer, block, lockMode, true);
    if (!p) {
        MemUserRemove(buffer);
        FreeLocked(c.handle);
        *cursor = RowCursor{};
        return Fail(p.error);
    }
    c.mode = lockMode;
    c.currentBlock = block;
    c.rowsLeft = WORD(CursorRowsIn(c, block) - d);
    c.rowPointer = p.ptr + size_t(d) * h.rowBytes;
    return 1;
}

BYTE* RowNext(RowCursor* c) noexcept
{
    if (!c || c->buffer <= 0) return nullptr;
    switch (c->mode) {
    case STORAGE_WHITE_ROW:
        if (c->currentBlock < 0 || WORD(c->currentBlock) >= c->rowsLeft) return nullptr;
        ++c->currentBlock;
        return c->rowPointer;
    case STORAGE_SCAN_ROW:
        return Store().scanOverrideRow ? Store().scanOverrideRow : c->rowPointer;
    case ROW_TABLE: {
        if (c->currentBlock < 0 || WORD(c->currentBlock) >= c->blockCount) return nullptr;
        BYTE* row = static_cast<BYTE**>(c->handlePointer)[c->currentBlock++];
        return HandOut(c, row, TablePrivateRow(c));
    }
    default:
        break;
    }
    if (c->rowsLeft == 0) {
        const int16_t next = int16_t(c->currentBlock + 1);
        if (WORD(next) >= c->blockCount) return nullptr;
        // The previous block stays locked: a swap file writes it back here.
        const BlockPtr p = StoreLockBlock(c->buffer, next, c->mode, true);
        if (!p) return nullptr;
        c->currentBlock = next;
        c->rowPointer = p.ptr;
        c->rowsLeft = CursorRowsIn(*c, next);
    }
    BYTE* row = c->rowPointer;
    c->rowPointer += c->rowBytes;
    --c->rowsLeft;
    return HandOut(c, row, BlockPrivateRow(c));
}

BYTE* RowPrev(RowCursor* c) noexcept
{
    if (!c || c->buffer <= 0) return nullptr;
    switch (c->mode) {
    case STORAGE_WHITE_ROW:
        if (c->currentBlock < 0) return nullptr;
        --c->currentBlock;
        return c->rowPointer;
    case STORAGE_SCAN_ROW:
        return Store().scanOverrideRow ? Store().scanOverrideRow : c->rowPointer;
    case ROW_TABLE: {
        if (c->currentBlock < 0 || WORD(c->currentBlock) >= c->blockCount) return nullptr;
        BYTE* row = static_cast<BYTE**>(c->handlePointer)[c->currentBlock--];
        return HandOut(c, row, TablePrivateRow(c));
    }
    default:
        break;
    }
    WORD rowsIn = CursorRowsIn(*c, c->currentBlock);
    if (c->rowsLeft > rowsIn) {
        // The walk left the current block at its top: its predecessor comes in
        // at its last row.
        if (c->currentBlock == 0) return nullptr;
        const int16_t prev = int16_t(c->currentBlock - 1);
        const BlockPtr p = StoreLockBlock(c->buffer, prev, c->mode, true);
        if (!p) return nullptr;
        rowsIn = CursorRowsIn(*c, prev);
        c->currentBlock = prev;
        c->rowPointer = p.ptr + size_t(rowsIn - 1) * c->rowBytes;
        c->rowsLeft = 1;
    }
    BYTE* row = c->rowPointer;
    if (c->rowsLeft == rowsIn)
        c->rowsLeft = WORD(rowsIn + 1);   // at the block's first row: the next call steps back a block
    else {
        c->rowPointer -= c->rowBytes;
        ++c->rowsLeft;
    }
    return HandOut(c, row, BlockPrivateRow(c));
}

BYTE* RowSeek(RowCursor* c, int16_t row) noexcept
{
    if (!c || c->buffer <= 0) return nullptr;
    switch (c->mode) {
    case STORAGE_WHITE_ROW:
        return c->rowPointer;
    case STORAGE_SCAN_ROW:
        return Store().scanOverrideRow ? Store().scanOverrideRow : c->rowPointer;
    case ROW_TABLE:
        if (row < 0 || WORD(row) >= c->blockCount) return nullptr;
        return HandOut(c, static_cast<BYTE**>(c->handlePointer)[row], TablePrivateRow(c));
    default:
        break;
    }
    if (row < 0 || c->rowsPerBlock == 0) return nullptr;
    const int16_t block = int16_t(row / c->rowsPerBlock);
    const WORD d = WORD(row % c->rowsPerBlock);
    if (WORD(block) >= c->blockCount || d >= CursorRowsIn(*c, block)) return nullptr;
    // The current block's base, from where the walk stands in it (a backward
    // walk that left the block's top still points at its first row).
    const WORD rowsIn = CursorRowsIn(*c, c->currentBlock);
    const long index = c->rowsLeft > rowsIn ? 0 : long(rowsIn) - long(c->rowsLeft);
    BYTE* base = c->rowPointer - index * long(c->rowBytes);
    if (block != c->currentBlock) {
        const BlockPtr p = StoreLockBlock(c->buffer, block, c->mode, true);
        if (!p) return nullptr;
        base = p.ptr;
        c->currentBlock = block;
    }
    c->rowPointer = base + size_t(d) * c->rowBytes;
    c->rowsLeft = WORD(CursorRowsIn(*c, block) - d);
    return HandOut(c, c->rowPointer, BlockPrivateRow(c));
}

BYTE** RowGetTable(int16_t buffer, const RowCursor* c) noexcept
{
    if (!c || c->mode != ROW_TABLE || c->buffer != buffer || buffer <= 0) return nullptr;
    // The caller may write the kept table it is handed: it is rebuilt for the next cursor.
    if (!c->handle) LastFilled().valid = false;
    return static_cast<BYTE**>(c->handlePointer);
}

int16_t RowEnd(RowCursor* c) noexcept
{
    if (!c || c->buffer <= 0) return 1;
    int16_t result = 1;
    if (c->mode == STORAGE_WHITE_ROW || c->mode == STORAGE_SCAN_ROW) {
        // A one-row buffer has nothing locked for its cursors.
    } else if (c->mode == ROW_TABLE) {
        if (c->rowsInLastBlock == ROW_PRIVATE_MARK) FreeLocked(HGLOBAL(c->rowsLeft));
        ReturnRowTable(c);
        MemUserRemove(c->buffer);
    } else {
        FreeLocked(c->handle);
        result = StoreUnlockBlock(c->buffer, true);
        MemUserRemove(c->buffer);
    }
    *c = RowCursor{};
    return result;
}

// ---------------------------------------------------------------------------
// Row windows

namespace {

WORD WindowRowsIn(const RowWindow& w, WORD block) noexcept
{
    return RowsIn(block, w.blockCount, w.rowsPerBlock, w.rowsInLastBlock);
}

// Copies block k of the buffer into scratch slot i; false on a lock failure.
int16_t LoadScratchBlock(RowWindow& w, WORD block, WORD slot) noexcept
{
    const BlockPtr p = StoreLockBlock(w.buffer, int16_t(block), ROW_READ, true);
    if (!p) return p.error;
    BYTE* scratch = static_cast<BYTE*>(w.handlePointer);
    std::memcpy(scratch + size_t(slot) * w.bytesPerBlock, p.ptr, size_t(WindowRowsIn(w, block)) * w.rowBytes);
    return 1;
}

}  // namespace

int16_t RowWindowBegin(int16_t buffer, int16_t firstRow, int16_t n, int16_t /*mode*/,
                       RowWindow* window) noexcept
{
    if (!window) return ERR_INVALID_PARAMETER;
    *window = RowWindow{};
    if (!Store().table) return ERR_NOT_INITIALISED;
    BufHeader h;
    BYTE* singleRow = nullptr;
    if (buffer <= 0 || n < 1 || !ReadRecordHeader(buffer, h, singleRow)) return ERR_INVALID_PARAMETER;
    if (firstRow < 0) firstRow = 0;
    if (uint32_t(firstRow) + uint32_t(n) > h.height) return ERR_INVALID_PARAMETER;
    // A one-row buffer has no blocks to slide over.
    if (IsOneRow(h.storageKind) || h.rowsPerBlock == 0) return ERR_INVALID_PARAMETER;

    RowWindow& w = *window;
    w.buffer = buffer;
    w.rowBytes = h.rowBytes;
    w.rowsPerBlock = h.rowsPerBlock;
    w.rowsInLastBlock = h.rowsInLastBlock;
    w.blockSize = h.blockSize;
    w.bytesPerBlock = h.bytesPerBlock;
    w.n = WORD(n);

    if (h.storageKind == STORAGE_MEMORY && h.height < ROW_TABLE_LIMIT) {
        w.handle = AllocLocked(size_t(h.height) * sizeof(BYTE*) + TABLE_SLACK, &w.handlePointer, false);
        if (w.handle) {
            if (!FillRowTable(buffer, static_cast<BYTE**>(w.handlePointer))) {
                FreeLocked(w.handle);
                *window = RowWindow{};
                return ERR_NO_MEMORY;
            }
            w.blockCount = h.height;
            w.currentBlock = firstRow;
            w.mode = ROW_TABLE;
            return 1;
        }
    }

    // Block mode: consecutive blocks copied into a scratch area so that the
    // window's rows are always contiguous at row stride. Two blocks serve a
    // window of up to rows-per-block + 1 rows; taller windows take more.
    w.blockCount = h.blockCount;
    const WORD d = WORD(firstRow % h.rowsPerBlock);
    w.scratchBlocks = WORD(std::max<uint32_t>(2, (uint32_t(h.rowsPerBlock) - 1 + n + h.rowsPerBlock - 1) / h.rowsPerBlock));
    w.handle = AllocLocked(size_t(w.scratchBlocks) * h.blockSize + TABLE_SLACK, &w.handlePointer);
    if (!w.handle) {
        *window = RowWindow{};
        return ERR_NO_MEMORY;
    }
    MemUserAdd(buffer);
    w.currentBlock = int16_t(firstRow / h.rowsPerBlock);
    w.mode = ROW_READ;
    w.rowsSecond = 0;
    for (WORD i = 0; i < w.scratchBlocks; ++i) {
        const WORD block = WORD(w.currentBlock + i);
        if (block >= h.blockCount) break;
        const int16_t r = LoadScratchBlock(w, block, i);
        if (r != 1) {
            RowWindowEnd(&w);
            return r;
        }
        if (i > 0) w.rowsSecond = WORD(w.rowsSecond + WindowRowsIn(w, block));
    }
    w.rowsLeftFirst = WORD(WindowRowsIn(w, WORD(w.currentBlock)) - d);
    w.firstRow = static_cast<BYTE*>(w.handlePointer) + size_t(d) * h.rowBytes;
    return 1;
}

int16_t RowWindowNext(RowWindow* w, BYTE** rows) noexcept
{
    if (!w || w->buffer <= 0 || !rows) return 0;
    if (w->mode == ROW_TABLE) {
        if (uint32_t(w->currentBlock) + w->n > w->blockCount) return 0;
        BYTE** table = static_cast<BYTE**>(w->handlePointer);
        for (WORD i = 0; i < w->n; ++i) rows[i] = table[w->currentBlock + i];
        ++w->currentBlock;
        return 1;
    }
    if (w->rowsLeftFirst == 0 && w->rowsSecond > 0) {
        // The window's first row has left the first scratch block: slide one block.
        BYTE* scratch = static_cast<BYTE*>(w->handlePointer);
        std::memmove(scratch, scratch + w->bytesPerBlock, size_t(w->scratchBlocks - 1) * w->bytesPerBlock);
        ++w->currentBlock;
        w->firstRow -= w->bytesPerBlock;
        w->rowsLeftFirst = WindowRowsIn(*w, WORD(w->currentBlock));
        w->rowsSecond = WORD(w->rowsSecond - w->rowsLeftFirst);
        const WORD next = WORD(w->currentBlock + w->scratchBlocks - 1);
        if (next < w->blockCount) {
            if (LoadScratchBlock(*w, next, WORD(w->scratchBlocks - 1)) != 1) return 0;
            w->rowsSecond = WORD(w->rowsSecond + WindowRowsIn(*w, next));
        }
    }
    if (uint32_t(w->rowsLeftFirst) + w->rowsSecond < w->n) return 0;
    for (WORD i = 0; i < w->n; ++i) rows[i] = w->firstRow + size_t(i) * w->rowBytes;
    w->firstRow += w->rowBytes;
    --w->rowsLeftFirst;
    return 1;
}

int16_t RowWindowEnd(RowWindow* w) noexcept
{
    if (!w || w->buffer <= 0) return 1;
    int16_t result = 1;
    FreeLocked(w->handle);
    if (w->mode != ROW_TABLE) result = StoreUnlockBlock(w->buffer, true);
    MemUserRemove(w->buffer);
    *w = RowWindow{};
    return result;
}

}  // namespace fotrel
