// The AVI reader: the main header, the first video and audio streams with
// their formats, palette and codec data, the index arranged in frame slots
// (from 'idx1' or, without one, from the 'movi' list), the palette changes
// and the statistics. Every size from the file is checked before it is used.
#include "avi_reader.h"

#include <algorithm>
#include <cstring>

namespace filmgrab {
namespace {

constexpr FOURCC ID_AVI = mmioFOURCC('A', 'V', 'I', ' ');
constexpr FOURCC ID_HDRL = mmioFOURCC('h', 'd', 'r', 'l');
constexpr FOURCC ID_AVIH = mmioFOURCC('a', 'v', 'i', 'h');
constexpr FOURCC ID_STRL = mmioFOURCC('s', 't', 'r', 'l');
constexpr FOURCC ID_STRH = mmioFOURCC('s', 't', 'r', 'h');
constexpr FOURCC ID_STRF = mmioFOURCC('s', 't', 'r', 'f');
constexpr FOURCC ID_STRD = mmioFOURCC('s', 't', 'r', 'd');
constexpr FOURCC ID_MOVI = mmioFOURCC('m', 'o', 'v', 'i');
constexpr FOURCC ID_REC = mmioFOURCC('r', 'e', 'c', ' ');
constexpr FOURCC ID_IDX1 = mmioFOURCC('i', 'd', 'x', '1');
constexpr DWORD EXTRA_LIMIT = 0x10000;  // codec data larger than this is not believed
// Step in which EnsureSlot enlarges the tables, so that an index with more slots than the header
// promised does not cause a reallocation for each new slot.
constexpr DWORD SLOT_STEP = 16;
constexpr DWORD INDEX_PIECE_ENTRIES = 4096;  // idx1 entries read at a time

// Records the error in the shared capture state and hands the same code back, so a caller can
// write "return Fail(...)". Success is 1 in these functions, and callers treat a result other than
// 1 as failure.
int16_t Fail(int16_t code) noexcept
{
    Cap().errorCode = code;
    return code;
}

// A short read counts as a failure, so callers never work on a half-filled structure.
bool ReadExact(HMMIO h, void* out, LONG n) noexcept
{
    return mmioRead(h, static_cast<char*>(out), n) == n;
}

// The stream number of an identifier: two upper-case hexadecimal digits.
int StreamOf(FOURCC id) noexcept
{
    // Lower-case letters give -1 here, so an identifier such as 'idx1' is not taken for a stream
    // chunk.
    auto hex = [](BYTE c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    // mmioFOURCC puts the first character in the lowest byte, so the high digit is read first:
    // '01wb' gives 0 * 16 + 1 = 1, and '1A' at the front gives 26.
    const int hi = hex(BYTE(id)), lo = hex(BYTE(id >> 8));
    return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

// Reads size bytes from the current position into a new unlocked block that the caller owns, or
// returns a null handle with nothing left allocated. A size of 0 still allocates one byte, so an
// empty chunk is not mistaken for a failure.
HGLOBAL ReadBlock(HMMIO h, DWORD size) noexcept
{
    const HGLOBAL b = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, std::max<DWORD>(size, 1));
    if (!b) return b;
    void* p = GlobalLock(b);
    const bool ok = p && ReadExact(h, p, LONG(size));
    if (p) GlobalUnlock(b);
    if (!ok) {
        GlobalFree(b);
        return HGLOBAL{};
    }
    return b;
}

// Reads 'strd' of the stream list, when it has one, into a new block.
int16_t ReadExtra(HMMIO h, const MMCKINFO& strl, HGLOBAL* extra, DWORD* size) noexcept
{
    // The position is kept because a stream without 'strd' is normal: the file then goes back to
    // where it was, the result is 1, and the caller's handle and size stay untouched.
    const LONG back = mmioSeek(h, 0, MMIO_SEEK_CUR);
    MMCKINFO strd{};
    strd.ckid = ID_STRD;
    // mmioDescend searches forward from the current position. dwDataOffset of a list points at its
    // four-byte type, so 4 past it lies the first chunk of the list.
    mmioSeek(h, LONG(strl.dwDataOffset + 4), MMIO_SEEK_SET);
    if (mmioDescend(h, &strd, &strl, MMIO_FINDCHUNK) != 0) {
        mmioSeek(h, back, MMIO_SEEK_SET);
        return 1;
    }
    if (strd.cksize > EXTRA_LIMIT) return Fail(CAPERR_INCOMPATIBLE);
    *extra = ReadBlock(h, strd.cksize);
    if (!*extra) return Fail(CAPERR_INCOMPATIBLE);
    *size = strd.cksize;
    return 1;
}

// Expects the file at the start of the data of 'strf'. The fixed header is read first, because its
// biSize tells how much more of the format follows; the colours come after that and go into a
// block of their own.
int16_t ReadVideoFormat(HMMIO h, MovieRecord* m, const MMCKINFO& strf) noexcept
{
    BITMAPINFOHEADER& f = m->Format();
    if (strf.cksize < sizeof f || !ReadExact(h, &f, sizeof f)) return Fail(CAPERR_INCOMPATIBLE);
    // Three bounds on biSize: it covers the header already read, it fits the record's buffer, and
    // it stays within the chunk. The last one also keeps the subtraction for the colour table
    // below from wrapping.
    if (f.biSize < sizeof f || f.biSize > MOVIE_VIDEO_FORMAT_BYTES || f.biSize > strf.cksize)
        return Fail(CAPERR_INCOMPATIBLE);
    if (f.biSize > sizeof f && !ReadExact(h, m->videoFormat + sizeof f, LONG(f.biSize - sizeof f)))
        return Fail(CAPERR_INCOMPATIBLE);
    if (f.biBitCount != 8) return 1;
    // An 8-bit format's colours: 0 means 256; the table is read only as far as 'strf' holds it.
    if (f.biClrUsed == 0) f.biClrUsed = 256;
    if (f.biClrUsed > 256) return Fail(CAPERR_INCOMPATIBLE);
    // With biClrUsed 256 the table takes 1024 bytes. If 'strf' holds only 64 bytes after the
    // header, held is 64: 16 colours are read and the other 240 stay zero from the allocation.
    const DWORD bytes = f.biClrUsed * 4, held = std::min(bytes, strf.cksize - f.biSize);
    m->colorTable = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
    if (!m->colorTable) return Fail(CAPERR_NO_MEMORY);
    void* p = GlobalLock(m->colorTable);
    const bool ok = p && ReadExact(h, p, LONG(held));
    if (p) GlobalUnlock(m->colorTable);
    return ok ? int16_t(1) : Fail(CAPERR_INCOMPATIBLE);
}

// Expects the file at the start of the data of 'strf'. The buffer is cleared first and at most its
// own size is read, so a longer chunk is cut and the fields a shorter one lacks are zero.
int16_t ReadAudioFormat(HMMIO h, MovieRecord* m, const MMCKINFO& strf) noexcept
{
    const DWORD n = std::min<DWORD>(strf.cksize, MOVIE_AUDIO_FORMAT_BYTES);
    std::memset(m->audioFormat, 0, sizeof m->audioFormat);
    if (n < sizeof(PCMWAVEFORMAT) || !ReadExact(h, m->audioFormat, LONG(n))) return Fail(CAPERR_INCOMPATIBLE);
    WAVEFORMATEX& a = m->Audio();
    // PCM may come with the short PCMWAVEFORMAT, which has no cbSize; another format needs the
    // full WAVEFORMATEX. Below, a cbSize of 200 in a chunk of 50 bytes becomes 50 - 18 = 32, and
    // it never exceeds 128.
    if (a.wFormatTag != WAVE_FORMAT_PCM && n < sizeof(WAVEFORMATEX)) return Fail(CAPERR_INCOMPATIBLE);
    // The extra size can claim more than was read: it is held to what is there.
    a.cbSize = n >= sizeof(WAVEFORMATEX) ? WORD(std::min<DWORD>(a.cbSize, std::min<DWORD>(n - 18, 128))) : 0;
    if (a.nBlockAlign == 0) return Fail(CAPERR_CORRUPT_DATA);
    return 1;
}

// Reads one 'strl' list into the record. The file may be left anywhere inside the list, so the
// caller has to set the position itself before it looks for the next one.
int16_t ReadStream(HMMIO h, MovieRecord* m, const MMCKINFO& strl, WORD number) noexcept
{
    MMCKINFO strh{}, strf{};
    strh.ckid = ID_STRH;
    if (mmioDescend(h, &strh, &strl, MMIO_FINDCHUNK) != 0 || strh.cksize < 48)
        return Fail(CAPERR_INCOMPATIBLE);
    AVIStreamHeader sh{};
    // sh starts as zeros and at most its own size is read, so the fields that a header of only 48
    // bytes lacks stay zero.
    if (!ReadExact(h, &sh, LONG(std::min<DWORD>(strh.cksize, sizeof sh)))) return Fail(CAPERR_INCOMPATIBLE);
    const bool video = sh.fccType == STREAM_VIDS, audio = sh.fccType == STREAM_AUDS;
    if (!video && !audio) {
        ++m->otherStreamCount;
        return 1;
    }
    WORD& count = video ? m->videoStreamCount : m->audioStreamCount;
    if (++count > 1) return 1;  // a second stream of a kind is counted and passed over
    // Rate and scale are divided by one another to get a frame time, as AviReadHeaders does for
    // the video stream, so a zero in either is refused here.
    if (sh.dwRate == 0 || sh.dwScale == 0) return Fail(CAPERR_CORRUPT_DATA);
    mmioAscend(h, &strh, 0);
    strf.ckid = ID_STRF;
    // The search starts again at the first chunk of the list, so 'strf' is found even where it
    // stands before 'strh'. The descent then leaves the file at its data, where the format readers
    // begin.
    mmioSeek(h, LONG(strl.dwDataOffset + 4), MMIO_SEEK_SET);
    if (mmioDescend(h, &strf, &strl, MMIO_FINDCHUNK) != 0) return Fail(CAPERR_INCOMPATIBLE);
    if (video) {
        m->videoStreamNumber = number;
        m->videoHeader = sh;
        const int16_t r = ReadVideoFormat(h, m, strf);
        if (r != 1) return r;
        return ReadExtra(h, strl, &m->videoExtra, &m->videoExtraSize);
    }
    m->audioStreamNumber = number;
    m->audioHeader = sh;
    const int16_t r = ReadAudioFormat(h, m, strf);
    if (r != 1) return r;
    return ReadExtra(h, strl, &m->audioExtra, &m->audioExtraSize);
}

// Allocates a zeroed table and leaves it locked, so the pointer stays valid until the block is
// resized. A zero entry has length 0, which the readers take as an empty slot. There is room for
// at least one entry, even with no frames.
int16_t AllocTable(HGLOBAL* handle, MovieIndexEntry** table, DWORD entries) noexcept
{
    *handle =
        GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, std::max<DWORD>(entries, 1) * sizeof(MovieIndexEntry));
    if (!*handle) return Fail(CAPERR_NO_MEMORY);
    *table = static_cast<MovieIndexEntry*>(GlobalLock(*handle));
    return 1;
}

// Makes sure slot exists in the tables; each extra slot is one more frame.
bool EnsureSlot(MovieRecord* m, DWORD slot) noexcept
{
    // The counts of the tables in use are kept equal, so the larger one tells how many slots
    // exist. With neither a video nor an audio stream there is no table to grow, and Place then
    // stores nothing.
    const DWORD have = std::max(m->videoIndexCount, m->audioIndexCount);
    if (slot < have || (!m->videoStreamCount && !m->audioStreamCount)) return true;
    // The counts are WORDs holding slot + 1, so 0xFFFE is the last slot that can be counted.
    if (slot > 0xFFFE) return false;
    // Slot 15 asks for 16 entries and slot 16 for 32, so the result is always greater than slot.
    const DWORD want = (slot + SLOT_STEP) / SLOT_STEP * SLOT_STEP;  // the tables grow in steps
    if (m->videoStreamCount && !MovieIndexReserve(&m->videoIndexHandle, &m->videoIndex, want)) return false;
    if (m->audioStreamCount && !MovieIndexReserve(&m->audioIndexHandle, &m->audioIndex, want)) return false;
    if (m->palChangeHandle && GlobalSize(m->palChangeHandle) < want * sizeof(PalChangeEntry)) {
        // A locked block cannot be moved, so it is unlocked before it grows. It is locked again
        // even when growing fails, so that palChanges still points at the old entries.
        GlobalUnlock(m->palChangeHandle);
        const HGLOBAL grown =
            GlobalReAlloc(m->palChangeHandle, want * sizeof(PalChangeEntry), GMEM_MOVEABLE | GMEM_ZEROINIT);
        if (grown) m->palChangeHandle = grown;
        m->palChanges = static_cast<PalChangeEntry*>(GlobalLock(m->palChangeHandle));
        if (!grown) return false;
    }
    // The counts change only after every table has grown, so a failure above leaves them at slots
    // that exist in all tables.
    if (m->palChangeHandle) m->palChangeCount = WORD(slot + 1);
    if (m->videoStreamCount) m->videoIndexCount = WORD(slot + 1);
    if (m->audioStreamCount) m->audioIndexCount = WORD(slot + 1);
    // With 10 slots and a new slot 12, the total rises by 12 + 1 - 10 = 3 frames; slots 10 and 11
    // stay empty unless an entry is placed there.
    m->mainHeader.dwTotalFrames += slot + 1 - have;
    return true;
}

// Files one entry under its slot. e has the layout of an 'idx1' entry: identifier, flags, offset,
// length. A later entry of the same stream and kind in the same slot replaces the earlier one, and
// entries of other streams are dropped.
void Place(MovieRecord* m, DWORD slot, const DWORD e[4]) noexcept
{
    const int stream = StreamOf(e[0]);
    const WORD type = ChunkType(e[0]);
    if (m->videoStreamCount && stream == m->videoStreamNumber) {
        if (type == CHUNK_TYPE_PC) {
            // Palette changes are kept only where the stream says it has them.
            if (m->palChanges && slot < m->palChangeCount && e[3] <= 0xFFFF)
                m->palChanges[slot] = PalChangeEntry{WORD(slot), WORD(e[3]), e[2]};
            return;
        }
        if (slot < m->videoIndexCount) m->videoIndex[slot] = MovieIndexEntry{e[0], e[1], e[2], e[3], nullptr};
    } else if (m->audioStreamCount && stream == m->audioStreamNumber) {
        if (slot < m->audioIndexCount) m->audioIndex[slot] = MovieIndexEntry{e[0], e[1], e[2], e[3], nullptr};
    }
}

// The length of the file as it lies on the disk.
DWORD FileEnd(HMMIO h) noexcept
{
    // The caller's position is restored. A failed seek gives 0, which makes ReadIndex refuse the
    // index.
    const LONG here = mmioSeek(h, 0, MMIO_SEEK_CUR);
    const LONG end = mmioSeek(h, 0, MMIO_SEEK_END);
    if (here >= 0) mmioSeek(h, here, MMIO_SEEK_SET);
    return end > 0 ? DWORD(end) : 0;
}

// A file may call itself interleaved and still keep every chunk on its own,
// with no 'rec ' group that makes a slot of one frame time. Its entries then
// take slots of their own, as in a file that is not interleaved, and the
// flag goes so that opening the file arranges them as it does for such a
// file: one slot per video frame, the audio apart.
void NotInterleavedInSlots(MovieRecord* m) noexcept
{
    m->mainHeader.dwFlags &= ~DWORD(AVIF_ISINTERLEAVED);
}

// Walks 'idx1' into frame slots. The entries are read a piece at a time, so
// no index, however long it claims to be, is held whole in memory.
int16_t ReadIndex(HMMIO h, MovieRecord* m, const MMCKINFO& riff) noexcept
{
    MMCKINFO idx1{};
    idx1.ckid = ID_IDX1;
    mmioSeek(h, LONG(riff.dwDataOffset + 4), MMIO_SEEK_SET);
    if (mmioDescend(h, &idx1, &riff, MMIO_FINDCHUNK) != 0) return Fail(CAPERR_CORRUPT_INDEX);
    const DWORD end = FileEnd(h);
    // The size is compared with what remains after the offset, not added to it, so a huge claimed
    // size cannot wrap around 32 bits and pass.
    if (idx1.dwDataOffset > end || idx1.cksize > end - idx1.dwDataOffset) return Fail(CAPERR_CORRUPT_INDEX);
    // A partial entry at the end is ignored: 40 bytes give 2 entries.
    const DWORD entries = idx1.cksize / 16;
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, INDEX_PIECE_ENTRIES * 16);
    if (!block) return Fail(CAPERR_NO_MEMORY);
    DWORD* piece = static_cast<DWORD*>(GlobalLock(block));
    DWORD slot = 0, groupSlot = 0;
    // Kept in 64 bits because the offset and length of a group can add up to more than 32 bits
    // hold.
    uint64_t groupEnd = 0;
    bool inGroup = false, grouped = false;
    int16_t result = 1;
    mmioSeek(h, LONG(idx1.dwDataOffset), MMIO_SEEK_SET);
    for (DWORD done = 0; done < entries && result == 1;) {
        const DWORD n = std::min(entries - done, INDEX_PIECE_ENTRIES);
        if (!ReadExact(h, piece, LONG(n * 16))) {
            result = Fail(CAPERR_CORRUPT_INDEX);
            break;
        }
        // The very first entry decides for the whole index whether offsets count from the start of
        // the file or from the 'movi' type. Readers later add 8 in the first case and dataBase in
        // the second.
        if (done == 0 && piece[2] > 32) m->mainHeader.dwFlags |= MOVIE_ABSOLUTE_OFFSETS;
        const DWORD* e = piece;
        for (DWORD i = 0; i < n; ++i, e += 4) {
            DWORD at;
            // A group claims one slot for the entries that lie inside it. With a group at offset 4
            // and length 1000, groupEnd is 1004: entries at 16 and 600 go to slot 0, while one at
            // 1012 leaves the group and takes slot 1.
            if (e[0] == ID_REC) {
                inGroup = grouped = true;
                groupSlot = slot++;
                groupEnd = uint64_t(e[2]) + e[3];
                continue;
            }
            if (inGroup && e[2] <= groupEnd) {
                at = groupSlot;
            } else {
                inGroup = false;
                // A palette change shares the slot of the entry after it.
                at = ChunkType(e[0]) == CHUNK_TYPE_PC ? slot : slot++;
            }
            // The slot has to exist before Place, which silently skips slots beyond the counts.
            // Running past the highest slot number is reported as lack of memory too.
            if (!EnsureSlot(m, at)) {
                result = Fail(CAPERR_NO_MEMORY);
                break;
            }
            Place(m, at, e);
        }
        done += n;
    }
    GlobalUnlock(block);
    GlobalFree(block);
    // Done only after the whole index was read, since a group may first appear in a late piece.
    if (result == 1 && !grouped) NotInterleavedInSlots(m);
    return result;
}

// The bytes of a palette change that hold its colours: 4 + 4 per colour,
// when its data holds them all and they fit 256 colours; else 0.
DWORD ChangeBytes(const AviPalChangeHead& head, DWORD size) noexcept
{
    if (size < sizeof head) return 0;
    // A count byte of 0 stands for 256 colours, needing 1028 bytes. Five colours from entry 10
    // need 24 bytes; ten from entry 250 would reach 260 and give 0.
    const DWORD n = head.bNumEntries ? head.bNumEntries : 256;
    const DWORD need = 4 + 4 * n;
    return size >= need && DWORD(head.bFirstEntry) + n <= 256 ? need : 0;
}

}  // namespace

// Makes room for at least the given number of entries, keeping the old ones and zeroing the new.
// The table may move, so pointers taken into it earlier must be fetched again after a call.
bool MovieIndexReserve(HGLOBAL* handle, MovieIndexEntry** table, DWORD entries) noexcept
{
    const DWORD bytes = std::max<DWORD>(entries, 1) * sizeof(MovieIndexEntry);
    if (*handle && GlobalSize(*handle) >= bytes) return true;
    if (!*handle) {
        *handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
        *table = *handle ? static_cast<MovieIndexEntry*>(GlobalLock(*handle)) : nullptr;
        return *handle != 0;
    }
    // Every lock is released before the resize, because a locked block cannot move. GlobalUnlock
    // returns 0 once the last lock is gone.
    while (GlobalFlags(*handle) & GMEM_LOCKCOUNT)
        if (!GlobalUnlock(*handle)) break;
    // When the resize fails, the old block is still valid; it is locked again and stays in use,
    // and only the result tells of the failure.
    const HGLOBAL grown = GlobalReAlloc(*handle, bytes, GMEM_MOVEABLE | GMEM_ZEROINIT);
    if (grown) *handle = grown;
    *table = static_cast<MovieIndexEntry*>(GlobalLock(*handle));
    return grown != 0;
}

// Fills the record from an open file in a fixed order: headers, streams, empty tables, index,
// palette changes, statistics. The stream counts are incremented, so they must be zero on entry.
// Blocks already stored in the record are not freed here when a later step fails.
int16_t AviReadHeaders(MovieRecord* m) noexcept
{
    if (!m || !m->fileHandle) return Fail(CAPERR_INCOMPATIBLE);
    const HMMIO h = m->fileHandle;
    mmioSeek(h, 0, MMIO_SEEK_SET);
    MMCKINFO riff{}, hdrl{}, avih{}, movi{};
    riff.fccType = ID_AVI;
    if (mmioDescend(h, &riff, nullptr, MMIO_FINDRIFF) != 0) return Fail(CAPERR_INCOMPATIBLE);
    // The size in the 'RIFF' header leaves out its own eight bytes of identifier and size.
    m->fileSize = riff.cksize + 8;
    hdrl.fccType = ID_HDRL;
    avih.ckid = ID_AVIH;
    if (mmioDescend(h, &hdrl, &riff, MMIO_FINDLIST) != 0 ||
        mmioDescend(h, &avih, &hdrl, MMIO_FINDCHUNK) != 0 || avih.cksize < sizeof(MainAVIHeader) ||
        !ReadExact(h, &m->mainHeader, sizeof(MainAVIHeader)))
        return Fail(CAPERR_INCOMPATIBLE);
    mmioAscend(h, &avih, 0);
    // A stream number has two hexadecimal digits in chunk identifiers, so numbers from 256 on
    // could not be addressed. Fewer lists than dwStreams claims just end the loop.
    for (DWORD s = 0; s < m->mainHeader.dwStreams && s < 256; ++s) {
        MMCKINFO strl{};
        strl.fccType = ID_STRL;
        if (mmioDescend(h, &strl, &hdrl, MMIO_FINDLIST) != 0) break;
        const int16_t r = ReadStream(h, m, strl, WORD(s));
        if (r != 1) return r;
        // ReadStream stops at different places, so the file is brought back to this list and then
        // past its end, where the search for the next one starts.
        mmioSeek(h, LONG(strl.dwDataOffset), MMIO_SEEK_SET);
        mmioAscend(h, &strl, 0);
    }
    // Only the first stream of each kind was read; from here on the counts serve as yes or no.
    if (m->videoStreamCount > 1) m->videoStreamCount = 1;
    if (m->audioStreamCount > 1) m->audioStreamCount = 1;
    // Microseconds per frame of 0 come from the video stream's rate, or the file is refused.
    if (m->mainHeader.dwMicroSecPerFrame == 0) {
        const AVIStreamHeader& v = m->videoHeader;
        if (!m->videoStreamCount || v.dwRate == 0 || v.dwScale == 0) return Fail(CAPERR_CORRUPT_DATA);
        // A scale of 1 and a rate of 25 give 40000 microseconds. A rate above a million times the
        // scale gives 0 and is refused below.
        const uint64_t us = uint64_t(1000000) * v.dwScale / v.dwRate;
        if (us == 0 || us > 0xFFFFFFFF) return Fail(CAPERR_CORRUPT_DATA);
        m->mainHeader.dwMicroSecPerFrame = DWORD(us);
    }
    movi.fccType = ID_MOVI;
    mmioSeek(h, LONG(riff.dwDataOffset + 4), MMIO_SEEK_SET);
    if (mmioDescend(h, &movi, &riff, MMIO_FINDLIST) != 0) return Fail(CAPERR_CORRUPT_FILE);
    // Index offsets count from the 'movi' type to a chunk's header. The 8 added here skips that
    // header, so offset + dataBase is the position of the chunk's data.
    m->dataBase = movi.dwDataOffset + 8;
    // Added in 64 bits so that two large header values cannot wrap to a small sum; the limit keeps
    // the count within a WORD.
    const uint64_t slots = uint64_t(m->mainHeader.dwTotalFrames) + m->mainHeader.dwInitialFrames;
    if (slots > 0xFFFE) return Fail(CAPERR_INCOMPATIBLE);
    if (m->videoStreamCount) {
        if (AllocTable(&m->videoIndexHandle, &m->videoIndex, DWORD(slots)) != 1) return CAPERR_NO_MEMORY;
        m->videoIndexCount = WORD(slots);
        if (m->videoHeader.dwFlags & AVISF_VIDEO_PALCHANGES) {
            m->palChangeHandle =
                GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, DWORD(std::max<uint64_t>(slots, 1)) * 8);
            if (!m->palChangeHandle) return Fail(CAPERR_NO_MEMORY);
            m->palChanges = static_cast<PalChangeEntry*>(GlobalLock(m->palChangeHandle));
            m->palChangeCount = WORD(slots);
        }
    }
    if (m->audioStreamCount) {
        if (AllocTable(&m->audioIndexHandle, &m->audioIndex, DWORD(slots)) != 1) return CAPERR_NO_MEMORY;
        m->audioIndexCount = WORD(slots);
    }
    // A file that claims an index must have a usable one: a failure in ReadIndex ends the opening,
    // and the 'movi' walk is not tried instead.
    const int16_t r = (m->mainHeader.dwFlags & AVIF_HASINDEX) ? ReadIndex(h, m, riff) : AviRebuildIndex(m);
    if (r != 1) return r;
    const int16_t p = AviLoadPaletteChanges(m);
    if (p != 1) return p;
    AviComputeStats(m);
    // Set last, because AviReadChunks refuses a record without it.
    m->fileComplete = 1;
    return 1;
}

// Builds the entries from the chunks themselves. It needs dataBase and the tables from
// AviReadHeaders, and fills no more slots than those tables were allocated for.
int16_t AviRebuildIndex(MovieRecord* m) noexcept
{
    const HMMIO h = m->fileHandle;
    // Undoes the 8 in dataBase to get the position of the 'movi' type. The list's size field lies
    // in the four bytes before it and counts from the type on.
    const DWORD moviType = m->dataBase - 8;
    DWORD size = 0;
    if (mmioSeek(h, LONG(moviType - 4), MMIO_SEEK_SET) < 0 || !ReadExact(h, &size, 4))
        return Fail(CAPERR_CORRUPT_FILE);
    const uint64_t end = uint64_t(moviType) + size;
    const DWORD slots = DWORD(m->mainHeader.dwTotalFrames + m->mainHeader.dwInitialFrames);
    DWORD slot = 0;
    bool grouped = false;
    uint64_t at = moviType + 4;
    // Makes an entry like one of 'idx1'. The chunks carry no key frame flag, so each video chunk
    // is marked as one. With moviType 2000, a chunk at 2004 gets offset 4, and adding dataBase
    // 2008 leads to its data at 2012.
    auto take = [&](DWORD id, DWORD length, uint64_t pos, DWORD s) {
        const bool video = m->videoStreamCount && StreamOf(id) == m->videoStreamNumber;
        const DWORD e[4] = {id, video ? DWORD(AVIIF_KEYFRAME) : 0u, DWORD(pos - moviType), length};
        Place(m, s, e);
    };
    while (slot < slots && at + 8 <= end) {
        DWORD head[3];
        if (mmioSeek(h, LONG(at), MMIO_SEEK_SET) < 0 || !ReadExact(h, head, 8))
            return Fail(CAPERR_CORRUPT_FILE);
        // Chunks are padded to an even length: one at 2004 with 101 bytes of data is followed by
        // the next at 2004 + 8 + 101 + 1 = 2114.
        const uint64_t next = at + 8 + head[1] + (head[1] & 1);
        if (head[0] == FOURCC_LIST) {
            if (!ReadExact(h, &head[2], 4)) return Fail(CAPERR_CORRUPT_FILE);
            if (head[2] == ID_REC) {
                grouped = true;
                // A group that claims to reach past 'movi' is cut at the end of the list. Its
                // chunks start after 12 bytes: 'LIST', the size and 'rec '.
                const uint64_t groupEnd = std::min<uint64_t>(next, end);
                for (uint64_t in = at + 12; in + 8 <= groupEnd;) {
                    DWORD ck[2];
                    if (mmioSeek(h, LONG(in), MMIO_SEEK_SET) < 0 || !ReadExact(h, ck, 8))
                        return Fail(CAPERR_CORRUPT_FILE);
                    take(ck[0], ck[1], in, slot);
                    in += 8 + ck[1] + (ck[1] & 1);
                }
                ++slot;
            }
        } else {
            // A palette change shares the slot of the chunk after it.
            take(head[0], head[1], at, slot);
            if (ChunkType(head[0]) != CHUNK_TYPE_PC) ++slot;
        }
        at = next;
    }
    if (!grouped) NotInterleavedInSlots(m);
    return 1;
}

// Replaces the list gathered by the index with one block that holds both the entries and their
// colours. The first pass checks and compacts, which gives the size of the block; the second reads
// the data into it.
int16_t AviLoadPaletteChanges(MovieRecord* m) noexcept
{
    if (!m->videoStreamCount || !m->palChangeHandle) return 1;
    const HMMIO h = m->fileHandle;
    const DWORD base = (m->mainHeader.dwFlags & MOVIE_ABSOLUTE_OFFSETS) ? 8 : m->dataBase;
    // The changes kept move to the front of the list, in slot order, each
    // with the bytes its colours take; the others are dropped.
    WORD kept = 0;
    DWORD dataBytes = 0;
    // Compacting in place works because kept never exceeds k and the entry is copied out before it
    // can be overwritten.
    for (WORD k = 0; k < m->palChangeCount; ++k) {
        const PalChangeEntry e = m->palChanges[k];
        if (!e.size) continue;
        AviPalChangeHead head{};
        const uint64_t at = uint64_t(e.offset) + base;
        // Positions must fit the signed 32 bits of mmioSeek. A change too short for its head is
        // not read at all; ChangeBytes then drops it by its size.
        if (at > 0x7FFFFFFF || mmioSeek(h, LONG(at), MMIO_SEEK_SET) != LONG(at) ||
            (e.size >= sizeof head && !ReadExact(h, &head, sizeof head)))
            return Fail(CAPERR_CORRUPT_DATA);
        const DWORD bytes = ChangeBytes(head, e.size);
        if (!bytes) continue;  // a change that overruns the colours is dropped
        // From here on the offset is a position in the file, with the base already added, and the
        // size covers only the colours used.
        m->palChanges[kept++] = PalChangeEntry{e.slot, WORD(bytes), DWORD(at)};
        dataBytes += bytes;
    }
    // With no change left, the stream's flag is cleared as well, so that it agrees with the
    // missing list.
    if (kept == 0) {
        m->videoHeader.dwFlags &= ~AVISF_VIDEO_PALCHANGES;
        GlobalUnlock(m->palChangeHandle);
        GlobalFree(m->palChangeHandle);
        m->palChangeHandle = HGLOBAL{};
        m->palChanges = nullptr;
        m->palChangeCount = 0;
        return 1;
    }
    // The entries come first and the colours after them, with offsets counted from the start of
    // the block. Two changes of 24 bytes with 8-byte entries lie at 16 and 40.
    const DWORD listBytes = DWORD(kept) * sizeof(PalChangeEntry);
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, listBytes + dataBytes);
    if (!block) return Fail(CAPERR_NO_MEMORY);
    auto* list = static_cast<PalChangeEntry*>(GlobalLock(block));
    BYTE* bytes = reinterpret_cast<BYTE*>(list);
    DWORD offset = listBytes;
    int16_t result = 1;
    for (WORD k = 0; k < kept; ++k) {
        const PalChangeEntry e = m->palChanges[k];
        if (mmioSeek(h, LONG(e.offset), MMIO_SEEK_SET) != LONG(e.offset) ||
            !ReadExact(h, bytes + offset, e.size)) {
            result = Fail(CAPERR_CORRUPT_DATA);
            break;
        }
        list[k] = PalChangeEntry{e.slot, e.size, offset};
        offset += e.size;
        // Marks the video frame in the same slot, so that a reader of the index can see that a
        // palette change belongs to it.
        if (e.slot < m->videoIndexCount) m->videoIndex[e.slot].flags |= MOVIE_MARK_PALCHANGE;
    }
    // The new block replaces the gathered list even after a failed read, but then with a count of
    // 0, so the partly filled entries are not used.
    GlobalUnlock(m->palChangeHandle);
    GlobalFree(m->palChangeHandle);
    m->palChangeHandle = block;
    m->palChanges = list;
    m->palChangeCount = result == 1 ? kept : 0;
    return result;
}

void AviComputeStats(MovieRecord* m) noexcept
{
    if (m->videoStreamCount) {
        const BITMAPINFOHEADER& f = m->Format();
        // Rows are rounded up to four bytes: 10 pixels of 24 bits take 30 bytes and count as 32. A
        // negative width counts as 0, and a negative height, meaning a top-down image, by its
        // absolute value.
        const uint64_t row = (uint64_t(std::max<LONG>(f.biWidth, 0)) * f.biBitCount / 8 + 3) / 4 * 4;
        m->frameBytes = DWORD(std::min<uint64_t>(
            row * uint64_t(f.biHeight < 0 ? -int64_t(f.biHeight) : f.biHeight), 0xFFFFFFFF));
        // Sums run in 64 bits and are capped at 0xFFFFFFFF when stored, so a very large film shows
        // the highest value and not a wrapped one.
        uint64_t sum = 0;
        DWORD largest = 0, filled = 0;
        for (WORD i = 0; i < m->videoIndexCount; ++i) {
            const DWORD len = m->videoIndex[i].length;
            sum += len;
            largest = std::max(largest, len);
            // Empty slots have no frame of their own, so the uncompressed size below counts only
            // slots with data.
            if (len) ++filled;
        }
        m->videoBytes = DWORD(std::min<uint64_t>(sum, 0xFFFFFFFF));
        m->videoMaxChunk = largest;
        m->videoRawBytes = DWORD(std::min<uint64_t>(uint64_t(filled) * m->frameBytes, 0xFFFFFFFF));
    }
    if (m->audioStreamCount) {
        uint64_t sum = 0;
        DWORD largest = 0;
        for (WORD i = 0; i < m->audioIndexCount; ++i) {
            sum += m->audioIndex[i].length;
            largest = std::max(largest, m->audioIndex[i].length);
        }
        m->audioBytes = m->audioBytesCopy = DWORD(std::min<uint64_t>(sum, 0xFFFFFFFF));
        m->audioMaxChunk = m->audioBufferBytes = largest;
    }
}

namespace {

// Reads one chunk into the caller's buffer, which becomes the file's buffer
// for one advance, so the bytes are not copied again. The buffer must be a
// block with room for the whole chunk.
int16_t ReadChunkInto(MovieRecord* m, const MovieIndexEntry& e, DWORD base, BYTE* buffer) noexcept
{
    if (!buffer || !GlobalFindBlock(buffer, e.length)) return Fail(CAPERR_CORRUPT_DATA);
    if (e.flags & MOVIE_MARK_MEMORY) {  // captured into memory: the data lies where the entry says
        if (!e.data) return Fail(CAPERR_CORRUPT_DATA);
        std::memmove(buffer, e.data, e.length);
        return 1;
    }
    const uint64_t at = uint64_t(e.offset) + base;
    // The sum is made in 64 bits and the chunk's end must stay within the signed 32-bit positions
    // and lengths that mmio uses.
    if (at + e.length > 0x7FFFFFFF || e.length > 0x7FFFFFFF) return Fail(CAPERR_CORRUPT_DATA);
    const HMMIO h = m->fileHandle;
    MMIOINFO before{};
    // The present buffer settings are noted before the exchange, so that a buffer of the same size
    // can be given back afterwards.
    mmioGetInfo(h, &before, 0);
    const bool ownBuffer = (before.dwFlags & MMIO_ALLOCBUF) && before.cchBuffer > 0;
    if (mmioSeek(h, LONG(at), MMIO_SEEK_SET) != LONG(at) ||
        mmioSetBuffer(h, reinterpret_cast<LPSTR>(buffer), LONG(e.length), 0) != 0)
        return 0;
    MMIOINFO info{};
    // The buffer is exactly as long as the chunk, so one advance fills it. The bytes between
    // pchBuffer and pchEndRead are those read; a chunk cut off by the end of the file gives fewer
    // and fails.
    const bool read = mmioAdvance(h, nullptr, MMIO_READ) == 0 && mmioGetInfo(h, &info, 0) == 0 &&
                      info.pchEndRead - info.pchBuffer == LONG(e.length);
    // The file gets back a buffer of its own, and keeps no pointer into the caller's.
    if (mmioSetBuffer(h, nullptr, ownBuffer ? before.cchBuffer : 0, 0) != 0) return 0;
    return read ? int16_t(1) : Fail(CAPERR_CORRUPT_DATA);
}

}  // namespace

// Reads the chunks of consecutive slots, video before audio in each. The first failure ends the
// call, and buffers filled before it keep their data.
int16_t AviReadChunks(MovieRecord* m, WORD firstSlot, WORD videoCount, WORD audioCount,
                      BYTE* const* videoBuffers, BYTE* const* audioBuffers) noexcept
{
    if (!m || !m->fileComplete) return Fail(CAPERR_READ_FILE);
    if (!m->fileHandle) return Fail(CAPERR_CORRUPT_DATA);
    const DWORD base = (m->mainHeader.dwFlags & MOVIE_ABSOLUTE_OFFSETS) ? 8 : m->dataBase;
    const WORD n = std::max(videoCount, audioCount);
    for (WORD k = 0; k < n; ++k) {
        // Computed as a DWORD so that slots past 65535 do not wrap to the start: 65530 + 10 gives
        // 65540, which is beyond every count.
        const DWORD slot = DWORD(firstSlot) + k;
        // A slot that is empty or past the table is skipped without an error and its buffer stays
        // untouched, so a result of 1 does not mean that every buffer was filled.
        if (k < videoCount && m->videoStreamCount && m->videoIndex && slot < m->videoIndexCount &&
            m->videoIndex[slot].length) {
            const int16_t r =
                ReadChunkInto(m, m->videoIndex[slot], base, videoBuffers ? videoBuffers[k] : nullptr);
            if (r != 1) return r;
        }
        if (k < audioCount && m->audioStreamCount && m->audioIndex && slot < m->audioIndexCount &&
            m->audioIndex[slot].length) {
            const int16_t r =
                ReadChunkInto(m, m->audioIndex[slot], base, audioBuffers ? audioBuffers[k] : nullptr);
            if (r != 1) return r;
        }
    }
    return 1;
}

}  // namespace filmgrab
