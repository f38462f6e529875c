// Tests of the image buffer store: geometry, the storage decision, every
// storage kind, swap files with their faults, records crossing programs.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "dos/dos.h"
#include "kernel/memory.h"
#include "kernel/profile.h"
#include "store_fixture.h"

using namespace fotrel;

namespace {

// Geometry and the choice of storage are checked first as plain functions over tables; then real
// buffers are made in memory, chunks, swap files and expanded memory and read back. Allocation
// limits and drive controls inject faults around the call under test and are lifted before steps
// that need normal behaviour. The fixtures build on one another: SwapTest finds a buffer's swap
// file, SwapFaultTest adds rows with known bytes on disk, and EmsStoreTest changes the desktop's
// mode. Tests of records pass a buffer's description through its wire image and expect it to be
// adopted whole or refused with its storage untouched.
struct GeometryCase {
    int16_t bits, width, height, planes, align;
    int16_t result;   // 1 for a buffer, or the refusal
    WORD blockSize, rowsPerBlock, blockCount, rowsInLast, rowBytes;
};

// A 24-bit row of 5000 pixels is 15,000 bytes and fits a 16 KB block; 6000 pixels make 18,000
// bytes and need a 32 KB one. For 100-byte rows, 16384 / 100 gives 163 rows per block, so 32,000
// rows take 197 blocks: 196 full ones hold 31,948 rows and the last holds 52. Nine 4-bit pixels
// need 5 bytes, which alignment to 4 raises to 8.
constexpr GeometryCase GEOMETRY_CASES[] = {
    {24, 5000, 10, 1, 4, 1, 16384, 1, 10, 1, 15000},
    {24, 6000, 10, 1, 4, 1, 32768, 1, 10, 1, 18000},
    {8, 32000, 2, 1, 1, 1, 32768, 1, 2, 1, 32000},
    {8, 32001, 1, 1, 1, ERR_WIDTH_TOO_LARGE, 0, 0, 0, 0, 0},
    {8, 100, 32001, 1, 1, ERR_HEIGHT_TOO_LARGE, 0, 0, 0, 0, 0},
    {8, 100, 32000, 1, 4, 1, 16384, 163, 197, 52, 100},
    {1, 9, 3, 1, 1, 1, 16384, 8192, 1, 3, 2},
    {1, 9, 3, 1, 2, 1, 16384, 8192, 1, 3, 2},
    {4, 9, 3, 1, 4, 1, 16384, 2048, 1, 3, 8},
    {8, 7000, 4, 3, 1, ERR_WIDTH_TOO_LARGE, 0, 0, 0, 0, 0},   // three planes pass a block
    {8, 5000, 4, 3, 1, 1, 16384, 1, 4, 1, 15000},
    {0, 0, 0, 0, 1, 1, 16384, 16384, 1, 1, 1},                // values below 1 count as 1
};

TEST(BufGeometry, CreateComputesBlocks)
{
    for (const GeometryCase& c : GEOMETRY_CASES) {
        SCOPED_TRACE(testing::Message() << c.bits << " bpp " << c.width << "x" << c.height << " p" << c.planes);
        BufHeader h{};
        WORD bpc = 0;
        const int16_t r = BufComputeGeometry(c.bits, c.width, c.height, c.planes, c.align, h, bpc);
        ASSERT_EQ(r, c.result);
        // A refused shape has no geometry to compare; the zeros in its table row are placeholders.
        if (r != 1) continue;
        EXPECT_EQ(h.blockSize, c.blockSize);
        EXPECT_EQ(h.rowsPerBlock, c.rowsPerBlock);
        EXPECT_EQ(h.blockCount, c.blockCount);
        EXPECT_EQ(h.rowsInLastBlock, c.rowsInLast);
        EXPECT_EQ(h.rowBytes, c.rowBytes);
        // Either count keeps a chunk just under 1 MB: 63 x 16384 is 1,032,192 bytes and 31 x 32768
        // is 1,015,808.
        EXPECT_EQ(bpc, c.blockSize == 32768 ? 31 : 63);
    }
}

TEST(BufGeometry, RecutForDiskPacksBlocksBackToBack)
{
    BufHeader h{};
    WORD bpc = 0;
    ASSERT_EQ(BufComputeGeometry(8, 100, 1000, 1, 4, h, bpc), 1);
    // Blocks in memory may end in unused bytes, but on disk the block size is exactly its rows.
    // 32768 / 100 gives 327 rows or 32,700 bytes, and 1000 rows make three full blocks and one of
    // 19.
    BufRecutForDisk(h, bpc);
    EXPECT_EQ(h.rowsPerBlock, 327);
    EXPECT_EQ(h.bytesPerBlock, 32700);
    EXPECT_EQ(h.blockSize, 32700);
    EXPECT_EQ(h.blockCount, 4);
    EXPECT_EQ(h.rowsInLastBlock, 19);
    EXPECT_EQ(bpc, 31);
    // Two rows of 18,000 bytes would pass 32 KB, so the block keeps one row and only loses its
    // unused tail.
    ASSERT_EQ(BufComputeGeometry(24, 6000, 3, 1, 4, h, bpc), 1);
    BufRecutForDisk(h, bpc);
    EXPECT_EQ(h.blockSize, 18000);   // a 32 KB block keeps its one row
    EXPECT_EQ(h.rowsPerBlock, 1);
}

struct PlanCase {
    const char* name;
    StorageFacts facts;
    StoragePlan plan;
};

// The base case is enhanced mode with ten blocks. Fields not set here are zero, so expanded memory
// and DPMI are absent until a case adds them. The total is given separately and need not match the
// block figures.
StorageFacts Facts(WORD request, DWORD total, DWORD freeSpace) noexcept
{
    StorageFacts f{};
    f.request = request;
    f.blockCount = 10;
    f.blockSize = 16384;
    f.bytesPerBlock = 16000;
    f.total = total;
    f.freeSpace = freeSpace;
    f.enhanced = true;
    return f;
}

// The facts come in by value, so an edit changes only the copy that goes into one table row.
template <class Edit>
StorageFacts With(StorageFacts f, Edit edit) noexcept
{
    edit(f);
    return f;
}

TEST(BufStoragePlan, DecisionTable)
{
    const DWORD MB = 1 << 20;
    // Neighbouring cases pin the limits. Ten blocks need ten free expanded memory pages; with
    // nine, even a memory-only request goes to disk. Free space must exceed the total by more than
    // 524,288 bytes: one byte over gives Memory, the exact figure does not. The DPMI margin of
    // 1,258,000 bytes is enough when met exactly.
    const PlanCase cases[] = {
        {"one block, any request", With(Facts(1, 800, 0), [](auto& f) { f.blockCount = 1; }), StoragePlan::SingleBlock},
        {"disk request", Facts(1, MB, 100 * MB), StoragePlan::Disk},
        {"ems with room", With(Facts(0, MB, 0), [](auto& f) { f.emsFrame = true; f.emsFreePages = 10; }), StoragePlan::Ems},
        {"ems too few pages", With(Facts(2, MB, 0), [](auto& f) { f.emsFrame = true; f.emsFreePages = 9; }), StoragePlan::Disk},
        {"ems block over 16 KB", With(Facts(0, MB, 0), [](auto& f) { f.emsFrame = true; f.emsFreePages = 99; f.bytesPerBlock = 18000; }), StoragePlan::Disk},
        {"ems share-marked", With(Facts(0, MB, 100 * MB), [](auto& f) { f.emsFrame = true; f.emsFreePages = 99; f.shareMarkValue = SHARE_MARK; }), StoragePlan::Memory},
        {"dpmi tight, any", With(Facts(0, MB, 100 * MB), [](auto& f) { f.dpmiAvailable = true; f.dpmiLockableBytes = MB + 1257999; }), StoragePlan::SilentSwapThenMemory},
        {"dpmi tight, memory only", With(Facts(2, MB, 100 * MB), [](auto& f) { f.dpmiAvailable = true; f.dpmiLockableBytes = MB; }), StoragePlan::Fail},
        {"dpmi at the margin", With(Facts(0, MB, 100 * MB), [](auto& f) { f.dpmiAvailable = true; f.dpmiLockableBytes = MB + 1258000; }), StoragePlan::Memory},
        {"dpmi ignored in standard mode", With(Facts(0, MB, 100 * MB), [](auto& f) { f.enhanced = false; f.standard = true; f.dpmiAvailable = true; }), StoragePlan::Memory},
        {"free space just enough", Facts(0, MB, MB + 524289), StoragePlan::Memory},
        {"free space short, any", Facts(0, MB, MB + 524288), StoragePlan::Disk},
        {"free space short, memory only", Facts(2, MB, MB + 524288), StoragePlan::Fail},
        {"very large, enhanced", Facts(0, 16000000, 20000000), StoragePlan::VeryLargeChunks},
        {"very large, standard", With(Facts(0, 16000000, 20000000), [](auto& f) { f.enhanced = false; f.standard = true; }), StoragePlan::Disk},
        {"very large, real mode", With(Facts(2, 16000000, 20000000), [](auto& f) { f.enhanced = false; f.realMode = true; }), StoragePlan::Fail},
    };
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(int(BufPlanStorage(c.facts)), int(c.plan));
    }
}

class BufStoreTest : public StoreTest {};

TEST_F(BufStoreTest, CreateInfoAndFree)
{
    const int16_t b = BufCreate(24, 5000, 10, 1, 4, 3);
    ASSERT_GE(b, 1);
    EXPECT_EQ(BufGetInfo(b, BI_ROW_BYTES), 15000);
    EXPECT_EQ(BufGetInfo(b, BI_STORAGE), STORAGE_MEMORY);
    EXPECT_EQ(BufGetInfo(b, BI_OPTION), 3);
    // Words 0 to 13 exist, as many as BufGetHeader copies out, so 14 is the first index refused.
    EXPECT_EQ(BufGetInfo(b, 14), ERR_INVALID_PARAMETER);
    EXPECT_EQ(BufGetInfo(b, -1), ERR_INVALID_PARAMETER);
    WORD header[14];
    ASSERT_EQ(BufGetHeader(b, header), 1);
    EXPECT_EQ(header[0], 24);
    EXPECT_EQ(header[7], 10);
    WORD w = 0, h = 0, bpp = 0;
    EXPECT_EQ(BufGetDims(b, &w, &h, &bpp), 1);
    EXPECT_EQ(w, 5000);
    EXPECT_EQ(h, 10);
    // This output counts bytes per pixel, so a 24-bit buffer gives 3.
    EXPECT_EQ(bpp, 3);
    // A caller may pass null for outputs it does not need.
    EXPECT_EQ(BufGetDims(b, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(BufSetModified(b, 11, 1), 1);
    EXPECT_EQ(BufGetInfo(b, BI_MODIFIED), 1);
    EXPECT_EQ(BufSetModified(b, 10, 1), ERR_NOT_INITIALISED);   // only word 11 may be set
    EXPECT_EQ(BufFree(b), 1);
    EXPECT_EQ(BufFree(b), ERR_INVALID_PARAMETER);
    EXPECT_EQ(BufGetInfo(b, 1), ERR_INVALID_PARAMETER);
    // A freed index is refused by the calls around this one as well, but BufGetDims reports it
    // with a different code.
    EXPECT_EQ(BufGetDims(b, &w, &h, &bpp), ERR_BAD_INDEX);
    // Zero and negative indexes count as nothing to free and succeed, unlike an index that was
    // freed before.
    EXPECT_EQ(BufFree(0), 1);
    EXPECT_EQ(BufFree(-3), 1);
}

TEST_F(BufStoreTest, BlockSizeWordReadsAsUnsigned)
{
    const int16_t b = BufCreate(24, 6000, 10, 1, 4, 0);
    ASSERT_GE(b, 1);
    // The result is a signed 16-bit word, so 32768 comes back as -32768. A caller has to cast it
    // to WORD and cannot take a negative value for an error.
    EXPECT_EQ(WORD(BufGetInfo(b, BI_BLOCK_SIZE)), 32768);
    EXPECT_NE(BufGetInfo(b, BI_BLOCK_SIZE), ERR_INVALID_PARAMETER);
}

TEST_F(BufStoreTest, OneRowBuffers)
{
    const int16_t white = BufCreate(8, 50, 3, 1, 4, BUF_WHITE_ROW);
    ASSERT_GE(white, 1);
    EXPECT_EQ(BufGetInfo(white, BI_STORAGE), STORAGE_WHITE_ROW);
    RowCursor c{};
    ASSERT_EQ(RowBegin(white, 0, ROW_READ, &c), 1);
    // One stored row stands for three, yet the cursor still ends after the buffer's height. The
    // row is 52 bytes long because 50 is rounded up to a multiple of 4.
    for (int i = 0; i < 3; ++i) {
        BYTE* row = RowNext(&c);
        ASSERT_NE(row, nullptr);
        for (int x = 0; x < 52; ++x) ASSERT_EQ(row[x], 255);
    }
    EXPECT_EQ(RowNext(&c), nullptr);
    EXPECT_EQ(RowEnd(&c), 1);

    const int16_t scan = BufCreate(24, 10, 100, 1, 4, BUF_SCAN_ROW);
    ASSERT_GE(scan, 1);
    ASSERT_EQ(RowBegin(scan, 0, ROW_READ, &c), 1);
    BYTE* own = RowNext(&c);
    BYTE over[32] = {};
    // The override is set without naming a cursor or a buffer, and it points at a local array. It
    // has to be cleared before that array goes away.
    RowSetScanOverride(over);
    EXPECT_EQ(RowNext(&c), over);
    RowSetScanOverride(nullptr);
    // The buffer was created with 100 rows, but a scan row ignores the height, so code walking one
    // must count rows itself.
    for (int i = 0; i < 500; ++i) ASSERT_EQ(RowNext(&c), own);   // never ends
    RowEnd(&c);
    EXPECT_EQ(BufLockBlock(scan, 77, ROW_READ).ptr, own);   // any block gives the row
}

TEST_F(BufStoreTest, LockBlockErrors)
{
    // At 163 rows per block, 400 rows need three blocks, so both the last valid index and the
    // first invalid one can be tried.
    const int16_t b = BufCreate(8, 100, 400, 1, 4, 0);
    ASSERT_GE(b, 1);
    const int16_t count = BufGetInfo(b, BI_BLOCK_COUNT);
    ASSERT_GT(count, 1);
    EXPECT_TRUE(BufLockBlock(b, int16_t(count - 1), ROW_READ));
    const BlockPtr past = BufLockBlock(b, count, ROW_READ);
    EXPECT_EQ(past.ptr, nullptr);
    EXPECT_EQ(past.error, ERR_INVALID_PARAMETER);
    EXPECT_EQ(BufLockBlock(99, 0, ROW_READ).error, ERR_INVALID_PARAMETER);
    EXPECT_EQ(BufUnlockBlock(b), 1);
}

TEST_F(BufStoreTest, SmallBufferStaysInMemory)
{
    // 800 bytes fit one block, and a single block stays in memory whatever was requested. A later
    // move to disk likewise returns the same index.
    const int16_t b = BufCreate(8, 40, 20, 1, 1, BUF_SWAP_ONLY);
    ASSERT_GE(b, 1);
    EXPECT_EQ(BufGetInfo(b, BI_STORAGE), STORAGE_MEMORY);
    EXPECT_EQ(BufMoveStorage(b, 1, 1), b);
}

TEST_F(BufStoreTest, MemoryOnlyFailsWhereAnyGoesToDisk)
{
    // Nothing above 64 KB can be had: chunks of 256 KB and more fail too.
    MemoryFailAllocationsAbove(200000);
    // Size and fault are the same for both calls; only the option decides between an error and a
    // swap file.
    EXPECT_EQ(BufCreate(8, 1000, 1000, 1, 4, BUF_MEMORY_ONLY), ERR_NO_MEMORY);
    const int16_t b = BufCreate(8, 1000, 1000, 1, 4, 0);
    ASSERT_GE(b, 1);
    EXPECT_EQ(BufGetInfo(b, BI_STORAGE), STORAGE_SWAP);
    MemoryClearFaults();
}

TEST_F(BufStoreTest, ChunksWhenOneBlockCannotBeHad)
{
    // A 2000-byte row goes 8 to a block, so 1000 rows take 125 blocks or 2,048,000 bytes, too much
    // for one allocation here. A chunk of 63 blocks needs 1,032,192 bytes and passes, so two
    // chunks are enough.
    MemoryFailAllocationsAbove(1100000);
    const int16_t b = BufCreate(8, 2000, 1000, 1, 4, 0);   // 2 MB
    MemoryClearFaults();
    ASSERT_GE(b, 1);
    EXPECT_EQ(BufGetInfo(b, BI_STORAGE), STORAGE_MEMORY);
    const ImageBuffer* rec = BufLockRecord(b);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->chunkCount, 2);
    EXPECT_EQ(rec->blocksPerChunk, 63);
    BufUnlockRecord(b);
}

TEST_F(BufStoreTest, ChunkRetryLowersBlocksPerChunk)
{
    // 63 x 16 KB chunks cannot be had, 61 x 16 KB can.
    MemoryFailAllocationsAbove(61 * 16384);
    const int16_t b = BufCreate(8, 2000, 1000, 1, 4, 0);
    MemoryClearFaults();
    ASSERT_GE(b, 1);
    const ImageBuffer* rec = BufLockRecord(b);
    ASSERT_NE(rec, nullptr);
    // The smaller chunk costs one more allocation: two chunks of 61 hold 122 of the 125 blocks,
    // and a third takes the remaining three.
    EXPECT_EQ(rec->blocksPerChunk, 61);
    EXPECT_EQ(rec->chunkCount, 3);
    BufUnlockRecord(b);
}

// ---------------------------------------------------------------------------
// Swap files

class SwapTest : public StoreTest {
protected:
    std::filesystem::path Host(const char* dosPath)
    {
        std::string full;
        std::filesystem::path host;
        EXPECT_EQ(DosResolve(dosPath, full, host), 0);
        return host;
    }
    std::string SwapPath(int16_t b)
    {
        const ImageBuffer* rec = BufLockRecord(b);
        // The path is copied into a string while the record is locked, because rec must not be
        // used after the unlock. A missing record gives an empty path, which callers can test.
        std::string p = rec ? rec->swapPath : "";
        BufUnlockRecord(b);
        return p;
    }
};

TEST_F(SwapTest, NewSwapFileIsSizedMarkedAndRegistered)
{
    const int16_t b = BufCreate(8, 100, 500, 1, 4, BUF_SWAP_ONLY);
    ASSERT_GE(b, 1);
    EXPECT_EQ(BufGetInfo(b, BI_STORAGE), STORAGE_SWAP);
    const std::string path = SwapPath(b);
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.rfind("C:\\TEMP\\~BUF", 0), 0u) << path;
    const auto host = Host(path.c_str());
    std::ifstream f(host, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), {});
    // The file is one row longer than the image: 500 rows and one extra, 100 bytes each.
    ASSERT_EQ(bytes.size(), size_t(501 * 100));
    EXPECT_EQ(bytes.front(), 0x55);
    EXPECT_EQ(bytes.back(), 0x55);
    // The registry lists it while it exists.
    std::ifstream reg(Host("C:\\FOTRLTMP.DAT"), std::ios::binary);
    std::vector<char> r((std::istreambuf_iterator<char>(reg)), {});
    ASSERT_EQ(r.size(), 10110u);
    EXPECT_EQ(std::memcmp(r.data(), "NORIX", 6), 0);
    // Byte 10 counts the registered files, and the first path starts at byte 110 as a string
    // ending in zero.
    EXPECT_EQ(r[10], 1);
    EXPECT_STREQ(r.data() + 110, path.c_str());
    EXPECT_EQ(BufFree(b), 1);
    EXPECT_FALSE(std::filesystem::exists(host));
    std::ifstream reg2(Host("C:\\FOTRLTMP.DAT"), std::ios::binary);
    std::vector<char> r2((std::istreambuf_iterator<char>(reg2)), {});
    // Freeing the buffer lowers the count, but the registry file keeps its fixed length.
    ASSERT_EQ(r2.size(), 10110u);
    EXPECT_EQ(r2[10], 0);
}

TEST_F(SwapTest, FullDriveCancelsAndSetsTheFlag)
{
    std::filesystem::create_directories(Root() / "C" / "WORK");
    WritePrivateProfileString("WorkDir", "W2", "C:\\WORK", EditorIniPath());
    // The swap file needs 50,100 bytes, so a quota of 1000 fails in both directories on this
    // drive.
    DosDriveControls('C').quota = 1000;   // neither TEMP nor C:\WORK has room
    EXPECT_EQ(BufCreate(8, 100, 500, 1, 4, BUF_SWAP_ONLY), ERR_NO_DISK_SPACE);
    EXPECT_TRUE(Store().swapCancelled);
    // A candidate that could not reach its full size must not be left behind.
    EXPECT_TRUE(std::filesystem::is_empty(Root() / "C" / "WORK"));
    DosDriveControls('C').quota = -1;
    // The cancelled flag outlasts the failed call, so the test clears it along with the quota
    // before trying again.
    Store().swapCancelled = false;
    EXPECT_GE(BufCreate(8, 100, 500, 1, 4, BUF_SWAP_ONLY), 1);
}

TEST_F(SwapTest, WorkDirServesWhenTempDriveIsFull)
{
    std::filesystem::create_directories(Root() / "D" / "WORK");
    // The entry ends in a backslash here and has none in other tests; the path below must still
    // contain just one.
    WritePrivateProfileString("WorkDir", "W3", "D:\\WORK\\", EditorIniPath());
    DosDriveControls('C').quota = 1000;
    const int16_t b = BufCreate(8, 100, 500, 1, 4, BUF_SWAP_ONLY);
    DosDriveControls('C').quota = -1;
    ASSERT_GE(b, 1);
    EXPECT_EQ(SwapPath(b), "D:\\WORK\\~BUF1.TMP");
    EXPECT_EQ(std::filesystem::file_size(Root() / "D" / "WORK" / "~BUF1.TMP"), 50100u);
    EXPECT_TRUE(std::filesystem::is_empty(Root() / "C" / "TEMP"));   // the failed candidate is gone
}

TEST_F(SwapTest, SwapNameInDirSkipsTakenNamesAndRefusesAFullDirectory)
{
    std::filesystem::create_directories(Root() / "C" / "WORK");
    for (int n = 1; n <= 3; ++n) std::ofstream(Root() / "C" / "WORK" / ("~BUF" + std::to_string(n) + ".TMP")) << "x";
    char dir[BUF_SWAP_PATH_BYTES] = "C:\\WORK";
    // The array is both input and output: the directory goes in and the full path comes back in
    // its place, so it needs room for a whole swap path.
    ASSERT_EQ(SwapNameInDir(dir, sizeof(dir)), 1);
    EXPECT_STREQ(dir, "C:\\WORK\\~BUF4.TMP");
    EXPECT_FALSE(std::filesystem::exists(Root() / "C" / "WORK" / "~BUF4.TMP"));   // probed and deleted

    char empty[BUF_SWAP_PATH_BYTES] = "";
    EXPECT_EQ(SwapNameInDir(empty, sizeof(empty)), 0);

    std::filesystem::create_directories(Root() / "C" / "FULL");
    for (int n = 1; n <= 1000; ++n) std::ofstream(Root() / "C" / "FULL" / ("~BUF" + std::to_string(n) + ".TMP")) << "keep";
    // The search starts at the counter. Left at 5 by the search above, it could get past the 1000
    // taken names and find 1001 free; from 1 it meets only taken ones and gives up.
    Store().swapNameCounter = 1;
    char full[BUF_SWAP_PATH_BYTES] = "C:\\FULL\\";
    EXPECT_EQ(SwapNameInDir(full, sizeof(full)), 0);
    // A refusal leaves the directory as it was, so the caller can still use the text.
    EXPECT_STREQ(full, "C:\\FULL\\");
    // Probing a taken name must not truncate the file that owns it, so the contents are checked
    // and not just the existence.
    for (int n = 1; n <= 1000; ++n) {
        std::ifstream f(Root() / "C" / "FULL" / ("~BUF" + std::to_string(n) + ".TMP"));
        std::string s;
        f >> s;
        ASSERT_EQ(s, "keep") << n;
    }
}

TEST_F(SwapTest, NameCounterWrapsFrom9999To1)
{
    std::filesystem::create_directories(Root() / "C" / "WORK");
    Store().swapNameCounter = 9999;
    char a[BUF_SWAP_PATH_BYTES] = "C:\\WORK";
    // The counter holds the next number to try. 9999 is still used, and ~BUF9999 fills the eight
    // characters of a DOS file name, so the next number is 1 and not 10000.
    ASSERT_EQ(SwapNameInDir(a, sizeof(a)), 1);
    EXPECT_STREQ(a, "C:\\WORK\\~BUF9999.TMP");
    EXPECT_EQ(Store().swapNameCounter, 1);
}

TEST_F(SwapTest, DialogDecisionsStoreAndTestEachDirectory)
{
    std::filesystem::create_directories(Root() / "C" / "WORK");
    const char* good[3] = {"C:\\WORK", "", ""};
    // The three strings are stored as working directories 2, 3 and 4, and blank ones are accepted.
    // Zero means success; otherwise the result is the position of the refused entry counted from
    // 1, here 3.
    EXPECT_EQ(WorkDirDialogApply(good), 0);
    char value[64];
    WorkDirGet(2, value, sizeof(value));
    EXPECT_STREQ(value, "C:\\WORK");
    const char* bad[3] = {"C:\\WORK", "", "Q:\\NOWHERE"};
    EXPECT_EQ(WorkDirDialogApply(bad), 3);
    WorkDirGet(4, value, sizeof(value));
    EXPECT_STREQ(value, "Q:\\NOWHERE");   // stored even though it is refused
    char temp[64];
    ASSERT_GT(WorkDirTempDirectory(temp, sizeof(temp)), 0);
    EXPECT_STREQ(temp, "C:\\TEMP");
}

// A buffer on disk whose file a test can damage.
class SwapFaultTest : public SwapTest {
protected:
    int16_t MakeFilled(WORD rows)
    {
        const int16_t b = BufCreate(8, 1000, int16_t(rows), 1, 4, BUF_SWAP_ONLY);
        EXPECT_GE(b, 1);
        RowScope out(b, 0, ROW_WRITE);
        // The rows are filled with their own number, so a reader can tell from any byte which row
        // it was given. Numbers repeat after 256 rows, beyond the 100 used by the callers.
        for (WORD r = 0; r < rows; ++r) {
            auto row = out.Next();
            EXPECT_FALSE(row.empty());
            std::memset(row.data(), r & 0xFF, row.size());
        }
        EXPECT_EQ(out.End(), 1);
        return b;
    }
};

TEST_F(SwapFaultTest, ShortWriteBackBeepsAndReachesTheCaller)
{
    // The blocks hold 32, 32, 32 and 4 rows.
    const int16_t b = MakeFilled(100);   // 32 rows per block, four blocks
    RecordStorePort();
    DosDriveControls('C').shortWriteAt = 0;
    {
        RowScope io(b, 0, ROW_READWRITE);
        ASSERT_EQ(io.Result(), 1);
        // These rows come from block 0, which is already loaded, so the write fault stays unseen
        // until the cursor has to leave the block.
        for (int r = 0; r < 32; ++r) ASSERT_FALSE(io.Next().empty());
        // The next row needs block 1: block 0 cannot be written back.
        EXPECT_TRUE(io.Next().empty());
        EXPECT_EQ(PortLog().beeps, 1);
        // The changed block is still held after the failed write, so lifting the fault lets End
        // write it again without losing pixels.
        DosDriveControls('C').shortWriteAt = -1;
        EXPECT_EQ(io.End(), 1);   // the retry at the end succeeds
    }
    EXPECT_EQ(PortLog().beeps, 1);
    DosDriveControls('C').shortWriteAt = 0;
    {
        RowScope io(b, 0, ROW_WRITE);
        ASSERT_FALSE(io.Next().empty());
        // With a single row written the cursor never changes block, so End is the first call that
        // can report the failure. Code that ignores its result would miss the loss.
        EXPECT_EQ(io.End(), ERR_WRITE);
    }
    EXPECT_EQ(PortLog().beeps, 2);
    DosDriveControls('C').shortWriteAt = -1;
}

TEST_F(SwapFaultTest, ShortReadFailsTheLock)
{
    const int16_t b = MakeFilled(100);   // 32 rows of 1000 bytes per block
    // Block 1 starts at byte 32,000 of the file. A fault five bytes into it leaves block 0
    // readable and cuts the read of block 1 short.
    DosDriveControls('C').readFailAt = 32000 + 5;   // inside block 1
    RowCursor c{};
    // RowBegin loads the block of its first row, so a read error shows up here and not at the
    // first RowNext.
    EXPECT_EQ(RowBegin(b, 32, ROW_READ, &c), ERR_READ);
    EXPECT_EQ(RowLastError(), ERR_READ);
    const BlockPtr p = BufLockBlock(b, 1, ROW_READ);
    EXPECT_EQ(p.ptr, nullptr);
    EXPECT_EQ(p.error, ERR_READ);
    BufUnlockBlock(b);
    {
        // A walk from row 0 gets block 0's rows, then no row instead of wrong pixels.
        RowScope walk(b, 0, ROW_READ);
        ASSERT_EQ(walk.Result(), 1);
        // The first byte of a row equals its number, which proves that the rows before the fault
        // are still correct.
        for (int r = 0; r < 32; ++r) ASSERT_EQ(walk.Next()[0], r);
        EXPECT_TRUE(walk.Next().empty());
    }
    DosDriveControls('C').readFailAt = -1;
    // Row 40 lies in block 1, the one that failed before. The error must not stick to the buffer
    // once the drive reads again.
    ASSERT_EQ(RowBegin(b, 40, ROW_READ, &c), 1);
    BYTE* row = RowNext(&c);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row[0], 40);
    RowEnd(&c);
    EXPECT_EQ(RowLastError(), 0);
}

TEST_F(SwapFaultTest, MissingSwapFileGivesOpenError)
{
    const int16_t b = MakeFilled(100);
    // The file vanishes without the store knowing. The next lock has to open it and reports that
    // failure with a code separate from a read error.
    std::filesystem::remove(Host(SwapPath(b).c_str()));
    EXPECT_EQ(BufLockBlock(b, 0, ROW_READ).error, ERR_SWAP_OPEN);
}

TEST_F(SwapFaultTest, PlanarBlocksInterleaveOnFirstRead)
{
    // 24-bit, 4 pixels wide: rows of 12 bytes, every block planar.
    const int16_t b = BufCreate(24, 4, 3000, 1, 1, BUF_SWAP_ONLY);
    ASSERT_GE(b, 1);
    const WORD blocks = WORD(BufGetInfo(b, BI_BLOCK_COUNT));
    const WORD rpb = WORD(BufGetInfo(b, BI_ROWS_PER_BLOCK));
    for (WORD k = 0; k < blocks; ++k) {
        BlockPtr p = BufLockBlock(b, int16_t(k), ROW_WRITE);
        ASSERT_TRUE(p);
        // The planes are packed by the block's own row count. With 2730 rows of 12 bytes to a
        // block, the last one has 270 rows and its planes are 1080 bytes apart; using the full
        // count would put them in the wrong place.
        const WORD rows = k + 1 == blocks ? WORD(BufGetInfo(b, BI_ROWS_IN_LAST_BLOCK)) : rpb;
        for (WORD plane = 0; plane < 3; ++plane)
            for (WORD i = 0; i < rows; ++i)
                for (WORD j = 0; j < 4; ++j)
                    p.ptr[size_t(plane) * rows * 4 + size_t(i) * 4 + j] = BYTE(plane * 100 + j + k);
    }
    // The last block is written back before the flags exist, so the planar bytes reach the disk
    // unconverted.
    ASSERT_EQ(BufUnlockBlock(b), 1);
    {
        ImageBuffer* rec = BufLockRecord(b);
        ASSERT_NE(rec, nullptr);
        rec->conversionBlock = GlobalAlloc(GMEM_MOVEABLE, 32768);
        // There is one flag byte per block, and 1 marks it as still planar. A read of a marked
        // block interleaves it, so the buffer can be used before the whole image has been
        // converted.
        rec->conversionFlags = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, blocks);
        BYTE* flags = static_cast<BYTE*>(GlobalLock(rec->conversionFlags));
        std::memset(flags, 1, blocks);
        GlobalUnlock(rec->conversionFlags);
        BufUnlockRecord(b);
    }
    RowScope in(b, 0, ROW_READ);
    ASSERT_EQ(in.Result(), 1);
    for (WORD r = 0; r < 3000; ++r) {
        auto row = in.Next();
        ASSERT_FALSE(row.empty()) << r;
        // The block number is part of the pattern, so a block taken from the wrong place in the
        // file shows up. The largest value is 200 + 3 + 1 = 204, so nothing wraps.
        const WORD k = WORD(r / rpb);
        for (WORD j = 0; j < 4; ++j) {
            ASSERT_EQ(row[3 * j], BYTE(j + k)) << r;
            ASSERT_EQ(row[3 * j + 1], BYTE(100 + j + k)) << r;
            ASSERT_EQ(row[3 * j + 2], BYTE(200 + j + k)) << r;
        }
    }
    EXPECT_EQ(in.End(), 1);
    // A second walk finds the blocks interleaved on disk and the flags gone.
    RowScope again(b, 0, ROW_READ);
    // This byte is pixel 0 of the second plane. Interleaving the block a second time would
    // scramble it, so 100 shows that the conversion ran once.
    EXPECT_EQ(again.Next()[1], 100);
    again.End();
    // The record stays locked across the block lock, so its fields can be read after that lock has
    // released the flags.
    const ImageBuffer* rec = BufLockRecord(b);
    BlockPtr p = BufLockBlock(b, 0, ROW_READ);   // a lock with no flag left frees the blocks
    EXPECT_TRUE(p);
    BufUnlockBlock(b);
    EXPECT_EQ(rec->conversionFlags, HGLOBAL{});
    BufUnlockRecord(b);
}

TEST_F(SwapFaultTest, InterleavePlanesRewritesEveryBlock)
{
    const int16_t b = BufCreate(24, 2, 5000, 1, 1, BUF_SWAP_ONLY);
    ASSERT_GE(b, 1);
    const WORD blocks = WORD(BufGetInfo(b, BI_BLOCK_COUNT));
    const WORD rpb = WORD(BufGetInfo(b, BI_ROWS_PER_BLOCK));
    for (WORD k = 0; k < blocks; ++k) {
        BlockPtr p = BufLockBlock(b, int16_t(k), ROW_WRITE);
        ASSERT_TRUE(p);
        const WORD rows = k + 1 == blocks ? WORD(BufGetInfo(b, BI_ROWS_IN_LAST_BLOCK)) : rpb;
        // Each plane has two bytes per row, so the second starts at rows * 2 and the third at rows
        // * 4. A finished row then reads 1, 2, 3, 1, 2, 3.
        for (size_t i = 0; i < size_t(rows) * 2; ++i) {
            p.ptr[i] = 1;
            p.ptr[size_t(rows) * 2 + i] = 2;
            p.ptr[size_t(rows) * 4 + i] = 3;
        }
    }
    ASSERT_EQ(BufUnlockBlock(b), 1);
    // This converts the whole buffer in one call, with no conversion flags set up. It must run
    // just once on planar data, since a second pass would mix up the interleaved bytes.
    EXPECT_EQ(BufInterleavePlanes(b), 1);
    RowScope in(b, 0, ROW_READ);
    for (WORD r = 0; r < 5000; ++r) {
        auto row = in.Next();
        ASSERT_FALSE(row.empty());
        ASSERT_EQ(row[0], 1);
        ASSERT_EQ(row[1], 2);
        ASSERT_EQ(row[5], 3);
    }
    in.End();
    // The fault stops the read at the start of the file, and the error has to come back to the
    // caller.
    DosDriveControls('C').readFailAt = 0;
    EXPECT_EQ(BufInterleavePlanes(b), ERR_READ);
    DosDriveControls('C').readFailAt = -1;
    EXPECT_EQ(BufInterleavePlanes(77), ERR_INVALID_PARAMETER);
}

// ---------------------------------------------------------------------------
// Expanded memory

class EmsStoreTest : public StoreTest {
protected:
    void Configure(DesktopConfig& c) override
    {
        c.windowsVersion = 0x0003;   // Windows 3.0 in real mode
        c.mode = WindowsMode::Real;
        c.ems = true;
        // The five buffers of three blocks below take 15 pages, so it is the slots that run out
        // and not the pages.
        c.emsPages = 64;
    }
};

TEST_F(EmsStoreTest, BuffersGoToExpandedMemoryAndShareFourSlots)
{
    ASSERT_TRUE(Store().realMode);
    ASSERT_NE(Store().emsFrameSegment, 0);
    int16_t ids[5];
    for (int16_t& id : ids) {
        id = BufCreate(8, 1000, 40, 1, 4, 0);   // three blocks
        ASSERT_GE(id, 1);
        EXPECT_EQ(BufGetInfo(id, BI_STORAGE), STORAGE_EMS);
    }
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(BufLockBlock(ids[i], 0, ROW_READ)) << i;
    // Four locked buffers occupy the four slots. The fifth buffer has its pages but nowhere to map
    // them, so the lock fails with its own error code until another buffer is unlocked.
    const BlockPtr fifth = BufLockBlock(ids[4], 0, ROW_READ);
    EXPECT_EQ(fifth.ptr, nullptr);
    EXPECT_EQ(fifth.error, ERR_NO_EMS_SLOT);
    EXPECT_EQ(BufUnlockBlock(ids[2]), 1);
    EXPECT_TRUE(BufLockBlock(ids[4], 0, ROW_READ));
    for (int16_t id : ids) BufUnlockBlock(id);
    // A memory request that expanded memory cannot hold goes to disk.
    EXPECT_EQ(BufMoveStorage(ids[0], 2, 0), ids[0]);
    // A row of 18,000 bytes passes the 16 KB of an expanded memory page, so even a memory-only
    // request ends up in a swap file.
    const int16_t wide = BufCreate(24, 6000, 4, 1, 4, BUF_MEMORY_ONLY);
    ASSERT_GE(wide, 1);
    EXPECT_EQ(BufGetInfo(wide, BI_STORAGE), STORAGE_SWAP);
}

TEST_F(EmsStoreTest, ShareMarkKeepsBuffersOutOfExpandedMemory)
{
    Store().shareMarkValue = SHARE_MARK;
    const int16_t b = BufCreate(8, 1000, 40, 1, 4, 0);
    // Put back before the assertion, which could leave the test early with the mark still set.
    Store().shareMarkValue = 0;
    ASSERT_GE(b, 1);
    EXPECT_NE(BufGetInfo(b, BI_STORAGE), STORAGE_EMS);
}

// ---------------------------------------------------------------------------
// Records crossing programs

TEST_F(BufStoreTest, WireImageHasTheFixedLayout)
{
    const int16_t b = BufCreate(8, 2000, 1000, 1, 4, 0);
    ASSERT_GE(b, 1);
    BYTE wire[BUF_RECORD_WIRE_BYTES];
    ImageBuffer* rec = BufLockRecord(b);
    ASSERT_NE(rec, nullptr);
    rec->shareMark = SHARE_MARK;
    BufRecordToWire(*rec, wire);
    BufUnlockRecord(b);
    // Words are stored low byte first: 2000 is the bytes 208 and 7, and 208 + 7 * 256 gives it
    // back.
    auto word = [&](size_t off) { return WORD(wire[off] | wire[off + 1] << 8); };
    EXPECT_EQ(word(0), 8);
    EXPECT_EQ(word(2), 2000);
    EXPECT_EQ(word(4), 1000);
    EXPECT_EQ(word(20), 2000);
    EXPECT_EQ(word(24), STORAGE_MEMORY);
    EXPECT_EQ(word(172), 0);   // the store's own words stay in the editor
    for (size_t off = 158; off < 162; ++off) EXPECT_EQ(wire[off], 0);   // pointers go as 0
}

TEST_F(BufStoreTest, FromRecordClonesHelperMemoryAndRefusesBadRecords)
{
    // A helper's buffer: one global block with a test pattern.
    ImageBuffer r{};
    // Three planes of eight 8-bit pixels make rows of 24 bytes, and the three rows fit one block.
    ASSERT_EQ(BufComputeGeometry(8, 8, 3, 3, 1, r.header, r.blocksPerChunk), 1);
    r.header.storageKind = STORAGE_MEMORY;
    // One row more than the image is required here too: (3 + 1) * 24 = 96 bytes.
    const DWORD total = DWORD((r.header.rowsInLastBlock + 1) * r.header.rowBytes);
    const HTASK helper = HTASK(WORD(0x7777));   // the blocks belong to the helper's task
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, total);
    // Ownership decides whether the block may be adopted: the last case below offers a block of
    // the same size without this call and is refused.
    GlobalSetOwner(block, helper);
    BYTE* p = static_cast<BYTE*>(GlobalLock(block));
    for (DWORD i = 0; i < total; ++i) p[i] = BYTE(i);
    GlobalUnlock(block);
    r.storageHandle = int16_t(WORD(block));
    BYTE wire[BUF_RECORD_WIRE_BYTES];
    BufRecordToWire(r, wire);

    const int16_t b = BufFromRecord(wire);
    ASSERT_GE(b, 1);
    EXPECT_EQ(BufGetInfo(b, BI_BITS), 24);   // three 8-bit planes are one 24-bit row
    EXPECT_EQ(BufGetInfo(b, BI_PLANES), 1);
    EXPECT_EQ(BufGetInfo(b, BI_ROW_BYTES), 24);
    RowScope in(b, 0, ROW_READ);
    auto row = in.Next();
    ASSERT_FALSE(row.empty());
    EXPECT_EQ(row[5], 5);
    in.End();
    // Adoption takes the block over from the helper, so the old handle must not be used
    // afterwards.
    EXPECT_EQ(GlobalSize(block), 0u) << "the helper's block is freed";

    struct Bad { const char* name; size_t offset; WORD value; };
    // One word of a valid record is changed per case, so the refusal can only come from that word:
    // 23 row bytes instead of 24, or two blocks where the rows need one.
    const Bad bads[] = {
        {"row bytes", 20, 23},
        {"block count", 14, 2},
        {"storage kind", 24, 3},
        {"height over the limit", 4, 32001},
    };
    for (const Bad& bad : bads) {
        SCOPED_TRACE(bad.name);
        // A fresh block per case makes the size check meaningful: had the record been adopted, the
        // block would be gone. After a refusal it still belongs to the test, which frees it.
        const HGLOBAL live = GlobalAlloc(GMEM_MOVEABLE, total);
        GlobalSetOwner(live, helper);
        r.storageHandle = int16_t(WORD(live));
        BufRecordToWire(r, wire);
        // The change is made in the wire bytes, so the record itself stays valid for the next
        // case.
        wire[bad.offset] = LOBYTE(bad.value);
        wire[bad.offset + 1] = HIBYTE(bad.value);
        EXPECT_EQ(BufFromRecord(wire), ERR_INVALID_PARAMETER);
        EXPECT_GT(GlobalSize(live), 0u) << "nothing adopted";
        GlobalFree(live);
    }
    // A block too small for the geometry.
    const HGLOBAL tiny = GlobalAlloc(GMEM_MOVEABLE, 16);
    GlobalSetOwner(tiny, helper);
    r.storageHandle = int16_t(WORD(tiny));
    BufRecordToWire(r, wire);
    EXPECT_EQ(BufFromRecord(wire), ERR_INVALID_PARAMETER);
    EXPECT_EQ(GlobalSize(tiny), 16u);
    // A block of the editor's own is never adopted (and so never freed).
    const HGLOBAL own = GlobalAlloc(GMEM_MOVEABLE, total);
    r.storageHandle = int16_t(WORD(own));
    BufRecordToWire(r, wire);
    EXPECT_EQ(BufFromRecord(wire), ERR_INVALID_PARAMETER);
    EXPECT_GT(GlobalSize(own), 0u);
}

TEST_F(SwapTest, FromRecordAdoptsOnlySwapFilesOfTheWorkingPlaces)
{
    ImageBuffer r{};
    ASSERT_EQ(BufComputeGeometry(8, 100, 500, 1, 4, r.header, r.blocksPerChunk), 1);
    // A record for a swap file must use the packed disk layout: 327 rows in the first block and
    // 173 in the second.
    BufRecutForDisk(r.header, r.blocksPerChunk);
    r.header.storageKind = STORAGE_SWAP;
    BYTE wire[BUF_RECORD_WIRE_BYTES];

    std::filesystem::create_directories(Root() / "C" / "DATA");
    // The size is exactly right, 501 rows of 100 bytes, so only the directory can be the reason
    // for the refusal. The file has to survive.
    std::ofstream(Root() / "C" / "DATA" / "KEEP.DAT", std::ios::binary) << std::string(50100, 'k');
    std::strcpy(r.swapPath, "C:\\DATA\\KEEP.DAT");
    BufRecordToWire(r, wire);
    EXPECT_EQ(BufFromRecord(wire), ERR_INVALID_PARAMETER);
    EXPECT_TRUE(std::filesystem::exists(Root() / "C" / "DATA" / "KEEP.DAT"));

    std::ofstream(Root() / "C" / "TEMP" / "~TW1.TMP", std::ios::binary) << std::string(50099, 'k');
    std::strcpy(r.swapPath, "C:\\TEMP\\~TW1.TMP");
    BufRecordToWire(r, wire);
    EXPECT_EQ(BufFromRecord(wire), ERR_INVALID_PARAMETER);   // one byte short

    std::ofstream(Root() / "C" / "TEMP" / "~TW2.TMP", std::ios::binary) << std::string(50100, 7);
    std::strcpy(r.swapPath, "C:\\TEMP\\~TW2.TMP");
    BufRecordToWire(r, wire);
    const int16_t b = BufFromRecord(wire);
    ASSERT_GE(b, 1);
    EXPECT_EQ(BufGetInfo(b, BI_STORAGE), STORAGE_MEMORY);   // moved into memory
    // Row 499 is the last of the image and byte 99 its last pixel, so the move into memory copied
    // the rows to the end.
    RowScope in(b, 499, ROW_READ);
    EXPECT_EQ(in.Next()[99], 7);
    in.End();
    // The file was adopted with the record, so it is deleted once the pixels are in memory.
    EXPECT_FALSE(std::filesystem::exists(Root() / "C" / "TEMP" / "~TW2.TMP"));
}

TEST_F(BufStoreTest, CloneCopiesAndOptionMinusOneOnlyShapes)
{
    const int16_t b = BufCreate(8, 30, 30, 1, 4, 0);
    ASSERT_EQ(BufFill(b, 9), 1);
    const int16_t copy = BufClone(b, 0);
    ASSERT_GE(copy, 1);
    // Option -1 copies the shape without the pixels. The header comparison below covers all 14
    // words, storage kind included, so both buffers are cut into blocks the same way.
    const int16_t shape = BufClone(b, -1);
    ASSERT_GE(shape, 1);
    RowScope a(copy, 29, ROW_READ);
    EXPECT_EQ(a.Next()[29], 9);
    WORD want[14], got[14];
    BufGetHeader(b, want);
    BufGetHeader(shape, got);
    EXPECT_EQ(std::memcmp(want, got, sizeof(want)), 0);
    EXPECT_EQ(BufClone(99, 0), ERR_INVALID_PARAMETER);
}

TEST_F(BufStoreTest, NotInitialisedStore)
{
    BufStoreFree();
    EXPECT_EQ(BufCreate(8, 10, 10, 1, 4, 0), ERR_NOT_INITIALISED);
    RowCursor c{};
    EXPECT_EQ(RowBegin(1, 0, ROW_READ, &c), ERR_NOT_INITIALISED);
    EXPECT_EQ(BufLockRecord(1), nullptr);
    // The store is started again so that the test leaves it as it was found.
    ASSERT_EQ(BufStoreInit(), 1);
}

TEST_F(BufStoreTest, PaintBandBudgetFollowsTheProcessor)
{
    EXPECT_EQ(Store().paintBandBudget, 36);   // a 386 by default
}

}  // namespace
