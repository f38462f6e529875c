// ICDIB.DRV, handler 'dib ': uncompressed frames of 8, 16 and 24 bits in and
// out, converted between depths (deeper frames to 8 bits through a fixed cube).
#include <cstring>

#include "video_internal.h"

namespace {

// Passes RGB frames through a codec interface, with compression and decompression both ending in
// Convert, which checks the two formats and lets VideoConvertFrame do the work. No frame or
// setting is kept between calls, so frames may come in any order and the begin and end messages
// merely check formats or succeed.
constexpr DWORD FCC_DIB = VideoFourCC('d', 'i', 'b', ' ');
// An id serves as a non-zero sign of success; nothing is stored under it.
DWORD nextId = 1;

// A null output format passes, meaning the caller asks about the input alone.
bool OutputOk(const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out) noexcept
{
    return VideoIsRgbFormat(in) && (!out || (VideoIsRgbFormat(out) && CodecSameSize(*in, *out)));
}

LRESULT Palette(const BITMAPINFOHEADER* in, BITMAPINFOHEADER* out) noexcept
{
    if (!VideoIsRgbFormat(in)) return ICERR_BADFORMAT;
    // The header and 256 entries of 4 bytes: 40 + 1024 = 1064 bytes.
    if (!out) return sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD);
    CodecMakeFormat(*in, out, BI_RGB, 8);
    return ICERR_OK;
}

LRESULT Convert(const BITMAPINFOHEADER* in, const void* inData, BITMAPINFOHEADER* out, void* outData) noexcept
{
    // OutputOk accepts a missing output format, but a conversion needs one, hence the second test.
    if (!OutputOk(in, out) || !out) return ICERR_BADFORMAT;
    if (!VideoConvertFrame(*in, inData, *out, outData)) return ICERR_BADPARAM;
    return ICERR_OK;
}

LRESULT CALLBACK DriverProc(DWORD id, HDRVR, UINT msg, LPARAM p1, LPARAM p2) noexcept
{
    LRESULT r = 0;
    if (CodecCommonMessage(msg, &r) || CodecStatelessMessage(msg, p1, &r)) return r;
    const auto* in = LParamToPtr<const BITMAPINFOHEADER>(p1);
    auto* out = LParamToPtr<BITMAPINFOHEADER>(p2);
    switch (msg) {
    case DRV_OPEN: return CodecOpenIsVideo(p2) ? LRESULT(nextId++) : 0;
    case ICM_GETINFO: return CodecGetInfo(p1, p2, FCC_DIB, 0, "DIB", "Full Frames (Uncompressed)");
    case ICM_DECOMPRESS_QUERY:
    case ICM_COMPRESS_QUERY:
    case ICM_DECOMPRESS_BEGIN:
    case ICM_COMPRESS_BEGIN: return OutputOk(in, out) ? ICERR_OK : ICERR_BADFORMAT;
    case ICM_DECOMPRESS_END:
    case ICM_COMPRESS_END: return ICERR_OK;
    case ICM_DECOMPRESS_GET_FORMAT:
    case ICM_COMPRESS_GET_FORMAT:
        if (!VideoIsRgbFormat(in)) return ICERR_BADFORMAT;
        if (!out) return CodecFormatBytes(*in);
        CodecMakeFormat(*in, out, BI_RGB, in->biBitCount);
        return ICERR_OK;
    case ICM_DECOMPRESS_GET_PALETTE: return Palette(in, out);
    case ICM_COMPRESS_GET_SIZE:
        if (!VideoIsRgbFormat(in)) return 0;
        // The frame will be written in the output format, so that decides the size when a usable
        // one is given; otherwise the input's depth is assumed.
        return LRESULT(VideoFrameBytes(out && VideoIsRgbFormat(out) ? *out : *in));
    case ICM_DECOMPRESS: {
        const auto* d = LParamToPtr<const ICDECOMPRESS>(p1);
        if (!d) return ICERR_BADPARAM;
        return Convert(d->lpbiInput, d->lpInput, d->lpbiOutput, d->lpOutput);
    }
    case ICM_COMPRESS: {
        const auto* c = LParamToPtr<const ICCOMPRESS>(p1);
        if (!c) return ICERR_BADPARAM;
        const LRESULT result = Convert(c->lpbiInput, c->lpInput, c->lpbiOutput, c->lpOutput);
        if (result != ICERR_OK) return result;
        // lpbiOutput can be used without a test here, because Convert succeeds only when it is
        // set.
        c->lpbiOutput->biSizeImage = DWORD(VideoFrameBytes(*c->lpbiOutput));
        // Each frame is complete in itself, so each one is a key frame.
        if (c->lpdwFlags) *c->lpdwFlags = AVIIF_KEYFRAME;
        // 'db' is the AVI chunk type for uncompressed frames; the compressing codecs use 'dc'. The
        // first two bytes are left zero.
        if (c->lpckid) *c->lpckid = VideoFourCC(0, 0, 'd', 'b');
        return ICERR_OK;
    }
    default: return ICERR_UNSUPPORTED;
    }
    (void)id;
}

const ModuleExport EXPORTS[] = {{"DriverProc", 1, ModuleExportProc(&DriverProc)}};

}  // namespace

const ModuleDesc ICDIB_MODULE{"ICDIB.DRV", "ICDIB", MODULE_LIBRARY, nullptr, nullptr, nullptr, EXPORTS, nullptr, 0};
