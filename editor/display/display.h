// The editor's display and tools: public header. So far the fixed default
// palettes and the palette copy.
#pragma once

#include "gdi/gdi.h"
#include "kernel/wintypes.h"

namespace fotrel {

// ===========================================================================
// Display palettes

// The fixed default palettes (entry flags 0, no monitor gamma): two entries
// black and white; eight with index bit 0 red, bit 1 green, bit 2 blue; the
// sixteen Windows colours. 0 when the palette cannot be made.
HPALETTE PaletteBlackWhite() noexcept;
HPALETTE PaletteStd8() noexcept;
HPALETTE PaletteStd16() noexcept;
// A new palette with the same entries; 0 for a null or empty palette or
// when memory is short. The caller owns both.
HPALETTE PaletteCopy(HPALETTE palette) noexcept;

// The entries of the fixed palettes, index 0 first (R, G, B).
struct FixedRgb {
    BYTE red, green, blue;
};
extern const FixedRgb PALETTE_STD16_ENTRIES[16];

}  // namespace fotrel
