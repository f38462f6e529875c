// NXSCAN.DRV, the scanner driver program: its window and the device list from the desktop's settings.
#include <cstring>

#include "kernel/desktop.h"
#include "kernel/desktop_config.h"
#include "kernel/module.h"
#include "outside.h"

namespace outside {
namespace {

// Builds the device block for the editor, owned by the editor's task so that
// it outlives the driver. Names that do not fit a record are left out, never
// cut. 0 when there is no device or no memory.
LRESULT ListDevices(HWND frame) noexcept
{
    std::vector<const std::string*> names;
    for (const std::string& name : Desktop().nxscanDevices) {
        if (name.empty() || name.size() >= SCAN_RECORD_SIZE) {
            DesktopLog("NXSCAN: device name of %zu characters left out", name.size());
            continue;
        }
        names.push_back(&name);
    }
    if (names.empty() || names.size() > 0xFFFF) return 0;
    const DWORD bytes = SCAN_LIST_HEADER + DWORD(names.size()) * SCAN_RECORD_SIZE;
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_DDESHARE, bytes);
    if (!block) return 0;
    BYTE* p = static_cast<BYTE*>(GlobalLock(block));
    if (!p) {
        GlobalFree(block);
        return 0;
    }
    const WORD count = WORD(names.size()), size = SCAN_RECORD_SIZE;
    std::memcpy(p, &count, 2);
    std::memcpy(p + 2, &size, 2);
    for (size_t i = 0; i < names.size(); ++i)
        std::memcpy(p + SCAN_LIST_HEADER + i * SCAN_RECORD_SIZE, names[i]->c_str(), names[i]->size() + 1);
    GlobalUnlock(block);
    if (frame && IsWindow(frame)) GlobalSetOwner(block, GetWindowTask(frame));
    DesktopLog("NXSCAN: %u devices listed", unsigned(count));
    return LRESULT(WORD(block));
}

LRESULT NxscanWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept
{
    switch (msg) {
    case WM_COMMAND:
        if (wParam == SCANCMD_LIST_DEVICES) return ListDevices(HWND(LOWORD(lParam)));
        if (wParam == SCANCMD_ACQUIRE) {
            DesktopLog("NXSCAN: scanning with device %u is not available", unsigned(HIWORD(lParam)));
            return 0;
        }
        return DefWindowProc(hwnd, msg, wParam, lParam);
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

int NxscanMain(HINSTANCE instance, HINSTANCE prevInstance, LPSTR, int) noexcept
{
    if (!prevInstance) {
        WNDCLASS wc{};
        wc.lpfnWndProc = NxscanWndProc;
        wc.hInstance = instance;
        wc.lpszClassName = NXSCAN_CLASS;
        if (!RegisterClass(&wc)) return 1;
    }
    const HWND window = CreateWindow(NXSCAN_CLASS, NXSCAN_CLASS, WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, HWND{},
                                     HMENU{}, instance, nullptr);
    if (!window) return 1;
    MSG msg{};
    while (GetMessage(&msg, HWND{}, 0, 0)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    return int(msg.wParam);
}

const ModuleDesc NXSCAN_MODULE{"NXSCAN.DRV", "NXSCAN", MODULE_PROGRAM, NxscanMain, nullptr, nullptr, {}, nullptr, 0};
const ModuleRegistration registration(NXSCAN_MODULE);

}  // namespace

void RegisterNxscan() noexcept { ModuleRegisterBuiltin(NXSCAN_MODULE); }

}  // namespace outside
