// The AVI writer: the header block padded so that the data starts at 2048,
// frame groups (optionally in 'rec ' lists, padded to 2048-byte boundaries)
// written directly or through the save engine's write cache, streamed chunks
// written from the capture buffers or gathered in the DOS buffer, an audio
// chunk written in pieces, the 'idx1' index, the header patch, and the disk
// cache's write-behind switch.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "avi_reader.h"
#include "capture.h"

namespace filmgrab {
namespace {

// Frames and audio go into one open RIFF file whose state lives in AviWriter(), from
// AviWriteHeaders to AviWriteIndex. AviWriteHeaders opens the RIFF and 'movi' chunks and leaves
// them open; group writes or streamed chunks then append data and record each chunk's offset in
// the movie's index tables. AviWriteIndex empties the buffers, closes 'movi', turns those tables
// into 'idx1' and closes RIFF. AviPatchHeaders afterwards rewrites the headers at the positions
// remembered in the state. The write cache and the DOS buffer both work by becoming the file's
// mmio buffer, so the code checks which buffer is installed before it writes through one.
constexpr FOURCC ID_AVI = mmioFOURCC('A', 'V', 'I', ' ');
constexpr FOURCC ID_HDRL = mmioFOURCC('h', 'd', 'r', 'l');
constexpr FOURCC ID_AVIH = mmioFOURCC('a', 'v', 'i', 'h');
constexpr FOURCC ID_STRL = mmioFOURCC('s', 't', 'r', 'l');
constexpr FOURCC ID_STRH = mmioFOURCC('s', 't', 'r', 'h');
constexpr FOURCC ID_STRF = mmioFOURCC('s', 't', 'r', 'f');
constexpr FOURCC ID_STRD = mmioFOURCC('s', 't', 'r', 'd');
constexpr FOURCC ID_JUNK = mmioFOURCC('J', 'U', 'N', 'K');
constexpr FOURCC ID_MOVI = mmioFOURCC('m', 'o', 'v', 'i');
constexpr FOURCC ID_REC = mmioFOURCC('r', 'e', 'c', ' ');
constexpr FOURCC ID_IDX1 = mmioFOURCC('i', 'd', 'x', '1');
constexpr FOURCC ID_PC = mmioFOURCC('0', '0', 'p', 'c');
// Where the 'movi' list header goes: its data ends here plus 12 (the header)
// for a file of 'rec ' groups, whose first group header takes 12 more.
constexpr DWORD HEADER_END_INTERLEAVED = 2024;
// Without a group header only the 12 bytes of the 'movi' list header follow, so 2036 + 12 = 2048
// is where the first chunk starts.
constexpr DWORD HEADER_END_PLAIN = 2036;
constexpr DWORD REC_HEADER_BYTES = 12;

// Shared source for padding bytes; longer runs are written as repeated pieces of this block.
const BYTE ZEROS[AVI_SECTOR_BYTES] = {};

// RIFF chunks start at even positions, so an odd data length takes one pad byte that the chunk's
// size field does not count: 7 becomes 8, 8 stays 8.
DWORD Even(DWORD n) noexcept
{
    return n + (n & 1);
}

LONG Tell(HMMIO h) noexcept
{
    return mmioSeek(h, 0, MMIO_SEEK_CUR);
}

// Zero bytes count as success without a call to mmio, so data may be null when n is 0;
// WritePalette relies on this when it has no table. A short write is a failure.
bool Write(HMMIO h, const void* data, DWORD n) noexcept
{
    return n == 0 || mmioWrite(h, static_cast<const char*>(data), LONG(n)) == LONG(n);
}

bool WriteZeros(HMMIO h, DWORD n) noexcept
{
    while (n > 0) {
        const DWORD k = std::min<DWORD>(n, sizeof ZEROS);
        if (!Write(h, ZEROS, k)) return false;
        n -= k;
    }
    return true;
}

bool Interleaved(const MovieRecord* m) noexcept
{
    return (m->mainHeader.dwFlags & AVIF_ISINTERLEAVED) != 0;
}
bool Padded(const MovieRecord* m) noexcept
{
    return (m->mainHeader.dwFlags & MOVIE_UNPADDED) == 0;
}
// A stream counts only when its index table exists too, because the group and index code go
// straight to the table's entries.
bool HasVideo(const MovieRecord* m) noexcept
{
    return m->videoStreamCount > 0 && m->videoIndex;
}
bool HasAudio(const MovieRecord* m) noexcept
{
    return m->audioStreamCount > 0 && m->audioIndex;
}

// The data bytes of a padding 'JUNK' chunk whose header goes at pos, so that
// the data ends on a boundary (less 12 in a file of 'rec ' groups, where the
// next group's header goes).
DWORD PaddingAt(DWORD pos, bool interleaved) noexcept
{
    // Worked example for a JUNK header at 5000: in a plain file its data starts at 5008 and takes
    // 1136 bytes to reach 6144. With groups 12 bytes are set aside, so it takes 1124 bytes, ends
    // at 6132, and the next group's header fills the gap up to 6144. The result is 0 when the
    // position already fits; 64-bit arithmetic keeps the rounding from wrapping.
    const DWORD before = interleaved ? REC_HEADER_BYTES : 0;
    const uint64_t dataStart = uint64_t(pos) + 8 + before;
    const uint64_t end = (dataStart + AVI_SECTOR_BYTES - 1) / AVI_SECTOR_BYTES * AVI_SECTOR_BYTES;
    return DWORD(end - dataStart);
}

// The 8-bit colour count written: 0 means 256.
DWORD ColorsOf(const BITMAPINFOHEADER& f) noexcept
{
    return f.biClrUsed ? f.biClrUsed : 256;
}

// Writes the colour table of an 8-bit stream: colours entries, zeros past
// what the block holds.
bool WritePalette(HMMIO h, HGLOBAL table, DWORD colors) noexcept
{
    // The byte count follows from the colour count alone, never from the size of the block, so the
    // 'strf' chunk has the length its format promises even when the table is short or can't be
    // locked.
    const DWORD bytes = colors * sizeof(RGBQUAD);
    GlobalLockGuard lock(table);
    const DWORD held = lock.Get() ? std::min(bytes, GlobalSize(table)) : 0;
    return Write(h, lock.Get(), held) && WriteZeros(h, bytes - held);
}

// 'strd' of a stream: the codec data block, which must hold its size.
bool WriteExtra(HMMIO h, HGLOBAL extra, DWORD size) noexcept
{
    // A stream without codec data gets no 'strd' chunk at all, and that is a success. A block
    // smaller than its stated size fails before anything is written.
    if (!extra || size == 0) return true;
    if (GlobalSize(extra) < size) return false;
    GlobalLockGuard lock(extra);
    MMCKINFO ck{};
    ck.ckid = ID_STRD;
    return lock.Get() && mmioCreateChunk(h, &ck, 0) == 0 && Write(h, lock.Get(), size) &&
           mmioAscend(h, &ck, 0) == 0;
}

// Writes one chunk of 56 bytes and remembers where its data lies.
bool WriteFixed(HMMIO h, FOURCC id, const void* data, DWORD* at) noexcept
{
    // The 56 bytes are the size of both the main header and a stream header. The data position
    // goes out through the last parameter so that AviPatchHeaders can overwrite the same bytes
    // later without parsing the file.
    MMCKINFO ck{};
    ck.ckid = id;
    if (mmioCreateChunk(h, &ck, 0) != 0) return false;
    *at = ck.dwDataOffset;
    return Write(h, data, 56) && mmioAscend(h, &ck, 0) == 0;
}

bool WriteVideoList(HMMIO h, MovieRecord* m, AviWriterState& w) noexcept
{
    // The format's own size decides how much of the record's buffer is written, so it must cover a
    // BITMAPINFOHEADER and stay within the buffer. This is checked before the list is opened.
    BITMAPINFOHEADER& f = m->Format();
    if (f.biSize < sizeof(BITMAPINFOHEADER) || f.biSize > MOVIE_VIDEO_FORMAT_BYTES) return false;
    const bool paletted = f.biBitCount == 8;
    if (paletted) {
        if (f.biClrUsed == 0) f.biClrUsed = 256;  // the record keeps what the file says
        if (f.biClrUsed > 256) return false;
    }
    // Two levels are open at once: the chunk inside must be ascended from before the list around
    // it, or the list's size would be taken from the wrong position.
    MMCKINFO strl{}, strf{};
    strl.fccType = ID_STRL;
    if (mmioCreateChunk(h, &strl, MMIO_CREATELIST) != 0) return false;
    if (!WriteFixed(h, ID_STRH, &m->videoHeader, &w.videoStrhAt)) return false;
    strf.ckid = ID_STRF;
    if (mmioCreateChunk(h, &strf, 0) != 0) return false;
    w.videoStrfAt = strf.dwDataOffset;
    if (!Write(h, m->videoFormat, f.biSize)) return false;
    // The colour table follows the format header inside the same 'strf' chunk. For a 40-byte
    // header and 256 colours that gives 40 + 1024 = 1064 bytes.
    if (paletted && m->colorTable && !WritePalette(h, m->colorTable, ColorsOf(f))) return false;
    if (mmioAscend(h, &strf, 0) != 0) return false;
    // Read after the ascend, when the chunk's size is settled. AviPatchHeaders uses it as the
    // limit for rewriting the format, so that it can't run into the chunk that follows.
    w.videoStrfBytes = strf.cksize;
    return WriteExtra(h, m->videoExtra, m->videoExtraSize) && mmioAscend(h, &strl, 0) == 0;
}

bool WriteAudioList(HMMIO h, MovieRecord* m, AviWriterState& w) noexcept
{
    WAVEFORMATEX& a = m->Audio();
    // PCM goes without its extra-size field; any other format with it and as many extra bytes as it holds.
    DWORD bytes = sizeof(PCMWAVEFORMAT);
    if (a.wFormatTag != WAVE_FORMAT_PCM) {
        // The extra size is cut in the record itself, so the field written to the file and the
        // number of bytes written agree, and the write stays inside the format buffer. A format
        // with 32 extra bytes is written as 18 + 32 = 50 bytes.
        a.cbSize = WORD(std::min<DWORD>(a.cbSize, MOVIE_AUDIO_FORMAT_BYTES - sizeof(WAVEFORMATEX)));
        bytes = sizeof(WAVEFORMATEX) + a.cbSize;
    }
    MMCKINFO strl{}, strf{};
    strl.fccType = ID_STRL;
    if (mmioCreateChunk(h, &strl, MMIO_CREATELIST) != 0) return false;
    if (!WriteFixed(h, ID_STRH, &m->audioHeader, &w.audioStrhAt)) return false;
    strf.ckid = ID_STRF;
    if (mmioCreateChunk(h, &strf, 0) != 0 || !Write(h, m->audioFormat, bytes) || mmioAscend(h, &strf, 0) != 0)
        return false;
    return WriteExtra(h, m->audioExtra, m->audioExtraSize) && mmioAscend(h, &strl, 0) == 0;
}

// The header block up to the 'JUNK' chunk that ends LIST 'hdrl'. Headers that
// reach past their place move the data start on by whole boundaries.
bool WriteHeaderBlock(HMMIO h, MovieRecord* m, AviWriterState& w) noexcept
{
    // The 'JUNK' chunk is created last inside 'hdrl', because only then is it known how much the
    // headers took. The RIFF chunk stays open in the writer state until AviWriteIndex closes it.
    MMCKINFO hdrl{}, junk{};
    w.riff.fccType = ID_AVI;
    if (mmioCreateChunk(h, &w.riff, MMIO_CREATERIFF) != 0) return false;
    hdrl.fccType = ID_HDRL;
    if (mmioCreateChunk(h, &hdrl, MMIO_CREATELIST) != 0) return false;
    if (!WriteFixed(h, ID_AVIH, &m->mainHeader, &w.avihAt)) return false;
    if (m->videoStreamCount && !WriteVideoList(h, m, w)) return false;
    if (m->audioStreamCount && !WriteAudioList(h, m, w)) return false;
    junk.ckid = ID_JUNK;
    if (mmioCreateChunk(h, &junk, 0) != 0) return false;
    // Take a plain file whose 'JUNK' data would start at 2100: 2036 is already behind it, so the
    // end moves to 2036 + 2048 = 4084 and the first chunk starts at 4096.
    DWORD end = Interleaved(m) ? HEADER_END_INTERLEAVED : HEADER_END_PLAIN;
    while (end < junk.dwDataOffset) end += AVI_SECTOR_BYTES;
    return WriteZeros(h, end - junk.dwDataOffset) && mmioAscend(h, &junk, 0) == 0 &&
           mmioAscend(h, &hdrl, 0) == 0;
}

// ---------------------------------------------------------------------------
// The write cache

void CacheDrop(HMMIO h, AviWriterState& w) noexcept
{
    // Bytes still held are given up, not written. A caller that wants them on disk uses
    // CacheWriteFront first, as AviWriteIndex does.
    if (!w.cacheHandle) return;
    // The file gets a buffer of its own again before the block goes.
    if (h) mmioSetBuffer(h, nullptr, AVI_INTERNAL_BUFFER_BYTES, 0);
    GlobalUnlock(w.cacheHandle);
    GlobalFree(w.cacheHandle);
    w.cacheHandle = HGLOBAL{};
    w.cache = nullptr;
    w.cacheHeld = 0;
    // A negative value means that no group is open in the cache; otherwise it is the index in the
    // cache of the open group's size field.
    w.cacheRecSize = -1;
}

// Writes the first n bytes of the cache (the cache is the file's mmio buffer,
// placed at cacheBase) and moves the rest to its start.
bool CacheWriteFront(HMMIO h, AviWriterState& w, DWORD n) noexcept
{
    if (n == 0) return true;
    MMIOINFO info{};
    // The buffer is compared with the cache because the advance writes from whatever buffer the
    // file has. If another one were installed, the wrong bytes would reach the disk.
    if (mmioGetInfo(h, &info, 0) != 0 || info.pchBuffer != reinterpret_cast<char*>(w.cache)) return false;
    // Setting the next position and the dirty flag by hand tells mmio that n bytes were put into
    // its buffer, since the cache is filled with memcpy and mmio knows nothing of them.
    info.pchNext = info.pchBuffer + n;
    info.dwFlags |= MMIO_DIRTY;
    if (mmioAdvance(h, &info, MMIO_WRITE) != 0) return false;
    std::memmove(w.cache, w.cache + n, w.cacheHeld - n);
    // The base grows by exactly what the held count loses, so CachePos gives the same file
    // position before and after a write. The size field's index moves with the bytes: with 60000
    // held and the field at 50000, writing 50000 leaves 10000 held and the field at 0.
    w.cacheHeld -= n;
    w.cacheBase += n;
    if (w.cacheRecSize >= 0) w.cacheRecSize -= LONG(n);
    return true;
}

// Makes room by writing out the front of the cache, and only when n more bytes would not fit. The
// limit is strict, so the cache is never filled to its last byte. A group that can't fit in the
// cache as a whole ends in false, because an open group's part can't be written out.
bool CacheReserve(HMMIO h, AviWriterState& w, DWORD n) noexcept
{
    if (uint64_t(w.cacheHeld) + n < AVI_CACHE_BYTES) return true;
    // An open group stays from its size field on, so that the size can be set in memory.
    const DWORD front = w.cacheRecSize >= 0 && n != 0 ? DWORD(w.cacheRecSize) : w.cacheHeld;
    if (!CacheWriteFront(h, w, front)) return false;
    return uint64_t(w.cacheHeld) + n < AVI_CACHE_BYTES;
}

// Room for n bytes, or the cache dropped.
bool CacheRoom(MovieRecord* m, AviWriterState& w, DWORD n) noexcept
{
    // A failed reserve ends the cache for this file, and with it the bytes held. Callers must
    // return an error and not use the cache pointer again.
    if (CacheReserve(m->fileHandle, w, n)) return true;
    CacheDrop(m->fileHandle, w);
    return false;
}

// The file position that the next cached byte will have once it is written. Chunk offsets and
// padding are worked out from it, since the file's own position lags behind by what is held.
DWORD CachePos(const AviWriterState& w) noexcept
{
    return w.cacheBase + w.cacheHeld;
}

// ---------------------------------------------------------------------------
// Frame groups

// Writes one chunk into the file or the cache and gives its offset from the 'movi' list type.
int16_t PutChunk(MovieRecord* m, AviWriterState& w, FOURCC id, const BYTE* data, DWORD length,
                 DWORD* offset) noexcept
{
    if (w.cache) {
        // Room is asked for the 8-byte header, the data and a possible pad byte. The length is
        // compared first, so that adding 9 to it can't overflow.
        if (length > AVI_CACHE_BYTES || !CacheRoom(m, w, length + 9)) return CAPERR_DISK_WRITE;
        *offset = CachePos(w) - w.moviType;
        BYTE* at = w.cache + w.cacheHeld;
        const DWORD head[2] = {id, length};
        std::memcpy(at, head, 8);
        if (length) std::memcpy(at + 8, data, length);
        if (length & 1) at[8 + length] = 0;
        // The pad byte moves the fill on but is not in the length written to the header, so the
        // next chunk starts at an even position.
        w.cacheHeld += 8 + Even(length);
        return 1;
    }
    const HMMIO h = m->fileHandle;
    // The position is read before the chunk is created, because the offset names the chunk's
    // header and not its data. The first chunk of a plain file gets offset 4, just past the list
    // type; in a file of groups the group header makes it 16.
    const LONG here = Tell(h);
    MMCKINFO ck{};
    ck.ckid = id;
    if (here < 0 || mmioCreateChunk(h, &ck, 0) != 0 || (length && !Write(h, data, length)) ||
        mmioAscend(h, &ck, 0) != 0)
        return CAPERR_DISK_WRITE;
    *offset = DWORD(here) - w.moviType;
    return 1;
}

int16_t PutPadding(MovieRecord* m, AviWriterState& w, bool interleaved) noexcept
{
    if (w.cache) {
        // The padding is measured at the logical position and stays right even if making room
        // writes the cache out. At an even position the count is even, so the chunk needs no pad
        // byte.
        const DWORD n = PaddingAt(CachePos(w), interleaved);
        if (!CacheRoom(m, w, 8 + n)) return CAPERR_DISK_WRITE;
        const DWORD head[2] = {ID_JUNK, n};
        std::memcpy(w.cache + w.cacheHeld, head, 8);
        std::memset(w.cache + w.cacheHeld + 8, 0, n);
        w.cacheHeld += 8 + n;
        return 1;
    }
    const HMMIO h = m->fileHandle;
    const LONG here = Tell(h);
    if (here < 0) return CAPERR_DISK_WRITE;
    MMCKINFO ck{};
    ck.ckid = ID_JUNK;
    if (mmioCreateChunk(h, &ck, 0) != 0 || !WriteZeros(h, PaddingAt(DWORD(here), interleaved)) ||
        mmioAscend(h, &ck, 0) != 0)
        return CAPERR_DISK_WRITE;
    return 1;
}

// Starts a 'rec ' list that CloseGroup must end. Through mmio the open chunk is kept in the
// caller's rec; in the cache the header goes in with size 0, and only the place of its size field
// is remembered.
int16_t OpenGroup(MovieRecord* m, AviWriterState& w, MMCKINFO* rec) noexcept
{
    if (w.cache) {
        if (!CacheRoom(m, w, REC_HEADER_BYTES)) return CAPERR_DISK_WRITE;
        const DWORD head[3] = {FOURCC_LIST, 0, ID_REC};
        std::memcpy(w.cache + w.cacheHeld, head, REC_HEADER_BYTES);
        // Set only after room was made, so that the reserve for the header itself sees no open
        // group and may write out everything held before it.
        w.cacheRecSize = LONG(w.cacheHeld + 4);
        w.cacheHeld += REC_HEADER_BYTES;
        return 1;
    }
    rec->fccType = ID_REC;
    return mmioCreateChunk(m->fileHandle, rec, MMIO_CREATELIST) == 0 ? int16_t(1)
                                                                     : int16_t(CAPERR_DISK_WRITE);
}

int16_t CloseGroup(MovieRecord* m, AviWriterState& w, MMCKINFO* rec) noexcept
{
    if (w.cache) {
        if (w.cacheRecSize < 0) return CAPERR_DISK_WRITE;
        // The size counts everything after its own field, the list type included. With the field
        // at 104, the type ends at 112; a chunk of 58 bytes brings the fill to 170, and the size
        // is 170 - 104 - 4 = 62, that is 4 + 58.
        const DWORD size = w.cacheHeld - DWORD(w.cacheRecSize) - 4;
        std::memcpy(w.cache + w.cacheRecSize, &size, 4);
        w.cacheRecSize = -1;
        return 1;
    }
    return mmioAscend(m->fileHandle, rec, 0) == 0 ? int16_t(1) : int16_t(CAPERR_DISK_WRITE);
}

// The palette-change list entry of a slot: the first entry of the slot,
// searched from the start and not past the first entry of a later slot.
PalChangeEntry* ChangeOfSlot(MovieRecord* m, DWORD slot) noexcept
{
    if (!m->palChanges) return nullptr;
    for (WORD k = 0; k < m->palChangeCount; ++k) {
        PalChangeEntry& e = m->palChanges[k];
        if (e.slot == slot) return &e;
        if (e.slot > slot) break;
    }
    return nullptr;
}

// Writes the palette change that goes with a frame; a slot without an entry is a success with
// nothing written. Each entry can be written once, because its offset first means a place in the
// memory block and afterwards a place in the file.
int16_t PutPalChange(MovieRecord* m, AviWriterState& w, DWORD slot) noexcept
{
    PalChangeEntry* e = ChangeOfSlot(m, slot);
    if (!e) return 1;
    const DWORD blockSize = GlobalSize(m->palChangeHandle);
    // The size is compared with what remains behind the offset, not added to it, so large values
    // can't wrap round and pass.
    if (e->offset > blockSize || e->size > blockSize - e->offset) return CAPERR_DISK_WRITE;
    DWORD offset = 0;
    const int16_t r =
        PutChunk(m, w, ID_PC, reinterpret_cast<const BYTE*>(m->palChanges) + e->offset, e->size, &offset);
    // From now on the entry names the chunk in the file, which the index uses.
    if (r == 1) e->offset = offset;
    return r;
}

// Order within a group is palette change, video, audio, padding, and WriteSlotEntries counts on it
// when it works out where the group starts. A stream passed as AVI_NO_DATA takes no part, while a
// length of 0 is an empty chunk and may come with a null pointer.
int16_t WriteGroup(MovieRecord* m, AviWriterState& w, LONG slot, DWORD videoLength, const BYTE* videoData,
                   DWORD audioLength, const BYTE* audioData) noexcept
{
    const bool video = HasVideo(m) && videoData != AVI_NO_DATA;
    const bool audio = HasAudio(m) && audioData != AVI_NO_DATA;
    // A negative slot means the next one, and both counters move on even if one stream has no
    // data, which keeps the streams in step. With a given slot only the streams taking part are
    // moved.
    if (slot < 0) {
        ++w.videoSlot;
        ++w.audioSlot;
    } else {
        if (video) w.videoSlot = slot;
        if (audio) w.audioSlot = slot;
    }
    // Checked after the counters have moved, so running past the end of an index table is caught
    // here before its entry is touched.
    if (video && (w.videoSlot < 0 || w.videoSlot >= m->videoIndexCount || (videoLength && !videoData)))
        return CAPERR_DISK_WRITE;
    if (audio && (w.audioSlot < 0 || w.audioSlot >= m->audioIndexCount || (audioLength && !audioData)))
        return CAPERR_DISK_WRITE;
    const bool interleaved = Interleaved(m);
    const DWORD initial = m->mainHeader.dwInitialFrames;
    MMCKINFO rec{};
    int16_t r = 1;
    if (interleaved && (r = OpenGroup(m, w, &rec)) != 1) return r;
    // The change goes in front of its frame, so a player reading in order has the new colours
    // before it draws the frame.
    if (video && (m->videoIndex[w.videoSlot].flags & MOVIE_MARK_PALCHANGE) &&
        (r = PutPalChange(m, w, DWORD(w.videoSlot))) != 1)
        return r;
    // During the audio lead an empty frame that comes with audio is left out.
    if (video && (videoLength || !audio || DWORD(w.videoSlot) >= initial)) {
        MovieIndexEntry& e = m->videoIndex[w.videoSlot];
        if ((r = PutChunk(m, w, e.chunkId, videoData, videoLength, &e.offset)) != 1) return r;
        e.length = videoLength;
    }
    // An empty audio chunk is written only in the slots of the audio lead. With dwInitialFrames at
    // 3, slots 0 to 2 may hold one, and from slot 3 on audio without data leaves no chunk.
    if (audio && (audioLength || DWORD(w.audioSlot) < initial)) {
        MovieIndexEntry& e = m->audioIndex[w.audioSlot];
        if ((r = PutChunk(m, w, e.chunkId, audioData, audioLength, &e.offset)) != 1) return r;
        e.length = audioLength;
    }
    // Padding belongs inside the group, so it comes before the close and is counted in the group's
    // size.
    if (Padded(m) && (r = PutPadding(m, w, interleaved)) != 1) return r;
    if (interleaved) return CloseGroup(m, w, &rec);
    return 1;
}

// ---------------------------------------------------------------------------
// Streamed chunks

// Gathers one chunk in the DOS buffer, writing the buffer out whole each time it fills.
int16_t StreamThroughDos(HMMIO h, AviWriterState& w, const BYTE* chunk, DWORD bytes, bool pad) noexcept
{
    MMIOINFO info{};
    if (mmioGetInfo(h, &info, 0) != 0) return CAPERR_DISK_WRITE;
    if (info.pchBuffer != reinterpret_cast<char*>(w.dosBuffer)) {
        // On first use the DOS buffer is made the file's buffer, after the file is placed where
        // streaming goes on. Bytes already gathered would have no matching file position at that
        // point, so a part-filled buffer is refused.
        if (w.dosFill != 0 || mmioSeek(h, LONG(w.streamAt), MMIO_SEEK_SET) < 0 ||
            mmioSetBuffer(h, reinterpret_cast<LPSTR>(w.dosBuffer), w.dosBufferSize, 0) != 0 ||
            mmioGetInfo(h, &info, 0) != 0)
            return CAPERR_DISK_WRITE;
    }
    auto put = [&](const BYTE* from, DWORD n) {
        while (n > 0) {
            // The fill is less than the buffer size on entry, because a full buffer is written at
            // once, so each pass copies at least one byte. With a buffer of 32768 filled to 30000,
            // 5008 bytes go in as 2768, a write, and then 2240 that wait for a later chunk or for
            // AviWriteIndex.
            const DWORD k = std::min<DWORD>(n, DWORD(w.dosBufferSize - w.dosFill));
            std::memcpy(w.dosBuffer + w.dosFill, from, k);
            w.dosFill = WORD(w.dosFill + k);
            from += k;
            n -= k;
            if (w.dosFill == w.dosBufferSize) {
                info.pchNext = info.pchEndWrite;
                info.dwFlags |= MMIO_DIRTY;
                if (mmioAdvance(h, &info, MMIO_WRITE) != 0) return false;
                w.dosFill = 0;
            }
        }
        return true;
    };
    return put(chunk, bytes) && (!pad || put(ZEROS, 1)) ? int16_t(1) : int16_t(CAPERR_DISK_WRITE);
}

// Writes one chunk straight from where it lies: the header and data become
// the file's buffer for one advance. The pad byte of an odd chunk is not the
// caller's to read, so it follows on its own.
int16_t StreamDirect(HMMIO h, AviWriterState& w, BYTE* chunk, DWORD bytes, bool pad) noexcept
{
    MMIOINFO info{};
    if (mmioSeek(h, LONG(w.streamAt), MMIO_SEEK_SET) < 0 ||
        mmioSetBuffer(h, reinterpret_cast<LPSTR>(chunk), LONG(bytes), 0) != 0 ||
        mmioGetInfo(h, &info, 0) != 0)
        return CAPERR_DISK_WRITE;
    // The next position is set to the end of the buffer, so the advance takes the whole chunk,
    // header and data, as one write without a copy.
    info.pchNext = info.pchEndWrite;
    info.dwFlags |= MMIO_DIRTY;
    const bool ok = mmioAdvance(h, &info, MMIO_WRITE) == 0;
    // The file keeps no pointer into the capture buffer.
    mmioSetBuffer(h, nullptr, 0, 0);
    return ok && (!pad || Write(h, ZEROS, 1)) ? int16_t(1) : int16_t(CAPERR_DISK_WRITE);
}

// The caller must leave 8 writable bytes in front of data, because the chunk header is put there
// so that header and data can be written in one run. The slot is always explicit here, unlike in
// WriteGroup.
int16_t WriteStreamChunk(MovieRecord* m, MovieIndexEntry* table, WORD count, LONG* current, WORD slot,
                         DWORD length, BYTE* data) noexcept
{
    AviWriterState& w = AviWriter();
    if (!m || !m->fileHandle || !table || slot >= count || !data) return CAPERR_DISK_WRITE;
    // Positions go to mmio as signed 32-bit numbers, so the end of the chunk must stay within 2
    // GB. The first test keeps the length plus header and pad in range before it is rounded up.
    if (length > 0x7FFFFFF0 || uint64_t(w.streamAt) + 8 + Even(length) > 0x7FFFFFFF) return CAPERR_DISK_WRITE;
    *current = slot;
    MovieIndexEntry& e = table[slot];
    e.offset = w.streamAt - w.moviType;
    e.length = length;
    BYTE* chunk = data - 8;
    const DWORD head[2] = {e.chunkId, length};
    std::memcpy(chunk, head, 8);
    const bool pad = (length & 1) != 0;
    const int16_t r = w.dosBuffer && w.dosBufferSize
                          ? StreamThroughDos(m->fileHandle, w, chunk, length + 8, pad)
                          : StreamDirect(m->fileHandle, w, chunk, length + 8, pad);
    // The position moves on only after success. It also counts bytes that still wait in the DOS
    // buffer, so it is where the stream ends logically and not always how far the file has been
    // written.
    if (r == 1) w.streamAt += 8 + Even(length);
    return r;
}

// ---------------------------------------------------------------------------
// The index

struct SlotChunks {
    bool pc = false, video = false, audio = false;
    const PalChangeEntry* change = nullptr;
};

// Decides from the index tables which chunks of a slot 'idx1' lists, since nothing recorded
// directly what WriteGroup left out.
SlotChunks ChunksOfSlot(MovieRecord* m, DWORD s) noexcept
{
    SlotChunks c;
    const bool video = HasVideo(m), audio = HasAudio(m);
    c.audio = audio && s < m->audioIndexCount && (m->audioIndex[s].length != 0 || !video);
    if (video && s < m->videoIndexCount) {
        const MovieIndexEntry& v = m->videoIndex[s];
        // A written chunk has an offset of at least 4, so 0 means that the frame was never
        // written. Such a frame is still listed when there is no audio stream, or past the audio
        // lead in a slot without audio, so that it keeps its place in time. During the lead it is
        // left out.
        c.video = v.offset != 0 || !audio || (!c.audio && s >= m->mainHeader.dwInitialFrames);
        if (c.video && (v.flags & MOVIE_MARK_PALCHANGE)) {
            c.change = ChangeOfSlot(m, s);
            c.pc = c.change != nullptr;
        }
    }
    return c;
}

// Gathers index entries and writes them in pieces.
class IndexWriter {
public:
    // The caller must call Flush after the last entry, because nothing is written when the object
    // goes away.
    explicit IndexWriter(HMMIO h) noexcept : h_(h) {}
    bool Add(DWORD id, DWORD flags, DWORD offset, DWORD length) noexcept
    {
        const DWORD e[4] = {id, flags, offset, length};
        std::memcpy(buffer_ + held_, e, 16);
        held_ += 16;
        // The buffer holds 4096 / 16 = 256 entries and is written as soon as the last one is in,
        // so there is room for one more entry at the start of each call.
        return held_ < sizeof buffer_ || Flush();
    }
    bool Flush() noexcept
    {
        const bool ok = Write(h_, buffer_, held_);
        held_ = 0;
        return ok;
    }

private:
    HMMIO h_;
    BYTE buffer_[4096];
    DWORD held_ = 0;
};

bool WriteSlotEntries(MovieRecord* m, IndexWriter& out, DWORD s) noexcept
{
    const SlotChunks c = ChunksOfSlot(m, s);
    MovieIndexEntry* v = c.video ? &m->videoIndex[s] : nullptr;
    MovieIndexEntry* a = c.audio ? &m->audioIndex[s] : nullptr;
    if (Interleaved(m)) {
        // Starts at 4 for the list type, then adds each chunk with its 8-byte header and pad byte.
        uint64_t total = 4;
        if (c.pc) total += Even(c.change->size) + 8;
        if (v) total += uint64_t(Even(v->length)) + 8;
        if (a) total += uint64_t(Even(a->length)) + 8;
        // The group's own header and the 'JUNK' header add 16 bytes, the sum is rounded up to a
        // boundary, and the group's header is taken off again. A 3000-byte frame gives 4 + 3008 =
        // 3012; 5075 / 2048 is 2, so the size is 4096 - 8 = 4088, the same as PaddingAt produces
        // in the file.
        if (Padded(m)) total = (total + 2063) / AVI_SECTOR_BYTES * AVI_SECTOR_BYTES - 8;
        // The group's position isn't recorded, so it is derived from its first chunk: the list
        // header lies 12 bytes before it. Offset 16 gives 4 for the first group.
        const DWORD first = c.pc ? c.change->offset : v ? v->offset : a ? a->offset : 0;
        if (!out.Add(ID_REC, AVIIF_LIST, first ? first - REC_HEADER_BYTES : 0,
                     DWORD(std::min<uint64_t>(total, 0xFFFFFFFF))))
            return false;
    }
    if (c.pc && !out.Add(ID_PC, 0, c.change->offset, c.change->size)) return false;
    for (MovieIndexEntry* e : {v, a}) {
        if (!e) continue;
        // The marks are cleared in the record itself and not in a copy. ChunksOfSlot has read this
        // slot's flags by then, so the order matters.
        e->flags &= ~MOVIE_MARKS;
        if (!out.Add(e->chunkId, e->flags, e->offset, e->length)) return false;
    }
    return true;
}

int16_t WriteIndexChunk(MovieRecord* m, const AviWriterState& w) noexcept
{
    const HMMIO h = m->fileHandle;
    // The longer stream decides: with video at slot 99 and audio at 95, slots 0 to 99 are gone
    // through. ChunksOfSlot leaves out a stream whose table ends earlier.
    const DWORD slots = DWORD(std::max(w.videoSlot, w.audioSlot) + 1);
    MMCKINFO idx1{};
    idx1.ckid = ID_IDX1;
    if (mmioCreateChunk(h, &idx1, 0) != 0) return CAPERR_NO_MEMORY;
    IndexWriter out(h);
    for (DWORD s = 0; s < slots; ++s)
        if (!WriteSlotEntries(m, out, s)) return CAPERR_NO_MEMORY;
    // The entries reach the disk here, so a failure among them is told apart from the closing writes.
    if (!out.Flush() || mmioFlush(h, 0) != 0 || mmioAscend(h, &idx1, 0) != 0) return CAPERR_NO_MEMORY;
    return 1;
}

// The drive of a path (0 = A:): its letter, or the current drive.
BYTE DriveOf(LPCSTR path) noexcept
{
    // Upper case first, so "c:\film.avi" and "C:\film.avi" both give 2. A null path or one without
    // a drive letter takes the current drive.
    if (path && path[0] && path[1] == ':') return BYTE(std::toupper(BYTE(path[0])) - 'A');
    DOSREGS r;
    r.ax = 0x1900;
    DOS3Call(r);
    return r.al();
}

}  // namespace

AviWriterState& AviWriter() noexcept
{
    // The state belongs to the program instance that is calling, so the calls for one file must
    // come from the same instance. The reference stays usable while that state exists.
    if (AviWriterState* s = ModuleInstanceState<AviWriterState>(ModuleCurrentInstance())) return *s;
    static thread_local AviWriterState outside;  // code running on a thread with no program instance
    return outside;
}

int16_t AviWriteHeaders(MovieRecord* m) noexcept
{
    if (!m || !m->fileHandle) return CAPERR_INCOMPATIBLE;
    AviWriterState& w = AviWriter();
    const HMMIO h = m->fileHandle;
    if (w.cacheHandle) {  // a cache left from a file given up
        GlobalUnlock(w.cacheHandle);
        GlobalFree(w.cacheHandle);
    }
    // The DOS buffer outlives a file and is carried across the reset; slots, positions, fill
    // counts and open chunks all start anew.
    BYTE* dos = w.dosBuffer;
    const WORD dosSize = w.dosBufferSize;
    w = AviWriterState{};
    w.dosBuffer = dos;
    w.dosBufferSize = dosSize;
    if (mmioSeek(h, 0, MMIO_SEEK_SET) != 0 || !WriteHeaderBlock(h, m, w)) return CAPERR_HEADER_CREATE;
    w.movi.fccType = ID_MOVI;
    if (mmioCreateChunk(h, &w.movi, MMIO_CREATELIST) != 0) return CAPERR_DISK_WRITE;
    w.moviType = w.movi.dwDataOffset;
    // Index offsets count from the list type to a chunk's header, so adding 8 here makes dataBase
    // plus offset the position of the chunk's data. Streaming starts 4 bytes past the type, where
    // the first chunk header goes.
    m->dataBase = w.moviType + 8;
    w.streamAt = w.moviType + 4;
    return 1;
}

int16_t AviWriteGroup(MovieRecord* m, LONG slot, DWORD videoLength, const BYTE* videoData, DWORD audioLength,
                      const BYTE* audioData) noexcept
{
    if (!m || !m->fileHandle) return CAPERR_DISK_WRITE;
    AviWriterState& w = AviWriter();
    const int16_t r = WriteGroup(m, w, slot, videoLength, videoData, audioLength, audioData);
    // A failure can leave a half-built group in the cache, so the cache is dropped along with
    // whatever it still held. CacheRoom may have dropped it already, hence the test.
    if (r != 1 && w.cache) CacheDrop(m->fileHandle, w);
    return r;
}

int16_t AviWriteVideoChunk(MovieRecord* m, WORD slot, DWORD length, BYTE* data) noexcept
{
    if (!m) return CAPERR_DISK_WRITE;
    return WriteStreamChunk(m, m->videoIndex, m->videoIndexCount, &AviWriter().videoSlot, slot, length, data);
}

int16_t AviWriteAudioChunk(MovieRecord* m, WORD slot, DWORD length, BYTE* data) noexcept
{
    if (!m) return CAPERR_DISK_WRITE;
    return WriteStreamChunk(m, m->audioIndex, m->audioIndexCount, &AviWriter().audioSlot, slot, length, data);
}

// Pieces must come in order from 0 to lastPiece with no other writes between them, because the
// chunk stays open in the state from the first call to the last. One piece numbered 0 with
// lastPiece 0 does both ends in one call. The cache must be off, since the pieces go through mmio
// directly. Only the entry's offset is set; its length is left as it was.
int16_t AviSaveWriteGroup(MovieRecord* m, WORD audioSlot, WORD piece, WORD lastPiece, DWORD pieceLength,
                          const BYTE* pieceData) noexcept
{
    AviWriterState& w = AviWriter();
    if (!m || !m->fileHandle || !HasAudio(m) || audioSlot >= m->audioIndexCount || w.cache)
        return CAPERR_DISK_WRITE;
    const HMMIO h = m->fileHandle;
    w.audioSlot = audioSlot;
    if (piece == 0) {
        const LONG here = Tell(h);
        w.piece = MMCKINFO{};
        w.piece.ckid = m->audioIndex[audioSlot].chunkId;
        if (here < 0 || mmioCreateChunk(h, &w.piece, 0) != 0) return CAPERR_DISK_WRITE;
        m->audioIndex[audioSlot].offset = DWORD(here) - w.moviType;
    }
    if (pieceLength && (!pieceData || !Write(h, pieceData, pieceLength))) return CAPERR_DISK_WRITE;
    if (piece == lastPiece) {
        // The chunk was created with no size, so the ascend at the last piece is what puts the
        // total into its header.
        if (mmioAscend(h, &w.piece, 0) != 0) return CAPERR_DISK_WRITE;
        // The chunk stands outside any 'rec ' group, so the padding leaves no room for a group
        // header.
        if (Padded(m) && PutPadding(m, w, false) != 1) return CAPERR_DISK_WRITE;
    }
    return 1;
}

int16_t AviWriteIndex(MovieRecord* m) noexcept
{
    if (!m || !m->fileHandle) return CAPERR_DISK_WRITE;
    AviWriterState& w = AviWriter();
    const HMMIO h = m->fileHandle;
    if (w.cache) {
        // The cache goes back before the result is looked at, so it is freed on failure as well.
        const bool ok = CacheWriteFront(h, w, w.cacheHeld);
        CacheDrop(h, w);
        if (!ok) return CAPERR_DISK_WRITE;
    }
    // A part-filled DOS buffer holds the end of the last streamed chunk. It must be written while
    // it is still the file's buffer, before the next step replaces it.
    if (w.dosFill) {
        MMIOINFO info{};
        if (mmioGetInfo(h, &info, 0) != 0 || info.pchBuffer != reinterpret_cast<char*>(w.dosBuffer))
            return CAPERR_DISK_WRITE;
        info.pchNext = info.pchBuffer + w.dosFill;
        info.dwFlags |= MMIO_DIRTY;
        w.dosFill = 0;
        if (mmioAdvance(h, &info, MMIO_WRITE) != 0) return CAPERR_DISK_WRITE;
    }
    // Takes the DOS buffer away from the file and gives the many small index writes an internal
    // one.
    if (mmioSetBuffer(h, nullptr, AVI_INTERNAL_BUFFER_BYTES, 0) != 0) return CAPERR_DISK_WRITE;
    // The streamed chunks end where the file's own writes went on.
    const LONG end = Tell(h);
    if (end < 0 || (DWORD(end) < w.streamAt && mmioSeek(h, LONG(w.streamAt), MMIO_SEEK_SET) < 0))
        return CAPERR_DISK_WRITE;
    // The size of 'movi' is taken from the current position, which is why the file had to be
    // placed at the end of the data first. RIFF is closed after the index, because its size
    // includes 'idx1'.
    if (mmioAscend(h, &w.movi, 0) != 0) return CAPERR_DISK_WRITE;
    const int16_t r = WriteIndexChunk(m, w);
    if (r != 1) return r;
    if (mmioAscend(h, &w.riff, 0) != 0 || mmioFlush(h, 0) != 0) return CAPERR_DISK_WRITE;
    // The chunk size leaves out the 8 bytes of the RIFF header itself.
    m->fileSize = w.riff.cksize + 8;
    m->fileComplete = 1;
    AviComputeStats(m);
    return 1;
}

// Needs the positions AviWriteHeaders left for this same file. It moves the file position back
// into the headers, so it belongs after AviWriteIndex and not between writes of data.
int16_t AviPatchHeaders(MovieRecord* m) noexcept
{
    if (!m || !m->fileHandle) return CAPERR_HEADER_UPDATE;
    const AviWriterState& w = AviWriter();
    const HMMIO h = m->fileHandle;
    // A position of 0 means that the header was never written, so patching it fails instead of
    // overwriting the start of the file.
    auto at = [h](DWORD pos) { return pos != 0 && mmioSeek(h, LONG(pos), MMIO_SEEK_SET) == LONG(pos); };
    if (!at(w.avihAt) || !Write(h, &m->mainHeader, 56)) return CAPERR_HEADER_UPDATE;
    if (m->videoStreamCount) {
        if (!at(w.videoStrhAt) || !Write(h, &m->videoHeader, 56)) return CAPERR_HEADER_UPDATE;
        // The format is rewritten within the bytes its chunk was given.
        const BITMAPINFOHEADER& f = m->Format();
        const DWORD head =
            std::min<DWORD>(std::min<DWORD>(f.biSize, MOVIE_VIDEO_FORMAT_BYTES), w.videoStrfBytes);
        if (!at(w.videoStrfAt) || !Write(h, m->videoFormat, head)) return CAPERR_HEADER_UPDATE;
        // Colours are limited to what still fits in the chunk: with 1064 bytes and a 40-byte
        // header, (1064 - 40) / 4 = 256. A record that has gained colours since the headers were
        // written can't spill into the next chunk.
        if (f.biBitCount == 8 && m->colorTable && w.videoStrfBytes > head &&
            !WritePalette(h, m->colorTable, std::min(ColorsOf(f), (w.videoStrfBytes - head) / 4)))
            return CAPERR_HEADER_UPDATE;
    }
    if (m->audioStreamCount && (!at(w.audioStrhAt) || !Write(h, &m->audioHeader, 56)))
        return CAPERR_HEADER_UPDATE;
    if (mmioFlush(h, 0) != 0) return CAPERR_HEADER_UPDATE;
    AviComputeStats(m);
    return 1;
}

// Returns 0 when the cache can't be used, and writing then goes on through mmio; 1 also when it
// was already on. Frames at or above the limit are refused, since a group has to fit in the cache
// as a whole.
int16_t AviCacheBegin(MovieRecord* m) noexcept
{
    AviWriterState& w = AviWriter();
    if (!m || !m->fileHandle) return 0;
    if (w.cache) return 1;
    if (m->videoStreamCount && m->Format().biSizeImage >= AVI_CACHE_FRAME_LIMIT) return 0;
    w.cacheHandle = GlobalAlloc(GMEM_MOVEABLE, AVI_CACHE_BYTES);
    w.cache = w.cacheHandle ? static_cast<BYTE*>(GlobalLock(w.cacheHandle)) : nullptr;
    MMIOINFO info{};
    // The position is taken before the buffer is changed and becomes cacheBase, the file position
    // of the cache's first byte.
    const LONG here = Tell(m->fileHandle);
    if (!w.cache || here < 0 ||
        mmioSetBuffer(m->fileHandle, reinterpret_cast<LPSTR>(w.cache), LONG(AVI_CACHE_BYTES), 0) != 0 ||
        mmioGetInfo(m->fileHandle, &info, 0) != 0) {
        // The file must let go of the block before it is freed, or mmio would keep a pointer into
        // freed memory.
        if (w.cache) mmioSetBuffer(m->fileHandle, nullptr, AVI_INTERNAL_BUFFER_BYTES, 0);
        if (w.cacheHandle) {
            GlobalUnlock(w.cacheHandle);
            GlobalFree(w.cacheHandle);
        }
        w.cacheHandle = HGLOBAL{};
        w.cache = nullptr;
        return 0;
    }
    w.cacheBase = DWORD(here);
    w.cacheHeld = 0;
    w.cacheRecSize = -1;
    return 1;
}

// Gives the cache up without writing what it holds. AviWriteIndex writes and drops it itself, so
// after that call this does nothing.
void AviCacheEnd(MovieRecord* m) noexcept
{
    CacheDrop(m ? m->fileHandle : HMMIO{}, AviWriter());
}

int16_t AviCacheReserve(MovieRecord* m, DWORD bytes) noexcept
{
    AviWriterState& w = AviWriter();
    if (!m || !w.cache) return 0;
    // Unlike CacheRoom, a failure here leaves the cache in place, so the caller can decide what to
    // do.
    return CacheReserve(m->fileHandle, w, bytes) ? 1 : 0;
}

// Tries two ways of reaching the disk cache: a device driver opened by name, then a multiplex
// interrupt. The first applies to the driver as a whole and the second to the drive of the path.
// If neither answers, nothing changes and nothing is reported.
void SmartDrvSetWriteCache(LPCSTR path, BOOL on) noexcept
{
    const BYTE drive = DriveOf(path);
    static const char DEVICE[] = "SMARTAAR";
    DOSREGS open;
    open.ax = 0x3D00;
    open.dsPtr = const_cast<char*>(DEVICE);
    DOS3Call(open);
    if (!open.Carry()) {
        const WORD device = open.ax;
        BYTE control[44] = {};
        DOSREGS io;
        io.ax = 0x4402;
        io.bx = device;
        io.cx = sizeof control;
        io.dsPtr = control;
        DOS3Call(io);
        // The command is sent only if the state byte differs from what is asked. The device is
        // closed either way, so no DOS handle is lost.
        if (!io.Carry() && (on ? control[2] == 0 : control[2] != 0)) {
            BYTE command = on ? 3 : 2;
            DOSREGS set;
            set.ax = 0x4403;
            set.bx = device;
            set.cx = 1;
            set.dsPtr = &command;
            DOS3Call(set);
        }
        DOSREGS close;
        close.ax = 0x3E00;
        close.bx = device;
        DOS3Call(close);
        return;
    }
    DOSREGS r;
    r.ax = 0x4A10;
    r.bx = 0;
    Int2F(r);
    // The answer 0xBABE shows that a cache is listening; without it the later calls would go to
    // nobody.
    if (r.ax != 0xBABE) return;
    r = DOSREGS{};
    r.ax = 0x4A10;
    r.bx = 3;
    r.dx = 0;
    r.bp = drive;
    Int2F(r);
    if (r.ax != 0xBABE || (r.dl() & 0x80)) return;  // the drive is not cached
    r = DOSREGS{};
    r.ax = 0x4A10;
    r.bx = 3;
    // Same call as the query before it, with 3 or 4 in place of 0 to switch write-behind on or off
    // for that drive.
    r.dx = on ? 3 : 4;
    r.bp = drive;
    Int2F(r);
}

}  // namespace filmgrab
