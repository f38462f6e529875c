// The real window: the framebuffer shown through SDL2, the mouse cursor drawn
// over it, and the window's mouse and keys fed into the hardware input queue.
#include <SDL.h>

#include <algorithm>
#include <cstring>

#include "dos/dos.h"
#include "kernel/hardware_input.h"
#include "screen_internal.h"

namespace screen {
namespace {

// Shows the framebuffer in an SDL window and turns SDL's mouse and key events into hardware input
// events. WindowPump drains the SDL queue first, with the handlers pushing events and setting
// State().changed, and then calls Present once if the picture is out of date. Present converts the
// framebuffer into picture, draws the cursor over it and copies the result, scaled, to the window.
// Mouse positions are divided by the scale on the way in, and warps multiplied by it on the way
// out. window and picture exist together, from a successful WindowOpen until WindowClose.
SDL_Window* window = nullptr;
SDL_Surface* picture = nullptr;  // the framebuffer as 32-bit RGB, cursor drawn in
// Stays true when creating the window fails, so another WindowOpen skips the initialisation and
// WindowClose still shuts the video subsystem down.
bool sdlStarted = false;
int closeRequests = 0;  // SDL_QUIT events since the window opened: its close button, or SIGINT/SIGTERM
// How many of closeRequests ScreenTakeCloseRequest has handed out; it never passes closeRequests.
int closesTaken = 0;
// Only the three button bits are ever stored; Shift and Ctrl are read from SDL and merged in when
// an event is pushed.
WORD buttonState = 0;  // MK_ bits of buttons, Shift and Ctrl
// The 16 colours as VgaColoursChanged last saw them, in RGB order.
BYTE lastVga[16][3]{};

// The values equal the MK_ flags that Windows mouse messages carry in wParam.
enum : WORD {
    MKB_LBUTTON = 0x0001,
    MKB_RBUTTON = 0x0002,
    MKB_SHIFT = 0x0004,
    MKB_CONTROL = 0x0008,
    MKB_MBUTTON = 0x0010
};

// Scan codes carry the extended-key flag in bit 8, which becomes bit 24 of a
// key message's lParam.
constexpr WORD EXT = 0x100;

// Ties a physical key to its virtual key and scan code. SDL scancodes name key positions, so the
// host's keyboard layout has no effect on the result.
struct KeyMap {
    SDL_Scancode sdl;
    WORD vk, scan;
};
// Navigation keys and keypad keys share base scan codes, and EXT tells them apart: Home is 0x47
// with EXT, keypad 7 is 0x47 without. Keypad digits give their keypad virtual keys whatever the
// Num Lock state.
constexpr KeyMap KEYS[] = {
    {SDL_SCANCODE_A, 'A', 0x1E},
    {SDL_SCANCODE_B, 'B', 0x30},
    {SDL_SCANCODE_C, 'C', 0x2E},
    {SDL_SCANCODE_D, 'D', 0x20},
    {SDL_SCANCODE_E, 'E', 0x12},
    {SDL_SCANCODE_F, 'F', 0x21},
    {SDL_SCANCODE_G, 'G', 0x22},
    {SDL_SCANCODE_H, 'H', 0x23},
    {SDL_SCANCODE_I, 'I', 0x17},
    {SDL_SCANCODE_J, 'J', 0x24},
    {SDL_SCANCODE_K, 'K', 0x25},
    {SDL_SCANCODE_L, 'L', 0x26},
    {SDL_SCANCODE_M, 'M', 0x32},
    {SDL_SCANCODE_N, 'N', 0x31},
    {SDL_SCANCODE_O, 'O', 0x18},
    {SDL_SCANCODE_P, 'P', 0x19},
    {SDL_SCANCODE_Q, 'Q', 0x10},
    {SDL_SCANCODE_R, 'R', 0x13},
    {SDL_SCANCODE_S, 'S', 0x1F},
    {SDL_SCANCODE_T, 'T', 0x14},
    {SDL_SCANCODE_U, 'U', 0x16},
    {SDL_SCANCODE_V, 'V', 0x2F},
    {SDL_SCANCODE_W, 'W', 0x11},
    {SDL_SCANCODE_X, 'X', 0x2D},
    {SDL_SCANCODE_Y, 'Y', 0x15},
    {SDL_SCANCODE_Z, 'Z', 0x2C},
    {SDL_SCANCODE_1, '1', 0x02},
    {SDL_SCANCODE_2, '2', 0x03},
    {SDL_SCANCODE_3, '3', 0x04},
    {SDL_SCANCODE_4, '4', 0x05},
    {SDL_SCANCODE_5, '5', 0x06},
    {SDL_SCANCODE_6, '6', 0x07},
    {SDL_SCANCODE_7, '7', 0x08},
    {SDL_SCANCODE_8, '8', 0x09},
    {SDL_SCANCODE_9, '9', 0x0A},
    {SDL_SCANCODE_0, '0', 0x0B},
    {SDL_SCANCODE_RETURN, 0x0D, 0x1C},
    {SDL_SCANCODE_ESCAPE, 0x1B, 0x01},
    {SDL_SCANCODE_BACKSPACE, 0x08, 0x0E},
    {SDL_SCANCODE_TAB, 0x09, 0x0F},
    {SDL_SCANCODE_SPACE, 0x20, 0x39},
    {SDL_SCANCODE_MINUS, 0xBD, 0x0C},
    {SDL_SCANCODE_EQUALS, 0xBB, 0x0D},
    {SDL_SCANCODE_LEFTBRACKET, 0xDB, 0x1A},
    {SDL_SCANCODE_RIGHTBRACKET, 0xDD, 0x1B},
    {SDL_SCANCODE_BACKSLASH, 0xDC, 0x2B},
    {SDL_SCANCODE_SEMICOLON, 0xBA, 0x27},
    {SDL_SCANCODE_APOSTROPHE, 0xDE, 0x28},
    {SDL_SCANCODE_GRAVE, 0xC0, 0x29},
    {SDL_SCANCODE_COMMA, 0xBC, 0x33},
    {SDL_SCANCODE_PERIOD, 0xBE, 0x34},
    {SDL_SCANCODE_SLASH, 0xBF, 0x35},
    {SDL_SCANCODE_CAPSLOCK, 0x14, 0x3A},
    {SDL_SCANCODE_F1, 0x70, 0x3B},
    {SDL_SCANCODE_F2, 0x71, 0x3C},
    {SDL_SCANCODE_F3, 0x72, 0x3D},
    {SDL_SCANCODE_F4, 0x73, 0x3E},
    {SDL_SCANCODE_F5, 0x74, 0x3F},
    {SDL_SCANCODE_F6, 0x75, 0x40},
    {SDL_SCANCODE_F7, 0x76, 0x41},
    {SDL_SCANCODE_F8, 0x77, 0x42},
    {SDL_SCANCODE_F9, 0x78, 0x43},
    {SDL_SCANCODE_F10, 0x79, 0x44},
    {SDL_SCANCODE_F11, 0x7A, 0x57},
    {SDL_SCANCODE_F12, 0x7B, 0x58},
    {SDL_SCANCODE_PRINTSCREEN, 0x2C, 0x37 | EXT},
    {SDL_SCANCODE_SCROLLLOCK, 0x91, 0x46},
    {SDL_SCANCODE_PAUSE, 0x13, 0x45},
    {SDL_SCANCODE_INSERT, 0x2D, 0x52 | EXT},
    {SDL_SCANCODE_HOME, 0x24, 0x47 | EXT},
    {SDL_SCANCODE_PAGEUP, 0x21, 0x49 | EXT},
    {SDL_SCANCODE_DELETE, 0x2E, 0x53 | EXT},
    {SDL_SCANCODE_END, 0x23, 0x4F | EXT},
    {SDL_SCANCODE_PAGEDOWN, 0x22, 0x51 | EXT},
    {SDL_SCANCODE_RIGHT, 0x27, 0x4D | EXT},
    {SDL_SCANCODE_LEFT, 0x25, 0x4B | EXT},
    {SDL_SCANCODE_DOWN, 0x28, 0x50 | EXT},
    {SDL_SCANCODE_UP, 0x26, 0x48 | EXT},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x90, 0x45 | EXT},
    {SDL_SCANCODE_KP_DIVIDE, 0x6F, 0x35 | EXT},
    {SDL_SCANCODE_KP_MULTIPLY, 0x6A, 0x37},
    {SDL_SCANCODE_KP_MINUS, 0x6D, 0x4A},
    {SDL_SCANCODE_KP_PLUS, 0x6B, 0x4E},
    {SDL_SCANCODE_KP_ENTER, 0x0D, 0x1C | EXT},
    {SDL_SCANCODE_KP_1, 0x61, 0x4F},
    {SDL_SCANCODE_KP_2, 0x62, 0x50},
    {SDL_SCANCODE_KP_3, 0x63, 0x51},
    {SDL_SCANCODE_KP_4, 0x64, 0x4B},
    {SDL_SCANCODE_KP_5, 0x65, 0x4C},
    {SDL_SCANCODE_KP_6, 0x66, 0x4D},
    {SDL_SCANCODE_KP_7, 0x67, 0x47},
    {SDL_SCANCODE_KP_8, 0x68, 0x48},
    {SDL_SCANCODE_KP_9, 0x69, 0x49},
    {SDL_SCANCODE_KP_0, 0x60, 0x52},
    {SDL_SCANCODE_KP_PERIOD, 0x6E, 0x53},
    {SDL_SCANCODE_LCTRL, 0x11, 0x1D},
    {SDL_SCANCODE_LSHIFT, 0x10, 0x2A},
    {SDL_SCANCODE_LALT, 0x12, 0x38},
    {SDL_SCANCODE_RCTRL, 0x11, 0x1D | EXT},
    {SDL_SCANCODE_RSHIFT, 0x10, 0x36},
    {SDL_SCANCODE_RALT, 0x12, 0x38 | EXT},
};

// Searches the table in order, so the first row for a key wins. Keys not in the table give null,
// and HandleKey then drops them.
const KeyMap* FindKey(SDL_Scancode sc) noexcept
{
    for (const KeyMap& k : KEYS)
        if (k.sdl == sc) return &k;
    return nullptr;
}

// The standard arrow, 12 x 19: '#' black, '.' white, ' ' transparent.
constexpr const char* ARROW[] = {
    "#           ", "##          ", "#.#         ", "#..#        ", "#...#       ",
    "#....#      ", "#.....#     ", "#......#    ", "#.......#   ", "#........#  ",
    "#.........# ", "#......#####", "#...#..#    ", "#..# #..#   ", "#.#  #..#   ",
    "##    #..#  ", "#     #..#  ", "       #..# ", "       ##   ",
};

// KMOD_SHIFT and KMOD_CTRL each cover the left and the right key, so either side sets the bit.
WORD ModifierBits() noexcept
{
    const SDL_Keymod mod = SDL_GetModState();
    WORD bits = 0;
    if (mod & KMOD_SHIFT) bits |= MKB_SHIFT;
    if (mod & KMOD_CTRL) bits |= MKB_CONTROL;
    return bits;
}

// Converts a window position to a framebuffer pixel, clamped to the edges. At scale 2 and width
// 640, x = 1279 gives 639, and x = -3 gives -1, clamped to 0. The surface must be at least 1 x 1,
// since std::clamp needs its low bound not above the high one.
POINT ToScreen(int x, int y) noexcept
{
    const ScreenState& st = State();
    // Keeps a scale of 0 from causing a division by zero.
    const int s = std::max(st.scale, 1);
    return POINT{int16_t(std::clamp(x / s, 0, st.surf.width - 1)),
                 int16_t(std::clamp(y / s, 0, st.surf.height - 1))};
}

// Takes window coordinates. The cursor position is stored before the push, so the drawn cursor,
// this event and later key events agree on it. Moves pass button 0 and down false.
void PushMouse(HardwareKind kind, int x, int y, BYTE button, bool down) noexcept
{
    const POINT pt = ToScreen(x, y);
    State().cursorPos = pt;
    HardwareEvent e;
    e.kind = kind;
    e.x = pt.x;
    e.y = pt.y;
    e.button = button;
    e.down = down;
    e.buttons = WORD((buttonState & (MKB_LBUTTON | MKB_RBUTTON | MKB_MBUTTON)) | ModifierBits());
    HardwareInputPush(e);
    State().changed = true;  // the cursor moved
}

// buttonState changes before the push, so the event carries the state after the click. Pressing
// left while right is held reports 0x0003; releasing left then reports 0x0002.
void HandleButton(const SDL_MouseButtonEvent& b, bool down) noexcept
{
    BYTE button = 0;
    WORD bit = 0;
    switch (b.button) {
        case SDL_BUTTON_LEFT:
            button = HW_BUTTON_LEFT;
            bit = MKB_LBUTTON;
            break;
        case SDL_BUTTON_RIGHT:
            button = HW_BUTTON_RIGHT;
            bit = MKB_RBUTTON;
            break;
        case SDL_BUTTON_MIDDLE:
            button = HW_BUTTON_MIDDLE;
            bit = MKB_MBUTTON;
            break;
        default:
            // Further buttons, such as the side buttons, produce no event and leave buttonState
            // alone.
            return;
    }
    buttonState = down ? WORD(buttonState | bit) : WORD(buttonState & ~bit);
    PushMouse(HardwareKind::MouseButton, b.x, b.y, button, down);
}

// Pushes one event per SDL key event, including the repeated key-downs of a held key.
void HandleKey(const SDL_KeyboardEvent& k, bool down) noexcept
{
    // Ctrl+Alt+A and Ctrl+Alt+B change the disk in the floppy drives; the
    // programs never see them.
    const SDL_Keymod mods = SDL_Keymod(k.keysym.mod);
    if ((mods & KMOD_CTRL) && (mods & KMOD_ALT) &&
        (k.keysym.scancode == SDL_SCANCODE_A || k.keysym.scancode == SDL_SCANCODE_B)) {
        // The key-up and the repeats are swallowed too, so holding the keys changes the disk once.
        // Ctrl and Alt themselves still arrive as ordinary keys.
        if (down && !k.repeat) DosChangeDisk(k.keysym.scancode == SDL_SCANCODE_A ? 'A' : 'B');
        return;
    }
    const KeyMap* m = FindKey(k.keysym.scancode);
    if (!m) return;
    HardwareEvent e;
    e.kind = HardwareKind::Key;
    e.vk = m->vk;
    e.scan = m->scan;
    e.down = down;
    e.buttons = WORD((buttonState & (MKB_LBUTTON | MKB_RBUTTON | MKB_MBUTTON)) | ModifierBits());
    // Key events have no position of their own, so they carry the last known cursor position.
    const POINT pt = State().cursorPos;
    e.x = pt.x;
    e.y = pt.y;
    HardwareInputPush(e);
}

// Ignores positions outside the picture, which lets the arrow hang over an edge. rgb is 0xRRGGBB.
void PutPicturePixel(int x, int y, Uint32 rgb) noexcept
{
    if (x < 0 || y < 0 || x >= picture->w || y >= picture->h) return;
    // The pitch counts bytes and may include padding, so the row is found in bytes before the cast
    // to 32-bit pixels.
    auto* row = reinterpret_cast<Uint32*>(static_cast<BYTE*>(picture->pixels) + size_t(y) * picture->pitch);
    row[x] = rgb;
}
// Does no bounds check; the caller must have clipped x and y.
Uint32 GetPicturePixel(int x, int y) noexcept
{
    auto* row = reinterpret_cast<Uint32*>(static_cast<BYTE*>(picture->pixels) + size_t(y) * picture->pitch);
    return row[x];
}

// Draws the cursor as the display driver does: the AND mask keeps or clears
// the pixel, then the XOR mask inverts it.
void DrawCursor() noexcept
{
    const ScreenState& st = State();
    if (!st.cursorShown) return;
    // The arrow's hot spot is its tip at the top left, so it is drawn from cursorPos with no
    // offset.
    if (st.cursorStandard) {
        for (int y = 0; y < 19; ++y)
            for (int x = 0; x < 12; ++x) {
                const char c = ARROW[y][x];
                if (c == ' ') continue;
                PutPicturePixel(st.cursorPos.x + x, st.cursorPos.y + y, c == '#' ? 0x000000u : 0xFFFFFFu);
            }
        return;
    }
    // Mask rows are padded to 16 bits: a width of 20 gives 35 / 16 * 2 = 4 bytes.
    const int rowBytes = (st.cursorW + 15) / 16 * 2;
    for (int y = 0; y < st.cursorH; ++y)
        for (int x = 0; x < st.cursorW; ++x) {
            const size_t at = size_t(y) * rowBytes + x / 8;
            // The leftmost pixel is the top bit: x = 10 is bit 5 of byte 1.
            const int bit = 7 - (x & 7);
            const bool andBit = (st.cursorAnd[at] >> bit) & 1, xorBit = (st.cursorXor[at] >> bit) & 1;
            const int px = st.cursorPos.x - st.hotX + x, py = st.cursorPos.y - st.hotY + y;
            // Must come before the read below, as GetPicturePixel doesn't clip.
            if (px < 0 || py < 0 || px >= picture->w || py >= picture->h) continue;
            // AND 0 with XOR 0 gives black and AND 0 with XOR 1 white; AND 1 with XOR 0 leaves the
            // picture, and AND 1 with XOR 1 inverts it.
            Uint32 v = andBit ? GetPicturePixel(px, py) : 0;
            if (xorBit) v ^= 0xFFFFFFu;
            PutPicturePixel(px, py, v);
        }
}

// Rebuilds the whole picture from the framebuffer each time, which also wipes the cursor from its
// old place. Needs an open window.
void Present() noexcept
{
    ScreenState& st = State();
    const ScreenSurface& s = st.surf;
    for (int y = 0; y < s.height && y < picture->h; ++y)
        for (int x = 0; x < s.width && x < picture->w; ++x) {
            const COLORREF c = VisibleColor(ReadPixel(s, x, y));
            // A COLORREF holds red in its low byte, the picture in bits 16 to 23, so RGB(0x30,
            // 0x20, 0x10) is stored as 0x302010.
            PutPicturePixel(x, y, Uint32(GetRValue(c)) << 16 | Uint32(GetGValue(c)) << 8 | GetBValue(c));
        }
    DrawCursor();
    // Asked for each time and not kept, because SDL may replace the window's surface, for example
    // after a resize.
    SDL_Surface* target = SDL_GetWindowSurface(window);
    // Leaves changed set, so the next pump tries again.
    if (!target) return;
    SDL_Rect dst{0, 0, s.width * st.scale, s.height * st.scale};
    if (st.scale == 1)
        SDL_BlitSurface(picture, nullptr, target, &dst);
    else
        SDL_BlitScaled(picture, nullptr, target, &dst);
    SDL_UpdateWindowSurface(window);
    st.changed = false;
}

// The 16-colour display's colours come from the DAC; a change there changes the picture.
bool VgaColoursChanged() noexcept
{
    if (State().surf.format != SCREEN_PLANAR4) return false;
    bool changed = false;
    // Goes through all 16 without stopping at the first difference, so lastVga is fully up to date
    // and one change of several colours causes one redraw.
    for (int c = 0; c < 16; ++c) {
        const COLORREF v = VisibleColor(DWORD(c));
        const BYTE now[3] = {GetRValue(v), GetGValue(v), GetBValue(v)};
        if (std::memcmp(now, lastVga[c], 3) != 0) {
            std::memcpy(lastVga[c], now, 3);
            changed = true;
        }
    }
    return changed;
}

}  // namespace

// State().surf and State().scale must be set beforehand, because Present reads them here. An
// earlier window must be closed first, as both pointers are overwritten.
bool WindowOpen(int width, int height, int scale) noexcept
{
    if (!sdlStarted) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
        sdlStarted = true;
    }
    window = SDL_CreateWindow("Desktop", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width * scale,
                              height * scale, 0);
    if (!window) return false;
    // This format keeps each pixel as 0x00RRGGBB in 32 bits, which the pixel helpers rely on.
    picture = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGB888);
    if (!picture) {
        SDL_DestroyWindow(window);
        window = nullptr;
        return false;
    }
    // The host's pointer is hidden because DrawCursor paints the emulated one.
    SDL_ShowCursor(SDL_DISABLE);
    buttonState = 0;
    // Close requests count per window, so those of an earlier window don't carry over.
    closeRequests = closesTaken = 0;
    std::memset(lastVga, 0, sizeof lastVga);
    State().changed = true;
    Present();
    return true;
}

// Each step checks its own state, so it also works after a failed open or when called twice.
void WindowClose() noexcept
{
    if (picture) SDL_FreeSurface(picture);
    picture = nullptr;
    // Destroying the window frees its surface too, so that one is never freed separately.
    if (window) SDL_DestroyWindow(window);
    window = nullptr;
    if (sdlStarted) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        // With nothing else of SDL in use, SDL_Quit also lets go of its D-Bus connection.
        if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
    }
    sdlStarted = false;
}

bool WindowIsOpen() noexcept
{
    return window != nullptr;
}

// Handles every waiting event before drawing, so a burst of mouse moves costs one redraw.
void WindowPump() noexcept
{
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
        switch (ev.type) {
            case SDL_MOUSEMOTION:
                PushMouse(HardwareKind::MouseMove, ev.motion.x, ev.motion.y, 0, false);
                break;
            case SDL_MOUSEBUTTONDOWN:
                HandleButton(ev.button, true);
                break;
            case SDL_MOUSEBUTTONUP:
                HandleButton(ev.button, false);
                break;
            case SDL_KEYDOWN:
                HandleKey(ev.key, true);
                break;
            case SDL_KEYUP:
                HandleKey(ev.key, false);
                break;
            case SDL_QUIT:
                // Only counted; the window stays open until the host acts on it.
                ++closeRequests;
                break;
            case SDL_WINDOWEVENT:
                // The window needs painting again although the framebuffer is the same.
                if (ev.window.event == SDL_WINDOWEVENT_EXPOSED) State().changed = true;
                break;
            default:
                break;
        }
    }
    // A DAC write alters colours without touching the framebuffer's bits, so the colours are
    // compared on each pump.
    if (VgaColoursChanged()) State().changed = true;
    if (State().changed) Present();
}

// Reads the top left window pixel of the block that a framebuffer pixel covers: at scale 3, (5, 2)
// reads (15, 6).
COLORREF WindowPixel(int x, int y) noexcept
{
    if (!window) return 0;
    SDL_Surface* target = SDL_GetWindowSurface(window);
    const int s = std::max(State().scale, 1);
    if (!target || x < 0 || y < 0 || x * s >= target->w || y * s >= target->h) return 0;
    if (SDL_MUSTLOCK(target)) SDL_LockSurface(target);
    const BYTE* p = static_cast<const BYTE*>(target->pixels) + size_t(y * s) * target->pitch +
                    size_t(x * s) * target->format->BytesPerPixel;
    Uint32 raw = 0;
    // Copies only the pixel's own bytes, so a narrow format never reads past the end of the row;
    // the rest of raw stays zero.
    std::memcpy(&raw, p, std::min<int>(4, target->format->BytesPerPixel));
    if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
    Uint8 r, g, b;
    SDL_GetRGB(raw, target->format, &r, &g, &b);
    return RGB(r, g, b);
}

}  // namespace screen

using namespace screen;

// Copies both masks, so the caller may free its own afterwards. A missing mask, or a side outside
// 1 to 64, selects the arrow.
void ScreenSetCursorShape(const BYTE* andMask, const BYTE* xorMask, int16_t width, int16_t height,
                          int16_t hotX, int16_t hotY) noexcept
{
    ScreenState& st = State();
    if (!andMask || !xorMask || width <= 0 || height <= 0 || width > 64 || height > 64) {
        st.cursorStandard = true;
    } else {
        // Size of one mask: 32 x 32 takes 4 * 32 = 128 bytes.
        const size_t bytes = size_t((width + 15) / 16 * 2) * height;
        st.cursorAnd.assign(andMask, andMask + bytes);
        st.cursorXor.assign(xorMask, xorMask + bytes);
        st.cursorW = width;
        st.cursorH = height;
        st.hotX = hotX;
        st.hotY = hotY;
        st.cursorStandard = false;
    }
    st.changed = true;
}

// A plain flag, unlike the counter behind the Windows ShowCursor: one show undoes any number of
// hides.
void ScreenShowCursor(bool show) noexcept
{
    State().cursorShown = show;
    State().changed = true;
}

void ScreenSetCursorPos(int16_t x, int16_t y) noexcept
{
    State().cursorPos = POINT{x, y};
    State().changed = true;
    // The warp makes SDL report a mouse motion, which a later pump passes on as a MouseMove.
    if (window) {
        const int s = std::max(State().scale, 1);
        SDL_WarpMouseInWindow(window, x * s, y * s);
    }
}

POINT ScreenCursorPos() noexcept
{
    return State().cursorPos;
}

COLORREF ScreenWindowPixel(int16_t x, int16_t y) noexcept
{
    return WindowPixel(x, y);
}

// Stays true after ScreenTakeCloseRequest has taken the requests, until the next WindowOpen resets
// the count.
bool ScreenCloseRequested() noexcept
{
    return closeRequests > 0;
}

// Each call takes one request: after two closes it returns true, true, then false.
bool ScreenTakeCloseRequest() noexcept
{
    if (closesTaken >= closeRequests) return false;
    ++closesTaken;
    return true;
}
