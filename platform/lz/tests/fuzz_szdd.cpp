// Fuzzes the expander: any bytes as a file read through the library in
// pieces, read again after a seek to the start, and expanded in memory.
#include <cstring>
#include <vector>

#include "fuzz_desktop.h"
#include "lz/lz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = (FuzzDesktopStart("fuzz_szdd"), true);
    (void)started;
    const HFILE out = _lcreat("C:\\FUZZ.BI_", 0);
    if (out == HFILE_ERROR) return 0;
    _hwrite(out, data, LONG(size));
    _lclose(out);

    OFSTRUCT ofs{};
    const HFILE h = LZOpenFile("C:\\FUZZ.BI_", &ofs, OF_READ);
    if (h < 0) return 0;
    // At most 1 MB is read: a header may promise 4 GB.
    constexpr size_t LIMIT = 1u << 20;
    std::vector<BYTE> first, buffer(3001);
    for (;;) {
        const int16_t n = LZRead(h, buffer.data(), int16_t(buffer.size()));
        if (n < 0) break;
        if (size_t(n) > buffer.size()) __builtin_trap();
        first.insert(first.end(), buffer.begin(), buffer.begin() + n);
        if (size_t(n) < buffer.size() || first.size() >= LIMIT) break;
    }
    if (LZSeek(h, 0, 0) == 0) {
        std::vector<BYTE> again(std::min<size_t>(first.size(), 5000));
        const int16_t n = LZRead(h, again.data(), int16_t(again.size()));
        if (n > 0 && (size_t(n) > again.size() || std::memcmp(again.data(), first.data(), size_t(n)) != 0))
            __builtin_trap();  // the same bytes come back after a seek
    }
    LZClose(h);

    SzddHeader header;
    if (SzddReadHeader(std::span<const BYTE>(data, size), header) == 1 && header.expandedSize <= LIMIT) {
        std::vector<BYTE> whole(header.expandedSize);
        SzddExpand(std::span<const BYTE>(data, size), whole);
    }
    return 0;
}
