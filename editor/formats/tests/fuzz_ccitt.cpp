// Fuzz target: Modified Huffman strips decoded row by row.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "codecs.h"

using namespace fotrel;

// Decodes the input as a strip of coded rows, moving on by the bytes each row consumed, and aborts
// when the decoder breaks its contract.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::unique_ptr<CcittTables> tables = [] {
        auto t = std::make_unique<CcittTables>();
        if (CcittTablesLoad(ResourceSet_MHCODES(), CCITT_WHITE, *t) != 1 ||
            CcittTablesLoad(ResourceSet_MHCODES(), CCITT_BLACK, *t) != 1)
            std::abort();
        return t;
    }();
    if (size < 3) return 0;
    // The width runs from 1 to 3000: bytes B7 0B make 2999 and give 3000, while B8 0B wrap to 1.
    const WORD width = WORD(1 + (data[0] | data[1] << 8) % 3000);
    const bool whiteIsZero = data[2] & 1;
    std::span<const BYTE> strip(data + 3, size - 3);
    std::vector<BYTE> row(width);
    while (!strip.empty()) {
        size_t consumed = 0;
        const int16_t r = CcittDecodeRow(strip, row, consumed, whiteIsZero, width, *tables);
        if (r == ERR_CCITT_CODE) break;
        // A row that consumed nothing would leave the strip unchanged and the loop endless.
        if (r != 1 || consumed == 0 || consumed > strip.size()) std::abort();
        for (BYTE v : row)
            if (v > 1) std::abort();
        strip = strip.subspan(consumed);
    }
    return 0;
}
