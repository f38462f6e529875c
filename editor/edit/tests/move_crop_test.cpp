// Moves of a selection's pixels and border through the move tool, with and
// without PreserveImage and with their undo; Crop of rectangles and shapes
// with the undo of the image, the selection, the zoom and the scroll.
#include <gtest/gtest.h>

#include "editor/edit/tests/edit_fixture.h"
#include "editor/settings/settings.h"
#include "editor/tools/tools.h"
#include "kernel/memory.h"

using namespace fotrel;

namespace {

const std::vector<BYTE> PIXELS = {10, 11, 12, 13, 20, 21, 22, 23, 30, 31, 32, 33};  // 4 x 3 gray

class MoveCropTest : public EditTest {
protected:
    void SetUp() override
    {
        EditTest::SetUp();
        if (HasFatalFailure()) return;
        PaintColors().background = RGB(255, 255, 255);
        Settings().preferences.preserveImage = 0;
    }
    // A 2 x 2 selection at (1, 0) whose mask leaves out its bottom-left pixel.
    static void SelectCorner(HWND view, int16_t doc, WORD kind = SELKIND_OTHER)
    {
        Select(doc, 1, 0, 2, 2,
               kind == SELKIND_RECTANGLE ? std::vector<BYTE>{255} : std::vector<BYTE>{255, 255, 0, 255});
        DocScope(doc)->selectionKind = kind;
        SelBuildOutline(view, 0);
    }
    // A drag with the move tool from one image point to another.
    static void Drag(WPARAM keys, POINT from, POINT to)
    {
        const auto at = [](POINT p) { return DWORD(MAKELONG(WORD(p.x), WORD(p.y))); };
        ToolMoveProc(HWND{}, WM_LBUTTONDOWN, keys | MK_LBUTTON, 0, at(from));
        ToolMoveProc(HWND{}, WM_MOUSEMOVE, keys | MK_LBUTTON, 0, at(to));
        ToolMoveProc(HWND{}, WM_LBUTTONUP, keys, 0, at(to));
    }
};

}  // namespace

TEST_F(MoveCropTest, APixelMoveLeavesTheBackgroundUnlessPreserveImage)
{
    struct Case {
        WORD preserve;
        std::vector<BYTE> image;
    };
    const Case cases[] = {
        {0,
         {10, 255, 255, 13, 20, 21, 255, 23, 30, 31, 32,
          33}},  // the hole takes the background through the mask
        {1, PIXELS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preserve);
        Settings().preferences.preserveImage = c.preserve;
        const HWND view = Open(IMAGE_GRAY, 4, 3, PIXELS);
        const int16_t doc = DocOf(view);
        SelectCorner(view, doc);
        Drag(MK_SHIFT, {1, 0}, {2, 1});
        EXPECT_FALSE(MoveActive());
        const DocRecord d = Record(doc);
        EXPECT_EQ(d.selX, 2);
        EXPECT_EQ(d.selY, 1);
        EXPECT_EQ(d.floatingDetached, 1);
        EXPECT_EQ(Floating(doc), (std::vector<BYTE>{11, 12, 21, 22}));
        EXPECT_EQ(Image(doc), c.image);
        EXPECT_EQ(Outline().selRect.left, 2);
        EXPECT_EQ(Outline().selRect.top, 1);
        EXPECT_EQ(Undo().label, UNDO_LABEL_STRING + 70);  // "Move Image"

        Command(CMD_UNDO);
        EXPECT_EQ(Record(doc).selX, 1);
        EXPECT_EQ(Record(doc).selY, 0);
        EXPECT_EQ(Image(doc), PIXELS);
        Command(CMD_UNDO);  // redo
        EXPECT_EQ(Record(doc).selX, 2);
        EXPECT_EQ(Image(doc), c.image);
    }
}

TEST_F(MoveCropTest, ABorderMoveMovesOnlyTheMaskAndMergesFloatingPixelsFirst)
{
    const HWND view = Open(IMAGE_GRAY, 4, 3, PIXELS);
    const int16_t doc = DocOf(view);
    SelectCorner(view, doc);
    {
        DocScope d(doc);
        d->floating = MakeBuffer(8, 2, 2, {1, 2, 3, 4});
    }
    Drag(0, {1, 0}, {1, 1});
    const DocRecord d = Record(doc);
    EXPECT_EQ(d.selY, 1);
    EXPECT_LE(d.floating, 0);
    // The floating pixels went into the image through the mask; nothing else changed.
    EXPECT_EQ(Image(doc), (std::vector<BYTE>{10, 1, 2, 13, 20, 21, 4, 23, 30, 31, 32, 33}));
    EXPECT_EQ(Undo().label, UNDO_LABEL_STRING + 69);  // "Move Selection Border"
}

TEST_F(MoveCropTest, PressesOutsideTheSelectionDoNothingAndDragsStopShortOfTheLimit)
{
    const HWND view = Open(IMAGE_GRAY, 4, 3, PIXELS);
    const int16_t doc = DocOf(view);
    SelectCorner(view, doc);
    Drag(MK_SHIFT, {0, 2}, {3, 2});  // (0, 2) is not selected
    EXPECT_EQ(Record(doc).selX, 1);
    EXPECT_EQ(Record(doc).floating, DOC_NONE);
    EXPECT_EQ(Undo().state, UNDO_NOTHING);

    // A selection near the limit cannot be dragged so that its right edge passes it.
    DocScope(doc)->selX = int16_t(MOVE_LIMIT - 4);
    DocScope(doc)->selWidth = 2;
    Outline().selRect = RECT{int16_t(MOVE_LIMIT - 4), 0, int16_t(MOVE_LIMIT - 3), 1};
    MoveBegin(0, MAKELONG(0, 0), HWND{});
    ASSERT_TRUE(MoveActive());
    ToolMoveProc(HWND{}, WM_MOUSEMOVE, MK_LBUTTON, 0, MAKELONG(3, 0));
    ToolMoveProc(HWND{}, WM_LBUTTONUP, 0, 0, MAKELONG(3, 0));
    EXPECT_FALSE(MoveActive());
    EXPECT_EQ(Record(doc).selX + Record(doc).selWidth, MOVE_LIMIT);
}

TEST_F(MoveCropTest, CropOfARectangleUndoesToTheImageSelectionZoomAndScroll)
{
    // A 40 x 30 image seen at 16 times: larger than its window, so that it scrolls.
    std::vector<BYTE> pixels(40 * 30);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = BYTE(i * 7);
    const HWND view = Open(IMAGE_GRAY, 40, 30, pixels);
    const int16_t doc = DocOf(view);
    Select(doc, 1, 0, 2, 2, {255});
    DocScope(doc)->selectionKind = SELKIND_RECTANGLE;
    SelBuildOutline(view, 0);
    {
        ViewScope v(view);
        v->zoomMode = 1;
        v->zoomFactor = 16;
        v->zoomInLimit = v->zoomOutLimit = 16;
    }
    const int16_t scrollX = 64, scrollY = 48;
    {
        ViewScope v(view);
        v->scrollX = scrollX;
        v->scrollY = scrollY;
    }
    const int16_t oldImage = Record(doc).image;
    Command(CMD_EDIT_CROP);
    DocRecord d = Record(doc);
    EXPECT_EQ(BufGetInfo(d.image, BI_WIDTH), 2);
    EXPECT_EQ(BufGetInfo(d.image, BI_HEIGHT), 2);
    EXPECT_EQ(Image(doc), (std::vector<BYTE>{pixels[1], pixels[2], pixels[41], pixels[42]}));
    EXPECT_EQ(d.selectionKind, 0);
    EXPECT_EQ(d.mask, DOC_NONE);
    EXPECT_EQ(d.floating, DOC_NONE);
    EXPECT_EQ(Undo().label, UNDO_LABEL_STRING + 56);  // "Crop"
    {
        // The scroll positions lay beyond the new size: reset.
        ViewScope v(view);
        EXPECT_EQ(v->scrollX, 0);
        EXPECT_EQ(v->scrollY, 0);
    }

    Command(CMD_UNDO);
    d = Record(doc);
    EXPECT_EQ(d.image, oldImage);
    EXPECT_EQ(Image(doc), pixels);
    EXPECT_EQ(d.selectionKind, SELKIND_RECTANGLE);
    EXPECT_EQ(d.selX, 1);
    EXPECT_EQ(d.selWidth, 2);
    {
        ViewScope v(view);
        EXPECT_EQ(v->zoomFactor, 16);
        EXPECT_EQ(v->scrollX, scrollX);
        EXPECT_EQ(v->scrollY, scrollY);
    }
    Command(CMD_UNDO);  // redo
    EXPECT_EQ(BufGetInfo(Record(doc).image, BI_WIDTH), 2);
    EXPECT_EQ(Record(doc).selectionKind, 0);
}

TEST_F(MoveCropTest, CropOfAShapeKeepsOnlyTheSelectedPixelsOnTheBackground)
{
    for (const WORD undo : {WORD(1), WORD(0)}) {
        SCOPED_TRACE(undo);
        if (!undo) UndoReset(UNDO_RESET_OFF);
        const HWND view = Open(IMAGE_GRAY, 4, 3, PIXELS);
        const int16_t doc = DocOf(view);
        SelectCorner(view, doc);
        const int16_t before = BufferCount();
        Command(CMD_EDIT_CROP);
        EXPECT_EQ(Image(doc), (std::vector<BYTE>{11, 12, 255, 22}));
        if (!undo) {
            EXPECT_LT(BufferCount(), before) << "the old image and mask are freed";
        }
        if (undo) {
            // Undo puts back the image as it was under the floating copy.
            Command(CMD_UNDO);
            EXPECT_EQ(Image(doc), PIXELS);
            EXPECT_EQ(MaskOf(doc), (std::vector<BYTE>{255, 255, 0, 255}));
        }
    }
}

// A failed allocation anywhere in a shape's crop either crops or leaves the
// document on its own image with its selection where it was.
TEST_F(MoveCropTest, AFailedShapeCropPutsTheImageAndTheSelectionBack)
{
    UndoReset(UNDO_RESET_OFF);
    bool failed = false, cropped = false;
    for (DWORD n = 1; n <= 60; ++n) {
        SCOPED_TRACE(n);
        const HWND view = Open(IMAGE_GRAY, 4, 3, PIXELS);
        const int16_t doc = DocOf(view);
        SelectCorner(view, doc);
        const int16_t image = Record(doc).image;
        MemoryFailNthAllocation(n);
        Command(CMD_EDIT_CROP);
        MemoryClearFaults();
        const DocRecord d = Record(doc);
        if (d.selectionKind == 0) {
            cropped = true;
            EXPECT_EQ(Image(doc), (std::vector<BYTE>{11, 12, 255, 22}));
            continue;
        }
        failed = true;
        EXPECT_EQ(d.image, image);
        EXPECT_EQ(Image(doc), PIXELS);
        EXPECT_EQ(d.selX, 1);
        EXPECT_EQ(d.selY, 0);
    }
    EXPECT_TRUE(failed);
    EXPECT_TRUE(cropped);
}
