// Fuzzes FRICI's JPEG reading: any file named to it is read into an image
// that a host frame of plain memory serves, or declined after its box.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "dos/dos.h"
#include "kernel/desktop.h"
#include "kernel/memory.h"
#include "kernel/task.h"
#include "outside.h"
#include "windows.h"

namespace {

struct Image {
    WORD width = 0, height = 0;
    std::vector<BYTE> pixels;
    std::vector<BYTE*> rows;
};
std::map<int16_t, Image> images;
std::map<WORD, std::pair<int16_t, WORD>> cursors;
int16_t nextImage = 1;
WORD nextCursor = 1;
std::filesystem::path root;
HWND frame{}, frici{};

// The helper requests FRICI sends while it reads, over plain memory.
LRESULT HostProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    if (message != WM_COMMAND) return DefWindowProc(hwnd, message, wParam, lParam);
    const WORD lo = LOWORD(DWORD(lParam)), hi = HIWORD(DWORD(lParam));
    switch (wParam) {
    case 4353: images.erase(int16_t(lo)); return 0;
    case 4362: {
        const auto* p = static_cast<const WORD*>(GlobalLock(HGLOBAL(lo)));
        if (!p) return 0;
        Image image;
        const WORD bits = p[1];
        image.width = p[2], image.height = p[3];
        GlobalUnlock(HGLOBAL(lo));
        const size_t rowBytes = (size_t(image.width) * bits / 8 + 3) / 4 * 4;
        if (rowBytes * image.height > (64u << 20)) return -1;   // the editor would refuse it too
        image.pixels.assign(rowBytes * image.height, 0);
        for (WORD y = 0; y < image.height; ++y) image.rows.push_back(image.pixels.data() + y * rowBytes);
        images[nextImage] = std::move(image);
        return nextImage++;
    }
    case 4363:
        if (!images.count(int16_t(lo))) return 0;
        cursors[nextCursor] = {int16_t(lo), hi};
        return nextCursor++;
    case 4364: cursors.erase(lo); return 1;
    case 4366: {
        auto c = cursors.find(lo);
        if (c == cursors.end()) return 0;
        Image& image = images[c->second.first];
        return hi < image.height ? PtrToLParam(image.rows[hi]) : 0;
    }
    default: return 0;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    root = std::filesystem::temp_directory_path() / ("fotrel-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
    DesktopConfig config;
    config.root = root;
    config.headless = true;
    config.clock = ClockKind::Virtual;
    DesktopStart(config);
    TaskAdoptThread("FUZZ");
    DosFirstStart();
    outside::RegisterAll();
    WNDCLASS wc{};
    wc.lpfnWndProc = HostProc;
    wc.hInstance = HINSTANCE(WORD(0x330));
    wc.lpszClassName = "Frame";
    RegisterClass(&wc);
    frame = CreateWindow("Frame", "Editor", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, HWND{}, HMENU{}, wc.hInstance,
                         nullptr);
    WinExec("C:\\FOTREL\\PLUG_IN\\FRICI.EXE U", SW_SHOWNORMAL);
    frici = FindWindow(outside::FRICI_CLASS, outside::FRICI_CLASS);
    // The desktop keeps threads that static destructors cannot end: a run
    // that finishes leaves at once.
    std::atexit([] { ::_exit(0); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!frici) return 0;
    std::ofstream(root / "C" / "TEMP" / "FUZZ.JPG", std::ios::binary)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    const char path[] = "C:\\TEMP\\FUZZ.JPG";
    SendMessage(frici, WM_COMMAND, outside::JPEGCMD_SET_FILE, PtrToLParam(path));
    MsgBoxScriptClear();
    MsgBoxScriptPush({"", "", -1, IDOK});   // the box of a decline
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 36);
    const LRESULT reply = SendMessage(frici, outside::HELPERMSG_START, 0, MAKELONG(WORD(frame), WORD(block)));
    const auto* words = static_cast<const WORD*>(GlobalLock(block));
    // Filled means an image of the size reported; anything else leaves none.
    if (reply == outside::JPEG_READ_FILLED) {
        auto it = images.find(int16_t(words[16]));
        if (it == images.end() || it->second.width != words[5] || it->second.height != words[7]) std::abort();
        images.erase(it);
    }
    if (!images.empty() || !cursors.empty()) std::abort();
    GlobalUnlock(block);
    GlobalFree(block);
    return 0;
}
