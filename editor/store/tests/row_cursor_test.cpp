// Tests of row cursors and row windows against a reference model (a plain
// vector of rows), for every storage kind, in every mode, with random access.
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kernel/memory.h"
#include "store_fixture.h"

using namespace fotrel;

namespace {

using Row = std::vector<BYTE>;
using Model = std::vector<Row>;

// Checks row cursors and row windows by writing the same random bytes to a buffer and to a plain
// vector of rows, then comparing the two along different paths. A KindCase describes a buffer and
// the storage it must get; Make creates it and records its row size and height, Fill sets the
// contents of buffer and model, and the Expect helpers compare them. These helpers share the sizes
// of the latest Make and the rows of the latest Fill, so both must run first. Further tests look
// at chunk locks, shared row tables, argument checks and expanded memory.
struct KindCase {
    const char* name;
    int16_t bits, width, height, option;
    DWORD failAbove;       // allocations above this fail while the buffer is made (0: none)
    WORD storage;          // the kind the buffer must get
    bool tableMode;        // cursors on it use a row table
};

// Tests pick entries by position: index 0 must stay a table case and index 5 a swap case, so new
// entries belong at the end. The 16383 and 16384 row entries stand on either side of the limit for
// row tables. The chunked entries need 2000000 bytes while allocations above 1100000 fail, so no
// single allocation can hold them.
const KindCase KIND_CASES[] = {
    {"memory, table", 24, 37, 200, BUF_MEMORY_ONLY, 0, STORAGE_MEMORY, true},
    {"memory, 16383 rows", 8, 5, 16383, BUF_MEMORY_ONLY, 0, STORAGE_MEMORY, true},
    {"memory, 16384 rows", 8, 5, 16384, BUF_MEMORY_ONLY, 0, STORAGE_MEMORY, false},
    {"chunked, table", 8, 2000, 1000, 0, 1100000, STORAGE_MEMORY, true},
    {"chunked, blocks", 8, 100, 20000, 0, 1100000, STORAGE_MEMORY, false},
    {"swap", 24, 333, 300, BUF_SWAP_ONLY, 0, STORAGE_SWAP, false},
    {"swap, one row per block", 24, 6000, 20, BUF_SWAP_ONLY, 0, STORAGE_SWAP, false},
    {"swap, partial last block", 8, 100, 1000, BUF_SWAP_ONLY, 0, STORAGE_SWAP, false},
};

class RowModelTest : public StoreTest {
protected:
    // Returns the buffer number, or the failing result of BufCreate. It uses EXPECT because the
    // ASSERT macros return without a value, so each caller has to assert that the result is at
    // least 1.
    int16_t Make(const KindCase& c)
    {
        if (c.failAbove) MemoryFailAllocationsAbove(c.failAbove);
        const int16_t b = BufCreate(c.bits, c.width, c.height, 1, 4, c.option);
        // The limit is lifted before anything is checked, so that it applies to BufCreate alone
        // and also goes away when creation fails.
        MemoryClearFaults();
        EXPECT_GE(b, 1);
        if (b < 1) return b;
        EXPECT_EQ(BufGetInfo(b, BI_STORAGE), c.storage);
        rowBytes_ = WORD(BufGetInfo(b, BI_ROW_BYTES));
        height_ = WORD(BufGetInfo(b, BI_HEIGHT));
        return b;
    }

    // Fills the buffer through a write-only cursor and the model alike.
    void Fill(int16_t b, std::mt19937& rng)
    {
        // Replaces the whole model, so the contents of a buffer filled earlier are lost unless the
        // test has copied them.
        model_.assign(height_, Row(rowBytes_));
        RowScope out(b, 0, ROW_WRITE);
        ASSERT_EQ(out.Result(), 1);
        for (WORD r = 0; r < height_; ++r) {
            auto row = out.Next();
            ASSERT_EQ(row.size(), rowBytes_) << r;
            for (BYTE& v : model_[r]) v = BYTE(rng());
            std::memcpy(row.data(), model_[r].data(), rowBytes_);
        }
        // Stepping past the last row yields an empty row but is no error: End must still return 1.
        EXPECT_TRUE(out.Next().empty());
        ASSERT_EQ(out.End(), 1);
    }

    // Compares the rows from first to the end. With 200 rows and first at 101, that is 99 rows,
    // after which Next must give nothing.
    void ExpectForward(int16_t b, WORD first)
    {
        RowScope in(b, int16_t(first), ROW_READ);
        ASSERT_EQ(in.Result(), 1);
        for (WORD r = first; r < height_; ++r) {
            auto row = in.Next();
            ASSERT_FALSE(row.empty()) << "row " << r;
            ASSERT_EQ(std::memcmp(row.data(), model_[r].data(), rowBytes_), 0) << "row " << r;
        }
        EXPECT_TRUE(in.Next().empty());
        EXPECT_EQ(in.End(), 1);
    }

    void ExpectBackward(int16_t b, WORD first)
    {
        RowScope in(b, int16_t(first), ROW_READ);
        ASSERT_EQ(in.Result(), 1);
        // The counter is a signed int because it has to reach -1 to end the loop; a WORD would
        // wrap to 65535.
        for (int r = first; r >= 0; --r) {
            auto row = in.Prev();
            ASSERT_FALSE(row.empty()) << "row " << r;
            ASSERT_EQ(std::memcmp(row.data(), model_[r].data(), rowBytes_), 0) << "row " << r;
        }
        EXPECT_TRUE(in.Prev().empty());
        EXPECT_EQ(in.End(), 1);
    }

    void ExpectSeeks(int16_t b, std::mt19937& rng)
    {
        RowScope in(b, 0, ROW_READ);
        ASSERT_EQ(in.Result(), 1);
        for (int i = 0; i < 300; ++i) {
            const WORD r = WORD(rng() % height_);
            auto row = in.Seek(int16_t(r));
            ASSERT_FALSE(row.empty()) << "row " << r;
            ASSERT_EQ(std::memcmp(row.data(), model_[r].data(), rowBytes_), 0) << "row " << r;
        }
        // Seeking one past the last row or before row 0 gives an empty row, and the cursor still
        // closes with 1.
        EXPECT_TRUE(in.Seek(int16_t(height_)).empty());
        EXPECT_TRUE(in.Seek(-1).empty());
        EXPECT_EQ(in.End(), 1);
    }

    // Random edits through a read/write cursor; they must all reach the buffer.
    void EditAtRandom(int16_t b, std::mt19937& rng)
    {
        RowScope io(b, 0, ROW_READWRITE);
        ASSERT_EQ(io.Result(), 1);
        for (int i = 0; i < 300; ++i) {
            const WORD r = WORD(rng() % height_);
            const WORD x = WORD(rng() % rowBytes_);
            auto row = io.Seek(int16_t(r));
            ASSERT_FALSE(row.empty());
            // Buffer and model take the same byte in one statement, so when a position is drawn
            // twice the later value wins in both.
            row[x] = model_[r][x] = BYTE(rng());
        }
        // A forward walk of read/write rows, changing every tenth row.
        ASSERT_EQ(io.End(), 1);
        // The first cursor is closed before this one opens, so the walk starts from a buffer that
        // already has the random edits. Nine rows in ten are handed out for writing but left
        // unchanged, and they must keep their contents.
        RowScope walk(b, 0, ROW_READWRITE);
        for (WORD r = 0; r < height_; ++r) {
            auto row = walk.Next();
            ASSERT_FALSE(row.empty());
            if (r % 10 == 0) row[0] = model_[r][0] = BYTE(r * 3);
        }
        ASSERT_EQ(walk.End(), 1);
    }

    // Overwrites every private row after comparing it. This method does not itself show that the
    // buffer stayed intact; the caller has to run ExpectForward afterwards.
    void ExpectPrivateCopiesLeaveBufferAlone(int16_t b)
    {
        RowScope priv(b, 0, ROW_PRIVATE);
        ASSERT_EQ(priv.Result(), 1);
        for (WORD r = 0; r < height_; ++r) {
            auto row = priv.Next();
            ASSERT_FALSE(row.empty());
            ASSERT_EQ(std::memcmp(row.data(), model_[r].data(), rowBytes_), 0);
            std::memset(row.data(), 0xEE, row.size());
        }
        ASSERT_EQ(priv.End(), 1);
    }

    // Slides a window of n rows down one row at a time from first. With 200 rows, n = 3 and first
    // = 195, the tops are 195, 196 and 197; top ends at 198, and 198 + 3 - 1 is 200.
    void ExpectWindows(int16_t b, WORD n, WORD first)
    {
        RowWindow w{};
        ASSERT_EQ(RowWindowBegin(b, int16_t(first), int16_t(n), ROW_READ, &w), 1);
        std::vector<BYTE*> rows(n);
        WORD top = first;
        while (RowWindowNext(&w, rows.data()) == 1) {
            // Keeps the comparison below from indexing past the end of the model if a window comes
            // too late.
            ASSERT_LE(top + n, height_);
            for (WORD i = 0; i < n; ++i)
                ASSERT_EQ(std::memcmp(rows[i], model_[top + i].data(), rowBytes_), 0)
                    << "window at " << top << " row " << i;
            ++top;
        }
        // A failing RowWindowNext would end the loop as quietly as the end of the image does; this
        // check tells the two apart.
        EXPECT_EQ(top + n - 1, height_) << "the window stops at the last row";
        EXPECT_EQ(RowWindowEnd(&w), 1);
    }

    // Holds the rows of one buffer at a time. A test with two buffers must put the right model
    // back before it calls an Expect helper.
    Model model_;
    WORD rowBytes_ = 0, height_ = 0;
};

TEST_F(RowModelTest, EveryStorageKindMatchesTheModel)
{
    for (const KindCase& c : KIND_CASES) {
        SCOPED_TRACE(c.name);
        // The fixed seed is set anew for each case, so a case draws the same numbers whatever ran
        // before it.
        std::mt19937 rng(1234);
        const int16_t b = Make(c);
        ASSERT_GE(b, 1);
        {
            RowCursor probe{};
            ASSERT_EQ(RowBegin(b, 0, ROW_READ, &probe), 1);
            EXPECT_EQ(probe.mode == ROW_TABLE, c.tableMode);
            EXPECT_EQ(RowGetTable(b, &probe) != nullptr, c.tableMode);
            // An open cursor gives out its table only under the number of its own buffer.
            EXPECT_EQ(RowGetTable(WORD(b + 1), &probe), nullptr);
            RowEnd(&probe);
        }
        Fill(b, rng);
        ExpectForward(b, 0);
        ExpectForward(b, WORD(height_ / 2 + 1));
        ExpectBackward(b, WORD(height_ - 1));
        ExpectBackward(b, WORD(rng() % height_));
        ExpectSeeks(b, rng);
        EditAtRandom(b, rng);
        ExpectForward(b, 0);
        ExpectPrivateCopiesLeaveBufferAlone(b);
        // This second pass is what shows that the 0xEE bytes written to the private rows did not
        // reach the buffer.
        ExpectForward(b, 0);
        ExpectWindows(b, 3, 0);
        ExpectWindows(b, 3, WORD(height_ - 5));
        // The first window covers rows 7 to 39, so it needs at least 40 rows; the 20-row case is
        // left out.
        if (height_ > 40) ExpectWindows(b, 33, 7);
        EXPECT_EQ(BufFree(b), 1);
    }
}

TEST_F(RowModelTest, MovingMemoryDoesNotDisturbOpenCursors)
{
    MemorySetMoveUnlocked(true);
    for (const KindCase& c : KIND_CASES) {
        if (c.storage != STORAGE_MEMORY) continue;
        SCOPED_TRACE(c.name);
        std::mt19937 rng(99);
        const int16_t b = Make(c);
        ASSERT_GE(b, 1);
        Fill(b, rng);
        // A second cursor opened and closed while the first is open must not
        // unlock the chunks the first one reads.
        RowScope first(b, 0, ROW_READ);
        ASSERT_EQ(first.Result(), 1);
        // This row is kept across the second cursor and the allocation below. Its address stays
        // good only while the first cursor's lock holds the memory in place.
        auto row0 = first.Next();
        {
            RowScope second(b, 0, ROW_READ);
            ASSERT_EQ(second.Result(), 1);
            ASSERT_FALSE(second.Next().empty());
        }
        const HGLOBAL churn = GlobalAlloc(GMEM_MOVEABLE, 1000);   // moves every unlocked block
        ASSERT_EQ(std::memcmp(row0.data(), model_[0].data(), rowBytes_), 0);
        for (WORD r = 1; r < height_; ++r) {
            auto row = first.Next();
            ASSERT_FALSE(row.empty());
            ASSERT_EQ(std::memcmp(row.data(), model_[r].data(), rowBytes_), 0) << r;
        }
        first.End();
        GlobalFree(churn);
        BufFree(b);
    }
    MemorySetMoveUnlocked(false);
}

// Table cursors opened one after another on buffers whose memory moves in
// between, and on a second buffer of the same shape, must each point at the
// rows where they are now: rows written through the table are read back
// through block locks, which do not use it.
TEST_F(RowModelTest, ReopenedTablesFollowTheirBuffersMemory)
{
    MemorySetMoveUnlocked(true);
    for (const KindCase& c : KIND_CASES) {
        // Leaves the 200-row memory case and the 1000-row chunked case; the 16383-row table is
        // skipped.
        if (!c.tableMode || c.height > 1000) continue;
        SCOPED_TRACE(c.name);
        std::mt19937 rng(7);
        const int16_t a = Make(c), b = Make(c);
        ASSERT_GE(a, 1);
        ASSERT_GE(b, 1);
        const WORD rowsPerBlock = WORD(BufGetInfo(a, BI_ROWS_PER_BLOCK));
        ASSERT_GT(rowsPerBlock, 0);
        for (int round = 0; round < 4; ++round) {
            SCOPED_TRACE(round);
            // The rounds alternate a, b, a, b. Each Fill draws new bytes, so a table still
            // pointing at the other buffer or at an old address shows up as a mismatch.
            const int16_t buffer = round % 2 ? b : a;
            Fill(buffer, rng);
            for (WORD r = 0; r < height_; ++r) {
                const BlockPtr p = BufLockBlock(buffer, int16_t(r / rowsPerBlock), ROW_READ);
                ASSERT_TRUE(p) << r;
                // Finds the row by arithmetic alone: if a block held 16 rows, row 35 would be row
                // 3 of block 2. The result is stored so that the block is unlocked before an
                // assertion can leave the test.
                const bool same = std::memcmp(p.ptr + size_t(r % rowsPerBlock) * rowBytes_, model_[r].data(),
                                              rowBytes_) == 0;
                BufUnlockBlock(buffer);
                ASSERT_TRUE(same) << "row " << r;
            }
            ExpectForward(buffer, 0);
            if (round == 1) continue;   // one round keeps the addresses of the round before
            GlobalFree(GlobalAlloc(GMEM_MOVEABLE, 1000));   // moves every unlocked block
        }
        BufFree(a);
        BufFree(b);
    }
    MemorySetMoveUnlocked(false);
}

// Table cursors share the thread's kept table while they can: cursors open
// at once on one buffer and on two buffers of one shape each read their own
// rows, and a table a caller was handed and scribbled on does not reach the
// next cursor.
TEST_F(RowModelTest, OverlappingTableCursorsAndAHandedOutTable)
{
    std::mt19937 rng(5);
    const KindCase& c = KIND_CASES[0];
    ASSERT_TRUE(c.tableMode);
    const int16_t a = Make(c);
    ASSERT_GE(a, 1);
    Fill(a, rng);
    // Copied now because the next Fill overwrites model_. Both buffers have the same shape, so
    // rowBytes_ and height_ fit either one.
    const Model modelA = model_;
    const int16_t b = Make(c);
    ASSERT_GE(b, 1);
    Fill(b, rng);
    const Model modelB = model_;

    // An ASSERT in here leaves only the lambda, so the test goes on after a failed row.
    auto expectRow = [&](RowCursor& cursor, const Model& m, WORD r) {
        BYTE* row = RowNext(&cursor);
        ASSERT_NE(row, nullptr) << r;
        ASSERT_EQ(std::memcmp(row, m[r].data(), rowBytes_), 0) << r;
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        RowCursor first{}, second{}, other{};
        ASSERT_EQ(RowBegin(a, 0, ROW_READ, &first), 1);
        ASSERT_EQ(RowBegin(a, 5, ROW_READ, &second), 1);
        ASSERT_EQ(RowBegin(b, 0, ROW_READ, &other), 1);
        // Two cursors open on the same buffer must not share one table.
        EXPECT_NE(RowGetTable(a, &first), RowGetTable(a, &second));
        for (WORD r = 0; r < 5; ++r) {
            expectRow(first, modelA, r);
            expectRow(second, modelA, WORD(r + 5));
            expectRow(other, modelB, r);
        }
        EXPECT_EQ(RowEnd(&first), 1);
        // A cursor opened while the others stay open.
        ASSERT_EQ(RowBegin(b, 3, ROW_READ, &first), 1);
        // The two cursors left open continue where the loop above stopped: second has read rows 5
        // to 9 of a and goes on at 10, other has read rows 0 to 4 of b and goes on at 5. The
        // reopened first starts at row 3 of b.
        for (WORD r = 0; r < 5; ++r) {
            expectRow(first, modelB, WORD(r + 3));
            expectRow(second, modelA, WORD(r + 10));
            expectRow(other, modelB, WORD(r + 5));
        }
        EXPECT_EQ(RowEnd(&first), 1);
        EXPECT_EQ(RowEnd(&second), 1);
        EXPECT_EQ(RowEnd(&other), 1);
    }

    {
        RowCursor handed{};
        ASSERT_EQ(RowBegin(a, 0, ROW_READ, &handed), 1);
        BYTE** table = RowGetTable(a, &handed);
        ASSERT_NE(table, nullptr);
        // Points every entry at row 0. If the next cursor took this table over as it is,
        // ExpectForward would fail at row 1.
        for (WORD r = 0; r < height_; ++r) table[r] = table[0];
        EXPECT_EQ(RowEnd(&handed), 1);
    }
    model_ = modelA;
    ExpectForward(a, 0);
    ExpectWindows(a, 3, 0);
    EXPECT_EQ(BufFree(a), 1);
    EXPECT_EQ(BufFree(b), 1);
}

TEST_F(RowModelTest, TableCursorLeavesNoChunkLocked)
{
    MemoryFailAllocationsAbove(1100000);
    const int16_t b = BufCreate(8, 2000, 1000, 1, 4, 0);
    MemoryClearFaults();
    ASSERT_GE(b, 1);
    std::vector<HGLOBAL> chunks;
    {
        const ImageBuffer* rec = BufLockRecord(b);
        ASSERT_NE(rec, nullptr);
        ASSERT_EQ(rec->chunkCount, 2);
        // The handles are copied so that the lock counts can be read later without keeping the
        // record locked.
        chunks.assign(rec->chunkHandles, rec->chunkHandles + rec->chunkCount);
        BufUnlockRecord(b);
    }
    RowCursor c{};
    ASSERT_EQ(RowBegin(b, 0, ROW_READ, &c), 1);
    // A table points into all chunks at once, so each must stay locked, exactly once, for as long
    // as the cursor is open.
    for (HGLOBAL h : chunks) EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 1u);
    EXPECT_EQ(RowEnd(&c), 1);
    for (HGLOBAL h : chunks) EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 0u);
    const ImageBuffer* rec = BufLockRecord(b);
    // An unlocked chunk may move, so an address left in the record could point to the wrong place.
    for (WORD i = 0; i < rec->chunkCount; ++i) EXPECT_EQ(rec->chunkPointers[i], nullptr);
    BufUnlockRecord(b);
}

// A held buffer keeps its chunks locked (once) across the cursors opened
// meanwhile, and leaves none locked once released; a buffer not in memory
// is not held.
TEST_F(RowModelTest, HeldMemoryStaysLockedAcrossCursorsUntilReleased)
{
    MemoryFailAllocationsAbove(1100000);
    const int16_t b = BufCreate(8, 2000, 1000, 1, 4, 0);
    MemoryClearFaults();
    ASSERT_GE(b, 1);
    std::vector<HGLOBAL> chunks;
    {
        const ImageBuffer* rec = BufLockRecord(b);
        ASSERT_NE(rec, nullptr);
        chunks.assign(rec->chunkHandles, rec->chunkHandles + rec->chunkCount);
        BufUnlockRecord(b);
    }
    ASSERT_EQ(chunks.size(), 2u);
    ASSERT_EQ(BufHoldMemory(b), 1);
    for (HGLOBAL h : chunks) EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 1u);
    // The second pass opens a cursor after the first has closed one. The count is read after
    // RowEnd, which must not give up the lock that belongs to the hold.
    for (int pass = 0; pass < 2; ++pass) {
        RowCursor c{};
        ASSERT_EQ(RowBegin(b, 500, ROW_READWRITE, &c), 1);
        BYTE* row = RowNext(&c);
        ASSERT_NE(row, nullptr);
        row[3] = BYTE(40 + pass);
        EXPECT_EQ(RowEnd(&c), 1);
        for (HGLOBAL h : chunks) EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 1u) << "still held";
    }
    BufReleaseMemory(b);
    for (HGLOBAL h : chunks) EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 0u);
    RowCursor c{};
    ASSERT_EQ(RowBegin(b, 500, ROW_READ, &c), 1);
    // The passes wrote 40 and then 41, so the later value must be found once the memory has been
    // released and locked again.
    EXPECT_EQ(RowNext(&c)[3], 41);
    RowEnd(&c);

    const int16_t swap = Make(KIND_CASES[5]);
    ASSERT_GE(swap, 1);
    // Zero means that nothing was held, both for a swap buffer and for buffer number 0.
    EXPECT_EQ(BufHoldMemory(swap), 0);
    EXPECT_EQ(BufHoldMemory(0), 0);
}

TEST_F(RowModelTest, BeginArgumentsAndCounts)
{
    const int16_t b = BufCreate(8, 10, 10, 1, 4, 0);
    ASSERT_GE(b, 1);
    // Each row is written through a cursor of its own that starts there. The reads below also show
    // that opening a write cursor at one row keeps the rows written before it.
    for (WORD r = 0; r < 10; ++r) {
        RowScope out(b, int16_t(r), ROW_WRITE);
        out.Next()[0] = BYTE(r);
    }
    RowCursor c{};
    EXPECT_EQ(RowBegin(b, 10, ROW_READ, &c), ERR_INVALID_PARAMETER);
    EXPECT_EQ(RowLastError(), ERR_INVALID_PARAMETER);
    EXPECT_EQ(RowBegin(-1, 0, ROW_READ, &c), ERR_INVALID_PARAMETER);
    EXPECT_EQ(RowBegin(77, 0, ROW_READ, &c), ERR_INVALID_PARAMETER);
    ASSERT_EQ(RowBegin(b, -5, ROW_READ, &c), 1);   // a negative row starts at 0
    // A successful RowBegin clears the error left by the refused calls above.
    EXPECT_EQ(RowLastError(), 0);
    EXPECT_EQ(RowNext(&c)[0], 0);
    RowEnd(&c);
    ASSERT_EQ(RowBegin(b, 5, ROW_READ, &c), 1);
    for (int r = 5; r < 10; ++r) EXPECT_EQ(RowNext(&c)[0], r);
    EXPECT_EQ(RowNext(&c), nullptr);
    EXPECT_EQ(RowEnd(&c), 1);
    EXPECT_EQ(RowEnd(&c), 1);   // a second end finds nothing to close

    RowWindow w{};
    // Rows 8, 9 and 10 would be needed, but the last row is 9; a window of no rows is refused too.
    EXPECT_EQ(RowWindowBegin(b, 8, 3, ROW_READ, &w), ERR_INVALID_PARAMETER);
    EXPECT_EQ(RowWindowBegin(b, 0, 0, ROW_READ, &w), ERR_INVALID_PARAMETER);
    const int16_t five = BufCreate(8, 4, 5, 1, 4, 0);
    for (WORD r = 0; r < 5; ++r) {
        RowScope out(five, int16_t(r), ROW_WRITE);
        out.Next()[0] = BYTE(r);
    }
    ASSERT_EQ(RowWindowBegin(five, 0, 3, ROW_READ, &w), 1);
    BYTE* rows[3];
    // Five rows hold three windows of three, with tops 0, 1 and 2, so the fourth call returns 0.
    for (int top = 0; top < 3; ++top) {
        ASSERT_EQ(RowWindowNext(&w, rows), 1);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(rows[i][0], top + i);
    }
    EXPECT_EQ(RowWindowNext(&w, rows), 0);
    EXPECT_EQ(RowWindowEnd(&w), 1);
}

TEST_F(RowModelTest, SeekAfterWalkingBackOverABlockTop)
{
    const int16_t b = BufCreate(8, 1000, 100, 1, 4, BUF_SWAP_ONLY);   // 32 rows per block
    ASSERT_GE(b, 1);
    for (WORD r = 0; r < 100; ++r) {
        RowScope out(b, int16_t(r), ROW_WRITE);
        out.Next()[0] = BYTE(r);
    }
    // Row 33 is the second row of block 1, which holds rows 32 to 63, so two steps back bring the
    // walk to the top of that block.
    RowScope in(b, 33, ROW_READ);
    EXPECT_EQ(in.Prev()[0], 33);
    EXPECT_EQ(in.Prev()[0], 32);   // the walk now stands above block 1's first row
    // Row 40 is row 8 of block 1, so the seek must find its place from the row number and not from
    // where the walk stopped. Row 35 then lies backward in the same block, and row 3 in block 0.
    EXPECT_EQ(in.Seek(40)[0], 40);
    EXPECT_EQ(in.Seek(35)[0], 35);
    EXPECT_EQ(in.Seek(3)[0], 3);
}

TEST_F(RowModelTest, PrivateRowsComeFromTheirOwnBuffer)
{
    for (int16_t option : {int16_t(BUF_MEMORY_ONLY), int16_t(BUF_SWAP_ONLY)}) {
        SCOPED_TRACE(option);
        const int16_t b = BufCreate(8, 200, 400, 1, 4, option);
        ASSERT_GE(b, 1);
        ASSERT_EQ(BufFill(b, 5), 1);
        RowCursor c{};
        ASSERT_EQ(RowBegin(b, 0, ROW_PRIVATE, &c), 1);
        BYTE* first = RowNext(&c);
        BYTE* second = RowNext(&c);
        EXPECT_EQ(first, second);   // one private row, refilled
        second[3] = 77;
        // Row 1 was just changed to 77 in the private copy; seeking to it again must fetch it
        // afresh from the buffer, which still holds 5.
        EXPECT_EQ(RowSeek(&c, 1)[3], 5);
        EXPECT_EQ(RowEnd(&c), 1);
    }
}

class EmsRowTest : public RowModelTest {
protected:
    void Configure(DesktopConfig& c) override
    {
        c.windowsVersion = 0x0003;
        c.mode = WindowsMode::Real;
        c.ems = true;
        c.emsPages = 128;
    }
};

TEST_F(EmsRowTest, ExpandedMemoryMatchesTheModel)
{
    // Option 0 leaves the choice of storage to the store; Make checks that it settles on expanded
    // memory under this configuration.
    const KindCase cases[] = {
        {"ems", 24, 333, 300, 0, 0, STORAGE_EMS, false},
        {"ems, partial last block", 8, 1000, 50, 0, 0, STORAGE_EMS, false},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(7);
        const int16_t b = Make(c);
        ASSERT_GE(b, 1);
        Fill(b, rng);
        ExpectForward(b, 0);
        ExpectBackward(b, WORD(height_ - 1));
        ExpectSeeks(b, rng);
        EditAtRandom(b, rng);
        ExpectForward(b, 0);
        ExpectPrivateCopiesLeaveBufferAlone(b);
        ExpectWindows(b, 3, 0);
        EXPECT_EQ(BufFree(b), 1);
    }
}

}  // namespace
