// The TIFF reader: refusals, the strip table, the image buffer, the strip
// readers for every uncompressed layout, and the colour map.
#include <algorithm>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "codecs.h"
#include "dos/dos.h"
#include "editor/display/display.h"
#include "formats.h"
#include "gdi/gdi.h"
#include "kernel/memory.h"
#include "lzw.h"

namespace fotrel {

namespace {

constexpr DWORD TABLE_LIMIT = 65536;  // the strip tables and the colour map are read into one 64 KB block
constexpr DWORD FILE_HEADER_BYTES = 8;  // byte order, magic and first directory: no strip starts inside them
constexpr WORD MAP_ENTRIES_256 = 768;

DWORD Dword(WORD low, WORD high) noexcept
{
    return DWORD(low) | DWORD(high) << 16;
}

// One global block locked for the life of a scope.
class GlobalBlock {
public:
    explicit GlobalBlock(DWORD bytes, UINT flags = GMEM_MOVEABLE) noexcept
        : h_(bytes ? GlobalAlloc(flags, bytes) : HGLOBAL{}),
          p_(h_ ? static_cast<BYTE*>(GlobalLock(h_)) : nullptr)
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
    HGLOBAL Handle() const noexcept { return h_; }

private:
    HGLOBAL h_;
    BYTE* p_;
};

// Reads the file in order, seeking only where the next read starts elsewhere.
class TiffInput {
public:
    TiffInput(HFILE file, DWORD length) noexcept : file_(file), length_(length) {}
    DWORD Length() const noexcept { return length_; }
    // Reads n bytes at offset; false for a short or failed read.
    bool ReadAt(DWORD offset, BYTE* dst, DWORD n) noexcept
    {
        if (offset != position_) {
            if (_llseek(file_, LONG(offset), 0) != LONG(offset)) return Fail();
            position_ = offset;
        }
        if (n == 0) return true;
        if (_hread(file_, dst, LONG(n)) != LONG(n)) return Fail();
        position_ += n;
        return true;
    }

private:
    bool Fail() noexcept
    {
        position_ = 0xFFFFFFFF;
        return false;
    }
    HFILE file_;
    DWORD length_;
    DWORD position_ = 0xFFFFFFFF;
};

// How each file row becomes a buffer row.
enum class RowKind {
    Direct,     // bytes as they are: RGB, gray, 256 colours
    Bits,       // 1 bit a pixel to bytes 0 and 1
    Nibbles,    // 4 bits a pixel to indices or 16 gray levels
    BitPlanes,  // one bit of the index from each plane
    PlanarRgb,  // one byte of the pixel from each plane
};

// Everything the strip readers need of a file.
struct StripPlan {
    RowKind kind;
    WORD planes;         // runs of strips: 1, 3 (planar RGB), 3 or 4 (bit planes)
    DWORD fileRowBytes;  // bytes of one row of one plane in the file
    WORD rowsPerStrip;   // never 0: an absent value means the whole image
    WORD height, width;
    const DWORD* strips;  // strip offsets; one entry for a single strip
    const DWORD* counts;  // strip byte counts, or null when the file gives none
    DWORD stripCount;
    bool singleStrip;  // one strip: rows follow one another without a limit
};

// The file offset of row r of plane p, or 0xFFFFFFFF when its strip is past the table.
DWORD RowOffset(const StripPlan& plan, WORD p, WORD r) noexcept
{
    if (plan.singleStrip) return plan.strips[0] + DWORD(r) * plan.fileRowBytes;
    const DWORD perPlane = plan.stripCount / plan.planes;
    const DWORD index = DWORD(p) * perPlane + r / plan.rowsPerStrip;
    if (r / plan.rowsPerStrip >= perPlane || index >= plan.stripCount) return 0xFFFFFFFF;
    return plan.strips[index] + DWORD(r % plan.rowsPerStrip) * plan.fileRowBytes;
}

// Checks, before the buffer exists, that every strip lies in the table and
// every row inside the file: a strip past the table is an illegal file, data
// past the end a short read. A strip that starts inside the file header, or
// whose byte count holds fewer rows than it has to give, cannot deliver its
// rows: that too is a read that does not happen.
int16_t CheckStrips(const StripPlan& plan, DWORD fileLength) noexcept
{
    const WORD stride = plan.singleStrip ? plan.height : plan.rowsPerStrip;
    for (WORD p = 0; p < plan.planes; ++p) {
        for (DWORD r = 0; r < plan.height; r += stride) {
            const DWORD start = RowOffset(plan, p, WORD(r));
            if (start == 0xFFFFFFFF) return ERR_ILLEGAL_FILE;
            if (start < FILE_HEADER_BYTES) return ERR_READ;
            const DWORD rows = std::min<DWORD>(stride, plan.height - r);
            const uint64_t bytes = uint64_t(rows) * plan.fileRowBytes;
            if (uint64_t(start) + bytes > fileLength) return ERR_READ;
            if (plan.counts) {
                const DWORD index = plan.singleStrip ? 0 : p * (plan.stripCount / plan.planes) + r / stride;
                if (plan.counts[index] < bytes) return ERR_READ;
            }
        }
    }
    return 0;
}

// A table of count SHORT or LONG values at value (or inside the entry when
// they fit in four bytes) in the file's order, widened to 32 bits.
int16_t TiffReadTable(TiffInput& in, DWORD count, WORD type, DWORD value, bool motorola,
                      DWORD* entries) noexcept
{
    const DWORD size = type == 3 ? 2 : 4;
    if (count * size > TABLE_LIMIT) return ERR_ILLEGAL_FILE;
    if (count * size <= 4) {
        if (size == 4) {
            entries[0] = value;
        } else {
            // A 32-bit value field holding two 16-bit entries in the file's order.
            entries[0] = motorola ? value >> 16 : value & 0xFFFF;
            if (count > 1) entries[1] = motorola ? value & 0xFFFF : value >> 16;
        }
        return 0;
    }
    GlobalBlock raw(count * size);
    if (!raw.Get()) return ERR_NO_MEMORY;
    if (!in.ReadAt(value, raw.Get(), count * size)) return ERR_READ;
    const BYTE* b = raw.Get();
    for (DWORD i = 0; i < count; ++i, b += size) {
        if (size == 2)
            entries[i] = motorola ? DWORD(b[0] << 8 | b[1]) : DWORD(b[0] | b[1] << 8);
        else
            entries[i] = motorola ? DWORD(b[0]) << 24 | DWORD(b[1]) << 16 | DWORD(b[2]) << 8 | b[3]
                                  : DWORD(b[0]) | DWORD(b[1]) << 8 | DWORD(b[2]) << 16 | DWORD(b[3]) << 24;
    }
    return 0;
}

// The strip offsets and, when the file has them, the byte counts: one block
// of two tables, kept in the header record until the read ends.
int16_t TiffReadStripTables(TiffInput& in, TiffHeader& h, bool motorola, DWORD** offsets,
                            DWORD** counts) noexcept
{
    const DWORD count = h.stripCount;
    if (count * (h.stripOffsetsType == 3 ? 2 : 4) > TABLE_LIMIT) return ERR_ILLEGAL_FILE;
    h.stripTable = GlobalAlloc(GMEM_MOVEABLE, count * 8);
    if (!h.stripTable) return ERR_NO_MEMORY;
    DWORD* entries = static_cast<DWORD*>(GlobalLock(h.stripTable));
    if (!entries) return ERR_NO_MEMORY;
    *offsets = entries;
    int16_t r = TiffReadTable(in, count, h.stripOffsetsType, Dword(h.stripOffsetsLow, h.stripOffsetsHigh),
                              motorola, entries);
    if (r < 0 || h.stripByteCountsType == 0) return r;
    *counts = entries + count;
    return TiffReadTable(in, count, h.stripByteCountsType, Dword(h.stripByteCountsLow, h.stripByteCountsHigh),
                         motorola, entries + count);
}

// The palette of the ColorMap: all red values, then green, then blue, 16
// bits each; a value below 256 is taken as it is, a larger one gives its
// high byte.
int16_t TiffReadColorMap(TiffInput& in, TiffHeader& h, bool motorola) noexcept
{
    const DWORD values = h.colorMapCount, n = values / 3;
    if (n == 0 || values * 2 > TABLE_LIMIT) return ERR_ILLEGAL_FILE;
    GlobalBlock raw(values * 2);
    GlobalBlock logical(4 + n * sizeof(PALETTEENTRY));
    if (!raw.Get() || !logical.Get()) return ERR_NO_MEMORY;
    if (!in.ReadAt(Dword(h.colorMapOffsetLow, h.colorMapOffsetHigh), raw.Get(), values * 2)) return ERR_READ;
    auto value = [&](DWORD i) {
        const BYTE* b = raw.Get() + 2 * i;
        const WORD v = motorola ? WORD(b[0] << 8 | b[1]) : WORD(b[0] | b[1] << 8);
        return BYTE(v < 256 ? v : v >> 8);
    };
    auto* palette = reinterpret_cast<LOGPALETTE*>(logical.Get());
    palette->palVersion = 0x300;
    palette->palNumEntries = WORD(n);
    for (DWORD i = 0; i < n; ++i)
        palette->palPalEntry[i] = PALETTEENTRY{value(i), value(n + i), value(2 * n + i), 0};
    h.palette = CreatePalette(palette);
    return h.palette ? 0 : ERR_CANNOT_CREATE_PALETTE;
}

// Rows of the file that follow one another from row r on, at most limit of
// them: to the end of the strip, and on into the next strips as long as
// they are stored back to back.
WORD RowsInRun(const StripPlan& plan, WORD r, DWORD limit) noexcept
{
    const DWORD start = RowOffset(plan, 0, r);
    DWORD rows = 1;
    while (rows < limit && r + rows < plan.height &&
           RowOffset(plan, 0, WORD(r + rows)) == start + rows * plan.fileRowBytes)
        ++rows;
    return WORD(rows);
}

// Rows stored as they are are read in runs of up to this many bytes into a
// block that stays in the processor's cache, and copied to the buffer from
// there: a call into the file layer for every row costs more than the second
// copy.
constexpr DWORD DIRECT_RUN_BYTES = 262144;

// An image of at least this many bytes is larger than the caches keep: its
// rows go to the buffer with streaming stores, which write the lines without
// reading them in first and leave the cache to the run block.
constexpr uint64_t STREAM_IMAGE_BYTES = 8u << 20;

void StreamRow(BYTE* dst, const BYTE* src, size_t n) noexcept
{
#if defined(__SSE2__)
    const size_t head = std::min(n, size_t((64 - (reinterpret_cast<uintptr_t>(dst) & 63)) & 63));
    std::memcpy(dst, src, head);
    size_t i = head;
    for (; i + 64 <= n; i += 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 32));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 48));
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i), a);
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i + 16), b);
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i + 32), c);
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i + 48), d);
    }
    std::memcpy(dst + i, src + i, n - i);
    // Streaming stores are weakly ordered: the fence makes them visible to
    // every thread before the row is handed on.
    _mm_sfence();
#else
    std::memcpy(dst, src, n);
#endif
}

// Reads the rows of plan into the buffer, one output row after another.
// scratch holds one file row of every plane.
int16_t TiffReadRows(TiffInput& in, const TiffHeader& h, const StripPlan& plan, BYTE* scratch) noexcept
{
    RowScope out(h.buffer, 0, ROW_WRITE);
    if (out.Result() != 1) return out.Result() < 0 ? out.Result() : int16_t(ERR_NO_MEMORY);
    ReaderProgress progress(plan.height);
    const bool wiz = h.whiteIsZero != 0;
    const bool gray = h.info.imageType == IMAGE_GRAY;
    const DWORD n = plan.fileRowBytes;
    // The run block is a help, not a need: without it rows are read one by one.
    const DWORD runLimit = plan.kind == RowKind::Direct && n > 0 ? DIRECT_RUN_BYTES / n : 0;
    GlobalBlock run(runLimit > 1 ? std::min<DWORD>(runLimit, plan.height) * n : 0);
    const bool stream = uint64_t(n) * plan.height >= STREAM_IMAGE_BYTES;
    WORD runFirst = 0, runRows = 0;
    for (WORD r = 0; r < plan.height; ++r) {
        const std::span<BYTE> row = out.Next();
        if (row.empty()) return ERR_READ;
        if (plan.kind == RowKind::Direct && n > row.size()) return ERR_READ;
        if (plan.kind == RowKind::Direct && run.Get()) {
            if (r >= runFirst + runRows) {
                runFirst = r;
                runRows = RowsInRun(plan, r, runLimit);
                if (!in.ReadAt(RowOffset(plan, 0, r), run.Get(), DWORD(runRows) * n)) return ERR_READ;
            }
            BYTE* const from = run.Get() + DWORD(r - runFirst) * n;
            if (wiz) RowInvert(from, WORD(n));
            if (stream)
                StreamRow(row.data(), from, n);
            else
                std::memcpy(row.data(), from, n);
        } else if (plan.kind == RowKind::Direct) {
            if (!in.ReadAt(RowOffset(plan, 0, r), row.data(), n)) return ERR_READ;
            if (wiz) RowInvert(row.data(), WORD(n));
        } else {
            for (WORD p = 0; p < plan.planes; ++p)
                if (!in.ReadAt(RowOffset(plan, p, r), scratch + p * n, n)) return ERR_READ;
            const std::span<const BYTE> packed(scratch, n * plan.planes);
            switch (plan.kind) {
                case RowKind::Bits:
                    BitsToBytes(packed, row, plan.width, wiz);
                    break;
                case RowKind::Nibbles:
                    NibblesToBytes(packed, row, gray, n, false, gray && wiz);
                    break;
                case RowKind::BitPlanes: {
                    // The first plane gives bit 0, unless an 8-colour file marks
                    // its planes as blue, green, red.
                    const bool reversed = plan.planes == 3 && h.planeOrderMarker;
                    std::fill(row.begin(), row.end(), BYTE(0));
                    for (WORD p = 0; p < plan.planes; ++p) {
                        const BYTE bit = BYTE(1u << (reversed ? plan.planes - 1 - p : p));
                        const BYTE* plane = scratch + p * n;
                        for (WORD x = 0; x < plan.width; ++x)
                            if (plane[x >> 3] & (0x80 >> (x & 7))) row[x] |= bit;
                    }
                    break;
                }
                case RowKind::PlanarRgb:
                    for (WORD x = 0; x < plan.width; ++x) {
                        row[3 * x] = scratch[x];
                        row[3 * x + 1] = scratch[n + x];
                        row[3 * x + 2] = scratch[2 * n + x];
                    }
                    break;
                case RowKind::Direct:
                    break;
            }
        }
        if (!progress.Step()) return ERR_CANCELLED;
    }
    return out.End() < 0 ? ERR_READ : 0;
}

// ---------------------------------------------------------------------------
// Compressed strips: LZW, PackBits and Modified Huffman, strip by strip.

constexpr DWORD LZW_PIECE = 16384;  // LZW input is read in pieces of this size
constexpr DWORD PACKBITS_WINDOW = 16400, PACKBITS_FILL = 16384;
constexpr DWORD CCITT_SINGLE_LIMIT = 32752;  // a single CCITT strip must stay below this
constexpr DWORD CCITT_STRIP_LIMIT = 16384;   // each of several CCITT strips must fit this
constexpr DWORD LZW_STRIP_LIMIT = 65533;     // each of several LZW strips must fit a 64 KB block

// One strip: where it lies, its bytes and its rows.
struct StripSpan {
    DWORD offset, bytes;
    WORD firstRow, rows;
};

// The strips in row order, checked against the table and the file. A single
// strip without a byte count is taken to hold the image and 4096 bytes more,
// as far as the file goes.
int16_t StripAt(const StripPlan& plan, const TiffHeader& h, DWORD fileLength, DWORD s,
                StripSpan& out) noexcept
{
    const WORD stride = plan.singleStrip ? plan.height : plan.rowsPerStrip;
    if (s >= plan.stripCount) return ERR_ILLEGAL_FILE;
    out.firstRow = WORD(s * stride);
    out.rows = WORD(std::min<DWORD>(stride, plan.height - out.firstRow));
    out.offset = plan.strips[s];
    if (out.offset < FILE_HEADER_BYTES || out.offset > fileLength) return ERR_READ;
    uint64_t bytes = 0;
    if (plan.counts) {
        bytes = plan.counts[s];
        if (bytes > fileLength - out.offset) return ERR_READ;
    } else {
        const uint64_t pixels = uint64_t(h.info.width) * h.info.height;
        bytes = std::min<uint64_t>((h.info.imageType == IMAGE_RGB ? 3 * pixels : pixels) + 4096,
                                   fileLength - out.offset);
    }
    out.bytes = DWORD(bytes);
    return 0;
}

// Turns one decoded file row into its buffer row: differencing undone,
// 1- and 4-bit pixels widened, white-is-zero gray and indices inverted.
void TiffFinishRow(const TiffHeader& h, const StripPlan& plan, std::span<BYTE> packed, std::span<BYTE> row,
                   bool predictor) noexcept
{
    const bool wiz = h.whiteIsZero != 0;
    const bool gray = h.info.imageType == IMAGE_GRAY;
    switch (plan.kind) {
        case RowKind::Bits:
            BitsToBytes(packed, row, plan.width, wiz);
            // Differencing in a black and white file applies to the first bytes
            // of the widened row only, as many as the packed row holds.
            if (predictor) PredictorDecodeRow(row.first(std::min(row.size(), packed.size())), 1);
            return;
        case RowKind::Nibbles:
            NibblesToBytes(packed, row, gray, packed.size(), predictor, gray && wiz);
            return;
        default:
            if (predictor) PredictorDecodeRow(packed, h.info.imageType == IMAGE_RGB ? 3 : 1);
            std::memcpy(row.data(), packed.data(), std::min(row.size(), packed.size()));
            if (wiz) RowInvert(row.data(), WORD(std::min(row.size(), packed.size())));
            return;
    }
}

// Scratch state of the three decoders, allocated once for the whole read.
struct CompressedState {
    GlobalBlock input;
    GlobalBlock decoder;
    explicit CompressedState(WORD compression) noexcept
        : input(compression == TIFF_COMPRESSION_LZW        ? LZW_PIECE
                : compression == TIFF_COMPRESSION_PACKBITS ? PACKBITS_WINDOW
                                                           : CCITT_SINGLE_LIMIT + 2),
          decoder(compression == TIFF_COMPRESSION_LZW     ? DWORD(sizeof(LzwDecoder))
                  : compression == TIFF_COMPRESSION_CCITT ? DWORD(sizeof(CcittTables))
                                                          : 0)
    {
    }
};

// Decodes one LZW strip into the rows of out, through scratch, reading the
// input in pieces. Data that end before the strip's rows are full are a
// short read: the rows they lack never came.
int16_t TiffLzwStrip(TiffInput& in, const TiffHeader& h, const StripPlan& plan, const StripSpan& strip,
                     CompressedState& st, std::span<BYTE> scratch, RowScope& out,
                     ReaderProgress& progress) noexcept
{
    LzwDecoder& dec = *reinterpret_cast<LzwDecoder*>(st.decoder.Get());
    if (LzwDecodeBegin(dec, LZW_TIFF) < 0) return ERR_LZW_CODE;
    BYTE* const piece = st.input.Get();
    DWORD pos = strip.offset, left = strip.bytes;
    size_t used = 0, length = 0;
    bool ended = false;
    for (WORD r = 0; r < strip.rows; ++r) {
        size_t filled = 0;
        while (filled < scratch.size() && !ended) {
            if (used == length) {
                if (left == 0) {
                    ended = true;
                    break;
                }
                length = std::min(LZW_PIECE, left);
                if (!in.ReadAt(pos, piece, DWORD(length))) return ERR_READ;
                pos += DWORD(length);
                left -= DWORD(length);
                used = 0;
            }
            size_t inUsed = 0, outUsed = 0;
            LzwStop stop = LzwStop::OutputFull;
            if (LzwDecode(dec, std::span<const BYTE>(piece + used, length - used), inUsed,
                          scratch.subspan(filled), outUsed, stop) < 0)
                return ERR_LZW_CODE;
            used += inUsed;
            filled += outUsed;
            if (stop == LzwStop::EndOfData) ended = true;
            if (stop == LzwStop::InputEnd) used = length;
            if (stop == LzwStop::OutputFull && inUsed == 0 && outUsed == 0) ended = true;
        }
        if (filled < scratch.size()) return ERR_READ;
        const std::span<BYTE> row = out.Next();
        if (row.empty()) return ERR_READ;
        TiffFinishRow(h, plan, scratch, row, h.predictor == 2);
        if (!progress.Step()) return ERR_CANCELLED;
    }
    return 0;
}

// Decodes one PackBits strip: a window of the file, topped up as it is used.
int16_t TiffPackBitsStrip(TiffInput& in, const TiffHeader& h, const StripPlan& plan, const StripSpan& strip,
                          CompressedState& st, std::span<BYTE> scratch, RowScope& out,
                          ReaderProgress& progress) noexcept
{
    BYTE* const window = st.input.Get();
    DWORD pos = strip.offset, left = strip.bytes;
    size_t length = 0, used = 0;
    for (WORD r = 0; r < strip.rows; ++r) {
        size_t rowPos = 0;
        for (;;) {
            const int16_t d =
                PackBitsDecodeRow(std::span<const BYTE>(window, length), used, scratch, rowPos, left > 0);
            if (d == 1) break;
            if (d != PACKBITS_NEED_INPUT) return ERR_READ;
            std::memmove(window, window + used, length - used);
            length -= used;
            used = 0;
            const DWORD top = std::min<DWORD>(DWORD(PACKBITS_FILL - length), left);
            if (top == 0 || !in.ReadAt(pos, window + length, top)) return ERR_READ;
            pos += top;
            left -= top;
            length += top;
        }
        const std::span<BYTE> row = out.Next();
        if (row.empty()) return ERR_READ;
        TiffFinishRow(h, plan, scratch, row, false);
        if (!progress.Step()) return ERR_CANCELLED;
    }
    return 0;
}

// Decodes one Modified Huffman strip, read whole; each row starts on a byte.
int16_t TiffCcittStrip(TiffInput& in, const TiffHeader& h, const StripPlan& plan, const StripSpan& strip,
                       CompressedState& st, RowScope& out, ReaderProgress& progress) noexcept
{
    const DWORD limit = plan.singleStrip ? CCITT_SINGLE_LIMIT : CCITT_STRIP_LIMIT;
    const DWORD bytes = std::min(strip.bytes, limit);
    if (!plan.singleStrip && strip.bytes >= 65536) return ERR_READ;
    if (plan.singleStrip ? bytes >= limit : strip.bytes > limit) return ERR_TIFF_STRIP_TOO_LARGE;
    BYTE* const data = st.input.Get();
    if (!in.ReadAt(strip.offset, data, bytes)) return ERR_READ;
    data[bytes] = data[bytes + 1] = 0;  // the 13-bit look-ahead may reach two bytes past the end
    const CcittTables& tables = *reinterpret_cast<const CcittTables*>(st.decoder.Get());
    size_t pos = 0;
    for (WORD r = 0; r < strip.rows; ++r) {
        const std::span<BYTE> row = out.Next();
        if (row.empty()) return ERR_READ;
        size_t consumed = 0;
        const int16_t d =
            CcittDecodeRow(std::span<const BYTE>(data + pos, bytes - pos), row.first(plan.width), consumed,
                           h.whiteIsZero != 0, plan.width, tables);
        if (d < 0) return ERR_CCITT_CODE;
        pos += std::min(consumed, bytes - pos);
        if (!progress.Step()) return ERR_CANCELLED;
    }
    return 0;
}

// Checks, before the buffer exists, that every compressed strip lies in the
// table and the file and holds enough data to fill its rows at the best
// ratio its coding allows: an LZW code (9 bits at least) gives at most a
// 2048-byte string, a PackBits run 128 bytes for 2, and a Modified Huffman
// row takes one byte at least.
int16_t CheckCompressedStrips(const StripPlan& plan, const TiffHeader& h, DWORD fileLength) noexcept
{
    const DWORD stride = plan.singleStrip ? plan.height : plan.rowsPerStrip;
    const DWORD strips = (DWORD(plan.height) + stride - 1) / stride;
    for (DWORD s = 0; s < strips; ++s) {
        StripSpan strip{};
        const int16_t r = StripAt(plan, h, fileLength, s, strip);
        if (r < 0) return r;
        const uint64_t bits = uint64_t(strip.bytes) * 8;
        const uint64_t most = h.info.compression == TIFF_COMPRESSION_LZW        ? bits / 9 * 2048
                              : h.info.compression == TIFF_COMPRESSION_PACKBITS ? uint64_t(strip.bytes) * 64
                                                                                : uint64_t(strip.bytes);
        const uint64_t need = h.info.compression == TIFF_COMPRESSION_CCITT
                                  ? strip.rows
                                  : uint64_t(strip.rows) * plan.fileRowBytes;
        if (need > most) return ERR_READ;
    }
    return 0;
}

// Reads every strip of a compressed file in row order.
int16_t TiffReadCompressed(TiffInput& in, const TiffHeader& h, const StripPlan& plan, BYTE* scratch) noexcept
{
    const WORD compression = h.info.compression;
    CompressedState st(compression);
    if (!st.input.Get() || (compression != TIFF_COMPRESSION_PACKBITS && !st.decoder.Get()))
        return ERR_NO_MEMORY;
    if (compression == TIFF_COMPRESSION_CCITT) {
        auto& tables = *reinterpret_cast<CcittTables*>(st.decoder.Get());
        if (CcittTablesLoad(ResourceSet_MHCODES(), CCITT_WHITE, tables) < 0 ||
            CcittTablesLoad(ResourceSet_MHCODES(), CCITT_BLACK, tables) < 0)
            return ERR_NO_MEMORY;
    }
    RowScope out(h.buffer, 0, ROW_WRITE);
    if (out.Result() != 1) return out.Result() < 0 ? out.Result() : int16_t(ERR_NO_MEMORY);
    ReaderProgress progress(plan.height);
    const std::span<BYTE> packed(scratch, plan.fileRowBytes);
    const DWORD stride = plan.singleStrip ? plan.height : plan.rowsPerStrip;
    const DWORD strips = (DWORD(plan.height) + stride - 1) / stride;
    for (DWORD s = 0; s < strips; ++s) {
        StripSpan strip{};
        int16_t r = StripAt(plan, h, in.Length(), s, strip);
        if (r < 0) return r;
        if (compression == TIFF_COMPRESSION_LZW) {
            if (!plan.singleStrip && strip.bytes > LZW_STRIP_LIMIT) return ERR_READ;
            r = TiffLzwStrip(in, h, plan, strip, st, packed, out, progress);
        } else if (compression == TIFF_COMPRESSION_PACKBITS) {
            r = TiffPackBitsStrip(in, h, plan, strip, st, packed, out, progress);
        } else {
            r = TiffCcittStrip(in, h, plan, strip, st, out, progress);
        }
        if (r < 0) return r;
    }
    return out.End() < 0 ? ERR_READ : 0;
}

// The layout's strip plan: row kind, planes and file row size.
int16_t TiffPlanLayout(const TiffHeader& h, StripPlan& plan) noexcept
{
    const DWORD w = h.info.width;
    plan.width = h.info.width;
    plan.height = h.info.height;
    plan.planes = 1;
    switch (h.info.subtype) {
        case 1:
            plan.kind = h.planarRgb && !plan.singleStrip ? RowKind::PlanarRgb : RowKind::Direct;
            plan.planes = plan.kind == RowKind::PlanarRgb ? 3 : 1;
            plan.fileRowBytes = plan.kind == RowKind::PlanarRgb ? w : 3 * w;
            return 0;
        case 2:
        case 3:
            plan.kind = RowKind::Direct;
            plan.fileRowBytes = w;
            return 0;
        case 4:
            plan.kind = RowKind::Bits;
            plan.fileRowBytes = (w + 7) / 8;
            return 0;
        case 5:
        case 6:
            // Bit planes live in runs of strips: a single strip gives no place for them.
            if (plan.singleStrip) return ERR_FORMAT_UNSUPPORTED;
            plan.kind = RowKind::BitPlanes;
            plan.planes = h.info.subtype == 5 ? 4 : 3;
            plan.fileRowBytes = (w + 7) / 8;
            return 0;
        case 7:
            plan.kind = RowKind::Nibbles;
            plan.fileRowBytes = (w + 1) / 2;
            return 0;
        default:
            return ERR_FORMAT_VERSION;
    }
}

// The palette each subtype gets once its rows are read.
int16_t TiffTakePalette(TiffInput& in, TiffHeader& h, bool motorola) noexcept
{
    switch (h.info.subtype) {
        case 3:
            return TiffReadColorMap(in, h, motorola);
        case 4:
            h.palette = PaletteBlackWhite();
            return h.palette ? 0 : ERR_CANNOT_CREATE_PALETTE;
        case 6:
            h.palette = PaletteStd8();
            return h.palette ? 0 : ERR_CANNOT_CREATE_PALETTE;
        case 5:
        case 7:
            return h.colorMapCount ? TiffReadColorMap(in, h, motorola) : 0;
        default:
            return 0;
    }
}

// The reader's steps after the probe; whatever it leaves in h is freed by the caller.
int16_t TiffReadSteps(HFILE file, TiffHeader& h) noexcept
{
    const bool motorola = TiffLastWasMotorola();
    const WORD compression = h.info.compression;
    const bool compressed = compression != TIFF_COMPRESSION_NONE;
    if (compression == TIFF_COMPRESSION_PACKBITS && h.info.subtype != 4) return ERR_TIFF_PACKBITS_TYPE;
    if (compression == TIFF_COMPRESSION_CCITT && h.info.subtype != 4) return ERR_TIFF_CCITT_TYPE;
    // Bit planes and RGB planes have no decoder for compressed strips.
    if (compressed && (h.info.subtype == 5 || h.info.subtype == 6 || h.planarRgb)) return ERR_FORMAT_VERSION;
    if (h.info.subtype == 3 && h.colorMapCount != MAP_ENTRIES_256) return ERR_ILLEGAL_FILE;
    if (h.stripCount == 0) return ERR_ILLEGAL_FILE;
    if (h.stripCount > 1 && compressed && h.stripByteCountsType == 0) return ERR_NOT_THIS_FORMAT;
    if (h.info.width > 32000) return ERR_WIDTH_TOO_LARGE;
    if (h.info.height > 32000) return ERR_HEIGHT_TOO_LARGE;

    const LONG length = _llseek(file, 0, 2);
    if (length < 0) return ERR_READ;
    TiffInput in(file, DWORD(length));

    StripPlan plan{};
    DWORD single = Dword(h.stripOffsetsLow, h.stripOffsetsHigh);
    DWORD singleCount = Dword(h.stripByteCountsLow, h.stripByteCountsHigh);
    plan.singleStrip = h.stripCount == 1;
    plan.rowsPerStrip =
        h.rowsPerStrip == 0 || h.rowsPerStrip > h.info.height ? h.info.height : h.rowsPerStrip;
    plan.stripCount = h.stripCount;
    plan.strips = &single;
    plan.counts = h.stripByteCountsType ? &singleCount : nullptr;
    if (!plan.singleStrip) {
        DWORD *offsets = nullptr, *counts = nullptr;
        const int16_t r = TiffReadStripTables(in, h, motorola, &offsets, &counts);
        if (r < 0) return r;
        plan.strips = offsets;
        plan.counts = counts;
    }
    int16_t r = TiffPlanLayout(h, plan);
    if (r >= 0) r = compressed ? CheckCompressedStrips(plan, h, in.Length()) : CheckStrips(plan, in.Length());
    if (r < 0) return r;

    h.buffer = BufCreate(int16_t(h.info.bitsPerPixel), int16_t(h.info.width), int16_t(h.info.height), 1,
                         int16_t(h.info.rowAlignment), BUF_ANY);
    if (h.buffer <= 0) {
        const int16_t failure = h.buffer < 0 ? h.buffer : int16_t(ERR_NO_MEMORY);
        h.buffer = 0;
        return failure;
    }
    GlobalBlock scratch(plan.fileRowBytes * plan.planes);
    if (!scratch.Get()) return ERR_NO_MEMORY;
    r = compressed ? TiffReadCompressed(in, h, plan, scratch.Get())
                   : TiffReadRows(in, h, plan, scratch.Get());
    if (r < 0) return r;
    return TiffTakePalette(in, h, motorola);
}

}  // namespace

int16_t TiffRead(HFILE file, ReadResult* result) noexcept
{
    if (!result) return ERR_INVALID_PARAMETER;
    // The reader's own header record, zero-filled.
    GlobalBlock record(sizeof(TiffHeader), GHND);
    if (!record.Get()) return ERR_NO_MEMORY;
    TiffHeader& h = *reinterpret_cast<TiffHeader*>(record.Get());
    int16_t r = TiffProbe(file, &h);
    if (r >= 0) r = TiffReadSteps(file, h);

    if (h.stripTable) {
        GlobalUnlock(h.stripTable);
        GlobalFree(h.stripTable);
        h.stripTable = HGLOBAL{};
    }
    if (r < 0) {
        if (h.buffer > 0) BufFree(h.buffer);
        if (h.palette) DeleteObject(h.palette);
        return r;
    }
    // The head of the record, then the palette and the buffer, which leave
    // the private words so that nothing is freed twice.
    const FormatInfo& f = h.info;
    *result =
        ReadResult{f.imageType,    f.subtype,  f.compression,    f.bitsPerPixel, f.planes,      f.width,
                   f.rowAlignment, f.height,   f.formatId,       f.xResolution,  f.yResolution, f.fileSizeLow,
                   f.fileSizeHigh, f.readable, result->fileName, h.palette,      h.buffer,      0};
    h.palette = HPALETTE{};
    h.buffer = 0;
    return 0;
}

}  // namespace fotrel
