// FRGRAB's pieces: the program and its frame window (frgrab.cpp), the panel
// and the choice of window (panel.cpp), the capture (capture.cpp).
#pragma once

#include <type_traits>

#include "plugins/common/common.h"
#include "screen.h"

namespace frgrab {

enum : UINT {
    IDS_CLASS = 1,
    IDS_NO_MEMORY = 2,
    IDS_IMPORTING = 3,
    IDS_APP_NAME = 4,       // the caption of every box
    IDS_REGISTRATION = 5,   // "Screen capture for Fotrel...;"
    IDS_REGION_FIRST = 40,  // 40..43 the region names
    IDS_NO_LOCK = 58,
    IDS_NO_STRING = 59,
    IDS_NO_CAPTURE = 60,
    IDS_INIT_FAILED = 61,
};

constexpr WORD PANEL_DIALOG = 1;
constexpr WORD ABOUT_DIALOG = 2;
constexpr WORD PLUGCMD_REMOVE = 2042;  // the panel's command while it leaves the window table
constexpr size_t APP_NAME_BYTES = 20;  // the panel texts: the name and four region names
constexpr size_t REGION_NAME_BYTES = 36;
constexpr size_t PANEL_TEXT_BYTES = APP_NAME_BYTES + 4 * REGION_NAME_BYTES;

// The program's state: its instance record, so that a second instance can
// read the first one's panel.
struct GrabState {
    HINSTANCE instance;
    HWND frame;
    HWND panel;
    HWND owner;    // the frame window, or 0 (the desktop) with "H"
    HWND editor;   // from HELPERMSG_START
    HLOCAL texts;  // the panel texts
    char className[16];
    char noMemory[84];
    char importing[84];
    HCURSOR arrowCursor, waitCursor;
    int16_t screenWidth, screenHeight;
    int16_t region;
    bool classRegistered;
    bool hotKey;
    HINSTANCE kbtrap;
    HINSTANCE help;
};
static_assert(std::is_trivially_copyable_v<GrabState>);
GrabState& Grab() noexcept;

// The panel (panel.cpp): shown once, then only brought back.
void PanelShow(HWND owner) noexcept;
WORD GrabPxMisc(WORD type, WORD a, WORD value, DWORD flag) noexcept;

// A palette of the system palette's 256 entries; for 2 or 16 entries the
// stock default palette; 0 for other counts.
HPALETTE GrabSystemPalette(HDC dc, int16_t entries) noexcept;

// Rows as the screen's bitmaps hold them, into one byte per pixel (or
// R, G, B for 24-bit rows given as B, G, R).
void GrabRowPlanes(BYTE* dst, const BYTE* src, WORD planeBytes, WORD width) noexcept;
void GrabRowPacked4(BYTE* dst, const BYTE* src, WORD width) noexcept;
void GrabRowBgr(BYTE* dst, const BYTE* src, WORD width) noexcept;

}  // namespace frgrab
