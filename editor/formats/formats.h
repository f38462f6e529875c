// The editor's image file formats: the contract between the reader loop or
// the Save command and a format module, the format table, the TIFF reader
// and writer, and the TARGA, BMP, EPS, PCX and GIF modules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "codecs.h"
#include "editor/document/document.h"
#include "kernel/wintypes.h"

namespace fotrel {

// ===========================================================================
// The contract

enum ImageFormatId : WORD {
    FORMAT_TIFF = 1,
    FORMAT_TARGA = 2,
    FORMAT_BMP = 3,
    FORMAT_EPS = 4,
    FORMAT_PCX = 5,
    FORMAT_GIF = 6,
    FORMAT_JPEG = 7,  // served by the JPEG helper program, not by a module here
};

// What the format modules return besides the store's codes (ERR_NO_MEMORY,
// ERR_READ, ERR_WRITE, ERR_INVALID_PARAMETER, ERR_CANNOT_CREATE_PALETTE).
// The message shown is string 4000 + code.
constexpr int16_t ERR_NOT_THIS_FORMAT = -9;  // "Unknown file type."; the loop tries the next reader
constexpr int16_t ERR_CANCELLED = -10;       // Esc pressed; never shown
constexpr int16_t ERR_TARGA_TYPE = -11;
constexpr int16_t ERR_BMP_COMPRESSED = -13;
constexpr int16_t ERR_EPS_INDEXED = -18;
constexpr int16_t ERR_PCX_TYPE = -19;
constexpr int16_t ERR_GIF_RGB = -20;
constexpr int16_t ERR_GIF_INTERLACED = -21;
constexpr int16_t ERR_TIFF_CCITT_TYPE = -22;       // CCITT data that are not black and white
constexpr int16_t ERR_TIFF_PACKBITS_TYPE = -24;    // PackBits data that are not black and white
constexpr int16_t ERR_FORMAT_VERSION = -40;        // "This version can't support this file format."
constexpr int16_t ERR_INVALID_HANDLE = -51;        // a writer given a bad file handle or document
constexpr int16_t ERR_FORMAT_UNSUPPORTED = -56;    // "This file format is not supported."
constexpr int16_t ERR_ILLEGAL_FILE = -57;          // "Illegal file."
constexpr int16_t ERR_EPS_EXTERNAL = -69;

// Progress strings of readers and writers.
constexpr WORD IDS_OPENING_FILE = 1003;    // " Opening file..."
constexpr WORD IDS_SAVING_FILE = 1068;     // " Saving file..."
constexpr WORD IDS_SAVING_PREVIEW = 1112;  // " Saving Preview..."

// The block a reader fills on success: eighteen words. The reader loop
// allocates it zero-filled and frees it.
struct ReadResult {
    int16_t imageType;  // 0: 1 RGB, 2 gray, 3 indexed
    int16_t subtype;    // 1: 1 RGB .. 7 a 4-bit source (16 colours, or 16 levels with type 2)
    WORD compression;   // 2: in the format's own numbering
    WORD bitsPerPixel;  // 3: of the new buffer, 8 or 24
    WORD planes;        // 4
    WORD width;         // 5
    WORD rowAlignment;  // 6: 4, or 2
    WORD height;        // 7
    WORD formatId;      // 8: ImageFormatId of the reader that succeeded
    WORD xResolution;   // 9: pixels per inch; 0 lets the display's apply
    WORD yResolution;   // 10
    WORD fileSizeLow;   // 11-12: kilobytes, rounded up
    WORD fileSizeHigh;
    WORD readable;     // 13: 1 when this program can open the file
    WORD fileName;     // 14: the probe's caller keeps the name here; readers leave it
    HPALETTE palette;  // 15: ownership passes to the document
    int16_t buffer;    // 16: the decoded image; ownership passes to the document
    WORD reserved;     // 17
};
static_assert(sizeof(ReadResult) == 36);
constexpr size_t READ_RESULT_BYTES = sizeof(ReadResult);

// The head that every format's header-information block shares: words 0 to
// 14 as in ReadResult. Each format keeps its private words behind it.
struct FormatInfo {
    int16_t imageType, subtype;
    WORD compression, bitsPerPixel, planes, width, rowAlignment, height, formatId;
    WORD xResolution, yResolution, fileSizeLow, fileSizeHigh, readable;
    WORD fileName;
};
static_assert(sizeof(FormatInfo) == 30);

// What the Save command hands a writer. A writer may rewrite the compression
// in place to the one it used.
constexpr size_t SAVE_NAME_BYTES = 128;
struct SaveRequest {
    char name[SAVE_NAME_BYTES];  // the target, also the %s of error messages
    WORD formatId;               // ImageFormatId
    WORD compression;            // TIFF: 1 none, 5 LZW, 32773 PackBits
};
static_assert(sizeof(SaveRequest) == 132);

// The sizes of the formats' header-information blocks.
constexpr WORD FORMAT_INFO_BYTES_TIFF = 72, FORMAT_INFO_BYTES_TARGA = 49, FORMAT_INFO_BYTES_BMP = 46,
               FORMAT_INFO_BYTES_EPS = 38, FORMAT_INFO_BYTES_PCX = 46, FORMAT_INFO_BYTES_GIF = 38;

// One format module. The probe fills a block of infoBytes (a FormatInfo head
// and the format's private words); the reader fills a ReadResult. An entry
// whose module is not part of the program yet has null functions.
using FormatProbeFn = int16_t (*)(HFILE file, void* info) noexcept;
using FormatReadFn = int16_t (*)(HFILE file, ReadResult* result) noexcept;
// The writer stores a document into a new file at position 0; extra is the
// format's own fourth argument (TIFF: the header record), null for none.
using FormatWriteFn = int16_t (*)(HFILE file, int16_t document, SaveRequest* request,
                                  const void* extra) noexcept;
struct FormatEntry {
    WORD id;           // ImageFormatId
    const char* name;  // as the dialogs show it
    WORD infoBytes;
    FormatProbeFn probe;
    FormatReadFn read;
    FormatWriteFn write = nullptr;
};

// The six built-in formats in ImageFormatId order.
std::span<const FormatEntry> FormatTable() noexcept;
// The entry of a format id, or null.
const FormatEntry* FormatFind(WORD id) noexcept;

// The reader loop's core: tries the readers of table in turn, starting with
// the one of format first (or at the table's start when first names none),
// and goes on while a reader answers ERR_NOT_THIS_FORMAT. Each reader gets
// the file at position 0 and a zero-filled result. Returns the reader's
// result: 0 or more with result filled and *used set to its format, or the
// first other failure, or ERR_NOT_THIS_FORMAT when no reader took the file.
int16_t FormatReadFile(HFILE file, ReadResult* result, WORD first, WORD* used,
                       std::span<const FormatEntry> table) noexcept;

// Frees what a ReadResult owns (the buffer and the palette) and clears them;
// for a result that is not handed over to a document.
void ReadResultRelease(ReadResult* result) noexcept;

// The reader's progress meter: the Open command installs the shell's meter
// here. Without one, readers run without a meter and cannot be cancelled.
struct FormatProgressPort {
    void (*begin)(WORD stringId, DWORD total, BOOL abortable) noexcept;
    // Non-zero once Esc was pressed.
    int16_t (*step)(DWORD position) noexcept;
    void (*end)(int16_t restoreStatus) noexcept;
};
FormatProgressPort& FormatProgress() noexcept;

// One meter run for the life of a scope: begun abortable on " Opening file...",
// ended however the reader leaves.
class ReaderProgress {
public:
    explicit ReaderProgress(DWORD total) noexcept;
    ~ReaderProgress();
    ReaderProgress(const ReaderProgress&) = delete;
    ReaderProgress& operator=(const ReaderProgress&) = delete;
    // Advances the meter by one; false once Esc was pressed.
    bool Step() noexcept;

private:
    DWORD position_ = 0;
};

// ===========================================================================
// TIFF reader

enum TiffCompression : WORD {
    TIFF_COMPRESSION_NONE = 1,
    TIFF_COMPRESSION_CCITT = 2,
    TIFF_COMPRESSION_LZW = 5,
    TIFF_COMPRESSION_PACKBITS = 32773,
};

// The TIFF header record: the FormatInfo head and the directory facts the
// strip readers need (72 bytes; 32-bit values as low and high words).
struct TiffHeader {
    FormatInfo info;        // 0-14
    WORD stripCount;        // 15: count of StripOffsets
    WORD stripOffsetsType;  // 16: 3 SHORT, 4 LONG
    WORD stripOffsetsLow;   // 17-18: the single strip's offset, or the table's
    WORD stripOffsetsHigh;
    WORD rowsPerStrip;         // 19: 0 when absent
    WORD stripByteCountsType;  // 20
    WORD stripByteCountsLow;   // 21-22: the single strip's count, or the table's offset
    WORD stripByteCountsHigh;
    WORD predictor;      // 23
    WORD colorMapCount;  // 24: 3 x 2^bits values
    WORD reserved25;
    WORD colorMapOffsetLow;  // 26-27
    WORD colorMapOffsetHigh;
    WORD whiteIsZero;       // 28: Photometric 0
    WORD planeOrderMarker;  // 29: the first plane of an 8-colour file is blue
    WORD planarRgb;         // 30: 8-bit RGB with PlanarConfiguration 2
    HPALETTE palette;       // 31
    HGLOBAL stripTable;     // 32: the strip offsets read into memory
    int16_t buffer;         // 33
    WORD spare[2];          // 34-35: the caller's 72-byte block
};
static_assert(sizeof(TiffHeader) == FORMAT_INFO_BYTES_TIFF);

// Parses the header and the first directory into header and maps the layout
// to a type and subtype: 0, or ERR_NOT_THIS_FORMAT (not TIFF, or a refused
// field), ERR_READ, ERR_NO_MEMORY, ERR_FORMAT_VERSION (compression),
// ERR_FORMAT_UNSUPPORTED (layout), ERR_ILLEGAL_FILE. The words it reached
// are filled even on failure, for the Info dialog.
int16_t TiffProbe(HFILE file, TiffHeader* header) noexcept;

// Reads the first image of a TIFF file into a new buffer: 0 with result
// filled, or a negative code with nothing left behind.
int16_t TiffRead(HFILE file, ReadResult* result) noexcept;

// What the last probe found, for the document's TIFF save options and the
// Info dialog: the file was in Motorola order; a Predictor other than 1 was
// present.
bool TiffLastWasMotorola() noexcept;
bool TiffPredictorPresent() noexcept;
// What the Info dialog shows behind the format name for the last probe.
const char* TiffByteOrderLabel() noexcept;

// ===========================================================================
// TIFF writer

// The writer's settings, kept program-wide: the Save command copies the
// document's TIFF details (word 92) and byte order (word 95) into them
// before a plain Save of a TIFF file.
struct TiffWriterSettings {
    bool motorola = false;   // "MM" order; Intel "II" otherwise
    bool predictor = false;  // LZW with horizontal differencing (RGB and gray)
    WORD stripCode = 8;      // LZW strip size: 4, 8 or 16 (KB); any other code means 16
};
TiffWriterSettings& TiffWriteSettings() noexcept;

// The binary EPS header that makes TiffWrite write a preview: 30 bytes,
// beginning with the magic, with the TIFF section's offset at byte 20.
constexpr size_t EPS_HEADER_BYTES = 30;
constexpr BYTE EPS_MAGIC[4] = {0xC5, 0xD0, 0xD3, 0xC6};
constexpr size_t EPS_HEADER_TIFF_OFFSET = 20;
constexpr WORD TIFF_PREVIEW_MAX = 256;

// LZW strips: the target strip size of a plan, rows per strip (at least 1)
// and the strip count; the last strip holds the rows that remain.
struct TiffStripPlan {
    DWORD target;        // S in bytes
    WORD rowsPerStrip;
    WORD strips;
};
TiffStripPlan TiffPlanLzwStrips(DWORD rowBytes, WORD height, WORD stripCode) noexcept;

// The size of an EPS preview: at most 256 pixels on the longer side.
struct TiffPreviewDims {
    WORD width, height;
};
TiffPreviewDims TiffPreviewSize(WORD width, WORD height) noexcept;

// Writes document as a TIFF file with one directory at the file's current
// position, or, when header is a binary EPS header, a preview at the TIFF
// offset it names (all offsets relative to that start). The compression of
// request is turned into one the image type allows and written back (not
// for a preview, which is always uncompressed). 0, or ERR_NO_MEMORY,
// ERR_WRITE (a short write), ERR_CANCELLED (Esc), ERR_INVALID_HANDLE (a bad
// file or document), ERR_INVALID_PARAMETER (no request), ERR_FORMAT_UNSUPPORTED
// (an image type no variant stores).
int16_t TiffWrite(HFILE file, int16_t document, SaveRequest* request, const void* header) noexcept;

// ===========================================================================
// TARGA

// The TARGA header record: the FormatInfo head and the facts the reader
// needs (49 bytes in the caller's block).
struct TargaHeader {
    FormatInfo info;     // 0-14
    HPALETTE palette;    // 15
    int16_t buffer;      // 16
    WORD mapOffset;      // 17: 18 + the ID field's length
    WORD dataOffset;     // 18
    WORD mapLength;      // 19
    WORD mapEntryBytes;  // 20: 2 or 3 (the entry size in bits + 7, over 8)
    WORD sourceDepth;    // 21: 16 or 32 when the pixels are turned into 24 bits, else 0
    BYTE descriptor;     // byte 44: bit 5 set, rows top-down
    BYTE spare[3];
};
static_assert(sizeof(TargaHeader) <= FORMAT_INFO_BYTES_TARGA);

// 0, or ERR_NOT_THIS_FORMAT, ERR_READ, ERR_FORMAT_UNSUPPORTED (a type and
// depth that do not go together).
int16_t TargaProbe(HFILE file, TargaHeader* header) noexcept;
int16_t TargaRead(HFILE file, ReadResult* result) noexcept;
// 0, or ERR_TARGA_TYPE for an image type TARGA does not store, or the
// writers' codes.
int16_t TargaWrite(HFILE file, int16_t document, SaveRequest* request) noexcept;

// ===========================================================================
// BMP

enum BmpCompression : WORD { BMP_COMPRESSION_NONE = 1, BMP_COMPRESSION_RLE = 3 };

// The BMP header record (46 bytes in the caller's block).
struct BmpHeader {
    FormatInfo info;  // 0-14
    HPALETTE palette;  // 15: never made by the probe
    int16_t buffer;    // 16
    WORD tableOffset;  // 17: 14 + the header's size, 0 without a table
    WORD dataOffsetLow;  // 18-19 (low word first): the pixel data, from the file header
    WORD colours;        // the table entries the reader uses
    WORD dataOffsetHigh;
    WORD entryBytes;  // 4 after an info header, 3 after a core header
    WORD fileBits;    // 1, 4, 8 or 24
};
static_assert(sizeof(BmpHeader) <= FORMAT_INFO_BYTES_BMP);

// 0, or ERR_NOT_THIS_FORMAT, ERR_READ, ERR_FORMAT_UNSUPPORTED (a header,
// depth, size or colour count the format does not allow, or pixel data past
// the file's end).
int16_t BmpProbe(HFILE file, BmpHeader* header) noexcept;
int16_t BmpRead(HFILE file, ReadResult* result) noexcept;
// 0, or ERR_BMP_COMPRESSED for an 8-colour image, or the writers' codes.
int16_t BmpWrite(HFILE file, int16_t document, SaveRequest* request) noexcept;

// ===========================================================================
// EPS

// What the entity comment of the program's own EPS files records.
struct EpsEntity {
    WORD width, height, bits, components, dpi, rowBytes, hex;
};

// The EPS header record (38 bytes in the caller's block).
struct EpsHeader {
    FormatInfo info;  // 0-14
    HPALETTE palette;  // 15
    int16_t buffer;    // 16
    WORD dataOffset;   // 17: behind the line that invokes the drawing procedure
    WORD hex;          // 18: the data are hexadecimal digits
};
static_assert(sizeof(EpsHeader) <= FORMAT_INFO_BYTES_EPS);

// Finds the entity comment and the data marker: the data's offset, or
// ERR_NOT_THIS_FORMAT, ERR_EPS_EXTERNAL (another program's EPS file),
// ERR_NO_MEMORY (the templates are missing), ERR_READ.
int16_t EpsScanHeader(HFILE file, EpsEntity* entity) noexcept;
int16_t EpsProbe(HFILE file, EpsHeader* header, const char* name) noexcept;
// 1, or a negative code.
int16_t EpsRead(HFILE file, ReadResult* result) noexcept;
// Writes the PostScript program, and for every type but 8 colours the
// binary header with a TIFF preview: a non-negative value, or
// ERR_EPS_INDEXED for 256- and 16-colour images, or the writers' codes.
// Sets the request's compression to 1.
int16_t EpsWrite(HFILE file, int16_t document, SaveRequest* request, WORD hex) noexcept;
// The PostScript section alone, from the file's current position.
int16_t EpsWritePostScript(HFILE file, int16_t document, SaveRequest* request, WORD hex) noexcept;
// Where the templates (RCDATA 100 to 103) come from: null means the
// editor's own resources; a test may name another set.
const ResourceSet*& EpsTemplateSource() noexcept;

// ===========================================================================
// PCX

constexpr WORD PCX_COMPRESSION_RLE = 42;

// The PCX header record (46 bytes in the caller's block).
struct PcxHeader {
    FormatInfo info;  // 0-14; words 3 and 4 the file's bits per plane and planes
    HPALETTE palette;  // 15: never made by the probe (fixedPalette says which)
    int16_t buffer;    // 16
    WORD fixedPalette;   // 17: PCX_PALETTE_*
    WORD paletteOffset;  // 18: 16 when the header holds the palette, else 0
    WORD dataOffset;     // 19: 128
    WORD paletteEntries; // 20: 256, 16, 8 or 0
    WORD bytesPerLine;   // 21
    WORD version;        // 22
};
static_assert(sizeof(PcxHeader) <= FORMAT_INFO_BYTES_PCX);

enum PcxFixedPalette : WORD {
    PCX_PALETTE_FILE = 0,
    PCX_PALETTE_BLACK_WHITE = 1,
    PCX_PALETTE_STD8 = 2,
    PCX_PALETTE_BIOS16 = 3,
    PCX_PALETTE_NONE = 4,
};

// 0, or ERR_NOT_THIS_FORMAT, ERR_READ, ERR_ILLEGAL_FILE (a size or line
// length that cannot be decoded). bytesPerLine may be null.
int16_t PcxProbe(HFILE file, PcxHeader* header, WORD* bytesPerLine) noexcept;
int16_t PcxRead(HFILE file, ReadResult* result) noexcept;
int16_t PcxWrite(HFILE file, int16_t document, SaveRequest* request) noexcept;
// The widest vector decoding the reader may use where the processor has it:
// 2 (64 bytes a step), 1 (16 bytes), 0 (a byte at a time); the result is the
// same with each. Returns the previous setting.
int16_t PcxDecodeWidest(int16_t widest) noexcept;

// One scan line's run-length coding: runs of up to 63 equal bytes as 192 +
// n and the byte; a single byte below 192 stands for itself. Writes at most
// 2 x line.size() bytes; returns the bytes written.
size_t PcxEncodeLine(std::span<const BYTE> line, BYTE* out) noexcept;

// ===========================================================================
// GIF

constexpr WORD GIF_COMPRESSION_LZW = 5;

// The GIF header record (38 bytes in the caller's block).
struct GifHeader {
    FormatInfo info;  // 0-14
    HPALETTE palette;  // 15
    int16_t buffer;    // 16
    WORD dataOffsetLow;  // 17-18: the minimum code size behind the image descriptor
    WORD dataOffsetHigh;
};
static_assert(sizeof(GifHeader) <= FORMAT_INFO_BYTES_GIF);

// 0, or ERR_NOT_THIS_FORMAT (not GIF87a, no global table), ERR_GIF_INTERLACED, ERR_READ.
int16_t GifProbe(HFILE file, GifHeader* header, const char* name) noexcept;
// 1, or a negative code.
int16_t GifRead(HFILE file, ReadResult* result) noexcept;
// 1, or ERR_GIF_RGB for an RGB image, or the writers' codes.
int16_t GifWrite(HFILE file, int16_t document, SaveRequest* request) noexcept;

}  // namespace fotrel
