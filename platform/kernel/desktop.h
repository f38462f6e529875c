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
// then runs the reset hooks so the next desktop starts afresh. A task that
// has not ended within the stop patience (DesktopConfig::stopPatienceMs of
// real time) is ended by the desktop: it is never given the baton again and
// its thread stays parked, with its stack, until the process ends. When the
// task holding the baton is one of them (a program computing without ever
// yielding), nothing is freed under it: DesktopTaskLeftRunning() is then
// true and the process must end with std::_Exit.
void DesktopStop() noexcept;
bool DesktopRunning() noexcept;
// Whether the desktop is ending (a session end went through, or a stop runs).
bool DesktopStopping() noexcept;
// Whether the last stop had to leave a task running on the desktop's records.
bool DesktopTaskLeftRunning() noexcept;
// Tasks the last stop ended itself because they did not end in time.
size_t DesktopTasksEndedByStop() noexcept;

// How a session end came about, which decides what a refusal does.
enum class SessionEnd {
    Program,      // a program called ExitWindows: a refusal cancels it
    User,         // the window manager's close: the user is there to answer, so a refusal cancels it
    Unattended,   // a headless run's or a script's end: nobody can answer (see DesktopEndSession)
};

// What the executables wire in: the display backend's event pump and frame
// presenter, what to do once every task is idle (the headless screenshot),
// and the window manager's close request. Each runs on the host's thread
// while no task runs.
struct DesktopHost {
    std::function<void()> pump;            // feeds SDL events into the hardware input queue
    std::function<void()> present;         // shows the framebuffer
    std::function<bool()> onIdle;          // true ends the session (unattended) and the desktop
    std::function<bool()> closeRequested;  // true once per close request: a session end the user asked for
    DWORD frameMs = 16;                    // real milliseconds between pumps
};

// Runs the desktop on the calling (main) thread: starts the first program
// and loops pumping and presenting until its last task ends or the session
// ends, then stops the desktop. Returns the first task's exit code, or -1
// when it cannot start.
//
// A session end asked of the host (onIdle, closeRequested, DesktopRequestEnd)
// runs on a task of its own, "SESSION", through DesktopEndSession. While it
// runs, a second request ends the desktop at once, and so does an unattended
// end that cannot go on: one that waits on a program while nothing can run
// (a dialog nobody will answer), or one still running after the stop patience.
int DesktopRun(const ModuleDesc* first, const char* tail, int show, const DesktopHost& host) noexcept;
int DesktopRunEntry(const char* name, TaskEntry entry, const DesktopHost& host) noexcept;
// Asks the host loop for a session end of the kind, from any thread (the
// script's end). Without a host loop nothing happens.
void DesktopRequestEnd(SessionEnd kind) noexcept;

// Ends the session from a task: WM_QUERYENDSESSION to every top-level window
// (topmost first), then WM_ENDSESSION(TRUE) to each, and every task ends
// (their retrievals see WM_QUIT); the host then stops the desktop. For a
// program's or the user's end, a refusal sends WM_ENDSESSION(FALSE) to the
// windows that agreed and returns FALSE. Unattended, message boxes shown
// meanwhile take the answer that declines (No, else Cancel, else their
// default) at once, and a refusal is logged and overridden: the windows that
// agreed get WM_ENDSESSION(TRUE), one that refused gets none (it said that it
// cannot end its session now, e.g. inside a dialog), and the session ends.
BOOL DesktopEndSession(SessionEnd kind) noexcept;
// A program's session end: DesktopEndSession(SessionEnd::Program).
BOOL ExitWindows(DWORD reserved, UINT returnCode) noexcept;
// Whether a session end went through on this desktop.
bool DesktopSessionEnded() noexcept;
// While an unattended session end runs, and while the desktop stops: nobody
// is there to answer a box, which then takes its declining answer at once.
bool DesktopUnattended() noexcept;

// Critical-error boxes do not exist here; the mode is kept and returned.
UINT SetErrorMode(UINT mode) noexcept;

// Writes a line to the --log file (nothing when there is none). Thread-safe.
void DesktopLog(const char* format, ...) noexcept __attribute__((format(printf, 1, 2)));
void DesktopLogLine(std::string_view line) noexcept;
