// Resampling with the bilinear rule: gray and RGB resampling, and the print
// kernels that resample and reduce to one bit per pixel or per channel (by
// threshold, the 8x8 ordered dither or serpentine diffusion), through the
// printer's transfer curves. The sampling is the geometry's resize kernel:
// ResampleKernel for whole images, its rows (ResampleRows) where the
// values go on to be reduced.
#include "editor/processing/geometry/geometry.h"
#include "frame_internal.h"

namespace fotrel {

using namespace convert_detail;

namespace {

// The printer's transfer curves, or the identity without them.
struct Curves {
    // memcpy fills this struct whole from the shell's block, so the field order and the 4 x 256
    // byte layout are the block's format: gray first, then red, green and blue.
    BYTE gray[256], red[256], green[256], blue[256];
};
Curves ReadCurves() noexcept
{
    Curves c{};
    // The identity goes in first, so a null handle, a block that is too small or a failed lock all
    // leave usable curves and the callers need no error path.
    for (int v = 0; v < 256; ++v) c.gray[v] = c.red[v] = c.green[v] = c.blue[v] = BYTE(v);
    const HGLOBAL h = Shell().printTransferCurves;
    // A block under 1024 bytes is ignored as a whole; a partial copy would mix real curves with
    // identity ones. Bytes beyond the 1024 are not read.
    if (h && GlobalSize(h) >= sizeof(Curves)) {
        if (const void* p = GlobalLock(h)) {
            // The curves are copied out, so the block is locked only for this copy and not for the
            // length of a kernel.
            std::memcpy(&c, p, sizeof c);
            GlobalUnlock(h);
        }
    }
    return c;
}

// How a resampled value becomes a pixel.
enum class Reduce { None, Threshold, Pattern, Diffuse };

Reduce ReduceFor(int16_t order) noexcept
{
    // Any order other than ORDER_8X8 falls back to the plain threshold; it is not an error.
    // Diffusion never comes from here: the Diffuse entry points pass it themselves.
    return order == ORDER_8X8 ? Reduce::Pattern : Reduce::Threshold;
}

// Reduces one output row of values (after the curve) to on/off decisions:
// threshold 128, the 8x8 thresholds, or serpentine diffusion in whole
// eighths with white counting as 248. set(x) is called for every pixel that
// comes out light.
template <class Set>
void ReduceRow(Reduce how, const BYTE* values, WORD width, WORD j, const BYTE* thresholds, ErrorRows* errors,
               Set&& set) noexcept
{
    switch (how) {
        case Reduce::Threshold:
            for (WORD x = 0; x < width; ++x)
                if (values[x] >= 128) set(x);
            break;
        case Reduce::Pattern:
            // The comparison is inclusive, as in the plain threshold: a value equal to its cell's
            // threshold comes out light.
            for (WORD x = 0; x < width; ++x)
                if (values[x] >= thresholds[DitherCell(x, j)]) set(x);
            break;
        case Reduce::Diffuse:
            // dir points to the pixel visited next, so the error goes ahead in this row, straight
            // below, and below in the walking direction. At the end of a row x + dir is -1 or
            // width, so the error rows need a spare cell on both sides.
            Serpentine(width, j, [&](int x, int dir) noexcept {
                // The sum is kept as an int and not clamped: carried error can push it below 0 or
                // above 255.
                const int c = values[x] + *errors->Current(x);
                // Eighths round down, also for negative sums: -5 becomes -1. The remainder is
                // dropped: a dark pixel of 100 gives q = 12 and passes on 36 + 36 + 24 = 96.
                int q = c >> 3;
                if (c >= 128) {
                    set(WORD(x));
                    // 31 is 248 / 8. A value of 200 gives q = 25, comes out light and leaves -6,
                    // so -18, -18 and -12 are passed on, together 200 - 248. Full white, 255,
                    // gives 31 - 31 = 0 and spreads nothing.
                    q -= 31;
                }
                *errors->Current(x + dir) = int16_t(*errors->Current(x + dir) + 3 * q);
                *errors->Next(x) = int16_t(*errors->Next(x) + 3 * q);
                *errors->Next(x + dir) = int16_t(*errors->Next(x + dir) + 2 * q);
            });
            // Once per row, after its last pixel: what was gathered in Next has to be Current when
            // the following row is reduced.
            errors->Advance();
            break;
        case Reduce::None:
            break;
    }
}

bool SizeOk(int16_t width, int16_t height) noexcept
{
    // This has to run before the sizes are cast to WORD, where -1 would turn into 65535 and pass
    // as a width.
    return width >= 1 && height >= 1;
}

// Resamples a gray or RGB working image into a new document of the same
// kind of pixels: ResampleGray and ResampleRgb.
int16_t ResamplePlain(int16_t doc, WORD channels, int16_t width, int16_t height, int16_t xr,
                      int16_t yr) noexcept
{
    // Returning directly is right only here, before FrameOpen. From then on a result of 1 means
    // success, each step runs only while r is 1, and every path ends in FrameClose.
    if (!SizeOk(width, height)) return ERR_INVALID_PARAMETER;
    KernelFrame f{};
    int16_t r = FrameOpen(doc, f);
    // The pixel size decides whether the source fits: 1 byte for gray, 3 for RGB.
    if (r == 1 && f.bytesPerPixel != channels) r = ERR_INVALID_PARAMETER;
    if (r == 1)
        r = FrameNewDoc(f, channels == 3 ? IMAGE_RGB : IMAGE_GRAY, int16_t(8 * channels), WORD(width),
                        WORD(height), 4, xr, yr);
    if (r == 1)
        r = ResampleKernel(f.work, f.newImage, channels == 3 ? 1 : 2,
                           channels == 3 ? IDS_CONVERTING_RGB : IDS_CONVERTING_GRAY);
    return FrameClose(f, r, HPALETTE{}, 0);
}

// Resamples a gray image and reduces it to one bit per pixel: a Black &
// White document (bytes 0/1) or, for printing, packed bits through the
// gray transfer curve.
int16_t ResampleBilevel(int16_t doc, int16_t width, int16_t height, int16_t xr, int16_t yr, Reduce how,
                        bool print) noexcept
{
    if (!SizeOk(width, height)) return ERR_INVALID_PARAMETER;
    const WORD w = WORD(width), h = WORD(height);
    // All memory is taken before the frame is opened, so a shortage can return at once with
    // nothing to close.
    GlobalBlock tables(DitherTablesCreate(DITHER_BILEVEL, ORDER_8X8));
    GlobalBlock values(DWORD(w) + 2);
    // Only diffusion needs error rows. The other rules ask for width 0, and that empty object must
    // still test as valid in the check below, which runs for every rule.
    ErrorRows errors(how == Reduce::Diffuse ? w : 0, 1);
    if (!tables || !values || !errors) return ERR_NO_MEMORY;
    const Curves curves = ReadCurves();
    HPALETTE palette{};
    // Only the document form has a palette. It is made last, so no earlier return has to release
    // it, and after this line every path hands it to FrameClose.
    if (!print && !(palette = PalCreateFixed(FIXED_332, 2))) return ERR_NO_MEMORY;
    KernelFrame f{};
    int16_t r = FrameOpen(doc, f);
    if (r == 1 && f.bytesPerPixel != 1) r = ERR_INVALID_PARAMETER;
    if (r == 1)
        r = print ? FrameNewDoc(f, PRINT_PACKED_1BIT, 1, w, h, 2, xr, yr)
                  : FrameNewDoc(f, IMAGE_INDEXED, 8, w, h, 4, xr, yr);
    // The sampler and the row scope live in this block so that both are gone before FrameClose
    // handles the images they work on.
    if (r == 1) {
        ResampleRows sampler(f.work, w, h, 1, ResampleRows::BILINEAR);
        RowScope out(f.newImage, 0, ROW_WRITE);
        r = sampler.Result();
        if (r == 1 && out.Result() != 1) r = ERR_ROW_UNREACHABLE;
        if (r == 1) {
            BYTE* v = values.As<BYTE>();
            const BYTE* thresholds = tables.As<DitherTables>()->threshold[0];
            ProgressRows(IDS_CONVERTING_BW, h);
            for (WORD j = 0; r == 1 && j < h; ++j) {
                const std::span<BYTE> d = out.Next();
                // An empty span means the output row could not be reached; the row is then not
                // sampled.
                r = d.empty() ? ERR_ROW_UNREACHABLE : sampler.Row(j, v);
                if (r != 1) break;
                // ReduceRow reports only light pixels, so dark ones depend on this clearing, and
                // the packed form ORs into the bytes. It also leaves the unused bits after the
                // last pixel at 0.
                std::fill(d.begin(), d.end(), BYTE(0));
                if (print) {
                    for (WORD x = 0; x < w; ++x) v[x] = curves.gray[v[x]];
                    // The leftmost pixel is the highest bit and a set bit is light: x = 10 sets
                    // 0x20 in byte 1.
                    ReduceRow(how, v, w, j, thresholds, &errors,
                              [&](WORD x) noexcept { d[x / 8] = BYTE(d[x / 8] | (0x80 >> (x % 8))); });
                } else {
                    ReduceRow(how, v, w, j, thresholds, &errors, [&](WORD x) noexcept { d[x] = 1; });
                }
                // Any result but 1 ends the loop and becomes the result of the whole conversion.
                r = ProgressRowStep(DWORD(j) + 1);
            }
            ProgressEnd();
        }
        // The scope's closing result counts only after a full run, so it cannot replace an earlier
        // error.
        if (r == 1) {
            const int16_t end = out.End();
            if (end < 0) r = end;
        }
    }
    return FrameClose(f, r, palette, IMAGE_BLACK_WHITE);
}

// Resamples an RGB image into three packed 1-bit planes (raw type 12), each
// channel through its own curve and then the gray curve.
int16_t ResamplePlanes(int16_t doc, int16_t width, int16_t height, int16_t xr, int16_t yr,
                       Reduce how) noexcept
{
    if (!SizeOk(width, height)) return ERR_INVALID_PARAMETER;
    const WORD w = WORD(width), h = WORD(height);
    GlobalBlock tables(DitherTablesCreate(DITHER_BILEVEL, ORDER_8X8));
    // 768 bytes are used: 256 entries each for red, green and blue, in that order.
    GlobalBlock combined(770);
    // The first 3 * w bytes take the interleaved RGB row, the next w bytes one channel of it after
    // the curve.
    GlobalBlock values(4 * DWORD(w) + 4);
    // Each channel carries its own error; shared rows would leak one plane's rounding into the
    // next.
    ErrorRows errors[3] = {ErrorRows(how == Reduce::Diffuse ? w : 0, 1),
                           ErrorRows(how == Reduce::Diffuse ? w : 0, 1),
                           ErrorRows(how == Reduce::Diffuse ? w : 0, 1)};
    if (!tables || !combined || !values || !errors[0] || !errors[1] || !errors[2]) return ERR_NO_MEMORY;
    const Curves curves = ReadCurves();
    BYTE* curve = combined.As<BYTE>();
    for (int i = 0; i < 256; ++i) {
        // The order matters, since curves do not commute: with red[100] = 120 and gray[120] = 130,
        // a red of 100 becomes 130. Folding both into one table leaves one lookup per value in the
        // row loop.
        curve[i] = curves.gray[curves.red[i]];
        curve[256 + i] = curves.gray[curves.green[i]];
        curve[512 + i] = curves.gray[curves.blue[i]];
    }
    KernelFrame f{};
    int16_t r = FrameOpen(doc, f);
    if (r == 1 && f.bytesPerPixel != 3) r = ERR_INVALID_PARAMETER;
    if (r == 1) r = FrameNewDoc(f, PRINT_RGB_PLANES_1BIT, 1, w, h, 2, xr, yr);
    // The image made with the new document serves as the first plane; only the other two are
    // created here.
    int16_t planes[3] = {f.newImage, 0, 0};
    for (int c = 1; c < 3 && r == 1; ++c) {
        planes[c] = BufCreate(1, width, height, 1, 2, BUF_ANY);
        // A negative result is an error code and is passed on; 0 carries no code and is reported
        // as lack of memory.
        if (planes[c] < 1) r = planes[c] < 0 ? planes[c] : int16_t(ERR_NO_MEMORY);
    }
    if (r == 1) {
        // The planes live in the plate words; the document has no image of its own.
        DocScope d(f.newDoc);
        if (d) {
            d->image = 0;
            for (int c = 0; c < 3; ++c) d->plates[c] = planes[c];
        }
        // The planes now belong to the document, so the frame must no longer hold the first one as
        // its new image.
        f.newImage = 0;
    } else {
        // No document refers to these two yet, so they are freed here. Plane 0 is still f.newImage
        // and stays with the frame; entries at 0 or below were never created.
        for (int c = 1; c < 3; ++c)
            if (planes[c] > 0) BufFree(planes[c]);
    }
    if (r == 1) {
        ResampleRows sampler(f.work, w, h, 3, ResampleRows::BILINEAR);
        RowScope out0(planes[0], 0, ROW_WRITE), out1(planes[1], 0, ROW_WRITE), out2(planes[2], 0, ROW_WRITE);
        RowScope* outs[3] = {&out0, &out1, &out2};
        r = sampler.Result();
        for (RowScope* o : outs)
            if (r == 1 && o->Result() != 1) r = ERR_ROW_UNREACHABLE;
        if (r == 1) {
            BYTE* rgb = values.As<BYTE>();
            BYTE* v = rgb + 3 * DWORD(w);
            const BYTE* thresholds = tables.As<DitherTables>()->threshold[0];
            ProgressRows(IDS_CONVERTING_RGB8, h);
            for (WORD j = 0; r == 1 && j < h; ++j) {
                // The row is sampled once and then split, so the three planes come from the same
                // samples and their scopes advance together, one row each per j.
                r = sampler.Row(j, rgb);
                for (int c = 0; c < 3 && r == 1; ++c) {
                    const std::span<BYTE> d = outs[c]->Next();
                    if (d.empty()) {
                        r = ERR_ROW_UNREACHABLE;
                        break;
                    }
                    std::fill(d.begin(), d.end(), BYTE(0));
                    // The channel picks the table: a green value of 50 reads curve[306].
                    for (WORD x = 0; x < w; ++x) v[x] = curve[256 * c + rgb[3 * x + c]];
                    // All planes share the thresholds and the pixel position, so with ordered
                    // dither equal values in two channels give equal bits.
                    ReduceRow(how, v, w, j, thresholds, &errors[c],
                              [&](WORD x) noexcept { d[x / 8] = BYTE(d[x / 8] | (0x80 >> (x % 8))); });
                }
                if (r == 1) r = ProgressRowStep(DWORD(j) + 1);
            }
            ProgressEnd();
        }
        // All three scopes are ended even after a failure, but only the first error is kept.
        for (RowScope* o : outs) {
            const int16_t end = o->End();
            if (r == 1 && end < 0) r = end;
        }
        // f.newImage is 0 by now, so the planes are marked through their own numbers.
        if (r == 1)
            for (int c = 0; c < 3; ++c) BufSetModified(planes[c], BI_MODIFIED, 1);
    }
    return FrameClose(f, r, HPALETTE{}, 0);
}

}  // namespace

int16_t ResampleGray(int16_t doc, int16_t width, int16_t height, int16_t xr, int16_t yr) noexcept
{
    return ResamplePlain(doc, 1, width, height, xr, yr);
}

int16_t ResampleRgb(int16_t doc, int16_t width, int16_t height, int16_t xr, int16_t yr) noexcept
{
    return ResamplePlain(doc, 3, width, height, xr, yr);
}

// The result has one byte per pixel, and the transfer curves are not applied; those belong to the
// print forms.
int16_t ResampleToBilevel(int16_t doc, int16_t width, int16_t height, int16_t xr, int16_t yr,
                          int16_t order) noexcept
{
    return ResampleBilevel(doc, width, height, xr, yr, ReduceFor(order), false);
}

int16_t ResampleToBilevelDiffuse(int16_t doc, int16_t width, int16_t height, int16_t xr, int16_t yr) noexcept
{
    return ResampleBilevel(doc, width, height, xr, yr, Reduce::Diffuse, false);
}

int16_t ResamplePrintBilevel(int16_t doc, int16_t width, int16_t height, int16_t xr, int16_t yr,
                             int16_t order) noexcept
{
    return ResampleBilevel(doc, width, height, xr, yr, ReduceFor(order), true);
}

int16_t ResamplePrintBilevelDiffuse(int16_t doc, int16_t width, int16_t height, int16_t xr,
                                    int16_t yr) noexcept
{
    return ResampleBilevel(doc, width, height, xr, yr, Reduce::Diffuse, true);
}

// The source must be RGB with 3 bytes per pixel; a gray one is refused with ERR_INVALID_PARAMETER.
int16_t ResamplePrintRgbPlanes(int16_t doc, int16_t width, int16_t height, int16_t xr, int16_t yr,
                               int16_t order) noexcept
{
    return ResamplePlanes(doc, width, height, xr, yr, ReduceFor(order));
}

int16_t ResamplePrintRgbPlanesDiffuse(int16_t doc, int16_t width, int16_t height, int16_t xr,
                                      int16_t yr) noexcept
{
    return ResamplePlanes(doc, width, height, xr, yr, Reduce::Diffuse);
}

}  // namespace fotrel
