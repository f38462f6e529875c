// Icons and cursors: the system's own (drawn here), the modules' from their
// .ico and .cur resources, DrawIcon, and the shape the screen shows.
#include <array>
#include <memory>

#include "kernel/handle_space.h"
#include "kernel/module.h"
#include "kernel/resource.h"
#include "kernel/task_hooks.h"
#include "screen/screen.h"
#include "user/look_internal.h"

namespace {

// One icon or cursor: per pixel a colour and the two masks. A pixel with
// the AND bit set keeps the screen (inverted where the XOR bit is set).
struct ImageRecord {
    // Tells the two kinds apart: DestroyIcon refuses a record with this set, and DestroyCursor one
    // without it.
    bool cursor = false;
    bool system = false;            // shared by everyone, never destroyed
    // Has a meaning only with system set. IconShowCursor compares it with IDC_ARROW to know the
    // arrow.
    WORD systemId = 0;
    int16_t width = 32, height = 32;
    int16_t hotX = 0, hotY = 0;
    // This and the two masks have one entry per pixel, at y * width + x, so the three must stay
    // the same length.
    std::vector<COLORREF> color;    // width x height, top-down
    std::vector<bool> transparent;  // the AND mask
    std::vector<bool> invert;       // the XOR mask where transparent
};

struct IconState {
    // Icons and cursors share one range of handles, so a number alone does not tell the kind. The
    // range starts at 1, and FindImage takes 0 as no image.
    HandleSpace<ImageRecord> space{1, 0xFFFE};
    std::vector<std::pair<WORD, WORD>> systemHandles;   // (cursor ? 0x8000 : 0) | id -> handle
};

// Made on first use and never destroyed: a desktop that a static object
// holds (a benchmark's) stops during the program's exit, after statics made
// later than it are gone, and its reset still clears the table.
IconState& State() noexcept
{
    static IconState& s = *new IconState;
    return s;
}

// The pointer is borrowed: the table owns the record, and the pointer is dead once the record is
// removed or the table cleared.
ImageRecord* FindImage(WORD h) noexcept { return h ? State().space.Find(h) : nullptr; }

// Starts a 32 x 32 image with every pixel transparent and none inverted, so whatever the drawing
// helpers don't touch leaves the screen as it is.
ImageRecord Blank(bool cursor) noexcept
{
    ImageRecord r;
    r.cursor = cursor;
    r.color.assign(32 * 32, RGB(0, 0, 0));
    r.transparent.assign(32 * 32, true);
    r.invert.assign(32 * 32, false);
    return r;
}

// Sets one opaque pixel. Points outside the image are dropped, so the helpers need not clip their
// shapes. The inversion flag may stay as it was, as it counts only for transparent pixels.
void Put(ImageRecord& r, int x, int y, COLORREF c) noexcept
{
    if (x < 0 || y < 0 || x >= r.width || y >= r.height) return;
    const size_t i = size_t(y) * size_t(r.width) + size_t(x);
    r.color[i] = c;
    r.transparent[i] = false;
}

// Compares squared distances, so no root is needed. With radius 14 a pixel belongs to the disc up
// to 196 and to its edge from 169: 12 pixels right of the centre (144) is fill, 13 pixels (169) is
// edge.
void Disc(ImageRecord& r, int cx, int cy, int radius, COLORREF fill, COLORREF edge) noexcept
{
    for (int y = cy - radius; y <= cy + radius; ++y)
        for (int x = cx - radius; x <= cx + radius; ++x) {
            const int d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
            if (d <= radius * radius) Put(r, x, y, d >= (radius - 1) * (radius - 1) ? edge : fill);
        }
}

// 5 x 7 glyphs for the icons' signs, drawn three times their size.
constexpr std::array<const char*, 7> GLYPH_QUESTION = {".###.", "#...#", "....#", "...#.", "..#..", ".....", "..#.."};
constexpr std::array<const char*, 7> GLYPH_BANG = {"..#..", "..#..", "..#..", "..#..", "..#..", ".....", "..#.."};
constexpr std::array<const char*, 7> GLYPH_INFO = {"..#..", ".....", ".##..", "..#..", "..#..", "..#..", ".###."};

// Each '#' becomes a 3 x 3 block, so a sign takes 15 x 21 pixels. Placed at 8, 5 it covers columns
// 8 to 22 and rows 5 to 25, which centres it on 15, 15, the middle of the disc.
void Glyph(ImageRecord& r, const std::array<const char*, 7>& g, int x0, int y0, COLORREF c) noexcept
{
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 5; ++x)
            if (g[size_t(y)][x] == '#')
                for (int dy = 0; dy < 3; ++dy)
                    for (int dx = 0; dx < 3; ++dx) Put(r, x0 + x * 3 + dx, y0 + y * 3 + dy, c);
}

ImageRecord SystemIcon(WORD id) noexcept
{
    ImageRecord r = Blank(false);
    const COLORREF black = RGB(0, 0, 0), white = RGB(255, 255, 255);
    switch (id) {
    case IDI_HAND:
        Disc(r, 15, 15, 14, RGB(255, 0, 0), black);
        // Two diagonals make the white cross, and t widens them to three pixels across. For i = -6
        // columns 8 to 10 are set in row 9 for one stroke and in row 21 for the other.
        for (int i = -6; i <= 6; ++i)
            for (int t = -1; t <= 1; ++t) {
                Put(r, 15 + i + t, 15 + i, white);
                Put(r, 15 + i + t, 15 - i, white);
            }
        break;
    case IDI_QUESTION:
        Disc(r, 15, 15, 14, white, black);
        Glyph(r, GLYPH_QUESTION, 8, 5, RGB(0, 0, 128));
        break;
    case IDI_EXCLAMATION:
        Disc(r, 15, 15, 14, RGB(255, 255, 0), black);
        Glyph(r, GLYPH_BANG, 8, 5, black);
        break;
    case IDI_ASTERISK:
        Disc(r, 15, 15, 14, white, black);
        Glyph(r, GLYPH_INFO, 8, 5, RGB(0, 0, 255));
        break;
    default:   // IDI_APPLICATION: a window with a title bar
        for (int y = 3; y < 29; ++y)
            for (int x = 2; x < 30; ++x) {
                // The frame runs along columns 2 and 29 and rows 3 and 28. Row 8 parts the blue
                // title bar in rows 4 to 7 from the white body below.
                const bool edge = x == 2 || x == 29 || y == 3 || y == 28 || y == 8;
                Put(r, x, y, edge ? black : y < 8 ? RGB(0, 0, 128) : white);
            }
        break;
    }
    return r;
}

// Takes one step per pixel of the longer axis, so the line has no gaps. From 9, 5 to 21, 25 there
// are 20 steps, and step 10 lands on 15, 15. When both ends are the same point, steps is 0; the
// test avoids the division and one point is drawn. A thick line also sets the pixel to the right
// and the one below.
void Line(ImageRecord& r, int x0, int y0, int x1, int y1, bool thick) noexcept
{
    const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    for (int i = 0; i <= steps; ++i) {
        const int x = x0 + (steps ? (x1 - x0) * i / steps : 0), y = y0 + (steps ? (y1 - y0) * i / steps : 0);
        Put(r, x, y, RGB(0, 0, 0));
        if (thick) {
            Put(r, x + 1, y, RGB(0, 0, 0));
            Put(r, x, y + 1, RGB(0, 0, 0));
        }
    }
}

ImageRecord SystemCursor(WORD id) noexcept
{
    ImageRecord r = Blank(true);
    // The shapes are drawn around 15, 15, so that is the hot spot unless a case moves it.
    r.hotX = 15;
    r.hotY = 15;
    switch (id) {
    case IDC_IBEAM:
        Line(r, 15, 6, 15, 24, false);
        Line(r, 12, 5, 18, 5, false);
        Line(r, 12, 25, 18, 25, false);
        break;
    case IDC_CROSS: Line(r, 15, 4, 15, 26, false); Line(r, 4, 15, 26, 15, false); break;
    case IDC_UPARROW:
        // The hot spot moves up to the arrow's tip, where the three lines meet.
        r.hotY = 4;
        Line(r, 15, 4, 15, 26, true);
        Line(r, 15, 4, 9, 10, true);
        Line(r, 15, 4, 21, 10, true);
        break;
    case IDC_WAIT:
        Line(r, 9, 5, 21, 5, true); Line(r, 9, 25, 21, 25, true);
        Line(r, 9, 5, 21, 25, false); Line(r, 21, 5, 9, 25, false);
        break;
    case IDC_SIZEWE: Line(r, 5, 15, 25, 15, true); Line(r, 5, 15, 9, 11, false); Line(r, 25, 15, 21, 11, false); break;
    case IDC_SIZENS: Line(r, 15, 5, 15, 25, true); Line(r, 15, 5, 11, 9, false); Line(r, 15, 25, 11, 21, false); break;
    case IDC_SIZENWSE: Line(r, 7, 7, 23, 23, true); break;
    case IDC_SIZENESW: Line(r, 23, 7, 7, 23, true); break;
    case IDC_SIZE:
    case IDC_ICON:
        Line(r, 15, 5, 15, 25, true); Line(r, 5, 15, 25, 15, true);
        break;
    // The image stays fully transparent, because IconShowCursor never reads the arrow's pixels.
    default:   // IDC_ARROW: the screen's own arrow
        r.hotX = 0;
        r.hotY = 0;
        break;
    }
    return r;
}

// Moves the record to the heap and gives it to the table. SystemHandle takes a result of 0 as
// failure.
WORD Insert(ImageRecord r) noexcept
{
    return State().space.Insert(std::make_unique<ImageRecord>(std::move(r)));
}

// Draws a system image at the first request and gives the same handle from then on, so all callers
// share one record. The system flag keeps DestroyIcon and DestroyCursor from removing it.
WORD SystemHandle(WORD id, bool cursor) noexcept
{
    IconState& s = State();
    // The top bit keeps an icon and a cursor of the same number apart: IDI_APPLICATION and
    // IDC_ARROW are both 0x7F00, and become the keys 0x7F00 and 0xFF00.
    const WORD key = WORD((cursor ? 0x8000 : 0) | (id & 0x7FFF));
    for (const auto& [k, h] : s.systemHandles)
        if (k == key && FindImage(h)) return h;
    ImageRecord r = cursor ? SystemCursor(id) : SystemIcon(id);
    r.system = true;
    r.systemId = id;
    const WORD h = Insert(std::move(r));
    // A failed insert is not remembered, so the next request tries again.
    if (h) s.systemHandles.emplace_back(key, h);
    return h;
}

bool KnownSystemIcon(WORD id) noexcept { return id >= IDI_APPLICATION && id <= IDI_ASTERISK; }

// The cursor ids form two separate runs. Numbers between them are refused here, before
// SystemCursor could turn them into an arrow.
bool KnownSystemCursor(WORD id) noexcept
{
    return (id >= IDC_ARROW && id <= IDC_UPARROW) || (id >= IDC_SIZE && id <= IDC_SIZENS);
}

// The colour of a pixel of a decoded DIB (rows bottom-up); black for an
// index beyond the colour table.
COLORREF DibPixel(const DibImage& d, int x, int y) noexcept
{
    // A positive height means that the last row is stored first: with 32 rows, y = 0 reads row 31.
    // Otherwise the rows are already top-down.
    const int row = d.height > 0 ? int(d.height) - 1 - y : y;
    const size_t offset = size_t(row) * d.Stride();
    if (offset >= d.bits.size()) return 0;
    const BYTE* p = d.bits.data() + offset;
    const size_t left = d.bits.size() - offset;
    // Reads a palette index packed from the high bits down. With 4 bits, x = 4 starts at bit 16
    // and takes the upper half of byte 2; x = 5 starts at bit 20 and takes the lower half.
    auto index = [&](int bits) -> COLORREF {
        const size_t bit = size_t(x) * size_t(bits);
        if (bit / 8 >= left) return 0;
        const unsigned v = (p[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        if (v >= d.colors.size()) return 0;
        const RgbQuad& q = d.colors[v];
        return RGB(q.red, q.green, q.blue);
    };
    switch (d.bitCount) {
    case 1: return index(1);
    case 4: return index(4);
    case 8: return index(8);
    case 24:
        // The bytes of a pixel are stored blue, green, red. The test is on the last one, so a
        // pixel cut off by the end of the data reads as black.
        if (size_t(x) * 3 + 2 >= left) return 0;
        return RGB(p[x * 3 + 2], p[x * 3 + 1], p[x * 3]);
    case 32:
        if (size_t(x) * 4 + 3 >= left) return 0;
        return RGB(p[x * 4 + 2], p[x * 4 + 1], p[x * 4]);
    default: return 0;
    }
}

// Decodes the resource into a new record at each call. Nothing is cached, so two loads of one name
// give two handles, each to be destroyed by itself.
WORD FromResource(HINSTANCE instance, LPCSTR name, bool cursor) noexcept
{
    const std::span<const BYTE> bytes = ResourceBytes(instance, name, cursor ? RT_CURSOR : RT_ICON);
    if (bytes.empty()) return 0;
    IconImage img;
    // The limit of 64 also keeps the casts to int16_t below from losing anything.
    if (!IconDecode(bytes, cursor, img) || img.width == 0 || img.height == 0 || img.width > 64 || img.height > 64)
        return 0;
    ImageRecord r;
    r.cursor = cursor;
    r.width = int16_t(img.width);
    r.height = int16_t(img.height);
    r.hotX = int16_t(img.hotspotX);
    r.hotY = int16_t(img.hotspotY);
    const size_t n = size_t(r.width) * size_t(r.height);
    r.color.assign(n, 0);
    r.transparent.assign(n, false);
    r.invert.assign(n, false);
    const DWORD andStride = img.AndStride();
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x) {
            const size_t i = size_t(y) * size_t(r.width) + size_t(x);
            // The AND mask is stored bottom-up as well, with the leftmost pixel in the highest bit
            // of its byte.
            const size_t at = size_t(r.height - 1 - y) * andStride + size_t(x) / 8;
            // A mask that ends too early reads as 0 there, which makes those pixels opaque.
            const bool andBit = at < img.andMask.size() && (img.andMask[at] >> (7 - x % 8)) & 1;
            const COLORREF c = DibPixel(img.xorMask, x, y);
            r.color[i] = c;
            r.transparent[i] = andBit;
            // Only a flag is kept for a transparent pixel: whatever its XOR colour is, if not
            // black, the screen is inverted fully.
            r.invert[i] = andBit && c != 0;
        }
    return Insert(std::move(r));
}

// The list has to go with the table. A pair left behind would give out a wrong image if its handle
// number were used again.
void IconOnReset() noexcept
{
    IconState& s = State();
    s.space.Clear();
    s.systemHandles.clear();
}
const DesktopResetHookRegistration resetHook(IconOnReset, HOOK_ORDER_WINDOWS + 5);

}  // namespace

HICON LoadIcon(HINSTANCE instance, LPCSTR name) noexcept
{
    if (!name) return HICON{};
    if (!instance) {
        // Without an instance only a numeric id can name an icon. IS_INTRESOURCE comes first, so
        // that a string pointer is never read as a number.
        if (!IS_INTRESOURCE(name) || !KnownSystemIcon(RESOURCE_INT(name))) return HICON{};
        return HICON(SystemHandle(RESOURCE_INT(name), false));
    }
    return HICON(FromResource(instance, name, false));
}

HCURSOR LoadCursor(HINSTANCE instance, LPCSTR name) noexcept
{
    if (!name) return HCURSOR{};
    if (!instance) {
        if (!IS_INTRESOURCE(name) || !KnownSystemCursor(RESOURCE_INT(name))) return HCURSOR{};
        return HCURSOR(SystemHandle(RESOURCE_INT(name), true));
    }
    return HCURSOR(FromResource(instance, name, true));
}

// A system icon reports success but stays, since other callers hold the same handle. A cursor's
// handle is refused.
BOOL DestroyIcon(HICON icon) noexcept
{
    const ImageRecord* r = FindImage(WORD(icon));
    if (!r || r->cursor) return FALSE;
    if (!r->system) State().space.Remove(WORD(icon));
    return TRUE;
}

BOOL DestroyCursor(HCURSOR cursor) noexcept
{
    const ImageRecord* r = FindImage(WORD(cursor));
    if (!r || !r->cursor) return FALSE;
    if (!r->system) State().space.Remove(WORD(cursor));
    return TRUE;
}

BOOL DrawIcon(HDC hdc, int16_t x, int16_t y, HICON icon) noexcept
{
    const ImageRecord* r = FindImage(WORD(icon));
    if (!hdc || !r) return FALSE;
    for (int py = 0; py < r->height; ++py)
        for (int px = 0; px < r->width; ++px) {
            const size_t i = size_t(py) * size_t(r->width) + size_t(px);
            const int16_t dx = int16_t(x + px), dy = int16_t(y + py);
            if (!r->transparent[i]) {
                SetPixel(hdc, dx, dy, r->color[i]);
            } else if (r->invert[i]) {
                // COLORREF(-1) means that the pixel could not be read, so it is left alone. The
                // XOR flips the three colour bytes and spares the top one: RGB(0, 0, 128) becomes
                // RGB(255, 255, 127).
                const COLORREF now = GetPixel(hdc, dx, dy);
                if (now != COLORREF(-1)) SetPixel(hdc, dx, dy, now ^ 0x00FFFFFF);
            }
        }
    return TRUE;
}

HCURSOR IconSystemCursor(WORD id) noexcept { return HCURSOR(SystemHandle(id, true)); }

// Reduces the image to two one-bit masks, top row first, for the screen. The system arrow is
// passed as null masks instead, as the screen has its own.
void IconShowCursor(HCURSOR cursor) noexcept
{
    const ImageRecord* r = FindImage(WORD(cursor));
    if (!r || (r->system && r->systemId == IDC_ARROW)) {
        ScreenSetCursorShape(nullptr, nullptr, 32, 32, 0, 0);
        return;
    }
    // Rows are padded to whole 16-bit words: a width of 32 takes 4 bytes, 33 takes 6.
    const int rowBytes = (r->width + 15) / 16 * 2;
    std::vector<BYTE> andMask(size_t(rowBytes) * size_t(r->height), 0);
    std::vector<BYTE> xorMask(andMask.size(), 0);
    for (int y = 0; y < r->height; ++y)
        for (int x = 0; x < r->width; ++x) {
            const size_t i = size_t(y) * size_t(r->width) + size_t(x);
            const size_t at = size_t(y) * size_t(rowBytes) + size_t(x) / 8;
            const BYTE bit = BYTE(0x80 >> (x % 8));
            const COLORREF c = r->color[i];
            // An opaque pixel turns white when its three parts add up to more than 381, else
            // black. Yellow, at 510, turns white; pure red, at 255, turns black.
            const bool light = (GetRValue(c) + GetGValue(c) + GetBValue(c)) > 3 * 127;
            if (r->transparent[i]) andMask[at] |= bit;
            // The XOR bit has two uses: under a set AND bit it inverts the screen, under a clear
            // one it chooses white over black.
            if (r->transparent[i] ? r->invert[i] : light) xorMask[at] |= bit;
        }
    ScreenSetCursorShape(andMask.data(), xorMask.data(), r->width, r->height, r->hotX, r->hotY);
}

// ---------------------------------------------------------------------------
// Bitmaps: a module's .bmp resource becomes a bitmap of the display's format.

HBITMAP LoadBitmap(HINSTANCE instance, LPCSTR name) noexcept
{
    if (!instance || !name) return HBITMAP{};
    const std::span<const BYTE> bytes = ResourceSetBytes(ModuleResources(instance), name, RT_BITMAP);
    DibImage dib;
    // Compressed bitmaps are refused. So are tables of more than 256 colours, which would overrun
    // the array below.
    if (bytes.empty() || !DibDecode(bytes, dib) || dib.compression != 0 || dib.colors.size() > 256)
        return HBITMAP{};
    // BITMAPINFO declares room for one colour only, so this gives the same layout with space for a
    // full table.
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colors[256];
    } info{};
    info.header =
        BITMAPINFOHEADER{40, dib.width, dib.height, 1, dib.bitCount, 0, 0, 0, 0, DWORD(dib.colors.size()), 0};
    for (size_t i = 0; i < dib.colors.size(); ++i)
        info.colors[i] = RGBQUAD{dib.colors[i].blue, dib.colors[i].green, dib.colors[i].red, 0};
    // The screen's DC decides the format of the new bitmap. It is released whether or not the
    // creation succeeds, and the caller owns the bitmap.
    const HDC screen = GetDC(HWND{});
    const HBITMAP bitmap = CreateDIBitmap(screen, &info.header, CBM_INIT, dib.bits.data(),
                                          reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS);
    ReleaseDC(HWND{}, screen);
    return bitmap;
}
