// The cache of directory listings: each host directory's DOS view, read
// again only when that directory changed, through the machine or behind its back.
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <unordered_map>

#include "dos_internal.h"

namespace dosm {

namespace {

// A listing remembers which host directory its path named when it was read
// (device and inode): a path that names another directory now reads it
// again. Beyond that, two ways tell a change.
// - Where the host reports changes to a directory's names as they happen
//   (inotify on a local filesystem: the report is queued before the changing
//   call returns, whoever made it), a report drops the listing at once, and
//   only a report does.
// - Elsewhere (a network or user-space filesystem, whose reports miss what
//   other machines do, or no watch to be had) the directory's modification
//   time does. The host stamps it only to its clock's tick, so a second
//   change within the tick of the one before keeps the same time: a listing
//   read within a moment of its directory's last change is read again every
//   time, until that moment has passed.
constexpr int64_t RACY_NS = 100'000'000;
constexpr size_t LISTINGS_MAX = 512;
// Changes to the names in a directory, and to the directory itself.
constexpr uint32_t WATCH_MASK =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

struct Listing {
    std::vector<DirEntry> entries;
    bool valid = false;  // false: read again at the next ListDir
    int watch = -1;      // the host's watch on the directory, or -1
    bool racy = false;   // read within a moment of the last change, and not watched
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
};

struct Cache {
    std::unordered_map<std::string, Listing> listings;  // by host path
    int notify = -1;                                    // the inotify descriptor, or -1
    bool notifyFailed = false;                          // none could be had: times only, until the next reset
    bool watchOff = false;                              // a test asked for times only
    // The paths each watch serves: a directory reached through a link
    // inside its drive is one watch for two paths.
    std::unordered_map<int, std::vector<std::string>> watchPaths;
    DWORD reads = 0;
};

Cache& C() noexcept
{
    static Cache cache;
    return cache;
}

int64_t Ns(const timespec& t) noexcept
{
    return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

void Invalidate(Cache& c, const std::string& path) noexcept
{
    const auto it = c.listings.find(path);
    if (it != c.listings.end()) it->second.valid = false;
}

// Closes the descriptor, which ends every watch, and drops every listing
// that relied on one.
void StopWatching(Cache& c) noexcept
{
    if (c.notify < 0) return;
    ::close(c.notify);
    c.notify = -1;
    c.watchPaths.clear();
    for (auto& [path, listing] : c.listings) {
        if (listing.watch >= 0) listing.valid = false;
        listing.watch = -1;
    }
}

// True when a file moved in under name only took the place of a listed file
// of that name (a file replaced by writing aside and renaming, as settings
// files are): the names are the same, and so are the listing and its aliases.
bool ReplacesListedFile(const Listing& l, const std::string& dir, const char* name) noexcept
{
    const auto e = std::find_if(l.entries.begin(), l.entries.end(),
                                [&](const DirEntry& d) { return !d.isDir && d.hostName == name; });
    if (e == l.entries.end()) return false;
    struct stat st {};
    return ::lstat((dir + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void OnEvent(Cache& c, const inotify_event& ev) noexcept
{
    const auto it = c.watchPaths.find(ev.wd);
    if (it == c.watchPaths.end()) return;
    if (ev.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) {
        // The directory left its path: the watch serves none of them now.
        for (const std::string& path : it->second) {
            const auto l = c.listings.find(path);
            if (l == c.listings.end()) continue;
            l->second.valid = false;
            l->second.watch = -1;
        }
        if (!(ev.mask & IN_IGNORED)) inotify_rm_watch(c.notify, ev.wd);
        c.watchPaths.erase(it);
        return;
    }
    // Names starting with "." are never listed (the machine's own records
    // and the files it writes aside among them).
    if (ev.len > 0 && ev.name[0] == '.') return;
    for (const std::string& path : it->second) {
        const auto l = c.listings.find(path);
        if (l == c.listings.end() || !l->second.valid) continue;
        if ((ev.mask & IN_MOVED_TO) && ReplacesListedFile(l->second, path, ev.name)) continue;
        l->second.valid = false;
    }
}

// Takes in every change the host reported since the last call.
void Drain(Cache& c) noexcept
{
    alignas(inotify_event) char buffer[4096];
    while (c.notify >= 0) {
        const ssize_t n = ::read(c.notify, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return;
        if (n <= 0) {
            StopWatching(c);
            return;
        }
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
            const auto& ev = *reinterpret_cast<const inotify_event*>(buffer + at);
            at += ssize_t(sizeof(inotify_event) + ev.len);
            if (ev.mask & IN_Q_OVERFLOW) {
                // Reports were lost: nothing watched can be trusted.
                StopWatching(c);
                return;
            }
            OnEvent(c, ev);
        }
    }
}

// Filesystems whose reports cover every change: those kept on this machine.
bool ReportsEveryChange(const std::string& path) noexcept
{
    struct statfs fs {};
    if (::statfs(path.c_str(), &fs) != 0) return false;
    switch (uint64_t(fs.f_type)) {
        case 0xEF53:      // ext2, ext3, ext4
        case 0x01021994:  // tmpfs
        case 0x858458F6:  // ramfs
        case 0x58465342:  // xfs
        case 0x9123683E:  // btrfs
        case 0xF2F52010:  // f2fs
        case 0x2FC12FC1:  // zfs
        case 0x794C7630:  // overlayfs
            return true;
        default:
            return false;
    }
}

// A watch on the directory at path, or -1 where the host sets none that
// can be trusted.
int Watch(Cache& c, const std::string& path) noexcept
{
    if (c.watchOff || c.notifyFailed || !ReportsEveryChange(path)) return -1;
    if (c.notify < 0) {
        c.notify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (c.notify < 0) {
            c.notifyFailed = true;
            return -1;
        }
    }
    const int wd = inotify_add_watch(c.notify, path.c_str(), WATCH_MASK);
    if (wd < 0) return -1;
    auto& paths = c.watchPaths[wd];
    if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(path);
    return wd;
}

bool Holds(const Listing& l, bool present, const struct stat& st) noexcept
{
    if (!present || !l.valid || l.device != st.st_dev || l.inode != st.st_ino) return false;
    return l.watch >= 0 || (Ns(l.modified) == Ns(st.st_mtim) && !l.racy);
}

}  // namespace

const std::vector<DirEntry>& ListDir(const std::string& key, const fs::path& driveRoot) noexcept
{
    Cache& c = C();
    Drain(c);
    if (c.listings.size() > LISTINGS_MAX) {
        StopWatching(c);
        c.listings.clear();
    }
    struct stat st {};
    const bool present = ::stat(key.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    Listing& l = c.listings[key];
    if (Holds(l, present, st)) return l.entries;
    // The watch goes on before the directory is read, so that no change
    // after the read goes unreported. A directory that is not there is read
    // (as empty) every time.
    l.valid = present;
    l.device = st.st_dev;
    l.inode = st.st_ino;
    l.modified = st.st_mtim;
    l.watch = present ? Watch(c, key) : -1;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    l.racy = l.watch < 0 && Ns(now) - Ns(st.st_mtim) < RACY_NS;
    l.entries = BuildListing(key, driveRoot);
    ++c.reads;
    return l.entries;
}

void TouchDir(const fs::path& hostDir) noexcept
{
    Invalidate(C(), hostDir.string());
}

void TouchTree(const fs::path& hostDir) noexcept
{
    const std::string top = hostDir.string();
    for (auto& [path, listing] : C().listings)
        if (path.compare(0, top.size(), top) == 0 && (path.size() == top.size() || path[top.size()] == '/'))
            listing.valid = false;
}

void TouchAll() noexcept
{
    for (auto& [path, listing] : C().listings) listing.valid = false;
}

void ListingsReset() noexcept
{
    Cache& c = C();
    StopWatching(c);
    c = Cache{};
}

}  // namespace dosm

using namespace dosm;

DWORD DosListingReads() noexcept
{
    std::lock_guard lock(Lock());
    return C().reads;
}

void DosWatchHostChanges(bool on) noexcept
{
    std::lock_guard lock(Lock());
    Cache& c = C();
    c.watchOff = !on;
    if (!on) StopWatching(c);
}
