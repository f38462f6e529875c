// The whole editor on the desktop: its palette messages on a 256-colour
// display, and what a document window shows when it comes to the front.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "desktop_fixture.h"
#include "dos/dos.h"
#include "editor/formats/tests/tiff_builder.h"
#include "kernel/hardware_input.h"
#include "kernel/module.h"
#include "outside/outside.h"
#include "plugins/help/help.h"
#include "screen/screen.h"
#include "shell.h"

namespace {

using namespace fotrel;

constexpr int16_t IMAGE_W = 96, IMAGE_H = 64;

// A 24-bit RGB image: red across, green down.
std::vector<BYTE> RgbTiff()
{
    tifftest::Bytes rows;
    for (int y = 0; y < IMAGE_H; ++y)
        for (int x = 0; x < IMAGE_W; ++x) {
            rows.push_back(BYTE(x * 2));
            rows.push_back(BYTE(y * 3));
            rows.push_back(128);
        }
    tifftest::TiffBuilder b;
    b.Short(256, {IMAGE_W}).Short(257, {IMAGE_H}).Short(258, {8, 8, 8}).Short(262, {2}).Short(277, {3});
    b.Strips({rows});
    return b.Build();
}

// An 8-bit gray image: a dark ramp across.
std::vector<BYTE> GrayTiff()
{
    tifftest::Bytes rows;
    for (int y = 0; y < IMAGE_H; ++y)
        for (int x = 0; x < IMAGE_W; ++x) rows.push_back(BYTE(0x40 + x));
    tifftest::TiffBuilder b;
    b.Short(256, {IMAGE_W}).Short(257, {IMAGE_H}).Short(258, {8}).Short(262, {1});
    b.Strips({rows});
    return b.Build();
}

// A 256-colour image of 200 colours of its own (the rest of the map is
// black), so that it leaves few system entries free in the foreground.
std::vector<BYTE> PaletteTiff()
{
    std::vector<uint16_t> map(768, 0);
    for (int i = 0; i < 200; ++i) {
        map[size_t(i)] = uint16_t(((i * 7 + 30) & 0xFF) * 257);
        map[size_t(256 + i)] = uint16_t((255 - i) * 257);
        map[size_t(512 + i)] = uint16_t(((i * 3 + 10) & 0xFF) * 257);
    }
    tifftest::Bytes rows;
    for (int y = 0; y < IMAGE_H; ++y)
        for (int x = 0; x < IMAGE_W; ++x) rows.push_back(BYTE((x + y * 3) % 200));
    tifftest::TiffBuilder b;
    b.Short(256, {IMAGE_W}).Short(257, {IMAGE_H}).Short(258, {8}).Short(262, {3});
    b.Strips({rows}).Short(320, map);
    return b.Build();
}

// A watcher of the test's own: a hidden top-level window at the bottom of
// the z-order, so that it hears of each palette change after every editor
// window. Past a limit it validates the editor's windows, which ends a loop
// of repaints and palette changes, so that a fault shows as a failed count
// and not as a test that never ends.
struct PaletteWatch {
    static constexpr int LIMIT = 200;
    static inline int notices = 0;
    static inline HTASK editor{};
};

BOOL CALLBACK ValidateOne(HWND window, LPARAM) noexcept
{
    ValidateRect(window, nullptr);
    return TRUE;
}

LRESULT WatchProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    if (message == WM_PALETTECHANGED && ++PaletteWatch::notices > PaletteWatch::LIMIT) {
        for (HWND top = GetWindow(GetDesktopWindow(), GW_CHILD); top; top = GetWindow(top, GW_HWNDNEXT))
            if (GetWindowTask(top) == PaletteWatch::editor) {
                ValidateRect(top, nullptr);
                EnumChildWindows(top, ValidateOne, 0);
            }
        return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

// A plain window of another program's kind that covers part of the editor.
LRESULT CoverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    return DefWindowProc(window, message, wParam, lParam);
}

class PalettePaintTest : public DesktopTest {
protected:
    int depth_ = 8;

    void Configure(DesktopConfig& config) override
    {
        config.depth = depth_;
        config.log = Root().string() + ".log";
    }
    void SetUp() override
    {
        DesktopTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(DosFirstStart());
        fotrel::RegisterModule();
        frhelp::RegisterModule();
        outside::RegisterAll();
        MsgBoxScriptClear();
        MsgBoxScriptStrict(true);
        PaletteWatch::notices = 0;
        WriteFile("C/IMG/RGB.TIF", RgbTiff());
        WriteFile("C/IMG/GRAY.TIF", GrayTiff());
        WriteFile("C/IMG/PAL.TIF", PaletteTiff());
        static const ModuleDesc desc{"PALTEST.EXE", "PALTEST", MODULE_PROGRAM, nullptr, nullptr,
                                     nullptr,       {},        nullptr,        0};
        testInstance_ = ModuleCreateInstance(desc, TestTask());
        ASSERT_TRUE(testInstance_);
        ASSERT_TRUE(RegisterTestClass(testInstance_, WatchProc, "PalWatch"));
        ASSERT_TRUE(
            RegisterTestClass(testInstance_, CoverProc, "PalCover", 0, HBRUSH(GetStockObject(BLACK_BRUSH))));
    }
    void TearDown() override
    {
        const std::filesystem::path log = Root().string() + ".log";
        DesktopTest::TearDown();
        std::error_code ec;
        std::filesystem::remove(log, ec);
    }

    void WriteFile(const std::string& relative, const std::vector<BYTE>& bytes)
    {
        const auto path = Root() / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    static void SetIni(const char* section, const char* key, const char* value)
    {
        WritePrivateProfileString(section, key, value, "C:\\FOTREL\\FOTREL.INI");
    }

    // Starts the editor on the three images and runs it; whether it came to rest.
    bool StartEditor()
    {
        instance_ = StartModule("FOTREL.EXE", "-L C:\\IMG\\RGB.TIF C:\\IMG\\GRAY.TIF C:\\IMG\\PAL.TIF");
        EXPECT_GE(WORD(instance_), 32);
        task_ = TaskFromInstance(instance_);
        PaletteWatch::editor = task_;
        return RunUntilIdle();
    }
    ShellState* Editor() { return ModuleInstanceState<ShellState>(instance_); }
    void CloseEditor()
    {
        ASSERT_TRUE(Editor());
        PostMessage(Editor()->frameWindow, WM_CLOSE, 0, 0);
        RunUntilIdle();
        int code = -1;
        EXPECT_TRUE(TaskGetExitCode(task_, &code)) << "the editor still runs";
    }

    // The document windows, topmost first.
    std::vector<HWND> DocWindows()
    {
        std::vector<HWND> list;
        for (HWND w = GetWindow(Editor()->mdiClient, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT))
            if (!GetWindow(w, GW_OWNER)) list.push_back(w);
        return list;
    }
    HWND DocWindow(const char* title)
    {
        for (HWND w : DocWindows()) {
            char text[80] = {};
            GetWindowText(w, text, int16_t(sizeof text));
            if (std::strncmp(text, title, std::strlen(title)) == 0) return w;
        }
        return HWND{};
    }
    static HWND CanvasOf(HWND window) { return GetWindow(window, GW_CHILD); }

    // The document window's client area right of its image, on the screen.
    static RECT BesideImage(HWND window)
    {
        RECT client{}, canvas{};
        GetClientRect(window, &client);
        GetWindowRect(CanvasOf(window), &canvas);
        POINT o{0, 0};
        ClientToScreen(window, &o);
        return RECT{canvas.right, o.y, int16_t(o.x + client.right), int16_t(o.y + client.bottom)};
    }
    static std::vector<COLORREF> Capture(const RECT& r)
    {
        std::vector<COLORREF> pixels;
        for (int16_t y = r.top; y < r.bottom; ++y)
            for (int16_t x = r.left; x < r.right; ++x) pixels.push_back(ScreenPixel(x, y));
        return pixels;
    }
    // What the area beside the image shows when the whole window is painted afresh.
    std::vector<COLORREF> FreshlyPainted(HWND window)
    {
        InvalidateRect(window, nullptr, TRUE);
        InvalidateRect(CanvasOf(window), nullptr, TRUE);
        RunUntilIdle();
        return Capture(BesideImage(window));
    }
    // Paints the test's own windows.
    static void PumpOwn()
    {
        MSG msg{};
        for (int i = 0; i < 100 && PeekMessage(&msg, HWND{}, 0, 0, PM_REMOVE | PM_NOYIELD); ++i)
            DispatchMessage(&msg);
    }
    void Click(POINT at)
    {
        const uint64_t start = Now() + 1000;
        for (bool down : {true, false}) {
            HardwareEvent e;
            e.kind = HardwareKind::MouseButton;
            e.button = HW_BUTTON_LEFT;
            e.buttons = down ? MK_LBUTTON : 0;
            e.down = down;
            e.x = at.x;
            e.y = at.y;
            e.time = start + (down ? 0 : 10);
            HardwareInputPush(e);
        }
        AdvanceClock(1100);
        RunUntilIdle();
        EXPECT_EQ(HardwareInputCount(), 0u);
    }

    HINSTANCE testInstance_{}, instance_{};
    HTASK task_{};
};

// The same on a true-colour screen, where no palette plays a part.
class FrontWindowTest : public PalettePaintTest {
protected:
    FrontWindowTest() { depth_ = 24; }
};

// Background quality on (Background=0): every document window repaints
// after a palette change. Three images of the three kinds compete for the
// system palette; the editor comes to rest after a few changes, with every
// window showing its image.
TEST_F(PalettePaintTest, BackgroundWindowsRepaintAfterPaletteChangesAndTheEditorComesToRest)
{
    SetIni("UI", "Background", "0");
    SetIni("UI", "SystemPalette", "0");
    const HWND watch =
        CreateWindow("PalWatch", "", WS_OVERLAPPED, 0, 0, 10, 10, HWND{}, HMENU{}, testInstance_, nullptr);
    ASSERT_TRUE(watch);
    ASSERT_TRUE(StartEditor()) << "the editor never came to rest";
    ASSERT_TRUE(Editor());
    EXPECT_EQ(GetWindow(watch, GW_HWNDNEXT), HWND{}) << "the watcher hears of changes last";
    EXPECT_GT(PaletteWatch::notices, 0);
    EXPECT_LE(PaletteWatch::notices, 12) << "palette changes kept coming";

    const std::vector<HWND> docs = DocWindows();
    ASSERT_EQ(docs.size(), 3u);
    for (HWND w : docs) {
        SCOPED_TRACE(testing::Message() << "window " << WORD(w));
        RECT canvas{};
        GetWindowRect(CanvasOf(w), &canvas);
        // The top left of every canvas shows (cascaded windows leave it
        // uncovered); none of the three images is white there.
        EXPECT_NE(ScreenPixel(int16_t(canvas.left + 4), int16_t(canvas.top + 4)), RGB(255, 255, 255))
            << "a canvas erased white was never painted again";
    }
    // Switching documents changes the foreground palette and comes to rest too.
    const int before = PaletteWatch::notices;
    SendMessage(Editor()->mdiClient, WM_MDIACTIVATE, WPARAM(WORD(DocWindow("gray.tif"))), 0);
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_LE(PaletteWatch::notices - before, 12);
    DestroyWindow(watch);
    CloseEditor();
}

// A document window that comes to the front shows the background pattern
// beside its image again, not what covered it: after a click on its
// visible corner, after a choice in the Window menu, and when the frame
// comes up from under another program's window.
TEST_F(FrontWindowTest, AWindowBroughtToTheFrontPaintsTheAreaBesideItsImage)
{
    ASSERT_TRUE(StartEditor());
    ASSERT_TRUE(Editor());
    HWND rgb = DocWindow("rgb.tif"), gray = DocWindow("gray.tif"), pal = DocWindow("pal.tif");
    ASSERT_TRUE(rgb && gray && pal);
    ASSERT_EQ(DocWindows().front(), pal);

    // A click on the first window's visible top left corner.
    const std::vector<COLORREF> covered = Capture(BesideImage(rgb));
    RECT r{};
    GetWindowRect(CanvasOf(rgb), &r);
    Click(POINT{int16_t(r.left + 4), int16_t(r.top + 4)});
    ASSERT_EQ(DocWindows().front(), rgb);
    const std::vector<COLORREF> afterClick = Capture(BesideImage(rgb));
    EXPECT_NE(afterClick, covered) << "the covered area was there to be repainted";
    EXPECT_EQ(afterClick, FreshlyPainted(rgb)) << "by a click";

    // The Window menu's entry for the gray image (the MDI client numbers them from 28736).
    const HMENU windowMenu = GetSubMenu(GetMenu(Editor()->frameWindow), 6);
    WORD id = 0;
    for (int16_t i = 0; i < GetMenuItemCount(windowMenu); ++i) {
        char text[80] = {};
        GetMenuString(windowMenu, UINT(i), text, int16_t(sizeof text), MF_BYPOSITION);
        if (std::strstr(text, "gray.tif")) id = WORD(GetMenuItemID(windowMenu, i));
    }
    ASSERT_GE(id, 28736);
    PostMessage(Editor()->frameWindow, WM_COMMAND, id, 0);
    RunUntilIdle();
    ASSERT_EQ(DocWindows().front(), gray);
    const std::vector<COLORREF> fromMenu = Capture(BesideImage(gray));
    EXPECT_EQ(fromMenu, FreshlyPainted(gray)) << "from the Window menu";

    // Another program's window over the front document window, then a click on the editor.
    const RECT beside = BesideImage(gray);
    const HWND cover =
        CreateWindow("PalCover", "", WS_POPUP | WS_VISIBLE, int16_t(beside.left - 20),
                     int16_t(beside.top - 10), int16_t(beside.right - beside.left + 40),
                     int16_t(beside.bottom - beside.top + 20), HWND{}, HMENU{}, testInstance_, nullptr);
    ASSERT_TRUE(cover);
    RunUntilIdle();
    PumpOwn();
    ASSERT_NE(Capture(beside), fromMenu);
    RECT frame{};
    GetWindowRect(Editor()->frameWindow, &frame);
    Click(POINT{int16_t(frame.left + 40), int16_t(frame.top + 8)});  // the frame's caption
    EXPECT_EQ(GetActiveWindow(), Editor()->frameWindow);
    EXPECT_EQ(Capture(beside), fromMenu) << "when the frame comes to the front";
    DestroyWindow(cover);
    CloseEditor();
}

}  // namespace
