// Compositing a 2000 x 2000 RGB floating selection with a full mask in
// normal mode: through the compositor's passes over image rows, through its
// row kernel on plain arrays, by a plain reference loop, and (when the build
// found it) by pixman's OVER with an a8 mask on the same pixels.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "document.h"
#include "dos/dos.h"
#include "bench_desktop.h"
#include "kernel/desktop.h"
#include "kernel/memory.h"
#include "kernel/task.h"

#ifdef SUITE_HAVE_PIXMAN
#include <pixman.h>
#endif

using namespace fotrel;

namespace {

// It is int16_t because the document and buffer calls take their dimensions in that type. A row is
// 6000 bytes, a multiple of 4, so the packed arrays need no padding and row y starts at y *
// ROW_BYTES.
constexpr int16_t SIZE = 2000;
constexpr size_t ROW_BYTES = size_t(SIZE) * 3;

// Floating pixels, an image and a mask with every weight, as plain arrays.
struct Pixels {
    std::vector<BYTE> floating, image, mask;
    Pixels() : floating(ROW_BYTES * SIZE), image(ROW_BYTES * SIZE), mask(size_t(SIZE) * SIZE)
    {
        for (size_t i = 0; i < floating.size(); ++i) floating[i] = BYTE(i * 7);
        for (size_t i = 0; i < image.size(); ++i) image[i] = BYTE(i * 13 + 5);
        // Every third pixel gets full weight and the rest wrap modulo 256: pixels 0 to 4 get 255,
        // 31, 62, 255, 124.
        for (size_t i = 0; i < mask.size(); ++i) mask[i] = BYTE(i % 3 == 0 ? 255 : i * 31);
    }
};

// Built on first use and shared by all the benchmarks, so code that blends in place must work on
// its own copy of the image.
Pixels& ThePixels()
{
    static Pixels p;
    return p;
}

// The desktop member is constructed before the tables are set up and destroyed after the
// destructor body has freed them.
struct Desk {
    BenchDesktop desktop{"compose"};
    int16_t doc = 0;
    Desk()
    {
        BufStoreInit();
        DocTableInit();
        const Pixels& p = ThePixels();
        DocRecord header{};
        header.imageType = IMAGE_RGB;
        doc = DocNew(&header, 24, SIZE, SIZE, 1, 4, BUF_MEMORY_ONLY);
        const int16_t floating = BufCreate(24, SIZE, SIZE, 1, 4, BUF_MEMORY_ONLY);
        const int16_t mask = BufCreate(8, SIZE, SIZE, 1, 4, BUF_MEMORY_ONLY);
        Fill(DocGetInfo(doc, DI_IMAGE), p.image.data(), ROW_BYTES);
        Fill(floating, p.floating.data(), ROW_BYTES);
        Fill(mask, p.mask.data(), SIZE);
        DocScope d(doc);
        d->floating = floating;
        d->mask = mask;
        d->selWidth = d->selHeight = SIZE;
        // Kind 5 marks a selection that is not a plain rectangle.
        d->selectionKind = 5;
    }
    static void Fill(int16_t b, const BYTE* src, size_t rowBytes)
    {
        RowScope rows(b, 0, ROW_WRITE);
        for (int16_t y = 0; y < SIZE; ++y) std::memcpy(rows.Next().data(), src + y * rowBytes, rowBytes);
    }
    ~Desk()
    {
        // Documents go before the buffer store, the reverse of the set-up order, since their
        // records hold buffer indices.
        DocTableFree();
        BufStoreFree();
    }
};

Desk& TheDesk()
{
    static Desk d;
    return d;
}

// The blend the mode names, pixel by pixel.
void ReferenceBlend(const BYTE* f, const BYTE* m, BYTE* d, size_t pixels)
{
    for (size_t i = 0; i < pixels; ++i)
        for (int c = 0; c < 3; ++c) {
            const unsigned w = m[i];
            // The sum is at most 255 * 255 = 65025, so the shifted result fits a byte. With f =
            // 200, d = 100 and w = 128 it is (25600 + 12700) >> 8 = 149.
            d[i * 3 + c] = BYTE((f[i * 3 + c] * w + d[i * 3 + c] * (255 - w)) >> 8);
        }
}

void BM_ComposeDocumentRows(benchmark::State& state)
{
    Desk& desk = TheDesk();
    std::vector<BYTE> row(ROW_BYTES);
    for (auto _ : state) {
        // Each iteration is one complete pass with a fresh state: begin at row 0, one
        // SelComposeRow per row in order, then end.
        ComposeState st{};
        SelComposeBegin(desk.doc, 0, ROW_READ, &st);
        // The renderers composite into a copy of each image row.
        for (int16_t y = 0; y < SIZE; ++y) {
            // Reloading the row makes every pass blend onto the original pixels. This copy is part
            // of the measured time; the other benchmarks do not have it.
            std::memcpy(row.data(), ThePixels().image.data() + y * ROW_BYTES, ROW_BYTES);
            SelComposeRow(&st, row.data());
        }
        SelComposeEnd(&st);
        benchmark::DoNotOptimize(row.data());
    }
    // Only destination bytes are counted, 12,000,000 per iteration. The other benchmarks use the
    // same figure, so their rates compare directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(ROW_BYTES) * SIZE);
}
BENCHMARK(BM_ComposeDocumentRows)->Unit(benchmark::kMillisecond);

void BM_ComposeKernel(benchmark::State& state)
{
    Pixels& p = ThePixels();
    std::vector<BYTE> dst = p.image;
    PasteControl pc;
    PasteCtlDefaults(pc);
    // Zeroed fields mean no palette, no exclusions, no clip and a null stitch, so the mask
    // applies. The kernel only points to pc, which must outlive it.
    ComposeKernel k{};
    k.control = &pc;
    k.bytesPerPixel = 3;
    for (auto _ : state) {
        for (int y = 0; y < SIZE; ++y)
            ComposePixels(k, p.floating.data() + y * ROW_BYTES, p.mask.data() + y * SIZE,
                          dst.data() + y * ROW_BYTES, SIZE);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(ROW_BYTES) * SIZE);
}
BENCHMARK(BM_ComposeKernel)->Unit(benchmark::kMillisecond);

void BM_ReferenceLoop(benchmark::State& state)
{
    Pixels& p = ThePixels();
    // The copy is made once, outside the timed loop, so each later iteration blends onto the
    // previous result.
    std::vector<BYTE> dst = p.image;
    for (auto _ : state) {
        for (int y = 0; y < SIZE; ++y)
            ReferenceBlend(p.floating.data() + y * ROW_BYTES, p.mask.data() + y * SIZE, dst.data() + y * ROW_BYTES,
                           SIZE);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(ROW_BYTES) * SIZE);
}
BENCHMARK(BM_ReferenceLoop)->Unit(benchmark::kMillisecond);

#ifdef SUITE_HAVE_PIXMAN
void BM_PixmanOver(benchmark::State& state)
{
    Pixels& p = ThePixels();
    std::vector<BYTE> dst = p.image;
    // pixman wants 4-byte aligned strides: 6000 and 2000 are.
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_r8g8b8, SIZE, SIZE,
                                                   reinterpret_cast<uint32_t*>(p.floating.data()), int(ROW_BYTES));
    // The r8g8b8 source has no alpha and counts as opaque, so this mask alone weights the blend.
    pixman_image_t* mask =
        pixman_image_create_bits(PIXMAN_a8, SIZE, SIZE, reinterpret_cast<uint32_t*>(p.mask.data()), SIZE);
    pixman_image_t* out =
        pixman_image_create_bits(PIXMAN_r8g8b8, SIZE, SIZE, reinterpret_cast<uint32_t*>(dst.data()), int(ROW_BYTES));
    for (auto _ : state) {
        pixman_image_composite(PIXMAN_OP_OVER, src, mask, out, 0, 0, 0, 0, 0, 0, SIZE, SIZE);
        benchmark::DoNotOptimize(dst.data());
    }
    // Unref releases only the pixman image objects; the pixels still belong to the vectors they
    // were wrapped around.
    pixman_image_unref(src);
    pixman_image_unref(mask);
    pixman_image_unref(out);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(ROW_BYTES) * SIZE);
}
BENCHMARK(BM_PixmanOver)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
