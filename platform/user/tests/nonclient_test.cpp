// Tests of the non-client area: the 3.1 look of a captioned window with
// scroll bars against a reference picture, and moving, sizing and the
// caption buttons by mouse and keyboard.
#include <png.h>

#include <filesystem>

#include "look_support.h"

namespace {

class NonClientTest : public LookTest {};

struct Picture {
    png_uint_32 width = 0, height = 0;
    std::vector<BYTE> rgb;
};

bool ReadPng(const std::filesystem::path& path, Picture& out)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    out.width = image.width;
    out.height = image.height;
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    const bool ok = png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr);
    png_image_free(&image);
    return ok;
}

TEST_F(NonClientTest, CaptionedWindowWithScrollBarsMatchesTheReference)
{
    UserPaintDesktop(nullptr);
    const HWND back = Make("Look", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 150, 10, 200, 120, HWND{}, 0, "Inactive");
    const HWND h = Make("Look", WS_OVERLAPPEDWINDOW | WS_VSCROLL | WS_HSCROLL | WS_VISIBLE, 20, 40, 240, 160,
                        HWND{}, 0, "Untitled - Sample");
    SetScrollRange(h, SB_VERT, 0, 10, FALSE);
    SetScrollPos(h, SB_VERT, 5, FALSE);
    SetScrollRange(h, SB_HORZ, 0, 10, FALSE);
    SetActiveWindow(h);
    UpdateWindow(back);
    UpdateWindow(h);
    EXPECT_TRUE(UserCaptionActive(h));
    EXPECT_FALSE(UserCaptionActive(back));

    // A few pixels that the look pins down, whatever the reference says.
    EXPECT_EQ(ScreenPixel(100, 48), RGB(0, 0, 128));     // active caption
    EXPECT_EQ(ScreenPixel(300, 20), RGB(255, 255, 255)); // inactive caption
    EXPECT_EQ(ScreenPixel(20, 40), RGB(0, 0, 0));        // outer frame line
    EXPECT_EQ(ScreenPixel(22, 100), RGB(192, 192, 192)); // sizing frame
    EXPECT_EQ(ScreenPixel(5, 5), RGB(192, 192, 192));    // desktop

    const RECT area{10, 0, 360, 210};
    const std::filesystem::path shot = std::filesystem::path(SUITE_BINARY_DIR) / "captioned_window.png";
    ASSERT_TRUE(ScreenWritePng(shot, area));
    const std::filesystem::path reference = std::filesystem::path(SUITE_TEST_DATA) / "captioned_window.png";
    Picture want, got;
    ASSERT_TRUE(ReadPng(shot, got));
    ASSERT_TRUE(ReadPng(reference, want)) << "no reference picture; the new one is " << shot;
    ASSERT_EQ(got.width, want.width);
    ASSERT_EQ(got.height, want.height);
    size_t differ = 0;
    for (size_t i = 0; i < got.rgb.size(); ++i) differ += got.rgb[i] != want.rgb[i];
    EXPECT_EQ(differ, 0u) << "see " << shot;
}

TEST_F(NonClientTest, DraggingTheCaptionMovesTheWindow)
{
    const HWND h = Make("Look", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 200, 150);
    SetActiveWindow(h);
    UpdateWindow(h);
    MoveTo(100, 30);
    Press(100, 30);
    MoveTo(130, 60, MK_LBUTTON);
    MoveTo(150, 80, MK_LBUTTON);
    Release(150, 80);
    Pump();
    RECT r;
    GetWindowRect(h, &r);
    EXPECT_EQ(r.left, 70);
    EXPECT_EQ(r.top, 70);
    EXPECT_EQ(r.right - r.left, 200);
    EXPECT_EQ(GetCapture(), HWND{});
}

TEST_F(NonClientTest, SizingByTheCornerHonoursTheMinimumTrackSize)
{
    const HWND h = Make("Look", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 200, 150);
    SetActiveWindow(h);
    LookReply() = [](HWND, UINT m, WPARAM, LPARAM l, LRESULT* r) {
        if (m != WM_GETMINMAXINFO) return false;
        auto* mmi = LParamToPtr<MINMAXINFO>(l);
        mmi->ptMinTrackSize = POINT{150, 120};
        *r = 0;
        return true;
    };
    MoveTo(219, 169);
    Press(219, 169);                      // the bottom-right corner of the frame
    MoveTo(259, 199, MK_LBUTTON);
    Release(259, 199);
    Pump();
    RECT r;
    GetWindowRect(h, &r);
    EXPECT_EQ(r.right - r.left, 240);
    EXPECT_EQ(r.bottom - r.top, 180);
    MoveTo(259, 199);
    Press(259, 199);
    MoveTo(20, 20, MK_LBUTTON);           // far smaller than allowed
    Release(20, 20);
    Pump();
    GetWindowRect(h, &r);
    EXPECT_EQ(r.right - r.left, 150);
    EXPECT_EQ(r.bottom - r.top, 120);
}

TEST_F(NonClientTest, KeyboardMoveFollowsTheArrowsAndEscapeCancels)
{
    const HWND h = Make("Look", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 200, 150);
    SetActiveWindow(h);
    Key(VK_RIGHT, true);
    Key(VK_RIGHT, false);
    Key(VK_DOWN, true);
    Key(VK_DOWN, false);
    Key(VK_RETURN, true);
    Key(VK_RETURN, false);
    SendMessage(h, WM_SYSCOMMAND, SC_MOVE, 0);
    RECT r;
    GetWindowRect(h, &r);
    EXPECT_EQ(r.left, 28);
    EXPECT_EQ(r.top, 28);
    Key(VK_LEFT, true);
    Key(VK_ESCAPE, true);
    SendMessage(h, WM_SYSCOMMAND, SC_MOVE, 0);
    Pump();
    GetWindowRect(h, &r);
    EXPECT_EQ(r.left, 28);
}

TEST_F(NonClientTest, CaptionButtonsAndDoubleClicksChangeTheState)
{
    const HWND h = Make("Look", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 200, 150);
    SetActiveWindow(h);
    UpdateWindow(h);
    // The maximise button is the last one before the right frame.
    Click(210, 30);
    Pump();
    EXPECT_TRUE(IsZoomed(h));
    // A double click on the maximised caption restores.
    RECT r;
    GetWindowRect(h, &r);
    Click(int16_t(r.left + 100), int16_t(r.top + 10));
    Click(int16_t(r.left + 100), int16_t(r.top + 10));
    Pump();
    EXPECT_FALSE(IsZoomed(h));
    // Pressing the minimise button and leaving it before the release does nothing.
    MoveTo(192, 30);
    Press(192, 30);
    MoveTo(100, 100, MK_LBUTTON);
    Release(100, 100);
    Pump();
    EXPECT_FALSE(IsIconic(h));
    AdvanceClock(1000);   // so that the next press is no double click
    Click(192, 30);
    Pump();
    EXPECT_TRUE(IsIconic(h));
    GetWindowRect(h, &r);
    EXPECT_GT(r.top, GetSystemMetrics(SM_CYSCREEN) / 2);   // an icon at the bottom of the screen
}

TEST_F(NonClientTest, AMinimisedWindowShowsItsTitleUnderTheIconUntilRestored)
{
    const HWND h = Make("Look", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 200, 150, HWND{}, 0, "Notes");
    SetActiveWindow(h);
    UpdateWindow(h);
    ShowWindow(h, SW_MINIMIZE);
    Pump();
    ASSERT_TRUE(IsIconic(h));
    RECT icon;
    GetWindowRect(h, &icon);
    // The strip under the icon: how many of its pixels are not the desktop's.
    const COLORREF desktop = GetSysColor(COLOR_BACKGROUND);
    auto marked = [&] {
        int n = 0;
        for (int16_t y = int16_t(icon.bottom + 2); y < icon.bottom + 16; ++y)
            for (int16_t x = int16_t(icon.left - 16); x < icon.right + 16; ++x)
                if (x >= 0 && ScreenPixel(x, y) != desktop) ++n;
        return n;
    };
    EXPECT_GT(marked(), 20);
    ASSERT_TRUE(ScreenWritePng(std::filesystem::path(SUITE_BINARY_DIR) / "icon_title.png",
                               RECT{0, int16_t(icon.top - 10), 200, int16_t(icon.bottom + 20)}));
    // A window over the title keeps its picture when the desktop repaints the title.
    const HWND over = Make("Look", WS_POPUP | WS_VISIBLE, int16_t(icon.left - 20), int16_t(icon.bottom),
                           int16_t(icon.right - icon.left + 40), 30);
    UpdateWindow(over);
    const COLORREF covered = ScreenPixel(int16_t(icon.left + 10), int16_t(icon.bottom + 6));
    UserPaintDesktop(nullptr);
    UserPaintIconTitle(h);
    EXPECT_EQ(ScreenPixel(int16_t(icon.left + 10), int16_t(icon.bottom + 6)), covered);
    DestroyWindow(over);
    Pump();
    EXPECT_GT(marked(), 20);   // uncovered, the title is back
    // A new text gives the title a new width; what the old one covered is desktop again.
    const POINT wide{int16_t(icon.left - 14), int16_t(icon.bottom + 8)};
    SetWindowText(h, "A title far wider than its icon");
    EXPECT_NE(ScreenPixel(wide.x, wide.y), desktop);
    SetWindowText(h, "N");
    EXPECT_EQ(ScreenPixel(wide.x, wide.y), desktop);
    // Restored, the desktop takes the title's place again.
    ShowWindow(h, SW_RESTORE);
    Pump();
    EXPECT_EQ(marked(), 0);
}

TEST_F(NonClientTest, TheMenuBarStripLiesBetweenCaptionAndClient)
{
    const HWND h = Make("Look", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 240, 160, HWND{}, 0, "Menus");
    HMENU bar = CreateMenu();
    AppendMenu(bar, MF_STRING, 100, "&File");
    AppendMenu(bar, MF_STRING, 101, "&Edit");
    ASSERT_TRUE(SetMenu(h, bar));
    SetActiveWindow(h);
    UpdateWindow(h);
    RECT c;
    GetClientRect(h, &c);
    POINT o{0, 0};
    ClientToScreen(h, &o);
    // Frame 4, caption 19, then the menu strip of 18 with its line at the bottom.
    EXPECT_EQ(o.y, 20 + 4 + 19 + 18);
    EXPECT_EQ(ScreenPixel(200, int16_t(o.y - 1)), RGB(0, 0, 0));
    EXPECT_EQ(ScreenPixel(200, int16_t(o.y - 5)), COLORREF(GetSysColor(COLOR_MENU)));
    EXPECT_EQ(ScreenPixel(200, int16_t(o.y - 19)), RGB(0, 0, 0));   // the caption's line
    const RECT area{10, 10, 270, 90};
    ASSERT_TRUE(ScreenWritePng(std::filesystem::path(SUITE_BINARY_DIR) / "menu_bar_window.png", area));
}

}  // namespace
