// FRTWAIN's rows: what a source row takes, its conversion into the editor's
// row, and the checks and placement of one memory-transfer strip.
#include <algorithm>
#include <cstring>

#include "twain_internal.h"

namespace frtwain {

using namespace plugcommon;

uint64_t TwainRowBytesNeeded(const TW_IMAGEINFO& info, uint64_t columns, int plane) noexcept
{
    if (plane >= 0) return columns;
    switch (info.PixelType) {
        case TWPT_RGB:
            switch (info.BitsPerPixel) {
                case 18:
                    return columns * 3;  // a 6-bit sample in each byte
                case 12:
                    return (columns * 3 + 1) / 2;  // two pixels in three bytes
                case 3:
                    return (columns + 7) / 8 * 3;  // eight pixels in three bytes
                default:
                    return columns * 3;
            }
        default:
            return (columns * uint64_t(std::max<int16_t>(info.BitsPerPixel, 1)) + 7) / 8;
    }
}

namespace {

BYTE Nibble(const BYTE* row, size_t index) noexcept
{
    const BYTE b = row[index / 2];
    return BYTE(index & 1 ? b & 0x0F : b >> 4);
}

void Rgb12(BYTE* dst, const BYTE* src, WORD columns) noexcept
{
    // Nibbles R, G, B, R, G, B from the high nibble of the first byte; a
    // 4-bit sample v becomes 16 v + 15. An odd last pixel has its three
    // nibbles too.
    for (WORD x = 0; x < columns; ++x)
        for (int c = 0; c < 3; ++c) dst[3 * x + c] = BYTE(16 * Nibble(src, size_t(x) * 3 + c) + 15);
}

void Rgb3(BYTE* dst, const BYTE* src, WORD columns) noexcept
{
    // Eight pixels in three bytes: the first byte holds their red bits, the
    // second their green, the third their blue, most significant bit first.
    for (WORD x = 0; x < columns; ++x) {
        const BYTE* group = src + size_t(x / 8) * 3;
        const BYTE mask = BYTE(0x80 >> (x & 7));
        for (int c = 0; c < 3; ++c) dst[3 * x + c] = group[c] & mask ? 255 : 0;
    }
}

}  // namespace

void TwainConvertRow(BYTE* editorRow, const BYTE* sourceRow, const TW_IMAGEINFO& info, WORD columns,
                     TW_UINT16 flavor) noexcept
{
    switch (info.PixelType) {
        case TWPT_BW:
            if (info.BitsPerPixel != 1) return;
            if (flavor == TWPF_CHOCOLATE)
                RowExpand1To8(editorRow, sourceRow, columns);
            else
                RowExpand1To8Inverted(editorRow, sourceRow, columns);
            return;
        case TWPT_GRAY:
            if (info.BitsPerPixel == 8) std::memcpy(editorRow, sourceRow, columns);
            if (info.BitsPerPixel == 4) RowGray4To8(editorRow, sourceRow, columns);
            return;
        case TWPT_RGB:
            switch (info.BitsPerPixel) {
                case 24:
                    std::memcpy(editorRow, sourceRow, size_t(columns) * 3);
                    return;
                case 18:
                    for (size_t i = 0; i < size_t(columns) * 3; ++i)
                        editorRow[i] = BYTE((sourceRow[i] & 0x3F) * 4);
                    return;
                case 12:
                    Rgb12(editorRow, sourceRow, columns);
                    return;
                case 3:
                    Rgb3(editorRow, sourceRow, columns);
                    return;
                default:
                    return;
            }
        case TWPT_PALETTE:
            if (info.BitsPerPixel == 8) std::memcpy(editorRow, sourceRow, columns);
            // The left pixel sits in the high nibble, as the sources pack it.
            if (info.BitsPerPixel == 4) RowIndex4To8(editorRow, sourceRow, columns);
            return;
        default:
            return;
    }
}

StripOutcome TwainPlaceStrip(StripTarget& t, const TW_IMAGEINFO& info, const TW_IMAGEMEMXFER& strip,
                             std::span<const BYTE> buffer) noexcept
{
    if (strip.BytesWritten > buffer.size()) return {StripAction::Discard, 0, IDS_STRIP_OVERRUN};
    uint64_t columns = strip.Columns;
    UINT warning = 0;
    if (columns > uint64_t(t.width)) {
        if (!t.columnsWarned) warning = IDS_STRIP_COLUMNS;
        t.columnsWarned = true;
        columns = uint64_t(t.width);
    }
    if (strip.Compression != TWCP_NONE) return {StripAction::Discard, warning, IDS_COMPRESSED};
    if (strip.Rows == 0) return {StripAction::Continue, warning, 0};
    // A strip that starts at or beyond the right edge has nothing to place.
    if (strip.XOffset >= TW_UINT32(t.width)) return {StripAction::Finish, warning, IDS_STRIP_RANGE};
    // Columns are cut to what is left of the row after the offset.
    columns = std::min<uint64_t>(columns, uint64_t(t.width) - strip.XOffset);
    const uint64_t need = TwainRowBytesNeeded(info, columns, t.plane);
    if (need > t.workSize) return {StripAction::Discard, warning, IDS_XFER_FAILED};
    const uint64_t written = strip.BytesWritten;
    for (uint64_t j = 0; j < strip.Rows; ++j) {
        const uint64_t y = uint64_t(strip.YOffset) + j;
        if (y >= uint64_t(t.height)) return {StripAction::Finish, warning, IDS_STRIP_RANGE};
        const uint64_t start = j * uint64_t(strip.BytesPerRow);
        if (start > written || need > written - start)
            return {StripAction::Discard, warning, IDS_STRIP_OVERRUN};
        BYTE* row = t.row(t.context, int32_t(y));
        if (!row) return {StripAction::Finish, warning, 0};
        // The row goes through the work buffer, so that a conversion never
        // reads past what the source wrote.
        std::memcpy(t.work, buffer.data() + start, size_t(need));
        std::memset(t.work + need, 0, std::min<size_t>(8, t.workSize - size_t(need)));
        if (t.plane >= 0) {
            BYTE* out = row + size_t(strip.XOffset) * 3 + size_t(t.plane);
            for (uint64_t i = 0; i < columns; ++i) out[3 * i] = t.work[i];
        } else {
            TwainConvertRow(row + size_t(strip.XOffset) * size_t(t.bytesPerPixel), t.work, info,
                            WORD(columns), t.flavor);
        }
    }
    return {StripAction::Continue, warning, 0};
}

}  // namespace frtwain
