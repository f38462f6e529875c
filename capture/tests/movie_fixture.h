// The movie tests' fixture: a desktop with FILMGRAB's strings, small movie
// records built to a description and written through the writer, the
// frames and sound they carry, a RIFF walker that reads a file's layout on
// its own, and FFmpeg run on the files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "capture.h"
#include "desktop_fixture.h"

using filmgrab::MovieRecord;

// Movie shapes are written with designated initializers, which this compiler still
// takes for missing ones when a member is of class type.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

// What a test movie holds.
struct MovieShape {
    WORD bits = 24;  // 8 (with a colour table), 16 (5-5-5) or 24
    LONG width = 8, height = 6;
    WORD frames = 3;
    DWORD flags = 0x10;  // AVIF_HASINDEX, with AVIF_ISINTERLEAVED and MOVIE_UNPADDED
    DWORD usPerFrame = 66667;
    bool audio = false;
    WORD audioBits = 8, channels = 1;
    DWORD sampleRate = 11025;
    DWORD initialFrames = 0;       // the audio lead: frames at the start without video
    std::vector<WORD> palChanges;  // 8 bits: the slots whose frame brings a palette change
    FOURCC handler = 0;
    DWORD compression = 0;  // BI_RGB, or BI_RLE8 for frames given by the test
};

// One chunk of a RIFF file as the walker found it.
struct RiffChunk {
    FOURCC id, type;  // type: the form or list type of RIFF and LIST, else 0
    DWORD pos, size;  // where its header lies, and its size field
    int depth;
};

class MovieTest : public DesktopTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A record with the description's headers, formats, colours and empty index
    // tables of frames + initial frames slots; released in TearDown.
    MovieRecord* NewMovie(const MovieShape& shape);
    // The frame of slot k (rows bottom-up, padded to 4 bytes) and the sound of slot k.
    static std::vector<BYTE> Frame(const MovieShape& shape, DWORD k);
    static std::vector<BYTE> Sound(const MovieShape& shape, DWORD k);
    static DWORD SoundBytes(const MovieShape& shape);
    // The colour table of an 8-bit movie, and the colours its palette change at a slot sets.
    static std::vector<RGBQUAD> Colors(const MovieShape& shape);
    static std::vector<BYTE> PalChangeRecord(WORD slot);

    // Creates the file and writes the movie: headers, every slot as one
    // group (frames given, or the description's own), the index and the patch.
    // Returns the first result that is not 1.
    int16_t WriteMovie(const char* dosPath, const MovieShape& shape, bool cache = false,
                       const std::vector<std::vector<BYTE>>* frames = nullptr);

    std::filesystem::path Host(const char* dosName) const;  // "C:\\X.AVI" -> the host file
    std::vector<BYTE> FileBytes(const char* dosName) const;
    static std::vector<RiffChunk> WalkRiff(const std::vector<BYTE>& file);
    static DWORD U32(const std::vector<BYTE>& b, size_t at);

public:
    // FFmpeg: whether it is installed, a command's output, and a file decoded
    // to raw bytes (the shell's tests use these too).
    static bool HaveFfmpeg();
    static std::string Output(const std::string& command);
    static std::vector<BYTE> Decode(const std::filesystem::path& file, const std::string& outputArgs);
    // Frame n of the file decoded by FFmpeg as top-down B, G, R rows.
    static std::vector<BYTE> DecodeFrame(const std::filesystem::path& file, int n);

protected:

    // A global block of n bytes (freed in TearDown) and its locked pointer.
    BYTE* Buffer(DWORD n);

    HINSTANCE instance_{};
    std::vector<MovieRecord*> movies_;
    std::vector<HGLOBAL> buffers_;
};
