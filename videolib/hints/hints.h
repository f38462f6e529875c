// TIPSTR.DLL: one-line menu hints for the maker's video editor, looked up by
// command id, and two multimedia-timer callbacks that only post a message.
#pragma once

#include "windows.h"

namespace tipstr {

// Ordinals of the library's exports.
enum : WORD {
    ORD_WEP = 1,
    ORD_GETMENUTIPSTR = 2,
    ORD_AUDIOTIMERCALLBACK = 3,
    ORD_VIDEOTIMERCALLBACK = 4,
};

// What the callbacks post, with wParam and lParam 0, to the window in the
// low word of their user data.
constexpr UINT TIPMSG_VIDEO_TICK = WM_USER + 20;
constexpr UINT TIPMSG_AUDIO_TICK = WM_USER + 21;

constexpr size_t HINT_BUFFER_BYTES = 256;  // a hint is at most 255 characters

// Command ids that share one hint: the recent files, the window list.
constexpr WORD HINT_RECENT_FIRST = 4112, HINT_RECENT_LAST = 4127;
constexpr WORD HINT_WINDOW_FIRST = 5140, HINT_WINDOW_LAST = 5150;

// The exports, callable directly or through GetProcAddress on TIPSTR.DLL.
int WEP(int16_t exitCode) noexcept;
// Copies the hint of a command id into buffer (cut to size - 1 characters and
// terminated; nothing for a size below 1) and returns the hint's full length;
// 0 with an empty buffer when the id has no hint. Needs the library loaded.
int16_t GETMENUTIPSTR(WORD commandId, LPSTR buffer, int16_t size) noexcept;
// Multimedia-timer callbacks (timeSetEvent): they run at interrupt time and
// post TIPMSG_AUDIO_TICK or TIPMSG_VIDEO_TICK to HWND(LOWORD(user)).
void AUDIOTIMERCALLBACK(UINT timerId, UINT message, DWORD user, DWORD reserved1, DWORD reserved2) noexcept;
void VIDEOTIMERCALLBACK(UINT timerId, UINT message, DWORD user, DWORD reserved1, DWORD reserved2) noexcept;

using GetMenuTipStrProc = int16_t (*)(WORD, LPSTR, int16_t) noexcept;

// Registers TIPSTR.DLL with the module registry (harmless when repeated).
void RegisterModule() noexcept;

}  // namespace tipstr
