// The readers and writers of TARGA, BMP, PCX and GIF on 4000 x 3000 images,
// next to their peers in the same process: giflib's DGifSlurp and
// EGifPutLine for GIF, stb_image for BMP and TARGA, and the uncompressed
// TIFF read of the same pixels for PCX and the uncompressed formats.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_desktop.h"
#include "dos/dos.h"
#include "editor/document/document.h"
#include "editor/store/store.h"
#include "formats.h"
#include "gdi/gdi.h"

#if __has_include(<gif_lib.h>)
#include <gif_lib.h>
// Defined only where giflib's header is found; without it the giflib benchmarks drop out and the
// rest still builds.
#define BENCH_GIFLIB 1
#endif
#if __has_include(<stb/stb_image.h>)
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_NO_STDIO_WARNINGS
#include <stb/stb_image.h>
// Guards the stb_image benchmarks in the same way. The macros above the include put its
// implementation in this file, with only the BMP and TARGA decoders.
#define BENCH_STB 1
#endif

using namespace fotrel;

namespace {

// Builds an RGB and an indexed document once, saves them as BMP, TARGA, PCX, GIF and TIFF on the
// drive C of a bench desktop, and times reading those files back. The peer libraries open the same
// files by their host path. The documents, files and index copy live in one Desk, made by the
// first benchmark that asks for it and released by main. Freeing decoded images is kept out of the
// read timings. GIF writing is timed from the same indexed pixels on both sides.
constexpr WORD WIDTH = 4000, HEIGHT = 3000;

// A picture with smooth areas, edges and some noise, as photographs have.
BYTE Sample(unsigned x, unsigned y, unsigned c) noexcept
{
    // A slow gradient that wraps at 256, shifted by 40 for each channel.
    const unsigned smooth = (x / 16 + y / 12 + c * 40) & 255;
    // The top three bits of a 32-bit hash of the position, so 0 to 7 and the same on each run.
    const unsigned noise = (x * 2654435761u ^ y * 40503u) >> 29;
    // Alternate tiles of 200 x 150 pixels are inverted to make edges. The sum may pass 255 and
    // then wraps: x = 1, y = 0, c = 0 gives 255 + 4 = 259, stored as 3.
    return BYTE(((x / 200 + y / 150) & 1 ? smooth : 255 - smooth) + noise);
}

// The desktop is the first member, so it exists before the constructor body writes to drive C and
// goes only after the destructor body has run.
struct Desk {
    BenchDesktop desktop{"formats"};
    int16_t rgbDoc = 0, indexedDoc = 0;
    std::vector<BYTE> indices;  // the indexed image, row after row, for giflib
    // Stays false unless both documents and all five files were made; ReadInto checks it before
    // timing.
    bool ok = false;
    Desk()
    {
        // Both stores must be up before MakeDoc creates a document.
        BufStoreInit();
        DocTableInit();
        rgbDoc = MakeDoc(IMAGE_RGB);
        indexedDoc = MakeDoc(IMAGE_INDEXED);
        // The chain stops at the first failure, so nothing is saved from a document that wasn't
        // made.
        ok = rgbDoc > 0 && indexedDoc > 0 && Save(rgbDoc, "C:\\BIG.BMP", BmpWrite) &&
             Save(rgbDoc, "C:\\BIG.TGA", TargaWrite) && Save(rgbDoc, "C:\\BIG.PCX", PcxWrite) &&
             Save(indexedDoc, "C:\\BIG.GIF", GifWrite) && SaveTiff();
    }
    ~Desk()
    {
        // The reverse of the constructor: the documents go before the buffer store that holds
        // their images.
        DocTableFree();
        BufStoreFree();
    }
    // For libraries that open files through the host system: "BIG.GIF" here is the file the
    // readers know as C:\BIG.GIF.
    std::string Host(const char* name) const { return (desktop.DriveC() / name).string(); }

    int16_t MakeDoc(int16_t type)
    {
        DocRecord header{};
        header.xResolution = header.yResolution = 72;
        header.imageType = WORD(type);
        header.subtype = WORD(type);
        const int16_t doc = DocNew(&header, type == IMAGE_RGB ? 24 : 8, WIDTH, HEIGHT, 1, 4, BUF_ANY);
        // The failure value is passed on as it is; the constructor takes anything below 1 as
        // failed.
        if (doc < 1) return doc;
        DocScope d(doc);
        // Declared after d, so the row cursor is closed before the document scope ends.
        RowScope rows(d->image, 0, ROW_WRITE);
        unsigned y = 0;
        if (type != IMAGE_RGB) indices.resize(size_t(WIDTH) * HEIGHT);
        // An empty row marks the end of the image; y moves in step with the cursor, since Sample
        // needs it.
        for (auto row = rows.Next(); !row.empty(); row = rows.Next(), ++y)
            for (unsigned x = 0; x < WIDTH; ++x) {
                if (type == IMAGE_RGB) {
                    for (unsigned c = 0; c < 3; ++c) row[3 * x + c] = Sample(x, y, c);
                } else {
                    row[x] = Sample(x, y, 0);
                    // The same value goes to the copy, so giflib compresses exactly the pixels
                    // that GifWrite does.
                    indices[size_t(y) * WIDTH + x] = row[x];
                }
            }
        if (type != IMAGE_RGB) {
            // LOGPALETTE already contains one entry, so this leaves room for one more than the 256
            // in use.
            std::vector<BYTE> block(sizeof(LOGPALETTE) + 256 * sizeof(PALETTEENTRY));
            auto* lp = reinterpret_cast<LOGPALETTE*>(block.data());
            lp->palVersion = 0x300;
            lp->palNumEntries = 256;
            // The third component wraps at 256: entry 100 becomes 100, 155, 44. BM_GiflibPutLine
            // builds the same colours.
            for (int i = 0; i < 256; ++i) lp->palPalEntry[i] = {BYTE(i), BYTE(255 - i), BYTE(i * 3), 0};
            d->palette = CreatePalette(lp);
        }
        return doc;
    }
    // Takes the writer as a pointer so that one routine serves the formats with this signature.
    // The file is closed whether or not the writer succeeded, and a negative result means failure.
    static bool Save(int16_t doc, const char* name, int16_t (*writer)(HFILE, int16_t, SaveRequest*) noexcept)
    {
        SaveRequest request{};
        const HFILE file = _lcreat(name, 0);
        const int16_t r = writer(file, doc, &request);
        _lclose(file);
        return r >= 0;
    }
    // Separate from Save because TiffWrite takes a fourth argument and needs the compression set
    // in the request.
    bool SaveTiff() const
    {
        SaveRequest request{};
        request.compression = TIFF_COMPRESSION_NONE;
        const BYTE plain[4] = {'P', 'L', 'N', 0};
        const HFILE file = _lcreat("C:\\BIG.TIF", 0);
        const int16_t r = TiffWrite(file, rgbDoc, &request, plain);
        _lclose(file);
        return r >= 0;
    }
};

// A pointer rather than a plain static, so that main decides when the Desk is torn down.
std::unique_ptr<Desk> desk;

Desk& TheDesk()
{
    // Benchmarks call this before their loops, so the cost of building the documents and files
    // isn't measured. There is no lock, so it expects a single thread.
    if (!desk) desk = std::make_unique<Desk>();
    return *desk;
}

// One read of a file into the store, the result freed outside the timing.
void ReadInto(benchmark::State& state, const char* name, int16_t (*reader)(HFILE, ReadResult*) noexcept,
              size_t bytesPerPixel)
{
    Desk& d = TheDesk();
    if (!d.ok) {
        state.SkipWithError("the test files could not be written");
        return;
    }
    for (auto _ : state) {
        // Opening and closing are inside the timing, as they are for the peers that take a path.
        const HFILE file = _lopen(name, READ);
        ReadResult result{};
        const int16_t r = reader(file, &result);
        _lclose(file);
        if (r < 0) {
            state.SkipWithError("the read failed");
            return;
        }
        // Each read yields a new image, which must be released before the next pass or the store
        // would fill up; the pause keeps that out of the result.
        state.PauseTiming();
        ReadResultRelease(&result);
        state.ResumeTiming();
    }
    // Counts decoded pixels, not file bytes, so formats with different compression can be
    // compared. The product starts in 64 bits; in 32 bits it would overflow after 59 RGB passes.
    state.SetBytesProcessed(int64_t(state.iterations()) * WIDTH * HEIGHT * int64_t(bytesPerPixel));
}

// The baseline for the other RGB readers: the same pixels with no decompression.
void BM_TiffReadUncompressed(benchmark::State& state) { ReadInto(state, "C:\\BIG.TIF", TiffRead, 3); }
BENCHMARK(BM_TiffReadUncompressed)->Unit(benchmark::kMillisecond);
void BM_BmpRead(benchmark::State& state) { ReadInto(state, "C:\\BIG.BMP", BmpRead, 3); }
BENCHMARK(BM_BmpRead)->Unit(benchmark::kMillisecond);
void BM_TargaRead(benchmark::State& state) { ReadInto(state, "C:\\BIG.TGA", TargaRead, 3); }
BENCHMARK(BM_TargaRead)->Unit(benchmark::kMillisecond);
void BM_PcxRead(benchmark::State& state) { ReadInto(state, "C:\\BIG.PCX", PcxRead, 3); }
BENCHMARK(BM_PcxRead)->Unit(benchmark::kMillisecond);
// One byte per pixel, as the image is indexed.
void BM_GifRead(benchmark::State& state) { ReadInto(state, "C:\\BIG.GIF", GifRead, 1); }
BENCHMARK(BM_GifRead)->Unit(benchmark::kMillisecond);

void BM_GifWrite(benchmark::State& state)
{
    Desk& d = TheDesk();
    // Writes to a name of its own, so BIG.GIF stays as it was for the read benchmarks. Creating
    // and closing the file are timed too.
    for (auto _ : state)
        if (!Desk::Save(d.indexedDoc, "C:\\OUT.GIF", GifWrite)) state.SkipWithError("the write failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * WIDTH * HEIGHT);
}
BENCHMARK(BM_GifWrite)->Unit(benchmark::kMillisecond);

#ifdef BENCH_STB
// stb_image decodes the same file into a new image of its own.
void StbLoad(benchmark::State& state, const char* name)
{
    Desk& d = TheDesk();
    const std::string path = d.Host(name);
    for (auto _ : state) {
        int w = 0, h = 0, n = 0;
        // The final 3 asks for RGB output whatever the file holds, which matches the byte count
        // below.
        stbi_uc* pixels = stbi_load(path.c_str(), &w, &h, &n, 3);
        if (!pixels || w != WIDTH || h != HEIGHT) {
            state.SkipWithError("stb_image failed");
            return;
        }
        benchmark::DoNotOptimize(pixels);
        // The pixels are freed outside the timing, as in ReadInto, while allocating them is
        // included.
        state.PauseTiming();
        stbi_image_free(pixels);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * WIDTH * HEIGHT * 3);
}
void BM_StbBmp(benchmark::State& state) { StbLoad(state, "BIG.BMP"); }
BENCHMARK(BM_StbBmp)->Unit(benchmark::kMillisecond);
void BM_StbTarga(benchmark::State& state) { StbLoad(state, "BIG.TGA"); }
BENCHMARK(BM_StbTarga)->Unit(benchmark::kMillisecond);
#endif

#ifdef BENCH_GIFLIB
void BM_GiflibSlurp(benchmark::State& state)
{
    Desk& d = TheDesk();
    const std::string path = d.Host("BIG.GIF");
    for (auto _ : state) {
        int error = 0;
        GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
        // Opening only reads the header; DGifSlurp decodes the image data into SavedImages.
        if (!gif || DGifSlurp(gif) != GIF_OK) {
            state.SkipWithError("DGifSlurp failed");
            // After a failed open there is no handle to close.
            if (gif) DGifCloseFile(gif, &error);
            return;
        }
        benchmark::DoNotOptimize(gif->SavedImages[0].RasterBits);
        state.PauseTiming();
        // Closing also frees the decoded raster, so it is left out of the timing.
        DGifCloseFile(gif, &error);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * WIDTH * HEIGHT);
}
BENCHMARK(BM_GiflibSlurp)->Unit(benchmark::kMillisecond);

void BM_GiflibPutLine(benchmark::State& state)
{
    Desk& d = TheDesk();
    const std::string path = d.Host("GL.GIF");
    GifColorType colours[256];
    for (int i = 0; i < 256; ++i) colours[i] = {GifByteType(i), GifByteType(255 - i), GifByteType(i * 3)};
    for (auto _ : state) {
        int error = 0;
        GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
        ColorMapObject* map = GifMakeMapObject(256, colours);
        // The order is fixed by the format: screen, then image, then lines. The null map makes the
        // image use the screen's colours, and any failure skips the steps after it.
        bool good = gif && map && EGifPutScreenDesc(gif, WIDTH, HEIGHT, 8, 0, map) == GIF_OK &&
                    EGifPutImageDesc(gif, 0, 0, WIDTH, HEIGHT, false, nullptr) == GIF_OK;
        // Stops at the first line that fails; otherwise it supplies exactly the 3000 lines
        // announced above.
        for (unsigned y = 0; good && y < HEIGHT; ++y)
            good = EGifPutLine(gif, d.indices.data() + size_t(y) * WIDTH, WIDTH) == GIF_OK;
        // Closing and freeing come before the check, so a failed pass releases its handle and map
        // as well.
        if (gif) EGifCloseFile(gif, &error);
        GifFreeMapObject(map);
        if (!good) {
            state.SkipWithError("EGifPutLine failed");
            return;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * WIDTH * HEIGHT);
}
BENCHMARK(BM_GiflibPutLine)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

// Written out instead of BENCHMARK_MAIN so that the Desk can be released at a chosen point.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Done before main returns, while the program's other statics still exist for the destructor
    // to use. Nothing happens if no benchmark made a Desk.
    desk.reset();
    return 0;
}
