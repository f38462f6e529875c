// The name and path checks, path splitting and slashes, the directory test, the [intl] settings
// with the date, time and size texts, and the find wrappers.
#include <cstdio>
#include <cstring>

#include "browse_internal.h"

namespace nbrowse {
namespace {

// Checks DOS names and paths, splits and joins them, and turns DOS dates, times and sizes into
// text by the user's [intl] settings. The settings live in the record that Browse() returns:
// IntlRead fills it, the Format functions read it, and without a record they fall back to built-in
// US forms. FormatDateTime calls IntlRead itself, while the others use what was read last.
// FindFirst and FindNext pass their searches through the same record.
constexpr char NAME_FORBIDDEN[] = " :\\<>,/\"[]|;+=";
constexpr char PATH_FORBIDDEN[] = " *+=|[];\"<>,?/";

// A bare file name: 1 to 12 characters, none of the forbidden ones, an 8.3 shape.
bool NameValid(const char* name, size_t length, bool wildcards) noexcept
{
    if (length < 1 || length > 12) return false;
    const char* dot = nullptr;
    for (size_t i = 0; i < length; ++i) {
        const char c = name[i];
        if (std::strchr(NAME_FORBIDDEN, c) || (!wildcards && (c == '*' || c == '?'))) return false;
        if (c == '.') {
            if (dot) return false;
            dot = name + i;
        }
    }
    // The base is what stands before the dot, or the whole text without one. In "take1.avi" the
    // dot is at 5, so the base is 5 and the extension 9 - 5 - 1 = 3. ".avi" fails with an empty
    // base, while "name." passes with an empty extension.
    const size_t base = dot ? size_t(dot - name) : length;
    if (base < 1 || base > 8) return false;
    return !dot || length - base - 1 <= 3;
}

// A path (or the directory part of one).
bool PathValid(const char* path, size_t length, bool driveRequired) noexcept
{
    if (length == 0) return true;
    int colons = 0;
    for (size_t i = 0; i < length; ++i) {
        const char c = path[i];
        if (std::strchr(PATH_FORBIDDEN, c)) return false;
        if (c == ':') {
            if (i != 1) return false;
            ++colons;
        }
        if (c == '\\' && i + 1 < length && path[i + 1] == '\\') return false;
        // Two dots only as a whole parent component: at the start or after "\" or ":", then "\".
        if (c == '.' && i + 1 < length && path[i + 1] == '.') {
            const bool starts = i == 0 || path[i - 1] == '\\' || path[i - 1] == ':';
            if (!starts || i + 2 >= length || path[i + 2] != '\\') return false;
            ++i;
        }
    }
    if (colons == 0) return !driveRequired;
    return !driveRequired || (length > 2 && path[2] == '\\');
}

// Adds as much of more as fits and keeps the text terminated. A full buffer, or one with no
// terminator within size, is left as it is.
void Append(char* text, size_t size, const char* more) noexcept
{
    const size_t used = strnlen(text, size);
    if (used + 1 >= size) return;
    const size_t n = std::min(std::strlen(more), size - used - 1);
    std::memcpy(text + used, more, n);
    text[used + n] = '\0';
}

void ReadKey(const char* key, const char* fallback, char* out, int16_t size) noexcept
{
    GetProfileString("intl", key, fallback, out, size);
}

}  // namespace

int16_t NameCheck(LPCSTR text, BOOL wildcards, BOOL driveRequired, int16_t mode) noexcept
{
    if (!text) return 0;
    const size_t length = strnlen(text, NB_PATH_BYTES);
    if (length >= NB_PATH_BYTES) return 0;
    switch (mode) {
    case NAME_CHECK_NAME:
        return NameValid(text, length, wildcards) ? 1 : 0;
    case NAME_CHECK_PATH:
        return PathValid(text, length, driveRequired) ? 1 : 0;
    case NAME_CHECK_FILE_PATH: {
        // cut ends just past the last backslash or colon: 9 for "c:\clips\take1.avi". The two
        // parts are then checked by different rules, since wildcards may stand in the name but not
        // in the directory. "c:\" alone fails because its name part is empty.
        size_t cut = length;
        while (cut > 0 && text[cut - 1] != '\\' && text[cut - 1] != ':') --cut;
        // The directory part keeps the separator, as PathSplit gives it.
        char directory[NB_PATH_BYTES];
        std::memcpy(directory, text, cut);
        directory[cut] = '\0';
        PathAddSlash(directory);
        return PathValid(directory, std::strlen(directory), driveRequired) &&
                       NameValid(text + cut, length - cut, wildcards)
                   ? 1
                   : 0;
    }
    default:
        return 0;
    }
}

// Splits after the last backslash or colon; either output may be null. Both are emptied first, so
// a null path gives empty parts. name needs 13 bytes and directory NB_PATH_BYTES, the most that
// can be written.
void PathSplit(LPCSTR path, LPSTR name, LPSTR directory) noexcept
{
    if (name) name[0] = '\0';
    if (directory) directory[0] = '\0';
    if (!path) return;
    const size_t length = strnlen(path, NB_PATH_BYTES - 1);
    size_t cut = length;
    while (cut > 0 && path[cut - 1] != '\\' && path[cut - 1] != ':') --cut;
    // A name longer than 12 characters fits no field: the caller's check refuses it.
    if (name && length - cut <= 12) {
        std::memcpy(name, path + cut, length - cut);
        name[length - cut] = '\0';
    }
    if (directory) {
        std::memcpy(directory, path, cut);
        directory[cut] = '\0';
        PathAddSlash(directory);
    }
}

// Leaves "c:" alone, because a backslash would turn the drive's current directory into its root.
// The text also stays as it is when empty or when the backslash and terminator don't both fit.
void PathAddSlash(LPSTR path, size_t size) noexcept
{
    if (!path) return;
    const size_t n = strnlen(path, size);
    if (n == 0 || n + 1 >= size || path[n - 1] == '\\' || path[n - 1] == ':') return;
    path[n] = '\\';
    path[n + 1] = '\0';
}

// Keeps the backslash of "\" and "c:\", since without it a root would become empty or mean the
// drive's current directory.
void PathStripSlash(LPSTR path) noexcept
{
    if (!path) return;
    const size_t n = std::strlen(path);
    if (n < 2 || path[n - 1] != '\\' || path[n - 2] == ':') return;
    path[n - 1] = '\0';
}

// Tries to make the directory current and then returns to the saved one. A file of that name gives
// 0 as well, because _chdir fails on it.
int16_t DirExists(LPCSTR path) noexcept
{
    if (!path || strnlen(path, NB_PATH_BYTES) >= NB_PATH_BYTES - 1) return 0;
    char dos[NB_PATH_BYTES + 2];
    const bool hasDrive = std::strlen(path) >= 2 && path[1] == ':';
    if (hasDrive) {
        lstrcpy(dos, path);
    } else {
        dos[0] = char('A' + _getdrive() - 1);
        dos[1] = ':';
        lstrcpy(dos + 2, path);
    }
    AnsiUpper(dos);
    AnsiToOem(dos, dos);
    PathStripSlash(dos);
    // A bare drive, or an empty path that became one above, is answered by its letter without
    // touching the disk. "C:\" keeps its backslash and goes on to _chdir.
    if (std::strlen(dos) == 2) return dos[0] >= 'A' && dos[0] <= 'Z' ? 1 : 0;
    if (std::strpbrk(dos, "*?")) return 0;
    const int16_t drive = int16_t(dos[0] - 'A' + 1);
    char saved[NB_PATH_BYTES];
    if (drive < 1 || drive > 26 || !_getdcwd(drive, saved, sizeof saved)) return 0;
    const bool changed = _chdir(dos) == 0;
    _chdir(saved);
    return changed ? 1 : 0;
}

void TrimBlanks(LPSTR text) noexcept
{
    if (!text) return;
    size_t start = 0, n = std::strlen(text);
    while (start < n && text[start] == ' ') ++start;
    while (n > start && text[n - 1] == ' ') --n;
    std::memmove(text, text + start, n - start);
    text[n - start] = '\0';
}

void IntlRead() noexcept
{
    BrowseState* s = Browse();
    if (!s) return;
    ReadKey("sShortDate", "MM/dd/yy", s->shortDate, sizeof s->shortDate);
    // FormatDate compares with capital letters, so "M/d/yy" is stored as "M/D/YY".
    AnsiUpper(s->shortDate);
    ReadKey("sTime", ":", s->timeSep, sizeof s->timeSep);
    ReadKey("s1159", "AM", s->s1159, sizeof s->s1159);
    ReadKey("s2359", "PM", s->s2359, sizeof s->s2359);
    ReadKey("sThousand", ",", s->thousand, sizeof s->thousand);
    s->iTime = GetProfileInt("intl", "iTime", 0);
    s->iTLzero = GetProfileInt("intl", "iTLzero", 0);
}

void FormatDate(LPSTR text, WORD date, size_t size) noexcept
{
    if (!text || size == 0) return;
    text[0] = '\0';
    const BrowseState* s = Browse();
    const char* p = s ? s->shortDate : "MM/DD/YY";
    // The DOS date packs the day in bits 0-4, the month in 5-8 and the years since 1980 above:
    // 0x1E61 gives day 1, month 3 and 15 + 1980 = 1995.
    const int day = date & 0x1F, month = (date >> 5) & 0x0F, year = (date >> 9) + 1980;
    char piece[8];
    while (*p) {
        piece[0] = '\0';
        if (*p == 'D' || *p == 'M') {
            const int value = *p == 'D' ? day : month;
            const bool two = p[1] == *p;
            std::snprintf(piece, sizeof piece, two ? "%02d" : "%d", value);
            p += two ? 2 : 1;
        } else if (*p == 'Y') {
            if (std::strncmp(p, "YYYY", 4) == 0) {
                std::snprintf(piece, sizeof piece, "%d", year);
                p += 4;
            } else if (p[1] == 'Y') {
                std::snprintf(piece, sizeof piece, "%02d", year < 2000 ? year - 1900 : year - 2000);
                p += 2;
            } else {
                // A single Y goes, and the character after it with it.
                ++p;
                if (*p) ++p;
            }
        } else {
            piece[0] = *p++;
            piece[1] = '\0';
        }
        Append(text, size, piece);
    }
}

void FormatTime(LPSTR text, WORD time, size_t size) noexcept
{
    if (!text || size == 0) return;
    const BrowseState* s = Browse();
    const char* sep = s ? s->timeSep : ":";
    int hours = time >> 11;
    const int minutes = (time >> 5) & 0x3F, seconds = (time & 0x1F) * 2;
    const char* suffix = "";
    if (!s || s->iTime == 0) {
        suffix = hours >= 12 ? (s ? s->s2359 : "PM") : (s ? s->s1159 : "AM");
        if (hours > 12) hours -= 12;
    }
    std::snprintf(text, size, (s && s->iTLzero == 1) ? "%02d%s%02d%s%02d %s" : "%d%s%02d%s%02d %s", hours, sep,
                  minutes, sep, seconds, suffix);
}

void FormatDateTime(LPSTR text, WORD date, WORD time, size_t size) noexcept
{
    if (!text || size == 0) return;
    IntlRead();
    FormatDate(text, date, size);
    Append(text, size, "  ");
    const size_t used = std::strlen(text);
    FormatTime(text + used, time, size - used);
}

void FormatSize(DWORD size, LPSTR text, size_t textSize) noexcept
{
    if (!text || textSize == 0) return;
    const BrowseState* s = Browse();
    // Up to 99999 the size is shown in bytes, above that in the nearest KB: 200000 gives 200512 /
    // 1024 = 195.
    const bool bytes = size <= 99999;
    // Computed in 64 bits: a size near 4 GB must not wrap when rounded.
    const uint64_t value = bytes ? size : (uint64_t(size) + 512) / 1024;
    char digits[24];
    std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(value));
    const char separator = s ? s->thousand[0] : ',';
    char grouped[40];
    size_t g = 0;
    const size_t n = std::strlen(digits);
    for (size_t i = 0; i < n; ++i) {
        // A separator goes in where the number of digits left is a multiple of three: in "50000"
        // before index 2, giving "50,000". An empty sThousand turns grouping off.
        if (i > 0 && (n - i) % 3 == 0 && separator) grouped[g++] = separator;
        grouped[g++] = digits[i];
    }
    grouped[g] = '\0';
    char unit[32];
    if (!BrowseString(bytes ? STR_BYTES : STR_KB, unit, sizeof unit)) lstrcpy(unit, bytes ? "Bytes" : "KB");
    std::snprintf(text, textSize, "%s %s", grouped, unit);
}

WORD FindFirst(LPCSTR oemPath, WORD attributes, find_t* record) noexcept
{
    BrowseState* s = Browse();
    if (!s || !record) return DOSERR_NO_MORE_FILES;
    const WORD r = _dos_findfirst(oemPath, attributes, &s->findRecord);
    std::memcpy(record, &s->findRecord, sizeof *record);
    return r;
}

WORD FindNext(find_t* record) noexcept
{
    BrowseState* s = Browse();
    if (!s || !record) return DOSERR_NO_MORE_FILES;
    // Another search may have used the shared record since, so the caller's own copy goes back in
    // before DOS continues it. This lets searches nest, each with its own find_t.
    std::memcpy(&s->findRecord, record, sizeof *record);
    const WORD r = _dos_findnext(&s->findRecord);
    std::memcpy(record, &s->findRecord, sizeof *record);
    return r;
}

}  // namespace nbrowse
