// The host loop: the first program started from the host's own thread, and
// the idle callback that the headless screenshot hangs on.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "windows.h"

namespace {

LRESULT HostProgProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept
{
    if (msg == WM_DESTROY) {
        PostQuitMessage(7);
        return 0;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

int HostProgMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) noexcept
{
    WNDCLASS wc{};
    wc.lpfnWndProc = HostProgProc;
    wc.hInstance = instance;
    wc.lpszClassName = "HostProg";
    if (!RegisterClass(&wc)) return 1;
    const HWND w = CreateWindow("HostProg", "Host program", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, HWND{}, HMENU{},
                                instance, nullptr);
    if (!w) return 2;
    ShowWindow(w, int16_t(show));
    MSG msg;
    while (GetMessage(&msg, HWND{}, 0, 0)) DispatchMessage(&msg);
    return int(msg.wParam);
}

const ModuleDesc HOSTPROG{"HOSTPROG.EXE", "HOSTPROG", MODULE_PROGRAM, HostProgMain, nullptr, nullptr, {}, nullptr, 0};

TEST(HostLoop, FirstIdleComesOnlyAfterTheFirstProgramHasRunAndWaits)
{
    const std::filesystem::path root = std::filesystem::temp_directory_path() / "host_loop_test_root";
    std::filesystem::remove_all(root);
    DesktopConfig config;
    config.root = root;
    config.headless = true;
    config.clock = ClockKind::Virtual;
    if (!ModuleFind("HOSTPROG.EXE")) ModuleRegisterBuiltin(HOSTPROG);
    ASSERT_TRUE(DesktopStart(config));
    // The empty desktop has been seen idle before the program is started,
    // as when an executable lays out its disks first.
    for (int i = 0; i < 100000 && !SchedulerIdle(); ++i) std::this_thread::yield();
    ASSERT_TRUE(SchedulerIdle());

    int idleCalls = 0;
    bool windowAtIdle = false;
    DesktopHost host;
    host.onIdle = [&] {
        ++idleCalls;
        const HWND w = FindWindow("HostProg", "Host program");
        windowAtIdle = w && IsWindowVisible(w);
        if (w) PostMessage(w, WM_CLOSE, 0, 0);   // the program then ends by itself
        return false;
    };
    const int code = DesktopRun(&HOSTPROG, "", SW_SHOWNORMAL, host);
    EXPECT_GE(idleCalls, 1);
    EXPECT_TRUE(windowAtIdle) << "the host saw an idle desktop before the program had run";
    EXPECT_EQ(code, 7);
    EXPECT_FALSE(DesktopRunning());
    std::filesystem::remove_all(root);
}

}  // namespace
