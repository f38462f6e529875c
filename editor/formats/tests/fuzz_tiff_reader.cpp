// Fuzzes the TIFF probe and reader with whole files on the emulated disk.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "dos/dos.h"
#include "editor/store/store.h"
#include "formats.h"
#include "kernel/desktop.h"
#include "kernel/task.h"

using namespace fotrel;

namespace {
std::filesystem::path hostFile;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const auto root =
        std::filesystem::temp_directory_path() / ("fotrel-fuzz-tiff-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
    DesktopConfig config;
    config.root = root;
    config.headless = true;
    config.clock = ClockKind::Virtual;
    DesktopStart(config);
    TaskAdoptThread("FUZZ");
    DosFirstStart();
    BufStoreInit();
    hostFile = root / "C" / "FUZZ.TIF";
    // The desktop keeps threads that static destructors cannot end: a run
    // that finishes leaves at once.
    std::atexit([] { ::_exit(0); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        std::ofstream out(hostFile, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    const HFILE file = _lopen("C:\\FUZZ.TIF", READ);
    if (file == HFILE_ERROR) return 0;
    TiffHeader header{};
    TiffProbe(file, &header);
    ReadResult result{};
    if (TiffRead(file, &result) == 0) {
        RowScope rows(result.buffer, 0, ROW_READ);
        for (auto row = rows.Next(); !row.empty(); row = rows.Next()) {
        }
        rows.End();
        ReadResultRelease(&result);
    }
    _lclose(file);
    return 0;
}
