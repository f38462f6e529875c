// The installer's three-dimensional controls: raised light-gray push
// buttons, check boxes, radio buttons, static texts and group boxes in five
// global window classes that answer the standard button messages.
#pragma once

#include "kernel/resource.h"
#include "kernel/strings.h"
#include "kernel/task.h"
#include "kernel/wintypes.h"
#include "user/user.h"

namespace nxins {

constexpr char F_PUSHBUTTON[] = "F_PUSHBUTTON";
constexpr char F_CHECKBOX[] = "F_CHECKBOX";
constexpr char F_RADIOBUTTON[] = "F_RADIOBUTTON";
constexpr char F_GROUPBOX[] = "F_GROUPBOX";
constexpr char F_STATIC[] = "F_STATIC";

// Window words of the button classes (28 bytes).
enum ButtonWord : int16_t {
    FBW_FONT = 0,          // set with WM_SETFONT; 0: the device context's font
    FBW_UNDERLINED = 2,    // the same font underlined, for the mnemonic character
    FBW_ENABLED = 4,
    FBW_SETTING_TEXT = 6,  // 32 bits: non-zero only while WM_SETTEXT runs
    FBW_CHECK = 10,
    FBW_PRESSED = 12,
    FBW_FOCUS = 14,        // 0 no, 1 yes, 2 not yet painted
    FBW_STYLE = 16,        // low four bits of the window style
    FBW_CAPTURED = 18,     // a click in progress holds the mouse
    FBW_CAPTION_LEFT = 20,
    FBW_CAPTION_RIGHT = 22,  // the caption's right edge + 4
    FBW_CAPTION_TOP = 24,
    FBW_CAPTION_BOTTOM = 26,
};
constexpr int16_t F_BUTTON_WINDOW_EXTRA = 28;
constexpr int16_t F_BUTTON_CLASS_EXTRA = 2;
constexpr int16_t F_STATIC_WINDOW_EXTRA = 10;
constexpr int16_t F_GROUPBOX_WINDOW_EXTRA = 6;

// Button styles the classes take (the low four bits of the window style).
enum FButtonStyle : WORD {
    FBS_PUSH = 0,
    FBS_DEFPUSH = 1,
    FBS_CHECKBOX = 2,
    FBS_AUTOCHECKBOX = 3,
    FBS_RADIO = 4,
    FBS_AUTORADIO = 9,
};

// A click, as a left-button press and release at 0, 0.
constexpr UINT FBM_CLICK = WM_USER + 99;

// Makes the drawing objects (the gray pen and the five 13 x 13 state
// bitmaps of the running program's resources) and registers the five
// classes. Counts its calls; only the first does the work. 1 when all is
// ready, else 0.
int16_t ControlsRegister() noexcept;
// With a count of 1 or 0, deletes the drawing objects and unregisters the
// classes; otherwise lowers the count. Returns 1.
int16_t ControlsUnregister() noexcept;

LRESULT F_BUTTONPROC(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
LRESULT F_STATICPROC(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
LRESULT F_GROUPBOXPROC(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept;

}  // namespace nxins
