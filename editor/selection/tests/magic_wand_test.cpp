// The magic wand's seed fill against a breadth-first flood fill, the
// per-channel similarity, palette colours, a fill deeper than one stack
// block, and Esc.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "editor/document/tests/doc_fixture.h"
#include "editor/selection/selection.h"
#include "windows.h"

using namespace fotrel;

namespace {

// Runs MagicWandSelect through Wand, which hands back the mask's bytes and, on request, the box
// and the raw result. The main test compares masks and boxes with Reference, a breadth-first fill
// written independently, over gray and RGB images. The others use cases worked out by hand: the
// similarity limit, palette colours, a long column and a stopped fill. Wand frees each mask it
// receives, so tests can compare BufferCount before and after. TearDown puts back the port that
// the Esc test changes.
class WandTest : public DocTest {
protected:
    void TearDown() override
    {
        SelectionPort() = SelectionShellPort{};
        DocTest::TearDown();
    }
    // The wand's mask of the document at the seed, or empty on failure.
    std::vector<BYTE> Wand(int16_t doc, int16_t x, int16_t y, int16_t similarity, RECT* box = nullptr,
                           int16_t* result = nullptr)
    {
        RECT b{};
        // The seed goes in as y, then x, the reverse of Wand's own parameters. A result below 1 is
        // a failure code, not a buffer to read or free.
        const int16_t mask = MagicWandSelect(HWND{}, doc, -1, 1, y, x, &b, similarity);
        if (result) *result = mask;
        if (box) *box = b;
        if (mask < 1) return {};
        std::vector<BYTE> out = ReadBuffer(mask);
        BufFree(mask);
        return out;
    }
};

// 4-connected flood fill from the seed where every channel stays within s of the seed's.
std::vector<BYTE> Reference(const std::vector<BYTE>& px, int w, int h, int channels, int sx, int sy, int s)
{
    std::vector<BYTE> out(size_t(w) * h, 0);
    const auto near = [&](int x, int y) {
        for (int c = 0; c < channels; ++c) {
            // The difference is taken as int, so it keeps its sign instead of wrapping. It is
            // measured from the seed and not from the neighbouring pixel, so a slow gradient still
            // ends once it is more than s away from the seed.
            const int d =
                int(px[(size_t(y) * w + x) * channels + c]) - px[(size_t(sy) * w + sx) * channels + c];
            if (d > s || d < -s) return false;
        }
        return true;
    };
    std::deque<std::pair<int, int>> queue{{sx, sy}};
    // A pixel is marked when it is queued, not when it is taken out, so it enters the queue once
    // at most.
    out[size_t(sy) * w + sx] = 255;
    while (!queue.empty()) {
        const auto [x, y] = queue.front();
        queue.pop_front();
        const int nx[4] = {x + 1, x - 1, x, x}, ny[4] = {y, y, y + 1, y - 1};
        for (int i = 0; i < 4; ++i) {
            // Must come before the reference below, which would otherwise point outside the
            // vector.
            if (nx[i] < 0 || ny[i] < 0 || nx[i] >= w || ny[i] >= h) continue;
            BYTE& o = out[size_t(ny[i]) * w + nx[i]];
            if (o || !near(nx[i], ny[i])) continue;
            o = 255;
            queue.emplace_back(nx[i], ny[i]);
        }
    }
    return out;
}

}  // namespace

TEST_F(WandTest, FillMatchesTheFloodFillForEverySimilarity)
{
    constexpr int W = 37, H = 29;
    struct Case {
        WORD type;
        int channels;
    };
    for (const Case t : {Case{IMAGE_GRAY, 1}, Case{IMAGE_RGB, 3}}) {
        // Blobs, bars and a spiral-like maze of a few levels, with noise.
        std::vector<BYTE> px(size_t(W) * H * t.channels);
        unsigned seed = 12345;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                for (int c = 0; c < t.channels; ++c) {
                    // A fixed start value and unsigned wraparound give the same noise on each run,
                    // so a failure can be repeated.
                    seed = seed * 1103515245u + 12345u;
                    // Levels are 0, 60, 120 or 180 and the noise adds up to 19, so the largest
                    // value, 199, fits a byte. Adjacent levels differ by 41 to 79: similarities 10
                    // and 30 cannot join them, 64 joins some pixels and not others, and 255 takes
                    // the whole image.
                    const int level = ((x / 5 + y / 4 + (x * y) % 7) % 4) * 60;
                    px[(size_t(y) * W + x) * t.channels + c] = BYTE(level + int((seed >> 16) % 20));
                }
        const int16_t doc = MakeDoc(t.type, W, H, px);
        ASSERT_GT(doc, 0);
        for (const int s : {0, 10, 30, 64, 255})
            for (const auto& [sx, sy] : {std::pair{0, 0}, {18, 14}, {36, 28}, {5, 20}}) {
                SCOPED_TRACE(testing::Message()
                             << "type " << t.type << " similarity " << s << " seed " << sx << "," << sy);
                RECT box{};
                const std::vector<BYTE> mask = Wand(doc, int16_t(sx), int16_t(sy), int16_t(s), &box);
                const std::vector<BYTE> want = Reference(px, W, H, t.channels, sx, sy, s);
                ASSERT_EQ(mask, want);
                // The box is the filled area's, not the image's.
                RECT expect{W, H, -1, -1};
                for (int y = 0; y < H; ++y)
                    for (int x = 0; x < W; ++x)
                        if (want[size_t(y) * W + x]) {
                            // The box starts inside out, so the first filled pixel sets all four
                            // sides. The seed is always filled, so the box does not stay that way.
                            expect.left = std::min<long>(expect.left, x),
                            expect.right = std::max<long>(expect.right, x);
                            expect.top = std::min<long>(expect.top, y),
                            expect.bottom = std::max<long>(expect.bottom, y);
                        }
                EXPECT_EQ(box.left, expect.left);
                EXPECT_EQ(box.top, expect.top);
                EXPECT_EQ(box.right, expect.right);
                EXPECT_EQ(box.bottom, expect.bottom);
            }
    }
}

TEST_F(WandTest, SimilarityIsPerChannelAroundTheSeed)
{
    // Seed (100, 100, 100); (164, 36, 100) lies within 64 on every channel, (165, 100, 100) does not.
    const std::vector<BYTE> px = {100, 100, 100, 164, 36, 100, 165, 100, 100};
    const int16_t doc = MakeDoc(IMAGE_RGB, 3, 1, px);
    // The limit is inclusive: differences of +64 and -64 pass and 65 does not.
    EXPECT_EQ(Wand(doc, 0, 0, 64), (std::vector<BYTE>{255, 255, 0}));
    EXPECT_EQ(Wand(doc, 0, 0, 65), (std::vector<BYTE>{255, 255, 255}));
}

TEST_F(WandTest, IndexedImagesComparePaletteColours)
{
    // Indices 0 and 2 share one colour; 1 differs; 7 lies past the palette (black).
    alignas(LOGPALETTE) BYTE block[sizeof(LOGPALETTE) + 3 * sizeof(PALETTEENTRY)] = {};
    // LOGPALETTE already contains one entry, so the block has room for the three used here.
    auto* lp = reinterpret_cast<LOGPALETTE*>(block);
    lp->palVersion = 0x300;
    lp->palNumEntries = 3;
    PALETTEENTRY* e = lp->palPalEntry;
    e[0] = {10, 200, 30, 0};
    // Black on purpose: it equals the colour taken for an index past the palette, so index 1 and
    // index 7 must match each other.
    e[1] = {0, 0, 0, 0};
    e[2] = {10, 200, 30, 0};
    const HPALETTE palette = CreatePalette(lp);
    ASSERT_TRUE(palette);
    const int16_t doc = MakeDoc(IMAGE_INDEXED, 5, 1, {0, 2, 0, 1, 7});
    {
        DocScope d(doc);
        d->palette = palette;
    }
    EXPECT_EQ(Wand(doc, 0, 0, 0), (std::vector<BYTE>{255, 255, 255, 0, 0}));
    // The seed is the pixel with index 1. It takes in its neighbour with index 7 and stops at
    // index 0 on the left.
    EXPECT_EQ(Wand(doc, 3, 0, 0), (std::vector<BYTE>{0, 0, 0, 255, 255}));
    {
        DocScope d(doc);
        // An indexed document without a palette has no colours to compare and must fail with an
        // error code. The document also lets go of the handle here, before it is deleted below.
        d->palette = HPALETTE{};
    }
    int16_t result = 0;
    EXPECT_TRUE(Wand(doc, 0, 0, 0, nullptr, &result).empty());
    EXPECT_EQ(result, ERR_BAD_INDEX);
    DeleteObject(palette);
}

// A one-pixel-wide column stacks one frame a row: more than the first stack block holds.
TEST_F(WandTest, DeepFillsGrowTheStack)
{
    constexpr int H = 5000;
    const int16_t doc = MakeDoc(IMAGE_GRAY, 1, H, {40});
    // Taken after the document is made, so its own buffers count on both sides of the comparison.
    const int16_t before = BufferCount();
    RECT box{};
    // Starting at row 1666 makes the fill run both ways, up to row 0 and down to row 4999.
    const std::vector<BYTE> mask = Wand(doc, 0, H / 3, 0, &box);
    EXPECT_EQ(mask, std::vector<BYTE>(H, 255));
    EXPECT_EQ(box.top, 0);
    EXPECT_EQ(box.bottom, H - 1);
    EXPECT_EQ(BufferCount(), before) << "the stack and the mask are freed";
}

TEST_F(WandTest, EscStopsTheFillAndFreesTheMask)
{
    const int16_t doc = MakeDoc(IMAGE_GRAY, 20, 20, {9});
    // A nonzero return asks the fill to stop; this one lets the early steps pass, so the fill is
    // under way when it ends.
    SelectionPort().progressStep = [](DWORD position) noexcept -> int16_t { return position >= 5 ? 1 : 0; };
    const int16_t before = BufferCount();
    int16_t result = 0;
    EXPECT_TRUE(Wand(doc, 3, 3, 0, nullptr, &result).empty());
    EXPECT_EQ(result, -10);
    // Wand got no buffer to free, so an equal count shows that the fill released its own mask and
    // stack.
    EXPECT_EQ(BufferCount(), before);
}
