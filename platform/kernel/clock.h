// The desktop clock: real (monotonic) or virtual, the wall-clock date, and interrupt-time timers.
#pragma once

#include <cstdint>

#include "wintypes.h"

// Milliseconds since the desktop started, at full width.
uint64_t ClockNowMs() noexcept;
bool ClockIsVirtual() noexcept;

DWORD GetTickCount() noexcept;
DWORD GetCurrentTime() noexcept;
DWORD timeGetTime() noexcept;

// Seconds since 1970 on the emulated wall clock: its start moment plus the
// time elapsed on the desktop clock. The real clock starts at the host's
// date and time, the virtual clock at DesktopConfig::wallClockStart. DOS
// dates and file times use it.
int64_t ClockWallSeconds() noexcept;

// The time an empty yielding PeekMessage moves the virtual clock when no
// other task can run (1 ms unless set).
void ClockSetPollQuantum(DWORD ms) noexcept;
DWORD ClockPollQuantum() noexcept;

// Interrupt-time timers. The callback runs on the platform timer thread at
// its deadline (in virtual time: between baton passes) with (id, 0, user, 0, 0).
using LPTIMECALLBACK = void (*)(UINT id, UINT msg, DWORD user, DWORD dw1, DWORD dw2) noexcept;
enum : UINT {
    TIME_ONESHOT = 0,
    TIME_PERIODIC = 1,
};
enum : UINT {
    TIMERR_NOERROR = 0,
    TIMERR_NOCANDO = 97,
};
UINT timeSetEvent(UINT delay, UINT resolution, LPTIMECALLBACK proc, DWORD user, UINT flags) noexcept;
UINT timeKillEvent(UINT id) noexcept;

// ---- For the scheduler ------------------------------------------------------

// Starts the clock at 0 (virtual or real as the desktop says).
void ClockReset(bool isVirtual) noexcept;
// Moves the virtual clock forward to the time; never backward.
void ClockAdvanceTo(uint64_t ms) noexcept;
// The deadline of the next interrupt-time timer; false when none.
bool ClockNextEventDeadline(uint64_t* ms) noexcept;
// Runs on the timer thread every interrupt-time callback due by now, and
// waits until they are done (virtual clock).
void ClockRunDueEvents() noexcept;
// Whether the calling thread is the platform timer thread, where only
// PostMessage is allowed of the message API.
bool ClockOnTimerThread() noexcept;
// Stops the timer thread and drops every interrupt-time timer.
void ClockShutdown() noexcept;
