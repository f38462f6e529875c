// BMP: the probe with its header check, the reader of uncompressed 1, 4, 8
// and 24-bit bitmaps with info and core headers, and the writer.
#include "editor/display/display.h"
#include "format_io.h"

namespace fotrel {

namespace {

constexpr DWORD FILE_HEADER_BYTES = 14;
constexpr DWORD INFO_HEADER_BYTES = 40, CORE_HEADER_BYTES = 12;
constexpr DWORD PROBE_BYTES = 58;
constexpr DWORD READ_WINDOW = 262144;
constexpr WORD BMP_MAGIC = 0x4D42;  // "BM"

// The header sizes of the info header's family: 40 and its later forms,
// which add fields behind the same first 40 bytes (the colour table then
// follows the longer header).
bool InfoHeaderSize(DWORD size) noexcept
{
    return size == 40 || size == 52 || size == 56 || size == 64 || size == 108 || size == 124;
}

// File row bytes: the packed pixels rounded up to a multiple of 4.
DWORD BmpRowBytes(DWORD bits, DWORD width) noexcept
{
    return DWORD((uint64_t(bits) * width + 7) / 8 + 3) / 4 * 4;
}

// Pixels per metre to pixels per inch, rounded; a value the resolution
// word cannot hold counts as none, so that the display's applies.
WORD DpiFromMetre(DWORD perMetre) noexcept
{
    const uint64_t dpi = (uint64_t(perMetre) * 254 + 5000) / 10000;
    return dpi > 32767 ? WORD(0) : WORD(dpi);
}

// The header's fields after the file header, whichever form it takes.
struct DibFields {
    DWORD headerSize;
    int64_t width, height;
    WORD planes, bits;
    DWORD compression, xPerMetre, colorsUsed;
};

int16_t ParseDib(const BYTE* b, DWORD got, DibFields& f) noexcept
{
    f.headerSize = Le32(b + 14);
    if (f.headerSize == CORE_HEADER_BYTES) {
        if (got < FILE_HEADER_BYTES + CORE_HEADER_BYTES) return ERR_READ;
        f.width = Le16(b + 18);
        f.height = Le16(b + 20);
        f.planes = Le16(b + 22);
        f.bits = Le16(b + 24);
        f.compression = f.xPerMetre = f.colorsUsed = 0;
        return 0;
    }
    if (!InfoHeaderSize(f.headerSize)) return ERR_FORMAT_UNSUPPORTED;
    if (got < FILE_HEADER_BYTES + INFO_HEADER_BYTES) return ERR_READ;
    f.width = int32_t(Le32(b + 18));
    f.height = int32_t(Le32(b + 22));
    f.planes = Le16(b + 26);
    f.bits = Le16(b + 28);
    f.compression = Le32(b + 30);
    f.xPerMetre = Le32(b + 38);
    f.colorsUsed = Le32(b + 46);
    return 0;
}

// Reads the rows from the last buffer row up.
int16_t BmpReadRows(HFILE file, const BmpHeader& h, DWORD length) noexcept
{
    const WORD width = h.info.width, height = h.info.height;
    const DWORD fileRowBytes = BmpRowBytes(h.fileBits, width);
    FileWindow in(file, length, std::max(READ_WINDOW, fileRowBytes));
    if (!in.Ok()) return ERR_NO_MEMORY;
    if (!in.Seek(DWORD(h.dataOffsetLow) | DWORD(h.dataOffsetHigh) << 16)) return ERR_READ;
    RowScope rows(h.buffer, int16_t(height - 1), ROW_WRITE);
    if (rows.Result() != 1) return rows.Result() < 0 ? rows.Result() : int16_t(ERR_NO_MEMORY);
    ReaderProgress progress(height);
    const DWORD bufferRowBytes = h.fileBits == 24 ? 3 * DWORD(width) : width;
    for (WORD r = 0; r < height; ++r) {
        const std::span<BYTE> row = rows.Prev();
        if (row.size() < bufferRowBytes) return ERR_READ;
        const BYTE* src = in.Take(fileRowBytes);
        if (!src) return ERR_READ;
        BYTE* dst = row.data();
        switch (h.fileBits) {
        case 1:
            for (WORD x = 0; x < width; ++x) dst[x] = BYTE(src[x >> 3] >> (7 - (x & 7)) & 1);
            break;
        case 4:
            for (WORD x = 0; x < width; ++x) dst[x] = BYTE(x & 1 ? src[x >> 1] & 15 : src[x >> 1] >> 4);
            break;
        case 8:
            std::memcpy(dst, src, width);
            break;
        default:
            FormatSwapRgb(dst, src, width);
            break;
        }
        if (!progress.Step()) return ERR_CANCELLED;
    }
    return rows.End() < 0 ? ERR_READ : 0;
}

// The palette: black and white for 1-bit files whatever their table says;
// the file's table for 4 and 8 bits, filled up with black to 16 or 256
// entries so that every pixel value has a colour.
int16_t BmpReadColorTable(HFILE file, BmpHeader& h) noexcept
{
    if (h.fileBits == 1) {
        h.palette = PaletteBlackWhite();
        return h.palette ? 0 : ERR_CANNOT_CREATE_PALETTE;
    }
    const DWORD bytes = DWORD(h.colours) * h.entryBytes;
    FormatBlock table(bytes);
    if (!table.Get()) return ERR_NO_MEMORY;
    if (!FileReadAt(file, h.tableOffset, table.Get(), bytes)) return ERR_READ;
    h.palette = FormatPaletteFromBytes(table.Get(), h.colours, h.entryBytes, true, WORD(1u << h.fileBits));
    return h.palette ? 0 : ERR_CANNOT_CREATE_PALETTE;
}

int16_t BmpReadSteps(HFILE file, BmpHeader& h) noexcept
{
    if (h.info.compression == BMP_COMPRESSION_RLE) return ERR_BMP_COMPRESSED;
    if (h.info.width > 32000) return ERR_WIDTH_TOO_LARGE;
    if (h.info.height > 32000) return ERR_HEIGHT_TOO_LARGE;
    const LONG length = FileLength(file);
    if (length < 0) return ERR_READ;
    if (h.fileBits != 24) {
        const int16_t r = BmpReadColorTable(file, h);
        if (r < 0) return r;
    }
    if (const int16_t failure = FormatCreateBuffer(h, h.info.bitsPerPixel); failure < 0) return failure;
    return BmpReadRows(file, h, DWORD(length));
}

}  // namespace

int16_t BmpProbe(HFILE file, BmpHeader* header) noexcept
{
    if (!header) return ERR_INVALID_PARAMETER;
    BmpHeader& h = *header;
    const WORD fileName = h.info.fileName;
    h = BmpHeader{};
    h.info.fileName = fileName;
    const LONG length = FileLength(file);
    if (length < 0) return ERR_READ;
    // A core-header file can be smaller than the 58 bytes an info header needs.
    BYTE b[PROBE_BYTES] = {};
    const DWORD got = std::min<DWORD>(PROBE_BYTES, DWORD(length));
    if (got < FILE_HEADER_BYTES + 4 || !FileReadAt(file, 0, b, got)) return ERR_READ;
    if (Le16(b) != BMP_MAGIC) return ERR_NOT_THIS_FORMAT;

    DibFields f{};
    int16_t r = ParseDib(b, got, f);
    if (r < 0) return r;
    FormatInfo& info = h.info;
    switch (f.bits) {
    case 1: info.imageType = IMAGE_INDEXED, info.subtype = IMAGE_BLACK_WHITE; break;
    case 4: info.imageType = IMAGE_INDEXED, info.subtype = IMAGE_INDEXED16; break;
    case 8: info.imageType = IMAGE_INDEXED, info.subtype = IMAGE_INDEXED; break;
    case 24: info.imageType = info.subtype = IMAGE_RGB; break;
    default: return ERR_FORMAT_UNSUPPORTED;
    }
    // The whole header is checked before anything is made for the file:
    // one plane, a size that the 16-bit words hold (bottom-up rows only), a
    // colour count within what the depth can name, and pixel data inside
    // the file.
    if (f.planes != 1) return ERR_FORMAT_UNSUPPORTED;
    if (f.width < 1 || f.width > 65535 || f.height < 1 || f.height > 65535) return ERR_FORMAT_UNSUPPORTED;
    const DWORD maxColours = f.bits <= 8 ? DWORD(1) << f.bits : 0;
    if (f.colorsUsed > maxColours && f.bits <= 8) return ERR_FORMAT_UNSUPPORTED;
    // Other compressions (bit fields and the like) do not go with 1 to 24
    // bits: such a file is not one this reader knows.
    if (f.compression > 2) return ERR_FORMAT_UNSUPPORTED;
    const bool runLength = f.compression != 0;
    const DWORD dataOffset = Le32(b + 10);
    const uint64_t dataEnd = uint64_t(dataOffset) + uint64_t(BmpRowBytes(f.bits, DWORD(f.width))) * uint64_t(f.height);
    if (!runLength && dataEnd > uint64_t(length)) return ERR_FORMAT_UNSUPPORTED;

    info.bitsPerPixel = f.bits == 24 ? 24 : 8;
    info.compression = runLength ? BMP_COMPRESSION_RLE : BMP_COMPRESSION_NONE;
    info.planes = 1;
    info.width = WORD(f.width);
    info.height = WORD(f.height);
    info.rowAlignment = 4;
    info.formatId = FORMAT_BMP;
    // The file header's size field is what the file says it is.
    SetFileSize(info, Le32(b + 2));
    info.xResolution = info.yResolution = DpiFromMetre(f.xPerMetre);
    h.fileBits = f.bits;
    h.entryBytes = f.headerSize == CORE_HEADER_BYTES ? 3 : 4;
    h.colours = f.bits == 4 || f.bits == 8 ? WORD(f.colorsUsed ? f.colorsUsed : maxColours) : 0;
    h.tableOffset = h.colours ? WORD(FILE_HEADER_BYTES + f.headerSize) : 0;
    if (uint64_t(h.tableOffset) + uint64_t(h.colours) * h.entryBytes > uint64_t(length)) return ERR_FORMAT_UNSUPPORTED;
    h.dataOffsetLow = WORD(dataOffset);
    h.dataOffsetHigh = WORD(dataOffset >> 16);
    info.readable = info.compression == BMP_COMPRESSION_RLE ? 0 : 1;
    return 0;
}

int16_t BmpRead(HFILE file, ReadResult* result) noexcept
{
    if (!result) return ERR_INVALID_PARAMETER;
    FormatBlock record(sizeof(BmpHeader), GHND);
    if (!record.Get()) return ERR_NO_MEMORY;
    BmpHeader& h = *reinterpret_cast<BmpHeader*>(record.Get());
    int16_t r = BmpProbe(file, &h);
    if (r >= 0) r = BmpReadSteps(file, h);
    return FormatFinishRead(h, r, result, 0);
}

// ---------------------------------------------------------------------------
// Writing

namespace {

// One buffer row into its file row: 1-bit rows take bit 0 of each index,
// 4-bit rows two indices a byte, RGB rows swapped; the padding is 0.
void BmpPackRow(WORD bits, const BYTE* row, WORD width, BYTE* out, DWORD outBytes) noexcept
{
    std::memset(out, 0, outBytes);
    switch (bits) {
    case 1:
        for (WORD x = 0; x < width; ++x)
            if (row[x] & 1) out[x >> 3] |= BYTE(0x80 >> (x & 7));
        return;
    case 4:
        for (WORD x = 0; x < width; ++x) out[x >> 1] |= BYTE(x & 1 ? row[x] & 15 : (row[x] & 15) << 4);
        return;
    case 8:
        std::memcpy(out, row, width);
        return;
    default:
        FormatSwapRgb(out, row, width);
        return;
    }
}

}  // namespace

int16_t BmpWrite(HFILE file, int16_t document, SaveRequest* request) noexcept
{
    WriterDoc doc{};
    const int16_t begun = WriterBegin(file, document, request, doc);
    if (begun < 0) return begun;
    WORD bits = 8, colours = 256;
    switch (doc.type) {
    case IMAGE_RGB: bits = 24, colours = 0; break;
    case IMAGE_GRAY:
    case IMAGE_INDEXED: break;
    case IMAGE_BLACK_WHITE: bits = 1, colours = 2; break;
    case IMAGE_INDEXED16:
    case IMAGE_SCREEN16: bits = 4, colours = 16; break;
    default: return ERR_BMP_COMPRESSED;  // no 8-colour bitmaps
    }
    const WORD width = doc.header.width, height = doc.header.height;
    const DWORD rowBytes = BmpRowBytes(bits, width);
    const DWORD imageSize = rowBytes * height;
    const DWORD tableBytes = 4 * DWORD(colours);
    const DWORD perMetre = DWORD((uint64_t(std::max<int16_t>(doc.xDpi, 0)) * 10000 + 127) / 254);

    BYTE head[FILE_HEADER_BYTES + INFO_HEADER_BYTES] = {};
    head[0] = 'B', head[1] = 'M';
    PutLe32(head + 2, FILE_HEADER_BYTES + INFO_HEADER_BYTES + tableBytes + imageSize);
    PutLe32(head + 10, FILE_HEADER_BYTES + INFO_HEADER_BYTES + tableBytes);
    PutLe32(head + 14, INFO_HEADER_BYTES);
    PutLe32(head + 18, width);
    PutLe32(head + 22, height);
    PutLe16(head + 26, 1);
    PutLe16(head + 28, bits);
    PutLe32(head + 34, imageSize);
    PutLe32(head + 38, perMetre);
    PutLe32(head + 42, perMetre);

    FileSink out(file, std::max<DWORD>(READ_WINDOW, rowBytes));
    if (!out.Ok()) return ERR_NO_MEMORY;
    if (!out.Put(head, sizeof head)) return ERR_WRITE;
    if (colours) {
        // A document without a palette (gray) gets the gray ramp.
        BYTE rgb[256][3];
        FormatPaletteColours(doc.type == IMAGE_GRAY ? HPALETTE{} : doc.palette, colours, rgb);
        for (WORD i = 0; i < colours; ++i) {
            const BYTE quad[4] = {rgb[i][2], rgb[i][1], rgb[i][0], 0};
            if (!out.Put(quad, 4)) return ERR_WRITE;
        }
    }
    WriterRows rows(doc.image, height, true);
    if (rows.Result() != 1) return rows.Result() < 0 ? rows.Result() : int16_t(ERR_NO_MEMORY);
    WriterProgress meter(IDS_SAVING_FILE, height);
    const DWORD bufferRowBytes = bits == 24 ? 3 * DWORD(width) : width;
    for (WORD r = 0; r < height; ++r) {
        const std::span<BYTE> row = rows.Next();
        if (row.size() < bufferRowBytes) return WriterRows::Error();
        BYTE* dst = out.Reserve(rowBytes);
        if (!dst) return ERR_WRITE;
        BmpPackRow(bits, row.data(), width, dst, rowBytes);
        if (!meter.Step()) return ERR_CANCELLED;
    }
    return out.Flush() ? 0 : ERR_WRITE;
}

}  // namespace fotrel
