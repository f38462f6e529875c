// The desktop test fixture: a headless desktop on a fresh root with the virtual clock, the test thread as a task.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "windows.h"

// Each test gets a new desktop: a temporary root (removed afterwards),
// headless, the virtual clock, and the test thread adopted as the task
// "TEST" holding the baton, so the test calls the API directly.
class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Override to change the settings before the desktop starts.
    virtual void Configure(DesktopConfig& config) { (void)config; }

    const std::filesystem::path& Root() const { return root_; }
    HTASK TestTask() const { return testTask_; }

    // Starts a task running entry; returns after its first yield (or end).
    HTASK StartTask(const char* name, TaskEntry entry);
    // Starts a registered built-in module by its file name (TESTPROG.EXE);
    // the instance (>= 32) or the error below 32.
    HINSTANCE StartModule(const char* moduleFile, const char* tail = "", int show = 1);

    // Passes the baton until every other task waits with nothing to do.
    // False when the tasks still run after maxMs of virtual time.
    bool RunUntilIdle(DWORD maxMs = 60000);
    // Lets ms of virtual time pass (timers fire on the way), then runs until idle.
    void AdvanceClock(DWORD ms);
    // Runs, advancing the clock event by event, until the predicate holds
    // (true) or maxMs of virtual time pass (false).
    bool RunUntil(const std::function<bool()>& done, DWORD maxMs);
    uint64_t Now() const;

    // What a task leaves behind: windows, timers and memory blocks it owns.
    struct Leftovers {
        size_t windows = 0, timers = 0, blocks = 0;
    };
    Leftovers LeftoversOf(HTASK task) const;

private:
    std::filesystem::path root_;
    HTASK testTask_{};
};

// A tiny program kept for the tests. As a task it registers a window class,
// creates a window titled after its command tail, posts itself
// WM_USER, and answers:
//   TESTPROG_PING (sent): returns wParam + 1;
//   TESTPROG_ASK  (sent): sends TESTPROG_PING with wParam to the window in
//                 lParam and returns that answer times 10;
//   WM_CLOSE: destroys its window and quits.
// It is registered as the built-in module TESTPROG.EXE when modules exist;
// TestProgramMain runs its WinMain directly.
enum : UINT {
    TESTPROG_PING = WM_USER + 1,
    TESTPROG_ASK = WM_USER + 2,
};
extern const char TESTPROG_CLASS[];    // "TestProg"
int TestProgramMain(HINSTANCE instance, const char* tail) noexcept;
// Registers TESTPROG.EXE with the module registry (once per process).
void TestProgramRegister() noexcept;

// Registers a window class of a test's instance: its procedure, name,
// window extra bytes and background; false when the class cannot be made.
bool RegisterTestClass(HINSTANCE instance, WNDPROC proc, const char* name, int16_t windowExtra = 0,
                       HBRUSH background = HBRUSH{}) noexcept;
