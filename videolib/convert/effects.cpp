// Transition effects between two frames A and B: the preparation that
// brings both to the destination's depth and size, the step frame of the
// wipes, pushes and slides (8-bit frames composited in 24 bits), Cross Fade,
// the key-colour effects, and the effect names and kinds.
#include <algorithm>
#include <cstring>

#include "conv_library.h"

namespace fgconv {
namespace {

// Dissolve's thresholds by row mod 3 and column mod 3.
constexpr BYTE DISSOLVE_MATRIX[3][3] = {
    {7, 9, 5},
    {2, 1, 4},
    {6, 3, 8},
};

// Random Blocks: the step at which each block turns to B, by 10 x block
// row + block column, block row 0 at the bottom.
constexpr BYTE BLOCK_ORDER[100] = {
    23, 34, 81, 73, 46, 60, 68, 20, 41, 21,   // block row 0
    42, 72, 3,  11, 95, 75, 37, 76, 4,  55,   // 1
    88, 51, 56, 89, 59, 18, 84, 49, 30, 31,   // 2
    62, 33, 67, 25, 82, 97, 64, 91, 16, 40,   // 3
    8,  43, 99, 45, 96, 36, 5,  7,  92, 78,   // 4
    79, 13, 9,  57, 1,  83, 19, 69, 39, 22,   // 5
    14, 87, 94, 52, 74, 27, 48, 29, 93, 85,   // 6
    71, 2,  98, 10, 65, 47, 90, 12, 77, 100,  // 7
    50, 80, 44, 86, 58, 53, 61, 38, 54, 63,   // 8
    35, 15, 32, 66, 26, 24, 28, 70, 6,  17,   // 9
};

// A frame brought to the destination's depth and size: the caller's header
// and bits where nothing differs, else the library's own copies.
struct Working {
    const BITMAPINFOHEADER* header = nullptr;
    const BYTE* bits = nullptr;
    TempBlock headerBlock;  // a header with room for a whole colour table
    TempBlock converted;    // the bits at the destination's depth
    TempBlock resampled;    // the bits at the destination's size
};

// A working header: a copy of the frame's header and, for 8 bits, its table.
BITMAPINFOHEADER* CopyHeader(Working& w) noexcept
{
    if (!w.headerBlock.Allocate(FRAME_HEADER_WITH_TABLE)) return nullptr;
    BITMAPINFOHEADER* copy = w.headerBlock.As<BITMAPINFOHEADER>();
    const size_t bytes = w.header->biBitCount == 8 ? FRAME_HEADER_WITH_TABLE : sizeof(BITMAPINFOHEADER);
    std::memcpy(copy, w.header, bytes);
    return copy;
}

// Converts the frame to the destination's depth, then resamples it to the
// destination's size, each only when it differs. 1, -1 for missing memory,
// or a conversion's or resampling's own result.
int16_t Prepare(LibraryData& lib, const BITMAPINFOHEADER* header, const BYTE* bits,
                const BITMAPINFOHEADER& dst, Working& w) noexcept
{
    w.header = header;
    w.bits = bits;
    const WORD depth = dst.biBitCount;
    if (header->biBitCount != depth) {
        const uint64_t bytes = uint64_t(FrameRowBytes(FrameWidth(*header), depth / 8)) * FrameHeight(*header);
        if (!w.headerBlock.Allocate(FRAME_HEADER_WITH_TABLE) ||
            !w.converted.Allocate(std::max<uint64_t>(bytes, 4)))
            return CONV_NO_MEMORY;
        BITMAPINFOHEADER* copy = w.headerBlock.As<BITMAPINFOHEADER>();
        *copy = *header;
        copy->biBitCount = depth;
        const int16_t r = ConvConvert(lib, bits, header, w.converted.Bytes(), copy);
        if (r != CONV_DONE) return r;
        w.header = copy;
        w.bits = w.converted.Bytes();
    }
    const int width = FrameWidth(dst), height = FrameHeight(dst);
    if (FrameWidth(*w.header) != width || FrameHeight(*w.header) != height) {
        const uint64_t bytes = uint64_t(FrameRowBytes(width, depth / 8)) * uint64_t(height);
        if (!w.resampled.Allocate(std::max<uint64_t>(bytes, 4))) return CONV_NO_MEMORY;
        const int16_t r =
            FGRESAMPLE(int16_t(depth / 8), w.bits, int16_t(FrameWidth(*w.header)),
                       int16_t(FrameHeight(*w.header)), w.resampled.Bytes(), int16_t(width), int16_t(height));
        if (r != 1) return r;
        BITMAPINFOHEADER* copy = w.headerBlock.Ok() ? w.headerBlock.As<BITMAPINFOHEADER>() : CopyHeader(w);
        if (!copy) return CONV_NO_MEMORY;
        copy->biWidth = dst.biWidth;
        copy->biHeight = dst.biHeight;
        w.header = copy;
        w.bits = w.resampled.Bytes();
    }
    return CONV_DONE;
}

// Frames of the destination's size and depth while an effect renders.
struct Plane {
    const BYTE* bits;
    size_t stride;
    const BYTE* Row(int r) const noexcept { return bits + size_t(r) * stride; }
};
struct Canvas {
    BYTE* bits;
    int width, height, pixel;  // pixel: bytes per pixel
    size_t stride;
    BYTE* Row(int r) const noexcept { return bits + size_t(r) * stride; }
    void CopyAll(const Plane& from) const noexcept { std::memcpy(bits, from.bits, stride * size_t(height)); }
    // Row r, columns [c0, c1), from row sr of the source starting at
    // column sc. Ranges outside either frame are left alone.
    void Span(int r, int c0, int c1, const Plane& from, int sr, int sc) const noexcept
    {
        const int n = c1 - c0;
        if (n <= 0 || r < 0 || r >= height || sr < 0 || sr >= height || c0 < 0 || c1 > width || sc < 0 ||
            sc + n > width)
            return;
        std::memcpy(Row(r) + size_t(c0) * pixel, from.Row(sr) + size_t(sc) * pixel, size_t(n) * pixel);
    }
    void WholeRow(int r, const Plane& from, int sr) const noexcept { Span(r, 0, width, from, sr, 0); }
};

// A size times the progress, truncated toward zero.
inline int Part(int n, double f) noexcept
{
    return int(double(n) * f);
}

void RenderWipe(WORD id, const Canvas& o, const Plane& a, const Plane& b, double f, DWORD s, DWORD t) noexcept
{
    const int W = o.width, H = o.height;
    o.CopyAll(id == EFFECT_BOX_IN ? b : a);
    switch (id) {
        case EFFECT_BARNDOOR_OPEN: {
            const int l = Part(W, f), left = (W - l) / 2;
            for (int r = 0; r < H; ++r) o.Span(r, left, left + l, b, r, left);
            break;
        }
        case EFFECT_BARNDOOR_CLOSE: {
            const int left = Part(W, f) / 2;
            for (int r = 0; r < H; ++r) {
                o.Span(r, 0, left, b, r, 0);
                o.Span(r, W - left, W, b, r, W - left);
            }
            break;
        }
        case EFFECT_BARS_HORIZONTAL: {
            const int bar = std::max(H / 10, 1), x = Part(W, f);
            for (int r = 0; r < H; ++r)
                if ((r / bar) % 2 == 0)
                    o.Span(r, 0, x, b, r, 0);
                else
                    o.Span(r, W - x, W, b, r, W - x);
            break;
        }
        case EFFECT_BARS_VERTICAL: {
            const int bar = std::max(W / 10, 1), x = Part(H, f);
            for (int r = 0; r < H; ++r)
                for (int c0 = 0; c0 < W; c0 += bar)
                    if ((c0 / bar) % 2 == 0 ? r < x : r >= H - x)
                        o.Span(r, c0, std::min(c0 + bar, W), b, r, c0);
            break;
        }
        case EFFECT_BLIND_HORIZONTAL: {
            const int k = std::max(H / 10, 1), h = Part(k, f);
            for (int r = 0; r < H; ++r)
                if (r % k <= h) o.WholeRow(r, b, r);
            break;
        }
        case EFFECT_BLIND_VERTICAL: {
            const int k = std::max(W / 10, 1), h = Part(k, f);
            for (int r = 0; r < H; ++r)
                for (int c0 = 0; c0 < W; c0 += k) o.Span(r, c0, std::min(c0 + h, W), b, r, c0);
            break;
        }
        case EFFECT_BOX_IN: {
            // The rows run inclusive at both ends, but never past the top row.
            const int e = Part(W, f) / 2, g = Part(H, f) / 2;
            for (int r = g; r <= std::min(H - g, H - 1); ++r) o.Span(r, e, W - e, a, r, e);
            break;
        }
        case EFFECT_BOX_OUT: {
            const int E = Part(W, f), left = (W - E) / 2, G = Part(H, f), bottom = (H - G) / 2;
            for (int r = bottom; r <= std::min(bottom + G, H - 1); ++r) o.Span(r, left, left + E, b, r, left);
            break;
        }
        case EFFECT_DISSOLVE: {
            const int64_t threshold = int64_t(uint64_t(10) * s / t) - 1;
            for (int r = 0; r < H; ++r)
                for (int c = 0; c < W; ++c)
                    if (DISSOLVE_MATRIX[r % 3][c % 3] <= threshold) o.Span(r, c, c + 1, b, r, c);
            break;
        }
        case EFFECT_PEEL_LEFT: {
            const int x = Part(W, f);
            for (int r = 0; r < H; ++r) o.Span(r, W - x, W, b, r, W - x);
            break;
        }
        case EFFECT_PEEL_RIGHT: {
            const int x = Part(W, f);
            for (int r = 0; r < H; ++r) o.Span(r, 0, x + 1, b, r, 0);
            break;
        }
        case EFFECT_PEEL_UP: {
            const int x = Part(H, f);
            for (int r = 0; r < x; ++r) o.WholeRow(r, b, r);
            break;
        }
        case EFFECT_PEEL_DOWN: {
            const int x = Part(H, f);
            for (int r = H - x; r < H; ++r) o.WholeRow(r, b, r);
            break;
        }
        case EFFECT_PUSH_LEFT: {
            const int x = Part(W, f);
            for (int r = 0; r < H; ++r) {
                o.Span(r, 0, W - x, a, r, x);
                o.Span(r, W - x, W, b, r, 0);
            }
            break;
        }
        case EFFECT_PUSH_RIGHT: {
            const int x = Part(W, f);
            for (int r = 0; r < H; ++r) {
                o.Span(r, x, W, a, r, 0);
                o.Span(r, 0, x, b, r, W - x);
            }
            break;
        }
        case EFFECT_PUSH_UP: {
            const int x = Part(H, f);
            for (int r = 0; r < H; ++r)
                if (r < x)
                    o.WholeRow(r, b, H - x + r);
                else
                    o.WholeRow(r, a, r - x);
            break;
        }
        case EFFECT_PUSH_DOWN: {
            const int x = Part(H, f);
            for (int r = 0; r < H; ++r)
                if (r < H - x)
                    o.WholeRow(r, a, r + x);
                else
                    o.WholeRow(r, b, r - (H - x));
            break;
        }
        case EFFECT_RANDOM_BLOCKS: {
            // Strips past the tenth block belong to the last block row or column.
            const int bw = std::max(W / 10, 1), bh = std::max(H / 10, 1), k = Part(100, f);
            for (int r = 0; r < H; ++r) {
                const int row = std::min(r / bh, 9);
                for (int col = 0; col < 10; ++col) {
                    const int c0 = col * bw, c1 = col == 9 ? W : std::min(c0 + bw, W);
                    if (c0 < W && k >= BLOCK_ORDER[10 * row + col]) o.Span(r, c0, c1, b, r, c0);
                }
            }
            break;
        }
        case EFFECT_SLIDE_LEFT: {
            const int x = Part(W, f);
            for (int r = 0; r < H; ++r) o.Span(r, W - x, W, b, r, 0);
            break;
        }
        case EFFECT_SLIDE_RIGHT: {
            const int x = Part(W, f);
            for (int r = 0; r < H; ++r) o.Span(r, 0, x, b, r, W - x);
            break;
        }
        case EFFECT_SLIDE_UP: {
            const int x = Part(H, f);
            for (int r = 0; r < x; ++r) o.WholeRow(r, b, H - x + r);
            break;
        }
        case EFFECT_SLIDE_DOWN: {
            const int x = Part(H, f);
            for (int r = H - x; r < H; ++r) o.WholeRow(r, b, r - (H - x));
            break;
        }
        default:
            break;
    }
}

// Starts from B; every pixel of A not of the key colour (top five bits of
// each channel compared) replaces B's.
void RenderTransColor(const LibraryData& lib, const Canvas& o, const Plane& a, const Plane& b) noexcept
{
    o.CopyAll(b);
    const BYTE kb = lib.key[0] | 7, kg = lib.key[1] | 7, kr = lib.key[2] | 7;
    for (int r = 0; r < o.height; ++r) {
        const BYTE* s = a.Row(r);
        BYTE* d = o.Row(r);
        for (int c = 0; c < o.width; ++c, s += o.pixel, d += o.pixel) {
            bool key;
            if (o.pixel == 3) {
                key = (s[0] | 7) == kb && (s[1] | 7) == kg && (s[2] | 7) == kr;
            } else {
                const WORD w = ReadWord(s);
                key = Expand5(w) == kb && Expand5(w >> 5) == kg && Expand5(w >> 10) == kr;
            }
            if (!key) std::memcpy(d, s, size_t(o.pixel));
        }
    }
}

// Cross Fade: how far step s darkens A. Copy, black, or every channel less d.
struct Fade {
    enum Kind { COPY, BLACK, DARKEN } kind;
    int d;
};

Fade FadeAt(DWORD s, DWORD t) noexcept
{
    const uint64_t half = t / 2;
    if (s <= half) {  // EffectFadeDown
        if (s == 1) return {Fade::COPY, 0};
        if (s == half) return {Fade::BLACK, 0};
        return {Fade::DARKEN, int((150 * uint64_t(s) - 150) / half)};
    }
    const uint64_t up = s - half;  // EffectFadeUp
    if (up >= half) return {Fade::COPY, 0};
    if (up == 1) return {Fade::BLACK, 0};
    return {Fade::DARKEN, int(150 * (half - up) / half)};
}

inline BYTE Darken(BYTE v, const Fade& fade) noexcept
{
    return fade.kind == Fade::COPY ? v : fade.kind == Fade::BLACK ? 0 : BYTE(std::max(0, int(v) - fade.d));
}

void RenderFade(const Canvas& o, const Plane& a, const Fade& fade) noexcept
{
    o.CopyAll(a);
    if (fade.kind == Fade::COPY) return;
    for (int r = 0; r < o.height; ++r) {
        BYTE* d = o.Row(r);
        if (o.pixel == 3) {
            for (int i = 0; i < o.width * 3; ++i) d[i] = Darken(d[i], fade);
            continue;
        }
        for (int c = 0; c < o.width; ++c, d += 2) {
            const WORD w = ReadWord(d);
            WriteWord(d, Pack555(Darken(Expand5(w), fade), Darken(Expand5(w >> 5), fade),
                                 Darken(Expand5(w >> 10), fade)));
        }
    }
}

// An 8-bit frame's table into the destination: count entries (256 at most).
void CopyTable(BITMAPINFOHEADER* dst, const BITMAPINFOHEADER* from, DWORD count) noexcept
{
    std::memcpy(FrameColours(dst), FrameColours(from),
                std::min(count, FRAME_TABLE_ENTRIES) * sizeof(RGBQUAD));
}

// A 24-bit copy of a working header, to describe an expanded frame.
BITMAPINFOHEADER Header24(const BITMAPINFOHEADER& from) noexcept
{
    BITMAPINFOHEADER h = from;
    h.biBitCount = 24;
    return h;
}

// The step frame and the key-colour effects of an 8-bit destination: A and
// B expanded to 24 bits through their own tables, composited, and the
// composite reduced into the destination, which takes its table from it.
int16_t Render8(LibraryData& lib, WORD id, BITMAPINFOHEADER* dstHeader, BYTE* dstBits, const Working& a,
                const Working& b, double f, DWORD s, DWORD t) noexcept
{
    const int W = FrameWidth(*dstHeader), H = FrameHeight(*dstHeader);
    const size_t stride = FrameRowBytes(W, 3);
    const uint64_t bytes = std::max<uint64_t>(uint64_t(stride) * uint64_t(H), 4);
    TempBlock a24(bytes), b24(bytes), composite(bytes);
    if (!a24.Ok() || !b24.Ok() || !composite.Ok()) return CONV_NO_MEMORY;
    BITMAPINFOHEADER headerA = Header24(*a.header), headerB = Header24(*b.header);
    int16_t r = ConvConvert(lib, a.bits, a.header, a24.Bytes(), &headerA);
    if (r == CONV_DONE) r = ConvConvert(lib, b.bits, b.header, b24.Bytes(), &headerB);
    if (r != CONV_DONE) return r;
    const Canvas o{composite.Bytes(), W, H, 3, stride};
    const Plane pa{a24.Bytes(), stride}, pb{b24.Bytes(), stride};
    if (id == EFFECT_TRANSCOLOR_SOURCE || id == EFFECT_TRANSCOLOR_DESTINATION)
        RenderTransColor(lib, o, pa, pb);
    else
        RenderWipe(id, o, pa, pb, f, s, t);
    return ConvConvert(lib, composite.Bytes(), &headerA, dstBits, dstHeader);
}

int16_t Render(LibraryData& lib, WORD id, BITMAPINFOHEADER* dstHeader, BYTE* dstBits, const Working& a,
               const Working& b, DWORD s, DWORD t) noexcept
{
    const int W = FrameWidth(*dstHeader), H = FrameHeight(*dstHeader);
    const int pixel = dstHeader->biBitCount / 8;
    const Canvas o{dstBits, W, H, pixel, FrameRowBytes(W, pixel)};
    const Plane pa{a.bits, o.stride}, pb{b.bits, o.stride};
    if (id == EFFECT_NONE) {
        o.CopyAll(pa);
        if (pixel == 1) CopyTable(dstHeader, a.header, FRAME_TABLE_ENTRIES);
        return CONV_DONE;
    }
    if (id == EFFECT_CROSS_FADE) {
        const Fade fade = FadeAt(s, t);
        if (pixel != 1) {
            RenderFade(o, pa, fade);
            return CONV_DONE;
        }
        // 8 bits: A's bits, and only its colour table faded.
        o.CopyAll(pa);
        const DWORD n = std::min(FrameColourCount(*a.header), FRAME_TABLE_ENTRIES);
        const RGBQUAD* from = FrameColours(a.header);
        RGBQUAD* to = FrameColours(dstHeader);
        for (DWORD i = 0; i < n; ++i)
            to[i] = RGBQUAD{Darken(from[i].rgbBlue, fade), Darken(from[i].rgbGreen, fade),
                            Darken(from[i].rgbRed, fade), from[i].rgbReserved};
        return CONV_DONE;
    }
    const bool keyed = id == EFFECT_TRANSCOLOR_SOURCE || id == EFFECT_TRANSCOLOR_DESTINATION;
    if (!keyed && (s == 1 || s == t)) {
        // The first step is A, the last B, each with its own colour table.
        const Working& whole = s == 1 ? a : b;
        o.CopyAll(Plane{whole.bits, o.stride});
        if (pixel == 1) CopyTable(dstHeader, whole.header, FrameColourCount(*whole.header));
        return CONV_DONE;
    }
    const double f = t > 1 ? double(s - 1) / double(t - 1) : 0.0;
    if (pixel == 1) return Render8(lib, id, dstHeader, dstBits, a, b, f, s, t);
    if (keyed)
        RenderTransColor(lib, o, pa, pb);
    else
        RenderWipe(id, o, pa, pb, f, s, t);
    return CONV_DONE;
}

}  // namespace

int16_t FGEFFECT(WORD effectId, BITMAPINFOHEADER* dstHeader, BYTE* dstBits, const BITMAPINFOHEADER* aHeader,
                 const BYTE* aBits, const BITMAPINFOHEADER* bHeader, const BYTE* bBits, DWORD steps,
                 DWORD step) noexcept
{
    LibraryData* lib = Shared();
    if (!lib || !dstHeader || !dstBits) return CONV_UNSUPPORTED;
    const WORD depth = dstHeader->biBitCount;
    if ((depth != 8 && depth != 16 && depth != 24) || effectId > EFFECT_COUNT) return CONV_UNSUPPORTED;
    // Every effect reads A; all but the plain copy and Cross Fade read B.
    const bool readsB = effectId != EFFECT_NONE && effectId != EFFECT_CROSS_FADE;
    if (!aHeader || !aBits || (readsB && (!bHeader || !bBits))) return CONV_UNSUPPORTED;
    // Steps run from 1 to T; a step outside them would reach past the frames.
    const DWORD t = steps ? steps : 1;
    const DWORD s = std::clamp<DWORD>(step, 1, t);

    Working a, b;
    int16_t r = Prepare(*lib, aHeader, aBits, *dstHeader, a);
    if (r == CONV_DONE && readsB) r = Prepare(*lib, bHeader, bBits, *dstHeader, b);
    if (r != CONV_DONE) return r;
    return Render(*lib, effectId, dstHeader, dstBits, a, b, s, t);
}

int16_t FGGETEFFECTINFO(ConvEffectInfo* info) noexcept
{
    LibraryData* lib = Shared();
    if (!lib || !info) return 0;
    const WORD id = info->effectId;
    if (id == 0) return int16_t(EFFECT_COUNT);
    // The name is the string of the effect's id; ids past the last have none.
    if (LoadString(lib->instance, id, info->name, int16_t(EFFECT_NAME_BYTES)) <= 0) return 0;
    info->idEchoed = id;
    info->kind = id == EFFECT_CROSS_FADE               ? EFFECT_KIND_FADE
                 : id == EFFECT_TRANSCOLOR_SOURCE      ? EFFECT_KIND_KEY_SOURCE
                 : id == EFFECT_TRANSCOLOR_DESTINATION ? EFFECT_KIND_KEY_DESTINATION
                                                       : EFFECT_KIND_PLAIN;
    return 1;
}

void FGSETKEYCOLOR(DWORD colour) noexcept
{
    LibraryData* lib = Shared();
    if (!lib) return;
    lib->key[0] = BYTE(colour);
    lib->key[1] = BYTE(colour >> 8);
    lib->key[2] = BYTE(colour >> 16);
}

}  // namespace fgconv
