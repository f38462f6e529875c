// ICRLE.DRV, handler 'rle ': RLE8 frames (BI_RLE8) made from 8-bit frames and
// decoded to 8, 16 or 24 bits. The decoder reads no byte past the frame's
// length and writes no pixel outside the frame.
#include <cstring>
#include <vector>

#include "video_internal.h"

namespace {

// Packs 8-bit frames as Windows RLE8 and unpacks them again. Compression goes through Encode,
// which calls EncodeRow for each row and adds the row markers; decompression goes through
// DecompressFrame, which runs Decode either straight into the caller's buffer or into a temporary
// 8-bit frame that is then converted. Nothing but the id counter outlives a call, so there is no
// state to reset between sequences.
constexpr DWORD FCC_RLE = VideoFourCC('r', 'l', 'e', ' ');
DWORD nextId = 1;

// A header must name its true length in biSizeImage too, but that is tested when decoding, since a
// format query may leave it 0.
bool IsRle8(const BITMAPINFOHEADER* h) noexcept
{
    if (!h || h->biSize < sizeof(BITMAPINFOHEADER) || h->biCompression != BI_RLE8 || h->biBitCount != 8) return false;
    return h->biWidth >= 1 && h->biWidth <= 4096 && h->biHeight >= 1 && h->biHeight <= 4096;
}

// Bottom-up frames only, because RLE8 stores its rows from the bottom and Encode copies them in
// input order.
bool Is8(const BITMAPINFOHEADER* h) noexcept { return VideoIsRgbFormat(h) && h->biBitCount == 8 && h->biHeight > 0; }

// Upper bound for Encode. The costliest pixels are lone ones at 2 bytes each, and a row marker
// takes 2 more, so 8 spare bytes per row are ample. A 320 x 240 frame gives (640 + 8) * 240 + 2 =
// 155522.
size_t MaxEncoded(const BITMAPINFOHEADER& h) noexcept
{
    return (size_t(h.biWidth) * 2 + 8) * size_t(h.biHeight) + 2;
}

// Encodes one row: runs of equal bytes as (count, value), stretches of three
// or more differing bytes in absolute mode padded to a word.
BYTE* EncodeRow(const BYTE* row, long width, BYTE* out) noexcept
{
    // Each record written below has an even length, which keeps the output aligned to words. A run
    // longer than 255 is split: 300 equal bytes become (255, v) and (45, v).
    long x = 0;
    while (x < width) {
        long run = 1;
        while (x + run < width && run < 255 && row[x + run] == row[x]) ++run;
        if (run >= 2) {
            *out++ = BYTE(run);
            *out++ = row[x];
            x += run;
            continue;
        }
        // Stops before a pair of equal bytes so that the pair can become a run. For 1 2 3 4 4 the
        // stretch is three bytes long, giving 0 3 1 2 3 0 and then the run 2 4.
        long lit = 1;   // bytes up to the next run of two or more
        while (x + lit < width && lit < 255 && !(x + lit + 1 < width && row[x + lit] == row[x + lit + 1])) ++lit;
        // After a zero byte, 0, 1 and 2 are the codes for end of row, end of frame and jump, so
        // absolute mode cannot express fewer than three bytes. One or two bytes go out as runs of
        // length 1.
        if (lit < 3) {
            for (long k = 0; k < lit; ++k) {
                *out++ = 1;
                *out++ = row[x + k];
            }
        } else {
            *out++ = 0;
            *out++ = BYTE(lit);
            std::memcpy(out, row + x, size_t(lit));
            out += lit;
            // The pad byte is not counted in lit; Decode skips it by the same odd-length rule.
            if (lit & 1) *out++ = 0;
        }
        x += lit;
    }
    return out;
}

// The output needs MaxEncoded bytes; the return value is the number really written.
DWORD Encode(const BITMAPINFOHEADER& h, const BYTE* bits, BYTE* out) noexcept
{
    // Input rows are padded, so the step between rows can be larger than the width, while the
    // padding itself is not encoded.
    const size_t stride = VideoRowBytes(h.biWidth, 8);
    BYTE* p = out;
    // A row ends with 0 0, except the last, which ends with 0 1 to close the frame.
    for (long y = 0; y < h.biHeight; ++y) {
        p = EncodeRow(bits + size_t(y) * stride, h.biWidth, p);
        *p++ = 0;
        *p++ = BYTE(y + 1 == h.biHeight ? 1 : 0);
    }
    return DWORD(p - out);
}

// Decodes into an 8-bit frame of the same size: rows bottom-up, pixels the
// input does not reach keep what they were.
void Decode(const BITMAPINFOHEADER& h, const BYTE* in, size_t length, BYTE* frame) noexcept
{
    const long width = h.biWidth, height = h.biHeight;
    const size_t stride = VideoRowBytes(width, 8);
    long x = 0, y = 0;
    size_t i = 0;
    // Reads whole pairs, so a single byte left at the end is ignored. A missing end marker is no
    // error: decoding stops when the input or the rows run out.
    while (i + 1 < length && y < height) {
        const BYTE count = in[i], value = in[i + 1];
        i += 2;
        if (count > 0) {
            // Pixels past the right edge are dropped and x stays there until a row marker or a
            // jump.
            for (BYTE k = 0; k < count && x < width; ++k) frame[size_t(y) * stride + size_t(x++)] = value;
            continue;
        }
        switch (value) {
        case 0: x = 0; ++y; break;
        case 1: return;
        // A jump moves right by the first byte and up by the second, leaving the pixels between
        // untouched. It may land outside the frame, so writes test x, and the loop ends once y is
        // too large.
        case 2:
            if (i + 1 >= length) return;
            x += in[i];
            y += in[i + 1];
            i += 2;
            break;
        default: {
            const size_t n = value;
            // i is at most length at this point, so the subtraction cannot wrap.
            if (n > length - i) return;
            for (size_t k = 0; k < n; ++k)
                if (x < width && y < height) frame[size_t(y) * stride + size_t(x++)] = in[i + k];
            // If the final pad byte is missing, i ends one past length and the loop test stops
            // there.
            i += n + (n & 1);
            break;
        }
        }
    }
}

LRESULT DecompressFrame(const ICDECOMPRESS& d) noexcept
{
    const BITMAPINFOHEADER* in = d.lpbiInput;
    BITMAPINFOHEADER* out = d.lpbiOutput;
    if (!IsRle8(in) || !VideoIsRgbFormat(out) || !CodecSameSize(*in, *out) || !d.lpInput || !d.lpOutput)
        return ICERR_BADFORMAT;
    if (in->biSizeImage == 0) return ICERR_BADSIZE;   // the chunk's length bounds the decoder
    const BYTE* src = static_cast<const BYTE*>(d.lpInput);
    // Decoding in place lets pixels that the frame skips keep what the caller's buffer held
    // before. The indices are written as they are, without looking at the output's colour table.
    if (out->biBitCount == 8 && out->biHeight > 0) {
        Decode(*in, src, in->biSizeImage, static_cast<BYTE*>(d.lpOutput));
        return ICERR_OK;
    }
    // Through an 8-bit frame carrying the input's colour table.
    std::vector<BYTE> frame(VideoFrameBytes(*in) + sizeof(BITMAPINFOHEADER) + 1024);
    auto* fh = reinterpret_cast<BITMAPINFOHEADER*>(frame.data());
    CodecMakeFormat(*in, fh, BI_RGB, 8);
    // One zero-filled allocation holds the header, 1024 bytes of colours and then the pixels, so
    // on this path skipped pixels come out as index 0.
    BYTE* bits = frame.data() + sizeof(BITMAPINFOHEADER) + 1024;
    Decode(*in, src, in->biSizeImage, bits);
    return VideoConvertFrame(*fh, bits, *out, d.lpOutput) ? ICERR_OK : ICERR_BADFORMAT;
}

LRESULT CALLBACK DriverProc(DWORD, HDRVR, UINT msg, LPARAM p1, LPARAM p2) noexcept
{
    LRESULT r = 0;
    if (CodecCommonMessage(msg, &r) || CodecStatelessMessage(msg, p1, &r)) return r;
    const auto* in = LParamToPtr<const BITMAPINFOHEADER>(p1);
    auto* out = LParamToPtr<BITMAPINFOHEADER>(p2);
    switch (msg) {
    case DRV_OPEN: return CodecOpenIsVideo(p2) ? LRESULT(nextId++) : 0;
    case ICM_GETINFO: return CodecGetInfo(p1, p2, FCC_RLE, 0, "RLE", "Run Length Encoding");
    case ICM_COMPRESS_QUERY:
    case ICM_COMPRESS_BEGIN:
        return Is8(in) && (!out || (IsRle8(out) && CodecSameSize(*in, *out))) ? ICERR_OK : ICERR_BADFORMAT;
    case ICM_COMPRESS_GET_FORMAT:
        if (!Is8(in)) return ICERR_BADFORMAT;
        if (!out) return CodecFormatBytes(*in);
        CodecMakeFormat(*in, out, BI_RLE8, 8);
        // The worst case, for allocating the buffer; ICM_COMPRESS later puts the real size here.
        out->biSizeImage = DWORD(MaxEncoded(*in));
        return ICERR_OK;
    case ICM_COMPRESS_GET_SIZE: return Is8(in) ? LRESULT(MaxEncoded(*in)) : 0;
    case ICM_COMPRESS_END:
    case ICM_DECOMPRESS_END: return ICERR_OK;
    case ICM_COMPRESS: {
        const auto* c = LParamToPtr<const ICCOMPRESS>(p1);
        if (!c || !Is8(c->lpbiInput) || !c->lpbiOutput || !c->lpOutput || !c->lpInput) return ICERR_BADPARAM;
        // Just the size and the compression of the output header are set, so the caller must have
        // filled in the rest, for instance through ICM_COMPRESS_GET_FORMAT.
        c->lpbiOutput->biSizeImage =
            Encode(*c->lpbiInput, static_cast<const BYTE*>(c->lpInput), static_cast<BYTE*>(c->lpOutput));
        c->lpbiOutput->biCompression = BI_RLE8;
        if (c->lpdwFlags) *c->lpdwFlags = AVIIF_KEYFRAME;
        if (c->lpckid) *c->lpckid = VideoFourCC(0, 0, 'd', 'c');
        return ICERR_OK;
    }
    case ICM_DECOMPRESS_QUERY:
    case ICM_DECOMPRESS_BEGIN:
        return IsRle8(in) && (!out || (VideoIsRgbFormat(out) && CodecSameSize(*in, *out))) ? ICERR_OK
                                                                                           : ICERR_BADFORMAT;
    // Both questions have the same answer, as the natural output is already 8 bits with a colour
    // table.
    case ICM_DECOMPRESS_GET_FORMAT:
    case ICM_DECOMPRESS_GET_PALETTE:
        if (!IsRle8(in)) return ICERR_BADFORMAT;
        if (!out) return CodecFormatBytes(*in);
        CodecMakeFormat(*in, out, BI_RGB, 8);
        return ICERR_OK;
    case ICM_DECOMPRESS: {
        const auto* d = LParamToPtr<const ICDECOMPRESS>(p1);
        return d ? DecompressFrame(*d) : ICERR_BADPARAM;
    }
    default: return ICERR_UNSUPPORTED;
    }
}

const ModuleExport EXPORTS[] = {{"DriverProc", 1, ModuleExportProc(&DriverProc)}};

}  // namespace

const ModuleDesc ICRLE_MODULE{"ICRLE.DRV", "ICRLE", MODULE_LIBRARY, nullptr, nullptr, nullptr, EXPORTS, nullptr, 0};
