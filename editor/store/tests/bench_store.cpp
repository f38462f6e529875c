// Walking every row of a 4000 x 3000 RGB image through read and read/write
// cursors, for memory, chunked and swap storage, next to memcpy of the same
// bytes and to reading a file with read(2) in 32 KB blocks. Rows of 12,000
// bytes take one 16 KB block each, 49 MB in all: more than one global block
// holds, so "memory" is the store's 10 MB chunks and "chunked" its smaller
// chunks after a refused allocation.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "store.h"
#include "bench_desktop.h"
#include "kernel/desktop.h"
#include "dos/dos.h"
#include "kernel/memory.h"
#include "kernel/task.h"

using namespace fotrel;

namespace {

constexpr int16_t WIDTH = 4000, HEIGHT = 3000;
constexpr size_t ROW_BYTES = size_t(WIDTH) * 3;
constexpr size_t IMAGE_BYTES = ROW_BYTES * HEIGHT;

struct Desk {
    BenchDesktop desktop{"store"};
    int16_t memory = 0, chunked = 0, swap = 0;
    Desk()
    {
        BufStoreInit();
        memory = BufCreate(24, WIDTH, HEIGHT, 1, 4, BUF_MEMORY_ONLY);
        MemoryFailAllocationsAbove(8u * 1024 * 1024);
        chunked = BufCreate(24, WIDTH, HEIGHT, 1, 4, BUF_MEMORY_ONLY);
        MemoryClearFaults();
        swap = BufCreate(24, WIDTH, HEIGHT, 1, 4, BUF_SWAP_ONLY);
        for (int16_t b : {memory, chunked, swap}) BufFill(b, 0x33);
    }
    ~Desk() { BufStoreFree(); }
};

Desk& TheDesk()
{
    static Desk desk;
    return desk;
}

void Walk(benchmark::State& state, int16_t buffer, int16_t mode)
{
    std::vector<BYTE> sink(ROW_BYTES);
    for (auto _ : state) {
        RowScope rows(buffer, 0, mode);
        if (rows.Result() != 1) {
            state.SkipWithError("RowBegin failed");
            return;
        }
        for (auto row = rows.Next(); !row.empty(); row = rows.Next()) {
            // Every byte of the row is read, or written back.
            if (mode == ROW_READ) std::memcpy(sink.data(), row.data(), ROW_BYTES);
            else std::memcpy(row.data(), sink.data(), ROW_BYTES);
        }
        benchmark::DoNotOptimize(sink.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(IMAGE_BYTES));
}

void BM_Memcpy(benchmark::State& state)
{
    std::vector<BYTE> src(IMAGE_BYTES, 1), dst(ROW_BYTES);
    for (auto _ : state) {
        for (size_t r = 0; r < HEIGHT; ++r) std::memcpy(dst.data(), src.data() + r * ROW_BYTES, ROW_BYTES);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(IMAGE_BYTES));
}

// The same bytes straight from the memory buffer's blocks, at the addresses
// the store gives them: what the cursor adds is the difference.
void BM_MemcpyStoreLayout(benchmark::State& state)
{
    Desk& desk = TheDesk();
    std::vector<const BYTE*> rows(HEIGHT);
    for (int16_t r = 0; r < HEIGHT; ++r) {
        const BlockPtr p = BufLockBlock(desk.memory, r, ROW_READ);   // one row per block
        if (!p) {
            state.SkipWithError("BufLockBlock failed");
            return;
        }
        rows[size_t(r)] = p.ptr;
    }
    std::vector<BYTE> dst(ROW_BYTES);
    for (auto _ : state) {
        for (const BYTE* row : rows) std::memcpy(dst.data(), row, ROW_BYTES);
        benchmark::DoNotOptimize(dst.data());
    }
    BufUnlockBlock(desk.memory);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(IMAGE_BYTES));
}

void BM_ReadFile32K(benchmark::State& state)
{
    Desk& desk = TheDesk();
    const ImageBuffer* rec = BufLockRecord(desk.swap);
    std::string full;
    std::filesystem::path host;
    DosResolve(rec->swapPath, full, host);
    BufUnlockRecord(desk.swap);
    std::vector<BYTE> block(32768);
    for (auto _ : state) {
        const int fd = ::open(host.c_str(), O_RDONLY);
        size_t total = 0;
        ssize_t n;
        while ((n = ::read(fd, block.data(), block.size())) > 0) total += size_t(n);
        ::close(fd);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(IMAGE_BYTES));
}

void BM_MemoryRead(benchmark::State& s) { Walk(s, TheDesk().memory, ROW_READ); }
void BM_MemoryReadWrite(benchmark::State& s) { Walk(s, TheDesk().memory, ROW_READWRITE); }
void BM_ChunkedRead(benchmark::State& s) { Walk(s, TheDesk().chunked, ROW_READ); }
void BM_ChunkedReadWrite(benchmark::State& s) { Walk(s, TheDesk().chunked, ROW_READWRITE); }
void BM_SwapRead(benchmark::State& s) { Walk(s, TheDesk().swap, ROW_READ); }
void BM_SwapReadWrite(benchmark::State& s) { Walk(s, TheDesk().swap, ROW_READWRITE); }

}  // namespace

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyStoreLayout)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryReadWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChunkedRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChunkedReadWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFile32K)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwapRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwapReadWrite)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
