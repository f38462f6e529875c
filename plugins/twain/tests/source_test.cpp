// FRTWAIN's handling of the source manager and the source: the hidden
// window and its start, one source at a time, Select Source, the source
// modes of particular makers, a missing TWAIN.DLL, the 3 s timer and the
// end through the editor's close broadcast.
#include <string>

#include "dialog_steps.h"
#include "frtwain_fixture.h"

using namespace fotrel;

namespace {

TestSourceScript Maker(const char* manufacturer, TW_UINT16 major, TW_UINT16 minor)
{
    TestSourceScript s = FrtwainTest::Script();
    std::strcpy(s.Manufacturer, manufacturer);
    s.VersionMajor = major;
    s.VersionMinor = minor;
    s.Mechanisms[TWSX_FILE] = s.Mechanisms[TWSX_NATIVE] = false;
    s.Mechanisms[TWSX_MEMORY] = true;
    s.Mechanism = TWSX_MEMORY;
    return s;
}

}  // namespace

TEST_F(FrtwainTest, TheEditorStartsOneHiddenPlugInThatAnswersAndKeepsRunning)
{
    TestSourceScript s = Script();
    s.AutoScan = false;
    ASSERT_TRUE(TestSourceWriteScript(s));
    Command(CMD_ACQUIRE);
    const HWND plugin = Plugin();
    ASSERT_TRUE(plugin);
    EXPECT_FALSE(IsWindowVisible(plugin));
    EXPECT_EQ(FrameLog().doneMessages, 1) << "it answers the start at once";
    EXPECT_EQ(FrameLog().lastDoneWindow, WORD(plugin));
    EXPECT_FALSE(Shell().helperBusy);
    // The source's interface is up and active, for the user to scan with.
    const HWND ui = TestSourceWindow();
    ASSERT_TRUE(ui);
    EXPECT_EQ(GetActiveWindow(), ui);
    EXPECT_EQ(Calls(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS), 1);

    // The editor's WM_CLOSE is ignored; a second start reuses the same program.
    PostMessage(plugin, WM_CLOSE, 0, 0);
    RunUntilIdle();
    EXPECT_TRUE(IsWindow(plugin));
    EXPECT_EQ(GetModuleUsage(GetModuleHandle("FRTWAIN")), 1);

    // Scanning from the interface itself: a click on Scan.
    dialog_steps::ClickIn(GetDlgItem(ui, TESTSRC_SCAN), 4, 4);
    RunUntil([this] { return DocCount() == 1; }, 10000);
    EXPECT_EQ(DocCount(), 1);
    CloseSource();
    EXPECT_EQ(Calls(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS), 1);
    EXPECT_EQ(Calls(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS), 1);
    EXPECT_TRUE(IsWindow(plugin));
}

TEST_F(FrtwainTest, OneSourceAtATime)
{
    TestSourceScript s = Script();
    s.AutoScan = false;
    ASSERT_TRUE(TestSourceWriteScript(s));
    Command(CMD_ACQUIRE);
    const HWND ui = TestSourceWindow();
    ASSERT_TRUE(ui);
    SetActiveWindow(frame_);
    Command(CMD_ACQUIRE);
    EXPECT_EQ(GetActiveWindow(), ui) << "Acquire brings the open source forward";
    EXPECT_EQ(Calls(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS), 1);
    EXPECT_TRUE(MsgBoxRecords().empty());
    Command(CMD_SELECT_SOURCE);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Cannot enable more than one Data Source."});
    EXPECT_EQ(GetActiveWindow(), ui);
}

TEST_F(FrtwainTest, SelectSourceDisablesTheEditorWhileTheDialogIsUp)
{
    Command(CMD_SELECT_SOURCE);
    const HWND dialog = dialog_steps::DialogCaptioned("Select Source");
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(IsWindowEnabled(frame_));
    EXPECT_EQ(dialog_steps::ListItems(dialog, TWAIN_SELECT_LIST), std::vector<std::string>{"Test Source"});
    dialog_steps::Press(VK_RETURN);
    RunUntilIdle();
    EXPECT_FALSE(dialog_steps::DialogCaptioned("Select Source"));
    EXPECT_TRUE(IsWindowEnabled(frame_));
    EXPECT_EQ(GetActiveWindow(), frame_);
    char def[80] = "";
    GetPrivateProfileString("TWAIN", "Default Source", "", def, sizeof def, "TWAIN.INI");
    EXPECT_STREQ(def, "C:\\WINDOWS\\TWAIN\\TESTSRC.DS");
    EXPECT_TRUE(MsgBoxRecords().empty());
}

TEST_F(FrtwainTest, WithoutSourcesTheErrorNamesTheMissingSource)
{
    OFSTRUCT ofs{};
    ASSERT_NE(OpenFile("C:\\WINDOWS\\TWAIN\\TESTSRC.DS", &ofs, OF_DELETE), HFILE_ERROR);
    Command(CMD_ACQUIRE);
    Command(CMD_SELECT_SOURCE);
    const std::string missing =
        "No TWAIN Source found in the TWAIN directory.  Refer to your TWAIN Source installation "
        "instructions.";
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"TWAIN Error\nError opening Data Source. " + missing,
                                                    "TWAIN Error\nError accessing Data Source. " + missing}));
    EXPECT_TRUE(IsWindowEnabled(frame_));
}

TEST_F(FrtwainTest, WithoutTheSourceManagerAcquireOnlyTellsSo)
{
    OFSTRUCT ofs{};
    ASSERT_NE(OpenFile("C:\\WINDOWS\\TWAIN.DLL", &ofs, OF_DELETE), HFILE_ERROR);
    Command(CMD_ACQUIRE);
    EXPECT_EQ(BoxTexts(),
              std::vector<std::string>{"Could not find the TWAIN Source Manager (TWAIN.DLL).  Please copy "
                                       "the TWAIN Source Manager from your source disk to your Windows "
                                       "directory."});
    EXPECT_TRUE(TestSourceCalls().empty());
    EXPECT_TRUE(IsWindow(Plugin()));
}

TEST_F(FrtwainTest, TheMakersVersionTwoSourceGivesOneImageAndCloses)
{
    TestSourceScript s = Maker("Logitech Inc.", 2, 0);
    s.Images = 3;
    EXPECT_EQ(Acquire(s, false).size(), 1u) << "asked for one image";
    EXPECT_FALSE(TestSourceWindow()) << "and closed right after it";
    EXPECT_EQ(Calls(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS), 1);
}

TEST_F(FrtwainTest, TheMakersVersionTwoOneSourceSendsPlanarDataTheOrdinaryWay)
{
    // The planes come through the path of interleaved rows, which the
    // test source's plane-sized strips do not fill.
    TestSourceScript s = Maker("Logitech Inc.", 2, 1);
    s.Planar = true;
    Acquire(s);
    const auto& seen = FrameLog().commands;
    EXPECT_EQ(std::count(seen.begin(), seen.end(), HOSTCMD_GET_IMAGE_DESC), 0);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), HOSTCMD_ROWS_BEGIN), 1);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), HOSTCMD_FINISH_PLANAR), 0);
    EXPECT_TRUE(BoxShown("are more than tansfer buffer size"));

    // Any other maker's planar source goes through the planar path.
    MsgBoxScriptClear();
    FrameLog().commands.clear();
    s = Maker("Logitech Inc.", 2, 2);
    s.Planar = true;
    EXPECT_EQ(Acquire(s).size(), 1u);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), HOSTCMD_GET_IMAGE_DESC), 1);
    EXPECT_TRUE(MsgBoxRecords().empty());
}

TEST_F(FrtwainTest, ThisMakersSourcesCloseWithinThreeSecondsAfterATransfer)
{
    const std::vector<int16_t> docs = Acquire(Maker("Mustek Inc.", 1, 0), false);
    EXPECT_EQ(docs.size(), 1u);
    EXPECT_TRUE(TestSourceWindow()) << "still there right after the transfer";
    AdvanceClock(3100);
    Pump();
    EXPECT_FALSE(TestSourceWindow());
    EXPECT_EQ(GetActiveWindow(), frame_) << "the editor comes to the front";

    // Any other source stays and comes back to the front at the next tick.
    TestSourceClearCalls();
    EXPECT_EQ(Acquire(Maker("Desktop Test Devices", 1, 0), false).size(), 1u);
    SetActiveWindow(frame_);
    AdvanceClock(3100);
    Pump();
    ASSERT_TRUE(TestSourceWindow());
    EXPECT_EQ(GetActiveWindow(), TestSourceWindow());
}

TEST_F(FrtwainTest, TheCloseBroadcastShutsTheSourceAndTheManager)
{
    TestSourceScript s = Script();
    s.AutoScan = false;
    ASSERT_TRUE(TestSourceWriteScript(s));
    Command(CMD_ACQUIRE);
    ASSERT_TRUE(TestSourceWindow());
    const HWND plugin = Plugin();
    WORD used = 0;
    frhelp::SlotView slots[frhelp::TABLE_SLOTS];
    const HINSTANCE help = LoadLibrary("C:\\FOTREL\\FRHELP.DLL");
    ASSERT_TRUE(frhelp::TableSnapshot(&used, slots));
    EXPECT_EQ(used, 1);
    EXPECT_EQ(slots[0].window, plugin) << "it registered for the editor's close";
    frhelp::PXMISC(frhelp::PXMISC_CLOSE_ALL, frhelp::PXMISC_CLOSE_ALL, 0, 0);
    ASSERT_TRUE(RunUntil([&] { return !IsWindow(plugin); }, 10000));
    EXPECT_EQ(Calls(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS), 1);
    EXPECT_EQ(Calls(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS), 1);
    EXPECT_FALSE(TestSourceWindow());
    RunUntilIdle();
    EXPECT_EQ(MemoryLedgerEventCount(MemoryEventKind::FreedAtTaskExit), 0u) << "nothing was left behind";
    FreeLibrary(help);
}

TEST_F(FrtwainTest, ASecondInstanceEndsAtOnce)
{
    Command(CMD_SELECT_SOURCE);
    dialog_steps::Press(VK_ESCAPE);
    RunUntilIdle();
    ASSERT_TRUE(Plugin());
    const HINSTANCE second = StartModule("C:\\FOTREL\\PLUG_IN\\FRTWAIN.EXE", "U");
    EXPECT_GE(WORD(second), 32);
    RunUntilIdle();
    EXPECT_EQ(GetModuleUsage(GetModuleHandle("FRTWAIN")), 1);
}

// Esc in the source's window is its Cancel: the window goes and the source
// closes, at once and after a scan made from the keyboard (Alt+S), when the
// user comes back to the window from the new document.
TEST_F(FrtwainTest, EscClosesTheSourcesWindowAsCancelDoes)
{
    TestSourceScript s = Script();
    s.AutoScan = false;
    ASSERT_TRUE(TestSourceWriteScript(s));
    for (const bool scanFirst : {false, true}) {
        SCOPED_TRACE(scanFirst ? "after a scan" : "at once");
        const int closed = Calls(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS);
        Command(CMD_ACQUIRE);
        const HWND ui = TestSourceWindow();
        ASSERT_TRUE(ui);
        if (scanFirst) {
            const int docs = DocCount();
            dialog_steps::PushKey(VK_MENU, true);
            dialog_steps::Press('S');
            dialog_steps::PushKey(VK_MENU, false);
            RunUntil([&] { return DocCount() == docs + 1; }, 10000);
            ASSERT_EQ(DocCount(), docs + 1);
            SetActiveWindow(ui);
            RunUntilIdle();
        }
        dialog_steps::Press(VK_ESCAPE);
        RunUntil([] { return !TestSourceWindow(); }, 10000);
        EXPECT_FALSE(TestSourceWindow());
        EXPECT_EQ(Calls(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS), closed + 1);
        RunUntilIdle();
    }
}

// Ended by the session's end while its source is open, FRTWAIN closes the
// source and the manager: what the source kept (the containers it answered
// with) is freed by its owner, and nothing is left for the desktop to free.
TEST_F(FrtwainTest, EndedWithTheSourceOpenItLeavesNothingBehind)
{
    TestSourceScript s = Script();
    s.AutoScan = false;
    ASSERT_TRUE(TestSourceWriteScript(s));
    MemoryLedgerClearEvents();
    Command(CMD_ACQUIRE);
    ASSERT_TRUE(TestSourceWindow());
    const HWND plugin = Plugin();
    ASSERT_TRUE(PostAppMessage(GetWindowTask(plugin), WM_QUIT, 0, 0));   // as the desktop's stop does
    RunUntil([&] { return !IsWindow(plugin); }, 10000);
    RunUntilIdle();
    EXPECT_FALSE(IsWindow(plugin));
    EXPECT_FALSE(TestSourceWindow());
    EXPECT_EQ(Calls(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS), 1);
    EXPECT_EQ(MemoryLedgerEventCount(MemoryEventKind::FreedAtTaskExit), 0u);
}
