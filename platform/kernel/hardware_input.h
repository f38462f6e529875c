// The desktop's one hardware input queue: raw mouse and key events from the display backend and the tests.
#pragma once

#include <cstddef>
#include <cstdint>

#include "wintypes.h"

enum class HardwareKind : BYTE {
    MouseMove,
    MouseButton,
    Key,
};

enum : BYTE {
    HW_BUTTON_LEFT = 1,
    HW_BUTTON_RIGHT = 2,
    HW_BUTTON_MIDDLE = 3,
};

struct HardwareEvent {
    HardwareKind kind = HardwareKind::MouseMove;
    int16_t x = 0, y = 0;       // screen position (mouse events)
    BYTE button = 0;            // HW_BUTTON_ for MouseButton
    WORD buttons = 0;           // MK_ state of the buttons and Shift and Ctrl after the event
    WORD vk = 0;                // virtual key (Key)
    WORD scan = 0;              // scan code (Key)
    bool down = false;          // button or key pressed (true) or released
    uint64_t time = 0;          // desktop clock ms at which the event arrives; 0 = now
};

// Thread-safe. An event with a time in the future waits until the clock
// reaches it (the virtual clock jumps there when nothing else can run).
void HardwareInputPush(const HardwareEvent& event) noexcept;
// The head of the queue when it is due.
bool HardwareInputPeek(HardwareEvent* event) noexcept;
bool HardwareInputPop(HardwareEvent* event) noexcept;
size_t HardwareInputCount() noexcept;
// Arrival time of the head, due or not; false when the queue is empty.
bool HardwareInputNextTime(uint64_t* time) noexcept;
void HardwareInputClear() noexcept;

// The cursor position: the last mouse event taken from the queue, or set.
POINT HardwareInputCursor() noexcept;
void HardwareInputSetCursor(POINT pt) noexcept;

// Key state as events left the queue: held down, and the toggle (Caps Lock).
bool HardwareInputKeyDown(WORD vk) noexcept;
bool HardwareInputKeyToggled(WORD vk) noexcept;

// The window manager routes the queue's head to a task's retrieval. has()
// tells whether the head is for the task and passes the filter; take() makes
// the message (removing the event when remove is true). Both run on the
// retrieving task's thread, with the baton, and must not call back into the
// scheduler.
struct HardwareInputRouter {
    bool (*has)(HTASK task, HWND filter, UINT msgMin, UINT msgMax) noexcept;
    bool (*take)(HTASK task, HWND filter, UINT msgMin, UINT msgMax, bool remove, MSG* out) noexcept;
};
void HardwareInputSetRouter(const HardwareInputRouter* router) noexcept;
const HardwareInputRouter* HardwareInputGetRouter() noexcept;
