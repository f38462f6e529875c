// The format table, the reader loop's core, and the progress meter that readers share.
#include <cstring>

#include "dos/dos.h"
#include "formats.h"
#include "gdi/gdi.h"

namespace fotrel {

namespace {

// Adapts each format module's probe and write functions to shared signatures, lists them in one
// constant table, and reads a file by offering it to the table's readers in turn until one accepts
// it. FormatReadFile rewinds the file and clears the result before each attempt; what a successful
// reader leaves there is freed through ReadResultRelease. The progress hooks are kept per thread:
// FormatProgress gives access to them, and ReaderProgress calls begin, step and end for the life
// of a scope.
int16_t TiffProbeEntry(HFILE file, void* info) noexcept
{
    return TiffProbe(file, static_cast<TiffHeader*>(info));
}
int16_t TargaProbeEntry(HFILE file, void* info) noexcept
{
    return TargaProbe(file, static_cast<TargaHeader*>(info));
}
int16_t BmpProbeEntry(HFILE file, void* info) noexcept
{
    return BmpProbe(file, static_cast<BmpHeader*>(info));
}
int16_t EpsProbeEntry(HFILE file, void* info) noexcept
{
    return EpsProbe(file, static_cast<EpsHeader*>(info), nullptr);
}
int16_t PcxProbeEntry(HFILE file, void* info) noexcept
{
    return PcxProbe(file, static_cast<PcxHeader*>(info), nullptr);
}
int16_t GifProbeEntry(HFILE file, void* info) noexcept
{
    return GifProbe(file, static_cast<GifHeader*>(info), nullptr);
}

int16_t TargaWriteEntry(HFILE file, int16_t document, SaveRequest* request, const void*) noexcept
{
    return TargaWrite(file, document, request);
}
int16_t BmpWriteEntry(HFILE file, int16_t document, SaveRequest* request, const void*) noexcept
{
    return BmpWrite(file, document, request);
}
// The EPS writer's own argument is the hex flag; without one the data are hexadecimal.
int16_t EpsWriteEntry(HFILE file, int16_t document, SaveRequest* request, const void* extra) noexcept
{
    return EpsWrite(file, document, request, extra ? *static_cast<const WORD*>(extra) : WORD(1));
}
int16_t PcxWriteEntry(HFILE file, int16_t document, SaveRequest* request, const void*) noexcept
{
    return PcxWrite(file, document, request);
}
int16_t GifWriteEntry(HFILE file, int16_t document, SaveRequest* request, const void*) noexcept
{
    return GifWrite(file, document, request);
}

// The order matters: it is the order of the attempts when FormatReadFile gets this table and a
// first that matches no entry.
constexpr FormatEntry FORMATS[] = {
    {FORMAT_TIFF, "TIFF", FORMAT_INFO_BYTES_TIFF, TiffProbeEntry, TiffRead, TiffWrite},
    {FORMAT_TARGA, "TARGA", FORMAT_INFO_BYTES_TARGA, TargaProbeEntry, TargaRead, TargaWriteEntry},
    {FORMAT_BMP, "BMP", FORMAT_INFO_BYTES_BMP, BmpProbeEntry, BmpRead, BmpWriteEntry},
    {FORMAT_EPS, "EPS", FORMAT_INFO_BYTES_EPS, EpsProbeEntry, EpsRead, EpsWriteEntry},
    {FORMAT_PCX, "PCX", FORMAT_INFO_BYTES_PCX, PcxProbeEntry, PcxRead, PcxWriteEntry},
    {FORMAT_GIF, "GIF", FORMAT_INFO_BYTES_GIF, GifProbeEntry, GifRead, GifWriteEntry},
};

// A thread that has set no hooks sees null ones, and ReaderProgress then skips the calls.
thread_local FormatProgressPort progressPort{};

}  // namespace

std::span<const FormatEntry> FormatTable() noexcept
{
    return FORMATS;
}

const FormatEntry* FormatFind(WORD id) noexcept
{
    for (const FormatEntry& entry : FORMATS)
        if (entry.id == id) return &entry;
    return nullptr;
}

int16_t FormatReadFile(HFILE file, ReadResult* result, WORD first, WORD* used,
                       std::span<const FormatEntry> table) noexcept
{
    if (!result || table.empty()) return ERR_INVALID_PARAMETER;
    // An unknown first leaves start at 0, so the hint can change the order but never exclude a
    // format.
    size_t start = 0;
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].id == first) start = i;
    for (size_t k = 0; k < table.size(); ++k) {
        // The index wraps so that each entry gets one turn: with six entries and start 4 the order
        // is 4, 5, 0, 1, 2, 3.
        const FormatEntry& entry = table[(start + k) % table.size()];
        if (!entry.read) continue;
        *result = ReadResult{};
        // The reader before may have moved the file position, so each one starts from offset 0.
        if (_llseek(file, 0, 0) != 0) return ERR_READ;
        const int16_t r = entry.read(file, result);
        // Only this code passes the file on. Any other failure ends the search and goes to the
        // caller, with used left unchanged.
        if (r == ERR_NOT_THIS_FORMAT) continue;
        if (r >= 0 && used) *used = entry.id;
        return r;
    }
    *result = ReadResult{};
    return ERR_NOT_THIS_FORMAT;
}

void ReadResultRelease(ReadResult* result) noexcept
{
    if (!result) return;
    if (result->buffer > 0) BufFree(result->buffer);
    if (result->palette) DeleteObject(result->palette);
    // Cleared handles make a second release of the same result harmless.
    result->buffer = 0;
    result->palette = HPALETTE{};
}

FormatProgressPort& FormatProgress() noexcept
{
    return progressPort;
}

ReaderProgress::ReaderProgress(DWORD total) noexcept
{
    if (progressPort.begin) progressPort.begin(IDS_OPENING_FILE, total, TRUE);
}

ReaderProgress::~ReaderProgress()
{
    if (progressPort.end) progressPort.end(1);
}

bool ReaderProgress::Step() noexcept
{
    // Counted before the call, so the first step reports 1. A nonzero answer from the hook means
    // stop; without a hook reading goes on.
    ++position_;
    return !(progressPort.step && progressPort.step(position_) != 0);
}

}  // namespace fotrel
