// The working directories for swap files: [WorkDir] W2-W4 of the settings
// file, the Windows temporary directory, and the decisions of dialog 117.
#include <cstdio>
#include <cstring>

#include "core.h"
#include "dos/dos.h"
#include "kernel/profile.h"

namespace fotrel {

namespace {

constexpr int16_t INI_PATH_BYTES = 128;
constexpr char WORKDIR_SECTION[] = "WorkDir";

thread_local char iniPath[INI_PATH_BYTES] = "FOTREL.INI";

bool KeyName(int16_t n, char (&key)[4]) noexcept
{
    if (n < 2 || n > 4) return false;
    key[0] = 'W';
    key[1] = char('0' + n);
    key[2] = 0;
    return true;
}

}  // namespace

const char* EditorIniPath() noexcept { return iniPath; }

void EditorSetIniPath(const char* path) noexcept
{
    // A path that does not fit is refused; the old one stays.
    if (!path || std::strlen(path) >= size_t(INI_PATH_BYTES)) return;
    std::strcpy(iniPath, path);
}

int16_t WorkDirGet(int16_t n, char* buffer, int16_t size) noexcept
{
    char key[4];
    if (!buffer || size <= 0) return 0;
    buffer[0] = 0;
    if (!KeyName(n, key)) return 0;
    return GetPrivateProfileString(WORKDIR_SECTION, key, "", buffer, size, iniPath);
}

BOOL WorkDirSet(int16_t n, const char* value) noexcept
{
    char key[4];
    if (!KeyName(n, key)) return FALSE;
    return WritePrivateProfileString(WORKDIR_SECTION, key, value ? value : "", iniPath);
}

int16_t WorkDirTempDirectory(char* buffer, int16_t size) noexcept
{
    if (!buffer || size <= 0) return 0;
    buffer[0] = 0;
    char probe[144];
    if (GetTempFileName(0, "X", 0, probe) == 0) return 0;
    OFSTRUCT ofs{};
    OpenFile(probe, &ofs, OF_DELETE);
    const char* slash = std::strrchr(probe, '\\');
    if (!slash) return 0;
    size_t len = size_t(slash - probe);
    if (len == 2 && probe[1] == ':') len = 3;   // "C:\" keeps its backslash
    if (len >= size_t(size)) return 0;
    std::memcpy(buffer, probe, len);
    buffer[len] = 0;
    return int16_t(len);
}

int16_t WorkDirDialogApply(const char* const texts[3]) noexcept
{
    for (int16_t i = 0; i < 3; ++i) WorkDirSet(int16_t(i + 2), texts[i]);
    for (int16_t i = 0; i < 3; ++i) {
        if (!texts[i] || !texts[i][0]) continue;
        char dir[BUF_SWAP_PATH_BYTES];
        if (std::strlen(texts[i]) >= sizeof(dir)) return int16_t(i + 1);
        std::strcpy(dir, texts[i]);
        if (SwapNameInDir(dir, sizeof(dir)) != 1) return int16_t(i + 1);
    }
    return 0;
}

int16_t WorkDirDialogRun() noexcept
{
    // The dialog needs the window manager's modal-dialog runner; a desktop
    // without one cannot ask the user, which counts as Cancel.
    return 0;
}

}  // namespace fotrel
