// The image buffer store: creating and freeing buffers, choosing where their
// blocks live, making blocks resident, header access and adopted records.
#include <algorithm>
#include <cstring>

#include "store.h"
#include "dos/dos.h"
#include "kernel/system_info.h"
#include "kernel/task_hooks.h"
#include "store_internal.h"

namespace fotrel {

namespace {

constexpr DWORD FREE_SPACE_RESERVE = 8 * 65536;        // memory left over after a buffer
constexpr DWORD DPMI_RESERVE = 19 * 65536 + 12816;     // 1,258,000 bytes
constexpr DWORD VERY_LARGE_BYTES = 16000000;
// AllocateChunks gives up rather than try chunks smaller than this.
constexpr DWORD MIN_CHUNK_BYTES = 256 * 1024;

// Each thread has its own store and its own shell port, so a buffer index means something only on
// the thread that created it.
thread_local StoreState store{};
thread_local StoreShellPort shellPort{};

void StoreReset() noexcept
{
    // Both objects are just replaced by fresh values. No buffer is released here, unlike in
    // BufStoreFree.
    store = StoreState{};
    shellPort = StoreShellPort{};
}
const DesktopResetHookRegistration resetStore(StoreReset, HOOK_ORDER_MEMORY - 1);

constexpr size_t LOOP_WAIT_LIMIT = 128;  // loops over more rows and bytes than this show the wait cursor

// The table alone tells whether the store is ready, so BufStoreInit assigns it only after slot 0
// has been taken.
bool Initialised() noexcept { return store.table != HandleTable{}; }

// The buffer's public header, or false when the index names no record.
bool ReadHeader(int16_t buffer, BufHeader& header) noexcept
{
    if (buffer <= 0) return false;
    // The guard covers only the copy. Callers work on a snapshot and may then call functions that
    // use the table themselves.
    BufRecordGuard rec(store.table, buffer);
    if (!rec) return false;
    header = rec->header;
    return true;
}

// Allocates the chunks of a memory buffer, lowering the chunk size while
// chunks cannot be had. True with storage kind 2.
bool AllocateChunks(ImageBuffer& b, uint64_t total) noexcept
{
    const DWORD blockSize = b.header.blockSize;
    // From 63 blocks of 16384 the first chunk size is 1,032,192 bytes. Each failed round takes off
    // two blocks, so the last size tried is 17 blocks or 278,528 bytes; 15 blocks would fall below
    // the minimum.
    while (DWORD(b.blocksPerChunk) * blockSize >= MIN_CHUNK_BYTES) {
        const uint64_t chunkBytes = uint64_t(b.blocksPerChunk) * blockSize;
        const uint64_t count = (total + chunkBytes - 1) / chunkBytes;
        // Smaller chunks would need still more handles, so there is no use in trying further
        // sizes.
        if (count > BUF_MAX_CHUNKS) return false;
        std::fill(std::begin(b.chunkHandles), std::end(b.chunkHandles), HGLOBAL{});
        std::fill(std::begin(b.chunkPointers), std::end(b.chunkPointers), nullptr);
        bool all = true;
        for (uint64_t i = 0; i < count && all; ++i) {
            // The last chunk takes only the rest. A total of 2,623,056 bytes in chunks of
            // 1,032,192 gives a count of 3 and a last chunk of 558,672.
            const uint64_t bytes = i + 1 < count ? chunkBytes : total - chunkBytes * (count - 1);
            b.chunkHandles[i] = GlobalAlloc(GMEM_MOVEABLE, DWORD(bytes));
            all = b.chunkHandles[i] != HGLOBAL{};
        }
        // Having all the handles is not enough: CheckMemory must also pass while they are held, or
        // the round counts as failed.
        if (all && CheckMemory(0)) {
            b.chunkCount = WORD(count);
            b.header.storageKind = STORAGE_MEMORY;
            return true;
        }
        // The whole round is given back before a smaller size is tried, and the handles are
        // cleared so that the record names no freed block.
        for (HGLOBAL& h : b.chunkHandles) {
            if (h) GlobalFree(h);
            h = HGLOBAL{};
        }
        // Keeps the subtraction below from bringing the WORD to 0 or wrapping it round.
        if (b.blocksPerChunk <= 2) return false;
        b.blocksPerChunk = WORD(b.blocksPerChunk - 2);
    }
    return false;
}

// The two failures are kept apart because TryMemory goes on to chunks only after AllocFailed. A
// failed memory test rules out chunks as well.
enum class SingleResult { Done, AllocFailed, CheckFailed };

// One global block for the whole buffer, with the memory test before and after.
SingleResult AllocateSingle(ImageBuffer& b, uint64_t total) noexcept
{
    if (!CheckMemory(0)) return SingleResult::CheckFailed;
    if (total > 0xFFFFFFFFull) return SingleResult::AllocFailed;
    const HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, DWORD(total));
    if (!h) return SingleResult::AllocFailed;
    if (!CheckMemory(0)) {
        GlobalFree(h);
        return SingleResult::CheckFailed;
    }
    // A chunkCount of 0 marks the single-block form, whose handle sits in storageHandle.
    // MemoryMatches tells the two forms apart in the same way.
    b.chunkCount = 0;
    b.storageHandle = int16_t(WORD(h));
    b.header.storageKind = STORAGE_MEMORY;
    return SingleResult::Done;
}

// Reads the DPMI free-memory figures into the facts.
void ReadDpmiFacts(StorageFacts& facts) noexcept
{
    // If the figures cannot be had, dpmiAvailable stays false and BufPlanStorage skips its DPMI
    // test.
    if (!DpmiFreeMemory(store.dpmiInfo)) return;
    DWORD lockable;
    // DPMI puts the largest number of lockable pages at offset 8; 0xFFFFFFFF means that the host
    // does not supply the field.
    std::memcpy(&lockable, store.dpmiInfo + 8, 4);
    if (lockable == 0xFFFFFFFF) return;
    store.dpmiPageSize = DpmiPageSize();
    facts.dpmiAvailable = true;
    // The product is taken in 64 bits, as pages times page size can pass a DWORD. For example,
    // 2048 pages of 4096 bytes are 8,388,608 bytes.
    facts.dpmiLockableBytes = uint64_t(lockable) * store.dpmiPageSize;
}

// A swap file for the buffer through a new 32 KB window.
int16_t TryDisk(ImageBuffer& b, bool dialog) noexcept
{
    // The window comes before the file, so a shortage of memory here leaves no file behind.
    const HGLOBAL window = GlobalAlloc(GMEM_MOVEABLE, SWAP_WINDOW_BYTES);
    if (!window) return ERR_NO_MEMORY;
    // The dialog setting is changed for this one file creation and then put back, so later
    // creations see the earlier value.
    const bool allowed = store.swapDialogAllowed;
    store.swapDialogAllowed = dialog;
    const int16_t r = BufCreateSwapFile(b.swapPath, SwapFileBytes(b.header));
    store.swapDialogAllowed = allowed;
    if (r != 1) {
        GlobalFree(window);
        b.swapPath[0] = 0;
        // Negative codes are passed on as they are; other results that are not 1 become
        // ERR_NO_DISK_SPACE.
        return r < 0 ? r : int16_t(ERR_NO_DISK_SPACE);
    }
    return SwapSetUp(b, window);
}

// The memory step: one block, else chunks; true with storage kind 2.
bool TryMemory(ImageBuffer& b, const StorageFacts& facts, uint64_t total) noexcept
{
    // The reserve must stay free on top of the buffer: a total of 2,623,056 bytes needs more than
    // 3,147,344 bytes of free space.
    const bool roomy = uint64_t(facts.freeSpace) > total + FREE_SPACE_RESERVE;
    if (!roomy) return false;
    if (total < VERY_LARGE_BYTES) {
        const SingleResult single = AllocateSingle(b, total);
        if (single == SingleResult::Done) return true;
        return single == SingleResult::AllocFailed && AllocateChunks(b, total);
    }
    if (!facts.enhanced || facts.realMode || facts.standard) return false;
    // Starts with chunks of 10 MB: 10240 / 16 gives 640 blocks of 16 KB, or 320 blocks when they
    // are 32 KB. AllocateChunks lowers the number from there.
    b.blocksPerChunk = WORD(10240 / (b.header.blockSize / 1024));
    return AllocateChunks(b, total);
}

// Places a new buffer's blocks: expanded memory, global memory (one block or
// chunks) or a swap file, falling back as the facts allow.
int16_t BufChooseStorage(ImageBuffer& b, WORD request) noexcept
{
    const uint64_t total = BufTotalBytes(b.header);
    StorageFacts facts{};
    facts.request = request;
    facts.blockCount = b.header.blockCount;
    facts.blockSize = b.header.blockSize;
    facts.bytesPerBlock = b.header.bytesPerBlock;
    // A total beyond 32 bits is clamped instead of cut off, so it still compares as very large in
    // BufPlanStorage.
    facts.total = DWORD(std::min<uint64_t>(total, 0xFFFFFFFF));
    facts.emsFrame = store.emsFrameSegment != 0;
    facts.shareMarkValue = store.shareMarkValue;
    facts.enhanced = (store.winFlags & WF_ENHANCED) != 0;
    facts.standard = (store.winFlags & WF_STANDARD) != 0;
    facts.realMode = store.realMode;
    // The probes are skipped where BufPlanStorage decides without them: for a single block and for
    // a swap file request.
    const bool multiBlock = facts.blockCount > 1 && request != 1;
    if (multiBlock && facts.emsFrame && facts.shareMarkValue != SHARE_MARK) facts.emsFreePages = EmsFreePages();
    if (multiBlock && facts.enhanced) ReadDpmiFacts(facts);
    facts.freeSpace = GetFreeSpace(0);

    switch (BufPlanStorage(facts)) {
    case StoragePlan::SingleBlock:
        return AllocateSingle(b, total) == SingleResult::Done ? 1 : ERR_NO_MEMORY;
    case StoragePlan::Ems: {
        const WORD handle = EmsAllocate(b.header.blockCount);
        // The free page count was only a forecast. When the allocation itself fails, a swap file
        // takes its place.
        if (!handle) return TryDisk(b, true);
        b.storageHandle = int16_t(handle);
        b.header.storageKind = STORAGE_EMS;
        return 1;
    }
    case StoragePlan::SilentSwapThenMemory:
        // The first try at a swap file runs with the dialog off. If it fails, memory is tried
        // after all, and only the last TryDisk below allows the dialog.
        if (TryDisk(b, false) == 1) return 1;
        break;
    case StoragePlan::Memory:
    case StoragePlan::VeryLargeChunks:
        break;
    case StoragePlan::Disk:
        return TryDisk(b, true);
    case StoragePlan::Fail:
        return ERR_NO_MEMORY;
    }
    if (TryMemory(b, facts, total)) return 1;
    // Only a request of 0 leaves the choice to the store. A caller that asked for memory gets the
    // error instead of a swap file.
    if (request != 0) return ERR_NO_MEMORY;
    return TryDisk(b, true);
}

}  // namespace

StoreState& Store() noexcept { return store; }
StoreShellPort& StorePort() noexcept
{
    return shellPort;
}

StoreWaitCursor::StoreWaitCursor(bool show) noexcept
{
    // If nothing is shown, shown_ stays false and the destructor does not restore a cursor that
    // was never replaced.
    if (!show || !shellPort.waitBegin) return;
    previous_ = shellPort.waitBegin();
    shown_ = true;
}

StoreWaitCursor::~StoreWaitCursor()
{
    if (shown_ && shellPort.waitEnd) shellPort.waitEnd(previous_);
}

bool StoreWaitCursor::BigLoop(size_t rows, size_t bytesPerRow) noexcept
{
    // Both figures must be above 128, so 1000 rows of 100 bytes show no wait cursor. Longer loops
    // also leave the cursor alone while the port reports a paint stroke.
    if (rows <= LOOP_WAIT_LIMIT || bytesPerRow <= LOOP_WAIT_LIMIT) return false;
    return !(shellPort.paintStroke && shellPort.paintStroke());
}

void StoreStatusMessage(WORD stringId) noexcept
{
    if (shellPort.statusMessage) shellPort.statusMessage(stringId);
}

void StoreBeep() noexcept
{
    if (shellPort.beep) shellPort.beep();
}

int16_t StoreWorkDirDialog() noexcept
{
    return shellPort.workDirDialog ? shellPort.workDirDialog() : int16_t(0);
}

void StoreShowError(int16_t code) noexcept
{
    if (shellPort.showError) shellPort.showError(code);
}

// ---------------------------------------------------------------------------
// Geometry

uint64_t BufTotalBytes(const BufHeader& h) noexcept
{
    if (h.blockCount == 0) return 0;
    // The last block is counted with one row more than it holds. For 160 blocks of 16384 bytes
    // with 5 rows of 3000 in the last, 159 * 16384 + 6 * 3000 gives 2,623,056.
    return uint64_t(h.blockCount - 1) * h.blockSize + uint64_t(h.rowsInLastBlock + 1) * h.rowBytes;
}

int16_t BufComputeGeometry(int16_t bitsPerPixel, int16_t width, int16_t height, int16_t planes,
                           int16_t rowAlignment, BufHeader& h, WORD& blocksPerChunk) noexcept
{
    // Values below 1 are raised to 1, which keeps the divisors below from being zero.
    // GeometryMatches relies on this to spot such values in a record.
    const WORD bits = WORD(std::max<int16_t>(bitsPerPixel, 1));
    const WORD w = WORD(std::max<int16_t>(width, 1));
    const WORD rows = WORD(std::max<int16_t>(height, 1));
    const WORD p = WORD(std::max<int16_t>(planes, 1));
    // Bits are rounded up to whole bytes first and to the alignment second: 10 pixels of 1 bit
    // take 2 bytes, or 4 with alignment 4.
    uint64_t planeRow = (uint64_t(bits) * w + 7) / 8;
    if (rowAlignment == 2) planeRow = (planeRow + 1) & ~uint64_t(1);
    if (rowAlignment == 4) planeRow = (planeRow + 3) & ~uint64_t(3);
    WORD blockSize = 16384;
    blocksPerChunk = 63;
    // Rows longer than 16384 bytes need the larger block. The chunk then holds about half as many
    // blocks, so that its size stays near 1 MB.
    if (planeRow > 16384) {
        blockSize = 32768;
        blocksPerChunk = 31;
    }
    if (planeRow > 32000) return ERR_WIDTH_TOO_LARGE;
    if (rows > 32000) return ERR_HEIGHT_TOO_LARGE;
    const uint64_t rowBytes = planeRow * p;
    // Planes that together pass a block have no layout: rows per block would be 0.
    if (rowBytes > blockSize) return ERR_WIDTH_TOO_LARGE;
    h = BufHeader{};
    h.bitsPerPixel = bits;
    h.width = w;
    h.height = rows;
    h.planes = p;
    h.rowAlignment = WORD(rowAlignment);
    h.blockSize = blockSize;
    h.rowBytes = WORD(rowBytes);
    // A block holds whole rows, so its tail may go unused. At 24 bits, 1000 pixels make rows of
    // 3000 bytes: 5 rows or 15000 bytes per block of 16384, and 160 blocks for 800 rows.
    h.rowsPerBlock = WORD(blockSize / h.rowBytes);
    h.bytesPerBlock = WORD(h.rowsPerBlock * h.rowBytes);
    h.blockCount = WORD((rows + h.rowsPerBlock - 1) / h.rowsPerBlock);
    // Since blockCount is rounded up, this lies between 1 and rowsPerBlock; a height that divides
    // evenly gives a full last block, not 0.
    h.rowsInLastBlock = WORD(rows - (h.blockCount - 1) * h.rowsPerBlock);
    return 1;
}

void BufRecutForDisk(BufHeader& h, WORD& blocksPerChunk) noexcept
{
    // Blocks of at most 16 KB are cut anew to fill the 32 KB swap window. Rows of 3000 bytes go
    // from 5 to 10 per block, so the 160 blocks of an 800-row image become 80.
    if (h.bytesPerBlock <= 16384) {
        h.rowsPerBlock = WORD(32768 / h.rowBytes);
        h.bytesPerBlock = WORD(h.rowsPerBlock * h.rowBytes);
        h.blockCount = WORD((h.height + h.rowsPerBlock - 1) / h.rowsPerBlock);
        h.rowsInLastBlock = WORD(h.height - (h.blockCount - 1) * h.rowsPerBlock);
        blocksPerChunk = 31;
    }
    // The unused tail is dropped from the block size, which becomes 30000 instead of 32768 for
    // rows of 3000 bytes.
    h.blockSize = h.bytesPerBlock;
}

// Only decides; BufChooseStorage allocates and handles what fails. The order of the tests matters:
// a buffer of one block gets a memory block whatever the request, and a usable expanded memory
// frame settles the matter before DPMI and free space are considered.
StoragePlan BufPlanStorage(const StorageFacts& f) noexcept
{
    if (f.blockCount <= 1) return StoragePlan::SingleBlock;
    if (f.request == 1) return StoragePlan::Disk;
    if (f.emsFrame && f.shareMarkValue != SHARE_MARK) {
        if (f.bytesPerBlock > 16384 || f.emsFreePages < f.blockCount) return StoragePlan::Disk;
        return StoragePlan::Ems;
    }
    // Too little lockable memory counts as a shortage even when the free space looks ample. A
    // memory request then fails, while an open one tries a swap file first.
    if (f.enhanced && f.dpmiAvailable && f.dpmiLockableBytes < uint64_t(f.total) + DPMI_RESERVE)
        return f.request == 2 ? StoragePlan::Fail : StoragePlan::SilentSwapThenMemory;
    const bool roomy = uint64_t(f.freeSpace) > uint64_t(f.total) + FREE_SPACE_RESERVE;
    if (f.total < VERY_LARGE_BYTES) {
        if (roomy) return StoragePlan::Memory;
    } else if (f.enhanced && !f.realMode && !f.standard && roomy) {
        return StoragePlan::VeryLargeChunks;
    }
    // A swap file request has returned above, so a nonzero request here is one for memory, and it
    // must not end up on disk.
    return f.request != 0 ? StoragePlan::Fail : StoragePlan::Disk;
}

// ---------------------------------------------------------------------------
// Initialisation

int16_t BufStoreInit() noexcept
{
    // A repeated call keeps the existing store and its buffers.
    if (Initialised()) return 1;
    HandleTable table = TableCreate(BUFFER_TABLE.id, BUFFER_TABLE.recordSize, BUFFER_TABLE.slots);
    if (!table) return ERR_INITIALISATION;
    // The first slot must be 0. It is taken here and not given to a buffer, so buffer indexes
    // start at 1 and other functions can treat 0 or less as no buffer.
    if (TableAlloc(&table) != 0) {
        TableDestroy(table);
        return ERR_INITIALISATION;
    }
    store = StoreState{};
    store.table = table;
    store.swapDialogAllowed = true;
    store.swapNameCounter = 1;
    store.winFlags = GetWinFlags();
    if (store.winFlags & WF_CPU386)
        store.paintBandBudget = 36;
    else if (store.winFlags & (WF_CPU186 | WF_CPU286))
        store.paintBandBudget = 8;
    else
        store.paintBandBudget = 48;
    for (WORD& slot : store.emsSlotInUse) slot = 0;
    // Expanded memory is looked for only in real mode. Elsewhere emsFrameSegment stays 0, which
    // switches off that branch of BufPlanStorage.
    if (!(store.winFlags & WF_PMODE)) {
        store.realMode = true;
        if (EmsDetect("EMMXXXX0")) store.emsFrameSegment = EmsPageFrame();
    }
    return 1;
}

void BufStoreFree() noexcept
{
    if (!Initialised()) return;
    // This call only counts. The indexes are collected into a list before the first BufFree,
    // because freeing changes the table that is being listed.
    const int16_t count = TableList(store.table, nullptr);
    if (count > 0) {
        const HGLOBAL list = GlobalAlloc(GMEM_MOVEABLE, DWORD(count) * sizeof(int16_t));
        {
            GlobalLockGuard lock(list);
            if (int16_t* ids = static_cast<int16_t*>(lock.Get())) {
                TableList(store.table, ids);
                for (int16_t i = 0; i < count; ++i) BufFree(ids[i]);
            }
        }
        if (list) GlobalFree(list);
        // Without memory for the list, every slot is tried in turn.
        for (int16_t slot = 1; slot < 0x7FFF && TableList(store.table, nullptr) > 0; ++slot) BufFree(slot);
    }
    // The table goes after the buffers, whose records lie in it. Clearing the store afterwards
    // makes Initialised false, so later calls return an error.
    TableDestroy(store.table);
    store = StoreState{};
}

// ---------------------------------------------------------------------------
// Creating and freeing

int16_t BufCreate(int16_t bitsPerPixel, int16_t width, int16_t height, int16_t planes,
                  int16_t rowAlignment, int16_t option) noexcept
{
    if (!Initialised()) return ERR_NOT_INITIALISED;
    // The record is built outside the table and copied in once its storage exists, so a failed
    // storage step leaves no slot to release.
    ImageBuffer b{};
    const int16_t geometry =
        BufComputeGeometry(bitsPerPixel, width, height, planes, rowAlignment, b.header, b.blocksPerChunk);
    if (geometry != 1) return geometry;
    // Block number 0 is a real one, so -1 stands for none here.
    b.emsSlot = -1;
    b.residentBlock = -1;
    b.storageHandle = -1;
    // Negative options only steer the choice of storage and are recorded as 0.
    b.header.option = WORD(std::max<int16_t>(option, 0));
    // BufMoveStorage leaves buffers with this flag where they are. An image of 16 by 16 pixels at
    // 24 bits takes 768 bytes and gets it.
    b.smallFlag = b.header.blockCount == 1 && uint64_t(b.header.height) * b.header.rowBytes <= 1024;

    // These two kinds bypass BufChooseStorage. They own a single row of 255 bytes that stays
    // locked until BufFree, and StoreLockBlock returns it for whatever block is asked for.
    if (option == BUF_SCAN_ROW || option == BUF_WHITE_ROW) {
        const HGLOBAL row = GlobalAlloc(GMEM_MOVEABLE | GMEM_NOT_BANKED, DWORD(b.header.rowBytes) + 32);
        BYTE* p = row ? static_cast<BYTE*>(GlobalLock(row)) : nullptr;
        if (!p) {
            if (row) GlobalFree(row);
            return ERR_NO_MEMORY;
        }
        std::memset(p, 255, b.header.rowBytes);
        b.windowHandle = row;
        b.windowPointer = p;
        b.header.storageKind = option == BUF_SCAN_ROW ? STORAGE_SCAN_ROW : STORAGE_WHITE_ROW;
    } else {
        const WORD request = option == BUF_SWAP_ONLY ? 1 : option == BUF_MEMORY_ONLY ? 2 : 0;
        StoreWaitCursor wait;
        const int16_t r = BufChooseStorage(b, request);
        if (r != 1) return r;
    }

    const int16_t slot = TableAlloc(&store.table);
    BufRecordGuard rec(store.table, slot);
    if (slot < 1 || !rec) {
        // Give back what the storage step made.
        ImageBuffer& orphan = b;
        if (orphan.header.storageKind == STORAGE_SWAP) SwapFree(orphan);
        else if (orphan.header.storageKind == STORAGE_MEMORY) MemFree(orphan);
        else if (orphan.header.storageKind == STORAGE_EMS) EmsFree(orphan);
        else if (orphan.windowHandle) {
            GlobalUnlock(orphan.windowHandle);
            GlobalFree(orphan.windowHandle);
        }
        return ERR_NO_MEMORY;
    }
    *rec.Get() = b;
    return slot;
}

int16_t BufFree(int16_t buffer) noexcept
{
    // Freeing no buffer is a success, even without a store, so callers need not test the index
    // first.
    if (buffer <= 0) return 1;
    if (!Initialised()) return ERR_NOT_INITIALISED;
    {
        // This only checks that the record exists. The guard ends before PasteInsideForget, which
        // can free the paste mask through a nested BufFree, so the record is looked up afresh
        // afterwards.
        BufRecordGuard rec(store.table, buffer);
        if (!rec) return ERR_INVALID_PARAMETER;
    }
    PasteInsideForget(buffer);
    {
        BufRecordGuard rec(store.table, buffer);
        if (!rec) return ERR_INVALID_PARAMETER;
        ImageBuffer& b = *rec.Get();
        switch (b.header.storageKind) {
        case STORAGE_SWAP:
            SwapFree(b);
            break;
        case STORAGE_SCAN_ROW:
        case STORAGE_WHITE_ROW:
            if (b.windowHandle) {
                GlobalUnlock(b.windowHandle);
                GlobalFree(b.windowHandle);
            }
            break;
        case STORAGE_MEMORY:
            MemFree(b);
            break;
        case STORAGE_EMS:
            EmsFree(b);
            break;
        default:
            break;
        }
    }
    // The slot is released last, because the calls above read the handles from its record.
    TableRelease(store.table, buffer);
    return 1;
}

// ---------------------------------------------------------------------------
// Blocks

BlockPtr StoreLockBlock(int16_t buffer, int16_t block, int16_t mode, bool fromCursor) noexcept
{
    if (!Initialised()) return {nullptr, ERR_NOT_INITIALISED};
    if (buffer <= 0) return {nullptr, ERR_INVALID_PARAMETER};
    BufRecordGuard rec(store.table, buffer);
    if (!rec) return {nullptr, ERR_INVALID_PARAMETER};
    ImageBuffer& b = *rec.Get();
    const WORD kind = b.header.storageKind;
    // One row serves as all blocks here, so the block number is not checked and the resident
    // fields stay untouched.
    if (kind == STORAGE_SCAN_ROW || kind == STORAGE_WHITE_ROW) return {b.windowPointer, 0};
    if (block < 0 || WORD(block) >= b.header.blockCount) return {nullptr, ERR_INVALID_PARAMETER};

    BlockPtr result{nullptr, ERR_INVALID_PARAMETER};
    switch (kind) {
    case STORAGE_MEMORY:
        result.ptr = MemBlockAddress(b, WORD(block));
        // Marks a lock taken through BufLockBlock. Cursors neither set nor clear it, so a cursor's
        // unlock leaves a direct caller's mark in place when MemUnlockIfUnused looks at the
        // record.
        if (result.ptr && !fromCursor) b.blockLockHeld = 1;
        break;
    case STORAGE_EMS:
        result = EmsLockBlock(b, WORD(block));
        break;
    case STORAGE_SWAP:
        result = SwapLockBlock(b, WORD(block), mode);
        break;
    default:
        break;
    }
    if (result.ptr) {
        // The record is updated only on success; a failed lock does not change these three fields
        // here.
        b.residentPointer = result.ptr;
        b.residentBlock = block;
        b.lockMode = mode;
        result.error = 0;
    }
    return result;
}

int16_t StoreUnlockBlock(int16_t buffer, bool fromCursor) noexcept
{
    if (!Initialised()) return ERR_NOT_INITIALISED;
    BufRecordGuard rec(store.table, buffer);
    if (!rec) return ERR_INVALID_PARAMETER;
    ImageBuffer& b = *rec.Get();
    int16_t result = 1;
    switch (b.header.storageKind) {
    case STORAGE_SWAP:
        // Of the three kinds only a swap file's unlock supplies a result, so callers should check
        // it to notice a failure there.
        result = SwapUnlock(b);
        break;
    case STORAGE_MEMORY:
        if (!fromCursor) b.blockLockHeld = 0;
        MemUnlockIfUnused(b);
        break;
    case STORAGE_EMS:
        EmsUnlock(b);
        break;
    default:
        break;
    }
    // The row buffers stay locked until they are freed, so their resident fields are not reset.
    if (b.header.storageKind != STORAGE_SCAN_ROW && b.header.storageKind != STORAGE_WHITE_ROW) {
        b.residentPointer = nullptr;
        b.residentBlock = -1;
    }
    return result;
}

BlockPtr BufLockBlock(int16_t buffer, int16_t block, int16_t mode) noexcept
{
    return StoreLockBlock(buffer, block, mode, false);
}

int16_t BufUnlockBlock(int16_t buffer) noexcept { return StoreUnlockBlock(buffer, false); }

// ---------------------------------------------------------------------------
// Header access

int16_t BufGetInfo(int16_t buffer, int16_t index) noexcept
{
    if (!Initialised()) return ERR_NOT_INITIALISED;
    BufHeader h;
    // The index counts header words from 0 to 13. Errors come back through the same return value
    // as the words themselves.
    if (index < 0 || index > 13 || !ReadHeader(buffer, h)) return ERR_INVALID_PARAMETER;
    WORD words[14];
    std::memcpy(words, &h, sizeof(words));
    // Header words are unsigned: 32768 comes back as its bit pattern.
    return int16_t(words[index]);
}

int16_t BufGetHeader(int16_t buffer, WORD* header) noexcept
{
    if (!Initialised()) return ERR_NOT_INITIALISED;
    BufHeader h;
    if (!header || !ReadHeader(buffer, h)) return ERR_INVALID_PARAMETER;
    std::memcpy(header, &h, sizeof(h));
    return 1;
}

int16_t BufSetModified(int16_t buffer, int16_t index, WORD value) noexcept
{
    // Only the modified word may be changed here. Another index gets the same code as a missing
    // store.
    if (!Initialised() || index != BI_MODIFIED) return ERR_NOT_INITIALISED;
    if (buffer <= 0) return ERR_INVALID_PARAMETER;
    BufRecordGuard rec(store.table, buffer);
    if (!rec) return ERR_INVALID_PARAMETER;
    rec->header.modified = value;
    return 1;
}

int16_t BufGetDims(int16_t buffer, WORD* width, WORD* height, WORD* bytesPerPixel) noexcept
{
    if (!Initialised()) return ERR_NOT_INITIALISED;
    BufHeader h;
    if (!ReadHeader(buffer, h)) return ERR_BAD_INDEX;
    if (width) *width = h.width;
    if (height) *height = h.height;
    // Counts whole bytes: 24 bits give 3, while 1 or 4 bits give 0.
    if (bytesPerPixel) *bytesPerPixel = WORD(h.bitsPerPixel >> 3);
    return 1;
}

int16_t BufClone(int16_t buffer, int16_t option) noexcept
{
    if (!Initialised()) return ERR_NOT_INITIALISED;
    BufHeader h;
    if (!ReadHeader(buffer, h)) return ERR_INVALID_PARAMETER;
    // Option -1 asks for a buffer of the same shape without the pixels; it is created with option
    // 0, and its contents are not set here.
    const bool copy = option != -1;
    const int16_t clone = BufCreate(int16_t(h.bitsPerPixel), int16_t(h.width), int16_t(h.height),
                                    int16_t(h.planes), int16_t(h.rowAlignment), copy ? option : 0);
    if (clone < 1 || !copy) return clone;
    const int16_t r = BufCopy(clone, buffer);
    if (r != 1) {
        BufFree(clone);
        return r;
    }
    return clone;
}

int16_t BufNewRecord() noexcept
{
    // Hands out a bare slot: neither a header nor storage is set up for it here.
    if (!Initialised()) return ERR_NOT_INITIALISED;
    const int16_t slot = TableAlloc(&store.table);
    return slot < 1 ? int16_t(ERR_NO_MEMORY) : slot;
}

ImageBuffer* BufLockRecord(int16_t buffer) noexcept
{
    // On success the table stays locked, so the caller must pair this with BufUnlockRecord and not
    // use the pointer after that.
    if (!Initialised() || buffer <= 0) return nullptr;
    return reinterpret_cast<ImageBuffer*>(TableLock(store.table, buffer));
}

int16_t BufUnlockRecord(int16_t /*buffer*/) noexcept
{
    // The unlock applies to the table and not to one record, which is why the index is not needed.
    if (Initialised()) TableUnlock(store.table);
    return 1;
}

int16_t BufSetShareMark(int16_t buffer, WORD value) noexcept
{
    if (buffer < 1) return ERR_BAD_INDEX;
    if (!Initialised()) return ERR_NOT_INITIALISED;
    BufRecordGuard rec(store.table, buffer);
    if (!rec) return ERR_INVALID_PARAMETER;
    // While the value is SHARE_MARK, BufMoveStorage refuses to move the buffer.
    rec->shareMark = value;
    return 1;
}

// ---------------------------------------------------------------------------
// The record as it crosses programs

namespace {

void PutWord(BYTE* p, size_t offset, WORD v) noexcept
{
    // The low byte goes first, so 0x1234 at offset 28 puts 0x34 in byte 28 and 0x12 in byte 29.
    p[offset] = LOBYTE(v);
    p[offset + 1] = HIBYTE(v);
}

WORD GetWord(const BYTE* p, size_t offset) noexcept { return WORD(p[offset] | p[offset + 1] << 8); }

// The record's geometry is what BufCreate (and, for a swap file, the re-cut)
// gives for its bits, width, height, planes and alignment.
bool GeometryMatches(const ImageBuffer& r) noexcept
{
    const BufHeader& h = r.header;
    BufHeader expect;
    WORD bpc;
    if (BufComputeGeometry(int16_t(h.bitsPerPixel), int16_t(h.width), int16_t(h.height),
                           int16_t(h.planes), int16_t(h.rowAlignment), expect, bpc) != 1)
        return false;
    // BufComputeGeometry raises values below 1 to 1, so a zero, or a width like 40000 that turns
    // negative as int16_t, differs from the record here and is refused. It copies the alignment
    // without a check, hence the separate test.
    if (h.bitsPerPixel != expect.bitsPerPixel || h.width != expect.width || h.height != expect.height ||
        h.planes != expect.planes || (h.rowAlignment != 1 && h.rowAlignment != 2 && h.rowAlignment != 4))
        return false;
    if (h.storageKind == STORAGE_SWAP) BufRecutForDisk(expect, bpc);
    return h.blockSize == expect.blockSize && h.bytesPerBlock == expect.bytesPerBlock &&
           h.blockCount == expect.blockCount && h.rowsPerBlock == expect.rowsPerBlock &&
           h.rowsInLastBlock == expect.rowsInLastBlock && h.rowBytes == expect.rowBytes;
}

// A block that a helper hands over: live, of another task (adopting frees
// it, so the editor's own blocks and the system's are refused), and large
// enough.
bool HelperBlock(HGLOBAL h, uint64_t need) noexcept
{
    // The block may be larger than needed, because GlobalAlloc can round a size up.
    if (!h || GlobalSize(h) < need) return false;
    const HTASK owner = GlobalGetOwner(h);
    return owner != HTASK{} && owner != TaskCurrent();
}

// The memory a helper hands over: distinct helper blocks large enough for the geometry.
bool MemoryMatches(const ImageBuffer& r) noexcept
{
    const uint64_t total = BufTotalBytes(r.header);
    if (r.chunkCount == 0) return HelperBlock(BufSingleBlock(r), total);
    if (r.chunkCount > BUF_MAX_CHUNKS || r.blocksPerChunk == 0) return false;
    const uint64_t chunkBytes = uint64_t(r.blocksPerChunk) * r.header.blockSize;
    // The count must be exactly what the total and the chunk size call for. GeometryMatches has to
    // run first, as it rules out a block size of 0, which would make this a division by zero.
    if ((total + chunkBytes - 1) / chunkBytes != r.chunkCount) return false;
    for (WORD i = 0; i < r.chunkCount; ++i) {
        const uint64_t need = i + 1 < r.chunkCount ? chunkBytes : total - chunkBytes * (r.chunkCount - 1);
        if (!HelperBlock(r.chunkHandles[i], need)) return false;
        // Each chunk needs a block of its own; a handle listed twice would make two parts of the
        // image share the same memory.
        for (WORD j = 0; j < i; ++j)
            if (r.chunkHandles[j] == r.chunkHandles[i]) return false;
    }
    return true;
}

}  // namespace

void BufRecordToWire(const ImageBuffer& r, BYTE* wire) noexcept
{
    // Clearing the record first makes bytes that are not written below go out as 0 instead of
    // leftover memory.
    std::memset(wire, 0, BUF_RECORD_WIRE_BYTES);
    std::memcpy(wire, &r.header, sizeof(BufHeader));
    PutWord(wire, 28, r.chunkCount);
    PutWord(wire, 30, r.smallFlag);
    PutWord(wire, 32, r.blocksPerChunk);
    PutWord(wire, 34, WORD(r.storageHandle));
    // The field at 36 holds either chunk handles or the swap path. BufRecordFromWire applies the
    // same test to tell which, so the two conditions must stay alike.
    if (r.header.storageKind == STORAGE_MEMORY && r.chunkCount > 0) {
        for (WORD i = 0; i < BUF_MAX_CHUNKS; ++i) PutWord(wire, 36 + 2 * i, r.chunkHandles[i]);
    } else {
        std::memcpy(wire + 36, r.swapPath, BUF_SWAP_PATH_BYTES);
        // The forced terminator matters to the reader, which treats a path without one as empty.
        wire[36 + BUF_SWAP_PATH_BYTES - 1] = 0;
    }
    PutWord(wire, 156, r.windowHandle);
    PutWord(wire, 162, WORD(r.lockMode));
    PutWord(wire, 164, WORD(r.emsSlot));
    PutWord(wire, 166, WORD(r.residentBlock));
    // The 32-bit position is sent as two words, the low one first.
    PutWord(wire, 168, LOWORD(r.filePosition));
    PutWord(wire, 170, HIWORD(r.filePosition));
    // Bytes 172-179 carry document data filled in by the host protocol; the
    // store's own share mark and conversion blocks never leave the editor.
}

void BufRecordFromWire(const BYTE* wire, ImageBuffer& r) noexcept
{
    // Fields that are not read below keep their defaults. The window handle, lock mode and file
    // position on the wire are passed over; BufFromRecord sets up a window of its own for a swap
    // file.
    r = ImageBuffer{};
    std::memcpy(&r.header, wire, sizeof(BufHeader));
    r.chunkCount = GetWord(wire, 28);
    r.smallFlag = GetWord(wire, 30);
    r.blocksPerChunk = GetWord(wire, 32);
    r.storageHandle = int16_t(GetWord(wire, 34));
    if (r.header.storageKind == STORAGE_MEMORY && r.chunkCount > 0) {
        for (WORD i = 0; i < BUF_MAX_CHUNKS; ++i) r.chunkHandles[i] = HGLOBAL(GetWord(wire, 36 + 2 * i));
    } else {
        std::memcpy(r.swapPath, wire + 36, BUF_SWAP_PATH_BYTES);
        // A path with no terminator inside its field counts as empty.
        if (!std::memchr(r.swapPath, 0, BUF_SWAP_PATH_BYTES)) r.swapPath[0] = 0;
    }
    // The sender's resident block and expanded memory slot are not taken over, so the record
    // starts with nothing resident.
    r.emsSlot = -1;
    r.residentBlock = -1;
}

// Takes over a buffer described by another program: checks the record, gives it a slot, then tries
// to bring the pixels into the editor's own memory. The index returned can differ from the slot
// taken first.
int16_t BufFromRecord(const BYTE* record) noexcept
{
    if (!Initialised()) return ERR_NOT_INITIALISED;
    if (!record) return ERR_INVALID_PARAMETER;
    ImageBuffer r;
    BufRecordFromWire(record, r);
    const WORD kind = r.header.storageKind;
    // The geometry is checked before memory or file, because both of those checks compute their
    // sizes from it.
    if ((kind != STORAGE_SWAP && kind != STORAGE_MEMORY) || !GeometryMatches(r)) return ERR_INVALID_PARAMETER;
    if (kind == STORAGE_MEMORY && !MemoryMatches(r)) return ERR_INVALID_PARAMETER;
    if (kind == STORAGE_SWAP) {
        if (!SwapPathAllowed(r.swapPath)) return ERR_INVALID_PARAMETER;
        OFSTRUCT ofs{};
        const HFILE f = OpenFile(r.swapPath, &ofs, OF_READ);
        if (f == HFILE_ERROR) return ERR_INVALID_PARAMETER;
        // Seeking to offset 0 from the end (origin 2) returns the file length. It must match
        // exactly, so a file too short for the geometry is refused before a block is read.
        const LONG size = _llseek(f, 0, 2);
        _lclose(f);
        if (size < 0 || DWORD(size) != SwapFileBytes(r.header)) return ERR_INVALID_PARAMETER;
        // The file was opened only for the check and is closed again. The record starts with a new
        // window, no file handle (-1) and position 0.
        r.windowHandle = GlobalAlloc(GMEM_MOVEABLE, SWAP_WINDOW_BYTES);
        if (!r.windowHandle) return ERR_NO_MEMORY;
        r.windowPointer = static_cast<BYTE*>(GlobalLock(r.windowHandle));
        r.storageHandle = -1;
        r.filePosition = 0;
    } else {
        std::fill(std::begin(r.chunkPointers), std::end(r.chunkPointers), nullptr);
    }
    // A three-plane 8-bit record is a 24-bit one with the same row bytes.
    if (r.header.bitsPerPixel == 8 && r.header.planes == 3) {
        // GeometryMatches judged the values as they were sent, so they are changed only after it.
        r.header.bitsPerPixel = 24;
        r.header.planes = 1;
    }
    r.shareMark = 0;

    const int16_t slot = TableAlloc(&store.table);
    if (slot < 1) {
        // Only the swap window made above is given back here; the blocks a helper handed over are
        // not freed on this path.
        if (r.windowHandle) {
            GlobalUnlock(r.windowHandle);
            GlobalFree(r.windowHandle);
        }
        return ERR_NO_MEMORY;
    }
    {
        BufRecordGuard rec(store.table, slot);
        if (!rec) return ERR_NO_MEMORY;
        *rec.Get() = r;
    }
    int16_t result = slot;
    if (kind == STORAGE_MEMORY) {
        // The helper's memory is copied into the editor's own storage.
        result = BufClone(slot, 0);
        // The adopted slot is freed whether or not the clone worked. Success leaves only the
        // clone, failure only its error code.
        BufFree(slot);
        if (result < 1) return result;
    }
    if (BufGetInfo(result, BI_STORAGE) == STORAGE_SWAP) {
        StoreWaitCursor wait;
        // If the move fails, BufMoveStorage returns the same index, and the caller gets a buffer
        // that still lives in its swap file.
        result = BufMoveStorage(result, 2, 1);
    }
    return result;
}

}  // namespace fotrel
