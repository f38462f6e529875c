// Directories, find first/next, attributes and their metadata file, rename
// and remove, current directories, and the C run-time calls on them.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>

#include "dos_internal.h"
#include "kernel/desktop_config.h"

namespace dosm {

namespace {

// Hidden, system and archive bits live in ".dosmeta" at the root of each
// drive, one "attributes<TAB>relative host path" line per file that differs
// from the default (archive for files, nothing for directories). Host names
// starting with "." are never listed, so the record stays out of sight.
constexpr const char* META_FILE = ".dosmeta";

// One drive's attribute record in memory. The map is keyed by the path relative to the root, and
// its sort order matters: MetaForget relies on a directory's contents standing together.
struct DriveMeta {
    bool loaded = false;
    // The root the record was read from. MetaOf compares it with the drive's present root to
    // notice that the drive now stands for another host directory.
    fs::path root;
    std::map<std::string, BYTE> attrs;
};

std::array<DriveMeta, DRIVES>& Metas() noexcept
{
    static std::array<DriveMeta, DRIVES> metas;
    return metas;
}

// Gives a drive's record, read from disk at first use and again when the drive's root has changed.
// A drive without a root gets an empty record that is marked loaded, so nothing is read for it.
DriveMeta& MetaOf(int drive) noexcept
{
    DriveMeta& m = Metas()[size_t(std::clamp(drive, 0, DRIVES - 1))];
    const fs::path& root = DriveRoot(drive);
    if (m.loaded && m.root == root) return m;
    m = DriveMeta{};
    m.loaded = true;
    m.root = root;
    if (root.empty()) return m;
    std::ifstream in(root / META_FILE);
    std::string line;
    while (std::getline(in, line)) {
        const size_t tab = line.find('\t');
        // A line with no tab, or with nothing before it, is skipped, and the rest of the file
        // still counts.
        if (tab == std::string::npos || tab == 0) continue;
        const int value = std::atoi(line.substr(0, tab).c_str());
        if (value < 0 || value > 0xFF) continue;
        // A line holding 34, a tab and GAMES/SAVE.DAT stores 22h, hidden plus archive. Where a
        // path occurs twice, the later line wins.
        m.attrs[line.substr(tab + 1)] = BYTE(value);
    }
    return m;
}

// Writes the whole record to a second file and renames that over the first, so a reader finds
// either the old record or the new one. If the file can't be opened the old record stays. Both
// names start with a dot, which keeps them out of listings.
void MetaSave(DriveMeta& m) noexcept
{
    if (m.root.empty()) return;
    const fs::path target = m.root / META_FILE;
    const fs::path aside = m.root / ".dosmeta.new";
    {
        std::ofstream out(aside, std::ios::trunc);
        // The cast matters: a BYTE sent to the stream as it is would be written as a character,
        // not as a number.
        for (const auto& [path, value] : m.attrs) out << int(value) << '\t' << path << '\n';
        if (!out) return;
    }
    std::error_code ec;
    // The block above has ended by now, so the stream is flushed and closed before its file takes
    // the real name.
    fs::rename(aside, target, ec);
}

// Makes the map key by comparing path text alone, without asking the host. That is why MetaForget
// and MetaMove can use it for a file that is already gone from its old place.
std::string RelOf(const DriveMeta& m, const fs::path& host) noexcept
{
    return host.lexically_relative(m.root).generic_string();
}

// The value that needs no line in the metadata file. Reading and writing must agree on it, since a
// missing entry is read back as this.
BYTE DefaultAttr(bool isDir) noexcept
{
    return isDir ? 0 : _A_ARCH;
}

// Hidden, system and archive as the metadata file keeps them.
BYTE KeptAttributes(int drive, const fs::path& host, bool isDir) noexcept
{
    DriveMeta& m = MetaOf(drive);
    auto it = m.attrs.find(RelOf(m, host));
    const BYTE a = it != m.attrs.end() ? it->second : DefaultAttr(isDir);
    // The file may hold any value up to 255, so the bits that are decided elsewhere, read-only and
    // directory, are masked off.
    return BYTE(a & (_A_HIDDEN | _A_SYSTEM | _A_ARCH));
}

// The attributes of a host file the host has just described in st (null
// when it could not): read-only is the host's write permission.
BYTE AttributesWith(int drive, const fs::path& host, bool isDir, const struct stat* st) noexcept
{
    BYTE a = KeptAttributes(drive, host, isDir);
    if (isDir) a |= _A_SUBDIR;
    // Without a description from the host the file is taken as writable.
    if (st && !(st->st_mode & S_IWUSR)) a |= _A_RDONLY;
    return a;
}

// The search state kept in the find record's 21 reserved bytes: drive + 1,
// the 11-byte pattern, the attributes asked for, the next entry's index and
// the number of the directory (an index into the machine's table of searched
// directories).
#pragma pack(push, 1)
struct SearchState {
    // Drive + 1, so that a zero-filled record reads as one with no search in it. Drive C:, number
    // 2, is kept as 3.
    BYTE driveTag;
    // All 11 characters are used and no terminator follows, so it must be read by length.
    char pattern[11];
    BYTE attributes;
    WORD next;
    WORD dirId;
    // Marks the bytes as written by FindFirst; SearchStep compares it before it uses the other
    // fields.
    BYTE check[4];
};
#pragma pack(pop)
// The state is copied byte for byte into the caller's record: 1 + 11 + 1 + 2 + 2 + 4 = 21. Without
// the packing, the WORD at offset 13 would be aligned to 14 and the state would no longer fit.
static_assert(sizeof(SearchState) == 21);
constexpr BYTE SEARCH_CHECK[4] = {'F', 'N', 'D', 0x1A};

// What a search record's dirId stands for. A host path has no room in 21 bytes, so the record
// keeps an index and the path stays here. dirPart is the DOS directory within the drive, empty for
// the root.
struct SearchDir {
    int drive;
    std::string dirPart;
    fs::path host;
};

std::vector<SearchDir>& SearchDirs() noexcept
{
    static std::vector<SearchDir> dirs;
    return dirs;
}

// Finds the number of a directory or adds it. A directory searched again gets the number it had,
// so the table grows with the distinct directories and not with the number of searches.
WORD SearchDirId(int drive, const std::string& dirPart, const fs::path& host) noexcept
{
    auto& dirs = SearchDirs();
    for (size_t i = 0; i < dirs.size(); ++i)
        if (dirs[i].drive == drive && dirs[i].host == host) return WORD(i);
    // Numbers must fit the record's WORD, so a full table is started afresh.
    if (dirs.size() >= 0xFFFF) dirs.clear();
    dirs.push_back({drive, dirPart, host});
    return WORD(dirs.size() - 1);
}

// Fills the record from the host's description st of the file (null when
// it could not give one: 1 January 1980 and no bytes).
void FillRecord(find_t* rec, const std::string& name, BYTE attrib, const struct stat* st, bool isDir) noexcept
{
    rec->attrib = char(attrib);
    // Month 1 in bits 5 to 8 and day 1 in the low bits make 21h; year bits of 0 mean 1980.
    rec->wr_date = WORD((1 << 5) | 1);
    rec->wr_time = 0;
    rec->size = 0;
    if (st) {
        // Seconds past 2107 and before 1970 clamp the same way DosTimeOf does.
        const auto seconds = std::clamp<int64_t>(st->st_mtim.tv_sec, 0, int64_t(1) << 33);
        const auto sys = std::chrono::system_clock::from_time_t(std::time_t(seconds));
        DosTimeOf(std::chrono::file_clock::from_sys(sys), rec->wr_date, rec->wr_time);
        // The field has 32 bits, so a larger file shows the highest value, 4294967295, instead of
        // a wrapped small one. A directory keeps 0.
        if (!isDir) rec->size = DWORD(std::min<uint64_t>(uint64_t(st->st_size), 0xFFFFFFFFu));
    }
    std::memset(rec->name, 0, sizeof rec->name);
    // An 8.3 name takes at most 8 + 1 + 3 = 12 characters, and the zeros written before it end the
    // string.
    std::memcpy(rec->name, name.data(), std::min<size_t>(name.size(), 12));
}

// Steps the search in rec to its next match.
WORD SearchStep(find_t* rec) noexcept
{
    // The step works on a copy and writes it back when it ends, on a match and at the end of the
    // listing alike.
    SearchState st;
    std::memcpy(&st, rec->reserved, sizeof st);
    // The record lies in the caller's memory, so it may never have held a search. The number is
    // checked against the table too, since MetaReset empties it.
    if (st.driveTag == 0 || std::memcmp(st.check, SEARCH_CHECK, 4) != 0 || st.dirId >= SearchDirs().size())
        return DOSERR_NO_MORE_FILES;
    const SearchDir dir = SearchDirs()[st.dirId];
    const fs::path& driveRoot = DriveRoot(dir.drive);
    if (driveRoot.empty()) return DOSERR_NO_MORE_FILES;
    const std::string pattern(st.pattern, 11);
    const bool root = dir.dirPart.empty();
    const bool wantDirs = st.attributes & _A_SUBDIR;
    // The listing is asked for again at each step, and the cache makes that cheap while the
    // directory is unchanged. The search's place is an index into it.
    const auto& entries = ListDir(dir.host.native(), driveRoot);
    // Below the root, positions 0 and 1 stand for "." and "..", which the listing doesn't hold.
    // Position 5 is then entries[3]; in the root it is entries[5].
    const size_t dots = root ? 0 : 2;
    for (size_t i = st.next; i < entries.size() + dots; ++i) {
        std::string name;
        fs::path host;
        struct stat hostStat {};
        bool hostSeen = false;
        bool isDir = true;
        BYTE attrib = _A_SUBDIR;
        if (i < dots) {
            if (!wantDirs) continue;
            name = i == 0 ? "." : "..";
            if (!FcbMatch(pattern, FcbForm(name))) continue;
            // Both dot entries take their date from the searched directory itself.
            host = dir.host;
            hostSeen = ::stat(host.c_str(), &hostStat) == 0;
        } else {
            const DirEntry& e = entries[i - dots];
            name = e.dosName;
            isDir = e.isDir;
            // Folders too deep for DOS are not shown.
            if (isDir && dir.dirPart.size() + (root ? 0 : 1) + name.size() > DOS_DIR_MAX) continue;
            if (isDir && !wantDirs) continue;
            // The name first: attributes cost the host a look at the file.
            if (!FcbMatch(pattern, FcbForm(name))) continue;
            host = dir.host / e.hostName;
            hostSeen = ::stat(host.c_str(), &hostStat) == 0;
            attrib = AttributesWith(dir.drive, host, isDir, hostSeen ? &hostStat : nullptr);
            // Hidden and system files show up when asked for. A file with 22h is skipped in a
            // search for 20h, because the hidden bit 02h is left over, and is found in a search
            // for 22h. Read-only and archive never keep a file out.
            if ((attrib & (_A_HIDDEN | _A_SYSTEM)) & ~st.attributes) continue;
        }
        FillRecord(rec, name, attrib, hostSeen ? &hostStat : nullptr, isDir);
        // The next step starts just after this match. FillRecord leaves the reserved bytes alone,
        // so the state is stored separately.
        st.next = WORD(i + 1);
        std::memcpy(rec->reserved, &st, sizeof st);
        return 0;
    }
    // The index is left past the last entry, so another call on the same listing ends at once
    // without matching again.
    st.next = WORD(entries.size() + dots);
    std::memcpy(rec->reserved, &st, sizeof st);
    return DOSERR_NO_MORE_FILES;
}

// Looks at the host directory and not at the cached listing, so names the listing hides, such as
// those starting with a dot, count as contents too. The metadata file is the one exception.
bool DirEmpty(const fs::path& host) noexcept
{
    std::error_code ec;
    // The forms that take an error code are used because an exception leaving this noexcept
    // function would end the program.
    for (fs::directory_iterator it(host, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name != META_FILE) return false;
    }
    return true;
}

}  // namespace

// For callers that have no host description at hand. SearchStep, which has one already, calls
// AttributesWith directly and spares the second stat.
BYTE AttributesOf(int drive, const fs::path& host, bool isDir) noexcept
{
    struct stat st {};
    const bool seen = ::stat(host.c_str(), &st) == 0;
    return AttributesWith(drive, host, isDir, seen ? &st : nullptr);
}

// Splits the attributes between two stores: read-only goes to the host file's owner write
// permission, and hidden, system and archive go to the drive's record. The record is saved when
// its content changes, so setting the same attributes again writes nothing.
bool SetAttributes(int drive, const fs::path& host, bool isDir, BYTE attributes) noexcept
{
    std::error_code ec;
    // Read-only is the host's write permission.
    auto perms = fs::status(host, ec).permissions();
    if (ec) return false;
    const auto write = fs::perms::owner_write;
    const bool readOnly = attributes & _A_RDONLY;
    // The right side is true when the file is read-only already, so the host is asked for a change
    // just when the two differ.
    if (readOnly != ((perms & write) == fs::perms::none))
        fs::permissions(host, write, readOnly ? fs::perm_options::remove : fs::perm_options::add, ec);
    DriveMeta& m = MetaOf(drive);
    const std::string rel = RelOf(m, host);
    const BYTE kept = BYTE(attributes & (_A_HIDDEN | _A_SYSTEM | _A_ARCH));
    const auto it = m.attrs.find(rel);
    const bool had = it != m.attrs.end();
    // A value equal to the default is kept as no entry: a file set back to plain archive loses its
    // line, and so does a directory set back to 0.
    if (kept == DefaultAttr(isDir)) {
        if (had) {
            m.attrs.erase(it);
            MetaSave(m);
        }
    } else if (!had || it->second != kept) {
        m.attrs[rel] = kept;
        MetaSave(m);
    }
    return !ec;
}

// Drops the attributes of a deleted file or directory, so that a later one of the same name starts
// with the defaults.
void MetaForget(int drive, const fs::path& host) noexcept
{
    DriveMeta& m = MetaOf(drive);
    const std::string rel = RelOf(m, host);
    bool changed = m.attrs.erase(rel) > 0;
    // A directory takes its contents' entries with it.
    const std::string prefix = rel + "/";
    // Keys with the same prefix are neighbours in the sorted map, so the walk stops at the first
    // one that differs. The slash in the prefix keeps GAMES2/A.DAT in place when GAMES is
    // forgotten.
    for (auto it = m.attrs.lower_bound(prefix);
         it != m.attrs.end() && it->first.compare(0, prefix.size(), prefix) == 0;) {
        it = m.attrs.erase(it);
        changed = true;
    }
    if (changed) MetaSave(m);
}

// Carries attributes over to a new name, for a file or for a directory with the entries below it.
// Call it with the old and new host paths on the same drive.
void MetaMove(int drive, const fs::path& from, const fs::path& to) noexcept
{
    DriveMeta& m = MetaOf(drive);
    const std::string a = RelOf(m, from), b = RelOf(m, to);
    // New keys are gathered apart and put in after the loop; added at once, they could be met by
    // the same walk and moved again.
    std::map<std::string, BYTE> moved;
    for (auto it = m.attrs.begin(); it != m.attrs.end();) {
        if (it->first == a || it->first.compare(0, a.size() + 1, a + "/") == 0) {
            // With GAMES renamed to PLAY, the tail of GAMES/SAVE.DAT from position 5 is /SAVE.DAT,
            // which gives PLAY/SAVE.DAT. For the renamed item itself the tail is empty.
            moved[b + it->first.substr(a.size())] = it->second;
            it = m.attrs.erase(it);
        } else {
            ++it;
        }
    }
    if (moved.empty()) return;
    m.attrs.insert(moved.begin(), moved.end());
    MetaSave(m);
}

// Sets the archive bit of a file. One without an entry has the bit by default, so there is work to
// do just for an entry that lacks it.
void MetaMarkArchive(int drive, const fs::path& host) noexcept
{
    DriveMeta& m = MetaOf(drive);
    auto it = m.attrs.find(RelOf(m, host));
    if (it == m.attrs.end() || (it->second & _A_ARCH)) return;
    it->second |= _A_ARCH;
    // Archive alone is a file's default, so the entry goes: 0 becomes 20h and is erased, while
    // hidden, 02h, becomes 22h and stays.
    if (it->second == _A_ARCH) m.attrs.erase(it);
    MetaSave(m);
}

// Forgets the records without writing them; the functions that change one save it at once. The
// files are read again at the next use.
void MetaReset() noexcept
{
    Metas() = {};
    SearchDirs().clear();
}

WORD FindFirst(const char* oemPath, WORD attributes, find_t* record) noexcept
{
    if (!record) return DOSERR_INVALID_ACCESS;
    Resolved r;
    WORD err = Resolve(oemPath, r, RESOLVE_WILDCARDS);
    if (err) return err;
    // An empty leaf means the path names a drive's root, which has no name to match.
    if (r.leaf.empty() || r.isDevice) return DOSERR_FILE_NOT_FOUND;
    // The test is for the label bit alone; together with other bits the search goes on as an
    // ordinary one.
    if ((attributes & 0x3F) == _A_VOLID) return DOSERR_NO_MORE_FILES;  // no volume labels
    SearchState st{};
    st.driveTag = BYTE(r.drive + 1);
    const std::string pattern = FcbForm(r.leaf);
    std::memcpy(st.pattern, pattern.data(), 11);
    st.attributes = BYTE(attributes);
    st.next = 0;
    st.dirId = SearchDirId(r.drive, r.dirPart, r.hostParent);
    std::memcpy(st.check, SEARCH_CHECK, 4);
    // SearchStep takes everything it needs from the record, so the state must be there before the
    // first step. FindNext can then go on with the record alone.
    std::memcpy(record->reserved, &st, sizeof st);
    err = SearchStep(record);
    // A search that matches nothing at all is reported as a missing file; running out later, in
    // FindNext, stays "no more files".
    return err == DOSERR_NO_MORE_FILES ? DOSERR_FILE_NOT_FOUND : err;
}

WORD FindNext(find_t* record) noexcept
{
    if (!record) return DOSERR_NO_MORE_FILES;
    return SearchStep(record);
}

WORD GetAttr(const char* oemPath, WORD& attributes) noexcept
{
    Resolved r;
    if (const WORD err = Resolve(oemPath, r)) return err;
    if (r.isDevice || !r.exists) return DOSERR_FILE_NOT_FOUND;
    attributes = AttributesOf(r.drive, r.host, r.isDir);
    return 0;
}

WORD SetAttr(const char* oemPath, WORD attributes) noexcept
{
    Resolved r;
    if (const WORD err = Resolve(oemPath, r)) return err;
    // The empty leaf rules out a drive's root, which GetAttr does accept.
    if (r.isDevice || !r.exists || r.leaf.empty()) return DOSERR_FILE_NOT_FOUND;
    // Bits that can't be set are refused and not ignored. The 10h that GetAttr reports for a
    // directory must therefore be taken out before its attributes are handed back here.
    if (attributes & (_A_VOLID | _A_SUBDIR | 0xC0)) return DOSERR_ACCESS_DENIED;
    if (const WORD err = DriveUsable(r.drive, true)) return err;
    return SetAttributes(r.drive, r.host, r.isDir, BYTE(attributes)) ? 0 : DOSERR_ACCESS_DENIED;
}

WORD DirMake(const char* oemPath) noexcept
{
    Resolved r;
    // What is missing when a directory is made is part of the way to it, so the code is changed to
    // say so. DirRemove and DirChange do the same.
    if (const WORD err = Resolve(oemPath, r))
        return err == DOSERR_FILE_NOT_FOUND ? DOSERR_PATH_NOT_FOUND : err;
    if (r.leaf.empty() || r.isDevice || r.exists) return DOSERR_ACCESS_DENIED;
    // The new directory must still fit as a current directory.
    if (r.dos.size() - 3 > DOS_DIR_MAX) return DOSERR_PATH_NOT_FOUND;
    if (const WORD err = DriveUsable(r.drive, true)) return err;
    std::error_code ec;
    if (!fs::create_directory(r.host, ec)) return DOSERR_ACCESS_DENIED;
    // The parent's listing is dropped at once, so the next search shows the new directory without
    // depending on a host report or on the directory's time.
    TouchDir(r.hostParent);
    return 0;
}

// Removes an empty directory that no one has as current. The checks come before the host is
// changed, and the attributes and listings are dropped after the host has agreed, so a refusal
// leaves them as they were.
WORD DirRemove(const char* oemPath) noexcept
{
    Resolved r;
    if (const WORD err = Resolve(oemPath, r))
        return err == DOSERR_FILE_NOT_FOUND ? DOSERR_PATH_NOT_FOUND : err;
    if (!r.exists || !r.isDir) return DOSERR_PATH_NOT_FOUND;
    if (r.leaf.empty()) return DOSERR_ACCESS_DENIED;
    // The full DOS path starts with drive, colon and backslash, three characters: C:\GAMES\OLD
    // gives GAMES\OLD, the form in which current directories are kept.
    const std::string dirPart = r.dos.substr(3);
    if (DirInUse(r.drive, dirPart)) return DOSERR_CURRENT_DIRECTORY;
    if (const WORD err = DriveUsable(r.drive, true)) return err;
    if (!DirEmpty(r.host)) return DOSERR_ACCESS_DENIED;
    std::error_code ec;
    fs::remove(r.host, ec);
    if (ec) return DOSERR_ACCESS_DENIED;
    MetaForget(r.drive, r.host);
    // The listings of the directory and of what lay below it go, and then the parent's, which
    // still shows the name.
    TouchTree(r.host);
    TouchDir(r.hostParent);
    return 0;
}

// Sets the current directory of the drive the path names, not the current drive: a path on D:
// given while C: is current changes D:'s directory and leaves C: current.
WORD DirChange(const char* oemPath) noexcept
{
    Resolved r;
    if (const WORD err = Resolve(oemPath, r))
        return err == DOSERR_FILE_NOT_FOUND ? DOSERR_PATH_NOT_FOUND : err;
    if (!r.exists || !r.isDir) return DOSERR_PATH_NOT_FOUND;
    const std::string dirPart = r.dos.substr(3);
    if (dirPart.size() > DOS_DIR_MAX) return DOSERR_PATH_NOT_FOUND;
    Task().cwd[size_t(r.drive)] = dirPart;
    return 0;
}

WORD FileDelete(const char* oemPath) noexcept
{
    Resolved r;
    if (const WORD err = Resolve(oemPath, r)) return err;
    return FileDelete(r);
}

WORD FileDelete(const Resolved& r) noexcept
{
    // Comes before the test for existence, so a device or directory is refused as such and not
    // reported as missing.
    if (r.isDevice || r.isDir || r.leaf.empty()) return DOSERR_ACCESS_DENIED;
    if (!r.exists) return DOSERR_FILE_NOT_FOUND;
    if (const WORD err = DriveUsable(r.drive, true)) return err;
    // The host wouldn't stop this: removing a file there needs write permission on the directory,
    // not on the file. The same goes for a file that is still open, which the next test refuses.
    if (AttributesOf(r.drive, r.host, false) & _A_RDONLY) return DOSERR_ACCESS_DENIED;
    if (AnyOpenOn(r.host)) return DOSERR_SHARING_VIOLATION;
    std::error_code ec;
    // The size has to be read while the file is still there; it is handed to QuotaTake as a
    // negative amount to give the space back.
    const auto size = fs::file_size(r.host, ec);
    if (!fs::remove(r.host, ec)) return DOSERR_ACCESS_DENIED;
    QuotaTake(r.drive, -int64_t(size));
    MetaForget(r.drive, r.host);
    TouchDir(r.hostParent);
    return 0;
}

// Renames within one drive. A file may move to another directory on the way, and its attributes
// follow it.
WORD FileRename(const char* oldPath, const char* newPath) noexcept
{
    Resolved from, to;
    if (const WORD err = Resolve(oldPath, from)) return err;
    if (const WORD err = Resolve(newPath, to))
        return err == DOSERR_FILE_NOT_FOUND ? DOSERR_ACCESS_DENIED : err;
    if (from.isDevice || to.isDevice || from.leaf.empty() || to.leaf.empty()) return DOSERR_ACCESS_DENIED;
    if (!from.exists) return DOSERR_FILE_NOT_FOUND;
    if (from.drive != to.drive) return DOSERR_NOT_SAME_DEVICE;
    // The host's rename would replace an existing file without a word, so a taken name has to be
    // refused here.
    if (to.exists) return DOSERR_ACCESS_DENIED;
    // Directories are renamed in place only, as DOS allows.
    if (from.isDir && from.hostParent != to.hostParent) return DOSERR_ACCESS_DENIED;
    if (const WORD err = DriveUsable(from.drive, true)) return err;
    if (AnyOpenOn(from.host)) return DOSERR_SHARING_VIOLATION;
    std::error_code ec;
    fs::rename(from.host, to.host, ec);
    if (ec) return DOSERR_ACCESS_DENIED;
    // Done after the host has renamed, so a failed rename leaves the attributes under the old
    // name.
    MetaMove(from.drive, from.host, to.host);
    // A rename takes the name out of one directory and into another (or the
    // same); a directory renamed takes the listings below it along.
    if (from.isDir) TouchTree(from.host);
    TouchDir(from.hostParent);
    TouchDir(to.hostParent);
    return 0;
}

}  // namespace dosm

// ---------------------------------------------------------------------------
// The C run-time calls.

using namespace dosm;

namespace {

// Turns an error code into the run-time's 0 or -1; the code itself is left with Fail.
int16_t Result(WORD err) noexcept
{
    if (!err) return 0;
    Fail(err);
    return -1;
}

// Puts back the part that cwd leaves out: drive 2 with GAMES gives C:\GAMES, and a drive at its
// root gives C:\.
std::string CurrentDir(int drive) noexcept
{
    return std::string(1, char('A' + drive)) + ":\\" + Task().cwd[size_t(drive)];
}

}  // namespace

// Returns the error code itself, not -1, and records it through Fail as well.
WORD _dos_findfirst(const char* path, WORD attributes, find_t* record) noexcept
{
    std::lock_guard lock(Lock());
    EnsureStarted();
    const WORD err = FindFirst(path, attributes, record);
    if (err) Fail(err);
    return err;
}

WORD _dos_findnext(find_t* record) noexcept
{
    std::lock_guard lock(Lock());
    EnsureStarted();
    const WORD err = FindNext(record);
    if (err) Fail(err);
    return err;
}

WORD _dos_getdiskfree(WORD drive, diskfree_t* info) noexcept
{
    std::lock_guard lock(Lock());
    EnsureStarted();
    if (!info) return Fail(DOSERR_INVALID_ACCESS);
    const int d = drive == 0 ? Task().drive : int(drive) - 1;
    const WORD err = FreeSpace(d, *info);
    // "Not ready" is passed on as it is; other failures are reported as an invalid drive.
    if (err) return Fail(err == DOSERR_NOT_READY ? err : DOSERR_INVALID_DRIVE);
    return 0;
}

WORD _dos_getfileattr(const char* path, WORD* attributes) noexcept
{
    std::lock_guard lock(Lock());
    EnsureStarted();
    WORD a = 0;
    const WORD err = GetAttr(path, a);
    if (err) return Fail(err);
    // The result pointer may be null, and on failure what it points to is left unchanged.
    if (attributes) *attributes = a;
    return 0;
}

WORD _dos_setfileattr(const char* path, WORD attributes) noexcept
{
    std::lock_guard lock(Lock());
    EnsureStarted();
    const WORD err = SetAttr(path, attributes);
    return err ? Fail(err) : 0;
}

WORD _dos_getftime(HFILE file, WORD* date, WORD* time) noexcept
{
    std::lock_guard lock(Lock());
    WORD d = 0, t = 0;
    const WORD err = FileGetTime(file, d, t);
    if (err) return Fail(err);
    if (date) *date = d;
    if (time) *time = t;
    return 0;
}

WORD _dos_setftime(HFILE file, WORD date, WORD time) noexcept
{
    std::lock_guard lock(Lock());
    const WORD err = FileSetTime(file, date, time);
    return err ? Fail(err) : 0;
}

void _dos_getdrive(WORD* drive) noexcept
{
    std::lock_guard lock(Lock());
    if (drive) *drive = WORD(Task().drive + 1);
}

// A number outside the range or a drive without a root changes nothing and reports nothing. The
// drive count is written either way, so asking with drive 0 is a way to get the count alone.
void _dos_setdrive(WORD drive, WORD* driveCount) noexcept
{
    std::lock_guard lock(Lock());
    EnsureStarted();
    if (drive >= 1 && drive <= DRIVES && !DriveRoot(int(drive) - 1).empty()) Task().drive = BYTE(drive - 1);
    if (driveCount) *driveCount = DRIVES;
}

char* _fullpath(char* buffer, const char* path, size_t maxLength) noexcept
{
    std::lock_guard lock(Lock());
    EnsureStarted();
    Resolved r;
    // A null or empty path stands for the current directory.
    if (Resolve(path && *path ? path : ".", r, RESOLVE_LEXICAL) != 0) return nullptr;
    if (!buffer) {
        // The buffer made here belongs to the caller, who must free it. A length that is too small
        // is raised to fit, so the size test below can fail just for a buffer the caller brought.
        maxLength = std::max<size_t>(maxLength, r.dos.size() + 1);
        buffer = static_cast<char*>(std::malloc(maxLength));
        if (!buffer) return nullptr;
    }
    if (r.dos.size() + 1 > maxLength) {
        Fail(DOSERR_PATH_NOT_FOUND);
        return nullptr;
    }
    std::memcpy(buffer, r.dos.c_str(), r.dos.size() + 1);
    return buffer;
}

// Drive 0 means the current one and 1 means A:. A given buffer must hold the path and its
// terminator, so C:\GAMES needs 9 bytes; with a null buffer one is allocated and the caller frees
// it.
char* _getdcwd(int16_t drive, char* buffer, int16_t maxLength) noexcept
{
    std::lock_guard lock(Lock());
    EnsureStarted();
    const int d = drive == 0 ? Task().drive : drive - 1;
    if (d < 0 || d >= DRIVES || DriveRoot(d).empty()) {
        Fail(DOSERR_INVALID_DRIVE);
        return nullptr;
    }
    const std::string dir = CurrentDir(d);
    if (!buffer) {
        // A negative length counts as 0 here; without that, the cast to size_t would make it a
        // huge request.
        const size_t size = std::max<size_t>(size_t(std::max<int16_t>(maxLength, 0)), dir.size() + 1);
        buffer = static_cast<char*>(std::malloc(size));
        if (!buffer) return nullptr;
    } else if (maxLength <= 0 || dir.size() + 1 > size_t(maxLength)) {
        Fail(DOSERR_PATH_NOT_FOUND);
        return nullptr;
    }
    std::memcpy(buffer, dir.c_str(), dir.size() + 1);
    return buffer;
}

char* _getcwd(char* buffer, int16_t maxLength) noexcept
{
    return _getdcwd(0, buffer, maxLength);
}

// Takes the same numbers as _dos_setdrive, but a drive that can't be selected is reported with -1.
int16_t _chdrive(int16_t drive) noexcept
{
    std::lock_guard lock(Lock());
    EnsureStarted();
    if (drive < 1 || drive > DRIVES || DriveRoot(drive - 1).empty()) return Result(DOSERR_INVALID_DRIVE);
    Task().drive = BYTE(drive - 1);
    return 0;
}

int16_t _getdrive() noexcept
{
    std::lock_guard lock(Lock());
    return int16_t(Task().drive + 1);
}

int16_t _chdir(const char* path) noexcept
{
    std::lock_guard lock(Lock());
    EnsureStarted();
    return Result(DirChange(path));
}

int16_t _mkdir(const char* path) noexcept
{
    std::lock_guard lock(Lock());
    EnsureStarted();
    return Result(DirMake(path));
}

int16_t _rmdir(const char* path) noexcept
{
    std::lock_guard lock(Lock());
    EnsureStarted();
    return Result(DirRemove(path));
}

// For files alone: FileDelete refuses directories, which _rmdir removes.
int16_t dos_remove(const char* path) noexcept
{
    std::lock_guard lock(Lock());
    EnsureStarted();
    return Result(FileDelete(path));
}

int16_t dos_rename(const char* oldPath, const char* newPath) noexcept
{
    std::lock_guard lock(Lock());
    EnsureStarted();
    return Result(FileRename(oldPath, newPath));
}
