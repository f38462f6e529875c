// The print rasterisation kernels: bilinear resampling through halftone
// screens into 1-bit data (gray, RGB planes), the CMYK split, the four
// screened CMYK plates, the plates' phases, and the choice of kernel by the
// calibrated screen shape.
#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define PRINT_WIDE 1
#endif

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

// ---------------------------------------------------------------------------
// The wide form of the screening loop: 32 output pixels a step with AVX-512.
// Used when every output column's source column is at most one on from its
// left neighbour's (enlarging or the same size) and every plane's table
// never falls: then "table[v] >= threshold" is "v >= the first value whose
// table entry reaches the threshold", and a matrix row becomes a row of
// value thresholds. Per source row pair the terms that do not depend on the
// output row (p + (dx fx) >> 7, dy, dxy) are laid out by output column;
// per output row only the dy and dxy terms, the clamp and the compare
// remain. The arithmetic is the plain loop's, on 16-bit lanes where every
// product fits.

int16_t& WideScreenLevel() noexcept
{
    static int16_t level = 1;
    return level;
}

#if PRINT_WIDE

bool WideScreenHere() noexcept
{
    static const bool have = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                             __builtin_cpu_supports("avx512vbmi");
    return have && WideScreenLevel() > 0;
}

// The bits of each byte in the other order.
inline uint32_t ReverseInBytes(uint32_t x) noexcept
{
    x = (x >> 1 & 0x55555555u) | (x & 0x55555555u) << 1;
    x = (x >> 2 & 0x33333333u) | (x & 0x33333333u) << 2;
    return (x >> 4 & 0x0F0F0F0Fu) | (x & 0x0F0F0F0Fu) << 4;
}

// Where channel c of 64 interleaved pixels lies in their bytes (as in the
// gray conversion): the first 128 through a two-register permute, the rest
// from the third register.
struct SplitMasks {
    alignas(64) BYTE low[3][64];
    alignas(64) BYTE high[3][64];
    uint64_t highLanes[3];
    constexpr SplitMasks() : low{}, high{}, highLanes{}
    {
        for (int c = 0; c < 3; ++c)
            for (int j = 0; j < 64; ++j) {
                const int at = 3 * j + c;
                low[c][j] = BYTE(at < 128 ? at : 0);
                high[c][j] = BYTE(at >= 128 ? at - 128 : 0);
                if (at >= 128) highLanes[c] |= uint64_t(1) << j;
            }
    }
};
constexpr SplitMasks SPLIT{};

// count pixels of one or three interleaved channels into a plane each.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void SplitChannels(const BYTE* s, int32_t channels,
                                                                          int32_t count,
                                                                          BYTE* const* out) noexcept
{
    if (channels == 1) {
        std::memcpy(out[0], s, size_t(count));
        return;
    }
    __m512i low[3], high[3];
    for (int c = 0; c < 3; ++c) {
        low[c] = _mm512_load_si512(SPLIT.low[c]);
        high[c] = _mm512_load_si512(SPLIT.high[c]);
    }
    int32_t x = 0;
    for (; x + 64 <= count; x += 64) {
        const __m512i a = _mm512_loadu_si512(s + 3 * x), b = _mm512_loadu_si512(s + 3 * x + 64),
                      e = _mm512_loadu_si512(s + 3 * x + 128);
        for (int c = 0; c < 3; ++c)
            _mm512_storeu_si512(out[c] + x,
                                _mm512_mask_permutexvar_epi8(_mm512_permutex2var_epi8(a, low[c], b),
                                                             __mmask64(SPLIT.highLanes[c]), high[c], e));
    }
    for (; x < count; ++x)
        for (int c = 0; c < 3; ++c) out[c][x] = s[3 * x + c];
}

// Bytes 0-31 (half 0) or 32-63 (half 1) of v as 16-bit lanes: one byte
// permute into the even bytes, the odd ones zeroed.
struct WidenMasks {
    alignas(64) BYTE index[2][64];
    constexpr WidenMasks() : index{}
    {
        for (int h = 0; h < 2; ++h)
            for (int j = 0; j < 64; ++j) index[h][j] = BYTE(j % 2 ? 0 : 32 * h + j / 2);
    }
};
constexpr WidenMasks WIDEN{};
constexpr __mmask64 EVEN_BYTES = 0x5555555555555555ull;

__attribute__((target("avx512f,avx512bw,avx512vbmi"), always_inline)) inline __m512i Widen(
    __m512i v, __m512i half) noexcept
{
    return _mm512_maskz_permutexvar_epi8(EVEN_BYTES, half, v);
}

class WideScreen {
public:
    // Lanes a step, and the spare a plane row keeps past the last column so
    // that whole vectors load.
    static constexpr int32_t STEP = 32, SPARE = 128;

    WideScreen(int32_t srcW, int32_t channels, int32_t outWidth) noexcept
        : srcW_(srcW), channels_(channels), outWidth_(outWidth), lanes_((outWidth + 63) / 64 * 64)
    {
        const DWORD planeBytes = DWORD(srcW + SPARE);
        // Per channel: p and q planes; the three output-column rows; and the
        // columns' fractions and 64-lane gather indices once.
        const DWORD bytes = DWORD(channels) * (2 * planeBytes + 3 * 2 * DWORD(lanes_)) + 2 * DWORD(lanes_) +
                            DWORD(lanes_) + 4 * DWORD(lanes_ / 64) + 64;
        block_ = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
        BYTE* base = block_ ? static_cast<BYTE*>(GlobalLock(block_)) : nullptr;
        if (!base) return;
        BYTE* at = reinterpret_cast<BYTE*>((reinterpret_cast<uintptr_t>(base) + 63) & ~uintptr_t(63));
        auto take = [&at](DWORD n) {
            BYTE* p = at;
            at += n;
            return p;
        };
        for (int32_t c = 0; c < channels; ++c) {
            lead_[c] = reinterpret_cast<int16_t*>(take(2 * DWORD(lanes_)));
            dy_[c] = reinterpret_cast<int16_t*>(take(2 * DWORD(lanes_)));
            dxy_[c] = reinterpret_cast<int16_t*>(take(2 * DWORD(lanes_)));
        }
        fx_ = reinterpret_cast<int16_t*>(take(2 * DWORD(lanes_)));
        gather_ = take(DWORD(lanes_));
        first_ = reinterpret_cast<int32_t*>(take(4 * DWORD(lanes_ / 64)));
        for (int32_t c = 0; c < channels; ++c) {
            p_[c] = take(planeBytes);
            q_[c] = take(planeBytes);
        }
        base_ = base;
    }
    ~WideScreen()
    {
        if (base_) GlobalUnlock(block_);
        if (block_) GlobalFree(block_);
    }
    WideScreen(const WideScreen&) = delete;
    WideScreen& operator=(const WideScreen&) = delete;
    bool Ok() const noexcept { return base_ != nullptr; }

    // The output columns' source columns and fractions; columns past the
    // width repeat the last one. Lane j of each group of eight holds column
    // 7 - j of the group, so that a compare's mask has the plane's byte
    // order: the group's first pixel in its top bit.
    void Columns(const ColumnTables& t) noexcept
    {
        for (int32_t X = 0; X < lanes_; ++X) {
            const int32_t k = std::min(X ^ 7, outWidth_ - 1);
            fx_[X] = t.fx[k];
            const int32_t column = t.index[k] / channels_;
            gather_[X] = BYTE(column);
        }
        // The blocks of 64 start at their smallest column: the group's first
        // lane holds its eighth column.
        for (int32_t b = 0; b < lanes_ / 64; ++b) {
            first_[b] = t.index[std::min(64 * b, outWidth_ - 1)] / channels_;
            for (int32_t j = 0; j < 64; ++j) gather_[64 * b + j] = BYTE(gather_[64 * b + j] - first_[b]);
        }
    }

    // The next row's planes become the current row's.
    void Advance() noexcept
    {
        for (int32_t c = 0; c < channels_; ++c) std::swap(p_[c], q_[c]);
    }

    // A source row into the planes of the current row p or of the next q.
    void Split(const BYTE* row, bool next) noexcept
    {
        BYTE* const* planes = next ? q_ : p_;
        SplitChannels(row, channels_, srcW_, planes);
        // The last column is its own right neighbour: dx and dxy come out 0.
        for (int32_t c = 0; c < channels_; ++c) planes[c][srcW_] = planes[c][srcW_ - 1];
    }

    // The terms of every output column that hold while the pair of rows does.
    __attribute__((target("avx512f,avx512bw,avx512vbmi"))) void Pair() noexcept
    {
        for (int32_t c = 0; c < channels_; ++c) {
            for (int32_t X = 0; X < lanes_; X += 64) {
                const int32_t at = first_[X / 64];
                const __m512i index = _mm512_load_si512(gather_ + X);
                const __mmask64 all = ~__mmask64(0);
                const __m512i p0 = _mm512_maskz_permutexvar_epi8(all, index, _mm512_loadu_si512(p_[c] + at));
                const __m512i p1 =
                    _mm512_maskz_permutexvar_epi8(all, index, _mm512_loadu_si512(p_[c] + at + 1));
                const __m512i q0 = _mm512_maskz_permutexvar_epi8(all, index, _mm512_loadu_si512(q_[c] + at));
                const __m512i q1 =
                    _mm512_maskz_permutexvar_epi8(all, index, _mm512_loadu_si512(q_[c] + at + 1));
                for (int half = 0; half < 2; ++half) {
                    const __m512i h = _mm512_load_si512(WIDEN.index[half]);
                    const __m512i a = Widen(p0, h), b = Widen(p1, h), d = Widen(q0, h), e = Widen(q1, h);
                    const __m512i dx = _mm512_srai_epi16(_mm512_sub_epi16(b, a), 1);
                    const __m512i dy = _mm512_srai_epi16(_mm512_sub_epi16(d, a), 1);
                    const __m512i dxy = _mm512_srai_epi16(
                        _mm512_sub_epi16(_mm512_add_epi16(e, a), _mm512_add_epi16(d, b)), 2);
                    const int32_t o = X + 32 * half;
                    const __m512i fx = _mm512_load_si512(fx_ + o);
                    _mm512_store_si512(lead_[c] + o,
                                       _mm512_add_epi16(a, _mm512_srai_epi16(_mm512_mullo_epi16(dx, fx), 7)));
                    _mm512_store_si512(dy_[c] + o, dy);
                    _mm512_store_si512(dxy_[c] + o, dxy);
                }
            }
        }
    }

    // One output row of every channel against the value thresholds of its
    // plane's matrix row (extended by a step past the side); the rows in out
    // are zeroed.
    void Row(int fy, int16_t* const* thresholds, const int* sides, const int* columns,
             BYTE* const* out) const noexcept
    {
        if (channels_ == 3)
            RowOf<3>(fy, thresholds, sides, columns, out);
        else
            RowOf<1>(fy, thresholds, sides, columns, out);
    }

    // A threshold as the compare with the unclamped value needs it: clamping
    // into 0..255 then comparing with t is comparing with t itself, except
    // that 0 is always met and 256 never.
    static int16_t CompareWith(int16_t t) noexcept { return t == 0 ? INT16_MIN : t == 256 ? INT16_MAX : t; }

private:
    template <int CH>
    __attribute__((target("avx512f,avx512bw"))) void RowOf(int fy, int16_t* const* thresholds,
                                                           const int* sides, const int* columns,
                                                           BYTE* const* out) const noexcept
    {
        const __m512i f = _mm512_set1_epi16(int16_t(fy));
        // The thresholds in the lanes' order: j ^ 7.
        const __m512i order =
            _mm512_xor_si512(_mm512_set_epi16(31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16,
                                              15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0),
                             _mm512_set1_epi16(7));
        const int16_t* __restrict fxs = fx_;
        const int16_t* __restrict lead[CH];
        const int16_t* __restrict dys[CH];
        const int16_t* __restrict dxys[CH];
        const int16_t* __restrict t[CH];
        BYTE* __restrict o[CH];
        int column[CH], step[CH], side[CH];
        for (int c = 0; c < CH; ++c) {
            lead[c] = lead_[c];
            dys[c] = dy_[c];
            dxys[c] = dxy_[c];
            t[c] = thresholds[c];
            o[c] = out[c];
            side[c] = sides[c];
            column[c] = columns[c];
            step[c] = STEP % side[c];
        }
        const int32_t width = outWidth_;
        int32_t X = 0;
        for (; X < width; X += STEP) {
            const __m512i corner = _mm512_srli_epi16(_mm512_mullo_epi16(_mm512_load_si512(fxs + X), f), 8);
            const int32_t left = width - X;
            for (int c = 0; c < CH; ++c) {
                const __m512i dy = _mm512_srai_epi16(_mm512_mullo_epi16(_mm512_load_si512(dys[c] + X), f), 7);
                const __m512i dxy =
                    _mm512_srai_epi16(_mm512_mullo_epi16(_mm512_load_si512(dxys[c] + X), corner), 6);
                const __m512i v = _mm512_add_epi16(_mm512_add_epi16(_mm512_load_si512(lead[c] + X), dy), dxy);
                const __m512i threshold =
                    _mm512_permutexvar_epi16(order, _mm512_loadu_si512(t[c] + column[c]));
                const uint32_t set = _mm512_cmpge_epi16_mask(v, threshold);
                if (left >= STEP) {
                    std::memcpy(o[c] + X / 8, &set, 4);
                } else {
                    // Pixels past the width stay 0.
                    const uint32_t kept = set & ReverseInBytes((uint32_t(1) << left) - 1);
                    for (int32_t k = 0; k < (left + 7) / 8; ++k) o[c][X / 8 + k] = BYTE(kept >> (8 * k));
                }
                column[c] += step[c];
                if (column[c] >= side[c]) column[c] -= side[c];
            }
        }
    }

    int32_t srcW_, channels_, outWidth_, lanes_;
    HGLOBAL block_{};
    BYTE* base_ = nullptr;
    int16_t *lead_[3]{}, *dy_[3]{}, *dxy_[3]{};
    int16_t* fx_ = nullptr;
    BYTE* gather_ = nullptr;
    int32_t* first_ = nullptr;
    BYTE *p_[3]{}, *q_[3]{};
};

// The first value whose table entry reaches each threshold (256: none), in
// the form the compare takes; false when the table falls somewhere, which
// the wide form cannot take.
bool ValueThresholds(const BYTE* table, int16_t* first) noexcept
{
    for (int i = 1; i < 256; ++i)
        if (table[i] < table[i - 1]) return false;
    int v = 0;
    for (int m = 0; m < 256; ++m) {
        while (v < 256 && table[v] < m) ++v;
        first[m] = WideScreen::CompareWith(int16_t(v));
    }
    return true;
}

// A matrix row of side L as value thresholds, extended by a step past it.
void ExtendThresholds(const int16_t* first, const BYTE* matrixRow, int32_t L, int16_t* e) noexcept
{
    for (int32_t k = 0; k < L; ++k) e[k] = first[matrixRow[k]];
    for (int32_t k = L; k < L + WideScreen::STEP; ++k) e[k] = e[k - L];
}

// The wide loop; -2 when it does not apply and the plain loop runs.
constexpr int16_t WIDE_NOT_HERE = -2;

int16_t WideScreenLoop(int16_t source, int32_t srcW, int32_t srcH, int32_t outWidth, int32_t outHeight,
                       int32_t channels, Plane* planes, const int16_t* outBuffers, const ColumnTables& t,
                       int32_t xStep, int32_t yStep) noexcept
{
    if (!WideScreenHere() || xStep > 256) return WIDE_NOT_HERE;
    int16_t first[3][256];
    for (int32_t c = 0; c < channels; ++c)
        if (!ValueThresholds(planes[c].table, first[c])) return WIDE_NOT_HERE;
    WideScreen wide(srcW, channels, outWidth);
    if (!wide.Ok()) return ERR_MEMORY;
    wide.Columns(t);
    // The matrix rows as value thresholds, each extended by a step past the
    // side: all rows made once when the matrices are small, else the row of
    // each output row as it comes.
    constexpr int16_t CACHED_SIDE = 256;
    int16_t thresholds[3][1280 + WideScreen::STEP];
    int16_t* cached[3] = {};
    DWORD cacheBytes = 0;
    for (int32_t c = 0; c < channels; ++c) {
        const DWORD L = DWORD(planes[c].screen->Side());
        if (L <= DWORD(CACHED_SIDE)) cacheBytes += L * (L + WideScreen::STEP) * 2;
    }
    const HGLOBAL cacheBlock = cacheBytes ? GlobalAlloc(GMEM_MOVEABLE, cacheBytes) : HGLOBAL{};
    if (cacheBlock) {
        int16_t* at = static_cast<int16_t*>(GlobalLock(cacheBlock));
        for (int32_t c = 0; at && c < channels; ++c) {
            Plane& pl = planes[c];
            const int16_t L = pl.screen->Side();
            if (L > CACHED_SIDE) continue;
            cached[c] = at;
            for (int16_t r = 0; r < L && cached[c]; ++r, at += L + WideScreen::STEP) {
                if (!pl.screen->Row(r, pl.matrixRow)) {
                    cached[c] = nullptr;
                    break;
                }
                ExtendThresholds(first[c], pl.matrixRow, L, at);
            }
        }
    }
    struct CacheRelease {
        HGLOBAL h;
        ~CacheRelease()
        {
            if (h) GlobalUnlock(h), GlobalFree(h);
        }
    } release{cacheBlock};
    RowCursor in{};
    if (RowBegin(source, 0, ROW_READ, &in) < 0) return ERR_ROWS;
    RowCursor out[3]{};
    int16_t opened = 0;
    int16_t result = 0;
    for (; result == 0 && opened < channels; ++opened)
        if (RowBegin(outBuffers[opened], 0, ROW_WRITE, &out[opened]) < 0) {
            result = ERR_ROWS;
            break;
        }
    const size_t outBytes = size_t(BufGetInfo(outBuffers[0], BI_ROW_BYTES));
    int32_t pair = -1, yAcc = 0;
    for (int32_t Y = 0; Y < outHeight && result == 0; ++Y, yAcc += yStep) {
        const int32_t sy = std::min(yAcc >> 8, srcH - 1);
        const int fy = yAcc & 255;
        if (sy != pair) {
            // Moving on by one row, the next row's planes are the current
            // row's. Each row is split as soon as it is reached: the cursor's
            // row pointer may move with the next seek.
            const int32_t below = std::min(sy + 1, srcH - 1);
            const bool onByOne = pair >= 0 && std::min(pair + 1, srcH - 1) == sy;
            if (onByOne) wide.Advance();
            const BYTE* q = RowSeek(&in, int16_t(below));
            if (q) wide.Split(q, true);
            const BYTE* p = q && !onByOne ? RowSeek(&in, int16_t(sy)) : q;
            if (!p) {
                result = ERR_ROWS;
                break;
            }
            if (!onByOne) wide.Split(p, false);
            wide.Pair();
            pair = sy;
        }
        int16_t* rowThresholds[3] = {thresholds[0], thresholds[1], thresholds[2]};
        int sides[3] = {}, columns[3] = {};
        BYTE* rowsOut[3] = {};
        for (int32_t c = 0; c < channels && result == 0; ++c) {
            Plane& pl = planes[c];
            pl.out = RowNext(&out[c]);
            const int16_t L = pl.screen->Side();
            const int32_t matrixRow = (pl.rowPhase + Y) % L;
            if (!pl.out || (!cached[c] && !pl.screen->Row(matrixRow, pl.matrixRow))) {
                result = ERR_ROWS;
                break;
            }
            if (cached[c]) {
                rowThresholds[c] = cached[c] + matrixRow * (L + WideScreen::STEP);
            } else {
                ExtendThresholds(first[c], pl.matrixRow, L, thresholds[c]);
            }
            // The row writes its pixels' bytes; the padding stays 0.
            std::memset(pl.out + (outWidth + 7) / 8, 0, outBytes - size_t((outWidth + 7) / 8));
            sides[c] = L;
            columns[c] = pl.columnPhase % L;
            rowsOut[c] = pl.out;
        }
        if (result == 0) wide.Row(fy, rowThresholds, sides, columns, rowsOut);
        if (result == 0 && ProgressStep(DWORD(Y + 1))) result = ERR_ESCAPE;
    }
    for (int16_t c = 0; c < opened; ++c) RowEnd(&out[c]);
    RowEnd(&in);
    return result;
}

#else

int16_t WideScreenLoop(int16_t, int32_t, int32_t, int32_t, int32_t, int32_t, Plane*, const int16_t*,
                       const ColumnTables&, int32_t, int32_t) noexcept
{
    return -2;
}
constexpr int16_t WIDE_NOT_HERE = -2;

#endif

// The resampling and screening loop shared by the gray and RGB kernels:
// output rows of width x height from a source of channels (1 or 3), one
// plane per channel.
int16_t ScreenLoop(int16_t source, int32_t outWidth, int32_t outHeight, int32_t channels, Plane* planes,
                   const int16_t* outBuffers) noexcept
{
    const int32_t srcW = BufGetInfo(source, BI_WIDTH), srcH = BufGetInfo(source, BI_HEIGHT);
    if (srcW <= 0 || srcH <= 0 || outWidth <= 0 || outHeight <= 0) return ERR_ROWS;
    const int32_t samples = srcW * channels;
    ColumnTables t(outWidth, samples);
    if (!t.Ok()) return ERR_MEMORY;
    const int32_t xStep = srcW * 256 / outWidth, yStep = srcH * 256 / outHeight;
    for (int32_t X = 0, xAcc = 0; X < outWidth; ++X, xAcc += xStep) {
        t.index[X] = std::min(xAcc >> 8, srcW - 1) * channels;
        t.fx[X] = BYTE(xAcc & 255);
    }
    const int16_t wide = WideScreenLoop(source, srcW, srcH, outWidth, outHeight, channels, planes, outBuffers,
                                        t, xStep, yStep);
    if (wide != WIDE_NOT_HERE) return wide;
    BilinearRows rows(source, srcW, srcH, channels);
    if (rows.Result() < 0) return rows.Result();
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

int16_t HalftoneScreenWidest(int16_t widest) noexcept
{
    const int16_t was = WideScreenLevel();
    WideScreenLevel() = widest;
    return was;
}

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
