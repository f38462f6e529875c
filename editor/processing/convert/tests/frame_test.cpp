// Tests of the working image: a floating selection is converted as the user
// sees it, from a copy, and the source keeps its floating pixels.
#include "convert_fixture.h"
#include "kernel/memory.h"

using namespace fotrel;

TEST_F(ConvertTest, FloatingPixelsAreComposited)
{
    PasteCtlReset();
    const int16_t doc = Doc(IMAGE_GRAY, 4, 4, {10});
    int16_t image = 0, floating = 0;
    {
        DocScope d(doc);
        image = d->image;
        floating = d->floating = MakeBuffer(8, 2, 2, {100, 200});
        d->mask = MakeBuffer(8, 2, 2, {255});
        // Above the image: its second row lands on image row 0.
        d->selX = 1, d->selY = -1, d->selWidth = 2, d->selHeight = 2;
        d->selectionKind = 5;
        d->pasteControl = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(PasteControl));
        auto* pc = static_cast<PasteControl*>(GlobalLock(d->pasteControl));
        PasteCtlDefaults(*pc);
        pc->ownerFloating = d->floating;
        pc->ownerImage = d->image;
        GlobalUnlock(d->pasteControl);
    }
    const int buffers = BufferCount();
    int16_t work = 0;
    ASSERT_EQ(DocWorkingImage(doc, &work), 1);
    EXPECT_NE(work, image);
    EXPECT_EQ(ReadBuffer(work),
              (std::vector<BYTE>{10, 100, 200, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10}));
    BufFree(work);
    EXPECT_EQ(BufferCount(), buffers);

    const int16_t rgb = ConvertToRgb(doc, IMAGE_GRAY);
    ASSERT_GT(rgb, 0);
    const std::vector<BYTE> p = Pixels(rgb);
    EXPECT_EQ((std::vector<BYTE>(p.begin(), p.begin() + 12)),
              (std::vector<BYTE>{10, 10, 10, 100, 100, 100, 200, 200, 200, 10, 10, 10}));
    // The source is as it was: its own image, its floating pixels and their owner.
    DocScope d(doc);
    EXPECT_EQ(d->image, image);
    EXPECT_EQ(d->floating, floating);
    EXPECT_EQ(ReadBuffer(image), std::vector<BYTE>(16, 10));
    auto* pc = static_cast<PasteControl*>(GlobalLock(d->pasteControl));
    EXPECT_EQ(pc->ownerImage, image);
    GlobalUnlock(d->pasteControl);
    EXPECT_EQ(BufferCount(), buffers + 1);  // the result's image only
}

TEST_F(ConvertTest, WithoutFloatingPixelsTheImageItself)
{
    const int16_t doc = Doc(IMAGE_GRAY, 2, 2, {5});
    int16_t work = 0;
    EXPECT_EQ(DocWorkingImage(doc, &work), 0);
    EXPECT_EQ(work, DocGetInfo(doc, DI_IMAGE));
    EXPECT_EQ(DocWorkingImage(-4, &work), ERR_INVALID_PARAMETER);
}
