// What profile reads cost from a large settings file: keys spread over a
// file of 200,000 lines, read one after another as a program's start-up
// reads its settings, next to a read of the whole file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "bench_desktop.h"

namespace {

constexpr int SECTIONS = 2000, KEYS_PER_SECTION = 99;  // 200,000 lines with the headers
constexpr char PATH[] = "C:\\FOTREL\\BIG.INI";

// The file on drive C:, written on the host: sections S0 .. S1999 with keys
// K0 .. K98 each, and the values their own names.
void WriteBigIni(const BenchDesktop& desk)
{
    std::filesystem::create_directories(desk.DriveC() / "FOTREL");
    std::ofstream out(desk.DriveC() / "FOTREL" / "BIG.INI", std::ios::binary);
    for (int s = 0; s < SECTIONS; ++s) {
        out << "[S" << s << "]\r\n";
        for (int k = 0; k < KEYS_PER_SECTION; ++k)
            out << "K" << k << "=value of S" << s << " K" << k << "\r\n";
    }
}

// Each read asks for another section and key, from all over the file.
void BM_ProfileReadsFromALargeFile(benchmark::State& state)
{
    BenchDesktop desk("PROFBENCH");
    WriteBigIni(desk);
    char section[16], key[16], value[64];
    unsigned n = 0;
    for (auto _ : state) {
        const int s = int((n * 7919u) % SECTIONS), k = int((n * 31u) % KEYS_PER_SECTION);
        ++n;
        std::snprintf(section, sizeof section, "s%d", s);  // another case than the file's
        std::snprintf(key, sizeof key, "k%d", k);
        benchmark::DoNotOptimize(
            GetPrivateProfileString(section, key, "", value, int16_t(sizeof value), PATH));
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ProfileReadsFromALargeFile)->Unit(benchmark::kMicrosecond);

// Integers from the last section, the worst place for a search from the top.
void BM_ProfileIntsFromTheEndOfALargeFile(benchmark::State& state)
{
    BenchDesktop desk("PROFBENCH");
    WriteBigIni(desk);
    for (auto _ : state) benchmark::DoNotOptimize(GetPrivateProfileInt("S1999", "K98", 7, PATH));
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ProfileIntsFromTheEndOfALargeFile)->Unit(benchmark::kMicrosecond);

// For comparison: reading the whole file once through the DOS layer.
void BM_ReadTheWholeLargeFile(benchmark::State& state)
{
    BenchDesktop desk("PROFBENCH");
    WriteBigIni(desk);
    std::string bytes;
    for (auto _ : state) {
        DosReadWholeFile("C:\\FOTREL\\BIG.INI", bytes);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_ReadTheWholeLargeFile)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
