// A desktop with the editor's frame window: the editor's resources for the
// test task, the frame with menu 1 and its MDI client, the help files, and
// document windows of a small test class over real documents.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "editor/document/tests/doc_fixture.h"
#include "editor/shell/frame_internal.h"
#include "kernel/module.h"
#include "kernel/resource.h"
#include "outside/outside.h"
#include "user/user.h"

const ResourceSet* ResourceSet_FOTREL() noexcept;

namespace frame_test {

// The messages a test window was sent, in order.
inline std::vector<std::pair<WORD, UINT>>& Received()
{
    static std::vector<std::pair<WORD, UINT>> received;
    return received;
}

inline bool GotMessage(HWND window, UINT message)
{
    for (const auto& [w, m] : Received())
        if (w == WORD(window) && m == message) return true;
    return false;
}

// Document windows and plain side windows of the tests: they record
// WM_CLOSE and WM_PALETTECHANGED and close by being destroyed.
inline LRESULT TestDocProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    if (message == WM_CLOSE || message == WM_PALETTECHANGED) Received().push_back({WORD(window), message});
    return DefMDIChildProc(window, message, wParam, lParam);
}

inline LRESULT TestSideProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    if (message == WM_CLOSE || message == WM_PALETTECHANGED) {
        Received().push_back({WORD(window), message});
        return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

// The MDI client's messages, recorded in front of its own procedure.
inline WNDPROC& ClientProc()
{
    static WNDPROC proc = nullptr;
    return proc;
}
inline LRESULT RecordingClientProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    if (message >= WM_MDICREATE && message <= WM_MDISETMENU) Received().push_back({WORD(window), message});
    return CallWindowProc(ClientProc(), window, message, wParam, lParam);
}

}  // namespace frame_test

class FrameTest : public DocTest {
protected:
    // The log (where beeps are counted) lies beside the root: a root that is
    // not empty gets no default disks.
    std::filesystem::path LogPath() const
    {
        return Root().parent_path() / (Root().filename().string() + ".log");
    }
    void Configure(DesktopConfig& config) override { config.log = LogPath(); }

    void SetUp() override
    {
        DocTest::SetUp();
        if (HasFatalFailure()) return;
        static const ModuleDesc FRAME_TEST_MODULE{
            "FRAMETST.EXE", "FRAMETST", MODULE_PROGRAM,       nullptr, nullptr,
            nullptr,        {},         ResourceSet_FOTREL(), 0};
        ModuleRegisterBuiltin(FRAME_TEST_MODULE);
        instance_ = ModuleCreateInstance(FRAME_TEST_MODULE, TestTask());
        ASSERT_TRUE(instance_);
        frame_test::Received().clear();
        outside::WinHelpClearRequests();
        MsgBoxScriptClear();

        fotrel::ShellState& s = fotrel::Shell();
        s = fotrel::ShellState{};
        fotrel::ShellConnectRooms();
        fotrel::Frame() = fotrel::FrameState{};
        s.instance = instance_;
        s.toolBarShown = s.statusLineShown = s.colorPaletteShown = true;
        s.showScanning = true;
        s.appActive = true;
        std::strcpy(s.iniPath, "C:\\FOTREL\\FOTREL.INI");
        std::strcpy(s.helpPath, "C:\\FOTREL\\FOTREL.HLP");
        std::strcpy(s.deviceHelpPath, "C:\\FOTREL\\NXSCAN.HLP");
        WriteDiskFile("C/FOTREL/FOTREL.HLP");
        WriteDiskFile("C/FOTREL/NXSCAN.HLP");

        ASSERT_TRUE(
            RegisterTestClass(instance_, fotrel::WNDPROCFRAME, "Frame", 0, HBRUSH(WORD(COLOR_APPWORKSPACE + 1))));
        ASSERT_TRUE(RegisterTestClass(instance_, frame_test::TestDocProc, "FrameTestDoc", 4));
        ASSERT_TRUE(RegisterTestClass(instance_, frame_test::TestSideProc, "FrameTestSide"));
        ASSERT_TRUE(RegisterTestClass(instance_, fotrel::WNDPROCDUMMY, "PXDummy", 4));

        // The editor's document window classes, for the commands that open windows.
        ASSERT_TRUE(fotrel::RegisterDocClasses(instance_, HBRUSH{}));
        // A box no test expects is cancelled instead of waiting for ever.
        MsgBoxScriptStrict(true);

        menu_ = LoadMenu(instance_, MAKEINTRESOURCE(1));
        ASSERT_TRUE(menu_) << "menu resource 1";
        frame_ = CreateWindow("Frame", "Fotrel Pro", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE, 0, 0,
                              640, 480, HWND{}, menu_, instance_, nullptr);
        ASSERT_TRUE(frame_);
        s.frameWindow = frame_;
        ASSERT_TRUE(s.mdiClient);
        frame_test::ClientProc() = SubclassWindow(s.mdiClient, frame_test::RecordingClientProc);
        Pump();
    }

    void TearDown() override
    {
        if (frame_ && IsWindow(frame_)) DestroyWindow(frame_);
        DocTest::TearDown();
        std::error_code ec;
        std::filesystem::remove(LogPath(), ec);
    }

    void WriteDiskFile(const std::string& relative)
    {
        std::filesystem::create_directories((Root() / relative).parent_path());
        std::ofstream(Root() / relative) << "help";
    }

    // Dispatches what the test task's queue holds.
    static void Pump()
    {
        MSG msg{};
        for (int i = 0; i < 1000 && PeekMessage(&msg, HWND{}, 0, 0, PM_REMOVE); ++i) {
            if (msg.message == WM_QUIT) continue;
            DispatchMessage(&msg);
        }
    }

    // The beeps logged so far.
    size_t Beeps() const { return Logged("] beep "); }
    // The log's lines so far that hold text.
    size_t Logged(const std::string& text) const
    {
        std::ifstream log(LogPath());
        size_t n = 0;
        for (std::string line; std::getline(log, line);)
            if (line.find(text) != std::string::npos) ++n;
        return n;
    }

    LRESULT Command(WORD id, LPARAM lParam = 0) { return SendMessage(frame_, WM_COMMAND, id, lParam); }

    // A document of the raw type in a document window of the test class, made active.
    HWND OpenDoc(WORD type, WORD subtype = 0, const char* title = "doc")
    {
        const int16_t doc = MakeDoc(type, 8, 8, {1, 2, 3}, subtype);
        EXPECT_GE(doc, 1);
        return OpenView(doc, title);
    }
    HWND OpenView(int16_t doc, const char* title = "doc")
    {
        fotrel::ShellState& s = fotrel::Shell();
        MDICREATESTRUCT mc{};
        mc.szClass = "FrameTestDoc";
        mc.szTitle = title;
        mc.hOwner = instance_;
        mc.x = mc.y = mc.cx = mc.cy = int16_t(CW_USEDEFAULT);
        const HWND w = HWND(WORD(SendMessage(s.mdiClient, WM_MDICREATE, 0, PtrToLParam(&mc))));
        EXPECT_TRUE(w);
        EXPECT_GE(fotrel::ViewCreate(w), 1);
        {
            fotrel::ViewScope v(w);
            v->document = doc;
        }
        s.activeView = w;
        ++s.docWindowCount;
        return w;
    }
    int16_t DocOf(HWND w) { return fotrel::ViewGetDoc(w); }

    // A plain window of the test class, a child of the frame when child is set.
    HWND SideWindow(int16_t x, int16_t y, int16_t w, int16_t h, bool child = true)
    {
        return CreateWindow("FrameTestSide", "", (child ? WS_CHILD : WS_POPUP) | WS_VISIBLE, x, y, w, h,
                            child ? frame_ : HWND{}, HMENU{}, instance_, nullptr);
    }

    static bool Enabled(HMENU menu, UINT id, UINT by = MF_BYCOMMAND)
    {
        const UINT state = GetMenuState(menu, id, by);
        EXPECT_NE(state, UINT(-1)) << "no item " << id;
        return !(state & (MF_GRAYED | MF_DISABLED));
    }
    static std::string ItemText(HMENU menu, UINT id)
    {
        char text[80];
        GetMenuString(menu, id, text, int16_t(sizeof text), MF_BYCOMMAND);
        return text;
    }

    HINSTANCE instance_{};
    HWND frame_{};
    HMENU menu_{};
};
