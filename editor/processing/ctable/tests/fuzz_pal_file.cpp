// Fuzzes the *.PAL reader: the bytes a Load reads of any file, for a 16- and
// a 256-entry table, never read past, and a palette only from a whole file.
#include <cstdint>
#include <cstring>
#include <vector>

#include "editor/processing/ctable/ctable.h"

using namespace fotrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (WORD entries : {WORD(16), WORD(256)}) {
        // Load reads at most the whole file image of the table.
        const size_t read = size < PalFileSize(entries) ? size : PalFileSize(entries);
        std::vector<BYTE> bytes(data, data + read);
        PALETTEENTRY out[256];
        std::memset(out, 0xA5, sizeof out);
        const int16_t result = PalFileParse(bytes, entries, out);
        if (result != 1 && result != 0 && result != ERR_PAL_VERSION && result != ERR_PAL_COUNT)
            __builtin_trap();
        if (result == 1 && read != PalFileSize(entries)) __builtin_trap();
        if (result == 1 && std::memcmp(out, bytes.data() + 4, 4u * entries) != 0) __builtin_trap();
        if (result != 1) {
            for (const PALETTEENTRY& e : out)
                if (e.peRed != 0xA5 || e.peFlags != 0xA5) __builtin_trap();
        }
    }
    return 0;
}
