// NXSCAN.DRV, the scanner driver program: its window, the device list from
// the desktop's settings, and the acquisition, which for the video device
// starts the video capture program.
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

enum : WORD {
    HOSTCMD_GET_INI_PATH = 4361,   // the editor copies its settings path into a 120-byte buffer
};
constexpr UINT HELPERMSG_DONE = WM_USER + 589;   // 1613: the helper hands control back
constexpr DWORD INI_PATH_BYTES = 128;
constexpr int16_t DEVICE_NAME_CHARS = 80;
constexpr char VIDEO_DEVICE_PREFIX[] = "Video";
constexpr char VIDEO_PROGRAM[] = "FILMGRAB.EXE";

// The name the editor shows for device n: MENU<n> of its settings' [SCAN].
bool DeviceName(HWND frame, WORD device, char (&name)[DEVICE_NAME_CHARS]) noexcept
{
    name[0] = 0;
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_DDESHARE, INI_PATH_BYTES);
    char* path = block ? static_cast<char*>(GlobalLock(block)) : nullptr;
    bool found = false;
    if (path && SendMessage(frame, WM_COMMAND, HOSTCMD_GET_INI_PATH, PtrToLParam(path)) == 1 &&
        std::memchr(path, 0, INI_PATH_BYTES)) {
        char key[16];
        wsprintf(key, "MENU%d", int(device));
        found = GetPrivateProfileString("SCAN", key, "", name, DEVICE_NAME_CHARS, path) > 0;
    }
    if (path) GlobalUnlock(block);
    if (block) GlobalFree(block);
    return found;
}

void Acquire(HWND self, HWND frame, WORD device) noexcept
{
    if (!frame || !IsWindow(frame)) return;
    char name[DEVICE_NAME_CHARS];
    const char* shown = DeviceName(frame, device, name) ? (name[0] == '#' ? name + 1 : name) : "";
    char head[sizeof VIDEO_DEVICE_PREFIX];
    lstrcpyn(head, shown, int16_t(sizeof head));
    if (lstrcmpi(head, VIDEO_DEVICE_PREFIX) == 0) {
        const UINT started = WinExec(VIDEO_PROGRAM, SW_SHOWNORMAL);
        DesktopLog("NXSCAN: device %u (%s) starts %s: %u", unsigned(device), shown, VIDEO_PROGRAM, started);
    } else {
        DesktopLog("NXSCAN: scanning with device %u is not available", unsigned(device));
    }
    // Whatever became of it, the editor takes its commands again.
    PostMessage(frame, HELPERMSG_DONE, 0, MAKELONG(0, WORD(self)));
}

LRESULT NxscanWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept
{
    switch (msg) {
    case WM_COMMAND:
        if (wParam == SCANCMD_LIST_DEVICES) return ListDevices(HWND(LOWORD(lParam)));
        if (wParam == SCANCMD_ACQUIRE) {
            Acquire(hwnd, HWND(LOWORD(lParam)), HIWORD(lParam));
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
