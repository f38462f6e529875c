// The desktop's lifecycle: start, the host loop on the main thread, stop, and the log.
#pragma once

#include <functional>
#include <string_view>

#include "desktop_config.h"
#include "task.h"

// Starts a fresh desktop with the settings (copied into Desktop()): the
// clock, empty task and queue tables. False when one is running already.
bool DesktopStart(const DesktopConfig& config) noexcept;
// Ends every task (their retrievals see WM_QUIT), waits for their threads,
// then runs the reset hooks so the next desktop starts afresh.
void DesktopStop() noexcept;
bool DesktopRunning() noexcept;

// What the executables wire in: the display backend's event pump and frame
// presenter, and what to do once every task is idle (the headless
// screenshot). Each runs on the host's thread while no task runs.
struct DesktopHost {
    std::function<void()> pump;        // feeds SDL events into the hardware input queue
    std::function<void()> present;     // shows the framebuffer
    std::function<bool()> onIdle;      // true ends the desktop
    DWORD frameMs = 16;                // real milliseconds between pumps
};

// Runs the desktop on the calling (main) thread: starts the first program
// and loops pumping and presenting until its last task ends or onIdle asks
// to stop. Returns the first task's exit code, or -1 when it cannot start.
int DesktopRun(const ModuleDesc* first, const char* tail, int show, const DesktopHost& host) noexcept;
int DesktopRunEntry(const char* name, TaskEntry entry, const DesktopHost& host) noexcept;

// Ends the session: WM_QUERYENDSESSION to every top-level window, and when
// none refuses, WM_ENDSESSION(TRUE) to each and every task ends (their
// retrievals see WM_QUIT); the host then stops the desktop. A refusal sends
// WM_ENDSESSION(FALSE) to the windows that agreed and returns FALSE.
BOOL ExitWindows(DWORD reserved, UINT returnCode) noexcept;
// Whether ExitWindows ended this desktop's session.
bool DesktopSessionEnded() noexcept;

// Critical-error boxes do not exist here; the mode is kept and returned.
UINT SetErrorMode(UINT mode) noexcept;

// Writes a line to the --log file (nothing when there is none). Thread-safe.
void DesktopLog(const char* format, ...) noexcept __attribute__((format(printf, 1, 2)));
void DesktopLogLine(std::string_view line) noexcept;
