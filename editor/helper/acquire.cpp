// The acquisition start: IMPORT entries of the editor's settings file, the
// start message to the helper, and the plug-in registration entries that
// plug-ins and the installer write into settings files.
#include <cstring>

#include "editor/settings/settings.h"
#include "editor/shell/shell.h"
#include "editor/tools/tools.h"
#include "helper.h"
#include "kernel/memory.h"
#include "kernel/profile.h"
#include "kernel/strings.h"
#include "kernel/task.h"
#include "protocol.h"
#include "user/user.h"

namespace fotrel {

namespace {

// Copies [from, to) into a field; false when it does not fit.
bool PutField(char (&field)[IMPORT_FIELD_BYTES], const char* from, const char* to) noexcept
{
    const size_t n = size_t(to - from);
    if (n >= sizeof field) return false;
    std::memcpy(field, from, n);
    field[n] = 0;
    return true;
}

// The background colour the start block carries: the editor's current
// paint background (the one the colour panel and the tool box show).
COLORREF CurrentBackgroundColor() noexcept
{
    return PaintColors().background;
}

}  // namespace

int16_t ImportEntrySplit(const char* value, ImportEntry* entry) noexcept
{
    if (!value || !entry || !*value) return 0;
    *entry = ImportEntry{};
    char(*fields[4])[IMPORT_FIELD_BYTES] = {&entry->menuText, &entry->program, &entry->windowClass,
                                            &entry->command};
    const char* start = value;
    int field = 0;
    // Only the first three ";" split the value; the fourth field keeps the rest.
    for (; field < 3; ++field) {
        const char* semi = std::strchr(start, ';');
        if (!semi) break;
        if (!PutField(*fields[field], start, semi)) return 0;
        start = semi + 1;
    }
    if (!PutField(*fields[field], start, start + std::strlen(start))) return 0;
    for (int i = 1; i < 4; ++i)
        if (!(*fields[i])[0]) std::memcpy(*fields[i], entry->menuText, sizeof entry->menuText);
    return 1;
}

int16_t ImportEntryRead(int16_t n, ImportEntry* entry) noexcept
{
    char key[8];
    wsprintf(key, "IM%d", n);
    char value[IMPORT_VALUE_CHARS + 1] = "";
    GetPrivateProfileString("IMPORT", key, "", value, int16_t(sizeof value), EditorIniPath());
    return ImportEntrySplit(value, entry);
}

int16_t AcquireStart(int16_t n) noexcept
{
    ImportEntry entry;
    if (!ImportEntryRead(n, &entry)) return 0;
    if (!AcquireProgramExists(n)) return 0;
    const HWND helper = HelperStart(entry.program, entry.windowClass);
    if (!helper) return 0;
    Shell().helperWindow = helper;

    // A failed allocation sends the handle 0.
    const HGLOBAL block =
        GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_NOT_BANKED, sizeof(AcquireStartBlock));
    if (block) {
        GlobalLockGuard lock(block);
        if (auto* start = lock.As<AcquireStartBlock>()) {
            const COLORREF c = CurrentBackgroundColor();
            start->red = GetRValue(c);
            start->green = GetGValue(c);
            start->blue = GetBValue(c);
        }
    }
    // The helper frees the block: it goes with the message.
    if (block) GlobalSetOwner(block, GetWindowTask(helper));
    PostMessage(helper, HELPERMSG_START, WPARAM(BYTE(entry.command[0])),
                MAKELONG(WORD(Shell().frameWindow), WORD(block)));
    return 1;
}

// ---------------------------------------------------------------------------
// Registration entries

namespace {

bool EntryMatches(const char* existing, const char* entry, RegisterMatch match,
                  const char* matchText) noexcept
{
    if (match == RegisterMatch::Contains) {
        char a[256], b[128];
        lstrcpyn(a, existing, int16_t(sizeof a));
        lstrcpyn(b, matchText ? matchText : entry, int16_t(sizeof b));
        AnsiLower(a);
        AnsiLower(b);
        return std::strstr(a, b) != nullptr;
    }
    const char* x = std::strchr(existing, ';');
    const char* y = std::strchr(entry, ';');
    return lstrcmpi(x ? x + 1 : existing, y ? y + 1 : entry) == 0;
}

}  // namespace

int16_t RegistrationAdd(const char* iniFile, const char* section, const char* countKey, const char* prefix,
                        const char* entry, RegisterMatch match, const char* matchText) noexcept
{
    if (!section || !countKey || !prefix || !entry || !*entry) return 0;
    auto readInt = [&](const char* key) {
        return iniFile ? GetPrivateProfileInt(section, key, 0, iniFile) : GetProfileInt(section, key, 0);
    };
    auto readString = [&](const char* key, char* out, int16_t size) {
        return iniFile ? GetPrivateProfileString(section, key, "", out, size, iniFile)
                       : GetProfileString(section, key, "", out, size);
    };
    auto write = [&](const char* key, const char* value) {
        return iniFile ? WritePrivateProfileString(section, key, value, iniFile)
                       : WriteProfileString(section, key, value);
    };
    int16_t count = readInt(countKey);
    if (count < 0) count = 0;
    char key[24];
    for (int16_t i = 1; i <= count + 1; ++i) {
        wsprintf(key, "%s%d", prefix, i);
        char value[256] = "";
        if (readString(key, value, int16_t(sizeof value)) > 0 && EntryMatches(value, entry, match, matchText))
            return 2;
    }
    char number[8];
    wsprintf(number, "%d", count + 1);
    wsprintf(key, "%s%d", prefix, count + 1);
    if (!write(countKey, number) || !write(key, entry)) return 0;
    return 1;
}

}  // namespace fotrel
