// Opening a distribution file through the expansion library, reading its
// packed header and block table, and copying it block by block.
#include <cstring>
#include <memory>

#include "dos/dos.h"
#include "installer/installer.h"
#include "installer/pack_format.h"
#include "kernel/codepage.h"
#include "kernel/memory.h"
#include "lz/lz.h"

namespace nxins {

namespace {

HWND Owner() noexcept
{
    return Ins().mainWindow;
}

int16_t ReadFailed(LPCSTR path) noexcept
{
    return ScriptError(Owner(), ERRKIND_FATAL, TRUE, ERR_READ_FILE, {path});
}

WORD Word(const BYTE* p) noexcept
{
    // The low byte comes first, so the bytes 34 12 (hex) give 0x1234 whatever the alignment of p.
    return WORD(p[0] | p[1] << 8);
}

// The date and time through a plain open, the attributes from the file system.
void ReadStamp(const char* oem, PackSource& src) noexcept
{
    // LZOpenFile may hand back a handle that only the LZ functions understand, so the DOS time
    // call gets a handle of its own. If this open fails, date and time stay as the caller reset
    // them.
    const HFILE plain = _lopen(oem, READ | OF_SHARE_DENY_NONE);
    if (plain != HFILE_ERROR) {
        _dos_getftime(plain, &src.date, &src.time);
        _lclose(plain);
    }
    WORD attributes = 0;
    // The mask drops the directory and volume bits, leaving only those that can be set on a file.
    if (_dos_getfileattr(oem, &attributes) == 0)
        src.attributes = WORD(attributes & (_A_RDONLY | _A_HIDDEN | _A_SYSTEM | _A_ARCH));
}

// The file part of a path.
const char* FilePart(const char* path) noexcept
{
    const char* slash = std::strrchr(path, '\\');
    const char* colon = std::strrchr(path, ':');
    const char* part = path;
    if (slash && slash + 1 > part) part = slash + 1;
    // The later of the two separators wins: "C:FILE.TXT" gives "FILE.TXT", and "C:\DIR\FILE.TXT"
    // gives the same through the backslash. A path ending in a separator gives an empty string,
    // not null.
    if (colon && colon + 1 > part) part = colon + 1;
    return part;
}

// The counts and the block table of a packed source; the checks keep every
// block inside the buffers that will hold it.
bool ReadPackedHeader(PackSource& src, std::span<const BYTE> head, const char* oem) noexcept
{
    CopyState& copy = Ins().copy;
    // Without a stored name the target is named after the distribution file itself.
    if (!PackStoredName(head, src.name)) lstrcpyn(src.name, FilePart(oem), sizeof src.name);
    BYTE counts[PACK_COUNTS_BYTES];
    if (LZRead(src.file, counts, sizeof counts) != int16_t(sizeof counts)) return false;
    src.blocks = Word(counts);
    src.lastSize = Word(counts + 2);
    // lastSize is the expanded size of the final block, so zero is refused; PackReadBlock relies
    // on that. A source with no blocks skips the check and counts as an empty file.
    if (src.blocks > 0 && (src.lastSize == 0 || src.lastSize > PACK_BLOCK_BYTES)) return false;
    // The count stays zero until the whole table is read, so a failure part way leaves no entry
    // that PackReadBlock would accept.
    copy.blockSizes.count = 0;
    // The table only grows, and by the shortfall: 14 blocks against a capacity of 10 asks for 4
    // more entries.
    if (src.blocks > copy.blockSizes.capacity &&
        !InsTableGrow(copy.blockSizes, WORD(src.blocks - copy.blockSizes.capacity), sizeof(WORD)))
        return false;
    // The table is read in pieces that one read can take.
    WORD* sizes = static_cast<WORD*>(copy.blockSizes.pointer);
    for (WORD done = 0; done < src.blocks;) {
        // 8192 entries are 16384 bytes, which still fits the signed 16-bit count of LZRead. A
        // table of 20000 entries is read as 8192, 8192 and 3616.
        const WORD n = std::min<WORD>(WORD(src.blocks - done), 8192);
        BYTE raw[2 * 8192];
        if (LZRead(src.file, raw, int16_t(2 * n)) != int16_t(2 * n)) return false;
        for (WORD k = 0; k < n; ++k) {
            sizes[done + k] = Word(raw + 2 * k);
            if (sizes[done + k] > PACK_BLOCK_BYTES) return false;
        }
        done = WORD(done + n);
    }
    copy.blockSizes.count = src.blocks;
    // Every block but the last expands to the full block size, so 3 blocks with a lastSize of 100
    // give two full blocks plus 100 bytes.
    src.expandedSize = src.blocks == 0 ? 0 : DWORD(src.blocks - 1) * PACK_BLOCK_BYTES + src.lastSize;
    return true;
}

}  // namespace

// Returns 1 when the source is open and described in copy.source, 100 for a missing file that is
// still tolerated, and otherwise what ScriptError returns. On success the file position is at the
// first block's data, ready for PackReadBlock.
int16_t PackOpenFile(LPCSTR path) noexcept
{
    InstallerState& s = Ins();
    CopyState& copy = s.copy;
    // The previous source must be closed before the reset below, which would otherwise lose its
    // handle.
    PackCloseFile();
    LogPrintf("  Opening %s... ", {path});
    char oem[128];
    lstrcpyn(oem, path, sizeof oem);
    // The file calls below take the OEM form, while messages and the log keep the path as it was
    // passed in.
    AnsiToOem(oem, oem);
    PackSource& src = copy.source;
    src = PackSource{};
    src.file = HFILE_ERROR;
    OFSTRUCT ofs{};
    const HFILE file = LZOpenFile(oem, &ofs, OF_READ | OF_SHARE_DENY_WRITE);
    if (file < 0) {
        // A file that is there but cannot be expanded is damaged, not missing.
        OFSTRUCT probe{};
        if (file != LZERROR_BADINHANDLE && OpenFile(oem, &probe, OF_EXIST) != HFILE_ERROR)
            return ReadFailed(path);
        // The first COPY_MISSES_MAX misses are only counted and logged; the next one raises the
        // fatal error. The count is not reset here, so it runs across calls.
        if (copy.notFound < COPY_MISSES_MAX) {
            ++copy.notFound;
            LogPrintf("not found.\r\n");
            return 100;
        }
        return ScriptError(Owner(), ERRKIND_FATAL, TRUE, ERR_OPEN_FILE, {path});
    }
    src.file = file;
    ReadStamp(oem, src);
    BYTE head[PACK_HEAD_BYTES] = {};
    const int16_t got = LZRead(file, head, sizeof head);
    if (got < 0) {
        PackCloseFile();
        return ReadFailed(path);
    }
    // A file shorter than the header cannot be packed and is taken as plain, even when it is
    // empty.
    if (got == int16_t(sizeof head) && PackIsPacked(head)) {
        src.mode = PACK_MODE_PACKED;
        if (!ReadPackedHeader(src, head, oem)) {
            PackCloseFile();
            return ReadFailed(path);
        }
    } else {
        src.mode = PACK_MODE_PLAIN;
        char expanded[128];
        // For a file compressed with the Windows tool this recovers the original name kept in its
        // header, so the target need not carry the altered extension.
        GetExpandedName(oem, expanded);
        lstrcpyn(src.name, FilePart(expanded), sizeof src.name);
        // The end position is the expanded size. Going back to the start also undoes the header
        // read above, whose bytes belong to the content of a plain file.
        const LONG size = LZSeek(file, 0, 2);
        if (size < 0 || LZSeek(file, 0, 0) != 0) {
            PackCloseFile();
            return ReadFailed(path);
        }
        src.expandedSize = DWORD(size);
    }
    LogPrintf("OK.\r\n");
    return 1;
}

// May be called repeatedly, or after a failed open, because the handle is set to HFILE_ERROR and
// negative handles are skipped.
void PackCloseFile() noexcept
{
    PackSource& src = Ins().copy.source;
    if (src.file >= 0) LZClose(src.file);
    src.file = HFILE_ERROR;
}

int16_t LzwExpandBlock(std::span<const BYTE> input, std::span<BYTE> output, size_t& produced) noexcept
{
    // Set first so that the caller sees zero bytes when there is no memory for the decoder.
    produced = 0;
    // The decoder's tables are the working storage, made for the call.
    const HGLOBAL storage = GlobalAlloc(GMEM_MOVEABLE, sizeof(fotrel::LzwDecoder));
    void* p = storage ? GlobalLock(storage) : nullptr;
    if (!p) {
        if (storage) GlobalFree(storage);
        return PACK_LZW_NO_MEMORY;
    }
    auto* decoder = static_cast<fotrel::LzwDecoder*>(p);
    const int16_t r = LzwExpandBlockWith(*decoder, input, output, produced);
    GlobalUnlock(storage);
    GlobalFree(storage);
    return r;
}

// Returns the bytes written, -3 when memory, reading or expanding fails, and -4 when the write
// falls short. Blocks count from 1 and must be asked for in order: the data comes from the current
// file position, and the number only selects the sizes. A plain source ignores the number and
// returns 0 at its end.
int32_t PackReadBlock(WORD block, HFILE target) noexcept
{
    InstallerState& s = Ins();
    CopyState& copy = s.copy;
    const PackSource& src = copy.source;
    if (s.layoutFlags & LAYOUT_TEST_MODE) return 0;
    BYTE* input = static_cast<BYTE*>(s.copyBuffer ? GlobalLock(s.copyBuffer) : nullptr);
    BYTE* output = static_cast<BYTE*>(copy.output ? GlobalLock(copy.output) : nullptr);
    // Each buffer is unlocked only if its own lock succeeded, so this also serves the path where
    // just one did.
    const auto unlock = [&]() noexcept {
        if (input) GlobalUnlock(s.copyBuffer);
        if (output) GlobalUnlock(copy.output);
    };
    if (!input || !output) {
        unlock();
        return -3;
    }
    int32_t result = -3;
    if (src.mode == PACK_MODE_PLAIN) {
        const int16_t got = LZRead(src.file, input, int16_t(PACK_BLOCK_BYTES));
        if (got >= 0) result = _lwrite(target, input, UINT(got)) == UINT(got) ? got : -4;
    } else if (block >= 1 && block <= src.blocks && block <= copy.blockSizes.count) {
        const WORD stored = static_cast<const WORD*>(copy.blockSizes.pointer)[block - 1];
        const WORD expanded = block == src.blocks ? src.lastSize : PACK_BLOCK_BYTES;
        const int16_t got = LZRead(src.file, input, int16_t(stored));
        // A short read or a block stored larger than it expands is damage;
        // a block that does not expand to its size is too.
        if (got == int16_t(stored) && stored <= expanded) {
            // A block stored at its full expanded size was not compressed and is written straight
            // from the input buffer.
            const BYTE* data = input;
            size_t produced = stored;
            if (stored < expanded) {
                data = output;
                if (LzwExpandBlock(std::span<const BYTE>(input, stored),
                                   std::span<BYTE>(output, PACK_OUTPUT_BYTES).first(expanded),
                                   produced) != PACK_LZW_OK)
                    produced = 0;
            }
            if (produced == expanded)
                result = _lwrite(target, data, UINT(expanded)) == UINT(expanded) ? int32_t(expanded) : -4;
        }
    }
    unlock();
    return result;
}

}  // namespace nxins
