// Fuzzes the adoption of buffer records that helper programs hand over.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "fuzz_desktop.h"
#include "store.h"
#include "kernel/memory.h"

using namespace fotrel;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzDesktopStart("buffer-record");
    BufStoreInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BYTE wire[BUF_RECORD_WIRE_BYTES] = {};
    // Shorter input leaves the rest of the record zero and longer input is cut, so adoption gets a
    // full-size record either way.
    std::memcpy(wire, data, std::min(size, sizeof(wire)));
    const int16_t b = BufFromRecord(wire);
    // A rejected record ends here; an adopted buffer is freed after reading so none pile up
    // between inputs.
    if (b > 0) {
        RowScope rows(b, 0, ROW_READ);
        for (auto row = rows.Next(); !row.empty(); row = rows.Next()) {
        }
        rows.End();
        BufFree(b);
    }
    return 0;
}
