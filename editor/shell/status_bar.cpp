// The status bar: the position area on the left (cursor position, selection,
// colour readout or the help prompt) and the message area on the right (menu
// hints, the memory display, the text of a running operation).
#include <algorithm>
#include <cstring>

#include "editor/processing/colour/colour.h"
#include "editor/settings/settings.h"
#include "editor/tools/tools.h"
#include "kernel/module.h"
#include "kernel/strings.h"
#include "kernel/task_hooks.h"
#include "status_internal.h"

namespace fotrel {

namespace {

// Both records sit in one struct, so a single lookup serves the bar and the running operation's
// meter, and both are always from the same instance.
struct StatusRecords {
    StatusState status;
    ProgressMeter meter;
};

// Code outside an instance of the editor (a test's own task) keeps the
// records per thread.
thread_local StatusRecords looseRecords{};
// Replaces only the calling thread's loose copy; records held in an instance's module state are
// not touched here.
void StatusReset() noexcept
{
    looseRecords = StatusRecords{};
}
const DesktopResetHookRegistration resetStatus(StatusReset, HOOK_ORDER_MEMORY - 2);

// The lookup is made anew at every call, so Status() and Meter() follow whichever instance is
// current. Callers take a reference at the start of a function and use it for that call only.
StatusRecords& Records() noexcept
{
    StatusRecords* r = ModuleInstanceState<StatusRecords>();
    return r ? *r : looseRecords;
}

constexpr COLORREF LIGHT_GRAY = RGB(192, 192, 192);
constexpr COLORREF MID_GRAY = RGB(128, 128, 128);
constexpr COLORREF WHITE = RGB(255, 255, 255);
constexpr COLORREF BLACK = RGB(0, 0, 0);

// The string ids of the bar's texts.
enum StatusString : WORD {
    STR_FONT_FACE = 500,
    STR_POSITION_SEPARATOR = 501,
    // Without a text, StatusMessageValue takes this id as a request for the whole memory display,
    // or for putting back a saved message, and not as a string to show by itself.
    STR_MEMORY_FREE = 1001,
    STR_EMS_FREE = 1002,
    STR_PRESS_ESC = 1020,
    STR_TYPE_AND_SIZE = 1021,
    STR_POSITION = 1069,
    STR_POSITION_VALUE = 1070,
    STR_SELECTION = 1071,
    STR_GRAY = 1072,
    STR_INDEX = 1073,
    STR_RGB = 1074,
    STR_HSB = 1075,
    STR_HLS = 1076,
    STR_CMYK = 1077,
    STR_HSB_NO_HUE = 1084,
    // Without a text, this id makes StatusMessageValue set the current message aside until
    // STR_MEMORY_FREE is next requested.
    STR_MEMORY_SWAPPING = 1104,
    STR_HELP_PROMPT = 16385,
};

// Modes that StatusShowPixel gives a readout of their own; every other value falls through to red,
// green and blue.
enum ColorMode : WORD { COLOR_MODE_HSB = 9, COLOR_MODE_HLS = 10, COLOR_MODE_CMYK = 11 };

// Formats with a format loaded at run time; the output is cut at size.
template <class... A>
int16_t Format(char* buffer, size_t size, const char* format, const A&... args) noexcept
{
    // The extra WsArg(0) keeps the array from having length zero when there are no arguments; the
    // span leaves it out.
    const WsArg list[sizeof...(A) + 1] = {WsArg(args)..., WsArg(0)};
    return wvsprintfn(buffer, size, format, std::span<const WsArg>(list, sizeof...(A)));
}

// The view points into the caller's buffer, so the text must be used before the same buffer is
// loaded again. The callers pass data() on as a C string, which works because the view covers the
// buffer up to its terminator.
std::string_view Loaded(WORD id, char* buffer, int16_t size) noexcept
{
    StatusLoadString(id, buffer, size);
    return buffer;
}

// The target must be a buffer of STATUS_TEXT_BYTES. strncat writes its terminator after the
// counted characters, hence the one byte held back; what doesn't fit is cut, and a full buffer
// stays as it is.
void Append(char* text, const char* more) noexcept
{
    const size_t used = std::strlen(text);
    if (used + 1 >= STATUS_TEXT_BYTES) return;
    std::strncat(text, more, STATUS_TEXT_BYTES - 1 - used);
}

// Right and bottom are exclusive, as in FillRect. An empty or inverted box returns before a brush
// is made, so narrow windows need no check in the callers.
void FillBox(HDC dc, int16_t left, int16_t top, int16_t right, int16_t bottom, COLORREF color) noexcept
{
    if (right <= left || bottom <= top) return;
    const HBRUSH brush = CreateSolidBrush(color);
    const RECT r{left, top, right, bottom};
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

// A one-pixel frame: topLeft along the top and left edges, bottomRight
// along the bottom and right edges; right and bottom are the last pixels.
void Frame(HDC dc, int16_t left, int16_t top, int16_t right, int16_t bottom, COLORREF topLeft,
           COLORREF bottomRight) noexcept
{
    // The bottom and right edges own the shared corners. With 6, 3, 20, 10 the top line covers x 6
    // to 19 and the left line y 3 to 9, while the bottom line covers x 6 to 20 and the right line
    // includes the pixel at 20, 3.
    if (right <= left || bottom <= top) return;
    FillBox(dc, left, top, right, int16_t(top + 1), topLeft);
    FillBox(dc, left, top, int16_t(left + 1), bottom, topLeft);
    FillBox(dc, left, bottom, int16_t(right + 1), int16_t(bottom + 1), bottomRight);
    FillBox(dc, right, top, int16_t(right + 1), bottom, bottomRight);
}

// Measures with the font selected in the context at that moment, so the bar's font must be
// selected first or the width won't match the drawn text.
int16_t TextWidth(HDC dc, const char* text) noexcept
{
    return int16_t(LOWORD(GetTextExtent(dc, text, int16_t(std::strlen(text)))));
}

// Text in the bar's font, black on light gray; returns where it ends.
int16_t DrawBarText(HDC dc, int16_t x, const char* text) noexcept
{
    // Opaque mode paints the gray behind each character, so new text covers old text without a
    // separate erase; only a longer old text leaves a tail. The end is measured before the old
    // font goes back.
    const HGDIOBJ old = Status().font ? SelectObject(dc, Status().font) : HGDIOBJ{};
    SetTextColor(dc, BLACK);
    SetBkColor(dc, LIGHT_GRAY);
    SetBkMode(dc, OPAQUE);
    const int16_t n = int16_t(std::strlen(text));
    if (n > 0) TextOut(dc, x, 4, text, n);
    const int16_t end = int16_t(x + TextWidth(dc, text));
    if (old) SelectObject(dc, old);
    return end;
}

void ReadMemoryFigures(DWORD* memoryKb, DWORD* emsKb) noexcept;

// The memory display: free memory, free expanded memory and the active
// document's type and working size. The figures are read now, so the
// display is right before the timer's first tick; they become the values
// the timer compares with.
void ComposeMemoryText(char* text) noexcept
{
    StatusState& s = Status();
    ReadMemoryFigures(&s.memoryKb, &s.emsKb);
    char format[128];
    Format(text, STATUS_TEXT_BYTES, Loaded(STR_MEMORY_FREE, format, sizeof format).data(), s.memoryKb);
    // A zero frame segment means there is no expanded memory to report, and the part is left out
    // rather than shown as zero.
    if (Store().emsFrameSegment != 0) {
        char part[96];
        Format(part, sizeof part, Loaded(STR_EMS_FREE, format, sizeof format).data(), s.emsKb);
        Append(text, part);
    }
    // The type name is empty while no document is described, which also hides the size.
    if (s.typeName[0]) {
        char part[96];
        Format(part, sizeof part, Loaded(STR_TYPE_AND_SIZE, format, sizeof format).data(), s.typeName,
               LONG(s.workingKb));
        Append(text, part);
    }
}

// The hint appears only while an operation is running and can be aborted.
void AppendEscHint(char* text) noexcept
{
    if (!Meter().running || !Meter().abortable) return;
    char hint[64];
    Append(text, Loaded(STR_PRESS_ESC, hint, sizeof hint).data());
}

// Reads the free figures the memory display shows.
void ReadMemoryFigures(DWORD* memoryKb, DWORD* emsKb) noexcept
{
    // Both figures are in KB: bytes divided by 1024 here, and free expanded pages times 16 below,
    // so 10 free pages read as 160.
    DWORD free = GetFreeSpace(0) / 1024;
    if (free < 1) free = GlobalCompact(0) / 1024;  // real mode reports nothing here
    *memoryKb = free;
    *emsKb = Store().emsFrameSegment != 0 ? DWORD(EmsFreePages()) * 16 : 0;
}

// What the document's image, floating and mask buffers take, in KB rounded up.
DWORD WorkingSizeKb(HWND window) noexcept
{
    int16_t doc = 0, image = 0, floating = 0, mask = 0;
    // A view that reports no buffers counts as zero. The document handle is fetched as well, but
    // only the other three are added up.
    if (ViewGetBuffers(window, &doc, &image, &floating, &mask) < 1) return 0;
    uint64_t bytes = 0;
    for (const int16_t b : {image, floating, mask}) {
        if (b < 1) continue;
        const ImageBuffer* record = BufLockRecord(b);
        if (!record) continue;
        // The header and the swap path are copied while the record is locked, so the file can be
        // opened after the unlock without touching the record again.
        const BufHeader header = record->header;
        // The array starts zeroed and one byte less than its size is copied, so the path is always
        // terminated.
        char swapPath[BUF_SWAP_PATH_BYTES] = {};
        if (header.storageKind == STORAGE_SWAP) std::memcpy(swapPath, record->swapPath, sizeof swapPath - 1);
        BufUnlockRecord(b);
        if (header.storageKind == STORAGE_SWAP) {
            // A swap-file buffer takes its file's length on disk.
            OFSTRUCT ofs{};
            const HFILE file = OpenFile(swapPath, &ofs, OF_READ);
            if (file != HFILE_ERROR) {
                // Seeking to the end (origin 2) returns the file's length. A file that can't be
                // opened adds nothing to the sum.
                const LONG length = _llseek(file, 0, 2);
                _lclose(file);
                if (length > 0) bytes += uint64_t(length);
            }
            continue;
        }
        // All blocks but the last count in full, the last by its rows. Three blocks of 60000 bytes
        // with 10 rows of 500 in the last give 120000 + 5000 = 125000 bytes, shown as 123 KB. The
        // 64-bit casts keep the products from overflowing.
        if (header.blockCount > 0)
            bytes += uint64_t(header.blockCount - 1) * header.blockSize +
                     uint64_t(header.rowsInLastBlock) * header.rowBytes;
    }
    return DWORD((bytes + 1023) / 1024);
}

}  // namespace

StatusState& Status() noexcept
{
    return Records().status;
}
ProgressMeter& Meter() noexcept
{
    return Records().meter;
}
// Gives both records for one lookup, for code that needs the two together.
void StatusAndMeter(StatusState*& status, ProgressMeter*& meter) noexcept
{
    StatusRecords& r = Records();
    status = &r.status;
    meter = &r.meter;
}

int16_t StatusLoadString(WORD id, char* buffer, int16_t size) noexcept
{
    // The buffer is emptied before loading, so a string that can't be loaded reads as empty text
    // instead of leftover bytes. A size of zero or less leaves the buffer alone.
    if (size <= 0) return 0;
    buffer[0] = 0;
    return LoadString(Shell().instance, id, buffer, size);
}

// Turns a width in characters into the x position where the message area begins: with an average
// width of 7, 30 characters give 215. The font's width must be known first, so StatusInit calls
// this only after reading the metrics.
int16_t StatusSplitFor(int16_t characters) noexcept
{
    return int16_t(characters * Status().charWidth + 5);
}

// Returns 0 when the display context or the font can't be had, and then the measurements are not
// updated and the progress ports not installed.
int16_t StatusInit() noexcept
{
    StatusState& s = Status();
    const HDC ic = CreateIC("DISPLAY", nullptr, nullptr, nullptr);
    if (!ic) return 0;
    int16_t ppi = GetDeviceCaps(ic, LOGPIXELSY);
    if (ppi <= 0) ppi = 72;
    char face[32];
    StatusLoadString(STR_FONT_FACE, face, sizeof face);
    // A repeated call replaces the font, so the earlier one is deleted here to keep it from
    // leaking.
    if (s.font) DeleteObject(s.font);
    // Ten points in pixels: 96 pixels per inch give 13, and the fallback of 72 gives 10.
    s.font = CreateFont(int16_t(ppi * 10 / 72), 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, PROOF_QUALITY, FF_SWISS,
                        face);
    if (!s.font) {
        DeleteDC(ic);
        return 0;
    }
    const HGDIOBJ old = SelectObject(ic, s.font);
    TEXTMETRIC tm{};
    GetTextMetrics(ic, &tm);
    // The font is taken out of the context before the context goes, as it lives on in the status
    // record.
    SelectObject(ic, old);
    DeleteDC(ic);
    s.charWidth = tm.tmAveCharWidth;
    // The 7 pixels are the margins around the text. A 16-pixel font gives a height of 23: the
    // frame lines lie at 3 and 20, and text drawn at 4 fills the rows 4 to 19 between them.
    s.barHeight = int16_t(tm.tmHeight + 7);
    s.split = StatusSplitFor(SPLIT_NORMAL);
    s.positionEnabled = true;
    ProgressInstallPorts();
    return 1;
}

// Clearing the record also clears the font handle, so a second call deletes nothing and later
// drawing falls back to the context's own font.
void StatusFree() noexcept
{
    StatusState& s = Status();
    if (s.font) DeleteObject(s.font);
    s = StatusState{};
}

HFONT StatusFont() noexcept
{
    return Status().font;
}

// The stored handle may outlive its window, hence the IsWindow test. An empty result tells callers
// to keep the text but skip drawing.
HWND StatusBarWindow() noexcept
{
    const HWND bar = Shell().statusBar;
    return bar && IsWindow(bar) ? bar : HWND{};
}

void StatusDrawPosition(HDC dc) noexcept
{
    StatusState& s = Status();
    if (Meter().running) return;
    const int16_t right = int16_t(s.split - 15);
    Frame(dc, 6, 3, right, int16_t(s.barHeight - 3), MID_GRAY, WHITE);
    int16_t end = 10;
    if (s.positionText[0]) end = DrawBarText(dc, 10, s.positionText);
    // Erases the tail of a longer previous text. With the split at 200, an old end of 120 and a
    // new end of 80, the columns 80 to 184 are filled and the frame line at 185 stays. Callers
    // that have just repainted the background set positionEnd to 0, which skips this.
    if (s.positionEnd > end && s.positionEnd < s.split)
        FillBox(dc, end, 4, right, int16_t(s.barHeight - 3), LIGHT_GRAY);
    s.positionEnd = end;
}

void StatusDrawMessage(HDC dc) noexcept
{
    StatusState& s = Status();
    const ProgressMeter& m = Meter();
    const int16_t left = int16_t(s.split + 1);
    int16_t right = int16_t(s.width - 5);
    if (!m.running) {
        const HGDIOBJ old = s.font ? SelectObject(dc, s.font) : HGDIOBJ{};
        // The box reaches to 40 pixels before the window's edge, or further if the text needs it.
        // With the split at 200, a width of 640 and text 100 wide, 304 loses to 600. The font is
        // selected first so that the measurement matches.
        right = std::max<int16_t>(int16_t(s.split + 4 + TextWidth(dc, s.messageText)), int16_t(s.width - 40));
        if (old) SelectObject(dc, old);
    }
    FillBox(dc, int16_t(left + 1), 4, right, int16_t(s.barHeight - 3), LIGHT_GRAY);
    s.messageEnd = DrawBarText(dc, int16_t(s.split + 4), s.messageText);
    if (m.running) {
        Frame(dc, left, 3, right, int16_t(s.barHeight - 3), WHITE, BLACK);
        // The covered part of the bar shows inverted.
        if (m.barEnd > s.split) {
            // Background and text were redrawn just above, so the inversion starts from plain
            // pixels; inverting the same area twice would cancel out.
            const RECT slice{s.split, 3, m.barEnd, int16_t(s.barHeight - 1)};
            InvertRect(dc, &slice);
        }
    } else {
        Frame(dc, left, 3, right, int16_t(s.barHeight - 3), MID_GRAY, WHITE);
    }
}

// The bar itself: light gray with a black line along its top and a white one under it.
static void StatusPaintFrame(HDC dc) noexcept
{
    // Width and height come from the last WM_SIZE. This wipes both areas, so callers reset
    // positionEnd and then draw the areas again.
    const StatusState& s = Status();
    FillBox(dc, 0, 0, s.width, s.height, LIGHT_GRAY);
    FillBox(dc, 0, 0, s.width, 1, BLACK);
    FillBox(dc, 0, 1, s.width, 2, WHITE);
}

void StatusPaintAll() noexcept
{
    const HWND bar = StatusBarWindow();
    if (!bar) return;
    const HDC dc = GetDC(bar);
    if (!dc) {
        ShowErrorCode(Shell().frameWindow, ERR_NO_MEMORY, 0, 0);
        return;
    }
    Status().positionEnd = 0;
    StatusPaintFrame(dc);
    StatusDrawPosition(dc);
    StatusDrawMessage(dc);
    ReleaseDC(bar, dc);
}

void StatusClearPosition() noexcept
{
    StatusState& s = Status();
    s.positionText[0] = 0;
    const HWND bar = StatusBarWindow();
    if (!bar) return;
    const HDC dc = GetDC(bar);
    if (!dc) return;
    // The exclusive edges reach one pixel past the frame's last lines, so the old frame goes too.
    // StatusDrawPosition then draws an empty one, unless an operation is running, when the area
    // stays plain.
    FillBox(dc, 6, 3, int16_t(s.split - 14), int16_t(s.barHeight - 2), LIGHT_GRAY);
    s.positionEnd = 0;
    StatusDrawPosition(dc);
    ReleaseDC(bar, dc);
}

// Shows the position text already composed (or clears it).
static void StatusShowPosition() noexcept
{
    StatusState& s = Status();
    // Leaving the pixel readout moves the split back to its normal place. The message area starts
    // at the split, so the whole bar is repainted, with the position text emptied.
    if (s.readoutWidened) {
        s.readoutWidened = false;
        s.split = StatusSplitFor(SPLIT_NORMAL);
        s.positionText[0] = 0;
        StatusPaintAll();
        return;
    }
    const HWND bar = StatusBarWindow();
    const HDC dc = GetDC(bar);
    if (!dc) {
        ShowErrorCode(Shell().frameWindow, ERR_NO_MEMORY, 0, 0);
        return;
    }
    StatusDrawPosition(dc);
    ReleaseDC(bar, dc);
}

// Whether the position area can take a text now; kind 3 also enables it.
static bool StatusPositionUsable(LONG& kind) noexcept
{
    StatusState& s = Status();
    if (!StatusBarWindow()) return false;
    // An inactive application turns any request into a clear, and this comes before the test for
    // kind 3 so that the help prompt can't enable the area in the background. Clearing an already
    // empty text is refused, which spares repeated repaints.
    if (!Shell().appActive) kind = -1;
    if (kind == 3 && !Meter().running) s.positionEnabled = true;
    if (!s.positionEnabled || Meter().running) return false;
    if (kind == -1 && !s.positionText[0]) return false;
    return true;
}

void StatusText(int16_t a, int16_t b, int16_t c, LONG kind) noexcept
{
    if (!StatusPositionUsable(kind)) return;
    StatusState& s = Status();
    char format[64];
    // The low word selects the form and the high word carries an extra value: 0x00050002 is a
    // selection with 5 as its fourth number, while for kind 1 it is a string id. A kind of -1 has
    // the low word 0xFFFF and ends in the default, which clears.
    switch (LOWORD(kind)) {
        case 0:
            Format(s.positionText, STATUS_TEXT_BYTES, Loaded(STR_POSITION, format, sizeof format).data(), a,
                   b);
            break;
        case 1: {
            char name[64];
            StatusLoadString(HIWORD(kind), name, sizeof name);
            Format(s.positionText, STATUS_TEXT_BYTES,
                   Loaded(STR_POSITION_VALUE, format, sizeof format).data(), a, b, c,
                   static_cast<const char*>(name));
            break;
        }
        case 2:
            Format(s.positionText, STATUS_TEXT_BYTES, Loaded(STR_SELECTION, format, sizeof format).data(), a,
                   b, c, int16_t(HIWORD(kind)));
            break;
        case 3:
            StatusLoadString(STR_HELP_PROMPT, s.positionText, STATUS_TEXT_BYTES);
            break;
        default:
            s.positionText[0] = 0;
            break;
    }
    StatusShowPosition();
}

void StatusText(int16_t type, const char* text) noexcept
{
    LONG kind = type;
    // The help prompt, a clear and a null text go through the numeric overload; other types show
    // the given text alike.
    if (type == 3 || type == -1 || !text) {
        StatusText(0, 0, 0, type == 3 ? 3 : -1);
        return;
    }
    if (!StatusPositionUsable(kind)) return;
    StatusState& s = Status();
    // The type was not -1 on entry, so this is the case where StatusPositionUsable changed it
    // because the application is inactive.
    if (kind == -1) {
        s.positionText[0] = 0;
    } else {
        std::strncpy(s.positionText, text, STATUS_TEXT_BYTES - 1);
        s.positionText[STATUS_TEXT_BYTES - 1] = 0;
    }
    StatusShowPosition();
}

void StatusShowPixel(const StatusPixel& p) noexcept
{
    StatusState& s = Status();
    if (!StatusBarWindow() || Meter().running) return;
    if (!Shell().appActive) {
        StatusText(0, 0, 0, -1);
        return;
    }
    char format[64], colour[96];
    int16_t width = SPLIT_GRAY;
    // Scales 0 to 255 to 0 to 100 with rounding: 128 gives 12927 / 255 = 50, and 255 gives 100.
    const auto percent = [](WORD v) { return int16_t((DWORD(v) * 100 + 127) / 255); };
    if (p.imageType == IMAGE_GRAY || p.imageType == IMAGE_BLACK_WHITE) {
        // Any nonzero black-and-white value reads as 1.
        const WORD value = p.imageType == IMAGE_BLACK_WHITE ? WORD(p.value != 0) : p.value;
        Format(colour, sizeof colour, Loaded(STR_GRAY, format, sizeof format).data(), value);
    } else {
        // An RGB image has no index part, so the text must start empty for the strncat below.
        colour[0] = 0;
        const bool indexed = p.imageType != IMAGE_RGB;
        width = indexed ? SPLIT_INDEXED : SPLIT_RGB;
        if (indexed) Format(colour, sizeof colour, Loaded(STR_INDEX, format, sizeof format).data(), p.value);
        char part[64];
        switch (p.colorMode) {
            case COLOR_MODE_HSB: {
                HsbColor c{};
                ColorRgbToHsb(p.red, p.green, p.blue, &c);
                WORD hue = 0, saturation = 0, brightness = 0;
                // Values from the panel are printed as they come, without percent(), unlike those
                // computed from the pixel.
                if (ColorPanelTakeReadout(&hue, &saturation, &brightness)) {
                    // The colour panel's sliders just set these: they show once, as set.
                    if (hue == HUE_GRAY)
                        Format(part, sizeof part, Loaded(STR_HSB_NO_HUE, format, sizeof format).data(), saturation,
                               brightness);
                    else
                        Format(part, sizeof part, Loaded(STR_HSB, format, sizeof format).data(), hue, saturation,
                               brightness);
                    width = int16_t(width + SPLIT_EXTRA);
                    break;
                }
                if (c.hue == HUE_GRAY)
                    Format(part, sizeof part, Loaded(STR_HSB_NO_HUE, format, sizeof format).data(),
                           percent(c.saturation), percent(c.brightness));
                else
                    Format(part, sizeof part, Loaded(STR_HSB, format, sizeof format).data(), c.hue,
                           percent(c.saturation), percent(c.brightness));
                break;
            }
            case COLOR_MODE_HLS: {
                HlsColor c{};
                ColorRgbToHls(p.red, p.green, p.blue, &c);
                Format(part, sizeof part, Loaded(STR_HLS, format, sizeof format).data(), c.hue,
                       percent(c.lightness), percent(c.saturation));
                break;
            }
            case COLOR_MODE_CMYK: {
                CmykColor c{};
                ColorRgbToCmyk(p.red, p.green, p.blue, &c);
                // The inks are signed, and a negative one would turn into a huge WORD (-5 into
                // 65531), so they are clamped before scaling.
                const auto ink = [&](int16_t v) { return percent(WORD(std::clamp<int16_t>(v, 0, 255))); };
                Format(part, sizeof part, Loaded(STR_CMYK, format, sizeof format).data(), ink(c.cyan),
                       ink(c.magenta), ink(c.yellow), ink(c.black));
                width = int16_t(width + SPLIT_EXTRA);
                break;
            }
            default:
                Format(part, sizeof part, Loaded(STR_RGB, format, sizeof format).data(), p.red, p.green,
                       p.blue);
                break;
        }
        std::strncat(colour, part, sizeof colour - 1 - std::strlen(colour));
    }
    Format(s.positionText, STATUS_TEXT_BYTES, Loaded(STR_POSITION, format, sizeof format).data(), p.x, p.y);
    Append(s.positionText, Loaded(STR_POSITION_SEPARATOR, format, sizeof format).data());
    Append(s.positionText, colour);
    const int16_t split = StatusSplitFor(width);
    // A full repaint happens only when the readout begins or its width changes, as the message
    // area then moves. Otherwise just the position text is redrawn. The flag tells
    // StatusShowPosition to restore the normal split later.
    if (!s.readoutWidened || s.split != split) {
        s.readoutWidened = true;
        s.split = split;
        s.positionEnd = 0;
        StatusPaintAll();
        return;
    }
    const HWND bar = StatusBarWindow();
    const HDC dc = GetDC(bar);
    if (!dc) return;
    StatusDrawPosition(dc);
    ReleaseDC(bar, dc);
}

void StatusShowImageInfo(HWND window, int16_t imageType) noexcept
{
    StatusState& s = Status();
    // Without a document the type name is cleared and the split reset before the message is
    // composed, because both the memory text and its place depend on them.
    if (!window) {
        s.positionText[0] = 0;
        s.typeName[0] = 0;
        s.split = StatusSplitFor(SPLIT_NORMAL);
        s.readoutWidened = false;
        StatusMessageValue(STR_MEMORY_FREE, nullptr);
        StatusPaintAll();
        return;
    }
    const WORD name = [&]() -> WORD {
        switch (imageType) {
            case IMAGE_RGB:
                return 14;
            case IMAGE_GRAY:
                return 11;
            case IMAGE_INDEXED:
                return 13;
            case IMAGE_BLACK_WHITE:
                return 10;
            case IMAGE_INDEXED16:
                return 12;
            case IMAGE_SCREEN16:
                return 36;
            default:
                return 0;
        }
    }();
    // An unknown image type keeps the previous name and size on display.
    if (!name) return;
    StatusLoadString(name, s.typeName, sizeof s.typeName);
    // The size is measured only here; the timer's refreshes reuse the stored figure.
    s.workingKb = WorkingSizeKb(window);
    StatusMessageValue(STR_MEMORY_FREE, nullptr);
}

void StatusShowImageInfo(HWND window) noexcept
{
    StatusShowImageInfo(window, window ? ViewImageType(window) : 0);
}

void StatusMessageValue(WORD stringId, const char* text) noexcept
{
    StatusState& s = Status();
    const ProgressMeter& m = Meter();
    // Once the meter's bar is drawn, requests are dropped entirely and the stored message stays
    // unchanged.
    if (m.barDrawn) return;
    // Only the first swapping message saves the text. A second one before the restore would
    // otherwise save the swapping message itself.
    if (!text && stringId == STR_MEMORY_SWAPPING && !s.messageSaved) {
        std::memcpy(s.savedMessage, s.messageText, sizeof s.savedMessage);
        s.messageSaved = true;
    }
    if (!text && stringId == STR_MEMORY_FREE && s.messageSaved) {
        std::memcpy(s.messageText, s.savedMessage, sizeof s.messageText);
        s.messageSaved = false;
        AppendEscHint(s.messageText);
        // Lets the timer work again, so the restored text stays until the memory figures change.
        s.messageShown = false;
    } else if (text || (stringId != STR_MEMORY_FREE && stringId != STR_EMS_FREE)) {
        s.messageShown = true;
        if (text) {
            std::strncpy(s.messageText, text, STATUS_TEXT_BYTES - 1);
            s.messageText[STATUS_TEXT_BYTES - 1] = 0;
        } else {
            StatusLoadString(stringId, s.messageText, STATUS_TEXT_BYTES);
        }
        AppendEscHint(s.messageText);
    } else {
        s.messageShown = false;
        ComposeMemoryText(s.messageText);
    }
    // The text is already stored at this point, so without a window it simply shows at the next
    // paint.
    const HWND bar = StatusBarWindow();
    if (!bar) return;
    const HDC dc = GetDC(bar);
    if (!dc) {
        ShowErrorCode(Shell().frameWindow, ERR_NO_MEMORY, 0, 0);
        return;
    }
    StatusDrawMessage(dc);
    ReleaseDC(bar, dc);
}

void StatusMessage(WORD stringId) noexcept
{
    StatusMessageValue(stringId, nullptr);
}
void StatusMessage(const char* text) noexcept
{
    // The id is not looked at when a text is given.
    StatusMessageValue(0, text);
}

LRESULT WNDPROCSTATUS(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    StatusState& s = Status();
    switch (message) {
        case WM_SIZE:
            s.width = int16_t(LOWORD(lParam));
            s.height = int16_t(HIWORD(lParam));
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT ps{};
            const HDC dc = BeginPaint(window, &ps);
            if (dc) {
                // The background is filled again, so the old text's end no longer counts.
                s.positionEnd = 0;
                StatusPaintFrame(dc);
                // Each area is drawn only if the damaged rectangle reaches its side of the split.
                if (ps.rcPaint.left < s.split) StatusDrawPosition(dc);
                if (ps.rcPaint.right > s.split) StatusDrawMessage(dc);
            }
            EndPaint(window, &ps);
            BringWindowToTop(window);
            return 0;
        }
        case WM_LBUTTONDOWN:
            BringWindowToTop(window);
            return 0;
        case WM_TIMER: {
            // A shown message holds the bar until the memory display is requested again.
            if (s.messageShown) return 0;
            DWORD memoryKb = 0, emsKb = 0;
            ReadMemoryFigures(&memoryKb, &emsKb);
            // Unchanged figures cause no redraw, which avoids flicker; a wParam of 0 forces one.
            if (memoryKb != s.memoryKb || emsKb != s.emsKb || wParam == 0)
                StatusMessageValue(STR_MEMORY_FREE, nullptr);
            return 0;
        }
        case WM_MOUSEMOVE:
            // The pointer is over the bar and no longer over an image, so the position text is
            // cleared; further moves find it empty and return early.
            StatusText(0, 0, 0, -1);
            return 0;
        case WM_LBUTTONDBLCLK:
            CloseImagesRun();
            return 0;
        default:
            return DefWindowProc(window, message, wParam, lParam);
    }
}

}  // namespace fotrel
