// The print rasterisation kernels: bilinear resampling through halftone
// screens into 1-bit data (gray, RGB planes), the CMYK split, the four
// screened CMYK plates, the plates' phases, and the choice of kernel by the
// calibrated screen shape.
#include <algorithm>
#include <cstring>

#include "editor/processing/colour/colour.h"
#include "editor/processing/convert/convert.h"
#include "kernel/memory.h"
#include "print.h"

namespace fotrel {

namespace {

constexpr WORD IDS_CONVERT_BW = 1006;    // " Converting to Black & White..."
constexpr WORD IDS_CONVERT_RGB8 = 1010;  // " Converting to RGB 8-Color..."
constexpr WORD IDS_SPLIT_CMYK = 1090;    // " Splitting CMYK channels..."
constexpr int16_t ERR_ROWS = -3;
constexpr int16_t ERR_MEMORY = -1;

// The four transfer curves, locked for a kernel's run.
class CurvesScope {
public:
    CurvesScope() noexcept
        : block_(Shell().printTransferCurves), p_(block_ ? static_cast<BYTE*>(GlobalLock(block_)) : nullptr)
    {
        if (!p_) {
            for (int k = 0; k < 4; ++k)
                for (int i = 0; i < 256; ++i) identity_[k * 256 + i] = BYTE(i);
        }
    }
    ~CurvesScope()
    {
        if (p_) GlobalUnlock(block_);
    }
    CurvesScope(const CurvesScope&) = delete;
    CurvesScope& operator=(const CurvesScope&) = delete;
    BYTE* Curve(int k) noexcept { return (p_ ? p_ : identity_) + k * 256; }

private:
    HGLOBAL block_;
    BYTE* p_;
    BYTE identity_[1024];
};

// One source image read for bilinear resampling: the current row and the
// deltas towards its right and lower neighbours, made once per row pair.
class BilinearRows {
public:
    BilinearRows(int16_t buffer, int32_t width, int32_t height, int32_t channels) noexcept
        : width_(width), height_(height), channels_(channels)
    {
        const DWORD n = DWORD((width * channels + channels + 1) & ~1);
        block_ = GlobalAlloc(GMEM_MOVEABLE, n * 4);
        base_ = block_ ? static_cast<BYTE*>(GlobalLock(block_)) : nullptr;
        if (base_) {
            p_ = base_;
            dx_ = reinterpret_cast<signed char*>(base_ + n);
            dy_ = reinterpret_cast<signed char*>(base_ + 2 * n);
            dxy_ = reinterpret_cast<signed char*>(base_ + 3 * n);
        }
        cursorResult_ = RowBegin(buffer, 0, ROW_READ, &cursor_);
    }
    ~BilinearRows()
    {
        if (cursorResult_ >= 0) RowEnd(&cursor_);
        if (base_) GlobalUnlock(block_);
        if (block_) GlobalFree(block_);
    }
    BilinearRows(const BilinearRows&) = delete;
    BilinearRows& operator=(const BilinearRows&) = delete;
    int16_t Result() const noexcept { return !base_ ? ERR_MEMORY : cursorResult_ < 0 ? cursorResult_ : 0; }

    // Makes row y the current row (the last row is its own next row).
    bool Use(int32_t y) noexcept
    {
        if (y == row_) return true;
        const BYTE* next = RowSeek(&cursor_, int16_t(std::min(y + 1, height_ - 1)));
        if (!next) return false;
        const int32_t n = width_ * channels_;
        // The next row first: the cursor's row pointer may move with the seek.
        std::memcpy(dy_, next, size_t(n));
        const BYTE* current = RowSeek(&cursor_, int16_t(y));
        if (!current) return false;
        std::memcpy(p_, current, size_t(n));
        const BYTE* q = reinterpret_cast<const BYTE*>(dy_);
        for (int32_t i = 0; i < n; ++i) {
            const bool last = i + channels_ >= n;
            const int p0 = p_[i], q0 = q[i];
            const int p1 = last ? p0 : p_[i + channels_], q1 = last ? q0 : q[i + channels_];
            dx_[i] = last ? 0 : static_cast<signed char>((p1 - p0) >> 1);
            dxy_[i] = last ? 0 : static_cast<signed char>((q1 + p0 - q0 - p1) >> 2);
            // dy last: q[i] is read above before it is overwritten here.
            dy_[i] = static_cast<signed char>((q0 - p0) >> 1);
        }
        row_ = y;
        return true;
    }
    const BYTE* P() const noexcept { return p_; }
    const signed char* Dx() const noexcept { return dx_; }
    const signed char* Dy() const noexcept { return dy_; }
    const signed char* Dxy() const noexcept { return dxy_; }

private:
    int32_t width_, height_, channels_;
    HGLOBAL block_{};
    BYTE* base_ = nullptr;
    BYTE* p_ = nullptr;
    signed char *dx_ = nullptr, *dy_ = nullptr, *dxy_ = nullptr;
    RowCursor cursor_{};
    int16_t cursorResult_ = -1;
    int32_t row_ = -1;
};

// A screen matrix read row by row while one kernel runs.
class ScreenRows {
public:
    explicit ScreenRows(int16_t screen) noexcept
        : screen_(screen),
          side_(screen > 0 ? BufGetInfo(screen, BI_WIDTH) : int16_t(0)),
          result_(screen > 0 ? RowBegin(screen, 0, ROW_READ, &cursor_) : int16_t(-1))
    {
    }
    ~ScreenRows()
    {
        if (result_ >= 0) RowEnd(&cursor_);
        if (screen_ > 0) BufFree(screen_);
    }
    ScreenRows(const ScreenRows&) = delete;
    ScreenRows& operator=(const ScreenRows&) = delete;
    bool Ok() const noexcept { return result_ >= 0 && side_ > 0 && side_ <= 1280; }
    int16_t Side() const noexcept { return side_; }
    // Copies matrix row r; the cursor's pointer may not outlive the next seek.
    bool Row(int32_t r, BYTE* out) noexcept
    {
        const BYTE* row = RowSeek(&cursor_, int16_t(r));
        if (!row) return false;
        std::memcpy(out, row, size_t(side_));
        return true;
    }

private:
    int16_t screen_, side_;
    RowCursor cursor_{};
    int16_t result_;
};

struct Plane {
    ScreenRows* screen;
    const BYTE* table;  // the value's curve, composed
    int16_t columnPhase, rowPhase;
    BYTE* out;             // this row of the plane's bits
    BYTE matrixRow[1280];  // a row of the matrix: sides stay below 1106 pixels
};

// Per output column: where its source pixel starts and its fraction.
struct ColumnTables {
    HGLOBAL block{};
    int32_t* index = nullptr;  // source column x channels
    BYTE* fx = nullptr;
    int16_t* corner = nullptr;  // (fx x fy) >> 8 for the current row
    int16_t* base = nullptr;    // per source sample: p + (dy x fy) >> 7 for the current row
    ColumnTables(int32_t outWidth, int32_t samples) noexcept
    {
        const DWORD bytes = DWORD(outWidth) * (4 + 1 + 2) + DWORD(samples) * 2 + 16;
        block = GlobalAlloc(GMEM_MOVEABLE, bytes);
        BYTE* p = block ? static_cast<BYTE*>(GlobalLock(block)) : nullptr;
        if (!p) return;
        index = reinterpret_cast<int32_t*>(p);
        corner = reinterpret_cast<int16_t*>(p + size_t(outWidth) * 4);
        base = reinterpret_cast<int16_t*>(p + size_t(outWidth) * 6);
        fx = p + size_t(outWidth) * 6 + size_t(samples) * 2;
    }
    ~ColumnTables()
    {
        if (index) GlobalUnlock(block);
        if (block) GlobalFree(block);
    }
    ColumnTables(const ColumnTables&) = delete;
    ColumnTables& operator=(const ColumnTables&) = delete;
    bool Ok() const noexcept { return index != nullptr; }
};

// One output row of one channel: each value through the plane's table
// against the phased matrix row, eight pixels to a byte. The value is the
// bilinear one: p + (dx fx) >> 7 + (dy fy) >> 7 + (dxy ((fx fy) >> 8)) >> 6.
void ScreenChannelRow(const BilinearRows& rows, const ColumnTables& t, int32_t channel, int32_t outWidth,
                      const Plane& plane) noexcept
{
    const signed char* __restrict dx = rows.Dx() + channel;
    const signed char* __restrict dxy = rows.Dxy() + channel;
    const int16_t* __restrict base = t.base + channel;
    const int32_t* __restrict index = t.index;
    const BYTE* __restrict fx = t.fx;
    const int16_t* __restrict corner = t.corner;
    const BYTE* __restrict table = plane.table;
    const BYTE* __restrict m = plane.matrixRow;
    const int side = plane.screen->Side();
    int column = plane.columnPhase % side;
    BYTE* __restrict out = plane.out;
    unsigned acc = 0;
    for (int32_t X = 0; X < outWidth; ++X) {
        const int32_t i = index[X];
        const int v = base[i] + ((dx[i] * fx[X]) >> 7) + ((dxy[i] * corner[X]) >> 6);
        const BYTE value = BYTE(v < 0 ? 0 : v > 255 ? 255 : v);
        acc = acc << 1 | (table[value] >= m[column] ? 1u : 0u);
        column = column + 1 == side ? 0 : column + 1;
        if ((X & 7) == 7) {
            out[X >> 3] = BYTE(acc);
            acc = 0;
        }
    }
    if (outWidth & 7) out[outWidth >> 3] = BYTE(acc << (8 - (outWidth & 7)));
}

// The resampling and screening loop shared by the gray and RGB kernels:
// output rows of width x height from a source of channels (1 or 3), one
// plane per channel.
int16_t ScreenLoop(int16_t source, int32_t outWidth, int32_t outHeight, int32_t channels, Plane* planes,
                   const int16_t* outBuffers) noexcept
{
    const int32_t srcW = BufGetInfo(source, BI_WIDTH), srcH = BufGetInfo(source, BI_HEIGHT);
    if (srcW <= 0 || srcH <= 0 || outWidth <= 0 || outHeight <= 0) return ERR_ROWS;
    BilinearRows rows(source, srcW, srcH, channels);
    if (rows.Result() < 0) return rows.Result();
    const int32_t samples = srcW * channels;
    ColumnTables t(outWidth, samples);
    if (!t.Ok()) return ERR_MEMORY;
    const int32_t xStep = srcW * 256 / outWidth, yStep = srcH * 256 / outHeight;
    for (int32_t X = 0, xAcc = 0; X < outWidth; ++X, xAcc += xStep) {
        t.index[X] = std::min(xAcc >> 8, srcW - 1) * channels;
        t.fx[X] = BYTE(xAcc & 255);
    }
    RowCursor out[3]{};
    int16_t opened = 0;
    int16_t result = 0;
    for (; opened < channels; ++opened)
        if (RowBegin(outBuffers[opened], 0, ROW_WRITE, &out[opened]) < 0) {
            result = ERR_ROWS;
            break;
        }
    const size_t outBytes = size_t(BufGetInfo(outBuffers[0], BI_ROW_BYTES));
    int32_t yAcc = 0;
    for (int32_t Y = 0; Y < outHeight && result == 0; ++Y, yAcc += yStep) {
        const int32_t sy = std::min(yAcc >> 8, srcH - 1);
        const int fy = yAcc & 255;
        if (!rows.Use(sy)) {
            result = ERR_ROWS;
            break;
        }
        const BYTE* p = rows.P();
        const signed char* dy = rows.Dy();
        for (int32_t i = 0; i < samples; ++i) t.base[i] = int16_t(p[i] + ((dy[i] * fy) >> 7));
        for (int32_t X = 0; X < outWidth; ++X) t.corner[X] = int16_t((t.fx[X] * fy) >> 8);
        for (int32_t c = 0; c < channels && result == 0; ++c) {
            Plane& pl = planes[c];
            pl.out = RowNext(&out[c]);
            const int16_t L = pl.screen->Side();
            if (!pl.out || !pl.screen->Row((pl.rowPhase + Y) % L, pl.matrixRow)) {
                result = ERR_ROWS;
                break;
            }
            std::memset(pl.out, 0, outBytes);
            ScreenChannelRow(rows, t, c, outWidth, pl);
        }
        if (result == 0 && ProgressStep(DWORD(Y + 1))) result = ERR_ESCAPE;
    }
    for (int16_t c = 0; c < opened; ++c) RowEnd(&out[c]);
    return result;
}

// A print document of raw type around new 1-bit buffers: the first is the
// document's own (DocNew), the others come beside it. planes are the ids.
int16_t NewBitDocument(WORD rawType, int16_t resolution, int32_t width, int32_t height, int16_t count,
                       int16_t* planes) noexcept
{
    DocRecord header{};
    header.xResolution = header.yResolution = resolution;
    header.imageType = rawType;
    const int16_t doc = DocNew(&header, 1, int16_t(width), int16_t(height), 1, 2, BUF_ANY);
    if (doc < 1) return doc;
    planes[0] = DocGetInfo(doc, DI_IMAGE);
    for (int16_t i = 1; i < count; ++i) {
        planes[i] = BufCreate(1, int16_t(width), int16_t(height), 1, 2, BUF_ANY);
        if (planes[i] < 1) {
            const int16_t error = planes[i];
            for (int16_t k = 1; k < i; ++k) BufFree(planes[k]);
            DocFree(doc);
            return error;
        }
    }
    return doc;
}

// The image a kernel reads: the document's working image, the floating
// selection merged in; a merged copy goes when the scope ends.
class WorkingImageScope {
public:
    explicit WorkingImageScope(int16_t document) noexcept : result_(DocWorkingImage(document, &buffer_)) {}
    ~WorkingImageScope()
    {
        if (result_ == 1 && buffer_ > 0) BufFree(buffer_);
    }
    WorkingImageScope(const WorkingImageScope&) = delete;
    WorkingImageScope& operator=(const WorkingImageScope&) = delete;
    // The buffer, or a negative code.
    int16_t Buffer() const noexcept { return result_ < 0 ? result_ : buffer_ > 0 ? buffer_ : ERR_ROWS; }

private:
    int16_t buffer_ = 0;
    int16_t result_;
};

// The kernel that screens one CMYK plate: the halftone screen, or the
// conversion room's threshold, ordered dither or error diffusion.
int16_t ScreenPlate(int16_t document, int16_t outputWidth, int16_t outputHeight, int16_t resolution, int j,
                    int16_t mode, bool halftone, const int16_t* columns, const int16_t* rows) noexcept
{
    const CalibrationSettings& c = Printer().calibration;
    if (halftone)
        return HalftoneResampleGray(document, outputWidth, outputHeight, resolution, c.screenFreq[j],
                                    c.screenAngle[j], c.screenShape, columns[j], rows[j]);
    if (mode == PRINT_MODE_DIFFUSION)
        return ResamplePrintBilevelDiffuse(document, outputWidth, outputHeight, resolution, resolution);
    return ResamplePrintBilevel(document, outputWidth, outputHeight, resolution, resolution, mode);
}

// The four plates of a CMYK document screened one after the other, each
// through its ink curve in place of the gray curve.
int16_t ScreenCmykPlates(int16_t document, int16_t outputWidth, int16_t outputHeight, int16_t resolution,
                         int16_t mode, bool halftone) noexcept
{
    int16_t sourcePlates[4];
    {
        DocScope src(document);
        if (!src) return ERR_ROWS;
        std::memcpy(sourcePlates, src->plates, sizeof sourcePlates);
    }
    int16_t columns[4] = {}, rows[4] = {};
    if (halftone) ScreenPlatePhases(resolution, columns, rows, true);
    CurvesScope curves;
    BYTE saved[1024];
    std::memcpy(saved, curves.Curve(0), sizeof saved);
    // The ink curve of each plate from its colour curve: C red, M green, Y blue, K gray.
    constexpr int CURVE_OF_PLATE[4] = {1, 2, 3, 0};
    int16_t out[4] = {};
    int16_t last = 0, result = 0;
    for (int j = 0; j < 4 && result == 0; ++j) {
        const BYTE* colour = saved + CURVE_OF_PLATE[j] * 256;
        for (int i = 0; i < 256; ++i) curves.Curve(0)[i] = BYTE(255 - colour[255 - i]);
        {
            DocScope src(document);
            if (src) src->image = sourcePlates[j];
        }
        const int16_t plate =
            ScreenPlate(document, outputWidth, outputHeight, resolution, j, mode, halftone, columns, rows);
        if (plate < 1) {
            result = plate < 0 ? plate : ERR_ROWS;
            break;
        }
        out[j] = DocGetInfo(plate, DI_IMAGE);
        {
            DocScope d(plate);
            if (d) d->image = 0;
        }
        if (j < 3)
            DocFree(plate);
        else
            last = plate;
    }
    // The source never keeps a plate as its image, however the loop ended.
    {
        DocScope src(document);
        if (src) src->image = 0;
    }
    std::memcpy(curves.Curve(0), saved, 256);
    if (result < 0) {
        for (int16_t b : out)
            if (b > 0) BufFree(b);
        return result;
    }
    DocScope d(last);
    if (!d) {
        for (int16_t b : out)
            if (b > 0) BufFree(b);
        DocFree(last);
        return ERR_ROWS;
    }
    d->imageType = IMG_CMYK_BITPLANES;
    d->image = 0;
    for (int k = 0; k < 4; ++k) {
        d->plates[k] = out[k];
        BufSetModified(out[k], BI_MODIFIED, 1);
    }
    return last;
}

}  // namespace

BYTE HalftoneInterpolate(const BYTE* p, const BYTE* q, int32_t x, int32_t lastColumn, int32_t stride, int fx,
                         int fy) noexcept
{
    const bool last = x >= lastColumn;
    const int p0 = p[x * stride], q0 = q[x * stride];
    const int p1 = last ? p0 : p[(x + 1) * stride], q1 = last ? q0 : q[(x + 1) * stride];
    const int dx = last ? 0 : (p1 - p0) >> 1;
    const int dy = (q0 - p0) >> 1;
    const int dxy = last ? 0 : (q1 + p0 - q0 - p1) >> 2;
    const int v =
        p0 + (int16_t(dx * fx) >> 7) + (int16_t(dy * fy) >> 7) + (int16_t(dxy * ((fx * fy) >> 8)) >> 6);
    return BYTE(std::clamp(v, 0, 255));
}

void ScreenPlatePhases(int16_t resolution, int16_t* columnPhases, int16_t* rowPhases,
                       bool fourPlates) noexcept
{
    const CalibrationSettings& c = Printer().calibration;
    const int plates = fourPlates ? 4 : 3;
    for (int i = 0; i < plates; ++i) columnPhases[i] = rowPhases[i] = 0;
    const bool together =
        c.screenAngle[PLATE_C] == 450 && c.screenAngle[PLATE_M] == 450 && c.screenAngle[PLATE_Y] == 450 &&
        c.screenFreq[PLATE_M] == c.screenFreq[PLATE_C] && c.screenFreq[PLATE_Y] == c.screenFreq[PLATE_C] &&
        (!fourPlates || (c.screenAngle[PLATE_K] == 450 && c.screenFreq[PLATE_K] == c.screenFreq[PLATE_C]));
    if (!together) return;
    ScreenCellReset();
    ScreenCell cell{};
    ScreenCellSelect(&cell, 450, c.screenFreq[PLATE_C], resolution);
    const int16_t F = cell.F, h = int16_t(F / 2);
    const int16_t columns[4] = {h, 0, h, F}, rows[4] = {0, h, F, h};
    for (int i = 0; i < plates; ++i) {
        columnPhases[i] = columns[i];
        rowPhases[i] = rows[i];
    }
}

int16_t HalftoneResampleGray(int16_t document, int16_t outputWidth, int16_t outputHeight, int16_t resolution,
                             int16_t frequency, int16_t angle, int16_t shape, int16_t columnPhase,
                             int16_t rowPhase) noexcept
{
    const int16_t built = HalftoneBuildScreen(angle, frequency, resolution, shape);
    if (built < 0) return built;
    // A screen the resolution cannot hold falls back to 8 x 8 ordered dither.
    if (built == 0)
        return ResamplePrintBilevel(document, outputWidth, outputHeight, resolution, resolution, ORDER_8X8);
    ScreenRows screen(built);
    if (!screen.Ok()) return ERR_ROWS;
    WorkingImageScope working(document);
    const int16_t source = working.Buffer();
    if (source < 1) return source;
    int16_t plane = 0;
    const int16_t result = NewBitDocument(IMG_BW, resolution, outputWidth, outputHeight, 1, &plane);
    if (result < 1) return result;
    CurvesScope curves;
    Plane p{&screen, curves.Curve(0), columnPhase, rowPhase, nullptr, {}};
    ProgressBegin(IDS_CONVERT_BW, nullptr, DWORD(outputHeight), TRUE);
    const int16_t r = ScreenLoop(source, outputWidth, outputHeight, 1, &p, &plane);
    ProgressEnd();
    if (r < 0) {
        DocFree(result);
        return r;
    }
    BufSetModified(plane, BI_MODIFIED, 1);
    return result;
}

int16_t HalftoneResampleRgb(int16_t document, int16_t outputWidth, int16_t outputHeight,
                            int16_t resolution) noexcept
{
    const CalibrationSettings& c = Printer().calibration;
    // R, G and B take the C, M and Y screens.
    int16_t screens[3] = {};
    for (int i = 0; i < 3; ++i) {
        screens[i] = HalftoneBuildScreen(c.screenAngle[i], c.screenFreq[i], resolution, c.screenShape);
        if (screens[i] <= 0) {
            const int16_t failed = screens[i];
            for (int k = 0; k < i; ++k) BufFree(screens[k]);
            if (failed < 0) return failed;
            return ResamplePrintRgbPlanes(document, outputWidth, outputHeight, resolution, resolution,
                                          ORDER_8X8);
        }
    }
    ScreenRows r0(screens[0]), r1(screens[1]), r2(screens[2]);
    if (!r0.Ok() || !r1.Ok() || !r2.Ok()) return ERR_ROWS;
    int16_t columns[4], rows[4];
    ScreenPlatePhases(resolution, columns, rows, false);
    CurvesScope curves;
    BYTE tables[3][256];
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 256; ++i) tables[k][i] = curves.Curve(0)[curves.Curve(1 + k)[i]];
    WorkingImageScope working(document);
    const int16_t source = working.Buffer();
    if (source < 1) return source;
    int16_t planes[3] = {};
    const int16_t result =
        NewBitDocument(IMG_RGB_BITPLANES, resolution, outputWidth, outputHeight, 3, planes);
    if (result < 1) return result;
    {
        DocScope d(result);
        if (d) {
            for (int k = 0; k < 3; ++k) d->plates[k] = planes[k];
            d->image = 0;
        }
    }
    Plane p[3] = {{&r0, tables[0], columns[0], rows[0], nullptr, {}},
                  {&r1, tables[1], columns[1], rows[1], nullptr, {}},
                  {&r2, tables[2], columns[2], rows[2], nullptr, {}}};
    ProgressBegin(IDS_CONVERT_RGB8, nullptr, DWORD(outputHeight), TRUE);
    const int16_t r = ScreenLoop(source, outputWidth, outputHeight, 3, p, planes);
    ProgressEnd();
    if (r < 0) {
        DocFree(result);
        return r;
    }
    for (int16_t b : planes) BufSetModified(b, BI_MODIFIED, 1);
    return result;
}

int16_t SplitCmyk(int16_t document) noexcept
{
    WorkingImageScope working(document);
    const int16_t source = working.Buffer();
    if (source < 1) return source;
    const int16_t w = BufGetInfo(source, BI_WIDTH), h = BufGetInfo(source, BI_HEIGHT);
    DocRecord header{};
    {
        DocScope src(document);
        if (!src) return ERR_ROWS;
        header.xResolution = src->xResolution;
        header.yResolution = src->yResolution;
    }
    header.imageType = IMG_CMYK_PLANES;
    const int16_t result = DocNew(&header, 8, w, h, 1, 4, BUF_ANY);
    if (result < 1) return result;
    int16_t plates[4] = {DocGetInfo(result, DI_IMAGE), 0, 0, 0};
    {
        DocScope d(result);
        if (d) d->image = 0;
    }
    for (int k = 1; k < 4; ++k) {
        plates[k] = BufCreate(8, w, h, 1, 4, BUF_ANY);
        if (plates[k] < 1) {
            const int16_t error = plates[k];
            for (int i = 0; i < k; ++i) BufFree(plates[i]);
            DocFree(result);
            return error;
        }
    }
    {
        DocScope d(result);
        if (d)
            for (int k = 0; k < 4; ++k) d->plates[k] = plates[k];
    }
    int16_t r = 0;
    {
        RowScope in(source, 0, ROW_READ);
        RowScope c(plates[0], 0, ROW_WRITE), m(plates[1], 0, ROW_WRITE), y(plates[2], 0, ROW_WRITE),
            k(plates[3], 0, ROW_WRITE);
        if (in.Result() < 0 || c.Result() < 0 || m.Result() < 0 || y.Result() < 0 || k.Result() < 0)
            r = ERR_ROWS;
        ProgressBegin(IDS_SPLIT_CMYK, nullptr, DWORD(h), TRUE);
        for (int16_t row = 0; row < h && r == 0; ++row) {
            const auto s = in.Next();
            auto oc = c.Next(), om = m.Next(), oy = y.Next(), ok = k.Next();
            if (s.empty() || oc.empty() || om.empty() || oy.empty() || ok.empty()) {
                r = ERR_ROWS;
                break;
            }
            for (int16_t x = 0; x < w; ++x) {
                CmykColor ink{};
                ColorRgbToCmyk(s[size_t(x) * 3], s[size_t(x) * 3 + 1], s[size_t(x) * 3 + 2], &ink);
                oc[size_t(x)] = BYTE(std::clamp<int>(ink.cyan, 0, 255));
                om[size_t(x)] = BYTE(std::clamp<int>(ink.magenta, 0, 255));
                oy[size_t(x)] = BYTE(std::clamp<int>(ink.yellow, 0, 255));
                ok[size_t(x)] = BYTE(std::clamp<int>(ink.black, 0, 255));
            }
            if (ProgressStep(DWORD(row + 1))) r = ERR_ESCAPE;
        }
        ProgressEnd();
    }
    if (r < 0) {
        DocFree(result);
        return r;
    }
    for (int16_t b : plates) BufSetModified(b, BI_MODIFIED, 1);
    return result;
}

int16_t PrintCmykPlates(int16_t document, int16_t outputWidth, int16_t outputHeight,
                        int16_t resolution) noexcept
{
    return ScreenCmykPlates(document, outputWidth, outputHeight, resolution, 0, true);
}

int16_t PrintCmykPlatesSimple(int16_t document, int16_t outputWidth, int16_t outputHeight, int16_t resolution,
                              int16_t mode) noexcept
{
    return ScreenCmykPlates(document, outputWidth, outputHeight, resolution, mode, false);
}

// Shapes 0 and 2 are threshold and 8 x 8 ordered dither, 1 error diffusion,
// 3 to 8 the halftone screens.
int16_t PrintScreenGray(int16_t document, int16_t outputWidth, int16_t outputHeight,
                        int16_t resolution) noexcept
{
    const CalibrationSettings& c = Printer().calibration;
    switch (c.screenShape) {
        case SCREEN_DIFFUSION:
            return ResamplePrintBilevelDiffuse(document, outputWidth, outputHeight, resolution, resolution);
        case SCREEN_THRESHOLD:
        case SCREEN_ORDERED:
            return ResamplePrintBilevel(document, outputWidth, outputHeight, resolution, resolution,
                                        c.screenShape == SCREEN_THRESHOLD ? ORDER_NONE : ORDER_8X8);
        default:
            return HalftoneResampleGray(document, outputWidth, outputHeight, resolution,
                                        c.screenFreq[PLATE_K], c.screenAngle[PLATE_K], c.screenShape, 0, 0);
    }
}

int16_t PrintScreenRgb(int16_t document, int16_t outputWidth, int16_t outputHeight,
                       int16_t resolution) noexcept
{
    const int16_t shape = Printer().calibration.screenShape;
    switch (shape) {
        case SCREEN_DIFFUSION:
            return ResamplePrintRgbPlanesDiffuse(document, outputWidth, outputHeight, resolution, resolution);
        case SCREEN_THRESHOLD:
        case SCREEN_ORDERED:
            return ResamplePrintRgbPlanes(document, outputWidth, outputHeight, resolution, resolution,
                                          shape == SCREEN_THRESHOLD ? ORDER_NONE : ORDER_8X8);
        default:
            return HalftoneResampleRgb(document, outputWidth, outputHeight, resolution);
    }
}

int16_t PrintScreenCmyk(int16_t document, int16_t outputWidth, int16_t outputHeight,
                        int16_t resolution) noexcept
{
    const int16_t shape = Printer().calibration.screenShape;
    switch (shape) {
        case SCREEN_DIFFUSION:
            return PrintCmykPlatesSimple(document, outputWidth, outputHeight, resolution,
                                         PRINT_MODE_DIFFUSION);
        case SCREEN_THRESHOLD:
        case SCREEN_ORDERED:
            return PrintCmykPlatesSimple(document, outputWidth, outputHeight, resolution,
                                         shape == SCREEN_THRESHOLD ? ORDER_NONE : ORDER_8X8);
        default:
            return PrintCmykPlates(document, outputWidth, outputHeight, resolution);
    }
}

}  // namespace fotrel
