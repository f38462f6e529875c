// Shared support for the painting, input and activation tests: a recording
// window class, message pumping and injected mouse and key events.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "desktop_fixture.h"
#include "kernel/hardware_input.h"

// Records every message its windows receive and lets a test inject input and read the record back.
// Pushed events wait until Pump dispatches them; LookProc then logs each message, offers it to
// LookReply and otherwise passes it to DefWindowProc, and Seen and EntriesOf filter the log. The
// log and the reply are shared by all these windows, so LookTest resets both before each test.
struct LookEntry {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// Everything the recording windows received, in order.
inline std::vector<LookEntry>& LookLog()
{
    static std::vector<LookEntry> log;
    return log;
}

// What a recording window answers before DefWindowProc; false falls through.
inline std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT*)>& LookReply()
{
    static std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT*)> reply;
    return reply;
}

inline LRESULT LookProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    LookLog().push_back({hwnd, message, wParam, lParam});
    LRESULT result = 0;
    // Tests for an empty function first, since calling one throws and this procedure is noexcept.
    // A reply that returns true without setting the result answers 0.
    if (LookReply() && LookReply()(hwnd, message, wParam, lParam, &result)) return result;
    return DefWindowProc(hwnd, message, wParam, lParam);
}

// The messages of one window from a set of interesting ones, in order.
inline std::vector<UINT> Seen(HWND hwnd, const std::vector<UINT>& interesting)
{
    // A null hwnd accepts messages of every window.
    std::vector<UINT> out;
    for (const LookEntry& e : LookLog())
        if ((!hwnd || e.hwnd == hwnd) && std::find(interesting.begin(), interesting.end(), e.message) != interesting.end())
            out.push_back(e.message);
    return out;
}

// Returns copies, which stay valid while later messages make the log grow.
inline std::vector<LookEntry> EntriesOf(UINT message)
{
    std::vector<LookEntry> out;
    for (const LookEntry& e : LookLog())
        if (e.message == message) out.push_back(e);
    return out;
}

class LookTest : public DesktopTest {
protected:
    static constexpr HINSTANCE INSTANCE{WORD(0x0400)};

    void SetUp() override
    {
        DesktopTest::SetUp();
        LookLog().clear();
        LookReply() = nullptr;
        Register("Look", 0, HBRUSH(WORD(COLOR_WINDOW + 1)));
        // With CS_DBLCLKS a quick second press arrives as WM_LBUTTONDBLCLK; the plain "Look" class
        // gets a second WM_LBUTTONDOWN.
        Register("LookDbl", CS_DBLCLKS, HBRUSH(WORD(COLOR_WINDOW + 1)));
    }
    void TearDown() override
    {
        // Goes first because messages sent during teardown could otherwise call a reply whose
        // captured test locals no longer exist.
        LookReply() = nullptr;
        DesktopTest::TearDown();
    }
    void Register(const char* name, UINT style, HBRUSH background)
    {
        WNDCLASS wc{};
        wc.style = style;
        wc.lpfnWndProc = LookProc;
        wc.hInstance = INSTANCE;
        wc.hbrBackground = background;
        wc.lpszClassName = name;
        ASSERT_NE(RegisterClass(&wc), 0);
    }
    HWND Make(const char* cls, DWORD style, int16_t x, int16_t y, int16_t cx, int16_t cy, HWND parent = HWND{},
              WORD id = 0, const char* title = "")
    {
        const HWND h = CreateWindow(cls, title, style, x, y, cx, cy, parent, HMENU(id), INSTANCE, nullptr);
        // A failure is recorded but does not stop the test, so the caller may receive a null
        // handle.
        EXPECT_TRUE(h);
        return h;
    }
    // Dispatches what the test task's queue holds (input, paint, posted).
    void Pump(int max = 500)
    {
        MSG msg;
        // The limit ends the loop even if a window never validates itself and WM_PAINT keeps
        // coming.
        for (int i = 0; i < max && PeekMessage(&msg, HWND{}, 0, 0, PM_REMOVE); ++i) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    }
    static void Mouse(HardwareKind kind, int16_t x, int16_t y, BYTE button, bool down, WORD buttons, uint64_t at = 0)
    {
        HardwareEvent e;
        e.kind = kind;
        e.x = x;
        e.y = y;
        e.button = button;
        e.down = down;
        // The buttons held after the event: Press passes MK_LBUTTON and Release passes 0.
        e.buttons = buttons;
        e.time = at;
        HardwareInputPush(e);
    }
    static void MoveTo(int16_t x, int16_t y, WORD buttons = 0, uint64_t at = 0)
    {
        Mouse(HardwareKind::MouseMove, x, y, 0, false, buttons, at);
    }
    static void Press(int16_t x, int16_t y, uint64_t at = 0)
    {
        Mouse(HardwareKind::MouseButton, x, y, HW_BUTTON_LEFT, true, MK_LBUTTON, at);
    }
    static void Release(int16_t x, int16_t y, uint64_t at = 0)
    {
        Mouse(HardwareKind::MouseButton, x, y, HW_BUTTON_LEFT, false, 0, at);
    }
    static void Click(int16_t x, int16_t y, uint64_t at = 0)
    {
        Press(x, y, at);
        Release(x, y, at);
    }
    static void Key(WORD vk, bool down, WORD scan = 0)
    {
        HardwareEvent e;
        e.kind = HardwareKind::Key;
        e.vk = vk;
        e.scan = scan;
        e.down = down;
        HardwareInputPush(e);
    }
};
