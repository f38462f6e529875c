// The found-file list: 128-byte records with a 16-bit display index, the recursive tree scan into
// the scan list, the non-recursive quicksort and the removal of deleted files.
#include <algorithm>
#include <cstring>

#include "browse_internal.h"

namespace nbrowse {
namespace {

// The index is 16 bits wide: a list holds at most this many files.
constexpr DWORD LIST_MAX = 0xFFFF;

// Copies text into a field; false when it does not fit with its terminator.
bool Field(char* field, size_t size, const char* text, size_t length) noexcept
{
    // The test keeps one byte for the terminator, so a 4-byte field takes at most 3 characters. A
    // text that is too long leaves the field untouched.
    if (length >= size) return false;
    std::memcpy(field, text, length);
    field[length] = '\0';
    AnsiLower(field);
    return true;
}

// A lock on one global block for a scope.
class BlockLock {
public:
    // A null block, or a lock that fails, leaves the pointer null, so callers test As() before
    // they use it.
    explicit BlockLock(HGLOBAL block) noexcept : block_(block), p_(block ? GlobalLock(block) : nullptr) {}
    ~BlockLock()
    {
        if (p_) GlobalUnlock(block_);
    }
    BlockLock(const BlockLock&) = delete;
    BlockLock& operator=(const BlockLock&) = delete;
    template <class T>
    T* As() const noexcept
    {
        return static_cast<T*>(p_);
    }

private:
    HGLOBAL block_;
    void* p_;
};

// The three 80-byte blocks one directory level holds while it is scanned.
class LevelBlocks {
public:
    LevelBlocks() noexcept
    {
        for (HGLOBAL& b : blocks_) b = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, SCAN_ENTRY_BYTES);
        ok_ = blocks_[0] && blocks_[1] && blocks_[2];
        if (ok_)
            for (int i = 0; i < 3; ++i) texts_[i] = static_cast<char*>(GlobalLock(blocks_[i]));
        ok_ = ok_ && texts_[0] && texts_[1] && texts_[2];
    }
    ~LevelBlocks()
    {
        // This also runs when the constructor got only some of its blocks, so every text and
        // handle is tested on its own. Unlocking comes before freeing.
        for (int i = 0; i < 3; ++i) {
            if (texts_[i]) GlobalUnlock(blocks_[i]);
            if (blocks_[i]) GlobalFree(blocks_[i]);
        }
    }
    LevelBlocks(const LevelBlocks&) = delete;
    LevelBlocks& operator=(const LevelBlocks&) = delete;
    bool Ok() const noexcept { return ok_; }
    char* Directory() const noexcept { return texts_[0]; }
    char* Work() const noexcept { return texts_[1]; }
    char* Pattern() const noexcept { return texts_[2]; }

private:
    HGLOBAL blocks_[3] = {};
    char* texts_[3] = {};
    bool ok_ = false;
};

// Joins two texts into an 80-byte block; false when they do not fit.
bool Join(char* out, const char* a, const char* b, const char* c = "") noexcept
{
    // The total may reach SCAN_ENTRY_BYTES - 1. Lengths are checked before anything is written, so
    // a refused join leaves out unchanged. The pieces are copied with memcpy, so out must not
    // overlap them.
    const size_t la = std::strlen(a), lb = std::strlen(b), lc = std::strlen(c);
    if (la + lb + lc >= SCAN_ENTRY_BYTES) return false;
    std::memcpy(out, a, la);
    std::memcpy(out + la, b, lb);
    std::memcpy(out + la + lb, c, lc);
    out[la + lb + lc] = '\0';
    return true;
}

// The oem buffer must be as large as the ANSI text with its terminator. Upper-casing comes before
// the conversion because AnsiUpper reads ANSI character codes.
void ToOem(const char* ansi, char* oem) noexcept
{
    lstrcpy(oem, ansi);
    AnsiUpper(oem);
    AnsiToOem(oem, oem);
}

// Appends one path to the scan list, growing it by a 64 KB block when every block is full.
bool ScanAppend(BrowseState& s, const char* path) noexcept
{
    // The limit lets BrowseRecordsFromScan hold the entry count in a WORD. A full list is reported
    // just like a failed allocation.
    if (s.scanEntries >= LIST_MAX || !s.scanList) return false;
    if (s.scanEntries >= DWORD(s.scanBlocks) * SCAN_ENTRIES_PER_BLOCK) {
        // Resizing may move the memory, so it is done before the list is locked. The old handle is
        // replaced only on success; after a failure the entries gathered so far are still
        // reachable and can be freed.
        const HGLOBAL grown = GlobalReAlloc(s.scanList, DWORD(s.scanBlocks + 1) * SCAN_BLOCK_BYTES,
                                            GMEM_MOVEABLE | GMEM_ZEROINIT);
        if (!grown) return false;
        s.scanList = grown;
        ++s.scanBlocks;
    }
    BlockLock list(s.scanList);
    char* base = list.As<char>();
    if (!base) return false;
    const DWORD n = s.scanEntries;
    // First the block, then the slot inside it, so bytes left over at the end of a block are
    // skipped. If a block held 819 entries, entry 820 would be slot 1 of block 1. ScanEntry
    // repeats this arithmetic, and the two must change together.
    char* entry = base + (n / SCAN_ENTRIES_PER_BLOCK) * SCAN_BLOCK_BYTES + (n % SCAN_ENTRIES_PER_BLOCK) * SCAN_ENTRY_BYTES;
    lstrcpyn(entry, path, SCAN_ENTRY_BYTES);
    AnsiLower(entry);
    ++s.scanEntries;
    return true;
}

// An Esc waiting in the queue is taken; nothing else is, and nothing yields.
bool EscapeWaiting() noexcept
{
    MSG msg;
    // The peek leaves the message in the queue, so a key other than Esc still reaches its window.
    // Only the first waiting key press is looked at.
    if (!PeekMessage(&msg, HWND{}, WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE | PM_NOYIELD)) return false;
    if (msg.wParam != VK_ESCAPE) return false;
    PeekMessage(&msg, HWND{}, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE | PM_NOYIELD);
    return true;
}

// A null dialog lets the scan run without display. ScanLevel calls this once on entering a
// directory, so the count shown does not yet include that directory's files.
void ShowProgress(HWND dialog, const BrowseState& s, const char* directory) noexcept
{
    if (!dialog) return;
    ShowPathAbbreviated(dialog, FILEDLG_DIR_TEXT, directory);
    char format[64], text[80];
    BrowseString(STR_FOUND_COUNT, format, sizeof format);
    const WsArg args[] = {WsArg(s.scanEntries)};
    wvsprintfn(text, sizeof text, format, std::span<const WsArg>(args, 1));
    SetDlgItemText(dialog, IDC_FOUND_COUNT, text);
}

int16_t ScanLevel(HWND dialog, BrowseState& s, const char* path) noexcept
{
    LevelBlocks level;
    if (!level.Ok()) return SCAN_NO_MEMORY;
    const char* cut = std::strrchr(path, '\\');
    if (!cut) return SCAN_COMPLETE;
    // The backslash stays with the directory, so names can be joined to it directly.
    const size_t dirLength = size_t(cut - path) + 1;
    if (dirLength >= SCAN_ENTRY_BYTES || std::strlen(cut + 1) >= SCAN_ENTRY_BYTES) return SCAN_COMPLETE;
    std::memcpy(level.Directory(), path, dirLength);
    level.Directory()[dirLength] = '\0';
    lstrcpy(level.Pattern(), cut + 1);
    ShowProgress(dialog, s, level.Directory());

    char oem[SCAN_ENTRY_BYTES];
    find_t found{};
    // Paths that do not fit an 80-byte entry are passed over, whole directories with them.
    if (Join(level.Work(), level.Directory(), level.Pattern())) {
        ToOem(level.Work(), oem);
        // A result of 0 means a match was found; anything else ends the loop. An empty or
        // unreadable directory therefore simply adds nothing.
        for (WORD r = FindFirst(oem, _A_NORMAL, &found); r == 0; r = FindNext(&found)) {
            if (found.name[0] == '.' || (found.attrib & _A_SUBDIR)) continue;
            // Room for an 8.3 name: 8 + 1 + 3 characters and the terminator.
            char name[13];
            OemToAnsi(found.name, name);
            if (!Join(level.Work(), level.Directory(), name)) continue;
            if (!ScanAppend(s, level.Work())) return SCAN_NO_MEMORY;
        }
    }
    // Esc is polled once per directory, after its files are listed. Entries already added stay in
    // the scan list.
    if (EscapeWaiting()) return SCAN_ESCAPED;
    // The subdirectories need a second search with *.*, because a pattern such as *.avi would pass
    // over most directory names.
    if (!Join(level.Work(), level.Directory(), "*.*")) return SCAN_COMPLETE;
    ToOem(level.Work(), oem);
    for (WORD r = FindFirst(oem, _A_SUBDIR, &found); r == 0; r = FindNext(&found)) {
        // _A_SUBDIR adds directories to the ordinary files, so files must be filtered out here.
        // Skipping names that begin with a dot keeps "." and ".." from sending the recursion round
        // in circles.
        if (!(found.attrib & _A_SUBDIR) || found.name[0] == '.') continue;
        char name[13], sub[SCAN_ENTRY_BYTES];
        OemToAnsi(found.name, name);
        AnsiLower(name);
        char directory[SCAN_ENTRY_BYTES];
        if (!Join(directory, level.Directory(), name, "\\") || !Join(sub, directory, level.Pattern())) continue;
        // The search state in found is local to this level, so FindNext can carry on here after
        // the deeper level returns.
        const int16_t r2 = ScanLevel(dialog, s, sub);
        if (r2 != SCAN_COMPLETE) return r2;
    }
    return SCAN_COMPLETE;
}

const char* ScanEntry(const char* base, WORD n) noexcept
{
    return base + (n / SCAN_ENTRIES_PER_BLOCK) * SCAN_BLOCK_BYTES + (n % SCAN_ENTRIES_PER_BLOCK) * SCAN_ENTRY_BYTES;
}

int Compare(const char* a, const char* b) noexcept { return lstrcmp(a, b); }

}  // namespace

// ---- Records ------------------------------------------------------------------------

RecordsLock::RecordsLock() noexcept
{
    const BrowseState* s = Browse();
    // Both pointers stay null unless both blocks exist.
    if (!s || !s->records || !s->index) return;
    records_ = static_cast<BrowseFoundFile*>(GlobalLock(s->records));
    index_ = static_cast<WORD*>(GlobalLock(s->index));
}

RecordsLock::~RecordsLock()
{
    const BrowseState* s = Browse();
    if (!s) return;
    if (records_) GlobalUnlock(s->records);
    if (index_) GlobalUnlock(s->index);
}

// The tab separates the file name from its directory. The directory is copied first because
// PathStripSlash works on the text it is given and the record is const.
void BrowseDisplayText(const BrowseFoundFile& r, LPSTR text, size_t size) noexcept
{
    char directory[sizeof r.directory];
    lstrcpyn(directory, r.directory, sizeof directory);
    PathStripSlash(directory);
    std::snprintf(text, size, "%s%s%s\t%s", r.name, r.extension[0] ? "." : "", r.extension, directory);
    AnsiLower(text);
}

void BrowseFullPathOf(const BrowseFoundFile& r, LPSTR path, size_t size) noexcept
{
    const size_t n = strnlen(r.directory, sizeof r.directory);
    // A backslash is added only where one is needed: c:\video gives c:\video\clip.avi, while c:
    // gives c:clip.avi and an empty directory gives the bare name.
    const bool slash = n > 0 && r.directory[n - 1] != '\\' && r.directory[n - 1] != ':';
    std::snprintf(path, size, "%s%s%s%s%s", r.directory, slash ? "\\" : "", r.name, r.extension[0] ? "." : "",
                  r.extension);
}

bool BrowseRecordFromFile(BrowseFoundFile* record, LPCSTR oemPath, LPCSTR directory) noexcept
{
    if (!record || !oemPath || !directory) return false;
    *record = BrowseFoundFile{};
    find_t found{};
    // A file that cannot be found still gets a record, with size, date and time left at zero. Only
    // a name that does not fit makes the function fail.
    if (FindFirst(oemPath, _A_NORMAL, &found) == 0) {
        record->size = found.size;
        record->date = found.wr_date;
        record->time = found.wr_time;
    }
    char leaf[NB_PATH_BYTES];
    const char* cut = std::strrchr(oemPath, '\\');
    const char* colon = std::strrchr(oemPath, ':');
    // The name starts after whichever separator comes last: c:clip.avi is cut at the colon,
    // c:\video\clip.avi at the backslash. With neither, the whole path is the name.
    const char* name = std::max(cut ? cut + 1 : oemPath, colon ? colon + 1 : oemPath);
    OemToAnsi(name, leaf);
    // The split is at the first dot, so a.b.c has the name a and the extension b.c.
    const char* dot = std::strchr(leaf, '.');
    const size_t base = dot ? size_t(dot - leaf) : std::strlen(leaf);
    const char* extension = dot ? dot + 1 : "";
    // Fields are filled one after another, so a later failure would leave earlier ones set; the
    // record is cleared again before returning false.
    if (!Field(record->name, sizeof record->name, leaf, base) || base > 8 ||
        !Field(record->extension, sizeof record->extension, extension, std::strlen(extension)) ||
        !Field(record->directory, sizeof record->directory, directory, std::strlen(directory))) {
        *record = BrowseFoundFile{};
        return false;
    }
    return true;
}

// Any earlier records are freed first. On an allocation failure failedPlace receives 1 for the
// records or 2 for the index; otherwise it is not written. The count stays 0 until the caller has
// filled the records.
bool BrowseAllocRecords(WORD count, WORD* failedPlace) noexcept
{
    BrowseState* s = Browse();
    if (!s) return false;
    BrowseFreeRecords();
    s->records = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, DWORD(count) * sizeof(BrowseFoundFile));
    if (!s->records) {
        if (failedPlace) *failedPlace = 1;
        return false;
    }
    s->index = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, DWORD(count) * sizeof(WORD));
    if (!s->index) {
        // The records block is released too, so the state does not keep records without an index.
        BrowseFreeRecords();
        if (failedPlace) *failedPlace = 2;
        return false;
    }
    s->count = 0;
    return true;
}

void BrowseFreeRecords() noexcept
{
    BrowseState* s = Browse();
    if (!s) return;
    if (s->records) GlobalFree(s->records);
    if (s->index) GlobalFree(s->index);
    // Clearing the handles makes a second call harmless.
    s->records = HGLOBAL{};
    s->index = HGLOBAL{};
    s->count = 0;
}

// ---- The tree scan ----------------------------------------------------------------------

bool BrowseScanStart() noexcept
{
    BrowseState* s = Browse();
    if (!s) return false;
    BrowseScanFree();
    // The list starts with one block and ScanAppend adds more. This must succeed before
    // BrowseScanTree, which refuses to run without a list.
    s->scanList = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, SCAN_BLOCK_BYTES);
    s->scanBlocks = s->scanList ? 1 : 0;
    s->scanEntries = 0;
    return s->scanList != HGLOBAL{};
}

void BrowseScanFree() noexcept
{
    BrowseState* s = Browse();
    if (!s) return;
    if (s->scanList) GlobalFree(s->scanList);
    s->scanList = HGLOBAL{};
    s->scanBlocks = 0;
    s->scanEntries = 0;
}

// Entries are appended, so several trees can be scanned one after another into the same list
// before BrowseRecordsFromScan turns it into records.
int16_t BrowseScanTree(HWND dialog, LPCSTR path) noexcept
{
    BrowseState* s = Browse();
    if (!s || !path || !s->scanList) return SCAN_NO_MEMORY;
    return ScanLevel(dialog, *s, path);
}

// Replaces the current records with the scanned paths, sorts them and frees the scan list. An
// empty scan also returns true and leaves an empty record list.
bool BrowseRecordsFromScan() noexcept
{
    BrowseState* s = Browse();
    if (!s) return false;
    BrowseFreeRecords();
    const WORD count = s->scanEntries;
    if (count > 0) {
        if (!BrowseAllocRecords(count, nullptr)) {
            BrowseScanFree();
            return false;
        }
        BlockLock list(s->scanList);
        RecordsLock records;
        if (!list.As<char>() || !records.Ok()) {
            BrowseScanFree();
            BrowseFreeRecords();
            return false;
        }
        WORD made = 0;
        for (WORD n = 0; n < count; ++n) {
            const char* path = ScanEntry(list.As<char>(), n);
            char oem[SCAN_ENTRY_BYTES], directory[SCAN_ENTRY_BYTES];
            ToOem(path, oem);
            const char* cut = std::strrchr(path, '\\');
            const size_t dirLength = cut ? size_t(cut - path) + 1 : 0;
            std::memcpy(directory, path, dirLength);
            directory[dirLength] = '\0';
            // A refused path does not advance made, so the next one reuses its slot. If the second
            // of three paths is refused, records 0 and 1 are filled and the count is 2.
            if (!BrowseRecordFromFile(&records.Records()[made], oem, directory)) continue;
            records.Index()[made] = made;
            ++made;
        }
        s->count = made;
    }
    // Without the test for an empty list, count - 1 would wrap to 65535.
    if (s->count > 0) SortFileRecords(0, WORD(s->count - 1));
    BrowseScanFree();
    return true;
}

// ---- Sorting --------------------------------------------------------------------------------

BOOL BrowseCompare(const BrowseFoundFile& a, WORD order, const BrowseFoundFile& b) noexcept
{
    const BrowseState* s = Browse();
    const WORD key = s ? s->sortKey : WORD(STR_KEY_NAME);
    // Ascending: a comes first when it is smaller; descending: when it is larger.
    const int sign = order == IDC_DESCENDING ? -1 : 1;
    int c = 0;
    switch (key) {
    case STR_KEY_TYPE:
        c = Compare(a.extension, b.extension);
        if (c == 0) c = Compare(a.name, b.name);
        break;
    case STR_KEY_SIZE:
        c = a.size < b.size ? -1 : a.size > b.size ? 1 : 0;
        break;
    case STR_KEY_DATE:
        // DOS packs the year, and for times the hour, into the highest bits, so comparing the
        // numbers compares the moments. The time only decides between equal dates.
        c = a.date < b.date ? -1 : a.date > b.date ? 1 : a.time < b.time ? -1 : a.time > b.time ? 1 : 0;
        break;
    default:
        c = Compare(a.name, b.name);
        if (c == 0) c = Compare(a.extension, b.extension);
        break;
    }
    // Equal records give FALSE in both directions. The partition loops depend on that to stop at a
    // record equal to the pivot.
    return c * sign < 0 ? TRUE : FALSE;
}

// Only the index entries are moved; the records stay where they are. Both bounds are inclusive.
void SortFileRecords(WORD first, WORD last) noexcept
{
    const BrowseState* s = Browse();
    if (!s || last <= first) return;
    RecordsLock lock;
    if (!lock.Ok()) return;
    const WORD order = s->sortOrder;
    WORD* index = lock.Index();
    const BrowseFoundFile* records = lock.Records();
    // The larger part waits on the stack and the smaller goes on, so at most
    // log2(65536) = 16 ranges ever wait and the sort always finishes.
    struct Range {
        // Signed and wider than WORD, because j can drop to -1 when a range starts at 0.
        int32_t lo, hi;
    } stack[SORT_STACK_MAX];
    int pending = 0;
    stack[pending++] = {first, last};
    while (pending > 0) {
        Range r = stack[--pending];
        while (r.hi > r.lo) {
            // Taking the middle entry splits a list that is already sorted into near halves.
            const BrowseFoundFile pivot = records[index[(r.lo + r.hi) / 2]];   // copied once per partition
            int32_t i = r.lo, j = r.hi;
            while (i <= j) {
                while (BrowseCompare(records[index[i]], order, pivot)) ++i;
                while (BrowseCompare(pivot, order, records[index[j]])) --j;
                // Swapping even when i equals j moves both past each other, so the loop ends.
                // Sizes 30, 10, 20 ascending have pivot 10: i stays at 0, j stops at 1, and the
                // swap gives 10, 30, 20 with i = 1 and j = 0. The range 1 to 2 is then sorted by
                // itself.
                if (i <= j) {
                    std::swap(index[i], index[j]);
                    ++i;
                    --j;
                }
            }
            if (j - r.lo < r.hi - i) {
                if (i < r.hi) stack[pending++] = {i, r.hi};
                r.hi = j;
            } else {
                if (r.lo < j) stack[pending++] = {r.lo, j};
                r.lo = i;
            }
        }
    }
}

// ---- Removal of deleted files -----------------------------------------------------------------

void BrowseRemoveDeleted(LPCSTR paths, int16_t* selection, int16_t* selectionCount) noexcept
{
    // Takes paths separated by spaces and removes each one from the records, the index and the
    // selection, keeping all three in step. The selection holds display positions, not record
    // numbers.
    BrowseState* s = Browse();
    if (!s || !paths) return;
    RecordsLock lock;
    if (!lock.Ok()) return;
    BrowseFoundFile* records = lock.Records();
    WORD* index = lock.Index();
    const char* p = paths;
    char path[NB_PATH_BYTES];
    while (*p && s->count > 0) {
        while (*p == ' ') ++p;
        const size_t n = std::strcspn(p, " ");
        if (n == 0) break;
        const bool fits = n < sizeof path;
        if (fits) {
            std::memcpy(path, p, n);
            path[n] = '\0';
        }
        p += n;
        // p has already moved past the path, so skipping one that is too long cannot repeat it.
        if (!fits) continue;
        // 1. The record of that path.
        WORD removed = 0;
        bool found = false;
        for (WORD r = 0; r < s->count && !found; ++r) {
            char full[NB_PATH_BYTES];
            BrowseFullPathOf(records[r], full, sizeof full);
            // Case is ignored because record fields are stored in lower case and the given paths
            // may not be.
            if (lstrcmpi(full, path) == 0) {
                removed = r;
                found = true;
            }
        }
        if (!found) continue;
        // 2. The records after it move down.
        std::memmove(records + removed, records + removed + 1, size_t(s->count - removed - 1) * sizeof *records);
        // 3. Its index entry goes; later record numbers drop by one.
        WORD position = 0;
        while (position < s->count && index[position] != removed) ++position;
        if (position < s->count)
            std::memmove(index + position, index + position + 1, size_t(s->count - position - 1) * sizeof *index);
        // One entry fewer is in use now, though the count is still the old one. With index 2, 0, 1
        // and record 0 removed, the entries left are 2, 1 and become 1, 0.
        for (WORD k = 0; k + 1 < s->count; ++k)
            if (index[k] > removed) --index[k];
        // 4. The selection loses that position, and the positions after it drop by one.
        if (selection && selectionCount) {
            int16_t kept = 0;
            // The array is compacted in place. With position 1 removed, a selection of 0, 1, 2
            // becomes 0, 1.
            for (int16_t k = 0; k < *selectionCount; ++k) {
                if (selection[k] == int16_t(position)) continue;
                selection[kept++] = selection[k] > int16_t(position) ? int16_t(selection[k] - 1) : selection[k];
            }
            *selectionCount = kept;
        }
        // 5.
        --s->count;
    }
}

}  // namespace nbrowse
