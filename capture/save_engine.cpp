// The save engine: a movie (an opened file, or a capture held in memory)
// written to a new AVI file with the options the Save As dialog left in its
// record. The new movie is a clone of the source whose video entries name
// the source frames they show; frames are copied, or decoded (the program's
// own RLE8 decoder or the source's decompressor), converted to another depth
// through FGCONV and compressed with the chosen compressor; the audio is fed
// through the save plan's conversion, interleaved with the frames or written
// after them as one chunk. Everything goes into "~~qpsave.tmp" beside the
// target, which takes the target's name only once it is complete: a failed
// save leaves the old file as it was and no temporary file behind.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "capture.h"
#include "videolib/convert/convert.h"

namespace filmgrab {
namespace {

// Runs one save as a chain of steps that share the state of a SaveRun; a step that fails leaves a
// reason in the shell's error code and returns false, which stops the chain. Prepare clones the
// source, marks the new index entries with source frames, opens the temporary file, sets up codecs
// and buffers and writes the headers. ProcessSlots then makes and writes the data slot by slot,
// and Finish writes the index and patches the headers with the final figures. CleanUp follows on
// success and failure alike, and Replace renames files after it, once the new movie is closed.
enum : WORD {
    OPTION_DATA_RATE = 0x01,
    OPTION_INTERLEAVE = 0x04,
};
enum : WORD { TRACK_BOTH = 0, TRACK_VIDEO = 1, TRACK_AUDIO = 2 };
// Marks an index entry whose offset field holds frame numbers instead of a file position: bits 16
// to 30 are the first source frame to decode, the low word the frame to show. Slot 5 showing frame
// 5 holds 0x80050005.
constexpr DWORD SOURCE_REFERENCE = 0x80000000;
constexpr DWORD CACHE_BUFFER_LIMIT = 102400;
constexpr DWORD FCC_RLE_LOWER = VideoFourCCLower(HANDLER_RLE);

// A frame format followed by room for 256 colours.
struct FormatBlock {
    // Aligned because the accessors below view these bytes as structures with 32-bit fields; the
    // colours follow a plain 40-byte header directly.
    alignas(4) BYTE bytes[sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD)] = {};
    BITMAPINFOHEADER* Header() noexcept { return reinterpret_cast<BITMAPINFOHEADER*>(bytes); }
    BITMAPINFO* Info() noexcept { return reinterpret_cast<BITMAPINFO*>(bytes); }
    RGBQUAD* Colors() noexcept { return reinterpret_cast<RGBQUAD*>(bytes + sizeof(BITMAPINFOHEADER)); }
};

// A moveable working buffer, locked while the save runs.
struct Buffer {
    HGLOBAL handle{};
    BYTE* p = nullptr;
    DWORD size = 0;
    // Overwrites the handle without freeing an earlier block, so a buffer is allocated once
    // between calls of Free. When locking fails the handle stays set, and Free still releases it.
    bool Alloc(DWORD n) noexcept
    {
        handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, std::max<DWORD>(n, 1));
        p = handle ? static_cast<BYTE*>(GlobalLock(handle)) : nullptr;
        size = p ? n : 0;
        return p != nullptr;
    }
    // Does nothing harmful on a buffer that was not allocated, so CleanUp can call it for the
    // whole set after a failure at any step.
    void Free() noexcept
    {
        if (handle) {
            GlobalUnlock(handle);
            GlobalFree(handle);
        }
        *this = Buffer{};
    }
};

// Rows are padded to 4 bytes and a negative height counts by its size. 5 pixels at 24 bits are 15
// bytes, padded to 16, so a height of -10 gives 160. The height is widened before it is negated so
// that the lowest LONG does not overflow, and the result is capped below 2 GB.
DWORD ImageBytes(LONG width, LONG height, WORD bits) noexcept
{
    const uint64_t rows = height < 0 ? uint64_t(-int64_t(height)) : uint64_t(height);
    const uint64_t row = (uint64_t(std::max<LONG>(width, 0)) * bits / 8 + 3) / 4 * 4;
    return DWORD(std::min<uint64_t>(row * rows, 0x7FFFFFF0));
}

// A null table or a count of 0 gives 0.
DWORD LargestLength(const MovieIndexEntry* table, WORD count) noexcept
{
    DWORD n = 0;
    for (WORD i = 0; table && i < count; ++i) n = std::max(n, table[i].length);
    return n;
}

// The movie's own format with its colours, as decompressors take it.
void SourceFormat(const MovieRecord* m, FormatBlock* out) noexcept
{
    const BITMAPINFOHEADER& f = m->Format();
    *out->Header() = f;
    out->Header()->biSize = sizeof(BITMAPINFOHEADER);
    if (f.biBitCount != 8 || !m->colorTable) return;
    GlobalLockGuard lock(m->colorTable);
    // Copies at most 256 colours of 4 bytes; a shorter table leaves the remaining colours black,
    // as the block starts zeroed.
    if (lock.Get()) std::memcpy(out->Colors(), lock.Get(), std::min<DWORD>(GlobalSize(m->colorTable), 1024));
}

void DeleteFile(LPCSTR path) noexcept
{
    if (!path || !path[0]) return;
    OFSTRUCT of{};
    OpenFile(path, &of, OF_DELETE);
}

// What a save leaves for the error box: the temporary file it kept when the
// finished movie could not take the target's name.
struct SaveEngineState {
    char kept[MOVIE_FILENAME_CHARS] = {};
};

SaveEngineState& Engine() noexcept
{
    if (SaveEngineState* s = ModuleInstanceState<SaveEngineState>(ModuleCurrentInstance())) return *s;
    static thread_local SaveEngineState outside;  // code running on a thread with no program instance
    return outside;
}

// OF_PARSE fills in the full path without opening the file, so a bare name and its full path
// compare equal. A name that cannot be parsed counts as different.
bool SamePath(LPCSTR a, LPCSTR b) noexcept
{
    OFSTRUCT fa{}, fb{};
    if (OpenFile(a, &fa, OF_PARSE) == HFILE_ERROR || OpenFile(b, &fb, OF_PARSE) == HFILE_ERROR) return false;
    return fa.szPathName[0] && lstrcmpi(fa.szPathName, fb.szPathName) == 0;
}

// One save: the source, the new movie and everything that lives for the call.
class SaveRun {
public:
    SaveRun(LPCSTR target, MovieRecord* source) noexcept : target_(target), src_(source) {}
    int16_t Run() noexcept;

private:
    // Leaves the reason in the error code; false, for the steps to return.
    bool Fail(int16_t code) noexcept
    {
        // Only negative values are stored; with 0 or more the code set earlier stays in place.
        if (code < 0) Cap().errorCode = code;
        return false;
    }
    bool Prepare() noexcept;
    bool PrepareVideo() noexcept;
    bool PrepareAudio() noexcept;
    bool Allocate() noexcept;
    bool ProcessSlots() noexcept;
    bool VideoOfSlot(WORD slot, DWORD* length, const BYTE** data) noexcept;
    bool DecodeFrames(WORD first, WORD wanted) noexcept;
    bool ConvertDepth(WORD slot) noexcept;
    bool Compress(WORD slot, DWORD* length) noexcept;
    bool RestartCompressor() noexcept;
    bool WriteAudioAfterVideo() noexcept;
    bool Finish() noexcept;
    bool Replace() noexcept;
    void CleanUp() noexcept;
    bool Aborted(LONG step) noexcept
    {
        // Any answer but 0 from the progress display means the user wants to stop.
        if (CapStatusProgressStep(step) == 0) return false;
        Fail(CAPERR_USER_ABORT);
        return true;
    }

    LPCSTR target_;
    MovieRecord* src_;
    MovieRecord out_{};
    char temp_[MOVIE_FILENAME_CHARS] = {};
    bool openedSource_ = false;
    bool edited_ = false;
    bool audioAfterVideo_ = false;
    // True while the user is still to be asked about a data rate that is too high; one Yes clears
    // it for the rest of the save.
    bool rateArmed_ = false;
    // Count of passes through ProcessSlots; a pass may bring a video chunk, an audio chunk or
    // both.
    WORD slots_ = 0;

    // Video.
    bool decoding_ = false, ownRle_ = false, rawSource_ = false, flipRows_ = false, convertDepth_ = false;
    // The two begun flags tell CleanUp whether a codec still needs its end message before it is
    // closed.
    bool compress_ = false, compressBegun_ = false, decompressBegun_ = false;
    bool firstPalette_ = true;
    // The depth of the pictures to be written or compressed, and the depth the decoder delivers;
    // when they differ, each newly decoded picture goes through FGCONV.
    WORD chosenBits_ = 0, decodeBits_ = 0;
    // In the order of the data: the source's format, the decoder's output, the picture in frame_
    // that is written or compressed, and the compressor's output. The last block holds the palette
    // handed to the search for palette changes.
    FormatBlock srcFmt_, decFmt_, inFmt_, outFmt_, previousPalette_;
    HIC decompressor_{};
    CompressorHandleRecord compressor_{};
    HINSTANCE fgconv_{};
    fgconv::FgConvertProc convert_ = nullptr;
    // Source frame numbers, -1 for none yet: the one whose picture the buffers now show, and the
    // one a plain copy fetched last.
    LONG lastDecoded_ = -1, lastRead_ = -1;
    // True while previous_ holds the picture before the current one, for a delta frame to be built
    // on.
    bool havePrevious_ = false;
    const BYTE* copied_ = nullptr;   // the chunk copied last (from memory or the frame buffer)
    DWORD copiedLength_ = 0;

    // Audio.
    bool audioConvert_ = false, audioBegun_ = false;

    // A plain copy uses frame_ for the source chunk. Otherwise frame_ holds the finished picture,
    // chunk_ the source chunk, and decode_ the decoded picture before a change of depth.
    Buffer frame_, decode_, chunk_, compressed_, previous_, sourceAudio_, audioOut_;
};

// The order matters: the formats and stream flags must be settled before the headers are written,
// and the buffers are sized from those formats. Whatever was opened or allocated before a failure
// is left for CleanUp.
bool SaveRun::Prepare() noexcept
{
    ShellState& s = Cap();
    MovieRecord* src = src_;
    const SaveOptions& o = src->save;
    edited_ = o.optionsConfirmed != 0;
    MovieNormaliseKeyFrames(src);
    if (MovieClone(src, &out_) != 1) return Fail(CAPERR_NO_MEMORY);
    // A plain copy keeps the frames as they are, so it needs their codec data too.
    if (!edited_) {
        auto copy = [](HGLOBAL from, DWORD size, HGLOBAL* to, DWORD* toSize) {
            // Missing or short codec data is not an error: the new movie just goes without it.
            // Only a failed allocation makes the lambda return false.
            if (!from || size == 0 || GlobalSize(from) < size) return true;
            const HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, size);
            if (!h) return false;
            GlobalLockGuard a(from), b(h);
            if (a.Get() && b.Get()) std::memcpy(b.Get(), a.Get(), size);
            *to = h;
            *toSize = size;
            return true;
        };
        if ((out_.videoStreamCount && !copy(src->videoExtra, src->videoExtraSize, &out_.videoExtra, &out_.videoExtraSize)) ||
            (out_.audioStreamCount && !copy(src->audioExtra, src->audioExtraSize, &out_.audioExtra, &out_.audioExtraSize)))
            return Fail(CAPERR_NO_MEMORY);
    }
    if ((o.dataTrack != TRACK_BOTH && (src->mainHeader.dwFlags & AVIF_ISINTERLEAVED)) || edited_) {
        MovieCompactIndex(src, FALSE);
        MovieCompactIndex(&out_, TRUE);
    }
    std::strncpy(out_.fileName, target_, sizeof out_.fileName - 1);
    // Set ahead of time, so the plain returns below report that the file could not be created. Run
    // resets it to 0 when the save succeeds.
    s.errorCode = CAPERR_CREATE_FILE;
    if (!MovieSaveTempName(target_, temp_, sizeof temp_)) return false;
    AnsiUpper(temp_);   // a DOS name, as the file system keeps it
    out_.fileHandle = mmioOpen(temp_, nullptr, MMIO_CREATE | MMIO_READWRITE | MMIO_ALLOCBUF);
    if (!out_.fileHandle) {
        temp_[0] = 0;   // nothing of ours to delete
        return false;
    }
    if (!src->fileHandle && src->fileName[0] && !src->inMemory) {
        src->fileHandle = mmioOpen(src->fileName, nullptr, MMIO_READ | MMIO_DENYNONE);
        // A second try without the sharing flag, for when the first open is refused. openedSource_
        // then makes CleanUp close the handle, so the source record is left as it was found.
        if (!src->fileHandle) src->fileHandle = mmioOpen(src->fileName, nullptr, MMIO_READ);
        openedSource_ = src->fileHandle != HMMIO{};
    }
    if (o.dataTrack == TRACK_VIDEO) MovieFreeAudio(&out_);
    if (o.dataTrack == TRACK_AUDIO) MovieFreeVideo(&out_);
    // The interleaved flag of the source is dropped here and set again below only if the new
    // layout earns it.
    out_.mainHeader.dwFlags = (out_.mainHeader.dwFlags & MOVIE_UNPADDED) | AVIF_HASINDEX;

    // Each new frame names the source frame it shows and the first one to decode for it.
    if (out_.videoStreamCount && out_.videoIndex) {
        // The difference between the two leads turns a slot into a source frame. With a source
        // lead of 2 and a new lead of 0, slot 3 shows frame 5.
        const LONG d = LONG(src->videoHeader.dwInitialFrames) - LONG(out_.videoHeader.dwInitialFrames);
        for (WORD i = 0; i < out_.videoIndexCount; ++i) {
            MovieIndexEntry& e = out_.videoIndex[i];
            const LONG frame = LONG(i) + d;
            // The frame number has to fit the 15 bits below the marker. Slots without data or
            // outside that range get offset 0, which VideoOfSlot takes as nothing to show.
            if (!e.length || frame < 0 || frame > 0x7FFF) {
                e.offset = 0;
                continue;
            }
            // Slot 0 may begin past the start of the source, so it asks for decoding from frame 0.
            // With a difference of 2 it holds 0x80000002, and frames 0, 1 and 2 are decoded. The
            // slots after it build on the picture already there.
            const DWORD first = i == 0 ? 0 : DWORD(frame);
            e.offset = SOURCE_REFERENCE | first << 16 | DWORD(frame);
        }
    }
    const WORD streams = WORD(out_.videoStreamCount + out_.audioStreamCount);
    bool packedEveryFrame;
    if (edited_) {
        if (!MovieSavePlanIndex(src, &out_)) return Fail(CAPERR_NO_MEMORY);
        packedEveryFrame = o.audioPackEvery <= 1;
    } else {
        // The audio lead belongs to an interleaved file: audio written after
        // the video as one chunk would only put empty frames before the picture.
        if (src->videoStreamCount + src->audioStreamCount >= 2 && !(src->mainHeader.dwFlags & AVIF_ISINTERLEAVED) &&
            (o.optionFlags & OPTION_INTERLEAVE) && !MovieSavePlanAudioLead(src, &out_))
            return Fail(CAPERR_NO_MEMORY);
        packedEveryFrame = MovieAudioSpacing(&out_) <= 1;
    }
    if (streams >= 2 && packedEveryFrame && (o.optionFlags & OPTION_INTERLEAVE))
        out_.mainHeader.dwFlags |= AVIF_ISINTERLEAVED;
    rateArmed_ = edited_ && (o.optionFlags & OPTION_DATA_RATE);
    // Without the interleave option a movie with both streams gets its sound from Finish, after
    // the last frame; the slots then carry video alone.
    audioAfterVideo_ = out_.videoStreamCount && out_.audioStreamCount && !(o.optionFlags & OPTION_INTERLEAVE);
    const WORD video = out_.videoStreamCount ? out_.videoIndexCount : 0;
    const WORD audio = out_.audioStreamCount ? out_.audioIndexCount : 0;
    // Audio may have more entries than video, and the longer of the two sets the count when they
    // are written together.
    slots_ = (!out_.audioStreamCount || audioAfterVideo_) ? video : std::max(video, audio);
    // Two progress steps per slot, plus a third per frame when the audio follows. 100 frames give
    // 202 steps interleaved, or 302 with the audio after them.
    const LONG total = (audioAfterVideo_ ? 3L * video : 2L * slots_) + 2;
    CapStatusProgressBegin(MAKEINTRESOURCE(IDS_SAVING), total, TRUE);
    if (out_.videoStreamCount && !PrepareVideo()) return false;
    if (out_.audioStreamCount && !PrepareAudio()) return false;
    // ProcessSlots picks its way of writing by this flag, so an 8-bit movie with palette changes
    // is switched to group writing too. An edited movie with audio is left out unless its audio is
    // interleaved and packed for every frame.
    if (!(out_.mainHeader.dwFlags & AVIF_ISINTERLEAVED) && out_.videoStreamCount && out_.Format().biBitCount == 8 &&
        (out_.videoHeader.dwFlags & AVISF_VIDEO_PALCHANGES) &&
        !(out_.audioStreamCount && edited_ && !((o.optionFlags & OPTION_INTERLEAVE) && packedEveryFrame)))
        out_.mainHeader.dwFlags |= AVIF_ISINTERLEAVED;
    // An 8-bit movie needs a table of 256 colours before the headers are written; where the source
    // brought none, it starts zeroed.
    if (out_.videoStreamCount && out_.Format().biBitCount == 8 && !out_.colorTable) {
        out_.colorTable = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 256 * sizeof(RGBQUAD));
        if (!out_.colorTable) return Fail(CAPERR_NO_MEMORY);
        out_.Format().biClrUsed = 256;
    }
    // Frames decoded at 8 bits and written so carry the decoder's colours
    // (the source's own, or the palette its decompressor gave).
    if (decoding_ && !convertDepth_ && chosenBits_ == 8 && out_.colorTable &&
        GlobalSize(out_.colorTable) >= 256 * sizeof(RGBQUAD)) {
        GlobalLockGuard table(out_.colorTable);
        if (table.Get()) std::memcpy(table.Get(), inFmt_.Colors(), 256 * sizeof(RGBQUAD));
    }
    if (!Allocate()) return false;
    // The record must hold its final stream format by now. Sizes and rates that are known only
    // after the data are put right by AviPatchHeaders in Finish.
    const int16_t r = AviWriteHeaders(&out_);
    if (r != 1) return Fail(r);
    // The write cache is used only when all the working buffers are small and the audio does not
    // follow as one chunk. One large frame size in the stream format is enough to rule it out.
    const bool cache = !audioAfterVideo_ && frame_.size <= CACHE_BUFFER_LIMIT && chunk_.size <= CACHE_BUFFER_LIMIT &&
                       compressed_.size <= CACHE_BUFFER_LIMIT && audioOut_.size <= CACHE_BUFFER_LIMIT &&
                       !(out_.videoStreamCount && out_.Format().biSizeImage >= AVI_CACHE_FRAME_LIMIT);
    if (cache) AviCacheBegin(&out_);
    return true;
}

// Settles the formats from the wanted output back to the source: inFmt_ comes from the chosen
// depth, decFmt_ from what the decoder can deliver. Without a change of depth the two must stay
// equal, so inFmt_ is copied from decFmt_ again whenever the decoder's side gains colours.
bool SaveRun::PrepareVideo() noexcept
{
    MovieRecord* src = src_;
    const SaveOptions& o = src->save;
    SourceFormat(src, &srcFmt_);
    const BITMAPINFOHEADER& sf = *srcFmt_.Header();
    // A movie still being captured goes this way even when options were confirmed. An entry's
    // chunk id keeps its type and gets stream number 00, so 01dc becomes 00dc.
    if (!edited_ || src->capturing) {
        // A plain copy: the frames go over unchanged, with no compressor.
        for (WORD i = 0; i < out_.videoIndexCount; ++i)
            out_.videoIndex[i].chunkId = mmioFOURCC('0', '0', 0, 0) | (out_.videoIndex[i].chunkId & 0xFFFF0000);
        return true;
    }
    static const WORD BITS[4] = {8, 16, 24, 16};
    // Choices 0 to 3 stand for 8, 16 and 24 bits and 16-bit YUV; a larger value is taken as 3.
    const WORD index = std::min<WORD>(o.dataFormatIndex, 3);
    const bool yuv = index == 3;
    chosenBits_ = BITS[index];
    BITMAPINFOHEADER& in = *inFmt_.Header();
    in = BITMAPINFOHEADER{};
    in.biSize = sizeof(BITMAPINFOHEADER);
    in.biWidth = sf.biWidth;
    in.biHeight = sf.biHeight;
    in.biPlanes = 1;
    in.biBitCount = chosenBits_;
    in.biCompression = yuv ? BI_YUVU : BI_RGB;
    in.biSizeImage = ImageBytes(in.biWidth, in.biHeight, chosenBits_);
    in.biClrUsed = chosenBits_ == 8 ? 256 : 0;
    out_.videoHeader.fccHandler = yuv && !o.compressorIndex ? BI_YUVU : 0;

    // The depth frames are decoded at: the chosen one where the source's decoder delivers it.
    WORD formats = o.sourceFormats;
    // Either the compression field or the handler code, whatever its case, is enough to send the
    // source to RleDecode.
    const bool rle = sf.biCompression == BI_RLE8 || VideoFourCCLower(src->videoHeader.fccHandler) == FCC_RLE_LOWER;
    const bool raw = sf.biCompression == BI_RGB && !rle;
    // A value of 0 means the source's depths are not known yet. Uncompressed and RLE sources offer
    // their own depth; for others the decompressor is asked.
    if (!formats) {
        if (raw || rle)
            formats = sf.biBitCount == 8 ? SOURCE_FORMAT_RGB8 : sf.biBitCount == 16 ? SOURCE_FORMAT_RGB16 : SOURCE_FORMAT_RGB24;
        else
            formats = DecompressorFormats(src);
    }
    auto can = [formats](WORD bit) { return (formats & bit) != 0; };
    // Takes the chosen depth if the source offers it, else the next best to convert from. For 8
    // bits wanted from a source that gives only 24, frames are decoded at 24 and converted down.
    if (yuv)
        decodeBits_ = 16;
    else if (chosenBits_ == 8)
        decodeBits_ = can(SOURCE_FORMAT_RGB8) ? 8 : can(SOURCE_FORMAT_RGB24) ? 24 : 16;
    else if (chosenBits_ == 16)
        decodeBits_ = can(SOURCE_FORMAT_RGB16) ? 16 : can(SOURCE_FORMAT_RGB24) ? 24 : 8;
    else
        decodeBits_ = can(SOURCE_FORMAT_RGB24) ? 24 : can(SOURCE_FORMAT_RGB16) ? 16 : 8;
    if (rle) decodeBits_ = 8;   // what the program's own RLE8 decoder delivers, whatever a decompressor could
    // Also decides whether decode_ is allocated and whether FGCONV is loaded.
    convertDepth_ = decodeBits_ != chosenBits_;
    // An uncompressed source at the decode depth is its own decoded frame.
    rawSource_ = raw && !yuv && decodeBits_ == sf.biBitCount;
    compress_ = o.compressorIndex != 0;
    // Frames are decoded whenever what is written differs from what the source holds.
    decoding_ = compress_ || sf.biCompression != in.biCompression || sf.biBitCount != chosenBits_ || rle;
    ownRle_ = rle;
    // Decoded frames are bottom-up, as compressors and FGCONV take them: the
    // rows of a top-down source are turned over as they are read.
    if (decoding_ && in.biHeight < 0) {
        // Turning rows by hand is needed just for raw data. A decompressor sees the source's
        // negative height in one format and the positive one in the other.
        in.biHeight = -in.biHeight;
        flipRows_ = rawSource_;
    }

    BITMAPINFOHEADER& dec = *decFmt_.Header();
    // Copied after the height was made positive, so both picture formats are bottom-up.
    dec = in;
    dec.biBitCount = decodeBits_;
    dec.biSizeImage = ImageBytes(dec.biWidth, dec.biHeight, decodeBits_);
    dec.biClrUsed = decodeBits_ == 8 ? 256 : 0;
    if (decodeBits_ == 8 && sf.biBitCount == 8) std::memcpy(decFmt_.Colors(), srcFmt_.Colors(), 1024);
    // With no change of depth the decoder writes straight into frame_, so its format and colours
    // are also those of the finished picture.
    if (!convertDepth_) inFmt_ = decFmt_;
    if (decoding_ && !rle && !rawSource_) {
        const int16_t r = DecompressorOpenForMovie(src, &decompressor_);
        if (r != 1) return Fail(r);
        // A deeper source has no colours of its own, so the decompressor is asked for its palette.
        // That has to come before the begin message, which is given the complete output format.
        if (sf.biBitCount != 8 && decodeBits_ == 8) {
            if (ICSendMessage(decompressor_, ICM_DECOMPRESS_GET_PALETTE, PtrToLParam(srcFmt_.Header()),
                              PtrToLParam(decFmt_.Header())) != ICERR_OK)
                return Fail(CAPERR_NO_MEMORY);
            // A count of 0 stands for the full palette in a DIB header; it is written out so that
            // later steps see 256.
            if (dec.biClrUsed == 0) dec.biClrUsed = 256;
            // The copy made above was taken before the palette arrived, so it is repeated.
            if (!convertDepth_) inFmt_ = decFmt_;
        }
        if (ICSendMessage(decompressor_, ICM_DECOMPRESS_BEGIN, PtrToLParam(srcFmt_.Header()),
                          PtrToLParam(decFmt_.Header())) != ICERR_OK)
            return Fail(CAPERR_DECOMPRESS);
        decompressBegun_ = true;
    }
    // Frames reduced to 8 bits can each bring a new palette. Compress restarts the compressor on a
    // marked frame only while this flag is set.
    if (chosenBits_ == 8 && convertDepth_) out_.videoHeader.dwFlags |= AVISF_VIDEO_PALCHANGES;
    if (chosenBits_ == 8 && !convertDepth_ && sf.biBitCount == 8) std::memcpy(inFmt_.Colors(), srcFmt_.Colors(), 1024);

    std::memset(out_.videoFormat, 0, sizeof out_.videoFormat);
    std::memcpy(out_.videoFormat, inFmt_.Header(), sizeof(BITMAPINFOHEADER));
    WORD type = CHUNK_TYPE_DB;
    if (compress_) {
        // Compressor choices count from 1, as 0 means none: choice 3 is entry 2 of the list.
        const DWORD handler = CompressorHandler(int16_t(o.compressorIndex - 1));
        if (!handler) return Fail(CAPERR_CODEC_RUN);
        // The handler goes into the record first, since the open call below is given nothing but
        // the record.
        out_.videoHeader.fccHandler = handler;
        const int16_t r = CompressorOpenForMovie(&out_, &compressor_);
        if (r != 1) return Fail(r);
        *outFmt_.Header() = BITMAPINFOHEADER{};
        // The compressor derives its output format from the picture format, and the begin message
        // must then be given the same pair.
        if (ICSendMessage(compressor_.handle, ICM_COMPRESS_GET_FORMAT, PtrToLParam(inFmt_.Header()),
                          PtrToLParam(outFmt_.Header())) != ICERR_OK)
            return Fail(CAPERR_CODEC_CONFLICT);
        std::memset(out_.videoFormat, 0, sizeof out_.videoFormat);
        // The format may carry extra codec data after the header. At least the header is copied
        // and at most the room in the record, and biSize is cut to match.
        std::memcpy(out_.videoFormat, outFmt_.Header(),
                    std::min<DWORD>(std::max<DWORD>(outFmt_.Header()->biSize, sizeof(BITMAPINFOHEADER)),
                                    MOVIE_VIDEO_FORMAT_BYTES));
        out_.Format().biSize = std::min<DWORD>(out_.Format().biSize, MOVIE_VIDEO_FORMAT_BYTES);
        if (ICSendMessage(compressor_.handle, ICM_COMPRESS_BEGIN, PtrToLParam(inFmt_.Header()),
                          PtrToLParam(outFmt_.Header())) != ICERR_OK)
            return Fail(CAPERR_COMPRESS);
        compressBegun_ = true;
        // The output format may differ in size from the picture, so the main header follows the
        // compressor.
        out_.mainHeader.dwWidth = DWORD(outFmt_.Header()->biWidth);
        out_.mainHeader.dwHeight = DWORD(std::abs(outFmt_.Header()->biHeight));
        type = CHUNK_TYPE_DC;
    }
    for (WORD i = 0; i < out_.videoIndexCount; ++i) {
        MovieIndexEntry& e = out_.videoIndex[i];
        e.chunkId = mmioFOURCC('0', '0', 0, 0) | DWORD(type) << 16;
        // Uncompressed frames do not depend on one another, so all of them are key frames.
        if (!compress_) e.flags |= AVIIF_KEYFRAME;
    }
    if (convertDepth_) {
        fgconv_ = LoadLibrary("FGCONV.DLL");
        // LoadLibrary returns values below 32 as error codes, not handles; clearing the field
        // keeps CleanUp from freeing one.
        if (WORD(fgconv_) >= 32)
            convert_ = reinterpret_cast<fgconv::FgConvertProc>(
                GetProcAddress(fgconv_, MAKEINTRESOURCE(fgconv::ORD_FGCONVERT)));
        else
            fgconv_ = HINSTANCE{};
        // Catches both a library that did not load and one without the wanted entry.
        if (!convert_) return Fail(CAPERR_CODEC_RUN);
    }
    return true;
}

bool SaveRun::PrepareAudio() noexcept
{
    const WAVEFORMATEX& from = src_->Audio();
    const WAVEFORMATEX& to = out_.Audio();
    // The result is handed to MovieSaveConvertAudio on every call; audio goes through that
    // function even when the formats agree.
    audioConvert_ = from.wFormatTag != to.wFormatTag || from.nChannels != to.nChannels ||
                    from.nSamplesPerSec != to.nSamplesPerSec || from.nBlockAlign != to.nBlockAlign;
    // Audio is stream 1 behind video and stream 0 when it stands alone, giving chunk ids 01wb or
    // 00wb.
    const WORD stream = out_.videoStreamCount ? 1 : 0;
    for (WORD i = 0; out_.audioIndex && i < out_.audioIndexCount; ++i)
        out_.audioIndex[i].chunkId = mmioFOURCC('0', char('0' + stream), 'w', 'b');
    return true;
}

bool SaveRun::Allocate() noexcept
{
    MovieRecord* src = src_;
    // The larger of the recorded maximum and the longest entry, because ChunkOf refuses a chunk
    // that does not fit its buffer.
    const DWORD largestVideo = src->videoStreamCount
                                   ? std::max(src->videoMaxChunk, LargestLength(src->videoIndex, src->videoIndexCount))
                                   : 0;
    auto alloc = [this](Buffer& b, DWORD n) { return b.Alloc(n) || Fail(CAPERR_NO_MEMORY); };
    if (out_.videoStreamCount) {
        // Room for a whole picture when frames are decoded, else for the longest source chunk,
        // which is then written from here.
        const DWORD frameBytes = decoding_ ? inFmt_.Header()->biSizeImage + 10 : largestVideo + 10;
        if (!alloc(frame_, frameBytes)) return false;
        if (convertDepth_ && !alloc(decode_, decFmt_.Header()->biSizeImage + 1074)) return false;
        if (decoding_ && !alloc(chunk_, largestVideo + 10)) return false;
        if (compress_) {
            const LRESULT size = ICSendMessage(compressor_.handle, ICM_COMPRESS_GET_SIZE,
                                               PtrToLParam(inFmt_.Header()), PtrToLParam(outFmt_.Header()));
            // A codec error comes back as a negative value, and a size near 2 GB would leave no
            // room for the bytes added below.
            if (size <= 0 || size > 0x7FFFFF00) return Fail(CAPERR_COMPRESS);
            if (!alloc(compressed_, DWORD(size) + 10)) return false;
            // Only compressors that build frames on earlier ones need a copy of the previous
            // picture.
            if (compressor_.temporal && !alloc(previous_, inFmt_.Header()->biSizeImage)) return false;
        }
    }
    if (out_.audioStreamCount) {
        if (!alloc(sourceAudio_, LargestLength(src->audioIndex, src->audioIndexCount) + 16384)) return false;
        if (!alloc(audioOut_, LargestLength(out_.audioIndex, out_.audioIndexCount) + 16)) return false;
        // The begin call needs both audio buffers in place. Once it succeeds, audioBegun_ makes
        // Finish or CleanUp send the matching end call.
        if (MovieSaveConvertAudio(src, sourceAudio_.p, &out_, audioOut_.p, SAVE_AUDIO_BEGIN, 0, audioConvert_) != 1)
            return Fail(CAPERR_NO_MEMORY);
        audioBegun_ = true;
    }
    return true;
}

// Brings a source chunk in: from memory where it lies there, else read into the chunk buffer.
const BYTE* ChunkOf(MovieRecord* src, WORD frame, Buffer& into) noexcept
{
    const MovieIndexEntry& e = src->videoIndex[frame];
    // The pointer returned here belongs to the movie and the buffer is left untouched, so callers
    // must use the result and not the buffer.
    if (e.flags & MOVIE_MARK_MEMORY) {
        if (!e.data) Cap().errorCode = CAPERR_CORRUPT_DATA;
        return e.data;
    }
    // Refuses a chunk longer than the buffer before anything is read, and reports the movie as
    // corrupt.
    if (e.length > into.size) {
        Cap().errorCode = CAPERR_CORRUPT_DATA;
        return nullptr;
    }
    BYTE* const buffers[1] = {into.p};
    const int16_t r = AviReadChunks(src, frame, 1, 0, buffers, nullptr);
    if (r != 1) {
        Cap().errorCode = r < 0 ? r : int16_t(CAPERR_READ_FILE);
        return nullptr;
    }
    return into.p;
}

// Leaves the picture of the wanted frame in decode_ or, without a change of depth, in frame_. With
// first 0 and wanted 7, a last decoded frame of 4 means that just 5, 6 and 7 are decoded; a last
// frame of 9 means starting over at 0.
bool SaveRun::DecodeFrames(WORD first, WORD wanted) noexcept
{
    MovieRecord* src = src_;
    // Decoding goes on from the frame decoded last when that lies on the way.
    WORD from = first;
    if (lastDecoded_ >= LONG(first) && lastDecoded_ < LONG(wanted)) from = WORD(lastDecoded_ + 1);
    BYTE* bits = convertDepth_ ? decode_.p : frame_.p;
    const DWORD image = decFmt_.Header()->biSizeImage;
    // The counter is wider than the frame numbers, so it can pass 65535 without wrapping to 0.
    for (DWORD k = from; k <= wanted && k < src->videoIndexCount; ++k) {
        const MovieIndexEntry& e = src->videoIndex[k];
        // An empty chunk repeats the picture before it, which is still in the buffer.
        if (!e.length) continue;
        const BYTE* data = ChunkOf(src, WORD(k), chunk_);
        if (!data) return false;
        if (flipRows_) {
            // With a stride of 8 and an image of 80 bytes there are 10 rows, and source row 0 goes
            // to row 9. A short chunk brings just its whole rows; the others keep the earlier
            // picture.
            const DWORD stride = ImageBytes(srcFmt_.Header()->biWidth, 1, srcFmt_.Header()->biBitCount);
            const DWORD rows = std::min(e.length, image) / std::max<DWORD>(stride, 1);
            const DWORD height = image / std::max<DWORD>(stride, 1);
            for (DWORD y = 0; y < rows; ++y)
                std::memcpy(bits + (height - 1 - y) * stride, data + y * stride, stride);
        } else if (rawSource_) {
            std::memcpy(bits, data, std::min(e.length, image));
        } else if (ownRle_) {
            srcFmt_.Header()->biSizeImage = e.length;
            if (RleDecode(srcFmt_.Header(), data, e.length, bits) != 1) return Fail(CAPERR_DECOMPRESS);
        } else {
            srcFmt_.Header()->biSizeImage = e.length;
            // The decompressor must be told when a frame builds on the picture already in the
            // output buffer.
            const DWORD flags = (e.flags & AVIIF_KEYFRAME) ? 0 : DWORD(ICDECOMPRESS_NOTKEYFRAME);
            if (ICDecompress(decompressor_, flags, srcFmt_.Header(), data, decFmt_.Header(), bits) != ICERR_OK)
                return Fail(CAPERR_DECOMPRESS);
        }
        lastDecoded_ = LONG(k);
    }
    // Set even when the wanted chunk was empty, since the buffer shows that frame's picture all
    // the same.
    lastDecoded_ = wanted;
    return true;
}

bool SaveRun::ConvertDepth(WORD slot) noexcept
{
    MovieIndexEntry& e = out_.videoIndex[slot];
    // The palette in force at this slot must be in the decoder's format first, because 8-bit
    // pixels mean nothing without their colours.
    if (decodeBits_ == 8) MovieApplyPalChange(&out_, slot, decFmt_.Info());
    const int16_t r = convert_(decode_.p, decFmt_.Header(), frame_.p, inFmt_.Header());
    if (r != fgconv::CONV_DONE) return Fail(r == fgconv::CONV_NO_MEMORY ? int16_t(CAPERR_NO_MEMORY) : int16_t(CAPERR_CODEC_CONFLICT));
    // The header was lent to the converter, and later steps take the frame's length from this
    // field, so it is worked out anew.
    inFmt_.Header()->biSizeImage = ImageBytes(inFmt_.Header()->biWidth, inFmt_.Header()->biHeight, chosenBits_);
    // Deeper pictures have no palette, so a mark copied from the source must go.
    if (chosenBits_ != 8) {
        e.flags &= ~DWORD(MOVIE_MARK_PALCHANGE);
        return true;
    }
    e.flags |= MOVIE_MARK_PALCHANGE;
    inFmt_.Header()->biClrUsed = 256;
    const BOOL first = firstPalette_;
    // The meaning of this argument depends on the call: for the first palette it is the number of
    // slots left, later the slot itself. With 100 slots, a first call at slot 2 passes 98 and a
    // later one at slot 5 passes 5.
    const WORD room = first ? WORD(out_.videoIndexCount - slot) : slot;
    if (MovieFindPalChanges(&out_, room, inFmt_.Info(), first, previousPalette_.Info()) != 1)
        return Fail(CAPERR_NO_MEMORY);
    firstPalette_ = false;
    return true;
}

// Used when the palette changes, because a running compression is bound to the format it began
// with. The flag is down between the end and the new begin, so CleanUp does not send a second end
// message if a step here fails.
bool SaveRun::RestartCompressor() noexcept
{
    const HIC hic = compressor_.handle;
    ICSendMessage(hic, ICM_COMPRESS_END, 0, 0);
    compressBegun_ = false;
    if (ICSendMessage(hic, ICM_COMPRESS_GET_FORMAT, PtrToLParam(inFmt_.Header()), PtrToLParam(outFmt_.Header())) !=
        ICERR_OK)
        return Fail(CAPERR_CODEC_CONFLICT);
    if (ICSendMessage(hic, ICM_COMPRESS_BEGIN, PtrToLParam(inFmt_.Header()), PtrToLParam(outFmt_.Header())) != ICERR_OK)
        return Fail(CAPERR_COMPRESS);
    compressBegun_ = true;
    return true;
}

// Compresses the picture in frame_ into compressed_ and gives back its length. The entry's flags
// decide on a key frame beforehand and are updated from the compressor's answer afterwards.
bool SaveRun::Compress(WORD slot, DWORD* length) noexcept
{
    MovieIndexEntry& e = out_.videoIndex[slot];
    bool madeKey = false;
    if ((e.flags & MOVIE_MARK_PALCHANGE) && (out_.videoHeader.dwFlags & AVISF_VIDEO_PALCHANGES)) {
        // After a change of depth the new colours are already in inFmt_, put there by
        // ConvertDepth.
        if (!convertDepth_) MovieApplyPalChange(&out_, slot, inFmt_.Info());
        if (!RestartCompressor()) return false;
        // A restarted compressor has no earlier picture in the new colours to build on, so the
        // frame becomes a key frame. Slots inside the lead, before the picture begins, are left as
        // they are.
        if (inFmt_.Header()->biBitCount == 8 && slot >= out_.mainHeader.dwInitialFrames) {
            e.flags |= AVIIF_KEYFRAME;
            madeKey = true;
        }
    }
    const bool key = (e.flags & AVIIF_KEYFRAME) != 0;
    const bool usePrevious = compressor_.temporal && !key && havePrevious_;
    DWORD ckid = 0, flags = e.flags;
    // Goes in as the room available and comes back as the compressed length.
    outFmt_.Header()->biSizeImage = compressed_.size - 10;
    if (ICCompress(compressor_.handle, key ? DWORD(ICCOMPRESS_KEYFRAME) : 0, outFmt_.Header(), compressed_.p, inFmt_.Header(),
                   frame_.p, &ckid, &flags, slot, inFmt_.Header()->biSizeImage, out_.videoHeader.dwQuality,
                   usePrevious ? inFmt_.Header() : nullptr, usePrevious ? previous_.p : nullptr) != ICERR_OK)
        return Fail(CAPERR_COMPRESS);
    *length = std::min<DWORD>(outFmt_.Header()->biSizeImage, compressed_.size - 10);
    // The compressor's flags replace the old ones, except for the program's own marks. A key frame
    // forced above is marked again in case the answer dropped it.
    e.flags = flags | (e.flags & MOVIE_MARKS);
    if (madeKey) e.flags |= MOVIE_MARK_PALCHANGE | AVIIF_KEYFRAME;
    // A chunk type chosen by the compressor fills the upper half of the id; the stream number in
    // the lower half stays.
    if (ckid) e.chunkId = (e.chunkId & 0xFFFF) | (ckid & 0xFFFF0000);
    if (compressor_.temporal) {
        // The picture is kept only when the next slot holds a delta frame. A key frame or an empty
        // slot next makes the copy useless, and havePrevious_ is cleared.
        const bool nextDelta = slot + 1u < out_.videoIndexCount &&
                               !(out_.videoIndex[slot + 1].flags & AVIIF_KEYFRAME) && out_.videoIndex[slot + 1].length;
        if (nextDelta) std::memcpy(previous_.p, frame_.p, std::min(previous_.size, inFmt_.Header()->biSizeImage));
        havePrevious_ = nextDelta;
    }
    return true;
}

// The video of one slot: what it writes (length 0 for none).
bool SaveRun::VideoOfSlot(WORD slot, DWORD* length, const BYTE** data) noexcept
{
    MovieIndexEntry& e = out_.videoIndex[slot];
    *length = 0;
    *data = frame_.p;
    // A slot without a reference succeeds with length 0.
    if (!(e.offset & SOURCE_REFERENCE)) return true;
    // Undoes the packing: 0x80030007 means decode from frame 3 and show frame 7.
    const WORD wanted = LOWORD(e.offset), first = WORD(HIWORD(e.offset) & 0x7FFF);
    if (wanted >= src_->videoIndexCount) return true;
    if (!decoding_) {
        // Copied unchanged: a repeated frame is the chunk read last.
        if (LONG(wanted) != lastRead_) {
            const MovieIndexEntry& s = src_->videoIndex[wanted];
            copiedLength_ = s.length;
            copied_ = frame_.p;
            // An empty source chunk is not fetched; copied_ then points at the frame buffer with
            // length 0.
            if (s.length && !(copied_ = ChunkOf(src_, wanted, frame_))) return false;
            lastRead_ = wanted;
        }
        *length = copiedLength_;
        *data = copied_ ? copied_ : frame_.p;
        return true;
    }
    // When a slot shows the frame decoded last, its picture is still in frame_, so decoding and
    // conversion are skipped; compression still runs.
    if (LONG(wanted) != lastDecoded_) {
        if (!DecodeFrames(first, wanted)) return false;
        if (convertDepth_ && !ConvertDepth(slot)) return false;
    } else {
        e.flags &= ~DWORD(MOVIE_MARK_PALCHANGE);   // the same picture brings no new colours
    }
    if (compress_) {
        if (!Compress(slot, length)) return false;
        *data = compressed_.p;
    } else {
        *length = inFmt_.Header()->biSizeImage;
    }
    return true;
}

// Makes the data of a slot first and writes it afterwards, with a chance to abort before each
// half.
bool SaveRun::ProcessSlots() noexcept
{
    ShellState& s = Cap();
    const bool interleaved = (out_.mainHeader.dwFlags & AVIF_ISINTERLEAVED) != 0;
    // Frames per rate measurement; the minimum of 1 covers a capture rate of 0.
    const WORD window = std::max<WORD>(src_->capture.frameRate, 1);
    for (WORD j = 0; j < slots_; ++j) {
        if (Aborted(2L * j)) return false;
        const bool hasVideo = out_.videoStreamCount && j < out_.videoIndexCount;
        const bool hasAudio = out_.audioStreamCount && j < out_.audioIndexCount && !audioAfterVideo_;
        DWORD videoLength = 0, audioLength = 0;
        const BYTE* video = AVI_NO_DATA;
        const BYTE* audio = AVI_NO_DATA;
        if (hasVideo && !VideoOfSlot(j, &videoLength, &video)) return false;
        if (hasAudio) {
            audio = audioOut_.p;
            if (const DWORD wanted = out_.audioIndex[j].length) {
                const LONG n = MovieSaveConvertAudio(src_, sourceAudio_.p, &out_, audioOut_.p, j, wanted, audioConvert_);
                if (n < 0) return Fail(s.errorCode ? s.errorCode : int16_t(CAPERR_NO_MEMORY));
                audioLength = DWORD(n);
                // Conversion may yield another length than planned, and the index has to show what
                // is written.
                out_.audioIndex[j].length = audioLength;
            }
        }
        if (Aborted(2L * j + 1)) return false;
        int16_t r = 1;
        // An interleaved slot goes out in one call, even when a half is empty. Otherwise video and
        // audio are separate writes, and empty audio is skipped.
        if (interleaved) {
            r = AviWriteGroup(&out_, -1, videoLength, video, audioLength, audio);
        } else {
            if (hasVideo) r = AviWriteGroup(&out_, j, videoLength, video, 0, AVI_NO_DATA);
            if (r == 1 && hasAudio && audioLength) r = AviWriteGroup(&out_, j, 0, AVI_NO_DATA, audioLength, audio);
        }
        if (r != 1) return Fail(r < 0 ? r : int16_t(CAPERR_DISK_WRITE));
        // The rate check stands before the test of rateArmed_ so that it runs for each slot of an
        // edited save, even after the question was answered.
        if (edited_ && MovieSaveCheckRate(&out_, window, j) && rateArmed_) {
            // The mouse capture taken in Run would keep the user from answering the box; it is
            // taken back after a Yes.
            ReleaseCapture();
            MessageBeep(0);
            const int16_t answer = CapMsgBox(s.frameWindow, CAP_STRING_DATA_RATE, nullptr);
            if (answer != IDYES) return Fail(CAPERR_USER_ABORT);
            rateArmed_ = false;
            if (s.frameWindow) SetCapture(s.frameWindow);
        }
    }
    return true;
}

// Writes all audio as the pieces of a single chunk, credited to the last entry that has data. With
// lengths 0, 400, 0 and 300 there are 2 pieces and the last is entry 3; if conversion keeps the
// lengths, entry 3 ends with 700 and entry 1 with 0. The count and the last entry go into each
// write, so they are found in a pass of their own.
bool SaveRun::WriteAudioAfterVideo() noexcept
{
    WORD pieces = 0, last = 0;
    for (WORD i = 0; i < out_.audioIndexCount; ++i)
        if (out_.audioIndex[i].length) {
            ++pieces;
            last = i;
        }
    if (!pieces) return true;
    // Progress goes on after the two steps taken per frame.
    const LONG base = 2L * out_.videoIndexCount;
    DWORD sum = 0;
    WORD piece = 0;
    for (WORD i = 0; i < out_.audioIndexCount; ++i) {
        MovieIndexEntry& e = out_.audioIndex[i];
        if (!e.length) continue;
        if (Aborted(base + i)) return false;
        const LONG n = MovieSaveConvertAudio(src_, sourceAudio_.p, &out_, audioOut_.p, i, e.length, audioConvert_);
        if (n < 0) return Fail(Cap().errorCode ? Cap().errorCode : int16_t(CAPERR_NO_MEMORY));
        const int16_t r = AviSaveWriteGroup(&out_, last, piece, WORD(pieces - 1), DWORD(n), audioOut_.p);
        if (r != 1) return Fail(r < 0 ? r : int16_t(CAPERR_DISK_WRITE));
        sum += DWORD(n);
        if (i != last) e.offset = e.length = 0;
        ++piece;
    }
    // Set after the loop, because the last entry's own length is still needed to convert its
    // piece.
    out_.audioIndex[last].length = sum;
    return true;
}

// The order is fixed: the audio has to be written and its lengths settled before the index goes
// out, and the header fields are filled in before AviPatchHeaders.
bool SaveRun::Finish() noexcept
{
    if (audioAfterVideo_ && !WriteAudioAfterVideo()) return false;
    if (audioBegun_) {
        MovieSaveConvertAudio(src_, sourceAudio_.p, &out_, audioOut_.p, SAVE_AUDIO_END, 0, audioConvert_);
        audioBegun_ = false;
    }
    if (Aborted(LONG(slots_) * 2 + 1)) return false;
    int16_t r = AviWriteIndex(&out_);
    if (r != 1) return Fail(r < 0 ? r : int16_t(CAPERR_DISK_WRITE));
    const DWORD video = out_.videoStreamCount ? LargestLength(out_.videoIndex, out_.videoIndexCount) : 0;
    const DWORD audio = out_.audioStreamCount ? LargestLength(out_.audioIndex, out_.audioIndexCount) : 0;
    out_.mainHeader.dwSuggestedBufferSize = video + audio;
    if (out_.videoStreamCount) {
        out_.videoHeader.dwSuggestedBufferSize = video;
        // The flag may have come over from an 8-bit source, or the compressor may have changed the
        // depth.
        if (out_.Format().biBitCount != 8) out_.videoHeader.dwFlags &= ~AVISF_VIDEO_PALCHANGES;
    }
    if (out_.audioStreamCount) out_.audioHeader.dwSuggestedBufferSize = audio;
    // Reached when no question was asked for or the user accepted the rate. The header then states
    // at least the largest rate measured, cut to 32 bits.
    if (edited_ && !rateArmed_)
        out_.mainHeader.dwMaxBytesPerSec = DWORD(std::max<uint64_t>(out_.mainHeader.dwMaxBytesPerSec,
                                                                    std::min<uint64_t>(SavePlan().windowLargest, 0xFFFFFFFF)));
    r = AviPatchHeaders(&out_);
    if (r != 1) return Fail(r < 0 ? r : int16_t(CAPERR_HEADER_UPDATE));
    return true;
}

// The finished temporary file takes the target's name: an old file there
// steps aside under a backup name and goes only once the new one is in place.
bool SaveRun::Replace() noexcept
{
    // Saving over the source itself: playback and the source handle must let go of the file, or it
    // could not be renamed.
    const bool self = src_->fileName[0] && SamePath(src_->fileName, target_);
    if (self) {
        if (Cap().mciOpen) MciClose();
        if (src_->fileHandle) {
            mmioClose(src_->fileHandle, 0);
            src_->fileHandle = HMMIO{};
            openedSource_ = false;
        }
    }
    // The names go to the file system upper-cased, in the OEM character set.
    char target[MOVIE_FILENAME_CHARS] = {}, temp[MOVIE_FILENAME_CHARS] = {}, backup[MOVIE_FILENAME_CHARS] = {};
    std::strncpy(target, target_, sizeof target - 1);
    AnsiUpper(target);
    AnsiToOem(target, target);
    std::strcpy(temp, temp_);
    AnsiToOem(temp, temp);
    std::strcpy(backup, temp);
    // Relies on the temporary name ending in a three-letter extension: ~~QPSAVE.TMP gives
    // ~~QPSAVE.BAK in the same directory.
    std::strcpy(backup + std::strlen(backup) - 3, "BAK");
    OFSTRUCT of{};
    const bool old = OpenFile(target_, &of, OF_EXIST) != HFILE_ERROR;
    bool ok = true;
    if (old) {
        // A backup left from before would make the rename fail, as DOS does not rename onto an
        // existing name.
        DeleteFile(backup);
        ok = dos_rename(target, backup) == 0;
    }
    bool keep = false;
    if (ok && dos_rename(temp, target) != 0) {
        // The old file goes back; the finished movie stays under its temporary name.
        if (old) dos_rename(backup, target);
        ok = false;
        keep = true;
    }
    if (ok && old) DeleteFile(backup);
    if (!ok) {
        // If the last rename failed, the new movie is complete and is kept for the user under the
        // name shown in the error box. If the old file could not step aside, the temporary file is
        // deleted.
        if (keep)
            std::strcpy(Engine().kept, temp_);
        else
            DeleteFile(temp_);
        temp_[0] = 0;
        // Playback was closed above for the rename; after a failure the movie is opened again and
        // put back in position.
        if (self && MciOpen(src_) == 1) MciSeek(src_);
        return Fail(CAPERR_DISK_WRITE);
    }
    temp_[0] = 0;
    return true;
}

// Works from whatever state the steps left: handles and begun flags say what is still open. The
// cache ends before the new movie is closed, and a codec gets its end message before its handle is
// closed.
void SaveRun::CleanUp() noexcept
{
    AviCacheEnd(&out_);
    if (audioBegun_) MovieSaveConvertAudio(src_, sourceAudio_.p, &out_, audioOut_.p, SAVE_AUDIO_END, 0, audioConvert_);
    audioBegun_ = false;
    for (Buffer* b : {&frame_, &decode_, &chunk_, &compressed_, &previous_, &sourceAudio_, &audioOut_}) b->Free();
    if (decompressor_) {
        if (decompressBegun_) ICSendMessage(decompressor_, ICM_DECOMPRESS_END, 0, 0);
        CodecClose(&decompressor_);
    }
    if (compressor_.handle) {
        if (compressBegun_) ICSendMessage(compressor_.handle, ICM_COMPRESS_END, 0, 0);
        CodecClose(&compressor_.handle);
    }
    if (fgconv_) FreeLibrary(fgconv_);
    fgconv_ = HINSTANCE{};
    MovieClose(&out_);
    // Closes just a handle that Prepare opened; one the caller had open stays open.
    if (openedSource_ && src_->fileHandle) {
        mmioClose(src_->fileHandle, 0);
        src_->fileHandle = HMMIO{};
    }
    openedSource_ = false;
}

int16_t SaveRun::Run() noexcept
{
    ShellState& s = Cap();
    CapCursorWait();
    if (s.frameWindow) SetCapture(s.frameWindow);
    // Rate figures and the kept name of an earlier save must not carry over into this one.
    SavePlan().windowSum = SavePlan().windowLargest = 0;
    Engine().kept[0] = 0;
    bool ok = Prepare() && ProcessSlots() && Finish();
    // Has to come before Replace and DeleteFile, since the temporary file is still open until the
    // new movie is closed.
    CleanUp();
    if (ok) {
        ok = Replace();
    } else if (temp_[0]) {
        DeleteFile(temp_);
    }
    if (ok) s.errorCode = 0;
    CapStatusProgressEnd(TRUE);
    CapCursorArrow();
    ReleaseCapture();
    return ok ? 1 : 0;
}

}  // namespace

// Returns 1 when the target holds the new movie, else 0 with the reason in the error code for
// MovieSaveShowError.
int16_t MovieSaveRun(LPCSTR target, MovieRecord* source) noexcept
{
    if (!target || !target[0] || !source) {
        Cap().errorCode = CAPERR_CREATE_FILE;
        return 0;
    }
    SaveRun run(target, source);
    return run.Run();
}

// The string is empty when nothing was kept. It points into the engine's own state and changes
// with the next save.
LPCSTR MovieSaveKeptFile() noexcept
{
    return Engine().kept;
}

void MovieSaveShowError(HWND owner) noexcept
{
    ShellState& s = Cap();
    // The user stopped the save, so there is nothing to explain; the code is cleared without a
    // box.
    if (s.errorCode == CAPERR_USER_ABORT) {
        s.errorCode = 0;
        return;
    }
    char text[CAP_MESSAGE_CHARS + CAP_DETAIL_CHARS + MOVIE_FILENAME_CHARS + 40] = {};
    char caption[64] = {};
    LoadString(s.instance, IDS_SAVE_FAILED, text, int16_t(CAP_MESSAGE_CHARS));
    size_t used = std::strlen(text);
    // Codes are negative, so the detail strings lie below the base: a code of -3 loads string
    // CAP_STRING_DETAIL_BASE - 3.
    if (s.errorCode != 0)
        LoadString(s.instance, int16_t(CAP_STRING_DETAIL_BASE + s.errorCode), text + used, int16_t(CAP_DETAIL_CHARS));
    used = std::strlen(text);
    if (Engine().kept[0])
        std::snprintf(text + used, sizeof text - used, " The new movie is kept as %s.", Engine().kept);
    LoadString(s.instance, CAP_CAPTION_STRING, caption, sizeof caption);
    CapMsgBoxRaw(owner, text, caption, MB_OK | MB_ICONEXCLAMATION);
    // Cleared once shown, so the same failure is not reported again.
    s.errorCode = 0;
}

}  // namespace filmgrab
