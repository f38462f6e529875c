// The AVI reader's interface: the headers, the index in frame slots, the
// palette changes and the statistics of a movie record.
#pragma once

#include "capture.h"

namespace filmgrab {

// Reads the file open in fileHandle into the record: 1, or a negative code
// (also left as the current error code).
int16_t AviReadHeaders(MovieRecord* movie) noexcept;
// Builds the index of a file without one from its 'movi' list: 1 or -1004.
int16_t AviRebuildIndex(MovieRecord* movie) noexcept;
// Reads the palette changes the index found: 1, -1 or -1007.
int16_t AviLoadPaletteChanges(MovieRecord* movie) noexcept;
// Sets the statistics from the index.
void AviComputeStats(MovieRecord* movie) noexcept;

}  // namespace filmgrab
