// Applying a tone table to a 4000 x 3000 RGB image and counting its
// histogram through buffers in global memory, next to OpenCV's LUT and
// calcHist on one thread when the build found it.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench_desktop.h"
#include "editor/processing/tone/tone.h"
#include "editor/store/store.h"

#ifdef SUITE_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

using namespace fotrel;

namespace {

// Times the tone table pass and the histogram count over one generated picture, each beside an
// OpenCV counterpart when that is built in. Picture and Tables supply the same input to both
// sides. The benchmarks of the editor's own code share the buffers of one Desk, whose setup runs
// before their timed loops, while the OpenCV ones read the picture's memory directly. Each reports
// throughput as bytes of picture read per second.
constexpr int16_t WIDTH = 4000, HEIGHT = 3000;
constexpr size_t ROW_BYTES = size_t(WIDTH) * 3;

// Filled on first use from a fixed seed, so every run sees the same noise. The byte comes from bit
// 16 upwards because the low bits of such a generator repeat after short periods.
std::vector<BYTE>& Picture()
{
    static std::vector<BYTE> p = [] {
        std::vector<BYTE> v(ROW_BYTES * HEIGHT);
        unsigned seed = 3;
        for (BYTE& b : v) {
            seed = seed * 1103515245u + 12345u;
            b = BYTE(seed >> 16);
        }
        return v;
    }();
    return p;
}

// Three tables back to back, so callers reach the second and third at offsets 256 and 512. Each
// channel gets a different one: for v = 100 the values are 155, 55 and 211.
BYTE* Tables()
{
    static BYTE t[3][256];
    for (int c = 0; c < 3; ++c)
        for (int v = 0; v < 256; ++v) t[c][v] = BYTE(255 - (v * (c + 1)) % 256);
    return &t[0][0];
}

// The member desktop is built before the constructor body opens the buffer store and destroyed
// after the destructor body has closed it. Each buffer takes 4000 x 3000 x 3 = 36,000,000 bytes,
// so both fit well inside the budget.
struct Desk {
    BenchDesktop desktop{"tone", [](DesktopConfig& c) { c.memoryBudget = 512u * 1024 * 1024; }};
    int16_t source = 0, result = 0;
    Desk()
    {
        BufStoreInit();
        source = BufCreate(24, WIDTH, HEIGHT, 1, 4, BUF_MEMORY_ONLY);
        result = BufCreate(24, WIDTH, HEIGHT, 1, 4, BUF_MEMORY_ONLY);
        RowScope rows(source, 0, ROW_WRITE);
        for (int16_t y = 0; y < HEIGHT; ++y)
            std::memcpy(rows.Next().data(), Picture().data() + size_t(y) * ROW_BYTES, ROW_BYTES);
    }
    ~Desk() { BufStoreFree(); }
};

Desk& TheDesk()
{
    static Desk d;
    return d;
}

// The table pass of ApplyLutToImage: read cursor on the image, write cursor on the result.
void BM_ApplyLut(benchmark::State& state)
{
    Desk& d = TheDesk();
    const BYTE* t = Tables();
    for (auto _ : state) {
        // A cursor runs through the image once, so both are opened anew for each pass and their
        // cost is part of the time.
        RowScope in(d.source, 0, ROW_READ), out(d.result, 0, ROW_WRITE);
        for (int16_t y = 0; y < HEIGHT; ++y)
            LutApplyRgb(out.Next().data(), in.Next().data(), WIDTH, t, t + 256, t + 512);
        benchmark::DoNotOptimize(out.End());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(ROW_BYTES) * HEIGHT);
}
BENCHMARK(BM_ApplyLut)->Unit(benchmark::kMillisecond);

// The counting pass of HistogramCompute, with the master sums and extremes.
void BM_Histogram(benchmark::State& state)
{
    Desk& d = TheDesk();
    std::vector<DWORD> channels(size_t(HIST_ENTRIES) * 4);
    for (auto _ : state) {
        // The counting adds to what is there, so the counts must be cleared for each pass.
        std::fill(channels.begin(), channels.end(), 0);
        RowScope in(d.source, 0, ROW_READ);
        for (int16_t y = 0; y < HEIGHT; ++y)
            HistogramCountRgb(channels.data(), in.Next().data(), nullptr, WIDTH);
        HistogramFinish(channels.data(), 4);
        benchmark::DoNotOptimize(channels.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(ROW_BYTES) * HEIGHT);
}
BENCHMARK(BM_Histogram)->Unit(benchmark::kMillisecond);

#ifdef SUITE_HAVE_OPENCV
void BM_ApplyLut_OpenCV(benchmark::State& state)
{
    cv::setNumThreads(1);
    // The matrix wraps the picture's memory without copying it.
    cv::Mat src(HEIGHT, WIDTH, CV_8UC3, Picture().data()), dst;
    cv::Mat lut(1, 256, CV_8UC3);
    const BYTE* t = Tables();
    // A three-channel table lets one LUT call map each channel through its own table, as
    // LutApplyRgb does.
    for (int v = 0; v < 256; ++v) lut.at<cv::Vec3b>(0, v) = cv::Vec3b(t[v], t[256 + v], t[512 + v]);
    for (auto _ : state) {
        cv::LUT(src, lut, dst);
        benchmark::DoNotOptimize(dst.data);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(ROW_BYTES) * HEIGHT);
}
BENCHMARK(BM_ApplyLut_OpenCV)->Unit(benchmark::kMillisecond);

void BM_Histogram_OpenCV(benchmark::State& state)
{
    cv::setNumThreads(1);
    cv::Mat src(HEIGHT, WIDTH, CV_8UC3, Picture().data());
    const int size = 256;
    // The upper bound is exclusive, so 256 bins over 0..256 give one bin to each level.
    const float range[] = {0, 256};
    const float* ranges[] = {range};
    for (auto _ : state) {
        cv::Mat hist[3];
        for (int c = 0; c < 3; ++c) cv::calcHist(&src, 1, &c, cv::Mat(), hist[c], 1, &size, ranges);
        benchmark::DoNotOptimize(hist[2].data);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(ROW_BYTES) * HEIGHT);
}
BENCHMARK(BM_Histogram_OpenCV)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
