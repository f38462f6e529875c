// FRTWAIN.EXE, the editor's TWAIN acquisition plug-in: a program without a
// visible window that selects and opens TWAIN sources and hands every image
// they scan to the editor through the helper-program protocol.
#pragma once

#include "windows.h"

namespace frtwain {

// The class and title of its hidden window (string 5), which the editor's
// IMPORT entries name.
constexpr char FRTWAIN_CLASS[] = "TWAINFR";
constexpr char FRTWAIN_FILE[] = "FRTWAIN.EXE";

// The window's procedure (export 1).
LRESULT WNDPROCFRAME(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept;

// Registers FRTWAIN.EXE with the module registry (harmless when repeated).
void RegisterModule() noexcept;

}  // namespace frtwain
