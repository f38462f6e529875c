// FGCONV.DLL: frame resampling, cropping and depth conversion, colour
// reduction to 8 bits, transition effects with a key colour, and PCM sound
// conversion, for FILMGRAB and the maker's video editor.
#pragma once

#include "mm/mm.h"
#include "windows.h"

namespace fgconv {

// Ordinals of the library's exports.
enum : WORD {
    ORD_LIBMAIN = 1,
    ORD_WEP = 2,
    ORD_FGRESAMPLE = 3,
    ORD_FGCROP = 4,
    ORD_FGCONVERT = 5,
    ORD_FGEFFECT = 6,
    ORD_FGGETEFFECTINFO = 7,
    ORD_FGSETKEYCOLOR = 8,
    ORD_FGAUDIOCONVERT = 9,
    ORD_FGSETQUALITY = 10,
};

// Bytes-per-pixel codes of FGRESAMPLE and FGCROP.
enum : int16_t { CONV_BPP_8 = 1, CONV_BPP_16 = 2, CONV_BPP_24 = 3 };

// FGCONVERT and FGEFFECT results.
enum : int16_t {
    CONV_DONE = 1,
    CONV_UNSUPPORTED = 0,
    CONV_NO_MEMORY = -1,
};

// The effects, by id; FGGETEFFECTINFO with id 0 gives their count.
enum : WORD {
    EFFECT_NONE = 0,
    EFFECT_BARNDOOR_OPEN = 1,
    EFFECT_BARNDOOR_CLOSE = 2,
    EFFECT_BARS_HORIZONTAL = 3,
    EFFECT_BARS_VERTICAL = 4,
    EFFECT_BLIND_HORIZONTAL = 5,
    EFFECT_BLIND_VERTICAL = 6,
    EFFECT_BOX_IN = 7,
    EFFECT_BOX_OUT = 8,
    EFFECT_CROSS_FADE = 9,
    EFFECT_DISSOLVE = 10,
    EFFECT_PEEL_LEFT = 11,
    EFFECT_PEEL_RIGHT = 12,
    EFFECT_PEEL_UP = 13,
    EFFECT_PEEL_DOWN = 14,
    EFFECT_PUSH_LEFT = 15,
    EFFECT_PUSH_RIGHT = 16,
    EFFECT_PUSH_UP = 17,
    EFFECT_PUSH_DOWN = 18,
    EFFECT_RANDOM_BLOCKS = 19,
    EFFECT_SLIDE_LEFT = 20,
    EFFECT_SLIDE_RIGHT = 21,
    EFFECT_SLIDE_UP = 22,
    EFFECT_SLIDE_DOWN = 23,
    EFFECT_TRANSCOLOR_SOURCE = 24,
    EFFECT_TRANSCOLOR_DESTINATION = 25,
    EFFECT_COUNT = 25,
};

// Kinds FGGETEFFECTINFO reports.
enum : WORD {
    EFFECT_KIND_PLAIN = 1,
    EFFECT_KIND_FADE = 2,             // effect 9
    EFFECT_KIND_KEY_SOURCE = 3,       // effect 24
    EFFECT_KIND_KEY_DESTINATION = 4,  // effect 25
};

constexpr size_t EFFECT_NAME_BYTES = 50;  // the name field, terminator included

// What FGGETEFFECTINFO fills: the caller sets the id, the library the rest.
struct ConvEffectInfo {
    WORD effectId;  // 0 asks for the count, 1-25 an effect
    WORD idEchoed;
    char name[EFFECT_NAME_BYTES];  // NUL-terminated, at most 49 characters
    WORD kind;                     // EFFECT_KIND_*
};
static_assert(sizeof(ConvEffectInfo) == 56);

// ---- The exports --------------------------------------------------------------
// Callable directly or through GetProcAddress on FGCONV.DLL. They act on the
// library's one data record (quality flag, key colour, default sound format),
// so the library must be loaded for them to do anything: unloaded, they
// return 0. A frame is a BITMAPINFOHEADER (for 8 bits followed by its colour
// table) and separate bits, rows bottom-up and padded to 4 bytes; 16-bit
// pixels are 5-5-5 words. The caller owns every header and buffer.

int LIBMAIN(HINSTANCE instance, WORD dataSegment, WORD heapSize, LPSTR commandLine) noexcept;
int WEP(int16_t exitCode) noexcept;
// Nearest-neighbour resampling; code CONV_BPP_*. 1, or 0 for another code or
// a size below 1 (nothing written).
int16_t FGRESAMPLE(int16_t code, const BYTE* srcBits, int16_t srcWidth, int16_t srcHeight, BYTE* dstBits,
                   int16_t dstWidth, int16_t dstHeight) noexcept;
// Copies the rectangle (x, y from the top, width, height) of the source.
// 1, or 0 for another code or a rectangle not inside the source.
int16_t FGCROP(int16_t code, const BYTE* srcBits, int16_t srcWidth, int16_t srcHeight, BYTE* dstBits,
               int16_t x, int16_t y, int16_t width, int16_t height) noexcept;
// Converts between 24, 16 and 8 bits on the headers' bit counts. CONV_DONE,
// CONV_UNSUPPORTED for another pair (nothing written), CONV_NO_MEMORY.
int16_t FGCONVERT(const BYTE* srcBits, const BITMAPINFOHEADER* srcHeader, BYTE* dstBits,
                  BITMAPINFOHEADER* dstHeader) noexcept;
// Renders step s (1 to T) of effect id between A and B at the destination's
// size and depth. An 8-bit header has room for 256 colour entries after it.
int16_t FGEFFECT(WORD effectId, BITMAPINFOHEADER* dstHeader, BYTE* dstBits, const BITMAPINFOHEADER* aHeader,
                 const BYTE* aBits, const BITMAPINFOHEADER* bHeader, const BYTE* bBits, DWORD steps,
                 DWORD step) noexcept;
// Id 0: the count (25). Else 1 with the name and kind filled, 0 for no such effect.
int16_t FGGETEFFECTINFO(ConvEffectInfo* info) noexcept;
// Byte 0 the key's blue, byte 1 its green, byte 2 its red.
void FGSETKEYCOLOR(DWORD colour) noexcept;
// Converts PCM sound; with either data pointer null only sizes the result.
// The destination's byte count, 0 for formats it does not take.
DWORD FGAUDIOCONVERT(const PCMWAVEFORMAT* srcFormat, const BYTE* srcData, DWORD srcBytes,
                     const PCMWAVEFORMAT* dstFormat, BYTE* dstData) noexcept;
// Non-zero: reductions to 8 bits use the octree palettes; 0 the colour cube.
int16_t FGSETQUALITY(int16_t flag) noexcept;

// Signatures of the exports for GetProcAddress callers.
using FgResampleProc = int16_t (*)(int16_t, const BYTE*, int16_t, int16_t, BYTE*, int16_t, int16_t) noexcept;
using FgCropProc = int16_t (*)(int16_t, const BYTE*, int16_t, int16_t, BYTE*, int16_t, int16_t, int16_t,
                               int16_t) noexcept;
using FgConvertProc = int16_t (*)(const BYTE*, const BITMAPINFOHEADER*, BYTE*, BITMAPINFOHEADER*) noexcept;
using FgEffectProc = int16_t (*)(WORD, BITMAPINFOHEADER*, BYTE*, const BITMAPINFOHEADER*, const BYTE*,
                                 const BITMAPINFOHEADER*, const BYTE*, DWORD, DWORD) noexcept;
using FgGetEffectInfoProc = int16_t (*)(ConvEffectInfo*) noexcept;
using FgSetKeyColorProc = void (*)(DWORD) noexcept;
using FgAudioConvertProc = DWORD (*)(const PCMWAVEFORMAT*, const BYTE*, DWORD, const PCMWAVEFORMAT*,
                                     BYTE*) noexcept;
using FgSetQualityProc = int16_t (*)(int16_t) noexcept;

// Registers FGCONV.DLL with the module registry (harmless when repeated).
void RegisterModule() noexcept;

}  // namespace fgconv
