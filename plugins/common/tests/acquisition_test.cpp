// A whole acquisition between the test plug-in and the editor's side:
// start, HELPERMSG_START, HELPERMSG_DONE, progress, create, rows, finish,
// and the helper's end; Esc during the progress; a busy editor.
#include <algorithm>
#include <string>

#include "editor/tools/tools.h"
#include "editor/helper/tests/host_fixture.h"
#include "kernel/profile.h"
#include "test_plugin.h"

using namespace fotrel;

namespace {

// Runs the test plug-in against the editor's frame and compares the two logs they leave:
// TestPlug() for what the plug-in saw, FrameLog() for the requests that reached the frame. SetUp
// registers two import entries, Acquire issues a menu command and waits for delivery, and the
// tests then inspect documents, buffers and memory counts. Both success and refusal are covered,
// including an abort and a foreign window posing as the helper.
class AcquisitionTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so its failure has
        // to be checked here before going on.
        if (HasFatalFailure()) return;
        // The log outlives a single test, so it is cleared before the plug-in is installed.
        TestPlug() = TestPlugLog{};
        TestPlugInstall();
        WritePrivateProfileString("IMPORT", "IM1", TESTPLUG_IMPORT, EditorIniPath());
        // The last field, G, is the command letter that GrayRowByRow expects the plug-in to
        // receive.
        WritePrivateProfileString("IMPORT", "IM2", "Gray;TESTPLUG.EXE;TestPlug;G", EditorIniPath());
    }
    void TearDown() override
    {
        // The helper keeps running after an acquisition, so it is closed, and its messages run,
        // while the base fixture is still up.
        if (TestPlug().window && IsWindow(TestPlug().window)) {
            PostMessage(TestPlug().window, WM_COMMAND, PLUGCMD_CLOSE, 0);
            RunUntilIdle();
        }
        HostTest::TearDown();
    }
    // Runs an acquisition menu command until the plug-in has delivered.
    void Acquire(WORD command)
    {
        Request(command, 0);
        // Bounded, so a plug-in that never delivers fails the test instead of hanging it. The
        // assertion leaves Acquire but not the calling test.
        ASSERT_TRUE(RunUntil([] { return TestPlug().delivered; }, 60000));
        // Delivery is not the end of the exchange; the messages still pending are run before a
        // test looks at the final state.
        Pump();
        RunUntilIdle();
        Pump();
    }
    // Checks for a subsequence: other commands may come between, but the order must hold. For A,
    // X, B the list A, B passes and B, A fails.
    static bool InOrder(const std::vector<WORD>& seen, std::initializer_list<WORD> wanted)
    {
        auto at = seen.begin();
        for (WORD id : wanted) {
            at = std::find(at, seen.end(), id);
            if (at == seen.end()) return false;
            // Steps past the match, so an id listed four times needs four separate occurrences.
            ++at;
        }
        return true;
    }
};

std::string TitleOf(HWND w)
{
    // Titles longer than 63 characters are cut, which is enough for the prefix compared below.
    char text[64] = "";
    GetWindowText(w, text, sizeof text);
    return text;
}

}  // namespace

TEST_F(AcquisitionTest, TheWholeSequenceMakesAnUntitledDocument)
{
    // The start block carries the editor's current background colour, not
    // the one saved in [UI] B1-B3.
    for (auto [key, value] : {std::pair{"B1", "1"}, std::pair{"B2", "2"}, std::pair{"B3", "3"}})
        WritePrivateProfileString("UI", key, value, EditorIniPath());
    ReadUiSettings();
    // Set after the saved 1, 2, 3 have been read, so receiving 10, 20, 30 shows that the colour
    // came from memory.
    PaintColors().background = RGB(10, 20, 30);
    Acquire(CMD_CAPTURE_SCREEN);
    const TestPlugLog& log = TestPlug();
    ASSERT_TRUE(log.window);
    EXPECT_EQ(log.command, 'A');
    EXPECT_EQ(log.frame, frame_);
    EXPECT_TRUE(log.startBlockFreed) << "the plug-in frees the start block";
    EXPECT_EQ(log.startColour[0], 10);
    EXPECT_EQ(log.startColour[1], 20);
    EXPECT_EQ(log.startColour[2], 30);
    EXPECT_TRUE(log.gotTable) << "a memory buffer offers its row table";
    EXPECT_EQ(log.rowsWritten, 4);
    EXPECT_FALSE(log.aborted);
    EXPECT_EQ(log.finishReply, 1);
    EXPECT_EQ(FrameLog().doneMessages, 1);
    // Compared as a WORD because the logged handle is 16 bits wide.
    EXPECT_EQ(FrameLog().lastDoneWindow, WORD(log.window));
    // The four progress steps match the four rows, and the rows must be closed before the finish
    // request.
    EXPECT_TRUE(InOrder(FrameLog().commands,
                        {CMD_CAPTURE_SCREEN, HOSTCMD_PROGRESS_BEGIN_ABORTABLE, HOSTCMD_CREATE_IMAGE,
                         HOSTCMD_ROWS_BEGIN, HOSTCMD_ROW_TABLE, HOSTCMD_PROGRESS_STEP, HOSTCMD_PROGRESS_STEP,
                         HOSTCMD_PROGRESS_STEP, HOSTCMD_PROGRESS_STEP, HOSTCMD_ROWS_END, HOSTCMD_FINISH_IMAGE,
                         HOSTCMD_PROGRESS_END, HOSTCMD_HELPER_FINISHED}));

    int16_t docs[4] = {};
    ASSERT_EQ(DocList(docs), 1);
    {
        DocScope d(docs[0]);
        EXPECT_EQ(d->imageType, IMAGE_RGB);
        EXPECT_EQ(d->xResolution, 150);
        // Starts at row 0; each Next call moves on one row, so the loop reads the image from the
        // top.
        RowScope rows(d->image, 0, ROW_READ);
        for (int y = 0; y < 4; ++y) {
            auto row = rows.Next();
            ASSERT_FALSE(row.empty());
            for (int x = 0; x < 5; ++x)
                for (int c = 0; c < 3; ++c)
                    EXPECT_EQ(row[3 * x + c], TestPlugPixel(x, y, c)) << x << "," << y;
        }
    }
    const HWND window = GetWindow(mdi_, GW_CHILD);
    ASSERT_TRUE(window);
    // rfind with position 0 matches at the start alone, making this a prefix test that tolerates
    // further title text.
    EXPECT_EQ(TitleOf(window).rfind("untitled - 1", 0), 0u) << TitleOf(window);
    EXPECT_FALSE(Shell().helperBusy);
    EXPECT_FALSE(HostProgressShown());
    EXPECT_GE(log.closeMessages, 1) << "the helper is told to close";
    EXPECT_TRUE(IsWindow(log.window)) << "and keeps running";
    // The count is kept per task, and the window must still exist for its task to be found. Zero
    // means each block the plug-in was charged with has been released.
    EXPECT_EQ(MemoryLedgerCount(GetWindowTask(log.window)), 0u) << "the plug-in holds no block afterwards";
    EXPECT_EQ(MemoryLedgerEventCount(MemoryEventKind::DoubleFree), 0u);
}

TEST_F(AcquisitionTest, EscDuringTheProgressDiscardsTheImage)
{
    // One progress step passes before Esc takes effect, which is why two rows have been written by
    // the time the plug-in stops.
    FrameLog().stepsBeforeEsc = 1;
    Acquire(CMD_CAPTURE_SCREEN);
    const TestPlugLog& log = TestPlug();
    EXPECT_TRUE(log.aborted);
    EXPECT_EQ(log.rowsWritten, 2);
    // The cursor has to be closed before the image is discarded, and the progress display ends
    // last.
    EXPECT_TRUE(
        InOrder(FrameLog().commands, {HOSTCMD_ROWS_END, HOSTCMD_DISCARD_IMAGE, HOSTCMD_PROGRESS_END}));
    // InOrder cannot show that something is absent, so the finish requests are counted.
    EXPECT_EQ(std::count(FrameLog().commands.begin(), FrameLog().commands.end(), HOSTCMD_FINISH_IMAGE), 0);
    EXPECT_EQ(DocCount(), 0);
    EXPECT_EQ(BufferCount(), 0);
    // An image that was created but not finished is neither a document nor necessarily gone, so
    // pending images are checked as well.
    EXPECT_EQ(HostPendingImageCount(), 0);
    EXPECT_EQ(MemoryLedgerCount(GetWindowTask(log.window)), 0u);
}

TEST_F(AcquisitionTest, GrayRowByRow)
{
    // This menu command leads to the second import entry, as the letter G below confirms.
    Acquire(CMD_ACQUIRE);
    EXPECT_EQ(TestPlug().command, 'G');
    EXPECT_EQ(TestPlug().finishReply, 1);
    int16_t docs[4] = {};
    ASSERT_EQ(DocList(docs), 1);
    DocScope d(docs[0]);
    EXPECT_EQ(d->imageType, IMAGE_GRAY);
    EXPECT_EQ(d->yResolution, 200);
    // Opens the image at row 2, so the first Next returns that row; its pixel 5 must be 2 * 50 + 5
    // = 105.
    RowScope rows(d->image, 2, ROW_READ);
    auto row = rows.Next();
    ASSERT_FALSE(row.empty());
    EXPECT_EQ(row[5], 2 * 50 + 5);
}

TEST_F(AcquisitionTest, ASecondStartWhileBusyOnlyBeeps)
{
    // Set by hand to imitate a running helper without starting one.
    Shell().helperBusy = true;
    Request(CMD_CAPTURE_SCREEN, 0);
    RunUntilIdle();
    EXPECT_FALSE(FindWindow(TESTPLUG_CLASS, TESTPLUG_CLASS)) << "nothing was started";
    // The direct call is refused too, not just the menu command.
    EXPECT_EQ(AcquireStart(1), 0);
}

TEST_F(AcquisitionTest, AWindowOfAnotherProgramIsNotTheHelper)
{
    // An impostor with the helper's class and title, in a task of no module.
    HWND impostor{};
    // The task's lambda captures this and impostor by reference, so the task must end before the
    // test returns.
    int impostorStarts = 0;
    StartTask("IMPOSTOR", [&] {
        WNDCLASS wc{};
        wc.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) noexcept -> LRESULT {
            return DefWindowProc(w, m, wp, lp);
        };
        // The same made-up instance is used for the class and the window, so neither leads to the
        // plug-in's module.
        wc.hInstance = HINSTANCE(WORD(0x0600));
        wc.lpszClassName = TESTPLUG_CLASS;
        RegisterClass(&wc);
        impostor = CreateWindow(TESTPLUG_CLASS, TESTPLUG_CLASS, WS_OVERLAPPED, 0, 0, 10, 10, HWND{}, HMENU{},
                                HINSTANCE(WORD(0x0600)), nullptr);
        MSG msg{};
        // Messages are counted and not dispatched; the loop ends when GetMessage returns 0 for
        // WM_QUIT.
        while (GetMessage(&msg, HWND{}, 0, 0))
            if (msg.message == HELPERMSG_START) ++impostorStarts;
        return 0;
    });
    RunUntilIdle();
    ASSERT_TRUE(impostor);
    // Both windows now match by class and title, so the editor has to tell them apart by the
    // program that owns them.
    Acquire(CMD_CAPTURE_SCREEN);
    EXPECT_EQ(impostorStarts, 0);
    EXPECT_NE(TestPlug().window, impostor);
    EXPECT_EQ(TestPlug().finishReply, 1) << "the real plug-in was started and delivered";
    // WM_QUIT ends the impostor's loop, and running until idle lets its task finish while the
    // captured locals still exist.
    PostMessage(impostor, WM_QUIT, 0, 0);
    PostMessage(impostor, WM_CLOSE, 0, 0);
    RunUntilIdle();
}
