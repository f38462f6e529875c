// The Capture menu's image-input devices, built from the settings file or
// from the scanner driver program, and the start-up checks of the
// acquisition items.
#include <cstring>

#include "dos/dos.h"
#include "editor/helper/helper.h"
#include "kernel/memory.h"
#include "kernel/profile.h"
#include "kernel/resource.h"
#include "kernel/strings.h"
#include "kernel/task.h"
#include "shell.h"

namespace fotrel {

namespace {

enum : WORD {
    IDS_SCAN_DRIVER = 310,  // "NXSCAN.DRV"
    IDS_SCAN_CLASS = 311,   // "NXSCAN"
    IDS_VIDEO = 950,        // "Video"
};
enum : WORD {
    CMD_DEVICE_FIRST = 4336,
    SCANCMD_LIST_DEVICES = 4336,
    CMD_DEVICE_HELP = 32837,
    CMD_POSTPROCESS_FIRST = 24832,
    CMD_POSTPROCESS_LAST = 24836,
    CMD_SHOW_SCANNING = 24836,
    CMD_ACQUIRE = 4145,
    CMD_SELECT_SOURCE = 4146,
    CMD_SCREEN = 4373,
};
constexpr int16_t DEVICE_LIMIT = 10;      // ids 4336-4345
constexpr size_t DEVICE_NAME_CHARS = 80;  // a MENU<k> value is read with this many
constexpr int16_t CAPTURE_POSTPROCESS_POSITION = 4;
constexpr DWORD SCAN_LIST_HEADER_BYTES = 16;

bool FileExists(const char* path) noexcept
{
    OFSTRUCT ofs{};
    return path && *path && OpenFile(path, &ofs, OF_EXIST) != HFILE_ERROR;
}

// The popup of the menu bar that holds item id.
HMENU PopupWithItem(HMENU bar, WORD id) noexcept
{
    const int16_t n = GetMenuItemCount(bar);
    for (int16_t i = 0; i < n; ++i) {
        const HMENU popup = GetSubMenu(bar, i);
        if (!popup) continue;
        const int16_t m = GetMenuItemCount(popup);
        for (int16_t j = 0; j < m; ++j)
            if (GetMenuItemID(popup, j) == id) return popup;
    }
    return HMENU{};
}

// Builds the device items from names given last device first, as the
// settings file is read from MENU<count-1> down to MENU0.
class DeviceItems {
public:
    explicit DeviceItems(HMENU capture) noexcept : capture_(capture) {}
    void Add(const char* name) noexcept
    {
        const char* shown = name[0] == '#' ? name + 1 : name;
        const WORD id = WORD(CMD_DEVICE_FIRST + added_);
        if (added_ == 0) {
            ModifyMenu(capture_, CMD_DEVICE_FIRST, MF_BYCOMMAND | MF_STRING, CMD_DEVICE_FIRST, shown);
        } else {
            InsertMenu(capture_, WORD(id - 1), MF_BYCOMMAND | MF_STRING, id, shown);
        }
        separated_[added_] = name[0] == '#';
        ++added_;
    }
    // A separator above each device whose name begins with "#".
    void Separate() noexcept
    {
        for (int16_t j = 0; j < added_; ++j)
            if (separated_[j])
                InsertMenu(capture_, WORD(CMD_DEVICE_FIRST + j), MF_BYCOMMAND | MF_SEPARATOR, 0, nullptr);
    }

private:
    HMENU capture_;
    int16_t added_ = 0;
    bool separated_[DEVICE_LIMIT] = {};
};

void ReadDeviceName(int16_t k, char* name) noexcept
{
    char key[8];
    wsprintf(key, "MENU%d", k);
    GetPrivateProfileString("SCAN", key, "", name, int16_t(DEVICE_NAME_CHARS), EditorIniPath());
}

// Asks the driver program for its devices and writes them to the settings
// file. The number of devices, 0 when there is none or the reply is not a
// block that holds what it claims.
int16_t FetchDevices(DeviceItems& items) noexcept
{
    ShellState& s = Shell();
    char program[16], windowClass[16];
    lstrcpyn(program, Text(IDS_SCAN_DRIVER), int16_t(sizeof(program)));
    lstrcpyn(windowClass, Text(IDS_SCAN_CLASS), int16_t(sizeof(windowClass)));
    const HWND driver = HelperStart(program, windowClass);
    if (!driver) return 0;
    const LRESULT reply = SendMessage(driver, WM_COMMAND, SCANCMD_LIST_DEVICES, LPARAM(WORD(s.frameWindow)));
    const HGLOBAL block = reply > 0 && reply <= 0xFFFF ? HGLOBAL(WORD(reply)) : HGLOBAL{};
    int16_t count = 0;
    bool taken = false;  // the block holds what its header claims: it is ours to free
    const DWORD size = block ? GlobalSize(block) : 0;
    const BYTE* p = size >= SCAN_LIST_HEADER_BYTES ? static_cast<const BYTE*>(GlobalLock(block)) : nullptr;
    if (p) {
        int16_t listed =
            int16_t(WORD(p[0] | p[1] << 8) > WORD(DEVICE_LIMIT) ? DEVICE_LIMIT : p[0] | p[1] << 8);
        const WORD recordSize = WORD(p[2] | p[3] << 8);
        if (recordSize >= 1 && SCAN_LIST_HEADER_BYTES + DWORD(listed) * recordSize <= size) {
            taken = true;
            count = listed;
            for (int16_t k = int16_t(count - 1); k >= 0; --k) {
                const char* record =
                    reinterpret_cast<const char*>(p + SCAN_LIST_HEADER_BYTES + DWORD(k) * recordSize);
                // The name ends at its terminator, the record's end or 79 characters.
                char name[DEVICE_NAME_CHARS];
                const size_t limit = recordSize < DEVICE_NAME_CHARS - 1 ? recordSize : DEVICE_NAME_CHARS - 1;
                size_t n = 0;
                while (n < limit && record[n]) ++n;
                std::memcpy(name, record, n);
                name[n] = 0;
                char key[8];
                wsprintf(key, "MENU%d", k);
                WritePrivateProfileString("SCAN", key, name, EditorIniPath());
                items.Add(name);
            }
            items.Separate();
            char number[8];
            wsprintf(number, "%d", count);
            WritePrivateProfileString("SCAN", "MENUS", number, EditorIniPath());
        }
        GlobalUnlock(block);
        // A list of no devices is freed too.
        if (taken) GlobalFree(block);
    }
    PostMessage(driver, WM_CLOSE, 0, 0);
    s.helperBusy = false;
    s.helperWindow = HWND{};
    return count;
}

}  // namespace

void LoadDeviceMenu() noexcept
{
    ShellState& s = Shell();
    const HMENU bar = s.frameWindow ? GetMenu(s.frameWindow) : HMENU{};
    if (!bar) return;
    const HMENU capture = PopupWithItem(bar, CMD_DEVICE_FIRST);
    int16_t count = 0;
    if (HelperExists(Text(IDS_SCAN_DRIVER))) {
        if (!FileExists(s.deviceHelpPath)) EnableMenuItem(bar, CMD_DEVICE_HELP, MF_BYCOMMAND | MF_GRAYED);
        int16_t menus = GetPrivateProfileInt("SCAN", "MENUS", 0, EditorIniPath());
        if (menus > DEVICE_LIMIT) menus = DEVICE_LIMIT;
        if (capture) {
            DeviceItems items(capture);
            if (menus > 0) {
                for (int16_t k = int16_t(menus - 1); k >= 0; --k) {
                    char name[DEVICE_NAME_CHARS];
                    ReadDeviceName(k, name);
                    items.Add(name);
                }
                items.Separate();
                count = menus;
            } else {
                count = FetchDevices(items);
            }
        }
    } else {
        EnableMenuItem(bar, CMD_DEVICE_HELP, MF_BYCOMMAND | MF_GRAYED);
        for (WORD id = CMD_POSTPROCESS_FIRST; id <= CMD_POSTPROCESS_LAST; ++id)
            EnableMenuItem(bar, id, MF_BYCOMMAND | MF_GRAYED);
        if (capture) EnableMenuItem(capture, CAPTURE_POSTPROCESS_POSITION, MF_BYPOSITION | MF_GRAYED);
        CheckMenuItem(bar, CMD_SHOW_SCANNING, MF_BYCOMMAND | MF_UNCHECKED);
    }
    s.lastDeviceIndex = int16_t(count - 1);

    char first[DEVICE_NAME_CHARS], video[16];
    ReadDeviceName(0, first);
    if (LoadString(s.instance, IDS_VIDEO, video, int16_t(sizeof(video))) <= 0) lstrcpy(video, "Video");
    if (std::strlen(first) >= 4 && std::strlen(video) >= 4 && std::strncmp(first, video, 4) == 0)
        DeleteMenu(bar, CMD_SHOW_SCANNING, MF_BYCOMMAND);

    char twain[144];
    const UINT n = GetWindowsDirectory(twain, 128);
    if (n > 0 && n < 128) {
        lstrcat(twain, "\\TWAIN.DLL");
        if (!FileExists(twain)) {
            EnableMenuItem(bar, CMD_ACQUIRE, MF_BYCOMMAND | MF_GRAYED);
            EnableMenuItem(bar, CMD_SELECT_SOURCE, MF_BYCOMMAND | MF_GRAYED);
        }
    }
    if (!AcquireProgramExists(1)) EnableMenuItem(bar, CMD_SCREEN, MF_BYCOMMAND | MF_GRAYED);
    DrawMenuBar(s.frameWindow);
}

}  // namespace fotrel
