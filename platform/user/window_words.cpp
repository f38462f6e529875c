// Window words and longs, procedure tokens, subclassing and CallWindowProc.
#include <mutex>

#include "kernel/task_hooks.h"
#include "user/window_internal.h"

namespace {

// A window procedure is a native address, wider than the LONG that
// GetWindowLong returns. Each procedure that crosses a LONG gets a token
// 0xFFFFnnnn instead: no code address has that form, and CallWindowProc
// recognises it when the token is cast back to a procedure.
std::mutex& TokenMutex() noexcept
{
    static std::mutex m;
    return m;
}
std::vector<WNDPROC>& Tokens() noexcept
{
    static std::vector<WNDPROC> tokens;
    return tokens;
}
constexpr DWORD TOKEN_TAG = 0xFFFF0000;

// Accepts a token both zero-extended and sign-extended to 64 bits, since a negative LONG cast to a
// pointer may fill the upper half with ones. The low word is the table index plus one: 0xFFFF0001
// gives index 0, and 0xFFFF0000 is no token.
bool TokenIndex(uint64_t value, size_t& index) noexcept
{
    const uint64_t high = value >> 32;
    if (high != 0 && high != 0xFFFFFFFF) return false;
    const DWORD low = DWORD(value);
    if ((low & TOKEN_TAG) != TOKEN_TAG || (low & 0xFFFF) == 0) return false;
    index = (low & 0xFFFF) - 1;
    return true;
}

// The low byte comes first. The caller must have checked that at + 2 does not pass the end.
WORD ReadWord(const std::vector<BYTE>& bytes, size_t at) noexcept
{
    return WORD(bytes[at] | bytes[at + 1] << 8);
}

}  // namespace

// The same procedure always gets the same token. Entries are never removed or moved, so a token
// once handed out stays good. Returns 0 for a null procedure or a full table.
LONG WndProcToLong(WNDPROC proc) noexcept
{
    if (!proc) return 0;
    std::lock_guard lock(TokenMutex());
    auto& tokens = Tokens();
    for (size_t i = 0; i < tokens.size(); ++i)
        if (tokens[i] == proc) return LONG(TOKEN_TAG | DWORD(i + 1));
    // The low word can number 1 to 0xFFFF. One more entry would wrap it to zero, which TokenIndex
    // rejects.
    if (tokens.size() >= 0xFFFF) return 0;
    tokens.push_back(proc);
    return LONG(TOKEN_TAG | DWORD(tokens.size()));
}

WNDPROC WndProcFromLong(LONG value) noexcept
{
    size_t index = 0;
    // The cast through int64_t keeps the sign, giving an upper half of all ones, which TokenIndex
    // accepts.
    if (!TokenIndex(uint64_t(int64_t(value)), index)) return nullptr;
    std::lock_guard lock(TokenMutex());
    return index < Tokens().size() ? Tokens()[index] : nullptr;
}

// Turns a token back into its procedure and passes a native address through unchanged. A token
// that was never handed out gives null, so callers must test the result before calling it.
WNDPROC WndProcResolve(WNDPROC proc) noexcept
{
    size_t index = 0;
    if (!TokenIndex(uint64_t(reinterpret_cast<uintptr_t>(proc)), index)) return proc;
    std::lock_guard lock(TokenMutex());
    return index < Tokens().size() ? Tokens()[index] : nullptr;
}

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    proc = WndProcResolve(proc);
    return proc ? proc(hwnd, message, wParam, lParam) : 0;
}

WNDPROC WindowGetProc(HWND hwnd) noexcept
{
    const WindowRecord* w = WndFind(hwnd);
    return w ? w->proc : nullptr;
}

WNDPROC SubclassWindow(HWND hwnd, WNDPROC proc) noexcept
{
    WindowRecord* w = WndFind(hwnd);
    // Resolved before it is stored, so that w->proc holds a native address and not a token.
    proc = WndProcResolve(proc);
    if (!w || !proc) return nullptr;
    const WNDPROC old = w->proc;
    w->proc = proc;
    return old;
}

WORD GetWindowWord(HWND hwnd, int16_t index) noexcept
{
    const WindowRecord* w = WndFind(hwnd);
    if (!w) return 0;
    // Both bytes must fit: with 4 extra bytes, index 2 is the last that can be read, and index 3
    // gives 0.
    if (index >= 0) return size_t(index) + 2 <= w->extra.size() ? ReadWord(w->extra, size_t(index)) : 0;
    switch (index) {
    case GWW_HINSTANCE: return WORD(w->hInstance);
    // Goes through GetParent, so a window without WS_CHILD reports its owner here.
    case GWW_HWNDPARENT: return WORD(GetParent(hwnd));
    case GWW_ID: return w->idOrMenu;
    default: return 0;
    }
}

WORD SetWindowWord(HWND hwnd, int16_t index, WORD value) noexcept
{
    WindowRecord* w = WndFind(hwnd);
    if (!w) return 0;
    // Read before anything is written, as the old value is the result.
    const WORD old = GetWindowWord(hwnd, index);
    if (index >= 0) {
        if (size_t(index) + 2 > w->extra.size()) return 0;
        w->extra[size_t(index)] = LOBYTE(value);
        w->extra[size_t(index) + 1] = HIBYTE(value);
        return old;
    }
    switch (index) {
    case GWW_HINSTANCE: w->hInstance = HINSTANCE(value); return old;
    case GWW_ID: w->idOrMenu = value; return old;
    case GWW_HWNDPARENT:
        // A child moves to the new parent; any other window gets a new owner.
        if (w->style & WS_CHILD) return WORD(SetParent(hwnd, HWND(value)));
        // Zero clears the owner. Any other value must name an existing window, or the old owner
        // stays.
        if (value && !WndFind(HWND(value))) return 0;
        w->owner = HWND(value);
        return old;
    default: return 0;
    }
}

LONG GetWindowLong(HWND hwnd, int16_t index) noexcept
{
    const WindowRecord* w = WndFind(hwnd);
    if (!w) return 0;
    if (index >= 0) {
        if (size_t(index) + 4 > w->extra.size()) return 0;
        const size_t at = size_t(index);
        // The low word is stored first: the bytes 78 56 34 12 read as 0x12345678.
        return LONG(DWORD(ReadWord(w->extra, at)) | DWORD(ReadWord(w->extra, at + 2)) << 16);
    }
    switch (index) {
    case GWL_WNDPROC: return WndProcToLong(w->proc);
    case GWL_STYLE: return LONG(w->style);
    case GWL_EXSTYLE: return LONG(w->exStyle);
    default: return LONG(GetWindowWord(hwnd, index));
    }
}

LONG SetWindowLong(HWND hwnd, int16_t index, LONG value) noexcept
{
    WindowRecord* w = WndFind(hwnd);
    if (!w) return 0;
    // For GWL_WNDPROC this yields a token for the current procedure, which the caller can later
    // hand to CallWindowProc to reach it.
    const LONG old = GetWindowLong(hwnd, index);
    if (index >= 0) {
        if (size_t(index) + 4 > w->extra.size()) return 0;
        // Lowest byte first, the order in which GetWindowLong puts the words together.
        for (size_t i = 0; i < 4; ++i) w->extra[size_t(index) + i] = BYTE(DWORD(value) >> (8 * i));
        return old;
    }
    switch (index) {
    case GWL_WNDPROC: {
        WNDPROC proc = WndProcFromLong(value);
        if (!proc) return 0;   // not a procedure token: the window keeps its procedure
        w->proc = proc;
        return old;
    }
    // The frame follows a style change at the next SetWindowPos with SWP_FRAMECHANGED.
    case GWL_STYLE: w->style = DWORD(value); return old;
    case GWL_EXSTYLE: w->exStyle = DWORD(value); return old;
    // The remaining indexes are word-sized, so only the low 16 bits of the value are used.
    default: return LONG(SetWindowWord(hwnd, index, WORD(value)));
    }
}

