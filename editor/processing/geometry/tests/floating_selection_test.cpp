// Floating selections under the geometry commands: the temporary merge for
// whole-document commands (what the image shows while merged, and that the
// restore puts the selection and the pixels under it back), and the undo of
// a turned selection.
#include "editor/edit/tests/edit_fixture.h"
#include "editor/processing/geometry/geometry.h"

using namespace fotrel;

namespace {

class FloatingMergeTest : public EditTest {};

// A 4 x 3 gray image with a 2 x 2 selection at (1, 1) whose mask leaves out
// its top right pixel.
const std::vector<BYTE> kImage = {10, 11, 12, 13, 20, 21, 22, 23, 30, 31, 32, 33};
const std::vector<BYTE> kMask = {255, 0, 255, 255};
const std::vector<BYTE> kFloat = {90, 91, 92, 93};

TEST_F(FloatingMergeTest, DetachedSelectionIsMergedThenRestoredOverItsOldPixels)
{
    const HWND view = Open(IMAGE_GRAY, 4, 3, kImage);
    const int16_t doc = ViewGetDoc(view);
    Select(doc, 1, 1, 2, 2, kMask, kFloat, 1);
    const int16_t floatingBefore = Record(doc).floating;

    int16_t floating = 0, saved = 0, restore = 0;
    ASSERT_EQ(SelMergeFloatingTemp(doc, view, &floating, &saved, &restore), 1);
    EXPECT_EQ(floating, floatingBefore);
    EXPECT_EQ(restore, 1);
    ASSERT_GT(saved, 0);
    // Merged through the mask: the masked-out pixel keeps the image's value.
    EXPECT_EQ(Image(doc), (std::vector<BYTE>{10, 11, 12, 13, 20, 90, 22, 23, 30, 92, 93, 33}));

    EXPECT_EQ(SelRestoreFloating(doc, floating, saved), 1);
    EXPECT_EQ(Image(doc), kImage);
    EXPECT_EQ(Record(doc).floating, floatingBefore);
    EXPECT_EQ(Record(doc).floatingDetached, 1);
    EXPECT_EQ(Floating(doc), kFloat);
    EXPECT_EQ(MaskOf(doc), kMask);
}

TEST_F(FloatingMergeTest, AttachedSelectionStaysMergedAndFloatsAgain)
{
    const HWND view = Open(IMAGE_GRAY, 4, 3, kImage);
    const int16_t doc = ViewGetDoc(view);
    Select(doc, 1, 1, 2, 2, kMask, kFloat, 0);

    int16_t floating = 0, saved = 0, restore = 0;
    ASSERT_EQ(SelMergeFloatingTemp(doc, view, &floating, &saved, &restore), 1);
    EXPECT_EQ(restore, 0);
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(Image(doc), (std::vector<BYTE>{10, 11, 12, 13, 20, 90, 22, 23, 30, 92, 93, 33}));
    // Lifted again from the merged image: the floating pixels are what shows.
    EXPECT_EQ(Floating(doc), (std::vector<BYTE>{90, 22, 92, 93}));
    EXPECT_EQ(Record(doc).floatingDetached, 0);
}

TEST_F(FloatingMergeTest, WithoutFloatingPixelsNothingChanges)
{
    const HWND view = Open(IMAGE_GRAY, 4, 3, kImage);
    const int16_t doc = ViewGetDoc(view);
    int16_t floating = 5, saved = 5, restore = 5;
    EXPECT_EQ(SelMergeFloatingTemp(doc, view, &floating, &saved, &restore), 1);
    EXPECT_EQ(floating, 0);
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(restore, 0);
    EXPECT_EQ(Image(doc), kImage);
}

}  // namespace

namespace {

// A turned selection is recorded for undo: Undo gives back the unturned
// pixels, mask and rectangle, and Redo the turned ones.
class TurnedSelectionUndoTest : public EditTest {
protected:
    int16_t SelectColumn(HWND view)
    {
        const int16_t doc = ViewGetDoc(view);
        Select(doc, 1, 0, 2, 3, {255}, {1, 2, 3, 4, 5, 6}, 1);
        Outline().selRect = RECT{1, 0, 2, 2};
        SelBuildOutline(view, 0);
        return doc;
    }
};

TEST_F(TurnedSelectionUndoTest, UndoAndRedoSwapTheTurnedSelection)
{
    const HWND view = Open(IMAGE_GRAY, 4, 3, kImage);
    const int16_t doc = SelectColumn(view);
    ASSERT_EQ(CmdRotate(8290), 1);   // Right 90
    const std::vector<BYTE> turned = {5, 3, 1, 6, 4, 2};
    EXPECT_EQ(Floating(doc), turned);
    EXPECT_EQ(Record(doc).selWidth, 3);
    EXPECT_EQ(Record(doc).selHeight, 2);
    EXPECT_EQ(Undo().state, UNDO_AVAILABLE);
    EXPECT_EQ(Undo().label, UNDO_LABEL_STRING + 52);   // "Rotate"
    EXPECT_EQ(Image(doc), kImage) << "the image under the selection stays";

    Command(CMD_UNDO);
    EXPECT_EQ(Floating(doc), (std::vector<BYTE>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(MaskOf(doc), std::vector<BYTE>(6, 255));
    EXPECT_EQ(Record(doc).selX, 1);
    EXPECT_EQ(Record(doc).selWidth, 2);
    EXPECT_EQ(Record(doc).selHeight, 3);
    EXPECT_EQ(Outline().selRect.right, 2);
    EXPECT_EQ(Outline().selRect.bottom, 2);

    Command(CMD_UNDO);
    EXPECT_EQ(Floating(doc), turned);
    EXPECT_EQ(Record(doc).selWidth, 3);

    // The next turn discards the record, and with it exactly the buffers
    // that no longer show.
    const int16_t buffers = BufferCount();
    ASSERT_EQ(CmdRotate(8289), 1);   // Left 90
    EXPECT_EQ(Floating(doc), (std::vector<BYTE>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(BufferCount(), buffers);
}

TEST_F(TurnedSelectionUndoTest, WithUndoOffTheOldPixelsAreFreed)
{
    const HWND view = Open(IMAGE_GRAY, 4, 3, kImage);
    const int16_t doc = SelectColumn(view);
    UndoReset(UNDO_RESET_OFF);
    const int16_t buffers = BufferCount();
    ASSERT_EQ(CmdRotate(8291), 1);   // 180
    EXPECT_EQ(Floating(doc), (std::vector<BYTE>{6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(BufferCount(), buffers);
    Command(CMD_UNDO);
    EXPECT_EQ(Floating(doc), (std::vector<BYTE>{6, 5, 4, 3, 2, 1}));
}

}  // namespace
