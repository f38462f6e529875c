// What a SendMessage costs within a task and across tasks, and a posted round trip.
#include <benchmark/benchmark.h>

#include "windows.h"

namespace {

// Measures message delivery by three routes: a send within one task, a send to another task's
// window, and a post followed by running the desktop until idle. Each benchmark builds its own
// BenchDesktop, and both windows use this procedure, whose trivial answer to WM_USER leaves mostly
// the delivery cost to be timed.
LRESULT EchoProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept
{
    if (msg == WM_USER) return LRESULT(wParam) + 1;
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

// A desktop with the bench thread as a task and a second task owning a window.
struct BenchDesktop {
    HWND mine{}, other{};
    BenchDesktop()
    {
        DesktopConfig config;
        config.clock = ClockKind::Virtual;
        config.headless = true;
        DesktopStart(config);
        // Adopted before any window is made, so that mine belongs to this thread's task and sends
        // to it are direct calls.
        TaskAdoptThread("BENCH");
        WNDCLASS wc{};
        wc.lpfnWndProc = EchoProc;
        wc.lpszClassName = "Echo";
        UserRegisterSystemClass(&wc);
        mine = CreateWindow("Echo", "", WS_OVERLAPPED, 0, 0, 10, 10, HWND{}, HMENU{}, HINSTANCE{}, nullptr);
        HWND made{};
        // Called from a task, this returns once the new one first yields, normally in GetMessage,
        // so made is set by then and the lambda does not touch it again.
        TaskCreate("ECHO", HINSTANCE{}, [&made]() -> int {
            made = CreateWindow("Echo", "", WS_OVERLAPPED, 0, 0, 10, 10, HWND{}, HMENU{}, HINSTANCE{}, nullptr);
            MSG msg;
            while (GetMessage(&msg, HWND{}, 0, 0)) DispatchMessage(&msg);
            return 0;
        });
        other = made;
    }
    ~BenchDesktop() { DesktopStop(); }
};

void BM_SendWithinTask(benchmark::State& state)
{
    BenchDesktop desk;
    for (auto _ : state) benchmark::DoNotOptimize(SendMessage(desk.mine, WM_USER, 1, 0));
}
BENCHMARK(BM_SendWithinTask);

void BM_SendAcrossTasks(benchmark::State& state)
{
    BenchDesktop desk;
    for (auto _ : state) benchmark::DoNotOptimize(SendMessage(desk.other, WM_USER, 1, 0));
}
BENCHMARK(BM_SendAcrossTasks);

void BM_PostAndRunUntilIdle(benchmark::State& state)
{
    BenchDesktop desk;
    for (auto _ : state) {
        // Each post is drained before the next; otherwise the queue would reach TASK_QUEUE_LIMIT
        // and further posts would fail.
        PostMessage(desk.other, WM_USER, 1, 0);
        SchedulerRunUntilIdle(1000);
    }
}
BENCHMARK(BM_PostAndRunUntilIdle);

}  // namespace

BENCHMARK_MAIN();
