// FRTWAIN's transfers with the scripted source, as a table of pixel type,
// depth, mechanism, planar or chunky data and strip shapes: each image is
// compared with the source's picture as the editor holds it, and the
// plug-in keeps no memory afterwards.
#include <cstdio>
#include <string>

#include "frtwain_fixture.h"

using namespace fotrel;

namespace {

enum class Mech { Memory, File, Native };

struct XferCase {
    Mech mech;
    TW_UINT16 type;
    int16_t depth;
    bool planar = false;
    int32_t stripRows = 0, stripColumns = 0, pad = 0;
    TW_UINT32 preferred = 32768;
    TW_UINT16 flavor = TWPF_CHOCOLATE;
    TW_UINT16 format = TWFF_TIFF;
};

std::string Name(const XferCase& c)
{
    static const char* types[] = {"BW", "GRAY", "RGB", "PALETTE"};
    static const char* mechs[] = {"memory", "file", "native"};
    char text[160];
    std::snprintf(text, sizeof text, "%s %s-%d%s rows %d cols %d pad %d buffer %u flavour %u format %u",
                  mechs[int(c.mech)], types[c.type], c.depth, c.planar ? " planar" : "", int(c.stripRows),
                  int(c.stripColumns), int(c.pad), unsigned(c.preferred), unsigned(c.flavor),
                  unsigned(c.format));
    return text;
}

TestSourceScript ScriptFor(const XferCase& c)
{
    TestSourceScript s = TestSourceDefaultScript();
    s.AutoScan = true;
    s.Picture = SourcePicture::Noise;
    s.Width = 37;
    s.Height = 23;
    s.PixelType = c.type;
    s.BitDepth = c.depth;
    s.Planar = c.planar;
    s.StripRows = c.stripRows;
    s.StripColumns = c.stripColumns;
    s.BytesPerRowPad = c.pad;
    s.Preferred = c.preferred;
    s.PixelFlavor = c.flavor;
    s.Mechanisms[TWSX_MEMORY] = c.mech == Mech::Memory;
    s.Mechanisms[TWSX_FILE] = c.mech != Mech::Native;
    s.Mechanisms[TWSX_NATIVE] = true;
    s.Mechanism = TWSX_NATIVE;
    for (bool& f : s.FileFormats) f = false;
    s.FileFormats[c.format] = true;
    return s;
}

// A memory transfer widens samples as FRTWAIN's row conversions do; the
// other mechanisms carry 8-bit samples the source widened itself.
BYTE Widened(Mech mech, TW_UINT16 type, int bits, TW_UINT16 sample)
{
    if (mech != Mech::Memory) return TestSourceSampleTo8(sample, bits);
    if (type == TWPT_GRAY && bits == 4) return BYTE(16 * sample);
    switch (bits) {
        case 6:
            return BYTE(4 * sample);
        case 4:
            return BYTE(16 * sample + 15);
        case 1:
            return sample ? 255 : 0;
        default:
            return BYTE(sample);
    }
}

TestSourceRgb Expected(const XferCase& c, const TestSourceScript& s, int32_t x, int32_t y)
{
    switch (c.type) {
        case TWPT_BW:
        case TWPT_PALETTE:
            return TestSourcePaletteEntry(s, TestSourceSample(s, x, y, 0));
        case TWPT_GRAY: {
            const BYTE v = Widened(c.mech, c.type, c.depth, TestSourceSample(s, x, y, 0));
            return {v, v, v};
        }
        default: {
            const int bits = c.depth / 3;
            return {Widened(c.mech, c.type, bits, TestSourceSample(s, x, y, 0)),
                    Widened(c.mech, c.type, bits, TestSourceSample(s, x, y, 1)),
                    Widened(c.mech, c.type, bits, TestSourceSample(s, x, y, 2))};
        }
    }
}

// The editor's type and subtype a memory or native transfer gives.
std::pair<int16_t, int16_t> ExpectedType(const XferCase& c)
{
    switch (c.type) {
        case TWPT_BW:
            return {IMAGE_INDEXED, IMAGE_BLACK_WHITE};
        case TWPT_GRAY:
            // A 4-bit native DIB is a 16-colour image with its gray table.
            if (c.mech == Mech::Native && c.depth == 4) return {IMAGE_INDEXED, IMAGE_INDEXED16};
            return {IMAGE_GRAY, IMAGE_GRAY};
        case TWPT_PALETTE:
            return {IMAGE_INDEXED, c.depth == 4 ? IMAGE_INDEXED16 : IMAGE_INDEXED};
        default:
            return {IMAGE_RGB, IMAGE_RGB};
    }
}

const XferCase CASES[] = {
    // Memory, chunky: every pixel type and depth.
    {Mech::Memory, TWPT_BW, 1},
    {Mech::Memory, TWPT_BW, 1, false, 0, 0, 0, 32768, TWPF_VANILLA},
    {Mech::Memory, TWPT_GRAY, 4},
    {Mech::Memory, TWPT_GRAY, 8},
    {Mech::Memory, TWPT_RGB, 24},
    {Mech::Memory, TWPT_RGB, 18},
    {Mech::Memory, TWPT_RGB, 12},
    {Mech::Memory, TWPT_RGB, 3},
    {Mech::Memory, TWPT_PALETTE, 8},
    {Mech::Memory, TWPT_PALETTE, 4},
    // Memory, strip shapes: short strips, strips side by side at odd
    // offsets, padded rows, a buffer of a few rows.
    {Mech::Memory, TWPT_RGB, 24, false, 5},
    {Mech::Memory, TWPT_RGB, 24, false, 4, 10},
    {Mech::Memory, TWPT_BW, 1, false, 3, 10, 2},
    {Mech::Memory, TWPT_GRAY, 4, false, 6, 9},
    {Mech::Memory, TWPT_RGB, 12, false, 7, 11, 1},
    {Mech::Memory, TWPT_RGB, 3, false, 2, 13},
    {Mech::Memory, TWPT_PALETTE, 4, false, 0, 0, 3},
    {Mech::Memory, TWPT_RGB, 24, false, 0, 0, 0, 300},
    // Memory, planar 8-8-8 through the editor's rows.
    {Mech::Memory, TWPT_RGB, 24, true},
    {Mech::Memory, TWPT_RGB, 24, true, 4, 9, 1},
    // Native: the packed DIB of the source's depth.
    {Mech::Native, TWPT_BW, 1},
    {Mech::Native, TWPT_GRAY, 4},
    {Mech::Native, TWPT_GRAY, 8},
    {Mech::Native, TWPT_RGB, 24},
    {Mech::Native, TWPT_RGB, 12},
    {Mech::Native, TWPT_PALETTE, 8},
    {Mech::Native, TWPT_PALETTE, 4},
    // File: TIFF and BMP files the editor opens.
    {Mech::File, TWPT_BW, 1},
    {Mech::File, TWPT_GRAY, 8},
    {Mech::File, TWPT_RGB, 24},
    {Mech::File, TWPT_PALETTE, 8},
    {Mech::File, TWPT_RGB, 24, false, 0, 0, 0, 32768, TWPF_CHOCOLATE, TWFF_BMP},
    {Mech::File, TWPT_PALETTE, 4, false, 0, 0, 0, 32768, TWPF_CHOCOLATE, TWFF_BMP},
};

}  // namespace

TEST_F(FrtwainTest, EveryMechanismDeliversTheSourcesPicture)
{
    for (const XferCase& c : CASES) {
        SCOPED_TRACE(Name(c));
        MsgBoxScriptClear();
        const TestSourceScript s = ScriptFor(c);
        const std::vector<int16_t> docs = Acquire(s);
        ASSERT_EQ(docs.size(), 1u) << "boxes: " << testing::PrintToString(BoxTexts());
        EXPECT_TRUE(MsgBoxRecords().empty()) << testing::PrintToString(BoxTexts());
        const int16_t doc = docs[0];
        {
            DocScope d(doc);
            ASSERT_TRUE(d);
            EXPECT_EQ(BufGetInfo(d->image, BI_WIDTH), s.Width);
            EXPECT_EQ(BufGetInfo(d->image, BI_HEIGHT), s.Height);
            EXPECT_EQ(d->xResolution, s.Resolution);
            if (c.mech != Mech::File) {
                const auto [type, subtype] = ExpectedType(c);
                EXPECT_EQ(d->imageType, type);
                EXPECT_EQ(d->subtype, subtype);
            }
        }
        int wrong = 0;
        for (int32_t y = 0; y < s.Height; ++y)
            for (int32_t x = 0; x < s.Width; ++x) {
                const TestSourceRgb want = Expected(c, s, x, y), got = DocColour(doc, x, y);
                if (want.red == got.red && want.green == got.green && want.blue == got.blue) continue;
                if (++wrong <= 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": " << int(got.red) << " "
                                  << int(got.green) << " " << int(got.blue) << ", wanted " << int(want.red)
                                  << " " << int(want.green) << " " << int(want.blue);
            }
        EXPECT_EQ(wrong, 0);
        // One image, ended once; the plug-in holds nothing afterwards.
        EXPECT_EQ(Calls(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER), 1);
        EXPECT_EQ(MemoryLedgerCount(PluginTask()), 0u);
        EXPECT_EQ(TestSourceLiveContainers(), 0u);
        TestSourceClearCalls();
    }
    EXPECT_EQ(MemoryLedgerEventCount(MemoryEventKind::DoubleFree), 0u);
    EXPECT_EQ(MemoryLedgerEventCount(MemoryEventKind::FreeOfDeadHandle), 0u);
    EXPECT_EQ(MemoryLedgerEventCount(MemoryEventKind::FreeOfLockedBlock), 0u);
    EXPECT_EQ(HostPendingImageCount(), 0);
    EXPECT_EQ(HostOpenCursorCount(), 0);
}
