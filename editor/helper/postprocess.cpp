// The post-processing pipeline of acquired images: interleave, rotate, flip,
// invert, tone step and resample, as a helper asks with HOSTCMD_POSTPROCESS
// or a command file's Process line asks for the image it opens. Every step
// makes a new buffer with the editor's own row, quarter-turn and resample
// kernels and its tone engine; the
// run frees each intermediate once the next step has produced its result.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "editor/processing/geometry/geometry.h"
#include "editor/processing/tone/tone.h"
#include "editor/settings/settings.h"
#include "editor/shell/shell.h"
#include "helper.h"
#include "kernel/memory.h"
#include "protocol.h"
#include "user/user.h"

namespace fotrel {

namespace {

// A post-processing run takes an image id through a chain of single-step functions, where an id
// above zero is a new buffer and anything else ends the run. PostProcessApply fixes the order of
// the steps, owns the intermediates and decides what happens to the source. It is fed a
// PostProcessStep from two sides: PostProcessRun copies one out of a global block, and
// PostProcessFromMacro parses one from the settings text and puts the result into the document.
// The tone step also works through the tone engine's shared target, tables and histogram, which it
// sets up and releases itself.
constexpr int16_t ERR_ESC = -10;  // Esc pressed: never shown
constexpr WORD IDS_FLIPPING_VERTICALLY = 1012, IDS_FLIPPING_HORIZONTALLY = 1013;
constexpr WORD IDS_INVERTING = 1014;
constexpr WORD IDS_ROTATING = 1078;
constexpr WORD IDS_APPLYING_TONE = 1061;

void ShowStepError(int16_t code) noexcept
{
    // Zero and ERR_ESC stay silent; steps also return ERR_ESC for failures that need no further
    // message.
    if (code < 0 && code != ERR_ESC) ShowErrorCode(Shell().frameWindow, code, DWORD(0), DWORD(0));
}

// A buffer of the source's geometry, or the failure.
int16_t SameGeometry(int16_t image, WORD* width, WORD* height, WORD* bytesPerPixel) noexcept
{
    if (BufGetDims(image, width, height, bytesPerPixel) != 1) return ERR_INVALID_PARAMETER;
    WORD header[14] = {};
    if (BufGetHeader(image, header) != 1) return ERR_INVALID_PARAMETER;
    return BufCreate(int16_t(header[BI_BITS]), int16_t(*width), int16_t(*height), int16_t(header[BI_PLANES]),
                     int16_t(header[BI_ALIGNMENT]), BUF_ANY);
}

// Copies the rows of src into dst through row(d, s): dst walked downwards,
// or upwards from its last row. 1, ERR_ESC on Esc, ERR_READ for a row that
// cannot be reached.
template <class RowFn>
int16_t CopyRows(int16_t src, int16_t dst, WORD height, bool upwards, WORD progressText, RowFn row) noexcept
{
    int16_t result = 1;
    // For an upside-down copy the writer starts at height - 1 and steps back, so source row 0
    // lands on the last row.
    RowScope in(src, 0, ROW_READ), out(dst, upwards ? int16_t(height - 1) : int16_t(0), ROW_WRITE);
    if (in.Result() != 1 || out.Result() != 1) return ERR_READ;
    ProgressBegin(progressText, nullptr, height, TRUE);
    for (WORD y = 0; result == 1 && y < height; ++y) {
        const auto s = in.Next();
        const auto d = upwards ? out.Prev() : out.Next();
        if (s.empty() || d.empty()) {
            result = ERR_READ;
            break;
        }
        // The length passed is the shorter of the two rows. Only the vertical flip uses it; the
        // other callbacks work from the image width they captured.
        row(d.data(), s.data(), std::min(s.size(), d.size()));
        // Esc sets the result instead of returning, so the loop ends through its condition and
        // ProgressEnd still runs.
        if (ProgressStep(y + 1)) result = ERR_ESC;
    }
    ProgressEnd(TRUE);
    // End is consulted only after a full copy, so an earlier Esc or read error keeps its own code.
    if (result == 1 && out.End() != 1) result = ERR_WRITE;
    return result;
}

// The new buffer, or the failure with the new buffer freed.
int16_t Finish(int16_t out, int16_t result) noexcept
{
    if (result == 1) return out;
    BufFree(out);
    return result;
}

}  // namespace

int16_t PostProcessRotate(int16_t image, int16_t angle) noexcept
{
    if (angle != 90 && angle != -90) return ERR_INVALID_PARAMETER;
    WORD header[14] = {};
    if (BufGetHeader(image, header) != 1) return ERR_INVALID_PARAMETER;
    // Height and width change places: a 600 x 400 source gets a 400 x 600 buffer.
    const int16_t out =
        BufCreate(int16_t(header[BI_BITS]), int16_t(header[BI_HEIGHT]), int16_t(header[BI_WIDTH]),
                  int16_t(header[BI_PLANES]), int16_t(header[BI_ALIGNMENT]), BUF_ANY);
    if (out < 1) return out;
    // The progress range is the source width because each source column becomes one output row.
    ProgressBegin(IDS_ROTATING, nullptr, header[BI_WIDTH], TRUE);
    const int16_t r = RotateQuarterTurn(out, image, angle == 90 ? 1 : 0, header);
    ProgressEnd(TRUE);
    return Finish(out, r);
}

int16_t PostProcessResample(int16_t image, int32_t width, int32_t height, int16_t resolution,
                            int16_t unit) noexcept
{
    if (unit < 0 || unit > 3 || width < 1 || height < 1 || resolution < 0) return ERR_INVALID_PARAMETER;
    if (unit == 3) {
        // Percent of the image's own size, in pixels.
        const int32_t w = int32_t(WORD(BufGetInfo(image, BI_WIDTH))),
                      h = int32_t(WORD(BufGetInfo(image, BI_HEIGHT)));
        // Adding 50 before the division rounds to the nearest pixel: 50 percent of 333 gives
        // (16650 + 50) / 100 = 167. The product is formed in 64 bits so that a large percentage
        // cannot overflow it.
        width = int32_t((int64_t(w) * width + 50) / 100);
        height = int32_t((int64_t(h) * height + 50) / 100);
        unit = 0;
    } else if (unit != 0 && resolution < 1) {
        return ERR_INVALID_PARAMETER;  // inches and centimetres need a resolution
    }
    int32_t pw = width, ph = height;
    // The pixel size is worked out here only for the range check; ResampleToUnits still receives
    // the size in the caller's unit.
    if (unit != 0) PixelsFromUnit(unit, 0, resolution, width, height, &pw, &ph);
    // This also catches percentages that round down to nothing: 1 percent of 40 pixels is (40 +
    // 50) / 100 = 0.
    if (pw < 1 || ph < 1 || pw > 32000 || ph > 32000) return ERR_INVALID_PARAMETER;
    const int16_t r = ResampleToUnits(image, width, height, resolution, unit);
    // The resample shows its own errors; the run then ends quietly.
    return r > 0 ? r : int16_t(ERR_ESC);
}

int16_t PostProcessFlip(int16_t image, int16_t kind) noexcept
{
    if (kind != 1 && kind != 2) return ERR_INVALID_PARAMETER;
    WORD width = 0, height = 0, bpp = 0;
    const int16_t out = SameGeometry(image, &width, &height, &bpp);
    if (out < 1) return out;
    int16_t result;
    // Kind 1 keeps the row order and mirrors inside each row, moving whole three-byte pixels for
    // colour; kind 2 leaves the rows as they are and reverses their order.
    if (kind == 1) {
        result = CopyRows(image, out, height, false, IDS_FLIPPING_HORIZONTALLY,
                          [&](BYTE* d, const BYTE* s, size_t) {
                              if (bpp == 3)
                                  RowMirror24(d, s, width);
                              else
                                  RowMirror8(d, s, width);
                          });
    } else {
        result = CopyRows(image, out, height, true, IDS_FLIPPING_VERTICALLY,
                          [](BYTE* d, const BYTE* s, size_t n) { std::memcpy(d, s, n); });
    }
    return Finish(out, result);
}

int16_t PostProcessInvert(int16_t image) noexcept
{
    WORD width = 0, height = 0, bpp = 0;
    const int16_t out = SameGeometry(image, &width, &height, &bpp);
    if (out < 1) return out;
    // Bytes of pixel data in a row: 640 pixels give 1920 in 24-bit colour and 640 in gray.
    const WORD bytes = WORD(width * (bpp == 3 ? 3 : 1));
    const int16_t result = CopyRows(image, out, height, false, IDS_INVERTING,
                                    [&](BYTE* d, const BYTE* s, size_t) { RowCopyInverted(d, s, bytes); });
    return Finish(out, result);
}

int16_t PostProcessTone(int16_t image, int16_t kind, const int16_t* words, const BYTE* first,
                        const BYTE* second) noexcept
{
    WORD width = 0, height = 0, bpp = 0;
    if (BufGetDims(image, &width, &height, &bpp) != 1) return ERR_INVALID_PARAMETER;
    const HCURSOR previous = SetCursor(Shell().waitCursor);
    AdjustTarget& t = Target();
    // The target is shared with the tone engine, so it is reset before this image's id and type go
    // in.
    t = AdjustTarget{};
    t.image = image;
    t.type = bpp == 3 ? IMAGE_RGB : IMAGE_GRAY;
    const bool gray = t.type == IMAGE_GRAY;
    int16_t result = 1;
    // Kinds 1 and 11 need the histogram in place before the table is built. A failure here, or in
    // the allocation below, is reported as ERR_ESC, so the run stops without a message from
    // ShowStepError.
    if ((kind == 1 || kind == 11) && HistogramCompute(&t) != 0) result = ERR_ESC;
    if (result == 1 && !ToneLutAlloc(gray)) result = ERR_ESC;
    WORD gammas[3] = {WORD(words[0]), WORD(words[1]), WORD(words[2])};
    if (result == 1) result = ToneLutFromStep(WORD(kind), gammas, first, second);
    // If no buffer gets made, the failure code itself is what the caller receives.
    int16_t out = result;
    if (result == 1) {
        // Gray images have a single table, so all three pointers share it and only r is used.
        const BYTE* r = ToneLutTable(gray ? LUT_GRAY : LUT_RED);
        const BYTE* g = ToneLutTable(gray ? LUT_GRAY : LUT_GREEN);
        const BYTE* b = ToneLutTable(gray ? LUT_GRAY : LUT_BLUE);
        out = BufCreate(int16_t(bpp * 8), int16_t(width), int16_t(height), 1, 4, BUF_ANY);
        if (out > 0) {
            result =
                CopyRows(image, out, height, false, IDS_APPLYING_TONE, [&](BYTE* d, const BYTE* s, size_t) {
                    if (gray)
                        LutApplyGray(d, s, width, r);
                    else
                        LutApplyRgb(d, s, width, r, g, b);
                });
            out = Finish(out, result);
        }
    }
    // Failed runs come through here too. The tables must last until CopyRows is done, since r, g
    // and b point into them.
    ToneLutFree();
    HistogramFree();
    SetCursor(previous);
    return out;
}

int16_t PostProcessApply(int16_t image, const PostProcessStep& step) noexcept
{
    if (image <= 0) return 0;
    // Interleaving works on the source buffer itself, so current remains image afterwards and the
    // change stays even if a later step fails.
    if (step.planar == 3) {
        const HCURSOR previous = SetCursor(Shell().waitCursor);
        const int16_t r = BufInterleavePlanes(image);
        SetCursor(previous);
        if (r < 0) {
            ShowStepError(r);
            return 0;
        }
    }
    int16_t current = image;
    // Each step takes the previous result and frees it once it has its own;
    // the image the run started from stays.
    const auto run = [&](int16_t next) noexcept {
        if (next <= 0) {
            // On failure only an intermediate is freed; the source survives even when freeSource
            // is set.
            ShowStepError(next);
            if (current != image) BufFree(current);
            current = 0;
            return false;
        }
        if (current != image) BufFree(current);
        current = next;
        return true;
    };
    // The order affects the result: resampling sees the rotated image, so 600 x 400 turned by 90
    // and then scaled to 50 percent ends as 200 x 300.
    if (step.rotate && !run(PostProcessRotate(current, step.rotate))) return 0;
    if (step.flip && !run(PostProcessFlip(current, step.flip))) return 0;
    if (step.invert && !run(PostProcessInvert(current))) return 0;
    if (step.toneKind &&
        !run(PostProcessTone(current, step.toneKind, step.toneWords, step.toneFirst, step.toneSecond)))
        return 0;
    if (step.resample && !run(PostProcessResample(current, step.resampleWidth, step.resampleHeight,
                                                  step.resampleResolution, step.resampleUnit)))
        return 0;
    // A record that asks for nothing produces nothing.
    if (current == image && step.planar != 3) return 0;
    // After a run that only interleaved, current is still the source, and freeing it would destroy
    // the image about to be returned.
    if (step.freeSource && current != image) BufFree(image);
    BufSetModified(current, BI_MODIFIED, 1);
    return current;
}

int16_t PostProcessRun(int16_t image, HGLOBAL block) noexcept
{
    // The block may be larger than the record, as the clients' 120-byte blocks are; only the
    // leading 72 bytes are read.
    if (image <= 0 || !block || GlobalSize(block) < POSTPROCESS_STEP_BYTES) return 0;
    PostProcessStep step{};
    {
        GlobalLockGuard lock(block);
        if (!lock.Get()) return 0;
        // Working from a copy lets the lock end before the steps run and before the block may be
        // freed.
        std::memcpy(&step, lock.Get(), sizeof step);
    }
    const int16_t result = PostProcessApply(image, step);
    // The flag counts whether or not the run succeeded, but a block turned away above is left to
    // its sender.
    if (step.freeRecord) GlobalFree(block);
    return result;
}

int16_t PostProcessParseLine(const char* line, PostProcessStep* step) noexcept
{
    if (!line || !step) return 0;
    *step = PostProcessStep{};
    int v[16] = {};
    long w = 0, h = 0;
    // Reading stops at the first field that is not a number and the rest stay zero, which switches
    // those steps off: "90 1" rotates, then mirrors, and returns 2.
    const int n = std::sscanf(line, "%d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %ld %ld", &v[0], &v[1],
                              &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &v[11], &v[12],
                              &v[13], &v[14], &v[15], &w, &h);
    // These two flags have no field in the text, and neither does planar, which stays zero, so a
    // line cannot ask for interleaving.
    step->freeSource = 1;
    step->freeRecord = 1;
    step->rotate = int16_t(v[0]);
    step->flip = int16_t(v[1]);
    step->invert = int16_t(v[2]);
    step->toneKind = int16_t(v[3]);
    for (int i = 0; i < 3; ++i) {
        // Fields 4 to 6 are the tone words, 7 to 9 the first triple and 10 to 12 the second. The
        // triples keep only the low byte, so 256 becomes 0.
        step->toneWords[i] = int16_t(v[4 + i]);
        step->toneFirst[i] = BYTE(v[7 + i]);
        step->toneSecond[i] = BYTE(v[10 + i]);
    }
    step->resample = int16_t(v[13]);
    step->resampleResolution = int16_t(v[14]);
    step->resampleUnit = int16_t(v[15]);
    step->resampleWidth = int32_t(w);
    step->resampleHeight = int32_t(h);
    // sscanf gives a negative count for an empty line, which is returned as 0 fields.
    return int16_t(n < 0 ? 0 : n);
}

int16_t PostProcessFromMacro(int16_t document) noexcept
{
    const SettingsState& s = Settings();
    if (!s.openWithPostProcess || !s.postProcessText[0]) return 0;
    int16_t image = 0;
    {
        // The record is held just long enough to read the image id, and is opened again once the
        // pipeline has finished.
        DocScope rec(document);
        if (!rec || (rec->imageType != IMAGE_RGB && rec->imageType != IMAGE_GRAY)) return 0;
        image = rec->image;
    }
    PostProcessStep step{};
    PostProcessParseLine(s.postProcessText, &step);
    const int16_t result = PostProcessApply(image, step);
    // The document keeps its image here, because PostProcessApply frees the source only on
    // success.
    if (result <= 0) return 0;
    DocScope rec(document);
    // The parsed step has freeSource set, so the old id no longer names a live buffer and must be
    // replaced.
    if (rec) rec->image = result;
    return 1;
}

}  // namespace fotrel
