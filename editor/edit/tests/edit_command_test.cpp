// The Edit menu's commands through the frame: flips of an image and of a
// selection with their undo, Duplicate, Discard Floating, the lift of the
// commands without an owner, and the rotations' size test.
#include <gtest/gtest.h>

#include "editor/edit/tests/edit_fixture.h"
#include "editor/settings/settings.h"
#include "editor/tools/tools.h"

using namespace fotrel;

namespace {

const std::vector<BYTE> PIXELS = {10, 11, 12, 13, 20, 21, 22, 23, 30, 31, 32, 33};   // 4 x 3 gray

// The tests drive commands through the frame and then compare whole buffers byte for byte, so each
// expected list gives every pixel, row by row.
class EditCommandTest : public EditTest {
protected:
    void SetUp() override
    {
        EditTest::SetUp();
        if (HasFatalFailure()) return;
        // White reads as 255 in a gray image, a value absent from PIXELS, so a vacated pixel
        // cannot be mistaken for an old one.
        PaintColors().background = RGB(255, 255, 255);
        // With 0 a lift leaves the background colour in the image; with 1 the image would keep its
        // pixels and the expected holes would not appear.
        Settings().preferences.preserveImage = 0;
    }
};

struct FlipCase {
    WORD id;
    std::vector<BYTE> flipped;
};

}  // namespace

TEST_F(EditCommandTest, FlipsOfTheWholeImageUndoAndRedo)
{
    const FlipCase cases[] = {
        {CMD_EDIT_FLIP_H, {13, 12, 11, 10, 23, 22, 21, 20, 33, 32, 31, 30}},
        {CMD_EDIT_FLIP_V, {30, 31, 32, 33, 20, 21, 22, 23, 10, 11, 12, 13}},
    };
    for (const FlipCase& c : cases) {
        SCOPED_TRACE(c.id);
        // Each pass opens its own document, because the previous one ends in its flipped state
        // after the redo.
        const HWND view = Open(IMAGE_GRAY, 4, 3, PIXELS);
        const int16_t doc = DocOf(view);
        Command(c.id);
        EXPECT_EQ(Image(doc), c.flipped);
        // The label is computed from the command id, so the two flip ids and their label strings
        // must keep the same distance.
        EXPECT_EQ(Undo().label, UNDO_LABEL_STRING + (c.id - 8205));   // "Flip Horizontal", "Flip Vertical"
        Command(CMD_UNDO);
        EXPECT_EQ(Image(doc), PIXELS);
        EXPECT_EQ(Undo().state, UNDO_REDO);
        // Undo is a toggle: the first one leaves UNDO_REDO, and the same command then redoes the
        // flip and returns to UNDO_AVAILABLE.
        Command(CMD_UNDO);
        EXPECT_EQ(Image(doc), c.flipped);
        EXPECT_EQ(Undo().state, UNDO_AVAILABLE);
    }
}

TEST_F(EditCommandTest, FlipsOfRgbRowsKeepEachPixelsBytes)
{
    // Two pixels of three bytes: reversing the row byte by byte would give 6, 5, 4, 3, 2, 1
    // instead of swapping whole pixels.
    const HWND view = Open(IMAGE_RGB, 2, 1, {1, 2, 3, 4, 5, 6});
    Command(CMD_EDIT_FLIP_H);
    EXPECT_EQ(Image(DocOf(view)), (std::vector<BYTE>{4, 5, 6, 1, 2, 3}));
}

TEST_F(EditCommandTest, FlipOfASelectionLiftsItOverTheBackgroundAndUndoPutsItBack)
{
    const HWND view = Open(IMAGE_GRAY, 4, 3, PIXELS);
    const int16_t doc = DocOf(view);
    // A 2 x 2 selection at (1, 0) whose mask leaves out its bottom-left pixel.
    Select(doc, 1, 0, 2, 2, {255, 255, 0, 255});
    // No floating pixels exist yet, so the flip first lifts 11, 12, 21, 22 and then mirrors each
    // row, giving 12, 11, 22, 21. The mask is mirrored too, which moves its 0 from bottom-left to
    // bottom-right.
    Command(CMD_EDIT_FLIP_H);
    // The selected pixels of the image took the background colour.
    EXPECT_EQ(Image(doc), (std::vector<BYTE>{10, 255, 255, 13, 20, 21, 255, 23, 30, 31, 32, 33}));
    // The floating buffer holds the full rectangle, including 21, which the mask leaves out and
    // which therefore also stays in the image.
    EXPECT_EQ(Floating(doc), (std::vector<BYTE>{12, 11, 22, 21}));
    EXPECT_EQ(MaskOf(doc), (std::vector<BYTE>{255, 255, 255, 0}));
    EXPECT_EQ(Record(doc).floatingDetached, 1);

    Command(CMD_UNDO);
    EXPECT_EQ(Image(doc), PIXELS);
    // Undo does not remove the floating copy: it stays in its unflipped order, marked as not
    // detached because the image has its pixels again.
    EXPECT_EQ(Floating(doc), (std::vector<BYTE>{11, 12, 21, 22}));
    EXPECT_EQ(MaskOf(doc), (std::vector<BYTE>{255, 255, 0, 255}));
    EXPECT_EQ(Record(doc).floatingDetached, 0);

    Command(CMD_UNDO);   // redo
    EXPECT_EQ(Image(doc), (std::vector<BYTE>{10, 255, 255, 13, 20, 21, 255, 23, 30, 31, 32, 33}));
    EXPECT_EQ(Floating(doc), (std::vector<BYTE>{12, 11, 22, 21}));
    EXPECT_EQ(Record(doc).floatingDetached, 1);
}

TEST_F(EditCommandTest, DuplicateCopiesTheImageWithItsFloatingPixelsMerged)
{
    const HWND view = Open(IMAGE_GRAY, 4, 3, PIXELS);
    const int16_t doc = DocOf(view);
    // One floating pixel of 99 lies over the 10 at (0, 0), so the merged copy differs from the
    // source in its first byte alone.
    Select(doc, 0, 0, 1, 1, {255}, {99});
    const int16_t windows = Shell().docWindowCount;
    Command(CMD_EDIT_DUPLICATE);
    Pump();
    ASSERT_EQ(Shell().docWindowCount, windows + 1);
    // The copy is found through the active view, so this also depends on Duplicate activating the
    // new window.
    const int16_t copy = DocOf(Shell().activeView);
    ASSERT_NE(copy, doc);
    std::vector<BYTE> expected = PIXELS;
    expected[0] = 99;
    EXPECT_EQ(Image(copy), expected);
    EXPECT_EQ(Image(doc), PIXELS);   // the source keeps its floating selection
    EXPECT_GT(Record(doc).floating, 0);
    EXPECT_EQ(Record(copy).selectionKind, 0);
    EXPECT_EQ(BufGetInfo(Record(copy).image, BI_MODIFIED), 1);
}

TEST_F(EditCommandTest, DuplicateKeepsBothResolutionsAndThePalette)
{
    const int16_t doc = MakeDoc(IMAGE_INDEXED, 2, 2, {1, 2, 3, 4});
    {
        DocScope d(doc);
        d->xResolution = 100;
        d->yResolution = 200;
        d->palette = TestPalette(16);
    }
    // Calling the function directly gives access to its result: a document number above 0, or an
    // error code as at the end of this test.
    const int16_t copy = DocDuplicate(doc);
    ASSERT_GT(copy, 0);
    const DocRecord c = Record(copy);
    EXPECT_EQ(c.xResolution, 100);
    EXPECT_EQ(c.yResolution, 200);
    ASSERT_TRUE(c.palette);
    // The copy must have a palette handle of its own, not share the source's.
    EXPECT_NE(c.palette, Record(doc).palette);
    // With a null buffer GetPaletteEntries returns the number of entries in the palette.
    EXPECT_EQ(GetPaletteEntries(c.palette, 0, 0, nullptr), 16u);
    EXPECT_EQ(Image(copy), (std::vector<BYTE>{1, 2, 3, 4}));
    {
        DocScope d(doc);
        d->palette = HPALETTE{};
    }
    EXPECT_EQ(DocDuplicate(doc), ERR_NO_PALETTE);
}

TEST_F(EditCommandTest, DiscardFloatingDropsTheSelectionAndUndoBringsItBack)
{
    const HWND view = Open(IMAGE_GRAY, 4, 3, PIXELS);
    const int16_t doc = DocOf(view);
    Select(doc, 1, 1, 2, 2, {255}, {1, 2, 3, 4}, 1);
    Command(CMD_EDIT_DISCARD_FLOATING);
    EXPECT_EQ(Record(doc).selectionKind, 0);
    EXPECT_EQ(Record(doc).floating, DOC_NONE);
    // The floating 1 to 4 are dropped, not merged, so the image keeps its own pixels.
    EXPECT_EQ(Image(doc), PIXELS);
    EXPECT_EQ(Undo().label, UNDO_LABEL_STRING + 71);   // "Discard Floating"
    Command(CMD_UNDO);
    EXPECT_EQ(Record(doc).selectionKind, SELKIND_OTHER);
    EXPECT_EQ(Floating(doc), (std::vector<BYTE>{1, 2, 3, 4}));
    EXPECT_EQ(Record(doc).floatingDetached, 1);
}

TEST_F(EditCommandTest, CommandsWithoutAnOwnerLiftACopyOfTheSelection)
{
    const HWND view = Open(IMAGE_GRAY, 4, 3, PIXELS);
    const int16_t doc = DocOf(view);
    Select(doc, 2, 1, 2, 2, {255});
    const size_t beeps = Beeps();
    // The command has no action of its own, yet it must not beep and must still leave the
    // selection's pixels floating. The selection at (2, 1) covers columns 2 and 3 of rows 1 and 2,
    // hence 22, 23, 32, 33.
    Command(8283);
    EXPECT_EQ(Beeps(), beeps);
    EXPECT_EQ(Floating(doc), (std::vector<BYTE>{22, 23, 32, 33}));
    EXPECT_EQ(Image(doc), PIXELS);
}

TEST_F(EditCommandTest, RotationsRefuseImagesTooHighToOperate)
{
    MsgBoxAnswer tooLarge;
    tooLarge.text = "Image width or height is too large to operate.";
    MsgBoxScriptPush(tooLarge);
    const HWND view = Open(IMAGE_GRAY, 1, 16384, {0});
    Command(CMD_EDIT_ROTATE_LEFT);
    // An answer used up shows that the message appeared; the missing floating buffer below shows
    // that the refusal came before any lift.
    EXPECT_EQ(MsgBoxScriptPending(), 0u);
    EXPECT_EQ(Record(DocOf(view)).floating, DOC_NONE);
}
