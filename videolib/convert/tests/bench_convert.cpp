// Benchmarks of FGCONVERT on a 640 x 480 frame: the reduction to 8 bits with
// the reduced octree next to ImageMagick's QuantizeImage to 236 colours with
// Floyd-Steinberg diffusion (when MagickCore is installed), and 24 to 16 bits
// next to a copy of the 16-bit output.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "bench_desktop.h"
#include "convert.h"
#include "outside/outside.h"
#include "rows_555.h"

#ifdef SUITE_HAVE_MAGICK
#include "magick_peer.h"
#endif

using namespace fgconv;

namespace {

constexpr int WIDTH = 640, HEIGHT = 480;

// A frame with a header that has room for a whole colour table.
struct Frame {
    explicit Frame(int bits)
        : header(sizeof(BITMAPINFOHEADER) + 1024), bytes(size_t((WIDTH * bits / 8 + 3) / 4 * 4) * HEIGHT)
    {
        auto* h = Header();
        h->biSize = sizeof(BITMAPINFOHEADER);
        h->biWidth = WIDTH;
        h->biHeight = HEIGHT;
        h->biPlanes = 1;
        h->biBitCount = WORD(bits);
    }
    BITMAPINFOHEADER* Header() { return reinterpret_cast<BITMAPINFOHEADER*>(header.data()); }
    std::vector<BYTE> header, bytes;
};

// A video frame: smooth gradients, a little noise and some edges.
const Frame& Picture()
{
    static const Frame picture = [] {
        Frame f(24);
        std::mt19937 rng(1);
        for (int y = 0; y < HEIGHT; ++y)
            for (int x = 0; x < WIDTH; ++x) {
                const int noise = int(rng() % 9) - 4;
                const bool edge = ((x / 80) + (y / 80)) % 2 != 0;
                BYTE* px = &f.bytes[size_t(y) * WIDTH * 3 + size_t(x) * 3];
                px[0] = BYTE(std::clamp(x * 255 / WIDTH + noise + (edge ? 40 : 0), 0, 255));
                px[1] = BYTE(std::clamp(y * 255 / HEIGHT + noise, 0, 255));
                px[2] = BYTE(std::clamp((x + y) * 255 / (WIDTH + HEIGHT) + noise - (edge ? 30 : 0), 0, 255));
            }
        return f;
    }();
    return picture;
}

// The desktop with FGCONV loaded, for the whole run.
struct Library {
    Library() : desktop("bench_convert")
    {
        RegisterModule();
        outside::RegisterNmisc();  // FGCONV fills through NMISC
        instance = LoadLibrary("FGCONV");
    }
    BenchDesktop desktop;
    HINSTANCE instance{};
};
Library& Loaded()
{
    static Library library;
    return library;
}

void ReduceOctree(benchmark::State& state)
{
    if (WORD(Loaded().instance) < 32) {
        state.SkipWithError("FGCONV does not load");
        return;
    }
    Frame src = Picture(), dst(8);
    FGSETQUALITY(1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(FGCONVERT(src.bytes.data(), src.Header(), dst.bytes.data(), dst.Header()));
        benchmark::ClobberMemory();
    }
    state.counters["colours"] = double(dst.Header()->biClrUsed);
}
BENCHMARK(ReduceOctree)->Unit(benchmark::kMillisecond);

void ReduceCube(benchmark::State& state)
{
    if (WORD(Loaded().instance) < 32) {
        state.SkipWithError("FGCONV does not load");
        return;
    }
    Frame src = Picture(), dst(8);
    FGSETQUALITY(0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(FGCONVERT(src.bytes.data(), src.Header(), dst.bytes.data(), dst.Header()));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(ReduceCube)->Unit(benchmark::kMillisecond);

#ifdef SUITE_HAVE_MAGICK
// QuantizeImage on a fresh copy of the frame each turn; the copy is not timed.
void MagickQuantize(benchmark::State& state, int threads)
{
    MagickPeer* peer = MagickPeerOpen(Picture().bytes.data(), WIDTH, HEIGHT, threads);
    if (!peer) {
        state.SkipWithError("ImageMagick cannot take the picture");
        return;
    }
    size_t colours = 0;
    for (auto _ : state) {
        state.PauseTiming();
        void* copy = MagickPeerCopy(peer);
        state.ResumeTiming();
        colours = MagickPeerQuantize(peer, copy, 236);
        state.PauseTiming();
        MagickPeerDrop(copy);
        state.ResumeTiming();
    }
    state.counters["colours"] = double(colours);
    MagickPeerClose(peer);
}
BENCHMARK_CAPTURE(MagickQuantize, one_thread, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MagickQuantize, all_threads, int(std::thread::hardware_concurrency()))
    ->Unit(benchmark::kMillisecond);
#endif

void Convert24To16(benchmark::State& state)
{
    if (WORD(Loaded().instance) < 32) {
        state.SkipWithError("FGCONV does not load");
        return;
    }
    Frame src = Picture(), dst(16);
    for (auto _ : state) {
        benchmark::DoNotOptimize(FGCONVERT(src.bytes.data(), src.Header(), dst.bytes.data(), dst.Header()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(dst.bytes.size()));
}
BENCHMARK(Convert24To16)->Unit(benchmark::kMicrosecond);

// The same through the plain row loop, for machines without byte permutes.
void Convert24To16Plain(benchmark::State& state)
{
    RowsUsePlainOnly(true);
    Convert24To16(state);
    RowsUsePlainOnly(false);
}
BENCHMARK(Convert24To16Plain)->Unit(benchmark::kMicrosecond);

// The floor for 24 to 16 bits: writing the 16-bit output at all.
void CopyOutput16(benchmark::State& state)
{
    const Frame src = Picture();
    Frame dst(16);
    for (auto _ : state) {
        std::memcpy(dst.bytes.data(), src.bytes.data(), dst.bytes.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(dst.bytes.size()));
}
BENCHMARK(CopyOutput16)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
