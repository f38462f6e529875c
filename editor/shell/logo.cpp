// The start-up logo, also shown by Help > About.
#include <cstring>

#include "dos/dos.h"
#include "gdi/gdi.h"
#include "kernel/memory.h"
#include "kernel/resource.h"
#include "kernel/strings.h"
#include "kernel/task.h"
#include "shell.h"
#include "startup_internal.h"

namespace fotrel {

namespace {

// Shows a bitmap file from the program's folder in a centred window until a key or a mouse button
// goes down. ShowLogo reads the file into one global block, has LogoHeaderValid check its header,
// makes a palette and copies the result into the thread's logo state, which PaintLogo draws from.
// It then runs its own message loop. The state must therefore be filled before the window exists
// and released only after the window is destroyed.
constexpr WORD IDS_LOGO_FILE = 415;  // "INSTALL\FRQP.NBM"
constexpr WORD IDS_IDENTITY = 782;   // the product's identity text
constexpr char LOGO_CLASS[] = "First";
constexpr DWORD LOGO_FILE_LIMIT = 4u << 20;  // no logo is anywhere near this

constexpr DWORD FILE_HEADER_BYTES = 14;
constexpr DWORD INFO_HEADER_BYTES = 40;

// What the logo's window draws.
struct LogoState {
    // ShowLogo owns this block and the palette and releases both; painting only locks the block
    // for a moment.
    HGLOBAL file;  // the whole file
    HPALETTE palette;
    int16_t width, height;  // of the bitmap
    int16_t top;            // the bitmap's first client row: 80, or 84 on a tall screen
    WORD bitCount;
    DWORD bitsOffset;
    WORD colors;
};
thread_local LogoState logo{};

bool LogoHeaderValid(const BYTE* p, DWORD size, LogoState& out) noexcept
{
    // The fields read below lie within the first 14 + 40 = 54 bytes, so a shorter file is refused
    // before any of them is touched.
    if (size < FILE_HEADER_BYTES + INFO_HEADER_BYTES) return false;
    const BYTE* info = p + FILE_HEADER_BYTES;
    if (Le32(info) != INFO_HEADER_BYTES) return false;
    const int32_t width = int32_t(Le32(info + 4));
    const int32_t height = int32_t(Le32(info + 8));
    const WORD planes = Le16(info + 12), bits = Le16(info + 14);
    const DWORD compression = Le32(info + 16), used = Le32(info + 32);
    // Only uncompressed images with a colour table pass, which keeps the table at 256 entries or
    // fewer, the room MakeLogoPalette has.
    if (planes != 1 || (bits != 1 && bits != 4 && bits != 8) || compression != 0) return false;
    // A negative height marks a bitmap stored top row first. It is widened before the sign
    // changes, since the lowest 32-bit value has no positive counterpart in 32 bits.
    const int64_t absHeight = height < 0 ? -int64_t(height) : height;
    // Both sizes must fit the int16_t fields they are stored in below.
    if (width < 1 || width > 0x7FFF || absHeight < 1 || absHeight > 0x7FFF) return false;
    const DWORD maxColors = DWORD(1) << bits;
    // A count of 0 stands for the full table, so 8 bits per pixel give 256 colours.
    const DWORD colors = used ? used : maxColors;
    if (colors > maxColors) return false;
    // Rows are padded to whole 4-byte units: 101 pixels of 4 bits are 404 bits, (404 + 31) / 32 =
    // 13 units, 52 bytes.
    const uint64_t stride = (uint64_t(width) * bits + 31) / 32 * 4;
    const uint64_t tableEnd = FILE_HEADER_BYTES + INFO_HEADER_BYTES + uint64_t(colors) * 4;
    const DWORD offset = Le32(p + 10);
    // The pixels must start behind the colour table and inside the file. This has to come before
    // the next test, where size - offset would wrap around for an offset beyond the end.
    if (tableEnd > size || offset < tableEnd || offset > size) return false;
    if (stride * uint64_t(absHeight) > size - offset) return false;
    // The output is written only after the last test, so a refused file leaves it as it was.
    out.width = int16_t(width);
    out.height = int16_t(absHeight);
    out.bitCount = bits;
    out.bitsOffset = offset;
    out.colors = WORD(colors);
    return true;
}

}  // namespace

// Works on a scratch state, so the logo on screen is not touched. The geometry may be null when
// only the verdict matters, and it is written only on success.
bool LogoHeaderCheck(const BYTE* bytes, DWORD size, LogoGeometry* geometry) noexcept
{
    LogoState state{};
    if (!bytes || !LogoHeaderValid(bytes, size, state)) return false;
    if (geometry)
        *geometry = LogoGeometry{state.width, state.height, state.bitCount, state.bitsOffset, state.colors};
    return true;
}

namespace {

// The file read whole into one global block; 0 when it cannot be read.
HGLOBAL ReadLogoFile(const char* path, DWORD* size) noexcept
{
    const HFILE file = _lopen(path, OF_READ);
    if (file == HFILE_ERROR) return HGLOBAL{};
    // Seeking to the end yields the length; the second seek goes back so that the read starts at
    // the first byte.
    const LONG length = _llseek(file, 0, 2);
    _llseek(file, 0, 0);
    HGLOBAL block{};
    // This also turns away an empty file and the -1 of a failed seek.
    if (length > 0 && DWORD(length) <= LOGO_FILE_LIMIT) {
        block = GlobalAlloc(GMEM_MOVEABLE, DWORD(length));
        void* p = block ? GlobalLock(block) : nullptr;
        // A short read counts as a failure, and the block is then freed, so the caller gets a
        // complete file or nothing.
        const bool read = p && _hread(file, p, length) == length;
        if (p) GlobalUnlock(block);
        if (!read && block) {
            GlobalFree(block);
            block = HGLOBAL{};
        }
    }
    _lclose(file);
    *size = block ? DWORD(length) : 0;
    return block;
}

HPALETTE MakeLogoPalette(const BYTE* p, WORD colors) noexcept
{
    // LOGPALETTE declares a single entry, so this struct repeats its layout with room for the 256
    // that LogoHeaderValid allows at most.
    struct {
        WORD version, count;
        PALETTEENTRY entries[256];
    } pal{0x300, colors, {}};
    const BYTE* table = p + FILE_HEADER_BYTES + INFO_HEADER_BYTES;
    // The file stores blue, green, red and a spare byte, while PALETTEENTRY wants red first: bytes
    // 1, 2, 3, 0 become red 3, green 2, blue 1.
    for (WORD i = 0; i < colors; ++i)
        pal.entries[i] = PALETTEENTRY{table[i * 4 + 2], table[i * 4 + 1], table[i * 4], 0};
    return CreatePalette(reinterpret_cast<const LOGPALETTE*>(&pal));
}

bool IsLogoEndInput(UINT message) noexcept
{
    switch (message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_NCLBUTTONDOWN:
        case WM_NCRBUTTONDOWN:
        case WM_NCMBUTTONDOWN:
            return true;
        default:
            return false;
    }
}

void PaintLogo(HWND window) noexcept
{
    PAINTSTRUCT ps{};
    // BeginPaint also marks the window as painted; without it WM_PAINT would keep coming.
    const HDC dc = BeginPaint(window, &ps);
    const BYTE* p = logo.file ? static_cast<const BYTE*>(GlobalLock(logo.file)) : nullptr;
    if (p) {
        // The palette is realized before the bitmap is drawn so that its colours are available,
        // and the old one is selected again afterwards so that ShowLogo can delete the logo's own.
        const HPALETTE old = SelectPalette(dc, logo.palette, FALSE);
        RealizePalette(dc);
        const auto* info = reinterpret_cast<const BITMAPINFO*>(p + FILE_HEADER_BYTES);
        SetDIBitsToDevice(dc, 0, logo.top, WORD(logo.width), WORD(logo.height), 0, 0, 0, WORD(logo.height),
                          p + logo.bitsOffset, info, DIB_RGB_COLORS);
        SelectPalette(dc, old, FALSE);
        GlobalUnlock(logo.file);
    }
    RECT client{};
    GetClientRect(window, &client);
    // The dividing line runs two pixels above the bitmap, at row 78 when top is 80.
    MoveTo(dc, 0, int16_t(logo.top - 2));
    LineTo(dc, int16_t(client.right), int16_t(logo.top - 2));
    char text[512];
    if (LoadString(Shell().instance, IDS_IDENTITY, text, int16_t(sizeof(text))) > 0) {
        SetTextColor(dc, RGB(0, 0, 0));
        SetBkColor(dc, RGB(255, 255, 255));
        SetBkMode(dc, TRANSPARENT);
        RECT r{10, 5, int16_t(logo.width - 10), int16_t(logo.height - 5)};
        DrawText(dc, text, -1, &r, DT_CENTER | DT_WORDBREAK);
    }
    EndPaint(window, &ps);
}

}  // namespace

// Only painting is handled here. Input does not close the window in this procedure; the loop in
// ShowLogo looks for it.
LRESULT WNDPROCFIRST(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    switch (message) {
        case WM_PAINT:
            PaintLogo(window);
            return 0;
        default:
            return DefWindowProc(window, message, wParam, lParam);
    }
}

void ShowLogo() noexcept
{
    ShellState& s = Shell();
    if (!s.appActive) return;
    char path[sizeof(s.programDir) + 24];
    wsprintf(path, "%s\\%s", s.programDir, Text(IDS_LOGO_FILE));
    DWORD size = 0;
    // Everything is gathered in a local state, so each early return below leaves the shared one
    // alone.
    LogoState state{};
    state.file = ReadLogoFile(path, &size);
    if (!state.file) return;
    {
        const BYTE* p = static_cast<const BYTE*>(GlobalLock(state.file));
        const bool valid = p && LogoHeaderValid(p, size, state);
        if (valid) state.palette = MakeLogoPalette(p, state.colors);
        GlobalUnlock(state.file);
        if (!valid || !state.palette) {
            GlobalFree(state.file);
            return;
        }
    }
    const int16_t screenHeight = GetSystemMetrics(SM_CYSCREEN);
    state.top = screenHeight >= 600 ? 84 : 80;
    // The window procedure reads this copy as soon as the window paints, hence before
    // CreateWindow.
    logo = state;

    WNDCLASS wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = WNDPROCFIRST;
    wc.hInstance = s.instance;
    wc.hCursor = LoadCursor(HINSTANCE{}, MAKEINTRESOURCE(IDC_ARROW));
    wc.hbrBackground = HBRUSH(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = LOGO_CLASS;
    RegisterClass(&wc);
    const DWORD style = WS_POPUP | WS_DLGFRAME;
    // The client area is the bitmap plus the strip above it: a height of 300 with top 84 needs 384
    // rows. AdjustWindowRect then adds the frame around it.
    RECT r{0, 0, logo.width, int16_t(logo.height + logo.top)};
    AdjustWindowRect(&r, style, FALSE);
    const int16_t w = int16_t(r.right - r.left), h = int16_t(r.bottom - r.top);
    const int16_t x = int16_t((GetSystemMetrics(SM_CXSCREEN) - w) / 2), y = int16_t((screenHeight - h) / 2);
    const HWND window =
        CreateWindow(LOGO_CLASS, "Fotrel Pro", style, x, y, w, h, HWND{}, HMENU{}, s.instance, nullptr);
    if (window) {
        ShowWindow(window, SW_SHOWNORMAL);
        UpdateWindow(window);
        // With the capture set, a click beside the logo comes to this window instead of the one
        // beneath the pointer.
        SetCapture(window);
        SetFocus(window);
        MSG msg{};
        for (;;) {
            PeekMessage(&msg, HWND{}, 0, 0, PM_NOREMOVE);
            if (!GetMessage(&msg, HWND{}, 0, 0)) {
                // The main loop is to see the quit as well.
                PostQuitMessage(int16_t(msg.wParam));
                break;
            }
            // A message that is taken as an accelerator skips the test below, so such a key does
            // not end the logo.
            if (MainLoopPreTranslate(msg)) continue;
            TranslateMessage(&msg);
            DispatchMessage(&msg);
            // The test follows the dispatch, so the ending key or click has already been handled
            // when the window goes.
            if (IsLogoEndInput(msg.message)) break;
        }
        ReleaseCapture();
        // The window goes first: its class cannot be unregistered while it exists, and its
        // painting uses the block and the palette freed below. That cleanup also runs when the
        // window could not be created.
        DestroyWindow(window);
    }
    UnregisterClass(LOGO_CLASS, s.instance);
    GlobalFree(logo.file);
    DeleteObject(logo.palette);
    logo = LogoState{};
}

}  // namespace fotrel
