// Fuzz target: any bytes as a distribution file, opened and copied block by
// block the way COPY reads it, and expanded whole in memory the way the
// packer checks its output.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_desktop.h"
#include "installer/installer.h"
#include "installer/pack_format.h"
#include "kernel/memory.h"

using namespace nxins;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = [] {
        FuzzDesktopStart("fuzz_pack_file");
        InsAllocateTables();
        Ins().copyBuffer = GlobalAlloc(GMEM_MOVEABLE, INS_COPY_BUFFER_BYTES);
        Ins().copy.output = GlobalAlloc(GMEM_MOVEABLE, PACK_OUTPUT_BYTES);
        return true;
    }();
    (void)started;
    const HFILE in = _lcreat("C:\\FUZZ.PK_", 0);
    if (in == HFILE_ERROR) return 0;
    _hwrite(in, data, LONG(size));
    _lclose(in);

    Ins().copy.notFound = 0;
    if (PackOpenFile("C:\\FUZZ.PK_") == 1) {
        const HFILE out = _lcreat("C:\\FUZZ.OUT", 0);
        const PackSource& src = Ins().copy.source;
        uint64_t written = 0;
        for (WORD block = 1; out != HFILE_ERROR; ++block) {
            if (src.mode == PACK_MODE_PACKED && block > src.blocks) break;
            const int32_t n = PackReadBlock(block, out);
            if (n < 0) break;
            written += uint64_t(n);
            // A block never gives more than its expanded size.
            if (n > int32_t(PACK_BLOCK_BYTES)) __builtin_trap();
            if (src.mode == PACK_MODE_PLAIN && n < int32_t(PACK_BLOCK_BYTES)) break;
        }
        if (src.mode == PACK_MODE_PACKED && written > src.expandedSize) __builtin_trap();
        if (out != HFILE_ERROR) _lclose(out);
        PackCloseFile();
    }
    std::vector<BYTE> whole;
    if (PackExpandAll(std::span<const BYTE>(data, size), whole) &&
        whole.size() > size_t(0xFFFF) * PACK_BLOCK_BYTES)
        __builtin_trap();
    return 0;
}
