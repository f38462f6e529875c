// Rotation by 30 degrees (bilinear) and resampling to 71 % of a 4000 x 3000
// RGB image through the kernels (buffers in global memory, every row, the
// progress meter running), next to OpenCV's warpAffine and resize with
// linear interpolation on one thread and libvips' vips_resize with the
// linear kernel at concurrency 1. Each peer produces an image of the same
// size as ours, written into memory. Times are wall-clock: libvips runs
// its pipeline on a worker thread of its own.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "bench_desktop.h"
#include "editor/processing/geometry/geometry.h"
#include "editor/store/store.h"

// After the suite's headers: glib defines TRUE and FALSE as macros.
#include <vips/vips.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

using namespace fotrel;

namespace {

constexpr int16_t WIDTH = 4000, HEIGHT = 3000;
constexpr size_t ROW_BYTES = size_t(WIDTH) * 3;
constexpr int16_t ANGLE = 30;
// 71 % of each side.
constexpr int16_t SMALL_WIDTH = WIDTH * 71 / 100, SMALL_HEIGHT = HEIGHT * 71 / 100;

std::vector<BYTE>& Picture()
{
    static std::vector<BYTE> p = [] {
        std::vector<BYTE> v(ROW_BYTES * HEIGHT);
        unsigned seed = 11;
        for (size_t i = 0; i < v.size(); ++i) {
            // Smooth gradients with noise, as photographs have.
            seed = seed * 1103515245u + 12345u;
            v[i] = BYTE(((i / 3) % WIDTH) / 16 + (i / ROW_BYTES) / 24 + ((seed >> 16) & 31));
        }
        return v;
    }();
    return p;
}

// The turned image's bounds: the size the rotate command gives it.
int16_t TurnedWidth()
{
    const double a = ANGLE * M_PI / 180;
    return int16_t(std::lround(WIDTH * std::cos(a) + HEIGHT * std::sin(a)));
}
int16_t TurnedHeight()
{
    const double a = ANGLE * M_PI / 180;
    return int16_t(std::lround(WIDTH * std::sin(a) + HEIGHT * std::cos(a)));
}

struct Desk {
    BenchDesktop desktop{"geometry", [](DesktopConfig& c) { c.memoryBudget = 768u * 1024 * 1024; }};
    int16_t source = 0, turned = 0, small = 0;
    Desk()
    {
        BufStoreInit();
        source = BufCreate(24, WIDTH, HEIGHT, 1, 4, BUF_MEMORY_ONLY);
        turned = BufCreate(24, TurnedWidth(), TurnedHeight(), 1, 4, BUF_MEMORY_ONLY);
        small = BufCreate(24, SMALL_WIDTH, SMALL_HEIGHT, 1, 4, BUF_MEMORY_ONLY);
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

void SetBytes(benchmark::State& state)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(ROW_BYTES) * HEIGHT);
}

void BM_Rotate30(benchmark::State& state)
{
    Desk& d = TheDesk();
    for (auto _ : state) {
        RECT touched{};
        if (RotateKernel(d.turned, d.source, -1, -1, ANGLE, 1, 0, &touched) != 1) {
            state.SkipWithError("RotateKernel failed");
            return;
        }
    }
    SetBytes(state);
}
BENCHMARK(BM_Rotate30)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Rotate30_OpenCV(benchmark::State& state)
{
    cv::setNumThreads(1);
    const cv::Mat src(HEIGHT, WIDTH, CV_8UC3, Picture().data());
    cv::Mat dst(TurnedHeight(), TurnedWidth(), CV_8UC3, cv::Scalar(255, 255, 255));
    // Destination to source about both centres, as the kernel maps.
    cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(float(WIDTH / 2), float(HEIGHT / 2)), -ANGLE, 1.0);
    m.at<double>(0, 2) += TurnedWidth() / 2 - WIDTH / 2;
    m.at<double>(1, 2) += TurnedHeight() / 2 - HEIGHT / 2;
    for (auto _ : state) {
        cv::warpAffine(src, dst, m, dst.size(), cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
        benchmark::DoNotOptimize(dst.data);
    }
    SetBytes(state);
}
BENCHMARK(BM_Rotate30_OpenCV)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Resample71(benchmark::State& state)
{
    Desk& d = TheDesk();
    for (auto _ : state) {
        if (ResampleKernel(d.source, d.small, 1) != 1) {
            state.SkipWithError("ResampleKernel failed");
            return;
        }
    }
    SetBytes(state);
}
BENCHMARK(BM_Resample71)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Resample71_OpenCV(benchmark::State& state)
{
    cv::setNumThreads(1);
    const cv::Mat src(HEIGHT, WIDTH, CV_8UC3, Picture().data());
    cv::Mat dst(SMALL_HEIGHT, SMALL_WIDTH, CV_8UC3);
    for (auto _ : state) {
        cv::resize(src, dst, dst.size(), 0, 0, cv::INTER_LINEAR);
        benchmark::DoNotOptimize(dst.data);
    }
    SetBytes(state);
}
BENCHMARK(BM_Resample71_OpenCV)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Resample71_Vips(benchmark::State& state)
{
    static const bool started = VIPS_INIT("bench_geometry") == 0;
    if (!started) {
        state.SkipWithError("libvips did not start");
        return;
    }
    vips_concurrency_set(1);
    vips_cache_set_max(0);
    const double hscale = double(SMALL_WIDTH) / WIDTH, vscale = double(SMALL_HEIGHT) / HEIGHT;
    for (auto _ : state) {
        VipsImage* in = vips_image_new_from_memory(Picture().data(), Picture().size(), WIDTH, HEIGHT, 3,
                                                   VIPS_FORMAT_UCHAR);
        VipsImage* out = nullptr;
        if (vips_resize(in, &out, hscale, "vscale", vscale, "kernel", VIPS_KERNEL_LINEAR, nullptr) == 0) {
            size_t size = 0;
            void* bytes = vips_image_write_to_memory(out, &size);
            benchmark::DoNotOptimize(bytes);
            g_free(bytes);
            g_object_unref(out);
        }
        g_object_unref(in);
    }
    SetBytes(state);
}
BENCHMARK(BM_Resample71_Vips)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
