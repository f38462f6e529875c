// The text tool: the Text Options dialog (text, face, size, styles,
// outline, shadow, colours and a live sample), a line of text rendered into
// a monochrome bitmap with its outline ring and shadow smear, the text
// rasterised into an 8-bit mask, and its placement as a detached floating
// selection that can be undone.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "editor/document/document.h"
#include "editor/selection/selection.h"
#include "kernel/memory.h"
#include "kernel/task_hooks.h"
#include "tools.h"
#include "windows.h"

namespace fotrel {

namespace {

// The shadow fields' scroll bars have no names here: WM_VSCROLL takes 2 from a bar's id to find
// its field, so the bars must be 432 for ID_SHADOW_X and 433 for ID_SHADOW_Y. Renumbering the
// fields means renumbering the bars.
enum TextControl : int16_t {
    ID_FACES = 400, ID_SIZES = 401, ID_BOLD = 402, ID_UNDERLINE = 403, ID_ITALIC = 404, ID_STRIKEOUT = 405,
    ID_OUTLINE = 406, ID_TEXT = 407, ID_SAMPLE_BOX = 408, ID_SAMPLE_TEXT = 409, ID_USER_SIZE = 410,
    ID_SHADOW_X = 430, ID_SHADOW_Y = 431, ID_SHADOW_RANGE = 434, ID_TEXT_COLOR = 435, ID_SHADOW_COLOR = 436,
};
constexpr WORD IDS_INPUT_TEXT = 146, IDS_RANGE = 2004, IDS_ILLEGAL_NUMBER = 2003;
constexpr int16_t TEXT_LIMIT = 2048, LINE_LIMIT = 20, SIZE_LIMIT = 500;
constexpr int16_t ERR_INTERNAL = -53;
// Keeps a placed selection's right and bottom edges inside 16 bits: TextPlace moves the corner
// back so that x + w ends at 32760 at most, below the int16_t limit of 32767.
constexpr int32_t PLACE_LIMIT = 32760;

// Holds the remembered settings (style, font, text) next to the dialog's working copies. IDOK
// copies working and workingFont over style and font, while IDCANCEL leaves the remembered ones
// alone. The sample string has no working copy, so an edit to it stays after a cancel.
struct TextState {
    TextToolStyle style;
    LOGFONT font{};
    std::string text;  // the remembered text ("" none)
    char sample[4] = "A";
    // The dialog's working copies and the size list of the chosen face.
    TextToolStyle working;
    LOGFONT workingFont{};
    // Sorted by ascending height with one entry per height, as ENUMALLSIZE inserts them. Filled
    // anew for each chosen face and emptied when the dialog closes with IDOK or IDCANCEL.
    std::vector<LOGFONT> sizes;
    // True after BuildSizes only when the face gave at least one size and all of them were raster
    // fonts; the size list then offers just those heights.
    bool rasterOnly = true;
    // In the dialog's client coordinates and already shrunk by one pixel, so that painting leaves
    // the sample box's border alone.
    RECT sampleRect{};
    bool warned[2] = {false, false};  // a shadow field's box was shown; its next change re-arms it
};
// Each thread has its own text state, so the dialog, the enumeration callbacks and the rasteriser
// must run on the same thread to see the same settings.
thread_local TextState text{};

void TextReset() noexcept
{
    text = TextState{};
}
const DesktopResetHookRegistration resetText(TextReset, HOOK_ORDER_MEMORY - 2);

// A LOGFONT height may be negative (character height) or positive (cell height). The sign is
// dropped so that both forms can be compared and listed: -24 and 24 both give 24.
int16_t Height(const LOGFONT& f) noexcept
{
    return int16_t(std::abs(f.lfHeight));
}

// Clears each handle after deleting it, so a second call on the same record does nothing.
void FreeLine(TextLineBitmaps& out) noexcept
{
    for (HBITMAP* b : {&out.body, &out.plain})
        if (*b) {
            DeleteObject(*b);
            *b = HBITMAP{};
        }
}

// Sides of 0 are raised to 1, so that a line with an empty extent still asks for a real bitmap.
HBITMAP MonoBitmap(int16_t w, int16_t h) noexcept
{
    return CreateBitmap(std::max<int16_t>(1, w), std::max<int16_t>(1, h), 1, 1, nullptr);
}

}  // namespace

// This and the two accessors below hand out references to the calling thread's live state, not
// copies. A change made through them shows in the next TextRasterise and in the next opening of
// the dialog.
TextToolStyle& TextStyle() noexcept
{
    return text.style;
}

LOGFONT& TextFont() noexcept
{
    return text.font;
}

std::string& TextToolText() noexcept
{
    return text.text;
}

// The style's four flags replace whatever weight, italic, underline and strikeout the LOGFONT
// carries, so the LOGFONT needs only face and size to be right. The caller owns the font and must
// delete it once it is no longer selected into a DC.
HFONT TextFontCreate(const LOGFONT& font, const TextToolStyle& style) noexcept
{
    LOGFONT f = font;
    f.lfWeight = style.bold ? 700 : 400;
    f.lfItalic = BYTE(style.italic ? 1 : 0);
    f.lfUnderline = BYTE(style.underline ? 1 : 0);
    f.lfStrikeOut = BYTE(style.strikeout ? 1 : 0);
    f.lfQuality = 2;
    return CreateFontIndirect(&f);
}

// Computes the bitmap size for a line of w by h and where its glyphs start inside it. For 20 by 10
// with shadow (-3, 2) and an outline, the origin is (3, 0) moved by 1 to (4, 1), and the size is
// 20 + 3 + 2 = 25 by 10 + 2 + 2 = 14. Either output pointer may be null.
void TextLineGeometry(const TextToolStyle& style, int16_t w, int16_t h, POINT* origin, SIZE* size) noexcept
{
    const int16_t dx = style.shadowX, dy = style.shadowY;
    const int16_t ax = int16_t(std::abs(dx)), ay = int16_t(std::abs(dy));
    const bool shadow = dx || dy;
    POINT o{0, 0};
    if (shadow) {
        // A negative offset throws the shadow left or up, so the glyphs move right or down by its
        // length to make room; a positive offset needs room only on the far side.
        if (dx < 0 && dy < 0) o = POINT{ax, ay};
        else if (dx < 0) o = POINT{ax, 0};
        else if (dy < 0) o = POINT{0, ay};
    }
    SIZE s{w, h};
    if (style.outline && shadow) {
        o.x = int16_t(o.x + 1);
        o.y = int16_t(o.y + 1);
        s = SIZE{int16_t(w + ax + 2), int16_t(h + ay + 2)};
    } else if (style.outline) {
        o = POINT{1, 1};
        s = SIZE{int16_t(w + 2), int16_t(h + 2)};
    } else if (shadow) {
        s = SIZE{int16_t(w + ax), int16_t(h + ay)};
    }
    if (origin) *origin = o;
    if (size) *size = s;
}

// Returns 1 with bitmaps the caller must free, or 0 with none left in out. A plain line comes back
// as black glyphs in body. With an outline or shadow, body holds just the ring and smear with the
// glyphs cut out, and with a shadow plain holds the glyphs on their own.
int16_t TextRenderLine(HDC dc, HFONT font, const TextToolStyle& style, const char* line, int16_t length,
                       TextLineBitmaps* out) noexcept
{
    *out = TextLineBitmaps{};
    const HFONT oldFont = HFONT(SelectObject(dc, font));
    // The extent depends on the selected font, so the font goes into the caller's DC for this call
    // and the old one is put back at once.
    const DWORD extent = GetTextExtent(dc, line, length);
    SelectObject(dc, oldFont);
    const int16_t w = int16_t(LOWORD(extent)), h = int16_t(HIWORD(extent));
    const HDC a = CreateCompatibleDC(dc);
    const HBITMAP aBits = MonoBitmap(w, h);
    if (!a || !aBits) {
        if (a) DeleteDC(a);
        if (aBits) DeleteObject(aBits);
        return 0;
    }
    const HGDIOBJ aOld = SelectObject(a, aBits);
    const auto drawText = [&](HDC target, int16_t x, int16_t y, int16_t bw, int16_t bh) {
        PatBlt(target, 0, 0, bw, bh, WHITENESS);
        const HGDIOBJ f = SelectObject(target, font);
        SetTextColor(target, RGB(0, 0, 0));
        SetBkMode(target, TRANSPARENT);
        TextOut(target, x, y, line, length);
        SelectObject(target, f);
    };
    drawText(a, 0, 0, w, h);
    const int16_t dx = style.shadowX, dy = style.shadowY;
    const bool shadow = dx || dy;
    // With no effects the scratch bitmap itself is the result. It is taken out of its DC before
    // the DC goes, and it is not deleted here because out now owns it.
    if (!style.outline && !shadow) {
        SelectObject(a, aOld);
        DeleteDC(a);
        out->body = aBits;
        out->width = w;
        out->height = h;
        return 1;
    }
    POINT o{};
    SIZE s{};
    TextLineGeometry(style, w, h, &o, &s);
    const HDC b = CreateCompatibleDC(dc);
    const HBITMAP bBits = MonoBitmap(int16_t(s.cx), int16_t(s.cy));
    int16_t result = b && bBits ? 1 : 0;
    if (result) {
        const HGDIOBJ bOld = SelectObject(b, bBits);
        PatBlt(b, 0, 0, int16_t(s.cx), int16_t(s.cy), WHITENESS);
        BitBlt(b, int16_t(o.x), int16_t(o.y), w, h, a, 0, 0, SRCCOPY);
        int16_t ax = int16_t(std::abs(dx)), ay = int16_t(std::abs(dy));
        if (style.outline) {
            // Black is 0 in a monochrome bitmap, so ANDing the glyphs in adds their black pixels
            // and never removes any. Four copies, shifted one pixel right, down, left and up,
            // thicken the letters by one pixel on each side.
            static const int16_t ring[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
            for (const auto& r : ring) BitBlt(b, int16_t(o.x + r[0]), int16_t(o.y + r[1]), w, h, a, 0, 0, SRCAND);
            // An outlined line's smear runs one pixel further, to carry the ring's width along. It
            // still fits: with dx = 3 the origin is 1 and the last copy starts at 1 + 4 = 5,
            // ending at w + 5, which is the width w + 3 + 2 from TextLineGeometry.
            if (shadow) {
                ax = int16_t(ax + 1);
                ay = int16_t(ay + 1);
            }
        }
        if (shadow) {
            const int16_t sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
            // The glyphs smeared along the offset, in hundredths of a pixel.
            for (int32_t i = 1; i <= ax && std::abs(dx) > 0; ++i) {
                // Steps one pixel in x and interpolates y. For an offset of (4, 2) without an
                // outline, i = 1 to 4 gives y shifts of 50 / 100 = 0, 1, 150 / 100 = 1 and 2. The
                // loop's test of dx matters because an outline makes ax 1 even when dx is 0.
                const int32_t y = o.y + sy * (i * ay * 100 / ax) / 100;
                BitBlt(b, int16_t(o.x + sx * i), int16_t(y), w, h, a, 0, 0, SRCAND);
            }
            for (int32_t i = 1; i <= ay && std::abs(dy) > 0; ++i) {
                // The same smear stepped in y with x interpolated. Steep offsets would leave gaps
                // between the copies if only x were stepped, and shallow ones if only y were.
                const int32_t x = o.x + sx * (i * ax * 100 / ay) / 100;
                BitBlt(b, int16_t(x), int16_t(o.y + sy * i), w, h, a, 0, 0, SRCAND);
            }
        }
        // NOT (destination XOR source): the glyph body turns white.
        BitBlt(b, int16_t(o.x), int16_t(o.y), w, h, a, 0, 0, 0x00990066);
        SelectObject(b, bOld);
        out->body = bBits;
        out->width = int16_t(s.cx);
        out->height = int16_t(s.cy);
        out->originX = int16_t(o.x);
        out->originY = int16_t(o.y);
        // The glyphs have just been cut out of body, so a shadowed line needs a second bitmap of
        // the same size and origin to tell letter pixels from shadow pixels. TextRasterise reads
        // both with the same row and column numbers.
        if (shadow) {
            const HDC c = CreateCompatibleDC(dc);
            const HBITMAP cBits = MonoBitmap(int16_t(s.cx), int16_t(s.cy));
            if (c && cBits) {
                const HGDIOBJ cOld = SelectObject(c, cBits);
                PatBlt(c, 0, 0, int16_t(s.cx), int16_t(s.cy), WHITENESS);
                BitBlt(c, int16_t(o.x), int16_t(o.y), w, h, a, 0, 0, SRCCOPY);
                SelectObject(c, cOld);
                out->plain = cBits;
            } else {
                if (cBits) DeleteObject(cBits);
                // The body is already stored in out, so freeing the line is what deletes bBits on
                // this path; deleting bBits as well would free it twice.
                FreeLine(*out);
                result = 0;
            }
            if (c) DeleteDC(c);
        }
    } else if (bBits) {
        DeleteObject(bBits);
    }
    if (b) DeleteDC(b);
    // The scratch bitmap must leave its DC before either is deleted. On this path out never refers
    // to it, so it is freed whether or not the effects succeeded.
    SelectObject(a, aOld);
    DeleteDC(a);
    DeleteObject(aBits);
    return result;
}

namespace {

// The black pixels of a monochrome bitmap as mask values: value where black.
bool BitmapRows(HBITMAP bitmap, int16_t w, int16_t h, std::vector<BYTE>& bits, WORD* rowBytes) noexcept
{
    *rowBytes = WORD(((w + 15) / 16) * 2);
    // GetBitmapBits delivers rows padded to 16-bit words, which is why the row size is rounded up:
    // 17 pixels take (17 + 15) / 16 = 2 words, or 4 bytes. Indexing rows by w / 8 would slant the
    // text.
    bits.assign(size_t(*rowBytes) * size_t(h), 0);
    return GetBitmapBits(bitmap, LONG(bits.size()), bits.data()) > 0;
}

}  // namespace

// Writes all the given pixels, 255 for a set bit and 0 for a clear one, with the leftmost pixel in
// the top bit: pixel 10 is tested in byte 1 with 0x80 >> 2 = 0x20.
void MaskExpandRow(BYTE* destination, const BYTE* bits, int16_t pixels) noexcept
{
    for (int16_t x = 0; x < pixels; ++x) destination[x] = (bits[x / 8] & (0x80 >> (x % 8))) ? 255 : 0;
}

// Touches only the pixels whose bit is set, so it must run after MaskExpandRow on the same row;
// the other way round the marks would be overwritten.
void MaskMarkRow(BYTE* destination, const BYTE* bits, int16_t pixels) noexcept
{
    for (int16_t x = 0; x < pixels; ++x)
        if (bits[x / 8] & (0x80 >> (x % 8))) destination[x] = 128;
}

// Turns the remembered text into a new 8-bit mask buffer and returns its id, which the caller then
// owns, or a negative error. Mask values are 0 for nothing, 255 for the body, and 128 for letters
// when there is a shadow. After a failure the remembered text is empty.
int16_t TextRasterise(HWND frame) noexcept
{
    // The sub-code tells the -53 box which step failed.
    const auto internal = [](int16_t code) {
        if (DisplayPort().setInternalErrorCode) DisplayPort().setInternalErrorCode(code);
        return ERR_INTERNAL;
    };
    if (text.text.empty()) return internal(100);
    std::string all = text.text;
    for (char& ch : all)
        if (BYTE(ch) < 32 && ch != '\r' && ch != '\n') ch = ' ';
    // Splits at CR, LF or the pair CR LF, which counts as one break: in "a\r\nb" the break is at 1
    // and the next line starts at 3. Empty lines in between are kept, those at the end are
    // dropped, and text beyond LINE_LIMIT lines is left out.
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= all.size() && int16_t(lines.size()) < LINE_LIMIT) {
        const size_t end = all.find_first_of("\r\n", start);
        lines.push_back(all.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + ((all[end] == '\r' && end + 1 < all.size() && all[end + 1] == '\n') ? 2 : 1);
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    // Reached when the text held nothing but line breaks.
    if (lines.empty()) {
        text.text.clear();
        return internal(101);
    }
    const HFONT font = TextFontCreate(text.font, text.style);
    if (!font) {
        text.text.clear();
        return internal(102);
    }
    const HDC dc = GetDC(frame);
    const HGDIOBJ oldFont = SelectObject(dc, font);
    TEXTMETRIC metrics{};
    GetTextMetrics(dc, &metrics);
    int32_t width = 0, height = 0;
    for (const std::string& l : lines) {
        // An empty line is measured as one space so that it keeps its height. The drawing loop
        // makes the same substitution, and the two must agree or the rows would no longer match
        // the buffer's height.
        const std::string measured = l.empty() ? std::string(" ") : l;
        const DWORD e = GetTextExtent(dc, measured.c_str(), int16_t(measured.size()));
        SIZE s{};
        TextLineGeometry(text.style, int16_t(LOWORD(e)), int16_t(HIWORD(e)), nullptr, &s);
        width = std::max<int32_t>(width, s.cx);
        // External leading is counted once per line here and skipped once per line, above it,
        // while drawing.
        height += s.cy + metrics.tmExternalLeading;
    }
    SelectObject(dc, oldFont);
    // Lines start at the left edge, so these 8 extra columns lie to the right of the widest one
    // and keep the 0 they are filled with.
    width += 8;
    int16_t result = 0;
    // The sums are 32-bit and are checked before being narrowed to int16_t; 20 tall lines could
    // otherwise wrap to a small or negative height.
    const int16_t mask = width > 32000 || height > 32000 ? int16_t(ERR_NO_MEMORY)
                                                          : BufCreate(8, int16_t(width), int16_t(height), 1, 4, 0);
    if (mask <= 0) {
        result = mask < 0 ? mask : int16_t(ERR_NO_MEMORY);
    } else if ((result = BufFill(mask, 0)) == 1) {
        RowCursor cursor{};
        // Rows are taken strictly in order, from the top. Leading rows and the columns right of a
        // short line are passed over without being written, so the mask must have been filled with
        // 0 first.
        result = RowBegin(mask, 0, ROW_READWRITE, &cursor);
        if (result == 1) {
            int16_t row = 0;
            for (const std::string& l : lines) {
                const std::string drawn = l.empty() ? std::string(" ") : l;
                TextLineBitmaps line{};
                if (!TextRenderLine(dc, font, text.style, drawn.c_str(), int16_t(drawn.size()), &line)) {
                    result = ERR_NO_MEMORY;
                    break;
                }
                std::vector<BYTE> body, plain;
                WORD bodyBytes = 0, plainBytes = 0;
                bool ok = BitmapRows(line.body, line.width, line.height, body, &bodyBytes);
                if (line.plain) ok = ok && BitmapRows(line.plain, line.width, line.height, plain, &plainBytes);
                // The pixels have been copied out by now, so the bitmaps go before the result is
                // checked, and a failed copy leaks nothing.
                FreeLine(line);
                if (!ok) {
                    result = ERR_NO_MEMORY;
                    break;
                }
                // Marked pixels are the black ones: inverted to 1-bits.
                for (BYTE& v : body) v = BYTE(~v);
                for (BYTE& v : plain) v = BYTE(~v);
                // Fetches and ignores the leading rows; row moves along with the cursor so that
                // the height test below stays true to the position.
                for (int16_t r = 0; r < metrics.tmExternalLeading; ++r, ++row) RowNext(&cursor);
                for (int16_t r = 0; r < line.height && row < height; ++r, ++row) {
                    BYTE* dest = RowNext(&cursor);
                    if (!dest) break;
                    const int16_t n = std::min<int16_t>(line.width, int16_t(width));
                    MaskExpandRow(dest, &body[size_t(r) * bodyBytes], n);
                    // Letters overwrite their pixels with 128 after the shadow has been laid down
                    // as 255; TextPlace uses the two values to choose between the colours.
                    if (!plain.empty()) MaskMarkRow(dest, &plain[size_t(r) * plainBytes], n);
                }
            }
            // The cursor is closed even after a failed line. Its own error counts only when
            // nothing went wrong earlier, so the first cause is the one reported.
            const int16_t closed = RowEnd(&cursor);
            if (result == 1 && closed < 0) result = closed;
        }
    }
    ReleaseDC(frame, dc);
    DeleteObject(font);
    // One exit for all failures once the font exists: the mask is freed if it was made, and a
    // result of 0 becomes ERR_NO_MEMORY so that callers can rely on a negative value.
    if (result != 1) {
        if (mask > 0) BufFree(mask);
        text.text.clear();
        return result < 0 ? result : int16_t(ERR_NO_MEMORY);
    }
    return mask;
}

// Gives a colour for the dialog's sample; PixelValue below makes the matching choice for real
// image pixels. The fixed grays in the two must stay the same: 0x40 here is 64 there.
COLORREF TextColorRef(WORD id) noexcept
{
    const PaintColorRecord& pc = PaintColors();
    const HWND view = DisplayShellState().activeView;
    const bool gray = view && ViewImageType(view) == IMAGE_GRAY;
    const auto asGray = [&](COLORREF c) {
        // Multiplying by 0x010101 copies the luminance into red, green and blue: 0x80 becomes
        // 0x808080.
        return gray ? COLORREF(DWORD(ColorLuminance(c)) * 0x010101) : c;
    };
    switch (id) {
        case TEXT_COLOR_FOREGROUND: return asGray(pc.foreground);
        case TEXT_COLOR_BACKGROUND: return asGray(pc.background);
        case 612: return RGB(0, 0, 0);
        case 613: return RGB(0x40, 0x40, 0x40);
        case 614: return RGB(0x80, 0x80, 0x80);
        case 615: return RGB(0xC0, 0xC0, 0xC0);
        default: return RGB(255, 255, 255);
    }
}

namespace {

// The pixel value of a text colour in an image of the type.
void PixelValue(WORD id, WORD imageType, BYTE out[3]) noexcept
{
    const PaintColorRecord& pc = PaintColors();
    // An indexed image takes palette indexes, not colours, so any id other than the background's
    // gives the foreground index.
    if (imageType == IMAGE_INDEXED) {
        out[0] = out[1] = out[2] = BYTE(id == TEXT_COLOR_BACKGROUND ? pc.backgroundIndex : pc.foregroundIndex);
        return;
    }
    COLORREF c = 0;
    if (id == TEXT_COLOR_FOREGROUND) c = pc.foreground;
    else if (id == TEXT_COLOR_BACKGROUND) c = pc.background;
    else {
        static const BYTE fixed[5] = {0, 64, 128, 192, 255};
        // Ids outside the fixed range fall on its ends: 612 gives 0, 614 gives 128, and 616 or
        // more gives 255.
        const BYTE v = fixed[std::clamp<int>(id - 612, 0, 4)];
        c = RGB(v, v, v);
    }
    // Gray images use just the first byte, since TextPlace copies one byte per pixel for them.
    if (imageType == IMAGE_GRAY) {
        out[0] = out[1] = out[2] = ColorLuminance(c);
    } else {
        out[0] = GetRValue(c);
        out[1] = GetGValue(c);
        out[2] = GetBValue(c);
    }
}

// An empty field or a lone minus sign counts as a valid 0, so that typing a negative number raises
// no message halfway. Trailing letters clear ok but still return the digits before them: "12x"
// gives 12. The clamp leaves room to add a step of 1 in 16 bits.
int16_t ReadSigned(HWND dialog, int16_t id, bool* ok) noexcept
{
    char buffer[16] = {};
    GetDlgItemText(dialog, id, buffer, int16_t(sizeof buffer));
    if (!buffer[0] || std::strcmp(buffer, "-") == 0) {
        *ok = true;
        return 0;
    }
    char* end = nullptr;
    const long v = std::strtol(buffer, &end, 10);
    *ok = end && *end == 0;
    return int16_t(std::clamp<long>(v, -32000, 32000));
}

void ShowRange(HWND dialog, int16_t low, int16_t high) noexcept
{
    char format[80] = "Value must be within range (%d - %d).", message[100];
    LoadString(HINSTANCE(WORD(GetWindowWord(dialog, GWW_HINSTANCE))), IDS_RANGE, format, int16_t(sizeof format));
    // The loaded string serves as the format, so the resource must take exactly two int values,
    // low first.
    std::snprintf(message, sizeof message, format, low, high);
    MessageBox(dialog, message, nullptr, MB_OK | MB_ICONEXCLAMATION);
}

void ShowIllegal(HWND dialog) noexcept
{
    char message[80] = "Illegal number.";
    LoadString(HINSTANCE(WORD(GetWindowWord(dialog, GWW_HINSTANCE))), IDS_ILLEGAL_NUMBER, message,
               int16_t(sizeof message));
    MessageBox(dialog, message, nullptr, MB_OK | MB_ICONEXCLAMATION);
}

// Derives the longest size list from the screen DC's current font: a height of 16 gives 16 * 68 /
// 8 - 20 = 116. At least 1, so that the clamp in FillSizes has a valid range.
int16_t SizeLimit() noexcept
{
    TEXTMETRIC m{};
    const HDC dc = GetDC(HWND{});
    GetTextMetrics(dc, &m);
    ReleaseDC(HWND{}, dc);
    return int16_t(std::max(1, m.tmHeight * 68 / 8 - 20));
}

// Fills the size list and selects a row near the working height. A raster-only face lists the
// heights it has and locks the number field; other faces list 1 to SizeLimit() and let the user
// type.
void FillSizes(HWND dialog, bool opening) noexcept
{
    const HWND list = GetDlgItem(dialog, ID_SIZES);
    SendMessage(list, LB_RESETCONTENT, 0, 0);
    char item[8];
    int16_t selected = 1;
    const int16_t height = Height(text.workingFont);
    if (text.rasterOnly && !text.sizes.empty()) {
        // Starts at the last row, which also means "none found yet"; the first size not below the
        // wanted height then wins. With 12, 16 and 24, a height of 15 selects row 2, and a height
        // of 40 stays on row 3.
        selected = int16_t(text.sizes.size());
        for (size_t i = 0; i < text.sizes.size(); ++i) {
            std::snprintf(item, sizeof item, "%3d", Height(text.sizes[i]));
            SendMessage(list, LB_ADDSTRING, 0, LPARAM(item));
            if (selected == int16_t(text.sizes.size()) && Height(text.sizes[i]) >= height && i + 1 < text.sizes.size())
                selected = int16_t(i + 1);
        }
        SetDlgItemInt(dialog, ID_USER_SIZE, WORD(Height(text.sizes[size_t(selected - 1)])), FALSE);
        EnableWindow(GetDlgItem(dialog, ID_USER_SIZE), FALSE);
    } else {
        const int16_t n = SizeLimit();
        for (int16_t i = 1; i <= n; ++i) {
            std::snprintf(item, sizeof item, "%3d", i);
            SendMessage(list, LB_ADDSTRING, 0, LPARAM(item));
        }
        selected = std::clamp<int16_t>(height, 1, n);
        // Enabled before the number is written, because the ID_USER_SIZE handler ignores changes
        // while the field is disabled.
        EnableWindow(GetDlgItem(dialog, ID_USER_SIZE), TRUE);
        // On opening, a remembered typed size takes precedence over the list row, as it may be
        // larger than the last row.
        SetDlgItemInt(dialog, ID_USER_SIZE, WORD(opening && text.working.userSize ? text.working.userSize : selected),
                      FALSE);
    }
    SendMessage(list, LB_SETCURSEL, WPARAM(selected - 1), 0);
    InvalidateRect(list, nullptr, TRUE);
}

// EnumFonts calls ENUMALLSIZE for the face's fonts before it returns, so both fields must be reset
// first. A face that reports no sizes is treated as scalable.
void BuildSizes(HWND dialog) noexcept
{
    text.rasterOnly = true;
    text.sizes.clear();
    const HDC dc = GetDC(dialog);
    EnumFonts(dc, text.workingFont.lfFaceName, ENUMALLSIZE, 0);
    ReleaseDC(dialog, dc);
    if (text.sizes.empty()) text.rasterOnly = false;
}

// Without a selection the last row is taken, and an empty list gives 0, so the result is never
// negative.
int16_t ListSelection(HWND dialog, int16_t id) noexcept
{
    const HWND list = GetDlgItem(dialog, id);
    LRESULT i = SendMessage(list, LB_GETCURSEL, 0, 0);
    if (i < 0) i = SendMessage(list, LB_GETCOUNT, 0, 0) - 1;
    return int16_t(std::max<LRESULT>(0, i));
}

// Makes the selected row the working size. For a raster-only face the whole enumerated LOGFONT is
// taken; otherwise rows start at height 1, so the row's position is itself the height.
void TakeSize(HWND dialog) noexcept
{
    const int16_t position = int16_t(ListSelection(dialog, ID_SIZES) + 1);
    if (text.rasterOnly && position <= int16_t(text.sizes.size())) {
        text.workingFont = text.sizes[size_t(position - 1)];
    } else {
        if (!text.sizes.empty()) {
            char face[LF_FACESIZE];
            std::memcpy(face, text.workingFont.lfFaceName, LF_FACESIZE);
            // The other font attributes come from the face's first enumerated entry, while the
            // chosen face name is saved around the copy. A width of 0 below lets the font mapper
            // pick one to suit the new height.
            text.workingFont = text.sizes.front();
            std::memcpy(text.workingFont.lfFaceName, face, LF_FACESIZE);
        }
        text.workingFont.lfHeight = position;
        text.workingFont.lfWidth = 0;
    }
    SetDlgItemInt(dialog, ID_USER_SIZE, WORD(Height(text.workingFont)), FALSE);
}

void RepaintSample(HWND dialog) noexcept
{
    // No erase is requested, because PaintSample fills the whole sample rectangle itself.
    InvalidateRect(dialog, &text.sampleRect, FALSE);
}

// Besides drawing, this is where edited shadow offsets reach text.working: both fields are read,
// checked against half the font height and stored. A bad value ends the paint before BeginPaint.
void PaintSample(HWND dialog) noexcept
{
    const int16_t half = int16_t(Height(text.workingFont) / 2);
    for (int16_t id : {ID_SHADOW_X, ID_SHADOW_Y}) {
        bool ok = false;
        const int16_t v = ReadSigned(dialog, id, &ok);
        if (!ok || v < -half || v > half) {
            // The update region is validated first, and the box shows once
            // until the field changes: its own repaint would ask again.
            ValidateRect(dialog, nullptr);
            bool& warned = text.warned[id == ID_SHADOW_X ? 0 : 1];
            if (!warned) {
                warned = true;
                if (ok) ShowRange(dialog, int16_t(-half), half);
                else ShowIllegal(dialog);
                SetFocus(GetDlgItem(dialog, id));
            }
            return;
        }
        (id == ID_SHADOW_X ? text.working.shadowX : text.working.shadowY) = v;
    }
    PAINTSTRUCT ps{};
    const HDC dc = BeginPaint(dialog, &ps);
    // Large sizes can be far bigger than the sample box, so drawing is clipped to it to keep the
    // other controls intact.
    const HRGN clip = CreateRectRgnIndirect(&text.sampleRect);
    SelectClipRgn(dc, clip);
    const RECT& r = text.sampleRect;
    FillRect(dc, &r, HBRUSH(GetStockObject(WHITE_BRUSH)));
    const HFONT font = TextFontCreate(text.workingFont, text.working);
    TextLineBitmaps line{};
    if (font && text.sample[0] &&
        TextRenderLine(dc, font, text.working, text.sample, int16_t(std::strlen(text.sample)), &line)) {
        const int16_t x = int16_t((r.left + r.right) / 2 - line.width / 2);
        const int16_t y = int16_t((r.top + r.bottom) / 2 - line.height / 2);
        const bool shadow = text.working.shadowX || text.working.shadowY;
        const HDC memory = CreateCompatibleDC(dc);
        const HGDIOBJ old = SelectObject(memory, line.body);
        // With a shadow the body bitmap holds only the smear and ring, so it takes the shadow
        // colour and the letters are drawn over it at the line's origin. Without a shadow the body
        // is the text itself.
        const HBRUSH brush = CreateSolidBrush(TextColorRef(shadow ? text.working.shadowColor : text.working.textColor));
        const HGDIOBJ oldBrush = SelectObject(dc, brush);
        BitBlt(dc, x, y, line.width, line.height, memory, 0, 0, 0x00FC008A);
        SelectObject(dc, oldBrush);
        DeleteObject(brush);
        // The bitmap has to be out of the memory DC before FreeLine can delete it.
        SelectObject(memory, old);
        DeleteDC(memory);
        if (shadow) {
            const HGDIOBJ f = SelectObject(dc, font);
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, TextColorRef(text.working.textColor));
            TextOut(dc, int16_t(x + line.originX), int16_t(y + line.originY), text.sample,
                    int16_t(std::strlen(text.sample)));
            SelectObject(dc, f);
        }
        FreeLine(line);
    }
    if (font) DeleteObject(font);
    SelectClipRgn(dc, HRGN{});
    DeleteObject(clip);
    EndPaint(dialog, &ps);
}

void ShowShadowRange(HWND dialog) noexcept
{
    // Half the height, rounded down, is the limit that PaintSample and WM_VSCROLL also apply: 25
    // gives (-12 - 12).
    const int16_t half = int16_t(Height(text.workingFont) / 2);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "(%d - %d)", -half, half);
    SetDlgItemText(dialog, ID_SHADOW_RANGE, buffer);
}

}  // namespace

// Called by EnumFonts with the dialog handle in the low word. A face may be reported more than
// once, so it is added only if no identical name is listed. Returning 1 keeps the enumeration
// going.
int16_t ENUMALLFACES(const LOGFONT* font, const TEXTMETRIC*, int16_t, LPARAM dialog) noexcept
{
    const HWND list = GetDlgItem(HWND(WORD(dialog)), ID_FACES);
    if (SendMessage(list, LB_FINDSTRINGEXACT, WPARAM(-1), LPARAM(font->lfFaceName)) < 0)
        SendMessage(list, LB_ADDSTRING, 0, LPARAM(font->lfFaceName));
    return 1;
}

// Inserts the font at its sorted place and drops a height already present, so the first font
// reported at a height is kept. A single font that is not raster makes the whole face count as
// scalable.
int16_t ENUMALLSIZE(const LOGFONT* font, const TEXTMETRIC*, int16_t type, LPARAM) noexcept
{
    if (!(type & RASTER_FONTTYPE)) text.rasterOnly = false;
    const auto at = std::lower_bound(text.sizes.begin(), text.sizes.end(), Height(*font),
                                     [](const LOGFONT& f, int16_t h) { return Height(f) < h; });
    if (at == text.sizes.end() || Height(*at) != Height(*font)) text.sizes.insert(at, *font);
    return 1;
}

// Edits only the working copies until IDOK. The result, 1 for IDOK and 0 for IDCANCEL, is what
// ToolTextProc tests before it places any text.
BOOL DLGPROCFONTSET(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    switch (message) {
        case WM_INITDIALOG: {
            RECT own{}, parent{};
            GetWindowRect(dialog, &own);
            GetWindowRect(GetParent(dialog) ? GetParent(dialog) : GetDesktopWindow(), &parent);
            MoveWindow(dialog, int16_t((parent.left + parent.right - (own.right - own.left)) / 2),
                       int16_t((parent.top + parent.bottom - (own.bottom - own.top)) / 2),
                       int16_t(own.right - own.left), int16_t(own.bottom - own.top), FALSE);
            GetWindowRect(GetDlgItem(dialog, ID_SAMPLE_BOX), &text.sampleRect);
            // A RECT is laid out as two corner points, so each corner is converted in place by
            // viewing it as a POINT.
            ScreenToClient(dialog, reinterpret_cast<POINT*>(&text.sampleRect.left));
            ScreenToClient(dialog, reinterpret_cast<POINT*>(&text.sampleRect.right));
            InflateRect(&text.sampleRect, -1, -1);
            // The working copies are loaded before any control is filled, since controls may send
            // change notices while being set and the handlers write to these copies.
            text.working = text.style;
            text.workingFont = text.font;
            text.warned[0] = text.warned[1] = false;
            SetDlgItemInt(dialog, ID_SHADOW_X, WORD(text.working.shadowX), TRUE);
            SetDlgItemInt(dialog, ID_SHADOW_Y, WORD(text.working.shadowY), TRUE);
            const HWND view = DisplayShellState().activeView;
            const bool indexed = view && ViewImageType(view) == IMAGE_INDEXED;
            static const char* const names[] = {"Foreground", "Background", "Black", "Dark Gray",
                                                "Gray",       "Light Gray", "White"};
            for (int16_t id : {ID_TEXT_COLOR, ID_SHADOW_COLOR}) {
                const HWND box = GetDlgItem(dialog, id);
                // An indexed image allows just the palette's foreground for the text and
                // background for the shadow, so each list gets its one entry and is disabled.
                if (indexed) {
                    SendMessage(box, CB_ADDSTRING, 0, LPARAM(names[id == ID_TEXT_COLOR ? 0 : 1]));
                    SendMessage(box, CB_SETCURSEL, 0, 0);
                    EnableWindow(box, FALSE);
                } else {
                    for (const char* n : names) SendMessage(box, CB_ADDSTRING, 0, LPARAM(n));
                    const WORD c = id == ID_TEXT_COLOR ? text.working.textColor : text.working.shadowColor;
                    // The list position is the colour id minus TEXT_COLOR_FOREGROUND, and the
                    // selection handler adds it back, so the order of names must follow the ids.
                    SendMessage(box, CB_SETCURSEL, WPARAM(c - TEXT_COLOR_FOREGROUND), 0);
                }
            }
            if (indexed) {
                text.working.textColor = TEXT_COLOR_FOREGROUND;
                text.working.shadowColor = TEXT_COLOR_BACKGROUND;
            }
            CheckDlgButton(dialog, ID_BOLD, text.working.bold);
            CheckDlgButton(dialog, ID_UNDERLINE, text.working.underline);
            CheckDlgButton(dialog, ID_ITALIC, text.working.italic);
            CheckDlgButton(dialog, ID_STRIKEOUT, text.working.strikeout);
            CheckDlgButton(dialog, ID_OUTLINE, text.working.outline);
            const HDC dc = GetDC(dialog);
            EnumFonts(dc, nullptr, ENUMALLFACES, LPARAM(WORD(dialog)));
            ReleaseDC(dialog, dc);
            const HWND faces = GetDlgItem(dialog, ID_FACES);
            LRESULT at = SendMessage(faces, LB_FINDSTRINGEXACT, WPARAM(-1), LPARAM(text.workingFont.lfFaceName));
            // With no remembered face, or one that is not installed, the first listed face is used
            // and its name is copied into the working font. This must be settled before
            // BuildSizes, which enumerates by that name.
            if (at < 0 || !text.workingFont.lfFaceName[0]) {
                at = 0;
                SendMessage(faces, LB_GETTEXT, 0, LPARAM(text.workingFont.lfFaceName));
            }
            SendMessage(faces, LB_SETCURSEL, WPARAM(at), 0);
            BuildSizes(dialog);
            // A height of 0 means none has been chosen yet: the smallest listed size is used, or
            // 24 when the face lists none.
            if (!text.workingFont.lfHeight) text.workingFont.lfHeight = text.sizes.empty() ? 24 : text.sizes.front().lfHeight;
            FillSizes(dialog, true);
            ShowShadowRange(dialog);
            SetDlgItemText(dialog, ID_SAMPLE_TEXT, text.sample);
            SetDlgItemText(dialog, ID_TEXT, text.text.c_str());
            if (DisplayPort().statusMessage) DisplayPort().statusMessage(194);
            return TRUE;
        }
        case WM_PAINT:
            PaintSample(dialog);
            return TRUE;
        case WM_VSCROLL: {
            // The shadow fields' scroll bars step them by one within the allowed range.
            const int16_t id = int16_t(GetDlgCtrlID(HWND(WORD(HIWORD(lParam)))) - 2);
            if (id != ID_SHADOW_X && id != ID_SHADOW_Y) return FALSE;
            const WORD code = WORD(wParam);
            int16_t step = 0;
            if (code == SB_LINEUP || code == SB_PAGEUP) step = 1;
            else if (code == SB_LINEDOWN || code == SB_PAGEDOWN) step = -1;
            if (!step) return TRUE;
            bool ok = false;
            // The stepped value is checked before it is written, so at the limit the field keeps
            // its number and the user hears a beep.
            const int16_t v = int16_t(ReadSigned(dialog, id, &ok) + step);
            const int16_t half = int16_t(Height(text.workingFont) / 2);
            if (!ok || v < -half || v > half) MessageBeep(0);
            else SetDlgItemInt(dialog, id, WORD(v), TRUE);
            RepaintSample(dialog);
            return TRUE;
        }
        case WM_COMMAND: {
            const WORD id = LOWORD(wParam);
            switch (id) {
                case ID_FACES: {
                    const HWND faces = GetDlgItem(dialog, ID_FACES);
                    SendMessage(faces, LB_GETTEXT, WPARAM(ListSelection(dialog, ID_FACES)),
                                LPARAM(text.workingFont.lfFaceName));
                    // The order matters: BuildSizes lists the new face's sizes, FillSizes selects
                    // the one nearest the old height, TakeSize reads that selection into the font,
                    // and the shadow range follows from the new height.
                    BuildSizes(dialog);
                    FillSizes(dialog, false);
                    TakeSize(dialog);
                    ShowShadowRange(dialog);
                    break;
                }
                case ID_SIZES:
                    TakeSize(dialog);
                    ShowShadowRange(dialog);
                    break;
                // The style flags are flipped on each notice instead of being read from the boxes,
                // so they agree only because WM_INITDIALOG sets the boxes from the same flags.
                case ID_BOLD: text.working.bold ^= 1; break;
                case ID_UNDERLINE: text.working.underline ^= 1; break;
                case ID_ITALIC: text.working.italic ^= 1; break;
                case ID_STRIKEOUT: text.working.strikeout ^= 1; break;
                case ID_OUTLINE: text.working.outline ^= 1; break;
                case ID_SAMPLE_TEXT: {
                    char buffer[8] = {};
                    // The count of 4 includes the terminator, so the sample is at most three
                    // characters.
                    GetDlgItemText(dialog, ID_SAMPLE_TEXT, buffer, 4);
                    std::memcpy(text.sample, buffer, 4);
                    text.sample[3] = 0;
                    break;
                }
                case ID_USER_SIZE: {
                    if (HIWORD(wParam) != EN_CHANGE || !IsWindowEnabled(GetDlgItem(dialog, ID_USER_SIZE))) return TRUE;
                    char buffer[16] = {};
                    GetDlgItemText(dialog, ID_USER_SIZE, buffer, int16_t(sizeof buffer));
                    char* end = nullptr;
                    const unsigned long v = std::strtoul(buffer, &end, 10);
                    // Unlike the shadow fields, an empty size is refused. A negative entry such as
                    // -5 wraps to a huge unsigned value and is caught by the range test below.
                    if (!buffer[0] || *end) {
                        ShowIllegal(dialog);
                        SetFocus(GetDlgItem(dialog, ID_USER_SIZE));
                        return TRUE;
                    }
                    if (v > unsigned(SIZE_LIMIT)) {
                        ShowRange(dialog, 0, SIZE_LIMIT);
                        SetFocus(GetDlgItem(dialog, ID_USER_SIZE));
                        return TRUE;
                    }
                    text.workingFont.lfHeight = int16_t(v);
                    text.working.userSize = int16_t(v);
                    // A smaller font narrows the shadow range, so offsets already entered are
                    // pulled in: at size 20 the limit is 10 and a shadow of 15 becomes 10. Fields
                    // that do not hold a number are left as they are.
                    const int16_t half = int16_t(v / 2);
                    ShowShadowRange(dialog);
                    for (int16_t sid : {ID_SHADOW_X, ID_SHADOW_Y}) {
                        bool ok = false;
                        const int16_t s = ReadSigned(dialog, sid, &ok);
                        if (ok && (s < -half || s > half))
                            SetDlgItemInt(dialog, sid, WORD(std::clamp<int16_t>(s, int16_t(-half), half)), TRUE);
                    }
                    break;
                }
                case ID_SHADOW_X:
                case ID_SHADOW_Y:
                    if (HIWORD(wParam) == EN_CHANGE) text.warned[id == ID_SHADOW_X ? 0 : 1] = false;
                    break;
                case ID_TEXT_COLOR:
                case ID_SHADOW_COLOR:
                    if (HIWORD(wParam) != CBN_SELCHANGE) return TRUE;
                    (id == ID_TEXT_COLOR ? text.working.textColor : text.working.shadowColor) =
                        WORD(TEXT_COLOR_FOREGROUND + SendMessage(GetDlgItem(dialog, id), CB_GETCURSEL, 0, 0));
                    break;
                case IDOK: {
                    std::vector<char> buffer(TEXT_LIMIT + 1, 0);
                    GetDlgItemText(dialog, ID_TEXT, buffer.data(), int16_t(buffer.size()));
                    text.text = buffer.data();
                    // Text made only of spaces and control characters counts as none. The dialog
                    // still ends with 1, and ToolTextProc then stops at its empty-text test.
                    if (std::all_of(text.text.begin(), text.text.end(), [](char c) { return BYTE(c) < BYTE('!'); }))
                        text.text.clear();
                    text.font = text.workingFont;
                    text.style = text.working;
                    text.sizes.clear();
                    if (DisplayPort().statusMessage) DisplayPort().statusMessage(1001);
                    EndDialog(dialog, 1);
                    return TRUE;
                }
                case IDCANCEL:
                    text.sizes.clear();
                    if (DisplayPort().statusMessage) DisplayPort().statusMessage(1001);
                    EndDialog(dialog, 0);
                    return TRUE;
                default:
                    return FALSE;
            }
            // Cases that leave the switch with break have changed something the sample shows;
            // those that return early skip this repaint.
            RepaintSample(dialog);
            return TRUE;
        }
        default:
            return FALSE;
    }
}

// Builds a coloured floating buffer to go with the mask and makes the pair the document's
// selection. On 1 the document holds both buffers. On any other result the caller still owns the
// mask, and the floating buffer has been freed here. A 0 means the undo step was refused.
int16_t TextPlace(HWND view, DWORD imagePoint, int16_t mask) noexcept
{
    const int16_t doc = ViewGetDoc(view);
    DocRecord d{};
    {
        DocScope rec(doc);
        if (!rec) return ERR_INVALID_PARAMETER;
        // The record is copied and the scope closed before the buffer work; a second scope is
        // opened at the end to write the new selection.
        d = *rec.Get();
    }
    const int16_t image = d.image;
    const int16_t bits = BufGetInfo(image, BI_BITS);
    const WORD bytes = bits == 24 ? 3 : 1;
    const int16_t w = BufGetInfo(mask, BI_WIDTH), h = BufGetInfo(mask, BI_HEIGHT);
    // The floating buffer takes its size from the mask and its pixel format from the image, so its
    // pixels match the image's.
    const int16_t floating = BufCreate(bits, w, h, BufGetInfo(image, BI_PLANES), BufGetInfo(image, BI_ALIGNMENT),
                                       BufGetInfo(image, BI_OPTION));
    if (floating <= 0) return floating < 0 ? floating : int16_t(ERR_NO_MEMORY);
    BYTE textValue[3], shadowValue[3];
    PixelValue(text.style.textColor, d.imageType, textValue);
    PixelValue(text.style.shadowColor, d.imageType, shadowValue);
    const bool shadow = text.style.shadowX || text.style.shadowY;
    int16_t result = 1;
    {
        RowCursor m{}, f{};
        result = RowBegin(mask, 0, ROW_READWRITE, &m);
        if (result == 1) {
            result = RowBegin(floating, 0, ROW_WRITE, &f);
            for (int16_t r = 0; r < h && result == 1; ++r) {
                BYTE* mr = RowNext(&m);
                BYTE* fr = RowNext(&f);
                if (!mr || !fr) {
                    result = ERR_NO_MEMORY;
                    break;
                }
                for (int16_t x = 0; x < w; ++x) {
                    const BYTE* v = textValue;
                    // With a shadow, mask value 255 marks shadow and ring pixels and 128 marks
                    // letters. Letters keep the text colour and are raised to 255, so that no
                    // half-strength value remains in the finished mask.
                    if (shadow) {
                        if (mr[x] == 255) v = shadowValue;
                        else if (mr[x] == 128) mr[x] = 255;
                    }
                    std::memcpy(fr + size_t(x) * bytes, v, bytes);
                }
            }
            // The floating cursor may have failed to open, while the mask's is known to be open
            // here, so only the former is tested.
            if (f.buffer) RowEnd(&f);
            RowEnd(&m);
        }
    }
    if (result != 1) {
        BufFree(floating);
        return result < 0 ? result : int16_t(ERR_NO_MEMORY);
    }
    // The undo step has to begin before the old selection is committed or removed, as it could not
    // record the earlier state afterwards.
    if (Undo().state != UNDO_OFF && SelUndoBegin(view, SEL_UNDO_TEXT) != 1) {
        BufFree(floating);
        return 0;
    }
    if (d.floating > 0 && SelectionPort().commitFloating) SelectionPort().commitFloating(view, SEL_COMMIT_FREE_FLOATING);
    const HWND canvas = HWND(WORD(ViewGetInfo(view, VI_CANVAS)));
    // The mask is asked for afresh, because d was copied before the commit above, which may have
    // changed the document.
    if (DocGetInfo(doc, DI_MASK) > 0) SelRemove(canvas, TRUE);
    int32_t x = int16_t(LOWORD(imagePoint)), y = int16_t(HIWORD(imagePoint));
    // Moves the corner back when the far edge would pass the limit: with w = 100 and x = 32700 the
    // sum is 32800, so x becomes 32660.
    if (x + w > PLACE_LIMIT - 1) x = PLACE_LIMIT - w;
    if (y + h > PLACE_LIMIT - 1) y = PLACE_LIMIT - h;
    {
        DocScope rec(doc);
        if (!rec) {
            BufFree(floating);
            return ERR_INVALID_PARAMETER;
        }
        rec->floating = floating;
        rec->mask = mask;
        rec->floatingDetached = 1;
        rec->selX = int16_t(x);
        rec->selY = int16_t(y);
        rec->selWidth = w;
        rec->selHeight = h;
        rec->selectionKind = 5;
    }
    // This rectangle includes its last column and row, hence the - 1, while the one passed to
    // DocInvalidateViews excludes them: x = 10 and w = 20 give a right side of 29 here and 30
    // there.
    Outline().selRect = RECT{int16_t(x), int16_t(y), int16_t(x + w - 1), int16_t(y + h - 1)};
    SelBuildOutline(view, 0);
    SelAntsStart(canvas);
    const RECT rect{int16_t(x), int16_t(y), int16_t(x + w), int16_t(y + h)};
    DocInvalidateViews(view, TRUE, FALSE, &rect, TRUE);
    BufSetModified(floating, BI_MODIFIED, 1);
    return 1;
}

// A button press runs the whole tool: the dialog, TextRasterise, then TextPlace at the clicked
// image point. A return of 1 means the message was handled, 0 that it was not.
LRESULT ToolTextProc(HWND canvas, UINT message, WPARAM, LPARAM, DWORD imagePoint) noexcept
{
    switch (message) {
        case WM_LBUTTONDOWN: {
            if (DisplayShellState().toolDragActive) return 1;
            const HWND parent = GetParent(canvas);
            // The canvas's parent is used if it shows a document; otherwise the text goes to the
            // active view.
            const HWND view = parent && ViewGetDoc(parent) > 0 ? parent : DisplayShellState().activeView;
            if (!view) return 1;
            if (!SelectionPort().runDialog || SelectionPort().runDialog(112, DLGPROCFONTSET) != 1) return 1;
            if (text.text.empty()) return 1;
            // The drag flag is raised only after the dialog has closed, and it is lowered below
            // whatever the result, since a flag left set would make later clicks return at the
            // first test.
            if (DisplayPort().setToolDrag) DisplayPort().setToolDrag(true);
            const int16_t mask = TextRasterise(DisplayShellState().frameWindow);
            int16_t result = mask;
            if (mask > 0) {
                result = TextPlace(view, imagePoint, mask);
                // TextPlace takes over the mask only when it returns 1.
                if (result != 1) BufFree(mask);
            }
            if (DisplayPort().setToolDrag) DisplayPort().setToolDrag(false);
            // A result of 0, the refused undo step, is passed over without a message; only
            // negative codes are shown.
            if (result < 0 && DisplayPort().showError) DisplayPort().showError(DisplayShellState().frameWindow, result);
            return 1;
        }
        case WM_MOUSEMOVE:
        case 514:
        case 515:
        case 516:
            return 1;
        default:
            return 0;
    }
}

}  // namespace fotrel
