// Tests of view records: window word 0, view information, image types,
// deleting views with their documents, the document-wide view operations
// and the swap-out of minimised documents.
#include <gtest/gtest.h>

#include <map>

#include "doc_fixture.h"
#include "kernel/winmsg.h"
#include "user/user.h"

using namespace fotrel;

namespace {

// Windows finds a class by name and instance together, so registration and CreateWindow must both
// use this value.
constexpr HINSTANCE VIEW_INSTANCE{WORD(0x0100)};
// Number of WM_PAINT messages by window handle. Looking up a window that was not painted gives 0,
// which the tests use to show that a canvas was left alone.
std::map<WORD, int> paints;

// ValidateRect empties the update region without drawing. Without it the window would stay invalid
// and WM_PAINT would keep coming, which would spoil both the counts and the update checks.
LRESULT ViewTestProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    if (message == WM_PAINT) {
        ++paints[WORD(hwnd)];
        ValidateRect(hwnd, nullptr);
        return 0;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

}  // namespace

// Builds a small window tree for the view functions: a popup frame, a child that plays the MDI
// client, document windows inside that, and one canvas in each document window. The tests change
// TestViewShell() to put the shell into other states, and look at update regions and paint counts
// for the effect.
class ViewTest : public DocTest {
protected:
    void SetUp() override
    {
        DocTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so this one has to
        // stop by itself.
        if (HasFatalFailure()) return;
        WNDCLASS wc{};
        wc.lpfnWndProc = ViewTestProc;
        wc.hInstance = VIEW_INSTANCE;
        // Two extra bytes give each window the word at offset 0 in which ViewCreate stores the
        // view index.
        wc.cbWndExtra = 2;
        wc.lpszClassName = "ViewTest";
        ASSERT_TRUE(RegisterClass(&wc));
        paints.clear();
        // The frame must be visible, since children of a hidden window collect no update region
        // and the invalidation tests would see nothing.
        frame_ = CreateWindow("ViewTest", "", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, HWND{}, HMENU{},
                              VIEW_INSTANCE, nullptr);
        client_ = Child(frame_, 0, 0, 400, 300);
        // Views of a document are counted among the windows under this one, so document windows
        // have to be its children; tool windows in the tests hang on the frame instead.
        TestViewShell().mdiClient = client_;
    }
    HWND Child(HWND parent, int16_t x, int16_t y, int16_t w, int16_t h)
    {
        return CreateWindow("ViewTest", "", WS_CHILD | WS_VISIBLE, x, y, w, h, parent, HMENU{}, VIEW_INSTANCE,
                            nullptr);
    }
    // A document window on doc with its canvas filling it.
    HWND DocWindow(int16_t doc, WORD zoomMode = 1, WORD factor = 1)
    {
        const HWND w = Child(client_, 0, 0, 100, 80);
        const HWND canvas = Child(w, 0, 0, 100, 80);
        // Has to come before the ViewScope, which reaches the record through the index that this
        // call puts in window word 0.
        EXPECT_GE(ViewCreate(w), 1);
        ViewScope v(w);
        v->document = doc;
        v->canvas = canvas;
        v->zoomMode = zoomMode;
        v->zoomFactor = factor;
        return w;
    }
    // The selector returns the handle as a signed 16-bit number. Going through WORD restores the
    // same bits, so a handle of 0x8000 or more is not sign-extended.
    static HWND Canvas(HWND w) { return HWND(WORD(ViewGetInfo(w, VI_CANVAS))); }
    // The FALSE passed to GetUpdateRect asks for no erasing, and the call does not validate
    // anything, so a check can be repeated without changing the state.
    static bool HasUpdate(HWND w, RECT* r = nullptr)
    {
        RECT tmp{};
        return GetUpdateRect(w, r ? r : &tmp, FALSE);
    }
    // Clears the canvases between steps, so that an update region found later comes from the call
    // under test.
    static void ValidateAll(std::initializer_list<HWND> windows)
    {
        for (HWND w : windows) ValidateRect(Canvas(w), nullptr);
    }

    HWND frame_{}, client_{};
};

TEST_F(ViewTest, CreateStoresTheIndexInWindowWordZero)
{
    const HWND w = Child(client_, 0, 0, 10, 10);
    EXPECT_EQ(ViewGetDoc(w), ERR_NOT_INITIALISED) << "word 0 names no view yet";
    EXPECT_EQ(ViewGetInfo(w, VI_DOCUMENT), ERR_INVALID_PARAMETER);
    const int16_t view = ViewCreate(w);
    ASSERT_GE(view, 1);
    EXPECT_EQ(int16_t(GetWindowWord(w, 0)), view);
    // Having a view without a document gives -1, which differs from the error for a window that
    // has no view.
    EXPECT_EQ(ViewGetDoc(w), -1);
    EXPECT_EQ(ViewGetInfo(w, VI_DOCUMENT), ERR_INVALID_PARAMETER) << "no document yet";
    EXPECT_EQ(ViewFree(w), 1);
    EXPECT_EQ(GetWindowWord(w, 0), 0);
    // Once the table is gone, creating a view and asking for a document fail with the same code as
    // a window without a view.
    ViewTableFree();
    EXPECT_EQ(ViewCreate(w), ERR_NOT_INITIALISED);
    EXPECT_EQ(ViewGetDoc(w), ERR_NOT_INITIALISED);
}

TEST_F(ViewTest, GetInfoSelectors)
{
    const int16_t doc = MakeDoc(IMAGE_INDEXED, 30, 20, {1}, IMAGE_INDEXED16);
    // A made-up handle that is just read back. It is taken out of the document at the end of the
    // test, so nothing later treats it as a real palette.
    const HPALETTE docPalette = HPALETTE(WORD(0x1234));
    {
        DocScope d(doc);
        d->palette = docPalette;
        d->selectionKind = 1;
    }
    const HWND w = DocWindow(doc, ZOOM_REDUCE, 3);
    {
        ViewScope v(w);
        v->rulers = 1;
        v->vScrollBar = 1;
    }
    ASSERT_EQ(ViewSetPalette(w, HPALETTE(WORD(0x2222))), 1);
    struct Row {
        int16_t selector, value;
    } const rows[] = {
        {VI_WIDTH, 30},  {VI_HEIGHT, 20},    {VI_DOCUMENT, doc},  {VI_IMAGE, DocGetInfo(doc, DI_IMAGE)},
        {VI_IMAGE_TYPE, 3}, {VI_VIEW_PALETTE, 0x2222}, {VI_CANVAS, int16_t(WORD(Canvas(w)))},
        {VI_ZOOM_MODE, 2}, {VI_ZOOM_FACTOR, 3}, {VI_SELECTION_KIND, 1}, {VI_RULERS, 1}, {VI_HSCROLL, 0},
        {VI_VSCROLL, 1}, {VI_TOOL_VIEW, 0},  {VI_DOC_PALETTE, 0x1234}, {11, ERR_INVALID_PARAMETER},
        {18, ERR_INVALID_PARAMETER},
    };
    for (const Row& r : rows) EXPECT_EQ(ViewGetInfo(w, r.selector), r.value) << "selector " << r.selector;
    // Unit 1 reads as 0 and unit 2 as 1; the other values tried, 0 and 5, both read as 2.
    for (auto [unit, value] : {std::pair<WORD, int16_t>{1, 0}, {2, 1}, {0, 2}, {5, 2}}) {
        TestViewShell().unit = unit;
        EXPECT_EQ(ViewGetInfo(w, VI_RULER_UNIT), value) << "unit " << unit;
    }
    EXPECT_EQ(ViewSetPalette(HWND(WORD(0x7FF0)), HPALETTE{}), 0);
    DocScope(doc)->palette = HPALETTE{};
}

TEST_F(ViewTest, BuffersAndImageTypes)
{
    const int16_t doc = MakeDoc(IMAGE_GRAY, 4, 4, {});
    const HWND w = DocWindow(doc);
    {
        DocScope d(doc);
        // Made-up buffer numbers, good enough because they are just read back. They are set to -1
        // below so that they are not taken for real buffers later.
        d->mask = 7;
        d->floating = 9;
    }
    int16_t document = 0, image = 0, floating = 0, mask = 0;
    EXPECT_EQ(ViewGetBuffers(w, &document, &image, &floating, &mask), 1);
    EXPECT_EQ(document, doc);
    EXPECT_EQ(image, DocGetInfo(doc, DI_IMAGE));
    EXPECT_EQ(floating, 9);
    EXPECT_EQ(mask, 7);
    // Each output pointer may be null, so a caller can ask for just the values it needs.
    EXPECT_EQ(ViewGetBuffers(w, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(ViewGetBuffers(Child(client_, 0, 0, 1, 1), &document, nullptr, nullptr, nullptr),
              ERR_INVALID_PARAMETER);
    {
        DocScope d(doc);
        d->mask = d->floating = -1;
    }

    // The subtype counts when the raw type is 3: 3 with 5 becomes 5, while 2 with 5 stays 2. A
    // subtype of 0 leaves type 3 as it is, and type 6 has no name string, shown by 0.
    struct Row {
        WORD raw, subtype;
        int16_t effective;
        WORD nameString;
    } const rows[] = {{1, 1, 1, 14}, {2, 2, 2, 11}, {3, 0, 3, 13}, {3, 3, 3, 13}, {3, 4, 4, 10},
                      {3, 5, 5, 12}, {3, 6, 6, 0},  {3, 7, 7, 36}, {2, 5, 2, 11}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.raw << "/" << r.subtype);
        {
            DocScope d(doc);
            d->imageType = r.raw;
            d->subtype = r.subtype;
        }
        EXPECT_EQ(ViewImageType(w), r.effective);
        EXPECT_EQ(ImageTypeNameString(r.effective), r.nameString);
    }
    EXPECT_EQ(ViewImageType(HWND{}), 0);
}

TEST_F(ViewTest, DeletingTheLastViewFreesTheDocumentAndResetsUndo)
{
    const int16_t doc = MakeDoc(IMAGE_GRAY, 4, 4, {});
    const int16_t other = MakeDoc(IMAGE_GRAY, 4, 4, {});
    const HWND a = DocWindow(doc), b = DocWindow(doc), c = DocWindow(other);
    EXPECT_EQ(DocCountViews(a, nullptr), 2);
    HWND list[4] = {};
    EXPECT_EQ(DocCountViews(c, list), 1);
    EXPECT_EQ(list[0], c);

    UndoRecord& u = Undo();
    // Ties the undo data to the document about to go, so the test can tell that it survives the
    // first view and is discarded with the last.
    u.document = doc;
    u.state = UNDO_AVAILABLE;
    u.kind = UNDO_KIND_BUFFER;
    u.saved = MakeBuffer(8, 4, 4, {});

    // The view goes before its window, because the index that leads to the record is stored in the
    // window.
    EXPECT_EQ(ViewDelete(a), 1);
    DestroyWindow(a);
    EXPECT_EQ(DocGetInfo(doc, DI_IMAGE_TYPE), IMAGE_GRAY) << "the second view keeps the document";
    EXPECT_EQ(u.state, UNDO_AVAILABLE);

    EXPECT_EQ(ViewDelete(b), 1);
    EXPECT_EQ(DocGetInfo(doc, DI_IMAGE_TYPE), ERR_INVALID_PARAMETER);
    EXPECT_EQ(u.state, UNDO_NOTHING);
    EXPECT_EQ(u.document, 0);
    EXPECT_EQ(DocList(nullptr), 1);
    // Three buffers existed: two images and the saved one. Freeing the document takes its image
    // and the saved buffer, which leaves the other document's image.
    EXPECT_EQ(BufferCount(), 1) << "the saved buffer and the image are gone";

    // A tool-window view freed with ViewFree never takes its document.
    const HWND tool = Child(frame_, 0, 0, 10, 10);
    ViewCreate(tool);
    ViewScope(tool)->document = other;
    EXPECT_EQ(ViewFree(tool), 1);
    EXPECT_EQ(DocGetInfo(other, DI_IMAGE_TYPE), IMAGE_GRAY);

    // Without an MDI client every document has one view.
    TestViewShell().mdiClient = HWND{};
    EXPECT_EQ(DocCountViews(c, nullptr), 1);
    EXPECT_EQ(DocCountViews(Child(frame_, 0, 0, 1, 1), nullptr), ERR_NOT_INITIALISED);
}

TEST_F(ViewTest, InvalidateEveryViewOfTheDocument)
{
    const int16_t doc = MakeDoc(IMAGE_GRAY, 50, 40, {});
    const int16_t other = MakeDoc(IMAGE_GRAY, 50, 40, {});
    // The second view shows the document at factor 2, so one image rectangle has to be converted
    // separately for each view.
    const HWND a = DocWindow(doc), b = DocWindow(doc, 1, 2), c = DocWindow(other);
    ValidateAll({a, b, c});

    // Without include self the window passed in just names the document: the result counts the
    // other view, and its own canvas stays valid.
    EXPECT_EQ(DocInvalidateViews(a, FALSE, FALSE, nullptr, FALSE), 1);
    EXPECT_FALSE(HasUpdate(Canvas(a)));
    EXPECT_TRUE(HasUpdate(Canvas(b)));
    EXPECT_FALSE(HasUpdate(Canvas(c)));
    ValidateAll({a, b, c});

    // An empty rectangle is the whole canvas; with include self both views.
    const RECT empty{0, 0, 0, 0};
    EXPECT_EQ(DocInvalidateViews(a, TRUE, FALSE, &empty, FALSE), 2);
    RECT r{};
    ASSERT_TRUE(HasUpdate(Canvas(a), &r));
    EXPECT_EQ(r.right, 100);
    EXPECT_EQ(r.bottom, 80);
    ValidateAll({a, b, c});

    // A rectangle at 2x zoom: widened by one, doubled, widened again.
    const RECT image{10, 5, 20, 8};
    EXPECT_EQ(DocInvalidateViews(a, FALSE, FALSE, &image, FALSE), 1);
    ASSERT_TRUE(HasUpdate(Canvas(b), &r));
    // Left and top are simply doubled, 10 to 20 and 5 to 10. The widening shows on the far edges:
    // (20 + 1) * 2 + 1 = 43 and (8 + 1) * 2 + 1 = 19.
    EXPECT_EQ(r.left, 20);
    EXPECT_EQ(r.top, 10);
    EXPECT_EQ(r.right, 43);
    EXPECT_EQ(r.bottom, 19);
    ValidateAll({a, b, c});

    // Outside the visible client area: nothing invalidated, still counted.
    const RECT outside{120, 90, 130, 95};   // beyond both canvases
    // At factor 1 the rectangle starts at 120, 90, past the 100 by 80 canvas, and at factor 2 it
    // lies further out still. The result counts the views visited, not the canvases invalidated.
    EXPECT_EQ(DocInvalidateViews(a, TRUE, FALSE, &outside, FALSE), 2);
    EXPECT_FALSE(HasUpdate(Canvas(a)));
    EXPECT_FALSE(HasUpdate(Canvas(b)));

    // Update now paints at once.
    paints.clear();
    EXPECT_EQ(DocInvalidateViews(a, TRUE, FALSE, nullptr, TRUE), 2);
    EXPECT_EQ(paints[WORD(Canvas(a))], 1);
    EXPECT_EQ(paints[WORD(Canvas(b))], 1);
    EXPECT_EQ(paints[WORD(Canvas(c))], 0);

    // The window being destroyed is skipped.
    TestViewShell().destroying = b;
    // The same call returned 2 before, so the 1 shows that b was left out.
    EXPECT_EQ(DocInvalidateViews(a, TRUE, FALSE, nullptr, FALSE), 1);
    TestViewShell().destroying = HWND{};
}

TEST_F(ViewTest, ToolViewsAndFullScreenTouchOneCanvas)
{
    const int16_t doc = MakeDoc(IMAGE_GRAY, 50, 40, {});
    const HWND a = DocWindow(doc), b = DocWindow(doc);
    ValidateAll({a, b});
    ViewScope(a)->toolWindowView = 1;
    // For a tool-window view the call invalidates the window's own canvas even without include
    // self, and leaves the document's other view alone.
    EXPECT_EQ(DocInvalidateViews(a, FALSE, FALSE, nullptr, FALSE), 1);
    EXPECT_TRUE(HasUpdate(Canvas(a)));
    EXPECT_FALSE(HasUpdate(Canvas(b)));
    ViewScope(a)->toolWindowView = 0;
    ValidateAll({a, b});

    const HWND full = Child(frame_, 0, 0, 50, 50);
    ValidateRect(full, nullptr);
    TestViewShell().fullScreenCanvas = full;
    // While a full-screen canvas is set it takes the place of the document's own canvases, so two
    // views still give a count of 1.
    EXPECT_EQ(DocInvalidateViews(a, TRUE, FALSE, nullptr, FALSE), 1);
    EXPECT_TRUE(HasUpdate(full));
    EXPECT_FALSE(HasUpdate(Canvas(b)));
    paints.clear();
    TestViewShell().bandedPaint = true;
    EXPECT_EQ(DocUpdateViews(a), 1);
    // The paint comes from the region invalidated above, which HasUpdate left pending.
    EXPECT_EQ(paints[WORD(full)], 1);
    EXPECT_TRUE(TestViewShell().bandedPaint) << "the banded paint comes back";
    TestViewShell().fullScreenCanvas = HWND{};

    // Both canvases need an update region here, because an update sends WM_PAINT just to windows
    // that have something to paint.
    InvalidateRect(Canvas(a), nullptr, FALSE);
    InvalidateRect(Canvas(b), nullptr, FALSE);
    paints.clear();
    EXPECT_EQ(DocUpdateViews(a), 2);
    EXPECT_EQ(paints[WORD(Canvas(a))], 1);
    EXPECT_EQ(paints[WORD(Canvas(b))], 1);
}

TEST_F(ViewTest, ResizeRefitsCanvasesAndScrolls)
{
    const int16_t doc = MakeDoc(IMAGE_GRAY, 50, 40, {});
    const HWND a = DocWindow(doc);
    ViewScope(a)->scrollX = 30;
    // Moves the document window alone; its canvas keeps the old 100 by 80 size until
    // DocResizeViews fits it to the new client area.
    MoveWindow(a, 0, 0, 150, 120, FALSE);
    EXPECT_EQ(DocResizeViews(a), 1);
    RECT r{};
    GetClientRect(Canvas(a), &r);
    RECT client{};
    GetClientRect(a, &client);
    EXPECT_EQ(r.right, client.right);
    EXPECT_EQ(r.bottom, client.bottom);
    // The 50 by 40 image fits in the enlarged window at factor 1, so there is nothing left to
    // scroll and the old offset of 30 has to go.
    EXPECT_EQ(ViewScope(a)->scrollX, 0);
}

TEST_F(ViewTest, ClipRectToClient)
{
    const HWND w = Child(client_, 0, 0, 100, 80);
    // The far corner is cut from 500, 500 to the client size of 100, 80.
    int16_t rect[4] = {10, 10, 500, 500};
    EXPECT_EQ(ViewClipRectToClient(w, rect, 4), 1);
    EXPECT_EQ(rect[2], 100);
    EXPECT_EQ(rect[3], 80);
    // A rectangle of zeros counts as empty and returns 0.
    int16_t zero[4] = {};
    EXPECT_EQ(ViewClipRectToClient(w, zero, 4), 0);
    // With a count of 2 the array is a single point. One zero coordinate does not make it empty,
    // so 0, 5 is still accepted.
    int16_t two[2] = {0, 5};
    EXPECT_EQ(ViewClipRectToClient(w, two, 2), 1);
    // 0 is SW_HIDE: a hidden window has no visible area to clip to, so the call returns 0, as it
    // does for a null window.
    ShowWindow(w, 0);
    EXPECT_EQ(ViewClipRectToClient(w, rect, 4), 0);
    EXPECT_EQ(ViewClipRectToClient(HWND{}, rect, 4), 0);
}

// Runs the same fixture with a memory budget of 1,572,864 bytes, so that minimising a document
// finds memory short and swaps it out.
class ViewLowMemoryTest : public ViewTest {
protected:
    void Configure(DesktopConfig& config) override { config.memoryBudget = 1536u * 1024; }
};

TEST_F(ViewTest, MinimisingWithPlentyOfMemoryKeepsBuffersInMemory)
{
    const int16_t doc = MakeDoc(IMAGE_GRAY, 100, 1000, {1});
    const HWND a = DocWindow(doc);
    // A second document window is needed, because a lone one is not swapped out anyway and the 0
    // would then say nothing about memory.
    DocWindow(MakeDoc(IMAGE_GRAY, 4, 4, {}));
    EXPECT_EQ(DocSwapOutIconic(a), 0);
    EXPECT_EQ(BufGetInfo(DocGetInfo(doc, DI_IMAGE), BI_STORAGE), STORAGE_MEMORY);
}

TEST_F(ViewLowMemoryTest, MinimisingSwapsOutAndKeepsTheIndices)
{
    std::vector<BYTE> pixels(100);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = BYTE(i * 3);
    const int16_t doc = MakeDoc(IMAGE_GRAY, 100, 1000, pixels);
    const int16_t image = DocGetInfo(doc, DI_IMAGE);
    // Taken while the image is still in memory, to compare with what is read back from swap.
    const std::vector<BYTE> before = ReadBuffer(image);
    const HWND a = DocWindow(doc);

    // The only document window, a busy helper, or a second view: nothing happens.
    EXPECT_EQ(DocSwapOutIconic(a), 0);
    const HWND other = DocWindow(MakeDoc(IMAGE_GRAY, 4, 4, {}));
    TestViewShell().helperBusy = true;
    EXPECT_EQ(DocSwapOutIconic(a), 0);
    TestViewShell().helperBusy = false;
    const HWND second = DocWindow(doc);
    EXPECT_EQ(DocSwapOutIconic(a), 0);
    // Leaves the document with one view again, so the next call is not refused for the reason just
    // tested.
    ViewFree(second);
    DestroyWindow(second);

    const int16_t buffers = BufferCount();
    EXPECT_EQ(DocSwapOutIconic(a), 1);
    // The document keeps the same buffer index while the storage behind it changes, so holders of
    // the index need no update.
    EXPECT_EQ(DocGetInfo(doc, DI_IMAGE), image);
    EXPECT_EQ(BufGetInfo(image, BI_STORAGE), STORAGE_SWAP);
    EXPECT_EQ(ReadBuffer(image), before);
    EXPECT_EQ(BufferCount(), buffers) << "the memory copy is freed";

    // A buffer a helper holds rows of stays where it is.
    const int16_t otherImage = DocGetInfo(ViewGetDoc(other), DI_IMAGE);
    (void)otherImage;
    const int16_t shared = MakeDoc(IMAGE_GRAY, 100, 1000, pixels);
    const HWND s = DocWindow(shared);
    BufSetShareMark(DocGetInfo(shared, DI_IMAGE), SHARE_MARK);
    // The result is still 1 although the marked buffer stays in memory, so it does not prove that
    // a buffer was moved.
    EXPECT_EQ(DocSwapOutIconic(s), 1);
    EXPECT_EQ(BufGetInfo(DocGetInfo(shared, DI_IMAGE), BI_STORAGE), STORAGE_MEMORY);
}

TEST_F(ViewTest, DroppingTheActiveSelectionStopsItsOutlineTimer)
{
    const int16_t doc = MakeDoc(IMAGE_GRAY, 8, 8, {});
    const int16_t other = MakeDoc(IMAGE_GRAY, 8, 8, {});
    const HWND a = DocWindow(doc), b = DocWindow(other);
    for (int16_t d : {doc, other}) {
        DocScope rec(d);
        rec->selectionKind = 1;
        rec->outlineState = 2;
        rec->mask = MakeBuffer(8, 2, 2, {255});
    }
    // Both canvases get the same timer, so the active view is the one difference between the two
    // documents.
    ASSERT_TRUE(SetTimer(Canvas(a), 2, 100, nullptr));
    ASSERT_TRUE(SetTimer(Canvas(b), 2, 100, nullptr));
    TestViewShell().activeView = a;
    EXPECT_EQ(DocDropSelection(doc), 1);
    EXPECT_EQ(DocGetInfo(doc, DI_OUTLINE_STATE), 0);
    // KillTimer returns FALSE when there is no such timer, which makes it a test for whether one
    // was running.
    EXPECT_FALSE(KillTimer(Canvas(a), 2)) << "the outline timer is already stopped";
    // Another document's outline is left to its own window.
    EXPECT_EQ(DocDropSelection(other), 1);
    // The state stays at 2 and the timer keeps running, because this document is not the one in
    // the active view. The KillTimer below checks that and also removes the timer.
    EXPECT_EQ(DocGetInfo(other, DI_OUTLINE_STATE), 2);
    EXPECT_TRUE(KillTimer(Canvas(b), 2));
}
