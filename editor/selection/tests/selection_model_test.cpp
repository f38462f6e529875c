// Tests of image points to client points and of the hit test against the
// selection mask.
#include <gtest/gtest.h>

#include <vector>

#include "editor/document/tests/doc_fixture.h"
#include "editor/selection/selection.h"
#include "windows.h"

using namespace fotrel;

namespace {

// Checks two view functions against a real window: image points turned into client points, and the
// hit test on a selection mask. The fixture makes a popup window with scroll bars and creates a
// view for it before each test. The tests then set zoom and document through ViewScope and
// scrolling through the window's own scroll bars, so the functions read their input from both
// places. Each scope closes before the call under test.
LRESULT PlainProc(HWND w, UINT m, WPARAM wp, LPARAM lp) noexcept
{
    return DefWindowProc(w, m, wp, lp);
}

class SelectionTest : public DocTest {
protected:
    void SetUp() override
    {
        DocTest::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so the derived one
        // has to stop by itself.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(RegisterTestClass(INSTANCE, PlainProc, "SelTestView", 4));
        view_ = CreateWindow("SelTestView", "", WS_POPUP | WS_VISIBLE | WS_HSCROLL | WS_VSCROLL, 0, 0, 200,
                             200, HWND{}, HMENU{}, INSTANCE, nullptr);
        ASSERT_TRUE(view_);
        ASSERT_GT(ViewCreate(view_), 0);
        // SetScrollPos keeps a position within the range, so the range has to cover the scroll
        // values of the cases.
        SetScrollRange(view_, SB_HORZ, 0, 1000, FALSE);
        SetScrollRange(view_, SB_VERT, 0, 1000, FALSE);
    }
    void TearDown() override
    {
        ViewDelete(view_);
        DestroyWindow(view_);
        DocTest::TearDown();
    }
    void Zoom(WORD mode, WORD factor)
    {
        ViewScope v(view_);
        v->zoomMode = mode;
        v->zoomFactor = factor;
    }
    static constexpr HINSTANCE INSTANCE{WORD(0x0310)};
    HWND view_{};
};

// The client value is the zoomed image value less the scroll: mode 1 multiplies by the factor and
// mode 2 divides, rounding toward zero. So 5 at factor 3, scrolled by 9, gives 15 - 9 = 6, and -10
// at factor 4 gives -2.
struct ClientCase {
    WORD mode, factor;
    int16_t scroll, image, client;
};

constexpr ClientCase CLIENT_CASES[] = {
    {0, 1, 0, 25, 25},        {0, 1, 10, 25, 15}, {1, 3, 0, 5, 15},       {1, 3, 9, 5, 6},
    {2, 4, 0, 10, 2},         {2, 4, 0, -10, -2}, {1, 8, 0, 5000, 32000},  // 40000 is capped ...
    {1, 8, 0, -5000, -32768},  // ... with no cap below but 16 bits
    {0, 0, 0, 7, 7},           // a factor of 0 counts as 1
};

}  // namespace

TEST_F(SelectionTest, ImagePointsBecomeClientPointsByZoomAndScroll)
{
    for (const ClientCase& c : CLIENT_CASES) {
        SCOPED_TRACE(testing::Message()
                     << "mode " << c.mode << " factor " << c.factor << " image " << c.image);
        Zoom(c.mode, c.factor);
        SetScrollPos(view_, SB_HORZ, c.scroll, FALSE);
        SetScrollPos(view_, SB_VERT, 0, FALSE);
        POINT p[2] = {{c.image, 0}, {0, c.image}};
        ASSERT_EQ(ViewImageToClient(view_, p, 2), 1);
        EXPECT_EQ(p[0].x, c.client);
        EXPECT_EQ(p[1].y, c.client + c.scroll);  // no vertical scroll
    }
    // Without a window the call reports 0 and leaves the point as it was.
    POINT p{4, 4};
    EXPECT_EQ(ViewImageToClient(HWND{}, &p, 1), 0);
    EXPECT_EQ(p.x, 4);
}

TEST_F(SelectionTest, HitsAreInsideTheRectangleWhereTheMaskSelects)
{
    const int16_t doc = MakeDoc(IMAGE_GRAY, 20, 20, std::vector<BYTE>{0});
    // A 4 x 3 mask: 127 (the least that is selected) on its left half, 126 on the right.
    const int16_t mask = MakeBuffer(8, 4, 3, std::vector<BYTE>{255, 127, 126, 0});
    {
        DocScope d(doc);
        d->mask = mask;
        d->selX = 5, d->selY = 6, d->selWidth = 4, d->selHeight = 3;
        d->selectionKind = 5;
    }
    {
        ViewScope v(view_);
        v->document = doc;
    }
    struct Hit {
        int16_t x, y;
        int16_t inside;
    };
    // Points are taken relative to (5, 6): (6, 8) is column 1 of the last mask row, 127, a hit,
    // while (7, 6) is column 2, 126, a miss. (4, 6), (5, 5) and (5, 9) lie just past the left, top
    // and bottom edges.
    const Hit hits[] = {{5, 6, 1}, {6, 8, 1}, {7, 6, 0}, {4, 6, 0}, {5, 9, 0}, {5, 5, 0}, {-1, -1, 0}};
    for (const Hit& h : hits) {
        SCOPED_TRACE(testing::Message() << h.x << ", " << h.y);
        EXPECT_EQ(SelHitTest(view_, MAKELONG(WORD(h.x), WORD(h.y))), h.inside);
    }
    {
        DocScope d(doc);
        d->selectionKind = 0;  // no selection: no hit
    }
    EXPECT_EQ(SelHitTest(view_, MAKELONG(5, 6)), 0);
    {
        ViewScope v(view_);
        v->document = DOC_NONE;
    }
}
