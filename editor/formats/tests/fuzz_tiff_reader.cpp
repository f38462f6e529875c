// Fuzzes the TIFF probe and reader with whole files on the emulated disk.
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "editor/store/store.h"
#include "formats.h"
#include "fuzz_desktop.h"

using namespace fotrel;

namespace {
// Writes each input to a file on the emulated disk, then probes and reads it there;
// LLVMFuzzerInitialize sets this path before the first input.
std::filesystem::path hostFile;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const auto root = FuzzDesktopStart("tiff");
    BufStoreInit();
    hostFile = root / "C" / "FUZZ.TIF";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        // The block closes the stream, so the bytes are written out before _lopen.
        std::ofstream out(hostFile, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    const HFILE file = _lopen("C:\\FUZZ.TIF", READ);
    if (file == HFILE_ERROR) return 0;
    TiffHeader header{};
    // The probe's result is ignored, so the reader also meets files the probe refuses.
    TiffProbe(file, &header);
    ReadResult result{};
    if (TiffRead(file, &result) == 0) {
        RowScope rows(result.buffer, 0, ROW_READ);
        for (auto row = rows.Next(); !row.empty(); row = rows.Next()) {
        }
        // Ends the row access before the release below frees the buffer.
        rows.End();
        ReadResultRelease(&result);
    }
    _lclose(file);
    return 0;
}
