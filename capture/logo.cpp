// The start-up logo: the picture install\frqp.nbm below the program
// directory (the image editor's file) under a band of product text, shown
// until a key or a mouse button is pressed.
#include <cstring>

#include "capture.h"

namespace filmgrab {
namespace {

// Loads a bitmap file into global memory, checks its headers, builds a palette from its colour
// table and shows it in a popup window with a message loop of its own. CapLogoShow drives this: it
// opens the file, has CapLogoLoad read it, closes it and hands over to CapLogoRun. Loader and
// window share the per-thread logo record, which is filled before the window exists and freed
// after it is destroyed. Paint does no bounds checks and relies on the geometry that CapLogoCheck
// accepted.
constexpr char LOGO_CLASS[] = "First";
constexpr char LOGO_TITLE[] = "Fotrel Pro";
constexpr DWORD LOGO_PIECE = 16384;
constexpr DWORD LOGO_FILE_LIMIT = 4u << 20;  // no logo comes near this
constexpr DWORD FILE_HEADER_BYTES = 14, INFO_HEADER_BYTES = 40;
constexpr DWORD BITS_OFFSET_AT = 10;  // where the file header gives the rows' offset

// What the logo window draws: the whole file and a palette of its colours.
struct LogoState {
    // Owned by this record and movable, so its address holds only between GlobalLock and
    // GlobalUnlock.
    HGLOBAL file;
    // Bytes really read, which a short read can leave below the allocated size.
    DWORD size;
    HPALETTE palette;
    LogoGeometry geometry;
};
thread_local LogoState logo{};

// Paint puts the picture's top edge at this height and CapLogoRun adds it to the window's height,
// so both have to take it from here.
int16_t TextBand() noexcept
{
    return GetSystemMetrics(SM_CYSCREEN) >= 600 ? 84 : 80;
}

// CapLogoRun asks this after the message has been translated and dispatched, so the key that ends
// the logo still does its accelerator's work.
bool EndsLogo(UINT message) noexcept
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

// Clearing the record makes a second call harmless; the failure path of CapLogoLoad may come here
// with nothing allocated yet.
void FreeLogo() noexcept
{
    if (logo.file) GlobalFree(logo.file);
    if (logo.palette) DeleteObject(logo.palette);
    logo = LogoState{};
}

void Paint(HWND window) noexcept
{
    PAINTSTRUCT ps{};
    const HDC dc = BeginPaint(window, &ps);
    const int16_t top = TextBand();
    const LogoGeometry& g = logo.geometry;
    // The palette has to be selected and realized before the picture is drawn, or a 256-colour
    // display would match the pixels to whatever colours it holds.
    const HPALETTE old = logo.palette ? SelectPalette(dc, logo.palette, FALSE) : HPALETTE{};
    if (logo.palette) RealizePalette(dc);
    // If the block is absent or cannot be locked, the line and the text are still drawn.
    if (const BYTE* p = logo.file ? static_cast<const BYTE*>(GlobalLock(logo.file)) : nullptr) {
        const auto* info = reinterpret_cast<const BITMAPINFO*>(p + FILE_HEADER_BYTES);
        SetDIBitsToDevice(dc, 0, top, WORD(g.width), WORD(g.height), 0, 0, 0, WORD(g.height),
                          p + g.bitsOffset, info, DIB_RGB_COLORS);
        GlobalUnlock(logo.file);
    }
    // The line runs two pixels above the picture: at y = 82 for a band of 84.
    MoveTo(dc, 0, int16_t(top - 2));
    LineTo(dc, g.width, int16_t(top - 2));
    char text[512] = {};
    if (LoadString(Cap().instance, IDS_LOGO_TEXT, text, sizeof text) > 0) {
        SetTextColor(dc, RGB(0, 0, 0));
        SetBkMode(dc, TRANSPARENT);
        RECT r{10, 5, int16_t(g.width - 10), int16_t(g.height - 5)};
        DrawText(dc, text, -1, &r, DT_CENTER | DT_WORDBREAK);
    }
    // The old palette goes back in because FreeLogo deletes ours, and a palette must not be
    // deleted while selected.
    if (old) SelectPalette(dc, old, FALSE);
    EndPaint(window, &ps);
}

// Centred on the screen, then over the frame, kept within the screen.
void Place(int16_t& x, int16_t& y, int16_t w, int16_t h) noexcept
{
    const int16_t sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    x = int16_t((sw - w) / 2);
    y = int16_t((sh - h) / 2);
    if (Cap().frameWindow) {
        RECT frame{};
        GetWindowRect(Cap().frameWindow, &frame);
        // With a frame from 100 to 740 and a logo 400 wide, x = (840 - 400) / 2 = 220.
        x = int16_t((frame.left + frame.right - w) / 2);
        y = int16_t((frame.top + frame.bottom - h) / 2);
    }
    // The inner max keeps the upper bound at 0 or more when the logo is larger than the screen, as
    // clamp needs its bounds in order.
    x = int16_t(std::clamp<int>(x, 0, std::max(0, sw - w)));
    y = int16_t(std::clamp<int>(y, 0, std::max(0, sh - h)));
}

}  // namespace

// Accepts uncompressed bitmaps of 1, 4 or 8 bits whose colour table and rows lie wholly within
// size bytes. The geometry may be null and is written only on success.
bool CapLogoCheck(const BYTE* p, DWORD size, LogoGeometry* geometry) noexcept
{
    if (!p || size < FILE_HEADER_BYTES + INFO_HEADER_BYTES) return false;
    const BYTE* info = p + FILE_HEADER_BYTES;
    if (Le32(info) != INFO_HEADER_BYTES) return false;
    const int32_t width = int32_t(Le32(info + 4)), height = int32_t(Le32(info + 8));
    const WORD planes = Le16(info + 12), bits = Le16(info + 14);
    const DWORD compression = Le32(info + 16), used = Le32(info + 32);
    if (planes != 1 || (bits != 1 && bits != 4 && bits != 8) || compression != 0) return false;
    // A negative height means rows stored top-down. It is negated in 64 bits because the smallest
    // 32-bit value has no positive counterpart.
    const int64_t rows = height < 0 ? -int64_t(height) : height;
    // These limits let both measures fit the int16_t fields of the geometry.
    if (width < 1 || width > 0x7FFF || rows < 1 || rows > 0x7FFF) return false;
    const DWORD maxColors = DWORD(1) << bits;
    // A count of 0 stands for the full table, so a 4-bit picture then has 16 colours.
    const DWORD colors = used ? used : maxColors;
    if (colors > maxColors) return false;
    // Rows are padded to 4 bytes: 10 pixels of 4 bits give (40 + 31) / 32 * 4 = 8 bytes.
    const uint64_t stride = (uint64_t(width) * bits + 31) / 32 * 4;
    const uint64_t tableEnd = FILE_HEADER_BYTES + INFO_HEADER_BYTES + uint64_t(colors) * 4;
    const DWORD offset = Le32(p + BITS_OFFSET_AT);  // all 32 bits: a low word alone could point anywhere
    // Testing offset against size here also keeps the subtraction below from wrapping.
    if (tableEnd > size || offset < tableEnd || offset > size) return false;
    if (stride * uint64_t(rows) > size - offset) return false;
    if (geometry) *geometry = LogoGeometry{int16_t(width), int16_t(rows), bits, offset, WORD(colors)};
    return true;
}

// Returns 1 with the file still open for the caller to close, or 0 with the file closed and the
// logo record emptied.
int16_t CapLogoLoad(HFILE file) noexcept
{
    CapCursorWait();
    auto fail = [file] {
        FreeLogo();
        _lclose(file);
        CapCursorArrow();
        return int16_t(0);
    };
    const LONG length = _llseek(file, 0, 2);
    _llseek(file, 0, 0);
    if (length <= 0 || DWORD(length) > LOGO_FILE_LIMIT) return fail();
    logo.file = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, DWORD(length));
    BYTE* p = logo.file ? static_cast<BYTE*>(GlobalLock(logo.file)) : nullptr;
    if (!p) return fail();
    DWORD at = 0;
    for (;;) {
        // A file of 40000 bytes comes in pieces of 16384, 16384 and 7232; a piece shorter than
        // LOGO_PIECE ends the loop.
        const UINT want = UINT(std::min<DWORD>(LOGO_PIECE, DWORD(length) - at));
        const UINT got = want ? _lread(file, p + at, want) : 0;
        if (got == UINT(HFILE_ERROR)) {
            GlobalUnlock(logo.file);
            return fail();
        }
        at += got;
        if (got < LOGO_PIECE || at >= DWORD(length)) break;
    }
    logo.size = at;
    // The check gets the bytes really read, not the file's length, so a picture cut short is
    // refused.
    bool ok = CapLogoCheck(p, at, &logo.geometry);
    if (ok) {
        // LOGPALETTE declares a single entry, so this struct of the same layout gives room for the
        // 256 that 8 bits allow.
        struct {
            WORD version, count;
            PALETTEENTRY entries[256];
        } pal{0x300, logo.geometry.colors, {}};
        const BYTE* table = p + FILE_HEADER_BYTES + INFO_HEADER_BYTES;
        // The file stores blue, green, red, while a palette entry wants red first.
        for (WORD i = 0; i < logo.geometry.colors; ++i)
            pal.entries[i] = PALETTEENTRY{table[i * 4 + 2], table[i * 4 + 1], table[i * 4], 0};
        logo.palette = CreatePalette(reinterpret_cast<const LOGPALETTE*>(&pal));
        ok = logo.palette != HPALETTE{};
    }
    // Unlocked before the result is tested, since fail frees the block.
    GlobalUnlock(logo.file);
    if (!ok) return fail();
    CapCursorArrow();
    return 1;
}

LRESULT CALLBACK WNDPROCFIRST(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    if (message == WM_PAINT) {
        Paint(window);
        return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

// Expects a loaded logo and frees it on every path, also when no window could be created.
void CapLogoRun() noexcept
{
    ShellState& s = Cap();
    WNDCLASS wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = WNDPROCFIRST;
    wc.hInstance = s.instance;
    wc.hCursor = LoadCursor(HINSTANCE{}, MAKEINTRESOURCE(IDC_ARROW));
    wc.hbrBackground = HBRUSH(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = LOGO_CLASS;
    RegisterClass(&wc);
    const DWORD style = WS_POPUP | WS_BORDER;
    // The client area is the picture plus the text band; AdjustWindowRect then adds the border.
    RECT r{0, 0, logo.geometry.width, int16_t(logo.geometry.height + TextBand())};
    AdjustWindowRect(&r, style, FALSE);
    const int16_t w = int16_t(r.right - r.left), h = int16_t(r.bottom - r.top);
    int16_t x = 0, y = 0;
    Place(x, y, w, h);
    const HWND window =
        CreateWindow(LOGO_CLASS, LOGO_TITLE, style, x, y, w, h, s.frameWindow, HMENU{}, s.instance, nullptr);
    if (window) {
        ShowWindow(window, SW_SHOWNORMAL);
        UpdateWindow(window);
        const HACCEL accelerators = LoadAccelerators(s.instance, "FILMGRAB");
        // With the capture, clicks over the program's other windows come to the logo too.
        SetCapture(window);
        SetFocus(window);
        MSG msg{};
        for (;;) {
            WaitMessage();
            // GetMessage gives 0 for WM_QUIT and has then taken it off the queue, so it must be
            // posted again.
            if (!GetMessage(&msg, HWND{}, 0, 0)) {
                PostQuitMessage(int16_t(msg.wParam));  // the main loop is to see it too
                break;
            }
            if (!accelerators || !TranslateAccelerator(s.frameWindow, accelerators, &msg)) {
                TranslateMessage(&msg);
                DispatchMessage(&msg);
            }
            if (EndsLogo(msg.message)) break;
        }
        ReleaseCapture();
        // The window goes first: its class cannot be unregistered while it exists, and its
        // painting uses the logo that FreeLogo releases.
        DestroyWindow(window);
    }
    UnregisterClass(LOGO_CLASS, s.instance);
    FreeLogo();
}

void CapLogoShow() noexcept
{
    ShellState& s = Cap();
    if (s.logoFlag != 1 || CapFindImageEditor() || CapFindVideoEditor()) return;
    char name[64] = {};
    if (LoadString(s.instance, IDS_LOGO_FILE, name, sizeof name) <= 0) return;
    // Room for the directory, the backslash, the name and the terminating zero.
    char path[SHELL_DIR_CHARS + sizeof name + 2];
    wsprintf(path, "%s\\%s", s.programDir, static_cast<LPCSTR>(name));
    const HFILE file = _lopen(path, OF_READ);
    if (file == HFILE_ERROR) return;
    if (CapLogoLoad(file) != 1) return;  // it closed the file
    _lclose(file);
    CapLogoRun();
}

}  // namespace filmgrab
