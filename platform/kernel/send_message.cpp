// SendMessage: a direct call within a task, a hand-over with a waiting sender between tasks; ReplyMessage.
#include <algorithm>
#include <cassert>

#include "clock.h"

#include "scheduler_internal.h"
#include "window_link.h"

namespace {

// Delivers a message to a window procedure, directly when the window is the caller's own or has no
// owner task, otherwise through a SendRecord on the sender's stack, queued in the receiver's
// inbox. The sender then passes the baton and waits until replied is set, handling messages sent
// to it meanwhile. SendHandleOne, ReplyMessage or SendReleaseAll sets that flag under the
// scheduler's mutex, which is let go while a window procedure runs.
LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept
{
    if (!LinkIsWindow(hwnd)) return 0;
    WNDPROC proc = LinkWindowProc(hwnd);
    return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

}  // namespace

void SendHandleOne(std::unique_lock<std::mutex>& lock, Task* self) noexcept
{
    SendRecord* record = self->inbox.front();
    self->inbox.pop_front();
    record->taken = true;
    self->handling.push_back({record, false});
    // An index, not a reference: the procedure may send on and nest another SendHandleOne, whose
    // push_back can move the vector's storage.
    const size_t depth = self->handling.size() - 1;
    const HWND hwnd = record->hwnd;
    const UINT msg = record->msg;
    const WPARAM wParam = record->wParam;
    const LPARAM lParam = record->lParam;
    Task* sender = record->sender;

    lock.unlock();
    const LRESULT result = CallProc(hwnd, msg, wParam, lParam);
    lock.lock();

    const bool replied = self->handling[depth].replied;
    self->handling.resize(depth);
    // After an early reply the sender may have returned and taken the record with it, so only the
    // flag in handling is read before this.
    if (replied) return;
    record->replied = true;
    record->result = result;
    // The sender runs next, as when a call returns.
    self->wait = WaitKind::Ready;
    SchedPass(lock, self, sender);
}

void SendReleaseAll(Task* t) noexcept
{
    for (SendRecord* record : t->inbox) {
        record->taken = true;
        record->replied = true;
        record->result = 0;
    }
    t->inbox.clear();
    for (Handling& h : t->handling) {
        if (h.replied) continue;
        // Keeps a SendHandleOne still in progress from writing to the record later.
        h.replied = true;
        h.record->replied = true;
        h.record->result = 0;
    }
}

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept
{
    assert(!ClockOnTimerThread() && "interrupt-time code may only post");
    if (hwnd == HWND_BROADCAST) {
        for (HWND w : LinkTopLevelWindows()) SendMessage(w, msg, wParam, lParam);
        return 0;
    }
    if (!LinkIsWindow(hwnd)) return 0;
    const HTASK target = LinkOwnerTask(hwnd);
    Task* self = TaskSelf();
    if (!target || (self && target == self->handle)) return CallProc(hwnd, msg, wParam, lParam);
    if (!self) return 0;   // only tasks wait for another task

    Scheduler& s = Sched();
    std::unique_lock lock(s.mutex);
    Task* receiver = TaskFind(target);
    if (!receiver || s.stopping) return 0;
    SendRecord record{hwnd, msg, wParam, lParam, self};
    receiver->inbox.push_back(&record);
    self->wait = WaitKind::Reply;
    self->awaiting = &record;
    SchedPass(lock, self, receiver);
    for (;;) {
        if (record.replied) break;
        if (!self->inbox.empty()) {
            // Nested: the receiver (or a third task) sends to us while we wait.
            SendHandleOne(lock, self);
            continue;
        }
        // On a stop, an untaken record leaves the inbox before this frame ends, or the receiver
        // would keep a dangling pointer. A taken one still waits for its reply.
        if (s.stopping && !record.taken) {
            Task* r = TaskFind(target);
            if (r) r->inbox.erase(std::remove(r->inbox.begin(), r->inbox.end(), &record), r->inbox.end());
            break;
        }
        self->wait = WaitKind::Reply;
        self->awaiting = &record;
        SchedPass(lock, self);
    }
    self->awaiting = nullptr;
    return record.result;
}

void ReplyMessage(LRESULT result) noexcept
{
    Task* self = TaskSelf();
    if (!self) return;
    Scheduler& s = Sched();
    std::unique_lock lock(s.mutex);
    if (self->handling.empty()) return;
    // With nested sends the innermost one is answered; a second call for the same send does
    // nothing.
    Handling& h = self->handling.back();
    if (h.replied) return;
    h.replied = true;
    h.record->replied = true;
    h.record->result = result;
    Task* sender = h.record->sender;
    h.record = nullptr;
    self->wait = WaitKind::Ready;
    SchedPass(lock, self, sender);
}

// Stays TRUE after ReplyMessage, since the entry leaves handling only when the procedure returns.
BOOL InSendMessage() noexcept
{
    Task* self = TaskSelf();
    if (!self) return FALSE;
    std::lock_guard lock(Sched().mutex);
    return self->handling.empty() ? FALSE : TRUE;
}
