// Colour arithmetic shared by the editor: the HSB, HLS and CMYK
// colour models with the separation tables, and the fixed palette builders.
#pragma once

#include <cstdint>

#include "kernel/wintypes.h"

namespace fotrel {

// ===========================================================================
// Colour models

// Hue 0..359, saturation and brightness 0..255. A hue of HUE_GRAY stands for
// a gray in the conversions back to RGB.
struct HsbColor {
    WORD hue, saturation, brightness;
};
struct HlsColor {
    WORD hue, lightness, saturation;
};
// Inks 0..255; the ink limit can push cyan, magenta or yellow below 0.
struct CmykColor {
    int16_t cyan, magenta, yellow, black;
};
static_assert(sizeof(HsbColor) == 6 && sizeof(HlsColor) == 6 && sizeof(CmykColor) == 8);

constexpr WORD HUE_GRAY = 0x7FFF;

// Black generation (black amount for the smallest of C, M, Y), under-colour
// removal (amount taken from C, M and Y for a black amount) and the total
// ink limit on a 0..1020 scale. Zero-filled until the first build.
struct SeparationTables {
    BYTE blackGeneration[256];
    BYTE underColorRemoval[256];
    WORD inkLimit;
};

// The printer's calibration values the tables are built from (the printer
// probe stores them): percentages, defaults 30, 10 and 350.
struct SeparationSettings {
    int16_t blackGeneration = 30;      // 0..100, 0 switches black generation off
    int16_t underColorRemoval = 10;    // 0..100
    int16_t totalInkLimit = 350;       // 200..400
};

void ColorRgbToHsb(BYTE red, BYTE green, BYTE blue, HsbColor* out) noexcept;
void ColorHsbToRgb(const HsbColor& color, BYTE* red, BYTE* green, BYTE* blue) noexcept;
void ColorRgbToHls(BYTE red, BYTE green, BYTE blue, HlsColor* out) noexcept;
void ColorRgbToCmyk(BYTE red, BYTE green, BYTE blue, CmykColor* out) noexcept;
void SepBuildTables() noexcept;

// The program's tables and the settings SepBuildTables reads.
SeparationTables& SepTables() noexcept;
SeparationSettings& SepSettings() noexcept;

// ===========================================================================
// Fixed palettes

// A fixed palette of n entries: 2 black and white, 8 the eight prime colours
// (index bit 0 red, bit 1 green, bit 2 blue), any other n below 256 the
// standard sixteen colours in Windows order. Null when it cannot be made;
// the 256-colour kinds are not made yet.
HPALETTE PalCreateFixed(int16_t kind, WORD n) noexcept;
// The standard sixteen colours in the order of the video BIOS.
HPALETTE PalCreateBios16() noexcept;

}  // namespace fotrel
