// Buffers in global memory: one block or up to twenty chunks, each locked
// once and kept locked while a cursor, window or block lock needs it.
#include "store_internal.h"

namespace fotrel {

namespace {

// The base of chunk i (chunk 0 is the single block of an unchunked buffer).
BYTE* ChunkBase(ImageBuffer& b, WORD i) noexcept
{
    // Locking happens on first use and the pointer is kept, so each chunk has one GlobalLock for
    // UnlockAll to match. A failed lock leaves null and is tried again on the next call.
    if (!b.chunkPointers[i]) {
        const HGLOBAL h = b.chunkCount == 0 ? BufSingleBlock(b) : b.chunkHandles[i];
        b.chunkPointers[i] = h ? static_cast<BYTE*>(GlobalLock(h)) : nullptr;
    }
    return b.chunkPointers[i];
}

// Every address handed out earlier becomes invalid here. Clearing the pointer prevents a second
// unlock and makes ChunkBase lock afresh.
void UnlockAll(ImageBuffer& b) noexcept
{
    const WORD count = b.chunkCount == 0 ? 1 : b.chunkCount;
    for (WORD i = 0; i < count; ++i)
        if (b.chunkPointers[i]) {
            GlobalUnlock(b.chunkCount == 0 ? BufSingleBlock(b) : b.chunkHandles[i]);
            b.chunkPointers[i] = nullptr;
        }
}

}  // namespace

// Finds the block's address, locking only the chunk that holds it; null means a failed lock or a
// block beyond the chunks. With 4 blocks per chunk, block 10 is block 2 of chunk 2. An unchunked
// buffer gets no range check, so the caller must pass a valid block.
BYTE* MemBlockAddress(ImageBuffer& b, WORD block) noexcept
{
    if (b.chunkCount == 0) {
        BYTE* base = ChunkBase(b, 0);
        return base ? base + size_t(block) * b.header.blockSize : nullptr;
    }
    if (b.blocksPerChunk == 0) return nullptr;
    const WORD chunk = WORD(block / b.blocksPerChunk);
    if (chunk >= b.chunkCount) return nullptr;
    BYTE* base = ChunkBase(b, chunk);
    return base ? base + size_t(block % b.blocksPerChunk) * b.header.blockSize : nullptr;
}

// Stops at the first failure with earlier chunks still locked; the caller cleans up, as
// BufHoldMemory does.
bool MemLockAll(ImageBuffer& b) noexcept
{
    const WORD count = b.chunkCount == 0 ? 1 : b.chunkCount;
    for (WORD i = 0; i < count; ++i)
        if (!ChunkBase(b, i)) return false;
    return true;
}

void MemUnlockIfUnused(ImageBuffer& b) noexcept
{
    // Either a counted user or a held block lock keeps all the chunks locked.
    if (b.memoryUsers == 0 && b.blockLockHeld == 0) UnlockAll(b);
}

void MemFree(ImageBuffer& b) noexcept
{
    // Unlocking comes first because it still needs the handles and chunkCount, which are cleared
    // below.
    UnlockAll(b);
    if (b.chunkCount == 0) {
        if (const HGLOBAL h = BufSingleBlock(b)) GlobalFree(h);
        b.storageHandle = -1;
        return;
    }
    for (WORD i = 0; i < b.chunkCount && i < BUF_MAX_CHUNKS; ++i) {
        if (b.chunkHandles[i]) GlobalFree(b.chunkHandles[i]);
        b.chunkHandles[i] = HGLOBAL{};
    }
    b.chunkCount = 0;
}

// Only counts the user; the chunks are locked when an address is first asked for.
void MemUserAdd(int16_t buffer) noexcept
{
    BufRecordGuard rec(Store().table, buffer);
    if (rec && rec->header.storageKind == STORAGE_MEMORY) ++rec->memoryUsers;
}

void MemUserRemove(int16_t buffer) noexcept
{
    BufRecordGuard rec(Store().table, buffer);
    if (!rec || rec->header.storageKind != STORAGE_MEMORY) return;
    // The test keeps an unmatched removal from wrapping the count below zero.
    if (rec->memoryUsers) --rec->memoryUsers;
    MemUnlockIfUnused(*rec.Get());
}

// Locks the whole buffer and counts the caller as a user. After a 1 the caller owes one
// BufReleaseMemory; after a 0 it owes nothing, because the count has been taken back.
int16_t BufHoldMemory(int16_t buffer) noexcept
{
    if (buffer <= 0 || !Store().table) return 0;
    BufRecordGuard rec(Store().table, buffer);
    if (!rec || rec->header.storageKind != STORAGE_MEMORY) return 0;
    ++rec->memoryUsers;
    if (!MemLockAll(*rec.Get())) {
        --rec->memoryUsers;
        MemUnlockIfUnused(*rec.Get());
        return 0;
    }
    return 1;
}

void BufReleaseMemory(int16_t buffer) noexcept
{
    if (buffer > 0 && Store().table) MemUserRemove(buffer);
}

}  // namespace fotrel
