// Fuzz target: picture file bytes through the unscrambling and the header
// check; every part a passing file names is read to its last byte.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "installer/picture_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<BYTE> file(data, data + size);
    nxins::PictureScramble(file, nxins::PICTURE_KEY1_DEFAULT, nxins::PICTURE_KEY2_DEFAULT);
    nxins::PictureLayout layout;
    if (!nxins::PictureCheck(file, layout)) return 0;
    unsigned sum = 0;
    for (size_t i = 0; i < size_t(layout.colours) * 4; ++i) sum += file[layout.coloursAt + i];
    const size_t rows = size_t(layout.height < 0 ? -layout.height : layout.height);
    for (size_t i = 0; i < rows * layout.stride; ++i) sum += file[layout.bitsAt + i];
    return sum == 0xFFFFFFFFu ? 1 : 0;
}
