// Planar images written straight into the editor's swap file, which the
// editor interleaves block by block on first reading; Esc during it; and
// the capability containers freed by whichever side owns them.
#include <string>

#include "frtwain_fixture.h"

using namespace fotrel;

namespace {

// A desktop whose memory is short enough for the editor to keep images of
// a few blocks in swap files.
class SwapTest : public FrtwainTest {
protected:
    void Configure(DesktopConfig& config) override { config.memoryBudget = 1400u * 1024; }
};

class StandardModeTest : public FrtwainTest {
protected:
    void Configure(DesktopConfig& config) override { config.mode = WindowsMode::Standard; }
};

TestSourceScript Planar(int32_t width, int32_t height)
{
    TestSourceScript s = FrtwainTest::Script();
    s.Planar = true;
    s.Width = width;
    s.Height = height;
    s.StripRows = 40;
    s.Mechanisms[TWSX_FILE] = s.Mechanisms[TWSX_NATIVE] = false;
    s.Mechanisms[TWSX_MEMORY] = true;
    s.Mechanism = TWSX_MEMORY;
    return s;
}

}  // namespace

TEST_F(SwapTest, PlanesGoIntoTheSwapFileAndReadBackInterleaved)
{
    struct Case {
        int32_t rows, columns, pad;
    };
    for (const Case c : {Case{40, 0, 0}, Case{7, 0, 3}, Case{9, 50, 0}}) {
        SCOPED_TRACE(testing::Message() << c.rows << " rows, " << c.columns << " columns, pad " << c.pad);
        MsgBoxScriptClear();
        FrameLog().commands.clear();
        TestSourceScript s = Planar(301, 150);
        s.StripRows = c.rows;
        s.StripColumns = c.columns;
        s.BytesPerRowPad = c.pad;
        const std::vector<int16_t> docs = Acquire(s);
        ASSERT_EQ(docs.size(), 1u) << testing::PrintToString(BoxTexts());
        EXPECT_TRUE(MsgBoxRecords().empty()) << testing::PrintToString(BoxTexts());
        const auto& seen = FrameLog().commands;
        EXPECT_EQ(std::count(seen.begin(), seen.end(), HOSTCMD_FINISH_PLANAR), 1);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), HOSTCMD_ROWS_BEGIN), 0) << "no rows were asked for";
        EXPECT_GE(std::count(seen.begin(), seen.end(), HOSTCMD_PROGRESS_STEP), 3);
        int16_t image = 0;
        {
            DocScope d(docs[0]);
            image = d->image;
            EXPECT_EQ(d->imageType, IMAGE_RGB);
        }
        ASSERT_EQ(BufGetInfo(image, BI_STORAGE), STORAGE_SWAP);
        for (int32_t y = 0; y < s.Height; ++y)
            for (int32_t x = 0; x < s.Width; x += 7) {
                const TestSourceRgb got = DocColour(docs[0], x, y);
                ASSERT_EQ(got.red, TestSourceSample(s, x, y, 0)) << x << "," << y;
                ASSERT_EQ(got.green, TestSourceSample(s, x, y, 1)) << x << "," << y;
                ASSERT_EQ(got.blue, TestSourceSample(s, x, y, 2)) << x << "," << y;
            }
        EXPECT_EQ(MemoryLedgerCount(PluginTask()), 0u);
    }
}

TEST_F(SwapTest, EscWhileThePlanesArriveDiscardsTheImage)
{
    FrameLog().stepsBeforeEsc = 2;
    EXPECT_TRUE(Acquire(Planar(301, 150)).empty());
    EXPECT_TRUE(MsgBoxRecords().empty()) << testing::PrintToString(BoxTexts());
    EXPECT_EQ(HostPendingImageCount(), 0);
    EXPECT_EQ(BufferCount(), 0);
    // An abort counts as done: the batch is not reset.
    EXPECT_EQ(Calls(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER), 1);
    EXPECT_EQ(Calls(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET), 0);
    EXPECT_FALSE(HostProgressShown());
}

TEST_F(FrtwainTest, In386EnhancedModeTheContainersAreLeftToTheSource)
{
    // A source that keeps its containers frees them itself ...
    TestSourceScript s = Script();
    s.FreesContainers = ContainerOwner::Source;
    EXPECT_EQ(Acquire(s).size(), 1u);
    EXPECT_EQ(TestSourceLiveContainers(), 0u);
    EXPECT_EQ(MemoryLedgerCount(PluginTask()), 0u);
    // ... one that hands them over loses them in this mode: the plug-in
    // leaves every container alone here.
    s.FreesContainers = ContainerOwner::Application;
    EXPECT_EQ(Acquire(s).size(), 1u);
    EXPECT_GT(MemoryLedgerCount(PluginTask()), 0u);
    EXPECT_EQ(MemoryLedgerEventCount(MemoryEventKind::DoubleFree), 0u);
}

TEST_F(StandardModeTest, OutsideEnhancedModeThePlugInFreesTheContainers)
{
    TestSourceScript s = Script();
    s.FreesContainers = ContainerOwner::Application;
    EXPECT_EQ(Acquire(s).size(), 1u);
    EXPECT_EQ(MemoryLedgerCount(PluginTask()), 0u);
    // The automatic source keeps none itself in this mode.
    s.FreesContainers = ContainerOwner::Auto;
    EXPECT_EQ(Acquire(s).size(), 1u);
    EXPECT_EQ(MemoryLedgerCount(PluginTask()), 0u);
    EXPECT_EQ(MemoryLedgerEventCount(MemoryEventKind::DoubleFree), 0u);
    EXPECT_EQ(MemoryLedgerEventCount(MemoryEventKind::FreeOfDeadHandle), 0u);
}
