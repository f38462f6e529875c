// The resource test run before dialogs, commands and new windows: enough
// global memory and window resources left to finish what is started.
#include "kernel/memory.h"
#include "shell.h"

namespace fotrel {

namespace {

constexpr int16_t ERR_NO_SYSTEM_RESOURCE = -64;   // "Insufficient system resource. ..."
constexpr WORD TEST_WINDOWS_MAX = 140;
constexpr int16_t TRIAL_WIDTH = 1024;
constexpr char DUMMY_CLASS[] = "PXDummy";

int16_t Fail(BOOL show, int16_t code) noexcept
{
    if (show) ShowErrorCode(Shell().frameWindow, code, 0, 0);
    return code;
}

// Makes count hidden, zero-sized test windows and destroys them again;
// false when one of them could not be made.
bool TryWindows(WORD count) noexcept
{
    const HWND parent = Shell().frameWindow;
    const DWORD style = parent ? WS_CHILD : WS_POPUP;
    HWND made[TEST_WINDOWS_MAX];
    WORD n = 0;
    for (; n < count; ++n) {
        made[n] = CreateWindow(DUMMY_CLASS, "", style, 0, 0, 0, 0, parent, HMENU(n), Shell().instance, nullptr);
        if (!made[n]) break;
    }
    for (WORD i = 0; i < n; ++i) DestroyWindow(made[i]);
    return n == count;
}

}  // namespace

LRESULT WNDPROCDUMMY(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    return DefWindowProc(window, message, wParam, lParam);
}

int16_t SysCheckResources(BOOL show, BOOL checkMemory, DWORD bytes, DWORD windowsAndRows) noexcept
{
    if (checkMemory && !CheckMemory(show ? 1 : 0)) return -1;
    if (bytes) {
        const HGLOBAL trial = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
        if (!trial) return Fail(show, -1);
        GlobalFree(trial);
    }
    WORD windows = LOWORD(windowsAndRows);
    if (windows > TEST_WINDOWS_MAX) windows = TEST_WINDOWS_MAX;
    if (windows && !TryWindows(windows)) return Fail(show, ERR_NO_SYSTEM_RESOURCE);
    if (const WORD rows = HIWORD(windowsAndRows)) {
        const int16_t buffer = BufCreate(8, TRIAL_WIDTH, int16_t(rows > 32767 ? 32767 : rows), 1, 4, 0);
        if (buffer < 1) return Fail(show, buffer < 0 ? buffer : int16_t(-1));
        BufFree(buffer);
    }
    return 1;
}

int16_t SysCheckResources(BOOL showErrors, BOOL testMemory, int16_t windows) noexcept
{
    return SysCheckResources(showErrors, testMemory, 0, windows > 0 ? DWORD(windows) : 0);
}

}  // namespace fotrel
