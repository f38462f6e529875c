// The shell's small services: the other programs of the suite and the video
// editor's file question, sizes and numbers for display, integers from
// dialog fields, the guarded timers, the capture engine's stopwatch and the
// capture name that advances after a hand-over.
#include <cctype>
#include <cstring>

#include "capture.h"

namespace filmgrab {
namespace {

constexpr size_t FIELD_TEXT_CHARS = 128;

bool ProgramFound(const char* name) noexcept
{
    OFSTRUCT ofs{};
    return name && *name && OpenFile(name, &ofs, OF_EXIST) != HFILE_ERROR;
}

// A loaded string, or fallback when the module has none.
void LoadOr(int16_t id, char* buffer, int16_t size, const char* fallback) noexcept
{
    if (LoadString(Cap().instance, id, buffer, size) <= 0) lstrcpyn(buffer, fallback, size);
}

// The window of a class, when the task behind it runs the module named:
// another program's window of the same class name is no peer.
HWND FindPeer(const char* windowClass, const char* module) noexcept
{
    const HWND window = FindWindow(windowClass, nullptr);
    if (!window) return HWND{};
    const ModuleDesc* owner = ModuleOfTask(GetWindowTask(window));
    return owner && lstrcmpi(owner->moduleName, module) == 0 ? window : HWND{};
}

void SetTimerOnce(HWND window, UINT id, UINT ms, WORD& running) noexcept
{
    if (running || !window) return;
    if (SetTimer(window, id, ms, nullptr)) running = 1;
}

void KillTimerOnce(HWND window, UINT id, WORD& running) noexcept
{
    if (!running) return;
    KillTimer(window, id);
    running = 0;
}

}  // namespace

HWND CapFindImageEditor() noexcept
{
    return FindPeer(CLASS_IMAGE_EDITOR, "FOTREL");
}

HWND CapFindVideoEditor() noexcept
{
    return FindPeer(CLASS_VIDEO_EDITOR, "SPLICON");
}

// ---------------------------------------------------------------------------
// Programs of the suite

WORD CapHasSplicon() noexcept
{
    // The command line's format without its argument, " %s".
    char name[64];
    LoadOr(IDS_VIDEO_EDITOR, name, sizeof name, "splicon.exe %s");
    const size_t n = std::strlen(name);
    name[n >= 3 ? n - 3 : 0] = 0;
    return ProgramFound(name) ? 1 : 0;
}

WORD CapHasFotrel() noexcept
{
    char name[64];
    LoadOr(IDS_IMAGE_EDITOR, name, sizeof name, "fotrel.exe");
    return ProgramFound(name) ? 1 : 0;
}

LRESULT CapAskEditorHasFile(LPCSTR path) noexcept
{
    const HWND editor = CapFindVideoEditor();
    if (!editor || !path) return 0;
    // The path travels in a shared block, where the receiver can check it.
    const size_t n = strnlen(path, SHELL_PATH_CHARS - 1);
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_DDESHARE, DWORD(n + 1));
    char* shared = block ? static_cast<char*>(GlobalLock(block)) : nullptr;
    LRESULT answer = 0;
    if (shared) {
        std::memcpy(shared, path, n);
        answer = SendMessage(editor, MSG_QUERY_FILE_OPEN, 0, PtrToLParam(shared));
        GlobalUnlock(block);
    }
    if (block) GlobalFree(block);
    return answer;
}

// ---------------------------------------------------------------------------
// Sizes and numbers

void CapFormatThousands(DWORD value, char* out, size_t size) noexcept
{
    if (!out || size == 0) return;
    char separator[4] = {};
    GetProfileString("intl", "sThousand", ",", separator, sizeof separator);
    char digits[16];
    int n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value);
    char text[32];
    size_t k = 0;
    for (int i = n - 1; i >= 0; --i) {
        text[k++] = digits[i];
        if (i > 0 && i % 3 == 0 && separator[0]) text[k++] = separator[0];
    }
    text[k] = 0;
    lstrcpyn(out, text, int16_t(std::min<size_t>(size, 0x7FFF)));
}

void CapFormatSize(DWORD value, char* out, size_t size) noexcept
{
    if (!out || size == 0) return;
    int16_t format = IDS_BYTES_FORMAT;
    DWORD shown = value;
    if (value >= 104857600) {
        format = IDS_MB;
        shown = value / 1048576;
    } else if (value >= 102400) {
        format = IDS_KB_FORMAT;
        shown = value / 1024;
    }
    char pattern[32], number[32];
    LoadOr(format, pattern, sizeof pattern,
           format == IDS_MB          ? "%s MB"
           : format == IDS_KB_FORMAT ? "%s KB"
                                     : "%s bytes");
    CapFormatThousands(shown, number, sizeof number);
    const WsArg args[1] = {WsArg(static_cast<LPCSTR>(number))};
    wvsprintfn(out, int16_t(std::min<size_t>(size, 0x7FFF)), pattern, std::span<const WsArg>(args, 1));
}

void CapFormatLong(LPSTR out, size_t size, LPCSTR format, std::initializer_list<WsArg> args) noexcept
{
    if (!out || size == 0) return;
    out[0] = 0;
    // The format with an "l" in each integer conversion that has none.
    char wide[256];
    size_t k = 0;
    const char* p = format ? format : "";
    while (*p && k + 3 < sizeof wide) {
        const char c = *p++;
        wide[k++] = c;
        if (c != '%') continue;
        if (*p == '%') {
            wide[k++] = *p++;
            continue;
        }
        while (*p && std::strchr("-#0123456789.", *p) && k + 3 < sizeof wide) wide[k++] = *p++;
        if (*p && std::strchr("diuxX", *p)) wide[k++] = 'l';
    }
    wide[k] = 0;
    wvsprintfn(out, std::min<size_t>(size, 0x7FFF), wide, std::span<const WsArg>(args.begin(), args.size()));
}

int16_t CapDlgGetInt(HWND dialog, int16_t control, LONG* value, int16_t emptyResult) noexcept
{
    char text[FIELD_TEXT_CHARS + 1] = {};
    GetDlgItemText(dialog, control, text, int16_t(sizeof text));
    const char* p = text;
    while (*p == ' ') ++p;
    if (!*p) return emptyResult;
    const bool negative = *p == '-';
    if (negative) ++p;
    if (!std::isdigit(BYTE(*p))) return 0;
    int64_t v = 0;
    while (std::isdigit(BYTE(*p))) {
        v = v * 10 + (*p++ - '0');
        if (v > int64_t(0x80000000)) return 0;  // beyond 32 bits
    }
    while (*p == ' ') ++p;
    if (*p) return 0;
    v = negative ? -v : v;
    if (v > 0x7FFFFFFF) return 0;
    if (value) *value = LONG(v);
    return 1;
}

// ---------------------------------------------------------------------------
// Timers

void CapPreviewTimerStart() noexcept
{
    SetTimerOnce(Cap().frameWindow, TIMER_PREVIEW, TIMER_PREVIEW_MS, Cap().previewTimer);
}
void CapPreviewTimerStop() noexcept
{
    KillTimerOnce(Cap().frameWindow, TIMER_PREVIEW, Cap().previewTimer);
}
void CapMemoryTimerStart() noexcept
{
    SetTimerOnce(Cap().statusWindow, TIMER_MEMORY, TIMER_MEMORY_MS, Cap().memoryTimer);
}
void CapMemoryTimerStop() noexcept
{
    KillTimerOnce(Cap().statusWindow, TIMER_MEMORY, Cap().memoryTimer);
}
void CapOverlayTimerStart() noexcept
{
    SetTimerOnce(Cap().videoWindow, TIMER_OVERLAY, TIMER_OVERLAY_MS, Cap().overlayTimer);
}
void CapOverlayTimerStop() noexcept
{
    KillTimerOnce(Cap().videoWindow, TIMER_OVERLAY, Cap().overlayTimer);
}

void CapStopwatchStart(WORD slot) noexcept
{
    if (slot < std::size(Cap().stopwatch)) Cap().stopwatch[slot] = timeGetTime();
}

DWORD CapStopwatchElapsed(WORD slot) noexcept
{
    // Unsigned subtraction: the count wraps with the clock.
    return slot < std::size(Cap().stopwatch) ? timeGetTime() - Cap().stopwatch[slot] : 0;
}

// ---------------------------------------------------------------------------
// The capture name

void CapNextCaptureName(char* path) noexcept
{
    if (!path) return;
    const size_t length = strnlen(path, SHELL_PATH_CHARS);
    if (length >= SHELL_PATH_CHARS) return;  // no terminator in the field
    const char* slash = std::strrchr(path, '\\');
    char* base = slash ? const_cast<char*>(slash) + 1 : path;
    char* dot = std::strchr(base, '.');
    const size_t baseLength = dot ? size_t(dot - base) : std::strlen(base);
    if (baseLength > 8) return;
    if (baseLength > 0 && std::isdigit(BYTE(base[baseLength - 1]))) {
        char& digit = base[baseLength - 1];
        digit = digit == '9' ? '0' : char(digit + 1);  // no carry: the name cycles through ten values
        return;
    }
    if (baseLength == 8) {
        base[7] = '0';
        return;
    }
    if (length + 1 >= SHELL_PATH_CHARS) return;  // the longer name would not fit
    std::memmove(base + baseLength + 1, base + baseLength, std::strlen(base + baseLength) + 1);
    base[baseLength] = '0';
}

}  // namespace filmgrab
