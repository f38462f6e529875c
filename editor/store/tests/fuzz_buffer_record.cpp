// Fuzzes the adoption of buffer records that helper programs hand over.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "store.h"
#include "dos/dos.h"
#include "kernel/desktop.h"
#include "kernel/memory.h"
#include "kernel/task.h"

using namespace fotrel;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const auto root = std::filesystem::temp_directory_path() / ("fotrel-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
    DesktopConfig config;
    config.root = root;
    config.headless = true;
    config.clock = ClockKind::Virtual;
    DesktopStart(config);
    TaskAdoptThread("FUZZ");
    DosFirstStart();
    BufStoreInit();
    // The desktop keeps threads that static destructors cannot end: a run
    // that finishes leaves at once.
    std::atexit([] { ::_exit(0); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BYTE wire[BUF_RECORD_WIRE_BYTES] = {};
    std::memcpy(wire, data, std::min(size, sizeof(wire)));
    const int16_t b = BufFromRecord(wire);
    if (b > 0) {
        RowScope rows(b, 0, ROW_READ);
        for (auto row = rows.Next(); !row.empty(); row = rows.Next()) {
        }
        rows.End();
        BufFree(b);
    }
    return 0;
}
