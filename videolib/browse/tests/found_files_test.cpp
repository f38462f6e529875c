// The found-file list: display texts, records from files, tree scans on emulated-disk trees,
// the sort by every key, and the removal of deleted files.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <random>

#include "browse_fixture.h"

using namespace nbrowse;

namespace {

// Drives the found-file list through the module's shared State(), which holds a scan list of
// fixed-width paths and file records with a separate index that gives their display order. Scan
// tests build a tree, call BrowseScanStart and then BrowseScanTree, and read the list back or turn
// it into records with BrowseRecordsFromScan. Sort and removal tests skip the disk and put rows
// straight into the records. Most results are compared as ordered lists, so the right files in the
// wrong order fail too.
class FoundFilesTest : public BrowseTest {
protected:
    void SetUp() override
    {
        BrowseTest::SetUp();
        // Pointers kept over an unlock show as poisoned bytes.
        MemorySetMoveUnlocked(true);
    }
    void TearDown() override
    {
        BrowseFreeRecords();
        BrowseScanFree();
        BrowseTest::TearDown();
    }
    // The scan list's paths, in order.
    static std::vector<std::string> ScanPaths()
    {
        std::vector<std::string> out;
        const BrowseState& s = State();
        const char* base = static_cast<const char*>(GlobalLock(s.scanList));
        // Entries are addressed by block and then by slot, not as n * SCAN_ENTRY_BYTES, because a
        // block need not be a whole number of entries long. With 819 entries to a block, n = 819
        // gives block 1, slot 0, the first byte of the second block.
        for (WORD n = 0; base && n < s.scanEntries; ++n)
            out.emplace_back(base + (n / SCAN_ENTRIES_PER_BLOCK) * SCAN_BLOCK_BYTES +
                             (n % SCAN_ENTRIES_PER_BLOCK) * SCAN_ENTRY_BYTES);
        if (base) GlobalUnlock(s.scanList);
        return out;
    }
    // The records' full paths in display order.
    static std::vector<std::string> DisplayedPaths()
    {
        std::vector<std::string> out;
        RecordsLock lock;
        for (WORD p = 0; lock.Ok() && p < State().count; ++p) {
            char path[NB_PATH_BYTES];
            BrowseFullPathOf(lock.At(p), path, sizeof path);
            out.emplace_back(path);
        }
        return out;
    }
    // Records straight into the list: name.ext, size, date and time, in this index order.
    struct Row {
        const char* file;
        DWORD size;
        WORD date, time;
    };
    static void SetRecords(const std::vector<Row>& rows)
    {
        ASSERT_TRUE(BrowseAllocRecords(WORD(rows.size()), nullptr));
        RecordsLock lock;
        ASSERT_TRUE(lock.Ok());
        for (size_t i = 0; i < rows.size(); ++i) {
            BrowseFoundFile& r = lock.Records()[i];
            lstrcpy(r.directory, "c:\\clips");
            const char* dot = std::strchr(rows[i].file, '.');
            // The first dot ends the base: for "take.avi" it is at offset 4, so four characters
            // are copied. memcpy adds no terminator, so the byte after them must already be zero
            // in the fresh record.
            const size_t base = dot ? size_t(dot - rows[i].file) : std::strlen(rows[i].file);
            std::memcpy(r.name, rows[i].file, base);
            lstrcpy(r.extension, dot ? dot + 1 : "");
            r.size = rows[i].size;
            r.date = rows[i].date;
            r.time = rows[i].time;
            lock.Index()[i] = WORD(i);
        }
        State().count = WORD(rows.size());
    }
    static std::vector<std::string> Names()
    {
        std::vector<std::string> out;
        RecordsLock lock;
        for (WORD p = 0; lock.Ok() && p < State().count; ++p) {
            const BrowseFoundFile& r = lock.At(p);
            out.push_back(std::string(r.name) + (r.extension[0] ? "." : "") + r.extension);
        }
        return out;
    }
};

// A directory with or without its closing backslash must give the same texts. The display text
// drops the backslash except at a root; the path gains one where needed, but not after a bare
// "c:", where it would turn the drive's current directory into its root.
TEST_F(FoundFilesTest, DisplayTextAndFullPathOfListedAndScannedRecords)
{
    struct TextCase {
        const char* directory;
        const char* name;
        const char* extension;
        const char* display;
        const char* path;
    };
    const TextCase cases[] = {
        {"c:\\clips", "take1", "avi", "take1.avi\tc:\\clips", "c:\\clips\\take1.avi"},      // from a listing
        {"c:\\clips\\", "take1", "avi", "take1.avi\tc:\\clips", "c:\\clips\\take1.avi"},    // from a scan
        {"c:\\", "readme", "", "readme\tc:\\", "c:\\readme"},                             // the root keeps its backslash
        {"c:", "readme", "txt", "readme.txt\tc:", "c:readme.txt"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.path);
        BrowseFoundFile r{};
        lstrcpy(r.directory, c.directory);
        lstrcpy(r.name, c.name);
        lstrcpy(r.extension, c.extension);
        char text[NB_PATH_BYTES + 16], path[NB_PATH_BYTES];
        BrowseDisplayText(r, text, sizeof text);
        BrowseFullPathOf(r, path, sizeof path);
        EXPECT_STREQ(text, c.display);
        EXPECT_STREQ(path, c.path);
    }
}

TEST_F(FoundFilesTest, ARecordTakesTheFilesSizeDateAndTime)
{
    MakeDir("C:\\CLIPS");
    MakeFile("C:\\CLIPS\\TAKE1.AVI", 1234, DosDate(1995, 3, 1), DosTime(12, 30, 8));
    MakeFile("C:\\CLIPS\\README", 7);
    BrowseFoundFile r{};
    ASSERT_TRUE(BrowseRecordFromFile(&r, "C:\\CLIPS\\TAKE1.AVI", "c:\\clips\\"));
    EXPECT_STREQ(r.name, "take1");
    EXPECT_STREQ(r.extension, "avi");
    EXPECT_STREQ(r.directory, "c:\\clips\\");
    EXPECT_EQ(r.size, 1234u);
    EXPECT_EQ(r.date, DosDate(1995, 3, 1));
    EXPECT_EQ(r.time, DosTime(12, 30, 8));
    // The file to look up and the directory text are separate arguments: a bare "README" is found
    // through the current directory, and "c:\clips" is just what gets stored.
    ASSERT_EQ(_chdir("C:\\CLIPS"), 0);
    ASSERT_TRUE(BrowseRecordFromFile(&r, "README", "c:\\clips"));
    EXPECT_STREQ(r.name, "readme");
    EXPECT_STREQ(r.extension, "");
    EXPECT_EQ(r.size, 7u);
    // A directory that does not fit its field is refused, the record left empty.
    EXPECT_FALSE(BrowseRecordFromFile(&r, "README", std::string(106, 'd').c_str()));
    EXPECT_STREQ(r.name, "");
}

// The pattern picks files alone: NOTES.TXT is left out, yet SUB1, SUB2 and DEEP are entered
// although their names do not match *.avi. B.AVI is made before A.AVI, so the expected order is by
// name, not by creation.
TEST_F(FoundFilesTest, ATreeScanListsFilesBeforeSubdirectoriesDepthFirst)
{
    for (const char* d : {"C:\\SCAN", "C:\\SCAN\\SUB1", "C:\\SCAN\\SUB1\\DEEP", "C:\\SCAN\\SUB2"}) MakeDir(d);
    for (const char* f : {"C:\\SCAN\\B.AVI", "C:\\SCAN\\A.AVI", "C:\\SCAN\\NOTES.TXT", "C:\\SCAN\\SUB1\\C.AVI",
                          "C:\\SCAN\\SUB1\\DEEP\\D.AVI", "C:\\SCAN\\SUB2\\E.AVI"})
        MakeFile(f, 10);
    ASSERT_TRUE(BrowseScanStart());
    EXPECT_EQ(BrowseScanTree(HWND{}, "c:\\scan\\*.avi"), SCAN_COMPLETE);
    EXPECT_EQ(ScanPaths(), (std::vector<std::string>{"c:\\scan\\a.avi", "c:\\scan\\b.avi", "c:\\scan\\sub1\\c.avi",
                                                     "c:\\scan\\sub1\\deep\\d.avi", "c:\\scan\\sub2\\e.avi"}));
    ASSERT_TRUE(BrowseRecordsFromScan());
    EXPECT_FALSE(State().scanList) << "the scan list goes once the records are made";
    EXPECT_EQ(State().count, 5);
    EXPECT_EQ(DisplayedPaths().front(), "c:\\scan\\a.avi");
    RecordsLock lock;
    EXPECT_STREQ(lock.At(0).directory, "c:\\scan\\");
}

TEST_F(FoundFilesTest, DeepAndLongHostNamesScanAsDosSeesThem)
{
    // On the host: a folder whose name is not 8.3, and a chain deeper than DOS paths reach.
    const std::filesystem::path c = Root() / "C";
    std::filesystem::create_directories(c / "TREE" / "Holiday Pictures 1995");
    std::ofstream(c / "TREE" / "Holiday Pictures 1995" / "BEACH.AVI") << "x";
    std::filesystem::path deep = c / "TREE";
    for (int level = 1; level <= 12; ++level) {
        char name[16];
        std::snprintf(name, sizeof name, "LEVEL%03d", level);
        deep /= name;
        std::filesystem::create_directories(deep);
        std::ofstream(deep / "F.AVI") << "x";
    }
    ASSERT_TRUE(BrowseScanStart());
    EXPECT_EQ(BrowseScanTree(HWND{}, "c:\\tree\\*.avi"), SCAN_COMPLETE);
    const std::vector<std::string> paths = ScanPaths();
    ASSERT_FALSE(paths.empty());
    EXPECT_EQ(paths.front(), "c:\\tree\\holida~1\\beach.avi") << "the long name's alias";
    // Every level DOS can list is there, each path within its 80-byte entry, and no deeper one.
    std::string dir = "C:\\TREE";
    size_t listable = 0;
    for (int level = 1; level <= 12; ++level) {
        char name[16];
        std::snprintf(name, sizeof name, "\\LEVEL%03d", level);
        dir += name;
        find_t found{};
        // The 7 covers "\F.AVI" and its terminator. The directory is 7 + 9 * level characters
        // long, so level 7 needs 70 + 7 = 77 bytes and fits, while level 8 needs 86 and does not.
        // The find call then drops levels that DOS itself cannot reach.
        if (dir.size() + 7 < SCAN_ENTRY_BYTES && _dos_findfirst((dir + "\\F.AVI").c_str(), _A_NORMAL, &found) == 0)
            ++listable;
    }
    EXPECT_GT(listable, 3u);
    EXPECT_LT(listable, 12u);
    EXPECT_EQ(paths.size(), listable + 1);
    for (const std::string& p : paths) EXPECT_LT(p.size(), SCAN_ENTRY_BYTES) << p;
}

TEST_F(FoundFilesTest, TheScanListGrowsByAWholeBlockAtThe820thFile)
{
    const std::filesystem::path dir = Root() / "C" / "MANY";
    std::filesystem::create_directories(dir);
    for (int i = 0; i < 820; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "F%04d.AVI", i);
        std::ofstream(dir / name) << "x";
    }
    ASSERT_TRUE(BrowseScanStart());
    EXPECT_EQ(State().scanBlocks, 1);
    ASSERT_EQ(BrowseScanTree(HWND{}, "c:\\many\\*.avi"), SCAN_COMPLETE);
    EXPECT_EQ(State().scanEntries, 820);
    EXPECT_EQ(State().scanBlocks, 2);
    EXPECT_EQ(GlobalSize(State().scanList), 2 * SCAN_BLOCK_BYTES);
    const std::vector<std::string> paths = ScanPaths();
    EXPECT_EQ(paths[818], "c:\\many\\f0818.avi");
    EXPECT_EQ(paths[819], "c:\\many\\f0819.avi") << "the 820th entry opens the second block";
}

TEST_F(FoundFilesTest, WithoutMemoryTheScanEndsAndTheRecordsStay)
{
    for (const char* d : {"C:\\SCAN", "C:\\SCAN\\SUB"}) MakeDir(d);
    for (const char* f : {"C:\\SCAN\\A.AVI", "C:\\SCAN\\SUB\\C.AVI"}) MakeFile(f, 1);
    SetRecords({{"old.avi", 1, 0, 0}});
    ASSERT_TRUE(BrowseScanStart());
    // The second level's first 80-byte block is the fourth allocation.
    MemoryFailNthAllocation(4);
    EXPECT_EQ(BrowseScanTree(HWND{}, "c:\\scan\\*.avi"), SCAN_NO_MEMORY);
    MemoryClearFaults();
    // What was listed before the failure stays: a.avi belongs to the top directory, which was done
    // before SUB needed memory.
    EXPECT_EQ(ScanPaths(), (std::vector<std::string>{"c:\\scan\\a.avi"}));
    EXPECT_EQ(Names(), (std::vector<std::string>{"old.avi"}));
    EXPECT_EQ(MemoryLedgerCount(TestTask()), 3u) << "the records, the index and the scan list; no level blocks";
    // And a list that cannot grow its second block ends the same way.
    MemoryFailAllocationsAbove(SCAN_BLOCK_BYTES);
    // The limit still allows a request of exactly one block, so BrowseScanStart succeeds below and
    // just the growth to two blocks fails.
    BrowseScanFree();
    ASSERT_TRUE(BrowseScanStart());
    // Setting the count spares making a block's worth of files: the first file found already needs
    // a second block.
    State().scanEntries = SCAN_ENTRIES_PER_BLOCK;   // the first block full
    EXPECT_EQ(BrowseScanTree(HWND{}, "c:\\scan\\*.avi"), SCAN_NO_MEMORY);
    EXPECT_EQ(State().scanBlocks, 1);
}

TEST_F(FoundFilesTest, EscEndsTheScanOnceADirectoryIsDoneAndKeepsWhatItFound)
{
    for (const char* d : {"C:\\SCAN", "C:\\SCAN\\SUB"}) MakeDir(d);
    for (const char* f : {"C:\\SCAN\\A.AVI", "C:\\SCAN\\B.AVI", "C:\\SCAN\\SUB\\C.AVI"}) MakeFile(f, 1);
    // The Esc is waiting before the scan starts: the first directory is listed, then it stops.
    ASSERT_TRUE(PostMessage(HWND{}, WM_KEYDOWN, VK_ESCAPE, 1));
    ASSERT_TRUE(BrowseScanStart());
    EXPECT_EQ(BrowseScanTree(HWND{}, "c:\\scan\\*.avi"), SCAN_ESCAPED);
    // Both files of the top directory are there and SUB's is not, so the key is looked for between
    // directories, not between files.
    EXPECT_EQ(ScanPaths(), (std::vector<std::string>{"c:\\scan\\a.avi", "c:\\scan\\b.avi"}));
    MSG msg;
    EXPECT_FALSE(PeekMessage(&msg, HWND{}, WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE | PM_NOYIELD)) << "the Esc was taken";
    ASSERT_TRUE(BrowseRecordsFromScan());
    EXPECT_EQ(State().count, 2);
}

// ---- Sorting --------------------------------------------------------------------------------------

struct SortCase {
    WORD key, order;
    std::vector<std::string> names;
};

TEST_F(FoundFilesTest, EveryKeySortsBothWays)
{
    // The rows are chosen for their ties: clip.avi and clip.bmp share name and date, so extension
    // and time decide; clip.avi and take.avi share a type, so the name decides. take.avi has the
    // oldest date but the latest time, so the date must outrank the time.
    const std::vector<Row> rows = {
        {"clip.bmp", 300, DosDate(1995, 3, 1), DosTime(10, 0, 0)},
        {"clip.avi", 100, DosDate(1995, 3, 1), DosTime(9, 0, 0)},
        {"take.avi", 200, DosDate(1994, 1, 1), DosTime(23, 0, 0)},
        {"readme", 50, DosDate(1996, 6, 6), DosTime(0, 0, 0)},
    };
    // Each descending list is the exact reverse of its ascending one, so ties turn round as well.
    // An empty extension sorts before the others.
    const SortCase cases[] = {
        {STR_KEY_NAME, IDC_ASCENDING, {"clip.avi", "clip.bmp", "readme", "take.avi"}},
        {STR_KEY_NAME, IDC_DESCENDING, {"take.avi", "readme", "clip.bmp", "clip.avi"}},
        {STR_KEY_TYPE, IDC_ASCENDING, {"readme", "clip.avi", "take.avi", "clip.bmp"}},
        {STR_KEY_TYPE, IDC_DESCENDING, {"clip.bmp", "take.avi", "clip.avi", "readme"}},
        {STR_KEY_SIZE, IDC_ASCENDING, {"readme", "clip.avi", "take.avi", "clip.bmp"}},
        {STR_KEY_SIZE, IDC_DESCENDING, {"clip.bmp", "take.avi", "clip.avi", "readme"}},
        {STR_KEY_DATE, IDC_ASCENDING, {"take.avi", "clip.avi", "clip.bmp", "readme"}},
        {STR_KEY_DATE, IDC_DESCENDING, {"readme", "clip.bmp", "clip.avi", "take.avi"}},
    };
    for (const SortCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key << " order " << c.order);
        SetRecords(rows);
        State().sortKey = c.key;
        State().sortOrder = c.order;
        SortFileRecords(0, WORD(rows.size() - 1));
        EXPECT_EQ(Names(), c.names);
    }
}

// How many ranges the stack held at most under the rule that pushes the
// right part and goes on with the left, which stops at 50 pending ranges.
size_t PendingUnderRightFirstRule(std::vector<int> a)
{
    // A model on plain integers, used to prove that the test data is hard enough; the sort under
    // test is not called. It takes the values by copy because partitioning reorders them.
    struct R {
        int lo, hi;
    };
    std::vector<R> stack{{0, int(a.size()) - 1}};
    size_t most = 1;
    while (!stack.empty()) {
        R r = stack.back();
        stack.pop_back();
        while (r.hi > r.lo) {
            const int pivot = a[size_t((r.lo + r.hi) / 2)];
            int i = r.lo, j = r.hi;
            // Afterwards j < i, with values up to the pivot in lo..j and from the pivot on in
            // i..hi. The inner scans need no bounds check: the pivot or an element already swapped
            // stops them.
            while (i <= j) {
                while (a[size_t(i)] < pivot) ++i;
                while (pivot < a[size_t(j)]) --j;
                if (i <= j) std::swap(a[size_t(i++)], a[size_t(j--)]);
            }
            // Right parts of one element need no sorting and are not pushed. The others wait until
            // the whole chain of left parts is done, which is why they pile up.
            if (i < r.hi) stack.push_back({i, r.hi});
            most = std::max(most, stack.size());
            r.hi = j;
        }
    }
    return most;
}

// Sizes that make each partition leave three elements on its right: the
// middle element is the third largest, the two largest wait at the end.
std::vector<int> ManyPendingRanges(int levels)
{
    // Builds a permutation from the inside out. One level turns 0 1 2 3 4 into 0 1 2 5 4 3 6 7:
    // the middle value 5 is the pivot, its swap with the 3 restores the old list in positions 0 to
    // 4, and 5 6 7 is left waiting on the right. Each level thus adds one pending range.
    std::vector<int> a = {0, 1, 2, 3, 4};
    int next = 5;
    for (int level = 0; level < levels; ++level) {
        const size_t n = a.size() + 3, hi = n - 1, mid = hi / 2;
        std::vector<int> outer(n);
        std::copy(a.begin(), a.end(), outer.begin());
        outer[hi - 2] = a[mid];
        outer[mid] = next;
        outer[hi - 1] = next + 1;
        outer[hi] = next + 2;
        next += 3;
        a = outer;
    }
    return a;
}

TEST_F(FoundFilesTest, ASortThatWouldNeedMoreThan50PendingRangesFinishes)
{
    const std::vector<int> sizes = ManyPendingRanges(70);
    ASSERT_GT(PendingUnderRightFirstRule(sizes), 50u) << "the list must defeat the 50-range stack";
    std::vector<std::string> names;
    // All names are made before a row points at one: the vector moves its strings as it grows,
    // which would leave earlier c_str() pointers dangling.
    for (size_t i = 0; i < sizes.size(); ++i) names.push_back("f" + std::to_string(i) + ".avi");
    std::vector<Row> rows;
    for (size_t i = 0; i < sizes.size(); ++i) rows.push_back({names[i].c_str(), DWORD(sizes[i]), 0, 0});
    SetRecords(rows);
    State().sortKey = STR_KEY_SIZE;
    State().sortOrder = IDC_ASCENDING;
    SortFileRecords(0, WORD(rows.size() - 1));
    RecordsLock lock;
    // The sizes are 0 to 214 with no repeats, so in ascending order each position equals its size.
    for (WORD p = 0; p < State().count; ++p) EXPECT_EQ(lock.At(p).size, p) << "position " << p;

    // Random lists sort as a reference sort does, ties in size left to the key.
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        std::vector<int> values(300);
        std::iota(values.begin(), values.end(), 0);
        std::shuffle(values.begin(), values.end(), random);
        rows.clear();
        for (int v : values) rows.push_back({"x.avi", DWORD(v), 0, 0});
        SetRecords(rows);
        State().sortOrder = IDC_DESCENDING;
        SortFileRecords(0, WORD(rows.size() - 1));
        RecordsLock l;
        // Each value from 0 to 299 occurs once, so the answer is known without sorting: position 0
        // holds 299, position 299 holds 0.
        for (WORD p = 0; p < State().count; ++p) ASSERT_EQ(l.At(p).size, DWORD(299 - p));
    }
}

TEST_F(FoundFilesTest, RemovingDeletedFilesKeepsIndexAndSelectionInStep)
{
    SetRecords({{"a.avi", 1, 0, 0}, {"b.avi", 2, 0, 0}, {"c.avi", 3, 0, 0}, {"d.avi", 4, 0, 0}, {"e.avi", 5, 0, 0}});
    {
        // Shown by size descending: e d c b a.
        RecordsLock lock;
        // The order is written into the index by hand, so removal is tested apart from the sort.
        const WORD order[] = {4, 3, 2, 1, 0};
        std::copy(std::begin(order), std::end(order), lock.Index());
    }
    // Selected on screen: d (1), b (3) and a (4).
    int16_t selection[] = {1, 3, 4};
    // Goes in as the number of selected positions and comes back as how many are left, here 3 and
    // then 1.
    int16_t count = 3;
    // Names come in one blank-separated string, and nowhere.avi matches no record and is passed
    // over. Display positions 1 and 4 go; e, c and b close up to 0, 1 and 2.
    BrowseRemoveDeleted("c:\\clips\\d.avi c:\\clips\\nowhere.avi c:\\clips\\a.avi", selection, &count);
    EXPECT_EQ(State().count, 3);
    EXPECT_EQ(Names(), (std::vector<std::string>{"e.avi", "c.avi", "b.avi"}));
    ASSERT_EQ(count, 1);
    EXPECT_EQ(selection[0], 2) << "b moved up from position 3 to 2";
    RecordsLock lock;
    EXPECT_EQ(lock.Index()[0], 2);   // e was record 4, now 2 after a and d went
    EXPECT_EQ(lock.Index()[2], 0);
}

}  // namespace
