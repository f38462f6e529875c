// The hardware input queue: clock-stamped mouse and key events in arrival order, key state and the cursor.
#include "hardware_input.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <deque>
#include <mutex>

#include "clock.h"
#include "task.h"
#include "task_hooks.h"

namespace {

// The mutex guards every field but router, so one pop changes the queue, key state and cursor as a
// single step. The router is atomic and read without the lock.
struct InputState {
    std::mutex mutex;
    std::deque<HardwareEvent> queue;     // ordered by arrival time, then by push
    std::array<bool, 256> down{};
    std::array<bool, 256> toggled{};
    POINT cursor{};
    std::atomic<const HardwareInputRouter*> router{nullptr};
};

InputState& State() noexcept
{
    // Built on the first call, so code running during static initialization in another file still
    // finds it constructed.
    static InputState state;
    return state;
}

// Events whose time has come, with the key state and cursor they leave.
void Account(InputState& s, const HardwareEvent& e) noexcept
{
    if (e.kind == HardwareKind::Key) {
        const BYTE vk = BYTE(e.vk);
        // Only a change from up to down flips the toggle, so auto-repeat leaves it alone: from
        // off, down, down, up, down gives on, on, on, off.
        if (e.down && !s.down[vk]) s.toggled[vk] = !s.toggled[vk];
        s.down[vk] = e.down;
    } else {
        s.cursor = POINT{e.x, e.y};
    }
}

void Reset() noexcept { HardwareInputClear(); }
const DesktopResetHookRegistration resetRegistration(Reset, HOOK_ORDER_WINDOWS);

}  // namespace

void HardwareInputPush(const HardwareEvent& event) noexcept
{
    InputState& s = State();
    {
        std::lock_guard lock(s.mutex);
        HardwareEvent e = event;
        if (e.time == 0) e.time = ClockNowMs();
        // Finds the first event strictly later than this one, so equal times keep push order: with
        // 10, 20, 20, 30 queued, a new 20 goes in at index 3.
        auto at = std::upper_bound(s.queue.begin(), s.queue.end(), e.time,
                                   [](uint64_t t, const HardwareEvent& q) { return t < q.time; });
        s.queue.insert(at, e);
    }
    // Called after the lock's scope ends, so a thread that wakes can take the mutex at once.
    SchedulerKick();
}

bool HardwareInputPeek(HardwareEvent* event) noexcept
{
    InputState& s = State();
    std::lock_guard lock(s.mutex);
    // The head has the earliest time, so if it is not due, nothing behind it is.
    if (s.queue.empty() || s.queue.front().time > ClockNowMs()) return false;
    if (event) *event = s.queue.front();
    return true;
}

bool HardwareInputPop(HardwareEvent* event) noexcept
{
    InputState& s = State();
    std::lock_guard lock(s.mutex);
    if (s.queue.empty() || s.queue.front().time > ClockNowMs()) return false;
    const HardwareEvent e = s.queue.front();
    s.queue.pop_front();
    // Key state and cursor change here, not at push, so events still waiting do not show in them.
    Account(s, e);
    if (event) *event = e;
    return true;
}

size_t HardwareInputCount() noexcept
{
    InputState& s = State();
    std::lock_guard lock(s.mutex);
    // Counts events still waiting for their time too.
    return s.queue.size();
}

bool HardwareInputNextTime(uint64_t* time) noexcept
{
    InputState& s = State();
    std::lock_guard lock(s.mutex);
    if (s.queue.empty()) return false;
    if (time) *time = s.queue.front().time;
    return true;
}

void HardwareInputClear() noexcept
{
    InputState& s = State();
    std::lock_guard lock(s.mutex);
    // The router stays set through a clear.
    s.queue.clear();
    s.down.fill(false);
    s.toggled.fill(false);
    s.cursor = POINT{};
}

POINT HardwareInputCursor() noexcept
{
    InputState& s = State();
    std::lock_guard lock(s.mutex);
    return s.cursor;
}

void HardwareInputSetCursor(POINT pt) noexcept
{
    InputState& s = State();
    std::lock_guard lock(s.mutex);
    // Queues no event, and the next mouse event popped overwrites it.
    s.cursor = pt;
}

bool HardwareInputKeyDown(WORD vk) noexcept
{
    InputState& s = State();
    std::lock_guard lock(s.mutex);
    // The range test comes first, so a larger vk reads as up without indexing the array.
    return vk < 256 && s.down[vk];
}

bool HardwareInputKeyToggled(WORD vk) noexcept
{
    InputState& s = State();
    std::lock_guard lock(s.mutex);
    return vk < 256 && s.toggled[vk];
}

// Only the pointer is kept, so the router must outlive its use here.
void HardwareInputSetRouter(const HardwareInputRouter* router) noexcept { State().router = router; }
const HardwareInputRouter* HardwareInputGetRouter() noexcept { return State().router; }
