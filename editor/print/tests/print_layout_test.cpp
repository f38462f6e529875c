// The page layout over image sizes, resolutions, margins, the caption and
// the fit and centre options, with its two questions.
#include "print_fixture.h"

namespace {

using namespace fotrel;

// What the scripted user replies. Both default to yes, so a case with an empty answer agrees to
// whatever is asked.
struct Answers {
    bool anisotropic = true, fit = true;
};
// Global, because the layout receives plain functions that carry no data of their own; the test
// sets the replies before each case.
Answers answers;
int asked = 0;  // bit 0: the anisotropy question, bit 1: the forced fit

bool AskAnisotropic(int16_t, int16_t) noexcept
{
    // The bit is added and not assigned, so a case that triggered both questions would show 3.
    asked |= 1;
    return answers.anisotropic;
}
bool AskFit() noexcept
{
    asked |= 2;
    return answers.fit;
}

// One layout with its expected outcome. When result is negative the layout gives nothing to
// compare, and the sizes and rectangles of the row are only fillers.
struct LayoutCase {
    const char* name;
    int16_t type;
    int32_t width, height;
    int16_t xResolution;
    int16_t rx, ry;
    // The unit of the margins: 1 for inches, 2 for centimetres.
    WORD unit;
    // After the first value the rows give fit, centre across, centre down, top margin and left
    // margin. Top 1.0 and left 0.5 inch at 300 dpi put the image at x 150, y 300.
    PrintSettings settings;
    int16_t captionWidth, captionHeight;
    Answers answer;
    int16_t result;
    int expectAsked;
    // Without a fit the width is scaled by printer over image resolution: 600 at 72 ppi becomes
    // 2500, which is wider than 2400 and forces the fit. In a fit the tighter side decides: 600 x
    // 900 at full width would be 3600 high, so the height of 3150 wins and the width becomes 2100.
    int16_t outWidth, outHeight;
    // A caption pushes the image down by its height and the gap: 50 + 75 = 125. The narrower of
    // the two is centred on the wider, so a 1000 wide caption moves a 600 wide image to x 200.
    RECT image, caption;
};

// Letter less the margins at 300 dpi: 2400 x 3150.
const LayoutCase LAYOUT_CASES[] = {
    {"150 ppi doubles",
     IMAGE_RGB,
     600,
     400,
     150,
     300,
     300,
     1,
     {},
     0,
     0,
     {},
     0,
     0,
     1200,
     800,
     {0, 0, 1200, 800},
     {}},
    {"72 ppi is too wide: forced fit",
     IMAGE_GRAY,
     600,
     400,
     72,
     300,
     300,
     1,
     {},
     0,
     0,
     {},
     0,
     2,
     2400,
     1600,
     {0, 0, 2400, 1600},
     {}},
    {"forced fit declined",
     IMAGE_GRAY,
     600,
     400,
     72,
     300,
     300,
     1,
     {},
     0,
     0,
     {true, false},
     -10,
     2,
     0,
     0,
     {},
     {}},
    {"fit limited by the height",
     IMAGE_RGB,
     600,
     900,
     300,
     300,
     300,
     1,
     {1, true},
     0,
     0,
     {},
     0,
     0,
     2100,
     3150,
     {0, 0, 2100, 3150},
     {}},
    {"fit rounds up",
     IMAGE_RGB,
     7,
     3,
     300,
     300,
     300,
     1,
     {1, true},
     0,
     0,
     {},
     0,
     0,
     2400,
     1029,
     {0, 0, 2400, 1029},
     {}},
    {"margins in inches",
     IMAGE_RGB,
     600,
     400,
     300,
     300,
     300,
     1,
     {1, false, false, false, 1.0f, 0.5f},
     0,
     0,
     {},
     0,
     0,
     600,
     400,
     {150, 300, 750, 700},
     {}},
    // 2.54f lies just below 2.54: the offsets truncate to 299.
    {"margins in centimetres",
     IMAGE_RGB,
     600,
     400,
     300,
     300,
     300,
     2,
     {1, false, false, false, 2.54f, -2.54f},
     0,
     0,
     {},
     0,
     0,
     600,
     400,
     {-299, 299, 301, 699},
     {}},
    {"a margin of 30 inches",
     IMAGE_RGB,
     600,
     400,
     300,
     300,
     300,
     1,
     {1, false, false, false, 30.0f, 0.0f},
     0,
     0,
     {},
     ERR_NOTHING_TO_PRINT,
     0,
     0,
     0,
     {},
     {}},
    {"a left margin past the width",
     IMAGE_RGB,
     600,
     400,
     300,
     300,
     300,
     1,
     {1, false, false, false, 0.0f, -8.5f},
     0,
     0,
     {},
     ERR_NOTHING_TO_PRINT,
     0,
     0,
     0,
     {},
     {}},
    {"centred both ways, margins ignored",
     IMAGE_RGB,
     600,
     400,
     150,
     300,
     300,
     1,
     {1, false, true, true, 1.0f, 1.0f},
     0,
     0,
     {},
     0,
     0,
     1200,
     800,
     {600, 1175, 1800, 1975},
     {}},
    {"a caption wider than the image",
     IMAGE_RGB,
     600,
     400,
     300,
     300,
     300,
     1,
     {},
     1000,
     50,
     {},
     0,
     0,
     600,
     400,
     {200, 125, 800, 525},
     {0, 0, 1000, 50}},
    {"a caption narrower, centred",
     IMAGE_RGB,
     600,
     400,
     300,
     300,
     300,
     1,
     {1, false, true, false, 0.0f, 0.0f},
     200,
     50,
     {},
     0,
     0,
     600,
     400,
     {900, 125, 1500, 525},
     {1100, 0, 1300, 50}},
    {"black and white prints pixel for pixel",
     IMAGE_BLACK_WHITE,
     4000,
     100,
     72,
     300,
     300,
     1,
     {1, true},
     0,
     0,
     {},
     0,
     0,
     4000,
     100,
     {0, 0, 4000, 100},
     {}},
    {"anisotropic, printed anyway",
     IMAGE_RGB,
     120,
     72,
     120,
     120,
     72,
     1,
     {},
     0,
     0,
     {},
     0,
     1,
     120,
     72,
     {0, 0, 120, 72},
     {}},
    {"anisotropic, declined",
     IMAGE_RGB,
     120,
     72,
     120,
     120,
     72,
     1,
     {},
     0,
     0,
     {false, true},
     -10,
     1,
     0,
     0,
     {},
     {}},
};

// RECT has no comparison of its own, so the four sides are compared one by one.
bool SameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Feeds plain numbers to PrintLayoutCompute, so neither a printer nor the frame fixture is needed.
TEST(PrintLayoutTest, LayoutPlacesImageAndCaptionInPrinterPixels)
{
    for (const LayoutCase& c : LAYOUT_CASES) {
        SCOPED_TRACE(c.name);
        PrintLayoutInput in{};
        in.imageType = c.type;
        in.imageWidth = c.width;
        in.imageHeight = c.height;
        in.xResolution = c.xResolution;
        in.rx = c.rx;
        in.ry = c.ry;
        // The page is given in hundredths of an inch, 8 by 10.5 inches, so it follows the
        // resolution: 2400 x 3150 at 300 dpi, but 960 x 756 at 120 x 72.
        in.pageWidth = int16_t(800 * c.rx / 100);
        in.pageHeight = int16_t(1050 * c.ry / 100);
        in.captionWidth = c.captionWidth;
        in.captionHeight = c.captionHeight;
        in.unit = c.unit;
        in.settings = c.settings;
        answers = c.answer;
        // Cleared for each case, since the questions only add bits.
        asked = 0;
        PrintPageLayout out{};
        ASSERT_EQ(PrintLayoutCompute(in, PrintLayoutQuestions{AskAnisotropic, AskFit}, &out), c.result);
        // Also catches a question that should not have come: black and white 4000 pixels wide
        // overruns the page, yet nothing may be asked.
        EXPECT_EQ(asked, c.expectAsked);
        if (c.result < 0) continue;
        EXPECT_EQ(out.outputWidth, c.outWidth);
        EXPECT_EQ(out.outputHeight, c.outHeight);
        // When the two printer resolutions differ, the horizontal one is reported.
        EXPECT_EQ(out.outputResolution, c.rx);
        EXPECT_TRUE(SameRect(out.imageRect, c.image)) << out.imageRect.left << "," << out.imageRect.top << ","
                                                      << out.imageRect.right << "," << out.imageRect.bottom;
        EXPECT_TRUE(SameRect(out.captionRect, c.caption))
            << out.captionRect.left << "," << out.captionRect.top << "," << out.captionRect.right << ","
            << out.captionRect.bottom;
        // The gap is a quarter of an inch, 75 pixels at 300 dpi, and is there only with a caption.
        EXPECT_EQ(out.captionGap, c.captionWidth ? c.rx / 4 : 0);
    }
}

}  // namespace
