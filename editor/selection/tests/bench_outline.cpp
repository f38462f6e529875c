// The selection outline of a full-image elliptic mask on 4000 x 3000 built
// from the mask, and CombineMask over the same mask, each next to a plain
// memcpy of the mask's bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench_desktop.h"
#include "selection.h"
#include "windows.h"

using namespace fotrel;

namespace {

// Times SelBuildOutline on a view and CombineMask in add mode over 4000 x 3000 masks, with a
// memcpy of as many bytes as the yardstick. The three benchmarks share one Desk, built on first
// use, which holds the window, the document, both masks and a packed copy of the mask's bytes.
// Each reports W * H bytes an iteration, so their rates can be compared directly.
constexpr int16_t W = 4000, H = 3000;

LRESULT PlainProc(HWND w, UINT m, WPARAM wp, LPARAM lp) noexcept
{
    return DefWindowProc(w, m, wp, lp);
}

struct Desk {
    // Declared first, so it is constructed before the body below sets up the stores and creates
    // the window.
    BenchDesktop desktop{"outline"};
    HWND view{};
    int16_t doc = 0, mask = 0, other = 0;
    std::vector<BYTE> bytes, copy;
    Desk()
    {
        BufStoreInit();
        DocTableInit();
        ViewTableInit();
        WNDCLASS wc{};
        wc.lpfnWndProc = PlainProc;
        wc.hInstance = HINSTANCE{WORD(0x0330)};
        wc.cbWndExtra = 4;   // the view record's index
        wc.lpszClassName = "BenchOutline";
        RegisterClass(&wc);
        view = CreateWindow("BenchOutline", "", WS_POPUP, 0, 0, 100, 100, HWND{}, HMENU{}, wc.hInstance, nullptr);
        ViewCreate(view);
        DocRecord header{};
        header.imageType = IMAGE_GRAY;
        doc = DocNew(&header, 8, W, H, 1, 4, BUF_MEMORY_ONLY);
        mask = MaskFromEllipse(-1, W, H, 1);
        other = BufCreate(8, W, H, 1, 4, BUF_MEMORY_ONLY);
        {
            DocScope d(doc);
            d->mask = mask;
            d->selWidth = W;
            d->selHeight = H;
            d->selectionKind = SELKIND_OTHER;
        }
        {
            ViewScope v(view);
            v->document = doc;
        }
        bytes.resize(size_t(W) * H);
        copy.resize(bytes.size());
        // The buffer is reached a row at a time, while bytes holds the rows without gaps, row y
        // starting at y * W.
        RowScope rows(mask, 0, ROW_READ);
        for (int16_t y = 0; y < H; ++y) std::memcpy(bytes.data() + size_t(y) * W, rows.Next().data(), W);
    }
};

Desk& TheDesk()
{
    static Desk d;
    return d;
}

void BM_BuildOutline(benchmark::State& state)
{
    Desk& d = TheDesk();
    for (auto _ : state) benchmark::DoNotOptimize(SelBuildOutline(d.view, 0));
    state.SetBytesProcessed(int64_t(state.iterations()) * W * H);
}
BENCHMARK(BM_BuildOutline)->Unit(benchmark::kMillisecond);

void BM_CombineMaskAdd(benchmark::State& state)
{
    Desk& d = TheDesk();
    // Adding keeps the larger value, so from the second pass on the destination no longer changes
    // and each pass does the same work.
    for (auto _ : state) benchmark::DoNotOptimize(CombineMask(d.other, d.mask, W, H, 0, 0, COMBINE_ADD));
    state.SetBytesProcessed(int64_t(state.iterations()) * W * H);
}
BENCHMARK(BM_CombineMaskAdd)->Unit(benchmark::kMillisecond);

void BM_MemcpyMask(benchmark::State& state)
{
    Desk& d = TheDesk();
    for (auto _ : state) {
        std::memcpy(d.copy.data(), d.bytes.data(), d.bytes.size());
        // Keeps the result in use, so that the compiler cannot drop the copy.
        benchmark::DoNotOptimize(d.copy.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * W * H);
}
BENCHMARK(BM_MemcpyMask)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
