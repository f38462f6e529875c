// Message boxes: scripted answers and records, keys and clicks on the box, owners, and the box's look.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "menu_app.h"
#include "screen/screen.h"

using namespace menuapp;

namespace {

// Each test has the menu application open a message box, then checks what came back. A posted
// APP_BOX makes the application call MessageBox, and a scripted answer closes the box at once.
// Without one the box stays up after the message loop goes idle, so that a test can look at it and
// then post keys or clicks. The button pressed ends up in App().boxResult, and records and the
// desktop log give a second view of the same box.
class MsgBoxTest : public MenuAppTest {
protected:
    // The tests that read the log open this same path under Root(), so the two names must agree.
    void Configure(DesktopConfig& config) override { config.log = Root() / "desktop.log"; }
    void SetUp() override
    {
        MenuAppTest::SetUp();
        MsgBoxScriptClear();
        // One test turns strict mode on and leaves it on; the reset keeps that from reaching the
        // next test.
        MsgBoxScriptStrict(false);
    }
    void ShowBox(UINT style)
    {
        // The style must be in place before the message is handled, as APP_BOX itself carries no
        // arguments.
        App().boxStyle = style;
        // Posted rather than sent: the box then runs inside RunUntilIdle, which can return while
        // the box still waits for input.
        PostMessage(Window(), APP_BOX, 0, 0);
        ASSERT_TRUE(RunUntilIdle());
    }
};

TEST_F(MsgBoxTest, AScriptedAnswerPressesItsButtonAndTheBoxIsRecorded)
{
    // Part of the text is enough for a match: "Save changes" fits "Save changes to UNTITLED?".
    MsgBoxScriptPush(MsgBoxAnswer{"Save changes", "MenuApp", -1, IDNO});
    ShowBox(MB_YESNOCANCEL | MB_ICONQUESTION);
    EXPECT_EQ(App().boxResult, IDNO);
    // An answer is used up by the box it fits.
    EXPECT_EQ(MsgBoxScriptPending(), 0u);
    const std::vector<MsgBoxRecord> r = MsgBoxRecords();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].text, "Save changes to UNTITLED?");
    EXPECT_EQ(r[0].caption, "MenuApp");
    EXPECT_EQ(r[0].style, UINT(MB_YESNOCANCEL | MB_ICONQUESTION));
    EXPECT_EQ(r[0].result, IDNO);
    EXPECT_TRUE(r[0].scripted);
    EXPECT_FALSE(r[0].unexpected);
    // The box is gone and its owner works again.
    EXPECT_FALSE(MsgBoxWindow());
    EXPECT_TRUE(IsWindowEnabled(Window()));
}

TEST_F(MsgBoxTest, AnswersThatDoNotFitWaitAndStrictModeCancelsUnexpectedBoxes)
{
    // The caption does not fit a box titled "MenuApp", so this answer is still pending afterwards.
    MsgBoxScriptPush(MsgBoxAnswer{"", "Other caption", -1, IDYES});
    MsgBoxScriptStrict(true);
    ShowBox(MB_YESNOCANCEL);
    EXPECT_EQ(App().boxResult, IDCANCEL);
    EXPECT_EQ(MsgBoxScriptPending(), 1u);
    ASSERT_EQ(MsgBoxRecords().size(), 1u);
    EXPECT_TRUE(MsgBoxRecords()[0].unexpected);
    // A button the box does not have is no answer: the box is cancelled and marked.
    MsgBoxScriptClear();
    MsgBoxScriptPush(MsgBoxAnswer{"", "", -1, IDRETRY});
    ShowBox(MB_OKCANCEL);
    EXPECT_EQ(App().boxResult, IDCANCEL);
    EXPECT_TRUE(MsgBoxRecords()[0].unexpected);
}

struct KeyCase {
    UINT style;
    std::vector<WORD> keys;   // WM_KEYDOWN each; a letter goes as WM_CHAR
    int16_t result;
};

TEST_F(MsgBoxTest, KeysPressTheButtons)
{
    const KeyCase cases[] = {
        {MB_OK, {VK_RETURN}, IDOK},
        {MB_OK, {VK_ESCAPE}, IDOK},                         // OK alone takes Esc
        {MB_OKCANCEL, {VK_ESCAPE}, IDCANCEL},
        {MB_YESNO, {VK_ESCAPE, VK_RETURN}, IDYES},          // no Cancel: Esc does nothing
        {MB_YESNOCANCEL | MB_DEFBUTTON2, {VK_RETURN}, IDNO},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, {VK_RETURN}, IDCANCEL},
        {MB_ABORTRETRYIGNORE, {VK_TAB, VK_TAB, VK_RETURN}, IDIGNORE},
        {MB_RETRYCANCEL, {VK_RIGHT, VK_RETURN}, IDCANCEL},
        {MB_ABORTRETRYIGNORE, {'R'}, IDRETRY},              // the mnemonics
        {MB_YESNO, {'N'}, IDNO},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "style " << c.style << " first key " << c.keys[0]);
        ShowBox(c.style);
        ASSERT_TRUE(MsgBoxWindow());
        EXPECT_FALSE(IsWindowEnabled(Window()));
        // The keys go to the disabled owner, not to the box, and must still work the box. For
        // Abort, Retry, Ignore the focus starts on Abort, two Tabs take it to Ignore, and Return
        // presses that.
        for (WORD k : c.keys) {
            // Letters have their ASCII codes as key codes, and the other keys used here lie below
            // 'A'. 'R' (82) is sent as the character 'r' (114).
            if (k >= 'A' && k <= 'Z')
                PostMessage(Window(), WM_CHAR, WPARAM(k - 'A' + 'a'), 1);
            else
                PostMessage(Window(), WM_KEYDOWN, k, 1);
        }
        ASSERT_TRUE(RunUntilIdle());
        EXPECT_EQ(App().boxResult, c.result);
        // The next case needs the box gone, since it opens its own.
        EXPECT_FALSE(MsgBoxWindow());
    }
}

TEST_F(MsgBoxTest, AClickOnAButtonPressesIt)
{
    ShowBox(MB_OKCANCEL | MB_ICONEXCLAMATION);
    const HWND box = MsgBoxWindow();
    ASSERT_TRUE(box);
    RECT client;
    // The click point follows from the box's size: a client area of 240 by 100 would give (160,
    // 80).
    GetClientRect(box, &client);
    // Cancel is the right one of two buttons centred in the bottom row.
    const int16_t x = int16_t(client.right / 2 + 40), y = int16_t(client.bottom - 20);
    PostMessage(box, WM_LBUTTONDOWN, MK_LBUTTON, LPARAM(MAKELONG(x, y)));
    PostMessage(box, WM_LBUTTONUP, 0, LPARAM(MAKELONG(x, y)));
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(App().boxResult, IDCANCEL);
}

TEST_F(MsgBoxTest, WithoutAnOwnerOnlyTaskModalBoxesDisableTheTasksWindows)
{
    App().boxOwnerless = true;
    ShowBox(MB_OK);
    ASSERT_TRUE(MsgBoxWindow());
    EXPECT_TRUE(IsWindowEnabled(Window()));
    // This box has to close before the next one opens, or the second check would see the state of
    // both.
    PostMessage(Window(), WM_KEYDOWN, VK_RETURN, 1);
    ASSERT_TRUE(RunUntilIdle());
    ShowBox(MB_OK | MB_TASKMODAL);
    ASSERT_TRUE(MsgBoxWindow());
    EXPECT_FALSE(IsWindowEnabled(Window()));
    PostMessage(Window(), WM_KEYDOWN, VK_RETURN, 1);
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(App().boxResult, IDOK);
    // The windows that the task-modal box disabled are enabled again once it closes.
    EXPECT_TRUE(IsWindowEnabled(Window()));
}

TEST_F(MsgBoxTest, ASystemModalBoxIsTheSystemModalWindowWhileItIsUp)
{
    ShowBox(MB_OK | MB_SYSTEMMODAL);
    ASSERT_TRUE(MsgBoxWindow());
    EXPECT_EQ(GetSysModalWindow(), MsgBoxWindow());
    PostMessage(Window(), WM_KEYDOWN, VK_RETURN, 1);
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(App().boxResult, IDOK);
    EXPECT_FALSE(MsgBoxWindow());
    // Closing the box must also give up the system-modal state, not just remove the window.
    EXPECT_EQ(GetSysModalWindow(), HWND{});
    // A task-modal box leaves the state alone.
    ShowBox(MB_OK | MB_TASKMODAL);
    ASSERT_TRUE(MsgBoxWindow());
    EXPECT_EQ(GetSysModalWindow(), HWND{});
    PostMessage(Window(), WM_KEYDOWN, VK_RETURN, 1);
    ASSERT_TRUE(RunUntilIdle());
}

TEST_F(MsgBoxTest, EveryBoxIsLoggedWithItsCaptionTextAndButtons)
{
    MsgBoxScriptPush(MsgBoxAnswer{"", "", -1, IDYES});
    ShowBox(MB_YESNOCANCEL | MB_ICONQUESTION);
    std::ifstream in(Root() / "desktop.log");
    // The empty braces make the end-of-stream iterator, so the whole file is read.
    const std::string log((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(log.find("messagebox caption=\"MenuApp\" text=\"Save changes to UNTITLED?\" buttons=Yes,No,Cancel"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("messagebox answered Yes"), std::string::npos) << log;
}

TEST_F(MsgBoxTest, TopLevelWindowsAreLoggedWithClassAndTitleButMenuPopupsAreNot)
{
    // The test makes both log calls itself, while the window exists and its class and title can be
    // read.
    UserLogWindowCreated(Window());
    AltTap();
    Key(VK_DOWN);   // a popup window opens
    // The first Esc closes the popup, the second leaves the menu bar.
    Key(VK_ESCAPE);
    Key(VK_ESCAPE);
    ASSERT_TRUE(RunUntilIdle());
    UserLogWindowDestroyed(Window());
    std::ifstream in(Root() / "desktop.log");
    const std::string log((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(log.find("window created class=\"MenuApp\" title=\"Menu Test\""), std::string::npos) << log;
    EXPECT_NE(log.find("window destroyed class=\"MenuApp\" title=\"Menu Test\""), std::string::npos) << log;
    // "#32768" is the window class of menu popups.
    EXPECT_EQ(log.find("#32768"), std::string::npos) << log;
}

TEST_F(MsgBoxTest, BadArgumentsMakeNoBox)
{
    // The low four bits of the style select the button set, and 15 selects none. The call returns
    // 0 at once, so it can be made directly without the message loop.
    EXPECT_EQ(MessageBox(HWND{}, "x", "y", 0x0F), 0);                  // no such button set
    EXPECT_EQ(MessageBox(HWND(WORD(0x4321)), "x", "y", MB_OK), 0);     // a dead owner
    EXPECT_TRUE(MsgBoxRecords().empty());
}

// A question still open when its program ends goes unanswered: it returns
// the answer that declines, never the Yes of "overwrite?".
TEST_F(MsgBoxTest, ABoxOpenWhenTheDesktopStopsDeclines)
{
    ShowBox(MB_YESNO | MB_ICONQUESTION);
    ASSERT_TRUE(MsgBoxWindow());
    // No button returns -99, so MessageBox has not come back yet.
    EXPECT_EQ(App().boxResult, -99);
    // Stopping has to end the open MessageBox call, so that its result is stored before the next
    // check. This box has no Cancel, which leaves No as the answer that declines.
    DesktopStop();
    EXPECT_EQ(App().boxResult, IDNO);
}

TEST_F(MsgBoxTest, ScreenshotOfAQuestionBox)
{
    ShowBox(MB_YESNOCANCEL | MB_ICONQUESTION);
    ASSERT_TRUE(MsgBoxWindow());
    // Only the writing is checked; the picture is not compared with a reference.
    ASSERT_TRUE(ScreenWritePng(std::filesystem::path(SUITE_BINARY_DIR) / "msgbox_screenshot.png"));
    PostMessage(Window(), WM_KEYDOWN, VK_ESCAPE, 1);
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(App().boxResult, IDCANCEL);
}

}  // namespace
