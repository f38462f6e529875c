// Fuzz target: FILMGRAB's AVI reader and the index operations an opened
// file goes through, on arbitrary bytes as a file on drive C:.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "avi_reader.h"
#include "capture.h"
#include "kernel/task_hooks.h"

using namespace filmgrab;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::filesystem::path root = [] {
        const auto p = std::filesystem::temp_directory_path() / ("fuzz_avi_reader_" + std::to_string(getpid()));
        std::filesystem::create_directories(p / "C");
        Desktop().root = p;
        DesktopRunResetHooks();
        return p;
    }();
    std::ofstream(root / "C" / "FUZZ.AVI", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    MovieRecord m{};
    m.fileHandle = mmioOpen("C:\\FUZZ.AVI", nullptr, MMIO_READ);
    if (!m.fileHandle) return 0;
    if (AviReadHeaders(&m) == 1) {
        MovieSplitAudio(&m);
        MovieNormaliseKeyFrames(&m);
        MovieCompactIndex(&m, TRUE);
        MovieKeyFrameSpacing(&m);
        MovieAudioSpacing(&m);
        BYTE info[sizeof(BITMAPINFOHEADER) + 1024] = {};
        for (WORD f = 0; f < m.videoIndexCount && f < 64; ++f)
            MovieApplyPalChange(&m, f, reinterpret_cast<BITMAPINFO*>(info));
    }
    MovieClose(&m);
    return 0;
}
