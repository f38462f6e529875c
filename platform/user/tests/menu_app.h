// A small program for the menu, accelerator and message box tests: a window with a menu bar and
// accelerators from its own resources, which records the menu messages it receives.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "desktop_fixture.h"
#include "kernel/module.h"
#include "kernel/resource.h"

namespace menuapp {

enum : WORD {
    ID_OPEN = 101,
    ID_SAVE = 102,    // greyed in the template
    ID_EXIT = 103,
    ID_COPY = 201,
    ID_NOMENU = 301,  // an accelerator with no menu item
};
enum : UINT {
    APP_TRACK = WM_USER + 10,     // runs TrackPopupMenu with the Edit popup at (lParam)
    APP_BOX = WM_USER + 11,       // shows a message box; its answer goes to boxResult
};

inline std::vector<BYTE>& Bytes(std::vector<BYTE>& v, WORD w)
{
    v.push_back(BYTE(w));
    v.push_back(BYTE(w >> 8));
    return v;
}
inline void Text(std::vector<BYTE>& v, const char* s)
{
    for (; *s; ++s) v.push_back(BYTE(*s));
    v.push_back(0);
}
inline void Item(std::vector<BYTE>& v, WORD flags, WORD id, const char* s)
{
    Bytes(v, flags);
    Bytes(v, id);
    Text(v, s);
}
inline void Popup(std::vector<BYTE>& v, WORD flags, const char* s)
{
    Bytes(v, WORD(flags | MENUTPL_POPUP));
    Text(v, s);
}

// File: Open, Save (greyed), a separator, Exit; Edit: Copy.
inline std::vector<BYTE> MenuTemplate()
{
    std::vector<BYTE> v;
    Bytes(v, 0);   // version
    Bytes(v, 0);   // header size
    Popup(v, 0, "&File");
    Item(v, 0, ID_OPEN, "&Open\tCtrl+O");
    Item(v, MENUTPL_GRAYED, ID_SAVE, "&Save\tF7");
    Item(v, 0, 0, "");
    Item(v, MENUTPL_END, ID_EXIT, "E&xit");
    Popup(v, MENUTPL_END, "&Edit");
    Item(v, MENUTPL_END, ID_COPY, "&Copy\tF8");
    return v;
}

// F7 Save, F8 Copy, F9 a command of no item.
inline std::vector<BYTE> AccelTemplate()
{
    std::vector<BYTE> v;
    auto entry = [&](BYTE flags, WORD key, WORD cmd) {
        v.push_back(flags);
        Bytes(v, key);
        Bytes(v, cmd);
    };
    entry(ACCELTPL_VIRTKEY, VK_F7, ID_SAVE);
    entry(ACCELTPL_VIRTKEY, VK_F8, ID_COPY);
    entry(ACCELTPL_VIRTKEY | ACCELTPL_END, VK_F9, ID_NOMENU);
    return v;
}

struct Resources {
    std::vector<BYTE> data;
    ResourceEntry entries[2];
    ResourceSet set;
};

inline const ResourceSet* AppResources()
{
    static Resources r = [] {
        Resources x{};
        const std::vector<BYTE> menu = MenuTemplate(), accel = AccelTemplate();
        x.data = menu;
        x.data.insert(x.data.end(), accel.begin(), accel.end());
        x.entries[0] = ResourceEntry{RT_MENU_ID, nullptr, 1, nullptr, 0, 0, DWORD(menu.size())};
        x.entries[1] = ResourceEntry{RT_ACCELERATOR_ID, nullptr, 1, nullptr, 0, DWORD(menu.size()), DWORD(accel.size())};
        return x;
    }();
    r.set = ResourceSet{"MENUAPP", r.entries, 2, r.data.data(), DWORD(r.data.size())};
    return &r.set;
}

struct Seen {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// What the program saw and what the tests ask of it. Only one task runs at
// a time, so the mutex only orders the memory between the threads.
struct AppState {
    std::mutex mutex;
    std::vector<Seen> seen;
    HWND window{};
    HACCEL accel{};
    LRESULT menuChar = 0;            // WM_MENUCHAR's answer
    bool greyCopyOnInit = false;     // greys Copy in WM_INITMENUPOPUP
    int16_t boxResult = -99;
    UINT boxStyle = MB_YESNOCANCEL | MB_ICONQUESTION;
    bool boxOnOpen = false;          // File Open shows the message box
    bool boxOwnerless = false;       // the box has no owner
};

inline AppState& App()
{
    static AppState s;
    return s;
}

inline bool IsMenuMessage(UINT m)
{
    return m == WM_INITMENU || m == WM_INITMENUPOPUP || m == WM_MENUSELECT || m == WM_MENUCHAR ||
           m == WM_COMMAND || m == WM_SYSCOMMAND || m == WM_ENTERIDLE;
}

inline LRESULT AppProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    AppState& s = App();
    if (IsMenuMessage(message)) {
        std::lock_guard lock(s.mutex);
        s.seen.push_back(Seen{message, wParam, lParam});
    }
    switch (message) {
    case WM_INITMENUPOPUP:
        if (s.greyCopyOnInit) EnableMenuItem(GetMenu(hwnd), ID_COPY, MF_BYCOMMAND | MF_GRAYED);
        return 0;
    case WM_MENUCHAR: return s.menuChar;
    case APP_TRACK:
        TrackPopupMenu(GetSubMenu(GetMenu(hwnd), 1), TPM_LEFTBUTTON, int16_t(LOWORD(lParam)),
                       int16_t(HIWORD(lParam)), 0, hwnd, nullptr);
        return 0;
    case APP_BOX:
        s.boxResult = MessageBox(s.boxOwnerless ? HWND{} : hwnd, "Save changes to UNTITLED?", "MenuApp", s.boxStyle);
        return 0;
    case WM_COMMAND:
        if (wParam == ID_EXIT) DestroyWindow(hwnd);
        if (wParam == ID_OPEN && s.boxOnOpen)
            s.boxResult = MessageBox(hwnd, "Save changes to UNTITLED?", "MenuApp", s.boxStyle);
        return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: break;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

inline int AppMain(HINSTANCE instance, HINSTANCE, LPSTR, int) noexcept
{
    WNDCLASS wc{};
    wc.lpfnWndProc = AppProc;
    wc.hInstance = instance;
    wc.hbrBackground = HBRUSH(WORD(COLOR_WINDOW + 1));
    wc.lpszClassName = "MenuApp";
    RegisterClass(&wc);
    const HMENU menu = LoadMenu(instance, MAKEINTRESOURCE(1));
    const HWND hwnd = CreateWindow("MenuApp", "Menu Test", WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_VSCROLL, 40, 30,
                                   320, 200, HWND{}, menu, instance, nullptr);
    App().window = hwnd;
    App().accel = LoadAccelerators(instance, MAKEINTRESOURCE(1));
    if (!hwnd) return 1;
    MSG msg{};
    while (GetMessage(&msg, HWND{}, 0, 0)) {
        if (TranslateAccelerator(hwnd, App().accel, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    return 0;
}

inline const ModuleDesc MODULE{"MENUAPP.EXE", "MENUAPP", MODULE_PROGRAM, AppMain, nullptr, nullptr, {},
                               AppResources(), 0};

// A desktop with the program running and its records cleared.
class MenuAppTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        AppState& s = App();
        s.seen.clear();
        s.window = HWND{};
        s.menuChar = 0;
        s.greyCopyOnInit = false;
        s.boxResult = -99;
        s.boxStyle = MB_YESNOCANCEL | MB_ICONQUESTION;
        s.boxOnOpen = false;
        s.boxOwnerless = false;
        ModuleRegisterBuiltin(MODULE);
        ASSERT_GE(WORD(TaskStart(&MODULE, "", 1)), 32);
        ASSERT_TRUE(RunUntilIdle());
        ASSERT_TRUE(IsWindow(s.window));
        s.seen.clear();
    }
    HWND Window() const { return App().window; }
    HMENU Menu() const { return GetMenu(App().window); }
    HMENU File() const { return GetSubMenu(Menu(), 0); }
    HMENU Edit() const { return GetSubMenu(Menu(), 1); }

    // Posts a key as the program's queue would receive it.
    void Key(WORD vk, bool alt = false)
    {
        const UINT down = alt ? WM_SYSKEYDOWN : WM_KEYDOWN, up = alt ? WM_SYSKEYUP : WM_KEYUP;
        const LPARAM altBit = alt ? 0x20000000 : 0;
        PostMessage(Window(), down, vk, 1 | altBit);
        PostMessage(Window(), up, vk, LPARAM(0xC0000001) | altBit);
    }
    // Alt pressed and released alone.
    void AltTap()
    {
        PostMessage(Window(), WM_SYSKEYDOWN, VK_MENU, 0x20000001);
        PostMessage(Window(), WM_SYSKEYUP, VK_MENU, LPARAM(0xC0000001));
    }
    void Char(char c, bool alt = false)
    {
        PostMessage(Window(), alt ? WM_SYSCHAR : WM_CHAR, BYTE(c), alt ? 0x20000001 : 1);
    }
    // The menu messages since the last call, without WM_ENTERIDLE.
    std::vector<Seen> Take(bool withIdle = false)
    {
        std::lock_guard lock(App().mutex);
        std::vector<Seen> out;
        for (const Seen& s : App().seen)
            if (withIdle || s.message != WM_ENTERIDLE) out.push_back(s);
        App().seen.clear();
        return out;
    }
};

// A readable form of a message, for comparisons that fail.
inline std::string Describe(const Seen& s)
{
    const char* name = s.message == WM_INITMENU         ? "INITMENU"
                       : s.message == WM_INITMENUPOPUP  ? "INITMENUPOPUP"
                       : s.message == WM_MENUSELECT     ? "MENUSELECT"
                       : s.message == WM_MENUCHAR       ? "MENUCHAR"
                       : s.message == WM_COMMAND        ? "COMMAND"
                       : s.message == WM_SYSCOMMAND     ? "SYSCOMMAND"
                       : s.message == WM_ENTERIDLE      ? "ENTERIDLE"
                                                        : "?";
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s %04X %08llX", name, unsigned(s.wParam),
                  static_cast<unsigned long long>(DWORD(s.lParam)));
    return buf;
}

inline std::vector<std::string> Describe(const std::vector<Seen>& v)
{
    std::vector<std::string> out;
    for (const Seen& s : v) out.push_back(Describe(s));
    return out;
}

}  // namespace menuapp
