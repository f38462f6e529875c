// Fonts through fontconfig and FreeType (DejaVu faces standing in for the
// Windows faces), text metrics and extents, and text output: TextOut,
// ExtTextOut, DrawText, GrayString and EnumFonts.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "gdi_internal.h"

namespace gdi {

// One rendered character. The bits are stored row by row, one byte per pixel. The offsets are
// FreeType's, from the pen to the upper left pixel, with top counted upward from the baseline,
// which is why DrawRun subtracts it.
struct Glyph {
    int w = 0, h = 0, left = 0, top = 0;
    int advX = 0, advY = 0;  // pixels, rotated with the escapement
    std::vector<BYTE> bits;  // w x h, 0 or 1
};

// A font made ready at one device height, with its metrics in device pixels. MakeFace builds it,
// the font object keeps it, and DcFace replaces it when the height changes. A null face means that
// loading failed, so callers test it before they use metrics or glyphs.
struct FontFace {
    FT_Face face = nullptr;
    int deviceHeight = 0;     // the size this face was made for
    std::string windowsFace;  // what GetTextFace reports
    bool symbol = false;
    bool raster = false;  // enumerates as a raster face
    bool fixed = false;
    TEXTMETRIC tm{};
    double escapement = 0;                     // radians
    int underlinePos = 0, underlineThick = 1;  // below the baseline
    // Filled on demand by GlyphOf. The entries belong to one pixel size and one transform, so the
    // map must be emptied when either changes.
    std::map<BYTE, Glyph> glyphs;
    ~FontFace()
    {
        if (face) FT_Done_Face(face);
    }
};

namespace {

// Guards the library handle and the file cache. MakeFace holds it while it calls FtStart and
// FindFile, which take no lock themselves.
std::mutex ftMutex;
FT_Library ftLib = nullptr;
// An empty file name records a lookup that failed, so that fontconfig is not asked again for it.
std::map<std::string, std::pair<std::string, int>> fileCache;  // family/bold/italic -> file, index

// Starts the libraries on first use. A failure leaves the handle null, so the next call tries
// again. After a success the early return keeps the exit handler from being registered twice.
bool FtStart() noexcept
{
    if (ftLib) return true;
    if (FT_Init_FreeType(&ftLib) != 0) {
        ftLib = nullptr;
        return false;
    }
    FcInit();
    // fontconfig keeps its configuration until told to let go.
    std::atexit([] { FcFini(); });
    return true;
}

bool EqualNoCase(const char* a, const char* b) noexcept
{
    for (; *a && *b; ++a, ++b)
        if (std::tolower(BYTE(*a)) != std::tolower(BYTE(*b))) return false;
    // Both strings must end together, so "Helv" does not match "Helvetica".
    return !*a && !*b;
}

// How a Windows face is shown: the DejaVu family, and whether it is one of
// the raster faces of Windows 3.1.
struct FaceMap {
    const char* windowsName;
    const char* family;
    bool raster, fixed, symbol;
    BYTE familyBits;
};
// MapFace picks its fallbacks by position: 0, 3, 5, 7 and 10. Inserting or reordering rows means
// changing those numbers too.
constexpr FaceMap FACES[] = {
    {"System", "DejaVu Sans", true, false, false, FF_SWISS},
    {"Helv", "DejaVu Sans", true, false, false, FF_SWISS},
    {"MS Sans Serif", "DejaVu Sans", false, false, false, FF_SWISS},
    {"Arial", "DejaVu Sans", false, false, false, FF_SWISS},
    {"Tms Rmn", "DejaVu Serif", true, false, false, FF_ROMAN},
    {"Times New Roman", "DejaVu Serif", false, false, false, FF_ROMAN},
    {"Courier", "DejaVu Sans Mono", true, true, false, FF_MODERN},
    {"Courier New", "DejaVu Sans Mono", false, true, false, FF_MODERN},
    {"Terminal", "DejaVu Sans Mono", true, true, false, FF_MODERN},
    {"Fixedsys", "DejaVu Sans Mono", true, true, false, FF_MODERN},
    {"Symbol", "DejaVu Sans", false, false, true, FF_DECORATIVE},
};

// Tries the face name first, then the symbol character set, then the family bits, then fixed
// pitch. An unknown name with FF_ROMAN gives Times New Roman. With no such hint, an unknown name
// gives Arial and an empty one gives System.
const FaceMap& MapFace(const LOGFONT& lf) noexcept
{
    for (const FaceMap& f : FACES)
        if (EqualNoCase(lf.lfFaceName, f.windowsName)) return f;
    if (lf.lfCharSet == SYMBOL_CHARSET) return FACES[10];
    switch (lf.lfPitchAndFamily & 0xF0) {
        case FF_ROMAN:
            return FACES[5];
        case FF_MODERN:
            return FACES[7];
        default:
            break;
    }
    if ((lf.lfPitchAndFamily & 3) == FIXED_PITCH) return FACES[7];
    return lf.lfFaceName[0] ? FACES[3] : FACES[0];
}

// Returns the file and the face index within it for a family and style, and false when there is
// none. The cache key joins them, for example "DejaVu Sans/bi" for bold italic. The caller must
// hold ftMutex.
bool FindFile(const char* family, bool bold, bool italic, std::string& file, int& index) noexcept
{
    const std::string key = std::string(family) + (bold ? "/b" : "/r") + (italic ? "i" : "");
    if (auto it = fileCache.find(key); it != fileCache.end()) {
        file = it->second.first;
        index = it->second.second;
        return !file.empty();
    }
    FcPattern* pat = FcPatternCreate();
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcPatternAddInteger(pat, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_OBLIQUE : FC_SLANT_ROMAN);
    // The substitutions complete the pattern before matching. FcFontMatch then gives the closest
    // installed font, which need not be of the family asked for.
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pat, &result);
    file.clear();
    index = 0;
    if (match) {
        FcChar8* path = nullptr;
        // The path points into the matched pattern, so it is copied to the string before that
        // pattern is destroyed.
        if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path)
            file = reinterpret_cast<const char*>(path);
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pat);
    fileCache[key] = {file, index};
    return !file.empty();
}

// The Unicode character of an ANSI (1252) byte.
char32_t AnsiChar(BYTE c) noexcept
{
    // Only bytes 0x80 to 0x9F need the table, indexed from 0x80. The other bytes have the same
    // number in Unicode.
    static const char16_t HIGH[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    };
    return c >= 0x80 && c < 0xA0 ? char32_t(HIGH[c - 0x80]) : char32_t(c);
}

// The Symbol face puts Greek letters on the Latin ones.
char32_t SymbolChar(BYTE c) noexcept
{
    // Indexed by the distance from 'A', so 'C' takes entry 2, which is 0x3A7. Digits, punctuation
    // and the upper half fall through to AnsiChar.
    static const char16_t UPPER[26] = {0x391, 0x392, 0x3A7, 0x394, 0x395, 0x3A6, 0x393, 0x397, 0x399,
                                       0x3D1, 0x39A, 0x39B, 0x39C, 0x39D, 0x39F, 0x3A0, 0x398, 0x3A1,
                                       0x3A3, 0x3A4, 0x3A5, 0x3C2, 0x3A9, 0x39E, 0x3A8, 0x396};
    static const char16_t LOWER[26] = {0x3B1, 0x3B2, 0x3C7, 0x3B4, 0x3B5, 0x3C6, 0x3B3, 0x3B7, 0x3B9,
                                       0x3D5, 0x3BA, 0x3BB, 0x3BC, 0x3BD, 0x3BF, 0x3C0, 0x3B8, 0x3C1,
                                       0x3C3, 0x3C4, 0x3C5, 0x3D6, 0x3C9, 0x3BE, 0x3C8, 0x3B6};
    if (c >= 'A' && c <= 'Z') return UPPER[c - 'A'];
    if (c >= 'a' && c <= 'z') return LOWER[c - 'a'];
    return AnsiChar(c);
}

// Renders a character on first use and returns the cached glyph afterwards. A character that
// cannot be loaded is cached too, as an empty glyph with no advance. The reference stays good
// while others are added, because map entries do not move, but not after the map is cleared.
const Glyph& GlyphOf(FontFace& f, BYTE c) noexcept
{
    auto it = f.glyphs.find(c);
    if (it != f.glyphs.end()) return it->second;
    Glyph g;
    const char32_t u = f.symbol ? SymbolChar(c) : AnsiChar(c);
    if (f.face && u >= 32 &&
        FT_Load_Char(f.face, u, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) == 0) {
        const FT_GlyphSlot slot = f.face->glyph;
        const FT_Bitmap& b = slot->bitmap;
        g.w = int(b.width);
        g.h = int(b.rows);
        g.left = slot->bitmap_left;
        g.top = slot->bitmap_top;
        // The advance along the run: with an escapement the vector is turned, its length is not.
        g.advX = int(std::lround(std::hypot(double(slot->advance.x), double(slot->advance.y)) / 64.0));
        g.advY = 0;
        g.bits.assign(size_t(g.w) * g.h, 0);
        for (int y = 0; y < g.h; ++y)
            for (int x = 0; x < g.w; ++x) {
                // The pitch is the signed distance in bytes between rows and may be wider than the
                // pixels need, so each row is found through it and not through the width.
                const BYTE* row = b.buffer + ptrdiff_t(y) * b.pitch;
                // Monochrome rows hold eight pixels a byte, leftmost in the highest bit: pixel 10
                // is in byte 1, shifted down by 5. Other bitmaps are cut at half intensity.
                g.bits[size_t(y) * g.w + x] =
                    b.pixel_mode == FT_PIXEL_MODE_MONO ? (row[x >> 3] >> (7 - (x & 7))) & 1 : row[x] >= 128;
            }
    }
    return f.glyphs.emplace(c, std::move(g)).first->second;
}

// Measures the face at its current pixel size, so the size must be set first. It loads characters
// 32 to 255 through GlyphOf and so leaves the cache full of glyphs of that size. It must run
// before a rotation is set, as the metrics describe upright text.
void FillMetrics(FontFace& f, const LOGFONT& lf, const FaceMap& map, int em) noexcept
{
    TEXTMETRIC& tm = f.tm;
    const FT_Size_Metrics& m = f.face->size->metrics;
    // The values are in 64ths of a pixel and are rounded up so that no part of the cell is lost:
    // 900 becomes 15. The descender is negative below the baseline, hence the sign change.
    const int asc = int((m.ascender + 63) >> 6), desc = int((-m.descender + 63) >> 6);
    tm.tmAscent = int16_t(asc);
    tm.tmDescent = int16_t(desc);
    tm.tmHeight = int16_t(asc + desc);
    tm.tmInternalLeading = int16_t(std::max(0, asc + desc - em));
    tm.tmExternalLeading = 0;
    // The average width is the mean advance of the lower-case letters and
    // the space, as the Windows raster faces count it.
    int sum = 0, maxW = 0;
    for (int c = 'a'; c <= 'z'; ++c) sum += GlyphOf(f, BYTE(c)).advX;
    sum += GlyphOf(f, ' ').advX;
    for (int c = 32; c < 256; ++c) maxW = std::max(maxW, GlyphOf(f, BYTE(c)).advX);
    // There are 27 characters in the sum, and adding 13 rounds to the nearest: a sum of 203 gives
    // 8, while 200 gives 7.
    tm.tmAveCharWidth = int16_t((sum + 13) / 27);
    if (map.fixed) tm.tmAveCharWidth = int16_t(GlyphOf(f, 'x').advX);
    tm.tmMaxCharWidth = int16_t(maxW);
    tm.tmWeight = lf.lfWeight ? lf.lfWeight : int16_t(FW_NORMAL);
    tm.tmItalic = lf.lfItalic ? 1 : 0;
    tm.tmUnderlined = lf.lfUnderline ? 1 : 0;
    tm.tmStruckOut = lf.lfStrikeOut ? 1 : 0;
    tm.tmFirstChar = 32;
    tm.tmLastChar = 255;
    tm.tmDefaultChar = 0x80;
    tm.tmBreakChar = 32;
    // Despite its name, TMPF_FIXED_PITCH is set for faces of variable pitch, so the bit is left
    // out for the fixed ones.
    tm.tmPitchAndFamily = BYTE(map.familyBits | (map.fixed ? 0 : int(TMPF_FIXED_PITCH)) |
                               (map.raster ? 0 : int(TMPF_VECTOR | TMPF_TRUETYPE)));
    tm.tmCharSet = map.symbol ? SYMBOL_CHARSET : ANSI_CHARSET;
    tm.tmOverhang = 0;
    const int dpi = Desktop().logPixels > 0 ? Desktop().logPixels : 96;
    tm.tmDigitizedAspectX = int16_t(dpi);
    tm.tmDigitizedAspectY = int16_t(dpi);
    const FT_Face face = f.face;
    // Converts design units to pixels. FreeType counts the underline position upward, so it is
    // negated to lie below the baseline. Both values are kept at one pixel or more, so that small
    // sizes still show a line.
    const double scale = double(m.y_ppem) / face->units_per_EM;
    f.underlinePos = std::max(1, int(std::lround(-face->underline_position * scale)));
    f.underlineThick = std::max(1, int(std::lround(face->underline_thickness * scale)));
}

// Makes the face for a font at a device height (the LOGFONT's height already
// scaled to device units: negative for a character height, positive for a cell).
std::shared_ptr<FontFace> MakeFace(const LOGFONT& lf, int deviceHeight) noexcept
{
    // The lock is held for the whole build. The result is not null on any path, but an early
    // return leaves its face null and its metrics zero.
    std::lock_guard lock(ftMutex);
    auto f = std::make_shared<FontFace>();
    f->deviceHeight = deviceHeight;
    if (!FtStart()) return f;
    const FaceMap& map = MapFace(lf);
    f->windowsFace = lf.lfFaceName[0] ? lf.lfFaceName : map.windowsName;
    // A name found in the table keeps the caller's spelling, so "arial" is reported as "arial". A
    // name that was substituted is reported as the face that replaced it.
    if (!EqualNoCase(f->windowsFace.c_str(), map.windowsName)) f->windowsFace = map.windowsName;
    f->symbol = map.symbol;
    f->raster = map.raster;
    f->fixed = map.fixed;
    const bool bold = lf.lfWeight >= FW_SEMIBOLD;
    std::string file;
    int index = 0;
    if (!FindFile(map.family, bold, lf.lfItalic != 0, file, index)) return f;
    if (FT_New_Face(ftLib, file.c_str(), index, &f->face) != 0) {
        f->face = nullptr;
        return f;
    }
    const FT_Face face = f->face;
    // The cell is ascender + descender of the design; the em is the character height.
    const double cellPerEm = double(face->ascender - face->descender) / face->units_per_EM;
    int em;
    if (deviceHeight < 0)
        em = -deviceHeight;
    else if (deviceHeight > 0)
        em = std::max(1, int(std::lround(deviceHeight / cellPerEm)));
    else
        em = std::max(1, int(std::lround(16 / cellPerEm)));
    em = std::clamp(em, 1, 2000);
    int emX = em;
    if (lf.lfWidth > 0) {
        // A requested average width scales the face horizontally.
        FT_Set_Pixel_Sizes(face, 0, FT_UInt(em));
        TEXTMETRIC probe{};
        FillMetrics(*f, lf, map, em);
        probe = f->tm;
        // These glyphs were rendered at the natural width and would otherwise be served at the
        // final one.
        f->glyphs.clear();
        // With an em of 16, a natural average of 8 and a requested width of 4, the horizontal em
        // becomes 8.
        if (probe.tmAveCharWidth > 0)
            emX = std::clamp(int(std::lround(double(em) * lf.lfWidth / probe.tmAveCharWidth)), 1, 4000);
    }
    FT_Set_Pixel_Sizes(face, FT_UInt(emX), FT_UInt(em));
    // For a cell height the result must fit: shrink the em until it does.
    if (deviceHeight > 0) {
        // Ascent and descent are each rounded up, so their sum can pass the requested cell by a
        // little. Only the size metrics are read here, so no glyphs of a rejected size enter the
        // cache. The loop gives up after eight steps.
        for (int tries = 0; tries < 8; ++tries) {
            const FT_Size_Metrics& m = face->size->metrics;
            const int cell = int((m.ascender + 63) >> 6) + int((-m.descender + 63) >> 6);
            if (cell <= deviceHeight || em <= 1) break;
            --em;
            // A requested width has its own horizontal em, which shrinks by a pixel alongside the
            // height. Otherwise both stay equal.
            emX = lf.lfWidth > 0 ? std::max(1, emX - 1) : em;
            FT_Set_Pixel_Sizes(face, FT_UInt(emX), FT_UInt(em));
        }
    }
    FillMetrics(*f, lf, map, em);
    if (deviceHeight > 0 && f->tm.tmHeight < deviceHeight) {
        // A cell height is met exactly: the rest becomes leading above the characters.
        const int16_t extra = int16_t(deviceHeight - f->tm.tmHeight);
        f->tm.tmAscent = int16_t(f->tm.tmAscent + extra);
        f->tm.tmInternalLeading = int16_t(f->tm.tmInternalLeading + extra);
        f->tm.tmHeight = int16_t(deviceHeight);
    }
    if (lf.lfEscapement) {
        // The escapement is in tenths of a degree: 900 gives a quarter turn.
        f->escapement = lf.lfEscapement * M_PI / 1800.0;
        FT_Matrix mat;
        // The matrix is in 16.16 fixed point and turns counter-clockwise, with y pointing up as
        // FreeType has it.
        mat.xx = FT_Fixed(std::cos(f->escapement) * 0x10000);
        mat.xy = FT_Fixed(-std::sin(f->escapement) * 0x10000);
        mat.yx = FT_Fixed(std::sin(f->escapement) * 0x10000);
        mat.yy = FT_Fixed(std::cos(f->escapement) * 0x10000);
        FT_Set_Transform(face, &mat, nullptr);
        // FillMetrics has cached upright glyphs. Clearing them makes GlyphOf load them again
        // through the transform.
        f->glyphs.clear();
    }
    return f;
}

}  // namespace

// Makes later faces look up their files again. The library and the faces that fonts already hold
// are left alone.
void FontsReset() noexcept
{
    std::lock_guard lock(ftMutex);
    fileCache.clear();
}

// The face of the DC's font at the DC's scale.
static FontFace* DcFace(const DcObj& dc) noexcept
{
    FontObj* font = Find<FontObj>(dc.s.font, Kind::Font);
    // A font handle that cannot be found falls back to the system font, so drawing can go on.
    if (!font) font = Find<FontObj>(Stock(SYSTEM_FONT), Kind::Font);
    if (!font) return nullptr;
    int h = font->lf.lfHeight;
    // The size is scaled without its sign, which is then put back, because the sign tells MakeFace
    // whether it is a character or a cell height.
    if (h) h = (h < 0 ? -1 : 1) * std::abs(ScaleY(dc, std::abs(h)));
    // A small font can scale down to zero, which MakeFace would take as a request for the default
    // size. It becomes one pixel instead.
    if (h == 0 && font->lf.lfHeight != 0) h = font->lf.lfHeight < 0 ? -1 : 1;
    // A font keeps one face at a time. Use at another scale replaces it, so the returned pointer
    // is for immediate use and owns nothing.
    if (!font->face || font->face->deviceHeight != h) font->face = MakeFace(font->lf, h);
    return font->face.get();
}

// The advance of each character in device pixels.
static int RunWidth(const DcObj& dc, FontFace& f, const char* text, int count, const int16_t* dx) noexcept
{
    // Given spacings replace both the glyph's own advance and the extra character spacing. DrawRun
    // moves its pen by the same rule, so the two must be changed together.
    int w = 0;
    for (int i = 0; i < count; ++i)
        w += dx ? ScaleX(dc, dx[i]) : GlyphOf(f, BYTE(text[i])).advX + ScaleX(dc, dc.s.charExtra);
    return w;
}

// Draws a run of text with its reference point at device (x, y), as the
// DC's alignment places it. Returns the run's device width.
static int DrawRun(DcObj& dc, Painter& p, FontFace& f, int x, int y, const char* text, int count,
                   const int16_t* dx, const Region* clip, bool opaqueBk) noexcept
{
    const TEXTMETRIC& tm = f.tm;
    const int width = RunWidth(dc, f, text, count, dx);
    const UINT align = dc.s.textAlign;
    const double ca = std::cos(f.escapement), sa = std::sin(f.escapement);
    // The run's start along its own direction, and its baseline.
    double along = 0;
    // TA_CENTER contains the bit of TA_RIGHT, and TA_BASELINE that of TA_BOTTOM. The fuller value
    // is therefore compared whole and first, or centred text would be set right-aligned.
    if ((align & TA_CENTER) == TA_CENTER)
        along = -width / 2.0;
    else if (align & TA_RIGHT)
        along = -width;
    double down = 0;  // baseline below the reference point
    if ((align & TA_BASELINE) == TA_BASELINE)
        down = 0;
    else if (align & TA_BOTTOM)
        down = -tm.tmDescent;
    else
        down = tm.tmAscent;
    const int sx = p.Sx(x), sy = p.Sy(y);
    // Baseline origin in surface coordinates: rotate (along, down) by the escapement (counter-clockwise).
    const double bx = sx + along * ca + down * sa, by = sy - along * sa + down * ca;
    const Surface& s = p.Surf();
    const DWORD fg = ColorToDevice(dc, s, dc.s.textColor), bg = ColorToDevice(dc, s, dc.s.bkColor);
    auto visible = [&](int px, int py) { return p.Visible(px, py) && (!clip || clip->Contains(px, py)); };
    if (opaqueBk) {
        // The whole background is laid before the first glyph, so a glyph that reaches into its
        // neighbour's cell is not erased. Each cell pixel is turned by its centre, hence the
        // halves.
        for (int v = 0; v < tm.tmHeight; ++v)
            for (int u = 0; u < width; ++u) {
                const double ux = u + 0.5, vy = v - tm.tmAscent + 0.5;
                const int px = int(std::floor(bx + ux * ca + vy * sa)),
                          py = int(std::floor(by - ux * sa + vy * ca));
                if (visible(px, py)) SurfPut(s, px, py, bg);
            }
    }
    double penU = 0;
    for (int i = 0; i < count; ++i) {
        const Glyph& g = GlyphOf(f, BYTE(text[i]));
        // Each origin is rounded from the unrounded position along the run, so rounding errors do
        // not add up over a slanted line.
        const int ox = int(std::lround(bx + penU * ca)), oy = int(std::lround(by - penU * sa));
        for (int gy = 0; gy < g.h; ++gy)
            for (int gx = 0; gx < g.w; ++gx) {
                if (!g.bits[size_t(gy) * g.w + gx]) continue;
                // The bitmap was already turned by FreeType, so only its origin follows the
                // escapement here and its pixels are copied straight.
                const int px = ox + g.left + gx, py = oy - g.top + gy;
                if (visible(px, py)) SurfPut(s, px, py, fg);
            }
        penU += dx ? ScaleX(dc, dx[i]) : g.advX + ScaleX(dc, dc.s.charExtra);
    }
    // Draws a line along the whole run, turned like the background. The offset counts down from
    // the baseline, so a negative one lies above it.
    auto rule = [&](int offset, int thick) {
        for (int t = 0; t < thick; ++t)
            for (int u = 0; u < width; ++u) {
                const double vy = offset + t + 0.5, ux = u + 0.5;
                const int px = int(std::floor(bx + ux * ca + vy * sa)),
                          py = int(std::floor(by - ux * sa + vy * ca));
                if (visible(px, py)) SurfPut(s, px, py, fg);
            }
    };
    // The start is held inside the descent: with a position and a descent of 3, the line begins at
    // 2.
    if (tm.tmUnderlined) rule(std::min<int>(f.underlinePos, tm.tmDescent - 1), f.underlineThick);
    if (tm.tmStruckOut) rule(-(tm.tmAscent - tm.tmInternalLeading) / 2 - 1, f.underlineThick);
    return width;
}

}  // namespace gdi

using namespace gdi;

HFONT CreateFontIndirect(const LOGFONT* font) noexcept
{
    if (!font) return HFONT{};
    auto f = std::make_unique<FontObj>();
    f->lf = *font;
    // The caller's name may fill the array without a final zero, and the code that reads it later
    // runs until it meets one.
    f->lf.lfFaceName[LF_FACESIZE - 1] = 0;
    return HFONT(Insert(std::move(f)));
}

HFONT CreateFont(int16_t height, int16_t width, int16_t escapement, int16_t orientation, int16_t weight,
                 BYTE italic, BYTE underline, BYTE strikeOut, BYTE charSet, BYTE outPrecision,
                 BYTE clipPrecision, BYTE quality, BYTE pitchAndFamily, LPCSTR face) noexcept
{
    // The values follow the order of the structure's fields. The empty braces clear the name, so
    // copying one character less than its size leaves it terminated.
    LOGFONT lf{height,    width,   escapement,   orientation,   weight,  italic,         underline,
               strikeOut, charSet, outPrecision, clipPrecision, quality, pitchAndFamily, {}};
    if (face) std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    return CreateFontIndirect(&lf);
}

BOOL GetTextMetrics(HDC hdc, TEXTMETRIC* metrics) noexcept
{
    const DcObj* dc = FindDc(hdc);
    if (!dc || !metrics) return FALSE;
    FontFace* f = DcFace(*dc);
    if (!f || !f->face) return FALSE;
    TEXTMETRIC tm = f->tm;
    // Metrics are in logical units.
    if (dc->s.mapMode != MM_TEXT) {
        // Heights use the vertical extents and widths the horizontal ones. With a window extent of
        // 200 over a viewport of 100, 16 pixels become 32 units. Flipped axes have negative
        // extents, so the sign is dropped, and a zero viewport divides by 1.
        auto lu = [&](int v) {
            return int16_t(std::abs(v * dc->s.winExt.y / std::max(1, std::abs(int(dc->s.vpExt.y)))));
        };
        auto lx = [&](int v) {
            return int16_t(std::abs(v * dc->s.winExt.x / std::max(1, std::abs(int(dc->s.vpExt.x)))));
        };
        tm.tmHeight = lu(tm.tmHeight);
        tm.tmAscent = lu(tm.tmAscent);
        tm.tmDescent = lu(tm.tmDescent);
        tm.tmInternalLeading = lu(tm.tmInternalLeading);
        tm.tmExternalLeading = lu(tm.tmExternalLeading);
        tm.tmAveCharWidth = lx(tm.tmAveCharWidth);
        tm.tmMaxCharWidth = lx(tm.tmMaxCharWidth);
    }
    *metrics = tm;
    return TRUE;
}

int16_t GetTextFace(HDC hdc, int16_t size, LPSTR face) noexcept
{
    const DcObj* dc = FindDc(hdc);
    if (!dc || !face || size <= 0) return 0;
    FontFace* f = DcFace(*dc);
    if (!f) return 0;
    // The size includes the final zero: a buffer of 5 for "Courier" receives "Cour", and 4 is
    // returned.
    const size_t n = std::min<size_t>(f->windowsFace.size(), size_t(size - 1));
    std::memcpy(face, f->windowsFace.data(), n);
    face[n] = 0;
    return int16_t(n);
}

// The product is made in 64 bits and the result is held to what 16 bits can carry, so a long run
// saturates and does not wrap.
static int16_t ToLogicalX(const DcObj& dc, int v) noexcept
{
    if (dc.s.mapMode == MM_TEXT) return int16_t(std::clamp(v, -32768, 32767));
    return int16_t(std::clamp<int64_t>(
        std::abs(int64_t(v) * dc.s.winExt.x / std::max(1, std::abs(int(dc.s.vpExt.x)))), 0, 32767));
}
static int16_t ToLogicalY(const DcObj& dc, int v) noexcept
{
    if (dc.s.mapMode == MM_TEXT) return int16_t(std::clamp(v, -32768, 32767));
    return int16_t(std::clamp<int64_t>(
        std::abs(int64_t(v) * dc.s.winExt.y / std::max(1, std::abs(int(dc.s.vpExt.y)))), 0, 32767));
}

DWORD GetTextExtent(HDC hdc, LPCSTR text, int16_t count) noexcept
{
    const DcObj* dc = FindDc(hdc);
    if (!dc || !text || count < 0) return 0;
    FontFace* f = DcFace(*dc);
    if (!f || !f->face) return 0;
    // No spacings are passed, so the extent includes the DC's extra character spacing, just as
    // TextOut draws it.
    const int w = RunWidth(*dc, *f, text, count, nullptr);
    return MAKELONG(WORD(ToLogicalX(*dc, w)), WORD(ToLogicalY(*dc, f->tm.tmHeight)));
}

BOOL GetCharWidth(HDC hdc, UINT first, UINT last, int16_t* widths) noexcept
{
    const DcObj* dc = FindDc(hdc);
    if (!dc || !widths || first > last || last > 255) return FALSE;
    FontFace* f = DcFace(*dc);
    if (!f || !f->face) return FALSE;
    // The first width goes to element 0, so the caller's array needs last - first + 1 elements.
    // The extra character spacing is not included.
    for (UINT c = first; c <= last; ++c) widths[c - first] = ToLogicalX(*dc, GlyphOf(*f, BYTE(c)).advX);
    return TRUE;
}

BOOL ExtTextOut(HDC hdc, int16_t x, int16_t y, UINT options, const RECT* rect, LPCSTR text, UINT count,
                const int16_t* dx) noexcept
{
    DcObj* dc = FindDc(hdc);
    // A call with no characters may pass null text, which allows ExtTextOut to be used just to
    // fill a rectangle.
    if (!dc || !DcCanDraw(*dc) || (count && !text)) return FALSE;
    // The printer driver is offered the text first, at device coordinates. If it reports success
    // nothing is drawn here, otherwise the text is drawn as pixels below.
    if (dc->printer && PrinterProcs() && PrinterProcs()->textOut) {
        const POINT at = LpToDp(*dc, x, y);
        if (PrinterProcs()->textOut(dc->printer, int16_t(at.x), int16_t(at.y), text,
                                    int16_t(std::min<UINT>(count, 32767))))
            return TRUE;
    }
    FontFace* f = DcFace(*dc);
    if (!f || !f->face) return FALSE;
    Painter p(*dc);
    if (!p.Ok()) return TRUE;
    const bool update = (dc->s.textAlign & TA_UPDATECP) != 0;
    // With TA_UPDATECP the current position is the reference point and the x and y passed in are
    // ignored.
    const POINT ref = update ? LpToDp(*dc, dc->s.pos.x, dc->s.pos.y) : LpToDp(*dc, x, y);
    Region rectRgn;
    if (rect) {
        const POINT a = LpToDp(*dc, rect->left, rect->top), b = LpToDp(*dc, rect->right, rect->bottom);
        rectRgn.SetRect(p.Sx(a.x), p.Sy(a.y), p.Sx(b.x), p.Sy(b.y));
    }
    if (rect && (options & ETO_OPAQUE)) {
        const DWORD bg = ColorToDevice(*dc, p.Surf(), dc->s.bkColor);
        // The fill is cut to the clip region beforehand, so its pixels need no test of their own.
        // It comes before the text, which would otherwise be covered.
        const Region fill = RegionCombine(rectRgn, p.Clip(), RgnOp::And);
        for (const Rect32& q : fill.rects)
            for (int yy = q.t; yy < q.b; ++yy)
                for (int xx = q.l; xx < q.r; ++xx) SurfPut(p.Surf(), xx, yy, bg);
    }
    const int n = int(std::min<UINT>(count, 32767));
    // The rectangle clips the text only with ETO_CLIPPED. The background behind the characters
    // depends on the DC's background mode, independently of ETO_OPAQUE.
    const int width = DrawRun(*dc, p, *f, ref.x, ref.y, text, n, dx,
                              rect && (options & ETO_CLIPPED) ? &rectRgn : nullptr, dc->s.bkMode == OPAQUE);
    if (update) dc->s.pos.x = int16_t(dc->s.pos.x + ToLogicalX(*dc, width));
    p.Mark();
    return TRUE;
}

BOOL TextOut(HDC hdc, int16_t x, int16_t y, LPCSTR text, int16_t count) noexcept
{
    // Refused before the conversion to unsigned, where -1 would become a huge count.
    if (count < 0) return FALSE;
    return ExtTextOut(hdc, x, y, 0, nullptr, text, UINT(count), nullptr);
}

DWORD GetTabbedTextExtent(HDC hdc, LPCSTR text, int16_t count, int16_t tabs, const int16_t* tabStops) noexcept
{
    const DcObj* dc = FindDc(hdc);
    if (!dc || !text || count < 0) return 0;
    FontFace* f = DcFace(*dc);
    if (!f || !f->face) return 0;
    // A single stop is a repeating interval. Otherwise the interval is eight average characters,
    // and with a list it serves after the last stop.
    const int step = tabs == 1 && tabStops ? std::max<int>(1, tabStops[0]) : f->tm.tmAveCharWidth * 8;
    int x = 0;
    for (int i = 0; i < count; ++i) {
        if (text[i] == '\t') {
            // Takes the first stop beyond the current position: with stops at 40 and 100, a tab at
            // 40 goes to 100. Past the list, an interval of 64 takes position 70 to 128.
            if (tabs > 1 && tabStops) {
                int k = 0;
                while (k < tabs && tabStops[k] <= x) ++k;
                x = k < tabs ? tabStops[k] : (x / step + 1) * step;
            } else {
                x = (x / step + 1) * step;
            }
            continue;
        }
        x += GlyphOf(*f, BYTE(text[i])).advX;
    }
    return MAKELONG(WORD(ToLogicalX(*dc, x)), WORD(ToLogicalY(*dc, f->tm.tmHeight)));
}

// ---------------------------------------------------------------------------
// DrawText

namespace {

struct TextLine {
    // The text as shown, without its prefixes. The index below counts in this text and not in the
    // original.
    std::string text;
    int prefixAt = -1;  // the character underlined for its '&'
};

// Removes the '&' prefixes: "&&" shows one '&', "&x" underlines x.
TextLine StripPrefix(const std::string& s, bool noPrefix)
{
    TextLine line;
    if (noPrefix) {
        line.text = s;
        return line;
    }
    // "&File" gives "File" with index 0, and "A&&B" gives "A&B" with no underline. An '&' at the
    // very end is kept as it is, and only the first prefix is remembered.
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '&' && i + 1 < s.size()) {
            if (s[i + 1] != '&' && line.prefixAt < 0) line.prefixAt = int(line.text.size());
            ++i;
        }
        line.text += s[i];
    }
    return line;
}

std::string ExpandTabs(const std::string& s, FontFace& f, bool expand)
{
    if (!expand) return s;
    std::string out;
    int col = 0;
    const int step = std::max(1, f.tm.tmAveCharWidth * 8);
    for (char c : s) {
        if (c != '\t') {
            out += c;
            col += GlyphOf(f, BYTE(c)).advX;
            continue;
        }
        const int next = (col / step + 1) * step;
        // A tab becomes whole spaces, so it can pass its stop: with a stop at 56 and spaces of 5,
        // column 20 ends at 60. Counting at least one pixel a space ends the loop even when the
        // space has no advance.
        while (col < next) {
            out += ' ';
            col += std::max(1, GlyphOf(f, ' ').advX);
        }
    }
    return out;
}

int Width(FontFace& f, const std::string& s) noexcept
{
    int w = 0;
    for (char c : s) w += GlyphOf(f, BYTE(c)).advX;
    return w;
}

// Splits text into lines at line ends and, with word breaks, where a word
// would pass the right edge.
std::vector<std::string> SplitLines(const std::string& s, FontFace& f, UINT format, int maxWidth)
{
    std::vector<std::string> paragraphs;
    if (format & DT_SINGLELINE) {
        paragraphs.push_back(s);
    } else {
        // A carriage return with its line feed counts as one line end, and either alone counts as
        // one too. Text that ends in a line end therefore gives a last empty line.
        std::string cur;
        for (size_t i = 0; i < s.size(); ++i) {
            if (s[i] == '\r' || s[i] == '\n') {
                paragraphs.push_back(cur);
                cur.clear();
                if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
                continue;
            }
            cur += s[i];
        }
        paragraphs.push_back(cur);
    }
    if (!(format & DT_WORDBREAK) || (format & DT_SINGLELINE)) return paragraphs;
    std::vector<std::string> lines;
    for (const std::string& para : paragraphs) {
        std::string line;
        size_t i = 0;
        // The loop below adds nothing for an empty paragraph, so its blank line is added here.
        if (para.empty()) lines.push_back("");
        while (i < para.size()) {
            size_t j = i;
            while (j < para.size() && para[j] != ' ') ++j;
            const std::string word = para.substr(i, j - i);
            const std::string tryLine = line.empty() ? word : line + " " + word;
            // The width is measured without prefixes, as the line will be drawn. A word too wide
            // for the rectangle is not split: it stays whole on a line of its own.
            if (!line.empty() && Width(f, StripPrefix(tryLine, format & DT_NOPREFIX).text) > maxWidth) {
                lines.push_back(line);
                line = word;
            } else {
                line = tryLine;
            }
            i = j;
            while (i < para.size() && para[i] == ' ') ++i;
            // Runs of spaces were skipped, so words are joined by a single one. The end of the
            // paragraph sends out the line still being built.
            if (i >= para.size()) lines.push_back(line);
        }
    }
    return lines;
}

}  // namespace

int16_t DrawText(HDC hdc, LPCSTR text, int16_t count, RECT* rect, UINT format) noexcept
{
    DcObj* dc = FindDc(hdc);
    if (!dc || !text || !rect) return 0;
    FontFace* f = DcFace(*dc);
    if (!f || !f->face) return 0;
    const size_t n = count < 0 ? std::strlen(text) : size_t(count);
    const std::string all(text, n);
    const int lineH = f->tm.tmHeight + ((format & DT_EXTERNALLEADING) ? f->tm.tmExternalLeading : 0);
    const int left = rect->left, right = rect->right, top = rect->top, bottom = rect->bottom;
    const std::vector<std::string> raw = SplitLines(all, *f, format, std::max(0, right - left));
    std::vector<TextLine> lines;
    int maxW = 0;
    for (const std::string& r : raw) {
        // Tabs are expanded before the prefixes go, so the underline index already counts the
        // inserted spaces.
        TextLine line = StripPrefix(ExpandTabs(r, *f, format & DT_EXPANDTABS), format & DT_NOPREFIX);
        maxW = std::max(maxW, Width(*f, line.text));
        lines.push_back(std::move(line));
    }
    const int totalH = lineH * int(lines.size());
    // Measures only: the right and bottom edges are moved to fit the text, left and top stay, and
    // nothing is drawn.
    if (format & DT_CALCRECT) {
        rect->right = int16_t(std::clamp(left + maxW, -32768, 32767));
        rect->bottom = int16_t(std::clamp(top + totalH, -32768, 32767));
        return int16_t(std::min(totalH, 32767));
    }
    int y = top;
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER)
            y = top + (bottom - top - lineH) / 2;
        else if (format & DT_BOTTOM)
            y = bottom - lineH;
    }
    const UINT oldAlign = dc->s.textAlign;
    // DrawRun obeys the DC's alignment, while the positions computed here are upper left corners.
    // The caller's alignment is put back at the end, whether or not anything could be drawn.
    dc->s.textAlign = TA_LEFT | TA_TOP;
    Painter p(*dc);
    if (p.Ok()) {
        Region clip;
        const POINT a = LpToDp(*dc, left, top), b = LpToDp(*dc, right, bottom);
        clip.SetRect(p.Sx(a.x), p.Sy(a.y), p.Sx(b.x), p.Sy(b.y));
        for (const TextLine& line : lines) {
            const int w = Width(*f, line.text);
            int x = left;
            if (format & DT_CENTER)
                x = left + (right - left - w) / 2;
            else if (format & DT_RIGHT)
                x = right - w;
            const POINT d = LpToDp(*dc, x, y);
            DrawRun(*dc, p, *f, d.x, d.y, line.text.data(), int(line.text.size()), nullptr,
                    (format & DT_NOCLIP) ? nullptr : &clip, dc->s.bkMode == OPAQUE);
            // StripPrefix sets the index only when a character follows the '&', and then adds that
            // character, so the index is inside the text.
            if (line.prefixAt >= 0) {
                // The prefixed character is underlined at the baseline.
                const int ux = Width(*f, line.text.substr(0, size_t(line.prefixAt)));
                const int uw = GlyphOf(*f, BYTE(line.text[size_t(line.prefixAt)])).advX;
                const DWORD fg = ColorToDevice(*dc, p.Surf(), dc->s.textColor);
                const int uy = p.Sy(d.y) + f->tm.tmAscent + 1;
                for (int k = 0; k < uw; ++k) {
                    const int px = p.Sx(d.x) + ux + k;
                    if (p.Visible(px, uy) && ((format & DT_NOCLIP) || clip.Contains(px, uy)))
                        SurfPut(p.Surf(), px, uy, fg);
                }
            }
            y += lineH;
        }
        p.Mark();
    }
    dc->s.textAlign = oldAlign;
    return int16_t(std::min(totalH, 32767));
}

// ---------------------------------------------------------------------------
// GrayString: the text is drawn into a monochrome bitmap, then every other
// pixel of it is painted on the DC with the brush.

BOOL GrayString(HDC hdc, HBRUSH brush, GRAYSTRINGPROC output, LPARAM data, int16_t count, int16_t x,
                int16_t y, int16_t cx, int16_t cy) noexcept
{
    DcObj* dc = FindDc(hdc);
    if (!dc || !DcCanDraw(*dc)) return FALSE;
    // With an output procedure the data is the procedure's own and is passed through unread.
    // Without one it is the address of the text.
    const char* text = output ? nullptr : LParamToPtr<const char>(data);
    if (!output && !text) return FALSE;
    int16_t n = count;
    // A count of zero means text up to its final zero, but an output procedure is given the zero
    // as it is.
    if (!output && n == 0) n = int16_t(std::min<size_t>(std::strlen(text), 32767));
    if (cx == 0 || cy == 0) {
        if (output && (cx == 0 || cy == 0)) {
            if (!text) {
                // Without the text the size must be given.
                if (cx == 0 || cy == 0) return FALSE;
            }
        }
        const DWORD ext = text ? GetTextExtent(hdc, text, n) : 0;
        if (cx == 0) cx = int16_t(LOWORD(ext));
        if (cy == 0) cy = int16_t(HIWORD(ext));
    }
    if (cx <= 0 || cy <= 0) return TRUE;
    const HDC mem = CreateCompatibleDC(hdc);
    const HBITMAP bm = CreateBitmap(cx, cy, 1, 1, nullptr);
    if (!mem || !bm) {
        DeleteDC(mem);
        DeleteObject(bm);
        return FALSE;
    }
    const HGDIOBJ oldBm = SelectObject(mem, bm);
    // The paper is white and the text black, so after drawing a zero bit means ink. Transparent
    // mode keeps the character cells from being painted.
    PatBlt(mem, 0, 0, cx, cy, WHITENESS);
    SelectObject(mem, dc->s.font);
    SetTextColor(mem, RGB(0, 0, 0));
    SetBkMode(mem, TRANSPARENT);
    BOOL ok = TRUE;
    if (output)
        ok = output(mem, data, n);
    else
        TextOut(mem, 0, 0, text, n);
    if (ok) {
        const BitmapObj* b = Find<BitmapObj>(bm, Kind::Bitmap);
        dc = FindDc(hdc);
        Painter p(*dc);
        const RealBrush rb = RealizeBrush(*dc, p.Surf(), brush ? brush : dc->s.brush);
        const POINT o = LpToDp(*dc, x, y);
        if (p.Ok() && b && !rb.null) {
            for (int j = 0; j < cy; ++j)
                for (int i = 0; i < cx; ++i) {
                    // Keeps ink where the sum of column and row is even: (0, 0) and (1, 1) are
                    // painted, (1, 0) is not. This checkerboard makes the text look grey.
                    if (SurfGet(b->surf, i, j) != 0 || ((i + j) & 1)) continue;
                    const int px = p.Sx(o.x) + i, py = p.Sy(o.y) + j;
                    if (p.Visible(px, py)) SurfPut(p.Surf(), px, py, rb.At(px, py));
                }
            p.Mark();
        }
    }
    // The old bitmap goes back first, so the temporary one is no longer selected when it is
    // deleted.
    SelectObject(mem, oldBm);
    DeleteDC(mem);
    DeleteObject(bm);
    return ok;
}

// ---------------------------------------------------------------------------
// EnumFonts: the raster faces once per size, the scalable faces once.

int16_t EnumFonts(HDC hdc, LPCSTR face, FONTENUMPROC proc, LPARAM data) noexcept
{
    if (!FindDc(hdc) || !proc) return 0;
    // Only these names are reported. Terminal and Fixedsys can be asked for by name through
    // MapFace but are not enumerated.
    static const char* ENUMERATED[] = {"System",          "Helv",          "Tms Rmn",
                                       "Courier",         "MS Sans Serif", "Arial",
                                       "Times New Roman", "Courier New",   "Symbol"};
    static const int RASTER_POINTS[] = {8, 10, 12, 14, 18, 24};
    const int dpi = Desktop().logPixels > 0 ? Desktop().logPixels : 96;
    // The return value is that of the last callback, and stays 1 if no name matched.
    int16_t result = 1;
    auto one = [&](const char* name, int16_t height, bool raster) -> bool {
        LOGFONT lf{};
        lf.lfHeight = height;
        lf.lfWeight = EqualNoCase(name, "System") ? FW_BOLD : FW_NORMAL;
        std::strncpy(lf.lfFaceName, name, LF_FACESIZE - 1);
        const FaceMap& map = MapFace(lf);
        lf.lfCharSet = map.symbol ? SYMBOL_CHARSET : ANSI_CHARSET;
        lf.lfPitchAndFamily = BYTE(map.familyBits | (map.fixed ? FIXED_PITCH : VARIABLE_PITCH));
        const std::shared_ptr<FontFace> f = MakeFace(lf, height);
        TEXTMETRIC tm = f->tm;
        // A raster face reports the cell height it really has. A scalable one keeps the negative
        // character height that was requested.
        if (raster) lf.lfHeight = tm.tmHeight;
        result = proc(&lf, &tm, raster ? RASTER_FONTTYPE : TRUETYPE_FONTTYPE, data);
        return result != 0;
    };
    for (const char* name : ENUMERATED) {
        if (face && !EqualNoCase(face, name)) continue;
        LOGFONT probe{};
        std::strncpy(probe.lfFaceName, name, LF_FACESIZE - 1);
        const bool raster = MapFace(probe).raster;
        if (!face || !raster) {
            // Adding 36 rounds points to the nearest pixel: at 96 dots per inch, 10 points give
            // -13 and 12 points give -16. A raster face is shown here at one size only, as no face
            // was named.
            if (!one(name, raster ? int16_t(-(10 * dpi + 36) / 72) : int16_t(-(12 * dpi + 36) / 72), raster))
                break;
            continue;
        }
        bool go = true;
        // A named raster face is reported at each size until the callback returns zero. The
        // remaining sizes are then passed over.
        for (int pt : RASTER_POINTS)
            if (go) go = one(name, int16_t(-(pt * dpi + 36) / 72), true);
        break;
    }
    return result;
}

DWORD GetDialogBaseUnits() noexcept
{
    // Fixed values, with the horizontal unit in the low word and the vertical one in the high
    // word. They do not follow the system font or the display's resolution.
    return MAKELONG(8, 16);
}
