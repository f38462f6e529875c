// NXSCAN.DRV, the scanner driver program: its window, the device list from
// the desktop's settings, and the acquisition, which for the video device
// starts the video capture program and for any other scans a test picture
// with the editor's live preview.
#include <cstring>
#include <vector>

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
    HOSTCMD_SCAN_BEGIN = 4357,     // far pointer to a 211-byte description: the preview window or 0
    HOSTCMD_SCAN_END = 4358,       // lo: the preview window
    HOSTCMD_SCAN_ROW = 4359,       // MAKELONG(preview window, 24-byte row record)
    HOSTCMD_GET_INI_PATH = 4361,   // the editor copies its settings path into a 120-byte buffer
    HOSTCMD_CREATE_IMAGE = 4362,   // 20-byte block: free flag, bits, width, height
    HOSTCMD_ROWS_BEGIN = 4363,     // MAKELONG(image, first row): a cursor
    HOSTCMD_ROWS_END = 4364,
    HOSTCMD_ROW_NEXT = 4365,       // the next row's pointer
    HOSTCMD_FINISH_IMAGE = 4367,   // MAKELONG(image, 20-byte block)
    HOSTCMD_HELPER_FINISHED = 4350,
};
constexpr WORD TEST_PICTURE_WIDTH = 320, TEST_PICTURE_HEIGHT = 240, TEST_PICTURE_DPI = 150;
constexpr WORD ROW_RECORD_BYTES = 24, DESC_BYTES = 211, CREATE_BYTES = 20, FINISH_BYTES = 20;
constexpr WORD FINISH_FLAGS_POSTPROCESS = 0;  // not 0x2001: the Capture menu's checks run after the scan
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

HGLOBAL Block(DWORD bytes) noexcept
{
    return GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_DDESHARE, bytes);
}
void PutWord(BYTE* p, size_t word, WORD v) noexcept
{
    p[2 * word] = LOBYTE(v);
    p[2 * word + 1] = HIBYTE(v);
}

// The scripted scanner's picture: colour bands over a gray ramp, so that
// the preview's rows and the delivered image are easy to tell apart.
void TestPictureRow(BYTE* row, WORD y) noexcept
{
    for (WORD x = 0; x < TEST_PICTURE_WIDTH; ++x) {
        const BYTE ramp = BYTE(x * 255 / (TEST_PICTURE_WIDTH - 1));
        const WORD band = WORD(y * 4 / TEST_PICTURE_HEIGHT);
        BYTE* p = row + 3 * x;
        p[0] = band == 0 ? 255 : band == 3 ? ramp : BYTE(ramp / 2);  // red
        p[1] = band == 1 ? 255 : band == 3 ? ramp : BYTE(y);         // green
        p[2] = band == 2 ? 255 : band == 3 ? ramp : BYTE(255 - ramp);  // blue
    }
}

// Waits the time the scanner head needs for the next rows, serving the
// driver's own messages meanwhile.
void WaitScanStep(HWND self) noexcept
{
    constexpr UINT TIMER_ID = 1, STEP_MS = 10;
    if (!SetTimer(self, TIMER_ID, STEP_MS, nullptr)) return;
    MSG msg{};
    while (IsWindow(self) && GetMessage(&msg, HWND{}, 0, 0)) {
        if (msg.message == WM_TIMER && msg.hwnd == self) break;
        DispatchMessage(&msg);
    }
    KillTimer(self, TIMER_ID);
}

// Scans the test picture into the editor: a preview (when the editor shows
// one), the image row by row, its finish, then the driver's end.
void ScanTestPicture(HWND self, HWND frame, const char* device) noexcept
{
    DesktopLog("NXSCAN: scanning the test picture with %s", device);
    HWND preview{};
    if (const HGLOBAL desc = Block(DESC_BYTES)) {
        if (BYTE* d = static_cast<BYTE*>(GlobalLock(desc))) {
            PutWord(d, 0, 24);
            PutWord(d, 1, TEST_PICTURE_WIDTH);
            PutWord(d, 2, TEST_PICTURE_HEIGHT);
            PutWord(d, 3, 1);
            PutWord(d, 86, TEST_PICTURE_DPI);
            PutWord(d, 87, TEST_PICTURE_DPI);
            PutWord(d, 88, 1);
            preview = HWND(WORD(SendMessage(frame, WM_COMMAND, HOSTCMD_SCAN_BEGIN, PtrToLParam(d))));
            GlobalUnlock(desc);
        }
        GlobalFree(desc);
    }
    int16_t image = 0;
    if (const HGLOBAL create = Block(CREATE_BYTES)) {
        if (BYTE* c = static_cast<BYTE*>(GlobalLock(create))) {
            PutWord(c, 1, 24);
            PutWord(c, 2, TEST_PICTURE_WIDTH);
            PutWord(c, 3, TEST_PICTURE_HEIGHT);
            GlobalUnlock(create);
            image = int16_t(SendMessage(frame, WM_COMMAND, HOSTCMD_CREATE_IMAGE, MAKELONG(WORD(create), 0)));
        }
        GlobalFree(create);
    }
    std::vector<BYTE> row(3u * TEST_PICTURE_WIDTH);
    const HGLOBAL pixels = Block(DWORD(row.size()));
    const HGLOBAL record = Block(ROW_RECORD_BYTES);
    const WORD cursor = image > 0 ? WORD(SendMessage(frame, WM_COMMAND, HOSTCMD_ROWS_BEGIN, MAKELONG(image, 0))) : 0;
    for (WORD y = 0; cursor && y < TEST_PICTURE_HEIGHT; ++y) {
        TestPictureRow(row.data(), y);
        auto* target = reinterpret_cast<BYTE*>(SendMessage(frame, WM_COMMAND, HOSTCMD_ROW_NEXT, cursor));
        if (target) std::memcpy(target, row.data(), row.size());
        BYTE* shownRow = pixels ? static_cast<BYTE*>(GlobalLock(pixels)) : nullptr;
        BYTE* r = record ? static_cast<BYTE*>(GlobalLock(record)) : nullptr;
        if (preview && shownRow && r) {
            std::memcpy(shownRow, row.data(), row.size());
            PutWord(r, 0, y);
            std::memcpy(r + 2, &shownRow, sizeof shownRow);
            SendMessage(frame, WM_COMMAND, HOSTCMD_SCAN_ROW, MAKELONG(WORD(preview), WORD(record)));
        }
        if (r) GlobalUnlock(record);
        if (shownRow) GlobalUnlock(pixels);
        // The scan takes its time, as a scanner's head moves: the editor
        // paints and the user sees the image grow.
        if (y % 16 == 15) WaitScanStep(self);
    }
    if (cursor) SendMessage(frame, WM_COMMAND, HOSTCMD_ROWS_END, cursor);
    if (pixels) GlobalFree(pixels);
    if (record) GlobalFree(record);
    if (preview) SendMessage(frame, WM_COMMAND, HOSTCMD_SCAN_END, MAKELONG(WORD(preview), 0));
    if (image > 0) {
        if (const HGLOBAL finish = Block(FINISH_BYTES)) {
            if (BYTE* f = static_cast<BYTE*>(GlobalLock(finish))) {
                PutWord(f, 1, TEST_PICTURE_DPI);
                PutWord(f, 2, TEST_PICTURE_DPI);
                PutWord(f, 3, 1);
                PutWord(f, 5, FINISH_FLAGS_POSTPROCESS);
                GlobalUnlock(finish);
                SendMessage(frame, WM_COMMAND, HOSTCMD_FINISH_IMAGE, MAKELONG(WORD(image), WORD(finish)));
            }
            GlobalFree(finish);
        }
    }
    PostMessage(frame, WM_COMMAND, HOSTCMD_HELPER_FINISHED, MAKELONG(0, WORD(self)));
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
        PostMessage(frame, HELPERMSG_DONE, 0, MAKELONG(0, WORD(self)));
        return;
    }
    if (!shown[0]) {
        DesktopLog("NXSCAN: scanning with device %u is not available", unsigned(device));
        PostMessage(frame, HELPERMSG_DONE, 0, MAKELONG(0, WORD(self)));
        return;
    }
    ScanTestPicture(self, frame, shown);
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
