// Tests of the command router: each command group reaching its owner, the
// busy refusals, the capture options and the Help commands.
#include <gtest/gtest.h>

#include "dialog_steps.h"
#include "frame_fixture.h"
#include "kernel/profile.h"

using namespace fotrel;

namespace {

// The outcome picks the checks in CommandsReachTheirGroup. Refused means one beep and one new log
// line, Help means exactly one help request and no beep, and Nothing means no beep, no log line
// and no request.
enum class Outcome { Refused, Help, Nothing };

// Rows are filled by position, so a Help row has to spell out the null owner and zero id before
// its help fields. A Refused row needs an owner, since it is joined into a string, and a Help row
// needs a helpFile, since EndsWith takes its length.
struct RouteCase {
    WORD id;
    Outcome outcome;
    const char* owner = nullptr;  // Refused: the owner the command reached, not part of the editor yet
    WORD reached = 0;             // Refused: the id it reached that owner with
    UINT helpCommand = 0;         // Help
    LPARAM helpData = 0;
    const char* helpFile = nullptr;  // "FOTREL.HLP" or "NXSCAN.HLP"
};

// With an RGB document window active and the help files present.
constexpr RouteCase ROUTE_CASES[] = {
    {4372, Outcome::Nothing},  // past the host's ids: the filter group, which has no filter there
    {4897, Outcome::Nothing},  // Convert to Black & White: not for an RGB image
    {4656, Outcome::Nothing},  // the context menu's Undo, routed as 8208: nothing to undo
    {16400, Outcome::Nothing},  // the tone group's first id has no command
    {24610, Outcome::Nothing},  // Zoom In > 2x
    {24625, Outcome::Nothing},  // rulers on
    {24628, Outcome::Nothing},  // Color Table: not for an RGB image
    {32784, Outcome::Help, nullptr, 0, HELP_CONTEXT, 16, "FOTREL.HLP"},
    {32789, Outcome::Help, nullptr, 0, HELP_CONTEXT, 32, "FOTREL.HLP"},
    {32800, Outcome::Help, nullptr, 0, HELP_CONTEXT, 80, "FOTREL.HLP"},
    {32816, Outcome::Help, nullptr, 0, HELP_CONTEXT, 48, "FOTREL.HLP"},
    {32832, Outcome::Help, nullptr, 0, HELP_CONTEXT, 64, "FOTREL.HLP"},
    {32848, Outcome::Help, nullptr, 0, HELP_HELPONHELP, 0, "FOTREL.HLP"},
    {32837, Outcome::Help, nullptr, 0, HELP_INDEX, 0, "NXSCAN.HLP"},
    {32785, Outcome::Nothing},  // a Help id without a command
};

// The length is compared first because s.size() - n would wrap round for a short string: a
// 5-character name against the 10 characters of "FOTREL.HLP" gives false without reaching compare.
bool EndsWith(const std::string& s, const char* tail)
{
    const size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// Searches every box recorded so far, not only the latest. A test that wants to prove a box did
// not appear must clear the records first.
bool BoxShown(const char* part)
{
    for (const MsgBoxRecord& r : MsgBoxRecords())
        if (r.text.find(part) != std::string::npos) return true;
    return false;
}

}  // namespace

class RouterTest : public FrameTest {};

TEST_F(RouterTest, CommandsReachTheirGroup)
{
    OpenDoc(IMAGE_RGB);
    for (const RouteCase& c : ROUTE_CASES) {
        SCOPED_TRACE(testing::Message() << "command " << c.id);
        // Requests pile up from row to row, so they are emptied here and the list read below
        // belongs to this command alone.
        outside::WinHelpClearRequests();
        // Beeps and log lines are running totals that are not reset between rows; only the
        // difference from these starting values says what this command did.
        const size_t beeps = Beeps();
        const size_t refusals = Logged(" reached ");
        Command(c.id);
        // Handles whatever the command posted before anything is counted, so a late beep or
        // request is charged to the right row.
        Pump();
        EXPECT_EQ(Beeps() - beeps, c.outcome == Outcome::Refused ? 1u : 0u);
        if (c.outcome == Outcome::Refused) {
            const std::string line = "command " + std::to_string(c.reached) + " reached " + c.owner + ",";
            // This count covers the whole log, so two Refused rows may not share both id and
            // owner. The comma that ends the searched text keeps an owner from matching a longer
            // name that begins the same way.
            EXPECT_EQ(Logged(line), 1u) << line;
        }
        EXPECT_EQ(Logged(" reached "), refusals + (c.outcome == Outcome::Refused ? 1u : 0u));
        const auto help = outside::WinHelpRequests();
        if (c.outcome != Outcome::Help) {
            EXPECT_TRUE(help.empty());
            // The checks below read help[0], which exists only for a Help row.
            continue;
        }
        ASSERT_EQ(help.size(), 1u);
        EXPECT_EQ(help[0].command, c.helpCommand);
        EXPECT_EQ(help[0].data, c.helpData);
        EXPECT_TRUE(EndsWith(help[0].file, c.helpFile)) << help[0].file;
        EXPECT_EQ(help[0].hwnd, frame_);
    }
    EXPECT_TRUE(Shell().helpUsed);
}

TEST_F(RouterTest, FitInWindowTakesTheSmallestReductionThatFits)
{
    // A view with the zoom limits its window would get from its image.
    auto view = [&](int16_t height) {
        const HWND w = OpenView(MakeDoc(IMAGE_GRAY, 8, height, {0}));
        WORD enlarge = 0, reduce = 0;
        ZoomGetLimits(8, WORD(height), &enlarge, &reduce);
        ViewScope v(w);
        v->zoomInLimit = enlarge;
        v->zoomOutLimit = reduce;
        return w;
    };
    {
        SCOPED_TRACE("a tall image, maximised");
        const HWND doc = view(1200);
        // Maximised on purpose, so that the check after the command can tell that it restored the
        // window.
        SendMessage(Shell().mdiClient, WM_MDIMAXIMIZE, WPARAM(WORD(doc)), 0);
        ASSERT_TRUE(IsZoomed(doc));
        Command(CMD_FIT_IN_WINDOW);
        EXPECT_FALSE(IsZoomed(doc)) << "restored first";
        int16_t first = 0, last = 0;
        // Asked after the command, when the window is no longer maximised. The result 1 says that
        // some reduction fits, and first is the smallest of them.
        ASSERT_EQ(ViewFitZoomRange(doc, &first, &last), 1);
        // A first of 1 would mean the image fits at full size and the case would prove nothing
        // about reducing.
        EXPECT_GT(first, 1);
        {
            ViewScope v(doc);
            EXPECT_EQ(v->zoomMode, ZOOM_REDUCE);
            // The view has no 1/3 step, so a first of 3 is expected as 4, while 2 stays 2 and 4
            // stays 4.
            EXPECT_EQ(v->zoomFactor, WORD(first == 3 ? 4 : first));
        }
        RECT r{}, client{};
        GetWindowRect(doc, &r);
        GetWindowRect(Shell().mdiClient, &client);
        EXPECT_LE(r.bottom, client.bottom) << "the window fits the client";
        EXPECT_TRUE(MsgBoxRecords().empty());
    }
    {
        SCOPED_TRACE("no reduction fits");
        // The handle is not needed: the command works on the view just opened, which is the active
        // one.
        view(3000);
        MsgBoxScriptPush(MsgBoxAnswer{"Image width or height is too large to operate.", "", -1, IDOK});
        Command(CMD_FIT_IN_WINDOW);
        // Nothing pending means the scripted answer was used up, so the box really came. The first
        // block showed none, which is why one record in total is right.
        EXPECT_EQ(MsgBoxScriptPending(), 0u);
        EXPECT_EQ(MsgBoxRecords().size(), 1u);
    }
}

namespace {

// The window Fit in Window makes measures w / n plus the frame by h / n plus
// the frame and caption; these sizes put the first and last reduction that
// fit where a case needs them.
struct FitMetrics {
    int32_t clientH;      // the MDI client less one line of the system font
    int32_t heightExtra;  // frame and caption
    int32_t widthExtra;   // frame
    // the narrowest window the system allows; a reduction that would need less is out of the range
    int32_t minW;
};

// Reads the sizes from the running system, so that the images built from them hit the same limits
// whatever the screen, font or frame widths are.
FitMetrics MeasureFit()
{
    RECT client{};
    GetClientRect(Shell().mdiClient, &client);
    TEXTMETRIC tm{};
    const HDC dc = GetDC(Shell().mdiClient);
    // The line height has to be that of the system font, so the font is selected before the
    // metrics are read.
    SelectObject(dc, GetStockObject(SYSTEM_FONT));
    GetTextMetrics(dc, &tm);
    ReleaseDC(Shell().mdiClient, dc);
    // With a height of 16, internal leading 3 and external leading 0 a line counts 20, so a client
    // 400 high leaves a clientH of 380.
    const int32_t line = tm.tmHeight + tm.tmInternalLeading + tm.tmExternalLeading + 1;
    return FitMetrics{client.bottom - line,
                      2 * GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION) - 1,
                      2 * GetSystemMetrics(SM_CXFRAME), GetSystemMetrics(SM_CXMIN)};
}

}  // namespace

TEST_F(RouterTest, FitInWindowShowsQuarterSizeForARangeOfThreeAndRefusesBeyondOneEighth)
{
    const FitMetrics m = MeasureFit();
    // Both differences are multiplied into image sizes below; a zero or negative one would give an
    // impossible image, so the test stops here instead.
    ASSERT_GT(m.clientH - m.heightExtra, 0);
    ASSERT_GT(m.minW - m.widthExtra, 8);
    auto view = [&](int32_t width, int32_t height) {
        // The sizes are narrowed to 16 bits, so the multiples of the metrics passed in must stay
        // below 32768.
        const HWND w = OpenView(MakeDoc(IMAGE_GRAY, int16_t(width), int16_t(height), {0}));
        WORD enlarge = 0, reduce = 0;
        ZoomGetLimits(WORD(width), WORD(height), &enlarge, &reduce);
        ViewScope v(w);
        v->zoomInLimit = enlarge;
        v->zoomOutLimit = reduce;
        return w;
    };
    {
        SCOPED_TRACE("only reduction 3 fits: at 2 it is too tall, at 4 narrower than a window may be");
        // Both sides fit exactly at 3. With minW 100 and widthExtra 8 the width is 276: 276 / 3 +
        // 8 = 100, but 276 / 4 + 8 = 77. With clientH 380 and heightExtra 27 the height is 1059:
        // 1059 / 3 + 27 = 380, but 1059 / 2 + 27 = 556.
        const HWND doc = view(3 * (m.minW - m.widthExtra), 3 * (m.clientH - m.heightExtra));
        int16_t first = 0, last = 0;
        ASSERT_EQ(ViewFitZoomRange(doc, &first, &last), 1);
        ASSERT_EQ(first, 3);
        ASSERT_EQ(last, 3);
        Command(CMD_FIT_IN_WINDOW);
        EXPECT_TRUE(MsgBoxRecords().empty());
        ViewScope v(doc);
        EXPECT_EQ(v->zoomMode, ZOOM_REDUCE);
        EXPECT_EQ(v->zoomFactor, 4) << "a factor of 3 is shown at 1/4x";
    }
    {
        SCOPED_TRACE("the smallest reduction that fits is beyond 1/8x");
        // With the same 380 and 27 the height is 4236. At 1/8 it still needs 529 + 27 = 556, and
        // only at 12 does it come down to 353 + 27 = 380.
        const HWND doc = view(64, 12 * (m.clientH - m.heightExtra));
        int16_t first = 0, last = 0;
        ASSERT_EQ(ViewFitZoomRange(doc, &first, &last), 1);
        ASSERT_GT(first, 8);
        MsgBoxScriptPush(MsgBoxAnswer{"Image width or height is too large to operate.", "", -1, IDOK});
        Command(CMD_FIT_IN_WINDOW);
        EXPECT_EQ(MsgBoxScriptPending(), 0u) << "the refusal is shown";
        ViewScope v(doc);
        EXPECT_NE(v->zoomMode, ZOOM_REDUCE) << "the view keeps its zoom";
    }
}

TEST_F(RouterTest, WindowCommandsGoToTheMdiClient)
{
    OpenDoc(IMAGE_RGB);
    const HWND client = Shell().mdiClient;
    for (auto [id, message] : {std::pair{CMD_TILE, WM_MDITILE}, std::pair{CMD_CASCADE, WM_MDICASCADE},
                               std::pair{CMD_ARRANGE_ICONS, WM_MDIICONARRANGE}}) {
        SCOPED_TRACE(testing::Message() << "command " << id);
        // Cleared for each command, so a message left from the one before cannot pass the check.
        // There is no Pump here: the message has to arrive while the command itself runs.
        frame_test::Received().clear();
        Command(id);
        EXPECT_TRUE(frame_test::GotMessage(client, message));
    }
}

TEST_F(RouterTest, CloseRestoresAndClosesTheActiveDocumentWindow)
{
    const HWND doc = OpenDoc(IMAGE_GRAY);
    SendMessage(Shell().mdiClient, WM_MDIMAXIMIZE, WPARAM(WORD(doc)), 0);
    ASSERT_TRUE(IsZoomed(doc));
    Command(CMD_CLOSE);
    // The restore has already happened when the command returns; only the close waits in the queue
    // until Pump.
    EXPECT_FALSE(IsZoomed(doc));
    EXPECT_FALSE(frame_test::GotMessage(doc, WM_CLOSE));  // posted, not sent
    Pump();
    EXPECT_TRUE(frame_test::GotMessage(doc, WM_CLOSE));
}

TEST_F(RouterTest, ExitClosesTheFrame)
{
    Command(CMD_EXIT);
    // The frame outlives the command, because closing it is left to a message that Pump delivers.
    EXPECT_TRUE(IsWindow(frame_));
    Pump();
    EXPECT_FALSE(IsWindow(frame_));
    EXPECT_TRUE(Shell().closingDown);
}

TEST_F(RouterTest, SaveWithoutADocumentBeeps)
{
    const size_t beeps = Beeps();
    Command(CMD_SAVE);
    Command(CMD_SAVE_AS);
    EXPECT_EQ(Beeps() - beeps, 2u);
}

TEST_F(RouterTest, LastCommandIdSkipsTheHelpMenuButAbout)
{
    OpenDoc(IMAGE_RGB);
    Command(4400);
    // An ordinary command sets the mark that the two Help commands below must leave alone.
    EXPECT_EQ(Shell().lastCommandId, 4400);
    Command(CMD_HELP_INDEX);
    Command(CMD_HELP_USING);
    EXPECT_EQ(Shell().lastCommandId, 4400);
    Command(CMD_HELP_ABOUT);
    EXPECT_EQ(Shell().lastCommandId, CMD_HELP_ABOUT);
}

TEST_F(RouterTest, BusyRefusals)
{
    OpenDoc(IMAGE_RGB);
    // A high word of 1 marks a WM_COMMAND that came from an accelerator key; one from a menu
    // carries 0.
    const LPARAM accelerator = MAKELPARAM(0, 1);
    // The three flags are the state put into the shell before the command; the last two members
    // are what must be found afterwards.
    struct BusyCase {
        const char* name;
        bool helperBusy, fullScreen, toolDrag;
        WORD id;
        LPARAM lParam;
        size_t beeps;
        WORD lastCommand;  // LastCommandId afterwards (it starts at 1)
    };
    // Beeps alone do not tell a refusal from a command that ran. Ctrl+N and Select None from a
    // menu both send 8304 and beep once, but the refused one leaves the last id at 1 and the other
    // stores 8304. The full-screen toggle is stored under the id it is turned into.
    const BusyCase cases[] = {
        {"helper busy: Open", true, false, false, CMD_OPEN, 0, 1, 1},
        {"helper busy: Close", true, false, false, CMD_CLOSE, 0, 1, 1},
        {"helper busy: full-screen toggle", true, false, false, CMD_FULLSCREEN_TOGGLE, 0, 1, 1},
        {"full screen: Ctrl+N", false, true, false, 8304, accelerator, 1, 1},
        {"full screen: Alt+BkSp passes", false, true, false, CMD_UNDO, accelerator, 0, CMD_UNDO},  // nothing to undo: no beep
        {"full screen: Select None from a menu passes", false, true, false, 8304, 0, 1, 8304},
        {"toggle enters full screen", false, false, false, CMD_FULLSCREEN_TOGGLE, 0, 0, CMD_FULLSCREEN_ENTER},
        {"tool drag: Show Status Line is ignored", false, false, true, CMD_STATUS_LINE, 0, 0,
         CMD_STATUS_LINE},
    };
    for (const BusyCase& c : cases) {
        SCOPED_TRACE(c.name);
        ShellState& s = Shell();
        // Every row sets all three flags, so neither the row before nor what its command changed,
        // such as entering full screen, carries over.
        s.helperBusy = c.helperBusy;
        s.fullScreenActive = c.fullScreen;
        s.toolDragActive = c.toolDrag;
        s.lastCommandId = 1;
        const bool statusShown = s.statusLineShown;
        const size_t beeps = Beeps();
        Command(c.id, c.lParam);
        Pump();
        EXPECT_EQ(Beeps() - beeps, c.beeps);
        EXPECT_EQ(Shell().lastCommandId, c.lastCommand);
        EXPECT_EQ(Shell().statusLineShown, statusShown);
        // Checked after Pump, since Close posts its message; before that a refused and an accepted
        // Close would look the same.
        EXPECT_FALSE(frame_test::GotMessage(Shell().activeView, WM_CLOSE));
    }
}

TEST_F(RouterTest, FullScreenToggleWithoutADocumentBeeps)
{
    Shell().lastCommandId = 1;
    const size_t beeps = Beeps();
    Command(CMD_FULLSCREEN_TOGGLE);
    EXPECT_EQ(Beeps() - beeps, 1u);
    // The command is turned down before its id is recorded.
    EXPECT_EQ(Shell().lastCommandId, 1);
}

TEST_F(RouterTest, CaptureOptions)
{
    // Show Scanning flips its check mark and shows nothing.
    Command(CMD_SHOW_SCANNING);
    // The option starts switched on, so the first command turns it off. The flag and the menu's
    // check mark are tested together because they must not drift apart.
    EXPECT_FALSE(Shell().showScanning);
    EXPECT_FALSE(GetMenuState(menu_, CMD_SHOW_SCANNING, MF_BYCOMMAND) & MF_CHECKED);
    Command(CMD_SHOW_SCANNING);
    EXPECT_TRUE(Shell().showScanning);
    EXPECT_TRUE(GetMenuState(menu_, CMD_SHOW_SCANNING, MF_BYCOMMAND) & MF_CHECKED);

    // Brightness & Contrast: switching on explains once; switching off is silent.
    MsgBoxScriptPush({"appropriate dialog box", "", -1, IDOK});
    Command(CMD_POST_BRIGHTNESS);
    EXPECT_TRUE(Shell().optBrightnessContrast);
    EXPECT_TRUE(GetMenuState(menu_, CMD_POST_BRIGHTNESS, MF_BYCOMMAND) & MF_CHECKED);
    EXPECT_EQ(MsgBoxRecords().size(), 1u);
    Command(CMD_POST_BRIGHTNESS);
    EXPECT_FALSE(Shell().optBrightnessContrast);
    EXPECT_FALSE(GetMenuState(menu_, CMD_POST_BRIGHTNESS, MF_BYCOMMAND) & MF_CHECKED);
    // Still the one box from switching on; a second would show that switching off explains itself
    // too.
    EXPECT_EQ(MsgBoxRecords().size(), 1u);

    // Auto Tone asks for its midtone first: Esc cancels the dialog and the option stays off.
    dialog_steps::Press(VK_ESCAPE);
    Command(CMD_AUTO_TONE);
    EXPECT_FALSE(Shell().optAutoTone);
    EXPECT_FALSE(GetMenuState(menu_, CMD_AUTO_TONE, MF_BYCOMMAND) & MF_CHECKED);
    // Enter takes the midtone it shows.
    dialog_steps::Press(VK_RETURN);
    Command(CMD_AUTO_TONE);
    EXPECT_TRUE(Shell().optAutoTone);
    EXPECT_TRUE(GetMenuState(menu_, CMD_AUTO_TONE, MF_BYCOMMAND) & MF_CHECKED);
}

TEST_F(RouterTest, AddAViewStopsAtEightViewsUnlessAllowed)
{
    const HWND first = OpenDoc(IMAGE_RGB);
    const int16_t doc = DocOf(first);
    // OpenDoc made the first view, so counting from 1 adds seven and brings the document to
    // exactly eight.
    for (int i = 1; i < 8; ++i) OpenView(doc);
    ASSERT_EQ(DocCountViews(Shell().activeView, nullptr), 8);

    MsgBoxScriptPush({"Too many views", "", -1, IDOK});
    Command(CMD_ADD_VIEW);
    EXPECT_TRUE(BoxShown("Too many views of the same document."));

    // Drops the record of the first box as well; otherwise the search below would find it again.
    MsgBoxScriptClear();
    // Written while the editor is running, and the very next command must already obey it.
    WritePrivateProfileString("Internal", "V", "0", Shell().iniPath);
    Command(CMD_ADD_VIEW);
    EXPECT_FALSE(BoxShown("Too many views"));
    EXPECT_EQ(DocCountViews(first, nullptr), 9);
}

TEST_F(RouterTest, MissingHelpFilesShowTheirErrors)
{
    std::filesystem::remove(Root() / "C/FOTREL/FOTREL.HLP");
    std::filesystem::remove(Root() / "C/FOTREL/NXSCAN.HLP");
    MsgBoxScriptPush({"", "", -1, IDOK});
    MsgBoxScriptPush({"", "", -1, IDOK});
    Command(CMD_HELP_INDEX);
    Command(CMD_HELP_DEVICE);
    // With the files gone no request may go out at all; the user gets a box for each command
    // instead.
    EXPECT_TRUE(outside::WinHelpRequests().empty());
    EXPECT_TRUE(BoxShown("No help can be accessed for this command."));
    EXPECT_TRUE(BoxShown("FOTREL.HLP"));
    EXPECT_TRUE(BoxShown("Help specific to your scanner"));
}

TEST_F(RouterTest, StitchMenuOnlyWhileStitching)
{
    Shell().stitchMode = true;
    const size_t beeps = Beeps();
    Command(CMD_SHOW_SCANNING);  // an ordinary command is ignored
    // The option starts switched on, so finding it on shows that the command did not toggle it.
    EXPECT_TRUE(Shell().showScanning);
    Command(CMD_STITCH_HELP);
    const auto help = outside::WinHelpRequests();
    ASSERT_EQ(help.size(), 1u);
    EXPECT_EQ(help[0].command, HELP_CONTEXT);
    EXPECT_EQ(help[0].data, 8274);
    // Covers both commands: the ordinary one is dropped silently, not refused with a beep.
    EXPECT_EQ(Beeps(), beeps);
}

TEST_F(RouterTest, ResourceShortageStopsCommands)
{
    // The router's resource test creates 30 windows under the frame; without
    // their class it fails with -64 and the command does not run.
    UnregisterClass("PXDummy", instance_);
    MsgBoxScriptPush({"Insufficient system resource", "", -1, IDOK});
    Command(CMD_STATUS_LINE);
    // The status line starts out shown and the command would have hidden it, so this proves that
    // it was stopped.
    EXPECT_TRUE(Shell().statusLineShown);
    EXPECT_TRUE(BoxShown("Insufficient system resource"));
    // Exit needs no such test.
    Command(CMD_EXIT);
    Pump();
    EXPECT_FALSE(IsWindow(frame_));
}

TEST_F(RouterTest, NewReachesTheFileCommands)
{
    // Starting from no windows, the count of 1 at the end can only be the new image's.
    ASSERT_EQ(Shell().docWindowCount, 0);
    // The Create New Image dialog takes Enter: its remembered choices.
    dialog_steps::Press(VK_RETURN);
    Command(CMD_NEW);
    Pump();
    EXPECT_EQ(Shell().docWindowCount, 1);
    EXPECT_TRUE(MsgBoxRecords().empty());
}
