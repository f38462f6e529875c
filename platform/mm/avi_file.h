// The player's own AVI reader: the first video stream's format, its frame
// rate and a table of its frames, read from a file it does not trust.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "gdi/gdi.h"
#include "kernel/wintypes.h"

// Limits the reader refuses beyond.
constexpr DWORD AVI_MAX_FRAMES = 1u << 20;
constexpr LONG AVI_MAX_SIDE = 4096;
constexpr DWORD AVI_MAX_CHUNK = 32u * 1024 * 1024;

enum class AviError { None, NotAvi, NoVideo, BadFormat, NoFrames };

struct AviFrame {
    uint64_t offset;   // of the chunk's data in the file
    DWORD length;      // 0: a dropped frame, the one before stays on the screen
    bool key;
};

struct AviMovie {
    std::vector<BYTE> format;   // BITMAPINFOHEADER, then the colour table of an 8-bit format
    DWORD usPerFrame = 0;
    DWORD handler = 0;          // the stream header's handler code
    bool hasAudio = false;
    std::vector<AviFrame> frames;
    const BITMAPINFOHEADER& Header() const noexcept { return *reinterpret_cast<const BITMAPINFOHEADER*>(format.data()); }
};

// Reads size bytes at offset into out; false when they are not all there.
using AviReadProc = std::function<bool(uint64_t offset, void* out, size_t size)>;

// Reads a file of fileSize bytes. Every size and offset is checked against
// its parent chunk and the file's end before it is used.
AviError AviParse(const AviReadProc& read, uint64_t fileSize, AviMovie& movie) noexcept;
