// FRGRAB's program and panel: the start from the editor, the panel's place
// and list, its end, the close broadcast, the window choices, the About
// dialog, a second instance, "H" and the registration of a bare start.
#include <string>

#include "frgrab_fixture.h"

using namespace fotrel;

// Follows one run from the editor's request to the panel's End command, and checks what the
// program leaves behind: no windows, no entry in FRHELP's table and no memory for the task's exit
// to free.
TEST_F(FrgrabTest, ThePanelSitsAtTheBottomLeftAndEndCaptureEndsTheProgram)
{
    StartFromEditor();
    const HWND panel = Panel();
    EXPECT_EQ(FrameLog().doneMessages, 1);
    // The editor is answered once, with the hidden frame window and not the panel, and is then
    // free for its next helper.
    EXPECT_EQ(FrameLog().lastDoneWindow, WORD(Frame()));
    EXPECT_FALSE(Shell().helperBusy);
    RECT r{};
    GetWindowRect(panel, &r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.bottom, GetSystemMetrics(SM_CYSCREEN));
    EXPECT_EQ(SendDlgItemMessage(panel, frgrab::PANEL_REGION, CB_GETCOUNT, 0, 0), 4);
    EXPECT_EQ(SendDlgItemMessage(panel, frgrab::PANEL_REGION, CB_GETCURSEL, 0, 0), 0);
    char text[64] = "";
    SendDlgItemMessage(panel, frgrab::PANEL_REGION, CB_GETLBTEXT, 3, PtrToLParam(text));
    EXPECT_STREQ(text, "Full screen");
    // The test holds its own reference to FRHELP, so the window table can still be read after the
    // program has ended.
    const HINSTANCE help = LoadLibrary("C:\\FOTREL\\FRHELP.DLL");
    WORD used = 0;
    frhelp::SlotView slots[frhelp::TABLE_SLOTS];
    ASSERT_TRUE(frhelp::TableSnapshot(&used, slots));
    EXPECT_EQ(used, 1);
    EXPECT_EQ(slots[0].window, panel);
    // The panel is entered with the command it wants to receive when everything is closed; the
    // next test relies on this entry.
    EXPECT_EQ(slots[0].command, PLUGCMD_CLOSE);

    PostMessage(panel, WM_COMMAND, frgrab::PANEL_END, 0);
    Settle();
    EXPECT_FALSE(IsWindow(panel));
    EXPECT_FALSE(Frame());
    ASSERT_TRUE(frhelp::TableSnapshot(&used, slots));
    EXPECT_EQ(used, 0) << "it left the window table";
    EXPECT_EQ(MemoryLedgerEventCount(MemoryEventKind::FreedAtTaskExit), 0u);
    FreeLibrary(help);
}

TEST_F(FrgrabTest, TheEditorsCloseBroadcastEndsIt)
{
    StartFromEditor();
    const HINSTANCE help = LoadLibrary("C:\\FOTREL\\FRHELP.DLL");
    // Nothing is posted to the panel here: the broadcast has to find it through the window table,
    // and the frame window has to go with it.
    frhelp::PXMISC(frhelp::PXMISC_CLOSE_ALL, frhelp::PXMISC_CLOSE_ALL, 0, 0);
    Settle();
    EXPECT_FALSE(Panel());
    EXPECT_FALSE(Frame());
    FreeLibrary(help);
}

// Three nested windows give the choice of window something to decide: a point in the innermost
// lies in all three rectangles, and the smallest, 80 by 60, must win. These first checks call the
// function directly, before the program has been started.
TEST_F(FrgrabTest, TheSmallestWindowAndTheApplicationUnderTheCursor)
{
    const HWND top = CreateWindow("Pattern", "Top", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 200, 150, 320, 240,
                                  HWND{}, HMENU{}, TEST_INSTANCE, nullptr);
    const HWND outer = CreateWindow("Pattern", "", WS_CHILD | WS_VISIBLE, 10, 10, 220, 160, top,
                                    HMENU(WORD(1)), TEST_INSTANCE, nullptr);
    const HWND inner = CreateWindow("Pattern", "", WS_CHILD | WS_VISIBLE, 20, 20, 80, 60, outer,
                                    HMENU(WORD(2)), TEST_INSTANCE, nullptr);
    Settle();
    RECT ir{};
    GetWindowRect(inner, &ir);
    const POINT inInner{int16_t(ir.left + 5), int16_t(ir.top + 5)};
    EXPECT_EQ(frgrab::GrabSmallestChildAt(inInner), inner);
    RECT orr{};
    GetWindowRect(outer, &orr);
    // Five pixels in from the outer window's corner is about (215, 155) inside it, well past the
    // inner window, which ends at (100, 80), so the outer one is now the smallest.
    const POINT inOuter{int16_t(orr.right - 5), int16_t(orr.bottom - 5)};
    EXPECT_EQ(frgrab::GrabSmallestChildAt(inOuter), outer);
    // The top window spans 200..520 across, so x = 700 misses it; the result is then the desktop
    // window, not null.
    const POINT onDesktop{700, 20};
    EXPECT_EQ(frgrab::GrabSmallestChildAt(onDesktop), GetDesktopWindow());

    // Region 1 climbs from the window under the cursor to its application's window.
    StartFromEditor();
    ChooseRegion(frgrab::REGION_APPLICATION);
    // The cursor rests on the inner window, so a document of the top window's size proves the
    // climb; without it the picture would be 80 by 60.
    SetCursorPos(inInner.x, inInner.y);
    HotKey();
    const std::vector<int16_t> docs = Docs();
    ASSERT_EQ(docs.size(), 1u);
    RECT tr{};
    GetWindowRect(top, &tr);
    DocScope d(docs[0]);
    EXPECT_EQ(BufGetInfo(d->image, BI_WIDTH), tr.right - tr.left);
    EXPECT_EQ(BufGetInfo(d->image, BI_HEIGHT), tr.bottom - tr.top);
}

TEST_F(FrgrabTest, TheAboutDialogAndASecondInstance)
{
    StartFromEditor();
    const HWND panel = Panel();
    PostMessage(panel, WM_COMMAND, frgrab::PANEL_ABOUT, 0);
    Settle();
    const HWND about = dialog_steps::DialogCaptioned("About Screen Capture");
    ASSERT_TRUE(about);
    dialog_steps::Press(VK_RETURN);
    Settle();
    EXPECT_FALSE(IsWindow(about));

    // A second start brings the panel back and ends.
    ShowWindow(panel, SW_MINIMIZE);
    Settle();
    ASSERT_TRUE(IsIconic(panel));
    EXPECT_GE(WORD(StartModule("C:\\FOTREL\\PLUG_IN\\FRGRAB.EXE", "U")), 32);
    Settle();
    EXPECT_FALSE(IsIconic(panel));
    EXPECT_EQ(GetActiveWindow(), panel);
    // A usage count of 1 shows that the second instance has ended and the first still runs.
    EXPECT_EQ(GetModuleUsage(GetModuleHandle("FRGRAB")), 1);
}

TEST_F(FrgrabTest, WithHThePanelComesAtOnceButNoEditorTakesTheCapture)
{
    EXPECT_GE(WORD(StartModule("C:\\FOTREL\\PLUG_IN\\FRGRAB.EXE", "H")), 32);
    Settle();
    ASSERT_TRUE(Panel());
    HotKey();
    std::vector<std::string> texts;
    for (const MsgBoxRecord& r : MsgBoxRecords()) texts.push_back(r.text);
    // The whole list is compared, so exactly one box must have appeared, with this text.
    EXPECT_EQ(texts, std::vector<std::string>{"Insufficient memory to capture the bitmap."});
    EXPECT_TRUE(Docs().empty());
}

TEST_F(FrgrabTest, ABareStartRegistersItOnce)
{
    // The second start must recognise the entry made by the first: the count stays at 1 and IM2
    // reads back as the empty default.
    for (int i = 0; i < 2; ++i) {
        EXPECT_GE(WORD(StartModule("C:\\FOTREL\\PLUG_IN\\FRGRAB.EXE", "")), 32);
        Settle();
        EXPECT_FALSE(Frame()) << "it ends after registering";
    }
    EXPECT_EQ(GetProfileInt("Norix", "ImportModules", 0), 1);
    char entry[128] = "";
    GetProfileString("Norix", "IM1", "", entry, sizeof entry);
    EXPECT_STREQ(entry, "Screen capture for Fotrel...;FRGRAB.EXE;FRGRAB;1");
    GetProfileString("Norix", "IM2", "", entry, sizeof entry);
    EXPECT_STREQ(entry, "");
}
