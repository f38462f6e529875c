// The TIFF probe: the file header and the first directory into the header
// record, the sample layout mapped to an image type and subtype.
#include <cstring>

#include "dos/dos.h"
#include "formats.h"

namespace fotrel {

namespace {

// What the last probe found; the Open command and the Info dialog read it.
thread_local bool lastMotorola = false;
// Set by the predictor entry only when its value is not 1, so it stays false for a file that has
// no such entry.
thread_local bool predictorPresent = false;

enum TiffFieldType : WORD { TIFF_BYTE = 1, TIFF_ASCII = 2, TIFF_SHORT = 3, TIFF_LONG = 4, TIFF_RATIONAL = 5 };

enum TiffTag : WORD {
    TAG_NEW_SUBFILE_TYPE = 254,
    TAG_SUBFILE_TYPE = 255,
    TAG_IMAGE_WIDTH = 256,
    TAG_IMAGE_LENGTH = 257,
    TAG_BITS_PER_SAMPLE = 258,
    TAG_COMPRESSION = 259,
    TAG_PHOTOMETRIC = 262,
    TAG_STRIP_OFFSETS = 273,
    TAG_ROWS_PER_STRIP = 278,
    TAG_STRIP_BYTE_COUNTS = 279,
    TAG_X_RESOLUTION = 282,
    TAG_Y_RESOLUTION = 283,
    TAG_PLANAR_CONFIGURATION = 284,
    TAG_RESOLUTION_UNIT = 296,
    TAG_PREDICTOR = 317,
    TAG_PLANE_ORDER = 319,
    TAG_COLOR_MAP = 320,
};

constexpr WORD TIFF_MAGIC = 42;
constexpr WORD ORDER_MOTOROLA = 0x4D4D, ORDER_INTEL = 0x4949;
constexpr WORD DEFAULT_RESOLUTION = 300;
// A directory entry takes 12 bytes on disk, so one read fetches at most 32 * 12 = 384 bytes.
constexpr size_t ENTRY_BYTES = 12, ENTRIES_PER_READ = 32;

struct ByteOrder {
    bool motorola;
    WORD U16(const BYTE* p) const noexcept
    {
        // Bytes 01 00 give 256 in Motorola order and 1 in Intel order.
        return motorola ? WORD(p[0] << 8 | p[1]) : WORD(p[0] | p[1] << 8);
    }
    DWORD U32(const BYTE* p) const noexcept
    {
        // The halves are widened to DWORD before the shift, since a WORD would promote to a signed
        // int and a high bit could land in the sign. Bytes 00 01 00 02 give 0x00010002 in Motorola
        // order and 0x02000100 in Intel order.
        return motorola ? DWORD(U16(p)) << 16 | U16(p + 2) : DWORD(U16(p)) | DWORD(U16(p + 2)) << 16;
    }
};

bool ReadAt(HFILE file, DWORD offset, void* buffer, UINT count) noexcept
{
    if (_llseek(file, LONG(offset), 0) != LONG(offset)) return false;
    // A short read counts as failure, so callers never decode a buffer that was only partly
    // filled.
    return _lread(file, buffer, count) == count;
}

// One directory entry with its value field decoded: a single SHORT as its
// 16-bit value, a single BYTE or ASCII as the bytes lie, anything else as a
// 32-bit value or offset in the file's order.
struct TiffEntry {
    WORD tag, type;
    DWORD count, value;
};

TiffEntry DecodeEntry(const BYTE* raw, const ByteOrder& order) noexcept
{
    TiffEntry e{order.U16(raw), order.U16(raw + 2), order.U32(raw + 4), 0};
    // A single SHORT sits in the first two bytes of the four-byte field. In a Motorola file the
    // bytes 00 01 00 00 mean 1, but read as a 32-bit value they would give 65536.
    if (e.count == 1 && e.type == TIFF_SHORT)
        e.value = order.U16(raw + 8);
    else if (e.count == 1 && (e.type == TIFF_BYTE || e.type == TIFF_ASCII))
        e.value = DWORD(raw[8]) | DWORD(raw[9]) << 8 | DWORD(raw[10]) << 16 | DWORD(raw[11]) << 24;
    else
        e.value = order.U32(raw + 8);
    return e;
}

// Facts kept while the directory is parsed, used after it.
struct DirectoryFacts {
    // The initial values here stand when the directory has no matching entry: one sample of one
    // bit, photometric 1, planar 1 and resolution in inches.
    WORD bits = 1, samples = 1;
    // Stays 0 until a BitsPerSample entry with several values is seen; TiffFinishProbe rejects a
    // multi-sample file whose offset is still 0.
    DWORD bitsOffset = 0;
    WORD photometric = 1;
    // Only the offsets are kept during the parse. Following them at once would move the file
    // position the directory loop depends on, and the resolution unit may come in a later entry.
    DWORD xResolutionOffset = 0, yResolutionOffset = 0;
    bool hasX = false, hasY = false;
    WORD planar = 1;
    WORD unit = 2;
    DWORD planeOrderOffset = 0;
    bool hasPlaneOrder = false;
};

void SetLow(WORD& low, WORD& high, DWORD v) noexcept
{
    // 0x00012345 is split into low 0x2345 and high 0x0001.
    low = WORD(v & 0xFFFF);
    high = WORD(v >> 16);
}

// One entry into the header; 0 or the code that ends the parse.
int16_t TiffTakeEntry(const TiffEntry& e, TiffHeader& h, DirectoryFacts& f) noexcept
{
    // No case depends on what another case stored, so the entries may come in any order; if a tag
    // is repeated, the later entry overwrites the earlier one. Unknown tags are skipped without
    // error.
    switch (e.tag) {
        case TAG_NEW_SUBFILE_TYPE:
            return 0;
        case TAG_SUBFILE_TYPE:
            return e.value != 1 ? ERR_NOT_THIS_FORMAT : 0;
        case TAG_IMAGE_WIDTH:
            // Checked before narrowing, because 65536 would become 0 in a WORD.
            if (e.value >= 65536) return ERR_NOT_THIS_FORMAT;
            h.info.width = WORD(e.value);
            return 0;
        case TAG_IMAGE_LENGTH:
            if (e.value >= 65536) return ERR_NOT_THIS_FORMAT;
            h.info.height = WORD(e.value);
            return 0;
        case TAG_BITS_PER_SAMPLE:
            // The sample count is taken from the number of depths listed here. Three or four
            // SHORTs do not fit in the four-byte value field, so for them the value is an offset,
            // which TiffFinishProbe follows later.
            if (e.count != 1 && e.count != 3 && e.count != 4) return ERR_FORMAT_UNSUPPORTED;
            f.samples = WORD(e.count);
            if (e.count == 1)
                f.bits = WORD(e.value);
            else
                f.bitsOffset = e.value;
            return 0;
        case TAG_COMPRESSION:
            if (e.value != TIFF_COMPRESSION_NONE && e.value != TIFF_COMPRESSION_CCITT &&
                e.value != TIFF_COMPRESSION_LZW && e.value != TIFF_COMPRESSION_PACKBITS)
                return ERR_FORMAT_VERSION;
            h.info.compression = WORD(e.value);
            return 0;
        case TAG_PHOTOMETRIC:
            if (e.value > 3) return ERR_NOT_THIS_FORMAT;
            f.photometric = WORD(e.value);
            return 0;
        case TAG_STRIP_OFFSETS:
            if (e.count >= 65536) return ERR_NOT_THIS_FORMAT;
            // The type and count are kept beside the value, since the value alone does not tell a
            // strip's own position from the offset of a table of positions.
            h.stripOffsetsType = e.type;
            h.stripCount = WORD(e.count);
            SetLow(h.stripOffsetsLow, h.stripOffsetsHigh, e.value);
            return 0;
        case TAG_ROWS_PER_STRIP:
            if (e.value >= 65536) return ERR_NOT_THIS_FORMAT;
            h.rowsPerStrip = WORD(e.value);
            return 0;
        case TAG_STRIP_BYTE_COUNTS:
            h.stripByteCountsType = e.type;
            SetLow(h.stripByteCountsLow, h.stripByteCountsHigh, e.value);
            return 0;
        case TAG_X_RESOLUTION:
            f.xResolutionOffset = e.value;
            f.hasX = true;
            return 0;
        case TAG_Y_RESOLUTION:
            f.yResolutionOffset = e.value;
            f.hasY = true;
            return 0;
        case TAG_PLANAR_CONFIGURATION:
            f.planar = WORD(e.value);
            return 0;
        case TAG_RESOLUTION_UNIT:
            f.unit = WORD(e.value);
            return 0;
        case TAG_PREDICTOR:
            h.predictor = WORD(e.value);
            predictorPresent = e.value != 1;
            return 0;
        case TAG_PLANE_ORDER:
            // Twenty-four bytes cannot fit in the entry, so the value is an offset. An entry of
            // another type or count is ignored and is no error.
            if (e.type == TIFF_BYTE && e.count == 24) {
                f.planeOrderOffset = e.value;
                f.hasPlaneOrder = true;
            }
            return 0;
        case TAG_COLOR_MAP:
            // Capped rather than cut: a count of 65536 would narrow to 0, and TiffFinishProbe
            // takes 0 to mean that there is no colour map.
            h.colorMapCount = WORD(e.count > 0xFFFF ? 0xFFFF : e.count);
            SetLow(h.colorMapOffsetLow, h.colorMapOffsetHigh, e.value);
            return 0;
        default:
            return 0;
    }
}

// Reads the entries one after another in file order, stopping at the first
// that sets an error.
int16_t TiffParseDirectory(HFILE file, DWORD offset, const ByteOrder& order, TiffHeader& h,
                           DirectoryFacts& f) noexcept
{
    BYTE countBytes[2];
    if (!ReadAt(file, offset, countBytes, 2)) return ERR_READ;
    WORD left = order.U16(countBytes);
    BYTE raw[ENTRIES_PER_READ * ENTRY_BYTES];
    while (left > 0) {
        // A directory of 40 entries is read as 32 and then 8. The reads follow on from the two
        // count bytes without seeking, so nothing inside this loop may move the file position.
        const WORD batch = WORD(left < ENTRIES_PER_READ ? left : ENTRIES_PER_READ);
        const UINT got = _lread(file, raw, UINT(batch * ENTRY_BYTES));
        // 0xFFFF is taken as a failed read; it cannot be a real count, as a batch is at most 384
        // bytes. A partial entry at the end is dropped by the division.
        const UINT whole = got == 0xFFFF ? 0 : got / ENTRY_BYTES;
        for (UINT i = 0; i < whole; ++i) {
            const int16_t r = TiffTakeEntry(DecodeEntry(raw + i * ENTRY_BYTES, order), h, f);
            if (r < 0) return r;
        }
        // Entries that did arrive are handled before the short read is reported, so an error
        // raised by one of them wins over ERR_READ.
        if (whole < batch) return ERR_READ;
        left = WORD(left - batch);
    }
    return 0;
}

// A RATIONAL at offset as pixels per inch: a denominator of 0 counts as 1,
// centimetres are converted (unit 3); units 1 and 2 both mean inch.
int16_t TiffReadResolution(HFILE file, DWORD offset, bool motorola, WORD unit, WORD* ppi) noexcept
{
    BYTE raw[8];
    if (!ReadAt(file, offset, raw, 8)) return ERR_READ;
    const ByteOrder order{motorola};
    // 64 bits are needed because a 32-bit numerator times 254 can exceed 32 bits.
    uint64_t numerator = order.U32(raw), denominator = order.U32(raw + 4);
    if (denominator == 0) denominator = 1;
    // One inch is 2.54 cm, kept in integers as 254/100: 118 per centimetre becomes 29972 / 100,
    // cut to 299 per inch.
    if (unit == 3) {
        numerator *= 254;
        denominator *= 100;
    }
    const uint64_t q = numerator / denominator;
    *ppi = WORD(q > 0xFFFF ? 0xFFFF : q);
    return 0;
}

// The type and subtype of a sample layout, or ERR_FORMAT_UNSUPPORTED.
int16_t TiffMapLayout(const DirectoryFacts& f, bool map, TiffHeader& h) noexcept
{
    // Stores both halves of the result and returns 0, so a layout that is not matched leaves the
    // type and subtype as they were.
    auto set = [&h](int16_t type, int16_t subtype) {
        h.info.imageType = type;
        h.info.subtype = subtype;
        return int16_t(0);
    };
    const WORD bits = f.bits, samples = f.samples;
    switch (f.photometric) {
        case 0:
        // Both polarities share one mapping; TiffFinishProbe records which one it was in
        // whiteIsZero. With a colour map, 4-bit and 8-bit samples become indexed instead of gray.
        case 1:
            if (bits == 1 && samples == 1) return set(IMAGE_INDEXED, 4);
            if (bits == 1 && samples == 4) return set(IMAGE_INDEXED, 5);
            if (bits == 1 && samples == 3 && !map) return set(IMAGE_INDEXED, 6);
            if (bits == 4 && samples == 1) return map ? set(IMAGE_INDEXED, 7) : set(IMAGE_GRAY, 7);
            if (bits == 8 && samples == 1) return map ? set(IMAGE_INDEXED, 3) : set(IMAGE_GRAY, 2);
            break;
        case 2:
            if (bits == 1 && samples == 3) return set(IMAGE_INDEXED, 6);
            if (bits == 8 && samples == 3) {
                // Planar value 2 means each colour is stored in its own plane, which TiffReadable
                // later refuses if the data is compressed.
                h.planarRgb = f.planar == 2;
                return set(IMAGE_RGB, 1);
            }
            // Reached when the depth entry holds the single value 24, so a whole pixel counts as
            // one sample.
            if (bits == 24 && samples == 1 && f.planar == 1) return set(IMAGE_RGB, 1);
            break;
        case 3:
            if (bits == 4 && samples == 1) return set(IMAGE_INDEXED, 7);
            if (bits == 1 && samples == 4) return set(IMAGE_INDEXED, 5);
            if (bits == 8 && samples == 1) return set(IMAGE_INDEXED, 3);
            break;
        default:
            break;
    }
    return ERR_FORMAT_UNSUPPORTED;
}

// Everything after the directory: size, resolution, sample depth, plane order, layout.
int16_t TiffFinishProbe(HFILE file, const ByteOrder& order, TiffHeader& h, DirectoryFacts& f) noexcept
{
    if (h.info.width == 0 || h.info.height == 0) return ERR_NOT_THIS_FORMAT;
    // Without a resolution entry the header keeps the default that TiffProbe put there.
    if (f.hasX) {
        const int16_t r =
            TiffReadResolution(file, f.xResolutionOffset, order.motorola, f.unit, &h.info.xResolution);
        if (r < 0) return r;
    }
    if (f.hasY) {
        const int16_t r =
            TiffReadResolution(file, f.yResolutionOffset, order.motorola, f.unit, &h.info.yResolution);
        if (r < 0) return r;
    }
    if (f.samples > 1) {
        if (f.bitsOffset == 0) return ERR_ILLEGAL_FILE;
        BYTE raw[2];
        if (!ReadAt(file, f.bitsOffset, raw, 2)) return ERR_READ;
        // Only the first depth in the list is read, and it stands for all the samples.
        f.bits = order.U16(raw);
    }
    if (f.hasPlaneOrder) {
        BYTE raw[4];
        if (!ReadAt(file, f.planeOrderOffset, raw, 4)) return ERR_READ;
        // The marker is set only if the first four of the 24 bytes are all zero.
        h.planeOrderMarker = raw[0] == 0 && raw[1] == 0 && raw[2] == 0 && raw[3] == 0;
    }
    // Must come before the lines below, which use the image type and subtype it sets.
    const int16_t r = TiffMapLayout(f, h.colorMapCount != 0, h);
    if (r < 0) return r;
    h.whiteIsZero = f.photometric == 0;
    // This follows the mapped type and not the depth in the file: a 1-bit image also gets 8.
    h.info.bitsPerPixel = h.info.imageType == IMAGE_RGB ? 24 : 8;
    if (h.info.subtype >= 4) h.info.rowAlignment = 2;
    return 0;
}

// Whether the reader can decode what the probe found: CCITT and PackBits
// only in black and white, no compressed planes, and bit planes in runs of
// strips.
bool TiffReadable(const TiffHeader& h) noexcept
{
    const WORD c = h.info.compression;
    const bool planes = h.info.subtype == 5 || h.info.subtype == 6;
    if ((c == TIFF_COMPRESSION_CCITT || c == TIFF_COMPRESSION_PACKBITS) && h.info.subtype != 4) return false;
    // LZW therefore passes only for images that are stored neither as bit planes nor as separate
    // colour planes.
    if (c != TIFF_COMPRESSION_NONE && (planes || h.planarRgb)) return false;
    if (planes && h.stripCount < 2) return false;
    return true;
}

}  // namespace

int16_t TiffProbe(HFILE file, TiffHeader* header) noexcept
{
    // A null header returns before the flags are reset, so they still describe the previous probe.
    if (!header) return ERR_INVALID_PARAMETER;
    lastMotorola = false;
    predictorPresent = false;
    TiffHeader& h = *header;
    // Saved first because the reset below clears the whole record; it is the one field the
    // caller's header carries over.
    const WORD fileName = h.info.fileName;
    h = TiffHeader{};
    h.info = FormatInfo{-1,
                        -1,
                        TIFF_COMPRESSION_NONE,
                        8,
                        1,
                        0,
                        4,
                        0,
                        FORMAT_TIFF,
                        DEFAULT_RESOLUTION,
                        DEFAULT_RESOLUTION,
                        0,
                        0,
                        0,
                        fileName};

    const LONG length = _llseek(file, 0, 2);
    if (length < 0) return ERR_READ;
    // Rounded up to whole kilobytes, so 1025 bytes count as 2. The sum is done in 64 bits so that
    // adding 1023 cannot wrap.
    const uint64_t kb = (uint64_t(DWORD(length)) + 1023) / 1024;
    SetLow(h.info.fileSizeLow, h.info.fileSizeHigh, DWORD(kb));

    BYTE head[8];
    // A file under 8 bytes cannot hold the header and is reported as another format, while a
    // failure on a longer one is a read error.
    if (!ReadAt(file, 0, head, 8)) return length < 8 ? ERR_NOT_THIS_FORMAT : int16_t(ERR_READ);
    // Each order mark is one byte repeated, so it reads the same either way and can be tested
    // before the order is known.
    const WORD first = WORD(head[0] | head[1] << 8);
    const ByteOrder order{first == ORDER_MOTOROLA};
    if ((first != ORDER_MOTOROLA && first != ORDER_INTEL) || order.U16(head + 2) != TIFF_MAGIC)
        return ERR_NOT_THIS_FORMAT;
    // Recorded before the directory is parsed, so it holds even if a later step fails.
    lastMotorola = order.motorola;

    DirectoryFacts facts;
    int16_t r = TiffParseDirectory(file, order.U32(head + 4), order, h, facts);
    if (r >= 0) r = TiffFinishProbe(file, order, h, facts);
    // A file may be recognised and still not be decodable: the probe then returns 0 with readable
    // false. After an error readable is false too, and the header keeps whatever was filled in
    // before it.
    h.info.readable = r >= 0 && TiffReadable(h);
    return r < 0 ? r : 0;
}

bool TiffLastWasMotorola() noexcept
{
    return lastMotorola;
}
bool TiffPredictorPresent() noexcept
{
    return predictorPresent;
}
const char* TiffByteOrderLabel() noexcept
{
    // Intel is also the answer when the last probe failed before a valid file header was found,
    // since the flag was reset to false.
    return lastMotorola ? " (MAC)" : " (IBM PC)";
}

}  // namespace fotrel
