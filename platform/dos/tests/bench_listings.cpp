// What file operations cost in a directory of a few hundred files while
// another directory changes: through the machine (a file made and removed),
// behind its back on the host, or not at all; and, for comparison, while the
// large directory itself changes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "bench_desktop.h"

namespace {

constexpr int FILES = 300;

// C:\BIG with FILES files, every third one a long host name that needs an
// alias, and an empty C:\CHURN beside it.
void MakeDirectories(const BenchDesktop& desk)
{
    const auto big = desk.DriveC() / "BIG";
    std::filesystem::create_directories(big);
    std::filesystem::create_directories(desk.DriveC() / "CHURN");
    char name[48];
    for (int i = 0; i < FILES; ++i) {
        if (i % 3 == 0)
            std::snprintf(name, sizeof name, "Long picture name %03d.tif", i);
        else
            std::snprintf(name, sizeof name, "FILE%04d.TXT", i);
        std::ofstream(big / name, std::ios::binary) << "data";
    }
}

enum Churn { CHURN_NONE, CHURN_MACHINE, CHURN_HOST, CHURN_SAME_DIR };

void ChangeOnce(const BenchDesktop& desk, Churn churn)
{
    switch (churn) {
        case CHURN_NONE:
            break;
        case CHURN_MACHINE:
            _lclose(_lcreat("C:\\CHURN\\NEW.TMP", 0));
            dos_remove("C:\\CHURN\\NEW.TMP");
            break;
        case CHURN_HOST: {
            const auto p = desk.DriveC() / "CHURN" / "new.tmp";
            std::ofstream(p, std::ios::binary) << "x";
            std::error_code ec;
            std::filesystem::remove(p, ec);
            break;
        }
        case CHURN_SAME_DIR:
            _lclose(_lcreat("C:\\BIG\\NEW.TMP", 0));
            dos_remove("C:\\BIG\\NEW.TMP");
            break;
    }
}

// One change (or none), then a file of C:\BIG opened, read and closed, and
// another looked for by its alias.
void BM_OpenInLargeDirectory(benchmark::State& state)
{
    BenchDesktop desk("DOSBENCH");
    MakeDirectories(desk);
    const Churn churn = Churn(state.range(0));
    char path[48], buffer[8];
    OFSTRUCT ofs{};
    int n = 0;
    for (auto _ : state) {
        ChangeOnce(desk, churn);
        std::snprintf(path, sizeof path, "C:\\BIG\\FILE%04d.TXT", 1 + 3 * (n % (FILES / 3)));
        const HFILE h = _lopen(path, READ);
        benchmark::DoNotOptimize(_lread(h, buffer, sizeof buffer));
        _lclose(h);
        benchmark::DoNotOptimize(OpenFile("C:\\BIG\\LONGPI~9.TIF", &ofs, OF_EXIST));
        ++n;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_OpenInLargeDirectory)
    ->ArgName("churn")
    ->Arg(CHURN_NONE)
    ->Arg(CHURN_MACHINE)
    ->Arg(CHURN_HOST)
    ->Arg(CHURN_SAME_DIR)
    ->Unit(benchmark::kMicrosecond);

// One change (or none), then a search of C:\BIG for *.TIF walked to its end.
void BM_FindInLargeDirectory(benchmark::State& state)
{
    BenchDesktop desk("DOSBENCH");
    MakeDirectories(desk);
    const Churn churn = Churn(state.range(0));
    for (auto _ : state) {
        ChangeOnce(desk, churn);
        find_t rec{};
        int found = 0;
        for (WORD e = _dos_findfirst("C:\\BIG\\*.TIF", _A_NORMAL, &rec); e == 0; e = _dos_findnext(&rec))
            ++found;
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_FindInLargeDirectory)
    ->ArgName("churn")
    ->Arg(CHURN_NONE)
    ->Arg(CHURN_MACHINE)
    ->Arg(CHURN_HOST)
    ->Arg(CHURN_SAME_DIR)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
