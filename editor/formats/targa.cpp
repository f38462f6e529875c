// TARGA: the probe, the reader of uncompressed colour-mapped, true-colour
// and gray files, and the writer.
#include "format_io.h"

namespace fotrel {

namespace {

constexpr DWORD TARGA_HEADER_BYTES = 18;
constexpr WORD TARGA_COMPRESSION = 1;
constexpr DWORD READ_WINDOW = 262144;  // rows are read many at a time through a window of this size

enum TargaImageType : BYTE { TGA_MAPPED = 1, TGA_TRUE_COLOUR = 2, TGA_GRAY = 3 };
constexpr BYTE TGA_TOP_DOWN = 0x20;  // bit 5 of the image descriptor

// The 18-byte header, in the file's order.
struct TargaFileHeader {
    BYTE idLength, mapType, imageType;
    WORD mapFirst, mapLength;
    BYTE mapEntryBits;
    WORD xOrigin, yOrigin, width, height;
    BYTE depth, descriptor;
};

TargaFileHeader ParseHeader(const BYTE* b) noexcept
{
    return TargaFileHeader{b[0],       b[1],       b[2],       Le16(b + 3), Le16(b + 5), b[7], Le16(b + 8),
                           Le16(b + 10), Le16(b + 12), Le16(b + 14), b[16], b[17]};
}

// 5-5-5 colours: each channel's five bits shifted up by three; bit 15 is not looked at.
inline void From555(WORD v, BYTE* rgb) noexcept
{
    rgb[0] = BYTE((v >> 10 & 31) << 3);
    rgb[1] = BYTE((v >> 5 & 31) << 3);
    rgb[2] = BYTE((v & 31) << 3);
}

// The palette of the colour map: 2-byte entries are 5-5-5 colours, 3-byte
// entries blue, green, red.
int16_t TargaReadColorMap(HFILE file, TargaHeader& h) noexcept
{
    const WORD n = h.mapLength;
    const DWORD bytes = DWORD(n) * h.mapEntryBytes;
    FormatBlock raw(bytes);
    FormatBlock rgb(DWORD(n) * 3);
    if (!raw.Get() || !rgb.Get()) return ERR_NO_MEMORY;
    if (!FileReadAt(file, h.mapOffset, raw.Get(), bytes)) return ERR_READ;
    for (WORD i = 0; i < n; ++i) {
        BYTE* out = rgb.Get() + 3 * i;
        if (h.mapEntryBytes == 2) {
            From555(Le16(raw.Get() + 2 * i), out);
        } else {
            const BYTE* in = raw.Get() + 3 * i;
            out[0] = in[2], out[1] = in[1], out[2] = in[0];
        }
    }
    h.palette = FormatPaletteFromBytes(rgb.Get(), n, 3, false, 0);
    return h.palette ? 0 : ERR_CANNOT_CREATE_PALETTE;
}

// Turns one file row into its buffer row.
void TargaConvertRow(const TargaHeader& h, WORD depth, const BYTE* in, BYTE* out) noexcept
{
    const WORD width = h.info.width;
    switch (depth) {
    case 8:
        std::memcpy(out, in, width);
        // A 16-entry map cannot name more than 16 colours: higher indices
        // keep their low four bits, so no pixel points past the palette.
        if (h.info.imageType == IMAGE_INDEXED && h.mapLength == 16)
            for (WORD x = 0; x < width; ++x) out[x] &= 15;
        return;
    case 16:
        for (WORD x = 0; x < width; ++x) From555(Le16(in + 2 * x), out + 3 * x);
        return;
    case 24:
        FormatSwapRgb(out, in, width);
        return;
    case 32:
        for (WORD x = 0; x < width; ++x) {
            out[3 * x] = in[4 * x + 2];
            out[3 * x + 1] = in[4 * x + 1];
            out[3 * x + 2] = in[4 * x];
        }
        return;
    }
}

// Reads the rows into the buffer: top-down with descriptor bit 5 set, else
// from the last row up.
int16_t TargaReadRows(HFILE file, const TargaHeader& h, DWORD length) noexcept
{
    const WORD depth = h.sourceDepth ? h.sourceDepth : h.info.bitsPerPixel;
    const DWORD fileRowBytes = DWORD(h.info.width) * (depth / 8);
    FileWindow in(file, length, std::max(READ_WINDOW, fileRowBytes));
    if (!in.Ok()) return ERR_NO_MEMORY;
    if (!in.Seek(h.dataOffset)) return ERR_READ;
    const bool topDown = (h.descriptor & TGA_TOP_DOWN) != 0;
    RowScope rows(h.buffer, topDown ? 0 : int16_t(h.info.height - 1), ROW_WRITE);
    if (rows.Result() != 1) return rows.Result() < 0 ? rows.Result() : int16_t(ERR_NO_MEMORY);
    ReaderProgress progress(h.info.height);
    for (WORD r = 0; r < h.info.height; ++r) {
        const std::span<BYTE> row = topDown ? rows.Next() : rows.Prev();
        if (row.size() < DWORD(h.info.width) * (h.info.bitsPerPixel / 8)) return ERR_READ;
        const BYTE* src = in.Take(fileRowBytes);
        if (!src) return ERR_READ;
        TargaConvertRow(h, depth, src, row.data());
        if (!progress.Step()) return ERR_CANCELLED;
    }
    return rows.End() < 0 ? ERR_READ : 0;
}

int16_t TargaReadSteps(HFILE file, TargaHeader& h) noexcept
{
    if (h.info.bitsPerPixel != 8 && h.info.bitsPerPixel != 24) return ERR_NOT_THIS_FORMAT;
    if (h.info.width > 32000) return ERR_WIDTH_TOO_LARGE;
    if (h.info.height > 32000) return ERR_HEIGHT_TOO_LARGE;
    const LONG length = FileLength(file);
    if (length < 0) return ERR_READ;
    // The rows must lie in the file before anything is made for them.
    const WORD depth = h.sourceDepth ? h.sourceDepth : h.info.bitsPerPixel;
    const uint64_t need = uint64_t(h.dataOffset) + uint64_t(h.info.width) * (depth / 8) * h.info.height;
    if (need > uint64_t(length)) return ERR_READ;
    if (h.info.imageType == IMAGE_INDEXED) {
        if (h.mapEntryBytes != 2 && h.mapEntryBytes != 3) return ERR_FORMAT_UNSUPPORTED;
        const int16_t r = TargaReadColorMap(file, h);
        if (r < 0) return r;
    }
    if (const int16_t failure = FormatCreateBuffer(h, h.info.bitsPerPixel); failure < 0) return failure;
    return TargaReadRows(file, h, DWORD(length));
}

}  // namespace

int16_t TargaProbe(HFILE file, TargaHeader* header) noexcept
{
    if (!header) return ERR_INVALID_PARAMETER;
    TargaHeader& h = *header;
    const WORD fileName = h.info.fileName;
    h = TargaHeader{};
    h.info.fileName = fileName;
    BYTE raw[TARGA_HEADER_BYTES];
    if (!FileReadAt(file, 0, raw, sizeof raw)) return ERR_READ;
    const TargaFileHeader f = ParseHeader(raw);
    FormatInfo& info = h.info;
    switch (f.imageType) {
    case TGA_MAPPED:
        if (f.mapLength != 256 && f.mapLength != 16) return ERR_NOT_THIS_FORMAT;
        info.imageType = IMAGE_INDEXED;
        info.subtype = f.mapLength == 256 ? IMAGE_INDEXED : IMAGE_INDEXED16;
        break;
    case TGA_TRUE_COLOUR:
        info.imageType = info.subtype = IMAGE_RGB;
        break;
    case TGA_GRAY:
        info.imageType = info.subtype = IMAGE_GRAY;
        break;
    default:
        return ERR_NOT_THIS_FORMAT;
    }
    if (f.depth != 8 && f.depth != 16 && f.depth != 24 && f.depth != 32) return ERR_NOT_THIS_FORMAT;
    if (f.width == 0 || f.height == 0) return ERR_NOT_THIS_FORMAT;
    // Colour-mapped and gray pixels are single bytes, true-colour pixels
    // have three channels: other pairings would make a buffer of the wrong
    // depth for the image type.
    if ((f.imageType == TGA_TRUE_COLOUR) == (f.depth == 8)) return ERR_FORMAT_UNSUPPORTED;
    info.compression = TARGA_COMPRESSION;
    info.planes = 1;
    info.rowAlignment = 4;
    info.formatId = FORMAT_TARGA;
    info.width = f.width;
    info.height = f.height;
    info.xResolution = info.yResolution = 0;  // the display's resolution applies
    const LONG length = FileLength(file);
    if (length < 0) return ERR_READ;
    SetFileSize(info, DWORD(length));
    if (f.depth == 16 || f.depth == 32) {
        info.bitsPerPixel = 24;
        h.sourceDepth = f.depth;
    } else {
        info.bitsPerPixel = f.depth;
    }
    h.mapOffset = WORD(TARGA_HEADER_BYTES + f.idLength);
    h.mapLength = f.mapLength;
    h.mapEntryBytes = WORD((f.mapEntryBits + 7) / 8);
    h.descriptor = f.descriptor;
    // A colour map stands between the ID field and the pixels whenever the
    // header says there is one, in gray and true-colour files too.
    const DWORD mapBytes = f.mapType == 1 ? DWORD(h.mapEntryBytes) * f.mapLength : 0;
    const DWORD dataOffset = h.mapOffset + (f.imageType == TGA_MAPPED ? DWORD(h.mapEntryBytes) * f.mapLength : mapBytes);
    if (dataOffset > 0xFFFF) return ERR_READ;
    h.dataOffset = WORD(dataOffset);
    info.readable = 1;
    return 0;
}

int16_t TargaRead(HFILE file, ReadResult* result) noexcept
{
    if (!result) return ERR_INVALID_PARAMETER;
    FormatBlock record(sizeof(TargaHeader), GHND);
    if (!record.Get()) return ERR_NO_MEMORY;
    TargaHeader& h = *reinterpret_cast<TargaHeader*>(record.Get());
    int16_t r = TargaProbe(file, &h);
    if (r >= 0) r = TargaReadSteps(file, h);
    return FormatFinishRead(h, r, result, 0);
}

// ---------------------------------------------------------------------------
// Writing

namespace {

// Rows go out bottom-up, many to a write.
int16_t TargaWriteRows(FileSink& out, const WriterDoc& doc) noexcept
{
    const WORD width = doc.header.width, height = doc.header.height;
    const DWORD rowBytes = doc.type == IMAGE_RGB ? 3 * DWORD(width) : width;
    WriterRows rows(doc.image, height, true);
    if (rows.Result() != 1) return rows.Result() < 0 ? rows.Result() : int16_t(ERR_NO_MEMORY);
    WriterProgress meter(IDS_SAVING_FILE, height);
    for (WORD r = 0; r < height; ++r) {
        const std::span<BYTE> row = rows.Next();
        if (row.size() < rowBytes) return WriterRows::Error();
        BYTE* dst = out.Reserve(rowBytes);
        if (!dst) return ERR_WRITE;
        if (doc.type == IMAGE_RGB)
            FormatSwapRgb(dst, row.data(), width);
        else
            std::memcpy(dst, row.data(), rowBytes);
        if (!meter.Step()) return ERR_CANCELLED;
    }
    return out.Flush() ? 0 : ERR_WRITE;
}

// 256 entries of blue, green, red.
bool TargaWriteColorMap(FileSink& out, HPALETTE palette) noexcept
{
    BYTE rgb[256][3];
    FormatPaletteColours(palette, 256, rgb);
    for (const auto& e : rgb) {
        const BYTE bgr[3] = {e[2], e[1], e[0]};
        if (!out.Put(bgr, 3)) return false;
    }
    return true;
}

}  // namespace

int16_t TargaWrite(HFILE file, int16_t document, SaveRequest* request) noexcept
{
    WriterDoc doc{};
    const int16_t begun = WriterBegin(file, document, request, doc);
    if (begun < 0) return begun;
    BYTE imageType = 0, depth = 8;
    bool mapped = false;
    switch (doc.type) {
    case IMAGE_RGB: imageType = TGA_TRUE_COLOUR, depth = 24; break;
    case IMAGE_GRAY: imageType = TGA_GRAY; break;
    case IMAGE_INDEXED: imageType = TGA_MAPPED, mapped = true; break;
    default: return ERR_TARGA_TYPE;
    }
    BYTE header[TARGA_HEADER_BYTES] = {};
    header[1] = mapped ? 1 : 0;
    header[2] = imageType;
    PutLe16(header + 5, mapped ? 256 : 0);
    header[7] = mapped ? 24 : 0;
    PutLe16(header + 12, doc.header.width);
    PutLe16(header + 14, doc.header.height);
    header[16] = depth;
    const DWORD rowBytes = depth == 24 ? 3 * DWORD(doc.header.width) : doc.header.width;
    FileSink out(file, std::max<DWORD>(READ_WINDOW, rowBytes));
    if (!out.Ok()) return ERR_NO_MEMORY;
    if (!out.Put(header, sizeof header)) return ERR_WRITE;
    if (mapped && !TargaWriteColorMap(out, doc.palette)) return ERR_WRITE;
    return TargaWriteRows(out, doc);
}

}  // namespace fotrel
