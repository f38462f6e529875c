// Rasterising an A4 page at 300 dpi (2480 x 3508) from a 2000 x 1500 RGB
// image through 45-degree screens into three 1-bit planes, next to a
// memcpy of the page's output bytes (the goal: at most six times it).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench_desktop.h"
#include "editor/print/print.h"
#include "kernel/memory.h"

using namespace fotrel;

namespace {

constexpr int16_t SOURCE_W = 2000, SOURCE_H = 1500;
constexpr int16_t PAGE_W = 2480, PAGE_H = 3508;
constexpr size_t PAGE_BYTES = size_t((PAGE_W + 15) / 16 * 2) * PAGE_H * 3;

struct Desk {
    BenchDesktop desktop{"print_kernels"};
    int16_t doc = 0;
    Desk()
    {
        BufStoreInit();
        DocTableInit();
        Shell().printTransferCurves = GlobalAlloc(GMEM_MOVEABLE, 1024);
        BYTE* c = static_cast<BYTE*>(GlobalLock(Shell().printTransferCurves));
        for (int i = 0; i < 1024; ++i) c[i] = BYTE(i);
        GlobalUnlock(Shell().printTransferCurves);
        CalibrationSettings& cal = Printer().calibration;
        cal.screenShape = SCREEN_ROUND;
        for (int i = 0; i < 4; ++i) {
            cal.screenFreq[i] = 530;
            cal.screenAngle[i] = 450;
        }
        DocRecord header{};
        header.imageType = IMAGE_RGB;
        doc = DocNew(&header, 24, SOURCE_W, SOURCE_H, 1, 4, BUF_MEMORY_ONLY);
        RowScope rows(DocGetInfo(doc, DI_IMAGE), 0, ROW_WRITE);
        int y = 0;
        for (auto row = rows.Next(); !row.empty(); row = rows.Next(), ++y)
            for (size_t i = 0; i < row.size(); ++i) row[i] = BYTE(i * 3 + y * 5);
    }
};

// Ended by main, before the static objects go: the desktop's reset reaches
// statics of the editor's rooms that exit would already have destroyed.
Desk* desk = nullptr;
Desk& TheDesk()
{
    if (!desk) desk = new Desk;
    return *desk;
}

void BM_HalftoneResampleRgbA4(benchmark::State& state)
{
    Desk& d = TheDesk();
    for (auto _ : state) {
        const int16_t out = HalftoneResampleRgb(d.doc, PAGE_W, PAGE_H, 300);
        if (out < 1) state.SkipWithError("the kernel failed");
        DocFree(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(PAGE_BYTES));
}
BENCHMARK(BM_HalftoneResampleRgbA4)->Unit(benchmark::kMillisecond);

void BM_MemcpyOfThePagesBytes(benchmark::State& state)
{
    std::vector<BYTE> from(PAGE_BYTES, 1), to(PAGE_BYTES);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), PAGE_BYTES);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(PAGE_BYTES));
}
BENCHMARK(BM_MemcpyOfThePagesBytes)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete desk;
    return 0;
}
