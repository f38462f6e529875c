// PCX: the probe and its table of variants, the reader of run-length coded
// scan lines in 1 to 4 planes, and the writer.
#include "editor/display/display.h"
#include "editor/processing/colour/colour.h"
#include "format_io.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define PCX_VECTOR 1
#endif

namespace fotrel {

namespace {

constexpr DWORD PCX_HEADER_BYTES = 128;
constexpr BYTE PCX_MANUFACTURER = 10;
constexpr DWORD TAIL_PALETTE_BYTES = 769;  // the byte 12, then 256 R, G, B triples
constexpr BYTE TAIL_PALETTE_MARK = 12;
constexpr DWORD INPUT_WINDOW = 65536;
constexpr DWORD LINE_SLACK = 64;  // a line may hold this many bytes past its pixels

// The variant of a header: image type, subtype and where the palette comes from.
struct PcxVariant {
    int16_t imageType, subtype;
    WORD palette;  // PcxFixedPalette
    WORD entries;  // read from the file: 256 at its end, 8 or 16 in the header
};

bool PcxVariantFor(BYTE version, BYTE bits, BYTE planes, WORD paletteInfo, PcxVariant& v) noexcept
{
    const bool v25 = version == 2 || version == 5;
    if (version != 2 && version != 3 && version != 5) return false;
    if (bits == 1) {
        switch (planes) {
        case 1: v = {IMAGE_INDEXED, IMAGE_BLACK_WHITE, PCX_PALETTE_BLACK_WHITE, 0}; return true;
        case 3:
            v = v25 ? PcxVariant{IMAGE_INDEXED, IMAGE_INDEXED8, PCX_PALETTE_FILE, 8}
                    : PcxVariant{IMAGE_INDEXED, IMAGE_INDEXED8, PCX_PALETTE_STD8, 0};
            return true;
        case 4:
            v = v25 ? PcxVariant{IMAGE_INDEXED, IMAGE_INDEXED16, PCX_PALETTE_FILE, 16}
                    : PcxVariant{IMAGE_INDEXED, IMAGE_INDEXED16, PCX_PALETTE_BIOS16, 0};
            return true;
        default: return false;
        }
    }
    if (bits == 4 && planes == 1 && version == 5) {
        v = {IMAGE_INDEXED, IMAGE_INDEXED16, PCX_PALETTE_FILE, 16};
        return true;
    }
    if (bits == 8 && planes == 1) {
        if (version == 3 || paletteInfo == 2)
            v = {IMAGE_GRAY, IMAGE_GRAY, PCX_PALETTE_NONE, 0};
        else
            v = {IMAGE_INDEXED, IMAGE_INDEXED, PCX_PALETTE_FILE, 256};
        return true;
    }
    if (bits == 8 && planes == 3 && v25) {
        v = {IMAGE_RGB, IMAGE_RGB, PCX_PALETTE_NONE, 0};
        return true;
    }
    return false;
}

// The bytes one plane's line needs for width pixels.
DWORD PcxLineNeed(WORD bits, DWORD width) noexcept
{
    return (DWORD(bits) * width + 7) / 8;
}

// The palette: a fixed one, or 8 or 16 entries from the header, or 256
// from the file's end behind the byte 12.
int16_t PcxReadPalette(HFILE file, PcxHeader& h, DWORD length) noexcept
{
    switch (h.fixedPalette) {
    case PCX_PALETTE_BLACK_WHITE: h.palette = PaletteBlackWhite(); break;
    case PCX_PALETTE_STD8: h.palette = PaletteStd8(); break;
    case PCX_PALETTE_BIOS16: h.palette = PalCreateBios16(); break;
    case PCX_PALETTE_NONE: return 0;
    default: {
        BYTE raw[TAIL_PALETTE_BYTES];
        if (h.paletteEntries == 256) {
            if (length < PCX_HEADER_BYTES + TAIL_PALETTE_BYTES) return ERR_NOT_THIS_FORMAT;
            if (!FileReadAt(file, length - TAIL_PALETTE_BYTES, raw, TAIL_PALETTE_BYTES)) return ERR_READ;
            if (raw[0] != TAIL_PALETTE_MARK) return ERR_NOT_THIS_FORMAT;
            h.palette = FormatPaletteFromBytes(raw + 1, 256, 3, false, 0);
        } else {
            if (!FileReadAt(file, h.paletteOffset, raw, 3 * DWORD(h.paletteEntries))) return ERR_READ;
            h.palette = FormatPaletteFromBytes(raw, h.paletteEntries, 3, false, 0);
        }
    }
    }
    return h.palette ? 0 : ERR_CANNOT_CREATE_PALETTE;
}

// The run-length decoder. Its state lasts from line to line: a run that
// passes the end of one line goes on at the start of the next.
struct PcxDecoder {
    FileWindow& in;
    WORD runLeft = 0;
    BYTE runValue = 0;

    // The bulk of a line, 64 input bytes at a time, while the input and the
    // line have room for them; the byte loop finishes the ends. The input
    // bytes used.
    static DWORD FastRuns(const BYTE* p, DWORD got, BYTE* out, size_t n, size_t& x) noexcept;

    // Fills line; false when the file ends first.
    bool DecodeLine(std::span<BYTE> line) noexcept
    {
        size_t x = 0;
        const size_t n = line.size();
        BYTE* out = line.data();
        while (x < n) {
            if (runLeft) {
                const size_t k = std::min<size_t>(runLeft, n - x);
                std::memset(out + x, runValue, k);
                x += k;
                runLeft = WORD(runLeft - k);
                continue;
            }
            DWORD got = 0;
            const BYTE* p = in.TakeSome(DWORD(std::min<size_t>(2 * (n - x) + 2, INPUT_WINDOW)), got);
            if (!p) return false;
            DWORD i = FastRuns(p, got, out, n, x);
            // Literal bytes are copied straight; a count byte needs its value.
            while (i < got && x < n) {
                const BYTE b = p[i];
                if (b < 0xC0) {
                    out[x++] = b;
                    ++i;
                    continue;
                }
                if (i + 1 == got) {
                    // The value lies in the next piece of the file.
                    const BYTE* v = in.Take(1);
                    if (!v) return false;
                    runValue = *v;
                } else {
                    runValue = p[i + 1];
                    ++i;
                }
                ++i;
                runLeft = WORD(b & 0x3F);
                const size_t k = std::min<size_t>(runLeft, n - x);
                std::memset(out + x, runValue, k);
                x += k;
                runLeft = WORD(runLeft - k);
            }
            // Bytes taken past the line's end go back to the window.
            if (i < got) in.Seek(in.Position() - (got - i));
        }
        return true;
    }
};

// Where 64 input bytes starting at a token's first byte hold count bytes
// (bit i for byte i). A byte of 192 or more is a count unless it is the value
// of the count before it, so in each unbroken chain of such bytes the first,
// third, fifth ... are counts: the chains that start at an odd bit are found
// by the carry that adding their first bit sends through them.
inline uint64_t PcxCountBytes(uint64_t high) noexcept
{
    constexpr uint64_t EVEN = 0x5555555555555555ull, ODD = ~EVEN;
    const uint64_t starts = high & ~(high << 1);
    const uint64_t evenChains = (high + (starts & ODD)) & high;
    return (evenChains & EVEN) | (high & ~evenChains & ODD);
}

// What one block of 64 bytes decodes to. carry is 1 when the block's first
// byte is the value of a count that ended the block before. The result: the
// bytes used (64, or up to a count other than 193), which of them are output
// (literals and the values of single runs), and the carry into the next block.
struct PcxBlock {
    DWORD used;
    uint64_t keep, carry;
};

__attribute__((always_inline)) inline PcxBlock PcxBlockOf(uint64_t high, uint64_t single,
                                                          uint64_t carry) noexcept
{
    // Both readings of the first byte are parsed apart from the carry, so
    // that the next block waits for a selection and not for a whole parse.
    const uint64_t asToken = PcxCountBytes(high), asValue = PcxCountBytes(high & ~uint64_t(1));
    const uint64_t counts = carry ? asValue : asToken;
    const uint64_t other = counts & ~single;
    if (!other) return {64, ~counts, counts >> 63};
    const DWORD used = DWORD(__builtin_ctzll(other));
    return {used, ~counts & ((uint64_t(1) << used) - 1), 0};
}

int16_t& PcxVectorLevel() noexcept
{
    static int16_t level = 2;
    return level;
}

#if PCX_VECTOR

// The pshufb masks that gather the kept bytes of 8 to the front.
struct PackTable {
    BYTE index[256][8];
    BYTE count[256];
};
constexpr PackTable MakePackTable()
{
    PackTable t{};
    for (int m = 0; m < 256; ++m) {
        int k = 0;
        for (int b = 0; b < 8; ++b)
            if (m >> b & 1) t.index[m][k++] = BYTE(b);
        for (int j = k; j < 8; ++j) t.index[m][j] = 0x80;
        t.count[m] = BYTE(k);
    }
    return t;
}
constexpr PackTable PACK = MakePackTable();

// The run of the count byte at i, which is not 193 (a run of 0 or of several
// bytes): false when it would pass the line's end or its value lies outside
// the input, which the byte loop then takes.
inline bool PcxLongRun(const BYTE* p, DWORD got, DWORD& i, BYTE* out, size_t n, size_t& x) noexcept
{
    if (i + 1 >= got) return false;
    const size_t run = p[i] & 0x3F;
    if (x + run > n) return false;
    std::memset(out + x, p[i + 1], run);
    x += run;
    i += 2;
    return true;
}

// The value of a single run whose count ended the last block (the blocks
// leave it room in the input); when the line is already full the count
// goes back to the input for the next line.
inline DWORD PcxEndCarry(const BYTE* p, DWORD i, BYTE* out, size_t n, size_t& x, uint64_t carry) noexcept
{
    if (!carry) return i;
    if (x == n) return i - 1;
    out[x++] = p[i];
    return i + 1;
}

// The line ends inside blocks too: its buffer keeps 64 spare bytes for the
// whole vector stored there, and the block is cut after the token that
// fills the line.
__attribute__((target("avx512f,avx512bw,avx512vbmi2,bmi,bmi2,popcnt"))) DWORD FastRunsAvx512(
    const BYTE* p, DWORD got, BYTE* out, size_t n, size_t& xOut) noexcept
{
    size_t x = xOut;
    DWORD i = 0;
    uint64_t carry = 0;
    const __m512i countBits = _mm512_set1_epi8(char(0xC0)), one = _mm512_set1_epi8(char(0xC1));
    // One byte past the block stays in the input for a value the block's last count leaves.
    while (i + 65 <= got && x < n) {
        const __m512i v = _mm512_loadu_si512(p + i);
        const uint64_t high = _mm512_cmpge_epu8_mask(v, countBits);
        PcxBlock b = PcxBlockOf(high, _mm512_cmpeq_epi8_mask(v, one), carry);
        size_t made = size_t(_mm_popcnt_u64(b.keep));
        const bool lineEnds = x + made > n;
        if (lineEnds) {
            // The byte that fills the line ends its token: literal or single run.
            made = n - x;
            const unsigned last = unsigned(__builtin_ctzll(_pdep_u64(uint64_t(1) << (made - 1), b.keep)));
            b.keep &= last == 63 ? ~uint64_t(0) : (uint64_t(2) << last) - 1;
            b.used = last + 1;
            b.carry = 0;
        }
        // Packed in a register and stored whole.
        _mm512_storeu_si512(out + x, _mm512_maskz_compress_epi8(b.keep, v));
        x += made;
        i += b.used;
        carry = b.carry;
        if (lineEnds) break;
        if (b.used < 64 && !PcxLongRun(p, got, i, out, n, x)) break;
    }
    i = PcxEndCarry(p, i, out, n, x, carry);
    xOut = x;
    return i;
}

__attribute__((target("ssse3,popcnt"))) DWORD FastRunsSsse3(const BYTE* p, DWORD got, BYTE* out, size_t n,
                                                            size_t& xOut) noexcept
{
    size_t x = xOut;
    DWORD i = 0;
    uint64_t carry = 0;
    const __m128i countBits = _mm_set1_epi8(char(0xC0)), one = _mm_set1_epi8(char(0xC1));
    // Eight bytes are stored for each group of eight, so the line keeps 8 spare.
    while (i + 65 <= got && x + 72 <= n) {
        uint64_t high = 0, single = 0;
        for (int k = 0; k < 4; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16 * k));
            high |=
                uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, countBits), countBits))))
                << (16 * k);
            single |= uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, one)))) << (16 * k);
        }
        const PcxBlock b = PcxBlockOf(high, single, carry);
        for (int g = 0; g < 8; ++g) {
            const unsigned m = unsigned(b.keep >> (8 * g)) & 0xFF;
            const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + i + 8 * g));
            const __m128i packed =
                _mm_shuffle_epi8(v, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(PACK.index[m])));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), packed);
            x += PACK.count[m];
        }
        i += b.used;
        carry = b.carry;
        if (b.used < 64 && !PcxLongRun(p, got, i, out, n, x)) break;
    }
    i = PcxEndCarry(p, i, out, n, x, carry);
    xOut = x;
    return i;
}

#endif

DWORD PcxDecoder::FastRuns(const BYTE* p, DWORD got, BYTE* out, size_t n, size_t& x) noexcept
{
#if PCX_VECTOR
    static const int16_t have = __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("avx512bw") &&
                                        __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt")
                                    ? 2
                                : __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("popcnt") ? 1
                                                                                                      : 0;
    const int16_t use = std::min(have, PcxVectorLevel());
    if (use == 2) return FastRunsAvx512(p, got, out, n, x);
    if (use == 1) return FastRunsSsse3(p, got, out, n, x);
#else
    (void)p, (void)got, (void)out, (void)n, (void)x;
#endif
    return 0;
}

// One decoded line (its planes one after another) into a buffer row.
void PcxLineToRow(const PcxHeader& h, const BYTE* line, BYTE* row) noexcept
{
    const WORD width = h.info.width;
    const DWORD bpl = h.bytesPerLine;
    const WORD bits = h.info.bitsPerPixel, planes = h.info.planes;
    if (bits == 8 && planes == 1) {
        std::memcpy(row, line, width);
    } else if (bits == 8) {
        // The planes are separated at the line length the header gives.
        FormatInterleaveRgb(row, line, line + bpl, line + 2 * bpl, width);
    } else if (bits == 4) {
        for (WORD x = 0; x < width; ++x) row[x] = BYTE(x & 1 ? line[x >> 1] & 15 : line[x >> 1] >> 4);
    } else if (planes == 1) {
        for (WORD x = 0; x < width; ++x) row[x] = BYTE(line[x >> 3] >> (7 - (x & 7)) & 1);
    } else {
        // Plane p is index bit p; in the three planes of a version 3 file,
        // read with the standard 8 colours (red bit 0, blue bit 2), the
        // first plane is blue and gives bit 2. A file that brings its own
        // palette numbers its colours plane by plane.
        const bool reversed = planes == 3 && h.fixedPalette == PCX_PALETTE_STD8;
        for (WORD x = 0; x < width; ++x) {
            BYTE v = 0;
            for (WORD p = 0; p < planes; ++p) {
                const BYTE bit = BYTE(line[p * bpl + (x >> 3)] >> (7 - (x & 7)) & 1);
                v |= BYTE(bit << (reversed ? 2 - p : p));
            }
            row[x] = v;
        }
    }
}

int16_t PcxReadRows(HFILE file, const PcxHeader& h, DWORD length) noexcept
{
    const DWORD lineBytes = DWORD(h.bytesPerLine) * h.info.planes;
    // The decoder's whole-vector stores may pass the line's end by up to 64 bytes.
    FormatBlock line(lineBytes + 64);
    FileWindow in(file, length, INPUT_WINDOW);
    if (!line.Get() || !in.Ok()) return ERR_NO_MEMORY;
    if (!in.Seek(h.dataOffset)) return ERR_READ;
    RowScope rows(h.buffer, 0, ROW_WRITE);
    if (rows.Result() != 1) return rows.Result() < 0 ? rows.Result() : int16_t(ERR_NO_MEMORY);
    ReaderProgress progress(h.info.height);
    PcxDecoder dec{in};
    const DWORD rowNeed = h.info.planes == 3 && h.info.bitsPerPixel == 8 ? 3 * DWORD(h.info.width) : h.info.width;
    for (WORD r = 0; r < h.info.height; ++r) {
        const std::span<BYTE> row = rows.Next();
        if (row.size() < rowNeed) return ERR_READ;
        if (!dec.DecodeLine(line.Span().first(lineBytes))) return ERR_READ;
        PcxLineToRow(h, line.Get(), row.data());
        if (!progress.Step()) return ERR_CANCELLED;
    }
    return rows.End() < 0 ? ERR_READ : 0;
}

int16_t PcxReadSteps(HFILE file, PcxHeader& h) noexcept
{
    if (h.info.width > 32000) return ERR_WIDTH_TOO_LARGE;
    if (h.info.height > 32000) return ERR_HEIGHT_TOO_LARGE;
    const LONG length = FileLength(file);
    if (length < 0) return ERR_READ;
    int16_t r = PcxReadPalette(file, h, DWORD(length));
    if (r < 0) return r;
    const WORD bits = h.info.imageType == IMAGE_RGB ? 24 : 8;
    if (const int16_t failure = FormatCreateBuffer(h, WORD(bits)); failure < 0) return failure;
    return PcxReadRows(file, h, DWORD(length));
}

}  // namespace

int16_t PcxDecodeWidest(int16_t widest) noexcept
{
    const int16_t was = PcxVectorLevel();
    PcxVectorLevel() = widest;
    return was;
}

int16_t PcxProbe(HFILE file, PcxHeader* header, WORD* bytesPerLine) noexcept
{
    if (!header) return ERR_INVALID_PARAMETER;
    PcxHeader& h = *header;
    const WORD fileName = h.info.fileName;
    h = PcxHeader{};
    h.info.fileName = fileName;
    BYTE b[PCX_HEADER_BYTES];
    if (!FileReadAt(file, 0, b, sizeof b)) {
        // Too short for a header: a file of another kind, unless it starts as a PCX file does.
        BYTE first = 0;
        return FileReadAt(file, 0, &first, 1) && first == PCX_MANUFACTURER ? int16_t(ERR_READ) : ERR_NOT_THIS_FORMAT;
    }
    if (b[0] != PCX_MANUFACTURER) return ERR_NOT_THIS_FORMAT;
    const BYTE version = b[1], bits = b[3], planes = b[65];
    const WORD paletteInfo = Le16(b + 68);
    PcxVariant v{};
    if (!PcxVariantFor(version, bits, planes, paletteInfo, v)) return ERR_NOT_THIS_FORMAT;

    const WORD xmin = Le16(b + 4), ymin = Le16(b + 6), xmax = Le16(b + 8), ymax = Le16(b + 10);
    if (xmax < xmin || ymax < ymin) return ERR_ILLEGAL_FILE;
    const DWORD width = DWORD(xmax) - xmin + 1, height = DWORD(ymax) - ymin + 1;
    const WORD bpl = Le16(b + 66);
    // A line must hold its pixels and may not run far past them: the decoded
    // line goes into a buffer sized by the width.
    const DWORD need = PcxLineNeed(bits, width);
    if (bpl < need || DWORD(bpl) * planes > width * planes + LINE_SLACK) return ERR_ILLEGAL_FILE;
    if (width > 0xFFFF) return ERR_WIDTH_TOO_LARGE;
    if (height > 0xFFFF) return ERR_HEIGHT_TOO_LARGE;

    FormatInfo& info = h.info;
    info.imageType = v.imageType;
    info.subtype = v.subtype;
    info.compression = PCX_COMPRESSION_RLE;
    info.bitsPerPixel = bits;
    info.planes = planes;
    info.width = WORD(width);
    info.height = WORD(height);
    info.rowAlignment = 4;
    info.formatId = FORMAT_PCX;
    info.xResolution = Le16(b + 12);
    info.yResolution = Le16(b + 14);
    const LONG length = FileLength(file);
    if (length < 0) return ERR_READ;
    SetFileSize(info, DWORD(length));
    h.fixedPalette = v.palette;
    h.paletteEntries = v.entries;
    h.paletteOffset = v.palette == PCX_PALETTE_FILE && v.entries != 256 ? 16 : 0;
    h.dataOffset = PCX_HEADER_BYTES;
    h.bytesPerLine = bpl;
    h.version = version;
    if (bytesPerLine) *bytesPerLine = bpl;
    info.readable = 1;
    return 0;
}

int16_t PcxRead(HFILE file, ReadResult* result) noexcept
{
    if (!result) return ERR_INVALID_PARAMETER;
    FormatBlock record(sizeof(PcxHeader), GHND);
    if (!record.Get()) return ERR_NO_MEMORY;
    PcxHeader& h = *reinterpret_cast<PcxHeader*>(record.Get());
    int16_t r = PcxProbe(file, &h, nullptr);
    if (r >= 0) r = PcxReadSteps(file, h);
    return FormatFinishRead(h, r, result, 0);
}

// ---------------------------------------------------------------------------
// Writing

size_t PcxEncodeLine(std::span<const BYTE> line, BYTE* out) noexcept
{
    size_t o = 0;
    const size_t n = line.size();
    for (size_t i = 0; i < n;) {
        const BYTE v = line[i];
        size_t run = 1;
        while (run < 63 && i + run < n && line[i + run] == v) ++run;
        if (run > 1 || v >= 0xC0) out[o++] = BYTE(0xC0 | run);
        out[o++] = v;
        i += run;
    }
    return o;
}

namespace {

// How one image type is stored.
struct PcxLayout {
    BYTE version, bits, planes;
    WORD paletteInfo;
    WORD headerColours;  // entries of the header's palette
    bool tailPalette;    // 256 entries behind the image data
};

bool PcxLayoutFor(int16_t type, PcxLayout& l) noexcept
{
    switch (type) {
    case IMAGE_RGB: l = {5, 8, 3, 1, 0, false}; return true;
    case IMAGE_GRAY: l = {5, 8, 1, 2, 0, true}; return true;
    case IMAGE_INDEXED: l = {5, 8, 1, 1, 0, true}; return true;
    case IMAGE_BLACK_WHITE: l = {5, 1, 1, 1, 2, false}; return true;
    case IMAGE_INDEXED16:
    case IMAGE_SCREEN16: l = {5, 1, 4, 1, 16, false}; return true;
    case IMAGE_INDEXED8: l = {3, 1, 3, 1, 8, false}; return true;
    default: return false;
    }
}

// The plane lines of one buffer row, each bpl bytes, one after another.
void PcxPackPlanes(const PcxLayout& l, const BYTE* row, WORD width, WORD bpl, BYTE* lines) noexcept
{
    std::memset(lines, 0, DWORD(bpl) * l.planes);
    if (l.bits == 8 && l.planes == 1) {
        std::memcpy(lines, row, width);
        return;
    }
    if (l.bits == 8) {
        for (WORD x = 0; x < width; ++x) {
            lines[x] = row[3 * x];
            lines[bpl + x] = row[3 * x + 1];
            lines[2 * bpl + x] = row[3 * x + 2];
        }
        return;
    }
    // One bit of each index a plane, 8 pixels a byte, most significant first.
    for (WORD x = 0; x < width; ++x) {
        const BYTE mask = BYTE(0x80 >> (x & 7));
        for (WORD p = 0; p < l.planes; ++p) {
            const WORD bit = l.planes == 3 ? WORD(2 - p) : p;
            if (row[x] >> bit & 1) lines[p * bpl + (x >> 3)] |= mask;
        }
    }
}

}  // namespace

int16_t PcxWrite(HFILE file, int16_t document, SaveRequest* request) noexcept
{
    WriterDoc doc{};
    const int16_t begun = WriterBegin(file, document, request, doc);
    if (begun < 0) return begun;
    PcxLayout l{};
    if (!PcxLayoutFor(doc.type, l)) return ERR_PCX_TYPE;
    const WORD width = doc.header.width, height = doc.header.height;
    const WORD bpl = WORD((PcxLineNeed(l.bits, width) + 1) / 2 * 2);
    WORD screenWidth = 0, screenHeight = 0;
    DisplaySize(screenWidth, screenHeight);

    BYTE head[PCX_HEADER_BYTES] = {};
    head[0] = PCX_MANUFACTURER;
    head[1] = l.version;
    head[2] = 1;
    head[3] = l.bits;
    PutLe16(head + 8, WORD(width - 1));
    PutLe16(head + 10, WORD(height - 1));
    PutLe16(head + 12, WORD(std::max<int16_t>(doc.xDpi, 0)));
    PutLe16(head + 14, WORD(std::max<int16_t>(doc.yDpi, 0)));
    if (l.headerColours) {
        BYTE rgb[16][3];
        FormatPaletteColours(doc.palette, l.headerColours, rgb);
        if (l.planes == 3) {
            // The planes hold bits 2, 1 and 0; other readers number the
            // colours plane by plane, so entry j holds the colour of the
            // index whose bits are j's reversed.
            for (WORD j = 0; j < 8; ++j) {
                const WORD i = WORD((j & 1) << 2 | (j & 2) | (j & 4) >> 2);
                std::memcpy(head + 16 + 3 * j, rgb[i], 3);
            }
        } else {
            std::memcpy(head + 16, rgb, 3 * DWORD(l.headerColours));
        }
    }
    head[65] = l.planes;
    PutLe16(head + 66, bpl);
    PutLe16(head + 68, l.paletteInfo);
    PutLe16(head + 70, screenWidth);
    PutLe16(head + 72, screenHeight);

    const DWORD lineBytes = DWORD(bpl) * l.planes;
    FormatBlock lines(lineBytes);
    FileSink out(file, std::max<DWORD>(INPUT_WINDOW, 2 * lineBytes));
    if (!lines.Get() || !out.Ok()) return ERR_NO_MEMORY;
    if (!out.Put(head, sizeof head)) return ERR_WRITE;

    WriterRows rows(doc.image, height, false);
    if (rows.Result() != 1) return rows.Result() < 0 ? rows.Result() : int16_t(ERR_NO_MEMORY);
    WriterProgress meter(IDS_SAVING_FILE, height);
    const DWORD rowNeed = l.planes == 3 && l.bits == 8 ? 3 * DWORD(width) : width;
    for (WORD r = 0; r < height; ++r) {
        const std::span<BYTE> row = rows.Next();
        if (row.size() < rowNeed) return WriterRows::Error();
        PcxPackPlanes(l, row.data(), width, bpl, lines.Get());
        // Runs never cross a plane's line.
        for (WORD p = 0; p < l.planes; ++p) {
            BYTE* dst = out.Reserve(2 * DWORD(bpl));
            if (!dst) return ERR_WRITE;
            const size_t made = PcxEncodeLine(lines.Span().subspan(size_t(p) * bpl, bpl), dst);
            // Give back what the line did not use.
            out.Unreserve(2 * DWORD(bpl) - DWORD(made));
        }
        if (!meter.Step()) return ERR_CANCELLED;
    }
    if (l.tailPalette) {
        BYTE rgb[256][3];
        FormatPaletteColours(doc.type == IMAGE_GRAY ? HPALETTE{} : doc.palette, 256, rgb);
        if (!out.Put8(TAIL_PALETTE_MARK) || !out.Put(rgb, sizeof rgb)) return ERR_WRITE;
    }
    return out.Flush() ? 0 : ERR_WRITE;
}

}  // namespace fotrel
