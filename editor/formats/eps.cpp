// EPS: the writer of PostScript programs from the resource templates, with
// the binary header and its TIFF preview, and the reader of the program's
// own files through their entity comment.
#include "format_io.h"
#include "editor/processing/colour/colour.h"
#include "kernel/resource.h"
#include "kernel/strings.h"

DECLARE_RESOURCE_SET(EPSTEMPL);

namespace fotrel {

namespace {

constexpr WORD RC_PROLOG = 100, RC_TRAILER = 101, RC_MARKERS = 102, RC_END_BINARY = 103;
constexpr WORD PROLOG_STRINGS = 6;
constexpr WORD HEX_LINE_DIGITS = 128;
constexpr DWORD LINE_MAX = 120;          // a line of the header is at most this long
constexpr WORD ENTITY_LINE_LIMIT = 12;   // the entity comment stands among the first lines
constexpr WORD MARKER_LINE_LIMIT = 31;   // the data follow within this many lines after it
constexpr WORD EPS_COMPRESSION = 1;
constexpr DWORD PS_OFFSET = EPS_HEADER_BYTES;

thread_local const ResourceSet* templateSource = nullptr;

// The strings of one template resource, in order.
struct TemplateStrings {
    const char* text[PROLOG_STRINGS] = {};
    WORD count = 0;
};

// Splits an RCDATA resource into its zero-terminated strings; false when
// it is missing or a string has no terminator inside the resource.
bool LoadTemplate(WORD id, TemplateStrings& out, WORD want) noexcept
{
    const ResourceSet* set = templateSource ? templateSource : ResourceSet_EPSTEMPL();
    const std::span<const BYTE> bytes = ResourceSetBytes(set, MAKEINTRESOURCE(id), RT_RCDATA);
    out = TemplateStrings{};
    size_t at = 0;
    while (out.count < want) {
        if (at >= bytes.size()) return false;
        const void* end = std::memchr(bytes.data() + at, 0, bytes.size() - at);
        if (!end) return false;
        out.text[out.count++] = reinterpret_cast<const char*>(bytes.data() + at);
        at = size_t(static_cast<const BYTE*>(end) - bytes.data()) + 1;
    }
    return true;
}

// One image variant: bits per component, components, data row bytes.
struct EpsVariant {
    WORD bits, components;
    DWORD rowBytes;
};

bool EpsVariantFor(int16_t type, WORD width, EpsVariant& v) noexcept
{
    switch (type) {
    case IMAGE_RGB: v = {8, 3, 3 * DWORD(width)}; return true;
    case IMAGE_GRAY: v = {8, 1, width}; return true;
    case IMAGE_BLACK_WHITE: v = {1, 1, (DWORD(width) + 7) / 8}; return true;
    case IMAGE_INDEXED8: v = {1, 3, (3 * DWORD(width) + 7) / 8}; return true;
    default: return false;
    }
}

// Formats one template string into the sink.
bool PutFormatted(FileSink& out, const char* format, std::initializer_list<WsArg> args) noexcept
{
    char line[WSPRINTF_MAX + 1];
    const int16_t n = wvsprintfn(line, sizeof line, format, std::span<const WsArg>(args.begin(), args.size()));
    return n >= 0 && out.Put(line, DWORD(n));
}

bool PutText(FileSink& out, const char* text) noexcept
{
    return out.Put(text, DWORD(std::strlen(text)));
}

// Lines 1 to 21: the comments, the entity, the definitions, the procedure
// and its invocation.
bool EpsWriteProlog(FileSink& out, const TemplateStrings& t, const WriterDoc& doc, const EpsVariant& v,
                    WORD dpi, bool hex) noexcept
{
    const DWORD width = doc.header.width, height = doc.header.height;
    const DWORD boxWidth = (width * 72 + dpi - 1) / dpi, boxHeight = (height * 72 + dpi - 1) / dpi;
    const char* op = v.components == 3 ? "false 3 colorimage" : "image";
    return PutFormatted(out, t.text[0], {boxWidth, boxHeight}) &&
           PutFormatted(out, t.text[1], {width, height, v.bits, v.components, dpi, v.rowBytes, hex ? 1 : 0}) &&
           PutFormatted(out, t.text[2], {width, height, v.bits, dpi, v.rowBytes}) &&
           PutFormatted(out, t.text[3], {hex ? "readhexstring" : "readstring", op}) &&
           (hex || PutFormatted(out, t.text[4], {height * v.rowBytes + 13})) && PutFormatted(out, t.text[5], {});
}

// The rows, top to bottom: 1-bit samples packed, then hexadecimal digits in
// lines of 128, or the bytes as they are.
int16_t EpsWriteData(FileSink& out, const WriterDoc& doc, const EpsVariant& v, bool hex) noexcept
{
    const WORD width = doc.header.width, height = doc.header.height;
    FormatBlock packed(v.rowBytes);
    if (!packed.Get()) return ERR_NO_MEMORY;
    WriterRows rows(doc.image, height, false);
    if (rows.Result() != 1) return rows.Result() < 0 ? rows.Result() : int16_t(ERR_NO_MEMORY);
    WriterProgress meter(IDS_SAVING_FILE, height);
    const DWORD bufferRowBytes = v.components == 3 && v.bits == 8 ? 3 * DWORD(width) : width;
    for (WORD r = 0; r < height; ++r) {
        const std::span<BYTE> row = rows.Next();
        if (row.size() < bufferRowBytes) return WriterRows::Error();
        const BYTE* data = row.data();
        if (v.bits == 1) {
            if (v.components == 1)
                BitsPack1(packed.Get(), row.data(), width);
            else
                BitsPack3(packed.Get(), row.data(), width);
            data = packed.Get();
        }
        if (!hex) {
            if (!out.Put(data, v.rowBytes)) return ERR_WRITE;
        } else {
            for (DWORD at = 0; at < v.rowBytes; at += HEX_LINE_DIGITS / 2) {
                const WORD n = WORD(std::min<DWORD>(HEX_LINE_DIGITS / 2, v.rowBytes - at));
                char* dst = reinterpret_cast<char*>(out.Reserve(2 * DWORD(n) + 2));
                if (!dst) return ERR_WRITE;
                HexEncode(dst, data + at, n);
                dst[2 * n] = '\r';
                dst[2 * n + 1] = '\n';
            }
        }
        if (!meter.Step()) return ERR_CANCELLED;
    }
    return 0;
}

int16_t EpsWriteSection(HFILE file, const WriterDoc& doc, const EpsVariant& v, bool hex) noexcept
{
    TemplateStrings prolog, trailer, endBinary;
    if (!LoadTemplate(RC_PROLOG, prolog, PROLOG_STRINGS) || !LoadTemplate(RC_TRAILER, trailer, 1) ||
        !LoadTemplate(RC_END_BINARY, endBinary, 1))
        return ERR_NO_MEMORY;
    const WORD dpi = WORD(doc.xDpi > 0 ? doc.xDpi : 72);
    FileSink out(file, 65536);
    if (!out.Ok()) return ERR_NO_MEMORY;
    if (!EpsWriteProlog(out, prolog, doc, v, dpi, hex)) return ERR_WRITE;
    const int16_t r = EpsWriteData(out, doc, v, hex);
    if (r < 0) return r;
    if (!hex && !PutText(out, endBinary.text[0])) return ERR_WRITE;
    if (!PutText(out, trailer.text[0])) return ERR_WRITE;
    return out.Flush() ? 0 : ERR_WRITE;
}

void PutHeader(BYTE* h, DWORD tiffOffset, DWORD tiffLength) noexcept
{
    std::memset(h, 0, EPS_HEADER_BYTES);
    std::memcpy(h, EPS_MAGIC, sizeof EPS_MAGIC);
    PutLe32(h + 4, PS_OFFSET);
    PutLe32(h + 8, tiffOffset ? tiffOffset - PS_OFFSET : 0);
    PutLe32(h + 20, tiffOffset);
    PutLe32(h + 24, tiffLength);
    h[28] = h[29] = 0xFF;
}

}  // namespace

const ResourceSet*& EpsTemplateSource() noexcept
{
    return templateSource;
}

int16_t EpsWritePostScript(HFILE file, int16_t document, SaveRequest* request, WORD hex) noexcept
{
    WriterDoc doc{};
    const int16_t begun = WriterBegin(file, document, request, doc);
    if (begun < 0) return begun;
    EpsVariant v{};
    if (!EpsVariantFor(doc.type, doc.header.width, v)) return ERR_EPS_INDEXED;
    return EpsWriteSection(file, doc, v, hex != 0);
}

int16_t EpsWrite(HFILE file, int16_t document, SaveRequest* request, WORD hex) noexcept
{
    WriterDoc doc{};
    const int16_t begun = WriterBegin(file, document, request, doc);
    if (begun < 0) return begun;
    request->compression = EPS_COMPRESSION;
    EpsVariant v{};
    if (!EpsVariantFor(doc.type, doc.header.width, v)) return ERR_EPS_INDEXED;
    if (doc.type == IMAGE_INDEXED8) {
        if (_llseek(file, 0, 0) != 0) return ERR_WRITE;
        return EpsWriteSection(file, doc, v, hex != 0);
    }
    // The header first with the TIFF fields empty; they are known once the
    // PostScript section and the preview are written.
    BYTE header[EPS_HEADER_BYTES];
    PutHeader(header, 0, 0);
    if (_llseek(file, 0, 0) != 0 || _hwrite(file, header, EPS_HEADER_BYTES) != LONG(EPS_HEADER_BYTES)) return ERR_WRITE;
    int16_t r = EpsWriteSection(file, doc, v, hex != 0);
    if (r < 0) return r;
    const LONG tiffOffset = _llseek(file, 0, 2);
    if (tiffOffset < LONG(PS_OFFSET)) return ERR_WRITE;
    PutHeader(header, DWORD(tiffOffset), 0);
    r = TiffWrite(file, document, request, header);
    if (r < 0) return r;
    const LONG end = _llseek(file, 0, 2);
    if (end < tiffOffset) return ERR_WRITE;
    PutHeader(header, DWORD(tiffOffset), DWORD(end - tiffOffset));
    if (_llseek(file, 0, 0) != 0 || _hwrite(file, header, EPS_HEADER_BYTES) != LONG(EPS_HEADER_BYTES)) return ERR_WRITE;
    if (_llseek(file, 0, 2) != end) return ERR_WRITE;
    request->compression = EPS_COMPRESSION;
    return 0;
}

// ---------------------------------------------------------------------------
// Reading

namespace {

// Reads one text line of at most 120 bytes: up to the first CR or LF and
// the run of CR and LF characters behind it. The line's length with its
// terminators, or 0 when the file ends or no terminator comes in time.
DWORD EpsReadLine(FileWindow& in, char* line) noexcept
{
    DWORD got = 0;
    const DWORD start = in.Position();
    const BYTE* p = in.TakeSome(LINE_MAX, got);
    if (!p) return 0;
    if (got < LINE_MAX && in.Left() > 0) {
        // The window held less than a line: read the line anew from its start.
        in.Seek(start);
        const DWORD n = std::min<DWORD>(LINE_MAX, in.Left());
        p = in.Take(n);
        if (!p) return 0;
        got = n;
    }
    DWORD end = 0;
    while (end < got && p[end] != '\r' && p[end] != '\n') ++end;
    if (end == got) return 0;
    while (end < got && (p[end] == '\r' || p[end] == '\n')) ++end;
    std::memcpy(line, p, end);
    line[end] = 0;
    in.Seek(start + end);
    return end;
}

// A decimal of at most digits digits starting at *p; false for none.
bool ParseField(const char*& p, WORD digits, WORD& value) noexcept
{
    while (*p == ' ') ++p;
    DWORD v = 0;
    WORD n = 0;
    while (*p >= '0' && *p <= '9') {
        if (++n > digits) return false;
        v = v * 10 + DWORD(*p++ - '0');
    }
    if (n == 0 || v > 0xFFFF) return false;
    value = WORD(v);
    return true;
}

// The seven values behind the entity keyword's colon, with the field
// widths of the template; a dpi of 5 digits is taken as well.
bool ParseEntity(const char* colon, EpsEntity& e) noexcept
{
    const char* p = colon + 1;
    return ParseField(p, 5, e.width) && ParseField(p, 5, e.height) && ParseField(p, 1, e.bits) &&
           ParseField(p, 1, e.components) && ParseField(p, 5, e.dpi) && ParseField(p, 5, e.rowBytes) &&
           ParseField(p, 1, e.hex);
}

// The image type of an entity, or the refusal of values this program never writes.
int16_t EpsEntityType(const EpsEntity& e, int16_t& type, int16_t& subtype) noexcept
{
    if (e.bits == 1 && e.components == 1) type = IMAGE_INDEXED, subtype = IMAGE_BLACK_WHITE;
    else if (e.bits == 1 && e.components == 3) type = IMAGE_INDEXED, subtype = IMAGE_INDEXED8;
    else if (e.bits == 8 && e.components == 1) type = subtype = IMAGE_GRAY;
    else if (e.bits == 8 && e.components == 3) type = subtype = IMAGE_RGB;
    else return ERR_FORMAT_UNSUPPORTED;
    const uint64_t rowBytes = (uint64_t(e.width) * e.bits * e.components + 7) / 8;
    if (e.width == 0 || e.height == 0 || e.rowBytes != rowBytes) return ERR_ILLEGAL_FILE;
    return 0;
}

}  // namespace

int16_t EpsScanHeader(HFILE file, EpsEntity* entity) noexcept
{
    if (!entity) return ERR_INVALID_PARAMETER;
    TemplateStrings markers;
    if (!LoadTemplate(RC_MARKERS, markers, 2)) return ERR_NO_MEMORY;
    char keyword[64] = {};
    const char* colon = std::strchr(markers.text[0], ':');
    const size_t keyLength = colon ? size_t(colon - markers.text[0]) : std::strlen(markers.text[0]);
    if (keyLength == 0 || keyLength >= sizeof keyword) return ERR_NO_MEMORY;
    std::memcpy(keyword, markers.text[0], keyLength);
    const char* marker = markers.text[1];
    const size_t markerLength = std::strlen(marker);
    if (markerLength == 0) return ERR_NO_MEMORY;

    const LONG length = FileLength(file);
    if (length < 0) return ERR_READ;
    FileWindow in(file, DWORD(length), 8192);
    if (!in.Ok()) return ERR_NO_MEMORY;
    // A binary EPS file keeps its PostScript behind the header, where the
    // header says; the lines are counted from there.
    DWORD start = 0;
    BYTE head[EPS_HEADER_BYTES];
    if (FileReadAt(file, 0, head, sizeof head) && std::memcmp(head, EPS_MAGIC, sizeof EPS_MAGIC) == 0)
        start = Le32(head + 4);
    if (!in.Seek(start)) return ERR_NOT_THIS_FORMAT;

    bool boundingBox = false, found = false;
    char line[LINE_MAX + 1];
    for (WORD n = 0; n < ENTITY_LINE_LIMIT && !found; ++n) {
        if (EpsReadLine(in, line) == 0) break;
        if (std::strstr(line, "BoundingBox")) boundingBox = true;
        if (const char* at = std::strstr(line, keyword)) {
            const char* c = std::strchr(at + keyLength, ':');
            if (!c || !ParseEntity(c, *entity)) return boundingBox ? ERR_EPS_EXTERNAL : ERR_NOT_THIS_FORMAT;
            found = true;
        }
    }
    if (!found) return boundingBox ? ERR_EPS_EXTERNAL : ERR_NOT_THIS_FORMAT;
    for (WORD n = 0; n < MARKER_LINE_LIMIT; ++n) {
        const DWORD lineStart = in.Position();
        if (EpsReadLine(in, line) == 0) break;
        const char* at = line[0] == '/' ? nullptr : std::strstr(line, marker);
        if (!at) continue;
        // The data begin behind the marker's own line break: binary data
        // may start with a CR or LF byte of their own.
        DWORD offset = lineStart + DWORD(at - line) + DWORD(markerLength);
        if (marker[markerLength - 1] == '\r' && line[at - line + markerLength] == '\n') ++offset;
        if (offset > 0x7FFF) return ERR_NOT_THIS_FORMAT;
        return int16_t(offset);
    }
    return boundingBox ? ERR_EPS_EXTERNAL : ERR_NOT_THIS_FORMAT;
}

namespace {

int16_t EpsFillInfo(HFILE file, EpsHeader& h, EpsEntity& e) noexcept
{
    const int16_t offset = EpsScanHeader(file, &e);
    if (offset < 0) return offset;
    int16_t type = 0, subtype = 0;
    const int16_t r = EpsEntityType(e, type, subtype);
    if (r < 0) return r;
    FormatInfo& info = h.info;
    info.imageType = type;
    info.subtype = subtype;
    info.compression = EPS_COMPRESSION;
    info.bitsPerPixel = type == IMAGE_RGB ? 24 : 8;
    info.planes = 1;
    info.width = e.width;
    info.height = e.height;
    info.rowAlignment = 4;
    info.formatId = FORMAT_EPS;
    info.xResolution = info.yResolution = e.dpi;
    info.readable = 1;
    const LONG length = FileLength(file);
    if (length < 0) return ERR_READ;
    SetFileSize(info, DWORD(length));
    h.dataOffset = WORD(offset);
    h.hex = e.hex;
    return 0;
}

// Hexadecimal digits for one row, the line breaks between them passed over.
bool EpsTakeHexRow(FileWindow& in, char* digits, DWORD count) noexcept
{
    DWORD have = 0;
    while (have < count) {
        DWORD got = 0;
        const BYTE* p = in.TakeSome(count - have + 2, got);
        if (!p) return false;
        DWORD i = 0;
        for (; i < got && have < count; ++i)
            if (p[i] != '\r' && p[i] != '\n') digits[have++] = char(p[i]);
        if (i < got) in.Seek(in.Position() - (got - i));
    }
    return true;
}

int16_t EpsReadRows(HFILE file, const EpsHeader& h, const EpsEntity& e) noexcept
{
    const LONG length = FileLength(file);
    if (length < 0) return ERR_READ;
    FileWindow in(file, DWORD(length), 65536);
    FormatBlock packed(e.rowBytes);
    FormatBlock digits(2 * DWORD(e.rowBytes));
    if (!in.Ok() || !packed.Get() || !digits.Get()) return ERR_NO_MEMORY;
    if (!in.Seek(h.dataOffset)) return ERR_READ;
    RowScope rows(h.buffer, 0, ROW_WRITE);
    if (rows.Result() != 1) return rows.Result() < 0 ? rows.Result() : int16_t(ERR_NO_MEMORY);
    ReaderProgress progress(h.info.height);
    const WORD width = h.info.width;
    const DWORD bufferRowBytes = h.info.imageType == IMAGE_RGB ? 3 * DWORD(width) : width;
    for (WORD r = 0; r < h.info.height; ++r) {
        const std::span<BYTE> row = rows.Next();
        if (row.size() < bufferRowBytes) return ERR_READ;
        if (h.hex) {
            if (!EpsTakeHexRow(in, reinterpret_cast<char*>(digits.Get()), 2 * DWORD(e.rowBytes))) return ERR_READ;
            for (DWORD at = 0; at < e.rowBytes; at += 32768) {
                const WORD n = WORD(std::min<DWORD>(32768, e.rowBytes - at));
                HexDecode(packed.Get() + at, reinterpret_cast<const char*>(digits.Get()) + 2 * at, n);
            }
        } else if (!in.Read(packed.Get(), e.rowBytes)) {
            return ERR_READ;
        }
        if (e.bits == 1 && e.components == 1)
            BitsUnpack1(row.data(), packed.Get(), width);
        else if (e.bits == 1)
            BitsUnpack3(row.data(), packed.Get(), width);
        else
            std::memcpy(row.data(), packed.Get(), std::min<size_t>(e.rowBytes, row.size()));
        if (!progress.Step()) return ERR_CANCELLED;
    }
    return rows.End() < 0 ? ERR_READ : 0;
}

}  // namespace

int16_t EpsProbe(HFILE file, EpsHeader* header, const char*) noexcept
{
    if (!header) return ERR_INVALID_PARAMETER;
    const WORD fileName = header->info.fileName;
    *header = EpsHeader{};
    header->info.fileName = fileName;
    EpsEntity e{};
    const int16_t r = EpsFillInfo(file, *header, e);
    return r < 0 ? r : 1;
}

int16_t EpsRead(HFILE file, ReadResult* result) noexcept
{
    if (!result) return ERR_INVALID_PARAMETER;
    FormatBlock record(sizeof(EpsHeader), GHND);
    if (!record.Get()) return ERR_NO_MEMORY;
    EpsHeader& h = *reinterpret_cast<EpsHeader*>(record.Get());
    EpsEntity e{};
    int16_t r = EpsFillInfo(file, h, e);
    if (r >= 0 && h.info.width > 32000) r = ERR_WIDTH_TOO_LARGE;
    if (r >= 0 && h.info.height > 32000) r = ERR_HEIGHT_TOO_LARGE;
    if (r >= 0 && h.info.subtype == IMAGE_BLACK_WHITE) h.palette = PalCreateFixed(1, 2);
    if (r >= 0 && h.info.subtype == IMAGE_INDEXED8) h.palette = PalCreateFixed(1, 8);
    if (r >= 0 && h.info.imageType == IMAGE_INDEXED && !h.palette) r = ERR_CANNOT_CREATE_PALETTE;
    if (r >= 0) r = FormatCreateBuffer(h, h.info.bitsPerPixel);
    if (r >= 0) r = EpsReadRows(file, h, e);
    return FormatFinishRead(h, r, result, 1);
}

}  // namespace fotrel
