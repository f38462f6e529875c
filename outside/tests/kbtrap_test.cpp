// KBTRAP's hot key as FRGRAB uses it: Ctrl+F8 reaches the window that asked
// for it whatever task has the focus, and nobody else sees the key.
#include <gtest/gtest.h>

#include <atomic>

#include "desktop_fixture.h"
#include "dialog_steps.h"
#include "outside.h"

namespace {

using namespace outside;

// Runs a second task whose window traps Ctrl+F8 through KBTRAP.DLL, while the focus stays with a
// window of the test's own task. Both window procedures count what reaches them, and Keys pushes
// F8 with or without Ctrl and Shift and lets both tasks take their messages. The tests then
// compare the counts while the trap is set, after its owner has removed it, and after the owner is
// gone.
constexpr UINT HOT_KEY_MESSAGE = UINT(WM_USER) + UINT(VK_F8);
// WM_USER is 1024 and VK_F8 is 119, and the sum is the message number the trapping window waits
// for.
static_assert(HOT_KEY_MESSAGE == 1143);

// What one window received: hot key messages and plain F8 key presses.
struct Seen {
    int hotKeys = 0;
    int f8Downs = 0;
};
// The window procedures are free functions, so their counts live in function statics. These
// outlast a test, which is why SetUp clears them.
Seen& Trapper()
{
    static Seen s;
    return s;
}
Seen& Focus()
{
    static Seen s;
    return s;
}

LRESULT TrapperProc(HWND w, UINT m, WPARAM wp, LPARAM lp) noexcept
{
    if (m == HOT_KEY_MESSAGE) ++Trapper().hotKeys;
    if (m == WM_KEYDOWN && wp == VK_F8) ++Trapper().f8Downs;
    return DefWindowProc(w, m, wp, lp);
}

LRESULT FocusProc(HWND w, UINT m, WPARAM wp, LPARAM lp) noexcept
{
    if (m == WM_KEYDOWN && wp == VK_F8) ++Focus().f8Downs;
    return DefWindowProc(w, m, wp, lp);
}

class KbtrapTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(DosFirstStart());
        RegisterKbtrap();
        Trapper() = Seen{};
        Focus() = Seen{};
        // The window that asks for the key, in a task of its own.
        trapper_ = StartTask("TRAPPER", [this] {
            const HINSTANCE instance{WORD(0x0700)};
            RegisterTestClass(instance, TrapperProc, "Trapper");
            window_ = CreateWindow("Trapper", "Trapper", WS_OVERLAPPEDWINDOW, 300, 300, 100, 60, HWND{},
                                   HMENU{}, instance, nullptr);
            library_ = LoadLibrary("KBTRAP.DLL");
            set_ = reinterpret_cast<KbTrapSetProc>(GetProcAddress(library_, MAKEINTRESOURCE(KBTRAP_ORD_SET)));
            remove_ = reinterpret_cast<KbTrapRemoveProc>(
                GetProcAddress(library_, MAKEINTRESOURCE(KBTRAP_ORD_REMOVE)));
            // Stays false when the entry point was not found, which the assertion after the task's
            // first run reports.
            installed_ = set_ && set_(window_, KBTRAP_CONTROL, 0, VK_F8);
            MSG msg{};
            while (GetMessage(&msg, HWND{}, 0, 0)) {
                // A signal from the test, caught before dispatch, to take the trap away from
                // within the owner's task. It is 1025, clear of the hot key's 1143.
                if (msg.message == WM_USER + 1) {
                    removed_ = remove_(window_);
                    continue;
                }
                TranslateMessage(&msg);
                DispatchMessage(&msg);
            }
            FreeLibrary(library_);
            return 0;
        });
        // Lets the new task get as far as its message loop. Until then window_ and installed_ are
        // not set.
        RunUntilIdle();
        ASSERT_TRUE(window_);
        ASSERT_TRUE(installed_);
        // The focus is in the test's own task.
        const HINSTANCE instance{WORD(0x0400)};
        RegisterTestClass(instance, FocusProc, "Focus");
        focus_ = CreateWindow("Focus", "Focus", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 100, HWND{},
                              HMENU{}, instance, nullptr);
        SetActiveWindow(focus_);
        SetFocus(focus_);
    }
    void TearDown() override
    {
        // GetMessage returns 0 on WM_QUIT, which ends the task's loop. The window may be gone
        // already when a test has ended the task itself.
        if (window_ && IsWindow(window_)) PostMessage(window_, WM_QUIT, 0, 0);
        RunUntilIdle();
        DesktopTest::TearDown();
    }
    // Holds the shift keys around the F8 press and lets them go in reverse order, so no key stays
    // down for the next call.
    void Keys(bool control, bool shift)
    {
        if (control) dialog_steps::PushKey(VK_CONTROL, true);
        if (shift) dialog_steps::PushKey(VK_SHIFT, true);
        dialog_steps::Press(VK_F8);
        if (shift) dialog_steps::PushKey(VK_SHIFT, false);
        if (control) dialog_steps::PushKey(VK_CONTROL, false);
        // Draining this task's queue takes turns with running the others, so that messages
        // arriving late are still counted before the checks.
        for (int i = 0; i < 4; ++i) {
            MSG msg{};
            while (PeekMessage(&msg, HWND{}, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
            RunUntilIdle();
        }
    }

    HTASK trapper_{};
    HWND window_{}, focus_{};
    HINSTANCE library_{};
    KbTrapSetProc set_ = nullptr;
    KbTrapRemoveProc remove_ = nullptr;
    bool installed_ = false;
    std::atomic<bool> removed_{false};
};

}  // namespace

TEST_F(KbtrapTest, CtrlF8GoesOnlyToTheWindowThatAskedForIt)
{
    Keys(true, false);
    EXPECT_EQ(Trapper().hotKeys, 1);
    EXPECT_EQ(Focus().f8Downs, 0) << "the key itself goes to nobody";
    EXPECT_EQ(Trapper().f8Downs, 0);

    // Other shift keys make it an ordinary key.
    Keys(false, false);
    Keys(true, true);
    EXPECT_EQ(Trapper().hotKeys, 1);
    // One press of F8 alone and one with Ctrl and Shift; the first Ctrl+F8 is not among them.
    EXPECT_EQ(Focus().f8Downs, 2);
}

TEST_F(KbtrapTest, OnlyTheOwnersTaskSetsOrRemovesItsTrapAndARemovedTrapIsGone)
{
    // The test's task cannot trap keys for another task's window, nor remove its trap.
    const HINSTANCE library = LoadLibrary("KBTRAP.DLL");
    const auto set =
        reinterpret_cast<KbTrapSetProc>(GetProcAddress(library, MAKEINTRESOURCE(KBTRAP_ORD_SET)));
    const auto remove =
        reinterpret_cast<KbTrapRemoveProc>(GetProcAddress(library, MAKEINTRESOURCE(KBTRAP_ORD_REMOVE)));
    // A different key, so a refusal cannot come from F8 being trapped already.
    EXPECT_FALSE(set(window_, KBTRAP_CONTROL, 0, VK_F9));
    EXPECT_FALSE(remove(window_));
    // The refused calls must have left the owner's trap working.
    Keys(true, false);
    EXPECT_EQ(Trapper().hotKeys, 1);

    // Has the owner's task call the remove function itself, which does succeed.
    PostMessage(window_, WM_USER + 1, 0, 0);
    RunUntilIdle();
    EXPECT_TRUE(removed_);
    Keys(true, false);
    EXPECT_EQ(Trapper().hotKeys, 1);
    // With the trap gone Ctrl+F8 reaches the focus like an ordinary key.
    EXPECT_EQ(Focus().f8Downs, 1);
    FreeLibrary(library);
}

TEST_F(KbtrapTest, AWindowThatIsGoneGetsNothing)
{
    // Ends the task without a call to remove, so the trap is still set when its window disappears.
    PostMessage(window_, WM_QUIT, 0, 0);
    RunUntilIdle();
    ASSERT_FALSE(IsWindow(window_));
    Keys(true, false);
    EXPECT_EQ(Focus().f8Downs, 1) << "with its owner gone the key is an ordinary one";
}
