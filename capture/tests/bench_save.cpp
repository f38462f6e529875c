// Re-saving a 300-frame 640 x 480 24-bit movie with 8-bit sound unchanged
// through the save engine (a plain Save As: frames copied, the file
// interleaved with its audio lead), next to copying the same file with cp.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "bench_desktop.h"
#include "capture.h"
#include "kernel/module.h"

// Compares the save engine with a plain file copy on one generated movie. Source writes that movie
// on first use, opens it and keeps the record open for the whole run; an empty fileName in the
// record tells the benchmarks that this failed. Both benchmarks reach the desktop through Desk
// before they ask for Source, since the movie lies on the desktop's C: drive. At the end main
// closes the source, removes the files and deletes the desktop, in that order.
const ResourceSet* ResourceSet_FILMGRAB() noexcept;

using namespace filmgrab;

namespace {

constexpr LONG WIDTH = 640, HEIGHT = 480;
constexpr WORD RATE = 15;
constexpr DWORD FRAMES = 300;
constexpr DWORD FRAME_BYTES = WIDTH * 3 * HEIGHT;
// The sound of one frame: 11025 one-byte mono samples a second over 15 frames gives exactly 735
// bytes, with no remainder to carry.
constexpr DWORD SOUND_BYTES = 11025 / RATE;

// The desktop is stopped by main, while the platform's own statics still stand.
BenchDesktop*& DeskPointer()
{
    // Stays null until Desk is first called, for instance when a command-line filter selects no
    // benchmark, and main then has nothing to tear down.
    static BenchDesktop* desk = nullptr;
    return desk;
}

BenchDesktop& Desk()
{
    if (!DeskPointer())
        DeskPointer() = new BenchDesktop("save", [](DesktopConfig& c) { c.memoryBudget = 64u * 1024 * 1024; });
    BenchDesktop& desk = *DeskPointer();
    // Runs once, and only after the desktop exists, because the instance is made for the current
    // task.
    static const bool instance = [] {
        static const ModuleDesc MODULE{"FGBENCH.EXE", "FGBENCH", MODULE_PROGRAM, nullptr, nullptr, nullptr, {},
                                       ResourceSet_FILMGRAB(), 0};
        ModuleRegisterBuiltin(MODULE);
        return ModuleCreateInstance(MODULE, GetCurrentTask()) != HINSTANCE{};
    }();
    (void)instance;
    return desk;
}

// Writes the source as a capture leaves it: frames and sound in their own chunks, not interleaved.
bool WriteSource(const char* path)
{
    MovieRecord m{};
    m.mainHeader = MainAVIHeader{1000000 / RATE, 0, 0, AVIF_HASINDEX, FRAMES, 0, 2, 0, WIDTH, HEIGHT, {}};
    m.videoStreamCount = 1;
    m.videoHeader = AVIStreamHeader{STREAM_VIDS, 0, 0, 0, 0, 0, 1000000 / RATE, 1000000, 0, FRAMES, 0, DWORD(-1), 0,
                                    {0, 0, int16_t(WIDTH), int16_t(HEIGHT)}};
    m.Format() = BITMAPINFOHEADER{40, WIDTH, HEIGHT, 1, 24, BI_RGB, FRAME_BYTES, 0, 0, 0, 0};
    m.audioStreamCount = 1;
    m.audioStreamNumber = 1;
    m.Audio() = WAVEFORMATEX{WAVE_FORMAT_PCM, 1, 11025, 11025, 1, 8, 0};
    // Scale 1 and rate 11025 make one sample the unit of length, so the stream is 735 * 300 =
    // 220,500 samples long.
    m.audioHeader = AVIStreamHeader{STREAM_AUDS, 0, 0, 0, 0, 0, 1, 11025, 0, SOUND_BYTES * FRAMES, 0, DWORD(-1), 1, {}};
    if (!MovieIndexReserve(&m.videoIndexHandle, &m.videoIndex, FRAMES) ||
        !MovieIndexReserve(&m.audioIndexHandle, &m.audioIndex, FRAMES))
        return false;
    m.videoIndexCount = m.audioIndexCount = WORD(FRAMES);
    for (DWORD i = 0; i < FRAMES; ++i) {
        m.videoIndex[i] = MovieIndexEntry{mmioFOURCC('0', '0', 'd', 'b'), AVIIF_KEYFRAME, 0, 0, nullptr};
        m.audioIndex[i] = MovieIndexEntry{mmioFOURCC('0', '1', 'w', 'b'), 0, 0, 0, nullptr};
    }
    m.fileHandle = mmioOpen(path, nullptr, MMIO_CREATE | MMIO_WRITE | MMIO_ALLOCBUF);
    if (!m.fileHandle) return false;
    std::vector<BYTE> frame(FRAME_BYTES), sound(SOUND_BYTES);
    bool ok = AviWriteHeaders(&m) == 1;
    // The first failed write ends the loop but not the function, so the file is still closed
    // below.
    for (DWORD k = 0; ok && k < FRAMES; ++k) {
        // The frame number shifts the pattern, so neighbouring frames differ: byte 0 is 0 in frame
        // 0 and 3 in frame 1.
        for (DWORD i = 0; i < FRAME_BYTES; ++i) frame[i] = BYTE(i * 7 + k * 3);
        // A sawtooth from 128, the silent level of 8-bit PCM, up to 167.
        for (DWORD i = 0; i < SOUND_BYTES; ++i) sound[i] = BYTE(128 + (i + k) % 40);
        // Two calls per frame, one without sound and one without a picture, keep the two kinds of
        // data in separate chunks.
        ok = AviWriteGroup(&m, LONG(k), FRAME_BYTES, frame.data(), 0, AVI_NO_DATA) == 1 &&
             AviWriteGroup(&m, LONG(k), 0, AVI_NO_DATA, SOUND_BYTES, sound.data()) == 1;
    }
    ok = ok && AviWriteIndex(&m) == 1 && AviPatchHeaders(&m) == 1;
    MovieClose(&m);
    return ok;
}

MovieRecord& Source()
{
    static MovieRecord m{};
    // The attempt is made once; a failure is remembered and not retried by the next benchmark.
    static const bool ready = [] {
        if (!WriteSource("C:\\BENCHSRC.AVI")) return false;
        std::strcpy(m.fileName, "C:\\BENCHSRC.AVI");
        if (AviOpenFile(&m) != 1) return false;
        m.capture.frameRate = RATE;
        m.save.optionFlags = 0x04;   // interleave, as the Save As dialog sets for audio and video
        m.save.audioPackEvery = 1;
        m.save.padForCdRom = 1;
        return true;
    }();
    // AviOpenFile can fail after the name has been copied in, so the name is cleared here to mark
    // the failure.
    if (!ready) m.fileName[0] = 0;
    return m;
}

void BM_ResaveUnchanged(benchmark::State& state)
{
    Desk();
    MovieRecord& source = Source();
    if (!source.fileName[0]) {
        state.SkipWithError("the source movie could not be made");
        return;
    }
    for (auto _ : state)
        if (MovieSaveRun("C:\\RESAVED.AVI", &source) != 1) state.SkipWithError("the save failed");
    // One pass counts 300 * (921,600 + 735) = 276,700,500 bytes; the copy benchmark uses the same
    // figure.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(FRAMES) * (FRAME_BYTES + SOUND_BYTES));
}
BENCHMARK(BM_ResaveUnchanged)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_CopyWithCp(benchmark::State& state)
{
    Desk();
    // Also makes the source file when this benchmark runs without the other.
    if (!Source().fileName[0]) {
        state.SkipWithError("the source movie could not be made");
        return;
    }
    const std::string from = (Desk().DriveC() / "BENCHSRC.AVI").string();
    const std::string to = (Desk().DriveC() / "COPIED.AVI").string();
    const std::string command = "cp '" + from + "' '" + to + "'";
    // The time includes starting a shell and the cp process.
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("cp failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(FRAMES) * (FRAME_BYTES + SOUND_BYTES));
}
BENCHMARK(BM_CopyWithCp)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (BenchDesktop* desk = DeskPointer()) {
        MovieClose(&Source());
        // Errors are ignored because a filtered run may not have made every file.
        std::error_code ec;
        for (const char* name : {"BENCHSRC.AVI", "RESAVED.AVI", "COPIED.AVI"})
            std::filesystem::remove(desk->DriveC() / name, ec);
        delete desk;
    }
    return 0;
}
