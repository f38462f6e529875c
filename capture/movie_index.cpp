// Operations on a movie's index tables and palette changes: the audio split
// of files that are not interleaved, key-frame flags, removing empty
// entries, key-frame and audio spacing, marking key frames, re-timing the
// video for another frame rate, packing audio into every n-th slot, and
// finding, numbering, merging and applying palette changes.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "capture.h"

namespace filmgrab {
namespace {

// Reworks a movie's video and audio index tables in place, together with the block of palette
// changes that refer to video entries by slot number. Video entries marked MOVIE_MARK_PALCHANGE
// pair in order with the changes, so the functions that remove entries finish with
// MovieSyncPalChangeSlots. For another frame rate, MovieRemapFrameRate writes source frame numbers
// into the output offsets and MovieMergePalChanges reads them back, so the remap has to come
// first. The colours of a change are reached through MoviePalChangeRecord, which checks its
// bounds.
bool IsKey(const MovieIndexEntry& e) noexcept { return (e.flags & AVIIF_KEYFRAME) != 0; }
// An entry of length 0 that has an offset is not empty: it still takes up a frame's time and must
// stay.
bool VideoEmpty(const MovieIndexEntry& e) noexcept { return e.offset == 0 && !e.data; }

// Removes the entries the predicate picks, keeping the order; the count left.
template <class Pred>
WORD RemoveIf(MovieIndexEntry* table, WORD count, Pred drop) noexcept
{
    // Works in place because kept never passes i. The predicate gets the entry's index from before
    // the removal.
    WORD kept = 0;
    for (WORD i = 0; i < count; ++i)
        if (!drop(i, table[i])) table[kept++] = table[i];
    for (WORD i = kept; i < count; ++i) table[i] = MovieIndexEntry{};
    return kept;
}

// The offsets in the change table count from the start of the block, where the table itself lies.
BYTE* PalBlock(const MovieRecord* m) noexcept { return reinterpret_cast<BYTE*>(m->palChanges); }

// The colours a change sets: its first entry and how many (256 for a count of 0).
void ChangeSpan(const AviPalChangeHead& h, int* first, int* n) noexcept
{
    *first = h.bFirstEntry;
    *n = h.bNumEntries ? h.bNumEntries : 256;
}

// Replaces the palette-change block by one of bytes bytes, keeping its contents.
bool GrowPalBlock(MovieRecord* m, DWORD bytes) noexcept
{
    if (GlobalSize(m->palChangeHandle) >= bytes) return true;
    // Unlocked first so that the block may move. Pointers into it taken before the call are then
    // stale and must be fetched again through m->palChanges.
    GlobalUnlock(m->palChangeHandle);
    const HGLOBAL grown = GlobalReAlloc(m->palChangeHandle, bytes, GMEM_MOVEABLE | GMEM_ZEROINIT);
    if (grown) m->palChangeHandle = grown;
    // If growing fails, the old handle is still valid and is locked again, so the record stays
    // usable.
    m->palChanges = static_cast<PalChangeEntry*>(GlobalLock(m->palChangeHandle));
    return grown != 0;
}

}  // namespace

// Returns null for a change that is missing, emptied by a merge or out of bounds. A returned
// pointer lasts only until the block is resized or freed.
const AviPalChangeHead* MoviePalChangeRecord(const MovieRecord* m, WORD k) noexcept
{
    if (!m->palChanges || k >= m->palChangeCount) return nullptr;
    const PalChangeEntry& e = m->palChanges[k];
    const DWORD size = GlobalSize(m->palChangeHandle);
    // The offset is compared with size before the subtraction, which could otherwise wrap.
    if (e.size < sizeof(AviPalChangeHead) || e.offset > size || e.size > size - e.offset) return nullptr;
    const auto* head = reinterpret_cast<const AviPalChangeHead*>(PalBlock(m) + e.offset);
    int first = 0, n = 0;
    ChangeSpan(*head, &first, &n);
    // Each colour takes 4 bytes after a 4-byte head, so a full palette needs 1028 bytes. A change
    // may not run past colour 255.
    if (e.size < 4 + 4 * DWORD(n) || first + n > 256) return nullptr;
    return head;
}

// Turns separate video and audio chunks into plain frame and piece lists. Returns 1 when done or
// when nothing needs doing, and -1 if the audio table would be too large or cannot grow.
int16_t MovieSplitAudio(MovieRecord* m) noexcept
{
    if ((m->mainHeader.dwFlags & AVIF_ISINTERLEAVED) || !m->videoStreamCount || !m->audioStreamCount) return 1;
    const WORD both = std::min(m->videoIndexCount, m->audioIndexCount);
    // One slot that holds both picture and sound is enough to leave the tables as they are.
    for (WORD j = 0; j < both; ++j)
        if (m->videoIndex[j].length && m->audioIndex[j].length) return 1;   // arranged in slots already
    m->videoIndexCount = RemoveIf(m->videoIndex, m->videoIndexCount, [](WORD, const MovieIndexEntry& e) {
        return VideoEmpty(e);
    });
    const WORD kept = RemoveIf(m->audioIndex, m->audioIndexCount, [](WORD, const MovieIndexEntry& e) {
        return e.length == 0;
    });
    // Every chunk longer than the split size becomes pieces; the table grows first.
    DWORD total = 0;
    for (WORD i = 0; i < kept; ++i) {
        const DWORD len = m->audioIndex[i].length;
        // With a split size of S, a chunk of 2S + 1 bytes gives 1 + 2S / S = 3 pieces, and one of
        // exactly 2S gives 2.
        total += len > MOVIE_AUDIO_SPLIT_BYTES ? 1 + (len - 1) / MOVIE_AUDIO_SPLIT_BYTES : 1;
    }
    // The entry counts are WORDs, so the total has to fit in one.
    if (total > 0xFFFE) return -1;
    if (!MovieIndexReserve(&m->audioIndexHandle, &m->audioIndex, total)) return -1;
    DWORD at = total;
    // Filled from the end backwards: each entry moves to its own place or a later one, so entries
    // not yet read are not overwritten.
    for (WORD i = kept; i-- > 0;) {
        const MovieIndexEntry e = m->audioIndex[i];
        const DWORD pieces = e.length > MOVIE_AUDIO_SPLIT_BYTES ? 1 + (e.length - 1) / MOVIE_AUDIO_SPLIT_BYTES : 1;
        at -= pieces;
        for (DWORD p = 0; p < pieces; ++p) {
            MovieIndexEntry piece = e;
            piece.offset = e.offset + p * MOVIE_AUDIO_SPLIT_BYTES;
            if (e.data) piece.data = e.data + p * MOVIE_AUDIO_SPLIT_BYTES;
            // All pieces have the full split size except the last, which takes the rest: S, S and
            // 1 in the example above.
            piece.length = p + 1 < pieces ? MOVIE_AUDIO_SPLIT_BYTES : e.length - p * MOVIE_AUDIO_SPLIT_BYTES;
            m->audioIndex[at + p] = piece;
        }
    }
    m->audioIndexCount = WORD(total);
    m->audioHeader.dwInitialFrames = 0;
    m->mainHeader.dwInitialFrames = 0;
    m->mainHeader.dwTotalFrames = m->videoIndexCount;
    MovieSyncPalChangeSlots(m);
    return 1;
}

void MovieNormaliseKeyFrames(MovieRecord* m) noexcept
{
    if (!m->videoStreamCount || !m->videoIndex) return;
    for (WORD i = 0; i < m->videoIndexCount; ++i) {
        MovieIndexEntry& e = m->videoIndex[i];
        // DB chunks without a handler are uncompressed frames, each complete in itself.
        if (ChunkType(e.chunkId) == CHUNK_TYPE_DB && m->videoHeader.fccHandler == 0) e.flags |= AVIIF_KEYFRAME;
        // Comes second so that an empty frame loses the flag even if the line above has just set
        // it; nothing can be decoded from it.
        if (e.length == 0) e.flags &= ~AVIIF_KEYFRAME;
    }
}

void MovieCompactIndex(MovieRecord* m, BOOL drop) noexcept
{
    // Taken before the headers are cleared below, as the removal still needs the old count.
    const DWORD initial = std::max(m->videoHeader.dwInitialFrames, m->mainHeader.dwInitialFrames);
    if (m->videoIndex) {
        m->videoIndexCount = RemoveIf(m->videoIndex, m->videoIndexCount, [&](WORD i, const MovieIndexEntry& e) {
            return VideoEmpty(e) || (drop && i < initial);
        });
        // Decoding has to begin at the first entry left, even if the key frame before it was
        // dropped.
        if (m->videoIndexCount) m->videoIndex[0].flags |= AVIIF_KEYFRAME;
    }
    if (m->audioIndex)
        m->audioIndexCount = RemoveIf(m->audioIndex, m->audioIndexCount, [](WORD, const MovieIndexEntry& e) {
            return e.length == 0;
        });
    m->audioHeader.dwInitialFrames = 0;
    m->mainHeader.dwInitialFrames = 0;
    if (drop) m->videoHeader.dwInitialFrames = 0;
    m->mainHeader.dwTotalFrames = m->videoIndexCount;
    m->mainHeader.dwFlags &= ~AVIF_ISINTERLEAVED;
    MovieSyncPalChangeSlots(m);
}

// Returns the longest distance between key frames: keys at 0, 15 and 25 give 15. Frames after the
// last key frame do not count, and the result is at least 1.
DWORD MovieKeyFrameSpacing(const MovieRecord* m) noexcept
{
    DWORD c = 1, r = 1;
    if (!m->videoIndex) return c;
    for (DWORD j = m->mainHeader.dwInitialFrames; j < m->videoIndexCount; ++j) {
        if (IsKey(m->videoIndex[j])) {
            c = std::max(c, r);
            r = 0;
        }
        ++r;
    }
    return c;
}

// Measures the distance between entries that carry sound, and so recovers the packing: sound in
// slots 0, 4 and 8 gives 4.
DWORD MovieAudioSpacing(const MovieRecord* m) noexcept
{
    DWORD c = 1, r = 1;
    if (!m->audioIndex) return c;
    for (WORD j = 0; j < m->audioIndexCount; ++j) {
        if (m->audioIndex[j].length) {
            c = std::max(c, r);
            r = 0;
        }
        ++r;
    }
    return c;
}

void MovieMarkKeyFrames(MovieRecord* m, WORD n) noexcept
{
    if (!m->videoStreamCount || !m->videoIndex) return;
    // Starting at n makes the first frame a key frame; n = 3 then marks 0, 3, 6 and so on after
    // the initial frames. Both 0 and 1 mark every frame.
    DWORD r = n;
    for (DWORD j = m->mainHeader.dwInitialFrames; j < m->videoIndexCount; ++j) {
        MovieIndexEntry& e = m->videoIndex[j];
        e.flags &= ~AVIIF_KEYFRAME;
        if (r >= n) {
            e.flags |= AVIIF_KEYFRAME;
            r = 0;
        }
        ++r;
    }
}

// Fills the output slots, whose number is already set, with source frames chosen by time. The low
// word of an offset becomes the source frame; the high word, with its top bit set, becomes the
// frame decoding starts from.
WORD MovieRemapFrameRate(MovieRecord* out, const MovieRecord* src) noexcept
{
    const uint64_t a = src->mainHeader.dwMicroSecPerFrame, b = out->mainHeader.dwMicroSecPerFrame;
    if (a == 0 || !src->videoIndex || !out->videoIndex || src->videoIndexCount == 0) return 0;
    const DWORD last = src->videoIndexCount - 1u;
    DWORD i = src->videoHeader.dwInitialFrames, e = 0, f = i + 1;
    // Holds the time passed since the current source frame began. From 33333 to 66666 us per
    // frame, the second slot has d = 66666, steps i by 2 and leaves 0.
    uint64_t d = 0;
    for (WORD j = 0; j < out->videoIndexCount; ++j, d += b) {
        if (d >= a) {
            while (d >= a) {
                d -= a;
                ++i;
            }
            // The frame decoding starts from: the latest key frame passed over, else the first passed over.
            DWORD key = f;
            // Searches back from the new frame over those skipped. Going from frame 0 to 2 starts
            // at 2 if that is a key frame, else at 1, so the frame between is decoded too.
            for (DWORD k = i; k >= f + 1; --k)
                if (k <= last && IsKey(src->videoIndex[k])) {
                    key = k;
                    break;
                }
            e = key;
            f = i + 1;
        }
        // Slots beyond the source's end repeat its last frame.
        i = std::min(i, last);
        MovieIndexEntry entry = src->videoIndex[i];
        // A frame held in memory has no file offset, but data all the same.
        if (entry.offset || (entry.flags & MOVIE_MARK_MEMORY)) entry.offset = MAKELONG(WORD(i), WORD(e | 0x8000));
        // If decoding starts from a key frame, the slot needs nothing before it and counts as one
        // too.
        if (e <= last && IsKey(src->videoIndex[e])) entry.flags |= AVIIF_KEYFRAME;
        out->videoIndex[j] = entry;
        // A slot that repeats the frame starts decoding from that frame itself.
        e = i;
    }
    return out->videoIndexCount;
}

// Sets each audio entry's length so that every n-th slot holds the sound for n frames and the rest
// hold none. A packing of 0 is raised to 1 and written back to the options.
WORD MoviePackAudio(MovieRecord* m, SaveOptions* options) noexcept
{
    const WORD n = std::max<WORD>(options->audioPackEvery, 1);
    options->audioPackEvery = n;
    const AVIStreamHeader& h = m->audioHeader;
    if (!m->audioIndex || h.dwScale == 0) return 0;
    const double usPerFrame = m->mainHeader.dwMicroSecPerFrame;
    double t = n * usPerFrame;
    uint64_t s = 0;
    // The last entry that carries audio takes all that is left: a frame time
    // rounded down (66666 us for 15 fps) would otherwise leave the stream's
    // last samples out of every entry.
    const WORD last = m->audioIndexCount ? WORD((m->audioIndexCount - 1) / n * n) : 0;
    for (WORD i = 0; i < m->audioIndexCount; ++i) {
        MovieIndexEntry& e = m->audioIndex[i];
        if (i % n) {
            e.length = 0;
            continue;
        }
        // The time is turned into a running sample total and each entry takes the difference, so
        // rounding does not add up. At 66666 us and 22050 samples a second the totals are 1469 and
        // 2939, giving 1469 and then 1470 samples.
        const double samples = t * double(h.dwRate) / (double(h.dwScale) * 1000000.0);
        const uint64_t g =
            i == last ? h.dwLength : std::min<uint64_t>(h.dwLength, uint64_t(std::max(0.0, samples)));
        e.length = DWORD(std::min<uint64_t>((g > s ? g - s : 0) * m->Audio().nBlockAlign, 0xFFFFFFFF));
        t += n * usPerFrame;
        s = std::max(s, g);
    }
    return m->audioIndexCount;
}

// Gives each change the slot of its marked video entry after entries have moved. Both lists must
// be in the same order; changes of size 0, left over from a merge, have no mark and are passed
// over.
void MovieSyncPalChangeSlots(MovieRecord* m) noexcept
{
    if (!m->palChanges || !m->videoIndex) return;
    WORD k = 0;
    for (WORD j = 0; j < m->videoIndexCount && k < m->palChangeCount; ++j) {
        if (!(m->videoIndex[j].flags & MOVIE_MARK_PALCHANGE)) continue;
        while (k < m->palChangeCount && m->palChanges[k].size == 0) ++k;
        if (k == m->palChangeCount) break;
        m->palChanges[k].slot = j;
        ++k;
    }
}

// Compares a frame's palette with the previous one and records a full change if any colour
// differs. The first call prepares the block instead, and its frame argument is then the number of
// frames to make room for.
int16_t MovieFindPalChanges(MovieRecord* m, WORD frame, const BITMAPINFO* info, BOOL first,
                            BITMAPINFO* previous) noexcept
{
    if (!info || !previous) return -1;
    if (first) {
        Cap().palChangeCounter = 0;
        if (m->palChangeHandle) {
            GlobalUnlock(m->palChangeHandle);
            GlobalFree(m->palChangeHandle);
        }
        m->palChangeCount = 0;
        m->palChangeHandle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, std::max<DWORD>(frame, 1) * PALCHANGE_SLOT_BYTES);
        m->palChanges = m->palChangeHandle ? static_cast<PalChangeEntry*>(GlobalLock(m->palChangeHandle)) : nullptr;
        if (m->colorTable) {
            auto* table = static_cast<RGBQUAD*>(GlobalLock(m->colorTable));
            const DWORD n = std::min<DWORD>(GlobalSize(m->colorTable) / 4, 256);
            for (DWORD i = 0; table && i < n; ++i)
                table[i] = RGBQUAD{info->bmiColors[i].rgbBlue, info->bmiColors[i].rgbGreen, info->bmiColors[i].rgbRed, 0};
            if (table) GlobalUnlock(m->colorTable);
            std::memcpy(previous->bmiColors, info->bmiColors, 256 * sizeof(RGBQUAD));
        }
        return m->palChangeHandle ? 1 : -1;
    }
    bool same = true;
    for (int i = 0; i < 256 && same; ++i) {
        const RGBQUAD& a = info->bmiColors[i];
        const RGBQUAD& b = previous->bmiColors[i];
        same = a.rgbBlue == b.rgbBlue && a.rgbGreen == b.rgbGreen && a.rgbRed == b.rgbRed;
    }
    if (same) {
        if (m->videoIndex && frame < m->videoIndexCount) m->videoIndex[frame].flags &= ~MOVIE_MARK_PALCHANGE;
        return 1;
    }
    if (!m->palChangeHandle) return 1;
    // Capacity decides where the records begin, so the block must not be resized between the first
    // call and the last one.
    const DWORD capacity = GlobalSize(m->palChangeHandle) / PALCHANGE_SLOT_BYTES;
    const WORD k = Cap().palChangeCounter;
    if (k >= capacity) return 1;   // every frame of the block has its change already
    // The table of entries comes first and full records of equal size follow: change 2 begins two
    // records after the table.
    const DWORD offset = capacity * sizeof(PalChangeEntry) + DWORD(k) * PALCHANGE_FULL_BYTES;
    m->palChanges[k] = PalChangeEntry{frame, PALCHANGE_FULL_BYTES, offset};
    BYTE* record = PalBlock(m) + offset;
    // First entry 0 and a count of 0 describe all 256 colours, as the count is a single byte.
    const AviPalChangeHead head{0, 0, 0};
    std::memcpy(record, &head, sizeof head);
    for (int i = 0; i < 256; ++i) {
        const RGBQUAD& q = info->bmiColors[i];
        const PALETTEENTRY pe{q.rgbRed, q.rgbGreen, q.rgbBlue, 0};
        std::memcpy(record + 4 + 4 * i, &pe, 4);
    }
    Cap().palChangeCounter = WORD(k + 1);
    m->palChangeCount = WORD(k + 1);
    std::memcpy(previous->bmiColors, info->bmiColors, 256 * sizeof(RGBQUAD));
    return 1;
}

int16_t MovieMergePalChanges(const MovieRecord*, MovieRecord* out) noexcept
{
    if (!out->palChanges || !out->videoIndex) return 1;
    // Each change moves onto the first output slot that shows its frame or a later one.
    WORD k = 0;
    for (WORD j = 0; j < out->videoIndexCount; ++j) {
        MovieIndexEntry& e = out->videoIndex[j];
        e.flags &= ~MOVIE_MARK_PALCHANGE;
        // The low word is the source frame written by MovieRemapFrameRate. If the slots show
        // frames 0, 2 and 4, changes at 3 and 4 both land on slot 2. The changes must be in frame
        // order.
        while (k < out->palChangeCount && LOWORD(e.offset) >= out->palChanges[k].slot) {
            e.flags |= MOVIE_MARK_PALCHANGE;
            out->palChanges[k].slot = j;
            ++k;
        }
    }
    // Changes that share a slot become one: the colours each sets, later ones
    // over earlier ones, over the palette the changes before them made.
    RGBQUAD palette[256] = {};
    if (out->colorTable) {
        const void* t = GlobalLock(out->colorTable);
        if (t) std::memcpy(palette, t, std::min<size_t>(GlobalSize(out->colorTable), sizeof palette));
        GlobalUnlock(out->colorTable);
    }
    auto apply = [](RGBQUAD* pal, const AviPalChangeHead* h, int* lo, int* hi) {
        int first = 0, n = 0;
        ChangeSpan(*h, &first, &n);
        const BYTE* pe = reinterpret_cast<const BYTE*>(h) + 4;
        for (int i = 0; i < n; ++i) pal[first + i] = RGBQUAD{pe[4 * i + 2], pe[4 * i + 1], pe[4 * i], 0};
        *lo = std::min(*lo, first);
        *hi = std::max(*hi, first + n);
    };
    for (WORD p = 0; p < out->palChangeCount;) {
        WORD q = p + 1;
        while (q < out->palChangeCount && out->palChanges[q].slot == out->palChanges[p].slot) ++q;
        if (q - p > 1) {
            // The merged change covers the whole span: 10 to 19 and 30 to 39 become 10 to 39. The
            // colours between come from the running palette, so they keep their values.
            int lo = 256, hi = 0;
            for (WORD r = p; r < q; ++r)
                if (const AviPalChangeHead* h = MoviePalChangeRecord(out, r)) apply(palette, h, &lo, &hi);
            if (hi > lo) {
                const DWORD size = 4 + 4 * DWORD(hi - lo);
                // The merged record can be longer than either original, so it goes at the end of
                // the block, rounded up to 4 bytes.
                const DWORD offset = (GlobalSize(out->palChangeHandle) + 3) / 4 * 4;
                if (!GrowPalBlock(out, offset + size)) return -1;
                // Fetched only now, because growing may have moved the block.
                BYTE* record = PalBlock(out) + offset;
                const AviPalChangeHead head{BYTE(lo), BYTE(hi - lo == 256 ? 0 : hi - lo), 0};
                std::memcpy(record, &head, sizeof head);
                for (int i = lo; i < hi; ++i) {
                    const PALETTEENTRY pe{palette[i].rgbRed, palette[i].rgbGreen, palette[i].rgbBlue, 0};
                    std::memcpy(record + 4 + 4 * (i - lo), &pe, 4);
                }
                out->palChanges[p].offset = offset;
                out->palChanges[p].size = WORD(size);
                // Size 0 marks the changes that were merged into the first as used up; the readers
                // skip them.
                for (WORD r = p + 1; r < q; ++r) out->palChanges[r].size = 0;
            }
        } else if (const AviPalChangeHead* h = MoviePalChangeRecord(out, p)) {
            int lo = 256, hi = 0;
            apply(palette, h, &lo, &hi);
        }
        p = q;
    }
    return 1;
}

// Writes only the colours that this frame's own change sets, so the changes of earlier frames must
// already be in info.
void MovieApplyPalChange(const MovieRecord* m, WORD frame, BITMAPINFO* info) noexcept
{
    if (!info || !m->palChanges) return;
    for (WORD k = 0; k < m->palChangeCount; ++k) {
        if (m->palChanges[k].slot != frame || m->palChanges[k].size == 0) continue;
        const AviPalChangeHead* h = MoviePalChangeRecord(m, k);
        if (!h) return;
        int first = 0, n = 0;
        ChangeSpan(*h, &first, &n);
        const BYTE* pe = reinterpret_cast<const BYTE*>(h) + 4;
        for (int i = 0; i < n; ++i) info->bmiColors[first + i] = RGBQUAD{pe[4 * i + 2], pe[4 * i + 1], pe[4 * i], 0};
        info->bmiHeader.biClrUsed = std::max<DWORD>(info->bmiHeader.biClrUsed, DWORD(first + n));
        return;
    }
}

}  // namespace filmgrab
