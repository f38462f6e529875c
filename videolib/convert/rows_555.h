// Whole rows of 24-bit pixels packed into 5-5-5 words.
#pragma once

#include <cstddef>

#include "windows.h"

namespace fgconv {

// count pixels blue, green, red from src into little-endian 5-5-5 words at dst.
void RowBgr24To555(BYTE* dst, const BYTE* src, size_t count) noexcept;

// Tests switch the wide form off, so that both forms are checked on one machine.
void RowsUsePlainOnly(bool plain) noexcept;

}  // namespace fgconv
