// The outline's edge runs for shapes with notches and holes, its rectangle,
// trimming, the direct scan when no runs can be stored, and what a step draws.
#include <gtest/gtest.h>

#include <string>

#include "editor/selection/tests/selection_fixture.h"
#include "gdi/gdi.h"

using namespace fotrel;

namespace {

class OutlineTest : public SelFixture {
protected:
    // The stored runs of every row as "flags@x+length" lists, rows split by "|".
    static std::string Runs(int16_t rows)
    {
        std::string out;
        for (int16_t r = 0; r < rows; ++r) {
            OutlineRun runs[32];
            const int16_t n = OutlineRowRuns(r, runs, 32);
            if (r) out += "|";
            for (int16_t i = 0; i < n; ++i)
                out += (i ? " " : "") + std::to_string(runs[i].flags) + "@" + std::to_string(runs[i].x) + "+" +
                       std::to_string(runs[i].length);
        }
        return out;
    }
};

struct RunCase {
    const char* name;
    int16_t w, h;
    std::vector<BYTE> mask;
    const char* runs;
    RECT outline;   // in mask coordinates, inclusive
};

}  // namespace

TEST_F(OutlineTest, MasksBecomeEdgeRuns)
{
    const BYTE X = 255, o = 0, p = 100;   // p: partly covered, outside for the outline
    const RunCase cases[] = {
        {"one pixel", 1, 1, {X}, "143@0+1", {0, 0, 0, 0}},
        {"3 x 3 square", 3, 3, {X, X, X, X, X, X, X, X, X}, "7@0+3|5@0+3|13@0+3", {0, 0, 2, 2}},
        // A notch above the middle of the second row splits it where its top edge changes.
        {"notch", 3, 2, {X, o, X, X, X, X}, "135@0+1 135@2+1|137@0+1 138@1+1 140@2+1", {0, 0, 2, 1}},
        // A ring: the hole's edges are stored as well as the outer ones.
        {"ring", 3, 3, {X, X, X, X, o, X, X, X, X}, "131@0+1 138@1+1 134@2+1|133@0+1 133@2+1|137@0+1 138@1+1 140@2+1",
         {0, 0, 2, 2}},
        {"5 x 3 band", 5, 3, {X}, "7@0+5|5@0+5|13@0+5", {0, 0, 4, 2}},
        {"partial values", 3, 1, {p, X, p}, "143@1+1", {1, 0, 1, 0}},
        {"nothing selected", 2, 2, {p}, "|", {-1, -1, -1, -1}},
    };
    const int16_t doc = Open(20, 20);
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        Select(doc, 4, 5, c.w, c.h, c.mask);
        ASSERT_EQ(SelBuildOutline(view_, 0), 1);
        EXPECT_EQ(Runs(c.h), c.runs);
        const RECT o = Outline().outlineRect;
        if (c.outline.left < 0) {
            EXPECT_EQ(o.left, -1);
            EXPECT_EQ(o.right, -1);
        } else {
            EXPECT_EQ(o.left, c.outline.left + 4);
            EXPECT_EQ(o.top, c.outline.top + 5);
            EXPECT_EQ(o.right, c.outline.right + 4);
            EXPECT_EQ(o.bottom, c.outline.bottom + 5);
        }
        EXPECT_EQ(Outline().selRect.right, 4 + c.w - 1);
        EXPECT_TRUE(Outline().restart);
    }
}

TEST_F(OutlineTest, TrimmingCropsToTheNonZeroBytes)
{
    const int16_t doc = Open(20, 20);
    // Partial values count for the box that trimming keeps.
    Select(doc, 2, 3, 4, 3, {0, 0, 0, 0, 0, 50, 255, 0, 0, 0, 0, 0});
    ASSERT_EQ(SelBuildOutline(view_, 1), 1);
    const DocRecord d = Record(doc);
    EXPECT_EQ(d.selX, 3);
    EXPECT_EQ(d.selY, 4);
    EXPECT_EQ(d.selWidth, 2);
    EXPECT_EQ(d.selHeight, 1);
    EXPECT_EQ(ReadBuffer(d.mask), (std::vector<BYTE>{50, 255}));
    EXPECT_EQ(Runs(1), "143@1+1");
    EXPECT_EQ(Outline().outlineRect.left, 4);

    // Nothing non-zero: the selection goes.
    const int16_t buffers = BufferCount();
    Select(doc, 0, 0, 2, 2, {0});
    ASSERT_EQ(SelBuildOutline(view_, 1), 1);
    EXPECT_EQ(Record(doc).selectionKind, 0);
    EXPECT_EQ(Record(doc).mask, DOC_NONE);
    EXPECT_EQ(BufferCount(), buffers);
}

TEST_F(OutlineTest, AMaskTooTallForRunsIsScannedDirectly)
{
    const int16_t doc = Open(4, 16000);
    Select(doc, 0, 0, 4, 16000, {255});
    EXPECT_EQ(SelBuildOutline(view_, 0), 0);
    EXPECT_FALSE(Outline().rowIndex);
    // The outline rectangle is the whole selection rectangle.
    EXPECT_EQ(Outline().outlineRect.right, 4);
    EXPECT_EQ(Outline().outlineRect.bottom, 16000);
    // A step still draws the top edge on the canvas (a black brush shows every drawn pixel).
    SelectionPort().outlineBrush = []() noexcept { return HBRUSH(GetStockObject(BLACK_BRUSH)); };
    HDC dc = GetDC(canvas_);
    PatBlt(dc, 0, 0, 200, 200, WHITENESS);
    ReleaseDC(canvas_, dc);
    ASSERT_EQ(SelDrawAnts(canvas_, 1), 1);
    dc = GetDC(canvas_);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(GetPixel(dc, x, 0), RGB(0, 0, 0)) << "top edge " << x;
    for (int x = 1; x < 3; ++x) EXPECT_EQ(GetPixel(dc, x, 5), RGB(255, 255, 255)) << "interior";
    EXPECT_EQ(GetPixel(dc, 0, 5), RGB(0, 0, 0)) << "left edge";
    ReleaseDC(canvas_, dc);
}

TEST_F(OutlineTest, EnlargedRunsDrawTheBorderOfTheirSquares)
{
    const int16_t doc = Open(20, 20);
    Select(doc, 2, 1, 1, 1, {255});
    {
        ViewScope v(view_);
        v->zoomMode = 1;
        v->zoomFactor = 4;
    }
    ASSERT_EQ(SelBuildOutline(view_, 0), 1);
    HDC dc = GetDC(canvas_);
    PatBlt(dc, 0, 0, 200, 200, WHITENESS);
    SelectObject(dc, GetStockObject(BLACK_BRUSH));
    ReleaseDC(canvas_, dc);
    // A black brush instead of the pattern: every drawn pixel shows.
    SelectionPort().outlineBrush = []() noexcept { return HBRUSH(GetStockObject(BLACK_BRUSH)); };
    ASSERT_EQ(SelDrawAnts(canvas_, 1), 1);
    dc = GetDC(canvas_);
    // The pixel (2, 1) covers client 8..11 x 4..7: its border is drawn, its inside and outside are not.
    for (int y = 3; y <= 8; ++y)
        for (int x = 7; x <= 12; ++x) {
            const bool border = x >= 8 && x <= 11 && y >= 4 && y <= 7 && (x == 8 || x == 11 || y == 4 || y == 7);
            EXPECT_EQ(GetPixel(dc, x, y) == RGB(0, 0, 0), border) << x << "," << y;
        }
    ReleaseDC(canvas_, dc);
}

TEST_F(OutlineTest, StepsDrawBandsOfTwelveRowsAndMoveThePattern)
{
    const int16_t doc = Open(20, 40);
    Select(doc, 0, 0, 5, 20, {255});
    ASSERT_EQ(SelBuildOutline(view_, 0), 1);
    {
        DocScope d(doc);
        d->outlineState = 1;
    }
    const WORD x0 = Outline().originX;
    SelAntsStep(canvas_);   // restart: band 0, the pattern moves
    EXPECT_EQ(Outline().bandOffset, 0);
    EXPECT_EQ(Outline().originX, (x0 + 1) % 8);
    SelAntsStep(canvas_);   // the second band of the same sweep
    EXPECT_EQ(Outline().bandOffset, 12);
    EXPECT_EQ(Outline().originX, (x0 + 1) % 8);
    SelAntsStep(canvas_);   // past the 20 visible rows: a new sweep
    EXPECT_EQ(Outline().bandOffset, 0);
    EXPECT_EQ(Outline().originX, (x0 + 2) % 8);
}

TEST_F(OutlineTest, RemovingASelectionFreesItsBuffersWhenUndoIsOff)
{
    const int16_t doc = Open(20, 20);
    UndoReset(UNDO_RESET_OFF);
    const int16_t buffers = BufferCount();
    Select(doc, 1, 1, 3, 3, {255});
    {
        DocScope d(doc);
        d->floating = MakeBuffer(8, 3, 3, {9});
        d->outlineState = 1;
    }
    SelBuildOutline(view_, 0);
    SelRemove(canvas_, TRUE);
    const DocRecord d = Record(doc);
    EXPECT_EQ(d.selectionKind, 0);
    EXPECT_EQ(d.mask, DOC_NONE);
    EXPECT_EQ(d.floating, DOC_NONE);
    EXPECT_EQ(d.outlineState, 0);
    EXPECT_EQ(BufferCount(), buffers);
}

TEST_F(OutlineTest, StoredRunsMatchTheRowByRowScanOnRandomMasks)
{
    // Widths on both sides of the 8- and 16-byte steps, and values about
    // the threshold, so that every run boundary falls everywhere in a word.
    const int16_t doc = Open(200, 200);
    uint32_t seed = 7;
    const auto next = [&]() {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    for (int16_t w : {1, 7, 8, 9, 15, 16, 17, 33, 70}) {
        SCOPED_TRACE(w);
        const int16_t h = 9;
        std::vector<BYTE> mask(size_t(w) * h);
        const BYTE values[] = {0, 126, 127, 255, 255, 255};
        for (BYTE& b : mask) b = values[next() % 6];
        Select(doc, 3, 2, w, h, mask);
        ASSERT_EQ(SelBuildOutline(view_, 0), 1);
        for (int16_t r = 0; r < h; ++r) {
            std::string want;
            const BYTE* row = mask.data() + size_t(r) * w;
            ScanMaskRow(r ? row - w : nullptr, row, r + 1 < h ? row + w : nullptr, w,
                        [&](BYTE flags, int16_t x, int16_t n) noexcept {
                            if (!flags) return;
                            want += (want.empty() ? "" : " ") + std::to_string(n == 1 ? flags | 0x80 : flags) + "@" +
                                    std::to_string(x) + "+" + std::to_string(n);
                        });
            OutlineRun runs[64];
            const int16_t n = OutlineRowRuns(r, runs, 64);
            std::string got;
            for (int16_t i = 0; i < n; ++i)
                got += (i ? " " : "") + std::to_string(runs[i].flags) + "@" + std::to_string(runs[i].x) + "+" +
                       std::to_string(runs[i].length);
            EXPECT_EQ(got, want) << "row " << r;
        }
    }
}
