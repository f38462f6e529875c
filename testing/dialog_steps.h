// Test support for driving modal dialogs: keys and clicks through the hardware queue, steps run
// from a timer inside the dialog's modal loop, and files on the emulated disk.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "desktop_fixture.h"

namespace dialog_steps {

inline void PushKey(WORD vk, bool down)
{
    HardwareEvent e;
    e.kind = HardwareKind::Key;
    e.vk = vk;
    e.down = down;
    HardwareInputPush(e);
}

inline void Press(WORD vk, bool shift = false)
{
    if (shift) PushKey(VK_SHIFT, true);
    PushKey(vk, true);
    PushKey(vk, false);
    if (shift) PushKey(VK_SHIFT, false);
}

// Types text on the US layout: letters, digits, blanks and the characters of paths.
inline void Type(const std::string& text)
{
    for (char c : text) {
        if (c >= 'a' && c <= 'z') Press(WORD(c - 'a' + 'A'));
        else if (c >= 'A' && c <= 'Z') Press(WORD(c), true);
        else if (c >= '0' && c <= '9') Press(WORD(c));
        else if (c == ' ') Press(VK_SPACE);
        else if (c == '\\') Press(0xDC);
        else if (c == ':') Press(0xBA, true);
        else if (c == '.') Press(0xBE);
        else if (c == '*') Press('8', true);
        else if (c == '?') Press(0xBF, true);
        else ADD_FAILURE() << "no key for " << c;
    }
}

// A click of the left button at a point of the screen.
inline void ClickAt(int16_t x, int16_t y, bool twice = false)
{
    for (int i = 0; i < (twice ? 2 : 1); ++i)
        for (const bool down : {true, false}) {
            HardwareEvent e;
            e.kind = HardwareKind::MouseButton;
            e.button = HW_BUTTON_LEFT;
            e.x = x;
            e.y = y;
            e.down = down;
            e.buttons = down ? MK_LBUTTON : 0;
            HardwareInputPush(e);
        }
}

// A click at a point of a window's client area.
inline void ClickIn(HWND hwnd, int16_t x, int16_t y, bool twice = false)
{
    POINT p{x, y};
    ClientToScreen(hwnd, &p);
    ClickAt(p.x, p.y, twice);
}

// Steps run one by one from a timer of the task that runs the dialog, each
// once the dialog has handled what the step before it queued.
using Step = std::function<void()>;
inline std::vector<Step> steps;
inline size_t nextStep = 0;
inline UINT stepTimer = 0;
inline int idleTicks = 0;   // timer ticks since the last step ran

inline void CALLBACK StepTimer(HWND, UINT, UINT, DWORD) noexcept
{
    // A step that opens a box of its own runs to its end before the next one.
    static bool inStep = false;
    if (inStep) return;
    if (nextStep >= steps.size()) {
        // A dialog still up long after the last step would keep the test waiting for ever.
        if (++idleTicks < 50) return;
        idleTicks = 0;
        KillTimer(HWND{}, stepTimer);
        stepTimer = 0;
        if (const HWND active = GetActiveWindow()) {
            ADD_FAILURE() << "a window is still up after the last step";
            PostMessage(active, WM_COMMAND, IDCANCEL, 0);
        }
        return;
    }
    idleTicks = 0;
    inStep = true;
    const Step step = steps[nextStep++];
    step();
    inStep = false;
}

// Runs the steps from within the next modal loop of the calling task.
inline void RunSteps(std::vector<Step> list)
{
    if (stepTimer) KillTimer(HWND{}, stepTimer);
    steps = std::move(list);
    nextStep = 0;
    idleTicks = 0;
    stepTimer = SetTimer(HWND{}, 0, 20, StepTimer);
}

inline bool StepsDone() { return nextStep >= steps.size(); }

// The top-level dialog with this caption, or 0.
inline HWND DialogCaptioned(const char* caption) { return FindWindow("#32770", caption); }

inline std::string ItemText(HWND dialog, int16_t id)
{
    char text[256] = {};
    GetDlgItemText(dialog, id, text, sizeof text);
    return text;
}

inline std::vector<std::string> ListItems(HWND dialog, int16_t id)
{
    std::vector<std::string> items;
    const LRESULT n = SendDlgItemMessage(dialog, id, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
        char text[256] = {};
        SendDlgItemMessage(dialog, id, LB_GETTEXT, WPARAM(i), PtrToLParam(text));
        items.emplace_back(text);
    }
    return items;
}

// A file of the emulated disk, made through the DOS layer.
inline bool MakeFile(const char* dosPath, const std::string& bytes = "x")
{
    const HFILE f = _lcreat(dosPath, 0);
    if (f == HFILE_ERROR) return false;
    const UINT n = _lwrite(f, bytes.data(), UINT(bytes.size()));
    _lclose(f);
    return n == bytes.size();
}

}  // namespace dialog_steps
