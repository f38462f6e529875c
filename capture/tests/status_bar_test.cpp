// The status bar in a frame of the test's own: its field geometry and
// texts, the menu hints for a table of menu ids, and the progress meter:
// the strips it inverts, nesting, the restore, and Esc from the queue.
#include <cstring>
#include <string>

#include "capture.h"
#include "desktop_fixture.h"
#include "kernel/hardware_input.h"

// The test module is given FILMGRAB's own resources, so the strings, bitmap and menus the tests
// compare are the program's and not copies.
const ResourceSet* ResourceSet_FILMGRAB() noexcept;

using namespace filmgrab;

namespace {

// Inverting a colour subtracts each channel from 255, so the grey 192 of the bar becomes 63.
// Inverting twice gives 192 again, which is how a strip drawn twice would betray itself.
constexpr COLORREF FACE = RGB(192, 192, 192), INVERTED = RGB(63, 63, 63);

class StatusBarTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so it has to be
        // asked for here before anything is built on a missing desktop.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(DosFirstStart());
        // Static, so the descriptor outlives this function and stays valid for the instance made
        // from it.
        static const ModuleDesc TEST_MODULE{
            "FGSTATUS.EXE", "FGSTATUS", MODULE_PROGRAM,         nullptr, nullptr,
            nullptr,        {},         ResourceSet_FILMGRAB(), 0};
        ModuleRegisterBuiltin(TEST_MODULE);
        instance_ = ModuleCreateInstance(TEST_MODULE, TestTask());
        ASSERT_TRUE(instance_);
        // The state is reset before the window is created, because the bar's window procedure
        // works on it from its first message.
        Cap() = ShellState{};
        ShellState& s = Cap();
        s.instance = instance_;
        s.statusShown = s.panelShown = 1;
        s.blackPen = HPEN(GetStockObject(BLACK_PEN));
        s.whitePen = HPEN(GetStockObject(WHITE_PEN));
        // This pen is created and has to be deleted in TearDown; the other pens and the brush are
        // stock objects and must not be.
        s.grayPen = CreatePen(PS_SOLID, 1, RGB(128, 128, 128));
        s.ltgrayBrush = HBRUSH(GetStockObject(LTGRAY_BRUSH));
        ASSERT_TRUE(RegisterTestClass(instance_, DefWindowProc, "FGStatusHost", 0,
                                      HBRUSH(GetStockObject(GRAY_BRUSH))));
        ASSERT_TRUE(RegisterTestClass(instance_, STATUSWNDPROC, CLASS_STATUS, 0, s.ltgrayBrush));
        frame_ = CreateWindow("FGStatusHost", "Frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 560, 300,
                              HWND{}, LoadMenu(instance_, "Shell"), instance_, nullptr);
        ASSERT_TRUE(frame_);
        s.frameWindow = frame_;
        RECT c{};
        GetClientRect(frame_, &c);
        // The height depends on the screen's font size, so it is asked for before the bar is
        // created and used to set it flush with the bottom of the frame.
        const int16_t h = CapStatusHeight();
        bar_ = CreateWindow(CLASS_STATUS, "", WS_CHILD | WS_VISIBLE, 0, int16_t(c.bottom - h), c.right, h,
                            frame_, HMENU{}, instance_, nullptr);
        ASSERT_TRUE(bar_);
        // The fixture never sets statusWindow; the bar enters itself there while it is created.
        ASSERT_EQ(s.statusWindow, bar_);
        // Keys go to the window with the focus, so the tests with Esc need it on the frame. The
        // pump then clears away the messages of creation, so each test starts with a painted bar
        // and an empty queue.
        SetFocus(frame_);
        Pump();
    }
    void TearDown() override
    {
        // Destroying the frame takes the bar along. This comes before the pen and the state go, as
        // the bar's procedure may still use both while it is destroyed.
        if (frame_) DestroyWindow(frame_);
        if (Cap().grayPen) DeleteObject(Cap().grayPen);
        Cap() = ShellState{};
        // Input a test pushed but did not consume would otherwise reach the next one.
        HardwareInputClear();
        DesktopTest::TearDown();
    }
    static void Pump()
    {
        MSG msg;
        // The limit of 1000 keeps a message that comes again and again, such as a WM_PAINT that is
        // never validated, from hanging the test.
        for (int i = 0; i < 1000 && PeekMessage(&msg, HWND{}, 0, 0, PM_REMOVE | PM_NOYIELD); ++i) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    }
    static StatusBarState& Bar() { return Cap().status; }
    COLORREF At(int16_t x, int16_t y) const
    {
        // Reads the screen itself, so it proves what was really drawn and not what the state
        // claims.
        POINT p{x, y};
        ClientToScreen(bar_, &p);
        return ScreenPixel(p.x, p.y);
    }
    // The row of the meter below its text.
    static int16_t Row() { return int16_t(Bar().height - 3); }
    static void Key(WORD vk, bool down)
    {
        HardwareEvent e;
        e.kind = HardwareKind::Key;
        e.vk = vk;
        e.down = down;
        HardwareInputPush(e);
    }
    static LPCSTR Id(WORD id) { return MAKEINTRESOURCE(id); }

    HINSTANCE instance_{};
    HWND frame_{}, bar_{};
};

}  // namespace

TEST_F(StatusBarTest, FieldsStartWhereTheWidthsOfString223PutThem)
{
    const StatusBarState& st = Bar();
    const int16_t cw = st.charWidth;
    ASSERT_GT(cw, 0);
    // Each start is the sum of the character widths before it, times the average width, plus 5
    // pixels for each field passed; the first starts at 7. With a width of 7, field 1 starts at 14
    // * 7 + 5 = 103 and field 2 at 29 * 7 + 10 = 213.
    const int16_t expected[] = {7,
                                int16_t(14 * cw + 5),
                                int16_t(29 * cw + 10),
                                int16_t(44 * cw + 15),
                                int16_t(60 * cw + 20),
                                int16_t(64 * cw + 25),
                                int16_t(74 * cw + 30)};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(st.fieldStart[i], expected[i]) << "field " << i;
    EXPECT_EQ(st.percentWidth, 5 * cw + 8);
    const HDC dc = GetDC(HWND{});
    // Ten points in pixels: at 96 dots per inch 960 / 72 gives 13, and the bar is 13 + 10 = 23
    // high. On a coarse screen the height does not fall below 11 + 10.
    const int16_t font = int16_t(GetDeviceCaps(dc, LOGPIXELSY) * 10 / 72);
    ReleaseDC(HWND{}, dc);
    EXPECT_EQ(CapStatusHeight(), std::max<int16_t>(font, 11) + 10);
    EXPECT_EQ(st.mode, STATUS_FIELDS);
    EXPECT_TRUE(st.font);
    EXPECT_TRUE(st.bitmap);
    EXPECT_TRUE(Cap().memoryTimer) << "the free-memory timer runs";
}

TEST_F(StatusBarTest, FieldTextsForTheModeTheFileTheCounterAndTheVolume)
{
    StatusBarState& st = Bar();
    CapStatusModeText(CMD_PREVIEW);
    EXPECT_STREQ(st.slots[SLOT_COUNTER], "Preview");
    CapStatusModeText(CMD_OVERLAY);
    EXPECT_STREQ(st.slots[SLOT_COUNTER], "Overlay");
    // Outside playback the counter slot holds the name of the live display, so entering playback
    // has to empty it until a movie gives a count.
    CapStatusModeText(CMD_PLAYBACK_MODE);
    EXPECT_STREQ(st.slots[SLOT_MODE], "Playback");
    EXPECT_STREQ(st.slots[SLOT_COUNTER], "");

    // The record is filled in by hand with no file behind it: the bar works from these fields
    // alone.
    MovieRecord movie{};
    std::strcpy(movie.fileName, "c:\\video\\clip.avi");
    movie.videoStreamCount = movie.audioStreamCount = 1;
    movie.videoIndexCount = movie.audioIndexCount = 25;
    movie.frameBudget = 25;
    Cap().mode = MODE_PLAYBACK | MODE_FILE_OPEN;
    Cap().track = CMD_AUDIO_VIDEO;
    Cap().waveOutDevices = 1;
    CapStatusShowFile(&movie, TRUE);
    EXPECT_STREQ(st.slots[SLOT_MODE], "Playback");
    // frameCounter counts from 0 and the bar from 1, so frame 0 reads 1/25.
    EXPECT_STREQ(st.slots[SLOT_COUNTER], "1/25");
    EXPECT_STREQ(st.slots[SLOT_TRACK], "Audio/Video");
    char title[64] = {};
    GetWindowText(frame_, title, sizeof title);
    EXPECT_STREQ(title, "Video Capture - clip.avi");
    // The popups share one menu resource: submenu 0 holds the tracks and submenu 1 the volume.
    const HMENU track = GetSubMenu(st.popupMenu, 0);
    EXPECT_TRUE(GetMenuState(track, CMD_AUDIO_VIDEO, MF_BYCOMMAND) & MF_CHECKED);
    EXPECT_FALSE(GetMenuState(track, CMD_AUDIO_ONLY, MF_BYCOMMAND) & MF_GRAYED);
    // Without a wave-output device the video alone plays.
    Cap().waveOutDevices = 0;
    CapStatusShowFile(&movie, TRUE);
    EXPECT_TRUE(GetMenuState(track, CMD_VIDEO_ONLY, MF_BYCOMMAND) & MF_CHECKED);
    EXPECT_TRUE(GetMenuState(track, CMD_AUDIO_ONLY, MF_BYCOMMAND) & MF_GRAYED);
    EXPECT_TRUE(GetMenuState(track, CMD_AUDIO_VIDEO, MF_BYCOMMAND) & MF_GRAYED);

    // The counter stops at the last frame.
    for (const int16_t frame : {int16_t(24), int16_t(30)}) {
        // Frame 24 is the last of 25. Frame 30 is beyond it, and the display does not merely cap
        // its text: it writes 24 back into the movie's record.
        movie.frameCounter = frame;
        CapStatusFrameCounter(&movie);
        EXPECT_STREQ(st.slots[SLOT_COUNTER], "25/25");
        EXPECT_EQ(movie.frameCounter, 24);
    }

    struct Volume {
        WORD left, right;
        const char* text;
    };
    // The louder channel decides, so 32767 beside 6553 reads 50%. The value is rounded, as 32767
    // is a little less than half of 65535, and 3000, under 5 percent, already reads Mute.
    const Volume volumes[] = {
        {65535, 0, "Volume: 100%"}, {0, 65535, "Volume: 100%"}, {19661, 0, "Volume: 30%"},
        {0, 0, "Volume: Mute"},     {3000, 0, "Volume: Mute"},  {32767, 6553, "Volume: 50%"},
    };
    for (const Volume& v : volumes) {
        CapStatusVolume(MAKELONG(v.left, v.right));
        EXPECT_STREQ(st.slots[SLOT_VOLUME], v.text) << v.left << "/" << v.right;
    }
    Cap().mode = MODE_PLAYBACK;
    // The file flag is off while the mode is still playback, so it is the missing movie that
    // empties the field.
    CapStatusVolume(MAKELONG(65535, 65535));
    EXPECT_STREQ(st.slots[SLOT_VOLUME], "") << "no volume without a movie";

    CapStatusShowFile(nullptr, FALSE);
    EXPECT_STREQ(st.slots[SLOT_MODE], "Capture");
    EXPECT_STREQ(st.slots[SLOT_TRACK], "");
    GetWindowText(frame_, title, sizeof title);
    EXPECT_STREQ(title, "Video Capture - (Capture Mode)");
}

TEST_F(StatusBarTest, MenuHintsForATableOfMenuIds)
{
    const HMENU bar = GetMenu(frame_);
    const HMENU file = GetSubMenu(bar, MENU_FILE), control = GetSubMenu(bar, MENU_CONTROL);
    const HMENU capture = GetSubMenu(bar, MENU_CAPTURE);
    struct Row {
        // As in WM_MENUSELECT, the item is a command id, or the handle of the submenu when
        // MF_POPUP is set; for that reason the popup rows pass a menu handle here.
        WPARAM item;
        WORD flags;
        HMENU menu;
        WORD frozen, panelShown;
        const char* hint;
    };
    // The same command never stands in two neighbouring rows, because a repeated item leaves the
    // text untouched. The two rows for Freeze and the two for the control panel have others
    // between them, so their second text is really made anew. A row added here has to keep to
    // that.
    const Row rows[] = {
        {CMD_OPEN, MF_HILITE, file, 0, 1, "Open an existing video file."},
        {CMD_PREFERENCES, MF_HILITE, file, 0, 1, "Customize certain display and feature options."},
        {CMD_RECENT_FIRST, MF_HILITE, file, 0, 1, "Reopen a file you were working with recently."},
        {CMD_RECENT_LAST, MF_HILITE, file, 0, 1, "Reopen a file you were working with recently."},
        {CMD_STOP, MF_HILITE, control, 0, 1, "Stop playing a video sequence and return to the first frame."},
        {CMD_FREEZE, MF_HILITE, control, 0, 1, "Freeze the image displayed from the video source."},
        {CMD_CONTROL_PANEL, MF_HILITE, bar, 0, 1, "Hide control panel."},
        {CMD_FREEZE, MF_HILITE, control, 1, 1, "Unfreeze the image displayed from the video source."},
        {CMD_STATUS_BAR, MF_HILITE, bar, 0, 1, "Hide status bar."},
        {CMD_CONTROL_PANEL, MF_HILITE, bar, 0, 0, "Show control panel."},
        {CMD_MUTE, MF_HILITE, control, 0, 1, "Silence audio output."},
        {CMD_VOLUME_FULL, MF_HILITE, control, 0, 1, "Maximum volume."},
        {CMD_ABOUT, MF_HILITE, bar, 0, 1, "Display Cinetra product information."},
        {CMD_VOLUME_DIALOG, MF_HILITE, bar, 0, 1, ""},  // a command without a hint
        {0, MF_SEPARATOR, file, 0, 1, ""},
        {0xF060, MF_HILITE | MF_SYSMENU, bar, 0, 1, ""},  // the system menu's Close
        {CMD_OPEN, MF_HILITE | MF_SYSMENU, bar, 0, 1, ""},
        {WORD(file), MF_POPUP | MF_HILITE, bar, 0, 1, "File management and display setting commands."},
        {WORD(control), MF_POPUP | MF_HILITE, bar, 0, 1, "Control panel commands."},
        {WORD(GetSubMenu(bar, MENU_HELP)), MF_POPUP | MF_HILITE, bar, 0, 1,
         "Access to Cinetra on-line help."},
        {WORD(GetSubMenu(capture, MENU_CAPTURE_SINGLE)), MF_POPUP | MF_HILITE, capture, 0, 1,
         "Capture a single frame to clipboard or Fotrel Pro."},
        {WORD(GetSubMenu(control, MENU_CONTROL_VOLUME)), MF_POPUP | MF_HILITE, control, 0, 1,
         "Control the audio output of a video sequence."},
        {WORD(GetSubMenu(file, MENU_FILE_RUN)), MF_POPUP | MF_HILITE, file, 0, 1,
         "Switch to Video Editor or Fotrel Pro."},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "item " << r.item << " flags " << r.flags);
        // These two flags choose between opposite hints, Freeze or Unfreeze and Hide or Show, so
        // they are set before the item is selected.
        Cap().frozen = r.frozen;
        Cap().panelShown = r.panelShown;
        // The selection merely notes the item; the text appears when the menu goes idle. Both
        // messages are needed, in this order, as the case with the idle dialog further down shows.
        ShowMenuHint(frame_, WM_MENUSELECT, r.item, MAKELONG(r.flags, WORD(r.menu)));
        ShowMenuHint(frame_, WM_ENTERIDLE, MSGF_MENU, 0);
        EXPECT_EQ(Bar().mode, STATUS_TEXT);
        EXPECT_STREQ(Bar().text, r.hint);
    }
    // The item shown stays as it is while it stays highlighted.
    CapStatusSetText("Elsewhere");
    Cap().panelShown = 1;
    // The same item as in the last row of the table, so the other text put into the bar must
    // survive the idle message.
    ShowMenuHint(frame_, WM_MENUSELECT, WORD(GetSubMenu(file, MENU_FILE_RUN)),
                 MAKELONG(MF_POPUP, WORD(file)));
    ShowMenuHint(frame_, WM_ENTERIDLE, MSGF_MENU, 0);
    EXPECT_STREQ(Bar().text, "Elsewhere");
    // An idle dialog shows nothing new; a closing menu rests the bar.
    CapStatusSetText("Switch to Video Editor or Fotrel Pro.");
    ShowMenuHint(frame_, WM_MENUSELECT, CMD_OPEN, MAKELONG(MF_HILITE, WORD(file)));
    ShowMenuHint(frame_, WM_ENTERIDLE, MSGF_DIALOGBOX, 0);
    EXPECT_STREQ(Bar().text, "Switch to Video Editor or Fotrel Pro.");
    // Flags of 0xFFFF with a null menu are how Windows reports that the menu has closed.
    ShowMenuHint(frame_, WM_MENUSELECT, 0, MAKELONG(0xFFFF, 0));
    EXPECT_EQ(Bar().mode, STATUS_FIELDS);
    // With the bar hidden there are no hints.
    Cap().statusShown = 0;
    // The bar already rests on its fields, so an unchanged mode means that neither message had an
    // effect.
    ShowMenuHint(frame_, WM_MENUSELECT, CMD_OPEN, MAKELONG(MF_HILITE, WORD(file)));
    ShowMenuHint(frame_, WM_ENTERIDLE, MSGF_MENU, 0);
    EXPECT_EQ(Bar().mode, STATUS_FIELDS);
}

TEST_F(StatusBarTest, TextModeTakesIdsAndTextsAndRestsAt210)
{
    CapStatusSetText("Receiving image...");
    EXPECT_EQ(Bar().mode, STATUS_TEXT);
    EXPECT_STREQ(Bar().text, "Receiving image...");
    // An id passed in place of a pointer is loaded from the string table; number 2000 is the hint
    // of the Open command.
    CapStatusSetText(Id(2000));
    EXPECT_STREQ(Bar().text, "Open an existing video file.");
    // Longer than the field, so the copy must stop one short of its size to leave room for the
    // closing zero.
    const std::string longText(200, 'x');
    CapStatusSetText(longText.c_str());
    EXPECT_EQ(std::strlen(Bar().text), STATUS_TEXT_CHARS - 1) << "cut at the field";
    CapStatusSetText(nullptr);  // id 0 means 210
    EXPECT_EQ(Bar().mode, STATUS_FIELDS);
    CapStatusSetText(Id(IDS_STATUS_REST));
    EXPECT_EQ(Bar().mode, STATUS_FIELDS);
    // A click in text mode only beeps; on fields 0 and 1 nothing opens.
    CapStatusSetText(Id(2000));
    // Two pixels inside the track field, a spot that opens a popup in playback; here it is the
    // text mode alone that prevents it.
    SendMessage(bar_, WM_LBUTTONDOWN, 0, MAKELPARAM(Bar().fieldStart[2] + 2, 5));
    EXPECT_EQ(Bar().pendingPopup, STATUS_POPUP_NONE);
    CapStatusSetText(Id(IDS_STATUS_REST));
    Cap().mode = MODE_CAPTURE;
    SendMessage(bar_, WM_LBUTTONDOWN, 0, MAKELPARAM(Bar().fieldStart[2] + 2, 5));
    EXPECT_EQ(Bar().pendingPopup, STATUS_POPUP_NONE) << "no track popup in capture mode";
    Cap().mode = MODE_PLAYBACK | MODE_FILE_OPEN;
    Cap().track = CMD_AUDIO_VIDEO;
    SendMessage(bar_, WM_LBUTTONDOWN, 0, MAKELPARAM(Bar().fieldStart[2] + 2, 5));
    EXPECT_EQ(Bar().pendingPopup, STATUS_POPUP_TRACK) << "the popup waits for the release or a move";
    // The bar captures the mouse with the press, so it also sees a move or a release outside its
    // own area.
    EXPECT_EQ(GetCapture(), bar_);
    // Ends the waiting press and its capture, so the next click starts with nothing pending.
    SendMessage(bar_, WM_CANCELMODE, 0, 0);
    Cap().track = CMD_VIDEO_ONLY;
    SendMessage(bar_, WM_LBUTTONDOWN, 0, MAKELPARAM(Bar().fieldStart[3] + 2, 5));
    EXPECT_EQ(Bar().pendingPopup, STATUS_POPUP_NONE) << "no volume for the video alone";
}

TEST_F(StatusBarTest, TheMeterInvertsOnlyTheNewlyCoveredStrip)
{
    StatusBarState& st = Bar();
    CapStatusSetText("Before the meter");
    // The resting text is painted before the meter begins. From then on no message is handled, so
    // every pixel checked below was drawn by the meter calls themselves.
    Pump();
    CapStatusProgressBegin("Saving", 200, FALSE);
    // Nothing is pumped from here on, as in a long operation.
    EXPECT_EQ(st.mode, STATUS_PROGRESS);
    EXPECT_STREQ(st.text, "Saving");
    const int16_t p = st.percentWidth, w = st.width;
    // The bar begins 2 pixels to the right of the percentage box, inside the border, and barEnd is
    // the first pixel not yet covered.
    EXPECT_EQ(st.barEnd, p + 2);
    EXPECT_EQ(At(int16_t(p + 10), 2), RGB(255, 255, 255)) << "the meter's box shows at once";
    EXPECT_EQ(At(int16_t(p + 3), Row()), FACE);

    EXPECT_EQ(CapStatusProgressStep(100), 0);
    // The usable length is the width less the percentage box and 2 pixels of border on either
    // side. With p = 43 and w = 543, half of 496 is 248 and the bar ends at 248 + 45 = 293; at 75
    // percent it ends at 372 + 45 = 417.
    const int16_t half = int16_t(p + (w - p - 4) * 50 / 100 + 2);
    EXPECT_EQ(st.barEnd, half);
    EXPECT_STREQ(st.percentText, "50%");
    EXPECT_EQ(At(int16_t(p + 2), Row()), INVERTED);
    EXPECT_EQ(At(int16_t(half - 1), Row()), INVERTED);
    // The end is exclusive: the pixel before it is inverted and the pixel at it still has the face
    // colour.
    EXPECT_EQ(At(half, Row()), FACE);

    // A mark in the covered part stays as it is: only the new strip is inverted.
    {
        const HDC dc = GetDC(bar_);
        // A red pixel serves as a probe: inverting the whole bar again would turn it cyan and
        // would turn the older half back to the face colour.
        SetPixel(dc, int16_t(p + 4), Row(), RGB(255, 0, 0));
        ReleaseDC(bar_, dc);
    }
    EXPECT_EQ(CapStatusProgressStep(150), 0);
    const int16_t three = int16_t(p + (w - p - 4) * 75 / 100 + 2);
    EXPECT_EQ(st.barEnd, three);
    EXPECT_STREQ(st.percentText, "75%");
    EXPECT_EQ(At(int16_t(p + 4), Row()), RGB(255, 0, 0));
    EXPECT_EQ(At(half, Row()), INVERTED);
    EXPECT_EQ(At(int16_t(three - 1), Row()), INVERTED);
    EXPECT_EQ(At(three, Row()), FACE);
    // A step that covers nothing new draws nothing.
    EXPECT_EQ(CapStatusProgressStep(150), 0);
    EXPECT_EQ(st.barEnd, three);
    EXPECT_EQ(At(three, Row()), FACE);
    // Beyond the total: the whole bar.
    EXPECT_EQ(CapStatusProgressStep(5000), 0);
    // At 100 percent the formula gives p + (w - p - 4) + 2 = w - 2, so 5000 of 200 is held at the
    // total and does not draw over the right border.
    EXPECT_EQ(st.barEnd, w - 2);
    EXPECT_EQ(At(int16_t(w - 3), Row()), INVERTED);
    EXPECT_STREQ(st.percentText, "100%");

    CapStatusProgressEnd(TRUE);
    EXPECT_EQ(st.mode, STATUS_FIELDS);
    // Read without a pump in between, so the end has to repaint the bar itself and cannot leave
    // that to a later WM_PAINT.
    EXPECT_EQ(At(int16_t(w - 3), Row()), FACE) << "the fields are back at once";
    EXPECT_STREQ(st.text, "Before the meter") << "the text of mode 2 comes back";
    EXPECT_FALSE(st.running);

    // A total of 0 counts as 100.
    CapStatusProgressBegin("Zero", 0, FALSE);
    EXPECT_EQ(st.total, 100);
    // A total of zero could not be divided by; with 100 in its place, step 50 gives 50 percent.
    CapStatusProgressStep(50);
    EXPECT_EQ(st.percent, 50);
    CapStatusProgressEnd(TRUE);
}

TEST_F(StatusBarTest, NestedMetersShowOneAndEndAtTheOuterEnd)
{
    StatusBarState& st = Bar();
    CapStatusSetText("Resting text");
    // One meter is on the bar at a time. An operation may call another that has a meter of its
    // own, so a second begin merely raises the nesting count and the text, total and abort setting
    // of the first stay.
    CapStatusProgressBegin("Outer", 10, FALSE);
    CapStatusProgressBegin("Inner", 1000, TRUE);
    EXPECT_STREQ(st.text, "Outer") << "the inner begin changes nothing";
    EXPECT_EQ(st.total, 10);
    EXPECT_FALSE(st.abortable);
    EXPECT_EQ(st.nesting, 2);
    // Nested, each step counts one.
    CapStatusProgressStep(7);
    EXPECT_EQ(st.current, 1);
    CapStatusProgressStep(7);
    EXPECT_EQ(st.current, 2);
    // The inner end lowers the nesting and must not restore the bar, though it asks for it: the
    // outer operation is still at work.
    CapStatusProgressEnd(TRUE);
    EXPECT_TRUE(st.running);
    EXPECT_EQ(st.mode, STATUS_PROGRESS);
    CapStatusProgressStep(7);
    EXPECT_EQ(st.current, 7) << "the outermost meter takes the value given";
    CapStatusSetText("Ignored while the meter runs");
    EXPECT_STREQ(st.text, "Outer");
    // The outer meter had reached 7 of 10. Its end brings the count to the total first, so the bar
    // is seen full before it goes.
    CapStatusProgressEnd(TRUE);
    EXPECT_FALSE(st.running);
    EXPECT_EQ(st.current, 10) << "a meter that ends is stepped to its total";
    EXPECT_EQ(st.mode, STATUS_FIELDS);
    EXPECT_STREQ(st.text, "Resting text");

    // Ended without the restore, the meter stays with its percentage empty,
    // and the next meter restores the text saved before the first.
    CapStatusProgressBegin("First", 4, FALSE);
    // Without the restore the bar stays in meter mode, and the text saved at the begin is kept for
    // a later meter. This lets several operations follow each other without the fields flashing up
    // between them.
    CapStatusProgressEnd(FALSE);
    EXPECT_EQ(st.mode, STATUS_PROGRESS);
    EXPECT_STREQ(st.percentText, "");
    CapStatusSetText("Between the meters");
    // This begin must not save the text again, or the meter's own text would replace the resting
    // one; the last check catches that.
    CapStatusProgressBegin("Second", 4, FALSE);
    CapStatusProgressEnd(TRUE);
    EXPECT_STREQ(st.text, "Resting text");
}

TEST_F(StatusBarTest, AnAbortableMeterTakesEscFromTheQueue)
{
    StatusBarState& st = Bar();
    CapStatusProgressBegin(Id(212), 50, TRUE);
    // The text from the string table is followed by the abort notice because the meter was begun
    // as abortable; the same call with FALSE would show the text alone.
    EXPECT_STREQ(st.text, " Saving AVI file..., press Esc to abort.");
    EXPECT_EQ(CapStatusProgressStep(1), 0);
    // A click waits in the queue: it is thrown away. Esc ends the meter's patience.
    HardwareEvent click;
    click.kind = HardwareKind::MouseButton;
    click.button = HW_BUTTON_LEFT;
    click.x = 300;
    click.y = 100;
    click.down = true;
    click.buttons = MK_LBUTTON;
    // The click is queued ahead of the Esc, so the step has to take it out before it can get to
    // the key.
    HardwareInputPush(click);
    Key(VK_ESCAPE, true);
    Key(VK_ESCAPE, false);
    EXPECT_EQ(CapStatusProgressStep(2), 1);
    EXPECT_EQ(st.abortShift, 0);
    // No further Esc is in the queue here, so the answer comes from the remembered abort. A caller
    // that misses one result still learns of it at its next step.
    EXPECT_EQ(CapStatusProgressStep(3), 1) << "once aborted, every step says so";
    MSG msg;
    // With PM_NOREMOVE the peek merely looks, so it reports whether the click is still there
    // without changing the queue.
    EXPECT_FALSE(PeekMessage(&msg, HWND{}, WM_MOUSEFIRST, WM_MOUSELAST, PM_NOREMOVE | PM_NOYIELD));
    CapStatusProgressEnd(TRUE);
    // Step 3 of 50 stays as it is: filling the bar would show a cancelled operation as completed.
    EXPECT_EQ(st.current, 3) << "an aborted meter is not stepped to its end";
    // The suffix goes with the meter.
    CapStatusSetText("After");
    EXPECT_STREQ(st.text, "After");

    // Shift held with Esc is recorded.
    CapStatusProgressBegin("Again", 50, TRUE);
    // Pushed before the Esc, so Shift counts as held at the moment the step takes the Esc from the
    // queue.
    Key(VK_SHIFT, true);
    Key(VK_ESCAPE, true);
    EXPECT_EQ(CapStatusProgressStep(1), 1);
    EXPECT_EQ(st.abortShift, 1);
    Key(VK_ESCAPE, false);
    Key(VK_SHIFT, false);
    CapStatusProgressEnd(TRUE);
    // The releases of Esc and Shift came after the last step, so it is left to the end to remove
    // them; otherwise they would reach the window behind the meter.
    EXPECT_FALSE(PeekMessage(&msg, HWND{}, WM_KEYFIRST, WM_KEYLAST, PM_NOREMOVE | PM_NOYIELD))
        << "the end throws the keys away";

    // A meter that cannot be aborted leaves Esc where it is until its end.
    CapStatusProgressBegin("Fixed", 50, FALSE);
    Key(VK_ESCAPE, true);
    EXPECT_EQ(CapStatusProgressStep(1), 0);
    // The peek leaves the key in place, so it is the end of the meter, and not this test, that
    // empties the queue for the next check.
    EXPECT_TRUE(PeekMessage(&msg, HWND{}, WM_KEYFIRST, WM_KEYLAST, PM_NOREMOVE | PM_NOYIELD));
    CapStatusProgressEnd(TRUE);
    EXPECT_FALSE(PeekMessage(&msg, HWND{}, WM_KEYFIRST, WM_KEYLAST, PM_NOREMOVE | PM_NOYIELD));
}

// ---------------------------------------------------------------------------
// The track and volume popups in FILMGRAB

#include "dialog_steps.h"
#include "shell_fixture.h"

namespace {

// Unlike the tests above, these run the whole program, because choosing from a popup needs its
// menu loop, its commands and the sound device. The bar's state is read from the running program
// and not from the test's own.
class StatusPopupMenuTest : public shelltest::ShellTest {
protected:
    // Presses the left button on a field of the bar, optionally moves, and lets go or not.
    void PressField(WORD field, int16_t dy, bool release)
    {
        const StatusBarState& st = State()->status;
        // A point 4 pixels inside the field and halfway down. It is turned into screen coordinates
        // next, since hardware input is given in those.
        POINT p{int16_t(st.fieldStart[field] + 4), int16_t(st.height / 2)};
        ClientToScreen(State()->statusWindow, &p);
        auto push = [](HardwareKind kind, int16_t x, int16_t y, bool down, WORD buttons) {
            HardwareEvent e;
            e.kind = kind;
            e.button = HW_BUTTON_LEFT;
            e.x = x;
            e.y = y;
            e.down = down;
            e.buttons = buttons;
            HardwareInputPush(e);
        };
        push(HardwareKind::MouseButton, p.x, p.y, true, MK_LBUTTON);
        // A positive dy moves upwards, away from the bar. The button is still reported as held, so
        // the bar sees a drag and not a plain move; the release then happens at the place moved
        // to.
        if (dy) push(HardwareKind::MouseMove, p.x, int16_t(p.y - dy), false, MK_LBUTTON);
        if (release) push(HardwareKind::MouseButton, p.x, int16_t(p.y - dy), false, 0);
        // The bar acts on the input only when the program gets to run, so callers can check the
        // outcome as soon as this returns.
        RunUntilIdle();
    }
    // Windows gives its popup menus the class #32768, so finding a window of that class means that
    // a popup is open.
    static HWND PopupMenu() { return FindWindow("#32768", nullptr); }
    static DWORD Volume()
    {
        DWORD v = 0;
        waveOutGetVolume(0, &v);
        return v;
    }
};

}  // namespace

TEST_F(StatusPopupMenuTest, TheVolumeFollowsTheHighlightAndTheTrackPopupChangesTheTrack)
{
    if (!MakeMovie("MOVIE.AVI")) GTEST_SKIP() << "ffmpeg is not installed";
    SetIni(SECTION_MAIN, "Source", "16");
    Start();
    ASSERT_TRUE(OpenMovie("MOVIE.AVI"));
    // The device is set to full behind the program's back and the command then brings the
    // program's own view in line, so the later levels start from a known 100%.
    waveOutSetVolume(0, 0xFFFFFFFF);
    Command(CMD_VOLUME_FULL);
    ASSERT_STREQ(State()->status.slots[SLOT_VOLUME], "Volume: 100%");

    // A press alone opens nothing yet; moving away opens the popup at once.
    PressField(3, 0, false);
    EXPECT_FALSE(PopupMenu());
    EXPECT_EQ(State()->status.pendingPopup, STATUS_POPUP_VOLUME);
    // The button of the first press was never released, so this second press comes on top of it;
    // 20 pixels of movement are enough to open the popup without a release.
    PressField(3, 20, false);
    ASSERT_TRUE(PopupMenu());
    const HMENU volume = GetSubMenu(State()->status.popupMenu, 1);
    EXPECT_TRUE(GetMenuState(volume, CMD_VOLUME_FULL, MF_BYCOMMAND) & MF_CHECKED);
    EXPECT_FALSE(GetMenuState(volume, CMD_MUTE, MF_BYCOMMAND) & MF_CHECKED);
    // Each level highlighted applies at once.
    dialog_steps::Press(VK_DOWN);
    // Run after each key, so the effect of a highlight can be seen before the next one replaces
    // it.
    RunUntilIdle();
    dialog_steps::Press(VK_DOWN);
    RunUntilIdle();
    EXPECT_EQ(State()->status.highlighted, 601);
    // Ten percent of 65535 is 6553.5, cut to 6553. The next level gives 13107, and it is read from
    // the high word to show that both channels are set.
    EXPECT_EQ(LOWORD(Volume()), 6553);
    EXPECT_STREQ(State()->status.slots[SLOT_VOLUME], "Volume: 10%");
    dialog_steps::Press(VK_DOWN);
    RunUntilIdle();
    EXPECT_EQ(HIWORD(Volume()), 13107);
    // Esc closes the popup without a choice, but the level last highlighted stays in force; the
    // old volume is not brought back.
    dialog_steps::Press(VK_ESCAPE);
    RunUntilIdle();
    EXPECT_FALSE(PopupMenu());
    EXPECT_STREQ(State()->status.slots[SLOT_VOLUME], "Volume: 20%");

    // The track popup, opened by a press and its release: Video Only.
    PressField(2, 0, true);
    ASSERT_TRUE(PopupMenu());
    const HMENU track = GetSubMenu(State()->status.popupMenu, 0);
    EXPECT_TRUE(GetMenuState(track, CMD_AUDIO_VIDEO, MF_BYCOMMAND) & MF_CHECKED);
    // These three keys go in without a run between them: the track changes on Enter and not while
    // the highlight moves, so there is nothing to look at in between.
    dialog_steps::Press(VK_DOWN);
    dialog_steps::Press(VK_DOWN);
    dialog_steps::Press(VK_RETURN);
    RunUntilIdle();
    EXPECT_FALSE(PopupMenu());
    EXPECT_EQ(State()->track, CMD_VIDEO_ONLY);
    // The choice has to arrive in several places: the chosen track, the movie's audio switch, the
    // text in the bar and the check mark in the frame's own menu.
    EXPECT_EQ(State()->openMovie.audioOn, 0);
    EXPECT_STREQ(State()->status.slots[SLOT_TRACK], "Video");
    EXPECT_TRUE(GetMenuState(GetMenu(Frame()), CMD_VIDEO_ONLY, MF_BYCOMMAND) & MF_CHECKED);
    // With the video alone there is no volume popup.
    PressField(3, 20, true);
    // The press included both a move and a release, either of which opens a popup when one is
    // pending, so none was pending.
    EXPECT_FALSE(PopupMenu());
}
