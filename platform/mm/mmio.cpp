// RIFF file I/O: buffered reads and writes on DOS files, the buffer hand-over
// (get/set info, advance), seeking, and chunk descent, creation and ascent.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "dos/dos.h"
#include "kernel/handle_space.h"
#include "mm.h"

namespace {

// Serves RIFF files through handles: a handle finds an MmioFile, which pairs a DOS file with an
// MMIOINFO whose buffer mirrors a window of the file starting at lBufOffset. Reads and writes move
// pchNext through that window; when it runs out, Flush puts dirty bytes on disk and Restart or
// Fill places the window anew. With no buffer, lDiskOffset alone is the position. The chunk
// functions work through mmioSeek, mmioRead and mmioWrite and keep no state in the file object:
// the position and the caller's MMCKINFO carry it from mmioCreateChunk or mmioDescend to
// mmioAscend.
struct MmioFile {
    // Closed explicitly by mmioClose or by a failing mmioOpen; no destructor does it, so dropping
    // the object alone leaves the DOS file open.
    HFILE file = HFILE_ERROR;
    MMIOINFO info{};
    std::vector<char> internal;   // the buffer when mmio owns it
};

HandleSpace<MmioFile>& Files() noexcept
{
    static HandleSpace<MmioFile> files;
    return files;
}

MmioFile* Find(HMMIO h) noexcept { return h ? Files().Find(h) : nullptr; }

bool Buffered(const MmioFile& f) noexcept { return f.info.pchBuffer && f.info.cchBuffer > 0; }

// The logical position: where the next read or write takes place.
int64_t Position(const MmioFile& f) noexcept
{
    // Unbuffered, lDiskOffset is the logical position. Buffered, it tracks the DOS file pointer
    // instead, which after a Fill stands behind the bytes not yet consumed.
    if (!Buffered(f)) return f.info.lDiskOffset;
    // With lBufOffset 4096 and pchNext 10 bytes into the buffer, the position is 4106.
    return int64_t(f.info.lBufOffset) + (f.info.pchNext - f.info.pchBuffer);
}

// The end of the bytes the buffer holds that are valid (read or written).
char* ValidEnd(const MmioFile& f) noexcept { return std::max(f.info.pchEndRead, f.info.pchNext); }

bool DiskSeek(MmioFile& f, int64_t pos) noexcept
{
    // File offsets are signed 32-bit here; the 64-bit argument lets callers add first and have the
    // sum checked before it is narrowed.
    if (pos < 0 || pos > 0x7FFFFFFF) return false;
    if (_llseek(f.file, LONG(pos), 0) != LONG(pos)) return false;
    f.info.lDiskOffset = LONG(pos);
    return true;
}

// Writes the bytes of a dirty buffer at its file offset; the buffer keeps them.
MMRESULT Flush(MmioFile& f) noexcept
{
    if (!Buffered(f) || !(f.info.dwFlags & MMIO_DIRTY)) return MMSYSERR_NOERROR;
    // Writes from the start of the buffer, not from the first changed byte, so bytes that were
    // read in are written back with the changed ones.
    const LONG n = LONG(ValidEnd(f) - f.info.pchBuffer);
    // Pins the end of the valid bytes while pchNext still shows it. pchNext itself stays put, so
    // the logical position survives a flush.
    f.info.pchEndRead = ValidEnd(f);
    f.info.dwFlags &= ~MMIO_DIRTY;
    if (n == 0) return MMSYSERR_NOERROR;
    if (!DiskSeek(f, f.info.lBufOffset)) return MMIOERR_CANNOTSEEK;
    const LONG written = _hwrite(f.file, f.info.pchBuffer, n);
    if (written > 0) f.info.lDiskOffset += written;
    return written == n ? MMSYSERR_NOERROR : MMIOERR_CANNOTWRITE;
}

// Empties the buffer and places it at pos.
void Restart(MmioFile& f, int64_t pos) noexcept
{
    // Drops whatever the buffer held, dirty or not, so pending writes have to be flushed first.
    // The dirty flag is left as it is.
    f.info.lBufOffset = LONG(pos);
    f.info.pchNext = f.info.pchEndRead = f.info.pchBuffer;
}

// Fills the buffer from pos: the whole buffer, or what the file holds.
MMRESULT Fill(MmioFile& f, int64_t pos) noexcept
{
    // The restart comes first, so a failed seek or read leaves an empty buffer at pos rather than
    // old bytes under a new offset.
    Restart(f, pos);
    if (!DiskSeek(f, pos)) return MMIOERR_CANNOTSEEK;
    const LONG got = _hread(f.file, f.info.pchBuffer, f.info.cchBuffer);
    if (got < 0) return MMIOERR_CANNOTREAD;
    // At the end of the file got is 0 and pchEndRead equals pchBuffer: success with nothing to
    // read, which mmioRead takes as the end.
    f.info.pchEndRead = f.info.pchBuffer + got;
    f.info.lDiskOffset += got;
    return MMSYSERR_NOERROR;
}

int64_t FileEnd(MmioFile& f) noexcept
{
    const LONG here = _llseek(f.file, 0, 1);
    const LONG end = _llseek(f.file, 0, 2);
    if (here >= 0) _llseek(f.file, here, 0);
    int64_t size = std::max<int64_t>(end, 0);
    // Bytes still waiting in the buffer count as well: with 100 bytes on disk and a buffer at
    // offset 96 holding 10, the end is 106.
    if (Buffered(f)) size = std::max<int64_t>(size, int64_t(f.info.lBufOffset) + (ValidEnd(f) - f.info.pchBuffer));
    return size;
}

// Points the buffer at storage of size bytes (the caller's or a new internal one).
MMRESULT UseBuffer(MmioFile& f, char* buffer, LONG size) noexcept
{
    // Taken before the buffer fields change, since the position is computed from them.
    const int64_t pos = Position(f);
    if (size <= 0) {
        f.internal.clear();
        f.info.pchBuffer = f.info.pchNext = f.info.pchEndRead = f.info.pchEndWrite = nullptr;
        f.info.cchBuffer = 0;
        f.info.lBufOffset = 0;
        // From here on lDiskOffset is the logical position, so it takes over the value worked out
        // from the buffer.
        f.info.lDiskOffset = LONG(pos);
        f.info.dwFlags &= ~MMIO_ALLOCBUF;
        return MMSYSERR_NOERROR;
    }
    if (!buffer) {
        std::vector<char> fresh;
        fresh.resize(size_t(size));
        f.internal.swap(fresh);
        buffer = f.internal.data();
        f.info.dwFlags |= MMIO_ALLOCBUF;
    } else {
        // The caller's storage is only pointed to. It has to stay alive until the buffer is
        // replaced or the file is closed, as mmioClose may still flush from it.
        f.internal.clear();
        f.info.dwFlags &= ~MMIO_ALLOCBUF;
    }
    f.info.pchBuffer = buffer;
    f.info.cchBuffer = size;
    f.info.pchEndWrite = buffer + size;
    Restart(f, pos);
    return MMSYSERR_NOERROR;
}

// Reads the 8-byte header at the position (and the form type of RIFF and LIST).
bool ReadHeader(HMMIO h, MMCKINFO* ck) noexcept
{
    const LONG start = mmioSeek(h, 0, MMIO_SEEK_CUR);
    DWORD head[2];
    if (start < 0 || mmioRead(h, reinterpret_cast<char*>(head), 8) != 8) return false;
    ck->ckid = head[0];
    ck->cksize = head[1];
    // The data offset lies just behind the 8 header bytes, also for RIFF and LIST, so their form
    // type counts as the first 4 bytes of the data.
    ck->dwDataOffset = DWORD(start) + 8;
    ck->dwFlags = 0;
    ck->fccType = 0;
    if (ck->ckid == FOURCC_RIFF || ck->ckid == FOURCC_LIST) {
        if (mmioRead(h, reinterpret_cast<char*>(&ck->fccType), 4) != 4) return false;
    }
    return true;
}

}  // namespace

// Pads short text with spaces, so "AVI" gives 'A', 'V', 'I', ' '. A null text gives four spaces,
// and characters after the fourth are ignored.
FOURCC mmioStringToFOURCC(LPCSTR text, UINT flags) noexcept
{
    char c[4] = {' ', ' ', ' ', ' '};
    for (int i = 0; i < 4 && text && text[i]; ++i)
        c[i] = (flags & MMIO_TOUPPER) ? char(std::toupper(BYTE(text[i]))) : text[i];
    return mmioFOURCC(c[0], c[1], c[2], c[3]);
}

HMMIO mmioOpen(LPCSTR fileName, LPMMIOINFO info, DWORD flags) noexcept
{
    if (info) info->wErrorRet = 0;
    auto fail = [&](UINT code) {
        if (info) info->wErrorRet = code;
        return HMMIO{};
    };
    if (!fileName || (flags & MMIO_PARSE)) return fail(MMSYSERR_INVALPARAM);
    OFSTRUCT ofs{};
    if (flags & (MMIO_EXIST | MMIO_DELETE)) {
        const HFILE r = OpenFile(fileName, &ofs, UINT(flags & (MMIO_EXIST | MMIO_DELETE)));
        // These requests create no MmioFile; the 1 reports success and does not come from Files().
        return r == HFILE_ERROR ? fail(MMIOERR_FILENOTFOUND) : HMMIO(WORD(1));
    }
    UINT access = UINT(flags & 0x3);
    // Both access bits set is no access mode of its own and is taken as read and write.
    if (access == 0x3) access = OF_READWRITE;
    const UINT style = access | UINT(flags & 0x70) | UINT(flags & MMIO_CREATE);
    const HFILE file = OpenFile(fileName, &ofs, style);
    if (file == HFILE_ERROR)
        return fail(ofs.nErrCode == 2 || ofs.nErrCode == 3 ? MMIOERR_FILENOTFOUND : MMIOERR_CANNOTOPEN);
    auto f = std::make_unique<MmioFile>();
    f->file = file;
    MMRESULT r = MMSYSERR_NOERROR;
    // A request for an internal buffer wins over a buffer in info, whose cchBuffer then serves
    // only as the size. With neither, the file stays unbuffered.
    if (flags & MMIO_ALLOCBUF)
        r = UseBuffer(*f, nullptr, info && info->cchBuffer > 0 ? info->cchBuffer : LONG(MMIO_DEFAULTBUFFER));
    else if (info && info->pchBuffer && info->cchBuffer > 0)
        r = UseBuffer(*f, info->pchBuffer, info->cchBuffer);
    if (r != MMSYSERR_NOERROR) {
        _lclose(file);
        return fail(r);
    }
    // UseBuffer has already set MMIO_ALLOCBUF, so that bit is carried over while the low 16 bits
    // come from the caller.
    f->info.dwFlags = (f->info.dwFlags & MMIO_ALLOCBUF) | (flags & 0xFFFF);
    const WORD value = Files().Insert(std::move(f));
    if (!value) {
        _lclose(file);
        return fail(MMIOERR_OUTOFMEMORY);
    }
    // The handle value exists only after the insert, and f has been moved from by then, so the
    // object is looked up again.
    Files().Find(value)->info.hmmio = HMMIO(value);
    return HMMIO(value);
}

MMRESULT mmioClose(HMMIO h, UINT flags) noexcept
{
    MmioFile* f = Find(h);
    if (!f) return MMSYSERR_INVALHANDLE;
    // The flush needs the open file, so it precedes the close. Its error is returned, but the
    // handle is removed all the same.
    const MMRESULT r = Flush(*f);
    // With MMIO_FHOPEN the DOS file stays open and closing it falls to the caller.
    if (!(flags & MMIO_FHOPEN)) _lclose(f->file);
    Files().Remove(h);
    return r;
}

LONG mmioRead(HMMIO h, HPSTR buffer, LONG count) noexcept
{
    MmioFile* f = Find(h);
    if (!f || count < 0 || (count > 0 && !buffer)) return -1;
    if (!Buffered(*f)) {
        // An unbuffered mmioSeek only records the offset, so the DOS file pointer is set here
        // before the transfer.
        if (!DiskSeek(*f, f->info.lDiskOffset)) return -1;
        const LONG got = _hread(f->file, buffer, count);
        if (got > 0) f->info.lDiskOffset += got;
        return got;
    }
    LONG done = 0;
    while (done < count) {
        LONG avail = LONG(f->info.pchEndRead - f->info.pchNext);
        if (avail <= 0) {
            // Fill overwrites the buffer, so dirty bytes must reach the disk first. A failure here
            // or in Fill returns -1 even if some bytes were already copied.
            if (Flush(*f) != MMSYSERR_NOERROR) return -1;
            if (Fill(*f, Position(*f)) != MMSYSERR_NOERROR) return -1;
            avail = LONG(f->info.pchEndRead - f->info.pchNext);
            // Nothing came after a fill, so this is the end of the file and the count returned is
            // short, possibly 0.
            if (avail <= 0) break;
        }
        const LONG n = std::min(avail, count - done);
        std::memcpy(buffer + done, f->info.pchNext, size_t(n));
        f->info.pchNext += n;
        done += n;
    }
    return done;
}

LONG mmioWrite(HMMIO h, const char* buffer, LONG count) noexcept
{
    MmioFile* f = Find(h);
    if (!f || count < 0 || (count > 0 && !buffer)) return -1;
    if (!Buffered(*f)) {
        if (!DiskSeek(*f, f->info.lDiskOffset)) return -1;
        const LONG written = _hwrite(f->file, buffer, count);
        if (written > 0) f->info.lDiskOffset += written;
        return written;
    }
    LONG done = 0;
    while (done < count) {
        // A buffer that holds nothing takes no copy of a run of a whole
        // buffer or more: it goes to the disk as it is, and the buffer
        // starts again behind it. The file receives the same bytes.
        if (count - done >= f->info.cchBuffer && f->info.pchNext == f->info.pchBuffer &&
            ValidEnd(*f) == f->info.pchBuffer) {
            const int64_t pos = Position(*f);
            if (!DiskSeek(*f, pos)) return done ? done : -1;
            const LONG want = count - done;
            const LONG got = std::max<LONG>(_hwrite(f->file, buffer + done, want), 0);
            f->info.lDiskOffset += got;
            done += got;
            Restart(*f, pos + got);
            // A short write reports the bytes that were taken; -1 is kept for the case where none
            // were.
            if (got != want) return done ? done : -1;
            continue;
        }
        LONG room = LONG(f->info.pchEndWrite - f->info.pchNext);
        if (room <= 0) {
            const int64_t pos = Position(*f);
            if (Flush(*f) != MMSYSERR_NOERROR) return done ? done : -1;
            // pos was read before the flush and is now the file offset right behind the full
            // buffer, where the empty one goes on.
            Restart(*f, pos);
            continue;
        }
        const LONG n = std::min(room, count - done);
        std::memcpy(f->info.pchNext, buffer + done, size_t(n));
        f->info.pchNext += n;
        // Raises the readable end when the write runs past it; an overwrite in the middle of read
        // data leaves it where it was.
        f->info.pchEndRead = ValidEnd(*f);
        f->info.dwFlags |= MMIO_DIRTY;
        done += n;
    }
    return done;
}

LONG mmioSeek(HMMIO h, LONG offset, int16_t origin) noexcept
{
    MmioFile* f = Find(h);
    if (!f) return -1;
    int64_t target = 0;
    switch (origin) {
    case MMIO_SEEK_SET: target = offset; break;
    case MMIO_SEEK_CUR: target = Position(*f) + offset; break;
    case MMIO_SEEK_END: target = FileEnd(*f) + offset; break;
    default: return -1;
    }
    if (target < 0 || target > 0x7FFFFFFF) return -1;
    if (!Buffered(*f)) {
        // Moves no disk pointer; the next read or write does that, so a target beyond the end of
        // the file is accepted here.
        f->info.lDiskOffset = LONG(target);
        return LONG(target);
    }
    const int64_t start = f->info.lBufOffset;
    // The target may equal the end of the valid bytes, so seeking by 0 from there keeps the
    // buffer.
    if (target >= start && target <= start + (ValidEnd(*f) - f->info.pchBuffer)) {
        // Taken before pchNext moves: if a caller set pchNext to 40 and left pchEndRead at 0, a
        // seek back to 10 would otherwise lose the 30 bytes behind it.
        const char* end = ValidEnd(*f);
        f->info.pchNext = f->info.pchBuffer + (target - start);
        f->info.pchEndRead = const_cast<char*>(end);
        return LONG(target);
    }
    if (Flush(*f) != MMSYSERR_NOERROR) return -1;
    Restart(*f, target);
    return LONG(target);
}

MMRESULT mmioFlush(HMMIO h, UINT flags) noexcept
{
    MmioFile* f = Find(h);
    if (!f) return MMSYSERR_INVALHANDLE;
    const MMRESULT r = Flush(*f);
    // The position is worked out before Restart resets the pointers, so emptying the buffer does
    // not move it.
    if (r == MMSYSERR_NOERROR && (flags & MMIO_EMPTYBUF) && Buffered(*f)) Restart(*f, Position(*f));
    return r;
}

MMRESULT mmioSetBuffer(HMMIO h, LPSTR buffer, LONG size, UINT) noexcept
{
    MmioFile* f = Find(h);
    if (!f) return MMSYSERR_INVALHANDLE;
    if (size < 0) return MMSYSERR_INVALPARAM;
    const MMRESULT r = Flush(*f);
    if (r != MMSYSERR_NOERROR) return r;
    return UseBuffer(*f, buffer, size);
}

MMRESULT mmioGetInfo(HMMIO h, LPMMIOINFO info, UINT) noexcept
{
    MmioFile* f = Find(h);
    if (!f) return MMSYSERR_INVALHANDLE;
    if (!info) return MMSYSERR_INVALPARAM;
    *info = f->info;
    return MMSYSERR_NOERROR;
}

MMRESULT mmioSetInfo(HMMIO h, const MMIOINFO* info, UINT) noexcept
{
    MmioFile* f = Find(h);
    if (!f) return MMSYSERR_INVALHANDLE;
    if (!info) return MMSYSERR_INVALPARAM;
    // Without a buffer there are no pointers to take over, so the call succeeds and changes
    // nothing.
    if (!Buffered(*f)) return MMSYSERR_NOERROR;
    // The pointers must stay inside the buffer this file was given.
    auto inside = [&](const char* p) { return p >= f->info.pchBuffer && p <= f->info.pchEndWrite; };
    if (!inside(info->pchNext) || !inside(info->pchEndRead)) return MMSYSERR_INVALPARAM;
    f->info.pchNext = info->pchNext;
    f->info.pchEndRead = info->pchEndRead;
    // The flag can be set but not cleared this way, so a caller with an old copy of the info
    // cannot cancel a pending write.
    if (info->dwFlags & MMIO_DIRTY) f->info.dwFlags |= MMIO_DIRTY;
    return MMSYSERR_NOERROR;
}

// Hands back a used-up buffer: takes over the caller's pointers, flushes, then empties the buffer
// for writing or fills it from the current position for reading. Needs a buffered file.
MMRESULT mmioAdvance(HMMIO h, LPMMIOINFO info, UINT flags) noexcept
{
    MmioFile* f = Find(h);
    if (!f) return MMSYSERR_INVALHANDLE;
    if (!Buffered(*f)) return MMIOERR_UNBUFFERED;
    if (info) {
        const MMRESULT r = mmioSetInfo(h, info, 0);
        if (r != MMSYSERR_NOERROR) return r;
    }
    const int64_t pos = Position(*f);
    MMRESULT r = Flush(*f);
    if (r == MMSYSERR_NOERROR) {
        if (flags & MMIO_WRITE)
            Restart(*f, pos);
        else
            r = Fill(*f, pos);
    }
    // Copied back on a failed flush or fill too, so the caller's pointers match the buffer as it
    // now stands.
    if (info) *info = f->info;
    return r;
}

MMRESULT mmioDescend(HMMIO h, LPMMCKINFO ck, const MMCKINFO* parent, UINT flags) noexcept
{
    if (!Find(h)) return MMSYSERR_INVALHANDLE;
    if (!ck) return MMSYSERR_INVALPARAM;
    // Saved first because ReadHeader overwrites ck with each chunk it meets. After a failed search
    // ck no longer holds the wanted id.
    const FOURCC wantId = ck->ckid, wantType = ck->fccType;
    // A parent with data offset 20 and size 100 ends at 120; a header that would cross that line
    // ends the search.
    const int64_t limit = parent ? int64_t(parent->dwDataOffset) + parent->cksize : INT64_MAX;
    for (;;) {
        const LONG here = mmioSeek(h, 0, MMIO_SEEK_CUR);
        if (here < 0 || int64_t(here) + 8 > limit) return MMIOERR_CHUNKNOTFOUND;
        if (!ReadHeader(h, ck)) return MMIOERR_CHUNKNOTFOUND;
        bool match = true;
        if (flags & MMIO_FINDRIFF)
            match = ck->ckid == FOURCC_RIFF && ck->fccType == wantType;
        else if (flags & MMIO_FINDLIST)
            match = ck->ckid == FOURCC_LIST && ck->fccType == wantType;
        else if (flags & MMIO_FINDCHUNK)
            match = ck->ckid == wantId;
        if (match) {
            const bool typed = ck->ckid == FOURCC_RIFF || ck->ckid == FOURCC_LIST;
            // Leaves the position at the contents: data offset 20 gives 24 for RIFF and LIST,
            // behind the form type, and 20 for other chunks.
            return mmioSeek(h, LONG(ck->dwDataOffset + (typed ? 4 : 0)), MMIO_SEEK_SET) < 0 ? MMIOERR_CANNOTSEEK
                                                                                           : MMSYSERR_NOERROR;
        }
        // Chunks start on even offsets: 5 bytes of data at 20 put the next header at 26. The
        // offset is absolute, so the form type already read does not matter.
        const int64_t next = int64_t(ck->dwDataOffset) + ck->cksize + (ck->cksize & 1);
        if (next > limit || next > 0x7FFFFFFF || mmioSeek(h, LONG(next), MMIO_SEEK_SET) < 0)
            return MMIOERR_CHUNKNOTFOUND;
    }
}

// Leaves a chunk. One made by mmioCreateChunk ends at the current position and gets its size
// corrected; any other is stepped over by its recorded size.
MMRESULT mmioAscend(HMMIO h, LPMMCKINFO ck, UINT) noexcept
{
    if (!Find(h)) return MMSYSERR_INVALHANDLE;
    if (!ck) return MMSYSERR_INVALPARAM;
    if (ck->dwFlags & MMIO_DIRTY) {
        const LONG end = mmioSeek(h, 0, MMIO_SEEK_CUR);
        if (end < 0 || DWORD(end) < ck->dwDataOffset) return MMIOERR_CANNOTSEEK;
        const DWORD size = DWORD(end) - ck->dwDataOffset;
        if (size != ck->cksize) {
            // The size field is the 4 bytes before the data. A chunk with data at 20 and the
            // position at 25 gets 5 written at 16, then a pad byte at 25.
            if (mmioSeek(h, LONG(ck->dwDataOffset - 4), MMIO_SEEK_SET) < 0) return MMIOERR_CANNOTSEEK;
            if (mmioWrite(h, reinterpret_cast<const char*>(&size), 4) != 4) return MMIOERR_CANNOTWRITE;
            ck->cksize = size;
        }
        if (mmioSeek(h, end, MMIO_SEEK_SET) < 0) return MMIOERR_CANNOTSEEK;
        // The pad is not part of this chunk's size, but it moves the position and so counts in the
        // size of an enclosing chunk.
        if (size & 1) {
            const char pad = 0;
            if (mmioWrite(h, &pad, 1) != 1) return MMIOERR_CANNOTWRITE;
        }
        ck->dwFlags &= ~MMIO_DIRTY;
        return MMSYSERR_NOERROR;
    }
    const int64_t next = int64_t(ck->dwDataOffset) + ck->cksize + (ck->cksize & 1);
    if (next > 0x7FFFFFFF) return MMIOERR_CANNOTSEEK;
    return mmioSeek(h, LONG(next), MMIO_SEEK_SET) < 0 ? MMIOERR_CANNOTSEEK : MMSYSERR_NOERROR;
}

MMRESULT mmioCreateChunk(HMMIO h, LPMMCKINFO ck, UINT flags) noexcept
{
    if (!Find(h)) return MMSYSERR_INVALHANDLE;
    if (!ck) return MMSYSERR_INVALPARAM;
    const LONG here = mmioSeek(h, 0, MMIO_SEEK_CUR);
    if (here < 0) return MMIOERR_CANNOTSEEK;
    if (flags & MMIO_CREATERIFF) ck->ckid = FOURCC_RIFF;
    if (flags & MMIO_CREATELIST) ck->ckid = FOURCC_LIST;
    const bool typed = ck->ckid == FOURCC_RIFF || ck->ckid == FOURCC_LIST;
    DWORD head[3] = {ck->ckid, ck->cksize, ck->fccType};
    const LONG n = typed ? 12 : 8;
    // cksize goes out as the caller gave it; mmioAscend rewrites it if the data turns out to have
    // another length.
    if (mmioWrite(h, reinterpret_cast<const char*>(head), n) != n) return MMIOERR_CANNOTWRITE;
    ck->dwDataOffset = DWORD(here) + 8;
    // Marks the chunk as being written, which makes mmioAscend take the position as its end.
    ck->dwFlags = MMIO_DIRTY;
    return MMSYSERR_NOERROR;
}

size_t MmioOpenCount() noexcept { return Files().Count(); }
