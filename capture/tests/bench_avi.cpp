// Benchmarks of the AVI writer and reader and the RLE8 decoder on 640 x 480
// frames: writing a 300-frame 24-bit movie next to writing as many bytes
// with write(2) in 64 KB pieces to the same folder; reading it back frame by
// frame next to libavformat's av_read_frame over the same file; and RLE8
// decoding next to libavcodec's msrle decoder (both peers when FFmpeg's
// development libraries are installed).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "avi_reader.h"
#include "bench_desktop.h"
#include "capture.h"

#ifdef SUITE_HAVE_LIBAV
#include "libav_peer.h"
#endif

using namespace filmgrab;

namespace {

// Each benchmark does its setup through shared helpers and then times one operation. WriteMovie
// builds a fresh BenchMovie record and sends the Picture frame through the headers, frame groups,
// index and header patch, in that order; the read benchmarks call it once before their loops to
// get a file to read. RleFrame compresses one generated picture on first use and keeps it, so both
// decoders get identical input. The desktop behind Desk must exist before any C: path or codec is
// used. Throughput counts picture bytes only, which keeps the rates of a benchmark and its peer
// comparable.
constexpr LONG WIDTH = 640, HEIGHT = 480;
constexpr WORD FRAMES = 300;
// A row is 640 * 3 = 1920 bytes, already a multiple of four, so the frame needs no row padding:
// 921,600 bytes in all.
constexpr DWORD FRAME_BYTES = WIDTH * 3 * HEIGHT;
constexpr DWORD US_PER_FRAME = 66667;

// Built on the first call and shared from then on, so a benchmark calls it before its loop to keep
// the construction out of the timing.
BenchDesktop& Desk()
{
    static BenchDesktop desk("avi", [](DesktopConfig& c) { c.memoryBudget = 64u * 1024 * 1024; });
    return desk;
}

// A movie record of 300 24-bit frames, its index tables made.
struct BenchMovie {
    MovieRecord m{};
    BenchMovie()
    {
        m.mainHeader = MainAVIHeader{US_PER_FRAME, 0, 0, AVIF_HASINDEX, FRAMES, 0, 1, 0, WIDTH, HEIGHT, {}};
        m.videoStreamCount = 1;
        m.videoHeader =
            AVIStreamHeader{STREAM_VIDS, 0, 0,      0, 0,         0, US_PER_FRAME,
                            1000000,     0, FRAMES, 0, DWORD(-1), 0, {0, 0, int16_t(WIDTH), int16_t(HEIGHT)}};
        m.Format() = BITMAPINFOHEADER{40, WIDTH, HEIGHT, 1, 24, BI_RGB, FRAME_BYTES, 0, 0, 0, 0};
        m.videoIndexHandle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, FRAMES * sizeof(MovieIndexEntry));
        m.videoIndex = static_cast<MovieIndexEntry*>(GlobalLock(m.videoIndexHandle));
        m.videoIndexCount = FRAMES;
        for (WORD i = 0; i < FRAMES; ++i)
            m.videoIndex[i] = MovieIndexEntry{mmioFOURCC('0', '0', 'd', 'b'), AVIIF_KEYFRAME, 0, 0, nullptr};
    }
    // Runs on each way out of WriteMovie, so a failed step also closes the movie.
    ~BenchMovie() { MovieClose(&m); }
};

const std::vector<BYTE>& Picture()
{
    static const std::vector<BYTE> p = [] {
        std::vector<BYTE> f(FRAME_BYTES);
        // The row number is added to a ramp of sevens and the sum wraps at 256: row 0 starts with
        // 0, and row 1 starts at i = 1920 with 13440 + 1, which wraps to 129.
        for (size_t i = 0; i < f.size(); ++i) f[i] = BYTE(i * 7 + i / 1920);
        return f;
    }();
    return p;
}

bool WriteMovie(const char* path)
{
    BenchMovie b;
    b.m.fileHandle = mmioOpen(path, nullptr, MMIO_CREATE | MMIO_WRITE | MMIO_ALLOCBUF);
    if (!b.m.fileHandle || AviWriteHeaders(&b.m) != 1) return false;
    const BYTE* frame = Picture().data();
    for (WORD k = 0; k < FRAMES; ++k)
        if (AviWriteGroup(&b.m, -1, FRAME_BYTES, frame, 0, AVI_NO_DATA) != 1) return false;
    // The headers are patched only once the index is written, and both results are taken before
    // the destructor of b closes the movie.
    const bool ok = AviWriteIndex(&b.m) == 1 && AviPatchHeaders(&b.m) == 1;
    return ok;
}

void BM_AviWrite(benchmark::State& state)
{
    Desk();
    for (auto _ : state)
        if (!WriteMovie("C:\\BENCH.AVI")) state.SkipWithError("the writer failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * FRAMES * FRAME_BYTES);
}
BENCHMARK(BM_AviWrite)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_PlainWrite64K(benchmark::State& state)
{
    const std::string path = (Desk().DriveC() / "PLAIN.BIN").string();
    const BYTE* frame = Picture().data();
    // The RIFF overhead is added to the pictures: 8 bytes of chunk header per frame, 16 per index
    // entry, 8 for the index chunk and 2048 more. That gives 276,489,256 bytes, or 4218 full
    // pieces and a last one of 58,408.
    const size_t total = size_t(FRAMES) * (FRAME_BYTES + 8) + 2048 + 16 * FRAMES + 8;
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
        for (size_t done = 0; done < total;) {
            const size_t n = std::min<size_t>(65536, total - done);
            // The source position follows the output through the frame but is capped so that n
            // bytes still fit. At done = 917,504 only 4096 bytes of the frame remain, so the piece
            // starts at 921,600 - 65,536 = 856,064 instead.
            const size_t at = done % FRAME_BYTES;
            if (::write(fd, frame + std::min<size_t>(at, FRAME_BYTES - n), n) != ssize_t(n))
                state.SkipWithError("write");
            done += n;
        }
        ::close(fd);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * FRAMES * FRAME_BYTES);
}
BENCHMARK(BM_PlainWrite64K)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_AviReadFrames(benchmark::State& state)
{
    Desk();
    if (!WriteMovie("C:\\READ.AVI")) state.SkipWithError("the writer failed");
    const HGLOBAL grab = GlobalAlloc(GMEM_MOVEABLE, FRAME_BYTES + 10);
    // A single buffer serves the whole movie; each frame overwrites the one before.
    BYTE* const buffers[1] = {static_cast<BYTE*>(GlobalLock(grab))};
    for (auto _ : state) {
        // A new record per pass puts opening the file and reading its headers into the measured
        // time. AviReadHeaders also supplies the videoIndexCount that bounds the loop below.
        MovieRecord m{};
        m.fileHandle = mmioOpen("C:\\READ.AVI", nullptr, MMIO_READ);
        if (AviReadHeaders(&m) != 1) state.SkipWithError("the reader failed");
        for (WORD k = 0; k < m.videoIndexCount; ++k)
            if (AviReadChunks(&m, k, 1, 0, buffers, nullptr) != 1) state.SkipWithError("a frame failed");
        benchmark::DoNotOptimize(buffers[0][FRAME_BYTES / 2]);
        MovieClose(&m);
    }
    GlobalUnlock(grab);
    GlobalFree(grab);
    state.SetBytesProcessed(int64_t(state.iterations()) * FRAMES * FRAME_BYTES);
}
BENCHMARK(BM_AviReadFrames)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();

#ifdef SUITE_HAVE_LIBAV
void BM_LibavReadFrames(benchmark::State& state)
{
    Desk();
    if (!WriteMovie("C:\\READ.AVI")) state.SkipWithError("the writer failed");
    // The same file as C:\READ.AVI, named by its host path because libavformat opens it outside
    // the desktop.
    const std::string path = (Desk().DriveC() / "READ.AVI").string();
    for (auto _ : state)
        if (LibavDemuxAll(path) < int64_t(FRAMES) * FRAME_BYTES) state.SkipWithError("libavformat failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * FRAMES * FRAME_BYTES);
}
BENCHMARK(BM_LibavReadFrames)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();
#endif

// A 640 x 480 RLE8 frame of a video picture: runs of a few pixels and literal stretches.
const std::vector<BYTE>& RleFrame()
{
    static const std::vector<BYTE> data = [] {
        Desk();
        // The 1024 bytes after each header hold 256 colour entries of four bytes.
        std::vector<BYTE> in(sizeof(BITMAPINFOHEADER) + 1024), out(sizeof(BITMAPINFOHEADER) + 1024);
        auto* ih = reinterpret_cast<BITMAPINFOHEADER*>(in.data());
        *ih = BITMAPINFOHEADER{40, WIDTH, HEIGHT, 1, 8, BI_RGB, WIDTH * HEIGHT, 0, 0, 256, 0};
        std::vector<BYTE> bits(WIDTH * HEIGHT);
        for (LONG y = 0; y < HEIGHT; ++y)
            for (LONG x = 0; x < WIDTH; ++x)
                bits[size_t(y * WIDTH + x)] =
                    BYTE((x / 6 + y / 4) % 5 == 0 ? (x * 3 + y) & 0xFF : (x / 8 + y / 8) * 9);
        HIC hic = ICOpen(ICTYPE_VIDEO, VideoFourCC('r', 'l', 'e', ' '), ICMODE_COMPRESS);
        auto* oh = reinterpret_cast<BITMAPINFOHEADER*>(out.data());
        // The output format has to be filled in first, since both the size request and ICCompress
        // take it.
        ICSendMessage(hic, ICM_COMPRESS_GET_FORMAT, PtrToLParam(ih), PtrToLParam(oh));
        std::vector<BYTE> rle(
            size_t(ICSendMessage(hic, ICM_COMPRESS_GET_SIZE, PtrToLParam(ih), PtrToLParam(oh))) + 64);
        DWORD flags = 0, ckid = 0;
        ICCompress(hic, ICCOMPRESS_KEYFRAME, oh, rle.data(), ih, bits.data(), &ckid, &flags, 0, 0, 10000,
                   nullptr, nullptr);
        ICClose(hic);
        // ICCompress has left the real compressed size in biSizeImage. Both decode benchmarks
        // subtract the same 64 to get the data length back, so the three values must change
        // together.
        rle.resize(oh->biSizeImage + 64, 0);  // the peer reads past the end by its padding
        return rle;
    }();
    return data;
}

void BM_RleDecode(benchmark::State& state)
{
    const std::vector<BYTE>& data = RleFrame();
    const DWORD length = DWORD(data.size() - 64);
    const BITMAPINFOHEADER h{40, WIDTH, HEIGHT, 1, 8, BI_RLE8, length, 0, 0, 256, 0};
    std::vector<BYTE> frame(WIDTH * HEIGHT);
    for (auto _ : state) {
        RleDecode(&h, data.data(), length, frame.data());
        benchmark::DoNotOptimize(frame.data());
    }
    // Counts decoded pixels at one byte each, 307,200 per pass, not the compressed input.
    state.SetBytesProcessed(int64_t(state.iterations()) * WIDTH * HEIGHT);
}
BENCHMARK(BM_RleDecode)->Unit(benchmark::kMicrosecond);

#ifdef SUITE_HAVE_LIBAV
void BM_LibavMsrleDecode(benchmark::State& state)
{
    const std::vector<BYTE>& data = RleFrame();
    // Made once outside the loop, so opening the codec is not part of the decode time.
    LibavMsrle decoder(WIDTH, HEIGHT);
    for (auto _ : state) {
        const uint8_t* row = decoder.Decode(data.data(), data.size() - 64);
        if (!row) state.SkipWithError("msrle failed");
        benchmark::DoNotOptimize(row);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * WIDTH * HEIGHT);
}
BENCHMARK(BM_LibavMsrleDecode)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

BENCHMARK_MAIN();
