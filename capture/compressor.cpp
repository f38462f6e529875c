// Video compressor access: the installed compressors by number, opening one
// for a movie with its codec state carried through 'strd', the depths a
// decompressor delivers and the outputs a compressor makes, names for the
// user, and one frame decoded to RGB (RLE8 frames by the program's own
// decoder, rle8.cpp).
#include <algorithm>
#include <cstring>

#include "capture.h"

namespace filmgrab {
namespace {

// Kept in lower case because handler codes are folded to lower case before they are compared.
constexpr DWORD FCC_RLE_LOWER = VideoFourCCLower(HANDLER_RLE);

// A format header followed by room for 256 colours.
struct FormatBlock {
    // Aligned to four bytes because the array is read through structures with 32-bit fields. The
    // colours take 256 times 4, or 1024 bytes.
    alignas(4) BYTE bytes[MOVIE_VIDEO_FORMAT_BYTES + 256 * sizeof(RGBQUAD)] = {};
    BITMAPINFOHEADER* Header() noexcept { return reinterpret_cast<BITMAPINFOHEADER*>(bytes); }
    // The position follows from biSize, so the header must be filled in first. In a fresh block
    // biSize is 0 and this would point at the header itself.
    RGBQUAD* Colors() noexcept { return reinterpret_cast<RGBQUAD*>(bytes + Header()->biSize); }
};

// Rows are padded to whole 32-bit units: 5 pixels of 24 bits are 120 bits, which take 4 units or
// 16 bytes. A negative width counts as zero, and the 64-bit product keeps large widths from
// overflowing.
DWORD RowBytes(LONG width, WORD bits) noexcept
{
    return DWORD((uint64_t(std::max<LONG>(width, 0)) * bits + 31) / 32 * 4);
}

DWORD ImageBytes(const BITMAPINFOHEADER& h) noexcept
{
    // The height is widened before its sign is changed, because the most negative 32-bit value has
    // no positive counterpart in 32 bits. A size too large for the result is held at its maximum.
    const uint64_t rows = h.biHeight < 0 ? uint64_t(-int64_t(h.biHeight)) : uint64_t(h.biHeight);
    return DWORD(std::min<uint64_t>(uint64_t(RowBytes(h.biWidth, h.biBitCount)) * rows, 0xFFFFFFFF));
}

// The movie's format with its colour table behind it, as compressors take it.
void MovieFormat(const MovieRecord* m, FormatBlock* out) noexcept
{
    const BITMAPINFOHEADER& f = m->Format();
    // The size stated in the movie is held between a plain header and the room in the record. The
    // value used is written back, so that Colors() points right behind the bytes copied.
    const DWORD size = std::clamp<DWORD>(f.biSize, sizeof(BITMAPINFOHEADER), MOVIE_VIDEO_FORMAT_BYTES);
    std::memcpy(out->bytes, m->videoFormat, size);
    out->Header()->biSize = size;
    if (f.biBitCount != 8 || !m->colorTable) return;
    GlobalLockGuard lock(m->colorTable);
    // At most 256 colours are copied. When the table is shorter, the remaining entries stay zero,
    // since callers pass a fresh block.
    if (lock.Get()) std::memcpy(out->Colors(), lock.Get(), std::min<DWORD>(GlobalSize(m->colorTable), 1024));
}

// An uncompressed format of the same picture at a depth (or YUV), with the
// source's colours when it has 8 bits. It is always bottom-up (a positive
// height): compressors refuse top-down input, and decompressors deliver
// bottom-up frames, so a top-down movie is offered what the save engine feeds.
void OutputFormat(FormatBlock& in, FormatBlock* out, WORD bits, DWORD compression) noexcept
{
    const BITMAPINFOHEADER& i = *in.Header();
    BITMAPINFOHEADER& o = *out->Header();
    o = i;
    if (o.biHeight < 0) o.biHeight = -o.biHeight;
    // The output has a plain header even when the source's is longer. This must be set before
    // Colors() is used on the block, or the table would land in the wrong place.
    o.biSize = sizeof(BITMAPINFOHEADER);
    o.biCompression = compression;
    o.biBitCount = bits;
    // Computed after the height and the depth are set, because ImageBytes reads both.
    o.biSizeImage = ImageBytes(o);
    o.biClrUsed = bits == 8 ? 256 : 0;
    o.biClrImportant = 0;
    // An 8-bit output from a source of another depth gets an all-black table. Writing it also
    // removes the colours of an earlier use of the same block.
    if (bits == 8) {
        if (i.biBitCount == 8)
            std::memcpy(out->Colors(), in.Colors(), 1024);
        else
            std::memset(out->Colors(), 0, 1024);
    }
}

// The info structure starts out zeroed, so a codec that gives no information is recorded as having
// neither quality nor temporal support. The record takes over the handle, and whoever holds the
// record closes it.
void FillRecord(HIC hic, CompressorHandleRecord* record) noexcept
{
    ICINFO info{};
    ICGetInfo(hic, &info, sizeof info);
    record->handle = hic;
    record->supportsQuality = (info.dwFlags & VIDCF_QUALITY) ? 1 : 0;
    record->temporalFlags = WORD(info.dwFlags & (VIDCF_TEMPORAL | VIDCF_FASTTEMPORALC));
    record->temporal = (info.dwFlags & VIDCF_TEMPORAL) ? 1 : 0;
}

LRESULT Send(HIC hic, UINT message, const void* p1, const void* p2) noexcept
{
    return ICSendMessage(hic, message, PtrToLParam(p1), PtrToLParam(p2));
}

}  // namespace

// The handle is cleared after closing, so a second call on the same variable does nothing.
void CodecClose(HIC* handle) noexcept
{
    if (!handle) return;
    if (*handle) ICClose(*handle);
    *handle = HIC{};
}

// Returns 0 when there is no compressor with that number, which CompressorOpen takes as a failure.
DWORD CompressorHandler(int16_t number) noexcept
{
    ICINFO info{};
    if (number < 0 || !ICInfo(ICTYPE_VIDEO, DWORD(number), &info)) return 0;
    return VideoFourCCLower(info.fccHandler);
}

int16_t CompressorFind(DWORD handler) noexcept
{
    const DWORD wanted = VideoFourCCLower(handler);
    ICINFO info{};
    // The search ends at the first number without an installed compressor. The test for n not
    // being negative stops it if the 16-bit counter wraps after 32767.
    for (int16_t n = 0; n >= 0 && ICInfo(ICTYPE_VIDEO, DWORD(n), &info); ++n)
        if (VideoFourCCLower(info.fccHandler) == wanted) return n;
    return -1;
}

int16_t CompressorOpen(int16_t number, CompressorHandleRecord* record) noexcept
{
    if (!record) return CAPERR_CODEC_RUN;
    *record = CompressorHandleRecord{};
    const DWORD handler = CompressorHandler(number);
    const HIC hic = handler ? ICOpen(ICTYPE_VIDEO, handler, ICMODE_COMPRESS) : HIC{};
    if (!hic) return CAPERR_CODEC_RUN;
    // From here the caller owns the open compressor and has to close it through the record. On the
    // failures above the record was already emptied and holds no handle.
    FillRecord(hic, record);
    return 1;
}

int16_t CompressorOpenForMovie(MovieRecord* m, CompressorHandleRecord* record) noexcept
{
    if (!m || !record) return CAPERR_CODEC_RUN;
    *record = CompressorHandleRecord{};
    if (!m->videoStreamCount) return CAPERR_NO_VIDEO;
    FormatBlock in;
    MovieFormat(m, &in);
    // No output format is given, so any compressor that accepts the movie's format will do, with
    // the movie's own handler as the first choice.
    const HIC hic = ICLocate(ICTYPE_VIDEO, m->videoHeader.fccHandler, in.Header(), nullptr, ICMODE_COMPRESS);
    if (!hic) return CAPERR_CODEC_RUN;
    FillRecord(hic, record);
    // The compressor's state becomes the stream's codec data.
    const LRESULT size = ICSendMessage(hic, ICM_GETSTATE, 0, 0);
    // The old codec data goes in any case, even if the new compressor has no state of its own,
    // because it belongs to whichever codec was used before.
    if (m->videoExtra) GlobalFree(m->videoExtra);
    m->videoExtra = HGLOBAL{};
    m->videoExtraSize = 0;
    // A call without a buffer returned only the size. A size of zero, an error or more than 65536
    // bytes leaves the movie without codec data, and opening still succeeds.
    if (size > 0 && size <= 0x10000) {
        const HGLOBAL state = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, DWORD(size));
        if (!state) {
            // The compressor is already in the record, so it is closed here; the caller gets an
            // error and an empty handle.
            CodecClose(&record->handle);
            Cap().errorCode = CAPERR_NO_MEMORY;
            return CAPERR_NO_MEMORY;
        }
        {
            GlobalLockGuard lock(state);
            ICSendMessage(hic, ICM_GETSTATE, PtrToLParam(lock.Get()), size);
        }
        m->videoExtra = state;
        m->videoExtraSize = DWORD(size);
    }
    return 1;
}

int16_t DecompressorOpenForMovie(MovieRecord* m, HIC* handle) noexcept
{
    if (!m || !handle) return CAPERR_CODEC_RUN;
    *handle = HIC{};
    if (!m->videoStreamCount) return CAPERR_NO_VIDEO;
    FormatBlock in;
    MovieFormat(m, &in);
    const HIC hic =
        ICLocate(ICTYPE_VIDEO, m->videoHeader.fccHandler, in.Header(), nullptr, ICMODE_DECOMPRESS);
    if (!hic) return CAPERR_CODEC_RUN;
    ICINFO info{};
    // The codec found may not be the one the movie names, since ICLocate also tries others. The
    // movie's handler is changed to the one that was really opened.
    if (ICGetInfo(hic, &info, sizeof info) > 0) m->videoHeader.fccHandler = VideoFourCCLower(info.fccHandler);
    // The stored state is passed on only if its memory block is at least as long as the size
    // recorded for it, so the codec is not given a length beyond the block.
    if (m->videoExtra && m->videoExtraSize && GlobalSize(m->videoExtra) >= m->videoExtraSize) {
        GlobalLockGuard lock(m->videoExtra);
        ICSendMessage(hic, ICM_SETSTATE, PtrToLParam(lock.Get()), LPARAM(m->videoExtraSize));
    }
    *handle = hic;
    return 1;
}

int16_t DecompressorAvailable(const MovieRecord* m) noexcept
{
    if (!m || !m->videoStreamCount) return 1;
    const DWORD compression = m->Format().biCompression;
    // Uncompressed and RLE8 pictures need no installed codec. A movie without video passes as
    // well, in the test above.
    if (compression == BI_RGB || compression == BI_RLE8) return 1;
    // The player draws through any decompressor that takes the format, so
    // the check asks the same of every installed one.
    FormatBlock in;
    MovieFormat(m, &in);
    HIC hic = ICLocate(ICTYPE_VIDEO, m->videoHeader.fccHandler, in.Header(), nullptr, ICMODE_DECOMPRESS);
    if (!hic) {
        Cap().errorCode = CAPERR_CODEC_NOT_FOUND;
        return CAPERR_CODEC_NOT_FOUND;
    }
    // Finding the codec was the whole test, so it is closed again at once.
    CodecClose(&hic);
    return 1;
}

WORD DecompressorFormats(MovieRecord* m) noexcept
{
    HIC hic{};
    if (DecompressorOpenForMovie(m, &hic) != 1) return 0;
    FormatBlock in, out;
    MovieFormat(m, &in);
    WORD bits = 0;
    const WORD DEPTHS[3] = {8, 16, 24};
    for (int k = 0; k < 3; ++k) {
        OutputFormat(in, &out, DEPTHS[k], BI_RGB);
        // Depth number k sets bit k: a decompressor that delivers 8 and 24 bits gives 1 plus 4, or
        // 5. These bits share the word with the SOURCE_FORMAT values, so the order of DEPTHS must
        // match them.
        if (Send(hic, ICM_DECOMPRESS_QUERY, in.Header(), out.Header()) == ICERR_OK) bits |= WORD(1 << k);
    }
    if (in.Header()->biCompression == BI_YUVU) {
        // A movie already in this format is both available and preferred as YUV, so the codec is
        // not asked. The preferred format is kept in the same word, shifted up by
        // SOURCE_FORMAT_PREFERRED_SHIFT.
        bits |= SOURCE_FORMAT_YUV | SOURCE_FORMAT_YUV << SOURCE_FORMAT_PREFERRED_SHIFT;
    } else {
        OutputFormat(in, &out, 16, BI_YUVU);
        if (Send(hic, ICM_DECOMPRESS_QUERY, in.Header(), out.Header()) == ICERR_OK) bits |= SOURCE_FORMAT_YUV;
        // The decompressor's own output is the preferred one.
        out = FormatBlock{};
        if (Send(hic, ICM_DECOMPRESS_GET_FORMAT, in.Header(), out.Header()) == ICERR_OK &&
            out.Header()->biCompression == BI_RGB) {
            switch (out.Header()->biBitCount) {
                case 8:
                    bits |= SOURCE_FORMAT_RGB8 << SOURCE_FORMAT_PREFERRED_SHIFT;
                    break;
                case 16:
                    bits |= SOURCE_FORMAT_RGB16 << SOURCE_FORMAT_PREFERRED_SHIFT;
                    break;
                case 24:
                    bits |= SOURCE_FORMAT_RGB24 << SOURCE_FORMAT_PREFERRED_SHIFT;
                    break;
                default:
                    break;
            }
        }
    }
    CodecClose(&hic);
    return bits;
}

WORD CompressorOutputFormats(const MovieRecord* m, const CompressorHandleRecord* record, WORD inputBits,
                             BYTE* table) noexcept
{
    BYTE outputs[OUTPUT_TABLE_BYTES] = {};
    WORD bits = 0;
    if (!m || !record || !record->handle || !m->videoStreamCount) return 0;
    const HIC hic = record->handle;
    FormatBlock source, in, out;
    MovieFormat(m, &source);
    auto preferred = [inputBits](WORD bit) {
        return (inputBits & (bit << SOURCE_FORMAT_PREFERRED_SHIFT)) != 0;
    };
    DWORD yuvOutput = 0;
    bool yuvKnown = false;
    // YUV input is tried first, because the compression it yields is needed below to tell a 16-bit
    // YUV output from a 16-bit RGB one.
    if (inputBits & SOURCE_FORMAT_YUV) {
        OutputFormat(source, &in, 16, BI_YUVU);
        out = FormatBlock{};
        if (Send(hic, ICM_COMPRESS_GET_FORMAT, in.Header(), out.Header()) == ICERR_OK) {
            yuvOutput = out.Header()->biCompression;
            yuvKnown = true;
            bits |= SOURCE_FORMAT_YUV;
            if (preferred(SOURCE_FORMAT_YUV)) bits |= SOURCE_FORMAT_YUV << SOURCE_FORMAT_PREFERRED_SHIFT;
            outputs[OUTPUT_YUV] |= SOURCE_FORMAT_YUV;
        }
    }
    const WORD DEPTHS[3] = {8, 16, 24};
    for (int k = 0; k < 3; ++k) {
        const WORD inputBit = WORD(1 << k);
        if (!(inputBits & inputBit)) continue;
        OutputFormat(source, &in, DEPTHS[k], BI_RGB);
        out = FormatBlock{};
        // The compressor fills in the format it would make from this input. One that refuses the
        // input adds nothing to the result.
        if (Send(hic, ICM_COMPRESS_GET_FORMAT, in.Header(), out.Header()) != ICERR_OK) continue;
        WORD outputBit = 0;
        int16_t slot = -1;
        switch (out.Header()->biBitCount) {
            case 8:
                outputBit = SOURCE_FORMAT_RGB8, slot = OUTPUT_RGB8;
                break;
            case 16:
                // Both kinds have 16 bits, so the compression decides: the same code as the output
                // from YUV input counts as YUV, anything else as RGB16.
                if (yuvKnown && out.Header()->biCompression == yuvOutput)
                    outputBit = SOURCE_FORMAT_YUV, slot = OUTPUT_YUV;
                else
                    outputBit = SOURCE_FORMAT_RGB16, slot = OUTPUT_RGB16;
                break;
            case 24:
                outputBit = SOURCE_FORMAT_RGB24, slot = OUTPUT_RGB24;
                break;
            default:
                // Goes on to the next depth, so the table below is never indexed with the starting
                // value of -1.
                continue;
        }
        bits |= outputBit;
        if (preferred(inputBit)) bits |= WORD(outputBit << SOURCE_FORMAT_PREFERRED_SHIFT);
        // Each output slot collects the inputs that lead to it. If 8-bit and 24-bit input both
        // give a 24-bit output, the RGB24 slot holds 1 plus 4, or 5.
        outputs[slot] |= BYTE(inputBit);
    }
    // The table is optional and is written only at the end; the early return for bad arguments
    // leaves it untouched. It must have room for OUTPUT_TABLE_BYTES.
    if (table) std::memcpy(table, outputs, sizeof outputs);
    return bits;
}

int16_t CompressorName(LPSTR buffer, DWORD handler) noexcept
{
    if (!buffer) return CAPERR_CODEC_NOT_FOUND;
    buffer[0] = 0;
    // The program's own RLE name comes from its string table, and no codec is opened for it. The
    // buffer must hold COMPRESSOR_NAME_CHARS characters in either case.
    if (VideoFourCCLower(handler) == FCC_RLE_LOWER) {
        LoadString(Cap().instance, CAP_STRING_RLE_NAME, buffer, int16_t(COMPRESSOR_NAME_CHARS));
        return 1;
    }
    const HIC hic = ICOpen(ICTYPE_VIDEO, handler, ICMODE_QUERY);
    if (!hic) return CAPERR_CODEC_NOT_FOUND;
    ICINFO info{};
    ICGetInfo(hic, &info, sizeof info);
    ICClose(hic);
    // The description is measured within its array, so a missing terminator does no harm, and it
    // is cut where needed to leave room for the closing zero.
    const size_t n = strnlen(info.szDescription, sizeof info.szDescription);
    const size_t kept = std::min(n, COMPRESSOR_NAME_CHARS - 1);
    std::memcpy(buffer, info.szDescription, kept);
    buffer[kept] = 0;
    return 1;
}

int16_t FrameDecodeToRgb(const BITMAPINFOHEADER* format, const BYTE* data, BYTE* bits) noexcept
{
    if (!format || !data || !bits) return CAPERR_CODEC_CONFLICT;
    if (format->biCompression == BI_RLE8) return RleDecode(format, data, format->biSizeImage, bits);
    FormatBlock out;
    BITMAPINFOHEADER& o = *out.Header();
    o = *format;
    o.biSize = sizeof(BITMAPINFOHEADER);
    o.biCompression = BI_RGB;
    o.biSizeImage = 0;
    // For up to 8 bits the caller's header must be followed directly by its colours. A count of 0
    // means 256, and a larger count is cut to 256, the room in the block.
    if (o.biBitCount <= 8) {
        const DWORD colors = std::min<DWORD>(format->biClrUsed ? format->biClrUsed : 256, 256);
        std::memcpy(out.Colors(), reinterpret_cast<const BYTE*>(format) + format->biSize,
                    colors * sizeof(RGBQUAD));
    }
    // With no handler named, any installed decompressor that can turn this format into RGB of the
    // same size and depth is taken.
    HIC hic = ICLocate(ICTYPE_VIDEO, 0, format, &o, ICMODE_DECOMPRESS);
    if (!hic) return CAPERR_CODEC_CONFLICT;
    int16_t result = 1;
    if (Send(hic, ICM_DECOMPRESS_BEGIN, format, &o) != ICERR_OK) {
        result = CAPERR_CODEC_CONFLICT;
    } else {
        if (ICDecompress(hic, 0, format, data, &o, bits) != DWORD(ICERR_OK)) result = CAPERR_DECOMPRESS;
        // Sent only when the begin message was accepted, and also after a failed frame, so that
        // the two stay paired. The codec itself is closed in every case.
        ICSendMessage(hic, ICM_DECOMPRESS_END, 0, 0);
    }
    CodecClose(&hic);
    return result;
}

int16_t DecompressorForFormat(const BITMAPINFOHEADER* format, BITMAPINFOHEADER* result,
                              CompressorHandleRecord* record) noexcept
{
    if (!format || !result || !record) return CAPERR_CODEC_NOT_FOUND;
    *record = CompressorHandleRecord{};
    HIC hic = ICLocate(ICTYPE_VIDEO, 0, format, nullptr, ICMODE_DECOMPRESS);
    if (!hic) return CAPERR_CODEC_NOT_FOUND;
    *result = *format;
    result->biSize = sizeof(BITMAPINFOHEADER);
    result->biCompression = BI_RGB;
    result->biSizeImage = 0;
    if (result->biBitCount <= 8) {
        // The result must have room behind its header for these colours, up to 1024 bytes, since
        // they are written past the end of the structure.
        const DWORD colors = std::min<DWORD>(format->biClrUsed ? format->biClrUsed : 256, 256);
        std::memcpy(reinterpret_cast<BYTE*>(result) + sizeof(BITMAPINFOHEADER),
                    reinterpret_cast<const BYTE*>(format) + format->biSize, colors * sizeof(RGBQUAD));
    }
    // The plain RGB format is offered first. If the codec refuses it, the codec is asked to write
    // a format of its own choice into the result, and only when that fails too is the call given
    // up.
    if (Send(hic, ICM_DECOMPRESS_QUERY, format, result) != ICERR_OK &&
        Send(hic, ICM_DECOMPRESS_GET_FORMAT, format, result) != ICERR_OK) {
        CodecClose(&hic);
        return CAPERR_CODEC_CONFLICT;
    }
    const uint64_t rows =
        result->biHeight < 0 ? uint64_t(-int64_t(result->biHeight)) : uint64_t(result->biHeight);
    // Worked out after the exchange with the codec, which may have put another size or depth into
    // the result.
    result->biSizeImage = DWORD(std::min<uint64_t>(
        uint64_t(std::max<LONG>(result->biWidth, 0)) * rows * result->biBitCount / 8, 0xFFFFFFFF));
    // The codec stays open for the caller, who closes it through the record.
    FillRecord(hic, record);
    return 1;
}

}  // namespace filmgrab
