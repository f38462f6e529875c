// The temporary merge of a floating selection for whole-document commands:
// what the image shows while merged, and that the restore puts the
// selection and the pixels under it back as they were.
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
