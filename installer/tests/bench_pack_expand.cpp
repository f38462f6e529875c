// Expanding a 10 MB packed file of LZW blocks beside the TIFF LZW decoder on
// the same coded blocks (the goal: at most 1.1 times its time), in memory
// and through the installer's reader from the emulated disk.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "bench_desktop.h"
#include "installer/installer.h"
#include "installer/pack_format.h"
#include "kernel/memory.h"

using namespace nxins;

namespace {

constexpr size_t FILE_BYTES = 10u << 20;

// One desktop for every benchmark of the program.
void NeedDesktop()
{
    static BenchDesktop desktop("bench_pack_expand");
}

// A picture-like file: smooth runs with some noise, so that LZW has work.
const std::vector<BYTE>& Plain()
{
    static const std::vector<BYTE> file = [] {
        std::vector<BYTE> f(FILE_BYTES);
        std::mt19937 rng(11);
        for (size_t i = 0; i < f.size(); ++i)
            f[i] = BYTE((i / 7 + (i >> 12)) ^ ((rng() & 7) == 0 ? rng() : 0));
        return f;
    }();
    return file;
}

const std::vector<BYTE>& Packed()
{
    static const std::vector<BYTE> packed = [] {
        std::vector<BYTE> p;
        PackBuild(Plain(), "DATA.BIN", true, p);
        return p;
    }();
    return packed;
}

// The coded blocks of the packed file, each a span of it.
std::vector<std::span<const BYTE>> Blocks()
{
    const std::vector<BYTE>& p = Packed();
    const WORD n = WORD(p[40] | p[41] << 8);
    std::vector<std::span<const BYTE>> blocks;
    size_t at = PACK_HEAD_BYTES + PACK_COUNTS_BYTES + 2u * n;
    for (WORD k = 0; k < n; ++k) {
        const size_t stored = size_t(p[44 + 2 * k] | p[45 + 2 * k] << 8);
        blocks.emplace_back(p.data() + at, stored);
        at += stored;
    }
    return blocks;
}

void TiffLzwDecode(benchmark::State& state)
{
    const auto blocks = Blocks();
    auto decoder = std::make_unique<fotrel::LzwDecoder>();
    std::vector<BYTE> out(PACK_BLOCK_BYTES);
    for (auto _ : state) {
        for (const auto& b : blocks) {
            if (b.size() == PACK_BLOCK_BYTES) continue;  // stored: nothing to decode
            fotrel::LzwDecodeStrip(*decoder, b, out, out.size(), 0);
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(FILE_BYTES));
}

// The expander as COPY calls it, working storage made for every block.
void PackExpandBlocks(benchmark::State& state)
{
    NeedDesktop();
    const auto blocks = Blocks();
    std::vector<BYTE> out(PACK_OUTPUT_BYTES);
    for (auto _ : state) {
        for (const auto& b : blocks) {
            if (b.size() == PACK_BLOCK_BYTES) continue;
            size_t produced = 0;
            LzwExpandBlock(b, std::span<BYTE>(out).first(PACK_BLOCK_BYTES), produced);
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(FILE_BYTES));
}

// The whole reader: the packed file opened on C:, each block read, expanded
// and written to the target file.
void PackCopyFile(benchmark::State& state)
{
    NeedDesktop();
    static const bool ready = [] {
        InsAllocateTables();
        Ins().copyBuffer = GlobalAlloc(GMEM_MOVEABLE, INS_COPY_BUFFER_BYTES);
        Ins().copy.output = GlobalAlloc(GMEM_MOVEABLE, PACK_OUTPUT_BYTES);
        const HFILE f = _lcreat("C:\\DATA.BI_", 0);
        _hwrite(f, Packed().data(), LONG(Packed().size()));
        _lclose(f);
        return true;
    }();
    (void)ready;
    for (auto _ : state) {
        Ins().copy.notFound = 0;
        if (PackOpenFile("C:\\DATA.BI_") != 1) {
            state.SkipWithError("the packed file does not open");
            break;
        }
        const HFILE out = _lcreat("C:\\DATA.BIN", 0);
        for (WORD k = 1; k <= Ins().copy.source.blocks; ++k) PackReadBlock(k, out);
        _lclose(out);
        PackCloseFile();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(FILE_BYTES));
}

}  // namespace

BENCHMARK(TiffLzwDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(PackExpandBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK(PackCopyFile)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
