// The control panel in a frame of the test's own: what each panel state
// shows, compared on the screen with the program's button bitmaps; the
// centred layout above and below the view; the help under the cursor; and
// the helpers that set and click a button.
#include <string>
#include <vector>

#include "capture.h"
#include "desktop_fixture.h"
#include "kernel/hardware_input.h"

// Declared outside the program's namespace, where it is defined. The test's module is given these
// resources so that LoadBitmap on its instance finds the button bitmaps.
const ResourceSet* ResourceSet_FILMGRAB() noexcept;

using namespace filmgrab;

namespace {

// Size of one button image. A button's bitmap holds its images one below the other, so image 2
// begins at row 56.
constexpr int16_t IMAGE_W = 26, IMAGE_H = 28;

// Builds just enough of the program for a panel to live in: a module with the program's resources,
// a fresh shared state and the window classes. Each test then calls MakeFrame for a frame of the
// width it needs.
class ControlPanelTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so the failure has to
        // be asked for here before going on.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(DosFirstStart());
        static const ModuleDesc TEST_MODULE{
            "FGPANEL.EXE", "FGPANEL", MODULE_PROGRAM,         nullptr, nullptr,
            nullptr,       {},        ResourceSet_FILMGRAB(), 0};
        ModuleRegisterBuiltin(TEST_MODULE);
        instance_ = ModuleCreateInstance(TEST_MODULE, TestTask());
        ASSERT_TRUE(instance_);
        Cap() = ShellState{};
        ShellState& s = Cap();
        // The panel works from this shared state, so it is filled in before any window is made.
        s.instance = instance_;
        s.driverPresent = 1;
        s.prefs.toolTop = 1;
        ASSERT_TRUE(RegisterTestClass(instance_, DefWindowProc, "FGPanelHost", 0,
                                      HBRUSH(GetStockObject(GRAY_BRUSH))));
        // The panel's class runs the program's own window procedure. The host frame above needs
        // only the default one.
        ASSERT_TRUE(RegisterTestClass(instance_, TOOLBARWNDPROC, CLASS_PANEL, 0,
                                      HBRUSH(GetStockObject(LTGRAY_BRUSH))));
        CapButtonRegister(instance_);
    }
    void TearDown() override
    {
        // The frame goes first and takes the panel and its buttons with it, since a window class
        // cannot be unregistered while windows of it exist. The check covers a test that stopped
        // before making a frame.
        if (frame_) DestroyWindow(frame_);
        CapButtonUnregister(instance_);
        Cap() = ShellState{};
        DesktopTest::TearDown();
    }
    // A frame whose client area is width wide, with the panel across its top.
    void MakeFrame(int16_t width)
    {
        // A test may call this once for each width: the earlier frame is destroyed together with
        // its panel.
        if (frame_) DestroyWindow(frame_);
        RECT r{0, 0, width, 200};
        // Grows the rectangle by the borders and caption, so that the client area, not the whole
        // window, is as wide as asked. Its left and top become negative, hence the differences
        // passed below.
        AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
        frame_ = CreateWindow("FGPanelHost", "Frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                              int16_t(r.right - r.left), int16_t(r.bottom - r.top), HWND{}, HMENU{},
                              instance_, nullptr);
        ASSERT_TRUE(frame_);
        Cap().frameWindow = frame_;
        const HWND panel = CreateWindow(CLASS_PANEL, "", WS_CHILD | WS_VISIBLE, 0, 0, width,
                                        SHELL_PANEL_HEIGHT, frame_, HMENU{}, instance_, nullptr);
        ASSERT_TRUE(panel);
        // The test never sets panelWindow itself. The panel's window procedure must have stored it
        // while the window was being created.
        ASSERT_EQ(Cap().panelWindow, panel);
        Pump();
    }
    // Handles what is waiting so that the painting is done before pixels are read. The limit of
    // 1000 keeps a window that goes on posting messages from hanging the test.
    static void Pump()
    {
        MSG msg;
        for (int i = 0; i < 1000 && PeekMessage(&msg, HWND{}, 0, 0, PM_REMOVE); ++i) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    }
    static HWND Button(WORD id) { return GetDlgItem(Cap().panelWindow, int16_t(id)); }
    // Reads the button's own style bit. IsWindowVisible would also depend on the windows above it.
    static bool Shown(HWND w) { return (DWORD(GetWindowLong(w, GWL_STYLE)) & WS_VISIBLE) != 0; }
    // Whether the button shows the image of its bitmap resource at that index, pixel for pixel.
    bool ShowsImage(WORD id, int index) const
    {
        const HWND b = Button(id);
        RECT r{};
        GetWindowRect(b, &r);
        // The same number serves as the button's control id and as the id of its bitmap resource.
        const HBITMAP bitmap = LoadBitmap(instance_, MAKEINTRESOURCE(id));
        const HDC screen = GetDC(HWND{});
        const HDC dc = CreateCompatibleDC(screen);
        const HGDIOBJ old = SelectObject(dc, bitmap);
        bool same = true;
        // Compares row by row and stops at the first difference. For image 2, row 5 of the button
        // is row 61 of the bitmap.
        for (int16_t y = 0; y < IMAGE_H && same; ++y)
            for (int16_t x = 0; x < IMAGE_W && same; ++x)
                same = GetPixel(dc, x, int16_t(index * IMAGE_H + y)) ==
                       ScreenPixel(int16_t(r.left + x), int16_t(r.top + y));
        // The bitmap has to be out of the device context before it can be deleted, so the old
        // object is selected back first.
        SelectObject(dc, old);
        DeleteDC(dc);
        ReleaseDC(HWND{}, screen);
        DeleteObject(bitmap);
        return same;
    }

    HINSTANCE instance_{};
    HWND frame_{};
};

// What one button shows in a state: hidden, or enabled or not with the image of that index.
struct Look {
    bool shown;
    bool enabled;
    int image;
};
// The image number -1 is never looked up, because the test skips the image check for a hidden
// button.
constexpr Look HIDDEN{false, false, -1};
constexpr Look Up(int image = 0)
{
    return {true, true, image};
}
// The image has no default here: the disabled picture is 2 or 4 depending on whether the button
// has two states, and 3 for Capture while it runs.
constexpr Look Off(int image)
{
    return {true, false, image};
}

}  // namespace

// The rows run in order on one panel, so each state is entered from the one before it. The last
// row repeats the capture mode after a running capture to show that nothing of the running state
// stays behind.
TEST_F(ControlPanelTest, EachStateShowsTheButtonsItEnables)
{
    MakeFrame(480);
    // Images: 0 up; two-state buttons 2 their second state, 4 disabled;
    // others 2 disabled; Capture 3 its extra image.
    struct Row {
        const char* what;
        // Either a panel state or a command such as CMD_PLAY; CapPanelEnable takes both in the
        // same argument.
        WORD state;
        // The transport look stands for six buttons that change together. In every row exactly one
        // of Play and Freeze is hidden.
        Look stop, play, freeze, capture, transport, repeat;
    };
    const Row rows[] = {
        {"playback without a movie", PANEL_STATE_NO_MOVIE, Off(2), Off(4), HIDDEN, Up(), Off(2), Off(4)},
        {"playback with a movie", PANEL_STATE_MOVIE, Off(2), Up(), HIDDEN, Up(), Up(), Up()},
        {"playing", CMD_PLAY, Up(), Up(2), HIDDEN, Off(2), Up(), Up()},
        {"paused", CMD_PAUSE, Off(2), Up(), HIDDEN, Up(), Up(), Up()},
        {"capture mode", PANEL_STATE_CAPTURE, Off(2), HIDDEN, Up(), Up(), Off(2), Off(4)},
        {"capture running", PANEL_STATE_CAPTURING, Off(2), HIDDEN, Off(4), Off(3), Off(2), Off(4)},
        {"capture finished", PANEL_STATE_CAPTURE, Off(2), HIDDEN, Up(), Up(), Off(2), Off(4)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        CapPanelEnable(r.state);
        // The images are compared on the screen, so the repainting has to be finished first.
        Pump();
        const std::pair<WORD, Look> buttons[] = {
            {PANEL_STOP, r.stop},          {PANEL_PLAY, r.play},        {PANEL_FREEZE, r.freeze},
            {PANEL_CAPTURE, r.capture},    {PANEL_REWIND, r.transport}, {PANEL_FORWARD, r.transport},
            {PANEL_PREVIOUS, r.transport}, {PANEL_NEXT, r.transport},   {PANEL_BEGIN, r.transport},
            {PANEL_END, r.transport},      {PANEL_REPEAT, r.repeat},
        };
        for (const auto& [id, look] : buttons) {
            SCOPED_TRACE(id);
            const HWND b = Button(id);
            ASSERT_TRUE(b);
            EXPECT_EQ(Shown(b), look.shown);
            if (!look.shown) continue;
            EXPECT_EQ(IsWindowEnabled(b) != FALSE, look.enabled);
            EXPECT_TRUE(ShowsImage(id, look.image)) << "image " << look.image;
        }
    }
    // Without a capture driver the Capture button stays off.
    Cap().driverPresent = 0;
    // The same state had Capture enabled in the table above, so only the missing driver can have
    // turned it off.
    CapPanelEnable(PANEL_STATE_MOVIE);
    EXPECT_FALSE(IsWindowEnabled(Button(PANEL_CAPTURE)));
}

TEST_F(ControlPanelTest, TheGroupIsCentredAboveOrBelowTheView)
{
    struct Row {
        // The frame's client width, the preference for the panel above (1) or below (0) the view,
        // and where the Stop button should land in the panel.
        int16_t width;
        WORD toolTop;
        int16_t stopX, y;
    };
    // The margin is half of the width left over, plus the one pixel before Stop. At exactly the
    // group's width it is 0, and below that it must not turn negative, so Stop stays at 1.
    const Row rows[] = {
        {480, 1, int16_t((480 - PANEL_GROUP_WIDTH) / 2 + 1), 0},
        {700, 1, int16_t((700 - PANEL_GROUP_WIDTH) / 2 + 1), 0},
        {PANEL_GROUP_WIDTH, 1, 1, 0},
        {300, 1, 1, 0},  // narrower than the group: at the left edge
        {480, 0, int16_t((480 - PANEL_GROUP_WIDTH) / 2 + 1), 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.width << " wide, ToolTop " << r.toolTop);
        // Set before the frame is made, so the panel's first layout already follows it.
        Cap().prefs.toolTop = r.toolTop;
        MakeFrame(r.width);
        CapPanelEnable(PANEL_STATE_CAPTURE);
        // A relayout keeps whichever of Play and Freeze shows.
        SendMessage(Cap().panelWindow, WM_SIZE, 0, MAKELPARAM(r.width, SHELL_PANEL_HEIGHT));
        Pump();
        // Offsets from the left edge of the group, in the order of the ids from PANEL_STOP on.
        // Play and Freeze share 27 because only one of them shows at a time. Adjoining buttons are
        // one image width, 26, apart.
        const int16_t xs[] = {1, 27, 27, 69, 121, 147, 173, 199, 225, 251, 287};
        for (WORD i = 0; i < PANEL_BUTTONS; ++i) {
            RECT rect{};
            GetWindowRect(Button(WORD(PANEL_STOP + i)), &rect);
            // The window rectangle is in screen coordinates and has to be converted to the panel's
            // before it is compared.
            POINT p{rect.left, rect.top};
            ScreenToClient(Cap().panelWindow, &p);
            EXPECT_EQ(p.x, r.stopX - 1 + xs[i]) << "button " << i;
            EXPECT_EQ(p.y, r.y);
        }
        // The capture state chosen above hides Play and shows Freeze, and the size message must
        // not bring Play back.
        EXPECT_FALSE(Shown(Button(PANEL_PLAY)));
        EXPECT_TRUE(Shown(Button(PANEL_FREEZE)));
    }
}

TEST_F(ControlPanelTest, TheHelpUnderTheCursorAndTheButtonHelpers)
{
    MakeFrame(480);
    CapPanelEnable(PANEL_STATE_MOVIE);
    Pump();
    // Puts the cursor five pixels inside the button and asks for the help. No message is sent in
    // between, because CapPanelHitHelp reads the cursor's position itself.
    auto helpAt = [](WORD id) {
        RECT r{};
        GetWindowRect(Button(id), &r);
        HardwareInputSetCursor(POINT{int16_t(r.left + 5), int16_t(r.top + 5)});
        return CapPanelHitHelp();
    };
    Cap().mode = MODE_PLAYBACK | MODE_FILE_OPEN;
    EXPECT_EQ(helpAt(PANEL_FORWARD), 3005);
    EXPECT_EQ(helpAt(PANEL_STOP), 3000) << "a disabled button has its help too";
    EXPECT_EQ(helpAt(PANEL_PLAY), 3001);
    Cap().playState = CMD_PLAY;
    // The same button has a second help number while a movie plays, as it then stands for Pause.
    EXPECT_EQ(helpAt(PANEL_PLAY), 3011);
    Cap().playState = CMD_STOP;
    Cap().mode = MODE_CAPTURE;
    // Freeze is hidden in the playback states, so the panel has to change before the cursor can
    // find it.
    CapPanelEnable(PANEL_STATE_CAPTURE);
    EXPECT_EQ(helpAt(PANEL_FREEZE), 3002);
    // A point at the frame's corner, away from the buttons, gives 0 for no help.
    HardwareInputSetCursor(POINT{2, 2});
    EXPECT_EQ(CapPanelHitHelp(), 0);

    // The program sets a two-state button, or clicks it without being told.
    CapPanelSetState(CMD_REPEAT, 1);
    // The helpers take command ids while the button is found by its control id. The state is read
    // back from the button itself.
    EXPECT_EQ(SendMessage(Button(PANEL_REPEAT), SBM_GETSTATE, 0, 0), 1);
    // The frame gets the focus first, so that a click which took it away would be noticed.
    SetFocus(frame_);
    CapPanelClick(CMD_FREEZE);
    EXPECT_EQ(SendMessage(Button(PANEL_FREEZE), SBM_GETSTATE, 0, 0), 1);
    EXPECT_EQ(GetFocus(), frame_);
    EXPECT_EQ(Cap().escFlag, 0);
    MSG msg;
    // Only WM_COMMAND is looked for, and it would be left in the queue, so other waiting messages
    // do not disturb the check.
    EXPECT_FALSE(PeekMessage(&msg, HWND{}, WM_COMMAND, WM_COMMAND, PM_NOREMOVE))
        << "a simulated click posts nothing";
}

// ---------------------------------------------------------------------------
// The panel and the status bar's hints in FILMGRAB, driven as a user drives them

#include "dialog_steps.h"
#include "shell_fixture.h"

namespace {

// Drives the panel inside the running program. Presses go in as mouse events at the hardware
// level, so they take the same way to the frame as a user's.
class PanelInShellTest : public shelltest::ShellTest {
protected:
    // Sends one half of a click, which lets a test hold a button down while the clock moves on.
    void Press(WORD id, bool down)
    {
        RECT r{};
        GetWindowRect(GetDlgItem(State()->panelWindow, int16_t(id)), &r);
        HardwareEvent e;
        e.kind = HardwareKind::MouseButton;
        e.button = HW_BUTTON_LEFT;
        // The offsets 13 and 14 are the middle of a button image of 26 by 28.
        e.x = int16_t(r.left + 13);
        e.y = int16_t(r.top + 14);
        e.down = down;
        e.buttons = down ? MK_LBUTTON : 0;
        HardwareInputPush(e);
        // Lets the program handle the event before the test looks at the result.
        RunUntilIdle();
    }
    void ClickButton(WORD id)
    {
        Press(id, true);
        Press(id, false);
    }
    WORD ButtonState(WORD id) const
    {
        return WORD(SendMessage(GetDlgItem(State()->panelWindow, int16_t(id)), SBM_GETSTATE, 0, 0));
    }
};

}  // namespace

TEST_F(PanelInShellTest, ClicksOnTheButtonsReachTheFrameAndHoldingRepeats)
{
    if (!MakeMovie("MOVIE.AVI")) GTEST_SKIP() << "ffmpeg is not installed";
    SetIni(SECTION_MAIN, "Source", "16");
    Start();
    ASSERT_TRUE(OpenMovie("MOVIE.AVI"));
    // The steps checked below depend on this length: a tenth of 30 frames is 3.
    ASSERT_EQ(State()->openMovie.frameBudget, 30);
    ClickButton(PANEL_PLAY);
    EXPECT_EQ(State()->playState, CMD_PLAY);
    EXPECT_EQ(ButtonState(PANEL_PLAY), 1) << "Pause shows while playing";
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(State()->panelWindow, PANEL_STOP)));
    ClickButton(PANEL_STOP);
    EXPECT_NE(State()->playState, CMD_PLAY);
    EXPECT_EQ(State()->openMovie.frameCounter, 0) << "Stop goes back to the first frame";
    EXPECT_EQ(ButtonState(PANEL_PLAY), 0);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(State()->panelWindow, PANEL_STOP)));
    ClickButton(PANEL_REPEAT);
    // A change of Repeat has to reach three places: the program's state, the button and the check
    // mark in the menu.
    EXPECT_EQ(State()->repeat, 1);
    EXPECT_EQ(ButtonState(PANEL_REPEAT), 1);
    EXPECT_TRUE(GetMenuState(GetMenu(Frame()), CMD_REPEAT, MF_BYCOMMAND) & MF_CHECKED);
    ClickButton(PANEL_REPEAT);
    EXPECT_EQ(State()->repeat, 0);
    EXPECT_EQ(ButtonState(PANEL_REPEAT), 0);

    // Fast Forward held: a tenth of the movie at the press, again after
    // 400 ms and every 50 ms after that.
    Command(CMD_BEGIN);
    ASSERT_EQ(State()->openMovie.frameCounter, 0);
    Press(PANEL_FORWARD, true);
    EXPECT_EQ(State()->openMovie.frameCounter, 3);
    // One millisecond short of the first repeat, so the position must still be that of the press.
    AdvanceClock(399);
    EXPECT_EQ(State()->openMovie.frameCounter, 3);
    AdvanceClock(1);
    EXPECT_EQ(State()->openMovie.frameCounter, 6);
    AdvanceClock(100);
    // Another 100 ms bring two repeats of 3 frames each, from 6 to 12.
    EXPECT_EQ(State()->openMovie.frameCounter, 12);
    Press(PANEL_FORWARD, false);
    // Long enough for ten more repeats had the release not stopped them.
    AdvanceClock(500);
    EXPECT_EQ(State()->openMovie.frameCounter, 12);
    // The counter on the status bar starts at 1, so frame 12 is shown as 13.
    EXPECT_STREQ(State()->status.slots[SLOT_COUNTER], "13/30");

    // The Capture button from playback mode switches to capture mode first
    // and asks for the capture's settings; their Cancel goes back to playback.
    ClickButton(PANEL_CAPTURE);
    EXPECT_NE(Log().find("title=\"Capture Video\""), std::string::npos);
    // The key goes down and up again; both events are queued before the program runs.
    for (bool down : {true, false}) {
        HardwareEvent key;
        key.kind = HardwareKind::Key;
        key.vk = VK_ESCAPE;
        key.down = down;
        HardwareInputPush(key);
    }
    RunUntilIdle();
    EXPECT_TRUE(Mode() & MODE_PLAYBACK);
    Command(CMD_CAPTURE_MODE);
    EXPECT_TRUE(Mode() & MODE_CAPTURE);
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(State()->panelWindow, PANEL_FREEZE)));
    ClickButton(PANEL_FREEZE);
    EXPECT_EQ(State()->frozen, 1);
    EXPECT_EQ(ButtonState(PANEL_FREEZE), 1);
    // In capture mode a press of Stop only marks Esc, for a running capture to see.
    State()->escFlag = 0;
    // Sends the notification for the press alone, with SBN_PRESSED in the high word, so the flag
    // must be set without waiting for a release.
    SendMessage(State()->panelWindow, WM_COMMAND, PANEL_STOP, MAKELPARAM(0, SBN_PRESSED));
    EXPECT_EQ(State()->escFlag, 1);
    EXPECT_TRUE(Mode() & MODE_CAPTURE);
}

// The hints follow the selected menu item, so the test walks the menus with the keyboard and reads
// the status bar after each step.
TEST_F(PanelInShellTest, MenuHintsShowWhileAMenuIsOpen)
{
    Start();
    ASSERT_TRUE(Frame());
    // Alt and then F open the first menu with its first item selected, which gives the first hint.
    dialog_steps::Press(VK_MENU);
    dialog_steps::Press('F');
    RunUntilIdle();
    EXPECT_EQ(State()->status.mode, STATUS_TEXT);
    EXPECT_STREQ(State()->status.text, "Open an existing video file.");
    dialog_steps::Press(VK_DOWN);
    RunUntilIdle();
    EXPECT_STREQ(State()->status.text, "Save a video sequence to a file with a specific name and path.");
    dialog_steps::Press(VK_RIGHT);  // the next menu, with its first item
    RunUntilIdle();
    EXPECT_STREQ(State()->status.text, "Stop playing a video sequence and return to the first frame.");
    // The first Escape closes the open menu and the second leaves the menu bar. Only then does the
    // status bar go back to its fields.
    dialog_steps::Press(VK_ESCAPE);
    dialog_steps::Press(VK_ESCAPE);
    RunUntilIdle();
    EXPECT_EQ(State()->status.mode, STATUS_FIELDS);
}
