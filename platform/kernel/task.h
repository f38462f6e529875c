// Tasks, the baton, message queues, SendMessage between tasks and window timers.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "task_hooks.h"
#include "winmsg.h"
#include "wintypes.h"

struct ModuleDesc;

// ---- Retrieval and posting ------------------------------------------------

enum : UINT {
    PM_NOREMOVE = 0x0000,
    PM_REMOVE = 0x0001,
    PM_NOYIELD = 0x0002,
};

// Posted messages a task's queue holds; PostMessage fails beyond it.
constexpr size_t TASK_QUEUE_LIMIT = 1024;

// GetMessage returns FALSE for WM_QUIT, TRUE for any other message.
BOOL GetMessage(LPMSG msg, HWND hwnd, UINT msgMin, UINT msgMax) noexcept;
BOOL PeekMessage(LPMSG msg, HWND hwnd, UINT msgMin, UINT msgMax, UINT flags) noexcept;
void WaitMessage() noexcept;
void Yield() noexcept;

// Thread-safe: timer and device threads post too. HWND_BROADCAST posts to
// every top-level window; a null window posts to the calling task's queue.
BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept;
BOOL PostAppMessage(HTASK task, UINT msg, WPARAM wParam, LPARAM lParam) noexcept;
void PostQuitMessage(int16_t exitCode) noexcept;

// Same task: a direct call of the window procedure. Another task's window:
// the caller waits (handling messages sent to it meanwhile) until the
// receiver replies; a dead window or a receiver that ends gives 0.
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept;
void ReplyMessage(LRESULT result) noexcept;
BOOL InSendMessage() noexcept;

LONG GetMessageTime() noexcept;
DWORD GetMessagePos() noexcept;   // MAKELONG(x, y) of the cursor when the last message was taken
LRESULT DispatchMessage(const MSG* msg) noexcept;
BOOL TranslateMessage(const MSG* msg) noexcept;

HTASK GetCurrentTask() noexcept;
BOOL IsTask(HTASK task) noexcept;

// ---- Timers ---------------------------------------------------------------

using TIMERPROC = void (*)(HWND hwnd, UINT msg, UINT id, DWORD time) noexcept;

// hwnd 0 makes a new timer and returns its id; with a window, the id given
// (re-setting a window's id restarts it). 0 on failure.
UINT SetTimer(HWND hwnd, UINT id, UINT elapse, TIMERPROC proc) noexcept;
BOOL KillTimer(HWND hwnd, UINT id) noexcept;

// The window manager calls this when a window dies: its timers go with it.
void TimerKillWindow(HWND hwnd) noexcept;
// Live timers of a task (every task with 0), for leak checks.
size_t TimerCount(HTASK task) noexcept;

// ---- Tasks ----------------------------------------------------------------

// The body of a task; its result is the task's exit code.
using TaskEntry = std::function<int()>;

// Starts a task on a thread of its own. Called from a task, it runs the new
// task until it first yields or ends, then returns; called from a thread
// that is no task (the host), it returns at once and the task runs when the
// scheduler reaches it. Returns 0 when the desktop is not running.
HTASK TaskCreate(const char* name, HINSTANCE instance, TaskEntry entry) noexcept;

// Starts a built-in program as a task: an instance of the module, then its
// WinMain with the command tail (cut at 127 characters) and show command.
// Returns the instance (>= 32) or an error below 32, as WinExec does.
HINSTANCE TaskStart(const ModuleDesc* module, const char* tail, int show) noexcept;

// Starts the program named first on the command line (no extension means
// .EXE; a bare name is searched for as OpenFile does) with the rest as its
// command tail, and returns once the new task first yields or ends: the
// instance (>= 32), or 2 (no such file), 3 (no such path), 11 (not a program).
UINT WinExec(LPCSTR cmdLine, UINT show) noexcept;

// LoadModule's parameter block: the command tail is a counted string (first
// byte the length), the show word is the second of two words.
struct LOADPARAMS {
    WORD segEnv;
    LPSTR lpszCmdLine;
    LPWORD lpwShow;
    LPWORD lpwReserved;
};
HINSTANCE LoadModule(LPCSTR moduleName, LPVOID params) noexcept;

// The calling thread becomes a task holding the baton (the test thread, the
// host's thread). Fails (returns 0) when a task holds the baton already.
HTASK TaskAdoptThread(const char* name) noexcept;
// Ends the adopted task of the calling thread: its exit hooks run and the
// baton passes on.
void TaskReleaseThread() noexcept;

// Facts about a task; empty values for a dead one.
HINSTANCE TaskGetInstance(HTASK task) noexcept;
void TaskSetInstance(HTASK task, HINSTANCE instance) noexcept;
HTASK TaskFromInstance(HINSTANCE instance) noexcept;
std::string TaskGetName(HTASK task);
// Live tasks in creation order.
std::vector<HTASK> TaskList();
size_t TaskCount() noexcept;
// The exit code of a task that has ended on this desktop; false while it runs.
bool TaskGetExitCode(HTASK task, int* code) noexcept;
// Posted messages waiting in a task's queue.
size_t TaskQueueLength(HTASK task) noexcept;

// ---- The scheduler, for the desktop and the test harness -------------------

// What the waiting state of the desktop looks like from outside.
bool SchedulerIdle() noexcept;          // no task holds the baton and none can run
// Wakes the scheduler after input or a post from outside the tasks.
void SchedulerKick() noexcept;

// The harness (on an adopted task) passes the baton until no other task can
// run; false when maxVirtualMs pass first (a task that polls forever).
bool SchedulerRunUntilIdle(DWORD maxMs) noexcept;
// Passes the baton until the desktop clock reaches the time (ms), letting
// the virtual clock jump to each timer or wake-up on the way.
void SchedulerWaitUntil(uint64_t clockMs) noexcept;
// The next time at which a timer, wake-up or scheduled input falls due; false when none.
bool SchedulerNextEvent(uint64_t* clockMs) noexcept;
