// The graphics device interface of the emulated desktop: device contexts,
// pens, brushes, fonts, bitmaps, DIBs, palettes, regions and drawing.
#pragma once

#include "kernel/wintypes.h"

// ---------------------------------------------------------------------------
// Records

struct BITMAP {
    int16_t bmType;  // 0
    int16_t bmWidth;
    int16_t bmHeight;
    int16_t bmWidthBytes;  // bytes per scan line of one plane, always even
    BYTE bmPlanes;
    BYTE bmBitsPixel;
    void* bmBits;  // CreateBitmapIndirect's initial bits; GetObject gives null
};
using LPBITMAP = BITMAP*;

struct RGBQUAD {
    BYTE rgbBlue, rgbGreen, rgbRed, rgbReserved;
};
static_assert(sizeof(RGBQUAD) == 4);

struct RGBTRIPLE {
    BYTE rgbtBlue, rgbtGreen, rgbtRed;
};
static_assert(sizeof(RGBTRIPLE) == 3);

struct BITMAPINFOHEADER {
    DWORD biSize;  // 40
    LONG biWidth;
    LONG biHeight;        // positive: bottom-up rows
    WORD biPlanes;        // 1
    WORD biBitCount;      // 1, 4, 8, 16 or 24
    DWORD biCompression;  // BI_RGB
    DWORD biSizeImage;    // 0 for BI_RGB means computed
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;  // 0 means 2^bits up to 8 bits
    DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct BITMAPCOREHEADER {
    DWORD bcSize;  // 12
    WORD bcWidth;
    WORD bcHeight;
    WORD bcPlanes;
    WORD bcBitCount;
};
static_assert(sizeof(BITMAPCOREHEADER) == 12);

struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};
using LPBITMAPINFO = BITMAPINFO*;
using LPBITMAPINFOHEADER = BITMAPINFOHEADER*;

#pragma pack(push, 2)
struct BITMAPFILEHEADER {
    WORD bfType;  // "BM"
    DWORD bfSize;
    WORD bfReserved1;
    WORD bfReserved2;
    DWORD bfOffBits;
};
#pragma pack(pop)
static_assert(sizeof(BITMAPFILEHEADER) == 14);

struct LOGPEN {
    UINT lopnStyle;
    POINT lopnWidth;  // x is the width
    COLORREF lopnColor;
};

struct LOGBRUSH {
    UINT lbStyle;
    COLORREF lbColor;
    int16_t lbHatch;  // hatch style, or the pattern bitmap's handle
};

constexpr int LF_FACESIZE = 32;

struct LOGFONT {
    int16_t lfHeight;  // < 0 character height, > 0 cell height, 0 default
    int16_t lfWidth;
    int16_t lfEscapement;  // tenths of a degree
    int16_t lfOrientation;
    int16_t lfWeight;  // 400 normal, 700 bold
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    char lfFaceName[LF_FACESIZE];
};
static_assert(sizeof(LOGFONT) == 50);
using LPLOGFONT = LOGFONT*;

struct TEXTMETRIC {
    int16_t tmHeight;
    int16_t tmAscent;
    int16_t tmDescent;
    int16_t tmInternalLeading;
    int16_t tmExternalLeading;
    int16_t tmAveCharWidth;
    int16_t tmMaxCharWidth;
    int16_t tmWeight;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmFirstChar;
    BYTE tmLastChar;
    BYTE tmDefaultChar;
    BYTE tmBreakChar;
    BYTE tmPitchAndFamily;  // TMPF_ bits, family in the high nibble
    BYTE tmCharSet;
    int16_t tmOverhang;
    int16_t tmDigitizedAspectX;
    int16_t tmDigitizedAspectY;
};
using LPTEXTMETRIC = TEXTMETRIC*;

struct PALETTEENTRY {
    BYTE peRed, peGreen, peBlue, peFlags;
};
static_assert(sizeof(PALETTEENTRY) == 4);
using LPPALETTEENTRY = PALETTEENTRY*;

struct LOGPALETTE {
    WORD palVersion;  // 0x300
    WORD palNumEntries;
    PALETTEENTRY palPalEntry[1];
};
using LPLOGPALETTE = LOGPALETTE*;

// ---------------------------------------------------------------------------
// Constants

// Stock objects.
enum : int16_t {
    WHITE_BRUSH = 0,
    LTGRAY_BRUSH = 1,
    GRAY_BRUSH = 2,
    DKGRAY_BRUSH = 3,
    BLACK_BRUSH = 4,
    NULL_BRUSH = 5,
    HOLLOW_BRUSH = 5,
    WHITE_PEN = 6,
    BLACK_PEN = 7,
    NULL_PEN = 8,
    OEM_FIXED_FONT = 10,
    ANSI_FIXED_FONT = 11,
    ANSI_VAR_FONT = 12,
    SYSTEM_FONT = 13,
    DEVICE_DEFAULT_FONT = 14,
    DEFAULT_PALETTE = 15,
    SYSTEM_FIXED_FONT = 16,
};

// GetObjectType-style kinds, as GetObject and IsGDIObject tell them apart.
enum : int16_t {
    OBJ_PEN = 1,
    OBJ_BRUSH = 2,
    OBJ_DC = 3,
    OBJ_METADC = 4,
    OBJ_PAL = 5,
    OBJ_FONT = 6,
    OBJ_BITMAP = 7,
    OBJ_REGION = 8,
    OBJ_METAFILE = 9,
    OBJ_MEMDC = 10,
};

// Pen styles.
enum : UINT {
    PS_SOLID = 0,
    PS_DASH = 1,
    PS_DOT = 2,
    PS_DASHDOT = 3,
    PS_DASHDOTDOT = 4,
    PS_NULL = 5,
    PS_INSIDEFRAME = 6,
};

// Brush styles and hatches.
enum : UINT {
    BS_SOLID = 0,
    BS_NULL = 1,
    BS_HOLLOW = 1,
    BS_HATCHED = 2,
    BS_PATTERN = 3,
    BS_INDEXED = 4,
    BS_DIBPATTERN = 5,
};
enum : int16_t {
    HS_HORIZONTAL = 0,
    HS_VERTICAL = 1,
    HS_FDIAGONAL = 2,
    HS_BDIAGONAL = 3,
    HS_CROSS = 4,
    HS_DIAGCROSS = 5,
};

// Binary raster operations (SetROP2).
enum : int16_t {
    R2_BLACK = 1,
    R2_NOTMERGEPEN = 2,
    R2_MASKNOTPEN = 3,
    R2_NOTCOPYPEN = 4,
    R2_MASKPENNOT = 5,
    R2_NOT = 6,
    R2_XORPEN = 7,
    R2_NOTMASKPEN = 8,
    R2_MASKPEN = 9,
    R2_NOTXORPEN = 10,
    R2_NOP = 11,
    R2_MERGENOTPEN = 12,
    R2_COPYPEN = 13,
    R2_MERGEPENNOT = 14,
    R2_MERGEPEN = 15,
    R2_WHITE = 16,
};

// Ternary raster operations: the truth table sits in bits 16-23.
constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr DWORD SRCPAINT = 0x00EE0086;
constexpr DWORD SRCAND = 0x008800C6;
constexpr DWORD SRCINVERT = 0x00660046;
constexpr DWORD SRCERASE = 0x00440328;
constexpr DWORD NOTSRCCOPY = 0x00330008;
constexpr DWORD NOTSRCERASE = 0x001100A6;
constexpr DWORD MERGECOPY = 0x00C000CA;
constexpr DWORD MERGEPAINT = 0x00BB0226;
constexpr DWORD PATCOPY = 0x00F00021;
constexpr DWORD PATPAINT = 0x00FB0A09;
constexpr DWORD PATINVERT = 0x005A0049;
constexpr DWORD DSTINVERT = 0x00550009;
constexpr DWORD BLACKNESS = 0x00000042;
constexpr DWORD WHITENESS = 0x00FF0062;

// Background modes, stretch modes, polygon fill modes.
enum : int16_t { TRANSPARENT = 1, OPAQUE = 2 };
enum : int16_t { BLACKONWHITE = 1, WHITEONBLACK = 2, COLORONCOLOR = 3 };
enum : int16_t { ALTERNATE = 1, WINDING = 2 };

// Text alignment.
enum : UINT {
    TA_NOUPDATECP = 0,
    TA_UPDATECP = 1,
    TA_LEFT = 0,
    TA_RIGHT = 2,
    TA_CENTER = 6,
    TA_TOP = 0,
    TA_BOTTOM = 8,
    TA_BASELINE = 24,
};

// ExtTextOut options.
enum : UINT { ETO_GRAYED = 1, ETO_OPAQUE = 2, ETO_CLIPPED = 4 };

// DrawText formats.
enum : UINT {
    DT_TOP = 0x0000,
    DT_LEFT = 0x0000,
    DT_CENTER = 0x0001,
    DT_RIGHT = 0x0002,
    DT_VCENTER = 0x0004,
    DT_BOTTOM = 0x0008,
    DT_WORDBREAK = 0x0010,
    DT_SINGLELINE = 0x0020,
    DT_EXPANDTABS = 0x0040,
    DT_TABSTOP = 0x0080,
    DT_NOCLIP = 0x0100,
    DT_EXTERNALLEADING = 0x0200,
    DT_CALCRECT = 0x0400,
    DT_NOPREFIX = 0x0800,
    DT_INTERNAL = 0x1000,
};

// Mapping modes.
enum : int16_t {
    MM_TEXT = 1,
    MM_LOMETRIC = 2,
    MM_HIMETRIC = 3,
    MM_LOENGLISH = 4,
    MM_HIENGLISH = 5,
    MM_TWIPS = 6,
    MM_ISOTROPIC = 7,
    MM_ANISOTROPIC = 8,
};

// Region results and combinations.
enum : int16_t { ERROR = 0, NULLREGION = 1, SIMPLEREGION = 2, COMPLEXREGION = 3 };
enum : int16_t { RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4, RGN_COPY = 5 };

// ExtFloodFill types.
enum : UINT { FLOODFILLBORDER = 0, FLOODFILLSURFACE = 1 };

// DIBs.
enum : DWORD { BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2 };
enum : UINT { DIB_RGB_COLORS = 0, DIB_PAL_COLORS = 1 };
constexpr DWORD CBM_INIT = 4;

// Palettes.
enum : BYTE { PC_RESERVED = 0x01, PC_EXPLICIT = 0x02, PC_NOCOLLAPSE = 0x04 };
constexpr COLORREF PALETTEINDEX(WORD i) noexcept
{
    return 0x01000000u | i;
}
constexpr COLORREF PALETTERGB(BYTE r, BYTE g, BYTE b) noexcept
{
    return 0x02000000u | RGB(r, g, b);
}
enum : UINT { SYSPAL_STATIC = 1, SYSPAL_NOSTATIC = 2 };

// Fonts.
enum : int16_t {
    FW_DONTCARE = 0,
    FW_THIN = 100,
    FW_LIGHT = 300,
    FW_NORMAL = 400,
    FW_MEDIUM = 500,
    FW_SEMIBOLD = 600,
    FW_BOLD = 700,
    FW_HEAVY = 900,
};
enum : BYTE {
    ANSI_CHARSET = 0,
    DEFAULT_CHARSET = 1,
    SYMBOL_CHARSET = 2,
    OEM_CHARSET = 255,
    OUT_DEFAULT_PRECIS = 0,
    OUT_STRING_PRECIS = 1,
    OUT_CHARACTER_PRECIS = 2,
    OUT_STROKE_PRECIS = 3,
    OUT_TT_PRECIS = 4,
    CLIP_DEFAULT_PRECIS = 0,
    CLIP_CHARACTER_PRECIS = 1,
    CLIP_STROKE_PRECIS = 2,
    DEFAULT_QUALITY = 0,
    DRAFT_QUALITY = 1,
    PROOF_QUALITY = 2,
    DEFAULT_PITCH = 0,
    FIXED_PITCH = 1,
    VARIABLE_PITCH = 2,
    FF_DONTCARE = 0x00,
    FF_ROMAN = 0x10,
    FF_SWISS = 0x20,
    FF_MODERN = 0x30,
    FF_SCRIPT = 0x40,
    FF_DECORATIVE = 0x50,
    // tmPitchAndFamily bits. TMPF_FIXED_PITCH set means a variable-pitch font.
    TMPF_FIXED_PITCH = 0x01,
    TMPF_VECTOR = 0x02,
    TMPF_TRUETYPE = 0x04,
    TMPF_DEVICE = 0x08,
};
enum : int16_t { RASTER_FONTTYPE = 1, DEVICE_FONTTYPE = 2, TRUETYPE_FONTTYPE = 4 };

// GetDeviceCaps indices.
enum : int16_t {
    DRIVERVERSION = 0,
    TECHNOLOGY = 2,
    HORZSIZE = 4,
    VERTSIZE = 6,
    HORZRES = 8,
    VERTRES = 10,
    BITSPIXEL = 12,
    PLANES = 14,
    NUMBRUSHES = 16,
    NUMPENS = 18,
    NUMMARKERS = 20,
    NUMFONTS = 22,
    NUMCOLORS = 24,
    PDEVICESIZE = 26,
    CURVECAPS = 28,
    LINECAPS = 30,
    POLYGONALCAPS = 32,
    TEXTCAPS = 34,
    CLIPCAPS = 36,
    RASTERCAPS = 38,
    ASPECTX = 40,
    ASPECTY = 42,
    ASPECTXY = 44,
    LOGPIXELSX = 88,
    LOGPIXELSY = 90,
    SIZEPALETTE = 104,
    NUMRESERVED = 106,
    COLORRES = 108,
};
// TECHNOLOGY values.
enum : int16_t { DT_PLOTTER = 0, DT_RASDISPLAY = 1, DT_RASPRINTER = 2, DT_RASCAMERA = 3, DT_CHARSTREAM = 4 };
// RASTERCAPS bits.
enum : WORD {
    RC_BITBLT = 0x0001,
    RC_BANDING = 0x0002,
    RC_SCALING = 0x0004,
    RC_BITMAP64 = 0x0008,
    RC_GDI20_OUTPUT = 0x0010,
    RC_DI_BITMAP = 0x0080,
    RC_PALETTE = 0x0100,
    RC_DIBTODEV = 0x0200,
    RC_BIGFONT = 0x0400,
    RC_STRETCHBLT = 0x0800,
    RC_FLOODFILL = 0x1000,
    RC_STRETCHDIB = 0x2000,
};
// CURVECAPS, LINECAPS, POLYGONALCAPS, TEXTCAPS and CLIPCAPS bits.
enum : WORD {
    CC_CIRCLES = 0x0001,
    CC_PIE = 0x0002,
    CC_CHORD = 0x0004,
    CC_ELLIPSES = 0x0008,
    CC_WIDE = 0x0010,
    CC_STYLED = 0x0020,
    CC_WIDESTYLED = 0x0040,
    CC_INTERIORS = 0x0080,
    CC_ROUNDRECT = 0x0100,
    LC_POLYLINE = 0x0002,
    LC_MARKER = 0x0004,
    LC_POLYMARKER = 0x0008,
    LC_WIDE = 0x0010,
    LC_STYLED = 0x0020,
    LC_WIDESTYLED = 0x0040,
    LC_INTERIORS = 0x0080,
    PC_POLYGON = 0x0001,
    PC_RECTANGLE = 0x0002,
    PC_WINDPOLYGON = 0x0004,
    PC_SCANLINE = 0x0008,
    PC_WIDE = 0x0010,
    PC_STYLED = 0x0020,
    PC_WIDESTYLED = 0x0040,
    PC_INTERIORS = 0x0080,
    TC_OP_CHARACTER = 0x0001,
    TC_OP_STROKE = 0x0002,
    TC_CP_STROKE = 0x0004,
    TC_CR_90 = 0x0008,
    TC_CR_ANY = 0x0010,
    TC_SF_X_YINDEP = 0x0020,
    TC_SA_DOUBLE = 0x0040,
    TC_SA_INTEGER = 0x0080,
    TC_SA_CONTIN = 0x0100,
    TC_EA_DOUBLE = 0x0200,
    TC_IA_ABLE = 0x0400,
    TC_UA_ABLE = 0x0800,
    TC_SO_ABLE = 0x1000,
    TC_RA_ABLE = 0x2000,
    TC_VA_ABLE = 0x4000,
    CP_NONE = 0x0000,
    CP_RECTANGLE = 0x0001,
    CP_REGION = 0x0002,
};

// The screen's capability words, as GetDeviceCaps reports them.
constexpr WORD SCREEN_CURVECAPS =
    CC_CIRCLES | CC_PIE | CC_CHORD | CC_ELLIPSES | CC_STYLED | CC_INTERIORS | CC_ROUNDRECT;
constexpr WORD SCREEN_LINECAPS = LC_POLYLINE | LC_STYLED | LC_INTERIORS;
constexpr WORD SCREEN_POLYGONALCAPS =
    PC_POLYGON | PC_RECTANGLE | PC_WINDPOLYGON | PC_SCANLINE | PC_STYLED | PC_INTERIORS;
constexpr WORD SCREEN_TEXTCAPS =
    TC_OP_CHARACTER | TC_CP_STROKE | TC_IA_ABLE | TC_UA_ABLE | TC_SO_ABLE | TC_RA_ABLE;
constexpr WORD SCREEN_CLIPCAPS = CP_RECTANGLE | CP_REGION;
constexpr WORD SCREEN_RASTERCAPS = RC_BITBLT | RC_BITMAP64 | RC_GDI20_OUTPUT | RC_DI_BITMAP | RC_DIBTODEV |
                                   RC_BIGFONT | RC_STRETCHBLT | RC_FLOODFILL | RC_STRETCHDIB;

// ---------------------------------------------------------------------------
// Functions

// Device contexts.
HDC GetDC(HWND hwnd) noexcept;        // null: the whole screen
HDC GetWindowDC(HWND hwnd) noexcept;  // the whole window, non-client area included
int16_t ReleaseDC(HWND hwnd, HDC hdc) noexcept;
HDC CreateDC(LPCSTR driver, LPCSTR device, LPCSTR output, const void* initData) noexcept;
HDC CreateIC(LPCSTR driver, LPCSTR device, LPCSTR output, const void* initData) noexcept;
HDC CreateCompatibleDC(HDC hdc) noexcept;  // holds a 1 x 1 monochrome bitmap
BOOL DeleteDC(HDC hdc) noexcept;
int16_t SaveDC(HDC hdc) noexcept;
BOOL RestoreDC(HDC hdc, int16_t savedDc) noexcept;  // -1: the last one saved
HWND WindowFromDC(HDC hdc) noexcept;
int16_t GetDeviceCaps(HDC hdc, int16_t index) noexcept;

// Attributes.
COLORREF SetBkColor(HDC hdc, COLORREF color) noexcept;
COLORREF GetBkColor(HDC hdc) noexcept;
int16_t SetBkMode(HDC hdc, int16_t mode) noexcept;
int16_t GetBkMode(HDC hdc) noexcept;
COLORREF SetTextColor(HDC hdc, COLORREF color) noexcept;
COLORREF GetTextColor(HDC hdc) noexcept;
UINT SetTextAlign(HDC hdc, UINT align) noexcept;
UINT GetTextAlign(HDC hdc) noexcept;
int16_t SetROP2(HDC hdc, int16_t mode) noexcept;
int16_t GetROP2(HDC hdc) noexcept;
int16_t SetStretchBltMode(HDC hdc, int16_t mode) noexcept;
int16_t GetStretchBltMode(HDC hdc) noexcept;
int16_t SetPolyFillMode(HDC hdc, int16_t mode) noexcept;
int16_t GetPolyFillMode(HDC hdc) noexcept;
DWORD SetBrushOrg(HDC hdc, int16_t x, int16_t y) noexcept;  // the old origin, x low, y high
DWORD GetBrushOrg(HDC hdc) noexcept;
COLORREF GetNearestColor(HDC hdc, COLORREF color) noexcept;
DWORD GetCurrentPosition(HDC hdc) noexcept;

// Mapping modes and coordinates.
int16_t SetMapMode(HDC hdc, int16_t mode) noexcept;
int16_t GetMapMode(HDC hdc) noexcept;
DWORD SetWindowOrg(HDC hdc, int16_t x, int16_t y) noexcept;
DWORD GetWindowOrg(HDC hdc) noexcept;
DWORD SetWindowExt(HDC hdc, int16_t x, int16_t y) noexcept;
DWORD GetWindowExt(HDC hdc) noexcept;
DWORD SetViewportOrg(HDC hdc, int16_t x, int16_t y) noexcept;
DWORD GetViewportOrg(HDC hdc) noexcept;
DWORD SetViewportExt(HDC hdc, int16_t x, int16_t y) noexcept;
DWORD GetViewportExt(HDC hdc) noexcept;
DWORD OffsetWindowOrg(HDC hdc, int16_t x, int16_t y) noexcept;
DWORD OffsetViewportOrg(HDC hdc, int16_t x, int16_t y) noexcept;
BOOL DPtoLP(HDC hdc, LPPOINT points, int16_t count) noexcept;
BOOL LPtoDP(HDC hdc, LPPOINT points, int16_t count) noexcept;
DWORD GetDCOrg(HDC hdc) noexcept;  // the DC's origin on the screen

// Objects.
HGDIOBJ GetStockObject(int16_t index) noexcept;
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ obj) noexcept;  // a region: the region kind, as a handle value
BOOL DeleteObject(HGDIOBJ obj) noexcept;
int16_t GetObject(HGDIOBJ obj, int16_t size, void* out) noexcept;
BOOL IsGDIObject(HGDIOBJ obj) noexcept;
BOOL UnrealizeObject(HGDIOBJ obj) noexcept;
// The OBJ_ kind of a live object, or 0; and handing an object to another
// owner (0: the system's, so that its maker's ending leaves it alone).
int16_t GdiGetObjectType(HGDIOBJ obj) noexcept;
BOOL GdiSetObjectOwner(HGDIOBJ obj, HTASK owner) noexcept;
HPEN CreatePen(int16_t style, int16_t width, COLORREF color) noexcept;
HPEN CreatePenIndirect(const LOGPEN* pen) noexcept;
HBRUSH CreateSolidBrush(COLORREF color) noexcept;
HBRUSH CreateHatchBrush(int16_t hatch, COLORREF color) noexcept;
HBRUSH CreatePatternBrush(HBITMAP bitmap) noexcept;
HBRUSH CreateBrushIndirect(const LOGBRUSH* brush) noexcept;

// Bitmaps and DIBs.
HBITMAP CreateBitmap(int16_t width, int16_t height, UINT planes, UINT bitsPixel, const void* bits) noexcept;
HBITMAP CreateBitmapIndirect(const BITMAP* bitmap) noexcept;
HBITMAP CreateCompatibleBitmap(HDC hdc, int16_t width, int16_t height) noexcept;
HBITMAP CreateDiscardableBitmap(HDC hdc, int16_t width, int16_t height) noexcept;
LONG GetBitmapBits(HBITMAP bitmap, LONG count, void* bits) noexcept;
LONG SetBitmapBits(HBITMAP bitmap, DWORD count, const void* bits) noexcept;
DWORD GetBitmapDimension(HBITMAP bitmap) noexcept;
HBITMAP CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                       const BITMAPINFO* info, UINT usage) noexcept;
int16_t GetDIBits(HDC hdc, HBITMAP bitmap, UINT startScan, UINT scanLines, void* bits, BITMAPINFO* info,
                  UINT usage) noexcept;
int16_t SetDIBits(HDC hdc, HBITMAP bitmap, UINT startScan, UINT scanLines, const void* bits,
                  const BITMAPINFO* info, UINT usage) noexcept;
int16_t SetDIBitsToDevice(HDC hdc, int16_t x, int16_t y, int16_t cx, int16_t cy, int16_t xSrc, int16_t ySrc,
                          UINT startScan, UINT scanLines, const void* bits, const BITMAPINFO* info,
                          UINT usage) noexcept;
int16_t StretchDIBits(HDC hdc, int16_t xDest, int16_t yDest, int16_t cxDest, int16_t cyDest, int16_t xSrc,
                      int16_t ySrc, int16_t cxSrc, int16_t cySrc, const void* bits, const BITMAPINFO* info,
                      UINT usage, DWORD rop) noexcept;

// Palettes.
HPALETTE CreatePalette(const LOGPALETTE* palette) noexcept;
UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries) noexcept;
UINT SetPaletteEntries(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY* entries) noexcept;
BOOL ResizePalette(HPALETTE palette, UINT entries) noexcept;
void AnimatePalette(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY* entries) noexcept;
UINT GetNearestPaletteIndex(HPALETTE palette, COLORREF color) noexcept;
HPALETTE SelectPalette(HDC hdc, HPALETTE palette, BOOL background) noexcept;
UINT RealizePalette(HDC hdc) noexcept;
UINT GetSystemPaletteEntries(HDC hdc, UINT start, UINT count, PALETTEENTRY* entries) noexcept;
UINT GetSystemPaletteUse(HDC hdc) noexcept;
UINT SetSystemPaletteUse(HDC hdc, UINT use) noexcept;
int16_t UpdateColors(HDC hdc) noexcept;

// Regions and clipping.
HRGN CreateRectRgn(int16_t left, int16_t top, int16_t right, int16_t bottom) noexcept;
HRGN CreateRectRgnIndirect(const RECT* rect) noexcept;
HRGN CreateEllipticRgn(int16_t left, int16_t top, int16_t right, int16_t bottom) noexcept;
HRGN CreateEllipticRgnIndirect(const RECT* rect) noexcept;
HRGN CreatePolygonRgn(const POINT* points, int16_t count, int16_t fillMode) noexcept;
HRGN CreateRoundRectRgn(int16_t left, int16_t top, int16_t right, int16_t bottom, int16_t w,
                        int16_t h) noexcept;
void SetRectRgn(HRGN rgn, int16_t left, int16_t top, int16_t right, int16_t bottom) noexcept;
int16_t CombineRgn(HRGN dest, HRGN src1, HRGN src2, int16_t mode) noexcept;
int16_t OffsetRgn(HRGN rgn, int16_t dx, int16_t dy) noexcept;
BOOL EqualRgn(HRGN a, HRGN b) noexcept;
int16_t GetRgnBox(HRGN rgn, RECT* box) noexcept;
BOOL PtInRegion(HRGN rgn, int16_t x, int16_t y) noexcept;
BOOL RectInRegion(HRGN rgn, const RECT* rect) noexcept;
BOOL FillRgn(HDC hdc, HRGN rgn, HBRUSH brush) noexcept;
BOOL PaintRgn(HDC hdc, HRGN rgn) noexcept;
BOOL InvertRgn(HDC hdc, HRGN rgn) noexcept;
BOOL FrameRgn(HDC hdc, HRGN rgn, HBRUSH brush, int16_t width, int16_t height) noexcept;
int16_t SelectClipRgn(HDC hdc, HRGN rgn) noexcept;
int16_t IntersectClipRect(HDC hdc, int16_t left, int16_t top, int16_t right, int16_t bottom) noexcept;
int16_t ExcludeClipRect(HDC hdc, int16_t left, int16_t top, int16_t right, int16_t bottom) noexcept;
int16_t OffsetClipRgn(HDC hdc, int16_t dx, int16_t dy) noexcept;
int16_t GetClipBox(HDC hdc, RECT* rect) noexcept;
BOOL PtVisible(HDC hdc, int16_t x, int16_t y) noexcept;
BOOL RectVisible(HDC hdc, const RECT* rect) noexcept;

// Lines and shapes.
DWORD MoveTo(HDC hdc, int16_t x, int16_t y) noexcept;  // the old position, x low, y high
BOOL LineTo(HDC hdc, int16_t x, int16_t y) noexcept;   // the last point is not drawn
BOOL Polyline(HDC hdc, const POINT* points, int16_t count) noexcept;
BOOL Polygon(HDC hdc, const POINT* points, int16_t count) noexcept;
BOOL Rectangle(HDC hdc, int16_t left, int16_t top, int16_t right, int16_t bottom) noexcept;
BOOL Ellipse(HDC hdc, int16_t left, int16_t top, int16_t right, int16_t bottom) noexcept;
BOOL RoundRect(HDC hdc, int16_t left, int16_t top, int16_t right, int16_t bottom, int16_t w,
               int16_t h) noexcept;
int16_t FillRect(HDC hdc, const RECT* rect, HBRUSH brush) noexcept;
int16_t FrameRect(HDC hdc, const RECT* rect, HBRUSH brush) noexcept;
void InvertRect(HDC hdc, const RECT* rect) noexcept;
void DrawFocusRect(HDC hdc, const RECT* rect) noexcept;
COLORREF SetPixel(HDC hdc, int16_t x, int16_t y, COLORREF color) noexcept;  // -1 outside the clip
COLORREF GetPixel(HDC hdc, int16_t x, int16_t y) noexcept;                  // -1 outside the clip
BOOL FloodFill(HDC hdc, int16_t x, int16_t y, COLORREF border) noexcept;
BOOL ExtFloodFill(HDC hdc, int16_t x, int16_t y, COLORREF color, UINT type) noexcept;

// Block transfers.
BOOL PatBlt(HDC hdc, int16_t x, int16_t y, int16_t w, int16_t h, DWORD rop) noexcept;
BOOL BitBlt(HDC dest, int16_t x, int16_t y, int16_t w, int16_t h, HDC src, int16_t xSrc, int16_t ySrc,
            DWORD rop) noexcept;
BOOL StretchBlt(HDC dest, int16_t x, int16_t y, int16_t w, int16_t h, HDC src, int16_t xSrc, int16_t ySrc,
                int16_t wSrc, int16_t hSrc, DWORD rop) noexcept;

// Fonts and text.
HFONT CreateFont(int16_t height, int16_t width, int16_t escapement, int16_t orientation, int16_t weight,
                 BYTE italic, BYTE underline, BYTE strikeOut, BYTE charSet, BYTE outPrecision,
                 BYTE clipPrecision, BYTE quality, BYTE pitchAndFamily, LPCSTR face) noexcept;
HFONT CreateFontIndirect(const LOGFONT* font) noexcept;
BOOL GetTextMetrics(HDC hdc, TEXTMETRIC* metrics) noexcept;
int16_t GetTextFace(HDC hdc, int16_t size, LPSTR face) noexcept;
DWORD GetTextExtent(HDC hdc, LPCSTR text, int16_t count) noexcept;  // width low, height high
BOOL GetCharWidth(HDC hdc, UINT first, UINT last, int16_t* widths) noexcept;
int16_t SetTextCharacterExtra(HDC hdc, int16_t extra) noexcept;
int16_t GetTextCharacterExtra(HDC hdc) noexcept;
BOOL TextOut(HDC hdc, int16_t x, int16_t y, LPCSTR text, int16_t count) noexcept;
BOOL ExtTextOut(HDC hdc, int16_t x, int16_t y, UINT options, const RECT* rect, LPCSTR text, UINT count,
                const int16_t* dx) noexcept;
int16_t DrawText(HDC hdc, LPCSTR text, int16_t count, RECT* rect, UINT format) noexcept;
using GRAYSTRINGPROC = BOOL (*)(HDC hdc, LPARAM data, int16_t count) noexcept;
BOOL GrayString(HDC hdc, HBRUSH brush, GRAYSTRINGPROC output, LPARAM data, int16_t count, int16_t x,
                int16_t y, int16_t cx, int16_t cy) noexcept;
DWORD GetTabbedTextExtent(HDC hdc, LPCSTR text, int16_t count, int16_t tabs,
                          const int16_t* tabStops) noexcept;
using FONTENUMPROC = int16_t (*)(const LOGFONT* font, const TEXTMETRIC* metrics, int16_t fontType,
                                 LPARAM data) noexcept;
int16_t EnumFonts(HDC hdc, LPCSTR face, FONTENUMPROC proc, LPARAM data) noexcept;
DWORD GetDialogBaseUnits() noexcept;  // (8, 16): the System font's average width and height

// Rectangle helpers.
void SetRect(RECT* rect, int16_t left, int16_t top, int16_t right, int16_t bottom) noexcept;
void SetRectEmpty(RECT* rect) noexcept;
void CopyRect(RECT* dest, const RECT* src) noexcept;
BOOL IsRectEmpty(const RECT* rect) noexcept;
BOOL PtInRect(const RECT* rect, POINT pt) noexcept;
BOOL IntersectRect(RECT* dest, const RECT* a, const RECT* b) noexcept;
BOOL UnionRect(RECT* dest, const RECT* a, const RECT* b) noexcept;
BOOL SubtractRect(RECT* dest, const RECT* a, const RECT* b) noexcept;
void OffsetRect(RECT* rect, int16_t dx, int16_t dy) noexcept;
void InflateRect(RECT* rect, int16_t dx, int16_t dy) noexcept;
BOOL EqualRect(const RECT* a, const RECT* b) noexcept;

// ---------------------------------------------------------------------------
// What the window manager gives and takes

// The window manager tells GDI where a window's DC lies: origin receives the
// screen position of the area's top-left corner (the client area, or the
// whole window when wholeWindow is set), and visible is set to the part of
// that area that shows, in screen coordinates, clipped by the parent chain
// and by the windows above. FALSE when hwnd is not a window. Without a
// registered report GDI works it out from the window manager's public calls
// (window and client rectangles, parents, z-order, visibility, styles).
using GdiWindowAreaProc = BOOL (*)(HWND hwnd, BOOL wholeWindow, POINT* origin, HRGN visible) noexcept;
void GdiSetWindowAreaProc(GdiWindowAreaProc proc) noexcept;

// Called after a realisation changed the system palette, with the window of
// the realising DC (null for a screen DC), so that the window manager can send
// WM_PALETTECHANGED to the top-level windows. Without one GDI sends it to
// each top-level window itself.
using GdiPaletteChangedProc = void (*)(HWND realiser) noexcept;
void GdiSetPaletteChangedProc(GdiPaletteChangedProc proc) noexcept;

// The system-set part of a DC's clipping (BeginPaint's update region): rgn
// is in the DC's device coordinates and is intersected with the window's
// visible area; null restores the whole visible area.
int16_t GdiSetDCVisRgn(HDC hdc, HRGN rgn) noexcept;
// The part of a DC's area that shows on the screen (its visible area, in
// device coordinates) into rgn; the region's kind, or ERROR.
int16_t GdiGetDCVisRgn(HDC hdc, HRGN rgn) noexcept;

// The rectangles of a region, in order (top to bottom, left to right).
// Returns how many there are; copies at most max of them.
int16_t GdiGetRgnRects(HRGN rgn, RECT* rects, int16_t max) noexcept;

// Printer DCs. The desktop's printer drivers register one table of
// procedures; CreateDC and CreateIC of a driver other than DISPLAY open the
// device through it, and a printer DC draws on the page the device lends,
// clipped to the device's current band.
struct GdiPrinterPage {
    BYTE* bits;           // null: the device keeps no page (it writes its own output)
    int16_t width, height, planes, bitsPixel, widthBytes;   // planes interleave per scan line
    RECT band;            // where drawing lands now, in device coordinates
};
struct GdiPrinterProcs {
    // A device id above 0, or 0 when no driver of that name exists.
    WORD (*open)(LPCSTR driver, LPCSTR device, LPCSTR port, BOOL information) noexcept;
    void (*close)(WORD device) noexcept;
    int16_t (*caps)(WORD device, int16_t index) noexcept;
    BOOL (*page)(WORD device, GdiPrinterPage* out) noexcept;
    // The font a new DC of the device starts with; 0 keeps the system font.
    HFONT (*defaultFont)(WORD device) noexcept;
    // Text the device writes itself (a PostScript "show"): TRUE when it took it.
    BOOL (*textOut)(WORD device, int16_t x, int16_t y, LPCSTR text, int16_t count) noexcept;
};
void GdiSetPrinterProcs(const GdiPrinterProcs* procs) noexcept;
// The printer device behind a DC or IC; 0 for every other DC.
WORD GdiPrinterOfDC(HDC hdc) noexcept;

// Every GDI handle is at least this value; smaller values passed as brushes
// are the window manager's system-colour numbers.
constexpr WORD GDI_FIRST_HANDLE = 0x0100;

// Live GDI objects, for leak checks and the object limit.
WORD GdiObjectCount() noexcept;
