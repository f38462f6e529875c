// Conversions of a 4000 x 3000 picture: octree quantisation to 256 colours
// without dither and with diffusion next to MagickCore's QuantizeImage (same
// colour count, one thread); error diffusion to black and white next to a
// plain scalar loop of the same rule; RGB to gray next to a memcpy of the
// output bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench_desktop.h"
#include "editor/document/document.h"
#include "editor/processing/convert/convert.h"

// MagickCore's names (ResourceType among them) meet the desktop's own: its
// header goes into a namespace of its own. Its functions keep C linkage.
#include <assert.h>
#include <ctype.h>
#include <errno.h>
#include <float.h>
#include <inttypes.h>
#include <limits.h>
#include <locale.h>
#include <math.h>
#include <pthread.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
namespace mc {
#include <magick/MagickCore.h>
}

using namespace fotrel;

namespace {

// int16_t matches the kernels' size parameters. Byte counts are formed in size_t: the RGB picture
// takes 36,000,000 bytes.
constexpr int16_t W = 4000, H = 3000;

// A photo-like picture: smooth gradients with some texture.
std::vector<BYTE>& Rgb()
{
    // Built once, on the first call, and then shared by reference by the documents, MagickCore and
    // the plain loops, so all of them work on the same pixels.
    static std::vector<BYTE> p = [] {
        std::vector<BYTE> v(size_t(W) * H * 3);
        // The fixed seed gives the same picture in every run, which keeps timings comparable.
        unsigned seed = 1;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                seed = seed * 1103515245u + 12345u;
                // The top four bits give 0 to 15, so the noise is -8 to 7. The low bits of such a
                // generator repeat after short periods and would show as a pattern.
                const int n = int(seed >> 28) - 8;
                BYTE* px = &v[(size_t(y) * W + x) * 3];
                // The noise can leave the byte range at the ends of a gradient, as at x = 0 with n
                // = -8, and without the clamp it would wrap to 248.
                px[0] = BYTE(std::clamp(x * 255 / W + n, 0, 255));
                px[1] = BYTE(std::clamp(y * 255 / H + n, 0, 255));
                // This ramp climbs one step per 16 pixels of x + y and falls back to 0 at 4096, so
                // the picture also has a hard diagonal edge.
                px[2] = BYTE(std::clamp(((x + y) / 16) % 256 + n, 0, 255));
            }
        return v;
    }();
    return p;
}

std::vector<BYTE>& Gray()
{
    static std::vector<BYTE> g = [] {
        std::vector<BYTE> v(size_t(W) * H);
        const std::vector<BYTE>& c = Rgb();
        // The weights add up to 255, not 256, so white comes out as 65025 >> 8 = 254.
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = BYTE((c[3 * i] * 76 + c[3 * i + 1] * 150 + c[3 * i + 2] * 29) >> 8);
        return v;
    }();
    return g;
}

struct Desk {
    // Declared first, so the desktop exists before the constructor body uses the stores and
    // outlives the clean-up in the destructor.
    BenchDesktop desktop{"convert"};
    int16_t rgb = 0, gray = 0;
    Desk()
    {
        // The buffer store and the document table must both be up before Make creates documents;
        // the destructor takes them down in reverse order.
        BufStoreInit();
        DocTableInit();
        rgb = Make(IMAGE_RGB, Rgb(), 3);
        gray = Make(IMAGE_GRAY, Gray(), 1);
    }
    static int16_t Make(WORD type, const std::vector<BYTE>& pixels, size_t bpp)
    {
        DocRecord header{};
        header.imageType = type;
        const int16_t doc = DocNew(&header, int16_t(8 * bpp), W, H, 1, 4, BUF_MEMORY_ONLY);
        // The scope hands out one row per Next, in order from row 0, so the picture is copied row
        // by row: 12000 bytes each for RGB, 4000 for gray.
        RowScope rows(DocGetInfo(doc, DI_IMAGE), 0, ROW_WRITE);
        for (int y = 0; y < H; ++y)
            std::memcpy(rows.Next().data(), &pixels[size_t(y) * W * bpp], size_t(W) * bpp);
        return doc;
    }
    ~Desk()
    {
        DocTableFree();
        BufStoreFree();
    }
};

Desk& TheDesk()
{
    // One desktop serves all benchmarks. It is built on first use and torn down at program exit.
    static Desk d;
    return d;
}

template <class Kernel>
void RunKernel(benchmark::State& state, Kernel kernel, size_t bytes)
{
    // Called for its side effect: the desktop and its source documents are built before the timed
    // loop, not inside its first iteration.
    TheDesk();
    for (auto _ : state) {
        const int16_t out = kernel();
        // Document numbers start at 1; anything lower is a failure. SkipWithError does not leave
        // the loop by itself, hence the break.
        if (out < 1) {
            state.SkipWithError("the kernel failed");
            break;
        }
        // Each iteration frees its result, so documents do not pile up. The time for this is part
        // of the measurement.
        DocFree(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void BM_OctreeNoDither(benchmark::State& state)
{
    // The throughput is counted in source bytes, 3 per pixel, as in MagickQuantize, so the two
    // rates can be compared.
    RunKernel(
        state, [] { return QuantizeOctree(TheDesk().rgb, 256, 0); }, size_t(W) * H * 3);
}
BENCHMARK(BM_OctreeNoDither)->Unit(benchmark::kMillisecond);

void BM_OctreeDiffusion(benchmark::State& state)
{
    RunKernel(
        state, [] { return QuantizeOctree(TheDesk().rgb, 256, 1); }, size_t(W) * H * 3);
}
BENCHMARK(BM_OctreeDiffusion)->Unit(benchmark::kMillisecond);

// MagickCore's colour reduction to 256 colours, on one thread.
void MagickQuantize(benchmark::State& state, bool dither)
{
    using namespace mc;
    MagickCoreGenesis(nullptr, MagickFalse);
    SetMagickResourceLimit(ThreadResource, 1);
    ExceptionInfo* ex = AcquireExceptionInfo();
    Image* image = ConstituteImage(W, H, "RGB", CharPixel, Rgb().data(), ex);
    QuantizeInfo info;
    // This fills in the defaults, so it has to come before the fields set below.
    GetQuantizeInfo(&info);
    info.number_colors = 256;
    info.dither = dither ? MagickTrue : MagickFalse;
    info.dither_method = dither ? FloydSteinbergDitherMethod : NoDitherMethod;
    for (auto _ : state) {
        // QuantizeImage changes its image in place, so every iteration needs a fresh copy, and
        // making it is kept out of the time. Destroying it is timed, just as RunKernel times
        // DocFree.
        state.PauseTiming();
        Image* copy = CloneImage(image, 0, 0, MagickTrue, ex);
        state.ResumeTiming();
        QuantizeImage(&info, copy);
        DestroyImage(copy);
    }
    DestroyImage(image);
    DestroyExceptionInfo(ex);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(W) * H * 3);
}
void BM_MagickQuantizeNoDither(benchmark::State& state)
{
    MagickQuantize(state, false);
}
void BM_MagickQuantizeDiffusion(benchmark::State& state)
{
    MagickQuantize(state, true);
}
BENCHMARK(BM_MagickQuantizeNoDither)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MagickQuantizeDiffusion)->Unit(benchmark::kMillisecond);

void BM_BilevelDiffusion(benchmark::State& state)
{
    RunKernel(
        state, [] { return ConvertToBilevelDiffuse(TheDesk().gray); }, size_t(W) * H);
}
BENCHMARK(BM_BilevelDiffusion)->Unit(benchmark::kMillisecond);

// The same rule as a plain loop over arrays: serpentine rows, errors in
// eighths, 3, 3 and 2 shares.
void BM_BilevelReferenceLoop(benchmark::State& state)
{
    const std::vector<BYTE>& g = Gray();
    std::vector<BYTE> out(g.size());
    // One spare cell on each side: with the pointers set one element in, cur[-1] and cur[W] are
    // valid and x + dir needs no test at the row ends.
    std::vector<int16_t> a(W + 2), b(W + 2);
    for (auto _ : state) {
        // Errors left over from the previous iteration would change the output, so both rows start
        // from zero.
        std::fill(a.begin(), a.end(), 0);
        std::fill(b.begin(), b.end(), 0);
        int16_t* cur = a.data() + 1;
        int16_t* next = b.data() + 1;
        for (int y = 0; y < H; ++y) {
            const BYTE* s = &g[size_t(y) * W];
            BYTE* d = &out[size_t(y) * W];
            // Even rows run left to right, odd rows right to left.
            const int dir = y & 1 ? -1 : 1;
            for (int i = 0; i < W; ++i) {
                const int x = dir > 0 ? i : W - 1 - i;
                const int c = s[x] + cur[x];
                int q = c >> 3;
                d[x] = c >= 128;
                // For c = 130, q is 16 - 31 = -15, so the neighbours get -45, -45 and -30.
                if (c >= 128) q -= 31;
                cur[x + dir] = int16_t(cur[x + dir] + 3 * q);
                next[x] = int16_t(next[x] + 3 * q);
                next[x + dir] = int16_t(next[x + dir] + 2 * q);
            }
            std::swap(cur, next);
            // After the swap next holds the errors of the finished row. They are cleared, spare
            // cells included, or they would be added again two rows on.
            std::memset(next - 1, 0, size_t(W + 2) * 2);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(W) * H);
}
BENCHMARK(BM_BilevelReferenceLoop)->Unit(benchmark::kMillisecond);

void BM_ToGray(benchmark::State& state)
{
    // The rate counts the gray output, one byte per pixel, to match the memcpy benchmark below.
    RunKernel(
        state, [] { return ConvertToGray(IMAGE_RGB, TheDesk().rgb); }, size_t(W) * H);
}
BENCHMARK(BM_ToGray)->Unit(benchmark::kMillisecond);

// The row kernel alone over the whole picture, by its widest form (3
// AVX-512, 2 AVX2, 1 SSSE3, 0 plain), without the document frame.
void BM_GrayRowForms(benchmark::State& state)
{
    const std::vector<BYTE>& c = Rgb();
    std::vector<BYTE> out(size_t(W) * H);
    BYTE weights[768];
    // The weight table is built once outside the loop, so only the row kernel is timed.
    BuildGrayWeights(weights);
    for (auto _ : state) {
        for (int y = 0; y < H; ++y)
            GrayFromRgbRow(&c[size_t(y) * W * 3], &out[size_t(y) * W], W, weights, int16_t(state.range(0)));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(W) * H);
}
BENCHMARK(BM_GrayRowForms)->Arg(3)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_MemcpyGrayOutput(benchmark::State& state)
{
    std::vector<BYTE> out(size_t(W) * H);
    const std::vector<BYTE>& g = Gray();
    for (auto _ : state) {
        std::memcpy(out.data(), g.data(), out.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(W) * H);
}
BENCHMARK(BM_MemcpyGrayOutput)->Unit(benchmark::kMillisecond);

// The floor under any conversion from RGB: reading the 36 MB of source
// pixels once, 64 bytes at a time, which the output's memcpy does not pay.
void BM_ReadRgbSource(benchmark::State& state)
{
    const std::vector<BYTE>& c = Rgb();
    for (auto _ : state) {
        uint64_t sum = 0;
        // Eight bytes are loaded from each 64-byte step, 562,500 loads in all, while the rate
        // below counts the full 36,000,000 bytes.
        for (size_t i = 0; i + 64 <= c.size(); i += 64) {
            uint64_t word;
            std::memcpy(&word, &c[i], 8);
            sum += word;
        }
        // Without a use of the sum the compiler could drop the loads.
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(W) * H * 3);
}
BENCHMARK(BM_ReadRgbSource)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
