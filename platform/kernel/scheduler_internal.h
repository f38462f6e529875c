// The scheduler's private state: task records, their waits, queues and the baton.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "handle_space.h"
#include "task.h"

struct Task;

// A message sent from one task to another's window. It lives on the
// sender's stack until the sender is released (replied set).
struct SendRecord {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    Task* sender;
    bool replied = false;
    bool taken = false;    // the receiver has started on it
    LRESULT result = 0;
};

// A send being handled by the receiving task. After a reply the record may
// be gone, so nothing reads it again.
struct Handling {
    SendRecord* record;
    bool replied;
};

// What a task that does not hold the baton waits for.
enum class WaitKind {
    Running,   // holds the baton
    Held,      // made, but its creator has not let it run yet (its instance is being recorded)
    Ready,     // can run at any time (new, yielded, after a directed yield)
    Poll,      // an empty yielding PeekMessage: runs again, the clock moves when only pollers can run
    Message,   // GetMessage or WaitMessage: a sent, posted, input, paint, timer or quit message
    Reply,     // its own SendMessage: the reply, or messages sent to it
    Exec,      // WinExec: the new task's first yield or end
    Time,      // the harness: the clock reaching wakeAt
    Idle,      // the harness: no other task able to run
    Drain,     // the harness at desktop stop: no other task left
    Dead,
};

struct Timer {
    HTASK task;
    HWND hwnd;
    UINT id;
    UINT elapse;
    TIMERPROC proc;
    uint64_t due;
};

struct Task {
    HTASK handle{};
    uint64_t seq = 0;                 // creation order
    std::string name;
    HINSTANCE instance{};
    bool adopted = false;             // a thread that existed before (the test thread)
    std::thread thread;
    std::condition_variable cv;
    std::function<void()> onEnd;      // after the exit hooks (the instance's release)

    WaitKind wait = WaitKind::Ready;
    HWND filterHwnd{};
    UINT filterMin = 0, filterMax = 0;
    SendRecord* awaiting = nullptr;   // Reply
    Task* child = nullptr;            // Exec
    uint64_t wakeAt = 0;              // Time, and the deadline of Idle
    uint64_t polledAt = UINT64_MAX;   // Poll: the clock at the last empty peek
    bool pickedAtDeadline = false;    // Idle ended by its deadline

    bool yielded = false;             // has passed the baton at least once
    bool ended = false;
    bool killed = false;              // ended by the desktop's stop: never runs again
    bool parked = false;              // its thread has stopped for good in Park
    bool inWait = false;              // its thread waits in the scheduler for the baton
    int exitCode = 0;
    std::atomic<bool> finished{false};   // its thread has left the task's code for good

    std::deque<MSG> posted;
    std::deque<SendRecord*> inbox;
    std::vector<Handling> handling;
    bool quitPending = false;
    int16_t quitCode = 0;
    DWORD lastTime = 0;
    POINT lastPos{};
};

struct Scheduler {
    std::mutex mutex;
    std::condition_variable idleCv;   // the idle thread waits here
    std::condition_variable hostCv;   // hosts and DesktopStop wait here
    HandleSpace<Task> tasks{0x0100, 0xFFF0};
    std::vector<Task*> order;         // live tasks in creation order
    std::vector<std::unique_ptr<Task>> graveyard;   // ended tasks whose threads are to be joined
    std::vector<Timer> timers;
    std::unordered_map<WORD, int> exitCodes;   // of ended tasks, kept until the next start
    UINT nextTimerId = 1;
    uint64_t nextSeq = 1;
    uint64_t lastSeq = 0;             // the last task handed the baton
    Task* running = nullptr;
    bool started = false;
    bool stopping = false;
    bool sessionEnded = false;        // a session end went through
    bool unattended = false;          // an unattended session end runs: boxes take their declining answer
    bool wedged = false;              // the last stop left a task running on the desktop's records
    size_t killedByStop = 0;          // tasks the last stop ended itself
    int endRequest = 0;               // the first session end asked of the host loop: 1 + SessionEnd
    int endRequestCount = 0;          // session ends asked since the host loop last looked
    bool hostLoop = false;            // a host loop runs and takes end requests
    bool idleQuit = false;
    bool quiescent = false;           // nothing could run when last looked
    bool haltOnQuiescence = false;    // stop before moving the virtual clock (a host that waits for idleness, or nobody to drive it)
    bool stopLogged = false;          // "desktop stops" is in the log: the session end that stops it wrote it
    bool endPending = false;          // a session end is asked and its task has not run yet: the virtual clock waits
    bool hostHold = false;            // the host reads the screen: nothing runs
    bool pollAdvance = false;         // only pollers can run: move the clock one quantum
    std::thread idleThread;
    uint64_t epoch = 0;               // bumps at every hand-over and end, for waiters
};

Scheduler& Sched() noexcept;
Task* TaskFind(HTASK task) noexcept;   // with the lock held
Task* TaskSelf() noexcept;             // the calling thread's task, or null

// With the lock held by the caller, self holding the baton and its wait set:
// hands the baton to preferred when it can run, else round-robin, and waits
// until self holds it again (returns at once for an ended task).
void SchedPass(std::unique_lock<std::mutex>& lock, Task* self, Task* preferred = nullptr) noexcept;
// As SchedPass, but gives up waiting after realMs of real time (false); the
// baton may then be another task's, which has kept it all that time.
bool SchedPassFor(std::unique_lock<std::mutex>& lock, Task* self, DWORD realMs) noexcept;
// Stops the calling task's thread for good (lock held on entry): the baton
// passes on, the lock is let go, and the thread sleeps until the process
// ends, touching nothing again. For a task that the stop has killed.
[[noreturn]] void Park(std::unique_lock<std::mutex>& lock, Task* self) noexcept;
bool SchedRunnable(Task* t) noexcept;
// Whether a retrieval with this filter would find a message (lock held).
bool QueueHasMessage(Task* t, HWND filter, UINT msgMin, UINT msgMax) noexcept;
// Handles the oldest message sent to self; lock held on entry and exit.
void SendHandleOne(std::unique_lock<std::mutex>& lock, Task* self) noexcept;
// Releases every sender waiting on the task with 0 (lock held).
void SendReleaseAll(Task* t) noexcept;
// Timer bookkeeping for the scheduler (lock held).
bool TimerNextDue(Task* t, uint64_t after, uint64_t* due) noexcept;
void TimerKillTaskLocked(HTASK task) noexcept;
void SchedulerStart() noexcept;
void SchedulerShutdown() noexcept;
// Posts a message into a task's queue; false for a dead task or a full queue.
bool QueuePost(HTASK task, const MSG& msg) noexcept;
// The pending timer message of the task that passes the filter (lock held).
bool TimerTake(Task* t, HWND filter, UINT msgMin, UINT msgMax, bool remove, MSG* out) noexcept;
bool TimerHasPending(Task* t, HWND filter, UINT msgMin, UINT msgMax) noexcept;
// Whether a live timer has this window, id and procedure (a posted WM_TIMER may lie).
bool TimerIsLive(HWND hwnd, UINT id, TIMERPROC proc) noexcept;
// Ends the task on its own thread: senders released, exit hooks, timers,
// then the baton passes on.
void TaskFinish(Task* t) noexcept;
// Makes a task that waits for the baton, then (TaskRunFirst) runs it until
// its first yield when the caller holds the baton, or wakes the scheduler.
Task* TaskSpawn(const char* name, HINSTANCE instance, TaskEntry entry) noexcept;
void TaskRunFirst(Task* t) noexcept;
// TaskStart that also gives the new task's handle (0 when none started).
HINSTANCE TaskStartWithHandle(const ModuleDesc* module, const char* tail, int show, HTASK* task) noexcept;
