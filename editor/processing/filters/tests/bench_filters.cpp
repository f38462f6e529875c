// Sharpen Slightly and Blur More on a 4000 x 3000 RGB image through the
// kernel procedure (buffers in global memory, the row window, every row),
// next to OpenCV's filter2D with the same kernel on one thread and libvips'
// integer convolution at concurrency 1, when the build found them.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench_desktop.h"
#include "editor/processing/filters/filters.h"
#include "editor/store/store.h"

#ifdef SUITE_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif
#ifdef SUITE_HAVE_VIPS
#include <vips/vips.h>
#endif

using namespace fotrel;

namespace {

// Times two 3 x 3 convolutions of one synthetic 24-bit picture through FilterKernelRun and, where
// the build has them, through OpenCV and libvips. Picture() makes the pixels and the desk copies
// them into a source buffer; both are built at first use and then shared. Each Run function
// prepares its kernel before the timed loop and counts one picture of 36,000,000 bytes per
// iteration, so the throughputs compare directly.
constexpr int16_t WIDTH = 4000, HEIGHT = 3000;
constexpr size_t ROW_BYTES = size_t(WIDTH) * 3;

std::vector<BYTE>& Picture()
{
    static std::vector<BYTE> p = [] {
        std::vector<BYTE> v(ROW_BYTES * HEIGHT);
        unsigned seed = 7;
        for (size_t i = 0; i < v.size(); ++i) {
            // Smooth areas with noise, as photographs have.
            seed = seed * 1103515245u + 12345u;
            // i / 3 is the pixel index, so the three channels share a ramp that climbs one level
            // every 16 columns, from 0 to 3999 / 16 = 249. The noise adds 0 to 31.
            v[i] = BYTE(((i / 3) % WIDTH) / 16 + ((seed >> 16) & 31));
        }
        return v;
    }();
    return p;
}

// The desktop is a member, so it exists before the constructor body opens the buffer store and
// outlives the BufStoreFree in the destructor.
struct Desk {
    BenchDesktop desktop{"filters", [](DesktopConfig& c) { c.memoryBudget = 512u * 1024 * 1024; }};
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

void RunOurs(benchmark::State& state, const int8_t* kernel, int16_t divisor)
{
    Desk& d = TheDesk();
    // The values follow the member order of FilterParams. No menu command runs here, so everything
    // the kernel procedure reads must be set by hand.
    Filter() = FilterParams{3, 3, kernel, HGLOBAL{}, 0, divisor, 0, 0};
    for (auto _ : state) benchmark::DoNotOptimize(FilterKernelRun(FILTER_BYTE_KERNEL, 1, d.result, d.source));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(ROW_BYTES) * HEIGHT);
}

void BM_SharpenSlightly(benchmark::State& state)
{
    RunOurs(state, KERNEL_SHARPEN_SLIGHTLY, 4);
}
BENCHMARK(BM_SharpenSlightly)->Unit(benchmark::kMillisecond);

void BM_BlurMore(benchmark::State& state)
{
    RunOurs(state, KERNEL_BLUR_MORE, 14);
}
BENCHMARK(BM_BlurMore)->Unit(benchmark::kMillisecond);

#ifdef SUITE_HAVE_OPENCV
void RunOpenCv(benchmark::State& state, const int8_t* kernel, int divisor)
{
    cv::setNumThreads(1);
    // The Mat wraps the picture's memory without copying it.
    cv::Mat src(HEIGHT, WIDTH, CV_8UC3, Picture().data()), dst;
    cv::Mat k(3, 3, CV_32F);
    // filter2D has no divisor, so the weights are divided beforehand.
    for (int i = 0; i < 9; ++i) k.at<float>(i / 3, i % 3) = float(kernel[i]) / float(divisor);
    for (auto _ : state) {
        // BORDER_REPLICATE repeats the edge pixels, as the padded rows of the filters do.
        cv::filter2D(src, dst, -1, k, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(dst.data);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(ROW_BYTES) * HEIGHT);
}
void BM_SharpenSlightly_OpenCV(benchmark::State& state)
{
    RunOpenCv(state, KERNEL_SHARPEN_SLIGHTLY, 4);
}
BENCHMARK(BM_SharpenSlightly_OpenCV)->Unit(benchmark::kMillisecond);
void BM_BlurMore_OpenCV(benchmark::State& state)
{
    RunOpenCv(state, KERNEL_BLUR_MORE, 14);
}
BENCHMARK(BM_BlurMore_OpenCV)->Unit(benchmark::kMillisecond);
#endif

#ifdef SUITE_HAVE_VIPS
void RunVips(benchmark::State& state, const int8_t* kernel, int divisor)
{
    static const bool started = VIPS_INIT("bench_filters") == 0;
    if (!started) {
        state.SkipWithError("libvips did not start");
        return;
    }
    vips_concurrency_set(1);
    // With the operation cache off, no iteration can be answered from an earlier one's result.
    vips_cache_set_max(0);
    VipsImage* mask = vips_image_new_matrix(3, 3);
    // VIPS_MATRIX takes the column first, the reverse of at(row, column) in OpenCV.
    for (int i = 0; i < 9; ++i) *VIPS_MATRIX(mask, i % 3, i / 3) = kernel[i];
    // libvips divides the weighted sum by the mask's scale and then adds its offset.
    vips_image_set_double(mask, "scale", divisor);
    vips_image_set_double(mask, "offset", 0);
    std::vector<BYTE> out(ROW_BYTES * HEIGHT);
    for (auto _ : state) {
        VipsImage* in = vips_image_new_from_memory(Picture().data(), Picture().size(), WIDTH, HEIGHT, 3,
                                                   VIPS_FORMAT_UCHAR);
        VipsImage* conv = nullptr;
        if (vips_conv(in, &conv, mask, "precision", VIPS_PRECISION_INTEGER, nullptr) == 0) {
            size_t size = 0;
            // vips_conv only builds the pipeline; the pixels are computed while this call writes
            // them out, so it must stay inside the timed loop.
            void* bytes = vips_image_write_to_memory(conv, &size);
            benchmark::DoNotOptimize(bytes);
            g_free(bytes);
            g_object_unref(conv);
        }
        g_object_unref(in);
    }
    g_object_unref(mask);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(ROW_BYTES) * HEIGHT);
}
void BM_SharpenSlightly_Vips(benchmark::State& state)
{
    RunVips(state, KERNEL_SHARPEN_SLIGHTLY, 4);
}
BENCHMARK(BM_SharpenSlightly_Vips)->Unit(benchmark::kMillisecond);
void BM_BlurMore_Vips(benchmark::State& state)
{
    RunVips(state, KERNEL_BLUR_MORE, 14);
}
BENCHMARK(BM_BlurMore_Vips)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
