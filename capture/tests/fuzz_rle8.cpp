// Fuzz target: FILMGRAB's RLE8 decoder on arbitrary data. The first four
// bytes give the frame's width and height (up to 1024 each); the frame is
// allocated to its exact size, so any write outside it is caught.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "capture.h"

using namespace filmgrab;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4) return 0;
    const LONG width = LONG((data[0] | data[1] << 8) % 1025), height = LONG((data[2] | data[3] << 8) % 1025);
    const BITMAPINFOHEADER h{40, width, height, 1, 8, BI_RLE8, DWORD(size - 4), 0, 0, 256, 0};
    std::vector<BYTE> frame(size_t((width + 3) / 4 * 4) * size_t(height));
    // The data is copied to a block of its own length, so reading past it is caught too.
    std::vector<BYTE> input(data + 4, data + size);
    RleDecode(&h, input.data(), DWORD(input.size()), frame.data());
    return 0;
}
