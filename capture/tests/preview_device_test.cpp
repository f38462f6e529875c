// The Open dialog's preview device: a movie opens under the alias "mov" in
// the preview window, plays to its end with a notice, and every failure
// leaves no device open.
#include "movie_fixture.h"

using namespace filmgrab;

namespace {

// Gives each test a small window to play in and destroys it before the movie fixture is torn down.
// The tests take a device through open, play, stop and close, and compare MciOpenCount before and
// after to show that none is left over.
class PreviewDeviceTest : public MovieTest {
protected:
    HWND Window()
    {
        window_ = CreateWindow("STATIC", "", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 82, 62, HWND{}, HMENU{}, instance_,
                               nullptr);
        return window_;
    }
    void TearDown() override
    {
        // A test may have destroyed the window itself, so the handle is checked first. Only the
        // latest window is remembered.
        if (window_ && IsWindow(window_)) DestroyWindow(window_);
        MovieTest::TearDown();
    }
    HWND window_{};
};

TEST_F(PreviewDeviceTest, AMoviePlaysInTheWindowAndClosesWithNothingLeft)
{
    ASSERT_EQ(WriteMovie("C:\\PREV.AVI", MovieShape{.frames = 4}), 1);
    const HWND w = Window();
    const size_t before = MciOpenCount();
    const MCIDEVICEID device = MciPreviewOpen("C:\\PREV.AVI", w);
    ASSERT_NE(device, 0u);
    EXPECT_EQ(mciGetDeviceID("mov"), device);
    MCI_ANIM_RECT_PARMS where{};
    ASSERT_EQ(mciSendCommand(device, MCI_WHERE, MCI_ANIM_WHERE_DESTINATION, PtrToLParam(&where)), 0u);
    EXPECT_EQ(where.rc.left, 1);
    EXPECT_EQ(where.rc.top, 1);
    RECT client{};
    GetClientRect(w, &client);
    // MCI returns a width and height in right and bottom, not a corner. For a client area 80 wide,
    // left is 1 and right is 78, covering columns 1 to 78.
    EXPECT_EQ(where.rc.right, client.right - 2) << "the client rectangle shrunk by one pixel each side";
    EXPECT_EQ(where.rc.bottom, client.bottom - 2);
    EXPECT_EQ(MciPreviewSetMute(device, TRUE), 0u);
    EXPECT_EQ(MciPreviewSetMute(device, FALSE), 0u);
    EXPECT_EQ(MciPreviewRewind(device), 0u);
    EXPECT_EQ(MciPreviewUpdate(device, w), 0u);
    ASSERT_EQ(MciPreviewPlay(device, w), 0u);
    bool notified = false;
    ASSERT_TRUE(RunUntil([&] {
        MSG msg{};
        while (PeekMessage(&msg, HWND{}, 0, 0, PM_REMOVE | PM_NOYIELD)) {
            // Only a successful end counts; an aborted or superseded notice leaves the flag false
            // and the wait goes on up to its limit.
            if (msg.message == MM_MCINOTIFY && msg.hwnd == w) notified = msg.wParam == MCI_NOTIFY_SUCCESSFUL;
            // Messages are dispatched as well as inspected, so the windows keep working during
            // playback.
            DispatchMessage(&msg);
        }
        return notified;
    }, 5000));
    EXPECT_EQ(MciPreviewStop(device), 0u);
    EXPECT_EQ(MciPreviewClose(device), 0u);
    EXPECT_EQ(MciOpenCount(), before);
}

// The three cases fail at different stages. The last one fails with a device already open, so the
// open has to be undone.
TEST_F(PreviewDeviceTest, FailuresGiveNoDeviceAndLeaveNoneOpen)
{
    ASSERT_EQ(WriteMovie("C:\\PREV.AVI", MovieShape{.frames = 2}), 1);
    const HWND gone = Window();
    // The handle stays nonzero after this, so the loop passes the dead window on instead of
    // falling back to the live one.
    DestroyWindow(gone);   // MCI_WINDOW refuses it after MCI_OPEN succeeded
    struct Case {
        const char* what;
        const char* file;
        HWND window;
    };
    const Case cases[] = {
        {"an extension without a device", "C:\\PREV.XYZ", HWND{}},
        {"a file that is not there", "C:\\NONE.AVI", HWND{}},
        {"a window that no longer exists", "C:\\PREV.AVI", gone},
    };
    const HWND live = Window();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = MciOpenCount();
        EXPECT_EQ(MciPreviewOpen(c.file, c.window ? c.window : live), 0u);
        EXPECT_EQ(MciOpenCount(), before);
        // The alias must be free again, since MCI refuses to open a second device under an alias
        // in use.
        EXPECT_EQ(mciGetDeviceID("mov"), 0u);
    }
    EXPECT_TRUE(MsgBoxRecords().empty()) << "no box";
}

}  // namespace
