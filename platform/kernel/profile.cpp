// The profile functions: reading and atomically rewriting INI files on the
// emulated disks, with the files last read kept parsed until they change.
#include "profile.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "codepage.h"
#include "dos/dos.h"
#include "profile_internal.h"
#include "task_hooks.h"

namespace {

std::string_view Trim(std::string_view s) noexcept
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Names match without regard to the case of the letters A to Z: this is the
// form they are looked up by.
std::string UpperName(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return out;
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

// ---------------------------------------------------------------------------
// A parsed file

// The lines of one file with the place of each section, and of each key
// once its section was looked into. The lines are views into the file's
// bytes, which stay as read, so a file is never copied line by line; the
// object is not moved once made.
class IniFile {
public:
    explicit IniFile(std::string bytes) : bytes_(std::move(bytes))
    {
        size_t start = 0;
        while (start < bytes_.size()) {
            size_t end = bytes_.find('\n', start);
            if (end == std::string::npos) end = bytes_.size();
            std::string_view text(bytes_.data() + start, end - start);
            if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
            // A NUL ends a line's useful text: nothing after it can be returned.
            text = text.substr(0, std::min(text.size(), text.find('\0')));
            lines_.push_back(text);
            start = end + 1;
        }
        for (size_t i = 0; i < lines_.size(); ++i) {
            std::string_view name;
            if (!SectionOf(lines_[i], name)) continue;
            if (!sections_.empty()) sections_.back().end = i;
            sections_.push_back(Section{i, lines_.size(), false, {}});
            firstSection_.emplace(UpperName(name), sections_.size() - 1);
        }
    }
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    const std::string& Bytes() const noexcept { return bytes_; }
    const std::vector<std::string_view>& Lines() const noexcept { return lines_; }

    // Every section's name, in the file's order (repeated ones too).
    std::vector<std::string_view> SectionNames() const
    {
        std::vector<std::string_view> names;
        for (const Section& s : sections_) {
            std::string_view name;
            SectionOf(lines_[s.header], name);
            names.push_back(name);
        }
        return names;
    }
    // The lines [begin, end) of the first section of that name; begin is its header.
    bool FindSection(std::string_view section, size_t& begin, size_t& end) const
    {
        const auto it = firstSection_.find(UpperName(section));
        if (it == firstSection_.end()) return false;
        begin = sections_[it->second].header;
        end = sections_[it->second].end;
        return true;
    }
    // The first entry of the key in the first section of that name: its line and value.
    bool FindKey(std::string_view section, std::string_view key, size_t& at, std::string_view& value)
    {
        const auto it = firstSection_.find(UpperName(section));
        if (it == firstSection_.end()) return false;
        Section& s = sections_[it->second];
        if (!s.indexed) {
            for (size_t i = s.header + 1; i < s.end; ++i) {
                std::string_view k, v;
                if (EntryOf(lines_[i], k, v)) s.keys.emplace(UpperName(k), i);
            }
            s.indexed = true;
        }
        const auto k = s.keys.find(UpperName(key));
        if (k == s.keys.end()) return false;
        at = k->second;
        std::string_view name;
        EntryOf(lines_[at], name, value);
        return true;
    }

private:
    struct Section {
        size_t header, end;                            // the header line and the line after the section
        bool indexed;                                  // keys holds the section's keys
        std::unordered_map<std::string, size_t> keys;  // upper-case key -> line of its first entry
    };
    std::string bytes_;
    std::vector<std::string_view> lines_;
    std::vector<Section> sections_;                         // every header, in order
    std::unordered_map<std::string, size_t> firstSection_;  // upper-case name -> its first section
};

// ---------------------------------------------------------------------------
// The files last read

// Windows keeps the profile it read last; here the last few files stay
// parsed, each with the identity its file had when it was read. A read
// looks at the file's identity first and parses again only when it changed:
// every write of a program through these functions replaces the file (and
// the kept copy), and a change made to it in any other way, on the
// desktop or on the host, moves its status-change time.
//
// A status-change time is kept only to the host clock's coarse step, so a
// second change within a moment of the first could leave the identity as
// it was. A file that changed that recently is compared byte by byte at
// its next read, until its identity is old enough to be trusted alone.
constexpr int64_t RECENT_CHANGE_NS = 100'000'000;
constexpr size_t KEPT_FILES = 8;

struct KeptFile {
    std::string fullDos;  // the file's full DOS path
    DosFileIdentity identity;
    bool recent = false;  // changed so shortly before it was read that the identity may hide a change
    uint64_t lastUse = 0;
    std::unique_ptr<IniFile> ini;
};

struct ProfileCache {
    std::mutex mutex;
    std::vector<KeptFile> files;
    uint64_t uses = 0;
};

ProfileCache& Cache() noexcept
{
    static ProfileCache cache;
    return cache;
}

void ForgetAll() noexcept
{
    std::lock_guard lock(Cache().mutex);
    Cache().files.clear();
}
const DesktopResetHookRegistration resetHook(ForgetAll, HOOK_ORDER_FILES + 5);

bool ChangedRecently(const DosFileIdentity& id) noexcept
{
    const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    return now - id.changedNs < RECENT_CHANGE_NS;
}

KeptFile* Find(const std::string& fullDos) noexcept
{
    for (KeptFile& f : Cache().files)
        if (f.fullDos == fullDos) return &f;
    return nullptr;
}

void Drop(const std::string& fullDos) noexcept
{
    auto& files = Cache().files;
    files.erase(
        std::remove_if(files.begin(), files.end(), [&](const KeptFile& f) { return f.fullDos == fullDos; }),
        files.end());
}

// Keeps the bytes as the file's contents with that identity; the parsed file.
IniFile& Keep(const std::string& fullDos, const DosFileIdentity& identity, std::string bytes)
{
    ProfileCache& c = Cache();
    KeptFile* f = Find(fullDos);
    if (!f) {
        if (c.files.size() >= KEPT_FILES)
            c.files.erase(
                std::min_element(c.files.begin(), c.files.end(),
                                 [](const KeptFile& a, const KeptFile& b) { return a.lastUse < b.lastUse; }));
        c.files.push_back(KeptFile{fullDos, {}, false, 0, nullptr});
        f = &c.files.back();
    }
    f->identity = identity;
    f->recent = ChangedRecently(identity);
    f->lastUse = ++c.uses;
    f->ini = std::make_unique<IniFile>(std::move(bytes));
    return *f->ini;
}

// The file's contents, parsed: the kept copy while it still holds, else the
// file read afresh. A file that cannot be read reads as empty; only regular
// files are kept. Called with the cache locked; the result lives until the
// next call.
IniFile& Current(const std::string& oemPath)
{
    static std::unique_ptr<IniFile> unkept;
    std::string fullDos;
    DosFileIdentity identity;
    if (DosFileIdentityOf(oemPath.c_str(), fullDos, identity) != 0) {
        if (!fullDos.empty()) Drop(fullDos);
        std::string bytes;
        if (DosReadWholeFile(oemPath.c_str(), bytes) != 0) bytes.clear();  // missing reads as empty
        unkept = std::make_unique<IniFile>(std::move(bytes));
        return *unkept;
    }
    KeptFile* f = Find(fullDos);
    if (f && f->identity == identity && !f->recent) {
        f->lastUse = ++Cache().uses;
        return *f->ini;
    }
    std::string bytes;
    if (DosReadWholeFile(oemPath.c_str(), bytes) != 0) {
        Drop(fullDos);
        unkept = std::make_unique<IniFile>(std::string());
        return *unkept;
    }
    if (f && f->identity == identity && bytes == f->ini->Bytes()) {
        // A recent change was there already when the file was kept.
        f->recent = ChangedRecently(identity);
        f->lastUse = ++Cache().uses;
        return *f->ini;
    }
    return Keep(fullDos, identity, std::move(bytes));
}

// ---------------------------------------------------------------------------
// Reading

// Copies a NUL-separated list ending in a double NUL, cut to the buffer.
int16_t CopyList(const std::vector<std::string_view>& items, LPSTR buffer, int16_t size) noexcept
{
    const size_t cap = size_t(size);
    size_t n = 0;
    for (const std::string_view item : items) {
        if (item.size() + 1 > cap - 1 - n) {
            // Cut: as much of the item as fits, then the double terminator.
            const size_t room = cap >= n + 2 ? cap - n - 2 : 0;
            std::memcpy(buffer + n, item.data(), room);
            n += room;
            buffer[n] = '\0';
            if (n + 1 < cap) buffer[n + 1] = '\0';
            return int16_t(cap >= 2 ? cap - 2 : 0);
        }
        std::memcpy(buffer + n, item.data(), item.size());
        buffer[n + item.size()] = '\0';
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

// A lookup in a parsed file, as GetPrivateProfileString makes it.
int16_t GetStringIn(IniFile& ini, LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer,
                    int16_t size) noexcept
{
    if (!buffer || size <= 0) return 0;
    if (!section) return CopyList(ini.SectionNames(), buffer, size);
    if (!key) {
        std::vector<std::string_view> keys;
        size_t begin = 0, end = 0;
        if (ini.FindSection(section, begin, end))
            for (size_t i = begin + 1; i < end; ++i) {
                std::string_view k, v;
                if (EntryOf(ini.Lines()[i], k, v)) keys.push_back(k);
            }
        return CopyList(keys, buffer, size);
    }
    size_t at = 0;
    std::string_view value;
    if (ini.FindKey(section, key, at, value)) return CopyString(value, buffer, size);
    return CopyString(Trim(defaultValue ? defaultValue : ""), buffer, size);
}

int16_t GetString(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, int16_t size,
                  const std::string& oemPath) noexcept
{
    if (!buffer || size <= 0) return 0;
    std::lock_guard lock(Cache().mutex);
    return GetStringIn(Current(oemPath), section, key, defaultValue, buffer, size);
}

// A number in a parsed file, as GetPrivateProfileInt reads it.
int16_t GetIntIn(IniFile& ini, LPCSTR section, LPCSTR key, int16_t defaultValue) noexcept
{
    if (!section || !key) return defaultValue;
    std::string_view value;
    size_t at = 0;
    if (!ini.FindKey(section, key, at, value)) return defaultValue;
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

int16_t GetInt(LPCSTR section, LPCSTR key, int16_t defaultValue, const std::string& oemPath) noexcept
{
    if (!section || !key) return defaultValue;
    std::lock_guard lock(Cache().mutex);
    return GetIntIn(Current(oemPath), section, key, defaultValue);
}

// ---------------------------------------------------------------------------
// Writing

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

// The file's new lines after the change, or false when nothing changes.
// New lines live in made, which must not move them (a deque).
bool EditLines(IniFile& ini, LPCSTR section, LPCSTR key, LPCSTR value, std::vector<std::string_view>& lines,
               std::deque<std::string>& made)
{
    lines = ini.Lines();
    size_t begin = 0, end = 0;
    const bool found = ini.FindSection(section, begin, end);
    const std::string keyText = key ? std::string(Trim(key)) : std::string();
    if (!key) {
        if (!found) return false;
        lines.erase(lines.begin() + long(begin), lines.begin() + long(end));
        return true;
    }
    size_t at = 0;
    std::string_view old;
    const bool hasKey = found && ini.FindKey(section, keyText, at, old);
    if (!value) {
        if (!hasKey) return false;
        lines.erase(lines.begin() + long(at));
        return true;
    }
    if (hasKey) {
        std::string_view k, v;
        EntryOf(lines[at], k, v);
        const std::string replaced = std::string(k) + "=" + std::string(Trim(value));
        if (replaced == lines[at]) return false;
        lines[at] = made.emplace_back(replaced);
        return true;
    }
    const std::string_view entry = made.emplace_back(keyText + "=" + std::string(Trim(value)));
    if (found) {
        // After the section's last line that is not blank.
        size_t insert = end;
        while (insert > begin + 1 && Trim(lines[insert - 1]).empty()) --insert;
        lines.insert(lines.begin() + long(insert), entry);
    } else {
        if (!lines.empty() && !Trim(lines.back()).empty()) lines.push_back("");
        lines.push_back(made.emplace_back("[" + std::string(Trim(section)) + "]"));
        lines.push_back(entry);
    }
    return true;
}

// What a write makes of a parsed file (section not null): the new file's
// bytes, or why there are none.
int16_t EditBytes(IniFile& ini, LPCSTR section, LPCSTR key, LPCSTR value, std::string& bytes)
{
    if (!Writable(section, key, value)) return PROFILE_EDIT_REFUSED;
    std::vector<std::string_view> lines;
    std::deque<std::string> made;
    if (!EditLines(ini, section, key, value, lines, made)) return PROFILE_EDIT_UNCHANGED;
    size_t total = 0;
    for (const std::string_view line : lines) total += line.size() + 2;
    bytes.clear();
    bytes.reserve(total);
    for (const std::string_view line : lines) bytes.append(line).append("\r\n");
    return PROFILE_EDIT_CHANGED;
}

BOOL Write(LPCSTR section, LPCSTR key, LPCSTR value, const std::string& oemPath) noexcept
{
    std::lock_guard lock(Cache().mutex);
    if (!section) {
        // All null: a flush. Writes are never held back; the kept copy goes.
        if (key || value) return FALSE;
        std::string fullDos;
        DosFileIdentity identity;
        DosFileIdentityOf(oemPath.c_str(), fullDos, identity);
        if (!fullDos.empty()) Drop(fullDos);
        return TRUE;
    }
    std::string bytes;
    const int16_t edit = EditBytes(Current(oemPath), section, key, value, bytes);
    if (edit == PROFILE_EDIT_REFUSED) return FALSE;
    if (edit == PROFILE_EDIT_UNCHANGED) return TRUE;
    const WORD written = DosReplaceFile(oemPath.c_str(), bytes);
    // The file as it is now is kept, or nothing when it cannot be told.
    std::string fullDos;
    DosFileIdentity identity;
    const WORD known = DosFileIdentityOf(oemPath.c_str(), fullDos, identity);
    if (written == 0 && known == 0)
        Keep(fullDos, identity, std::move(bytes));
    else if (!fullDos.empty())
        Drop(fullDos);
    return written == 0 ? TRUE : FALSE;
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

int16_t ProfileTextGetString(const std::string& bytes, LPCSTR section, LPCSTR key, LPCSTR defaultValue,
                             LPSTR buffer, int16_t size) noexcept
{
    IniFile ini(bytes);
    return GetStringIn(ini, section, key, defaultValue, buffer, size);
}

int16_t ProfileTextGetInt(const std::string& bytes, LPCSTR section, LPCSTR key, int16_t defaultValue) noexcept
{
    IniFile ini(bytes);
    return GetIntIn(ini, section, key, defaultValue);
}

int16_t ProfileTextWrite(std::string& bytes, LPCSTR section, LPCSTR key, LPCSTR value) noexcept
{
    // All null is a flush: nothing to change in the bytes.
    if (!section) return key || value ? PROFILE_EDIT_REFUSED : PROFILE_EDIT_UNCHANGED;
    IniFile ini(bytes);
    std::string edited;
    const int16_t edit = EditBytes(ini, section, key, value, edited);
    if (edit == PROFILE_EDIT_CHANGED) bytes = std::move(edited);
    return edit;
}
