// Reading an uncompressed 4000 x 3000 RGB TIFF into the image buffer store,
// next to libtiff's TIFFReadScanline loop over the same file.
#include <benchmark/benchmark.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "editor/store/store.h"
#include "formats.h"
#include "bench_desktop.h"
#include "kernel/desktop.h"
#include "kernel/task.h"

using namespace fotrel;

namespace {

constexpr uint32_t WIDTH = 4000, HEIGHT = 3000, ROWS_PER_STRIP = 16;

struct Desk {
    BenchDesktop desktop{"tiff"};
    std::filesystem::path file;
    bool ok = false;
    Desk()
    {
        BufStoreInit();
        file = desktop.DriveC() / "BIG.TIF";
        ok = Write();
    }
    ~Desk()
    {
        BufStoreFree();
    }
    // The test picture, written by libtiff: chunky RGB, uncompressed, Intel order.
    bool Write() const
    {
        TIFF* t = TIFFOpen(file.c_str(), "wl");
        if (!t) return false;
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, WIDTH);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, HEIGHT);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, ROWS_PER_STRIP);
        std::vector<uint8_t> row(WIDTH * 3);
        bool good = true;
        for (uint32_t y = 0; y < HEIGHT && good; ++y) {
            for (uint32_t i = 0; i < row.size(); ++i) row[i] = uint8_t(i * 7 + y * 3);
            good = TIFFWriteScanline(t, row.data(), y, 0) == 1;
        }
        TIFFClose(t);
        return good;
    }
};

// Made on first use and torn down by main, before the program's statics go.
std::unique_ptr<Desk> desk;

Desk& TheDesk()
{
    if (!desk) desk = std::make_unique<Desk>();
    return *desk;
}

void BM_TiffReadIntoStore(benchmark::State& state)
{
    Desk& desk = TheDesk();
    if (!desk.ok) {
        state.SkipWithError("the test file could not be written");
        return;
    }
    for (auto _ : state) {
        const HFILE file = _lopen("C:\\BIG.TIF", READ);
        ReadResult result{};
        const int16_t r = TiffRead(file, &result);
        _lclose(file);
        if (r != 0) {
            state.SkipWithError("TiffRead failed");
            return;
        }
        state.PauseTiming();
        ReadResultRelease(&result);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * WIDTH * HEIGHT * 3);
}
BENCHMARK(BM_TiffReadIntoStore)->Unit(benchmark::kMillisecond);

// The store's share of the read: a new 4000 x 3000 buffer, every row written
// through a write-only cursor, and the buffer freed.
void BM_StoreNewBufferOnly(benchmark::State& state)
{
    TheDesk();
    for (auto _ : state) {
        const int16_t b = BufCreate(24, int16_t(WIDTH), int16_t(HEIGHT), 1, 4, BUF_ANY);
        {
            RowScope rows(b, 0, ROW_WRITE);
            for (auto row = rows.Next(); !row.empty(); row = rows.Next()) row[0] = 1;
        }
        state.PauseTiming();
        BufFree(b);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StoreNewBufferOnly)->Unit(benchmark::kMillisecond);

void BM_LibtiffReadScanline(benchmark::State& state)
{
    Desk& desk = TheDesk();
    if (!desk.ok) {
        state.SkipWithError("the test file could not be written");
        return;
    }
    std::vector<uint8_t> image(size_t(WIDTH) * HEIGHT * 3);
    for (auto _ : state) {
        TIFF* t = TIFFOpen(desk.file.c_str(), "r");
        if (!t) {
            state.SkipWithError("TIFFOpen failed");
            return;
        }
        for (uint32_t y = 0; y < HEIGHT; ++y) TIFFReadScanline(t, image.data() + size_t(y) * WIDTH * 3, y, 0);
        TIFFClose(t);
        benchmark::DoNotOptimize(image.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * WIDTH * HEIGHT * 3);
}
BENCHMARK(BM_LibtiffReadScanline)->Unit(benchmark::kMillisecond);

// The same loop into a new image each time, as a reader that hands over a
// fresh image must: the page faults of new memory are part of the cost.
void BM_LibtiffReadScanlineNewImage(benchmark::State& state)
{
    Desk& desk = TheDesk();
    if (!desk.ok) {
        state.SkipWithError("the test file could not be written");
        return;
    }
    for (auto _ : state) {
        TIFF* t = TIFFOpen(desk.file.c_str(), "r");
        if (!t) {
            state.SkipWithError("TIFFOpen failed");
            return;
        }
        std::unique_ptr<uint8_t[]> image(new uint8_t[size_t(WIDTH) * HEIGHT * 3]);
        for (uint32_t y = 0; y < HEIGHT; ++y) TIFFReadScanline(t, image.get() + size_t(y) * WIDTH * 3, y, 0);
        TIFFClose(t);
        benchmark::DoNotOptimize(image.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * WIDTH * HEIGHT * 3);
}
BENCHMARK(BM_LibtiffReadScanlineNewImage)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    desk.reset();
    return 0;
}
