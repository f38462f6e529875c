// Shared test support for the window manager: a traced window class and a
// fixture that starts each test on an empty desktop.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kernel/task_hooks.h"
#include "user/user.h"

// One message as a traced window received it.
struct TraceEntry {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// The messages every traced window received, in order.
std::vector<TraceEntry>& Trace();
// The messages of one window, by number.
std::vector<UINT> MessagesOf(HWND hwnd);
// Names for message numbers, so a failing comparison reads well.
std::string MessageName(UINT message);
std::vector<std::string> Names(const std::vector<UINT>& messages);

// What a traced window answers to a message before DefWindowProc: set by a
// test for the messages it cares about; return false to fall through.
using TraceReply = std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT*)>;
extern TraceReply traceReply;

LRESULT TracedProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept;

constexpr HINSTANCE TEST_INSTANCE{WORD(0x0100)};
constexpr HINSTANCE OTHER_INSTANCE{WORD(0x0200)};
constexpr const char TRACED_CLASS[] = "Traced";

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A window of the traced class; the trace is cleared afterwards unless keepTrace.
    HWND Make(DWORD style, HWND parent = HWND{}, const char* title = "", int16_t x = 10, int16_t y = 20,
              int16_t cx = 200, int16_t cy = 100, WORD id = 0, bool keepTrace = false);
};
