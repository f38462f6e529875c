// Fuzzes FRICI's JPEG reading: any file's bytes go to the decoder that
// HELPERMSG_START runs, which reads them into an image that a host frame of
// plain memory serves, or declines them. The frame is a window of the
// fuzzing task itself, so each host request is a direct call.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "frici_internal.h"
#include "fuzz_desktop.h"
#include "kernel/memory.h"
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
HWND frame{};

// The lowest id from 1 that the map does not use, as the editor's tables
// give out their slots: ids are used again, as they are over a long run.
template <class Map>
typename Map::key_type FreeId(const Map& map)
{
    typename Map::key_type id = 1;
    for (const auto& entry : map) {
        if (entry.first != id) break;
        ++id;
    }
    return id;
}

// The helper requests FRICI sends while it reads, over plain memory.
LRESULT HostProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    if (message != WM_COMMAND) return DefWindowProc(hwnd, message, wParam, lParam);
    const WORD lo = LOWORD(DWORD(lParam)), hi = HIWORD(DWORD(lParam));
    switch (wParam) {
        case 4353:
            images.erase(int16_t(lo));
            return 0;
        case 4362: {
            const auto* p = static_cast<const WORD*>(GlobalLock(HGLOBAL(lo)));
            if (!p) return 0;
            Image image;
            const WORD bits = p[1];
            image.width = p[2], image.height = p[3];
            GlobalUnlock(HGLOBAL(lo));
            const size_t rowBytes = (size_t(image.width) * bits / 8 + 3) / 4 * 4;
            if (rowBytes * image.height > (4u << 20)) return -1;  // no room: larger images are declined
            image.pixels.assign(rowBytes * image.height, 0);
            for (WORD y = 0; y < image.height; ++y) image.rows.push_back(image.pixels.data() + y * rowBytes);
            const int16_t id = FreeId(images);
            images[id] = std::move(image);
            return id;
        }
        case 4363: {
            if (!images.count(int16_t(lo))) return 0;
            const WORD id = FreeId(cursors);
            cursors[id] = {int16_t(lo), hi};
            return id;
        }
        case 4364:
            cursors.erase(lo);
            return 1;
        case 4366: {
            auto c = cursors.find(lo);
            if (c == cursors.end()) return 0;
            Image& image = images[c->second.first];
            return hi < image.height ? PtrToLParam(image.rows[hi]) : 0;
        }
        default:
            return 0;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzDesktopStart("frici");
    WNDCLASS wc{};
    wc.lpfnWndProc = HostProc;
    wc.hInstance = HINSTANCE(WORD(0x330));
    wc.lpszClassName = "Frame";
    RegisterClass(&wc);
    frame = CreateWindow("Frame", "Editor", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, HWND{}, HMENU{},
                         wc.hInstance, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!frame) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    outside::ReadResultWords words{};
    char reason[512] = {};
    const LRESULT reply = outside::DecodeIntoEditor(frame, bytes, words, reason, sizeof reason);
    // Filled means an image of the size reported; anything else leaves none.
    if (reply == outside::JPEG_READ_FILLED) {
        auto it = images.find(int16_t(words.buffer));
        if (it == images.end() || it->second.width != words.width || it->second.height != words.height)
            std::abort();
        images.erase(it);
    } else if (reply != outside::JPEG_READ_DECLINED || !reason[0]) {
        std::abort();  // nothing here presses Esc, and a decline says why
    }
    if (!images.empty() || !cursors.empty()) std::abort();
    return 0;
}
