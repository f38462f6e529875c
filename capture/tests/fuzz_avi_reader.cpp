// Fuzz target: FILMGRAB's AVI reader, its chunk reads and the index
// operations an opened file goes through, on arbitrary bytes as a file on
// drive C:.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "avi_reader.h"
#include "capture.h"
#include "kernel/task_hooks.h"

using namespace filmgrab;

// Writes the input to a file on drive C:, opens it and, if its headers are accepted, reads chunks
// and then runs the index operations in a fixed order, so that each works on the index the one
// before it left. The record is closed whether or not the headers were accepted.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Made once for the process; the process number keeps parallel runs apart.
    static const std::filesystem::path root = [] {
        const auto p =
            std::filesystem::temp_directory_path() / ("fuzz_avi_reader_" + std::to_string(getpid()));
        std::filesystem::create_directories(p / "C");
        Desktop().root = p;
        DesktopRunResetHooks();
        return p;
    }();
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before mmioOpen reads it.
    std::ofstream(root / "C" / "FUZZ.AVI", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    MovieRecord m{};
    m.fileHandle = mmioOpen("C:\\FUZZ.AVI", nullptr, MMIO_READ);
    if (!m.fileHandle) return 0;
    if (AviReadHeaders(&m) == 1) {
        // The first slots' chunks, each into a block of exactly its length.
        for (WORD k = 0; k < 16; ++k) {
            for (int audio = 0; audio < 2; ++audio) {
                const MovieIndexEntry* table = audio ? m.audioIndex : m.videoIndex;
                const WORD count = audio ? m.audioIndexCount : m.videoIndexCount;
                // Lengths come from the input; over 1 MiB they are skipped to bound the memory.
                if (!table || k >= count || table[k].length == 0 || table[k].length > (1u << 20)) continue;
                const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, table[k].length);
                BYTE* const buffers[1] = {block ? static_cast<BYTE*>(GlobalLock(block)) : nullptr};
                if (audio)
                    AviReadChunks(&m, k, 0, 1, nullptr, buffers);
                else
                    AviReadChunks(&m, k, 1, 0, buffers, nullptr);
                if (block) {
                    GlobalUnlock(block);
                    GlobalFree(block);
                }
            }
        }
        MovieSplitAudio(&m);
        MovieNormaliseKeyFrames(&m);
        MovieCompactIndex(&m, TRUE);
        MovieKeyFrameSpacing(&m);
        MovieAudioSpacing(&m);
        BYTE info[sizeof(BITMAPINFOHEADER) + 1024] = {};
        // The count is read again here, since compacting may have changed it.
        for (WORD f = 0; f < m.videoIndexCount && f < 64; ++f)
            MovieApplyPalChange(&m, f, reinterpret_cast<BITMAPINFO*>(info));
    }
    MovieClose(&m);
    return 0;
}
