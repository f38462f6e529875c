// The player's AVI reader: RIFF 'AVI ' with 'hdrl' (avih, the stream lists),
// 'movi' and, when there is one, 'idx1'; without an index the 'movi' list is
// walked. Sizes from the file are checked against their parents and the end.
#include "avi_file.h"

#include <algorithm>
#include <cstring>

#include "mm.h"

namespace {

// Builds a table of video frames from bytes fetched through a read callback, leaving the frame
// data itself in the file. AviParse finds chunks through a Walker, ReadStreams picks the first
// video stream and has ReadFormat normalize its bitmap header. ReadIndex then fills the frame
// table, or WalkMovi does when the index gives no frames; both add entries through AddFrame. The
// streams must come first, because frame chunks are recognized by the stream number that
// ReadStreams returns.
constexpr FOURCC ID_AVI = mmioFOURCC('A', 'V', 'I', ' ');
constexpr FOURCC ID_HDRL = mmioFOURCC('h', 'd', 'r', 'l');
constexpr FOURCC ID_AVIH = mmioFOURCC('a', 'v', 'i', 'h');
constexpr FOURCC ID_STRL = mmioFOURCC('s', 't', 'r', 'l');
constexpr FOURCC ID_STRH = mmioFOURCC('s', 't', 'r', 'h');
constexpr FOURCC ID_STRF = mmioFOURCC('s', 't', 'r', 'f');
constexpr FOURCC ID_MOVI = mmioFOURCC('m', 'o', 'v', 'i');
constexpr FOURCC ID_REC = mmioFOURCC('r', 'e', 'c', ' ');
constexpr FOURCC ID_IDX1 = mmioFOURCC('i', 'd', 'x', '1');
constexpr FOURCC TYPE_VIDS = mmioFOURCC('v', 'i', 'd', 's');
constexpr FOURCC TYPE_AUDS = mmioFOURCC('a', 'u', 'd', 's');

// For RIFF and LIST the four type bytes are already taken out of both data and size, so code that
// goes back to the header, as Next does, must add them again.
struct Chunk {
    FOURCC id = 0, type = 0;
    uint64_t data = 0;   // where the data begins (after the type of RIFF and LIST)
    uint64_t size = 0;   // bytes of data (without the type)
};

// Keeps no position of its own, so one instance serves nested searches. It holds the reader by
// reference and must not outlive it.
class Walker {
public:
    Walker(const AviReadProc& read, uint64_t fileSize) noexcept : read_(read), size_(fileSize) {}
    // Testing n against the size first keeps size_ - n from wrapping, and comparing by subtraction
    // avoids an overflow in at + n.
    bool Read(uint64_t at, void* out, size_t n) const noexcept { return n <= size_ && at <= size_ - n && read_(at, out, n); }
    // The chunk whose header is at 'at', inside [.., end).
    bool At(uint64_t at, uint64_t end, Chunk& c) const noexcept
    {
        DWORD head[2];
        // The order matters: end - at is only meaningful once at is known not to exceed end.
        if (end > size_ || at > end || end - at < 8 || !Read(at, head, 8)) return false;
        c.id = head[0];
        c.data = at + 8;
        c.size = head[1];
        c.type = 0;
        if (c.size > end - c.data) return false;   // a chunk never reaches past its parent
        // A list's stored size includes its type, so one of size 4 is valid and empty, and
        // anything smaller is refused.
        if (c.id == FOURCC_RIFF || c.id == FOURCC_LIST) {
            if (c.size < 4 || !Read(c.data, &c.type, 4)) return false;
            c.data += 4;
            c.size -= 4;
        }
        return true;
    }
    // The first chunk inside the parent's data that has the id (and type).
    bool Find(uint64_t from, uint64_t end, FOURCC id, FOURCC type, Chunk& c) const noexcept
    {
        // Padding can carry at one byte past end: a one-byte chunk at 100 in a parent ending at
        // 109 gives a next position of 110. The min turns that into zero bytes left instead of a
        // wrapped difference.
        for (uint64_t at = from; end - std::min(end, at) >= 8;) {
            // A broken chunk ends the search, since its size is the only way to the one after it.
            if (!At(at, end, c)) return false;
            if (c.id == id && (type == 0 || c.type == type)) return true;
            at = Next(c);
        }
        return false;
    }
    static uint64_t Next(const Chunk& c) noexcept
    {
        const uint64_t typed = (c.id == FOURCC_RIFF || c.id == FOURCC_LIST) ? 4 : 0;
        const uint64_t start = c.data - typed - 8;
        // Chunks start on even distances, so an odd stored size is followed by a pad byte. A LIST
        // at 100 with stored size 11 has data 112 and size 7: start is 100 and the next chunk is
        // at 100 + 8 + 4 + 7 + 1 = 120.
        return start + 8 + typed + c.size + ((c.size + typed) & 1);
    }
    uint64_t Size() const noexcept { return size_; }

private:
    const AviReadProc& read_;
    uint64_t size_;
};

// Splits a chunk id such as '01dc' into stream 1 and the kind 'dc'. The id's first character is
// its lowest byte, so the digits are in the low half and the kind remains after the shift by 16.
// The digits are hexadecimal, so '0A' is stream 10; ids like 'LIST' fail here.
bool StreamDigits(FOURCC id, unsigned* stream, FOURCC* kind) noexcept
{
    auto hex = [](BYTE c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    const int hi = hex(BYTE(id)), lo = hex(BYTE(id >> 8));
    if (hi < 0 || lo < 0) return false;
    *stream = unsigned(hi * 16 + lo);
    *kind = id >> 16;
    return true;
}

bool IsVideoChunk(FOURCC kind) noexcept
{
    return kind == (mmioFOURCC(0, 0, 'd', 'b') >> 16) || kind == (mmioFOURCC(0, 0, 'd', 'c') >> 16);
}

// Stores a format of fixed layout whatever the depth: a 40-byte header and room for 256 colours,
// 1064 bytes in all. Readers can therefore index the whole table, and entries the file lacks stay
// zero.
AviError ReadFormat(const Walker& w, const Chunk& strf, AviMovie& movie) noexcept
{
    BITMAPINFOHEADER h{};
    if (strf.size < sizeof h || !w.Read(strf.data, &h, sizeof h)) return AviError::BadFormat;
    // The height's sign gives the row order. Only its magnitude is limited here; the stored header
    // keeps the sign.
    const long height = h.biHeight < 0 ? -long(h.biHeight) : long(h.biHeight);
    // The header may be longer than the structure but must lie inside the chunk, or strf.size -
    // h.biSize below would wrap.
    if (h.biSize < sizeof h || h.biSize > strf.size || h.biWidth < 1 || h.biWidth > AVI_MAX_SIDE || height < 1 ||
        height > AVI_MAX_SIDE || h.biPlanes != 1)
        return AviError::BadFormat;
    if (h.biBitCount != 8 && h.biBitCount != 16 && h.biBitCount != 24 && h.biBitCount != 32)
        return AviError::BadFormat;
    size_t colors = 0;
    if (h.biBitCount == 8) {
        colors = h.biClrUsed == 0 ? 256 : h.biClrUsed;
        if (colors > 256) return AviError::BadFormat;
        // Only colours really in the chunk are read: with a 40-byte header and a 104-byte chunk,
        // 64 / 4 = 16 remain even if the header claims 256.
        colors = std::min<size_t>(colors, (strf.size - h.biSize) / sizeof(RGBQUAD));
    }
    const DWORD tableAt = h.biSize;   // the colour table follows the header as the file sizes it
    // The stored header is cut to the plain structure, so its size must say so for the colour
    // table to be found right behind it.
    h.biSize = sizeof h;
    h.biClrUsed = DWORD(colors);
    movie.format.assign(sizeof h + 256 * sizeof(RGBQUAD), 0);
    std::memcpy(movie.format.data(), &h, sizeof h);
    if (colors && !w.Read(strf.data + tableAt, movie.format.data() + sizeof h, colors * sizeof(RGBQUAD)))
        return AviError::BadFormat;
    return AviError::None;
}

// Reads the stream lists; the first video stream's number comes back.
AviError ReadStreams(const Walker& w, const Chunk& hdrl, AviMovie& movie, unsigned* videoStream) noexcept
{
    bool haveVideo = false;
    unsigned number = 0;
    const uint64_t end = hdrl.data + hdrl.size;
    // The number grows for each stream list, including audio lists and those skipped by continue,
    // because chunk ids count all streams. With audio first, the video is stream 1.
    for (uint64_t at = hdrl.data; end - std::min(end, at) >= 8; ++number) {
        Chunk strl;
        if (!w.Find(at, end, FOURCC_LIST, ID_STRL, strl)) break;
        // Advanced before any continue, or a skipped list would be found again forever.
        at = Walker::Next(strl);
        Chunk strh, strf;
        if (!w.Find(strl.data, strl.data + strl.size, ID_STRH, 0, strh) || strh.size < 8) continue;
        FOURCC type[2];
        if (!w.Read(strh.data, type, 8)) return AviError::NotAvi;
        if (type[0] == TYPE_AUDS) movie.hasAudio = true;
        if (type[0] != TYPE_VIDS || haveVideo) continue;
        if (!w.Find(strl.data, strl.data + strl.size, ID_STRF, 0, strf)) return AviError::BadFormat;
        const AviError e = ReadFormat(w, strf, movie);
        if (e != AviError::None) return e;
        DWORD scaleRate[2] = {0, 0};
        // Scale over rate is the seconds per frame: 1 and 15 give 1000000 / 15 = 66666
        // microseconds. Zero values, and results of zero or over ten seconds, are ignored.
        if (strh.size >= 28 && w.Read(strh.data + 20, scaleRate, 8) && scaleRate[0] && scaleRate[1]) {
            const uint64_t us = uint64_t(scaleRate[0]) * 1000000 / scaleRate[1];
            if (us > 0 && us <= 10000000) movie.usPerFrame = DWORD(us);
        }
        movie.handler = type[1];
        haveVideo = true;
        *videoStream = number;
    }
    return haveVideo ? AviError::None : AviError::NoVideo;
}

// Returns false only when the table is full, which tells the callers to stop. A damaged frame
// still takes an entry, so the frames after it keep their numbers and their times.
bool AddFrame(AviMovie& movie, uint64_t offset, DWORD length, bool key, uint64_t fileSize) noexcept
{
    if (movie.frames.size() >= AVI_MAX_FRAMES) return false;
    if (length > AVI_MAX_CHUNK || offset > fileSize || length > fileSize - offset) length = 0;   // damaged: dropped
    movie.frames.push_back({offset, length, key});
    return true;
}

void ReadIndex(const Walker& w, const Chunk& idx1, const Chunk& movi, unsigned videoStream, AviMovie& movie) noexcept
{
    // An entry is four DWORDs: chunk id, flags, offset and length. A cut-off entry at the end is
    // not counted.
    const uint64_t entries = idx1.size / 16;
    const uint64_t moviType = movi.data - 4;
    bool decided = false, absolute = false;
    for (uint64_t i = 0; i < entries; ++i) {
        DWORD e[4];
        if (!w.Read(idx1.data + i * 16, e, 16)) return;
        unsigned stream = 0;
        FOURCC kind = 0;
        if (!StreamDigits(e[0], &stream, &kind) || stream != videoStream || !IsVideoChunk(kind)) continue;
        if (!decided) {
            // Offsets count from the 'movi' type or from the file's start: the
            // chunk header they point at tells which.
            DWORD id = 0;
            // The first entry of the video stream decides for the whole index. With the 'movi'
            // type at 2000 and the first chunk at 2004, a relative index says 4 and an absolute
            // one 2004. If neither position holds the id, offsets are taken as relative.
            absolute = !(w.Read(moviType + e[2], &id, 4) && id == e[0]) && w.Read(e[2], &id, 4) && id == e[0];
            decided = true;
        }
        const uint64_t header = absolute ? uint64_t(e[2]) : moviType + e[2];
        // The offset points at the chunk header, so 8 is added to reach the data.
        if (!AddFrame(movie, header + 8, e[3], (e[1] & 0x10) != 0, w.Size())) return;
    }
}

void WalkMovi(const Walker& w, uint64_t from, uint64_t end, unsigned videoStream, AviMovie& movie, int depth) noexcept
{
    for (uint64_t at = from; end - std::min(end, at) >= 8;) {
        Chunk c;
        if (!w.At(at, end, c)) return;
        // Only one level of 'rec ' lists is entered, which bounds the recursion however deeply a
        // file nests them. A deeper list fails StreamDigits and is stepped over.
        if (c.id == FOURCC_LIST && c.type == ID_REC && depth == 0) {
            WalkMovi(w, c.data, c.data + c.size, videoStream, movie, 1);
        } else {
            unsigned stream = 0;
            FOURCC kind = 0;
            // The walk has no index flags to tell key frames by, so each frame is entered as one.
            if (StreamDigits(c.id, &stream, &kind) && stream == videoStream && IsVideoChunk(kind) &&
                !AddFrame(movie, c.data, DWORD(c.size), true, w.Size()))
                return;
        }
        at = Walker::Next(c);
    }
}

}  // namespace

// Clears movie first and fills it step by step, so after an error it may be partly filled and must
// not be used. Success guarantees at least one frame, a format and a nonzero frame time.
AviError AviParse(const AviReadProc& read, uint64_t fileSize, AviMovie& movie) noexcept
{
    movie = AviMovie{};
    const Walker w(read, fileSize);
    Chunk riff, hdrl, avih, movi, idx1;
    // The size test comes before the lambda because the replacement chunk subtracts 12 from
    // fileSize.
    if (!w.At(0, fileSize, riff) && !(fileSize >= 12 && [&] {
            // A RIFF size beyond the file's end (a file cut short) is read up to the end.
            DWORD head[3];
            if (!w.Read(0, head, 12) || head[0] != FOURCC_RIFF) return false;
            riff = Chunk{FOURCC_RIFF, head[2], 12, fileSize - 12};
            return true;
        }()))
        return AviError::NotAvi;
    if (riff.id != FOURCC_RIFF || riff.type != ID_AVI) return AviError::NotAvi;
    const uint64_t end = riff.data + riff.size;
    if (!w.Find(riff.data, end, FOURCC_LIST, ID_HDRL, hdrl)) return AviError::NotAvi;
    if (!w.Find(hdrl.data, hdrl.data + hdrl.size, ID_AVIH, 0, avih) || avih.size < 4) return AviError::NotAvi;
    DWORD usPerFrame = 0;
    if (!w.Read(avih.data, &usPerFrame, 4)) return AviError::NotAvi;
    unsigned videoStream = 0;
    const AviError e = ReadStreams(w, hdrl, movie, &videoStream);
    if (e != AviError::None) return e;
    // The main header's frame time wins over the stream's. If neither is usable the movie runs at
    // about 15 frames a second, and the time is never zero, as callers divide by it.
    if (usPerFrame > 0 && usPerFrame <= 10000000) movie.usPerFrame = usPerFrame;
    if (movie.usPerFrame == 0) movie.usPerFrame = 66667;
    if (!w.Find(riff.data, end, FOURCC_LIST, ID_MOVI, movi)) return AviError::NoFrames;
    // The index is looked for behind the 'movi' list, not inside it.
    if (w.Find(Walker::Next(movi), end, ID_IDX1, 0, idx1)) ReadIndex(w, idx1, movi, videoStream, movie);
    // Also taken when an index exists but has no entry for this stream.
    if (movie.frames.empty()) WalkMovi(w, movi.data, movi.data + movi.size, videoStream, movie, 0);
    return movie.frames.empty() ? AviError::NoFrames : AviError::None;
}
