// The test source's transfers: the image information, native transfers (a
// packed DIB), file transfers (TIFF or BMP written by the source) and
// buffered memory transfers in strips, chunky or one colour plane after
// another, with the damage a script can ask for; and its palette.
#include <algorithm>
#include <cstring>

#include "dos/dos.h"
#include "gdi/gdi.h"
#include "kernel/memory.h"
#include "test_source_internal.h"

namespace twain {
namespace {

// Answers the application's requests for picture data and settings from SourceData and its script.
// The entry points share a pattern: check the argument, check the state, let the script inject a
// failure or a cancel, then do the work. Native and BMP file transfers share one DIB builder, TIFF
// is written directly, and memory transfers send one strip per call, with the position kept in
// SourceData between calls. SourceResetStrips must clear that position before another picture goes
// out in strips.
bool TransferReady(const SourceData& s) noexcept
{
    return s.state == SOURCE_READY;
}

// Planar order applies to 24-bit RGB alone; for other kinds a planar setting is ignored and the
// data goes out chunky. SourceImageInfo and SourceMemXfer both ask here, so the announced layout
// matches the one sent.
bool PlanarNow(const SourceData& s) noexcept
{
    return s.planarChunky == TWPC_PLANAR && s.pixelType == TWPT_RGB && s.depth == 24;
}

// ---------------------------------------------------------------------------
// Rows as the strips carry them

// The bytes a strip row of that many pixels takes.
uint64_t RowDataBytes(const PictureSpec& p, uint64_t columns, bool planar) noexcept
{
    // A plane holds one 8-bit sample per pixel, because PlanarNow admits 24-bit RGB only.
    if (planar) return columns;
    switch (p.type) {
        case TWPT_RGB:
            switch (p.depth) {
                case 3:
                    // A started group of eight counts in full: 10 pixels make two groups, so 6
                    // bytes.
                    return (columns + 7) / 8 * 3;  // eight pixels in three bytes
                case 12:
                    // An odd last pixel rounds up to a whole byte: 5 pixels take 8 bytes.
                    return (columns * 3 + 1) / 2;  // two pixels in three bytes
                case 18:
                    return columns * 3;  // a 6-bit sample in each byte
                case 48:
                    return columns * 6;
                default:
                    return columns * 3;
            }
        default:
            return (columns * uint64_t(p.depth) + 7) / 8;
    }
}

// Writes the low bits of value, highest first, starting at a bit offset counted from the top bit
// of row[0]. It only sets bits, so the row must be zero beforehand. Writing 0xA as 4 bits at
// offset 12 sets bits 12 and 14, which makes row[1] 0x0A.
void SetBits(BYTE* row, uint64_t bit, unsigned value, int bits) noexcept
{
    for (int b = bits - 1; b >= 0; --b, ++bit)
        if (value >> b & 1) row[bit >> 3] |= BYTE(0x80 >> (bit & 7));
}

// Writes pixels x0 .. x0 + columns - 1 of row y (one plane, or all
// samples) packed from the start of dst, which the caller zeroed.
void PackRow(const PictureSpec& p, int32_t y, int32_t x0, int32_t columns, int plane, BYTE* dst) noexcept
{
    for (int32_t i = 0; i < columns; ++i) {
        const int32_t x = x0 + i;
        // A plane of 0 or more picks one colour sample per pixel; -1 asks for the samples
        // together.
        if (plane >= 0) {
            dst[i] = BYTE(PictureSample(p, x, y, plane));
            continue;
        }
        if (p.type != TWPT_RGB) {
            const TW_UINT16 v = PictureSample(p, x, y, 0);
            // 16-bit samples go out low byte first, while shallower ones are packed from the top
            // bit down.
            if (p.depth == 16) {
                dst[2 * i] = BYTE(v);
                dst[2 * i + 1] = BYTE(v >> 8);
            } else {
                SetBits(dst, uint64_t(i) * p.depth, v, p.depth);
            }
            continue;
        }
        const TW_UINT16 r = PictureSample(p, x, y, 0), g = PictureSample(p, x, y, 1),
                        b = PictureSample(p, x, y, 2);
        switch (p.depth) {
            case 3: {
                // Eight pixels share three bytes, one per colour, with the leftmost pixel in the
                // top bit. Pixel 10 falls in the second group, bytes 3 to 5, under mask 0x20.
                BYTE* group = dst + size_t(i / 8) * 3;
                const BYTE mask = BYTE(0x80 >> (i & 7));
                if (r) group[0] |= mask;
                if (g) group[1] |= mask;
                if (b) group[2] |= mask;
                break;
            }
            case 12:
                SetBits(dst, uint64_t(i) * 12, r, 4);
                SetBits(dst, uint64_t(i) * 12 + 4, g, 4);
                SetBits(dst, uint64_t(i) * 12 + 8, b, 4);
                break;
            case 48:
                for (int c = 0; c < 3; ++c) {
                    const TW_UINT16 v = c == 0 ? r : c == 1 ? g : b;
                    dst[6 * i + 2 * c] = BYTE(v);
                    dst[6 * i + 2 * c + 1] = BYTE(v >> 8);
                }
                break;
            default:  // 24, and 18 with a sample in each byte
                dst[3 * i] = BYTE(r);
                dst[3 * i + 1] = BYTE(g);
                dst[3 * i + 2] = BYTE(b);
                break;
        }
    }
}

// ---------------------------------------------------------------------------
// Packed DIBs (native transfers and BMP files)

struct DibShape {
    WORD bits;
    WORD colors;
    DWORD rowBytes;
    DWORD bytes;  // header, table and rows
};

// NativeBits of 16 overrides the kind; otherwise the kind decides. Gray and palette pictures use 4
// bits up to depth 4 and 8 bits above it, so deeper gray samples are reduced in FillDib.
DibShape DibShapeOf(const SourceData& s, const PictureSpec& p) noexcept
{
    DibShape d{};
    if (s.script.NativeBits == 16)
        d.bits = 16;
    else if (p.type == TWPT_RGB)
        d.bits = 24;
    else if (p.type == TWPT_BW)
        d.bits = 1;
    else
        d.bits = p.depth <= 4 ? 4 : 8;
    d.colors = d.bits <= 8 ? WORD(1u << d.bits) : 0;
    // Rows are rounded up to 32-bit units: 101 pixels at 24 bits are 2424 bits, which become 76
    // units or 304 bytes.
    d.rowBytes = (DWORD(d.bits) * DWORD(p.width) + 31) / 32 * 4;
    d.bytes = DWORD(sizeof(BITMAPINFOHEADER)) + d.colors * 4 + d.rowBytes * DWORD(p.height);
    return d;
}

// At 300 dpi the exact value is just over 11811. Rounding up gives 11812, which converts back to
// 300.02 and truncates to 300, whereas 11811 would truncate to 299.
LONG PelsPerMeter(int16_t dpi) noexcept
{
    // Rounded up, so that the receiver's truncating conversion gives the dpi back.
    return LONG((int32_t(dpi) * 10000 + 253) / 254);
}

// Fills a buffer of at least d.bytes with header, colour table and rows, in that order and without
// gaps. The shape must come from the same source data and picture.
void FillDib(const SourceData& s, const PictureSpec& p, const DibShape& d, BYTE* out) noexcept
{
    BITMAPINFOHEADER h{};
    h.biSize = sizeof h;
    h.biWidth = p.width;
    h.biHeight = p.height;
    h.biPlanes = 1;
    h.biBitCount = d.bits;
    h.biCompression = BI_RGB;
    h.biSizeImage = d.rowBytes * DWORD(p.height);
    h.biXPelsPerMeter = h.biYPelsPerMeter = PelsPerMeter(s.script.Resolution);
    // Zero means a full table for the bit depth, which matches the 2, 16 or 256 entries counted in
    // d.colors.
    h.biClrUsed = 0;
    std::memcpy(out, &h, sizeof h);
    RGBQUAD* table = reinterpret_cast<RGBQUAD*>(out + sizeof h);
    const int sampleBits = PictureSampleBits(p);
    for (WORD i = 0; i < d.colors; ++i) {
        TestSourceRgb c;
        if (p.type == TWPT_GRAY) {
            // The index is treated as a gray sample. Its width is capped at the DIB's own, since
            // 16-bit gray is stored here as 8-bit indexes.
            const BYTE v = TestSourceSampleTo8(i, std::min(sampleBits, int(d.bits)));
            c = {v, v, v};
        } else {
            c = PicturePaletteEntry(p, i);
        }
        table[i] = RGBQUAD{c.blue, c.green, c.red, 0};
    }
    BYTE* rows = out + sizeof h + d.colors * 4;
    for (int32_t y = 0; y < p.height; ++y) {
        // Rows are stored bottom up, so picture row 0 is written last in memory.
        BYTE* row = rows + DWORD(p.height - 1 - y) * d.rowBytes;
        // SetBits needs zeroed bytes, and this also clears the padding at the row's end.
        std::memset(row, 0, d.rowBytes);
        for (int32_t x = 0; x < p.width; ++x) {
            if (d.bits == 16 || d.bits == 24) {
                const TestSourceRgb c = PictureColour(p, x, y);
                if (d.bits == 24) {
                    row[3 * x] = c.blue;
                    row[3 * x + 1] = c.green;
                    row[3 * x + 2] = c.red;
                } else {
                    // Five bits per colour with red on top: red 255, green 128, blue 0 give 31, 16
                    // and 0, so 0x7E00.
                    const WORD v = WORD((c.red >> 3) << 10 | (c.green >> 3) << 5 | (c.blue >> 3));
                    row[2 * x] = BYTE(v);
                    row[2 * x + 1] = BYTE(v >> 8);
                }
                continue;
            }
            TW_UINT16 v = PictureSample(p, x, y, 0);
            // Keeps the high bits so that the value fits the table: a 16-bit 0xABCD becomes index
            // 0xAB.
            if (p.type == TWPT_GRAY && sampleBits > 8) v = TW_UINT16(v >> (sampleBits - 8));
            SetBits(row, uint64_t(x) * d.bits, v, d.bits);
        }
    }
}

// ---------------------------------------------------------------------------
// Files

class FileOut {
public:
    explicit FileOut(const char* path) noexcept
    {
        OFSTRUCT ofs{};
        f_ = OpenFile(path, &ofs, OF_CREATE | OF_WRITE);
    }
    ~FileOut()
    {
        if (f_ != HFILE_ERROR) _lclose(f_);
    }
    FileOut(const FileOut&) = delete;
    FileOut& operator=(const FileOut&) = delete;
    bool Write(const void* data, size_t n) noexcept
    {
        const BYTE* p = static_cast<const BYTE*>(data);
        while (ok_ && n) {
            // Large data goes out in pieces: 100000 bytes take three writes of 32768 and one of
            // 1696.
            const UINT chunk = UINT(std::min<size_t>(n, 32768));
            ok_ = f_ != HFILE_ERROR && _lwrite(f_, p, chunk) == chunk;
            p += chunk;
            n -= chunk;
        }
        return ok_;
    }
    bool U16(WORD v) noexcept
    {
        // Low byte first, whatever the host's order; U32 builds on this by sending its low word
        // first.
        const BYTE b[2] = {BYTE(v), BYTE(v >> 8)};
        return Write(b, 2);
    }
    bool U32(DWORD v) noexcept { return U16(WORD(v)) && U16(WORD(v >> 16)); }
    // Also tests the handle, so a failed open shows even if nothing has been written.
    bool Ok() const noexcept { return ok_ && f_ != HFILE_ERROR; }

private:
    HFILE f_ = HFILE_ERROR;
    bool ok_ = true;
};

// A BMP file is a file header followed by the same packed DIB a native transfer delivers. The spec
// must be the one SourceImageSpec gives for s, because SourceBuildDib works it out again and the
// sizes have to match.
bool WriteBmp(const SourceData& s, const PictureSpec& p, const char* path) noexcept
{
    const DibShape d = DibShapeOf(s, p);
    const HGLOBAL dib = SourceBuildDib(s);
    if (!dib) return false;
    bool ok = false;
    {
        // The inner scope ends the guard's life before GlobalFree and closes the file before the
        // result is returned.
        GlobalLockGuard lock(dib);
        if (lock.Get()) {
            FileOut f(path);
            BITMAPFILEHEADER fh{};
            fh.bfType = 0x4D42;  // "BM"
            fh.bfSize = DWORD(sizeof fh) + d.bytes;
            // The offset of the pixel rows, past both headers and the table: with 256 colours 14 +
            // 40 + 1024 = 1078.
            fh.bfOffBits = DWORD(sizeof fh + sizeof(BITMAPINFOHEADER)) + d.colors * 4;
            ok = f.Write(&fh, sizeof fh) && f.Write(lock.Get(), d.bytes) && f.Ok();
        }
    }
    GlobalFree(dib);
    return ok;
}

// A baseline TIFF in one uncompressed strip: bilevel, gray, palette or RGB.
bool WriteTiff(const SourceData& s, const PictureSpec& p, const char* path) noexcept
{
    WORD samples = 1, bits = WORD(p.depth), photometric = 1;
    switch (p.type) {
        case TWPT_BW:
            bits = 1;
            photometric = p.flavor == TWPF_CHOCOLATE ? 1 : 0;  // BlackIsZero or WhiteIsZero
            break;
        case TWPT_GRAY:
            bits = p.depth <= 4 ? 4 : 8;
            photometric = 1;
            break;
        case TWPT_PALETTE:
            bits = p.depth <= 4 ? 4 : 8;
            photometric = 3;
            break;
        default:
            samples = 3;
            bits = 8;
            photometric = 2;
            break;
    }
    // TIFF rows are padded to whole bytes only, unlike DIB rows: 10 bilevel pixels take 2 bytes
    // here and 4 in a DIB.
    const DWORD rowBytes = (DWORD(p.width) * bits * samples + 7) / 8;
    const DWORD imageBytes = rowBytes * DWORD(p.height);
    const WORD mapEntries = photometric == 3 ? WORD(1u << bits) : 0;
    // Must equal the number of entry() calls below, since every later offset is derived from it.
    const WORD entries = WORD(12 + (mapEntries ? 1 : 0));
    // A count word, 12 bytes per entry and the link to the next directory. Without a colour map
    // that is 2 + 144 + 4 = 150 bytes, so bitsAt is 158 and the pixels start at 180. With 256
    // colours there are 13 entries and the pixels start at 1728.
    const DWORD ifdBytes = 2 + DWORD(entries) * 12 + 4;
    const DWORD bitsAt = 8 + ifdBytes;  // three BitsPerSample shorts
    const DWORD xResAt = bitsAt + 6;
    const DWORD yResAt = xResAt + 8;
    const DWORD mapAt = yResAt + 8;
    const DWORD dataAt = mapAt + DWORD(mapEntries) * 6;

    FileOut f(path);
    // From here on the bytes must be written in exactly the order the offsets above assume,
    // because nothing seeks. "II" declares little-endian data, and the 8 places the directory
    // right after this header.
    f.Write("II", 2);
    f.U16(42);
    f.U32(8);
    f.U16(entries);
    // Adds one directory entry. A single short sits in the first half of the four-byte value
    // field, with zeros after it; otherwise the field holds a long or the offset of data stored
    // elsewhere.
    auto entry = [&](WORD tag, WORD type, DWORD count, DWORD value) {
        f.U16(tag);
        f.U16(type);
        f.U32(count);
        if (type == 3 && count == 1) {
            f.U16(WORD(value));
            f.U16(0);
        } else {
            f.U32(value);
        }
    };
    // TIFF requires directory entries in ascending tag order, so a new tag has to go in its sorted
    // place.
    entry(256, 4, 1, DWORD(p.width));
    entry(257, 4, 1, DWORD(p.height));
    if (samples == 3)
        entry(258, 3, 3, bitsAt);
    else
        entry(258, 3, 1, bits);
    entry(259, 3, 1, 1);
    entry(262, 3, 1, photometric);
    entry(273, 4, 1, dataAt);
    entry(277, 3, 1, samples);
    entry(278, 4, 1, DWORD(p.height));
    entry(279, 4, 1, imageBytes);
    entry(282, 5, 1, xResAt);
    entry(283, 5, 1, yResAt);
    entry(296, 3, 1, 2);
    if (mapEntries) entry(320, 3, DWORD(mapEntries) * 3, mapAt);
    // A zero link marks this directory as the last one.
    f.U32(0);
    // Written even for one sample per pixel, when no entry refers to them, because xResAt counts
    // these six bytes.
    for (int i = 0; i < 3; ++i) f.U16(8);
    // Each resolution is a fraction, numerator then denominator; tag 296 above sets its unit to
    // inches.
    f.U32(DWORD(s.script.Resolution));
    f.U32(1);
    f.U32(DWORD(s.script.Resolution));
    f.U32(1);
    // The map holds all reds, then all greens, then all blues. Multiplying by 257 spreads 8 bits
    // over the full 16-bit range: 255 becomes 65535 and 128 becomes 0x8080.
    for (int c = 0; c < 3 && mapEntries; ++c)
        for (WORD i = 0; i < mapEntries; ++i) {
            const TestSourceRgb e = PicturePaletteEntry(p, i);
            const BYTE v = c == 0 ? e.red : c == 1 ? e.green : e.blue;
            f.U16(WORD(v * 257));
        }
    const HGLOBAL rowBlock = GlobalAlloc(GMEM_MOVEABLE, rowBytes + 8);
    if (!rowBlock) return false;
    {
        GlobalLockGuard lock(rowBlock);
        BYTE* row = static_cast<BYTE*>(lock.Get());
        for (int32_t y = 0; row && y < p.height && f.Ok(); ++y) {
            std::memset(row, 0, rowBytes + 8);
            for (int32_t x = 0; x < p.width; ++x) {
                if (samples == 3) {
                    // TIFF stores red first, the reverse of the DIB rows.
                    const TestSourceRgb c = PictureColour(p, x, y);
                    row[3 * x] = c.red;
                    row[3 * x + 1] = c.green;
                    row[3 * x + 2] = c.blue;
                    continue;
                }
                TW_UINT16 v = PictureSample(p, x, y, 0);
                // Samples deeper than 8 bits keep only their high bits, as in FillDib.
                if (p.depth > 8) v = TW_UINT16(v >> (p.depth - 8));
                SetBits(row, uint64_t(x) * bits, v, bits);
            }
            f.Write(row, rowBytes);
        }
    }
    GlobalFree(rowBlock);
    return f.Ok();
}

}  // namespace

// ---------------------------------------------------------------------------

TW_UINT16 SourceImageInfo(SourceData& s, TW_IMAGEINFO* info) noexcept
{
    if (!info) return SourceFail(s, TWCC_BADVALUE);
    if (s.state != SOURCE_READY && s.state != SOURCE_TRANSFERRING) return SourceFail(s, TWCC_SEQERROR);
    if (SourceFailsAt(s, SourcePoint::ImageInfo, s.imageNumber)) return SourceFail(s, s.script.FailCode);
    const PictureSpec p = SourceImageSpec(s);
    *info = TW_IMAGEINFO{};
    // The fixed-point value is a whole part and a fraction; the resolution is always whole here.
    info->XResolution = info->YResolution = TW_FIX32{s.script.Resolution, 0};
    info->ImageWidth = p.width;
    info->ImageLength = p.height;
    info->SamplesPerPixel = TW_INT16(p.type == TWPT_RGB ? 3 : 1);
    for (int i = 0; i < info->SamplesPerPixel; ++i) info->BitsPerSample[i] = TW_INT16(PictureSampleBits(p));
    info->BitsPerPixel = p.depth;
    info->Planar = PlanarNow(s) ? 1 : 0;
    info->PixelType = TW_INT16(p.type);
    info->Compression = s.script.Compression;
    return TWRC_SUCCESS;
}

TW_UINT16 SourceSetupMemXfer(SourceData& s, TW_SETUPMEMXFER* setup) noexcept
{
    if (!setup) return SourceFail(s, TWCC_BADVALUE);
    // The range tests rely on the source states being numbered in the order they are passed
    // through.
    if (s.state < SOURCE_OPEN || s.state > SOURCE_READY) return SourceFail(s, TWCC_SEQERROR);
    if (SourceFailsAt(s, SourcePoint::SetupMemXfer)) return SourceFail(s, s.script.FailCode);
    *setup = TW_SETUPMEMXFER{s.script.MinBufSize, s.script.MaxBufSize, s.script.Preferred};
    return TWRC_SUCCESS;
}

// Puts the strip position back to the first strip of the first plane. It also clears done, which
// otherwise makes SourceMemXfer refuse further calls; the state itself is left alone.
void SourceResetStrips(SourceData& s) noexcept
{
    s.plane = 0;
    s.bandTop = 0;
    s.bandRows = 0;
    s.column = 0;
    s.strip = 0;
    s.done = false;
}

// Delivers the next strip into the application's buffer. Strips run left to right within a band,
// bands run top to bottom, and in planar mode the whole picture repeats for each of three planes.
// Calls that fail return before the position advances.
TW_UINT16 SourceMemXfer(SourceData& s, TW_IMAGEMEMXFER* x) noexcept
{
    if (!x) return SourceFail(s, TWCC_BADVALUE);
    if ((s.state != SOURCE_READY && s.state != SOURCE_TRANSFERRING) || s.done)
        return SourceFail(s, TWCC_SEQERROR);
    if (SourceFailsAt(s, SourcePoint::MemXfer, s.strip)) return SourceFail(s, s.script.FailCode);
    if (SourceCancelsAt(s, SourcePoint::MemXfer, s.strip)) {
        // A cancel ends the picture: with done set, further strips are refused with TWCC_SEQERROR.
        s.state = SOURCE_TRANSFERRING;
        s.done = true;
        return TWRC_CANCEL;
    }
    // The buffer is the application's: it must lie inside one live block.
    const TW_MEMORY m = x->Memory;
    if (!(m.Flags & TWMF_POINTER) || !m.TheMem || m.Length == 0 || !GlobalFindBlock(m.TheMem, m.Length))
        return SourceFail(s, TWCC_BADVALUE);

    const PictureSpec p = SourceImageSpec(s);
    const bool planar = PlanarNow(s);
    // With 100 pixels and StripColumns of 40, a band goes out as strips of 40, 40 and 20 columns.
    // Zero or less sends full rows.
    const int32_t left = p.width - s.column;
    const int32_t columns = s.script.StripColumns > 0 ? std::min(s.script.StripColumns, left) : left;
    // The extra columns widen the reported strip and its row stride, but PackRow fills only the
    // real ones, so the surplus stays zero.
    const int32_t extra = s.script.Fault == StripFault::WideColumns ? s.script.ExtraColumns : 0;
    const uint64_t bytesPerRow =
        RowDataBytes(p, uint64_t(columns + extra), planar) + uint64_t(s.script.BytesPerRowPad);
    // The script's row count is limited by what the buffer holds and by the rows left: a 1000-byte
    // buffer with 300-byte rows takes at most 3. Later strips of the band reuse the count, so they
    // cover the same rows.
    if (s.column == 0) {
        // A band's rows are set by its first (widest) strip.
        int64_t rows = s.script.StripRows > 0 ? s.script.StripRows : int64_t(m.Length / bytesPerRow);
        rows = std::min<int64_t>(rows, int64_t(m.Length / bytesPerRow));
        s.bandRows = int32_t(std::min<int64_t>(rows, p.height - s.bandTop));
    }
    const int32_t rows = s.bandRows;
    // Catches a buffer smaller than one row, and a smaller buffer offered in the middle of a band.
    if (rows < 1 || uint64_t(rows) * bytesPerRow > m.Length) return SourceFail(s, TWCC_BADVALUE);

    BYTE* out = static_cast<BYTE*>(m.TheMem);
    // PackRow expects zeroed memory, and this also gives the padding a fixed content.
    std::memset(out, 0, size_t(uint64_t(rows) * bytesPerRow));
    for (int32_t j = 0; j < rows; ++j)
        PackRow(p, s.bandTop + j, s.column, columns, planar ? s.plane : -1,
                out + size_t(uint64_t(j) * bytesPerRow));

    const bool lastOfPlane = s.column + columns >= p.width && s.bandTop + rows >= p.height;
    const bool last = lastOfPlane && (!planar || s.plane == 2);
    x->Compression =
        s.script.Fault == StripFault::Compressed ? TW_UINT16(TWCP_PACKBITS) : s.script.Compression;
    x->BytesPerRow = TW_UINT32(bytesPerRow);
    x->Columns = TW_UINT32(columns + extra);
    x->Rows = TW_UINT32(rows);
    x->XOffset = TW_UINT32(s.column);
    x->YOffset = TW_UINT32(s.bandTop);
    x->BytesWritten = TW_UINT32(uint64_t(rows) * bytesPerRow);
    // The faults falsify only the reported fields. The position below advances by the local
    // values, so the strips that follow are still cut correctly.
    switch (s.script.Fault) {
        case StripFault::Overrun:
            if (s.strip == 0) x->BytesWritten = m.Length + 16;
            break;
        case StripFault::XOffsetBeyond:
            if (s.strip == 1) x->XOffset = TW_UINT32(p.width);
            break;
        case StripFault::YOffsetBeyond:
            if (last) x->YOffset = TW_UINT32(p.height);
            break;
        case StripFault::ShortData:
            // Reports half the rows, rounded down: a first strip of 5 rows claims the bytes of 2.
            if (rows >= 2 && s.strip == 0) x->BytesWritten = TW_UINT32(uint64_t(rows / 2) * bytesPerRow);
            break;
        default:
            break;
    }

    s.state = SOURCE_TRANSFERRING;
    // Counts on across bands and planes, so the script's strip numbers refer to the whole picture.
    ++s.strip;
    s.column += columns;
    // The band moves down only after its last column is sent; until then the next strip lies to
    // the right.
    if (s.column >= p.width) {
        s.column = 0;
        s.bandTop += rows;
    }
    if (!lastOfPlane) return TWRC_SUCCESS;
    // Planes end one by one, each with its own XFERDONE.
    if (!last) {
        ++s.plane;
        s.bandTop = 0;
        s.column = 0;
        return TWRC_XFERDONE;
    }
    s.done = true;
    return TWRC_XFERDONE;
}

// Builds the current picture as a packed DIB in a new movable block, or returns a null handle when
// memory runs out. The caller owns the block.
HGLOBAL SourceBuildDib(const SourceData& s) noexcept
{
    const PictureSpec p = SourceImageSpec(s);
    const DibShape d = DibShapeOf(s, p);
    const HGLOBAL dib = GlobalAlloc(GMEM_MOVEABLE, d.bytes);
    if (!dib) return HGLOBAL{};
    {
        GlobalLockGuard lock(dib);
        if (!lock.Get()) {
            GlobalFree(dib);
            return HGLOBAL{};
        }
        FillDib(s, p, d, static_cast<BYTE*>(lock.Get()));
    }
    return dib;
}

TW_UINT16 SourceNativeXfer(SourceData& s, TW_UINT32* handle) noexcept
{
    if (!handle) return SourceFail(s, TWCC_BADVALUE);
    if (!TransferReady(s)) return SourceFail(s, TWCC_SEQERROR);
    if (SourceFailsAt(s, SourcePoint::NativeXfer, s.imageNumber)) return SourceFail(s, s.script.FailCode);
    // Set before the cancel check, so a cancelled picture also counts as being transferred.
    s.state = SOURCE_TRANSFERRING;
    if (SourceCancelsAt(s, SourcePoint::NativeXfer, s.imageNumber)) return TWRC_CANCEL;
    // On success the block passes to the application with the handle; nothing here keeps or frees
    // it.
    const HGLOBAL dib = SourceBuildDib(s);
    if (!dib) return SourceFail(s, TWCC_LOWMEMORY);
    *handle = TW_UINT32(WORD(dib));
    return TWRC_XFERDONE;
}

// Reads or sets the name and format that SourceFileXfer will use. MSG_SET checks both before
// storing either, so a refused call leaves the previous pair in force.
TW_UINT16 SourceSetupFileXfer(SourceData& s, TW_UINT16 msg, TW_SETUPFILEXFER* setup) noexcept
{
    if (!setup) return SourceFail(s, TWCC_BADVALUE);
    if (s.state < SOURCE_OPEN || s.state > SOURCE_READY) return SourceFail(s, TWCC_SEQERROR);
    switch (msg) {
        case MSG_GETDEFAULT:
            std::snprintf(s.fileName, sizeof s.fileName, "%s", s.script.DefaultFile);
            s.fileFormat = s.script.DefaultFormat;
            [[fallthrough]];
        case MSG_GET:
            *setup = TW_SETUPFILEXFER{};
            std::memcpy(setup->FileName, s.fileName, sizeof setup->FileName);
            setup->Format = s.fileFormat;
            return TWRC_SUCCESS;
        case MSG_SET: {
            // The name is the application's: it must end inside its field.
            if (!std::memchr(setup->FileName, 0, sizeof setup->FileName) || !setup->FileName[0])
                return SourceFail(s, TWCC_BADVALUE);
            // The upper bound is tested first because Format comes from the application and then
            // indexes the script's table.
            if (setup->Format > TWFF_JFIF || !s.script.FileFormats[setup->Format])
                return SourceFail(s, TWCC_BADVALUE);
            std::memcpy(s.fileName, setup->FileName, sizeof s.fileName);
            s.fileFormat = setup->Format;
            return TWRC_SUCCESS;
        }
        default:
            return SourceFail(s, TWCC_BADPROTOCOL);
    }
}

TW_UINT16 SourceFileXfer(SourceData& s) noexcept
{
    if (!TransferReady(s)) return SourceFail(s, TWCC_SEQERROR);
    if (SourceFailsAt(s, SourcePoint::FileXfer, s.imageNumber)) return SourceFail(s, s.script.FailCode);
    s.state = SOURCE_TRANSFERRING;
    if (SourceCancelsAt(s, SourcePoint::FileXfer, s.imageNumber)) return TWRC_CANCEL;
    const PictureSpec p = SourceImageSpec(s);
    bool ok;
    // MSG_SET accepts whatever formats the script lists, so one that is not written here can still
    // arrive and ends in TWCC_OPERATIONERROR.
    switch (s.fileFormat) {
        case TWFF_TIFF:
            ok = WriteTiff(s, p, s.fileName);
            break;
        case TWFF_BMP:
            ok = WriteBmp(s, p, s.fileName);
            break;
        default:
            ok = false;
            break;  // the source writes no other format
    }
    return ok ? TW_UINT16(TWRC_XFERDONE) : SourceFail(s, TWCC_OPERATIONERROR);
}

TW_UINT16 SourcePalette(SourceData& s, TW_PALETTE8* palette) noexcept
{
    if (!palette) return SourceFail(s, TWCC_BADVALUE);
    if (s.state < SOURCE_OPEN) return SourceFail(s, TWCC_SEQERROR);
    if (SourceFailsAt(s, SourcePoint::Palette8)) return SourceFail(s, s.script.FailCode);
    const PictureSpec p = SourceImageSpec(s);
    // RGB counts as 8 bits and deeper samples are capped there, so the computed size never exceeds
    // 256 colours; depth 4 gives 16.
    const int bits = std::min<int>(8, p.type == TWPT_RGB ? 8 : p.depth);
    *palette = TW_PALETTE8{};
    // A negative PaletteColors means the size follows the depth; zero or more is reported as it
    // stands.
    palette->NumColors = TW_UINT16(s.script.PaletteColors >= 0 ? s.script.PaletteColors : (1 << bits));
    palette->PaletteType = s.script.PaletteType;
    // All 256 entries are filled, whatever NumColors says.
    for (int i = 0; i < 256; ++i) {
        const TestSourceRgb c = PicturePaletteEntry(p, i);
        // The index base shifts the numbering and wraps at a byte: with a base of 1, entry 255 is
        // numbered 0.
        palette->Colors[i] = TW_ELEMENT8{BYTE(i + s.script.PaletteIndexBase), c.red, c.green, c.blue};
    }
    return TWRC_SUCCESS;
}

}  // namespace twain
