// Buffers in swap files: creating the file in TEMP or a working directory,
// moving blocks through the 32 KB window with lazy write-back, and turning
// planar blocks into interleaved ones.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "dos/dos.h"
#include "kernel/strings.h"
#include "store_internal.h"

namespace fotrel {

namespace {

// Keeps an image buffer's pixels in a disk file and brings one block at a time into a locked
// memory window. BufCreateSwapFile finds and sizes the file, SwapSetUp ties the window to the
// buffer, and SwapLockBlock then loads blocks until SwapUnlock writes back and closes the file.
// SwapFree ends it by deleting the file. The steps share residentBlock, lockMode and filePosition:
// they tell which block the window holds, whether it must be written back, and whether a seek is
// needed. Blocks flagged as planar are interleaved when they are loaded, or all in one pass by
// BufInterleavePlanes.
constexpr DWORD SWAP_FREE_MARGIN = 8192;
constexpr BYTE SWAP_MARK = 0x55;   // "U" at the first and last byte of a new file

// The bytes of block k in the file: whole blocks but the last.
UINT BlockBytes(const ImageBuffer& b, WORD block) noexcept
{
    // With 17 rows of 1920 bytes a full block is 32640 bytes; if rowsInLastBlock is 15, the last
    // one is 28800. Reading or writing a full block there would run past the image data.
    if (block + 1 == b.header.blockCount) return UINT(b.header.rowsInLastBlock * b.header.rowBytes);
    return b.header.blockSize;
}

WORD BlockRows(const ImageBuffer& b, WORD block) noexcept
{
    return block + 1 == b.header.blockCount ? b.header.rowsInLastBlock : b.header.rowsPerBlock;
}

bool SeekTo(ImageBuffer& b, DWORD pos) noexcept
{
    // filePosition mirrors the real file pointer, so reading or writing neighbouring blocks in
    // order costs no seek. This holds only while reads and writes of the open file go through
    // ReadAt and WriteAt.
    if (b.filePosition == pos) return true;
    if (_llseek(HFILE(b.storageHandle), LONG(pos), 0) != LONG(pos)) {
        // After a failure the real pointer is unknown. This value matches no block position, so
        // the next call has to seek.
        b.filePosition = 0xFFFFFFFF;
        return false;
    }
    b.filePosition = pos;
    return true;
}

// Writes bytes at pos; ERR_WRITE when the write comes short.
int16_t WriteAt(ImageBuffer& b, DWORD pos, const BYTE* data, UINT bytes) noexcept
{
    if (!SeekTo(b, pos)) return ERR_WRITE;
    const UINT n = _lwrite(HFILE(b.storageHandle), data, bytes);
    if (n != bytes) {
        b.filePosition = 0xFFFFFFFF;
        return ERR_WRITE;
    }
    b.filePosition = pos + n;
    return 1;
}

int16_t ReadAt(ImageBuffer& b, DWORD pos, BYTE* data, UINT bytes) noexcept
{
    if (!SeekTo(b, pos)) return ERR_READ;
    const UINT n = _lread(HFILE(b.storageHandle), data, bytes);
    // A short read counts as a failure, because the window would otherwise mix new bytes with
    // those of an earlier block.
    if (n != bytes) {
        b.filePosition = 0xFFFFFFFF;
        return ERR_READ;
    }
    b.filePosition = pos + n;
    return 1;
}

bool OpenSwap(ImageBuffer& b) noexcept
{
    // Read/write for every lock, so that a later write-back never meets a
    // file opened for reading only.
    OFSTRUCT ofs{};
    const HFILE f = OpenFile(b.swapPath, &ofs, OF_READWRITE);
    if (f == HFILE_ERROR) return false;
    b.storageHandle = f;
    // A newly opened file stands at its start, so block 0 can be read without a seek.
    b.filePosition = 0;
    return true;
}

void CloseSwap(ImageBuffer& b) noexcept
{
    if (b.storageHandle != -1) _lclose(HFILE(b.storageHandle));
    b.storageHandle = -1;
    b.filePosition = 0;
}

void FreeConversion(ImageBuffer& b) noexcept
{
    if (b.conversionBlock) GlobalFree(b.conversionBlock);
    if (b.conversionFlags) GlobalFree(b.conversionFlags);
    b.conversionBlock = HGLOBAL{};
    b.conversionFlags = HGLOBAL{};
}

// A planar block reaches the window as it was on disk: interleave it, put it
// back and clear its flag. Write-only locks only clear the flag.
int16_t ConvertPlanarBlock(ImageBuffer& b, WORD block, int16_t mode) noexcept
{
    bool any = false, flagged = false;
    {
        // The inner scope ends the lock on the flags before FreeConversion may free that same
        // block.
        GlobalLockGuard flagLock(b.conversionFlags);
        BYTE* flags = static_cast<BYTE*>(flagLock.Get());
        if (!flags) return 1;
        const DWORD count = std::min<DWORD>(b.header.blockCount, GlobalSize(b.conversionFlags));
        // The scan runs before this block's flag is cleared, so the call that takes the last flag
        // still sees it. The call after that finds none and frees both conversion blocks.
        for (DWORD i = 0; i < count && !any; ++i) any = flags[i] != 0;
        if (any && block < count && flags[block]) {
            flags[block] = 0;
            flagged = true;
        }
    }
    if (!any) {
        FreeConversion(b);
        return 1;
    }
    // A write-only lock never read the block from disk, so the window holds no planar data to
    // rearrange.
    if (!flagged || mode == ROW_WRITE) return 1;
    const WORD rows = BlockRows(b, block);
    // Three bytes a pixel must fit in a row, or interleaving would write beyond the row's end.
    if (DWORD(b.header.width) * 3 > b.header.rowBytes) return ERR_INVALID_PARAMETER;
    GlobalLockGuard convLock(b.conversionBlock);
    BYTE* conv = static_cast<BYTE*>(convLock.Get());
    const UINT bytes = BlockBytes(b, block);
    if (!conv || GlobalSize(b.conversionBlock) < bytes) return ERR_NO_MEMORY;
    PlanarInterleaveBlock(conv, b.windowPointer, rows, b.header.width, b.header.rowBytes);
    // PlanarInterleaveBlock cannot work in place, so the result is built in the conversion block
    // and copied back to the window.
    std::memcpy(b.windowPointer, conv, bytes);
    // The file gets the interleaved form at once, because a read-only lock would never write it
    // back and the flag is already cleared.
    return WriteAt(b, DWORD(block) * b.header.blockSize, b.windowPointer, bytes);
}

// Creates, sizes and marks one candidate swap file; deletes it on failure.
bool TrySwapCandidate(char* path, DWORD size) noexcept
{
    OFSTRUCT ofs{};
    // The file is created before the space check because OpenFile returns the full path, and the
    // check needs its drive letter. OF_CREATE also truncates the file that GetTempFileName has
    // already made.
    const HFILE f = OpenFile(path, &ofs, OF_CREATE | OF_WRITE);
    // Sizing a large file on a slow disk takes a while.
    StoreWaitCursor wait;
    bool ok = f != HFILE_ERROR;
    if (ok) {
        const size_t len = std::strlen(ofs.szPathName);
        ok = len > 0 && len < BUF_SWAP_PATH_BYTES;
        // From here on path is the full name, so later opens, the delete and SwapPathAllowed don't
        // depend on the current directory.
        if (ok) std::memcpy(path, ofs.szPathName, len + 1);
    }
    if (ok) {
        char letter = path[0];
        if (letter >= 'a' && letter <= 'z') letter = char(letter - 'a' + 'A');
        // DOS counts drives from 1, so "C" gives 3. A path that doesn't begin with a letter gets
        // -1 and is turned down.
        const LONG free = letter >= 'A' && letter <= 'Z' ? DriveFreeBytes(BYTE(letter - 'A' + 1)) : -1;
        // A file of 921600 bytes needs 929792 free. The sum is made in 64 bits so that a size near
        // the top of the DWORD range can't wrap.
        ok = free >= 0 && uint64_t(free) >= uint64_t(size) + SWAP_FREE_MARGIN;
    }
    const BYTE mark = SWAP_MARK;
    ok = ok && _lwrite(f, &mark, 1) == 1;
    // Writing the last byte makes the file its full length now, so a lack of space shows here and
    // not in a later write-back. size must be at least 1, which BufCreateSwapFile ensures.
    ok = ok && _llseek(f, LONG(size - 1), 0) == LONG(size - 1);
    ok = ok && _lwrite(f, &mark, 1) == 1;
    // The file is closed on success and failure alike, and before the delete below; SwapLockBlock
    // opens it again when needed.
    if (f != HFILE_ERROR) _lclose(f);
    if (ok) {
        TempRegAdd(path);
        return true;
    }
    OFSTRUCT del{};
    OpenFile(path, &del, OF_DELETE);
    return false;
}

// The four candidates, in order; true when one of them now holds the file.
bool TryAllCandidates(char* path, DWORD size) noexcept
{
    // GetTempFileName with a unique number of 0 creates an empty file itself; TrySwapCandidate
    // deletes it if the candidate fails.
    if (GetTempFileName(0, "BUF", 0, path) != 0 && TrySwapCandidate(path, size)) return true;
    for (int16_t n = 2; n <= 4; ++n) {
        char dir[BUF_SWAP_PATH_BYTES];
        if (WorkDirGet(n, dir, int16_t(sizeof(dir))) <= 0 || dir[0] == 0) continue;
        // Copies the whole array, so path must have room for BUF_SWAP_PATH_BYTES.
        std::memcpy(path, dir, sizeof(dir));
        if (SwapNameInDir(path, BUF_SWAP_PATH_BYTES) == 1 && TrySwapCandidate(path, size)) return true;
    }
    path[0] = 0;
    return false;
}

// The directory part of a path, without the trailing "\" (kept after "D:").
void DirectoryOf(const char* path, char* dir, size_t capacity) noexcept
{
    const char* slash = std::strrchr(path, '\\');
    size_t len = slash ? size_t(slash - path) : 0;
    // "C:\TEMP\A.TMP" gives "C:\TEMP", but "C:\A.TMP" gives "C:\", since "C:" alone would mean the
    // drive's current directory. A path without a backslash, or one too long for dir, gives an
    // empty string.
    if (len == 2 && path[1] == ':') len = 3;
    if (len >= capacity) len = 0;
    std::memcpy(dir, path, len);
    dir[len] = 0;
}

void TrimSlash(char* dir) noexcept
{
    size_t len = std::strlen(dir);
    // The length test leaves "C:\" whole, in the form DirectoryOf returns for a root.
    if (len > 3 && dir[len - 1] == '\\') dir[len - 1] = 0;
}

}  // namespace

// Counts one row more than the image's height: 479 rows of 1920 bytes give 480 * 1920 = 921600
// bytes.
DWORD SwapFileBytes(const BufHeader& h) noexcept { return DWORD(h.height + 1) * h.rowBytes; }

// Takes over both the window and the file already named in swapPath: if the window can't be
// locked, both are released here and the caller must not free the window again. On success the
// window stays locked until SwapFree, so windowPointer remains valid between block locks.
int16_t SwapSetUp(ImageBuffer& b, HGLOBAL window) noexcept
{
    b.windowPointer = static_cast<BYTE*>(GlobalLock(window));
    if (!b.windowPointer) {
        GlobalFree(window);
        OFSTRUCT ofs{};
        OpenFile(b.swapPath, &ofs, OF_DELETE);
        TempRegRemove(b.swapPath);
        return ERR_NO_MEMORY;
    }
    b.windowHandle = window;
    b.storageHandle = -1;
    b.filePosition = 0;
    b.residentBlock = -1;
    b.header.storageKind = STORAGE_SWAP;
    b.shareMark = Store().shareMarkValue;
    b.chunkCount = 0;
    BufRecutForDisk(b.header, b.blocksPerChunk);
    return 1;
}

int16_t SwapWriteBack(ImageBuffer& b) noexcept
{
    // With no resident block, no window or no open file there is nothing to write, and that counts
    // as success.
    if (b.residentBlock < 0 || !b.windowPointer || b.storageHandle == -1) return 1;
    const WORD block = WORD(b.residentBlock);
    // Blocks lie one after another, so with blocks of 32640 bytes block 5 starts at 163200. The
    // whole block is written, not just the changed rows.
    const int16_t r = WriteAt(b, DWORD(block) * b.header.blockSize, b.windowPointer, BlockBytes(b, block));
    // The user hears that the disk took less than the block; the caller
    // gets the failure as well.
    if (r != 1) StoreBeep();
    return r;
}

// Loads a block into the window and returns its address. residentBlock is only ever reset here;
// recording the new block and its mode is left to the caller.
BlockPtr SwapLockBlock(ImageBuffer& b, WORD block, int16_t mode) noexcept
{
    if (!b.windowPointer) return {nullptr, ERR_NO_MEMORY};
    if (b.storageHandle == -1) {
        if (!OpenSwap(b)) return {nullptr, ERR_SWAP_OPEN};
        // The file was closed since the last lock, so the window's content is no longer relied on
        // and the block is read afresh.
        b.residentBlock = -1;
    } else if (b.residentBlock >= 0 && b.lockMode != ROW_READ) {
        // The block leaving the window goes back to the file first; when it
        // cannot, it stays resident so that nothing written is lost.
        const int16_t r = SwapWriteBack(b);
        if (r != 1) return {nullptr, r};
    }
    // A write-only lock skips the read, so the window still holds old bytes. As write-back stores
    // the whole block, the caller has to fill all of it.
    if (mode != ROW_WRITE) {
        const int16_t r = ReadAt(b, DWORD(block) * b.header.blockSize, b.windowPointer, BlockBytes(b, block));
        if (r != 1) {
            // The window may be partly overwritten by now; without this a later write-back could
            // store it over a good block.
            b.residentBlock = -1;
            return {nullptr, r};
        }
    }
    if (b.conversionFlags) {
        const int16_t r = ConvertPlanarBlock(b, block, mode);
        if (r != 1) {
            b.residentBlock = -1;
            return {nullptr, r};
        }
    }
    return {b.windowPointer, 0};
}

// The file is closed even when the write-back fails, and the failure is returned. The next
// SwapLockBlock opens the file again and reads its block from disk.
int16_t SwapUnlock(ImageBuffer& b) noexcept
{
    int16_t result = 1;
    if (b.storageHandle != -1) {
        if (b.lockMode != ROW_READ) result = SwapWriteBack(b);
        CloseSwap(b);
    }
    return result;
}

// Discards the pixels: nothing is written back, and the file is closed before it is deleted.
void SwapFree(ImageBuffer& b) noexcept
{
    FreeConversion(b);
    CloseSwap(b);
    if (b.swapPath[0]) {
        OFSTRUCT ofs{};
        OpenFile(b.swapPath, &ofs, OF_DELETE);
        TempRegRemove(b.swapPath);
    }
    if (b.windowHandle) {
        if (b.windowPointer) GlobalUnlock(b.windowHandle);
        GlobalFree(b.windowHandle);
    }
    b.windowHandle = HGLOBAL{};
    b.windowPointer = nullptr;
}

// Accepts a file only directly in the temporary directory or in working directories 2 to 4, the
// places where TryAllCandidates creates files. Case is ignored, and a subdirectory of an allowed
// directory does not match.
bool SwapPathAllowed(const char* path) noexcept
{
    char dir[BUF_SWAP_PATH_BYTES];
    DirectoryOf(path, dir, sizeof(dir));
    if (!dir[0]) return false;
    char allowed[BUF_SWAP_PATH_BYTES];
    if (WorkDirTempDirectory(allowed, int16_t(sizeof(allowed))) > 0) {
        TrimSlash(allowed);
        if (lstrcmpi(allowed, dir) == 0) return true;
    }
    for (int16_t n = 2; n <= 4; ++n) {
        if (WorkDirGet(n, allowed, int16_t(sizeof(allowed))) <= 0 || !allowed[0]) continue;
        TrimSlash(allowed);
        if (lstrcmpi(allowed, dir) == 0) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Creating swap files

LONG DriveFreeBytes(BYTE drive) noexcept
{
    if (DosFreeSpace(drive) == -1) return -1;
    const DosFreeFigures& f = DosFree();
    const uint64_t bytes = uint64_t(f.bytesPerSector) * f.sectorsPerCluster * f.availableClusters;
    // The result is a LONG and -1 means failure, so large drives are capped. 512 bytes * 128
    // sectors * 40000 clusters is 2621440000, which comes back as 2147483647.
    return LONG(std::min<uint64_t>(bytes, 0x7FFFFFFF));
}

// Extends directory in place to the path of an unused name. On success the probe file is gone
// again; on failure the string is cut back to its original length.
int16_t SwapNameInDir(char* directory, size_t capacity) noexcept
{
    if (!directory || !directory[0]) return 0;
    const size_t original = std::strlen(directory);
    size_t base = original;
    if (directory[base - 1] != '\\') {
        if (base + 1 >= capacity) return 0;
        directory[base++] = '\\';
        directory[base] = 0;
    }
    StoreState& s = Store();
    bool found = false;
    for (int i = 0; i < 1000 && !found; ++i) {
        char name[16];
        std::snprintf(name, sizeof(name), "~BUF%u.TMP", unsigned(s.swapNameCounter));
        // The counter lives in the store, so the next call goes on from here instead of trying the
        // same names again. After 9999 it returns to 1.
        s.swapNameCounter = s.swapNameCounter >= 9999 ? 1 : WORD(s.swapNameCounter + 1);
        const size_t len = std::strlen(name);
        if (base + len >= capacity) break;
        std::memcpy(directory + base, name, len + 1);
        OFSTRUCT ofs{};
        // OF_EXIST only tests for the file, so a failed open means that the name is free.
        found = OpenFile(directory, &ofs, OF_EXIST) == HFILE_ERROR;
    }
    if (found) {
        // The name must be one the directory takes.
        OFSTRUCT ofs{};
        const HFILE f = OpenFile(directory, &ofs, OF_CREATE | OF_WRITE);
        const BYTE zero = 0;
        found = f != HFILE_ERROR && _lwrite(f, &zero, 1) == 1;
        if (f != HFILE_ERROR) {
            _lclose(f);
            OFSTRUCT del{};
            OpenFile(directory, &del, OF_DELETE);
        }
    }
    if (!found) {
        directory[original] = 0;
        return 0;
    }
    return 1;
}

// Returns 1 with path filled in, 0 when no candidate works and the dialog may not be shown, or
// ERR_NO_DISK_SPACE once the user gives up. Each accepted dialog starts another round over the
// candidates, as the directories may have changed.
int16_t BufCreateSwapFile(char* path, DWORD size) noexcept
{
    if (size == 0) return ERR_INVALID_PARAMETER;
    for (;;) {
        if (TryAllCandidates(path, size)) return 1;
        if (!Store().swapDialogAllowed) return 0;
        if (StoreWorkDirDialog() != 1) {
            Store().swapCancelled = true;
            return ERR_NO_DISK_SPACE;
        }
    }
}

// ---------------------------------------------------------------------------
// Planar blocks

int16_t BufInterleavePlanes(int16_t buffer) noexcept
{
    StoreState& s = Store();
    if (!s.table) return ERR_NOT_INITIALISED;
    if (buffer <= 0) return ERR_INVALID_PARAMETER;
    BufRecordGuard rec(s.table, buffer);
    if (!rec) return ERR_INVALID_PARAMETER;
    ImageBuffer& b = *rec.Get();
    if (b.header.storageKind != STORAGE_SWAP) return 1;
    if (DWORD(b.header.width) * 3 > b.header.rowBytes) return ERR_INVALID_PARAMETER;

    // Two blocks of its own are used, so the pass needs neither the buffer's window nor its
    // conversion block.
    const HGLOBAL in = GlobalAlloc(GMEM_MOVEABLE, SWAP_WINDOW_BYTES);
    const HGLOBAL out = GlobalAlloc(GMEM_MOVEABLE, SWAP_WINDOW_BYTES);
    int16_t result = in && out ? 1 : ERR_NO_MEMORY;
    if (result == 1) {
        // The resident block goes back first, so the file holds every pixel.
        result = SwapUnlock(b);
        // The file is about to change, so the window's copy no longer counts as current.
        b.residentBlock = -1;
    }
    if (result == 1 && !OpenSwap(b)) result = ERR_SWAP_OPEN;
    if (result == 1) {
        GlobalLockGuard inLock(in), outLock(out);
        BYTE* src = static_cast<BYTE*>(inLock.Get());
        BYTE* dst = static_cast<BYTE*>(outLock.Get());
        if (!src || !dst) result = ERR_NO_MEMORY;
        for (WORD k = 0; result == 1 && k < b.header.blockCount; ++k) {
            const DWORD pos = DWORD(k) * b.header.blockSize;
            const UINT bytes = BlockBytes(b, k);
            result = ReadAt(b, pos, src, bytes);
            if (result != 1) break;
            // The planes are laid out within each block, so the row count of this block, shorter
            // for the last one, decides where the second and third planes begin.
            PlanarInterleaveBlock(dst, src, BlockRows(b, k), b.header.width, b.header.rowBytes);
            result = WriteAt(b, pos, dst, bytes);
        }
        CloseSwap(b);
    }
    if (in) GlobalFree(in);
    if (out) GlobalFree(out);
    // Once the whole file is interleaved the flags must go, or the next lock would interleave a
    // block twice. After a failure they are kept.
    if (result == 1) FreeConversion(b);
    return result;
}

}  // namespace fotrel
