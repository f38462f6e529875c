// The emulated display: its framebuffer in the device's own pixel format,
// the colours those pixels show, PNG screenshots and the real SDL window.
#pragma once

#include <filesystem>

#include "kernel/desktop_config.h"
#include "kernel/wintypes.h"

// The framebuffer's pixel formats, named by the depth setting. Rows are
// top-down and padded to an even number of bytes, as bitmap bits are.
enum ScreenFormat : int16_t {
    SCREEN_MONO = 1,     // 1 bit x 1 plane: 0 black, 1 white, first pixel in bit 7
    SCREEN_PLANAR4 = 4,  // 1 bit x 4 planes, interleaved per row (plane 0 row, plane 1 row, ...)
    SCREEN_PAL8 = 8,     // 8 bits: system palette indices
    SCREEN_RGB555 = 16,  // 16 bits little-endian, 5-5-5, bit 15 zero
    SCREEN_BGR24 = 24,   // 24 bits: blue, green, red
};

// The framebuffer. bits holds height rows of widthBytes x planes bytes.
struct ScreenSurface {
    ScreenFormat format;
    int16_t width, height;
    int16_t bitsPixel, planes;
    int16_t widthBytes;  // bytes per row of one plane
    BYTE* bits;
};

// Opens the display that config describes: the framebuffer at its depth and
// size, and a real window unless config.headless is set or no display can be
// opened (then it runs headless). Reopening replaces the old display.
bool ScreenOpen(const DesktopConfig& config) noexcept;
// Moves the window's mouse and keyboard events into the hardware input queue
// and shows the framebuffer when it changed. Does nothing headless. Open,
// Pump and Close belong to one thread, the host loop's.
void ScreenPump() noexcept;
void ScreenClose() noexcept;
// Whether a real window is open (false headless, or when no display could be opened).
bool ScreenHasWindow() noexcept;
// Whether the user asked to close the real window since it opened (the
// window manager's close, or SIGINT/SIGTERM while the window is open); the
// host decides what that ends.
bool ScreenCloseRequested() noexcept;
// True once for each close request since the window opened; false headless.
bool ScreenTakeCloseRequest() noexcept;

// The framebuffer, made headless from Desktop() on first use when no display
// is open. Drawing code marks what it changed.
ScreenSurface& ScreenFramebuffer() noexcept;
void ScreenMarkChanged() noexcept;

// The colour a device pixel shows (RGB; 8-bit values), through the system
// palette on the palette device and the VGA DAC on the 16-colour device.
COLORREF ScreenVisibleColor(DWORD pixel) noexcept;
// The colour shown at (x, y) of the screen; 0 outside it.
COLORREF ScreenPixel(int16_t x, int16_t y) noexcept;

// The palette device's system palette, as GDI realises it (8-bit RGB).
void ScreenSetSystemColors(WORD first, WORD count, const BYTE (*rgb)[3]) noexcept;

// Writes the whole screen, or the part of it that rect covers, as an 8-bit
// RGB PNG file. False when the file cannot be written or rect is empty.
bool ScreenWritePng(const std::filesystem::path& path) noexcept;
bool ScreenWritePng(const std::filesystem::path& path, const RECT& rect) noexcept;

// The mouse cursor as the window shows it: an AND mask and an XOR mask of
// 1 bit per pixel, rows of (width + 15) / 16 * 2 bytes, top-down. Null masks
// bring back the standard arrow. The cursor is drawn over the picture on the
// window only; screenshots show the framebuffer as it is.
void ScreenSetCursorShape(const BYTE* andMask, const BYTE* xorMask, int16_t width, int16_t height,
                          int16_t hotX, int16_t hotY) noexcept;
void ScreenShowCursor(bool show) noexcept;
void ScreenSetCursorPos(int16_t x, int16_t y) noexcept;
POINT ScreenCursorPos() noexcept;

// The window's picture as presented (scaled back to the framebuffer's size),
// read from the window's own surface, so that a test sees what the user sees.
// 0 outside it or with no window.
COLORREF ScreenWindowPixel(int16_t x, int16_t y) noexcept;
