// GIF87a: the header walk shared by the probe and the reader, the reader on
// the shared LZW decoder core, and the writer with GIF's LZW encoder.
#include "editor/processing/colour/colour.h"
#include "format_io.h"
#include "lzw.h"

namespace fotrel {

namespace {

constexpr DWORD SCREEN_BYTES = 13;  // signature, logical screen, packed, background, aspect
constexpr DWORD DESCRIPTOR_BYTES = 10;
constexpr BYTE GIF_EXTENSION = 0x21, GIF_IMAGE = 0x2C, GIF_TRAILER = 0x3B;
constexpr BYTE GIF_TABLE_FLAG = 0x80, GIF_INTERLACED = 0x40;
constexpr DWORD WALK_WINDOW = 65536;
constexpr DWORD STAGING_BYTES = 65536;  // sub-blocks gathered for the decoder at a time
constexpr DWORD CHUNK_BYTES = 8192;      // the writer encodes this many pixels (whole rows) a chunk
constexpr WORD GIF_MAX_ROOT_BITS = 11;   // a larger code size leaves no room in the 4096-entry table

// GIF's LZW: least significant bit first, the width grows when a code no
// longer fits, and strings as long as the table allows (a stream of one
// colour reaches lengths near 4096).
LzwParams GifLzwParams(BYTE rootBits) noexcept
{
    return LzwParams{rootBits, LzwBitOrder::LsbFirst, 0, LZW_MAX_CODES};
}

// The header walk: signature, logical screen and global table, extensions,
// the image descriptor and a local table; header is filled as far as it goes.
int16_t GifReadHeader(HFILE file, GifHeader& h, DWORD length, BYTE& tableBits) noexcept
{
    BYTE s[SCREEN_BYTES];
    if (!FileReadAt(file, 0, s, sizeof s)) {
        BYTE sig[6] = {};
        const bool gif = FileReadAt(file, 0, sig, sizeof sig) && std::memcmp(sig, "GIF87a", 6) == 0;
        return gif ? int16_t(ERR_READ) : ERR_NOT_THIS_FORMAT;
    }
    if (std::memcmp(s, "GIF87a", 6) != 0) return ERR_NOT_THIS_FORMAT;
    FormatInfo& info = h.info;
    info.imageType = IMAGE_INDEXED;
    info.compression = GIF_COMPRESSION_LZW;
    info.bitsPerPixel = 8;
    info.planes = 1;
    info.rowAlignment = 4;
    info.formatId = FORMAT_GIF;
    if (const HDC ic = CreateIC("DISPLAY", nullptr, nullptr, nullptr)) {
        info.xResolution = WORD(GetDeviceCaps(ic, LOGPIXELSX));
        info.yResolution = WORD(GetDeviceCaps(ic, LOGPIXELSY));
        DeleteDC(ic);
    }
    info.readable = 0;
    SetFileSize(info, length);
    const BYTE packed = s[10];
    const bool global = (packed & GIF_TABLE_FLAG) != 0;
    tableBits = BYTE((packed & 7) + 1);

    FileWindow in(file, length, WALK_WINDOW);
    if (!in.Ok()) return ERR_NO_MEMORY;
    if (!in.Seek(SCREEN_BYTES) || (global && !in.Skip(3 * (DWORD(1) << tableBits)))) return ERR_READ;
    for (;;) {
        const BYTE* intro = in.Take(1);
        if (!intro) return ERR_READ;
        if (*intro == GIF_EXTENSION) {
            // The label, then sub-blocks up to one of length 0.
            if (!in.Skip(1)) return ERR_READ;
            for (;;) {
                const BYTE* n = in.Take(1);
                if (!n) return ERR_READ;
                if (*n == 0) break;
                if (!in.Skip(*n)) return ERR_READ;
            }
            continue;
        }
        if (*intro != GIF_IMAGE) return ERR_NOT_THIS_FORMAT;
        const BYTE* d = in.Take(DESCRIPTOR_BYTES - 1);
        if (!d) return ERR_READ;
        const BYTE imagePacked = d[8];
        if (imagePacked & GIF_INTERLACED) return ERR_GIF_INTERLACED;
        info.width = Le16(d + 4);
        info.height = Le16(d + 6);
        if (!global) return ERR_NOT_THIS_FORMAT;
        // A local table is passed over: the global table stays the palette.
        if ((imagePacked & GIF_TABLE_FLAG) && !in.Skip(3 * (DWORD(1) << ((imagePacked & 7) + 1)))) return ERR_READ;
        break;
    }
    switch (tableBits) {
    case 1: info.subtype = IMAGE_BLACK_WHITE; break;
    case 3: info.subtype = IMAGE_INDEXED8; break;
    case 4: info.subtype = IMAGE_INDEXED16; break;
    case 8: info.subtype = IMAGE_INDEXED; break;
    default: info.subtype = 0; return 0;  // shown as "???", not readable
    }
    if (info.width == 0 || info.height == 0) return 0;
    info.readable = 1;
    const DWORD data = in.Position();
    h.dataOffsetLow = WORD(data);
    h.dataOffsetHigh = WORD(data >> 16);
    return 0;
}

// The palette by table size: fixed for 2 and 8 colours, the file's for 16 and 256.
int16_t GifReadPalette(HFILE file, GifHeader& h, BYTE tableBits) noexcept
{
    if (tableBits == 1 || tableBits == 3) {
        h.palette = PalCreateFixed(1, tableBits == 1 ? 2 : 8);
        return h.palette ? 0 : ERR_CANNOT_CREATE_PALETTE;
    }
    const WORD n = WORD(1u << tableBits);
    BYTE rgb[768];
    if (!FileReadAt(file, SCREEN_BYTES, rgb, 3 * DWORD(n))) return ERR_READ;
    h.palette = FormatPaletteFromBytes(rgb, n, 3, false, 0);
    return h.palette ? 0 : ERR_CANNOT_CREATE_PALETTE;
}

// Gathers sub-blocks behind what the decoder has not used yet.
struct SubBlocks {
    FileWindow& in;
    BYTE* staging;
    DWORD length = 0, used = 0;
    bool ended = false;  // the block of length 0 was read

    // Moves the unused bytes to the front and reads sub-blocks behind them
    // while they fit. False when the file ends inside the data.
    bool Fill() noexcept
    {
        if (used) {
            std::memmove(staging, staging + used, length - used);
            length -= used;
            used = 0;
        }
        while (!ended && STAGING_BYTES - length >= 255) {
            const BYTE* n = in.Take(1);
            if (!n) return false;
            if (*n == 0) {
                ended = true;
                break;
            }
            const BYTE count = *n;
            const BYTE* bytes = in.Take(count);
            if (!bytes) return false;
            std::memcpy(staging + length, bytes, count);
            length += count;
        }
        return true;
    }
};

// Decodes the image data into the rows; rows the data do not reach stay black.
int16_t GifReadImage(HFILE file, const GifHeader& h, BYTE tableBits, DWORD fileLength) noexcept
{
    FileWindow in(file, fileLength, WALK_WINDOW);
    FormatBlock staging(STAGING_BYTES);
    FormatBlock decoder(sizeof(LzwDecoder));
    if (!in.Ok() || !staging.Get() || !decoder.Get()) return ERR_NO_MEMORY;
    if (!in.Seek(DWORD(h.dataOffsetLow) | DWORD(h.dataOffsetHigh) << 16)) return ERR_READ;
    const BYTE* size = in.Take(1);
    if (!size) return ERR_READ;
    const BYTE rootBits = *size;
    if (rootBits < 2 || rootBits > GIF_MAX_ROOT_BITS) return ERR_LZW_CODE;
    LzwDecoder& dec = *reinterpret_cast<LzwDecoder*>(decoder.Get());
    if (LzwDecodeBegin(dec, GifLzwParams(rootBits)) < 0) return ERR_LZW_CODE;
    // Code values past the table keep their low bits, so that no pixel
    // names a colour the palette lacks.
    const BYTE mask = rootBits > tableBits ? BYTE((1u << tableBits) - 1) : BYTE(0xFF);

    RowScope rows(h.buffer, 0, ROW_WRITE);
    if (rows.Result() != 1) return rows.Result() < 0 ? rows.Result() : int16_t(ERR_NO_MEMORY);
    ReaderProgress progress(h.info.height);
    SubBlocks blocks{in, staging.Get()};
    bool dataEnded = false;
    const WORD width = h.info.width;
    for (WORD r = 0; r < h.info.height; ++r) {
        const std::span<BYTE> full = rows.Next();
        if (full.size() < width) return ERR_READ;
        const std::span<BYTE> row = full.first(width);
        size_t filled = 0;
        while (filled < width && !dataEnded) {
            if (blocks.used == blocks.length) {
                if (!blocks.Fill()) return ERR_READ;
                if (blocks.used == blocks.length) {
                    dataEnded = true;
                    break;
                }
            }
            size_t inUsed = 0, outUsed = 0;
            LzwStop stop = LzwStop::OutputFull;
            if (LzwDecode(dec, std::span<const BYTE>(staging.Get() + blocks.used, blocks.length - blocks.used),
                          inUsed, row.subspan(filled), outUsed, stop) < 0)
                return ERR_LZW_CODE;
            blocks.used += DWORD(inUsed);
            filled += outUsed;
            if (stop == LzwStop::EndOfData) dataEnded = true;
            if (stop == LzwStop::InputEnd) {
                // The bits left wait for the next sub-blocks.
                blocks.used = blocks.length;
                if (blocks.ended) dataEnded = true;
            }
        }
        std::fill(row.begin() + long(filled), row.end(), BYTE(0));
        if (mask != 0xFF)
            for (BYTE& v : row) v &= mask;
        if (!progress.Step()) return ERR_CANCELLED;
    }
    return rows.End() < 0 ? ERR_READ : 0;
}

}  // namespace

int16_t GifProbe(HFILE file, GifHeader* header, const char*) noexcept
{
    if (!header) return ERR_INVALID_PARAMETER;
    const WORD fileName = header->info.fileName;
    *header = GifHeader{};
    header->info.fileName = fileName;
    const LONG length = FileLength(file);
    if (length < 0) return ERR_READ;
    BYTE tableBits = 0;
    return GifReadHeader(file, *header, DWORD(length), tableBits);
}

int16_t GifRead(HFILE file, ReadResult* result) noexcept
{
    if (!result) return ERR_INVALID_PARAMETER;
    FormatBlock record(sizeof(GifHeader), GHND);
    if (!record.Get()) return ERR_NO_MEMORY;
    GifHeader& h = *reinterpret_cast<GifHeader*>(record.Get());
    const LONG length = FileLength(file);
    if (length < 0) return ERR_READ;
    BYTE tableBits = 0;
    int16_t r = GifReadHeader(file, h, DWORD(length), tableBits);
    if (r >= 0 && !h.info.readable) r = h.info.subtype == 0 ? ERR_FORMAT_VERSION : ERR_NOT_THIS_FORMAT;
    if (r >= 0 && h.info.width > 32000) r = ERR_WIDTH_TOO_LARGE;
    if (r >= 0 && h.info.height > 32000) r = ERR_HEIGHT_TOO_LARGE;
    if (r >= 0) r = FormatCreateBuffer(h, 8);
    if (r >= 0) r = GifReadPalette(file, h, tableBits);
    if (r >= 0) r = GifReadImage(file, h, tableBits, DWORD(length));
    return FormatFinishRead(h, r, result, 1);
}

// ---------------------------------------------------------------------------
// Writing

namespace {

constexpr DWORD GIF_ENCODE_EMPTY = 0xFFFFFFFF;
constexpr WORD GIF_ENCODE_LIMIT = 4094;  // the table starts again when the next free code reaches this

// GIF's LZW encoder: one code stream over every chunk of the image, packed
// least significant bit first into sub-blocks of at most 255 bytes. The
// table is found by hashing {prefix, character}: each used slot holds
// prefix << 20 | character << 12 | code.
struct GifLzwEncoder {
    DWORD slots[8192];
    BYTE rootBits;
    WORD clearCode, endCode, firstFree;
    WORD width, nextFree;
    uint64_t bits;  // bits not yet a whole byte
    unsigned bitCount;
    BYTE block[260];  // whole bytes waiting for their sub-block
    WORD blockUsed;
};

inline unsigned GifHash(DWORD pair) noexcept
{
    return (pair * 2654435761u) >> 19;
}

void GifTableReset(GifLzwEncoder& e) noexcept
{
    std::fill(std::begin(e.slots), std::end(e.slots), GIF_ENCODE_EMPTY);
    e.nextFree = e.firstFree;
}

// Writes the waiting bytes as one sub-block (none when there are none).
bool GifWriteBlock(GifLzwEncoder& e, FileSink& out) noexcept
{
    if (e.blockUsed == 0) return true;
    BYTE* dst = out.Reserve(DWORD(e.blockUsed) + 1);
    if (!dst) return false;
    dst[0] = BYTE(e.blockUsed);
    std::memcpy(dst + 1, e.block, e.blockUsed);
    e.blockUsed = 0;
    return true;
}

inline bool GifPut(GifLzwEncoder& e, FileSink& out, WORD code) noexcept
{
    e.bits |= uint64_t(code) << e.bitCount;
    e.bitCount += e.width;
    while (e.bitCount >= 8) {
        e.block[e.blockUsed++] = BYTE(e.bits);
        e.bits >>= 8;
        e.bitCount -= 8;
    }
    return e.blockUsed <= 253 || GifWriteBlock(e, out);
}

// The width the decoder reads the next code with, once it has made its
// entry for the code just written.
inline void GifWidthCheck(GifLzwEncoder& e) noexcept
{
    if (e.nextFree > (1u << e.width) - 1 && e.width < LZW_MAX_WIDTH) ++e.width;
}

void GifLzwBegin(GifLzwEncoder& e, BYTE rootBits) noexcept
{
    e.rootBits = rootBits;
    e.clearCode = WORD(1u << rootBits);
    e.endCode = WORD(e.clearCode + 1);
    e.firstFree = WORD(e.clearCode + 2);
    e.width = WORD(rootBits + 1);
    e.bits = 0;
    e.bitCount = 0;
    e.blockUsed = 0;
}

// Encodes one chunk: Clear, a fresh table, the codes; with last, the
// EndOfInformation code and the final partial byte.
bool GifLzwEncode(GifLzwEncoder& e, std::span<const BYTE> chunk, bool last, FileSink& out) noexcept
{
    if (!GifPut(e, out, e.clearCode)) return false;
    e.width = WORD(e.rootBits + 1);
    GifTableReset(e);
    if (!chunk.empty()) {
        WORD prefix = chunk[0];
        for (size_t i = 1; i < chunk.size(); ++i) {
            const BYTE c = chunk[i];
            const DWORD pair = DWORD(prefix) << 8 | c;
            unsigned slot = GifHash(pair);
            DWORD v;
            while ((v = e.slots[slot]) != GIF_ENCODE_EMPTY && v >> 12 != pair) slot = (slot + 1) & 8191u;
            if (v != GIF_ENCODE_EMPTY) {
                prefix = WORD(v & 0xFFF);
                continue;
            }
            if (!GifPut(e, out, prefix)) return false;
            GifWidthCheck(e);
            e.slots[slot] = pair << 12 | e.nextFree;
            ++e.nextFree;
            if (e.nextFree == GIF_ENCODE_LIMIT) {
                if (!GifPut(e, out, e.clearCode)) return false;
                e.width = WORD(e.rootBits + 1);
                GifTableReset(e);
            }
            prefix = c;
        }
        if (!GifPut(e, out, prefix)) return false;
        GifWidthCheck(e);
    }
    if (last) {
        if (!GifPut(e, out, e.endCode)) return false;
        if (e.bitCount) {
            e.block[e.blockUsed++] = BYTE(e.bits);
            e.bits = 0;
            e.bitCount = 0;
        }
    }
    return GifWriteBlock(e, out);
}

// The image data: the minimum code size, the chunks, the block terminator.
int16_t GifWriteImage(FileSink& out, const WriterDoc& doc, BYTE rootBits, BYTE mask) noexcept
{
    const WORD width = doc.header.width, height = doc.header.height;
    const WORD chunkRows = WORD(std::max<DWORD>(CHUNK_BYTES / width, 1));
    FormatBlock chunk(DWORD(chunkRows) * width);
    FormatBlock encoder(sizeof(GifLzwEncoder));
    if (!chunk.Get() || !encoder.Get()) return ERR_NO_MEMORY;
    GifLzwEncoder& e = *reinterpret_cast<GifLzwEncoder*>(encoder.Get());
    GifLzwBegin(e, rootBits);
    if (!out.Put8(rootBits)) return ERR_WRITE;

    WriterRows rows(doc.image, height, false);
    if (rows.Result() != 1) return rows.Result() < 0 ? rows.Result() : int16_t(ERR_NO_MEMORY);
    WriterProgress meter(IDS_SAVING_FILE, height);
    for (WORD done = 0; done < height;) {
        const WORD n = WORD(std::min<DWORD>(chunkRows, height - done));
        for (WORD k = 0; k < n; ++k) {
            const std::span<BYTE> row = rows.Next();
            if (row.size() < width) return WriterRows::Error();
            BYTE* dst = chunk.Get() + DWORD(k) * width;
            if (mask == 0xFF) {
                std::memcpy(dst, row.data(), width);
            } else {
                // An index the table cannot name would be no root code at all.
                for (WORD x = 0; x < width; ++x) dst[x] = BYTE(row[x] & mask);
            }
        }
        done = WORD(done + n);
        if (!GifLzwEncode(e, chunk.Span().first(DWORD(n) * width), done == height, out)) return ERR_WRITE;
        if (!meter.Step(n)) return ERR_CANCELLED;
    }
    return out.Put8(0) ? 0 : ERR_WRITE;
}

}  // namespace

int16_t GifWrite(HFILE file, int16_t document, SaveRequest* request) noexcept
{
    WriterDoc doc{};
    const int16_t begun = WriterBegin(file, document, request, doc);
    if (begun < 0) return begun;
    WORD colours = 0;
    BYTE rootBits = 0;
    switch (doc.type) {
    case IMAGE_RGB: return ERR_GIF_RGB;
    case IMAGE_GRAY:
    case IMAGE_INDEXED: colours = 256, rootBits = 8; break;
    case IMAGE_BLACK_WHITE: colours = 2, rootBits = 2; break;
    case IMAGE_INDEXED16:
    case IMAGE_SCREEN16: colours = 16, rootBits = 4; break;
    case IMAGE_INDEXED8: colours = 8, rootBits = 3; break;
    default: return ERR_FORMAT_UNSUPPORTED;
    }
    const BYTE d = BYTE(std::bit_width(unsigned(colours)) - 2);  // log2(colours) - 1
    WORD screenWidth = 0, screenHeight = 0;
    DisplaySize(screenWidth, screenHeight);

    FileSink out(file, 65536);
    if (!out.Ok()) return ERR_NO_MEMORY;
    BYTE head[SCREEN_BYTES] = {'G', 'I', 'F', '8', '7', 'a'};
    PutLe16(head + 6, screenWidth);
    PutLe16(head + 8, screenHeight);
    head[10] = BYTE(GIF_TABLE_FLAG | d << 4 | d);
    if (!out.Put(head, sizeof head)) return ERR_WRITE;
    BYTE rgb[256][3];
    FormatPaletteColours(doc.type == IMAGE_GRAY ? HPALETTE{} : doc.palette, colours, rgb);
    if (!out.Put(rgb, 3 * DWORD(colours))) return ERR_WRITE;
    BYTE descriptor[DESCRIPTOR_BYTES] = {GIF_IMAGE};
    PutLe16(descriptor + 5, doc.header.width);
    PutLe16(descriptor + 7, doc.header.height);
    descriptor[9] = d;
    if (!out.Put(descriptor, sizeof descriptor)) return ERR_WRITE;
    const int16_t r = GifWriteImage(out, doc, rootBits, BYTE(colours - 1));
    if (r < 0) return r;
    if (!out.Put8(GIF_TRAILER) || !out.Flush()) return ERR_WRITE;
    return 1;
}

}  // namespace fotrel
