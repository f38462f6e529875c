// The recently used files: keys Kept1 to Kept9 of FILMGRAB1_OPEN in
// NORIX.INI, shown at the end of the File menu as commands 110 to 118.
#include <cstring>

#include "capture.h"

namespace filmgrab {
namespace {

// Keeps a list of paths, newest first, in step between the private profile and the end of the File
// menu. Entry n has the key KeyName builds and the command CMD_RECENT_FIRST - 1 + n, and
// recentCount says how many entries stand in the menu. Loading appends entries up to the first
// empty key. Adding takes the menu entries out, rereads the stored paths, puts the new one in
// front and writes both sides again; trimming cuts both back to the preference.
constexpr size_t SHORT_HEAD = 3;   // characters kept at the start of a long path
constexpr size_t SHORT_TAIL = 21;  // the end is taken from a backslash among these

HMENU FileMenu() noexcept
{
    const HWND frame = Cap().frameWindow;
    return frame ? GetSubMenu(GetMenu(frame), MENU_FILE) : HMENU{};
}

void KeyName(WORD n, char (&key)[8]) noexcept
{
    wsprintf(key, "Kept%d", int(n));
}

void AppendItem(HMENU file, WORD n, LPCSTR path) noexcept
{
    char shortened[RECENT_SHOWN_CHARS + 8];
    CapRecentShorten(path, shortened, sizeof shortened);
    char text[sizeof shortened + 8];
    wsprintf(text, "&%d %s", int(n), static_cast<LPCSTR>(shortened));
    AppendMenu(file, MF_STRING, WORD(CMD_RECENT_FIRST - 1 + n), text);
}

void Redraw() noexcept
{
    if (Cap().frameWindow) DrawMenuBar(Cap().frameWindow);
}

}  // namespace

void CapRecentShorten(LPCSTR path, char* out, size_t size) noexcept
{
    if (!out || size == 0) return;
    const char* p = path ? path : "";
    const size_t n = std::strlen(p);
    char text[SHELL_PATH_CHARS + 8];
    if (n <= RECENT_SHOWN_CHARS) {
        lstrcpyn(text, p, int16_t(sizeof text));
    } else {
        // Staying inside the string needs RECENT_SHOWN_CHARS to be at least 20, as n is known just
        // to exceed it.
        const char* tail = p + n - SHORT_TAIL;
        const char* slash = std::strchr(tail, '\\');
        std::memcpy(text, p, SHORT_HEAD);
        std::strcpy(text + SHORT_HEAD, "...");
        lstrcpyn(text + SHORT_HEAD + 3, slash ? slash : tail, int16_t(sizeof text - SHORT_HEAD - 3));
    }
    lstrcpyn(out, text, int16_t(std::min<size_t>(size, 0x7FFF)));
}

int16_t CapRecentGet(WORD n, char* path, size_t size) noexcept
{
    if (!path || size == 0) return 0;
    path[0] = 0;
    if (n < 1 || n > RECENT_LIMIT) return 0;
    char key[8];
    KeyName(n, key);
    return GetPrivateProfileString(SECTION_OPEN, key, "", path, int16_t(std::min<size_t>(size, 0x7FFF)),
                                   SHELL_INI);
}

void CapRecentLoad() noexcept
{
    ShellState& s = Cap();
    const HMENU file = FileMenu();
    s.recentCount = 0;
    if (!file) return;
    for (WORD n = 1; n <= s.prefs.fileNames && n <= RECENT_LIMIT; ++n) {
        char path[SHELL_PATH_CHARS];
        if (CapRecentGet(n, path, sizeof path) <= 0) break;
        if (n == 1) AppendMenu(file, MF_SEPARATOR, 0, nullptr);
        AppendItem(file, n, path);
        s.recentCount = n;
    }
    Redraw();
}

void CapRecentAdd(LPCSTR path) noexcept
{
    ShellState& s = Cap();
    if (!path || !*path) return;
    const HMENU file = FileMenu();
    if (file) {
        // The separator stays when the entries below it are deleted, so it is appended just for
        // the first entry.
        if (s.recentCount == 0) AppendMenu(file, MF_SEPARATOR, 0, nullptr);
        for (WORD n = s.recentCount; n >= 1; --n)
            DeleteMenu(file, WORD(CMD_RECENT_FIRST - 1 + n), MF_BYCOMMAND);
    }
    const WORD limit = WORD(std::clamp<WORD>(s.prefs.fileNames, 1, RECENT_LIMIT));
    // The entries now listed, and the first that names this file.
    char kept[RECENT_LIMIT + 1][SHELL_PATH_CHARS] = {};
    WORD count = std::min(s.recentCount, limit), found = 0;
    WORD read = 0;
    while (read < count && CapRecentGet(WORD(read + 1), kept[read + 1], sizeof kept[0]) > 0) {
        ++read;
        if (!found && lstrcmpi(kept[read], path) == 0) found = read;
    }
    count = read;
    if (!found && count < limit) ++count;
    // With A, B and C stored, adding B gives found 2, so A moves to place 2 and C stays at 3.
    // Adding D with room gives count 4 and moves all three; at the limit the last entry falls out.
    const WORD moved = found ? found : count;  // entries up to here move down one place
    char lower[SHELL_PATH_CHARS];
    lstrcpyn(lower, path, int16_t(sizeof lower));
    AnsiLower(lower);
    char values[RECENT_LIMIT + 1][SHELL_PATH_CHARS] = {};
    for (WORD n = count; n >= 2; --n)
        lstrcpyn(values[n], n <= moved ? kept[n - 1] : kept[n], SHELL_PATH_CHARS);
    lstrcpyn(values[1], lower, SHELL_PATH_CHARS);
    for (WORD n = count; n >= 1; --n) {
        char key[8];
        KeyName(n, key);
        WritePrivateProfileString(SECTION_OPEN, key, values[n], SHELL_INI);
    }
    if (file)
        for (WORD n = 1; n <= count; ++n) AppendItem(file, n, values[n]);
    s.recentCount = count;
    Redraw();
}

// The clamp keeps one entry even when the preference is 0. A null value removes a stored key
// beyond the limit.
void CapRecentTrim() noexcept
{
    ShellState& s = Cap();
    const WORD limit = WORD(std::clamp<WORD>(s.prefs.fileNames, 1, RECENT_LIMIT));
    const HMENU file = FileMenu();
    while (s.recentCount > limit) {
        if (file) DeleteMenu(file, WORD(CMD_RECENT_FIRST - 1 + s.recentCount), MF_BYCOMMAND);
        --s.recentCount;
    }
    for (WORD n = WORD(limit + 1); n <= RECENT_LIMIT; ++n) {
        char key[8];
        KeyName(n, key);
        WritePrivateProfileString(SECTION_OPEN, key, nullptr, SHELL_INI);
    }
    Redraw();
}

}  // namespace filmgrab
