// The magic wand filling a 4000 x 3000 RGB image of one colour (similarity
// 64), next to OpenCV's floodFill with the same per-channel range, fixed to
// the seed, 4-connected, into a mask only, on one thread.
#include <benchmark/benchmark.h>

#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "bench_desktop.h"
#include "editor/document/document.h"
#include "selection.h"

using namespace fotrel;

namespace {

constexpr int16_t WIDTH = 4000, HEIGHT = 3000, SIMILARITY = 64;

struct Desk {
    BenchDesktop desktop{"wand"};
    int16_t doc = 0;
    Desk()
    {
        BufStoreInit();
        DocTableInit();
        const int16_t image = BufCreate(24, WIDTH, HEIGHT, 1, 4, BUF_MEMORY_ONLY);
        BufFill(image, 90);
        DocRecord header{};
        header.imageType = IMAGE_RGB;
        doc = DocCreate(&header, 0, 0, 0, 0, 0, 0, image);
    }
};

Desk& TheDesk()
{
    static Desk desk;
    return desk;
}

void BM_MagicWand(benchmark::State& state)
{
    const int16_t doc = TheDesk().doc;
    for (auto _ : state) {
        RECT box{};
        const int16_t mask = MagicWandSelect(HWND{}, doc, -1, 1, HEIGHT / 2, WIDTH / 2, &box, SIMILARITY);
        if (mask < 1) {
            state.SkipWithError("the wand failed");
            return;
        }
        BufFree(mask);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * WIDTH * HEIGHT);
}
BENCHMARK(BM_MagicWand)->Unit(benchmark::kMillisecond);

void BM_OpenCvFloodFill(benchmark::State& state)
{
    cv::setNumThreads(1);
    const cv::Mat image(HEIGHT, WIDTH, CV_8UC3, cv::Scalar(90, 90, 90));
    for (auto _ : state) {
        // A fresh mask each time, as the wand makes one.
        cv::Mat mask = cv::Mat::zeros(HEIGHT + 2, WIDTH + 2, CV_8UC1);
        const cv::Scalar range(SIMILARITY, SIMILARITY, SIMILARITY);
        cv::floodFill(image, mask, cv::Point(WIDTH / 2, HEIGHT / 2), cv::Scalar(), nullptr, range, range,
                      4 | cv::FLOODFILL_FIXED_RANGE | cv::FLOODFILL_MASK_ONLY | (255 << 8));
        benchmark::DoNotOptimize(mask.data);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * WIDTH * HEIGHT);
}
BENCHMARK(BM_OpenCvFloodFill)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
