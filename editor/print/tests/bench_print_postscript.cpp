// A full A4 page at 300 dpi as a PostScript job: a 2000 x 1500 RGB image as
// hexadecimal image data through PASSTHROUGH into the spooled .PS file,
// next to writing the same number of bytes with fwrite (the goal: at most
// three times it).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "bench_desktop.h"
#include "dos/dos.h"
#include "editor/print/print.h"
#include "kernel/memory.h"
#include "print/print.h"

using namespace fotrel;

namespace {

// Times PsJobImage writing one page and, as a yardstick, plain fwrite of as many bytes. Both
// benchmarks share one Desk, built on first use, which holds the desktop, the chosen PostScript
// printer and the test document. The first leaves its job's size in jobBytes and the second reads
// it, so their registration order matters. main runs them and then deletes the Desk.
constexpr int16_t SOURCE_W = 2000, SOURCE_H = 1500;
constexpr int16_t PAGE_W = 2480, PAGE_H = 3508;

struct Desk {
    BenchDesktop desktop{"print_postscript"};
    int16_t doc = 0;
    Desk()
    {
        BufStoreInit();
        DocTableInit();
        PrintRegisterDrivers();
        PrinterSelection& p = Shell().printer;
        std::strcpy(p.device, "Color PostScript");
        std::strcpy(p.driver, "PSCRIPT");
        std::strcpy(p.port, "LPT2:");
        CalibrationSettings& cal = Printer().calibration;
        cal.scnDefault = 1;
        cal.calOverwrite = 1;  // the rows go as stored
        PrintState().layout.imageRect = RECT{0, 0, PAGE_W, PAGE_H};
        DocRecord header{};
        header.imageType = IMAGE_RGB;
        doc = DocNew(&header, 24, SOURCE_W, SOURCE_H, 1, 4, BUF_MEMORY_ONLY);
        RowScope rows(DocGetInfo(doc, DI_IMAGE), 0, ROW_WRITE);
        int y = 0;
        // The pattern wraps at 256: byte 100 of row 10 is 300 + 50 = 350, stored as 94.
        for (auto row = rows.Next(); !row.empty(); row = rows.Next(), ++y)
            for (size_t i = 0; i < row.size(); ++i) row[i] = BYTE(i * 3 + y * 5);
    }
};

Desk* desk = nullptr;
Desk& TheDesk()
{
    // Google Benchmark may call a benchmark function several times; the desktop and the image are
    // built just once, ahead of the timed loop.
    if (!desk) desk = new Desk;
    return *desk;
}

// The host path of the last spooled job.
std::filesystem::path LastJob()
{
    std::string full;
    std::filesystem::path host;
    if (PrintSpooledFiles().empty() || DosResolve(PrintSpooledFiles().back().c_str(), full, host) != 0) return {};
    return host;
}

int64_t jobBytes = 0;

void BM_PostScriptJobA4(benchmark::State& state)
{
    Desk& d = TheDesk();
    for (auto _ : state) {
        if (PsJobImage(d.doc, true, PAGE_W, PAGE_H) < 0) state.SkipWithError("the job failed");
        // Looking up, measuring and deleting the job stay outside the clock, and the spool file is
        // gone before the next iteration.
        state.PauseTiming();
        const std::filesystem::path job = LastJob();
        jobBytes = int64_t(std::filesystem::file_size(job));
        std::filesystem::remove(job);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * jobBytes);
}
BENCHMARK(BM_PostScriptJobA4)->Unit(benchmark::kMillisecond);

void BM_FwriteOfTheJobsBytes(benchmark::State& state)
{
    // If the job benchmark was filtered out, jobBytes is still 0 and the size is estimated: 2000 *
    // 1500 pixels of 3 bytes, two hex digits each, is 18,000,000.
    const size_t n = jobBytes > 0 ? size_t(jobBytes) : size_t(SOURCE_W) * SOURCE_H * 6;
    std::vector<char> bytes(n, 'A');
    const std::filesystem::path file = TheDesk().desktop.DriveC() / "FWRITE.BIN";
    for (auto _ : state) {
        FILE* f = std::fopen(file.c_str(), "wb");
        if (!f || std::fwrite(bytes.data(), 1, n, f) != n) state.SkipWithError("fwrite failed");
        // Closing is timed too, because stdio may write its last buffered bytes only here.
        if (f) std::fclose(f);
    }
    std::filesystem::remove(file);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}
BENCHMARK(BM_FwriteOfTheJobsBytes)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete desk;
    return 0;
}
