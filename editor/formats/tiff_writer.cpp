// The TIFF writer: one image file directory in Intel or Motorola order, with
// uncompressed, LZW (with or without differencing) or PackBits strips, and
// the scaled-down preview that goes behind a binary EPS file.
#include <algorithm>
#include <cstring>

#include "dos/dos.h"
#include "formats.h"
#include "gdi/gdi.h"
#include "kernel/memory.h"
#include "lzw.h"

namespace fotrel {

namespace {

thread_local TiffWriterSettings writerSettings{};

constexpr WORD TIFF_SHORT = 3, TIFF_LONG = 4, TIFF_RATIONAL = 5;
constexpr WORD PHOTOMETRIC_BLACK_IS_ZERO = 1, PHOTOMETRIC_RGB = 2, PHOTOMETRIC_PALETTE = 3;

// One global block locked for the life of a scope.
class GlobalBlock {
public:
    explicit GlobalBlock(DWORD bytes, UINT flags = GMEM_MOVEABLE) noexcept
        : h_(bytes ? GlobalAlloc(flags, bytes) : HGLOBAL{}),
          p_(h_ ? static_cast<BYTE*>(GlobalLock(h_)) : nullptr),
          size_(p_ ? bytes : 0)
    {
    }
    ~GlobalBlock()
    {
        if (p_) GlobalUnlock(h_);
        if (h_) GlobalFree(h_);
    }
    GlobalBlock(const GlobalBlock&) = delete;
    GlobalBlock& operator=(const GlobalBlock&) = delete;
    BYTE* Get() const noexcept { return p_; }
    std::span<BYTE> Span() const noexcept { return {p_, size_}; }

private:
    HGLOBAL h_;
    BYTE* p_;
    DWORD size_;
};

// Puts 16-bit and 32-bit quantities into a byte area in the file's order.
class OrderedBytes {
public:
    OrderedBytes(std::span<BYTE> area, bool motorola) noexcept : area_(area), motorola_(motorola) {}
    void Put16(size_t at, WORD v) noexcept
    {
        if (at + 2 > area_.size()) return;
        area_[at + (motorola_ ? 1 : 0)] = BYTE(v);
        area_[at + (motorola_ ? 0 : 1)] = BYTE(v >> 8);
    }
    void Put32(size_t at, DWORD v) noexcept
    {
        if (at + 4 > area_.size()) return;
        for (int i = 0; i < 4; ++i)
            area_[at + (motorola_ ? 3 - i : i)] = BYTE(v >> (8 * i));
    }

private:
    std::span<BYTE> area_;
    bool motorola_;
};

// The saving meter for the life of a scope; Step is false once Esc was pressed.
class SaveProgress {
public:
    SaveProgress(WORD stringId, DWORD total) noexcept
    {
        if (FormatProgress().begin) FormatProgress().begin(stringId, total, TRUE);
    }
    ~SaveProgress()
    {
        if (FormatProgress().end) FormatProgress().end(1);
    }
    SaveProgress(const SaveProgress&) = delete;
    SaveProgress& operator=(const SaveProgress&) = delete;
    bool Step() noexcept
    {
        ++position_;
        return !(FormatProgress().step && FormatProgress().step(position_) != 0);
    }

private:
    DWORD position_ = 0;
};

// The file seen from the TIFF start: every position is relative to base.
struct TiffOutput {
    HFILE file;
    DWORD base;
    bool Seek(DWORD at) const noexcept
    {
        const LONG want = LONG(base + at);
        return _llseek(file, want, 0) == want;
    }
    bool Write(const BYTE* p, DWORD n) const noexcept
    {
        return n == 0 || _hwrite(file, p, LONG(n)) == LONG(n);
    }
};

// How one image type is stored.
struct Variant {
    WORD samples;      // 3 or 1
    WORD bits;         // 8, 4 or 1
    WORD photometric;
    WORD colours;      // entries of the colour map, 0 for none
    WORD compression;  // what the request's compression becomes
};

bool VariantFor(int16_t type, WORD requested, Variant& v) noexcept
{
    const bool compress = requested == TIFF_COMPRESSION_LZW || requested == TIFF_COMPRESSION_PACKBITS;
    switch (type) {
    case IMAGE_RGB:
        v = {3, 8, PHOTOMETRIC_RGB, 0, compress ? TIFF_COMPRESSION_LZW : TIFF_COMPRESSION_NONE};
        return true;
    case IMAGE_GRAY:
        v = {1, 8, PHOTOMETRIC_BLACK_IS_ZERO, 0, compress ? TIFF_COMPRESSION_LZW : TIFF_COMPRESSION_NONE};
        return true;
    case IMAGE_INDEXED:
        v = {1, 8, PHOTOMETRIC_PALETTE, 256, compress ? TIFF_COMPRESSION_LZW : TIFF_COMPRESSION_NONE};
        return true;
    case IMAGE_BLACK_WHITE: {
        // CCITT is read but never written: it is stored as PackBits too.
        const bool packed = compress || requested == TIFF_COMPRESSION_CCITT;
        v = {1, 1, PHOTOMETRIC_BLACK_IS_ZERO, 0, packed ? TIFF_COMPRESSION_PACKBITS : TIFF_COMPRESSION_NONE};
        return true;
    }
    case IMAGE_INDEXED16:
    case IMAGE_INDEXED8:
    case IMAGE_SCREEN16:
        v = {1, 4, PHOTOMETRIC_PALETTE, 16, TIFF_COMPRESSION_NONE};
        return true;
    default: return false;
    }
}

// Bytes of one stored row of width pixels.
DWORD StoredRowBytes(const Variant& v, DWORD width) noexcept
{
    switch (v.bits) {
    case 1: return (width + 7) / 8;
    case 4: return (width + 1) / 2;
    default: return width * v.samples;
    }
}

// Packs one buffer row (one byte a pixel, three for RGB) into its stored form.
void StoreRow(const Variant& v, std::span<const BYTE> row, DWORD width, std::span<BYTE> out) noexcept
{
    switch (v.bits) {
    case 1: PackRow1Bit(row.first(std::min<size_t>(width, row.size())), out); break;
    case 4: PackRowNibbles(row.first(std::min<size_t>(width, row.size())), out); break;
    default: {
        const size_t n = std::min<size_t>({size_t(width) * v.samples, row.size(), out.size()});
        std::memcpy(out.data(), row.data(), n);
    }
    }
}

// Where the strips went: one offset and one byte count each.
struct StripTable {
    DWORD* offsets;
    DWORD* counts;
};

// Uncompressed and PackBits: block by block of the image buffer, one write
// and one meter step a block. total returns the bytes written.
int16_t WriteBlocks(const TiffOutput& out, DWORD at, int16_t image, const BufHeader& header, const Variant& v,
                    DWORD& total) noexcept
{
    const DWORD width = header.width, height = header.height;
    const DWORD stored = StoredRowBytes(v, width);
    const bool packbits = v.compression == TIFF_COMPRESSION_PACKBITS;
    const DWORD perRow = packbits ? DWORD(PackBitsEncodeBound(stored)) : stored;
    const DWORD rowsPerBlock = std::clamp<DWORD>(header.rowsPerBlock, 1, std::max<DWORD>(height, 1));
    GlobalBlock block(perRow * rowsPerBlock);
    GlobalBlock packedRow(packbits ? stored : 0);
    if (!block.Get() || (packbits && !packedRow.Get())) return ERR_NO_MEMORY;

    RowScope rows(image, 0, ROW_READ);
    if (rows.Result() != 1) return rows.Result() < 0 ? rows.Result() : int16_t(ERR_NO_MEMORY);
    const DWORD blocks = (height + rowsPerBlock - 1) / rowsPerBlock;
    SaveProgress meter(IDS_SAVING_FILE, blocks);
    if (!out.Seek(at)) return ERR_WRITE;
    total = 0;
    for (DWORD done = 0; done < height;) {
        const DWORD n = std::min(rowsPerBlock, height - done);
        DWORD used = 0;
        for (DWORD r = 0; r < n; ++r) {
            const std::span<BYTE> row = rows.Next();
            if (row.empty()) return RowLastError() < 0 ? RowLastError() : int16_t(ERR_READ);
            if (!packbits) {
                StoreRow(v, row, width, block.Span().subspan(used, stored));
                used += stored;
                continue;
            }
            StoreRow(v, row, width, packedRow.Span());
            const int32_t k = PackBitsEncodeRow(block.Span().subspan(used, perRow), packedRow.Span());
            if (k < 0) return ERR_NO_MEMORY;
            used += DWORD(k);
        }
        if (!out.Write(block.Get(), used)) return ERR_WRITE;
        total += used;
        done += n;
        if (!meter.Step()) return ERR_CANCELLED;
    }
    return 0;
}

// LZW: strip by strip, differenced when asked, compressed and written in
// turn from at; one meter step a strip.
int16_t WriteLzwStrips(const TiffOutput& out, DWORD at, int16_t image, const BufHeader& header,
                       const Variant& v, const TiffStripPlan& plan, bool predictor, StripTable table) noexcept
{
    const DWORD height = header.height;
    const DWORD rowBytes = DWORD(header.width) * v.samples;
    const DWORD stripBytes = rowBytes * plan.rowsPerStrip;
    const DWORD outBytes = std::max<DWORD>(DWORD(LzwEncodeBound(stripBytes)), stripBytes + plan.target / 2);
    GlobalBlock strip(stripBytes), packed(outBytes), encoder(sizeof(LzwEncoder));
    if (!strip.Get() || !packed.Get() || !encoder.Get()) return ERR_NO_MEMORY;

    RowScope rows(image, 0, ROW_READ);
    if (rows.Result() != 1) return rows.Result() < 0 ? rows.Result() : int16_t(ERR_NO_MEMORY);
    SaveProgress meter(IDS_SAVING_FILE, plan.strips);
    if (!out.Seek(at)) return ERR_WRITE;
    DWORD position = at;
    for (WORD s = 0; s < plan.strips; ++s) {
        const DWORD first = DWORD(s) * plan.rowsPerStrip;
        const DWORD n = std::min<DWORD>(plan.rowsPerStrip, height - first);
        for (DWORD r = 0; r < n; ++r) {
            const std::span<BYTE> row = rows.Next();
            if (row.empty()) return RowLastError() < 0 ? RowLastError() : int16_t(ERR_READ);
            const std::span<BYTE> dst = strip.Span().subspan(r * rowBytes, rowBytes);
            std::memcpy(dst.data(), row.data(), std::min<size_t>(rowBytes, row.size()));
            if (predictor) PredictorEncodeRow(dst, v.samples);
        }
        size_t made = 0;
        if (LzwEncodeStrip(*reinterpret_cast<LzwEncoder*>(encoder.Get()), strip.Span().first(n * rowBytes),
                           packed.Span(), made) != 0)
            return ERR_NO_MEMORY;
        if (!out.Write(packed.Get(), DWORD(made))) return ERR_WRITE;
        table.offsets[s] = position;
        table.counts[s] = DWORD(made);
        position += DWORD(made);
        if (!meter.Step()) return ERR_CANCELLED;
    }
    return 0;
}

// The preview: nearest-neighbour rows, uncompressed, from at.
int16_t TiffWritePreview(const TiffOutput& out, DWORD at, int16_t image, const BufHeader& header,
                         const Variant& v, TiffPreviewDims dims) noexcept
{
    const DWORD width = header.width, height = header.height;
    const DWORD hStep = width * 100 / dims.width, vStep = height * 100 / dims.height;
    const DWORD bytesPerPixel = v.samples;
    GlobalBlock wide(DWORD(dims.width) * bytesPerPixel), stored(StoredRowBytes(v, dims.width));
    if (!wide.Get() || !stored.Get()) return ERR_NO_MEMORY;

    RowScope rows(image, 0, ROW_READ);
    if (rows.Result() != 1) return rows.Result() < 0 ? rows.Result() : int16_t(ERR_NO_MEMORY);
    SaveProgress meter(IDS_SAVING_PREVIEW, dims.height);
    if (!out.Seek(at)) return ERR_WRITE;
    for (DWORD i = 0; i < dims.height; ++i) {
        const DWORD source = std::min(i * vStep / 100, height - 1);
        const std::span<BYTE> row = rows.Seek(int16_t(source));
        if (row.size() < width * bytesPerPixel) return RowLastError() < 0 ? RowLastError() : int16_t(ERR_READ);
        for (DWORD j = 0; j < dims.width; ++j) {
            const DWORD column = std::min(j * hStep / 100, width - 1);
            std::memcpy(wide.Get() + j * bytesPerPixel, row.data() + column * bytesPerPixel, bytesPerPixel);
        }
        // 4-bit images are packed here as in a full-size file, so the rows
        // agree with the directory's BitsPerSample.
        StoreRow(v, wide.Span(), dims.width, stored.Span());
        if (!out.Write(stored.Get(), DWORD(stored.Span().size()))) return ERR_WRITE;
        if (!meter.Step()) return ERR_CANCELLED;
    }
    return 0;
}

// The colour map: all red values, then green, then blue, each 8-bit value
// spread over the 16-bit range (x 257, so 255 is 65535 and other readers
// see full white; the high byte, which this program's reader takes, is the
// 8-bit value as it was with x 256); entries the palette lacks (8 to 15 of
// an 8-colour image) are black.
void TiffWriteColorMap(OrderedBytes& bytes, size_t at, WORD colours, HPALETTE palette) noexcept
{
    PALETTEENTRY entries[256] = {};
    if (palette) GetPaletteEntries(palette, 0, colours, entries);
    for (WORD i = 0; i < colours; ++i) {
        bytes.Put16(at + 2 * i, WORD(entries[i].peRed * 257));
        bytes.Put16(at + 2 * (colours + i), WORD(entries[i].peGreen * 257));
        bytes.Put16(at + 2 * (2 * colours + i), WORD(entries[i].peBlue * 257));
    }
}

// One directory entry; a value that fits stands in the value field, a SHORT
// in its first two bytes.
void PutEntry(OrderedBytes& bytes, size_t at, WORD tag, WORD type, DWORD count, DWORD value) noexcept
{
    bytes.Put16(at, tag);
    bytes.Put16(at + 2, type);
    bytes.Put32(at + 4, count);
    if (type == TIFF_SHORT && count == 1) {
        bytes.Put16(at + 8, WORD(value));
        bytes.Put16(at + 10, 0);
    } else {
        bytes.Put32(at + 8, value);
    }
}

}  // namespace

TiffWriterSettings& TiffWriteSettings() noexcept
{
    return writerSettings;
}

TiffStripPlan TiffPlanLzwStrips(DWORD rowBytes, WORD height, WORD stripCode) noexcept
{
    DWORD target = stripCode == 4 ? 4096 : stripCode == 8 ? 8192 : 16384;
    // A strip holds at least one row: the target grows with long rows, the
    // bounds including their upper ends so no row of 8192 or 16384 bytes
    // leaves a strip without rows.
    if (rowBytes > 16384)
        target = std::max<DWORD>(target, 32768);
    else if (rowBytes > 8192)
        target = std::max<DWORD>(target, 16384);
    else if (rowBytes > 4096)
        target = std::max<DWORD>(target, 8192);
    TiffStripPlan plan{target, height, 1};
    if (rowBytes == 0 || height == 0 || uint64_t(rowBytes) * height <= target) return plan;
    // Rows longer than 32768 bytes still get one row a strip.
    plan.rowsPerStrip = WORD(std::clamp<DWORD>(target / rowBytes, 1, height));
    DWORD strips = height / plan.rowsPerStrip + 1;
    if (height - (strips - 1) * plan.rowsPerStrip == 0) --strips;
    plan.strips = WORD(strips);
    return plan;
}

TiffPreviewDims TiffPreviewSize(WORD width, WORD height) noexcept
{
    if (width > height && width > TIFF_PREVIEW_MAX)
        return {TIFF_PREVIEW_MAX, WORD(std::max<DWORD>(DWORD(height) * TIFF_PREVIEW_MAX / width, 1))};
    if (height >= width && height > TIFF_PREVIEW_MAX)
        return {WORD(std::max<DWORD>(DWORD(width) * TIFF_PREVIEW_MAX / height, 1)), TIFF_PREVIEW_MAX};
    return {width, height};
}

int16_t TiffWrite(HFILE file, int16_t document, SaveRequest* request, const void* header) noexcept
{
    if (!request) return ERR_INVALID_PARAMETER;
    if (file == HFILE_ERROR || document < 1) return ERR_INVALID_HANDLE;
    const int16_t xDpi = DocGetInfo(document, DI_X_RESOLUTION);
    const int16_t yDpi = DocGetInfo(document, DI_Y_RESOLUTION);
    DocScope doc(document);
    if (!doc) return ERR_INVALID_HANDLE;
    const int16_t image = doc->image;
    BufHeader buf{};
    if (image < 1 || BufGetHeader(image, reinterpret_cast<WORD*>(&buf)) < 0) return ERR_INVALID_HANDLE;
    if (buf.width == 0 || buf.height == 0) return ERR_FORMAT_UNSUPPORTED;

    const bool preview = header && std::memcmp(header, EPS_MAGIC, sizeof(EPS_MAGIC)) == 0;
    TiffOutput out{file, 0};
    if (preview) {
        const BYTE* h = static_cast<const BYTE*>(header);
        const BYTE* t = h + EPS_HEADER_TIFF_OFFSET;
        out.base = DWORD(t[0]) | DWORD(t[1]) << 8 | DWORD(t[2]) << 16 | DWORD(t[3]) << 24;
    } else {
        const LONG here = _llseek(file, 0, 1);
        if (here < 0) return ERR_INVALID_HANDLE;
        out.base = DWORD(here);
    }

    const int16_t type = ImageTypeEffective(doc->imageType, doc->subtype);
    Variant v{};
    if (!VariantFor(type, preview ? WORD(TIFF_COMPRESSION_NONE) : request->compression, v))
        return ERR_FORMAT_UNSUPPORTED;
    if ((v.samples == 3) != (buf.bitsPerPixel == 24) || (buf.bitsPerPixel != 8 && buf.bitsPerPixel != 24))
        return ERR_FORMAT_UNSUPPORTED;
    if (!preview) request->compression = v.compression;

    const TiffWriterSettings options = writerSettings;
    const bool motorola = options.motorola;
    const TiffPreviewDims dims = preview ? TiffPreviewSize(buf.width, buf.height)
                                         : TiffPreviewDims{buf.width, buf.height};
    const bool lzw = v.compression == TIFF_COMPRESSION_LZW;
    const bool predictor = lzw && options.predictor && v.photometric != PHOTOMETRIC_PALETTE;
    const TiffStripPlan plan = lzw ? TiffPlanLzwStrips(DWORD(buf.width) * v.samples, buf.height, options.stripCode)
                                   : TiffStripPlan{0, dims.height, 1};
    const bool tables = plan.strips > 1;

    // Extra data behind the directory, in this order: BitsPerSample values,
    // the offsets table, the strips, the byte counts table, the rationals,
    // the colour map.
    const WORD entries = v.colours ? 16 : 15;
    const DWORD directoryEnd = 14 + 12 * DWORD(entries);
    const DWORD bitsAt = directoryEnd;
    const DWORD offsetsAt = bitsAt + (v.samples == 3 ? 6 : 0);
    const DWORD dataAt = offsetsAt + (tables ? 4 * DWORD(plan.strips) : 0);

    // Header first, then the strips, so that the sizes of compressed data
    // are known before the directory that names them.
    BYTE head[8] = {'I', 'I', 42, 0, 8, 0, 0, 0};
    if (motorola) {
        const BYTE mm[8] = {'M', 'M', 0, 42, 0, 0, 0, 8};
        std::memcpy(head, mm, sizeof(head));
    }
    if (!out.Seek(0) || !out.Write(head, sizeof(head))) return ERR_WRITE;

    GlobalBlock stripTable(8 * DWORD(plan.strips));
    if (!stripTable.Get()) return ERR_NO_MEMORY;
    StripTable strips{reinterpret_cast<DWORD*>(stripTable.Get()),
                      reinterpret_cast<DWORD*>(stripTable.Get()) + plan.strips};
    int16_t r = 0;
    if (preview) {
        r = TiffWritePreview(out, dataAt, image, buf, v, dims);
        strips.offsets[0] = dataAt;
        strips.counts[0] = StoredRowBytes(v, dims.width) * dims.height;
    } else if (lzw) {
        r = WriteLzwStrips(out, dataAt, image, buf, v, plan, predictor, strips);
    } else {
        r = WriteBlocks(out, dataAt, image, buf, v, strips.counts[0]);
        strips.offsets[0] = dataAt;
    }
    if (r < 0) return r;
    DWORD dataBytes = 0;
    for (WORD s = 0; s < plan.strips; ++s)
        dataBytes += strips.counts[s];

    const DWORD countsAt = dataAt + dataBytes;
    const DWORD xResAt = countsAt + (tables ? 4 * DWORD(plan.strips) : 0);
    const DWORD yResAt = xResAt + 8;
    const DWORD mapAt = yResAt + 8;
    const DWORD end = mapAt + 6 * DWORD(v.colours);

    // What follows the strips.
    GlobalBlock tail(end - countsAt);
    if (!tail.Get()) return ERR_NO_MEMORY;
    OrderedBytes after(tail.Span(), motorola);
    if (tables)
        for (WORD s = 0; s < plan.strips; ++s)
            after.Put32(4 * s, strips.counts[s]);
    after.Put32(xResAt - countsAt, DWORD(std::max<int16_t>(xDpi, 0)));
    after.Put32(xResAt - countsAt + 4, 1);
    after.Put32(yResAt - countsAt, DWORD(std::max<int16_t>(yDpi, 0)));
    after.Put32(yResAt - countsAt + 4, 1);
    if (v.colours) TiffWriteColorMap(after, mapAt - countsAt, v.colours, doc->palette);
    if (!out.Seek(countsAt) || !out.Write(tail.Get(), end - countsAt)) return ERR_WRITE;

    // The directory, the BitsPerSample values and the offsets table.
    GlobalBlock front(dataAt - 8, GMEM_MOVEABLE | GMEM_ZEROINIT);
    if (!front.Get()) return ERR_NO_MEMORY;
    std::memset(front.Get(), 0, dataAt - 8);
    OrderedBytes dir(front.Span(), motorola);
    dir.Put16(0, entries);
    size_t e = 2;
    auto entry = [&](WORD tag, WORD fieldType, DWORD count, DWORD value) {
        PutEntry(dir, e, tag, fieldType, count, value);
        e += 12;
    };
    entry(254, TIFF_LONG, 1, 0);
    entry(256, TIFF_LONG, 1, dims.width);
    entry(257, TIFF_LONG, 1, dims.height);
    entry(258, TIFF_SHORT, v.samples, v.samples == 3 ? bitsAt : v.bits);
    entry(259, TIFF_SHORT, 1, v.compression);
    entry(262, TIFF_SHORT, 1, v.photometric);
    entry(273, TIFF_LONG, plan.strips, tables ? offsetsAt : strips.offsets[0]);
    entry(277, TIFF_SHORT, 1, v.samples);
    entry(278, TIFF_LONG, 1, plan.rowsPerStrip);
    entry(279, TIFF_LONG, plan.strips, tables ? countsAt : strips.counts[0]);
    entry(282, TIFF_RATIONAL, 1, xResAt);
    entry(283, TIFF_RATIONAL, 1, yResAt);
    entry(284, TIFF_SHORT, 1, 1);
    entry(296, TIFF_SHORT, 1, 2);
    entry(317, TIFF_SHORT, 1, predictor ? 2 : 1);
    if (v.colours) entry(320, TIFF_SHORT, 3 * DWORD(v.colours), mapAt);
    dir.Put32(e, 0);  // no next directory
    if (v.samples == 3)
        for (WORD i = 0; i < 3; ++i)
            dir.Put16(bitsAt - 8 + 2 * i, 8);
    if (tables)
        for (WORD s = 0; s < plan.strips; ++s)
            dir.Put32(offsetsAt - 8 + 4 * s, strips.offsets[s]);
    if (!out.Seek(8) || !out.Write(front.Get(), dataAt - 8)) return ERR_WRITE;
    // Leave the file positioned at the TIFF's end, where a caller appends.
    if (!out.Seek(end)) return ERR_WRITE;
    return 0;
}

}  // namespace fotrel
