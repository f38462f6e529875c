// The post-processing pipeline: its steps on small images against the same
// work done by hand, the freeing of intermediates and of the step record,
// the refusals, HOSTCMD_POSTPROCESS's id checks, and the Process lines of
// command files.
#include <cstring>
#include <vector>

#include "editor/processing/tone/tone.h"
#include "host_fixture.h"

using namespace fotrel;

namespace {

using Pixels = std::vector<std::vector<BYTE>>;  // rows of width x bytes per pixel

class PostProcessTest : public HostTest {
protected:
    int16_t MakeImage(int16_t bits, WORD width, WORD height)
    {
        const int16_t image = BufCreate(bits, int16_t(width), int16_t(height), 1, 4, BUF_ANY);
        EXPECT_GT(image, 0);
        RowScope rows(image, 0, ROW_WRITE);
        const WORD bytes = WORD(width * (bits / 8));
        for (WORD y = 0; y < height; ++y) {
            auto row = rows.Next();
            for (WORD x = 0; x < bytes; ++x) row[x] = BYTE(7 + 37 * y + 11 * x);
        }
        return image;
    }
    static Pixels Read(int16_t image)
    {
        WORD width = 0, height = 0, bpp = 0;
        if (BufGetDims(image, &width, &height, &bpp) != 1) return {};
        Pixels p;
        RowScope rows(image, 0, ROW_READ);
        for (WORD y = 0; y < height; ++y) {
            auto row = rows.Next();
            p.emplace_back(row.begin(), row.begin() + width * bpp);
        }
        return p;
    }
    static HGLOBAL StepBlock(const PostProcessStep& step)
    {
        const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, POSTPROCESS_CLIENT_BLOCK_BYTES);
        GlobalLockGuard lock(block);
        std::memcpy(lock.Get(), &step, sizeof step);
        return block;
    }
};

Pixels MirrorByHand(const Pixels& in, int bpp)
{
    Pixels out = in;
    for (size_t y = 0; y < in.size(); ++y) {
        const size_t w = in[y].size() / bpp;
        for (size_t x = 0; x < w; ++x)
            for (int c = 0; c < bpp; ++c) out[y][x * bpp + c] = in[y][(w - 1 - x) * bpp + c];
    }
    return out;
}
Pixels UpsideDownByHand(const Pixels& in)
{
    return Pixels(in.rbegin(), in.rend());
}
// A quarter turn clockwise (or counter-clockwise) of pixels bpp bytes wide.
Pixels TurnByHand(const Pixels& in, int bpp, bool clockwise)
{
    const size_t h = in.size(), w = in[0].size() / bpp;
    Pixels out(w, std::vector<BYTE>(h * bpp));
    for (size_t y = 0; y < w; ++y)
        for (size_t x = 0; x < h; ++x)
            for (int c = 0; c < bpp; ++c)
                out[y][x * bpp + c] = clockwise ? in[h - 1 - x][y * bpp + c] : in[x][(w - 1 - y) * bpp + c];
    return out;
}
Pixels InvertByHand(Pixels p)
{
    for (auto& row : p)
        for (BYTE& b : row) b = BYTE(~b);
    return p;
}

}  // namespace

TEST_F(PostProcessTest, StepsMatchTheSameWorkDoneByHand)
{
    struct Case {
        const char* what;
        int16_t bits;
        int16_t flip, invert;
        Pixels (*expect)(const Pixels&, int bpp);
        int16_t rotate = 0;
    };
    const Case cases[] = {
        {"RGB turned clockwise, then mirrored", 24, 1, 0,
         [](const Pixels& p, int b) { return MirrorByHand(TurnByHand(p, b, true), b); }, 90},
        {"gray turned counter-clockwise", 8, 0, 0,
         [](const Pixels& p, int b) { return TurnByHand(p, b, false); }, -90},
        {"gray mirrored", 8, 1, 0, [](const Pixels& p, int b) { return MirrorByHand(p, b); }},
        {"RGB mirrored keeps each pixel's bytes", 24, 1, 0,
         [](const Pixels& p, int b) { return MirrorByHand(p, b); }},
        {"gray upside down", 8, 2, 0, [](const Pixels& p, int) { return UpsideDownByHand(p); }},
        {"RGB inverted", 24, 0, 1, [](const Pixels& p, int) { return InvertByHand(p); }},
        {"RGB upside down, then inverted", 24, 2, 1,
         [](const Pixels& p, int) { return InvertByHand(UpsideDownByHand(p)); }},
        {"gray mirrored, then inverted", 8, 1, 1,
         [](const Pixels& p, int b) { return InvertByHand(MirrorByHand(p, b)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int16_t source = MakeImage(c.bits, 5, 3);
        const Pixels before = Read(source);
        const int16_t buffersBefore = BufferCount();
        PostProcessStep step{};
        step.flip = c.flip;
        step.invert = c.invert;
        step.rotate = c.rotate;
        const int16_t result = PostProcessRun(source, StepBlock(step));
        ASSERT_GT(result, 0);
        EXPECT_NE(result, source);
        EXPECT_EQ(Read(result), c.expect(before, c.bits / 8));
        EXPECT_EQ(Read(source), before) << "the source stays when it is not to be freed";
        EXPECT_EQ(BufferCount(), buffersBefore + 1) << "the intermediate of a two-step run is gone";
        EXPECT_EQ(BufGetInfo(result, BI_MODIFIED), 1);
        BufFree(result);
        BufFree(source);
    }
}

TEST_F(PostProcessTest, ToneStepAppliesTheEnginesTables)
{
    // Given limits per channel for RGB, and the automatic limits for gray.
    for (const int16_t bits : {int16_t(24), int16_t(8)}) {
        SCOPED_TRACE(bits);
        const int16_t source = MakeImage(bits, 6, 4);
        const Pixels before = Read(source);
        PostProcessStep step{};
        step.toneKind = bits == 24 ? 2 : 1;
        const BYTE highs[3] = {200, 180, 250}, lows[3] = {20, 40, 0};
        std::memcpy(step.toneFirst, highs, 3);
        std::memcpy(step.toneSecond, lows, 3);
        const int16_t result = PostProcessRun(source, StepBlock(step));
        ASSERT_GT(result, 0);

        // The same tables built by hand through the engine.
        AdjustTarget& t = Target();
        t = AdjustTarget{};
        t.image = source;
        t.type = bits == 24 ? IMAGE_RGB : IMAGE_GRAY;
        if (step.toneKind == 1) { ASSERT_EQ(HistogramCompute(&t), 0); }
        ASSERT_TRUE(ToneLutAlloc(bits == 8));
        const WORD words[3] = {};
        ASSERT_EQ(ToneLutFromStep(WORD(step.toneKind), words, highs, lows), 1);
        Pixels expect = before;
        for (size_t y = 0; y < before.size(); ++y) {
            if (bits == 24)
                LutApplyRgb(expect[y].data(), before[y].data(), 6, ToneLutTable(LUT_RED),
                            ToneLutTable(LUT_GREEN), ToneLutTable(LUT_BLUE));
            else
                LutApplyGray(expect[y].data(), before[y].data(), 6, ToneLutTable(LUT_GRAY));
        }
        ToneLutFree();
        HistogramFree();
        EXPECT_EQ(Read(result), expect);
        EXPECT_NE(Read(result), before) << "the fixture's levels do not already fill the limits";
        BufFree(result);
        BufFree(source);
    }
}

TEST_F(PostProcessTest, ResampleTakesItsSizeInTheStepsUnit)
{
    struct Case {
        int16_t unit, resolution;
        int32_t width, height;
        WORD expectWidth, expectHeight;
    };
    const Case cases[] = {
        {0, 0, 7, 3, 7, 3},      // pixels
        {3, 0, 200, 50, 10, 2},  // percent of 5 x 4
        {1, 200, 7, 3, 14, 6},   // hundredths of an inch at 200 dpi
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        const int16_t source = MakeImage(24, 5, 4);
        PostProcessStep step{};
        step.resample = 1;
        step.resampleUnit = c.unit;
        step.resampleResolution = c.resolution;
        step.resampleWidth = c.width;
        step.resampleHeight = c.height;
        step.freeSource = 1;
        const int16_t result = PostProcessRun(source, StepBlock(step));
        ASSERT_GT(result, 0);
        EXPECT_EQ(WORD(BufGetInfo(result, BI_WIDTH)), c.expectWidth);
        EXPECT_EQ(WORD(BufGetInfo(result, BI_HEIGHT)), c.expectHeight);
        EXPECT_LT(BufGetInfo(source, BI_WIDTH), 0) << "the source was freed";
        BufFree(result);
    }
}

TEST_F(PostProcessTest, RefusalsFreeWhatTheRunMadeAndReplyZero)
{
    struct Case {
        const char* what;
        PostProcessStep step;
        const char* message;  // the box shown, or null
    };
    PostProcessStep turn45{}, badTone{}, badFlip{}, nothing{};
    turn45.rotate = 45;
    // Flip and invert succeed, then a curve step with a gamma of 0 fails.
    badTone.flip = 1;
    badTone.invert = 1;
    badTone.toneKind = 12;
    badFlip.flip = 3;
    nothing.freeSource = 1;
    const Case cases[] = {
        {"rotate 45", turn45, "-52"},
        {"a failing third step", badTone, "-52"},
        {"an unknown flip", badFlip, "-52"},
        {"every field 0", nothing, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MsgBoxScriptClear();
        MsgBoxScriptStrict(true);
        if (c.message) MsgBoxScriptPush({c.message});
        const int16_t source = MakeImage(24, 4, 4);
        const Pixels before = Read(source);
        const int16_t buffersBefore = BufferCount();
        PostProcessStep step = c.step;
        step.freeRecord = 1;
        const HGLOBAL block = StepBlock(step);
        EXPECT_EQ(PostProcessRun(source, block), 0);
        EXPECT_EQ(GlobalSize(block), 0u) << "the record is freed when it asks";
        EXPECT_EQ(BufferCount(), buffersBefore) << "no intermediate is left";
        EXPECT_EQ(Read(source), before) << "the source stays";
        EXPECT_EQ(MsgBoxScriptPending(), 0u);
        for (const MsgBoxRecord& r : MsgBoxRecords()) EXPECT_FALSE(r.unexpected) << r.text;
        BufFree(source);
    }
}

TEST_F(PostProcessTest, RequestTakesOnlyPendingImagesAndTracksTheResult)
{
    const int16_t foreign = MakeImage(8, 4, 2);
    PostProcessStep step{};
    step.invert = 1;
    step.freeSource = 1;
    step.freeRecord = 1;
    int16_t source = 0, result = 0;
    LRESULT foreignReply = 1, shortReply = 1;
    DWORD keptAfterRefusal = 0;
    RunPeer("HELPER", [&] {
        const HGLOBAL create = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(ImageCreateParams));
        {
            GlobalLockGuard lock(create);
            auto* p = lock.As<ImageCreateParams>();
            p->bitsPerPixel = 8;
            p->width = 4;
            p->height = 2;
        }
        source = int16_t(Request(HOSTCMD_CREATE_IMAGE, MAKELONG(create, 0)));
        GlobalFree(create);
        const HGLOBAL block = StepBlock(step);
        foreignReply = Request(HOSTCMD_POSTPROCESS, MAKELONG(foreign, WORD(block)));
        keptAfterRefusal = GlobalSize(block);
        const HGLOBAL shortBlock = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 40);
        shortReply = Request(HOSTCMD_POSTPROCESS, MAKELONG(source, WORD(shortBlock)));
        GlobalFree(shortBlock);
        result = int16_t(Request(HOSTCMD_POSTPROCESS, MAKELONG(source, WORD(block))));
    });
    ASSERT_GT(source, 0);
    EXPECT_EQ(foreignReply, 0) << "not an image the host made";
    EXPECT_GT(keptAfterRefusal, 0u) << "a refused request frees nothing";
    EXPECT_EQ(shortReply, 0) << "a short step record";
    ASSERT_GT(result, 0);
    EXPECT_NE(result, source);
    EXPECT_EQ(HostPendingImageCount(), 1) << "the result replaces the freed source";
    Request(HOSTCMD_DISCARD_IMAGE, result);
    EXPECT_EQ(HostPendingImageCount(), 0) << "the helper may discard (or finish) the result";
    BufFree(foreign);
}

TEST_F(PostProcessTest, ProcessLinesParseAsTheirEighteenNumbers)
{
    struct Case {
        const char* line;
        int16_t count;
        int16_t rotate, flip, invert, tone, resample, unit;
        int32_t width, height;
    };
    const Case cases[] = {
        {"0 0 1", 3, 0, 0, 1, 0, 0, 0, 0, 0},
        {"90 2 0 2 1 1 1 200 200 200 10 10 10 1 300 3 50 75", 18, 90, 2, 0, 2, 1, 3, 50, 75},
        {"-90 1", 2, -90, 1, 0, 0, 0, 0, 0, 0},
        {"", 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"1 x 3", 1, 1, 0, 0, 0, 0, 0, 0, 0},  // stops at the first word that is no number
        {"garbage", 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"0 0 0 0 0 0 0 0 0 0 0 0 0 1 72 0 99999999999999 12", 18, 0, 0, 0, 0, 1, 0, 0, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        PostProcessStep s{};
        const int16_t n = PostProcessParseLine(c.line, &s);
        EXPECT_EQ(n, c.count);
        EXPECT_EQ(s.freeSource, 1);
        EXPECT_EQ(s.freeRecord, 1);
        EXPECT_EQ(s.planar, 0);
        EXPECT_EQ(s.rotate, c.rotate);
        EXPECT_EQ(s.flip, c.flip);
        EXPECT_EQ(s.invert, c.invert);
        EXPECT_EQ(s.toneKind, c.tone);
        EXPECT_EQ(s.resample, c.resample);
        EXPECT_EQ(s.resampleUnit, c.unit);
        if (c.count == 18 && c.width) { EXPECT_EQ(s.resampleWidth, c.width); }
        EXPECT_EQ(s.resampleHeight, c.height);
    }
    PostProcessStep s{};
    PostProcessParseLine("90 2 0 2 1 2 3 200 180 170 10 20 30", &s);
    EXPECT_EQ(s.toneWords[2], 3);
    EXPECT_EQ(s.toneFirst[1], 180);
    EXPECT_EQ(s.toneSecond[2], 30);
}

TEST_F(PostProcessTest, ProcessLineRunsOnTheOpenedRgbOrGrayDocumentOnly)
{
    SettingsState& settings = Settings();
    for (const WORD type : {WORD(IMAGE_RGB), WORD(IMAGE_INDEXED)}) {
        SCOPED_TRACE(type);
        const int16_t image = MakeImage(type == IMAGE_RGB ? 24 : 8, 4, 3);
        const Pixels before = Read(image);
        DocRecord header{};
        header.imageType = type;
        header.subtype = type == IMAGE_RGB ? IMAGE_RGB : IMAGE_INDEXED16;
        const int16_t doc = DocCreate(&header, 0, 0, 0, 0, 0, 0, image);
        ASSERT_GT(doc, 0);
        settings.openWithPostProcess = true;
        std::strcpy(settings.postProcessText, "0 0 1");
        const int16_t buffersBefore = BufferCount();
        const int16_t processed = PostProcessFromMacro(doc);
        settings.openWithPostProcess = false;
        int16_t now = 0;
        {
            DocScope rec(doc);
            now = rec->image;
        }
        if (type == IMAGE_RGB) {
            EXPECT_EQ(processed, 1);
            EXPECT_NE(now, image);
            EXPECT_EQ(Read(now), InvertByHand(before));
            EXPECT_EQ(BufferCount(), buffersBefore) << "the source was freed for its result";
        } else {
            EXPECT_EQ(processed, 0) << "an indexed image is left alone";
            EXPECT_EQ(now, image);
            EXPECT_EQ(Read(now), before);
        }
        DocFree(doc);
    }
}
