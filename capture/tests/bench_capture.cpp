// A streaming capture of 300 640 x 480 24-bit frames into a file from the
// virtual capture driver on the virtual clock (15 frames a second, 20
// seconds, no frame dropped), next to writing as many bytes with write(2)
// in 64 KB pieces to the same folder. The capture's time includes the
// driver drawing its test picture into every frame.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "bench_desktop.h"
#include "capture.h"
#include "kernel/clock.h"
#include "kernel/module.h"

const ResourceSet* ResourceSet_FILMGRAB() noexcept;

using namespace filmgrab;

namespace {

constexpr LONG WIDTH = 640, HEIGHT = 480;
constexpr WORD RATE = 15, SECONDS = 20;
constexpr DWORD FRAMES = RATE * SECONDS;
constexpr DWORD FRAME_BYTES = WIDTH * 3 * HEIGHT;

// The desktop, with FILMGRAB's module instance for the calling task, as the program has.
BenchDesktop& Desk()
{
    static BenchDesktop desk("capture", [](DesktopConfig& c) { c.memoryBudget = 64u * 1024 * 1024; });
    static const bool instance = [] {
        static const ModuleDesc MODULE{"FGBENCH.EXE", "FGBENCH", MODULE_PROGRAM, nullptr, nullptr, nullptr, {},
                                       ResourceSet_FILMGRAB(), 0};
        ModuleRegisterBuiltin(MODULE);
        return ModuleCreateInstance(MODULE, GetCurrentTask()) != HINSTANCE{};
    }();
    (void)instance;
    return desk;
}

// The driver loaded and switched to 640 x 480 at 24 bits; the live view holds its format.
bool LoadDriver(FrameView& live)
{
    static bool loaded = false;
    if (!loaded) {
        VideoRegisterModules();
        if (!CapDrvLoad()) return false;
        loaded = true;
    }
    BITMAPINFOHEADER h{40, WIDTH, HEIGHT, 1, 24, BI_RGB, FRAME_BYTES, 0, 0, 0, 0};
    DWORD returned = 0;
    VIDEOCONFIGPARMS parms{&returned, &h, sizeof h, nullptr, 0};
    CapDrvSend(Cap().videoIn, DVM_FORMAT, LPARAM(VIDEO_CONFIGURE_SET), PtrToLParam(&parms));
    live = FrameView{};
    live.header = BITMAPINFOHEADER{40, 1, 1, 1, 8, BI_RGB, 1, 0, 0, 0, 0};
    return CapDrvQueryFormat(&live) == 1 && live.header.biWidth == WIDTH;
}

// One capture as the engine runs it once STARTCAPTURE has been answered.
bool Capture(const char* path, FrameView& live)
{
    MovieRecord& m = Cap().captureMovie;
    m = MovieRecord{};
    m.Format() = live.header;
    m.capture = CaptureSettings{RATE, CAP_METHOD_AUTO, SECONDS, CAP_SOURCE_VIDEO, CAP_DEST_FILE, 3};
    m.frameBudget = WORD(FRAMES);
    m.duration = DWORD(SECONDS) * 1000;
    m.frameInterval = 1000 / RATE;
    std::strcpy(m.fileName, path);
    CaptureEngineState& e = Cap().engine;
    Cap().streamInit = VIDEO_STREAM_INIT_PARMS{(RATE + 999999) / RATE, 0, 0, 0, Cap().videoIn};
    CapDrvSend(Cap().videoIn, DVM_STREAM_RESET, 0, 0);
    CapDrvSend(Cap().videoIn, DVM_STREAM_FINI, 0, 0);
    CapDrvSend(Cap().videoIn, DVM_STREAM_INIT, PtrToLParam(&Cap().streamInit), sizeof(VIDEO_STREAM_INIT_PARMS));
    e.streamRunning = 1;
    e.dropped = 0;
    e.nextSlotTime = m.frameInterval * 3 / 2;
    e.secondCounter = 0;
    e.nextSecondMark = 0;
    if (!AviCaptureSetup(&live, &m) || AviWriteHeaders(&m) != 1 || !CapVideoBuffersAlloc(&live, &m)) return false;
    m.capturing = 1;
    CapStopwatchStart(0);
    if (CapDrvSend(Cap().videoIn, DVM_STREAM_START, 0, 0) != DV_ERR_OK) return false;
    CapStreamLoop(&m, &live);
    const bool drained = CapStreamDrain(&m, &live) == 1;
    const bool whole = m.frameCounter == int16_t(FRAMES) && e.dropped == 0 && CaptureDriverDroppedFrames() == 0;
    m.videoIndexCount = WORD(m.frameCounter);
    const bool written = AviWriteIndex(&m) == 1 && AviPatchHeaders(&m) == 1;
    CapVideoBuffersFree(&m);
    m.capturing = 0;
    MovieClose(&m);
    return drained && whole && written;
}

void BM_CaptureToFile(benchmark::State& state)
{
    Desk();
    FrameView live{};
    if (!LoadDriver(live)) {
        state.SkipWithError("the capture driver did not load");
        return;
    }
    // An empty poll moves the virtual clock by up to a frame interval (never
    // past the next timer), so the run measures the engine and not 1 ms steps.
    const DWORD quantum = ClockPollQuantum();
    ClockSetPollQuantum(1000 / RATE);
    for (auto _ : state)
        if (!Capture("C:\\BENCHCAP.AVI", live)) state.SkipWithError("the capture dropped or failed");
    ClockSetPollQuantum(quantum);
    state.SetBytesProcessed(int64_t(state.iterations()) * FRAMES * FRAME_BYTES);
}
BENCHMARK(BM_CaptureToFile)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_PlainWrite64K(benchmark::State& state)
{
    const std::string path = (Desk().DriveC() / "PLAIN.BIN").string();
    static const std::vector<BYTE> frame(FRAME_BYTES, 0x5A);
    const size_t total = size_t(FRAMES) * (FRAME_BYTES + 8) + 2048 + 16 * FRAMES + 8;
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
        for (size_t done = 0; done < total;) {
            const size_t n = std::min<size_t>(65536, total - done);
            if (::write(fd, frame.data() + (done % FRAME_BYTES) % (FRAME_BYTES - 65536), n) != ssize_t(n))
                state.SkipWithError("write");
            done += n;
        }
        ::close(fd);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * FRAMES * FRAME_BYTES);
}
BENCHMARK(BM_PlainWrite64K)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The driver goes before the desktop stops, and the large files with it.
    CapDrvUnload();
    std::error_code ec;
    for (const char* name : {"BENCHCAP.AVI", "PLAIN.BIN"}) std::filesystem::remove(Desk().DriveC() / name, ec);
    return 0;
}
