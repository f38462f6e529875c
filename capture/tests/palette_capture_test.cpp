// The capture palette builder: the nearest-colour table against a
// brute-force search, the colours a sampled frame adds (one gray, the
// replacement past 236 colours), the static colours, the fixed 3-3-2
// palette; and the palette capture run from the Capture menu.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "kernel/module.h"
#include "shell_fixture.h"

const ResourceSet* ResourceSet_FILMGRAB() noexcept;

using namespace shelltest;

namespace {

struct Palette {
    WORD version = 0x300, count = 256;
    PALETTEENTRY entries[256]{};
    LOGPALETTE* Get() { return reinterpret_cast<LOGPALETTE*>(this); }
};
static_assert(sizeof(Palette) == 4 + 1024);

PALETTEENTRY Of555(int v) { return PALETTEENTRY{BYTE((v >> 10 & 31) * 8), BYTE((v >> 5 & 31) * 8), BYTE((v & 31) * 8), 0}; }

int BruteNearest(const PALETTEENTRY* e, int first, int last, int v)
{
    const PALETTEENTRY c = Of555(v);
    int best = -1, distance = 1 << 30;
    for (int i = first; i <= last; ++i) {
        const int d = std::abs(e[i].peRed - c.peRed) + std::abs(e[i].peGreen - c.peGreen) +
                      std::abs(e[i].peBlue - c.peBlue);
        if (d < distance) {
            distance = d;
            best = i;
        }
    }
    return best;
}

// A 16-bit bottom-up frame of w x h whose every pixel is given by colour(x, y).
template <class F>
std::vector<BYTE> Frame555(int w, int h, F colour)
{
    const int stride = (w * 2 + 3) / 4 * 4;
    std::vector<BYTE> f(size_t(stride) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const WORD v = WORD(colour(x, y));
            std::memcpy(&f[size_t(y) * stride + x * 2], &v, 2);
        }
    return f;
}

class PaletteBuilderTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        if (HasFatalFailure()) return;
        static const ModuleDesc TEST_MODULE{"FGPAL.EXE", "FGPAL", MODULE_PROGRAM, nullptr, nullptr, nullptr, {},
                                            ResourceSet_FILMGRAB(), 0};
        ModuleRegisterBuiltin(TEST_MODULE);
        ASSERT_TRUE(ModuleCreateInstance(TEST_MODULE, TestTask()));
        Cap() = ShellState{};
    }
    void TearDown() override
    {
        Cap() = ShellState{};
        DesktopTest::TearDown();
    }
};

TEST_F(PaletteBuilderTest, TheTableHoldsTheNearestEntryOfEveryColour)
{
    std::mt19937 random(42);
    for (WORD count : {WORD(256), WORD(21), WORD(1)}) {
        SCOPED_TRACE(count);
        Palette p;
        p.count = count;
        for (WORD i = 0; i < count; ++i)
            p.entries[i] = PALETTEENTRY{BYTE(random()), BYTE(random()), BYTE(random()), 0};
        // Equal entries: the first of them wins.
        if (count > 2) p.entries[count - 1] = p.entries[1];
        std::vector<BYTE> map(32768, 0xEE);
        BuildPaletteMapTable(map.data(), p.Get());
        int wrong = 0;
        for (int v = 0; v < 32768; ++v)
            if (map[size_t(v)] != BruteNearest(p.entries, 0, count - 1, v) && ++wrong < 5)
                ADD_FAILURE() << "colour " << v << ": " << int(map[size_t(v)]) << " against "
                              << BruteNearest(p.entries, 0, count - 1, v);
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(PalNearest(0, WORD(count - 1), p.entries, 0x7FFF), BruteNearest(p.entries, 0, count - 1, 0x7FFF));
    }
}

TEST_F(PaletteBuilderTest, SampledFramesAddTheirColoursBetweenTheStaticOnes)
{
    // A uniform gray: one sampled colour between the twenty static ones,
    // which on a display without a palette are the fixed table's.
    Palette p;
    WORD c = 10;
    const WORD gray = WORD(16 << 10 | 16 << 5 | 16);
    std::vector<BYTE> frame = Frame555(64, 48, [&](int, int) { return gray; });
    CapPalSampleFrame(frame.data(), &c, 64, 48, p.Get());
    EXPECT_EQ(c, 11);
    EXPECT_EQ(p.count, 21);
    EXPECT_EQ(p.version, 0x300);
    EXPECT_EQ(p.entries[10].peRed, 128);
    EXPECT_EQ(p.entries[10].peGreen, 128);
    const BYTE first[3] = {128, 0, 0}, last[3] = {255, 251, 240};
    EXPECT_EQ(p.entries[1].peRed, first[0]);
    EXPECT_EQ(p.entries[1].peGreen, first[1]);
    EXPECT_EQ(p.entries[11].peRed, last[0]);
    EXPECT_EQ(p.entries[11].peGreen, last[1]);
    EXPECT_EQ(p.entries[11].peBlue, last[2]);
    EXPECT_EQ(p.entries[20].peRed, 255);
    EXPECT_EQ(p.entries[20].peBlue, 255);
    // The same frame again adds nothing.
    CapPalSampleFrame(frame.data(), &c, 64, 48, p.Get());
    EXPECT_EQ(c, 11);

    // A frame of 1200 distinct colours: the first 236 fill entries 10 to
    // 245, and each further one replaces the nearest of them.
    Palette q;
    c = 10;
    std::vector<BYTE> many = Frame555(30, 40, [](int x, int y) { return (y * 30 + x) * 27 % 32768; });
    CapPalSampleFrame(many.data(), &c, 30, 40, q.Get());
    EXPECT_EQ(c, 246);
    EXPECT_EQ(q.count, 256);
    // The last sampled colour (row 39, column 29) is in the palette.
    const PALETTEENTRY lastColour = Of555((39 * 30 + 29) * 27 % 32768);
    bool found = false;
    for (int i = 10; i <= 245; ++i)
        found |= q.entries[i].peRed == lastColour.peRed && q.entries[i].peGreen == lastColour.peGreen &&
                 q.entries[i].peBlue == lastColour.peBlue;
    EXPECT_TRUE(found);
    // The static colours stay where they are.
    EXPECT_EQ(q.entries[255].peRed, 255);
    EXPECT_EQ(q.entries[255].peGreen, 255);
    EXPECT_EQ(q.entries[0].peRed, 0);
}

TEST_F(PaletteBuilderTest, TheFixedPaletteMapsTheTopBitsOfEachColour)
{
    Palette p;
    std::vector<BYTE> map(32768);
    PalDefault332(p.Get(), map.data());
    EXPECT_EQ(map[32767], 255);
    EXPECT_EQ(map[0], 0);
    for (int v = 0; v < 32768; v += 37) {
        const PALETTEENTRY& e = p.entries[map[size_t(v)]];
        const PALETTEENTRY c = Of555(v);
        EXPECT_EQ(e.peRed, c.peRed & 0xE0) << v;
        EXPECT_EQ(e.peGreen, c.peGreen & 0xE0) << v;
        EXPECT_EQ(e.peBlue, c.peBlue & 0xC0) << v;
    }
}

// ---------------------------------------------------------------------------
// From the Capture menu

class PaletteRunTest : public ShellTest {};

TEST_F(PaletteRunTest, ManualSamplingHandsThePaletteToTheDriver)
{
    Start();
    ASSERT_TRUE(Frame());
    Command(CMD_CAPTURE_MODE);
    ASSERT_TRUE(Mode() & MODE_LIVE_READY);
    SetIni(SECTION_CAPPAL, "Mathod", "203");
    SetIni(SECTION_CAPPAL, "Time", "2");
    auto key = [](WORD vk) {
        for (bool down : {true, false}) {
            HardwareEvent e;
            e.kind = HardwareKind::Key;
            e.vk = vk;
            e.down = down;
            HardwareInputPush(e);
        }
    };
    // Cancel in MANU_PAL before Next samples nothing.
    key(VK_RETURN);   // the settings' OK
    key(VK_ESCAPE);   // MANU_PAL's Cancel
    const std::vector<BYTE> before(State()->liveView.colorMap, State()->liveView.colorMap + 32768);
    Command(CMD_PALETTE);
    RunUntilIdle();
    EXPECT_TRUE(MsgBoxRecords().empty());
    EXPECT_EQ(std::vector<BYTE>(State()->liveView.colorMap, State()->liveView.colorMap + 32768), before);
    EXPECT_TRUE(IsWindowEnabled(Frame()));

    // Next twice: two frames sampled, the table built and handed over.
    key(VK_RETURN);   // the settings' OK
    key(VK_RETURN);   // Next
    key(VK_RETURN);   // Next
    Command(CMD_PALETTE);
    RunUntilIdle();
    EXPECT_TRUE(MsgBoxRecords().empty());
    const LOGPALETTE* p = State()->liveView.palette;
    ASSERT_TRUE(p);
    std::vector<bool> used(256);
    for (int v = 0; v < 32768; ++v) used[State()->liveView.colorMap[v]] = true;
    EXPECT_GT(std::count(used.begin(), used.end(), true), 21) << "the moving picture gave many colours";
    EXPECT_EQ(State()->engine.progressDialog, HWND{});
    EXPECT_TRUE(IsWindowEnabled(Frame()));
    // The live table maps the palette's own colours onto themselves.
    for (WORD i = 0; i < 256; ++i) {
        if (!used[i]) continue;
        const PALETTEENTRY& e = p->palPalEntry[i];
        const int v = (e.peRed >> 3) << 10 | (e.peGreen >> 3) << 5 | (e.peBlue >> 3);
        const PALETTEENTRY& m = p->palPalEntry[State()->liveView.colorMap[v]];
        EXPECT_TRUE(m.peRed == e.peRed && m.peGreen == e.peGreen && m.peBlue == e.peBlue) << i;
    }
    EXPECT_EQ(Ini(SECTION_CAPPAL, "Mathod"), "203");
}

}  // namespace
