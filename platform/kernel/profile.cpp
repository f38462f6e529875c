// The profile functions: reading and atomically rewriting INI files on the emulated disks.
#include "profile.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "codepage.h"
#include "dos/dos.h"
#include "profile_internal.h"

namespace {

// Every call reads the file afresh, so a write by one task is seen by the
// next read of any other; nothing is cached.
struct IniLine {
    std::string text;  // as in the file, without the line end
};

std::string_view Trim(std::string_view s) noexcept
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

bool SameName(std::string_view a, std::string_view b) noexcept
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = char(x - 32);
        if (y >= 'a' && y <= 'z') y = char(y - 32);
        if (x != y) return false;
    }
    return true;
}

// The section a line opens ("[name]"), or false.
bool SectionOf(std::string_view line, std::string_view& name) noexcept
{
    line = Trim(line);
    if (line.empty() || line.front() != '[') return false;
    const size_t close = line.find(']');
    name = Trim(line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    return true;
}

// The key and value of a "key=value" line, or false (comments, blank lines).
bool EntryOf(std::string_view line, std::string_view& key, std::string_view& value) noexcept
{
    const std::string_view t = Trim(line);
    if (t.empty() || t.front() == ';' || t.front() == '[') return false;
    const size_t eq = t.find('=');
    if (eq == std::string_view::npos) return false;
    key = Trim(t.substr(0, eq));
    value = Trim(t.substr(eq + 1));
    return !key.empty();
}

std::string OemPathOf(LPCSTR fileName) noexcept
{
    std::string ansi(fileName ? fileName : "");
    // A name without a directory lies in the Windows directory.
    if (ansi.find_first_of(":\\/") == std::string::npos) ansi = "C:\\WINDOWS\\" + ansi;
    std::string oem(ansi.size(), '\0');
    AnsiToOemBuff(ansi.data(), oem.data(), UINT(ansi.size()));
    return oem;
}

// The file's bytes; a missing file reads as empty.
std::string ReadBytes(const std::string& oemPath) noexcept
{
    std::string bytes;
    if (DosReadWholeFile(oemPath.c_str(), bytes) != 0) bytes.clear();
    return bytes;
}

std::vector<IniLine> SplitLines(const std::string& bytes) noexcept
{
    std::vector<IniLine> lines;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        std::string text = bytes.substr(start, end - start);
        if (!text.empty() && text.back() == '\r') text.pop_back();
        // A NUL ends a line's useful text: nothing after it can be returned.
        text = text.substr(0, std::strlen(text.c_str()));
        lines.push_back({std::move(text)});
        start = end + 1;
    }
    return lines;
}

// The range [begin, end) of the first section named section; begin is the header line.
bool FindSection(const std::vector<IniLine>& lines, std::string_view section, size_t& begin,
                 size_t& end) noexcept
{
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string_view name;
        if (!SectionOf(lines[i].text, name) || !SameName(name, section)) continue;
        begin = i;
        end = i + 1;
        std::string_view other;
        while (end < lines.size() && !SectionOf(lines[end].text, other)) ++end;
        return true;
    }
    return false;
}

bool FindKey(const std::vector<IniLine>& lines, size_t begin, size_t end, std::string_view key, size_t& at,
             std::string_view& value) noexcept
{
    for (size_t i = begin + 1; i < end; ++i) {
        std::string_view k;
        if (EntryOf(lines[i].text, k, value) && SameName(k, key)) {
            at = i;
            return true;
        }
    }
    return false;
}

// Copies a NUL-separated list ending in a double NUL, cut to the buffer.
int16_t CopyList(const std::vector<std::string>& items, LPSTR buffer, int16_t size) noexcept
{
    const size_t cap = size_t(size);
    size_t n = 0;
    for (const std::string& item : items) {
        if (item.size() + 1 > cap - 1 - n) {
            // Cut: as much of the item as fits, then the double terminator.
            const size_t room = cap >= n + 2 ? cap - n - 2 : 0;
            std::memcpy(buffer + n, item.data(), room);
            n += room;
            buffer[n] = '\0';
            if (n + 1 < cap) buffer[n + 1] = '\0';
            return int16_t(cap >= 2 ? cap - 2 : 0);
        }
        std::memcpy(buffer + n, item.c_str(), item.size() + 1);
        n += item.size() + 1;
    }
    buffer[n] = '\0';
    if (n == 0 && cap > 1) buffer[1] = '\0';
    return int16_t(n);
}

int16_t CopyString(std::string_view text, LPSTR buffer, int16_t size) noexcept
{
    const size_t n = std::min(text.size(), size_t(size) - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return int16_t(n);
}

// A line break in a name or value would write lines of its own into the
// file (a stray section or key); a "]" in a section name, or an "=" or a
// leading "[" or ";" in a key, could not be read back. Such writes are refused.
bool Writable(LPCSTR section, LPCSTR key, LPCSTR value) noexcept
{
    const auto hasBreak = [](LPCSTR s) { return s && std::strpbrk(s, "\r\n"); };
    if (hasBreak(section) || hasBreak(key) || hasBreak(value)) return false;
    if (section && (std::strchr(section, ']') || Trim(section).empty())) return false;
    if (key) {
        const std::string_view k = Trim(key);
        if (k.empty() || k.find('=') != std::string_view::npos || k.front() == '[' || k.front() == ';')
            return false;
    }
    return true;
}

}  // namespace

int16_t ProfileTextGetString(const std::string& bytes, LPCSTR section, LPCSTR key, LPCSTR defaultValue,
                             LPSTR buffer, int16_t size) noexcept
{
    if (!buffer || size <= 0) return 0;
    const std::vector<IniLine> lines = SplitLines(bytes);
    if (!section) {
        std::vector<std::string> names;
        for (const IniLine& line : lines) {
            std::string_view name;
            if (SectionOf(line.text, name)) names.emplace_back(name);
        }
        return CopyList(names, buffer, size);
    }
    size_t begin = 0, end = 0;
    const bool found = FindSection(lines, section, begin, end);
    if (!key) {
        std::vector<std::string> keys;
        for (size_t i = begin + 1; found && i < end; ++i) {
            std::string_view k, v;
            if (EntryOf(lines[i].text, k, v)) keys.emplace_back(k);
        }
        return CopyList(keys, buffer, size);
    }
    size_t at = 0;
    std::string_view value;
    if (found && FindKey(lines, begin, end, key, at, value)) return CopyString(value, buffer, size);
    return CopyString(Trim(defaultValue ? defaultValue : ""), buffer, size);
}

int16_t ProfileTextGetInt(const std::string& bytes, LPCSTR section, LPCSTR key, int16_t defaultValue) noexcept
{
    if (!section || !key) return defaultValue;
    const std::vector<IniLine> lines = SplitLines(bytes);
    size_t begin = 0, end = 0, at = 0;
    std::string_view value;
    if (!FindSection(lines, section, begin, end) || !FindKey(lines, begin, end, key, at, value))
        return defaultValue;
    size_t i = 0;
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
    const bool negative = i < value.size() && value[i] == '-';
    if (negative) ++i;
    // Digits up to the first other character; the value is clamped to 16
    // signed bits rather than wrapped, so a large figure never reads as a small one.
    int64_t v = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
        v = v * 10 + (value[i] - '0');
        if (v > 100000) v = 100000;
    }
    if (negative) v = -v;
    return int16_t(std::clamp<int64_t>(v, -32768, 32767));
}

int16_t ProfileTextWrite(std::string& bytes, LPCSTR section, LPCSTR key, LPCSTR value) noexcept
{
    // All null: a flush, and nothing is cached.
    if (!section) return key || value ? PROFILE_EDIT_REFUSED : PROFILE_EDIT_UNCHANGED;
    if (!Writable(section, key, value)) return PROFILE_EDIT_REFUSED;
    std::vector<IniLine> lines = SplitLines(bytes);
    size_t begin = 0, end = 0;
    const bool found = FindSection(lines, section, begin, end);
    const std::string keyText = key ? std::string(Trim(key)) : std::string();
    const std::string entry = keyText + "=" + std::string(Trim(value ? value : ""));
    if (!key) {
        if (!found) return PROFILE_EDIT_UNCHANGED;
        lines.erase(lines.begin() + long(begin), lines.begin() + long(end));
    } else {
        size_t at = 0;
        std::string_view old;
        const bool hasKey = found && FindKey(lines, begin, end, keyText, at, old);
        if (!value) {
            if (!hasKey) return PROFILE_EDIT_UNCHANGED;
            lines.erase(lines.begin() + long(at));
        } else if (hasKey) {
            std::string_view k, v;
            EntryOf(lines[at].text, k, v);
            const std::string replaced = std::string(k) + "=" + std::string(Trim(value));
            if (replaced == lines[at].text) return PROFILE_EDIT_UNCHANGED;
            lines[at].text = replaced;
        } else if (found) {
            // After the section's last line that is not blank.
            size_t insert = end;
            while (insert > begin + 1 && Trim(lines[insert - 1].text).empty()) --insert;
            lines.insert(lines.begin() + long(insert), {entry});
        } else {
            if (!lines.empty() && !Trim(lines.back().text).empty()) lines.push_back({""});
            lines.push_back({"[" + std::string(Trim(section)) + "]"});
            lines.push_back({entry});
        }
    }
    bytes.clear();
    for (const IniLine& line : lines) bytes += line.text + "\r\n";
    return PROFILE_EDIT_CHANGED;
}

namespace {

int16_t GetString(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, int16_t size,
                  const std::string& oemPath) noexcept
{
    if (!buffer || size <= 0) return 0;
    return ProfileTextGetString(ReadBytes(oemPath), section, key, defaultValue, buffer, size);
}

int16_t GetInt(LPCSTR section, LPCSTR key, int16_t defaultValue, const std::string& oemPath) noexcept
{
    if (!section || !key) return defaultValue;
    return ProfileTextGetInt(ReadBytes(oemPath), section, key, defaultValue);
}

BOOL Write(LPCSTR section, LPCSTR key, LPCSTR value, const std::string& oemPath) noexcept
{
    std::string bytes = ReadBytes(oemPath);
    const int16_t edit = ProfileTextWrite(bytes, section, key, value);
    if (edit != PROFILE_EDIT_CHANGED) return edit == PROFILE_EDIT_UNCHANGED ? TRUE : FALSE;
    return DosReplaceFile(oemPath.c_str(), bytes) == 0 ? TRUE : FALSE;
}

}  // namespace

int16_t GetProfileString(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, int16_t size) noexcept
{
    return GetString(section, key, defaultValue, buffer, size, OemPathOf("WIN.INI"));
}

int16_t GetPrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, int16_t size,
                                LPCSTR fileName) noexcept
{
    if (!fileName) return buffer && size > 0 ? CopyString("", buffer, size) : 0;
    return GetString(section, key, defaultValue, buffer, size, OemPathOf(fileName));
}

int16_t GetProfileInt(LPCSTR section, LPCSTR key, int16_t defaultValue) noexcept
{
    return GetInt(section, key, defaultValue, OemPathOf("WIN.INI"));
}

int16_t GetPrivateProfileInt(LPCSTR section, LPCSTR key, int16_t defaultValue, LPCSTR fileName) noexcept
{
    if (!fileName) return defaultValue;
    return GetInt(section, key, defaultValue, OemPathOf(fileName));
}

BOOL WriteProfileString(LPCSTR section, LPCSTR key, LPCSTR value) noexcept
{
    return Write(section, key, value, OemPathOf("WIN.INI"));
}

BOOL WritePrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName) noexcept
{
    if (!fileName) return FALSE;
    return Write(section, key, value, OemPathOf(fileName));
}
