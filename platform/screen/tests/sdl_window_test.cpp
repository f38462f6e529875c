// The real window under a private X server: the picture it shows, the
// cursor drawn over it, and its input arriving in the hardware input queue.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>

#include "kernel/hardware_input.h"
#include "kernel/task_hooks.h"
#include "screen/screen.h"
#include "x_server.h"

// The X and D-Bus client libraries that SDL loads keep allocations past
// SDL_Quit; they are not ours, so the leak check is off in this program only.
extern "C" const char* __lsan_default_options()
{
    return "detect_leaks=0";
}

namespace {

class SdlWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        if (!server_.Start(why)) GTEST_SKIP() << "no X server for the window: " << why;
        Desktop().depth = 8;
        Desktop().width = 64;
        Desktop().height = 48;
        Desktop().headless = false;
        Desktop().scale = 2;
        DesktopRunResetHooks();
        HardwareInputClear();
        ASSERT_TRUE(ScreenOpen(Desktop()));
        ASSERT_TRUE(ScreenHasWindow());
    }
    void TearDown() override
    {
        ScreenClose();
        HardwareInputClear();
        DesktopRunResetHooks();
        Desktop() = DesktopConfig{};
    }
    PrivateXServer server_;
};

TEST_F(SdlWindowTest, TheWindowShowsTheFramebufferAndTheCursorOverIt)
{
    ScreenSurface& s = ScreenFramebuffer();
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            s.bits[size_t(y) * s.widthBytes + x] = BYTE((x / 8 + y / 8) % 2 ? 249 : 252);
    ScreenSetCursorPos(40, 30);
    ScreenMarkChanged();
    ScreenPump();
    for (int y = 0; y < 24; y += 3)
        for (int x = 0; x < 32; x += 3)
            ASSERT_EQ(ScreenWindowPixel(int16_t(x), int16_t(y)), ScreenPixel(int16_t(x), int16_t(y)))
                << x << "," << y;
    // The arrow: a black tip with white inside; the framebuffer keeps its picture.
    EXPECT_EQ(ScreenWindowPixel(40, 30), RGB(0, 0, 0));
    EXPECT_EQ(ScreenWindowPixel(41, 32), RGB(255, 255, 255));
    EXPECT_NE(ScreenPixel(40, 30), RGB(0, 0, 0));
    // A new system colour shows at the next pump.
    const BYTE green[1][3] = {{0, 200, 0}};
    ScreenSetSystemColors(252, 1, green);
    ScreenPump();
    EXPECT_EQ(ScreenWindowPixel(0, 0), RGB(0, 200, 0));
    ScreenShowCursor(false);
    ScreenPump();
    EXPECT_EQ(ScreenWindowPixel(40, 30), ScreenPixel(40, 30));
}

TEST_F(SdlWindowTest, MouseAndKeysReachTheHardwareQueue)
{
    ScreenPump();
    HardwareInputClear();
    SDL_Event down{};
    down.type = SDL_MOUSEBUTTONDOWN;
    down.button.button = SDL_BUTTON_LEFT;
    down.button.x = 41;  // window pixels: the screen is shown twice as large
    down.button.y = 21;
    SDL_PushEvent(&down);
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.scancode = SDL_SCANCODE_A;
    SDL_PushEvent(&key);
    SDL_Event left{};
    left.type = SDL_KEYUP;
    left.key.keysym.scancode = SDL_SCANCODE_LEFT;
    SDL_PushEvent(&left);
    ScreenPump();
    HardwareEvent e;
    bool sawButton = false, sawKey = false, sawArrow = false;
    while (HardwareInputPop(&e)) {
        if (e.kind == HardwareKind::MouseButton) {
            sawButton = true;
            EXPECT_EQ(e.button, HW_BUTTON_LEFT);
            EXPECT_TRUE(e.down);
            EXPECT_EQ(e.x, 20);
            EXPECT_EQ(e.y, 10);
            EXPECT_EQ(e.buttons & 1, 1);  // the left button is down after the event
        } else if (e.kind == HardwareKind::Key && e.vk == 'A') {
            sawKey = true;
            EXPECT_EQ(e.scan, 0x1E);
            EXPECT_TRUE(e.down);
        } else if (e.kind == HardwareKind::Key && e.vk == 0x25) {
            sawArrow = true;
            EXPECT_EQ(e.scan, 0x14B);  // extended
            EXPECT_FALSE(e.down);
        }
    }
    EXPECT_TRUE(sawButton);
    EXPECT_TRUE(sawKey);
    EXPECT_TRUE(sawArrow);
}

// The window manager's close (WM_DELETE_WINDOW to the window) is reported
// once, for the host to end the session; the window stays until then.
TEST_F(SdlWindowTest, TheWindowManagersCloseIsReportedOnce)
{
    ScreenPump();
    EXPECT_FALSE(ScreenCloseRequested());
    EXPECT_FALSE(ScreenTakeCloseRequest());
    ASSERT_TRUE(XRequestClose(server_.DisplayName(), "Desktop"));
    // The X server delivers the request in its own time: pump until it is in.
    for (int i = 0; i < 2000 && !ScreenCloseRequested(); ++i) {
        ScreenPump();
        SDL_WaitEventTimeout(nullptr, 5);
    }
    EXPECT_TRUE(ScreenCloseRequested());
    EXPECT_TRUE(ScreenTakeCloseRequest());
    EXPECT_FALSE(ScreenTakeCloseRequest());
    EXPECT_TRUE(ScreenHasWindow());
}

}  // namespace
