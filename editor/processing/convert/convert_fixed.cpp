// Conversions onto fixed palettes without error diffusion: the fixed
// 256-colour cubes and the standard 16 colours with or without the 8x8
// ordered dither, 16 and 256 grays, the exact 16-gray palette, black and
// white by threshold or pattern, black and white to gray by counting cells,
// and the 1-bit packer of the print path.
#include "frame_internal.h"

namespace fotrel {

using namespace convert_detail;

// Looks up a level for each channel and adds up the three channels' index contributions. The
// tables are prepared once, so the row function does no division by pixel.
int16_t ConvertToFixed256(int16_t doc, int16_t order, int16_t kind) noexcept
{
    // An unknown kind falls back to the 3-3-2 cube instead of failing.
    if (kind != FIXED_676 && kind != FIXED_666) kind = FIXED_332;
    GlobalBlock tables(DitherTablesCreate(kind, order));
    if (!tables) return ERR_NO_MEMORY;
    const DitherTables& t = *tables.As<DitherTables>();
    // Indexed by channel and then by level: the part of the palette index which that level
    // contributes. This lets one loop serve cubes with different level counts.
    WORD mult[3][8]{};
    CubeIndexMultipliers(kind, mult[0], mult[1], mult[2]);
    const HPALETTE palette = PalCreateFixed(kind, 256);
    if (!palette) return ERR_NO_MEMORY;
    const bool dither = order == ORDER_8X8;
    return KernelSameSize(
        doc, 3, IMAGE_INDEXED, 8, IDS_CONVERTING_256, palette, IMAGE_INDEXED,
        [&](std::span<const BYTE> s, std::span<BYTE> d, WORD y) noexcept {
            for (size_t x = 0, n = s.size() / 3; x < n; ++x) {
                // The cell is the pixel's place in the dither pattern. The three channels of a
                // pixel share it.
                const WORD cell = DitherCell(WORD(x), y);
                WORD index = 0;
                for (int k = 0; k < 3; ++k) {
                    const BYTE v = s[3 * x + k];
                    index = WORD(index + mult[k][dither ? DitherLevel(t, k, v, cell) : t.level[k][v]]);
                }
                d[x] = BYTE(index);
            }
        });
}

// Reduces each channel to on or off against the ordered threshold, so the output uses black and
// the seven bright colours only. The second argument is not used.
int16_t ConvertToStandard16Pattern(int16_t doc, int16_t) noexcept
{
    GlobalBlock tables(DitherTablesCreate(DITHER_BILEVEL, ORDER_8X8));
    if (!tables) return ERR_NO_MEMORY;
    // One threshold table serves all three channels, so a gray pixel switches them together and
    // stays free of colour.
    const BYTE* threshold = tables.As<DitherTables>()->threshold[0];
    const HPALETTE palette = PalCreateFixed(FIXED_332, 16);
    if (!palette) return ERR_NO_MEMORY;
    return KernelSameSize(doc, 3, IMAGE_INDEXED, 8, IDS_CONVERTING_16, palette, IMAGE_INDEXED16,
                          [&](std::span<const BYTE> s, std::span<BYTE> d, WORD y) noexcept {
                              for (size_t x = 0, n = s.size() / 3; x < n; ++x) {
                                  const BYTE t = threshold[DitherCell(WORD(x), y)];
                                  const int k = (s[3 * x] >= t ? 1 : 0) + (s[3 * x + 1] >= t ? 2 : 0) +
                                                (s[3 * x + 2] >= t ? 4 : 0);
                                  // The bits of k are red 1, green 2 and blue 4. Red and green on
                                  // give 3 and so entry 11, yellow. With none on, 8 + 0 would be
                                  // light gray, hence the separate 0 for black.
                                  d[x] = BYTE(k == 0 ? 0 : 8 + k);
                              }
                          });
}

// Without the ordered dither the top four bits are the index: 200 >> 4 is 12. With it DitherLevel
// picks the level from the value and its cell. In both cases the index points into the same
// 16-step ramp.
int16_t GrayTo16(int16_t doc, int16_t order) noexcept
{
    GlobalBlock tables(DitherTablesCreate(FIXED_GRAY16, ORDER_8X8));
    if (!tables) return ERR_NO_MEMORY;
    const DitherTables& t = *tables.As<DitherTables>();
    const HPALETTE palette = BuildRampPalette(16, 1);
    if (!palette) return ERR_NO_MEMORY;
    const bool dither = order == ORDER_8X8;
    return KernelSameSize(doc, 1, IMAGE_INDEXED, 8, IDS_CONVERTING_16, palette, IMAGE_INDEXED16,
                          [&](std::span<const BYTE> s, std::span<BYTE> d, WORD y) noexcept {
                              for (size_t x = 0; x < s.size(); ++x)
                                  d[x] = dither ? DitherLevel(t, 0, s[x], DitherCell(WORD(x), y))
                                                : BYTE(s[x] >> 4);
                          });
}

namespace {

// Marks every gray value of the image in table (1 = met): 1, -200 at the
// seventeenth distinct value, or a row or Esc failure. Images of more than
// about 4096 pixels show the meter over the rows after the first 4096 pixels.
int16_t GrayExactScan(WORD limit, int16_t image, WORD width, WORD height, BYTE* table) noexcept
{
    RowScope rows(image, 0, ROW_READ);
    // A negative result is an error code and is passed on; other values than 1 become the general
    // row error.
    if (rows.Result() != 1) return rows.Result() < 0 ? rows.Result() : ERR_ROW_UNREACHABLE;
    // A width of 640 gives 4096 / 640 + 1 = 7. The test on width keeps the division from failing
    // for an empty image.
    const DWORD meterFrom = 4096 / (width ? width : 1) + 1;
    bool meter = false;
    WORD distinct = 0;
    int16_t result = 1;
    for (WORD y = 0; y < height && result == 1; ++y) {
        const std::span<BYTE> row = rows.Next();
        if (row.size() < width) {
            result = ERR_ROW_UNREACHABLE;
            break;
        }
        for (WORD x = 0; x < width; ++x) {
            if (table[row[x]]) continue;
            // The limit itself is allowed: with 16 the error comes at the seventeenth new value,
            // before it is marked.
            if (++distinct > limit) {
                result = ERR_TOO_MANY_COLORS;
                break;
            }
            table[row[x]] = 1;
        }
        // The break above leaves the pixel loop only; this one ends the scan.
        if (result != 1) break;
        if (DWORD(y) + 1 >= meterFrom) {
            if (!meter && height > meterFrom) {
                // The meter counts the rows after meterFrom. For 480 rows and meterFrom 7 its
                // total is 473, and the last row reports 480 - 7 = 473.
                ProgressRows(IDS_PROCESSING_IMAGE, height - meterFrom);
                meter = true;
            }
            if (meter) result = ProgressRowStep(y + 1 - meterFrom);
        }
    }
    // The meter is closed after an error or a stop by the user as well as after a full scan.
    if (meter) ProgressEnd();
    return result;
}

}  // namespace

// Converts without loss when the image has at most 16 distinct grays, by giving each its own
// palette entry. Later steps run only while r is 1, and success and failure both end in
// FrameClose.
int16_t GrayTo16Exact(int16_t doc) noexcept
{
    KernelFrame f{};
    int16_t r = FrameOpen(doc, f);
    if (r == 1 && f.bytesPerPixel != 1) r = ERR_INVALID_PARAMETER;
    // One byte per gray value, used twice: GrayExactScan sets the flags, then the palette loop
    // replaces each flag with that gray's index.
    GlobalBlock block(260);
    if (r == 1 && !block) r = ERR_NO_MEMORY;
    BYTE* table = block ? block.As<BYTE>() : nullptr;
    if (r == 1) r = GrayExactScan(16, f.work, f.width, f.height, table);
    HPALETTE palette{};
    if (r == 1) {
        // Black comes first when there is room and the image has no 0.
        WORD count = 0;
        for (int v = 0; v < 256; ++v) count = WORD(count + table[v]);
        // For the grays 10 and 200, count is 2 and next starts at 1, so black is entry 0, 10 is
        // entry 1 and 200 is entry 2. With 16 grays no entry can be spared. An image with a 0 gets
        // black first anyway, since the values are taken in rising order.
        BYTE next = count < 16 && !table[0] ? 1 : 0;
        PALETTEENTRY entries[16];
        // Entries that no gray claims stay white.
        for (PALETTEENTRY& e : entries) e = PALETTEENTRY{255, 255, 255, 0};
        if (next == 1) entries[0] = PALETTEENTRY{0, 0, 0, 0};
        for (int v = 0; v < 256; ++v) {
            if (!table[v]) continue;
            entries[next] = PALETTEENTRY{BYTE(v), BYTE(v), BYTE(v), 0};
            // Overwriting the flag is possible because this value is not tested again after its
            // index is stored.
            table[v] = next++;
        }
        GlobalBlock log(4 * 16 + 8);
        if (auto* p = log.As<LOGPALETTE>()) {
            p->palVersion = 0x300;
            p->palNumEntries = 16;
            for (int i = 0; i < 16; ++i) p->palPalEntry[i] = entries[i];
            palette = CreatePalette(p);
        }
        if (!palette) r = ERR_NO_MEMORY;
    }
    if (r == 1) r = FrameNewDoc(f, IMAGE_INDEXED, 8, f.width, f.height, 4, f.xResolution, f.yResolution);
    if (r == 1)
        r = FrameMapRows(f, IDS_CONVERTING_16,
                         [&](std::span<const BYTE> s, std::span<BYTE> d, WORD) noexcept {
                             for (size_t x = 0; x < s.size(); ++x) d[x] = table[s[x]];
                         });
    return FrameClose(f, r, palette, IMAGE_INDEXED16);
}

// No pixel changes here: in a 256-step ramp a gray value is its own index. The pixel buffer is
// handed to a new document with that palette.
int16_t GrayTo256(int16_t doc) noexcept
{
    KernelFrame f{};
    int16_t r = FrameOpen(doc, f);
    if (r == 1 && f.bytesPerPixel != 1) r = ERR_INVALID_PARAMETER;
    HPALETTE palette{};
    if (r == 1 && !(palette = BuildRampPalette(256, 1))) r = ERR_NO_MEMORY;
    // The new document takes the working copy, or a clone of the image.
    int16_t buffer = 0;
    if (r == 1) {
        // A working copy can be taken over as it is. Otherwise the buffer must be cloned so that
        // the two documents do not share one.
        buffer = f.workCopy == 1 ? f.work : BufClone(f.work, BUF_ANY);
        if (buffer < 1) r = buffer < 0 ? buffer : int16_t(ERR_NO_MEMORY);
        // The frame must no longer count the copy as its own, since the new document is to hold
        // it.
        f.workCopy = 0;
    }
    if (r == 1) {
        DocRecord header{};
        header.xResolution = f.xResolution;
        header.yResolution = f.yResolution;
        header.fileFormat = 1;
        header.compression = 1;
        header.imageType = IMAGE_INDEXED;
        const int16_t d = DocCreate(&header, 8, int16_t(f.width), int16_t(f.height), 1, 4, BUF_ANY, buffer);
        if (d < 1) {
            // No document took the buffer, so it has to be freed here.
            BufFree(buffer);
            r = d < 0 ? d : int16_t(ERR_NO_MEMORY);
        } else {
            f.newDoc = d;
            f.newImage = buffer;
        }
    }
    return FrameClose(f, r, palette, IMAGE_INDEXED);
}

// Writes 0 or 1 per pixel, still one byte each. Without the pattern the top bit decides, so 127
// gives 0 and 128 gives 1; with it each pixel is compared with the threshold at its cell.
int16_t ConvertToBilevel(int16_t doc, int16_t order) noexcept
{
    GlobalBlock tables(DitherTablesCreate(DITHER_BILEVEL, order));
    if (!tables) return ERR_NO_MEMORY;
    const BYTE* threshold = tables.As<DitherTables>()->threshold[0];
    const HPALETTE palette = PalCreateFixed(FIXED_332, 2);
    if (!palette) return ERR_NO_MEMORY;
    const bool dither = order == ORDER_8X8;
    return KernelSameSize(doc, 1, IMAGE_INDEXED, 8, IDS_CONVERTING_BW, palette, IMAGE_BLACK_WHITE,
                          [&](std::span<const BYTE> s, std::span<BYTE> d, WORD y) noexcept {
                              for (size_t x = 0; x < s.size(); ++x)
                                  d[x] = dither ? BYTE(s[x] >= threshold[DitherCell(WORD(x), y)])
                                                : BYTE(s[x] >> 7);
                          });
}

// Turns each n x n cell of a two-valued image into one gray according to how many of its pixels
// are not 0. It reports progress but opens no meter, so the caller must have called ProgressRows
// and must call ProgressEnd.
int16_t BilevelCellCount(int16_t doc, int16_t n) noexcept
{
    if (n < 1) return ERR_INVALID_PARAMETER;
    KernelFrame f{};
    int16_t r = FrameOpen(doc, f);
    if (r == 1 && f.bytesPerPixel != 1) r = ERR_INVALID_PARAMETER;
    // Leftover columns and rows at the right and at the end are dropped: a width of 100 with n = 3
    // gives 33 columns and leaves one source column out.
    const WORD w = WORD(f.width / n), h = WORD(f.height / n);
    if (r == 1 && (w == 0 || h == 0)) r = ERR_RESULT_TOO_SMALL;
    // A ramp of n x n + 1 grays and a counter per output column.
    const WORD steps = WORD(n * n + 1);
    GlobalBlock block(r == 1 ? DWORD(steps) + 2 * DWORD(w) : 1);
    if (r == 1 && !block) r = ERR_NO_MEMORY;
    BYTE* ramp = block.As<BYTE>();
    WORD* counters = reinterpret_cast<WORD*>(ramp + ((steps + 1) & ~1));
    if (r == 1) {
        LevelRamp(steps, ramp);
        // A result pixel covers n source pixels, so 300 per inch with n = 4 becomes 75. The floor
        // of 1 avoids a resolution of 0.
        const int16_t xr = std::max<int16_t>(1, int16_t(f.xResolution / n));
        const int16_t yr = std::max<int16_t>(1, int16_t(f.yResolution / n));
        r = FrameNewDoc(f, IMAGE_GRAY, 8, w, h, 4, xr, yr);
    }
    if (r == 1) {
        RowScope in(f.work, 0, ROW_READ);
        RowScope out(f.newImage, 0, ROW_WRITE);
        if (in.Result() != 1 || out.Result() != 1) r = ERR_ROW_UNREACHABLE;
        for (WORD j = 0; r == 1 && j < h; ++j) {
            // The counters gather over n source rows and must start from 0 for each output row.
            std::memset(counters, 0, size_t(w) * 2);
            for (int16_t k = 0; k < n && r == 1; ++k) {
                const std::span<BYTE> s = in.Next();
                if (s.size() < size_t(w) * n) {
                    r = ERR_ROW_UNREACHABLE;
                    break;
                }
                for (WORD c = 0; c < w; ++c)
                    for (int16_t i = 0; i < n; ++i) counters[c] = WORD(counters[c] + (s[c * n + i] != 0));
            }
            const std::span<BYTE> d = out.Next();
            if (r == 1 && d.size() < w) r = ERR_ROW_UNREACHABLE;
            if (r != 1) break;
            // A cell of 2 x 2 can count 0 to 4, and the count is the index into the 5-step ramp.
            for (WORD c = 0; c < w; ++c) d[c] = ramp[counters[c]];
            r = ProgressRowStep(DWORD(j) + 1);
        }
        if (r == 1) {
            // Ending the writer can fail even after all rows were produced, so its result counts
            // too.
            const int16_t end = out.End();
            if (end < 0) r = end;
        }
    }
    return FrameClose(f, r, HPALETTE{}, 0);
}

// Divides the image's size by scale, with cell setting how many pixels at least are counted for a
// gray. A larger cell needs a second pass that brings the counted image to the wanted size.
int16_t BwToGray(int16_t doc, int16_t scale, int16_t cell) noexcept
{
    if (scale < 1 || cell < 1) return ERR_INVALID_PARAMETER;
    WORD width = 0, height = 0;
    int16_t xr = 0, yr = 0;
    {
        DocScope d(doc);
        if (!d) return ERR_INVALID_PARAMETER;
        BufGetDims(d->image, &width, &height, nullptr);
        xr = int16_t(DocGetInfo(doc, DI_X_RESOLUTION));
        yr = int16_t(DocGetInfo(doc, DI_Y_RESOLUTION));
    }
    int16_t r = 0;
    if (scale < cell) {
        // With a width of 800, scale 2 and cell 4, counting gives 200 columns of 17 possible
        // grays, and resampling brings them to 400 columns.
        const WORD w = WORD(width / scale), h = WORD(height / scale);
        if (w == 0 || h == 0) return ERR_RESULT_TOO_SMALL;
        // One meter spans both passes: a height of 600 with scale 2 and cell 4 makes 300 resampled
        // and 150 counted rows, 450 in all.
        ProgressRows(IDS_CONVERTING_GRAY, DWORD(h) + std::max<DWORD>(1, height / cell));
        const int16_t counted = BilevelCellCount(doc, cell);
        r = counted;
        if (counted > 0) {
            r = ResampleGray(counted, int16_t(w), int16_t(h), std::max<int16_t>(1, int16_t(xr / scale)),
                             std::max<int16_t>(1, int16_t(yr / scale)));
            // The counted image is only a step on the way and is freed whether or not the
            // resampling worked.
            DocFree(counted);
        }
    } else {
        // With scale at least as large as cell one count gives the final size directly, and scale
        // is the cell used.
        ProgressRows(IDS_CONVERTING_GRAY, std::max<DWORD>(1, height / scale));
        r = BilevelCellCount(doc, scale);
    }
    ProgressEnd();
    return r;
}

int16_t ConvertPackBilevel(int16_t doc) noexcept
{
    KernelFrame f{};
    int16_t r = FrameOpen(doc, f);
    if (r == 1) r = FrameNewDoc(f, PRINT_PACKED_1BIT, 1, f.width, f.height, 2, f.xResolution, f.yResolution);
    if (r == 1)
        r = FrameMapRows(f, IDS_CONVERTING_BW, [](std::span<const BYTE> s, std::span<BYTE> d, WORD) noexcept {
            // The loop below only sets bits, so those of 0 pixels and the padding must be cleared
            // first.
            std::fill(d.begin(), d.end(), BYTE(0));
            // The leftmost pixel is the highest bit: pixel 0 sets 0x80 in byte 0, and pixel 10
            // sets 0x20 in byte 1. The bound on d stops at the end of the packed row.
            for (size_t x = 0; x < s.size() && x / 8 < d.size(); ++x)
                if (s[x]) d[x / 8] = BYTE(d[x / 8] | (0x80 >> (x % 8)));
        });
    return FrameClose(f, r, HPALETTE{}, 0);
}

}  // namespace fotrel
