// Benchmarks of the strip codecs next to libtiff's, on the same 4000 x 3000 RGB picture and strips.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "lzw.h"

using namespace fotrel;

namespace {

// Times LZW and PackBits in both directions, with libtiff working on a TIFF kept in a byte vector
// so that no disk access enters the figures. One picture, built once, is the input of the encoders
// and the reference for the decoders. Our decoders are fed strips that libtiff compressed:
// LibtiffWrite makes the file, RawStrips lifts out the coded bytes, and only then does the timed
// loop start. Decoded pixels are compared after the loop, outside the timing. Byte rates count
// uncompressed pixels, and "ratio" is compressed size over uncompressed size.
constexpr uint32_t WIDTH = 4000, HEIGHT = 3000, ROWS_PER_STRIP = 8;
constexpr size_t ROW_BYTES = size_t(WIDTH) * 3;

// A photograph-like picture: smooth gradients with a little noise and some edges.
const std::vector<BYTE>& Picture()
{
    // Built on the first call and kept for the life of the program; later calls return the same
    // 36,000,000 bytes.
    static const std::vector<BYTE> picture = [] {
        std::vector<BYTE> p(ROW_BYTES * HEIGHT);
        // The fixed seed gives the same noise on each run, so ratios can be compared between runs.
        std::mt19937 rng(1);
        for (uint32_t y = 0; y < HEIGHT; ++y)
            for (uint32_t x = 0; x < WIDTH; ++x) {
                // One value from -2 to 2, shared by the three channels of the pixel.
                const int noise = int(rng() % 5) - 2;
                // A checkerboard of 250-pixel squares; its odd squares lift the first channel by
                // 40, which makes the hard edges.
                const bool edge = ((x / 250) + (y / 250)) % 2 != 0;
                BYTE* px = &p[y * ROW_BYTES + x * 3];
                // The clamp matters at both ends: x = 3999, y = 0 gives 249 + 40 = 289 before
                // noise and is stored as 255, while x = 0 with noise -2 is stored as 0.
                px[0] = BYTE(std::clamp(int(x / 16) + noise + (edge ? 40 : 0), 0, 255));
                px[1] = BYTE(std::clamp(int(y / 12) + noise, 0, 255));
                px[2] = BYTE(std::clamp(int((x + y) / 28) + noise, 0, 255));
            }
        return p;
    }();
    return picture;
}

constexpr uint32_t StripCount()
{
    // Rounds up so that a short last strip would count; here (3000 + 7) / 8 = 375 strips, all
    // full.
    return (HEIGHT + ROWS_PER_STRIP - 1) / ROWS_PER_STRIP;
}
size_t StripBytes(uint32_t s)
{
    // The minimum trims a last strip that has fewer rows. Strip 374 has 3000 - 2992 = 8 rows, so
    // 96,000 bytes. Keep s below StripCount(), since the subtraction is unsigned and wraps for
    // larger values.
    return std::min(ROWS_PER_STRIP, HEIGHT - s * ROWS_PER_STRIP) * ROW_BYTES;
}

// ---------------------------------------------------------------------------
// libtiff on a TIFF held in memory.

struct MemFile {
    std::vector<BYTE> bytes;
    // Shared by reading, writing and seeking, as with a real file handle.
    toff_t pos = 0;
};

tsize_t MemRead(thandle_t h, tdata_t buf, tsize_t size)
{
    auto* f = static_cast<MemFile*>(h);
    // At or past the end the count is 0, which also keeps the subtraction from wrapping; near the
    // end the read is short and the real count is returned.
    const size_t n = f->pos >= f->bytes.size() ? 0 : std::min<size_t>(size_t(size), f->bytes.size() - f->pos);
    std::memcpy(buf, f->bytes.data() + f->pos, n);
    f->pos += n;
    return tsize_t(n);
}
tsize_t MemWrite(thandle_t h, tdata_t buf, tsize_t size)
{
    auto* f = static_cast<MemFile*>(h);
    // Grows only when the write runs past the end, so libtiff can seek back and overwrite earlier
    // bytes in place. If pos was beyond the end, resize fills the gap with zeros. Growing may move
    // the data, so the pointer is fetched afterwards.
    if (f->pos + size_t(size) > f->bytes.size()) f->bytes.resize(f->pos + size_t(size));
    std::memcpy(f->bytes.data() + f->pos, buf, size_t(size));
    f->pos += size_t(size);
    return size;
}
toff_t MemSeek(thandle_t h, toff_t off, int whence)
{
    auto* f = static_cast<MemFile*>(h);
    // No bounds are applied: a position past the end is legal, and MemRead and MemWrite deal with
    // it. The offset type is unsigned, so a negative step relies on wraparound in the addition.
    f->pos = whence == SEEK_SET ? off : whence == SEEK_CUR ? f->pos + off : f->bytes.size() + off;
    return f->pos;
}
int MemClose(thandle_t)
{
    // The MemFile belongs to the caller, who still needs its bytes after TIFFClose.
    return 0;
}
toff_t MemSize(thandle_t h)
{
    return static_cast<MemFile*>(h)->bytes.size();
}
int MemMap(thandle_t, tdata_t*, toff_t*)
{
    // Zero tells libtiff that the file can't be mapped, so it reads through MemRead instead.
    return 0;
}
void MemUnmap(thandle_t, tdata_t, toff_t) {}

TIFF* MemOpen(MemFile& f, const char* mode)
{
    // The same MemFile is written and then reopened for reading, so the position must go back to
    // the start. f must outlive the returned handle, which keeps its address.
    f.pos = 0;
    return TIFFClientOpen("mem", mode, &f, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap, MemUnmap);
}

// Writes the picture with libtiff; the strips are encoded by its codec.
void LibtiffWrite(MemFile& f, uint16_t compression, uint16_t predictor)
{
    // MemWrite never shrinks the vector, so without this the tail of a longer earlier file would
    // stay and spoil the ratio.
    f.bytes.clear();
    TIFF* t = MemOpen(f, "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, WIDTH);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, HEIGHT);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, ROWS_PER_STRIP);
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    // The predictor tag belongs to the codec, so libtiff accepts it only once the compression has
    // been set. 1 means no predictor, 2 means horizontal differencing.
    if (compression == COMPRESSION_LZW) TIFFSetField(t, TIFFTAG_PREDICTOR, predictor);
    const std::vector<BYTE>& p = Picture();
    for (uint32_t s = 0; s < StripCount(); ++s)
        TIFFWriteEncodedStrip(t, s, const_cast<BYTE*>(p.data() + s * ROWS_PER_STRIP * ROW_BYTES),
                              tmsize_t(StripBytes(s)));
    // Closing writes the directory; until then the bytes are not a complete TIFF.
    TIFFClose(t);
}

// The raw strips of a TIFF held in memory.
std::vector<std::vector<BYTE>> RawStrips(MemFile& f)
{
    TIFF* t = MemOpen(f, "r");
    std::vector<std::vector<BYTE>> strips(TIFFNumberOfStrips(t));
    for (uint32_t s = 0; s < strips.size(); ++s) {
        // Strips compress to different lengths, so each vector takes the size recorded for its own
        // strip.
        strips[s].resize(size_t(TIFFRawStripSize(t, s)));
        // Fetches the bytes still compressed, ready for our decoders.
        TIFFReadRawStrip(t, s, strips[s].data(), tmsize_t(strips[s].size()));
    }
    TIFFClose(t);
    return strips;
}

void LibtiffEncode(benchmark::State& state, uint16_t compression, uint16_t predictor)
{
    MemFile f;
    for (auto _ : state) {
        // The timing covers the whole file, including opening it and writing the directory, not
        // the codec alone.
        LibtiffWrite(f, compression, predictor);
        benchmark::DoNotOptimize(f.bytes.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Picture().size()));
    // The size is that of the whole TIFF, so it includes the header and directory; our encoders
    // count coded bytes only.
    state.counters["ratio"] = double(f.bytes.size()) / double(Picture().size());
}

void LibtiffDecode(benchmark::State& state, uint16_t compression, uint16_t predictor)
{
    MemFile f;
    LibtiffWrite(f, compression, predictor);
    std::vector<BYTE> out(Picture().size());
    for (auto _ : state) {
        // Opening is part of each pass, so parsing the directory is timed along with the decoding.
        TIFF* t = MemOpen(f, "r");
        for (uint32_t s = 0; s < StripCount(); ++s)
            TIFFReadEncodedStrip(t, s, out.data() + s * ROWS_PER_STRIP * ROW_BYTES, tmsize_t(StripBytes(s)));
        TIFFClose(t);
        benchmark::DoNotOptimize(out.data());
    }
    // Checked once after the loop, so the comparison costs no measured time.
    if (out != Picture()) state.SkipWithError("libtiff decoded other pixels");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Picture().size()));
}

// ---------------------------------------------------------------------------
// Ours, on the same strips.

void OursLzwEncode(benchmark::State& state, bool predictor)
{
    const std::vector<BYTE>& p = Picture();
    // One encoder serves all strips and passes, so its allocation stays out of the timing.
    auto enc = std::make_unique<LzwEncoder>();
    // Both buffers are sized for a full strip and reused; each strip overwrites the last one's
    // output and only its length is kept.
    std::vector<BYTE> strip(ROWS_PER_STRIP * ROW_BYTES), out(LzwEncodeBound(strip.size()));
    size_t total = 0;
    for (auto _ : state) {
        // Restarted on each pass, so the ratio below describes one picture however many passes
        // ran.
        total = 0;
        for (uint32_t s = 0; s < StripCount(); ++s) {
            const size_t n = StripBytes(s);
            std::span<const BYTE> in(p.data() + s * ROWS_PER_STRIP * ROW_BYTES, n);
            if (predictor) {
                // The predictor works in place, and the shared picture must not change, so it gets
                // a copy. That copy is part of the measured cost.
                std::memcpy(strip.data(), in.data(), n);
                // Each row is passed separately, with 3 for the bytes of a pixel. Afterwards the
                // input span is pointed at the copy.
                for (size_t r = 0; r < n; r += ROW_BYTES)
                    PredictorEncodeRow(std::span(strip).subspan(r, ROW_BYTES), 3);
                in = std::span<const BYTE>(strip.data(), n);
            }
            size_t bytes = 0;
            LzwEncodeStrip(*enc, in, out, bytes);
            total += bytes;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.size()));
    state.counters["ratio"] = double(total) / double(p.size());
}

void OursLzwDecode(benchmark::State& state, bool predictor)
{
    MemFile f;
    // The tag value must agree with the last argument of LzwDecodeStrip below: 2 goes with 3 bytes
    // per pixel, 1 goes with 0.
    LibtiffWrite(f, COMPRESSION_LZW, predictor ? 2 : 1);  // the strips libtiff wrote
    const std::vector<std::vector<BYTE>> strips = RawStrips(f);
    std::vector<BYTE> out(Picture().size());
    for (auto _ : state) {
        for (uint32_t s = 0; s < StripCount(); ++s)
            LzwDecodeStrip(strips[s], std::span(out).subspan(s * ROWS_PER_STRIP * ROW_BYTES, StripBytes(s)),
                           ROW_BYTES, predictor ? 3 : 0);
        benchmark::DoNotOptimize(out.data());
    }
    if (out != Picture()) state.SkipWithError("decoded other pixels");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Picture().size()));
}

void OursPackBitsEncode(benchmark::State& state)
{
    const std::vector<BYTE>& p = Picture();
    // Room for the worst case of every row, as the rows are packed one after another without gaps.
    std::vector<BYTE> out(PackBitsEncodeBound(ROW_BYTES) * HEIGHT);
    size_t total = 0;
    for (auto _ : state) {
        total = 0;
        // total is both the count so far and the place where the next row is written. Rows are
        // coded one by one because TIFF doesn't let a PackBits run cross a row.
        for (uint32_t y = 0; y < HEIGHT; ++y)
            total += size_t(PackBitsEncodeRow(std::span(out).subspan(total),
                                              std::span(p).subspan(y * ROW_BYTES, ROW_BYTES)));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.size()));
    state.counters["ratio"] = double(total) / double(p.size());
}

void OursPackBitsDecode(benchmark::State& state)
{
    MemFile f;
    LibtiffWrite(f, COMPRESSION_PACKBITS, 1);
    const std::vector<std::vector<BYTE>> strips = RawStrips(f);
    std::vector<BYTE> out(Picture().size());
    for (auto _ : state) {
        for (uint32_t s = 0; s < StripCount(); ++s) {
            // Carries on from row to row within a strip, because the coded rows follow one another
            // with no index to find them by.
            size_t inputPos = 0;
            const size_t rows = StripBytes(s) / ROW_BYTES;
            for (size_t r = 0; r < rows; ++r) {
                // Restarts for each row, unlike inputPos. Strip 2, row 3 lands in picture row 2 *
                // 8 + 3 = 19.
                size_t rowPos = 0;
                PackBitsDecodeRow(strips[s], inputPos,
                                  std::span(out).subspan((s * ROWS_PER_STRIP + r) * ROW_BYTES, ROW_BYTES),
                                  rowPos, false);
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    if (out != Picture()) state.SkipWithError("decoded other pixels");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Picture().size()));
}

}  // namespace

// Each of ours is registered next to the libtiff run with matching settings, so the report shows
// them in pairs. One iteration is the whole picture, hence milliseconds.
BENCHMARK_CAPTURE(OursLzwDecode, plain, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LibtiffDecode, lzw, COMPRESSION_LZW, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OursLzwDecode, predictor, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LibtiffDecode, lzw_predictor, COMPRESSION_LZW, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OursLzwEncode, plain, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LibtiffEncode, lzw, COMPRESSION_LZW, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OursLzwEncode, predictor, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LibtiffEncode, lzw_predictor, COMPRESSION_LZW, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(OursPackBitsDecode)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LibtiffDecode, packbits, COMPRESSION_PACKBITS, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(OursPackBitsEncode)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LibtiffEncode, packbits, COMPRESSION_PACKBITS, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
