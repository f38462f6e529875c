// The movie record's life cycle: clone, close, freeing a stream, the probe
// of an AVI file's picture size, and opening a file for playback or information.
#include <algorithm>
#include <cstring>

#include "avi_reader.h"
#include "capture.h"

namespace filmgrab {
namespace {

// A moveable copy of a whole block; null for none or when memory runs out.
HGLOBAL CopyBlock(HGLOBAL from, DWORD size) noexcept
{
    // A zero-sized block counts as no block, and MovieClone treats a null result for an existing
    // source handle as a failed clone.
    if (!from || size == 0) return HGLOBAL{};
    const HGLOBAL to = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    if (!to) return HGLOBAL{};
    void* d = GlobalLock(to);
    const void* s = GlobalLock(from);
    // GlobalAlloc may round a block up, so the length is held to the smaller of the two sizes.
    // Whatever is not copied stays zero from GMEM_ZEROINIT.
    if (d && s) FarCopy(d, s, std::min(size, GlobalSize(from)));
    if (s) GlobalUnlock(from);
    if (d) GlobalUnlock(to);
    return to;
}

// For the index and palette-change blocks, which stay locked as long as the record points into
// them. The locks are unwound first, then the block is freed and the handle cleared.
void FreeLocked(HGLOBAL* handle) noexcept
{
    if (!*handle) return;
    // GlobalUnlock returns zero once the last lock is gone, so the break ends the loop on the
    // normal path as well as on an error.
    while (GlobalFlags(*handle) & GMEM_LOCKCOUNT)
        if (!GlobalUnlock(*handle)) break;
    GlobalFree(*handle);
    *handle = HGLOBAL{};
}

// For blocks that are locked only around a copy, such as the colour table, and so have no lock
// count to unwind.
void FreePlain(HGLOBAL* handle) noexcept
{
    if (*handle) GlobalFree(*handle);
    *handle = HGLOBAL{};
}

HMMIO OpenShared(LPCSTR path) noexcept
{
    // Sharing that denies nothing is tried first, so that a file in use elsewhere can still be
    // read. The second attempt drops the sharing flag and its result stands, null included.
    HMMIO h = mmioOpen(path, nullptr, MMIO_READ | MMIO_DENYNONE);
    return h ? h : mmioOpen(path, nullptr, MMIO_READ);
}

}  // namespace

// The stream count decides whether the blocks are released. Handles and pointers are cleared in
// either case, so a second call finds nothing left to free.
void MovieFreeVideo(MovieRecord* m) noexcept
{
    if (!m) return;
    if (m->videoStreamCount > 0) {
        FreePlain(&m->videoExtra);
        FreeLocked(&m->videoIndexHandle);
        FreePlain(&m->colorTable);
        FreeLocked(&m->palChangeHandle);
        m->videoStreamCount = 0;
        // dwStreams is unsigned; the test keeps a header that already says 0 from wrapping to a
        // huge count.
        if (m->mainHeader.dwStreams > 0) --m->mainHeader.dwStreams;
    }
    m->videoExtra = HGLOBAL{};
    m->videoIndexHandle = HGLOBAL{};
    // This pointed into the locked index block and would dangle once that block is freed.
    m->videoIndex = nullptr;
    m->colorTable = HGLOBAL{};
    m->palChangeHandle = HGLOBAL{};
    m->palChanges = nullptr;
}

void MovieFreeAudio(MovieRecord* m) noexcept
{
    if (!m) return;
    if (m->audioStreamCount > 0) {
        FreePlain(&m->audioExtra);
        FreeLocked(&m->audioIndexHandle);
        m->audioStreamCount = 0;
        if (m->mainHeader.dwStreams > 0) --m->mainHeader.dwStreams;
    }
    m->audioExtra = HGLOBAL{};
    m->audioIndexHandle = HGLOBAL{};
    m->audioIndex = nullptr;
}

// Leaves a record with no open file and no streams. MovieClone also uses it to undo a half-built
// clone, so it has to cope with null handles.
void MovieClose(MovieRecord* m) noexcept
{
    if (!m) return;
    if (m->fileHandle) mmioClose(m->fileHandle, 0);
    m->fileHandle = HMMIO{};
    MovieFreeVideo(m);
    MovieFreeAudio(m);
}

// Returns 1, or -1 with the target emptied. The target's old handles are overwritten without being
// freed, so it must own nothing on entry.
int16_t MovieClone(MovieRecord* s, MovieRecord* d) noexcept
{
    if (!s || !d) return -1;
    // The file and stream part, every field from fileName to fileComplete.
    const size_t part = offsetof(MovieRecord, fileComplete) + sizeof(s->fileComplete);
    // Fields after fileComplete are not touched in the target. The copied handles still belong to
    // the source, so they must be cleared before anything can fail: MovieClose on the target would
    // otherwise free the source's blocks.
    std::memcpy(static_cast<void*>(d), static_cast<const void*>(s), part);
    // The clone owns no block of the source's, nor the source's open file.
    d->fileHandle = HMMIO{};
    d->videoExtra = d->audioExtra = d->videoIndexHandle = d->audioIndexHandle = d->colorTable = d->palChangeHandle =
        HGLOBAL{};
    d->videoIndex = d->audioIndex = nullptr;
    d->palChanges = nullptr;
    auto fail = [d] {
        MovieClose(d);
        return int16_t(-1);
    };
    if (s->videoStreamCount > 0) {
        // The clone carries one video stream even if the source counts more. The count must be
        // above zero before the blocks are made, because MovieFreeVideo releases them only then.
        d->videoStreamCount = 1;
        d->videoExtraSize = 0;   // codec data is not shared
        if (s->videoIndexHandle) {
            d->videoIndexHandle = CopyBlock(s->videoIndexHandle, GlobalSize(s->videoIndexHandle));
            if (!d->videoIndexHandle) return fail();
            // The lock is kept for the life of the clone, since videoIndex is used directly;
            // FreeLocked undoes it.
            d->videoIndex = static_cast<MovieIndexEntry*>(GlobalLock(d->videoIndexHandle));
        }
        if (d->Format().biBitCount == 8) {
            // In an 8-bit format, zero colours used means the full 256. The source is given the
            // explicit number too, so both records agree.
            if (d->Format().biClrUsed == 0) {
                d->Format().biClrUsed = 256;
                s->Format().biClrUsed = 256;
            }
            // 16 colours need 64 bytes; a count above 256 is held to 1024 bytes. With no source
            // table the new one stays all zero, that is black.
            const DWORD bytes = std::min<DWORD>(d->Format().biClrUsed, 256) * sizeof(RGBQUAD);
            d->colorTable = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
            if (!d->colorTable) return fail();
            if (s->colorTable) {
                void* to = GlobalLock(d->colorTable);
                const void* from = GlobalLock(s->colorTable);
                if (to && from) FarCopy(to, from, std::min(bytes, GlobalSize(s->colorTable)));
                if (from) GlobalUnlock(s->colorTable);
                if (to) GlobalUnlock(d->colorTable);
            }
        }
        if (s->palChangeHandle) {
            d->palChangeHandle = CopyBlock(s->palChangeHandle, GlobalSize(s->palChangeHandle));
            if (!d->palChangeHandle) return fail();
            d->palChanges = static_cast<PalChangeEntry*>(GlobalLock(d->palChangeHandle));
        }
        const BITMAPINFOHEADER& f = d->Format();
        // The frame rectangle is rebuilt as left, top, right, bottom from the picture size: 320 by
        // 240 gives 0, 0, 320, 240.
        d->videoHeader.rcFrame[0] = d->videoHeader.rcFrame[1] = 0;
        d->videoHeader.rcFrame[2] = int16_t(f.biWidth);
        d->videoHeader.rcFrame[3] = int16_t(f.biHeight);
    }
    if (s->audioStreamCount > 0) {
        d->audioStreamCount = 1;
        d->audioExtraSize = 0;
        if (s->audioIndexHandle) {
            d->audioIndexHandle = CopyBlock(s->audioIndexHandle, GlobalSize(s->audioIndexHandle));
            if (!d->audioIndexHandle) return fail();
            d->audioIndex = static_cast<MovieIndexEntry*>(GlobalLock(d->audioIndexHandle));
        }
        std::fill(std::begin(d->audioHeader.rcFrame), std::end(d->audioHeader.rcFrame), int16_t(0));
    }
    // Counted afresh as 0, 1 or 2, because the copied header may count streams that the clone does
    // not carry.
    d->mainHeader.dwStreams = DWORD(d->videoStreamCount) + d->audioStreamCount;
    return 1;
}

// Packs the width in the low word and the height in the high word: 320 by 240 gives 0x00F00140.
// Zero means the file did not open, a chunk was not found, the header was short, or it has no
// frames.
DWORD AviProbe(LPCSTR path) noexcept
{
    const HMMIO h = OpenShared(path);
    if (!h) return 0;
    DWORD result = 0;
    MMCKINFO riff{}, hdrl{}, avih{};
    riff.fccType = mmioFOURCC('A', 'V', 'I', ' ');
    hdrl.fccType = mmioFOURCC('h', 'd', 'r', 'l');
    avih.ckid = mmioFOURCC('a', 'v', 'i', 'h');
    MainAVIHeader main{};
    // Each descent searches inside the chunk found by the one before, so the order is fixed.
    // mmioDescend returns 0 on success.
    if (mmioDescend(h, &riff, nullptr, MMIO_FINDRIFF) == 0 && mmioDescend(h, &hdrl, &riff, MMIO_FINDLIST) == 0 &&
        mmioDescend(h, &avih, &hdrl, MMIO_FINDCHUNK) == 0 &&
        mmioRead(h, reinterpret_cast<char*>(&main), sizeof main) == LONG(sizeof main) && main.dwTotalFrames != 0)
        result = MAKELONG(LOWORD(main.dwWidth), LOWORD(main.dwHeight));
    mmioClose(h, 0);
    return result;
}

// Expects fileName to be set. The file is open only during the call: success and failure both
// close it and clear fileHandle.
int16_t AviOpenFile(MovieRecord* m) noexcept
{
    if (!m) return 0;
    CapCursorWait();
    m->fileHandle = OpenShared(m->fileName);
    if (!m->fileHandle) {
        // A file that is not there says so; one that cannot be opened keeps
        // whatever reason the file layer left.
        if (!mmioOpen(m->fileName, nullptr, MMIO_EXIST)) Cap().errorCode = CAPERR_NO_FILE;
        CapCursorArrow();
        return 0;
    }
    auto fail = [m] {
        CapCursorArrow();
        mmioClose(m->fileHandle, 0);
        m->fileHandle = HMMIO{};
        return int16_t(0);
    };
    if (AviReadHeaders(m) != 1) return fail();
    if (!(m->mainHeader.dwFlags & AVIF_ISINTERLEAVED) && MovieSplitAudio(m) != 1) {
        Cap().errorCode = CAPERR_NO_MEMORY;
        return fail();
    }
    // A stream that is declared but holds no data is dropped here, before the tests below decide
    // what can be played.
    if (m->videoStreamCount > 0 && m->videoBytes == 0) MovieFreeVideo(m);
    if (m->audioStreamCount > 0 && m->audioBytes == 0) MovieFreeAudio(m);
    if (m->videoStreamCount > 0) {
        // Handler codes are brought to one spelling: the DIB code becomes 0, and other codes
        // except RLE get bit 0x20 set in each byte, which turns MSVC into msvc.
        FOURCC& handler = m->videoHeader.fccHandler;
        if (handler == HANDLER_DIB) handler = 0;
        else if (handler != HANDLER_RLE && handler != 0) handler |= 0x20202020;
        MovieNormaliseKeyFrames(m);
    }
    mmioSetBuffer(m->fileHandle, nullptr, 2048, 0);
    // Seeking to the end returns the new position, which is the file's length; a failed seek gives
    // -1 and is stored as 0.
    const LONG end = mmioSeek(m->fileHandle, 0, MMIO_SEEK_END);
    m->fileSize = end > 0 ? DWORD(end) : 0;
    m->videoOn = m->videoStreamCount > 0;
    // Sound also needs an output device. Without one the audio stream stays in the record but is
    // switched off.
    m->audioOn = m->audioStreamCount > 0 && waveOutGetNumDevs() > 0;
    CapCursorArrow();
    mmioClose(m->fileHandle, 0);
    m->fileHandle = HMMIO{};
    return 1;
}

}  // namespace filmgrab
