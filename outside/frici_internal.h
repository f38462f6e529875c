// What FRICI's JPEG reading shares with its tests: the result block it fills
// and the decoder that reads a file's bytes into an editor image.
#pragma once

#include <cstddef>
#include <string>

#include "windows.h"

namespace outside {

// The editor's 36-byte read result, as FRICI fills it.
struct ReadResultWords {
    WORD imageType, subtype, compression, bitsPerPixel, planes, width, rowAlignment, height, formatId;
    WORD xResolution, yResolution, fileSizeLow, fileSizeHigh, readable, fileName, palette, buffer, reserved;
};
static_assert(sizeof(ReadResultWords) == 36);

// Decodes the whole file's bytes into a new image that the editor's frame
// makes and serves through the host requests (4347-4349, 4353, 4362-4368):
// JPEG_READ_FILLED with out filled and the image handed over,
// JPEG_READ_CANCELLED when Esc was pressed, or JPEG_READ_DECLINED with the
// reason in text and no image left behind. The caller shows the reason.
LRESULT DecodeIntoEditor(HWND frame, const std::string& bytes, ReadResultWords& out, char* text,
                         size_t textSize) noexcept;

}  // namespace outside
