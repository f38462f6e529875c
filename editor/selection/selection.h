// The selection model's public header. So far: image points to client
// points of a view, and whether an image point lies inside the selection.
#pragma once

#include <cstdint>

#include "kernel/wintypes.h"

namespace fotrel {

// Converts n image points of a view in place to client points of its
// canvas (last to first): zoomed, less the scroll-bar positions, capped at
// 32000 (there is no lower cap). Nothing changes when the view is missing.
int16_t ViewImageToClient(HWND view, POINT* points, int16_t n) noexcept;
// 1 when the image point (x low, y high) lies inside the selection of the
// view's document (its mask byte above 126), else 0.
int16_t SelHitTest(HWND view, DWORD imagePoint) noexcept;

}  // namespace fotrel
