// The frame sender: one frame of a FrameView into the image editor as a new
// untitled image through the helper-program protocol, and the widening of
// 5-5-5 frames to 24 bits that the sender and the clipboard copy share.
#include <algorithm>
#include <cstring>

#include "capture.h"
#include "editor/document/document.h"
#include "plugins/common/common.h"

namespace filmgrab {
namespace {

using namespace plugcommon;

DWORD PaddedRow(uint64_t width, WORD bits) noexcept
{
    return DWORD((width * bits + 31) / 32 * 4);
}

bool SixteenBit(const FrameView& v) noexcept
{
    return v.frameDepth == 15 || v.frameDepth == 16 || v.header.biBitCount == 16;
}

// Dots per inch of the frame; the editor screen's when the header has none.
int16_t FrameResolution(HWND editor, LONG pelsPerMeter) noexcept
{
    const int64_t dpi = pelsPerMeter > 0 ? int64_t(pelsPerMeter) * 254 / 10000 : 0;
    if (dpi >= 1 && dpi <= 32767) return int16_t(dpi);
    const HDC dc = GetDC(editor);
    const int16_t logPixels = dc ? GetDeviceCaps(dc, LOGPIXELSX) : int16_t(0);
    if (dc) ReleaseDC(editor, dc);
    return logPixels;
}

// B, G, R of every 5-5-5 word in the low three bytes.
const uint32_t* Wide555() noexcept
{
    static const auto table = [] {
        static uint32_t t[32768];
        for (uint32_t w = 0; w < 32768; ++w)
            t[w] = ((w << 3) & 0xF8) | ((w << 6) & 0xF800) | ((w << 9) & 0xF80000);
        return t;
    }();
    return table;
}

}  // namespace

HGLOBAL CapXferRgb555To24(FrameView* view) noexcept
{
    if (!view || !view->frameBits) return HGLOBAL{};
    const LONG width = view->header.biWidth;
    const LONG height = view->header.biHeight < 0 ? -view->header.biHeight : view->header.biHeight;
    if (width <= 0 || height <= 0) return HGLOBAL{};
    const DWORD outRow = PaddedRow(uint64_t(width), 24), inRow = PaddedRow(uint64_t(width), 16);
    const uint64_t bytes = uint64_t(outRow) * uint64_t(height);
    if (bytes > 0x7FFFFFFF) return HGLOBAL{};
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, DWORD(bytes));
    BYTE* out = block ? static_cast<BYTE*>(GlobalLock(block)) : nullptr;
    if (!out) {
        if (block) GlobalFree(block);
        return HGLOBAL{};
    }
    const BYTE* in = view->frameBits;
    // Rows are widened in a small buffer that stays in the cache and then
    // copied out whole, which keeps the stores into the new block fast.
    const DWORD pad = outRow - DWORD(width) * 3;
    BYTE staged[4096 + 16];
    for (LONG y = 0; y < height; ++y) {
        const BYTE* s = in + size_t(y) * inRow;
        BYTE* d = out + size_t(y) * outRow;
        for (LONG x0 = 0; x0 < width; x0 += 1024) {
            const LONG n = std::min<LONG>(1024, width - x0);
            LONG x = 0;
            // Each pixel is stored as four bytes whose last one the next
            // pixel overwrites; the last three pixels get their bytes alone.
            const uint32_t* table = Wide555();
            for (; x + 3 < n; ++x) {
                uint16_t w;
                std::memcpy(&w, s + 2 * (x0 + x), 2);
                std::memcpy(staged + 3 * x, &table[w & 0x7FFF], 4);
            }
            for (; x < n; ++x) {
                const unsigned w = unsigned(s[2 * (x0 + x)]) | unsigned(s[2 * (x0 + x) + 1]) << 8;
                staged[3 * x] = BYTE((w << 3) & 0xF8);
                staged[3 * x + 1] = BYTE((w >> 2) & 0xF8);
                staged[3 * x + 2] = BYTE((w >> 7) & 0xF8);
            }
            std::memcpy(d + 3 * size_t(x0), staged, size_t(n) * 3);
        }
        std::memset(d + size_t(width) * 3, 0, pad);
    }
    view->frameBits = out;   // the block stays locked while the record points into it
    return block;
}

int16_t CapXferSendFrame(HWND editor, FrameView* view, const BYTE* step) noexcept
{
    if (!view || !view->frameBits) return 0;
    BITMAPINFOHEADER& h = view->header;
    // The header is put back exactly as it was, whatever the frame's size.
    const WORD savedBits = h.biBitCount;
    const DWORD savedSize = h.biSizeImage;
    BYTE* const savedFrame = view->frameBits;
    HGLOBAL converted{};
    const auto restore = [&] {
        if (!converted) return;
        h.biBitCount = savedBits;
        h.biSizeImage = savedSize;
        view->frameBits = savedFrame;
        GlobalUnlock(converted);
        GlobalFree(converted);
        converted = HGLOBAL{};
    };
    if (SixteenBit(*view)) {
        converted = CapXferRgb555To24(view);
        if (!converted) {
            view->frameBits = savedFrame;
            return 0;
        }
        h.biBitCount = 24;
        h.biSizeImage = PaddedRow(uint64_t(h.biWidth), 24) * DWORD(h.biHeight < 0 ? -h.biHeight : h.biHeight);
    }
    const WORD bits = h.biBitCount;
    const int16_t width = int16_t(h.biWidth);
    const int16_t height = int16_t(h.biHeight < 0 ? -h.biHeight : h.biHeight);
    if ((bits != 8 && bits != 24) || width <= 0 || height <= 0) {
        restore();
        return 1;
    }
    int16_t image = HostReqCreateImage(editor, int16_t(bits), width, height);
    if (image < 0 || image == 0) {
        restore();
        return 1;
    }
    const WORD cursor = HostReqRowsBegin(editor, image, 0);
    if (!cursor) {
        HostReqDiscardImage(editor, image);
        restore();
        return 1;
    }
    BYTE** table = HostReqRowTable(editor, image, cursor);
    // Stored rows run bottom-up, or top-down when the height is negative.
    const bool topDown = h.biHeight < 0;
    const std::ptrdiff_t stride = std::ptrdiff_t(PaddedRow(uint64_t(width), bits)) * (topDown ? -1 : 1);
    const BYTE* row = view->frameBits + (topDown ? -stride * (height - 1) : 0);
    for (int16_t i = int16_t(height - 1); i >= 0; --i, row += stride) {
        if (HostReqProgressStep(editor, WORD(height - i))) {
            HostReqRowsEnd(editor, cursor);
            HostReqDiscardImage(editor, image);
            restore();
            return -1;
        }
        BYTE* target = table ? table[i] : HostReqRowAt(editor, cursor, i);
        if (!target) break;
        if (bits == 8) {
            std::memcpy(target, row, size_t(width));
        } else {
            for (int16_t x = 0; x < width; ++x) {
                target[3 * x] = row[3 * x + 2];
                target[3 * x + 1] = row[3 * x + 1];
                target[3 * x + 2] = row[3 * x];
            }
        }
    }
    HostReqRowsEnd(editor, cursor);
    const int16_t resolution = FrameResolution(editor, h.biXPelsPerMeter);
    if (step) {
        image = HostReqPostProcess(editor, image, step);
        if (!image) {
            restore();
            return 1;
        }
    }
    HPALETTE palette{};
    bool made = false;
    if (bits == 8) {
        if (view->palette) palette = CreatePalette(view->palette);
        made = bool(palette);
        if (!made) palette = HPALETTE(GetStockObject(DEFAULT_PALETTE).value);
    }
    const WORD type = bits == 24 ? WORD(fotrel::IMAGE_RGB) : WORD(fotrel::IMAGE_INDEXED);
    const PlugProgram before = PlugGetProgram();
    PlugSetProgram(PlugProgram::FilmGrab);
    HostReqFinishImage(editor, image, resolution, MAKELONG(WORD(palette), type));
    PlugSetProgram(before);
    if (made) DeleteObject(palette);
    restore();
    return 1;
}

}  // namespace filmgrab
