// The recent files in the File menu, kept in [ROF] of the settings file.
// The menu items are the list: item first id + i shows entry i + 1 as
// "&<number> <path>", entry 1 the newest, with a separator before Exit.
#include <cstdio>
#include <cstring>

#include "editor/files/files.h"
#include "editor/shell/shell.h"
#include "kernel/memory.h"
#include "kernel/profile.h"
#include "kernel/strings.h"
#include "kernel/task.h"
#include "settings.h"
#include "settings_internal.h"

namespace fotrel {

namespace {

// Turns the names stored in the settings file into menu items at load, and from then on reads them
// back out of the menu whenever they are needed. A global memory block, reached through
// Settings().recentList, holds the menu, first id, limit, count and settings path, but no names.
// LoadRecentFiles must come first, since adding, finding, opening and saving do nothing without
// the block. AddRecentFile reads the paths, shifts them and rebuilds the items, while SetRecentMax
// cuts items from the end. SaveRecentFiles writes the names and frees the block, which ends the
// list.
constexpr char ROF_SECTION[] = "ROF";
constexpr int16_t RECENT_LIMIT = 9;           // entries the settings file and the menu hold
constexpr size_t RECENT_PATH_CHARS = 119;     // what an entry's path holds
// Worst case is a path made only of ampersands, each doubled: 3 prefix characters + 2 * 119 + the
// terminator = 242.
constexpr size_t RECENT_TEXT_BYTES = 3 + 2 * RECENT_PATH_CHARS + 1;

// The RecentList block (128 bytes).
struct RecentList {
    HMENU menu;                 // the menu bar
    WORD firstId;
    WORD maximum;
    // Items now in the menu, with ids firstId to firstId + count - 1. At 0 there is no separator
    // either.
    WORD count;
    // A copy, so saving goes to the file the list was loaded from even if EditorSetIniPath has
    // since chosen another.
    char settingsPath[120];
};
static_assert(sizeof(RecentList) == 128);

// The list locked for the life of a scope; null without a list.
class RecentScope {
public:
    // The handle is read once, here, so a scope made before LoadRecentFiles stores a new block
    // would not see it. block_ must stay declared before p_, whose initializer uses it.
    RecentScope() noexcept
        : block_(Settings().recentList), p_(block_ ? static_cast<RecentList*>(GlobalLock(block_)) : nullptr) {}
    ~RecentScope() { if (p_) GlobalUnlock(block_); }
    // A copy would unlock the block a second time.
    RecentScope(const RecentScope&) = delete;
    RecentScope& operator=(const RecentScope&) = delete;
    RecentList* operator->() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }

private:
    HGLOBAL block_;
    RecentList* p_;
};

using RecentPaths = char[RECENT_LIMIT][RECENT_PATH_CHARS + 1];

// The item the list stands above (Exit), with its separator between.
thread_local WORD recentBefore = MENU_ID_EXIT;

char NumberChar(int16_t number) noexcept { return number <= 9 ? char('0' + number) : char('a' + number - 10); }

// The paths the menu shows now, newest first.
int16_t ReadPaths(const RecentList& list, RecentPaths& paths) noexcept
{
    // Items without text or with an empty path are skipped and the rest close up, so the result
    // can be smaller than list.count.
    int16_t n = 0;
    for (WORD i = 0; i < list.count && n < RECENT_LIMIT; ++i) {
        char text[RECENT_TEXT_BYTES];
        if (GetMenuString(list.menu, UINT(list.firstId + i), text, int16_t(sizeof(text)), MF_BYCOMMAND) <= 0) continue;
        RecentMenuPath(text, paths[n], int16_t(sizeof(paths[n])));
        if (paths[n][0]) ++n;
    }
    return n;
}

// Takes the items and their separator out of the menu.
void RemoveItems(RecentList& list) noexcept
{
    if (list.count == 0) return;
    // Deleting by id leaves the separator behind, as it has no id of its own to go by; the search
    // below finds it by its place above recentBefore.
    for (WORD i = 0; i < list.count; ++i) DeleteMenu(list.menu, UINT(list.firstId + i), MF_BYCOMMAND);
    // The separator sits right above Exit in the File popup.
    for (int16_t top = 0; top < GetMenuItemCount(list.menu); ++top) {
        const HMENU popup = GetSubMenu(list.menu, top);
        if (!popup) continue;
        // Starts at 1 because the item above, pos - 1, is examined.
        for (int16_t pos = 1; pos < GetMenuItemCount(popup); ++pos) {
            if (GetMenuItemID(popup, pos) != recentBefore) continue;
            if (GetMenuState(popup, UINT(pos - 1), MF_BYPOSITION) & MF_SEPARATOR)
                DeleteMenu(popup, UINT(pos - 1), MF_BYPOSITION);
            list.count = 0;
            return;
        }
    }
    list.count = 0;
}

// Shows paths (newest first) as the list's items above Exit.
void InsertItems(RecentList& list, const RecentPaths& paths, int16_t n) noexcept
{
    for (int16_t i = 0; i < n; ++i) {
        char text[RECENT_TEXT_BYTES];
        RecentMenuText(int16_t(i + 1), paths[i], text, int16_t(sizeof(text)));
        // Each insertion lands directly above recentBefore and so below the earlier ones, which
        // keeps entry 1 on top. The separator goes in last for the same reason.
        InsertMenu(list.menu, recentBefore, MF_BYCOMMAND | MF_STRING, UINT(list.firstId + i), text);
    }
    if (n > 0) InsertMenu(list.menu, recentBefore, MF_BYCOMMAND | MF_SEPARATOR, 0, nullptr);
    list.count = WORD(n);
}

void ShowPaths(RecentList& list, const RecentPaths& paths, int16_t n) noexcept
{
    RemoveItems(list);
    InsertItems(list, paths, n);
}

}  // namespace

void RecentMenuText(int16_t number, const char* path, char* text, int16_t size) noexcept
{
    if (!text || size <= 0) return;
    text[0] = 0;
    // The prefix and the terminator need four bytes; with less room the text stays empty.
    if (size < 4) return;
    int16_t at = 0;
    text[at++] = '&';
    text[at++] = NumberChar(number);
    text[at++] = ' ';
    for (const char* p = path ? path : ""; *p; ++p) {
        const int16_t need = *p == '&' ? 2 : 1;
        // A doubled ampersand is written whole or not at all, and one byte stays free for the
        // terminator. Number 2 with C:\A&B.TIF gives "&2 C:\A&&B.TIF".
        if (at + need >= size) break;
        text[at++] = *p;
        if (*p == '&') text[at++] = '&';
    }
    text[at] = 0;
}

void RecentMenuPath(const char* text, char* path, int16_t size) noexcept
{
    if (!path || size <= 0) return;
    path[0] = 0;
    if (!text || std::strlen(text) < 3) return;
    int16_t at = 0;
    for (const char* p = text + 3; *p && at + 1 < size; ++p) {
        path[at++] = *p;
        // Undoes the doubling of RecentMenuText: after a pair's first ampersand is copied, the
        // second is stepped over. A single one is kept.
        if (p[0] == '&' && p[1] == '&') ++p;
    }
    path[at] = 0;
}

int16_t RecentFind(const char* path) noexcept
{
    RecentScope list;
    if (!list || !path) return 0;
    RecentPaths paths;
    const int16_t n = ReadPaths(*list.operator->(), paths);
    for (int16_t i = 0; i < n; ++i)
        if (lstrcmpi(paths[i], path) == 0) return 1;
    return 0;
}

int16_t LoadRecentFiles(HMENU menuBar, WORD firstId, const char* settingsPath, WORD beforeId) noexcept
{
    SettingsState& s = Settings();
    if (!settingsPath || std::strlen(settingsPath) >= sizeof(RecentList::settingsPath)) return 0;
    // The current maximum is the default when FMS is not a number; numbers are brought into 1..9,
    // so the paths array can hold them.
    const int16_t maximum = IniReadValueFrom(settingsPath, ROF_SECTION, "FMS", int16_t(s.recentMax), INI_RULE_RECENT);
    s.recentMax = WORD(maximum);
    s.preferences.recentNames = WORD(maximum);
    if (s.recentList) {
        {
            RecentScope old;
            // Must run before recentBefore changes, because RemoveItems finds the old separator
            // through it.
            if (old) RemoveItems(*old.operator->());
        }
        GlobalFree(s.recentList);
        s.recentList = HGLOBAL{};
    }
    s.recentList = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(RecentList));
    if (!s.recentList) return 0;
    RecentScope list;
    if (!list) return 0;
    recentBefore = beforeId;
    list->menu = menuBar;
    list->firstId = firstId;
    list->maximum = WORD(maximum);
    list->count = 0;
    std::strcpy(list->settingsPath, settingsPath);

    int16_t n = int16_t(GetPrivateProfileInt(ROF_SECTION, "Num", 0, settingsPath));
    if (n < 0) n = 0;
    if (n > maximum) n = maximum;
    RecentPaths paths;
    int16_t shown = 0;
    for (int16_t i = 0; i < n; ++i) {
        char key[4] = {'F', NumberChar(int16_t(i + 1)), 0, 0};
        // One byte more than a full entry needs, so an overlong value arrives as 120 characters
        // and is refused below instead of passing as a cut 119.
        char value[RECENT_PATH_CHARS + 2];
        GetPrivateProfileString(ROF_SECTION, key, "", value, int16_t(sizeof(value)), settingsPath);
        // Empty values are skipped; one longer than an entry holds is not a path we wrote.
        if (!value[0] || std::strlen(value) > RECENT_PATH_CHARS) continue;
        std::strcpy(paths[shown++], value);
    }
    InsertItems(*list.operator->(), paths, shown);
    return 1;
}

void LoadRecentFiles() noexcept
{
    const HWND frame = Shell().frameWindow;
    if (!frame) return;
    LoadRecentFiles(GetMenu(frame), RECENT_FIRST_ID, EditorIniPath(), MENU_ID_EXIT);
}

void SaveRecentFiles() noexcept
{
    SettingsState& s = Settings();
    if (!s.recentList) return;
    {
        RecentScope list;
        if (list) {
            RecentPaths paths;
            const int16_t n = ReadPaths(*list.operator->(), paths);
            char number[8];
            std::snprintf(number, sizeof(number), "%d", int(list->maximum));
            WritePrivateProfileString(ROF_SECTION, "FMS", number, list->settingsPath);
            std::snprintf(number, sizeof(number), "%d", int(n));
            // Num is the number of paths actually read, and it bounds the next load, so F keys
            // left from a longer list are not read.
            WritePrivateProfileString(ROF_SECTION, "Num", number, list->settingsPath);
            for (int16_t i = 0; i < n; ++i) {
                const char key[3] = {'F', NumberChar(int16_t(i + 1)), 0};
                WritePrivateProfileString(ROF_SECTION, key, paths[i], list->settingsPath);
            }
        }
    }
    // Called after the scope above has closed, so the block is no longer locked when it is freed.
    FreeRecentFiles();
}

void FreeRecentFiles() noexcept
{
    SettingsState& s = Settings();
    if (!s.recentList) return;
    GlobalFree(s.recentList);
    s.recentList = HGLOBAL{};
}

void AddRecentFile(const char* path) noexcept
{
    RecentScope list;
    // A path longer than an entry holds is not listed rather than listed cut.
    if (!list || !path || !path[0] || std::strlen(path) > RECENT_PATH_CHARS) return;
    RecentPaths paths;
    const int16_t n = ReadPaths(*list.operator->(), paths);
    // A path already listed, compared without regard to case, keeps its place.
    for (int16_t i = 0; i < n; ++i)
        if (lstrcmpi(paths[i], path) == 0) return;
    // The new path is entry 1; the others move down one place, and when the
    // list is full the oldest is lost.
    const int16_t kept = n < int16_t(list->maximum) ? n : int16_t(list->maximum - 1);
    // Runs from the end so that no path is overwritten before it has been moved.
    for (int16_t i = kept; i > 0; --i) std::strcpy(paths[i], paths[i - 1]);
    std::strcpy(paths[0], path);
    ShowPaths(*list.operator->(), paths, int16_t(kept + 1));
}

// Returns 0 only when id is not one of the list's items, and 1 once it is, even if no path could
// be read. An image already open is brought to the front instead of being opened again.
int16_t OpenRecentFile(WORD id) noexcept
{
    // Copied out so the list is unlocked before windows are activated or an image is opened.
    char path[RECENT_PATH_CHARS + 1];
    {
        RecentScope list;
        if (!list || id < list->firstId || id >= list->firstId + list->count) return 0;
        char text[RECENT_TEXT_BYTES];
        if (GetMenuString(list->menu, id, text, int16_t(sizeof(text)), MF_BYCOMMAND) <= 0) return 1;
        RecentMenuPath(text, path, int16_t(sizeof(path)));
    }
    if (!path[0]) return 1;
    const HWND client = Shell().mdiClient;
    for (HWND w = client ? GetWindow(client, GW_CHILD) : HWND{}; w; w = GetWindow(w, GW_HWNDNEXT)) {
        if (GetWindow(w, GW_OWNER)) continue;   // icon titles
        const int16_t doc = ViewGetDoc(w);
        if (doc <= 0) continue;
        bool same = false;
        {
            DocScope d(doc);
            same = d && lstrcmpi(d->path, path) == 0;
        }
        if (!same) continue;
        // An iconic window is restored first, then activated like any other.
        if (IsIconic(w)) SendMessage(client, WM_MDIRESTORE, WPARAM(WORD(w)), 0);
        SendMessage(client, WM_MDIACTIVATE, WPARAM(WORD(w)), 0);
        return 1;
    }
    OpenImageFromRecent(Shell().frameWindow, path);
    ViewSyncIndexedColors();
    return 1;
}

// Returns how many items left the menu, so 0 also covers a refused number, no list, or a limit
// that did not shrink. The new limit reaches the settings file only through SaveRecentFiles.
int16_t SetRecentMax(int16_t n) noexcept
{
    if (n < 1 || n > RECENT_LIMIT) return 0;
    SettingsState& s = Settings();
    s.recentMax = WORD(n);
    s.preferences.recentNames = WORD(n);
    RecentScope list;
    if (!list) return 0;
    if (n >= int16_t(list->maximum)) {
        list->maximum = WORD(n);
        return 0;
    }
    list->maximum = WORD(n);
    int16_t removed = 0;
    // The highest id is the oldest entry. Going from 5 items to 3 deletes firstId + 4, then
    // firstId + 3, and returns 2. As n is at least 1, an entry remains and the separator can stay.
    while (list->count > WORD(n)) {
        DeleteMenu(list->menu, UINT(list->firstId + list->count - 1), MF_BYCOMMAND);
        --list->count;
        ++removed;
    }
    return removed;
}

}  // namespace fotrel
