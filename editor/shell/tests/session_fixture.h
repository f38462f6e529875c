// The running editor driven as a user drives it, for the session tests of
// the rooms: a 1024 x 768 desktop with the editor's modules, the monitor
// gamma off so that the screen shows the image's own colours, a picture
// laid out as C:\TEMP\<name> (opened from the File menu at the start unless
// the test opens it itself), and script lines run as --script runs them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "desktop_fixture.h"
#include "dos/dos.h"
#include "editor/formats/tests/tiff_builder.h"
#include "editor/shell/shell.h"
#include "kernel/module.h"
#include "outside/outside.h"
#include "plugins/help/help.h"
#include "screen/screen.h"

namespace fotrel::session {

// An uncompressed RGB TIFF of one strip whose pixel (x, y) is colour(x, y).
template <class Colour>
std::vector<BYTE> RgbTiff(int16_t width, int16_t height, Colour colour)
{
    tifftest::Bytes pixels;
    pixels.reserve(size_t(width) * size_t(height) * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const COLORREF c = colour(x, y);
            pixels.insert(pixels.end(), {GetRValue(c), GetGValue(c), GetBValue(c)});
        }
    tifftest::TiffBuilder b;
    b.Short(256, {WORD(width)}).Short(257, {WORD(height)}).Short(258, {8, 8, 8}).Short(262, {2}).Short(277, {3});
    b.Long(278, {DWORD(height)});
    b.Strips({pixels});
    return b.Build();
}

class EditorSessionTest : public DesktopTest {
protected:
    // The picture the session works on, and its name in C:\TEMP.
    virtual std::vector<BYTE> Picture() = 0;
    virtual const char* PictureName() const { return "PIC.TIF"; }
    virtual bool OpenAtStart() const { return true; }
    // More settings, written after the first start and before the editor runs.
    virtual void BeforeStart() {}

    std::filesystem::path LogPath() const
    {
        return Root().parent_path() / (Root().filename().string() + ".log");
    }
    void Configure(DesktopConfig& config) override
    {
        config.log = LogPath();
        config.width = 1024;
        config.height = 768;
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
        WritePrivateProfileString("UI", "ScreenGamma", "0", "C:\\FOTREL\\FOTREL.INI");
        for (const char* key : {"GammaR", "GammaG", "GammaB"})
            WritePrivateProfileString("UI", key, "100", "C:\\FOTREL\\FOTREL.INI");
        BeforeStart();
        const std::vector<BYTE> picture = Picture();
        std::filesystem::create_directories(Root() / "C/TEMP");
        std::ofstream(Root() / "C/TEMP" / PictureName(), std::ios::binary)
            .write(reinterpret_cast<const char*>(picture.data()), std::streamsize(picture.size()));
        instance_ = StartModule("FOTREL.EXE", "-L");
        ASSERT_GE(WORD(instance_), 32);
        RunUntilIdle();
        ASSERT_TRUE(Editor() && Editor()->frameWindow);
        if (!OpenAtStart()) return;
        Run(std::string("keys %fo\ntype C:\\TEMP\\") + PictureName() + "\nkeys {ENTER}\nwait-idle\n");
        ASSERT_TRUE(Editor()->activeView);
    }
    void TearDown() override
    {
        DesktopTest::TearDown();
        std::error_code ec;
        std::filesystem::remove(LogPath(), ec);
    }
    ShellState* Editor() { return ModuleInstanceState<ShellState>(instance_); }
    // Runs script lines as a user's script does.
    void Run(const std::string& script)
    {
        std::vector<AutomationStep> steps;
        std::string error;
        ASSERT_TRUE(AutomationParse(script, "session", steps, error)) << error;
        bool quit = false;
        ASSERT_TRUE(AutomationRun(steps, error, &quit)) << error;
    }
    HWND Canvas() { return GetWindow(Editor()->activeView, GW_CHILD); }
    // The screen point of a canvas point.
    POINT Screen(int16_t x, int16_t y)
    {
        POINT p{x, y};
        ClientToScreen(Canvas(), &p);
        return p;
    }
    // The colour the screen shows at a canvas point.
    COLORREF Shown(int16_t x, int16_t y)
    {
        const POINT p = Screen(x, y);
        return ScreenPixel(p.x, p.y) & 0xFFFFFF;
    }
    // A drag over the canvas between two canvas points, with the outline's
    // time to settle.
    void Drag(int16_t x1, int16_t y1, int16_t x2, int16_t y2)
    {
        const POINT a = Screen(x1, y1), b = Screen(x2, y2);
        Run("drag " + std::to_string(a.x) + " " + std::to_string(a.y) + " " + std::to_string(b.x) + " " +
            std::to_string(b.y) + "\nwait-idle\nadvance 600\nwait-idle\n");
    }
    // The screen point of a tool bar button (32-pixel buttons on 768 rows).
    POINT ToolButton(int16_t slot)
    {
        RECT r{};
        GetWindowRect(Editor()->toolWindow, &r);
        const int16_t s = 32;
        return POINT{int16_t(r.left + 1 + 4 + s / 2), int16_t(r.top + 1 + 4 + slot * (s + 2) + s / 2)};
    }

    HINSTANCE instance_{};
};

}  // namespace fotrel::session
