// Drives, per-task state, DOS path resolution, 8.3 names and aliases, and the DOS view of a host directory.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <map>
#include <unordered_set>

#include "dos_internal.h"
#include "kernel/clock.h"
#include "kernel/codepage.h"
#include "kernel/desktop.h"
#include "kernel/desktop_config.h"
#include "kernel/strings.h"
#include "kernel/task_hooks.h"

namespace dosm {

namespace {

struct Machine {
    bool started = false;
    std::map<WORD, TaskState> tasks;
    std::array<DriveControls, DRIVES> controls{};
    std::array<int64_t, DRIVES> bytesWritten{};
    // Each drive's folder under the desktop's root, and the root it was made from.
    struct DriveFolder {
        std::string base;
        fs::path folder;
    };
    std::array<DriveFolder, DRIVES> folders{};
};

Machine& M() noexcept
{
    static Machine machine;
    return machine;
}

// Which folder of a drive's disk set is in the drive: a drive mapped to
// several folders (a set of floppy disks) holds one of them at a time. The
// host's window changes disks too, so the index is kept apart from the lock.
std::array<std::atomic<int>, DRIVES>& DiskInDrive() noexcept
{
    static std::array<std::atomic<int>, DRIVES> disks{};
    return disks;
}

void ResetMachine() noexcept
{
    std::lock_guard lock(Lock());
    CloseAllFiles();
    MetaReset();
    ServicesReset();
    Machine& m = M();
    m.started = false;
    m.tasks.clear();
    m.controls = {};
    m.bytesWritten = {};
    m.folders = {};
    ListingsReset();
    for (std::atomic<int>& d : DiskInDrive()) d.store(0);
}

void TaskEnded(HTASK task) noexcept
{
    std::lock_guard lock(Lock());
    CloseTaskFiles(WORD(task));
    DropTask(WORD(task));
}

const DesktopResetHookRegistration resetRegistration(ResetMachine, HOOK_ORDER_FILES);
const TaskExitHookRegistration exitRegistration(TaskEnded, HOOK_ORDER_FILES);

bool IsNameChar(BYTE c) noexcept
{
    if (c < 0x20 || c == 0x7F) return false;
    switch (c) {
        case ' ':
        case '"':
        case '*':
        case '+':
        case ',':
        case '.':
        case '/':
        case ':':
        case ';':
        case '<':
        case '=':
        case '>':
        case '?':
        case '[':
        case '\\':
        case ']':
        case '|':
            return false;
        default:
            return true;
    }
}

bool PartValid(const std::string& s, size_t maxLength, bool wildcards) noexcept
{
    if (s.size() > maxLength) return false;
    for (char ch : s)
        if (!IsNameChar(BYTE(ch)) && !(wildcards && (ch == '*' || ch == '?'))) return false;
    return true;
}

bool ValidComponent(const std::string& upper, bool wildcards) noexcept
{
    const size_t dot = upper.find('.');
    const std::string base = upper.substr(0, dot);
    const std::string ext = dot == std::string::npos ? "" : upper.substr(dot + 1);
    if (base.empty() || !PartValid(base, 8, wildcards)) return false;
    return dot == std::string::npos || PartValid(ext, 3, wildcards);
}

// What the alias of a host name that is no valid 8.3 name is made of: the
// first six usable characters of its base and the first three of its last
// extension. No alias takes more of the base, so these are all it depends on.
struct AliasParts {
    std::string base, ext;
};

AliasParts AliasPartsOf(const std::string& hostName) noexcept
{
    // Character by character: one without an OEM byte (or a broken UTF-8
    // sequence) becomes a single "_".
    std::string oem;
    for (size_t i = 0; i < hostName.size();) {
        const BYTE b = BYTE(hostName[i]);
        size_t n = b < 0x80             ? 1
                   : (b & 0xE0) == 0xC0 ? 2
                   : (b & 0xF0) == 0xE0 ? 3
                   : (b & 0xF8) == 0xF0 ? 4
                                        : 1;
        n = std::min(n, hostName.size() - i);
        std::string one;
        oem += Utf8ToOem(std::string_view(hostName).substr(i, n), one) && one.size() == 1 ? one : "_";
        i += n;
    }
    oem = UpperOem(oem);
    const size_t lastDot = oem.rfind('.');
    AliasParts parts;
    for (size_t i = 0; i < oem.size() && i != lastDot; ++i) {
        const BYTE c = BYTE(oem[i]);
        if (c == ' ' || c == '.') continue;
        parts.base += IsNameChar(c) ? char(c) : '_';
    }
    if (lastDot != std::string::npos && lastDot > 0) {
        for (size_t i = lastDot + 1; i < oem.size() && parts.ext.size() < 3; ++i) {
            const BYTE c = BYTE(oem[i]);
            if (c == ' ') continue;
            parts.ext += IsNameChar(c) ? char(c) : '_';
        }
    }
    if (parts.base.empty()) parts.base = "_";
    parts.base.resize(std::min<size_t>(parts.base.size(), 6));
    return parts;
}

// The alias with a number: the base (cut shorter as the number grows), "~",
// the number, and the extension.
std::string AliasOf(const AliasParts& parts, int number) noexcept
{
    const std::string tail = "~" + std::to_string(number);
    const std::string base = parts.base.substr(0, 8 - std::min<size_t>(tail.size(), 7)) + tail;
    return parts.ext.empty() ? base : base + "." + parts.ext;
}

}  // namespace

std::vector<DirEntry> BuildListing(const std::string& hostDir, const fs::path& driveRoot) noexcept
{
    std::vector<DirEntry> raw;
    // Read with the C calls: the names and their kinds come with the entries,
    // and only links (and entries of no stated kind) cost the host a look.
    DIR* dir = ::opendir(hostDir.c_str());
    if (!dir) return raw;
    fs::path canonicalRoot;
    while (const dirent* d = ::readdir(dir)) {
        const char* name = d->d_name;
        if (name[0] == '\0' || name[0] == '.') continue;  // host hidden files and our own records
        unsigned char type = d->d_type;
        struct stat st {};
        if (type == DT_UNKNOWN) {
            if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            type = S_ISLNK(st.st_mode)   ? DT_LNK
                   : S_ISDIR(st.st_mode) ? DT_DIR
                   : S_ISREG(st.st_mode) ? DT_REG
                                         : 0;
        }
        if (type == DT_LNK) {
            // A link is shown only when it stays inside its drive, as what it leads to.
            std::error_code ec;
            if (canonicalRoot.empty()) canonicalRoot = fs::weakly_canonical(driveRoot, ec);
            const fs::path target = fs::weakly_canonical(fs::path(hostDir) / name, ec);
            if (ec) continue;
            const auto rel = target.lexically_relative(canonicalRoot);
            if (rel.empty() || *rel.begin() == "..") continue;
            if (::fstatat(::dirfd(dir), name, &st, 0) != 0) continue;
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : 0;
        }
        if (type != DT_DIR && type != DT_REG) continue;
        raw.push_back({"", name, type == DT_DIR});
    }
    ::closedir(dir);
    std::sort(raw.begin(), raw.end(),
              [](const DirEntry& a, const DirEntry& b) { return a.hostName < b.hostName; });

    std::unordered_set<std::string> taken;
    std::vector<bool> named(raw.size(), false);
    // Pass 1: names already in upper-case 8.3 form keep them.
    // Pass 2: other names that are 8.3 in upper case take that form if free.
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = 0; i < raw.size(); ++i) {
            if (named[i]) continue;
            std::string oem;
            if (!Utf8ToOem(raw[i].hostName, oem)) continue;
            const std::string upper = UpperOem(oem);
            if (!IsValid83(upper) || (pass == 0 && upper != oem) || taken.count(upper)) continue;
            raw[i].dosName = upper;
            taken.insert(upper);
            named[i] = true;
        }
    }
    // Each name takes the lowest number whose alias is free. Names are only
    // ever taken, never freed, so the numbers below the last one given for
    // the same parts are all still taken, and the search starts past it:
    // a directory of many similar long names costs no search from ~1 each.
    std::map<std::pair<std::string, std::string>, int> nextNumber;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (named[i]) continue;
        const AliasParts parts = AliasPartsOf(raw[i].hostName);
        int& next = nextNumber[{parts.base, parts.ext}];
        for (int n = std::max(next, 1); n < 1000000; ++n) {
            std::string alias = AliasOf(parts, n);
            if (taken.count(alias)) continue;
            raw[i].dosName = alias;
            taken.insert(alias);
            next = n + 1;
            break;
        }
    }
    std::sort(raw.begin(), raw.end(),
              [](const DirEntry& a, const DirEntry& b) { return a.dosName < b.dosName; });
    return raw;
}

namespace {

// Adds a name to a host directory's path, as "/" does for paths.
void AppendHostName(std::string& hostDir, const std::string& name) noexcept
{
    if (!hostDir.empty() && hostDir.back() != '/') hostDir += '/';
    hostDir += name;
}

const DirEntry* FindEntry(const std::string& hostDir, const fs::path& driveRoot,
                          const std::string& dosName) noexcept
{
    const auto& entries = ListDir(hostDir, driveRoot);
    auto it = std::lower_bound(entries.begin(), entries.end(), dosName,
                               [](const DirEntry& e, const std::string& n) { return e.dosName < n; });
    return it != entries.end() && it->dosName == dosName ? &*it : nullptr;
}

bool IsSeparator(char c) noexcept
{
    return c == '\\' || c == '/';
}

// Adds the non-empty components of s, split at either slash, to parts.
void SplitPath(std::string_view s, std::vector<std::string_view>& parts) noexcept
{
    size_t start = 0;
    while (start < s.size()) {
        size_t next = start;
        while (next < s.size() && !IsSeparator(s[next])) ++next;
        if (next > start) parts.push_back(s.substr(start, next - start));
        start = next + 1;
    }
}

}  // namespace

std::recursive_mutex& Lock() noexcept
{
    static std::recursive_mutex mutex;
    return mutex;
}

void EnsureStarted() noexcept
{
    Machine& m = M();
    if (m.started) return;
    m.started = true;
    DosFirstStart();
}

TaskState& Task() noexcept
{
    return M().tasks[WORD(TaskCurrent())];
}
void DropTask(WORD task) noexcept
{
    M().tasks.erase(task);
}

bool DirInUse(int drive, const std::string& dirPart) noexcept
{
    for (const auto& [id, t] : M().tasks) {
        const std::string& cwd = t.cwd[size_t(drive)];
        if (cwd == dirPart || (cwd.size() > dirPart.size() && cwd.compare(0, dirPart.size(), dirPart) == 0 &&
                               cwd[dirPart.size()] == '\\'))
            return true;
    }
    return false;
}

WORD Fail(WORD err) noexcept
{
    Task().lastError = err;
    return err;
}

fs::path RootFolder() noexcept
{
    const DesktopConfig& d = Desktop();
    if (!d.root.empty()) return d.root;
    if (const char* env = std::getenv("FOTREL_SUITE_ROOT"); env && *env) return env;
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/tmp") / ".local/share/fotrel-suite";
}

namespace {

bool IsHostDirectory(const fs::path& p) noexcept
{
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

const fs::path& DriveRoot(int drive) noexcept
{
    static const fs::path none;
    if (drive < 0 || drive >= DRIVES || M().controls[size_t(drive)].absent) return none;
    const char letter = char('A' + drive);
    size_t disks = 0;
    for (const auto& [l, path] : Desktop().driveMap)
        if (l == letter || l == letter + 32) ++disks;
    if (disks) {
        // A drive mapped to several folders is a set of disks: the one in
        // the drive counts.
        size_t k = 0;
        const size_t want = size_t(DiskInDrive()[size_t(drive)].load()) % disks;
        for (const auto& [l, path] : Desktop().driveMap)
            if ((l == letter || l == letter + 32) && k++ == want) return IsHostDirectory(path) ? path : none;
    }
    // The folder is made again only when the desktop's root changed (an
    // unset root follows the environment, so it is looked at every time).
    Machine::DriveFolder& f = M().folders[size_t(drive)];
    const std::string& base = Desktop().root.native();
    if (base.empty()) {
        fs::path folder = RootFolder() / std::string(1, letter);
        if (folder != f.folder) f.folder = std::move(folder);
        f.base.clear();
    } else if (f.folder.empty() || f.base != base) {
        f.base = base;
        f.folder = RootFolder() / std::string(1, letter);
    }
    return IsHostDirectory(f.folder) ? f.folder : none;
}

bool DriveRemovable(int drive) noexcept
{
    return drive == 0 || drive == 1;
}

WORD DriveUsable(int drive, bool forWrite) noexcept
{
    if (DriveRoot(drive).empty()) return DOSERR_INVALID_DRIVE;
    const DriveControls& c = M().controls[size_t(drive)];
    if (c.notReady) return DOSERR_NOT_READY;
    if (forWrite && c.readOnly) return DOSERR_WRITE_PROTECT;
    return 0;
}

DriveControls& Controls(int drive) noexcept
{
    return M().controls[size_t(std::clamp(drive, 0, DRIVES - 1))];
}
int64_t& DriveBytesWritten(int drive) noexcept
{
    return M().bytesWritten[size_t(std::clamp(drive, 0, DRIVES - 1))];
}

// DOS upper case in the OEM set: a lower-case letter that ANSI also has
// becomes its capital when the OEM set has it, else its bare capital letter
// (as the best fit of AnsiToOem gives it), so a name made upper case in ANSI
// and converted matches the name listed. Other characters stay.
BYTE UpperOemChar(BYTE c) noexcept
{
    if (c < 0x80) return c >= 'a' && c <= 'z' ? BYTE(c - 32) : c;
    const BYTE ansi = OemToAnsiChar(c);
    if (AnsiToUnicode(ansi) != OemToUnicode(c) || !IsCharLower(char(ansi))) return c;
    const BYTE upper = BYTE(AnsiUpperChar(char(ansi)));
    return upper == ansi ? c : AnsiToOemChar(upper);
}

std::string UpperOem(std::string s) noexcept
{
    for (char& ch : s) ch = char(UpperOemChar(BYTE(ch)));
    return s;
}

bool IsValid83(const std::string& upperOem) noexcept
{
    if (upperOem.empty() || upperOem.size() > 12) return false;
    for (char ch : upperOem)
        if (ch >= 'a' && ch <= 'z') return false;
    return ValidComponent(upperOem, false);
}

bool IsDeviceName(const std::string& upperLeaf) noexcept
{
    const std::string base = upperLeaf.substr(0, upperLeaf.find('.'));
    static const char* const DEVICES[] = {"NUL",  "CON",  "AUX",  "PRN",  "LPT1", "LPT2",
                                          "LPT3", "COM1", "COM2", "COM3", "COM4", "CLOCK$"};
    for (const char* d : DEVICES)
        if (base == d) return true;
    return base == "SMARTAAR" && DiskCacheDevicePresent();
}

std::string FcbForm(const std::string& name) noexcept
{
    std::string out(11, ' ');
    if (name == "." || name == "..") {
        for (size_t i = 0; i < name.size(); ++i) out[i] = '.';
        return out;
    }
    const size_t dot = name.find('.');
    const std::string base = name.substr(0, dot);
    const std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    auto fill = [&](const std::string& part, size_t at, size_t width) {
        for (size_t i = 0; i < width && i < part.size(); ++i) {
            if (part[i] == '*') {
                for (size_t k = i; k < width; ++k) out[at + k] = '?';
                return;
            }
            out[at + i] = part[i];
        }
    };
    fill(base, 0, 8);
    fill(ext, 8, 3);
    return out;
}

bool FcbMatch(const std::string& pattern11, const std::string& name11) noexcept
{
    for (size_t i = 0; i < 11; ++i)
        if (pattern11[i] != '?' && pattern11[i] != name11[i]) return false;
    return true;
}

WORD Resolve(const char* path, Resolved& out, unsigned flags) noexcept
{
    out = Resolved{};
    if (!path || !*path) return DOSERR_FILE_NOT_FOUND;
    std::string_view p(path);
    TaskState& task = Task();
    int drive = task.drive;
    if (p.size() >= 2 && p[1] == ':') {
        const char l = char(p[0] & ~0x20);
        if (l < 'A' || l > 'Z') return DOSERR_PATH_NOT_FOUND;
        drive = l - 'A';
        p.remove_prefix(2);
    }
    out.drive = drive;
    const fs::path& root = DriveRoot(drive);
    if (root.empty()) return DOSERR_PATH_NOT_FOUND;
    if (Controls(drive).notReady) return DOSERR_NOT_READY;

    // Components as given (for the case of a new leaf), then normalised.
    // Every file call resolves, so the components are views into the
    // current directory and the path, in lists each thread keeps.
    thread_local std::vector<std::string_view> given, asGiven;
    thread_local std::vector<std::string> parts;
    given.clear();
    asGiven.clear();
    parts.clear();
    if (p.empty() || !IsSeparator(p[0])) SplitPath(task.cwd[size_t(drive)], given);
    SplitPath(p, given);
    for (size_t i = 0; i < given.size(); ++i) {
        const std::string_view c = given[i];
        const bool last = i + 1 == given.size();
        if (c == ".") continue;
        if (c == "..") {
            if (!parts.empty()) {
                parts.pop_back();
                asGiven.pop_back();
            }
            continue;
        }
        std::string upper = UpperOem(std::string(c));
        // DOS ignores a trailing dot ("NAME." is "NAME").
        if (upper.size() > 1 && upper.back() == '.') upper.pop_back();
        const bool wild = last && (flags & RESOLVE_WILDCARDS);
        if (!(flags & RESOLVE_LEXICAL) && !ValidComponent(upper, wild))
            return last ? DOSERR_FILE_NOT_FOUND : DOSERR_PATH_NOT_FOUND;
        parts.push_back(std::move(upper));
        asGiven.push_back(c.back() == '.' && c.size() > 1 ? c.substr(0, c.size() - 1) : c);
    }

    std::string& dirPart = out.dirPart;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        if (i) dirPart += '\\';
        dirPart += parts[i];
    }
    if (!parts.empty()) out.leaf = parts.back();
    out.dos.reserve(4 + dirPart.size() + out.leaf.size());
    out.dos += char('A' + drive);
    out.dos += ":\\";
    out.dos += dirPart;
    if (!dirPart.empty()) out.dos += '\\';
    out.dos += out.leaf;
    if (flags & RESOLVE_LEXICAL) return 0;
    if (dirPart.size() > DOS_DIR_MAX || out.dos.size() > DOS_PATH_MAX) return DOSERR_PATH_NOT_FOUND;

    if (!out.leaf.empty() && IsDeviceName(out.leaf)) {
        out.isDevice = true;
        out.exists = true;
        return 0;
    }
    // The host path is built as a string and made a path once, at the end.
    std::string host;
    host.reserve(root.native().size() + 2 * DOS_PATH_MAX);
    host = root.native();
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        const DirEntry* e = FindEntry(host, root, parts[i]);
        if (!e || !e->isDir) return DOSERR_PATH_NOT_FOUND;
        AppendHostName(host, e->hostName);
    }
    out.hostParent = host;
    if (parts.empty()) {
        out.host = root;
        out.exists = true;
        out.isDir = true;
        return 0;
    }
    const bool wild = out.leaf.find_first_of("*?") != std::string::npos;
    if (wild) {
        out.host = host;
        return 0;
    }
    if (const DirEntry* e = FindEntry(host, root, out.leaf)) {
        AppendHostName(host, e->hostName);
        out.host = std::move(host);
        out.exists = true;
        out.isDir = e->isDir;
        return 0;
    }
    // A new name keeps the case it was given.
    AppendHostName(host, OemToUtf8(asGiven.back()));
    struct stat st {};
    if (::lstat(host.c_str(), &st) == 0) return DOSERR_ACCESS_DENIED;  // a link leading out
    out.host = std::move(host);
    return 0;
}

// ---------------------------------------------------------------------------
// Times. The machine keeps its clock in UTC: DOS times are the desktop's
// wall clock, and host file times read as UTC, so results do not depend on
// the host's time zone.

void DosTimeOf(fs::file_time_type t, WORD& date, WORD& time) noexcept
{
    const auto sys = std::chrono::file_clock::to_sys(t);
    std::time_t tt = std::chrono::system_clock::to_time_t(sys);
    std::tm tm{};
    gmtime_r(&tt, &tm);
    int year = tm.tm_year + 1900;
    if (year < 1980) {
        date = WORD((1 << 5) | 1);
        time = 0;
        return;
    }
    if (year > 2107) {
        date = WORD((127 << 9) | (12 << 5) | 31);
        time = WORD((23 << 11) | (59 << 5) | 29);
        return;
    }
    date = WORD(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    time = WORD((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

fs::file_time_type HostTimeOf(WORD date, WORD time) noexcept
{
    std::tm tm{};
    tm.tm_year = 80 + (date >> 9);
    tm.tm_mon = std::max(1, (date >> 5) & 15) - 1;
    tm.tm_mday = std::max(1, date & 31);
    tm.tm_hour = time >> 11;
    tm.tm_min = (time >> 5) & 63;
    tm.tm_sec = (time & 31) * 2;
    const std::time_t tt = timegm(&tm);
    return std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(tt));
}

void DosNow(WORD& date, WORD& time) noexcept
{
    const auto sys = std::chrono::system_clock::from_time_t(std::time_t(ClockWallSeconds()));
    DosTimeOf(std::chrono::file_clock::from_sys(sys), date, time);
}

// ---------------------------------------------------------------------------
// Free space

int64_t FreeBytes(int drive) noexcept
{
    const DriveControls& c = Controls(drive);
    if (c.quota >= 0) return c.quota;
    struct statvfs st {};
    if (statvfs(DriveRoot(drive).c_str(), &st) != 0) return 0;
    return int64_t(st.f_bavail) * int64_t(st.f_frsize);
}

void QuotaTake(int drive, int64_t bytes) noexcept
{
    DriveControls& c = Controls(drive);
    if (c.quota >= 0) c.quota = std::max<int64_t>(0, c.quota - bytes);
}

WORD FreeSpace(int drive, diskfree_t& info) noexcept
{
    if (const WORD err = DriveUsable(drive, false)) return err;
    const int64_t freeBytes = FreeBytes(drive);
    int64_t totalBytes = freeBytes;
    struct statvfs st {};
    if (statvfs(DriveRoot(drive).c_str(), &st) == 0)
        totalBytes = std::max<int64_t>(freeBytes, int64_t(st.f_blocks) * int64_t(st.f_frsize));
    // Cluster sizes up to 32 KB with 16-bit counts keep every product below
    // 2 GB. The smallest cluster that divides the free bytes exactly is
    // chosen, so a quota reads back exactly where it can.
    WORD bytesPerSector = 512, sectorsPerCluster = 64;
    bool exact = false;
    for (WORD bps = 512; bps >= 1 && !exact; bps = WORD(bps / 2)) {
        for (WORD spc = 1; spc <= 64 && uint32_t(bps) * spc <= 32768; spc = WORD(spc * 2)) {
            const int64_t cluster = int64_t(bps) * spc;
            if (freeBytes % cluster == 0 && freeBytes / cluster <= 0xFFFF) {
                bytesPerSector = bps;
                sectorsPerCluster = spc;
                exact = true;
                break;
            }
        }
        if (bps == 1) break;
    }
    if (!exact) {
        bytesPerSector = 512;
        sectorsPerCluster = 1;
        while (sectorsPerCluster < 64 && freeBytes / (512 * int64_t(sectorsPerCluster)) > 0xFFFF)
            sectorsPerCluster = WORD(sectorsPerCluster * 2);
    }
    const int64_t cluster = int64_t(bytesPerSector) * sectorsPerCluster;
    info.bytes_per_sector = bytesPerSector;
    info.sectors_per_cluster = sectorsPerCluster;
    info.avail_clusters = WORD(std::min<int64_t>(0xFFFF, freeBytes / cluster));
    info.total_clusters =
        WORD(std::max<int64_t>(info.avail_clusters, std::min<int64_t>(0xFFFF, totalBytes / cluster)));
    return 0;
}

}  // namespace dosm

// ---------------------------------------------------------------------------
// Public drive functions

using namespace dosm;

WORD DosLastError() noexcept
{
    std::lock_guard lock(Lock());
    return Task().lastError;
}

DriveControls& DosDriveControls(char driveLetter) noexcept
{
    std::lock_guard lock(Lock());
    return Controls((driveLetter & ~0x20) - 'A');
}

std::filesystem::path DosChangeDisk(char driveLetter) noexcept
{
    const int drive = (driveLetter & ~0x20) - 'A';
    if (drive < 0 || drive >= DRIVES) return {};
    size_t count = 0;
    for (const auto& entry : Desktop().driveMap)
        if ((entry.first & ~0x20) == char('A' + drive)) ++count;
    if (count < 2) return {};
    const int next = int((size_t(DiskInDrive()[size_t(drive)].load()) + 1) % count);
    DiskInDrive()[size_t(drive)].store(next);
    size_t k = 0;
    for (const auto& [l, path] : Desktop().driveMap)
        if ((l & ~0x20) == char('A' + drive) && k++ == size_t(next)) {
            DesktopLog("disk change: %c: holds %s", char('A' + drive), path.c_str());
            return path;
        }
    return {};
}

std::filesystem::path DosDriveRoot(char driveLetter) noexcept
{
    std::lock_guard lock(Lock());
    EnsureStarted();
    return DriveRoot((driveLetter & ~0x20) - 'A');
}

WORD DosResolve(const char* dosPath, std::string& fullDos, std::filesystem::path& host) noexcept
{
    std::lock_guard lock(Lock());
    EnsureStarted();
    Resolved r;
    const WORD err = Resolve(dosPath, r);
    if (err) return Fail(err);
    fullDos = r.dos;
    host = r.host;
    return 0;
}

BYTE DosCurrentDrive() noexcept
{
    std::lock_guard lock(Lock());
    return Task().drive;
}

void DosInheritTaskState(HTASK child, HTASK parent) noexcept
{
    std::lock_guard lock(Lock());
    if (WORD(child) == WORD(parent)) return;
    Machine& m = M();
    const TaskState from = m.tasks[WORD(parent)];
    TaskState& to = m.tasks[WORD(child)];
    to.drive = from.drive;
    to.cwd = from.cwd;
}

UINT GetDriveType(int16_t drive) noexcept
{
    std::lock_guard lock(Lock());
    EnsureStarted();
    if (drive < 0 || drive >= DRIVES || DriveRoot(drive).empty()) return 0;
    return DriveRemovable(drive) ? DRIVE_REMOVABLE : DRIVE_FIXED;
}
