// The framebuffer of the emulated display, the colours its pixels show and PNG screenshots.
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "dos/dos.h"
#include "kernel/task_hooks.h"
#include "screen_internal.h"

namespace screen {

// The palette device's static colours at system entries 0-9 and 246-255.
static const BYTE STATIC_LOW[10][3] = {
    {0, 0, 0},     {128, 0, 0},   {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
    {128, 0, 128}, {0, 128, 128}, {192, 192, 192}, {192, 220, 192}, {166, 202, 240},
};
static const BYTE STATIC_HIGH[10][3] = {
    {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},   {0, 255, 0},
    {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255}, {255, 255, 255},
};

// The one state shared by all functions here. It is made at the first call, so it does not depend
// on the order in which static objects are constructed.
ScreenState& State() noexcept
{
    static ScreenState state;
    return state;
}

// Entries 10 to 245 become black until ScreenSetSystemColors fills them.
static void ResetSystemColors(ScreenState& st) noexcept
{
    std::memset(st.sysColors, 0, sizeof st.sysColors);
    for (int i = 0; i < 10; ++i) {
        std::memcpy(st.sysColors[i], STATIC_LOW[i], 3);
        std::memcpy(st.sysColors[246 + i], STATIC_HIGH[i], 3);
    }
}

// Makes the framebuffer for a depth and size; unknown depths fall back to 24.
static void MakeSurface(ScreenState& st, int depth, int width, int height) noexcept
{
    // The limit keeps the 16-bit fields in range: at 4096 pixels of 24 bits a row takes 12288
    // bytes.
    width = std::clamp(width, 1, 4096);
    height = std::clamp(height, 1, 4096);
    ScreenSurface& s = st.surf;
    s.width = int16_t(width);
    s.height = int16_t(height);
    s.planes = 1;
    switch (depth) {
        case 1:
            s.format = SCREEN_MONO;
            s.bitsPixel = 1;
            break;
        case 4:
            s.format = SCREEN_PLANAR4;
            // One bit per pixel in each of four planes, so widthBytes below is the length of one
            // plane's row, not of all four.
            s.bitsPixel = 1;
            s.planes = 4;
            break;
        case 8:
            s.format = SCREEN_PAL8;
            s.bitsPixel = 8;
            break;
        case 16:
            s.format = SCREEN_RGB555;
            s.bitsPixel = 16;
            break;
        default:
            s.format = SCREEN_BGR24;
            s.bitsPixel = 24;
            break;
    }
    // Rows are padded to whole 16-bit words. Ten mono pixels take 2 bytes; five 24-bit pixels need
    // 15 bytes and take 16.
    s.widthBytes = int16_t((width * s.bitsPixel + 15) / 16 * 2);
    st.store.assign(size_t(s.widthBytes) * s.planes * height, 0);
    // assign may move the storage, so the pointer is taken again each time, and a copy of an older
    // one must not be used after this.
    s.bits = st.store.data();
    ResetSystemColors(st);
    st.changed = true;
    st.open = true;
}

// Without a window the surface is only marked closed, and ScreenFramebuffer rebuilds it from the
// Desktop() settings of that moment. With a window it is rebuilt at once, which also clears the
// picture and the system colours.
static void Reset() noexcept
{
    ScreenState& st = State();
    // A real window stays; its framebuffer follows the new settings at the next use.
    if (!WindowIsOpen())
        st.open = false;
    else
        MakeSurface(st, Desktop().depth, Desktop().width, Desktop().height);
    st.cursorStandard = true;
    st.cursorShown = true;
}
static DesktopResetHookRegistration resetHook(Reset, HOOK_ORDER_GDI + 10);

// Gives the raw value in the surface's own format: a bit, a plane or palette index, a 555 word or
// a colour. VisibleColor turns it into what is seen. Points outside give 0.
DWORD ReadPixel(const ScreenSurface& s, int x, int y) noexcept
{
    if (x < 0 || y < 0 || x >= s.width || y >= s.height) return 0;
    // The planes of one scan line lie one after another, so a step down passes all of them.
    const BYTE* row = s.bits + size_t(y) * s.widthBytes * s.planes;
    switch (s.format) {
        case SCREEN_MONO:
            // The leftmost pixel is the top bit: x = 10 is bit 5 of byte 1.
            return (row[x >> 3] >> (7 - (x & 7))) & 1;
        case SCREEN_PLANAR4: {
            // Plane p supplies bit p of the index, so a pixel set in planes 0 and 2 reads as 5.
            DWORD v = 0;
            for (int p = 0; p < 4; ++p)
                v |= DWORD((row[p * s.widthBytes + (x >> 3)] >> (7 - (x & 7))) & 1) << p;
            return v;
        }
        case SCREEN_PAL8:
            return row[x];
        case SCREEN_RGB555:
            return DWORD(row[2 * x] | row[2 * x + 1] << 8);
        case SCREEN_BGR24:
            // Memory holds blue, green, red, while a COLORREF has red in its low byte. Bytes 10 20
            // 30 (hex) become 0x102030, and VisibleColor can pass the value through.
            return DWORD(row[3 * x + 2]) | DWORD(row[3 * x + 1]) << 8 | DWORD(row[3 * x]) << 16;
    }
    return 0;
}

// Interprets the value by the format of the current framebuffer, so the pixel must come from that
// one. It does not create the framebuffer; callers do that first.
COLORREF VisibleColor(DWORD pixel) noexcept
{
    const ScreenState& st = State();
    switch (st.surf.format) {
        case SCREEN_MONO:
            return pixel & 1 ? RGB(255, 255, 255) : RGB(0, 0, 0);
        case SCREEN_PLANAR4:
            return VgaVisibleColor(BYTE(pixel & 15));
        case SCREEN_PAL8: {
            const BYTE* c = st.sysColors[pixel & 255];
            return RGB(c[0], c[1], c[2]);
        }
        case SCREEN_RGB555: {
            const int r = (pixel >> 10) & 31, g = (pixel >> 5) & 31, b = pixel & 31;
            // Widens 5 bits to 8 by repeating the top bits below, so that full intensity stays
            // full: 31 gives 255, 16 gives 132 and 0 stays 0.
            return RGB(BYTE(r << 3 | r >> 2), BYTE(g << 3 | g >> 2), BYTE(b << 3 | b >> 2));
        }
        case SCREEN_BGR24:
            return pixel & 0xFFFFFF;
    }
    return 0;
}

}  // namespace screen

using namespace screen;

// The way in for code that needs the surface: it is made on first use and again after a reset or
// ScreenClose. The reference stays the same, but bits and the sizes can change with each rebuild.
ScreenSurface& ScreenFramebuffer() noexcept
{
    ScreenState& st = State();
    if (!st.open) MakeSurface(st, Desktop().depth, Desktop().width, Desktop().height);
    return st.surf;
}

void ScreenMarkChanged() noexcept
{
    State().changed = true;
}

bool ScreenOpen(const DesktopConfig& config) noexcept
{
    ScreenState& st = State();
    // The old window goes before the framebuffer is replaced.
    WindowClose();
    MakeSurface(st, config.depth, config.width, config.height);
    st.scale = std::clamp(config.scale, 1, 8);
    // Takes the size from the surface, where it has been clamped, and not from the config.
    if (!config.headless) WindowOpen(st.surf.width, st.surf.height, st.scale);
    return true;
}

void ScreenClose() noexcept
{
    WindowClose();
    // The storage is kept; clearing the flag makes the next use build a fresh surface.
    State().open = false;
}

bool ScreenHasWindow() noexcept
{
    return WindowIsOpen();
}

void ScreenPump() noexcept
{
    if (WindowIsOpen()) WindowPump();
}

COLORREF ScreenVisibleColor(DWORD pixel) noexcept
{
    // Called only so that the format and palette are set up before VisibleColor reads them.
    ScreenFramebuffer();
    return VisibleColor(pixel);
}

COLORREF ScreenPixel(int16_t x, int16_t y) noexcept
{
    const ScreenSurface& s = ScreenFramebuffer();
    // ReadPixel's 0 for outside points would still go through the palette, whose entry 0 can be
    // changed; returning here makes them black in each format.
    if (x < 0 || y < 0 || x >= s.width || y >= s.height) return 0;
    return VisibleColor(ReadPixel(s, x, y));
}

void ScreenSetSystemColors(WORD first, WORD count, const BYTE (*rgb)[3]) noexcept
{
    ScreenState& st = State();
    // This has to come before the copy: creating the framebuffer resets the palette and would wipe
    // the new colours.
    ScreenFramebuffer();
    // The sum is computed in unsigned int and does not wrap at 16 bits. Entries past 255 are
    // dropped: first 250 with count 10 sets six.
    for (unsigned i = 0; i < count && first + i < 256u; ++i) std::memcpy(st.sysColors[first + i], rgb[i], 3);
    st.changed = true;
}

namespace {

// Writes rows of 8-bit RGB through libpng; false on any failure.
bool WritePngRows(const std::filesystem::path& path, int x0, int y0, int w, int h) noexcept
{
    // Reads the framebuffer as it stands, so the caller must have created it and clipped the
    // rectangle to it. An existing file is emptied at this point, even if writing fails later.
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        std::fclose(f);
        return false;
    }
    // Built before setjmp, so after an error jump the vector is still intact and is released by
    // the normal return.
    std::vector<png_byte> row(size_t(w) * 3);
    // libpng reports errors by longjmp; nothing with a destructor is made below this point.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const ScreenSurface& s = State().surf;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const COLORREF c = VisibleColor(ReadPixel(s, x0 + x, y0 + y));
            row[3 * x] = GetRValue(c);
            row[3 * x + 1] = GetGValue(c);
            row[3 * x + 2] = GetBValue(c);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered data may reach the disk only at closing, so a full disk can show up first here and
    // counts as failure.
    return std::fclose(f) == 0;
}

}  // namespace

bool ScreenWritePng(const std::filesystem::path& path) noexcept
{
    const ScreenSurface& s = ScreenFramebuffer();
    return WritePngRows(path, 0, 0, s.width, s.height);
}

bool ScreenWritePng(const std::filesystem::path& path, const RECT& rect) noexcept
{
    const ScreenSurface& s = ScreenFramebuffer();
    // Clips to the framebuffer: left -5 and right 10 give a picture 10 pixels wide, not 15.
    const int l = std::max<int>(rect.left, 0), t = std::max<int>(rect.top, 0);
    const int r = std::min<int>(rect.right, s.width), b = std::min<int>(rect.bottom, s.height);
    // Nothing is left after clipping, so it fails before a file is created.
    if (r <= l || b <= t) return false;
    return WritePngRows(path, l, t, r - l, b - t);
}
