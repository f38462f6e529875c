// What the status bar's sources share: its state, the fields' geometry and
// the drawing of one field, the text of mode 2, and the meter's strip.
#pragma once

#include "capture.h"

namespace filmgrab::statusbar {

inline StatusBarState& Bar() noexcept
{
    return Cap().status;
}

constexpr COLORREF FACE = RGB(192, 192, 192);
constexpr int16_t TEXT_X = 3, TEXT_Y = 5;  // a text's place within its field
constexpr int16_t BOX_TOP = 3;
constexpr WORD HINT_NONE = 0xFFFF;  // no hint shows

// The box of a field in the mode shown, from its start to the next one's.
RECT FieldBox(WORD field) noexcept;
// Draws one field of modes 2 and 3 (its box, text or picture) now.
void DrawField(HDC dc, WORD field) noexcept;
void RedrawField(WORD field) noexcept;
// Reads the free memory and redraws its field when the figure changed (mode 3).
void CheckMemory() noexcept;
// Shows a text in mode 2, or as the meter's text when meter is true.
void ShowText(LPCSTR textOrId, bool meter) noexcept;

// The meter: its two boxes and texts, and the covered part inverted.
void PaintMeter(HDC dc) noexcept;
void DrawPercent(HDC dc) noexcept;
RECT MeterStrip(int16_t from, int16_t to) noexcept;

// A DC of the bar with the status font, for the life of a scope.
class BarDC {
public:
    BarDC() noexcept;
    ~BarDC();
    BarDC(const BarDC&) = delete;
    BarDC& operator=(const BarDC&) = delete;
    HDC Get() const noexcept { return dc_; }

private:
    HWND bar_;
    HDC dc_;
    HGDIOBJ font_{};
};

}  // namespace filmgrab::statusbar
