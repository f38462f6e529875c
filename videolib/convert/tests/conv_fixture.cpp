// FGCONV's tests: the desktop with the library loaded, and test frames.
#include "conv_fixture.h"

#include "outside/outside.h"

// Builds zero-filled bitmap frames and loads the library by name around each test. A 24-bit row of
// 5 pixels is 15 bytes, so its stride is 16.
TestFrame::TestFrame(int w, int h, int bitCount)
    : width(w),
      height(h),
      pixel(bitCount / 8),
      stride((size_t(w) * size_t(bitCount / 8) + 3) / 4 * 4),
      header(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD)),
      bits(stride * size_t(h))
{
    BITMAPINFOHEADER* hd = Header();
    hd->biSize = sizeof(BITMAPINFOHEADER);
    hd->biWidth = w;
    hd->biHeight = h;
    hd->biPlanes = 1;
    hd->biBitCount = WORD(bitCount);
}

void ConvTest::SetUp()
{
    DesktopTest::SetUp();
    fgconv::RegisterModule();
    outside::RegisterNmisc();  // FGCONV fills through NMISC
    library_ = LoadLibrary("FGCONV");
    // LoadLibrary reports failure as a value below 32.
    ASSERT_GE(WORD(library_), 32);
}

void ConvTest::TearDown()
{
    // A test that stops early can leave an allocation fault armed.
    MemoryClearFaults();
    if (library_) FreeLibrary(library_);
    DesktopTest::TearDown();
}
