// Bitmap, cursor and icon files decoded into their header, colours, bits and masks.
#include <cstdlib>

#include "resource.h"
#include "resource_reader.h"

namespace {

constexpr DWORD BI_RGB_VALUE = 0, BI_RLE8_VALUE = 1, BI_RLE4_VALUE = 2;
constexpr int32_t MAX_SIDE = 32767;   // a bitmap's sides are 16-bit ints

// Reads a bitmap-information header (40 bytes or more) or a core header (12)
// and its colour table, checking every field before anything is kept. Leaves
// r after the colour table. For an icon image the height counts both masks.
bool ReadHeader(ResourceReader& r, DibImage& out, bool iconImage) noexcept
{
    out.headerSize = r.U32();
    if (!r.Ok()) return false;
    size_t colourSize = 4;
    if (out.headerSize == 12) {
        out.width = r.U16();
        out.height = r.U16();
        out.planes = r.U16();
        out.bitCount = r.U16();
        colourSize = 3;
    } else if (out.headerSize >= 40) {
        out.width = int32_t(r.U32());
        out.height = int32_t(r.U32());
        out.planes = r.U16();
        out.bitCount = r.U16();
        out.compression = r.U32();
        out.sizeImage = r.U32();
        out.xPelsPerMeter = int32_t(r.U32());
        out.yPelsPerMeter = int32_t(r.U32());
        out.clrUsed = r.U32();
        out.clrImportant = r.U32();
        // Later, longer headers keep these fields first; the rest is skipped.
        if (r.Ok() && !r.Skip(out.headerSize - 40)) return false;
    } else {
        return false;
    }
    if (!r.Ok() || out.planes != 1) return false;
    switch (out.bitCount) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return false;
    }
    if (out.compression == BI_RLE8_VALUE ? out.bitCount != 8
        : out.compression == BI_RLE4_VALUE ? out.bitCount != 4
        : out.compression != BI_RGB_VALUE)
        return false;
    if (iconImage && (out.compression != BI_RGB_VALUE || out.height <= 0 || out.height % 2)) return false;
    const int64_t height = std::llabs(int64_t(out.height));
    if (out.width < 1 || out.width > MAX_SIDE || height < 1 || height > (iconImage ? 2 * MAX_SIDE : MAX_SIDE))
        return false;
    // Run-length bits are stored bottom-up only.
    if (out.height < 0 && out.compression != BI_RGB_VALUE) return false;

    // The colour table: clrUsed entries, or all 2^bits when 0; never more.
    DWORD colours = out.clrUsed;
    if (out.bitCount <= 8) {
        const DWORD full = DWORD(1) << out.bitCount;
        if (colours == 0) colours = full;
        if (colours > full) return false;
    } else if (colours > 256) {
        return false;
    }
    if (uint64_t(colours) * colourSize > r.Left()) return false;
    out.colors.resize(colours);
    for (RgbQuad& c : out.colors) {
        c.blue = r.U8();
        c.green = r.U8();
        c.red = r.U8();
        c.reserved = colourSize == 4 ? r.U8() : 0;
    }
    return r.Ok();
}

// The bits of a header already read: stride x |height| bytes for plain bits,
// sizeImage bytes for run-length bits.
bool ReadBits(ResourceReader& r, DibImage& out, int64_t rows) noexcept
{
    uint64_t size;
    if (out.compression == BI_RGB_VALUE) {
        size = uint64_t(out.Stride()) * uint64_t(rows);
        out.sizeImage = DWORD(size);
    } else {
        size = out.sizeImage;
        if (size == 0) return false;
    }
    if (size > r.Left()) return false;
    const std::span<const BYTE> bits = r.Bytes(size_t(size));
    out.bits.assign(bits.begin(), bits.end());
    return r.Ok();
}

bool DecodeIconImage(std::span<const BYTE> bytes, IconImage& out) noexcept
{
    ResourceReader r(bytes);
    DibImage& dib = out.xorMask;
    if (!ReadHeader(r, dib, true)) return false;
    dib.height /= 2;   // the header's height counts the AND mask too
    out.width = WORD(dib.width);
    out.height = WORD(dib.height);
    if (!ReadBits(r, dib, dib.height)) return false;
    const uint64_t andSize = uint64_t(out.AndStride()) * out.height;
    if (andSize > r.Left()) return false;
    const std::span<const BYTE> mask = r.Bytes(size_t(andSize));
    out.andMask.assign(mask.begin(), mask.end());
    return r.Ok();
}

}  // namespace

bool DibDecode(std::span<const BYTE> bytes, DibImage& out) noexcept
{
    out = {};
    if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') {
        // The file header: its size field is often wrong, so only the offset
        // of the bits is used, and checked against the file's end.
        ResourceReader f(bytes);
        f.Skip(10);
        const DWORD offBits = f.U32();
        if (!f.Ok()) return false;
        ResourceReader r(bytes.subspan(14));
        if (!ReadHeader(r, out, false)) {
            out = {};
            return false;
        }
        const uint64_t tableEnd = 14 + uint64_t(r.Pos());
        if (offBits < tableEnd || offBits > bytes.size()) {
            out = {};
            return false;
        }
        ResourceReader bits(bytes.subspan(offBits));
        if (!ReadBits(bits, out, std::llabs(int64_t(out.height)))) {
            out = {};
            return false;
        }
        return true;
    }
    // A packed DIB: the bits follow the colour table.
    ResourceReader r(bytes);
    if (!ReadHeader(r, out, false) || !ReadBits(r, out, std::llabs(int64_t(out.height)))) {
        out = {};
        return false;
    }
    return true;
}

bool IconDecode(std::span<const BYTE> bytes, bool cursor, IconImage& out) noexcept
{
    out = {};
    ResourceReader r(bytes);
    const WORD reserved = r.U16();
    const WORD type = r.U16();
    const WORD count = r.U16();
    if (!r.Ok() || reserved != 0 || type != (cursor ? 2 : 1) || count == 0) return false;
    if (uint64_t(count) * 16 > r.Left()) return false;

    // Every image must be whole; the one nearest 32x32 wins, then the one
    // with the most colours, then the first.
    bool have = false;
    uint64_t bestScore = 0;
    for (WORD i = 0; i < count; ++i) {
        r.Skip(4);   // width, height, colour count, reserved: the image's header says
        const WORD word1 = r.U16();   // planes, or a cursor's hot spot x
        const WORD word2 = r.U16();   // bits per pixel, or the hot spot y
        const DWORD size = r.U32();
        const DWORD offset = r.U32();
        if (!r.Ok() || offset > bytes.size() || size > bytes.size() - offset) {
            out = {};
            return false;
        }
        IconImage image;
        if (!DecodeIconImage(bytes.subspan(offset, size), image)) {
            out = {};
            return false;
        }
        if (cursor) {
            if (word1 >= image.width || word2 >= image.height) {
                out = {};
                return false;
            }
            image.hotspotX = word1;
            image.hotspotY = word2;
        }
        const uint64_t distance = uint64_t(std::abs(int(image.width) - 32)) + uint64_t(std::abs(int(image.height) - 32));
        const uint64_t score = distance * 64 + (32 - image.xorMask.bitCount);
        if (!have || score < bestScore) {
            out = std::move(image);
            bestScore = score;
            have = true;
        }
    }
    return have;
}
