// FGEFFECT's geometry at the first, middle and last steps, Cross Fade, the
// key colour, 8-bit transitions through 24 bits, the preparation of A and B,
// and FGGETEFFECTINFO.
#include <gtest/gtest.h>

#include <functional>

#include "conv_fixture.h"

using namespace fgconv;

namespace {

using EffectsTest = ConvTest;

// Where a destination pixel came from: frame A or B, its row and column.
struct Src {
    char frame;
    int r, c;
    bool operator==(const Src&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Src& s)
{
    return o << s.frame << "(" << s.r << "," << s.c << ")";
}

// Frames whose pixels name themselves: 24 bits blue = column, green = row,
// red tells A (0x11) from B (0xEE); 16 bits row << 7 | column, bit 14 for B.
TestFrame Named(char frame, int w, int h, int bits)
{
    TestFrame f(w, h, bits);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            if (bits == 24)
                f.SetBgr(r, c, BYTE(c), BYTE(r), frame == 'A' ? 0x11 : 0xEE);
            else
                f.SetWord(r, c, WORD((frame == 'B' ? 1 << 14 : 0) | r << 7 | c));
    return f;
}

Src Decode(const TestFrame& f, int r, int c)
{
    if (f.pixel == 3) {
        const BYTE* p = f.At(r, c);
        return {p[2] == 0x11 ? 'A' : p[2] == 0xEE ? 'B' : '?', p[1], p[0]};
    }
    const WORD w = f.Word(r, c);
    return {w & 1 << 14 ? 'B' : 'A', w >> 7 & 127, w & 127};
}

int16_t Effect(WORD id, TestFrame& dst, const TestFrame& a, const TestFrame& b, DWORD t, DWORD s)
{
    return FGEFFECT(id, dst.Header(), dst.Bits(), a.Header(), a.Bits(), b.Header(), b.Bits(), t, s);
}

constexpr BYTE ORDER[100] = {23, 34, 81, 73, 46, 60, 68, 20, 41, 21, 42, 72, 3,  11, 95, 75, 37, 76, 4,  55,
                             88, 51, 56, 89, 59, 18, 84, 49, 30, 31, 62, 33, 67, 25, 82, 97, 64, 91, 16, 40,
                             8,  43, 99, 45, 96, 36, 5,  7,  92, 78, 79, 13, 9,  57, 1,  83, 19, 69, 39, 22,
                             14, 87, 94, 52, 74, 27, 48, 29, 93, 85, 71, 2,  98, 10, 65, 47, 90, 12, 77, 100,
                             50, 80, 44, 86, 58, 53, 61, 38, 54, 63, 35, 15, 32, 66, 26, 24, 28, 70, 6,  17};

// The geometry of each effect halfway (T = 3, s = 2, progress 0.5) on a
// frame 40 wide and 30 high, worked out by hand: 40 x 0.5 = 20, 30 x 0.5 = 15.
struct Geometry {
    WORD id;
    std::function<Src(int r, int c)> expect;
};
Src A(int r, int c)
{
    return {'A', r, c};
}
Src B(int r, int c)
{
    return {'B', r, c};
}
const Geometry HALFWAY[] = {
    {EFFECT_BARNDOOR_OPEN, [](int r, int c) { return c >= 10 && c < 30 ? B(r, c) : A(r, c); }},
    {EFFECT_BARNDOOR_CLOSE, [](int r, int c) { return c < 10 || c >= 30 ? B(r, c) : A(r, c); }},
    // bars 3 rows high; even bars from the left, odd from the right
    {EFFECT_BARS_HORIZONTAL,
     [](int r, int c) { return (r / 3 % 2 == 0 ? c < 20 : c >= 20) ? B(r, c) : A(r, c); }},
    // bars 4 columns wide; even bars from the bottom, odd from the top
    {EFFECT_BARS_VERTICAL,
     [](int r, int c) { return (c / 4 % 2 == 0 ? r < 15 : r >= 15) ? B(r, c) : A(r, c); }},
    // slats of 3 rows, h = 1, rows r mod 3 <= 1
    {EFFECT_BLIND_HORIZONTAL, [](int r, int c) { return r % 3 <= 1 ? B(r, c) : A(r, c); }},
    // slats of 4 columns, h = 2, columns c mod 4 < 2
    {EFFECT_BLIND_VERTICAL, [](int r, int c) { return c % 4 < 2 ? B(r, c) : A(r, c); }},
    // e = 10, g = 7: A in columns 10-29 and rows 7-23
    {EFFECT_BOX_IN, [](int r, int c) { return c >= 10 && c < 30 && r >= 7 && r <= 23 ? A(r, c) : B(r, c); }},
    // left 10, E 20; bottom 7, G 15: B in columns 10-29 and rows 7-22
    {EFFECT_BOX_OUT, [](int r, int c) { return c >= 10 && c < 30 && r >= 7 && r <= 22 ? B(r, c) : A(r, c); }},
    // t = 20 div 3 - 1 = 5: matrix values 1-5
    {EFFECT_DISSOLVE,
     [](int r, int c) {
         static const int m[3][3] = {{7, 9, 5}, {2, 1, 4}, {6, 3, 8}};
         return m[r % 3][c % 3] <= 5 ? B(r, c) : A(r, c);
     }},
    {EFFECT_PEEL_LEFT, [](int r, int c) { return c >= 20 ? B(r, c) : A(r, c); }},
    {EFFECT_PEEL_RIGHT, [](int r, int c) { return c <= 20 ? B(r, c) : A(r, c); }},
    {EFFECT_PEEL_UP, [](int r, int c) { return r < 15 ? B(r, c) : A(r, c); }},
    {EFFECT_PEEL_DOWN, [](int r, int c) { return r >= 15 ? B(r, c) : A(r, c); }},
    {EFFECT_PUSH_LEFT, [](int r, int c) { return c < 20 ? A(r, c + 20) : B(r, c - 20); }},
    {EFFECT_PUSH_RIGHT, [](int r, int c) { return c >= 20 ? A(r, c - 20) : B(r, 20 + c); }},
    {EFFECT_PUSH_UP, [](int r, int c) { return r < 15 ? B(15 + r, c) : A(r - 15, c); }},
    {EFFECT_PUSH_DOWN, [](int r, int c) { return r < 15 ? A(r + 15, c) : B(r - 15, c); }},
    // blocks 4 x 3, k = 50
    {EFFECT_RANDOM_BLOCKS,
     [](int r, int c) { return 50 >= ORDER[10 * (r / 3) + c / 4] ? B(r, c) : A(r, c); }},
    {EFFECT_SLIDE_LEFT, [](int r, int c) { return c >= 20 ? B(r, c - 20) : A(r, c); }},
    {EFFECT_SLIDE_RIGHT, [](int r, int c) { return c < 20 ? B(r, 20 + c) : A(r, c); }},
    {EFFECT_SLIDE_UP, [](int r, int c) { return r < 15 ? B(15 + r, c) : A(r, c); }},
    {EFFECT_SLIDE_DOWN, [](int r, int c) { return r >= 15 ? B(r - 15, c) : A(r, c); }},
};

void ExpectGeometry(const TestFrame& dst, const std::function<Src(int, int)>& expect)
{
    for (int r = 0; r < dst.height; ++r)
        for (int c = 0; c < dst.width; ++c)
            ASSERT_EQ(Decode(dst, r, c), expect(r, c)) << "at row " << r << " column " << c;
}

TEST_F(EffectsTest, EveryEffectIsAAtTheFirstStepItsGeometryHalfwayAndBAtTheLast)
{
    for (const int bits : {24, 16}) {
        const TestFrame a = Named('A', 40, 30, bits), b = Named('B', 40, 30, bits);
        for (const Geometry& g : HALFWAY) {
            SCOPED_TRACE(testing::Message() << "effect " << g.id << ", " << bits << " bits");
            TestFrame dst(40, 30, bits);
            ASSERT_EQ(Effect(g.id, dst, a, b, 3, 1), CONV_DONE);
            ExpectGeometry(dst, A);
            ASSERT_EQ(Effect(g.id, dst, a, b, 3, 2), CONV_DONE);
            ExpectGeometry(dst, g.expect);
            ASSERT_EQ(Effect(g.id, dst, a, b, 3, 3), CONV_DONE);
            ExpectGeometry(dst, B);
            // A single step is the first.
            ASSERT_EQ(Effect(g.id, dst, a, b, 1, 1), CONV_DONE);
            ExpectGeometry(dst, A);
        }
    }
}

struct EdgeCase {
    const char* what;
    WORD id;
    int w, h;
    DWORD t, s;
    std::function<Src(int r, int c)> expect;
};
const EdgeCase EDGES[] = {
    {"Dissolve at 19 of 20: all but matrix value 9", EFFECT_DISSOLVE, 30, 30, 20, 19,
     [](int r, int c) { return r % 3 == 0 && c % 3 == 1 ? A(r, c) : B(r, c); }},
    {"Random Blocks, k = 1: block row 5, column 4", EFFECT_RANDOM_BLOCKS, 100, 100, 101, 2,
     [](int r, int c) { return r / 10 == 5 && c / 10 == 4 ? B(r, c) : A(r, c); }},
    {"Box Out at 2 of 3: columns 25-74, rows 25-75", EFFECT_BOX_OUT, 100, 100, 3, 2,
     [](int r, int c) { return c >= 25 && c <= 74 && r >= 25 && r <= 75 ? B(r, c) : A(r, c); }},
    {"Peel-Right with x = 0: one column", EFFECT_PEEL_RIGHT, 100, 10, 201, 2,
     [](int r, int c) { return c == 0 ? B(r, c) : A(r, c); }},
    // g = 0: the box's rows would run to row H, one past the frame.
    {"Box In with g = 0 stops at the top row", EFFECT_BOX_IN, 47, 23, 101, 2,
     [](int r, int c) { return c < 47 && r <= 22 ? A(r, c) : B(r, c); }},
    // Blocks 4 x 2: columns 40-46 and rows 20-22 lie past the tenth block.
    {"Random Blocks strips join the last block", EFFECT_RANDOM_BLOCKS, 47, 23, 3, 2,
     [](int r, int c) {
         return 50 >= ORDER[10 * std::min(r / 2, 9) + std::min(c / 4, 9)] ? B(r, c) : A(r, c);
     }},
    {"a step past T is T", EFFECT_PUSH_LEFT, 20, 10, 5, 9, B},
    {"step 0 is step 1", EFFECT_PUSH_LEFT, 20, 10, 5, 0, A},
    {"T = 0 is one step", EFFECT_DISSOLVE, 20, 10, 0, 0, A},
};

TEST_F(EffectsTest, EdgesOfTheGeometry)
{
    for (const EdgeCase& e : EDGES) {
        SCOPED_TRACE(e.what);
        const TestFrame a = Named('A', e.w, e.h, 24), b = Named('B', e.w, e.h, 24);
        TestFrame dst(e.w, e.h, 24);
        // A sentinel past the destination's last row.
        dst.bits.resize(dst.bits.size() + 64, 0x5C);
        ASSERT_EQ(Effect(e.id, dst, a, b, e.t, e.s), CONV_DONE);
        ExpectGeometry(dst, e.expect);
        for (size_t i = dst.stride * size_t(e.h); i < dst.bits.size(); ++i) ASSERT_EQ(dst.bits[i], 0x5C);
    }
}

TEST_F(EffectsTest, CrossFadeDarkensToBlackAndBack)
{
    TestFrame a(4, 2, 24), b(4, 2, 24);
    for (int c = 0; c < 4; ++c) a.SetBgr(0, c, BYTE(30 + 50 * c), 100, 255), a.SetBgr(1, c, 61, 60, 59);
    struct Step {
        DWORD t, s;
        int d;  // -1 unchanged, 255 black, else subtracted
    };
    for (const Step st : {Step{10, 1, -1}, Step{10, 10, -1}, Step{10, 5, 255}, Step{10, 6, 255},
                          Step{10, 3, 60}, Step{10, 8, 60}, Step{11, 11, -1}, Step{1, 1, -1}}) {
        SCOPED_TRACE(testing::Message() << "step " << st.s << " of " << st.t);
        TestFrame dst(4, 2, 24);
        ASSERT_EQ(FGEFFECT(EFFECT_CROSS_FADE, dst.Header(), dst.Bits(), a.Header(), a.Bits(), nullptr,
                           nullptr, st.t, st.s),
                  CONV_DONE);
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 4; ++c)
                for (int ch = 0; ch < 3; ++ch) {
                    const int v = a.At(r, c)[ch];
                    const int want = st.d < 0 ? v : std::max(0, v - st.d);
                    ASSERT_EQ(dst.At(r, c)[ch], want) << r << "," << c << " channel " << ch;
                }
    }
    // 16 bits: the channels expanded, darkened by 60 and packed again.
    TestFrame a16(1, 1, 16), dst16(1, 1, 16);
    a16.SetWord(0, 0, WORD(31 << 10 | 16 << 5 | 7));  // red 255, green 135, blue 63
    ASSERT_EQ(FGEFFECT(EFFECT_CROSS_FADE, dst16.Header(), dst16.Bits(), a16.Header(), a16.Bits(), nullptr,
                       nullptr, 10, 3),
              CONV_DONE);
    EXPECT_EQ(dst16.Word(0, 0), WORD((195 >> 3) << 10 | (75 >> 3) << 5 | (3 >> 3)));
}

TEST_F(EffectsTest, EightBitCrossFadeFadesOnlyTheTable)
{
    TestFrame a(5, 3, 8), dst(5, 3, 8);
    for (int i = 0; i < 256; ++i) a.Colours()[i] = RGBQUAD{BYTE(i), 70, 200, 0};
    a.Header()->biClrUsed = 100;
    for (size_t i = 0; i < a.bits.size(); ++i) a.bits[i] = BYTE(i * 7);
    for (int i = 0; i < 256; ++i) dst.Colours()[i] = RGBQUAD{1, 2, 3, 4};
    ASSERT_EQ(
        FGEFFECT(EFFECT_CROSS_FADE, dst.Header(), dst.Bits(), a.Header(), a.Bits(), nullptr, nullptr, 10, 3),
        CONV_DONE);
    EXPECT_EQ(dst.bits, a.bits);
    for (int i = 0; i < 100; ++i) {
        const RGBQUAD& q = dst.Colours()[i];
        ASSERT_TRUE(q.rgbBlue == std::max(0, i - 60) && q.rgbGreen == 10 && q.rgbRed == 140) << i;
    }
    EXPECT_EQ(dst.Colours()[100].rgbBlue, 1);  // past A's count: not written
}

TEST_F(EffectsTest, KeyColourLetsBShowThroughA)
{
    // Bytes 255, 0, 255, 0: blue 255, green 0, red 255.
    FGSETKEYCOLOR(0x00FF00FF);
    for (const WORD id : {EFFECT_TRANSCOLOR_SOURCE, EFFECT_TRANSCOLOR_DESTINATION}) {
        SCOPED_TRACE(id);
        TestFrame a(3, 1, 24), b = Named('B', 3, 1, 24), dst(3, 1, 24);
        a.SetBgr(0, 0, 250, 3, 249);  // the key in its top five bits
        a.SetBgr(0, 1, 247, 0, 255);  // blue 247 is not
        a.SetBgr(0, 2, 255, 8, 255);  // nor green 8
        // Steps do not matter.
        ASSERT_EQ(Effect(id, dst, a, b, 7, 1), CONV_DONE);
        EXPECT_EQ(Decode(dst, 0, 0), B(0, 0));
        EXPECT_EQ(dst.At(0, 1)[0], 247);
        EXPECT_EQ(dst.At(0, 2)[1], 8);
    }
    // 16 bits compare the expanded channels.
    TestFrame a(2, 1, 16), b = Named('B', 2, 1, 16), dst(2, 1, 16);
    a.SetWord(0, 0, WORD(31 << 10 | 0 << 5 | 31));
    a.SetWord(0, 1, WORD(31 << 10 | 1 << 5 | 31));
    ASSERT_EQ(Effect(EFFECT_TRANSCOLOR_SOURCE, dst, a, b, 1, 1), CONV_DONE);
    EXPECT_EQ(Decode(dst, 0, 0), B(0, 0));
    EXPECT_EQ(dst.Word(0, 1), a.Word(0, 1));
}

// One colour per frame: A red, B blue, each in a table of one entry.
TestFrame Flat8(int w, int h, RGBQUAD colour)
{
    TestFrame f(w, h, 8);
    f.Colours()[0] = colour;
    f.Header()->biClrUsed = 1;
    return f;
}

TEST_F(EffectsTest, EightBitFramesCompositeInTwentyFourBits)
{
    FGSETQUALITY(1);
    const RGBQUAD red{0, 0, 200, 0}, blue{200, 0, 0, 0};
    const TestFrame a = Flat8(40, 30, red), b = Flat8(40, 30, blue);
    TestFrame dst(40, 30, 8);
    dst.Header()->biClrUsed = 77;
    ASSERT_EQ(Effect(EFFECT_BARNDOOR_OPEN, dst, a, b, 3, 2), CONV_DONE);
    // The exact octree of the composite: black, red, blue, whites.
    EXPECT_EQ(dst.Header()->biClrUsed, 236u);
    for (int r = 0; r < 30; ++r)
        for (int c = 0; c < 40; ++c) {
            const RGBQUAD& q = dst.Colours()[dst.At(r, c)[0]];
            const bool showsB = c >= 10 && c < 30;
            ASSERT_EQ(q.rgbBlue, showsB ? 200 : 0) << r << "," << c;
            ASSERT_EQ(q.rgbRed, showsB ? 0 : 200) << r << "," << c;
        }
    // The first and last steps copy the frame and its table; the count stays the caller's.
    TestFrame first(40, 30, 8);
    first.Header()->biClrUsed = 77;
    ASSERT_EQ(Effect(EFFECT_BOX_OUT, first, a, b, 3, 3), CONV_DONE);
    EXPECT_EQ(first.Header()->biClrUsed, 77u);
    EXPECT_EQ(first.Colours()[0].rgbBlue, 200);
    EXPECT_EQ(first.bits, b.bits);
    // Key colour red: B shows wherever A is red.
    FGSETKEYCOLOR(0x00C80000);
    ASSERT_EQ(Effect(EFFECT_TRANSCOLOR_DESTINATION, dst, a, b, 1, 1), CONV_DONE);
    EXPECT_EQ(dst.Colours()[dst.At(3, 3)[0]].rgbBlue, 200);
}

TEST_F(EffectsTest, PlainCopyTakesATableWhole)
{
    TestFrame a = Flat8(6, 2, RGBQUAD{9, 8, 7, 0}), dst(6, 2, 8);
    for (int i = 1; i < 256; ++i) a.Colours()[i] = RGBQUAD{BYTE(i), 0, 0, 0};
    a.bits.assign(a.bits.size(), 3);
    ASSERT_EQ(FGEFFECT(EFFECT_NONE, dst.Header(), dst.Bits(), a.Header(), a.Bits(), nullptr, nullptr, 1, 1),
              CONV_DONE);
    EXPECT_EQ(dst.bits, a.bits);
    EXPECT_EQ(std::memcmp(dst.Colours(), a.Colours(), 256 * sizeof(RGBQUAD)), 0);
}

TEST_F(EffectsTest, AAndBAreBroughtToTheDestinationsDepthAndSize)
{
    // A 24 bits at half size, B 16 bits at full size, the destination 16 bits.
    TestFrame a(20, 15, 24), b = Named('B', 40, 30, 16), dst(40, 30, 16);
    for (size_t i = 0; i < a.bits.size(); ++i) a.bits[i] = BYTE(i * 13);
    const std::vector<BYTE> aHeader = a.header, bHeader = b.header;
    const size_t blocks = MemoryLedgerCount(TestTask());
    ASSERT_EQ(FGEFFECT(EFFECT_NONE, dst.Header(), dst.Bits(), a.Header(), a.Bits(), nullptr, nullptr, 1, 1),
              CONV_DONE);
    TestFrame a16(20, 15, 16), want(40, 30, 16);
    ASSERT_EQ(FGCONVERT(a.Bits(), a.Header(), a16.Bits(), a16.Header()), CONV_DONE);
    ASSERT_EQ(FGRESAMPLE(CONV_BPP_16, a16.Bits(), 20, 15, want.Bits(), 40, 30), 1);
    EXPECT_EQ(dst.bits, want.bits);
    // Halfway through Peel-Up: B's rows 0-14 over the converted A.
    ASSERT_EQ(Effect(EFFECT_PEEL_UP, dst, a, b, 3, 2), CONV_DONE);
    for (int c = 0; c < 40; ++c) {
        EXPECT_EQ(Decode(dst, 14, c), B(14, c));
        EXPECT_EQ(dst.Word(15, c), want.Word(15, c));
    }
    EXPECT_EQ(a.header, aHeader);
    EXPECT_EQ(b.header, bHeader);
    EXPECT_EQ(MemoryLedgerCount(TestTask()), blocks);

    // Each temporary missing in turn: -1, and nothing left allocated.
    for (DWORD n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        MemoryFailNthAllocation(n);
        EXPECT_EQ(Effect(EFFECT_PEEL_UP, dst, a, b, 3, 2), CONV_NO_MEMORY);
        MemoryClearFaults();
        EXPECT_EQ(MemoryLedgerCount(TestTask()), blocks);
    }
}

TEST_F(EffectsTest, RefusalsLeaveTheDestinationAlone)
{
    const TestFrame a = Named('A', 8, 4, 24), b = Named('B', 8, 4, 24);
    struct Refusal {
        const char* what;
        WORD id;
        WORD depth;
        bool withB;
    };
    for (const Refusal f :
         {Refusal{"depth 32", EFFECT_DISSOLVE, 32, true}, Refusal{"depth 4", EFFECT_NONE, 4, true},
          Refusal{"id 26", 26, 24, true}, Refusal{"no B", EFFECT_PUSH_UP, 24, false}}) {
        SCOPED_TRACE(f.what);
        TestFrame dst(8, 4, 24);
        dst.Header()->biBitCount = f.depth;
        const TestFrame before = dst;
        EXPECT_EQ(FGEFFECT(f.id, dst.Header(), dst.Bits(), a.Header(), a.Bits(),
                           f.withB ? b.Header() : nullptr, f.withB ? b.Bits() : nullptr, 3, 2),
                  CONV_UNSUPPORTED);
        EXPECT_EQ(dst.bits, before.bits);
    }
    // A frame of a depth no conversion takes: its conversion's 0.
    TestFrame odd = Named('A', 8, 4, 24), dst(8, 4, 16);
    odd.Header()->biBitCount = 4;
    EXPECT_EQ(Effect(EFFECT_DISSOLVE, dst, odd, b, 3, 2), CONV_UNSUPPORTED);
}

TEST_F(EffectsTest, InfoNamesEveryEffectAndItsKind)
{
    static const char* const NAMES[] = {
        "Barndoor Open",  "Barndoor Close", "Bars-Horizontal", "Bars-Vertical",     "Blind Horizontal",
        "Blind Vertical", "Box In",         "Box Out",         "Cross Fade",        "Dissolve",
        "Peel-Left",      "Peel-Right",     "Peel-Up",         "Peel-Down",         "Push-Left",
        "Push-Right",     "Push-Up",        "Push-Down",       "Random Blocks",     "Slide-Left",
        "Slide-Right",    "Slide-Up",       "Slide-Down",      "TransColor-Source", "TransColor-Destination"};
    ConvEffectInfo info{};
    info.effectId = 0;
    info.idEchoed = 0xBEEF;
    EXPECT_EQ(FGGETEFFECTINFO(&info), 25);
    EXPECT_EQ(info.idEchoed, 0xBEEF);  // nothing written
    for (WORD id = 1; id <= 25; ++id) {
        SCOPED_TRACE(id);
        info = ConvEffectInfo{};
        info.effectId = id;
        ASSERT_EQ(FGGETEFFECTINFO(&info), 1);
        EXPECT_EQ(info.idEchoed, id);
        EXPECT_STREQ(info.name, NAMES[id - 1]);
        EXPECT_EQ(info.kind, id == 9 ? 2 : id == 24 ? 3 : id == 25 ? 4 : 1);
    }
    info = ConvEffectInfo{};
    info.effectId = 26;
    EXPECT_EQ(FGGETEFFECTINFO(&info), 0);
    EXPECT_EQ(info.idEchoed, 0);
}

}  // namespace
