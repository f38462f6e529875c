// FRHELP.DLL: the F1 keyboard hook and the plug-in window table shared by the editor and its plug-ins.
#pragma once

#include "windows.h"

namespace frhelp {

// Ordinals of the library's exports.
enum : WORD {
    ORD_F1KEYFILTER = 1,
    ORD_SETKBHOOK = 2,
    ORD_UNHOOKKBHOOK = 3,
    ORD_WEP = 4,
    ORD_PXMISC = 5,
};

// PXMISC request types.
enum : WORD {
    PXMISC_QUERY = 1,          // a: a type; 1 when the library serves it
    PXMISC_GET_WINDOW = 2,     // the window given to SETKBHOOK
    PXMISC_GET_VALUE = 3,      // the shared value
    PXMISC_REGISTER = 4,       // a: window, value: command, flag: non-zero add/update, 0 remove
    PXMISC_CLOSE_ALL = 1000,   // a must be 1000: post each slot's command to its window
    PXMISC_SET_VALUE = 1001,   // a must be 1001: value becomes the shared value
};

constexpr WORD TABLE_SLOTS = 24;
constexpr WORD VK_HELP_KEY = 0x70;   // F1
constexpr WORD PLUGCMD_CLOSE = 1018;

// The exports, callable directly or through GetProcAddress on FRHELP.DLL.
// They act on the library's one data record, so the library must be loaded
// (LoadLibrary) for them to do anything; unloaded they return 0.
LRESULT F1KEYFILTER(int16_t code, WPARAM virtualKey, LPARAM keyData) noexcept;
HINSTANCE SETKBHOOK(HWND window) noexcept;
BOOL UNHOOKKBHOOK() noexcept;
int WEP(int16_t exitType) noexcept;
WORD PXMISC(WORD type, WORD a, WORD value, DWORD flag) noexcept;

// Signatures of the exports for GetProcAddress callers.
using SetKbHookProc = HINSTANCE (*)(HWND) noexcept;
using UnhookKbHookProc = BOOL (*)() noexcept;
using PxMiscProc = WORD (*)(WORD, WORD, WORD, DWORD) noexcept;

// What a table slot holds, for inspection (tests, diagnostics).
struct SlotView {
    HWND window{};
    WORD command = 0;
    HTASK task{};
};
// The used count and the slots of the loaded library's table; false when
// the library is not loaded.
bool TableSnapshot(WORD* used, SlotView (&slots)[TABLE_SLOTS]) noexcept;

// Registers FRHELP.DLL with the module registry (harmless when repeated).
void RegisterModule() noexcept;

}  // namespace frhelp
