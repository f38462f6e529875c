// What the store's source files share: record access, memory chunks, the
// swap-file and expanded-memory paths.
#pragma once

#include "kernel/memory.h"
#include "store.h"

namespace fotrel {

using BufRecordGuard = TableRecordGuard<ImageBuffer>;

// The block of a buffer in global memory with one block.
inline HGLOBAL BufSingleBlock(const ImageBuffer& b) noexcept { return HGLOBAL(WORD(b.storageHandle)); }

// Bytes of memory a buffer's blocks take: every block but the last whole,
// the last one's rows and one spare row.
uint64_t BufTotalBytes(const BufHeader& h) noexcept;

// The lock of a block from a cursor (which counts itself as a user of the
// memory chunks) or from a direct caller.
BlockPtr StoreLockBlock(int16_t buffer, int16_t block, int16_t mode, bool fromCursor) noexcept;
int16_t StoreUnlockBlock(int16_t buffer, bool fromCursor) noexcept;

// Memory buffers: each chunk (or the single block) is locked once and its
// pointer kept while any user needs it.
BYTE* MemBlockAddress(ImageBuffer& b, WORD block) noexcept;
bool MemLockAll(ImageBuffer& b) noexcept;
void MemUnlockIfUnused(ImageBuffer& b) noexcept;
void MemFree(ImageBuffer& b) noexcept;
// A cursor or window starts or stops needing a memory buffer's chunks.
void MemUserAdd(int16_t buffer) noexcept;
void MemUserRemove(int16_t buffer) noexcept;

// Swap files.
int16_t SwapSetUp(ImageBuffer& b, HGLOBAL window) noexcept;
BlockPtr SwapLockBlock(ImageBuffer& b, WORD block, int16_t mode) noexcept;
int16_t SwapUnlock(ImageBuffer& b) noexcept;
void SwapFree(ImageBuffer& b) noexcept;
bool SwapPathAllowed(const char* path) noexcept;
DWORD SwapFileBytes(const BufHeader& h) noexcept;

// Expanded memory.
BlockPtr EmsLockBlock(ImageBuffer& b, WORD block) noexcept;
void EmsUnlock(ImageBuffer& b) noexcept;
void EmsFree(ImageBuffer& b) noexcept;

// Writes the window's swap-file block back; ERR_WRITE when it comes short.
int16_t SwapWriteBack(ImageBuffer& b) noexcept;

// The wait cursor for the life of a scope, through the shell's port; none
// when show is false. A loop over the rows of a buffer asks for it with
// BigLoop: only when rows and bytes per row both exceed 128, and not while
// a paint stroke runs.
class StoreWaitCursor {
public:
    explicit StoreWaitCursor(bool show = true) noexcept;
    ~StoreWaitCursor();
    StoreWaitCursor(const StoreWaitCursor&) = delete;
    StoreWaitCursor& operator=(const StoreWaitCursor&) = delete;
    static bool BigLoop(size_t rows, size_t bytesPerRow) noexcept;

private:
    bool shown_ = false;
    HCURSOR previous_{};
};

void StoreStatusMessage(WORD stringId) noexcept;
void StoreBeep() noexcept;
// Dialog 117 through the port: 1 after OK, 0 after Cancel or without a port.
int16_t StoreWorkDirDialog() noexcept;
void StoreShowError(int16_t code) noexcept;

}  // namespace fotrel
