// Packed DIBs from outside (files, the clipboard, other tasks): the header
// check and the transfers and conversions that read them.
#include <algorithm>
#include <cstring>
#include <vector>

#include "gdi/gdi.h"
#include "kernel/task_hooks.h"
#include "screen/screen.h"

namespace {

struct Layout {
    size_t bitsAt = 0, total = 0;  // 0: not a header the check could accept
};

// Where a packed DIB's bits start and how many bytes it needs. The
// transfers read the bits the header describes, as on Windows, so an input
// shorter than that is not a DIB at all.
Layout LayoutOf(const BYTE* data, size_t size, UINT usage)
{
    Layout l;
    DWORD headerSize;
    std::memcpy(&headerSize, data, 4);
    int64_t w, h;
    int bits;
    DWORD used = 0;
    if (headerSize == 12) {
        BITMAPCOREHEADER c;
        std::memcpy(&c, data, 12);
        w = c.bcWidth;
        h = c.bcHeight;
        bits = c.bcBitCount;
    } else if (headerSize >= 40 && headerSize <= 1024 && size >= headerSize) {
        BITMAPINFOHEADER b;
        std::memcpy(&b, data, 40);
        w = b.biWidth;
        h = b.biHeight < 0 ? -int64_t(b.biHeight) : b.biHeight;
        bits = b.biBitCount;
        used = b.biClrUsed;
    } else {
        return l;
    }
    if (w < 1 || h < 1 || w > 512 || h > 512 || bits < 1 || bits > 32) return l;
    size_t colours = 0;
    if (bits <= 8) colours = used == 0 || used > (1u << bits) || headerSize == 12 ? (1u << bits) : used;
    const size_t entry = usage == DIB_PAL_COLORS ? 2 : headerSize == 12 ? 3 : 4;
    const size_t stride = size_t((w * bits + 31) / 32 * 4);
    l.bitsAt = headerSize + colours * entry;
    l.total = l.bitsAt + stride * size_t(h);
    return l;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        Desktop().depth = 8;
        Desktop().width = 64;
        Desktop().height = 64;
        Desktop().headless = true;
        DesktopRunResetHooks();
        return true;
    }();
    (void)ready;
    if (size < 13) return 0;
    const UINT usage = data[0] & 1;  // the first byte picks the colour-table kind
    const Layout l = LayoutOf(data + 1, size - 1, usage);
    if (l.total == 0 || l.total > size - 1) return 0;
    std::vector<BYTE> dib(data + 1, data + size);
    auto* info = reinterpret_cast<BITMAPINFO*>(dib.data());
    const BYTE* pixels = dib.data() + l.bitsAt;
    HDC screen = GetDC(HWND{});
    SetDIBitsToDevice(screen, 0, 0, 64, 64, 0, 0, 0, 512, pixels, info, usage);
    StretchDIBits(screen, 0, 0, 32, 32, 0, 0, 16, 16, pixels, info, usage, SRCCOPY);
    BITMAPINFOHEADER header{};
    std::memcpy(&header, dib.data(), std::min<size_t>(40, dib.size()));
    HBITMAP bm = CreateDIBitmap(screen, &header, CBM_INIT, pixels, info, usage);
    BITMAP b{};
    if (bm && GetObject(bm, int16_t(sizeof b), &b) && b.bmWidth > 0 && b.bmHeight > 0) {
        // The 8-bit rows of every line of the bitmap, after the header and colours.
        const size_t stride = (size_t(b.bmWidth) * 8 + 31) / 32 * 4;
        std::vector<BYTE> out(sizeof(BITMAPINFOHEADER) + 256 * 4 + stride * size_t(b.bmHeight));
        auto* outInfo = reinterpret_cast<BITMAPINFO*>(out.data());
        outInfo->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        outInfo->bmiHeader.biBitCount = 8;
        GetDIBits(screen, bm, 0, UINT(b.bmHeight), out.data() + sizeof(BITMAPINFOHEADER) + 256 * 4, outInfo,
                  DIB_RGB_COLORS);
    }
    if (bm) DeleteObject(bm);
    ReleaseDC(HWND{}, screen);
    return 0;
}
