// Shared test support for the window manager: the traced class and the fixture.
#include "window_fixture.h"

#include <cstdio>
#include <map>

// Keeps one process-wide list of the messages that traced windows receive, for tests to read back
// per window or as names. TracedProc appends a message first, then gives the test's reply hook the
// chance to answer it, and falls back to DefWindowProc. SetUp empties the list and the hook before
// it registers the class, and Make clears the list once more after creation, so a test normally
// sees only what its own calls cause.
std::vector<TraceEntry>& Trace()
{
    // Lives across tests in the same process, so entries stay until someone clears them.
    static std::vector<TraceEntry> trace;
    return trace;
}

TraceReply traceReply;

std::vector<UINT> MessagesOf(HWND hwnd)
{
    std::vector<UINT> out;
    for (const TraceEntry& e : Trace())
        if (e.hwnd == hwnd) out.push_back(e.message);
    return out;
}

std::string MessageName(UINT message)
{
    static const std::map<UINT, const char*> names = {
        {WM_CREATE, "WM_CREATE"},
        {WM_DESTROY, "WM_DESTROY"},
        {WM_MOVE, "WM_MOVE"},
        {WM_SIZE, "WM_SIZE"},
        {WM_ENABLE, "WM_ENABLE"},
        {WM_SETTEXT, "WM_SETTEXT"},
        {WM_GETTEXT, "WM_GETTEXT"},
        {WM_GETTEXTLENGTH, "WM_GETTEXTLENGTH"},
        {WM_CLOSE, "WM_CLOSE"},
        {WM_QUERYOPEN, "WM_QUERYOPEN"},
        {WM_SHOWWINDOW, "WM_SHOWWINDOW"},
        {WM_GETMINMAXINFO, "WM_GETMINMAXINFO"},
        {WM_WINDOWPOSCHANGING, "WM_WINDOWPOSCHANGING"},
        {WM_WINDOWPOSCHANGED, "WM_WINDOWPOSCHANGED"},
        {WM_NCCREATE, "WM_NCCREATE"},
        {WM_NCDESTROY, "WM_NCDESTROY"},
        {WM_NCCALCSIZE, "WM_NCCALCSIZE"},
        {WM_NCHITTEST, "WM_NCHITTEST"},
        {WM_SYSCOMMAND, "WM_SYSCOMMAND"},
        {WM_PARENTNOTIFY, "WM_PARENTNOTIFY"},
        {WM_ACTIVATE, "WM_ACTIVATE"},
        {WM_SETFOCUS, "WM_SETFOCUS"},
        {WM_NCACTIVATE, "WM_NCACTIVATE"},
        {WM_QUERYNEWPALETTE, "WM_QUERYNEWPALETTE"},
    };
    auto it = names.find(message);
    if (it != names.end()) return it->second;
    // Fits a four-digit number: 0x0400 becomes six characters plus the terminator.
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%04X", unsigned(message));
    return hex;
}

std::vector<std::string> Names(const std::vector<UINT>& messages)
{
    std::vector<std::string> out;
    for (UINT m : messages) out.push_back(MessageName(m));
    return out;
}

LRESULT TracedProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    // Recorded before the hook runs, so a message the hook answers itself is in the trace too, and
    // messages sent while handling this one come after it.
    Trace().push_back({hwnd, message, wParam, lParam});
    LRESULT result = 0;
    if (traceReply && traceReply(hwnd, message, wParam, lParam, &result)) return result;
    return DefWindowProc(hwnd, message, wParam, lParam);
}

void WindowTest::SetUp()
{
    DesktopRunResetHooks();
    TaskBindThread(HTASK{});
    Trace().clear();
    traceReply = nullptr;
    WNDCLASS wc{};
    wc.lpfnWndProc = TracedProc;
    wc.hInstance = TEST_INSTANCE;
    wc.lpszClassName = TRACED_CLASS;
    wc.cbWndExtra = 8;
    wc.cbClsExtra = 4;
    ASSERT_NE(RegisterClass(&wc), 0);
}

void WindowTest::TearDown()
{
    // Dropped before the reset: a hook may capture locals of the finished test by reference, and a
    // message sent during the reset would still call it.
    traceReply = nullptr;
    TaskBindThread(HTASK{});
    DesktopRunResetHooks();
}

HWND WindowTest::Make(DWORD style, HWND parent, const char* title, int16_t x, int16_t y, int16_t cx,
                      int16_t cy, WORD id, bool keepTrace)
{
    const HWND h = CreateWindow(TRACED_CLASS, title, style, x, y, cx, cy, parent, HMENU(id),
                                TEST_INSTANCE, nullptr);
    if (!keepTrace) Trace().clear();
    return h;
}
