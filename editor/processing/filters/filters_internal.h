// What the filters' files share: the floating selection's merge and the
// installation of a result in the active document.
#pragma once

#include <cstdint>

#include "kernel/wintypes.h"

namespace fotrel {

// Merges a floating selection that is not detached into the image and lifts
// the same rectangle again, without repainting.
void FilterCommitFloating(HWND view) noexcept;
// Installs a result buffer as the floating pixels or the image with a
// buffer undo: 1, or the failure (the buffer is then freed).
int16_t FilterInstallResult(int16_t buffer, WORD label) noexcept;

}  // namespace fotrel
