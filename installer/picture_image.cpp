// The installer's picture files as bytes: scrambling and the header check.
#include "installer/picture_image.h"

namespace nxins {

namespace {

// Undoes the scrambling of a picture file and checks that its bytes form a bitmap the installer
// can draw. PictureScramble has to run first, because the signature lies in the scrambled bytes.
// Word and Dword do not check their offsets, so PictureCheck tests the size before it reads a
// field. The layout is filled in only after the last test, and stays empty when the result is
// false.
WORD Word(std::span<const BYTE> b, size_t at) noexcept
{
    return WORD(b[at] | b[at + 1] << 8);
}

DWORD Dword(std::span<const BYTE> b, size_t at) noexcept
{
    return DWORD(Word(b, at)) | DWORD(Word(b, at + 2)) << 16;
}

constexpr size_t FILE_HEADER = 14, INFO_HEADER = 40;
constexpr int32_t SIDE_MAX = 0x7FFF;  // the slots keep sizes in signed 16 bits

}  // namespace

void PictureScramble(std::span<BYTE> file, WORD key1, WORD key2) noexcept
{
    if (file.size() < 4) return;
    file[0] ^= LOBYTE(key1);
    file[1] ^= HIBYTE(key1);
    file[2] ^= LOBYTE(key2);
    file[3] ^= HIBYTE(key2);
}

bool PictureCheck(std::span<const BYTE> file, PictureLayout& layout) noexcept
{
    layout = {};
    if (file.size() < FILE_HEADER + INFO_HEADER) return false;
    if (file[0] != 'B' || file[1] != 'M') return false;
    // The file size field is unreliable (scrambled in half), so it is not read.
    const DWORD offBits = Dword(file, 10);
    const size_t info = FILE_HEADER;
    if (Dword(file, info) != INFO_HEADER) return false;
    const int32_t width = int32_t(Dword(file, info + 4));
    const int32_t height = int32_t(Dword(file, info + 8));
    const WORD planes = Word(file, info + 12), bits = Word(file, info + 14);
    const DWORD compression = Dword(file, info + 16), clrUsed = Dword(file, info + 32);
    if (planes != 1 || (bits != 1 && bits != 4 && bits != 8) || compression != 0) return false;
    // Worked out in 64 bits, since the lowest 32-bit height has no positive counterpart in 32
    // bits.
    const int64_t rows = height < 0 ? -int64_t(height) : height;
    if (width < 1 || width > SIDE_MAX || rows < 1 || rows > SIDE_MAX) return false;
    const DWORD most = DWORD(1) << bits;
    const DWORD colours = clrUsed ? clrUsed : most;
    if (colours > most) return false;
    // Rows are padded to 4 bytes: 10 pixels of 4 bits are 40 bits, (40 + 31) / 32 * 4 = 8 bytes.
    const uint64_t stride = (uint64_t(width) * bits + 31) / 32 * 4;
    const uint64_t coloursAt = FILE_HEADER + INFO_HEADER;
    const uint64_t tableEnd = coloursAt + uint64_t(colours) * 4;
    // Also keeps the subtraction in the next test from going below zero.
    if (offBits < tableEnd || offBits > file.size()) return false;
    if (stride * uint64_t(rows) > file.size() - offBits) return false;
    layout.width = width;
    layout.height = height;
    layout.bits = bits;
    layout.colours = WORD(colours);
    layout.infoAt = info;
    layout.coloursAt = size_t(coloursAt);
    layout.bitsAt = offBits;
    layout.stride = size_t(stride);
    return true;
}

}  // namespace nxins
