// Widening a 640 x 480 5-5-5 frame to 24 bits for the clipboard and the
// editor, next to a memcpy of the 24-bit result (the goal: at most twice
// the copy's time).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench_desktop.h"
#include "capture.h"

using namespace filmgrab;

namespace {

constexpr LONG WIDTH = 640, HEIGHT = 480;
constexpr DWORD OUT_BYTES = WIDTH * 3 * HEIGHT;

BenchDesktop& Desk()
{
    static BenchDesktop desk("frame_transfer", [](DesktopConfig& c) { c.memoryBudget = 16u * 1024 * 1024; });
    return desk;
}

// state.range(0): 1 with the processor's vector instructions, 0 the plain loop.
void BM_Rgb555To24(benchmark::State& state)
{
    Desk();
    const bool was = CapXferVectorWidening(state.range(0) != 0);
    std::vector<BYTE> frame(size_t(WIDTH) * 2 * HEIGHT);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = BYTE(i * 7 + (i >> 9));
    FrameView view{};
    view.header = BITMAPINFOHEADER{40, WIDTH, HEIGHT, 1, 16, BI_RGB, WIDTH * 2 * HEIGHT, 0, 0, 0, 0};
    for (auto _ : state) {
        view.frameBits = frame.data();
        const HGLOBAL wide = CapXferRgb555To24(&view);
        benchmark::DoNotOptimize(view.frameBits);
        GlobalUnlock(wide);
        GlobalFree(wide);
    }
    CapXferVectorWidening(was);
    state.SetBytesProcessed(int64_t(state.iterations()) * OUT_BYTES);
}
BENCHMARK(BM_Rgb555To24)->Arg(1)->Arg(0);

void BM_MemcpyOfTheOutput(benchmark::State& state)
{
    std::vector<BYTE> from(OUT_BYTES, 3), to(OUT_BYTES);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), OUT_BYTES);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * OUT_BYTES);
}
BENCHMARK(BM_MemcpyOfTheOutput);

// The same copy into a fresh global block, as the widening must make one.
void BM_MemcpyIntoANewBlock(benchmark::State& state)
{
    Desk();
    std::vector<BYTE> from(OUT_BYTES, 3);
    for (auto _ : state) {
        const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, OUT_BYTES);
        BYTE* to = static_cast<BYTE*>(GlobalLock(block));
        std::memcpy(to, from.data(), OUT_BYTES);
        benchmark::DoNotOptimize(to);
        GlobalUnlock(block);
        GlobalFree(block);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * OUT_BYTES);
}
BENCHMARK(BM_MemcpyIntoANewBlock);

}  // namespace

BENCHMARK_MAIN();
