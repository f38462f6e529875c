// The tools without the shell: a frame of the test's own with the tool box,
// its colour swatch and the tool bar (24-pixel buttons), over the views of
// the display room's fixture.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "editor/display/tests/view_fixture.h"
#include "editor/tools/tools.h"
#include "kernel/module.h"

class ToolsTest : public ViewTest {
protected:
    std::filesystem::path LogPath() const
    {
        return Root().parent_path() / (Root().filename().string() + ".log");
    }
    void Configure(DesktopConfig& config) override { config.log = LogPath(); }

    void SetUp() override
    {
        ViewTest::SetUp();
        if (HasFatalFailure()) return;
        // An instance of a program of the test's own. The editor's pictures
        // (buttons, the swatch band, cursors) are the shell's resources: the
        // buttons show as the plain panel here.
        static const ModuleDesc desc{"TOOLTEST.EXE", "TOOLTEST", MODULE_PROGRAM, nullptr, nullptr,
                                     nullptr,        {},         nullptr,        0};
        tools_ = ModuleCreateInstance(desc, TestTask());
        ASSERT_TRUE(tools_);
        view_test::Log().state.instance = tools_;
        ASSERT_TRUE(
            RegisterTestClass(tools_, fotrel::WNDPROCTOOLS, "Tools", 4, HBRUSH(GetStockObject(WHITE_BRUSH))));
        ASSERT_TRUE(RegisterTestClass(tools_, fotrel::WNDPROCFBCOLOR, "FR_FBColor"));
        ASSERT_TRUE(RegisterTestClass(tools_, fotrel::WNDPROCONETOOL, "FR_ONETOOL", 2));
        ASSERT_TRUE(RegisterTestClass(tools_, view_test::CanvasProc, "ToolsTestFrame", 0,
                                      HBRUSH(GetStockObject(GRAY_BRUSH))));
        frame_ = CreateWindow("ToolsTestFrame", "frame", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 600,
                              500, HWND{}, HMENU{}, tools_, nullptr);
        ASSERT_TRUE(frame_);
        view_test::Log().state.frameWindow = frame_;
        fotrel::ToolBoxInit(24, 24, 0, 2);
        ASSERT_TRUE(fotrel::ToolBoxCreate(frame_));
        fotrel::ToolWindowToggle(fotrel::CMD_TOOL_WINDOW_FIRST);
        ASSERT_TRUE(fotrel::ToolWindowHandle(0));
    }
    void TearDown() override
    {
        if (frame_ && IsWindow(frame_)) DestroyWindow(frame_);
        ViewTest::TearDown();
        std::error_code ec;
        std::filesystem::remove(LogPath(), ec);
    }
    size_t Beeps() const
    {
        std::ifstream log(LogPath());
        size_t n = 0;
        for (std::string line; std::getline(log, line);)
            if (line.find("] beep ") != std::string::npos) ++n;
        return n;
    }
    static HWND Bar() { return fotrel::ToolWindowHandle(0); }
    // A click on the tool bar's button of a slot (24-pixel buttons, 2 apart).
    static void ClickSlot(int16_t slot, bool doubleClick = false)
    {
        const LPARAM at = LPARAM(MAKELONG(WORD(12), WORD(4 + slot * 26 + 12)));
        SendMessage(Bar(), WM_LBUTTONDOWN, MK_LBUTTON, at);
        SendMessage(Bar(), WM_LBUTTONUP, 0, at);
        if (!doubleClick) return;
        SendMessage(Bar(), WM_LBUTTONDBLCLK, MK_LBUTTON, at);
        SendMessage(Bar(), WM_LBUTTONUP, 0, at);
    }

    HINSTANCE tools_{};
    HWND frame_{};
};
