// FRICI.EXE, the JPEG helper: its window, the file name for the next read, and declining files that are not JPEG.
#include <cstdio>
#include <cstring>

#include "kernel/desktop.h"
#include "kernel/module.h"
#include "outside.h"

namespace outside {
namespace {

struct FriciState {
    char file[FRICI_PATH_LIMIT] = {};
    DWORD writtenKb = 0;
};

FriciState* State() noexcept { return ModuleInstanceState<FriciState>(); }

// Takes the path the editor names; one that is not terminated within the
// field is refused and leaves no name behind.
LRESULT SetFile(FriciState& s, LPARAM lParam) noexcept
{
    s.file[0] = 0;
    const char* path = LParamToPtr<const char>(lParam);
    if (!path) return 0;
    const size_t length = strnlen(path, FRICI_PATH_LIMIT);
    if (length == 0 || length >= FRICI_PATH_LIMIT) {
        DesktopLog("FRICI: file name refused (%zu characters)", length);
        return 0;
    }
    std::memcpy(s.file, path, length + 1);
    return 1;
}

// True when the file begins with a JPEG start-of-image marker.
bool IsJpegFile(const char* path) noexcept
{
    const HFILE f = _lopen(path, int16_t(OF_READ | OF_SHARE_DENY_NONE));
    if (f == HFILE_ERROR) return false;
    BYTE head[3] = {};
    const UINT got = _lread(f, head, sizeof head);
    _lclose(f);
    return got == sizeof head && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

void Decline(HWND hwnd, const char* text) noexcept
{
    // The editor waits in its send; the box keeps to FRICI's own windows.
    MessageBox(hwnd, text, FRICI_CLASS, MB_OK | MB_ICONEXCLAMATION | MB_TASKMODAL);
}

LRESULT ReadFile(HWND hwnd, FriciState& s) noexcept
{
    char text[FRICI_PATH_LIMIT + 64];
    if (!s.file[0]) {
        Decline(hwnd, "No file was named for reading.");
        return JPEG_READ_DECLINED;
    }
    if (!IsJpegFile(s.file)) {
        std::snprintf(text, sizeof text, "%s is not a JPEG file.", s.file);
        Decline(hwnd, text);
        return JPEG_READ_DECLINED;
    }
    // Decoding is not part of this helper yet: decline rather than report
    // an image that was never delivered.
    std::snprintf(text, sizeof text, "%s cannot be read: JPEG decoding is not available.", s.file);
    Decline(hwnd, text);
    return JPEG_READ_DECLINED;
}

LRESULT FriciWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept
{
    FriciState* s = State();
    switch (msg) {
    case WM_COMMAND:
        if (!s) return 0;
        switch (wParam) {
        case JPEGCMD_SET_FILE:
            return SetFile(*s, lParam);
        case JPEGCMD_GET_SIZE:
            return LRESULT(s->writtenKb);
        case JPEGCMD_ATTACH_DIALOG:
        case JPEGCMD_FILE_INFO:
            return 0;
        default:
            return DefWindowProc(hwnd, msg, wParam, lParam);
        }
    case HELPERMSG_START:
        return s ? ReadFile(hwnd, *s) : JPEG_READ_DECLINED;
    case HELPERMSG_JPEG_SAVE:
        // Encoding is not part of this helper yet: a write fails, options are ignored.
        if (wParam != 1) return 0;
        if (s) s->writtenKb = 0;
        DesktopLog("FRICI: JPEG writing is not available");
        return JPEG_WRITE_FAILED;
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

int FriciMain(HINSTANCE instance, HINSTANCE prevInstance, LPSTR cmdLine, int) noexcept
{
    DesktopLog("FRICI: started with \"%s\"", cmdLine ? cmdLine : "");
    if (!prevInstance) {
        WNDCLASS wc{};
        wc.lpfnWndProc = FriciWndProc;
        wc.hInstance = instance;
        wc.lpszClassName = FRICI_CLASS;
        if (!RegisterClass(&wc)) return 1;
    }
    // A helper window: it exists for the editor to find, it is never shown.
    const HWND window = CreateWindow(FRICI_CLASS, FRICI_CLASS, WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, HWND{}, HMENU{},
                                     instance, nullptr);
    if (!window) return 1;
    MSG msg{};
    while (GetMessage(&msg, HWND{}, 0, 0)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    return int(msg.wParam);
}

const ModuleDesc FRICI_MODULE{"FRICI.EXE", "FRICI", MODULE_PROGRAM, FriciMain, nullptr, nullptr, {}, nullptr, 0};
const ModuleRegistration registration(FRICI_MODULE);

}  // namespace

std::string FriciFileName() noexcept
{
    const HWND window = FindWindow(FRICI_CLASS, FRICI_CLASS);
    if (!window) return {};
    const HINSTANCE instance = ModuleTaskInstance(GetWindowTask(window));
    if (ModuleOfInstance(instance) != &FRICI_MODULE) return {};
    const FriciState* s = ModuleInstanceState<FriciState>(instance);
    return s ? std::string(s->file) : std::string();
}

void RegisterFrici() noexcept { ModuleRegisterBuiltin(FRICI_MODULE); }

}  // namespace outside
