// The screen's shared state between the framebuffer and the SDL window.
#pragma once

#include <vector>

#include "screen/screen.h"

namespace screen {

struct ScreenState {
    bool open = false;  // a display was opened (or made on first use)
    ScreenSurface surf{};
    std::vector<BYTE> store;
    BYTE sysColors[256][3]{};  // the palette device's system palette
    bool changed = true;
    int scale = 1;
    // The cursor.
    bool cursorShown = true;
    bool cursorStandard = true;
    int16_t cursorW = 0, cursorH = 0, hotX = 0, hotY = 0;
    std::vector<BYTE> cursorAnd, cursorXor;
    POINT cursorPos{0, 0};
};
ScreenState& State() noexcept;

// The colours of all device values of an indexed surface, or of one pixel.
COLORREF VisibleColor(DWORD pixel) noexcept;
DWORD ReadPixel(const ScreenSurface& s, int x, int y) noexcept;

// The SDL window.
bool WindowOpen(int width, int height, int scale) noexcept;
void WindowClose() noexcept;
void WindowPump() noexcept;
bool WindowIsOpen() noexcept;
COLORREF WindowPixel(int x, int y) noexcept;

}  // namespace screen
