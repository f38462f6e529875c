// FFmpeg's libraries as the benchmarks' peers: demuxing an AVI file packet
// by packet, and decoding RLE8 frames with the msrle decoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// Reads every packet of a file with av_read_frame (no decoding); the bytes
// read, or -1 when the file does not open.
int64_t LibavDemuxAll(const std::string& path);

// The msrle decoder set up for 8-bit frames of one size.
class LibavMsrle {
public:
    LibavMsrle(int width, int height);
    ~LibavMsrle();
    LibavMsrle(const LibavMsrle&) = delete;
    LibavMsrle& operator=(const LibavMsrle&) = delete;
    // Decodes one frame; the decoded picture's first row, or null on failure.
    const uint8_t* Decode(const uint8_t* data, size_t size);
    int Stride() const;

private:
    struct State;
    std::unique_ptr<State> s_;
};
