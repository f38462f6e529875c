// What the fuzz targets of the TARGA, BMP, EPS, PCX and GIF readers share:
// a headless desktop with the store, and one input written to the emulated
// disk, probed and read; a decoded image is walked row by row and freed.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "dos/dos.h"
#include "editor/document/document.h"
#include "editor/store/store.h"
#include "formats.h"
#include "kernel/desktop.h"
#include "kernel/task.h"

namespace fuzzreader {

inline std::filesystem::path& HostFile()
{
    static std::filesystem::path file;
    return file;
}

// Starts the desktop once; the input goes to C:\FUZZ.DAT.
inline void Start(const char* name)
{
    const auto root = std::filesystem::temp_directory_path() /
                      ("fotrel-fuzz-" + std::string(name) + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
    DesktopConfig config;
    config.root = root;
    config.headless = true;
    config.clock = ClockKind::Virtual;
    DesktopStart(config);
    TaskAdoptThread("FUZZ");
    DosFirstStart();
    fotrel::BufStoreInit();
    HostFile() = root / "C" / "FUZZ.DAT";
    // The desktop keeps threads that static destructors cannot end: a run
    // that finishes leaves at once.
    std::atexit([] { ::_exit(0); });
}

// Runs probe (on a header record of type Header) and read on one input.
template <class Header, class Probe, class Read>
int RunOne(const uint8_t* data, size_t size, Probe probe, Read read)
{
    {
        std::ofstream out(HostFile(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    const HFILE file = _lopen("C:\\FUZZ.DAT", READ);
    if (file == HFILE_ERROR) return 0;
    Header header{};
    probe(file, &header);
    fotrel::ReadResult result{};
    if (read(file, &result) >= 0) {
        fotrel::RowScope rows(result.buffer, 0, fotrel::ROW_READ);
        for (auto row = rows.Next(); !row.empty(); row = rows.Next()) {
        }
        rows.End();
        fotrel::ReadResultRelease(&result);
    }
    _lclose(file);
    return 0;
}

}  // namespace fuzzreader
