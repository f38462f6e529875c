// ICYUV.DRV, handler 'yuvu': 16-bit YUV 4:2:2 frames (Y0 U Y1 V per pixel
// pair, rows bottom-up padded to 4 bytes) made from and turned into RGB frames.
#include <algorithm>
#include <cstring>

#include "video_internal.h"

namespace {

// Converts between RGB frames and packed 4:2:2 YUV, in which two neighbouring pixels have their
// own brightness but share one U and one V. DriverProc checks the formats and then calls RgbToYuv
// or YuvToRgb, which walk the frame row by row in integer arithmetic. No call depends on an
// earlier one, so every compressed frame is reported as a key frame.
constexpr DWORD FCC_YUVU = VideoFourCC('y', 'u', 'v', 'u');
DWORD nextId = 1;

// The width must be even, because a pixel pair is the smallest unit of the format.
bool IsYuv(const BITMAPINFOHEADER* h) noexcept
{
    if (!h || h->biSize < sizeof(BITMAPINFOHEADER) || h->biCompression != BI_YUVU || h->biBitCount != 16) return false;
    return h->biWidth >= 2 && h->biWidth <= 4096 && (h->biWidth & 1) == 0 && h->biHeight >= 1 && h->biHeight <= 4096;
}

// An odd width is refused: RgbToYuv reads pixels x and x + 1 together and would run past the row.
// Top-down input is refused as well.
bool RgbIn(const BITMAPINFOHEADER* h) noexcept { return VideoIsRgbFormat(h) && h->biHeight > 0 && !(h->biWidth & 1); }

BYTE Clip(int v) noexcept { return BYTE(std::clamp(v, 0, 255)); }

// Uses the familiar BT.601 video-range weights scaled by 256, with 128 added to round before the
// shift. dst must hold the bytes that ICM_COMPRESS_GET_SIZE reports.
void RgbToYuv(const BITMAPINFOHEADER& in, const BYTE* src, BYTE* dst) noexcept
{
    const size_t inRow = VideoRowBytes(in.biWidth, in.biBitCount), outRow = VideoRowBytes(in.biWidth, 16);
    for (long y = 0; y < in.biHeight; ++y) {
        const BYTE* s = src + size_t(y) * inRow;
        BYTE* d = dst + size_t(y) * outRow;
        for (long x = 0; x < in.biWidth; x += 2) {
            BYTE a[3], b[3];
            VideoReadPixel(in, s, x, a);
            VideoReadPixel(in, s, x + 1, b);
            // Pixels are in blue, green, red order. Black gives 16, and white gives (220 * 255 +
            // 128) >> 8 = 219, plus 16 = 235.
            auto luma = [](const BYTE* p) { return ((66 * p[2] + 129 * p[1] + 25 * p[0] + 128) >> 8) + 16; };
            // The shared colour comes from the average of the two pixels, so a sharp colour edge
            // inside a pair is blurred while its brightness is kept.
            const int r = (a[2] + b[2]) / 2, g = (a[1] + b[1]) / 2, bl = (a[0] + b[0]) / 2;
            d[2 * x] = Clip(luma(a));
            // The three weights add up to 0, as do those for V below, so any grey gives exactly
            // 128.
            d[2 * x + 1] = Clip(((-38 * r - 74 * g + 112 * bl + 128) >> 8) + 128);
            d[2 * x + 2] = Clip(luma(b));
            d[2 * x + 3] = Clip(((112 * r - 94 * g - 18 * bl + 128) >> 8) + 128);
        }
    }
}

// The inverse conversion, into any RGB depth VideoWritePixel can write. Input rows are always
// bottom-up; a negative output height asks for top-down rows.
void YuvToRgb(const BITMAPINFOHEADER& in, const BYTE* src, const BITMAPINFOHEADER& out, BYTE* dst) noexcept
{
    const size_t inRow = VideoRowBytes(in.biWidth, 16), outRow = VideoRowBytes(out.biWidth, out.biBitCount);
    const long h = in.biHeight;
    const bool flip = out.biHeight < 0;
    for (long y = 0; y < h; ++y) {
        const BYTE* s = src + size_t(y) * inRow;
        // For a top-down output of 240 rows, input row 0, the bottom one, goes to row 239.
        BYTE* d = dst + size_t(flip ? h - 1 - y : y) * outRow;
        for (long x = 0; x < in.biWidth; ++x) {
            const int c = s[2 * x] - 16;
            // Both pixels of a pair find the same 4 bytes: for x = 5 the pair starts at byte 8,
            // with U at 9 and V at 11, while the pixel's own Y is at byte 10.
            const BYTE* pair = s + 4 * (x / 2);
            const int u = pair[1] - 128, v = pair[3] - 128;
            // Clipping is needed because valid bytes can lie outside the video range: with neutral
            // colour, Y = 235 gives 255, but Y = 255 gives (298 * 239 + 128) >> 8 = 278.
            const BYTE bgr[3] = {Clip((298 * c + 516 * u + 128) >> 8), Clip((298 * c - 100 * u - 208 * v + 128) >> 8),
                                 Clip((298 * c + 409 * v + 128) >> 8)};
            VideoWritePixel(out.biBitCount, d, x, bgr, nullptr);
        }
    }
}

LRESULT CALLBACK DriverProc(DWORD, HDRVR, UINT msg, LPARAM p1, LPARAM p2) noexcept
{
    LRESULT r = 0;
    if (CodecCommonMessage(msg, &r) || CodecStatelessMessage(msg, p1, &r)) return r;
    const auto* in = LParamToPtr<const BITMAPINFOHEADER>(p1);
    auto* out = LParamToPtr<BITMAPINFOHEADER>(p2);
    switch (msg) {
    case DRV_OPEN: return CodecOpenIsVideo(p2) ? LRESULT(nextId++) : 0;
    case ICM_GETINFO: return CodecGetInfo(p1, p2, FCC_YUVU, 0, "YUV", "YUV 4:2:2 (16 bit)");
    case ICM_COMPRESS_QUERY:
    case ICM_COMPRESS_BEGIN:
        return RgbIn(in) && (!out || (IsYuv(out) && CodecSameSize(*in, *out))) ? ICERR_OK : ICERR_BADFORMAT;
    case ICM_COMPRESS_GET_FORMAT:
        if (!RgbIn(in)) return ICERR_BADFORMAT;
        // The format has no colour table, so the header is all there is.
        if (!out) return sizeof(BITMAPINFOHEADER);
        CodecMakeFormat(*in, out, BI_YUVU, 16);
        return ICERR_OK;
    // The size depends on the dimensions alone: 320 x 240 takes 640 * 240 = 153600 bytes.
    case ICM_COMPRESS_GET_SIZE: return RgbIn(in) ? LRESULT(VideoRowBytes(in->biWidth, 16) * size_t(in->biHeight)) : 0;
    case ICM_COMPRESS_END:
    case ICM_DECOMPRESS_END: return ICERR_OK;
    case ICM_COMPRESS: {
        const auto* c = LParamToPtr<const ICCOMPRESS>(p1);
        if (!c || !RgbIn(c->lpbiInput) || !c->lpbiOutput || !c->lpOutput || !c->lpInput) return ICERR_BADPARAM;
        RgbToYuv(*c->lpbiInput, static_cast<const BYTE*>(c->lpInput), static_cast<BYTE*>(c->lpOutput));
        // Written after the pixels, so a refused call leaves the caller's output header alone.
        CodecMakeFormat(*c->lpbiInput, c->lpbiOutput, BI_YUVU, 16);
        if (c->lpdwFlags) *c->lpdwFlags = AVIIF_KEYFRAME;
        if (c->lpckid) *c->lpckid = VideoFourCC(0, 0, 'd', 'c');
        return ICERR_OK;
    }
    case ICM_DECOMPRESS_QUERY:
    case ICM_DECOMPRESS_BEGIN:
        return IsYuv(in) && (!out || (VideoIsRgbFormat(out) && CodecSameSize(*in, *out))) ? ICERR_OK
                                                                                          : ICERR_BADFORMAT;
    case ICM_DECOMPRESS_GET_FORMAT:
        if (!IsYuv(in)) return ICERR_BADFORMAT;
        if (!out) return sizeof(BITMAPINFOHEADER);
        // Suggests 24 bits, but ICM_DECOMPRESS accepts any RGB format of the same size.
        CodecMakeFormat(*in, out, BI_RGB, 24);
        return ICERR_OK;
    case ICM_DECOMPRESS_GET_PALETTE:
        if (!IsYuv(in)) return ICERR_BADFORMAT;
        // Unlike the format above, the palette answer needs room for 256 colours of 4 bytes.
        if (!out) return sizeof(BITMAPINFOHEADER) + 1024;
        CodecMakeFormat(*in, out, BI_RGB, 8);
        return ICERR_OK;
    case ICM_DECOMPRESS: {
        const auto* d = LParamToPtr<const ICDECOMPRESS>(p1);
        if (!d || !IsYuv(d->lpbiInput) || !VideoIsRgbFormat(d->lpbiOutput) ||
            !CodecSameSize(*d->lpbiInput, *d->lpbiOutput) || !d->lpInput || !d->lpOutput)
            return ICERR_BADFORMAT;
        YuvToRgb(*d->lpbiInput, static_cast<const BYTE*>(d->lpInput), *d->lpbiOutput, static_cast<BYTE*>(d->lpOutput));
        return ICERR_OK;
    }
    default: return ICERR_UNSUPPORTED;
    }
}

const ModuleExport EXPORTS[] = {{"DriverProc", 1, ModuleExportProc(&DriverProc)}};

}  // namespace

const ModuleDesc ICYUV_MODULE{"ICYUV.DRV", "ICYUV", MODULE_LIBRARY, nullptr, nullptr, nullptr, EXPORTS, nullptr, 0};
