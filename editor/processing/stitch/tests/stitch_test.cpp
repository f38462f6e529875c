// The stitch result as a table over locations, distances (gaps, touching,
// overlaps) and transparencies, each pixel checked against a model of the
// placement and the blend written from their rules; the dialog's distance
// limits and the remembered distance shown in another unit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "editor/document/tests/doc_fixture.h"
#include "editor/processing/geometry/geometry.h"
#include "editor/processing/stitch/stitch.h"

using namespace fotrel;

namespace {

// The model expects this value wherever neither image lies, so a paste that writes into a gap or
// an empty corner shows up as a mismatch.
constexpr BYTE BACKGROUND = 0x5A;

struct Case {
    const char* name;
    WORD location;          // 0: the positions below are set as a drag leaves them
    // Negative overlaps the images, zero makes them touch and positive leaves a gap of that many
    // pixels. Rows with location 0 do not use it.
    int32_t distance;
    // Percent of the lower image that shows where both images lie: 0 gives the upper image alone,
    // 100 the lower.
    WORD transparency;
    int16_t bits;
    int32_t lw, lh, uw, uh;
    int32_t lx = 0, ly = 0, ux = 0, uy = 0;
};

// Where each image sits in the common plane, from the location's rule.
void ModelPositions(const Case& c, int32_t* lx, int32_t* ly, int32_t* ux, int32_t* uy)
{
    *lx = *ly = *ux = *uy = 0;
    // The image on the far side moves by the near one's extent plus the distance. Top with -20 and
    // an upper height of 30 gives ly = 10, so rows 10 to 29 hold both images.
    switch (c.location) {
        case STITCH_TOP: *ly = c.distance + c.uh; break;
        case STITCH_BOTTOM: *uy = c.distance + c.lh; break;
        case STITCH_LEFT: *lx = c.distance + c.uw; break;
        case STITCH_RIGHT: *ux = c.distance + c.lw; break;
        default: *lx = c.lx, *ly = c.ly, *ux = c.ux, *uy = c.uy; break;
    }
}

// A step of one column, row or channel changes the byte, so a paste that is off by one in position
// or channel order is noticed. The cast wraps values modulo 256. UpperByte falls where this one
// rises; at the origin they give 255 and 0.
BYTE LowerByte(int32_t x, int32_t y, int32_t k) { return BYTE(3 * x + 7 * y + 50 * k); }
BYTE UpperByte(int32_t x, int32_t y, int32_t k) { return BYTE(255 - (5 * x + 2 * y + 70 * k)); }

// Bytes come out channel by channel, then column by column, then row by row, with no padding
// between rows; the result is indexed in the same order. The coordinates passed to f are the
// image's own, not those of the common plane.
std::vector<BYTE> Pattern(int32_t w, int32_t h, int32_t b, BYTE (*f)(int32_t, int32_t, int32_t))
{
    std::vector<BYTE> out;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            for (int32_t k = 0; k < b; ++k) out.push_back(f(x, y, k));
    return out;
}

class StitchTest : public DocTest {
protected:
    // Both records are shared state that outlives a test, so the last row's ids, positions and
    // transparency are dropped here.
    void TearDown() override
    {
        StitchState() = StitchStateRecord{};
        StitchSettings() = StitchSettingsRecord{};
        DocTest::TearDown();
    }
};

const Case CASES[] = {
    // The gap and the empty area below the shorter image keep the background.
    {"right with a gap", STITCH_RIGHT, 10, 0, 24, 100, 50, 80, 70},
    {"right touching, transparent: nothing to blend", STITCH_RIGHT, 0, 50, 24, 30, 20, 25, 28},
    {"top overlapping, opaque", STITCH_TOP, -20, 0, 24, 60, 40, 50, 30},
    {"top overlapping, half", STITCH_TOP, -20, 50, 24, 60, 40, 50, 30},
    {"top overlapping, fully transparent", STITCH_TOP, -20, 100, 24, 60, 40, 50, 30},
    {"bottom overlapping", STITCH_BOTTOM, -5, 30, 24, 40, 30, 52, 22},
    {"left overlapping, gray", STITCH_LEFT, -15, 75, 8, 40, 30, 30, 45},
    {"bottom with a gap, gray, transparent", STITCH_BOTTOM, 7, 100, 8, 33, 21, 17, 9},
    {"right, upper as wide as the overlap", STITCH_RIGHT, -40, 20, 24, 40, 30, 40, 10},
    // Positions a drag can leave: each side of the lower image.
    {"dragged up and left", 0, 0, 60, 24, 40, 30, 30, 25, 10, 12, 0, 0},
    {"dragged down and left", 0, 0, 60, 24, 40, 30, 30, 25, 10, 0, 0, 9},
    {"dragged up and right", 0, 0, 60, 8, 40, 30, 30, 25, 0, 11, 14, 0},
    {"dragged inside the lower image", 0, 0, 45, 24, 40, 30, 12, 8, 0, 0, 9, 13},
    {"dragged wholly over the upper image", 0, 0, 45, 24, 12, 8, 40, 30, 9, 13, 0, 0},
};

}  // namespace

TEST_F(StitchTest, PlacementAndBlendFollowTheirRules)
{
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        const int32_t b = c.bits / 8;
        StitchStateRecord& s = StitchState();
        s = StitchStateRecord{};
        s.lowerImage = MakeBuffer(c.bits, int16_t(c.lw), int16_t(c.lh), Pattern(c.lw, c.lh, b, LowerByte));
        s.upperImage = MakeBuffer(c.bits, int16_t(c.uw), int16_t(c.uh), Pattern(c.uw, c.uh, b, UpperByte));
        ASSERT_GT(s.lowerImage, 0);
        ASSERT_GT(s.upperImage, 0);
        s.lowerWidth = c.lw, s.lowerHeight = c.lh, s.upperWidth = c.uw, s.upperHeight = c.uh;
        // A drag can leave positions that no location and distance describe, so those rows write
        // the coordinates directly instead of going through StitchPlace.
        if (c.location) {
            StitchPlace(s, c.location, c.distance);
        } else {
            s.lowerX = c.lx, s.lowerY = c.ly, s.upperX = c.ux, s.upperY = c.uy;
        }
        // StitchPasteImages receives only the result's id, so the images, their positions and this
        // percentage must be in the shared records before the call.
        StitchSettings().transparency = c.transparency;

        // The model: the bounding box of the two rectangles.
        int32_t lx, ly, ux, uy;
        ModelPositions(c, &lx, &ly, &ux, &uy);
        // For "dragged up and left" the lower image sits at (10, 12) and the upper at (0, 0), so
        // the box is max(10 + 40, 30) = 50 wide and max(12 + 30, 25) = 42 high.
        const int32_t left = std::min(lx, ux), top = std::min(ly, uy);
        const int32_t W = std::max(lx + c.lw, ux + c.uw) - left, H = std::max(ly + c.lh, uy + c.uh) - top;
        const StitchLayout layout = StitchLayoutOf(s);
        ASSERT_EQ(layout.width, W);
        ASSERT_EQ(layout.height, H);

        const int16_t result = MakeBuffer(c.bits, int16_t(W), int16_t(H), std::vector<BYTE>{BACKGROUND});
        ASSERT_GT(result, 0);
        ASSERT_EQ(StitchPasteImages(result), 1);
        const std::vector<BYTE> got = ReadBuffer(result);
        // The size must match before the loop below indexes got; it also fixes that rows are read
        // back without padding.
        ASSERT_EQ(got.size(), size_t(W * H * b));

        // Maps percent to 0..255, rounding down: 50 becomes 127. The weights 255 - t and t add up
        // to 255 while the shift divides by 256, so two equal bytes of 255 blend to 254. That is
        // why 0 and 100 percent are modelled as plain copies and not through the formula.
        const int32_t t = c.transparency * 255 / 100;
        // Stops a misplaced image from reporting thousands of pixels. The limit is tested between
        // pixels, so the bytes of the last one are still all compared.
        int mismatches = 0;
        for (int32_t y = 0; y < H && mismatches < 5; ++y)
            for (int32_t x = 0; x < W && mismatches < 5; ++x) {
                // Result pixels count from the box's corner; adding left and top brings them back
                // to the plane in which the images were placed.
                const int32_t px = x + left, py = y + top;
                const bool inLower = px >= lx && px < lx + c.lw && py >= ly && py < ly + c.lh;
                const bool inUpper = px >= ux && px < ux + c.uw && py >= uy && py < uy + c.uh;
                for (int32_t k = 0; k < b; ++k) {
                    int want = BACKGROUND;
                    const int l = inLower ? LowerByte(px - lx, py - ly, k) : 0;
                    const int u = inUpper ? UpperByte(px - ux, py - uy, k) : 0;
                    if (inLower && inUpper) {
                        if (c.transparency == 0) want = u;
                        else if (c.transparency >= 100) want = l;
                        else want = (u * (255 - t) + l * t) >> 8;
                    } else if (inLower) {
                        want = l;
                    } else if (inUpper) {
                        want = u;
                    }
                    const BYTE shown = got[(size_t(y) * W + x) * b + k];
                    if (shown != want) {
                        ++mismatches;
                        ADD_FAILURE() << "pixel (" << x << ", " << y << ") byte " << k << ": " << int(shown)
                                      << ", want " << want;
                    }
                }
            }
        // The next row overwrites the record that holds the image ids, so the buffers have to be
        // freed before that.
        BufFree(result);
        BufFree(s.upperImage);
        BufFree(s.lowerImage);
    }
}

TEST_F(StitchTest, TheExampleOfARightPlacementWithAGap)
{
    // Lower 100 x 50, upper 80 x 70, 10 pixels to the right.
    StitchStateRecord s;
    s.lowerWidth = 100, s.lowerHeight = 50, s.upperWidth = 80, s.upperHeight = 70;
    StitchPlace(s, STITCH_RIGHT, 10);
    const StitchLayout l = StitchLayoutOf(s);
    // 100 + 10 + 80 columns side by side; the height is that of the taller image.
    EXPECT_EQ(l.width, 190);
    EXPECT_EQ(l.height, 70);
    EXPECT_EQ(l.lowerX, 0);
    EXPECT_EQ(l.lowerY, 0);
    EXPECT_EQ(l.upperX, 110);
    EXPECT_EQ(l.upperY, 0);
    // Top with -20: the upper image starts at row 0, the lower at 70 - 20.
    StitchPlace(s, STITCH_TOP, -20);
    EXPECT_EQ(StitchLayoutOf(s).lowerY, 50);
    EXPECT_EQ(StitchLayoutOf(s).upperY, 0);
}

TEST(StitchDistance, OverlapLimitsAndTheSixteenBitRange)
{
    struct Row {
        WORD location;
        int32_t distance;
        int32_t lw, lh;
        WORD refusal;
    };
    // An overlap may equal the measured side but not exceed it: with a height of 20, -20 passes
    // and -21 is refused. A refusal of 0 means the distance is accepted.
    const Row rows[] = {
        // The overlap is measured against the lower image's height for Left
        // and Right, against its width for Top and Bottom.
        {STITCH_RIGHT, -30, 100, 20, 267},
        {STITCH_LEFT, -20, 100, 20, 0},
        {STITCH_LEFT, -21, 100, 20, 267},
        {STITCH_TOP, -30, 100, 20, 0},
        {STITCH_BOTTOM, -100, 100, 20, 0},
        {STITCH_BOTTOM, -101, 100, 20, 267},
        // Gaps need no check up to what 16 bits hold.
        {STITCH_RIGHT, 32000, 10, 10, 0},
        {STITCH_RIGHT, 32001, 10, 10, 267},
        {STITCH_TOP, 70000, 10, 10, 267},   // would wrap to 4464
        {STITCH_TOP, -32001, 32000, 32000, 267},
    };
    for (const Row& r : rows)
        EXPECT_EQ(StitchDistanceRefusal(r.location, r.distance, r.lw, r.lh), r.refusal)
            << r.location << " " << r.distance;
}

TEST(StitchDistance, TheRememberedDistanceShowsInTheCurrentUnit)
{
    struct Row {
        int16_t rememberedUnit;
        int32_t pixels;
        const char* text;
        int16_t unit;
        int16_t resolution;
        const char* shown;
    };
    // When the unit has not changed the typed text comes back; otherwise the text is made from the
    // pixel count and the resolution. 1500 pixels at 300 per inch are 5 inches, and 5 * 2.54 gives
    // 12.70 cm.
    const Row rows[] = {
        {UNIT_INCHES, 1500, "5.00", UNIT_PIXELS, 300, "1500"},
        {UNIT_INCHES, 1500, "5.00", UNIT_CM, 300, "12.70"},
        {UNIT_INCHES, 1500, "5.00", UNIT_INCHES, 300, "5.00"},   // the text as typed
        {UNIT_CM, 300, "2.54", UNIT_INCHES, 300, "1.00"},
        {UNIT_CM, 300, "2.54", UNIT_PIXELS, 300, "300"},
        {UNIT_CM, -60, "-0.51", UNIT_PIXELS, 300, "-60"},
        {UNIT_PIXELS, -40, "-40", UNIT_PIXELS, 72, "-40"},
        {UNIT_PIXELS, 300, "300", UNIT_INCHES, 300, "1.00"},
        {UNIT_PIXELS, -150, "-150", UNIT_INCHES, 300, "-0.50"},
        {UNIT_PIXELS, 10, "10", UNIT_CM, 254, "0.10"},   // below one unit, kept signed
    };
    for (const Row& r : rows) {
        StitchSettingsRecord s;
        s.distanceUnit = r.rememberedUnit;
        s.distance = r.pixels;
        std::strncpy(s.distanceText, r.text, sizeof s.distanceText - 1);
        char out[16] = {};
        StitchDistanceText(s, r.unit, r.resolution, out);
        EXPECT_STREQ(out, r.shown) << r.text << " in unit " << r.unit;
    }
}
